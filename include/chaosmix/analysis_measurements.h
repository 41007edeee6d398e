// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The analysis's measurements: the images they take, the field's standard measurements
// (histogram, entropy, adjacent-pixel correlation, NPCR/UACI, PSNR, SSIM), the damages of the
// robustness measurement, the differentials over many changed pixels and key bits, and the
// whole analysis of a cipher on an image (analyzeCipher) and of two images (compareImages).
//
// Images are 8-bit, in host layout: column-major (cell = row + rows * column), plane after
// plane. Every measurement works on one plane at a time.

#include <chaosmix/analysis_export.h>
#include <chaosmix/analysis_report.h>
#include <chaosmix/analysis_statistics.h>
#include <chaosmix/cipher.h>
#include <chaosmix/image_cipher.h>
#include <chaosmix/interruption.h>
#include <chaosmix/key.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chaosmix::analysis {

// ---------------------------------------------------------------------------------------------
// Images

// Every function that takes an ImageView validates it first: a view whose octets are not
// exactly rows * columns * planes (or whose shape overflows) is refused with
// std::invalid_argument, never read out of bounds.
struct CHAOSMIX_ANALYSIS_EXPORT ImageView {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::size_t planes = 1;
  std::span<const std::uint8_t> octets;  // rows * columns * planes

  std::size_t cells() const { return rows * columns; }
  // Throws std::invalid_argument naming the mismatch.
  void validate() const;
  // Plane p (validates the view; std::out_of_range for p >= planes).
  std::span<const std::uint8_t> plane(std::size_t p) const;
};

// rows * columns (* planes); throws std::invalid_argument when the product overflows.
CHAOSMIX_ANALYSIS_EXPORT std::size_t checkedCellCount(std::size_t rows, std::size_t columns,
                                                      std::size_t planes = 1);

// ---------------------------------------------------------------------------------------------
// Measurements

using Histogram = std::array<std::uint64_t, 256>;

CHAOSMIX_ANALYSIS_EXPORT Histogram histogram(std::span<const std::uint8_t> plane);

// Pearson's statistic against the uniform distribution, 255 degrees of freedom.
CHAOSMIX_ANALYSIS_EXPORT double chiSquareStatistic(const Histogram& h);

// Shannon entropy in bits (0 for an empty histogram).
CHAOSMIX_ANALYSIS_EXPORT double shannonEntropy(const Histogram& h);

// Local Shannon entropy: the mean entropy of `blocks` non-overlapping square blocks of
// blockSide x blockSide pixels drawn at random (seeded) from the grid of whole blocks. When the
// plane holds fewer blocks than asked, all of them are used; `blocksUsed` says how many.
inline constexpr std::size_t kLocalEntropyBlocks = 30;
inline constexpr std::size_t kLocalEntropyBlockSide = 44;  // 1936 pixels
struct LocalEntropy {
  double mean = 0;  // NaN when no block fits
  std::size_t blocksUsed = 0;
  std::size_t blockPixels = 0;
};
CHAOSMIX_ANALYSIS_EXPORT LocalEntropy localShannonEntropy(std::span<const std::uint8_t> plane,
                                                          std::size_t rows, std::size_t columns,
                                                          std::size_t blocks, std::size_t blockSide,
                                                          std::uint64_t seed);

// Correlation coefficients of all adjacent pairs: (r, c)-(r, c+1), (r, c)-(r+1, c) and
// (r, c)-(r+1, c+1). NaN where there is no pair or one side is constant.
struct AdjacentCorrelation {
  double horizontal = 0;
  double vertical = 0;
  double diagonal = 0;
  std::size_t horizontalPairs = 0;
  std::size_t verticalPairs = 0;
  std::size_t diagonalPairs = 0;
};
CHAOSMIX_ANALYSIS_EXPORT AdjacentCorrelation
adjacentCorrelation(std::span<const std::uint8_t> plane, std::size_t rows, std::size_t columns);

// The correlation coefficient of `pairs` distinct adjacent pairs of one direction, drawn at
// random (seeded) from all of them, as MATLAB users of the field compute it; all pairs (the
// coefficient of adjacentCorrelation) when `pairs` is 0 or at least their number. `pairs` of the
// result says how many were used.
enum class Adjacency { horizontal, vertical, diagonal };
struct SampledCorrelation {
  double r = 0;  // NaN where there is no pair or one side is constant
  std::size_t pairs = 0;
};
CHAOSMIX_ANALYSIS_EXPORT SampledCorrelation sampledAdjacentCorrelation(
    std::span<const std::uint8_t> plane, std::size_t rows, std::size_t columns, Adjacency direction,
    std::size_t pairs, std::uint64_t seed);

// NPCR and UACI in percent between two planes of equal size.
struct DifferenceRates {
  double npcr = 0;
  double uaci = 0;
};
CHAOSMIX_ANALYSIS_EXPORT DifferenceRates differenceRates(std::span<const std::uint8_t> a,
                                                         std::span<const std::uint8_t> b);

CHAOSMIX_ANALYSIS_EXPORT std::size_t differingOctets(std::span<const std::uint8_t> a,
                                                     std::span<const std::uint8_t> b);

// Peak signal-to-noise ratio in dB for peak 255; +infinity for equal inputs.
CHAOSMIX_ANALYSIS_EXPORT double psnr(std::span<const std::uint8_t> a,
                                     std::span<const std::uint8_t> b);

// Structural similarity (Wang, Bovik, Sheikh, Simoncelli 2004) of two planes of rows x columns
// octets: local means, variances and covariance under an 11 x 11 Gaussian window (sigma 1.5,
// weights summing to 1), C1 = (0.01 * 255)^2, C2 = (0.03 * 255)^2, averaged over every
// position where the whole window lies inside the image (the authors' "valid" map), without
// downsampling. 1 for equal planes, symmetric, below 1 for any difference. NaN when the image is
// smaller than 11 x 11. Throws std::invalid_argument when a span does not hold rows * columns
// octets.
CHAOSMIX_ANALYSIS_EXPORT double ssim(std::span<const std::uint8_t> a,
                                     std::span<const std::uint8_t> b, std::size_t rows,
                                     std::size_t columns);

// SSIM of two images of the same shape, one value per plane. Throws std::invalid_argument for
// invalid views or different shapes.
CHAOSMIX_ANALYSIS_EXPORT std::vector<double> ssimPerPlane(const ImageView& a, const ImageView& b);

// ---------------------------------------------------------------------------------------------
// Running the analysis

// The changed octets of the differentials beside the first and the last.
inline constexpr std::size_t kDifferentialPositions = 100;

// Where a running analysis is: the part running, as the report's `calls` name the parts, and the
// cipher calls made so far. A door shows it on long runs (a cipher from outside may take
// seconds a call).
struct AnalysisProgress {
  std::string_view part;      // "cipher_image", "detail", "differentials", ...
  std::string_view partName;  // for people: "the differentials: changed octets and key changes"
  std::size_t partIndex = 0;  // from 0
  std::size_t parts = 0;
  std::size_t calls = 0;  // encryptions and decryptions so far, in every part
};
using ProgressReport = std::function<void(const AnalysisProgress&)>;

// What the measurements choose, for any cipher.
struct MeasurementOptions {
  std::uint64_t seed = 1;  // chooses the changed pixels, the flipped key bit and the blocks
  // Changed octets of the plaintext-sensitivity summary besides the first and the last.
  std::size_t positions = kDifferentialPositions;
  // Told at the start of each part and after every cipher call, on the thread making the call
  // (with `threads` above 1 a worker thread of the analysis), one call at a time and with the
  // count of calls growing; empty: nothing is told. An exception it throws ends the analysis.
  ProgressReport progress{};
  // The threads the independent cipher calls are spread over: the changed octets and key
  // changes of the differentials, the damaged decryptions, the probes' encryptions, and the
  // chosen images an attack asks for in one step. 0 or 1 starts no thread; nor does any count
  // for a cipher that is not ImageCipher::callableConcurrently (a cipher from outside). The
  // results are the same whatever the count: everything drawn from the seed is drawn first, and
  // the answers are taken in their order. The speed rows time single calls on one thread. With
  // more than one thread, the cipher's interruption check (chaosmix/interruption.h) and
  // `progress` are called from the worker threads, so both must be safe to call from any
  // thread; the analysis tells `progress` one call at a time.
  std::size_t threads = 1;
  // The caller's own work on the analysed image's cipher image (the tool's randomness tests of
  // its bits), given that image once the analysis has it: with more than one thread (as the
  // cipher calls above) on a thread of its own beside the rest of the analysis, which returns
  // only once it has ended and then rethrows what it threw; otherwise on the calling thread
  // before the rest. It must not call the cipher. Empty: nothing.
  std::function<void(std::span<const std::uint8_t>)> withCipherImage{};
};

// One of chaosmix's own ciphers under a key, and the measurements' choices.
struct AnalysisOptions {
  Cipher cipher = Cipher::fold;
  std::int32_t rounds = 1;
  CipherKey key{};
  std::uint64_t seed = 1;  // chooses the changed pixels, the flipped key bit and the blocks
  // Changed octets of the plaintext-sensitivity summary besides the first and the last.
  std::size_t positions = kDifferentialPositions;
  // Asked between the rounds of every cipher call the measurements make (see
  // chaosmix/interruption.h): when it says stop, the measurement throws Interrupted.
  Interruption interruption{};
  // As MeasurementOptions::progress.
  ProgressReport progress{};
  // As MeasurementOptions::threads; chaosmix's own ciphers can always be called concurrently.
  std::size_t threads = 1;
  // As MeasurementOptions::withCipherImage.
  std::function<void(std::span<const std::uint8_t>)> withCipherImage{};

  MeasurementOptions measurement() const {
    return {seed, positions, progress, threads, withCipherImage};
  }
};

// The cipher that `options` names, prepared for the image's shape, asking options.interruption
// between rounds. The analysis measures a permutation that is not one-to-one rather than
// refusing it (LossyPolicy::allow). Throws std::invalid_argument for an invalid or empty image, a
// plane count other than 1 or 3 (the cube cipher: other than 1) or rounds below 1, and passes on
// the ciphers' own exceptions.
CHAOSMIX_ANALYSIS_EXPORT BuiltinCipher analysedCipher(const ImageView& plain,
                                                      const AnalysisOptions& options);

// ---------------------------------------------------------------------------------------------
// Robustness: how much of the plain image comes back when the cipher image is damaged

// Salt and pepper at 0.001, 0.005, 0.01, 0.05, 0.1; Gaussian noise of variance 0.0001, 0.001,
// 0.01; occlusion of 1/16, 1/4, 1/2, centred and top-left.
CHAOSMIX_ANALYSIS_EXPORT std::vector<Damage> standardDamages();

// The image with the damage applied, in every plane, its random choices drawn from `seed`
// (std::mt19937_64, uniform draws from its 53 high bits, normal ones by Box-Muller). Noise
// decides per octet: salt and pepper sets an octet to 0 when its draw u < level / 2, to 255 when
// u < level; Gaussian noise gives round(255 * clip(octet / 255 + sqrt(level) * z, 0, 1)). An
// occlusion block has round(rows * sqrt(level)) x round(columns * sqrt(level)) cells. Throws
// std::invalid_argument for an invalid view or a level outside 0..1.
CHAOSMIX_ANALYSIS_EXPORT std::vector<std::uint8_t> damageImage(const ImageView& image,
                                                               const Damage& damage,
                                                               std::uint64_t seed);

struct RobustnessRow {
  Damage damage;
  std::vector<double> psnr;  // decrypted against plain, per plane (dB, +infinity when equal)
  std::vector<double> ssim;  // per plane (NaN below 11 x 11)
  std::vector<std::uint8_t> damagedCipher;
  std::vector<std::uint8_t> decrypted;
};

// Encrypts the plain image, and for each damage decrypts the damaged cipher image and compares
// it with the plain one. Damage i draws from the seed options.seed + i. Throws what
// analyzeCipher throws for its input, and std::invalid_argument for a bad damage level.
CHAOSMIX_ANALYSIS_EXPORT std::vector<RobustnessRow> measureRobustness(
    const ImageView& plain, const AnalysisOptions& options, std::span<const Damage> damages);
// The same for any cipher prepared for the plain image's shape.
CHAOSMIX_ANALYSIS_EXPORT std::vector<RobustnessRow> measureRobustness(
    const ImageView& plain, const ImageCipher& cipher, std::uint64_t seed,
    std::span<const Damage> damages);

// ---------------------------------------------------------------------------------------------
// Differentials: plaintext sensitivity at many changed pixels, key sensitivity at every key bit

// NPCR or UACI over many cases, one plane: the mean, the extremes, and how many cases pass the
// test at alpha = 0.05 (NPCR above N*, UACI inside U*).
struct RateSummary {
  double mean = 0;
  double minimum = 0;
  double maximum = 0;
  std::size_t passing = 0;
  std::size_t count = 0;
  // Each case's rate, in the order of the cases (the changed octets, the key changes): what
  // the figures draw.
  std::vector<double> values;
};

struct PlaneDifferentials {
  RateSummary npcr;
  RateSummary uaci;
};

struct Differentials {
  // The changed octets (host order: cell + cells * plane): the first and the last octet of the
  // image, then `positions` more drawn from the seed, all distinct (every octet when the image
  // holds fewer). Each is changed by one (255 becomes 254), one at a time.
  std::vector<std::size_t> changedOctets;
  std::vector<PlaneDifferentials> plaintext;  // per plane, over the changed octets
  std::vector<PlaneDifferentials> key;        // per plane, over the 128 single-bit key flips
  // The changed octets whose cipher image fails NPCR or UACI in some plane.
  std::vector<std::size_t> failingOctets;
  // The key bits whose flip fails NPCR or UACI in some plane: bit b is bit b % 8 (0: least
  // significant) of key octet b / 8.
  std::vector<unsigned> failingKeyBits;
};

// Encrypts the plain image, then once more for each changed octet, and under each of the 128
// keys that differ from options.key in one bit, comparing each cipher image with the first.
// Throws what analyzeCipher throws for its input.
CHAOSMIX_ANALYSIS_EXPORT Differentials
measureDifferentials(const ImageView& plain, const AnalysisOptions& options,
                     std::size_t positions = kDifferentialPositions);
// The same for any cipher prepared for the plain image's shape: the key changes are the ones it
// offers (ImageCipher::keyChanges), options.positions octets are changed besides the first and
// the last.
CHAOSMIX_ANALYSIS_EXPORT Differentials measureDifferentials(const ImageView& plain,
                                                            const ImageCipher& cipher,
                                                            const MeasurementOptions& options);

// ---------------------------------------------------------------------------------------------
// Structural probes: the cipher from outside, through chosen images

// The probes' verdicts, what they found that the attacks' models rest on, and (for a cipher
// other than chaosmix's own) the attack the findings chose against the plain image.
struct CipherProbes {
  std::vector<ProbeResult> results;
  attack::CipherFindings findings;
  attack::AttackResult attack;  // chooseOutcome over the attack probes that ran
};

// Runs the structural probes on the cipher, in this order (ids):
//   deterministic               the plain image encrypted twice gives one cipher image;
//   gf2_affine                  E(a) ^ E(b) ^ E(c) = E(a ^ b ^ c) on k triples of random images;
//   lowest_plane_affine         the same identity on the lowest bit plane of the cipher images;
//   histogram_preserved         every cipher image has its image's histogram (all octets);
//   image_independent_reach     a change of one octet (by one, 255 becoming 254) changes the same
//                               cipher octets in the plain image and two random images, for m
//                               changed octets; the pattern (one octet, a suffix of its plane)
//                               chooses the attacks;
//   one_round_attack, octet_attack, affine_attack
//                               the chosen-plaintext attacks whose model the findings fit
//                               (attack::plansForFindings), each decrypting the plain image's
//                               cipher image without the key, flagged when exact.
// The random images come from std::mt19937_64 seeded with options.seed XOR kProbeSeedSalt;
// k and m are the least (from 3 and 4, up to 64) that bring an ideal cipher's false-positive rate
// to 2^-40 where the image is large enough. The probes after `deterministic` that compare cipher
// images of different images are not applicable to a cipher that randomises. `cipherOctets`, when
// given, is the plain image's cipher image already made (otherwise the probes encrypt it first).
// Throws what analyzeCipher throws for its input.
inline constexpr std::uint64_t kProbeSeedSalt = 0x70726f6265;  // "probe"
CHAOSMIX_ANALYSIS_EXPORT CipherProbes probeCipher(const ImageView& plain,
                                                  const ImageCipher& cipher,
                                                  const MeasurementOptions& options,
                                                  std::span<const std::uint8_t> cipherOctets = {});

struct CipherAnalysis {
  Report report;
  std::vector<std::uint8_t> cipherOctets;  // host layout, same shape as the plain image
  std::vector<std::uint8_t> decryptedOctets;
  // The standard damages with their damaged cipher images and decryptions (report.robustness
  // holds their numbers), and the differentials the summary rows come from.
  std::vector<RobustnessRow> robustness;
  Differentials differentials;
};

// Encrypts the image and runs every measurement: the statistics, the differentials over
// options.positions changed octets and every key bit (summary rows; the single changed pixel and
// flipped key bit in the detail rows), the robustness to the standard damages, and the
// chosen-plaintext attack through an oracle over the prepared cipher. Throws std::invalid_argument
// for an empty image, a plane count other than 1 or 3 (the cube cipher: other than 1) or rounds
// below 1, and passes on the ciphers' own exceptions.
CHAOSMIX_ANALYSIS_EXPORT CipherAnalysis analyzeCipher(const ImageView& plain,
                                                      const AnalysisOptions& options);

// The same for any cipher (chaosmix's own, or one from outside implementing ImageCipher)
// prepared for the image's shape, as a batch of images of one shape shares it. The table is the
// same but for the speed rows, which leave the preparation out, and the rows particular to a
// cipher (the cube permutation's reach); the attack section covers chaosmix's own ciphers.
// Throws std::invalid_argument as well when the cipher was prepared for another shape.
CHAOSMIX_ANALYSIS_EXPORT CipherAnalysis analyzeCipher(const ImageView& plain,
                                                      const ImageCipher& cipher,
                                                      const MeasurementOptions& options);

// NPCR, UACI and PSNR of two images of the same shape, per plane. Throws std::invalid_argument
// when the shapes differ.
CHAOSMIX_ANALYSIS_EXPORT Report compareImages(const ImageView& a, const ImageView& b);

}  // namespace chaosmix::analysis
