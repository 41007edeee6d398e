// SPDX-License-Identifier: BSD-3-Clause
// Choosing the reader and the writer, reading and writing whole files, and the formats' names.

#include <chaosmix/imagefile/image_file.h>
#include <chaosmix/imagefile/error_text.h>
#include "imagefile/interleave.h"

#include <chaosmix/fold.h>
#include <chaosmix/image_layout.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <sys/stat.h>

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

constexpr const char* kFormatTexts[] = {"png", "tif", "tiff", "pgm", "ppm", "pnm", "bmp"};
constexpr const char* kInputExtensions[] = {"png", "tif", "tiff", "pgm", "ppm", "pnm",
                                            "bmp", "jpg", "jpeg"};
constexpr const char* kJpegTexts[] = {"jpg", "jpeg", "jpe", "jfif"};

constexpr const char* kNoImage = "not a PNG, TIFF, BMP, JPEG, PGM or PPM file";

// How messages name the file: standard input for "-".
std::string inputName(const std::filesystem::path& path) {
  return path == "-" ? "<stdin>" : path.string();
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Reads in chunks of this size; the first chunk decides how much more may follow.
constexpr std::size_t kChunk = 65536;

// The most octets the readers take for an image whose size its first octets do not fix (TIFF,
// whose directory may lie at the end): an image of kFoldMaxCells cells of four samples,
// twice over for an encoding that expands noise, and room for the directory and tags.
constexpr std::size_t kAnyImageOctets =
    std::size_t{2} * 4 * kFoldMaxCells + (std::size_t{64} << 20);
// Room in a TIFF for its directory and the tables it points to (strip offsets and sizes).
constexpr std::size_t kTiffDirectoryRoom = std::size_t{64} << 20;
// Room in a PNG for the chunks beside the pixel data (text, colour profiles, ...).
constexpr std::size_t kPngSideChunks = std::size_t{64} << 20;

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 |
         static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

bool isPng(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kPngSignature &&
         std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin());
}

bool isPnm(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7';
}

bool isBmp(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

bool isJpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// The extension of a name after its dot, in lower case ("" for none).
std::string extensionText(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  return extension.empty() ? extension : lowerCase(extension.substr(1));
}

bool listed(std::span<const char* const> texts, const std::string& text) {
  return std::any_of(texts.begin(), texts.end(),
                     [&text](const char* known) { return text == known; });
}

// The most octets a PNG file can hold for the image its header declares: the stored rows (a
// filter octet each, two allowing for the passes of an interlaced image) in stored deflate
// blocks and chunks, and room for other chunks. Refuses more cells than the ciphers take.
std::size_t pngFileLimit(std::span<const std::uint8_t> prefix) {
  constexpr std::size_t kHeaderEnd = 26;  // signature, IHDR length and type, width ... colour
  if (prefix.size() < kHeaderEnd) return prefix.size();  // all of it: the reader decides
  if (!std::equal(prefix.begin() + 12, prefix.begin() + 16, std::string_view("IHDR").begin()))
    throw ImageError("not a readable PNG file: the first chunk is not the header (IHDR)");
  const std::uint64_t width = bigEndian32(prefix, 16);
  const std::uint64_t height = bigEndian32(prefix, 20);
  checkCells(height, width);
  const std::uint64_t depth = std::min<std::uint64_t>(prefix[24], 16);
  const std::uint8_t colour = prefix[25];
  const std::uint64_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  const std::uint64_t rowBytes = (width * channels * depth + 7) / 8 + 2;
  const std::uint64_t stored = height * rowBytes;
  return static_cast<std::size_t>(stored + stored / 64 + kPngSideChunks);
}

std::uint64_t tiffNumber(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size,
                        bool little) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value |= std::uint64_t{bytes[at + (little ? i : size - 1 - i)]} << (8 * i);
  return value;
}

// The most octets a TIFF file can hold for the image it declares. A classic TIFF addresses its
// octets with 32-bit offsets. Where its first directory lies within `prefix`, its dimensions
// bound the image data (refusing more cells than the ciphers take before anything else is
// read): at most two octets a sample, twice over for an encoding that expands noise, and the
// tables. Where the directory lies further on (writers put it after the image data), the file
// ends within the directory's room after it. BigTIFF (64-bit offsets): kAnyImageOctets.
std::size_t tiffFileLimit(std::span<const std::uint8_t> prefix) {
  if (prefix.size() < 8) return prefix.size();  // all of it: the reader decides
  const bool little = prefix[0] == 'I';
  if (tiffNumber(prefix, 2, 2, little) != 42) return kAnyImageOctets;
  const std::uint64_t directory = tiffNumber(prefix, 4, 4, little);
  if (directory + 2 > prefix.size())
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(directory + kTiffDirectoryRoom, kAnyImageOctets));
  const std::uint64_t entries = tiffNumber(prefix, directory, 2, little);
  std::uint64_t columns = 0, rows = 0, samples = 1;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t at = directory + 2 + 12 * i;
    if (at + 12 > prefix.size()) break;
    const std::uint64_t tag = tiffNumber(prefix, at, 2, little);
    const std::uint64_t type = tiffNumber(prefix, at + 2, 2, little);
    const std::uint64_t count = tiffNumber(prefix, at + 4, 4, little);
    if (count != 1 || (type != 3 && type != 4)) continue;  // SHORT or LONG, one value
    const std::uint64_t value = tiffNumber(prefix, at + 8, type == 3 ? 2 : 4, little);
    if (tag == 256) columns = value;
    else if (tag == 257) rows = value;
    else if (tag == 277) samples = value;
  }
  if (columns == 0 || rows == 0) return kAnyImageOctets;  // the reader decides
  checkCells(static_cast<std::size_t>(rows), static_cast<std::size_t>(columns));
  const std::uint64_t data = 2 * 2 * rows * columns * std::min<std::uint64_t>(samples, 4);
  return static_cast<std::size_t>(std::min<std::uint64_t>(
      prefix.size() + data + 16 * (rows + 1) + (std::uint64_t{1} << 20), kAnyImageOctets));
}

// The most octets a file that begins with `prefix` (its first chunks, or all of it when
// `whole`) can hold for an image the readers take; empty when the prefix does not tell yet (a
// JPEG whose frame header lies further). Throws ImageError where the first octets already show
// that it is none.
std::optional<std::size_t> imageFileLimit(std::span<const std::uint8_t> prefix, bool whole) {
  if (prefix.empty()) return 0;
  if (isPng(prefix)) return pngFileLimit(prefix);
  if (isTiff(prefix)) return tiffFileLimit(prefix);
  if (isBmp(prefix)) return bmpFileOctets(prefix);
  if (isJpeg(prefix)) return jpegFileLimit(prefix, whole);
  if (isPnm(prefix)) {
    if (const std::optional<std::size_t> octets = pnmFileOctets(prefix)) return *octets;
    if (whole || (prefix[1] != '5' && prefix[1] != '6'))
      return prefix.size();  // the reader refuses it from what is there
    throw ImageError("bad PGM/PPM header: longer than " + std::to_string(kChunk) + " octets");
  }
  throw ImageError(kNoImage);
}

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != stdin) std::fclose(file);
  }
};

// Reads a file ("-": standard input) to its end, but no more than limitOf(what was read, whether
// it is the whole file) octets and one: `exceeded` tells whether there was more. limitOf is
// asked after each chunk until it gives a limit (at the end of the file at the latest).
std::vector<std::uint8_t> readBounded(
    const std::filesystem::path& path,
    const std::function<std::optional<std::size_t>(std::span<const std::uint8_t>, bool)>&
        limitOf,
    bool& exceeded) {
  std::vector<std::uint8_t> bytes;
  const std::unique_ptr<std::FILE, FileCloser> file(path == "-" ? stdin
                                                                : std::fopen(path.c_str(), "rb"));
  if (!file)
    throw FileError(path, inputName(path), std::string("cannot open: ") + errorText(errno));
  // A regular file's size, where the system tells it: the buffer is taken at once for what
  // will be read of it, rather than grown (and its pages touched) twice over.
  std::optional<std::size_t> fileSize;
  struct stat status {};
  if (::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size >= 0)
    fileSize = static_cast<std::size_t>(status.st_size);
  std::optional<std::size_t> limit;
  exceeded = false;
  while (true) {
    const std::size_t want =
        limit ? std::min<std::size_t>(kChunk, *limit + 1 - bytes.size()) : kChunk;
    const std::size_t before = bytes.size();
    bytes.resize(before + want);
    const std::size_t got = std::fread(bytes.data() + before, 1, want, file.get());
    bytes.resize(before + got);
    const bool end = got < want;
    if (end && std::ferror(file.get()))
      throw FileError(path, inputName(path), std::string("cannot read: ") + errorText(errno));
    if (!limit) {
      limit = limitOf(bytes, end);
      if (limit && fileSize && *fileSize > bytes.size())
        bytes.reserve(std::min(*limit + 1, *fileSize));
    }
    if (!limit) {
      if (end) break;
      continue;
    }
    if (bytes.size() > *limit) {
      exceeded = true;
      break;
    }
    if (end) break;
  }
  return bytes;
}

}  // namespace

DecodedImage decodeImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) throw ImageError("the file is empty");
  if (isPng(bytes)) return decodePng(bytes);
  if (isTiff(bytes)) return decodeTiff(bytes);
  if (isBmp(bytes)) return decodeBmp(bytes);
  if (isJpeg(bytes)) return decodeJpeg(bytes);
  if (isPnm(bytes)) return decodePnm(bytes);
  throw ImageError(kNoImage);
}

DecodedLaidOutImage decodeImageAsStored(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) throw ImageError("the file is empty");
  if (isPng(bytes)) return decodePngAsStored(bytes);
  if (isTiff(bytes)) return decodeTiffAsStored(bytes);
  if (isBmp(bytes)) return laidOutForm(decodeBmp(bytes));
  if (isJpeg(bytes)) return laidOutForm(decodeJpeg(bytes));
  if (isPnm(bytes)) return decodePnmAsStored(std::move(bytes));
  throw ImageError(kNoImage);
}

std::vector<std::uint8_t> encodeImage(const Image& image, OutputFormat format,
                                      EncodeEffort effort) {
  // The BMP writer reads the host layout itself; every other format takes the image's view.
  if (format == OutputFormat::bmp) return encodeBmp(image);
  return encodeView(imageView(image), format, effort);
}

std::vector<std::uint8_t> encodeView(const ImageView& image, OutputFormat format,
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
    case OutputFormat::bmp: {
      checkWritable(image);
      Image host{image.rows, image.columns, image.planes,
                 std::vector<std::uint8_t>(image.rows * image.columns * image.planes)};
      copyImage(image.samples, image.layout, host.octets,
                ImageLayout::host(image.rows, image.columns), image.rows, image.columns,
                image.planes);
      return encodeBmp(host);
    }
  }
  throw ImageError("unknown output format");
}

std::span<const std::uint8_t> encodeLaidOut(LaidOutImage& image, OutputFormat format,
                                            EncodeEffort effort,
                                            std::vector<std::uint8_t>& storage) {
  const bool pnm = format == OutputFormat::pnm ||
                   (format == OutputFormat::pgm && image.planes == 1) ||
                   (format == OutputFormat::ppm && image.planes == 3);
  if (pnm) {
    const std::optional<std::span<const std::uint8_t>> inPlace = encodePnmInPlace(image);
    if (inPlace) return *inPlace;
  }
  storage = encodeView(imageView(image), format, effort);
  return storage;
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path,
                                        std::size_t maxOctets) {
  bool exceeded = false;
  std::vector<std::uint8_t> bytes =
      readBounded(
          path,
          [maxOctets](std::span<const std::uint8_t>, bool) -> std::optional<std::size_t> {
            return maxOctets;
          },
          exceeded);
  if (exceeded)
    throw FileError(path, inputName(path),
                    "longer than " + std::to_string(maxOctets) +
                        " octets, the most that is read here (stopped there)");
  return bytes;
}

DecodedImage readImageFile(const std::filesystem::path& path) {
  return readImageFile(path, nullptr);
}

namespace {

// Reads the file as readImageFile says and decodes it with `decode`.
template <typename Decode>
auto readAndDecode(const std::filesystem::path& path,
                   const std::function<void(std::span<const std::uint8_t>)>& onHead,
                   Decode&& decode) {
  try {
    bool exceeded = false;
    bool headTold = false;
    const auto limitOf = [&](std::span<const std::uint8_t> prefix,
                             bool whole) -> std::optional<std::size_t> {
      std::optional<std::size_t> limit = imageFileLimit(prefix, whole);
      if (!headTold && onHead) onHead(prefix);
      headTold = true;
      return limit;
    };
    std::vector<std::uint8_t> bytes = readBounded(path, limitOf, exceeded);
    // A PGM/PPM or BMP read one octet past its image: the reader reports the trailing data.
    if (exceeded && !isPnm(bytes) && !isBmp(bytes))
      throw ImageError("the file is longer than an image the ciphers take can need (" +
                       std::to_string(bytes.size() - 1) + " octets; stopped there)");
    return decode(std::move(bytes));
  } catch (const ImageError& e) {
    throw FileError(path, inputName(path), e.what());
  }
}

}  // namespace

DecodedImage readImageFile(const std::filesystem::path& path,
                           const std::function<void(std::span<const std::uint8_t>)>& onHead) {
  return readAndDecode(path, onHead,
                       [](std::vector<std::uint8_t> bytes) { return decodeImage(bytes); });
}

DecodedLaidOutImage readImageFileAsStored(
    const std::filesystem::path& path,
    const std::function<void(std::span<const std::uint8_t>)>& onHead) {
  return readAndDecode(path, onHead, [](std::vector<std::uint8_t> bytes) {
    return decodeImageAsStored(std::move(bytes));
  });
}

std::optional<ImageShape> peekImageShape(std::span<const std::uint8_t> head) {
  if (isPnm(head)) return peekPnmShape(head);
  if (isBmp(head)) return peekBmpShape(head);
  // PNG: the signature, then the header chunk (IHDR, 13 octets): width, height, bit depth,
  // colour type, compression, filter, interlace.
  constexpr std::size_t kHeaderEnd = 29;
  if (!isPng(head) || head.size() < kHeaderEnd) return std::nullopt;
  if (bigEndian32(head, 8) != 13 ||
      !std::equal(head.begin() + 12, head.begin() + 16, std::string_view("IHDR").begin()))
    return std::nullopt;
  const std::size_t columns = bigEndian32(head, 16);
  const std::size_t rows = bigEndian32(head, 20);
  const std::uint8_t depth = head[24];
  const std::uint8_t colour = head[25];
  constexpr std::uint32_t kMaxExtent = 0x7fffffff;  // the PNG limit
  if (rows == 0 || columns == 0 || rows > kMaxExtent || columns > kMaxExtent) return std::nullopt;
  if (head[26] != 0 || head[27] != 0 || head[28] > 1) return std::nullopt;
  // Gray (any depth but 16, expanded to 8 bits) and gray with alpha (dropped): one plane; RGB
  // with or without alpha: three. A transparency chunk only adds an alpha the reader drops or
  // refuses. Palette images: the palette decides, and 16 bits are refused.
  if (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8))
    return ImageShape{rows, columns, 1};
  if (colour == 4 && depth == 8) return ImageShape{rows, columns, 1};
  if ((colour == 2 || colour == 6) && depth == 8) return ImageShape{rows, columns, 3};
  return std::nullopt;
}

namespace {

// The file's content: `encode()`, or FileError naming the file for what cannot be written.
template <typename Encode>
auto encodeForFile(const std::filesystem::path& path, Encode&& encode) {
  if (isJpegName(path)) throw FileError(path, jpegWriteRefusal());
  try {
    return encode();
  } catch (const ImageError& e) {
    throw FileError(path, e.what());
  }
}

std::vector<std::uint8_t> encodeForFile(const std::filesystem::path& path, const Image& image,
                                        OutputFormat format, EncodeEffort effort) {
  return encodeForFile(path, [&] { return encodeImage(image, format, effort); });
}

}  // namespace

void writeImageFile(const std::filesystem::path& path, const Image& image, OutputFormat format,
                    Overwrite overwrite, EncodeEffort effort, TemporaryTracker* tracker) {
  writeFileAtomically(path, encodeForFile(path, image, format, effort), overwrite, 0666,
                      tracker);
}

void writeImageFile(AtomicBatch& batch, const std::filesystem::path& path, const Image& image,
                    OutputFormat format, Overwrite overwrite, EncodeEffort effort) {
  batch.write(path, encodeForFile(path, image, format, effort), overwrite);
}

void writeLaidOutFile(const std::filesystem::path& path, LaidOutImage& image, OutputFormat format,
                      Overwrite overwrite, EncodeEffort effort, TemporaryTracker* tracker) {
  std::vector<std::uint8_t> storage;
  writeFileAtomically(
      path,
      encodeForFile(path, [&] { return encodeLaidOut(image, format, effort, storage); }),
      overwrite, 0666, tracker);
}

void writeLaidOutFile(AtomicBatch& batch, const std::filesystem::path& path, LaidOutImage& image,
                      OutputFormat format, Overwrite overwrite, EncodeEffort effort) {
  std::vector<std::uint8_t> storage;
  batch.write(path,
              encodeForFile(path, [&] { return encodeLaidOut(image, format, effort, storage); }),
              overwrite);
}

bool outputFormatFromName(const std::filesystem::path& path, OutputFormat& format) {
  return outputFormatFromText(extensionText(path), format);
}

bool outputFormatFromText(const std::string& text, OutputFormat& format) {
  if (text == "png") format = OutputFormat::png;
  else if (text == "pgm") format = OutputFormat::pgm;
  else if (text == "ppm") format = OutputFormat::ppm;
  else if (text == "pnm") format = OutputFormat::pnm;
  else if (text == "tif" || text == "tiff") format = OutputFormat::tiff;
  else if (text == "bmp") format = OutputFormat::bmp;
  else return false;
  return true;
}

std::span<const char* const> outputFormatTexts() { return kFormatTexts; }

std::string outputExtensionsText() {
  std::string text;
  const std::span<const char* const> texts = outputFormatTexts();
  for (std::size_t i = 0; i < texts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == texts.size() ? " or " : ", ") + std::string(".") + texts[i];
  return text;
}

std::span<const char* const> inputExtensions() { return kInputExtensions; }

bool isImageName(const std::filesystem::path& path) {
  return listed(kInputExtensions, extensionText(path));
}

bool isJpegName(const std::filesystem::path& path) { return isJpegText(extensionText(path)); }

bool isJpegText(const std::string& text) { return listed(kJpegTexts, lowerCase(text)); }

const char* jpegWriteRefusal() {
  return "JPEG is never written: it is lossy, it changes the octets, so a cipher image stored "
         "as JPEG could never be decrypted (write PNG, BMP, TIFF, PGM or PPM)";
}

const char* formatText(OutputFormat format) {
  switch (format) {
    case OutputFormat::png: return "png";
    case OutputFormat::pgm: return "pgm";
    case OutputFormat::ppm: return "ppm";
    case OutputFormat::pnm: return "pnm";
    case OutputFormat::tiff: return "tiff";
    case OutputFormat::bmp: return "bmp";
  }
  return "png";
}

const char* formatText(FileFormat format) {
  switch (format) {
    case FileFormat::png: return "png";
    case FileFormat::pnm: return "pnm";
    case FileFormat::tiff: return "tiff";
    case FileFormat::bmp: return "bmp";
    case FileFormat::jpeg: return "jpeg";
  }
  return "png";
}

OutputFormat defaultOutputFormat(FileFormat format) {
  switch (format) {
    case FileFormat::png: return OutputFormat::png;
    case FileFormat::tiff: return OutputFormat::tiff;
    case FileFormat::bmp: return OutputFormat::bmp;
    case FileFormat::jpeg: return OutputFormat::png;  // never JPEG
    case FileFormat::pnm: break;
  }
  return OutputFormat::pnm;
}

std::filesystem::path batchOutputName(const std::filesystem::path& input) {
  std::filesystem::path name = input.filename();
  if (isJpegName(name)) name.replace_extension(".png");
  return name;
}

OutputFormat outputFormatFor(const std::filesystem::path& output, FileFormat input) {
  OutputFormat format = defaultOutputFormat(input);
  if (output != "-") outputFormatFromName(output, format);
  return format;
}

}  // namespace chaosmix::imagefile
