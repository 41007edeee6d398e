// SPDX-License-Identifier: BSD-3-Clause
// Structural similarity: the Gaussian-windowed local statistics of two planes, computed with a
// separable window (the 11 x 11 Gaussian is the outer product of an 11-tap one).
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis_measurements.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace chaosmix::analysis {

namespace {

constexpr std::size_t kWindow = 11;
constexpr double kSigma = 1.5;
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);

// The one-dimensional taps exp(-x^2 / (2 sigma^2)), x = -5 .. 5, scaled to sum 1; their outer
// product is the two-dimensional window with weights summing to 1.
std::array<double, kWindow> gaussianTaps() {
  std::array<double, kWindow> taps{};
  double sum = 0;
  for (std::size_t i = 0; i < kWindow; ++i) {
    const double x = static_cast<double>(i) - static_cast<double>(kWindow / 2);
    taps[i] = std::exp(-(x * x) / (2 * kSigma * kSigma));
    sum += taps[i];
  }
  for (double& t : taps) t /= sum;
  return taps;
}

}  // namespace

double ssim(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t rows,
            std::size_t columns) {
  const std::size_t cells = checkedCellCount(rows, columns);
  if (a.size() != cells || b.size() != cells)
    throw std::invalid_argument("SSIM: each plane must hold rows * columns octets");
  if (rows < kWindow || columns < kWindow) return std::numeric_limits<double>::quiet_NaN();
  const std::array<double, kWindow> taps = gaussianTaps();
  const std::size_t outRows = rows - kWindow + 1;
  const std::size_t outColumns = columns - kWindow + 1;

  // Pass 1, down each column (cells of a column are contiguous): the weighted sums of a, b, a^2,
  // b^2 and ab over 11 rows, for every column and every valid top row.
  enum { kA, kB, kAA, kBB, kAB, kSums };
  std::vector<std::array<double, kSums>> down(outRows * columns);
  for (std::size_t c = 0; c < columns; ++c)
    for (std::size_t r = 0; r < outRows; ++r) {
      std::array<double, kSums> sum{};
      for (std::size_t i = 0; i < kWindow; ++i) {
        const double x = a[r + i + rows * c];
        const double y = b[r + i + rows * c];
        const double w = taps[i];
        sum[kA] += w * x;
        sum[kB] += w * y;
        sum[kAA] += w * (x * x);
        sum[kBB] += w * (y * y);
        sum[kAB] += w * (x * y);
      }
      down[r + outRows * c] = sum;
    }

  // Pass 2, across 11 columns: the window's statistics, and the SSIM of each window.
  double total = 0;
  for (std::size_t c = 0; c < outColumns; ++c)
    for (std::size_t r = 0; r < outRows; ++r) {
      std::array<double, kSums> sum{};
      for (std::size_t j = 0; j < kWindow; ++j)
        for (int q = 0; q < kSums; ++q) sum[q] += taps[j] * down[r + outRows * (c + j)][q];
      const double muA = sum[kA];
      const double muB = sum[kB];
      const double varA = sum[kAA] - muA * muA;
      const double varB = sum[kBB] - muB * muB;
      const double cov = sum[kAB] - muA * muB;
      total += ((2 * muA * muB + kC1) * (2 * cov + kC2)) /
               ((muA * muA + muB * muB + kC1) * (varA + varB + kC2));
    }
  return total / static_cast<double>(outRows * outColumns);
}

std::vector<double> ssimPerPlane(const ImageView& a, const ImageView& b) {
  a.validate();
  b.validate();
  if (a.rows != b.rows || a.columns != b.columns || a.planes != b.planes)
    throw std::invalid_argument("SSIM: the images differ in shape");
  std::vector<double> values;
  for (std::size_t p = 0; p < a.planes; ++p)
    values.push_back(ssim(a.plane(p), b.plane(p), a.rows, a.columns));
  return values;
}

}  // namespace chaosmix::analysis
