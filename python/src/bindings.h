// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// What the binding files share: numpy arrays to and from host-layout octets, keys, exceptions,
// file paths.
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

// A file path as the octets the system takes. A function that declares one takes str, bytes
// and os.PathLike, converted as os.fsencode converts them (a str's surrogate escapes, as
// os.fsdecode gives names that are not UTF-8, become their octets again): never the UTF-8 of
// a str, which has no form for such names. A path holding a NUL raises ValueError, as open()
// does; anything else that is no path is a TypeError.
struct FilePath {
  std::string octets;
};

void bindCiphers(py::module_& m);
void bindFiles(py::module_& m);
void bindAnalysis(py::module_& m);
void bindCipherMeasurements(py::module_& m);
void bindAttack(py::module_& m);
void bindRandomness(py::module_& m);

}  // namespace chaosmix::python

namespace pybind11::detail {

template <>
struct type_caster<chaosmix::python::FilePath> {
  PYBIND11_TYPE_CASTER(chaosmix::python::FilePath, const_name("str | bytes | os.PathLike"));

  bool load(handle source, bool) {
    if (!PyUnicode_Check(source.ptr()) && !PyBytes_Check(source.ptr()) &&
        !PyObject_HasAttrString(source.ptr(), "__fspath__"))
      return false;  // no path: TypeError from the call
    PyObject* converted = nullptr;
    if (PyUnicode_FSConverter(source.ptr(), &converted) == 0) throw error_already_set();
    const object octets = reinterpret_steal<object>(converted);
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(octets.ptr(), &data, &size) != 0) throw error_already_set();
    value.octets.assign(data, static_cast<std::size_t>(size));
    return true;
  }

  // As os.fsdecode gives it: a str, octets that are not UTF-8 as surrogate escapes.
  static handle cast(const chaosmix::python::FilePath& path, return_value_policy, handle) {
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(path.octets.data(),
                                                      static_cast<Py_ssize_t>(path.octets.size()));
    if (text == nullptr) throw error_already_set();
    return text;
  }
};

}  // namespace pybind11::detail
