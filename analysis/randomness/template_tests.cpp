// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The template matching tests: non-overlapping (aperiodic templates) and overlapping (runs of
// ones), and the overlapping test's class probabilities.

#include "analysis/randomness/special_functions.h"
#include "analysis/randomness/test_support.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace chaosmix::randomness {
namespace {

// A template is aperiodic when no shift p in 1..length-1 makes its top length - p bits equal its
// low length - p bits, so two of its occurrences can never overlap. For length 3, 0b101 fails at p
// = 2 (both sides are 1). 0b001 passes: p = 1 compares 00 with 01, and p = 2 compares 0 with 1.
bool isAperiodic(std::uint32_t v, unsigned length) {
  for (unsigned p = 1; p < length; ++p) {
    const std::uint32_t overlap = length - p;
    const std::uint32_t prefix = v >> p;
    const std::uint32_t suffix = v & ((std::uint32_t{1} << overlap) - 1);
    if (prefix == suffix) return false;
  }
  return true;
}

// The bounds keep the shifts by length inside the 32-bit template words. They also cap the window
// histogram in nonOverlappingTemplate at 2^21 entries.
void requireTemplateLength(unsigned length) {
  if (length < 2 || length > 21) throw std::invalid_argument("template length must lie in 2..21");
}

// Non-overlapping matches of one template in bits [start, start + length) by the document's
// scan (advance m after a match, one otherwise).
std::uint64_t scanMatches(const BitSequence& bits, std::size_t start, std::size_t blockLength,
                          std::uint32_t pattern, unsigned m) {
  std::uint64_t w = 0;
  // The scan stops once fewer than m bits remain in the block. For the block 11011011 and pattern
  // 011 with m = 3, matches start at 2 and then at 5 (after jumping by m), giving w = 2.
  for (std::size_t i = 0; i + m <= blockLength;) {
    if (bits.window(start + i, m) == pattern) {
      ++w;
      i += m;
    } else {
      ++i;
    }
  }
  return w;
}

}  // namespace

// Every value below 2^length is tried, so the result lists the aperiodic templates in ascending
// numeric order.
std::vector<std::uint32_t> aperiodicTemplates(unsigned length) {
  requireTemplateLength(length);
  std::vector<std::uint32_t> out;
  for (std::uint32_t v = 0; v < (std::uint32_t{1} << length); ++v) {
    if (isAperiodic(v, length)) out.push_back(v);
  }
  return out;
}

std::vector<std::uint32_t> suiteTemplates(unsigned length, Arithmetic arithmetic) {
  std::vector<std::uint32_t> all = aperiodicTemplates(length);
  constexpr std::size_t kProgramMaximum = 148;
  // Document arithmetic, or a list that already fits, keeps every aperiodic template. Otherwise at
  // most kProgramMaximum entries are taken at a fixed stride.
  if (arithmetic == Arithmetic::document || all.size() <= kProgramMaximum) return all;
  // The program reads template file entries 0, SKIP, 2 SKIP, ... (SKIP = 1 below m = 11).
  const std::size_t skip = length < 10 ? 1 : std::max<std::size_t>(1, all.size() / kProgramMaximum);
  std::vector<std::uint32_t> out;
  // The loop also stops at the end of the list, so a stride that overshoots yields fewer than
  // kProgramMaximum entries.
  for (std::size_t i = 0; i < kProgramMaximum && i * skip < all.size(); ++i) {
    out.push_back(all[i * skip]);
  }
  return out;
}

TestResult nonOverlappingTemplate(const BitSequence& bits, std::span<const std::uint32_t> templates,
                                  unsigned m, std::size_t blocks) {
  requireTemplateLength(m);
  // A zero block count would divide by zero when blockLength is computed.
  if (blocks == 0) throw std::invalid_argument("the block count must be at least 1");
  TestResult r;
  const std::size_t n = bits.size();
  // Bits past blocks * blockLength belong to no block and are ignored. The over-100 mark below
  // keeps only the first reason, and the test still runs.
  const std::size_t blockLength = n / blocks;
  if (blocks > 100) detail::markNotApplicable(r, "more than 100 blocks");
  if (blockLength < m) {
    detail::markNotApplicable(r, "blocks shorter than the template");
    return r;
  }
  // mu and sigma2 are the mean and variance of one block's match count. For M = 1000 and m = 9, mu
  // = 992 / 512 = 1.9375.
  const double dm = static_cast<double>(blockLength);
  const double twoM = std::exp2(static_cast<double>(m));
  const double mu = (dm - m + 1) / twoM;
  const double sigma2 = dm * (1 / twoM - (2.0 * m - 1) / (twoM * twoM));
  const std::uint32_t mask = (std::uint32_t{1} << m) - 1;

  // Aperiodic templates never overlap themselves, so their non-overlapping count equals the
  // count of every window position: one pass per block gives the counts of all templates.
  const bool allAperiodic =
      std::all_of(templates.begin(), templates.end(),
                  [m, mask](std::uint32_t t) { return t <= mask && isAperiodic(t, m); });
  std::vector<std::vector<std::uint64_t>> w(templates.size(), std::vector<std::uint64_t>(blocks));
  // A single template above mask, or a periodic one, sends every template to the slower
  // per-template scan.
  if (allAperiodic) {
    std::vector<std::uint32_t> histogram(std::size_t{1} << m);
    const auto words = bits.words();
    for (std::size_t b = 0; b < blocks; ++b) {
      std::fill(histogram.begin(), histogram.end(), 0);
      const std::size_t start = b * blockLength;
      // v is seeded with the first m - 1 bits, so each loop step completes the m-bit window ending
      // at bit i. Bit i is read most-significant first, from bit 63 - i % 64 of word i / 64.
      std::uint32_t v = static_cast<std::uint32_t>(bits.window(start, m - 1));
      for (std::size_t i = start + m - 1; i < start + blockLength; ++i) {
        v = ((v << 1) | static_cast<std::uint32_t>((words[i >> 6] >> (63 - (i & 63))) & 1u)) &
            mask;
        ++histogram[v];
      }
      for (std::size_t t = 0; t < templates.size(); ++t) w[t][b] = histogram[templates[t]];
    }
  } else {
    for (std::size_t t = 0; t < templates.size(); ++t) {
      for (std::size_t b = 0; b < blocks; ++b) {
        // The mask drops any template bits above the low m.
        w[t][b] = scanMatches(bits, b * blockLength, blockLength, templates[t] & mask, m);
      }
    }
  }
  for (std::size_t t = 0; t < templates.size(); ++t) {
    double chi = 0;
    // Each template's statistic sums the squared deviations of its block counts from mu and
    // divides by sigma2. igamc(blocks / 2, chi / 2) is the chi-square tail with blocks degrees of
    // freedom.
    for (const std::uint64_t wj : w[t]) chi += (static_cast<double>(wj) - mu) * (static_cast<double>(wj) - mu);
    chi /= sigma2;
    r.statistics.push_back(chi);
    r.pValues.push_back(igamc(static_cast<double>(blocks) / 2, chi / 2));
  }
  // Only the last template's per-block counts are kept. With no templates, the result has no
  // statistics, p-values or counts.
  if (!w.empty()) r.counts = w.back();
  return r;
}

TestResult nonOverlappingTemplate(const BitSequence& bits, unsigned length, std::size_t blocks,
                                  Arithmetic arithmetic) {
  const std::vector<std::uint32_t> templates = suiteTemplates(length, arithmetic);
  return nonOverlappingTemplate(bits, templates, length, blocks);
}

namespace detail {

std::vector<double> overlappingCompoundPoisson(unsigned length, std::size_t blockLength,
                                               unsigned classes) {
  // lambda is the expected number of template positions per block. For m = 9 and M = 1032 it is
  // (1032 - 9 + 1) / 512 = 2, so eta = 1.
  const double lambda =
      (static_cast<double>(blockLength) - length + 1) / std::exp2(static_cast<double>(length));
  const double eta = lambda / 2;
  std::vector<double> pi(classes);
  double sum = 0;
  for (unsigned u = 0; u + 1 < classes; ++u) {
    double p = 0;
    if (u == 0) {
      p = std::exp(-eta);
    } else {
      for (unsigned l = 1; l <= u; ++l) {
        // For u >= 1, each term is e^-eta 2^-u eta^l / l! times C(u-1, l-1), written with
        // log-gamma and summed in log space so large factorials do not overflow.
        p += std::exp(-eta - u * std::log(2.0) + l * std::log(eta) - logGamma(l + 1.0) +
                      logGamma(static_cast<double>(u)) - logGamma(static_cast<double>(l)) -
                      logGamma(static_cast<double>(u - l + 1)));
      }
    }
    pi[u] = p;
    sum += p;
  }
  // The last class takes whatever the earlier classes leave, so pi sums to 1.
  pi[classes - 1] = 1 - sum;
  return pi;
}

std::vector<double> overlappingExact(unsigned length, std::size_t blockLength, unsigned classes) {
  // State: trailing ones (capped at length - 1 once an occurrence has ended there) and the
  // occurrences so far (capped at classes - 1).
  const std::size_t runs = length;
  // p and q hold state probabilities indexed r * classes + c. The start state has no trailing ones
  // and no occurrence.
  std::vector<double> p(runs * classes, 0.0), q(runs * classes);
  p[0] = 1;
  for (std::size_t step = 0; step < blockLength; ++step) {
    std::fill(q.begin(), q.end(), 0.0);
    for (std::size_t r = 0; r < runs; ++r) {
      for (std::size_t c = 0; c < classes; ++c) {
        // Each state passes half its weight to a zero, which resets the run and keeps the count,
        // and half to a one.
        const double here = p[r * classes + c] / 2;
        if (here == 0) continue;
        q[0 * classes + c] += here;  // a zero
        // A one after length - 1 trailing ones ends an occurrence. The count rises (the top class
        // absorbs the rest), and the run stays at length - 1 so every further one counts again.
        // This matches the ++run >= m rule in overlappingTemplate.
        if (r + 1 >= length) {
          q[(length - 1) * classes + std::min<std::size_t>(c + 1, classes - 1)] += here;
        } else {
          q[(r + 1) * classes + c] += here;
        }
      }
    }
    // After blockLength steps, summing over run lengths gives each count class. The cost is
    // blockLength * length * classes.
    std::swap(p, q);
  }
  std::vector<double> pi(classes, 0.0);
  for (std::size_t r = 0; r < runs; ++r) {
    for (std::size_t c = 0; c < classes; ++c) pi[c] += p[r * classes + c];
  }
  return pi;
}

}  // namespace detail

TestResult overlappingTemplate(const BitSequence& bits, unsigned m, std::size_t blockLength,
                               Arithmetic arithmetic) {
  if (m < 1 || m > 32) throw std::invalid_argument("template length must lie in 1..32");
  if (blockLength < m) throw std::invalid_argument("the block must be at least a template long");
  constexpr unsigned kClasses = 6;
  TestResult r;
  const std::size_t n = bits.size();
  const std::size_t blocks = n / blockLength;
  // The document prints the exact probabilities for m = 9, M = 1032 to six decimals (and
  // its examples use those digits); other lengths take them from the exact distribution.
  std::vector<double> pi;
  // Reference arithmetic always uses the compound Poisson approximation. The other modes use the
  // printed table for this one case and the exact chain for any other.
  if (arithmetic == Arithmetic::reference) {
    pi = detail::overlappingCompoundPoisson(m, blockLength, kClasses);
  } else if (m == 9 && blockLength == 1032) {
    pi = {0.364091, 0.185659, 0.139381, 0.100571, 0.070432, 0.139865};
  } else {
    pi = detail::overlappingExact(m, blockLength, kClasses);
  }
  // With blocks == 0 this product is 0, so the result is already marked not applicable before the
  // early return below.
  if (static_cast<double>(blocks) * *std::min_element(pi.begin(), pi.end()) <= 5) {
    detail::markNotApplicable(r, "too few blocks (N min(pi) must exceed 5)");
  }
  if (blocks == 0) return r;
  std::vector<std::uint64_t> nu(kClasses, 0);
  const auto words = bits.words();
  for (std::size_t b = 0; b < blocks; ++b) {
    std::size_t run = 0;
    std::uint64_t w = 0;
    const std::size_t start = b * blockLength;
    // run restarts at each block, so occurrences never span blocks. A run of k >= m ones adds k -
    // m + 1 overlapping occurrences.
    for (std::size_t i = start; i < start + blockLength; ++i) {
      if ((words[i >> 6] >> (63 - (i & 63))) & 1u) {
        if (++run >= m) ++w;
      } else {
        run = 0;
      }
    }
    // Blocks with five or more occurrences share the last class.
    ++nu[std::min<std::uint64_t>(w, kClasses - 1)];
  }
  const double chi = detail::pearson(nu, blocks, pi);
  r.statistics = {chi};
  // The p-value uses kClasses - 1 = 5 degrees of freedom.
  r.pValues = {igamc(static_cast<double>(kClasses - 1) / 2, chi / 2)};
  r.counts = std::move(nu);
  return r;
}

}  // namespace chaosmix::randomness
