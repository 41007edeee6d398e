// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The NIST SP 800-22 tests in the cipher analysis: the bits of cipher images (host order, each
// octet most significant bit first) as sequences.

#include <chaosmix/analysis.h>
#include <chaosmix/analysis_export.h>
#include <chaosmix/randomness_report.h>

#include <functional>
#include <memory>

namespace chaosmix::analysis {

// The suite on one cipher image's bits, one sequence.
CHAOSMIX_ANALYSIS_EXPORT randomness::SetReport cipherImageRandomness(
    std::span<const std::uint8_t> cipherOctets, const randomness::Parameters& parameters,
    double alpha);

// The plain image encrypted under `images` keys drawn at random from options.seed (each key's
// 16 octets uniform; options.key is not used), each cipher image one sequence: the set's
// proportion and uniformity verdicts. The plain image stays the same so that what the set
// measures is the cipher hiding a real image's structure (random plain images would give
// random cipher images under any permutation or XOR, however weak). Throws as analyzeCipher.
CHAOSMIX_ANALYSIS_EXPORT randomness::SetReport keyedCipherRandomness(
    const ImageView& plain, const AnalysisOptions& options, std::size_t images,
    const randomness::Parameters& parameters, double alpha, unsigned threads);

// A cipher of 128-bit keys: the cipher under `key`, prepared for the plain image's shape.
using CipherUnderKey = std::function<std::shared_ptr<const ImageCipher>(const CipherKey& key)>;

// The same for any such cipher (a control cipher, say), the keys drawn from `seed` as above.
CHAOSMIX_ANALYSIS_EXPORT randomness::SetReport keyedCipherRandomness(
    const ImageView& plain, const CipherUnderKey& cipherUnderKey, std::uint64_t seed,
    std::size_t images, const randomness::Parameters& parameters, double alpha,
    unsigned threads);

}  // namespace chaosmix::analysis
