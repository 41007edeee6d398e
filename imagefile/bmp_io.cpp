// SPDX-License-Identifier: BSD-3-Clause
// BMP (Windows and OS/2 bitmaps), read and written by hand: uncompressed 8-bit palette, 24-bit
// and 32-bit images are read, 8-bit gray and 24-bit colour images written.
//
// The headers are checked in full before any buffer is taken: the cells against the ciphers'
// limit, the pixel data's offset against the headers, masks and palette it must follow, and the
// file's size against the pixel data its headers declare (uncompressed: the file holds every
// octet the image needs, so a header can never make the reader take more than the file's
// size, three times over for a palette expanded to RGB).

#include <chaosmix/imagefile/image_file.h>
#include "imagefile/interleave.h"

#include <chaosmix/image_layout.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <string>

namespace chaosmix::imagefile {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kCoreHeader = 12;  // OS/2 1.x: 16-bit extents, no compression field
constexpr std::size_t kInfoHeader = 40;  // BITMAPINFOHEADER
constexpr std::size_t kV3Header = 56;    // the first with an alpha mask
constexpr std::size_t kV5Header = 124;   // the only one with a colour profile

constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kJpegInside = 4;
constexpr std::uint32_t kPngInside = 5;
constexpr std::uint32_t kAlphaBitfields = 6;

constexpr std::uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'
constexpr std::uint32_t kLinkedProfile = 0x4C494E4B;    // 'LINK'

// The room for what lies beside the pixel data (headers, masks, palette, gaps, a colour
// profile), as for the chunks beside a PNG's pixel data.
constexpr std::uint64_t kSideOctets = std::uint64_t{64} << 20;

const std::string kNotReadable = "not a readable BMP file: ";

std::uint32_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

std::int64_t signed32(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::uint32_t value = le32(bytes, at);
  return value < 0x80000000u ? std::int64_t{value} : std::int64_t{value} - (std::int64_t{1} << 32);
}

std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

// What the headers say, checked against what the reader takes.
struct BmpLayout {
  std::size_t columns = 0;
  std::size_t rows = 0;
  bool topDown = false;
  unsigned bits = 0;
  std::size_t paletteAt = 0;
  std::size_t paletteEntries = 0;
  std::size_t entryOctets = 4;  // BGRX; BGR in the OS/2 header's palette
  std::size_t pixelsAt = 0;
  std::size_t stride = 0;      // octets per stored row, padded to four
  std::uint64_t pixelsEnd = 0;
  std::uint64_t profileEnd = 0;  // 0: no colour profile
  // 32-bit pixels: the octet of red, green, blue and alpha within a pixel (-1: no alpha).
  std::array<int, 4> octetOf = {2, 1, 0, -1};
};

// The octet of a pixel that a bit-field mask selects; -1 for a mask that is not one whole octet.
int maskOctet(std::uint32_t mask) {
  for (int octet = 0; octet < 4; ++octet)
    if (mask == std::uint32_t{0xFF} << (8 * octet)) return octet;
  return -1;
}

// The bit-field masks of 32-bit pixels: red, green and blue each one whole octet of their own,
// alpha none or another.
void readMasks(std::span<const std::uint8_t> bytes, std::size_t at, bool alpha,
               BmpLayout& layout) {
  std::array<std::uint32_t, 4> masks = {le32(bytes, at), le32(bytes, at + 4), le32(bytes, at + 8),
                                        alpha ? le32(bytes, at + 12) : 0};
  bool valid = true;
  for (std::size_t i = 0; i < 4; ++i) {
    layout.octetOf[i] = masks[i] == 0 && i == 3 ? -1 : maskOctet(masks[i]);
    if (layout.octetOf[i] < 0 && i < 3) valid = false;
    for (std::size_t j = 0; j < i; ++j)
      if (layout.octetOf[i] >= 0 && layout.octetOf[i] == layout.octetOf[j]) valid = false;
  }
  if (masks[3] != 0 && layout.octetOf[3] < 0) valid = false;
  if (!valid)
    throw ImageError("BMP bit-field masks other than one whole octet per colour are not "
                     "supported (red " + hex32(masks[0]) + ", green " + hex32(masks[1]) +
                     ", blue " + hex32(masks[2]) + ", alpha " + hex32(masks[3]) + ")");
}

// Reads and checks the headers (the file's start, all of it when it is shorter). Throws
// ImageError for a file the reader refuses.
BmpLayout readLayout(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFileHeader + 4)
    throw ImageError(kNotReadable + "the file ends within its headers");
  const std::uint64_t pixelsAt = le32(bytes, 10);
  const std::uint32_t infoSize = le32(bytes, kFileHeader);
  const bool core = infoSize == kCoreHeader;
  if (!core && infoSize != kInfoHeader && infoSize != 52 && infoSize != kV3Header &&
      infoSize != 108 && infoSize != kV5Header)
    throw ImageError("BMP files with a header of " + std::to_string(infoSize) +
                     " octets are not supported (only the Windows headers of 40, 52, 56, 108 "
                     "and 124 octets and the OS/2 header of 12 are read)");
  if (bytes.size() < kFileHeader + infoSize)
    throw ImageError(kNotReadable + "the file ends within its headers");

  const std::size_t h = kFileHeader;
  BmpLayout layout;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t compression = kUncompressed;
  std::uint32_t colours = 0;
  if (core) {
    width = le16(bytes, h + 4);
    height = le16(bytes, h + 6);
    planes = le16(bytes, h + 8);
    layout.bits = le16(bytes, h + 10);
  } else {
    width = signed32(bytes, h + 4);
    height = signed32(bytes, h + 8);
    planes = le16(bytes, h + 12);
    layout.bits = le16(bytes, h + 14);
    compression = le32(bytes, h + 16);
    colours = le32(bytes, h + 32);
  }
  if (planes != 1)
    throw ImageError(kNotReadable + "its planes field is " + std::to_string(planes) +
                     " (it must be 1)");
  switch (compression) {
    case kUncompressed:
    case kBitfields:
    case kAlphaBitfields: break;
    case kRle8:
    case kRle4:
      throw ImageError("RLE-compressed BMP files are not supported: only uncompressed ones are "
                       "read (save the image uncompressed)");
    case kJpegInside:
    case kPngInside:
      throw ImageError("BMP files that hold a JPEG or PNG image are not supported");
    default:
      throw ImageError("BMP compression " + std::to_string(compression) +
                       " is not supported: only uncompressed files are read");
  }
  if (layout.bits != 8 && layout.bits != 24 && layout.bits != 32)
    throw ImageError(std::to_string(layout.bits) +
                     "-bit BMP files are not supported: only 8-bit palette, 24-bit and 32-bit "
                     "files are read (convert the image)");
  if (compression != kUncompressed && layout.bits != 32)
    throw ImageError("BMP bit-field masks are supported for 32-bit pixels only, not " +
                     std::to_string(layout.bits) + "-bit");
  if (width < 0)
    throw ImageError(kNotReadable + "its width is negative (" + std::to_string(width) + ")");
  if (height == std::numeric_limits<std::int32_t>::min())
    throw ImageError(kNotReadable + "its height is out of range (" + std::to_string(height) +
                     ")");
  if (width == 0 || height == 0) throw ImageError("the image has no pixels");
  layout.columns = static_cast<std::size_t>(width);
  layout.rows = static_cast<std::size_t>(height < 0 ? -height : height);
  layout.topDown = height < 0;
  checkCells(layout.rows, layout.columns);

  // Bit-field masks: red, green, blue and (with BI_ALPHABITFIELDS or a header that has room for
  // it) alpha, each four octets from the end of the 40-octet header on; those the header has no
  // room for follow it.
  std::size_t headersEnd = kFileHeader + infoSize;
  if (compression != kUncompressed) {
    const bool alpha = compression == kAlphaBitfields || infoSize >= kV3Header;
    const std::size_t masks = alpha ? 4 : 3;
    const std::size_t inHeader = std::min<std::size_t>(masks, (infoSize - kInfoHeader) / 4);
    headersEnd += 4 * (masks - inHeader);
    if (bytes.size() < headersEnd)
      throw ImageError(kNotReadable + "the file ends within its headers");
    readMasks(bytes, kFileHeader + kInfoHeader, alpha, layout);
  }
  if (layout.bits == 8) {
    layout.paletteAt = headersEnd;
    layout.entryOctets = core ? 3 : 4;
    if (colours > 256)
      throw ImageError(kNotReadable + "its palette has " + std::to_string(colours) +
                       " entries, more than 8-bit pixels can index (256)");
    // The OS/2 header states no palette size: the palette fills the room before the pixels.
    const std::uint64_t room = pixelsAt > headersEnd ? pixelsAt - headersEnd : 0;
    if (core)
      layout.paletteEntries = static_cast<std::size_t>(std::min<std::uint64_t>(256, room / 3));
    else
      layout.paletteEntries = colours == 0 ? 256 : colours;
    if (layout.paletteEntries == 0) throw ImageError(kNotReadable + "its palette is missing");
    headersEnd += layout.paletteEntries * layout.entryOctets;
  }
  if (pixelsAt < headersEnd)
    throw ImageError(kNotReadable + "its pixel data (at octet " + std::to_string(pixelsAt) +
                     ") begins within its headers and palette, which end at octet " +
                     std::to_string(headersEnd));
  if (pixelsAt > kSideOctets)
    throw ImageError(kNotReadable + "its pixel data begins at octet " + std::to_string(pixelsAt) +
                     ", beyond the " + std::to_string(kSideOctets >> 20) +
                     " MiB that headers, palette and colour profile can take");
  layout.pixelsAt = static_cast<std::size_t>(pixelsAt);
  const std::uint64_t stride = (std::uint64_t{layout.columns} * layout.bits + 31) / 32 * 4;
  layout.stride = static_cast<std::size_t>(stride);
  layout.pixelsEnd = pixelsAt + stride * layout.rows;

  if (infoSize == kV5Header) {
    const std::uint32_t space = le32(bytes, h + 56);
    const std::uint64_t profileSize = le32(bytes, h + 116);
    if ((space == kEmbeddedProfile || space == kLinkedProfile) && profileSize > 0) {
      if (profileSize > kSideOctets)
        throw ImageError(kNotReadable + "its colour profile of " + std::to_string(profileSize) +
                         " octets is larger than the " + std::to_string(kSideOctets >> 20) +
                         " MiB that the reader takes");
      layout.profileEnd = h + std::uint64_t{le32(bytes, h + 112)} + profileSize;
    }
  }
  return layout;
}

// Whether palette entry i is gray i for every i: the values are the indices.
bool identityGray(const std::vector<std::array<std::uint8_t, 3>>& palette) {
  for (std::size_t i = 0; i < palette.size(); ++i)
    if (palette[i][0] != i || palette[i][1] != i || palette[i][2] != i) return false;
  return true;
}

}  // namespace

std::size_t bmpFileOctets(std::span<const std::uint8_t> prefix) {
  const BmpLayout layout = readLayout(prefix);
  return static_cast<std::size_t>(std::max(layout.pixelsEnd, layout.profileEnd));
}

std::optional<ImageShape> peekBmpShape(std::span<const std::uint8_t> head) {
  if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') return std::nullopt;
  try {
    const BmpLayout layout = readLayout(head);
    if (layout.rows == 0 || layout.columns == 0) return std::nullopt;
    std::size_t planes = 3;
    if (layout.bits == 8) {
      // Gray or colour as decodeBmp decides it: from every palette entry, all within the head.
      if (layout.paletteAt + layout.paletteEntries * layout.entryOctets > head.size())
        return std::nullopt;
      bool gray = true;
      for (std::size_t i = 0; i < layout.paletteEntries; ++i) {
        const std::size_t at = layout.paletteAt + i * layout.entryOctets;
        gray = gray && head[at] == head[at + 1] && head[at] == head[at + 2];
      }
      planes = gray ? 1 : 3;
    } else if (layout.bits != 24 && layout.bits != 32) {
      return std::nullopt;
    }
    return ImageShape{layout.rows, layout.columns, planes};
  } catch (const ImageError&) {
    return std::nullopt;
  }
}

DecodedImage decodeBmp(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M')
    throw ImageError("not a BMP file");
  const BmpLayout layout = readLayout(bytes);
  const std::uint64_t size = bytes.size();
  if (size < layout.pixelsEnd)
    throw ImageError("the file is truncated: its pixel data needs " +
                     std::to_string(layout.pixelsEnd - layout.pixelsAt) + " octets from octet " +
                     std::to_string(layout.pixelsAt) + ", the file has " +
                     std::to_string(size - std::min<std::uint64_t>(size, layout.pixelsAt)));
  if (size < layout.profileEnd)
    throw ImageError(kNotReadable + "its colour profile ends beyond the end of the file");
  if (size > std::max(layout.pixelsEnd, layout.profileEnd))
    throw ImageError("the file holds data after the image (only one image per file is read)");

  const std::size_t rows = layout.rows;
  const std::size_t columns = layout.columns;
  const std::size_t cells = rows * columns;
  const std::span<const std::uint8_t> data = bytes.subspan(layout.pixelsAt, layout.stride * rows);

  DecodedImage decoded;
  decoded.format = FileFormat::bmp;
  std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue
  bool gray = false;
  if (layout.bits == 8) {
    gray = true;
    for (std::size_t i = 0; i < layout.paletteEntries; ++i) {
      const std::size_t at = layout.paletteAt + i * layout.entryOctets;
      palette.push_back({bytes[at + 2], bytes[at + 1], bytes[at]});
      gray = gray && bytes[at] == bytes[at + 1] && bytes[at] == bytes[at + 2];
    }
  }
  const std::size_t planes = gray ? 1 : 3;
  Image& image = decoded.image;
  image = Image{rows, columns, planes, std::vector<std::uint8_t>(cells * planes)};
  const std::span<std::uint8_t> host(image.octets);

  // Copies one octet of every pixel (`offset` within it, pixels `step` apart) to a plane of the
  // image, rows in the file's order.
  const auto copyPlane = [&](std::size_t offset, std::size_t step, std::size_t plane) {
    copyImage(data.subspan(offset), ImageLayout{layout.stride, step, 0},
              host.subspan(plane * cells, cells), ImageLayout::host(rows, columns), rows, columns,
              1);
  };

  if (layout.bits == 8) {
    copyPlane(0, 1, 0);  // the indices, mapped in place below
    const std::span<std::uint8_t> indices = host.subspan(0, cells);
    if (palette.size() < 256) {
      const auto beyond = std::find_if(indices.begin(), indices.end(), [&](std::uint8_t index) {
        return index >= palette.size();
      });
      if (beyond != indices.end())
        throw ImageError(kNotReadable + "a pixel's palette index (" + std::to_string(*beyond) +
                         ") lies beyond its palette of " + std::to_string(palette.size()) +
                         " entries");
    }
    for (std::size_t p = planes; p-- > 0;) {  // plane 0 last: it holds the indices until then
      std::array<std::uint8_t, 256> map{};
      for (std::size_t i = 0; i < palette.size(); ++i) map[i] = palette[i][p];
      std::uint8_t* target = host.data() + p * cells;
      for (std::size_t i = 0; i < cells; ++i) target[i] = map[indices[i]];
    }
    if (!gray)
      decoded.notices.push_back("palette image expanded to RGB (imread gives the palette "
                                "indices and the palette)");
    else if (!identityGray(palette))
      decoded.notices.push_back("palette image with gray entries read as gray, the values its "
                                "palette gives (imread gives the palette indices)");
  } else {
    const std::size_t step = layout.bits / 8;
    for (std::size_t p = 0; p < 3; ++p)
      copyPlane(layout.bits == 24 ? 2 - p : static_cast<std::size_t>(layout.octetOf[p]), step, p);
    if (layout.bits == 32 && layout.octetOf[3] >= 0) {
      const auto alpha = static_cast<std::size_t>(layout.octetOf[3]);
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c)
          if (data[r * layout.stride + c * 4 + alpha] != 255)
            throw ImageError("the image has transparent pixels, and the ciphers keep no alpha "
                             "channel (flatten the image first)");
      decoded.notices.push_back("opaque alpha channel dropped");
    }
  }
  if (!layout.topDown) {
    // The file's first row is the image's last: each column of each plane, reversed.
    for (std::size_t column = 0; column < columns * planes; ++column)
      std::reverse(host.begin() + static_cast<std::ptrdiff_t>(column * rows),
                   host.begin() + static_cast<std::ptrdiff_t>((column + 1) * rows));
  }
  return decoded;
}

std::vector<std::uint8_t> encodeBmp(const Image& image) {
  checkWritable(image);
  constexpr std::size_t kLargest = std::numeric_limits<std::int32_t>::max();
  if (image.rows > kLargest || image.columns > kLargest)
    throw ImageError("the image is too large for BMP");
  const bool gray = image.planes == 1;
  const std::uint64_t bits = gray ? 8 : 24;
  const std::uint64_t stride = (image.columns * bits + 31) / 32 * 4;
  const std::uint64_t pixelsAt = kFileHeader + kInfoHeader + (gray ? 256 * 4 : 0);
  const std::uint64_t pixelOctets = stride * image.rows;
  const std::uint64_t total = pixelsAt + pixelOctets;
  if (total > std::numeric_limits<std::uint32_t>::max())
    throw ImageError("the image is too large for BMP: its file would exceed 4 GiB, the most a "
                     "BMP header can state (use PNG or TIFF)");

  std::vector<std::uint8_t> out(static_cast<std::size_t>(total));
  std::size_t at = 0;
  const auto put = [&out, &at](std::uint64_t value, std::size_t octets) {
    for (std::size_t i = 0; i < octets; ++i)
      out[at++] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put('B', 1);
  put('M', 1);
  put(total, 4);
  put(0, 4);  // reserved
  put(pixelsAt, 4);
  put(kInfoHeader, 4);
  put(image.columns, 4);
  put(image.rows, 4);  // positive: bottom-up, the form every reader takes
  put(1, 2);           // planes
  put(bits, 2);
  put(kUncompressed, 4);
  put(pixelOctets, 4);
  put(0, 4);  // pixels per metre, horizontally and vertically: not stated
  put(0, 4);
  put(gray ? 256 : 0, 4);  // palette entries
  put(0, 4);               // all of them important
  if (gray)
    for (std::uint64_t i = 0; i < 256; ++i) put(i | i << 8 | i << 16, 4);

  // The image's rows top-down with the samples of a pixel in BGR order, then the rows reversed.
  const std::size_t cells = image.rows * image.columns;
  const std::span<std::uint8_t> pixels =
      std::span<std::uint8_t>(out).subspan(static_cast<std::size_t>(pixelsAt));
  for (std::size_t p = 0; p < image.planes; ++p)
    copyImage(std::span<const std::uint8_t>(image.octets).subspan(p * cells, cells),
              ImageLayout::host(image.rows, image.columns),
              pixels.subspan(gray ? 0 : 2 - p),
              ImageLayout{static_cast<std::size_t>(stride), image.planes, 0}, image.rows,
              image.columns, 1);
  const auto row = [&](std::size_t r) {
    return pixels.begin() + static_cast<std::ptrdiff_t>(r * stride);
  };
  for (std::size_t r = 0; r < image.rows / 2; ++r)
    std::swap_ranges(row(r), row(r + 1), row(image.rows - 1 - r));
  return out;
}

}  // namespace chaosmix::imagefile
