// SPDX-License-Identifier: BSD-3-Clause
// The figures of the cipher analysis: the documented names, and the data each chart draws
// equal to the analysis behind the report (histogram counts, adjacent pairs, the NPCR/UACI of
// every case, the robustness per damage).

#include <chaosmix/analysis.h>

#include "analysis/svg_charts.h"
#include "analysis/table_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace chaosmix::analysis {
namespace {

using Octets = std::vector<std::uint8_t>;

// The same 128-bit key as the differential tests.
constexpr CipherKey kKey = {3, 141, 59, 26, 53, 58, 97, 93, 23, 84, 62, 64, 33, 83, 27, 95};

Octets picture(std::size_t rows, std::size_t columns, std::size_t planes) {
  Octets o(rows * columns * planes);
  for (std::size_t i = 0; i < o.size(); ++i)
    o[i] = static_cast<std::uint8_t>((i % rows + i / rows * 3 + 40 * (i / (rows * columns))) / 2);
  return o;
}

struct Analysed {
  Octets plain;
  ImageView view;
  CipherAnalysis result;
  // Maps figure name to its SVG text, while order keeps the sequence in which analysisFigures
  // returned them.
  std::map<std::string, std::string> figures;
  std::vector<std::string> order;
};

// Fold at 2 rounds on a 48x40 picture with 12 positions. The same seed drives both the analysis
// and the figures.
Analysed analysed(std::size_t planes, std::uint64_t seed) {
  Analysed a;
  a.plain = picture(48, 40, planes);
  a.view = {48, 40, planes, a.plain};
  AnalysisOptions options;
  options.cipher = Cipher::fold;
  options.rounds = 2;
  options.key = kKey;
  options.seed = seed;
  options.positions = 12;
  a.result = analyzeCipher(a.view, options);
  for (Figure& f : analysisFigures(a.view, a.result, seed)) {
    a.order.push_back(f.name);
    a.figures[f.name] = std::move(f.svg);
  }
  return a;
}

std::vector<std::smatch> matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::smatch> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it)
    out.push_back(*it);
  return out;
}

TEST(AnalysisFigures, NamesAreTheDocumentedSetInOrder) {
  const std::vector<std::string> gray = {
      "histogram_plain.svg", "histogram_cipher.svg", "scatter_plain_horizontal.svg",
      "scatter_plain_vertical.svg", "scatter_plain_diagonal.svg",
      "scatter_cipher_horizontal.svg", "scatter_cipher_vertical.svg",
      "scatter_cipher_diagonal.svg", "plaintext_sensitivity_npcr.svg",
      "plaintext_sensitivity_uaci.svg", "key_sensitivity_npcr.svg", "key_sensitivity_uaci.svg",
      "robustness_psnr.svg", "robustness_ssim.svg"};
  EXPECT_EQ(analysisFigureNames(1), gray);
  EXPECT_EQ(analysed(1, 1).order, gray);
  const std::vector<std::string> colour = analysisFigureNames(3);
  EXPECT_EQ(analysed(3, 1).order, colour);
  // 30 colour names: 6 histograms, 18 scatters (plain then cipher, each direction then red, green,
  // blue), 4 rate charts and 2 robustness charts. Index 5 is therefore the last histogram and
  // index 24 the first rate chart.
  ASSERT_EQ(colour.size(), 2 * 3 + 6 * 3 + 4 + 2);
  EXPECT_EQ(colour[0], "histogram_plain_red.svg");
  EXPECT_EQ(colour[5], "histogram_cipher_blue.svg");
  EXPECT_EQ(colour[6], "scatter_plain_horizontal_red.svg");
  EXPECT_EQ(colour[23], "scatter_cipher_diagonal_blue.svg");
  EXPECT_EQ(colour[24], "plaintext_sensitivity_npcr.svg");
  // Only one or three planes are accepted.
  EXPECT_THROW(analysisFigureNames(2), std::invalid_argument);
}

TEST(AnalysisFigures, EveryFigureIsAStandaloneDocument) {
  const Analysed a = analysed(3, 1);
  for (const auto& [name, svg] : a.figures) {
    SCOPED_TRACE(name);
    // rfind with position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_NE(svg.find("viewBox=\"0 0 "), std::string::npos);
    EXPECT_NE(svg.find("<title>"), std::string::npos);
    EXPECT_NE(svg.find("font-family=\"sans-serif\""), std::string::npos);
    EXPECT_NE(svg.find("fill=\"#ffffff\""), std::string::npos);
    // Each figure must contain no script, no link or external reference and no embedded foreign
    // content.
    for (const char* banned : {"<script", "href", "url(", "@import", "<foreignObject"})
      EXPECT_EQ(svg.find(banned), std::string::npos) << banned;
    EXPECT_EQ(svg.substr(svg.size() - 6), "</svg>");
  }
}

TEST(AnalysisFigures, RefusesAnAnalysisOfAnotherImage) {
  const Analysed a = analysed(1, 1);
  const Octets smaller(47 * 40);
  // The analysis was made for 48 rows, so a 47-row image is refused.
  EXPECT_THROW(analysisFigures({47, 40, 1, smaller}, a.result, 1), std::invalid_argument);
}

// Each bar rises from the axis at its value's place, its height the count scaled as the
// tallest bar's.
TEST(AnalysisFigures, HistogramBarsAreTheCounts) {
  const Analysed a = analysed(3, 1);
  const PlotArea area = histogramArea();
  const ImageView cipher{a.view.rows, a.view.columns, 3, a.result.cipherOctets};
  const std::regex bar(
        R"re(M([0-9.]+) ([0-9.]+)V([0-9.]+))re");
  const char* const names[] = {"red", "green", "blue"};
  for (const auto& [image, which] : {std::pair{&a.view, "plain"}, std::pair{&cipher, "cipher"}})
    for (std::size_t p = 0; p < 3; ++p) {
      const std::string svg =
          a.figures.at(std::string("histogram_") + which + "_" + names[p] + ".svg");
      const Histogram h = histogram(image->plane(p));
      const std::string bars = svg.substr(svg.find("class=\"bars\""));
      const std::string path = bars.substr(0, bars.find("/>"));
      const auto found = matches(path, bar);
      std::map<std::size_t, double> heights;
      for (const std::smatch& m : found) {
        const double x = std::stod(m[1]);
        EXPECT_NEAR(std::stod(m[2]), area.bottom(), 0.006);
        // Bars sit at slot centres, x = left + (v + 0.5) * width / 256, so v = 0 lies half a slot
        // from the left edge.
        const double v = (x - area.left) / (area.width / 256) - 0.5;
        ASSERT_NEAR(v, std::round(v), 0.01);
        // SVG y grows downward, so the height is the start y minus the end y.
        heights[static_cast<std::size_t>(std::lround(v))] = std::stod(m[2]) - std::stod(m[3]);
      }
      std::uint64_t tallest = 0;
      std::size_t nonzero = 0;
      for (const std::uint64_t c : h) {
        tallest = std::max(tallest, c);
        nonzero += c != 0;
      }
      // Only values with a nonzero count draw a bar.
      ASSERT_EQ(heights.size(), nonzero);
      double tallestHeight = 0;
      for (const auto& [v, height] : heights) tallestHeight = std::max(tallestHeight, height);
      EXPECT_LE(tallestHeight, area.height + 0.01);
      for (const auto& [v, height] : heights)
        EXPECT_NEAR(height / tallestHeight, static_cast<double>(h[v]) / static_cast<double>(tallest),
                    0.02 / tallestHeight + 1e-9)
            << which << " " << p << " value " << v;
    }
}

// Every point of a scatter plot is a pair of neighbours of the image, as many as the page draws.
TEST(AnalysisFigures, ScatterPointsArePairsOfNeighbours) {
  const Analysed a = analysed(1, 3);
  const PlotArea area = scatterArea();
  const ImageView cipher{a.view.rows, a.view.columns, 1, a.result.cipherOctets};
  const std::regex point(
        R"re(M([0-9.]+) ([0-9.]+)h0)re");
  const struct {
    const char* name;
    std::size_t down, right;
  } directions[] = {{"horizontal", 0, 1}, {"vertical", 1, 0}, {"diagonal", 1, 1}};
  for (const auto& [image, which] : {std::pair{&a.view, "plain"}, std::pair{&cipher, "cipher"}})
    for (const auto& d : directions) {
      SCOPED_TRACE(std::string(which) + " " + d.name);
      std::vector<std::vector<bool>> isPair(256, std::vector<bool>(256, false));
      const std::size_t rows = image->rows;
      for (std::size_t c = 0; c + d.right < image->columns; ++c)
        for (std::size_t r = 0; r + d.down < rows; ++r)
          isPair[image->octets[r + rows * c]][image->octets[r + d.down + rows * (c + d.right)]] =
              true;
      const std::string svg =
          a.figures.at(std::string("scatter_") + which + "_" + d.name + ".svg");
      const auto found = matches(svg, point);
      // The number of neighbour pairs: horizontal on 48x40 is 48 * 39 = 1872 and diagonal is 47 *
      // 39 = 1833. The page draws at most kScatterPoints of them.
      const std::size_t pairs = (rows - d.down) * (image->columns - d.right);
      EXPECT_EQ(found.size(), std::min(kScatterPoints, pairs));
      for (const std::smatch& m : found) {
        const double x = (std::stod(m[1]) - area.left) / (area.width / 256) - 0.5;
        // The y axis is inverted: the second value grows upward from the plot's bottom.
        const double y = (area.bottom() - std::stod(m[2])) / (area.height / 256) - 0.5;
        ASSERT_NEAR(x, std::round(x), 0.01);
        ASSERT_NEAR(y, std::round(y), 0.01);
        EXPECT_TRUE(isPair[std::lround(x)][std::lround(y)]) << x << ", " << y;
      }
    }
}

// Each case of the differentials is one point labelled with its value, in the cases' order,
// placed on one linear scale (points off the axis aside); the bounds are drawn at their values.
TEST(AnalysisFigures, RatePointsAreTheCasesBehindTheSummaryRows) {
  for (const std::size_t planes : {std::size_t{1}, std::size_t{3}}) {
    const Analysed a = analysed(planes, 2);
    const Differentials& d = a.result.differentials;
    const std::regex circle(
        R"re(<circle cx="([0-9.]+)" cy="([0-9.]+)"[^>]*><title>([^<]*): ([-0-9.]+) %</title>)re");
    const std::regex offAxis(
        R"re(<path class="off-axis"[^>]*><title>([^<]*): ([-0-9.]+) %</title>)re");
    const struct {
      const char* name;
      const std::vector<PlaneDifferentials>* planes;
      bool npcr;
    } figures[] = {{"plaintext_sensitivity_npcr.svg", &d.plaintext, true},
                   {"plaintext_sensitivity_uaci.svg", &d.plaintext, false},
                   {"key_sensitivity_npcr.svg", &d.key, true},
                   {"key_sensitivity_uaci.svg", &d.key, false}};
    std::size_t scaled = 0;  // figures whose points were checked against one scale
    for (const auto& f : figures) {
      SCOPED_TRACE(f.name);
      const std::string& svg = a.figures.at(f.name);
      // The series one after the other, each a <g class="series">.
      std::vector<std::string> groups;
      for (std::size_t at = svg.find("<g class=\"series\""); at != std::string::npos;
           at = svg.find("<g class=\"series\"", at + 1))
        groups.push_back(svg.substr(at, svg.find("</g>", at) - at));
      // One series per plane.
      ASSERT_EQ(groups.size(), planes);
      std::vector<std::pair<double, double>> placed;  // (value, cy)
      for (std::size_t p = 0; p < planes; ++p) {
        const RateSummary& s = f.npcr ? (*f.planes)[p].npcr : (*f.planes)[p].uaci;
        ASSERT_EQ(s.values.size(), s.count);
        // Keyed by the full title name, so two cases with the same name would collapse into one
        // entry and fail the count check.
        std::map<std::string, std::string> texts;  // case name -> value text
        for (const std::smatch& m : matches(groups[p], circle)) {
          texts[m[3]] = m[4];
          placed.emplace_back(std::stod(m[4]), std::stod(m[2]));
        }
        for (const std::smatch& m : matches(groups[p], offAxis)) texts[m[1]] = m[2];
        ASSERT_EQ(texts.size(), s.count);
        const std::string label = planes == 1 ? "gray" : std::string(1, "RGB"[p]);
        for (std::size_t i = 0; i < s.count; ++i) {
          std::string name = "key change " + std::to_string(i) + " (from 0)";
          if (f.planes == &d.plaintext) {
            const std::size_t octet = d.changedOctets[i];
            // For example, octet 1930 of a 48x40 colour image has cell 1930 % 1920 = 10, giving
            // row 10, column 0 and plane 2.
            const std::size_t cell = octet % a.view.cells();
            name = "changed octet at row " + std::to_string(cell % a.view.rows) + ", column " +
                   std::to_string(cell / a.view.rows) +
                   (planes == 3 ? ", plane " + std::to_string(octet / a.view.cells() + 1) : "");
          }
          const auto it = texts.find(name + ", " + label);
          ASSERT_NE(it, texts.end()) << name;
          EXPECT_EQ(it->second, formatNumber(s.values[i], 4)) << name;
        }
        // The values as a multiset equal the cases'.
        std::multiset<std::string> shown, wanted;
        for (const auto& [n, v] : texts) shown.insert(v);
        for (const double v : s.values) wanted.insert(formatNumber(v, 4));
        // Compares the values as text, formatted the same way as on the page.
        EXPECT_EQ(shown, wanted);
      }
      // One linear scale: cy = a + b * value for every point on the axis.
      // (A weak cipher's cases may all lie off the axis: fold at 2 rounds on a small image.)
      if (placed.size() < 2) continue;
      const auto [lo, hi] = std::minmax_element(placed.begin(), placed.end());
      // The value spread must exceed 0.01 for the slope to be meaningful; otherwise the figure is
      // not counted as scaled.
      if (hi->first - lo->first > 0.01) {
        ++scaled;
        // The slope is taken from the lowest and highest values. Every other point must lie on
        // that line within the coordinate and value-text rounding.
        const double b = (hi->second - lo->second) / (hi->first - lo->first);
        EXPECT_LT(b, 0);  // higher values higher up
        for (const auto& [value, cy] : placed)
          EXPECT_NEAR(cy, lo->second + b * (value - lo->first), 0.02 + std::fabs(b) * 6e-5);
      }
    }
    // At least two of the four figures per run must pass the scale check.
    EXPECT_GE(scaled, 2u);  // the key sensitivity's, at least
  }
}

TEST(AnalysisFigures, RobustnessPointsAreTheReportsNumbers) {
  const Analysed a = analysed(3, 1);
  const std::regex circle(
        R"re(<circle [^>]*><title>([^<]*)</title>)re");
  for (const bool psnr : {true, false}) {
    const std::string& svg = a.figures.at(psnr ? "robustness_psnr.svg" : "robustness_ssim.svg");
    std::set<std::string> titles;
    for (const std::smatch& m : matches(svg, circle)) titles.insert(m[1]);
    std::set<std::string> wanted;
    for (const RobustnessResult& r : a.result.report.robustness)
      for (std::size_t p = 0; p < 3; ++p) {
        const double v = psnr ? r.psnr[p] : r.ssim[p];
        // A NaN value draws no point, so it is left out of the wanted titles.
        if (std::isnan(v)) continue;
        wanted.insert(damageName(r.damage) + ", " + std::string(1, "RGB"[p]) + ": " +
                      formatNumber(v, psnr ? 2 : 4) + (psnr ? " dB" : ""));
      }
    EXPECT_EQ(titles, wanted);
    // Three titles per damage means no NaN appeared and every title was distinct.
    EXPECT_EQ(wanted.size(), a.result.report.robustness.size() * 3);
  }
}

}  // namespace
}  // namespace chaosmix::analysis
