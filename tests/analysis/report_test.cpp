// SPDX-License-Identifier: BSD-3-Clause
// The cipher analysis, the comparison of two images and the renderers.

#include <chaosmix/analysis.h>
#include <chaosmix/cube.h>
#include <chaosmix/fold.h>

#include "analysis/base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <stdexcept>

namespace chaosmix::analysis {
namespace {

using Octets = std::vector<std::uint8_t>;

// A smooth test picture: a diagonal gradient with a bright disc, per plane shifted.
Octets picture(std::size_t rows, std::size_t columns, std::size_t planes) {
  // Octets are column-major within a plane (index r + rows * c), and the planes follow one
  // another. The gradient stays below 200, because r + c + 40p stays below rows + columns + 80.
  // The disc has radius rows / 4 and centre (rows / 2, columns / 3), and its value is 230, 210 or
  // 190 by plane.
  Octets o(rows * columns * planes);
  for (std::size_t p = 0; p < planes; ++p)
    for (std::size_t c = 0; c < columns; ++c)
      for (std::size_t r = 0; r < rows; ++r) {
        const double dr = double(r) - rows / 2.0, dc = double(c) - columns / 3.0;
        int v = int((r + c + 40 * p) * 200 / (rows + columns + 80));
        if (dr * dr + dc * dc < double(rows * rows) / 16) v = 230 - int(p) * 20;
        o[p * rows * columns + r + rows * c] = static_cast<std::uint8_t>(v);
      }
  return o;
}

// Each key octet is the low eight bits of one 64-bit draw, so a given seed always yields the same
// key.
CipherKey testKey(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  CipherKey k;
  for (auto& o : k) o = static_cast<std::uint8_t>(rng());
  return k;
}

// Only the table rows are searched, not detailRows; the cube test wraps the detail rows in a
// Report to reuse this.
const MetricRow* findRow(const Report& r, const std::string& metric, const std::string& plane) {
  for (const MetricRow& row : r.rows)
    if (row.metric == metric && row.plane == plane) return &row;
  return nullptr;
}

// Each search restarts one octet past the last hit, so overlapping occurrences are counted.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Judge, EveryCriterionKind) {
  using K = Criterion::Kind;
  // above is strict: 99.5 against a limit of 99.5 fails. within accepts 1.5 in 1..2 but rejects 2,
  // so its upper bound is excluded. absBelow compares the magnitude, so -0.005 passes and -0.02
  // fails. none gives info whatever the value, and NaN fails even an above test.
  const struct {
    Criterion c;
    double value;
    Verdict v;
  } cases[] = {
      {{K::none, 0, 0}, 5, Verdict::info},       {{K::above, 99.5, 0}, 99.6, Verdict::pass},
      {{K::above, 99.5, 0}, 99.5, Verdict::fail}, {{K::below, 293.25, 0}, 250, Verdict::pass},
      {{K::below, 293.25, 0}, 300, Verdict::fail}, {{K::within, 1, 2}, 1.5, Verdict::pass},
      {{K::within, 1, 2}, 2, Verdict::fail},      {{K::within, 1, 2}, 0.5, Verdict::fail},
      {{K::absBelow, 0.01, 0}, -0.005, Verdict::pass}, {{K::absBelow, 0.01, 0}, -0.02, Verdict::fail},
      {{K::equal, 0, 0}, 0, Verdict::pass},       {{K::equal, 0, 0}, 3, Verdict::fail},
      {{K::above, 1, 0}, std::nan(""), Verdict::fail},
  };
  for (const auto& c : cases) EXPECT_EQ(judge(c.c, c.value), c.v) << c.value;
}

TEST(Base64, Rfc4648Vectors) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  // Each three input octets become four characters, and a final group of one or two octets is
  // padded with "==" or "=".
  for (const auto& c : cases) {
    const std::string in = c.in;
    EXPECT_EQ(base64(Octets(in.begin(), in.end())), c.out) << c.in;
  }
  // The octets 0xFF 0xEF 0xBE split into the 6-bit groups 63, 62, 62, 62, which exercise the last
  // two characters of the alphabet, '/' and '+'.
  EXPECT_EQ(base64(Octets{0xFF, 0xEF, 0xBE}), "/+++");
}

TEST(AnalyzeCipher, CubeOnAGrayImage) {
  // This is a 256 x 256 gray image with seed 1's key. The reach check asserts that the cube
  // permutation is one-to-one for this key, so the round trip must be exact and the PSNR infinite.
  const std::size_t rows = 256, columns = 256;
  const Octets plain = picture(rows, columns, 1);
  const ImageView view{rows, columns, 1, plain};
  AnalysisOptions options{Cipher::cube, 2, testKey(1), 7};
  ASSERT_TRUE(cubePermutationReach(rows * columns, options.key).oneToOne);
  const CipherAnalysis a = analyzeCipher(view, options);
  // The analysis's cipher must equal a direct cubeEncrypt with the same rounds and key.
  EXPECT_EQ(a.cipherOctets, cubeEncrypt(plain, rows, columns, 2, options.key));
  EXPECT_EQ(a.decryptedOctets, plain);

  const Report& r = a.report;
  // Gray rows carry the plane name "gray"; rows that belong to no plane have an empty plane.
  for (const char* metric :
       {"Histogram chi-square, plain", "Histogram chi-square, cipher", "Global entropy, plain",
        "Global entropy, cipher", "Local entropy, cipher", "Correlation horizontal, plain",
        "Correlation vertical, cipher", "Correlation diagonal, cipher",
        "NPCR, plaintext sensitivity, mean", "UACI, plaintext sensitivity, cases passing",
        "NPCR, key sensitivity, cases passing", "UACI, key sensitivity, mean",
        "NPCR, wrong-key decryption"})
    EXPECT_NE(findRow(r, metric, "gray"), nullptr) << metric;
  // The single changed pixel and flipped key bit are the detail.
  Report detail;
  // Wrapping detailRows in a Report lets findRow search them. The single-change rates must appear
  // there and never in the table.
  detail.rows = r.detailRows;
  for (const char* metric : {"NPCR, plaintext sensitivity", "UACI, plaintext sensitivity",
                             "NPCR, key sensitivity", "UACI, key sensitivity"}) {
    EXPECT_NE(findRow(detail, metric, "gray"), nullptr) << metric;
    EXPECT_EQ(findRow(r, metric, "gray"), nullptr) << metric;
  }
  const MetricRow* roundTrip = findRow(r, "Round trip, octets that differ", "");
  ASSERT_NE(roundTrip, nullptr);
  EXPECT_EQ(roundTrip->value, 0);
  EXPECT_EQ(roundTrip->verdict, Verdict::pass);
  const MetricRow* reach = findRow(r, "Cube permutation, cells no source reaches", "");
  ASSERT_NE(reach, nullptr);
  EXPECT_EQ(reach->verdict, Verdict::pass);
  EXPECT_TRUE(std::isinf(findRow(r, "PSNR, decrypted against plain", "")->value));
  // The plain picture is smooth: strongly correlated, far from uniform.
  EXPECT_GT(findRow(r, "Correlation horizontal, plain", "gray")->value, 0.9);
  EXPECT_EQ(findRow(r, "Correlation horizontal, plain", "gray")->verdict, Verdict::info);
  // The NPCR rows use the critical value for the plane size.
  const MetricRow* npcr = findRow(detail, "NPCR, key sensitivity", "gray");
  ASSERT_NE(npcr, nullptr);
  EXPECT_EQ(npcr->criterion.kind, Criterion::Kind::above);
  // For a 256 x 256 plane at alpha 0.05 the NPCR limit is 99.5693 %, checked to within 5e-5.
  EXPECT_NEAR(npcr->criterion.low, 99.5693, 5e-5);
  // The global entropy row takes its interval from entropyAcceptanceInterval for one plane of rows
  // * columns pixels at alpha 0.05.
  const Interval global = entropyAcceptanceInterval(1, rows * columns, 0.05);
  const MetricRow* entropy = findRow(r, "Global entropy, cipher", "gray");
  EXPECT_EQ(entropy->criterion.kind, Criterion::Kind::within);
  EXPECT_DOUBLE_EQ(entropy->criterion.low, global.low);
  EXPECT_DOUBLE_EQ(entropy->criterion.high, global.high);
  // Seven critical-value ids, each at three significance levels, make 21 entries.
  EXPECT_EQ(a.report.criticalValues.size(), 3u * 7);
}

TEST(AnalyzeCipher, FoldOnAColourImageMeasuresEachPlane) {
  const std::size_t rows = 90, columns = 100;
  const Octets plain = picture(rows, columns, 3);
  // Fold with 3 rounds on a 90 x 100 colour image; each plane R, G and B gets its own rows.
  const AnalysisOptions options{Cipher::fold, 3, testKey(2), 1};
  const CipherAnalysis a = analyzeCipher({rows, columns, 3, plain}, options);
  EXPECT_EQ(a.cipherOctets, foldEncrypt(plain, rows, columns, CellKind::colour, 3, options.key));
  EXPECT_EQ(a.decryptedOctets, plain);
  for (const char* plane : {"R", "G", "B"}) {
    EXPECT_NE(findRow(a.report, "NPCR, plaintext sensitivity, mean", plane), nullptr) << plane;
    EXPECT_NE(findRow(a.report, "Global entropy, cipher", plane), nullptr) << plane;
  }
  // A fold analysis has no cube permutation row at all.
  EXPECT_EQ(findRow(a.report, "Cube permutation, cells no source reaches", ""), nullptr);
  // 90 x 100 holds 2 x 2 whole blocks of 44 x 44.
  EXPECT_NE(findRow(a.report, "Local entropy, cipher", "R")->note.find("4 blocks"),
            std::string::npos);
}

TEST(AnalyzeCipher, ReportsALossyCubeTableWithoutFailing) {
  // 480 x 640 cells start with a cube of edge 67, which loses cells for most keys.
  const std::size_t rows = 480, columns = 640;
  CipherKey key = testKey(3);
  // The checks below only make sense if key 3 loses cells, and the assert states that
  // precondition.
  ASSERT_FALSE(cubePermutationReach(rows * columns, key).oneToOne);
  const Octets plain = picture(rows, columns, 1);
  const CipherAnalysis a = analyzeCipher({rows, columns, 1, plain}, {Cipher::cube, 1, key, 1});
  const MetricRow* roundTrip = findRow(a.report, "Round trip, octets that differ", "");
  // Lost cells make the round trip differ and fail, and the reach row reports exactly
  // unreachedCells. The analysis still completes and returns a finite PSNR.
  EXPECT_GT(roundTrip->value, 0);
  EXPECT_EQ(roundTrip->verdict, Verdict::fail);
  const MetricRow* reach = findRow(a.report, "Cube permutation, cells no source reaches", "");
  EXPECT_EQ(reach->value, double(cubePermutationReach(rows * columns, key).unreachedCells));
  EXPECT_EQ(reach->verdict, Verdict::fail);
  EXPECT_TRUE(std::isfinite(findRow(a.report, "PSNR, decrypted against plain", "")->value));
}

TEST(AnalyzeCipher, RefusesWhatItCannotMeasure) {
  // Each case breaks one rule: the cube on 3 planes, a plane count of 2, 0 or negative rounds,
  // zero rows, or a 64 x 65 shape (4160 pixels) given 4096 octets.
  const Octets gray(64 * 64, 1), colour(64 * 64 * 3, 1), two(64 * 64 * 2, 1);
  const struct {
    const char* name;
    ImageView image;
    AnalysisOptions options;
  } cases[] = {
      {"cube on colour", {64, 64, 3, colour}, {Cipher::cube, 1, {}, 1}},
      {"two planes", {64, 64, 2, two}, {Cipher::fold, 1, {}, 1}},
      {"no rounds", {64, 64, 1, gray}, {Cipher::fold, 0, {}, 1}},
      {"negative rounds", {64, 64, 1, gray}, {Cipher::cube, -2, {}, 1}},
      {"empty", {0, 64, 1, {}}, {Cipher::fold, 1, {}, 1}},
      {"short octets", {64, 65, 1, gray}, {Cipher::fold, 1, {}, 1}},
  };
  for (const auto& c : cases)
    EXPECT_THROW(analyzeCipher(c.image, c.options), std::invalid_argument) << c.name;
}

// Where a test's assumptions fail, its row says n/a and why, and counts neither way: the
// histogram tests below 1280 pixels, the UACI test where its interval leaves 0..100 %.
TEST(AnalyzeCipher, TestsWhoseAssumptionsFailAreNotApplicable) {
  const struct {
    std::size_t rows, columns;
    bool histogramApplies, uaciApplies;
    std::size_t uaciLevels;  // of the three significance levels, those whose interval applies
    const char* changedOctets;
  } cases[] = {{1, 1, false, false, 0, "all 1 (the image has no more)"},
               {2, 1, false, true, 1, "all 2 (the image has no more)"},
               {3, 3, false, true, 3, "all 9 (the image has no more)"},
               {35, 36, false, true, 3, "100 drawn from the seed, and the first and the last"},
               {36, 36, true, true, 3, "100 drawn from the seed, and the first and the last"}};
  // 35 x 36 = 1260 pixels falls below the 1280 the histogram tests need, while 36 x 36 = 1296
  // reaches it. Per the fact text, the smallest images change every pixel, and the larger ones
  // draw 100 and add the first and the last.
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.rows) + " x " + std::to_string(c.columns);
    const Octets plain = picture(c.rows, c.columns, 1);
    const CipherAnalysis a =
        analyzeCipher({c.rows, c.columns, 1, plain}, {Cipher::fold, 3, testKey(7), 1});
    // verdictOf records a missing row as a failure and then returns info, so it never dereferences
    // nullptr.
    const auto verdictOf = [&](const char* metric) {
      const MetricRow* row = findRow(a.report, metric, "gray");
      EXPECT_NE(row, nullptr) << name << " " << metric;
      return row ? row->verdict : Verdict::info;
    };
    const auto expect = [&](const char* metric, bool applies, const char* reason) {
      // A row is n/a exactly when its test does not apply, and only then must its note give the
      // reason.
      EXPECT_EQ(verdictOf(metric) == Verdict::notApplicable, !applies) << name << " " << metric;
      if (applies) return;
      EXPECT_NE(findRow(a.report, metric, "gray")->note.find(reason), std::string::npos)
          << name << " " << metric;
    };
    expect("Histogram chi-square, cipher", c.histogramApplies, "needs at least 1280 pixels");
    expect("Global entropy, cipher", c.histogramApplies, "needs at least 1280 pixels");
    expect("UACI, plaintext sensitivity, cases passing", c.uaciApplies, "outside the 0..100 %");
    expect("UACI, key sensitivity, cases passing", c.uaciApplies, "outside the 0..100 %");
    // The NPCR test applies at every size.
    EXPECT_NE(verdictOf("NPCR, plaintext sensitivity, cases passing"), Verdict::notApplicable);
    for (const MetricRow& row : a.report.detailRows) {
      // rfind with position 0 is a starts-with test. Every UACI detail row must follow the same
      // applicability as the UACI table rows.
      if (row.metric.rfind("UACI", 0) != 0) continue;
      EXPECT_EQ(row.verdict == Verdict::notApplicable, !c.uaciApplies) << name;
    }
    // The critical values offer no interval that tests nothing.
    std::size_t entropyValues = 0, uaciValues = 0;
    // Each id is counted. global_entropy appears once per significance level (3) only when the
    // histogram tests apply. uaci appears at as many levels as have an interval inside 0..100 %,
    // and the low bound of each such interval must not be negative.
    for (const CriticalValue& v : a.report.criticalValues) {
      entropyValues += v.id == "global_entropy";
      uaciValues += v.id == "uaci";
      if (v.id == "uaci") {
        EXPECT_GE(v.criterion.low, 0) << name;
      }
    }
    EXPECT_EQ(entropyValues, c.histogramApplies ? 3u : 0u) << name;
    EXPECT_EQ(uaciValues, c.uaciLevels) << name;
    bool factFound = false;
    for (const Fact& f : a.report.facts)
      if (f.id == "changed_octets") {
        factFound = true;
        EXPECT_EQ(f.value, c.changedOctets) << name;
      }
    EXPECT_TRUE(factFound) << name;
    // Every renderer says so: n/a in the text and HTML, not_applicable in the JSON, and the
    // count of passed and failed rows leaves these rows out.
    if (c.histogramApplies) continue;
    const std::string text = renderText(a.report);
    // The text pads the n/a verdict to its column before the note.
    EXPECT_NE(text.find("n/a     needs at least 1280 pixels"), std::string::npos) << name;
    const nlohmann::json json = nlohmann::json::parse(renderJson(a.report));
    std::size_t notApplicable = 0, passed = 0, failed = 0;
    for (const auto& row : json.at("rows")) {
      notApplicable += row.at("verdict") == "not_applicable";
      passed += row.at("verdict") == "pass";
      failed += row.at("verdict") == "fail";
    }
    // The two histogram-based cipher rows are n/a, plus the two UACI cases-passing rows when UACI
    // does not apply either: 2 or 4 in all.
    EXPECT_EQ(notApplicable, c.uaciApplies ? 2u : 4u) << name;
    // The pass and fail counts taken from the JSON must match the text's summary line, so the n/a
    // rows count in neither number.
    EXPECT_NE(text.find(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed"),
              std::string::npos)
        << name;
    const ImageView view{c.rows, c.columns, 1, plain};
    const std::string html =
        renderHtml(a.report, view, {c.rows, c.columns, 1, a.cipherOctets}, {}, 1);
    // The HTML marks n/a rows with the class "na".
    EXPECT_NE(html.find("<tr class=\"na\">"), std::string::npos) << name;
  }
}

TEST(CompareImages, RatesPerPlaneAndShapeCheck) {
  // Every octet differs by exactly 1. So NPCR is 100 % and UACI is 100 / 255, about 0.39 %, far
  // below the UACI interval, hence fail. The mean squared error is 1, so PSNR is 10 log10(255^2) =
  // 10 log10(65025), about 48.1 dB.
  const Octets a(40 * 30 * 3, 10), b(40 * 30 * 3, 11);
  const Report r = compareImages({40, 30, 3, a}, {40, 30, 3, b});
  for (const char* plane : {"R", "G", "B"}) {
    EXPECT_NEAR(findRow(r, "NPCR, A against B", plane)->value, 100, 1e-12);
    EXPECT_NEAR(findRow(r, "UACI, A against B", plane)->value, 100.0 / 255, 1e-12);
    EXPECT_EQ(findRow(r, "UACI, A against B", plane)->verdict, Verdict::fail);
  }
  EXPECT_NEAR(findRow(r, "PSNR", "all")->value, 10 * std::log10(65025.0), 1e-12);
  // A transposed shape throws even though its octet count matches, and so does a mismatch in the
  // number of planes.
  EXPECT_THROW(compareImages({40, 30, 3, a}, {30, 40, 3, b}), std::invalid_argument);
  EXPECT_THROW(compareImages({40, 30, 1, Octets(1200)}, {40, 30, 3, b}), std::invalid_argument);
}

class Rendering : public ::testing::Test {
 protected:
  // A 64 x 80 colour image, folded with 2 rounds, is analysed afresh for each test as the fixture
  // is built. The views point into the fixture's own vectors.
  static constexpr std::size_t kRows = 64, kColumns = 80;
  Octets plain_ = picture(kRows, kColumns, 3);
  CipherAnalysis analysis_ =
      analyzeCipher({kRows, kColumns, 3, plain_}, {Cipher::fold, 2, testKey(4), 1});
  ImageView plainView() const { return {kRows, kColumns, 3, plain_}; }
  ImageView cipherView() const { return {kRows, kColumns, 3, analysis_.cipherOctets}; }
};

TEST_F(Rendering, TextHasOneLinePerRow) {
  const std::string text = renderText(analysis_.report);
  // rfind with position 0 returning 0 is a starts-with test: the text opens with the title.
  EXPECT_EQ(text.rfind(analysis_.report.title, 0), 0u);
  EXPECT_NE(text.find("metric"), std::string::npos);
  EXPECT_NE(text.find("critical (alpha 0.05)"), std::string::npos);
  for (const MetricRow& row : analysis_.report.rows) EXPECT_NE(text.find(row.metric), std::string::npos);
  // The summary line stands alone between newlines, for example "\n31 passed, 2 failed\n".
  EXPECT_TRUE(std::regex_search(text, std::regex("\n[0-9]+ passed, [0-9]+ failed\n")));
  EXPECT_NE(text.find("Critical values"), std::string::npos);
}

TEST_F(Rendering, JsonHasEveryRowAndNoNonFiniteNumber) {
  const std::string json = renderJson(analysis_.report);
  // The JSON opens with schema 1 ahead of the title, indented by two spaces.
  EXPECT_EQ(json.rfind("{\n  \"schema\": 1,\n  \"title\": ", 0), 0u);
  // Each table and detail row writes one "metric" key, and each critical value one "test" key. The
  // brace and bracket counts balance only while no string contains a brace or a bracket.
  EXPECT_EQ(count(json, "\"metric\":"),
            analysis_.report.rows.size() + analysis_.report.detailRows.size());
  EXPECT_EQ(count(json, "\"test\":"), analysis_.report.criticalValues.size());
  EXPECT_EQ(count(json, "{"), count(json, "}"));
  EXPECT_EQ(count(json, "["), count(json, "]"));
  // No "nan" may appear anywhere, and no bare inf before a comma or a closing brace. The text "inf
  // dB" still passes, since a space follows it.
  for (const char* bad : {"nan", "inf,", "inf}"}) EXPECT_EQ(json.find(bad), std::string::npos) << bad;
  // The exact round trip's PSNR is infinite: null as a number, "inf" as text.
  const auto parsed = nlohmann::json::parse(json);
  ASSERT_EQ(parsed["rows"].size(), analysis_.report.rows.size());
  bool found = false;
  for (const auto& row : parsed["rows"]) {
    if (row["metric"] != "PSNR, decrypted against plain") continue;
    found = true;
    EXPECT_EQ(row["id"], "psnr_decrypted");
    EXPECT_EQ(row["plane"], "");
    // The non-finite value becomes null, while the text field keeps "inf dB".
    EXPECT_TRUE(row["value"].is_null());
    EXPECT_EQ(row["text"], "inf dB");
  }
  EXPECT_TRUE(found);
}

// Every row and critical value has the same keys in the same order (so that a door may turn an
// array of them into a table or a struct array), the criterion as text, kind and bounds.
TEST_F(Rendering, RowsAndCriticalValuesHaveOneShape) {
  // reportTree gives the report as a ReportNode, whose keys can be read by index in the order they
  // were set.
  const ReportNode tree = reportTree(analysis_.report);
  const auto keysOf = [](const ReportNode& node) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < node.size(); ++i) keys.push_back(node.key(i));
    return keys;
  };
  const std::vector<std::string> rowKeys = {"id",   "metric",   "plane", "value",     "text",
                                            "unit", "decimals", "ideal", "criterion", "kind",
                                            "low",  "high",     "verdict", "note"};
  // Each row of the table and of the detail must carry these 14 keys in this order.
  for (const char* part : {"rows", "detail"})
    for (std::size_t i = 0; i < tree.at(part).size(); ++i)
      EXPECT_EQ(keysOf(tree.at(part)[i]), rowKeys) << part << " " << i;
  const ReportNode& values = tree.at("critical_values");
  ASSERT_EQ(values.size(), analysis_.report.criticalValues.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(keysOf(values[i]), (std::vector<std::string>{"id", "test", "alpha", "criterion",
                                                           "kind", "low", "high", "decimals"}));
  // The bounds: both for an interval, the limit alone for a one-sided test, none for info rows.
  const struct {
    const char* id;
    const char* kind;
    bool low, high;
    const char* criterionStart;
  } cases[] = {{"global_entropy_cipher", "within", true, true, "("},
               {"correlation_horizontal_cipher", "abs_below", true, false, "|x| < "},
               {"histogram_chi_square_cipher", "below", true, false, "< "},
               {"round_trip_differing_octets", "equal", true, false, "= "},
               {"npcr_plaintext_sensitivity_cases_passing", "above", true, false, "> "},
               {"global_entropy_plain", "none", false, false, ""}};
  const ReportNode& rows = tree.at("rows");
  // An interval fills both low and high, and its text starts with "(". One-sided tests keep their
  // limit in low and leave high null, for example "|x| < " for abs_below. A row without a
  // criterion has both bounds null and empty criterion text.
  for (const auto& c : cases) {
    const ReportNode* row = nullptr;
    for (std::size_t i = 0; i < rows.size() && !row; ++i)
      if (rows[i].at("id").asString() == c.id) row = &rows[i];
    ASSERT_NE(row, nullptr) << c.id;
    EXPECT_EQ(row->at("kind").asString(), c.kind) << c.id;
    EXPECT_EQ(row->at("low").isNull(), !c.low) << c.id;
    EXPECT_EQ(row->at("high").isNull(), !c.high) << c.id;
    EXPECT_EQ(row->at("criterion").asString().rfind(c.criterionStart, 0), 0u) << c.id;
  }
}

TEST(ReportNode, BuildsReadsAndWritesJson) {
  ReportNode root = ReportNode::object();
  root.set("b", ReportNode::integer(2));
  root.set("a", ReportNode::string("x"));
  root.set("b", ReportNode::boolean(true));  // replaced in place: the order stays b, a
  ReportNode& list = root.set("list", ReportNode::array());
  list.push(ReportNode::number(0.5));
  // Infinity renders as null, just like the default-constructed node pushed after it.
  list.push(ReportNode::number(std::numeric_limits<double>::infinity()));
  list.push(ReportNode());
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root.key(0), "b");
  EXPECT_TRUE(root.at("b").asBoolean());
  EXPECT_EQ(root.at("a").asString(), "x");
  // find returns nullptr for a missing key, where at throws out_of_range instead. asNumber on a
  // string and push on an object throw logic_error, while an integer node still reads as a number.
  EXPECT_EQ(root.find("c"), nullptr);
  EXPECT_THROW(root.at("c"), std::out_of_range);
  EXPECT_THROW(root.at("a").asNumber(), std::logic_error);
  EXPECT_THROW(root.push(ReportNode()), std::logic_error);
  EXPECT_EQ(ReportNode::integer(7).asNumber(), 7.0);
  EXPECT_EQ(renderJson(root),
            "{\n  \"b\": true,\n  \"a\": \"x\",\n  \"list\": [\n    0.5,\n    null,\n"
            "    null\n  ]\n}\n");
  // Empty containers, integers, and strings of any octets: a file name that is not UTF-8
  // written with Python's surrogate escapes, in values and keys alike.
  ReportNode more = ReportNode::object();
  more.set("none", ReportNode::array());
  more.set("empty", ReportNode::object());
  more.set("n", ReportNode::integer(-12));
  // number(1.0) renders as 1.0, which keeps it distinct from an integer; integer(-12) has no
  // decimal point.
  more.set("x", ReportNode::number(1.0));
  more.set("image", ReportNode::string("bad\xff\"\\\n.png"));
  // ED A0 80 would encode a surrogate, which UTF-8 forbids, so each of the three octets is escaped
  // on its own. The valid C3 A9 passes through unchanged, in the key as in the value.
  more.set("k\xc3\xa9\xed\xa0\x80", ReportNode::string("caf\xc3\xa9"));
  EXPECT_EQ(renderJson(more),
            "{\n  \"none\": [],\n  \"empty\": {},\n  \"n\": -12,\n  \"x\": 1.0,\n"
            "  \"image\": \"bad\\udcff\\\"\\\\\\n.png\",\n"
            "  \"k\xc3\xa9\\udced\\udca0\\udc80\": \"caf\xc3\xa9\"\n}\n");
}

TEST_F(Rendering, HtmlIsSelfContained) {
  // Three dummy encoded images. Their base64 forms are AQID, BAUG and Bwg=, the last one padded
  // because {7, 8} is only two octets.
  const EncodedImages images{Octets{1, 2, 3}, Octets{4, 5, 6}, Octets{7, 8}};
  const std::string html =
      renderHtml(analysis_.report, plainView(), cipherView(), images, 1);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(count(html, "<table id=\"metrics\">"), 1u);
  const std::size_t rows = analysis_.report.rows.size() + analysis_.report.detailRows.size();
  // Each table and detail row opens one tr with a class, and each of these must be pass, fail or
  // info, so this analysis has no n/a row.
  EXPECT_EQ(count(html, "<tr class=\""), rows);
  EXPECT_EQ(count(html, "<tr class=\"pass\">") + count(html, "<tr class=\"fail\">") +
                count(html, "<tr class=\"info\">"),
            rows);
  EXPECT_NE(html.find("src=\"data:image/png;base64,AQID\""), std::string::npos);
  EXPECT_NE(html.find("src=\"data:image/png;base64,BAUG\""), std::string::npos);
  EXPECT_NE(html.find("src=\"data:image/png;base64,Bwg=\""), std::string::npos);
  EXPECT_EQ(count(html, "<svg"), 3u * (2 + 6));  // per plane: 2 histograms, 6 scatter plots
  // Nothing is loaded from elsewhere: every src is a data URI, no script, link or url().
  EXPECT_EQ(count(html, "src=\""), count(html, "src=\"data:"));
  for (const char* bad : {"<script", "<link", "href=", "url(", "@import"})
    EXPECT_EQ(html.find(bad), std::string::npos) << bad;
  // A one-plane cipher view against the three-plane plain view throws.
  EXPECT_THROW(renderHtml(analysis_.report, plainView(), {kRows, kColumns, 1, plain_}, images, 1),
               std::invalid_argument);
}

TEST_F(Rendering, HtmlEscapesText) {
  Report report = analysis_.report;
  // The title holds <, >, & and a double quote, which may appear only as entities in the HTML.
  report.title = "<b>&\"";
  const std::string html = renderHtml(report, plainView(), cipherView(), {}, 1);
  EXPECT_EQ(html.find("<b>&\""), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;&amp;&quot;"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);  // no encoded images given
}

}  // namespace
}  // namespace chaosmix::analysis
