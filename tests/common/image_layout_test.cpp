// SPDX-License-Identifier: BSD-3-Clause
// The copy between layouts: every sample lands where its layout says, in any pair of layouts,
// and a span too short for its layout is refused before anything is written.

#include <chaosmix/image_layout.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace chaosmix {
namespace {

using Octets = std::vector<std::uint8_t>;

// Never 0, so that the octets no sample was copied to can be counted.
std::uint8_t sampleValue(std::size_t r, std::size_t c, std::size_t p) {
  return static_cast<std::uint8_t>(1 + (r * 31 + c * 7 + p * 101) % 255);
}

TEST(CopyImage, PutsEverySampleWhereItsLayoutSays) {
  struct Case {
    std::size_t rows, columns, planes;
  };
  for (const Case& s : {Case{1, 1, 1}, Case{5, 3, 1}, Case{33, 70, 3}, Case{70, 33, 3}}) {
    // Host, file rows, planes apart row-major, and rows padded by 5 octets with a gap of 2
    // octets between samples.
    const ImageLayout layouts[] = {
        ImageLayout::host(s.rows, s.columns),
        ImageLayout::interleaved(s.columns, s.planes),
        {s.columns, 1, s.rows * s.columns},
        {3 * s.columns * s.planes + 5, 3 * s.planes, 3},
    };
    for (const ImageLayout& from : layouts)
      for (const ImageLayout& to : layouts) {
        const std::size_t size = s.rows * (3 * s.columns * s.planes + 5);
        Octets source(size, 0), target(size, 0);
        for (std::size_t r = 0; r < s.rows; ++r)
          for (std::size_t c = 0; c < s.columns; ++c)
            for (std::size_t p = 0; p < s.planes; ++p)
              source[r * from.rowStride + c * from.columnStride + p * from.planeStride] =
                  sampleValue(r, c, p);
        copyImage(source, from, target, to, s.rows, s.columns, s.planes);
        std::size_t wrong = 0, written = 0;
        for (std::size_t r = 0; r < s.rows; ++r)
          for (std::size_t c = 0; c < s.columns; ++c)
            for (std::size_t p = 0; p < s.planes; ++p)
              wrong += target[r * to.rowStride + c * to.columnStride + p * to.planeStride] !=
                       sampleValue(r, c, p);
        for (const std::uint8_t v : target) written += v != 0;
        EXPECT_EQ(wrong, 0u) << s.rows << " x " << s.columns << " x " << s.planes;
        EXPECT_EQ(written, s.rows * s.columns * s.planes);  // nothing outside the samples
      }
  }
}

TEST(CopyImage, RefusesSpansTooShortBeforeWriting) {
  const std::size_t rows = 4, columns = 6, planes = 3;
  const Octets source(rows * columns * planes, 9);
  Octets target(rows * columns * planes - 1, 0);
  const ImageLayout host = ImageLayout::host(rows, columns);
  EXPECT_THROW(copyImage(source, host, target, host, rows, columns, planes),
               std::invalid_argument);
  EXPECT_EQ(target, Octets(target.size(), 0));
  Octets full(rows * columns * planes, 0);
  EXPECT_THROW(copyImage(std::span(source).first(10), host, full, host, rows, columns, planes),
               std::invalid_argument);
  EXPECT_EQ(full, Octets(full.size(), 0));
}

}  // namespace
}  // namespace chaosmix
