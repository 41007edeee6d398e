// SPDX-License-Identifier: BSD-3-Clause
// The known-plaintext search of the cube cipher's weak keys: the 14-bit description of the weak
// scramble, the targets evaluated cell by cell, keys built to be weak at several sizes and round
// counts (the unseen image read with the key found), keys outside the class, the refusals and
// the interruption.
#include "attack/weak_key_attack.h"

#include <chaosmix/cube.h>

#include "cube/key_schedule.h"
#include "cube/permutation.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/random_inputs.h"

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;

// A random key, drawn again until its row step is a multiple of 11.
CipherKey weakKey(std::mt19937_64& rng) {
  for (;;) {
    const CipherKey key = test::randomKey(rng);
    if (isWeakCubeKey(key)) return key;
  }
}

CipherKey strongKey(std::mt19937_64& rng) {
  for (;;) {
    const CipherKey key = test::randomKey(rng);
    if (!isWeakCubeKey(key)) return key;
  }
}

std::string keyText(const CipherKey& key) {
  std::string text;
  for (const auto octet : key) text += " " + std::to_string(octet);
  return text;
}

TEST(WeakKeyAttack, FourteenBitsDescribeEveryWeakScramble) {
  std::mt19937_64 rng(24);
  std::set<std::uint32_t> indices;
  for (int i = 0; i < 3000; ++i) {
    const CipherKey key = weakKey(rng);
    const std::uint32_t index = weakKeyIndex(key);
    ASSERT_LT(index, kWeakKeyCandidates);
    ASSERT_EQ(weakScrambledKey(index), cube::scrambleKeyBits(key)) << keyText(key);
    indices.insert(index);
  }
  // 3000 draws from 16,384 equally likely indices give about 2,750 distinct ones.
  EXPECT_GT(indices.size(), 2500u);
  // Distinct indices, distinct scrambles.
  std::set<cube::ScrambledKey> scrambles;
  for (std::uint32_t i = 0; i < kWeakKeyCandidates; ++i) scrambles.insert(weakScrambledKey(i));
  EXPECT_EQ(scrambles.size(), kWeakKeyCandidates);
  // A key that is not weak leaves the description.
  std::size_t outside = 0;
  for (int i = 0; i < 200; ++i) {
    const CipherKey key = strongKey(rng);
    outside += weakScrambledKey(weakKeyIndex(key)) != cube::scrambleKeyBits(key) ? 1 : 0;
  }
  EXPECT_GT(outside, 190u);
}

TEST(WeakKeyAttack, AKeyIsBuiltForAnyIndex) {
  for (const std::uint32_t index : {0u, 1u, 2047u, 4096u, 9999u, 16383u}) {
    const CipherKey key = weakKeyOfIndex(index);
    EXPECT_TRUE(isWeakCubeKey(key)) << index;
    EXPECT_EQ(weakKeyIndex(key), index);
    EXPECT_EQ(weakKeyOfIndex(index), key);
  }
  EXPECT_THROW(weakKeyOfIndex(kWeakKeyCandidates), std::invalid_argument);
}

TEST(WeakKeyAttack, TargetsOfSingleCellsAreThePermutationTable) {
  std::mt19937_64 rng(7);
  for (const std::uint32_t cells : {1u, 7u, 8u, 9u, 100u, 1000u, 4913u, 12345u, 65536u}) {
    for (int k = 0; k < 4; ++k) {
      const CipherKey key = test::randomKey(rng);
      const cube::CubeMapParams params = cube::deriveCubeMapParams(key);
      std::vector<std::uint32_t> table(cells);
      cube::buildCubePermutation(table, params);
      const CubeTargets targets(cells, params);
      for (std::uint32_t s = 0; s < cells; ++s)
        ASSERT_EQ(targets(s), table[s]) << cells << " cells, cell " << s << ", key" << keyText(key);
    }
  }
}

// Keys built to be weak, random otherwise: the search finds a key that encrypts the known image
// alike and reads another image's cipher image as the key itself does (exactly, when the key's
// permutation is one-to-one at that size).
TEST(WeakKeyAttack, FindsAnEquivalentKeyAndReadsAnUnseenImage) {
  const struct {
    std::size_t rows, columns;
    std::int32_t rounds;
    unsigned threads;
  } cases[] = {
      {16, 16, 1, 2}, {7, 31, 2, 1}, {32, 32, 3, 2}, {64, 48, 3, 2},
      {40, 50, 4, 2}, {20, 20, 6, 1}, {24, 24, 10, 2}, {16, 20, 13, 2}, {1, 5, 3, 1},
  };
  std::mt19937_64 rng(2024);
  int exactUnseen = 0;
  for (const auto& c : cases) {
    const CipherKey key = weakKey(rng);
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns) + ", " +
                 std::to_string(c.rounds) + " rounds, key" + keyText(key));
    const std::size_t n = c.rows * c.columns;
    const Octets known = test::randomOctets(rng, n);
    const Octets knownCipher = cubeEncrypt(known, c.rows, c.columns, c.rounds, key);
    const WeakKeySearch search = searchWeakCubeKey(known, knownCipher, c.rounds, c.threads);
    ASSERT_TRUE(search.found);
    EXPECT_TRUE(isWeakCubeKey(search.key));
    EXPECT_EQ(cubeEncrypt(known, c.rows, c.columns, c.rounds, search.key), knownCipher);
    EXPECT_GE(search.fullChecks, 1u);
    EXPECT_LE(search.candidates, kWeakKeyCandidates);
    EXPECT_EQ(search.treeChecks, c.rounds <= 12);
    // Early rejection: at up to 3 rounds most keystreams are dropped after a prefix.
    if (c.rounds <= 3 && n >= 2000) {
      EXPECT_LT(search.keystreamOctets, search.keystreams * n * 3 / 4);
    }

    const Octets unseen = test::randomOctets(rng, n);
    const Octets unseenCipher = cubeEncrypt(unseen, c.rows, c.columns, c.rounds, key);
    const Octets read = cubeDecrypt(unseenCipher, c.rows, c.columns, c.rounds, search.key);
    EXPECT_EQ(read, cubeDecrypt(unseenCipher, c.rows, c.columns, c.rounds, key));
    if (cubePermutationReach(n, key).oneToOne) {
      EXPECT_EQ(read, unseen);
      ++exactUnseen;
    }
  }
  EXPECT_GE(exactUnseen, 4);
}

// Outside the class every candidate is checked and none passes.
TEST(WeakKeyAttack, KeysOutsideTheClassAreNotFound) {
  std::mt19937_64 rng(11);
  for (const std::int32_t rounds : {1, 3, 13}) {
    const CipherKey key = strongKey(rng);
    SCOPED_TRACE(std::to_string(rounds) + " rounds, key" + keyText(key));
    const Octets known = test::randomOctets(rng, 48 * 48);
    const Octets knownCipher = cubeEncrypt(known, 48, 48, rounds, key);
    const WeakKeySearch search = searchWeakCubeKey(known, knownCipher, rounds);
    EXPECT_FALSE(search.found);
    EXPECT_EQ(search.candidates, kWeakKeyCandidates);
    EXPECT_GT(search.cpuSecondsPerCandidate, 0);
    EXPECT_GT(fullSearchYears(search.cpuSecondsPerCandidate, 2), 1e6);
  }
}

TEST(WeakKeyAttack, RefusesWhatItCannotSearchAndStopsWhenAsked) {
  const Octets four(4, 1), five(5, 1);
  EXPECT_THROW(searchWeakCubeKey(four, four, 0), std::invalid_argument);
  EXPECT_THROW(searchWeakCubeKey(four, five, 2), std::invalid_argument);
  EXPECT_THROW(searchWeakCubeKey(Octets{}, Octets{}, 2), std::invalid_argument);

  std::mt19937_64 rng(5);
  const CipherKey key = strongKey(rng);
  const Octets known = test::randomOctets(rng, 64 * 64);
  const Octets knownCipher = cubeEncrypt(known, 64, 64, 3, key);
  int asked = 0;
  const Interruption stopSoon([&asked] { return ++asked > 3; });
  EXPECT_THROW(searchWeakCubeKey(known, knownCipher, 3, 2, stopSoon), Interrupted);
  EXPECT_EQ(asked, 4);
}

}  // namespace
}  // namespace chaosmix::attack
