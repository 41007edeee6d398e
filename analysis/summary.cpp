// SPDX-License-Identifier: BSD-3-Clause
// The aggregates of an image set: per measurement the mean, minimum and maximum of its values
// and how many images pass its test.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis_summary.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace chaosmix::analysis {

std::vector<Aggregate> aggregateReports(std::span<const Report> reports) {
  std::vector<Aggregate> aggregates;
  std::vector<double> sums;
  std::map<std::pair<std::string, std::string>, std::size_t> index;  // (metric, plane)
  for (const Report& report : reports) {
    for (const MetricRow& row : report.rows) {
      const auto [found, added] = index.try_emplace({row.metric, row.plane}, aggregates.size());
      if (added) {
        Aggregate a;
        a.metric = row.metric;
        a.plane = row.plane;
        a.unit = row.unit;
        a.decimals = row.decimals;
        aggregates.push_back(std::move(a));
        sums.push_back(0);
      }
      Aggregate& a = aggregates[found->second];
      if (row.verdict != Verdict::info) {
        ++a.judged;
        a.passing += row.verdict == Verdict::pass;
      }
      if (std::isnan(row.value)) continue;
      sums[found->second] += row.value;
      a.minimum = a.count == 0 ? row.value : std::min(a.minimum, row.value);
      a.maximum = a.count == 0 ? row.value : std::max(a.maximum, row.value);
      ++a.count;
    }
  }
  for (std::size_t i = 0; i < aggregates.size(); ++i)
    if (aggregates[i].count > 0)
      aggregates[i].mean = sums[i] / static_cast<double>(aggregates[i].count);
  return aggregates;
}

std::vector<Report> analysedReports(std::span<const SetImage> images) {
  std::vector<Report> reports;
  for (const SetImage& image : images)
    if (image.error.empty()) reports.push_back(image.report);
  return reports;
}

}  // namespace chaosmix::analysis
