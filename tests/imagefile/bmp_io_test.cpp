// SPDX-License-Identifier: BSD-3-Clause
// BMP files made octet by octet: every kind the reader takes, with the pixels it must give; every
// hostile or unsupported file, with the reason it must give; the writer's files, octet for octet
// and read back.

#include <chaosmix/imagefile/image_file.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace chaosmix::imagefile {
namespace {

// A BMP file as its headers and rows lie: the file header, an info header of `infoSize`
// octets, the masks after a 40-octet header, the palette, a gap up to `pixelsAt`, the stored
// rows and a tail.
struct BmpFields {
  std::uint32_t infoSize = 40;
  std::int64_t width = 1;
  std::int64_t height = 1;  // negative: rows top-down
  std::uint32_t planes = 1;
  std::uint32_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colours = 0;
  std::vector<std::uint32_t> masks;  // within the header from 52 octets on, else after it
  std::vector<std::uint8_t> palette;  // as stored: BGRX entries (BGR in the OS/2 header)
  std::vector<std::vector<std::uint8_t>> rows;  // as stored, each padded here to four octets
  std::optional<std::uint32_t> pixelsAt;  // default: right after the palette
  std::vector<std::uint8_t> tail;
  std::uint32_t colourSpace = 0;  // V5 header: 'MBED' with the profile below
  std::uint32_t profileAt = 0;    // from the info header's start
  std::uint32_t profileSize = 0;
};

// Writes `value` little-endian, low octet first, into `octets` octets starting at `at`, and drops
// any higher octets. It indexes rather than appends, so the caller must have sized `out` already.
// For example, put(out, 10, 0x36, 4) stores 36 00 00 00, and a height of -2 written into 4 octets
// becomes FE FF FF FF.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, std::size_t octets) {
  for (std::size_t i = 0; i < octets; ++i)
    out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Builds the file in the order of its layout: the headers, any masks, the palette, the gap, the
// padded rows and the tail. The two offsets that depend on that layout are written last: the pixel
// offset at octet 10 once the palette is placed, and the file size at octet 2 once everything is
// appended.
std::vector<std::uint8_t> makeBmp(const BmpFields& fields) {
  // The buffer is zero-filled, so every field not written below reads as zero. That includes the
  // reserved octets, the resolution and the pixel data size at octet 34.
  std::vector<std::uint8_t> out(14 + fields.infoSize);
  out[0] = 'B';
  out[1] = 'M';
  put(out, 14, fields.infoSize, 4);
  // A 12-octet header has 16-bit width, height, planes and bits, and no compression or colour
  // count. So a width or height above 65535 loses its high octets here.
  if (fields.infoSize == 12) {
    put(out, 18, static_cast<std::uint64_t>(fields.width), 2);
    put(out, 20, static_cast<std::uint64_t>(fields.height), 2);
    put(out, 22, fields.planes, 2);
    put(out, 24, fields.bits, 2);
  } else {
    // For 40-octet and larger headers, width and height take 4 octets each. The two's complement
    // of a negative value survives as the signed 32-bit field.
    put(out, 18, static_cast<std::uint64_t>(fields.width), 4);
    put(out, 22, static_cast<std::uint64_t>(fields.height), 4);
    put(out, 26, fields.planes, 2);
    put(out, 28, fields.bits, 2);
    put(out, 30, fields.compression, 4);
    put(out, 46, fields.colours, 4);
  }
  // With a 40-octet header each mask grows the file by 4 octets, so the masks sit at 54, 58 and
  // 62, just after the header. With a larger header the masks overwrite octets 54 onward inside
  // it, so they must fit within `infoSize`.
  for (std::size_t i = 0; i < fields.masks.size(); ++i) {
    if (fields.infoSize == 40) out.resize(out.size() + 4);
    put(out, 14 + 40 + 4 * i, fields.masks[i], 4);
  }
  // Only a 124-octet header gets the colour-space and profile fields. Their offsets count from
  // octet 14, where the info header starts.
  if (fields.infoSize == 124) {
    put(out, 14 + 56, fields.colourSpace, 4);
    put(out, 14 + 112, fields.profileAt, 4);
    put(out, 14 + 116, fields.profileSize, 4);
  }
  // The palette follows the headers and any masks appended after a 40-octet header, so its start
  // moves with the number of masks.
  out.insert(out.end(), fields.palette.begin(), fields.palette.end());
  // An offset within the headers leaves them whole: the rows follow them all the same.
  const std::uint32_t pixelsAt = fields.pixelsAt.value_or(static_cast<std::uint32_t>(out.size()));
  // An offset beyond the current end is reached by zero octets. With a 108-octet header and
  // `pixelsAt` 128, six zeros follow the headers at 122.
  if (pixelsAt > out.size()) out.resize(pixelsAt);
  put(out, 10, pixelsAt, 4);
  // Each row is taken by copy, so padding it leaves `fields` untouched. A row of 9 octets grows to
  // 12, and one of 5 grows to 8.
  for (std::vector<std::uint8_t> row : fields.rows) {
    row.resize((row.size() + 3) / 4 * 4);
    out.insert(out.end(), row.begin(), row.end());
  }
  out.insert(out.end(), fields.tail.begin(), fields.tail.end());
  // The total size is written last, because the rows and the tail change it.
  put(out, 2, out.size(), 4);
  return out;
}

// The identity gray palette of 256 BGRX entries.
std::vector<std::uint8_t> grayRamp() {
  std::vector<std::uint8_t> palette;
  for (int i = 0; i < 256; ++i)
    palette.insert(palette.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
  return palette;
}

// Pixel (row, column) of a 3 x 2 test image: red 10 r + c + 1, green + 100, blue + 200.
std::vector<std::uint8_t> bgrRow(int r, int columns, int step = 3) {
  std::vector<std::uint8_t> row;
  for (int c = 0; c < columns; ++c) {
    const auto red = static_cast<std::uint8_t>(10 * r + c + 1);
    row.insert(row.end(), {std::uint8_t(red + 200), std::uint8_t(red + 100), red});
    if (step == 4) row.push_back(77);
  }
  return row;
}
// Its host layout: plane after plane, column after column.
const std::vector<std::uint8_t> kThreeByTwo = {1,   11,  2,   12,  3,   13,  101, 111, 102,
                                               112, 103, 113, 201, 211, 202, 212, 203, 213};

// Red in the third octet, green in the second, blue in the first and alpha in the fourth: each
// 32-bit little-endian pixel is stored B, G, R, A.
constexpr std::uint32_t kBgraMasks[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

// One accepted file with the shape, the host-layout octets and the single notice the reader must
// give.
struct ReadCase {
  const char* name;
  BmpFields fields;
  std::size_t rows;
  std::size_t columns;
  std::size_t planes;
  std::vector<std::uint8_t> octets;  // host layout
  const char* notice;                // "" for none
};

TEST(Bmp, ReadsEveryKindItTakes) {
  BmpFields bottomUp;
  bottomUp.width = 3;
  bottomUp.height = 2;
  // Bottom-up storage puts the image's last row first, so row 1 is stored before row 0.
  bottomUp.rows = {bgrRow(1, 3), bgrRow(0, 3)};  // 9 octets per row, padded to 12
  BmpFields topDown = bottomUp;
  // A negative height stores the rows in image order, and the expected octets stay the same.
  topDown.height = -2;
  topDown.rows = {bgrRow(0, 3), bgrRow(1, 3)};
  BmpFields bgrx = bottomUp;
  bgrx.bits = 32;
  bgrx.rows = {bgrRow(1, 3, 4), bgrRow(0, 3, 4)};  // the fourth octet (77) is unused
  BmpFields rgbxFields = bottomUp;
  rgbxFields.bits = 32;
  rgbxFields.compression = 3;
  // With red in the lowest octet the stored octets read R, G, B, 0. The rows below give the red
  // values 11, 12, 13 directly, bottom row first.
  rgbxFields.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // after the 40-octet header
  rgbxFields.rows = {{11, 111, 211, 0, 12, 112, 212, 0, 13, 113, 213, 0},
                     {1, 101, 201, 0, 2, 102, 202, 0, 3, 103, 203, 0}};
  BmpFields opaqueAlpha = bgrx;
  opaqueAlpha.infoSize = 124;
  opaqueAlpha.compression = 3;
  opaqueAlpha.masks.assign(std::begin(kBgraMasks), std::end(kBgraMasks));
  // Every fourth octet becomes 255, so each pixel's alpha is fully opaque. The reader must then
  // drop the channel with a notice rather than refuse the file.
  for (auto& row : opaqueAlpha.rows)
    for (std::size_t i = 3; i < row.size(); i += 4) row[i] = 255;
  // The profile offset counts from octet 14. So 14 + 124 + 24 = 162 is exactly where the rows end,
  // and the 5-octet tail is the profile, ending the file precisely.
  BmpFields withProfile = bottomUp;  // a V5 header with an embedded profile after the pixels
  withProfile.infoSize = 124;
  withProfile.colourSpace = 0x4D424544;
  withProfile.profileAt = 124 + 24;  // right after the two rows of 12 octets
  withProfile.profileSize = 5;
  withProfile.tail = {1, 2, 3, 4, 5};
  BmpFields gap = bottomUp;  // a V4 header, and a gap before the pixel data
  gap.infoSize = 108;
  // The headers end at 14 + 108 = 122, so an offset of 128 leaves six zero octets before the rows.
  gap.pixelsAt = 14 + 108 + 6;
  BmpFields core;  // OS/2 header, 24-bit
  core.infoSize = 12;
  core.width = 3;
  core.height = 2;
  core.rows = bottomUp.rows;

  // The rows are stored bottom-up, so {10..50} is image row 1 and {0, 1, 2, 3, 255} is row 0. In
  // host layout, index r + 2c gives column 0 as 0, 10 and column 4 as 255, 50.
  BmpFields rampGray;  // 8-bit, the identity gray ramp: the values are the indices
  rampGray.bits = 8;
  rampGray.width = 5;
  rampGray.height = 2;
  rampGray.palette = grayRamp();
  rampGray.rows = {{10, 20, 30, 40, 50}, {0, 1, 2, 3, 255}};  // 5 octets per row, padded to 8
  BmpFields otherGray;  // 8-bit, two gray entries out of order
  otherGray.bits = 8;
  otherGray.width = 2;
  otherGray.height = -1;
  // With a colour count of 2, entry 0 is gray 200 and entry 1 is gray 7. Pixels {1, 0} therefore
  // read 7 and 200, which is not the identity ramp, so the reader gives a notice.
  otherGray.colours = 2;
  otherGray.palette = {200, 200, 200, 0, 7, 7, 7, 0};
  otherGray.rows = {{1, 0}};
  BmpFields colourPalette;  // 8-bit, three colours
  colourPalette.bits = 8;
  colourPalette.width = 3;
  colourPalette.height = 1;
  colourPalette.colours = 3;
  // The BGRX entries are 0 red (255, 0, 0), 1 green (0, 255, 0) and 2 (10, 20, 30). Pixels {2, 0,
  // 1} give the planes red {10, 255, 0}, green {20, 0, 255} and blue {30, 0, 0}.
  colourPalette.palette = {0, 0, 255, 0, 0, 255, 0, 0, 30, 20, 10, 0};
  colourPalette.rows = {{2, 0, 1}};
  BmpFields corePalette;  // OS/2 header: BGR entries, as many as fit before the pixels
  corePalette.infoSize = 12;
  corePalette.bits = 8;
  corePalette.width = 2;
  corePalette.height = 1;
  // Six octets of 3-octet entries lie between the 26-octet headers and the pixels, which makes two
  // entries: 9 and 99. Pixels {1, 0} therefore read 99, 9.
  corePalette.palette = {9, 9, 9, 99, 99, 99};
  corePalette.rows = {{1, 0}};

  const std::vector<ReadCase> cases = {
      {"24-bit bottom-up, padded rows", bottomUp, 2, 3, 3, kThreeByTwo, ""},
      {"24-bit top-down", topDown, 2, 3, 3, kThreeByTwo, ""},
      {"32-bit BGRX", bgrx, 2, 3, 3, kThreeByTwo, ""},
      {"32-bit bit fields RGBX", rgbxFields, 2, 3, 3, kThreeByTwo, ""},
      {"32-bit V5 opaque alpha", opaqueAlpha, 2, 3, 3, kThreeByTwo, "opaque alpha channel dropped"},
      {"V5 with an embedded profile", withProfile, 2, 3, 3, kThreeByTwo, ""},
      {"V4 with a gap", gap, 2, 3, 3, kThreeByTwo, ""},
      {"OS/2 24-bit", core, 2, 3, 3, kThreeByTwo, ""},
      {"8-bit gray ramp", rampGray, 2, 5, 1, {0, 10, 1, 20, 2, 30, 3, 40, 255, 50}, ""},
      {"8-bit other gray", otherGray, 1, 2, 1, {7, 200}, "gray entries read as gray"},
      {"8-bit colour palette", colourPalette, 1, 3, 3, {10, 255, 0, 20, 0, 255, 30, 0, 0},
       "palette image expanded to RGB"},
      {"OS/2 8-bit palette", corePalette, 1, 2, 1, {99, 9}, "gray entries read as gray"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file = makeBmp(c.fields);
    DecodedImage decoded;
    // A decoding error is recorded and the remaining checks are skipped for this case only, since
    // `decoded` holds nothing to compare.
    try {
      decoded = decodeImage(file);
    } catch (const ImageError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(decoded.format, FileFormat::bmp);
    EXPECT_EQ(decoded.image.rows, c.rows);
    EXPECT_EQ(decoded.image.columns, c.columns);
    EXPECT_EQ(decoded.image.planes, c.planes);
    EXPECT_EQ(decoded.image.octets, c.octets);
    // The headers (and an 8-bit image's palette) tell the shape without decoding.
    EXPECT_EQ(peekImageShape(file), (ImageShape{c.rows, c.columns, c.planes}));
    // Every proper prefix of the file must give no shape or the full one. A header cut short may
    // never yield a wrong shape.
    for (std::size_t length = 0; length < file.size(); ++length)
      if (const std::optional<ImageShape> peeked =
              peekImageShape(std::span<const std::uint8_t>(file).first(length))) {
        EXPECT_EQ(*peeked, (ImageShape{c.rows, c.columns, c.planes})) << length << " octets";
      }
    // An empty notice text means no notice is expected. The streamed `front()` is evaluated only
    // when the check fails, so it never reads an empty vector.
    if (*c.notice == '\0') {
      EXPECT_TRUE(decoded.notices.empty()) << decoded.notices.front();
    } else {
      // An ASSERT ends the whole test on failure, not just this case, because checking a notice's
      // text makes no sense when there is not exactly one.
      ASSERT_EQ(decoded.notices.size(), 1u);
      EXPECT_NE(decoded.notices[0].find(c.notice), std::string::npos) << decoded.notices[0];
    }
  }
}

// One refused file and a fragment that must appear somewhere in the error text.
struct RefusedCase {
  const char* name;
  std::vector<std::uint8_t> file;
  const char* reason;  // a fragment of the error
};

TEST(Bmp, RefusesHostileAndUnsupportedFilesWithTheirReason) {
  BmpFields good;
  good.width = 3;
  good.height = 2;
  good.rows = {bgrRow(1, 3), bgrRow(0, 3)};
  // The file is 54 octets of headers plus two padded rows of 12, 78 octets in all. The truncated
  // case below cuts it to 23 of the 24 pixel octets.
  const std::vector<std::uint8_t> file = makeBmp(good);
  // Copies `good`, applies one change to the copy, and builds that file, so each case differs from
  // the valid file in one field only.
  const auto with = [&good](auto change) {
    BmpFields fields = good;
    change(fields);
    return makeBmp(fields);
  };
  // A two-entry palette ends at 54 + 8 = 62. Its second pixel uses index 5, which lies beyond both
  // entries.
  BmpFields palette;
  palette.bits = 8;
  palette.width = 2;
  palette.height = 1;
  palette.colours = 2;
  palette.palette = {1, 1, 1, 0, 2, 2, 2, 0};
  palette.rows = {{1, 5}};
  BmpFields transparent = good;
  transparent.infoSize = 124;
  transparent.bits = 32;
  transparent.compression = 3;
  transparent.masks.assign(std::begin(kBgraMasks), std::end(kBgraMasks));
  // The bottom row is all 255 and so opaque. The top row's second pixel has alpha 0, and one such
  // pixel must refuse the whole file.
  transparent.rows = {std::vector<std::uint8_t>(12, 255), {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 255}};
  // 2147483647 is the largest signed 32-bit value. Each oversized case below multiplies past it.
  const std::string cells = "more cells than the ciphers take (2147483647)";

  const std::vector<RefusedCase> cases = {
      {"signature alone", {'B', 'M'}, "the file ends within its headers"},
      {"truncated header", std::vector<std::uint8_t>(file.begin(), file.begin() + 30),
       "the file ends within its headers"},
      {"truncated pixels", std::vector<std::uint8_t>(file.begin(), file.end() - 1),
       "the file is truncated: its pixel data needs 24 octets from octet 54, the file has 23"},
      {"data after the image", with([](BmpFields& s) { s.tail = {0}; }), "data after the image"},
      {"huge declared size, no pixels",
       with([](BmpFields& s) {
         // 65536 x 65536 is 4294967296 cells, past the limit, and with no rows the refusal must
         // come from the header alone.
         s.width = 65536;
         s.height = 65536;
         s.rows.clear();
       }),
       cells.c_str()},
      {"huge top-down", with([](BmpFields& s) {
         // 46341 squared is 2147488281, just over the limit. The negative height runs the same
         // check through the top-down path.
         s.width = 46341;
         s.height = -46341;
         s.rows.clear();
       }),
       cells.c_str()},
      {"OS/2 header's largest", with([](BmpFields& s) {
         // The 16-bit fields of the OS/2 header top out at 65535, and 65535 squared is 4294836225,
         // so even this header can declare too many cells.
         s.infoSize = 12;
         s.width = 65535;
         s.height = 65535;
         s.rows.clear();
       }),
       cells.c_str()},
      {"pixels within the header", with([](BmpFields& s) { s.pixelsAt = 20; }),
       "its pixel data (at octet 20) begins within its headers and palette, which end at octet 54"},
      {"pixels within the palette",
       [&palette] {
         BmpFields s = palette;
         // Octet 58 lies inside the palette, which spans 54 to 62.
         s.pixelsAt = 54 + 4;
         return makeBmp(s);
       }(),
       "begins within its headers and palette, which end at octet 62"},
      {"pixels far beyond",
       [&file] {
         std::vector<std::uint8_t> f = file;
         // Only the offset field of a valid file changes, so the pixel offset alone must trigger
         // the refusal.
         put(f, 10, 0x7FFFFFFF, 4);
         return f;
       }(),
       "its pixel data begins at octet 2147483647, beyond the 64 MiB"},
      {"RLE8", with([](BmpFields& s) {
         s.bits = 8;
         s.compression = 1;
       }),
       "RLE-compressed BMP files are not supported"},
      {"RLE4", with([](BmpFields& s) {
         s.bits = 4;
         // This has 4 bits like the 4-bit case below, yet the expected reason names RLE, so
         // compression must be decided before the bit depth.
         s.compression = 2;
       }),
       "RLE-compressed BMP files are not supported"},
      {"JPEG inside", with([](BmpFields& s) { s.compression = 4; }),
       "hold a JPEG or PNG image are not supported"},
      {"unknown compression", with([](BmpFields& s) { s.compression = 9; }),
       "BMP compression 9 is not supported"},
      {"negative width", with([](BmpFields& s) { s.width = -3; }), "its width is negative (-3)"},
      {"zero width", with([](BmpFields& s) { s.width = 0; }), "the image has no pixels"},
      {"zero height", with([](BmpFields& s) { s.height = 0; }), "the image has no pixels"},
      {"height out of range",
       with([](BmpFields& s) { s.height = std::numeric_limits<std::int32_t>::min(); }),
       "its height is out of range"},
      {"zero planes", with([](BmpFields& s) { s.planes = 0; }),
       "its planes field is 0 (it must be 1)"},
      {"1-bit", with([](BmpFields& s) { s.bits = 1; }), "1-bit BMP files are not supported"},
      {"4-bit", with([](BmpFields& s) { s.bits = 4; }), "4-bit BMP files are not supported"},
      {"16-bit", with([](BmpFields& s) { s.bits = 16; }), "16-bit BMP files are not supported"},
      {"bit fields on 24 bits", with([](BmpFields& s) {
         s.compression = 3;
         // Compression 3 with 24 bits, masks after the 40-octet header: bit fields are refused
         // because of the pixel size, whatever the masks hold.
         s.masks = {0xFF0000, 0xFF00, 0xFF};
       }),
       "for 32-bit pixels only"},
      {"bit fields of other widths", with([](BmpFields& s) {
         s.bits = 32;
         s.compression = 3;
         // 5-6-5 masks in 32-bit pixels. The message shows the red mask as eight hex digits.
         s.masks = {0xF800, 0x07E0, 0x001F};
       }),
       "one whole octet per colour are not supported (red 0000f800"},
      {"two colours in one octet", with([](BmpFields& s) {
         s.bits = 32;
         s.compression = 3;
         // Red and green share the lowest octet, so the masks fail the one-octet-per-colour rule
         // even though each mask is a whole octet.
         s.masks = {0xFF, 0xFF, 0xFF00};
       }),
       "one whole octet per colour"},
      {"alpha mask beyond a 52-octet header", with([](BmpFields& s) {  // a fuzzing finding
         // The header spans octets 14 to 66 and holds the three masks at 54, 58 and 62. With no
         // rows the file ends at octet 66, so anything the reader looks for after the header lies
         // past the end.
         s.infoSize = 52;
         s.bits = 32;
         s.compression = 6;
         s.masks = {0xFF0000, 0xFF00, 0xFF};
         s.rows.clear();
       }),
       "the file ends within its headers"},
      {"OS/2 2.x header", with([](BmpFields& s) { s.infoSize = 64; }),
       "BMP files with a header of 64 octets are not supported"},
      {"palette of 300 entries",
       [&palette] {
         BmpFields s = palette;
         // 300 entries is more than an 8-bit index can reach (0 to 255), whatever the file holds.
         s.colours = 300;
         return makeBmp(s);
       }(),
       "its palette has 300 entries, more than 8-bit pixels can index (256)"},
      {"index beyond the palette", makeBmp(palette),
       "a pixel's palette index (5) lies beyond its palette of 2 entries"},
      {"OS/2 palette missing",
       [&palette] {
         BmpFields s = palette;
         // An OS/2 header with no palette puts the pixels right after the 26 octets of headers,
         // leaving no room for a single entry.
         s.infoSize = 12;
         s.palette.clear();
         return makeBmp(s);
       }(),
       "its palette is missing"},
      {"transparent pixel", makeBmp(transparent), "transparent pixels"},
      {"profile beyond the file", with([](BmpFields& s) {
         s.infoSize = 124;
         s.colourSpace = 0x4D424544;
         // The profile starts at octet 162, where the file ends, and its 5 octets lie wholly
         // beyond the end.
         s.profileAt = 124 + 24;
         s.profileSize = 5;
       }),
       "its colour profile ends beyond the end of the file"},
      {"huge profile", with([](BmpFields& s) {
         s.infoSize = 124;
         s.colourSpace = 0x4D424544;
         s.profileAt = 124 + 24;
         // 100 << 20 is 104857600 octets, larger than the 64 MiB of 67108864.
         s.profileSize = 100 << 20;
       }),
       "its colour profile of 104857600 octets is larger than the 64 MiB"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decodeImage(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const ImageError& e) {
      // Only a fragment is compared, so the reason may carry more context around it.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // Another OS/2 signature is no BMP the reader knows.
  std::vector<std::uint8_t> array = file;
  // Changing only the second octet turns 'BM' into 'BA'. Format detection must then fail outright,
  // with the exact general message and no BMP-specific reason.
  array[1] = 'A';
  try {
    decodeImage(array);
    ADD_FAILURE() << "accepted";
  } catch (const ImageError& e) {
    EXPECT_STREQ(e.what(), "not a PNG, TIFF, BMP, JPEG, PGM or PPM file");
  }
}

// The same seed always gives the same octets. Each octet is the low 8 bits of one generator
// output.
Image randomImage(std::size_t rows, std::size_t columns, std::size_t planes, unsigned seed) {
  std::mt19937 generator(seed);
  Image image{rows, columns, planes, std::vector<std::uint8_t>(rows * columns * planes)};
  for (std::uint8_t& octet : image.octets) octet = static_cast<std::uint8_t>(generator());
  return image;
}

TEST(Bmp, WritesTheFormThatEveryReaderTakes) {
  // Gray: 8 bits, the gray ramp as palette, rows bottom-up and padded, the 40-octet header.
  const Image gray{2, 3, 1, {1, 4, 2, 5, 3, 6}};  // rows {1, 2, 3} and {4, 5, 6}
  BmpFields grayFields;
  grayFields.bits = 8;
  grayFields.width = 3;
  grayFields.height = 2;
  // The writer states all 256 palette entries and writes rows bottom-up, so {4, 5, 6} is stored
  // first, each row padded from 3 to 4 octets.
  grayFields.colours = 256;
  grayFields.palette = grayRamp();
  grayFields.rows = {{4, 5, 6}, {1, 2, 3}};
  std::vector<std::uint8_t> expected = makeBmp(grayFields);
  // Two rows of 4 octets give 8 octets of pixel data. `makeBmp` leaves this field zero, so the
  // expected file needs it patched in.
  put(expected, 34, 8, 4);  // the size of the pixel data, which the writer states
  EXPECT_EQ(encodeBmp(gray), expected);
  // Colour: 24 bits, BGR.
  const Image colour{1, 2, 3, {1, 2, 3, 4, 5, 6}};  // pixels (1, 3, 5) and (2, 4, 6)
  BmpFields colourFields;
  colourFields.width = 2;
  colourFields.height = 1;
  // The planes are red {1, 2}, green {3, 4} and blue {5, 6}. Pixel 0 (1, 3, 5) is stored as 5, 3,
  // 1, and the 6 octets pad to 8.
  colourFields.rows = {{5, 3, 1, 6, 4, 2}};
  expected = makeBmp(colourFields);
  put(expected, 34, 8, 4);
  EXPECT_EQ(encodeBmp(colour), expected);
  // Going through the generic encoder with the BMP format must give the same octets as
  // `encodeBmp`.
  EXPECT_EQ(encodeImage(colour, OutputFormat::bmp), expected);
}

TEST(Bmp, RoundTripsEveryShapeAndPadding) {
  // Widths 1 to 5 cover every row padding: 1 to 3 octets or none for 8-bit rows, and 3, 2, 1 or 0
  // for 24-bit rows.
  unsigned seed = 1;
  for (std::size_t planes : {1u, 3u})
    for (std::size_t columns = 1; columns <= 5; ++columns)
      for (std::size_t rows : {1u, 2u, 7u}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns) + " x " +
                     std::to_string(planes));
        // Each of the 30 shapes gets its own seed, so no two images share contents.
        const Image image = randomImage(rows, columns, planes, seed++);
        const DecodedImage back = decodeImage(encodeBmp(image));
        EXPECT_EQ(back.format, FileFormat::bmp);
        EXPECT_EQ(back.image.rows, rows);
        EXPECT_EQ(back.image.columns, columns);
        EXPECT_EQ(back.image.planes, planes);
        EXPECT_EQ(back.image.octets, image.octets);
        // The writer's gray palette is the identity ramp, which the reader takes without a notice,
        // unlike other gray palettes.
        EXPECT_TRUE(back.notices.empty());
      }
}

}  // namespace
}  // namespace chaosmix::imagefile
