// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The victim's side of an attack test: an oracle over a prepared cipher that counts the images
// it is asked to encrypt and notes whether one of them was the unseen image itself (an attack
// must never need to ask for that).

#include <chaosmix/attack.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chaosmix::test {

struct OracleWatch {
  std::size_t asked = 0;
  bool sawPlain = false;
};

// The cipher, the plain image and the watch must outlive the oracle.
template <class PreparedCipher>
attack::EncryptionOracle watchedOracle(const PreparedCipher& cipher, std::int32_t rounds,
                               const std::vector<std::uint8_t>& plain, OracleWatch& watch) {
  return [&cipher, rounds, &plain, &watch](std::span<const std::uint8_t> image) {
    ++watch.asked;
    watch.sawPlain |= std::equal(image.begin(), image.end(), plain.begin(), plain.end());
    return cipher.encrypt(image, rounds);
  };
}

}  // namespace chaosmix::test
