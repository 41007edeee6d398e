// SPDX-License-Identifier: BSD-3-Clause
// The bit-plane attack on the fold cipher's gray form: many keys, sizes and round counts, an
// unseen image read exactly with 7 chosen images more; a map that is not invertible; refusals.
#include "attack/fold_gray_attack.h"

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

TEST(FoldGrayAttack, ChosenImageCountIsTheZeroImageAndOneImagePerCell) {
  EXPECT_EQ(foldGrayChosenImageCount({1, 1, 1}), 2u);
  EXPECT_EQ(foldGrayChosenImageCount({7, 13, 1}), 92u);
  EXPECT_EQ(foldGrayChosenImageCount({64, 64, 1}), 4097u);
  for (const ImageShape bad : {ImageShape{64, 65, 1}, ImageShape{4, 4, 3}, ImageShape{0, 4, 1}})
    EXPECT_THROW(foldGrayChosenImageCount(bad), std::invalid_argument);
}

TEST(FoldGrayAttack, RecoversUnseenGrayImagesAtManyKeysSizesAndRoundCounts) {
  std::mt19937 rng(8128);
  std::vector<std::pair<std::size_t, std::size_t>> sizes = {
      {1, 1}, {1, 2}, {2, 1}, {1, 97}, {97, 1}, {7, 13}, {13, 7}, {31, 37},
      {61, 1}, {2, 127}, {3, 5}, {16, 16}, {17, 16}, {64, 64}};
  std::uniform_int_distribution<std::size_t> side(1, 32);
  while (sizes.size() < 55) sizes.emplace_back(side(rng), side(rng));
  std::uniform_int_distribution<std::int32_t> roundCount(2, 12);
  for (const auto& [rows, columns] : sizes) {
    const CipherKey key = test::randomKey(rng);
    const std::int32_t rounds = roundCount(rng);
    std::string name = std::to_string(rows) + "x" + std::to_string(columns) + ", " +
                       std::to_string(rounds) + " rounds, key";
    for (const auto octet : key) name += " " + std::to_string(octet);
    SCOPED_TRACE(name);
    const FoldCipher cipher(key, rows, columns, CellKind::gray);
    const ImageShape shape{rows, columns, 1};
    const Octets plain = test::randomOctets(rng, shape.octets());
    test::OracleWatch watch;
    const EncryptionOracle oracle = test::watchedOracle(cipher, rounds, plain, watch);
    const FoldGrayAttackResult result = attackFoldGray(oracle, shape);
    EXPECT_EQ(result.chosenImages, foldGrayChosenImageCount(shape));
    EXPECT_EQ(watch.asked, result.chosenImages);
    EXPECT_EQ(result.key.rank(), shape.cells());
    const AttackDecryption decrypted = result.key.decrypt(cipher.encrypt(plain, rounds));
    EXPECT_EQ(decrypted.chosenImages, 7u);
    EXPECT_EQ(watch.asked, result.chosenImages + 7);
    if (shape.cells() > 1) {
      EXPECT_FALSE(watch.sawPlain);  // one cell: the probe images cover 0 and 1
    }
    EXPECT_EQ(decrypted.lostCells, 0u);
    EXPECT_EQ(decrypted.image, plain);
  }
}

TEST(FoldGrayAttack, RecoversNothingThroughAMapThatIsNotInvertible) {
  // Cell 0's output is a constant: the lowest plane's matrix loses a rank, and the planes above
  // would need cell 0, so no cell is claimed.
  const std::size_t n = 12;
  const EncryptionOracle dropped = [](std::span<const std::uint8_t> image) {
    Octets out(image.begin(), image.end());
    out[0] = 0x33;
    return out;
  };
  const FoldGrayAttackResult result = attackFoldGray(dropped, {3, 4, 1});
  EXPECT_EQ(result.key.rank(), n - 1);
  const AttackDecryption none = result.key.decrypt(dropped(Octets(n, 9)));
  EXPECT_EQ(none.lostCells, n);
  EXPECT_EQ(std::count(none.recoveredCells.begin(), none.recoveredCells.end(), true), 0);
}

TEST(FoldGrayAttack, RefusesOracleAnswersAndCiphertextsOfTheWrongSize) {
  const EncryptionOracle shortAnswer = [](std::span<const std::uint8_t> image) {
    return Octets(image.size() - 1, 0);
  };
  EXPECT_THROW(attackFoldGray(shortAnswer, {4, 4, 1}), std::invalid_argument);
  const EncryptionOracle identity = [](std::span<const std::uint8_t> image) {
    return Octets(image.begin(), image.end());
  };
  EXPECT_THROW(attackFoldGray(identity, {4, 4, 3}), std::invalid_argument);
  const FoldGrayAttackResult result = attackFoldGray(identity, {4, 4, 1});
  EXPECT_EQ(result.key.decrypt(Octets(16, 200)).image, Octets(16, 200));
  EXPECT_THROW(result.key.decrypt(Octets(15, 0)), std::invalid_argument);
}

}  // namespace
}  // namespace chaosmix::attack
