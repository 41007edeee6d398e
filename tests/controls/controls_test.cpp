// SPDX-License-Identifier: BSD-3-Clause
// The control ciphers: AES against the FIPS-197 example, CBC with ciphertext stealing at every
// partial length, each control's round trip in host and interleaved layouts, what each is by
// construction (keystream XOR, pixel permutation, full diffusion), key changes and refusals.
#include <chaosmix/controls/controls.h>

#include "controls/aes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "tests/random_inputs.h"

namespace chaosmix::controls {
namespace {

using Octets = std::vector<std::uint8_t>;

constexpr CipherKey kFipsKey{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr Control kAll[] = {Control::aesCtr, Control::aesTwoWay, Control::permutation,
                            Control::xorLcg};

Octets hex(const std::string& text) {
  Octets out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

Octets xorOf(const Octets& a, const Octets& b) {
  Octets c(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) c[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return c;
}

std::size_t differing(const Octets& a, const Octets& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

TEST(ControlAes, MatchesTheFips197Example) {
  // FIPS-197 appendix C.1: key 00 01 .. 0f, plaintext 00 11 .. ff.
  const Octets plain = hex("00112233445566778899aabbccddeeff");
  const Octets expected = hex("69c4e0d86a7b0430d8cdb78070b4c55a");
  // CBC of one block under a zero vector is the block cipher itself.
  Octets one = plain;
  cbcStealingEncrypt(kFipsKey, kZeroBlock, one);
  EXPECT_EQ(one, expected);
  // Counter mode XORs E(counter): with the plaintext as counter, over zeros, the same block.
  Block counter{};
  std::copy(plain.begin(), plain.end(), counter.begin());
  Octets stream(16, 0);
  xorCounterKeystream(kFipsKey, counter, stream);
  EXPECT_EQ(stream, expected);
}

TEST(ControlAes, CbcWithStealingKeepsEveryLengthAndInvertsExactly) {
  std::mt19937 rng(16);
  const CipherKey key = test::randomKey(rng);
  for (std::size_t length = 16; length <= 80; ++length) {
    SCOPED_TRACE(length);
    const Octets plain = test::randomOctets(rng, length);
    Octets octets = plain;
    cbcStealingEncrypt(key, kOneBlock, octets);
    ASSERT_EQ(octets.size(), length);
    EXPECT_GT(differing(octets, plain), length / 2);
    // The whole blocks before the stolen one are plain CBC: the same as for the prefix alone.
    const std::size_t plainBlocks = length % 16 == 0 ? length / 16 : length / 16 - 1;
    Octets prefix(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(16 * plainBlocks));
    if (!prefix.empty()) {
      cbcStealingEncrypt(key, kOneBlock, prefix);
      EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), octets.begin()));
    }
    // The last block depends on the first octet.
    Octets changed = plain;
    changed[0] ^= 1;
    cbcStealingEncrypt(key, kOneBlock, changed);
    EXPECT_FALSE(std::equal(changed.end() - 16, changed.end(), octets.end() - 16));
    cbcStealingDecrypt(key, kOneBlock, octets);
    EXPECT_EQ(octets, plain);
  }
  Octets shortOne(15, 0);
  EXPECT_THROW(cbcStealingEncrypt(key, kZeroBlock, shortOne), std::invalid_argument);
  EXPECT_THROW(cbcStealingDecrypt(key, kZeroBlock, shortOne), std::invalid_argument);
}

TEST(Controls, RoundTripInHostAndInterleavedLayouts) {
  std::mt19937 rng(7);
  const ImageShape shapes[] = {{4, 4, 1}, {1, 17, 1}, {5, 7, 3}, {33, 20, 1}, {16, 9, 3}};
  for (const Control control : kAll)
    for (const ImageShape& shape : shapes) {
      SCOPED_TRACE(std::string(controlName(control)) + " " + shapeText(shape));
      const CipherKey key = test::randomKey(rng);
      const auto cipher = makeControl(control, key, shape);
      EXPECT_EQ(cipher->name(), controlName(control));
      EXPECT_EQ(cipher->rounds(), 0);
      EXPECT_EQ(cipher->shape(), shape);
      const Octets plain = test::randomOctets(rng, shape.octets());
      const Octets encrypted = cipher->encrypt(plain);
      EXPECT_GT(differing(encrypted, plain), 0u);
      EXPECT_EQ(cipher->decrypt(encrypted), plain);
      // The same through rows of interleaved samples, as image files hold them.
      const ImageLayout host = hostLayout(shape);
      const ImageLayout rows = ImageLayout::interleaved(shape.columns, shape.planes);
      Octets plainRows(plain.size()), encryptedRows(plain.size()), back(plain.size());
      copyImage(plain, host, plainRows, rows, shape.rows, shape.columns, shape.planes);
      cipher->encrypt(plainRows, rows, encryptedRows, rows);
      cipher->decrypt(encryptedRows, rows, back, host);
      EXPECT_EQ(back, plain);
      copyImage(encrypted, host, back, rows, shape.rows, shape.columns, shape.planes);
      EXPECT_EQ(back, encryptedRows);
    }
}

TEST(Controls, KeystreamControlsXorOneKeystreamThatStartsAsDocumented) {
  std::mt19937 rng(3);
  const ImageShape shape{8, 6, 3};
  const Octets zero(shape.octets(), 0);
  for (const Control control : {Control::aesCtr, Control::xorLcg}) {
    SCOPED_TRACE(controlName(control));
    const auto cipher = makeControl(control, test::randomKey(rng), shape);
    const Octets keystream = cipher->encrypt(zero);
    const Octets x = test::randomOctets(rng, shape.octets());
    EXPECT_EQ(cipher->encrypt(x), xorOf(x, keystream));
  }
  // aes-ctr: the keystream starts with E(0^16), the counter block being 16 zero octets.
  const Octets ctr = makeControl(Control::aesCtr, kFipsKey, shape)->encrypt(zero);
  EXPECT_EQ(Octets(ctr.begin(), ctr.begin() + 16), hex("c6a13b37878f5b826f4f8162a1c8d879"));
  // xor under the zero key: state 0, increment 1; the top octets of 1, a + 1, a^2 + a + 1 ...
  const Octets lcg = makeControl(Control::xorLcg, CipherKey{}, shape)->encrypt(zero);
  constexpr std::uint64_t a = 6364136223846793005u;
  std::uint64_t state = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    state = state * a + 1;
    EXPECT_EQ(lcg[i], state >> 56) << i;
  }
  EXPECT_EQ(lcg[1], 0x58);
}

TEST(Controls, PermutationMovesWholePixelsAndNothingElse) {
  const ImageShape shape{30, 20, 3};
  const std::size_t n = shape.cells();
  // Each cell spells its index in planes 0 and 1; plane 2 holds a checksum of both.
  Octets plain(shape.octets());
  for (std::size_t s = 0; s < n; ++s) {
    plain[s] = static_cast<std::uint8_t>(s);
    plain[n + s] = static_cast<std::uint8_t>(s >> 8);
    plain[2 * n + s] = static_cast<std::uint8_t>(s * 7 + 3);
  }
  const auto cipher = makeControl(Control::permutation, kFipsKey, shape);
  const Octets encrypted = cipher->encrypt(plain);
  std::set<std::size_t> sources;
  std::size_t moved = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t s = encrypted[i] | std::size_t{encrypted[n + i]} << 8;
    ASSERT_LT(s, n);
    EXPECT_EQ(encrypted[2 * n + i], static_cast<std::uint8_t>(s * 7 + 3)) << i;
    sources.insert(s);
    moved += s != i;
  }
  EXPECT_EQ(sources.size(), n);
  EXPECT_GT(moved, n - 10);
  // Another key, another order.
  CipherKey other = kFipsKey;
  other[15] ^= 0x80;
  EXPECT_NE(makeControl(Control::permutation, other, shape)->encrypt(plain), encrypted);
}

TEST(Controls, TwoWayDiffusesEveryChangeOverTheWholeImage) {
  std::mt19937 rng(11);
  const ImageShape shape{32, 33, 1};  // 1056 octets: 66 blocks, no partial one
  const ImageShape odd{31, 33, 1};    // 1023 octets: a partial block of 15
  for (const ImageShape& s : {shape, odd}) {
    SCOPED_TRACE(shapeText(s));
    const auto cipher = makeControl(Control::aesTwoWay, test::randomKey(rng), s);
    const Octets plain = test::randomOctets(rng, s.octets());
    const Octets encrypted = cipher->encrypt(plain);
    for (const std::size_t at : {std::size_t{0}, s.octets() / 2, s.octets() - 1}) {
      Octets changed = plain;
      changed[at] ^= 1;
      // An ideal cipher leaves about 1 octet in 256 equal; 1.5 % equal would be 4 sigma out.
      EXPECT_GT(differing(cipher->encrypt(changed), encrypted), s.octets() * 985 / 1000) << at;
    }
  }
}

TEST(Controls, KeyChangesFlipOneKeyBitEach) {
  const ImageShape shape{6, 6, 1};
  const Octets plain(shape.octets(), 0x41);
  for (const Control control : kAll) {
    SCOPED_TRACE(controlName(control));
    const auto cipher = makeControl(control, kFipsKey, shape);
    EXPECT_EQ(cipher->keyChanges(), 128u);
    for (const std::size_t change : {std::size_t{0}, std::size_t{77}, std::size_t{127}}) {
      CipherKey flipped = kFipsKey;
      flipped[change / 8] ^= static_cast<std::uint8_t>(1u << (change % 8));
      EXPECT_EQ(cipher->withKeyChange(change)->encrypt(plain),
                makeControl(control, flipped, shape)->encrypt(plain));
    }
    EXPECT_THROW(cipher->withKeyChange(128), std::out_of_range);
  }
}

TEST(Controls, NamesAndRefusals) {
  for (const Control control : kAll) EXPECT_EQ(parseControl(controlName(control)), control);
  EXPECT_FALSE(parseControl("fold"));
  EXPECT_FALSE(parseControl("AES-CTR"));
  EXPECT_EQ(controlNamesText(), "aes-ctr, aes-twoway, permutation, xor");
  EXPECT_THROW(makeControl(Control::aesTwoWay, kFipsKey, {3, 5, 1}), std::invalid_argument);
  EXPECT_NO_THROW(makeControl(Control::aesTwoWay, kFipsKey, {4, 4, 1}));
  EXPECT_NO_THROW(makeControl(Control::aesCtr, kFipsKey, {1, 1, 1}));
  for (const Control control : kAll) {
    EXPECT_THROW(makeControl(control, kFipsKey, {0, 5, 1}), std::invalid_argument);
    EXPECT_THROW(makeControl(control, kFipsKey, {5, 5, 2}), std::invalid_argument);
  }
}

}  // namespace
}  // namespace chaosmix::controls
