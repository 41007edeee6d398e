// SPDX-License-Identifier: BSD-3-Clause
#include "mex/key_reading.h"

#include <gtest/gtest.h>

#include <vector>

namespace chaosmix {
namespace {

// A column-major matrix whose element (i, j) holds 10 * i + j, so the expected octet order is
// easy to read.
std::vector<double> matrix(std::size_t rows, std::size_t cols) {
  std::vector<double> m(rows * cols);
  // Column-major placement: element (i, j) sits at index i + rows * j, so in a 2 x 8 matrix
  // element (1, 3) is at index 7 and holds 13.
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) m[i + rows * j] = static_cast<double>(10 * i + j);
  return m;
}

TEST(KeyReading, ReadsRowByRow) {
  struct Case {
    std::size_t rows, cols;
  };
  for (const Case c : {Case{1, 16}, Case{16, 1}, Case{4, 4}, Case{2, 8}, Case{8, 2}}) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
    const auto m = matrix(c.rows, c.cols);
    const CipherKey key = readKeyRowByRow(m.data(), c.rows, c.cols);
    // Reading row by row puts element (i, j) at key octet i * cols + j, so in the 4 x 4 case
    // key[6] must be 12, which sits at index 9 in memory.
    for (std::size_t i = 0; i < c.rows; ++i)
      for (std::size_t j = 0; j < c.cols; ++j)
        EXPECT_EQ(key[i * c.cols + j], 10 * i + j) << "element (" << i << ", " << j << ")";
  }
}

TEST(KeyReading, ReducesElementsToTheirLowOctet) {
  std::vector<double> v(16, 0.0);
  v[0] = 300;
  v[1] = -1;
  v[2] = 3.7;
  v[3] = std::numeric_limits<double>::quiet_NaN();
  const CipherKey key = readKeyRowByRow(v.data(), 1, 16);
  // Elements are truncated toward zero and then reduced mod 256: 300 gives 44, -1 gives 255, and
  // NaN gives 0.
  EXPECT_EQ(key[0], 44);
  EXPECT_EQ(key[1], 255);
  EXPECT_EQ(key[2], 3);
  EXPECT_EQ(key[3], 0);
}

}  // namespace
}  // namespace chaosmix
