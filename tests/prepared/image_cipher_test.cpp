// SPDX-License-Identifier: BSD-3-Clause
// The one cipher type: it gives exactly the octets of the ciphers behind it in any layout, also
// when prepared for one call; it owns the names, the gray-only rule, the round count and the
// lossy policy; its key changes are the single key-bit flips.

#include <chaosmix/image_cipher.h>

#include "tests/random_inputs.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace chaosmix {
namespace {

using Octets = std::vector<std::uint8_t>;
using test::randomKey;
using test::randomOctets;

// The per-cipher one-call forms, the reference for the common type.
Octets direct(Cipher kind, const ImageShape& s, std::int32_t rounds, const CipherKey& key,
              Direction direction, const Octets& image) {
  // The cube one-call forms take gray images only and have no cell kind. The fold forms take gray
  // or colour cells, chosen from the plane count.
  if (kind == Cipher::cube)
    return direction == Direction::encrypt ? cubeEncrypt(image, s.rows, s.columns, rounds, key)
                                           : cubeDecrypt(image, s.rows, s.columns, rounds, key);
  const CellKind cells = s.planes == 1 ? CellKind::gray : CellKind::colour;
  return direction == Direction::encrypt
             ? foldEncrypt(image, s.rows, s.columns, cells, rounds, key)
             : foldDecrypt(image, s.rows, s.columns, cells, rounds, key);
}

// Host layout to interleaved rows (a file's layout).
Octets interleave(const Octets& host, const ImageShape& s) {
  // Host layout varies rows fastest, then columns, then planes; file layout is row-major with a
  // pixel's samples adjacent. For 2 rows, 3 columns and 1 plane, host index 2 (r 0, c 1) moves to
  // file index 1.
  Octets rows(host.size());
  for (std::size_t p = 0; p < s.planes; ++p)
    for (std::size_t c = 0; c < s.columns; ++c)
      for (std::size_t r = 0; r < s.rows; ++r)
        rows[(r * s.columns + c) * s.planes + p] = host[r + s.rows * (c + s.columns * p)];
  return rows;
}

// Each case compares the common type with the per-cipher forms in both directions: prepared in
// full, prepared for one call, and run through interleaved layouts.
TEST(BuiltinCipher, GivesTheOctetsOfTheCipherBehindItInEveryForm) {
  struct Case {
    Cipher kind;
    ImageShape shape;
    std::int32_t rounds;
  };
  const Case cases[] = {{Cipher::cube, {23, 17, 1}, 1}, {Cipher::cube, {40, 31, 1}, 3},
                        {Cipher::fold, {23, 17, 1}, 1}, {Cipher::fold, {19, 30, 1}, 4},
                        {Cipher::fold, {12, 9, 3}, 1},  {Cipher::fold, {33, 20, 3}, 2}};
  std::mt19937 rng(31);
  for (const Case& c : cases) {
    const CipherKey key = randomKey(rng);
    // A cube key whose permutation is not one-to-one is skipped, since encryption is refused for
    // it under the default policy (the lossy test below).
    if (c.kind == Cipher::cube && !cubePermutationReach(c.shape.cells(), key).oneToOne) continue;
    const Octets plain = randomOctets(rng, c.shape.octets());
    SCOPED_TRACE(testing::Message() << cipherName(c.kind) << " " << shapeText(c.shape) << ", "
                                    << c.rounds << " rounds");
    const BuiltinCipher cipher(c.kind, key, c.shape, c.rounds);
    EXPECT_EQ(cipher.name(), cipherName(c.kind));
    EXPECT_EQ(cipher.rounds(), c.rounds);
    EXPECT_EQ(cipher.shape(), c.shape);
    for (const Direction d : {Direction::encrypt, Direction::decrypt}) {
      const Octets expected = direct(c.kind, c.shape, c.rounds, key, d, plain);
      EXPECT_EQ(cipher.run(d, plain), expected);
      EXPECT_EQ(BuiltinCipher::forOneCall(c.kind, key, c.shape, c.rounds, d).run(d, plain),
                expected);
      // Rows in, rows out, through the layout forms.
      const auto rows = ImageLayout::interleaved(c.shape.columns, c.shape.planes);
      Octets out(plain.size());
      // The same layout is used for input and output, so out must equal the expected octets once
      // interleaved.
      cipher.run(d, interleave(plain, c.shape), rows, out, rows);
      EXPECT_EQ(out, interleave(expected, c.shape));
    }
    // Another round count shares the preparation and gives that count's octets.
    EXPECT_EQ(cipher.withRounds(c.rounds + 1).encrypt(plain),
              direct(c.kind, c.shape, c.rounds + 1, key, Direction::encrypt, plain));
  }
}

TEST(BuiltinCipher, AOneCallPreparationServesOnlyItsDirection) {
  const CipherKey key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Octets image(12 * 9, 77);
  for (const Cipher kind : {Cipher::cube, Cipher::fold}) {
    // LossyPolicy::allow keeps cube encryption from being refused, whatever this fixed key's
    // permutation turns out to be.
    const BuiltinCipher encryptOnly =
        BuiltinCipher::forOneCall(kind, key, {12, 9, 1}, 1, Direction::encrypt,
                                  LossyPolicy::allow);
    // The preparation made for encryption alone cannot decrypt; the call throws rather than
    // returning wrong octets.
    EXPECT_THROW(encryptOnly.decrypt(image), std::logic_error);
    // A fold preparation for one round lacks the reversed key more rounds use: prepared anew.
    EXPECT_EQ(encryptOnly.withRounds(3).encrypt(image),
              direct(kind, {12, 9, 1}, 3, key, Direction::encrypt, image));
  }
}

// The constructor throws std::length_error for shapes too large and std::invalid_argument for
// everything else, each naming the reason; shapeRefusal gives the same answer for a shape without
// building.
TEST(BuiltinCipher, RefusesWhatTheCiphersCannotTakeBeforePreparing) {
  const CipherKey key{};
  struct Case {
    Cipher kind;
    ImageShape shape;
    std::int32_t rounds;
    const char* text;
    bool length;  // std::length_error rather than std::invalid_argument
  };
  const Case cases[] = {
      {Cipher::cube, {4, 4, 3}, 1, "gray images only", false},
      {Cipher::fold, {4, 4, 2}, 1, "only gray and RGB", false},
      {Cipher::cube, {4, 4, 4}, 1, "only gray and RGB", false},
      {Cipher::fold, {0, 4, 1}, 1, "no cells", false},
      {Cipher::cube, {4, 0, 1}, 1, "no cells", false},
      {Cipher::fold, {4, 4, 1}, 0, "at least 1", false},
      {Cipher::cube, {4, 4, 1}, -5, "at least 1", false},
      {Cipher::cube, {100000, 100000, 1}, 1, kCubeTooLargeMessage, true},
      {Cipher::fold, {100000, 100000, 3}, 1, kFoldTooLargeMessage, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << cipherName(c.kind) << " " << shapeText(c.shape));
    try {
      // A discarded temporary; only whether and how it throws is checked.
      BuiltinCipher(c.kind, key, c.shape, c.rounds);
      ADD_FAILURE() << "not refused";
    } catch (const std::length_error& e) {
      EXPECT_TRUE(c.length);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    } catch (const std::invalid_argument& e) {
      EXPECT_FALSE(c.length);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    // Cases refused for their round count have acceptable shapes, so shapeRefusal is checked only
    // on the cases refused for their shape.
    if (c.rounds >= 1) {
      EXPECT_TRUE(shapeRefusal(c.kind, c.shape).has_value());
    }
  }
  // A 4 x 4 RGB fold is accepted, so shapeRefusal is not merely always set.
  EXPECT_FALSE(shapeRefusal(Cipher::fold, {4, 4, 3}).has_value());
  EXPECT_EQ(parseCipher("cube"), Cipher::cube);
  EXPECT_EQ(parseCipher("fold"), Cipher::fold);
  // Names must match exactly: case matters, spaces are not trimmed, the empty name is refused, and
  // unknown ciphers are refused.
  for (const char* name : {"", "Cube", "fold ", "aes"})
    EXPECT_THROW(parseCipher(name), std::invalid_argument) << name;
}

// A key and shape whose cube permutation is not one-to-one, found by search.
struct Lossy {
  CipherKey key;
  ImageShape shape;
};
// The fixed seed makes the search find the same key and shape on every run. Each side is 1 to 60
// cells, so the image stays small.
Lossy findLossy() {
  std::mt19937 rng(7);
  for (;;) {
    const CipherKey key = randomKey(rng);
    const ImageShape shape{1 + rng() % 60, 1 + rng() % 60, 1};
    if (!cubePermutationReach(shape.cells(), key).oneToOne) return {key, shape};
  }
}

TEST(BuiltinCipher, TheLossyPolicyDecidesWhetherEncryptionRuns) {
  const Lossy lossy = findLossy();
  std::mt19937 rng(3);
  const Octets plain = randomOctets(rng, lossy.shape.octets());
  const BuiltinCipher refusing(Cipher::cube, lossy.key, lossy.shape, 2);
  ASSERT_FALSE(refusing.reach().oneToOne);
  // value() assumes a lossy cube always carries a notice; it would throw if none were given.
  const std::string notice = refusing.lossyNotice().value();
  EXPECT_EQ(notice, "the cube permutation for " + std::to_string(lossy.shape.rows) + " x " +
                        std::to_string(lossy.shape.columns) +
                        " cells and this key is not one-to-one (" +
                        std::to_string(refusing.reach().unreachedCells) + " cells unreached)");
  try {
    refusing.encrypt(plain);
    ADD_FAILURE() << "encrypted where decryption cannot restore the image";
  } catch (const LossyPermutationError& e) {
    // The refusal text is the notice followed by its consequence for decryption.
    EXPECT_EQ(std::string(e.what()), notice + ", so decryption could not restore the image");
  }
  // Decryption runs under either policy; encryption when allowed, with the cipher's octets.
  const Octets expected = cubeEncrypt(plain, lossy.shape.rows, lossy.shape.columns, 2, lossy.key);
  // withPolicy keeps the key and shape, so allowing gives exactly cubeEncrypt's octets.
  EXPECT_EQ(refusing.withPolicy(LossyPolicy::allow).encrypt(plain), expected);
  EXPECT_EQ(refusing.decrypt(expected),
            cubeDecrypt(expected, lossy.shape.rows, lossy.shape.columns, 2, lossy.key));
  // Fold with the same key and shape gives no notice, since the lossy check concerns the cube
  // permutation only.
  EXPECT_FALSE(BuiltinCipher(Cipher::fold, lossy.key, lossy.shape, 2).lossyNotice());
}

// 16 key octets give 128 changes. Change b flips bit b % 8 of octet b / 8, so change 9 flips mask
// 0x02 of octet 1.
TEST(BuiltinCipher, KeyChangesAreTheSingleKeyBitFlips) {
  const CipherKey key{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
  const ImageShape shape{16, 12, 3};
  const BuiltinCipher cipher(Cipher::fold, key, shape, 2);
  ASSERT_EQ(cipher.keyChanges(), 128u);
  std::mt19937 rng(5);
  const Octets plain = randomOctets(rng, shape.octets());
  for (const std::size_t bit : {std::size_t{0}, std::size_t{9}, std::size_t{127}}) {
    CipherKey flipped = key;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_EQ(cipher.withKeyChange(bit)->encrypt(plain),
              direct(Cipher::fold, shape, 2, flipped, Direction::encrypt, plain))
        << bit;
  }
  // Changes are numbered 0 to 127, so 128 is out of range.
  EXPECT_THROW(cipher.withKeyChange(128), std::out_of_range);
}

// A key change prepared for one direction gives that direction's octets and refuses the other.
TEST(BuiltinCipher, KeyChangesForOneDirectionMatchTheFullOnes) {
  const CipherKey key{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 250, 251, 252, 253, 254, 255};
  struct Case {
    Cipher kind;
    ImageShape shape;
    std::int32_t rounds;
  };
  const Case cases[] = {{Cipher::cube, {13, 11, 1}, 3},
                        {Cipher::fold, {10, 14, 1}, 1},
                        {Cipher::fold, {9, 12, 3}, 3}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    const BuiltinCipher cipher(c.kind, key, c.shape, c.rounds);
    const Octets plain = randomOctets(rng, c.shape.octets());
    for (const std::size_t bit : {std::size_t{3}, std::size_t{64}, std::size_t{127}}) {
      // A change prepared in full serves as the reference for the two single-direction
      // preparations.
      const auto full = cipher.withKeyChange(bit);
      const auto encrypting = cipher.withKeyChangeFor(bit, Direction::encrypt);
      const auto decrypting = cipher.withKeyChangeFor(bit, Direction::decrypt);
      const Octets expected = full->encrypt(plain);
      EXPECT_EQ(encrypting->encrypt(plain), expected) << cipherName(c.kind) << " bit " << bit;
      EXPECT_EQ(decrypting->decrypt(expected), plain) << cipherName(c.kind) << " bit " << bit;
      // Flipping any one of these bits must change the ciphertext; otherwise the matches above
      // would prove nothing.
      EXPECT_NE(expected, cipher.encrypt(plain)) << cipherName(c.kind) << " bit " << bit;
      EXPECT_THROW(encrypting->decrypt(expected), std::logic_error);
      EXPECT_THROW(decrypting->encrypt(plain), std::logic_error);
    }
    EXPECT_THROW(cipher.withKeyChangeFor(128, Direction::encrypt), std::out_of_range);
  }
}

// The key changes of a cipher from outside whose key is octets of any length.
TEST(OctetKeyChanges, FlipEveryBitUpTo256AndSpreadThemBeyond) {
  // Up to 32 octets, each of the 8 * octets bits is a change. Beyond that there are 256 changes,
  // and change i flips bit i * bits / 256. For 40 octets that is 320 bits, so change 255 flips bit
  // 318; for 1000 octets, change 1 flips bit 31.
  struct Case {
    std::size_t octets, changes;
    std::vector<std::pair<std::size_t, std::size_t>> flipped;  // change, bit
  };
  const Case cases[] = {
      {1, 8, {{0, 0}, {7, 7}}},
      {16, 128, {{9, 9}, {127, 127}}},
      {32, 256, {{255, 255}}},
      {40, 256, {{0, 0}, {1, 1}, {128, 160}, {255, 318}}},  // i * 320 / 256
      {1000, 256, {{1, 31}, {255, 7968}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(octetKeyChanges(c.octets), c.changes) << c.octets;
    const Octets key(c.octets, 0x5a);
    for (const auto& [change, bit] : c.flipped) {
      EXPECT_EQ(flippedKeyBit(change, c.octets), bit) << c.octets << " " << change;
      Octets expected = key;
      expected[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_EQ(withFlippedKeyBit(key, change), expected) << c.octets << " " << change;
    }
    // The change equal to the count is the first one out of range.
    EXPECT_THROW(flippedKeyBit(c.changes, c.octets), std::out_of_range) << c.octets;
  }
  // A key with no octets has no changes at all.
  EXPECT_EQ(octetKeyChanges(0), 0u);
}

}  // namespace
}  // namespace chaosmix
