// SPDX-License-Identifier: BSD-3-Clause
// The chosen-plaintext attack on one round; one_round_attack.h explains the structure it uses
// and why the chosen images suffice.
#include "attack/one_round_attack.h"

#include "attack/add_xor.h"
#include "attack/oracle_call.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace chaosmix::attack {
namespace {

void checkShape(const ImageShape& shape) {
  if (shape.rows == 0 || shape.columns == 0)
    throw std::invalid_argument("the attack needs an image with at least one cell");
  if (shape.planes != 1 && shape.planes != 3)
    throw std::invalid_argument("the attack takes gray (1 plane) or colour (3 planes) images");
  if (shape.cells() > EquivalentKey::kNoSource)
    throw std::invalid_argument("the attack takes at most 4294967295 cells");
}

// The number of base-256 digits of n - 1: how many digits spell every position 0 .. n-1.
std::size_t positionDigits(std::size_t cells) {
  std::size_t digits = 0;
  for (std::size_t rest = cells - 1; rest != 0; rest >>= 8) ++digits;
  return digits;
}

std::size_t constantImages(const ImageShape& shape) { return shape.planes == 1 ? 3 : 1; }

// Removes the chain from a chosen image's ciphertext: d[i] = c[i] XOR c[i-1] within each plane
// (c[-1] = 0), so that d[i] = h_i(p[src(i)]).
std::vector<std::uint8_t> unchainedCipher(std::vector<std::uint8_t> cipher,
                                          const ImageShape& shape) {
  const std::size_t n = shape.cells();
  for (std::size_t plane = 0; plane < shape.planes; ++plane) {
    std::uint8_t previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t& octet = cipher[plane * n + i];
      const std::uint8_t chained = octet;
      octet = static_cast<std::uint8_t>(octet ^ previous);
      previous = chained;
    }
  }
  return cipher;
}

}  // namespace

std::size_t chosenImageCount(const ImageShape& shape) {
  checkShape(shape);
  const std::size_t digits = positionDigits(shape.cells());
  return constantImages(shape) + (digits + shape.planes - 1) / shape.planes;
}

EquivalentKey::EquivalentKey(ImageShape shape, std::vector<std::uint32_t> source,
                             std::vector<std::uint8_t> offset, std::vector<std::uint8_t> mask)
    : shape_(shape), source_(std::move(source)), offset_(std::move(offset)),
      mask_(std::move(mask)) {
  checkShape(shape_);
  if (source_.size() != shape_.cells() || offset_.size() != shape_.cells() ||
      mask_.size() != shape_.octets())
    throw std::invalid_argument("an equivalent key's tables do not fit its shape");
  std::vector<bool> carried(shape_.cells(), false);
  for (const std::uint32_t s : source_) {
    if (s == kNoSource) continue;
    if (s >= shape_.cells())
      throw std::invalid_argument("an equivalent key's source is out of range");
    carried[s] = true;
  }
  for (const bool c : carried) lostCells_ += c ? 0 : 1;
}

AttackDecryption EquivalentKey::decrypt(std::span<const std::uint8_t> cipher) const {
  if (cipher.size() != shape_.octets())
    throw std::invalid_argument("the ciphertext holds " + std::to_string(cipher.size()) +
                                " octets, the shape " + std::to_string(shape_.octets()));
  const std::size_t n = shape_.cells();
  AttackDecryption result;
  result.image.assign(shape_.octets(), 0);
  result.recoveredCells.assign(n, false);
  for (std::size_t plane = 0; plane < shape_.planes; ++plane) {
    std::uint8_t previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = plane * n + i;
      const auto d = static_cast<std::uint8_t>(cipher[at] ^ previous ^ mask_[at]);
      previous = cipher[at];
      if (source_[i] == kNoSource) continue;
      result.image[plane * n + source_[i]] = unAddXor(d, offset_[i]);
      result.recoveredCells[source_[i]] = true;
    }
  }
  result.lostCells = lostCells_;
  return result;
}

OneRoundAttackResult attackOneRound(const EncryptionOracle& oracle, const ImageShape& shape,
                                    const EncryptionBatch& batch) {
  checkShape(shape);
  const std::size_t n = shape.cells();
  const std::size_t octets = shape.octets();
  const bool gray = shape.planes == 1;
  const std::size_t digits = positionDigits(n);

  // Every chosen image is fixed by the shape: all are asked for at once. The constant images
  // (zero; for gray images also kLowBits and kHighBits), then the position images: plane q of
  // position image j spells digit planes * j + q of every cell's index.
  std::vector<std::vector<std::uint8_t>> images{std::vector<std::uint8_t>(octets, 0)};
  if (gray) {
    images.emplace_back(octets, kLowBits);
    images.emplace_back(octets, kHighBits);
  }
  for (std::size_t first = 0; first < digits; first += shape.planes) {
    std::vector<std::uint8_t> image(octets, 0);
    for (std::size_t plane = 0; plane < shape.planes && first + plane < digits; ++plane)
      for (std::size_t s = 0; s < n; ++s)
        image[plane * n + s] = static_cast<std::uint8_t>(s >> (8 * (first + plane)));
    images.push_back(std::move(image));
  }
  const std::size_t asked = images.size();
  std::vector<std::vector<std::uint8_t>> answers = askOracle(oracle, batch, images);
  std::size_t next = 0;
  const auto nextAnswer = [&] { return unchainedCipher(std::move(answers[next++]), shape); };

  // 1. Constant images. The zero image gives e per octet: h_i(0) = e_i.
  std::vector<std::uint8_t> mask = nextAnswer();
  std::vector<std::uint8_t> offset(n, 0);
  std::vector<std::uint32_t> source(n, 0);
  if (gray) {
    const std::vector<std::uint8_t> low = nextAnswer();
    const std::vector<std::uint8_t> high = nextAnswer();
    const std::vector<std::int16_t> table = offsetTable();
    for (std::size_t i = 0; i < n; ++i) {
      const std::int16_t k =
          table[static_cast<std::uint8_t>(low[i] ^ mask[i]) * 256u +
                static_cast<std::uint8_t>(high[i] ^ mask[i])];
      if (k == kNoOffset)
        source[i] = EquivalentKey::kNoSource;  // not reached by any plain cell
      else
        offset[i] = static_cast<std::uint8_t>(k);
    }
  }

  // 2. Position images.
  for (std::size_t first = 0; first < digits; first += shape.planes) {
    const std::vector<std::uint8_t> spelled = nextAnswer();
    for (std::size_t plane = 0; plane < shape.planes && first + plane < digits; ++plane)
      for (std::size_t i = 0; i < n; ++i) {
        if (source[i] == EquivalentKey::kNoSource) continue;
        const std::size_t at = plane * n + i;
        const std::uint8_t digit =
            unAddXor(static_cast<std::uint8_t>(spelled[at] ^ mask[at]), offset[i]);
        source[i] |= static_cast<std::uint32_t>(digit) << (8 * (first + plane));
      }
  }
  // A spelled position beyond the image cannot come from a plain cell.
  for (std::uint32_t& s : source)
    if (s != EquivalentKey::kNoSource && s >= n) s = EquivalentKey::kNoSource;

  return {EquivalentKey(shape, std::move(source), std::move(offset), std::move(mask)), asked};
}

}  // namespace chaosmix::attack
