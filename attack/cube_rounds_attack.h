// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// A chosen-plaintext attack on the cube cipher at any round count R >= 2. It uses that every
// round applies the same permutation, the same keystream and the same chain start: the rounds
// are one function F applied R times, and F commutes with the cipher.
//
// The round function. With S the round's input (n octets, the host's cell order):
//   T[t] = S[src(t)]                          the permutation (src: the plain cell t receives)
//   U[t] = h_t(T[t]) XOR U[t-1], U[-1] = σ    the diffusion, σ the chain start
//   F(S)[i] = U[n-1-i]                        the reversal
// with h_t(x) = ((x + k_t) mod 256) XOR k_t, k_t the keystream octet (only k_t mod 128
// matters, see one_round_attack.h). The ciphertext of R rounds is U of the last round, not
// reversed: C = reverse(F^R(P)). So G(P) = reverse(C) = F^R(P), and G(F(x)) = F(G(x)).
//
// Two facts give F at points the attack can compute without the key:
// - h_t(128) = 128 for every k_t (no carry reaches bit 7, whose flip XOR k_t undoes), so for
//   the constant image x0 = 128 everywhere, F(x0)[i] = σ XOR (128 when n-1-i is even) = q_σ,
//   whatever the permutation and keystream. Only σ is unknown: 256 candidates.
// - Commuting: with a_m = G^m(x0) and b_m = G^{m-1}(q_σ), b_m = F(a_m) for every m >= 1.
//   Both chains come from the oracle, one chosen image per step.
// Each pair (a_m, F(a_m)) shows per target cell t: d_m[t] = U_m[t] XOR U_m[t-1] =
// h_t(a_m[src(t)]). The attack recovers src(t) and k_t together: for each offset k it inverts
// h_k on the first d values of t and looks them up among the sources' signatures (their first
// chain values, packed into 64 bits), then checks the remaining pairs. A false match needs
// 64 bits to agree by chance (about n^2 * 128 / 2^64 false matches over the image).
//
// What the chains do not show. Every h_k keeps the 2-adic valuation of an octet (its lowest set
// bit; 0 stays 0), and on multiples of 2^v it depends only on the bits of k from v up. With v
// the valuation of σ (capped at 7), the images whose octets are multiples of 2^v are closed
// under F, and x0 is one of them: the chains never show the offset bits below v, and their
// octets carry 8 - v bits (signatures then take 64 / (8 - v) of them). Besides, a chain's bit
// planes can leave some cell's bit fixed, and then an offset bit of that cell stays open. An
// offset k' that differs from k_t in d of its low 7 bits agrees with it on a random octet with
// probability 2^-d, so M pairs leave about 7 n 2^-M cells open by chance; the attack takes
// M = max(bitlength(n) + 13, 64 / (8 - v)) pairs and checks every cell for a second fitting
// offset.
// - Complete key (σ odd, no cell open): the key must reproduce the a chain (F^R(x0) = a_1,
//   F^R(a_m) = a_{m+1}); decryption is then F^-1 applied R times, without the oracle.
// - Otherwise the attack keeps the permutation and decrypts plane by plane through the oracle
//   (adaptive chosen plaintexts). The cipher is triangular in the bit planes: permutation,
//   reversal and chain act on each plane alike, and bit j of h_t(x) is x_j XOR the carry into
//   bit j, which depends only on lower bits. So bit plane j of G(x) is A x_j XOR f_j(planes
//   below j), with one GF(2)-linear A = (reverse . prefix-XOR . permutation)^R for all planes,
//   inverted in O(R n) from src. f_0 is bit 0 of G(0) (a_1 shows it); for j = 1 .. 7 the image
//   holding the planes solved so far (higher planes 0) gives f_j: 7 chosen images per
//   ciphertext. The key is accepted once this decryption takes a_2 back to a_1 (7 images more).
//
// The chain start σ: the constant-128 image's successor q_c is asked for every c (256 images).
// For the right c, d_1 = h applied cell by cell to a permutation of a_1, so the valuation
// histograms of d_1 and a_1 agree. Candidates that pass are tried in order; each costs its b
// chain, and is accepted by the checks above.
//
// Chosen images: 1 (x0) + 256 (the q_c) + (M - 1) (the a chain) + (M - 1) per candidate σ
// tried, + 7 for the check when the key is not complete; with one candidate and a complete
// key, 255 + 2 M: for 512 x 512 (n = 2^18, M = 32) 319. Decrypting through the oracle adds 7
// per ciphertext. Wrong candidates pass the histogram mostly on small images.
//
// Cells the permutation does not reach (a lossy cube permutation): the first round leaves such
// a cell 0, later rounds leave the previous round's octet there, so the first round is not F
// and G no longer commutes with F. No candidate then reproduces the chains; the attack reports
// that it found no key and recovers nothing (decryption with the key cannot restore such an
// image either).
#include <chaosmix/attack.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chaosmix::attack {

// The largest cell count taken (1024 x 1024): the chains hold 2 M octets per cell, and the
// matching tries up to 128 offsets per cell.
inline constexpr std::size_t kCubeRoundsAttackMaxCells = 1024 * 1024;

// M = bitlength(cells) + 13, the pairs (a_m, F(a_m)) the attack collects for an odd chain
// start (more, 64 / (8 - v), for a chain start of valuation v when that is larger).
std::size_t cubeRoundsPairCount(std::size_t cells);

// 255 + 2 M: the chosen images when the first chain-start candidate is the right one and the
// key is complete; the least the attack asks for when it finds a key. Throws
// std::invalid_argument for a shape that is not gray, has no cells, or exceeds
// kCubeRoundsAttackMaxCells.
std::size_t cubeRoundsChosenImageCount(const ImageShape& shape);

// The recovered round function: src, k_t mod 128 and σ; applied R times backwards to decrypt,
// or, when the offsets are not all known, the permutation and the oracle.
class CubeRoundsKey {
 public:
  CubeRoundsKey() = default;  // no key found
  CubeRoundsKey(ImageShape shape, std::int32_t rounds, std::vector<std::uint32_t> source,
                std::vector<std::uint8_t> offset, std::uint8_t seed);

  // Decrypts a ciphertext of the shape; when no key was found, recovers nothing. Throws
  // std::invalid_argument on a wrong octet count.
  AttackDecryption decrypt(std::span<const std::uint8_t> cipher) const;
  // F applied R times, in cipher order (the ciphertext of `image` under the recovered key).
  std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> image) const;

  // Makes decryption go plane by plane through the oracle (see above); `planeZero` is bit 0 of
  // G(0), cell by cell in G's order. The key keeps a copy of the oracle.
  void decryptThrough(EncryptionOracle oracle, std::vector<std::uint8_t> planeZero);

  bool found() const { return found_; }
  // Whether decryption needs no oracle: every offset bit was recovered.
  bool complete() const { return complete_; }
  const std::vector<std::uint32_t>& source() const { return source_; }
  std::uint8_t seed() const { return seed_; }
  const std::vector<std::uint8_t>& offset() const { return offset_; }

 private:
  ImageShape shape_;
  std::int32_t rounds_ = 0;
  std::vector<std::uint32_t> source_;  // source_[t]: the cell of S that T[t] takes
  std::vector<std::uint8_t> offset_;   // k_t mod 128
  std::uint8_t seed_ = 0;
  bool found_ = false;
  bool complete_ = false;
  EncryptionOracle oracle_;             // for plane-by-plane decryption
  std::vector<std::uint8_t> planeZero_;  // bit 0 of G(0)

  std::vector<std::uint8_t> inverseLinearPart(const std::vector<std::uint8_t>& y) const;
};

struct CubeRoundsAttackResult {
  CubeRoundsKey key;
  std::size_t chosenImages = 0;  // the oracle calls made
};

// Runs the attack against an oracle that encrypts with `rounds` rounds (2 or more). Throws
// std::invalid_argument for a shape cubeRoundsChosenImageCount refuses, rounds below 2, or an
// oracle answer of the wrong size.
// `batch`, when given, takes the chosen images that do not depend on earlier answers (the 256
// chain starts with the constant image; the steps of the a chain and of a candidate's b chain,
// two at a time); the same images are asked for either way. `threads` is how many threads the
// attack's own work may use (matching the chains, the starts' histograms, checking the key): 1
// starts none; the result is the same whatever the count.
CubeRoundsAttackResult attackCubeRounds(const EncryptionOracle& oracle, const ImageShape& shape,
                                        std::int32_t rounds, const EncryptionBatch& batch = {},
                                        std::size_t threads = 1);

}  // namespace chaosmix::attack
