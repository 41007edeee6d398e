// SPDX-License-Identifier: BSD-3-Clause
// Choosing the reader and the writer, reading and writing whole files, and the formats' names.

#include <chaosmix/imagefile/image_file.h>
#include <chaosmix/imagefile/error_text.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace chaosmix::imagefile {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Classic TIFF and BigTIFF, little-endian ("II") and big-endian ("MM").
bool isTiff(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  const bool little = bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0 &&
                      (bytes[2] == 42 || bytes[2] == 43);
  const bool big = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 &&
                   (bytes[3] == 42 || bytes[3] == 43);
  return little || big;
}

constexpr const char* kFormatTexts[] = {"png", "tif", "tiff", "pgm", "ppm", "pnm"};

// How messages name the file: standard input for "-".
std::string inputName(const std::filesystem::path& path) {
  return path == "-" ? "<stdin>" : path.string();
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

DecodedImage decodeImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) throw ImageError("the file is empty");
  if (bytes.size() >= sizeof kPngSignature &&
      std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin()))
    return decodePng(bytes);
  if (isTiff(bytes)) return decodeTiff(bytes);
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7')
    return decodePnm(bytes);
  throw ImageError("not a PNG, TIFF, PGM or PPM file");
}

std::vector<std::uint8_t> encodeImage(const Image& image, OutputFormat format,
                                      EncodeEffort effort) {
  switch (format) {
    case OutputFormat::png: return encodePng(image, effort);
    case OutputFormat::tiff: return encodeTiff(image, effort);
    case OutputFormat::pgm:
      if (image.planes != 1)
        throw ImageError("a colour image cannot be written as PGM (use PPM, PNG or TIFF)");
      return encodePnm(image);
    case OutputFormat::ppm:
      if (image.planes != 3)
        throw ImageError("a gray image cannot be written as PPM (use PGM, PNG or TIFF)");
      return encodePnm(image);
    case OutputFormat::pnm: return encodePnm(image);
  }
  throw ImageError("unknown output format");
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    throw FileError(path, inputName(path), std::string("cannot open: ") + errorText(errno));
  std::uint8_t chunk[65536];
  bool failed = false;
  int error = 0;
  while (true) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) {
      if (std::ferror(file)) {
        failed = true;
        error = errno;
      }
      break;
    }
  }
  if (file != stdin) std::fclose(file);
  if (failed)
    throw FileError(path, inputName(path), std::string("cannot read: ") + errorText(error));
  return bytes;
}

DecodedImage readImageFile(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = readFileBytes(path);
  try {
    return decodeImage(bytes);
  } catch (const ImageError& e) {
    throw FileError(path, inputName(path), e.what());
  }
}

void writeImageFile(const std::filesystem::path& path, const Image& image, OutputFormat format,
                    Overwrite overwrite, EncodeEffort effort) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = encodeImage(image, format, effort);
  } catch (const ImageError& e) {
    throw FileError(path, e.what());
  }
  writeFileAtomically(path, bytes, overwrite);
}

bool outputFormatFromName(const std::filesystem::path& path, OutputFormat& format) {
  return outputFormatFromText(lowerCase(path.extension().string()).substr(
                                  path.extension().empty() ? 0 : 1),
                              format);
}

bool outputFormatFromText(const std::string& text, OutputFormat& format) {
  if (text == "png") format = OutputFormat::png;
  else if (text == "pgm") format = OutputFormat::pgm;
  else if (text == "ppm") format = OutputFormat::ppm;
  else if (text == "pnm") format = OutputFormat::pnm;
  else if (text == "tif" || text == "tiff") format = OutputFormat::tiff;
  else return false;
  return true;
}

std::span<const char* const> outputFormatTexts() { return kFormatTexts; }

const char* formatText(OutputFormat format) {
  switch (format) {
    case OutputFormat::png: return "png";
    case OutputFormat::pgm: return "pgm";
    case OutputFormat::ppm: return "ppm";
    case OutputFormat::pnm: return "pnm";
    case OutputFormat::tiff: return "tiff";
  }
  return "png";
}

const char* formatText(FileFormat format) {
  switch (format) {
    case FileFormat::png: return "png";
    case FileFormat::pnm: return "pnm";
    case FileFormat::tiff: return "tiff";
  }
  return "png";
}

OutputFormat defaultOutputFormat(FileFormat format) {
  switch (format) {
    case FileFormat::png: return OutputFormat::png;
    case FileFormat::tiff: return OutputFormat::tiff;
    case FileFormat::pnm: break;
  }
  return OutputFormat::pnm;
}

OutputFormat outputFormatFor(const std::filesystem::path& output, FileFormat input) {
  OutputFormat format = defaultOutputFormat(input);
  if (output != "-") outputFormatFromName(output, format);
  return format;
}

}  // namespace chaosmix::imagefile
