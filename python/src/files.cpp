// SPDX-License-Identifier: BSD-3-Clause
// Image files and key texts, through the readers and writers the command-line tool uses, so
// that files go through Python exactly as they go through the tool.

#include "bindings.h"

#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/heap_tuning.h>
#include <chaosmix/imagefile/image_file.h>
#include <chaosmix/imagefile/key_text.h>

#include <pybind11/stl.h>

#include <string>

namespace chaosmix::python {

namespace {

// The library's write errors name the tool's option; a Python caller passes overwrite=True.
std::string inPythonTerms(std::string message) {
  const std::string option = "--force";
  if (const auto at = message.find(option); at != std::string::npos)
    message.replace(at, option.size(), "overwrite=True");
  return message;
}

HostImage readImage(const std::string& path) {
  py::gil_scoped_release release;
  imagefile::DecodedImage decoded = imagefile::readImageFile(path);
  return HostImage{std::move(decoded.image),
                   decoded.format == imagefile::FileFormat::png ? "png" : "pnm",
                   std::move(decoded.notices)};
}

// Writes atomically (temporary file in the same directory, then a rename); `format` is "png",
// "pgm", "ppm", "pnm" or "" for the format the image was read in.
void writeImage(const HostImage& image, const std::string& path, const std::string& format,
                bool replace) {
  imagefile::OutputFormat output = imagefile::OutputFormat::png;
  if (format.empty())
    output = imagefile::defaultOutputFormat(
        image.format == "pnm" ? imagefile::FileFormat::pnm : imagefile::FileFormat::png);
  else if (!imagefile::outputFormatFromText(format, output))
    throw py::value_error("unknown image format '" + format + "' (png, pgm, ppm or pnm)");
  py::gil_scoped_release release;
  imagefile::writeImageFile(path, image.image, output,
                            replace ? imagefile::Overwrite::replace
                                    : imagefile::Overwrite::refuse);
}

void writeText(const std::string& text, const std::string& path, bool replace) {
  py::gil_scoped_release release;
  imagefile::writeFileAtomically(
      path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
      replace ? imagefile::Overwrite::replace : imagefile::Overwrite::refuse);
}

HostImage hostImageFromArray(const py::array& image) {
  const StridedImage view = describeArray(image);
  return HostImage{
      imagefile::Image{view.rows, view.columns, view.planes, hostOctets(image)}, "png", {}};
}

py::array_t<std::uint8_t> hostImageToArray(const HostImage& image) {
  const imagefile::Image& in = image.image;
  std::vector<py::ssize_t> shape{py::ssize_t(in.rows), py::ssize_t(in.columns)};
  if (in.planes != 1) shape.push_back(py::ssize_t(in.planes));
  return arrayFromHost(in.octets, shape);
}

py::bytes parseKey(const std::string& text) {
  try {
    const CipherKey key = imagefile::parseKey(text);
    return py::bytes(reinterpret_cast<const char*>(key.data()), key.size());
  } catch (const imagefile::KeyError& e) {
    throw py::value_error(e.what());
  }
}

}  // namespace

void bindFiles(py::module_& m) {
  // A file that cannot be read or written: "PATH: REASON" as an OSError, which the Python layer
  // names ImageFileError.
  py::exception<imagefile::FileError>(m, "FileError", PyExc_OSError);
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const imagefile::FileError& e) {
      const py::object type = py::module_::import("chaosmix._chaosmix").attr("FileError");
      const std::string message = e.path().string() + ": " + inPythonTerms(e.reason());
      PyErr_SetString(type.ptr(), message.c_str());
    }
  });

  py::class_<HostImage>(m, "HostImage")
      .def_property_readonly("rows", [](const HostImage& i) { return i.image.rows; })
      .def_property_readonly("columns", [](const HostImage& i) { return i.image.columns; })
      .def_property_readonly("planes", [](const HostImage& i) { return i.image.planes; })
      .def_readonly("format", &HostImage::format)
      .def_readonly("notices", &HostImage::notices)
      .def("to_array", &hostImageToArray)
      .def_static("from_array", &hostImageFromArray);

  m.def("read_image", &readImage, py::arg("path"));
  m.def("write_image", &writeImage, py::arg("image"), py::arg("path"), py::arg("format"),
        py::arg("replace"));
  m.def("write_text", &writeText, py::arg("text"), py::arg("path"), py::arg("replace"));
  m.def("parse_key", &parseKey, py::arg("text"));
  m.def("keep_freed_buffers", &imagefile::keepFreedBuffersForReuse);
}

}  // namespace chaosmix::python
