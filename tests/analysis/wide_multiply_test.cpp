// SPDX-License-Identifier: BSD-3-Clause
#include "analysis/wide_multiply.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace chaosmix::analysis {
namespace {

// kMax64 is 2^64 - 1, with all bits set.
constexpr std::uint64_t kMax64 = ~std::uint64_t{0};

TEST(WideMultiply, FullProductsAtTheEdges) {
  struct Case {
    std::uint64_t a, b;
    // The product is written as {high half, low half}, as the case {1, kMax64} -> {0, kMax64}
    // shows.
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
    // Swapping the operands must give the same product.
    EXPECT_EQ(multiplyWide(c.b, c.a), c.product);
  }
}

TEST(WideMultiply, OrderAndDifference) {
  const Wide128 a{1, 0}, b{0, kMax64};
  // The high half decides the order first, so {0, max} is below {1, 0}.
  EXPECT_TRUE(b < a);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(a < a);
  // 2^64 - (2^64 - 1) = 1.
  EXPECT_EQ(a - b, (Wide128{0, 1}));  // borrow from the high half
  // The subtraction wraps modulo 2^128, so -1 comes out with all bits set.
  EXPECT_EQ(b - a, (Wide128{kMax64, kMax64}));
}

}  // namespace
}  // namespace chaosmix::analysis
