// SPDX-License-Identifier: BSD-3-Clause
// Every worked example of NIST SP 800-22 Rev. 1a, one table per test. Each example is checked
// in the arithmetic that printed it; where the printed value is an erratum, the corrected value
// is checked instead (the comment says which).

#include "analysis/randomness/test_support.h"
#include "sequences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace chaosmix::randomness {
namespace {

using testing::eBits;
using testing::epsilon100;
// Six decimals matches the precision of most printed values; `kRef` is the program's arithmetic
// and `kDoc` the document's.
constexpr double kTol = 1e-6;
constexpr Arithmetic kRef = Arithmetic::reference;
constexpr Arithmetic kDoc = Arithmetic::document;

TEST(WorkedExamples, ExampleInputs) {
  const BitSequence e = eBits();
  ASSERT_EQ(e.size(), 1000000u);
  EXPECT_EQ(e.countOnes(), 500029u);
  EXPECT_EQ(e.countOnes(0, 100000), 50253u);
  // `window(0, 64)` puts the first bit in the most significant place, so the literal starts with
  // e's integer part, "10".
  EXPECT_EQ(e.window(0, 64), 0b1010110111111000010101000101100010100010101110110100101010011010u);
  EXPECT_EQ(epsilon100().size(), 100u);
  EXPECT_EQ(epsilon100().countOnes(), 42u);
}

TEST(WorkedExamples, Frequency) {
  struct Case { BitSequence bits; double p; };
  const Case cases[] = {{BitSequence::fromAscii("1011010101"), 0.527089},
                        {epsilon100(), 0.109599}};
  for (const Case& c : cases) {
    // `at` throws if no P-value was produced, turning a missing result into a test failure rather
    // than a read past the end.
    const TestResult r = frequency(c.bits);
    EXPECT_NEAR(r.pValues.at(0), c.p, kTol) << c.bits.size();
  }
}

TEST(WorkedExamples, BlockFrequency) {
  struct Case { BitSequence bits; std::size_t m; double chi, p; };
  const Case cases[] = {{BitSequence::fromAscii("0110011010"), 3, 1.0, 0.801252},
                        {epsilon100(), 10, 7.2, 0.706438}};
  for (const Case& c : cases) {
    const TestResult r = blockFrequency(c.bits, c.m);
    // `statistics[0]` is the chi-square of the block proportions, and `m` is the block length.
    EXPECT_NEAR(r.statistics.at(0), c.chi, kTol) << c.m;
    EXPECT_NEAR(r.pValues.at(0), c.p, kTol) << c.m;
  }
}

TEST(WorkedExamples, Runs) {
  struct Case { BitSequence bits; double v, p; };
  const Case cases[] = {{BitSequence::fromAscii("1001101011"), 7, 0.147232},
                        {epsilon100(), 52, 0.500798}};
  for (const Case& c : cases) {
    // Runs must give the same run count V and P-value in both arithmetics.
    for (const Arithmetic a : {kRef, kDoc}) {
      const TestResult r = runs(c.bits, a);
      EXPECT_EQ(r.statistics.at(0), c.v);
      EXPECT_NEAR(r.pValues.at(0), c.p, kTol);
    }
  }
}

TEST(WorkedExamples, LongestRunOfOnes) {
  // 128 bits make 16 blocks of 8.
  const BitSequence bits = BitSequence::fromAscii(
      "11001100000101010110110001001100111000000000001001"
      "00110101010001000100111101011010000000110101111100"
      "1100111001101101100010110010");
  // 2.4.8 came from the program's exact M = 8 probabilities, 2.4.4 from the 4-decimal table.
  struct Case { Arithmetic a; double chi, p; };
  const Case cases[] = {{kRef, 4.882457, 0.180609}, {kDoc, 4.882605, 0.180598}};
  for (const Case& c : cases) {
    const TestResult r = longestRunOfOnes(bits, c.a);
    // The counts of the four longest-run classes sum to those 16 blocks and are the same in both
    // arithmetics; only the class probabilities differ.
    EXPECT_EQ(r.counts, (std::vector<std::uint64_t>{4, 9, 3, 0}));
    EXPECT_NEAR(r.statistics.at(0), c.chi, kTol);
    EXPECT_NEAR(r.pValues.at(0), c.p, kTol);
  }
}

TEST(WorkedExamples, BinaryMatrixRank) {
  // 2.5.4: ranks 2 and 3; the document applies the rounded 32 x 32 probabilities to 3 x 3.
  const TestResult small = binaryMatrixRank(BitSequence::fromAscii("01011001001010101101"), 3, 3);
  EXPECT_EQ(small.counts, (std::vector<std::uint64_t>{1, 1, 0}));
  EXPECT_FALSE(small.applicable);
  const double printed[3] = {0.2888, 0.5776, 0.1336};
  // In every call here, `pearson`'s second argument is the sum of the counts. With two degrees of
  // freedom, the tail probability is exp(-chi / 2).
  const double chi = detail::pearson(small.counts, 2, printed);
  EXPECT_NEAR(chi, 0.596953, kTol);
  EXPECT_NEAR(std::exp(-chi / 2), 0.741948, kTol);
  // 2.5.8: the exact probabilities.
  const TestResult r = binaryMatrixRank(eBits(100000));
  EXPECT_TRUE(r.applicable);
  EXPECT_EQ(r.counts, (std::vector<std::uint64_t>{23, 60, 14}));
  EXPECT_NEAR(r.statistics.at(0), 1.2619656, 1e-7);
  EXPECT_NEAR(r.pValues.at(0), 0.532069, kTol);
}

TEST(WorkedExamples, DiscreteFourierTransform) {
  // Both printed N_1 are errata (4 and 46); the corrected values (also the program's).
  struct Case { BitSequence bits; std::uint64_t below; double d, p; };
  const Case cases[] = {{BitSequence::fromAscii("1001010011"), 5, 0.725476, 0.468160},
                        {epsilon100(), 48, 0.458831, 0.646355}};
  for (const Case& c : cases) {
    const TestResult r = discreteFourierTransform(c.bits);
    // `counts[0]` is the number of peaks below the threshold, and `statistics[0]` is d.
    EXPECT_EQ(r.counts.at(0), c.below);
    EXPECT_NEAR(r.statistics.at(0), c.d, kTol);
    EXPECT_NEAR(r.pValues.at(0), c.p, kTol);
  }
}

TEST(WorkedExamples, NonOverlappingTemplate) {
  // 2.7.4
  const std::uint32_t b001[] = {0b001};
  const TestResult small =
      nonOverlappingTemplate(BitSequence::fromAscii("10100100101110010110"), b001, 3, 2);
  EXPECT_EQ(small.counts, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_NEAR(small.statistics.at(0), 2.133333, kTol);
  EXPECT_NEAR(small.pValues.at(0), 0.344154, kTol);
  // 2.7.8 needs 2^20 G-SHA-1 bits, which NIST does not ship; its arithmetic is checked on a
  // sequence built with the printed counts W_1..W_8 of B = 000000001 in blocks of 131072 bits.
  const std::uint64_t w[8] = {259, 229, 271, 245, 272, 262, 259, 246};
  // 8 blocks x 131072 bits = 2^20 bits.
  BitSequence bits;
  for (const std::uint64_t wj : w) {
    for (std::size_t i = 0; i < 131072; ++i) {
      // Each block is cut into 480-bit slots, and the first wj slots begin "000000001". All other
      // bits are ones, so every zero belongs to a planted match and each block holds exactly wj
      // matches. There are floor(131072 / 480) = 273 full slots, which is enough for the largest
      // count, 272.
      const std::size_t slot = i / 480;
      const bool inMatch = slot < wj && i % 480 < 9;
      bits.pushBack(inMatch ? i % 480 == 8 : true);
    }
  }
  const std::uint32_t b1[] = {1};
  // Template length 9 in 8 blocks, one block per entry of w.
  const TestResult r = nonOverlappingTemplate(bits, b1, 9, 8);
  EXPECT_EQ(r.counts, (std::vector<std::uint64_t>(std::begin(w), std::end(w))));
  EXPECT_NEAR(r.statistics.at(0), 5.999377, kTol);
  EXPECT_NEAR(r.pValues.at(0), 0.647302, kTol);
}

TEST(WorkedExamples, OverlappingTemplate) {
  // 2.8.8: the printed values used the compound-Poisson probabilities (the program's).
  struct Case { Arithmetic a; double chi, p; };
  const Case cases[] = {{kRef, 8.965859, 0.110434}, {kDoc, 7.949747, 0.159027}};
  const BitSequence e = eBits();
  for (const Case& c : cases) {
    // m = 9 with blocks of 1032 bits: 10^6 / 1032 gives 968 blocks, and 329 + 164 + 150 + 111 + 78
    // + 136 = 968. The counts do not depend on the arithmetic.
    const TestResult r = overlappingTemplate(e, 9, 1032, c.a);
    EXPECT_EQ(r.counts, (std::vector<std::uint64_t>{329, 164, 150, 111, 78, 136}));
    EXPECT_NEAR(r.statistics.at(0), c.chi, kTol);
    EXPECT_NEAR(r.pValues.at(0), c.p, kTol);
  }
  // 2.8.4 miscounts nu and drops a "/2"; its lambda, eta, probabilities and chi-square from
  // the printed nu are checked, and our counts are the true ones (W = 5, 1, 3, 4, 1).
  const std::vector<double> pi = detail::overlappingCompoundPoisson(2, 10, 6);
  const double printedPi[6] = {0.324652, 0.182617, 0.142670, 0.106645, 0.077147, 0.166269};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(pi[i], printedPi[i], kTol) << i;
  const std::uint64_t printedNu[6] = {0, 1, 1, 1, 1, 1};
  EXPECT_NEAR(detail::pearson(printedNu, 5, printedPi), 3.167729, kTol);
  const TestResult small = overlappingTemplate(
      BitSequence::fromAscii("10111011110010110100011100101110111110000101101001"), 2, 10, kRef);
  EXPECT_EQ(small.counts, (std::vector<std::uint64_t>{0, 2, 0, 1, 1, 1}));
  const double trueChi = detail::pearson(small.counts, 5, printedPi);
  EXPECT_NEAR(trueChi, 5.051458, kTol);
  // The looser tolerance allows for the program using unrounded probabilities where `trueChi` used
  // the six-decimal printed ones.
  EXPECT_NEAR(small.statistics.at(0), trueChi, 1e-4);  // unrounded probabilities
  EXPECT_NEAR(small.pValues.at(0), 0.409633, 1e-5);
}

TEST(WorkedExamples, OverlappingTemplateProbabilities) {
  struct Case { Arithmetic a; double pi[6]; };
  const Case cases[] = {
      {kRef, {0.367879, 0.183940, 0.137955, 0.099634, 0.069935, 0.140657}},
      {kDoc, {0.3640911, 0.1856589, 0.1393811, 0.1005711, 0.0704323, 0.1398654}}};
  for (const Case& c : cases) {
    // The reference arithmetic takes the compound-Poisson probabilities and the document
    // arithmetic the exact ones; both use m = 9 and M = 1032.
    const std::vector<double> pi = c.a == kRef ? detail::overlappingCompoundPoisson(9, 1032, 6)
                                               : detail::overlappingExact(9, 1032, 6);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(pi[i], c.pi[i], 1e-6) << i;
  }
}

TEST(WorkedExamples, Universal) {
  // 2.9.4: the printed P uses sigma = sqrt(variance) (an erratum); the document's formula gives
  // 0.063454. The toy L = 2 is below the test's range, so it is marked not applicable.
  const TestResult small = universal(BitSequence::fromAscii("01011010011101010111"), 2, 4);
  EXPECT_FALSE(small.applicable);
  EXPECT_NEAR(small.statistics.at(1), 7.169925, kTol);
  // `statistics[0]` is `statistics[1]` divided by the 6 tested blocks: 7.169925 / 6 = 1.1949875.
  EXPECT_NEAR(small.statistics.at(0), 1.1949875, 1e-7);
  EXPECT_NEAR(small.pValues.at(0), 0.063454, kTol);
  // 2.9.8 (G-SHA-1 bits, not shipped): its arithmetic from the printed sum; c = 0.589186.
  EXPECT_NEAR(detail::universalPValue(919924.038020 / 148516, 7, 148516), 0.427733, kTol);
  // The choice of L and Q from the length.
  const TestResult e = universal(eBits());
  EXPECT_TRUE(e.applicable);
  // 387840 bits is the shortest length for which the chosen L and Q apply.
  EXPECT_FALSE(universal(eBits(387839)).applicable);
  EXPECT_TRUE(universal(eBits(387840)).applicable);
}

TEST(WorkedExamples, LinearComplexity) {
  // 2.10.4: L = 4, T = 2.999444, class nu_6.
  const BitSequence block = BitSequence::fromAscii("1101011110001");
  // Linear complexity over bits [0, 13) of the block.
  EXPECT_EQ(detail::berlekampMassey(block, 0, 13), 4u);
  // One 13-bit block falls in class 6, the last of the seven counts.
  EXPECT_EQ(linearComplexity(block, 13).counts,
            (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 0, 1}));
  // 2.10.8 used the program's pi_0 = 0.01047.
  struct Case { Arithmetic a; double chi, p; };
  const Case cases[] = {{kRef, 2.700348, 0.845406}, {kDoc, 2.706147, 0.844721}};
  const BitSequence e = eBits();
  for (const Case& c : cases) {
    // M = 1000 gives 1000 blocks, and the counts sum to 1000. They are the same in both
    // arithmetics, while the statistic and P-value differ.
    const TestResult r = linearComplexity(e, 1000, c.a);
    EXPECT_EQ(r.counts, (std::vector<std::uint64_t>{11, 31, 116, 501, 258, 57, 26}));
    EXPECT_NEAR(r.statistics.at(0), c.chi, kTol);
    EXPECT_NEAR(r.pValues.at(0), c.p, kTol);
  }
}

TEST(WorkedExamples, Serial) {
  // 2.11.4: the P-values of 2.11.6 (the step-5 line is misprinted).
  struct Case { BitSequence bits; unsigned m; double del1, del2, p1, p2; };
  const Case cases[] = {
      {BitSequence::fromAscii("0011011101"), 3, 1.6, 0.8, 0.808792, 0.670320},
      {eBits(), 2, 0.339764, 0.336400, 0.843764, 0.561915}};
  for (const Case& c : cases) {
    // Two statistics and two P-values come back in that order, with the default arithmetic.
    const TestResult r = serial(c.bits, c.m);
    EXPECT_NEAR(r.statistics.at(0), c.del1, kTol) << c.m;
    EXPECT_NEAR(r.statistics.at(1), c.del2, kTol) << c.m;
    EXPECT_NEAR(r.pValues.at(0), c.p1, kTol) << c.m;
    EXPECT_NEAR(r.pValues.at(1), c.p2, kTol) << c.m;
  }
}

TEST(WorkedExamples, ApproximateEntropy) {
  // 2.12.4 prints ln 2 - ApEn as the chi-square; the chi-square is 10.043859.
  struct Case { BitSequence bits; unsigned m; double apEn, chi, p; };
  const Case cases[] = {
      {BitSequence::fromAscii("0100110101"), 3, 0.190954, 10.043859, 0.261961},
      {epsilon100(), 2, 0.665393, 5.550792, 0.235301}};
  for (const Case& c : cases) {
    const TestResult r = approximateEntropy(c.bits, c.m);
    // `statistics[1]` is ApEn and `statistics[0]` the chi-square derived from it.
    EXPECT_NEAR(r.statistics.at(1), c.apEn, kTol) << c.m;
    EXPECT_NEAR(r.statistics.at(0), c.chi, kTol) << c.m;
    EXPECT_NEAR(r.pValues.at(0), c.p, kTol) << c.m;
  }
}

TEST(WorkedExamples, CumulativeSums) {
  // 2.13.4 was printed with the program's truncating bounds; the floors give 0.411585.
  struct Case { BitSequence bits; bool backward; Arithmetic a; double z, p, tol; };
  const Case cases[] = {
      {BitSequence::fromAscii("1011010111"), false, kRef, 4, 0.4116586, 1e-7},
      {BitSequence::fromAscii("1011010111"), false, kDoc, 4, 0.411585, kTol},
      {epsilon100(), false, kRef, 16, 0.219194, kTol},
      {epsilon100(), false, kDoc, 16, 0.219194, kTol},
      {epsilon100(), true, kRef, 19, 0.114866, kTol},
      {epsilon100(), true, kDoc, 19, 0.114866, kTol}};
  for (const Case& c : cases) {
    const TestResult r = cumulativeSums(c.bits, c.backward, c.a);
    // `statistics[0]` is z, the largest excursion of the walk, taken from the end when `backward`
    // is set.
    EXPECT_EQ(r.statistics.at(0), c.z);
    EXPECT_NEAR(r.pValues.at(0), c.p, c.tol) << c.bits.size() << c.backward;
  }
}

TEST(WorkedExamples, RandomExcursions) {
  // 2.14.4: the printed 4.333033 / 0.502529 used the 4-decimal table; the formula gives
  // 4.333333 / 0.502488.
  const TestResult small = randomExcursions(BitSequence::fromAscii("0110110101"));
  EXPECT_EQ(small.cycles, 3u);
  // A 10-bit walk has only 3 cycles, so the test is marked not applicable but still computes its
  // statistics.
  EXPECT_FALSE(small.applicable);
  // Counts come six per state for eight states in the order -4..-1, +1..+4, so entries 24..29 and
  // statistic/P-value index 4 belong to state +1.
  const std::vector<std::uint64_t> plusOne(small.counts.begin() + 24, small.counts.begin() + 30);
  EXPECT_EQ(plusOne, (std::vector<std::uint64_t>{1, 1, 0, 1, 0, 0}));
  EXPECT_NEAR(small.statistics.at(4), 4.333333, kTol);
  EXPECT_NEAR(small.pValues.at(4), 0.502488, kTol);
  const double table[6] = {0.5000, 0.2500, 0.1250, 0.0625, 0.0312, 0.0312};
  // `pearson` with N = 3 cycles and the four-decimal table reproduces the printed chi-square.
  EXPECT_NEAR(detail::pearson(plusOne, 3, table), 4.333033, kTol);
  // 2.14.8: the negative states as printed; the positive ones corrected (the printed rows drop
  // the last excursion).
  const double chi[8] = {3.835698, 7.318707, 7.861927, 15.692617,
                         2.430872, 4.798906, 2.357041, 2.488767};
  const double p[8] = {0.573306, 0.197996, 0.164011, 0.007779,
                       0.786868, 0.440912, 0.797854, 0.778186};
  // Forty-eight counts, six per state, in the same state order.
  const std::vector<std::uint64_t> nu = {
      1296, 24, 14, 22, 18, 116, 1239, 38, 40, 24, 35, 114, 1135, 73, 60, 62, 41, 119,
      727, 408, 155, 109, 36, 55, 763, 372, 187, 87, 40, 41, 1134, 86, 76, 49, 28, 117,
      1247, 38, 37, 32, 18, 118, 1305, 24, 21, 13, 12, 115};
  for (const Arithmetic a : {kRef, kDoc}) {
    const TestResult r = randomExcursions(eBits(), a);
    EXPECT_TRUE(r.applicable);
    EXPECT_EQ(r.cycles, 1490u);
    EXPECT_EQ(r.counts, nu);
    for (int s = 0; s < 8; ++s) {
      EXPECT_NEAR(r.statistics.at(s), chi[s], kTol) << s;
      EXPECT_NEAR(r.pValues.at(s), p[s], kTol) << s;
    }
  }
}

TEST(WorkedExamples, RandomExcursionsVariant) {
  const TestResult small = randomExcursionsVariant(BitSequence::fromAscii("0110110101"));
  EXPECT_EQ(small.cycles, 3u);
  // The variant's 18 states run -9..-1 then +1..+9, so index 8 is -1, 9 is +1 and 10 is +2.
  EXPECT_EQ(small.counts.at(8), 1u);   // -1
  EXPECT_EQ(small.counts.at(9), 4u);   // +1
  EXPECT_EQ(small.counts.at(10), 3u);  // +2
  EXPECT_NEAR(small.pValues.at(9), 0.683091, kTol);
  // Visit counts for the 18 states in that order, from the 1490 cycles of e.
  const std::uint64_t xi[18] = {1450, 1435, 1380, 1366, 1412, 1475, 1480, 1468, 1502,
                                1409, 1369, 1396, 1479, 1599, 1628, 1619, 1620, 1610};
  const double p[18] = {0.858946, 0.794755, 0.576249, 0.493417, 0.633873, 0.917283,
                        0.934708, 0.816012, 0.826009, 0.137861, 0.200642, 0.441254,
                        0.939291, 0.505683, 0.445935, 0.512207, 0.538635, 0.593930};
  const TestResult r = randomExcursionsVariant(eBits());
  EXPECT_TRUE(r.applicable);
  EXPECT_EQ(r.cycles, 1490u);
  for (int s = 0; s < 18; ++s) {
    EXPECT_EQ(r.counts.at(s), xi[s]) << s;
    EXPECT_NEAR(r.pValues.at(s), p[s], kTol) << s;
  }
}

}  // namespace
}  // namespace chaosmix::randomness
