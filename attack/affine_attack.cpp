// SPDX-License-Identifier: BSD-3-Clause
// The chosen-plaintext attack on an affine map over GF(2) (the fold cipher's colour form at any
// round count); affine_attack.h derives the structure and the chosen images.
#include "attack/affine_attack.h"

#include <bit>
#include <stdexcept>
#include <string>
#include <utility>

namespace chaosmix::attack {
namespace {

constexpr std::size_t kBitPositions = 24;  // three planes of 8 bits

void checkShape(const ImageShape& shape) {
  if (shape.rows == 0 || shape.columns == 0)
    throw std::invalid_argument("the attack needs an image with at least one cell");
  if (shape.planes != 3)
    throw std::invalid_argument("the affine attack takes colour images (3 planes)");
  if (shape.cells() > kAffineAttackMaxCells)
    throw std::invalid_argument("the affine attack takes at most " +
                                std::to_string(kAffineAttackMaxCells) + " cells, not " +
                                std::to_string(shape.cells()));
}

std::size_t wordsFor(std::size_t bits) { return (bits + 63) / 64; }

// Cell i's 24 bits from plane-after-plane octets.
std::uint32_t cellWord(std::span<const std::uint8_t> octets, std::size_t n, std::size_t i) {
  return static_cast<std::uint32_t>(octets[i]) |
         static_cast<std::uint32_t>(octets[n + i]) << 8 |
         static_cast<std::uint32_t>(octets[2 * n + i]) << 16;
}

std::vector<std::uint32_t> cellWords(const EncryptionOracle& oracle,
                                     const std::vector<std::uint8_t>& image,
                                     const ImageShape& shape) {
  const std::vector<std::uint8_t> cipher = oracle(image);
  if (cipher.size() != shape.octets())
    throw std::invalid_argument("the oracle returned " + std::to_string(cipher.size()) +
                                " octets for an image of " + std::to_string(shape.octets()));
  const std::size_t n = shape.cells();
  std::vector<std::uint32_t> words(n);
  for (std::size_t i = 0; i < n; ++i) words[i] = cellWord(cipher, n, i);
  return words;
}

}  // namespace

std::size_t affineChosenImageCount(const ImageShape& shape) {
  checkShape(shape);
  return 1 + (shape.cells() + kBitPositions - 1) / kBitPositions;
}

AffineKey::AffineKey(ImageShape shape, const std::vector<std::uint64_t>& columns,
                     std::vector<std::uint32_t> constant)
    : shape_(shape), constant_(std::move(constant)) {
  checkShape(shape_);
  const std::size_t n = shape_.cells();
  words_ = wordsFor(n);
  if (columns.size() != n * words_ || constant_.size() != n)
    throw std::invalid_argument("an affine key's tables do not fit its shape");

  // A row-major (row i = output cell i, bit s = input cell s) beside E = I, one row of E after
  // the row of A so that a row operation touches one stretch of memory.
  const std::size_t stride = 2 * words_;
  std::vector<std::uint64_t> rows(n * stride, 0);
  for (std::size_t s = 0; s < n; ++s)
    for (std::size_t i = 0; i < n; ++i)
      if (columns[s * words_ + i / 64] >> (i % 64) & 1u)
        rows[i * stride + s / 64] |= 1ull << (s % 64);
  for (std::size_t i = 0; i < n; ++i) rows[i * stride + words_ + i / 64] |= 1ull << (i % 64);

  // Gauss-Jordan: column by column, a pivot row cleared from every other row.
  std::vector<std::size_t> pivotColumn;  // pivotColumn[r]: the column row r is pivot of
  for (std::size_t s = 0; s < n && rank_ < n; ++s) {
    const std::size_t word = s / 64;
    const std::uint64_t bit = 1ull << (s % 64);
    std::size_t pivot = rank_;
    while (pivot < n && !(rows[pivot * stride + word] & bit)) ++pivot;
    if (pivot == n) continue;  // no pivot: this cell's bit is not fixed by the image
    if (pivot != rank_)
      for (std::size_t w = 0; w < stride; ++w)
        std::swap(rows[pivot * stride + w], rows[rank_ * stride + w]);
    const std::uint64_t* pivotRow = &rows[rank_ * stride];
    for (std::size_t r = 0; r < n; ++r) {
      if (r == rank_ || !(rows[r * stride + word] & bit)) continue;
      std::uint64_t* row = &rows[r * stride];
      // The pivot row came from the rows not yet used, which hold no bit left of column s.
      for (std::size_t w = word; w < stride; ++w) row[w] ^= pivotRow[w];
    }
    pivotColumn.push_back(s);
    ++rank_;
  }

  // Cell s is determined when it is a pivot column whose reduced row is e_s alone.
  rowOfCell_.assign(n, kUndetermined);
  for (std::size_t r = 0; r < rank_; ++r) {
    const std::size_t s = pivotColumn[r];
    bool alone = true;
    for (std::size_t w = 0; w < words_ && alone; ++w) {
      const std::uint64_t expected = w == s / 64 ? 1ull << (s % 64) : 0;
      alone = rows[r * stride + w] == expected;
    }
    if (alone) rowOfCell_[s] = static_cast<std::uint32_t>(r);
  }
  for (const std::uint32_t r : rowOfCell_) lostCells_ += r == kUndetermined ? 1 : 0;

  transform_.assign(n * words_, 0);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t w = 0; w < words_; ++w)
      transform_[r * words_ + w] = rows[r * stride + words_ + w];
}

AttackDecryption AffineKey::decrypt(std::span<const std::uint8_t> cipher) const {
  if (cipher.size() != shape_.octets())
    throw std::invalid_argument("the ciphertext holds " + std::to_string(cipher.size()) +
                                " octets, the shape " + std::to_string(shape_.octets()));
  const std::size_t n = shape_.cells();
  std::vector<std::uint32_t> z(n);
  for (std::size_t i = 0; i < n; ++i) z[i] = cellWord(cipher, n, i) ^ constant_[i];

  // E z, row by row: the XOR of z over the set bits of the row.
  const auto applied = [&](std::size_t r) {
    std::uint32_t value = 0;
    for (std::size_t w = 0; w < words_; ++w)
      for (std::uint64_t bits = transform_[r * words_ + w]; bits != 0; bits &= bits - 1)
        value ^= z[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
    return value;
  };

  AttackDecryption result;
  result.image.assign(shape_.octets(), 0);
  result.recoveredCells.assign(n, false);
  result.lostCells = lostCells_;
  // Zero rows of the reduced form: E z must vanish there, or no image gives this ciphertext.
  for (std::size_t r = rank_; r < n; ++r)
    if (applied(r) != 0) {
      result.lostCells = n;
      return result;
    }
  for (std::size_t s = 0; s < n; ++s) {
    if (rowOfCell_[s] == kUndetermined) continue;
    const std::uint32_t x = applied(rowOfCell_[s]);
    for (std::size_t plane = 0; plane < 3; ++plane)
      result.image[plane * n + s] = static_cast<std::uint8_t>(x >> (8 * plane));
    result.recoveredCells[s] = true;
  }
  return result;
}

AffineAttackResult attackAffine(const EncryptionOracle& oracle, const ImageShape& shape) {
  const std::size_t images = affineChosenImageCount(shape);  // checks the shape
  const std::size_t n = shape.cells();
  const std::size_t words = wordsFor(n);

  // 1. The zero image: c for all 24 bit positions.
  std::vector<std::uint32_t> constant =
      cellWords(oracle, std::vector<std::uint8_t>(shape.octets(), 0), shape);

  // 2. Probe images: image m sets bit j of cell 24 m + j; bit j of its answer XOR c is that
  //    cell's column of A.
  std::vector<std::uint64_t> columns(n * words, 0);
  for (std::size_t first = 0; first < n; first += kBitPositions) {
    std::vector<std::uint8_t> image(shape.octets(), 0);
    for (std::size_t j = 0; j < kBitPositions && first + j < n; ++j)
      image[(j / 8) * n + first + j] = static_cast<std::uint8_t>(1u << (j % 8));
    const std::vector<std::uint32_t> answer = cellWords(oracle, image, shape);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t difference = answer[i] ^ constant[i];
      for (std::size_t j = 0; j < kBitPositions && first + j < n; ++j)
        if (difference >> j & 1u) columns[(first + j) * words + i / 64] |= 1ull << (i % 64);
    }
  }
  return {AffineKey(shape, columns, std::move(constant)), images};
}

}  // namespace chaosmix::attack
