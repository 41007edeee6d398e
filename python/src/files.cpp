// SPDX-License-Identifier: BSD-3-Clause
// Image files and key texts, through the readers and writers the command-line tool uses, so
// that files go through Python exactly as they go through the tool. Every path is a FilePath
// (bindings.h): str, bytes or os.PathLike, as the octets os.fsencode gives.

#include "bindings.h"

#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/heap_tuning.h>
#include <chaosmix/imagefile/image_file.h>
#include <chaosmix/imagefile/key_text.h>

#include "common/octet_text.h"

#include <pybind11/stl.h>

#include <optional>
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

HostImage readImage(const FilePath& path) {
  py::gil_scoped_release release;
  imagefile::DecodedImage decoded = imagefile::readImageFile(path.octets);
  return HostImage{std::move(decoded.image), decoded.format, std::move(decoded.notices)};
}

imagefile::OutputFormat formatOfText(const std::string& text) {
  imagefile::OutputFormat format{};
  if (imagefile::isJpegText(text))
    throw py::value_error("format '" + text + "': " + imagefile::jpegWriteRefusal());
  if (!imagefile::outputFormatFromText(text, format)) {
    std::string known;
    for (const char* name : imagefile::outputFormatTexts())
      known += (known.empty() ? "" : ", ") + std::string(name);
    throw py::value_error("unknown image format '" + text + "' (" + known + ")");
  }
  return format;
}

// Writes atomically (temporary file in the same directory, then a rename) in `format` ("png",
// "tif", "tiff", "pgm", "ppm", "pnm", "bmp"), or with "" as the tool writes a batch: in the
// format the name's extension asks for, else in the format the image was read in (PNG for a
// JPEG). `fast`: without compression effort, as the tool writes cipher images.
void writeImage(const HostImage& image, const FilePath& path, const std::string& format,
                bool replace, bool fast) {
  const imagefile::OutputFormat output =
      format.empty() ? imagefile::outputFormatFor(path.octets, image.format) : formatOfText(format);
  py::gil_scoped_release release;
  imagefile::writeImageFile(
      path.octets, image.image, output,
      replace ? imagefile::Overwrite::replace : imagefile::Overwrite::refuse,
      fast ? imagefile::EncodeEffort::fast : imagefile::EncodeEffort::compact);
}

// The format a file name's extension asks for ("png", "tiff", "pgm", "ppm", "pnm", "bmp"), or
// None (also for a JPEG name: JPEG is never written).
std::optional<std::string> outputFormatFromName(const FilePath& path) {
  imagefile::OutputFormat format{};
  if (!imagefile::outputFormatFromName(path.octets, format)) return std::nullopt;
  return imagefile::formatText(format);
}

// The format a text names, as outputFormatFromName gives it ("tif" is "tiff"), or None.
std::optional<std::string> outputFormatFromText(const std::string& text) {
  imagefile::OutputFormat format{};
  if (!imagefile::outputFormatFromText(text, format)) return std::nullopt;
  return imagefile::formatText(format);
}

void writeText(const std::string& text, const FilePath& path, bool replace) {
  py::gil_scoped_release release;
  imagefile::writeFileAtomically(
      path.octets, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
      replace ? imagefile::Overwrite::replace : imagefile::Overwrite::refuse);
}

HostImage hostImageFromArray(const py::array& image) {
  const StridedImage view = describeArray(image);
  return HostImage{imagefile::Image{view.rows, view.columns, view.planes, hostOctets(image)},
                   imagefile::FileFormat::png, {}};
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
  // names ImageFileError. The path is shown as the tool shows it (octets that are not UTF-8 and
  // control characters escaped: "\xff"), so that the message prints anywhere.
  py::exception<imagefile::FileError>(m, "FileError", PyExc_OSError);
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const imagefile::FileError& e) {
      const py::object type = py::module_::import("chaosmix._chaosmix").attr("FileError");
      const std::string message =
          octet_text::readableText(e.path().string() + ": " + inPythonTerms(e.reason()));
      PyErr_SetString(type.ptr(), message.c_str());
    }
  });

  py::class_<HostImage>(m, "HostImage")
      .def_property_readonly("rows", [](const HostImage& i) { return i.image.rows; })
      .def_property_readonly("columns", [](const HostImage& i) { return i.image.columns; })
      .def_property_readonly("planes", [](const HostImage& i) { return i.image.planes; })
      .def_property_readonly("format",
                             [](const HostImage& i) { return imagefile::formatText(i.format); })
      .def_readonly("notices", &HostImage::notices)
      .def("to_array", &hostImageToArray)
      .def_static("from_array", &hostImageFromArray);

  m.def("read_image", &readImage, py::arg("path"));
  m.def("write_image", &writeImage, py::arg("image"), py::arg("path"), py::arg("format"),
        py::arg("replace"), py::arg("fast") = false);
  m.def("write_text", &writeText, py::arg("text"), py::arg("path"), py::arg("replace"));
  m.def("output_format_from_name", &outputFormatFromName, py::arg("path"));
  m.def("output_format_from_text", &outputFormatFromText, py::arg("text"));
  py::tuple texts(imagefile::outputFormatTexts().size());
  for (std::size_t i = 0; i < texts.size(); ++i)
    texts[i] = py::str(imagefile::outputFormatTexts()[i]);
  m.attr("FORMAT_TEXTS") = texts;
  // The extensions of the files the readers take (the output formats' and JPEG's), whether a
  // name has one, whether a name or format text asks for JPEG (never written, for the reason
  // JPEG_WRITE_REFUSAL gives), and the name a batch writes an input under.
  py::tuple extensions(imagefile::inputExtensions().size());
  for (std::size_t i = 0; i < extensions.size(); ++i)
    extensions[i] = py::str(imagefile::inputExtensions()[i]);
  m.attr("INPUT_EXTENSIONS") = extensions;
  m.def(
      "is_image_name", [](const FilePath& path) { return imagefile::isImageName(path.octets); },
      py::arg("path"));
  m.def(
      "is_jpeg_name", [](const FilePath& path) { return imagefile::isJpegName(path.octets); },
      py::arg("path"));
  m.def(
      "is_jpeg_text", [](const std::string& text) { return imagefile::isJpegText(text); },
      py::arg("text"));
  m.attr("JPEG_WRITE_REFUSAL") = py::str(imagefile::jpegWriteRefusal());
  m.def(
      "batch_output_name",
      [](const FilePath& input) {  // a str, as os.fsdecode gives it
        return FilePath{imagefile::batchOutputName(input.octets).string()};
      },
      py::arg("input"));
  m.def("parse_key", &parseKey, py::arg("text"));
  // The temporary files of atomic writes: whether a name is one (and of which process), and
  // removing those that killed processes left in a directory (atomic_write.h).
  m.def(
      "temporary_name_process",
      [](const FilePath& name) -> std::optional<long> {
        pid_t process = 0;
        if (!imagefile::isTemporaryName(name.octets, process)) return std::nullopt;
        return static_cast<long>(process);
      },
      py::arg("name"));
  m.def(
      "remove_stale_temporaries",
      [](const FilePath& directory) {
        py::gil_scoped_release release;
        return imagefile::removeStaleTemporaries(directory.octets);
      },
      py::arg("directory"));
  // A name's octets as messages show them (the tool's rule): for a summary that prints anywhere.
  m.def(
      "readable_text",
      [](const py::bytes& octets) { return octet_text::readableText(std::string(octets)); },
      py::arg("octets"));
  m.def("keep_freed_buffers", &imagefile::keepFreedBuffersForReuse);
}

}  // namespace chaosmix::python
