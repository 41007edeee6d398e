// SPDX-License-Identifier: BSD-3-Clause
// The structural probes: which probe flags which cipher (chaosmix's two at one and three rounds
// and the four controls, gray and colour), a cipher that randomises, a size too small to tell,
// the false-positive rates as derived, and the cipher calls the analysis counts.
#include <chaosmix/analysis.h>
#include <chaosmix/controls/controls.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "tests/random_inputs.h"

namespace chaosmix::analysis {
namespace {

using Octets = std::vector<std::uint8_t>;

constexpr CipherKey kKey{0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x4f, 0xb8, 0x16,
                         0xd3, 0x6e, 0x29, 0xa4, 0x71, 0xc5, 0x0b, 0x59};

// A smooth image, as photographs are (the analysed image of every probe run).
Octets smoothImage(const ImageShape& shape) {
  Octets image(shape.octets());
  for (std::size_t p = 0; p < shape.planes; ++p)
    for (std::size_t c = 0; c < shape.columns; ++c)
      for (std::size_t r = 0; r < shape.rows; ++r)
        image[p * shape.cells() + c * shape.rows + r] =
            static_cast<std::uint8_t>(40 + 3 * r + 2 * c + 50 * p);
  return image;
}

std::map<std::string, ProbeVerdict> verdicts(const CipherProbes& probes) {
  std::map<std::string, ProbeVerdict> out;
  for (const ProbeResult& p : probes.results) out[p.id] = p.verdict;
  return out;
}

std::shared_ptr<const ImageCipher> cipherNamed(const std::string& name, std::int32_t rounds,
                                               const ImageShape& shape) {
  if (name == "cube" || name == "fold")
    return std::make_shared<const BuiltinCipher>(parseCipher(name), kKey, shape, rounds,
                                                 LossyPolicy::allow);
  return controls::makeControl(*controls::parseControl(name), kKey, shape);
}

TEST(Probes, FlagWhatEachCipherIs) {
  // F flagged, - not flagged, . not applicable; in the order deterministic, gf2_affine,
  // lowest_plane_affine, histogram_preserved, image_independent_reach, one_round_attack,
  // octet_attack, affine_attack. Measured, and each as the cipher's construction says it must be.
  const char* ids[] = {"deterministic",      "gf2_affine",          "lowest_plane_affine",
                       "histogram_preserved", "image_independent_reach", "one_round_attack",
                       "octet_attack",        "affine_attack"};
  const struct {
    const char* cipher;
    std::int32_t rounds;
    ImageShape shape;
    const char* expected;
  } cases[] = {
      // One round: a permutation, a keystream and a chain; the colour round only XORs.
      {"fold", 1, {32, 32, 1}, "F-F-FF.."},
      {"fold", 1, {16, 16, 3}, "FFF-FF.F"},
      {"cube", 1, {32, 32, 1}, "F-F-FF.."},
      // Three rounds: the colour form stays affine over GF(2), the carries of the gray forms
      // spoil that and make the reach depend on the image; the lowest plane stays affine.
      {"fold", 3, {32, 32, 1}, "F-F--..."},
      {"fold", 3, {16, 16, 3}, "FFF-F..F"},
      {"cube", 3, {32, 32, 1}, "F-F--..."},
      // The controls: keystream XOR (affine, one octet per change), a pixel permutation (the
      // same, and the histogram kept), and full diffusion.
      {"aes-ctr", 0, {32, 32, 1}, "FFF-F.FF"},
      {"xor", 0, {32, 32, 1}, "FFF-F.FF"},
      {"permutation", 0, {32, 32, 1}, "FFFFF.FF"},
      {"permutation", 0, {16, 16, 3}, "FFFFF.FF"},
      {"aes-twoway", 0, {32, 32, 1}, "F----..."},
      {"aes-twoway", 0, {16, 16, 3}, "F----..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cipher) + " " + std::to_string(c.rounds) + " " +
                 shapeText(c.shape));
    const auto cipher = cipherNamed(c.cipher, c.rounds, c.shape);
    const Octets plain = smoothImage(c.shape);
    const ImageView view{c.shape.rows, c.shape.columns, c.shape.planes, plain};
    const CipherProbes probes = probeCipher(view, *cipher, {1, 100});
    std::map<std::string, ProbeVerdict> got = verdicts(probes);
    ASSERT_EQ(got.size(), 8u);
    std::string line;
    for (const char* id : ids) {
      ASSERT_TRUE(got.count(id)) << id;
      const ProbeVerdict v = got[id];
      line += v == ProbeVerdict::flagged ? 'F' : v == ProbeVerdict::notFlagged ? '-' : '.';
    }
    EXPECT_EQ(line, c.expected);
    // Every flag beyond the first is one an ideal cipher gets with probability at most 2^-20,
    // and every attack that ran and was flagged read the image.
    for (const ProbeResult& p : probes.results) {
      if (p.flagged() && p.id != "deterministic") {
        EXPECT_LE(p.falsePositiveLog2, -20) << p.id;
      }
      EXPECT_FALSE(p.evidence.empty()) << p.id;
      EXPECT_FALSE(p.meaning.empty()) << p.id;
    }
    // What the attack section of a cipher from outside shows: the first attack that read it.
    const bool attacked = line.find('F', 5) != std::string::npos;
    EXPECT_EQ(probes.attack.success, attacked);
  }
}

TEST(Probes, RatesAreTheDerivedOnes) {
  const ImageShape shape{32, 32, 1};
  const auto cipher = cipherNamed("aes-twoway", 0, shape);
  const Octets plain = smoothImage(shape);
  const CipherProbes probes = probeCipher({32, 32, 1, plain}, *cipher, {7, 100});
  std::map<std::string, const ProbeResult*> byId;
  for (const ProbeResult& p : probes.results) byId[p.id] = &p;
  // 3 triples on 1024 octets: 1 / (256^1024 - 3) each for the whole identity, about 2^-1024
  // each on the lowest bit plane.
  EXPECT_EQ(byId["gf2_affine"]->falsePositiveLog2, -3 * 8192.0);
  EXPECT_EQ(byId["lowest_plane_affine"]->falsePositiveLog2, -3 * 1024.0);
  EXPECT_EQ(byId["gf2_affine"]->images.size(), 12u);
  EXPECT_EQ(byId["gf2_affine"]->encryptions, 12u);
  // The reach: m changes in 3 images, ((255/256)^3 + (1/256)^3)^(1024 m), m the least from 4
  // that reaches 2^-40 (here 4).
  const double perOctet = std::log2(std::pow(255.0 / 256, 3) + std::pow(1.0 / 256, 3));
  EXPECT_NEAR(byId["image_independent_reach"]->falsePositiveLog2, 4 * 1024 * perOctet, 1e-6);
  EXPECT_EQ(byId["image_independent_reach"]->encryptions, 2u + 3 * 4);
  // The histogram: the analysed image's multinomial share is part of the whole.
  EXPECT_LT(byId["histogram_preserved"]->falsePositiveLog2, -1000);
  EXPECT_EQ(byId["histogram_preserved"]->encryptions, 0u);
  EXPECT_EQ(byId["affine_attack"]->verdict, ProbeVerdict::notApplicable);
  EXPECT_TRUE(std::isnan(byId["affine_attack"]->falsePositiveLog2));
  // A tiny image takes more triples: 40 / 16 octets, rounded up, for the lowest plane.
  const ImageShape tiny{4, 4, 1};
  const Octets small = smoothImage(tiny);
  const CipherProbes few =
      probeCipher({4, 4, 1, small}, *cipherNamed("aes-twoway", 0, tiny), {7, 100});
  EXPECT_EQ(few.results[1].images.size(), 4u * 3);
  EXPECT_EQ(few.results[2].falsePositiveLog2, -3 * 16.0);
}

TEST(Probes, ASizeTooSmallToTellIsInconclusive) {
  // On 16 octets an ideal cipher changes all of them at almost every change: the reach is the
  // same in every image about half the time, so even the permutation's reach cannot be told
  // from chance. The octet attack still runs on the pattern seen, and reads the image.
  const ImageShape tiny{4, 4, 1};
  const Octets plain = smoothImage(tiny);
  const CipherProbes probes =
      probeCipher({4, 4, 1, plain}, *cipherNamed("permutation", 0, tiny), {1, 100});
  const std::map<std::string, ProbeVerdict> got = verdicts(probes);
  EXPECT_EQ(got.at("image_independent_reach"), ProbeVerdict::inconclusive);
  EXPECT_GT(probes.results[4].falsePositiveLog2, -20);
  EXPECT_EQ(got.at("histogram_preserved"), ProbeVerdict::flagged);
  EXPECT_EQ(got.at("octet_attack"), ProbeVerdict::flagged);
}

// A cipher that randomises: a fresh mask each call, from a counter (it cannot be decrypted;
// the probes need only its encryptions).
class NonceCipher final : public ImageCipher {
 public:
  explicit NonceCipher(ImageShape shape) : shape_(shape) {}
  std::string name() const override { return "nonce"; }
  std::int32_t rounds() const override { return 0; }
  ImageShape shape() const override { return shape_; }
  void encrypt(std::span<const std::uint8_t> image, const ImageLayout& in,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    std::mt19937 mask(static_cast<unsigned>(++calls_));
    Octets host(shape_.octets());
    copyImage(image, in, host, hostLayout(shape_), shape_.rows, shape_.columns, shape_.planes);
    for (auto& o : host) o = static_cast<std::uint8_t>(o ^ mask());
    copyImage(host, hostLayout(shape_), out, outLayout, shape_.rows, shape_.columns,
              shape_.planes);
  }
  void decrypt(std::span<const std::uint8_t> image, const ImageLayout& in,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    copyImage(image, in, out, outLayout, shape_.rows, shape_.columns, shape_.planes);
  }
  std::size_t keyChanges() const override { return 0; }
  std::shared_ptr<const ImageCipher> withKeyChange(std::size_t) const override {
    throw std::out_of_range("no key");
  }

 private:
  ImageShape shape_;
  mutable std::atomic<unsigned> calls_{0};
};

TEST(Probes, ACipherThatRandomisesIsNotProbedForWhatItsNonceHides) {
  const ImageShape shape{16, 16, 1};
  const NonceCipher cipher(shape);
  const Octets plain = smoothImage(shape);
  const CipherProbes probes = probeCipher({16, 16, 1, plain}, cipher, {1, 100});
  const std::map<std::string, ProbeVerdict> got = verdicts(probes);
  EXPECT_EQ(got.at("deterministic"), ProbeVerdict::notFlagged);
  for (const char* id : {"gf2_affine", "lowest_plane_affine", "image_independent_reach",
                         "one_round_attack", "octet_attack", "affine_attack"})
    EXPECT_EQ(got.at(id), ProbeVerdict::notApplicable) << id;
  // Each cipher image is compared with its own image only: still measured.
  EXPECT_EQ(got.at("histogram_preserved"), ProbeVerdict::notFlagged);
  EXPECT_NE(probes.results[1].evidence.find("nonce"), std::string::npos);
  EXPECT_FALSE(probes.findings.deterministic);
  EXPECT_FALSE(probes.attack.plan.covered);
}

TEST(Probes, TheAnalysisCountsItsCipherCallsPartByPart) {
  const ImageShape shape{32, 32, 1};
  const Octets plain = smoothImage(shape);
  const ImageView view{32, 32, 1, plain};
  const CipherAnalysis result = analyzeCipher(view, {Cipher::fold, 1, kKey, 3, 5});
  const Report& r = result.report;
  std::map<std::string, std::pair<std::size_t, std::size_t>> parts;
  for (const CipherCalls& c : r.calls) parts[c.id] = {c.encryptions, c.decryptions};
  std::size_t probeEncryptions = 0;
  for (const ProbeResult& p : r.probes) probeEncryptions += p.encryptions;
  EXPECT_EQ(parts.at("cipher_image"), std::make_pair(std::size_t{1}, std::size_t{1}));
  // The changed pixel and the changed key's cipher image; the wrong-key decryption.
  EXPECT_EQ(parts.at("detail"), std::make_pair(std::size_t{2}, std::size_t{1}));
  // 5 changed octets besides the first and the last, 128 key changes.
  EXPECT_EQ(parts.at("differentials"), std::make_pair(std::size_t{7 + 128}, std::size_t{0}));
  EXPECT_EQ(parts.at("robustness"), std::make_pair(std::size_t{0}, standardDamages().size()));
  EXPECT_EQ(parts.at("probes"), std::make_pair(probeEncryptions, std::size_t{0}));
  // The one-round attack: 3 + 2 digits for 1024 cells, and the unseen image's encryption.
  EXPECT_EQ(parts.at("attack"), std::make_pair(std::size_t{5 + 1}, std::size_t{0}));
  ASSERT_TRUE(r.attack);
  EXPECT_EQ(r.attack->chosenImages, 5u);

  const ReportNode tree = reportTree(r);
  const ReportNode& calls = tree.at("calls");
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < calls.at("parts").size(); ++i)
    sum += calls.at("parts")[i].at("encrypt").asInteger();
  EXPECT_EQ(calls.at("encrypt").asInteger(), sum);
  const ReportNode& probes = tree.at("probes");
  ASSERT_EQ(probes.size(), r.probes.size());
  EXPECT_EQ(probes[1].at("id").asString(), "gf2_affine");
  EXPECT_FALSE(probes[1].at("flagged").asBoolean());
  EXPECT_EQ(probes[2].at("verdict").asString(), "flagged");
  EXPECT_EQ(probes[7].at("verdict").asString(), "not_applicable");
  EXPECT_TRUE(probes[7].at("false_positive_log2").isNull() ||
              std::isnan(probes[7].at("false_positive_log2").asNumber()));
  // The text and the page carry the section too.
  const std::string text = renderText(r);
  EXPECT_NE(text.find("Structural probes"), std::string::npos);
  EXPECT_NE(text.find("lowest_plane_affine      flagged"), std::string::npos);
  EXPECT_NE(text.find("Cipher calls: "), std::string::npos);
}

TEST(Probes, TheProgressTellsEachPartAndEveryCall) {
  const ImageShape shape{16, 16, 1};
  const Octets plain = smoothImage(shape);
  const BuiltinCipher cipher(Cipher::fold, kKey, shape, 1);
  std::vector<AnalysisProgress> told;
  std::vector<std::string> parts;
  MeasurementOptions options{3, 5};
  options.progress = [&](const AnalysisProgress& p) {
    told.push_back(p);
    if (parts.empty() || parts.back() != p.part) parts.emplace_back(p.part);
  };
  const Report r = analyzeCipher({16, 16, 1, plain}, cipher, options).report;
  std::vector<std::string> ids;
  std::size_t total = 0;
  for (const CipherCalls& c : r.calls) {
    ids.push_back(c.id);
    total += c.encryptions + c.decryptions;
  }
  EXPECT_EQ(parts, ids);
  // Each part's start, then one report per call, counting up by one.
  ASSERT_EQ(told.size(), r.calls.size() + total);
  std::size_t calls = 0;
  for (const AnalysisProgress& p : told) {
    EXPECT_EQ(p.parts, r.calls.size());
    EXPECT_EQ(p.part, r.calls.at(p.partIndex).id);
    EXPECT_TRUE(p.calls == calls || p.calls == calls + 1) << p.calls;
    calls = p.calls;
  }
  EXPECT_EQ(calls, total);

  // A progress that throws ends the analysis with its exception.
  options.progress = [](const AnalysisProgress& p) {
    if (p.part == std::string_view("robustness")) throw std::runtime_error("stop here");
  };
  EXPECT_THROW(analyzeCipher({16, 16, 1, plain}, cipher, options), std::runtime_error);
}

}  // namespace
}  // namespace chaosmix::analysis
