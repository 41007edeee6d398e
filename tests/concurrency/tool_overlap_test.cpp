// SPDX-License-Identifier: BSD-3-Clause
// The tool's single-file path with the cipher prepared beside the decoding (cli/transform.h):
// the same output octets, notices and errors as the cipher prepared after it, and as the path
// through the host layout, for both ciphers,
// gray and colour, several sizes, PNG and PGM/PPM, encrypt and decrypt; a read error still
// reported before the preparation's own; an early preparation for another shape dropped. In
// the tsan preset ThreadSanitizer watches the preparation's thread beside the decoding.

#include "cli/transform.h"

#include <chaosmix/imagefile/image_file.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace chaosmix::cli {
namespace {

using namespace imagefile;

const CipherKey kKey = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// What the tool makes of one file: the notices, the output file's octets or the error text.
struct Outcome {
  std::vector<std::string> notices;
  std::vector<std::uint8_t> output;
  std::string error;
  bool early = false;  // whether a preparation was started beside the decoding

  bool operator==(const Outcome& other) const {
    return notices == other.notices && output == other.output && error == other.error;
  }
};

// The single-file path of encrypt/decrypt (cipher_command.cpp), up to the octets it writes: the
// image in its file's order from the reader through the cipher to the writer.
Outcome runFile(const std::filesystem::path& input, Direction direction,
                const CipherSettings& settings, bool prepareAhead) {
  Outcome outcome;
  try {
    std::unique_ptr<EarlyPreparation> early;
    DecodedLaidOutImage decoded =
        readImagePreparing(input, direction, settings, prepareAhead, early);
    outcome.early = early != nullptr;
    outcome.notices = decoded.notices;
    LaidOutResult result = transformImage(std::move(decoded.image), direction, settings, nullptr,
                                          kCipherColourAdvice, early.get());
    outcome.notices.insert(outcome.notices.end(), result.notices.begin(), result.notices.end());
    const EncodeEffort effort =
        direction == Direction::encrypt ? EncodeEffort::fast : EncodeEffort::compact;
    std::vector<std::uint8_t> storage;
    const std::span<const std::uint8_t> content =
        encodeLaidOut(result.image, defaultOutputFormat(decoded.format), effort, storage);
    outcome.output.assign(content.begin(), content.end());
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  return outcome;
}

// The same through the host layout: the image converted after the reading and before the
// writing, as the tool's path once was and the other doors still are.
Outcome runFileInHostLayout(const std::filesystem::path& input, Direction direction,
                            const CipherSettings& settings) {
  Outcome outcome;
  try {
    const DecodedImage decoded = readImageFile(input);
    outcome.notices = decoded.notices;
    const TransformResult result = transformImage(decoded.image, direction, settings);
    outcome.notices.insert(outcome.notices.end(), result.notices.begin(), result.notices.end());
    const EncodeEffort effort =
        direction == Direction::encrypt ? EncodeEffort::fast : EncodeEffort::compact;
    outcome.output = encodeImage(result.image, defaultOutputFormat(decoded.format), effort);
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  return outcome;
}

class ToolOverlap : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("chaosmix-tool-overlap-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& octets) {
    const std::filesystem::path path = directory_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(octets.data()),
               static_cast<std::streamsize>(octets.size()));
    return path;
  }

  std::filesystem::path directory_;
};

Image randomImage(std::size_t rows, std::size_t columns, std::size_t planes, unsigned seed) {
  std::mt19937 generator(seed);
  Image image{rows, columns, planes, std::vector<std::uint8_t>(rows * columns * planes)};
  for (std::uint8_t& octet : image.octets) octet = static_cast<std::uint8_t>(generator());
  return image;
}

TEST_F(ToolOverlap, GivesTheOctetsOfThePreparationAfterTheDecoding) {
  struct Size {
    std::size_t rows, columns;
  };
  int checked = 0;
  for (const Size size : {Size{1, 1}, Size{37, 23}, Size{256, 200}, Size{512, 512}})
    for (const std::size_t planes : {std::size_t{1}, std::size_t{3}})
      for (const bool png : {true, false}) {
        const Image image = randomImage(size.rows, size.columns, planes,
                                        static_cast<unsigned>(size.rows * 7 + planes));
        const std::string name = std::to_string(size.rows) + "x" +
                                 std::to_string(size.columns) + "x" + std::to_string(planes);
        const std::filesystem::path file =
            png ? write(name + ".png", encodePng(image, EncodeEffort::fast))
                : write(name + (planes == 1 ? ".pgm" : ".ppm"), encodePnm(image));
        for (const Cipher cipher : {Cipher::cube, Cipher::fold})
          for (const std::int32_t rounds : {1, 3})
            for (const Direction direction : {Direction::encrypt, Direction::decrypt}) {
              SCOPED_TRACE(file.filename().string() + " " + cipherName(cipher) + " rounds " +
                           std::to_string(rounds) +
                           (direction == Direction::encrypt ? " encrypt" : " decrypt"));
              const CipherSettings settings{cipher, rounds, kKey, false};
              const Outcome after = runFile(file, direction, settings, false);
              const Outcome beside = runFile(file, direction, settings, true);
              EXPECT_FALSE(after.early);
              EXPECT_TRUE(beside.early);
              EXPECT_EQ(beside, after) << beside.error << " / " << after.error;
              const Outcome host = runFileInHostLayout(file, direction, settings);
              EXPECT_EQ(after, host) << after.error << " / " << host.error;
              // Colour refused by the cube cipher, or its lossy refusal: the same text.
              if (cipher == Cipher::cube && planes == 3)
                EXPECT_NE(beside.error.find("gray images only"), std::string::npos);
              else if (after.error.empty())
                ++checked;
            }
      }
  EXPECT_GE(checked, 40);  // most cases produce an output (small cube images may be lossy)
}

TEST_F(ToolOverlap, ReportsReadErrorsBeforeThePreparationsOwn) {
  const Image colour = randomImage(64, 48, 3, 5);
  const std::vector<std::uint8_t> png = encodePng(colour, EncodeEffort::fast);
  std::vector<std::uint8_t> ppm = encodePnm(colour);
  ppm.push_back(0);  // data after the image
  const std::vector<std::uint8_t> truncated(png.begin(), png.begin() + 400);
  const std::filesystem::path files[] = {
      write("truncated.png", truncated),
      write("trailing.ppm", ppm),
      write("colour.png", png),
  };
  // Each header tells the shape, so the preparation starts beside the decoding (and the cube
  // cipher's refusal of a colour image is on its way) before the read fails.
  for (const auto& head : {truncated, ppm, png})
    EXPECT_EQ(peekImageShape(head), (ImageShape{64, 48, 3}));
  const CipherSettings cube{Cipher::cube, 1, kKey, false};
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const Outcome after = runFile(file, Direction::encrypt, cube, false);
    const Outcome beside = runFile(file, Direction::encrypt, cube, true);
    EXPECT_EQ(beside, after);
    EXPECT_FALSE(beside.error.empty());
  }
  EXPECT_NE(runFile(files[0], Direction::encrypt, cube, true).error.find("truncated"),
            std::string::npos);
  EXPECT_NE(runFile(files[1], Direction::encrypt, cube, true).error.find("data after"),
            std::string::npos);
  EXPECT_NE(runFile(files[2], Direction::encrypt, cube, true).error.find("gray images only"),
            std::string::npos);
}

// Should a header ever tell another shape than the decoded image's, the early preparation (and
// its error) is dropped and the cipher prepared for the image.
TEST_F(ToolOverlap, DropsAnEarlyPreparationForAnotherShape) {
  const Image gray = randomImage(40, 30, 1, 9);
  const CipherSettings cube{Cipher::cube, 2, kKey, false};
  const TransformResult expected = transformImage(gray, Direction::decrypt, cube);
  for (const ImageShape wrong : {ImageShape{30, 40, 1}, ImageShape{40, 30, 3}}) {
    EarlyPreparation early(cube, Direction::decrypt, wrong);  // the colour one fails
    const TransformResult result =
        transformImage(gray, Direction::decrypt, cube, nullptr, kCipherColourAdvice, &early);
    EXPECT_EQ(result.image.octets, expected.image.octets);
    EXPECT_EQ(result.notices, expected.notices);
  }
  // Left untaken, it is joined by its destructor.
  { EarlyPreparation unused(cube, Direction::encrypt, {512, 512, 1}); }
}

}  // namespace
}  // namespace chaosmix::cli
