// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "analysis/base64.h"

namespace chaosmix::analysis {

// Each full group of three octets becomes four characters, and a tail of one or two octets is
// padded with '=' to four.
std::string base64(std::span<const std::uint8_t> octets) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Reserves the exact padded length: 5 octets give (5 + 2) / 3 * 4 = 8 characters.
  out.reserve((octets.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Writing i + 3 <= size, rather than i < size - 3, keeps the test from underflowing when fewer
  // than three octets remain.
  for (; i + 3 <= octets.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{octets[i]} << 16) | (std::uint32_t{octets[i + 1]} << 8) |
                            octets[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = octets.size() - i;
  if (rest > 0) {
    // Missing octets count as zero: one octet 0xFF gives v = 0xFF0000, so the indices are 63 and
    // 48, and the output is "/w==".
    std::uint32_t v = std::uint32_t{octets[i]} << 16;
    if (rest == 2) v |= std::uint32_t{octets[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace chaosmix::analysis
