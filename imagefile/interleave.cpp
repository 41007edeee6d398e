// SPDX-License-Identifier: BSD-3-Clause
// Sample order conversions between the file formats and the host layout, and the cell limit
// every reader applies.

#include "imagefile/interleave.h"

#include <chaosmix/fold.h>
#include <chaosmix/image_layout.h>

namespace chaosmix::imagefile {

std::string tooManyCells() {
  return "the image has more cells than the ciphers take (" + std::to_string(kFoldMaxCells) + ")";
}

void checkCells(std::size_t rows, std::size_t columns) {
  if (static_cast<double>(rows) * static_cast<double>(columns) >
      static_cast<double>(kFoldMaxCells))
    throw ImageError(tooManyCells());
}

void checkWritable(const Image& image) {
  if (image.planes != 1 && image.planes != 3)
    throw ImageError("only gray and RGB images can be written");
  if (image.rows == 0 || image.columns == 0) throw ImageError("the image has no pixels");
  if (image.octets.size() != image.rows * image.columns * image.planes)
    throw ImageError("the image's size does not match its extents");
}

std::vector<std::uint8_t> interleave(const Image& image) {
  std::vector<std::uint8_t> out(image.octets.size());
  copyImage(image.octets, ImageLayout::host(image.rows, image.columns), out,
            ImageLayout::interleaved(image.columns, image.planes), image.rows, image.columns,
            image.planes);
  return out;
}

Image deinterleave(std::size_t rows, std::size_t columns, std::size_t planes, std::size_t stride,
                   std::span<const std::uint8_t> samples) {
  Image image;
  image.rows = rows;
  image.columns = columns;
  image.planes = planes;
  image.octets.resize(rows * columns * planes);
  copyImage(samples, ImageLayout::interleaved(columns, stride), image.octets,
            ImageLayout::host(rows, columns), rows, columns, planes);
  return image;
}

}  // namespace chaosmix::imagefile
