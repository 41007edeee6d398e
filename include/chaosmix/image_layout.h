// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Where the samples of an image lie in memory, for the calls that read and write images in a
// layout other than the host's (image files hold rows one after another with the samples of a
// pixel together; numpy arrays may have any strides).

#include <chaosmix/export.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace chaosmix {

// Sample (row r, column c, plane p) lies at octet r * rowStride + c * columnStride +
// p * planeStride of the image's span.
struct ImageLayout {
  std::size_t rowStride = 1;
  std::size_t columnStride = 0;
  std::size_t planeStride = 0;

  // The host's layout, which the other calls use: cells column-major, plane after plane.
  static constexpr ImageLayout host(std::size_t rows, std::size_t columns) {
    return {1, rows, rows * columns};
  }
  // Rows one after another, the samples of each pixel together (PNG, PGM/PPM, TIFF rows, and
  // numpy's C-ordered (rows, columns, planes) arrays).
  static constexpr ImageLayout interleaved(std::size_t columns, std::size_t planes) {
    return {columns * planes, planes, 1};
  }
};

// Copies the samples of a rows x columns x planes image from one layout to another (for
// instance a file's rows to the host layout), tile by tile so that both sides stay within a few
// cache lines. The one transposition between layouts that chaosmix has: the ciphers' layout
// forms, the image files and the reports use it. Throws std::invalid_argument, before writing
// anything, when a span does not hold the image in its layout; `from` and `to` must not overlap.
CHAOSMIX_EXPORT void copyImage(std::span<const std::uint8_t> from,
                               const ImageLayout& fromLayout, std::span<std::uint8_t> to,
                               const ImageLayout& toLayout, std::size_t rows, std::size_t columns,
                               std::size_t planes);

}  // namespace chaosmix
