// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// A chosen-plaintext attack on ciphers whose octets do not interact: every cipher octet is one
// plain octet through a keystream step of its own,
//
//   c[o] = ((p[src(o)] + k_o) mod 256) XOR m_o,
//
// with o and src(o) octet positions in host order over all planes (src any map of them), and
// k_o, m_o any octets per position. This covers a keystream XORed in (k = 0: a stream cipher
// whose nonce is fixed), a keystream added (m = 0), a permutation of the octets or pixels alone
// (k = m = 0), and one round of a permutation-and-keystream design without its chain. Such a
// cipher shows it from outside: a change of one plain octet changes exactly one cipher octet, the
// same one whatever the image (the analysis's image_independent_reach probe).
//
// The chosen images (their number is octetChosenImageCount):
// 1. Constant images. Every map of positions leaves a constant image constant, so position o of
//    the cipher image shows h_o(a) = ((a + k_o) mod 256) XOR m_o whatever src is.
//    - a = 0 gives h_o(0) = k_o XOR m_o;
//    - h_o(a) XOR h_o(0) = ((a + k_o) mod 256) XOR k_o, the add-then-XOR function of the
//      one-round attack, whose values at a = 0x55 and 0xAA tell the 128 offsets k_o mod 128
//      apart (one_round_attack.h; k and k + 128 give the same h once m absorbs the top bit).
//    A position whose octet is the same in all three carries no plain octet.
// 2. Position images. Image j holds at octet s the j-th base-256 digit of s; with h_o known and
//    inverted, cipher octet o spells src(o). D digits spell every position 0 .. octets - 1 (D the
//    number of base-256 digits of octets - 1).
// Chosen images: 3 + D, fixed in advance (6 for 512 x 512 gray or colour). Memory: the tables,
// 10 octets per image octet.
#include <chaosmix/attack.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chaosmix::attack {

// 3 + D. Throws std::invalid_argument for a shape without cells or with a plane count other than
// 1 or 3.
std::size_t octetChosenImageCount(const ImageShape& shape);

class OctetKey {
 public:
  static constexpr std::uint64_t kNoSource = ~std::uint64_t{0};

  OctetKey(ImageShape shape, std::vector<std::uint64_t> source, std::vector<std::uint8_t> offset,
           std::vector<std::uint8_t> mask);

  // Decrypts a ciphertext of the shape; a cell counts as recovered when all its octets are.
  // Throws std::invalid_argument on a wrong octet count.
  AttackDecryption decrypt(std::span<const std::uint8_t> cipher) const;

  // source()[o]: the plain octet that cipher octet o carries, or kNoSource.
  const std::vector<std::uint64_t>& source() const { return source_; }

 private:
  ImageShape shape_;
  std::vector<std::uint64_t> source_;
  std::vector<std::uint8_t> offset_;  // k_o mod 128
  std::vector<std::uint8_t> mask_;    // h_o(0)
  std::vector<bool> carried_;         // per plain octet
  std::size_t lostCells_ = 0;
};

struct OctetAttackResult {
  OctetKey key;
  std::size_t chosenImages = 0;
};

// Throws std::invalid_argument for a bad shape or an oracle answer of the wrong size.
OctetAttackResult attackOctets(const EncryptionOracle& oracle, const ImageShape& shape);

}  // namespace chaosmix::attack
