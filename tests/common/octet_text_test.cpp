// SPDX-License-Identifier: BSD-3-Clause
// File names as octets: the exact JSON form (Python's surrogate escapes) and the readable one.

#include "common/octet_text.h"

#include <gtest/gtest.h>

#include <string>

namespace chaosmix::octet_text {
namespace {

// One file name: octets is the raw name, json is what jsonString must give inside its quotes, and
// readable is what readableText must give.
struct NameCase {
  const char* what;
  std::string octets;
  std::string json;      // without the quotes
  std::string readable;
};

// Python's json.loads reads each JSON column as the str that os.fsdecode gives for the octets
// (bytes.decode("utf-8", "surrogateescape")), so that os.fsencode of it gives the octets back.
TEST(OctetText, NamesInJsonAndForPeople) {
  const NameCase cases[] = {
      {"ASCII", "photo-1.png", "photo-1.png", "photo-1.png"},
      {"empty", "", "", ""},
      {"valid multibyte UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e.png",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e.png",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e.png"},
      {"the edges of UTF-8", "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\xc2\xa0",
       "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\xc2\xa0",
       "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\xc2\xa0"},
      {"lone 0xff", "bad\xff.png", "bad\\udcff.png", "bad\\xff.png"},
      {"lone continuation octet", "\x80x", "\\udc80x", "\\x80x"},
      {"truncated sequence, then ASCII", "\xe2\x82" "A", "\\udce2\\udc82A", "\\xe2\\x82A"},
      {"truncated at the end", "a\xf0\x9f\x98", "a\\udcf0\\udc9f\\udc98", "a\\xf0\\x9f\\x98"},
      {"overlong two octets", "\xc0\xaf", "\\udcc0\\udcaf", "\\xc0\\xaf"},
      {"overlong three octets", "\xe0\x80\xaf", "\\udce0\\udc80\\udcaf", "\\xe0\\x80\\xaf"},
      {"overlong four octets", "\xf0\x80\x80\xaf", "\\udcf0\\udc80\\udc80\\udcaf",
       "\\xf0\\x80\\x80\\xaf"},
      {"encoded surrogate ED A0 80", "\xed\xa0\x80", "\\udced\\udca0\\udc80",
       "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80",
       "\\xf4\\x90\\x80\\x80"},
      {"F5 and above", "\xf5\xfe", "\\udcf5\\udcfe", "\\xf5\\xfe"},
      {"mixed", "d\xc3\xa9j\xe0\xff\xc3\xa0.png", "d\xc3\xa9j\\udce0\\udcff\xc3\xa0.png",
       "d\xc3\xa9j\\xe0\\xff\xc3\xa0.png"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c", "a\"b\\c"},
      {"control characters", std::string("\t\n\r\x1b[31m\x7f\b\f", 11) + std::string(1, '\0'),
       "\\t\\n\\r\\u001b[31m\x7f\\b\\f\\u0000", "\\t\\n\\r\\x1b[31m\\x7f\\x08\\x0c\\x00"},
      {"C1 control character", "a\xc2\x85" "b\xc2\x9b", "a\xc2\x85" "b\xc2\x9b",
       "a\\u0085b\\u009b"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jsonString(c.octets), "\"" + c.json + "\"");
    EXPECT_EQ(readableText(c.octets), c.readable);
  }
}

TEST(OctetText, Utf8LengthReadsOneCharacter) {
  // Offsets: 'a' at 0, a two-octet character at 1, a three-octet one at 3, a four-octet one at 6
  // to 9, then a lone 0xff at 10; the string is 11 octets long.
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\xff";
  EXPECT_EQ(utf8Length(text, 0), 1u);
  EXPECT_EQ(utf8Length(text, 1), 2u);
  EXPECT_EQ(utf8Length(text, 3), 3u);
  EXPECT_EQ(utf8Length(text, 6), 4u);
  EXPECT_EQ(utf8Length(text, 7), 0u);   // inside a character
  EXPECT_EQ(utf8Length(text, 10), 0u);  // 0xff
  EXPECT_EQ(utf8Length(text, 11), 0u);  // the end
  // Cutting the string to 8 octets leaves only two of the four octets that start at 6, so no
  // complete character is read.
  EXPECT_EQ(utf8Length(text.substr(0, 8), 6), 0u);  // cut short
}

}  // namespace
}  // namespace chaosmix::octet_text
