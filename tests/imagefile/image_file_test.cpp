// SPDX-License-Identifier: BSD-3-Clause
// Image files: the host layout, lossless round trips, every input case the readers decide, the
// output format rules, and failures of named files.

#include <chaosmix/imagefile/image_file.h>
#include "png_fixture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <random>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace chaosmix::imagefile {
namespace {

using testing::makePng;
using testing::PngLayout;

// Each char is converted to its octet value, so text with escapes such as "\x05" yields those
// exact octets.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// This is the same seeded generator as the BMP tests use, so images are reproducible from their
// seed.
Image randomImage(std::size_t rows, std::size_t columns, std::size_t planes, unsigned seed) {
  std::mt19937 generator(seed);
  Image image{rows, columns, planes, std::vector<std::uint8_t>(rows * columns * planes)};
  for (std::uint8_t& octet : image.octets) octet = static_cast<std::uint8_t>(generator());
  return image;
}

// In host layout, sample (r, c, p) sits at index r + 3c + 6p. For example, r 2, c 1, p 2 is 212 at
// index 17. All the values stay below 256.
TEST(ImageIo, FileRowsAndColumnsBecomeTheHostLayout) {
  // A PPM of width 2 and height 3: sample (row r, column c, plane p) = 100 r + 10 c + p.
  std::string file = "P6\n2 3\n255\n";
  // PPM stores row after row, each pixel's three samples together, which is the reverse nesting of
  // the host layout.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c)
      for (int p = 0; p < 3; ++p) file += static_cast<char>(100 * r + 10 * c + p);
  const DecodedImage decoded = decodeImage(bytesOf(file));
  const Image& image = decoded.image;
  ASSERT_EQ(image.rows, 3u);
  ASSERT_EQ(image.columns, 2u);
  ASSERT_EQ(image.planes, 3u);
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 2; ++c)
      for (std::size_t p = 0; p < 3; ++p)
        EXPECT_EQ(image.octets[r + 3 * c + 6 * p], 100 * r + 10 * c + p);
  // Writing back as PNM must reproduce the file exactly, including the "P6\n2 3\n255\n" header.
  EXPECT_EQ(encodePnm(image), bytesOf(file));
  const DecodedImage viaPng = decodeImage(encodePng(image));
  EXPECT_EQ(viaPng.format, FileFormat::png);
  EXPECT_EQ(viaPng.image.octets, image.octets);
  EXPECT_TRUE(viaPng.notices.empty());
}

TEST(ImageIo, RoundTripsEveryShapeThroughBothFormats) {
  // These shapes cover a single pixel, a single row, a single colour column, a small colour image
  // and a larger gray one.
  const std::size_t shapes[][3] = {{1, 1, 1}, {1, 7, 1}, {7, 1, 3}, {5, 3, 3}, {64, 33, 1}};
  unsigned seed = 1;
  for (const auto& shape : shapes) {
    const Image image = randomImage(shape[0], shape[1], shape[2], seed++);
    // Each image is encoded both ways and each encoding must decode to the same shape and octets.
    for (const auto& encoded : {encodePng(image), encodePnm(image)}) {
      const DecodedImage decoded = decodeImage(encoded);
      EXPECT_EQ(decoded.image.rows, image.rows);
      EXPECT_EQ(decoded.image.columns, image.columns);
      EXPECT_EQ(decoded.image.planes, image.planes);
      EXPECT_EQ(decoded.image.octets, image.octets);
    }
  }
}

TEST(ImageIo, OutputFormatsRefuseImagesTheyCannotHold) {
  const Image gray = randomImage(2, 2, 1, 7);
  const Image colour = randomImage(2, 2, 3, 8);
  EXPECT_THROW(encodeImage(colour, OutputFormat::pgm), ImageError);
  EXPECT_THROW(encodeImage(gray, OutputFormat::ppm), ImageError);
  // Octet 1 is the digit after 'P': '5' for a gray image and '6' for a colour one, chosen from the
  // image's planes.
  EXPECT_EQ(encodeImage(gray, OutputFormat::pnm)[1], '5');
  EXPECT_EQ(encodeImage(colour, OutputFormat::pnm)[1], '6');
  // An image of zero rows is refused by the writer itself.
  EXPECT_THROW(encodePng(Image{0, 3, 1, {}}), ImageError);
}

TEST(ImageIo, OutputFormatFromNameAndText) {
  OutputFormat format{};
  // Extensions match case-insensitively. A bare "png" has no extension, so it is rejected, and
  // "jpg" and "jpeg" are not output formats.
  EXPECT_TRUE(outputFormatFromName("a/b.PNG", format));
  EXPECT_EQ(format, OutputFormat::png);
  EXPECT_TRUE(outputFormatFromName("x.pgm", format));
  EXPECT_EQ(format, OutputFormat::pgm);
  EXPECT_TRUE(outputFormatFromName("x.ppm", format));
  EXPECT_EQ(format, OutputFormat::ppm);
  EXPECT_TRUE(outputFormatFromName("x.pnm", format));
  EXPECT_EQ(format, OutputFormat::pnm);
  EXPECT_TRUE(outputFormatFromName("x.Bmp", format));
  EXPECT_EQ(format, OutputFormat::bmp);
  EXPECT_FALSE(outputFormatFromName("x.jpg", format));
  EXPECT_FALSE(outputFormatFromName("png", format));
  EXPECT_FALSE(outputFormatFromText("jpeg", format));
}

TEST(ImageIo, EveryFormatTextNamesItsFormat) {
  const std::vector<std::string> texts(outputFormatTexts().begin(), outputFormatTexts().end());
  // "tif" and "tiff" both name TIFF. `formatText` gives the canonical "tiff" for either, as the
  // check below expects.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"png", "tif", "tiff", "pgm", "ppm", "pnm", "bmp"}));
  for (const std::string& text : texts) {
    OutputFormat fromText{};
    OutputFormat fromName{};
    ASSERT_TRUE(outputFormatFromText(text, fromText)) << text;
    // The dot in "dir.x" must not be taken for an extension. Only the file name's last suffix
    // counts.
    ASSERT_TRUE(outputFormatFromName("dir.x/image." + text, fromName)) << text;
    EXPECT_EQ(fromName, fromText);
    EXPECT_EQ(std::string(formatText(fromText)), text == "tif" ? "tiff" : text);
  }
  EXPECT_STREQ(formatText(FileFormat::png), "png");
  EXPECT_STREQ(formatText(FileFormat::pnm), "pnm");
  EXPECT_STREQ(formatText(FileFormat::tiff), "tiff");
  EXPECT_STREQ(formatText(FileFormat::bmp), "bmp");
  // The extensions of the files read: every output format's, and JPEG's.
  const std::vector<std::string> inputs(inputExtensions().begin(), inputExtensions().end());
  for (const std::string& text : texts)
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), text), inputs.end()) << text;
  // The input extensions are the seven output texts plus two for JPEG, the two the names below
  // show: "jpg" and "jpeg".
  EXPECT_EQ(inputs.size(), texts.size() + 2);
  for (const char* name : {"a.png", "b.TIF", "c.tiff", "d.pgm", "e.PPM", "f.pnm", "g.bmp",
                           "h.jpg", "i.JPEG"})
    EXPECT_TRUE(isImageName(name)) << name;
  // "x.jpe" and "x.png.bak" are refused: a known suffix must end the name.
  for (const char* name : {"notes.txt", "png", "x.gif", "x.jpe", "x.png.bak"})
    EXPECT_FALSE(isImageName(name)) << name;
}

// A known extension of the output name decides the format. Otherwise the input's format is kept,
// except that JPEG input is written as PNG.
TEST(ImageIo, OutputFormatForFollowsTheNameElseTheInput) {
  struct Case {
    const char* output;
    FileFormat input;
    OutputFormat expected;
  };
  const Case cases[] = {
      {"out.png", FileFormat::tiff, OutputFormat::png},
      {"out.TIF", FileFormat::png, OutputFormat::tiff},
      {"out.tiff", FileFormat::pnm, OutputFormat::tiff},
      {"out.bmp", FileFormat::jpeg, OutputFormat::bmp},
      {"dir/out", FileFormat::bmp, OutputFormat::bmp},
      {"dir/out", FileFormat::jpeg, OutputFormat::png},       // JPEG is never written
      {"out.pgm", FileFormat::png, OutputFormat::pgm},
      {"dir/out", FileFormat::tiff, OutputFormat::tiff},      // no extension: the input's
      {"out.jpg", FileFormat::png, OutputFormat::png},        // unknown extension: the input's
      {"out.data", FileFormat::pnm, OutputFormat::pnm},
      {"-", FileFormat::tiff, OutputFormat::tiff},            // standard output
  };
  for (const Case& c : cases)
    EXPECT_EQ(outputFormatFor(c.output, c.input), c.expected) << c.output;
}

TEST(ImageIo, FailuresOfNamedFilesNameThem) {
  namespace fs = std::filesystem;
  // `mkdtemp` replaces the trailing XXXXXX in place, so the pattern string must be writable and
  // becomes the directory's name.
  std::string pattern = (fs::temp_directory_path() / "chaosmix-image-file-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  std::ofstream(dir / "notes.png") << "not an image";
  // An empty file, distinct from a missing one, must give its own reason.
  std::ofstream(dir / "empty.pgm").close();
  std::ofstream(dir / "cut.bmp") << "BM\x36\x00";
  std::ofstream(dir / "cut.jpg") << "\xff\xd8\xff\xe0\x00\x10";

  struct ReadCase {
    fs::path path;
    const char* reason;
  };
  // Each reason must be given exactly. A directory opens but fails on reading, so its reason says
  // "cannot read".
  const ReadCase reads[] = {
      {dir / "missing.png", "cannot open: No such file or directory"},
      {dir / "notes.png", "not a PNG, TIFF, BMP, JPEG, PGM or PPM file"},
      {dir / "empty.pgm", "the file is empty"},
      {dir / "cut.bmp", "not a readable BMP file: the file ends within its headers"},
      {dir / "cut.jpg", "not a readable JPEG file: the file ends before its frame header (SOF)"},
      {dir, "cannot read: Is a directory"},
  };
  for (const ReadCase& c : reads) {
    try {
      readImageFile(c.path);
      ADD_FAILURE() << c.path;
    } catch (const FileError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.reason(), c.reason);
      // `what()` joins the path and the reason with ": ".
      EXPECT_EQ(std::string(e.what()), c.path.string() + ": " + c.reason);
    }
  }

  // Writing: a format that cannot hold the image, and an existing file; nothing left behind.
  const Image colour = randomImage(3, 2, 3, 9);
  const fs::path pgm = dir / "colour.pgm";
  try {
    // Refusing a colour PGM must happen before anything is created, as the check below confirms.
    writeImageFile(pgm, colour, OutputFormat::pgm, Overwrite::refuse);
    ADD_FAILURE() << "written";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), pgm);
    EXPECT_EQ(std::string(e.what()),
              pgm.string() + ": a colour image cannot be written as PGM (use PPM, PNG or TIFF)");
  }
  EXPECT_FALSE(fs::exists(pgm));
  const fs::path tiff = dir / "colour.tif";
  // A TIFF holds colour and is read back losslessly.
  writeImageFile(tiff, colour, OutputFormat::tiff, Overwrite::refuse);
  const DecodedImage back = readImageFile(tiff);
  EXPECT_EQ(back.format, FileFormat::tiff);
  EXPECT_EQ(back.image.octets, colour.octets);
  try {
    // `Overwrite::refuse` makes an existing file an error, and the check after confirms the old
    // contents survive.
    writeImageFile(tiff, randomImage(3, 2, 3, 10), OutputFormat::tiff, Overwrite::refuse);
    ADD_FAILURE() << "replaced";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), tiff);
    EXPECT_EQ(e.reason(), "the file exists (use --force to replace it)");
  }
  EXPECT_EQ(readImageFile(tiff).image.octets, colour.octets);
  fs::remove_all(dir);
}

// One PNG input case: what the reader makes of it.
struct PngCase {
  const char* name;
  PngLayout layout;
  // Zero marks a refused file, and `fragment` then names a piece of the error.
  std::size_t planes;                // 0: refused
  const char* fragment;              // of the error, or of the notices: every '|'-separated part
  std::vector<std::uint8_t> octets;  // expected host-layout octets (when not refused)
};

TEST(ImageIo, DecidesEveryPngInputCase) {
  // The palette case maps indices {0, 2, 1} through (255, 0, 0), (0, 255, 0) and (10, 20, 30),
  // giving red {255, 10, 0}, green {0, 20, 255} and blue {0, 30, 0}.
  const std::vector<PngCase> cases = {
      {"8-bit gray",
       {2, 1, 8, PNG_COLOR_TYPE_GRAY, false, {}, {}, false, 0, {}, {7, 9}},
       1,
       "",
       {7, 9}},
      {"8-bit RGB",
       {1, 1, 8, PNG_COLOR_TYPE_RGB, false, {}, {}, false, 0, {}, {1, 2, 3}},
       3,
       "",
       {1, 2, 3}},
      {"palette",
       {3,
        1,
        8,
        PNG_COLOR_TYPE_PALETTE,
        false,
        {255, 0, 0, 0, 255, 0, 10, 20, 30},
        {},
        false,
        0,
        {},
        {0, 2, 1}},
       3,
       "palette image expanded to RGB",
       {255, 10, 0, 0, 20, 255, 0, 30, 0}},
      {"gray palette",
       {3,
        1,
        8,
        PNG_COLOR_TYPE_PALETTE,
        false,
        {5, 5, 5, 100, 100, 100},
        {},
        false,
        0,
        {},
        {1, 0, 1}},
       1,
       "palette image with gray entries read as gray",
       {100, 5, 100}},
      {"4-bit palette",
       {2, 1, 4, PNG_COLOR_TYPE_PALETTE, false, {1, 1, 1, 9, 9, 9}, {}, false, 0, {}, {0x10}},
       1,
       "gray entries",
       {9, 1}},
      {"palette, opaque tRNS",
       {2,
        1,
        8,
        PNG_COLOR_TYPE_PALETTE,
        false,
        {1, 2, 3, 4, 5, 6},
        {255, 255},
        false,
        0,
        {},
        {0, 1}},
       3,
       "opaque alpha channel dropped|palette image expanded to RGB",
       {1, 4, 2, 5, 3, 6}},
      {"palette, transparent entry used",
       {2, 1, 8, PNG_COLOR_TYPE_PALETTE, false, {1, 2, 3, 4, 5, 6}, {255, 0}, false, 0, {}, {0, 1}},
       0,
       "transparent pixels",
       {}},
      {"1-bit gray",
       {3, 1, 1, PNG_COLOR_TYPE_GRAY, false, {}, {}, false, 0, {}, {0xa0}},
       1,
       "1-bit gray samples expanded to 8 bits",
       {255, 0, 255}},
      {"2-bit gray",
       {2, 1, 2, PNG_COLOR_TYPE_GRAY, false, {}, {}, false, 0, {}, {0x60}},
       1,
       "2-bit gray",
       {85, 170}},
      {"4-bit gray",
       {2, 1, 4, PNG_COLOR_TYPE_GRAY, false, {}, {}, false, 0, {}, {0x3f}},
       1,
       "4-bit gray",
       {51, 255}},
      {"16-bit gray",
       {1, 1, 16, PNG_COLOR_TYPE_GRAY, false, {}, {}, false, 0, {}, {1, 2}},
       0,
       "16-bit samples are not supported",
       {}},
      {"16-bit RGB",
       {1, 1, 16, PNG_COLOR_TYPE_RGB, false, {}, {}, false, 0, {}, {0, 1, 0, 2, 0, 3}},
       0,
       "16-bit",
       {}},
      {"gray+alpha, opaque",
       {2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {}, {}, false, 0, {}, {10, 255, 20, 255}},
       1,
       "opaque alpha channel dropped",
       {10, 20}},
      {"gray+alpha, translucent",
       {2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {}, {}, false, 0, {}, {10, 255, 20, 128}},
       0,
       "transparent pixels",
       {}},
      {"RGBA, opaque",
       {1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, {}, {}, false, 0, {}, {1, 2, 3, 255}},
       3,
       "opaque alpha channel dropped",
       {1, 2, 3}},
      {"RGBA, transparent",
       {1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, {}, {}, false, 0, {}, {1, 2, 3, 0}},
       0,
       "transparent pixels",
       {}},
      {"gray, tRNS colour unused",
       {2, 1, 8, PNG_COLOR_TYPE_GRAY, false, {}, {}, true, 77, {}, {10, 20}},
       1,
       "opaque alpha channel dropped",
       {10, 20}},
      {"gray, tRNS colour used",
       {2, 1, 8, PNG_COLOR_TYPE_GRAY, false, {}, {}, true, 20, {}, {10, 20}},
       0,
       "transparent pixels",
       {}},
      {"RGB, tRNS colour used",
       {1, 1, 8, PNG_COLOR_TYPE_RGB, false, {}, {}, true, 0, {1, 2, 3}, {1, 2, 3}},
       0,
       "transparent pixels",
       {}},
      {"interlaced gray",
       {3, 3, 8, PNG_COLOR_TYPE_GRAY, true, {}, {}, false, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
       1,
       "interlaced image read in full",
       {1, 4, 7, 2, 5, 8, 3, 6, 9}},
  };
  // Refused cases check only the error text. Accepted ones check the shape, the peeked shape, the
  // octets and every notice fragment.
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file = makePng(c.layout);
    // Low-depth gray cases scale each sample to 8 bits: 1-bit 0xa0 is 1, 0, 1, giving 255, 0, 255.
    // 2-bit 0x60 is 1, 2, giving 85, 170. 4-bit 0x3f is 3, 15, giving 51, 255.
    if (c.planes == 0) {
      try {
        decodeImage(file);
        ADD_FAILURE() << "accepted";
      } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
      }
      continue;
    }
    const DecodedImage decoded = decodeImage(file);
    EXPECT_EQ(decoded.image.planes, c.planes);
    EXPECT_EQ(decoded.image.rows, c.layout.height);
    EXPECT_EQ(decoded.image.columns, c.layout.width);
    // The header tells the same shape, but for a palette image (its palette decides).
    const ImageShape shape{c.layout.height, c.layout.width, c.planes};
    // A palette image's planes depend on whether its entries are gray, which the header alone
    // cannot tell, so peeking gives nothing.
    EXPECT_EQ(peekImageShape(file), c.layout.colourType == PNG_COLOR_TYPE_PALETTE
                                        ? std::nullopt
                                        : std::optional<ImageShape>(shape));
    // The interlaced 3 x 3 rows {1, 2, 3}, {4, 5, 6} and {7, 8, 9} come out column after column as
    // {1, 4, 7, 2, 5, 8, 3, 6, 9}.
    EXPECT_EQ(decoded.image.octets, c.octets);
    if (*c.fragment == '\0') {
      EXPECT_TRUE(decoded.notices.empty());
    } else {
      const std::string fragments = c.fragment;
      // Splits on '|': "a|b" checks "a", then "b". Each part must appear in some notice, not
      // necessarily a different one. The loop ends once `start` passes the end.
      for (std::size_t start = 0; start <= fragments.size();) {
        const std::size_t end = std::min(fragments.find('|', start), fragments.size());
        const std::string part = fragments.substr(start, end - start);
        bool found = false;
        for (const std::string& notice : decoded.notices)
          found = found || notice.find(part) != std::string::npos;
        EXPECT_TRUE(found) << part;
        start = end + 1;
      }
    }
  }
}

TEST(ImageIo, RefusesBrokenPngFiles) {
  const std::vector<std::uint8_t> good = makePng({4,
                                                  4,
                                                  8,
                                                  PNG_COLOR_TYPE_GRAY,
                                                  false,
                                                  {},
                                                  {},
                                                  false,
                                                  0,
                                                  {},
                                                  std::vector<std::uint8_t>(16, 3)});
  // Half the file cuts it within its pixel data chunk or after, so the reader meets a truncated
  // stream.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<std::uint8_t> badCrc = good;
  // The signature (8), the chunk length (4), the type (4) and the 13 header octets end at 29,
  // where the header's CRC begins.
  badCrc[29] ^= 0xff;  // the header chunk's CRC
  std::vector<std::uint8_t> signatureOnly(good.begin(), good.begin() + 8);
  for (const auto& file : {truncated, badCrc, signatureOnly}) {
    try {
      decodeImage(file);
      ADD_FAILURE() << "accepted a broken file of " << file.size() << " octets";
    } catch (const ImageError& e) {
      // Each broken file must give the same prefix, whatever went wrong inside the PNG library.
      EXPECT_NE(std::string(e.what()).find("not a readable PNG file"), std::string::npos);
    }
  }
}

// A PNG of a signature, a header chunk declaring the given extents (8-bit gray unless said
// otherwise), a palette of two entries for a palette image, and the start of a pixel data chunk
// followed by `dataOctets` zeros (which the header's checks see as the file's size).
std::vector<std::uint8_t> headerOnlyPng(std::uint32_t width, std::uint32_t height,
                                        std::uint8_t depth = 8, std::uint8_t colour = 0,
                                        std::size_t dataOctets = 0) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // PNG stores 32-bit values big-endian, most significant octet first.
  auto put32 = [&file](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      file.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  // The length field excludes the 4-octet type, while the CRC covers the type and the content, as
  // PNG requires.
  auto chunk = [&](std::vector<std::uint8_t> body) {  // type and content
    put32(static_cast<std::uint32_t>(body.size() - 4));
    file.insert(file.end(), body.begin(), body.end());
    put32(static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<std::uint8_t> header = {'I', 'H', 'D', 'R'};
  for (std::uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      header.push_back(static_cast<std::uint8_t>(value >> shift));
  // Depth, colour type, and zero compression, filter and interlace methods bring the header data
  // to 13 octets.
  header.insert(header.end(), {depth, colour, 0, 0, 0});
  chunk(header);
  // Two RGB entries, black and red, are enough for a palette header to be accepted.
  if (colour == PNG_COLOR_TYPE_PALETTE) chunk({'P', 'L', 'T', 'E', 0, 0, 0, 255, 0, 0});
  // With no data octets the chunk still claims 2, so the file ends inside a chunk that promises
  // more.
  put32(dataOctets > 0 ? static_cast<std::uint32_t>(dataOctets) : 2);
  file.insert(file.end(), {'I', 'D', 'A', 'T'});  // the start of the pixel data
  // The zeros are not a valid deflate stream, so any case that reaches decompression fails there.
  file.resize(file.size() + dataOctets);
  return file;
}

TEST(ImageIo, RefusesHeadersThatClaimMoreThanTheFileCanHold) {
  // 30000 x 30000 gray pixels (900 MB) from 41 octets: refused before any buffer is taken.
  try {
    // 8 signature octets, 25 header-chunk octets and 8 for the data chunk's length and type make
    // the 41 octets. Asking for 900 MB from that is refused from the sizes alone.
    decodeImage(headerOnlyPng(30000, 30000));
    ADD_FAILURE() << "accepted";
  } catch (const ImageError& e) {
    EXPECT_NE(std::string(e.what()).find("far too short"), std::string::npos) << e.what();
  }
  // A small header-only file gets as far as the missing pixel data.
  try {
    // 16 pixels are within the bound, so the reader proceeds and fails on the missing data
    // instead.
    decodeImage(headerOnlyPng(4, 4));
    ADD_FAILURE() << "accepted";
  } catch (const ImageError& e) {
    EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
  }
  // A real, highly compressible image is not refused by the bound.
  const std::vector<std::uint8_t> zeros = makePng({2000,
                                                   2000,
                                                   8,
                                                   PNG_COLOR_TYPE_GRAY,
                                                   true,
                                                   {},
                                                   {},
                                                   false,
                                                   0,
                                                   {},
                                                   std::vector<std::uint8_t>(4000000)});
  // 4000000 octets from under 10000 is a ratio above 400 to 1. The size bound must still let such
  // a file through.
  EXPECT_LT(zeros.size(), 10000u);
  EXPECT_EQ(decodeImage(zeros).image.octets.size(), 4000000u);
}

// PNG bombs: 1-bit rows compress so well that 300 kilooctets can hold 50000 x 50000 pixels,
// 2.5 G cells, 7.5 G octets once a palette is expanded. More cells than the ciphers take are
// refused from the header, before any buffer is taken (and before the pixel data is read: its
// zeros are no deflate stream).
TEST(ImageIo, RefusesPngBombsFromTheHeader) {
  // 2147483647 is the largest signed 32-bit value.
  const std::string limit = "more cells than the ciphers take (2147483647)";
  const std::pair<std::vector<std::uint8_t>, std::string> refused[] = {
      {headerOnlyPng(50000, 50000, 1, PNG_COLOR_TYPE_GRAY, 300000), limit},
      {headerOnlyPng(50000, 50000, 1, PNG_COLOR_TYPE_PALETTE, 300000), limit},
      {headerOnlyPng(46341, 46341, 1, PNG_COLOR_TYPE_GRAY, 300000), limit},  // just above
      {headerOnlyPng(46340, 46340, 1, PNG_COLOR_TYPE_PALETTE, 1000), "far too short"},
  };
  for (const auto& [file, fragment] : refused) {
    try {
      decodeImage(file);
      ADD_FAILURE() << "accepted " << fragment;
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
  }
}

// Data after a PNG's end chunk is refused, as data after a PGM/PPM image is: one image per file,
// and nothing in it that the output would silently drop.
TEST(ImageIo, RefusesDataAfterTheImageInEveryFormat) {
  const std::vector<std::uint8_t> png = makePng({2, 1, 8, PNG_COLOR_TYPE_GRAY, false, {}, {},
                                                 false, 0, {}, {1, 2}});
  EXPECT_EQ(decodeImage(png).image.octets, (std::vector<std::uint8_t>{1, 2}));
  // A single printable octet and a run of zeros must both be refused, since either could hide
  // behind a valid image.
  for (const std::string& tail : {std::string("x"), std::string(1000, '\0')}) {
    std::vector<std::uint8_t> file = png;
    file.insert(file.end(), tail.begin(), tail.end());
    try {
      decodeImage(file);
      ADD_FAILURE() << "accepted " << tail.size() << " octets after the end chunk";
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find("data after the image"), std::string::npos)
          << e.what();
    }
  }
}

// Endless input (a device, a pipe that never ends): reading stops at the first octets that
// cannot start an image, at the end of the image a header declares, or at the most a file of
// that header can hold; every failure names the file.
// The start of a classic little-endian TIFF whose first directory follows the header and gives
// the width and height (LONG values) and one sample a pixel.
std::vector<std::uint8_t> tiffStart(std::uint32_t columns, std::uint32_t rows,
                                    std::uint32_t directory = 8) {
  // The file starts with 'II' (little-endian), the magic 42 and the offset of the first directory.
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
  const auto add = [&out](std::uint64_t value, int octets) {
    for (int i = 0; i < octets; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  add(directory, 4);
  // Any other offset returns just the 8-octet header pointing elsewhere, leaving the reader to
  // wait for a directory far into the stream.
  if (directory != 8) return out;
  // Three entries follow, each with a tag, the type LONG, a count of 1 and the value. A zero
  // next-directory offset then ends the list.
  add(3, 2);
  for (const auto& [tag, value] : {std::pair<std::uint32_t, std::uint32_t>{256, columns},
                                   {257, rows}, {277, 1}}) {
    add(tag, 2);
    add(4, 2);  // LONG
    add(1, 4);
    add(value, 4);
  }
  add(0, 4);
  return out;
}

TEST(ImageIo, ReadingStopsOnEndlessInput) {
  try {
    // The zeros of /dev/zero cannot start any known format, so reading stops at the first octets.
    readImageFile("/dev/zero");
    ADD_FAILURE() << "read /dev/zero as an image";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "/dev/zero: not a PNG, TIFF, BMP, JPEG, PGM or PPM file");
  }
  try {
    // `readFileBytes` stops once its limit is exceeded, rather than reading an endless device to
    // its end.
    readFileBytes("/dev/zero", 100000);
    ADD_FAILURE() << "read /dev/zero to its end";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("/dev/zero: longer than 100000 octets"),
              std::string::npos)
        << e.what();
  }
  const std::vector<std::uint8_t> pngStart = headerOnlyPng(4, 4);
  const std::vector<std::uint8_t> bombStart =
      headerOnlyPng(50000, 50000, 1, PNG_COLOR_TYPE_GRAY);
  // BMP: the file header and a 40-octet header of 4 x 4 24-bit pixels, or of 65536 x 65536.
  std::vector<std::uint8_t> bmpStart = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0,
                                        0,   0,   4, 0, 0, 0, 4, 0, 0, 0, 1,  0, 24, 0};
  bmpStart.resize(54);
  std::vector<std::uint8_t> bmpBomb = bmpStart;
  // Octets 18 to 21 become 00 00 01 00, which is 65536, and the height at 22 gets the same.
  bmpBomb[18] = 0;
  bmpBomb[20] = 1;  // width 65536
  bmpBomb[22] = 0;
  bmpBomb[24] = 1;  // height 65536
  // JPEG: a frame header of 65535 x 65535 gray; a segment of the largest length, after which the
  // stream holds no marker; segments that never reach a frame header.
  const std::vector<std::uint8_t> jpegBomb = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0xFF, 0xFF,
                                              0xFF, 0xFF, 1,    1,    0x11, 0};
  const std::vector<std::uint8_t> jpegLong = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF};
  std::vector<std::uint8_t> jpegEndless = {0xFF, 0xD8};
  // Each segment adds 4 + 65533 = 65537 octets. Repeating until 65 MiB carries the stream past 64
  // MiB without a frame header.
  while (jpegEndless.size() < (std::size_t{65} << 20)) {
    jpegEndless.insert(jpegEndless.end(), {0xFF, 0xE2, 0xFF, 0xFF});
    jpegEndless.resize(jpegEndless.size() + 65533);
  }
  const std::pair<std::vector<std::uint8_t>, std::string> streams[] = {
      {{}, "not a PNG, TIFF, BMP, JPEG, PGM or PPM file"},
      {bmpStart, "data after the image"},
      {bmpBomb, "more cells than the ciphers take"},
      {jpegBomb, "more cells than the ciphers take"},
      {jpegLong, "no marker where a segment should begin (octet 65539)"},
      {jpegEndless, "no frame header (SOF) within the first 64 MiB"},
      {bytesOf("P5\n4 4\n255\n"), "data after the image"},
      {bytesOf("P6 # a comment\n3000 2000 255\n"), "data after the image"},
      {bombStart, "more cells than the ciphers take"},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'D', 'A', 'T'},
       "the first chunk is not the header (IHDR)"},
      {bytesOf("P5\n# a comment that never ends"), "bad PGM/PPM header: longer than 65536"},
      {pngStart, "longer than an image the ciphers take can need"},
      // A TIFF's directory bounds it: its dimensions, or its place (the file ends soon after);
      // before, any TIFF-looking stream was read to 17 GB.
      {tiffStart(64, 64), "longer than an image the ciphers take can need"},
      {tiffStart(50000, 50000), "more cells than the ciphers take"},
      {tiffStart(0, 0, 1u << 20), "longer than an image the ciphers take can need"},
  };
  // Each prefix is followed by endless zeros from a pipe, so every stream can end only when the
  // reader stops.
  for (const auto& [prefix, fragment] : streams) {
    SCOPED_TRACE(fragment);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The writer sends the prefix once, if it is not empty, then zeros until a write fails, and
    // then closes its end.
    std::thread writer([&start = prefix, in = ends[1]] {
      // The reader closes its end: the write then fails with EPIPE, its signal blocked here.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      const std::vector<std::uint8_t> zeros(65536, 0);
      if (start.empty() || ::write(in, start.data(), start.size()) > 0)
        while (::write(in, zeros.data(), zeros.size()) > 0) {
        }
      ::close(in);
    });
    // /dev/fd/N names the pipe's read end as a path, so the file reader runs on a stream with no
    // size.
    const std::string name = "/dev/fd/" + std::to_string(ends[0]);
    try {
      readImageFile(name);
      ADD_FAILURE() << "read an endless stream to an image";
    } catch (const FileError& e) {
      // `rfind` at position 0 tests a prefix: the message must begin with the path.
      EXPECT_EQ(std::string(e.what()).rfind(name + ": ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
    ::close(ends[0]);
    writer.join();
  }
}

TEST(ImageIo, DecidesEveryPnmInputCase) {
  const std::pair<std::string, const char*> refused[] = {
      {"", "empty"},
      {"GIF89a", "not a PNG, TIFF, BMP, JPEG, PGM or PPM file"},
      {"P2\n1 1\n255\n7\n", "plain (ASCII)"},
      {"P3\n1 1\n255\n1 2 3\n", "plain (ASCII)"},
      {"P4\n8 1\n\x01", "PBM bitmaps"},
      {"P7\nWIDTH 1\n", "PAM"},
      {"P5\n1 1\n65535\n\x01\x02", "maxval 65535"},
      {"P5\n1 1\n15\n\x01", "maxval 15"},
      {"P5\n2 2\n255\n\x01\x02\x03", "truncated"},
      {"P5\n1 1\n255\n\x01\x02", "data after the image"},
      {"P5\n0 4\n255\n", "no pixels"},
      {"P5\n1\n", "no height"},
      {"P5\n1 1 255", "no white space"},
      {"P5\n99999999999 1\n255\n", "too large"},
      {"P6\n4294967295 4294967295\n255\n\x01", "more cells than the ciphers take (2147483647)"},
      {"P5\n46341 46341\n255\n\x01", "more cells than the ciphers take (2147483647)"},
  };
  for (const auto& [file, fragment] : refused) {
    try {
      decodeImage(bytesOf(file));
      ADD_FAILURE() << "accepted " << file;
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos)
          << file << " -> " << e.what();
    }
  }
  // Comments and any white space in the header are read as the format allows.
  const DecodedImage decoded =
      decodeImage(bytesOf("P5 # a comment\n2\t# width\r\n1 255\n\x05\x06"));
  EXPECT_EQ(decoded.image.octets, (std::vector<std::uint8_t>{5, 6}));
  EXPECT_EQ(decoded.format, FileFormat::pnm);
  EXPECT_EQ(peekImageShape(bytesOf("P5 # a comment\n2\t# width\r\n1 255\n\x05\x06")),
            (ImageShape{1, 2, 1}));
}

// The shape told from a file's first octets is the decoded image's, from the header on; where
// it cannot be told for certain (a palette PNG, TIFF, a header cut short, anything refused from
// its header), nullopt.
TEST(ImageIo, PeeksTheShapeTheReaderGivesOrNothing) {
  struct PeekCase {
    std::string name;
    std::vector<std::uint8_t> file;
    bool peekable;  // whether the whole header tells the shape
  };
  std::vector<PeekCase> cases;
  // 512 x 512 exceeds 64 KiB in every format. So the first-64-KiB check cuts those files short,
  // while their headers still lie in front.
  for (const auto& [rows, columns] : {std::pair<std::size_t, std::size_t>{1, 1}, {3, 5},
                                      {300, 257}, {512, 512}})
    for (const std::size_t planes : {std::size_t{1}, std::size_t{3}}) {
      const Image image = randomImage(rows, columns, planes, static_cast<unsigned>(rows + planes));
      const std::string size = std::to_string(rows) + "x" + std::to_string(columns) + "x" +
                               std::to_string(planes);
      cases.push_back({"png " + size, encodePng(image, EncodeEffort::fast), true});
      cases.push_back({"pnm " + size, encodePnm(image), true});
      // The BMP writer gives an 8-bit gray palette or 24 bits, and both are told from the header.
      // TIFF is never peekable.
      cases.push_back({"bmp " + size, encodeBmp(image), true});  // 8-bit gray palette or 24-bit
      cases.push_back({"tiff " + size, encodeTiff(image), false});
    }
  // Builds a one-row, non-interlaced PNG of the given width, depth, colour type, palette and
  // packed row.
  const auto png = [](std::uint32_t width, int depth, int colourType,
                      std::vector<std::uint8_t> palette, std::vector<std::uint8_t> rows) {
    return makePng({width, 1, depth, colourType, false, std::move(palette), {}, false, 0, {},
                    std::move(rows)});
  };
  cases.push_back({"png gray+alpha", png(2, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {}, {1, 255, 2, 255}),
                   true});
  cases.push_back({"png RGBA", png(1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {}, {1, 2, 3, 255}), true});
  cases.push_back({"png 1-bit gray", png(3, 1, PNG_COLOR_TYPE_GRAY, {}, {0xa0}), true});
  cases.push_back({"png 4-bit gray", png(2, 4, PNG_COLOR_TYPE_GRAY, {}, {0x1f}), true});
  cases.push_back(
      {"png gray palette", png(2, 8, PNG_COLOR_TYPE_PALETTE, {5, 5, 5, 9, 9, 9}, {0, 1}), false});
  cases.push_back(
      {"png colour palette", png(2, 8, PNG_COLOR_TYPE_PALETTE, {1, 2, 3, 4, 5, 6}, {0, 1}), false});
  // 16-bit PNG and maxval 65535 are refused by the reader, so no shape may be peeked for them.
  cases.push_back({"png 16-bit gray", png(1, 16, PNG_COLOR_TYPE_GRAY, {}, {1, 2}), false});
  cases.push_back({"pgm maxval 65535", bytesOf("P5\n1 1\n65535\n\x01\x02"), false});
  cases.push_back({"plain pgm", bytesOf("P2\n1 1\n255\n7\n"), false});
  cases.push_back({"pgm without pixels", bytesOf("P5\n0 4\n255\n"), false});
  cases.push_back({"garbage", bytesOf("GIF89a and more octets than a header"), false});
  cases.push_back({"empty", {}, false});

  for (const PeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ImageShape> expected;
    // The expected shape is whatever decoding gives. A refused file must be marked not peekable,
    // and a non-peekable one expects nullopt even when it decodes.
    try {
      const Image image = decodeImage(c.file).image;
      expected = ImageShape{image.rows, image.columns, image.planes};
    } catch (const ImageError&) {
      ASSERT_FALSE(c.peekable) << "refused";
    }
    if (!c.peekable) expected.reset();
    EXPECT_EQ(peekImageShape(c.file), expected);
    // The first 64 KiB, as the tool peeks at them, tell it as the whole file does.
    const std::span<const std::uint8_t> file(c.file);
    EXPECT_EQ(peekImageShape(file.first(std::min<std::size_t>(file.size(), 65536))), expected);
    // A head cut short tells the same or nothing; a few octets never tell anything.
    for (std::size_t length = 0; length < std::min<std::size_t>(file.size(), 2048); ++length) {
      const std::optional<ImageShape> peeked = peekImageShape(file.first(length));
      if (peeked) {
        EXPECT_EQ(peeked, expected) << length << " octets";
      }
      if (length < 10) {
        EXPECT_FALSE(peeked) << length << " octets";
      }
    }
  }
}

}  // namespace
}  // namespace chaosmix::imagefile
