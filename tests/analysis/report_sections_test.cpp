// SPDX-License-Identifier: BSD-3-Clause
// The parts of the cipher analysis's report beyond the statistics: the differentials' summary
// and detail rows, the robustness results and their grid, and the attack section.

#include <chaosmix/analysis.h>
#include <chaosmix/fold.h>

#include "analysis/report_sections.h"
#include "analysis/seeded_draw.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace chaosmix::analysis {
namespace {

using Octets = std::vector<std::uint8_t>;

// Every analysis here and every direct foldEncrypt call below uses this key, so the ciphers built
// by hand match the analysis's own.
constexpr CipherKey kKey = {3, 141, 59, 26, 53, 58, 97, 93, 23, 84, 62, 64, 33, 83, 27, 95};

// A smooth picture (the ciphers must spread a one-octet change through it).
Octets picture(std::size_t rows, std::size_t columns, std::size_t planes) {
  // Octets lie plane after plane, each plane column-major: i % rows is the row, i / rows counts
  // columns across the planes, and each plane adds 40. For 48 x 40 x 3 the last octet gives (47 +
  // 3 * 119 + 80) / 2 = 242, so the cast never wraps for the fixture below.
  Octets o(rows * columns * planes);
  for (std::size_t i = 0; i < o.size(); ++i)
    o[i] = static_cast<std::uint8_t>((i % rows + i / rows * 3 + 40 * (i / (rows * columns))) / 2);
  return o;
}

// Linear search on the metric text and the plane name; it returns the first match, or nullptr when
// none matches.
const MetricRow* findRow(const std::vector<MetricRow>& rows, const std::string& metric,
                         const std::string& plane) {
  for (const MetricRow& row : rows)
    if (row.metric == metric && row.plane == plane) return &row;
  return nullptr;
}

// Each search restarts one octet past the last hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(TolerableFailures, BinomialUpperTail) {
  // The smallest k with P(binomial(n, 0.05) > k) <= 0.05, computed exactly elsewhere.
  const struct {
    std::size_t cases, failures;
  } table[] = {{0, 0}, {1, 0}, {2, 1}, {20, 3}, {22, 3}, {102, 9}, {128, 11}, {1000, 62}};
  // Zero cases tolerate zero failures. The tolerance grows more slowly than the mean failures 0.05
  // * n would suggest near the top: 62 for 1000 cases, against a mean of 50.
  for (const auto& c : table) EXPECT_EQ(tolerableFailures(c.cases, 0.05), c.failures) << c.cases;
  // Many cases: no underflow of the first probabilities (mean 5000, deviation 68.9).
  const std::size_t many = tolerableFailures(100000, 0.05);
  // The bounds bracket the one-sided normal estimate 5000 + 1.645 * 68.9, about 5113.
  EXPECT_GT(many, 5100u);
  EXPECT_LT(many, 5125u);
}

// A colour fold analysis with few positions, shared by the tests below.
class SectionsTest : public ::testing::Test {
 protected:
  // A 48 x 40 colour image with only 20 drawn positions keeps each analysis small. Seed 5 fixes
  // the draws, which the detail test reproduces by hand.
  static constexpr std::size_t kRows = 48, kColumns = 40;
  Octets plain_ = picture(kRows, kColumns, 3);
  ImageView view() const { return {kRows, kColumns, 3, plain_}; }
  AnalysisOptions options(std::int32_t rounds) const {
    // The first four members are cipher, rounds, key and seed; positions is not among them, so it
    // is set afterwards.
    AnalysisOptions o{Cipher::fold, rounds, kKey, 5};
    o.positions = 20;
    return o;
  }
};

TEST_F(SectionsTest, SummaryRowsAreTheDifferentialsMeasuredAlone) {
  const AnalysisOptions o = options(2);
  const CipherAnalysis a = analyzeCipher(view(), o);
  // The differentials are measured again on their own, with the same options, so that the full
  // analysis's rows can be compared with an independent run over the same draws.
  const Differentials d = measureDifferentials(view(), o, o.positions);
  ASSERT_EQ(a.differentials.changedOctets, d.changedOctets);
  EXPECT_EQ(d.changedOctets.size(), 22u);  // --positions reaches the draw, plus first and last
  const struct {
    const char* what;
    const std::vector<PlaneDifferentials>& planes;
  } kinds[] = {{"plaintext sensitivity", d.plaintext}, {"key sensitivity", d.key}};
  for (const auto& kind : kinds)
    for (std::size_t p = 0; p < 3; ++p) {
      // A colour plane is named by one letter, "RGB"[p], and this matches the plane field of the
      // rows.
      const std::string plane(1, "RGB"[p]);
      for (const bool npcr : {true, false}) {
        const RateSummary& s = npcr ? kind.planes[p].npcr : kind.planes[p].uaci;
        const std::string metric = std::string(npcr ? "NPCR, " : "UACI, ") + kind.what;
        // Each rate gives two table rows: the mean, which is info only and whose note carries the
        // minimum, and the count of cases passing.
        const MetricRow* mean = findRow(a.report.rows, metric + ", mean", plane);
        const MetricRow* passing = findRow(a.report.rows, metric + ", cases passing", plane);
        ASSERT_NE(mean, nullptr) << metric;
        ASSERT_NE(passing, nullptr) << metric;
        EXPECT_EQ(mean->value, s.mean) << metric;
        EXPECT_EQ(mean->verdict, Verdict::info);
        // std::to_string prints six decimals, so its first five characters give, for example,
        // "99.61" from 99.612345. The note must contain at least that prefix.
        EXPECT_NE(mean->note.find("minimum " + std::to_string(s.minimum).substr(0, 5)),
                  std::string::npos)
            << mean->note;
        EXPECT_EQ(passing->value, double(s.passing)) << metric;
        const std::size_t tolerated = tolerableFailures(s.count, 0.05);
        // The passing row passes when the failures (count - passing) are at most the binomial
        // tolerance. With 22 cases and 3 tolerated, 19 passing still passes and 18 fails.
        EXPECT_EQ(passing->verdict,
                  s.passing + tolerated >= s.count ? Verdict::pass : Verdict::fail)
            << metric;
      }
    }
  EXPECT_EQ(a.report.failing.octets, d.failingOctets);
  EXPECT_EQ(a.report.failing.keyBits, d.failingKeyBits);
  // The count is 22 again: the 20 drawn positions plus the first and the last octet.
  EXPECT_EQ(a.report.failing.octetCases, 22u);
}

TEST_F(SectionsTest, DetailRowsKeepTheSingleChangedPixelAndKeyBit) {
  const AnalysisOptions o = options(2);
  const CipherAnalysis a = analyzeCipher(view(), o);
  // The pixel and the key bit as the analysis has always drawn them from the seed.
  std::mt19937_64 rng(o.seed);
  // The order of the draws matters. The cell comes first, drawn below the cell count of one plane,
  // and then the key bit, drawn below 128; swapping them would change both.
  const std::size_t cell = drawBelow(rng, kRows * kColumns);
  const unsigned bit = static_cast<unsigned>(drawBelow(rng, 128));
  Octets nudged = plain_;
  // A 255 cannot go up, so it goes down to 254; every other value gains 1. The cell index lies in
  // the first plane, because the planes are stored one after another.
  nudged[cell] = nudged[cell] < 255 ? nudged[cell] + 1 : 254;
  CipherKey other = kKey;
  // Bit b flips bit b % 8 of octet b / 8: bit 77 flips the 32 of octet 9.
  other[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  const struct {
    const char* what;
    Octets cipher;
  } cases[] = {
      {"plaintext sensitivity", foldEncrypt(nudged, kRows, kColumns, CellKind::colour, 2, kKey)},
      {"key sensitivity", foldEncrypt(plain_, kRows, kColumns, CellKind::colour, 2, other)}};
  // Two kinds, times NPCR and UACI, times three planes, gives 12 detail rows.
  ASSERT_EQ(a.report.detailRows.size(), 2u * 2 * 3);
  const ImageView cipher{kRows, kColumns, 3, a.cipherOctets};
  for (const auto& c : cases)
    for (std::size_t p = 0; p < 3; ++p) {
      const ImageView changed{kRows, kColumns, 3, c.cipher};
      // The rates are taken plane by plane between the analysis's cipher and the one built by
      // hand. They must equal the detail rows exactly, not merely approximately.
      const DifferenceRates rates = differenceRates(cipher.plane(p), changed.plane(p));
      const std::string plane(1, "RGB"[p]);
      EXPECT_EQ(findRow(a.report.detailRows, std::string("NPCR, ") + c.what, plane)->value,
                rates.npcr);
      EXPECT_EQ(findRow(a.report.detailRows, std::string("UACI, ") + c.what, plane)->value,
                rates.uaci);
    }
}

TEST_F(SectionsTest, RobustnessIsTheMeasurementAlone) {
  const AnalysisOptions o = options(2);
  const CipherAnalysis a = analyzeCipher(view(), o);
  const std::vector<Damage> damages = standardDamages();
  // measureRobustness, run alone with the same options and damages, must give the same damaged
  // ciphers, decryptions, PSNR and SSIM as the full analysis, element by element in the order of
  // standardDamages.
  const std::vector<RobustnessRow> alone = measureRobustness(view(), o, damages);
  ASSERT_EQ(a.robustness.size(), damages.size());
  ASSERT_EQ(a.report.robustness.size(), damages.size());
  for (std::size_t i = 0; i < damages.size(); ++i) {
    EXPECT_EQ(a.robustness[i].damagedCipher, alone[i].damagedCipher) << i;
    EXPECT_EQ(a.robustness[i].decrypted, alone[i].decrypted) << i;
    EXPECT_EQ(a.report.robustness[i].damage.kind, damages[i].kind);
    EXPECT_EQ(a.report.robustness[i].damage.level, damages[i].level);
    EXPECT_EQ(a.report.robustness[i].psnr, alone[i].psnr) << i;
    EXPECT_EQ(a.report.robustness[i].ssim, alone[i].ssim) << i;
  }
}

TEST_F(SectionsTest, AttackReadsAOneRoundImage) {
  const CipherAnalysis one = analyzeCipher(view(), options(1));
  ASSERT_TRUE(one.report.attack);
  const attack::AttackResult& a = *one.report.attack;
  // With one round the attack's plan covers the cipher and recovers every octet of the 48 x 40 x 3
  // image: 5760 of 5760.
  EXPECT_TRUE(a.plan.covered);
  EXPECT_TRUE(a.success);
  EXPECT_EQ(a.totalOctets, plain_.size());
  EXPECT_EQ(a.recoveredOctets, plain_.size());
  EXPECT_GT(a.chosenImages, 0u);
  EXPECT_FALSE(a.plan.method.empty());
  // The text renderer states the recovered count as "n of total", the success result and the
  // closing remark.
  const std::string text = renderText(one.report);
  EXPECT_NE(text.find("recovered octets: " + std::to_string(plain_.size()) + " of " +
                      std::to_string(plain_.size())),
            std::string::npos);
  EXPECT_NE(text.find("result: success"), std::string::npos);
  EXPECT_NE(text.find("necessary, not sufficient"), std::string::npos);
}

TEST_F(SectionsTest, JsonCarriesEverySection) {
  const CipherAnalysis a = analyzeCipher(view(), options(1));
  // ordered_json keeps the keys in the order they were written. The check of the attack section's
  // key order below needs this; plain nlohmann::json would sort them.
  const auto json = nlohmann::ordered_json::parse(renderJson(a.report));
  EXPECT_EQ(json["schema"], 1);
  ASSERT_EQ(json["detail"].size(), a.report.detailRows.size());
  EXPECT_EQ(json["detail"][0]["id"], "npcr_plaintext_sensitivity");
  EXPECT_EQ(json["detail"][0]["metric"], "NPCR, plaintext sensitivity");
  // changed_octets is the same 22 as in the summary rows.
  EXPECT_EQ(json["failing"]["changed_octets"], 22);
  EXPECT_EQ(json["failing"]["octets"].get<std::vector<std::size_t>>(), a.report.failing.octets);
  ASSERT_EQ(json["failing"]["key_bits"].size(), a.report.failing.keyBits.size());
  // The JSON gives each key bit as an octet and a bit within it; octet * 8 + bit gives back the
  // flat index that the report keeps.
  for (std::size_t i = 0; i < a.report.failing.keyBits.size(); ++i)
    EXPECT_EQ(json["failing"]["key_bits"][i]["octet"].get<unsigned>() * 8 +
                  json["failing"]["key_bits"][i]["bit"].get<unsigned>(),
              a.report.failing.keyBits[i]);
  ASSERT_EQ(json["robustness"].size(), standardDamages().size());
  // Index 8 of standardDamages is the centre occlusion of 1/16. Its psnr and ssim arrays hold one
  // value per plane, three here.
  const auto& occlusion = json["robustness"][8];
  EXPECT_EQ(occlusion["id"], "occlusion_centre_1_16");
  EXPECT_EQ(occlusion["damage"], "occlusion of 1/16, centre");
  EXPECT_EQ(occlusion["kind"], "occlusion_centre");
  ASSERT_EQ(occlusion["psnr"].size(), 3u);
  EXPECT_EQ(occlusion["ssim"][2].get<double>(), a.report.robustness[8].ssim[2]);
  // The attack section is the attack's own tree (as `chaosmix attack --json` has it) and the
  // closing remark.
  const auto& attack = json["attack"];
  std::vector<std::string> keys;
  for (auto it = attack.begin(); it != attack.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"method", "covered", "limitation", "chosen_images",
                                            "recovered_octets", "total_octets", "lost_cells",
                                            "success", "seconds", "remark"}));
  EXPECT_EQ(attack["success"], true);
  EXPECT_EQ(attack["recovered_octets"], plain_.size());
  EXPECT_EQ(attack["total_octets"], plain_.size());
  EXPECT_EQ(attack["chosen_images"], a.report.attack->chosenImages);
  EXPECT_TRUE(attack["seconds"].is_number());
  // A comparison of two images has none of these parts.
  const auto compared = nlohmann::json::parse(renderJson(compareImages(view(), view())));
  for (const char* part : {"detail", "failing", "robustness", "attack"})
    EXPECT_FALSE(compared.contains(part)) << part;
}

TEST_F(SectionsTest, HtmlShowsTheGridAndTheAttack) {
  const CipherAnalysis a = analyzeCipher(view(), options(1));
  const ImageView cipher{kRows, kColumns, 3, a.cipherOctets};
  // The robustness rows passed last supply the grid's images. The empty arguments before them
  // leave out the main images.
  const std::string html = renderHtml(a.report, view(), cipher, {}, 1, {}, a.robustness);
  const std::size_t damages = standardDamages().size();
  // No main images given: every embedded PNG is one of the grid's, two per damage.
  EXPECT_EQ(count(html, "src=\"data:image/png;base64,"), 2 * damages);
  EXPECT_EQ(count(html, "<img alt=\"damaged cipher image, "), damages);
  EXPECT_EQ(count(html, "<img alt=\"decrypted image, "), damages);
  EXPECT_EQ(count(html, "<table id=\"robustness\">"), 1u);
  EXPECT_EQ(count(html, "<table id=\"detail\">"), 1u);
  EXPECT_NE(html.find("<dl class=\"attack\" id=\"attack\">"), std::string::npos);
  EXPECT_NE(html.find("necessary, not sufficient"), std::string::npos);
  // Without the robustness rows' images: the table, no grid.
  const std::string bare = renderHtml(a.report, view(), cipher, {}, 1);
  EXPECT_EQ(count(bare, "<img"), 0u);
  EXPECT_EQ(count(bare, "<table id=\"robustness\">"), 1u);
  // Images of the wrong size are refused, not read past their end.
  std::vector<RobustnessRow> broken = a.robustness;
  // Dropping one octet from one decryption makes its size disagree with the image shape, and
  // renderHtml throws instead of encoding it.
  broken[3].decrypted.pop_back();
  EXPECT_THROW(renderHtml(a.report, view(), cipher, {}, 1, {}, broken), std::invalid_argument);
}

TEST(ReduceImage, MeansOfBlocksKeepingTheAspect) {
  // 3 x 5, one plane, column-major: reduced to at most 2 a side, blocks of 3 x 3.
  const Octets octets = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  // With a side limit of 2, the block edge is 5 / 2 rounded up, which is 3. So the 3 rows make 1
  // block row, and the 5 columns make 2 block columns, the last one short.
  const ReducedImage r = reduceImage({3, 5, 1, octets}, 2);
  EXPECT_EQ(r.rows, 1u);
  EXPECT_EQ(r.columns, 2u);
  // Block 1: columns 0-2 (octets 0..8, mean 4); block 2: columns 3-4 (9..14, mean 11.5 -> 12).
  EXPECT_EQ(r.octets, (Octets{4, 12}));
  // Small enough already: unchanged, every plane kept.
  const Octets colour(2 * 3 * 3, 7);
  // A limit of 128 is larger than both sides, so the octets come back unchanged.
  const ReducedImage same = reduceImage({2, 3, 3, colour}, 128);
  EXPECT_EQ(same.octets, colour);
  EXPECT_EQ(same.planes, 3u);
  // A side limit of 0 throws. So does a 3 x 6 shape, which needs 18 octets, given only 15.
  EXPECT_THROW(reduceImage({3, 5, 1, octets}, 0), std::invalid_argument);
  EXPECT_THROW(reduceImage({3, 6, 1, octets}, 2), std::invalid_argument);
}

TEST(DamageName, ReadableLevelsAndIds) {
  const struct {
    Damage damage;
    const char* name;
    const char* id;
  } cases[] = {
      {{DamageKind::saltAndPepper, 0.005}, "salt and pepper, density 0.005",
       "salt_and_pepper_0_005"},
      {{DamageKind::gaussianNoise, 0.0001}, "Gaussian noise, variance 0.0001",
       "gaussian_noise_0_0001"},
      {{DamageKind::gaussianNoise, 0.00001}, "Gaussian noise, variance 1e-05",
       "gaussian_noise_1e_05"},
      {{DamageKind::occlusionTopLeft, 0.25}, "occlusion of 1/4, top left",
       "occlusion_top_left_1_4"},
      {{DamageKind::occlusionCentre, 0.3}, "occlusion of 0.3, centre", "occlusion_centre_0_3"},
      {{DamageKind::occlusionCentre, 0}, "occlusion of 0, centre", "occlusion_centre_0"}};
  // As the cases show, damageName writes small levels in exponent form (1e-05) and occlusion
  // shares such as 0.25 as fractions (1/4), but 0.3 as a decimal. damageId lowercases the name's
  // kind and turns '.', '-' and '/' in the level into '_'.
  for (const auto& c : cases) {
    EXPECT_EQ(damageName(c.damage), c.name);
    EXPECT_EQ(damageId(c.damage), c.id);
  }
}

}  // namespace
}  // namespace chaosmix::analysis
