// SPDX-License-Identifier: BSD-3-Clause
// Sample order conversions between the file formats and the host layout, and the cell limit
// every reader applies.

#include "imagefile/interleave.h"

#include <chaosmix/fold.h>
#include <chaosmix/image_layout.h>

#include <limits>
#include <utility>

namespace chaosmix::imagefile {

std::string tooManyCells() {
  return "the image has more cells than the ciphers take (" + std::to_string(kFoldMaxCells) + ")";
}

// The product is formed in double so that a huge rows * columns cannot wrap around size_t and slip
// under the limit. For example, 2^33 rows by 2^33 columns wraps to 0 in a 64-bit size_t but gives
// 2^66 as a double.
void checkCells(std::size_t rows, std::size_t columns) {
  if (static_cast<double>(rows) * static_cast<double>(columns) >
      static_cast<double>(kFoldMaxCells))
    throw ImageError(tooManyCells());
}

void checkWritable(const Image& image) {
  if (image.planes != 1 && image.planes != 3)
    throw ImageError("only gray and RGB images can be written");
  if (image.rows == 0 || image.columns == 0) throw ImageError("the image has no pixels");
  // The octet count must equal rows * columns * planes exactly, because the host layout leaves no
  // gaps and no trailing octets.
  if (image.octets.size() != image.rows * image.columns * image.planes)
    throw ImageError("the image's size does not match its extents");
}

void checkWritable(const ImageView& image) {
  if (image.planes != 1 && image.planes != 3)
    throw ImageError("only gray and RGB images can be written");
  if (image.rows == 0 || image.columns == 0) throw ImageError("the image has no pixels");
  // Every sample within the span, its offset formed without wrapping.
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t last = 0;
  bool fits = true;
  const auto add = [&](std::size_t extent, std::size_t stride) {
    // The offset of the last sample is summed one extent at a time, and each term (extent - 1) *
    // stride is checked against the room left below kMax before it is added. The extents are
    // non-zero here, so extent - 1 cannot wrap. For example, 2 rows of stride 12, 4 columns of
    // stride 3 and 3 planes of stride 1 give last = 12 + 9 + 2 = 23.
    if (stride != 0 && extent - 1 > (kMax - last) / stride) fits = false;
    if (fits) last += (extent - 1) * stride;
  };
  add(image.rows, image.layout.rowStride);
  add(image.columns, image.layout.columnStride);
  add(image.planes, image.layout.planeStride);
  // last is an offset, so the span must be longer than it; in the example, at least 24 samples.
  if (!fits || last >= image.samples.size())
    throw ImageError("the image's size does not match its extents");
}

bool inFileOrder(const ImageView& image) {
  // The plane stride is compared only for colour images, so a gray view matches on its row and
  // column strides alone.
  const ImageLayout file = ImageLayout::interleaved(image.columns, image.planes);
  return image.layout.rowStride == file.rowStride &&
         image.layout.columnStride == file.columnStride &&
         (image.planes == 1 || image.layout.planeStride == file.planeStride);
}

std::vector<std::uint8_t> interleave(const Image& image) { return interleave(imageView(image)); }

std::vector<std::uint8_t> interleave(const ImageView& image) {
  // The output is dense file order of rows * columns * planes octets, filled by copyImage from
  // whatever layout the view has.
  std::vector<std::uint8_t> out(image.rows * image.columns * image.planes);
  copyImage(image.samples, image.layout, out,
            ImageLayout::interleaved(image.columns, image.planes), image.rows, image.columns,
            image.planes);
  return out;
}

LaidOutImage laidOut(std::size_t rows, std::size_t columns, std::size_t planes,
                     std::size_t stride, std::vector<std::uint8_t> samples) {
  LaidOutImage image;
  image.rows = rows;
  image.columns = columns;
  image.planes = planes;
  image.octets = std::move(samples);
  // Pixels lie `stride` samples apart. With stride 4 and planes 3, the fourth sample of each pixel
  // stays in octets but is never reached through the layout.
  image.layout = ImageLayout::interleaved(columns, stride);
  return image;
}

DecodedImage hostForm(DecodedLaidOutImage decoded) {
  DecodedImage host;
  host.format = decoded.format;
  host.notices = std::move(decoded.notices);
  LaidOutImage& image = decoded.image;
  host.image.rows = image.rows;
  host.image.columns = image.columns;
  host.image.planes = image.planes;
  const ImageLayout hostLayout = ImageLayout::host(image.rows, image.columns);
  const std::size_t octets = image.rows * image.columns * image.planes;
  // The buffer is moved as it is only when it starts at offset 0, holds exactly the image's octets
  // and has the host strides. Any other case takes the copy below into a fresh buffer.
  if (image.offset == 0 && image.octets.size() == octets &&
      image.layout.rowStride == hostLayout.rowStride &&
      image.layout.columnStride == hostLayout.columnStride &&
      (image.planes == 1 || image.layout.planeStride == hostLayout.planeStride)) {
    host.image.octets = std::move(image.octets);
    return host;
  }
  host.image.octets.resize(octets);
  copyImage(image.samples(), image.layout, host.image.octets, hostLayout, image.rows,
            image.columns, image.planes);
  return host;
}

DecodedLaidOutImage laidOutForm(DecodedImage decoded) {
  DecodedLaidOutImage laid;
  laid.format = decoded.format;
  laid.notices = std::move(decoded.notices);
  laid.image.rows = decoded.image.rows;
  laid.image.columns = decoded.image.columns;
  laid.image.planes = decoded.image.planes;
  laid.image.octets = std::move(decoded.image.octets);
  // The host octets are moved, not copied, and described by the host layout of the same extents.
  laid.image.layout = ImageLayout::host(laid.image.rows, laid.image.columns);
  return laid;
}

ImageView imageView(const Image& image) {
  return {image.rows, image.columns, image.planes, image.octets,
          ImageLayout::host(image.rows, image.columns)};
}

ImageView imageView(const LaidOutImage& image) {
  return {image.rows, image.columns, image.planes, image.samples(), image.layout};
}

Image deinterleave(std::size_t rows, std::size_t columns, std::size_t planes, std::size_t stride,
                   std::span<const std::uint8_t> samples) {
  Image image;
  image.rows = rows;
  image.columns = columns;
  image.planes = planes;
  // A dense host buffer is filled from the first `planes` samples of each file-order pixel, with
  // pixels spaced `stride` samples apart.
  image.octets.resize(rows * columns * planes);
  copyImage(samples, ImageLayout::interleaved(columns, stride), image.octets,
            ImageLayout::host(rows, columns), rows, columns, planes);
  return image;
}

}  // namespace chaosmix::imagefile
