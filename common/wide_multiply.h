// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Products wider than 64 bits, in standard C++ (no 128-bit compiler types, no intrinsics), so
// that every compiler that builds the library gives the same values.

#include <cstdint>

namespace chaosmix {

// The high 64 bits of the 96-bit product a * b: floor(a * b / 2^64).
// With a = aHigh * 2^32 + aLow: a * b = aHigh * b * 2^32 + aLow * b, and neither partial
// product nor aHigh * b + (aLow * b >> 32) exceeds 2^64 - 2^32 (so nothing wraps); the low
// 32 bits of aLow * b cannot carry into bit 64.
constexpr std::uint64_t multiplyHigh(std::uint64_t a, std::uint32_t b) {
  const std::uint64_t low = (a & 0xffffffffu) * b;
  const std::uint64_t high = (a >> 32) * b;
  return (high + (low >> 32)) >> 32;
}

// An unsigned 128-bit value as two 64-bit halves.
struct Wide128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend constexpr bool operator==(const Wide128&, const Wide128&) = default;
};

constexpr bool operator<(const Wide128& a, const Wide128& b) {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}

// a - b modulo 2^128.
constexpr Wide128 operator-(const Wide128& a, const Wide128& b) {
  return {a.high - b.high - (a.low < b.low ? 1u : 0u), a.low - b.low};
}

// The full 128-bit product a * b, from four 32 x 32-bit products.
constexpr Wide128 multiplyWide(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t aLow = a & 0xffffffffu, aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xffffffffu, bHigh = b >> 32;
  const std::uint64_t ll = aLow * bLow;
  const std::uint64_t lh = aLow * bHigh;
  const std::uint64_t hl = aHigh * bLow;
  const std::uint64_t hh = aHigh * bHigh;
  // The middle column: at most 3 * (2^32 - 1) < 2^34, so it cannot wrap.
  const std::uint64_t middle = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
  return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xffffffffu)};
}

}  // namespace chaosmix
