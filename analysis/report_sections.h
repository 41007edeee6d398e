// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The parts of the cipher analysis's report beyond the statistics: the differentials' summary
// rows and failing cases, the robustness results and the attack section.

#include <chaosmix/analysis.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace chaosmix::analysis {

// The most cases out of `cases` that may fail a test of level `alpha` while the whole passes:
// the smallest k with P(X > k) <= alpha for X binomial(cases, alpha), the failures an ideal
// cipher gives by chance.
std::size_t tolerableFailures(std::size_t cases, double alpha);

// Per plane and rate, a mean row (mean, extremes) and a passing row (the cases that pass,
// judged against cases - tolerableFailures), for the changed octets and the key bits.
void addDifferentialSummaryRows(std::vector<MetricRow>& rows, const Differentials& d,
                                const ImageView& plain);

// The changed octets and key bits that fail, in words ("none" when none); at most `shown`
// named, then "and N more".
std::string failingOctetsText(const std::vector<std::size_t>& octets, const ImageView& plain,
                              std::size_t shown);
std::string failingKeyBitsText(const std::vector<unsigned>& bits, std::size_t shown,
                               const ImageCipher& cipher);

std::vector<RobustnessResult> robustnessResults(std::span<const RobustnessRow> rows);

// Runs the chosen-plaintext attack on the plain image with an oracle over `cipher` (the
// attack sees only ciphertexts). The report keeps the numbers, not the decrypted image.
attack::AttackResult attackPlainImage(const ImageView& plain, const ImageCipher& cipher);

// The paragraph the report closes its attack section with.
extern const char* const kNecessaryNotSufficient;

}  // namespace chaosmix::analysis
