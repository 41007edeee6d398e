// SPDX-License-Identifier: BSD-3-Clause
// Image views whose octets do not match their shape are refused by every public entry, never
// read out of bounds.

#include <chaosmix/analysis.h>

#include "analysis/svg_charts.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace chaosmix::analysis {
namespace {

// Used to build shapes whose products overflow size_t and wrap around.
constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

TEST(ImageView, MismatchedShapesAreRefusedEverywhere) {
  const std::vector<std::uint8_t> octets(64 * 64, 7);
  const ImageView good{64, 64, 1, octets};
  struct Case { ImageView view; const char* what; };
  // The two "wraps" cases are chosen so that the wrapped product equals the span's length. (kMax /
  // 2 + 1) * 2 wraps to 0 for an empty span, and (kMax / 3 + 1) * 3 wraps to 2 for a two-octet
  // span. So a size check on the wrapped product alone would accept them. In the last case, 2^20 *
  // 2^20 cells times 2^30 planes is 2^70.
  const Case cases[] = {
      {{64, 64, 1, std::span(octets).first(64 * 64 - 1)}, "one octet short"},
      {{64, 64, 3, octets}, "three planes over one plane's octets"},
      {{64, 65, 1, octets}, "one column more"},
      {{kMax / 2 + 1, 2, 1, std::span(octets).first(0)}, "rows x columns wraps to 0"},
      {{(kMax / 3) + 1, 3, 1, std::span(octets).first(2)}, "rows x columns wraps to 2"},
      {{1 << 20, 1 << 20, 1ull << 30, octets}, "cells x planes overflows"}};
  AnalysisOptions options;
  options.key = CipherKey{};
  for (const Case& c : cases) {
    // Each public entry must refuse each case, including renderHtml with the bad view in either
    // position.
    EXPECT_THROW(c.view.validate(), std::invalid_argument) << c.what;
    EXPECT_THROW(c.view.plane(0), std::invalid_argument) << c.what;
    EXPECT_THROW(analyzeCipher(c.view, options), std::invalid_argument) << c.what;
    EXPECT_THROW(compareImages(c.view, c.view), std::invalid_argument) << c.what;
    EXPECT_THROW(renderHtml(Report{}, good, c.view, EncodedImages{}, 1), std::invalid_argument)
        << c.what;
    EXPECT_THROW(renderHtml(Report{}, c.view, good, EncodedImages{}, 1), std::invalid_argument)
        << c.what;
  }
  EXPECT_NO_THROW(good.validate());
  EXPECT_EQ(good.plane(0).size(), 64u * 64u);
  // A valid view asked for a plane it lacks throws out_of_range, not invalid_argument.
  EXPECT_THROW(good.plane(1), std::out_of_range);
}

TEST(ImageView, PlaneFunctionsRefuseShortOrWrappingShapes) {
  const std::vector<std::uint8_t> plane(10, 1);
  // A 4 x 3 plane needs 12 octets but only 10 are given; 5 x 2 needs exactly 10 and is accepted.
  EXPECT_THROW(adjacentCorrelation(plane, 4, 3), std::invalid_argument);
  EXPECT_THROW(adjacentCorrelation(std::span(plane).first(2), kMax / 3 + 1, 3),
               std::invalid_argument);
  EXPECT_THROW(localShannonEntropy(std::span(plane).first(2), kMax / 3 + 1, 3, 1, 1, 1),
               std::invalid_argument);
  EXPECT_THROW(scatterSvg(std::span(plane).first(2), kMax / 3 + 1, 3, Neighbour::diagonal, 1,
                          "#000", "t"),
               std::invalid_argument);
  EXPECT_NO_THROW(adjacentCorrelation(plane, 5, 2));
}

}  // namespace
}  // namespace chaosmix::analysis
