// SPDX-License-Identifier: BSD-3-Clause
// The attack on the cube cipher's repeated rounds: many keys, sizes and round counts; an unseen
// image read exactly whenever the key's permutation is one-to-one, nothing claimed when it is
// not; the counts and the refusals.
#include "attack/cube_rounds_attack.h"

#include <chaosmix/cube.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <stdexcept>
#include <string>

#include "tests/attack/watched_oracle.h"
#include "tests/random_inputs.h"

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;

TEST(CubeRoundsAttack, ChosenImageCountFollowsTheBitLengthOfTheCellCount) {
  const struct {
    ImageShape shape;
    std::size_t pairs;
    std::size_t images;
  } cases[] = {
      {{1, 1, 1}, 14, 283},      // bit length 1
      {{16, 16, 1}, 22, 299},    // 256 cells: bit length 9
      {{15, 17, 1}, 21, 297},    // 255 cells: bit length 8
      {{512, 512, 1}, 32, 319},  // 2^18 cells: bit length 19
      {{1024, 1024, 1}, 34, 323},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.shape.rows) + "x" + std::to_string(c.shape.columns));
    EXPECT_EQ(cubeRoundsPairCount(c.shape.cells()), c.pairs);
    EXPECT_EQ(cubeRoundsChosenImageCount(c.shape), c.images);
  }
  for (const ImageShape bad : {ImageShape{1024, 1025, 1}, ImageShape{4, 4, 3}, ImageShape{0, 4, 1}})
    EXPECT_THROW(cubeRoundsChosenImageCount(bad), std::invalid_argument);
}

std::string caseName(const CipherKey& key, std::size_t rows, std::size_t columns,
                     std::int32_t rounds) {
  std::string name = std::to_string(rows) + "x" + std::to_string(columns) + ", " +
                     std::to_string(rounds) + " rounds, key";
  for (const auto octet : key) name += " " + std::to_string(octet);
  return name;
}

struct Outcome {
  bool found = false;
  bool exact = false;
  std::size_t chosenImages = 0;
  bool complete = false;
};

Outcome attackAndCheck(const CubeCipher& cipher, std::int32_t rounds, std::mt19937& rng) {
  const ImageShape shape{cipher.rows(), cipher.columns(), 1};
  const Octets plain = test::randomOctets(rng, shape.octets());
  test::OracleWatch watch;
  const EncryptionOracle oracle = test::watchedOracle(cipher, rounds, plain, watch);
  const CubeRoundsAttackResult result = attackCubeRounds(oracle, shape, rounds);
  EXPECT_EQ(watch.asked, result.chosenImages);
  if (shape.cells() > 2) {
    EXPECT_FALSE(watch.sawPlain);  // one or two cells: the 256 q_c may hit it
  }
  if (result.key.found()) {
    EXPECT_GE(result.chosenImages, cubeRoundsChosenImageCount(shape));
  }
  // The attack's own work on three threads (ranges of unequal length) finds the same key from
  // the same chosen images.
  const EncryptionOracle unwatched = [&](std::span<const std::uint8_t> image) {
    return cipher.encrypt(image, rounds);
  };
  const CubeRoundsAttackResult threaded = attackCubeRounds(unwatched, shape, rounds, {}, 3);
  EXPECT_EQ(threaded.chosenImages, result.chosenImages);
  EXPECT_EQ(threaded.key.found(), result.key.found());
  EXPECT_EQ(threaded.key.complete(), result.key.complete());
  EXPECT_EQ(threaded.key.source(), result.key.source());
  EXPECT_EQ(threaded.key.offset(), result.key.offset());
  EXPECT_EQ(threaded.key.seed(), result.key.seed());
  const AttackDecryption decrypted = result.key.decrypt(cipher.encrypt(plain, rounds));
  EXPECT_EQ(watch.asked, result.chosenImages + decrypted.chosenImages);
  // Plane-by-plane decryption asks for one image per bit plane above the lowest.
  EXPECT_EQ(decrypted.chosenImages, result.key.found() && !result.key.complete() ? 7u : 0u);
  return {result.key.found(), decrypted.image == plain && decrypted.lostCells == 0,
          result.chosenImages, result.key.complete()};
}

TEST(CubeRoundsAttack, RecoversUnseenImagesAtManyKeysSizesAndRoundCounts) {
  std::mt19937 rng(2718);
  std::vector<std::pair<std::size_t, std::size_t>> sizes = {
      {1, 1},  {1, 2},   {2, 1},  {1, 7},  {1, 8},   {8, 1},  {3, 3},  {1, 97}, {97, 1},
      {7, 13}, {13, 7}, {31, 37}, {61, 61}, {64, 64}, {2, 127}, {3, 5}, {16, 16}, {59, 1}};
  std::uniform_int_distribution<std::size_t> side(1, 64);
  while (sizes.size() < 70) sizes.emplace_back(side(rng), side(rng));
  std::uniform_int_distribution<std::int32_t> roundCount(2, 6);
  std::size_t exact = 0;
  std::size_t complete = 0;
  for (const auto& [rows, columns] : sizes) {
    const CipherKey key = test::randomKey(rng);
    const std::int32_t rounds = roundCount(rng);
    SCOPED_TRACE(caseName(key, rows, columns, rounds));
    const CubeCipher cipher(key, rows, columns);
    const Outcome outcome = attackAndCheck(cipher, rounds, rng);
    if (!cipher.reach().oneToOne) {
      EXPECT_FALSE(outcome.found);
      continue;
    }
    EXPECT_TRUE(outcome.found);
    EXPECT_TRUE(outcome.exact);
    exact += outcome.exact ? 1 : 0;
    complete += outcome.complete ? 1 : 0;
  }
  EXPECT_GE(exact, 50u);
  EXPECT_GE(complete, 15u);   // an odd chain start usually gives the whole key
  EXPECT_LT(complete, exact);  // an even one leaves low offset bits to the oracle
}

TEST(CubeRoundsAttack, FindsNoKeyWhenThePermutationIsNotOneToOne) {
  // Keys and sizes whose cube permutation loses cells, searched from a fixed seed: the first
  // round then leaves unreached cells 0 and later rounds do not, so no key reproduces the
  // chains, and the attack claims no cell.
  std::mt19937 rng(1414);
  std::uniform_int_distribution<std::size_t> side(8, 64);
  std::size_t found = 0;
  for (int attempt = 0; attempt < 2000 && found < 5; ++attempt) {
    const CipherKey key = test::randomKey(rng);
    const std::size_t rows = side(rng);
    const std::size_t columns = side(rng);
    if (cubePermutationReach(rows * columns, key).oneToOne) continue;
    ++found;
    SCOPED_TRACE(caseName(key, rows, columns, 2));
    const CubeCipher cipher(key, rows, columns);
    const Outcome outcome = attackAndCheck(cipher, 2, rng);
    EXPECT_FALSE(outcome.found);
    const Octets ciphertext = cipher.encrypt(Octets(rows * columns, 1), 2);
    const AttackDecryption none = CubeRoundsKey().decrypt(ciphertext);
    EXPECT_EQ(none.lostCells, rows * columns);
    EXPECT_EQ(std::count(none.recoveredCells.begin(), none.recoveredCells.end(), true), 0);
  }
  EXPECT_EQ(found, 5u);
}

TEST(CubeRoundsAttack, RefusesBadArgumentsAndCiphertextsOfTheWrongSize) {
  const ImageShape shape{4, 4, 1};
  const CubeCipher cipher(CipherKey{1, 2, 3}, 4, 4);
  const EncryptionOracle oracle = [&](std::span<const std::uint8_t> image) {
    return cipher.encrypt(image, 3);
  };
  EXPECT_THROW(attackCubeRounds(oracle, shape, 1), std::invalid_argument);
  EXPECT_THROW(attackCubeRounds(oracle, {4, 4, 3}, 3), std::invalid_argument);
  const EncryptionOracle shortAnswer = [](std::span<const std::uint8_t> image) {
    return Octets(image.size() - 1, 0);
  };
  EXPECT_THROW(attackCubeRounds(shortAnswer, shape, 3), std::invalid_argument);
  const CubeRoundsAttackResult result = attackCubeRounds(oracle, shape, 3);
  ASSERT_TRUE(result.key.found());
  EXPECT_THROW(result.key.decrypt(Octets(15, 0)), std::invalid_argument);
}

}  // namespace
}  // namespace chaosmix::attack
