// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The report as a tree of plain values: the one serialization of the report model. The tool's
// JSON (analyze, compare, attack, image sets), the Python package's analysis objects and the
// Octave struct of cipheranalysis are all made from it, so they carry the same keys and ids.
//
// Keys are snake_case and stable: a program may rely on them. Every tree of a report starts
// with "schema" (kReportSchema), which changes only when a key changes meaning or goes away.

#include <chaosmix/analysis_export.h>
#include <chaosmix/analysis_report.h>
#include <chaosmix/attack.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chaosmix::analysis {

inline constexpr std::int64_t kReportSchema = 1;

// One value of the tree: null, a boolean, an integer, a number (any double, NaN and infinities
// too: JSON writes them as null), a string, an array, or an object whose members keep the order
// in which they were set.
class CHAOSMIX_ANALYSIS_EXPORT ReportNode {
 public:
  enum class Type { null, boolean, integer, number, string, array, object };

  ReportNode() = default;  // null
  static ReportNode boolean(bool value);
  static ReportNode integer(std::int64_t value);
  static ReportNode number(double value);
  static ReportNode string(std::string value);
  static ReportNode array();
  static ReportNode object();

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::null; }
  // The value; std::logic_error for a node of another type (asNumber takes integers too).
  bool asBoolean() const;
  std::int64_t asInteger() const;
  double asNumber() const;
  const std::string& asString() const;

  // Arrays and objects: the number of elements or members, and element or member value i
  // (std::out_of_range beyond; 0 and std::logic_error for other types).
  std::size_t size() const;
  const ReportNode& operator[](std::size_t i) const;
  // Objects: the key of member i, and the value of the member named `key` (find: nullptr when
  // there is none; at: std::out_of_range).
  const std::string& key(std::size_t i) const;
  const ReportNode* find(std::string_view key) const;
  const ReportNode& at(std::string_view key) const;

  // Building. push appends an element to an array; set gives an object the member `key`,
  // appended when new, its value replaced in place otherwise. Both return the node stored (valid
  // until the next push or set on this node) and throw std::logic_error for a node of another
  // type.
  ReportNode& push(ReportNode value);
  ReportNode& set(std::string key, ReportNode value);

 private:
  Type type_ = Type::null;
  bool boolean_ = false;
  std::int64_t integer_ = 0;
  double number_ = 0;
  std::string string_;
  std::vector<ReportNode> items_;  // array elements, or object member values
  std::vector<std::string> keys_;  // object member keys, beside items_
};

// The report:
//   {"schema": 1, "title", "facts": [{"id", "name", "value"}, ...], "rows": [row, ...],
//    "critical_values": [value, ...], then what only the cipher analysis has: "detail": [row,
//    ...], "failing": {...}, "robustness": [...], "attack": {...}, "probes": [...], "calls": {...}}
// A row is {"id", "metric" (its label), "plane", "value", "text" (the value as the table writes
// it), "unit", "decimals", "ideal" (null when none), "criterion" (the test as text, e.g.
// "> 99.5893"), "kind" ("none", "above", "below", "within", "abs_below" or "equal"), "low" and
// "high" (the bounds: low alone but for "within"; null where none), "verdict" ("pass", "fail"
// or "info"), "note"}. A critical value is {"id", "test", "alpha", "criterion", "kind", "low",
// "high", "decimals"}. "failing" is {"changed_octets", "octets" (host order), "key_bits":
// [{"octet", "bit"}, ...]}; a robustness entry {"id", "damage" (its name), "kind"
// ("salt_and_pepper", "gaussian_noise", "occlusion_centre", "occlusion_top_left"), "level",
// "psnr" and "ssim" (per plane)}; "attack" is attackTree's members and "remark". A probe is
// {"id", "name", "flagged", "verdict" ("flagged", "not_flagged", "inconclusive",
// "not_applicable"), "false_positive_log2" (log2 of an ideal cipher's chance of the flag; null
// where the probe did not run), "false_positive" (the same in words), "evidence", "meaning",
// "images": [{"id", "description"}, ...], "encryptions"}; "calls" is {"encrypt", "decrypt" (the
// analysis's cipher calls in all), "parts": [{"id", "name", "encrypt", "decrypt"}, ...]}.
CHAOSMIX_ANALYSIS_EXPORT ReportNode reportTree(const Report& report);

// An attack's result: {"method", "covered", "limitation", "chosen_images", "recovered_octets",
// "total_octets", "lost_cells", "success", "seconds"}.
CHAOSMIX_ANALYSIS_EXPORT ReportNode attackTree(const attack::AttackResult& result);

// The tree as JSON text: two spaces of indentation, members in their order, non-finite
// numbers as null, and a final line break. Strings are octets (a file name need not be UTF-8):
// well-formed UTF-8 is written as it is, and each other octet as the escape "\udcXX" that
// Python's os.fsdecode gives it, so that os.fsencode(json.loads(text)[...]) is the octets.
CHAOSMIX_ANALYSIS_EXPORT std::string renderJson(const ReportNode& node);

}  // namespace chaosmix::analysis
