// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The report's charts, each a standalone SVG document that the HTML page shows inline and the
// figure files hold as they are: a histogram of a plane, a scatter plot of adjacent-pixel pairs,
// NPCR or UACI over many cases against the expected value and the test's bounds, and a
// measurement of the robustness over the damages. Every chart has a white background, axes
// with ticks and labels that give the unit, a <title>, generic fonts (sans-serif), and no
// script or external reference. Data coordinates are written with two decimals.

#include <chaosmix/analysis.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace chaosmix::analysis {

enum class Neighbour { horizontal, vertical, diagonal };

inline constexpr std::size_t kScatterPoints = 1500;

// Where a chart draws its data, in the SVG's coordinates (y grows downwards).
struct PlotArea {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  double bottom() const { return top + height; }
  double right() const { return left + width; }
};

// The histogram's plot area: value v's bar is the vertical line at x = left + (v + 0.5) *
// width / 256 from the bottom up, its height proportional to the count (the tallest bar reaches
// at most the top).
PlotArea histogramArea();
// The scatter plot's: value v is at left + (v + 0.5) * width / 256 across, and at
// bottom - (v + 0.5) * height / 256 up.
PlotArea scatterArea();

std::string histogramSvg(const Histogram& h, const std::string& colour, const std::string& title);

// Up to kScatterPoints pairs (value, neighbour value) drawn at random (seeded) from all pairs in
// the direction; an empty plot when the plane has no such pair. Each pair is one "M x y" of the
// points' path.
std::string scatterSvg(std::span<const std::uint8_t> plane, std::size_t rows, std::size_t columns,
                       Neighbour neighbour, std::uint64_t seed, const std::string& colour,
                       const std::string& title);

// One plane's rates over the cases, in the cases' order.
struct RateSeries {
  std::string label;   // "gray", "R", ...
  std::string colour;  // an SVG colour
  std::span<const double> values;
};

// A horizontal line across the rate chart: the expected value (dashed) or a bound of the test
// (solid).
struct RateLine {
  std::string label;
  double value = 0;
  bool bound = false;
};

// The rates (percent) of every series over the cases, case i at x = i + 1, as one <circle> per
// case whose <title> reads "<caseNames[i]>, <label>: <value> %". The y axis spans the lines and
// the values near them; a value far outside (a case that fails badly) is drawn on the edge it
// lies beyond, as a triangle, and counted in a note.
std::string rateSvg(const std::string& title, const std::string& rateName,
                    const std::string& caseAxis, std::span<const std::string> caseNames,
                    std::span<const RateSeries> series, std::span<const RateLine> lines);

// One measurement of the robustness (PSNR in dB, or SSIM) per damage and plane, drawn as one
// panel per damage kind (in the order the kinds first appear), the levels along its x axis and
// a line per plane. Each point is a <circle> whose <title> reads "<damage name>, <plane
// label>: <value> <unit>"; an infinite PSNR (equal images) is drawn open at the top of the axis,
// a NaN left out.
struct RobustnessMeasure {
  std::string name;  // "PSNR" or "SSIM"
  std::string unit;  // "dB" or ""
  int decimals = 2;
  std::vector<double> RobustnessResult::*values = nullptr;
};
std::string robustnessSvg(const std::string& title, std::span<const RobustnessResult> results,
                          const RobustnessMeasure& measure,
                          std::span<const std::string> planeLabels,
                          std::span<const std::string> planeColours);

// A plane's colour in the charts: dark gray for one plane, red, green and blue for three.
std::string planeColour(std::size_t planes, std::size_t p);

// Escapes &, <, >, " for HTML and SVG text.
std::string escapeMarkup(const std::string& text);

}  // namespace chaosmix::analysis
