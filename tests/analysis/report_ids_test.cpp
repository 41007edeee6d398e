// SPDX-License-Identifier: BSD-3-Clause
// The machine ids of the report: every row, detail row, tabulated row, damage and critical value
// carries a snake_case id, unique with its plane (critical values: with alpha) within a report,
// and one id always names one measurement. The ids are part of the JSON schema: the expected
// lists below are the table of docs/analysis.md.

#include <chaosmix/analysis.h>
#include <chaosmix/analysis_summary.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace chaosmix::analysis {
namespace {

using Octets = std::vector<std::uint8_t>;

Octets noiseAndRamp(std::size_t octets) {
  std::mt19937_64 rng(11);
  Octets o(octets);
  for (std::size_t i = 0; i < octets; ++i) o[i] = static_cast<std::uint8_t>(i / 7 + rng() % 16);
  return o;
}

// The distinct row ids of the table, then of the detail, in order.
std::vector<std::string> distinctIds(const std::vector<MetricRow>& rows) {
  std::vector<std::string> ids;
  for (const MetricRow& row : rows)
    if (ids.empty() || ids.back() != row.id) ids.push_back(row.id);
  return ids;
}

void expectWellFormedIds(const Report& report, const std::string& name) {
  const std::regex snake("^[a-z][a-z0-9_]*$");
  std::set<std::pair<std::string, std::string>> seen;  // (id, plane)
  std::map<std::string, std::string> labelOf;          // id -> metric
  for (const MetricRow& row : tabulatedRows(report)) {
    EXPECT_TRUE(std::regex_match(row.id, snake)) << name << ": " << row.id;
    EXPECT_TRUE(seen.insert({row.id, row.plane}).second)
        << name << ": (" << row.id << ", " << row.plane << ") twice";
    const auto [label, added] = labelOf.try_emplace(row.id, row.metric);
    EXPECT_EQ(label->second, row.metric) << name << ": " << row.id << " names two measurements";
  }
  std::set<std::pair<std::string, double>> values;  // (id, alpha)
  for (const CriticalValue& v : report.criticalValues) {
    EXPECT_TRUE(std::regex_match(v.id, snake)) << name << ": " << v.id;
    EXPECT_TRUE(values.insert({v.id, v.alpha}).second) << name << ": " << v.id << " " << v.alpha;
  }
  std::set<std::string> damages;
  for (const RobustnessResult& r : report.robustness) {
    EXPECT_TRUE(std::regex_match(damageId(r.damage), snake)) << name << ": " << damageId(r.damage);
    EXPECT_TRUE(damages.insert(damageId(r.damage)).second) << name << ": " << damageId(r.damage);
  }
}

const std::vector<std::string> kTableIds = {
    "histogram_chi_square_plain", "histogram_chi_square_cipher", "global_entropy_plain",
    "global_entropy_cipher", "local_entropy_cipher", "correlation_horizontal_plain",
    "correlation_horizontal_cipher", "correlation_vertical_plain", "correlation_vertical_cipher",
    "correlation_diagonal_plain", "correlation_diagonal_cipher",
    "npcr_plaintext_sensitivity_mean", "npcr_plaintext_sensitivity_cases_passing",
    "uaci_plaintext_sensitivity_mean", "uaci_plaintext_sensitivity_cases_passing",
    "npcr_key_sensitivity_mean", "npcr_key_sensitivity_cases_passing",
    "uaci_key_sensitivity_mean", "uaci_key_sensitivity_cases_passing",
    "npcr_wrong_key_decryption", "round_trip_differing_octets", "psnr_decrypted",
    "cube_permutation_unreached_cells", "speed_encryption", "speed_decryption"};
const std::vector<std::string> kDetailIds = {"npcr_plaintext_sensitivity",
                                             "uaci_plaintext_sensitivity", "npcr_key_sensitivity",
                                             "uaci_key_sensitivity"};
const std::vector<std::string> kCriticalValueIds = {
    "chi_square", "global_entropy", "local_entropy", "local_entropy_tabulated", "npcr", "uaci",
    "correlation_horizontal"};

TEST(ReportIds, SnakeCaseUniqueAndStableInFullAnalyses) {
  const std::size_t rows = 48, columns = 60;  // holds a 44 x 44 block: every row present
  const Octets gray = noiseAndRamp(rows * columns), colour = noiseAndRamp(rows * columns * 3);
  const CipherKey key = {3, 141, 59, 26, 53, 58, 97, 93, 23, 84, 62, 64, 33, 83, 27, 95};
  const struct {
    const char* name;
    ImageView image;
    AnalysisOptions options;
    bool cube;
  } cases[] = {
      {"cube, gray, 2 rounds", {rows, columns, 1, gray}, {Cipher::cube, 2, key, 1}, true},
      {"fold, colour, 1 round", {rows, columns, 3, colour}, {Cipher::fold, 1, key, 1}, false},
  };
  for (const auto& c : cases) {
    const Report report = analyzeCipher(c.image, c.options).report;
    expectWellFormedIds(report, c.name);
    std::vector<std::string> table = kTableIds;
    if (!c.cube) std::erase(table, "cube_permutation_unreached_cells");
    EXPECT_EQ(distinctIds(report.rows), table) << c.name;
    EXPECT_EQ(distinctIds(report.detailRows), kDetailIds) << c.name;
    std::vector<std::string> values;
    for (const CriticalValue& v : report.criticalValues)
      if (values.empty() || values.back() != v.id) values.push_back(v.id);
    EXPECT_EQ(values, kCriticalValueIds) << c.name;
    // Every plane of every row of the table and the detail.
    const std::size_t planes = c.image.planes;
    EXPECT_EQ(report.detailRows.size(), kDetailIds.size() * planes) << c.name;
    EXPECT_EQ(report.robustness.size(), standardDamages().size()) << c.name;
    ASSERT_TRUE(report.attack) << c.name;
  }
  // The comparison of two images.
  const Octets reversed(colour.rbegin(), colour.rend());
  const Report compared = compareImages({rows, columns, 3, colour}, {rows, columns, 3, reversed});
  expectWellFormedIds(compared, "comparison");
  EXPECT_EQ(distinctIds(compared.rows),
            (std::vector<std::string>{"npcr_a_against_b", "uaci_a_against_b", "psnr",
                                      "differing_octets"}));
}

}  // namespace
}  // namespace chaosmix::analysis
