// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The linear complexity test: Berlekamp-Massey over GF(2), word-parallel (the discrepancy is
// the parity of the connection polynomial AND the reversed block, the update one shifted XOR).

#include "analysis/randomness/special_functions.h"
#include "analysis/randomness/test_support.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace chaosmix::randomness {
namespace {

// Bits [pos, pos + 64) of an LSB-first bit array (bit k in word k / 64 at bit k % 64).
std::uint64_t extract(const std::vector<std::uint64_t>& a, std::size_t pos) {
  const std::size_t w = pos >> 6;
  const unsigned s = pos & 63;
  const std::uint64_t low = w < a.size() ? a[w] : 0;
  if (s == 0) return low;
  const std::uint64_t high = w + 1 < a.size() ? a[w + 1] : 0;
  return (low >> s) | (high << (64 - s));
}

}  // namespace

namespace detail {

std::size_t berlekampMassey(const BitSequence& bits, std::size_t start, std::size_t length) {
  const std::size_t words = length / 64 + 2;
  // rev bit k = s_(length - 1 - k): then s_(N - i) is rev bit (length - 1 - N + i).
  std::vector<std::uint64_t> rev(words + 1, 0);
  for (std::size_t k = 0; k < length; ++k) {
    if (bits[start + length - 1 - k]) rev[k >> 6] |= std::uint64_t{1} << (k & 63);
  }
  std::vector<std::uint64_t> c(words, 0), b(words, 0), t(words);
  c[0] = b[0] = 1;
  std::size_t l = 0;
  std::ptrdiff_t m = -1;
  for (std::size_t n = 0; n < length; ++n) {
    const std::size_t offset = length - 1 - n;
    const std::size_t used = l / 64 + 1;  // deg C <= L
    std::uint64_t acc = 0;
    for (std::size_t w = 0; w < used; ++w) acc ^= c[w] & extract(rev, offset + 64 * w);
    if ((std::popcount(acc) & 1) == 0) continue;
    t = c;
    const std::size_t shift = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(n) - m);
    const std::size_t ws = shift / 64;
    const unsigned bs = shift % 64;
    for (std::size_t w = words; w-- > ws;) {
      std::uint64_t v = b[w - ws] << bs;
      if (bs != 0 && w > ws) v |= b[w - ws - 1] >> (64 - bs);
      c[w] ^= v;
    }
    if (l <= n / 2) {
      l = n + 1 - l;
      m = static_cast<std::ptrdiff_t>(n);
      b = t;
    }
  }
  return l;
}

}  // namespace detail

TestResult linearComplexity(const BitSequence& bits, std::size_t blockLength,
                            Arithmetic arithmetic) {
  if (blockLength == 0) throw std::invalid_argument("the block length must be at least 1");
  TestResult r;
  const std::size_t blocks = bits.size() / blockLength;
  if (blockLength < 500 || blockLength > 5000) {
    detail::markNotApplicable(r, "needs 500 <= M <= 5000");
  }
  if (blocks < 200) detail::markNotApplicable(r, "needs at least 200 blocks");
  if (blocks == 0) return r;
  const double dm = static_cast<double>(blockLength);
  const double sign = blockLength % 2 == 0 ? 1.0 : -1.0;  // (-1)^M
  const double mu = dm / 2 + (9 - sign) / 36 - (dm / 3 + 2.0 / 9) / std::exp2(dm);
  std::vector<std::uint64_t> nu(7, 0);
  for (std::size_t i = 0; i < blocks; ++i) {
    const double l = static_cast<double>(detail::berlekampMassey(bits, i * blockLength, blockLength));
    const double t = sign * (l - mu) + 2.0 / 9;
    std::size_t cls;
    if (t <= -2.5) cls = 0;
    else if (t <= -1.5) cls = 1;
    else if (t <= -0.5) cls = 2;
    else if (t <= 0.5) cls = 3;
    else if (t <= 1.5) cls = 4;
    else if (t <= 2.5) cls = 5;
    else cls = 6;
    ++nu[cls];
  }
  const double pi0 = arithmetic == Arithmetic::reference ? 0.01047 : 0.010417;
  const double pi[7] = {pi0, 0.03125, 0.125, 0.5, 0.25, 0.0625, 0.020833};
  const double chi = detail::pearson(nu, blocks, pi);
  r.statistics = {chi};
  r.pValues = {igamc(3, chi / 2)};
  r.counts = std::move(nu);
  return r;
}

}  // namespace chaosmix::randomness
