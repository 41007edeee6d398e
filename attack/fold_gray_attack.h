// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// A chosen-plaintext attack on the fold cipher's gray form at any round count, for small images.
// It learns the linear part the rounds share on every bit plane and decrypts a ciphertext bit
// plane by bit plane, asking the cipher for 7 more chosen images per ciphertext.
//
// The structure. A gray round moves whole cells (the round's fold order), then per output
// position w: v = (s + t_w) mod 256, y_w = v XOR t_w XOR y_{w-1} (low 8 bits; the chain starts
// at the round's chain start). Bit j of (s + t) XOR t is s_j XOR the carry into bit j, and the
// carry depends only on bits below j. So, with X_j the n-bit vector of bit j over all cells,
// one round maps
//   X_j -> L P_r X_j XOR (a function of the bit planes below j),
// with P_r the round's fold order and L the prefix XOR; and any number of rounds maps
//   Y_j = A X_j XOR f_j(X_0 .. X_{j-1}),   A = L P_R ... L P_1,
// one invertible n x n matrix over GF(2) for all 8 planes (the same A as the colour form's with
// the same key and shape), f_0 a constant. The rounds differ from each other (each draws its own
// fold order and keystream), but nothing here needs them to be alike.
//
// The chosen images (their number is foldGrayChosenImageCount):
// 1. The zero image: its ciphertext C(0); bit 0 of it is f_0.
// 2. One image per cell s holding 1 at s and 0 elsewhere: bit plane 0 of its ciphertext XOR f_0
//    is A e_s, column s of A. Only the lowest plane is free of the unknown f_j, so each image
//    shows A on one vector: 1 + n images in all.
// Decryption of a ciphertext Y: X_0 = A^-1 (Y_0 XOR f_0); then for j = 1 .. 7 the image holding
// the planes found so far (planes j and up 0) is asked for: bit plane j of its ciphertext is
// f_j(X_0 .. X_{j-1}), and X_j = A^-1 (Y_j XOR that). 7 chosen images per ciphertext, adaptive:
// each depends on the ciphertext and on the planes before it.
//
// Cost: as the affine attack (gf2_inverse.h): memory about n^2 / 2 octets at the peak, time
// n^3 / 32 word operations, hence the same cell limit. A matrix that is not invertible (an
// oracle that is not the fold cipher) leaves every cell undetermined for this attack: the planes
// above depend on all cells below them, so the attack then recovers nothing.
#include <chaosmix/attack.h>

#include "attack/gf2_inverse.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chaosmix::attack {

inline constexpr std::size_t kFoldGrayAttackMaxCells = 64 * 64;

// 1 + cells. Throws std::invalid_argument for a shape that is not gray, has no cells, or exceeds
// kFoldGrayAttackMaxCells.
std::size_t foldGrayChosenImageCount(const ImageShape& shape);

// The learned linear part, the zero image's ciphertext, and (a copy of) the oracle for the
// plane-by-plane decryption.
class FoldGrayKey {
 public:
  FoldGrayKey(ImageShape shape, const std::vector<std::uint64_t>& columns,
              std::vector<std::uint8_t> zeroCipher, EncryptionOracle oracle);

  // Decrypts a ciphertext of the shape, asking the oracle for 7 images (counted in the result).
  // Throws std::invalid_argument on a wrong octet count.
  AttackDecryption decrypt(std::span<const std::uint8_t> cipher) const;

  std::size_t rank() const { return inverse_.rank(); }

 private:
  ImageShape shape_;
  Gf2Inverse inverse_;
  std::vector<std::uint8_t> zeroCipher_;
  EncryptionOracle oracle_;
};

struct FoldGrayAttackResult {
  FoldGrayKey key;
  std::size_t chosenImages = 0;  // the oracle calls made before any decryption
};

// Throws std::invalid_argument for a shape foldGrayChosenImageCount refuses or an oracle answer
// of the wrong size.
FoldGrayAttackResult attackFoldGray(const EncryptionOracle& oracle, const ImageShape& shape);

}  // namespace chaosmix::attack
