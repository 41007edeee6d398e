// SPDX-License-Identifier: BSD-3-Clause
// SSIM against values computed another way (a closed form for constant images, the direct
// two-dimensional window sum for random ones) and its published properties.
#include <chaosmix/analysis.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/random_inputs.h"

namespace chaosmix::analysis {
namespace {

using Octets = std::vector<std::uint8_t>;

// The authors' definition written out directly: an 11 x 11 window of weights
// exp(-(x^2 + y^2) / (2 * 1.5^2)) normalised by their sum, at every position where it fits.
double directSsim(const Octets& a, const Octets& b, std::size_t rows, std::size_t columns) {
  // The weights use exp(-d^2 / 4.5), since 2 * 1.5^2 = 4.5, centred at index 5, and are normalised
  // by their sum inside the loops.
  double weights[11][11];
  double sum = 0;
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j)
      sum += weights[i][j] = std::exp(-((i - 5) * (i - 5) + (j - 5) * (j - 5)) / 4.5);
  const double c1 = 6.5025, c2 = 58.5225;  // (0.01 * 255)^2, (0.03 * 255)^2
  double total = 0;
  // A window fits at (rows - 10) * (columns - 10) positions. For example, 13 x 12 gives 3 * 2 = 6
  // windows, and 11 x 11 gives exactly one.
  for (std::size_t c = 0; c + 11 <= columns; ++c)
    for (std::size_t r = 0; r + 11 <= rows; ++r) {
      double ma = 0, mb = 0;
      for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 11; ++j) {
          // Cells are column-major: row r + i of column c + j.
          ma += weights[i][j] / sum * a[r + i + rows * (c + j)];
          mb += weights[i][j] / sum * b[r + i + rows * (c + j)];
        }
      double va = 0, vb = 0, cov = 0;  // centred: another route than E[x^2] - mean^2
      for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 11; ++j) {
          const double w = weights[i][j] / sum;
          const double da = a[r + i + rows * (c + j)] - ma;
          const double db = b[r + i + rows * (c + j)] - mb;
          va += w * da * da;
          vb += w * db * db;
          cov += w * da * db;
        }
      total += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
    }
  // The result is the plain mean over all fitted windows.
  return total / static_cast<double>((rows - 10) * (columns - 10));
}

TEST(Ssim, ConstantImagesFollowTheLuminanceTermAlone) {
  // No variance: SSIM = (2 * 100 * 110 + C1) / (100^2 + 110^2 + C1) = 22006.5025 / 22106.5025.
  const Octets a(16 * 16, 100), b(16 * 16, 110);
  // The expected value is the ratio above, to 1e-12.
  EXPECT_NEAR(ssim(a, b, 16, 16), 0.9954764440915066, 1e-12);
}

TEST(Ssim, EqualsTheDirectWindowSumOnRandomImages) {
  std::mt19937 rng(2004);
  // The shapes cover a single window, uneven sides and both orientations.
  for (const auto& [rows, columns] : {std::pair<std::size_t, std::size_t>{11, 11}, {13, 12},
                                      {12, 30}, {40, 17}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
    const Octets a = test::randomOctets(rng, rows * columns);
    Octets b = a;
    // Every third octet gets a fresh random value, truncated to its low eight bits, so the two
    // images are related but differ.
    for (std::size_t i = 0; i < b.size(); i += 3) b[i] = static_cast<std::uint8_t>(rng());
    // The two routes must agree to 1e-12, which catches any windowing or weighting difference.
    EXPECT_NEAR(ssim(a, b, rows, columns), directSsim(a, b, rows, columns), 1e-12);
  }
}

TEST(Ssim, IsOneForEqualImagesSymmetricAndBelowOneForAnyChange) {
  std::mt19937 rng(7);
  const std::size_t rows = 16, columns = 24;
  const Octets a = test::randomOctets(rng, rows * columns);
  // Equal images must give exactly 1, not just close to it.
  EXPECT_EQ(ssim(a, a, rows, columns), 1.0);
  const Octets b = test::randomOctets(rng, rows * columns);
  EXPECT_EQ(ssim(a, b, rows, columns), ssim(b, a, rows, columns));
  EXPECT_LT(ssim(a, b, rows, columns), 0.2);  // unrelated images share almost no structure
  // The cells are the four corners and an interior cell. A corner lies in only one window, yet
  // changing it by one must still lower the score.
  for (const std::size_t cell : {std::size_t{0}, rows - 1, rows * columns - 1,
                                 rows * (columns - 1), std::size_t{8 + rows * 12}}) {
    Octets changed = a;
    changed[cell] = static_cast<std::uint8_t>(changed[cell] ^ 1);
    EXPECT_LT(ssim(a, changed, rows, columns), 1.0) << "cell " << cell;
  }
}

TEST(Ssim, PerPlaneAndOutsideItsDomain) {
  std::mt19937 rng(3);
  const Octets a = test::randomOctets(rng, 12 * 12 * 3);
  Octets b = a;
  // The changed index lies in the second block of 144 octets, that is, plane index 1.
  b[12 * 12 + 5] ^= 0x40;  // plane 2 only
  const std::vector<double> values = ssimPerPlane({12, 12, 3, a}, {12, 12, 3, b});
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], 1.0);
  EXPECT_LT(values[1], 1.0);
  EXPECT_EQ(values[2], 1.0);
  // With 10 rows, no 11 x 11 window fits, and the result is NaN rather than a number.
  EXPECT_TRUE(std::isnan(ssim(Octets(10 * 40), Octets(10 * 40), 10, 40)));
  // Images of different lengths are refused.
  EXPECT_THROW(ssim(Octets(120), Octets(121), 11, 11), std::invalid_argument);
  // Equal octet counts are not enough; differing shapes are refused.
  EXPECT_THROW(ssimPerPlane({12, 12, 3, a}, {12, 36, 1, a}), std::invalid_argument);
}

}  // namespace
}  // namespace chaosmix::analysis
