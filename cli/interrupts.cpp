// SPDX-License-Identifier: BSD-3-Clause
// The thread that waits for SIGINT and SIGTERM and removes the temporary files.

#include "cli/interrupts.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace chaosmix::cli {

InterruptCleanup::InterruptCleanup(imagefile::TemporaryTracker& tracker) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  thread_ = std::thread([this, &tracker] { wait(tracker); });
}

InterruptCleanup::~InterruptCleanup() {
  stop_ = true;
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void InterruptCleanup::wait(imagefile::TemporaryTracker& tracker) {
  // Polled a few times a second for the end of the work: sigtimedwait is the one wait that
  // both takes the signals and returns when nothing comes.
  constexpr long kPollNanoseconds = 100'000'000;
  while (!stop_) {
    const timespec timeout{0, kPollNanoseconds};
    const int signal = sigtimedwait(&signals_, nullptr, &timeout);
    if (signal < 0) continue;  // EAGAIN (timeout) or EINTR
    const std::size_t removed = tracker.removeAllAndClose();
    const std::string text =
        std::string("chaosmix: interrupted (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
        "); " + std::to_string(removed) +
        (removed == 1 ? " unfinished output removed\n" : " unfinished outputs removed\n");
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    ::_exit(128 + signal);
  }
}

void removeStaleTemporariesBeside(const std::filesystem::path& output) {
  if (output == "-") return;
  imagefile::removeStaleTemporaries(output.has_parent_path() ? output.parent_path()
                                                             : std::filesystem::path("."));
}

}  // namespace chaosmix::cli
