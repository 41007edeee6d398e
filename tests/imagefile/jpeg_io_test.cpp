// SPDX-License-Identifier: BSD-3-Clause
// JPEG: files made here by libjpeg's encoder read exactly as libjpeg's own decoder with its
// defaults reads them; every refused kind and every corrupt file with its reason; JPEG never
// written.

#include <chaosmix/imagefile/image_file.h>
#include "jpeg_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdlib.h>
#include <string>
#include <vector>

namespace chaosmix::imagefile {
namespace {

using testing::JpegLayout;
using testing::libjpegDecode;
using testing::makeJpeg;

// Smooth gradients with some noise: what a photograph looks like to the codec.
std::vector<std::uint8_t> photoSamples(std::uint32_t width, std::uint32_t height, int components,
                                       unsigned seed) {
  // Seeding from the caller makes the samples repeatable, so a failing case rebuilds the same file
  // on every run.
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> samples;
  for (std::uint32_t r = 0; r < height; ++r)
    for (std::uint32_t c = 0; c < width; ++c)
      for (int p = 0; p < components; ++p) {
        // The sine is shifted by 2 radians per plane, so each plane gets its own smooth gradient.
        // generator() % 9 - 4 adds noise from -4 to 4.
        const double value = 128 + 90 * std::sin(0.21 * r + 0.13 * c + 2.0 * p) +
                             static_cast<double>(generator() % 9) - 4.0;
        // Samples are pushed row by row with a pixel's components side by side, the order
        // JpegLayout::samples takes.
        samples.push_back(static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)));
      }
  return samples;
}

JpegLayout layoutOf(std::uint32_t width, std::uint32_t height, int components) {
  JpegLayout layout;
  layout.width = width;
  layout.height = height;
  layout.components = components;
  // The seed comes from the extents (16 x 16 gives 16 * 31 + 16 = 512), so the same extents always
  // give the same samples.
  layout.samples = photoSamples(width, height, components, width * 31 + height);
  return layout;
}

// One decoding case: a label for SCOPED_TRACE and the layout handed to the encoder.
struct DecodeCase {
  const char* name;
  JpegLayout layout;
};

// libjpeg encodes each case, then libjpeg with its defaults and decodeImage both decode it. The
// two results must agree octet for octet, and the image must stay near the source.
TEST(Jpeg, ReadsWhatLibjpegDecodesWithItsDefaults) {
  std::vector<DecodeCase> cases;
  const auto add = [&cases](const char* name, JpegLayout layout) {
    cases.push_back({name, std::move(layout)});
  };
  // The cases cover gray and colour, extents that leave partial 8x8 blocks or MCUs, every chroma
  // subsampling, progressive scans, restart markers and colour kept as RGB.
  add("gray baseline", layoutOf(16, 16, 1));
  add("gray, extents not multiples of 8", layoutOf(13, 7, 1));
  add("one pixel", layoutOf(1, 1, 3));
  add("colour 4:2:0", layoutOf(33, 17, 3));
  JpegLayout full = layoutOf(9, 9, 3);
  // Sampling factors of 1 x 1 give chroma full resolution (4:4:4). 2 x 1 halves it across only
  // (4:2:2), and 1 x 2 halves it down only (4:4:0).
  full.horizontalChroma = 1;
  full.verticalChroma = 1;
  add("colour 4:4:4", full);
  JpegLayout across = layoutOf(20, 11, 3);
  across.verticalChroma = 1;
  add("colour 4:2:2", across);
  JpegLayout down = layoutOf(11, 20, 3);
  down.horizontalChroma = 1;
  add("colour 4:4:0", down);
  JpegLayout progressive = layoutOf(40, 24, 3);
  progressive.progressive = true;
  add("colour progressive", progressive);
  JpegLayout progressiveGray = layoutOf(23, 31, 1);
  progressiveGray.progressive = true;
  add("gray progressive", progressiveGray);
  JpegLayout restarts = layoutOf(64, 48, 3);
  // The default 2 x 2 sampling makes MCUs 16 rows high, so the 48 rows make three MCU rows and so
  // several restart intervals.
  restarts.restartRows = 1;
  add("colour with restart markers", restarts);
  JpegLayout rgb = layoutOf(17, 9, 3);
  rgb.rgb = true;
  add("colour stored as RGB", rgb);

  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file = makeJpeg(c.layout);
    const testing::DecodedJpeg reference = libjpegDecode(file);
    const DecodedImage decoded = decodeImage(file);
    EXPECT_EQ(decoded.format, FileFormat::jpeg);
    const Image& image = decoded.image;
    // ASSERT ends the case if the extents differ, because the loop below indexes by them.
    ASSERT_EQ(image.rows, c.layout.height);
    ASSERT_EQ(image.columns, c.layout.width);
    ASSERT_EQ(image.planes, static_cast<std::size_t>(c.layout.components));
    // The reference must have as many components as the source, so that one index serves the
    // reference, the source and the image alike.
    ASSERT_EQ(reference.components, c.layout.components);
    double difference = 0;
    bool equal = true;
    for (std::size_t r = 0; r < image.rows; ++r)
      for (std::size_t col = 0; col < image.columns; ++col)
        for (std::size_t p = 0; p < image.planes; ++p) {
          // file_at walks the interleaved order that libjpeg and the source use. The image keeps
          // each plane whole, column after column. For example, for 33 x 17 colour at r 2, col 5,
          // p 1, file_at is (2*33+5)*3+1 = 214 and the image index is 2 + 17*5 + 17*33 = 648.
          const std::size_t file_at = (r * image.columns + col) * image.planes + p;
          const std::uint8_t got =
              image.octets[r + image.rows * col + image.rows * image.columns * p];
          // Agreement with libjpeg must be exact; a single differing octet fails the case.
          equal = equal && got == reference.samples[file_at];
          difference += std::abs(int(got) - int(c.layout.samples[file_at]));
        }
    EXPECT_TRUE(equal);
    // Lossy, but an image of the source and not of other octets.
    EXPECT_LT(difference / static_cast<double>(image.octets.size()), 12.0);
    // There must be exactly one notice, and it must both call JPEG lossy and warn against storing
    // the result as JPEG.
    ASSERT_EQ(decoded.notices.size(), 1u);
    EXPECT_NE(decoded.notices[0].find("JPEG is lossy"), std::string::npos);
    EXPECT_NE(decoded.notices[0].find("must never be stored as JPEG"), std::string::npos);
  }
}

// The offset of the frame header's marker code (the octet after 0xFF) in a file libjpeg wrote.
std::size_t frameAt(const std::vector<std::uint8_t>& file) {
  // The search starts after the two octets of the start-of-image marker. 0xC0, 0xC1 and 0xC2 are
  // the Huffman-coded baseline, extended and progressive frame markers.
  for (std::size_t i = 2; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC1 || file[i + 1] == 0xC2))
      return i + 1;
  throw std::runtime_error("no frame header");
}

// The file with its frame header's extents replaced.
std::vector<std::uint8_t> withExtents(std::vector<std::uint8_t> file, unsigned width,
                                      unsigned height) {
  // After the code come a two-octet length and a one-octet precision, so the height starts 4
  // octets on and the width 2 after it, each big-endian.
  const std::size_t at = frameAt(file) + 4;  // after the code, the length and the precision
  // For example, 40000 is 0x9C40: first 0x9C, then 0x40, because the cast keeps only the low 8
  // bits.
  file[at] = static_cast<std::uint8_t>(height >> 8);
  file[at + 1] = static_cast<std::uint8_t>(height);
  file[at + 2] = static_cast<std::uint8_t>(width >> 8);
  file[at + 3] = static_cast<std::uint8_t>(width);
  return file;
}

// reason is a fragment of the expected message, found with find rather than compared whole.
struct RefusedCase {
  const char* name;
  std::vector<std::uint8_t> file;
  const char* reason;
};

TEST(Jpeg, RefusesCorruptAndUnsupportedFilesWithTheirReason) {
  // A 64 x 64 colour file with 4:2:0 sampling holds 4 x 4 MCUs; most cases below edit it.
  const std::vector<std::uint8_t> good = makeJpeg(layoutOf(64, 64, 3));
  const std::size_t frame = frameAt(good);
  // changed copies the good file with one octet replaced, leaving good intact for the other cases.
  const auto changed = [&good](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> file = good;
    file[at] = value;
    return file;
  };
  // The scan cut in the middle, the end marker kept: the data segment ends early.
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  // EOI is kept, so the decoder meets a marker where scan data should go on, not the end of the
  // input.
  cut.insert(cut.end(), {0xFF, 0xD9});
  // Two octets of junk between the frame header and the next segment.
  std::vector<std::uint8_t> junk = good;
  // The length field at frame+1 counts its own two octets but not the marker, so frame + 1 +
  // length is the first octet after the frame header.
  const std::size_t afterFrame = frame + 1 + (std::size_t{good[frame + 1]} << 8 | good[frame + 2]);
  junk.insert(junk.begin() + static_cast<long>(afterFrame), {0x12, 0x34});
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back('x');
  JpegLayout cmyk = layoutOf(8, 8, 4);
  JpegLayout arithmetic = layoutOf(8, 8, 1);
  arithmetic.arithmetic = true;
  JpegLayout arithmeticProgressive = arithmetic;
  arithmeticProgressive.progressive = true;

  // Offsets from frame: +3 is the precision and +8 the component count (after height and width).
  // frame itself is the marker code, so 0xC3 and 0xC5 relabel the frame as lossless and
  // hierarchical. 65535 x 65535 is 4294836225 pixels, above 2147483647. 40000 x 40000 is
  // 1600000000, below it, so that file reaches the length check instead.
  const std::vector<RefusedCase> cases = {
      {"truncated",
       std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() * 3 / 4)),
       "not a readable JPEG file: Premature end of JPEG file"},
      {"scan cut short", cut,
       "not a readable JPEG file: Corrupt JPEG data: premature end of data segment"},
      {"junk before a marker", junk,
       "not a readable JPEG file: Corrupt JPEG data: 2 extraneous bytes before marker"},
      {"data after the end marker", trailing,
       "the file holds data after the image's end marker (EOI); only one image per file is read"},
      {"huge extents", withExtents(good, 65535, 65535),
       "more cells than the ciphers take (2147483647)"},
      {"extents the file cannot hold", withExtents(good, 40000, 40000),
       "the file is far too short for the image size its header declares"},
      {"no height", withExtents(good, 64, 0), "the image has no pixels"},
      {"CMYK", makeJpeg(cmyk), "CMYK (4-component) JPEG files are not supported"},
      {"12-bit", changed(frame + 3, 12), "12-bit JPEG files are not supported"},
      {"two components", changed(frame + 8, 2), "JPEG files of 2 components are not supported"},
      {"lossless", changed(frame, 0xC3), "lossless JPEG files are not supported"},
      {"hierarchical", changed(frame, 0xC5), "hierarchical JPEG files are not supported"},
      {"arithmetic", makeJpeg(arithmetic), "arithmetic-coded JPEG files are not supported"},
      {"arithmetic progressive", makeJpeg(arithmeticProgressive), "arithmetic-coded"},
      {"scan before the frame header", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02},
       "marker 0xda before the frame header (SOF)"},
      {"junk where a segment begins", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0x12, 0x34},
       "no marker where a segment should begin (octet 8)"},
      {"a segment shorter than its length", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01},
       "a segment's length is below 2"},
      {"ends before the frame header", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10},
       "the file ends before its frame header (SOF)"},
  };
  // Every case must throw ImageError, and a normal return is a failure. In the hand-built files,
  // an APP0 (0xE0) length of 4 covers 00 04 00 00 and leaves 0x12 at octet 8 where a marker
  // belongs. A length of 1 is below the 2 its own field takes, and a length of 16 runs past the
  // end before any frame header.
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decodeImage(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // The unedited file decodes to 64*64*3 octets, so each refusal above comes from its edit.
  EXPECT_EQ(decodeImage(good).image.octets.size(), 64u * 64 * 3);  // the source of the cases
}

TEST(Jpeg, IsNeverWritten) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "chaosmix-jpeg-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then names the new directory.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const Image image{2, 2, 1, {1, 2, 3, 4}};
  for (const char* name : {"out.jpg", "out.JPEG", "out.jpe", "out.jfif"}) {
    for (OutputFormat format : {OutputFormat::png, OutputFormat::bmp}) {
      try {
        // With Overwrite::replace an existing file cannot cause the refusal; the JPEG name does,
        // whichever format is asked for.
        writeImageFile(dir / name, image, format, Overwrite::replace);
        ADD_FAILURE() << name << " written";
      } catch (const FileError& e) {
        EXPECT_EQ(e.path(), dir / name);
        EXPECT_EQ(e.reason(), jpegWriteRefusal());
      }
    }
    EXPECT_TRUE(isJpegName(name)) << name;
    OutputFormat format{};
    EXPECT_FALSE(outputFormatFromName(name, format)) << name;
  }
  // The directory stays empty, so no refused write leaves a file behind.
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_NE(std::string(jpegWriteRefusal()).find("could never be decrypted"), std::string::npos);
  for (const char* text : {"jpg", "JPEG", "jpe", "jfif"}) {
    EXPECT_TRUE(isJpegText(text)) << text;
    OutputFormat format{};
    EXPECT_FALSE(outputFormatFromText(text, format)) << text;
  }
  // Only the last extension counts: "x.jpg.png" ends in .png, and a bare "jpg" has no extension at
  // all.
  for (const char* name : {"x.png", "x.jpg.png", "jpg", "x.bmp"}) EXPECT_FALSE(isJpegName(name));
  EXPECT_FALSE(isJpegText("png"));
  // What was read as JPEG is written as PNG by default, and a batch names it so.
  EXPECT_EQ(defaultOutputFormat(FileFormat::jpeg), OutputFormat::png);
  EXPECT_EQ(outputFormatFor("-", FileFormat::jpeg), OutputFormat::png);
  EXPECT_STREQ(formatText(FileFormat::jpeg), "jpeg");
  // The folder is dropped. A JPEG extension in any case becomes .png, while other names, with or
  // without an extension, stay as they are.
  EXPECT_EQ(batchOutputName("in/photo.JPG"), fs::path("photo.png"));
  EXPECT_EQ(batchOutputName("in/photo.jpeg"), fs::path("photo.png"));
  EXPECT_EQ(batchOutputName("in/scan.bmp"), fs::path("scan.bmp"));
  EXPECT_EQ(batchOutputName("in/noext"), fs::path("noext"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace chaosmix::imagefile
