// SPDX-License-Identifier: BSD-3-Clause
// Strided numpy images to and from the host layout.

#include "array_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <type_traits>

namespace chaosmix::python {

namespace {

// Tiles of this many rows and columns keep both the strided reads and the strided writes of a
// transposition within the cache.
constexpr std::size_t kTile = 32;

template <typename T>
T load(const std::byte* p) {
  T value;
  std::memcpy(&value, p, sizeof value);  // numpy arrays need not be aligned
  return value;
}

template <typename T>
bool isOctet(T v) {
  if constexpr (std::is_floating_point_v<T>)
    return v >= T(0) && v <= T(255) && std::floor(v) == v;  // false for NaN
  else if constexpr (std::is_signed_v<T>)
    return v >= 0 && v <= 255;
  else
    return v <= 255;
}

template <typename T>
std::string text(T v) {
  std::ostringstream out;
  if constexpr (std::is_floating_point_v<T>) {
    out.precision(std::numeric_limits<T>::max_digits10);
    out << v;
  } else {
    out << +v;
  }
  return out.str();
}

// The row-major first bad element; only called once a bad element is known to exist.
template <typename T>
BadElement findBad(const StridedImage& im) {
  for (std::size_t r = 0; r < im.rows; ++r)
    for (std::size_t c = 0; c < im.columns; ++c)
      for (std::size_t p = 0; p < im.planes; ++p) {
        const T v = load<T>(im.data + std::ptrdiff_t(r) * im.rowStride +
                            std::ptrdiff_t(c) * im.columnStride +
                            std::ptrdiff_t(p) * im.planeStride);
        if (!isOctet(v)) return {r, c, p, text(v)};
      }
  return {};
}

template <typename T>
std::optional<BadElement> gather(const StridedImage& im, std::uint8_t* host) {
  bool bad = false;
  const std::size_t rows = im.rows;
  for (std::size_t p = 0; p < im.planes; ++p) {
    const std::byte* plane = im.data + std::ptrdiff_t(p) * im.planeStride;
    std::uint8_t* out = host + p * im.cells();
    if (std::is_same_v<T, std::uint8_t> && im.rowStride == 1) {
      // Each column is contiguous: the host layout already.
      for (std::size_t c = 0; c < im.columns; ++c)
        std::memcpy(out + c * rows, plane + std::ptrdiff_t(c) * im.columnStride, rows);
      continue;
    }
    for (std::size_t r0 = 0; r0 < rows; r0 += kTile) {
      const std::size_t r1 = std::min(rows, r0 + kTile);
      for (std::size_t c0 = 0; c0 < im.columns; c0 += kTile) {
        const std::size_t c1 = std::min(im.columns, c0 + kTile);
        for (std::size_t r = r0; r < r1; ++r) {
          const std::byte* in = plane + std::ptrdiff_t(r) * im.rowStride;
          for (std::size_t c = c0; c < c1; ++c) {
            const T v = load<T>(in + std::ptrdiff_t(c) * im.columnStride);
            bad |= !isOctet(v);
            out[r + rows * c] = static_cast<std::uint8_t>(v);
          }
        }
      }
    }
  }
  if (bad) return findBad<T>(im);
  return std::nullopt;
}

}  // namespace

std::optional<BadElement> gatherToHost(const StridedImage& image, std::span<std::uint8_t> host) {
  std::uint8_t* out = host.data();
  switch (image.type) {
    case ElementType::u8: return gather<std::uint8_t>(image, out);
    case ElementType::i8: return gather<std::int8_t>(image, out);
    case ElementType::u16: return gather<std::uint16_t>(image, out);
    case ElementType::i16: return gather<std::int16_t>(image, out);
    case ElementType::u32: return gather<std::uint32_t>(image, out);
    case ElementType::i32: return gather<std::int32_t>(image, out);
    case ElementType::u64: return gather<std::uint64_t>(image, out);
    case ElementType::i64: return gather<std::int64_t>(image, out);
    case ElementType::f32: return gather<float>(image, out);
    case ElementType::f64: return gather<double>(image, out);
  }
  return std::nullopt;
}

void scatterFromHost(std::span<const std::uint8_t> host, std::size_t rows, std::size_t columns,
                     std::size_t planes, std::uint8_t* out) {
  const std::size_t cells = rows * columns;
  if (planes == 1 && columns == 1) {
    std::memcpy(out, host.data(), cells);
    return;
  }
  for (std::size_t p = 0; p < planes; ++p) {
    const std::uint8_t* in = host.data() + p * cells;
    for (std::size_t r0 = 0; r0 < rows; r0 += kTile) {
      const std::size_t r1 = std::min(rows, r0 + kTile);
      for (std::size_t c0 = 0; c0 < columns; c0 += kTile) {
        const std::size_t c1 = std::min(columns, c0 + kTile);
        for (std::size_t r = r0; r < r1; ++r) {
          std::uint8_t* row = out + (r * columns) * planes + p;
          for (std::size_t c = c0; c < c1; ++c) row[c * planes] = in[r + rows * c];
        }
      }
    }
  }
}

}  // namespace chaosmix::python
