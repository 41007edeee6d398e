// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The randomness suite over a set of sequences: judgement, text table, JSON (nlohmann-json)
// and the HTML page with a ten-bin histogram of every test's P-values.

#include <chaosmix/randomness_report.h>

#include "analysis/svg_charts.h"
#include "common/octet_text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

namespace chaosmix::randomness {
namespace {

// Turns NaN into "n/a" and prints anything else through printf rounding, so fixed(0.98765, 4)
// gives "0.9877"; a result longer than the 64-byte buffer would be cut short by snprintf.
std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "n/a";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

// All P-values of a test over the applicable sequences, every line together.
std::array<std::size_t, 10> pooledBins(const TestSummary& s) {
  // Adds the ten bins of every line, so a test with several P-values per sequence shows all its
  // positions in one histogram.
  std::array<std::size_t, 10> bins{};
  for (const LineSummary& l : s.lines) {
    for (std::size_t i = 0; i < 10; ++i) bins[i] += l.bins[i];
  }
  return bins;
}

// The text cells of one table row. When judged is false only pValue and verdict are filled, and
// passed has meaning only when judged is true.
struct Cells {
  std::string pValue, proportion, interval, uniformity, verdict;
  bool passed = false, judged = false;
};

// The table's cells for one test. One sequence: its P-value (tests with several: the lowest
// and how many lie below alpha). Several: the lowest line proportion and uniformity P-value.
Cells cells(const SetReport& r, std::size_t t) {
  Cells c;
  const TestSummary& s = r.summaries[t];
  c.judged = s.judged;
  c.passed = s.passed;
  // No line to judge: the reason shown is that of the first sequence whose result carries a
  // non-empty one, so the reasons of the other sequences are not shown.
  if (!s.judged) {
    std::string reason;
    for (const SuiteResult& sr : r.results) {
      if (!sr.tests[t].reason.empty()) {
        reason = sr.tests[t].reason;
        break;
      }
    }
    c.pValue = "n/a";
    c.verdict = "not applicable" + (reason.empty() ? std::string() : ": " + reason);
    return c;
  }
  const std::size_t lines = s.lines.size();
  // A single sequence shows its own P-values. With p = {0.2, 0.005, 0.7} and alpha 0.01, the cell
  // reads "min 0.005000, 1/3 < alpha".
  if (r.results.size() == 1) {
    const std::vector<double>& p = r.results[0].tests[t].pValues;
    if (p.size() == 1) {
      c.pValue = fixed(p[0], 6);
    } else {
      // Starts at 1, the top of the P-value range. A NaN value changes neither the minimum nor the
      // count, because both comparisons with NaN are false.
      double lowest = 1;
      std::size_t below = 0;
      for (const double v : p) {
        lowest = std::min(lowest, v);
        below += v < r.alpha;
      }
      c.pValue = "min " + fixed(lowest, 6) + ", " + std::to_string(below) + "/" +
                 std::to_string(p.size()) + " < alpha";
    }
  } else {
    // Several sequences: a line fails if it fails either the proportion or the uniformity check.
    // With a single line the cell stays empty, since the columns after it already show that line.
    std::size_t failing = 0;
    for (const LineSummary& l : s.lines) failing += !(l.proportionPassed && l.uniformityPassed);
    c.pValue = lines == 1 ? "" : std::to_string(lines) + " lines, " + std::to_string(failing) +
                                     " failing";
  }
  const LineSummary& first = s.lines.front();
  c.proportion = std::to_string(first.passing) + "/" + std::to_string(first.sequences);
  if (lines > 1) c.proportion = "min " + fixed(s.proportion, 4);
  else c.proportion = fixed(s.proportion, 4) + " (" + c.proportion + ")";
  // Only the first line's interval is shown, even when other lines were judged against a different
  // number of sequences.
  c.interval = fixed(first.intervalLow, 4) + " .. " + fixed(first.intervalHigh, 4);
  // summarizeTest sets uniformityP only for lines of at least ten sequences, so "-" means no line
  // was big enough for the check.
  c.uniformity = s.uniformityP ? fixed(*s.uniformityP, 6) : "-";
  c.verdict = s.passed ? "pass" : "FAIL";
  // One sequence with many P-values: the verdict adds how many are expected below alpha. With 148
  // lines and alpha 0.01, %.2g turns 1.48 into "1.5 of 148 below alpha expected by chance".
  if (r.results.size() == 1 && lines > 1 && !s.passed) {
    // Each P-value is its own line: with many lines a few fall below alpha by chance.
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.2g", static_cast<double>(lines) * r.alpha);
    c.verdict += std::string(" (") + expected + " of " + std::to_string(lines) +
                 " below alpha expected by chance)";
  }
  return c;
}

// Counts every byte except UTF-8 continuation bytes (10xxxxxx), so a multi-byte character takes
// one column. If the text is already wider than width, nothing is added.
std::string pad(const std::string& s, std::size_t width) {
  std::size_t shown = 0;
  for (const char ch : s) shown += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return s + std::string(width > shown ? width - shown : 0, ' ');
}

// Bars are scaled so the largest bin is 80 units tall and sits on the baseline at y = 95. top
// starts at 1, so all-zero bins do not divide by zero. With bins[i] = 5 and top = 20, h = 20 and
// the bar starts at y = 75. Bar i starts at x = 10 + 20i, and the first bin, [0, 0.1), gets its
// own colour.
std::string histogramSvg(const std::array<std::size_t, 10>& bins, double alpha) {
  std::size_t top = 1;
  for (const std::size_t b : bins) top = std::max(top, b);
  std::ostringstream out;
  out << "<svg class=\"pvalues\" viewBox=\"0 0 220 110\" xmlns=\"http://www.w3.org/2000/svg\">"
         "<rect x=\"0\" y=\"0\" width=\"220\" height=\"110\" fill=\"#fff\"/>";
  for (std::size_t i = 0; i < 10; ++i) {
    const double h = 80.0 * static_cast<double>(bins[i]) / static_cast<double>(top);
    out << "<rect x=\"" << 10 + 20 * i << "\" y=\"" << fixed(95 - h, 2) << "\" width=\"18\" "
        << "height=\"" << fixed(h, 2) << "\" fill=\"" << (i == 0 ? "#8d6e63" : "#1565c0")
        << "\"><title>[" << fixed(0.1 * static_cast<double>(i), 1) << ", "
        << fixed(0.1 * static_cast<double>(i + 1), 1) << "): " << bins[i] << "</title></rect>";
  }
  // Draws the axis and its 0, 0.5 and 1 labels, and writes the largest bin count and alpha in the
  // top corner.
  out << "<line x1=\"10\" y1=\"95\" x2=\"210\" y2=\"95\" stroke=\"#333\"/>"
      << "<text x=\"10\" y=\"107\" font-size=\"9\">0</text>"
      << "<text x=\"104\" y=\"107\" font-size=\"9\">0.5</text>"
      << "<text x=\"204\" y=\"107\" font-size=\"9\">1</text>"
      << "<text x=\"12\" y=\"9\" font-size=\"9\">max " << top << " (alpha " << alpha
      << ")</text></svg>";
  return out.str();
}

}  // namespace

// Takes ownership of the results, then summarises each of the kSuiteTests tests across all
// sequences. tests.at(t) throws if a sequence's result holds fewer tests.
SetReport judge(std::vector<SuiteResult> results, std::size_t bitsPerSequence,
                const Parameters& parameters, double alpha) {
  if (!(alpha > 0 && alpha < 1)) throw std::invalid_argument("alpha must lie in (0, 1)");
  SetReport r;
  r.bitsPerSequence = bitsPerSequence;
  r.alpha = alpha;
  r.parameters = parameters;
  r.results = std::move(results);
  // The pointers point into r.results after the move and remain valid because r.results is not
  // resized afterwards. The vector is reused for each test.
  std::vector<const TestResult*> column(r.results.size());
  for (std::size_t t = 0; t < kSuiteTests; ++t) {
    for (std::size_t s = 0; s < r.results.size(); ++s) column[s] = &r.results[s].tests.at(t);
    r.summaries[t] = summarizeTest(column, alpha, parameters.arithmetic);
  }
  // The program's arithmetic computes the approximate entropy test where the document's size
  // rule m < floor(log2 n) - 5 (n >= 2^(m+6)) fails, as NIST's program does; it also warns.
  const unsigned m = parameters.approximateEntropyBlockLength;
  // Warns only for the reference arithmetic, and only when the test did run (m + 1 <= n) but n is
  // below 2^(m+6). The m + 6 >= 64 branch avoids a shift of 64 bits or more. With m = 10, 50000
  // bits give a warning and 65536 bits do not.
  if (parameters.arithmetic == Arithmetic::reference && bitsPerSequence >= std::size_t{m} + 1 &&
      (m + 6 >= 64 || bitsPerSequence < (std::uint64_t{1} << (m + 6)))) {
    r.facts.push_back("warning: approximate entropy with m = " + std::to_string(m) +
                      " needs at least 2^" + std::to_string(m + 6) + " bits per sequence (m < "
                      "floor(log2 n) - 5); on " + std::to_string(bitsPerSequence) +
                      " bits its P-values are inaccurate (computed as NIST's program does; "
                      "--corrected shows n/a)");
  }
  return r;
}

// Checks alpha before the costly suite run, so a bad value fails at once; judge checks it again.
SetReport runAndJudge(std::span<const BitSequence> sequences, std::size_t bitsPerSequence,
                      const Parameters& parameters, double alpha, unsigned threads) {
  if (!(alpha > 0 && alpha < 1)) throw std::invalid_argument("alpha must lie in (0, 1)");
  return judge(runSuite(sequences, parameters, threads), bitsPerSequence, parameters, alpha);
}

// Prints each fact through readableText first, then a header, then the table. A single sequence
// gets a three-column table; several sequences get six columns.
std::string renderRandomnessText(const SetReport& r) {
  std::ostringstream out;
  for (const std::string& f : r.facts) out << octet_text::readableText(f) << "\n";  // file names
  out << "NIST SP 800-22 Rev. 1a, " << r.results.size() << " sequence"
      << (r.results.size() == 1 ? "" : "s") << " of " << r.bitsPerSequence << " bits, alpha "
      << r.alpha << ", "
      << (r.parameters.arithmetic == Arithmetic::reference ? "the reference program's arithmetic"
                                                           : "the document's arithmetic (--corrected)")
      << "\n\n";
  const bool one = r.results.size() == 1;
  const std::vector<std::string> head =
      one ? std::vector<std::string>{"test", "P-value", "result"}
          : std::vector<std::string>{"test", "lines", "proportion", "interval", "uniformity P",
                                     "result"};
  std::vector<std::vector<std::string>> rows;
  std::size_t passed = 0, failed = 0, skipped = 0;
  for (std::size_t t = 0; t < kSuiteTests; ++t) {
    const Cells c = cells(r, t);
    (c.judged ? (c.passed ? passed : failed) : skipped) += 1;
    if (one) rows.push_back({std::string(suiteTestName(t)), c.pValue, c.verdict});
    else rows.push_back({std::string(suiteTestName(t)), c.pValue, c.proportion, c.interval,
                         c.uniformity, c.verdict});
  }
  // Column widths are the largest byte length of the header and of every cell in that column.
  std::vector<std::size_t> width(head.size());
  for (std::size_t i = 0; i < head.size(); ++i) width[i] = head[i].size();
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  // Pads each cell to its column width plus two spaces, then trims the trailing blanks that follow
  // the last column.
  auto line = [&](const std::vector<std::string>& cellsOfRow) {
    std::string text;
    for (std::size_t i = 0; i < cellsOfRow.size(); ++i) text += pad(cellsOfRow[i], width[i] + 2);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << "\n";
  };
  line(head);
  for (const auto& row : rows) line(row);
  out << "\n" << passed << " passed, " << failed << " failed, " << skipped
      << " not applicable\n";
  return out.str();
}

// ordered_json keeps the keys in the order they are inserted.
std::string renderRandomnessJson(const SetReport& r) {
  using Json = nlohmann::ordered_json;
  Json root;
  root["bits_per_sequence"] = r.bitsPerSequence;
  root["sequences"] = r.results.size();
  root["alpha"] = r.alpha;
  Json tests = Json::array();
  auto numberOrNull = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
  for (std::size_t t = 0; t < kSuiteTests; ++t) {
    const TestSummary& s = r.summaries[t];
    Json test;
    test["name"] = std::string(suiteTestName(t));
    Json pValues = Json::array();
    for (const SuiteResult& sr : r.results) {
      const TestResult& tr = sr.tests[t];
      Json row = Json::array();
      // Each sequence gets a row as long as its own P-values or the test's line count, whichever
      // is larger. Entries that are missing, not applicable or not finite become null. A row that
      // would be empty gets one null.
      const std::size_t width = std::max(tr.pValues.size(), s.lines.size());
      for (std::size_t i = 0; i < width; ++i) {
        row.push_back(tr.applicable && i < tr.pValues.size() ? numberOrNull(tr.pValues[i])
                                                             : Json(nullptr));
      }
      if (width == 0) row.push_back(nullptr);
      pValues.push_back(std::move(row));
    }
    test["p_values"] = std::move(pValues);
    // Only a judged test has a proportion, an interval (that of the first line) and a verdict;
    // otherwise all four are null.
    if (s.judged) {
      test["proportion"] = numberOrNull(s.proportion);
      test["proportion_interval"] = {numberOrNull(s.lines.front().intervalLow),
                                     numberOrNull(s.lines.front().intervalHigh)};
      test["uniformity_p"] = s.uniformityP ? Json(*s.uniformityP) : Json(nullptr);
      test["passed"] = s.passed;
    } else {
      test["proportion"] = nullptr;
      test["proportion_interval"] = nullptr;
      test["uniformity_p"] = nullptr;
      test["passed"] = nullptr;
    }
    tests.push_back(std::move(test));
  }
  root["tests"] = std::move(tests);
  // Indents with one space per level and ends with a newline.
  return root.dump(1) + "\n";
}

// The table and chart styles travel inside the section, so it renders the same on its own page or
// inside another. The r-pass, r-fail and r-na classes match the row classes chosen below.
constexpr const char* kSectionStyle =
    "table.randomness { border-collapse: collapse; font-size: 13px; }\n"
    "table.randomness th, table.randomness td { border: 1px solid #ccc; padding: 3px 8px; "
    "text-align: left; white-space: nowrap; }\n"
    "table.randomness th { background: #eee; }\n"
    "tr.r-pass td.result { color: #176b1e; font-weight: bold; }\n"
    "tr.r-fail td.result { color: #b00020; font-weight: bold; }\n"
    "tr.r-fail { background: #fff0f0; }\n"
    "tr.r-na td.result { color: #777; }\n"
    ".pcharts { display: flex; flex-wrap: wrap; gap: 16px; }\n"
    ".pcharts figure { margin: 0; } .pcharts figcaption { font-size: 13px; color: #555; "
    "text-align: center; }\n"
    "svg.pvalues { width: 220px; height: 110px; display: block; border: 1px solid #ddd; }\n";

// Unlike the text table, this table always has six columns. The heading, the facts and every cell
// are escaped; the test names are not.
std::string renderRandomnessSection(const SetReport& r, const std::string& heading) {
  using analysis::escapeMarkup;
  std::ostringstream out;
  out << "<section class=\"randomness\"><style>" << kSectionStyle << "</style>\n<h2>"
      << escapeMarkup(heading) << "</h2>\n";
  for (const std::string& f : r.facts)
    out << "<p>" << escapeMarkup(octet_text::readableText(f)) << "</p>\n";
  out << "<p>NIST SP 800-22 Rev. 1a: " << r.results.size() << " sequence(s) of "
      << r.bitsPerSequence << " bits, &alpha; = " << r.alpha << ", "
      << (r.parameters.arithmetic == Arithmetic::reference ? "the reference program's arithmetic"
                                                           : "the document's arithmetic")
      << ".</p>\n<table class=\"randomness\">\n<thead><tr><th>test</th>"
         "<th>P-value(s)</th><th>proportion</th><th>interval</th><th>uniformity P</th>"
         "<th>result</th></tr></thead>\n<tbody>\n";
  for (std::size_t t = 0; t < kSuiteTests; ++t) {
    const Cells c = cells(r, t);
    // The row class follows judged and passed. The result cell shows the reason text only for
    // tests that were not judged, and a check mark or cross otherwise.
    out << "<tr class=\"" << (!c.judged ? "r-na" : c.passed ? "r-pass" : "r-fail") << "\"><td>"
        << suiteTestName(t) << "</td><td>" << escapeMarkup(c.pValue) << "</td><td>"
        << escapeMarkup(c.proportion) << "</td><td>" << escapeMarkup(c.interval) << "</td><td>"
        << escapeMarkup(c.uniformity) << "</td><td class=\"result\">"
        << (!c.judged ? escapeMarkup(c.verdict) : c.passed ? "&#10003; pass" : "&#10007; fail")
        << "</td></tr>\n";
  }
  out << "</tbody></table>\n<h3>P-values of each test, ten bins</h3>\n<div class=\"pcharts\">\n";
  // Draws a histogram only for judged tests.
  for (std::size_t t = 0; t < kSuiteTests; ++t) {
    if (!r.summaries[t].judged) continue;
    out << "<figure>" << histogramSvg(pooledBins(r.summaries[t]), r.alpha) << "<figcaption>"
        << suiteTestName(t) << "</figcaption></figure>\n";
  }
  out << "</div>\n</section>\n";
  return out.str();
}

// Wraps the same section in a complete page with the title and base fonts.
std::string renderRandomnessHtml(const SetReport& r, const std::string& title) {
  using analysis::escapeMarkup;
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>"
      << escapeMarkup(title) << "</title><style>\n"
      << "body { font-family: \"DejaVu Sans\", Arial, sans-serif; margin: 24px; color: #222; }\n"
         "h1 { font-size: 22px; } h2 { font-size: 18px; margin-top: 28px; }\n"
      << "</style></head><body>\n<h1>" << escapeMarkup(title) << "</h1>\n"
      << renderRandomnessSection(r, "NIST SP 800-22 statistical tests") << "</body></html>\n";
  return out.str();
}

}  // namespace chaosmix::randomness
