// SPDX-License-Identifier: BSD-3-Clause
// Each measurement against the values its definition gives for a constant image, a ramp, a
// checkerboard and a uniformly distributed image.

#include <chaosmix/analysis.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>

namespace chaosmix::analysis {
namespace {

using Octets = std::vector<std::uint8_t>;

// A rows x columns plane (column-major) with the value f(row, column).
Octets makePlane(std::size_t rows, std::size_t columns,
                 const std::function<int(std::size_t, std::size_t)>& f) {
  // The plane is stored column-major: (r, c) sits at r + rows * c.
  Octets plane(rows * columns);
  for (std::size_t c = 0; c < columns; ++c)
    for (std::size_t r = 0; r < rows; ++r) plane[r + rows * c] = static_cast<std::uint8_t>(f(r, c));
  return plane;
}

Octets uniformPlane(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Octets plane(n);
  // Each octet is the top 8 bits of a 64-bit draw.
  for (auto& v : plane) v = static_cast<std::uint8_t>(rng() >> 56);
  return plane;
}

constexpr std::size_t kSide = 256;
const Octets kConstant = makePlane(kSide, kSide, [](auto, auto) { return 77; });
// The value is the column, so each of the 256 values appears in exactly one column of 256 pixels.
const Octets kRamp = makePlane(kSide, kSide, [](auto, std::size_t c) { return int(c); });
const Octets kChecker =
    makePlane(kSide, kSide, [](std::size_t r, std::size_t c) { return (r + c) % 2 ? 255 : 0; });

struct StatisticCase {
  const char* name;
  const Octets* plane;
  double chiSquare, entropy, localEntropy, horizontal, vertical, diagonal;
};

TEST(Measurements, KnownImages) {
  const double nan = std::nan("");
  const double n = kSide * kSide;
  // With 256 bins of expected count n / 256, one full bin gives (255 n / 256)^2 / (n / 256) plus
  // 255 empty bins at n / 256 each, which is 255 n. Two half-full bins give 2 (127 n / 256)^2 / (n
  // / 256) plus 254 n / 256, which is 127 n.
  const StatisticCase cases[] = {
      // one bin holds everything: chi-square 255 n, no entropy, no correlation defined
      {"constant", &kConstant, 255 * n, 0, 0, nan, nan, nan},
      // every value 256 times: chi-square 0, 8 bits; a 44 x 44 block holds 44 values 44 times
      {"ramp", &kRamp, 0, 8, std::log2(44.0), 1, 1, 1},
      // two bins of n/2: chi-square 127 n, 1 bit; neighbours across are opposite, diagonal equal
      {"checkerboard", &kChecker, 127 * n, 1, 1, -1, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Histogram h = histogram(*c.plane);
    EXPECT_NEAR(chiSquareStatistic(h), c.chiSquare, 1e-6 * std::max(1.0, c.chiSquare));
    EXPECT_NEAR(shannonEntropy(h), c.entropy, 1e-12);
    // The arguments are 30 blocks asked for, a side of 44 and a seed of 5. A 256-wide plane fits
    // only 256 / 44 = 5 blocks each way, so 25 are used, each of 44 * 44 = 1936 pixels.
    const LocalEntropy local = localShannonEntropy(*c.plane, kSide, kSide, 30, 44, 5);
    EXPECT_EQ(local.blocksUsed, 25u);  // a 256 x 256 plane holds 5 x 5 whole blocks
    EXPECT_EQ(local.blockPixels, 1936u);
    EXPECT_NEAR(local.mean, c.localEntropy, 1e-12);
    const AdjacentCorrelation r = adjacentCorrelation(*c.plane, kSide, kSide);
    const double expected[] = {c.horizontal, c.vertical, c.diagonal};
    const double got[] = {r.horizontal, r.vertical, r.diagonal};
    for (int d = 0; d < 3; ++d) {
      if (std::isnan(expected[d])) EXPECT_TRUE(std::isnan(got[d])) << d;
      else EXPECT_NEAR(got[d], expected[d], 1e-12) << d;
    }
    // Horizontal pairs are 256 rows times 255 neighbour columns, vertical pairs are the same by
    // symmetry, and diagonal pairs lose both one row and one column.
    EXPECT_EQ(r.horizontalPairs, kSide * (kSide - 1));
    EXPECT_EQ(r.verticalPairs, kSide * (kSide - 1));
    EXPECT_EQ(r.diagonalPairs, (kSide - 1) * (kSide - 1));
  }
}

TEST(Measurements, UniformImagePassesItsTests) {
  const Octets plane = uniformPlane(512 * 512, 11);
  const Histogram h = histogram(plane);
  EXPECT_LT(chiSquareStatistic(h), chiSquareCriticalValue(255, 0.001));
  // The acceptance interval for one block of all 262144 octets, at significance 0.001. The local
  // mean uses the interval for the mean of 30 blocks of 1936 pixels.
  const Interval global = entropyAcceptanceInterval(1, plane.size(), 0.001);
  EXPECT_GT(shannonEntropy(h), global.low);
  EXPECT_LT(shannonEntropy(h), global.high);
  const LocalEntropy local = localShannonEntropy(plane, 512, 512, 30, 44, 3);
  EXPECT_EQ(local.blocksUsed, 30u);
  const Interval li = entropyAcceptanceInterval(30, 1936, 0.001);
  EXPECT_GT(local.mean, li.low);
  EXPECT_LT(local.mean, li.high);
  const AdjacentCorrelation r = adjacentCorrelation(plane, 512, 512);
  for (const double v : {r.horizontal, r.vertical, r.diagonal})
    EXPECT_LT(std::fabs(v), correlationCriticalValue(r.diagonalPairs, 0.001));
}

TEST(Measurements, CorrelationSeesTheImageLayout) {
  // Columns alternate between a rising and a falling ramp down the rows: horizontal pairs are
  // exactly opposite, vertical pairs nearly equal; a row-major reading would swap the two.
  const Octets plane = makePlane(
      40, 3, [](std::size_t r, std::size_t c) { return c % 2 ? 255 - int(r * 5) : int(r * 5); });
  const AdjacentCorrelation r = adjacentCorrelation(plane, 40, 3);
  EXPECT_NEAR(r.horizontal, -1, 1e-12);
  EXPECT_GT(r.vertical, 0.99);
  EXPECT_LT(r.diagonal, -0.99);
  // Horizontal pairs are 40 rows times 2 neighbouring column pairs, vertical pairs are 39 times 3
  // columns, and diagonal pairs are 39 times 2.
  EXPECT_EQ(r.horizontalPairs, 40u * 2);
  EXPECT_EQ(r.verticalPairs, 39u * 3);
  EXPECT_EQ(r.diagonalPairs, 39u * 2);
  const Octets single = makePlane(1, 5, [](auto, std::size_t c) { return int(c); });
  const AdjacentCorrelation s = adjacentCorrelation(single, 1, 5);
  EXPECT_NEAR(s.horizontal, 1, 1e-12);
  // A single row has no vertical neighbours, so the vertical coefficient is NaN with a pair count
  // of 0.
  EXPECT_TRUE(std::isnan(s.vertical));
  EXPECT_EQ(s.verticalPairs, 0u);
}

TEST(Measurements, CorrelationIsExactBeyondSixtyFourBitProducts) {
  // A 5000 x 5000 checkerboard of 0 and 255: the products of its pair sums (n * sum of squares,
  // about 2^64.1) overflow 64 bits, so a truncated product would give a wrong coefficient.
  const Octets plane =
      makePlane(5000, 5000, [](std::size_t r, std::size_t c) { return (r + c) % 2 ? 255 : 0; });
  const AdjacentCorrelation r = adjacentCorrelation(plane, 5000, 5000);
  // Exact equality, not a tolerance: the extremes must come out as exactly -1 and 1.
  EXPECT_EQ(r.horizontal, -1);
  EXPECT_EQ(r.vertical, -1);
  EXPECT_EQ(r.diagonal, 1);
}

TEST(SampledCorrelation, AllPairsGiveTheFullCoefficientAndAChoiceFollowsTheSeed) {
  const Octets plane = makePlane(
      37, 23, [](std::size_t r, std::size_t c) { return int((r * 7 + c * 3 + r * c) % 256); });
  const AdjacentCorrelation full = adjacentCorrelation(plane, 37, 23);
  const struct {
    Adjacency direction;
    double r;
    std::size_t pairs;
  } directions[] = {{Adjacency::horizontal, full.horizontal, full.horizontalPairs},
                    {Adjacency::vertical, full.vertical, full.verticalPairs},
                    {Adjacency::diagonal, full.diagonal, full.diagonalPairs}};
  for (const auto& d : directions) {
    // Asking for 0 pairs, exactly all of them, or more than all of them uses every pair and gives
    // the full coefficient bit for bit.
    for (const std::size_t pairs : {std::size_t{0}, d.pairs, d.pairs + 1}) {
      const SampledCorrelation all = sampledAdjacentCorrelation(plane, 37, 23, d.direction,
                                                                pairs, 5);
      EXPECT_EQ(all.r, d.r);  // the same exact sums
      EXPECT_EQ(all.pairs, d.pairs);
    }
    const SampledCorrelation some = sampledAdjacentCorrelation(plane, 37, 23, d.direction, 300, 5);
    EXPECT_EQ(some.pairs, 300u);
    // The same seed repeats the same 300-pair sample, and another seed gives a different
    // coefficient.
    EXPECT_EQ(sampledAdjacentCorrelation(plane, 37, 23, d.direction, 300, 5).r, some.r);
    EXPECT_NE(sampledAdjacentCorrelation(plane, 37, 23, d.direction, 300, 6).r, some.r);
    EXPECT_NE(some.r, d.r);
  }
  // A 5 x 1 plane has no horizontal neighbours, so there are no pairs and the coefficient is NaN.
  // A 2 x 3 shape needs 6 octets but only 5 are given, so it throws.
  const SampledCorrelation none = sampledAdjacentCorrelation(Octets(5), 5, 1,
                                                             Adjacency::horizontal, 0, 1);
  EXPECT_EQ(none.pairs, 0u);
  EXPECT_TRUE(std::isnan(none.r));
  EXPECT_THROW(sampledAdjacentCorrelation(Octets(5), 2, 3, Adjacency::vertical, 0, 1),
               std::invalid_argument);
}

TEST(LocalEntropyBlocks, SeededAndBoundedByTheGrid) {
  const Octets plane = uniformPlane(512 * 512, 4);
  const LocalEntropy a = localShannonEntropy(plane, 512, 512, 30, 44, 99);
  EXPECT_EQ(localShannonEntropy(plane, 512, 512, 30, 44, 99).mean, a.mean);
  EXPECT_NE(localShannonEntropy(plane, 512, 512, 30, 44, 100).mean, a.mean);
  // All 121 blocks of the 11 x 11 grid, whatever the seed.
  EXPECT_NEAR(localShannonEntropy(plane, 512, 512, 500, 44, 1).mean,
              localShannonEntropy(plane, 512, 512, 500, 44, 2).mean, 1e-13);
  // Asking for 500 blocks is capped at the 11 x 11 grid (512 / 44 = 11), so every seed takes all
  // 121 blocks.
  EXPECT_EQ(localShannonEntropy(plane, 512, 512, 500, 44, 1).blocksUsed, 121u);
  // With 43 rows, no whole 44 x 44 block fits, so none is used and the mean is NaN.
  const LocalEntropy none = localShannonEntropy(Octets(43 * 600), 43, 600, 30, 44, 1);
  EXPECT_EQ(none.blocksUsed, 0u);
  EXPECT_TRUE(std::isnan(none.mean));
  // A 512 x 511 shape over 512 * 512 octets is refused, so the octet count must match the shape
  // exactly, not merely be large enough.
  EXPECT_THROW(localShannonEntropy(plane, 512, 511, 30, 44, 1), std::invalid_argument);
}

// NPCR is the percentage of differing positions, and UACI is the mean absolute difference over
// 255, as a percentage. In "half differ by 51", 2 of 4 positions differ, giving 50%, and (51 + 51)
// / (4 * 255) gives 10%.
TEST(DifferenceRates, KnownPairs) {
  const struct {
    const char* name;
    Octets a, b;
    double npcr, uaci;
  } cases[] = {
      {"equal", Octets(1000, 9), Octets(1000, 9), 0, 0},
      {"extremes", Octets(1000, 0), Octets(1000, 255), 100, 100},
      {"one apart", Octets(1000, 7), Octets(1000, 8), 100, 100.0 / 255},
      {"half differ by 51", Octets{0, 0, 10, 10}, Octets{0, 51, 10, 61}, 50, 100.0 * 102 / 1020},
  };
  for (const auto& c : cases) {
    const DifferenceRates r = differenceRates(c.a, c.b);
    EXPECT_NEAR(r.npcr, c.npcr, 1e-12) << c.name;
    EXPECT_NEAR(r.uaci, c.uaci, 1e-12) << c.name;
    // UACI is symmetric in its two arguments.
    EXPECT_EQ(differenceRates(c.b, c.a).uaci, r.uaci) << c.name;
  }
  EXPECT_THROW(differenceRates(Octets(3), Octets(4)), std::invalid_argument);
}

TEST(DifferenceRates, IndependentUniformImagesGiveTheExpectedValues) {
  for (const std::size_t side : {256u, 512u}) {
    const Octets a = uniformPlane(side * side, 21);
    const Octets b = uniformPlane(side * side, 22);
    const DifferenceRates r = differenceRates(a, b);
    EXPECT_NEAR(r.npcr, kNpcrExpected, 0.08) << side;
    EXPECT_NEAR(r.uaci, kUaciExpected, 0.25) << side;
    // Both uniform pairs must also clear the NPCR critical value and fall within the UACI interval
    // at significance 0.001.
    EXPECT_GT(r.npcr, npcrCriticalValue(side * side, 0.001)) << side;
    const Interval u = uaciCriticalInterval(side * side, 0.001);
    EXPECT_GT(r.uaci, u.low) << side;
    EXPECT_LT(r.uaci, u.high) << side;
  }
}

TEST(Psnr, KnownPairs) {
  // Equal inputs give an error of 0 and so an infinite PSNR. A difference of 1 everywhere gives a
  // mean squared error of 1, so 10 log10(255^2). A single difference of 255 over two octets gives
  // a mean squared error of 255^2 / 2, so 10 log10(2).
  EXPECT_TRUE(std::isinf(psnr(Octets(10, 3), Octets(10, 3))));
  EXPECT_NEAR(psnr(Octets(10, 3), Octets(10, 4)), 10 * std::log10(65025.0), 1e-12);
  EXPECT_NEAR(psnr(Octets{0, 0}, Octets{0, 255}), 10 * std::log10(2.0), 1e-12);
  // Counts positions whose octets differ: 2 of the 3 here.
  EXPECT_EQ(differingOctets(Octets{1, 2, 3}, Octets{1, 0, 0}), 2u);
  EXPECT_THROW(psnr(Octets(2), Octets(3)), std::invalid_argument);
}

}  // namespace
}  // namespace chaosmix::analysis
