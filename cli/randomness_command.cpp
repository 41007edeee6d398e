// SPDX-License-Identifier: BSD-3-Clause
// randomness: the NIST SP 800-22 tests on the bits of image files, raw files or '0'/'1' text.

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/interrupts.h"
#include "cli/option_checks.h"

#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/image_file.h>
#include <chaosmix/randomness_report.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

using randomness::Arithmetic;
using randomness::BitSequence;

// Filled by the parser through a shared pointer and copied into runRandomness. A zero in
// bitsPerSequence, sequences or jobs means the value is derived there.
struct RandomnessOptions {
  std::vector<std::string> files;
  std::string input = "image";
  std::size_t bitsPerSequence = 0;
  std::size_t sequences = 0;
  double alpha = 0.01;
  randomness::Parameters parameters;
  bool corrected = false;
  bool json = false;
  // Empty means no HTML page is written; namesSomething refuses an empty value given explicitly.
  std::string report;
  bool force = false;
  std::size_t jobs = 0;
};

// The sequence length used when neither length nor count is given and the stream holds at least
// 100 such sequences.
constexpr std::size_t kDefaultSequenceBits = 1000000;
// The most octets the binary and ascii inputs are read to, all files together: 2^31 bits (2147
// sequences of 10^6 bits; the usual analyses take 1000), 2^28 characters of text.
constexpr std::size_t kMaxStreamOctets = std::size_t{1} << 28;
// 2^31 bits: the upper end of the count options' ranges.
constexpr std::uint64_t kMaxStreamBits = std::uint64_t{8} * kMaxStreamOctets;

// The bits of every file, in order, one stream.
BitSequence readStream(const RandomnessOptions& options, Console& console) {
  // Octets collect the image and binary inputs, text collects the ascii input; each run fills only
  // one of them.
  std::vector<std::uint8_t> octets;
  std::string text;
  for (const std::string& file : options.files) {
    if (options.input == "image") {
      // An image is decoded whole; only the binary and ascii reads below are held to
      // kMaxStreamOctets.
      const DecodedImage decoded = readImageFile(file);
      for (const std::string& notice : decoded.notices)
        console.message(displayName(file, false), "notice: " + notice);
      octets.insert(octets.end(), decoded.image.octets.begin(), decoded.image.octets.end());
    } else {
      // Both buffers are counted so the cap covers all files together: after a first file of 2^27
      // octets, the next is read to at most 2^27 more.
      const std::size_t read = octets.size() + text.size();
      const std::vector<std::uint8_t> bytes = readFileBytes(file, kMaxStreamOctets - read);
      if (options.input == "binary") octets.insert(octets.end(), bytes.begin(), bytes.end());
      else text.append(bytes.begin(), bytes.end());
    }
  }
  return options.input == "ascii" ? BitSequence::fromAscii(text) : BitSequence::fromOctets(octets);
}

int runRandomness(RandomnessOptions options, TemporaryTracker& tracker) {
  // --input is checked here, not while parsing.
  if (options.input != "image" && options.input != "binary" && options.input != "ascii") {
    throw UsageError("--input must be image, binary or ascii");
  }
  // Written as a negation so that NaN, for which both comparisons are false, is refused too.
  if (!(options.alpha > 0 && options.alpha < 1)) throw UsageError("--alpha must lie in (0, 1)");
  options.parameters.arithmetic = options.corrected ? Arithmetic::document : Arithmetic::reference;
  // The checks that join two options; each option's own range is checked while parsing.
  const randomness::Parameters& p = options.parameters;
  // The checks that join two options come before validateParameters, so their messages name the
  // options.
  if (p.overlappingBlockLength < p.overlappingTemplateLength)
    throw UsageError("--overlapping-block-length (" + std::to_string(p.overlappingBlockLength) +
                     ") must be at least --overlapping-m (" +
                     std::to_string(p.overlappingTemplateLength) + ")");
  if (p.universalInitBlocks != 0 && p.universalBlockLength == 0)
    throw UsageError("--universal-q needs --universal-l (Q = 10 * 2^L by default)");
  try {
    // Its std::invalid_argument is reported as a usage error, like the checks above.
    randomness::validateParameters(options.parameters);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  const Overwrite overwrite = options.force ? Overwrite::replace : Overwrite::refuse;
  // The output checks run before any input is read, so a refused report path stops the command
  // before the tests run.
  if (!options.report.empty()) {
    for (const std::string& file : options.files)
      checkOutputAllowed(options.report, file, overwrite);
    removeStaleTemporariesBeside(options.report);
  }
  Console console(false);
  const BitSequence stream = readStream(options, console);
  const std::size_t total = stream.size();
  if (total == 0) throw std::runtime_error("the input holds no bits");
  // With neither option, 3,500,000 bits give one sequence of 3,500,000 bits; 2×10^8 bits give 200
  // sequences of 10^6. With --sequences 3 on 10 bits, n = 3 and one bit is left unused.
  std::size_t n = options.bitsPerSequence;
  if (n == 0 && options.sequences != 0) n = total / options.sequences;
  if (n == 0) n = total >= 100 * kDefaultSequenceBits ? kDefaultSequenceBits : total;
  std::size_t m = options.sequences != 0 ? options.sequences : total / n;
  // m is 0 when n exceeds the stream: --bits-per-sequence 2000 on 1000 bits reports "fewer than 1
  // sequences of 2000". Comparing m with total / n rather than n * m with total keeps the product
  // from overflowing: --sequences 5 with 300 bits each on 1000 bits fails since 5 > 3.
  if (m == 0 || n > total || m > total / n) {
    throw std::runtime_error("the input holds " + std::to_string(total) + " bits, fewer than " +
                             std::to_string(std::max<std::size_t>(m, 1)) + " sequences of " +
                             std::to_string(n) + " bits");
  }
  std::vector<BitSequence> sequences;
  sequences.reserve(m);
  // Sequences are cut one after another from the start; the check above keeps every slice within
  // the stream.
  for (std::size_t i = 0; i < m; ++i) sequences.push_back(stream.slice(i * n, n));
  // With no --jobs, the hardware thread count is used; when that count is unknown (0), one thread
  // is used.
  const unsigned threads = static_cast<unsigned>(
      options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency()));
  randomness::SetReport report =
      randomness::runAndJudge(sequences, n, options.parameters, options.alpha, threads);
  std::string source = "input: ";
  // Up to four files are all named; with more, the first three and then the count, e.g. "a, b, c,
  // ... (5 files)".
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    if (i == 3 && options.files.size() > 4) {
      source += ", ... (" + std::to_string(options.files.size()) + " files)";
      break;
    }
    source += (i ? ", " : "") + displayName(options.files[i], false);
  }
  // The unused bits are those after the last whole sequence: total - n * m.
  report.facts.push_back(source + " (" + options.input + ", " + std::to_string(total) +
                         " bits; " + std::to_string(total - n * m) + " left unused)");

  if (!options.report.empty()) {
    const std::string html = randomness::renderRandomnessHtml(report, "chaosmix randomness");
    // The page is written through the tracker before anything goes to standard output.
    writeFileAtomically(options.report,
                        {reinterpret_cast<const std::uint8_t*>(html.data()), html.size()},
                        overwrite, 0666, &tracker);
  }
  const std::string out = options.json ? randomness::renderRandomnessJson(report)
                                       : randomness::renderRandomnessText(report);
  writeStandardOutput({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()});
  // Failed tests still give success: they are results, not errors.
  return kExitSuccess;
}

}  // namespace

// Parsing only records the options; the callback leaves in `run` a closure that holds the shared
// options, so runRandomness runs later with the caller's tracker, after this function has
// returned.
void addRandomnessCommand(CLI::App& app, CommandRun& run) {
  CLI::App* command = app.add_subcommand(
      "randomness", "Run the fifteen NIST SP 800-22 Rev. 1a statistical tests on the bits of "
                    "image files, raw files or '0'/'1' text");
  auto o = std::make_shared<RandomnessOptions>();
  command->add_option("FILE", o->files, "input files, read in order as one stream ('-': stdin)")
      ->required();
  command->add_option("--input", o->input,
                      "image (default): the octets of images (any format the tool reads) in host "
                      "order; "
                      "binary: any file's octets; ascii: the characters '0' and '1'")
      ->option_text("image|binary|ascii");
  command->add_option("--bits-per-sequence", o->bitsPerSequence,
                      "bits per sequence, 1..2^31 (default: the stream divided by --sequences, "
                      "else the whole stream, or 10^6 when the stream holds at least 100 such "
                      "sequences)")
      ->option_text("N")
      ->check(countIn(1, kMaxStreamBits));
  command->add_option("--sequences", o->sequences,
                      "number of sequences, 1..2^31 (default: as many as the stream holds)")
      ->option_text("M")
      ->check(countIn(1, kMaxStreamBits));
  command->add_option("--alpha", o->alpha, "significance level (default 0.01)");
  command->add_flag("--corrected", o->corrected,
                    "the document's formulas where NIST's reference program departs from them "
                    "(default: the program's arithmetic, as in published tables)");
  auto& p = o->parameters;
  command->add_option("--block-frequency-m", p.blockFrequencyBlockLength,
                      "block frequency: block length M, 1..2^31 (default 128)")
      ->check(countIn(1, kMaxStreamBits));
  command->add_option("--non-overlapping-m", p.nonOverlappingTemplateLength,
                      "non-overlapping template: template length m, 2..21 (default 9: all 148 "
                      "aperiodic templates)")
      ->check(countIn(2, 21));
  command->add_option("--non-overlapping-blocks", p.nonOverlappingBlocks,
                      "non-overlapping template: number of blocks N, 1..100 (default 8)")
      ->check(countIn(1, 100));
  command->add_option("--overlapping-m", p.overlappingTemplateLength,
                      "overlapping template: template length m, 1..32 (default 9)")
      ->check(countIn(1, 32));
  command->add_option("--overlapping-block-length", p.overlappingBlockLength,
                      "overlapping template: block length M, m..2^31 (default 1032)")
      ->check(countIn(1, kMaxStreamBits));
  command->add_option("--universal-l", p.universalBlockLength,
                      "universal: block length L, 6..16 (default or 0: from the length)")
      ->check(countIn(6, 16, "from the length"));
  command->add_option("--universal-q", p.universalInitBlocks,
                      "universal: initialization blocks Q, 1..2^31 (default or 0: 10 * 2^L; "
                      "needs --universal-l)")
      ->check(countIn(1, kMaxStreamBits, "10 * 2^L"));
  command->add_option("--approximate-entropy-m", p.approximateEntropyBlockLength,
                      "approximate entropy: block length m, 1..23 (default 10)")
      ->check(countIn(1, 23));
  command->add_option("--serial-m", p.serialBlockLength,
                      "serial: block length m, 2..24 (default 16)")
      ->check(countIn(2, 24));
  command->add_option("--linear-complexity-m", p.linearComplexityBlockLength,
                      "linear complexity: block length M, 500..5000 (default 500)")
      ->check(countIn(500, 5000));
  command->add_flag("--json", o->json, "print the results as JSON instead of a table");
  command->add_option("--report", o->report,
                      "also write an HTML page: the table and a histogram of each test's "
                      "P-values")
      ->option_text("FILE.html")
      ->check(namesSomething());
  command->add_flag("--force", o->force, "replace an existing report file");
  command->add_option("-j,--jobs", o->jobs,
                      "sequences tested at once, 1..1024 (default: all cores)")
      ->check(countIn(1, 1024));
  command->footer(
      "Bit order: an image gives its octets in host order (cells column-major, i.e. down each\n"
      "column of the picture, then the next column; planes red, green, blue one after the\n"
      "other), and every octet gives 8 bits, most significant first. --input binary reads a\n"
      "file's octets in file order, most significant bit first; --input ascii reads '0' and '1'\n"
      "and ignores every other character (NIST's data files). All files form one stream, cut\n"
      "into sequences from its start; the bits after the last whole sequence are not used.\n"
      "A test that does not apply to the length (too short, too few cycles) shows n/a (JSON:\n"
      "null). With several sequences, each test passes when the proportion of sequences with\n"
      "P >= alpha lies in its interval and the P-values are uniform (P_T >= 0.0001). A failed\n"
      "test is a result, not an error: the exit code is 0 whenever the tests ran.");
  command->callback(
      [&run, o] { run = [o](TemporaryTracker& tracker) { return runRandomness(*o, tracker); }; });
}

}  // namespace chaosmix::cli
