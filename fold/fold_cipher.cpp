// SPDX-License-Identifier: BSD-3-Clause
// The fold cipher prepared for a key and an image shape, and the one-call forms.

#include <chaosmix/fold.h>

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
  if (columns > kFoldMaxCells / rows) throw std::length_error(kFoldTooLargeMessage);
  return {static_cast<std::int32_t>(rows), static_cast<std::int32_t>(columns)};
}

std::size_t planeCount(CellKind kind) { return kind == CellKind::gray ? 1 : 3; }

void packCells(std::span<const std::uint8_t> image, CellKind kind, std::span<std::int32_t> cells) {
  const std::size_t n = cells.size();
  if (kind == CellKind::gray) {
    for (std::size_t k = 0; k < n; ++k) cells[k] = image[k];
  } else {
    for (std::size_t k = 0; k < n; ++k)
      cells[k] = fold::packColour(image[k], image[n + k], image[2 * n + k]);
  }
}

void unpackCells(std::span<const std::int32_t> cells, CellKind kind, std::span<std::uint8_t> out) {
  const std::size_t n = cells.size();
  for (std::size_t k = 0; k < n; ++k) {
    const fold::PlaneOctets octets = fold::unpackCell(cells[k]);
    out[k] = octets.p1;
    if (kind == CellKind::colour) {
      out[n + k] = octets.p2;
      out[2 * n + k] = octets.p3;
    }
  }
}

void checkSize(std::span<const std::uint8_t> octets, std::size_t expected, const char* what) {
  if (octets.size() != expected)
    throw std::invalid_argument(std::string("fold cipher: the ") + what +
                                " must hold rows x columns octets per plane (1 gray, 3 colour)");
}

// Runs the rounds over the packed image and returns the cells; the scratch buffer is freed
// before the caller unpacks, so a call holds at most two cell buffers at once.
std::vector<std::int32_t> runRounds(const fold::PreparedRounds& prepared, Direction direction,
                                    std::span<const std::uint8_t> image, std::int32_t rounds) {
  std::vector<std::int32_t> cells(prepared.cells);
  packCells(image, prepared.kind, cells);
  if (rounds >= 1) {
    std::vector<std::int32_t> scratch(prepared.cells);
    if (direction == Direction::encrypt)
      fold::foldEncryptRounds(prepared, cells, scratch, rounds);
    else
      fold::foldDecryptRounds(prepared, cells, scratch, rounds);
  }
  return cells;
}

}  // namespace

FoldCipher::FoldCipher(const CipherKey& key, std::size_t rows, std::size_t columns,
                       CellKind kind)
    : FoldCipher(key, rows, columns, kind, 2) {}

FoldCipher::FoldCipher(const CipherKey& key, std::size_t rows, std::size_t columns,
                       CellKind kind, std::int32_t rounds)
    : rows_(rows), columns_(columns), kind_(kind) {
  const fold::CellGrid grid = checkedGrid(rows, columns);
  rounds_ = std::make_shared<const fold::PreparedRounds>(
      fold::prepareFoldRounds(key, grid, kind, std::clamp(rounds, 0, 2)));
}

void FoldCipher::run(Direction direction, std::span<const std::uint8_t> image,
                     std::span<std::uint8_t> out, std::int32_t rounds) const {
  const std::size_t octets = rounds_->cells * planeCount(kind_);
  checkSize(image, octets, "image");
  checkSize(out, octets, "output");
  // The image is packed into cells before anything is written, so out may be the image itself.
  const std::vector<std::int32_t> cells = runRounds(*rounds_, direction, image, rounds);
  unpackCells(cells, kind_, out);
}

std::vector<std::uint8_t> FoldCipher::encrypt(std::span<const std::uint8_t> image,
                                              std::int32_t rounds) const {
  checkSize(image, rounds_->cells * planeCount(kind_), "image");
  const std::vector<std::int32_t> cells = runRounds(*rounds_, Direction::encrypt, image, rounds);
  std::vector<std::uint8_t> out(image.size());
  unpackCells(cells, kind_, out);
  return out;
}

std::vector<std::uint8_t> FoldCipher::decrypt(std::span<const std::uint8_t> image,
                                              std::int32_t rounds) const {
  checkSize(image, rounds_->cells * planeCount(kind_), "image");
  const std::vector<std::int32_t> cells = runRounds(*rounds_, Direction::decrypt, image, rounds);
  std::vector<std::uint8_t> out(image.size());
  unpackCells(cells, kind_, out);
  return out;
}

void FoldCipher::encrypt(std::span<const std::uint8_t> image, std::span<std::uint8_t> out,
                         std::int32_t rounds) const {
  run(Direction::encrypt, image, out, rounds);
}

void FoldCipher::decrypt(std::span<const std::uint8_t> image, std::span<std::uint8_t> out,
                         std::int32_t rounds) const {
  run(Direction::decrypt, image, out, rounds);
}

std::vector<std::uint8_t> foldEncrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, CellKind kind, std::int32_t rounds,
                                      const CipherKey& key) {
  return FoldCipher(key, rows, columns, kind, rounds).encrypt(image, rounds);
}

std::vector<std::uint8_t> foldDecrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, CellKind kind, std::int32_t rounds,
                                      const CipherKey& key) {
  return FoldCipher(key, rows, columns, kind, rounds).decrypt(image, rounds);
}

}  // namespace chaosmix
