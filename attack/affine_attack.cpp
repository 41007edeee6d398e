// SPDX-License-Identifier: BSD-3-Clause
// The chosen-plaintext attack on an affine map over GF(2), the same on every bit position of a
// cell (the fold cipher's colour form at any round count, and any cipher of that form);
// affine_attack.h derives the structure and the chosen images.
#include "attack/affine_attack.h"
#include "attack/oracle_call.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace chaosmix::attack {
namespace {

// Bit positions per cell: 8 per plane (24 for colour, as the fold cipher's colour form has).
std::size_t bitPositions(const ImageShape& shape) { return 8 * shape.planes; }

// Any affine map the attack takes: gray or colour, at most kAffineAttackMaxCells cells.
void checkMapShape(const ImageShape& shape) {
  if (shape.rows == 0 || shape.columns == 0)
    throw std::invalid_argument("the attack needs an image with at least one cell");
  if (shape.planes != 1 && shape.planes != 3)
    throw std::invalid_argument("the affine attack takes gray (1 plane) or colour (3 planes) "
                                "images");
  if (shape.cells() > kAffineAttackMaxCells)
    throw std::invalid_argument("the affine attack takes at most " +
                                std::to_string(kAffineAttackMaxCells) + " cells, not " +
                                std::to_string(shape.cells()));
}

// The fold cipher's colour form: colour images only.
void checkShape(const ImageShape& shape) {
  if (shape.rows != 0 && shape.columns != 0 && shape.planes != 3)
    throw std::invalid_argument("the affine attack takes colour images (3 planes)");
  checkMapShape(shape);
}

std::size_t checkedCells(const ImageShape& shape) {
  checkMapShape(shape);
  return shape.cells();
}

std::size_t wordsFor(std::size_t bits) { return (bits + 63) / 64; }

// Cell i's bits (8 per plane) from plane-after-plane octets.
std::uint32_t cellWord(std::span<const std::uint8_t> octets, std::size_t n, std::size_t planes,
                       std::size_t i) {
  std::uint32_t word = 0;
  for (std::size_t plane = 0; plane < planes; ++plane)
    word |= static_cast<std::uint32_t>(octets[plane * n + i]) << (8 * plane);
  return word;
}

std::vector<std::uint32_t> cellWords(const EncryptionOracle& oracle,
                                     const std::vector<std::uint8_t>& image,
                                     const ImageShape& shape) {
  const std::vector<std::uint8_t> cipher = askOracle(oracle, image);
  const std::size_t n = shape.cells();
  std::vector<std::uint32_t> words(n);
  for (std::size_t i = 0; i < n; ++i) words[i] = cellWord(cipher, n, shape.planes, i);
  return words;
}

// The attack on a shape already checked.
AffineAttackResult attackChecked(const EncryptionOracle& oracle, const ImageShape& shape) {
  const std::size_t positions = bitPositions(shape);
  const std::size_t images = 1 + (shape.cells() + positions - 1) / positions;
  const std::size_t n = shape.cells();
  const std::size_t words = wordsFor(n);

  // 1. The zero image: c for every bit position.
  std::vector<std::uint32_t> constant =
      cellWords(oracle, std::vector<std::uint8_t>(shape.octets(), 0), shape);

  // 2. Probe images: image m sets bit j of cell positions * m + j; bit j of its answer XOR c is
  //    that cell's column of A.
  std::vector<std::uint64_t> columns(n * words, 0);
  for (std::size_t first = 0; first < n; first += positions) {
    std::vector<std::uint8_t> image(shape.octets(), 0);
    for (std::size_t j = 0; j < positions && first + j < n; ++j)
      image[(j / 8) * n + first + j] = static_cast<std::uint8_t>(1u << (j % 8));
    const std::vector<std::uint32_t> answer = cellWords(oracle, image, shape);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t difference = answer[i] ^ constant[i];
      for (std::size_t j = 0; j < positions && first + j < n; ++j)
        if (difference >> j & 1u) columns[(first + j) * words + i / 64] |= 1ull << (i % 64);
    }
  }
  return {AffineKey(shape, columns, std::move(constant)), images};
}

}  // namespace

std::size_t affineChosenImageCount(const ImageShape& shape) {
  checkShape(shape);
  return affineMapChosenImageCount(shape);
}

std::size_t affineMapChosenImageCount(const ImageShape& shape) {
  checkMapShape(shape);
  return 1 + (shape.cells() + bitPositions(shape) - 1) / bitPositions(shape);
}

AffineKey::AffineKey(ImageShape shape, const std::vector<std::uint64_t>& columns,
                     std::vector<std::uint32_t> constant)
    : shape_(shape), inverse_(checkedCells(shape), columns),
      constant_(std::move(constant)) {
  if (constant_.size() != shape_.cells())
    throw std::invalid_argument("an affine key's tables do not fit its shape");
}

AttackDecryption AffineKey::decrypt(std::span<const std::uint8_t> cipher) const {
  if (cipher.size() != shape_.octets())
    throw std::invalid_argument("the ciphertext holds " + std::to_string(cipher.size()) +
                                " octets, the shape " + std::to_string(shape_.octets()));
  const std::size_t n = shape_.cells();
  std::vector<std::uint32_t> z(n);
  for (std::size_t i = 0; i < n; ++i) z[i] = cellWord(cipher, n, shape_.planes, i) ^ constant_[i];

  AttackDecryption result;
  result.image.assign(shape_.octets(), 0);
  result.recoveredCells.assign(n, false);
  result.lostCells = inverse_.undeterminedCells();
  std::vector<std::uint32_t> x;
  if (!inverse_.solve(z, x)) {  // no image gives this ciphertext
    result.lostCells = n;
    return result;
  }
  for (std::size_t s = 0; s < n; ++s) {
    if (!inverse_.determined(s)) continue;
    for (std::size_t plane = 0; plane < shape_.planes; ++plane)
      result.image[plane * n + s] = static_cast<std::uint8_t>(x[s] >> (8 * plane));
    result.recoveredCells[s] = true;
  }
  return result;
}

AffineAttackResult attackAffine(const EncryptionOracle& oracle, const ImageShape& shape) {
  checkShape(shape);
  return attackChecked(oracle, shape);
}

AffineAttackResult attackAffineMap(const EncryptionOracle& oracle, const ImageShape& shape) {
  checkMapShape(shape);
  return attackChecked(oracle, shape);
}

}  // namespace chaosmix::attack
