// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Messages on standard error, one line each, and a progress bar that is drawn only when
// standard error is a terminal. Safe to use from several threads at once. And what the tool
// writes to standard output.
//
// A message names files, whose names are octets: every message goes out through
// writeMessageLine, which shows octets that are not UTF-8 and control characters escaped
// ("\xff", "\n"; common/octet_text.h), so that no name reaches the terminal raw.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace chaosmix::cli {

class Console {
 public:
  // showProgress: draw the bar (only takes effect when standard error is a terminal).
  explicit Console(bool showProgress);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Prints "chaosmix: <subject>: <text>" (see writeMessageLine), clearing and redrawing the bar
  // around it.
  void message(const std::string& subject, const std::string& text);
  // Prints "chaosmix: <text>".
  void message(const std::string& text);
  // Redraws the bar for `done` of `total` items.
  void progress(std::size_t done, std::size_t total);
  // Removes the bar.
  void finishProgress();

 private:
  void clearBarLocked();
  void drawBarLocked();

  std::mutex mutex_;
  bool barEnabled_ = false;
  bool barShown_ = false;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
};

// Writes "chaosmix: <text>" and a line break to standard error, the text made readable
// (octet_text::readableText). Console::message goes through it too.
void writeMessageLine(const std::string& text);

// The name under which a path appears in messages and reports ("<stdin>"/"<stdout>" for "-"),
// its octets as they are: the writers of messages, text, HTML and JSON escape them.
std::string displayName(const std::string& path, bool output);

// Writes `bytes` to standard output. Throws std::runtime_error when the write fails.
void writeStandardOutput(std::span<const std::uint8_t> bytes);

}  // namespace chaosmix::cli
