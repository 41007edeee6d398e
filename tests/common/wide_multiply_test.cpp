// SPDX-License-Identifier: BSD-3-Clause
#include "common/wide_multiply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace chaosmix {
namespace {

constexpr std::uint64_t kMax64 = ~std::uint64_t{0};
constexpr std::uint32_t kMax32 = ~std::uint32_t{0};

TEST(WideMultiply, FullProductsAtTheEdges) {
  struct Case {
    std::uint64_t a, b;
    Wide128 product;
  };
  const Case cases[] = {
      {0, kMax64, {0, 0}},
      {1, kMax64, {0, kMax64}},
      {kMax64, kMax64, {kMax64 - 1, 1}},                   // (2^64 - 1)^2
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, {1, 0}},
      {0xffffffffu, 0xffffffffu, {0, 0xfffffffe00000001u}},  // no carry out of 64 bits
      {0x0123456789abcdefu, 0xfedcba9876543210u, {0x0121fa00ad77d742u, 0x2236d88fe5618cf0u}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(multiplyWide(c.a, c.b), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(multiplyWide(c.b, c.a), c.product);
  }
}

TEST(WideMultiply, HighHalfOfA64By32BitProduct) {
  EXPECT_EQ(multiplyHigh(kMax64, kMax32), std::uint64_t{kMax32} - 1);
  EXPECT_EQ(multiplyHigh(kMax64, 1), 0u);
  EXPECT_EQ(multiplyHigh(std::uint64_t{1} << 63, 2), 1u);
  std::mt19937_64 rng(11);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t a = rng();
    const auto b = static_cast<std::uint32_t>(rng());
    EXPECT_EQ(multiplyHigh(a, b), multiplyWide(a, b).high);
  }
}

// The remainder without division that the cube permutation takes from the high half:
// with M = floor((2^64 - 1) / N) + 1, a mod N = high(M * a mod 2^64, N) for 32-bit a and N.
TEST(WideMultiply, GivesRemaindersByAFixedDivisor) {
  std::mt19937 rng(12);
  for (const std::uint32_t n : {1u, 2u, 3u, 7u, 999u, 65536u, 1000003u, kMax32 - 1, kMax32}) {
    const std::uint64_t m = kMax64 / n + 1;
    for (std::uint32_t a : {0u, 1u, n - 1, n, kMax32, kMax32 - 1})
      EXPECT_EQ(multiplyHigh(m * a, n), a % n) << a << " mod " << n;
    for (int i = 0; i < 20000; ++i) {
      const std::uint32_t a = rng();
      ASSERT_EQ(multiplyHigh(m * a, n), a % n) << a << " mod " << n;
    }
  }
}

TEST(WideMultiply, OrderAndDifference) {
  const Wide128 a{1, 0}, b{0, kMax64};
  EXPECT_TRUE(b < a);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(a < a);
  EXPECT_EQ(a - b, (Wide128{0, 1}));  // borrow from the high half
  EXPECT_EQ(b - a, (Wide128{kMax64, kMax64}));
}

}  // namespace
}  // namespace chaosmix
