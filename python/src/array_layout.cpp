// SPDX-License-Identifier: BSD-3-Clause
// Strided numpy images to and from the host layout.

#include "array_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chaosmix::python {

namespace {

// Tiles of this many rows and columns keep both the strided reads and the strided writes of a
// transposition within the cache.
constexpr std::size_t kTile = 32;

// Octet images are moved in blocks of kBlock x kBlock octets, each transposed in registers.
constexpr std::size_t kBlock = 16;

// dst[j][i] = src[i][j] for i, j < 16: sixteen rows of sixteen octets become sixteen columns.
void transposeBlock(const std::uint8_t* const src[kBlock], std::uint8_t* const dst[kBlock]) {
#if defined(__SSE2__)
  // Four rounds of interleaving pairs of registers, at 8, 16, 32 and 64 bits: afterwards
  // register j holds column j.
  __m128i a[16], b[16];
  for (int i = 0; i < 16; ++i) a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[i]));
  for (int k = 0; k < 8; ++k) {  // b[h*8 + k]: rows 2k, 2k+1; columns 8h..8h+7
    b[k] = _mm_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
    b[k + 8] = _mm_unpackhi_epi8(a[2 * k], a[2 * k + 1]);
  }
  for (int h = 0; h < 2; ++h)  // a[h*8 + q*4 + m]: rows 4m..4m+3; columns 8h+4q..8h+4q+3
    for (int m = 0; m < 4; ++m) {
      a[h * 8 + m] = _mm_unpacklo_epi16(b[h * 8 + 2 * m], b[h * 8 + 2 * m + 1]);
      a[h * 8 + m + 4] = _mm_unpackhi_epi16(b[h * 8 + 2 * m], b[h * 8 + 2 * m + 1]);
    }
  for (int g = 0; g < 4; ++g)  // b[g*4 + p*2 + n]: rows 8n..8n+7; columns 4g+2p, 4g+2p+1
    for (int n = 0; n < 2; ++n) {
      b[g * 4 + n] = _mm_unpacklo_epi32(a[g * 4 + 2 * n], a[g * 4 + 2 * n + 1]);
      b[g * 4 + n + 2] = _mm_unpackhi_epi32(a[g * 4 + 2 * n], a[g * 4 + 2 * n + 1]);
    }
  for (int g = 0; g < 4; ++g)
    for (int p = 0; p < 2; ++p) {
      const int j = 4 * g + 2 * p;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[j]),
                       _mm_unpacklo_epi64(b[g * 4 + p * 2], b[g * 4 + p * 2 + 1]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[j + 1]),
                       _mm_unpackhi_epi64(b[g * 4 + p * 2], b[g * 4 + p * 2 + 1]));
    }
#else
  for (std::size_t i = 0; i < kBlock; ++i)
    for (std::size_t j = 0; j < kBlock; ++j) dst[j][i] = src[i][j];
#endif
}

// Octet matrices whose rows are contiguous (a gray image in C order, a colour one with its
// planes interleaved, or one plane of planes stored apart) moved to and from host columns.
// Matrix column k of `rows` rows goes to or comes from the host column that column(k) points
// at; whole blocks are transposed in registers, the edges moved one octet at a time.
template <typename Column>
void matrixToColumns(const std::uint8_t* matrix, std::ptrdiff_t rowStride, std::size_t rows,
                     std::size_t width, Column column) {
  const std::size_t fullRows = rows - rows % kBlock, fullWidth = width - width % kBlock;
  const std::uint8_t* src[kBlock];
  std::uint8_t* dst[kBlock];
  for (std::size_t r0 = 0; r0 < fullRows; r0 += kBlock)
    for (std::size_t k0 = 0; k0 < fullWidth; k0 += kBlock) {
      for (std::size_t i = 0; i < kBlock; ++i) {
        src[i] = matrix + std::ptrdiff_t(r0 + i) * rowStride + std::ptrdiff_t(k0);
        dst[i] = column(k0 + i) + r0;
      }
      transposeBlock(src, dst);
    }
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* in = matrix + std::ptrdiff_t(r) * rowStride;
    for (std::size_t k = r < fullRows ? fullWidth : 0; k < width; ++k) column(k)[r] = in[k];
  }
}

template <typename Column>
void columnsToMatrix(std::uint8_t* matrix, std::size_t rowStride, std::size_t rows,
                     std::size_t width, Column column) {
  const std::size_t fullRows = rows - rows % kBlock, fullWidth = width - width % kBlock;
  const std::uint8_t* src[kBlock];
  std::uint8_t* dst[kBlock];
  for (std::size_t r0 = 0; r0 < fullRows; r0 += kBlock)
    for (std::size_t k0 = 0; k0 < fullWidth; k0 += kBlock) {
      for (std::size_t i = 0; i < kBlock; ++i) {
        src[i] = column(k0 + i) + r0;
        dst[i] = matrix + (r0 + i) * rowStride + k0;
      }
      transposeBlock(src, dst);
    }
  for (std::size_t r = 0; r < rows; ++r) {
    std::uint8_t* out = matrix + r * rowStride;
    for (std::size_t k = r < fullRows ? fullWidth : 0; k < width; ++k) out[k] = column(k)[r];
  }
}

// The octet layouts that go through whole blocks; false for the others.
bool gatherOctets(const StridedImage& im, std::uint8_t* host) {
  const std::size_t rows = im.rows, cells = im.cells();
  const auto* base = reinterpret_cast<const std::uint8_t*>(im.data);
  if (im.columnStride == 1 && im.rowStride != 1) {
    for (std::size_t p = 0; p < im.planes; ++p) {
      std::uint8_t* plane = host + p * cells;
      matrixToColumns(base + std::ptrdiff_t(p) * im.planeStride, im.rowStride, rows, im.columns,
                      [&](std::size_t k) { return plane + k * rows; });
    }
    return true;
  }
  if (im.planes > 1 && im.planeStride == 1 && im.columnStride == std::ptrdiff_t(im.planes)) {
    const std::size_t planes = im.planes;
    matrixToColumns(base, im.rowStride, rows, im.columns * planes, [&](std::size_t k) {
      return host + (k % planes) * cells + (k / planes) * rows;
    });
    return true;
  }
  return false;
}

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
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    if (gatherOctets(im, host)) return std::nullopt;
  }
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
  // The output's rows hold the planes interleaved: a matrix of columns * planes octets a row.
  const std::size_t cells = rows * columns;
  const std::uint8_t* in = host.data();
  columnsToMatrix(out, columns * planes, rows, columns * planes, [&](std::size_t k) {
    return in + (k % planes) * cells + (k / planes) * rows;
  });
}

}  // namespace chaosmix::python
