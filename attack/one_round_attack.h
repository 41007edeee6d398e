// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// A chosen-plaintext attack on one round of the cube cipher (gray) and of the fold cipher (gray
// and colour). It sees nothing but the ciphertexts of images it chooses, recovers an equivalent
// key, and then decrypts any ciphertext of the same key and shape without the key.
//
// What one round does, per plane of cell octets (i = 0 .. n-1, the host's cell order):
//
//   c[i] = h_i(p[src(i)]) XOR c[i-1],   c[-1] = 0,
//   h_i(x) = ((x + k_i) mod 256) XOR k_i XOR e_i.
//
// - src is the round's permutation: ciphertext cell i carries plain cell src(i) (the cube's
//   scatter, the fold order). It depends only on the key and the cell count.
// - k_i is the keystream octet of cell i (cube and fold gray: add, then XOR). The colour fold
//   round only XORs its keystream into each plane, which is the same form with k_i = 0.
// - e_i folds in what the diffusion chain starts from: the diffusion seed at cell 0, 0 elsewhere.
//   The attack does not assume that and learns e_i for every cell and plane.
// - Only k_i mod 128 matters: adding 128 flips bit 7 of the sum and XOR with k_i + 128 flips it
//   back, so k and k + 128 give the same h; k = 0 .. 127 give 128 distinct functions.
//
// So the equivalent key is (src, k_i mod 128, e_i), and it is all the attack recovers.
//
// The chosen images (their number is chosenImageCount):
//
// 1. Constant images. A permutation leaves a constant image constant, so cell i of the
//    ciphertext shows h_i(a) whatever src is. Undo the chain first: d[i] = c[i] XOR c[i-1].
//    - a = 0: h_i(0) = e_i, since (0 + k) XOR k = 0. This gives e_i.
//    - gray only, a = 0x55 and a = 0xAA: these two values tell all 128 offsets apart.
//      Why: h(a) XOR e XOR a is the carry vector of a + k; the carry into bit j + 1 is
//      majority(a_j, k_j, carry_j), which shows k_j unless a_j equals carry_j. For each bit j,
//      one of 0x55 and 0xAA has bit j set and the other clear, and the one with the bit set has
//      the smaller value below bit j (0x55 = 01010101, 0xAA = 10101010), so its carry into j is
//      at most the other's. For both to hide k_j, the one with the bit set would need carry 1
//      and the other carry 0: impossible. So k_0 .. k_6 all show (k_7 does not matter).
//    The colour round has no offset: the zero image alone gives e for all three planes.
// 2. Position images. Image j holds at plain cell s the j-th digit of s in base 256 (digit 0
//    least significant); in colour, plane q of image j holds digit 3j + q. With e and k known,
//    h_i can be inverted, so ciphertext cell i spells src(i). The positions 0 .. n-1 need
//    D = the number of base-256 digits of n - 1 (0 for a single cell), so ceil(D / planes)
//    such images.
//
// Chosen images: gray 3 + D, colour 1 + ceil(D / 3). For 512 x 512 (n - 1 = 2^18 - 1, D = 3):
// 6 gray, 2 colour. The images are fixed in advance (no answer changes what is asked next).
// A lower bound for any attack on this structure counts the unknown bits per cell (gray: 7 of
// k, 8 of e, log2 n of src; colour: 24 of e and log2 n) against the 8 bits per plane that a
// ciphertext cell shows: 5 gray images and 2 colour images for 512 x 512. The colour count is
// optimal; the gray one spends one or two images more than that bound (one at 512 x 512), to
// keep every image's role simple.
//
// Cells the permutation does not reach (a cube permutation that is not one-to-one). A
// ciphertext cell that no plain cell reaches holds what the cipher put there before the scatter,
// independent of the image: its d[i] is the same in every chosen image, which no offset
// explains (h_k(a) = h_k(0) only for a = 0). The attack marks such cells as carrying no plain
// cell. The plain cells whose values such a permutation overwrites (several sources, one target,
// the last one wins) appear in no ciphertext at all: no attack and no decryption can restore
// them. The attack recovers every plain cell that some ciphertext cell carries, and reports
// the others as lost (as many as there are unreached cells).
#include <chaosmix/attack.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chaosmix::attack {

// The number of chosen images the attack asks for (see above). Throws std::invalid_argument for
// a shape without cells or with a plane count other than 1 or 3.
std::size_t chosenImageCount(const ImageShape& shape);

// The recovered equivalent key of one round, for one shape.
class EquivalentKey {
 public:
  static constexpr std::uint32_t kNoSource = 0xFFFFFFFFu;

  EquivalentKey(ImageShape shape, std::vector<std::uint32_t> source,
                std::vector<std::uint8_t> offset, std::vector<std::uint8_t> mask);

  // Decrypts a ciphertext of the shape. Throws std::invalid_argument on a wrong octet count.
  AttackDecryption decrypt(std::span<const std::uint8_t> cipher) const;

  const ImageShape& shape() const { return shape_; }
  // source()[i]: the plain cell that ciphertext cell i carries, or kNoSource.
  const std::vector<std::uint32_t>& source() const { return source_; }
  // The plain cells that no ciphertext cell carries.
  std::size_t lostCells() const { return lostCells_; }
  // offset()[i]: k_i mod 128 of cell i (0 for colour); mask()[plane * cells + i]: e_i.
  const std::vector<std::uint8_t>& offset() const { return offset_; }
  const std::vector<std::uint8_t>& mask() const { return mask_; }

 private:
  ImageShape shape_;
  std::vector<std::uint32_t> source_;  // per cell
  std::vector<std::uint8_t> offset_;   // k_i mod 128, per cell (0 for colour)
  std::vector<std::uint8_t> mask_;     // e_i, per octet (plane after plane)
  std::size_t lostCells_ = 0;
};

struct OneRoundAttackResult {
  EquivalentKey key;
  std::size_t chosenImages = 0;  // the oracle calls made
};

// Runs the attack: asks the oracle for the chosen images' ciphertexts and recovers the key.
// Throws std::invalid_argument for a bad shape or an oracle answer of the wrong size.
// `batch`, when given, takes all the chosen images at once (none depends on an answer).
OneRoundAttackResult attackOneRound(const EncryptionOracle& oracle, const ImageShape& shape,
                                    const EncryptionBatch& batch = {});

}  // namespace chaosmix::attack
