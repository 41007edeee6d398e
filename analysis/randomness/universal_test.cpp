// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// Maurer's universal statistical test.

#include "analysis/randomness/special_functions.h"
#include "analysis/randomness/test_support.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace chaosmix::randomness {
namespace {

// Maurer's expected value and variance of f_n for L = 1..16 (the document's digits; 1..5 from
// Maurer's paper, for small examples only).
constexpr double kExpected[17] = {0,         0.7326495, 1.5374383, 2.4016068, 3.3112247,
                                  4.2534266, 5.2177052, 6.1962507, 7.1836656, 8.1764248,
                                  9.1723243, 10.170032, 11.168765, 12.168070, 13.167693,
                                  14.167488, 15.167379};
constexpr double kVariance[17] = {0,     0.690, 1.338, 1.901, 2.358, 2.705, 2.954, 3.125, 3.238,
                                  3.311, 3.356, 3.384, 3.401, 3.410, 3.416, 3.419, 3.421};

}  // namespace

namespace detail {
// Neither accessor checks its range: blockLength must lie in 0..16 to index the 17-entry tables,
// whose entry 0 is zero.
double universalExpected(unsigned blockLength) { return kExpected[blockLength]; }
double universalVariance(unsigned blockLength) { return kVariance[blockLength]; }

double universalPValue(double fn, unsigned blockLength, std::size_t testBlocks) {
  const double l = blockLength;
  const double k = static_cast<double>(testBlocks);
  // c(L, K) scales the standard deviation for a finite K. For L = 6 and K = 64000, c = 0.5667 +
  // 9.333 * 64000^-0.5 / 15, about 0.569.
  const double c = 0.7 - 0.8 / l + (4 + 32.0 / l) * std::pow(k, -3.0 / l) / 15;
  const double sigma = c * std::sqrt(kVariance[blockLength] / k);
  // This is the two-sided normal tail of fn's distance from Maurer's expected value for this L.
  return erfc(std::fabs(fn - kExpected[blockLength]) / (std::numbers::sqrt2 * sigma));
}
}  // namespace detail

TestResult universal(const BitSequence& bits, unsigned blockLength, std::size_t initBlocks) {
  if (blockLength > 16) throw std::invalid_argument("the universal test's L must lie in 1..16");
  TestResult r;
  const std::size_t n = bits.size();
  unsigned l = blockLength;
  if (l == 0) {
    // The smallest n for L is L (10 + 1000) 2^L.
    for (unsigned candidate = 6; candidate <= 16; ++candidate) {
      // The loop keeps the largest L in 6..16 whose bound n meets. L = 6 needs 6 * 1010 * 64 =
      // 387840 bits, the figure in the message below.
      if (n >= std::size_t{candidate} * 1010 * (std::size_t{1} << candidate)) l = candidate;
    }
    if (l == 0) {
      detail::markNotApplicable(r, "needs at least 387840 bits");
      return r;
    }
  }
  // q defaults to 10 * 2^L initialization blocks. Bits after the last whole L-bit block are
  // ignored.
  const std::size_t q = initBlocks != 0 ? initBlocks : 10 * (std::size_t{1} << l);
  const std::size_t total = n / l;
  if (total <= q) {
    detail::markNotApplicable(r, "no test block after the initialization blocks");
    return r;
  }
  const std::size_t k = total - q;
  // This mark does not stop the test, so the statistic is still computed and returned.
  if (l < 6 || k < 1000 * (std::size_t{1} << l)) {
    detail::markNotApplicable(r, "needs 6 <= L <= 16 and at least 1000 * 2^L test blocks");
  }
  std::vector<std::size_t> last(std::size_t{1} << l, 0);
  // last holds the 1-based index of the latest block with each value. A value unseen during
  // initialization stays 0, so its first distance is i itself.
  for (std::size_t i = 1; i <= q; ++i) last[bits.window((i - 1) * l, l)] = i;
  double sum = 0;
  for (std::size_t i = q + 1; i <= q + k; ++i) {
    const std::size_t v = bits.window((i - 1) * l, l);
    sum += std::log2(static_cast<double>(i - last[v]));
    last[v] = i;
  }
  // fn is the mean log2 distance between repeats. The raw sum is returned beside it.
  const double fn = sum / static_cast<double>(k);
  r.statistics = {fn, sum};
  r.pValues = {detail::universalPValue(fn, l, k)};
  return r;
}

}  // namespace chaosmix::randomness
