// SPDX-License-Identifier: BSD-3-Clause
// The fold-order attack on the fold cipher at two rounds: many keys and sizes, gray and colour,
// an unseen image read exactly; the boxes it tries; what it refuses or does not reach.
#include "attack/fold_orders_attack.h"

#include <chaosmix/fold.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>

#include "tests/attack/watched_oracle.h"
#include "tests/random_inputs.h"

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;

TEST(FoldOrdersAttack, BoxCandidatesAreTheDealingsOfThePrimeFactors) {
  const struct {
    std::size_t cells;
    std::vector<FoldBoxGuess> boxes;
  } cases[] = {
      {1, {{1, 1, 1}}},
      {7, {{7, 1, 1}}},
      {6, {{3, 2, 1}, {2, 3, 1}}},
      {12, {{3, 2, 2}, {2, 3, 2}}},  // (2, 2, 3) has P and R exchanged
      {512 * 512, {{64, 64, 64}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cells);
    std::vector<FoldBoxGuess> got = foldBoxCandidates(c.cells);
    std::vector<FoldBoxGuess> want = c.boxes;
    const auto byExtents = [](const FoldBoxGuess& a, const FoldBoxGuess& b) {
      return std::tie(a.P, a.Q, a.R) < std::tie(b.P, b.Q, b.R);
    };
    std::sort(got.begin(), got.end(), byExtents);
    std::sort(want.begin(), want.end(), byExtents);
    EXPECT_EQ(got, want);
  }
  // Every candidate of a cell count with many factors is a box of it, R the smallest extent.
  for (const FoldBoxGuess& box : foldBoxCandidates(2 * 2 * 3 * 3 * 5 * 7 * 11)) {
    EXPECT_EQ(box.P * box.Q * box.R, 2u * 2 * 3 * 3 * 5 * 7 * 11);
    EXPECT_LE(box.R, box.P);
    EXPECT_LE(box.R, box.Q);
  }
}

TEST(FoldOrdersAttack, ChosenImageCountsAndRefusals) {
  // 512 x 512: the box 64 x 64 x 64, 64 + 63 probes, 8 checks, 18 position bits, 1 check.
  EXPECT_EQ(foldOrdersChosenImageCount({512, 512, 1}, 2), 1u + 127 + 8 + 18 + 1);
  EXPECT_EQ(foldOrdersChosenImageCount({512, 512, 3}, 2), 1u + 3 + 3 + 1 + 1 + 1);
  // One cell, and a prime count (box n x 1 x 1): the order is fixed, no probes.
  EXPECT_EQ(foldOrdersChosenImageCount({1, 1, 1}, 2), 2u);
  EXPECT_EQ(foldOrdersChosenImageCount({1, 97, 3}, 2), 3u);
  // Three rounds: the zero image, one image of 1 (gray) or 24 (colour) pairs, order B, a check.
  EXPECT_EQ(foldOrdersChosenImageCount({512, 512, 1}, 3), 1u + 1 + 18 + 1);
  EXPECT_EQ(foldOrdersChosenImageCount({512, 512, 3}, 3), 4u);
  EXPECT_TRUE(foldOrdersAttackReaches({512, 512, 1}, 3));
  EXPECT_FALSE(foldOrdersAttackReaches({101, 103, 1}, 3));  // boxes 101 x 103 x 1 only
  EXPECT_FALSE(foldOrdersAttackReaches({512, 512, 1}, 4));
  for (const ImageShape bad :
       {ImageShape{0, 4, 1}, ImageShape{4, 4, 2}, ImageShape{65536, 65536, 1}})
    EXPECT_THROW(foldOrdersChosenImageCount(bad, 2), std::invalid_argument);
  EXPECT_THROW(foldOrdersChosenImageCount({4, 4, 1}, 4), std::invalid_argument);
}

// Whether every box of the cell count is one the three-round attack reaches.
bool everyBoxReached(std::size_t cells) {
  for (const FoldBoxGuess& box : foldBoxCandidates(cells))
    if (box.R < 3 && !((box.Q == 1 || box.P == 1) && box.R == 1)) return false;
  return true;
}

TEST(FoldOrdersAttack, RecoversUnseenImagesAtTwoAndThreeRoundsOnManyKeysAndSizes) {
  std::mt19937 rng(2402);
  std::vector<std::pair<std::size_t, std::size_t>> sizes = {
      {1, 1}, {1, 2}, {2, 1}, {1, 97}, {97, 1}, {7, 13}, {13, 7}, {31, 37}, {2, 127}, {3, 5},
      {16, 16}, {17, 16}, {64, 65}, {96, 200}, {128, 128}, {255, 256}, {512, 512}, {24, 36},
      {1, 4096}, {60, 84}};
  std::uniform_int_distribution<std::size_t> side(1, 90);
  while (sizes.size() < 50) sizes.emplace_back(side(rng), side(rng));
  std::size_t reachedAtThree = 0;
  for (const auto& [rows, columns] : sizes) {
    for (const std::size_t planes : {1u, 3u}) {
      for (const std::int32_t rounds : {2, 3}) {
        const CipherKey key = test::randomKey(rng);
        std::string name = std::to_string(rows) + "x" + std::to_string(columns) + "x" +
                           std::to_string(planes) + ", " + std::to_string(rounds) +
                           " rounds, key";
        for (const auto octet : key) name += " " + std::to_string(octet);
        SCOPED_TRACE(name);
        const FoldCipher cipher(key, rows, columns,
                                planes == 1 ? CellKind::gray : CellKind::colour);
        const ImageShape shape{rows, columns, planes};
        const Octets plain = test::randomOctets(rng, shape.octets());
        test::OracleWatch watch;
        const EncryptionOracle oracle = test::watchedOracle(cipher, rounds, plain, watch);
        const FoldOrdersAttackResult result = attackFoldOrders(oracle, shape, rounds);
        EXPECT_EQ(watch.asked, result.chosenImages);
        const AttackDecryption decrypted = result.key.decrypt(cipher.encrypt(plain, rounds));
        if (rounds == 2 || everyBoxReached(shape.cells())) {
          ASSERT_TRUE(result.key.found());
        }
        if (!result.key.found()) {  // three rounds, a box of fewer than 3 layers
          EXPECT_EQ(decrypted.lostCells, shape.cells());
          continue;
        }
        reachedAtThree += rounds == 3 ? 1 : 0;
        EXPECT_GE(result.chosenImages, foldOrdersChosenImageCount(shape, rounds));
        EXPECT_EQ(result.box.P * result.box.Q * result.box.R, shape.cells());
        EXPECT_EQ(decrypted.chosenImages, planes == 1 ? 7u : 0u);
        EXPECT_EQ(watch.asked, result.chosenImages + decrypted.chosenImages);
        if (shape.cells() > 16) {  // smaller: a plane image may be the plain image by chance
          EXPECT_FALSE(watch.sawPlain);
        }
        EXPECT_EQ(decrypted.lostCells, 0u);
        EXPECT_EQ(decrypted.image, plain);
      }
    }
  }
  EXPECT_GE(reachedAtThree, 40u);
}

TEST(FoldOrdersAttack, FindsNothingWhereTheModelDoesNotHold) {
  // Three rounds taken for two, and a cipher that is not the fold cipher: no box passes the
  // checks, nothing is claimed.
  std::mt19937 rng(77);
  const ImageShape shape{24, 40, 1};
  const FoldCipher cipher(test::randomKey(rng), shape.rows, shape.columns, CellKind::gray);
  const EncryptionOracle threeRounds = [&cipher](std::span<const std::uint8_t> image) {
    return cipher.encrypt(image, 3);
  };
  const EncryptionOracle reversal = [](std::span<const std::uint8_t> image) {
    return Octets(image.rbegin(), image.rend());
  };
  for (const EncryptionOracle& oracle : {threeRounds, reversal}) {
    const FoldOrdersAttackResult result = attackFoldOrders(oracle, shape, 2);
    EXPECT_FALSE(result.key.found());
    const AttackDecryption none = result.key.decrypt(oracle(Octets(shape.octets(), 9)));
    EXPECT_EQ(none.lostCells, shape.cells());
    EXPECT_EQ(std::count(none.recoveredCells.begin(), none.recoveredCells.end(), true), 0);
  }
}

}  // namespace
}  // namespace chaosmix::attack
