// SPDX-License-Identifier: BSD-3-Clause
// The ciphers for numpy arrays and for images read from files, through the library's one cipher
// type: the prepared cipher and the one-call form, all running with the interpreter lock
// released.

#include "bindings.h"

#include <chaosmix/image_cipher.h>

#include <pybind11/stl.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace chaosmix::python {

namespace {

// A prepared cipher takes only images of the shape it was prepared for.
void checkShape(const ImageShape& given, const ImageShape& prepared) {
  if (given != prepared)
    throw py::value_error("the image is " + shapeText(given) +
                          ", but the cipher was prepared for " + shapeText(prepared));
}

Direction directionOf(bool encrypt) { return encrypt ? Direction::encrypt : Direction::decrypt; }

// Runs a cipher on an array. A uint8 array's strides go straight to the cipher as its layout
// (no copy on the way in); any other array is converted, and checked, into the host layout
// first. The result is written straight into a new C-contiguous array, in its own layout.
py::array_t<std::uint8_t> runOnArray(const BuiltinCipher& cipher, const py::array& image,
                                     Direction direction) {
  const StridedImage view = describeArray(image);
  const ImageShape shape{view.rows, view.columns, view.planes};
  checkShape(shape, cipher.shape());
  py::array_t<std::uint8_t> out(std::vector<py::ssize_t>(image.shape(), image.shape() + image.ndim()));
  const std::span<std::uint8_t> outOctets(out.mutable_data(), shape.octets());
  const ImageLayout outLayout = ImageLayout::interleaved(shape.columns, shape.planes);
  if (view.type == ElementType::u8 && view.rowStride >= 0 && view.columnStride >= 0 &&
      view.planeStride >= 0) {
    const ImageLayout layout{static_cast<std::size_t>(view.rowStride),
                             static_cast<std::size_t>(view.columnStride),
                             static_cast<std::size_t>(view.planeStride)};
    const std::size_t extent = (shape.rows - 1) * layout.rowStride +
                               (shape.columns - 1) * layout.columnStride +
                               (shape.planes - 1) * layout.planeStride + 1;
    const std::span<const std::uint8_t> octets(
        reinterpret_cast<const std::uint8_t*>(view.data), extent);
    py::gil_scoped_release release;
    cipher.run(direction, octets, layout, outOctets, outLayout);
    return out;
  }
  std::optional<BadElement> bad;
  {
    py::gil_scoped_release release;
    // Every octet is written by the conversion: no need to clear the buffer first.
    const auto host = std::make_unique_for_overwrite<std::uint8_t[]>(shape.octets());
    const std::span<std::uint8_t> octets(host.get(), shape.octets());
    bad = gatherToHost(view, octets);
    if (!bad) cipher.run(direction, octets, hostLayout(shape), outOctets, outLayout);
  }
  if (bad) throwBadElement(*bad, static_cast<int>(image.ndim()));
  return out;
}

// A prepared cipher: the library's, with the round count given per call (the preparation is
// shared between round counts).
struct PreparedCipher {
  BuiltinCipher cipher;

  PreparedCipher(const std::string& name, const py::bytes& key, std::size_t rows,
                 std::size_t columns, std::size_t planes)
      : cipher(prepare(parseCipher(name), keyFromBytes(key), {rows, columns, planes})) {}

  static BuiltinCipher prepare(Cipher kind, const CipherKey& key, const ImageShape& shape) {
    py::gil_scoped_release release;
    return BuiltinCipher(kind, key, shape, 1, LossyPolicy::allow);
  }

  // Made for one call, on its thread: stoppable by Ctrl-C (see signalInterruption).
  BuiltinCipher withRounds(std::int32_t rounds, bool allowLossy) const {
    return cipher.withRounds(rounds)
        .withPolicy(allowLossy ? LossyPolicy::allow : LossyPolicy::refuse)
        .withInterruption(signalInterruption());
  }

  py::array_t<std::uint8_t> run(const py::array& image, std::int32_t rounds, bool encrypt,
                                bool allowLossy) const {
    return runOnArray(withRounds(rounds, allowLossy), image, directionOf(encrypt));
  }

  HostImage runHost(const HostImage& image, bool encrypt, std::int32_t rounds,
                    bool allowLossy) const {
    const imagefile::Image& in = image.image;
    checkShape({in.rows, in.columns, in.planes}, cipher.shape());
    const BuiltinCipher rounded = withRounds(rounds, allowLossy);
    HostImage result{imagefile::Image{in.rows, in.columns, in.planes, {}}, image.format, {}};
    py::gil_scoped_release release;
    result.image.octets = rounded.run(directionOf(encrypt), in.octets);
    return result;
  }
};

// One call: prepares only what the direction needs. Returns the result and the lossy notice.
std::tuple<py::array_t<std::uint8_t>, std::optional<std::string>> runOnce(
    const std::string& name, const py::array& image, std::int32_t rounds, const py::bytes& key,
    bool encrypt, bool allowLossy) {
  const Cipher kind = parseCipher(name);
  const CipherKey k = keyFromBytes(key);
  const StridedImage view = describeArray(image);
  const ImageShape shape{view.rows, view.columns, view.planes};
  const Direction direction = directionOf(encrypt);
  std::optional<BuiltinCipher> cipher;
  {
    py::gil_scoped_release release;
    cipher.emplace(BuiltinCipher::forOneCall(
        kind, k, shape, rounds, direction, allowLossy ? LossyPolicy::allow : LossyPolicy::refuse));
  }
  return {runOnArray(cipher->withInterruption(signalInterruption()), image, direction),
          cipher->lossyNotice()};
}

// The calling thread's CPU time: on a shared machine it varies far less than the wall time.
double threadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Times (CPU time of the calling thread) the library call that the package's one-call functions
// make, on octets already in host layout, for the overhead benchmark (bench/python_overhead.py).
std::vector<double> librarySeconds(const std::string& cipher, bool encrypt,
                                   const py::bytes& octets, std::size_t rows, std::size_t columns,
                                   std::size_t planes, std::int32_t rounds,
                                   const py::bytes& keyOctets, int repeats) {
  const CipherKey key = keyFromBytes(keyOctets);
  const Cipher kind = parseCipher(cipher);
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
      const std::vector<std::uint8_t> out =
          BuiltinCipher::forOneCall(kind, key, {rows, columns, planes}, rounds,
                                    directionOf(encrypt), LossyPolicy::allow)
              .run(directionOf(encrypt), host);
    }
    seconds.push_back(threadSeconds() - start);
  }
  return seconds;
}

}  // namespace

void bindCiphers(py::module_& m) {
  // The library's refusal to encrypt where decryption could not restore the image, as the
  // package's own exception (a ValueError), with the package's advice. A call stopped by a
  // signal (see signalInterruption) raises the exception its handler left set.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const Interrupted&) {
      if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
    } catch (const LossyPermutationError& e) {
      const py::object type =
          py::module_::import("chaosmix._errors").attr("LossyPermutationError");
      const std::string text = std::string(e.what()) +
                               "; use another image size or another key, or allow_lossy=True "
                               "to encrypt anyway";
      PyErr_SetString(type.ptr(), text.c_str());
    }
  });
  py::class_<PreparedCipher>(m, "Cipher")
      .def(py::init<const std::string&, const py::bytes&, std::size_t, std::size_t, std::size_t>(),
           py::arg("name"), py::arg("key"), py::arg("rows"), py::arg("columns"),
           py::arg("planes"))
      .def_property_readonly("rows", [](const PreparedCipher& c) { return c.cipher.shape().rows; })
      .def_property_readonly("columns",
                             [](const PreparedCipher& c) { return c.cipher.shape().columns; })
      .def_property_readonly("planes",
                             [](const PreparedCipher& c) { return c.cipher.shape().planes; })
      .def_property_readonly("one_to_one",
                             [](const PreparedCipher& c) { return c.cipher.reach().oneToOne; })
      .def_property_readonly(
          "unreached", [](const PreparedCipher& c) { return c.cipher.reach().unreachedCells; })
      .def_property_readonly("lossy_notice",
                             [](const PreparedCipher& c) { return c.cipher.lossyNotice(); })
      .def("run", &PreparedCipher::run, py::arg("image"), py::arg("rounds"), py::arg("encrypt"),
           py::arg("allow_lossy"))
      .def("run_host", &PreparedCipher::runHost, py::arg("image"), py::arg("encrypt"),
           py::arg("rounds"), py::arg("allow_lossy"));
  m.def("run_once", &runOnce, py::arg("name"), py::arg("image"), py::arg("rounds"),
        py::arg("key"), py::arg("encrypt"), py::arg("allow_lossy"));
  // The library's rule for which shapes a cipher takes: the reason it refuses, or None.
  m.def("shape_refusal",
        [](const std::string& name, std::size_t rows, std::size_t columns, std::size_t planes) {
          return shapeRefusal(parseCipher(name), {rows, columns, planes});
        },
        py::arg("name"), py::arg("rows"), py::arg("columns"), py::arg("planes"));
  m.def("library_seconds", &librarySeconds);
}

}  // namespace chaosmix::python
