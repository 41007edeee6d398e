// SPDX-License-Identifier: BSD-3-Clause
// analyze over an image set: the names of the report pages, and one prepared cipher per image
// shape shared by the workers.

#include "cli/analyze_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace chaosmix::cli {
namespace {

namespace fs = std::filesystem;

TEST(ReportPageNames, SafeUniqueAndNeverTheIndex) {
  const std::vector<std::string> images = {
      "a/camera.png", "b/camera.png", "camera.tif", "Camera.ppm", "index.png",
      "x/../odd name, \"q\" é.pgm", ".hidden", "-dash.png", "dir/", "CAMERA-2.png"};
  const std::vector<std::string> expected = {
      "camera.html", "camera-2.html", "camera-3.html", "Camera-4.html", "index-2.html",
      "odd_name___q____.html", "_hidden.html", "_dash.html", "image.html", "CAMERA-2-2.html"};
  EXPECT_EQ(reportPageNames(images), expected);
}

class AnalyzeSet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "chaosmix-set-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A PGM (planes 1) or PPM (planes 3) of random octets.
  std::string writeImage(const std::string& name, std::size_t width, std::size_t height,
                         std::size_t planes, unsigned seed) {
    const fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out << (planes == 1 ? "P5" : "P6") << '\n' << width << ' ' << height << "\n255\n";
    std::mt19937 generator(seed);
    for (std::size_t i = 0; i < width * height * planes; ++i)
      out.put(static_cast<char>(generator()));
    return path.string();
  }

  fs::path dir_;
};

TEST_F(AnalyzeSet, PreparesOneCipherPerShapeAndGoesOnAfterABadFile) {
  AnalyzeSetOptions options;
  options.images = {writeImage("g1.pgm", 48, 40, 1, 1), writeImage("g2.pgm", 48, 40, 1, 2),
                    writeImage("h1.pgm", 30, 20, 1, 3), (dir_ / "missing.pgm").string(),
                    writeImage("g3.pgm", 48, 40, 1, 4), writeImage("c1.ppm", 48, 40, 3, 5),
                    writeImage("h2.pgm", 30, 20, 1, 6)};
  options.analysis.cipher = Cipher::fold;
  options.analysis.rounds = 2;
  options.jobs = 2;
  for (const Cipher cipher : {Cipher::fold, Cipher::cube}) {
    options.analysis.cipher = cipher;
    CipherCache cache(cipher, options.analysis.key, options.analysis.rounds, LossyPolicy::allow,
                      4);
    Console console(false);
    const std::vector<analysis::SetImage> images = analyzeImageSet(options, cache, console);
    ASSERT_EQ(images.size(), options.images.size());
    // Fold: 40 x 48 gray, 20 x 30 gray, 40 x 48 colour. Cube: the two gray shapes (it refuses
    // the colour image before anything is prepared for it).
    EXPECT_EQ(cache.preparations(), cipher == Cipher::fold ? 3u : 2u);
    for (std::size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(images[i].name, options.images[i]);
      const bool fails = i == 3 || (cipher == Cipher::cube && i == 5);
      EXPECT_EQ(images[i].error.empty(), !fails) << options.images[i] << ": " << images[i].error;
      EXPECT_EQ(images[i].report.rows.empty(), fails) << options.images[i];
      EXPECT_TRUE(images[i].page.empty());
    }
    EXPECT_NE(images[3].error.find("No such file"), std::string::npos) << images[3].error;
    if (cipher == Cipher::cube) {
      EXPECT_NE(images[5].error.find("gray images only"), std::string::npos) << images[5].error;
    }
  }
}

}  // namespace
}  // namespace chaosmix::cli
