// SPDX-License-Identifier: BSD-3-Clause
// `chaosmix randomness` run as a separate process: the JSON shape, the bit order of each kind of
// input, the tests that do not apply, the two arithmetics, and bad calls.

#include "tool_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace chaosmix::randomness {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;  // keeps the order of the keys as written
using cli::testing::runTool;

// Each test gets its own scratch directory, which is emptied before the test and removed after it;
// `write` puts input files there, and every run of the tool is handed that directory through
// `runTool`'s second argument.
class RandomnessTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The gtest random seed is the same for the whole run, so the test name is what keeps each
    // test's directory apart from the others.
    scratch_ = fs::temp_directory_path() /
               ("chaosmix-randomness-" + std::to_string(::testing::UnitTest::GetInstance()
                                                            ->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes files left by an earlier run with the same seed and test name, such
    // as an old `r.html`, which would otherwise make the first report write in
    // ReportIsWrittenOnceAndNotOverwritten fail.
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // Binary mode keeps the bytes exactly as given, with no newline translation. The temporary
  // stream is flushed and closed at the end of the statement, before the path is returned to the
  // tool.
  fs::path write(const std::string& name, const std::string& content) {
    const fs::path p = scratch_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  // A nonzero exit is recorded as a failure together with stderr, but parsing still goes ahead; if
  // stdout is then empty, `Json::parse` throws and the test stops there.
  Json runJson(std::vector<std::string> args) {
    args.insert(args.begin(), "randomness");
    args.push_back("--json");
    const auto r = runTool(args, scratch_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Json::parse(r.out);
  }

  fs::path scratch_;
};

// Reads the whole e file as raw octets so the tests can re-encode the same bits in other forms.
std::string eOctets() {
  std::ifstream in(CHAOSMIX_E_BITS, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// With no count or length options, the whole 10^6-bit file is one sequence. The second number of
// each expected pair is how many P-values that test gives per sequence: one per template, per
// excursion state, or per serial statistic.
TEST_F(RandomnessTool, JsonShapeOnTheBitsOfE) {
  const Json j = runJson({"--input", "binary", CHAOSMIX_E_BITS});
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // `ordered_json` yields keys in the order the tool wrote them, so this check and the field list
  // below also fix the output order.
  EXPECT_EQ(keys.size(), 4u);
  EXPECT_EQ(j["bits_per_sequence"], 1000000);
  EXPECT_EQ(j["sequences"], 1);
  EXPECT_EQ(j["alpha"], 0.01);
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"frequency", 1}, {"block_frequency", 1}, {"cumulative_sums_forward", 1},
      {"cumulative_sums_backward", 1}, {"runs", 1}, {"longest_run", 1}, {"rank", 1}, {"dft", 1},
      {"non_overlapping_template", 148}, {"overlapping_template", 1}, {"universal", 1},
      {"approximate_entropy", 1}, {"random_excursions", 8}, {"random_excursions_variant", 18},
      {"serial", 2}, {"linear_complexity", 1}};
  ASSERT_EQ(j["tests"].size(), expected.size());
  for (std::size_t t = 0; t < expected.size(); ++t) {
    const Json& test = j["tests"][t];
    EXPECT_EQ(test["name"], expected[t].first);
    std::vector<std::string> fields;
    for (const auto& [k, v] : test.items()) fields.push_back(k);
    EXPECT_EQ(fields, (std::vector<std::string>{"name", "p_values", "proportion",
                                                "proportion_interval", "uniformity_p", "passed"}))
        << expected[t].first;
    // `p_values` holds one array per sequence, and each array holds one entry per line of the
    // test.
    ASSERT_EQ(test["p_values"].size(), 1u);
    EXPECT_EQ(test["p_values"][0].size(), expected[t].second) << expected[t].first;
    EXPECT_TRUE(test["uniformity_p"].is_null());  // one sequence
  }
  // The printed 2.8.8 and 2.14.8 values, and the state -1 that fails.
  EXPECT_NEAR(j["tests"][9]["p_values"][0][0].get<double>(), 0.110434, 1e-6);
  // With a single sequence, `passed` follows the P-values directly: frequency passes, while
  // random_excursions fails because one state falls below alpha even though its other seven do
  // not.
  EXPECT_NEAR(j["tests"][12]["p_values"][0][3].get<double>(), 0.007779, 1e-6);
  EXPECT_EQ(j["tests"][12]["passed"], false);
  EXPECT_EQ(j["tests"][0]["passed"], true);
  // The document's arithmetic.
  const Json c = runJson({"--input", "binary", "--corrected", CHAOSMIX_E_BITS});
  EXPECT_NEAR(c["tests"][9]["p_values"][0][0].get<double>(), 0.159027, 1e-6);
}

TEST_F(RandomnessTool, AsciiAndBinaryGiveTheSameBits) {
  // 12500 octets are 100000 bits, which is the `bits_per_sequence` expected below.
  const std::string octets = eOctets().substr(0, 12500);
  std::string text;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    // Bits are written most significant first. For example, octet 0xA0 becomes "10100000", so the
    // ascii and binary readers must both take bits MSB first for the results to match.
    for (int b = 7; b >= 0; --b) text += ((static_cast<unsigned char>(octets[i]) >> b) & 1) ? '1' : '0';
    // A newline follows every eighth octet (64 bits) and a space follows the others; neither may
    // count as a bit.
    text += i % 8 == 7 ? "\n" : " ";  // separators are ignored
  }
  const Json a = runJson({"--input", "ascii", write("e.txt", text).string()});
  const Json b = runJson({"--input", "binary", write("e.bin", octets).string()});
  EXPECT_EQ(a["bits_per_sequence"], 100000);
  EXPECT_EQ(a["tests"], b["tests"]);
}

TEST_F(RandomnessTool, ImagesGiveTheirOctetsColumnByColumn) {
  // A 64 x 48 gray PGM whose rows differ: the image's octets in host order (column-major)
  // written as a raw file must give the same results.
  const std::size_t width = 64, height = 48;
  // A fixed seed makes the image the same on every run.
  std::mt19937 rng(5);
  std::vector<std::uint8_t> rowMajor(width * height);
  for (std::size_t r = 0; r < height; ++r) {
    for (std::size_t c = 0; c < width; ++c) {
      // Rows 0..23 get a full random byte and rows 24..47 only the low nibble, so the two halves
      // of the image differ and the row order changes the bit stream.
      rowMajor[r * width + c] = static_cast<std::uint8_t>(r < height / 2 ? rng() : rng() & 0x0F);
    }
  }
  // A binary gray PGM header with maxval 255, followed by one byte per pixel, row after row.
  std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  pgm.append(rowMajor.begin(), rowMajor.end());
  std::string host, fileOrder(rowMajor.begin(), rowMajor.end());
  // Column-major copy: host[c * 48 + r] = rowMajor[r * 64 + c], so each column's 48 pixels from
  // top to bottom come before the next column's.
  for (std::size_t c = 0; c < width; ++c) {
    for (std::size_t r = 0; r < height; ++r) host += static_cast<char>(rowMajor[r * width + c]);
  }
  // Without `--input`, the path is read as an image; the BadCalls case with the e file shows that
  // a non-image is refused in this mode.
  const Json image = runJson({write("i.pgm", pgm).string()});
  const Json raw = runJson({"--input", "binary", write("host.bin", host).string()});
  const Json rowOrder = runJson({"--input", "binary", write("rows.bin", fileOrder).string()});
  EXPECT_EQ(image["tests"], raw["tests"]);
  // The row-order file must give different results, which shows that the tool's column-by-column
  // order is what matched above.
  EXPECT_NE(image["tests"], rowOrder["tests"]);
}

TEST_F(RandomnessTool, SequencesAndTestsThatDoNotApply) {
  // 10 sequences of 100000 bits use exactly the 10^6 bits of the file.
  const Json j = runJson({"--input", "binary", "--bits-per-sequence", "100000", "--sequences",
                          "10", CHAOSMIX_E_BITS});
  EXPECT_EQ(j["sequences"], 10);
  // Universal is index 10. At 100000 bits it is not applicable (WorkedExamples shows it needs at
  // least 387840), so each sequence's P-value is null, and a test that applies to no sequence gets
  // no proportion and no verdict.
  const Json& universal = j["tests"][10];
  ASSERT_EQ(universal["p_values"].size(), 10u);
  EXPECT_TRUE(universal["p_values"][3][0].is_null());
  EXPECT_TRUE(universal["proportion"].is_null());
  EXPECT_TRUE(universal["passed"].is_null());
  const Json& freq = j["tests"][0];
  // Ten sequences are enough for a uniformity P-value, and the interval is a two-number [low,
  // high] array.
  EXPECT_TRUE(freq["uniformity_p"].is_number());
  EXPECT_EQ(freq["proportion_interval"].size(), 2u);
  EXPECT_TRUE(freq["passed"].is_boolean());
  // A count alone divides the stream.
  const Json four = runJson({"--input", "binary", "--sequences", "4", CHAOSMIX_E_BITS});
  // 10^6 bits / 4 sequences = 250000 bits each.
  EXPECT_EQ(four["bits_per_sequence"], 250000);
  EXPECT_EQ(four["tests"][0]["p_values"].size(), 4u);
}

TEST_F(RandomnessTool, BadCalls) {
  const std::string e = CHAOSMIX_E_BITS;
  struct Case { std::vector<std::string> args; int code; std::string fragment; };
  // Exit 2 marks a usage error in the options, and exit 1 a failure with the input: 2000000 bits,
  // or 11 x 100000, ask for more than the file's 10^6 bits. The bare e file is taken as an image
  // and refused with its name in the message.
  const std::vector<Case> cases = {
      {{"--alpha", "0", e}, 2, "alpha"},
      {{"--alpha", "1.5", e}, 2, "alpha"},
      {{"--input", "text", e}, 2, "--input"},
      {{"--serial-m", "1", e}, 2, "serial"},
      {{"--non-overlapping-m", "22", e}, 2, "non-overlapping"},
      {{"--universal-q", "100", e}, 2, "universal"},
      {{"--input", "binary", "--bits-per-sequence", "2000000", e}, 1, "fewer than"},
      {{"--input", "binary", "--bits-per-sequence", "100000", "--sequences", "11", e}, 1,
       "fewer than"},
      {{(scratch_ / "missing.png").string()}, 1, "missing.png"},
      {{"--input", "ascii", write("empty.txt", "no bits here").string()}, 1, "no bits"},
      {{e}, 1, "e-1e6.bin"},  // not an image
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "randomness");
    const auto r = runTool(args, scratch_);
    // `args.back()` is the input path, which labels the failing case.
    EXPECT_EQ(r.exitCode, c.code) << args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    // Errors go only to stderr; a failed call must print no partial result.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// Every option is checked before any input is read: a value out of its range is a usage error
// naming the option and its range, however long the work it would have asked for; the values at
// the ends of the ranges get as far as reading the (missing) input.
TEST_F(RandomnessTool, OptionsOutOfRangeAreRefusedBeforeTheInputIsRead) {
  // This file is never created, so an option that passes validation reaches input reading and
  // fails there with exit 1.
  const std::string missing = (scratch_ / "missing.bin").string();
  struct Case { std::vector<std::string> args; std::string fragment; };
  // Besides single ranges, the last two cases check rules between options: the block length
  // against m, and `--universal-q` given without `--universal-l`. A negative value is refused by
  // the number parser before any range check.
  const std::vector<Case> refused = {
      {{"--linear-complexity-m", "1000000"}, "--linear-complexity-m: must lie in 500..5000"},
      {{"--linear-complexity-m", "499"}, "--linear-complexity-m: must lie in 500..5000"},
      {{"--universal-l", "5"}, "--universal-l: must lie in 6..16 (0: from the length)"},
      {{"--universal-l", "17"}, "--universal-l: must lie in 6..16"},
      {{"--sequences", "0"}, "--sequences: must lie in 1..2147483648"},
      {{"--bits-per-sequence", "0"}, "--bits-per-sequence: must lie in 1..2147483648"},
      {{"--bits-per-sequence", "-1"}, "--bits-per-sequence: must be a whole number"},
      {{"--non-overlapping-blocks", "101"}, "--non-overlapping-blocks: must lie in 1..100"},
      {{"--non-overlapping-m", "1"}, "--non-overlapping-m: must lie in 2..21"},
      {{"--overlapping-m", "33"}, "--overlapping-m: must lie in 1..32"},
      {{"--approximate-entropy-m", "24"}, "--approximate-entropy-m: must lie in 1..23"},
      {{"--serial-m", "25"}, "--serial-m: must lie in 2..24"},
      {{"--block-frequency-m", "0"}, "--block-frequency-m: must lie in 1..2147483648"},
      {{"--jobs", "0"}, "--jobs: must lie in 1..1024"},
      {{"--overlapping-m", "10", "--overlapping-block-length", "9"},
       "--overlapping-block-length (9) must be at least --overlapping-m (10)"},
      {{"--universal-q", "5"}, "--universal-q needs --universal-l"},
  };
  for (const Case& c : refused) {
    std::vector<std::string> args = c.args;
    // The fixed prefix goes first and the path last, so each case's options sit between them.
    args.insert(args.begin(), {"randomness", "--input", "binary"});
    args.push_back(missing);
    const auto r = runTool(args, scratch_);
    EXPECT_EQ(r.exitCode, 2) << c.args.front() << ": " << r.err;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    // The missing file is not named, which shows the refusal came before any attempt to open it.
    EXPECT_EQ(r.err.find("missing.bin"), std::string::npos) << r.err;
  }
  // These are the ends of the ranges, plus `--universal-l 0` (length-derived) and a
  // `--universal-q` that comes with `--universal-l`.
  const std::vector<std::vector<std::string>> accepted = {
      {"--linear-complexity-m", "500"}, {"--linear-complexity-m", "5000"},
      {"--universal-l", "0"},           {"--universal-l", "6"},
      {"--universal-l", "16", "--universal-q", "1"},
      {"--sequences", "1"},             {"--non-overlapping-blocks", "100"},
      {"--jobs", "1"}};
  for (const std::vector<std::string>& values : accepted) {
    std::vector<std::string> args = values;
    args.insert(args.begin(), {"randomness", "--input", "binary"});
    args.push_back(missing);
    const auto r = runTool(args, scratch_);
    // Exit 1 together with the missing file in the message shows that validation let the value
    // through.
    EXPECT_EQ(r.exitCode, 1) << values.front() << ": " << r.err;
    EXPECT_NE(r.err.find("missing.bin"), std::string::npos) << r.err;
  }
}

// A block length the sequence cannot carry is n/a, with its reason; short of NIST's size rule the
// program's arithmetic computes the P-value as the program does, and warns.
TEST_F(RandomnessTool, ApproximateEntropyOnTooFewBitsIsNotApplicableOrWarned) {
  // Seven bits are too few for the default approximate-entropy block length, so both the JSON
  // P-value and `passed` are null.
  const fs::path seven = write("seven.txt", "0101101");
  const Json j = runJson({"--input", "ascii", seven.string()});
  const Json& apEn = j["tests"][11];
  ASSERT_EQ(apEn["name"], "approximate_entropy");
  EXPECT_TRUE(apEn["p_values"][0][0].is_null()) << apEn.dump();
  EXPECT_TRUE(apEn["passed"].is_null()) << apEn.dump();
  // Without `--json`, the human-readable output on stdout carries the reason for n/a.
  const auto text = runTool({"randomness", "--input", "ascii", seven.string()}, scratch_);
  EXPECT_NE(text.out.find("needs m + 1 <= n"), std::string::npos) << text.out;

  struct Case { std::string m; bool warned; };
  // The rule asks for m < floor(log2 100000) - 5 = 16 - 5 = 11. So m = 10 runs quietly, while 11
  // and 12 still compute (exit 0) but warn.
  for (const Case& c : {Case{"10", false}, Case{"11", true}, Case{"12", true}}) {
    // 10^5 bits: floor(log2 n) - 5 = 11.
    const auto r = runTool({"randomness", "--input", "binary", "--bits-per-sequence", "100000",
                            "--sequences", "1", "--approximate-entropy-m", c.m, CHAOSMIX_E_BITS},
                           scratch_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The warning goes to stdout and quotes the m that was given.
    EXPECT_EQ(r.out.find("warning: approximate entropy with m = " + c.m) != std::string::npos,
              c.warned)
        << r.out;
  }
}

TEST_F(RandomnessTool, ReportIsWrittenOnceAndNotOverwritten) {
  const fs::path report = scratch_ / "r.html";
  // `--report` may follow the input path.
  const auto first = runTool({"randomness", "--input", "binary", "--bits-per-sequence", "100000",
                              CHAOSMIX_E_BITS, "--report", report.string()},
                             scratch_);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  std::ifstream in(report);
  const std::string html((std::istreambuf_iterator<char>(in)), {});
  // The report holds both a results table and an SVG plot of the P-values.
  EXPECT_NE(html.find("<table class=\"randomness\">"), std::string::npos);
  EXPECT_NE(html.find("<svg class=\"pvalues\""), std::string::npos);
  const auto second = runTool({"randomness", "--input", "binary", CHAOSMIX_E_BITS, "--report",
                               report.string()},
                              scratch_);
  // A report that already exists is refused with the input-failure code rather than overwritten.
  EXPECT_EQ(second.exitCode, 1);
}

}  // namespace
}  // namespace chaosmix::randomness
