// SPDX-License-Identifier: BSD-3-Clause
// The one-round chosen-plaintext attack against both ciphers, many keys and sizes: it must ask
// for exactly the derived number of chosen images, and decrypt an image it never saw octet for
// octet (for a lossy cube permutation: every cell a ciphertext carries, and no other).
#include "attack/one_round_attack.h"

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>

#include <gtest/gtest.h>


#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>

#include "tests/random_inputs.h"

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;

TEST(OneRoundAttack, ChosenImageCountFollowsTheDigitsOfTheLastPosition) {
  const struct {
    ImageShape shape;
    std::size_t expected;
  } cases[] = {
      {{1, 1, 1}, 3},        // one cell: no position digit, the three constant images
      {{1, 1, 3}, 1},        // colour: the zero image only
      {{1, 2, 1}, 4},        // positions 0, 1: one digit
      {{16, 16, 1}, 4},      // 255 is the last one-digit position
      {{17, 16, 1}, 5},      // 271 needs two digits
      {{256, 256, 1}, 5},    // 65535: two digits
      {{512, 512, 1}, 6},    // 262143: three digits
      {{512, 512, 3}, 2},    // three digits fit the three planes of one image
      {{4096, 4096, 3}, 2},  // 2^24 - 1: still three digits
      {{4096, 4097, 3}, 3},  // four digits: a second position image
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.shape.rows) + "x" + std::to_string(c.shape.columns) + "x" +
                 std::to_string(c.shape.planes));
    EXPECT_EQ(chosenImageCount(c.shape), c.expected);
  }
  for (const ImageShape bad : {ImageShape{0, 5, 1}, ImageShape{5, 0, 3}, ImageShape{2, 2, 2}})
    EXPECT_THROW(chosenImageCount(bad), std::invalid_argument);
}

// The sizes every cipher is attacked at, then random ones up to 64 x 64.
std::vector<std::pair<std::size_t, std::size_t>> attackSizes(std::mt19937& rng,
                                                             std::size_t count) {
  std::vector<std::pair<std::size_t, std::size_t>> sizes = {
      {1, 1},  {1, 2},   {2, 1},  {1, 97}, {97, 1},  {1, 64},  {64, 1}, {7, 13}, {13, 7},
      {31, 37}, {61, 61}, {64, 64}, {2, 127}, {127, 2}, {3, 5}, {16, 16}, {17, 16}, {59, 1}};
  std::uniform_int_distribution<std::size_t> side(1, 64);
  while (sizes.size() < count) sizes.emplace_back(side(rng), side(rng));
  return sizes;
}

// Runs the attack with `encrypt` as the oracle and checks what it recovers of an unseen image.
// Returns whether the permutation was one-to-one (every cell recovered).
struct Outcome {
  bool everyCell = false;
};

template <class Encrypt>
Outcome attackAndCheck(const Encrypt& encrypt, const ImageShape& shape, std::size_t expectedLost,
                       std::mt19937& rng) {
  const Octets plain = test::randomOctets(rng, shape.octets());
  std::vector<Octets> asked;
  const EncryptionOracle oracle = [&](std::span<const std::uint8_t> image) {
    asked.emplace_back(image.begin(), image.end());
    return encrypt(image);
  };
  const OneRoundAttackResult result = attackOneRound(oracle, shape);
  EXPECT_EQ(result.chosenImages, chosenImageCount(shape));
  EXPECT_EQ(asked.size(), result.chosenImages);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), plain), 0);

  const AttackDecryption decrypted = result.key.decrypt(encrypt(plain));
  EXPECT_EQ(decrypted.lostCells, expectedLost);
  if (expectedLost == 0) {
    EXPECT_EQ(decrypted.image, plain);
    return {true};
  }
  const std::size_t n = shape.cells();
  std::size_t recovered = 0;
  for (std::size_t s = 0; s < n; ++s) {
    if (!decrypted.recoveredCells[s]) continue;
    ++recovered;
    for (std::size_t plane = 0; plane < shape.planes; ++plane)
      EXPECT_EQ(decrypted.image[plane * n + s], plain[plane * n + s]) << "cell " << s;
  }
  EXPECT_EQ(recovered, n - expectedLost);
  return {false};
}

std::string caseName(const CipherKey& key, std::size_t rows, std::size_t columns) {
  std::string name = std::to_string(rows) + "x" + std::to_string(columns) + " key";
  for (const auto octet : key) name += " " + std::to_string(octet);
  return name;
}

TEST(OneRoundAttack, RecoversUnseenCubeImagesAtManyKeysAndSizes) {
  std::mt19937 rng(15);
  std::size_t exact = 0;
  std::size_t lossy = 0;
  for (const auto& [rows, columns] : attackSizes(rng, 80)) {
    const CipherKey key = test::randomKey(rng);
    SCOPED_TRACE(caseName(key, rows, columns));
    const CubeCipher cipher(key, rows, columns);
    const auto encrypt = [&](std::span<const std::uint8_t> image) {
      return cipher.encrypt(image, 1);
    };
    const Outcome outcome = attackAndCheck(encrypt, {rows, columns, 1},
                                           cipher.reach().unreachedCells, rng);
    ++(outcome.everyCell ? exact : lossy);
  }
  EXPECT_GE(exact, 50u);
  EXPECT_GE(lossy, 1u);  // this seed draws at least one lossy permutation
}

TEST(OneRoundAttack, RecoversWhatDecryptionCouldOfLossyCubePermutations) {
  // Keys and sizes whose cube permutation is not one-to-one, searched from a fixed seed.
  std::mt19937 rng(1515);
  std::uniform_int_distribution<std::size_t> side(8, 64);
  std::size_t found = 0;
  for (int attempt = 0; attempt < 2000 && found < 10; ++attempt) {
    const CipherKey key = test::randomKey(rng);
    const std::size_t rows = side(rng);
    const std::size_t columns = side(rng);
    const CubeCipher cipher(key, rows, columns);
    if (cipher.reach().oneToOne) continue;
    ++found;
    SCOPED_TRACE(caseName(key, rows, columns));
    const auto encrypt = [&](std::span<const std::uint8_t> image) {
      return cipher.encrypt(image, 1);
    };
    attackAndCheck(encrypt, {rows, columns, 1}, cipher.reach().unreachedCells, rng);
  }
  EXPECT_EQ(found, 10u);
}

TEST(OneRoundAttack, RecoversUnseenFoldImagesAtManyKeysAndSizes) {
  for (const CellKind kind : {CellKind::gray, CellKind::colour}) {
    const std::size_t planes = kind == CellKind::gray ? 1 : 3;
    std::mt19937 rng(planes == 1 ? 151 : 153);
    for (const auto& [rows, columns] : attackSizes(rng, 60)) {
      const CipherKey key = test::randomKey(rng);
      SCOPED_TRACE(caseName(key, rows, columns) + (planes == 1 ? " gray" : " colour"));
      const FoldCipher cipher(key, rows, columns, kind);
      const auto encrypt = [&](std::span<const std::uint8_t> image) {
        return cipher.encrypt(image, 1);
      };
      EXPECT_TRUE(attackAndCheck(encrypt, {rows, columns, planes}, 0, rng).everyCell);
    }
  }
}

// Any cipher of the same structure falls: here every offset 0..255 occurs, with a random
// permutation and a random chain start, as a user's own cipher might have them.
TEST(OneRoundAttack, RecoversEveryOffsetOfTheStructure) {
  std::mt19937 rng(42);
  const std::size_t rows = 32, columns = 40, n = rows * columns;
  std::vector<std::size_t> source(n);
  std::iota(source.begin(), source.end(), std::size_t{0});
  std::shuffle(source.begin(), source.end(), rng);
  const std::uint8_t seed = 0xC3;
  const auto encrypt = [&](std::span<const std::uint8_t> image) {
    Octets cipher(n);
    std::uint8_t chain = seed;
    for (std::size_t i = 0; i < n; ++i) {
      const auto k = static_cast<std::uint8_t>(i);
      chain = static_cast<std::uint8_t>(static_cast<std::uint8_t>(image[source[i]] + k) ^ k ^
                                        chain);
      cipher[i] = chain;
    }
    return cipher;
  };
  EXPECT_TRUE(attackAndCheck(encrypt, {rows, columns, 1}, 0, rng).everyCell);
}

TEST(OneRoundAttack, RefusesOracleAnswersAndCiphertextsOfTheWrongSize) {
  const ImageShape shape{4, 4, 1};
  const EncryptionOracle shortAnswer = [](std::span<const std::uint8_t> image) {
    return Octets(image.size() - 1, 0);
  };
  EXPECT_THROW(attackOneRound(shortAnswer, shape), std::invalid_argument);
  const EncryptionOracle identity = [](std::span<const std::uint8_t> image) {
    return Octets(image.begin(), image.end());
  };
  EXPECT_THROW(attackOneRound(identity, {4, 4, 2}), std::invalid_argument);
  const OneRoundAttackResult result = attackOneRound(identity, shape);
  EXPECT_THROW(result.key.decrypt(Octets(15, 0)), std::invalid_argument);
}

}  // namespace
}  // namespace chaosmix::attack
