// SPDX-License-Identifier: BSD-3-Clause
// TIFF reading and writing through libtiff, entirely in memory (TIFFClientOpenExt over a span
// for reading, over a growable buffer for writing).
//
// libtiff's messages go to handlers set per handle through TIFFOpenOptions (libtiff >= 4.5), so
// no process-wide handler is ever changed: each call collects its own first error. Warnings
// about the image's structure (its extents, samples, and the strip and tile tables: libtiff then
// ignores or guesses a tag and reads on, which could give the file's other octets as pixels)
// fail the read as errors do; other warnings (unknown tags, odd text fields) are ignored. The
// handlers return 1, which keeps libtiff from calling its global (stderr) handlers.

#include <chaosmix/imagefile/image_file.h>
#include "imagefile/interleave.h"

#include <chaosmix/fold.h>
#include <chaosmix/image_layout.h>

#include <chaosmix/platform/shared_library.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <string>
#include <string_view>

namespace chaosmix::imagefile {

namespace {

// libtiff, loaded when a TIFF file is first read or written (chaosmix/platform/shared_library.h):
// the functions this file calls.
struct TiffLibrary {
  explicit TiffLibrary(const platform::SharedLibrary& library) {
    library.take(clientOpenExt, "TIFFClientOpenExt");
    library.take(close, "TIFFClose");
    library.take(computeTile, "TIFFComputeTile");
    library.take(getField, "TIFFGetField");
    library.take(getFieldDefaulted, "TIFFGetFieldDefaulted");
    library.take(getStrileByteCountWithErr, "TIFFGetStrileByteCountWithErr");
    library.take(getStrileOffsetWithErr, "TIFFGetStrileOffsetWithErr");
    library.take(isTiled, "TIFFIsTiled");
    library.take(lastDirectory, "TIFFLastDirectory");
    library.take(numberOfStrips, "TIFFNumberOfStrips");
    library.take(numberOfTiles, "TIFFNumberOfTiles");
    library.take(openOptionsAlloc, "TIFFOpenOptionsAlloc");
    library.take(openOptionsFree, "TIFFOpenOptionsFree");
    library.take(openOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
    library.take(openOptionsSetMaxSingleMemAlloc, "TIFFOpenOptionsSetMaxSingleMemAlloc");
    library.take(openOptionsSetWarningHandlerExtR, "TIFFOpenOptionsSetWarningHandlerExtR");
    library.take(readEncodedStrip, "TIFFReadEncodedStrip");
    library.take(readEncodedTile, "TIFFReadEncodedTile");
    library.take(setField, "TIFFSetField");
    library.take(writeDirectory, "TIFFWriteDirectory");
    library.take(writeEncodedStrip, "TIFFWriteEncodedStrip");
  }

  decltype(&TIFFClientOpenExt) clientOpenExt = nullptr;
  decltype(&TIFFClose) close = nullptr;
  decltype(&TIFFComputeTile) computeTile = nullptr;
  decltype(&TIFFGetField) getField = nullptr;
  decltype(&TIFFGetFieldDefaulted) getFieldDefaulted = nullptr;
  decltype(&TIFFGetStrileByteCountWithErr) getStrileByteCountWithErr = nullptr;
  decltype(&TIFFGetStrileOffsetWithErr) getStrileOffsetWithErr = nullptr;
  decltype(&TIFFIsTiled) isTiled = nullptr;
  decltype(&TIFFLastDirectory) lastDirectory = nullptr;
  decltype(&TIFFNumberOfStrips) numberOfStrips = nullptr;
  decltype(&TIFFNumberOfTiles) numberOfTiles = nullptr;
  decltype(&TIFFOpenOptionsAlloc) openOptionsAlloc = nullptr;
  decltype(&TIFFOpenOptionsFree) openOptionsFree = nullptr;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) openOptionsSetErrorHandlerExtR = nullptr;
  decltype(&TIFFOpenOptionsSetMaxSingleMemAlloc) openOptionsSetMaxSingleMemAlloc = nullptr;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) openOptionsSetWarningHandlerExtR = nullptr;
  decltype(&TIFFReadEncodedStrip) readEncodedStrip = nullptr;
  decltype(&TIFFReadEncodedTile) readEncodedTile = nullptr;
  decltype(&TIFFSetField) setField = nullptr;
  decltype(&TIFFWriteDirectory) writeDirectory = nullptr;
  decltype(&TIFFWriteEncodedStrip) writeEncodedStrip = nullptr;
};

const TiffLibrary& libtiff() {
  return platform::functionTable<TiffLibrary>(CHAOSMIX_TIFF_SONAME,
                                              "reading and writing TIFF files");
}

// What a call shares with libtiff's callbacks: the file in memory and the first error message.
struct TiffIoState {
  std::span<const std::uint8_t> input;  // reading
  std::vector<std::uint8_t>* output = nullptr;  // writing
  std::uint64_t position = 0;
  std::string error;
};

TiffIoState& stateOf(thandle_t handle) { return *static_cast<TiffIoState*>(handle); }

// The name libtiff knows the file by, which some of its messages begin with (then dropped).
constexpr const char* kHandleName = "TIFF";
constexpr std::string_view kHandlePrefix = "TIFF: ";

// Keeps the first message of a call, without libtiff's handle name.
void recordMessage(TiffIoState& state, const char* message) {
  if (!state.error.empty()) return;
  const char* text = std::string_view(message).starts_with(kHandlePrefix)
                         ? message + kHandlePrefix.size()
                         : message;
  try {
    state.error = text;
  } catch (...) {
    // Out of memory for the message: the call fails all the same, with a generic reason.
  }
}

int recordError(TIFF*, void* userData, const char*, const char* format, va_list arguments) {
  char message[256];
  std::vsnprintf(message, sizeof message, format, arguments);
  recordMessage(*static_cast<TiffIoState*>(userData), message);
  return 1;  // handled: libtiff's global handler is not called
}

// The tags whose warnings mean that libtiff would read the image otherwise than its directory
// says.
constexpr std::string_view kStructureTags[] = {
    "StripOffsets",  "StripByteCounts", "TileOffsets",     "TileByteCounts",
    "RowsPerStrip",  "ImageWidth",      "ImageLength",     "TileWidth",
    "TileLength",    "BitsPerSample",   "SamplesPerPixel", "PlanarConfiguration",
    "ExtraSamples",  "SampleFormat",    "Compression",     "Photometric"};

int recordStructureWarning(TIFF*, void* userData, const char*, const char* format,
                           va_list arguments) {
  char message[256];
  std::vsnprintf(message, sizeof message, format, arguments);
  const std::string_view text(message);
  const bool structural = std::any_of(
      std::begin(kStructureTags), std::end(kStructureTags),
      [text](std::string_view tag) { return text.find(tag) != std::string_view::npos; });
  if (structural) recordMessage(*static_cast<TiffIoState*>(userData), message);
  return 1;
}

tmsize_t readFromMemory(thandle_t handle, void* data, tmsize_t size) {
  TiffIoState& state = stateOf(handle);
  const std::span<const std::uint8_t> input =
      state.output != nullptr ? std::span<const std::uint8_t>(*state.output) : state.input;
  if (size < 0 || state.position >= input.size()) return 0;
  const std::size_t count =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size), input.size() - state.position);
  std::copy_n(input.data() + state.position, count, static_cast<std::uint8_t*>(data));
  state.position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t writeToMemory(thandle_t handle, void* data, tmsize_t size) {
  TiffIoState& state = stateOf(handle);
  if (state.output == nullptr || size < 0) return -1;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::uint64_t end = state.position + static_cast<std::uint64_t>(size);
  try {
    if (end > state.output->size()) state.output->resize(end);
  } catch (const std::exception&) {
    return -1;  // no exception may cross libtiff's C frames
  }
  std::copy_n(bytes, size, state.output->data() + state.position);
  state.position = end;
  return size;
}

toff_t seekInMemory(thandle_t handle, toff_t offset, int whence) {
  TiffIoState& state = stateOf(handle);
  const std::uint64_t size = state.output != nullptr ? state.output->size() : state.input.size();
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = state.position;
  else if (whence == SEEK_END) base = size;
  else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
  // Offsets are unsigned; a relative move backwards arrives as its two's complement.
  const std::uint64_t target = base + offset;
  if (whence != SEEK_SET && static_cast<std::int64_t>(offset) < 0 &&
      -static_cast<std::int64_t>(offset) > static_cast<std::int64_t>(base))
    return static_cast<toff_t>(-1);
  state.position = target;
  return target;
}

int closeNothing(thandle_t) { return 0; }

toff_t sizeOfMemory(thandle_t handle) {
  TiffIoState& state = stateOf(handle);
  return state.output != nullptr ? state.output->size() : state.input.size();
}

int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { libtiff().openOptionsFree(options); }
};
struct TiffCloser {
  void operator()(TIFF* tiff) const { libtiff().close(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The most libtiff may take in one allocation of its own: the raw data of a strip or tile is
// at most the file, and its decoders' state is small.
constexpr tmsize_t kLibtiffAllocationSlack = tmsize_t{64} << 20;

// Why libtiff could not open a file without saying why: it stops without a message where the
// header names no directory (offset 0, as in an 8-octet file of the header alone).
std::string openFailure(const TiffIoState& state) {
  if (state.output != nullptr) return "libtiff could not start the file";
  const std::span<const std::uint8_t> in = state.input;
  const bool little = in.size() >= 2 && in[0] == 'I';
  const bool big = in.size() >= 4 && (little ? in[2] : in[3]) == 43;
  const std::size_t header = big ? 16 : 8;
  if (in.size() < header) return "the file ends within its header";
  std::uint64_t offset = 0;
  const std::size_t at = big ? 8 : 4;
  const std::size_t octets = big ? 8 : 4;
  for (std::size_t i = 0; i < octets; ++i) {
    const std::uint64_t octet = in[at + (little ? i : octets - 1 - i)];
    offset |= octet << (8 * i);
  }
  if (offset == 0) return "the file holds no image directory (its first directory's offset is 0)";
  if (offset >= in.size()) return "the first image directory lies beyond the end of the file";
  return "the first image directory cannot be read";
}

// Opens the state's file ("r") or buffer ("w..."), with the state's handlers. Throws ImageError
// (with `what` before libtiff's reason) or std::bad_alloc.
TiffHandle openTiff(TiffIoState& state, const char* mode, const std::string& what) {
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(libtiff().openOptionsAlloc());
  if (!options) throw std::bad_alloc();
  libtiff().openOptionsSetErrorHandlerExtR(options.get(), recordError, &state);
  libtiff().openOptionsSetWarningHandlerExtR(options.get(), recordStructureWarning, &state);
  if (state.output == nullptr)
    libtiff().openOptionsSetMaxSingleMemAlloc(
        options.get(), static_cast<tmsize_t>(state.input.size()) + kLibtiffAllocationSlack);
  TiffHandle tiff(libtiff().clientOpenExt(kHandleName, mode, &state, readFromMemory, writeToMemory,
                                    seekInMemory, closeNothing, sizeOfMemory, mapNothing,
                                    unmapNothing, options.get()));
  if (!tiff) throw ImageError(what + (state.error.empty() ? openFailure(state) : state.error));
  return tiff;
}

const std::string kNotReadable = "not a readable TIFF file: ";

[[noreturn]] void failReading(const TiffIoState& state) {
  throw ImageError(kNotReadable +
                   (state.error.empty() ? "libtiff stopped without a reason" : state.error));
}

// How many times the decoded pixel data can at most exceed the file for each compression:
// uncompressed data cannot exceed the file, PackBits expands 2 octets to at most 128, Deflate
// expands at most 1032-fold, and LZW's 12-bit codes each give at most 4096 octets. For the
// others (JPEG, LZMA, Zstandard, WebP, ...) a bound that every real file stays far below.
double maxInflation(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1.0;
    case COMPRESSION_PACKBITS: return 64.0;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: return 1100.0;
    case COMPRESSION_LZW: return 2800.0;
    default: return 4096.0;
  }
}
constexpr double kInflationSlack = 65536.0;

std::string photometricName(std::uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_PALETTE: return "palette";
    case PHOTOMETRIC_SEPARATED: return "CMYK (separated)";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_MASK: return "transparency mask";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return "L*a*b*";
    default: return "photometric interpretation " + std::to_string(photometric);
  }
}

// What the directory says, checked against what the ciphers take.
struct TiffLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samplesPerPixel = 1;
  std::uint16_t colourSamples = 1;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t planarConfig = PLANARCONFIG_CONTIG;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
};

TiffLayout checkedLayout(TIFF* tiff, const TiffIoState& state) {
  TiffLayout layout;
  std::uint16_t bitsPerSample = 1;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::uint16_t compression = COMPRESSION_NONE;
  if (libtiff().getField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) != 1 ||
      libtiff().getField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) != 1)
    throw ImageError(kNotReadable + "no image width or length");
  if (libtiff().getField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 1)
    throw ImageError(kNotReadable + "no photometric interpretation");
  libtiff().getFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
  libtiff().getFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  libtiff().getFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  libtiff().getFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planarConfig);
  libtiff().getFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
  libtiff().getFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (!state.error.empty()) failReading(state);

  if (libtiff().lastDirectory(tiff) == 0)
    throw ImageError("the file holds more than one image (page); only single-image TIFF files "
                     "are read (split the file first)");
  if (bitsPerSample == 16)
    throw ImageError("16-bit samples are not supported: the ciphers work on 8-bit samples "
                     "(convert the image to 8 bits)");
  if (bitsPerSample != 8)
    throw ImageError(std::to_string(bitsPerSample) +
                     "-bit samples are not supported: only 8-bit gray and RGB TIFF images are "
                     "read (convert the image to 8 bits)");
  if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID)
    throw ImageError("signed or floating-point samples are not supported: only unsigned 8-bit "
                     "samples are read");
  switch (layout.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: layout.colourSamples = 1; break;
    case PHOTOMETRIC_RGB: layout.colourSamples = 3; break;
    default:
      throw ImageError(photometricName(layout.photometric) +
                       " TIFF images are not supported: only gray and RGB are read (convert "
                       "the image to RGB)");
  }
  if (layout.samplesPerPixel < layout.colourSamples)
    throw ImageError(kNotReadable + "fewer samples per pixel than its colours need");
  if (layout.samplesPerPixel > layout.colourSamples + 1)
    throw ImageError("more than one extra sample per pixel is not supported (the ciphers keep "
                     "only gray or RGB)");
  if (layout.planarConfig != PLANARCONFIG_CONTIG && layout.planarConfig != PLANARCONFIG_SEPARATE)
    throw ImageError(kNotReadable + "unknown planar configuration");
  if (layout.width == 0 || layout.height == 0) throw ImageError("the image has no pixels");

  // Refused before any buffer is taken: more cells than the ciphers take, or more pixel data
  // than the file can hold at its compression's greatest expansion.
  checkCells(layout.height, layout.width);
  const double cells = static_cast<double>(layout.width) * layout.height;
  if (cells * layout.samplesPerPixel >
      maxInflation(compression) * static_cast<double>(state.input.size()) + kInflationSlack)
    throw ImageError(kNotReadable +
                     "the file is far too short for the image size its header declares");
  return layout;
}

// Copies a block of `blockRows` x `blockColumns` samples groups (of `groupSize` octets each),
// cut to the image, to pixel (row, column) of the interleaved image; `plane` >= 0 places the
// single samples of one plane of a separate-planes file.
struct BlockPlacement {
  std::size_t row = 0;
  std::size_t column = 0;
  std::size_t blockRows = 0;
  std::size_t blockColumns = 0;
  int plane = -1;
};

void placeBlock(const TiffLayout& layout, const BlockPlacement& at,
                const std::vector<std::uint8_t>& block, std::vector<std::uint8_t>& pixels) {
  const std::size_t spp = layout.samplesPerPixel;
  const std::size_t group = at.plane < 0 ? spp : 1;
  const std::size_t rows = std::min<std::size_t>(at.blockRows, layout.height - at.row);
  const std::size_t columns = std::min<std::size_t>(at.blockColumns, layout.width - at.column);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* source = block.data() + r * at.blockColumns * group;
    std::uint8_t* target = pixels.data() + ((at.row + r) * layout.width + at.column) * spp;
    if (at.plane < 0) {
      std::copy_n(source, columns * spp, target);
    } else {
      for (std::size_t c = 0; c < columns; ++c) target[c * spp + at.plane] = source[c];
    }
  }
}

// Refuses strip or tile tables that do not give each of the `expected` blocks its own data
// within the file: libtiff takes a missing offset as 0 and would read the header as pixels.
void checkBlockTable(TIFF* tiff, const TiffIoState& state, std::uint64_t expected,
                     std::uint64_t present, const char* blocks) {
  if (present != expected)
    throw ImageError(kNotReadable + "the image needs " + std::to_string(expected) + " " + blocks +
                     ", its directory gives " + std::to_string(present));
  constexpr std::uint64_t kHeaderOctets = 8;
  const std::uint64_t size = state.input.size();
  for (std::uint64_t i = 0; i < expected; ++i) {
    int failed = 0;
    const auto block = static_cast<std::uint32_t>(i);
    const std::uint64_t offset = libtiff().getStrileOffsetWithErr(tiff, block, &failed);
    const std::uint64_t count =
        failed != 0 ? 0 : libtiff().getStrileByteCountWithErr(tiff, block, &failed);
    if (failed != 0 || !state.error.empty()) failReading(state);
    if (count == 0 || offset < kHeaderOctets || offset > size || count > size - offset)
      throw ImageError(kNotReadable + "the data of " + blocks + " " + std::to_string(i) +
                       " does not lie within the file");
  }
}

// Decodes every strip or tile into the interleaved pixels (rows top to bottom, the samples of
// a pixel side by side).
void readPixels(TIFF* tiff, const TiffIoState& state, const TiffLayout& layout,
                std::vector<std::uint8_t>& pixels) {
  const bool separate = layout.planarConfig == PLANARCONFIG_SEPARATE;
  const std::size_t planes = separate ? layout.samplesPerPixel : 1;
  const std::size_t group = separate ? 1 : layout.samplesPerPixel;
  if (libtiff().isTiled(tiff) != 0) {
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
    if (libtiff().getField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
        libtiff().getField(tiff, TIFFTAG_TILELENGTH, &tileLength) != 1 || tileWidth == 0 ||
        tileLength == 0)
      throw ImageError(kNotReadable + "no tile size");
    const double tileBytes = static_cast<double>(tileWidth) * tileLength * group;
    if (tileBytes > static_cast<double>(pixels.size()) * 4 + kInflationSlack)
      throw ImageError(kNotReadable + "tiles far larger than the image");
    const std::uint64_t across = (std::uint64_t{layout.width} + tileWidth - 1) / tileWidth;
    const std::uint64_t down = (std::uint64_t{layout.height} + tileLength - 1) / tileLength;
    checkBlockTable(tiff, state, across * down * planes, libtiff().numberOfTiles(tiff), "tiles");
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
    for (std::size_t plane = 0; plane < planes; ++plane)
      for (std::uint32_t y = 0; y < layout.height; y += tileLength)
        for (std::uint32_t x = 0; x < layout.width; x += tileWidth) {
          const std::uint32_t index =
              libtiff().computeTile(tiff, x, y, 0, static_cast<std::uint16_t>(plane));
          if (libtiff().readEncodedTile(tiff, index, tile.data(),
                                        static_cast<tmsize_t>(tile.size())) !=
              static_cast<tmsize_t>(tile.size()))
            failReading(state);
          placeBlock(layout, {y, x, tileLength, tileWidth, separate ? int(plane) : -1}, tile,
                     pixels);
        }
    return;
  }
  std::uint32_t rowsPerStrip = 0;
  libtiff().getFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, layout.height);
  const std::uint32_t stripsPerPlane = (layout.height - 1) / rowsPerStrip + 1;
  checkBlockTable(tiff, state, std::uint64_t{stripsPerPlane} * planes,
                  libtiff().numberOfStrips(tiff), "strips");
  // Strips of whole pixels are decoded straight into their rows; those of separate planes
  // through a strip buffer.
  std::vector<std::uint8_t> strip(
      separate ? static_cast<std::size_t>(rowsPerStrip) * layout.width * group : 0);
  for (std::size_t plane = 0; plane < planes; ++plane)
    for (std::uint32_t s = 0; s < stripsPerPlane; ++s) {
      const std::size_t row = static_cast<std::size_t>(s) * rowsPerStrip;
      const std::size_t rows = std::min<std::size_t>(rowsPerStrip, layout.height - row);
      const auto bytes = static_cast<tmsize_t>(rows * layout.width * group);
      std::uint8_t* target = separate ? strip.data() : pixels.data() + row * layout.width * group;
      if (libtiff().readEncodedStrip(tiff, static_cast<std::uint32_t>(plane * stripsPerPlane + s),
                                     target, bytes) != bytes)
        failReading(state);
      if (separate)
        placeBlock(layout, {row, 0, rows, layout.width, static_cast<int>(plane)}, strip, pixels);
    }
}

}  // namespace

DecodedImage decodeTiff(std::span<const std::uint8_t> bytes) {
  return hostForm(decodeTiffAsStored(bytes));
}

DecodedLaidOutImage decodeTiffAsStored(std::span<const std::uint8_t> bytes) {
  TiffIoState state;
  state.input = bytes;
  const TiffHandle tiff = openTiff(state, "rm", kNotReadable);
  const TiffLayout layout = checkedLayout(tiff.get(), state);
  const std::size_t spp = layout.samplesPerPixel;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(layout.width) * layout.height * spp);
  readPixels(tiff.get(), state, layout, pixels);
  if (!state.error.empty()) failReading(state);  // a decoder that reported an error but went on

  DecodedLaidOutImage decoded;
  decoded.format = FileFormat::tiff;
  const bool extraSample = spp > layout.colourSamples;
  if (extraSample) {
    for (std::size_t i = spp - 1; i < pixels.size(); i += spp)
      if (pixels[i] != 255)
        throw ImageError("the image has an extra sample (alpha) that is not 255 everywhere, and "
                         "the ciphers keep no alpha channel (flatten the image first)");
    decoded.notices.push_back("opaque alpha (extra sample) dropped");
  }
  if (layout.photometric == PHOTOMETRIC_MINISWHITE) {  // one colour sample, first in a pixel
    for (std::size_t i = 0; i < pixels.size(); i += spp)
      pixels[i] = static_cast<std::uint8_t>(255 - pixels[i]);
    decoded.notices.push_back("white-is-zero gray inverted to black-is-zero");
  }
  decoded.image =
      laidOut(layout.height, layout.width, layout.colourSamples, spp, std::move(pixels));
  if (layout.orientation != ORIENTATION_TOPLEFT)
    decoded.notices.push_back("orientation tag " + std::to_string(layout.orientation) +
                              " ignored: rows and columns are taken as stored, as imread does");
  return decoded;
}

namespace {

// Strips of about this many octets: small enough for any reader, large enough to keep the
// directory short.
constexpr std::size_t kStripTarget = 64 * 1024;
// Classic TIFF addresses 4 GiB; larger files are written as BigTIFF.
constexpr std::size_t kClassicTiffLimit = std::size_t{0xF0000000};

}  // namespace

std::vector<std::uint8_t> encodeTiff(const Image& image, EncodeEffort effort) {
  checkWritable(image);
  return encodeTiff(imageView(image), effort);
}

std::vector<std::uint8_t> encodeTiff(const ImageView& image, EncodeEffort effort) {
  checkWritable(image);
  if (image.rows > std::numeric_limits<std::uint32_t>::max() ||
      image.columns > std::numeric_limits<std::uint32_t>::max())
    throw ImageError("the image is too large for TIFF");
  const std::size_t rowBytes = image.columns * image.planes;
  const std::size_t octets = image.rows * rowBytes;
  const std::size_t rowsPerStrip = std::clamp<std::size_t>(kStripTarget / rowBytes, 1, image.rows);
  // Uncompressed rows in the file's order are written as they lie: libtiff only copies them.
  // Any other layout, and the predictor, which changes a strip in place, go through a strip
  // buffer, each strip copied into it from the image's layout just before it is written.
  const bool direct = effort == EncodeEffort::fast && inFileOrder(image);
  std::vector<std::uint8_t> stripBuffer(direct ? 0 : rowsPerStrip * rowBytes);

  std::vector<std::uint8_t> encoded;
  if (effort == EncodeEffort::fast) encoded.reserve(octets + 4096);  // header, directory
  TiffIoState state;
  state.output = &encoded;
  const std::string failed = "TIFF encoding failed: ";
  {
    const TiffHandle tiff = openTiff(state, octets < kClassicTiffLimit ? "wl" : "wl8", failed);
    TIFF* t = tiff.get();
    const bool compact = effort == EncodeEffort::compact;
    const bool set =
        libtiff().setField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.columns)) == 1 &&
        libtiff().setField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.rows)) == 1 &&
        libtiff().setField(t, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
        libtiff().setField(t, TIFFTAG_SAMPLESPERPIXEL,
                           static_cast<std::uint16_t>(image.planes)) == 1 &&
        libtiff().setField(t, TIFFTAG_PHOTOMETRIC,
                           image.planes == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) == 1 &&
        libtiff().setField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
        libtiff().setField(t, TIFFTAG_ROWSPERSTRIP,
                           static_cast<std::uint32_t>(rowsPerStrip)) == 1 &&
        libtiff().setField(t, TIFFTAG_COMPRESSION,
                           compact ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE) == 1 &&
        (!compact || libtiff().setField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1);
    if (!set) throw ImageError(failed + state.error);
    for (std::size_t row = 0, strip = 0; row < image.rows; row += rowsPerStrip, ++strip) {
      const std::size_t rows = std::min(rowsPerStrip, image.rows - row);
      std::uint8_t* data = nullptr;
      if (direct) {
        // Not changed: no compression and no predictor.
        data = const_cast<std::uint8_t*>(image.samples.data()) + row * rowBytes;
      } else {
        const ImageLayout& l = image.layout;
        copyImage(image.samples.subspan(row * l.rowStride), l, stripBuffer,
                  ImageLayout::interleaved(image.columns, image.planes), rows, image.columns,
                  image.planes);
        data = stripBuffer.data();
      }
      if (libtiff().writeEncodedStrip(t, static_cast<std::uint32_t>(strip), data,
                                      static_cast<tmsize_t>(rows * rowBytes)) < 0)
        throw ImageError(failed + state.error);
    }
    if (libtiff().writeDirectory(t) != 1) throw ImageError(failed + state.error);
  }
  if (!state.error.empty()) throw ImageError(failed + state.error);
  return encoded;
}

}  // namespace chaosmix::imagefile
