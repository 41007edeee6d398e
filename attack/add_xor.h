// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The octet functions h(x) = ((x + k) mod 256) XOR k of the keystream steps the attacks undo, and
// the table that tells their offsets apart from two chosen values (one_round_attack.h derives
// why 0x55 and 0xAA suffice).
#include <cstdint>
#include <vector>

namespace chaosmix::attack {

inline constexpr std::uint8_t kLowBits = 0x55;   // 01010101
inline constexpr std::uint8_t kHighBits = 0xAA;  // 10101010
inline constexpr std::int16_t kNoOffset = -1;

inline std::uint8_t addXor(std::uint8_t x, std::uint8_t k) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(x + k) ^ k);
}

// The inverse of addXor: x = (y XOR k) - k mod 256.
inline std::uint8_t unAddXor(std::uint8_t y, std::uint8_t k) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(y ^ k) - k);
}

// The table from (h_k(0x55), h_k(0xAA)) to k for k = 0 .. 127, kNoOffset for pairs no k gives.
// The two values tell all 128 offsets apart, so no entry is written twice.
inline std::vector<std::int16_t> offsetTable() {
  std::vector<std::int16_t> table(256 * 256, kNoOffset);
  for (int k = 0; k < 128; ++k) {
    const auto key = static_cast<std::uint8_t>(k);
    table[addXor(kLowBits, key) * 256u + addXor(kHighBits, key)] = static_cast<std::int16_t>(k);
  }
  return table;
}

}  // namespace chaosmix::attack
