// SPDX-License-Identifier: BSD-3-Clause
// A prepared cipher, reused for several images and round counts in turn, gives the oracle's
// octets every time: nothing a call leaves behind changes the next one.

#include "oracle_cases.h"
#include "reference.h"

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>

#include <gtest/gtest.h>

#include <vector>

namespace chaosmix::reference {
namespace {

using testing::oracleKeys;
using testing::oracleShapes;
using testing::randomOctets;
using Octets = std::vector<std::uint8_t>;

// Round counts each prepared cipher runs in turn: none, odd and even, and one again after more.
const std::vector<std::int32_t> kRoundSequence = {1, 4, -2, 0, 3, 2, 1};

// One CubeCipher per shape and key is reused through the whole round sequence; its reach must
// equal cubePermutationReach for the cell count and key, and each encryption and decryption of a
// fresh image must match the oracle.
TEST(PreparedOracle, CubeCipherReusedEqualsTheOracle) {
  std::mt19937 rng(2024);
  for (const auto& shape : oracleShapes()) {
    for (const CipherKey& key : oracleKeys(rng, 2)) {
      const CubeCipher cipher(key, shape.rows, shape.columns);
      const std::size_t n = shape.rows * shape.columns;
      const CubePermutationReach reach = cubePermutationReach(n, key);
      ASSERT_EQ(cipher.reach(), reach) << shape.rows << " x " << shape.columns;
      for (const std::int32_t rounds : kRoundSequence) {
        SCOPED_TRACE(::testing::Message() << shape.rows << " x " << shape.columns << ", rounds "
                                          << rounds);
        const Octets image = randomOctets(rng, n);
        const Octets encrypted = cipher.encrypt(image, rounds);
        ASSERT_EQ(encrypted, cubeEncrypt(image, shape.rows, shape.columns, rounds, key));
        // The image itself is also decrypted and compared with the oracle, so decryption is
        // checked on input that was not produced by encryption.
        ASSERT_EQ(cipher.decrypt(image, rounds),
                  cubeDecrypt(image, shape.rows, shape.columns, rounds, key));
        // The round trip is required only when the permutation is one-to-one and at least one
        // round runs.
        if (reach.oneToOne && rounds >= 1) {
          ASSERT_EQ(cipher.decrypt(encrypted, rounds), image);
        }
      }
    }
  }
}

// For each shape, key and cell kind, one FoldCipher is reused; encryption must match the oracle,
// and decryption must restore the image for every count in the sequence, including 0 and -2.
TEST(PreparedOracle, FoldCipherReusedEqualsTheOracle) {
  std::mt19937 rng(2025);
  for (const auto& shape : oracleShapes()) {
    for (const CipherKey& key : oracleKeys(rng, 1)) {
      for (const CellKind kind : {CellKind::gray, CellKind::colour}) {
        const FoldCipher cipher(key, shape.rows, shape.columns, kind);
        // Colour images carry three octet planes per cell and gray images one.
        const std::size_t octets = shape.rows * shape.columns * (kind == CellKind::gray ? 1 : 3);
        for (const std::int32_t rounds : kRoundSequence) {
          SCOPED_TRACE(::testing::Message() << shape.rows << " x " << shape.columns << ", "
                                            << (kind == CellKind::gray ? "gray" : "colour")
                                            << ", rounds " << rounds);
          const Octets image = randomOctets(rng, octets);
          const Octets encrypted = cipher.encrypt(image, rounds);
          ASSERT_EQ(encrypted, reference::foldEncrypt(image, shape.rows, shape.columns, kind, rounds, key));
          ASSERT_EQ(cipher.decrypt(encrypted, rounds), image);
        }
      }
    }
  }
}

}  // namespace
}  // namespace chaosmix::reference
