// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The suite: the fifteen tests in NIST's order, over one sequence or many (on several threads),
// and the document's judgement of a set of sequences.

#include "analysis/randomness/special_functions.h"
#include "analysis/randomness/test_support.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace chaosmix::randomness {
namespace {

// The position of each name must match the order in which runSuite pushes the results, because
// index t means the same test in both.
constexpr std::array<std::string_view, kSuiteTests> kNames = {
    "frequency",         "block_frequency",
    "cumulative_sums_forward", "cumulative_sums_backward",
    "runs",              "longest_run",
    "rank",              "dft",
    "non_overlapping_template", "overlapping_template",
    "universal",         "approximate_entropy",
    "random_excursions", "random_excursions_variant",
    "serial",            "linear_complexity"};

void require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

}  // namespace

std::string_view suiteTestName(std::size_t test) { return kNames.at(test); }

void validateParameters(const Parameters& p) {
  require(p.blockFrequencyBlockLength >= 1, "block frequency M must be at least 1");
  require(p.nonOverlappingTemplateLength >= 2 && p.nonOverlappingTemplateLength <= 21,
          "non-overlapping template m must lie in 2..21");
  require(p.nonOverlappingBlocks >= 1 && p.nonOverlappingBlocks <= 100,
          "non-overlapping template N must lie in 1..100");
  require(p.overlappingTemplateLength >= 1 && p.overlappingTemplateLength <= 32,
          "overlapping template m must lie in 1..32");
  require(p.overlappingBlockLength >= p.overlappingTemplateLength,
          "overlapping template M must be at least m");
  // The suite takes only what its tests can judge whatever the length: the universal test's
  // table of expected values holds for 6 <= L <= 16, the linear complexity test's classes for
  // 500 <= M <= 5000, the non-overlapping template test's approximation for N <= 100. Any other
  // value would give n/a on every sequence, after the work.
  require(p.universalBlockLength == 0 ||
              (p.universalBlockLength >= 6 && p.universalBlockLength <= 16),
          "universal L must lie in 6..16 (0: from the length)");
  // A number of initial blocks can only be given together with an explicit block length.
  require(p.universalInitBlocks == 0 || p.universalBlockLength != 0,
          "universal Q needs an explicit L");
  require(p.approximateEntropyBlockLength >= 1 && p.approximateEntropyBlockLength <= 23,
          "approximate entropy m must lie in 1..23");
  require(p.serialBlockLength >= 2 && p.serialBlockLength <= 24, "serial m must lie in 2..24");
  require(p.linearComplexityBlockLength >= 500 && p.linearComplexityBlockLength <= 5000,
          "linear complexity M must lie in 500..5000");
}

// Validates the parameters on every call, including each per-sequence call from the threaded
// overload. The push order defines the test indices.
SuiteResult runSuite(const BitSequence& bits, const Parameters& p) {
  validateParameters(p);
  const Arithmetic a = p.arithmetic;
  SuiteResult s;
  s.tests.reserve(kSuiteTests);
  s.tests.push_back(frequency(bits));
  s.tests.push_back(blockFrequency(bits, p.blockFrequencyBlockLength));
  s.tests.push_back(cumulativeSums(bits, false, a));
  s.tests.push_back(cumulativeSums(bits, true, a));
  s.tests.push_back(runs(bits, a));
  s.tests.push_back(longestRunOfOnes(bits, a));
  s.tests.push_back(binaryMatrixRank(bits));
  s.tests.push_back(discreteFourierTransform(bits));
  s.tests.push_back(
      nonOverlappingTemplate(bits, p.nonOverlappingTemplateLength, p.nonOverlappingBlocks, a));
  s.tests.push_back(
      overlappingTemplate(bits, p.overlappingTemplateLength, p.overlappingBlockLength, a));
  s.tests.push_back(universal(bits, p.universalBlockLength, p.universalInitBlocks));
  s.tests.push_back(approximateEntropy(bits, p.approximateEntropyBlockLength, a));
  s.tests.push_back(randomExcursions(bits, a));
  s.tests.push_back(randomExcursionsVariant(bits, a));
  s.tests.push_back(serial(bits, p.serialBlockLength));
  s.tests.push_back(linearComplexity(bits, p.linearComplexityBlockLength, a));
  return s;
}

std::vector<SuiteResult> runSuite(std::span<const BitSequence> sequences, const Parameters& p,
                                  unsigned threads) {
  validateParameters(p);
  std::vector<SuiteResult> out(sequences.size());
  // Zero means one thread per hardware thread, at least one. The count is then capped at the
  // number of sequences, so with no sequences no worker is started and work() finds nothing to do.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, sequences.size()));
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&]() {
    // An atomic counter hands out the sequence indices. Each slot of out is written by exactly one
    // thread, so no lock is needed to write it.
    for (std::size_t i; (i = next.fetch_add(1)) < sequences.size();) {
      try {
        out[i] = runSuite(sequences[i], p);
      } catch (...) {
        const std::lock_guard lock(failureLock);
        // Only the first exception is kept, and the other sequences are still processed. The
        // exception is rethrown after every worker has been joined.
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> workers;
  // The calling thread is the last worker, which is why t starts at 1.
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& t : workers) t.join();
  if (failure) std::rethrow_exception(failure);
  return out;
}

// Counts a P-value as passing when it is at least alpha; NaN never passes and falls into bin 0. P
// = 1 gives floor(10) = 10, which the clamp moves to bin 9.
LineSummary summarizeLine(std::span<const double> pValues, double alpha, Arithmetic arithmetic) {
  LineSummary l;
  l.sequences = pValues.size();
  for (const double pv : pValues) {
    if (pv >= alpha) ++l.passing;
    const double bin = std::floor(pv * 10);
    ++l.bins[std::isnan(pv) ? 0 : static_cast<std::size_t>(std::clamp(bin, 0.0, 9.0))];
  }
  const double s = static_cast<double>(l.sequences);
  if (l.sequences == 0) {
    l.proportion = std::numeric_limits<double>::quiet_NaN();
    l.intervalLow = l.intervalHigh = std::numeric_limits<double>::quiet_NaN();
    l.uniformityPassed = true;
    return l;
  }
  const double pHat = 1 - alpha;
  // The interval is 1 - alpha plus or minus 3 sqrt(alpha(1-alpha)/s). With alpha 0.01 and s = 100
  // it is [0.96015, 1.01985], which the reference arithmetic truncates to [0.96, 1.01].
  const double half = 3 * std::sqrt(pHat * alpha / s);
  l.proportion = static_cast<double>(l.passing) / s;
  l.intervalLow = pHat - half;
  l.intervalHigh = pHat + half;
  if (l.sequences == 1) {
    // One sequence is judged by its P-value alone (the program's truncated bound would be 0).
    l.proportionPassed = l.passing == 1;
  } else if (arithmetic == Arithmetic::reference) {
    // The program's pass-count bounds, truncated to integers: the interval it applies.
    l.intervalLow = std::trunc(l.intervalLow * s) / s;
    l.intervalHigh = std::trunc(l.intervalHigh * s) / s;
    l.proportionPassed = l.proportion >= l.intervalLow && l.proportion <= l.intervalHigh;
  } else {
    l.proportionPassed = l.proportion >= l.intervalLow && l.proportion <= l.intervalHigh;
  }
  l.uniformityPassed = true;
  // A chi-square over ten bins, with nine degrees of freedom, hence igamc(4.5, chi/2). Lines of
  // fewer than ten sequences pass without a uniformity P-value. With s = 105 the expected count
  // per bin is 10 under the reference arithmetic and 10.5 otherwise.
  if (l.sequences >= 10) {
    const double expected =
        arithmetic == Arithmetic::reference ? std::floor(s / 10) : s / 10;
    double chi = 0;
    for (const std::size_t f : l.bins) {
      chi += (static_cast<double>(f) - expected) * (static_cast<double>(f) - expected) / expected;
    }
    l.uniformityP = igamc(4.5, chi / 2);
    l.uniformityPassed = *l.uniformityP >= 0.0001;
  }
  return l;
}

// The number of lines is the largest P-value count among the applicable results, and line i holds
// every applicable sequence with more than i values. If no result is applicable, the test stays
// unjudged with a NaN proportion. Otherwise it passes only if every line passes, and it keeps the
// lowest proportion and the lowest uniformity P-value over all lines.
TestSummary summarizeTest(std::span<const TestResult* const> results, double alpha,
                          Arithmetic arithmetic) {
  TestSummary t;
  std::size_t positions = 0;
  for (const TestResult* r : results) {
    if (r->applicable) positions = std::max(positions, r->pValues.size());
  }
  t.proportion = std::numeric_limits<double>::quiet_NaN();
  if (positions == 0) return t;
  t.judged = true;
  t.passed = true;
  std::vector<double> line;
  for (std::size_t i = 0; i < positions; ++i) {
    line.clear();
    for (const TestResult* r : results) {
      if (r->applicable && i < r->pValues.size()) line.push_back(r->pValues[i]);
    }
    LineSummary l = summarizeLine(line, alpha, arithmetic);
    t.passed = t.passed && l.proportionPassed && l.uniformityPassed;
    if (std::isnan(t.proportion) || l.proportion < t.proportion) t.proportion = l.proportion;
    if (l.uniformityP && (!t.uniformityP || *l.uniformityP < *t.uniformityP)) {
      t.uniformityP = l.uniformityP;
    }
    t.lines.push_back(l);
  }
  return t;
}

}  // namespace chaosmix::randomness
