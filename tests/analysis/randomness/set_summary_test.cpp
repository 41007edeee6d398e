// SPDX-License-Identifier: BSD-3-Clause
// The judgement of a set of sequences: proportion passing with its interval, uniformity of the
// P-values, and which sequences the random excursion tests count.

#include <chaosmix/randomness.h>

#include <boost/math/special_functions/gamma.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace chaosmix::randomness {
namespace {

std::vector<double> uniformPValues(std::size_t s, std::size_t failing) {
  std::vector<double> p;
  // Evenly spread over the ten bins, none below alpha = 0.01 but the `failing` first ones.
  for (std::size_t i = 0; i < s; ++i) {
    p.push_back(std::max(0.01, (static_cast<double>(i) + 0.5) / static_cast<double>(s)));
  }
  for (std::size_t i = 0; i < failing; ++i) p[i] = 0.001;
  return p;
}

TEST(SetSummary, ProportionIntervalOfTheDocument) {
  // 1000 sequences, 996 passing: inside 0.9805608 .. 0.9994392; all 1000 passing is outside.
  // The program compares pass counts with the truncated bounds (980 and 999 for 1000, 96 and
  // 101 for 100), so 980 of 1000 and 96 of 100 pass there but not by the document's interval.
  struct Case { std::size_t s, failing; bool reference, document; };
  const Case cases[] = {{1000, 4, true, true},   {1000, 0, false, false},
                        {1000, 20, true, false}, {1000, 21, false, false},
                        {100, 0, true, true},    {100, 3, true, true},
                        {100, 4, true, false},   {100, 5, false, false}};
  for (const Case& c : cases) {
    const std::vector<double> p = uniformPValues(c.s, c.failing);
    const LineSummary ref = summarizeLine(p, 0.01, Arithmetic::reference);
    const LineSummary doc = summarizeLine(p, 0.01, Arithmetic::document);
    EXPECT_EQ(ref.passing, c.s - c.failing);
    EXPECT_EQ(ref.proportionPassed, c.reference) << c.s << " " << c.failing;
    EXPECT_EQ(doc.proportionPassed, c.document) << c.s << " " << c.failing;
  }
  const LineSummary l = summarizeLine(uniformPValues(1000, 4), 0.01, Arithmetic::document);
  EXPECT_NEAR(l.proportion, 0.996, 1e-12);
  EXPECT_NEAR(l.intervalLow, 0.9805608, 1e-7);
  EXPECT_NEAR(l.intervalHigh, 0.9994392, 1e-7);
  EXPECT_NEAR(summarizeLine(uniformPValues(100, 0), 0.01, Arithmetic::document).intervalLow,
              0.99 - 0.0298496, 1e-7);
  const LineSummary ref = summarizeLine(uniformPValues(1000, 4), 0.01, Arithmetic::reference);
  EXPECT_DOUBLE_EQ(ref.intervalLow, 0.980);
  EXPECT_DOUBLE_EQ(ref.intervalHigh, 0.999);
}

TEST(SetSummary, OneSequenceIsJudgedByItsPValue) {
  for (const Arithmetic a : {Arithmetic::reference, Arithmetic::document}) {
    EXPECT_TRUE(summarizeLine(std::vector<double>{0.01}, 0.01, a).proportionPassed);
    EXPECT_FALSE(summarizeLine(std::vector<double>{0.0099}, 0.01, a).proportionPassed);
    EXPECT_FALSE(summarizeLine(std::vector<double>{0.0}, 0.01, a).proportionPassed);
  }
}

TEST(SetSummary, UniformityOfPValues) {
  // Ten per bin: chi-square 0, P_T = 1. All in one bin: far from uniform.
  const LineSummary even = summarizeLine(uniformPValues(100, 0), 0.01, Arithmetic::document);
  ASSERT_TRUE(even.uniformityP);
  EXPECT_NEAR(*even.uniformityP, 1.0, 1e-12);
  for (const std::size_t f : even.bins) EXPECT_EQ(f, 10u);
  EXPECT_TRUE(even.uniformityPassed);
  const std::vector<double> clustered(100, 0.55);
  const LineSummary bad = summarizeLine(clustered, 0.01, Arithmetic::document);
  EXPECT_LT(*bad.uniformityP, 0.0001);
  EXPECT_FALSE(bad.uniformityPassed);
  // P = 1 goes to the last bin.
  EXPECT_EQ(summarizeLine(std::vector<double>{1.0}, 0.01, Arithmetic::document).bins[9], 1u);
  // Fewer than 10 sequences: no uniformity P-value.
  EXPECT_FALSE(summarizeLine(uniformPValues(9, 0), 0.01, Arithmetic::reference).uniformityP);
  // 15 sequences: the program's expected count is floor(15 / 10) = 1, the document's 1.5.
  const std::vector<double> fifteen = uniformPValues(15, 0);
  for (const auto& [a, expected] : {std::pair{Arithmetic::document, 1.5},
                                    std::pair{Arithmetic::reference, 1.0}}) {
    const LineSummary l = summarizeLine(fifteen, 0.01, a);
    double chi = 0;
    for (const std::size_t f : l.bins) chi += (f - expected) * (f - expected) / expected;
    EXPECT_NEAR(*l.uniformityP, boost::math::gamma_q(4.5, chi / 2), 1e-14);
  }
}

TEST(SetSummary, ExcursionTestsCountOnlyApplicableSequences) {
  TestResult applicable;
  applicable.pValues = std::vector<double>(8, 0.5);
  TestResult notApplicable;
  notApplicable.applicable = false;
  notApplicable.pValues = std::vector<double>(8, 0.0);
  std::vector<const TestResult*> results(60, &applicable);
  results.insert(results.end(), 40, &notApplicable);
  const TestSummary t = summarizeTest(results, 0.01, Arithmetic::reference);
  ASSERT_TRUE(t.judged);
  ASSERT_EQ(t.lines.size(), 8u);
  EXPECT_EQ(t.lines[0].sequences, 60u);
  EXPECT_EQ(t.proportion, 1.0);
  EXPECT_TRUE(t.lines[0].proportionPassed);
  // All 60 P-values in one bin: uniformity fails, so the test does.
  EXPECT_FALSE(t.passed);
  const std::vector<const TestResult*> none(5, &notApplicable);
  EXPECT_FALSE(summarizeTest(none, 0.01, Arithmetic::reference).judged);
}

}  // namespace
}  // namespace chaosmix::randomness
