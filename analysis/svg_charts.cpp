// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "analysis/svg_charts.h"

#include "analysis/robustness.h"
#include "analysis/seeded_draw.h"
#include "analysis/table_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace chaosmix::analysis {

// Escapes the four characters that would start a tag or entity or end a double-quoted attribute.
// Apostrophes pass through unchanged, and the markup built here quotes its attributes with double
// quotes.
std::string escapeMarkup(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Red, green and blue are given only for three planes, matching planeLabel's "R", "G", "B", so p
// must then be below 3. Any other plane count draws every plane in dark grey.
std::string planeColour(std::size_t planes, std::size_t p) {
  if (planes != 3) return "#333333";
  static constexpr const char* kColours[] = {"#c62828", "#2e7d32", "#1565c0"};
  return kColours[p];
}

namespace {

// Chart sizes (px): readable at a paper's column width (about 250 pt) with 11-12 px text.
constexpr double kWideWidth = 360;
constexpr double kHistogramHeight = 240;
constexpr double kRateHeight = 270;
constexpr double kRobustnessHeight = 360;
constexpr double kScatterWidth = 300;
constexpr double kScatterHeight = 290;
constexpr const char* kAxisColour = "#222222";
constexpr const char* kGridColour = "#e4e4e4";

// A coordinate with two decimals.
std::string num(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// Width, height and viewBox are equal, so one user unit is one pixel. The escaped title is the
// first child, and a white rectangle fills the canvas so the background is not transparent.
// Callers close the element with "</svg>".
std::string header(double width, double height, const std::string& title, const char* cls) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" class=\"" + std::string(cls) +
         "\" width=\"" + num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " +
         num(width) + " " + num(height) +
         "\" font-family=\"sans-serif\" font-size=\"12\" role=\"img\"><title>" +
         escapeMarkup(title) + "</title><rect width=\"" + num(width) + "\" height=\"" +
         num(height) + "\" fill=\"#ffffff\"/>";
}

// `extra` is inserted verbatim after the anchor attribute, so it must begin with a space and hold
// whole attributes. Only the content is escaped.
std::string text(double x, double y, const std::string& content, const char* anchor,
                 const char* extra = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" +
         extra + ">" + escapeMarkup(content) + "</text>";
}

// Evenly spaced ticks at 1, 2 or 5 times a power of ten, the axis widened to whole steps.
struct Axis {
  double low = 0;
  double high = 1;
  std::vector<double> ticks;
  // The digits needed to print a tick exactly at the step's precision.
  int decimals = 0;
};

// For 0..730 with 5 wanted ticks, raw is 146, the magnitude is 100 and f is 1.46, which rounds up
// to a step of 200. first is 0 and last is ceil(3.65) = 4, giving 0..800 with ticks every 200 and
// 0 decimals. A step of 0.05 gives 2 decimals.
Axis niceAxis(double low, double high, int wanted) {
  // An empty range is widened by 1% of |low|, or by 1 at zero: 50..50 becomes 49.5..50.5 and 0..0
  // becomes -1..1. This keeps raw positive and its logarithm finite.
  if (!(high > low)) {
    const double pad = std::fabs(low) > 0 ? std::fabs(low) * 0.01 : 1;
    low -= pad;
    high += pad;
  }
  const double raw = (high - low) / wanted;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / magnitude;
  const double step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * magnitude;
  Axis axis;
  // The 1e-9 tolerances stop a bound that already sits on a step from gaining a whole extra step
  // through rounding error.
  const double first = std::floor(low / step + 1e-9);
  const double last = std::ceil(high / step - 1e-9);
  axis.low = first * step;
  axis.high = last * step;
  // Each tick is k * step, with k a whole count, so repeated additions of step cannot drift.
  for (double k = first; k <= last + 1e-9; k += 1) axis.ticks.push_back(k * step);
  axis.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  return axis;
}

// Maps an axis onto the plot area's height (y grows downwards).
double yOf(const Axis& axis, const PlotArea& area, double value) {
  // axis.low maps to the area's bottom and axis.high to its top. Values outside that range land
  // outside the plot area.
  return area.bottom() - (value - axis.low) / (axis.high - axis.low) * area.height;
}

// The frame, the y axis's ticks with labels and grid lines, and the axis labels.
std::string yAxis(const Axis& axis, const PlotArea& area, const std::string& label,
                  bool numbers = true) {
  // Grid lines are skipped at low and high, where the frame's edges lie. Tick marks stick 4 px out
  // left, and labels end 6 px left, shifted 4 px down to sit about centred on the tick. With
  // numbers false, the ticks and grid stay but the labels are dropped.
  std::string out;
  for (const double tick : axis.ticks) {
    const double y = yOf(axis, area, tick);
    if (tick != axis.low && tick != axis.high)
      out += "<path d=\"M" + num(area.left) + " " + num(y) + "H" + num(area.right()) +
             "\" stroke=\"" + kGridColour + "\" stroke-width=\"0.8\"/>";
    out += "<path d=\"M" + num(area.left - 4) + " " + num(y) + "H" + num(area.left) +
           "\" stroke=\"" + kAxisColour + "\"/>";
    if (numbers)
      out += text(area.left - 6, y + 4, formatNumber(tick, axis.decimals), "end",
                  " font-size=\"11\"");
  }
  if (label.empty()) return out;
  const double middle = area.top + area.height / 2;
  // The axis label is rotated -90 degrees about a point 44 px left of the area, halfway down it.
  out += "<text transform=\"translate(" + num(area.left - 44) + " " + num(middle) +
         ") rotate(-90)\" text-anchor=\"middle\">" + escapeMarkup(label) + "</text>";
  return out;
}

// Unfilled, so any data drawn before it stays visible inside.
std::string frame(const PlotArea& area) {
  return "<rect x=\"" + num(area.left) + "\" y=\"" + num(area.top) + "\" width=\"" +
         num(area.width) + "\" height=\"" + num(area.height) + "\" fill=\"none\" stroke=\"" +
         kAxisColour + "\"/>";
}

// A tick on the x axis at x with its label below.
// A tick on the x axis at x with its label below (`lower`: one line further down, where
// neighbouring labels would overlap).
std::string xTick(const PlotArea& area, double x, const std::string& label, bool lower = false) {
  // The lower variant makes the tick 14 px long and sets the label at 28 px instead of 16, so
  // alternate labels sit a line lower with the tick reaching toward them.
  return "<path d=\"M" + num(x) + " " + num(area.bottom()) + "v" + (lower ? "14" : "4") +
         "\" stroke=\"" + kAxisColour + "\"/>" +
         text(x, area.bottom() + (lower ? 28 : 16), label, "middle", " font-size=\"11\"");
}

// Sits 34 px below the area, inside the 44 px that the plot areas leave at the bottom.
std::string xLabel(const PlotArea& area, const std::string& label) {
  return text(area.left + area.width / 2, area.bottom() + 34, label, "middle");
}

// The 0..255 axis of pixel values along x, at the value's centre.
std::string valueAxisX(const PlotArea& area, const std::string& label) {
  // Ticks fall at 0, 50, ..., 250, each at the centre of its 1/256-wide column, where the
  // histogram bars and scatter points of that value are drawn. With width 290, v = 50 lands 57.21
  // px from the left.
  std::string out;
  for (int v = 0; v <= 250; v += 50)
    out += xTick(area, area.left + (v + 0.5) * area.width / 256, std::to_string(v));
  return out + xLabel(area, label);
}

const char* kindTitle(DamageKind kind) {
  switch (kind) {
    case DamageKind::saltAndPepper: return "salt and pepper: density";
    case DamageKind::gaussianNoise: return "Gaussian noise: variance";
    case DamageKind::occlusionCentre: return "occlusion, centre: area";
    case DamageKind::occlusionTopLeft: return "occlusion, top left: area";
  }
  return "";
}

}  // namespace

// A 290 x 184 px area, with 58 px on the left for tick numbers and the rotated label, and 44 px
// below for the x axis.
PlotArea histogramArea() { return {58, 12, kWideWidth - 58 - 12, kHistogramHeight - 12 - 44}; }

// A square with side 290 - 56 = 234, set 12 px from the right edge (left 54), so both axes have
// the same 234/256 px per value.
PlotArea scatterArea() {
  const double side = kScatterHeight - 12 - 44;
  return {kScatterWidth - 12 - side, 12, side, side};
}

std::string histogramSvg(const Histogram& h, const std::string& colour, const std::string& title) {
  const PlotArea area = histogramArea();
  // The tallest count is at least 1, so an empty histogram still gets a 0..1 axis.
  const std::uint64_t tallest = std::max<std::uint64_t>(1, *std::max_element(h.begin(), h.end()));
  const Axis axis = niceAxis(0, static_cast<double>(tallest), 5);
  std::string bars;
  for (std::size_t v = 0; v < h.size(); ++v) {
    // Each non-zero count becomes one vertical segment from the bottom up to its count. The stroke
    // is one column wide, so neighbouring bars touch.
    if (h[v] == 0) continue;
    bars += "M" + num(area.left + (static_cast<double>(v) + 0.5) * area.width / 256) + " " +
            num(area.bottom()) + "V" + num(yOf(axis, area, static_cast<double>(h[v])));
  }
  return header(kWideWidth, kHistogramHeight, title, "chart") +
         yAxis(axis, area, "number of pixels") + "<path class=\"bars\" d=\"" + bars +
         "\" stroke=\"" + colour + "\" stroke-width=\"" + num(area.width / 256) +
         "\" fill=\"none\"/>" + frame(area) + valueAxisX(area, "pixel value (0 to 255)") +
         "</svg>";
}

// Pair index k maps column-major to r = k % rowsUsed and c = k / rowsUsed. Pairs are drawn with
// replacement, so one pair can be plotted more than once. At most kScatterPoints are drawn, and
// the seed fixes which ones.
std::string scatterSvg(std::span<const std::uint8_t> plane, std::size_t rows, std::size_t columns,
                       Neighbour neighbour, std::uint64_t seed, const std::string& colour,
                       const std::string& title) {
  // The pairs start in the first rowsUsed rows and columnsUsed columns; the neighbour is one
  // step down and/or right.
  if (plane.size() != checkedCellCount(rows, columns))
    throw std::invalid_argument("the plane size does not match");
  const std::size_t down = neighbour == Neighbour::horizontal ? 0 : 1;
  const std::size_t right = neighbour == Neighbour::vertical ? 0 : 1;
  // A one-row plane with a vertical or diagonal neighbour has rowsUsed 0, hence no pairs and no
  // points, but its axes are still drawn.
  const std::size_t rowsUsed = rows >= down ? rows - down : 0;
  const std::size_t columnsUsed = columns >= right ? columns - right : 0;
  const std::size_t pairs = rowsUsed * columnsUsed;
  const PlotArea area = scatterArea();
  const double unit = area.width / 256;
  std::string path;
  if (pairs > 0) {
    std::mt19937_64 rng(seed);
    const std::size_t count = std::min(kScatterPoints, pairs);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = static_cast<std::size_t>(drawBelow(rng, pairs));
      const std::size_t r = k % rowsUsed;
      const std::size_t c = k / rowsUsed;
      const unsigned x = plane[r + rows * c];
      // The stride is the full row count, not rowsUsed, because the indices address the whole
      // plane.
      const unsigned y = plane[(r + down) + rows * (c + right)];
      // Each point is a zero-length "h0" segment made visible by the square linecap, a small
      // square 1.6 value columns wide. Larger neighbour values sit higher.
      path += "M" + num(area.left + (x + 0.5) * unit) + " " +
              num(area.bottom() - (y + 0.5) * unit) + "h0";
    }
  }
  std::string yTicks;
  // The y axis uses the plain 0..255 value scale at column centres, matching valueAxisX instead of
  // niceAxis, and it has no grid lines.
  for (int v = 0; v <= 250; v += 50) {
    const double y = area.bottom() - (v + 0.5) * unit;
    yTicks += "<path d=\"M" + num(area.left - 4) + " " + num(y) + "H" + num(area.left) +
              "\" stroke=\"" + kAxisColour + "\"/>" +
              text(area.left - 6, y + 4, std::to_string(v), "end", " font-size=\"11\"");
  }
  const char* const neighbourAxis = neighbour == Neighbour::horizontal
                                       ? "value of the right neighbour"
                                   : neighbour == Neighbour::vertical
                                       ? "value of the neighbour below"
                                       : "value of the neighbour below right";
  return header(kScatterWidth, kScatterHeight, title, "chart scatter") + yTicks +
         "<text transform=\"translate(" + num(area.left - 36) + " " +
         num(area.top + area.height / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
         escapeMarkup(neighbourAxis) + "</text>" +
         "<path class=\"points\" d=\"" + path + "\" stroke=\"" + colour + "\" stroke-width=\"" +
         num(1.6 * unit) + "\" stroke-linecap=\"square\" stroke-opacity=\"0.7\" fill=\"none\"/>" +
         frame(area) + valueAxisX(area, "pixel value") + "</svg>";
}

// The window around the reference lines sets which values shape the axis. With lines at 33.3 and
// 33.5, the spread is 0.2, the margin is 1.5 and the window is 31.8..35.0. Values inside may widen
// the axis, and values outside become edge triangles.
std::string rateSvg(const std::string& title, const std::string& rateName,
                    const std::string& caseAxis, std::span<const std::string> caseNames,
                    std::span<const RateSeries> series, std::span<const RateLine> lines) {
  const PlotArea area{58, 32, kWideWidth - 58 - 12, kRateHeight - 32 - 44};
  std::size_t cases = 0;
  for (const RateSeries& s : series) cases = std::max(cases, s.values.size());
  // The window: the lines, widened on each side by five times their spread and half a
  // percentage point; the values inside it set the axis, those outside are drawn on its edge.
  double lineLow = 100, lineHigh = 0;
  for (const RateLine& line : lines) {
    lineLow = std::min(lineLow, line.value);
    lineHigh = std::max(lineHigh, line.value);
  }
  const double margin = 5 * (lineHigh - lineLow) + 0.5;
  const double windowLow = std::max(0.0, lineLow - margin);
  const double windowHigh = std::min(100.0, lineHigh + margin);
  double low = lineLow, high = lineHigh;
  for (const RateSeries& s : series)
    for (const double v : s.values)
      if (v >= windowLow && v <= windowHigh) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
  // The axis is padded by 5% of the span on each side before rounding to whole steps.
  const Axis axis = niceAxis(low - (high - low) * 0.05, high + (high - low) * 0.05, 5);
  // Case i is centred in its slot of width area.width / cases; the max with 1 keeps an empty chart
  // from dividing by zero.
  const auto xOf = [&](std::size_t i) {
    return area.left + (static_cast<double>(i) + 0.5) * area.width /
                           static_cast<double>(std::max<std::size_t>(cases, 1));
  };

  std::string out = header(kWideWidth, kRateHeight, title, "chart rates") +
                    yAxis(axis, area, rateName + " (%)");
  // Bound lines are drawn solid red, and other lines dashed grey. Each line's tooltip shows its
  // label and its value to four decimals.
  for (const RateLine& line : lines) {
    const double y = yOf(axis, area, line.value);
    out += "<path class=\"line\" d=\"M" + num(area.left) + " " + num(y) + "H" +
           num(area.right()) + "\" stroke=\"" + (line.bound ? "#b00020" : "#555555") +
           "\" stroke-width=\"1.2\"" + (line.bound ? "" : " stroke-dasharray=\"5 3\"") +
           "><title>" + escapeMarkup(line.label + ": " + formatNumber(line.value, 4) + " %") +
           "</title></path>";
  }
  std::size_t below = 0, above = 0;
  double lowest = 100, highest = 0;
  for (const RateSeries& s : series) {
    out += "<g class=\"series\" fill=\"" + s.colour + "\" stroke=\"" + s.colour + "\">";
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      const double v = s.values[i];
      // Cases beyond the supplied names fall back to a one-based "case N".
      const std::string name = (i < caseNames.size() ? caseNames[i] : "case " + std::to_string(i + 1)) +
                               ", " + s.label + ": " + formatNumber(v, 4) + " %";
      const double x = xOf(i);
      if (v >= axis.low && v <= axis.high) {
        out += "<circle cx=\"" + num(x) + "\" cy=\"" + num(yOf(axis, area, v)) +
               "\" r=\"2.2\" fill-opacity=\"0.75\" stroke-width=\"0.5\"><title>" +
               escapeMarkup(name) + "</title></circle>";
        continue;
      }
      // Off the axis: a triangle on the edge, pointing outwards.
      const bool under = !(v > axis.high);  // NaN counts as below
      (under ? below : above) += 1;
      // lowest and highest start at 100 and 0, so the note reports extremes of the off-axis values
      // only.
      if (under) lowest = std::min(lowest, v);
      else highest = std::max(highest, v);
      // The triangle sits 1 px inside the edge. Below the axis, its base lies 6 px up with the
      // apex pointing down; above it, the apex points up.
      const double y = under ? area.bottom() - 1 : area.top + 1;
      const std::string d = under ? "M" + num(x - 3.5) + " " + num(y - 6) + "h7l-3.5 6z"
                                  : "M" + num(x - 3.5) + " " + num(y + 6) + "h7l-3.5 -6z";
      out += "<path class=\"off-axis\" d=\"" + d + "\"><title>" + escapeMarkup(name) +
             "</title></path>";
    }
    out += "</g>";
  }
  out += frame(area);
  // Case ticks: at most about six, at round case numbers.
  if (cases > 0) {
    // Ticks come from niceAxis over 1..cases, and those outside that range are dropped. For 37
    // cases the step is 10 and the ticks 0..40, so only 10, 20 and 30 are labelled.
    const Axis caseTicks = niceAxis(1, static_cast<double>(cases), 5);
    for (const double t : caseTicks.ticks)
      if (t >= 1 && t <= static_cast<double>(cases))
        out += xTick(area, xOf(static_cast<std::size_t>(t) - 1), formatNumber(t, 0));
  }
  out += xLabel(area, caseAxis);
  // The legend above the plot: the series' markers, then the lines.
  double x = area.left;
  const double y = 18;
  for (const RateSeries& s : series) {
    out += "<circle cx=\"" + num(x + 4) + "\" cy=\"" + num(y - 4) + "\" r=\"3\" fill=\"" +
           s.colour + "\"/>" + text(x + 11, y, s.label, "start", " font-size=\"11\"");
    x += 20 + 7 * static_cast<double>(s.label.size());
  }
  // Lines sharing a label get one legend entry.
  std::vector<std::string> shown;
  for (const RateLine& line : lines) {
    if (std::find(shown.begin(), shown.end(), line.label) != shown.end()) continue;
    shown.push_back(line.label);
    out += "<path d=\"M" + num(x) + " " + num(y - 4) + "h16\" stroke=\"" +
           (line.bound ? "#b00020" : "#555555") + "\" stroke-width=\"1.2\"" +
           (line.bound ? "" : " stroke-dasharray=\"5 3\"") + "/>" +
           text(x + 20, y, line.label, "start", " font-size=\"11\"");
    x += 30 + 6 * static_cast<double>(line.label.size());
  }
  // The off-axis counts and extremes are written at the bottom left inside the plot.
  if (below + above > 0) {
    std::string note;
    if (below > 0)
      note += std::to_string(below) + " below the axis (lowest " + formatNumber(lowest, 4) +
              " %)";
    if (above > 0)
      note += std::string(note.empty() ? "" : ", ") + std::to_string(above) +
              " above the axis (highest " + formatNumber(highest, 4) + " %)";
    out += text(area.left + 4, area.bottom() - 10, note, "start",
                " font-size=\"10\" fill=\"#444444\"");
  }
  return out + "</svg>";
}

// Draws one panel per damage kind, in two columns when there is more than one kind, with a single
// y axis shared by all panels. `measure` picks, through a member pointer, which vector of each
// result is plotted. Each plane is a coloured polyline over the damage levels.
std::string robustnessSvg(const std::string& title, std::span<const RobustnessResult> results,
                          const RobustnessMeasure& measure,
                          std::span<const std::string> planeLabels,
                          std::span<const std::string> planeColours) {
  // The kinds in the order they first appear, each with its damages in order.
  std::vector<DamageKind> kinds;
  for (const RobustnessResult& r : results)
    if (std::find(kinds.begin(), kinds.end(), r.damage.kind) == kinds.end())
      kinds.push_back(r.damage.kind);
  // One y axis for all panels, over the finite values (and 0).
  double low = 0, high = 0;
  bool any = false;
  for (const RobustnessResult& r : results)
    for (const double v : r.*measure.values)
      if (std::isfinite(v)) {
        // The first finite value seeds the range with 0 included, so values 12.3 and 25.1 give
        // 0..25.1, which niceAxis widens to 0..30 in steps of 10.
        low = any ? std::min(low, v) : std::min(0.0, v);
        high = any ? std::max(high, v) : std::max(0.0, v);
        any = true;
      }
  // An SSIM axis always reaches at least 1.
  if (measure.name == "SSIM") high = std::max(high, 1.0);
  // The span is at least 0.001, so all-zero data still gets an axis.
  const Axis axis = niceAxis(low, std::max(high, low + 1e-3), 4);
  const std::string axisLabel =
      measure.name + (measure.unit.empty() ? std::string() : " (" + measure.unit + ")");

  // With four kinds there are 2 columns and 2 panel rows. The height is max(360, 28 + 58 + 240) =
  // 360, and each panel is 138 px wide and 109 px tall. Five or six kinds need 3 panel rows and a
  // height of 446.
  const std::size_t columns = kinds.size() > 1 ? 2 : 1;
  const std::size_t panelRows = (kinds.size() + columns - 1) / columns;
  const double top = 28, left = 58, gapX = 16, gapY = 56, bottom = 58, rightMargin = 10;
  const double height = std::max(kRobustnessHeight, top + bottom + 120.0 * panelRows);
  const double panelWidth =
      (kWideWidth - left - rightMargin - gapX * static_cast<double>(columns - 1)) /
      static_cast<double>(columns);
  const double panelHeight =
      (height - top - bottom - gapY * static_cast<double>(std::max<std::size_t>(panelRows, 1) - 1)) /
      static_cast<double>(std::max<std::size_t>(panelRows, 1));

  std::string out = header(kWideWidth, height, title, "chart robustness");
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const PlotArea area{left + static_cast<double>(k % columns) * (panelWidth + gapX),
                        top + static_cast<double>(k / columns) * (panelHeight + gapY), panelWidth,
                        panelHeight};
    std::vector<const RobustnessResult*> damages;
    for (const RobustnessResult& r : results)
      if (r.damage.kind == kinds[k]) damages.push_back(&r);
    // Every kind came from some result, so damages is never empty here.
    const auto xOf = [&](std::size_t i) {
      return area.left + (static_cast<double>(i) + 0.5) * area.width /
                             static_cast<double>(damages.size());
    };
    out += text(area.left + area.width / 2, area.top - 6, kindTitle(kinds[k]), "middle",
                " font-size=\"11\"");
    // The numbers of the y axis on the left-hand panels only: they serve the row.
    out += yAxis(axis, area, k % columns == 0 ? axisLabel : "", k % columns == 0) + frame(area);
    // Five 5-character labels need 5 * (32.5 + 4) = 182.5 px, more than a 138 px panel, so the odd
    // labels are lowered.
    std::size_t longest = 0;
    for (const RobustnessResult* r : damages)
      longest = std::max(longest, damageLevelText(r->damage).size());
    // About 6.5 px a character at 11 px: stagger the labels that would touch.
    const bool stagger =
        static_cast<double>(damages.size()) * (6.5 * static_cast<double>(longest) + 4) >
        area.width;
    for (std::size_t i = 0; i < damages.size(); ++i)
      out += xTick(area, xOf(i), damageLevelText(damages[i]->damage), stagger && i % 2 == 1);
    for (std::size_t p = 0; p < planeLabels.size(); ++p) {
      const std::string& colour = planeColours[p];
      std::string line, points;
      for (std::size_t i = 0; i < damages.size(); ++i) {
        const std::vector<double>& values = damages[i]->*measure.values;
        // A plane missing from a result, or a NaN value, is skipped, and the line joins the
        // neighbouring points directly.
        if (p >= values.size() || std::isnan(values[p])) continue;
        const double v = values[p];
        const bool infinite = std::isinf(v);
        // An infinite value is pinned to the top (+inf) or the bottom (-inf) and drawn as a
        // white-filled circle.
        const double y = infinite ? (v > 0 ? area.top : area.bottom()) : yOf(axis, area, v);
        line += (line.empty() ? "M" : "L") + num(xOf(i)) + " " + num(y);
        points += "<circle cx=\"" + num(xOf(i)) + "\" cy=\"" + num(y) + "\" r=\"2.6\" fill=\"" +
                  (infinite ? std::string("#ffffff") : colour) + "\" stroke=\"" + colour +
                  "\"><title>" +
                  escapeMarkup(damageName(damages[i]->damage) + ", " + planeLabels[p] + ": " +
                               formatNumber(v, measure.decimals) +
                               (measure.unit.empty() ? "" : " " + measure.unit)) +
                  "</title></circle>";
      }
      if (!line.empty())
        out += "<path d=\"" + line + "\" fill=\"none\" stroke=\"" + colour +
               "\" stroke-width=\"1.2\" stroke-opacity=\"0.8\"/>";
      out += "<g class=\"series\">" + points + "</g>";
    }
  }
  out += text(kWideWidth / 2, height - 10, "damage level", "middle");
  // The planes' legend appears only for several planes. Its start is the right margin minus the
  // estimated widths, so the legend ends near the right edge.
  if (planeLabels.size() > 1) {
    // At the right of the bottom line.
    double x = kWideWidth - rightMargin;
    for (const std::string& label : planeLabels) x -= 20 + 7 * static_cast<double>(label.size());
    for (std::size_t p = 0; p < planeLabels.size(); ++p) {
      out += "<circle cx=\"" + num(x + 4) + "\" cy=\"" + num(height - 14) + "\" r=\"3\" fill=\"" +
             planeColours[p] + "\"/>" +
             text(x + 11, height - 10, planeLabels[p], "start", " font-size=\"11\"");
      x += 20 + 7 * static_cast<double>(planeLabels[p].size());
    }
  }
  // The note explaining open circles is added only when some value of the measure is infinite.
  bool infinite = false;
  for (const RobustnessResult& r : results)
    for (const double v : r.*measure.values) infinite = infinite || std::isinf(v);
  if (infinite)
    out += text(kWideWidth - rightMargin, 10, "open circle: equal images (PSNR inf)", "end",
                " font-size=\"10\" fill=\"#444444\"");
  return out + "</svg>";
}

}  // namespace chaosmix::analysis
