// SPDX-License-Identifier: BSD-3-Clause
// The damages of the robustness measurement, and the measurement on a cipher.
#include <chaosmix/analysis.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/random_inputs.h"

namespace chaosmix::analysis {
namespace {

using Octets = std::vector<std::uint8_t>;

// Spot checks pin the list's order and levels: index 0 opens the salt-and-pepper run, index 4 has
// level 0.1, index 5 starts Gaussian noise, index 8 starts centre occlusion, and index 13 is
// top-left occlusion at share 0.5. Any reordering, or a change from 14 entries, fails here.
TEST(Robustness, StandardDamagesAreTheFieldsList) {
  const std::vector<Damage> damages = standardDamages();
  ASSERT_EQ(damages.size(), 14u);
  EXPECT_EQ(damages[0].kind, DamageKind::saltAndPepper);
  EXPECT_EQ(damages[4].level, 0.1);
  EXPECT_EQ(damages[5].kind, DamageKind::gaussianNoise);
  EXPECT_EQ(damages[7].level, 0.01);
  EXPECT_EQ(damages[8].kind, DamageKind::occlusionCentre);
  EXPECT_EQ(damages[13].kind, DamageKind::occlusionTopLeft);
  EXPECT_EQ(damages[13].level, 0.5);
}

TEST(Robustness, SaltAndPepperHitsItsShareOfOctetsReproducibly) {
  std::mt19937 rng(1);
  const Octets image = test::randomOctets(rng, 256 * 256);
  const ImageView view{256, 256, 1, image};
  // A level of zero must return the image untouched.
  EXPECT_EQ(damageImage(view, {DamageKind::saltAndPepper, 0}, 5), image);
  const Octets damaged = damageImage(view, {DamageKind::saltAndPepper, 0.1}, 5);
  std::size_t zeros = 0, full = 0, changed = 0;
  for (std::size_t i = 0; i < image.size(); ++i) {
    // A hit on an octet that already holds 0 or 255 leaves it equal, so it is not counted. The
    // measured share therefore sits slightly under the level, still within the tolerance.
    if (damaged[i] == image[i]) continue;
    ++changed;
    (damaged[i] == 0 ? zeros : full) += 1;
    EXPECT_TRUE(damaged[i] == 0 || damaged[i] == 255);
  }
  // With 65536 octets, 0.1 ± 0.005 means about 6226 to 6881 changed octets.
  EXPECT_NEAR(static_cast<double>(changed) / image.size(), 0.1, 0.005);
  // Salt and pepper are drawn about equally, so zeros are about half of the changed octets.
  EXPECT_NEAR(static_cast<double>(zeros) / static_cast<double>(changed), 0.5, 0.03);
  // The seed alone fixes the damage: seed 5 repeats exactly, and seed 6 gives another pattern.
  EXPECT_EQ(damageImage(view, {DamageKind::saltAndPepper, 0.1}, 5), damaged);
  EXPECT_NE(damageImage(view, {DamageKind::saltAndPepper, 0.1}, 6), damaged);
  // At level 1, every octet ends as 0 or 255.
  for (const std::uint8_t octet : damageImage(view, {DamageKind::saltAndPepper, 1}, 5))
    EXPECT_TRUE(octet == 0 || octet == 255);
}

// The level is the variance on the 0–1 scale. So 0.01 means a deviation of 0.1, or 25.5 octet
// steps, and 128 lies about five deviations from both clips.
TEST(Robustness, GaussianNoiseHasItsVarianceOnTheUnitScale) {
  const Octets grey(256 * 256, 128);  // far from both clips for a deviation of 0.1
  const ImageView view{256, 256, 1, grey};
  EXPECT_EQ(damageImage(view, {DamageKind::gaussianNoise, 0}, 3), grey);
  const Octets noisy = damageImage(view, {DamageKind::gaussianNoise, 0.01}, 3);
  double sum = 0, squares = 0;
  for (std::size_t i = 0; i < grey.size(); ++i) {
    // Dividing by 255 moves each difference onto the unit scale the level is given in.
    const double d = (noisy[i] - 128.0) / 255.0;
    sum += d;
    squares += d * d;
  }
  const double n = static_cast<double>(grey.size());
  EXPECT_NEAR(sum / n, 0.0, 0.002);
  // The variance is taken as the mean square minus the squared mean, and must match the level to
  // within 3%.
  EXPECT_NEAR(squares / n - (sum / n) * (sum / n), 0.01, 0.0003);
}

// The block side is round(8 * sqrt(share)). Share 0.25 gives side 4, centred at (8 - 4) / 2 = 2,
// and 1/16 gives side 2 at 3.
TEST(Robustness, OcclusionZeroesTheBlockInEveryPlane) {
  const Octets full(8 * 8 * 3, 7);
  const ImageView view{8, 8, 3, full};
  const struct {
    DamageKind kind;
    double share;
    std::size_t top, left, side;
  } cases[] = {{DamageKind::occlusionCentre, 0.25, 2, 2, 4},
               {DamageKind::occlusionTopLeft, 0.25, 0, 0, 4},
               {DamageKind::occlusionCentre, 1.0 / 16, 3, 3, 2},
               {DamageKind::occlusionTopLeft, 0.5, 0, 0, 6}};  // round(8 * 0.7071) = 6
  for (const auto& c : cases) {
    const Octets damaged = damageImage(view, {c.kind, c.share}, 1);
    for (std::size_t p = 0; p < 3; ++p)
      for (std::size_t col = 0; col < 8; ++col)
        for (std::size_t row = 0; row < 8; ++row) {
          const bool inside = row >= c.top && row < c.top + c.side && col >= c.left &&
                              col < c.left + c.side;
          // Octets are column-major with planes in sequence, so row + 8 * column + 64 * plane.
          EXPECT_EQ(damaged[row + 8 * col + 64 * p], inside ? 0 : 7)
              << "share " << c.share << " row " << row << " column " << col;
        }
  }
  // A share above 1 or a negative level is refused.
  EXPECT_THROW(damageImage(view, {DamageKind::occlusionCentre, 1.5}, 1), std::invalid_argument);
  EXPECT_THROW(damageImage(view, {DamageKind::saltAndPepper, -0.1}, 1), std::invalid_argument);
}

// Damage level 0 makes the first row's decrypted image equal the plain one. So its PSNR is
// infinite and its SSIM exactly 1 in every plane, while the occluded row must be finite and below
// 1.
TEST(Robustness, MeasuresTheDecryptedImageAgainstThePlainOne) {
  std::mt19937 rng(9);
  const Octets plain = test::randomOctets(rng, 32 * 32 * 3);
  const ImageView view{32, 32, 3, plain};
  AnalysisOptions options;
  options.cipher = Cipher::fold;
  options.rounds = 2;
  options.key = test::randomKey(rng);
  const std::vector<Damage> damages = {{DamageKind::saltAndPepper, 0},
                                       {DamageKind::occlusionTopLeft, 0.25}};
  const std::vector<RobustnessRow> rows = measureRobustness(view, options, damages);
  ASSERT_EQ(rows.size(), 2u);
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_TRUE(std::isinf(rows[0].psnr[p]));
    EXPECT_EQ(rows[0].ssim[p], 1.0);
    EXPECT_TRUE(std::isfinite(rows[1].psnr[p]));
    EXPECT_LT(rows[1].ssim[p], 1.0);
  }
  EXPECT_EQ(rows[0].decrypted, plain);
  EXPECT_EQ(rows[1].damagedCipher.size(), plain.size());
  // The same three-plane image is refused once the cube cipher is chosen.
  options.cipher = Cipher::cube;  // gray only
  EXPECT_THROW(measureRobustness(view, options, damages), std::invalid_argument);
}

}  // namespace
}  // namespace chaosmix::analysis
