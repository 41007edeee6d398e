// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The randomness tests on cipher images: the bits of one, or of the plain image under many keys.
// Kept apart from the measurements, so that the MEX functions, which do not carry the suite,
// link without it.

#include <chaosmix/analysis_randomness.h>
#include <chaosmix/image_cipher.h>

#include "analysis/analysis_input.h"
#include "analysis/seeded_draw.h"

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace chaosmix::analysis {

randomness::SetReport cipherImageRandomness(std::span<const std::uint8_t> cipherOctets,
                                            const randomness::Parameters& parameters,
                                            double alpha) {
  const randomness::BitSequence bits = randomness::BitSequence::fromOctets(cipherOctets);
  randomness::SetReport r = randomness::runAndJudge(std::span(&bits, 1), bits.size(), parameters,
                                                    alpha, 1);
  r.facts.push_back("the cipher image's " + std::to_string(bits.size()) +
                    " bits (octets in host order, most significant bit first), one sequence");
  return r;
}

randomness::SetReport keyedCipherRandomness(const ImageView& plain,
                                            const CipherUnderKey& cipherUnderKey,
                                            std::uint64_t seed, std::size_t images,
                                            const randomness::Parameters& parameters,
                                            double alpha, unsigned threads) {
  if (images == 0) throw std::invalid_argument("the number of cipher images must be at least 1");
  // A stream of keys of its own, apart from the analysis' other draws from the same seed.
  std::mt19937_64 rng(seed ^ 0x6b65797300000000ull);
  std::vector<randomness::BitSequence> sequences;
  sequences.reserve(images);
  for (std::size_t i = 0; i < images; ++i) {
    CipherKey key{};
    for (auto& octet : key) octet = static_cast<std::uint8_t>(drawBelow(rng, 256));
    sequences.push_back(
        randomness::BitSequence::fromOctets(cipherUnderKey(key)->encrypt(plain.octets)));
  }
  const std::size_t n = sequences.front().size();
  randomness::SetReport r = randomness::runAndJudge(sequences, n, parameters, alpha, threads);
  r.facts.push_back("the plain image under " + std::to_string(images) +
                    " random keys (seed " + std::to_string(seed) +
                    "): each cipher image's bits one sequence");
  return r;
}

randomness::SetReport keyedCipherRandomness(const ImageView& plain, const AnalysisOptions& options,
                                            std::size_t images,
                                            const randomness::Parameters& parameters,
                                            double alpha, unsigned threads) {
  validateAnalysisInput(plain, options);
  const ImageShape shape{plain.rows, plain.columns, plain.planes};
  // One encryption under each key: the one-call forms prepare only what it needs.
  const CipherUnderKey underKey = [&](const CipherKey& key) {
    return std::make_shared<const BuiltinCipher>(
        BuiltinCipher::forOneCall(options.cipher, key, shape, options.rounds, Direction::encrypt,
                                  LossyPolicy::allow)
            .withInterruption(options.interruption));
  };
  return keyedCipherRandomness(plain, underKey, options.seed, images, parameters, alpha,
                               threads);
}

}  // namespace chaosmix::analysis
