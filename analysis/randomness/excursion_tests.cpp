// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The random excursions tests: visits of the ±1 random walk to the states between its returns
// to zero.

#include "analysis/randomness/special_functions.h"
#include "analysis/randomness/test_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace chaosmix::randomness {
namespace {

constexpr std::array<int, 8> kStates = {-4, -3, -2, -1, 1, 2, 3, 4};

// The walk's cycles J, and for every state -9..9 (index state + 9) the total visits; for the
// eight excursion states, the cycles with 0..4 and >= 5 visits.
struct Walk {
  std::size_t cycles = 0;
  // Total visits to each state -9..9 sit at index state + 9; the slot for 0 stays zero because
  // returns to zero are not counted as visits.
  std::array<std::uint64_t, 19> visits{};
  // For each excursion state, in kStates order, the number of cycles with exactly 0..4 visits, and
  // at index 5 the cycles with five or more.
  std::array<std::array<std::uint64_t, 6>, 8> nu{};
};

// Walks the partial sums, closing a cycle at each return to zero and once more if the walk ends
// off zero: bits 1,0,1,1 give sums 1,0,1,2 and so two cycles.
Walk walk(const BitSequence& bits) {
  Walk w;
  std::array<std::uint32_t, 9> inCycle{};  // visits to -4..4 in the current cycle
  auto closeCycle = [&]() {
    ++w.cycles;
    for (std::size_t s = 0; s < kStates.size(); ++s) {
      // inCycle is indexed by state + 4, and a count above 5 is capped into the last class.
      ++w.nu[s][std::min<std::uint32_t>(inCycle[kStates[s] + 4], 5)];
    }
    inCycle.fill(0);
  };
  long long s = 0;
  const auto words = bits.words();
  for (std::size_t i = 0; i < bits.size(); ++i) {
    s += ((words[i >> 6] >> (63 - (i & 63))) & 1u) ? 1 : -1;
    if (s == 0) {
      closeCycle();
    } else if (s >= -9 && s <= 9) {
      ++w.visits[static_cast<std::size_t>(s + 9)];
      if (s >= -4 && s <= 4) ++inCycle[static_cast<std::size_t>(s + 4)];
    }
  }
  if (s != 0) closeCycle();
  return w;
}

void gate(TestResult& r, std::size_t cycles, std::size_t n, Arithmetic arithmetic) {
  // Reference arithmetic raises the minimum to 0.005·√n when that is larger, for example 20000
  // cycles at n = 16,000,000; the statistics are still computed after the result is marked.
  const double minimum = arithmetic == Arithmetic::reference
                             ? std::max(0.005 * std::sqrt(static_cast<double>(n)), 500.0)
                             : 500.0;
  if (static_cast<double>(cycles) < minimum) {
    detail::markNotApplicable(r, "too few cycles (" + std::to_string(cycles) + " < 500)");
  }
}

}  // namespace

namespace detail {

double excursionStatistic(std::span<const std::uint64_t> nu, std::size_t cycles, int state) {
  // Class probabilities for state x with a = 1/(2|x|): for x = 1, a = 0.5 gives 0.5, 0.25, 0.125,
  // 0.0625, 0.03125 and 0.03125, summing to 1.
  const double a = 1.0 / (2.0 * std::abs(state));
  double pi[6];
  pi[0] = 1 - a;
  for (int k = 1; k <= 4; ++k) pi[k] = 1.0 / (4.0 * state * state) * std::pow(1 - a, k - 1);
  pi[5] = a * std::pow(1 - a, 4);
  return pearson(nu, cycles, pi);
}

}  // namespace detail

TestResult randomExcursions(const BitSequence& bits, Arithmetic arithmetic) {
  TestResult r;
  const Walk w = walk(bits);
  r.cycles = w.cycles;
  gate(r, w.cycles, bits.size(), arithmetic);
  // With no cycles there is nothing to test, so statistics, pValues and counts stay empty.
  if (w.cycles == 0) return r;
  for (std::size_t s = 0; s < kStates.size(); ++s) {
    const double chi = detail::excursionStatistic(w.nu[s], w.cycles, kStates[s]);
    r.statistics.push_back(chi);
    // Six classes give five degrees of freedom, hence igamc(2.5, chi / 2).
    r.pValues.push_back(igamc(2.5, chi / 2));
    // counts receives the six class counts of each state in turn, 48 values in all.
    r.counts.insert(r.counts.end(), w.nu[s].begin(), w.nu[s].end());
  }
  return r;
}

TestResult randomExcursionsVariant(const BitSequence& bits, Arithmetic arithmetic) {
  TestResult r;
  const Walk w = walk(bits);
  r.cycles = w.cycles;
  gate(r, w.cycles, bits.size(), arithmetic);
  if (w.cycles == 0) return r;
  const double j = static_cast<double>(w.cycles);
  // Eighteen states in order -9..-1 then 1..9, each giving one statistic, p-value and count.
  for (int x = -9; x <= 9; ++x) {
    if (x == 0) continue;
    const double xi = static_cast<double>(w.visits[static_cast<std::size_t>(x + 9)]);
    // For x = 1, J = 100 and 120 visits: |120 - 100| / √(2·100·2) = 20 / 20 = 1.
    const double stat = std::fabs(xi - j) / std::sqrt(2 * j * (4.0 * std::abs(x) - 2));
    r.statistics.push_back(stat);
    r.pValues.push_back(erfc(stat));
    r.counts.push_back(w.visits[static_cast<std::size_t>(x + 9)]);
  }
  return r;
}

}  // namespace chaosmix::randomness
