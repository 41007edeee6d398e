// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "fold/driver.h"

#include "common/beside.h"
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

namespace {

// Draws the keystreams of the first `keys` round keys (both chains in one loop for two).
template <typename T>
void fillKeystreams(const CipherKey& key, int keys, std::size_t cells,
                    std::vector<T> (&streams)[2]) {
  for (int k = 0; k < keys; ++k) streams[k].resize(cells);
  const double seedA = roundKeystreamSeed(key);
  if (keys == 2)
    fillPassKeystreams(seedA, roundKeystreamSeed(reversedKey(key)), std::span<T>(streams[0]),
                       std::span<T>(streams[1]));
  else
    fillPassKeystream(seedA, std::span<T>(streams[0]));
}

}  // namespace

PreparedRounds prepareFoldRounds(const CipherKey& key, CellGrid grid, CellKind kind,
                                 int roundKeys, const PrepareOptions& options) {
  checkPrepareOptions(options);
  const std::int64_t n = static_cast<std::int64_t>(grid.rows) * grid.columns;
  if (grid.rows < 1 || grid.columns < 1 || n > static_cast<std::int64_t>(kFoldMaxCells))
    throw std::invalid_argument("fold cipher: the image must have 1 to 2147483647 cells");
  PreparedRounds p;
  p.kind = kind;
  p.cells = static_cast<std::size_t>(n);
  p.roundKeysPrepared = std::clamp(roundKeys, 0, 2);
  const int keys = p.roundKeysPrepared;
  if (keys == 0) {
    p.box = foldBoxOf(key, grid);
    return p;
  }
  // The keystreams (serial chains, seeded from the key alone) on this thread; the box, the
  // round keys and their fold orders beside them. Each side writes only its own members. The
  // two chains stay together in one loop rather than one per thread: interleaved they take
  // about the time of one chain alone, so a thread per chain would gain nothing.
  const auto keystreamSide = [&] {
    if (kind == CellKind::gray) fillKeystreams(key, keys, p.cells, p.grayStreams);
    else fillKeystreams(key, keys, p.cells, p.colourStreams);
  };
  const auto orderSide = [&] {
    p.box = foldBoxOf(key, grid);
    expandRoundKey(key, p.box, kind, p.roundKeys[0]);
    if (keys == 2) expandRoundKey(reversedKey(key), p.box, kind, p.roundKeys[1]);
    for (int k = 0; k < keys; ++k) {
      p.orders[k].resize(p.cells);
      buildFoldOrder(p.box, p.roundKeys[k], p.orders[k]);
    }
  };
  runBeside(options, keystreamSide, orderSide);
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
