// SPDX-License-Identifier: BSD-3-Clause
#include "cube/rounds.h"

#include "cube/permutation.h"
#include "tests/reference/cube_diffusion.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace chaosmix::cube {
namespace {

using Octets = std::vector<std::uint8_t>;

Octets keystream(double seed, std::size_t n) {
  Octets k(n);
  cubeKeystream(k, seed);
  return k;
}

CubeMapParams params(double mapReal, double logisticSeed, std::uint8_t diffusionSeed) {
  CubeMapParams p;
  p.ax = p.bx = p.ay = p.by = p.az = p.bz = mapReal;
  p.logisticSeed = logisticSeed;
  p.diffusionSeed = diffusionSeed;
  return p;
}

// The tables the engines read, built from the parameters as a prepared cipher builds them.
struct Tables {
  Octets keystream;
  std::vector<std::uint32_t> target, source;
  std::uint8_t diffusionSeed;

  Tables(const CubeMapParams& p, std::size_t n)
      : keystream(n), target(n), source(n), diffusionSeed(p.diffusionSeed) {
    cubeKeystream(keystream, p.logisticSeed);
    buildCubePermutation(target, p);
    gatherFromTable(target, source);
  }
  CubeRoundTables view() const { return {keystream, source, target, diffusionSeed}; }
};

// out and scratch start filled with 0xAB: the engines must not depend on their content.
Octets encrypt(const CubeMapParams& p, const Octets& pixels, std::int32_t rounds) {
  Octets out(pixels.size(), 0xAB), scratch(pixels.size(), 0xAB);
  cubeEncryptRounds(Tables(p, pixels.size()).view(), pixels, out, scratch, rounds);
  return out;
}

Octets decrypt(const CubeMapParams& p, const Octets& pixels, std::int32_t rounds) {
  Octets out(pixels.size(), 0xAB), scratch(pixels.size(), 0xAB);
  cubeDecryptRounds(Tables(p, pixels.size()).view(), pixels, out, scratch, rounds);
  return out;
}

TEST(CubeKeystream, SeedsThatLeaveTheUnitIntervalShareOneKeystream) {
  const Octets expected = {181, 173, 77, 64, 131, 50, 42, 80, 111, 75, 139, 170, 128, 79, 0, 99};
  const double inf = std::numeric_limits<double>::infinity();
  for (double seed : {0.0, 0.5, 1.0, 2.0, -1.0, inf, -inf,
                      std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(keystream(seed, 16), expected) << seed;
}

TEST(CubeKeystream, Examples) {
  EXPECT_EQ(keystream(0.75, 64), Octets(64, 233));  // a fixed point of the logistic step
  EXPECT_EQ(keystream(0.3, 8), (Octets{164, 57, 241, 143, 78, 51, 152, 90}));
  EXPECT_EQ(keystream(0.3, 0), Octets{});
  // The keystream is one chain: a shorter one is a prefix of a longer one.
  const Octets longer = keystream(0.3, 1000);
  EXPECT_EQ(Octets(longer.begin(), longer.begin() + 8), keystream(0.3, 8));
}

TEST(Diffusion, ExampleAndInverse) {
  const Octets k = {10, 200, 255};
  Octets w = {0, 100, 255};
  forwardDiffusion(w, k, 7);
  EXPECT_EQ(w, (Octets{7, 227, 226}));
  Octets back(3);
  inverseDiffusion(w, back, k, 7);
  EXPECT_EQ(back, (Octets{0, 100, 255}));
}

TEST(CubeRounds, ThreeCellExample) {
  const CubeMapParams p = params(45, 0.3, 7);  // fewer than 8 cells: identity table
  EXPECT_EQ(encrypt(p, {10, 20, 30}, 1), (Octets{13, 121, 135}));
  EXPECT_EQ(encrypt(p, {10, 20, 30}, 2), (Octets{136, 3, 12}));
  EXPECT_EQ(decrypt(p, {13, 121, 135}, 1), (Octets{10, 20, 30}));
  EXPECT_EQ(decrypt(p, {136, 3, 12}, 2), (Octets{10, 20, 30}));
}

TEST(CubeRounds, EightCellExample) {
  const CubeMapParams p = params(45, 0.3, 7);  // table 0, 2, 5, 7, 3, 1, 6, 4
  const Octets plain = {0, 1, 2, 3, 4, 5, 6, 7};
  // One round is the diffused scatter, not reversed: undoing the diffusion shows the scatter.
  const Octets one = encrypt(p, plain, 1);
  EXPECT_EQ(one, (Octets{7, 0, 3, 31, 4, 2, 4, 3}));
  Octets scattered(8);
  inverseDiffusion(one, scattered, keystream(0.3, 8), 7);
  EXPECT_EQ(scattered, (Octets{0, 5, 1, 4, 7, 2, 6, 3}));
  const Octets two = encrypt(p, plain, 2);
  EXPECT_EQ(two, (Octets{4, 1, 5, 36, 63, 57, 57, 61}));
  EXPECT_EQ(decrypt(p, one, 1), plain);
  EXPECT_EQ(decrypt(p, two, 2), plain);
  for (std::int32_t rounds = 3; rounds <= 9; ++rounds)
    EXPECT_EQ(decrypt(p, encrypt(p, plain, rounds), rounds), plain) << rounds;
}

TEST(CubeRounds, SmallImagesAreDiffusionAndReversalOnly) {
  const CubeMapParams p = params(45, 0.3, 7);
  const Octets plain = {9, 8, 7, 6, 5};
  const Octets k = keystream(0.3, 5);
  Octets first = plain;
  forwardDiffusion(first, k, 7);
  EXPECT_EQ(encrypt(p, plain, 1), first);
  Octets second(first.rbegin(), first.rend());
  forwardDiffusion(second, k, 7);
  EXPECT_EQ(encrypt(p, plain, 2), second);
}

TEST(CubeRounds, NoRoundLeavesBothBuffersUntouched) {
  const CubeMapParams p = params(45, 0.3, 7);
  const Octets pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (std::int32_t rounds : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_EQ(encrypt(p, pixels, rounds), Octets(9, 0xAB));
    EXPECT_EQ(decrypt(p, pixels, rounds), Octets(9, 0xAB));
  }
}

TEST(CubeRounds, EmptyBuffers) {
  const CubeMapParams p = params(45, 0.3, 7);
  EXPECT_EQ(encrypt(p, {}, 3), Octets{});
  EXPECT_EQ(decrypt(p, {}, 3), Octets{});
}

TEST(CubeRounds, UnreachedTargetsTakeZeroInTheFirstRound) {
  // The determinant-2 table 0, 6, 3, 5, 3, 5, 0, 6 never writes cells 1, 2, 4 and 7: in the
  // first round they hold the octet 0 of a fresh work buffer, whatever the output held.
  CubeMapParams p = params(45, 0.3, 0);
  p.bx = p.bz = 75;
  const Octets pixels = {10, 11, 12, 13, 14, 15, 16, 17};
  const Octets k = keystream(0.3, 8);
  Octets expected = {16, 0, 0, 14, 0, 15, 17, 0};  // last writer wins; zeros elsewhere
  forwardDiffusion(expected, k, 0);
  EXPECT_EQ(encrypt(p, pixels, 1), expected);
  // Later rounds gather from the reversed previous round (sources 6, 4, 5, 7 of targets 0, 3,
  // 5, 6 read cells 1, 3, 2, 0); an unreached cell keeps its own previous octet.
  Octets second = {expected[1], expected[1], expected[2], expected[3],
                   expected[4], expected[2], expected[0], expected[7]};
  forwardDiffusion(second, k, 0);
  EXPECT_EQ(encrypt(p, pixels, 2), second);
}

}  // namespace
}  // namespace chaosmix::cube
