// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Stopping a long call between rounds.
//
// The calls that run rounds (the encrypt and decrypt calls of CubeCipher, FoldCipher and
// BuiltinCipher, and through BuiltinCipher everything built on them) take an Interruption: the
// caller's check, asked between every two rounds of the call whether to stop (rounds - 1 times
// for a call of `rounds` rounds that is not stopped, never for a single round). When it answers
// true the call throws Interrupted without running another round. On the way out the call frees
// everything it allocated; the caller's output buffer is left valid but with unspecified
// contents (some of it may have been written). The prepared cipher is unchanged and can be
// called again.
//
// An empty Interruption (the default) asks nothing and costs nothing. A check does not change
// what the rounds compute: a call whose check never says stop gives the same octets.
//
// The check runs on the thread making the call, between rounds only (never within a round), so
// it is asked more often for small images than for large ones. It should be cheap; a check that
// must do something costly (take a lock, ask a host) may do it only every so often, for instance
// once some time has passed since the last time. A check called by calls running on several
// threads at once must be safe to call from all of them. An exception the check throws leaves
// the call as Interrupted does.

#include <chaosmix/export.h>

#include <exception>
#include <functional>
#include <utility>

namespace chaosmix {

// Thrown by a call whose Interruption asked it to stop.
class CHAOSMIX_EXPORT Interrupted : public std::exception {
 public:
  const char* what() const noexcept override;
};

// The caller's check, or none.
class Interruption {
 public:
  Interruption() = default;
  // `stopRequested` answers whether the call should stop now.
  explicit Interruption(std::function<bool()> stopRequested)
      : stopRequested_(std::move(stopRequested)) {}

  // Whether there is a check to ask.
  explicit operator bool() const noexcept { return static_cast<bool>(stopRequested_); }

  // Asks the check (if any) and throws Interrupted when it says stop. The calls that run rounds
  // call this between rounds.
  void stopIfRequested() const {
    if (stopRequested_ && stopRequested_()) throw Interrupted();
  }

 private:
  std::function<bool()> stopRequested_;
};

}  // namespace chaosmix
