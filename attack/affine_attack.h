// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// A chosen-plaintext attack on the fold cipher's colour form at any round count: for a fixed key
// and shape the whole cipher is an affine map over GF(2), the same map on each of the 24 bit
// positions of a cell. The attack learns that map from chosen images and inverts it.
//
// Why the map is affine. A colour cell is one 24-bit word (plane 1 in bits 0-7, plane 2 in bits
// 8-15, plane 3 in bits 16-23). One round of the colour fold cipher
//   - moves whole cells (the fold order): output position w takes input cell src_r(w);
//   - XORs the keystream word t_w and the chain: y_w = s_w XOR t_w XOR y_{w-1}, y_{-1} = the
//     round's chain start.
// Both are bitwise: bit j of an output cell depends only on bit j of input cells. Write X_j for
// the n-bit vector of bit j over all cells (n = cells). Then one round is
//   X_j -> L P_r X_j XOR c_{r,j},
// with P_r the permutation matrix of round r's fold order, L the prefix XOR (lower triangular,
// all ones: y_w = XOR of s_0 .. s_w), and c_{r,j} bit j of the keystream and chain start run
// through L. L and P_r do not depend on j; only the constant does. Any number of rounds
// composes to
//   Y_j = A X_j XOR c_j,   A = L P_R ... L P_1,   for each j = 0 .. 23,
// one n x n matrix A for all 24 bit positions and 24 constants c_j. (The top octet of a cell,
// which a negative chain start sets, obeys the same rule on its own bits and never reaches bits
// 0-23, so it does not matter.) L and every P_r are invertible, so A is: the colour cipher is
// a bijection, as it must be.
//
// The chosen images (their number is affineChosenImageCount):
// 1. The zero image: Y_j = c_j for all 24 positions at once.
// 2. Probe images. Image m sets one bit in each of 24 cells: bit j of cell 24 m + j (for those
//    cells below n), all other bits 0. Bit position j of its ciphertext XOR c_j is A e_{24m+j},
//    column 24 m + j of A. So ceil(n / 24) probe images give all n columns.
// Chosen images: 1 + ceil(n / 24). No attack of this generic form needs fewer: each image gives
// 24 vectors (one per bit position), so k images give 24 (k - 1) differences X - X' with their
// images A (X - X'), and n independent ones are needed to fix A: k >= 1 + n / 24. (The matrix is
// in truth fixed by two fold orders, far fewer than n^2 bits; an attack that recovered the
// orders themselves could ask for fewer images, but this one assumes nothing beyond the affine
// form.) The images are fixed in advance.
//
// Decryption solves A X_j = Y_j XOR c_j (gf2_inverse.h): Gauss-Jordan elimination on A, with 64
// cells to a word, records the row operations E (E A = the reduced form) once; a ciphertext then
// costs one pass of E over its 24-bit cells. Cost: A and E take n^2 / 8 octets each (about n^2 / 2
// at the peak, with the learned columns and the working rows), the elimination about n^3 / 32 word
// operations, each decryption about n^2 / 2 word operations. Hence the cell limit
// kAffineAttackMaxCells.
//
// A map that is not invertible (an oracle that is not the colour fold cipher): cell s is
// determined by the ciphertext exactly when the unit vector e_s lies in the row space of A, that
// is when s is a pivot column whose reduced row is e_s itself. Decryption recovers those cells
// and reports the others as lost; a ciphertext that no image gives (zero rows of the reduced form
// not matched) recovers nothing. A map that is not the same on all bit positions is outside the
// model: the decryption is then wrong, which is what attackUnseenImage's comparison shows.
#include <chaosmix/attack.h>

#include "attack/gf2_inverse.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chaosmix::attack {

// The largest cell count the affine attack takes (64 x 64): memory about n^2 / 2 octets at the
// peak (8 MiB at the limit), elimination time growing as n^3 (about a second at the limit).
inline constexpr std::size_t kAffineAttackMaxCells = 64 * 64;

// 1 + ceil(cells / 24). Throws std::invalid_argument for a shape that is not colour (3 planes),
// has no cells, or exceeds kAffineAttackMaxCells.
std::size_t affineChosenImageCount(const ImageShape& shape);

// Any cipher of the same form, gray or colour. The derivation above holds for any map under
// which bit j of every output cell depends only on bit j of the input cells, through the same
// matrix A for every bit position j (8 per plane): a stream cipher with a fixed nonce (A = I), a
// permutation of the pixels (A a permutation matrix), the fold cipher's colour form. A gray image
// has 8 bit positions per cell, so the probe images cover 8 cells each: 1 + ceil(cells / 8)
// chosen images for gray, 1 + ceil(cells / 24) for colour. An affine map that mixes bit positions
// (bit j of an output from bit i != j of an input) is outside the model: the attack then
// decrypts wrongly, which a comparison with the unseen image shows. Throws
// std::invalid_argument for a shape with no cells, planes other than 1 or 3, or more than
// kAffineAttackMaxCells cells.
std::size_t affineMapChosenImageCount(const ImageShape& shape);

// The learned affine map, eliminated once for decryption.
class AffineKey {
 public:
  // `columns`: the n columns A e_s, each as n bits in words of 64 (bit i of column s in word
  // i / 64 of column s); `constant`: c per cell, its bit positions (8 per plane) in one word.
  // Gray or colour shapes.
  AffineKey(ImageShape shape, const std::vector<std::uint64_t>& columns,
            std::vector<std::uint32_t> constant);

  // Decrypts a ciphertext of the shape. Throws std::invalid_argument on a wrong octet count.
  AttackDecryption decrypt(std::span<const std::uint8_t> cipher) const;

  const ImageShape& shape() const { return shape_; }
  std::size_t rank() const { return inverse_.rank(); }
  // The cells no ciphertext determines (0 when A is invertible).
  std::size_t lostCells() const { return inverse_.undeterminedCells(); }

 private:
  ImageShape shape_;
  Gf2Inverse inverse_;                   // A, eliminated
  std::vector<std::uint32_t> constant_;  // c per cell
};

struct AffineAttackResult {
  AffineKey key;
  std::size_t chosenImages = 0;  // the oracle calls made
};

// Runs the attack. Throws std::invalid_argument for a shape affineChosenImageCount refuses or an
// oracle answer of the wrong size.
AffineAttackResult attackAffine(const EncryptionOracle& oracle, const ImageShape& shape);
// The same on gray or colour images (affineMapChosenImageCount).
AffineAttackResult attackAffineMap(const EncryptionOracle& oracle, const ImageShape& shape);

}  // namespace chaosmix::attack
