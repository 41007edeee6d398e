// SPDX-License-Identifier: BSD-3-Clause
// The aggregates of an image set: per measurement the mean, minimum and maximum of its values
// and how many images pass its test.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis_summary.h>

#include "analysis/rows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace chaosmix::analysis {

// Flattens a report into rows in this order: main rows, detail rows, then a PSNR and an SSIM row
// per plane for each damage, then three attack rows when an attack is present. Ids come from
// damageId, so the same damage in different reports shares an id and aggregates together.
std::vector<MetricRow> tabulatedRows(const Report& report) {
  std::vector<MetricRow> rows = report.rows;
  rows.insert(rows.end(), report.detailRows.begin(), report.detailRows.end());
  for (const RobustnessResult& r : report.robustness) {
    const std::string damage = damageName(r.damage), id = damageId(r.damage);
    for (std::size_t p = 0; p < r.psnr.size(); ++p)
      rows.push_back(makeInfoRow("psnr_" + id, "PSNR, " + damage, planeLabel(r.psnr.size(), p),
                                 r.psnr[p], "dB", 2));
    for (std::size_t p = 0; p < r.ssim.size(); ++p)
      rows.push_back(makeInfoRow("ssim_" + id, "SSIM, " + damage, planeLabel(r.ssim.size(), p),
                                 r.ssim[p], "", 4));
  }
  if (report.attack) {
    const attack::AttackResult& a = *report.attack;
    rows.push_back(withNote(makeInfoRow("attack_chosen_images", "Attack, chosen images", "",
                                        static_cast<double>(a.chosenImages), "", 0),
                            a.plan.method));
    // The share of octets recovered, as a percentage: 300 of 1200 gives 25. A zero total gives 0
    // instead of a division by zero.
    rows.push_back(makeInfoRow("attack_recovered_octets", "Attack, recovered octets", "",
                               a.totalOctets == 0 ? 0.0
                                                  : 100.0 * static_cast<double>(a.recoveredOctets) /
                                                        static_cast<double>(a.totalOctets),
                               "%", 4));
    rows.push_back(
        makeInfoRow("attack_success", "Attack, success", "", a.success ? 1.0 : 0.0, "", 0));
  }
  return rows;
}

// Rows are grouped by (id, plane). The first report to show a pair fixes its position and its
// metric, unit and decimals. sums runs parallel to aggregates by index.
std::vector<Aggregate> aggregateReports(std::span<const Report> reports) {
  std::vector<Aggregate> aggregates;
  std::vector<double> sums;
  std::map<std::pair<std::string, std::string>, std::size_t> index;  // (id, plane)
  for (const Report& report : reports) {
    for (const MetricRow& row : tabulatedRows(report)) {
      const auto [found, added] = index.try_emplace({row.id, row.plane}, aggregates.size());
      if (added) {
        Aggregate a;
        a.id = row.id;
        a.metric = row.metric;
        a.plane = row.plane;
        a.unit = row.unit;
        a.decimals = row.decimals;
        aggregates.push_back(std::move(a));
        sums.push_back(0);
      }
      Aggregate& a = aggregates[found->second];
      // Only pass and fail count as judged; any other verdict, such as n/a, is left out of judged
      // and passing.
      if (row.verdict == Verdict::pass || row.verdict == Verdict::fail) {
        ++a.judged;
        a.passing += row.verdict == Verdict::pass;
      }
      // A NaN value still counts toward the verdict tally above but is left out of count, minimum,
      // maximum and mean. The first counted value seeds the minimum and maximum.
      if (std::isnan(row.value)) continue;
      sums[found->second] += row.value;
      a.minimum = a.count == 0 ? row.value : std::min(a.minimum, row.value);
      a.maximum = a.count == 0 ? row.value : std::max(a.maximum, row.value);
      ++a.count;
    }
  }
  // A pair with no non-NaN value keeps the Aggregate's default mean.
  for (std::size_t i = 0; i < aggregates.size(); ++i)
    if (aggregates[i].count > 0)
      aggregates[i].mean = sums[i] / static_cast<double>(aggregates[i].count);
  return aggregates;
}

// Images with a non-empty error are dropped, so the reports may be fewer than the images.
std::vector<Report> analysedReports(std::span<const SetImage> images) {
  std::vector<Report> reports;
  for (const SetImage& image : images)
    if (image.error.empty()) reports.push_back(image.report);
  return reports;
}

}  // namespace chaosmix::analysis
