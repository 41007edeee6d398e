// SPDX-License-Identifier: BSD-3-Clause
#include "fold/driver.h"

#include "fold/box_shape.h"
#include "tests/reference/fold_pass.h"
#include "fold/round_key.h"
#include "tests/random_inputs.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace chaosmix::fold {
namespace {

using Cells = std::vector<std::int32_t>;

CipherKey reversed(const CipherKey& key) { return reversedKey(key); }

// The drivers over a preparation for the key and the grid, as the prepared cipher runs them.
void encryptRounds(Cells& cells, const CipherKey& key, std::int32_t M, std::int32_t N,
                   CellKind kind, std::int32_t rounds) {
  // The preparation is built per call from the key, the grid and the cell kind, and the scratch
  // buffer matches the number of cells.
  const PreparedRounds prepared = prepareFoldRounds(key, {M, N}, kind);
  Cells scratch(cells.size());
  foldEncryptRounds(prepared, cells, scratch, rounds);
}

void decryptRounds(Cells& cells, const CipherKey& key, std::int32_t M, std::int32_t N,
                   CellKind kind, std::int32_t rounds) {
  const PreparedRounds prepared = prepareFoldRounds(key, {M, N}, kind);
  Cells scratch(cells.size());
  foldDecryptRounds(prepared, cells, scratch, rounds);
}

using test::randomKey;

Cells randomCells(std::mt19937& rng, std::size_t n, CellKind kind) {
  Cells c(n);
  for (auto& v : c)
    v = static_cast<std::int32_t>(rng() % (kind == CellKind::gray ? 256u : 16777216u));
  return c;
}

// One fold pass with the round key expanded from `key`.
void manualPass(Cells& cells, const BoxShape& box, const CipherKey& key, CellKind kind,
                PassDirection direction) {
  FoldRoundKey rk;
  // The round key is expanded from the given key, box and kind, and a single pass then runs in the
  // given direction with its own scratch buffer.
  expandRoundKey(key, box, kind, rk);
  Cells scratch(cells.size());
  foldPass(cells, box, rk, kind, direction, scratch);
}

TEST(ReversedKey, ReversesAndIsItsOwnInverse) {
  CipherKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
  const CipherKey r = reversedKey(key);
  // Octet i of the reversal is octet 15 - i, and reversing twice gives back the original.
  for (std::size_t i = 0; i < key.size(); ++i) EXPECT_EQ(r[i], key[15 - i]);
  EXPECT_EQ(reversedKey(r), key);
}

// Which key each round expands from: K is the key on entry, K' its reversal. Both drivers form
// the box from octets 12 to 15 of K.
TEST(FoldDriver, RoundKeyOrder) {
  const struct {
    std::int32_t rounds;
    std::vector<bool> encryptFromReversed, decryptFromReversed;
  } cases[] = {
      {1, {false}, {false}},
      {2, {false, true}, {true, false}},
      {3, {false, true, false}, {false, true, false}},
      {4, {false, true, false, true}, {true, false, true, false}},
  };
  std::mt19937 rng(4);
  const std::int32_t M = 30, N = 24;  // 720 = 2, 3, 2, 3, 2, 5, 2, 2: shuffles change the box
  for (const auto& c : cases) {
    for (const CellKind kind : {CellKind::gray, CellKind::colour}) {
      const CipherKey K = randomKey(rng);
      const CipherKey Kr = reversed(K);
      // The box is formed as the drivers form it: the seed is 256 times signed octet 12 plus
      // signed octet 13, and the pass count is the sum of signed octets 14 and 15. Columns N come
      // before rows M.
      const BoxShape box = makeBoxShape({
          N, M, 256 * static_cast<std::int8_t>(K[12]) + static_cast<std::int8_t>(K[13]),
          static_cast<std::int8_t>(K[14]) + static_cast<std::int8_t>(K[15])});
      const Cells plain = randomCells(rng, M * N, kind);

      Cells expected = plain;
      // Encrypting passes alternate K, K', K, ... starting from K, all over the same box.
      for (const bool fromReversed : c.encryptFromReversed)
        manualPass(expected, box, fromReversed ? Kr : K, kind, PassDirection::encrypt);
      Cells cells = plain;
      CipherKey key = K;
      encryptRounds(cells, key, M, N, kind, c.rounds);
      ASSERT_EQ(cells, expected) << c.rounds;

      Cells expectedBack = cells;
      // Decryption runs the keys in reverse order. With 4 rounds, encryption used K, K', K, K', so
      // decryption uses K', K, K', K. With an odd count it starts and ends with K.
      for (const bool fromReversed : c.decryptFromReversed)
        manualPass(expectedBack, box, fromReversed ? Kr : K, kind, PassDirection::decrypt);
      key = K;
      decryptRounds(cells, key, M, N, kind, c.rounds);
      ASSERT_EQ(cells, expectedBack) << c.rounds;
    }
  }
}

TEST(FoldDriver, MoreRoundsThanPreparedAreRefused) {
  const CipherKey key{};
  Cells cells{1, 2, 3, 4, 5, 6}, scratch(6);
  // The fourth argument fixes how many rounds are prepared. Asking the driver for more throws
  // logic_error, while asking for exactly that many does not.
  const PreparedRounds single = prepareFoldRounds(key, {2, 3}, CellKind::gray, 1);
  EXPECT_NO_THROW(foldEncryptRounds(single, cells, scratch, 1));
  EXPECT_THROW(foldEncryptRounds(single, cells, scratch, 2), std::logic_error);
  const PreparedRounds none = prepareFoldRounds(key, {2, 3}, CellKind::gray, 0);
  EXPECT_NO_THROW(foldDecryptRounds(none, cells, scratch, 0));
  EXPECT_THROW(foldDecryptRounds(none, cells, scratch, 1), std::logic_error);
}

TEST(FoldDriver, NoRoundsLeaveTheCellsUnchanged) {
  std::mt19937 rng(8);
  // The counts include INT32_MIN, so a negative count must not be negated or count down into a
  // huge loop.
  for (const std::int32_t rounds : {0, -1, -2, -3, -2147483647 - 1}) {
    for (const bool encrypt : {true, false}) {
      const Cells plain = randomCells(rng, 60, CellKind::colour);
      Cells cells = plain;
      CipherKey key = randomKey(rng);
      if (encrypt)
        encryptRounds(cells, key, 6, 10, CellKind::colour, rounds);
      else
        decryptRounds(cells, key, 6, 10, CellKind::colour, rounds);
      EXPECT_EQ(cells, plain) << rounds;
    }
  }
}

// A key whose octet i equals octet 15 - i expands the same round key in every round.
TEST(FoldDriver, PalindromicKeyRepeatsItsRoundKey) {
  CipherKey key{};
  // Octet i equals octet 15 - i, so the reversal equals the key and every round expands the same
  // round key.
  for (std::size_t i = 0; i < 8; ++i) key[i] = key[15 - i] = static_cast<std::uint8_t>(29 * i + 5);
  const std::int32_t M = 16, N = 15;
  const BoxShape box = makeBoxShape({
      N, M, 256 * static_cast<std::int8_t>(key[12]) + static_cast<std::int8_t>(key[13]),
      static_cast<std::int8_t>(key[14]) + static_cast<std::int8_t>(key[15])});
  std::mt19937 rng(6);
  const Cells plain = randomCells(rng, M * N, CellKind::gray);
  Cells expected = plain;
  for (int r = 0; r < 5; ++r)
    manualPass(expected, box, key, CellKind::gray, PassDirection::encrypt);
  Cells cells = plain;
  CipherKey k = key;
  encryptRounds(cells, k, M, N, CellKind::gray, 5);
  EXPECT_EQ(cells, expected);
  // The key the caller passed in must come back unchanged.
  EXPECT_EQ(k, key);
}

// Both directions form the box from the key on entry, although the decrypting driver reverses
// the key before its first pass when the round count is odd.
TEST(FoldDriver, BothDirectionsUseTheBoxOfTheKeyOnEntry) {
  CipherKey K{};
  for (std::size_t i = 0; i < K.size(); ++i) K[i] = static_cast<std::uint8_t>(11 * i + 1);
  const CipherKey Kr = reversed(K);
  const std::int32_t M = 48, N = 60;  // 2880 = 2, 3, 2, 3, 2, 5, 2, 2, 2, 2
  auto boxOf = [&](const CipherKey& k) {
    return makeBoxShape({N, M,
                        256 * static_cast<std::int8_t>(k[12]) + static_cast<std::int8_t>(k[13]),
                        static_cast<std::int8_t>(k[14]) + static_cast<std::int8_t>(k[15])});
  };
  // The box of K must differ from the box of K', so a run that used the wrong key's box would show
  // in the result.
  ASSERT_NE(boxOf(K), boxOf(Kr));
  std::mt19937 rng(10);
  const Cells plain = randomCells(rng, M * N, CellKind::colour);
  for (const std::int32_t rounds : {1, 3}) {
    Cells cells = plain;
    CipherKey key = K;
    encryptRounds(cells, key, M, N, CellKind::colour, rounds);
    Cells expected = cells;
    // With an odd count the last encrypting key is K, so decryption starts from K. The box stays
    // that of K throughout.
    for (std::int32_t i = 0; i < rounds; ++i)  // K, then K', K for three rounds
      manualPass(expected, boxOf(K), i % 2 == 0 ? K : Kr, CellKind::colour,
                 PassDirection::decrypt);
    EXPECT_EQ(expected, plain) << rounds;
    key = K;
    decryptRounds(cells, key, M, N, CellKind::colour, rounds);
    EXPECT_EQ(cells, expected) << rounds;
  }
}

// The box's shuffle seed and pass count come from octets 12 to 15 as signed values, with no
// lower bound on the pass count.
TEST(FoldDriver, BoxShuffleFromTheKey) {
  // For example, 0xFF read as signed is -1, giving a seed of 256 * (-1) - 1 = -257 and a pass
  // count of -2. 0x80 and 0x7F read as -128 and 127.
  const struct {
    std::uint8_t o12, o13, o14, o15;
    std::int32_t seed, passes;
  } cases[] = {
      {0xFF, 0xFF, 0xFF, 0xFF, -257, -2},
      {0x80, 0x7F, 0x01, 0x02, -128 * 256 + 127, 3},
      {0x01, 0x02, 0x00, 0x03, 258, 3},
      {0x7F, 0x80, 0x7F, 0x7F, 127 * 256 - 128, 254},
  };
  const std::int32_t M = 48, N = 60;
  std::mt19937 rng(12);
  for (const auto& c : cases) {
    CipherKey K = randomKey(rng);
    K[12] = c.o12;
    K[13] = c.o13;
    K[14] = c.o14;
    K[15] = c.o15;
    const BoxShape box = makeBoxShape({N, M, c.seed, c.passes});
    const Cells plain = randomCells(rng, M * N, CellKind::gray);
    Cells expected = plain;
    manualPass(expected, box, K, CellKind::gray, PassDirection::encrypt);
    Cells cells = plain;
    CipherKey key = K;
    encryptRounds(cells, key, M, N, CellKind::gray, 1);
    EXPECT_EQ(cells, expected) << c.seed << " " << c.passes;
  }
}

struct Shape {
  std::int32_t M, N;
};

// Encrypting then decrypting with the same key, extents, kind and round count gives colour
// cells back exactly and gray cells with the same low 8 bits (v or v - 256).
TEST(FoldDriver, RoundTrips) {
  const Shape shapes[] = {{1, 1},   {1, 2},   {2, 1},   {7, 1},    {1, 31},   {13, 17},
                          {64, 64}, {1, 997}, {97, 101}, {128, 256}, {300, 300}, {299, 301},
                          {60, 60}, {2, 1024}, {211, 1},  {17, 289},  {4, 9},    {3, 3}};
  std::mt19937 rng(13);
  std::uniform_int_distribution<std::int32_t> roundCount(-3, 8);
  for (const Shape& s : shapes) {
    for (const CellKind kind : {CellKind::gray, CellKind::colour}) {
      const std::size_t n = static_cast<std::size_t>(s.M) * static_cast<std::size_t>(s.N);
      // Grids above 20000 cells take the count modulo 4, which keeps its sign, so they run from -3
      // to 3 rounds to bound the running time.
      const std::int32_t rounds = n > 20000 ? roundCount(rng) % 4 : roundCount(rng);
      const CipherKey K = randomKey(rng);
      const Cells plain = randomCells(rng, n, kind);
      Cells cells = plain;
      CipherKey key = K;
      encryptRounds(cells, key, s.M, s.N, kind, rounds);
      // With at least one round and more than 8 cells, the ciphertext must differ from the
      // plaintext.
      if (rounds >= 1 && n > 8) {  // tiny colour images can come back unchanged
        ASSERT_NE(cells, plain) << s.M << "x" << s.N;
      }
      key = K;
      decryptRounds(cells, key, s.M, s.N, kind, rounds);
      for (std::size_t k = 0; k < n; ++k) {
        // Colour cells must match exactly. A gray cell may instead come back 256 lower.
        if (kind == CellKind::colour)
          ASSERT_EQ(cells[k], plain[k]) << s.M << "x" << s.N << " rounds " << rounds;
        else
          ASSERT_TRUE(cells[k] == plain[k] || cells[k] == plain[k] - 256)
              << s.M << "x" << s.N << " rounds " << rounds << " cell " << k;
      }
    }
  }
}

TEST(FoldDriver, RefusesABufferThatDoesNotMatch) {
  CipherKey key{};
  key[0] = 1;
  const CipherKey before = key;
  Cells none;
  // A zero extent, or 6 cells against 8 or 9, throws invalid_argument. The key and the cells must
  // be left as they were.
  EXPECT_THROW(encryptRounds(none, key, 0, 5, CellKind::gray, 1), std::invalid_argument);
  EXPECT_THROW(decryptRounds(none, key, 3, 0, CellKind::gray, 1), std::invalid_argument);
  Cells six(6, 7);
  EXPECT_THROW(encryptRounds(six, key, 2, 4, CellKind::gray, 1), std::invalid_argument);
  EXPECT_THROW(decryptRounds(six, key, 3, 3, CellKind::gray, 1), std::invalid_argument);
  EXPECT_EQ(key, before);
  EXPECT_EQ(six, Cells(6, 7));
}

}  // namespace
}  // namespace chaosmix::fold
