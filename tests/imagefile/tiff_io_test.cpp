// SPDX-License-Identifier: BSD-3-Clause
// TIFF files: every layout and compression read equal to PNG of the same pixels, the writer's
// round trips at both efforts, and every refused kind with its reason.

#include <chaosmix/imagefile/image_file.h>
#include "png_fixture.h"
#include "tiff_fixture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace chaosmix::imagefile {
namespace {

using testing::makeTiff;
using testing::TiffLayout;

std::vector<std::uint8_t> randomSamples(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> samples(count);
  for (std::uint8_t& octet : samples) octet = static_cast<std::uint8_t>(generator());
  return samples;
}

// The PNG of the same 8-bit gray or RGB samples (file order).
std::vector<std::uint8_t> pngOf(std::uint32_t width, std::uint32_t height, int planes,
                                const std::vector<std::uint8_t>& samples) {
  testing::PngLayout png;
  png.width = width;
  png.height = height;
  png.colourType = planes == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
  png.rows = samples;
  return testing::makePng(png);
}

TEST(TiffIo, EveryLayoutAndCompressionReadsAsThePngOfTheSamePixels) {
  // 37 x 21: neither a multiple of the tile edge nor of the rows per strip.
  constexpr std::uint32_t kWidth = 37;
  constexpr std::uint32_t kHeight = 21;
  const std::uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW,
                                        COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS};
  unsigned seed = 1;
  for (const std::uint16_t planes : {1, 3})
    for (const std::uint16_t compression : compressions)
      for (const bool tiled : {false, true})
        for (const bool separate : {false, true}) {
          if (planes == 1 && separate) continue;  // the same as interleaved
          TiffLayout layout;
          layout.width = kWidth;
          layout.height = kHeight;
          layout.samplesPerPixel = planes;
          layout.photometric = planes == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
          layout.compression = compression;
          layout.separatePlanes = separate;
          layout.tileSize = tiled ? 16 : 0;
          layout.rowsPerStrip = 4;
          layout.samples = randomSamples(std::size_t{kWidth} * kHeight * planes, seed++);
          const std::string what = "planes " + std::to_string(planes) + ", compression " +
                                   std::to_string(compression) + (tiled ? ", tiles" : ", strips") +
                                   (separate ? ", separate planes" : "");
          const DecodedImage tiff = decodeImage(makeTiff(layout));
          const DecodedImage png = decodeImage(pngOf(kWidth, kHeight, planes, layout.samples));
          EXPECT_EQ(tiff.format, FileFormat::tiff) << what;
          EXPECT_TRUE(tiff.notices.empty()) << what;
          EXPECT_EQ(tiff.image.rows, kHeight) << what;
          EXPECT_EQ(tiff.image.columns, kWidth) << what;
          EXPECT_EQ(tiff.image.planes, planes) << what;
          EXPECT_EQ(tiff.image.octets, png.image.octets) << what;
        }
}

TEST(TiffIo, ConvertsLosslesslyWithANotice) {
  struct Case {
    std::string name;
    TiffLayout layout;
    std::vector<std::uint8_t> expected;  // host layout
    std::string notice;
  };
  auto layoutOf = [](std::uint16_t spp, std::uint16_t photometric, std::uint16_t extraKind,
                     std::vector<std::uint8_t> samples) {
    TiffLayout layout;
    layout.width = 2;
    layout.samplesPerPixel = spp;
    layout.photometric = photometric;
    layout.extraSampleKind = extraKind;
    layout.samples = std::move(samples);
    return layout;
  };
  const std::vector<Case> cases = {
      {"gray + opaque alpha",
       layoutOf(2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, {7, 255, 9, 255}),
       {7, 9},
       "opaque alpha (extra sample) dropped"},
      {"RGB + opaque associated alpha",
       layoutOf(4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, {1, 2, 3, 255, 4, 5, 6, 255}),
       {1, 4, 2, 5, 3, 6},
       "opaque alpha (extra sample) dropped"},
      {"RGB + unspecified extra sample, 255 everywhere",
       layoutOf(4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNSPECIFIED, {1, 2, 3, 255, 4, 5, 6, 255}),
       {1, 4, 2, 5, 3, 6},
       "opaque alpha (extra sample) dropped"},
      {"white is zero", layoutOf(1, PHOTOMETRIC_MINISWHITE, 0, {0, 200}), {255, 55},
       "white-is-zero gray inverted to black-is-zero"},
  };
  for (const Case& c : cases) {
    const DecodedImage decoded = decodeImage(makeTiff(c.layout));
    EXPECT_EQ(decoded.image.octets, c.expected) << c.name;
    ASSERT_EQ(decoded.notices.size(), 1u) << c.name;
    EXPECT_EQ(decoded.notices[0], c.notice) << c.name;
  }
}

// A little-endian classic TIFF of one directory of 8-bit gray strips declaring the given
// extents and compression, and a single strip of `stripBytes` octets that the file lacks.
std::vector<std::uint8_t> headerOnlyTiff(std::uint32_t width, std::uint32_t height,
                                         std::uint16_t compression, std::uint32_t stripBytes) {
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&file](std::uint64_t value, int octets) {
    for (int i = 0; i < octets; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const std::uint32_t entries[][3] = {
      // tag, type (3 short, 4 long), value
      {256, 4, width},     {257, 4, height},     {258, 3, 8},  {259, 3, compression},
      {262, 3, 1},         {273, 4, 200},        {277, 3, 1},  {278, 4, height},
      {279, 4, stripBytes}};
  put(std::size(entries), 2);
  for (const auto& entry : entries) {
    put(entry[0], 2);
    put(entry[1], 2);
    put(1, 4);
    put(entry[2], 4);
  }
  put(0, 4);  // no next directory
  return file;
}

TEST(TiffIo, RefusesEveryKindItCannotTakeWithItsReason) {
  auto layoutOf = [](std::uint16_t spp, std::uint16_t bits, std::uint16_t photometric) {
    TiffLayout layout;
    layout.width = 4;
    layout.height = 2;
    layout.samplesPerPixel = spp;
    layout.bitsPerSample = bits;
    layout.photometric = photometric;
    layout.samples.assign(std::size_t{4} * 2 * spp * bits / 8, 255);
    return layout;
  };
  TiffLayout bilevel = layoutOf(1, 1, PHOTOMETRIC_MINISBLACK);
  bilevel.samples.assign(2, 0x55);  // two rows of 4 bits, padded to an octet each
  TiffLayout palette = layoutOf(1, 8, PHOTOMETRIC_PALETTE);
  TiffLayout transparent = layoutOf(4, 8, PHOTOMETRIC_RGB);
  transparent.samples[7] = 254;  // the second pixel's alpha
  TiffLayout twoPages = layoutOf(1, 8, PHOTOMETRIC_MINISBLACK);
  twoPages.pages = 2;
  const std::vector<std::uint8_t> good = makeTiff(layoutOf(1, 8, PHOTOMETRIC_MINISBLACK));
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 12);
  std::vector<std::uint8_t> strippedData = good;  // the directory points past the end
  strippedData.resize(8);
  strippedData[4] = 200;

  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> refused = {
      {makeTiff(layoutOf(1, 16, PHOTOMETRIC_MINISBLACK)), "16-bit samples are not supported"},
      {makeTiff(layoutOf(3, 16, PHOTOMETRIC_RGB)), "16-bit samples are not supported"},
      {makeTiff(bilevel), "1-bit samples are not supported"},
      {makeTiff(layoutOf(1, 32, PHOTOMETRIC_MINISBLACK)), "32-bit samples are not supported"},
      {makeTiff(layoutOf(4, 8, PHOTOMETRIC_SEPARATED)), "CMYK (separated) TIFF images are not"},
      {makeTiff(palette), "palette TIFF images are not supported"},
      {makeTiff(layoutOf(3, 8, PHOTOMETRIC_CIELAB)), "L*a*b* TIFF images are not supported"},
      {makeTiff(transparent), "not 255 everywhere"},
      {makeTiff(layoutOf(5, 8, PHOTOMETRIC_RGB)), "more than one extra sample"},
      {makeTiff(twoPages), "more than one image (page)"},
      {truncated, "not a readable TIFF file"},
      {strippedData, "not a readable TIFF file"},
      {{'I', 'I', 42, 0}, "not a readable TIFF file: Cannot read TIFF header"},
      // The header alone (8 octets), naming no directory: libtiff gives no reason of its own.
      {{'I', 'I', 42, 0, 0, 0, 0, 0},
       "not a readable TIFF file: the file holds no image directory (its first directory's "
       "offset is 0)"},
      {{'M', 'M', 0, 42, 0, 0, 0, 0}, "the file holds no image directory"},
      {{'I', 'I', 42, 0, 8, 0, 0, 0}, "not a readable TIFF file: Can not read TIFF directory"},
      {{'M', 'M', 0, 42, 1, 2, 3, 4, 5, 6, 7, 8}, "not a readable TIFF file"},
      {headerOnlyTiff(4, 4, COMPRESSION_NONE, 16), "not a readable TIFF file"},
      // 40000 x 40000 (1.6 GB) and 30000 x 30000 Deflate (900 MB) from 122 octets: refused
      // before any buffer is taken.
      {headerOnlyTiff(40000, 40000, COMPRESSION_NONE, 1600000000u), "far too short"},
      {headerOnlyTiff(30000, 30000, COMPRESSION_ADOBE_DEFLATE, 1000), "far too short"},
      {headerOnlyTiff(65535, 65535, COMPRESSION_LZW, 1000), "more cells than the ciphers take"},
  };
  for (const auto& [file, fragment] : refused) {
    ::testing::internal::CaptureStderr();
    try {
      decodeImage(file);
      ADD_FAILURE() << "accepted a file refused for: " << fragment;
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos)
          << fragment << " -> " << e.what();
    }
    // libtiff's messages come back in the error, never on standard error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << fragment;
  }
}

// A little-endian classic TIFF built entry by entry: each entry's values lie in the entry when
// they fit in its four octets, else after the directory; `pixels` follow at the offset
// kPixelOffset (which StripOffsets values may name).
struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;  // 3 short, 4 long
  std::vector<std::uint32_t> values;
};
constexpr std::uint32_t kPixelOffset = 512;

std::vector<std::uint8_t> craftedTiff(const std::vector<TiffEntry>& entries,
                                      const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  std::vector<std::uint8_t> outside;  // the values that do not fit in their entries
  const std::size_t outsideStart = 8 + 2 + entries.size() * 12 + 4;
  auto put = [](std::vector<std::uint8_t>& to, std::uint64_t value, int octets) {
    for (int i = 0; i < octets; ++i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(file, entries.size(), 2);
  for (const TiffEntry& entry : entries) {
    const int size = entry.type == 3 ? 2 : 4;
    put(file, entry.tag, 2);
    put(file, entry.type, 2);
    put(file, entry.values.size(), 4);
    if (entry.values.size() * size <= 4) {
      std::vector<std::uint8_t> inside;
      for (const std::uint32_t value : entry.values) put(inside, value, size);
      inside.resize(4, 0);
      file.insert(file.end(), inside.begin(), inside.end());
    } else {
      put(file, outsideStart + outside.size(), 4);
      for (const std::uint32_t value : entry.values) put(outside, value, size);
    }
  }
  put(file, 0, 4);  // no next directory
  file.insert(file.end(), outside.begin(), outside.end());
  if (file.size() > kPixelOffset) throw std::logic_error("directory too long for the fixture");
  file.resize(kPixelOffset, 0);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

// Strip tables that do not match the strips the image has: libtiff warns and reads on (the
// missing offsets taken as 0, which would read the file's header as pixels). Each is refused.
TEST(TiffIo, RefusesStripTablesThatDoNotMatchTheStrips) {
  const std::vector<std::uint8_t> pixels(4 * 4 * 3, 7);
  auto gray = [](std::vector<std::uint32_t> offsets, std::vector<std::uint32_t> counts) {
    return std::vector<TiffEntry>{{256, 4, {4}}, {257, 4, {4}},   {258, 3, {8}},
                                  {259, 3, {1}}, {262, 3, {1}},   {273, 4, std::move(offsets)},
                                  {277, 3, {1}}, {278, 4, {1}},   {279, 4, std::move(counts)}};
  };
  auto separate = [](std::vector<std::uint32_t> offsets, std::vector<std::uint32_t> counts) {
    return std::vector<TiffEntry>{
        {256, 4, {4}},          {257, 4, {4}}, {258, 3, {8, 8, 8}},
        {259, 3, {1}},          {262, 3, {2}}, {273, 4, std::move(offsets)},
        {277, 3, {3}},          {278, 4, {4}}, {279, 4, std::move(counts)},
        {284, 3, {2}}};
  };
  const std::uint32_t o = kPixelOffset;
  struct Case {
    std::string name;
    std::vector<TiffEntry> entries;
    bool good;
  };
  const std::vector<Case> cases = {
      {"gray, 4 strips, 4 offsets (the good file)",
       gray({o, o + 4, o + 8, o + 12}, {4, 4, 4, 4}), true},
      {"gray, 4 strips, 1 offset", gray({o}, {4, 4, 4, 4}), false},
      {"gray, 4 strips, 1 offset and 1 count", gray({o}, {16}), false},
      {"gray, 4 strips, 3 counts", gray({o, o + 4, o + 8, o + 12}, {4, 4, 4}), false},
      {"separate planes, 3 strips (the good file)", separate({o, o + 16, o + 32}, {16, 16, 16}),
       true},
      {"separate planes, 1 strip of 3", separate({o}, {16}), false},
      {"separate planes, 2 offsets of 3", separate({o, o + 16}, {16, 16, 16}), false},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    try {
      const DecodedImage decoded = decodeImage(craftedTiff(c.entries, pixels));
      EXPECT_TRUE(c.good) << c.name << ": accepted";
      EXPECT_EQ(decoded.image.octets, std::vector<std::uint8_t>(decoded.image.octets.size(), 7))
          << c.name;
    } catch (const ImageError& e) {
      EXPECT_FALSE(c.good) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("not a readable TIFF file"), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
  }
}

TEST(TiffIo, WritesEveryShapeAtBothEffortsAndReadsItBack) {
  const std::size_t shapes[][3] = {{1, 1, 1}, {1, 7, 3}, {300, 1, 1}, {64, 33, 3}, {500, 700, 1}};
  unsigned seed = 11;
  for (const auto& shape : shapes) {
    Image image{shape[0], shape[1], shape[2],
                randomSamples(shape[0] * shape[1] * shape[2], seed++)};
    for (const EncodeEffort effort : {EncodeEffort::fast, EncodeEffort::compact}) {
      const DecodedImage decoded = decodeImage(encodeImage(image, OutputFormat::tiff, effort));
      EXPECT_EQ(decoded.format, FileFormat::tiff);
      EXPECT_TRUE(decoded.notices.empty());
      EXPECT_EQ(decoded.image.rows, image.rows);
      EXPECT_EQ(decoded.image.columns, image.columns);
      EXPECT_EQ(decoded.image.planes, image.planes);
      EXPECT_EQ(decoded.image.octets, image.octets);
    }
  }
}

TEST(TiffIo, FastEffortStoresAndCompactEffortCompresses) {
  // A gradient with a little noise: compact writing (TIFF Deflate with differencing, PNG with
  // filters and zlib's default level) makes it far smaller than fast writing, which finds few
  // repeats in it.
  Image gradient{256, 256, 1, std::vector<std::uint8_t>(256 * 256)};
  std::mt19937 generator(5);
  for (std::size_t i = 0; i < gradient.octets.size(); ++i)
    gradient.octets[i] = static_cast<std::uint8_t>(i % 256 + i / 256 + generator() % 2);
  for (const OutputFormat format : {OutputFormat::tiff, OutputFormat::png}) {
    const std::size_t fast = encodeImage(gradient, format, EncodeEffort::fast).size();
    const std::size_t compact = encodeImage(gradient, format, EncodeEffort::compact).size();
    EXPECT_LT(compact * 2, fast) << "format " << static_cast<int>(format) << ": " << compact
                                 << " vs " << fast;
    EXPECT_EQ(decodeImage(encodeImage(gradient, format, EncodeEffort::fast)).image.octets,
              gradient.octets);
  }
  // Uncompressed TIFF: the pixel data and a short header and directory.
  const std::size_t stored = encodeTiff(gradient, EncodeEffort::fast).size();
  EXPECT_GE(stored, gradient.octets.size());
  EXPECT_LT(stored, gradient.octets.size() + 1024);
}

// libtiff's messages are collected per call: threads reading good and broken files at once each
// get their own file's reason (the tsan preset checks for races).
TEST(TiffIo, ThreadsReadAtOnceEachWithItsOwnErrors) {
  TiffLayout layout;
  layout.width = 40;
  layout.height = 30;
  layout.compression = COMPRESSION_LZW;
  layout.samples = randomSamples(40 * 30, 3);
  const std::vector<std::uint8_t> good = makeTiff(layout);
  const std::vector<std::uint8_t> cut(good.begin(), good.begin() + 12);
  std::vector<std::uint8_t> wrongStrip = good;  // the first strip's LZW data damaged
  std::fill(wrongStrip.begin() + 8, wrongStrip.begin() + 40, std::uint8_t{0xff});
  const std::vector<std::vector<std::uint8_t>> files = {good, cut, wrongStrip};
  std::vector<std::string> serial;
  for (const auto& file : files) {
    try {
      serial.push_back(std::to_string(decodeImage(file).image.octets.size()));
    } catch (const ImageError& e) {
      serial.push_back(e.what());
    }
  }
  EXPECT_EQ(serial[0], "1200");
  EXPECT_NE(serial[1].find("not a readable TIFF file"), std::string::npos) << serial[1];
  EXPECT_NE(serial[2].find("not a readable TIFF file"), std::string::npos) << serial[2];
  EXPECT_NE(serial[1], serial[2]);
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        const auto& file = files[(t + i) % files.size()];
        try {
          seen[t].push_back(std::to_string(decodeImage(file).image.octets.size()));
        } catch (const ImageError& e) {
          seen[t].push_back(e.what());
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < seen.size(); ++t)
    for (std::size_t i = 0; i < seen[t].size(); ++i)
      EXPECT_EQ(seen[t][i], serial[(t + i) % files.size()]) << "thread " << t << ", call " << i;
}

}  // namespace
}  // namespace chaosmix::imagefile
