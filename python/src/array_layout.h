// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Moving images between numpy's layout and the library's host layout, in one pass each way.
//
// A numpy image of shape (rows, columns, planes) may have any strides (byte strides, possibly
// negative); element [r, c, p] is the host's cell r + rows * c + rows * columns * p. These
// functions touch no Python object, so they run with the interpreter lock released.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace chaosmix::python {

// The element types an image may arrive in.
enum class ElementType { u8, i8, u16, i16, u32, i32, u64, i64, f32, f64 };

struct StridedImage {
  const std::byte* data = nullptr;
  ElementType type = ElementType::u8;
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::size_t planes = 1;
  std::ptrdiff_t rowStride = 0;  // bytes
  std::ptrdiff_t columnStride = 0;
  std::ptrdiff_t planeStride = 0;

  std::size_t cells() const { return rows * columns; }
};

// The first element (in row-major order of [r, c, p]) that is not an integer 0..255.
struct BadElement {
  std::size_t row = 0;
  std::size_t column = 0;
  std::size_t plane = 0;
  std::string value;  // the value as text
};

// Copies the image into `host` (rows * columns * planes octets) in host layout. Returns the first
// bad element, if any (then `host` holds no meaningful content).
std::optional<BadElement> gatherToHost(const StridedImage& image, std::span<std::uint8_t> host);

// Writes host-layout octets into a C-contiguous (rows, columns, planes) array.
void scatterFromHost(std::span<const std::uint8_t> host, std::size_t rows, std::size_t columns,
                     std::size_t planes, std::uint8_t* out);

}  // namespace chaosmix::python
