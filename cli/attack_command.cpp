// SPDX-License-Identifier: BSD-3-Clause
// attack: the chosen-plaintext attacks (either cipher at any round count, for limited image
// sizes at two or more rounds). The tool plays both sides: it holds the key and encrypts
// whatever images the attack chooses; the attack (attack/) sees only those ciphertexts and the
// ciphertext of the unseen image, and decrypts it without the key. With --known-plaintext, the
// known-plaintext search of the cube cipher's weak keys instead (attack/weak_key_attack.h).

#include "attack/weak_key_attack.h"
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

#include <chaosmix/cube.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

struct AttackOptions {
  CipherOptions cipher;
  std::string known;  // --known-plaintext: the known-plaintext search instead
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

std::string keyHex(const CipherKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t octet : key) {
    text += kDigits[octet >> 4];
    text += kDigits[octet & 15];
  }
  return text;
}

std::string formatNumber(const char* format, double value) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The format of --out (PNG when it is not given), checked before any work: never JPEG, a known
// extension, none of the inputs, and no file replaced without --force.
OutputFormat checkOutput(const AttackOptions& options, std::initializer_list<std::string> inputs,
                         Overwrite overwrite) {
  OutputFormat format = OutputFormat::png;
  if (options.out.empty()) return format;
  if (isJpegName(options.out))
    throw UsageError("--out " + options.out + ": " + jpegWriteRefusal());
  if (!outputFormatFromName(options.out, format))
    throw UsageError("--out " + options.out + ": unknown extension (use " +
                     outputExtensionsText() + ")");
  for (const std::string& input : inputs) checkOutputAllowed(options.out, input, overwrite);
  removeStaleTemporariesBeside(options.out);
  return format;
}

// The image a path names, gray, for the cube cipher; `what` names it in errors.
Image readGrayImage(const std::string& path, const std::string& what, Console& console) {
  const std::string name = displayName(path, false);
  DecodedImage decoded = readImageFile(path);
  for (const std::string& notice : decoded.notices) console.message(name, "notice: " + notice);
  if (decoded.image.planes != 1)
    throw std::runtime_error(name + ": the cube cipher takes gray images only (" + what + ")");
  return std::move(decoded.image);
}

// --known-plaintext: the tool encrypts KNOWN and the unseen image with the key; the search sees
// KNOWN, its cipher image and the unseen image's cipher image only.
int runKnownPlaintext(const AttackOptions& options, TemporaryTracker& tracker) {
  const CipherSettings settings = cipherSettings(options.cipher);
  if (settings.cipher != Cipher::cube)
    throw UsageError("--known-plaintext: the known-plaintext attack covers the cube cipher "
                     "only (its weak keys), not --cipher " +
                     std::string(cipherName(settings.cipher)));
  const Overwrite overwrite = options.force ? Overwrite::replace : Overwrite::refuse;
  const std::string imagePath =
      !options.image.empty()
          ? options.image
          : (std::filesystem::path(bundledDataDirectory()) / "camera.png").string();
  const OutputFormat format = checkOutput(options, {imagePath, options.known}, overwrite);
  Console console(false);
  const std::string knownName = displayName(options.known, false);
  const std::string inputName = displayName(imagePath, false);
  const Image known = readGrayImage(options.known, "--known-plaintext", console);
  const Image unseen = readGrayImage(imagePath, "--image", console);

  // The victim's side: both images encrypted with the key (a permutation that is not
  // one-to-one too: decryption with any key then loses the same cells).
  const std::vector<std::uint8_t> knownCipher =
      cubeEncrypt(known.octets, known.rows, known.columns, settings.rounds, settings.key);
  const std::vector<std::uint8_t> unseenCipher =
      cubeEncrypt(unseen.octets, unseen.rows, unseen.columns, settings.rounds, settings.key);

  // The attacker's side.
  const auto start = std::chrono::steady_clock::now();
  const attack::WeakKeySearch search =
      attack::searchWeakCubeKey(known.octets, knownCipher, settings.rounds, 2);
  std::vector<std::uint8_t> decrypted(unseen.octets.size());
  if (search.found)
    decrypted = cubeDecrypt(unseenCipher, unseen.rows, unseen.columns, settings.rounds,
                            search.key);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  attack::AttackResult result;
  result.plan.covered = search.found;
  result.plan.method = "weak-key search, known plaintext";
  const double years = attack::fullSearchYears(search.cpuSecondsPerCandidate, 2);
  if (!search.found)
    result.plan.limitation =
        "no key of the weak class (row step a multiple of 11: 16384 scrambled keys, 8.2 % of "
        "keys) encrypts the known image to its cipher image: the key lies outside the class. "
        "Outside it the key-bit scramble leaves up to 2^64 scrambled keys; at " +
        formatNumber("%.1f", search.cpuSecondsPerCandidate * 1e6) +
        " us per candidate an exhaustive search would take about " +
        formatNumber("%.2g", years) + " years on two cores";
  else if (known.octets.size() != unseen.octets.size())
    result.plan.limitation =
        "the key found is equivalent on the known image's cell count; the unseen image has "
        "another, where two keys equivalent on the first may differ";
  result.totalOctets = unseen.octets.size();
  for (std::size_t i = 0; i < decrypted.size(); ++i)
    result.recoveredOctets += decrypted[i] == unseen.octets[i] ? 1 : 0;
  if (search.found) {
    // Cells no cipher octet carries (a permutation that is not one-to-one): the key itself
    // cannot restore them either.
    result.lostCells = cubePermutationReach(unseen.octets.size(), search.key).unreachedCells;
  }
  result.success = search.found && result.recoveredOctets == result.totalOctets;
  result.seconds = seconds;

  if (!options.out.empty())
    writeImageFile(options.out, {unseen.rows, unseen.columns, 1, decrypted}, format, overwrite,
                   EncodeEffort::compact, &tracker);

  const bool weak = attack::isWeakCubeKey(settings.key);
  if (options.json) {
    using analysis::ReportNode;
    const auto count = [](std::size_t n) {
      return ReportNode::integer(static_cast<std::int64_t>(n));
    };
    ReportNode json = ReportNode::object();
    json.set("schema", ReportNode::integer(analysis::kReportSchema));
    json.set("cipher", ReportNode::string("cube"));
    json.set("kind", ReportNode::string("gray"));
    json.set("rounds", ReportNode::integer(settings.rounds));
    json.set("image", ReportNode::string(inputName));
    json.set("rows", count(unseen.rows));
    json.set("columns", count(unseen.columns));
    json.set("planes", count(1));
    json.set("known_image", ReportNode::string(knownName));
    json.set("known_rows", count(known.rows));
    json.set("known_columns", count(known.columns));
    const ReportNode tree = analysis::attackTree(result);
    for (std::size_t i = 0; i < tree.size(); ++i) json.set(tree.key(i), tree[i]);
    json.set("weak_key", ReportNode::boolean(weak));
    json.set("equivalent_key", ReportNode::string(search.found ? keyHex(search.key) : ""));
    json.set("candidates", count(attack::kWeakKeyCandidates));
    json.set("candidates_checked", count(search.candidates));
    json.set("full_checks", count(search.fullChecks));
    json.set("keystream_octets", count(search.keystreamOctets));
    json.set("early_rejection", ReportNode::string(search.treeChecks ? "trees" : "full"));
    json.set("keystreams", count(search.keystreams));
    json.set("permutations", count(search.permutations));
    json.set("threads", count(search.threads));
    json.set("search_seconds", ReportNode::number(search.seconds));
    json.set("seconds_per_candidate", ReportNode::number(search.cpuSecondsPerCandidate));
    json.set("full_search_years", ReportNode::number(years));
    writeText(analysis::renderJson(json));
    return kExitSuccess;
  }
  std::string text = "known-plaintext attack (" + result.plan.method + "): cube cipher, gray, " +
                     std::to_string(settings.rounds) + " round" +
                     (settings.rounds == 1 ? "" : "s") + "\n";
  text += "known image: " + octet_text::readableText(knownName) + " (" +
          std::to_string(known.rows) + " x " + std::to_string(known.columns) + ")\n";
  text += "unseen image: " + octet_text::readableText(inputName) + " (" +
          std::to_string(unseen.rows) + " x " + std::to_string(unseen.columns) + ")\n";
  text += "key: " + std::string(weak ? "in" : "outside") +
          " the weak class (known to the tool, not to the attack)\n";
  text += "candidates checked: " + std::to_string(search.candidates) + " of " +
          std::to_string(attack::kWeakKeyCandidates) + " (" +
          std::to_string(search.fullChecks) + " checked in full), " +
          formatNumber("%.1f", search.cpuSecondsPerCandidate * 1e6) +
          " us of processor time each, " + std::to_string(search.threads) + " threads\n";
  if (search.found) text += "equivalent key: " + keyHex(search.key) + "\n";
  text += "recovered octets: " + std::to_string(result.recoveredOctets) + " of " +
          std::to_string(result.totalOctets) + "\n";
  if (result.lostCells != 0)
    text += "cells the key places nowhere: " + std::to_string(result.lostCells) +
            " (no cipher octet holds them; decryption with the key cannot restore them either)\n";
  text += "time: " + formatSeconds(seconds) + " s (search " + formatSeconds(search.seconds) +
          " s, unseen image decrypted)\n";
  text += std::string("result: ") +
          (result.success ? "success: the unseen image decrypted exactly, without the key\n"
                          : "failure: the unseen image was not recovered in full\n");
  if (!result.plan.limitation.empty()) text += "note: " + result.plan.limitation + "\n";
  writeText(text);
  return kExitSuccess;
}

std::string log2Text(const attack::KeyCount& count) {
  if (count.isZero()) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "2^%.2f", count.log2());
  return text;
}

std::string widthsText(const std::vector<std::int32_t>& widths) {
  std::string text;
  for (const std::int32_t w : widths) text += (text.empty() ? "" : " ") + std::to_string(w);
  return text;
}

std::string keyRecoveryText(const attack::FoldKeyRecovery& r, bool trueKeyLeft) {
  char line[160];
  std::snprintf(line, sizeof line,
                "key recovery from the equivalent key: %s of 2^128 keys left, an effective key "
                "size of %.2f bits (%s s)\n",
                log2Text(r.keys).c_str(), r.effectiveKeyBits, formatSeconds(r.seconds).c_str());
  std::string text = line;
  for (const attack::FoldBoxFinding& b : r.boxes) {
    text += "  box " + std::to_string(b.P) + " x " + std::to_string(b.Q) + " x " +
            std::to_string(b.R) + ": ";
    text += b.identity ? std::string("the order is the identity, the stripe lists do not show")
                       : "q-stripes " + widthsText(b.qStripes) + ", p-stripes " +
                             widthsText(b.pStripes) + " (shuffled)";
    text += "; " + log2Text(b.keys) + " keys of octets 0-5, 12-15\n";
  }
  text += "  octets 0-5 and 12-15 (stripe chains, shuffle): " + log2Text(r.orderKeys) +
          "; shuffle seeds (octets 12, 13) left: " + std::to_string(r.shuffleSeeds) +
          " of 65536; pass sums (octets 14 + 15) left: " + std::to_string(r.passSums) +
          " of 511\n";
  text += "  octets 6-8 (keystream start): " + log2Text(r.keystreamKeys);
  for (const auto& t : r.keystreamOctets) {
    std::snprintf(line, sizeof line, " %02x%02x%02x", t[0], t[1], t[2]);
    text += line;
  }
  text += "\n  octets 9-11 (diffusion start): ";
  if (r.diffusionXor >= 0) {
    std::snprintf(line, sizeof line, "octet 9 XOR octet 10 XOR octet 11 = %02x", r.diffusionXor);
    text += line;
  } else {
    text += "one triple per keystream start";
  }
  text += "; octets 6-11 together: " + log2Text(r.keystreamDiffusionKeys) + "\n";
  text += "  keys left: " + r.keys.text() + "\n";
  if (r.listed)
    text += "  listed and checked by encrypting: " + std::to_string(r.candidatesVerified) +
            " of " + std::to_string(r.candidates.size()) + "\n";
  text += std::string("  the key is among them: ") + (trueKeyLeft ? "yes" : "NO") + "\n";
  return text;
}

analysis::ReportNode keyRecoveryTree(const attack::FoldKeyRecovery& r, bool trueKeyLeft) {
  using analysis::ReportNode;
  const auto widths = [](const std::vector<std::int32_t>& list) {
    ReportNode a = ReportNode::array();
    for (const std::int32_t w : list) a.push(ReportNode::integer(w));
    return a;
  };
  ReportNode node = ReportNode::object();
  node.set("chosen_images", ReportNode::integer(static_cast<std::int64_t>(r.chosenImages)));
  node.set("keys_left", ReportNode::string(r.keys.text()));
  node.set("keys_left_log2", ReportNode::number(r.log2Keys));
  node.set("effective_key_bits", ReportNode::number(r.effectiveKeyBits));
  ReportNode boxes = ReportNode::array();
  for (const attack::FoldBoxFinding& b : r.boxes) {
    ReportNode box = ReportNode::object();
    box.set("p", ReportNode::integer(b.P));
    box.set("q", ReportNode::integer(b.Q));
    box.set("r", ReportNode::integer(b.R));
    box.set("identity", ReportNode::boolean(b.identity));
    box.set("q_stripes", widths(b.qStripes));
    box.set("p_stripes", widths(b.pStripes));
    box.set("keys_log2", ReportNode::number(b.keys.log2()));
    boxes.push(std::move(box));
  }
  node.set("boxes", std::move(boxes));
  node.set("order_keys_log2", ReportNode::number(r.orderKeys.log2()));
  node.set("shuffle_seeds", ReportNode::integer(static_cast<std::int64_t>(r.shuffleSeeds)));
  node.set("pass_sums", ReportNode::integer(static_cast<std::int64_t>(r.passSums)));
  node.set("keystream_keys_log2", ReportNode::number(r.keystreamKeys.log2()));
  ReportNode triples = ReportNode::array();
  for (const auto& t : r.keystreamOctets) {
    ReportNode triple = ReportNode::array();
    for (const std::uint8_t o : t) triple.push(ReportNode::integer(o));
    triples.push(std::move(triple));
  }
  node.set("keystream_octets", std::move(triples));
  node.set("keystream_diffusion_keys_log2", ReportNode::number(r.keystreamDiffusionKeys.log2()));
  node.set("diffusion_xor",
           r.diffusionXor >= 0 ? ReportNode::integer(r.diffusionXor) : ReportNode());
  node.set("listed", ReportNode::boolean(r.listed));
  ReportNode candidates = ReportNode::array();
  for (const CipherKey& k : r.candidates) candidates.push(ReportNode::string(keyHex(k)));
  node.set("candidates", std::move(candidates));
  node.set("candidates_verified",
           ReportNode::integer(static_cast<std::int64_t>(r.candidatesVerified)));
  node.set("true_key_left", ReportNode::boolean(trueKeyLeft));
  node.set("seconds", ReportNode::number(r.seconds));
  return node;
}

int runAttackCommand(const AttackOptions& options, TemporaryTracker& tracker) {
  if (!options.known.empty()) return runKnownPlaintext(options, tracker);
  const CipherSettings settings = cipherSettings(options.cipher);
  const Overwrite overwrite = options.force ? Overwrite::replace : Overwrite::refuse;
  const std::string imagePath =
      !options.image.empty()
          ? options.image
          : (std::filesystem::path(bundledDataDirectory()) /
             (settings.cipher == Cipher::cube ? "camera.png" : "astronaut.png"))
                .string();
  const OutputFormat format = checkOutput(options, {imagePath}, overwrite);

  const std::string inputName = displayName(imagePath, false);
  Console console(false);
  DecodedImage decoded = readImageFile(imagePath);
  for (const std::string& notice : decoded.notices)
    console.message(inputName, "notice: " + notice);
  const Image plain = std::move(decoded.image);
  attack::AttackOutcome outcome;
  std::optional<attack::FoldKeyRecovery> recovery;
  bool trueKeyLeft = false;
  try {
    // The victim's side: the cipher prepared for the key and the image's shape (a permutation
    // that is not one-to-one is attacked too: its lost cells are reported). The attack only
    // ever calls it through its encryption.
    const BuiltinCipher victim(settings.cipher, settings.key,
                               {plain.rows, plain.columns, plain.planes}, settings.rounds,
                               LossyPolicy::allow);
    outcome = attack::attackUnseenImage(victim, plain.octets);
    if (settings.cipher == Cipher::fold && settings.rounds == 1) {
      // Key recovery from the one-round equivalent key (the attack asks for its chosen images
      // again). The tool, holding the key, then checks that the key is among those left: the
      // same derivation with every octet known must leave exactly it.
      const ImageShape shape{plain.rows, plain.columns, plain.planes};
      const attack::EncryptionOracle oracle = [&victim](std::span<const std::uint8_t> image) {
        return victim.encrypt(image);
      };
      recovery = attack::recoverFoldKey(oracle, shape);
      attack::FoldKeyRecoveryOptions all;
      all.known.known.fill(true);
      all.known.values = settings.key;
      const attack::FoldKeyRecovery check = attack::recoverFoldKey(oracle, shape, all);
      trueKeyLeft = check.listed && check.candidatesVerified == 1;
    }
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
    if (recovery) json.set("key_recovery", keyRecoveryTree(*recovery, trueKeyLeft));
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
  if (recovery) text += keyRecoveryText(*recovery, trueKeyLeft);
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
  command->add_option("--known-plaintext", options->known,
                      "known-plaintext attack on the cube cipher's weak keys: the tool encrypts "
                      "this image and the unseen one; the attack sees only this image, its cipher "
                      "image and the unseen image's cipher image")
      ->option_text("KNOWN")
      ->check(namesSomething());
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
      "says which.\n"
      "--known-plaintext KNOWN (cube cipher only): one known image and its cipher image, nothing\n"
      "chosen. For a key whose row step is a multiple of 11 (8.2 % of keys) the key-bit scramble\n"
      "has 16,384 outputs; the search tries them on two threads, rejecting most after two\n"
      "decrypted cells and part of the keystream, and decrypts the unseen image with the\n"
      "equivalent key it finds. Other keys: it says so, and what a search of the 2^64\n"
      "scrambled keys would cost.");
  command->callback([&run, options] {
    run = [options](TemporaryTracker& tracker) { return runAttackCommand(*options, tracker); };
  });
}

}  // namespace chaosmix::cli
