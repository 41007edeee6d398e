// SPDX-License-Identifier: BSD-3-Clause
// Sample order conversions between the file formats and the host layout.

#include "imagefile/interleave.h"

#include <algorithm>

namespace chaosmix::imagefile {

void checkWritable(const Image& image) {
  if (image.planes != 1 && image.planes != 3)
    throw ImageError("only gray and RGB images can be written");
  if (image.rows == 0 || image.columns == 0) throw ImageError("the image has no pixels");
  if (image.octets.size() != image.rows * image.columns * image.planes)
    throw ImageError("the image's size does not match its extents");
}

namespace {

// Calls visit(r, c) for every pixel, in square tiles: the file's order runs along rows and the
// host's down columns, so a plain loop in either order would walk the other side a whole row or
// column apart at every step. Within a tile both sides stay in a few cache lines.
template <typename Visit>
void forEachPixelInTiles(std::size_t rows, std::size_t columns, Visit&& visit) {
  constexpr std::size_t kEdge = 32;
  for (std::size_t c0 = 0; c0 < columns; c0 += kEdge) {
    const std::size_t c1 = std::min(columns, c0 + kEdge);
    for (std::size_t r0 = 0; r0 < rows; r0 += kEdge) {
      const std::size_t r1 = std::min(rows, r0 + kEdge);
      for (std::size_t r = r0; r < r1; ++r)
        for (std::size_t c = c0; c < c1; ++c) visit(r, c);
    }
  }
}

}  // namespace

std::vector<std::uint8_t> interleave(const Image& image) {
  const std::size_t rows = image.rows;
  const std::size_t columns = image.columns;
  const std::size_t planes = image.planes;
  const std::size_t cells = rows * columns;
  std::vector<std::uint8_t> out(image.octets.size());
  const std::uint8_t* in = image.octets.data();
  forEachPixelInTiles(rows, columns, [&](std::size_t r, std::size_t c) {
    std::uint8_t* pixel = out.data() + (r * columns + c) * planes;
    const std::size_t cell = r + rows * c;
    for (std::size_t p = 0; p < planes; ++p) pixel[p] = in[cell + cells * p];
  });
  return out;
}

Image deinterleave(std::size_t rows, std::size_t columns, std::size_t planes, std::size_t stride,
                   std::span<const std::uint8_t> samples) {
  Image image;
  image.rows = rows;
  image.columns = columns;
  image.planes = planes;
  image.octets.resize(rows * columns * planes);
  const std::size_t cells = rows * columns;
  std::uint8_t* out = image.octets.data();
  forEachPixelInTiles(rows, columns, [&](std::size_t r, std::size_t c) {
    const std::uint8_t* pixel = samples.data() + (r * columns + c) * stride;
    const std::size_t cell = r + rows * c;
    for (std::size_t p = 0; p < planes; ++p) out[cell + cells * p] = pixel[p];
  });
  return image;
}

}  // namespace chaosmix::imagefile
