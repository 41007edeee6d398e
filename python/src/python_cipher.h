// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// A cipher written in Python, for the analysis (see python_cipher.cpp).

#include "bindings.h"

#include <chaosmix/image_cipher.h>

#include <cstddef>
#include <memory>

namespace chaosmix::python {

// `cipher` (an object with encrypt(image, key) and decrypt(image, key)) bound to `key` for
// images of `shape`, given to it as arrays of `ndim` dimensions. With perturb_key(key, i) the
// key changes are its first `perturbations`; else the key must be bytes, whose bits are flipped as chaosmix::withFlippedKeyBit
// flips them. Throws TypeError or
// ValueError (Python's) for what cannot be used. Call with the interpreter lock held.
std::shared_ptr<const ImageCipher> pythonCipher(const py::object& cipher, const py::object& key,
                                                const ImageShape& shape, int ndim,
                                                std::size_t perturbations);

}  // namespace chaosmix::python
