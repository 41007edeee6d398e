// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// What the tests share: Pearson's statistic over class counts, and the "not applicable" mark.

#include <chaosmix/randomness.h>

#include <cstdint>
#include <span>
#include <string>

namespace chaosmix::randomness::detail {

// sum_i (nu_i - N pi_i)^2 / (N pi_i).
double pearson(std::span<const std::uint64_t> counts, std::size_t total,
               std::span<const double> probabilities);

inline void markNotApplicable(TestResult& r, std::string reason) {
  if (r.applicable) {
    r.applicable = false;
    r.reason = std::move(reason);
  }
}

// Class probabilities of the overlapping template test: compound Poisson with eta = lambda / 2
// (the program's, and the 2001 table), and the exact distribution (Rev. 1a), K + 1 classes.
std::vector<double> overlappingCompoundPoisson(unsigned length, std::size_t blockLength,
                                               unsigned classes);
std::vector<double> overlappingExact(unsigned length, std::size_t blockLength, unsigned classes);

// The rank probabilities p_r of a random rows x columns matrix over GF(2).
double matrixRankProbability(std::size_t rows, std::size_t columns, std::size_t rank);

// The GF(2) rank of a matrix given as rows of at most 64 bits.
std::size_t gf2Rank(std::span<std::uint64_t> rows);

// Linear complexity of bits [start, start + length) by Berlekamp-Massey.
std::size_t berlekampMassey(const BitSequence& bits, std::size_t start, std::size_t length);

// The random excursion chi-square of one state from its nu_0..nu_5 over J cycles (formula pi).
double excursionStatistic(std::span<const std::uint64_t> nu, std::size_t cycles, int state);
// Maurer's expected value and variance for L = 1..16.
double universalExpected(unsigned blockLength);
double universalVariance(unsigned blockLength);
// erfc(|f_n - expectedValue(L)| / (sqrt 2 sigma)), sigma = c(L, K) sqrt(variance(L) / K).
double universalPValue(double fn, unsigned blockLength, std::size_t testBlocks);

}  // namespace chaosmix::randomness::detail
