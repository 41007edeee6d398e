// SPDX-License-Identifier: BSD-3-Clause
// Key texts: both accepted forms, and every way a text can fail to be a key.

#include <chaosmix/imagefile/key_text.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace chaosmix::imagefile {
namespace {

// Key octets 0 to 15, which every accepted form below must parse to.
constexpr CipherKey kCounting = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// One accepted text and the 16 octets it must give.
struct GoodKey {
  const char* text;
  CipherKey expected;
};

// The hex form takes 32 digits in either case. The decimal form takes 16 values split by commas,
// blanks or newlines, optionally in brackets. Surrounding whitespace is ignored in both. The last
// two cases check octets other than the counting ones, and that 007 still reads as 7.
TEST(KeyParse, AcceptsBothForms) {
  const GoodKey cases[] = {
      {"000102030405060708090a0b0c0d0e0f", kCounting},
      {"000102030405060708090A0B0C0D0E0F", kCounting},
      {"  000102030405060708090a0b0c0d0e0f\n", kCounting},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", kCounting},
      {"0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15\n", kCounting},
      {"[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]", kCounting},
      {"[0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15]", kCounting},
      {"0 1 2 3 4 5 6 7\n8 9 10 11 12 13 14 15\n", kCounting},
      {"[ 0, 1 2,3  4 5 6 7 8 9 10 11 12 13 14 15 ]", kCounting},
      {"ff00ff00ff00ff00ff00ff00ff00ff01",
       {255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 1}},
      {"255,0,0,0,0,0,0,0,0,0,0,0,0,0,0,007",
       {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}},
  };
  for (const GoodKey& c : cases) EXPECT_EQ(parseKey(c.text), c.expected) << c.text;
}

// A refused text and a fragment its message must hold.
struct BadKey {
  const char* text;
  const char* fragment;
};

// Counts in the messages follow the separators. A trailing comma adds an empty 17th value, "[]"
// holds one empty value, and a space splits the hex text into 2 decimal values. Values are
// numbered from 1, so a bad fourth entry is value 4.
TEST(KeyParse, RefusesWithReasonAndNeverQuotesTheKey) {
  const BadKey cases[] = {
      {"", "empty"},
      {"   ", "empty"},
      {"000102030405060708090a0b0c0d0e", "30 hex digits; it needs 32"},
      {"000102030405060708090a0b0c0d0e0f00", "34 hex digits; it needs 32"},
      {"000102030405060708090a0b0c0d0e0g", "not a hex digit"},
      {"0x0102030405060708090a0b0c0d0e0f", "not a hex digit"},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14", "15 values; it needs 16"},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", "17 values; it needs 16"},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,256", "value 16 is not an integer 0..255"},
      {"0,1,2,-3,4,5,6,7,8,9,10,11,12,13,14,15", "value 4 is not an integer 0..255"},
      {"0,1,2,3.5,4,5,6,7,8,9,10,11,12,13,14,15", "value 4 is not an integer 0..255"},
      {"0,1,2,,4,5,6,7,8,9,10,11,12,13,14,15", "value 4 is not an integer 0..255"},
      {"0,1,2,1000,4,5,6,7,8,9,10,11,12,13,14,15", "value 4 is not an integer 0..255"},
      {"[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", "does not close"},
      {"0 1 2 3 4 5 6 7 8 9 10 11 12 13 14", "15 values; it needs 16"},
      {"[]", "1 value; it needs 16"},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,", "17 values"},
      {"0001020304050607 08090a0b0c0d0e0f", "2 values; it needs 16"},
  };
  for (const BadKey& c : cases) {
    try {
      parseKey(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const KeyError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.fragment), std::string::npos) << c.text << " -> " << message;
      // Texts of 8 characters or fewer, such as "" or "[]", could turn up in any message by
      // chance, so only longer texts are checked for being quoted.
      if (std::string(c.text).size() > 8) {
        EXPECT_EQ(message.find(c.text), std::string::npos) << message;
      }
    }
  }
}

// Each file name carries the process id, so test runs at the same time do not share files.
TEST(KeyParse, ReadsKeyFilesAndNamesThemInErrors) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::filesystem::path good = dir / ("chaosmix-key-good-" + std::to_string(::getpid()));
  const std::filesystem::path bad = dir / ("chaosmix-key-bad-" + std::to_string(::getpid()));
  const std::filesystem::path big = dir / ("chaosmix-key-big-" + std::to_string(::getpid()));
  auto write = [](const std::filesystem::path& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  write(good, "000102030405060708090a0b0c0d0e0f\n");
  write(bad, "0,1,2\n");
  // 5000 blanks hold no key, yet the file must be refused as too large, so the size is checked
  // before the text is parsed.
  write(big, std::string(5000, ' '));
  EXPECT_EQ(readKeyFile(good), kCounting);
  // Each failure must name the file's path and say why it failed.
  const std::pair<std::filesystem::path, const char*> failures[] = {
      {bad, "3 values"}, {big, "too large"}, {dir / "chaosmix-no-such-key-file", "cannot open"}};
  for (const auto& [path, fragment] : failures) {
    try {
      readKeyFile(path);
      ADD_FAILURE() << "accepted " << path;
    } catch (const KeyError& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove(good);
  std::filesystem::remove(bad);
  std::filesystem::remove(big);
}

// A key typed where its file's name belongs is never echoed: a name, or a part of its path,
// made only of key-text characters with 8 hex digits or more may be a key (or a part of one).
TEST(KeyParse, TellsNamesThatMayBeKeys) {
  // 3a915c07 has eight hex digits and counts as a possible key; 3a915c0 has seven and does not.
  // One path part, as in keys/DEADBEEFCAFE/k, is enough.
  const std::pair<const char*, bool> names[] = {
      {"000102030405060708090a0b0c0d0e0f", true},
      {"3a915c07", true},  // the start of a key
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", true},
      {"[12 250 7 1 2 3 4 5 6 7 8 9 10 11 12 13]", true},
      {"/tmp/000102030405060708090a0b0c0d0e0f", true},
      {"keys/DEADBEEFCAFE/k", true},
      {"my.key", false},
      {"/home/ada/keys/k1.txt", false},
      {"3a915c0", false},  // seven hex digits
      {"backup-2024-01-02.key", false},
      {"", false},
  };
  for (const auto& [name, keyLike] : names) EXPECT_EQ(mayHoldAKey(name), keyLike) << name;
  // The path's last part is a whole key, so the error must say the file cannot be opened without
  // echoing any part of it.
  try {
    readKeyFile("/nonexistent/000102030405060708090a0b0c0d0e0f");
    ADD_FAILURE() << "read";
  } catch (const KeyError& e) {
    EXPECT_EQ(std::string(e.what()).find("0102030405"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("cannot open the key file"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace chaosmix::imagefile
