// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The binary matrix rank test: GF(2) ranks of disjoint rows x columns matrices.

#include "analysis/randomness/special_functions.h"
#include "analysis/randomness/test_support.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace chaosmix::randomness {

namespace detail {

// The probability that a random rows x columns matrix over GF(2) has the given rank:
// 2^(r(q+m-r)-mq) times the product, over i < r, of (1-2^(i-q))(1-2^(i-m))/(1-2^(i-r)). For rank 0
// the product is empty, which leaves 2^(-mq).
double matrixRankProbability(std::size_t rows, std::size_t columns, std::size_t rank) {
  const double r = static_cast<double>(rank);
  const double m = static_cast<double>(rows);
  const double q = static_cast<double>(columns);
  double product = 1;
  for (std::size_t i = 0; i < rank; ++i) {
    const double di = static_cast<double>(i);
    product *= (1 - std::exp2(di - q)) * (1 - std::exp2(di - m)) / (1 - std::exp2(di - r));
  }
  return std::exp2(r * (q + m - r) - m * q) * product;
}

// Gaussian elimination over GF(2), trying pivot bits from 63 down to 0. It rewrites the caller's
// rows in place and stops as soon as every row holds a pivot.
std::size_t gf2Rank(std::span<std::uint64_t> rows) {
  std::size_t rank = 0;
  for (unsigned bit = 64; bit-- > 0 && rank < rows.size();) {
    const std::uint64_t mask = std::uint64_t{1} << bit;
    std::size_t pivot = rank;
    while (pivot < rows.size() && !(rows[pivot] & mask)) ++pivot;
    if (pivot == rows.size()) continue;
    std::swap(rows[rank], rows[pivot]);
    for (std::size_t i = rank + 1; i < rows.size(); ++i) {
      if (rows[i] & mask) rows[i] ^= rows[rank];
    }
    ++rank;
  }
  return rank;
}

}  // namespace detail

// With fewer than 38 matrices the test is marked not applicable but still computed, as long as at
// least one matrix fits. Ranks are counted in three classes: full, one below full, and lower.
TestResult binaryMatrixRank(const BitSequence& bits, std::size_t rows, std::size_t columns) {
  if (rows == 0 || columns == 0 || rows > 64 || columns > 64) {
    throw std::invalid_argument("matrix rows and columns must lie in 1..64");
  }
  TestResult r;
  const std::size_t cells = rows * columns;
  const std::size_t matrices = bits.size() / cells;
  if (matrices < 38) {
    detail::markNotApplicable(r, "needs at least 38 matrices (" + std::to_string(38 * cells) +
                                     " bits)");
  }
  if (matrices == 0) return r;
  const std::size_t full = std::min(rows, columns);
  std::vector<std::uint64_t> matrix(rows);
  std::vector<std::uint64_t> counts(3, 0);
  for (std::size_t k = 0; k < matrices; ++k) {
    for (std::size_t i = 0; i < rows; ++i) {
      matrix[i] = bits.window(k * cells + i * columns, static_cast<unsigned>(columns));
    }
    const std::size_t rank = detail::gf2Rank(matrix);
    ++counts[rank == full ? 0 : rank + 1 == full ? 1 : 2];
  }
  const double pFull = detail::matrixRankProbability(rows, columns, full);
  const double pLess = detail::matrixRankProbability(rows, columns, full - 1);
  const double probabilities[3] = {pFull, pLess, 1 - pFull - pLess};
  const double chi = detail::pearson(counts, matrices, probabilities);
  r.statistics = {chi};
  // The statistic has two degrees of freedom, for which the upper chi-square tail is exactly
  // exp(-chi/2).
  r.pValues = {std::exp(-chi / 2)};
  r.counts = std::move(counts);
  return r;
}

}  // namespace chaosmix::randomness
