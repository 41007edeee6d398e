// SPDX-License-Identifier: BSD-3-Clause
// analyze: encrypts an image, runs the security measurements, the robustness to damage and the
// chosen-plaintext attack, and prints the report (text or JSON); optionally writes the
// self-contained HTML report. Several images: the image set (cli/analyze_set.h). The cipher is
// cube, fold, a control cipher, or any cipher behind two external commands
// (cli/command_cipher.h).

#include "cli/analyze_set.h"
#include "cli/cipher_options.h"
#include "cli/command_cipher.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/figures.h"
#include "cli/image_analysis.h"
#include "cli/interrupts.h"
#include "cli/option_checks.h"
#include "cli/progress_line.h"

#include <chaosmix/analysis.h>
#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/image_file.h>
#include <chaosmix/imagefile/key_text.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

// Filled by CLI11 when the command line is parsed (see addAnalyzeCommand), then read once when the
// command runs.
struct AnalyzeOptions {
  CipherOptions cipher;
  std::vector<std::string> images;
  std::string report;
  bool json = false;
  bool force = false;
  // Default seed 1, matching the help text of --seed.
  std::uint64_t seed = 1;
  // 0 means no randomness images are made; CLI11 checks any given value against
  // 1..kMaxRandomnessImages.
  std::size_t randomnessImages = 0;
  std::string summary;
  std::string reportDir;
  std::string figures;
  // 0 means -j was not given. An image set then uses the number of cores, unless commands force a
  // single job.
  std::size_t jobs = 0;
  std::size_t positions = analysis::kDifferentialPositions;
  std::string encryptCommand;
  std::string decryptCommand;
  // commandTimeout stays 0 unless --command-timeout is given; its range check (0.001 and up) keeps
  // a given value non-zero.
  double commandTimeout = 0;  // 0: not given
};

// A single command already counts as the commands' mode. That way commandSettingsOf reports the
// missing partner instead of falling back to demanding --cipher.
bool usesCommands(const AnalyzeOptions& options) {
  return !options.encryptCommand.empty() || !options.decryptCommand.empty();
}

// The key of the commands: --key HEX or --key-file FILE, whole octets in hex.
std::vector<std::uint8_t> commandKeyOf(const CipherOptions& options) {
  // --key wins over --key-file. A malformed hex string becomes a UsageError prefixed with "--key:
  // ".
  if (!options.key.empty()) {
    try {
      return parseHexKey(options.key);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--key: ") + e.what());
    }
  }
  // The key file's name is left out of the label when mayHoldAKey says the name itself may be a
  // key. This keeps a key typed in place of a file name out of error messages.
  if (options.keyFile.empty())
    throw UsageError("give the commands' key with --key HEX or --key-file FILE");
  // A key given where its file's name belongs is never echoed.
  const std::string option = imagefile::mayHoldAKey(options.keyFile)
                                 ? "--key-file"
                                 : "--key-file " + options.keyFile;
  try {
    // The file is read with a limit of 64 * 1024 octets, and its whole content is parsed as hex.
    const std::vector<std::uint8_t> bytes = readFileBytes(options.keyFile, 64 * 1024);
    std::vector<std::uint8_t> key =
        parseHexKey({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    // As for the other commands' key files (ssh's rule).
    struct stat status {};
    // Only regular files with any group or other permission bit set trigger the warning; the key
    // is still used. For example, mode 0644 prints "permissions 0644".
    if (::stat(options.keyFile.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & 077) != 0) {
      char mode[8];
      // The mode is masked to 07777, so at most four octal digits plus the terminator fit in the
      // 8-character buffer.
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
      const std::string name =
          imagefile::mayHoldAKey(options.keyFile)
              ? "the key file (its name is not shown: it looks like a key)"
              : "key file " + options.keyFile;
      writeMessageLine("warning: " + name + " can be read or changed by other users "
                       "(permissions " + mode + "; chmod 600 it)");
    }
    return key;
  } catch (const FileError& e) {
    // Both read and parse failures become UsageError under the same label, which already hides a
    // name that looks like a key.
    throw UsageError(option + ": " + e.reason());
  } catch (const std::invalid_argument& e) {
    throw UsageError(option + ": " + e.what());
  }
}

// The commands' settings, every option checked before any command runs. Throws UsageError.
CommandSettings commandSettingsOf(const AnalyzeOptions& options) {
  // The checks run in order, and the first one that fails throws. Options that only make sense for
  // built-in ciphers are refused with the reason.
  if (options.encryptCommand.empty() || options.decryptCommand.empty())
    throw UsageError("--encrypt-command and --decrypt-command go together: give both");
  const std::string leaveOut = "; the cipher is the one behind --encrypt-command and "
                               "--decrypt-command";
  if (!options.cipher.cipher.empty())
    throw UsageError("--cipher " + options.cipher.cipher + " cannot be given with the commands" +
                     leaveOut);
  if (options.cipher.rounds != 0)
    throw UsageError("--rounds cannot be given with the commands" + leaveOut +
                     " (give the rounds in the command lines)");
  if (options.randomnessImages != 0)
    throw UsageError("--randomness-images: the cipher images under random keys are made for "
                     "cube, fold and the control ciphers (128-bit keys), not for the commands");
  if (options.jobs > 1)
    throw UsageError("-j " + std::to_string(options.jobs) +
                     ": the commands run one call at a time, one image after another");
  // Each command line is passed to commandRefusal; an empty string means it is accepted, otherwise
  // the option's name prefixes the reason.
  for (const auto& [option, command] : {std::pair{"--encrypt-command", &options.encryptCommand},
                                        std::pair{"--decrypt-command", &options.decryptCommand}}) {
    const std::string refusal = commandRefusal(*command);
    if (!refusal.empty()) throw UsageError(std::string(option) + ": " + refusal);
  }
  CommandSettings settings;
  settings.encrypt = options.encryptCommand;
  settings.decrypt = options.decryptCommand;
  // The key is read last. A file read, and its permission warning, only happen once every other
  // option has passed.
  settings.key = commandKeyOf(options.cipher);
  // Without --command-timeout, CommandSettings keeps its own default timeout.
  if (options.commandTimeout != 0) settings.timeoutSeconds = options.commandTimeout;
  return settings;
}

// Every option checked before the work: the commands' settings, or none for --cipher.
std::optional<CommandSettings> checkCipherChoice(const AnalyzeOptions& options) {
  // With commands, the timeout is checked inside commandSettingsOf. Without them --command-timeout
  // has no use, so it is refused.
  if (usesCommands(options)) return commandSettingsOf(options);
  if (options.commandTimeout != 0)
    throw UsageError("--command-timeout is for --encrypt-command and --decrypt-command");
  if (options.cipher.cipher.empty())
    throw UsageError("--cipher is required (or --encrypt-command and --decrypt-command)");
  return std::nullopt;
}

// Writes the report text to standard output as raw octets.
void writeText(const std::string& text) {
  writeStandardOutput({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The analysis options; for a control cipher (`control` set) only the key and the
// measurements' choices count.
analysis::AnalysisOptions analysisOptionsOf(const AnalyzeOptions& options,
                                            const std::optional<controls::Control>& control) {
  analysis::AnalysisOptions analysisOptions;
  // This branch is left empty on purpose: the commands get their key from CommandSettings, and
  // only the seed and positions below apply.
  if (usesCommands(options)) {
    // The commands' key is theirs (CommandSettings); only the measurements' choices count.
  } else if (control) {
    analysisOptions.key = keyOf(options.cipher);
  } else {
    const CipherSettings settings = cipherSettings(options.cipher);
    analysisOptions.cipher = settings.cipher;
    analysisOptions.rounds = settings.rounds;
    analysisOptions.key = settings.key;
  }
  analysisOptions.seed = options.seed;
  analysisOptions.positions = options.positions;
  return analysisOptions;
}

// Handles the single-image path. The outputs are checked before the image is read, so a refused
// report path stops the run before any long analysis starts.
int runAnalyze(const AnalyzeOptions& options, const std::optional<CommandSettings>& commands,
               TemporaryTracker& tracker) {
  // A control cipher is looked up only without commands; with commands the cipher is the
  // session's.
  const std::optional<controls::Control> control =
      commands ? std::nullopt : controlOf(options.cipher);
  analysis::AnalysisOptions analysisOptions = analysisOptionsOf(options, control);
  // One image: its independent encryptions spread over the cores (an image set spreads its
  // images instead). The analysis keeps a cipher from outside on this thread.
  analysisOptions.threads = std::max(1u, std::thread::hardware_concurrency());
  // IMAGE is a required option and this path is reached only with exactly one image, so front()
  // exists.
  const std::string& imagePath = options.images.front();
  const Overwrite overwrite = options.force ? Overwrite::replace : Overwrite::refuse;
  if (!options.report.empty()) {
    checkOutputAllowed(options.report, imagePath, overwrite);
    // Leftover temporaries beside the report are removed before the new report is written through
    // a temporary.
    removeStaleTemporariesBeside(options.report);
  }
  if (!options.figures.empty()) checkFigureDirectory(options.figures, imagePath);
  const std::string inputName = displayName(imagePath, false);
  Console console(false);
  const DecodedImage decoded = readImageFile(imagePath);
  for (const std::string& notice : decoded.notices)
    console.message(inputName, "notice: " + notice);
  ImageAnalysis analysis;
  try {
    const ImageShape shape{decoded.image.rows, decoded.image.columns, decoded.image.planes};
    std::optional<CommandSession> session;
    // The session exists only inside the try block, and the tracker is given to it. The commands'
    // cipher is therefore used only while the analysis runs.
    if (commands) session.emplace(*commands, tracker);
    // For a built-in cipher, prepared is null; analyzeImage then works from the cipher, rounds and
    // key in analysisOptions.
    const std::shared_ptr<const ImageCipher> prepared =
        session   ? session->cipher(shape)
        : control ? controls::makeControl(*control, analysisOptions.key, shape)
                  : nullptr;
    ProgressLine progress(inputName);
    analysis = analyzeImage(decoded.image, analysisOptions, options.randomnessImages, 0,
                            prepared.get(), controlUnderKey(control, shape), progress.report());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(inputName + ": " + e.what());  // what the image cannot be used for
  }

  if (!options.report.empty()) {
    const std::string html =
        analysisPage(decoded.image, analysis, options.seed, options.randomnessImages);
    // Written atomically with mode 0666. The tracker records the temporary, so an interrupted
    // write can be cleaned up.
    writeFileAtomically(options.report,
                        {reinterpret_cast<const std::uint8_t*>(html.data()), html.size()},
                        overwrite, 0666, &tracker);
  }
  if (!options.figures.empty()) {
    const Image& plain = decoded.image;
    // The figures are rebuilt from the plain image's shape and octets together with the analysis
    // result and the seed.
    writeFigures(options.figures,
                 analysis::analysisFigures({plain.rows, plain.columns, plain.planes, plain.octets},
                                           analysis.result, options.seed),
                 &tracker);
  }
  const analysis::Report& report = analysis.result.report;
  // JSON adds the randomness results as a "randomness" member of the report tree. Text appends
  // NIST sections instead: one for the cipher image, and one for the keyed images when the
  // analysis produced them.
  if (options.json) {
    analysis::ReportNode all = analysis::reportTree(report);
    all.set("randomness", randomnessTree(analysis));
    writeText(analysis::renderJson(all));
  } else {
    std::string text = analysis::renderText(report);
    text += "\nRandomness of the cipher image's bits\n" +
            randomness::renderRandomnessText(analysis.cipherBits);
    if (analysis.keyed) {
      text += "\nRandomness of " + std::to_string(options.randomnessImages) +
              " cipher images under random keys\n" +
              randomness::renderRandomnessText(*analysis.keyed);
    }
    writeText(text);
  }
  // Failed tests are results, not errors, so the run ends with success whenever the analysis
  // completed.
  return kExitSuccess;
}

// Several images, or one with --summary or --report-dir: the image set.
int runAnalyzeImages(const AnalyzeOptions& options, TemporaryTracker& tracker) {
  // The cipher choice is checked before anything else, even on the image-set path, so option
  // errors surface before any file is touched.
  const std::optional<CommandSettings> commands = checkCipherChoice(options);
  // One image with neither --summary nor --report-dir takes the single-image path; everything else
  // is an image set.
  if (options.images.size() == 1 && options.summary.empty() && options.reportDir.empty())
    return runAnalyze(options, commands, tracker);
  if (!options.report.empty())
    throw UsageError("--report writes the page of one image; with several images, or with "
                     "--summary, use --report-dir DIR");
  AnalyzeSetOptions set;
  set.images = options.images;
  std::optional<CommandSession> session;
  if (commands) {
    session.emplace(*commands, tracker);
    // The lambda holds session by reference. This is valid because session is a local of this
    // function and outlives the runAnalyzeSet call below.
    set.cipherFor = [&session](const ImageShape& shape) { return session->cipher(shape); };
  } else {
    // Without commands the set uses either a control cipher, or (when controlOf gives none) the
    // built-in cipher cache inside runAnalyzeSet.
    set.control = controlOf(options.cipher);
  }
  set.analysis = analysisOptionsOf(options, set.control);
  set.randomnessImages = options.randomnessImages;
  set.summary = options.summary;
  set.reportDir = options.reportDir;
  set.figuresDir = options.figures;
  set.json = options.json;
  set.overwrite = options.force ? Overwrite::replace : Overwrite::refuse;
  // With commands, one job is forced. When -j was not given, jobs is 0 and the set would otherwise
  // spread work over all cores.
  set.jobs = session ? 1 : options.jobs;
  return runAnalyzeSet(set, tracker);
}

}  // namespace

// The options live in a shared_ptr captured by both the callback and the stored run. This keeps
// them alive after this function returns, while CLI11 fills them during parsing.
void addAnalyzeCommand(CLI::App& app, CommandRun& run) {
  CLI::App* command = app.add_subcommand(
      "analyze", "Encrypt an image and measure the cipher: histogram, entropy, correlation, "
                 "NPCR/UACI, key sensitivity, round trip, robustness to damage, speed, and "
                 "the chosen-plaintext attack");
  // make_shared value-initializes AnalyzeOptions, so every field starts at the default set in its
  // declaration.
  auto options = std::make_shared<AnalyzeOptions>();
  addCipherOptions(*command, options->cipher, true);
  command->add_option("IMAGE", options->images,
                      "the plain image (PNG, TIFF, BMP, JPEG, PGM or PPM; '-': stdin), or "
                      "several: an image set, summarized")
      ->required()
      ->option_text("IMAGE...");
  command->add_option("--report", options->report,
                      "also write a self-contained HTML page with the images, histograms, "
                      "adjacent-pixel plots and the table")
      ->option_text("FILE.html")
      ->check(namesSomething());
  command->add_flag("--json", options->json, "print the table as JSON instead of text");
  command->add_option("--seed", options->seed,
                      "seed of the changed octets, the changed pixel and flipped key bit of the "
                      "detail, the local entropy blocks and the damages (default 1)")
      ->check(nonNegative());
  command->add_option("--positions", options->positions,
                      "changed octets of the plaintext-sensitivity summary, drawn from the seed "
                      "besides the first and the last (default 100)")
      ->option_text("N")
      ->check(CLI::Range(0, 100000000));  // as a signed number: "-3" never wraps around
  command->add_flag("--force", options->force, "replace existing report and summary files");
  command
      ->add_option("--summary", options->summary,
                   "image set: write a CSV table with a row per image and measurement and the "
                   "aggregates (count, mean, minimum, maximum, passing, judged)")
      ->option_text("FILE.csv")
      ->check(namesSomething());
  command
      ->add_option("--report-dir", options->reportDir,
                   "image set: write each image's HTML page and index.html, the aggregates "
                   "linking the pages, into DIR (created if missing)")
      ->option_text("DIR")
      ->check(namesSomething());
  command
      ->add_option("--figures", options->figures,
                   "also write each chart of the report as an SVG file for a paper (histograms, "
                   "adjacent-pixel plots, NPCR/UACI over the cases, robustness) into DIR, "
                   "created if missing (its parent must exist); files of the figures' names are "
                   "replaced. An image set: DIR/NAME/ per image, NAME as its page's in "
                   "--report-dir")
      ->option_text("DIR")
      ->check(namesSomething());
  command
      ->add_option("-j,--jobs", options->jobs,
                   "images analysed at once in an image set (default: the number of cores)")
      ->check(CLI::Range(1, 1024));
  // The two command options are not checked here; their pairing and content are checked in
  // commandSettingsOf when the command runs.
  command
      ->add_option("--encrypt-command", options->encryptCommand,
                   "analyse the cipher behind two commands instead of --cipher: the command "
                   "that encrypts the PNG file {in} into the PNG file {out} under the key {key} "
                   "(hex), run by /bin/sh with the three replaced (quoted); see below")
      ->option_text("CMD");
  command->add_option("--decrypt-command", options->decryptCommand,
                      "the command that decrypts {in} into {out} under {key}")
      ->option_text("CMD");
  // The lower bound 0.001 keeps a given timeout non-zero, so 0 still means "not given".
  command
      ->add_option("--command-timeout", options->commandTimeout,
                   "seconds a command call may take before its process group is killed and "
                   "the analysis stops (default 60)")
      ->option_text("SECONDS")
      ->check(CLI::Range(0.001, kMaxCommandTimeout));
  command->add_option("--randomness-images", options->randomnessImages,
                      "also run the NIST SP 800-22 tests on M cipher images of the plain image "
                      "under M random keys (drawn from the seed), as M sequences; M in "
                      "1..100000, and M times the image's octets at most 2^28 (default 0: none)")
      ->option_text("M")
      ->check(countIn(1, kMaxRandomnessImages, "none"));
  command->footer(
      "Every test is judged at the significance level 0.05; the critical values at 0.05, 0.01\n"
      "and 0.001 follow the table. A summary of many cases (changed octets, flipped key bits)\n"
      "passes when no more cases fail than chance gives at that level. The NIST SP 800-22\n"
      "tests run on the cipher image's bits (octets in host order, most significant bit\n"
      "first) at the level 0.01; see 'chaosmix randomness --help'. A failed test is a\n"
      "result, not an error: the exit code is 0 whenever the analysis ran.\n"
      "Several images (or --summary, --report-dir) make an image set: the images are analysed\n"
      "on -j workers, one prepared cipher per image shape, and the aggregates are printed. An\n"
      "image that cannot be read or analysed is reported and skipped; the exit code is then 1,\n"
      "after the summaries of the others are written. The speed rows of a set leave out the\n"
      "preparation, which the images of a shape share.\n"
      "The structural probes test what the cipher is from outside (deterministic, affine over\n"
      "GF(2), lowest bit plane affine, histogram preserved, image-independent reach) and run\n"
      "the chosen-plaintext attacks whose model their findings fit; each verdict comes with the\n"
      "chance that an ideal cipher gets it. --cipher aes-ctr, aes-twoway, permutation or xor\n"
      "analyses a control cipher of known quality (AES from OpenSSL; no --rounds) in the same\n"
      "way.\n"
      "--encrypt-command and --decrypt-command analyse any cipher behind two commands (no\n"
      "--cipher, --rounds or --randomness-images): --key is then any whole number of octets in\n"
      "hex (1 to 1024; --key-file holds it too), its bits are flipped for key sensitivity, and\n"
      "each call runs '/bin/sh -c CMD' with {in}, {out} and {key} replaced. A call must exit\n"
      "with 0 after writing {out} as a PNG of the input's shape (gray stays gray); the first\n"
      "that does not stops the analysis (exit code 1). Calls run one at a time (a few hundred\n"
      "for a small image: the report's calls count them); see README.md.");
  // The callback only stores run; the work starts later, when the caller invokes run with its
  // TemporaryTracker.
  command->callback([&run, options] {
    run = [options](TemporaryTracker& tracker) { return runAnalyzeImages(*options, tracker); };
  });
}

}  // namespace chaosmix::cli
