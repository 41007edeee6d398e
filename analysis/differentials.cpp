// SPDX-License-Identifier: BSD-3-Clause
// Differentials over many positions and every key bit: NPCR and UACI of the cipher image
// against the cipher images of the plain image changed in one octet, and against the cipher
// images under the 128 keys one bit away, summarised per plane.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "analysis/differentials.h"

#include "analysis/analysis_input.h"
#include "analysis/parallel_calls.h"
#include "analysis/rows.h"
#include "analysis/seeded_draw.h"

#include <algorithm>
#include <random>

namespace chaosmix::analysis {

namespace {

// The draws of the positions use their own stream, apart from the single changed pixel and
// key bit of the table, so that asking for more positions changes nothing else.
constexpr std::uint64_t kPositionStream = 0x6469666673ULL;  // "diffs"

// Accumulates one plane's rates over the cases.
class PlaneTally {
 public:
  explicit PlaneTally(std::size_t cells)
      : npcrBound_(npcrCriticalValue(cells, kVerdictAlpha)),
        uaciBounds_(uaciCriticalInterval(cells, kVerdictAlpha)),
        uaciInapplicable_(!uaciTestInapplicable(cells, kVerdictAlpha).empty()) {}

  // Adds one case; returns whether it passes both tests.
  bool add(const DifferenceRates& rates) {
    const bool npcrPasses = rates.npcr > npcrBound_;
    // Where the UACI test does not apply, a case is judged by its NPCR alone.
    const bool uaciPasses =
        uaciInapplicable_ || (rates.uaci > uaciBounds_.low && rates.uaci < uaciBounds_.high);
    addTo(result_.npcr, npcrSum_, rates.npcr, npcrPasses);
    addTo(result_.uaci, uaciSum_, rates.uaci, uaciPasses);
    return npcrPasses && uaciPasses;
  }

  PlaneDifferentials result() const {
    PlaneDifferentials out = result_;
    if (out.npcr.count != 0) out.npcr.mean = npcrSum_ / static_cast<double>(out.npcr.count);
    if (out.uaci.count != 0) out.uaci.mean = uaciSum_ / static_cast<double>(out.uaci.count);
    return out;
  }

 private:
  static void addTo(RateSummary& summary, double& sum, double value, bool passes) {
    summary.minimum = summary.count == 0 ? value : std::min(summary.minimum, value);
    summary.maximum = summary.count == 0 ? value : std::max(summary.maximum, value);
    sum += value;
    summary.passing += passes ? 1 : 0;
    ++summary.count;
    summary.values.push_back(value);
  }

  double npcrBound_;
  Interval uaciBounds_;
  bool uaciInapplicable_;
  PlaneDifferentials result_;
  double npcrSum_ = 0;
  double uaciSum_ = 0;
};

// Adds one case's rates, plane by plane; returns whether every plane passes.
bool tally(std::vector<PlaneTally>& planes, const std::vector<DifferenceRates>& rates) {
  bool passes = true;
  for (std::size_t p = 0; p < planes.size(); ++p) passes = planes[p].add(rates[p]) && passes;
  return passes;
}

std::vector<PlaneDifferentials> results(const std::vector<PlaneTally>& planes) {
  std::vector<PlaneDifferentials> out;
  for (const PlaneTally& plane : planes) out.push_back(plane.result());
  return out;
}

// The first and the last octet, then `positions` more from the seed, all distinct.
std::vector<std::size_t> changedOctets(std::size_t octets, std::size_t positions,
                                       std::uint64_t seed) {
  std::vector<std::size_t> chosen = {0};
  if (octets > 1) chosen.push_back(octets - 1);
  if (octets <= 2) return chosen;
  std::mt19937_64 rng(seed ^ kPositionStream);
  // Drawn from the octets between the first and the last.
  for (const std::size_t inner : drawDistinct(rng, octets - 2, std::min(positions, octets - 2)))
    chosen.push_back(inner + 1);
  return chosen;
}

}  // namespace

Differentials measureDifferentials(const ImageView& plain, const ImageCipher& cipher,
                                   const MeasurementOptions& options,
                                   std::span<const std::uint8_t> cipherOctets) {
  const ImageView cipherView{plain.rows, plain.columns, plain.planes, cipherOctets};
  cipherView.validate();
  Differentials result;
  result.changedOctets = changedOctets(plain.octets.size(), options.positions, options.seed);

  // Each case's rates per plane, computed on the threads, then tallied in the order of the cases.
  const std::size_t threads = callThreads(cipher, options.threads);
  const auto ratesOf = [&](std::span<const std::uint8_t> other) {
    const ImageView view{plain.rows, plain.columns, plain.planes, other};
    std::vector<DifferenceRates> rates;
    for (std::size_t p = 0; p < plain.planes; ++p)
      rates.push_back(differenceRates(cipherView.plane(p), view.plane(p)));
    return rates;
  };

  std::vector<std::vector<DifferenceRates>> octetRates(result.changedOctets.size());
  forEachIndex(octetRates.size(), threads, [&](std::size_t i) {
    std::vector<std::uint8_t> changed(plain.octets.begin(), plain.octets.end());
    std::uint8_t& octet = changed[result.changedOctets[i]];
    octet = octet < 255 ? static_cast<std::uint8_t>(octet + 1) : 254;
    octetRates[i] = ratesOf(cipher.encrypt(changed));
  });
  std::vector<PlaneTally> plaintext(plain.planes, PlaneTally(plain.cells()));
  for (std::size_t i = 0; i < octetRates.size(); ++i)
    if (!tally(plaintext, octetRates[i])) result.failingOctets.push_back(result.changedOctets[i]);
  result.plaintext = results(plaintext);

  // Each key change prepares a cipher of its own, for encryption alone: most of the work,
  // spread like the rest.
  std::vector<std::vector<DifferenceRates>> keyRates(cipher.keyChanges());
  forEachIndex(keyRates.size(), threads, [&](std::size_t change) {
    keyRates[change] =
        ratesOf(cipher.withKeyChangeFor(change, Direction::encrypt)->encrypt(plain.octets));
  });
  std::vector<PlaneTally> key(plain.planes, PlaneTally(plain.cells()));
  for (std::size_t change = 0; change < keyRates.size(); ++change)
    if (!tally(key, keyRates[change]))
      result.failingKeyBits.push_back(static_cast<unsigned>(change));
  result.key = results(key);
  return result;
}

Differentials measureDifferentials(const ImageView& plain, const ImageCipher& cipher,
                                   const MeasurementOptions& options) {
  validateAnalysisInput(plain, cipher);
  return measureDifferentials(plain, cipher, options, cipher.encrypt(plain.octets));
}

Differentials measureDifferentials(const ImageView& plain, const AnalysisOptions& options,
                                   std::size_t positions) {
  const BuiltinCipher cipher = analysedCipher(plain, options);
  return measureDifferentials(plain, cipher, {options.seed, positions, {}, options.threads});
}

}  // namespace chaosmix::analysis
