// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// How the table's numbers, criteria and verdicts are written, shared by the renderers.

#include <chaosmix/analysis.h>

#include <string>
#include <vector>

namespace chaosmix::analysis {

// A number with the given decimals; "n/a" for NaN, "inf" / "-inf" for infinities.
std::string formatNumber(double value, int decimals);

// The criterion as a short formula: "> 99.5893", "< 293.2478", "(33.3730, 33.5541)",
// "|r| < 0.0038", "= 0"; "" for none.
std::string criterionText(const Criterion& c, int decimals);

// "pass", "fail", "n/a" or "" (info): the table's result column.
std::string verdictText(Verdict v);
// "pass", "fail", "not_applicable" or "info": the verdict for programs (JSON, CSV).
const char* verdictName(Verdict v);

// The value with its unit: "99.6094 %", "7.999312 bits".
std::string valueText(const MetricRow& row);
std::string idealText(const MetricRow& row);

// A probability given as its log2: "1", "3.6e-15 (2^-48.0)", or "2^-2097152" below 2^-60 (far
// below the smallest double); "n/a" for NaN.
std::string probabilityText(double log2);

// A probe's verdict for people: "flagged", "not flagged", "inconclusive", "n/a".
std::string probeVerdictText(ProbeVerdict verdict);

// A plain-text table: columns padded to their widest entry (in characters, UTF-8 aware), two
// spaces apart, and a rule of dashes under the first line (the header).
using TextLine = std::vector<std::string>;
std::string textTable(const std::vector<TextLine>& lines);

}  // namespace chaosmix::analysis
