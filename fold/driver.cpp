// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "fold/driver.h"

#include "fold/fused_rounds.h"
#include "fold/key_octets.h"

#include <algorithm>
#include <stdexcept>

namespace chaosmix::fold {

namespace {

// One round over in -> out with round key k (0: the key, 1: its reversal).
void runPass(const PreparedRounds& p, Direction direction, int k, std::span<const std::int32_t> in,
             std::span<std::int32_t> out) {
  const std::span<const std::uint32_t> order = p.orders[k];
  const std::int32_t seed = p.roundKeys[k].diffusionSeed;
  if (p.kind == CellKind::gray) {
    const std::span<const std::uint8_t> stream = p.grayStreams[k];
    if (direction == Direction::encrypt)
      encryptRound(in, out, order, seed, stream);
    else
      decryptRound(in, out, order, seed, stream);
  } else {
    const std::span<const std::int32_t> stream = p.colourStreams[k];
    if (direction == Direction::encrypt)
      encryptRound(in, out, order, seed, stream);
    else
      decryptRound(in, out, order, seed, stream);
  }
}

// Every round is one pass from one buffer into the other; the result ends in `cells`.
template <typename KeyOfPass>
void runRounds(const PreparedRounds& p, Direction direction, std::span<std::int32_t> cells,
               std::span<std::int32_t> scratch, std::int32_t rounds,
               const Interruption& interruption, KeyOfPass keyOfPass) {
  if (rounds <= 0) return;
  if (cells.size() != p.cells || scratch.size() != p.cells)
    throw std::invalid_argument("fold cipher: the cell buffers must hold the prepared cell count");
  if (std::min(rounds, 2) > p.roundKeysPrepared)
    throw std::logic_error("fold cipher: these rounds were not prepared");
  std::span<std::int32_t> current = cells;
  std::span<std::int32_t> next = scratch;
  for (std::int32_t pass = 0; pass < rounds; ++pass) {
    if (pass > 0) interruption.stopIfRequested();
    runPass(p, direction, keyOfPass(pass), current, next);
    std::swap(current, next);
  }
  if (current.data() != cells.data()) std::copy(current.begin(), current.end(), cells.begin());
}

}  // namespace

BoxShape foldBoxOf(const CipherKey& key, CellGrid grid) {
  return makeBoxShape({.columns = grid.columns,
                       .rows = grid.rows,
                       .shuffleSeed = keyShuffleSeed(key),
                       .shufflePasses = keyShufflePasses(key)});
}

PreparedRounds prepareFoldRounds(const CipherKey& key, CellGrid grid, CellKind kind,
                                 int roundKeys) {
  const std::int64_t n = static_cast<std::int64_t>(grid.rows) * grid.columns;
  if (grid.rows < 1 || grid.columns < 1 || n > static_cast<std::int64_t>(kFoldMaxCells))
    throw std::invalid_argument("fold cipher: the image must have 1 to 2147483647 cells");
  PreparedRounds p;
  p.kind = kind;
  p.cells = static_cast<std::size_t>(n);
  p.box = foldBoxOf(key, grid);
  p.roundKeysPrepared = std::clamp(roundKeys, 0, 2);
  if (p.roundKeysPrepared == 0) return p;
  const bool withReversedKey = p.roundKeysPrepared == 2;
  expandRoundKey(key, p.box, kind, p.roundKeys[0]);
  if (withReversedKey) expandRoundKey(reversedKey(key), p.box, kind, p.roundKeys[1]);
  const int keys = p.roundKeysPrepared;
  for (int k = 0; k < keys; ++k) {
    p.orders[k].resize(p.cells);
    buildFoldOrder(p.box, p.roundKeys[k], p.orders[k]);
  }
  if (kind == CellKind::gray) {
    for (int k = 0; k < keys; ++k) p.grayStreams[k].resize(p.cells);
    if (withReversedKey)
      fillPassKeystreams(p.roundKeys[0].logisticSeed, p.roundKeys[1].logisticSeed,
                         p.grayStreams[0], p.grayStreams[1]);
    else
      fillPassKeystream(p.roundKeys[0].logisticSeed, p.grayStreams[0]);
  } else {
    for (int k = 0; k < keys; ++k) p.colourStreams[k].resize(p.cells);
    if (withReversedKey)
      fillPassKeystreams(p.roundKeys[0].logisticSeed, p.roundKeys[1].logisticSeed,
                         p.colourStreams[0], p.colourStreams[1]);
    else
      fillPassKeystream(p.roundKeys[0].logisticSeed, p.colourStreams[0]);
  }
  return p;
}

void foldEncryptRounds(const PreparedRounds& prepared, std::span<std::int32_t> cells,
                       std::span<std::int32_t> scratch, std::int32_t rounds,
                       const Interruption& interruption) {
  runRounds(prepared, Direction::encrypt, cells, scratch, rounds, interruption,
            [](std::int32_t pass) { return pass % 2; });
}

void foldDecryptRounds(const PreparedRounds& prepared, std::span<std::int32_t> cells,
                       std::span<std::int32_t> scratch, std::int32_t rounds,
                       const Interruption& interruption) {
  // Decrypting pass i (0-based) undoes encrypting round rounds - i, whose key is the key's own
  // when that round number is odd.
  runRounds(prepared, Direction::decrypt, cells, scratch, rounds, interruption,
            [rounds](std::int32_t pass) { return (rounds - pass) % 2 == 1 ? 0 : 1; });
}

CipherKey reversedKey(CipherKey key) {
  std::reverse(key.begin(), key.end());
  return key;
}

}  // namespace chaosmix::fold
