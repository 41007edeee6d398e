// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// Tests on the counts of ones and on the ±1 random walk: frequency, frequency within a block,
// runs, longest run of ones, cumulative sums.

#include "analysis/randomness/special_functions.h"
#include "analysis/randomness/test_support.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace chaosmix::randomness {
namespace {

// Only marks the result; callers still go on and compute whatever the sequence allows.
void requireLength(TestResult& r, std::size_t n, std::size_t minimum) {
  if (n < minimum) {
    detail::markNotApplicable(r, "needs at least " + std::to_string(minimum) + " bits");
  }
}

// Longest run of ones among bits [start, start + length).
std::size_t longestRunIn(const BitSequence& bits, std::size_t start, std::size_t length) {
  std::size_t best = 0;
  std::size_t current = 0;
  // Scans in chunks of up to 64 bits, carrying in current the run of ones that reaches the end of
  // the previous chunk.
  for (std::size_t offset = 0; offset < length; offset += 64) {
    const unsigned width = static_cast<unsigned>(std::min<std::size_t>(64, length - offset));
    // window right-aligns the chunk; shifting it left makes the chunk's first bit the top bit for
    // countl_one.
    const std::uint64_t x = bits.window(start + offset, width) << (64 - width);
    const unsigned lead = static_cast<unsigned>(std::countl_one(x));
    // A chunk of all ones only lengthens the carried run.
    if (lead >= width) {
      current += width;
      continue;
    }
    best = std::max(best, current + lead);
    unsigned inside = 0;
    // Each y &= y << 1 shortens every run of ones by one, so the number of iterations is the
    // longest run inside the chunk: bits 0111 0110 take three.
    for (std::uint64_t y = x; y != 0; y &= y << 1) ++inside;
    best = std::max<std::size_t>(best, inside);
    // The chunk's trailing ones, counted after right-aligning it again, start the run carried into
    // the next chunk.
    current = static_cast<std::size_t>(std::countr_one(x >> (64 - width)));
  }
  return std::max(best, current);
}

}  // namespace

namespace detail {

// Pearson's chi-square over counts.size() classes with expected count total·p; probabilities must
// have at least as many entries as counts.
double pearson(std::span<const std::uint64_t> counts, std::size_t total,
               std::span<const double> probabilities) {
  double chi = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double expected = static_cast<double>(total) * probabilities[i];
    const double diff = static_cast<double>(counts[i]) - expected;
    chi += diff * diff / expected;
  }
  return chi;
}

}  // namespace detail

TestResult frequency(const BitSequence& bits) {
  TestResult r;
  const std::size_t n = bits.size();
  requireLength(r, n, 100);
  if (n == 0) {
    detail::markNotApplicable(r, "empty sequence");
    return r;
  }
  // S = 2·ones - n and p = erfc(|S|/√n / √2): n = 100 with 60 ones gives S = 20, sObs = 2 and p ≈
  // 0.0455.
  const double ones = static_cast<double>(bits.countOnes());
  const double sum = 2 * ones - static_cast<double>(n);
  const double sObs = std::fabs(sum) / std::sqrt(static_cast<double>(n));
  r.statistics = {sObs};
  r.pValues = {erfc(sObs / std::sqrt(2.0))};
  return r;
}

TestResult blockFrequency(const BitSequence& bits, std::size_t blockLength) {
  TestResult r;
  const std::size_t n = bits.size();
  requireLength(r, n, 100);
  // A zero block length yields no blocks; bits after the last whole block are left out.
  const std::size_t blocks = blockLength == 0 ? 0 : n / blockLength;
  if (blocks == 0) {
    detail::markNotApplicable(r, "no whole block of " + std::to_string(blockLength) + " bits");
    return r;
  }
  double sum = 0;
  for (std::size_t i = 0; i < blocks; ++i) {
    const double pi = static_cast<double>(bits.countOnes(i * blockLength, blockLength)) /
                      static_cast<double>(blockLength);
    sum += (pi - 0.5) * (pi - 0.5);
  }
  // chi = 4M·Σ(πi - ½)², judged against igamc with blocks / 2 degrees of freedom halved.
  const double chi = 4.0 * static_cast<double>(blockLength) * sum;
  r.statistics = {chi};
  r.pValues = {igamc(static_cast<double>(blocks) / 2, chi / 2)};
  return r;
}

TestResult runs(const BitSequence& bits, Arithmetic arithmetic) {
  TestResult r;
  const std::size_t n = bits.size();
  requireLength(r, n, 100);
  if (n == 0) {
    detail::markNotApplicable(r, "empty sequence");
    return r;
  }
  const double dn = static_cast<double>(n);
  const double pi = static_cast<double>(bits.countOnes()) / dn;
  const double tau = 2 / std::sqrt(dn);
  const double off = std::fabs(pi - 0.5);
  // The frequency prerequisite compares |π - ½| with τ = 2/√n, the two arithmetics differing only
  // at equality: n = 100 with 70 ones gives exactly 0.2 = τ, which fails only under document.
  const bool prerequisiteFails =
      arithmetic == Arithmetic::document ? off >= tau : off > tau;
  // Transitions between neighbours: bit j differs from bit j + 1, for j = 0 .. n - 2.
  const auto words = bits.words();
  std::size_t transitions = 0;
  for (std::size_t k = 0; k < words.size(); ++k) {
    // next is the word moved up one bit with the following word's first bit appended, so diff has
    // a one wherever bit j differs from bit j + 1.
    const std::uint64_t next = (words[k] << 1) | (k + 1 < words.size() ? words[k + 1] >> 63 : 0);
    std::uint64_t diff = words[k] ^ next;
    const std::size_t first = 64 * k;
    // Only n - 1 neighbour pairs exist: for n = 70 and k = 1, keep = 5 leaves positions 64..68.
    if (first + 64 > n - 1) {  // keep positions first .. n - 2
      const std::size_t keep = n - 1 > first ? n - 1 - first : 0;
      diff = keep == 0 ? 0 : diff & (~std::uint64_t{0} << (64 - keep));
    }
    transitions += std::popcount(diff);
  }
  // V is the number of runs, one more than the number of transitions.
  const double v = 1.0 + static_cast<double>(transitions);
  r.statistics = {v};
  if (prerequisiteFails) {
    // A failed prerequisite still reports V but gives p = 0 without the normal approximation.
    r.pValues = {0.0};
    return r;
  }
  const double p = pi * (1 - pi);
  r.pValues = {erfc(std::fabs(v - 2 * dn * p) / (2 * std::sqrt(2 * dn) * p))};
  return r;
}

TestResult longestRunOfOnes(const BitSequence& bits, Arithmetic arithmetic) {
  TestResult r;
  const std::size_t n = bits.size();
  std::size_t m = 0;
  std::size_t low = 0;
  std::vector<double> probabilities;
  // Block length M, the lowest class bound and the class probabilities are chosen by n; the two
  // arithmetics differ only in how the probabilities are rounded below 750000 bits.
  if (n < 128) {
    detail::markNotApplicable(r, "needs at least 128 bits");
    return r;
  } else if (n < 6272) {
    m = 8;
    low = 1;
    if (arithmetic == Arithmetic::reference) {
      probabilities = {55.0 / 256, 94.0 / 256, 59.0 / 256, 48.0 / 256};
    } else {
      probabilities = {0.2148, 0.3672, 0.2305, 0.1875};
    }
  } else if (n < 750000) {
    m = 128;
    low = 4;
    if (arithmetic == Arithmetic::reference) {
      probabilities = {0.1174035788, 0.242955959, 0.249363483,
                       0.17517706,   0.102701071, 0.112398847};
    } else {
      probabilities = {0.1174, 0.2430, 0.2493, 0.1752, 0.1027, 0.1124};
    }
  } else {
    m = 10000;
    low = 10;
    probabilities = {0.0882, 0.2092, 0.2483, 0.1933, 0.1208, 0.0675, 0.0727};
  }
  const std::size_t classes = probabilities.size();
  // Bits past blocks·m take no part in the test.
  const std::size_t blocks = n / m;
  std::vector<std::uint64_t> nu(classes, 0);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t run = longestRunIn(bits, b * m, m);
    // Runs up to low fall in class 0 and longer ones in class run - low, capped at the last class:
    // for M = 8 the classes are runs 0–1, 2, 3 and 4 or more.
    const std::size_t cls = run <= low ? 0 : std::min(run - low, classes - 1);
    ++nu[cls];
  }
  const double chi = detail::pearson(nu, blocks, probabilities);
  r.statistics = {chi};
  // K + 1 classes give K degrees of freedom, hence igamc(K / 2, chi / 2).
  r.pValues = {igamc(static_cast<double>(classes - 1) / 2, chi / 2)};
  r.counts = std::move(nu);
  return r;
}

TestResult cumulativeSums(const BitSequence& bits, bool backward, Arithmetic arithmetic) {
  TestResult r;
  const std::size_t n = bits.size();
  requireLength(r, n, 100);
  if (n == 0) {
    detail::markNotApplicable(r, "empty sequence");
    return r;
  }
  // Forward: max over k = 1..n of |S_k|. Backward: |S_n - S_j| over j = 0..n-1.
  long long s = 0;
  long long maxForward = 0;
  long long lo = 0, hi = 0;  // extremes of S_j over j = 0 .. n - 1
  const auto words = bits.words();
  for (std::size_t i = 0; i < n; ++i) {
    // lo and hi are taken before each step, so they cover S_0 = 0 to S_(n-1) for the backward
    // maximum |S_n - S_j|: bits 1,1,0 give forward z = 2 and backward z = 1.
    lo = std::min(lo, s);
    hi = std::max(hi, s);
    s += ((words[i >> 6] >> (63 - (i & 63))) & 1u) ? 1 : -1;
    maxForward = std::max(maxForward, s < 0 ? -s : s);
  }
  // z is at least 1 because the last step changes S by one, so the divisions below never divide by
  // zero.
  const long long z = backward ? std::max(s - lo, hi - s) : maxForward;
  const double dz = static_cast<double>(z);
  const double sqrtN = std::sqrt(static_cast<double>(n));
  long long start1, end1, start2;
  const long long ln = static_cast<long long>(n);
  if (arithmetic == Arithmetic::reference) {
    // The program's C integer arithmetic: every division truncates toward zero.
    start1 = (-ln / z + 1) / 4;
    end1 = (ln / z - 1) / 4;
    start2 = (-ln / z - 3) / 4;
  } else {
    const double nz = static_cast<double>(n) / dz;
    start1 = static_cast<long long>(std::floor((-nz + 1) / 4));
    end1 = static_cast<long long>(std::floor((nz - 1) / 4));
    start2 = static_cast<long long>(std::floor((-nz - 3) / 4));
  }
  double sum1 = 0;
  for (long long k = start1; k <= end1; ++k) {
    const double kk = static_cast<double>(k);
    sum1 += normalCdf((4 * kk + 1) * dz / sqrtN) - normalCdf((4 * kk - 1) * dz / sqrtN);
  }
  double sum2 = 0;
  for (long long k = start2; k <= end1; ++k) {
    const double kk = static_cast<double>(k);
    sum2 += normalCdf((4 * kk + 3) * dz / sqrtN) - normalCdf((4 * kk + 1) * dz / sqrtN);
  }
  r.statistics = {dz};
  // The two sums of normal CDF differences give the p-value, while the maximum excursion z is
  // reported as the statistic.
  r.pValues = {1.0 - sum1 + sum2};
  return r;
}

}  // namespace chaosmix::randomness
