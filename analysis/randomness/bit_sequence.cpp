// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// Bit sequences held one bit per bit, first bit in the most significant position of word 0.

#include <chaosmix/randomness.h>

#include <bit>
#include <stdexcept>

namespace chaosmix::randomness {

// Keeps at most the bits the octets hold, packing octet i into word i / 8 with its first bit
// highest, so octet 9 lands in word 1 shifted left by 48.
BitSequence BitSequence::fromOctets(std::span<const std::uint8_t> octets, std::size_t bitCount) {
  const std::size_t available = octets.size() * 8;
  if (bitCount > available) bitCount = available;
  BitSequence s;
  s.size_ = bitCount;
  s.words_.assign((bitCount + 63) / 64, 0);
  const std::size_t octetCount = (bitCount + 7) / 8;
  for (std::size_t i = 0; i < octetCount; ++i) {
    s.words_[i / 8] |= std::uint64_t{octets[i]} << (56 - 8 * (i % 8));
  }
  // Clears the bits past bitCount in the last word, as pushBack and slice also leave them: for
  // bitCount 70 only the top 6 bits of word 1 survive.
  if (bitCount % 64 != 0) s.words_.back() &= ~std::uint64_t{0} << (64 - bitCount % 64);
  return s;
}

BitSequence BitSequence::fromAscii(std::string_view text) {
  BitSequence s;
  s.words_.reserve(text.size() / 64 + 1);
  for (const char c : text) {
    if (c == '0' || c == '1') s.pushBack(c == '1');
  }
  return s;
}

void BitSequence::pushBack(bool bit) {
  // A new zero word opens at every multiple of 64 bits, so the bit goes to position 63 - size % 64
  // of the last word.
  if (size_ % 64 == 0) words_.push_back(0);
  if (bit) words_.back() |= std::uint64_t{1} << (63 - size_ % 64);
  ++size_;
}

// Returns the width bits from start right-aligned, reading past the stored words as zero: start 60
// with width 8 takes the low 4 bits of word 0 followed by the top 4 bits of word 1.
std::uint64_t BitSequence::window(std::size_t start, unsigned width) const {
  const std::size_t w = start >> 6;
  const unsigned shift = start & 63;
  std::uint64_t hi = w < words_.size() ? words_[w] : 0;
  std::uint64_t value = hi << shift;
  if (shift != 0 && w + 1 < words_.size()) value |= words_[w + 1] >> (64 - shift);
  return width == 64 ? value : value >> (64 - width);
}

std::size_t BitSequence::countOnes(std::size_t start, std::size_t count) const {
  // Compared as count > size - start so that start + count cannot wrap around.
  if (start > size_ || count > size_ - start) throw std::out_of_range("bit range past the end");
  std::size_t ones = 0;
  std::size_t i = start;
  const std::size_t end = start + count;
  // Leading partial word, whole words, trailing partial word.
  while (i < end && (i & 63) != 0) {
    const unsigned take = static_cast<unsigned>(std::min<std::size_t>(64 - (i & 63), end - i));
    ones += std::popcount(window(i, take));
    i += take;
  }
  for (; i + 64 <= end; i += 64) ones += std::popcount(words_[i >> 6]);
  if (i < end) ones += std::popcount(window(i, static_cast<unsigned>(end - i)));
  return ones;
}

BitSequence BitSequence::slice(std::size_t start, std::size_t count) const {
  if (start > size_ || count > size_ - start) throw std::out_of_range("bit range past the end");
  BitSequence s;
  s.size_ = count;
  s.words_.assign((count + 63) / 64, 0);
  // Each output word is the 64-bit window at start + 64k; the last one may reach past count and is
  // masked below.
  for (std::size_t k = 0; k < s.words_.size(); ++k) s.words_[k] = window(start + 64 * k, 64);
  if (count % 64 != 0) s.words_.back() &= ~std::uint64_t{0} << (64 - count % 64);
  return s;
}

}  // namespace chaosmix::randomness
