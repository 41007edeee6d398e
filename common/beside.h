// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Two independent parts of a preparation, on one thread or on two (see
// chaosmix/prepare_options.h).

#include <chaosmix/prepare_options.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace chaosmix {

// Throws std::invalid_argument for a thread count below 1.
inline void checkPrepareOptions(const PrepareOptions& options) {
  if (options.threads < 1)
    throw std::invalid_argument("a preparation needs at least 1 thread, not " +
                                std::to_string(options.threads));
}

// Runs `main` on the calling thread and `side`, which must touch nothing `main` touches, beside
// it on a thread of its own when the options allow two threads (else after `main`, on the
// calling thread). Returns once both have finished, or one has thrown: on two threads the other
// still runs to its end (neither is told to stop: each is a bounded computation), the thread is
// joined, and the first exception (main's before side's) is rethrown; on one thread an
// exception from `main` leaves `side` unrun.
template <typename Main, typename Side>
void runBeside(const PrepareOptions& options, Main&& main, Side&& side) {
  if (options.threads < 2) {
    main();
    side();
    return;
  }
  std::exception_ptr sideError;
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        side();
      } catch (...) {
        sideError = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: both sides on this one, same results.
    main();
    side();
    return;
  }
  std::exception_ptr mainError;
  try {
    main();
  } catch (...) {
    mainError = std::current_exception();
  }
  worker.join();
  if (mainError) std::rethrow_exception(mainError);
  if (sideError) std::rethrow_exception(sideError);
}

}  // namespace chaosmix
