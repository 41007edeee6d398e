// SPDX-License-Identifier: BSD-3-Clause
// Key recovery from one fold round (it runs the fold cipher's own key schedule functions): with
// all but two key octets known its count and its list equal a brute force over the 65536
// keys left open (each checked through the cipher and the one-round attack); with nothing
// known the true key is among the keys it leaves.
#include "attack/fold_key_recovery.h"

#include "fold/driver.h"
#include "fold/fused_rounds.h"

#include <chaosmix/fold.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "tests/random_inputs.h"

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;

std::string shapeName(const ImageShape& s) {
  return std::to_string(s.rows) + "x" + std::to_string(s.columns) + "x" + std::to_string(s.planes);
}

CellKind kindOf(const ImageShape& s) { return s.planes == 1 ? CellKind::gray : CellKind::colour; }

// The one-round equivalent key of a key, through the cipher's prepared single round.
EquivalentKey equivalentKeyOf(const CipherKey& key, const ImageShape& shape) {
  const fold::CellGrid grid{static_cast<std::int32_t>(shape.rows),
                            static_cast<std::int32_t>(shape.columns)};
  const fold::PreparedRounds rounds = fold::prepareFoldRounds(key, grid, kindOf(shape), 1);
  const EncryptionOracle oracle = [&](std::span<const std::uint8_t> image) {
    const std::size_t n = shape.cells();
    std::vector<std::int32_t> cells(n), scratch(n);
    for (std::size_t i = 0; i < n; ++i)
      cells[i] =
          shape.planes == 1 ? image[i] : image[i] | (image[n + i] << 8) | (image[2 * n + i] << 16);
    fold::foldEncryptRounds(rounds, cells, scratch, 1);
    Octets out(shape.octets());
    for (std::size_t p = 0; p < shape.planes; ++p)
      for (std::size_t i = 0; i < n; ++i)
        out[p * n + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(cells[i]) >> (8 * p));
    return out;
  };
  return attackOneRound(oracle, shape).key;
}

bool sameKey(const EquivalentKey& a, const EquivalentKey& b) {
  return a.source() == b.source() && a.offset() == b.offset() && a.mask() == b.mask();
}

TEST(FoldKeyRecovery, KeyCountArithmetic) {
  const KeyCount big = KeyCount::of(~std::uint64_t{0});
  const KeyCount square = big * big;  // (2^64 - 1)^2 = 2^128 - 2^65 + 1
  EXPECT_EQ(square.high, ~std::uint64_t{0} - 1);
  EXPECT_EQ(square.low, 1u);
  EXPECT_EQ((square * KeyCount::of(2)), (KeyCount{~std::uint64_t{0}, ~std::uint64_t{0}}));
  KeyCount sum = KeyCount::of(~std::uint64_t{0});
  sum += KeyCount::of(1);
  EXPECT_EQ(sum, (KeyCount{1, 0}));
  EXPECT_EQ(sum.text(), "18446744073709551616");
  EXPECT_EQ(KeyCount::of(0).text(), "0");
  EXPECT_EQ((KeyCount::of(1u << 20) * KeyCount::of(1u << 30)).log2(), 50.0);
}

// All octets known but two: the count and the list against every one of the 65536 keys.
TEST(FoldKeyRecovery, TwoOpenOctetsMatchABruteForce) {
  const struct {
    ImageShape shape;
    std::size_t a, b;  // the open octets
    std::uint32_t seed;
  } cases[] = {
      {{3, 4, 1}, 0, 1, 1},    {{5, 6, 1}, 3, 4, 2},    {{3, 4, 3}, 6, 7, 3},
      {{4, 4, 1}, 7, 8, 4},    {{3, 4, 1}, 9, 10, 5},   {{2, 5, 3}, 10, 11, 6},
      {{6, 10, 1}, 12, 13, 7}, {{6, 10, 3}, 14, 15, 8}, {{7, 1, 1}, 0, 3, 9},
      {{2, 9, 1}, 13, 14, 10}, {{1, 1, 3}, 8, 9, 11},   {{12, 12, 1}, 2, 12, 12},
  };
  for (const auto& c : cases) {
    std::mt19937 rng(c.seed);
    const CipherKey truth = test::randomKey(rng);
    SCOPED_TRACE(shapeName(c.shape) + " open octets " + std::to_string(c.a) + ", " +
                 std::to_string(c.b));
    const EquivalentKey key = equivalentKeyOf(truth, c.shape);
    std::set<CipherKey> equivalent;
    for (int x = 0; x < 256; ++x)
      for (int y = 0; y < 256; ++y) {
        CipherKey k = truth;
        k[c.a] = static_cast<std::uint8_t>(x);
        k[c.b] = static_cast<std::uint8_t>(y);
        if (sameKey(equivalentKeyOf(k, c.shape), key)) equivalent.insert(k);
      }
    ASSERT_TRUE(equivalent.count(truth));
    FoldKeyRecoveryOptions options;
    options.listUpTo = 65536;
    for (std::size_t i = 0; i < kKeyOctets; ++i) {
      options.known.known[i] = i != c.a && i != c.b;
      options.known.values[i] = truth[i];
    }
    const FoldKeyRecovery r = recoverFoldKey(key, options);
    EXPECT_EQ(r.keys, KeyCount::of(equivalent.size()));
    ASSERT_TRUE(r.listed);
    EXPECT_EQ(std::set<CipherKey>(r.candidates.begin(), r.candidates.end()), equivalent);
    EXPECT_EQ(r.candidates.size(), equivalent.size());
    EXPECT_EQ(r.candidatesVerified, equivalent.size());
  }
}

// Nothing known: the true key is among those left (the recovery with the true key's octets all
// known leaves exactly it), and the groups multiply to the total.
TEST(FoldKeyRecovery, TheTrueKeyIsAmongThoseLeft) {
  const struct {
    ImageShape shape;
    std::uint32_t seed;
  } cases[] = {{{16, 16, 1}, 21}, {{12, 10, 3}, 22}, {{1, 1, 1}, 24}};
  for (const auto& c : cases) {
    std::mt19937 rng(c.seed);
    const CipherKey truth = test::randomKey(rng);
    SCOPED_TRACE(shapeName(c.shape));
    const EquivalentKey key = equivalentKeyOf(truth, c.shape);
    const FoldKeyRecovery r = recoverFoldKey(key, {});
    EXPECT_FALSE(r.keys.isZero());
    EXPECT_FALSE(r.boxes.empty());
    EXPECT_EQ(r.keys, r.orderKeys * r.keystreamDiffusionKeys);
    EXPECT_GT(r.effectiveKeyBits, 0.0);
    EXPECT_NEAR(r.effectiveKeyBits, 128.0 - r.keys.log2(), 1e-9);

    FoldKeyRecoveryOptions all;
    all.known.known.fill(true);
    all.known.values = truth;
    const FoldKeyRecovery one = recoverFoldKey(key, all);
    EXPECT_EQ(one.keys, KeyCount::of(1));
    ASSERT_TRUE(one.listed);
    ASSERT_EQ(one.candidates.size(), 1u);
    EXPECT_EQ(one.candidates[0], truth);
    EXPECT_EQ(one.candidatesVerified, 1u);
  }
}

}  // namespace
}  // namespace chaosmix::attack
