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
  EXPECT_EQ(foldOrdersChosenImageCount({512, 512, 1}), 1u + 127 + 8 + 18 + 1);
  EXPECT_EQ(foldOrdersChosenImageCount({512, 512, 3}), 1u + 3 + 3 + 1 + 1 + 1);
  // One cell, and a prime count (box n x 1 x 1): the order is fixed, no probes.
  EXPECT_EQ(foldOrdersChosenImageCount({1, 1, 1}), 2u);
  EXPECT_EQ(foldOrdersChosenImageCount({1, 97, 3}), 3u);
  for (const ImageShape bad : {ImageShape{0, 4, 1}, ImageShape{4, 4, 2}, ImageShape{65536, 65536, 1}})
    EXPECT_THROW(foldOrdersChosenImageCount(bad), std::invalid_argument);
}

TEST(FoldOrdersAttack, RecoversUnseenImagesAtTwoRoundsOnManyKeysAndSizes) {
  std::mt19937 rng(2402);
  std::vector<std::pair<std::size_t, std::size_t>> sizes = {
      {1, 1}, {1, 2}, {2, 1}, {1, 97}, {97, 1}, {7, 13}, {13, 7}, {31, 37}, {2, 127}, {3, 5},
      {16, 16}, {17, 16}, {64, 65}, {96, 200}, {128, 128}, {255, 256}, {512, 512}};
  std::uniform_int_distribution<std::size_t> side(1, 90);
  while (sizes.size() < 50) sizes.emplace_back(side(rng), side(rng));
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto [rows, columns] = sizes[i];
    for (const std::size_t planes : {1u, 3u}) {
      const CipherKey key = test::randomKey(rng);
      std::string name = std::to_string(rows) + "x" + std::to_string(columns) + "x" +
                         std::to_string(planes) + ", key";
      for (const auto octet : key) name += " " + std::to_string(octet);
      SCOPED_TRACE(name);
      const FoldCipher cipher(key, rows, columns,
                              planes == 1 ? CellKind::gray : CellKind::colour);
      const ImageShape shape{rows, columns, planes};
      const Octets plain = test::randomOctets(rng, shape.octets());
      test::OracleWatch watch;
      const EncryptionOracle oracle = test::watchedOracle(cipher, 2, plain, watch);
      const FoldOrdersAttackResult result = attackFoldOrders(oracle, shape);
      ASSERT_TRUE(result.key.found());
      EXPECT_EQ(watch.asked, result.chosenImages);
      EXPECT_GE(result.chosenImages, foldOrdersChosenImageCount(shape));
      EXPECT_EQ(result.box.P * result.box.Q * result.box.R, shape.cells());
      const AttackDecryption decrypted = result.key.decrypt(cipher.encrypt(plain, 2));
      EXPECT_EQ(decrypted.chosenImages, planes == 1 ? 7u : 0u);
      EXPECT_EQ(watch.asked, result.chosenImages + decrypted.chosenImages);
      if (shape.cells() > 1) {
        EXPECT_FALSE(watch.sawPlain);
      }
      EXPECT_EQ(decrypted.lostCells, 0u);
      EXPECT_EQ(decrypted.image, plain);
    }
  }
}

TEST(FoldOrdersAttack, FindsNothingWhereTheTwoRoundModelDoesNotHold) {
  // Three rounds, and a cipher that is not the fold cipher: no box passes the checks, nothing
  // is claimed.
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
    const FoldOrdersAttackResult result = attackFoldOrders(oracle, shape);
    EXPECT_FALSE(result.key.found());
    const AttackDecryption none = result.key.decrypt(oracle(Octets(shape.octets(), 9)));
    EXPECT_EQ(none.lostCells, shape.cells());
    EXPECT_EQ(std::count(none.recoveredCells.begin(), none.recoveredCells.end(), true), 0);
  }
}

}  // namespace
}  // namespace chaosmix::attack
