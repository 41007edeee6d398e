// SPDX-License-Identifier: BSD-3-Clause
// The chosen-plaintext attack on ciphers whose octets do not interact; octet_attack.h derives
// the chosen images.
#include "attack/octet_attack.h"

#include "attack/add_xor.h"
#include "attack/oracle_call.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;

// Rejects a shape with no cells or a plane count other than 1 or 3; the rest of this file relies
// on both holding.
void checkShape(const ImageShape& shape) {
  if (shape.rows == 0 || shape.columns == 0)
    throw std::invalid_argument("the attack needs an image with at least one cell");
  if (shape.planes != 1 && shape.planes != 3)
    throw std::invalid_argument("the attack takes gray (1 plane) or colour (3 planes) images");
}

// Counts the base-256 digits of octets - 1 by shifting right 8 bits until nothing is left. For 512
// x 512 gray, 262143 gives 3; a single octet gives 0. The caller checks the shape first, so octets
// is at least 1 and octets - 1 cannot wrap.
std::size_t digitsOf(std::size_t octets) {
  std::size_t digits = 0;
  for (std::size_t rest = octets - 1; rest != 0; rest >>= 8) ++digits;
  return digits;
}

}  // namespace

std::size_t octetChosenImageCount(const ImageShape& shape) {
  checkShape(shape);
  return 3 + digitsOf(shape.octets());
}

// The tables are indexed by cipher octet position in plane-major order, and every source must name
// a plain octet below octets().
OctetKey::OctetKey(ImageShape shape, std::vector<std::uint64_t> source, Octets offset,
                   Octets mask)
    : shape_(shape), source_(std::move(source)), offset_(std::move(offset)),
      mask_(std::move(mask)) {
  checkShape(shape_);
  const std::size_t octets = shape_.octets();
  if (source_.size() != octets || offset_.size() != octets || mask_.size() != octets)
    throw std::invalid_argument("an octet key's tables do not fit its shape");
  // carried_ marks each plain octet that at least one cipher octet carries.
  carried_.assign(octets, false);
  for (const std::uint64_t s : source_) {
    if (s == kNoSource) continue;
    if (s >= octets) throw std::invalid_argument("an octet key's source is out of range");
    carried_[s] = true;
  }
  const std::size_t n = shape_.cells();
  // A cell counts as lost unless its octet in every plane (index plane * n + cell) is carried.
  for (std::size_t cell = 0; cell < n; ++cell) {
    bool all = true;
    for (std::size_t plane = 0; plane < shape_.planes; ++plane) all = all && carried_[plane * n + cell];
    lostCells_ += all ? 0 : 1;
  }
}

// Each carried cipher octet has its mask removed, is passed through unAddXor with its offset, and
// is written at its source position. Octets with no source are skipped, so their plain octets stay
// 0.
AttackDecryption OctetKey::decrypt(std::span<const std::uint8_t> cipher) const {
  const std::size_t octets = shape_.octets(), n = shape_.cells();
  if (cipher.size() != octets)
    throw std::invalid_argument("the ciphertext holds " + std::to_string(cipher.size()) +
                                " octets, the shape " + std::to_string(octets));
  AttackDecryption result;
  result.image.assign(octets, 0);
  for (std::size_t o = 0; o < octets; ++o)
    if (source_[o] != kNoSource)
      result.image[source_[o]] =
          unAddXor(static_cast<std::uint8_t>(cipher[o] ^ mask_[o]), offset_[o]);
  result.recoveredCells.assign(n, true);
  // Octets are stored plane after plane, so s % n is the cell of plain octet s.
  for (std::size_t s = 0; s < octets; ++s)
    if (!carried_[s]) result.recoveredCells[s % n] = false;
  result.lostCells = lostCells_;
  return result;
}

OctetAttackResult attackOctets(const EncryptionOracle& oracle, const ImageShape& shape) {
  const std::size_t images = octetChosenImageCount(shape);  // checks the shape
  const std::size_t octets = shape.octets();

  // 1. Constant images: h_o(0), then the offsets from h_o(0x55) and h_o(0xAA).
  Octets mask = askOracle(oracle, Octets(octets, 0));
  const Octets low = askOracle(oracle, Octets(octets, kLowBits));
  const Octets high = askOracle(oracle, Octets(octets, kHighBits));
  const std::vector<std::int16_t> table = offsetTable();
  Octets offset(octets, 0);
  std::vector<std::uint64_t> source(octets, 0);
  // The two differences from h_o(0) index a 256 x 256 table. kNoOffset means the octet was
  // identical in all three answers.
  for (std::size_t o = 0; o < octets; ++o) {
    const std::int16_t k = table[static_cast<std::uint8_t>(low[o] ^ mask[o]) * 256u +
                                 static_cast<std::uint8_t>(high[o] ^ mask[o])];
    if (k == kNoOffset)
      source[o] = OctetKey::kNoSource;  // the same octet whatever the image
    else
      offset[o] = static_cast<std::uint8_t>(k);
  }

  // 2. Position images: image j spells digit j of every octet's position.
  const std::size_t digits = images - 3;
  // Image j holds byte j of each position, so s = 0x12345 with j = 1 holds 0x23. Decoding that
  // byte and ORing it into source (which starts at 0) builds src(o) one byte at a time.
  for (std::size_t j = 0; j < digits; ++j) {
    Octets image(octets);
    for (std::size_t s = 0; s < octets; ++s) image[s] = static_cast<std::uint8_t>(s >> (8 * j));
    const Octets spelled = askOracle(oracle, image);
    for (std::size_t o = 0; o < octets; ++o) {
      if (source[o] == OctetKey::kNoSource) continue;
      const std::uint8_t digit =
          unAddXor(static_cast<std::uint8_t>(spelled[o] ^ mask[o]), offset[o]);
      source[o] |= std::uint64_t{digit} << (8 * j);
    }
  }
  // A decoded position of octets or more cannot be a plain octet. Marking it kNoSource keeps the
  // OctetKey constructor from throwing.
  for (std::uint64_t& s : source)
    if (s != OctetKey::kNoSource && s >= octets) s = OctetKey::kNoSource;
  return {OctetKey(shape, std::move(source), std::move(offset), std::move(mask)), images};
}

}  // namespace chaosmix::attack
