// SPDX-License-Identifier: BSD-3-Clause
// The report as plain text: the facts, the result table and the table of critical values,
// columns padded to their widest entry.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis.h>

#include "analysis/table_format.h"

#include <sstream>

namespace chaosmix::analysis {
std::string renderText(const Report& report) {
  std::ostringstream out;
  out << report.title << "\n\n";
  for (const auto& [name, value] : report.facts) out << "  " << name << ": " << value << '\n';
  out << '\n';

  std::vector<TextLine> lines = {{"metric", "plane", "value", "ideal", "critical (alpha 0.05)",
                                  "result", "note"}};
  for (const MetricRow& row : report.rows)
    lines.push_back({row.metric, row.plane, valueText(row), idealText(row),
                     criterionText(row.criterion, row.decimals), verdictText(row.verdict),
                     row.note});
  out << textTable(lines);

  std::size_t passed = 0, failed = 0;
  for (const MetricRow& row : report.rows) {
    passed += row.verdict == Verdict::pass;
    failed += row.verdict == Verdict::fail;
  }
  out << '\n' << passed << " passed, " << failed << " failed\n";

  if (!report.criticalValues.empty()) {
    out << "\nCritical values\n\n";
    std::vector<TextLine> values = {{"test", "alpha", "accepts"}};
    for (const CriticalValue& v : report.criticalValues)
      values.push_back({v.test, formatNumber(v.alpha, 3), criterionText(v.criterion, v.decimals)});
    out << textTable(values);
  }
  return out.str();
}

}  // namespace chaosmix::analysis
