// SPDX-License-Identifier: BSD-3-Clause
// TIFF files for the tests, written with libtiff to a temporary file and read back.

#include "tiff_fixture.h"

#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace chaosmix::imagefile::testing {

namespace {

// Every libtiff or file failure goes through this one exception type, prefixed "makeTiff: ", so
// the catch in makeTiff can close and remove the temporary file before passing it on.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("makeTiff: ") + what);
}

// The samples of rows [row, row + rows) and columns [column, column + columns) of one plane
// (plane < 0: every sample), padded with zeros to `paddedRows` x `paddedColumns`.
std::vector<std::uint8_t> block(const TiffLayout& layout, std::uint32_t row, std::uint32_t rows,
                                std::uint32_t paddedRows, std::uint32_t column,
                                std::uint32_t columns, std::uint32_t paddedColumns, int plane) {
  // Whole octets per sample: 8 bits give 1, and 16 bits give 2, so a 16-bit RGB pixel spans 6
  // octets.
  const std::size_t octets = layout.bitsPerSample / 8;
  const std::size_t pixel = layout.samplesPerPixel * octets;
  // With plane < 0, each cell copies a whole interleaved pixel; otherwise it copies only that
  // plane's single sample, which is what a separate-plane strip or tile holds.
  const std::size_t group = plane < 0 ? pixel : octets;
  // Zero-filled at the padded size, so the cells past the real rows and columns stay 0. For a
  // 37-wide image in 16-wide tiles, the last tile column has 5 real columns and 11 zero ones.
  std::vector<std::uint8_t> out(std::size_t{paddedRows} * paddedColumns * group);
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < columns; ++c) {
      // Row-major pixel index times the pixel size, plus the sample's offset inside the pixel. For
      // width 37, 8-bit RGB, row 1, column 2 and plane 1, that is (37 + 2) * 3 + 1 = 118.
      const std::size_t from = (std::size_t{row + r} * layout.width + column + c) * pixel +
                               (plane < 0 ? 0 : plane * octets);
      // The destination row stride is paddedColumns, not columns, so each row starts at its
      // tile-width slot even when the tile is only partly covered.
      std::copy_n(layout.samples.begin() + from, group,
                  out.begin() + (std::size_t{r} * paddedColumns + c) * group);
    }
  return out;
}

// Writes one directory. The tags are set before any data because libtiff sizes strips and tiles
// from them.
void writePage(TIFF* tiff, const TiffLayout& layout) {
  require(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width) == 1, "width");
  require(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height) == 1, "length");
  require(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel) == 1, "spp");
  require(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample) == 1, "bps");
  require(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric) == 1, "photometric");
  require(TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression) == 1, "compression");
  require(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                       layout.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) == 1,
          "planar");
  // The number of colour samples the photometric model implies. Any samples beyond it are declared
  // as extra samples of extraSampleKind; for example, RGB with 4 samples per pixel declares one.
  const std::uint16_t colours = layout.photometric == PHOTOMETRIC_RGB         ? 3
                                : layout.photometric == PHOTOMETRIC_SEPARATED ? 4
                                                                              : 1;
  if (layout.samplesPerPixel > colours) {
    std::vector<std::uint16_t> kinds(layout.samplesPerPixel - colours, layout.extraSampleKind);
    require(TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(kinds.size()),
                         kinds.data()) == 1,
            "extra samples");
  }
  // A colour map is required for palette images. It has 2^bits entries mapping index i to i * 257,
  // so 255 becomes 65535. The same ramp is used for red, green and blue.
  if (layout.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<std::uint16_t> map(std::size_t{1} << layout.bitsPerSample);
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 257);
    require(TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data()) == 1,
            "colour map");
  }
  // Separate planes are written one whole plane after another; interleaved data is written as a
  // single plane.
  const int planes = layout.separatePlanes ? layout.samplesPerPixel : 1;
  if (layout.tileSize != 0) {
    const std::uint32_t t = layout.tileSize;
    require(TIFFSetField(tiff, TIFFTAG_TILEWIDTH, t) == 1 &&
                TIFFSetField(tiff, TIFFTAG_TILELENGTH, t) == 1,
            "tile size");
    for (int p = 0; p < planes; ++p)
      for (std::uint32_t y = 0; y < layout.height; y += t)
        for (std::uint32_t x = 0; x < layout.width; x += t) {
          std::vector<std::uint8_t> tile =
              block(layout, y, std::min(t, layout.height - y), t, x,
                    std::min(t, layout.width - x), t, layout.separatePlanes ? p : -1);
          // TIFFComputeTile turns the tile's top-left pixel and plane into libtiff's tile number,
          // so this loop's order does not have to match libtiff's numbering.
          require(TIFFWriteEncodedTile(tiff,
                                       TIFFComputeTile(tiff, x, y, 0, static_cast<uint16_t>(p)),
                                       tile.data(), static_cast<tmsize_t>(tile.size())) >= 0,
                  "tile");
        }
  } else {
    // When rowsPerStrip is 0, libtiff picks the strip height. Either way, the tag must be set
    // before strips are written.
    const std::uint32_t rowsPerStrip =
        layout.rowsPerStrip != 0 ? layout.rowsPerStrip : TIFFDefaultStripSize(tiff, 0);
    require(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) == 1, "rows per strip");
    // Ceiling division: 21 rows at 4 per strip gives 6 strips, the last holding 1 row.
    const std::uint32_t strips = (layout.height + rowsPerStrip - 1) / rowsPerStrip;
    for (int p = 0; p < planes; ++p)
      for (std::uint32_t s = 0; s < strips; ++s) {
        const std::uint32_t row = s * rowsPerStrip;
        // The last strip keeps only its real rows. Strips are not padded, so block gets paddedRows
        // equal to rows.
        const std::uint32_t rows = std::min(rowsPerStrip, layout.height - row);
        std::vector<std::uint8_t> strip = block(layout, row, rows, rows, 0, layout.width,
                                                layout.width, layout.separatePlanes ? p : -1);
        // Strips are numbered plane by plane. With 6 strips per plane, plane 2 strip 5 is strip 2
        // * 6 + 5 = 17.
        require(TIFFWriteEncodedStrip(tiff, static_cast<std::uint32_t>(p) * strips + s,
                                      strip.data(), static_cast<tmsize_t>(strip.size())) >= 0,
                "strip");
      }
  }
  // Ends this page. The next writePage call starts a new directory, so `pages` produces that many
  // identical pages.
  require(TIFFWriteDirectory(tiff) == 1, "directory");
}

}  // namespace

std::vector<std::uint8_t> makeTiff(const TiffLayout& layout) {
  // mkstemp replaces the trailing XXXXXX in place, which needs the writable buffer
  // std::string::data gives.
  std::string name = (std::filesystem::temp_directory_path() / "chaosmix-tiff-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  require(fd >= 0, "temporary file");
  TIFF* tiff = TIFFFdOpen(fd, name.c_str(), "w");
  require(tiff != nullptr, "open");
  // If any page fails, the half-written file is closed and removed before the error is rethrown.
  try {
    for (std::uint16_t page = 0; page < layout.pages; ++page) writePage(tiff, layout);
  } catch (...) {
    TIFFClose(tiff);
    ::unlink(name.c_str());
    throw;
  }
  TIFFClose(tiff);  // closes fd
  // The file is read back only after TIFFClose, so it holds everything libtiff wrote.
  std::ifstream in(name, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ::unlink(name.c_str());
  return bytes;
}

}  // namespace chaosmix::imagefile::testing
