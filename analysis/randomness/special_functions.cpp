// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "analysis/randomness/special_functions.h"

#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <numbers>

namespace chaosmix::randomness {

// NaN input gives NaN. Infinite x gives 0 before the call to Boost. Any x <= 0 gives 1, so a
// negative statistic counts as zero.
double igamc(double a, double x) {
  if (std::isnan(x) || std::isnan(a)) return std::nan("");
  if (x <= 0) return 1.0;
  if (std::isinf(x)) return 0.0;
  return boost::math::gamma_q(a, x);
}

double erfc(double x) {
  if (std::isnan(x)) return x;
  return boost::math::erfc(x);
}

// Uses Phi(z) = erfc(-z / sqrt 2) / 2.
double normalCdf(double z) { return 0.5 * erfc(-z / std::numbers::sqrt2); }

double logGamma(double x) { return boost::math::lgamma(x); }

}  // namespace chaosmix::randomness
