// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// AES-128 as the controls use it, through OpenSSL's EVP interface: a counter-mode keystream,
// and CBC with ciphertext stealing so that any length of at least one block keeps its size.

#include <chaosmix/key.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace chaosmix::controls {

using Block = std::array<std::uint8_t, 16>;

// The controls' fixed initial counter block and initial vectors (nothing secret).
inline constexpr Block kZeroBlock{};
inline constexpr Block kOneBlock{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// XORs the AES-128-CTR keystream (key, initial counter block `counter`, the counter the whole
// block taken as a big-endian number) into `octets`. Throws std::runtime_error when OpenSSL fails.
void xorCounterKeystream(const CipherKey& key, const Block& counter,
                         std::span<std::uint8_t> octets);

// The AES-128-CTR keystream as 64-bit words (8 octets each, little endian), drawn in order.
class CounterWords {
 public:
  CounterWords(const CipherKey& key, const Block& counter);
  ~CounterWords();
  CounterWords(const CounterWords&) = delete;
  CounterWords& operator=(const CounterWords&) = delete;
  std::uint64_t next();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

// AES-128-CBC with ciphertext stealing over `octets` (at least 16) in place, initial vector `iv`.
// Whole blocks are chained as usual. When the length is 16 m + d with 0 < d < 16, the last whole
// block C_m is computed as usual, the partial block P (d octets, padded with zeros) gives
// C = E(C_m XOR P), and the output ends with the first d octets of C_m followed by C: the octets
// keep their count, and decryption recovers the rest of C_m from D(C) (whose last 16 - d octets
// are those of C_m, since the padding is zero). Throws std::invalid_argument below 16 octets and
// std::runtime_error when OpenSSL fails.
void cbcStealingEncrypt(const CipherKey& key, const Block& iv, std::span<std::uint8_t> octets);
void cbcStealingDecrypt(const CipherKey& key, const Block& iv, std::span<std::uint8_t> octets);

}  // namespace chaosmix::controls
