// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "analysis/cipher_calls.h"

#include <chaosmix/fold.h>

#include <memory>

namespace chaosmix::analysis {

CipherCalls prepareCalls(const ImageView& image, const AnalysisOptions& options,
                         const CipherKey& key) {
  const std::int32_t rounds = options.rounds;
  if (options.cipher == Cipher::cube) {
    const auto cipher = std::make_shared<const CubeCipher>(key, image.rows, image.columns);
    return {[=](std::span<const std::uint8_t> in) { return cipher->encrypt(in, rounds); },
            [=](std::span<const std::uint8_t> in) { return cipher->decrypt(in, rounds); },
            cipher->reach()};
  }
  const CellKind kind = image.planes == 3 ? CellKind::colour : CellKind::gray;
  const auto cipher = std::make_shared<const FoldCipher>(key, image.rows, image.columns, kind);
  return {[=](std::span<const std::uint8_t> in) { return cipher->encrypt(in, rounds); },
          [=](std::span<const std::uint8_t> in) { return cipher->decrypt(in, rounds); },
          {}};
}

}  // namespace chaosmix::analysis
