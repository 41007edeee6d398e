// SPDX-License-Identifier: BSD-3-Clause
// What the four deliverables return for valid arguments: shapes, conversions, key orders,
// equality with the library, round trips, and the lossy-permutation warning.

#include "tests/host/harness/deliverables.h"

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>


#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace chaosmix::test {
namespace {

using host::ArrayPtr;
using Octets = std::vector<std::uint8_t>;
using Values = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixed 16-octet key shared by most tests. RoundCountConversions relies on one and two rounds
// giving different results with it, and checks that.
const CipherKey kKey = {12, 250, 7, 99, 0, 31, 128, 64, 200, 5, 17, 240, 33, 1, 77, 160};

// Widens each octet to a double so that library output compares element by element with a
// deliverable's result.
Values toValues(const Octets& octets) { return Values(octets.begin(), octets.end()); }

Values keyRow(const CipherKey& key) { return Values(key.begin(), key.end()); }

// Draws whole numbers from 0 to 255, so each value is already its own low octet. That lets
// asOctets reproduce the pixels exactly, and a round trip can be compared with the input doubles.
Values randomPixels(std::mt19937& rng, std::size_t n) {
  Values v(n);
  for (double& x : v) x = static_cast<double>(rng() % 256);
  return v;
}

// Truncating cast. It is fed random pixels or deliverable results, whose values lie in 0 to 255,
// so each element keeps its value.
Octets asOctets(const Values& v) {
  Octets o;
  for (double x : v) o.push_back(static_cast<std::uint8_t>(x));
  return o;
}

// Calls a deliverable with (image, rounds, key) and one requested result.
ArrayPtr call(const std::string& name, const mxArray* image, const mxArray* rounds,
              const mxArray* key, int nlhs = 1) {
  // The argument order every deliverable takes: image, round count, key.
  const std::vector<const mxArray*> prhs{image, rounds, key};
  // nlhs is the number of requested results. NoRequestedResultAndAFourthArgument shows that a
  // result array still comes back when it is 0.
  return host::callMex(deliverable(name), nlhs, prhs);
}

// Copies a result's elements into a plain vector, so that two results, or a result and a library
// output, compare element by element with EXPECT_EQ.
Values values(const ArrayPtr& a) {
  const auto v = host::valuesOf(*a);
  return Values(v.begin(), v.end());
}

std::vector<mwSize> dims(const ArrayPtr& a) { return host::dimensionsOf(*a); }

// Each cube deliverable must produce exactly what cubeEncrypt or cubeDecrypt gives for the same
// octets and keep the 12 x 10 shape. cubeunmix must also undo cubemix for 1, 2 and 5 rounds.
TEST(DeliverableCalls, CubeResultsEqualTheLibrary) {
  std::mt19937 rng(7);
  const Values pixels = randomPixels(rng, 12 * 10);
  const ArrayPtr image = host::makeDouble({12, 10}, pixels);
  const ArrayPtr key = host::makeRow(keyRow(kKey));
  for (int rounds : {1, 2, 5}) {
    SCOPED_TRACE(rounds);
    const ArrayPtr r = host::makeScalar(rounds);
    const ArrayPtr c = call("cubemix", image.get(), r.get(), key.get());
    EXPECT_EQ(dims(c), (std::vector<mwSize>{12, 10}));
    EXPECT_EQ(values(c), toValues(cubeEncrypt(asOctets(pixels), 12, 10, rounds, kKey)));
    const ArrayPtr p = call("cubeunmix", c.get(), r.get(), key.get());
    // Decrypting the deliverable's own ciphertext, not the library's, checks that each deliverable
    // agrees with the library on its own.
    EXPECT_EQ(values(p), toValues(cubeDecrypt(asOctets(values(c)), 12, 10, rounds, kKey)));
    // Comparing with the input doubles works because randomPixels yields whole octet values.
    EXPECT_EQ(values(p), pixels);
  }
}

// Same check for the fold pair, with a gray 9 x 14 image and a 9 x 14 x 3 colour image. The plane
// count picks the CellKind, and the result keeps two dimensions for gray and three for colour.
TEST(DeliverableCalls, FoldResultsEqualTheLibraryGrayAndColour) {
  std::mt19937 rng(8);
  for (mwSize planes : {1, 3}) {
    SCOPED_TRACE(planes);
    const Values pixels = randomPixels(rng, 9 * 14 * planes);
    const ArrayPtr image = host::makeDouble({9, 14, planes}, pixels);
    const ArrayPtr key = host::makeRow(keyRow(kKey));
    const CellKind kind = planes == 1 ? CellKind::gray : CellKind::colour;
    for (int rounds : {1, 2, 3}) {
      SCOPED_TRACE(rounds);
      const ArrayPtr r = host::makeScalar(rounds);
      const ArrayPtr c = call("foldmix", image.get(), r.get(), key.get());
      EXPECT_EQ(dims(c), planes == 1 ? (std::vector<mwSize>{9, 14})
                                     : (std::vector<mwSize>{9, 14, 3}));
      EXPECT_EQ(values(c), toValues(foldEncrypt(asOctets(pixels), 9, 14, kind, rounds, kKey)));
      // Rules out a deliverable that returns its input unchanged, which would pass the round trip
      // trivially.
      EXPECT_NE(values(c), pixels);
      const ArrayPtr p = call("foldunmix", c.get(), r.get(), key.get());
      EXPECT_EQ(values(p), toValues(foldDecrypt(asOctets(values(c)), 9, 14, kind, rounds, kKey)));
      EXPECT_EQ(values(p), pixels);
    }
  }
}

// The four deliverables; tests that loop over this expect the same behaviour from each.
const char* const kAll[] = {"cubemix", "cubeunmix", "foldmix", "foldunmix"};

// A call that requests zero results must still yield the same array as one that requests one. A
// fourth argument, here a char array, must be ignored rather than refused.
TEST(DeliverableCalls, NoRequestedResultAndAFourthArgument) {
  const ArrayPtr image = host::makeDouble({3, 5}, Values(15, 9.0));
  const ArrayPtr rounds = host::makeScalar(2);
  const ArrayPtr key = host::makeRow(keyRow(kKey));
  const ArrayPtr extra = host::makeOfClass(mxCHAR_CLASS, {1, 4});
  for (const char* name : kAll) {
    SCOPED_TRACE(name);
    const ArrayPtr plain = call(name, image.get(), rounds.get(), key.get());
    const ArrayPtr none = call(name, image.get(), rounds.get(), key.get(), 0);
    // Stops this test before values dereferences a null result.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(values(none), values(plain));
    const std::vector<const mxArray*> four{image.get(), rounds.get(), key.get(), extra.get()};
    const ArrayPtr withExtra = host::callMex(deliverable(name), 1, four);
    EXPECT_EQ(values(withExtra), values(plain));
  }
}

// Each round count in `given` must act exactly like the scalar in `equivalent`. The pairs show
// truncation toward zero (2.9 to 2, -1.5 to -1) and wrapping into 32-bit signed range (2^32 + 1 to
// 1, 2^31 to -2^31). They also show NaN and 1e300 becoming 0, and only the first element of {2, 7,
// 9} being used.
TEST(DeliverableCalls, RoundCountConversions) {
  struct Case {
    Values given;
    double equivalent;
  };
  const Case cases[] = {{{2.9}, 2},          {{-0.5}, 0},
                        {{4294967297.0}, 1}, {{2147483648.0}, -2147483648.0},
                        {{kNaN}, 0},         {{2, 7, 9}, 2},
                        {{1e300}, 0},        {{-1.5}, -1}};
  std::mt19937 rng(9);
  const ArrayPtr image = host::makeDouble({4, 6}, randomPixels(rng, 24));
  const ArrayPtr key = host::makeRow(keyRow(kKey));
  for (const char* name : kAll) {
    for (const Case& c : cases) {
      // The trace names only the first given element, which for {2, 7, 9} is the one that counts.
      SCOPED_TRACE(std::string(name) + " " + std::to_string(c.given[0]));
      const ArrayPtr given = host::makeRow(c.given);
      const ArrayPtr equivalent = host::makeScalar(c.equivalent);
      EXPECT_EQ(values(call(name, image.get(), given.get(), key.get())),
                values(call(name, image.get(), equivalent.get(), key.get())));
    }
    // The conversions above are only meaningful when the round count changes the result.
    const ArrayPtr one = host::makeScalar(1);
    const ArrayPtr two = host::makeScalar(2);
    EXPECT_NE(values(call(name, image.get(), one.get(), key.get())),
              values(call(name, image.get(), two.get(), key.get())));
  }
}

// With a round count of zero or below, the fold deliverables return the pixels reduced to octets
// (300 to 44, -1 to 255, 3.7 to 3). The cube deliverables return zeros of the same count.
TEST(DeliverableCalls, NoRoundGivesZerosInCubeAndTheConvertedImageInFold) {
  const Values gray = {300, -1, 3.7, kNaN, 255, 256, -256.5, 1e20};
  const Values octets = {44, 255, 3, 0, 255, 0, 0, 0};
  const ArrayPtr image = host::makeDouble({2, 4}, gray);
  const ArrayPtr key = host::makeRow(keyRow(kKey));
  for (double r : {0.0, -3.0, -2147483648.0}) {
    const ArrayPtr rounds = host::makeScalar(r);
    for (const char* name : {"foldmix", "foldunmix"})
      EXPECT_EQ(values(call(name, image.get(), rounds.get(), key.get())), octets) << name;
    for (const char* name : {"cubemix", "cubeunmix"})
      EXPECT_EQ(values(call(name, image.get(), rounds.get(), key.get())), Values(8, 0.0)) << name;
  }
  // Each colour plane is converted alike.
  Values colour;
  // The planes of a 2 x 4 x 3 image follow one another in memory, so repeating the gray data three
  // times gives three identical planes.
  for (int plane = 0; plane < 3; ++plane) colour.insert(colour.end(), gray.begin(), gray.end());
  Values colourOctets;
  // Each plane is expected to reduce to the same eight octets as the gray image.
  for (int plane = 0; plane < 3; ++plane)
    colourOctets.insert(colourOctets.end(), octets.begin(), octets.end());
  const ArrayPtr colourImage = host::makeDouble({2, 4, 3}, colour);
  const ArrayPtr zero = host::makeScalar(0);
  EXPECT_EQ(values(call("foldmix", colourImage.get(), zero.get(), key.get())), colourOctets);
}

// Each double must reach the cipher as its low octet. The expected octets show truncation toward
// zero (3.7 to 3, -0.9 to 0, 2.5 to 2) and reduction modulo 256 (300 to 44, 511 to 255, -1 to
// 255). NaN and 1e300 become 0.
TEST(DeliverableCalls, ImageElementsEnterTheCipherAsTheirLowOctets) {
  const Values raw = {300, -1, 3.7, kNaN, 1e300, -0.9, 511, 2.5};
  const Octets octets = {44, 255, 3, 0, 0, 0, 255, 2};
  const ArrayPtr image = host::makeDouble({2, 4}, raw);
  const ArrayPtr rounds = host::makeScalar(3);
  const ArrayPtr key = host::makeRow(keyRow(kKey));
  EXPECT_EQ(values(call("cubemix", image.get(), rounds.get(), key.get())),
            toValues(cubeEncrypt(octets, 2, 4, 3, kKey)));
  EXPECT_EQ(values(call("foldmix", image.get(), rounds.get(), key.get())),
            toValues(foldEncrypt(octets, 2, 4, CellKind::gray, 3, kKey)));
  // A complex image is read through its real part.
  const ArrayPtr complexImage = host::makeComplex({2, 4}, raw, Values(8, 5.0));
  // Only cubemix is checked for complex input here.
  EXPECT_EQ(values(call("cubemix", complexImage.get(), rounds.get(), key.get())),
            toValues(cubeEncrypt(octets, 2, 4, 3, kKey)));
}

TEST(DeliverableCalls, KeyElementsAndKeyOrders) {
  // Elements reduce like pixels: 300, -1, 3.7 and NaN give 44, 255, 3 and 0.
  Values rawKey = keyRow(kKey);
  // The key the library should see once elements 4 to 7 of rawKey are reduced.
  CipherKey reduced = kKey;
  const double raw[] = {300, -1, 3.7, kNaN};
  const std::uint8_t low[] = {44, 255, 3, 0};
  for (int i = 0; i < 4; ++i) {
    rawKey[4 + i] = raw[i];
    reduced[4 + i] = low[i];
  }
  // A keyRows x keyCols key whose element (i, j) is octet i * keyCols + j of `octets`.
  auto keyMatrix = [](std::vector<mwSize> shape, mwSize keyRows, const Values& octets) {
    // keyCols is 16 / keyRows, so any trailing dimensions act as one column dimension. For 2 x 2 x
    // 4 with keyRows 2 that gives 8 columns.
    const mwSize keyCols = 16 / keyRows;
    Values data(16);
    for (mwSize i = 0; i < keyRows; ++i)
      for (mwSize j = 0; j < keyCols; ++j) data[i + keyRows * j] = octets[i * keyCols + j];
    return host::makeDouble(std::move(shape), data);
  };
  std::mt19937 rng(10);
  const Values pixels = randomPixels(rng, 5 * 7 * 3);
  const ArrayPtr gray = host::makeDouble({5, 7}, Values(pixels.begin(), pixels.begin() + 35));
  const ArrayPtr colour = host::makeDouble({5, 7, 3}, pixels);
  const ArrayPtr rounds = host::makeScalar(2);
  const Octets grayOctets = asOctets(Values(pixels.begin(), pixels.begin() + 35));
  const Values cubeExpected = toValues(cubeEncrypt(grayOctets, 5, 7, 2, reduced));
  const Values foldExpected =
      toValues(foldEncrypt(asOctets(pixels), 5, 7, CellKind::colour, 2, reduced));
  struct Shape {
    const char* what;
    std::vector<mwSize> dims;
    mwSize keyRows;
  };
  // Every shape holds 16 elements, and each must give the same result, because the key is expected
  // to be read row by row whatever its shape.
  const Shape shapes[] = {{"1 x 16", {1, 16}, 1},   {"16 x 1", {16, 1}, 16},
                          {"4 x 4", {4, 4}, 4},     {"2 x 8", {2, 8}, 2},
                          {"8 x 2", {8, 2}, 8},     {"2 x 2 x 4", {2, 2, 4}, 2},
                          {"1 x 1 x 16", {1, 1, 16}, 1}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    const ArrayPtr key = keyMatrix(s.dims, s.keyRows, rawKey);
    EXPECT_EQ(values(call("cubemix", gray.get(), rounds.get(), key.get())), cubeExpected);
    EXPECT_EQ(values(call("foldmix", colour.get(), rounds.get(), key.get())), foldExpected);
  }
  // The order matters: a 4 x 4 key read column by column would be another key.
  const ArrayPtr columnWise = host::makeDouble({4, 4}, rawKey);
  EXPECT_NE(values(call("cubemix", gray.get(), rounds.get(), columnWise.get())), cubeExpected);
}

TEST(DeliverableCalls, ExtraDimensions) {
  std::mt19937 rng(11);
  const Values pixels = randomPixels(rng, 6 * 5 * 4);
  const ArrayPtr rounds = host::makeScalar(2);
  const ArrayPtr key = host::makeRow(keyRow(kKey));
  // The first rows x columns elements, 30 here, are the only ones the gray path is expected to
  // read.
  const Values first(pixels.begin(), pixels.begin() + 30);
  const ArrayPtr plain = host::makeDouble({6, 5}, first);
  // rows x columns x 3 x 2 (and x 1 x 4): gray, from the first rows x columns elements.
  const ArrayPtr fourD = host::makeDouble({6, 5, 2, 2}, pixels);
  const ArrayPtr fiveD = host::makeDouble({6, 5, 1, 2, 2}, pixels);
  const ArrayPtr threeD = host::makeDouble({6, 5, 1}, first);
  for (const char* name : kAll) {
    SCOPED_TRACE(name);
    const Values expected = values(call(name, plain.get(), rounds.get(), key.get()));
    // Neither a third dimension of 1 nor any dimensions beyond the third may make an image colour.
    // Each must give a 6 x 5 result equal to the plain gray one.
    for (const ArrayPtr* image : {&fourD, &fiveD, &threeD}) {
      const ArrayPtr r = call(name, image->get(), rounds.get(), key.get());
      EXPECT_EQ(dims(r), (std::vector<mwSize>{6, 5}));
      EXPECT_EQ(values(r), expected);
    }
  }
  // M x N x 4: processed from the first three planes, the fourth left as created (zeros).
  const ArrayPtr four = host::makeDouble({6, 5, 4}, pixels);
  const ArrayPtr three = host::makeDouble({6, 5, 3}, Values(pixels.begin(), pixels.begin() + 90));
  for (const char* name : {"foldmix", "foldunmix"}) {
    SCOPED_TRACE(name);
    const ArrayPtr r = call(name, four.get(), rounds.get(), key.get());
    EXPECT_EQ(dims(r), (std::vector<mwSize>{6, 5, 4}));
    Values expected = values(call(name, three.get(), rounds.get(), key.get()));
    // The 6 x 5 x 3 result has 90 elements. Padding it to 120 with zeros stands for the untouched
    // fourth plane.
    expected.resize(120, 0.0);
    EXPECT_EQ(values(r), expected);
  }
}

TEST(DeliverableCalls, ImagesWithoutCellsGiveEmptyResults) {
  const ArrayPtr rounds = host::makeScalar(2);
  const ArrayPtr key = host::makeRow(keyRow(kKey));
  // Each row gives an image shape and the result shape expected from the cube and from the fold
  // deliverables. An empty expected shape marks images the cube deliverables refuse, such as 0 x 5
  // x 3.
  struct Case {
    std::vector<mwSize> image;
    std::vector<mwSize> cube;  // result dimensions
    std::vector<mwSize> fold;
  };
  const Case cases[] = {{{0, 0}, {0, 0}, {0, 0}},
                        {{0, 5}, {0, 5}, {0, 5}},
                        {{5, 0}, {5, 0}, {5, 0}},
                        {{0, 5, 3}, {}, {0, 5, 3}},
                        {{5, 5, 0}, {}, {5, 5, 0}},
                        {{0, 5, 3, 2}, {0, 5}, {0, 5}}};
  for (const Case& c : cases) {
    const ArrayPtr image = host::makeOfClass(mxDOUBLE_CLASS, c.image);
    for (const char* name : kAll) {
      // Of the four deliverables, only the cube ones start with 'c'.
      const bool cube = name[0] == 'c';
      const std::vector<mwSize>& expected = cube ? c.cube : c.fold;
      if (expected.empty()) continue;  // refused by the gray-only check
      SCOPED_TRACE(name);
      const ArrayPtr r = call(name, image.get(), rounds.get(), key.get());
      EXPECT_EQ(dims(r), expected);
      EXPECT_TRUE(values(r).empty());
    }
  }
}

// A key whose cube permutation for `cells` cells is not one-to-one.
CipherKey lossyKey(std::size_t cells) {
  // Varies only the first octet of kKey, trying values 0 to 255 in order, and returns the first
  // key whose permutation reach is not one-to-one.
  CipherKey key = kKey;
  for (int i = 0; i < 256; ++i) {
    key[0] = static_cast<std::uint8_t>(i);
    if (!cubePermutationReach(cells, key).oneToOne) return key;
  }
  // Reached only when none of the 256 candidates is lossy; the exception fails the test that
  // asked.
  throw std::runtime_error("no lossy key found");
}

TEST(DeliverableCalls, LossyCubePermutationWarnsAndLeavesTheResultAlone) {
  // 480 x 450 cells form one cube of edge 60, which loses cells for most keys.
  const mwSize rows = 480, columns = 450;
  const CipherKey lossy = lossyKey(rows * columns);
  std::mt19937 rng(12);
  const Values pixels = randomPixels(rng, rows * columns);
  const ArrayPtr image = host::makeDouble({rows, columns}, pixels);
  const ArrayPtr key = host::makeRow(keyRow(lossy));
  for (const char* name : {"cubemix", "cubeunmix"}) {
    SCOPED_TRACE(name);
    for (double r : {1.0, 2.0}) {
      // A log is created for each call, and each call must log exactly one warning with this id
      // and text.
      host::WarningLog log;
      const ArrayPtr rounds = host::makeScalar(r);
      const ArrayPtr result = call(name, image.get(), rounds.get(), key.get());
      ASSERT_EQ(log.warnings().size(), 1u);
      EXPECT_EQ(log.warnings()[0].id, "chaosmix:lossyPermutation");
      EXPECT_NE(log.warnings()[0].text.find("cubeunmix cannot restore this image with this key "
                                            "and size"),
                std::string::npos);
      // The warning leaves the output alone: each deliverable still returns the library result for
      // the lossy key.
      const Octets expected = name == std::string("cubemix")
                                  ? cubeEncrypt(asOctets(pixels), rows, columns, int(r), lossy)
                                  : cubeDecrypt(asOctets(pixels), rows, columns, int(r), lossy);
      EXPECT_EQ(values(result), toValues(expected));
    }
    // Neither a zero-round call nor a one-round call with the key below may log a warning.
    host::WarningLog quiet;
    const ArrayPtr zero = host::makeScalar(0);
    call(name, image.get(), zero.get(), key.get());
    const ArrayPtr good = host::makeRow(Values(16, 0.0));  // the identity permutation
    const ArrayPtr one = host::makeScalar(1);
    call(name, image.get(), one.get(), good.get());
    EXPECT_TRUE(quiet.warnings().empty());
  }
}

}  // namespace
}  // namespace chaosmix::test
