// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Tables over image sets: the reports of many images side by side, and per measurement the
// aggregates that papers tabulate (mean, minimum, maximum, number passing), rendered as text,
// CSV, JSON and one HTML summary page that links each image's own page.

#include <chaosmix/analysis.h>
#include <chaosmix/analysis_export.h>
#include <chaosmix/analysis_tree.h>

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace chaosmix::analysis {

// One image of a set: its report, or why it could not be analysed.
struct SetImage {
  std::string name;   // how the tables name it (e.g. the file's path)
  Report report;      // no rows when `error` is set
  std::string error;  // "" when the image was analysed
  std::string page;   // a relative link to the image's own page (HTML summary), or ""
};

// Every measurement of a report as a row, as the set's tables hold them: the table's rows, then
// the detail's, then per damage "PSNR, <damage>" (dB; id psnr_<damageId>) and "SSIM, <damage>"
// (ssim_<damageId>) per plane, then the chosen-plaintext attack's "Attack, chosen images"
// (attack_chosen_images), "Attack, recovered octets" (attack_recovered_octets, percent of the
// image) and "Attack, success" (attack_success, 1 or 0). The robustness and attack rows are
// info rows.
CHAOSMIX_ANALYSIS_EXPORT std::vector<MetricRow> tabulatedRows(const Report& report);

// One measurement (id and plane) over the reports that hold it.
struct Aggregate {
  std::string id;  // the rows' id
  std::string metric;
  std::string plane;
  std::string unit;       // of the first report holding the row
  int decimals = 4;       // likewise
  std::size_t count = 0;  // values that are numbers; NaN values count nowhere but in `judged`
  double mean = std::numeric_limits<double>::quiet_NaN();     // NaN when count is 0
  double minimum = std::numeric_limits<double>::quiet_NaN();  // an infinite value takes part
  double maximum = std::numeric_limits<double>::quiet_NaN();
  std::size_t judged = 0;   // rows with a verdict (pass or fail); 0 for an info row
  std::size_t passing = 0;  // rows that pass
};

// The aggregates of every (id, plane) of tabulatedRows in the order in which they first appear
// in the reports. A row judged in some reports and info in others (a test without a critical value
// for a small image) counts as judged only where it was.
CHAOSMIX_ANALYSIS_EXPORT std::vector<Aggregate> aggregateReports(std::span<const Report> reports);

// The reports of the images that were analysed (those without an error), in order.
CHAOSMIX_ANALYSIS_EXPORT std::vector<Report> analysedReports(std::span<const SetImage> images);

// One CSV table (RFC 4180: CRLF line ends, fields with a comma, quote or line break quoted, quotes
// doubled) with the columns image, metric, plane, statistic, value, unit, verdict, id: a row per
// analysed image and measurement of tabulatedRows (statistic "value"; verdict pass, fail or info),
// then per aggregate the rows count, mean, minimum, maximum and, for judged measurements, passing
// and judged (image empty, verdict empty). `id` is the row's (the last column, so that the others
// keep their places). Numbers are written in full precision (the shortest form that reads back to
// the same double), "nan", "inf" or "-inf".
CHAOSMIX_ANALYSIS_EXPORT std::string renderSummaryCsv(std::span<const SetImage> images,
                                                      std::span<const Aggregate> aggregates);

// Quotes one CSV field when RFC 4180 needs it (a comma, quote, CR or LF in it).
CHAOSMIX_ANALYSIS_EXPORT std::string csvField(const std::string& field);

// The facts shared by every analysed image (cipher, rounds, seed...), then the aggregates
// table and one line per image (passed and failed tests, or its error).
CHAOSMIX_ANALYSIS_EXPORT std::string renderSummaryText(std::span<const SetImage> images,
                                                       std::span<const Aggregate> aggregates);

// The aggregates as a tree: [{"id", "metric", "plane", "unit", "count", "mean", "minimum",
// "maximum", "passing", "judged"}, ...]; the counts of info rows are null.
CHAOSMIX_ANALYSIS_EXPORT ReportNode aggregatesTree(std::span<const Aggregate> aggregates);

// The set as a tree: {"schema": 1, "images": [{"image", "error" (null when analysed), "report"
// (reportTree, or null)}, ...], "aggregates": aggregatesTree}.
CHAOSMIX_ANALYSIS_EXPORT ReportNode summaryTree(std::span<const SetImage> images,
                                                std::span<const Aggregate> aggregates);

// renderJson(summaryTree(images, aggregates)): non-finite numbers are null.
CHAOSMIX_ANALYSIS_EXPORT std::string renderSummaryJson(std::span<const SetImage> images,
                                                       std::span<const Aggregate> aggregates);

// One self-contained HTML page: the shared facts, the aggregates table and one row per image
// linking its page (when it has one) with its passed and failed tests, or its error.
CHAOSMIX_ANALYSIS_EXPORT std::string renderSummaryHtml(std::span<const SetImage> images,
                                                       std::span<const Aggregate> aggregates);

}  // namespace chaosmix::analysis
