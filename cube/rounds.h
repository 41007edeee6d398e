// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The cube cipher's logistic keystream and its two round engines.

#include <chaosmix/interruption.h>

#include <cstdint>
#include <span>

namespace chaosmix::cube {

// Fills the keystream from the seed: 200 warm-up steps, then at least 20 steps per octet until
// a value in [0.2, 0.8] is reached, floored at 0.00001 before each step.
void cubeKeystream(std::span<std::uint8_t> keystream, double logisticSeed);

// What the rounds read, prepared once for a key and a cell count: the keystream, the diffusion
// chain's start, and the permutation as a gather (source[t]: the last source cell whose target
// is t, or kCubeUnreached) for encryption and as a scatter table (target[s]) for decryption.
// Every span holds one entry per cell; a direction's engine reads only its own table.
struct CubeRoundTables {
  std::span<const std::uint8_t> keystream;
  std::span<const std::uint32_t> source;
  std::span<const std::uint32_t> target;
  std::uint8_t diffusionSeed = 0;
};

// The round engines: `rounds` rounds from image into out, with scratch as the second buffer.
// image, out and scratch hold one octet per cell and must not overlap. With rounds <= 0 nothing
// is written. Cells that the permutation leaves unreached take the octet 0 in the first round.
// `interruption` is asked between every two rounds (see chaosmix/interruption.h); when it stops
// the call, out and scratch hold unspecified octets.
void cubeEncryptRounds(const CubeRoundTables& tables, std::span<const std::uint8_t> image,
                       std::span<std::uint8_t> out, std::span<std::uint8_t> scratch,
                       std::int32_t rounds, const Interruption& interruption = {});
void cubeDecryptRounds(const CubeRoundTables& tables, std::span<const std::uint8_t> image,
                       std::span<std::uint8_t> out, std::span<std::uint8_t> scratch,
                       std::int32_t rounds, const Interruption& interruption = {});

}  // namespace chaosmix::cube
