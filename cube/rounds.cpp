// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "cube/rounds.h"

#include "common/logistic.h"
#include "common/truncate.h"
#include "cube/permutation.h"

#include <algorithm>
#include <utility>

namespace chaosmix::cube {

// Every octet takes at least 20 steps and then as many more as it takes to land in
// [0.2, 0.8]. The 20 steps run without looking at the values (a loop the branch predictor
// learns), and only then the window is tested, as one branch per further step; x carries over
// from octet to octet. The floor is a maximum: x stays if it is greater than 0.00001, NaN and
// smaller values become 0.00001. Written as a branch it would be compiled into a compare and
// blend on the chain's critical path.
void cubeKeystream(std::span<std::uint8_t> keystream, double logisticSeed) {
  constexpr double kFloor = 0.00001;
  constexpr double kLow = 0.2, kHigh = 0.8, kScale = 425.0;
  constexpr int kMinSteps = 20;
  const auto flooredStep = [](double v) { return logisticStep(v > kFloor ? v : kFloor); };
  double x = logisticSeed;
  for (int i = 0; i < 200; ++i) x = logisticStep(x);
  for (std::uint8_t& out : keystream) {
    for (int i = 0; i < kMinSteps; ++i) x = flooredStep(x);
    while (!((x >= kLow) & (x <= kHigh))) x = flooredStep(x);
    out = truncateToOctet((x - kLow) * kScale);
  }
}

namespace {

// One diffusion step: chain <- ((v + k) mod 256) XOR k XOR chain.
inline unsigned diffuse(unsigned v, unsigned k, unsigned chain) {
  return ((v + k) & 0xFFu) ^ k ^ chain;
}

// One inverse diffusion step: ((c XOR chain XOR k) - k) mod 256.
inline std::uint8_t undiffuse(unsigned c, unsigned k, unsigned chain) {
  return static_cast<std::uint8_t>(((c ^ chain ^ k) - k + 256u) & 0xFFu);
}

}  // namespace

// A round is scatter, diffusion and reversal. With the scatter turned into a gather, each round
// is one pass that reads every target's octet and diffuses it at once; the reversal of the round
// before is folded into the indices, so later rounds read the previous round's buffer at
// n - 1 - source. Unreached targets keep what the buffer held: in the first round the octet 0
// (the content of a fresh work buffer), later the previous round's diffused octet at the same
// cell (index i itself). Rounds alternate between out and scratch, starting so that the last
// round writes out.
void cubeEncryptRounds(const CubeRoundTables& tables, std::span<const std::uint8_t> image,
                       std::span<std::uint8_t> out, std::span<std::uint8_t> scratch,
                       std::int32_t rounds, const Interruption& interruption) {
  if (rounds <= 0) return;
  const std::size_t n = image.size();
  const std::uint8_t* k = tables.keystream.data();
  const std::uint32_t* source = tables.source.data();
  std::uint8_t* previous = rounds % 2 == 1 ? out.data() : scratch.data();
  std::uint8_t* next = rounds % 2 == 1 ? scratch.data() : out.data();
  unsigned chain = tables.diffusionSeed;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t s = source[i];
    const unsigned v = s != kCubeUnreached ? image[s] : 0u;
    chain = diffuse(v, k[i], chain);
    previous[i] = static_cast<std::uint8_t>(chain);
  }
  const std::uint32_t last = static_cast<std::uint32_t>(n - 1);
  for (std::int32_t r = 1; r < rounds; ++r) {
    interruption.stopIfRequested();
    chain = tables.diffusionSeed;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t s = source[i];
      const std::uint32_t from = s != kCubeUnreached ? last - s : static_cast<std::uint32_t>(i);
      chain = diffuse(previous[from], k[i], chain);
      next[i] = static_cast<std::uint8_t>(chain);
    }
    std::swap(previous, next);
  }
}

// Decryption round r undoes the diffusion (T = inverse diffusion of the ciphertext U), gathers
// S[s] = T[target[s]], and hands reverse(S) to the next round as its ciphertext. That next
// ciphertext is U'[i] = T[target[n - 1 - i]], so the gather, the reversal and the next inverse
// diffusion are one pass over T. The last round's gather writes out; the buffers alternate so
// that the last round's T lies in scratch.
void cubeDecryptRounds(const CubeRoundTables& tables, std::span<const std::uint8_t> image,
                       std::span<std::uint8_t> out, std::span<std::uint8_t> scratch,
                       std::int32_t rounds, const Interruption& interruption) {
  if (rounds <= 0) return;
  const std::size_t n = image.size();
  const std::uint8_t* k = tables.keystream.data();
  const std::uint32_t* target = tables.target.data();
  std::uint8_t* current = rounds % 2 == 1 ? scratch.data() : out.data();
  std::uint8_t* other = rounds % 2 == 1 ? out.data() : scratch.data();
  unsigned chain = tables.diffusionSeed;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned c = image[i];
    current[i] = undiffuse(c, k[i], chain);
    chain = c;
  }
  for (std::int32_t r = 1; r < rounds; ++r) {
    interruption.stopIfRequested();
    chain = tables.diffusionSeed;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned c = current[target[n - 1 - i]];
      other[i] = undiffuse(c, k[i], chain);
      chain = c;
    }
    std::swap(current, other);
  }
  for (std::size_t s = 0; s < n; ++s) out[s] = current[target[s]];
}

namespace {

// The cells of an image in the host's order (cell 0, 1, ...: down each column, column after
// column), each at its place in a layout: next() gives the offset of the next cell.
class CellCursor {
 public:
  CellCursor(std::size_t rows, const ImageLayout& layout)
      : rows_(rows), rowStride_(layout.rowStride), columnStride_(layout.columnStride) {}
  std::size_t next() {
    const std::size_t at = column_ + row_ * rowStride_;
    if (++row_ == rows_) {
      row_ = 0;
      column_ += columnStride_;
    }
    return at;
  }

 private:
  std::size_t rows_, rowStride_, columnStride_;
  std::size_t row_ = 0, column_ = 0;
};

// The offset of any cell in a layout: its column s / rows by a multiplication with the
// reciprocal, corrected by one where the product's rounding lands beside it (cells fit in 32
// bits, so the product is within 2^-20 of the quotient).
class CellPlace {
 public:
  CellPlace(std::size_t rows, const ImageLayout& layout)
      : rows_(rows),
        inverse_(1.0 / static_cast<double>(rows)),
        rowStride_(layout.rowStride),
        columnStride_(layout.columnStride) {}
  std::size_t operator()(std::uint32_t cell) const {
    std::size_t column = static_cast<std::size_t>(static_cast<double>(cell) * inverse_);
    if (column * rows_ > cell) --column;
    else if ((column + 1) * rows_ <= cell) ++column;
    return (cell - column * rows_) * rowStride_ + column * columnStride_;
  }

 private:
  std::size_t rows_;
  double inverse_;
  std::size_t rowStride_, columnStride_;
};

}  // namespace

std::size_t laidOutWorkCells(bool encrypt, std::int32_t rounds) {
  if (rounds <= 0) return 0;
  if (encrypt) return rounds == 1 ? 0 : rounds == 2 ? 1 : 2;
  return rounds == 1 ? 1 : 2;
}

// As cubeEncryptRounds, with the first round's gather reading the image in its layout and the
// last round's result going to out in its layout; the rounds between alternate in work.
void cubeEncryptRoundsLaidOut(const CubeRoundTables& tables, std::size_t rows,
                              std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                              std::span<std::uint8_t> out, const ImageLayout& outLayout,
                              std::span<std::uint8_t> work, std::int32_t rounds,
                              const Interruption& interruption) {
  if (rounds <= 0) return;
  const std::size_t n = tables.keystream.size();
  const std::uint8_t* k = tables.keystream.data();
  const std::uint32_t* source = tables.source.data();
  const std::uint8_t* in = image.data();
  const CellPlace place(rows, imageLayout);
  CellCursor cursor(rows, outLayout);
  unsigned chain = tables.diffusionSeed;
  if (rounds == 1) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t s = source[i];
      const unsigned v = s != kCubeUnreached ? in[place(s)] : 0u;
      chain = diffuse(v, k[i], chain);
      out[cursor.next()] = static_cast<std::uint8_t>(chain);
    }
    return;
  }
  std::uint8_t* previous = work.data();
  std::uint8_t* next = rounds >= 3 ? work.data() + n : nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t s = source[i];
    const unsigned v = s != kCubeUnreached ? in[place(s)] : 0u;
    chain = diffuse(v, k[i], chain);
    previous[i] = static_cast<std::uint8_t>(chain);
  }
  const std::uint32_t last = static_cast<std::uint32_t>(n - 1);
  for (std::int32_t r = 1; r < rounds - 1; ++r) {
    interruption.stopIfRequested();
    chain = tables.diffusionSeed;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t s = source[i];
      const std::uint32_t from = s != kCubeUnreached ? last - s : static_cast<std::uint32_t>(i);
      chain = diffuse(previous[from], k[i], chain);
      next[i] = static_cast<std::uint8_t>(chain);
    }
    std::swap(previous, next);
  }
  interruption.stopIfRequested();
  chain = tables.diffusionSeed;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t s = source[i];
    const std::uint32_t from = s != kCubeUnreached ? last - s : static_cast<std::uint32_t>(i);
    chain = diffuse(previous[from], k[i], chain);
    out[cursor.next()] = static_cast<std::uint8_t>(chain);
  }
}

// As cubeDecryptRounds, with the first inverse diffusion reading the image in its layout and
// the last gather writing out in its layout; the rounds between alternate in work.
void cubeDecryptRoundsLaidOut(const CubeRoundTables& tables, std::size_t rows,
                              std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                              std::span<std::uint8_t> out, const ImageLayout& outLayout,
                              std::span<std::uint8_t> work, std::int32_t rounds,
                              const Interruption& interruption) {
  if (rounds <= 0) return;
  const std::size_t n = tables.keystream.size();
  const std::uint8_t* k = tables.keystream.data();
  const std::uint32_t* target = tables.target.data();
  std::uint8_t* current = work.data();
  std::uint8_t* other = rounds >= 2 ? work.data() + n : nullptr;
  CellCursor reading(rows, imageLayout);
  unsigned chain = tables.diffusionSeed;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned c = image[reading.next()];
    current[i] = undiffuse(c, k[i], chain);
    chain = c;
  }
  for (std::int32_t r = 1; r < rounds; ++r) {
    interruption.stopIfRequested();
    chain = tables.diffusionSeed;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned c = current[target[n - 1 - i]];
      other[i] = undiffuse(c, k[i], chain);
      chain = c;
    }
    std::swap(current, other);
  }
  CellCursor writing(rows, outLayout);
  for (std::size_t s = 0; s < n; ++s) out[writing.next()] = current[target[s]];
}

}  // namespace chaosmix::cube
