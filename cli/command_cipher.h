// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Any image cipher behind two external commands, for `chaosmix analyze --encrypt-command CMD
// --decrypt-command CMD --key HEX`.
//
// Each call writes the image as a PNG file `in.png` into a private temporary directory (made by
// mkdtemp under $TMPDIR, or /tmp), runs the command through `/bin/sh -c` with {in}, {out} and
// {key} replaced by the shell-quoted path of that file, the path the result must be written to
// (`out.png`, absent before the call) and the key in lower-case hex, and reads back the PNG the
// command wrote, which must have the image's shape. The command runs in a process group of its
// own, with standard input and output on /dev/null, standard error read by chaosmix (its last
// lines are quoted when the call fails), the signals at their defaults and none blocked, and
// the environment and working directory of chaosmix. A call that does not end within the
// timeout has its process group killed; whatever it leaves in its group when it ends is killed
// too. Calls run one at a time, whatever thread makes them.
//
// When chaosmix is interrupted (SIGINT, SIGTERM; cli/interrupts.h) the tracker's cleanup kills
// the running command's process group and removes the temporary directory before the process
// ends; otherwise the directory is removed when the session ends.

#include <chaosmix/image_cipher.h>
#include <chaosmix/imagefile/atomic_write.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace chaosmix::cli {

// The longest key the commands take, in octets (2048 hex digits on the command line).
inline constexpr std::size_t kMaxCommandKeyOctets = 1024;
// The default and the largest time a call may take, in seconds.
inline constexpr double kDefaultCommandTimeout = 60;
inline constexpr double kMaxCommandTimeout = 86400;

struct CommandSettings {
  std::string encrypt;  // the command lines, with {in}, {out} and {key}
  std::string decrypt;
  std::vector<std::uint8_t> key;
  double timeoutSeconds = kDefaultCommandTimeout;
};

// A call of a command that failed: it exited with another status than 0, was killed by a
// signal, timed out, wrote no file, or wrote something that is no PNG of the image's shape.
// what() names the call ("encrypt call 12 (key change: bit 3 of key octet 0)") and the reason.
struct CommandFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A key of whole octets in hex (either case; white space around it ignored), 1 to
// kMaxCommandKeyOctets octets. Throws std::invalid_argument saying why, never quoting the key.
std::vector<std::uint8_t> parseHexKey(std::string_view text);

// `text` as one word of /bin/sh: in single quotes, each single quote written as '\''.
std::string shellQuoted(std::string_view text);

// The command with every {in}, {out} and {key} replaced by the quoted values (the key as it is:
// hex digits need no quotes).
std::string substituteCommand(std::string_view command, std::string_view in,
                              std::string_view out, std::string_view keyHex);

// The reason a command line cannot be used (no {in} or no {out}), or "" when it can.
std::string commandRefusal(std::string_view command);

class CommandState;

// The commands of one run: the temporary directory, the running command, the count of calls.
// While it lives its cleanup is registered in `tracker`. Throws std::runtime_error when the
// temporary directory cannot be made.
class CommandSession {
 public:
  CommandSession(CommandSettings settings, imagefile::TemporaryTracker& tracker);
  ~CommandSession();
  CommandSession(const CommandSession&) = delete;
  CommandSession& operator=(const CommandSession&) = delete;

  // The cipher for images of `shape`, under the session's key. Its key changes flip the key's
  // bits (octetKeyChanges, withFlippedKeyBit). It stays usable only while the session lives.
  std::shared_ptr<const ImageCipher> cipher(const ImageShape& shape) const;
  // The calls made so far, by every cipher of the session.
  std::size_t calls() const;

 private:
  std::shared_ptr<CommandState> state_;
  imagefile::TemporaryTracker& tracker_;
  std::uint64_t cleanup_ = 0;
};

}  // namespace chaosmix::cli
