// SPDX-License-Identifier: BSD-3-Clause
// JPEG reading through libjpeg-turbo, entirely in memory. JPEG is never written: it is lossy,
// and a cipher image stored as JPEG could never be decrypted.
//
// Errors: libjpeg's error_exit must not return. It is replaced by a function that keeps the
// message and longjmps back to a setjmp in the one C-style function of this file that called
// into libjpeg: each such function holds only trivially destructible locals, and every buffer it
// fills is owned by its caller, so a jump never skips a destructor (the PNG reader does the
// same). Throwing a C++ exception through libjpeg's C frames instead would depend on how the
// system's libjpeg was compiled (unwind tables), and would leave it no chance to keep its state
// consistent. After a jump, the caller's owner of the decompression object destroys it, as
// libjpeg allows after an error.
//
// Warnings: libjpeg warns and reads on where data is corrupt (a truncated file, whose missing
// end it fills with gray; a bad Huffman code; extraneous octets before a marker; a broken
// progression), which would give made-up pixels: every warning fails the read as an error does,
// except the one about an unknown JFIF revision, which changes nothing in the pixels.
//
// Bounds, before libjpeg takes any large buffer: the frame header is found by walking the
// segments first, and more cells than the ciphers take, or more than a Huffman-coded file of
// this size can hold (below), are refused from it; libjpeg's own memory is capped at what the
// declared image's coefficients need.
//
// Pixels: libjpeg's defaults, the accurate integer IDCT (JDCT_ISLOW) and fancy chroma
// upsampling, with no option beyond them, which is how imread's libjpeg decodes.

#include <chaosmix/imagefile/image_file.h>
#include "imagefile/interleave.h"

#include <chaosmix/platform/shared_library.h>

#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>
#include <limits>
#include <optional>
#include <string>

namespace chaosmix::imagefile {

namespace {

// libjpeg, loaded when a JPEG file is first read (chaosmix/platform/shared_library.h): the
// functions this file calls.
struct JpegLibrary {
  explicit JpegLibrary(const platform::SharedLibrary& library) {
    library.take(createDecompress, "jpeg_CreateDecompress");
    library.take(destroyDecompress, "jpeg_destroy_decompress");
    library.take(finishDecompress, "jpeg_finish_decompress");
    library.take(memSrc, "jpeg_mem_src");
    library.take(readHeader, "jpeg_read_header");
    library.take(readScanlines, "jpeg_read_scanlines");
    library.take(startDecompress, "jpeg_start_decompress");
    library.take(stdError, "jpeg_std_error");
  }

  decltype(&jpeg_CreateDecompress) createDecompress = nullptr;
  decltype(&jpeg_destroy_decompress) destroyDecompress = nullptr;
  decltype(&jpeg_finish_decompress) finishDecompress = nullptr;
  decltype(&jpeg_mem_src) memSrc = nullptr;
  decltype(&jpeg_read_header) readHeader = nullptr;
  decltype(&jpeg_read_scanlines) readScanlines = nullptr;
  decltype(&jpeg_start_decompress) startDecompress = nullptr;
  decltype(&jpeg_std_error) stdError = nullptr;
};

const JpegLibrary& libjpeg() {
  return platform::functionTable<JpegLibrary>(CHAOSMIX_JPEG_SONAME, "reading JPEG files");
}


const std::string kNotReadable = "not a readable JPEG file: ";

// Room for libjpeg's allocations beside the coefficients (tables, row buffers), and for the
// segments beside the image's data in a file.
constexpr std::uint64_t kLibjpegSlack = std::uint64_t{16} << 20;
constexpr std::uint64_t kSideSegments = std::uint64_t{64} << 20;

// A Huffman-coded scan spends at least one bit on each 8 x 8 block of each component it codes,
// and a component may be sampled at a quarter of the image's resolution in each direction: one
// octet of the file codes at most 8 x 64 x 16 pixels. A header declaring more than that (and a
// slack for the smallest files) is refused before any buffer is taken.
constexpr double kMaxCellsPerOctet = 8.0 * 64.0 * 16.0;
constexpr double kCellSlack = 65536.0;

std::string markerText(std::uint8_t marker) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(marker));
  return text;
}

// What the frame header (SOFn) declares.
struct JpegFrame {
  std::uint8_t marker = 0;
  unsigned precision = 0;
  std::size_t rows = 0;
  std::size_t columns = 0;
  unsigned components = 0;
};

// Walks the segments before the frame header within `bytes`, which must begin within the first
// kSideSegments octets. Empty when `bytes` ends first. Throws ImageError for a file the reader
// refuses.
std::optional<JpegFrame> readFrame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF)
    throw ImageError("not a JPEG file");
  std::size_t at = 2;
  while (true) {
    if (at > kSideSegments)
      throw ImageError(kNotReadable + "no frame header (SOF) within the first " +
                       std::to_string(kSideSegments >> 20) + " MiB");
    if (at >= bytes.size()) return std::nullopt;
    if (bytes[at] != 0xFF)
      throw ImageError(kNotReadable + "no marker where a segment should begin (octet " +
                       std::to_string(at) + ")");
    while (at < bytes.size() && bytes[at] == 0xFF) ++at;  // fill octets
    if (at >= bytes.size()) return std::nullopt;
    const std::uint8_t marker = bytes[at++];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC;
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x01 ||
        (marker >= 0xD0 && marker <= 0xD7) || marker == 0x00)
      throw ImageError(kNotReadable + "marker " + markerText(marker) +
                       " before the frame header (SOF)");
    if (at + 2 > bytes.size()) return std::nullopt;
    const std::size_t length = std::size_t{bytes[at]} << 8 | bytes[at + 1];
    if (length < 2) throw ImageError(kNotReadable + "a segment's length is below 2");
    if (!frame) {
      at += length;
      continue;
    }
    if (at + 8 > bytes.size()) return std::nullopt;
    JpegFrame found;
    found.marker = marker;
    found.precision = bytes[at + 2];
    found.rows = std::size_t{bytes[at + 3]} << 8 | bytes[at + 4];
    found.columns = std::size_t{bytes[at + 5]} << 8 | bytes[at + 6];
    found.components = bytes[at + 7];
    return found;
  }
}

// Refuses the kinds of JPEG the reader does not take, and images beyond the ciphers' limit.
void checkFrame(const JpegFrame& frame) {
  const unsigned kind = frame.marker & 0x0F;
  if (kind == 3 || kind == 7 || kind == 11 || kind == 15)
    throw ImageError("lossless JPEG files are not supported");
  if (kind == 5 || kind == 6 || kind == 13 || kind == 14)
    throw ImageError("hierarchical JPEG files are not supported");
  if (kind >= 9)
    throw ImageError("arithmetic-coded JPEG files are not supported: only Huffman coding is "
                     "read (re-save the image as a usual JPEG)");
  if (frame.precision != 8)
    throw ImageError(std::to_string(frame.precision) +
                     "-bit JPEG files are not supported: the ciphers work on 8-bit samples");
  if (frame.components == 4)
    throw ImageError("CMYK (4-component) JPEG files are not supported: convert the image to "
                     "RGB");
  if (frame.components != 1 && frame.components != 3)
    throw ImageError("JPEG files of " + std::to_string(frame.components) +
                     " components are not supported: only gray and colour (YCbCr or RGB) are "
                     "read");
  if (frame.rows == 0 || frame.columns == 0)
    throw ImageError("the image has no pixels (its height is not in its frame header)");
  checkCells(frame.rows, frame.columns);
}

// libjpeg's error manager, with what the jump back needs. Standard layout, the manager first:
// libjpeg's pointer to the manager is a pointer to this.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void failDecoding(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void handleMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  if (info->err->msg_code == JWRN_JFIF_MAJOR) return;
  failDecoding(info);  // a warning about corrupt data: an error here
}

void printNothing(j_common_ptr) {}

// The decompression object and its error manager, destroyed with it.
struct JpegReader {
  jpeg_decompress_struct info{};
  JpegErrors errors{};

  JpegReader() {
    info.err = libjpeg().stdError(&errors.manager);
    errors.manager.error_exit = failDecoding;
    errors.manager.emit_message = handleMessage;
    errors.manager.output_message = printNothing;
  }
  ~JpegReader() { libjpeg().destroyDecompress(&info); }  // also after an error, or before creation
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
};

// Creates the object over the file in memory and reads the headers up to the first scan.
// Returns false on a libjpeg error.
bool readHeaders(JpegReader& reader, const std::uint8_t* bytes, unsigned long size) {
  if (setjmp(reader.errors.jump)) return false;
  libjpeg().createDecompress(&reader.info, JPEG_LIB_VERSION, sizeof reader.info);
  libjpeg().memSrc(&reader.info, bytes, size);
  libjpeg().readHeader(&reader.info, TRUE);
  return true;
}

bool startDecoding(JpegReader& reader) {
  if (setjmp(reader.errors.jump)) return false;
  libjpeg().startDecompress(&reader.info);
  return true;
}

// Decodes every row into the caller's buffer and reads the rest of the file to its end marker.
bool readRows(JpegReader& reader, std::uint8_t* pixels, std::size_t rowOctets) {
  if (setjmp(reader.errors.jump)) return false;
  while (reader.info.output_scanline < reader.info.output_height) {
    JSAMPROW row = pixels + std::size_t{reader.info.output_scanline} * rowOctets;
    libjpeg().readScanlines(&reader.info, &row, 1);
  }
  libjpeg().finishDecompress(&reader.info);
  return true;
}

[[noreturn]] void failReading(const JpegReader& reader) {
  if (reader.errors.manager.msg_code == JERR_NO_BACKING_STORE)
    throw ImageError(kNotReadable + "decoding needs more memory than its image size allows");
  throw ImageError(kNotReadable + reader.errors.message);
}

// What libjpeg keeps of the image at most: the coefficients of every component (progressive
// and multi-scan files keep them all), its blocks padded to whole MCUs.
std::uint64_t coefficientOctets(const jpeg_decompress_struct& info) {
  std::uint64_t octets = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    const std::uint64_t across = (std::uint64_t{component.width_in_blocks} +
                                  static_cast<std::uint64_t>(component.h_samp_factor) - 1) /
                                 static_cast<std::uint64_t>(component.h_samp_factor) *
                                 static_cast<std::uint64_t>(component.h_samp_factor);
    const std::uint64_t down = (std::uint64_t{component.height_in_blocks} +
                                static_cast<std::uint64_t>(component.v_samp_factor) - 1) /
                               static_cast<std::uint64_t>(component.v_samp_factor) *
                               static_cast<std::uint64_t>(component.v_samp_factor);
    octets += across * down * sizeof(JBLOCK);
  }
  return octets;
}

}  // namespace

std::optional<std::size_t> jpegFileLimit(std::span<const std::uint8_t> prefix, bool whole) {
  const std::optional<JpegFrame> frame = readFrame(prefix);
  if (!frame) return whole ? std::optional<std::size_t>(prefix.size()) : std::nullopt;
  checkFrame(*frame);
  const std::uint64_t samples =
      std::uint64_t{frame->rows} * frame->columns * frame->components;
  return static_cast<std::size_t>(4 * samples + kSideSegments);
}

DecodedImage decodeJpeg(std::span<const std::uint8_t> bytes) {
  const std::optional<JpegFrame> frame = readFrame(bytes);
  if (!frame) throw ImageError(kNotReadable + "the file ends before its frame header (SOF)");
  checkFrame(*frame);
  if (static_cast<double>(frame->rows) * static_cast<double>(frame->columns) >
      kMaxCellsPerOctet * static_cast<double>(bytes.size()) + kCellSlack)
    throw ImageError(kNotReadable +
                     "the file is far too short for the image size its header declares");
  if (bytes.size() > std::numeric_limits<unsigned long>::max())
    throw ImageError(kNotReadable + "the file is too large");

  JpegReader reader;
  if (!readHeaders(reader, bytes.data(), static_cast<unsigned long>(bytes.size())))
    failReading(reader);
  jpeg_decompress_struct& info = reader.info;
  const bool gray = info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE;
  const bool colour = info.num_components == 3 &&
                      (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB);
  if (!gray && !colour)
    throw ImageError("JPEG files of this colour space (libjpeg's J_COLOR_SPACE " +
                     std::to_string(static_cast<int>(info.jpeg_color_space)) +
                     ") are not supported: only gray and colour (YCbCr or RGB) are read");
  info.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  info.dct_method = JDCT_ISLOW;
  const std::uint64_t memory = coefficientOctets(info) + kLibjpegSlack;
  constexpr auto kLargestLong = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
  info.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(memory, kLargestLong));
  if (!startDecoding(reader)) failReading(reader);

  const std::size_t rows = info.output_height;
  const std::size_t columns = info.output_width;
  const std::size_t planes = static_cast<std::size_t>(info.output_components);
  if (rows != frame->rows || columns != frame->columns || planes != (gray ? 1u : 3u))
    throw ImageError(kNotReadable + "libjpeg decodes another size than its frame header's");
  std::vector<std::uint8_t> pixels(rows * columns * planes);
  if (!readRows(reader, pixels.data(), columns * planes)) failReading(reader);
  if (info.src->bytes_in_buffer != 0)
    throw ImageError("the file holds data after the image's end marker (EOI); only one image "
                     "per file is read");

  DecodedImage decoded;
  decoded.format = FileFormat::jpeg;
  decoded.image = deinterleave(rows, columns, planes, planes, pixels);
  decoded.notices.push_back("JPEG is lossy: read as libjpeg-turbo decodes it; a cipher image "
                            "must never be stored as JPEG (decryption could not restore the "
                            "image)");
  return decoded;
}

}  // namespace chaosmix::imagefile
