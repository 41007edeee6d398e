// SPDX-License-Identifier: BSD-3-Clause
// Messages, the progress bar, and standard output.

#include "cli/console.h"

#include <chaosmix/imagefile/error_text.h>

#include "common/octet_text.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace chaosmix::cli {

namespace {
constexpr std::size_t kBarWidth = 30;
}

// Fixed at construction: the bar needs both the request and a terminal on standard error;
// otherwise progress and finishProgress return before locking.
Console::Console(bool showProgress) : barEnabled_(showProgress && ::isatty(STDERR_FILENO) == 1) {}

void Console::message(const std::string& subject, const std::string& text) {
  message(subject + ": " + text);
}

// The bar line is cleared first, then the message is printed on its own line, then the bar is
// redrawn below it, so the bar always stays on the last line.
void Console::message(const std::string& text) {
  std::lock_guard lock(mutex_);
  clearBarLocked();
  writeMessageLine(text);
  if (barShown_) drawBarLocked();
  std::fflush(stderr);
}

void Console::progress(std::size_t done, std::size_t total) {
  if (!barEnabled_) return;
  std::lock_guard lock(mutex_);
  done_ = done;
  total_ = total;
  // barShown_ tells later messages to redraw the bar after printing.
  barShown_ = true;
  drawBarLocked();
  std::fflush(stderr);
}

void Console::finishProgress() {
  if (!barEnabled_) return;
  std::lock_guard lock(mutex_);
  clearBarLocked();
  barShown_ = false;
  std::fflush(stderr);
}

void Console::clearBarLocked() {
  // "\r\033[K" moves the cursor back to column 0 and erases to the end of the line.
  if (barEnabled_ && barShown_) std::fputs("\r\033[K", stderr);
}

void Console::drawBarLocked() {
  // With done 7 and total 20, 7*30/20 = 10 cells are filled. A total of 0 shows a full bar and
  // avoids dividing by zero.
  const std::size_t filled = total_ == 0 ? kBarWidth : done_ * kBarWidth / total_;
  std::string bar(kBarWidth, ' ');
  for (std::size_t i = 0; i < filled; ++i) bar[i] = '#';
  // No line break: the leading '\r' lets the next draw overwrite this line.
  std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), done_, total_);
}

void writeMessageLine(const std::string& text) {
  const std::string line = "chaosmix: " + octet_text::readableText(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string displayName(const std::string& path, bool output) {
  if (path == "-") return output ? "<stdout>" : "<stdin>";
  return path;
}

void writeStandardOutput(std::span<const std::uint8_t> bytes) {
  const auto fail = [] {
    // errno is saved at once, before building the string can change it. An empty span skips fwrite
    // but is still flushed.
    const int error = errno;
    throw std::runtime_error("cannot write to standard output: " + imagefile::errorText(error));
  };
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    fail();
  if (std::fflush(stdout) != 0) fail();
}

}  // namespace chaosmix::cli
