// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The progress of a long analysis on standard error: only when standard error is a terminal,
// nothing during the first kQuietSeconds, then one line redrawn at most once a second ("part
// 3 of 6, the differentials: ...; 123 cipher calls, 14 s"), removed when the analysis ends.
// It never changes what the analysis computes, and never reaches standard output.

#include <chaosmix/analysis_measurements.h>

#include <chrono>
#include <mutex>
#include <string>

namespace chaosmix::cli {

class ProgressLine {
 public:
  static constexpr double kQuietSeconds = 2;

  // `subject`: what is analysed (the image's name), at the head of the line.
  explicit ProgressLine(std::string subject);
  ~ProgressLine();  // finish()
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The report to hand to MeasurementOptions::progress; valid while this object lives.
  analysis::ProgressReport report();
  // Removes the line if one is shown.
  void finish();

 private:
  void tell(const analysis::AnalysisProgress& progress);

  std::string subject_;
  bool enabled_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
  bool shown_ = false;
  std::mutex mutex_;
};

}  // namespace chaosmix::cli
