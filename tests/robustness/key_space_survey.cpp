// SPDX-License-Identifier: BSD-3-Clause
// Measures the key-space figures of docs/security.md (not a test: it prints).
//   key_space_survey [random keys] [degenerate keys]
// Defaults: 4,000,000 random keys and 2,000,000 keys with a degenerate scramble table for the
// cube cipher; the fold cipher's chain start values are counted over all 2^24 octet triples.

#include "key_space.h"

#include "common/logistic.h"
#include "fold/logistic_chain.h"
#include "fold/round_key.h"

#include "cube/key_schedule.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

using namespace chaosmix;
using namespace chaosmix::test;

namespace {

// Two passes share one generator seeded with 1, so every run sees the same keys. The first pass
// tallies degenerate tables and zero pairs among randomKeys draws. The second pass keeps drawing
// until degenerateKeys keys with a degenerate table are found. The number of draws in that pass
// depends on how often such tables occur.
void surveyCube(long randomKeys, long degenerateKeys) {
  std::mt19937_64 rng(1);
  std::unordered_set<std::uint64_t> all, degenerateOutputs;
  long degenerate = 0, zeroPair = 0;
  for (long i = 0; i < randomKeys; ++i) {
    const CipherKey key = randomKey(rng);
    all.insert(packedScrambledKey(key));
    if (hasDegenerateScrambleTable(key)) ++degenerate;
    // The loop reads s[0] to s[15], eight pairs (2p, 2p+1). A key counts once however many of its
    // pairs are zero, which is why the loop breaks on the first zero pair.
    const auto s = cube::scrambleKeyBits(key);
    for (int p = 0; p < 8; ++p)
      if (s[2 * p] == 0 && s[2 * p + 1] == 0) {
        ++zeroPair;
        break;
      }
  }
  std::printf("cube: %ld random keys: %zu distinct scrambled keys; %.2f %% with a degenerate "
              "table; %.2f %% with a zero octet pair\n",
              randomKeys, all.size(), 100.0 * degenerate / randomKeys,
              100.0 * zeroPair / randomKeys);
  // `found` only advances on a degenerate key, so non-degenerate draws just cost time.
  for (long found = 0; found < degenerateKeys;) {
    const CipherKey key = randomKey(rng);
    if (!hasDegenerateScrambleTable(key)) continue;
    ++found;
    degenerateOutputs.insert(packedScrambledKey(key));
  }
  std::printf("cube: %ld keys with a degenerate table: %zu distinct scrambled keys\n",
              degenerateKeys, degenerateOutputs.size());
}

// For each warm-up, every triple (a, b, c) of signed octets is seeded and stepped a + warmUp
// times, and the final double is counted. The loop runs zero times when a + warmUp <= 0: with
// warmUp 50, a = -128 takes no steps, while a = 10 takes 60.
void surveyFold() {
  for (const int warmUp : {50, 100}) {
    std::unordered_set<std::uint64_t> values;
    // There are at most 2^24 distinct triples, so reserving that many buckets avoids rehashing.
    values.reserve(1u << 24);
    for (int a = -128; a < 128; ++a)
      for (int b = -128; b < 128; ++b)
        for (int c = -128; c < 128; ++c) {
          double x = fold::guardSeed(fold::keySeed(static_cast<std::int8_t>(a),
                                                   static_cast<std::int8_t>(b),
                                                   static_cast<std::int8_t>(c)));
          for (int i = 0; i < a + warmUp; ++i) x = logisticStep(x);
          // Copying the bit pattern counts doubles by exact representation rather than by
          // floating-point equality.
          std::uint64_t bits;
          std::memcpy(&bits, &x, sizeof bits);
          values.insert(bits);
        }
    std::printf("fold: chain starts after the warm-up s(a) + %d: %zu distinct (2^%.2f)\n",
                warmUp, values.size(), std::log2(static_cast<double>(values.size())));
  }
  std::unordered_set<int> passCounts, graySeeds;
  // a + b ranges from -256 to 254, and every sum below 5 becomes 5, so the set holds the values 5
  // to 254: 250 counts.
  for (int a = -128; a < 128; ++a)
    for (int b = -128; b < 128; ++b) passCounts.insert(a + b < 5 ? 5 : a + b);
  // XOR of sign-extended octets stays within -128..127, so at most 256 seeds can appear.
  for (int a = -128; a < 128; ++a)
    for (int b = -128; b < 128; ++b)
      for (int c = -128; c < 128; ++c) graySeeds.insert(a ^ b ^ c);
  std::printf("fold: %zu pass counts, %zu gray diffusion seeds\n", passCounts.size(),
              graySeeds.size());
}

}  // namespace

// std::atol turns an argument that is not a number into 0.
int main(int argc, char** argv) {
  const long randomKeys = argc > 1 ? std::atol(argv[1]) : 4000000;
  const long degenerateKeys = argc > 2 ? std::atol(argv[2]) : 2000000;
  surveyCube(randomKeys, degenerateKeys);
  surveyFold();
  return 0;
}
