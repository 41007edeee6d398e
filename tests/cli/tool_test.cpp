// SPDX-License-Identifier: BSD-3-Clause
// The chaosmix tool run as a user runs it: round trips, standard streams, every error path with
// its exit code and message, no clobbering, no partial output, batches, keygen and demo.

#include "imagefile/interleave.h"
#include "jpeg_fixture.h"
#include "png_fixture.h"
#include "tiff_fixture.h"
#include "tool_runner.h"

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>
#include <chaosmix/imagefile/image_file.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdlib.h>
#include <string>

namespace chaosmix::cli {
namespace {

namespace fs = std::filesystem;
using namespace imagefile;
using imagefile::testing::makePng;
using testing::runTool;
using testing::ToolResult;

// The same 16 octets twice: hex for the tool's --key, bytes for libraryEncrypt's direct library
// calls. The round-trip checks compare the tool against the library, so both forms must change
// together.
constexpr const char* kKey = "000102030405060708090a0b0c0d0e0f";
constexpr CipherKey kKeyOctets = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// A key whose cube permutation for 512 x 512 cells is not one-to-one.
constexpr const char* kLossyKey = "3a915c07e24fb816d36e29a471c50b58";

// Returns the file's raw bytes, so two files compare octet for octet, headers included. A missing
// file reads as an empty string.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file and writes the bytes unchanged; the tests use it for fixtures they
// build in memory.
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Same as writeBytes for text, and also for captured standard output that is saved to a file and
// decoded again.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Fills a rows x columns x planes image from a seeded std::mt19937, keeping the low 8 bits of each
// draw. A given seed gives the same pixels on every platform. For example, randomImage(5, 7, 1, 1)
// is 35 gray octets.
Image randomImage(std::size_t rows, std::size_t columns, std::size_t planes, unsigned seed) {
  std::mt19937 generator(seed);
  Image image{rows, columns, planes, std::vector<std::uint8_t>(rows * columns * planes)};
  for (std::uint8_t& octet : image.octets) octet = static_cast<std::uint8_t>(generator());
  return image;
}

// Counts '\n' characters. The error tests require stderr to be exactly one terminated line, so a
// count of 1 rules out both a missing line end and a second message.
std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Each test gets a fresh temporary root with two directories. work (dir_) holds the inputs and
// outputs whose listing the tests compare. streams (scratch_) holds runTool's capture files, so
// those never show up in listing().
class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces XXXXXX in place and creates the directory with a unique name. It writes
    // into pattern through data(), which is writable since C++17, and the result is read back from
    // pattern.
    std::string pattern = (fs::temp_directory_path() / "chaosmix-tool-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "work";
    scratch_ = root_ / "streams";
    fs::create_directory(dir_);
    fs::create_directory(scratch_);
  }
  // remove_all deletes the root and everything the tool wrote, including files from failed
  // assertions.
  void TearDown() override { fs::remove_all(root_); }

  ToolResult run(const std::vector<std::string>& arguments, const fs::path& input = "/dev/null") {
    return runTool(arguments, scratch_, input);
  }
  // Builds a path inside the work directory as a string, the form argument vectors and the "@name"
  // mapping need.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Lists every entry below dir_, recursively and relative to it (for example "in/a.png"). A
  // std::set makes comparisons independent of directory iteration order, so any stray temporary
  // file or directory changes the result.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      names.insert(entry.path().lexically_relative(dir_).string());
    return names;
  }
  // Points into the source tree's test data. Tests that would modify an image copy it into dir_
  // first.
  static std::string data(const std::string& name) {
    return (fs::path(CHAOSMIX_TEST_DATA_DIR) / name).string();
  }
  // Decodes any supported format and keeps only the pixels, so files in different formats compare
  // by content.
  static Image load(const fs::path& file) { return readImageFile(file).image; }

  fs::path root_;
  fs::path dir_;
  fs::path scratch_;
};

// Builds "COMMAND --cipher C --rounds 2 --key K" followed by files. Extra options such as --format
// or --output-dir can ride in files, because the options and the paths are parsed after the fixed
// part. The two rounds must match libraryEncrypt.
std::vector<std::string> cipherArgs(const std::string& command, const std::string& cipher,
                                    std::vector<std::string> files, const char* key = kKey) {
  std::vector<std::string> args = {command, "--cipher", cipher, "--rounds", "2", "--key", key};
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

// Computes the expected cipher octets with the same two rounds and kKeyOctets. Any name other than
// "cube" is treated as fold, whose cell kind follows the plane count: 1 plane means gray,
// otherwise colour.
std::vector<std::uint8_t> libraryEncrypt(const std::string& cipher, const Image& image) {
  if (cipher == "cube") return cubeEncrypt(image.octets, image.rows, image.columns, 2, kKeyOctets);
  return foldEncrypt(image.octets, image.rows, image.columns,
                     image.planes == 1 ? CellKind::gray : CellKind::colour, 2, kKeyOctets);
}

struct RoundTripCase {
  std::string input;  // a file name in the work directory
  std::string cipher;
  std::string extension;
};

// Each case encrypts through the tool, then decrypts the result. The cipher image must equal the
// library's output and differ from the plain image. The decryption must restore the pixels, and
// the written file must be in the format its extension names, in either case of letters.
TEST_F(Tool, RoundTripsBothCiphersThroughPngTiffBmpPgmAndPpm) {
  fs::copy_file(data("camera.png"), dir_ / "camera.png");
  fs::copy_file(data("astronaut.png"), dir_ / "astronaut.png");
  writeBytes(dir_ / "small.pgm", encodePnm(randomImage(5, 7, 1, 1)));
  writeBytes(dir_ / "small.ppm", encodePnm(randomImage(4, 3, 3, 2)));
  writeBytes(dir_ / "dot.png", encodePng(randomImage(1, 1, 3, 3)));
  writeBytes(dir_ / "gray.bmp", encodeBmp(randomImage(9, 7, 1, 4)));      // rows padded
  writeBytes(dir_ / "colour.bmp", encodeBmp(randomImage(6, 5, 3, 5)));
  const RoundTripCase cases[] = {
      {"camera.png", "cube", ".png"},    {"camera.png", "fold", ".png"},
      {"camera.png", "cube", ".pgm"},    {"astronaut.png", "fold", ".png"},
      {"astronaut.png", "fold", ".ppm"}, {"small.pgm", "cube", ".pgm"},
      {"small.pgm", "fold", ".png"},     {"small.ppm", "fold", ".ppm"},
      {"small.ppm", "fold", ".pnm"},     {"dot.png", "fold", ".png"},
      {"camera.png", "cube", ".tif"},    {"camera.png", "fold", ".TIFF"},
      {"astronaut.png", "fold", ".tiff"}, {"small.ppm", "fold", ".tif"},
      {"gray.bmp", "cube", ".bmp"},      {"gray.bmp", "fold", ".bmp"},
      {"colour.bmp", "fold", ".bmp"},    {"astronaut.png", "fold", ".BMP"},
      {"camera.png", "cube", ".bmp"},    {"colour.bmp", "fold", ".png"},
  };
  // n makes each case's file names distinct, so no case meets an existing output and the tool's
  // refusal to overwrite without --force.
  int n = 0;
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.input + " " + c.cipher + " " + c.extension);
    const std::string encrypted = path("enc" + std::to_string(n) + c.extension);
    const std::string decrypted = path("dec" + std::to_string(n) + c.extension);
    ++n;
    const ToolResult e = run(cipherArgs("encrypt", c.cipher, {path(c.input), encrypted}));
    ASSERT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(e.err, "");
    const ToolResult d = run(cipherArgs("decrypt", c.cipher, {encrypted, decrypted}));
    ASSERT_EQ(d.exitCode, 0) << d.err;
    const Image original = load(path(c.input));
    const Image cipherImage = load(encrypted);
    EXPECT_EQ(cipherImage.octets, libraryEncrypt(c.cipher, original));
    // Without this check, a cipher that changed nothing would pass whenever the library did the
    // same.
    EXPECT_NE(cipherImage.octets, original.octets);
    EXPECT_EQ(load(decrypted).octets, original.octets);
    const DecodedImage written = readImageFile(encrypted);
    // Maps the extension to the expected format: .png to png; .tif, .tiff and .TIFF to tiff; .bmp
    // and .BMP to bmp; everything else here (.pgm, .ppm, .pnm) to pnm.
    const bool tiff = c.extension == ".tif" || c.extension == ".tiff" || c.extension == ".TIFF";
    const bool bmp = c.extension == ".bmp" || c.extension == ".BMP";
    EXPECT_EQ(written.format, c.extension == ".png" ? FileFormat::png
                              : tiff                ? FileFormat::tiff
                              : bmp                 ? FileFormat::bmp
                                                    : FileFormat::pnm);
    // A BMP decrypted to BMP is the same file, octet for octet.
    if (c.input.ends_with(".bmp") && bmp) {
      EXPECT_EQ(readText(decrypted), readText(path(c.input)));
    }
  }
}

// The TIFF of an image's pixels, in the given layout.
std::vector<std::uint8_t> tiffOf(const Image& image, std::uint16_t compression,
                                 std::uint32_t tileSize, bool separatePlanes) {
  // Copies the image's size and plane count into the layout and picks gray or RGB photometric from
  // the plane count. interleave supplies the samples pixel by pixel.
  imagefile::testing::TiffLayout layout;
  layout.width = static_cast<std::uint32_t>(image.columns);
  layout.height = static_cast<std::uint32_t>(image.rows);
  layout.samplesPerPixel = static_cast<std::uint16_t>(image.planes);
  layout.photometric = image.planes == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
  layout.compression = compression;
  layout.tileSize = tileSize;
  layout.separatePlanes = separatePlanes;
  layout.samples = interleave(image);
  return imagefile::testing::makeTiff(layout);
}

// For each source image and each cipher it accepts, one encryption of the PNG is the reference.
// The same pixels written as TIFF in four layouts (strips or tiles, four compressions, one layout
// with separate planes) must give output files identical to it in every output format.
TEST_F(Tool, TiffInputsGiveThePngResultsOctetForOctet) {
  struct Layout {
    const char* name;
    std::uint16_t compression;
    std::uint32_t tileSize;
    bool separatePlanes;
  };
  const Layout layouts[] = {{"strips", COMPRESSION_NONE, 0, false},
                            {"tiles-lzw", COMPRESSION_LZW, 64, false},
                            {"strips-deflate-planes", COMPRESSION_ADOBE_DEFLATE, 0, true},
                            {"tiles-packbits", COMPRESSION_PACKBITS, 48, false}};
  for (const char* source : {"camera.png", "astronaut.png"}) {
    const Image image = load(data(source));
    for (const char* cipher : {"cube", "fold"}) {
      // The cube cipher takes gray images only (see "cube on colour" below), so the three-plane
      // astronaut is run through fold alone.
      if (image.planes == 3 && std::string(cipher) == "cube") continue;
      for (const char* extension : {".pnm", ".tif", ".png"}) {
        const std::string fromPng = path(std::string(source) + "-" + cipher + extension);
        const ToolResult p = run(cipherArgs("encrypt", cipher, {data(source), fromPng}));
        ASSERT_EQ(p.exitCode, 0) << p.err;
        for (const Layout& layout : layouts) {
          SCOPED_TRACE(std::string(source) + " " + cipher + " " + layout.name + " to " + extension);
          // Each layout's TIFF is rewritten for every cipher and extension. writeBytes truncates,
          // so the content stays the same.
          const std::string input = path(std::string(layout.name) + "-" + source + ".tif");
          writeBytes(input, tiffOf(image, layout.compression, layout.tileSize,
                                   layout.separatePlanes));
          const std::string fromTiff =
              path(std::string(layout.name) + "-" + source + "-" + cipher + extension);
          const ToolResult e = run(cipherArgs("encrypt", cipher, {input, fromTiff}));
          ASSERT_EQ(e.exitCode, 0) << e.err;
          EXPECT_EQ(e.err, "");
          // Comparing whole files rather than decoded pixels also requires identical headers, so
          // nothing from the TIFF input may leak into the output file.
          EXPECT_EQ(readText(fromTiff), readText(fromPng));
        }
      }
    }
  }
}

// Checks that "-" means standard input and standard output, and the format chosen for each:
// --format when given, otherwise the input's own format.
TEST_F(Tool, ReadsStandardInputAndWritesStandardOutput) {
  const Image astronaut = load(data("astronaut.png"));
  // PNG in on standard input, PPM out on standard output.
  const ToolResult e =
      run(cipherArgs("encrypt", "fold", {"-", "-", "--format", "ppm"}), data("astronaut.png"));
  ASSERT_EQ(e.exitCode, 0) << e.err;
  // "P6\n512 512\n255\n" is 3 + 8 + 4 = 15 characters: binary PPM, 512 x 512, maxval 255.
  EXPECT_EQ(e.out.substr(0, 15), "P6\n512 512\n255\n");
  writeText(dir_ / "enc.ppm", e.out);
  // PPM in, and out in the input's format by default.
  const ToolResult d = run(cipherArgs("decrypt", "fold", {"-", "-"}), dir_ / "enc.ppm");
  ASSERT_EQ(d.exitCode, 0) << d.err;
  const std::vector<std::uint8_t> expected = encodePnm(astronaut);
  // The decrypted standard output must equal the library's own PNM encoding of the original, byte
  // for byte.
  EXPECT_EQ(d.out, std::string(expected.begin(), expected.end()));
  // TIFF out on standard output, and TIFF in stays TIFF.
  const ToolResult t =
      run(cipherArgs("encrypt", "fold", {"-", "-", "--format", "tif"}), data("astronaut.png"));
  ASSERT_EQ(t.exitCode, 0) << t.err;
  // "II*\0" is the little-endian TIFF signature. The length argument keeps the NUL, which a plain
  // literal would drop.
  EXPECT_EQ(t.out.substr(0, 4), std::string("II*\0", 4));
  writeText(dir_ / "enc.tif", t.out);
  const ToolResult u = run(cipherArgs("decrypt", "fold", {"-", "-"}), dir_ / "enc.tif");
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out.substr(0, 4), std::string("II*\0", 4));
  writeText(dir_ / "back.tif", u.out);
  EXPECT_EQ(load(dir_ / "back.tif").octets, astronaut.octets);
  // PNG stays PNG; a file name mixes with standard streams.
  const ToolResult g =
      run(cipherArgs("encrypt", "cube", {"-", path("cam.png")}), data("camera.png"));
  ASSERT_EQ(g.exitCode, 0) << g.err;
  const ToolResult h = run(cipherArgs("decrypt", "cube", {path("cam.png"), "-"}));
  ASSERT_EQ(h.exitCode, 0) << h.err;
  // A PNG signature is 0x89 followed by "PNG", so bytes 1 to 3 identify it without the non-ASCII
  // first byte.
  EXPECT_EQ(h.out.substr(1, 3), "PNG");
  writeText(dir_ / "back.png", h.out);
  EXPECT_EQ(load(dir_ / "back.png").octets, load(data("camera.png")).octets);
}

// One refused invocation. exitCode is 2 for usage errors and 1 for failures on files or images, as
// the table's rows show.
struct BadCall {
  const char* what;
  std::vector<std::string> arguments;  // "@name" stands for a file in the work directory
  int exitCode;
  const char* fragment;
  const char* names;  // the file that the message must name, or ""
};

// Every row must exit with its code and write exactly one stderr line that begins "chaosmix: " and
// holds the fragment and, where given, the file name. It must print nothing to stdout, echo no
// key, and leave the work directory, existing.png and camera.png as they were.
TEST_F(Tool, ReportsEveryErrorWithItsExitCodeAndLeavesNothingBehind) {
  fs::copy_file(data("camera.png"), dir_ / "camera.png");
  fs::copy_file(data("astronaut.png"), dir_ / "astronaut.png");
  writeText(dir_ / "notes.txt", "just text\n");
  const std::string png = readText(data("camera.png"));
  // Keeps the first third of a valid PNG: a good signature and header but missing data, which the
  // tool reports as truncated.
  writeText(dir_ / "truncated.png", png.substr(0, png.size() / 3));
  // 2 x 2 gray pixels at 16 bits need 2 * 2 * 2 = 8 sample octets.
  writeBytes(dir_ / "deep.png", makePng({2,
                                         2,
                                         16,
                                         PNG_COLOR_TYPE_GRAY,
                                         false,
                                         {},
                                         {},
                                         false,
                                         0,
                                         {},
                                         std::vector<std::uint8_t>(8, 1)}));
  // One RGBA pixel, four samples; the alpha channel is what the "transparent pixels" row refuses.
  writeBytes(
      dir_ / "glass.png",
      makePng({1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, {}, {}, false, 0, {}, {1, 2, 3, 4}}));
  // A maxval of 65535 means two octets per sample, so the single pixel takes two zero octets after
  // the header.
  writeText(dir_ / "wide.pgm", std::string("P5\n1 1\n65535\n") + std::string(2, '\0'));
  imagefile::testing::TiffLayout pages;
  pages.pages = 2;
  pages.samples = {7};
  // A two-page TIFF with a one-sample image, refused as "more than one image (page)".
  writeBytes(dir_ / "pages.tif", imagefile::testing::makeTiff(pages));
  imagefile::testing::TiffLayout cmyk;
  cmyk.samplesPerPixel = 4;
  cmyk.photometric = PHOTOMETRIC_SEPARATED;
  cmyk.samples = {1, 2, 3, 4};
  writeBytes(dir_ / "print.tif", imagefile::testing::makeTiff(cmyk));
  // The first 10 bytes of a valid TIFF: the signature survives but the directory does not.
  writeText(dir_ / "cut.tif", readText(dir_ / "pages.tif").substr(0, 10));
  // P2 is the plain (ASCII) PGM form, which is refused even though its one pixel is valid.
  writeText(dir_ / "plain.pgm", "P2\n1 1\n255\n7\n");
  // Checked after every call, so no refused call, even with --force, may touch a file that already
  // exists.
  writeText(dir_ / "existing.png", "keep me");
  // A directory with an image extension, so the output format is known but the target cannot be a
  // file.
  fs::create_directory(dir_ / "folder.png");
  std::vector<std::uint8_t> rle = encodeBmp(randomImage(2, 2, 1, 1));
  rle[30] = 1;  // compression: RLE8
  writeBytes(dir_ / "rle.bmp", rle);
  // Four components at 8 x 8 pixels give 8 * 8 * 4 = 256 samples, all 9.
  imagefile::testing::JpegLayout print;
  print.width = 8;
  print.height = 8;
  print.components = 4;
  print.samples.assign(8 * 8 * 4, 9);
  writeBytes(dir_ / "print.jpg", imagefile::testing::makeJpeg(print));
  imagefile::testing::JpegLayout photo;
  photo.width = 32;
  photo.height = 32;
  photo.samples = interleave(randomImage(32, 32, 1, 6));
  const std::vector<std::uint8_t> jpeg = imagefile::testing::makeJpeg(photo);
  // Dropping the last 100 bytes of a valid JPEG makes libjpeg report a premature end of file.
  writeBytes(dir_ / "cut.jpg", std::vector<std::uint8_t>(jpeg.begin(), jpeg.end() - 100));
  // Three comma-separated values, matching the "3 values" fragment the short-key row expects.
  writeText(dir_ / "short.key", "0,1,2\n");
  // 32 characters whose last two are not hex digits. The loop checks that neither this key nor
  // kKey ever appears in stderr.
  const std::string badKey = "00112233445566778899aabbccddeeXX";

  // In these rows, "@name" becomes a path in the work directory. Other arguments pass through
  // literally, including the empty strings that must be refused rather than read as an absent
  // option.
  const std::vector<BadCall> calls = {
      {"no command", {}, 2, "A subcommand is required", ""},
      {"unknown command", {"scramble"}, 2, "scramble", ""},
      {"unknown cipher",
       {"encrypt", "--cipher", "aes", "--rounds", "1", "--key", kKey, "@camera.png", "@o.png"},
       2,
       "--cipher",
       ""},
      {"zero rounds",
       {"encrypt", "--cipher", "fold", "--rounds", "0", "--key", kKey, "@camera.png", "@o.png"},
       2,
       "--rounds",
       ""},
      {"rounds not a number",
       {"encrypt", "--cipher", "fold", "--rounds", "x", "--key", kKey, "@camera.png", "@o.png"},
       2,
       "--rounds",
       ""},
      {"no key",
       {"encrypt", "--cipher", "fold", "--rounds", "1", "@camera.png", "@o.png"},
       2,
       "give the key",
       ""},
      {"bad key",
       {"encrypt", "--cipher", "fold", "--rounds", "1", "--key", badKey, "@camera.png", "@o.png"},
       2,
       "not a hex digit",
       ""},
      {"short key file",
       {"encrypt", "--cipher", "fold", "--rounds", "1", "--key-file", "@short.key", "@camera.png",
        "@o.png"},
       2,
       "3 values",
       "short.key"},
      {"missing key file",
       {"encrypt", "--cipher", "fold", "--rounds", "1", "--key-file", "@none.key", "@camera.png",
        "@o.png"},
       2,
       "cannot open key file",
       "none.key"},
      {"key and key file",
       {"encrypt", "--cipher", "fold", "--rounds", "1", "--key", kKey, "--key-file", "@short.key",
        "@camera.png", "@o.png"},
       2,
       "excludes",
       ""},
      {"one file", cipherArgs("encrypt", "fold", {"@camera.png"}), 2, "expected IN OUT", ""},
      {"three files", cipherArgs("encrypt", "fold", {"@camera.png", "@a.png", "@b.png"}), 2,
       "expected IN OUT", ""},
      {"unknown extension", cipherArgs("encrypt", "fold", {"@camera.png", "@o.gif"}), 2,
       "output format", "o.gif"},
      {"JPEG output", cipherArgs("encrypt", "fold", {"@camera.png", "@o.JPG"}), 2,
       "JPEG is never written: it is lossy", "o.JPG"},
      {"JPEG output, another format given",
       cipherArgs("decrypt", "fold", {"@camera.png", "@o.jpeg", "--format", "png"}), 2,
       "JPEG is never written", "o.jpeg"},
      {"JPEG format", cipherArgs("encrypt", "fold", {"@camera.png", "-", "--format", "jpg"}), 2,
       "--format: JPEG is never written", ""},
      {"attack writing JPEG",
       {"attack", "--cipher", "fold", "--rounds", "1", "--key", kKey, "--out", "@got.jpg"},
       2,
       "JPEG is never written: it is lossy",
       "got.jpg"},
      {"unknown format",
       cipherArgs("encrypt", "fold", {"@camera.png", "@o.png", "--format", "gif"}), 2, "--format",
       ""},
      // attack --out names every extension the writer knows (TIFF was missing).
      {"attack output extension",
       {"attack", "--cipher", "fold", "--rounds", "1", "--key", kKey, "--out", "@o.gif", "--image",
        "@camera.png"},
       2,
       "(use .png, .tif, .tiff, .pgm, .ppm, .pnm or .bmp)",
       "o.gif"},
      {"format with output dir",
       cipherArgs("encrypt", "fold", {"--output-dir", "@out", "--format", "png", "@camera.png"}), 2,
       "--format", ""},
      {"stdin with output dir", cipherArgs("encrypt", "fold", {"--output-dir", "@out", "-"}), 2,
       "standard input", ""},
      {"zero jobs",
       cipherArgs("encrypt", "fold", {"--output-dir", "@out", "-j", "0", "@camera.png"}), 2,
       "--jobs", ""},
      {"lossy flag on decrypt",
       cipherArgs("decrypt", "cube", {"--allow-lossy", "@camera.png", "@o.png"}), 2, "allow-lossy",
       ""},
      {"missing input", cipherArgs("encrypt", "fold", {"@absent.png", "@o.png"}), 1, "cannot open",
       "absent.png"},
      {"not an image", cipherArgs("encrypt", "fold", {"@notes.txt", "@o.png"}), 1,
       "not a PNG, TIFF, BMP, JPEG, PGM or PPM file", "notes.txt"},
      {"RLE BMP", cipherArgs("encrypt", "fold", {"@rle.bmp", "@o.bmp"}), 1,
       "RLE-compressed BMP files are not supported", "rle.bmp"},
      {"CMYK JPEG", cipherArgs("encrypt", "fold", {"@print.jpg", "@o.png"}), 1,
       "CMYK (4-component) JPEG files are not supported", "print.jpg"},
      {"truncated JPEG", cipherArgs("encrypt", "fold", {"@cut.jpg", "@o.png"}), 1,
       "not a readable JPEG file: Premature end of JPEG file", "cut.jpg"},
      {"two-page TIFF", cipherArgs("encrypt", "fold", {"@pages.tif", "@o.tif"}), 1,
       "more than one image (page)", "pages.tif"},
      {"CMYK TIFF", cipherArgs("encrypt", "fold", {"@print.tif", "@o.png"}), 1,
       "CMYK (separated) TIFF images are not supported", "print.tif"},
      {"truncated TIFF", cipherArgs("encrypt", "fold", {"@cut.tif", "@o.png"}), 1,
       "not a readable TIFF file", "cut.tif"},
      {"truncated PNG", cipherArgs("encrypt", "fold", {"@truncated.png", "@o.png"}), 1, "truncated",
       "truncated.png"},
      {"16-bit PNG", cipherArgs("encrypt", "fold", {"@deep.png", "@o.png"}), 1, "16-bit",
       "deep.png"},
      {"transparent PNG", cipherArgs("encrypt", "fold", {"@glass.png", "@o.png"}), 1,
       "transparent pixels", "glass.png"},
      {"16-bit PGM", cipherArgs("encrypt", "fold", {"@wide.pgm", "@o.pgm"}), 1, "maxval 65535",
       "wide.pgm"},
      {"plain PGM", cipherArgs("encrypt", "fold", {"@plain.pgm", "@o.pgm"}), 1, "plain (ASCII)",
       "plain.pgm"},
      {"cube on colour", cipherArgs("encrypt", "cube", {"@astronaut.png", "@o.png"}), 1,
       "gray images only", "astronaut.png"},
      {"cube loses cells", cipherArgs("encrypt", "cube", {"@camera.png", "@o.png"}, kLossyKey), 1,
       "not one-to-one", "camera.png"},
      {"colour as PGM", cipherArgs("encrypt", "fold", {"@astronaut.png", "@o.pgm"}), 1,
       "cannot be written as PGM", "o.pgm"},
      {"gray as PPM", cipherArgs("encrypt", "fold", {"@camera.png", "@o.png", "--format", "ppm"}),
       1, "cannot be written as PPM", "o.png"},
      {"existing output", cipherArgs("encrypt", "fold", {"@camera.png", "@existing.png"}), 1,
       "exists (use --force", "existing.png"},
      {"output is the input",
       cipherArgs("encrypt", "fold", {"--force", "@camera.png", "@camera.png"}), 1, "input file",
       "camera.png"},
      {"output directory missing", cipherArgs("encrypt", "fold", {"@camera.png", "@nowhere/o.png"}),
       1, "temporary file", "o.png"},
      {"empty standard input", cipherArgs("encrypt", "fold", {"-", "@o.png"}), 1,
       "the file is empty", "<stdin>"},
      {"failure with standard output", cipherArgs("encrypt", "cube", {"@astronaut.png", "-"}), 1,
       "gray images only", "astronaut.png"},
      {"output names a directory",
       cipherArgs("encrypt", "fold", {"--force", "@camera.png", "@folder.png"}), 1,
       "the output is a directory", "folder.png"},
      {"output is a directory", cipherArgs("encrypt", "fold", {"--force", "@camera.png", "@."}), 2,
       "output format", ""},
      // An empty file or directory name is refused, never taken as the option not being given.
      {"empty output dir", cipherArgs("encrypt", "fold", {"--output-dir", "", "@camera.png"}), 2,
       "--output-dir: must name a file or directory", ""},
      {"empty key file",
       {"encrypt", "--cipher", "fold", "--rounds", "1", "--key-file", "", "@camera.png", "@o.png"},
       2,
       "--key-file: must name a file or directory",
       ""},
      {"empty figures directory",
       {"analyze", "--cipher", "fold", "--rounds", "1", "--key", kKey, "--figures", "",
        "@camera.png"},
       2,
       "--figures: must name a file or directory",
       ""},
      {"empty summary",
       {"analyze", "--cipher", "fold", "--rounds", "1", "--key", kKey, "--summary", "",
        "@camera.png"},
       2,
       "--summary: must name a file or directory",
       ""},
      {"empty attack output",
       {"attack", "--cipher", "fold", "--rounds", "1", "--key", kKey, "--out", ""},
       2,
       "--out: must name a file or directory",
       ""},
      {"empty key output", {"keygen", "--out", ""}, 2, "--out: must name a file or directory", ""},
  };
  for (const BadCall& call : calls) {
    SCOPED_TRACE(call.what);
    std::vector<std::string> arguments;
    for (const std::string& argument : call.arguments)
      arguments.push_back(argument.starts_with("@") ? path(argument.substr(1)) : argument);
    // Taken before each call, so each row is checked against the state it found.
    const std::set<std::string> before = listing();
    const std::string cameraBefore = readText(dir_ / "camera.png");
    const ToolResult result = run(arguments);
    EXPECT_EQ(result.exitCode, call.exitCode) << result.err;
    EXPECT_NE(result.err.find(call.fragment), std::string::npos) << result.err;
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;
    EXPECT_TRUE(result.err.starts_with("chaosmix: ")) << result.err;
    if (*call.names != '\0') {
      EXPECT_NE(result.err.find(call.names), std::string::npos) << result.err;
    }
    // Neither key may appear in a message, whichever option or error produced it.
    EXPECT_EQ(result.err.find(badKey), std::string::npos);
    EXPECT_EQ(result.err.find(kKey), std::string::npos);
    EXPECT_EQ(result.out, "");
    // An unchanged listing means no output, temporary file or directory is left behind. This
    // includes rows that fail only after reading the input, such as "failure with standard output"
    // or "output directory missing".
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(readText(dir_ / "existing.png"), "keep me");
    EXPECT_EQ(readText(dir_ / "camera.png"), cameraBefore);
  }
}

// Without --force an existing output is refused with exit 1 and kept. With --force it is replaced
// by the correct cipher image.
TEST_F(Tool, ReplacesAnExistingOutputOnlyWithForce) {
  writeText(dir_ / "out.png", "old");
  const ToolResult refused =
      run(cipherArgs("encrypt", "fold", {data("camera.png"), path("out.png")}));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(readText(dir_ / "out.png"), "old");
  const ToolResult forced =
      run(cipherArgs("encrypt", "fold", {"--force", data("camera.png"), path("out.png")}));
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(load(dir_ / "out.png").octets, libraryEncrypt("fold", load(data("camera.png"))));
  // Exactly one entry remains, so the forced write leaves no temporary file beside out.png.
  EXPECT_EQ(listing(), std::set<std::string>{"out.png"});
}

// With kLossyKey the cube permutation is not one-to-one. --allow-lossy lets encryption go ahead
// with a one-line notice, and decryption succeeds but warns, because the decrypted pixels differ
// from the original.
TEST_F(Tool, AllowLossyEncryptsWithANoticeAndDecryptionWarns) {
  const ToolResult e = run(cipherArgs(
      "encrypt", "cube", {"--allow-lossy", data("camera.png"), path("lossy.png")}, kLossyKey));
  ASSERT_EQ(e.exitCode, 0) << e.err;
  EXPECT_NE(e.err.find("notice: the cube permutation"), std::string::npos) << e.err;
  EXPECT_EQ(lineCount(e.err), 1u);
  const ToolResult d =
      run(cipherArgs("decrypt", "cube", {path("lossy.png"), path("back.png")}, kLossyKey));
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_NE(d.err.find("not the original image"), std::string::npos) << d.err;
  EXPECT_NE(load(dir_ / "back.png").octets, load(data("camera.png")).octets);
}

TEST_F(Tool, AttackDecryptsTheUnseenImagesItCoversWithoutTheKey) {
  // One round of either cipher; the cube cipher at two rounds; the fold cipher's colour form at
  // three rounds (affine attack) and its gray form at two (bit planes).
  writeBytes(dir_ / "small.png", encodePng(randomImage(20, 30, 3, 7)));
  writeBytes(dir_ / "small-gray.png", encodePng(randomImage(20, 30, 1, 9)));
  const struct {
    std::string cipher;
    std::string image;
    std::string rounds;
    std::string method;
    std::size_t chosenImages;  // 512 x 512: three position digits; 600 cells: 1 + 600 / 24
    std::string limitation;
  } cases[] = {
      {"cube", data("camera.png"), "1", "one round", 6, ""},
      {"fold", data("camera.png"), "1", "one round", 6, ""},
      {"fold", data("astronaut.png"), "1", "one round", 2, ""},
      // 319 + 7 to check the permutation + 7 to decrypt plane by plane: with this key the
      // chains leave some offset bits open.
      {"cube", data("camera.png"), "2", "cube, any round count", 333, "not one-to-one"},
      {"fold", path("small.png"), "3", "fold colour, affine over GF(2)", 26, ""},
      // 1 + 600 to learn the linear part, 7 to decrypt bit plane by bit plane.
      {"fold", path("small-gray.png"), "3", "fold gray, bit plane by bit plane", 608,
       "7 chosen images more"},
      // The fold orders: 155 chosen images, 7 to decrypt; at three rounds any size the box has
      // 3 layers (64 here).
      {"fold", data("camera.png"), "2", "fold, the fold orders", 162, "2 rounds at any size"},
      {"fold", data("astronaut.png"), "3", "fold, the fold orders", 4, "fewer than 3 layers"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cipher + " " + c.image + " " + c.rounds);
    // For example, "fold-3-small.png", so every case writes its own recovered image.
    const std::string out =
        path(c.cipher + "-" + c.rounds + "-" + fs::path(c.image).filename().string());
    // The key is given so the tool can produce the cipher images. The test checks that the
    // recovered image at --out equals the plain image.
    const ToolResult r = run({"attack", "--cipher", c.cipher, "--rounds", c.rounds, "--key", kKey,
                              "--image", c.image, "--out", out, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With --json, standard output must be a single JSON document, so any extra text makes the
    // parse throw.
    const auto json = nlohmann::json::parse(r.out);
    const Image plain = load(c.image);
    EXPECT_EQ(json.at("schema"), 1);
    EXPECT_EQ(json.at("cipher"), c.cipher);
    EXPECT_EQ(json.at("rounds"), std::stoi(c.rounds));
    EXPECT_EQ(json.at("method"), c.method);
    EXPECT_EQ(json.at("covered"), true);
    if (c.limitation.empty()) {
      EXPECT_EQ(json.at("limitation"), "");
    } else {
      EXPECT_NE(json.at("limitation").get<std::string>().find(c.limitation), std::string::npos);
    }
    // The exact number of cipher images each method needed; the case comments explain counts such
    // as 333 and 608.
    EXPECT_EQ(json.at("chosen_images"), c.chosenImages);
    EXPECT_EQ(json.at("total_octets"), plain.octets.size());
    EXPECT_EQ(json.at("recovered_octets"), plain.octets.size());
    EXPECT_EQ(json.at("success"), true);
    EXPECT_GE(json.at("seconds").get<double>(), 0.0);
    EXPECT_EQ(load(out).octets, plain.octets);
  }
}

// The one-round fold attack reports the keys that remain, as JSON for a colour image and as text
// for a gray one. A two-round run must not include key_recovery.
TEST_F(Tool, AttackOnOneFoldRoundShowsTheKeysLeft) {
  // The one-round fold attack's result carries the key recovery (as JSON for the colour form,
  // as text for the gray form); no other attack does.
  writeBytes(dir_ / "kr.png", encodePng(randomImage(12, 10, 3, 5)));
  writeBytes(dir_ / "kr-gray.png", encodePng(randomImage(12, 10, 1, 6)));
  const ToolResult r = run({"attack", "--cipher", "fold", "--rounds", "1", "--key", kKey,
                            "--image", path("kr.png"), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  const auto& k = json.at("key_recovery");
  EXPECT_EQ(k.at("true_key_left"), true);
  const double log2 = k.at("keys_left_log2").get<double>();
  EXPECT_GE(log2, 0.0);
  EXPECT_LT(log2, 128.0);
  // The effective key size is 128 bits minus log2 of the keys left. For example, 2^20 remaining
  // keys would give 108 effective bits.
  EXPECT_NEAR(k.at("effective_key_bits").get<double>(), 128.0 - log2, 1e-9);
  EXPECT_FALSE(k.at("boxes").empty());
  EXPECT_TRUE(k.at("diffusion_xor").is_null());  // colour: the diffusion start shows whole
  EXPECT_EQ(k.at("chosen_images"), 2);  // the zero image and one position image

  const ToolResult text = run({"attack", "--cipher", "fold", "--rounds", "1", "--key", kKey,
                               "--image", path("kr-gray.png")});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("effective key size"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("octet 9 XOR octet 10 XOR octet 11 = "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("the key is among them: yes"), std::string::npos) << text.out;

  const ToolResult two = run({"attack", "--cipher", "fold", "--rounds", "2", "--key", kKey,
                              "--image", path("kr.png"), "--json"});
  ASSERT_EQ(two.exitCode, 0) << two.err;
  EXPECT_FALSE(nlohmann::json::parse(two.out).contains("key_recovery"));
}

// Uncovered cases must still exit 0 and report failure with a note, and a lossy cube key must
// report exactly its lost cells.
TEST_F(Tool, AttackReportsWhatItCannotRecoverAndStillExitsZero) {
  // Cases no attack covers: the one-round attack runs, fails and the note says what is not
  // reached.
  writeBytes(dir_ / "wide.png", encodePng(randomImage(65, 64, 3, 8)));
  const struct {
    std::string cipher;
    std::string image;
    std::string note;
  } uncovered[] = {{"fold", data("camera.png"), "fold cipher's gray form takes at most 4096"},
                   {"fold", path("wide.png"), "colour form takes at most 4096 cells"}};
  for (const auto& c : uncovered) {
    SCOPED_TRACE(c.cipher + " " + c.image);
    // Four fold rounds on these images match no covered case, so the tool falls back to the
    // one-round method, which fails.
    const ToolResult two = run({"attack", "--cipher", c.cipher, "--rounds", "4", "--key", kKey,
                                "--image", c.image});
    ASSERT_EQ(two.exitCode, 0) << two.err;
    EXPECT_NE(two.out.find("(one round)"), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("result: failure"), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("note: "), std::string::npos) << two.out;
    EXPECT_NE(two.out.find(c.note), std::string::npos) << two.out;
  }
  // A lossy cube permutation: exactly the cells it overwrites are lost, the rest recovered.
  const ToolResult lossy = run({"attack", "--cipher", "cube", "--rounds", "1", "--key",
                                kLossyKey, "--image", data("camera.png"), "--json"});
  ASSERT_EQ(lossy.exitCode, 0) << lossy.err;
  const auto json = nlohmann::json::parse(lossy.out);
  const CipherKey lossyKey = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x4f, 0xb8, 0x16,
                              0xd3, 0x6e, 0x29, 0xa4, 0x71, 0xc5, 0x0b, 0x58};
  // Computed here from the library, independently of the tool, so the tool's lost_cells is checked
  // against the permutation itself.
  const std::size_t unreached = cubePermutationReach(512 * 512, lossyKey).unreachedCells;
  ASSERT_GT(unreached, 0u);
  EXPECT_EQ(json.at("success"), false);
  EXPECT_EQ(json.at("lost_cells"), unreached);
  // At least 512 * 512 - unreached of the 262144 octets are recovered, but not all of them.
  EXPECT_GE(json.at("recovered_octets").get<std::size_t>(), 512u * 512u - unreached);
  EXPECT_LT(json.at("recovered_octets").get<std::size_t>(), 512u * 512u);
  // The same key at two rounds: the first round differs from the others, no key is found.
  const ToolResult lossyTwo = run({"attack", "--cipher", "cube", "--rounds", "2", "--key",
                                   kLossyKey, "--image", data("camera.png"), "--json"});
  ASSERT_EQ(lossyTwo.exitCode, 0) << lossyTwo.err;
  const auto two = nlohmann::json::parse(lossyTwo.out);
  EXPECT_EQ(two.at("method"), "cube, any round count");
  EXPECT_EQ(two.at("success"), false);
  EXPECT_EQ(two.at("recovered_octets"), 0);
  // With two rounds nothing is recovered, and all 262144 cells count as lost.
  EXPECT_EQ(two.at("lost_cells"), 512 * 512);
  // Usage errors: no round, a colour image for the cube cipher.
  EXPECT_EQ(run({"attack", "--cipher", "cube", "--rounds", "0", "--key", kKey}).exitCode, 2);
  const ToolResult colour = run({"attack", "--cipher", "cube", "--rounds", "1", "--key", kKey,
                                 "--image", data("astronaut.png")});
  EXPECT_EQ(colour.exitCode, 1);
  EXPECT_NE(colour.err.find("gray images only"), std::string::npos) << colour.err;
}

// --known-plaintext: the weak-key search reads the unseen image for a key whose row step is a
// multiple of 11 (even octets sum to 56: e = 7; odd ones to 112: o = 14; 7 * 14 + 1 = 99; its
// permutation is one-to-one on 48 x 48 cells), and
// says that another key lies outside the class and what a full search would cost.
TEST_F(Tool, KnownPlaintextAttackReadsTheUnseenImageUnderAWeakKey) {
  // Differs from kKey only in its last octet, so kKey serves as the key outside the class.
  constexpr const char* kWeakKey = "000102030405060708090a0b0c0d0e3f";
  writeBytes(dir_ / "known.png", encodePng(randomImage(48, 48, 1, 3)));
  writeBytes(dir_ / "unseen.png", encodePng(randomImage(48, 48, 1, 4)));
  writeBytes(dir_ / "colour.png", encodePng(randomImage(8, 8, 3, 5)));
  const struct {
    const char* key;
    const char* rounds;
    bool weak;
  } cases[] = {{kWeakKey, "2", true}, {kWeakKey, "8", true}, {kKey, "3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ", " + c.rounds + " rounds");
    const std::string out = path(std::string("read-") + c.rounds + ".png");
    const ToolResult r =
        run({"attack", "--known-plaintext", path("known.png"), "--cipher", "cube", "--rounds",
             c.rounds, "--key", c.key, "--image", path("unseen.png"), "--out", out, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json.at("method"), "weak-key search, known plaintext");
    EXPECT_EQ(json.at("covered"), c.weak);
    EXPECT_EQ(json.at("success"), c.weak);
    EXPECT_EQ(json.at("weak_key"), c.weak);
    EXPECT_EQ(json.at("chosen_images"), 0);
    // The candidate count is 16384 whatever the key, and a failed search checks every candidate.
    EXPECT_EQ(json.at("candidates"), 16384);
    EXPECT_EQ(json.at("total_octets"), 48 * 48);
    EXPECT_EQ(json.at("known_rows"), 48);
    EXPECT_GT(json.at("seconds_per_candidate").get<double>(), 0.0);
    if (c.weak) {
      EXPECT_EQ(json.at("recovered_octets"), 48 * 48);
      EXPECT_EQ(json.at("limitation"), "");
      // 32 hex digits, one per half of each of the 16 key octets, so the found key can be passed
      // back to --key.
      EXPECT_EQ(json.at("equivalent_key").get<std::string>().size(), 32u);
      EXPECT_EQ(load(out).octets, load(path("unseen.png")).octets);
      // The key found decrypts as the key does.
      const std::string key = json.at("equivalent_key");
      // The unseen image is encrypted with the real key and decrypted with the found key. --force
      // is needed because both weak cases write the same two files.
      ASSERT_EQ(run({"encrypt", "--cipher", "cube", "--rounds", c.rounds, "--key", c.key,
                     path("unseen.png"), path("sealed.png"), "--force"}).exitCode, 0);
      ASSERT_EQ(run({"decrypt", "--cipher", "cube", "--rounds", c.rounds, "--key", key,
                     path("sealed.png"), path("opened.png"), "--force"}).exitCode, 0);
      EXPECT_EQ(load(path("opened.png")).octets, load(path("unseen.png")).octets);
    } else {
      EXPECT_EQ(json.at("candidates_checked"), 16384);
      EXPECT_EQ(json.at("equivalent_key"), "");
      // Fewer than 48 * 48 / 2 = 1152 octets, so a failed search does not reveal most of the
      // image.
      EXPECT_LT(json.at("recovered_octets").get<int>(), 48 * 48 / 2);
      const std::string limitation = json.at("limitation");
      EXPECT_NE(limitation.find("outside the class"), std::string::npos) << limitation;
      EXPECT_NE(limitation.find("2^64"), std::string::npos) << limitation;
      EXPECT_GT(json.at("full_search_years").get<double>(), 1e6);
    }
  }
  // The text form says the same.
  const ToolResult text = run({"attack", "--known-plaintext", path("known.png"), "--cipher",
                               "cube", "--rounds", "1", "--key", kWeakKey, "--image",
                               path("unseen.png")});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("result: success"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("equivalent key: "), std::string::npos) << text.out;

  // Usage errors exit 2; an image the cube cipher does not take, or none, exits 1.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  } refusals[] = {
      {{"--cipher", "fold", "--rounds", "1", "--key", kWeakKey}, 2, "cube cipher only"},
      {{"--cipher", "cube", "--rounds", "0", "--key", kWeakKey}, 2, "--rounds"},
      {{"--cipher", "cube", "--rounds", "2"}, 2, "key"},
      {{"--cipher", "cube", "--rounds", "2", "--key", kWeakKey, "--out", "@x.jpg"}, 2, "JPEG"},
      {{"--cipher", "cube", "--rounds", "2", "--key", kWeakKey, "--image", "@colour.png"}, 1,
       "gray images only"},
      {{"--cipher", "cube", "--rounds", "2", "--key", kWeakKey, "--image", "@missing.png"}, 1,
       "missing.png"},
  };
  // Each refusal is prefixed with "attack --known-plaintext known.png", and "@name" becomes a
  // work-directory path.
  for (const auto& f : refusals) {
    std::vector<std::string> args = {"attack", "--known-plaintext", path("known.png")};
    for (const std::string& a : f.args) args.push_back(a[0] == '@' ? path(a.substr(1)) : a);
    const ToolResult r = run(args);
    // args[4] is the value after --cipher (index 0 is "attack", 1 is the flag, 2 the known image,
    // 3 "--cipher").
    SCOPED_TRACE(args[4] + " " + args.back());
    EXPECT_EQ(r.exitCode, f.exitCode) << r.err;
    EXPECT_NE(r.err.find(f.says), std::string::npos) << r.err;
  }
  // Here the known plaintext itself is colour, with no --image, and it too is refused with exit 1.
  const ToolResult colourKnown =
      run({"attack", "--known-plaintext", path("colour.png"), "--cipher", "cube", "--rounds", "1",
           "--key", kWeakKey});
  EXPECT_EQ(colourKnown.exitCode, 1);
  EXPECT_NE(colourKnown.err.find("gray images only"), std::string::npos) << colourKnown.err;
}

// The palette holds (9,8,7) and (6,5,4) and the indices are 1 then 0, so the pixels are (6,5,4)
// then (9,8,7). Image octets run plane by plane, which gives 6,9 / 5,8 / 4,7, the vector checked
// at the end.
TEST_F(Tool, ConvertsLosslesslyWithANoticeNamingTheFile) {
  writeBytes(
      dir_ / "indexed.png",
      makePng(
          {2, 1, 8, PNG_COLOR_TYPE_PALETTE, false, {9, 8, 7, 6, 5, 4}, {}, false, 0, {}, {1, 0}}));
  const ToolResult e = run(cipherArgs("encrypt", "fold", {path("indexed.png"), path("enc.png")}));
  ASSERT_EQ(e.exitCode, 0) << e.err;
  // stderr must be exactly this one notice, naming the input and ending in a newline, and the run
  // still exits 0.
  EXPECT_EQ(e.err,
            "chaosmix: " + path("indexed.png") + ": notice: palette image expanded to RGB\n");
  const ToolResult d = run(cipherArgs("decrypt", "fold", {path("enc.png"), path("dec.ppm")}));
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(load(dir_ / "dec.ppm").octets, (std::vector<std::uint8_t>{6, 9, 5, 8, 4, 7}));
}

// A JPEG is read with a notice, and its cipher image written in a lossless format: decryption
// gives exactly the pixels the JPEG decodes to. A batch writes it as PNG under its name with
// .png, and refuses a JPEG input whose output another input's would be.
TEST_F(Tool, ReadsJpegWithANoticeAndWritesItsCipherImageLosslessly) {
  // A 24 x 16 colour JPEG built from random pixels.
  imagefile::testing::JpegLayout layout;
  layout.width = 24;
  layout.height = 16;
  layout.components = 3;
  layout.samples = interleave(randomImage(16, 24, 3, 7));
  writeBytes(dir_ / "photo.jpg", imagefile::testing::makeJpeg(layout));
  // The expected values come from the decoded JPEG, not from the random pixels, because JPEG
  // compression changes them.
  const Image decoded = load(dir_ / "photo.jpg");
  const std::string notice = "chaosmix: " + path("photo.jpg") +
                             ": notice: JPEG is lossy: read as libjpeg-turbo decodes it; a cipher "
                             "image must never be stored as JPEG (decryption could not restore "
                             "the image)\n";
  const ToolResult e = run(cipherArgs("encrypt", "fold", {path("photo.jpg"), path("enc.bmp")}));
  ASSERT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.err, notice);
  EXPECT_EQ(load(dir_ / "enc.bmp").octets, libraryEncrypt("fold", decoded));
  const ToolResult d = run(cipherArgs("decrypt", "fold", {path("enc.bmp"), path("dec.png")}));
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(load(dir_ / "dec.png").octets, decoded.octets);
  // Standard output: PNG, the format a JPEG input is written in by default.
  const ToolResult s = run(cipherArgs("encrypt", "fold", {"-", "-"}), dir_ / "photo.jpg");
  ASSERT_EQ(s.exitCode, 0) << s.err;
  EXPECT_EQ(s.out.substr(1, 3), "PNG");
  EXPECT_EQ(s.err, "chaosmix: <stdin>: notice: JPEG is lossy: read as libjpeg-turbo decodes it; "
                   "a cipher image must never be stored as JPEG (decryption could not restore "
                   "the image)\n");

  const ToolResult batch =
      run(cipherArgs("encrypt", "fold", {"--output-dir", path("out"), path("photo.jpg")}));
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_NE(batch.err.find(notice), std::string::npos) << batch.err;
  const DecodedImage written = readImageFile(dir_ / "out" / "photo.png");
  EXPECT_EQ(written.format, FileFormat::png);
  EXPECT_EQ(written.image.octets, libraryEncrypt("fold", decoded));
  // The batch replaces .jpg with .png in the output name.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "photo.jpg"));
  writeBytes(dir_ / "photo.png", encodePng(decoded));
  // photo.png and photo.jpg would both be written to photo.png. This is a usage error (exit 2),
  // detected before the output directory is created.
  const ToolResult clash = run(cipherArgs(
      "encrypt", "fold", {"--output-dir", path("clash"), path("photo.png"), path("photo.jpg")}));
  EXPECT_EQ(clash.exitCode, 2);
  EXPECT_NE(clash.err.find("input " + path("photo.jpg") + " would be written to photo.png, as "
                           "another input is"),
            std::string::npos)
      << clash.err;
  EXPECT_FALSE(fs::exists(dir_ / "clash"));
}

// Five images and one broken file are encrypted with three jobs. The broken file gets its own
// error line and the others still succeed. Then the outputs decrypt back, and a second decryption
// refuses every existing output.
TEST_F(Tool, BatchesRunInParallelAndOneFailureDoesNotStopTheOthers) {
  fs::create_directory(dir_ / "in");
  for (int i = 0; i < 5; ++i)
    writeBytes(dir_ / "in" / ("image" + std::to_string(i) + ".png"),
               encodePng(randomImage(16 + i, 9, i % 2 == 0 ? 1 : 3, 10 + i)));
  writeText(dir_ / "in" / "broken.png", "no image");
  std::vector<std::string> inputs;
  // Collects all six files, broken.png included, in directory order.
  for (const auto& entry : fs::directory_iterator(dir_ / "in"))
    inputs.push_back(entry.path().string());
  std::vector<std::string> args = {"--output-dir", path("out"), "-j", "3"};
  args.insert(args.end(), inputs.begin(), inputs.end());

  const ToolResult e = run(cipherArgs("encrypt", "fold", args));
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_NE(e.err.find("broken.png: not a PNG, TIFF, BMP, JPEG, PGM or PPM file"),
            std::string::npos)
      << e.err;
  EXPECT_NE(e.err.find("encrypted 5 of 6 files into " + path("out") + "; 1 failed"),
            std::string::npos)
      << e.err;
  EXPECT_EQ(e.err.find('\r'), std::string::npos) << "a progress bar on a non-terminal";
  // Exactly two lines: the broken file's error and the summary.
  EXPECT_EQ(lineCount(e.err), 2u) << e.err;
  EXPECT_FALSE(fs::exists(dir_ / "out" / "broken.png"));

  fs::remove(dir_ / "in" / "broken.png");
  std::vector<std::string> back = {"--output-dir", path("back")};
  for (int i = 0; i < 5; ++i) back.push_back(path("out/image" + std::to_string(i) + ".png"));
  const ToolResult d = run(cipherArgs("decrypt", "fold", back));
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.err, "chaosmix: decrypted 5 files into " + path("back") + "\n");
  for (int i = 0; i < 5; ++i) {
    const std::string name = "image" + std::to_string(i) + ".png";
    EXPECT_EQ(load(dir_ / "back" / name).octets, load(dir_ / "in" / name).octets) << name;
  }
  // A second run refuses every existing output and writes nothing.
  const ToolResult again = run(cipherArgs("decrypt", "fold", back));
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("decrypted 0 of 5 files"), std::string::npos) << again.err;
}

TEST_F(Tool, BatchNeverOverwritesItsInputsEvenWithForce) {
  fs::create_directory(dir_ / "in");
  writeBytes(dir_ / "in" / "a.png", encodePng(randomImage(4, 4, 1, 1)));
  writeBytes(dir_ / "in" / "b.pgm", encodePnm(randomImage(4, 4, 1, 2)));
  const std::string a = readText(dir_ / "in" / "a.png");
  const std::string b = readText(dir_ / "in" / "b.pgm");
  // The output directory is the inputs' own directory, so each output path equals its input path.
  // --force does not permit overwriting them.
  const ToolResult r =
      run(cipherArgs("encrypt", "fold",
                     {"--force", "--output-dir", path("in"), path("in/a.png"), path("in/b.pgm")}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("a.png: refusing to overwrite the input file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("b.pgm: refusing to overwrite the input file"), std::string::npos) << r.err;
  EXPECT_EQ(readText(dir_ / "in" / "a.png"), a);
  EXPECT_EQ(readText(dir_ / "in" / "b.pgm"), b);
  // Only the two inputs remain, so the refused writes left no temporary files.
  EXPECT_EQ(listing(), (std::set<std::string>{"in", "in/a.png", "in/b.pgm"}));
}

TEST_F(Tool, BatchRefusesTwoInputsWithOneName) {
  fs::create_directory(dir_ / "a");
  fs::create_directory(dir_ / "b");
  writeBytes(dir_ / "a" / "x.png", encodePng(randomImage(3, 3, 1, 1)));
  writeBytes(dir_ / "b" / "x.png", encodePng(randomImage(3, 3, 1, 2)));
  const ToolResult r = run(cipherArgs(
      "encrypt", "fold", {"--output-dir", path("out"), path("a/x.png"), path("b/x.png")}));
  // Both inputs map to out/x.png. This is refused as a usage error before the output directory is
  // created.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("share the name x.png"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

TEST_F(Tool, KeygenWritesFreshKeysThatTheCiphersRead) {
  const ToolResult first = run({"keygen"});
  const ToolResult second = run({"keygen"});
  ASSERT_EQ(first.exitCode, 0);
  // 32 hex digits followed by exactly one character outside the hex digits, which
  // find_first_not_of places at index 32.
  ASSERT_EQ(first.out.size(), 33u);
  EXPECT_EQ(first.out.find_first_not_of("0123456789abcdef"), 32u);
  // Two runs must give different keys.
  EXPECT_NE(first.out, second.out);

  const ToolResult toFile = run({"keygen", "--out", path("k.key")});
  ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(toFile.err, "");
  // Masking with perms::all keeps the permission bits only; they must be owner read and write and
  // nothing else.
  EXPECT_EQ(fs::status(dir_ / "k.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string key = readText(dir_ / "k.key");
  // An existing key file is refused with exit 1 and keeps the first key.
  const ToolResult refused = run({"keygen", "--out", path("k.key")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(readText(dir_ / "k.key"), key);

  const ToolResult e = run({"encrypt", "--cipher", "fold", "--rounds", "1", "--key-file",
                            path("k.key"), data("camera.png"), path("enc.png")});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  // The first 32 characters are the hex key. Decrypting with it through --key must undo an
  // encryption made through --key-file.
  const ToolResult d = run({"decrypt", "--cipher", "fold", "--rounds", "1", "--key",
                            key.substr(0, 32), path("enc.png"), path("dec.png")});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(load(dir_ / "dec.png").octets, load(data("camera.png")).octets);
}

TEST_F(Tool, DemoPrintsTheTableAndWritesTheImages) {
  const ToolResult r = run({"demo", "--out", path("demo"), "--rounds", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("round trip"), std::string::npos) << r.out;
  const std::string rows[] = {"camera.png     cube", "camera.png     fold", "astronaut.png  fold"};
  for (const std::string& row : rows) {
    const std::size_t at = r.out.find(row);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Takes the row from its name to the next newline; the row's last column must read " ok".
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(" ok")) << line;
  }
  EXPECT_EQ(listing().size(), 7u);  // the directory and its six images
  EXPECT_EQ(load(dir_ / "demo" / "astronaut-fold-decrypted.png").octets,
            load(data("astronaut.png")).octets);
  // A second run replaces its own images.
  EXPECT_EQ(run({"demo", "--out", path("demo"), "--rounds", "1"}).exitCode, 0);

  // A --data directory that does not exist fails with exit 1, and the message names the option.
  const ToolResult missing = run({"demo", "--out", path("demo2"), "--data", path("nothing")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("--data"), std::string::npos) << missing.err;
}

// The demo's cube case on a colour camera.png: the file is named, and the advice is the demo's
// (it has no --cipher to choose).
TEST_F(Tool, DemoNamesAColourImageTheCubeCipherCannotTake) {
  // The colour image is copied under both names, so the demo's cube case meets a colour
  // camera.png.
  fs::create_directory(dir_ / "colour-data");
  fs::copy_file(data("astronaut.png"), dir_ / "colour-data" / "camera.png");
  fs::copy_file(data("astronaut.png"), dir_ / "colour-data" / "astronaut.png");
  const ToolResult r =
      run({"demo", "--out", path("demo"), "--rounds", "1", "--data", path("colour-data")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find((dir_ / "colour-data" / "camera.png").string() + ": "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("gray images only"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("with --data DIR"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("--cipher"), std::string::npos) << r.err;
}

// Checks that --version prints the program name, and that each command's --help exits 0 and
// mentions every input case and limit that the error tests exercise.
TEST_F(Tool, HelpDocumentsTheInputCasesAndVersionAnswers) {
  const ToolResult version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.starts_with("chaosmix ")) << version.out;
  for (const char* command : {"encrypt", "decrypt"}) {
    const ToolResult help = run({command, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* topic : {"palette", "16-bit", "interlaced", "alpha", "maxval 255", "TIFF",
                              "CMYK", "several pages", "--force", "BMP", "RLE",
                              "JPEG is never", "libjpeg-turbo", "photo.jpg -> DIR/photo.png",
                              "gray images only", "one-to-one", "Exit codes"})
      EXPECT_NE(help.out.find(topic), std::string::npos) << command << ": " << topic;
  }
  const ToolResult attack = run({"attack", "--help"});
  EXPECT_EQ(attack.exitCode, 0);
  for (const char* topic :
       {"one round", "affine map over GF(2)", "bit plane by bit plane", "4096 cells", "fold orders",
        "Not covered"})
    EXPECT_NE(attack.out.find(topic), std::string::npos) << "attack: " << topic;
  // keygen and demo only need --help to exit 0; their text is not checked.
  for (const char* command : {"keygen", "demo"}) EXPECT_EQ(run({command, "--help"}).exitCode, 0);
}

}  // namespace
}  // namespace chaosmix::cli
