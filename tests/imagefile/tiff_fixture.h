// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Builds TIFF files of every kind the tool must decide about (strips or tiles, interleaved or
// separate planes, each compression, extra samples, other depths and colour models, several
// pages), written with libtiff directly.

#include <cstdint>
#include <vector>

namespace chaosmix::imagefile::testing {

struct TiffLayout {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t samplesPerPixel = 1;
  std::uint16_t bitsPerSample = 8;
  std::uint16_t photometric = 1;   // PHOTOMETRIC_*
  std::uint16_t compression = 1;   // COMPRESSION_*
  bool separatePlanes = false;
  std::uint32_t tileSize = 0;      // 0: strips; else square tiles of this edge (a multiple of 16)
  std::uint32_t rowsPerStrip = 0;  // 0: libtiff's default
  std::uint16_t extraSampleKind = 2;  // EXTRASAMPLE_* of the last sample when it is extra
  std::uint16_t pages = 1;
  // Interleaved samples in file order: rows top to bottom, the samples of a pixel side by side
  // (octets as stored for more than 8 bits).
  std::vector<std::uint8_t> samples;
};

std::vector<std::uint8_t> makeTiff(const TiffLayout& layout);

}  // namespace chaosmix::imagefile::testing
