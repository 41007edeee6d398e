// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The statistics behind the analysis's verdicts: the significance levels, the special functions
// and the critical values of every test (all computed from their closed forms).

#include <chaosmix/analysis_export.h>

#include <array>
#include <cstddef>
#include <string>

namespace chaosmix::analysis {

struct Interval {
  double low = 0;
  double high = 0;
};

// The significance levels every test is evaluated at; the table's verdicts use the first.
inline constexpr std::array<double, 3> kSignificanceLevels = {0.05, 0.01, 0.001};

// Inverse of the standard normal distribution function, for 0 < p < 1.
CHAOSMIX_ANALYSIS_EXPORT double inverseNormalCdf(double p);

// Regularized upper incomplete gamma function Q(a, x) = Gamma(a, x) / Gamma(a).
CHAOSMIX_ANALYSIS_EXPORT double regularizedGammaQ(double a, double x);

// The x with P(chi-square(dof) > x) = alpha.
CHAOSMIX_ANALYSIS_EXPORT double chiSquareCriticalValue(double degreesOfFreedom, double alpha);

// Exact mean and variance of the Shannon entropy (bits) of `pixels` independent octets, each
// uniformly distributed over 0..255 (the counts are multinomial).
struct EntropyMoments {
  double mean = 0;
  double variance = 0;
};
CHAOSMIX_ANALYSIS_EXPORT EntropyMoments sampleEntropyMoments(std::size_t pixels);

// Acceptance interval for the mean entropy of `blocks` independent blocks of `blockPixels`
// uniform octets at significance alpha (two-sided, normal approximation of the mean):
// mean -+ z(1 - alpha/2) * sigma / sqrt(blocks). With blocks = 1 it tests a global entropy.
CHAOSMIX_ANALYSIS_EXPORT Interval entropyAcceptanceInterval(std::size_t blocks,
                                                            std::size_t blockPixels, double alpha);
// The same from moments already computed (they cost O(pixels) for large blocks).
CHAOSMIX_ANALYSIS_EXPORT Interval entropyAcceptanceInterval(const EntropyMoments& moments,
                                                            std::size_t blocks, double alpha);

// The local entropy interval as tabulated in the literature (for 30 blocks of 1936 pixels at
// alpha = 0.05: 7.901901305 to 7.903037329): mean -+ z(1 - alpha/2) * sigma / blocks. It divides
// sigma by the block count where the mean of independent blocks has sigma / sqrt(blocks), so it
// is narrower by sqrt(blocks) than its level says: at 30 blocks it accepts only about 27% of
// truly random images. Reported beside the sound interval, never used for a verdict.
CHAOSMIX_ANALYSIS_EXPORT Interval tabulatedLocalEntropyInterval(std::size_t blocks,
                                                                std::size_t blockPixels,
                                                                double alpha);

// Expected NPCR and UACI (percent) of two independent uniform images.
inline constexpr double kNpcrExpected = 100.0 * 255.0 / 256.0;  // 99.609375
inline constexpr double kUaciExpected = 100.0 * 257.0 / 768.0;  // 33.463541...

// The randomness tests' critical values (percent) for images of `pixels` cells per plane:
// NPCR passes above npcrCriticalValue, UACI inside uaciCriticalInterval.
CHAOSMIX_ANALYSIS_EXPORT double npcrCriticalValue(std::size_t pixels, double alpha);
CHAOSMIX_ANALYSIS_EXPORT Interval uaciCriticalInterval(std::size_t pixels, double alpha);

// Where a test's assumptions fail, its verdict means nothing and the analysis says "n/a" and
// why. These give the reason ("" where the test applies) for planes of `pixels` cells:
// - the histogram tests (the chi-square and the global entropy) rest on the chi-square and
//   normal approximations of the 256 counts, which need five expected per value:
//   kHistogramTestPixels pixels (the chi-square statistic of a single pixel is always 255);
// - the UACI interval must lie inside the 0..100 % a UACI can take (it reaches below 0 on
//   images of 5 pixels or fewer at alpha 0.001).
inline constexpr std::size_t kHistogramTestPixels = 5 * 256;
CHAOSMIX_ANALYSIS_EXPORT std::string histogramTestInapplicable(std::size_t pixels);
CHAOSMIX_ANALYSIS_EXPORT std::string uaciTestInapplicable(std::size_t pixels, double alpha);

// The largest |r| of `pairs` pairs of independent values accepted at significance alpha.
CHAOSMIX_ANALYSIS_EXPORT double correlationCriticalValue(std::size_t pairs, double alpha);

}  // namespace chaosmix::analysis
