// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "fold/round_key.h"

#include "common/logistic.h"
#include "common/truncate.h"
#include "fold/key_octets.h"
#include "fold/logistic_chain.h"
#include "fold/seeded_generator.h"

#include <algorithm>

namespace chaosmix::fold {

namespace {

// Scales the 24-bit signed octet value into [-0.5, 0.5): the combined value lies in
// -8388608..8388607, and 8388607 * 2^-24 is just under 0.5.
constexpr double kTwoToMinus24 = 5.9604644775390625e-08;

// The start value of the chain fed by octets a, a + 1, a + 2, after `warmUp` logistic steps
// (none when 0 or below).
double chainStart(const CipherKey& key, std::size_t a, std::int32_t warmUp) {
  return chainAfterWarmUp(signedOctet(key, a), signedOctet(key, a + 1), signedOctet(key, a + 2),
                          warmUp);
}

}  // namespace

double keySeed(std::int8_t a, std::int8_t b, std::int8_t c) {
  // The product cannot overflow. For example, octets 1, 0, 0 give 65536, which becomes 0.00390625;
  // any negative result is later replaced by 0.5001 in guardSeed.
  const std::int32_t combined = (a * 256 + b) * 256 + c;
  return combined * kTwoToMinus24;
}

double chainAfterWarmUp(std::int8_t a, std::int8_t b, std::int8_t c, std::int32_t warmUp) {
  double x = guardSeed(keySeed(a, b, c));
  for (std::int32_t i = 0; i < warmUp; ++i) x = logisticStep(x);
  return x;
}

void drawStripes(double x, std::int32_t extent, std::vector<std::int32_t>& stripes) {
  stripes.clear();
  drawStripeWidths(x, extent, [&](std::int32_t width) {
    stripes.push_back(width);
    return true;
  });
}

double roundKeystreamSeed(const CipherKey& key) {
  // Signed octet 6 plus 100 gives -28..227 warm-up steps; for octets below -100 no step is taken.
  return chainStart(key, 6, signedOctet(key, 6) + kKeystreamWarmUp);
}

void expandRoundKey(const CipherKey& key, const BoxShape& box, CellKind kind,
                    FoldRoundKey& roundKey) {
  const std::int32_t Q = box.Q;
  const std::int32_t P = box.P;
  drawStripes(chainStart(key, 0, signedOctet(key, 0) + kStripeWarmUp), Q, roundKey.qStripes);
  drawStripes(chainStart(key, 3, signedOctet(key, 3) + kStripeWarmUp), P, roundKey.pStripes);
  roundKey.logisticSeed = roundKeystreamSeed(key);

  const std::int32_t s9 = signedOctet(key, 9), s10 = signedOctet(key, 10),
                     s11 = signedOctet(key, 11);
  // The gray seed XORs sign-extended octets, so it can be negative: -1, 0, 0 gives -1.
  roundKey.diffusionSeed = kind == CellKind::gray ? (s9 ^ s10 ^ s11) : (s9 * 256 + s10) * 256 + s11;

  const std::int32_t shuffleSeed = keyShuffleSeed(key);
  // The key's pass count is raised to at least 5. Both lists are shuffled from the same seed, each
  // starting the generator afresh.
  const std::int32_t passes = std::max(keyShufflePasses(key), kMinStripePasses);
  shuffleSequence(roundKey.qStripes, shuffleSeed, passes);
  shuffleSequence(roundKey.pStripes, shuffleSeed, passes);
}

}  // namespace chaosmix::fold
