// SPDX-License-Identifier: BSD-3-Clause
// The one entry to the attacks: which attack each cipher, round count and shape gets, and that
// the entry runs it (an unseen image read exactly where an attack covers the case, a failure
// reported where none does).
#include <chaosmix/attack.h>

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "tests/random_inputs.h"

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;

EncryptionOracle oracleFor(Cipher cipher, const CipherKey& key, const ImageShape& shape,
                           std::int32_t rounds) {
  if (cipher == Cipher::cube) {
    auto prepared = std::make_shared<const CubeCipher>(key, shape.rows, shape.columns);
    return [prepared, rounds](std::span<const std::uint8_t> image) {
      return prepared->encrypt(image, rounds);
    };
  }
  auto prepared = std::make_shared<const FoldCipher>(
      key, shape.rows, shape.columns, shape.planes == 1 ? CellKind::gray : CellKind::colour);
  return [prepared, rounds](std::span<const std::uint8_t> image) {
    return prepared->encrypt(image, rounds);
  };
}

TEST(ChosenPlaintext, PlansTheAttackThatCoversEachCase) {
  const struct {
    Cipher cipher;
    std::int32_t rounds;
    ImageShape shape;
    bool covered;
    AttackKind kind;
    std::string method;
    std::size_t chosenImages;
    std::string limitation;  // a part of the text, empty when there is none
  } cases[] = {
      {Cipher::cube, 1, {16, 16, 1}, true, AttackKind::oneRound, "one round", 4, ""},
      {Cipher::fold, 1, {16, 16, 3}, true, AttackKind::oneRound, "one round", 2, ""},
      {Cipher::fold, 1, {512, 512, 3}, true, AttackKind::oneRound, "one round", 2, ""},
      {Cipher::fold, 3, {16, 16, 3}, true, AttackKind::foldColourAffine,
       "fold colour, affine over GF(2)", 12, ""},
      {Cipher::fold, 2, {16, 16, 3}, true, AttackKind::foldOrders,
       "fold, the fold orders", 6, "2 rounds at any size"},
      {Cipher::fold, 2, {512, 512, 3}, true, AttackKind::foldOrders,
       "fold, the fold orders", 10, "2 rounds at any size"},
      {Cipher::fold, 3, {512, 512, 3}, true, AttackKind::foldOrders, "fold, the fold orders", 4,
       "fewer than 3 layers"},
      {Cipher::fold, 3, {512, 512, 1}, true, AttackKind::foldOrders, "fold, the fold orders", 21,
       "7 chosen images more"},
      {Cipher::fold, 4, {512, 512, 1}, false, AttackKind::oneRound, "one round", 6,
       "not more rounds"},
      {Cipher::fold, 3, {101, 103, 1}, false, AttackKind::oneRound, "one round", 5,
       "no box of 10403 cells has"},
      {Cipher::fold, 2, {512, 512, 1}, true, AttackKind::foldOrders,
       "fold, the fold orders", 155, "7 chosen images more"},
      {Cipher::fold, 1000, {64, 64, 3}, true, AttackKind::foldColourAffine,
       "fold colour, affine over GF(2)", 172, ""},
      {Cipher::fold, 4, {64, 65, 3}, false, AttackKind::oneRound, "one round", 2,
       "takes at most 4096 cells"},
      {Cipher::fold, 3, {16, 16, 1}, true, AttackKind::foldGrayPlanes,
       "fold gray, bit plane by bit plane", 257, "7 chosen images more"},
      {Cipher::fold, 4, {64, 65, 1}, false, AttackKind::oneRound, "one round", 5,
       "the bit-plane attack on the fold cipher's gray form takes at most 4096 cells"},
      {Cipher::cube, 2, {16, 16, 1}, true, AttackKind::cubeRounds, "cube, any round count", 299,
       "not one-to-one"},
      {Cipher::cube, 50, {1024, 1024, 1}, true, AttackKind::cubeRounds, "cube, any round count",
       323, "not one-to-one"},
      {Cipher::cube, 2, {1024, 1025, 1}, false, AttackKind::oneRound, "one round", 6,
       "takes at most 1048576 cells"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cipher == Cipher::cube ? "cube " : "fold ") +
                 std::to_string(c.rounds) + " rounds " + std::to_string(c.shape.rows) + "x" +
                 std::to_string(c.shape.columns) + "x" + std::to_string(c.shape.planes));
    const AttackPlan plan = planAttack(c.cipher, c.rounds, c.shape);
    EXPECT_EQ(plan.covered, c.covered);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.method, c.method);
    EXPECT_EQ(plan.chosenImages, c.chosenImages);
    if (c.limitation.empty()) {
      EXPECT_EQ(plan.limitation, "");
    } else {
      EXPECT_NE(plan.limitation.find(c.limitation), std::string::npos) << plan.limitation;
    }
  }
  EXPECT_THROW(planAttack(Cipher::fold, 0, {4, 4, 3}), std::invalid_argument);
  EXPECT_THROW(planAttack(Cipher::cube, 2, {4, 4, 3}), std::invalid_argument);
  EXPECT_THROW(planAttack(Cipher::fold, 2, {0, 4, 3}), std::invalid_argument);
}

TEST(ChosenPlaintext, RunsThePlannedAttackAgainstAnUnseenImage) {
  std::mt19937 rng(31);
  const struct {
    Cipher cipher;
    std::int32_t rounds;
    ImageShape shape;
    bool success;
  } cases[] = {
      {Cipher::fold, 3, {9, 11, 3}, true},    // affine
      {Cipher::fold, 10, {1, 53, 3}, true},   // affine
      {Cipher::fold, 1, {9, 11, 3}, true},    // one round
      {Cipher::fold, 3, {9, 11, 1}, true},    // bit planes
      {Cipher::fold, 2, {9, 11, 1}, true},    // fold orders
      {Cipher::fold, 2, {70, 70, 3}, true},   // fold orders, above the affine attack's limit
      {Cipher::fold, 2, {70, 71, 1}, true},   // fold orders, above the bit-plane attack's limit
      {Cipher::fold, 7, {70, 70, 1}, false},  // not covered: the one-round attack fails
      {Cipher::fold, 3, {72, 80, 3}, true},   // fold orders at three rounds
      {Cipher::fold, 3, {80, 72, 1}, true},   // fold orders at three rounds
      {Cipher::cube, 2, {9, 11, 1}, true},    // repeated rounds
      {Cipher::cube, 5, {23, 1, 1}, true},    // repeated rounds
  };
  for (const auto& c : cases) {
    const CipherKey key = test::randomKey(rng);
    SCOPED_TRACE(std::to_string(c.rounds) + " rounds " + std::to_string(c.shape.planes));
    const Octets plain = test::randomOctets(rng, c.shape.octets());
    const AttackOutcome outcome = attackUnseenImage(
        c.cipher, c.rounds, oracleFor(c.cipher, key, c.shape, c.rounds), c.shape, plain);
    EXPECT_EQ(outcome.success, c.success);
    EXPECT_EQ(outcome.plan.covered, c.success);
    EXPECT_GE(outcome.chosenImages, outcome.plan.chosenImages);
    EXPECT_EQ(outcome.totalOctets, plain.size());
    if (c.success) {
      EXPECT_EQ(outcome.decrypted, plain);
      EXPECT_EQ(outcome.recoveredOctets, plain.size());
    } else {
      EXPECT_LT(outcome.recoveredOctets, plain.size());
    }
  }
}

}  // namespace
}  // namespace chaosmix::attack
