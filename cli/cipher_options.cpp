// SPDX-License-Identifier: BSD-3-Clause
// The shared cipher options.

#include "cli/cipher_options.h"

#include "cli/console.h"
#include "cli/errors.h"
#include "cli/option_checks.h"

#include <chaosmix/imagefile/key_text.h>

#include <limits>
#include <string>

namespace chaosmix::cli {

using namespace imagefile;

// `takeControls` changes three things: which --cipher names are accepted, whether --cipher and
// --rounds are required, and the help texts. cube and fold are accepted either way.
void addCipherOptions(CLI::App& command, CipherOptions& options, bool takeControls) {
  const std::string names = controls::controlNamesText();
  // For a control name without takeControls, the message gives the reason instead of just "no
  // cipher".
  const CLI::Validator known(
      [takeControls, names](const std::string& value) -> std::string {
        if (value == "cube" || value == "fold") return "";
        if (controls::parseControl(value))
          return takeControls ? std::string()
                          : "'" + value + "' is a control cipher (" + names + "), which only "
                            "'chaosmix analyze' takes; this command takes cube or fold";
        return "'" + value + "' is no cipher: " +
               (takeControls ? "cube, fold, or a control: " + names : std::string("cube or fold"));
      },
      takeControls ? "cube|fold|" + names : "cube|fold");
  command
      .add_option("--cipher", options.cipher,
                  takeControls ? "cube (gray images only), fold, or a control cipher of known "
                             "quality: aes-ctr, aes-twoway, permutation, xor (no --rounds)"
                           : "cube (gray images only) or fold")
      ->check(known);
  // analyze takes external commands instead, and checks that one of the two is given.
  if (!takeControls) command.get_option("--cipher")->required();
  // Rounds default to 0, which the range makes impossible to give explicitly. That is how
  // cipherSettings and controlOf tell whether --rounds was given.
  CLI::Option* rounds =
      command
          .add_option("--rounds", options.rounds,
                      takeControls ? "number of rounds of cube and fold, 1 to 2147483647"
                               : "number of rounds, 1 to 2147483647; decrypt with the count "
                                 "used to encrypt")
          ->check(CLI::Range(1, std::numeric_limits<std::int32_t>::max()));
  if (!takeControls) rounds->required();
  CLI::Option* key = command.add_option(
      "--key", options.key,
      std::string("the key: 32 hex digits (octet 0 first), or 16 integers 0..255 separated by "
                  "commas or spaces, optionally in [ ]") +
          (takeControls ? "; with --encrypt-command: any whole number of octets in hex" : "") +
          " (other users can see command lines: prefer --key-file)");
  key->option_text("KEY");
  CLI::Option* keyFile = command.add_option(
      "--key-file", options.keyFile, "a file holding the key in either form (see keygen)");
  keyFile->option_text("FILE")->check(namesSomething());
  // Giving both --key and --key-file is a parse error.
  key->excludes(keyFile);
}

// --key takes precedence, and excludes() prevents both from being present anyway. A KeyError
// becomes a UsageError, prefixed "--key: " when the key came from the command line.
CipherKey keyOf(const CipherOptions& options) {
  try {
    if (!options.key.empty()) return parseKey(options.key);
    if (!options.keyFile.empty()) {
      std::string warning;
      const CipherKey key = readKeyFile(options.keyFile, &warning);
      // A warning from the key file is printed, but the key is still used.
      if (!warning.empty()) writeMessageLine("warning: " + warning);
      return key;
    }
  } catch (const KeyError& e) {
    throw UsageError(options.key.empty() ? e.what() : std::string("--key: ") + e.what());
  }
  throw UsageError("give the key with --key KEY or --key-file FILE");
}

CipherSettings cipherSettings(const CipherOptions& options) {
  CipherSettings settings;
  settings.cipher = parseCipher(options.cipher);
  // 0 means --rounds was absent. This matters for analyze, where --rounds is not required at parse
  // time.
  if (options.rounds == 0) throw UsageError("--rounds is required for cube and fold");
  settings.rounds = options.rounds;
  settings.key = keyOf(options);
  return settings;
}

std::optional<controls::Control> controlOf(const CipherOptions& options) {
  const std::optional<controls::Control> control = controls::parseControl(options.cipher);
  // For example, `--cipher xor --rounds 3` is refused, while `--cipher xor` yields the control.
  if (control && options.rounds != 0)
    throw UsageError("--rounds: the control cipher " + options.cipher +
                     " has no rounds; leave --rounds out");
  return control;
}

}  // namespace chaosmix::cli
