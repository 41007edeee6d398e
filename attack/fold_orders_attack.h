// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// A chosen-plaintext attack on the fold cipher at two and three rounds, gray or colour, at any
// image size: it recovers the rounds' fold orders themselves (two permutations of the cells)
// instead of the n x n matrix over GF(2) they make, so its memory and time grow as the cell
// count, not as its square and cube.
//
// The structure. On the lowest bit of every cell (and, in the colour form, on each of the 24
// bits of a cell alike) one round is x -> L P x XOR c: P the round's fold order (output position
// w takes cell order[w]), L the prefix XOR along the positions (y_w = s_w XOR y_{w-1}), c a
// constant from the keystream and chain start (see fold_gray_attack.h and affine_attack.h). Two
// rounds give
//   Y_0 = L P_B L P_A X_0 XOR c_0,
// A the key's fold order (rounds 1 and 3), B its reversal's (round 2). L is known, so every
// answer is turned into T x = L^-1 (Y_0(x) XOR Y_0(0)) = P_B L P_A x (three rounds: P_A L P_B L
// P_A x).
//
// Round 1 from weights. For the image holding 1 at cell s (0 elsewhere), L P_A e_s is the
// suffix of positions from posA(s) (the position at which order A lists s) to n - 1, and P_B
// only moves its ones: T e_s has n - posA(s) ones, whatever B is. One such image gives one
// cell's position in round 1.
//
// The fold order needs few positions. The key's box is P x Q x R cells (cell s = u + P v + P Q z),
// fixed by the image's cell count and a shuffle of its prime factors: the attack tries every box
// the dealing of the factors can give (one for 512 x 512: 64 x 64 x 64). An order is fixed by two
// stripe lists (widths 1 to 30 cutting Q and P; q-stripes outermost, then p-stripes, then the
// layers z, then v, then u), and the cell (u, v, z) in q-stripe [v0, v0 + qw) and p-stripe
// [u0, u0 + pw) sits at
//   w = v0 P R + u0 qw R + z qw pw + (v - v0) pw + (u - u0).
// - The cells (0, v, 0), v = 0 .. Q-1: w = v0 P R + (v - v0) pw_0, which equals v P R exactly
//   when v starts a q-stripe (pw_0 < P R otherwise; if pw_0 = P R there is one p-stripe and
//   R = 1, and every q-list gives the same order). So Q images give the q-stripes.
// - The cells (u, v_m, 0), u = 0 .. P-1, in the widest q-stripe [v_m, v_m + qw_m): w - v_m P R
//   = u0 qw_m R + (u - u0), which equals u qw_m R exactly when u starts a p-stripe (qw_m R = 1
//   means every q-stripe is one wide and R = 1: every p-list gives the same order). P images
//   more give the p-stripes.
// A box is accepted when 8 cells drawn at random sit where its order puts them.
//
// Round 2 generically. Knowing A, any vector V of positions after round 1's prefix XOR is
// reached by the image x = P_A^-1 L^-1 V, and T x = P_B V. With V_b = {w : bit b of w is 1},
// bit b of order_B[w'] is bit w' of T x_b: ceil(log2 n) images give B, with no assumption on
// its form. A random image, whose lowest plane (all 24 bit planes in colour) must come out as
// A predicts, checks the whole; a box that fails it gives way to the next.
//
// Decryption. A^-1 = P_A^-1 L^-1 P_B^-1 L^-1 costs 4 passes over the cells. Colour: the 24 bit
// planes share A and the zero image's ciphertext holds their constants, so X = A^-1 (Y XOR C)
// on whole 24-bit cells. Gray: the planes above the lowest carry a function of the planes below
// (the keystream is added modulo 256), read as in the bit-plane attack from the image of the
// planes found so far: 7 adaptive chosen images per ciphertext.
//
// Chosen images at two rounds: the zero image, Q + P - 1 probes, 8 checks,
// ceil(log2 n) for B and 1 final check, each image carrying one probe in gray and 24 (one per
// bit position) in colour; boxes that fail add their own probes. 512 x 512: 155 gray, 10 colour
// (plus 7 per gray decryption). Memory: a few vectors of n words; time: O(n) per image.
//
// Three rounds: T = P_A L P_B L P_A. Take cells a, b next to each other in order A
// (posA(b) = posA(a) + 1): P_A (e_a XOR e_b) is two neighbouring positions, L makes it the single
// position posA(a), P_B moves it to k = posB(posA(a)), L makes the suffix from k, and the last
// P_A gives
//   T (e_a XOR e_b) = {w : order_A[w] >= k},
// the positions at which order A lists a cell of index k or more. Order A lists the blocks
// (q-stripe i, p-stripe j) one after the other, each z-major, then v, then u: within a block the
// cell index grows with the position, so the set is a suffix of every block. When PQ <= k <=
// (R - 1) PQ every block starts outside it (its first cell lies in layer 0) and ends inside it
// (its last cell lies in layer R - 1): the runs of ones end exactly at the block ends. The run
// lengths are the block sizes qw_i pw_j R, which give both stripe lists (for each count of
// p-stripes that divides the block count: qw_i = the sum of row i / P, pw_j = block (0, j) /
// qw_0, every block checked). Neighbours in order A: cells s and s + 1 within a p-stripe, s and
// s + P when the p-stripe is 1 wide, s and s + PQ when the q-stripe is too; the attack draws
// cells at random (a threshold falls in the range for about (R - 2) / R of them) and pairs each
// with its neighbour along u, v or z in turn, up to 48 pairs per box, one pair per image in gray
// and 24 in colour. Each order found is checked as at two rounds: order B is read through it
// (the outer P_A peeled off each answer: P_A^-1, then L^-1) and a random image must come out
// right. A box of fewer than 3 layers has no such threshold; the attack does not reach keys
// whose box is one (unless its order is fixed: P R = 1 or Q R = 1). 512 x 512 at three rounds:
// 21 gray images (1 pair), 4 colour, when the first pairs fit.
//
// Why four rounds are not reached. T = P_B L P_A L P_B L P_A: the threshold set above passes
// through L and P_B once more, and its runs no longer show the blocks of order A; nor does the
// weight of a single-bit image locate a cell, as at two rounds, since it depends on the unknown
// orders in between. With M = P_B L P_A (the two-round map) four rounds are M L M; recovering M
// from that is the open step.
#include <chaosmix/attack.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chaosmix::attack {


// A box the key may have formed: P x Q x R cells, P * Q * R the cell count.
struct FoldBoxGuess {
  std::size_t P = 0, Q = 0, R = 0;
  friend bool operator==(const FoldBoxGuess&, const FoldBoxGuess&) = default;
};

// Every box the dealing of the cell count's prime factors (shuffled in any order, dealt in turn
// onto P, Q and R, then P and R exchanged if P < R, then Q and R if Q < R) can give, each once.
std::vector<FoldBoxGuess> foldBoxCandidates(std::size_t cells);

// The least number of chosen images the attack makes at 2 or 3 rounds (a box that fails, and at
// three rounds a pair of cells that is not next to each other in order A, add images), without
// the 7 per gray decryption. Throws std::invalid_argument for a shape with no cells, planes
// other than 1 or 3, more than 2147483647 cells, or another round count.
std::size_t foldOrdersChosenImageCount(const ImageShape& shape, std::int32_t rounds);

// Whether some box of the shape's cell count is one the attack reaches at the round count: any
// at two rounds; at three a box of 3 layers or more, or one whose order is fixed (P R = 1 or
// Q R = 1). False for other round counts. Throws as foldOrdersChosenImageCount for the shape.
bool foldOrdersAttackReaches(const ImageShape& shape, std::int32_t rounds);

// The two fold orders recovered (empty when no box passed the checks), the zero image's
// ciphertext, and for gray a copy of the oracle for the plane-by-plane decryption.
class FoldOrdersKey {
 public:
  FoldOrdersKey(ImageShape shape, std::int32_t rounds, std::vector<std::uint32_t> orderA,
                std::vector<std::uint32_t> orderB, std::vector<std::uint8_t> zeroCipher,
                EncryptionOracle oracle);

  bool found() const { return !orderA_.empty(); }
  // order[w] = the cell listed at position w: A in rounds 1 and 3 (the key's), B in round 2 (its
  // reversal's).
  const std::vector<std::uint32_t>& orderA() const { return orderA_; }
  const std::vector<std::uint32_t>& orderB() const { return orderB_; }

  // Decrypts a ciphertext of the shape (gray: asking the oracle for 7 images, counted in the
  // result). Nothing found: nothing recovered. Throws std::invalid_argument on a wrong octet
  // count.
  AttackDecryption decrypt(std::span<const std::uint8_t> cipher) const;

 private:
  ImageShape shape_;
  std::int32_t rounds_;
  std::vector<std::uint32_t> orderA_, orderB_;
  std::vector<std::uint8_t> zeroCipher_;
  EncryptionOracle oracle_;
};

struct FoldOrdersAttackResult {
  FoldOrdersKey key;
  std::size_t chosenImages = 0;  // the oracle calls made before any decryption
  FoldBoxGuess box;             // the box accepted (all 0 when none was)
};

// Runs the attack on an oracle encrypting with `rounds` (2 or 3) rounds. Throws
// std::invalid_argument for what foldOrdersChosenImageCount refuses or an oracle answer of the
// wrong size.
FoldOrdersAttackResult attackFoldOrders(const EncryptionOracle& oracle, const ImageShape& shape,
                                        std::int32_t rounds);

}  // namespace chaosmix::attack
