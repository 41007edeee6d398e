// SPDX-License-Identifier: BSD-3-Clause
#include <chaosmix/analysis.h>
#include <chaosmix/cube.h>
#include <chaosmix/fold.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "tests/random_inputs.h"

namespace chaosmix::analysis {
namespace {

// Sixteen octets, so the key has 128 bits, which is the count of key cases checked below.
constexpr CipherKey kKey = {3, 141, 59, 26, 53, 58, 97, 93, 23, 84, 62, 64, 33, 83, 27, 95};

std::vector<std::uint8_t> encrypt(const ImageView& image, const AnalysisOptions& options,
                                  const CipherKey& key) {
  // Routes to the one-call cipher chosen in options. Fold uses colour cells only for three planes;
  // any other plane count is encrypted as gray.
  if (options.cipher == Cipher::cube)
    return cubeEncrypt(image.octets, image.rows, image.columns, options.rounds, key);
  return foldEncrypt(image.octets, image.rows, image.columns,
                     image.planes == 3 ? CellKind::colour : CellKind::gray, options.rounds, key);
}

std::vector<std::uint8_t> randomImage(std::size_t octets, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  return test::randomOctets(rng, octets);
}

// Recomputes a summary from the case values: mean, minimum, maximum and the count strictly inside
// (low, high). A value equal to a bound counts as failing.
void expectSummary(const RateSummary& summary, const std::vector<double>& values, double low,
                   double high) {
  ASSERT_EQ(summary.count, values.size());
  double sum = 0;
  std::size_t passing = 0;
  for (const double v : values) {
    sum += v;
    passing += v > low && v < high ? 1 : 0;
  }
  EXPECT_DOUBLE_EQ(summary.mean, sum / static_cast<double>(values.size()));
  EXPECT_EQ(summary.minimum, *std::min_element(values.begin(), values.end()));
  EXPECT_EQ(summary.maximum, *std::max_element(values.begin(), values.end()));
  EXPECT_EQ(summary.passing, passing);
  EXPECT_EQ(summary.values, values);  // case by case, in order: what the figures draw
}

struct Case {
  Cipher cipher;
  std::int32_t rounds;
  std::size_t rows, columns, planes;
};

class DifferentialsAgainstOneCallCiphers : public ::testing::TestWithParam<Case> {};

// Every summary equals what the changed images and flipped keys give through the one-call
// ciphers, and the failing positions and key bits are exactly the failing cases.
TEST_P(DifferentialsAgainstOneCallCiphers, SummariesEqualTheCasesOneByOne) {
  const Case c = GetParam();
  const std::vector<std::uint8_t> octets =
      randomImage(c.rows * c.columns * c.planes, 1234 + c.rows);
  const ImageView plain{c.rows, c.columns, c.planes, octets};
  AnalysisOptions options;
  options.cipher = c.cipher;
  options.rounds = c.rounds;
  options.key = kKey;
  options.seed = 7;
  const Differentials d = measureDifferentials(plain, options, 20);

  const std::vector<std::uint8_t> cipher = encrypt(plain, options, kKey);
  const ImageView cipherView{c.rows, c.columns, c.planes, cipher};
  // Thresholds come from the cell count (rows * columns), not the octet count, because each plane
  // is judged on its own.
  const double npcrLow = npcrCriticalValue(plain.cells(), 0.05);
  const Interval uaci = uaciCriticalInterval(plain.cells(), 0.05);

  // For each comparison image, computes per-plane rates against the base cipher image. A case
  // passes only if every plane meets all three bounds; failing case indices are appended in order.
  const auto check = [&](const std::vector<std::vector<std::uint8_t>>& others,
                         const std::vector<PlaneDifferentials>& summary,
                         std::vector<std::size_t>& failing) {
    ASSERT_EQ(summary.size(), c.planes);
    std::vector<std::vector<double>> npcr(c.planes), uacis(c.planes);
    for (std::size_t i = 0; i < others.size(); ++i) {
      const ImageView other{c.rows, c.columns, c.planes, others[i]};
      bool passes = true;
      for (std::size_t p = 0; p < c.planes; ++p) {
        const DifferenceRates r = differenceRates(cipherView.plane(p), other.plane(p));
        npcr[p].push_back(r.npcr);
        uacis[p].push_back(r.uaci);
        passes = passes && r.npcr > npcrLow && r.uaci > uaci.low && r.uaci < uaci.high;
      }
      if (!passes) failing.push_back(i);
    }
    for (std::size_t p = 0; p < c.planes; ++p) {
      // NPCR has only a lower bound. 101 is above any percentage, so it acts as no upper bound.
      expectSummary(summary[p].npcr, npcr[p], npcrLow, 101);
      expectSummary(summary[p].uaci, uacis[p], uaci.low, uaci.high);
    }
  };

  std::vector<std::vector<std::uint8_t>> changed;
  for (const std::size_t octet : d.changedOctets) {
    std::vector<std::uint8_t> image = octets;
    // The same one-step change as measureDifferentials is reproduced: each value goes up by one,
    // except 255, which becomes 254.
    image[octet] = image[octet] < 255 ? image[octet] + 1 : 254;
    changed.push_back(encrypt({c.rows, c.columns, c.planes, image}, options, kKey));
  }
  std::vector<std::size_t> failingCases;
  check(changed, d.plaintext, failingCases);
  std::vector<std::size_t> failingOctets;
  // Case indices are translated to octet positions, since d.failingOctets names positions and not
  // indices.
  for (const std::size_t i : failingCases) failingOctets.push_back(d.changedOctets[i]);
  EXPECT_EQ(d.failingOctets, failingOctets);

  std::vector<std::vector<std::uint8_t>> flipped;
  for (unsigned bit = 0; bit < 128; ++bit) {
    CipherKey key = kKey;
    // Key bit b flips bit b % 8 of octet b / 8. For example, bit 10 XORs 1 << 2 into key[1].
    key[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    flipped.push_back(encrypt(plain, options, key));
  }
  std::vector<std::size_t> failingBits;
  check(flipped, d.key, failingBits);
  EXPECT_EQ(d.failingKeyBits, std::vector<unsigned>(failingBits.begin(), failingBits.end()));
}

INSTANTIATE_TEST_SUITE_P(Ciphers, DifferentialsAgainstOneCallCiphers,
                         ::testing::Values(Case{Cipher::cube, 1, 23, 17, 1},
                                           Case{Cipher::cube, 3, 16, 16, 1},
                                           Case{Cipher::fold, 1, 19, 21, 1},
                                           Case{Cipher::fold, 2, 12, 13, 3}));

TEST(Differentials, PositionsIncludeTheFirstAndLastOctetAndAreDistinct) {
  struct Shape {
    std::size_t rows, columns, planes, positions, expected;
  };
  // The expected count is the requested positions plus the first and last octet, capped at the
  // octet count. So 32x32 gives 102, 3x3 gives all 9, 1x1 gives 1, and 0 requested on 20x20 gives
  // just the 2 ends.
  for (const Shape s : {Shape{32, 32, 1, 100, 102}, Shape{32, 32, 3, 100, 102},
                        Shape{3, 3, 1, 100, 9}, Shape{1, 1, 1, 100, 1}, Shape{1, 2, 1, 100, 2},
                        Shape{20, 20, 1, 0, 2}}) {
    // Every octet is 255, so every change takes the 254 branch.
    const std::vector<std::uint8_t> octets(s.rows * s.columns * s.planes, 255);
    AnalysisOptions options;
    options.key = kKey;
    const Differentials d =
        measureDifferentials({s.rows, s.columns, s.planes, octets}, options, s.positions);
    const std::set<std::size_t> distinct(d.changedOctets.begin(), d.changedOctets.end());
    EXPECT_EQ(d.changedOctets.size(), s.expected) << s.rows << "x" << s.columns;
    EXPECT_EQ(distinct.size(), d.changedOctets.size());
    EXPECT_EQ(d.changedOctets.front(), 0u);
    EXPECT_EQ(*distinct.rbegin(), octets.size() - 1);
    // The key cases stay at 128 whatever the number of positions or the shape.
    EXPECT_EQ(d.key.at(0).npcr.count, 128u);
  }
}

TEST(Differentials, TheSeedChoosesThePositionsReproducibly) {
  const std::vector<std::uint8_t> octets = randomImage(40 * 40, 5);
  AnalysisOptions options;
  options.key = kKey;
  options.seed = 11;
  const ImageView plain{40, 40, 1, octets};
  const Differentials a = measureDifferentials(plain, options, 10);
  EXPECT_EQ(measureDifferentials(plain, options, 10).changedOctets, a.changedOctets);
  options.seed = 12;
  // A different seed must give a different set of positions for this image.
  EXPECT_NE(measureDifferentials(plain, options, 10).changedOctets, a.changedOctets);
}

// One round of a forward chain cannot spread a change at the image's last cell: that position
// fails, and the failing list names it.
TEST(Differentials, OneRoundFailsAtTheLastPositions) {
  const std::vector<std::uint8_t> octets = randomImage(64 * 64, 9);
  AnalysisOptions options;
  options.cipher = Cipher::fold;
  options.key = kKey;
  const Differentials d = measureDifferentials({64, 64, 1, octets}, options, 30);
  // These assertions only require that some position fails and that the weakest NPCR is below 50
  // %.
  EXPECT_FALSE(d.failingOctets.empty());
  EXPECT_LT(d.plaintext[0].npcr.passing, d.plaintext[0].npcr.count);
  EXPECT_LT(d.plaintext[0].npcr.minimum, 50.0);
}

TEST(Differentials, RefusesWhatTheAnalysisRefuses) {
  const std::vector<std::uint8_t> octets(16, 1);
  AnalysisOptions options;
  options.rounds = 0;
  EXPECT_THROW(measureDifferentials({4, 4, 1, octets}, options), std::invalid_argument);
  options.rounds = 1;
  // A 4x5 image needs 20 octets, but 16 are given, so the shape is refused.
  EXPECT_THROW(measureDifferentials({4, 5, 1, octets}, options), std::invalid_argument);
}

// options.interruption reaches every cipher call of the measurements, the key-changed ciphers'
// too: each encryption of 3 rounds asks it twice.
TEST(AnalysisInterruption, EveryEncryptionOfTheDifferentialsAsks) {
  const std::vector<std::uint8_t> octets = randomImage(12 * 10, 4);
  const ImageView plain{12, 10, 1, octets};
  std::size_t asked = 0;
  AnalysisOptions options{Cipher::fold, 3, kKey, 1};
  options.interruption = Interruption([&] {
    ++asked;
    return false;
  });
  const Differentials d = measureDifferentials(plain, options, 5);
  // One base encryption, one per changed octet and one per flipped key bit, each asking twice at 3
  // rounds. For example, 7 positions would give 2 * 136 = 272.
  EXPECT_EQ(asked, 2 * (1 + d.changedOctets.size() + 128));
}

// A check that says stop ends the whole analysis, and the robustness measurement, with Interrupted.
TEST(AnalysisInterruption, StopsTheAnalysis) {
  const std::vector<std::uint8_t> octets = randomImage(12 * 10, 5);
  const ImageView plain{12, 10, 1, octets};
  for (const Cipher cipher : {Cipher::cube, Cipher::fold}) {
    AnalysisOptions options{cipher, 2, kKey, 1};
    // The check says stop on its first call, so both measurements throw Interrupted before
    // finishing.
    options.interruption = Interruption([] { return true; });
    EXPECT_THROW(analyzeCipher(plain, options), Interrupted);
    EXPECT_THROW(measureRobustness(plain, options, standardDamages()), Interrupted);
  }
}

}  // namespace
}  // namespace chaosmix::analysis
