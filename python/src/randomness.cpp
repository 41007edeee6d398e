// SPDX-License-Identifier: BSD-3-Clause
// The NIST SP 800-22 suite on bits from Python: octets (most significant bit first), '0'/'1'
// text, or an image's octets in host order. The pure-Python layer (chaosmix/randomness.py)
// chooses the sequence length and count and reads the result from its JSON.

#include "bindings.h"

#include <chaosmix/randomness_report.h>

#include <pybind11/stl.h>

#include <string>
#include <string_view>
#include <vector>

namespace chaosmix::python {

namespace {

namespace rn = chaosmix::randomness;

// The judged report kept by value, so that Python holds one object whose json, text and html
// methods all render the same report that run filled in.
struct RandomnessRun {
  rn::SetReport report;
};

// The stream's bits from `data`: "octets" (bytes; the first `bitCount` bits), "text" (str) or
// "image" (a numpy image, host order).
rn::BitSequence readStream(const py::object& data, const std::string& form,
                           std::size_t bitCount) {
  // Each branch casts the Python object while the interpreter lock is still held, and only then
  // releases the lock for the conversion. The conversion works on C++ data alone. The text form
  // ignores bitCount and uses every '0'/'1' character.
  if (form == "text") {
    const std::string text = data.cast<std::string>();
    py::gil_scoped_release release;
    return rn::BitSequence::fromAscii(text);
  }
  if (form == "image") {
    // hostOctets copies the array into a vector owned by this frame, so the array is no longer
    // touched once the lock is released.
    const std::vector<std::uint8_t> octets = hostOctets(data.cast<py::array>());
    py::gil_scoped_release release;
    return rn::BitSequence::fromOctets(octets);
  }
  // Any form other than "text" or "image" is read as bytes. A non-bytes object makes the cast
  // throw while the lock is still held. Only this form passes bitCount on, which keeps the first
  // bitCount bits.
  const py::bytes bytes = data.cast<py::bytes>();
  const std::string_view view = bytes;  // immutable: safe to read without the lock
  py::gil_scoped_release release;
  return rn::BitSequence::fromOctets(
      {reinterpret_cast<const std::uint8_t*>(view.data()), view.size()}, bitCount);
}

// Reads the stream, cuts it into consecutive sequences from its start, runs the judged suite on
// them and notes the input's size in the report's facts.
RandomnessRun run(const py::object& data, const std::string& form, std::size_t bitCount,
                  std::size_t bitsPerSequence, std::size_t sequences, double alpha,
                  const rn::Parameters& parameters, unsigned threads, const std::string& source) {
  rn::BitSequence stream = readStream(data, form, bitCount);
  RandomnessRun result;
  // The lock stays released for the size check, the slicing and the tests. The value_error below
  // is thrown while it is released.
  py::gil_scoped_release release;
  const std::size_t total = stream.size();
  // The second test divides instead of multiplying, so that sequences * bitsPerSequence cannot
  // overflow. Example: 1000 bits, 4 sequences of 300 gives 1000 / 300 = 3 < 4, so it throws.
  if (bitsPerSequence == 0 || sequences == 0 || bitsPerSequence > total ||
      sequences > total / bitsPerSequence)
    throw py::value_error("the input holds " + std::to_string(total) + " bits, fewer than " +
                          std::to_string(sequences) + " sequences of " +
                          std::to_string(bitsPerSequence) + " bits");
  std::vector<rn::BitSequence> split;
  split.reserve(sequences);
  // Sequence i covers bits [i * bitsPerSequence, (i + 1) * bitsPerSequence). With 1000 bits and 3
  // sequences of 300, bits 900..999 are not used.
  for (std::size_t i = 0; i < sequences; ++i)
    split.push_back(stream.slice(i * bitsPerSequence, bitsPerSequence));
  // Empties the stream before the tests run; from here on only the slices in split are used.
  stream = {};
  result.report = rn::runAndJudge(split, bitsPerSequence, parameters, alpha, threads);
  // The check above guarantees bitsPerSequence * sequences <= total, so the unused count cannot
  // wrap. In the example above it is 100.
  result.report.facts.push_back("input: " + source + " (" + std::to_string(total) + " bits; " +
                                std::to_string(total - bitsPerSequence * sequences) +
                                " left unused)");
  return result;
}

}  // namespace

void bindRandomness(py::module_& m) {
  py::class_<rn::Parameters>(m, "RandomnessParameters")
      .def(py::init<>())
      .def_readwrite("block_frequency_m", &rn::Parameters::blockFrequencyBlockLength)
      .def_readwrite("non_overlapping_m", &rn::Parameters::nonOverlappingTemplateLength)
      .def_readwrite("non_overlapping_blocks", &rn::Parameters::nonOverlappingBlocks)
      .def_readwrite("overlapping_m", &rn::Parameters::overlappingTemplateLength)
      .def_readwrite("overlapping_block_length", &rn::Parameters::overlappingBlockLength)
      .def_readwrite("universal_l", &rn::Parameters::universalBlockLength)
      .def_readwrite("universal_q", &rn::Parameters::universalInitBlocks)
      .def_readwrite("approximate_entropy_m", &rn::Parameters::approximateEntropyBlockLength)
      .def_readwrite("serial_m", &rn::Parameters::serialBlockLength)
      .def_readwrite("linear_complexity_m", &rn::Parameters::linearComplexityBlockLength)
      .def_property(
          "corrected",
          [](const rn::Parameters& p) { return p.arithmetic == rn::Arithmetic::document; },
          [](rn::Parameters& p, bool corrected) {
            // The Python flag "corrected" is true exactly when the arithmetic is document; setting
            // it false selects reference.
            p.arithmetic = corrected ? rn::Arithmetic::document : rn::Arithmetic::reference;
          })
      .def("validate", [](const rn::Parameters& p) { rn::validateParameters(p); });

  // No constructor is bound, so Python obtains a RandomnessRun only as the result of
  // randomness_run.
  py::class_<RandomnessRun>(m, "RandomnessRun")
      .def("json", [](const RandomnessRun& r) { return rn::renderRandomnessJson(r.report); })
      .def("text", [](const RandomnessRun& r) { return rn::renderRandomnessText(r.report); })
      .def("html", [](const RandomnessRun& r, const std::string& title) {
        return rn::renderRandomnessHtml(r.report, title);
      });
  // Every argument is given a keyword name, which lets the Python layer pass them by name.
  m.def("randomness_run", &run, py::arg("data"), py::arg("form"), py::arg("bit_count"),
        py::arg("bits_per_sequence"), py::arg("sequences"), py::arg("alpha"),
        py::arg("parameters"), py::arg("threads"), py::arg("source"));
}

}  // namespace chaosmix::python
