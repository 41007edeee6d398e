// SPDX-License-Identifier: BSD-3-Clause
// The report's charts as figure files for a paper: one standalone SVG document per chart, with
// a stable name. The charts are the HTML page's (svg_charts.h).

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis.h>

#include "analysis/rows.h"
#include "analysis/svg_charts.h"

#include <stdexcept>

namespace chaosmix::analysis {

namespace {

// Pairs a neighbour kind with the word that goes into both the figure's file name and its title.
struct Direction {
  Neighbour neighbour;
  const char* name;
};
// Both analysisFigureNames and analysisFigures walk this array, so its order fixes the order of
// the scatter figures in each list and keeps the two lists the same.
constexpr Direction kDirections[] = {{Neighbour::horizontal, "horizontal"},
                                     {Neighbour::vertical, "vertical"},
                                     {Neighbour::diagonal, "diagonal"}};

// "" for a gray image, "_red", "_green", "_blue" for a colour one.
std::string planeSuffix(std::size_t planes, std::size_t p) {
  // Indexed by the plane, which must be below 3. Both public functions call checkPlanes first, so
  // planes is always 1 or 3 by the time this runs.
  static constexpr const char* kNames[] = {"_red", "_green", "_blue"};
  return planes == 3 ? kNames[p] : "";
}

// ", red plane" or "".
std::string planeWords(std::size_t planes, std::size_t p) {
  static constexpr const char* kNames[] = {", red plane", ", green plane", ", blue plane"};
  return planes == 3 ? kNames[p] : "";
}

// Only gray (1 plane) and colour (3 plane) images are allowed, because the suffix and word tables
// above hold exactly three names.
void checkPlanes(std::size_t planes) {
  if (planes != 1 && planes != 3)
    throw std::invalid_argument("the figures are made for images of 1 or 3 planes");
}

// The four sensitivity charts' names, in order; then the robustness charts'.
constexpr const char* kRateFigures[] = {"plaintext_sensitivity_npcr", "plaintext_sensitivity_uaci",
                                        "key_sensitivity_npcr", "key_sensitivity_uaci"};
// These come after the four rate charts; the rate loop below uses its index f into kRateFigures as
// the name.
constexpr const char* kRobustnessFigures[] = {"robustness_psnr", "robustness_ssim"};

// Octets run plane after plane, and each plane runs column by column (row = cell % rows). Example:
// 4 rows, 3 columns, 3 planes gives 12 cells; octet 17 is cell 5, that is row 1, column 1, plane
// 2.
std::string octetName(std::size_t octet, const ImageView& plain) {
  const std::size_t cell = octet % plain.cells();
  std::string name = "octet at row " + std::to_string(cell % plain.rows) + ", column " +
                     std::to_string(cell / plain.rows);
  if (plain.planes > 1) name += ", plane " + std::to_string(octet / plain.cells() + 1);
  return name;
}

}  // namespace

// Names the files in the order analysisFigures makes them: histograms, scatters, the four rate
// charts, then robustness. That is 14 names for one plane and 30 for three (6 + 18 + 4 + 2).
std::vector<std::string> analysisFigureNames(std::size_t planes) {
  checkPlanes(planes);
  std::vector<std::string> names;
  for (const char* image : {"plain", "cipher"})
    for (std::size_t p = 0; p < planes; ++p)
      names.push_back(std::string("histogram_") + image + planeSuffix(planes, p) + ".svg");
  for (const char* image : {"plain", "cipher"})
    for (const Direction& d : kDirections)
      for (std::size_t p = 0; p < planes; ++p)
        names.push_back(std::string("scatter_") + image + "_" + d.name + planeSuffix(planes, p) +
                        ".svg");
  for (const char* rate : kRateFigures) names.push_back(std::string(rate) + ".svg");
  for (const char* measure : kRobustnessFigures) names.push_back(std::string(measure) + ".svg");
  return names;
}

// Each chart is rendered as its own SVG text. The cipher image is rebuilt from the analysis's
// octets over the plain image's shape, so the two must match in size.
std::vector<Figure> analysisFigures(const ImageView& plain, const CipherAnalysis& analysis,
                                    std::uint64_t seed) {
  plain.validate();
  checkPlanes(plain.planes);
  const ImageView cipher{plain.rows, plain.columns, plain.planes, analysis.cipherOctets};
  cipher.validate();
  const Differentials& d = analysis.differentials;
  // The rate loop below reads one summary per plane, so both the plaintext and key differentials
  // need exactly one entry for each plane.
  if (d.plaintext.size() != plain.planes || d.key.size() != plain.planes)
    throw std::invalid_argument("the differentials are not the image's");
  const std::size_t planes = plain.planes;
  std::vector<Figure> figures;
  // Appends ".svg" so each figure's name matches the one analysisFigureNames gives.
  const auto add = [&](std::string name, std::string svg) {
    figures.push_back({std::move(name) + ".svg", std::move(svg)});
  };

  for (const ImageView* image : {&plain, &cipher}) {
    const std::string which = image == &plain ? "plain" : "cipher";
    for (std::size_t p = 0; p < planes; ++p)
      add("histogram_" + which + planeSuffix(planes, p),
          histogramSvg(histogram(image->plane(p)), planeColour(planes, p),
                       "Histogram of the " + which + " image" + planeWords(planes, p)));
  }
  for (const ImageView* image : {&plain, &cipher}) {
    const std::string which = image == &plain ? "plain" : "cipher";
    for (const Direction& dir : kDirections)
      for (std::size_t p = 0; p < planes; ++p)
        add("scatter_" + which + "_" + dir.name + planeSuffix(planes, p),
            scatterSvg(image->plane(p), image->rows, image->columns, dir.neighbour, seed,
                       planeColour(planes, p),
                       "Adjacent pixels of the " + which + " image, " + dir.name +
                           planeWords(planes, p)));
  }

  // NPCR and UACI over the cases, with the expected values and the bounds at alpha = 0.05.
  const double npcrBound = npcrCriticalValue(plain.cells(), kVerdictAlpha);
  const Interval uaciBounds = uaciCriticalInterval(plain.cells(), kVerdictAlpha);
  // When the UACI interval reaches outside 0..100, only the expected line is drawn. This matches
  // the tally, which then judges a case by its NPCR alone.
  const bool uaciJudged = uaciTestInapplicable(plain.cells(), kVerdictAlpha).empty();
  const std::vector<RateLine> npcrLines = {
      {"expected", kNpcrExpected, false}, {"N* (\u03b1 = 0.05)", npcrBound, true}};
  std::vector<RateLine> uaciLines = {{"expected", kUaciExpected, false}};
  if (uaciJudged) {
    // The low and high bounds carry the same label, because together they mark one interval.
    uaciLines.push_back({"U* (\u03b1 = 0.05)", uaciBounds.low, true});
    uaciLines.push_back({"U* (\u03b1 = 0.05)", uaciBounds.high, true});
  }
  std::vector<std::string> octetNames, keyNames;
  for (const std::size_t octet : d.changedOctets)
    octetNames.push_back("changed " + octetName(octet, plain));
  // The first plane's NPCR values give one name for each key change, in the order the changes were
  // measured.
  for (std::size_t i = 0; i < (d.key.empty() ? 0 : d.key.front().npcr.values.size()); ++i)
    keyNames.push_back("key change " + std::to_string(i) + " (from 0)");

  // Describes one rate chart: which differentials to read, NPCR or UACI, and the title, axis and
  // case names. The rates rows follow kRateFigures' order.
  struct RateFigure {
    const std::vector<PlaneDifferentials>* planes;
    bool npcr;
    const char* what;
    const char* cases;
    const std::vector<std::string>* names;
  };
  const RateFigure rates[] = {
      {&d.plaintext, true, "plaintext sensitivity", "changed octet (case number)", &octetNames},
      {&d.plaintext, false, "plaintext sensitivity", "changed octet (case number)", &octetNames},
      {&d.key, true, "key sensitivity", "key change (case number)", &keyNames},
      {&d.key, false, "key sensitivity", "key change (case number)", &keyNames}};
  for (std::size_t f = 0; f < std::size(rates); ++f) {
    const RateFigure& r = rates[f];
    std::vector<RateSeries> series;
    for (std::size_t p = 0; p < planes; ++p) {
      const RateSummary& s = r.npcr ? (*r.planes)[p].npcr : (*r.planes)[p].uaci;
      series.push_back({planeLabel(planes, p), planeColour(planes, p), s.values});
    }
    const std::string rate = r.npcr ? "NPCR" : "UACI";
    // The case count in the title comes from the first plane; every plane of a chart was tallied
    // over the same cases.
    const std::size_t count = series.front().values.size();
    add(kRateFigures[f],
        rateSvg(rate + ", " + r.what + ", over " + std::to_string(count) + " cases", rate,
                r.cases, *r.names, series, r.npcr ? npcrLines : uaciLines));
  }

  // One label and one colour per plane, shared by both robustness charts.
  std::vector<std::string> labels, colours;
  for (std::size_t p = 0; p < planes; ++p) {
    labels.push_back(planeLabel(planes, p));
    colours.push_back(planeColour(planes, p));
  }
  const std::vector<RobustnessResult>& results = analysis.report.robustness;
  // The member pointer picks which field of each RobustnessResult is plotted; the other fields of
  // that brace list are passed to robustnessSvg as they stand.
  add(kRobustnessFigures[0],
      robustnessSvg("PSNR of the decrypted damaged cipher image against the plain image",
                    results, {"PSNR", "dB", 2, &RobustnessResult::psnr}, labels, colours));
  add(kRobustnessFigures[1],
      robustnessSvg("SSIM of the decrypted damaged cipher image against the plain image",
                    results, {"SSIM", "", 4, &RobustnessResult::ssim}, labels, colours));
  return figures;
}

}  // namespace chaosmix::analysis
