// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The fold cipher's round key expansion: one round's stripe lists, keystream start and chain
// start, derived from the key octets as they stand at that round.

#include "common/truncate.h"
#include "fold/box_shape.h"
#include "fold/logistic_chain.h"

#include <chaosmix/fold.h>
#include <chaosmix/key.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace chaosmix::fold {

struct FoldRoundKey {
  std::vector<std::int32_t> qStripes;  // widths 1..30 cutting the extent Q, summing to Q
  std::vector<std::int32_t> pStripes;  // widths 1..30 cutting the extent P, summing to P
  double logisticSeed = 0.0;           // start of the round's diffusion keystream
  std::int32_t diffusionSeed = 0;      // start of the round's diffusion chain
};

// The warm-up of a round's chains: the chain of octets a, a + 1, a + 2 takes (signed octet a)
// plus this many logistic steps before it draws.
inline constexpr std::int32_t kStripeWarmUp = 50;     // octets 0 to 2 (q) and 3 to 5 (p)
inline constexpr std::int32_t kKeystreamWarmUp = 100;  // octets 6 to 8
// The stripe lists shuffle over at least this many passes (the box over the key's count).
inline constexpr std::int32_t kMinStripePasses = 5;
inline constexpr std::int32_t kMaxStripe = 30;
inline constexpr double kWidthScale = 1.6666666666666667;  // 0x3FFAAAAAAAAAAAAB

// ((a * 256 + b) * 256 + c) * 2^-24 for three octets read as signed 8-bit values (exact).
double keySeed(std::int8_t a, std::int8_t b, std::int8_t c);

// The chain of three signed octets: the guarded key seed after `warmUp` logistic steps (none
// when 0 or below).
double chainAfterWarmUp(std::int8_t a, std::int8_t b, std::int8_t c, std::int32_t warmUp);

// Draws the stripe widths that cut the extent, handing each to accept(width) in turn, and stops
// with false as soon as accept returns false (true once the extent is cut): each accepted chain
// value x in [0.2, 0.8] gives the width truncate(((x - 0.2) * cap) * 1.6666666666666667), cap
// being the remainder or 30 if larger; widths of 0 are dropped; a remainder of exactly 1 ends
// the list with a width of 1. At most `extent` widths (at least one draw is made even for an
// extent of 1 or less). The key recovery rejects chains at their first unseen width.
template <typename Accept>
bool drawStripeWidths(double x, std::int32_t extent, Accept&& accept) {
  std::int32_t remainder = extent;
  do {
    const double value = drawInWindow(x);
    const std::int32_t cap = std::min(remainder, kMaxStripe);
    const std::int32_t width = truncateToInt32(((value - kWindowLow) * cap) * kWidthScale);
    if (width > 0) {
      if (!accept(width)) return false;
      remainder -= width;
    }
  } while (remainder > 1);
  return remainder != 1 || accept(std::int32_t{1});
}

// Clears the list and fills it with the stripe widths drawStripeWidths draws for the extent.
void drawStripes(double x, std::int32_t extent, std::vector<std::int32_t>& stripes);

// The round key's logisticSeed alone (from key octets 6 to 8; no box needed), which the
// keystream starts from: a preparation draws the keystream while the rest is expanded.
double roundKeystreamSeed(const CipherKey& key);

// Expands the round key from the key octets (read as signed values) for the box, whose extents
// Q and P the stripes cut, refilling roundKey's stripe lists in place: storage reserved for Q
// and P entries is reused without allocating. Reads the key, never changes it.
void expandRoundKey(const CipherKey& key, const BoxShape& box, CellKind kind,
                    FoldRoundKey& roundKey);

}  // namespace chaosmix::fold
