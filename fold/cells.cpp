// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "fold/cells.h"

namespace chaosmix::fold {

std::int32_t packColour(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3) {
  // The weights put p3 in bits 16-23, p2 in 8-15 and p1 in 0-7; for example (1, 2, 3) gives
  // 3*65536 + 2*256 + 1 = 197121.
  return static_cast<std::int32_t>(p3) * 65536 + static_cast<std::int32_t>(p2) * 256 +
         static_cast<std::int32_t>(p1);
}

PlaneOctets unpackCell(std::int32_t cell) {
  // Going through unsigned makes the shifts well defined for negative cells, and each octet cast
  // keeps only the low eight bits.
  const auto bits = static_cast<std::uint32_t>(cell);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16)};
}

}  // namespace chaosmix::fold
