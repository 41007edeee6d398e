// SPDX-License-Identifier: BSD-3-Clause
// The differentials' summary rows, the robustness results and the attack section of the cipher
// analysis's report.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "analysis/report_sections.h"

#include "analysis/rows.h"
#include "analysis/table_format.h"

#include <chaosmix/attack.h>

#include <cmath>

namespace chaosmix::analysis {

// Shared by the text renderer, which wraps it under the attack section, and by the tree, which
// stores it as the attack's "remark".
const char* const kNecessaryNotSufficient =
    "Passing the statistical tests is necessary, not sufficient. They ask whether the cipher "
    "image looks like noise; they cannot tell whether the cipher resists an attacker. These "
    "ciphers pass them and still fall to chosen-plaintext attacks: because the permutation "
    "and the keystream depend only on the key and the image size, an attacker who may have "
    "images of their choice encrypted under the unknown key (a handful for one round, a few "
    "hundred for the cube cipher's repeated rounds) learns what the key does, and then "
    "decrypts any cipher image of that shape without it. The attack above did so exactly "
    "wherever an attack covers the cipher, round count and image size.";

// Walks k up from 0, adding P(X = k + 1) to the running CDF until the upper tail 1 - CDF is at
// most alpha. Each probability comes from the previous one by the ratio (n - k) / (k + 1) times
// alpha / (1 - alpha). Example: 20 cases at alpha 0.05 have tails 0.64, 0.264, 0.0755 and then
// 0.0159, giving 3.
std::size_t tolerableFailures(std::size_t cases, double alpha) {
  // No cases, no failures to tolerate; this also keeps log1p from being scaled by zero.
  if (cases == 0) return 0;
  // The binomial probabilities by their ratio, in logarithms (no underflow for many cases).
  const double n = static_cast<double>(cases);
  // log(alpha / (1 - alpha)), the factor that turns P(X = k) into P(X = k + 1) together with the
  // binomial ratio.
  const double logOdds = std::log(alpha) - std::log1p(-alpha);
  double logPmf = n * std::log1p(-alpha);  // P(X = 0)
  double cdf = std::exp(logPmf);
  std::size_t k = 0;
  // A relative margin keeps a tail of exactly alpha (one case) from failing on rounding.
  while (k < cases && 1.0 - cdf > alpha * (1 + 1e-9)) {
    logPmf += std::log((n - static_cast<double>(k)) / static_cast<double>(k + 1)) + logOdds;
    cdf += std::exp(logPmf);
    ++k;
  }
  return k;
}

namespace {

// `summary` is a pointer to the npcr or uaci member, so one loop fills the rows for both rates.
struct RateKind {
  const char* id;    // "npcr" or "uaci"
  const char* name;  // "NPCR" or "UACI"
  RateSummary PlaneDifferentials::*summary;
  double ideal;
};

// The bounds depend only on the plain image's cell count and are computed once. For each rate, the
// mean rows for all planes come first, then the passing rows for all planes.
void addSummaryRows(std::vector<MetricRow>& rows, const std::string& whatId,
                    const std::string& what, const std::string& caseName,
                    const std::vector<PlaneDifferentials>& planes,
                    const ImageView& plain) {
  const double npcrBound = npcrCriticalValue(plain.cells(), kVerdictAlpha);
  const Interval uaciBounds = uaciCriticalInterval(plain.cells(), kVerdictAlpha);
  const std::string uaciInapplicable = uaciTestInapplicable(plain.cells(), kVerdictAlpha);
  const RateKind rates[] = {{"npcr", "NPCR", &PlaneDifferentials::npcr, kNpcrExpected},
                            {"uaci", "UACI", &PlaneDifferentials::uaci, kUaciExpected}};
  for (const RateKind& rate : rates) {
    const std::string id = std::string(rate.id) + "_" + whatId;
    const std::string metric = std::string(rate.name) + ", " + what;
    const std::string test = rate.name == std::string("NPCR")
                                 ? "above N* = " + formatNumber(npcrBound, 4) + " %"
                                 : "inside U* = (" + formatNumber(uaciBounds.low, 4) + ", " +
                                       formatNumber(uaciBounds.high, 4) + ") %";
    for (std::size_t p = 0; p < planes.size(); ++p) {
      const RateSummary& s = planes[p].*rate.summary;
      rows.push_back(withNote(
          withIdeal(makeInfoRow(id + "_mean", metric + ", mean", planeLabel(plain.planes, p),
                                s.mean, "%", 4),
                    rate.ideal),
          "over " + std::to_string(s.count) + " " + caseName + ": minimum " +
              formatNumber(s.minimum, 4) + " %, maximum " + formatNumber(s.maximum, 4) + " %"));
    }
    for (std::size_t p = 0; p < planes.size(); ++p) {
      const RateSummary& s = planes[p].*rate.summary;
      // Example: 20 cases with 3 tolerated give bound 16, so "above 16" demands at least 17 = 20 -
      // 3 passing. Since tolerated never exceeds count, the subtraction cannot wrap.
      const std::size_t tolerated = tolerableFailures(s.count, kVerdictAlpha);
      // Passes with at least count - tolerated passing cases: "> count - tolerated - 1".
      const double bound = static_cast<double>(s.count - tolerated) - 1;
      // Only the UACI rows receive the inapplicability text; the NPCR rows pass an empty string.
      rows.push_back(unlessInapplicable(
          withNote(makeRow(id + "_cases_passing", metric + ", cases passing",
                           planeLabel(plain.planes, p), static_cast<double>(s.passing), "", 0,
                           {Criterion::Kind::above, bound, 0}),
                   "of " + std::to_string(s.count) + " " + caseName + ", each " + test +
                       "; chance fails " + std::to_string(tolerated) + " at most"),
          rate.summary == &PlaneDifferentials::uaci ? uaciInapplicable : std::string()));
    }
  }
}

}  // namespace

// The plaintext-sensitivity rows are added before the key-sensitivity rows, both from the same
// plain image's bounds.
void addDifferentialSummaryRows(std::vector<MetricRow>& rows, const Differentials& d,
                                const ImageView& plain) {
  addSummaryRows(rows, "plaintext_sensitivity", "plaintext sensitivity", "changed octets",
                 d.plaintext, plain);
  addSummaryRows(rows, "key_sensitivity", "key sensitivity", "flipped key bits", d.key, plain);
}

// An octet index splits into a cell (index mod cells) and a plane (index div cells). Cells run
// down the rows first: row = cell % rows, column = cell / rows. Example: rows 4, cells 12, octet
// 17 give cell 5, row 1, column 1, plane 2.
std::string failingOctetsText(const std::vector<std::size_t>& octets, const ImageView& plain,
                              std::size_t shown) {
  if (octets.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < octets.size() && i < shown; ++i) {
    const std::size_t cell = octets[i] % plain.cells();
    if (i > 0) text += "; ";
    text += "row " + std::to_string(cell % plain.rows) + ", column " +
            std::to_string(cell / plain.rows);
    if (plain.planes > 1) text += ", plane " + std::to_string(octets[i] / plain.cells() + 1);
  }
  // Any octets past `shown` are only counted.
  if (octets.size() > shown) text += "; and " + std::to_string(octets.size() - shown) + " more";
  return text + " (from 0)";
}

// Each bit is described by the cipher's own keyChangeText; at most `shown` of them are named.
std::string failingKeyBitsText(const std::vector<unsigned>& bits, std::size_t shown,
                               const ImageCipher& cipher) {
  if (bits.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < bits.size() && i < shown; ++i) {
    if (i > 0) text += "; ";
    text += cipher.keyChangeText(bits[i]);
  }
  if (bits.size() > shown) text += "; and " + std::to_string(bits.size() - shown) + " more";
  return text + " (from 0)";
}

// Copies each row's damage and its per-plane PSNR and SSIM into a result, in row order.
std::vector<RobustnessResult> robustnessResults(std::span<const RobustnessRow> rows) {
  std::vector<RobustnessResult> results;
  for (const RobustnessRow& row : rows) results.push_back({row.damage, row.psnr, row.ssim});
  return results;
}

// Only the cipher and the plain octets are handed on; the result carries counts and timing.
attack::AttackResult attackPlainImage(const ImageView& plain, const ImageCipher& cipher) {
  return attack::attackUnseenImage(cipher, plain.octets);
}

}  // namespace chaosmix::analysis
