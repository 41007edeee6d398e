// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below
// The one cipher type: the interface's host-layout forms, and chaosmix's own two ciphers behind
// it. The choice between the cube and the fold cipher is made here and nowhere else.

#include <chaosmix/image_cipher.h>

#include "common/beside.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace chaosmix {

namespace {

// Only 1 and 3 planes pass shapeRefusal before the fold cipher is built, so colour here means
// three planes; the cube cipher never calls this.
CellKind cellKind(const ImageShape& shape) {
  return shape.planes == 1 ? CellKind::gray : CellKind::colour;
}

// Zero and negative counts are refused; both the constructor and withRounds call this before any
// round count is stored in a usable cipher.
void checkRounds(std::int32_t rounds) {
  if (rounds < 1)
    throw std::invalid_argument("the round count must be at least 1, not " +
                                std::to_string(rounds));
}

}  // namespace

// A 4 x 5 image reads "4 x 5 gray" with one plane and "4 x 5 x 3" with three; messages in this
// file use it to name the shape.
std::string shapeText(const ImageShape& shape) {
  return std::to_string(shape.rows) + " x " + std::to_string(shape.columns) +
         (shape.planes == 1 ? std::string(" gray") : " x " + std::to_string(shape.planes));
}

// ---------------------------------------------------------------------------------------------
// The interface's host-layout forms

void ImageCipher::run(Direction direction, std::span<const std::uint8_t> image,
                      const ImageLayout& imageLayout, std::span<std::uint8_t> out,
                      const ImageLayout& outLayout) const {
  // The host-layout forms all end here, in the derived class's own encrypt or decrypt.
  if (direction == Direction::encrypt) encrypt(image, imageLayout, out, outLayout);
  else decrypt(image, imageLayout, out, outLayout);
}

std::vector<std::uint8_t> ImageCipher::run(Direction direction,
                                           std::span<const std::uint8_t> image) const {
  const ImageShape s = shape();
  // The length must match the cipher's prepared shape exactly, because the host layout built below
  // for that shape assumes s.octets() samples on both sides.
  if (image.size() != s.octets())
    throw std::invalid_argument("the image holds " + std::to_string(image.size()) +
                                " octets, but the cipher is for " + shapeText(s) + " images (" +
                                std::to_string(s.octets()) + " octets)");
  std::vector<std::uint8_t> out(image.size());
  // Input and output share one layout, so the result comes back arranged as the input was.
  run(direction, image, hostLayout(s), out, hostLayout(s));
  return out;
}

std::vector<std::uint8_t> ImageCipher::encrypt(std::span<const std::uint8_t> image) const {
  return run(Direction::encrypt, image);
}

std::vector<std::uint8_t> ImageCipher::decrypt(std::span<const std::uint8_t> image) const {
  return run(Direction::decrypt, image);
}

// ---------------------------------------------------------------------------------------------
// Names and rules

Cipher parseCipher(std::string_view name) {
  // Matching is exact and case-sensitive; any other text throws.
  if (name == "cube") return Cipher::cube;
  if (name == "fold") return Cipher::fold;
  throw std::invalid_argument("unknown cipher \"" + std::string(name) +
                              "\": the ciphers are cube and fold");
}

const char* cipherName(Cipher cipher) { return cipher == Cipher::cube ? "cube" : "fold"; }

// The checks run in a fixed order, so the first failing one gives the message: plane count, then
// the cube's gray-only rule, then an empty image, then size.
std::optional<std::string> shapeRefusal(Cipher kind, const ImageShape& shape) {
  if (shape.planes != 1 && shape.planes != 3)
    return "only gray and RGB images can be encrypted (this image has " +
           std::to_string(shape.planes) + " planes)";
  if (kind == Cipher::cube && shape.planes != 1)
    return std::string("the cube cipher takes gray images only, and this is a colour image");
  // Ruling out zero rows here keeps the division below defined.
  if (shape.rows == 0 || shape.columns == 0) return std::string("the image has no cells");
  const std::size_t most = kind == Cipher::cube ? kCubeMaxCells : kFoldMaxCells;
  // Dividing instead of multiplying rows by columns avoids overflow: with most = 100 and rows =
  // 10, 10 columns (100 cells) pass and 11 are refused.
  if (shape.columns > most / shape.rows)
    return std::string(kind == Cipher::cube ? kCubeTooLargeMessage : kFoldTooLargeMessage);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// chaosmix's own ciphers

BuiltinCipher::BuiltinCipher(Cipher kind, const CipherKey& key, const ImageShape& shape,
                             std::int32_t rounds, LossyPolicy policy)
    : BuiltinCipher(kind, key, shape, rounds, policy, std::nullopt, PrepareOptions{}) {}

BuiltinCipher::BuiltinCipher(Cipher kind, const CipherKey& key, const ImageShape& shape,
                             std::int32_t rounds, LossyPolicy policy,
                             const PrepareOptions& options)
    : BuiltinCipher(kind, key, shape, rounds, policy, std::nullopt, options) {}

BuiltinCipher BuiltinCipher::forOneCall(Cipher kind, const CipherKey& key,
                                        const ImageShape& shape, std::int32_t rounds,
                                        Direction direction, LossyPolicy policy) {
  return BuiltinCipher(kind, key, shape, rounds, policy, direction, PrepareOptions{});
}

BuiltinCipher BuiltinCipher::forOneCall(Cipher kind, const CipherKey& key,
                                        const ImageShape& shape, std::int32_t rounds,
                                        Direction direction, LossyPolicy policy,
                                        const PrepareOptions& options) {
  return BuiltinCipher(kind, key, shape, rounds, policy, direction, options);
}

BuiltinCipher::BuiltinCipher(Cipher kind, const CipherKey& key, const ImageShape& shape,
                             std::int32_t rounds, LossyPolicy policy,
                             std::optional<Direction> only, const PrepareOptions& options)
    : kind_(kind),
      key_(key),
      shape_(shape),
      rounds_(rounds),
      policy_(policy),
      only_(only),
      prepare_(options) {
  checkRounds(rounds);
  checkPrepareOptions(options);
  // Only the two too-large messages become std::length_error, picked out by comparing the text;
  // every other refusal is std::invalid_argument.
  if (const std::optional<std::string> refusal = shapeRefusal(kind, shape)) {
    if (*refusal == kCubeTooLargeMessage || *refusal == kFoldTooLargeMessage)
      throw std::length_error(*refusal);
    throw std::invalid_argument(*refusal);
  }
  if (kind == Cipher::cube) {
    using Tables = CubeCipher::Tables;
    // A reusable cipher keeps the tables of both directions; a one-call cipher builds only those
    // of the direction it was made for.
    const Tables tables = !only ? Tables::both
                          : *only == Direction::encrypt ? Tables::encryptOnly
                                                        : Tables::decryptOnly;
    cube_ = std::make_shared<const CubeCipher>(
        CubeCipher(key, shape.rows, shape.columns, tables, options));
    // The reach record comes only from the cube cipher; lossyNotice and the refuse policy read it.
    reach_ = cube_->reach();
  } else {
    // A single round never uses the reversed key's round key.
    fold_ = std::make_shared<const FoldCipher>(
        FoldCipher(key, shape.rows, shape.columns, cellKind(shape), only ? rounds : 2, options));
  }
}

// Returns nothing when every cell is reached; otherwise a sentence giving the shape and the number
// of unreached cells.
std::optional<std::string> BuiltinCipher::lossyNotice() const {
  if (reach_.oneToOne) return std::nullopt;
  return "the cube permutation for " + std::to_string(shape_.rows) + " x " +
         std::to_string(shape_.columns) + " cells and this key is not one-to-one (" +
         std::to_string(reach_.unreachedCells) + " cells unreached)";
}

void BuiltinCipher::encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                            std::span<std::uint8_t> out, const ImageLayout& outLayout) const {
  // A one-call cipher made for decryption refuses to encrypt.
  if (only_ && *only_ != Direction::encrypt)
    throw std::logic_error("this cipher was prepared for decryption only");
  // The refuse policy blocks only encryption, since an image encrypted through a lossy permutation
  // could not be restored; decrypt does no such check.
  if (policy_ == LossyPolicy::refuse && !reach_.oneToOne)
    throw LossyPermutationError(*lossyNotice() +
                                ", so decryption could not restore the image");
  // The constructor sets exactly one of cube_ and fold_, so a null cube_ means the fold cipher.
  if (cube_) cube_->encrypt(image, imageLayout, out, outLayout, rounds_, interruption_);
  else fold_->encrypt(image, imageLayout, out, outLayout, rounds_, interruption_);
}

void BuiltinCipher::decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                            std::span<std::uint8_t> out, const ImageLayout& outLayout) const {
  if (only_ && *only_ != Direction::decrypt)
    throw std::logic_error("this cipher was prepared for encryption only");
  if (cube_) cube_->decrypt(image, imageLayout, out, outLayout, rounds_, interruption_);
  else fold_->decrypt(image, imageLayout, out, outLayout, rounds_, interruption_);
}

std::string ImageCipher::keyChangeText(std::size_t index) const {
  // Index 10 reads as "bit 2 of key octet 1": eight indices per octet, low bit first.
  return "bit " + std::to_string(index % 8) + " of key octet " + std::to_string(index / 8);
}

std::size_t octetKeyChanges(std::size_t keyOctets) {
  // Short keys get one change per key bit; keys longer than kFlippedKeyBits / 8 octets are capped
  // at kFlippedKeyBits changes.
  return keyOctets > kFlippedKeyBits / 8 ? kFlippedKeyBits : keyOctets * 8;
}

std::size_t flippedKeyBit(std::size_t index, std::size_t keyOctets) {
  const std::size_t changes = octetKeyChanges(keyOctets);
  if (index >= changes)
    throw std::out_of_range("key change " + std::to_string(index) + " of " +
                            std::to_string(changes));
  // Below the cap every bit has its own index, so the index is the bit.
  if (changes < kFlippedKeyBits) return index;
  // index * bits / kFlippedKeyBits without overflow: bits = 8 * octets.
  return index * keyOctets / (kFlippedKeyBits / 8);
}

std::vector<std::uint8_t> withFlippedKeyBit(std::span<const std::uint8_t> key,
                                            std::size_t index) {
  const std::size_t bit = flippedKeyBit(index, key.size());
  std::vector<std::uint8_t> changed(key.begin(), key.end());
  // Bit 9 flips mask 0x02 in octet 1 of a copy; the caller's key is not changed.
  changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  return changed;
}

std::shared_ptr<const ImageCipher> ImageCipher::withKeyChangeFor(std::size_t index,
                                                                 Direction) const {
  // The base class ignores the direction and prepares a full cipher for either one.
  return withKeyChange(index);
}

std::shared_ptr<const ImageCipher> BuiltinCipher::keyChanged(std::size_t index,
                                                             std::optional<Direction> only) const {
  if (index >= keyChanges())
    throw std::out_of_range("key change " + std::to_string(index) + " of " +
                            std::to_string(keyChanges()));
  // The flip uses the same bit numbering as keyChangeText, so index 10 changes bit 2 of octet 1.
  CipherKey changed = key_;
  changed[index / 8] ^= static_cast<std::uint8_t>(1u << (index % 8));
  // The new cipher keeps kind, shape, rounds, policy, preparation options and interruption; only
  // the key differs, plus the direction restriction when one is given.
  return std::make_shared<const BuiltinCipher>(
      BuiltinCipher(kind_, changed, shape_, rounds_, policy_, only, prepare_)
          .withInterruption(interruption_));
}

std::shared_ptr<const ImageCipher> BuiltinCipher::withKeyChange(std::size_t index) const {
  return keyChanged(index, std::nullopt);
}

std::shared_ptr<const ImageCipher> BuiltinCipher::withKeyChangeFor(std::size_t index,
                                                                   Direction direction) const {
  return keyChanged(index, direction);
}

BuiltinCipher BuiltinCipher::withRounds(std::int32_t rounds) const {
  checkRounds(rounds);
  // A one-call fold preparation for a single round lacks the reversed key that more rounds use.
  if (fold_ && only_ && rounds_ == 1 && rounds > 1)
    return BuiltinCipher(kind_, key_, shape_, rounds, policy_, only_, prepare_)
        .withInterruption(interruption_);
  // The copy shares the prepared cube_ or fold_ through its shared pointer, so only the round
  // count differs and nothing is rebuilt.
  BuiltinCipher copy = *this;
  copy.rounds_ = rounds;
  return copy;
}

BuiltinCipher BuiltinCipher::withPolicy(LossyPolicy policy) const {
  BuiltinCipher copy = *this;
  copy.policy_ = policy;
  return copy;
}

BuiltinCipher BuiltinCipher::withInterruption(Interruption interruption) const {
  BuiltinCipher copy = *this;
  // Key-changed copies pass this interruption on, so one stop request covers them too.
  copy.interruption_ = std::move(interruption);
  return copy;
}

}  // namespace chaosmix
