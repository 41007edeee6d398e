// SPDX-License-Identifier: BSD-3-Clause
// The thread that waits for SIGINT and SIGTERM and removes the temporary files.

#include "cli/interrupts.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace chaosmix::cli {

// The signals are blocked before the signalfd is made, so neither can end the process in between.
InterruptCleanup::InterruptCleanup(imagefile::TemporaryTracker& tracker) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  // The previous mask is kept so that the failure path and the destructor can restore it.
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  signalFd_ = ::signalfd(-1, &signals_, SFD_CLOEXEC);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  // If either descriptor failed, the other is closed and the mask is restored before throwing,
  // leaving nothing changed.
  if (signalFd_ < 0 || stopFd_ < 0) {
    if (signalFd_ >= 0) ::close(signalFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    throw std::runtime_error("cannot watch for SIGINT and SIGTERM");
  }
  // Started after blocking, so this thread inherits the blocked signals too. `tracker` must
  // outlive this object.
  thread_ = std::thread([this, &tracker] { wait(tracker); });
}

InterruptCleanup::~InterruptCleanup() {
  const std::uint64_t one = 1;
  // Writing 1 to the eventfd makes poll return at once in wait; the result is ignored because the
  // join follows regardless.
  [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
  thread_.join();
  ::close(signalFd_);
  ::close(stopFd_);
  // The mask is restored only after the thread is joined, so a pending signal acts once nothing is
  // left to clean up.
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void InterruptCleanup::wait(imagefile::TemporaryTracker& tracker) {
  for (;;) {
    pollfd watched[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;  // EINTR
    // The stop request wins: if both descriptors are ready, the thread returns without removing
    // anything.
    if (watched[1].revents != 0) return;        // the work is done
    signalfd_siginfo info{};
    // A short or failed read is ignored and the loop polls again.
    if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int signal = static_cast<int>(info.ssi_signo);
    const std::size_t removed = tracker.removeAllAndClose();
    // After a progress line or bar on a terminal: the message on a line of its own.
    const std::string text =
        std::string(::isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "") +
        "chaosmix: interrupted (" + (signal == SIGINT ? "SIGINT" : "SIGTERM") + "); " +
        std::to_string(removed) +
        (removed == 1 ? " unfinished output removed\n" : " unfinished outputs removed\n");
    // A raw write and _exit skip destructors and atexit handlers in the other threads. SIGINT (2)
    // exits with 130 and SIGTERM (15) with 143.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    ::_exit(128 + signal);
  }
}

void removeStaleTemporariesBeside(const std::filesystem::path& output) {
  if (output == "-") return;
  // A bare file name such as "key.txt" has no parent, so the current directory is cleaned.
  imagefile::removeStaleTemporaries(output.has_parent_path() ? output.parent_path()
                                                             : std::filesystem::path("."));
}

}  // namespace chaosmix::cli
