// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// How a cipher is prepared: on the calling thread alone, or on it and one more thread.
//
// Most of a preparation is a serial chain: the keystream, a logistic chain whose every step
// waits for the one before. The rest does not depend on it: for the cube cipher the key
// schedule's permutation reals and the permutation tables, for the fold cipher the box, the
// round keys and their fold orders. With `threads = 2` the preparation runs the keystream on
// the calling thread and the rest on one more thread beside it, so that a preparation costs
// about the longer of the two instead of their sum.
//
// The second thread is started by the preparation and joined before it returns, also when
// either side throws: the first exception (the calling thread's first) is rethrown, and nothing
// is left running. Nothing is shared between preparations (no pool, no global state). Where the
// system refuses a new thread, the preparation runs both sides on the calling thread. Either
// way the ciphertexts are the same octets: the two sides compute exactly what the serial
// preparation computes, into separate members of the prepared cipher.
//
// The default is one thread everywhere, the one-call forms (cubeEncrypt, foldEncrypt,
// BuiltinCipher::forOneCall, ...) included; a caller that wants the second thread asks for it.
// Why not two threads for the one-call forms, whose whole cost is the preparation:
// - their callers are mostly already parallel: the tool's batches (-j), the analysis over key
//   changes and images, a host running MEX functions in a parallel loop. A thread started
//   behind them would contend with their own workers for the same cores (on this project's
//   2-core machines, oversubscribing by up to half) and pay a thread start for nothing;
// - a call that starts no thread is what a host embedding the library can rely on: Octave and
//   MATLAB, a forked Python worker, a signal-sensitive tool, a process with a thread budget;
// - the gain is bounded by the side beside the keystream, which is small: for 512 x 512 images
//   0.4 to 2 ms of a 4 to 12 ms fold call, and within the noise of an 11 ms cube call (whose
//   chain takes 9 to 10 ms of it); and it comes only where a core is idle: a caller with a
//   single image and a free core knows that, the library does not.
// So the library never starts a thread behind a caller who asked for none.

namespace chaosmix {

struct PrepareOptions {
  // The threads a preparation may work on, the calling thread included: 1 (the default) starts
  // no thread; 2 or more start one (a preparation has two independent sides). Below 1 is
  // refused with std::invalid_argument before anything is prepared.
  int threads = 1;
};

}  // namespace chaosmix
