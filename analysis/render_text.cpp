// SPDX-License-Identifier: BSD-3-Clause
// The report as plain text: the facts, the result table, the detail rows, the robustness table,
// the attack section and the table of critical values, columns padded to their widest entry.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis.h>

#include "analysis/report_sections.h"
#include "analysis/rows.h"
#include "analysis/table_format.h"

#include <algorithm>
#include <sstream>

namespace chaosmix::analysis {
namespace {

using Line = std::vector<std::string>;

// Display width in characters (UTF-8 continuation octets do not count).
std::size_t displayWidth(const std::string& s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

void writeTable(std::ostringstream& out, const std::vector<Line>& lines) {
  std::vector<std::size_t> widths;
  for (const Line& line : lines) {
    widths.resize(std::max(widths.size(), line.size()));
    for (std::size_t i = 0; i < line.size(); ++i)
      widths[i] = std::max(widths[i], displayWidth(line[i]));
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string text;
    for (std::size_t i = 0; i < lines[n].size(); ++i) {
      if (i > 0) text += "  ";
      text += lines[n][i];
      if (i + 1 < lines[n].size()) text += std::string(widths[i] - displayWidth(lines[n][i]), ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
    if (n == 0) {
      std::size_t total = 0;
      for (const std::size_t w : widths) total += w + 2;
      out << std::string(total - 2, '-') << '\n';
    }
  }
}

void writeRows(std::ostringstream& out, const std::vector<MetricRow>& rows) {
  std::vector<Line> lines = {{"metric", "plane", "value", "ideal", "critical (alpha 0.05)",
                              "result", "note"}};
  for (const MetricRow& row : rows)
    lines.push_back({row.metric, row.plane, valueText(row), idealText(row),
                     criterionText(row.criterion, row.decimals), verdictText(row.verdict),
                     row.note});
  writeTable(out, lines);
}

// The text broken into lines of at most `width` characters (words never split).
void writeParagraph(std::ostringstream& out, const std::string& text, std::size_t width) {
  std::istringstream words(text);
  std::string word, line;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out << line << '\n';
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out << line << '\n';
}

void writeRobustness(std::ostringstream& out, const std::vector<RobustnessResult>& results) {
  if (results.empty()) return;
  const std::size_t planes = results.front().psnr.size();
  out << "\nRobustness: the cipher image damaged, then decrypted (PSNR and SSIM against the "
         "plain image)\n\n";
  Line heading = {"damage"};
  for (std::size_t p = 0; p < planes; ++p)
    heading.push_back("PSNR " + planeLabel(planes, p) + " (dB)");
  for (std::size_t p = 0; p < planes; ++p) heading.push_back("SSIM " + planeLabel(planes, p));
  std::vector<Line> lines = {heading};
  for (const RobustnessResult& r : results) {
    Line line = {damageName(r.damage)};
    for (const double v : r.psnr) line.push_back(formatNumber(v, 2));
    for (const double v : r.ssim) line.push_back(formatNumber(v, 4));
    lines.push_back(line);
  }
  writeTable(out, lines);
}

void writeAttack(std::ostringstream& out, const AttackResult& a) {
  out << "\nChosen-plaintext attack (" << a.method << ")\n\n";
  out << "  chosen images: " << a.chosenImages << '\n';
  out << "  recovered octets: " << a.recoveredOctets << " of " << a.totalOctets << '\n';
  if (a.lostCells != 0) out << "  plain cells no ciphertext cell carries: " << a.lostCells << '\n';
  out << "  time: " << formatNumber(a.seconds, 3) << " s\n";
  out << "  result: "
      << (a.success ? "success: the image decrypted exactly, without the key"
                    : "failure: the image was not recovered in full")
      << '\n';
  if (!a.limitation.empty()) out << "  limitation: " << a.limitation << '\n';
  out << '\n';
  writeParagraph(out, kNecessaryNotSufficient, 96);
}

}  // namespace

std::string renderText(const Report& report) {
  std::ostringstream out;
  out << report.title << "\n\n";
  for (const auto& [name, value] : report.facts) out << "  " << name << ": " << value << '\n';
  out << '\n';

  writeRows(out, report.rows);

  std::size_t passed = 0, failed = 0;
  for (const MetricRow& row : report.rows) {
    passed += row.verdict == Verdict::pass;
    failed += row.verdict == Verdict::fail;
  }
  out << '\n' << passed << " passed, " << failed << " failed\n";

  if (!report.detailRows.empty()) {
    out << "\nDetail: one changed pixel and one flipped key bit\n\n";
    writeRows(out, report.detailRows);
  }
  writeRobustness(out, report.robustness);
  if (report.hasAttack) writeAttack(out, report.attack);

  if (!report.criticalValues.empty()) {
    out << "\nCritical values\n\n";
    std::vector<Line> values = {{"test", "alpha", "accepts"}};
    for (const CriticalValue& v : report.criticalValues)
      values.push_back({v.test, formatNumber(v.alpha, 3), criterionText(v.criterion, v.decimals)});
    writeTable(out, values);
  }
  return out.str();
}

}  // namespace chaosmix::analysis
