// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Ctrl-C during a long call: the check the front ends hand the library (asked between rounds,
// see chaosmix/interruption.h), and ending the call the host's way once the library has stopped
// and every buffer of the call has been freed.
//
// GNU Octave (its mex.h defines HAVE_OCTAVE). Octave's signal handlers only note what arrived;
// the interpreter acts on it where it calls octave_quit() (quit.h), as its own loops do between
// steps. The check calls it too: a signal that needs no stop is dealt with there and the rounds
// go on; for a Ctrl-C (SIGINT) it throws octave::interrupt_exception, which the check keeps and
// the front end rethrows once the library has unwound, so that Octave does what it does with a
// Ctrl-C anywhere: back to the prompt, unwind_protect cleanups run, try/catch does not catch it
// (octave-cli --eval ends with status 1). Whatever else octave_quit() throws is kept and
// rethrown the same way. For SIGTERM and SIGHUP Octave itself ends the process from inside
// octave_quit() ("fatal: caught signal ... -- stopping myself", after saving the workspace when
// it is set to): the call does not return, and the memory goes back with the process.
//
// MATLAB, and hosts that imitate it such as the tests' in-process host. MATLAB has no documented
// way; its libut exports utIsInterruptPending(), which MEX files have used for many releases.
// The check asks it; the front end then ends the call with an error (kInterruptedMessage) and
// leaves the Ctrl-C pending, for MATLAB to act on as it does for its own functions. The MEX files
// link libut for it (MEX_MATLAB_LIBS in mex/sources.txt).

#include "mex.h"

#include <chaosmix/interruption.h>

#include "mex/arguments.h"

#if defined(HAVE_OCTAVE)
#include <octave/quit.h>

#include <exception>
#else
extern "C" bool utIsInterruptPending(void);
#endif

namespace chaosmix::frontend {

// One per call, in the frame of mexFunction: it outlives the library's work and is left before
// the host ends the call.
class HostInterruption {
 public:
  HostInterruption() = default;
  HostInterruption(const HostInterruption&) = delete;
  HostInterruption& operator=(const HostInterruption&) = delete;

  // The check for the library's calls; it refers to this object.
  Interruption interruption() {
#if defined(HAVE_OCTAVE)
    return Interruption([this] {
      try {
        octave_quit();
        return false;
      } catch (...) {
        pending_ = std::current_exception();
        return true;
      }
    });
#else
    return Interruption([] { return utIsInterruptPending(); });
#endif
  }

  // Runs call(), a call into the host (mexCallMATLAB and its kind). In Octave a host exception
  // that comes back through it (interrupt_exception: a Ctrl-C inside the called function; or
  // the exit of a `quit` there) is kept, to be rethrown by endCall once the library has unwound,
  // and the library is stopped with Interrupted. MATLAB's calls throw nothing of the kind.
  template <class Call>
  void callHost(Call&& call) {
#if defined(HAVE_OCTAVE)
    try {
      call();
    } catch (...) {
      pending_ = std::current_exception();
      throw Interrupted();
    }
#else
    call();
#endif
  }

  // Ends the call once the library has thrown Interrupted and everything it held is freed.
  [[noreturn]] void endCall() const {
#if defined(HAVE_OCTAVE)
    if (pending_) std::rethrow_exception(pending_);
#endif
    mexErrMsgTxt(kInterruptedMessage);
    throw Interrupted();  // not reached: the host ends the call in mexErrMsgTxt
  }

 private:
#if defined(HAVE_OCTAVE)
  std::exception_ptr pending_;  // what octave_quit() threw
#endif
};

}  // namespace chaosmix::frontend
