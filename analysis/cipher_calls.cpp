// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "analysis/cipher_calls.h"

#include <chaosmix/fold.h>

#include <memory>
#include <stdexcept>

namespace chaosmix::analysis {

namespace {

// Three planes map to colour and any other count maps to gray.
CellKind cellKind(const ImageView& image) {
  return image.planes == 3 ? CellKind::colour : CellKind::gray;
}

// The lambdas copy the shared_ptr, so the cipher lives as long as any copy of either Transform;
// the rounds are fixed here, and reach is computed once.
CipherCalls callsOf(std::shared_ptr<const CubeCipher> cipher, std::int32_t rounds) {
  const CubePermutationReach reach = cipher->reach();
  return {[=](std::span<const std::uint8_t> in) { return cipher->encrypt(in, rounds); },
          [=](std::span<const std::uint8_t> in) { return cipher->decrypt(in, rounds); },
          reach};
}

// For the fold cipher, reach is left value-initialised.
CipherCalls callsOf(std::shared_ptr<const FoldCipher> cipher, std::int32_t rounds) {
  return {[=](std::span<const std::uint8_t> in) { return cipher->encrypt(in, rounds); },
          [=](std::span<const std::uint8_t> in) { return cipher->decrypt(in, rounds); },
          {}};
}

}  // namespace

CipherCalls prepareCalls(const ImageView& image, const AnalysisOptions& options,
                         const CipherKey& key) {
  // Every cipher other than cube takes the fold path; the fold also needs the cell kind taken from
  // the plane count.
  if (options.cipher == Cipher::cube)
    return callsOf(std::make_shared<const CubeCipher>(key, image.rows, image.columns),
                   options.rounds);
  return callsOf(
      std::make_shared<const FoldCipher>(key, image.rows, image.columns, cellKind(image)),
      options.rounds);
}

CipherCalls prepareCalls(const ImageView& image, const AnalysisOptions& options,
                         const PreparedCipher& prepared) {
  const bool cube = options.cipher == Cipher::cube;
  // When the member for the chosen cipher is empty, a new cipher is prepared from options.key, and
  // the other member is ignored.
  if (cube ? !prepared.cube : !prepared.fold) return prepareCalls(image, options, options.key);
  const std::size_t rows = cube ? prepared.cube->rows() : prepared.fold->rows();
  const std::size_t columns = cube ? prepared.cube->columns() : prepared.fold->columns();
  // The cube is checked on rows and columns only, and the fold on its cell kind as well: a fold
  // prepared for 4 x 6 gray cells fails against a 4 x 6 three-plane image.
  if (rows != image.rows || columns != image.columns ||
      (!cube && prepared.fold->kind() != cellKind(image)))
    throw std::invalid_argument(
        "the prepared cipher does not fit the image: it is for " + std::to_string(rows) + " x " +
        std::to_string(columns) +
        (cube ? "" : prepared.fold->kind() == CellKind::gray ? " gray" : " colour") + " cells");
  // The prepared object is shared into the calls, not prepared again.
  return cube ? callsOf(prepared.cube, options.rounds) : callsOf(prepared.fold, options.rounds);
}

}  // namespace chaosmix::analysis
