// SPDX-License-Identifier: BSD-3-Clause
#include "tests/reference/cube_diffusion.h"

#include <cstddef>

namespace chaosmix::cube {

// Each octet chains to the one before it, so a change at index i alters every later octet; the
// seed stands in for the chain before index 0. The keystream must hold at least work.size()
// octets.
void forwardDiffusion(std::span<std::uint8_t> work, std::span<const std::uint8_t> keystream,
                      std::uint8_t seed) {
  unsigned chain = seed;
  for (std::size_t i = 0; i < work.size(); ++i) {
    const unsigned k = keystream[i];
    // Example with chain 0, w 250, k 10: (250 + 10) & 0xFF = 4, then 4 ^ 10 = 14, then 14 ^ 0 =
    // 14.
    chain = ((work[i] + k) & 0xFFu) ^ k ^ chain;
    work[i] = static_cast<std::uint8_t>(chain);
  }
}

void inverseDiffusion(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> work,
                      std::span<const std::uint8_t> keystream, std::uint8_t seed) {
  unsigned chain = seed;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const unsigned k = keystream[i];
    // This undoes the forward step: the XOR strips chain and k, and subtracting k mod 256 removes
    // the addition; for p 14, chain 0, k 10 it gives 4 - 10 + 256 = 250.
    work[i] = static_cast<std::uint8_t>(((pixels[i] ^ chain ^ k) - k + 256u) & 0xFFu);
    chain = pixels[i];
  }
}

}  // namespace chaosmix::cube
