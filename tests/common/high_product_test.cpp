// SPDX-License-Identifier: BSD-3-Clause
// The high half of a 64 x 32-bit product against the compiler's 128-bit integers (the test may
// use them; the library, built by every MEX compiler, may not).

#include "common/high_product.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace chaosmix {
namespace {

std::uint64_t exactHighProduct(std::uint64_t a, std::uint32_t b) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
}

TEST(HighProduct, EqualsTheExactProductsHighHalf) {
  const std::uint64_t edges[] = {0, 1, 0xffffffffu, 0x100000000u, 0xffffffffffffffffu,
                                 0x8000000000000000u, 0xfffffffeffffffffu};
  const std::uint32_t factors[] = {0, 1, 2, 60, 0xffffffffu, 0x80000000u};
  for (const std::uint64_t a : edges)
    for (const std::uint32_t b : factors) EXPECT_EQ(highProduct(a, b), exactHighProduct(a, b));
  std::mt19937_64 rng(17);
  for (int i = 0; i < 1'000'000; ++i) {
    const std::uint64_t a = rng();
    const auto b = static_cast<std::uint32_t>(rng());
    ASSERT_EQ(highProduct(a, b), exactHighProduct(a, b)) << a << " * " << b;
  }
  static_assert(highProduct(0xffffffffffffffffu, 0xffffffffu) == 0xfffffffeu);
}

}  // namespace
}  // namespace chaosmix
