// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// What the binding files share: numpy arrays to and from host-layout octets, keys, exceptions.
//
// The pure-Python layer (chaosmix/_images.py) has already checked the array's kind, shape and
// element type when these run; the checks here only guard against a caller of the private
// module that skipped them.

#include "array_layout.h"

#include <chaosmix/imagefile/image_file.h>
#include <chaosmix/interruption.h>
#include <chaosmix/key.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace chaosmix::python {

namespace py = pybind11;

// An image read from a file and kept in host layout (no numpy array in between), with what
// the reader noticed. The Dask workers pass these from reading to the cipher to writing.
struct HostImage {
  imagefile::Image image;
  imagefile::FileFormat format = imagefile::FileFormat::png;  // the format it was read in
  std::vector<std::string> notices;  // lossless conversions applied while reading
};

// The array's data, element type, extents and strides (no copy). Throws TypeError/ValueError.
StridedImage describeArray(const py::array& image);

// The array's octets in host layout, converted with the interpreter lock released. Throws
// ValueError naming the first element that is not an integer 0..255.
std::vector<std::uint8_t> hostOctets(const py::array& image);

// A new C-contiguous uint8 array of `shape` filled from host-layout octets.
py::array_t<std::uint8_t> arrayFromHost(const std::vector<std::uint8_t>& host,
                                        const std::vector<py::ssize_t>& shape);

// Throws ValueError for a bad element found while gathering.
[[noreturn]] void throwBadElement(const BadElement& bad, int ndim);

// 16 octets from a bytes object (the Python layer turns every key form into one).
CipherKey keyFromBytes(const py::bytes& key);

// What lets Ctrl-C stop a cipher call that runs with the interpreter lock released: made with
// the lock held, on the thread that then makes the call. On the main thread, the one where
// Python runs its signal handlers, the check takes the lock briefly between two rounds (at most
// every 50 ms) and runs the handlers of the signals that arrived (PyErr_CheckSignals). When a
// handler raises (KeyboardInterrupt for Ctrl-C), the call stops with chaosmix::Interrupted, and
// the handler's exception, left set, is what the caller gets (the module's exception translator
// sees to that). On any other thread Python runs no handler and a Ctrl-C goes to the main
// thread: the call gets no check.
Interruption signalInterruption();

void bindCiphers(py::module_& m);
void bindFiles(py::module_& m);
void bindAnalysis(py::module_& m);
void bindCipherMeasurements(py::module_& m);
void bindAttack(py::module_& m);
void bindRandomness(py::module_& m);

}  // namespace chaosmix::python
