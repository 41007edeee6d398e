// SPDX-License-Identifier: BSD-3-Clause
// analyze: encrypts an image, runs the security measurements, the robustness to damage and the
// chosen-plaintext attack, and prints the report (text or JSON); optionally writes the
// self-contained HTML report.

#include "cli/atomic_write.h"
#include "cli/cipher_options.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/image_io.h"

#include <chaosmix/analysis.h>
#include <chaosmix/analysis_randomness.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace chaosmix::cli {

namespace {

constexpr double kRandomnessAlpha = 0.01;

struct AnalyzeOptions {
  CipherOptions cipher;
  std::string image;
  std::string report;
  bool json = false;
  bool force = false;
  std::uint64_t seed = 1;
  std::size_t randomnessImages = 0;
  std::size_t positions = analysis::kDifferentialPositions;
};

analysis::ImageView viewOf(const Image& image) {
  return {image.rows, image.columns, image.planes, image.octets};
}

Image imageLike(const Image& shape, std::vector<std::uint8_t> octets) {
  return {shape.rows, shape.columns, shape.planes, std::move(octets)};
}

void writeText(const std::string& text) {
  writeStandardOutput({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

int runAnalyze(const AnalyzeOptions& options) {
  const CipherSettings settings = cipherSettings(options.cipher);
  const Overwrite overwrite = options.force ? Overwrite::replace : Overwrite::refuse;
  if (!options.report.empty()) {
    try {
      checkOutputAllowed(options.report, options.image, overwrite);
    } catch (const WriteError& e) {
      throw std::runtime_error(options.report + ": " + e.what());
    }
  }
  const std::string inputName = displayName(options.image, false);
  Console console(false);
  DecodedImage decoded;
  analysis::CipherAnalysis result;
  randomness::SetReport cipherBits;
  std::optional<randomness::SetReport> keyed;
  try {
    decoded = readImageFile(options.image);
    for (const std::string& notice : decoded.notices)
      console.message(inputName, "notice: " + notice);
    analysis::AnalysisOptions analysisOptions;
    analysisOptions.cipher = settings.cipher;
    analysisOptions.rounds = settings.rounds;
    analysisOptions.key = settings.key;
    analysisOptions.seed = options.seed;
    analysisOptions.positions = options.positions;
    result = analysis::analyzeCipher(viewOf(decoded.image), analysisOptions);
    cipherBits = analysis::cipherImageRandomness(result.cipherOctets, {}, kRandomnessAlpha);
    if (options.randomnessImages != 0) {
      keyed = analysis::keyedCipherRandomness(viewOf(decoded.image), analysisOptions,
                                              options.randomnessImages, {}, kRandomnessAlpha, 0);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(inputName + ": " + e.what());
  }

  const Image& plain = decoded.image;
  const Image cipher = imageLike(plain, result.cipherOctets);
  const Image decrypted = imageLike(plain, result.decryptedOctets);
  if (!options.report.empty()) {
    const analysis::EncodedImages images{encodePng(plain, EncodeEffort::compact),
                                         encodePng(cipher, EncodeEffort::fast),
                                         encodePng(decrypted, EncodeEffort::compact)};
    std::string appendix =
        randomness::renderRandomnessSection(cipherBits, "Randomness of the cipher image's bits");
    if (keyed) {
      appendix += randomness::renderRandomnessSection(
          *keyed, "Randomness of " + std::to_string(options.randomnessImages) +
                      " cipher images under random keys");
    }
    const std::string html = analysis::renderHtml(result.report, viewOf(plain), viewOf(cipher),
                                                  images, options.seed, appendix,
                                                  result.robustness);
    try {
      writeFileAtomically(options.report,
                          {reinterpret_cast<const std::uint8_t*>(html.data()), html.size()},
                          overwrite);
    } catch (const WriteError& e) {
      throw std::runtime_error(options.report + ": " + e.what());
    }
  }
  if (options.json) {
    using Json = nlohmann::ordered_json;
    Json all = Json::parse(analysis::renderJson(result.report));
    Json section;
    section["cipher_image"] = Json::parse(randomness::renderRandomnessJson(cipherBits));
    section["random_keys"] =
        keyed ? Json::parse(randomness::renderRandomnessJson(*keyed)) : Json(nullptr);
    all["randomness"] = std::move(section);
    writeText(all.dump(2) + "\n");
  } else {
    std::string text = analysis::renderText(result.report);
    text += "\nRandomness of the cipher image's bits\n" +
            randomness::renderRandomnessText(cipherBits);
    if (keyed) {
      text += "\nRandomness of " + std::to_string(options.randomnessImages) +
              " cipher images under random keys\n" + randomness::renderRandomnessText(*keyed);
    }
    writeText(text);
  }
  return kExitSuccess;
}

}  // namespace

void addAnalyzeCommand(CLI::App& app, CommandRun& run) {
  CLI::App* command = app.add_subcommand(
      "analyze", "Encrypt an image and measure the cipher: histogram, entropy, correlation, "
                 "NPCR/UACI, key sensitivity, round trip, robustness to damage, speed, and "
                 "the chosen-plaintext attack");
  auto options = std::make_shared<AnalyzeOptions>();
  addCipherOptions(*command, options->cipher);
  command->add_option("IMAGE", options->image,
                      "the plain image (PNG, TIFF, PGM or PPM; '-': stdin)")
      ->required();
  command->add_option("--report", options->report,
                      "also write a self-contained HTML page with the images, histograms, "
                      "adjacent-pixel plots and the table")
      ->option_text("FILE.html");
  command->add_flag("--json", options->json, "print the table as JSON instead of text");
  command->add_option("--seed", options->seed,
                      "seed of the changed octets, the changed pixel and flipped key bit of the "
                      "detail, the local entropy blocks and the damages (default 1)");
  command->add_option("--positions", options->positions,
                      "changed octets of the plaintext-sensitivity summary, drawn from the seed "
                      "besides the first and the last (default 100)")
      ->option_text("N")
      ->check(CLI::Range(0, 100000000));  // as a signed number: "-3" never wraps around
  command->add_flag("--force", options->force, "replace an existing report file");
  command->add_option("--randomness-images", options->randomnessImages,
                      "also run the NIST SP 800-22 tests on M cipher images of the plain image "
                      "under M random keys (drawn from the seed), as M sequences")
      ->option_text("M");
  command->footer(
      "Every test is judged at the significance level 0.05; the critical values at 0.05, 0.01\n"
      "and 0.001 follow the table. A summary of many cases (changed octets, flipped key bits)\n"
      "passes when no more cases fail than chance gives at that level. The NIST SP 800-22\n"
      "tests run on the cipher image's bits (octets in host order, most significant bit\n"
      "first) at the level 0.01; see 'chaosmix randomness --help'. A failed test is a\n"
      "result, not an error: the exit code is 0 whenever the analysis ran.");
  command->callback([&run, options] { run = [options] { return runAnalyze(*options); }; });
}

}  // namespace chaosmix::cli
