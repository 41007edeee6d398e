// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The high 64 bits of the product of a 64-bit and a 32-bit unsigned integer (a * b >> 64), in
// standard C++: no 128-bit integer type, which not every compiler of the MEX functions offers.

#include <cstdint>

namespace chaosmix {

// a * b = (a_high * b) * 2^32 + a_low * b, with both partial products below 2^64; their sum
// shifted down by 32 stays below 2^64 too, so nothing wraps.
constexpr std::uint64_t highProduct(std::uint64_t a, std::uint32_t b) {
  const std::uint64_t upper = (a >> 32) * b;
  const std::uint64_t lower = (a & 0xffffffffu) * b;
  return (upper + (lower >> 32)) >> 32;
}

}  // namespace chaosmix
