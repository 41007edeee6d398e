// SPDX-License-Identifier: BSD-3-Clause
// Image sets: the aggregates over reports, the CSV table and its quoting, the summary page, and
// the analysis with an already-prepared cipher.

#include <chaosmix/analysis.h>
#include <chaosmix/analysis_summary.h>
#include <chaosmix/cube.h>
#include <chaosmix/fold.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>

namespace chaosmix::analysis {
namespace {

// Special values the aggregates must handle. The cases below show NaN dropped from count, mean,
// minimum and maximum, while infinity is kept in all of them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A row whose id is its metric in lower case, every other character than a letter or digit
// made an underscore.
MetricRow row(const std::string& metric, double value, Verdict verdict,
              const std::string& plane = "gray") {
  // The id is built one character at a time. For example, "NPCR, key sensitivity" becomes
  // "npcr__key_sensitivity", because the comma and the space after it each turn into an
  // underscore. The unit is "%" for every row this helper makes, so the CSV expectations below
  // show "%" even for the Speed rows.
  MetricRow r;
  for (const char c : metric)
    r.id += std::isalnum(static_cast<unsigned char>(c))
                ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                : '_';
  r.metric = metric;
  r.plane = plane;
  r.value = value;
  r.unit = "%";
  r.verdict = verdict;
  return r;
}

// Every report built here has the same title and only table rows. Tests that need detail rows,
// robustness results, an attack or facts set them afterwards.
Report reportOf(std::vector<MetricRow> rows) {
  Report r;
  r.title = "Fold cipher, 1 round";
  r.rows = std::move(rows);
  return r;
}

// NaN-aware equality for the expected aggregates.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Each case gives one value per report. The count is the number of values that are not NaN. Judged
// is the number of rows whose verdict is not info, and passing is the number with a pass verdict.
// In "three images", the values 1, 2 and 6 give a mean of 3, a minimum of 1 and a maximum of 6;
// all 3 are judged and 2 pass. In the NaN case, the mean is (1 + 3) / 2 = 2, but the failing NaN
// row still counts as judged. For the negative values, (-0.5 + 0.25) / 2 = -0.125.
TEST(AggregateReports, OneMeasurementOverImages) {
  constexpr Verdict P = Verdict::pass, F = Verdict::fail, I = Verdict::info;
  const struct {
    const char* name;
    std::vector<std::pair<double, Verdict>> values;  // one report per value
    std::size_t count;
    double mean, minimum, maximum;
    std::size_t judged, passing;
  } cases[] = {
      {"one image", {{99.6, P}}, 1, 99.6, 99.6, 99.6, 1, 1},
      {"three images", {{1, P}, {2, F}, {6, P}}, 3, 3, 1, 6, 3, 2},
      {"NaN left out of the numbers, judged as failed", {{1, P}, {kNaN, F}, {3, P}}, 2, 2, 1, 3,
       3, 2},
      {"only NaN", {{kNaN, F}, {kNaN, F}}, 0, kNaN, kNaN, kNaN, 2, 0},
      {"info rows get no passing count", {{4, I}, {8, I}}, 2, 6, 4, 8, 0, 0},
      {"judged only where a criterion applied", {{4, I}, {8, P}}, 2, 6, 4, 8, 1, 1},
      {"infinite values", {{kInf, P}, {kInf, P}}, 2, kInf, kInf, kInf, 2, 2},
      {"negative values", {{-0.5, P}, {0.25, P}}, 2, -0.125, -0.5, 0.25, 2, 2},
  };
  for (const auto& c : cases) {
    std::vector<Report> reports;
    // Each report holds one row for metric "m" on plane "gray", so all of them must fold into a
    // single aggregate.
    for (const auto& [value, verdict] : c.values) reports.push_back(reportOf({row("m", value, verdict)}));
    const std::vector<Aggregate> a = aggregateReports(reports);
    ASSERT_EQ(a.size(), 1u) << c.name;
    EXPECT_EQ(a[0].metric, "m") << c.name;
    EXPECT_EQ(a[0].unit, "%") << c.name;
    EXPECT_EQ(a[0].count, c.count) << c.name;
    EXPECT_TRUE(same(a[0].mean, c.mean)) << c.name << ": mean " << a[0].mean;
    EXPECT_TRUE(same(a[0].minimum, c.minimum)) << c.name << ": minimum " << a[0].minimum;
    EXPECT_TRUE(same(a[0].maximum, c.maximum)) << c.name << ": maximum " << a[0].maximum;
    EXPECT_EQ(a[0].judged, c.judged) << c.name;
    EXPECT_EQ(a[0].passing, c.passing) << c.name;
  }
  // An empty list of reports gives no aggregates at all, not one empty aggregate.
  EXPECT_TRUE(aggregateReports({}).empty());
}

// Aggregates are keyed by metric and plane together, in the order each key is first met. Here
// NPCR/gray and Speed/"" come from the first report. NPCR/R first appears in the second report, so
// it comes third even though it is listed before that report's gray NPCR row.
TEST(AggregateReports, KeepsMetricAndPlaneApartInFirstSeenOrder) {
  const std::vector<Report> reports = {
      reportOf({row("NPCR", 99.6, Verdict::pass), row("Speed", 10, Verdict::info, "")}),
      reportOf({row("NPCR", 99.0, Verdict::fail, "R"), row("NPCR", 99.2, Verdict::fail),
                row("Speed", 30, Verdict::info, "")}),
  };
  const std::vector<Aggregate> a = aggregateReports(reports);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].plane, "gray");
  EXPECT_EQ(a[0].count, 2u);
  // The two gray NPCR values average as (99.6 + 99.2) / 2 = 99.4. The sum is not exact in binary,
  // hence the ULP-based comparison. Only the first image's value passes, so passing is 1.
  EXPECT_DOUBLE_EQ(a[0].mean, 99.4);
  EXPECT_EQ(a[0].passing, 1u);
  EXPECT_EQ(a[1].metric, "Speed");
  EXPECT_EQ(a[1].mean, 20);
  EXPECT_EQ(a[2].plane, "R");
  EXPECT_EQ(a[2].count, 1u);
}

// The detail, the robustness results and the attack reach the set's tables as rows after the
// table's own, per plane where they have planes.
TEST(TabulatedRows, AddTheDetailRobustnessAndAttackAfterTheTable) {
  Report report = reportOf({row("Entropy", 7.99, Verdict::pass)});
  report.detailRows = {row("NPCR, key sensitivity", 99.6, Verdict::pass)};
  // One robustness entry: salt-and-pepper damage at density 0.01, with three PSNR values and three
  // SSIM values. The expected table assigns them, in order, to the planes R, G and B.
  report.robustness = {{{DamageKind::saltAndPepper, 0.01}, {24.5, 25.0, 26.5}, {0.7, 0.8, 0.9}}};
  report.attack.emplace();
  report.attack->plan.method = "one round";
  report.attack->chosenImages = 6;
  report.attack->recoveredOctets = 3;
  report.attack->totalOctets = 4;
  report.attack->success = false;

  // The expected order is: table rows, then detail rows, then PSNR for each plane, then SSIM for
  // each plane, then three attack rows with an empty plane. The attack rows show the recovered
  // octets as a percentage (3 of 4 gives 75) and success as 0 or 1. The robustness ids, such as
  // "psnr_salt_and_pepper_0_01", do not follow the rule of the row() helper, which would give
  // "psnr__salt_and_pepper__density_0_01". So tabulatedRows builds those ids itself.
  const std::vector<MetricRow> rows = tabulatedRows(report);
  struct Expected {
    std::string id, metric, plane;
    double value;
  };
  const std::vector<Expected> expected = {
      {"entropy", "Entropy", "gray", 7.99},
      {"npcr__key_sensitivity", "NPCR, key sensitivity", "gray", 99.6},
      {"psnr_salt_and_pepper_0_01", "PSNR, salt and pepper, density 0.01", "R", 24.5},
      {"psnr_salt_and_pepper_0_01", "PSNR, salt and pepper, density 0.01", "G", 25.0},
      {"psnr_salt_and_pepper_0_01", "PSNR, salt and pepper, density 0.01", "B", 26.5},
      {"ssim_salt_and_pepper_0_01", "SSIM, salt and pepper, density 0.01", "R", 0.7},
      {"ssim_salt_and_pepper_0_01", "SSIM, salt and pepper, density 0.01", "G", 0.8},
      {"ssim_salt_and_pepper_0_01", "SSIM, salt and pepper, density 0.01", "B", 0.9},
      {"attack_chosen_images", "Attack, chosen images", "", 6},
      {"attack_recovered_octets", "Attack, recovered octets", "", 75},
      {"attack_success", "Attack, success", "", 0},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, expected[i].id) << i;
    EXPECT_EQ(rows[i].metric, expected[i].metric) << i;
    EXPECT_EQ(rows[i].plane, expected[i].plane) << i;
    EXPECT_DOUBLE_EQ(rows[i].value, expected[i].value) << i;
  }
  EXPECT_EQ(rows[1].verdict, Verdict::pass);  // the detail keeps its verdict
  // From index 2 on, every row is tabulated with the info verdict, whatever the source entry held.
  for (std::size_t i = 2; i < rows.size(); ++i) EXPECT_EQ(rows[i].verdict, Verdict::info) << i;
  // Without an attack and robustness, the table and the detail alone.
  report.attack.reset();
  report.robustness.clear();
  EXPECT_EQ(tabulatedRows(report).size(), 2u);
  // Two aggregates come from a report with a single table row, so aggregateReports also counts the
  // detail row, not only the table rows.
  EXPECT_EQ(aggregateReports(std::vector<Report>{report}).size(), 2u);
}

// Quoting applies only when a field holds a comma, a double quote, LF or CR. Quotes inside the
// field are doubled. An empty field stays empty, and leading or trailing spaces do not cause
// quoting.
TEST(SummaryCsv, QuotesFieldsAsRfc4180Says) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"camera.png", "camera.png"},
               {"NPCR, key sensitivity", "\"NPCR, key sensitivity\""},
               {"say \"hi\"", "\"say \"\"hi\"\"\""},
               {"two\nlines", "\"two\nlines\""},
               {"cr\rhere", "\"cr\rhere\""},
               {" spaced ", " spaced "}};
  for (const auto& c : cases) EXPECT_EQ(csvField(c.in), c.out) << c.in;
}

// A minimal RFC 4180 reader: records of fields, CRLF line ends, quoted fields.
std::vector<std::vector<std::string>> readCsv(const std::string& text) {
  // Reading starts with one record holding one empty field. A comma adds a field to the current
  // record, and CRLF starts a new record. A lone CR or LF outside quotes is kept as text.
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& field = records.back().back();
    if (quoted) {
      // Inside quotes, a doubled quote adds one quote character and skips the second one. A single
      // quote ends the quoted part.
      if (c != '"') field += c;
      else if (i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      records.emplace_back(1);
    } else {
      field += c;
    }
  }
  EXPECT_FALSE(quoted) << "an unterminated quote";
  // Output in which every line ends in CRLF leaves a trailing record of one empty field; it is
  // checked and dropped. For example, "a,b\r\n" reads as [["a","b"],[""]] and returns [["a","b"]].
  EXPECT_EQ(records.back(), std::vector<std::string>(1)) << "the last line has no CRLF";
  records.pop_back();
  return records;
}

TEST(SummaryCsv, RowsPerImageAndMeasurementThenAggregates) {
  std::vector<SetImage> images(3);
  images[0].name = "odd, \"name\"\n.png";
  images[0].report = reportOf({row("NPCR, key sensitivity", 99.25, Verdict::fail),
                               row("Speed", 0.1, Verdict::info, "")});
  images[1].name = "missing.png";
  images[1].error = "cannot open";
  images[2].name = "b.png";
  images[2].report = reportOf({row("NPCR, key sensitivity", kNaN, Verdict::fail),
                               row("Speed", kInf, Verdict::info, "")});
  // Only two reports reach the aggregates, so the image with an error adds no rows and no counts.
  // NPCR therefore has count 1, because the NaN value is left out, but judged 2.
  const std::vector<Aggregate> aggregates = aggregateReports(analysedReports(images));
  const auto records = readCsv(renderSummaryCsv(images, aggregates));
  using Line = std::vector<std::string>;
  const std::string k = "npcr__key_sensitivity";
  // Per-image rows come first, with NaN and infinity written as "nan" and "inf". Aggregate rows
  // follow with an empty image field. Their count, passing and judged lines have no unit and no
  // verdict. Speed, whose rows are all info, has no passing or judged lines in this table. Its
  // mean is infinite because one value is inf.
  const std::vector<Line> expected = {
      {"image", "metric", "plane", "statistic", "value", "unit", "verdict", "id"},
      {"odd, \"name\"\n.png", "NPCR, key sensitivity", "gray", "value", "99.25", "%", "fail", k},
      {"odd, \"name\"\n.png", "Speed", "", "value", "0.1", "%", "info", "speed"},
      {"b.png", "NPCR, key sensitivity", "gray", "value", "nan", "%", "fail", k},
      {"b.png", "Speed", "", "value", "inf", "%", "info", "speed"},
      {"", "NPCR, key sensitivity", "gray", "count", "1", "", "", k},
      {"", "NPCR, key sensitivity", "gray", "mean", "99.25", "%", "", k},
      {"", "NPCR, key sensitivity", "gray", "minimum", "99.25", "%", "", k},
      {"", "NPCR, key sensitivity", "gray", "maximum", "99.25", "%", "", k},
      {"", "NPCR, key sensitivity", "gray", "passing", "0", "", "", k},
      {"", "NPCR, key sensitivity", "gray", "judged", "2", "", "", k},
      {"", "Speed", "", "count", "2", "", "", "speed"},
      {"", "Speed", "", "mean", "inf", "%", "", "speed"},
      {"", "Speed", "", "minimum", "0.1", "%", "", "speed"},
      {"", "Speed", "", "maximum", "inf", "%", "", "speed"},
  };
  EXPECT_EQ(records, expected);
}

TEST(SummaryCsv, NumbersReadBackExactly) {
  std::vector<SetImage> images(1);
  images[0].name = "a";
  const double value = 1.0 / 3.0;
  images[0].report = reportOf({row("m", value, Verdict::info)});
  // With no aggregates, the output is just the header and the one value row. The written value
  // parses back to exactly 1/3, so the number is printed with enough digits to round-trip a
  // double.
  const auto records = readCsv(renderSummaryCsv(images, {}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::stod(records[1][4]), value);
}

TEST(SummaryHtml, LinksEachPageAndNamesFailures) {
  std::vector<SetImage> images(2);
  images[0].name = "a<b>.png";
  images[0].page = "a_b_.html";
  images[0].report = reportOf({row("m", 1, Verdict::pass), row("n", 2, Verdict::fail)});
  images[0].report.facts = {{"cipher", "cipher", "fold"}, {"image", "image", "8 x 8"}};
  images[1].name = "bad.png";
  images[1].error = "not a PNG";
  const std::string html = renderSummaryHtml(images, aggregateReports(analysedReports(images)));
  // The name is HTML-escaped inside a link to the image's page. It is followed by two numeric
  // cells, which both hold 1 for a report with one passing and one failing row.
  EXPECT_NE(html.find("<a href=\"a_b_.html\">a&lt;b&gt;.png</a></td><td class=\"num\">1</td>"
                      "<td class=\"num\">1</td>"),
            std::string::npos);
  // A failed image shows its error in one cell spanning two columns, where an analysed image has
  // its two numeric cells.
  EXPECT_NE(html.find("<td>bad.png</td><td class=\"error\" colspan=\"2\">not a PNG</td>"),
            std::string::npos);
  EXPECT_NE(html.find("2 images (1 analysed, 1 failed)"), std::string::npos);
  // A fact is shown as a dt/dd pair made from its second and third fields.
  EXPECT_NE(html.find("<dt>cipher</dt><dd>fold</dd>"), std::string::npos);
  // The failed image has no page, and no link with an empty target may appear for it.
  EXPECT_EQ(html.find("<a href=\"\""), std::string::npos);
}

// A name is octets (a POSIX file name need not be UTF-8): the JSON keeps them exactly (Python's
// surrogate escapes), the CSV as they are, the text and the page show them escaped.
TEST(ImageSetSummaries, NamesThatAreNotUtf8) {
  std::vector<SetImage> images(2);
  images[0].name = "dir/bad\xff\x1b[2J.png";
  images[0].report = reportOf({row("m", 1, Verdict::pass)});
  images[0].report.facts = {{"cipher", "cipher", "fold"}};
  images[1].name = "\xed\xa0\x80.png";
  images[1].error = "\xed\xa0\x80.png.html: cannot open";
  const std::vector<Aggregate> aggregates = aggregateReports(analysedReports(images));

  const std::string json = renderSummaryJson(images, aggregates);
  EXPECT_NE(json.find("\"image\": \"dir/bad\\udcff\\u001b[2J.png\""), std::string::npos);
  EXPECT_NE(json.find("\"image\": \"\\udced\\udca0\\udc80.png\""), std::string::npos);
  EXPECT_NE(json.find("\"error\": \"\\udced\\udca0\\udc80.png.html: cannot open\""),
            std::string::npos);
  EXPECT_EQ(json.find('\xff'), std::string::npos);
  EXPECT_EQ(json.find('\x1b'), std::string::npos);

  const std::string csv = renderSummaryCsv(images, aggregates);
  // The CSV carries the name's octets unchanged, with no quoting, since they contain no comma,
  // quote, CR or LF.
  EXPECT_NE(csv.find("\r\ndir/bad\xff\x1b[2J.png,m,gray,value,1,%,pass,m\r\n"),
            std::string::npos);

  const std::string text = renderSummaryText(images, aggregates);
  EXPECT_NE(text.find("dir/bad\\xff\\x1b[2J.png  1"), std::string::npos) << text;
  EXPECT_NE(text.find("\\xed\\xa0\\x80.png.html: cannot open"), std::string::npos) << text;
  const std::string html = renderSummaryHtml(images, aggregates);
  EXPECT_NE(html.find("<td>dir/bad\\xff\\x1b[2J.png</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>\\xed\\xa0\\x80.png</td><td class=\"error\" colspan=\"2\">"
                      "\\xed\\xa0\\x80.png.html: cannot open</td>"),
            std::string::npos);
  for (const std::string* out : {&text, &html}) {
    EXPECT_EQ(out->find('\xff'), std::string::npos);
    EXPECT_EQ(out->find('\x1b'), std::string::npos);
    EXPECT_EQ(out->find('\xed'), std::string::npos);
  }
}

// Each key octet takes the low 8 bits of a draw from a generator seeded with the given value, so
// the same seed always gives the same key.
CipherKey testKey(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  CipherKey k;
  for (auto& o : k) o = static_cast<std::uint8_t>(rng());
  return k;
}

// The table with the speed rows left out (they depend on the machine and on the preparation).
std::vector<std::pair<std::string, double>> withoutSpeed(const Report& r) {
  std::vector<std::pair<std::string, double>> out;
  for (const MetricRow& row : r.rows)
    if (row.unit != "MB/s") out.emplace_back(row.metric + "/" + row.plane, row.value);
  return out;
}

TEST(AnalyzeCipher, APreparedCipherGivesTheSameTable) {
  const std::size_t rows = 48, columns = 60;  // holds a 44 x 44 block: no NaN in the table
  std::vector<std::uint8_t> plain(rows * columns * 3);
  std::mt19937_64 rng(5);
  for (auto& o : plain) o = static_cast<std::uint8_t>(rng() % 64);
  const CipherKey key = testKey(2);
  // The same comparison is run for one plane and for three planes over the same buffer. The
  // one-plane view uses only the first third of the octets.
  for (const std::size_t planes : {std::size_t{1}, std::size_t{3}}) {
    const ImageView view{rows, columns, planes, {plain.data(), rows * columns * planes}};
    const AnalysisOptions fold{Cipher::fold, 2, key, 3};
    const BuiltinCipher prepared(Cipher::fold, key, {rows, columns, planes}, 2);
    const CipherAnalysis fresh = analyzeCipher(view, fold);
    // The overload that takes an already-built cipher must match the one that builds its own, in
    // cipher octets, in the table without speed rows, and in facts.
    const CipherAnalysis shared = analyzeCipher(view, prepared, fold.measurement());
    EXPECT_EQ(shared.cipherOctets, fresh.cipherOctets) << planes;
    EXPECT_EQ(withoutSpeed(shared.report), withoutSpeed(fresh.report)) << planes;
    EXPECT_EQ(shared.report.facts, fresh.report.facts) << planes;

    // Another shape, or the other plane count, is refused.
    const BuiltinCipher transposed(Cipher::fold, key, {columns, rows, planes}, 2);
    EXPECT_THROW(analyzeCipher(view, transposed, fold.measurement()), std::invalid_argument);
    const BuiltinCipher otherPlanes(Cipher::fold, key, {rows, columns, planes == 1 ? 3u : 1u}, 2);
    EXPECT_THROW(analyzeCipher(view, otherPlanes, fold.measurement()), std::invalid_argument);
  }
  const ImageView gray{rows, columns, 1, {plain.data(), rows * columns}};
  const AnalysisOptions cube{Cipher::cube, 1, key, 3};
  // As analyzeCipher prepares it: measured where the permutation is not one-to-one (this key's
  // is not at this shape), not refused.
  const BuiltinCipher prepared(Cipher::cube, key, {rows, columns, 1}, 1, LossyPolicy::allow);
  EXPECT_EQ(withoutSpeed(analyzeCipher(gray, prepared, cube.measurement()).report),
            withoutSpeed(analyzeCipher(gray, cube).report));
  // A cipher built for one row more than the image is refused here as well.
  const BuiltinCipher taller(Cipher::cube, key, {rows + 1, columns, 1}, 1, LossyPolicy::allow);
  EXPECT_THROW(analyzeCipher(gray, taller, cube.measurement()), std::invalid_argument);
}

// A cipher from outside: each octet plus a keystream octet drawn from a seed, the seed its key.
// Nothing diffuses, so the analysis must show it failing plaintext sensitivity.
class AdditiveCipher final : public ImageCipher {
 public:
  // The key is only a 16-bit seed for the keystream generator.
  AdditiveCipher(ImageShape shape, std::uint16_t key) : shape_(shape), key_(key) {}
  std::string name() const override { return "additive"; }
  std::int32_t rounds() const override { return 0; }
  ImageShape shape() const override { return shape_; }
  void encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    run(image, imageLayout, out, outLayout, 1);
  }
  void decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    run(image, imageLayout, out, outLayout, -1);
  }
  // One key change is offered per bit of the 16-bit key, and change i flips bit i.
  std::size_t keyChanges() const override { return 16; }
  std::shared_ptr<const ImageCipher> withKeyChange(std::size_t index) const override {
    return std::make_shared<const AdditiveCipher>(
        shape_, static_cast<std::uint16_t>(key_ ^ (1u << index)));
  }

 private:
  void run(std::span<const std::uint8_t> image, const ImageLayout& in,
           std::span<std::uint8_t> out, const ImageLayout& outLayout, int sign) const {
    // The generator is reseeded from the key on every call. This makes encrypt and decrypt draw
    // the same keystream in the same plane, column, row order, and that shared order is what lets
    // decryption undo encryption.
    std::mt19937 stream(key_);
    for (std::size_t p = 0; p < shape_.planes; ++p)
      for (std::size_t c = 0; c < shape_.columns; ++c)
        for (std::size_t r = 0; r < shape_.rows; ++r) {
          const int k = static_cast<int>(stream() & 255u);
          // Offsets come from each layout's strides, so the input and output may be laid out
          // differently.
          const std::uint8_t v = image[r * in.rowStride + c * in.columnStride + p * in.planeStride];
          // The cast to an octet wraps modulo 256. For example, with v = 250 and k = 10,
          // encryption gives 260 mod 256 = 4, and decryption gives 4 - 10 = -6, which wraps back
          // to 250.
          out[r * outLayout.rowStride + c * outLayout.columnStride + p * outLayout.planeStride] =
              static_cast<std::uint8_t>(v + sign * k);
        }
  }
  ImageShape shape_;
  std::uint16_t key_;
};

TEST(AnalyzeCipher, TakesACipherFromOutside) {
  const std::size_t rows = 48, columns = 60;
  std::vector<std::uint8_t> plain(rows * columns);
  std::mt19937_64 rng(9);
  for (auto& o : plain) o = static_cast<std::uint8_t>(rng() % 64);
  const ImageView view{rows, columns, 1, plain};
  const AdditiveCipher cipher({rows, columns, 1}, 0x1234);
  const CipherAnalysis result = analyzeCipher(view, cipher, {7, 20});
  const Report& r = result.report;

  EXPECT_EQ(r.title, "Additive cipher");
  EXPECT_EQ(r.facts.front(), (Fact{"cipher", "cipher", "additive"}));
  // With rounds() returning 0, the facts are expected to hold no rounds entry.
  for (const Fact& fact : r.facts) EXPECT_NE(fact.id, "rounds");
  // Decrypting the cipher octets must give back the plaintext exactly.
  EXPECT_EQ(result.decryptedOctets, std::vector<std::uint8_t>(plain.begin(), plain.end()));
  // A changed octet changes one cipher octet: every changed position fails, every key change
  // offered (16, not 128) is tried.
  EXPECT_EQ(result.differentials.failingOctets.size(), result.differentials.changedOctets.size());
  // The key-sensitivity NPCR is counted over the 16 changes the cipher offers.
  EXPECT_EQ(result.differentials.key.front().npcr.count, 16u);
  // No cube-permutation measurement is reported for this cipher.
  for (const MetricRow& row : r.rows) EXPECT_EQ(row.metric.find("Cube permutation"), std::string::npos);
  // The probes see a change reach one cipher octet, the same in every image: the octet attack's
  // model, and the attack section runs it. It reads the image without the key from 3 constant
  // images and 2 spelling the 2880 octets' positions.
  ASSERT_TRUE(r.attack);
  EXPECT_TRUE(r.attack->plan.covered);
  EXPECT_EQ(r.attack->plan.kind, attack::AttackKind::octets);
  EXPECT_TRUE(r.attack->success);
  // Three constant images plus two position images make five chosen images.
  EXPECT_EQ(r.attack->chosenImages, 5u);
}

}  // namespace
}  // namespace chaosmix::analysis
