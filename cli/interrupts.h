// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Ending the tool on SIGINT or SIGTERM without leaving temporary files behind.

#include <chaosmix/imagefile/atomic_write.h>

#include <filesystem>
#include <csignal>
#include <thread>

namespace chaosmix::cli {

// While it lives, SIGINT and SIGTERM are taken by a thread of its own instead of ending the
// process at once: that thread removes the temporary files of the writes going through
// `tracker` (and makes later writes fail), says so on standard error and ends the process with
// 128 + the signal's number, as a shell reports a process ended by that signal (130 for Ctrl-C).
//
// Construct it on the main thread before any other thread is started: it blocks the two
// signals in the constructing thread, and every thread started later inherits that mask, so the
// signals reach only its own thread (through a signalfd). No signal handler is installed and no
// worker thread changes anything process-wide. The destructor wakes the thread at once (an
// eventfd: the tool ends without waiting), stops it and restores the constructing thread's
// mask; a signal that arrived meanwhile then takes its usual effect.
class InterruptCleanup {
 public:
  explicit InterruptCleanup(imagefile::TemporaryTracker& tracker);
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  void wait(imagefile::TemporaryTracker& tracker);

  sigset_t signals_{};
  sigset_t previous_{};
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
};

// Removes the temporary files that killed runs left in the directory `output` is written to
// (imagefile::removeStaleTemporaries); nothing for standard output ("-").
void removeStaleTemporariesBeside(const std::filesystem::path& output);

}  // namespace chaosmix::cli
