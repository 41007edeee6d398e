// SPDX-License-Identifier: BSD-3-Clause
// The chosen-plaintext attack with a Python callable as the encryption oracle. The attack runs
// with the interpreter lock released; the oracle takes it only around the call into Python.
// An exception the oracle raises travels through the attack as pybind11's error_already_set
// and reaches the caller unchanged.

#include "bindings.h"

#include <chaosmix/attack.h>

#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace chaosmix::python {

namespace {

ImageShape imageShape(const std::vector<py::ssize_t>& shape) {
  if (shape.size() != 2 && shape.size() != 3) throw py::value_error("a shape has 2 or 3 extents");
  for (const py::ssize_t extent : shape)
    if (extent < 1) throw py::value_error("a shape's extents are at least 1");
  return {static_cast<std::size_t>(shape[0]), static_cast<std::size_t>(shape[1]),
          shape.size() == 3 ? static_cast<std::size_t>(shape[2]) : 1};
}

using Plan = std::tuple<bool, std::string, std::string, std::size_t>;

Plan planTuple(const attack::AttackPlan& plan) {
  return {plan.covered, plan.method, plan.limitation, plan.chosenImages};
}

// What the attack recovered, for one shape.
struct Recovered {
  attack::RecoveredCipher cipher;
  ImageShape shape;
  std::vector<py::ssize_t> arrayShape;

  // (image, recovered cells as a (rows, columns) bool array)
  std::tuple<py::array_t<std::uint8_t>, py::array_t<bool>> decrypt(const py::array& image) const {
    const std::vector<py::ssize_t> given(image.shape(), image.shape() + image.ndim());
    if (given != arrayShape) throw py::value_error("the cipher image has another shape");
    const std::vector<std::uint8_t> octets = hostOctets(image);
    attack::AttackDecryption d;
    {
      py::gil_scoped_release release;
      d = cipher.decrypt(octets);
    }
    py::array_t<bool> mask({py::ssize_t(shape.rows), py::ssize_t(shape.columns)});
    bool* out = mask.mutable_data();
    for (std::size_t r = 0; r < shape.rows; ++r)
      for (std::size_t c = 0; c < shape.columns; ++c)
        out[r * shape.columns + c] = d.recoveredCells[r + shape.rows * c];
    return {arrayFromHost(d.image, arrayShape), mask};
  }
};

// A Python callable the attack may keep beyond the call that made it: decrypting with what some
// attacks recovered asks the oracle again. Copies share one reference, which is dropped with the
// interpreter lock held, whichever thread lets go of it last.
struct HeldCallable {
  py::object callable;
  HeldCallable() = default;
  HeldCallable(const HeldCallable&) = delete;
  HeldCallable& operator=(const HeldCallable&) = delete;
  ~HeldCallable() {
    py::gil_scoped_acquire acquire;
    callable = py::object();
  }
};

Recovered runAttack(const std::string& cipher, std::int32_t rounds, const py::object& oracle,
                    const std::vector<py::ssize_t>& shape) {
  Recovered recovered;
  recovered.shape = imageShape(shape);
  recovered.arrayShape = shape;
  auto held = std::make_shared<HeldCallable>();
  held->callable = oracle;
  const attack::EncryptionOracle ask = [held, shape](std::span<const std::uint8_t> plain) {
    py::gil_scoped_acquire acquire;
    const py::array_t<std::uint8_t> image =
        arrayFromHost(std::vector<std::uint8_t>(plain.begin(), plain.end()), shape);
    const py::object answer = held->callable(image);
    if (!py::isinstance<py::array>(answer))
      throw py::type_error("the oracle's answer is not a numpy array");
    return hostOctets(answer.cast<py::array>());
  };
  py::gil_scoped_release release;
  recovered.cipher = attack::attackCipher(parseCipher(cipher), rounds, ask, recovered.shape);
  return recovered;
}

}  // namespace

void bindAttack(py::module_& m) {
  py::class_<Recovered>(m, "RecoveredCipher")
      .def_property_readonly("plan", [](const Recovered& r) { return planTuple(r.cipher.plan); })
      .def_property_readonly("chosen_images",
                             [](const Recovered& r) { return r.cipher.chosenImages; })
      .def("decrypt", &Recovered::decrypt);
  m.def("attack", &runAttack);
  m.def("plan_attack", [](const std::string& cipher, std::int32_t rounds,
                          const std::vector<py::ssize_t>& shape) {
    return planTuple(attack::planAttack(parseCipher(cipher), rounds, imageShape(shape)));
  });
}

}  // namespace chaosmix::python
