// SPDX-License-Identifier: BSD-3-Clause
#include "key_space.h"

#include "cube/key_schedule.h"

namespace chaosmix::test {

// Adds the octets at even and odd positions separately and tests whether (even / 8) * (odd / 8) +
// 1 is a multiple of 11; for example, an even sum of 16 and an odd sum of 40 give 2 * 5 + 1 = 11,
// so the function returns true.
bool hasDegenerateScrambleTable(const CipherKey& key) {
  std::uint32_t even = 0, odd = 0;
  for (std::size_t q = 0; q < key.size(); q += 2) {
    even += key[q];
    odd += key[q + 1];
  }
  return ((even / 8) * (odd / 8) + 1) % 11 == 0;
}

// Keeps bits 0, 1, 3 and 6 of each scrambled octet as one nibble and shifts the nibbles in, so the
// first octet's nibble ends up highest.
std::uint64_t packedScrambledKey(const CipherKey& key) {
  std::uint64_t packed = 0;
  for (const std::uint8_t o : cube::scrambleKeyBits(key)) {
    const unsigned nibble = (o & 3u) | ((o >> 3) & 1u) << 2 | ((o >> 6) & 1u) << 3;
    packed = packed << 4 | nibble;
  }
  return packed;
}

}  // namespace chaosmix::test
