// SPDX-License-Identifier: BSD-3-Clause
// The report as one self-contained HTML page: no script, no external file; the images are
// embedded as data URIs and the charts as inline SVG.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis.h>

#include "analysis/base64.h"
#include "analysis/report_sections.h"
#include "analysis/rows.h"
#include "analysis/svg_charts.h"
#include "analysis/table_format.h"
#include "common/octet_text.h"

#include <sstream>
#include <stdexcept>

namespace chaosmix::analysis {
namespace {

// This is the page's only styling. The pass, fail and na row classes emitted by writeRows and
// writeProbes get their colours here, while info has no rule and renders plainly.
constexpr const char* kStyle = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; margin: 24px; color: #222; }
h1 { font-size: 22px; } h2 { font-size: 18px; margin-top: 28px; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 2px 16px; }
dl.facts dt { font-weight: bold; } dl.facts dd { margin: 0; }
.images, .charts { display: flex; flex-wrap: wrap; gap: 16px; }
figure { margin: 0; } figcaption { font-size: 13px; color: #555; text-align: center; }
figure img { width: 256px; height: auto; image-rendering: pixelated; border: 1px solid #ccc; }
svg.chart { width: 300px; height: auto; display: block; }
svg.scatter { width: 210px; }
table { border-collapse: collapse; font-size: 13px; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: left; }
th { background: #eee; } td.num { text-align: right; font-variant-numeric: tabular-nums; }
td.num, td.result, td:first-child { white-space: nowrap; }
tr.pass td.result { color: #176b1e; font-weight: bold; }
tr.fail td.result { color: #b00020; font-weight: bold; }
tr.fail { background: #fff0f0; }
tr.na td.result { color: #6b5a00; }
p.summary { font-weight: bold; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(290px, 1fr)); gap: 12px; }
.grid figure img { width: 128px; margin-right: 4px; }
dl.attack { display: grid; grid-template-columns: max-content auto; gap: 2px 16px; }
dl.attack dt { font-weight: bold; } dl.attack dd { margin: 0; }
p.remark { max-width: 60em; }
)";

void writeImage(std::ostringstream& out, const std::vector<std::uint8_t>& png,
                const std::string& caption) {
  // An empty encoding means there is no image of that kind, so no figure is written.
  if (png.empty()) return;
  // The caption is escaped for both the alt attribute and the figcaption. The PNG octets go inline
  // as base64, so the page needs no other file.
  out << "<figure><img alt=\"" << escapeMarkup(caption) << "\" src=\"data:image/png;base64,"
      << base64(png) << "\"><figcaption>" << escapeMarkup(caption) << "</figcaption></figure>\n";
}

void writeChart(std::ostringstream& out, const std::string& svg, const std::string& caption) {
  // The svg text is chart markup and is inserted unescaped; only the caption is escaped.
  out << "<figure>" << svg << "<figcaption>" << escapeMarkup(caption)
      << "</figcaption></figure>\n";
}

// The rows as a table; returns the counts of passed and failed rows.
std::pair<std::size_t, std::size_t> writeRows(std::ostringstream& out, const char* id,
                                              const std::vector<MetricRow>& rows) {
  // The header's column order must match the seven cells written for each row below.
  out << "<table id=\"" << id << "\">\n<thead><tr><th>metric</th><th>plane</th><th>value</th>"
         "<th>ideal</th><th>critical (&alpha; = 0.05)</th><th>result</th><th>note</th></tr>"
         "</thead>\n<tbody>\n";
  std::size_t passed = 0, failed = 0;
  for (const MetricRow& row : rows) {
    // Any verdict other than the three named becomes info, with an empty result cell.
    const char* cls = row.verdict == Verdict::pass   ? "pass"
                      : row.verdict == Verdict::fail ? "fail"
                      : row.verdict == Verdict::notApplicable ? "na"
                                                              : "info";
    const char* mark = row.verdict == Verdict::pass   ? "&#10003; pass"
                       : row.verdict == Verdict::fail ? "&#10007; fail"
                       : row.verdict == Verdict::notApplicable ? "n/a"
                                                               : "";
    // Each bool adds as 0 or 1. Rows that are not applicable or informational count as neither
    // passed nor failed.
    passed += row.verdict == Verdict::pass;
    failed += row.verdict == Verdict::fail;
    // Every text cell passes through escapeMarkup. Only mark, a fixed literal with character
    // references, is written raw.
    out << "<tr class=\"" << cls << "\"><td>" << escapeMarkup(row.metric) << "</td><td>"
        << escapeMarkup(row.plane) << "</td><td class=\"num\">" << escapeMarkup(valueText(row))
        << "</td><td class=\"num\">" << escapeMarkup(idealText(row)) << "</td><td class=\"num\">"
        << escapeMarkup(criterionText(row.criterion, row.decimals)) << "</td><td class=\"result\">"
        << mark << "</td><td>" << escapeMarkup(row.note) << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
  return {passed, failed};
}

void writeMetricTable(std::ostringstream& out, const Report& report) {
  // The summary counts only report.rows. renderHtml writes the detail rows through writeRows and
  // discards those counts, so they never change the summary.
  const auto [passed, failed] = writeRows(out, "metrics", report.rows);
  out << "<p class=\"summary\" id=\"summary\">" << passed << " passed, " << failed
      << " failed</p>\n";
}

void writeRobustness(std::ostringstream& out, const Report& report, const ImageView& plain,
                     std::span<const RobustnessRow> grid) {
  if (report.robustness.empty()) return;
  // The per-plane column count comes from the first result's psnr size. Each later row writes one
  // cell per value it holds, so every result is expected to carry the same plane count.
  const std::size_t planes = report.robustness.front().psnr.size();
  out << "<h2>Robustness</h2>\n<p>The cipher image damaged, then decrypted with the key: PSNR "
         "and SSIM of the decrypted image against the plain one.</p>\n<table id=\"robustness\">"
         "\n<thead><tr><th>damage</th>";
  for (std::size_t p = 0; p < planes; ++p)
    out << "<th>PSNR " << planeLabel(planes, p) << " (dB)</th>";
  for (std::size_t p = 0; p < planes; ++p) out << "<th>SSIM " << planeLabel(planes, p) << "</th>";
  out << "</tr></thead>\n<tbody>\n";
  for (const RobustnessResult& r : report.robustness) {
    out << "<tr><td>" << escapeMarkup(damageName(r.damage)) << "</td>";
    // PSNR is shown with two decimals and SSIM with four.
    for (const double v : r.psnr) out << "<td class=\"num\">" << formatNumber(v, 2) << "</td>";
    for (const double v : r.ssim) out << "<td class=\"num\">" << formatNumber(v, 4) << "</td>";
    out << "</tr>\n";
  }
  out << "</tbody>\n</table>\n";
  if (grid.empty()) return;
  out << "<p>Each damaged cipher image beside its decryption, reduced to at most " << kGridSide
      << " pixels a side (the mean of each block).</p>\n<div class=\"grid\" id=\"damage-grid\">\n";
  for (const RobustnessRow& row : grid) {
    const std::string name = damageName(row.damage);
    out << "<figure>";
    // Each grid figure holds two images: the damaged cipher image first, then its decryption.
    for (const auto* octets : {&row.damagedCipher, &row.decrypted}) {
      // Both are read with the plain image's shape, which renderHtml has checked equals the
      // cipher's. Each is reduced so its longer side is at most kGridSide cells.
      const ReducedImage small =
          reduceImage({plain.rows, plain.columns, plain.planes, *octets}, kGridSide);
      // The alt text is chosen by comparing the loop pointer with the address of damagedCipher.
      const std::string alt = (octets == &row.damagedCipher ? "damaged cipher image, "
                                                             : "decrypted image, ") + name;
      out << "<img alt=\"" << escapeMarkup(alt) << "\" src=\"data:image/png;base64,"
          << base64(encodeUncompressedPng({small.rows, small.columns, small.planes, small.octets}))
          << "\">";
    }
    out << "<figcaption>" << escapeMarkup(name) << "</figcaption></figure>\n";
  }
  out << "</div>\n";
}

void writeAttack(std::ostringstream& out, const attack::AttackResult& a) {
  out << "<h2>Chosen-plaintext attack</h2>\n<dl class=\"attack\" id=\"attack\">\n"
      << "<dt>method</dt><dd>" << escapeMarkup(a.plan.method) << "</dd>\n"
      << "<dt>chosen images</dt><dd>" << a.chosenImages << "</dd>\n"
      << "<dt>recovered octets</dt><dd>" << a.recoveredOctets << " of " << a.totalOctets
      << "</dd>\n";
  // The lost-cells entry appears only when some cell is lost, and the limitation entry only when
  // the plan names one.
  if (a.lostCells != 0)
    out << "<dt>plain cells no ciphertext cell carries</dt><dd>" << a.lostCells << "</dd>\n";
  out << "<dt>time</dt><dd>" << formatNumber(a.seconds, 3) << " s</dd>\n"
      << "<dt>result</dt><dd>"
      << (a.success ? "success: the image decrypted exactly, without the key"
                    : "failure: the image was not recovered in full")
      << "</dd>\n";
  if (!a.plan.limitation.empty())
    out << "<dt>limitation</dt><dd>" << escapeMarkup(a.plan.limitation) << "</dd>\n";
  // The remark closes every attack section, whether or not the attack succeeded.
  out << "</dl>\n<p class=\"remark\">" << escapeMarkup(kNecessaryNotSufficient) << "</p>\n";
}

void writeProbes(std::ostringstream& out, const std::vector<ProbeResult>& probes) {
  if (probes.empty()) return;
  out << "<h2>Structural probes</h2>\n<p>Black-box tests of what the cipher is, through chosen "
         "images. The false-positive rate is the chance that an ideal cipher (a random "
         "permutation of the images) gets the flag.</p>\n<table id=\"probes\">\n<thead><tr>"
         "<th>probe</th><th>verdict</th><th>false-positive rate</th><th>evidence</th>"
         "<th>chosen images</th></tr></thead>\n<tbody>\n";
  for (const ProbeResult& p : probes) {
    // Flagged probes reuse the fail row class and its red styling; every other verdict gets info.
    const char* cls = p.verdict == ProbeVerdict::flagged ? "fail" : "info";
    out << "<tr id=\"probe-" << p.id << "\" class=\"" << cls << "\"><td>" << escapeMarkup(p.id)
        << "<br><small>" << escapeMarkup(p.name) << "</small></td><td class=\"result\">"
        << escapeMarkup(probeVerdictText(p.verdict)) << "</td><td class=\"num\">"
        << escapeMarkup(probabilityText(p.falsePositiveLog2)) << "</td><td>"
        << escapeMarkup(p.evidence) << "<br><small>" << escapeMarkup(p.meaning)
        << "</small></td><td>";
    // The list of chosen images sits in a details element, so it folds without script. A probe
    // with no images leaves the cell empty.
    if (!p.images.empty()) {
      out << "<details><summary>" << p.images.size() << " (" << p.encryptions
          << " encryptions)</summary><ul>";
      for (const ProbeImage& i : p.images)
        out << "<li>" << escapeMarkup(i.id) << ": " << escapeMarkup(i.description) << "</li>";
      out << "</ul></details>";
    }
    out << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

void writeCalls(std::ostringstream& out, const std::vector<CipherCalls>& calls) {
  if (calls.empty()) return;
  // The totals are summed over all cipher entries before the per-cipher breakdown is written.
  std::size_t encryptions = 0, decryptions = 0;
  for (const CipherCalls& c : calls) {
    encryptions += c.encryptions;
    decryptions += c.decryptions;
  }
  out << "<p id=\"calls\">Cipher calls: " << encryptions << " encryptions, " << decryptions
      << " decryptions (";
  for (std::size_t i = 0; i < calls.size(); ++i)
    out << (i ? "; " : "") << escapeMarkup(calls[i].name) << ": " << calls[i].encryptions
        << " / " << calls[i].decryptions;
  out << ").</p>\n";
}

void writeCriticalValues(std::ostringstream& out, const Report& report) {
  if (report.criticalValues.empty()) return;
  out << "<h2>Critical values</h2>\n<table id=\"critical-values\">\n<thead><tr><th>test</th>"
         "<th>&alpha;</th><th>accepts</th></tr></thead>\n<tbody>\n";
  // Alpha is shown with three decimals, and the accepted range comes from criterionText, as in the
  // metric table.
  for (const CriticalValue& v : report.criticalValues)
    out << "<tr><td>" << escapeMarkup(v.test) << "</td><td class=\"num\">"
        << formatNumber(v.alpha, 3) << "</td><td class=\"num\">"
        << escapeMarkup(criterionText(v.criterion, v.decimals)) << "</td></tr>\n";
  out << "</tbody>\n</table>\n";
}

}  // namespace

std::string renderHtml(const Report& report, const ImageView& plain, const ImageView& cipher,
                       const EncodedImages& images, std::uint64_t seed,
                       const std::string& appendix, std::span<const RobustnessRow> robustness) {
  // Both views are validated and must share rows, columns and planes. The histograms, the scatter
  // charts and the robustness grid read the cipher and its damaged copies with the plain image's
  // dimensions and plane count.
  plain.validate();
  cipher.validate();
  if (plain.rows != cipher.rows || plain.columns != cipher.columns ||
      plain.planes != cipher.planes)
    throw std::invalid_argument("the plain and cipher images differ in shape");
  std::ostringstream out;
  // The title is escaped in both the title element and the h1.
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>chaosmix "
         "analysis: "
      << escapeMarkup(report.title) << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n"
      << "<h1>chaosmix analysis: " << escapeMarkup(report.title) << "</h1>\n<dl class=\"facts\">\n";
  for (const Fact& fact : report.facts)
    out << "<dt>" << escapeMarkup(fact.name) << "</dt><dd>"
        << escapeMarkup(octet_text::readableText(fact.value))
        << "</dd>\n";
  out << "</dl>\n<h2>Images</h2>\n<div class=\"images\">\n";
  writeImage(out, images.plainPng, "plain image");
  writeImage(out, images.cipherPng, "cipher image");
  writeImage(out, images.decryptedPng, "decrypted image");
  out << "</div>\n<h2>Results</h2>\n";
  // Sections follow a fixed order: metrics, then detail, attack, probes, calls and robustness,
  // with the charts after them and the critical values last.
  writeMetricTable(out, report);
  if (!report.detailRows.empty()) {
    out << "<h2>Detail: one changed pixel and one flipped key bit</h2>\n";
    writeRows(out, "detail", report.detailRows);
  }
  if (report.attack) writeAttack(out, *report.attack);
  writeProbes(out, report.probes);
  writeCalls(out, report.calls);
  writeRobustness(out, report, plain, robustness);

  out << "<h2>Histograms</h2>\n<div class=\"charts\">\n";
  for (std::size_t p = 0; p < plain.planes; ++p) {
    const std::string label = planeLabel(plain.planes, p);
    // Each plane gets a plain and a cipher histogram, coloured by planeColour for the plane count.
    // plain.planes serves for both images because their shapes match.
    writeChart(out, histogramSvg(histogram(plain.plane(p)), planeColour(plain.planes, p),
                                 "histogram of the plain image, " + label),
               "plain, " + label);
    writeChart(out, histogramSvg(histogram(cipher.plane(p)), planeColour(plain.planes, p),
                                 "histogram of the cipher image, " + label),
               "cipher, " + label);
  }
  out << "</div>\n<h2>Adjacent pixels</h2>\n";
  // This local table pairs each neighbour direction with the word used in captions.
  const struct {
    Neighbour direction;
    const char* name;
  } directions[] = {{Neighbour::horizontal, "horizontal"},
                    {Neighbour::vertical, "vertical"},
                    {Neighbour::diagonal, "diagonal"}};
  for (std::size_t p = 0; p < plain.planes; ++p) {
    const std::string label = planeLabel(plain.planes, p);
    out << "<div class=\"charts\">\n";
    // Each plane gets one row of six scatter charts, plain then cipher, each in the three
    // directions. The same seed is passed to every scatterSvg call.
    for (const ImageView* image : {&plain, &cipher}) {
      const std::string which = image == &plain ? "plain" : "cipher";
      for (const auto& d : directions)
        writeChart(out,
                   scatterSvg(image->plane(p), image->rows, image->columns, d.direction, seed,
                              planeColour(plain.planes, p),
                              which + " image, " + d.name + " neighbours, " + label),
                   which + ", " + d.name + ", " + label);
    }
    out << "</div>\n";
  }
  writeCriticalValues(out, report);
  // The appendix is inserted unescaped just before the closing body tag, so it must already be
  // markup.
  out << appendix << "</body>\n</html>\n";
  return out.str();
}

}  // namespace chaosmix::analysis
