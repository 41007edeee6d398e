// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Visiting the cells of an image in square tiles, so that copying between the cipher's
// column-major cells and a layout that runs along rows (or any other) stays within a few cache
// lines on both sides: a plain loop over one side's order would walk the other side with a
// stride of a whole row or column.

#include <chaosmix/image_layout.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

namespace chaosmix {

inline constexpr std::size_t kTileEdge = 32;

// Calls visit(r, c, cell) for every cell of rows x columns, cell = r + rows * c, tile by tile.
template <typename Visit>
void forEachCellInTiles(std::size_t rows, std::size_t columns, Visit&& visit) {
  for (std::size_t r0 = 0; r0 < rows; r0 += kTileEdge) {
    const std::size_t r1 = std::min(rows, r0 + kTileEdge);
    for (std::size_t c0 = 0; c0 < columns; c0 += kTileEdge) {
      const std::size_t c1 = std::min(columns, c0 + kTileEdge);
      for (std::size_t r = r0; r < r1; ++r)
        for (std::size_t c = c0; c < c1; ++c) visit(r, c, r + rows * c);
    }
  }
}

// Whether `layout` places a rows x columns x planes image as the host does (cells column-major,
// plane after plane), so that its samples can be read and written in one pass without tiles.
inline bool isHostLayout(const ImageLayout& layout, std::size_t rows, std::size_t columns,
                         std::size_t planes) {
  return layout.rowStride == 1 && (columns == 1 || layout.columnStride == rows) &&
         (planes == 1 || layout.planeStride == rows * columns);
}

// Throws std::invalid_argument unless every sample of rows x columns x planes lies within an
// image of `size` octets in the layout (offsets formed without wrapping).
inline void checkLayout(std::size_t size, const ImageLayout& layout, std::size_t rows,
                        std::size_t columns, std::size_t planes, const char* what) {
  if (rows == 0 || columns == 0 || planes == 0) return;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t last = 0;
  bool fits = true;
  const auto add = [&](std::size_t extent, std::size_t stride) {
    if (stride != 0 && extent - 1 > (kMax - last) / stride) fits = false;
    if (fits) last += (extent - 1) * stride;
  };
  add(rows, layout.rowStride);
  add(columns, layout.columnStride);
  add(planes, layout.planeStride);
  if (!fits || last >= size)
    throw std::invalid_argument(std::string(what) + " does not hold the image in its layout");
}

}  // namespace chaosmix
