// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// A cipher written in Octave or MATLAB, for the analysis: two function handles, encrypt and
// decrypt, each called as f(image, key) and returning the image (see handle_cipher.cpp).

#include "mex.h"

#include <chaosmix/image_cipher.h>

#include "mex/host_interruption.h"

#include <cstddef>
#include <memory>
#include <string>

namespace chaosmix::frontend {

// Destroys a host array that the call created.
struct ArrayDeleter {
  void operator()(mxArray* array) const { mxDestroyArray(array); }
};
using ArrayPointer = std::unique_ptr<mxArray, ArrayDeleter>;

struct HandleCipherArguments {
  const mxArray* encrypt = nullptr;  // function handles
  const mxArray* decrypt = nullptr;
  const mxArray* key = nullptr;         // any value; uint8 or char unless perturbKey is given
  const mxArray* perturbKey = nullptr;  // perturb(key, i), i from 0; null: flip the key's bits
  std::size_t perturbations = 128;      // the key changes perturbKey gives
  std::string name;                     // how the report names the cipher
  chaosmix::ImageShape shape;           // the images it is given
};

// Whether the argument is a function handle.
bool isFunctionHandle(const mxArray* value);

// How messages name a handle: "@xorcipher", "@(I, k) bitxor (I, k)".
std::string handleText(const mxArray* handle);

// The text of the check the key fails, or null: without perturbKey the key must be a real uint8
// or char array of at least one element (each character below 256).
const char* handleKeyCheck(const mxArray* key, bool perturbed);

// The cipher. Every call asks host's check first (Ctrl-C between calls); a host exception that
// comes back through a call of the handles (Octave's interrupt inside the user's function) is
// kept by host for its endCall, and the library is stopped with Interrupted. What a handle
// returns that is not an image of the shape, and an error it raises, throw std::runtime_error
// naming the call. Use within the MEX call only, on the host's thread (the analysis makes every
// call on the thread that runs it).
std::shared_ptr<const ImageCipher> handleCipher(const HandleCipherArguments& arguments,
                                                HostInterruption& host);

}  // namespace chaosmix::frontend
