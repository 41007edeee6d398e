// SPDX-License-Identifier: BSD-3-Clause
// The per-plane measurements: histogram, chi-square, entropy, adjacent-pixel correlation,
// NPCR/UACI and PSNR.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis_measurements.h>

#include "analysis/seeded_draw.h"
#include "analysis/wide_multiply.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace chaosmix::analysis {
namespace {

// Returned where a statistic is undefined: no pixels, no pairs or a constant plane.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void requireSameSize(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) throw std::invalid_argument("the two planes differ in size");
}

// a - b, computed exactly and then rounded once to long double. high * 2^64 is exact, and so is
// low wherever long double has a 64-bit significand (x86): the one addition then rounds the
// exact difference, the same value as converting a 128-bit integer. Where long double is double
// (MSVC), every step rounds to double and r may differ in its last bits.
long double exactDifference(const Wide128& a, const Wide128& b) {
  // The smaller value is taken from the larger, so the unsigned 128-bit subtraction never wraps;
  // the sign is put back after the conversion.
  const bool negative = a < b;
  const Wide128 m = negative ? b - a : a - b;
  const long double magnitude =
      std::ldexp(static_cast<long double>(m.high), 64) + static_cast<long double>(m.low);
  return negative ? -magnitude : magnitude;
}

// Exact integer sums of the pairs, then Pearson's r.
struct PairSums {
  // Raw sums of the pairs. Each product in add is at most 255 x 255 = 65025, so the sums stay
  // exact in 64 bits.
  std::uint64_t n = 0, x = 0, y = 0, xx = 0, yy = 0, xy = 0;
  void add(std::uint32_t a, std::uint32_t b) {
    ++n;
    x += a;
    y += b;
    xx += a * a;
    yy += b * b;
    xy += a * b;
  }
  // n^2 times the covariance and the variances, each exact in 128 bits before its one rounding.
  double correlation() const {
    // n*sum(xy) - sum(x)*sum(y) equals n^2 times the covariance. Both products can exceed 64 bits,
    // hence the wide multiply.
    const long double cov = exactDifference(multiplyWide(n, xy), multiplyWide(x, y));
    const long double varX = exactDifference(multiplyWide(n, xx), multiplyWide(x, x));
    const long double varY = exactDifference(multiplyWide(n, yy), multiplyWide(y, y));
    // With no pairs, or with a plane whose neighbours are all one value, the denominator is zero
    // and r is undefined.
    if (n == 0 || varX == 0 || varY == 0) return kNaN;
    // The n^2 factors cancel: n^2 cov / sqrt(n^2 varX * n^2 varY) = r.
    return static_cast<double>(cov / std::sqrt(varX * varY));
  }
};

}  // namespace

Histogram histogram(std::span<const std::uint8_t> plane) {
  Histogram h{};
  for (const std::uint8_t v : plane) ++h[v];
  return h;
}

// Measured against a uniform spread of total / 256 per value. For example, 512 pixels expect 2
// each, and a value seen 4 times adds (4 - 2)^2 / 2 = 2.
double chiSquareStatistic(const Histogram& h) {
  std::uint64_t total = 0;
  for (const auto c : h) total += c;
  if (total == 0) return kNaN;
  const double expected = static_cast<double>(total) / 256.0;
  double chi = 0;
  for (const auto c : h) {
    const double d = static_cast<double>(c) - expected;
    chi += d * d / expected;
  }
  return chi;
}

// In bits: 0 for an empty or one-valued histogram, and at most 8 when all 256 values are equally
// common.
double shannonEntropy(const Histogram& h) {
  std::uint64_t total = 0;
  for (const auto c : h) total += c;
  if (total == 0) return 0;
  double entropy = 0;
  for (const auto c : h) {
    if (c == 0) continue;
    const double p = static_cast<double>(c) / static_cast<double>(total);
    entropy -= p * std::log2(p);
  }
  return entropy;
}

// Only whole blockSide squares on a grid are used; rows or columns left over at the edges are
// never sampled. Block b sits at grid row b % down and grid column b / down. Example: 10 x 7 with
// side 3 gives down 3, across 2, 6 blocks; b = 4 starts at row 3, column 6.
LocalEntropy localShannonEntropy(std::span<const std::uint8_t> plane, std::size_t rows,
                                 std::size_t columns, std::size_t blocks, std::size_t blockSide,
                                 std::uint64_t seed) {
  if (plane.size() != checkedCellCount(rows, columns))
    throw std::invalid_argument("the plane size does not match");
  if (blockSide == 0) throw std::invalid_argument("the block side must be at least 1");
  LocalEntropy result;
  result.blockPixels = blockSide * blockSide;
  const std::size_t down = rows / blockSide;
  const std::size_t across = columns / blockSide;
  const std::size_t available = down * across;
  result.blocksUsed = std::min(blocks, available);
  // Either no whole block fits or none was asked for; the mean is then NaN rather than 0.
  if (result.blocksUsed == 0) {
    result.mean = kNaN;
    return result;
  }
  // The same seed draws the same blocks, so repeated runs give the same mean.
  std::mt19937_64 rng(seed);
  double sum = 0;
  for (const std::size_t b : drawDistinct(rng, available, result.blocksUsed)) {
    const std::size_t row0 = (b % down) * blockSide;
    const std::size_t column0 = (b / down) * blockSide;
    Histogram h{};
    for (std::size_t c = column0; c < column0 + blockSide; ++c)
      for (std::size_t r = row0; r < row0 + blockSide; ++r) ++h[plane[r + rows * c]];
    sum += shannonEntropy(h);
  }
  result.mean = sum / static_cast<double>(result.blocksUsed);
  return result;
}

AdjacentCorrelation adjacentCorrelation(std::span<const std::uint8_t> plane, std::size_t rows,
                                        std::size_t columns) {
  if (plane.size() != checkedCellCount(rows, columns))
    throw std::invalid_argument("the plane size does not match");
  // h pairs a pixel with the one in the next column (rows further on), v with the one below (+1),
  // and d with the one diagonally below and to the right.
  PairSums h, v, d;
  for (std::size_t c = 0; c < columns; ++c) {
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t cell = r + rows * c;
      const std::uint32_t here = plane[cell];
      if (c + 1 < columns) h.add(here, plane[cell + rows]);
      if (r + 1 < rows) v.add(here, plane[cell + 1]);
      if (c + 1 < columns && r + 1 < rows) d.add(here, plane[cell + rows + 1]);
    }
  }
  // The pair counts are returned beside r. For rows x columns, h has rows * (columns - 1) pairs, v
  // has (rows - 1) * columns and d has (rows - 1) * (columns - 1).
  return {h.correlation(), v.correlation(), d.correlation(), h.n, v.n, d.n};
}

SampledCorrelation sampledAdjacentCorrelation(std::span<const std::uint8_t> plane,
                                              std::size_t rows, std::size_t columns,
                                              Adjacency direction, std::size_t pairs,
                                              std::uint64_t seed) {
  if (plane.size() != rows * columns) throw std::invalid_argument("the plane size does not match");
  // Pair k starts at (k % down, k / down) of a grid of down x across starts.
  const std::size_t down = direction == Adjacency::horizontal ? rows : rows - (rows > 0);
  const std::size_t across = direction == Adjacency::vertical ? columns : columns - (columns > 0);
  const std::size_t step = direction == Adjacency::horizontal ? rows
                           : direction == Adjacency::vertical ? 1
                                                              : rows + 1;
  const std::size_t available = down * across;
  PairSums sums;
  const auto add = [&](std::size_t k) {
    const std::size_t cell = k % down + rows * (k / down);
    sums.add(plane[cell], plane[cell + step]);
  };
  // A pair count of 0, or one at or above the number available, takes every pair in order, with no
  // drawing.
  if (pairs == 0 || pairs >= available) {
    for (std::size_t k = 0; k < available; ++k) add(k);
  } else {
    std::mt19937_64 rng(seed);
    for (const std::size_t k : drawDistinct(rng, available, pairs)) add(k);
  }
  return {sums.correlation(), static_cast<std::size_t>(sums.n)};
}

// NPCR is the percentage of differing positions. UACI is the mean absolute difference as a
// percentage of 255. Example: two pixels differing by 255 and 0 give NPCR 50 and UACI 50.
DifferenceRates differenceRates(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  requireSameSize(a, b);
  if (a.empty()) return {kNaN, kNaN};
  std::uint64_t differing = 0;
  std::uint64_t intensity = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    differing += a[i] != b[i];
    intensity += static_cast<std::uint64_t>(std::abs(int{a[i]} - int{b[i]}));
  }
  const double n = static_cast<double>(a.size());
  return {100.0 * static_cast<double>(differing) / n,
          100.0 * static_cast<double>(intensity) / (255.0 * n)};
}

std::size_t differingOctets(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  requireSameSize(a, b);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  return differing;
}

// In decibels against a peak of 255. Equal planes give infinity, not a division by zero. An MSE of
// 65025 gives 0 dB.
double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  requireSameSize(a, b);
  if (a.empty()) return kNaN;
  std::uint64_t squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::int64_t d = int{a[i]} - int{b[i]};
    squares += static_cast<std::uint64_t>(d * d);
  }
  if (squares == 0) return std::numeric_limits<double>::infinity();
  const double mse = static_cast<double>(squares) / static_cast<double>(a.size());
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace chaosmix::analysis
