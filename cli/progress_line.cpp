// SPDX-License-Identifier: BSD-3-Clause
#include "cli/progress_line.h"

#include "common/octet_text.h"

#include <cstdio>
#include <unistd.h>

namespace chaosmix::cli {

// The terminal test is made once, here: when standard error is not a terminal, report() hands out
// an empty report and nothing is ever drawn. start_ is the moment from which kQuietSeconds counts.
ProgressLine::ProgressLine(std::string subject)
    : subject_(std::move(subject)),
      enabled_(::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()) {}

// Running finish() here also clears the line when an exception leaves the scope that holds this
// object.
ProgressLine::~ProgressLine() { finish(); }

analysis::ProgressReport ProgressLine::report() {
  if (!enabled_) return {};
  // The report keeps `this`, so it must not be called after this object is destroyed.
  return [this](const analysis::AnalysisProgress& progress) { tell(progress); };
}

void ProgressLine::finish() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!shown_) return;
  // A carriage return and the erase-to-end-of-line sequence blank the drawn line and leave the
  // cursor at its start.
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void ProgressLine::tell(const analysis::AnalysisProgress& progress) {
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard<std::mutex> lock(mutex_);
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // For example, a call at 1.5 s draws nothing.
  if (elapsed < kQuietSeconds) return;
  // The first call after the quiet time always draws. Later calls draw only a second after the
  // last drawing: drawn at 2.3 s, a call at 3.1 s is skipped and one at 3.4 s draws.
  if (shown_ && now - lastDrawn_ < std::chrono::seconds(1)) return;
  lastDrawn_ = now;
  shown_ = true;
  // partIndex counts from 0, so it is shown plus one; elapsed time is cut to whole seconds.
  const std::string line = "chaosmix: " + octet_text::readableText(subject_) + ": part " +
                           std::to_string(progress.partIndex + 1) + " of " +
                           std::to_string(progress.parts) + ", " +
                           std::string(progress.partName) + "; " +
                           std::to_string(progress.calls) + " cipher calls, " +
                           std::to_string(static_cast<long>(elapsed)) + " s";
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

}  // namespace chaosmix::cli
