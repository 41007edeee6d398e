// SPDX-License-Identifier: BSD-3-Clause
#include <chaosmix/fold.h>

#include "fold/cells.h"
#include "fold/driver.h"
#include "tests/random_inputs.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace chaosmix {
namespace {

using Octets = std::vector<std::uint8_t>;

using test::randomKey;
using test::randomOctets;

// packColour puts its first argument in the low byte, the second in bits 8 to 15 and the third in
// bits 16 to 23, so (255, 255, 255) fills 24 bits to 16777215 and a third argument of 128 gives
// 8388608, which is still positive.
TEST(FoldCells, PackColour) {
  EXPECT_EQ(fold::packColour(1, 2, 3), 3 * 65536 + 2 * 256 + 1);
  EXPECT_EQ(fold::packColour(255, 255, 255), 16777215);
  EXPECT_EQ(fold::packColour(0, 0, 0), 0);
  EXPECT_EQ(fold::packColour(0, 0, 128), 128 * 65536);
}

// unpackCell reads back only the low three bytes, one per plane, and ignores the top byte: -1 (all
// bits set) gives 255, 255, 255; -257 gives 255, 254, 255; -16777216 and 0x7F123456 show that the
// top byte never reaches a plane.
TEST(FoldCells, UnpackCell) {
  const struct {
    std::int32_t cell;
    std::uint8_t p1, p2, p3;
  } cases[] = {
      {3 * 65536 + 2 * 256 + 1, 1, 2, 3},
      {-1, 255, 255, 255},
      {-257, 255, 254, 255},
      {-16777216, 0, 0, 0},
      {0x7F123456, 0x56, 0x34, 0x12},
      {255, 255, 0, 0},
      {-256, 0, 255, 255},
  };
  for (const auto& c : cases) {
    const fold::PlaneOctets o = fold::unpackCell(c.cell);
    EXPECT_EQ(o.p1, c.p1) << c.cell;
    EXPECT_EQ(o.p2, c.p2) << c.cell;
    EXPECT_EQ(o.p3, c.p3) << c.cell;
  }
}

// Each shape is run once as gray (one octet per cell) and once as colour (three octets per cell).
// The shapes cover single cells, single rows and columns, a prime length of 997, square and oblong
// boxes, and a row of 65537 cells.
TEST(FoldApi, RoundTripsRestoreTheOctetsExactly) {
  const struct {
    std::size_t rows, columns;
  } shapes[] = {{1, 1}, {1, 2}, {3, 1}, {5, 7}, {1, 997}, {31, 37}, {64, 64}, {50, 200},
                {251, 241}, {300, 300}, {1, 65537}, {256, 256}};
  std::mt19937 rng(37);
  std::uniform_int_distribution<std::int32_t> roundCount(-3, 8);
  for (const auto& s : shapes) {
    for (const CellKind kind : {CellKind::gray, CellKind::colour}) {
      const std::size_t n = s.rows * s.columns;
      // Round counts come from -3..8, so zero and negative counts are exercised too. Above 20000
      // cells the C++ remainder keeps the sign of a negative draw (-2 % 3 is -2), so these large
      // images get -1..3 rounds rather than 1..3.
      const std::int32_t rounds = n > 20000 ? 1 + roundCount(rng) % 3 : roundCount(rng);
      const CipherKey key = randomKey(rng);
      const Octets image = randomOctets(rng, n * (kind == CellKind::gray ? 1 : 3));
      const Octets encrypted = foldEncrypt(image, s.rows, s.columns, kind, rounds, key);
      // The colour diffusion is XOR-linear: on a few cells whose fold order is the identity,
      // an even round count can give the image back (1 x 2 with 4 rounds does), so only
      // larger images must visibly change.
      if (rounds >= 1 && n > 8) {
        EXPECT_NE(encrypted, image) << s.rows << "x" << s.columns << " rounds " << rounds;
      }
      // Decryption with the same shape, kind, round count and key must give back every octet,
      // whatever the round count.
      EXPECT_EQ(foldDecrypt(encrypted, s.rows, s.columns, kind, rounds, key), image)
          << s.rows << "x" << s.columns << " rounds " << rounds;
    }
  }
}

// Zero and negative round counts leave the image unchanged in both directions.
TEST(FoldApi, NoRoundsReturnTheImage) {
  std::mt19937 rng(41);
  // 60 octets are the 4 x 5 colour cells at three octets each.
  const Octets image = randomOctets(rng, 3 * 20);
  const CipherKey key = randomKey(rng);
  for (const std::int32_t rounds : {0, -1, -2}) {
    EXPECT_EQ(foldEncrypt(image, 4, 5, CellKind::colour, rounds, key), image);
    EXPECT_EQ(foldDecrypt(image, 4, 5, CellKind::colour, rounds, key), image);
  }
}

// A negative chain start leaves gray cells in -256..-1; only their low 8 bits reach the result.
TEST(FoldApi, NegativeDiffusionSeedsStillRoundTrip) {
  CipherKey key{};
  key[9] = 0x80;  // s9 ^ s10 ^ s11 = -128 in every round (its mirror octet 6 stays 0)
  std::mt19937 rng(43);
  const Octets gray = randomOctets(rng, 99);
  // 9 x 11 is 99 gray cells, matching the 99 octets, with one round.
  const Octets enc = foldEncrypt(gray, 9, 11, CellKind::gray, 1, key);
  EXPECT_EQ(foldDecrypt(enc, 9, 11, CellKind::gray, 1, key), gray);
}

// The {0, max} case must report invalid_argument, not the too-large length_error, so an empty
// extent is classed as empty even next to an extent above kFoldMaxCells.
TEST(FoldApi, RefusesImagesWithoutCells) {
  const CipherKey key{};
  const Octets none;
  const struct {
    std::size_t rows, columns;
  } cases[] = {{0, 0}, {0, 5}, {5, 0}, {0, std::numeric_limits<std::size_t>::max()}};
  for (const auto& c : cases) {
    for (const CellKind kind : {CellKind::gray, CellKind::colour}) {
      EXPECT_THROW(foldEncrypt(none, c.rows, c.columns, kind, 1, key), std::invalid_argument);
      EXPECT_THROW(foldDecrypt(none, c.rows, c.columns, kind, 1, key), std::invalid_argument);
    }
  }
}

// Every input here is empty, yet length_error is expected rather than the invalid_argument of a
// size mismatch, so the size limit must be checked before the octet count. In size_t, max * 2
// wraps to max - 1 and max * max wraps to 1, so the limit cannot be judged from the plain product.
TEST(FoldApi, RefusesTooLargeImagesBeforeAllocating) {
  const CipherKey key{};
  const Octets none;
  const struct {
    std::size_t rows, columns;
  } cases[] = {
      {65536, 32768},  // 2^31
      {1, kFoldMaxCells + 1},
      {kFoldMaxCells + 1, 1},
      {std::numeric_limits<std::size_t>::max(), 2},
      {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max()},
  };
  for (const auto& c : cases) {
    // Encryption is tried as gray and decryption as colour, so both directions and both kinds meet
    // the limit.
    for (const bool encrypt : {true, false}) {
      try {
        if (encrypt)
          foldEncrypt(none, c.rows, c.columns, CellKind::gray, 1, key);
        else
          foldDecrypt(none, c.rows, c.columns, CellKind::colour, 1, key);
        // Reached only when no exception is thrown. An exception of another type escapes the catch
        // and fails the test.
        ADD_FAILURE() << "no exception for " << c.rows << " x " << c.columns;
      } catch (const std::length_error& e) {
        // The exact message text is part of the contract, not only the exception type.
        EXPECT_EQ(std::string(e.what()), kFoldTooLargeMessage);
      }
    }
  }
}

// Six octets fit 1 x 2 colour (2 x 3 octets) and 2 x 3 gray, but not 2 x 2 gray (4), 2 x 3 colour
// (18) or 1 x 3 gray (3).
TEST(FoldApi, RefusesAMismatchedImageSize) {
  const CipherKey key{};
  const Octets six(6, 1);
  EXPECT_THROW(foldEncrypt(six, 2, 2, CellKind::gray, 1, key), std::invalid_argument);
  EXPECT_THROW(foldEncrypt(six, 2, 3, CellKind::colour, 1, key), std::invalid_argument);
  EXPECT_THROW(foldDecrypt(six, 1, 3, CellKind::gray, 1, key), std::invalid_argument);
  EXPECT_NO_THROW(foldEncrypt(six, 1, 2, CellKind::colour, 1, key));
  EXPECT_NO_THROW(foldEncrypt(six, 2, 3, CellKind::gray, 1, key));
}

}  // namespace
}  // namespace chaosmix
