// SPDX-License-Identifier: BSD-3-Clause
// libpng-written fixtures.

#include "png_fixture.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>

namespace chaosmix::imagefile::testing {

namespace {

// libpng's write callback: the vector passed to png_set_write_fn receives each piece of output in
// order.
void appendBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Output stays in memory, so a flush has nothing to do.
void flushNothing(png_structp) {}

// Holds only trivially destructible locals: libpng may longjmp out of it.
bool writeFixture(png_structp png, png_infop info, const PngLayout& layout, png_colorp palette,
                  int paletteEntries, png_color_16p transparent, png_bytepp rows) {
  // setjmp returns nonzero when libpng reports an error by longjmp, which becomes a false return.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colourType,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette and transparency chunks are set before png_write_info writes the header chunks.
  if (paletteEntries > 0) png_set_PLTE(png, info, palette, paletteEntries);
  // paletteAlpha gives one alpha per palette entry, while transparent names a single gray or RGB
  // colour.
  if (!layout.paletteAlpha.empty())
    png_set_tRNS(png, info, layout.paletteAlpha.data(), static_cast<int>(layout.paletteAlpha.size()),
                 nullptr);
  if (transparent != nullptr) png_set_tRNS(png, info, nullptr, 0, transparent);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> makePng(const PngLayout& layout) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendBytes, flushNothing);

  std::vector<png_color> palette;
  // Palette entries are built from octet triples, and a trailing incomplete triple is dropped.
  for (std::size_t i = 0; i + 2 < layout.palette.size(); i += 3)
    palette.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
  png_color_16 transparent{};
  transparent.gray = layout.transparentGray;
  transparent.red = layout.transparentRgb[0];
  transparent.green = layout.transparentRgb[1];
  transparent.blue = layout.transparentRgb[2];
  // A writable copy, because png_bytepp points at non-const rows.
  std::vector<std::uint8_t> rows = layout.rows;
  // Each row takes an equal share; for example, 5 x 7 RGB gives 105 / 7 = 15 octets per row.
  const std::size_t rowBytes = rows.size() / layout.height;
  std::vector<png_bytep> rowPointers(layout.height);
  for (std::uint32_t r = 0; r < layout.height; ++r) rowPointers[r] = rows.data() + r * rowBytes;

  const bool ok = writeFixture(png, info, layout, palette.data(), static_cast<int>(palette.size()),
                               layout.transparentColour ? &transparent : nullptr,
                               rowPointers.data());
  // The structs are freed on success and failure alike, before any throw.
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("fixture PNG could not be written");
  return out;
}

}  // namespace chaosmix::imagefile::testing
