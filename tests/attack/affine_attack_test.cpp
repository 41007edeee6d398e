// SPDX-License-Identifier: BSD-3-Clause
// The affine attack on the fold cipher's colour form: first the structure it rests on (the
// colour cipher at any round count is affine over GF(2), one matrix for all 24 bit positions,
// while the gray fold and the cube cipher are not), then the attack itself at many keys, sizes
// and round counts, its treatment of a map that is not invertible, and its refusals.
#include "attack/affine_attack.h"

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

#include "tests/attack/watched_oracle.h"
#include "tests/random_inputs.h"

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;

Octets xorOf(const Octets& a, const Octets& b) {
  Octets c(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) c[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return c;
}

std::string caseName(const CipherKey& key, std::size_t rows, std::size_t columns,
                     std::int32_t rounds) {
  std::string name = std::to_string(rows) + "x" + std::to_string(columns) + ", " +
                     std::to_string(rounds) + " rounds, key";
  for (const auto octet : key) name += " " + std::to_string(octet);
  return name;
}

// Bit j of cell s (plane j / 8, bit j % 8) in plane-after-plane octets.
bool bitAt(const Octets& octets, std::size_t n, std::size_t s, std::size_t j) {
  return octets[(j / 8) * n + s] >> (j % 8) & 1u;
}

TEST(AffineStructure, ColourFoldIsOneAffineMapOnEveryBitPosition) {
  // Every unit image e_{s,j} (bit j of cell s): its ciphertext XOR that of the zero image is
  // nonzero only at bit position j, and the same n-bit column for all 24 positions. And the
  // map is affine on random images: E(x XOR y) = E(x) XOR E(y) XOR E(0).
  std::mt19937 rng(2024);
  const struct {
    std::size_t rows, columns;
    std::int32_t rounds;
  } cases[] = {{1, 1, 3}, {1, 7, 2}, {7, 1, 5}, {3, 5, 2}, {4, 4, 3}, {2, 6, 4}, {5, 5, 10},
               {6, 4, 7}};
  for (const auto& c : cases) {
    const CipherKey key = test::randomKey(rng);
    SCOPED_TRACE(caseName(key, c.rows, c.columns, c.rounds));
    const FoldCipher cipher(key, c.rows, c.columns, CellKind::colour);
    const std::size_t n = c.rows * c.columns;
    const Octets zero = cipher.encrypt(Octets(3 * n, 0), c.rounds);
    for (std::size_t s = 0; s < n; ++s) {
      std::vector<bool> column0;
      for (std::size_t j = 0; j < 24; ++j) {
        Octets unit(3 * n, 0);
        unit[(j / 8) * n + s] = static_cast<std::uint8_t>(1u << (j % 8));
        const Octets difference = xorOf(cipher.encrypt(unit, c.rounds), zero);
        std::vector<bool> column(n);
        for (std::size_t i = 0; i < n; ++i) {
          column[i] = bitAt(difference, n, i, j);
          for (std::size_t other = 0; other < 24; ++other)
            if (other != j) {
              ASSERT_FALSE(bitAt(difference, n, i, other)) << s << " " << j;
            }
        }
        if (j == 0) column0 = column;
        ASSERT_EQ(column, column0) << "cell " << s << " bit " << j;
      }
    }
    const Octets x = test::randomOctets(rng, 3 * n);
    const Octets y = test::randomOctets(rng, 3 * n);
    EXPECT_EQ(cipher.encrypt(xorOf(x, y), c.rounds),
              xorOf(xorOf(cipher.encrypt(x, c.rounds), cipher.encrypt(y, c.rounds)), zero));
  }
}

TEST(AffineStructure, GrayFoldAndCubeAreNotAffineAtTwoRounds) {
  // What the limitation text says: with modular additions the rounds do not compose to an
  // affine map, so the affine attack does not apply to them.
  std::mt19937 rng(77);
  const std::size_t rows = 16, columns = 16, n = rows * columns;
  const CipherKey key = test::randomKey(rng);
  const FoldCipher fold(key, rows, columns, CellKind::gray);
  const CubeCipher cube(key, rows, columns);
  const Octets x = test::randomOctets(rng, n);
  const Octets y = test::randomOctets(rng, n);
  const auto affineDefect = [&](const auto& cipher) {
    const Octets zero = cipher.encrypt(Octets(n, 0), 2);
    return xorOf(xorOf(cipher.encrypt(xorOf(x, y), 2), cipher.encrypt(x, 2)),
                 xorOf(cipher.encrypt(y, 2), zero));
  };
  EXPECT_NE(affineDefect(fold), Octets(n, 0));
  EXPECT_NE(affineDefect(cube), Octets(n, 0));
}

TEST(AffineAttack, ChosenImageCountIsTheZeroImageAndOneProbeImagePer24Cells) {
  const struct {
    ImageShape shape;
    std::size_t expected;
  } cases[] = {
      {{1, 1, 3}, 2},      // the zero image and one probe image
      {{1, 24, 3}, 2},     // 24 cells fit one probe image
      {{25, 1, 3}, 3},     // the 25th needs a second
      {{16, 16, 3}, 12},   // 1 + ceil(256 / 24)
      {{32, 32, 3}, 44},   // 1 + ceil(1024 / 24)
      {{64, 64, 3}, 172},  // 1 + ceil(4096 / 24), the largest shape taken
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.shape.rows) + "x" + std::to_string(c.shape.columns));
    EXPECT_EQ(affineChosenImageCount(c.shape), c.expected);
  }
  for (const ImageShape bad : {ImageShape{64, 65, 3}, ImageShape{4097, 1, 3},
                               ImageShape{4, 4, 1}, ImageShape{0, 4, 3}, ImageShape{4, 4, 2}})
    EXPECT_THROW(affineChosenImageCount(bad), std::invalid_argument);
}

TEST(AffineAttack, RecoversUnseenColourImagesAtManyKeysSizesAndRoundCounts) {
  std::mt19937 rng(4242);
  std::vector<std::pair<std::size_t, std::size_t>> sizes = {
      {1, 1}, {1, 2}, {2, 1}, {1, 97}, {97, 1}, {1, 24}, {25, 1}, {7, 13}, {13, 7},
      {31, 37}, {61, 1}, {2, 127}, {3, 5}, {16, 16}, {17, 16}, {64, 64}};
  std::uniform_int_distribution<std::size_t> side(1, 40);
  while (sizes.size() < 60) sizes.emplace_back(side(rng), side(rng));
  std::uniform_int_distribution<std::int32_t> roundCount(2, 12);
  for (const auto& [rows, columns] : sizes) {
    const CipherKey key = test::randomKey(rng);
    const std::int32_t rounds = roundCount(rng);
    SCOPED_TRACE(caseName(key, rows, columns, rounds));
    const FoldCipher cipher(key, rows, columns, CellKind::colour);
    const ImageShape shape{rows, columns, 3};
    const Octets plain = test::randomOctets(rng, shape.octets());
    test::OracleWatch watch;
    const EncryptionOracle oracle = test::watchedOracle(cipher, rounds, plain, watch);
    const AffineAttackResult result = attackAffine(oracle, shape);
    EXPECT_EQ(result.chosenImages, affineChosenImageCount(shape));
    EXPECT_EQ(watch.asked, result.chosenImages);
    EXPECT_FALSE(watch.sawPlain);
    EXPECT_EQ(result.key.rank(), shape.cells());
    const AttackDecryption decrypted = result.key.decrypt(cipher.encrypt(plain, rounds));
    EXPECT_EQ(decrypted.lostCells, 0u);
    EXPECT_EQ(decrypted.image, plain);
  }
}

TEST(AffineAttack, RecoversOnlyTheCellsASingularMapDetermines) {
  // Two affine oracles of 30 cells, the same on all 24 bit positions, neither invertible.
  // The first drops cell 0 (its output cell is a constant): every other cell is determined.
  // The second outputs cell i XOR cell i + 1 (cell 29: cell 29 XOR cell 28): its rows span the
  // even-weight vectors, which hold no unit vector, so no single cell is determined.
  constexpr std::size_t n = 30;
  const ImageShape shape{5, 6, 3};
  const auto affine = [&](bool chain) {
    return [chain](std::span<const std::uint8_t> image) {
      Octets out(3 * n);
      for (std::size_t plane = 0; plane < 3; ++plane)
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint8_t* p = image.data() + plane * n;
          std::uint8_t value = 0;
          if (chain)
            value = i + 1 < n ? p[i] ^ p[i + 1] : p[i] ^ p[i - 1];
          else
            value = i == 0 ? 0 : p[i];
          out[plane * n + i] = static_cast<std::uint8_t>(value ^ (0x5A + 3 * i + plane));
        }
      return out;
    };
  };
  std::mt19937 rng(9);
  const Octets plain = test::randomOctets(rng, shape.octets());

  const auto dropped = affine(false);
  const AffineAttackResult one = attackAffine(dropped, shape);
  EXPECT_EQ(one.key.rank(), n - 1);
  EXPECT_EQ(one.key.lostCells(), 1u);
  const AttackDecryption partial = one.key.decrypt(dropped(plain));
  EXPECT_EQ(partial.lostCells, 1u);
  EXPECT_FALSE(partial.recoveredCells[0]);
  for (std::size_t s = 1; s < n; ++s) {
    ASSERT_TRUE(partial.recoveredCells[s]) << s;
    for (std::size_t plane = 0; plane < 3; ++plane)
      EXPECT_EQ(partial.image[plane * n + s], plain[plane * n + s]) << s;
  }
  // A ciphertext no image gives (cell 0's output is not the constant) recovers nothing.
  Octets impossible = dropped(plain);
  impossible[0] ^= 1;
  const AttackDecryption none = one.key.decrypt(impossible);
  EXPECT_EQ(none.lostCells, n);
  EXPECT_EQ(std::count(none.recoveredCells.begin(), none.recoveredCells.end(), true), 0);

  const auto chained = affine(true);
  const AffineAttackResult two = attackAffine(chained, shape);
  EXPECT_EQ(two.key.rank(), n - 1);
  EXPECT_EQ(two.key.lostCells(), n);
  const AttackDecryption undetermined = two.key.decrypt(chained(plain));
  EXPECT_EQ(std::count(undetermined.recoveredCells.begin(), undetermined.recoveredCells.end(),
                       true),
            0);
}

TEST(AffineAttack, RefusesOracleAnswersAndCiphertextsOfTheWrongSize) {
  const ImageShape shape{4, 4, 3};
  const EncryptionOracle shortAnswer = [](std::span<const std::uint8_t> image) {
    return Octets(image.size() - 1, 0);
  };
  EXPECT_THROW(attackAffine(shortAnswer, shape), std::invalid_argument);
  const EncryptionOracle identity = [](std::span<const std::uint8_t> image) {
    return Octets(image.begin(), image.end());
  };
  EXPECT_THROW(attackAffine(identity, {4, 4, 1}), std::invalid_argument);
  EXPECT_THROW(attackAffine(identity, {65, 64, 3}), std::invalid_argument);
  const AffineAttackResult result = attackAffine(identity, shape);
  EXPECT_EQ(result.key.decrypt(Octets(48, 7)).image, Octets(48, 7));
  EXPECT_THROW(result.key.decrypt(Octets(47, 0)), std::invalid_argument);
}

}  // namespace
}  // namespace chaosmix::attack
