// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// Uncompressed PNG files (stored deflate blocks) in plain C++: the report images where no PNG
// library is linked (the MEX functions).

#include <chaosmix/analysis_render.h>
#include <chaosmix/image_layout.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

namespace chaosmix::analysis {
namespace {

// Builds at compile time the 256-entry lookup table of the CRC-32 that PNG chunks carry. Entry n
// is n run through eight shift-and-reduce steps, so the chunk loop below handles one octet per
// lookup.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// PNG stores multi-octet integers most significant octet first: shifts of 24, 16, 8 and 0 emit the
// four octets of v in that order.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Appends one chunk as length, four-octet type, data and CRC; `type` is a string literal whose
// terminating zero is not copied. The CRC starts at `start`, after the length, because it covers
// type and data only; it is preset to all ones and inverted at the end, as CRC-32 requires.
void appendChunk(std::vector<std::uint8_t>& out, const char type[5],
                 const std::vector<std::uint8_t>& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = start; i < out.size(); ++i)
    crc = kCrcTable[(crc ^ out[i]) & 0xffu] ^ (crc >> 8);
  appendBigEndian(out, crc ^ 0xffffffffu);
}

// The zlib stream of `raw` in stored blocks of at most 65535 octets.
std::vector<std::uint8_t> storedZlib(const std::vector<std::uint8_t>& raw) {
  // A zlib header announcing deflate data; read as a big-endian 16-bit value it is a multiple of
  // 31, as zlib's header check requires.
  std::vector<std::uint8_t> out{0x78, 0x01};
  std::size_t at = 0;
  // A do-while, so even an empty input would yield one final stored block; a block holds at most
  // 65535 octets because its length field has 16 bits. Example: 70000 octets give a block of
  // 65535, then a final block of 4465.
  do {
    const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + length == raw.size();
    // Block header: bit 0 marks the last block and type bits 00 select a stored block, padded to a
    // whole octet, so the length follows directly.
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    // The length's one's complement, which stored blocks require, little-endian like the length
    // itself.
    out.push_back(static_cast<std::uint8_t>(~length));
    out.push_back(static_cast<std::uint8_t>(~length >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  // Adler-32 over the uncompressed rows, appended big-endian after the blocks; reducing modulo
  // 65521 at every step keeps a and b far below 2^32.
  std::uint32_t a = 1, b = 0;  // Adler-32
  for (const std::uint8_t v : raw) {
    a = (a + v) % 65521u;
    b = (b + a) % 65521u;
  }
  appendBigEndian(out, (b << 16) | a);
  return out;
}

}  // namespace

std::vector<std::uint8_t> encodeUncompressedPng(const ImageView& image) {
  if (image.planes != 1 && image.planes != 3)
    throw std::invalid_argument("a PNG image has 1 or 3 planes here");
  if (image.rows == 0 || image.columns == 0) throw std::invalid_argument("the image is empty");
  // UINT32_MAX / 2 is 2^31 - 1, the PNG limit on a dimension; the column bound lies below it too.
  if (image.rows > std::numeric_limits<std::uint32_t>::max() / 2 ||
      image.columns > std::numeric_limits<std::uint32_t>::max() / 8)
    throw std::invalid_argument("the image is too large for a PNG file");
  if (image.octets.size() != image.cells() * image.planes)
    throw std::invalid_argument("the image's octet count does not match its shape");
  // Host layout (column-major, plane after plane) to PNG rows of interleaved samples, each row
  // after its filter octet 0.
  const std::size_t rowOctets = 1 + image.columns * image.planes;
  // Zero-filled, so each row's first octet, which the copy skips, stays filter type 0 (none).
  std::vector<std::uint8_t> raw(image.rows * rowOctets, 0);
  const ImageLayout pngRows{rowOctets, image.planes, 1};  // past each row's filter octet
  copyImage(image.octets, ImageLayout::host(image.rows, image.columns),
            std::span(raw).subspan(1), pngRows, image.rows, image.columns, image.planes);
  std::vector<std::uint8_t> header;
  appendBigEndian(header, static_cast<std::uint32_t>(image.columns));
  appendBigEndian(header, static_cast<std::uint32_t>(image.rows));
  // Bit depth 8, colour type 0 (grey) for one plane or 2 (RGB) for three, then compression, filter
  // and interlace methods 0.
  header.insert(header.end(), {8, static_cast<std::uint8_t>(image.planes == 1 ? 0 : 2), 0, 0, 0});
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", storedZlib(raw));
  appendChunk(png, "IEND", {});
  return png;
}

}  // namespace chaosmix::analysis
