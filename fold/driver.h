// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The fold cipher's round drivers. The box is formed once from the key; round j of an encryption
// (j = 1, 2, ...) expands its round key from the key when j is odd and from its reversal (octets
// in the opposite order) when j is even, and decryption meets the same round keys last to first.
// So a key and an image shape determine two round keys and their keystreams (the costly part: a
// serial chain of logistic steps per cell), prepared once and then used by every call.

#include "fold/box_shape.h"
#include "fold/round_key.h"

#include <chaosmix/fold.h>
#include <chaosmix/interruption.h>
#include <chaosmix/key.h>
#include <chaosmix/prepare_options.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chaosmix::fold {

// The image's extents: M rows and N columns (M * N cells, at least 1, at most kFoldMaxCells).
struct CellGrid {
  std::int32_t rows = 1;
  std::int32_t columns = 1;
};

// The box of the key, formed from octets 12 to 15.
BoxShape foldBoxOf(const CipherKey& key, CellGrid grid);

// Everything the rounds of one key, shape and cell kind need; immutable once prepared: 2 + 8
// octets per cell for gray images, 8 + 8 for colour (keystreams, fold orders). Keystream values of gray cells (0..255) fit an octet, colour values (0..16777215) need 32 bits;
// only the vector of the cell kind is filled. Index 0 is the key's round key, 1 its reversal's.
struct PreparedRounds {
  CellKind kind = CellKind::gray;
  std::size_t cells = 0;
  BoxShape box;
  FoldRoundKey roundKeys[2];
  std::vector<std::uint8_t> grayStreams[2];
  std::vector<std::int32_t> colourStreams[2];
  std::vector<std::uint32_t> orders[2];  // each round key's fold order (cell at position w)
  int roundKeysPrepared = 2;  // 0: none (no round runs), 1: single rounds only, 2: all
};

// Prepares the rounds: both round keys, or only the first `roundKeys` (0 or 1) of them for
// callers that run no round or a single one. With `options.threads` 2 the keystreams are drawn
// on the calling thread while the box, the round keys and the fold orders are made beside them
// (see chaosmix/prepare_options.h); the result is the same. Throws std::invalid_argument when
// the grid has no cell or more than kFoldMaxCells, or for a thread count below 1.
PreparedRounds prepareFoldRounds(const CipherKey& key, CellGrid grid, CellKind kind,
                                 int roundKeys = 2, const PrepareOptions& options = {});

// Runs `rounds` fold passes over the cells (prepared.cells of them) in place; scratch is working
// storage of the same size. A round count below 1 leaves the cells unchanged. More rounds than
// the preparation holds round keys for throw std::logic_error. `interruption` is asked between
// every two rounds (see chaosmix/interruption.h); when it stops the call, the cells and scratch
// hold unspecified values.
void foldEncryptRounds(const PreparedRounds& prepared, std::span<std::int32_t> cells,
                       std::span<std::int32_t> scratch, std::int32_t rounds,
                       const Interruption& interruption = {});
void foldDecryptRounds(const PreparedRounds& prepared, std::span<std::int32_t> cells,
                       std::span<std::int32_t> scratch, std::int32_t rounds,
                       const Interruption& interruption = {});

// The key with octets i and 15 - i exchanged for i = 0..7.
CipherKey reversedKey(CipherKey key);

}  // namespace chaosmix::fold
