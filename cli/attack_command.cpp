// SPDX-License-Identifier: BSD-3-Clause
// attack: the chosen-plaintext attacks (either cipher at any round count, for limited image
// sizes at two or more rounds). The tool plays both sides: it holds the key and encrypts
// whatever images the attack chooses; the attack (attack/) sees only those ciphertexts and the
// ciphertext of the unseen image, and decrypts it without the key.

#include "cli/bundled_data.h"
#include "cli/cipher_options.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/interrupts.h"
#include "cli/option_checks.h"
#include "common/octet_text.h"

#include <chaosmix/analysis_tree.h>
#include <chaosmix/attack.h>
#include <chaosmix/image_cipher.h>
#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/image_file.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

struct AttackOptions {
  CipherOptions cipher;
  std::string image;
  std::string out;
  bool json = false;
  bool force = false;
};

std::string formatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

void writeText(const std::string& text) {
  writeStandardOutput({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

int runAttackCommand(const AttackOptions& options, TemporaryTracker& tracker) {
  const CipherSettings settings = cipherSettings(options.cipher);
  const Overwrite overwrite = options.force ? Overwrite::replace : Overwrite::refuse;
  const std::string imagePath =
      !options.image.empty()
          ? options.image
          : (std::filesystem::path(bundledDataDirectory()) /
             (settings.cipher == Cipher::cube ? "camera.png" : "astronaut.png"))
                .string();
  OutputFormat format = OutputFormat::png;
  if (!options.out.empty()) {
    if (isJpegName(options.out))
      throw UsageError("--out " + options.out + ": " + jpegWriteRefusal());
    if (!outputFormatFromName(options.out, format))
      throw UsageError("--out " + options.out +
                       ": unknown extension (use " + outputExtensionsText() + ")");
    checkOutputAllowed(options.out, imagePath, overwrite);
    removeStaleTemporariesBeside(options.out);
  }

  const std::string inputName = displayName(imagePath, false);
  Console console(false);
  DecodedImage decoded = readImageFile(imagePath);
  for (const std::string& notice : decoded.notices)
    console.message(inputName, "notice: " + notice);
  const Image plain = std::move(decoded.image);
  attack::AttackOutcome outcome;
  try {
    // The victim's side: the cipher prepared for the key and the image's shape (a permutation
    // that is not one-to-one is attacked too: its lost cells are reported). The attack only
    // ever calls it through its encryption.
    const BuiltinCipher victim(settings.cipher, settings.key,
                               {plain.rows, plain.columns, plain.planes}, settings.rounds,
                               LossyPolicy::allow);
    outcome = attack::attackUnseenImage(victim, plain.octets);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(inputName + ": " + e.what());  // what the image cannot be used for
  }
  if (!options.out.empty())
    writeImageFile(options.out, {plain.rows, plain.columns, plain.planes, outcome.decrypted},
                   format, overwrite, EncodeEffort::compact, &tracker);

  const std::size_t total = outcome.totalOctets;
  const bool success = outcome.success;
  const std::string cipher = cipherName(settings.cipher);
  const std::string kind = plain.planes == 1 ? "gray" : "colour";
  if (options.json) {
    // The case, then the result as the analysis's attack section has it.
    using analysis::ReportNode;
    const auto count = [](std::size_t n) {
      return ReportNode::integer(static_cast<std::int64_t>(n));
    };
    ReportNode json = ReportNode::object();
    json.set("schema", ReportNode::integer(analysis::kReportSchema));
    json.set("cipher", ReportNode::string(cipher));
    json.set("kind", ReportNode::string(kind));
    json.set("rounds", ReportNode::integer(settings.rounds));
    json.set("image", ReportNode::string(inputName));
    json.set("rows", count(plain.rows));
    json.set("columns", count(plain.columns));
    json.set("planes", count(plain.planes));
    const ReportNode result = analysis::attackTree(outcome);
    for (std::size_t i = 0; i < result.size(); ++i) json.set(result.key(i), result[i]);
    writeText(analysis::renderJson(json));
    return kExitSuccess;
  }
  std::string text = "chosen-plaintext attack (" + outcome.plan.method + "): " + cipher +
                     " cipher, " + kind +
                     ", " + std::to_string(settings.rounds) + " round" +
                     (settings.rounds == 1 ? "" : "s") + "\n";
  text += "unseen image: " + octet_text::readableText(inputName) + " (" +
          std::to_string(plain.rows) + " x " + std::to_string(plain.columns) + " x " +
          std::to_string(plain.planes) + ")\n";
  text += "chosen images: " + std::to_string(outcome.chosenImages) + "\n";
  text += "recovered octets: " + std::to_string(outcome.recoveredOctets) + " of " +
          std::to_string(total) + "\n";
  if (outcome.lostCells != 0) {
    text += "cells the recovered key places nowhere: " + std::to_string(outcome.lostCells);
    if (settings.cipher == Cipher::cube && settings.rounds == 1)
      text += " (the cube permutation overwrites them: no ciphertext holds them, and decryption "
              "with the key cannot restore them either)";
    text += "\n";
  }
  text += "time: " + formatSeconds(outcome.seconds) +
          " s (chosen images encrypted, key recovered, unseen image decrypted)\n";
  text += std::string("result: ") +
          (success ? "success: the unseen image decrypted exactly, without the key\n"
                   : "failure: the unseen image was not recovered in full\n");
  if (!outcome.plan.limitation.empty()) text += "note: " + outcome.plan.limitation + "\n";
  writeText(text);
  return kExitSuccess;
}

}  // namespace

void addAttackCommand(CLI::App& app, CommandRun& run) {
  CLI::App* command = app.add_subcommand(
      "attack", "Chosen-plaintext attack: learn the cipher from chosen images and decrypt an "
                "unseen image without the key (either cipher at any round count; at four or more "
                "rounds for limited image sizes)");
  auto options = std::make_shared<AttackOptions>();
  addCipherOptions(*command, options->cipher);
  command->add_option("--image", options->image,
                      "the unseen image (default: the bundled camera.png for the cube cipher, "
                      "astronaut.png for the fold cipher; give a gray image to attack the fold "
                      "cipher's gray form)")
      ->option_text("FILE")
      ->check(namesSomething());
  command->add_option("--out", options->out,
                      "write the image the attack decrypted (format from the extension)")
      ->option_text("FILE")
      ->check(namesSomething());
  command->add_flag("--json", options->json, "print the result as JSON");
  command->add_flag("--force", options->force, "replace an existing --out file");
  command->footer(
      "The tool holds the key and encrypts the images the attack chooses; the attack sees only\n"
      "their ciphertexts and the unseen image's ciphertext. Covered: one round of either cipher\n"
      "(a few chosen images); the cube cipher at two or more rounds, up to 1024 x 1024 cells,\n"
      "through the one round function all rounds repeat (about 320 chosen images; where the\n"
      "images leave key bits open it decrypts plane by plane with 7 chosen images more; a key\n"
      "whose permutation is not one-to-one defeats it); the fold cipher at two rounds at any\n"
      "size, and at three where the key's box has 3 layers or more (always at 512 x 512), from\n"
      "its two fold orders (512 x 512 at two rounds: 155 chosen images gray, 10 colour; at\n"
      "three 21 and 4 or a few more; gray decrypts with 7 more); at three or more rounds up\n"
      "to 4096 cells (64 x 64): colour as one affine map over GF(2) (1 + cells / 24 chosen\n"
      "images), gray bit plane by bit plane (1 + cells chosen images, and 7 more to decrypt).\n"
      "Not covered: larger images at four or more rounds: the one-round attack then runs and\n"
      "reports its failure. The exit code is 0 whether or not the attack succeeds; the output\n"
      "says which.");
  command->callback([&run, options] { run = [options](TemporaryTracker& tracker) { return runAttackCommand(*options, tracker); }; });
}

}  // namespace chaosmix::cli
