// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The serial and approximate entropy tests: frequencies of the overlapping k-bit patterns of
// the sequence read circularly.

#include "analysis/randomness/special_functions.h"
#include "analysis/randomness/test_support.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace chaosmix::randomness {
namespace {

// Counts of every k-bit pattern over the n windows of the circular sequence.
std::vector<std::uint64_t> circularCounts(const BitSequence& bits, unsigned k) {
  const std::size_t n = bits.size();
  std::vector<std::uint64_t> counts(std::size_t{1} << k, 0);
  if (n == 0 || k == 0) {
    counts[0] = n;
    return counts;
  }
  const std::uint64_t mask = (std::uint64_t{1} << k) - 1;
  std::uint64_t v = 0;
  std::size_t j = 0;
  for (unsigned i = 0; i + 1 < k; ++i) {
    v = (v << 1) | bits[j];
    if (++j == n) j = 0;
  }
  const auto words = bits.words();
  for (std::size_t i = 0; i < n; ++i) {
    v = ((v << 1) | ((words[j >> 6] >> (63 - (j & 63))) & 1u)) & mask;
    ++counts[v];
    if (++j == n) j = 0;
  }
  return counts;
}

// The counts of the (k-1)-bit patterns from those of the k-bit ones (each window's prefix).
std::vector<std::uint64_t> shorter(const std::vector<std::uint64_t>& counts) {
  std::vector<std::uint64_t> out(counts.size() / 2);
  for (std::size_t u = 0; u < out.size(); ++u) out[u] = counts[2 * u] + counts[2 * u + 1];
  return out;
}

double psiSquared(const std::vector<std::uint64_t>& counts, std::size_t n) {
  double sum = 0;
  for (const std::uint64_t c : counts) sum += static_cast<double>(c) * static_cast<double>(c);
  return static_cast<double>(counts.size()) / static_cast<double>(n) * sum - static_cast<double>(n);
}

double phi(const std::vector<std::uint64_t>& counts, std::size_t n) {
  double sum = 0;
  for (const std::uint64_t c : counts) {
    if (c == 0) continue;
    const double p = static_cast<double>(c) / static_cast<double>(n);
    sum += p * std::log(p);
  }
  return sum;
}

std::size_t floorLog2(std::size_t n) { return n == 0 ? 0 : std::bit_width(n) - 1; }

}  // namespace

TestResult serial(const BitSequence& bits, unsigned m) {
  if (m < 2 || m > 24) throw std::invalid_argument("the serial test's m must lie in 2..24");
  TestResult r;
  const std::size_t n = bits.size();
  if (n == 0) {
    detail::markNotApplicable(r, "empty sequence");
    return r;
  }
  if (static_cast<long long>(m) >= static_cast<long long>(floorLog2(n)) - 2) {
    detail::markNotApplicable(r, "needs m < floor(log2 n) - 2");
  }
  const std::vector<std::uint64_t> c0 = circularCounts(bits, m);
  const std::vector<std::uint64_t> c1 = shorter(c0);
  const double psi0 = psiSquared(c0, n);
  const double psi1 = psiSquared(c1, n);
  const double psi2 = m >= 3 ? psiSquared(shorter(c1), n) : 0.0;
  const double del1 = psi0 - psi1;
  const double del2 = std::max(0.0, psi0 - 2 * psi1 + psi2);
  r.statistics = {del1, del2};
  r.pValues = {igamc(std::exp2(m - 2.0), del1 / 2), igamc(std::exp2(m - 3.0), del2 / 2)};
  return r;
}

TestResult approximateEntropy(const BitSequence& bits, unsigned m, Arithmetic arithmetic) {
  if (m < 1 || m > 23) throw std::invalid_argument("the approximate entropy m must lie in 1..23");
  TestResult r;
  const std::size_t n = bits.size();
  if (n == 0) {
    detail::markNotApplicable(r, "empty sequence");
    return r;
  }
  // Blocks of m + 1 bits longer than the sequence count its wrapped-around bits several times
  // over: no statistic, in either arithmetic (7 bits gave P = 1).
  if (std::size_t{m} + 1 > n) {
    detail::markNotApplicable(r, "needs m + 1 <= n: the blocks are longer than the sequence");
    return r;
  }
  // Short of the document's size rule the program computes and warns (see judge()).
  if (arithmetic == Arithmetic::document &&
      static_cast<long long>(m) >= static_cast<long long>(floorLog2(n)) - 5) {
    detail::markNotApplicable(r, "needs m < floor(log2 n) - 5");
  }
  const std::vector<std::uint64_t> upper = circularCounts(bits, m + 1);
  const double apEn = phi(shorter(upper), n) - phi(upper, n);
  const double chi = 2.0 * static_cast<double>(n) * (std::log(2.0) - apEn);
  r.statistics = {chi, apEn};
  r.pValues = {igamc(std::exp2(m - 1.0), chi / 2)};
  return r;
}

}  // namespace chaosmix::randomness
