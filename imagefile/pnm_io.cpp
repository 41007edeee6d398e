// SPDX-License-Identifier: BSD-3-Clause
// Binary PGM (P5) and PPM (P6) with a maxval of 255.

#include <chaosmix/imagefile/image_file.h>
#include "imagefile/interleave.h"

#include <chaosmix/image_layout.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace chaosmix::imagefile {

namespace {

bool isSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the header's numbers, skipping white space and comments.
class HeaderReader {
 public:
  explicit HeaderReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // A number must start with a digit, after skipped white space and comments. The overflow test
  // keeps every value within 32 bits, so "4294967296" is refused as too large.
  std::size_t number(const char* what) {
    skipSpaceAndComments();
    if (pos_ == bytes_.size() || bytes_[pos_] < '0' || bytes_[pos_] > '9')
      throw ImageError(std::string("bad PGM/PPM header: no ") + what);
    std::size_t value = 0;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
      const std::size_t digit = bytes_[pos_] - '0';
      if (value > (std::numeric_limits<std::uint32_t>::max() - digit) / 10)
        throw ImageError(std::string("bad PGM/PPM header: the ") + what + " is too large");
      value = value * 10 + digit;
      ++pos_;
    }
    return value;
  }

  // The single white-space character that ends the header.
  std::size_t dataStart() {
    // Exactly one white-space octet ends the header. The next octet is pixel data even if its
    // value happens to be a space.
    if (pos_ == bytes_.size() || !isSpace(bytes_[pos_]))
      throw ImageError("bad PGM/PPM header: no white space before the pixel data");
    return pos_ + 1;
  }

 private:
  void skipSpaceAndComments() {
    while (pos_ < bytes_.size()) {
      if (isSpace(bytes_[pos_])) {
        ++pos_;
      } else if (bytes_[pos_] == '#') {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  std::span<const std::uint8_t> bytes_;
  // Starts past "P5" or "P6"; every caller checks the magic before constructing a reader.
  std::size_t pos_ = 2;  // after the magic number
};

}  // namespace

// Gives the length of the whole file from its header, or nullopt when the prefix holds no complete
// P5/P6 header. For example, "P5\n4 3\n255\n" gives a start of 11 and a total of 11 + 4 * 3 = 23.
// The maxval is not checked here, and checkCells sits outside the try, so what it throws reaches
// the caller.
std::optional<std::size_t> pnmFileOctets(std::span<const std::uint8_t> prefix) {
  if (prefix.size() < 2 || prefix[0] != 'P' || (prefix[1] != '5' && prefix[1] != '6'))
    return std::nullopt;
  const std::size_t planes = prefix[1] == '5' ? 1 : 3;
  std::size_t columns = 0;
  std::size_t rows = 0;
  std::size_t start = 0;
  try {
    HeaderReader header(prefix);
    columns = header.number("width");
    rows = header.number("height");
    header.number("maxval");
    start = header.dataStart();
  } catch (const ImageError&) {
    return std::nullopt;  // a header that ends beyond the prefix, or a broken one
  }
  checkCells(rows, columns);
  return start + rows * columns * planes;
}

std::optional<ImageShape> peekPnmShape(std::span<const std::uint8_t> head) {
  if (head.size() < 2 || head[0] != 'P' || (head[1] != '5' && head[1] != '6'))
    return std::nullopt;
  try {
    HeaderReader header(head);
    const std::size_t columns = header.number("width");
    const std::size_t rows = header.number("height");
    const std::size_t maxval = header.number("maxval");
    header.dataStart();
    // Unlike pnmFileOctets, this also requires a maxval of 255 and no empty side, but it does not
    // check the file's length.
    if (maxval != 255 || rows == 0 || columns == 0) return std::nullopt;
    return ImageShape{rows, columns, head[1] == '5' ? std::size_t{1} : std::size_t{3}};
  } catch (const ImageError&) {
    return std::nullopt;  // a header that ends beyond the head, or a broken one
  }
}

namespace {

struct PnmImage {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::size_t planes = 0;
  std::size_t start = 0;  // where the samples begin
};

// The file's image, checked against its length.
PnmImage readPnmHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 'P') throw ImageError("not a PGM or PPM file");
  std::size_t planes = 0;
  switch (bytes[1]) {
    case '5': planes = 1; break;
    case '6': planes = 3; break;
    case '1': case '2': case '3':
      throw ImageError("plain (ASCII) PBM/PGM/PPM files are not supported; use binary PGM or PPM");
    case '4': throw ImageError("PBM bitmaps are not supported; use binary PGM or PPM");
    case '7': throw ImageError("PAM files are not supported; use binary PGM or PPM");
    default: throw ImageError("not a PGM or PPM file");
  }
  HeaderReader header(bytes);
  const std::size_t columns = header.number("width");
  const std::size_t rows = header.number("height");
  const std::size_t maxval = header.number("maxval");
  const std::size_t start = header.dataStart();
  if (maxval != 255)
    throw ImageError("maxval " + std::to_string(maxval) +
                     " is not supported: only 8-bit samples with maxval 255 are");
  if (rows == 0 || columns == 0) throw ImageError("the image has no pixels");
  checkCells(rows, columns);
  // start never exceeds the size, because dataStart only succeeds on an octet inside the span.
  const std::size_t available = bytes.size() - start;
  // Compared by division: rows * columns * planes may not fit in a size_t.
  if (available / planes / rows < columns) throw ImageError("the file is truncated");
  // After the truncation test, the product is at most available, so it cannot overflow here.
  if (available > rows * columns * planes)
    throw ImageError("the file holds data after the image (only one image per file is read)");
  return {rows, columns, planes, start};
}

// For example, a 640 x 480 RGB image gives "P6\n640 480\n255\n", which is 15 octets.
std::string pnmHeader(const ImageView& image) {
  return std::string(image.planes == 1 ? "P5" : "P6") + "\n" + std::to_string(image.columns) +
         " " + std::to_string(image.rows) + "\n255\n";
}

}  // namespace

DecodedImage decodePnm(std::span<const std::uint8_t> bytes) {
  const PnmImage pnm = readPnmHeader(bytes);
  DecodedImage decoded;
  decoded.format = FileFormat::pnm;
  decoded.image = deinterleave(pnm.rows, pnm.columns, pnm.planes, pnm.planes,
                               bytes.subspan(pnm.start));
  return decoded;
}

// Keeps the whole file as the sample buffer, with offset pointing past the header, so the samples
// are used where they lie and encodePnmInPlace can reuse the buffer.
DecodedLaidOutImage decodePnmAsStored(std::vector<std::uint8_t> bytes) {
  const PnmImage pnm = readPnmHeader(bytes);
  DecodedLaidOutImage decoded;
  decoded.format = FileFormat::pnm;
  decoded.image = laidOut(pnm.rows, pnm.columns, pnm.planes, pnm.planes, std::move(bytes));
  decoded.image.offset = pnm.start;
  return decoded;
}

std::vector<std::uint8_t> encodePnm(const Image& image) {
  checkWritable(image);
  return encodePnm(imageView(image));
}

// The header, then the samples copied once from their layout into the file.
std::vector<std::uint8_t> encodePnm(const ImageView& image) {
  checkWritable(image);
  const std::string header = pnmHeader(image);
  std::vector<std::uint8_t> out(header.size() + image.rows * image.columns * image.planes);
  std::copy(header.begin(), header.end(), out.begin());
  copyImage(image.samples, image.layout, std::span<std::uint8_t>(out).subspan(header.size()),
            ImageLayout::interleaved(image.columns, image.planes), image.rows, image.columns,
            image.planes);
  return out;
}

// Writes a new header just before the samples in the same buffer and returns the span it covers.
// For example, an original "P5\n# x\n4 3\n255\n" has offset 15, and the new 11-octet header starts
// at 4. nullopt means the layout is not file order or there is no room, and the caller needs
// encodePnm instead.
std::optional<std::span<const std::uint8_t>> encodePnmInPlace(LaidOutImage& image) {
  const ImageView view = imageView(image);
  checkWritable(view);
  if (!inFileOrder(view)) return std::nullopt;
  const std::string header = pnmHeader(view);
  const std::size_t samples = image.rows * image.columns * image.planes;
  if (header.size() > image.offset || image.octets.size() - image.offset < samples)
    return std::nullopt;
  const std::size_t start = image.offset - header.size();
  std::copy(header.begin(), header.end(),
            image.octets.begin() + static_cast<std::ptrdiff_t>(start));
  return std::span<const std::uint8_t>(image.octets).subspan(start, header.size() + samples);
}

}  // namespace chaosmix::imagefile
