// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Image files in and out: PNG (through libpng), TIFF (through libtiff), BMP and binary PGM/PPM
// with a maxval of 255; JPEG (through libjpeg-turbo) in only.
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
// - BMP, uncompressed, with the 40-octet header or a later one (52, 56, 108, 124 octets) or the
//   12-octet OS/2 header, rows bottom-up or top-down: 24-bit (BGR) and 32-bit (BGRX, or one
//   octet per colour in BI_BITFIELDS) read as RGB; 8-bit palette images read as the colours
//   their palette gives, as one gray plane when every entry is gray (no notice when the palette
//   is the identity gray ramp, where the values are the indices imread gives), else as RGB,
//   with a notice. A 32-bit alpha mask is dropped with a notice when every pixel is opaque,
//   otherwise an error. RLE compression, embedded JPEG/PNG, 1, 2, 4 and 16-bit pixels, other
//   masks and other header sizes are errors; so are truncated pixel data and data after it.
// - JPEG (never written: lossy), 8-bit gray or YCbCr/RGB, baseline, extended or progressive with
//   Huffman coding, decoded by libjpeg-turbo with its defaults (the islow IDCT, fancy chroma
//   upsampling), always with a notice that the format is lossy. CMYK/YCCK, 12-bit, lossless,
//   hierarchical and arithmetic-coded files are errors, and so is every libjpeg warning about
//   corrupt data (a truncated file, a bad Huffman code, ...) and data after the end marker.

#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/file_error.h>
#include <chaosmix/image_cipher.h>
#include <chaosmix/image_layout.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// An image whose samples lie in a layout of their own (chaosmix/image_layout.h): sample (row,
// column, plane) of rows x columns x planes lies at offset + the layout's position within
// `octets`. The readers below give an image in the order its file holds it (for PNG and TIFF the
// decoded rows, with an alpha sample still beside each pixel; for PGM/PPM the file itself, its
// header before `offset`), so that a caller that works in any layout pays no conversion pass;
// for BMP and JPEG it is the host layout of Image.
struct LaidOutImage {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::size_t planes = 0;
  std::vector<std::uint8_t> octets;
  std::size_t offset = 0;
  ImageLayout layout;

  std::span<const std::uint8_t> samples() const {
    return std::span<const std::uint8_t>(octets).subspan(offset);
  }
  std::span<std::uint8_t> samples() { return std::span<std::uint8_t>(octets).subspan(offset); }
};

// A view of the samples of rows x columns x planes in any layout, for the writers: an image in
// the files' own order (ImageLayout::interleaved(columns, planes)) is encoded straight from
// `samples`, with no copy in between (PNG, TIFF) or as the one copy into the file (PGM/PPM).
struct ImageView {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::size_t planes = 0;
  std::span<const std::uint8_t> samples;
  ImageLayout layout;
};
// The views of an image held by the host and of a laid-out image.
ImageView imageView(const Image& image);
ImageView imageView(const LaidOutImage& image);

// Content that cannot be read as an image, or an image a format cannot hold; what() gives the
// reason. The functions that read or write a named file throw FileError instead, naming it.
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class FileFormat { png, pnm, tiff, bmp, jpeg };

// The format of a written file: pnm chooses PGM or PPM by the plane count. JPEG is never written
// (see jpegWriteRefusal).
enum class OutputFormat { png, pgm, ppm, pnm, tiff, bmp };

// How hard an encoder works to make the file small. Cipher images are incompressible: `fast`
// writes them at nearly the cost of copying (PNG: no filtering, stored zlib blocks; TIFF:
// uncompressed). `compact` compresses as usual (PNG: adaptive filters, zlib's default level;
// TIFF: Deflate with horizontal differencing), for images that have structure. PGM/PPM and BMP
// ignore it.
enum class EncodeEffort { fast, compact };

struct DecodedImage {
  Image image;
  FileFormat format = FileFormat::png;
  std::vector<std::string> notices;  // lossless conversions applied while reading
};

// Decodes a file's content, PNG, TIFF, BMP, JPEG or PGM/PPM by its signature. Throws
// ImageError.
DecodedImage decodeImage(std::span<const std::uint8_t> bytes);
DecodedImage decodePng(std::span<const std::uint8_t> bytes);
DecodedImage decodeTiff(std::span<const std::uint8_t> bytes);
DecodedImage decodePnm(std::span<const std::uint8_t> bytes);
DecodedImage decodeBmp(std::span<const std::uint8_t> bytes);
DecodedImage decodeJpeg(std::span<const std::uint8_t> bytes);

// The same image, format and notices, in the order the file holds it (LaidOutImage). Takes the
// file's content to own it: a PGM/PPM image's samples stay where they lie in it.
struct DecodedLaidOutImage {
  LaidOutImage image;
  FileFormat format = FileFormat::png;
  std::vector<std::string> notices;
};
DecodedLaidOutImage decodeImageAsStored(std::vector<std::uint8_t> bytes);

// Encodes in memory. The image must have 1 or 3 planes and at least one cell. Throws ImageError
// when the format cannot hold the image (a colour image as PGM, a gray one as PPM).
std::vector<std::uint8_t> encodePng(const Image& image,
                                    EncodeEffort effort = EncodeEffort::compact);
std::vector<std::uint8_t> encodeTiff(const Image& image,
                                     EncodeEffort effort = EncodeEffort::compact);
std::vector<std::uint8_t> encodePnm(const Image& image);
// BMP with the 40-octet header, rows bottom-up: a gray image as 8 bits with the 256-entry gray
// palette (index i is gray i, as imwrite writes a gray image), a colour one as 24 bits.
std::vector<std::uint8_t> encodeBmp(const Image& image);
std::vector<std::uint8_t> encodeImage(const Image& image, OutputFormat format,
                                      EncodeEffort effort = EncodeEffort::compact);
// The same from an image in any layout: the same octets as for the Image of its samples.
std::vector<std::uint8_t> encodeView(const ImageView& image, OutputFormat format,
                                     EncodeEffort effort = EncodeEffort::compact);
// The same content for a laid-out image, without a copy where it can: PGM/PPM from samples in
// the files' order with room before them for the header (as the reader leaves a PGM/PPM file)
// is the header written into that room and the samples where they lie, a span of the image's
// octets (changed before `offset`). Otherwise the content is encodeView's, kept in `storage`.
std::span<const std::uint8_t> encodeLaidOut(LaidOutImage& image, OutputFormat format,
                                            EncodeEffort effort,
                                            std::vector<std::uint8_t>& storage);

// Reads a whole file, or standard input for "-", of at most `maxOctets` octets: reading stops
// one octet past, so an endless stream (/dev/zero, a pipe) ends too. Throws FileError naming the
// file ("<stdin>" for "-") and the reason, also for a longer file.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path,
                                        std::size_t maxOctets);

// Reads and decodes a file ("-": standard input). Throws FileError naming the file, also when
// its content is no image the readers take. Reading stops as soon as the first octets show
// that the file is no image the readers take (no PNG, TIFF, BMP, JPEG, PGM or PPM signature; a
// header declaring more cells than the ciphers take, kFoldMaxCells, or a kind of image the
// readers refuse), and never goes further than the image its header declares can need (PGM/PPM:
// a header within the first 64 KiB, exactly its samples, then one octet to see trailing data;
// BMP: its pixel data's end (or its colour profile's), then one octet; PNG: the header chunk
// first, then its stored rows and room for other chunks; JPEG: its segments up to the frame
// header, which must begin within 64 MiB, then four octets per sample of the image it declares
// and room for other segments; TIFF: an image of the largest size the ciphers take): an endless
// stream is never read to its end.
DecodedImage readImageFile(const std::filesystem::path& path);
// The same, calling `onHead` once with the file's first octets (its first 64 KiB, all of a
// shorter file) as soon as they are read and found to begin a file the readers may take, before
// the rest is read and decoded: a caller can start work that needs only the header
// (peekImageShape) beside the decoding. Not called for a file refused from its first octets.
// What `onHead` throws ends the read and is thrown as it is.
DecodedImage readImageFile(const std::filesystem::path& path,
                           const std::function<void(std::span<const std::uint8_t>)>& onHead);

// readImageFile with the image in the order its file holds it (decodeImageAsStored).
DecodedLaidOutImage readImageFileAsStored(
    const std::filesystem::path& path,
    const std::function<void(std::span<const std::uint8_t>)>& onHead = nullptr);

// The shape (rows = height, columns = width, planes) that the reader will give for a file that
// begins with `head`, told from its header alone, without decoding: PNG (the header chunk; not
// for a palette image, whose palette decides gray or colour), binary PGM/PPM (the header) and
// BMP (the headers, and an 8-bit image's palette where the head holds all of it). nullopt
// whenever the head does not make it certain, and for TIFF, JPEG, a file the readers refuse
// from its header, a truncated head or anything else. The shape holds only for a file that
// decodes: the reader may still refuse it (truncated data, transparent pixels, ...).
std::optional<ImageShape> peekImageShape(std::span<const std::uint8_t> head);

// Encodes the image and writes it atomically (atomic_write.h). Throws FileError naming `path`
// when the format cannot hold the image or the write is refused or fails, and, whatever the
// format, when the name asks for JPEG (isJpegName): no file of that name is ever written.
void writeImageFile(const std::filesystem::path& path, const Image& image, OutputFormat format,
                    Overwrite overwrite, EncodeEffort effort = EncodeEffort::compact,
                    TemporaryTracker* tracker = nullptr);
// The same as one file of a batch (atomic_write.h): in place when the batch is committed.
void writeImageFile(AtomicBatch& batch, const std::filesystem::path& path, const Image& image,
                    OutputFormat format, Overwrite overwrite,
                    EncodeEffort effort = EncodeEffort::compact);
// The same two from a laid-out image, whose octets they may change (encodeLaidOut).
void writeLaidOutFile(const std::filesystem::path& path, LaidOutImage& image, OutputFormat format,
                      Overwrite overwrite, EncodeEffort effort = EncodeEffort::compact,
                      TemporaryTracker* tracker = nullptr);
void writeLaidOutFile(AtomicBatch& batch, const std::filesystem::path& path, LaidOutImage& image,
                      OutputFormat format, Overwrite overwrite,
                      EncodeEffort effort = EncodeEffort::compact);

// The output format a file name asks for by its extension (.png, .tif, .tiff, .pgm, .ppm, .pnm,
// .bmp, in any letter case); false when the extension names none of them (.jpg among them).
bool outputFormatFromName(const std::filesystem::path& path, OutputFormat& format);

// "png", "tif", "tiff", "pgm", "ppm", "pnm", "bmp" to the format; false for any other text.
bool outputFormatFromText(const std::string& text, OutputFormat& format);

// The texts outputFormatFromText takes, which are also the extensions (after the dot) that
// outputFormatFromName knows, in lower case.
std::span<const char* const> outputFormatTexts();
// Those extensions for a message: ".png, .tif, .tiff, .pgm, .ppm, .pnm or .bmp".
std::string outputExtensionsText();

// The extensions (after the dot, lower case) of the files the readers take: the output formats'
// and JPEG's ("jpg", "jpeg"). isImageName: whether a name has one of them, in any letter case.
std::span<const char* const> inputExtensions();
bool isImageName(const std::filesystem::path& path);

// JPEG is read, never written. isJpegName: whether a name's extension (.jpg, .jpeg, .jpe, .jfif,
// any letter case) asks for JPEG; isJpegText: whether a format text ("jpg", "jpeg", ...) does.
// jpegWriteRefusal: the reason given whenever a write asks for JPEG.
bool isJpegName(const std::filesystem::path& path);
bool isJpegText(const std::string& text);
const char* jpegWriteRefusal();

// The name of a format: "png", "pgm", "ppm", "pnm", "tiff", "bmp"; and of a file's format:
// "png", "pnm", "tiff", "bmp", "jpeg".
const char* formatText(OutputFormat format);
const char* formatText(FileFormat format);

// The format in which an image read from a file of `format` is written back by default: its own,
// except JPEG's, which is written as PNG.
OutputFormat defaultOutputFormat(FileFormat format);

// The file name under which a batch writes an input (the input's name, without its directory):
// the same, except that a JPEG name (isJpegName) gets the extension .png, the format its image
// is written in ("photo.JPG" -> "photo.png").
std::filesystem::path batchOutputName(const std::filesystem::path& input);

// The format in which an image read from a file of `input` format is written to `output`: the
// one the output's extension asks for, else (standard output "-", or no such extension) the
// input's own.
OutputFormat outputFormatFor(const std::filesystem::path& output, FileFormat input);

}  // namespace chaosmix::imagefile
