// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The remainder by a fixed small divisor without a division, for the cube map's coordinates.

#include <cstdint>

namespace chaosmix::cube {

// a mod N for every 32-bit a and every divisor N below 2^10 (cube edges are at most 999), by
// the direct computation of Lemire, Kaser and Kurz ("Faster remainder by direct computation",
// 2019, theorem 1) with F = 42 fraction bits: with c = ceil(2^F / N),
// a mod N = ((c * a mod 2^F) * N) >> F, exact whenever c * N - 2^F <= 2^(F - 32); here
// c * N - 2^F < N < 2^10 = 2^(42 - 32). Everything fits in 64 bits: c * a is needed only
// modulo 2^42, which divides 2^64, and (c * a mod 2^42) * N < 2^52.
class FastRemainder {
 public:
  static constexpr std::uint32_t kDivisorLimit = 1u << 10;  // divisors must stay below

  explicit constexpr FastRemainder(std::uint32_t divisor)
      : c_((kFractionMask / divisor) + 1), divisor_(divisor) {}

  constexpr std::uint32_t operator()(std::uint32_t a) const {
    const std::uint64_t fraction = (c_ * a) & kFractionMask;
    return static_cast<std::uint32_t>((fraction * divisor_) >> kFractionBits);
  }

 private:
  static constexpr unsigned kFractionBits = 42;
  static constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;
  std::uint64_t c_;  // ceil(2^42 / divisor) = floor((2^42 - 1) / divisor) + 1
  std::uint64_t divisor_;
};

}  // namespace chaosmix::cube
