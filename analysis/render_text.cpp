// SPDX-License-Identifier: BSD-3-Clause
// The report as plain text: the facts, the result table, the detail rows, the robustness table,
// the attack section and the table of critical values, columns padded to their widest entry.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis.h>

#include "analysis/report_sections.h"
#include "analysis/rows.h"
#include "analysis/table_format.h"
#include "common/octet_text.h"

#include <sstream>

namespace chaosmix::analysis {
namespace {

// The same columns serve the main rows and the detail rows. The critical column is the row's
// criterion, printed with the row's own decimals.
void writeRows(std::ostringstream& out, const std::vector<MetricRow>& rows) {
  std::vector<TextLine> lines = {{"metric", "plane", "value", "ideal", "critical (alpha 0.05)",
                                  "result", "note"}};
  for (const MetricRow& row : rows)
    lines.push_back({row.metric, row.plane, valueText(row), idealText(row),
                     criterionText(row.criterion, row.decimals), verdictText(row.verdict),
                     row.note});
  out << textTable(lines);
}

// The text broken into lines of at most `width` characters (words never split).
void writeParagraph(std::ostringstream& out, const std::string& text, std::size_t width) {
  // Words are split on any whitespace, so runs of spaces and newlines collapse to single spaces. A
  // word longer than `width` stands alone on a line that exceeds it. Example: width 10 and "aaa
  // bbbb cc" give "aaa bbbb" and then "cc", since 8 + 1 + 2 = 11 > 10.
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

// The plane count comes from the first result. The header lists all PSNR columns, then all SSIM
// columns, matching the order each line pushes its values.
void writeRobustness(std::ostringstream& out, const std::vector<RobustnessResult>& results) {
  if (results.empty()) return;
  const std::size_t planes = results.front().psnr.size();
  out << "\nRobustness: the cipher image damaged, then decrypted (PSNR and SSIM against the "
         "plain image)\n\n";
  TextLine heading = {"damage"};
  for (std::size_t p = 0; p < planes; ++p)
    heading.push_back("PSNR " + planeLabel(planes, p) + " (dB)");
  for (std::size_t p = 0; p < planes; ++p) heading.push_back("SSIM " + planeLabel(planes, p));
  std::vector<TextLine> lines = {heading};
  for (const RobustnessResult& r : results) {
    TextLine line = {damageName(r.damage)};
    // PSNR is shown with 2 decimals, SSIM with 4.
    for (const double v : r.psnr) line.push_back(formatNumber(v, 2));
    for (const double v : r.ssim) line.push_back(formatNumber(v, 4));
    lines.push_back(line);
  }
  out << textTable(lines);
}

// The section always closes with the fixed paragraph, wrapped at 96 characters, whether the attack
// succeeded or not.
void writeAttack(std::ostringstream& out, const attack::AttackResult& a) {
  out << "\nChosen-plaintext attack (" << a.plan.method << ")\n\n";
  out << "  chosen images: " << a.chosenImages << '\n';
  out << "  recovered octets: " << a.recoveredOctets << " of " << a.totalOctets << '\n';
  // The lost-cells line is written only when some plain cell was lost.
  if (a.lostCells != 0) out << "  plain cells no ciphertext cell carries: " << a.lostCells << '\n';
  out << "  time: " << formatNumber(a.seconds, 3) << " s\n";
  out << "  result: "
      << (a.success ? "success: the image decrypted exactly, without the key"
                    : "failure: the image was not recovered in full")
      << '\n';
  if (!a.plan.limitation.empty()) out << "  limitation: " << a.plan.limitation << '\n';
  out << '\n';
  writeParagraph(out, kNecessaryNotSufficient, 96);
}

// A table of the probes, then each probe's evidence as its own wrapped paragraph, in the same
// order.
void writeProbes(std::ostringstream& out, const std::vector<ProbeResult>& probes) {
  if (probes.empty()) return;
  out << "\nStructural probes (false-positive rate: the chance that an ideal cipher gets the "
         "flag)\n\n";
  std::vector<TextLine> lines = {{"probe", "verdict", "false-positive rate", "encryptions"}};
  for (const ProbeResult& p : probes)
    lines.push_back({p.id, probeVerdictText(p.verdict), probabilityText(p.falsePositiveLog2),
                     std::to_string(p.encryptions)});
  out << textTable(lines) << '\n';
  for (const ProbeResult& p : probes) writeParagraph(out, p.id + ": " + p.evidence + ".", 96);
}

// The totals are summed over the parts while each part's "id encryptions / decryptions" is
// appended to one comma-separated list.
void writeCalls(std::ostringstream& out, const std::vector<CipherCalls>& calls) {
  if (calls.empty()) return;
  std::size_t encryptions = 0, decryptions = 0;
  std::string parts;
  for (const CipherCalls& c : calls) {
    encryptions += c.encryptions;
    decryptions += c.decryptions;
    parts += (parts.empty() ? "" : ", ") + c.id + " " + std::to_string(c.encryptions) + " / " +
             std::to_string(c.decryptions);
  }
  out << "\nCipher calls: " << encryptions << " encryptions, " << decryptions
      << " decryptions (encryptions / decryptions per part: " << parts << ")\n";
}

}  // namespace

// The title, facts, rows and pass/fail tally are always written. Each later section is skipped
// when its data is empty or absent, so a plain statistics report ends after the tally.
std::string renderText(const Report& report) {
  std::ostringstream out;
  out << report.title << "\n\n";
  // A fact may name a file (compare's images): its octets shown readably.
  for (const Fact& fact : report.facts)
    out << "  " << fact.name << ": " << octet_text::readableText(fact.value) << '\n';
  out << '\n';

  writeRows(out, report.rows);

  // Only pass and fail verdicts are tallied, so the two numbers may sum to fewer than the rows.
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
  if (report.attack) writeAttack(out, *report.attack);
  writeProbes(out, report.probes);
  writeCalls(out, report.calls);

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
