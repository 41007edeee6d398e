// SPDX-License-Identifier: BSD-3-Clause
// The ciphers for numpy arrays and for images read from files: the prepared classes and the
// one-call fold functions, all running with the interpreter lock released.

#include "bindings.h"

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>

#include <pybind11/stl.h>

#include <ctime>
#include <memory>
#include <string>

namespace chaosmix::python {

namespace {

std::string extentsText(std::size_t rows, std::size_t columns, std::size_t planes) {
  return std::to_string(rows) + " x " + std::to_string(columns) +
         (planes == 1 ? std::string(" gray") : " x " + std::to_string(planes));
}

// A prepared cipher takes only images of the shape it was prepared for.
void checkShape(std::size_t rows, std::size_t columns, std::size_t planes, std::size_t wantRows,
                std::size_t wantColumns, std::size_t wantPlanes) {
  if (rows != wantRows || columns != wantColumns || planes != wantPlanes)
    throw py::value_error("the image is " + extentsText(rows, columns, planes) +
                          ", but the cipher was prepared for " +
                          extentsText(wantRows, wantColumns, wantPlanes));
}

std::size_t planesOf(CellKind kind) { return kind == CellKind::gray ? 1 : 3; }

// Runs `direction` of a prepared cipher on an array.
template <typename Prepared>
py::array_t<std::uint8_t> runOnArray(const Prepared& cipher, std::size_t planes,
                                     const py::array& image, Direction direction,
                                     std::int32_t rounds) {
  const StridedImage view = describeArray(image);
  checkShape(view.rows, view.columns, view.planes, cipher.rows(), cipher.columns(), planes);
  return transformArray(image, [&](std::span<std::uint8_t> host, std::vector<std::uint8_t>&) {
    if (direction == Direction::encrypt) cipher.encrypt(host, host, rounds);
    else cipher.decrypt(host, host, rounds);
    return std::span<const std::uint8_t>(host);
  });
}

// Runs `direction` of a prepared cipher on an image read from a file.
template <typename Prepared>
HostImage runOnHostImage(const Prepared& cipher, std::size_t planes, const HostImage& image,
                         Direction direction, std::int32_t rounds) {
  const imagefile::Image& in = image.image;
  checkShape(in.rows, in.columns, in.planes, cipher.rows(), cipher.columns(), planes);
  HostImage result{imagefile::Image{in.rows, in.columns, in.planes, {}}, image.format, {}};
  py::gil_scoped_release release;
  result.image.octets = direction == Direction::encrypt ? cipher.encrypt(in.octets, rounds)
                                                        : cipher.decrypt(in.octets, rounds);
  return result;
}

py::array_t<std::uint8_t> foldOnce(const py::array& image, std::int32_t rounds,
                                   const py::bytes& keyOctets, Direction direction) {
  const CipherKey key = keyFromBytes(keyOctets);
  const StridedImage view = describeArray(image);
  const CellKind kind = view.planes == 1 ? CellKind::gray : CellKind::colour;
  return transformArray(image, [&](std::span<std::uint8_t> host,
                                   std::vector<std::uint8_t>& storage) {
    storage = direction == Direction::encrypt
                  ? foldEncrypt(host, view.rows, view.columns, kind, rounds, key)
                  : foldDecrypt(host, view.rows, view.columns, kind, rounds, key);
    return std::span<const std::uint8_t>(storage);
  });
}

// The calling thread's CPU time: on a shared machine it varies far less than the wall time.
double threadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Times (CPU time of the calling thread) the library calls that the package's functions make,
// on octets already in host layout, for the overhead benchmark (bench/python_overhead.py): the
// cube cipher prepared and run once (as cube_encrypt does), the fold cipher's one-call form.
std::vector<double> librarySeconds(const std::string& cipher, bool encrypt,
                                   const py::bytes& octets, std::size_t rows, std::size_t columns,
                                   std::size_t planes, std::int32_t rounds,
                                   const py::bytes& keyOctets, int repeats) {
  const CipherKey key = keyFromBytes(keyOctets);
  const std::string data = octets;
  const std::vector<std::uint8_t> host(data.begin(), data.end());
  if (host.size() != rows * columns * planes)
    throw py::value_error("octet count does not match the shape");
  std::vector<double> seconds;
  py::gil_scoped_release release;
  for (int i = 0; i < repeats; ++i) {
    const double start = threadSeconds();
    {
      // The result is freed within the time, as a Python caller's result is when dropped.
      std::vector<std::uint8_t> out;
      if (cipher == "cube") {
        const CubeCipher prepared(key, rows, columns);
        out = encrypt ? prepared.encrypt(host, rounds) : prepared.decrypt(host, rounds);
      } else {
        const CellKind kind = planes == 1 ? CellKind::gray : CellKind::colour;
        out = encrypt ? foldEncrypt(host, rows, columns, kind, rounds, key)
                      : foldDecrypt(host, rows, columns, kind, rounds, key);
      }
    }
    seconds.push_back(threadSeconds() - start);
  }
  return seconds;
}

}  // namespace

void bindCiphers(py::module_& m) {
  py::class_<CubeCipher>(m, "CubeCipher")
      .def(py::init([](const py::bytes& key, std::size_t rows, std::size_t columns) {
             const CipherKey k = keyFromBytes(key);
             py::gil_scoped_release release;
             return std::make_unique<CubeCipher>(k, rows, columns);
           }),
           py::arg("key"), py::arg("rows"), py::arg("columns"))
      .def_property_readonly("rows", &CubeCipher::rows)
      .def_property_readonly("columns", &CubeCipher::columns)
      .def_property_readonly("one_to_one", [](const CubeCipher& c) { return c.reach().oneToOne; })
      .def_property_readonly("unreached",
                             [](const CubeCipher& c) { return c.reach().unreachedCells; })
      .def("encrypt",
           [](const CubeCipher& c, const py::array& image, std::int32_t rounds) {
             return runOnArray(c, 1, image, Direction::encrypt, rounds);
           })
      .def("decrypt",
           [](const CubeCipher& c, const py::array& image, std::int32_t rounds) {
             return runOnArray(c, 1, image, Direction::decrypt, rounds);
           })
      .def("run_host", [](const CubeCipher& c, const HostImage& image, bool encrypt,
                          std::int32_t rounds) {
        return runOnHostImage(c, 1, image, encrypt ? Direction::encrypt : Direction::decrypt,
                              rounds);
      });

  py::class_<FoldCipher>(m, "FoldCipher")
      .def(py::init([](const py::bytes& key, std::size_t rows, std::size_t columns,
                       std::size_t planes) {
             const CipherKey k = keyFromBytes(key);
             if (planes != 1 && planes != 3) throw py::value_error("planes must be 1 or 3");
             const CellKind kind = planes == 1 ? CellKind::gray : CellKind::colour;
             py::gil_scoped_release release;
             return std::make_unique<FoldCipher>(k, rows, columns, kind);
           }),
           py::arg("key"), py::arg("rows"), py::arg("columns"), py::arg("planes"))
      .def_property_readonly("rows", &FoldCipher::rows)
      .def_property_readonly("columns", &FoldCipher::columns)
      .def_property_readonly("planes", [](const FoldCipher& c) { return planesOf(c.kind()); })
      .def("encrypt",
           [](const FoldCipher& c, const py::array& image, std::int32_t rounds) {
             return runOnArray(c, planesOf(c.kind()), image, Direction::encrypt, rounds);
           })
      .def("decrypt",
           [](const FoldCipher& c, const py::array& image, std::int32_t rounds) {
             return runOnArray(c, planesOf(c.kind()), image, Direction::decrypt, rounds);
           })
      .def("run_host", [](const FoldCipher& c, const HostImage& image, bool encrypt,
                          std::int32_t rounds) {
        return runOnHostImage(c, planesOf(c.kind()), image,
                              encrypt ? Direction::encrypt : Direction::decrypt, rounds);
      });

  m.def("fold_encrypt", [](const py::array& image, std::int32_t rounds, const py::bytes& key) {
    return foldOnce(image, rounds, key, Direction::encrypt);
  });
  m.def("fold_decrypt", [](const py::array& image, std::int32_t rounds, const py::bytes& key) {
    return foldOnce(image, rounds, key, Direction::decrypt);
  });
  m.def("library_seconds", &librarySeconds);
}

}  // namespace chaosmix::python
