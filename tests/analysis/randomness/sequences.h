// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The document's example inputs.

#include <chaosmix/randomness.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace chaosmix::randomness::testing {

// The first 100 bits of pi's binary expansion, integer part included.
inline BitSequence epsilon100() {
  return BitSequence::fromAscii(
      "11001001000011111101101010100010001000010110100011"
      "00001000110100110001001100011001100010100010111000");
}

// The first `n` (at most 10^6) bits of e's binary expansion, integer part "10" first.
inline BitSequence eBits(std::size_t n = 1000000) {
  std::ifstream in(CHAOSMIX_E_BITS, std::ios::binary);
  std::vector<std::uint8_t> octets((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (octets.size() != 125000) throw std::runtime_error("e-1e6.bin missing or truncated");
  return BitSequence::fromOctets(octets, n);
}

}  // namespace chaosmix::randomness::testing
