// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The discrete Fourier transform (spectral) test. The transform is KISS FFT's (header-only
// C++ template, in double); lengths with a prime factor above 61 go through Bluestein's
// chirp-z reduction to a power-of-two transform, so every length costs O(n log n).

#include "analysis/randomness/special_functions.h"
#include "analysis/randomness/test_support.h"

#include <kissfft/kissfft.hh>

#include <cmath>
#include <algorithm>
#include <complex>
#include <numbers>

namespace chaosmix::randomness {
namespace {

using Complex = std::complex<double>;

std::size_t largestPrimeFactor(std::size_t n) {
  std::size_t largest = 1;
  for (std::size_t p = 2; p * p <= n; ++p) {
    while (n % p == 0) {
      largest = p;
      n /= p;
    }
  }
  return n > 1 ? n : largest;
}

// Moduli |f_j| for j = 0 .. count - 1 of the DFT of the ±1 sequence.
std::vector<double> moduli(const BitSequence& bits, std::size_t count) {
  const std::size_t n = bits.size();
  std::vector<double> out(count);
  auto sign = [&bits](std::size_t i) { return bits[i] ? 1.0 : -1.0; };
  if (n % 2 == 0 && largestPrimeFactor(n / 2) <= 61) {
    // Real input through the half-length complex transform.
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = sign(i);
    std::vector<Complex> f(n / 2);
    kissfft<double>(n / 2, false).transform_real(x.data(), f.data());
    out[0] = std::fabs(f[0].real());
    for (std::size_t j = 1; j < count; ++j) out[j] = std::abs(f[j]);
    return out;
  }
  if (largestPrimeFactor(n) <= 61) {
    std::vector<Complex> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = sign(i);
    std::vector<Complex> f(n);
    kissfft<double>(n, false).transform(x.data(), f.data());
    for (std::size_t j = 0; j < count; ++j) out[j] = std::abs(f[j]);
    return out;
  }
  // Bluestein: f_k = conj(w_k) sum_j (x_j conj(w_j)) w_(k-j), w_k = exp(i pi k^2 / n).
  std::size_t length = 1;
  while (length < 2 * n - 1) length *= 2;
  std::vector<Complex> chirp(n);
  // k^2 mod 2n kept exactly, incrementally ((k + 1)^2 = k^2 + 2k + 1), so the angles stay exact.
  std::size_t k2 = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double angle = std::numbers::pi * static_cast<double>(k2) / static_cast<double>(n);
    chirp[k] = Complex(std::cos(angle), std::sin(angle));
    k2 = (k2 + 2 * (k % n) + 1) % (2 * n);
  }
  // Three buffers of the padded length and one transform object: the inverse transform is the
  // forward one on conjugates, and only moduli are needed.
  const kissfft<double> forward(length, false);
  std::vector<Complex> a(length), fa(length), fb(length);
  a[0] = chirp[0];
  for (std::size_t k = 1; k < n; ++k) a[k] = a[length - k] = chirp[k];
  forward.transform(a.data(), fb.data());
  std::fill(a.begin(), a.end(), Complex(0, 0));
  for (std::size_t k = 0; k < n; ++k) a[k] = sign(k) * std::conj(chirp[k]);
  forward.transform(a.data(), fa.data());
  for (std::size_t i = 0; i < length; ++i) fa[i] = std::conj(fa[i] * fb[i]);
  forward.transform(fa.data(), a.data());
  const double scale = 1.0 / static_cast<double>(length);
  // |conj(w_k)| = 1: the last chirp multiplication leaves the moduli as they are.
  for (std::size_t k = 0; k < count; ++k) out[k] = std::abs(a[k]) * scale;
  return out;
}

}  // namespace

TestResult discreteFourierTransform(const BitSequence& bits) {
  TestResult r;
  const std::size_t n = bits.size();
  if (n < 1000) detail::markNotApplicable(r, "needs at least 1000 bits");
  if (n < 2) return r;
  const double dn = static_cast<double>(n);
  const double threshold = std::sqrt(std::log(1 / 0.05) * dn);
  const std::vector<double> m = moduli(bits, n / 2);
  std::uint64_t below = 0;
  for (const double v : m) below += v < threshold;
  const double expected = 0.95 * dn / 2;
  const double d = (static_cast<double>(below) - expected) / std::sqrt(dn * 0.95 * 0.05 / 4);
  r.statistics = {d};
  r.counts = {below};
  r.pValues = {erfc(std::fabs(d) / std::numbers::sqrt2)};
  return r;
}

}  // namespace chaosmix::randomness
