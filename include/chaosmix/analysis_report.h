// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The report model of the analysis: the table's rows with their criteria and verdicts, the
// critical values, the detail, the failing differential cases, the robustness results and the
// chosen-plaintext attack. The renderers (chaosmix/analysis_render.h) and the value tree
// (chaosmix/analysis_tree.h) read it; the measurements (chaosmix/analysis_measurements.h) fill
// it.

#include <chaosmix/analysis_export.h>
#include <chaosmix/attack.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace chaosmix::analysis {

// What a measured value must satisfy to pass (at alpha = 0.05).
struct Criterion {
  enum class Kind { none, above, below, within, absBelow, equal };
  Kind kind = Kind::none;
  double low = 0;   // above / within / equal: the bound; absBelow / below: the limit
  double high = 0;  // within: the upper bound
};
// notApplicable: the test's assumptions do not hold for this image (too few pixels, or bounds
// outside the metric's range); the row's note says why, and the row counts neither way.
enum class Verdict { pass, fail, info, notApplicable };
CHAOSMIX_ANALYSIS_EXPORT Verdict judge(const Criterion& c, double value);

// A row of the table. `id` names the measurement for programs: snake_case, stable across
// versions, and with the plane unique within a report (e.g. "npcr_plaintext_sensitivity",
// "correlation_horizontal_plain"); `metric` is its label for people. docs/analysis.md's table lists
// every id.
struct MetricRow {
  std::string id;      // e.g. "npcr_plaintext_sensitivity"
  std::string metric;  // e.g. "NPCR, plaintext sensitivity"
  std::string plane;   // "gray", "R", "G", "B" or "" where no plane applies
  double value = 0;
  std::string unit;  // "%", "bits", "dB", "MB/s", ""
  int decimals = 4;
  bool hasIdeal = false;
  double ideal = 0;
  Criterion criterion;
  Verdict verdict = Verdict::info;
  std::string note;  // a short remark (e.g. which pixel was changed)
};

// One critical value of a test at one significance level, for the table of critical values.
// `id` names the test (snake_case, stable; with alpha unique within a report), `test` describes
// it for people.
struct CriticalValue {
  std::string id;    // e.g. "npcr"
  std::string test;  // e.g. "NPCR N*, 262144 pixels"
  double alpha = 0;
  Criterion criterion;
  int decimals = 4;
};

// ---------------------------------------------------------------------------------------------
// Damage to a cipher image (the robustness measurement)

enum class DamageKind {
  saltAndPepper,     // level: the share of octets set to 0 or 255 (half each, on average)
  gaussianNoise,     // level: the variance of noise added on the 0..1 scale (rounded, clipped)
  occlusionCentre,   // level: the share of the area set to 0, as a centred block
  occlusionTopLeft,  // level: the same, as the top-left block
};

struct Damage {
  DamageKind kind = DamageKind::saltAndPepper;
  double level = 0;
};

// "salt and pepper, density 0.01", "Gaussian noise, variance 0.001", "occlusion of 1/4, centre",
// "occlusion of 1/16, top left" (a share that is no 1/n is written as a decimal).
CHAOSMIX_ANALYSIS_EXPORT std::string damageName(const Damage& damage);
// The same for programs: "salt_and_pepper", "gaussian_noise", "occlusion_centre",
// "occlusion_top_left".
CHAOSMIX_ANALYSIS_EXPORT const char* damageKindName(DamageKind kind);
// The kind and the level in snake_case: "salt_and_pepper_0_01", "gaussian_noise_0_001",
// "occlusion_centre_1_4", "occlusion_top_left_1_16".
CHAOSMIX_ANALYSIS_EXPORT std::string damageId(const Damage& damage);

// One damage's result: PSNR (dB) and SSIM per plane of the decrypted damaged cipher image
// against the plain image.
struct RobustnessResult {
  Damage damage;
  std::vector<double> psnr;
  std::vector<double> ssim;
};

// The differential cases that fail their test in some plane (the summary rows count them).
struct FailingCases {
  std::size_t octetCases = 0;       // how many changed octets were tried
  std::vector<std::size_t> octets;  // host order: cell + cells * plane
  std::vector<unsigned> keyBits;    // bit b: bit b % 8 (0: least significant) of key octet b / 8
};

// What the analysis was of and how it chose (the cipher, the image, the seed, the changed
// pixel...), shown above the table: `id` for programs (snake_case, stable), `name` for people.
struct Fact {
  std::string id;     // e.g. "changed_pixel"
  std::string name;   // e.g. "changed pixel"
  std::string value;  // e.g. "row 360, column 55 of plane 1 (from 0)"
  friend bool operator==(const Fact&, const Fact&) = default;
};

// ---------------------------------------------------------------------------------------------
// Structural probes: black-box tests of what the cipher is, each with its verdict

// A chosen image a probe encrypted, described so that it can be made again.
struct ProbeImage {
  std::string id;           // e.g. "analysed", "triple_1_a", "random_2"
  std::string description;  // how it is made
};

enum class ProbeVerdict {
  flagged,        // the cipher has the property, beyond what chance gives an ideal cipher
  notFlagged,     // it does not
  inconclusive,   // it looked so, but an ideal cipher of this size would look so too often (the
                  // false-positive rate is above 2^-20)
  notApplicable,  // the probe could not run (the cipher randomises, an attack's model does not
                  // fit, an image above an attack's size limit)
};

struct ProbeResult {
  std::string id;    // snake_case, stable: "deterministic", "gf2_affine", ...
  std::string name;  // for people
  ProbeVerdict verdict = ProbeVerdict::notApplicable;
  // log2 of the probability that an ideal cipher (a permutation of the images of the shape drawn
  // at random by its key) gets the verdict flagged from this probe as run (0: always, for the
  // deterministic probe, whose property every cipher without a nonce has; NaN where the probe
  // did not run). Kept as a logarithm: the rates fall far below the smallest double.
  double falsePositiveLog2 = 0;
  std::string falsePositive;  // the rate in words, with how it follows
  std::string evidence;       // what the probe saw
  std::string meaning;        // what a flag says about the cipher
  std::vector<ProbeImage> images;
  std::size_t encryptions = 0;  // the cipher calls this probe made (images shared with an
                                // earlier probe are counted there)

  bool flagged() const { return verdict == ProbeVerdict::flagged; }
};

// "flagged", "not_flagged", "inconclusive", "not_applicable".
CHAOSMIX_ANALYSIS_EXPORT const char* probeVerdictName(ProbeVerdict verdict);

// The cipher calls one part of the analysis made (under the analysed key and under the changed
// keys of key sensitivity together).
struct CipherCalls {
  std::string id;    // "cipher_image", "detail", "differentials", "robustness", "probes", "attack"
  std::string name;  // for people
  std::size_t encryptions = 0;
  std::size_t decryptions = 0;
};

struct Report {
  std::string title;
  std::vector<Fact> facts;
  std::vector<MetricRow> rows;
  std::vector<CriticalValue> criticalValues;
  // The single cases the summary rows stand for (one changed pixel, one flipped key bit),
  // rendered under their own heading.
  std::vector<MetricRow> detailRows;
  FailingCases failing;
  std::vector<RobustnessResult> robustness;
  // The chosen-plaintext attack played against the analysed image (the attack sees only the
  // ciphertexts of the images it chooses and the analysed image's ciphertext); none in a
  // comparison of two images.
  std::optional<attack::AttackResult> attack;
  // The structural probes (the cipher analysis only).
  std::vector<ProbeResult> probes;
  // The cipher calls the analysis made, part by part (the cipher analysis only).
  std::vector<CipherCalls> calls;
};

}  // namespace chaosmix::analysis
