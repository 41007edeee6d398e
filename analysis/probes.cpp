// SPDX-License-Identifier: BSD-3-Clause
// The structural probes (chaosmix/analysis_measurements.h, probeCipher): black-box tests of what
// a cipher is, through the images it is asked to encrypt, each with the rate at which an ideal
// cipher would be flagged by chance.
//
// The ideal cipher: for each key a permutation of the 256^n images of n octets drawn uniformly at
// random. Given its values at a few images, its value at any other image is uniform over the
// images not yet taken; the rates below follow from that (and, for the reach probe, from treating
// the octets of its outputs as independent, which is the approximation stated there).

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis.h>

#include "analysis/analysis_input.h"
#include "analysis/parallel_calls.h"
#include "analysis/seeded_draw.h"
#include "analysis/table_format.h"

#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace chaosmix::analysis {
namespace {

using Octets = std::vector<std::uint8_t>;

// A probe flags only where an ideal cipher would be flagged with probability at most 2^-20, and
// chooses its sample sizes to reach 2^-40 where the image allows.
constexpr double kFlagLog2 = -20;
// The sample sizes aim at this rate, far below the flag threshold kFlagLog2, so that a clamp or a
// small image can lose some margin and still flag. Where the rate ends above 2^-20, a match is
// only inconclusive.
constexpr double kTargetLog2 = -40;
// These keep the sample sizes, and so the encryptions, within fixed bounds whatever the image
// size. Clamping up to a minimum makes the rate lower than the target; clamping down to a maximum
// makes it higher.
constexpr std::size_t kMinTriples = 3, kMaxTriples = 64;
constexpr std::size_t kMinChanges = 4, kMaxChanges = 64;
constexpr std::size_t kReachBases = 3;  // the plain image and two random ones

// A number with the singular or plural noun: count(1, "octet", "octets") gives "1 octet", count(3,
// ...) gives "3 octets".
std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// log2(256^n - 3): the images an ideal cipher's fourth value is drawn from.
double log2ImagesLeft(std::size_t octets) {
  if (octets >= 4) return 8.0 * static_cast<double>(octets);  // 3 / 256^4 is below 2^-30
  // Below four octets the three taken images matter: for one octet this gives log2(256 - 3) =
  // log2(253), about 7.98 instead of 8.
  return std::log2(std::exp2(8.0 * static_cast<double>(octets)) - 3);
}

using Histogram256 = std::array<std::uint64_t, 256>;

// Counts each octet value; the histogram probe compares these arrays for equality and passes them
// to log2HistogramChance.
Histogram256 octetHistogram(std::span<const std::uint8_t> octets) {
  Histogram256 h{};
  for (const std::uint8_t o : octets) ++h[o];
  return h;
}

// log2 of the probability that n uniform octets have the histogram h: the multinomial
// coefficient over 256^n.
// Boost's lgamma, not std::lgamma: the C library's sets the process-wide signgam, a data race
// when images are analysed on several threads.
double log2HistogramChance(const Histogram256& h, std::size_t n) {
  // lgamma(n + 1) is ln n!, so lg ends as the natural log of the multinomial coefficient. Dividing
  // by ln 2 turns it into base 2 before the 8n bits of 256^n are subtracted. Example: one octet
  // gives lg = 0 and a result of -8, the chance 1/256 of any one value.
  double lg = boost::math::lgamma(static_cast<double>(n) + 1);
  for (const std::uint64_t c : h) lg -= boost::math::lgamma(static_cast<double>(c) + 1);
  return lg / std::log(2.0) - 8.0 * static_cast<double>(n);
}

// The state the probes share: the analysed image, its cipher image fixed once in probeCipher, and
// one generator whose draws the probes consume in turn. The random images therefore depend on the
// seed and on the fixed order in which probeCipher runs the probes.
struct Prober {
  const ImageView& plain;
  const ImageCipher& cipher;
  const MeasurementOptions& options;
  ImageShape shape;
  std::size_t octets = 0;
  Octets plainCipher;  // E(plain)
  std::mt19937_64 rng;
  std::size_t drawn = 0;  // random images drawn so far

  // Counts the call on the probe before making it, so each encryption a probe causes shows in its
  // result.
  Octets encrypt(std::span<const std::uint8_t> image, ProbeResult& probe) const {
    ++probe.encryptions;
    return cipher.encrypt(image);
  }

  // The images' cipher images, in their order, on the analysis's threads.
  std::vector<Octets> encryptAll(std::span<const Octets> images, ProbeResult& probe) const {
    // Counted up front, one per image; the cipher images come back in the order of `images`,
    // whatever the thread count.
    probe.encryptions += images.size();
    return analysis::encryptAll(cipher, images, options.threads);
  }

  // The next random image of the draw, with its entry for the probe's list.
  Octets randomImage(std::string id, std::vector<ProbeImage>& images) {
    Octets image(octets);
    // The cast keeps the low octet of each 64-bit draw, one draw per octet, as the description
    // below states.
    for (std::uint8_t& o : image) o = static_cast<std::uint8_t>(rng());
    // `drawn` numbers the images across all probes, so a description gives the image's place in
    // the whole draw.
    ++drawn;
    images.push_back({std::move(id),
                      "random image " + std::to_string(drawn) + " of the probes' draw (uniform "
                      "octets: the low octet of one std::mt19937_64 draw each, the generator "
                      "seeded with " + std::to_string(options.seed ^ kProbeSeedSalt) +
                      ", the analysis seed XOR 0x70726f6265)"});
    return image;
  }
};

ProbeImage analysedImage() {
  return {"analysed", "the analysed image itself"};
}

// The result of a probe that did not run: its rate is NaN, since no chance of a false flag
// applies.
ProbeResult notApplicable(const char* id, const char* name, std::string why,
                          std::string meaning) {
  ProbeResult probe;
  probe.id = id;
  probe.name = name;
  probe.verdict = ProbeVerdict::notApplicable;
  probe.falsePositiveLog2 = std::numeric_limits<double>::quiet_NaN();
  probe.falsePositive = "n/a (the probe did not run)";
  probe.evidence = std::move(why);
  probe.meaning = std::move(meaning);
  return probe;
}

// A match flags only where an ideal cipher would match with probability at most 2^-20; a match at
// 2^-12, say, is inconclusive. Without a match the verdict is notFlagged whatever the rate.
ProbeVerdict verdictOf(bool matched, double falsePositiveLog2) {
  if (!matched) return ProbeVerdict::notFlagged;
  return falsePositiveLog2 <= kFlagLog2 ? ProbeVerdict::flagged : ProbeVerdict::inconclusive;
}

const char* const kAffineName = "Affine over GF(2): E(a) XOR E(b) XOR E(c) = E(a XOR b XOR c)";
const char* const kAffineMeaning =
    "the cipher is affine over GF(2): E(x) = A x XOR E(0) for one linear map A of the image's "
    "bits, so chosen images give A and linear algebra decrypts any cipher image without the key "
    "(a stream cipher with a fixed nonce, a permutation of positions, the fold cipher's colour "
    "form)";
const char* const kLowestName = "Lowest bit plane affine over GF(2) in the image's lowest bit plane";
const char* const kLowestMeaning =
    "the lowest bit plane of the cipher image is an affine function over GF(2) of the lowest bit "
    "plane of the image alone, whatever the planes above hold (as modular additions leave it, "
    "their carries going only upwards): linear algebra reads that plane without the key, and the "
    "planes above follow one by one where each is the same linear map plus a function of the "
    "planes below (the fold gray attack's model)";
const char* const kReachName =
    "Image-independent reach: a changed octet changes the same cipher octets in every image";
const char* const kReachMeaning =
    "where a change goes does not depend on the image: the cipher's permutation and diffusion "
    "are fixed by the key and the size, so chosen images map them once for every image (what the "
    "chosen-plaintext attacks use); the pattern chooses the attack that fits";

const char* const kNondeterministic =
    "not run: the cipher gave two different cipher images of the same image (it randomises, as "
    "with a nonce), and this probe compares cipher images of different images, which the "
    "randomisation hides; a cipher with a nonce is not flagged here for what its nonce hides";

// ---------------------------------------------------------------------------------------------

ProbeResult deterministicProbe(Prober& p, bool madeHere) {
  ProbeResult probe;
  probe.id = "deterministic";
  probe.name = "Deterministic: the same image twice gives the same cipher image";
  probe.images = {analysedImage()};
  // When probeCipher made the analysed image's cipher image itself, that call is counted here and
  // p.encrypt adds the second: 2 calls, or 1 when the caller supplied the cipher image.
  probe.encryptions = madeHere ? 1 : 0;
  const Octets again = p.encrypt(p.plain.octets, probe);
  const std::size_t differing = differingOctets(again, p.plainCipher);
  // Here flagged means deterministic, with rate 0 (probability 1), so verdictOf is not used.
  probe.verdict = differing == 0 ? ProbeVerdict::flagged : ProbeVerdict::notFlagged;
  probe.falsePositiveLog2 = 0;
  probe.falsePositive =
      "1: every cipher without a nonce, an ideal one too, is deterministic; this verdict is the "
      "precondition of the probes below, not a weakness of its own (a cipher with a b-bit nonce "
      "repeats a cipher image with probability 2^-b)";
  probe.evidence = differing == 0
                       ? "the analysed image encrypted twice gave the same cipher image"
                       : "the analysed image encrypted twice gave cipher images differing in " +
                             count(differing, "octet", "octets") + " of " +
                             std::to_string(p.octets) +
                             ": the cipher randomises, and the probes that compare cipher images "
                             "of different images do not apply";
  probe.meaning =
      "equal images give equal cipher images, so an observer sees which images repeat; the "
      "chosen-plaintext probes and attacks below rely on it";
  return probe;
}

// k triples of random images (a, b, c) and d = a ^ b ^ c, with their cipher images: shared by the
// two affine probes and the histogram probe.
struct Triples {
  std::size_t k = 0;
  std::vector<std::array<Octets, 4>> images;   // a, b, c, d
  std::vector<std::array<Octets, 4>> ciphers;  // E of each
  std::vector<ProbeImage> list;
};

Triples drawTriples(Prober& p, ProbeResult& probe) {
  Triples t;
  // The lowest-plane identity has about 2^-n chance per triple, the full one 256^-n: enough
  // triples for the first to reach the target rate.
  const auto needed = static_cast<std::size_t>(std::ceil(-kTargetLog2 / double(p.octets)));
  t.k = std::clamp(needed, kMinTriples, kMaxTriples);
  for (std::size_t i = 1; i <= t.k; ++i) {
    std::array<Octets, 4> four;
    const std::string stem = "triple_" + std::to_string(i);
    four[0] = p.randomImage(stem + "_a", t.list);
    four[1] = p.randomImage(stem + "_b", t.list);
    four[2] = p.randomImage(stem + "_c", t.list);
    four[3].resize(p.octets);
    for (std::size_t o = 0; o < p.octets; ++o)
      four[3][o] = static_cast<std::uint8_t>(four[0][o] ^ four[1][o] ^ four[2][o]);
    t.list.push_back({stem + "_xor", stem + "_a XOR " + stem + "_b XOR " + stem + "_c"});
    t.images.push_back(std::move(four));
  }
  // All drawn first, then encrypted together.
  std::vector<Octets> images;
  for (const std::array<Octets, 4>& four : t.images)
    images.insert(images.end(), four.begin(), four.end());
  // The 4k images are laid out triple by triple, so cipher image j of triple i sits at index 4i +
  // j.
  std::vector<Octets> ciphers = p.encryptAll(images, probe);
  for (std::size_t i = 0; i < t.k; ++i) {
    std::array<Octets, 4> encrypted;
    for (std::size_t j = 0; j < 4; ++j) encrypted[j] = std::move(ciphers[4 * i + j]);
    t.ciphers.push_back(std::move(encrypted));
  }
  return t;
}

// The octets (mask 0xFF) or lowest bits (mask 1) where E(a) ^ E(b) ^ E(c) and E(d) differ.
std::size_t affineDefect(const std::array<Octets, 4>& e, std::uint8_t mask) {
  // The XOR of all four cipher images is zero exactly where E(a) XOR E(b) XOR E(c) equals E(d).
  // Mask 1 looks only at each octet's lowest bit, so a difference above it is no defect.
  std::size_t defect = 0;
  for (std::size_t o = 0; o < e[0].size(); ++o)
    defect += ((e[0][o] ^ e[1][o] ^ e[2][o] ^ e[3][o]) & mask) != 0;
  return defect;
}

// Lowest-plane matches come by chance with about 2^-n per triple, giving -k n; full matches with 1
// / (256^n - 3). Example: 3 triples of 16 octets give -48 and -384. `encryptions` lets the
// triples' calls count on one result only: probeCipher passes them to the full probe and 0 to the
// lowest-plane one.
ProbeResult affineProbe(const Prober& p, const Triples& t, bool lowest, std::size_t encryptions,
                        bool affineFlagged) {
  ProbeResult probe;
  probe.id = lowest ? "lowest_plane_affine" : "gf2_affine";
  probe.name = lowest ? kLowestName : kAffineName;
  probe.images = t.list;
  probe.encryptions = encryptions;
  std::size_t holding = 0;
  std::string failures;
  for (std::size_t i = 0; i < t.k; ++i) {
    const std::size_t defect = affineDefect(t.ciphers[i], lowest ? 1 : 0xFF);
    if (defect == 0) {
      ++holding;
    } else if (failures.empty()) {
      // Only the first failing triple is described, while `holding` still counts every triple.
      failures = "; triple " + std::to_string(i + 1) + " misses it at " +
                 count(defect, lowest ? "lowest bit" : "octet", lowest ? "lowest bits" : "octets") +
                 " of " + std::to_string(p.octets);
    }
  }
  const double k = static_cast<double>(t.k), n = static_cast<double>(p.octets);
  probe.falsePositiveLog2 = lowest ? -k * n : -k * log2ImagesLeft(p.octets);
  // The identity must hold for every triple; a single failing triple clears the cipher of it.
  probe.verdict = verdictOf(holding == t.k, probe.falsePositiveLog2);
  if (lowest) {
    probe.falsePositive =
        "about " + probabilityText(probe.falsePositiveLog2) + ": an ideal cipher's fourth cipher image "
        "has a uniform lowest bit plane of " + std::to_string(p.octets) + " bits, which matches "
        "the other three's XOR with probability about 2^-" + std::to_string(p.octets) +
        " per triple, over " + std::to_string(t.k) + " triples";
    probe.evidence = std::to_string(holding) + " of " + std::to_string(t.k) +
                     " triples of random images (all 8 bit planes random) satisfy the identity on "
                     "the lowest bit of every cipher octet" + failures;
    if (affineFlagged) probe.evidence += " (implied by gf2_affine)";
    probe.meaning = kLowestMeaning;
  } else {
    probe.falsePositive =
        probabilityText(probe.falsePositiveLog2) + ": an ideal cipher's fourth cipher image is uniform "
        "over the 256^" + std::to_string(p.octets) + " - 3 images not yet taken, so it equals "
        "the XOR of the other three with probability 1 / (256^" + std::to_string(p.octets) +
        " - 3) per triple, over " + std::to_string(t.k) + " triples";
    probe.evidence = std::to_string(holding) + " of " + std::to_string(t.k) +
                     " triples of random images satisfy the identity at every octet" + failures;
    probe.meaning = kAffineMeaning;
  }
  return probe;
}

ProbeResult histogramProbe(const Prober& p, const Triples& t) {
  ProbeResult probe;
  probe.id = "histogram_preserved";
  probe.name = "Histogram preserved: every cipher image has its image's histogram";
  probe.images = {analysedImage()};
  probe.images.insert(probe.images.end(), t.list.begin(), t.list.end());
  // The cipher images it checks were made for other probes and are counted there. probeCipher
  // gives it the triples' count only when the affine probes did not run.
  probe.encryptions = 0;  // the analysed image's cipher image and the triples'
  std::size_t kept = 0, total = 0;
  // `chance` sums the log2 probabilities of each image's own histogram, which multiplies them: all
  // 4k + 1 cipher images must match by chance before an ideal cipher is flagged.
  double chance = 0;
  const auto check = [&](std::span<const std::uint8_t> image, std::span<const std::uint8_t> c) {
    const Histogram256 h = octetHistogram(image);
    chance += log2HistogramChance(h, image.size());
    // Adds 1 only when the image and its cipher image agree in all 256 counts.
    kept += h == octetHistogram(c);
    ++total;
  };
  check(p.plain.octets, p.plainCipher);
  for (std::size_t i = 0; i < t.k; ++i)
    for (std::size_t j = 0; j < 4; ++j) check(t.images[i][j], t.ciphers[i][j]);
  probe.falsePositiveLog2 = chance;
  probe.verdict = verdictOf(kept == total, chance);
  probe.falsePositive =
      "about " + probabilityText(chance) + ": an ideal cipher image is uniform over the images, so it "
      "has a given histogram h with the multinomial probability n! / (h_0! ... h_255!) / 256^n, "
      "multiplied over the " + std::to_string(total) + " images (the analysed image's share is " +
      probabilityText(log2HistogramChance(octetHistogram(p.plain.octets), p.octets)) + ")";
  probe.evidence = std::to_string(kept) + " of " + std::to_string(total) +
                   " cipher images (the analysed image's and the triples') have the histogram of "
                   "their image over all octets";
  probe.meaning =
      "the cipher only moves octets (or pixels): no substitution, so the cipher image shows the "
      "image's histogram and an attacker needs only the positions, which a few chosen images "
      "spell (the octet attack)";
  return probe;
}

// ---------------------------------------------------------------------------------------------
// Where a change of one octet reaches

struct ReachFinding {
  ProbeResult probe;
  attack::CipherFindings::Reach reach = attack::CipherFindings::Reach::unknown;
};

// Whether the flagged cipher octets are a suffix of plane `plane` (cells from some i to the
// last), nothing outside it.
bool planeSuffix(const std::vector<std::uint8_t>& changed, std::size_t cells, std::size_t plane) {
  // Any flagged octet outside the plane fails at once. The scan then skips the unchanged cells at
  // the plane's start and requires each cell after the first changed one to be changed. With 4
  // cells, 0,0,1,1 passes and 0,1,0,1 fails. A plane with no change also passes, so the caller
  // also requires some change.
  const std::size_t begin = plane * cells, end = begin + cells;
  for (std::size_t o = 0; o < changed.size(); ++o)
    if (changed[o] && (o < begin || o >= end)) return false;
  std::size_t o = begin;
  while (o < end && !changed[o]) ++o;
  for (; o < end; ++o)
    if (!changed[o]) return false;
  return true;
}

ReachFinding reachProbe(Prober& p) {
  ReachFinding out;
  ProbeResult& probe = out.probe;
  probe.id = "image_independent_reach";
  probe.name = kReachName;
  const double n = static_cast<double>(p.octets);
  // An ideal cipher leaves a cipher octet unchanged with probability 1/256 in each image:
  // the status of one octet agrees across the bases with probability (255/256)^B + (1/256)^B,
  // taken as independent over the octets and the changes.
  const double agree = std::log2(std::pow(255.0 / 256.0, double(kReachBases)) +
                                 std::pow(1.0 / 256.0, double(kReachBases)));
  // agree is log2 of about 0.98833, roughly -0.0169 bits per octet, and perChange scales it by the
  // n octets. Example: n = 256 gives about -4.34, so needed = ceil(40 / 4.34) = 10 changes,
  // reaching about -43.4.
  const double perChange = n * agree;
  const auto needed = static_cast<std::size_t>(std::ceil(kTargetLog2 / perChange));
  // Clamped to 4 to 64, then to the octet count, since the positions are distinct. drawDistinct
  // takes them from the shared generator before the random bases are drawn.
  const std::size_t m = std::min(std::clamp(needed, kMinChanges, kMaxChanges), p.octets);
  const std::vector<std::size_t> positions = drawDistinct(p.rng, p.octets, m);

  std::array<Octets, kReachBases> bases;
  std::array<Octets, kReachBases> baseCiphers;
  bases[0].assign(p.plain.octets.begin(), p.plain.octets.end());
  // The analysed image's known cipher image serves as the first base's, so only the two random
  // bases are encrypted as bases.
  baseCiphers[0] = p.plainCipher;
  probe.images.push_back(analysedImage());
  for (std::size_t b = 1; b < kReachBases; ++b)
    bases[b] = p.randomImage("reach_base_" + std::to_string(b), probe.images);
  // Every image of the probe is known now: the random bases, and each base with each changed
  // octet (position-major). All are encrypted together.
  std::vector<Octets> images(bases.begin() + 1, bases.end());
  for (const std::size_t at : positions)
    for (std::size_t b = 0; b < kReachBases; ++b) {
      Octets image = bases[b];
      // Adding one always changes the octet; 255 steps down instead, to stay in range.
      image[at] = image[at] < 255 ? static_cast<std::uint8_t>(image[at] + 1) : 254;
      images.push_back(std::move(image));
    }
  // ciphers holds the two random bases' cipher images first, then three per position in base
  // order. Base b changed at position i therefore sits at 2 + 3i + b; position 0's are at 2, 3 and
  // 4.
  std::vector<Octets> ciphers = p.encryptAll(images, probe);
  for (std::size_t b = 1; b < kReachBases; ++b) baseCiphers[b] = std::move(ciphers[b - 1]);
  std::string where;
  for (std::size_t i = 0; i < positions.size(); ++i)
    where += (i ? ", " : "") + std::to_string(positions[i]);
  probe.images.push_back({"changed",
                          "each of the " + std::to_string(kReachBases) + " images above with one "
                          "octet changed by one (255 becomes 254), one image per changed octet: "
                          "octets " + where + " (host order: cell + cells x plane)"});

  bool same = true, single = true, suffix = true, any = false;
  std::size_t smallest = p.octets, largest = 0;
  std::string difference;
  const std::size_t cells = p.shape.cells();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::size_t at = positions[i];
    std::array<std::vector<std::uint8_t>, kReachBases> changed;
    for (std::size_t b = 0; b < kReachBases; ++b) {
      const Octets& c = ciphers[kReachBases - 1 + kReachBases * i + b];
      changed[b].resize(p.octets);
      // changed[b][o] is 1 where the change moved cipher octet o of base b.
      for (std::size_t o = 0; o < p.octets; ++o) changed[b][o] = c[o] != baseCiphers[b][o];
    }
    // Sizes and the single and suffix patterns are read from the analysed image's base only; the
    // other bases just have to agree with it.
    const auto reached = static_cast<std::size_t>(
        std::count(changed[0].begin(), changed[0].end(), std::uint8_t{1}));
    smallest = std::min(smallest, reached);
    largest = std::max(largest, reached);
    any = any || reached > 0;
    single = single && reached <= 1;
    // at / cells is the changed octet's plane, since host order places an octet at cell + cells ×
    // plane.
    suffix = suffix && planeSuffix(changed[0], cells, at / cells);
    // The loop stops at the first disagreement, so `difference` names only the first change and
    // base that differ.
    for (std::size_t b = 1; b < kReachBases && same; ++b)
      if (changed[b] != changed[0]) {
        same = false;
        const auto other = static_cast<std::size_t>(
            std::count(changed[b].begin(), changed[b].end(), std::uint8_t{1}));
        difference = "; a change of octet " + std::to_string(at) + " reached " +
                     count(reached, "cipher octet", "cipher octets") + " in the analysed image "
                     "and " + std::to_string(other) + " in random image " + std::to_string(b) +
                     ", not the same ones";
      }
  }
  // With the example above, 10 changes of a 256-octet image give about -43.4.
  probe.falsePositiveLog2 = static_cast<double>(m) * perChange;
  probe.verdict = verdictOf(same, probe.falsePositiveLog2);
  probe.falsePositive =
      "about " + probabilityText(probe.falsePositiveLog2) + ": an ideal cipher changes each cipher "
      "octet with probability 255/256 at every change, so one octet's status agrees across the " +
      std::to_string(kReachBases) + " images with probability (255/256)^3 + (1/256)^3, taken "
      "as independent over the " + std::to_string(p.octets) + " octets and the " +
      std::to_string(m) + " changes";
  std::string pattern = "reached between " + std::to_string(smallest) + " and " +
                        std::to_string(largest) + " cipher octets";
  // oneOctet needs each change to reach at most one octet and some change to reach one;
  // planeSuffix is tried only when that fails. If the bases disagree, or neither pattern holds,
  // reach stays unknown.
  if (same && any && single) {
    out.reach = attack::CipherFindings::Reach::oneOctet;
    pattern = "each change reached exactly one cipher octet: nothing chains or mixes the octets";
  } else if (same && any && suffix) {
    out.reach = attack::CipherFindings::Reach::planeSuffix;
    pattern = "each change reached its plane from one cell to the last in host order (" +
              std::to_string(smallest) + " to " + std::to_string(largest) +
              " cipher octets): a chain after a permutation, as in one round of a "
              "permutation-keystream-chain design";
  }
  probe.evidence = "for " + count(m, "changed octet", "changed octets") +
                   ", the cipher octets a change reached were " +
                   (same ? "the same" : "not the same") + " in the analysed image and " +
                   std::to_string(kReachBases - 1) + " random images; " + pattern + difference;
  // This arises when the changes agree but m, clamped or capped by the octet count, leaves the
  // rate above 2^-20, as for very small images.
  if (probe.verdict == ProbeVerdict::inconclusive)
    probe.evidence += "; at this size an ideal cipher would look so too often to tell";
  probe.meaning = kReachMeaning;
  return out;
}

// ---------------------------------------------------------------------------------------------
// The chosen-plaintext attacks whose model the findings fit

const char* attackId(attack::AttackKind kind) {
  switch (kind) {
    case attack::AttackKind::octets: return "octet_attack";
    case attack::AttackKind::affineMap: return "affine_attack";
    // Every kind other than octets and affineMap maps to the one-round attack.
    default: return "one_round_attack";
  }
}

std::string attackImages(attack::AttackKind kind, const ImageShape& shape) {
  switch (kind) {
    case attack::AttackKind::octets:
      return "the constant images 0, 0x55 and 0xAA, then images whose octet s holds digit j of s "
             "in base 256";
    case attack::AttackKind::affineMap:
      return "the zero image, then images each setting one bit in " +
             std::to_string(8 * shape.planes) + " cells (bit j of cell " +
             std::to_string(8 * shape.planes) + " m + j)";
    default:
      return std::string(shape.planes == 1 ? "the constant images 0, 0x55 and 0xAA"
                                            : "the zero image") +
             ", then images whose cell s holds the digits of s in base 256";
  }
}

ProbeResult attackProbe(const Prober& p, const attack::AttackPlan& plan, std::int32_t rounds,
                        attack::AttackOutcome* outcome) {
  const char* id = attackId(plan.kind);
  const std::string name = "Chosen-plaintext attack: " + plan.method;
  const std::string meaning =
      "the cipher was decrypted without its key: the attack saw only the cipher images of the "
      "images it chose and the analysed image's cipher image, and its decryption equals the "
      "analysed image octet for octet";
  // An uncovered plan does not run; its limitation becomes the evidence of a not-applicable
  // result.
  if (!plan.covered) return notApplicable(id, name.c_str(), "not run: " + plan.limitation, meaning);
  ProbeResult probe;
  probe.id = id;
  probe.name = name;
  std::size_t asked = 0;
  // `asked` counts the attack's single calls here and, through the batch oracle's `each`, one per
  // image of every batch, so both paths show in the encryptions.
  const attack::EncryptionOracle oracle = [&](std::span<const std::uint8_t> image) {
    ++asked;
    return p.cipher.encrypt(image);
  };
  *outcome = attack::attackUnseenImage(plan, rounds, oracle, p.shape, p.plain.octets,
                                       batchOracle(p.cipher, p.options.threads, [&] { ++asked; }));
  probe.encryptions = asked;
  probe.images = {{"attack_images", attackImages(plan.kind, p.shape) + ": " +
                                        std::to_string(outcome->chosenImages) + " in all"},
                  {"analysed", "the analysed image, encrypted for the attack to decrypt (the "
                               "attack never sees it)"}};
  probe.verdict = outcome->success ? ProbeVerdict::flagged : ProbeVerdict::notFlagged;
  // A decryption that equals an unseen image of n octets comes by chance with probability 256^-n,
  // which is -8n in log2.
  probe.falsePositiveLog2 = -8.0 * static_cast<double>(p.octets);
  probe.falsePositive =
      probabilityText(probe.falsePositiveLog2) + ": against an ideal cipher a decryption matches an "
      "image the attack never saw with probability 256^-" + std::to_string(p.octets) +
      " (and the attack runs only where a probe's verdict above fits its model)";
  probe.evidence = "recovered " + std::to_string(outcome->recoveredOctets) + " of " +
                   std::to_string(outcome->totalOctets) + " octets of the analysed image from " +
                   count(outcome->chosenImages, "chosen image", "chosen images") + " in " +
                   formatNumber(outcome->seconds, 3) + " s" +
                   (outcome->success ? ": decrypted exactly, without the key"
                                     : ": the cipher does not follow the attack's model");
  if (!plan.limitation.empty()) probe.evidence += " (" + plan.limitation + ")";
  probe.meaning = meaning;
  return probe;
}

}  // namespace

const char* probeVerdictName(ProbeVerdict verdict) {
  switch (verdict) {
    case ProbeVerdict::flagged: return "flagged";
    case ProbeVerdict::notFlagged: return "not_flagged";
    case ProbeVerdict::inconclusive: return "inconclusive";
    case ProbeVerdict::notApplicable: return "not_applicable";
  }
  // Reached only for values outside the four enumerators.
  return "not_applicable";
}

CipherProbes probeCipher(const ImageView& plain, const ImageCipher& cipher,
                         const MeasurementOptions& options,
                         std::span<const std::uint8_t> cipherOctets) {
  validateAnalysisInput(plain, cipher);
  // Seeded with the analysis seed XOR the probe salt, the same value the random images'
  // descriptions print.
  Prober p{plain, cipher, options, cipher.shape(), plain.octets.size(), {},
           std::mt19937_64(options.seed ^ kProbeSeedSalt)};
  // An empty cipherOctets means the caller supplied none, so the analysed image is encrypted here,
  // and the deterministic probe counts that call.
  const bool madeHere = cipherOctets.empty();
  if (madeHere)
    p.plainCipher = cipher.encrypt(plain.octets);
  else
    p.plainCipher.assign(cipherOctets.begin(), cipherOctets.end());
  // A supplied cipher image must have the image's octet count, since every probe compares octets
  // position by position.
  if (p.plainCipher.size() != p.octets)
    throw std::invalid_argument("the plain image's cipher image does not fit the image");

  CipherProbes out;
  std::vector<ProbeResult>& results = out.results;
  results.push_back(deterministicProbe(p, madeHere));
  // The later probes compare cipher images of different images, which only tells something for a
  // deterministic cipher.
  const bool deterministic = results.back().flagged();

  // The triples: encrypted whether or not the cipher is deterministic (the histogram probe
  // compares each cipher image with its own image only).
  ProbeResult triplesCalls;
  // triplesCalls only collects the triples' encryption count, which goes onto exactly one result:
  // the full affine probe, or the histogram probe when the affine probes did not run.
  const Triples triples = drawTriples(p, triplesCalls);
  if (deterministic) {
    results.push_back(affineProbe(p, triples, false, triplesCalls.encryptions, false));
    const bool affine = results.back().flagged();
    results.push_back(affineProbe(p, triples, true, 0, affine));
    out.findings.gf2Affine = affine;
  } else {
    results.push_back(notApplicable("gf2_affine", kAffineName, kNondeterministic, kAffineMeaning));
    results.push_back(
        notApplicable("lowest_plane_affine", kLowestName, kNondeterministic, kLowestMeaning));
  }
  results.push_back(histogramProbe(p, triples));
  if (!deterministic) results.back().encryptions = triplesCalls.encryptions;

  if (deterministic) {
    ReachFinding reach = reachProbe(p);
    out.findings.reach = reach.reach;
    results.push_back(std::move(reach.probe));
  } else {
    results.push_back(
        notApplicable("image_independent_reach", kReachName, kNondeterministic, kReachMeaning));
  }
  out.findings.deterministic = deterministic;

  std::vector<attack::AttackOutcome> tried;
  std::string none = "no chosen-plaintext attack's model fits what the probes found about the "
                     "cipher \"" + cipher.name() + "\"";
  // Each plan for the findings yields one result. Covered plans run and join `tried`; uncovered
  // ones add their limitation to the text reported when no attack applies.
  for (const attack::AttackPlan& plan : attack::plansForFindings(out.findings, p.shape)) {
    attack::AttackOutcome outcome;
    results.push_back(attackProbe(p, plan, cipher.rounds(), &outcome));
    if (plan.covered)
      tried.push_back(std::move(outcome));
    else
      none += "; " + plan.method + ": " + plan.limitation;
  }
  out.attack = attack::chooseOutcome(std::move(tried), none, p.octets);
  return out;
}

}  // namespace chaosmix::analysis
