// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The cube cipher's diffusion as two separate steps, kept with the tests as the oracle of the
// round engines, which fuse it with the permutation.

#include <cstdint>
#include <span>

namespace chaosmix::cube {

// chain <- ((w[i] + k[i]) mod 256) XOR k[i] XOR chain; w[i] <- chain.
void forwardDiffusion(std::span<std::uint8_t> work, std::span<const std::uint8_t> keystream,
                      std::uint8_t seed);

// w[i] <- ((p[i] XOR chain XOR k[i]) - k[i]) mod 256; chain <- p[i].
void inverseDiffusion(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> work,
                      std::span<const std::uint8_t> keystream, std::uint8_t seed);

}  // namespace chaosmix::cube
