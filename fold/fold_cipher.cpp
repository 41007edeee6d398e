// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The fold cipher prepared for a key and an image shape, and the one-call forms.

#include <chaosmix/fold.h>

#include "common/beside.h"
#include "common/tiles.h"
#include "fold/cells.h"
#include "fold/driver.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace chaosmix {

namespace {

// Checks the extents before anything is allocated.
fold::CellGrid checkedGrid(std::size_t rows, std::size_t columns) {
  if (rows == 0 || columns == 0)
    throw std::invalid_argument("fold cipher: the image has no cells");
  // Comparing columns with kFoldMaxCells / rows bounds the product without computing it, so it
  // cannot wrap; the zero test above keeps the divisor nonzero.
  if (columns > kFoldMaxCells / rows) throw std::length_error(kFoldTooLargeMessage);
  return {static_cast<std::int32_t>(rows), static_cast<std::int32_t>(columns)};
}

// One octet plane for gray cells, three for colour.
std::size_t planeCount(CellKind kind) { return kind == CellKind::gray ? 1 : 3; }

// Host layout: planes one after another, cells.size() octets each; image must already hold that
// many per plane, which the callers either check or ensure by cutting the span with first().
void packCells(std::span<const std::uint8_t> image, CellKind kind, std::span<std::int32_t> cells) {
  const std::size_t n = cells.size();
  if (kind == CellKind::gray) {
    for (std::size_t k = 0; k < n; ++k) cells[k] = image[k];
  } else {
    for (std::size_t k = 0; k < n; ++k)
      cells[k] = fold::packColour(image[k], image[n + k], image[2 * n + k]);
  }
}

// Inverse of the packCells above, writing cells.size() octets per plane into out.
void unpackCells(std::span<const std::int32_t> cells, CellKind kind, std::span<std::uint8_t> out) {
  const std::size_t n = cells.size();
  if (kind == CellKind::gray) {
    // A gray cell's octet is its lowest (unpackCell's p1), in a loop the compiler can widen.
    for (std::size_t k = 0; k < n; ++k)
      out[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(cells[k]));
    return;
  }
  // Colour path: p1, p2 and p3 go to planes one, two and three, the order packColour took its
  // octets from.
  for (std::size_t k = 0; k < n; ++k) {
    const fold::PlaneOctets octets = fold::unpackCell(cells[k]);
    out[k] = octets.p1;
    if (kind == CellKind::colour) {
      out[n + k] = octets.p2;
      out[2 * n + k] = octets.p3;
    }
  }
}

// Packs an image in any layout, tile by tile.
void packCells(std::span<const std::uint8_t> image, const ImageLayout& layout, std::size_t rows,
               std::size_t columns, CellKind kind, std::span<std::int32_t> cells) {
  // A sample's address is r * rowStride + c * columnStride, and a colour cell's second and third
  // planes lie planeStride and 2 * planeStride past its first; forEachCellInTiles supplies each
  // (r, c) together with the cell index it is packed into.
  const std::size_t rs = layout.rowStride, cs = layout.columnStride, ps = layout.planeStride;
  const std::uint8_t* in = image.data();
  if (kind == CellKind::gray) {
    forEachCellInTiles(rows, columns, [&](std::size_t r, std::size_t c, std::size_t cell) {
      cells[cell] = in[r * rs + c * cs];
    });
  } else {
    forEachCellInTiles(rows, columns, [&](std::size_t r, std::size_t c, std::size_t cell) {
      const std::uint8_t* sample = in + r * rs + c * cs;
      cells[cell] = fold::packColour(sample[0], sample[ps], sample[2 * ps]);
    });
  }
}

// Mirror of the layout packCells: each cell goes back to the address its (r, c) has in the output
// layout, and gray cells fill only the first plane.
void unpackCells(std::span<const std::int32_t> cells, std::size_t rows, std::size_t columns,
                 CellKind kind, std::span<std::uint8_t> image, const ImageLayout& layout) {
  const std::size_t rs = layout.rowStride, cs = layout.columnStride, ps = layout.planeStride;
  std::uint8_t* out = image.data();
  forEachCellInTiles(rows, columns, [&](std::size_t r, std::size_t c, std::size_t cell) {
    const fold::PlaneOctets octets = fold::unpackCell(cells[cell]);
    std::uint8_t* sample = out + r * rs + c * cs;
    sample[0] = octets.p1;
    if (kind == CellKind::colour) {
      sample[ps] = octets.p2;
      sample[2 * ps] = octets.p3;
    }
  });
}

// Both spans of a call are checked against the same expected count; what names the span in the
// message.
void checkSize(std::span<const std::uint8_t> octets, std::size_t expected, const char* what) {
  if (octets.size() != expected)
    throw std::invalid_argument(std::string("fold cipher: the ") + what +
                                " must hold rows x columns octets per plane (1 gray, 3 colour)");
}

// Runs the rounds over the packed image and returns the cells; the scratch buffer is freed
// before the caller unpacks, so a call holds at most two cell buffers at once.
void runRounds(const fold::PreparedRounds& prepared, Direction direction,
               std::span<std::int32_t> cells, std::int32_t rounds,
               const Interruption& interruption) {
  // A round count below 1 skips both the scratch allocation and the driver, so the packed cells
  // come back as they went in.
  if (rounds >= 1) {
    // The driver needs scratch of the same size as the cells, one entry per prepared cell.
    std::vector<std::int32_t> scratch(prepared.cells);
    if (direction == Direction::encrypt)
      fold::foldEncryptRounds(prepared, cells, scratch, rounds, interruption);
    else
      fold::foldDecryptRounds(prepared, cells, scratch, rounds, interruption);
  }
}

std::vector<std::int32_t> runRounds(const fold::PreparedRounds& prepared, Direction direction,
                                    std::span<const std::uint8_t> image, std::int32_t rounds,
                                    const Interruption& interruption) {
  // Packs into a fresh buffer, so nothing of image is read after this returns.
  std::vector<std::int32_t> cells(prepared.cells);
  packCells(image, prepared.kind, cells);
  runRounds(prepared, direction, cells, rounds, interruption);
  return cells;
}

}  // namespace

// The short forms prepare both round keys, enough for any round count.
FoldCipher::FoldCipher(const CipherKey& key, std::size_t rows, std::size_t columns,
                       CellKind kind)
    : FoldCipher(key, rows, columns, kind, 2, PrepareOptions{}) {}

FoldCipher::FoldCipher(const CipherKey& key, std::size_t rows, std::size_t columns,
                       CellKind kind, const PrepareOptions& options)
    : FoldCipher(key, rows, columns, kind, 2, options) {}

FoldCipher::FoldCipher(const CipherKey& key, std::size_t rows, std::size_t columns,
                       CellKind kind, std::int32_t rounds, const PrepareOptions& options)
    : rows_(rows), columns_(columns), kind_(kind) {
  // Options and extents are checked before the preparation, so an invalid thread count or shape
  // throws before any keystream is drawn.
  checkPrepareOptions(options);
  const fold::CellGrid grid = checkedGrid(rows, columns);
  // Rounds beyond two reuse the two round keys, so clamping to 0..2 prepares only what the count
  // needs: 0 prepares none, 1 the key's own, 5 clamps to 2 and prepares both, and -3 clamps to 0.
  // The preparation is held through a pointer to const, so copies of the cipher share it
  // unchanged.
  rounds_ = std::make_shared<const fold::PreparedRounds>(
      fold::prepareFoldRounds(key, grid, kind, std::clamp(rounds, 0, 2), options));
}

void FoldCipher::run(Direction direction, std::span<const std::uint8_t> image,
                     std::span<std::uint8_t> out, std::int32_t rounds,
                     const Interruption& interruption) const {
  // The expected octet count is the prepared cells, M * N, times the planes of the cipher's cell
  // kind.
  const std::size_t octets = rounds_->cells * planeCount(kind_);
  checkSize(image, octets, "image");
  checkSize(out, octets, "output");
  // The image is packed into cells before anything is written, so out may be the image itself.
  const std::vector<std::int32_t> cells =
      runRounds(*rounds_, direction, image, rounds, interruption);
  unpackCells(cells, kind_, out);
}

void FoldCipher::run(Direction direction, std::span<const std::uint8_t> image,
                     const ImageLayout& imageLayout, std::span<std::uint8_t> out,
                     const ImageLayout& outLayout, std::int32_t rounds,
                     const Interruption& interruption) const {
  // Each span is validated against its own layout for the cipher's shape before any buffer is
  // allocated.
  const std::size_t planes = planeCount(kind_);
  checkLayout(image.size(), imageLayout, rows_, columns_, planes, "fold cipher: the image");
  checkLayout(out.size(), outLayout, rows_, columns_, planes, "fold cipher: the output");
  // The host's layout is packed and unpacked in one pass, without tiles.
  const std::size_t octets = rounds_->cells * planes;
  std::vector<std::int32_t> cells(rounds_->cells);
  // first(octets) trims the span to exactly the octets the straight loop indexes.
  if (isHostLayout(imageLayout, rows_, columns_, planes))
    packCells(image.first(octets), kind_, cells);
  else
    packCells(image, imageLayout, rows_, columns_, kind_, cells);
  // All cells are packed before any output octet is written, so out may overlap image.
  runRounds(*rounds_, direction, cells, rounds, interruption);
  if (isHostLayout(outLayout, rows_, columns_, planes))
    unpackCells(cells, kind_, out.first(octets));
  else
    unpackCells(cells, rows_, columns_, kind_, out, outLayout);
}

std::vector<std::uint8_t> FoldCipher::run(Direction direction,
                                          std::span<const std::uint8_t> image,
                                          std::int32_t rounds,
                                          const Interruption& interruption) const {
  checkSize(image, rounds_->cells * planeCount(kind_), "image");
  const std::vector<std::int32_t> cells =
      runRounds(*rounds_, direction, image, rounds, interruption);
  // out takes image.size(), which checkSize above fixed at cells times planes.
  std::vector<std::uint8_t> out(image.size());
  unpackCells(cells, kind_, out);
  return out;
}

void FoldCipher::encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                         std::span<std::uint8_t> out, const ImageLayout& outLayout,
                         std::int32_t rounds, const Interruption& interruption) const {
  run(Direction::encrypt, image, imageLayout, out, outLayout, rounds, interruption);
}

void FoldCipher::decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                         std::span<std::uint8_t> out, const ImageLayout& outLayout,
                         std::int32_t rounds, const Interruption& interruption) const {
  run(Direction::decrypt, image, imageLayout, out, outLayout, rounds, interruption);
}

std::vector<std::uint8_t> FoldCipher::encrypt(std::span<const std::uint8_t> image,
                                              std::int32_t rounds,
                                              const Interruption& interruption) const {
  return run(Direction::encrypt, image, rounds, interruption);
}

std::vector<std::uint8_t> FoldCipher::decrypt(std::span<const std::uint8_t> image,
                                              std::int32_t rounds,
                                              const Interruption& interruption) const {
  return run(Direction::decrypt, image, rounds, interruption);
}

void FoldCipher::encrypt(std::span<const std::uint8_t> image, std::span<std::uint8_t> out,
                         std::int32_t rounds, const Interruption& interruption) const {
  run(Direction::encrypt, image, out, rounds, interruption);
}

void FoldCipher::decrypt(std::span<const std::uint8_t> image, std::span<std::uint8_t> out,
                         std::int32_t rounds, const Interruption& interruption) const {
  run(Direction::decrypt, image, out, rounds, interruption);
}

std::vector<std::uint8_t> foldEncrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, CellKind kind, std::int32_t rounds,
                                      const CipherKey& key) {
  return foldEncrypt(image, rows, columns, kind, rounds, key, PrepareOptions{});
}

std::vector<std::uint8_t> foldDecrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, CellKind kind, std::int32_t rounds,
                                      const CipherKey& key) {
  return foldDecrypt(image, rows, columns, kind, rounds, key, PrepareOptions{});
}

std::vector<std::uint8_t> foldEncrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, CellKind kind, std::int32_t rounds,
                                      const CipherKey& key, const PrepareOptions& options) {
  // The temporary cipher prepares only the round keys this round count needs and is discarded
  // after one call, so repeated calls with one key and shape repeat the keystream work that a kept
  // FoldCipher does once.
  return FoldCipher(key, rows, columns, kind, rounds, options).encrypt(image, rounds);
}

std::vector<std::uint8_t> foldDecrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, CellKind kind, std::int32_t rounds,
                                      const CipherKey& key, const PrepareOptions& options) {
  return FoldCipher(key, rows, columns, kind, rounds, options).decrypt(image, rounds);
}

}  // namespace chaosmix
