// SPDX-License-Identifier: BSD-3-Clause
#include <chaosmix/cube.h>

#include "cube/key_schedule.h"
#include "cube/permutation.h"
#include "tests/random_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace chaosmix {
namespace {

using Octets = std::vector<std::uint8_t>;

using test::randomKey;
using test::randomOctets;

// Cells that no entry names, counted by sorting rather than by marking.
std::size_t unreachedBySorting(std::size_t cells, const CipherKey& key) {
  std::vector<std::uint32_t> t(cells);
  cube::buildCubePermutation(t, cube::deriveCubeMapParams(key));
  // Sorting puts equal entries next to each other, and std::unique moves one copy of each to the
  // front, so the distance it returns is the number of distinct entries. Cells minus that number
  // is how many cells no entry names. For example, the entries 0, 6, 3, 5, 3, 5, 0, 6 hold four
  // distinct values, so 8 - 4 = 4 cells are unreached.
  std::sort(t.begin(), t.end());
  return cells - static_cast<std::size_t>(std::unique(t.begin(), t.end()) - t.begin());
}

TEST(CubeApi, RoundTripWheneverThePermutationIsOneToOne) {
  std::mt19937 rng(2026);
  const std::size_t shapes[][2] = {{1, 1}, {1, 7}, {2, 4}, {3, 3}, {7, 13}, {101, 103},
                                   {64, 64}, {256, 256}, {300, 300}, {1, 997}, {211, 1}};
  int lossless = 0, lossy = 0;
  for (int trial = 0; trial < 60; ++trial) {
    std::size_t rows, columns;
    // The first trials, one per listed shape, cover single rows, single columns, primes and powers
    // of two. The remaining trials draw each extent from 1 to 300.
    if (trial < static_cast<int>(std::size(shapes))) {
      rows = shapes[trial][0];
      columns = shapes[trial][1];
    } else {
      rows = 1 + rng() % 300;
      columns = 1 + rng() % 300;
    }
    const CipherKey key = randomKey(rng);
    const auto rounds = static_cast<std::int32_t>(1 + rng() % 5);
    const Octets plain = randomOctets(rng, rows * columns);
    SCOPED_TRACE(testing::Message() << rows << " x " << columns << ", " << rounds << " rounds");
    // The reach reported by the library must agree with the independent sorting count, and
    // oneToOne must hold exactly when no cell is left unreached.
    const CubePermutationReach reach = cubePermutationReach(rows * columns, key);
    EXPECT_EQ(reach.unreachedCells, unreachedBySorting(rows * columns, key));
    EXPECT_EQ(reach.oneToOne, reach.unreachedCells == 0);
    const Octets cipher = cubeEncrypt(plain, rows, columns, rounds, key);
    ASSERT_EQ(cipher.size(), plain.size());
    const Octets back = cubeDecrypt(cipher, rows, columns, rounds, key);
    // A one-to-one permutation must give back the plaintext. With lost cells the round trip cannot
    // restore it, and the test requires that the result differ.
    if (reach.oneToOne) {
      ++lossless;
      EXPECT_EQ(back, plain);
    } else {
      ++lossy;
      EXPECT_NE(back, plain);
    }
  }
  // Both branches have to occur among the 60 trials, or one of the two expectations above was
  // never exercised.
  EXPECT_GT(lossless, 20);
  EXPECT_GT(lossy, 0) << "no lossy permutation among the cases: the lossy branch went untested";
}

TEST(CubeApi, OnlyTheCellCountMatters) {
  std::mt19937 rng(5);
  const CipherKey key = randomKey(rng);
  const Octets plain = randomOctets(rng, 10000);
  // Both shapes have 10000 cells, so equal ciphertexts show that the extents enter only through
  // their product.
  EXPECT_EQ(cubeEncrypt(plain, 100, 100, 2, key), cubeEncrypt(plain, 50, 200, 2, key));
}

TEST(CubeApi, AllZeroKeyRoundTrips) {
  std::mt19937 rng(6);
  const Octets plain = randomOctets(rng, 37 * 41);
  const CipherKey zero{};
  EXPECT_TRUE(cubePermutationReach(plain.size(), zero).oneToOne);
  const Octets cipher = cubeEncrypt(plain, 37, 41, 3, zero);
  EXPECT_NE(cipher, plain);
  EXPECT_EQ(cubeDecrypt(cipher, 37, 41, 3, zero), plain);
}

TEST(CubeApi, NoRoundGivesTheZeroFilledWorkBuffer) {
  const Octets plain(12, 200);
  // Zero or negative rounds return a zero-filled buffer of the input's size, not the input, so the
  // octets 200 come back as 0.
  EXPECT_EQ(cubeEncrypt(plain, 3, 4, 0, CipherKey{}), Octets(12, 0));
  EXPECT_EQ(cubeDecrypt(plain, 3, 4, -7, CipherKey{}), Octets(12, 0));
}

TEST(CubeApi, SameCallGivesTheSameResultWhateverCameBetween) {
  // Nothing of one call (a permutation or keystream kept for the last key or size) may leak into
  // the next: the same call, before and after calls with other keys and sizes, in both directions.
  std::mt19937 rng(8);
  const CipherKey key = randomKey(rng);
  const Octets plain = randomOctets(rng, 999);
  const Octets first = cubeEncrypt(plain, 27, 37, 4, key);
  const Octets firstBack = cubeDecrypt(first, 27, 37, 4, key);
  const CipherKey other = randomKey(rng);
  // These calls use another key, the transposed shape, a different size, and the same shape with
  // another key. Their results are discarded; they only run between the repeated calls.
  cubeEncrypt(plain, 37, 27, 2, other);
  cubeDecrypt(randomOctets(rng, 1000), 40, 25, 3, other);
  cubeEncrypt(randomOctets(rng, 999), 27, 37, 4, other);
  EXPECT_EQ(cubeEncrypt(plain, 27, 37, 4, key), first);
  EXPECT_EQ(cubeDecrypt(first, 27, 37, 4, key), firstBack);
}

TEST(CubeApi, RefusesBadSizes) {
  const Octets small(6);
  // A buffer of 6 octets against 8 or 7 cells is refused. An empty buffer with zero rows matches
  // its cell count and is accepted.
  EXPECT_THROW(cubeEncrypt(small, 2, 4, 1, CipherKey{}), std::invalid_argument);
  EXPECT_THROW(cubeDecrypt(small, 7, 1, 1, CipherKey{}), std::invalid_argument);
  EXPECT_NO_THROW(cubeEncrypt({}, 0, 5, 1, CipherKey{}));
  // Each pair exceeds 999999999 cells: 31623 squared is 1000014129, 65536 squared is 2^32, and
  // SIZE_MAX times 2 overflows std::size_t. Since small has only 6 octets, length_error rather
  // than invalid_argument must come out, so the size limit is tested first.
  const std::size_t tooLarge[][2] = {{1'000'000'000, 1}, {31623, 31623}, {1u << 16, 1u << 16},
                                     {std::size_t{1} << 32, 1}, {SIZE_MAX, 2}};
  for (const auto& s : tooLarge) {
    try {
      cubeEncrypt(small, s[0], s[1], 1, CipherKey{});
      ADD_FAILURE() << s[0] << " x " << s[1] << " was accepted";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "Image is too large: at most 999999999 cells are supported.");
    }
  }
  // One cell above the limit is also refused when only the permutation's reach is asked for.
  EXPECT_THROW(cubePermutationReach(1'000'000'000, CipherKey{}), std::length_error);
}

}  // namespace
}  // namespace chaosmix
