// SPDX-License-Identifier: BSD-3-Clause
// The tables of an image set as CSV, text, JSON and one HTML summary page.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis_summary.h>

#include "analysis/svg_charts.h"
#include "analysis/table_format.h"
#include "common/octet_text.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace chaosmix::analysis {
namespace {

// The shortest form that reads back to the same double; "nan", "inf", "-inf".
std::string fullNumber(double value) {
  // NaN and the infinities are caught before to_chars, so the CSV shows only the fixed spellings
  // "nan", "inf" and "-inf", whatever sign bit a NaN carries.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  // With no format or precision given, to_chars writes the shortest text that reads back to the
  // same double, and 64 characters hold any such form.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// An image's name (its path: any octets) and texts that may hold it, as the text and the HTML
// show them; the CSV and the JSON keep the octets.
std::string readable(const std::string& text) { return octet_text::readableText(text); }

// Verdict tallies for one report; a verdict that is neither pass nor fail is counted in neither
// field.
struct Counts {
  std::size_t passed = 0;
  std::size_t failed = 0;
};

// Each comparison adds 1 or 0, so one pass over the rows fills both tallies.
Counts countVerdicts(const Report& report) {
  Counts c;
  for (const MetricRow& row : report.rows) {
    c.passed += row.verdict == Verdict::pass;
    c.failed += row.verdict == Verdict::fail;
  }
  return c;
}

// An image counts as analysed exactly when its error text is empty; the rest are the failed ones
// in the heading.
std::size_t analysedCount(std::span<const SetImage> images) {
  std::size_t n = 0;
  for (const SetImage& image : images) n += image.error.empty();
  return n;
}

// The title and the facts every analysed image shares, in the first one's order.
struct SharedFacts {
  std::string title;
  std::vector<Fact> facts;
};

// The first analysed image seeds the title and the facts. Each analysed image then clears the
// title if its own differs, and drops every seeded fact it has no equal of. Example: facts {a, b}
// and {b, c} leave {b}. Images with errors play no part, and with no analysed image the result is
// an empty title and no facts.
SharedFacts sharedFacts(std::span<const SetImage> images) {
  SharedFacts shared;
  const SetImage* first = nullptr;
  for (const SetImage& image : images)
    if (image.error.empty()) {
      first = &image;
      break;
    }
  // No analysed image: the empty title makes the heading fall back to "Image set".
  if (first == nullptr) return shared;
  shared.title = first->report.title;
  shared.facts = first->report.facts;
  for (const SetImage& image : images) {
    if (!image.error.empty()) continue;
    if (image.report.title != shared.title) shared.title.clear();
    // erase_if keeps the survivors in the first image's order.
    std::erase_if(shared.facts, [&](const Fact& fact) {
      for (const auto& other : image.report.facts)
        if (other == fact) return false;
      return true;
    });
  }
  return shared;
}

// Example: 3 images, 2 analysed, titles that differ give "Image set: 3 images (2 analysed, 1
// failed)". The bracket appears only when some image failed.
std::string heading(std::span<const SetImage> images, const SharedFacts& shared) {
  const std::size_t analysed = analysedCount(images);
  std::string text = shared.title.empty() ? std::string("Image set") : shared.title;
  // The singular is used only for exactly one image; zero gives "0 images".
  text += ": " + std::to_string(images.size()) + (images.size() == 1 ? " image" : " images");
  if (analysed != images.size())
    text += " (" + std::to_string(analysed) + " analysed, " +
            std::to_string(images.size() - analysed) + " failed)";
  return text;
}

// Empty when no case was judged, so the table cell stays blank rather than reading "0 of 0";
// otherwise e.g. "7 of 8".
std::string passingText(const Aggregate& a) {
  return a.judged == 0 ? std::string()
                       : std::to_string(a.passing) + " of " + std::to_string(a.judged);
}

// A NaN value is shown without the unit, as are all values of a unitless aggregate.
std::string withUnit(double value, const Aggregate& a) {
  const std::string number = formatNumber(value, a.decimals);
  return a.unit.empty() || std::isnan(value) ? number : number + " " + a.unit;
}

// The class names styled here (facts, num, fail, error) are the ones renderSummaryHtml writes.
constexpr const char* kStyle = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; margin: 24px; color: #222; }
h1 { font-size: 22px; } h2 { font-size: 18px; margin-top: 28px; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 2px 16px; }
dl.facts dt { font-weight: bold; } dl.facts dd { margin: 0; }
table { border-collapse: collapse; font-size: 13px; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: left; }
th { background: #eee; } td.num { text-align: right; font-variant-numeric: tabular-nums; }
td.num, td:first-child { white-space: nowrap; }
tr.fail { background: #fff0f0; } td.error { color: #b00020; }
)";

}  // namespace

// A field is quoted only when it holds a comma, quote, CR or LF. Inner quotes are doubled and
// other octets pass unchanged. Example: a"b,c becomes "a""b,c".
std::string csvField(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string out = "\"";
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// A long-format table: one line per value, each line ended by CRLF. Image rows come first, then
// each aggregate's statistics with an empty image column. The statistic and number fields are
// written unquoted.
std::string renderSummaryCsv(std::span<const SetImage> images,
                             std::span<const Aggregate> aggregates) {
  std::string out;
  const auto line = [&out](const std::string& image, const std::string& metric,
                           const std::string& plane, const char* statistic,
                           const std::string& value, const std::string& unit,
                           const std::string& verdict, const std::string& id) {
    out += csvField(image) + ',' + csvField(metric) + ',' + csvField(plane) + ',' + statistic +
           ',' + value + ',' + csvField(unit) + ',' + verdict + ',' + csvField(id) + "\r\n";
  };
  out += "image,metric,plane,statistic,value,unit,verdict,id\r\n";
  for (const SetImage& image : images) {
    // Images with an error give no CSV lines; they show up only in the text, JSON and HTML forms.
    if (!image.error.empty()) continue;
    for (const MetricRow& row : tabulatedRows(image.report))
      line(image.name, row.metric, row.plane, "value", fullNumber(row.value), row.unit,
           verdictName(row.verdict), row.id);
  }
  for (const Aggregate& a : aggregates) {
    // The count line carries no unit, unlike the mean, minimum and maximum lines.
    line("", a.metric, a.plane, "count", std::to_string(a.count), "", "", a.id);
    line("", a.metric, a.plane, "mean", fullNumber(a.mean), a.unit, "", a.id);
    line("", a.metric, a.plane, "minimum", fullNumber(a.minimum), a.unit, "", a.id);
    line("", a.metric, a.plane, "maximum", fullNumber(a.maximum), a.unit, "", a.id);
    // With no judged case, the passing and judged lines are left out rather than written as zeros,
    // as the JSON writes null for them.
    if (a.judged == 0) continue;
    line("", a.metric, a.plane, "passing", std::to_string(a.passing), "", "", a.id);
    line("", a.metric, a.plane, "judged", std::to_string(a.judged), "", "", a.id);
  }
  return out;
}

// Lays out the heading, the shared facts, then an aggregates table and an images table. Each image
// row holds its pass and fail tallies, or, for an image that failed, its error in the last column.
std::string renderSummaryText(std::span<const SetImage> images,
                              std::span<const Aggregate> aggregates) {
  const SharedFacts shared = sharedFacts(images);
  std::ostringstream out;
  out << heading(images, shared) << "\n\n";
  for (const Fact& fact : shared.facts)
    out << "  " << fact.name << ": " << octet_text::readableText(fact.value) << '\n';
  // The blank line after the facts is written only when facts were, so the tables are not pushed
  // down by an empty block.
  if (!shared.facts.empty()) out << '\n';
  std::vector<TextLine> lines = {{"metric", "plane", "mean", "minimum", "maximum", "passing"}};
  for (const Aggregate& a : aggregates)
    lines.push_back({a.metric, a.plane, withUnit(a.mean, a), withUnit(a.minimum, a),
                     withUnit(a.maximum, a), passingText(a)});
  out << textTable(lines) << '\n';
  std::vector<TextLine> rows = {{"image", "passed", "failed", "error"}};
  for (const SetImage& image : images) {
    if (!image.error.empty()) {
      rows.push_back({readable(image.name), "", "", readable(image.error)});
      continue;
    }
    const Counts c = countVerdicts(image.report);
    rows.push_back({readable(image.name), std::to_string(c.passed), std::to_string(c.failed)});
  }
  out << textTable(rows);
  return out.str();
}

// An array of one object per aggregate, in the given order. passing and judged are null when
// nothing was judged.
ReportNode aggregatesTree(std::span<const Aggregate> aggregates) {
  ReportNode table = ReportNode::array();
  const auto count = [](std::size_t n) {
    // Counts are stored as 64-bit integer nodes, since ReportNode::integer takes std::int64_t.
    return ReportNode::integer(static_cast<std::int64_t>(n));
  };
  for (const Aggregate& a : aggregates) {
    ReportNode& row = table.push(ReportNode::object());
    row.set("id", ReportNode::string(a.id));
    row.set("metric", ReportNode::string(a.metric));
    row.set("plane", ReportNode::string(a.plane));
    row.set("unit", ReportNode::string(a.unit));
    row.set("count", count(a.count));
    row.set("mean", ReportNode::number(a.mean));
    row.set("minimum", ReportNode::number(a.minimum));
    row.set("maximum", ReportNode::number(a.maximum));
    row.set("passing", a.judged == 0 ? ReportNode() : count(a.passing));
    row.set("judged", a.judged == 0 ? ReportNode() : count(a.judged));
  }
  return table;
}

// Every image entry has both "error" and "report" keys, one of them null. An analysed image nests
// the same tree reportTree gives for a single report.
ReportNode summaryTree(std::span<const SetImage> images, std::span<const Aggregate> aggregates) {
  ReportNode root = ReportNode::object();
  root.set("schema", ReportNode::integer(kReportSchema));
  ReportNode& list = root.set("images", ReportNode::array());
  for (const SetImage& image : images) {
    ReportNode& entry = list.push(ReportNode::object());
    entry.set("image", ReportNode::string(image.name));
    entry.set("error", image.error.empty() ? ReportNode() : ReportNode::string(image.error));
    entry.set("report", image.error.empty() ? reportTree(image.report) : ReportNode());
  }
  root.set("aggregates", aggregatesTree(aggregates));
  return root;
}

std::string renderSummaryJson(std::span<const SetImage> images,
                              std::span<const Aggregate> aggregates) {
  // Written through renderJson, so non-finite aggregate numbers come out as null.
  return renderJson(summaryTree(images, aggregates));
}

// The heading serves as both the page title and the h1. Every text goes through escapeMarkup, and
// image names and errors are made readable first.
std::string renderSummaryHtml(std::span<const SetImage> images,
                              std::span<const Aggregate> aggregates) {
  const SharedFacts shared = sharedFacts(images);
  const std::string title = "chaosmix analysis: " + heading(images, shared);
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
      << escapeMarkup(title) << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n<h1>"
      << escapeMarkup(title) << "</h1>\n<dl class=\"facts\">\n";
  for (const Fact& fact : shared.facts)
    out << "<dt>" << escapeMarkup(fact.name) << "</dt><dd>" << escapeMarkup(readable(fact.value))
        << "</dd>\n";
  out << "</dl>\n<h2>Aggregates</h2>\n<table id=\"aggregates\">\n<thead><tr><th>metric</th>"
         "<th>plane</th><th>mean</th><th>minimum</th><th>maximum</th><th>passing "
         "(&alpha; = 0.05)</th><th>images measured</th></tr></thead>\n<tbody>\n";
  for (const Aggregate& a : aggregates) {
    // A row is highlighted when some judged case failed; an aggregate with nothing judged is never
    // highlighted.
    const bool someFail = a.judged != 0 && a.passing < a.judged;
    out << "<tr" << (someFail ? " class=\"fail\"" : "") << "><td>" << escapeMarkup(a.metric)
        << "</td><td>" << escapeMarkup(a.plane) << "</td><td class=\"num\">"
        << escapeMarkup(withUnit(a.mean, a)) << "</td><td class=\"num\">"
        << escapeMarkup(withUnit(a.minimum, a)) << "</td><td class=\"num\">"
        << escapeMarkup(withUnit(a.maximum, a)) << "</td><td class=\"num\">"
        << escapeMarkup(passingText(a)) << "</td><td class=\"num\">" << a.count
        << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n<h2>Images</h2>\n<table id=\"images\">\n<thead><tr><th>image</th>"
         "<th>passed</th><th>failed</th></tr></thead>\n<tbody>\n";
  for (const SetImage& image : images) {
    // When the image has a page, its name becomes a link. The href is escaped like any other text.
    const std::string shown = escapeMarkup(readable(image.name));
    const std::string name = image.page.empty()
                                 ? shown
                                 : "<a href=\"" + escapeMarkup(image.page) + "\">" + shown + "</a>";
    // A failed image keeps the fail class and shows its error across the passed and failed
    // columns.
    if (!image.error.empty()) {
      out << "<tr class=\"fail\"><td>" << name << "</td><td class=\"error\" colspan=\"2\">"
          << escapeMarkup(readable(image.error)) << "</td></tr>\n";
      continue;
    }
    const Counts c = countVerdicts(image.report);
    // An analysed image is highlighted when any of its rows failed.
    out << "<tr" << (c.failed != 0 ? " class=\"fail\"" : "") << "><td>" << name
        << "</td><td class=\"num\">" << c.passed << "</td><td class=\"num\">" << c.failed
        << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n</body>\n</html>\n";
  return out.str();
}

}  // namespace chaosmix::analysis
