// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// JPEG files made at test time by libjpeg's own encoder, and libjpeg's own decoding of a file
// with its default settings: the reference the reader's results are compared with.

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace chaosmix::imagefile::testing {

struct JpegLayout {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int components = 1;          // 1 gray, 3 colour, 4 CMYK
  bool rgb = false;            // colour stored as RGB instead of YCbCr
  int horizontalChroma = 2;    // the luma's sampling factors: 2 x 2 is 4:2:0, 1 x 1 is 4:4:4
  int verticalChroma = 2;
  bool progressive = false;
  bool arithmetic = false;
  int quality = 90;
  unsigned restartRows = 0;    // a restart marker every so many MCU rows (0: none)
  std::vector<std::uint8_t> samples;  // rows top to bottom, the components of a pixel together
};

// Throws std::runtime_error with libjpeg's message on failure.
std::vector<std::uint8_t> makeJpeg(const JpegLayout& layout);

// What libjpeg decodes from a file with its defaults (gray for one component, RGB for three):
// rows top to bottom, samples of a pixel together. Throws std::runtime_error on any error or
// warning.
struct DecodedJpeg {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  std::vector<std::uint8_t> samples;
};
DecodedJpeg libjpegDecode(const std::vector<std::uint8_t>& file);

}  // namespace chaosmix::imagefile::testing
