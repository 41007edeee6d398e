// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below
// Copies between layouts, tile by tile.

#include <chaosmix/image_layout.h>

#include "common/tiles.h"

#include <algorithm>

namespace chaosmix {

void copyImage(std::span<const std::uint8_t> from, const ImageLayout& fromLayout,
               std::span<std::uint8_t> to, const ImageLayout& toLayout, std::size_t rows,
               std::size_t columns, std::size_t planes) {
  // Both layouts are checked against their buffers before any octet is copied, so a bad layout
  // throws with the destination untouched.
  checkLayout(from.size(), fromLayout, rows, columns, planes, "the source");
  checkLayout(to.size(), toLayout, rows, columns, planes, "the destination");
  // checkLayout accepts any empty image, so this return keeps empty images from being touched.
  if (rows == 0 || columns == 0 || planes == 0) return;
  // When both sides use the host arrangement the samples lie in the same contiguous order, so a
  // single copy suffices and tiles are skipped.
  if (isHostLayout(fromLayout, rows, columns, planes) &&
      isHostLayout(toLayout, rows, columns, planes)) {
    std::copy_n(from.data(), rows * columns * planes, to.data());
    return;
  }
  const std::uint8_t* in = from.data();
  std::uint8_t* out = to.data();
  const std::size_t fp = fromLayout.planeStride, tp = toLayout.planeStride;
  // Every cell is visited once, in tiles, and all of its planes are copied; the column-major cell
  // index is not needed here.
  forEachCellInTiles(rows, columns, [&](std::size_t r, std::size_t c, std::size_t) {
    const std::uint8_t* source = in + r * fromLayout.rowStride + c * fromLayout.columnStride;
    std::uint8_t* target = out + r * toLayout.rowStride + c * toLayout.columnStride;
    for (std::size_t p = 0; p < planes; ++p) target[p * tp] = source[p * fp];
  });
}

}  // namespace chaosmix
