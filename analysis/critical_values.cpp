// SPDX-License-Identifier: BSD-3-Clause
// Critical values of the tests: the inverse normal distribution function, the chi-square
// quantile (both from Boost.Math), and the NPCR/UACI and correlation bounds from their closed
// forms.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis_statistics.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace chaosmix::analysis {
namespace {

void requireProbability(double p, const char* what) {
  if (!(p > 0.0 && p < 1.0)) throw std::invalid_argument(std::string(what) + " must lie in (0, 1)");
}

}  // namespace

double inverseNormalCdf(double p) {
  requireProbability(p, "the probability");
  // 1 - p is exact for p >= 1/2: the upper half mirrors the lower, so z(1 - p) = -z(p) exactly.
  if (p > 0.5) return -inverseNormalCdf(1 - p);
  return boost::math::quantile(boost::math::normal_distribution<double>(), p);
}

double regularizedGammaQ(double a, double x) {
  if (!(a > 0) || !(x >= 0)) throw std::invalid_argument("the gamma function needs a > 0, x >= 0");
  if (x == 0) return 1.0;
  if (std::isinf(x)) return 0.0;
  return boost::math::gamma_q(a, x);
}

double chiSquareCriticalValue(double dof, double alpha) {
  requireProbability(alpha, "the significance level");
  if (!(dof > 0)) throw std::invalid_argument("the degrees of freedom must be positive");
  return boost::math::quantile(
      boost::math::complement(boost::math::chi_squared_distribution<double>(dof), alpha));
}

Interval entropyAcceptanceInterval(std::size_t blocks, std::size_t blockPixels, double alpha) {
  if (blockPixels == 0) throw std::invalid_argument("no block to test");
  return entropyAcceptanceInterval(sampleEntropyMoments(blockPixels), blocks, alpha);
}

Interval entropyAcceptanceInterval(const EntropyMoments& m, std::size_t blocks, double alpha) {
  requireProbability(alpha, "the significance level");
  if (blocks == 0) throw std::invalid_argument("no block to test");
  const double half = inverseNormalCdf(1 - alpha / 2) * std::sqrt(m.variance / blocks);
  return {m.mean - half, m.mean + half};
}

Interval tabulatedLocalEntropyInterval(std::size_t blocks, std::size_t blockPixels,
                                       double alpha) {
  requireProbability(alpha, "the significance level");
  if (blocks == 0 || blockPixels == 0) throw std::invalid_argument("no block to test");
  const EntropyMoments m = sampleEntropyMoments(blockPixels);
  const double half = inverseNormalCdf(1 - alpha / 2) * std::sqrt(m.variance) / blocks;
  return {m.mean - half, m.mean + half};
}

// The NPCR of two independent uniform images is a mean of Bernoulli(F / (F + 1)) variables,
// F = 255; N* = (F - z(1-alpha) sqrt(F / T)) / (F + 1).
double npcrCriticalValue(std::size_t pixels, double alpha) {
  requireProbability(alpha, "the significance level");
  if (pixels == 0) throw std::invalid_argument("no pixel to test");
  constexpr double F = 255;
  const double z = inverseNormalCdf(1 - alpha);
  return 100 * (F - z * std::sqrt(F / static_cast<double>(pixels))) / (F + 1);
}

// UACI: mean (F + 2) / (3F + 3), variance (F + 2)(F^2 + 2F + 3) / (18 (F + 1)^2 T F).
Interval uaciCriticalInterval(std::size_t pixels, double alpha) {
  requireProbability(alpha, "the significance level");
  if (pixels == 0) throw std::invalid_argument("no pixel to test");
  constexpr double F = 255;
  const double mean = (F + 2) / (3 * F + 3);
  const double variance =
      (F + 2) * (F * F + 2 * F + 3) / (18 * (F + 1) * (F + 1) * static_cast<double>(pixels) * F);
  const double half = inverseNormalCdf(1 - alpha / 2) * std::sqrt(variance);
  return {100 * (mean - half), 100 * (mean + half)};
}

std::string histogramTestInapplicable(std::size_t pixels) {
  if (pixels >= kHistogramTestPixels) return {};
  return "needs at least " + std::to_string(kHistogramTestPixels) +
         " pixels (5 expected per value); the image has " + std::to_string(pixels);
}

std::string uaciTestInapplicable(std::size_t pixels, double alpha) {
  const Interval u = uaciCriticalInterval(pixels, alpha);
  if (u.low >= 0 && u.high <= 100) return {};
  char bounds[96];
  std::snprintf(bounds, sizeof bounds, "(%.4f, %.4f) %%", u.low, u.high);
  return "too few pixels (" + std::to_string(pixels) + "): the interval " + bounds +
         " reaches outside the 0..100 % a UACI can take";
}

// Under independence r is approximately normal with mean 0 and variance 1 / n.
double correlationCriticalValue(std::size_t pairs, double alpha) {
  requireProbability(alpha, "the significance level");
  if (pairs == 0) return std::numeric_limits<double>::quiet_NaN();
  return inverseNormalCdf(1 - alpha / 2) / std::sqrt(static_cast<double>(pairs));
}

}  // namespace chaosmix::analysis
