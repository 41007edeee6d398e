// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Exact 128-bit products of 64-bit values, in standard C++ (no 128-bit compiler types, no
// intrinsics), so that every compiler builds them and gives the same values.

#include <cstdint>

namespace chaosmix::analysis {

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

}  // namespace chaosmix::analysis
