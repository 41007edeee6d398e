// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// How the fold cipher reads its key octets: as signed 8-bit values, octets 12 and 13 forming the
// shuffle seed and octets 14 and 15 the shuffle's pass count (the box and the stripe lists both
// shuffle with them).

#include <chaosmix/key.h>

#include <cstddef>
#include <cstdint>

namespace chaosmix::fold {

inline std::int8_t signedOctet(const CipherKey& key, std::size_t i) {
  return static_cast<std::int8_t>(key[i]);
}

inline std::int32_t keyShuffleSeed(const CipherKey& key) {
  return 256 * signedOctet(key, 12) + signedOctet(key, 13);
}

inline std::int32_t keyShufflePasses(const CipherKey& key) {
  return signedOctet(key, 14) + signedOctet(key, 15);
}

}  // namespace chaosmix::fold
