// SPDX-License-Identifier: BSD-3-Clause
// Robustness: damage the cipher image (salt and pepper, Gaussian noise, occlusion), decrypt it,
// and measure PSNR and SSIM of the result against the plain image.
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis.h>

#include "analysis/robustness.h"

#include "analysis/analysis_input.h"
#include "analysis/parallel_calls.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <stdexcept>

namespace chaosmix::analysis {

namespace {

// A uniform draw from [0, 1): the 53 high bits of one output.
double uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

// A standard normal draw (Box-Muller, cosine branch; 1 - u keeps the logarithm finite).
double normal(std::mt19937_64& rng) {
  const double u1 = 1.0 - uniform(rng);
  const double u2 = uniform(rng);
  // Only the cosine branch is used, so each normal draw takes two uniform draws and the sine
  // partner is never produced.
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// Zeroes a rectangle whose sides are each sqrt(share) of the image's, so its area is about share
// of the image. For a 64 x 64 image at share 1/4, side is 0.5, height and width are 32, and
// centred gives top = left = 16, covering rows and columns 16..47. Octets are column-major with
// planes stacked (r + rows * c + cells * p), and the same rectangle is cleared in every plane.
void occlude(std::vector<std::uint8_t>& octets, const ImageView& image, double share,
             bool centred) {
  const double side = std::sqrt(share);
  const auto height =
      static_cast<std::size_t>(std::floor(static_cast<double>(image.rows) * side + 0.5));
  const auto width =
      static_cast<std::size_t>(std::floor(static_cast<double>(image.columns) * side + 0.5));
  // With share in 0..1, height and width never exceed rows and columns, so these subtractions
  // cannot wrap.
  const std::size_t top = centred ? (image.rows - height) / 2 : 0;
  const std::size_t left = centred ? (image.columns - width) / 2 : 0;
  for (std::size_t p = 0; p < image.planes; ++p)
    for (std::size_t c = left; c < left + width; ++c)
      for (std::size_t r = top; r < top + height; ++r)
        octets[r + image.rows * c + image.cells() * p] = 0;
}

}  // namespace

// Gives 14 damages in a fixed order: five salt and pepper, three Gaussian, three centred
// occlusions, then three top-left ones. The order matters because measureRobustness seeds damage i
// with seed + i, and the charts group the kinds in the order they first appear.
std::vector<Damage> standardDamages() {
  std::vector<Damage> damages;
  for (const double density : {0.001, 0.005, 0.01, 0.05, 0.1})
    damages.push_back({DamageKind::saltAndPepper, density});
  for (const double variance : {0.0001, 0.001, 0.01})
    damages.push_back({DamageKind::gaussianNoise, variance});
  for (const DamageKind kind : {DamageKind::occlusionCentre, DamageKind::occlusionTopLeft})
    for (const double share : {1.0 / 16, 1.0 / 4, 1.0 / 2}) damages.push_back({kind, share});
  return damages;
}

// Returns a damaged copy and leaves the view's octets untouched. The draws use only the raw
// std::mt19937_64 output, so the same image, damage and seed always give the same octets.
std::vector<std::uint8_t> damageImage(const ImageView& image, const Damage& damage,
                                      std::uint64_t seed) {
  image.validate();
  // The negated form also rejects a NaN level, which fails both comparisons.
  if (!(damage.level >= 0 && damage.level <= 1))
    throw std::invalid_argument("a damage level must lie in 0..1");
  std::vector<std::uint8_t> octets(image.octets.begin(), image.octets.end());
  std::mt19937_64 rng(seed);
  switch (damage.kind) {
    case DamageKind::saltAndPepper:
      // Each octet takes exactly one draw. Below level/2 it becomes 0, and from level/2 up to
      // level it becomes 255, so about a share `level` of octets is replaced, half of each kind.
      // At 0.01, u < 0.005 gives 0 and u < 0.01 gives 255.
      for (std::uint8_t& octet : octets) {
        const double u = uniform(rng);
        if (u < damage.level / 2)
          octet = 0;
        else if (u < damage.level)
          octet = 255;
      }
      break;
    case DamageKind::gaussianNoise: {
      // The level is a variance on the 0..1 intensity scale, so the deviation is its root:
      // variance 0.01 gives 0.1, about 25.5 grey levels.
      const double deviation = std::sqrt(damage.level);
      for (std::uint8_t& octet : octets) {
        // Works on the 0..1 scale, then clips and rounds to the nearest octet. For 128 plus one
        // deviation of 0.1, the value is 0.60196, which is 153.5 after scaling and becomes 154.
        const double value = static_cast<double>(octet) / 255.0 + deviation * normal(rng);
        const double clipped = std::fmin(1.0, std::fmax(0.0, value));
        octet = static_cast<std::uint8_t>(std::floor(clipped * 255.0 + 0.5));
      }
      break;
    }
    case DamageKind::occlusionCentre:
    case DamageKind::occlusionTopLeft:
      // The level is passed as the occluded share of the area.
      occlude(octets, image, damage.level, damage.kind == DamageKind::occlusionCentre);
      break;
  }
  return octets;
}

namespace {

bool isOcclusion(DamageKind kind) {
  return kind == DamageKind::occlusionCentre || kind == DamageKind::occlusionTopLeft;
}

}  // namespace

// A level that is exactly the double 1/n, such as 0.25 (n = 4), becomes "1/4". For 0.3, n rounds
// to 3, but 1/3 != 0.3, so "%g" gives "0.3". The 1e6 cap keeps n inside the long conversion.
std::string damageLevelText(const Damage& damage) {
  char level[32];
  std::snprintf(level, sizeof level, "%g", damage.level);
  // level > 0 keeps 1.0 / level from dividing by zero.
  if (isOcclusion(damage.kind) && damage.level > 0) {
    const double n = std::floor(1.0 / damage.level + 0.5);
    if (n >= 1 && n <= 1e6 && 1.0 / n == damage.level)
      return "1/" + std::to_string(static_cast<long>(n));
  }
  return level;
}

// The trailing return only serves a kind outside the four enumerators, and it yields the bare
// level text.
std::string damageName(const Damage& damage) {
  const std::string level = damageLevelText(damage);
  switch (damage.kind) {
    case DamageKind::saltAndPepper: return "salt and pepper, density " + level;
    case DamageKind::gaussianNoise: return "Gaussian noise, variance " + level;
    case DamageKind::occlusionCentre: return "occlusion of " + level + ", centre";
    case DamageKind::occlusionTopLeft: return "occlusion of " + level + ", top left";
  }
  return level;
}

const char* damageKindName(DamageKind kind) {
  switch (kind) {
    case DamageKind::saltAndPepper: return "salt_and_pepper";
    case DamageKind::gaussianNoise: return "gaussian_noise";
    case DamageKind::occlusionCentre: return "occlusion_centre";
    case DamageKind::occlusionTopLeft: return "occlusion_top_left";
  }
  return "";
}

// Keeps digits and lowercase letters and turns every other character into '_'. "1/4" gives
// occlusion_centre_1_4, "0.001" gives salt_and_pepper_0_001, and "1e-05" gives
// gaussian_noise_1e_05.
std::string damageId(const Damage& damage) {
  std::string id = damageKindName(damage.kind);
  id += '_';
  for (const char c : damageLevelText(damage))
    id += (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ? c : '_';
  return id;
}

namespace {

// Applies the same 0..1 rule as damageImage, but to the whole list before any encryption or
// threaded work starts.
void checkLevels(std::span<const Damage> damages) {
  for (const Damage& damage : damages)
    if (!(damage.level >= 0 && damage.level <= 1))
      throw std::invalid_argument("a damage level must lie in 0..1");
}

}  // namespace

std::vector<RobustnessRow> measureRobustness(const ImageView& plain, const ImageCipher& cipher,
                                             std::uint64_t seed, std::span<const Damage> damages,
                                             std::span<const std::uint8_t> cipherOctets,
                                             std::size_t threads) {
  checkLevels(damages);
  // The cipher octets take the plain image's shape, and the view is validated before any damage is
  // made from it.
  const ImageView cipherView{plain.rows, plain.columns, plain.planes, cipherOctets};
  cipherView.validate();
  // Damage i draws from its own seed: the rows are independent, made on the threads.
  std::vector<RobustnessRow> rows(damages.size());
  // Rows are sized up front and each index writes only its own row, seeded with seed + i, so the
  // result does not depend on the thread count or the order of work.
  forEachIndex(rows.size(), callThreads(cipher, threads), [&](std::size_t i) {
    RobustnessRow& row = rows[i];
    row.damage = damages[i];
    row.damagedCipher = damageImage(cipherView, damages[i], seed + i);
    row.decrypted = cipher.decrypt(row.damagedCipher);
    const ImageView decrypted{plain.rows, plain.columns, plain.planes, row.decrypted};
    // PSNR is taken plane by plane here, while SSIM comes per plane from ssimPerPlane.
    for (std::size_t p = 0; p < plain.planes; ++p)
      row.psnr.push_back(psnr(plain.plane(p), decrypted.plane(p)));
    row.ssim = ssimPerPlane(plain, decrypted);
  });
  return rows;
}

// Encrypts the plain image with the given cipher and measures on a single thread, the default of
// the full overload.
std::vector<RobustnessRow> measureRobustness(const ImageView& plain, const ImageCipher& cipher,
                                             std::uint64_t seed,
                                             std::span<const Damage> damages) {
  validateAnalysisInput(plain, cipher);
  // Checking before encrypt lets a bad level fail without paying for the encryption; the inner
  // call checks again.
  checkLevels(damages);
  return measureRobustness(plain, cipher, seed, damages, cipher.encrypt(plain.octets));
}

std::vector<RobustnessRow> measureRobustness(const ImageView& plain,
                                             const AnalysisOptions& options,
                                             std::span<const Damage> damages) {
  // The cipher is built from the options, which also supply the seed and the thread count.
  const BuiltinCipher cipher = analysedCipher(plain, options);
  checkLevels(damages);
  return measureRobustness(plain, cipher, options.seed, damages, cipher.encrypt(plain.octets),
                           options.threads);
}

}  // namespace chaosmix::analysis
