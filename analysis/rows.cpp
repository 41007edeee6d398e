// SPDX-License-Identifier: BSD-3-Clause
// The table's row builders shared by the cipher analysis and the comparison of two images.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "analysis/rows.h"

#include <utility>

namespace chaosmix::analysis {

// With three planes, p indexes "RGB", so p must be below 3. Other counts give one-based labels: 4
// planes and p = 0 give "plane 1".
std::string planeLabel(std::size_t planes, std::size_t p) {
  if (planes == 1) return "gray";
  if (planes == 3) return std::string(1, "RGB"[p]);
  return "plane " + std::to_string(p + 1);
}

// The verdict is computed once, here, from criterion and value; changing row.value afterwards does
// not update it.
MetricRow makeRow(std::string id, std::string metric, std::string plane, double value,
                  std::string unit, int decimals, Criterion criterion) {
  MetricRow row;
  row.id = std::move(id);
  row.metric = std::move(metric);
  row.plane = std::move(plane);
  row.value = value;
  row.unit = std::move(unit);
  row.decimals = decimals;
  row.criterion = criterion;
  row.verdict = judge(criterion, value);
  return row;
}

// Passes a value-initialised Criterion, so the verdict is whatever judge returns for it.
MetricRow makeInfoRow(std::string id, std::string metric, std::string plane, double value,
                      std::string unit, int decimals) {
  return makeRow(std::move(id), std::move(metric), std::move(plane), value, std::move(unit),
                 decimals, {});
}

MetricRow withIdeal(MetricRow row, double ideal) {
  row.hasIdeal = true;
  row.ideal = ideal;
  return row;
}

MetricRow withNote(MetricRow row, std::string note) {
  row.note = std::move(note);
  return row;
}

// A non-empty reason replaces any note already on the row.
MetricRow unlessInapplicable(MetricRow row, const std::string& reason) {
  if (reason.empty()) return row;
  row.verdict = Verdict::notApplicable;
  row.note = reason;
  return row;
}

void addDifferenceRows(std::vector<MetricRow>& rows, const std::string& whatId,
                       const std::string& what, const ImageView& a, const ImageView& b,
                       bool withUaci) {
  // The bounds come from a's cell count at kVerdictAlpha and serve every plane of both images.
  const double npcrBound = npcrCriticalValue(a.cells(), kVerdictAlpha);
  const Interval uaciBounds = uaciCriticalInterval(a.cells(), kVerdictAlpha);
  const std::string uaciInapplicable = uaciTestInapplicable(a.cells(), kVerdictAlpha);
  std::vector<DifferenceRates> rates;
  // Rates are computed once per plane and shared by the NPCR and UACI rows. All NPCR rows are
  // pushed before any UACI row.
  for (std::size_t p = 0; p < a.planes; ++p) rates.push_back(differenceRates(a.plane(p), b.plane(p)));
  for (std::size_t p = 0; p < a.planes; ++p)
    rows.push_back(withIdeal(makeRow("npcr_" + whatId, "NPCR, " + what, planeLabel(a.planes, p),
                                     rates[p].npcr, "%", 4,
                                     {Criterion::Kind::above, npcrBound, 0}),
                             kNpcrExpected));
  if (!withUaci) return;
  for (std::size_t p = 0; p < a.planes; ++p)
    rows.push_back(unlessInapplicable(
        withIdeal(makeRow("uaci_" + whatId, "UACI, " + what, planeLabel(a.planes, p),
                          rates[p].uaci, "%", 4,
                          {Criterion::Kind::within, uaciBounds.low, uaciBounds.high}),
                  kUaciExpected),
        uaciInapplicable));
}

// One NPCR value is added per significance level. UACI is skipped at any level where its test is
// inapplicable, so there may be fewer UACI entries than NPCR ones.
void addDifferenceCriticalValues(std::vector<CriticalValue>& values, std::size_t cells) {
  const std::string size = std::to_string(cells) + " pixels";
  for (const double alpha : kSignificanceLevels)
    values.push_back({"npcr", "NPCR N*, " + size, alpha,
                      {Criterion::Kind::above, npcrCriticalValue(cells, alpha), 0}, 4});
  for (const double alpha : kSignificanceLevels) {
    if (!uaciTestInapplicable(cells, alpha).empty()) continue;
    const Interval u = uaciCriticalInterval(cells, alpha);
    values.push_back(
        {"uaci", "UACI U*, " + size, alpha, {Criterion::Kind::within, u.low, u.high}, 4});
  }
}

}  // namespace chaosmix::analysis
