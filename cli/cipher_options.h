// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The options every cipher command shares: --cipher, --rounds, and the key (--key or
// --key-file).

#include "cli/transform.h"

#include <chaosmix/controls/controls.h>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace chaosmix::cli {

struct CipherOptions {
  std::string cipher;
  std::int32_t rounds = 0;
  std::string key;
  std::string keyFile;
};

// `controls`: --cipher takes the control ciphers too (analyze), --cipher is not required (analyze
// may take external commands instead, and checks), and --rounds is required only for cube and
// fold (checked by cipherSettings / controlOf). Without it a control's name is refused with the
// reason.
void addCipherOptions(CLI::App& command, CipherOptions& options, bool controls = false);

// The settings the options give. Throws UsageError when no key or a bad key is given, or no
// --rounds for cube and fold.
CipherSettings cipherSettings(const CipherOptions& options);

// The key of the options alone (--key or --key-file). Throws UsageError as cipherSettings.
CipherKey keyOf(const CipherOptions& options);

// The control cipher that --cipher names, or nullopt for cube and fold. Throws UsageError for a
// control given --rounds (it has none).
std::optional<controls::Control> controlOf(const CipherOptions& options);

}  // namespace chaosmix::cli
