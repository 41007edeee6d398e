// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The special functions of the P-values, from Boost.Math.

namespace chaosmix::randomness {

// igamc(a, x): the regularized upper incomplete gamma function Q(a, x); x < 0 is taken as 0.
double igamc(double a, double x);
double erfc(double x);
// The standard normal distribution function.
double normalCdf(double z);
// ln |Gamma(x)|. Not std::lgamma: the C library's sets the process-wide signgam, a data race
// when sequences are tested on several threads.
double logGamma(double x);

}  // namespace chaosmix::randomness
