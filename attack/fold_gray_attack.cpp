// SPDX-License-Identifier: BSD-3-Clause
// The chosen-plaintext attack on the fold cipher's gray form at any round count;
// fold_gray_attack.h derives the bit-plane structure and the counts.
#include "attack/fold_gray_attack.h"
#include "attack/oracle_call.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;

void checkShape(const ImageShape& shape) {
  if (shape.rows == 0 || shape.columns == 0)
    throw std::invalid_argument("the attack needs an image with at least one cell");
  if (shape.planes != 1)
    throw std::invalid_argument("the bit-plane attack takes gray images (1 plane)");
  if (shape.cells() > kFoldGrayAttackMaxCells)
    throw std::invalid_argument("the bit-plane attack takes at most " +
                                std::to_string(kFoldGrayAttackMaxCells) + " cells, not " +
                                std::to_string(shape.cells()));
}

std::size_t checkedCells(const ImageShape& shape) {
  checkShape(shape);
  return shape.cells();
}

}  // namespace

std::size_t foldGrayChosenImageCount(const ImageShape& shape) { return 1 + checkedCells(shape); }

FoldGrayKey::FoldGrayKey(ImageShape shape, const std::vector<std::uint64_t>& columns,
                         Octets zeroCipher, EncryptionOracle oracle)
    : shape_(shape), inverse_(checkedCells(shape), columns), zeroCipher_(std::move(zeroCipher)),
      oracle_(std::move(oracle)) {
  if (zeroCipher_.size() != shape_.cells())
    throw std::invalid_argument("a bit-plane key's zero ciphertext does not fit its shape");
}

AttackDecryption FoldGrayKey::decrypt(std::span<const std::uint8_t> cipher) const {
  const std::size_t n = shape_.cells();
  if (cipher.size() != n)
    throw std::invalid_argument("the ciphertext holds " + std::to_string(cipher.size()) +
                                " octets, the shape " + std::to_string(n));
  AttackDecryption result;
  result.image.assign(n, 0);
  result.recoveredCells.assign(n, false);
  result.lostCells = n;
  if (inverse_.rank() != n) return result;  // the planes above need every cell below
  Octets x(n, 0);
  std::vector<std::uint32_t> z(n);
  std::vector<std::uint32_t> bits;
  for (unsigned j = 0; j < 8; ++j) {
    Octets f;
    if (j == 0) {
      f = zeroCipher_;
    } else {
      f = askOracle(oracle_, x);  // planes below j found, planes j and up 0
      ++result.chosenImages;
    }
    for (std::size_t i = 0; i < n; ++i) z[i] = ((cipher[i] ^ f[i]) >> j) & 1u;
    if (!inverse_.solve(z, bits)) return result;
    for (std::size_t s = 0; s < n; ++s) x[s] = static_cast<std::uint8_t>(x[s] | bits[s] << j);
  }
  result.image = std::move(x);
  result.recoveredCells.assign(n, true);
  result.lostCells = 0;
  return result;
}

FoldGrayAttackResult attackFoldGray(const EncryptionOracle& oracle, const ImageShape& shape) {
  const std::size_t images = foldGrayChosenImageCount(shape);  // checks the shape
  const std::size_t n = shape.cells();
  const std::size_t words = (n + 63) / 64;
  Octets zero = askOracle(oracle, Octets(n, 0));
  std::vector<std::uint64_t> columns(n * words, 0);
  for (std::size_t s = 0; s < n; ++s) {
    Octets image(n, 0);
    image[s] = 1;
    const Octets answer = askOracle(oracle, image);
    for (std::size_t i = 0; i < n; ++i)
      if ((answer[i] ^ zero[i]) & 1u) columns[s * words + i / 64] |= 1ull << (i % 64);
  }
  return {FoldGrayKey(shape, columns, std::move(zero), oracle), images};
}

}  // namespace chaosmix::attack
