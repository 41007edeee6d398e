// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Reading a cipher key written by a person: 32 hex digits (octet 0 first), or 16 integers
// 0..255 separated by commas (or white space), as MATLAB users write a key, optionally inside
// [ ]. White space around the key and its values is ignored. No message ever repeats the key's
// content.

#include <chaosmix/key.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace chaosmix::imagefile {

// A key text that is not a key; what() says why without quoting the key.
struct KeyError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

CipherKey parseKey(std::string_view text);

// Reads a key file holding one key in either form. Throws KeyError (also when the file cannot
// be read). Messages name the file only when its name cannot be a key (mayHoldAKey): a key
// given where its file's name belongs is never echoed. With `warning`, sets it (as ssh warns)
// when the file is a regular file that users other than its owner may read or change.
CipherKey readKeyFile(const std::filesystem::path& path, std::string* warning = nullptr);

// Whether a path may be a key, or hold one in a part: a part (between slashes) or the whole text
// made of hex digits, commas, brackets and white space only, with 8 hex digits at least.
bool mayHoldAKey(std::string_view path);

}  // namespace chaosmix::imagefile
