// SPDX-License-Identifier: BSD-3-Clause
// keygen: a fresh random key from the operating system.

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/interrupts.h"
#include "cli/option_checks.h"

#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/error_text.h>
#include <chaosmix/key.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/random.h>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

// An empty `out` means standard output.
struct KeygenOptions {
  std::string out;
  bool force = false;
};

// Loops because getrandom may fill fewer octets than asked. EINTR retries, and any other error
// throws with errno's text.
CipherKey randomKey() {
  CipherKey key{};
  std::size_t done = 0;
  while (done < key.size()) {
    const ssize_t got = ::getrandom(key.data() + done, key.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("cannot get random octets from the system: ") +
                               errorText(errno));
    }
    done += static_cast<std::size_t>(got);
  }
  return key;
}

// Lower-case hex, high nibble first: 0x3a becomes "3a". Sixteen octets give 32 digits plus a
// newline.
std::string hexText(const CipherKey& key) {
  constexpr const char* kDigits = "0123456789abcdef";
  std::string text;
  for (std::uint8_t octet : key) {
    text += kDigits[octet >> 4];
    text += kDigits[octet & 15];
  }
  return text + "\n";
}

int runKeygen(const KeygenOptions& options, TemporaryTracker& tracker) {
  const std::string text = hexText(randomKey());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  // An empty `out` and "-" both mean standard output, where no overwrite check or temporary file
  // applies.
  if (options.out.empty() || options.out == "-") {
    writeStandardOutput(bytes);
    return kExitSuccess;
  }
  const Overwrite overwrite = options.force ? Overwrite::replace : Overwrite::refuse;
  // "-" as the input means no input file can collide with the key file; only the refuse or replace
  // rule applies.
  checkOutputAllowed(options.out, "-", overwrite);
  removeStaleTemporariesBeside(options.out);
  // Mode 0600 so that only the owner can read the key.
  writeFileAtomically(options.out, bytes, overwrite, 0600, &tracker);
  return kExitSuccess;
}

}  // namespace

void addKeygenCommand(CLI::App& app, CommandRun& run) {
  CLI::App* command = app.add_subcommand(
      "keygen", "Make a key of 16 random octets from the operating system (32 hex digits)");
  auto options = std::make_shared<KeygenOptions>();
  command
      ->add_option("--out", options->out,
                   "write the key to FILE (readable by its owner only) instead of standard output")
      ->option_text("FILE")
      ->check(namesSomething());
  command->add_flag("--force", options->force, "replace an existing key file");
  command->footer("Use the key with --key-file FILE. Keep it secret: whoever holds it can "
                  "decrypt.");
  // The callback only stores the work; main runs it with its tracker after parsing succeeds.
  command->callback([&run, options] {
    run = [options](TemporaryTracker& tracker) { return runKeygen(*options, tracker); };
  });
}

}  // namespace chaosmix::cli
