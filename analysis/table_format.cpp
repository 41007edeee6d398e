// SPDX-License-Identifier: BSD-3-Clause
// The table's verdicts and the text forms of its numbers.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "analysis/table_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace chaosmix::analysis {

// Turns a metric's value and criterion into a verdict, and writes numbers, criteria, verdicts and
// probabilities as text; textTable lays rows of that text out in aligned plain-text columns. judge
// and criterionText read the same Criterion fields: low is the only bound for above, below,
// absBelow and equal, while within uses low and high as an open interval. Every number goes
// through formatNumber, so NaN shows as "n/a" and infinities as "inf" or "-inf" throughout.
Verdict judge(const Criterion& c, double value) {
  if (c.kind == Criterion::Kind::none) return Verdict::info;
  // A NaN fails every kind of criterion; only none, handled above, gives it info instead.
  if (std::isnan(value)) return Verdict::fail;
  bool ok = false;
  switch (c.kind) {
    case Criterion::Kind::above: ok = value > c.low; break;
    case Criterion::Kind::below: ok = value < c.low; break;
    // Both bounds are strict: a value equal to low or high fails.
    case Criterion::Kind::within: ok = value > c.low && value < c.high; break;
    case Criterion::Kind::absBelow: ok = std::fabs(value) < c.low; break;
    case Criterion::Kind::equal: ok = value == c.low; break;
    case Criterion::Kind::none: break;
  }
  return ok ? Verdict::pass : Verdict::fail;
}

std::string formatNumber(double value, int decimals) {
  if (std::isnan(value)) return "n/a";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  // The precision comes from decimals, e.g. 99.609375 with 4 decimals gives "99.6094".
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string criterionText(const Criterion& c, int decimals) {
  switch (c.kind) {
    case Criterion::Kind::none: return "";
    case Criterion::Kind::above: return "> " + formatNumber(c.low, decimals);
    case Criterion::Kind::below: return "< " + formatNumber(c.low, decimals);
    case Criterion::Kind::within:
      return "(" + formatNumber(c.low, decimals) + ", " + formatNumber(c.high, decimals) + ")";
    case Criterion::Kind::absBelow: return "|x| < " + formatNumber(c.low, decimals);
    case Criterion::Kind::equal: return "= " + formatNumber(c.low, decimals);
  }
  return "";
}

std::string verdictText(Verdict v) {
  switch (v) {
    case Verdict::pass: return "pass";
    case Verdict::fail: return "fail";
    case Verdict::info: return "";
    case Verdict::notApplicable: return "n/a";
  }
  return "";
}

const char* verdictName(Verdict v) {
  switch (v) {
    case Verdict::pass: return "pass";
    case Verdict::fail: return "fail";
    case Verdict::info: return "info";
    case Verdict::notApplicable: return "not_applicable";
  }
  return "info";
}

std::string valueText(const MetricRow& row) {
  std::string text = formatNumber(row.value, row.decimals);
  // The unit follows only a real number, so NaN shows as "n/a" alone.
  if (!row.unit.empty() && !std::isnan(row.value)) text += " " + row.unit;
  return text;
}

std::string idealText(const MetricRow& row) {
  return row.hasIdeal ? formatNumber(row.ideal, row.decimals) : "";
}

namespace {

// Display width in characters (UTF-8 continuation octets do not count).
std::size_t displayWidth(const std::string& s) {
  // Counts octets whose top two bits are not 10, so "é" (two octets, C3 A9) counts as one
  // character.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

std::string textTable(const std::vector<TextLine>& lines) {
  std::string out;
  std::vector<std::size_t> widths;
  for (const TextLine& line : lines) {
    // Rows may differ in length; widths grows to the longest row seen so far.
    widths.resize(std::max(widths.size(), line.size()));
    for (std::size_t i = 0; i < line.size(); ++i)
      widths[i] = std::max(widths[i], displayWidth(line[i]));
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string text;
    for (std::size_t i = 0; i < lines[n].size(); ++i) {
      if (i > 0) text += "  ";
      text += lines[n][i];
      // The last cell of a row is not padded, and the trailing spaces left by empty cells are
      // trimmed below.
      if (i + 1 < lines[n].size()) text += std::string(widths[i] - displayWidth(lines[n][i]), ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + '\n';
    if (n == 0) {
      std::size_t total = 0;
      for (const std::size_t w : widths) total += w + 2;
      // The rule spans every column and the two-space gaps, e.g. widths 3 and 5 give 3 + 2 + 5 =
      // 10 dashes.
      out += std::string(total - 2, '-') + '\n';
    }
  }
  return out;
}

std::string probabilityText(double log2) {
  if (std::isnan(log2)) return "n/a";
  // A log2 of zero or more means a probability of at least 1, written "1".
  if (log2 >= 0) return "1";
  // Only the rounded exponent is shown, e.g. -2097152.3 gives "2^-2097152".
  if (log2 < -60) return "2^" + formatNumber(std::round(log2), 0);
  char text[64];
  // For example, log2 = -48 gives exp2 of about 3.55e-15, so the text is "3.6e-15 (2^-48.0)".
  std::snprintf(text, sizeof text, "%.2g (2^%.1f)", std::exp2(log2), log2);
  return text;
}

std::string probeVerdictText(ProbeVerdict verdict) {
  switch (verdict) {
    case ProbeVerdict::flagged: return "flagged";
    case ProbeVerdict::notFlagged: return "not flagged";
    case ProbeVerdict::inconclusive: return "inconclusive";
    case ProbeVerdict::notApplicable: return "n/a";
  }
  return "n/a";
}

}  // namespace chaosmix::analysis
