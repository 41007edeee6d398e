// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// A cipher written in Python, for the analysis (see python_cipher.cpp).

#include "bindings.h"

#include <chaosmix/image_cipher.h>

#include <cstddef>
#include <memory>

namespace chaosmix::python {

// Key sensitivity with a bytes key flips each of its bits, up to this many; of a longer key, the
// bits index * bits / kFlippedKeyBits (evenly spread, the first and the last byte included).
inline constexpr std::size_t kFlippedKeyBits = 256;
std::size_t flippedBit(std::size_t index, std::size_t keyBits);

// `cipher` (an object with encrypt(image, key) and decrypt(image, key)) bound to `key` for
// images of `shape`, given to it as arrays of `ndim` dimensions. With perturb_key(key, i) the
// key changes are its first `perturbations`; else the key must be bytes. Throws TypeError or
// ValueError (Python's) for what cannot be used. Call with the interpreter lock held.
std::shared_ptr<const ImageCipher> pythonCipher(const py::object& cipher, const py::object& key,
                                                const ImageShape& shape, int ndim,
                                                std::size_t perturbations);

}  // namespace chaosmix::python
