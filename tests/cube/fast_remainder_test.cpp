// SPDX-License-Identifier: BSD-3-Clause
#include "cube/fast_remainder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace chaosmix::cube {
namespace {

// Every divisor the cube map can use (edges up to 999) and beyond, up to the limit, against
// the plain remainder: the edges of the 32-bit range, multiples of the divisor and their
// neighbours, and random values.
TEST(FastRemainder, EqualsThePlainRemainderForEveryDivisorBelowTheLimit) {
  std::mt19937 rng(13);
  constexpr std::uint32_t kMax = ~std::uint32_t{0};
  for (std::uint32_t n = 1; n < FastRemainder::kDivisorLimit; ++n) {
    const FastRemainder mod(n);
    const std::uint32_t top = kMax - kMax % n;  // the largest multiple of n
    for (const std::uint32_t a : {0u, 1u, n - 1, n, n + 1, 2 * n - 1, top - 1, top, kMax - 1,
                                  kMax, 1u << 31, (1u << 31) - 1})
      ASSERT_EQ(mod(a), a % n) << a << " mod " << n;
    for (int i = 0; i < 2000; ++i) {
      const std::uint32_t a = rng();
      ASSERT_EQ(mod(a), a % n) << a << " mod " << n;
    }
  }
}

}  // namespace
}  // namespace chaosmix::cube
