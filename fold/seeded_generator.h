// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The fold cipher's seeded generator (a 32-bit linear congruential generator) and the shuffle
// built on it, which reorders the box's factors and every round's stripe lists.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace chaosmix::fold {

// One 32-bit state word; every use seeds it before drawing.
struct SeededGenerator {
  std::uint32_t state = 0;
};

// The state becomes the 32-bit two's complement pattern of value.
inline void seed(SeededGenerator& generator, std::int32_t value) {
  generator.state = static_cast<std::uint32_t>(value);
}

// state <- state * 214013 + 2531011 (mod 2^32); returns bits 16 to 30 of the new state,
// 0..32767.
inline std::int32_t draw(SeededGenerator& generator) {
  generator.state = generator.state * 214013u + 2531011u;
  return static_cast<std::int32_t>((generator.state >> 16) & 0x7FFFu);
}

// One pass of the shuffle below with seed s over values of any type (the key recovery shuffles
// positions); returns the next pass's seed.
template <typename T>
std::int32_t shufflePass(std::span<T> values, std::int32_t s) {
  SeededGenerator generator;
  seed(generator, s);
  const std::int32_t next = draw(generator);
  for (std::size_t j = 0; j < values.size(); ++j) {
    const std::int64_t r = draw(generator);
    const auto k = static_cast<std::size_t>(static_cast<std::int64_t>(j) * r / 32767);
    std::swap(values[j], values[k]);
  }
  return next;
}

// The seed of the pass after a pass with seed s (without shuffling anything).
inline std::int32_t nextPassSeed(std::int32_t s) {
  SeededGenerator generator;
  seed(generator, s);
  return draw(generator);
}

// Shuffles the values in place over shufflePasses passes (none when 0 or below). Each pass
// seeds a generator with s (shuffleSeed for the first pass), draws the next pass's s, then for
// j = 0, 1, ... draws r and exchanges positions j and k = (j * r) / 32767. The product is formed
// in 64 bits, so k stays within 0..j for lists of any length.
void shuffleSequence(std::span<std::int32_t> values, std::int32_t shuffleSeed,
                     std::int32_t shufflePasses);

}  // namespace chaosmix::fold
