// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The cube cipher's logistic keystream and its two round engines.

#include <chaosmix/image_layout.h>
#include <chaosmix/interruption.h>

#include <cstddef>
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

// The same engines with the image read and `out` written each in its own layout (one plane; cell
// s is row s % rows, column s / rows), for images that come from and go to a file's rows: the
// first round reads each cell where the image's layout places it and the last round writes
// each result where the output's does, so no pass of its own converts between layouts. The
// rounds between work in `work`, which holds laidOutWorkCells(direction, rounds) octets per
// cell; image, out and work must not overlap. Same octets as the host-layout engines.
std::size_t laidOutWorkCells(bool encrypt, std::int32_t rounds);
void cubeEncryptRoundsLaidOut(const CubeRoundTables& tables, std::size_t rows,
                              std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                              std::span<std::uint8_t> out, const ImageLayout& outLayout,
                              std::span<std::uint8_t> work, std::int32_t rounds,
                              const Interruption& interruption = {});
void cubeDecryptRoundsLaidOut(const CubeRoundTables& tables, std::size_t rows,
                              std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                              std::span<std::uint8_t> out, const ImageLayout& outLayout,
                              std::span<std::uint8_t> work, std::int32_t rounds,
                              const Interruption& interruption = {});

}  // namespace chaosmix::cube
