// SPDX-License-Identifier: BSD-3-Clause
// Key text parsing.

#include <chaosmix/imagefile/key_text.h>
#include <chaosmix/imagefile/error_text.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace chaosmix::imagefile {

namespace {

// readKeyFile reads up to one octet more than this, so a longer file is caught without reading the
// whole of it.
constexpr std::size_t kMaxKeyFileBytes = 4096;
// A path part with this many hex digits and nothing but key-text characters may be a key.
constexpr std::size_t kKeyLikeDigits = 8;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Leaves the interior untouched, so parseKey still sees separators inside the key after trimming.
std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr const char* kForms = "a key is 32 hex digits or 16 comma-separated integers 0..255";

// Every character is checked before the length, so "12zz" is reported as a bad character, not as a
// wrong count. Each octet is its high digit times 16 plus its low digit: "a0" gives 10 * 16 + 0 =
// 160.
CipherKey parseHex(std::string_view text) {
  for (char c : text)
    if (hexValue(c) < 0)
      throw KeyError(std::string("the key holds a character that is not a hex digit (") + kForms +
                     ")");
  if (text.size() != 2 * kKeyOctets)
    throw KeyError("the key has " + std::to_string(text.size()) + " hex digits; it needs 32");
  CipherKey key{};
  for (std::size_t i = 0; i < kKeyOctets; ++i)
    key[i] = static_cast<std::uint8_t>(hexValue(text[2 * i]) * 16 + hexValue(text[2 * i + 1]));
  return key;
}

CipherKey parseList(std::string_view text) {
  // Only the outer brackets are removed: "[1 2 3]" leaves "1 2 3". An empty "[]" leaves an empty
  // text, which then yields one empty value and the "1 value" message.
  if (!text.empty() && text.front() == '[') {
    if (text.back() != ']') throw KeyError("the key opens a [ but does not close it");
    text = trim(text.substr(1, text.size() - 2));
  }
  // Values are separated by commas, white space, or both (MATLAB writes [1 2 3] and [1, 2, 3]);
  // two commas in a row leave an empty value, which is refused below.
  std::vector<std::string_view> items;
  // Each pass takes the text up to the next comma and splits that part on white space. For
  // example, "1, 2 3,,4" gives 1, 2, 3, an empty item and 4; the empty item fails the digit check
  // below.
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view part = trim(text.substr(0, comma));
    if (part.empty()) items.push_back(part);
    while (!part.empty()) {
      std::size_t end = 0;
      while (end < part.size() && !isSpace(part[end])) ++end;
      items.push_back(part.substr(0, end));
      part = trim(part.substr(end));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (items.size() != kKeyOctets)
    throw KeyError("the key has " + std::to_string(items.size()) +
                   (items.size() == 1 ? " value" : " values") + "; it needs 16");
  CipherKey key{};
  for (std::size_t i = 0; i < kKeyOctets; ++i) {
    const std::string_view item = items[i];
    unsigned value = 0;
    // At most three digits keeps value at 999 or below, so it cannot overflow before the 255
    // check. "0255" is refused on length and "256" on value.
    bool ok = !item.empty() && item.size() <= 3;
    for (char c : item) {
      if (c < '0' || c > '9') ok = false;
      else value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!ok || value > 255)
      throw KeyError("key value " + std::to_string(i + 1) + " is not an integer 0..255");
    key[i] = static_cast<std::uint8_t>(value);
  }
  return key;
}

}  // namespace

// After trimming, a leading '[' or any comma or white space still inside the text selects the list
// form. "00 11" therefore goes to parseList, and an unbroken run goes to parseHex.
CipherKey parseKey(std::string_view text) {
  text = trim(text);
  if (text.empty()) throw KeyError(std::string("the key is empty (") + kForms + ")");
  const bool list = text.front() == '[' ||
                    text.find_first_of(", \t\n\r\v\f") != std::string_view::npos;
  if (list) return parseList(text);
  return parseHex(text);
}

// Tests the whole name, then each '/'-separated part. "keys/0123abcd" is true because its last
// part has eight hex digits. "deadbeef.txt" is false because '.' is not a key-text character.
// "cafe/face" is false because each part holds only four digits.
bool mayHoldAKey(std::string_view name) {
  // Any part of the path (or all of it) made of key-text characters only, with enough hex
  // digits to be part of a key: a key typed where its file's name belongs.
  auto keyLike = [](std::string_view part) {
    std::size_t digits = 0;
    for (const char c : part) {
      if (std::isxdigit(static_cast<unsigned char>(c)) != 0) ++digits;
      else if (c != ',' && c != '[' && c != ']' && !isSpace(c)) return false;
    }
    return digits >= kKeyLikeDigits;
  };
  if (keyLike(name)) return true;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    if (keyLike(name.substr(0, slash))) return true;
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return false;
}

CipherKey readKeyFile(const std::filesystem::path& path, std::string* warning) {
  // The name is shown in messages only when it cannot be a key.
  const std::string name =
      mayHoldAKey(path.native()) ? "the key file (its name is not shown: it looks like a key)"
                                 : "key file " + path.string();
  // O_CLOEXEC keeps the descriptor from passing to any program this process executes.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw KeyError("cannot open " + name + ": " + errorText(errno));
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    // errno is saved first because close may overwrite it before the message is built.
    const int error = errno;
    ::close(descriptor);
    throw KeyError("cannot read " + name + ": " + errorText(error));
  }
  // A warning is written only when the caller asks for one, and only for a regular file with any
  // group or other permission bit set. For example, mode 0644 produces "permissions 0644".
  if (warning != nullptr && S_ISREG(status.st_mode) && (status.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    *warning = name + " can be read or changed by other users (permissions " + mode +
               "; chmod 600 it)";
  }
  // The buffer holds one octet past the limit, so a file of 4097 or more octets fills it and is
  // refused below.
  std::string text(kMaxKeyFileBytes + 1, '\0');
  std::size_t got = 0;
  int error = 0;
  // A read interrupted by a signal is retried. A zero return means end of file and a negative one
  // records the error; both end the loop.
  while (got < text.size()) {
    const ssize_t n = ::read(descriptor, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(descriptor);
  if (error != 0) throw KeyError("cannot read " + name + ": " + errorText(error));
  if (got > kMaxKeyFileBytes) throw KeyError(name + " is too large to hold a key");
  text.resize(got);
  // The parse error is thrown again with the file's name, or its hidden form, in front.
  try {
    return parseKey(text);
  } catch (const KeyError& e) {
    throw KeyError(name + ": " + e.what());
  }
}

}  // namespace chaosmix::imagefile
