// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The NIST SP 800-22 suite over a set of sequences, judged and rendered: a text table, JSON
// (one fixed shape that other tools read) and a self-contained HTML page with the histogram of
// each test's P-values. Part of chaosmix::analysis (which renders these reports beside its own),
// not of chaosmix::randomness: hence the analysis's export macro.

#include <chaosmix/analysis_export.h>
#include <chaosmix/randomness.h>

#include <array>
#include <string>
#include <vector>

namespace chaosmix::randomness {

struct SetReport {
  std::size_t bitsPerSequence = 0;
  double alpha = 0.01;
  Parameters parameters;
  std::vector<SuiteResult> results;             // one per sequence
  std::array<TestSummary, kSuiteTests> summaries;
  std::vector<std::string> facts;               // free lines shown above the table (source, ...)
};

// Runs the suite on every sequence (on `threads` workers; 0: all cores) and judges the set.
// Throws std::invalid_argument for alpha outside (0, 1) or bad parameters.
CHAOSMIX_ANALYSIS_EXPORT SetReport runAndJudge(std::span<const BitSequence> sequences,
                                               std::size_t bitsPerSequence,
                                               const Parameters& parameters, double alpha,
                                               unsigned threads);
// Judges results already computed.
CHAOSMIX_ANALYSIS_EXPORT SetReport judge(std::vector<SuiteResult> results,
                                         std::size_t bitsPerSequence, const Parameters& parameters,
                                         double alpha);

CHAOSMIX_ANALYSIS_EXPORT std::string renderRandomnessText(const SetReport& report);
// {"bits_per_sequence": n, "sequences": m, "alpha": a, "tests": [{"name", "p_values",
// "proportion", "proportion_interval", "uniformity_p", "passed"}, ...]}; null where a test does
// not apply (and for proportion, interval, uniformity and verdict when no sequence applies).
CHAOSMIX_ANALYSIS_EXPORT std::string renderRandomnessJson(const SetReport& report);
CHAOSMIX_ANALYSIS_EXPORT std::string renderRandomnessHtml(const SetReport& report,
                                                          const std::string& title);
// The page's body part alone (its own style, the table and the histograms) under an <h2>
// heading, for embedding in another page.
CHAOSMIX_ANALYSIS_EXPORT std::string renderRandomnessSection(const SetReport& report,
                                                             const std::string& heading);

}  // namespace chaosmix::randomness
