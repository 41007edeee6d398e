// SPDX-License-Identifier: BSD-3-Clause
// An attack given a batch oracle asks for exactly the images it asks for one by one, and
// recovers the same: the batches only group images chosen before any of their answers.
#include <chaosmix/attack.h>
#include <chaosmix/image_cipher.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "tests/random_inputs.h"

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;

struct Asked {
  std::vector<Octets> images;
  std::size_t largestBatch = 0;
};

AttackOutcome attack(const BuiltinCipher& cipher, const Octets& plain, Asked& asked,
                     bool batched) {
  const EncryptionOracle oracle = [&](std::span<const std::uint8_t> image) {
    asked.images.emplace_back(image.begin(), image.end());
    asked.largestBatch = std::max<std::size_t>(asked.largestBatch, 1);
    return cipher.encrypt(image);
  };
  const EncryptionBatch batch = [&](std::span<const Octets> images) {
    std::vector<Octets> ciphers;
    for (const Octets& image : images) {
      asked.images.push_back(image);
      ciphers.push_back(cipher.encrypt(image));
    }
    asked.largestBatch = std::max(asked.largestBatch, images.size());
    return ciphers;
  };
  return attackUnseenImage(cipher.kind(), cipher.rounds(), oracle, cipher.shape(), plain,
                           batched ? batch : EncryptionBatch{});
}

TEST(BatchOracle, AsksForTheSameImagesAndRecoversTheSame) {
  const struct {
    Cipher kind;
    ImageShape shape;
    std::int32_t rounds;
  } cases[] = {
      {Cipher::cube, {16, 12, 1}, 2},  {Cipher::cube, {9, 7, 1}, 3},
      {Cipher::cube, {20, 20, 1}, 1},  {Cipher::fold, {20, 20, 1}, 1},
      {Cipher::fold, {12, 10, 3}, 1},
  };
  std::mt19937 rng(7);
  for (const auto& c : cases) {
    for (int trial = 0; trial < 3; ++trial) {
      CipherKey key{};
      const Octets keyOctets = test::randomOctets(rng, key.size());
      std::copy(keyOctets.begin(), keyOctets.end(), key.begin());
      const BuiltinCipher cipher(c.kind, key, c.shape, c.rounds, LossyPolicy::allow);
      const Octets plain = test::randomOctets(rng, c.shape.octets());
      SCOPED_TRACE(std::string(cipherName(c.kind)) + " " + shapeText(c.shape) + ", " +
                   std::to_string(c.rounds) + " rounds, trial " + std::to_string(trial));
      Asked oneByOne, inBatches;
      const AttackOutcome single = attack(cipher, plain, oneByOne, false);
      const AttackOutcome batched = attack(cipher, plain, inBatches, true);
      EXPECT_EQ(oneByOne.largestBatch, 1u);
      EXPECT_GT(inBatches.largestBatch, 1u);
      std::sort(oneByOne.images.begin(), oneByOne.images.end());
      std::sort(inBatches.images.begin(), inBatches.images.end());
      EXPECT_EQ(oneByOne.images, inBatches.images);
      EXPECT_EQ(single.success, batched.success);
      EXPECT_EQ(single.chosenImages, batched.chosenImages);
      EXPECT_EQ(single.recoveredOctets, batched.recoveredOctets);
      EXPECT_EQ(single.decrypted, batched.decrypted);
    }
  }
}

}  // namespace
}  // namespace chaosmix::attack
