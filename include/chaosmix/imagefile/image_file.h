// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Image files in and out: PNG (through libpng), TIFF (through libtiff) and binary PGM/PPM with a
// maxval of 255.
//
// An Image is held as a MATLAB-compatible host holds the array that imread gives for the file:
// `rows` = the file's height, `columns` = its width, `planes` 1 (gray) or 3 (red, green, blue),
// octets column-major and plane after plane: sample (row, column, plane) lies at
// row + rows * column + rows * columns * plane.
//
// What the readers accept (every other input is refused with a reason):
// - PNG, 8-bit gray or RGB: read as it is.
// - PNG gray of 1, 2 or 4 bits: expanded to 8 bits (scaled to 0..255), with a notice.
// - PNG palette image: expanded to RGB (or to gray when every palette entry is gray), with a
//   notice; imread would give the palette indices instead.
// - PNG with an alpha channel or a transparency chunk: the alpha is dropped with a notice when
//   every pixel is opaque; any transparent pixel is an error (the ciphers keep no alpha).
// - Interlaced PNG: read in full, with a notice (output is written non-interlaced).
// - PNG with 16-bit samples: an error (the ciphers work on 8-bit samples).
// - TIFF, 8-bit gray or RGB, in strips or tiles, interleaved or in separate planes, with any
//   compression libtiff decodes: read as it is. White-is-zero gray is inverted to black-is-zero,
//   with a notice. One extra sample (alpha) is dropped with a notice when it is 255 everywhere;
//   otherwise an error. Errors: samples of other than 8 bits, signed or floating-point samples,
//   palette, CMYK, YCbCr and every other photometric interpretation, more than one extra sample,
//   more than one image (page) in the file.
// - PGM (P5) and PPM (P6) with maxval 255; other maxvals, plain (ASCII) and bitmap files,
//   truncated files and trailing data are errors.

#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/file_error.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace chaosmix::imagefile {

struct Image {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::size_t planes = 0;
  std::vector<std::uint8_t> octets;
};

// Content that cannot be read as an image, or an image a format cannot hold; what() gives the
// reason. The functions that read or write a named file throw FileError instead, naming it.
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class FileFormat { png, pnm, tiff };

// The format of a written file: pnm chooses PGM or PPM by the plane count.
enum class OutputFormat { png, pgm, ppm, pnm, tiff };

// How hard an encoder works to make the file small. Cipher images are incompressible: `fast`
// writes them at nearly the cost of copying (PNG: no filtering, stored zlib blocks; TIFF:
// uncompressed). `compact` compresses as usual (PNG: adaptive filters, zlib's default level;
// TIFF: Deflate with horizontal differencing), for images that have structure. PGM/PPM ignore it.
enum class EncodeEffort { fast, compact };

struct DecodedImage {
  Image image;
  FileFormat format = FileFormat::png;
  std::vector<std::string> notices;  // lossless conversions applied while reading
};

// Decodes a file's content, PNG, TIFF or PGM/PPM by its signature. Throws ImageError.
DecodedImage decodeImage(std::span<const std::uint8_t> bytes);
DecodedImage decodePng(std::span<const std::uint8_t> bytes);
DecodedImage decodeTiff(std::span<const std::uint8_t> bytes);
DecodedImage decodePnm(std::span<const std::uint8_t> bytes);

// Encodes in memory. The image must have 1 or 3 planes and at least one cell. Throws ImageError
// when the format cannot hold the image (a colour image as PGM, a gray one as PPM).
std::vector<std::uint8_t> encodePng(const Image& image,
                                    EncodeEffort effort = EncodeEffort::compact);
std::vector<std::uint8_t> encodeTiff(const Image& image,
                                     EncodeEffort effort = EncodeEffort::compact);
std::vector<std::uint8_t> encodePnm(const Image& image);
std::vector<std::uint8_t> encodeImage(const Image& image, OutputFormat format,
                                      EncodeEffort effort = EncodeEffort::compact);

// Reads a whole file, or standard input for "-", of at most `maxOctets` octets: reading stops
// one octet past, so an endless stream (/dev/zero, a pipe) ends too. Throws FileError naming the
// file ("<stdin>" for "-") and the reason, also for a longer file.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path,
                                        std::size_t maxOctets);

// Reads and decodes a file ("-": standard input). Throws FileError naming the file, also when
// its content is no image the readers take. Reading stops as soon as the first octets show
// that the file is no image the readers take (no PNG, TIFF, PGM or PPM signature; a header
// declaring more cells than the ciphers take, kFoldMaxCells), and never goes further than the
// image its header declares can need (PGM/PPM: a header within the first 64 KiB, exactly its
// samples, then one octet to see trailing data; PNG: the header chunk first, then its stored
// rows and room for other chunks; TIFF: an image of the largest size the ciphers take): an
// endless stream is never read to its end.
DecodedImage readImageFile(const std::filesystem::path& path);

// Encodes the image and writes it atomically (atomic_write.h). Throws FileError naming `path`
// when the format cannot hold the image or the write is refused or fails.
void writeImageFile(const std::filesystem::path& path, const Image& image, OutputFormat format,
                    Overwrite overwrite, EncodeEffort effort = EncodeEffort::compact,
                    TemporaryTracker* tracker = nullptr);

// The output format a file name asks for by its extension (.png, .tif, .tiff, .pgm, .ppm, .pnm,
// in any letter case); false when the extension names none of them.
bool outputFormatFromName(const std::filesystem::path& path, OutputFormat& format);

// "png", "tif", "tiff", "pgm", "ppm", "pnm" to the format; false for any other text.
bool outputFormatFromText(const std::string& text, OutputFormat& format);

// The texts outputFormatFromText takes, which are also the extensions (after the dot) that
// outputFormatFromName knows, in lower case.
std::span<const char* const> outputFormatTexts();
// Those extensions for a message: ".png, .tif, .tiff, .pgm, .ppm or .pnm".
std::string outputExtensionsText();

// The name of a format: "png", "pgm", "ppm", "pnm", "tiff"; and of a file's format: "png",
// "pnm", "tiff".
const char* formatText(OutputFormat format);
const char* formatText(FileFormat format);

// The format in which an image read from a file of `format` is written back by default.
OutputFormat defaultOutputFormat(FileFormat format);

// The format in which an image read from a file of `input` format is written to `output`: the
// one the output's extension asks for, else (standard output "-", or no such extension) the
// input's own.
OutputFormat outputFormatFor(const std::filesystem::path& output, FileFormat input);

}  // namespace chaosmix::imagefile
