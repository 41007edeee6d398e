// SPDX-License-Identifier: BSD-3-Clause
// Images in their file's order: every reader gives the image, format and notices that the host
// form gives, in the order its file holds it, and every writer writes the same file from an
// image in any layout.

#include <chaosmix/imagefile/image_file.h>
#include "png_fixture.h"
#include "tiff_fixture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace chaosmix::imagefile {
namespace {

std::vector<std::uint8_t> randomSamples(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> samples(count);
  for (std::uint8_t& octet : samples) octet = static_cast<std::uint8_t>(generator());
  return samples;
}

// The laid-out image's samples in the host layout.
std::vector<std::uint8_t> hostSamples(const LaidOutImage& image) {
  std::vector<std::uint8_t> host(image.rows * image.columns * image.planes);
  copyImage(image.samples(), image.layout, host, ImageLayout::host(image.rows, image.columns),
            image.rows, image.columns, image.planes);
  return host;
}

// 7 x 5 pixels: rows of 5 gray, RGB or RGBA samples (alpha opaque).
std::vector<std::uint8_t> pngFile(int colourType, std::size_t channels, unsigned seed) {
  testing::PngLayout png;
  png.width = 5;
  png.height = 7;
  png.colourType = colourType;
  png.rows = randomSamples(5 * 7 * channels, seed);
  if (channels == 2 || channels == 4)
    for (std::size_t i = channels - 1; i < png.rows.size(); i += channels) png.rows[i] = 255;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png.palette = randomSamples(3 * 256, seed + 1);
    if (seed % 2 == 0)  // gray entries: read as one plane
      for (std::size_t i = 0; i < png.palette.size(); i += 3)
        png.palette[i + 1] = png.palette[i + 2] = png.palette[i];
  }
  return testing::makePng(png);
}

std::vector<std::uint8_t> tiffFile(std::uint16_t samplesPerPixel, std::uint16_t photometric,
                                   bool separate, std::uint32_t tileSize, unsigned seed) {
  testing::TiffLayout tiff;
  tiff.width = 37;  // neither a multiple of the tile edge nor of the rows per strip
  tiff.height = 21;
  tiff.samplesPerPixel = samplesPerPixel;
  tiff.photometric = photometric;
  tiff.separatePlanes = separate;
  tiff.tileSize = tileSize;
  tiff.rowsPerStrip = 4;
  tiff.samples = randomSamples(37 * 21 * samplesPerPixel, seed);
  if (samplesPerPixel == 2 || samplesPerPixel == 4)
    for (std::size_t i = samplesPerPixel - 1; i < tiff.samples.size(); i += samplesPerPixel)
      tiff.samples[i] = 255;
  return testing::makeTiff(tiff);
}

TEST(LaidOutImages, EveryReaderGivesTheHostFormsImageInItsFilesOrder) {
  const Image gray{9, 4, 1, randomSamples(36, 1)};
  const Image colour{6, 11, 3, randomSamples(198, 2)};
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"PNG gray", encodePng(gray)},
      {"PNG RGB", encodePng(colour, EncodeEffort::fast)},
      {"PNG gray with opaque alpha", pngFile(PNG_COLOR_TYPE_GRAY_ALPHA, 2, 3)},
      {"PNG RGBA opaque", pngFile(PNG_COLOR_TYPE_RGB_ALPHA, 4, 5)},
      {"PNG palette, gray entries", pngFile(PNG_COLOR_TYPE_PALETTE, 1, 6)},
      {"PNG palette, colours", pngFile(PNG_COLOR_TYPE_PALETTE, 1, 7)},
      {"PGM", encodePnm(gray)},
      {"PPM", encodePnm(colour)},
      {"TIFF gray", encodeTiff(gray)},
      {"TIFF RGB, uncompressed", encodeTiff(colour, EncodeEffort::fast)},
      {"TIFF RGB with opaque alpha", tiffFile(4, PHOTOMETRIC_RGB, false, 0, 8)},
      {"TIFF gray with opaque alpha, white is zero",
       tiffFile(2, PHOTOMETRIC_MINISWHITE, false, 0, 9)},
      {"TIFF RGB in separate planes", tiffFile(3, PHOTOMETRIC_RGB, true, 0, 10)},
      {"TIFF RGB in tiles", tiffFile(3, PHOTOMETRIC_RGB, false, 16, 11)},
      {"BMP gray", encodeBmp(gray)},
      {"BMP RGB", encodeBmp(colour)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedImage host = decodeImage(c.file);
    const DecodedLaidOutImage laid = decodeImageAsStored(c.file);
    EXPECT_EQ(laid.format, host.format);
    EXPECT_EQ(laid.notices, host.notices);
    EXPECT_EQ(laid.image.rows, host.image.rows);
    EXPECT_EQ(laid.image.columns, host.image.columns);
    EXPECT_EQ(laid.image.planes, host.image.planes);
    EXPECT_EQ(hostSamples(laid.image), host.image.octets);
    if (host.format == FileFormat::pnm || host.format == FileFormat::png ||
        host.format == FileFormat::tiff) {
      // The file's order: along each row, the samples of a pixel side by side.
      EXPECT_EQ(laid.image.layout.planeStride, 1u);
      EXPECT_EQ(laid.image.layout.rowStride, laid.image.columns * laid.image.layout.columnStride);
    }
    if (host.format == FileFormat::pnm) {  // the samples where they lie in the file
      EXPECT_EQ(laid.image.octets, c.file);
      EXPECT_EQ(laid.image.offset, c.file.size() - host.image.octets.size());
    }
  }
}

TEST(LaidOutImages, EveryWriterWritesTheSameFileFromAnyLayout) {
  for (const std::size_t planes : {std::size_t{1}, std::size_t{3}}) {
    const std::size_t rows = 13, columns = 29;
    const Image host{rows, columns, planes, randomSamples(rows * columns * planes, 20)};
    const struct {
      const char* name;
      ImageLayout layout;
      std::size_t size;
    } layouts[] = {
        {"host", ImageLayout::host(rows, columns), rows * columns * planes},
        {"file order", ImageLayout::interleaved(columns, planes), rows * columns * planes},
        // Rows padded to 40 pixels, the planes of a pixel apart: a strided view.
        {"padded", {40 * planes + 3, planes, 1}, (rows - 1) * (40 * planes + 3) + columns * planes},
    };
    const struct {
      OutputFormat format;
      EncodeEffort effort;
    } writers[] = {{OutputFormat::png, EncodeEffort::fast},
                   {OutputFormat::png, EncodeEffort::compact},
                   {OutputFormat::tiff, EncodeEffort::fast},
                   {OutputFormat::tiff, EncodeEffort::compact},
                   {OutputFormat::pnm, EncodeEffort::fast},
                   {OutputFormat::bmp, EncodeEffort::fast}};
    for (const auto& l : layouts) {
      std::vector<std::uint8_t> samples(l.size, 0xEE);
      copyImage(host.octets, ImageLayout::host(rows, columns), samples, l.layout, rows, columns,
                planes);
      const ImageView view{rows, columns, planes, samples, l.layout};
      for (const auto& w : writers) {
        SCOPED_TRACE(std::string(l.name) + ", " + formatText(w.format) + ", " +
                     std::to_string(planes) + " planes" +
                     (w.effort == EncodeEffort::fast ? ", fast" : ", compact"));
        EXPECT_EQ(encodeView(view, w.format, w.effort), encodeImage(host, w.format, w.effort));
      }
      // A span that ends before the last sample is refused.
      const ImageView cut{rows, columns, planes,
                          std::span<const std::uint8_t>(samples).first(l.size - 1), l.layout};
      EXPECT_THROW(encodeView(cut, OutputFormat::png, EncodeEffort::fast), ImageError);
    }
  }
}

// A header read is never shorter than the one written (single separators, no comment), so a
// PGM/PPM read is always written where it lies.
TEST(LaidOutImages, PgmAndPpmAreWrittenWhereTheyLieWhenTheHeaderHasRoom) {
  for (const std::size_t planes : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(std::to_string(planes) + " planes");
    const Image image{7, 5, planes, randomSamples(35 * planes, 40)};
    const std::vector<std::uint8_t> file = encodePnm(image);
    const struct {
      const char* name;
      std::vector<std::uint8_t> file;
      bool inPlace;
    } cases[] = {
        {"as written", file, true},
        // A longer header than the one written (a comment): room to spare before the samples.
        {"with a comment", [&] {
           const std::string_view head = planes == 1 ? "P5\n# made by hand\n5 7\n255\n"
                                                     : "P6\n# made by hand\n5 7\n255\n";
           std::vector<std::uint8_t> f(head.size() + 35 * planes);
           std::copy(head.begin(), head.end(), f.begin());
           std::copy_n(file.end() - static_cast<std::ptrdiff_t>(35 * planes), 35 * planes,
                       f.begin() + static_cast<std::ptrdiff_t>(head.size()));
           return f;
         }(), true},
        // A PNG's rows start their buffer: no room before them, the content is a copy.
        {"from a PNG", encodePng(image), false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      DecodedLaidOutImage laid = decodeImageAsStored(c.file);
      std::vector<std::uint8_t> storage;
      const std::span<const std::uint8_t> content =
          encodeLaidOut(laid.image, OutputFormat::pnm, EncodeEffort::fast, storage);
      EXPECT_EQ(std::vector<std::uint8_t>(content.begin(), content.end()), file);
      EXPECT_EQ(content.data() >= laid.image.octets.data() &&
                    content.data() < laid.image.octets.data() + laid.image.octets.size(),
                c.inPlace);
      // Any other format, or the other of PGM and PPM, as encodeImage writes it.
      for (const OutputFormat format : {OutputFormat::png, OutputFormat::tiff}) {
        const std::span<const std::uint8_t> other =
            encodeLaidOut(laid.image, format, EncodeEffort::fast, storage);
        EXPECT_EQ(std::vector<std::uint8_t>(other.begin(), other.end()),
                  encodeImage(image, format, EncodeEffort::fast));
      }
      EXPECT_THROW(encodeLaidOut(laid.image, planes == 1 ? OutputFormat::ppm : OutputFormat::pgm,
                                 EncodeEffort::fast, storage),
                   ImageError);
    }
  }
}

TEST(LaidOutImages, ReadingAFileGivesWhatDecodingItsContentGives) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("chaosmix-laid-out-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const Image colour{64, 300, 3, randomSamples(64 * 300 * 3, 30)};
  // More than one read chunk (64 KiB), so that the buffer taken for the whole file is filled.
  for (const OutputFormat format : {OutputFormat::pnm, OutputFormat::png, OutputFormat::tiff}) {
    SCOPED_TRACE(formatText(format));
    const std::vector<std::uint8_t> content = encodeImage(colour, format, EncodeEffort::fast);
    const std::filesystem::path path = directory / (std::string("image.") + formatText(format));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    const DecodedLaidOutImage read = readImageFileAsStored(path);
    EXPECT_EQ(hostSamples(read.image), colour.octets);
    EXPECT_EQ(encodeView(imageView(read.image), format, EncodeEffort::fast), content);
  }
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace chaosmix::imagefile
