// SPDX-License-Identifier: BSD-3-Clause
// The uncompressed PNG files of the MEX functions' reports, read back with libpng.

#include <chaosmix/analysis.h>

#include <gtest/gtest.h>
#include <png.h>

#include <random>
#include <stdexcept>

namespace chaosmix::analysis {
namespace {

struct Decoded {
  png_uint_32 width = 0, height = 0, format = 0;
  std::vector<std::uint8_t> samples;  // row after row, interleaved
};

// Reads the whole PNG from memory through libpng's simplified API. A failure in either the header
// read or the decode becomes a runtime_error that carries libpng's message, so an encoder output
// that libpng rejects fails the test.
Decoded decode(const std::vector<std::uint8_t>& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
    throw std::runtime_error(image.message);
  Decoded d{image.width, image.height, image.format, {}};
  // PNG_IMAGE_SIZE sizes the buffer for the format libpng reported. A row stride of 0 lets libpng
  // pack the rows with no padding, which matches the index arithmetic below.
  d.samples.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.samples.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  return d;
}

TEST(UncompressedPng, ReadsBackAsTheImage) {
  std::mt19937 rng(3);
  // 300 x 200 x 3 needs several stored blocks; 1 x 1 gray is the smallest image.
  const struct {
    std::size_t rows, columns, planes;
  } shapes[] = {{300, 200, 3}, {1, 1, 1}, {7, 3, 1}};
  for (const auto& s : shapes) {
    std::vector<std::uint8_t> octets(s.rows * s.columns * s.planes);
    for (auto& o : octets) o = static_cast<std::uint8_t>(rng());
    const ImageView view{s.rows, s.columns, s.planes, octets};
    const Decoded d = decode(encodeUncompressedPng(view));
    ASSERT_EQ(d.width, s.columns);
    ASSERT_EQ(d.height, s.rows);
    // One plane must decode as gray and three planes as RGB.
    ASSERT_EQ(d.format, s.planes == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB);
    // The input octets are planar and column-major (plane, then column, then row), while the
    // decoded samples are row-major and interleaved. For the 7x3x1 shape, the cell at r=2, c=1 is
    // octets[2+7*1]=octets[9] and samples[(2*3+1)*1]=samples[7].
    for (std::size_t p = 0; p < s.planes; ++p)
      for (std::size_t r = 0; r < s.rows; ++r)
        for (std::size_t c = 0; c < s.columns; ++c)
          ASSERT_EQ(d.samples[(r * s.columns + c) * s.planes + p],
                    octets[p * s.rows * s.columns + r + s.rows * c]);
  }
}

TEST(UncompressedPng, RefusesWhatAPngFileCannotHold) {
  const std::vector<std::uint8_t> two(2);
  // Each call must throw invalid_argument: two planes, zero rows, and a two-octet buffer given for
  // a 1x1x1 image whose shape needs one octet.
  EXPECT_THROW(encodeUncompressedPng({1, 1, 2, two}), std::invalid_argument);
  EXPECT_THROW(encodeUncompressedPng({0, 1, 1, {}}), std::invalid_argument);
  EXPECT_THROW(encodeUncompressedPng({1, 1, 1, two}), std::invalid_argument);
}

}  // namespace
}  // namespace chaosmix::analysis
