// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The fifteen statistical tests of NIST SP 800-22 Rev. 1a over a bit sequence, and the
// document's judgement of a set of sequences (proportion passing, uniformity of P-values).
//
// Bits are held one bit per bit. From octets, each octet gives 8 bits, most significant first;
// from text, the characters '0' and '1' (everything else is ignored), as NIST's data files.
//
// Two arithmetics: NIST's reference program (sts-2.1.2) departs from its own document in a few
// places; the default follows the program (which produced the document's Appendix B and the
// published tables), `Arithmetic::document` follows the document's formulas everywhere:
//   runs prerequisite        program: fails when |pi - 1/2| > tau      document: >= tau
//   longest run, M = 8, 128  program: exact class probabilities        document: 4 decimals
//   overlapping template     program: compound-Poisson probabilities   document: exact (Rev. 1a)
//   linear complexity pi_0   program: 0.01047                          document: 0.010417
//   cumulative sums bounds   program: C integer truncation             document: floor
//   random excursions gate   program: J < max(0.005 sqrt(n), 500)      document: J < 500
//   approximate entropy      program: always applicable                document: m < floor(log2 n) - 5
//   non-overlapping, m >= 10 program: at most 148 templates            document: every template
//   set of sequences         program: integer pass-count bounds and    document: the interval and
//                            expected bin count floor(s / 10)                    s / 10

#include <chaosmix/randomness_export.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chaosmix::randomness {

// ---------------------------------------------------------------------------------------------
// Bit sequences

class CHAOSMIX_RANDOMNESS_EXPORT BitSequence {
 public:
  BitSequence() = default;
  // The first `bitCount` bits of the octets (all of them by default), each octet MSB first.
  static BitSequence fromOctets(std::span<const std::uint8_t> octets,
                                std::size_t bitCount = static_cast<std::size_t>(-1));
  // The characters '0' and '1' of the text, in order; every other character is ignored.
  static BitSequence fromAscii(std::string_view text);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool operator[](std::size_t i) const { return (words_[i >> 6] >> (63 - (i & 63))) & 1u; }
  void pushBack(bool bit);
  // Bits [start, start + count); throws std::out_of_range when they do not lie in the sequence.
  BitSequence slice(std::size_t start, std::size_t count) const;
  // The `width` (1..64) bits from `start`, the first bit most significant; bits past the end
  // read as 0.
  std::uint64_t window(std::size_t start, unsigned width) const;
  // Number of ones among bits [start, start + count).
  std::size_t countOnes(std::size_t start, std::size_t count) const;
  std::size_t countOnes() const { return countOnes(0, size_); }
  // Bit i in word i / 64 at bit 63 - i % 64; the bits past the end are 0.
  std::span<const std::uint64_t> words() const { return words_; }

 private:
  std::vector<std::uint64_t> words_;
  std::size_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Parameters and results

enum class Arithmetic { reference, document };

struct Parameters {
  std::size_t blockFrequencyBlockLength = 128;     // M
  unsigned nonOverlappingTemplateLength = 9;       // m, 2..21
  std::size_t nonOverlappingBlocks = 8;            // N
  unsigned overlappingTemplateLength = 9;          // m
  std::size_t overlappingBlockLength = 1032;       // M
  unsigned universalBlockLength = 0;               // L; 0: from the length (6..16)
  std::size_t universalInitBlocks = 0;             // Q; 0: 10 * 2^L
  unsigned approximateEntropyBlockLength = 10;     // m
  unsigned serialBlockLength = 16;                 // m
  std::size_t linearComplexityBlockLength = 500;   // M
  Arithmetic arithmetic = Arithmetic::reference;
};

// One test on one sequence. The P-values are always computed when the arithmetic is defined;
// when a precondition of the document fails for this length (too short, too few blocks or
// cycles), `applicable` is false, `reason` says why, and the P-values must not be used.
struct TestResult {
  bool applicable = true;
  std::string reason;
  std::vector<double> statistics;        // chi-square or similar, one per P-value where there is one
  std::vector<double> pValues;
  std::vector<std::uint64_t> counts;     // the class counts nu (or W, xi) where the test has them
  std::size_t cycles = 0;                // random excursions: J
};

// ---------------------------------------------------------------------------------------------
// The fifteen tests

CHAOSMIX_RANDOMNESS_EXPORT TestResult frequency(const BitSequence& bits);
CHAOSMIX_RANDOMNESS_EXPORT TestResult blockFrequency(const BitSequence& bits,
                                                     std::size_t blockLength);
CHAOSMIX_RANDOMNESS_EXPORT TestResult runs(const BitSequence& bits,
                                           Arithmetic arithmetic = Arithmetic::reference);
// M, K and the classes from the length (8, 128 or 10^4 bits per block).
CHAOSMIX_RANDOMNESS_EXPORT TestResult
longestRunOfOnes(const BitSequence& bits, Arithmetic arithmetic = Arithmetic::reference);
// counts = {full rank, rank - 1, lower}.
CHAOSMIX_RANDOMNESS_EXPORT TestResult binaryMatrixRank(const BitSequence& bits,
                                                       std::size_t rows = 32,
                                                       std::size_t columns = 32);
// statistics = {d}; counts = {N_1}.
CHAOSMIX_RANDOMNESS_EXPORT TestResult discreteFourierTransform(const BitSequence& bits);
// One P-value per template (each `length` bits, first bit most significant); counts = W_j of the
// last template.
CHAOSMIX_RANDOMNESS_EXPORT TestResult
nonOverlappingTemplate(const BitSequence& bits, std::span<const std::uint32_t> templates,
                       unsigned length, std::size_t blocks = 8);
// The suite's form: every aperiodic template of the length (or the program's 148 for m >= 10).
CHAOSMIX_RANDOMNESS_EXPORT TestResult nonOverlappingTemplate(const BitSequence& bits,
                                                             unsigned length, std::size_t blocks,
                                                             Arithmetic arithmetic);
CHAOSMIX_RANDOMNESS_EXPORT TestResult
overlappingTemplate(const BitSequence& bits, unsigned length = 9, std::size_t blockLength = 1032,
                    Arithmetic arithmetic = Arithmetic::reference);
// statistics = {f_n, sum}; L = 0 chooses L from the length, Q = 0 takes 10 * 2^L.
CHAOSMIX_RANDOMNESS_EXPORT TestResult universal(const BitSequence& bits, unsigned blockLength = 0,
                                                std::size_t initBlocks = 0);
CHAOSMIX_RANDOMNESS_EXPORT TestResult
linearComplexity(const BitSequence& bits, std::size_t blockLength = 500,
                 Arithmetic arithmetic = Arithmetic::reference);
// statistics = {del psi^2, del^2 psi^2}.
CHAOSMIX_RANDOMNESS_EXPORT TestResult serial(const BitSequence& bits, unsigned blockLength = 16);
// statistics = {chi-square, ApEn}.
CHAOSMIX_RANDOMNESS_EXPORT TestResult
approximateEntropy(const BitSequence& bits, unsigned blockLength = 10,
                   Arithmetic arithmetic = Arithmetic::reference);
// statistics = {z}.
CHAOSMIX_RANDOMNESS_EXPORT TestResult cumulativeSums(const BitSequence& bits, bool backward,
                                                     Arithmetic arithmetic = Arithmetic::reference);
// Eight P-values, states -4..-1, 1..4; counts = nu_0..nu_5 of each state in that order.
CHAOSMIX_RANDOMNESS_EXPORT TestResult
randomExcursions(const BitSequence& bits, Arithmetic arithmetic = Arithmetic::reference);
// Eighteen P-values, states -9..-1, 1..9; counts = xi of each state.
CHAOSMIX_RANDOMNESS_EXPORT TestResult
randomExcursionsVariant(const BitSequence& bits, Arithmetic arithmetic = Arithmetic::reference);

// Every aperiodic template of `length` bits (2..21), in increasing numeric order.
CHAOSMIX_RANDOMNESS_EXPORT std::vector<std::uint32_t> aperiodicTemplates(unsigned length);
// The templates the suite runs: all of them, or for the program's arithmetic at most 148.
CHAOSMIX_RANDOMNESS_EXPORT std::vector<std::uint32_t> suiteTemplates(unsigned length,
                                                                     Arithmetic arithmetic);

// ---------------------------------------------------------------------------------------------
// The suite

// The sixteen result lines in the suite's order, with their names: frequency, block_frequency,
// cumulative_sums_forward, cumulative_sums_backward, runs, longest_run, rank, dft,
// non_overlapping_template, overlapping_template, universal, approximate_entropy,
// random_excursions, random_excursions_variant, serial, linear_complexity.
inline constexpr std::size_t kSuiteTests = 16;
CHAOSMIX_RANDOMNESS_EXPORT std::string_view suiteTestName(std::size_t test);

struct SuiteResult {
  std::vector<TestResult> tests;  // kSuiteTests, in the order above
};

// Throws std::invalid_argument for parameters out of their ranges (see validateParameters).
CHAOSMIX_RANDOMNESS_EXPORT SuiteResult runSuite(const BitSequence& bits,
                                                const Parameters& parameters = {});
CHAOSMIX_RANDOMNESS_EXPORT void validateParameters(const Parameters& parameters);
// The suite on every sequence, spread over `threads` workers (0: the hardware's count).
CHAOSMIX_RANDOMNESS_EXPORT std::vector<SuiteResult> runSuite(std::span<const BitSequence> sequences,
                                                             const Parameters& parameters,
                                                             unsigned threads);

// The judgement of one P-value position over a set of sequences.
struct LineSummary {
  std::size_t sequences = 0;       // sequences where the test applies
  std::size_t passing = 0;         // of those, P >= alpha
  double proportion = 0;           // NaN without sequences
  // The acceptable proportions: 1 - alpha -+ 3 sqrt(alpha (1 - alpha) / s); for the program,
  // its pass-count bounds truncated to integers (divided by s). One sequence passes when its
  // P-value does.
  double intervalLow = 0, intervalHigh = 0;
  std::optional<double> uniformityP;  // none for fewer than 10 sequences (program) or none at all
  bool proportionPassed = false;
  bool uniformityPassed = false;   // P_T >= 0.0001 (true when not computed)
  std::size_t bins[10] = {};       // histogram of the P-values, [0.1 (i-1), 0.1 i)
};

// `pValues` holds one P-value per applicable sequence.
CHAOSMIX_RANDOMNESS_EXPORT LineSummary summarizeLine(std::span<const double> pValues, double alpha,
                                                     Arithmetic arithmetic);

// A whole test over the set: one line per P-value position, and the verdict over all lines.
struct TestSummary {
  std::vector<LineSummary> lines;
  bool judged = false;   // some sequence applies
  bool passed = false;   // every line within the interval and uniform
  double proportion = 0;  // the lowest line proportion (NaN when not judged)
  std::optional<double> uniformityP;  // the lowest line uniformity P-value
};
// results[s] is test `test` of sequence s.
CHAOSMIX_RANDOMNESS_EXPORT TestSummary summarizeTest(std::span<const TestResult* const> results,
                                                     double alpha, Arithmetic arithmetic);

}  // namespace chaosmix::randomness
