// SPDX-License-Identifier: BSD-3-Clause
// The suite's building blocks against slow, obvious versions, its mode switches at their edges,
// and the shape of a suite run.

#include "analysis/randomness/test_support.h"
#include "sequences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>

namespace chaosmix::randomness {
namespace {

// Takes the lowest bit of each mt19937 output, so a seed always rebuilds the same sequence.
BitSequence randomBits(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  BitSequence s;
  for (std::size_t i = 0; i < n; ++i) s.pushBack(rng() & 1u);
  return s;
}

TEST(BitSequence, OctetsAreReadMostSignificantBitFirst) {
  // 0x80 gives 1 then seven 0s, 0x01 gives seven 0s then 1, and 0xF0 gives 1111 then 0000, so bits
  // 0 and 15 are set.
  const std::uint8_t octets[] = {0x80, 0x01, 0xF0};
  const BitSequence s = BitSequence::fromOctets(octets);
  ASSERT_EQ(s.size(), 24u);
  EXPECT_TRUE(s[0]);
  EXPECT_FALSE(s[1]);
  EXPECT_TRUE(s[15]);
  EXPECT_EQ(s.window(16, 8), 0xF0u);
  // The second argument caps the length. Nine bits hold only the leading 1 of 0x80, because the
  // tenth bit is 0x01's first bit, which is 0. A cap of 1000 is clamped to the 24 bits that exist.
  EXPECT_EQ(BitSequence::fromOctets(octets, 9).size(), 9u);
  EXPECT_EQ(BitSequence::fromOctets(octets, 9).countOnes(), 1u);
  EXPECT_EQ(BitSequence::fromOctets(octets, 1000).size(), 24u);
}

TEST(BitSequence, AsciiIgnoresEverythingButZeroAndOne) {
  const BitSequence s = BitSequence::fromAscii(" 1 0\n1x1\t2 0");
  ASSERT_EQ(s.size(), 5u);
  // Only the characters 1,0,1,1,0 survive; spaces, x and 2 are dropped. window reads them
  // first-bit-most-significant, giving 0b10110.
  EXPECT_EQ(s.window(0, 5), 0b10110u);
}

TEST(BitSequence, RangesAgreeWithSingleBits) {
  const BitSequence s = randomBits(1000, 7);
  // The ranges start and end on both sides of multiples of 64, and include the full length, a
  // single last bit and an empty range at the very end.
  for (const auto& [start, count] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 1000}, {3, 61}, {63, 2}, {64, 64}, {100, 700}, {999, 1}, {1000, 0}}) {
    std::size_t ones = 0;
    for (std::size_t i = start; i < start + count; ++i) ones += s[i];
    EXPECT_EQ(s.countOnes(start, count), ones) << start << "+" << count;
    const BitSequence part = s.slice(start, count);
    ASSERT_EQ(part.size(), count);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(part[i], s[start + i]);
  }
  // 990+11 passes the 1000-bit end, and a slice starting at 1001 is refused even with count 0,
  // whereas start 1000 with count 0 was accepted above.
  EXPECT_THROW(s.countOnes(990, 11), std::out_of_range);
  EXPECT_THROW(s.slice(1001, 0), std::out_of_range);
}

TEST(Templates, AperiodicTemplatesInNistOrder) {
  const std::size_t counts[] = {2, 4, 6, 12, 20, 40, 74, 148, 284, 568, 1116, 2232, 4424, 8848,
                                17622};
  // The expected counts run for m = 2 through 16.
  for (unsigned m = 2; m <= 16; ++m) EXPECT_EQ(aperiodicTemplates(m).size(), counts[m - 2]) << m;
  EXPECT_EQ(aperiodicTemplates(3), (std::vector<std::uint32_t>{0b001, 0b011, 0b100, 0b110}));
  const std::vector<std::uint32_t> t9 = aperiodicTemplates(9);
  EXPECT_EQ(t9.front(), 0b000000001u);
  EXPECT_EQ(t9[16], 0b000100011u);   // template 17
  EXPECT_EQ(t9[74], 0b100000000u);   // template 75
  EXPECT_EQ(t9.back(), 0b111111110u);
  // The program runs at most 148: the first 148 for m = 10, every third for m = 11.
  const std::vector<std::uint32_t> all10 = aperiodicTemplates(10);
  // Reference mode keeps only the first 148 templates for m = 10. For m = 11 its entry 1 equals
  // aperiodic entry 3, so it takes every third template. Document mode returns them all.
  EXPECT_EQ(suiteTemplates(10, Arithmetic::reference),
            std::vector<std::uint32_t>(all10.begin(), all10.begin() + 148));
  EXPECT_EQ(suiteTemplates(10, Arithmetic::document), all10);
  const std::vector<std::uint32_t> ref11 = suiteTemplates(11, Arithmetic::reference);
  ASSERT_EQ(ref11.size(), 148u);
  EXPECT_EQ(ref11[1], aperiodicTemplates(11)[3]);
  EXPECT_THROW(aperiodicTemplates(1), std::invalid_argument);
  EXPECT_THROW(aperiodicTemplates(22), std::invalid_argument);
}

TEST(Templates, WindowCountsEqualTheDocumentsScan) {
  // Adding a periodic template (000000000) sends every template through the scan.
  const BitSequence bits = randomBits(200000, 3);
  std::vector<std::uint32_t> templates = aperiodicTemplates(9);
  // Both runs use the same bits and arguments. Only the appended all-zero template differs, and
  // the first 148 p-values must match exactly.
  const TestResult fast = nonOverlappingTemplate(bits, templates, 9, 8);
  templates.push_back(0);
  const TestResult scanned = nonOverlappingTemplate(bits, templates, 9, 8);
  ASSERT_EQ(scanned.pValues.size(), 149u);
  for (std::size_t t = 0; t < 148; ++t) EXPECT_EQ(fast.pValues[t], scanned.pValues[t]) << t;
}

// Berlekamp-Massey bit by bit, as the document writes it.
std::size_t slowLinearComplexity(const BitSequence& s, std::size_t start, std::size_t n) {
  // c is the current connection polynomial and b is the one before the last length change. l is
  // the current linear complexity, and m is the index of the last length change, starting at -1.
  std::vector<int> c(n + 1, 0), b(n + 1, 0), t;
  c[0] = b[0] = 1;
  std::size_t l = 0;
  long m = -1;
  for (std::size_t k = 0; k < n; ++k) {
    int d = s[start + k];
    // d is the discrepancy between bit k and the prediction from the l previous bits.
    for (std::size_t i = 1; i <= l; ++i) d ^= c[i] & s[start + k - i];
    if (!d) continue;
    t = c;
    // Adds x^(k-m)·b(x) to c(x), keeping only coefficients up to degree n.
    for (std::size_t i = 0; i + k - m <= n; ++i) c[i + k - m] ^= b[i];
    // The length grows only when 2l ≤ k. The new length is k+1-l, and b takes c as it was before
    // this update.
    if (l <= k / 2) {
      l = k + 1 - l;
      m = static_cast<long>(k);
      b = t;
    }
  }
  return l;
}

TEST(LinearComplexity, BerlekampMasseyEqualsTheBitwiseAlgorithm) {
  const BitSequence bits = randomBits(20000, 11);
  std::size_t start = 0;
  // The lengths straddle 64 and 128, and include values near 500 and 5000. The start moves by 7
  // each time, so blocks never share an alignment.
  for (const std::size_t m : {1u, 2u, 63u, 64u, 65u, 127u, 128u, 500u, 501u, 1000u, 5000u}) {
    EXPECT_EQ(detail::berlekampMassey(bits, start, m), slowLinearComplexity(bits, start, m)) << m;
    start += 7;
  }
  BitSequence zeros;
  for (int i = 0; i < 500; ++i) zeros.pushBack(false);
  EXPECT_EQ(detail::berlekampMassey(zeros, 0, 500), 0u);
  zeros.pushBack(true);
  // All zeros have complexity 0, and a single 1 after 500 zeros needs a register as long as the
  // whole 501 bits.
  EXPECT_EQ(detail::berlekampMassey(zeros, 0, 501), 501u);
}

TEST(Spectral, EveryLengthMatchesTheDirectTransform) {
  // Even lengths (half-length real transform), odd lengths, and lengths with a large prime
  // factor (Bluestein): 1000 = 2^3 5^3, 1001 = 7 11 13, 1009 prime, 1018 = 2 509, 1024.
  for (const std::size_t n : {1000u, 1001u, 1009u, 1018u, 1024u}) {
    const BitSequence bits = randomBits(n, static_cast<std::uint32_t>(n));
    // sqrt(ln(1/0.05)·n) is the peak threshold. The loop counts how many of the first n/2
    // direct-transform magnitudes fall below it, and the test expects that count in counts[0].
    const double threshold = std::sqrt(std::log(20.0) * static_cast<double>(n));
    std::uint64_t below = 0;
    for (std::size_t j = 0; j < n / 2; ++j) {
      std::complex<double> f = 0;
      for (std::size_t k = 0; k < n; ++k) {
        // Reducing k·j modulo n keeps the angle within one turn, which limits rounding for large
        // products.
        const double angle = -2 * std::numbers::pi * static_cast<double>((k * j) % n) /
                             static_cast<double>(n);
        f += (bits[k] ? 1.0 : -1.0) * std::polar(1.0, angle);
      }
      below += std::abs(f) < threshold;
    }
    EXPECT_EQ(discreteFourierTransform(bits).counts.at(0), below) << n;
  }
}

TEST(Modes, RunsPrerequisiteAtItsEdge) {
  // n = 64 with 48 ones: |pi - 1/2| = 0.25 = tau exactly.
  BitSequence bits;
  // Every fourth bit is 0, so 48 of 64 bits are ones and pi = 0.75. Reference mode treats the
  // equality with tau = 2/sqrt(64) as met; document mode treats it as failed.
  for (int i = 0; i < 64; ++i) bits.pushBack(i % 4 != 0);
  EXPECT_GT(runs(bits, Arithmetic::reference).pValues.at(0), 0.0);
  EXPECT_EQ(runs(bits, Arithmetic::document).pValues.at(0), 0.0);
  // One more one: the prerequisite fails in both.
  BitSequence more;
  // Bit 0 becomes 1 as well: 49/64 - 1/2 = 0.265625 exceeds 0.25.
  for (int i = 0; i < 64; ++i) more.pushBack(i % 4 != 0 || i == 0);
  EXPECT_EQ(runs(more, Arithmetic::reference).pValues.at(0), 0.0);
}

TEST(Modes, ApproximateEntropyInputSizeRule) {
  // n = 2^15: the document asks for m < 10; the program computes anyway.
  const BitSequence bits = randomBits(1u << 15, 5);
  // For n = 2^15, m = 10 is the first length the document refuses while the program still computes
  // it; 9 passes in both modes.
  EXPECT_TRUE(approximateEntropy(bits, 10, Arithmetic::reference).applicable);
  EXPECT_FALSE(approximateEntropy(bits, 10, Arithmetic::document).applicable);
  EXPECT_TRUE(approximateEntropy(bits, 9, Arithmetic::document).applicable);
}

TEST(Suite, ShapeOnTenToTheSixBits) {
  const SuiteResult s = runSuite(testing::eBits());
  ASSERT_EQ(s.tests.size(), kSuiteTests);
  // Every test gives one p-value except index 8 with 148, one per template, and indices 12, 13 and
  // 14 with 8, 18 and 2.
  const std::size_t pValueCounts[kSuiteTests] = {1, 1, 1, 1, 1, 1, 1, 1, 148, 1, 1, 1, 8, 18, 2, 1};
  for (std::size_t t = 0; t < kSuiteTests; ++t) {
    EXPECT_TRUE(s.tests[t].applicable) << suiteTestName(t) << ": " << s.tests[t].reason;
    EXPECT_EQ(s.tests[t].pValues.size(), pValueCounts[t]) << suiteTestName(t);
    for (const double p : s.tests[t].pValues) {
      EXPECT_TRUE(p >= 0 && p <= 1) << suiteTestName(t);
    }
  }
  EXPECT_EQ(suiteTestName(0), "frequency");
  EXPECT_EQ(suiteTestName(15), "linear_complexity");
  EXPECT_THROW(suiteTestName(16), std::out_of_range);
}

TEST(Suite, ShortSequencesSayWhichTestsDoNotApply) {
  const SuiteResult s = runSuite(randomBits(5000, 9));
  for (const std::size_t t : {6u, 9u, 10u, 12u, 13u, 15u}) {  // rank, overlapping, universal, ...
    EXPECT_FALSE(s.tests[t].applicable) << suiteTestName(t);
    EXPECT_FALSE(s.tests[t].reason.empty()) << suiteTestName(t);
  }
  EXPECT_TRUE(s.tests[0].applicable);
  // An empty sequence leaves every test inapplicable rather than throwing.
  const SuiteResult empty = runSuite(BitSequence());
  for (const TestResult& r : empty.tests) EXPECT_FALSE(r.applicable);
}

TEST(Suite, ManySequencesOnSeveralThreadsEqualOneByOne) {
  std::vector<BitSequence> sequences;
  for (std::uint32_t i = 0; i < 5; ++i) sequences.push_back(randomBits(50000, 100 + i));
  Parameters p;
  p.serialBlockLength = 8;
  // Two threads over five 50000-bit sequences must give bit-identical p-values to running each
  // sequence alone.
  const std::vector<SuiteResult> all = runSuite(sequences, p, 2);
  ASSERT_EQ(all.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const SuiteResult one = runSuite(sequences[i], p);
    for (std::size_t t = 0; t < kSuiteTests; ++t) {
      EXPECT_EQ(all[i].tests[t].pValues, one.tests[t].pValues) << i << " " << t;
    }
  }
}

TEST(Suite, ParametersOutOfRangeAreRefused) {
  // Each case changes exactly one field of the default Parameters, so each throw is tied to that
  // single value.
  const auto bad = [](auto change) {
    Parameters p;
    change(p);
    return p;
  };
  const Parameters cases[] = {
      bad([](Parameters& p) { p.blockFrequencyBlockLength = 0; }),
      bad([](Parameters& p) { p.nonOverlappingTemplateLength = 1; }),
      bad([](Parameters& p) { p.nonOverlappingTemplateLength = 22; }),
      bad([](Parameters& p) { p.nonOverlappingBlocks = 0; }),
      bad([](Parameters& p) { p.overlappingTemplateLength = 0; }),
      bad([](Parameters& p) { p.overlappingBlockLength = 3; }),
      bad([](Parameters& p) { p.universalBlockLength = 17; }),
      bad([](Parameters& p) { p.universalInitBlocks = 5; }),
      bad([](Parameters& p) { p.approximateEntropyBlockLength = 0; }),
      bad([](Parameters& p) { p.serialBlockLength = 1; }),
      bad([](Parameters& p) { p.serialBlockLength = 25; }),
      bad([](Parameters& p) { p.linearComplexityBlockLength = 0; }),
      // Values every sequence would answer with n/a: refused before the work.
      bad([](Parameters& p) { p.nonOverlappingBlocks = 101; }),
      bad([](Parameters& p) { p.universalBlockLength = 5; }),
      bad([](Parameters& p) { p.universalBlockLength = 1; }),
      bad([](Parameters& p) { p.linearComplexityBlockLength = 499; }),
      bad([](Parameters& p) { p.linearComplexityBlockLength = 5001; })};
  for (const Parameters& p : cases) {
    // Every case must be refused with invalid_argument on a four-bit sequence, so the refusal
    // comes from the parameters alone, before any test looks at the bits.
    EXPECT_THROW(runSuite(BitSequence::fromAscii("0101"), p), std::invalid_argument);
  }
}

}  // namespace
}  // namespace chaosmix::randomness
