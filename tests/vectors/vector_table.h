// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The frozen ciphertexts of tests/vectors/ciphertexts.tsv, produced by an independent
// implementation of both ciphers: reading the table, the inputs it names and the SHA-256 of
// outputs too large to hold inline.

#include <chaosmix/cipher.h>
#include <chaosmix/key.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace chaosmix::test {

using Octets = std::vector<std::uint8_t>;

// One row: run `cipher` in `direction` with `rounds` and `key` over the rows x columns x planes
// image `input` (column-major cells, plane after plane); the result must be `output`, or, when
// `outputSha256` is set, octets whose SHA-256 it is.
struct VectorRow {
  std::size_t line = 0;  // in the table file, for messages
  Cipher cipher = Cipher::cube;
  Direction direction = Direction::encrypt;
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::size_t planes = 0;
  std::int32_t rounds = 0;
  CipherKey key{};
  Octets input;            // inline input, empty when inputFile is set
  std::string inputFile;   // file:NAME, a PNG of the data directory read as 8-bit samples
  Octets output;           // inline output, empty when outputSha256 is set
  std::string outputSha256;  // lower-case hex

  std::size_t octets() const { return rows * columns * planes; }
  // A short name of letters, digits and underscores, unique in the table.
  std::string label() const;
};

// Reads every row; throws std::runtime_error naming the line of anything malformed.
std::vector<VectorRow> readVectorTable(const std::filesystem::path& file);

// The row's input octets: inline, or the named PNG of `dataDir` decoded as the host's imread
// gives it. Throws std::runtime_error when the file does not hold the row's image shape.
Octets rowInput(const VectorRow& row, const std::filesystem::path& dataDir);

// SHA-256 of the octets, lower-case hex.
std::string sha256Hex(const Octets& octets);

// What differs between a result and the row's output, in words; empty when nothing does.
std::string describeDifference(const VectorRow& row, const Octets& actual);

}  // namespace chaosmix::test
