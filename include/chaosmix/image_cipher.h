// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The one cipher type every door goes through.
//
// `ImageCipher` is a cipher bound to a key, an image shape and (where it has one) a round count:
// it encrypts and decrypts images of that shape in any memory layout. The analysis and the
// attacks take this interface, so a cipher from outside (a Python object, an Octave function
// handle, an external command) plugs in by implementing it.
//
// `BuiltinCipher` is the implementation for chaosmix's own two ciphers, built from the
// cipher's name or kind, the key, the image shape and the round count. It owns the rules the
// doors used to repeat: the names "cube" and "fold", the gray-only rule of the cube cipher,
// the round count of at least 1, and the lossy policy (what encryption does where the cube
// permutation is not one-to-one, so that decryption cannot restore the image).

#include <chaosmix/cipher.h>
#include <chaosmix/cube.h>
#include <chaosmix/export.h>
#include <chaosmix/fold.h>
#include <chaosmix/image_layout.h>
#include <chaosmix/interruption.h>
#include <chaosmix/key.h>
#include <chaosmix/prepare_options.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace chaosmix {

// The extents of an image: `planes` is 1 for gray images and 3 for colour (red, green, blue).
struct ImageShape {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::size_t planes = 1;

  std::size_t cells() const { return rows * columns; }
  std::size_t octets() const { return rows * columns * planes; }
  friend bool operator==(const ImageShape&, const ImageShape&) = default;
};

// "512 x 512 gray", "512 x 512 x 3": the shape as messages name it.
CHAOSMIX_EXPORT std::string shapeText(const ImageShape& shape);

// The layout of an image of this shape as the host holds it (column-major, plane after plane).
inline ImageLayout hostLayout(const ImageShape& shape) {
  return ImageLayout::host(shape.rows, shape.columns);
}

// A cipher bound to a key, an image shape and its round count. Implementations are immutable:
// any number of threads may call the const members at once.
class CHAOSMIX_EXPORT ImageCipher {
 public:
  virtual ~ImageCipher() = default;

  // "cube", "fold", or the name a cipher from outside gives itself.
  virtual std::string name() const = 0;
  // The round count, or 0 for a cipher that has none.
  virtual std::int32_t rounds() const = 0;
  virtual ImageShape shape() const = 0;

  // Encrypt or decrypt `image` (in `imageLayout`) into `out` (in `outLayout`); `out` may be or
  // overlap `image`. Throw std::invalid_argument when a span does not hold the shape in its
  // layout, and whatever the cipher refuses to do (see LossyPermutationError).
  virtual void encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                       std::span<std::uint8_t> out, const ImageLayout& outLayout) const = 0;
  virtual void decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                       std::span<std::uint8_t> out, const ImageLayout& outLayout) const = 0;

  // Key sensitivity: the number of single changes of the key the cipher offers (chaosmix's
  // ciphers: each of the 128 key bits flipped), and the same cipher under the key with change
  // `index` (0 <= index < keyChanges()) applied. Throws std::out_of_range beyond.
  virtual std::size_t keyChanges() const = 0;
  virtual std::shared_ptr<const ImageCipher> withKeyChange(std::size_t index) const = 0;
  // The same cipher under key change `index`, for a caller that will call it in `direction`
  // only: it may prepare less (chaosmix's own ciphers prepare that direction alone, as
  // BuiltinCipher::forOneCall does) and may throw std::logic_error when called the other way.
  // By default withKeyChange(index).
  virtual std::shared_ptr<const ImageCipher> withKeyChangeFor(std::size_t index,
                                                              Direction direction) const;
  // How reports name key change `index`; by default the flip of key bit `index`: "bit 6 of
  // key octet 9" (bit 0 the least significant, octets from 0).
  virtual std::string keyChangeText(std::size_t index) const;

  // Whether callers may call encrypt, decrypt and withKeyChange (and the same members of the
  // ciphers withKeyChange returns) from several threads at once. False by default: a cipher
  // from outside may have to be called from one thread only (a Python object holds the
  // interpreter lock, an Octave handle must run on Octave's thread), and the analysis then starts
  // no thread for it whatever thread count it was given. chaosmix's own ciphers and the
  // control ciphers say true.
  virtual bool callableConcurrently() const { return false; }

  // Host-layout forms: the image and the result column-major, plane after plane.
  std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> image) const;
  std::vector<std::uint8_t> decrypt(std::span<const std::uint8_t> image) const;
  void run(Direction direction, std::span<const std::uint8_t> image,
           const ImageLayout& imageLayout, std::span<std::uint8_t> out,
           const ImageLayout& outLayout) const;
  std::vector<std::uint8_t> run(Direction direction, std::span<const std::uint8_t> image) const;
};

// Key sensitivity of a cipher from outside whose key is a string of octets of any length (a
// Python bytes key, an Octave uint8 key, the tool's hex key): each of its bits is flipped, up to
// kFlippedKeyBits of them; of a longer key, kFlippedKeyBits bits evenly spread, change i flipping
// bit i * bits / kFlippedKeyBits (the first and the last octet included). Bit b is bit b % 8 of
// octet b / 8, bit 0 the least significant, as keyChangeText names it.
inline constexpr std::size_t kFlippedKeyBits = 256;
// The number of changes of a key of `keyOctets` octets.
CHAOSMIX_EXPORT std::size_t octetKeyChanges(std::size_t keyOctets);
// The bit change `index` flips. Throws std::out_of_range for index >= octetKeyChanges(keyOctets).
CHAOSMIX_EXPORT std::size_t flippedKeyBit(std::size_t index, std::size_t keyOctets);
// `key` with that bit flipped.
CHAOSMIX_EXPORT std::vector<std::uint8_t> withFlippedKeyBit(std::span<const std::uint8_t> key,
                                                            std::size_t index);

// "cube" and "fold" to the kind and back. parseCipher throws std::invalid_argument for any
// other text.
CHAOSMIX_EXPORT Cipher parseCipher(std::string_view name);
CHAOSMIX_EXPORT const char* cipherName(Cipher cipher);

// Where the cube permutation for the key and shape is not one-to-one, decryption cannot restore
// the image. `refuse`: encryption throws LossyPermutationError (decryption still runs: it may
// be asked for on purpose). `allow`: both run; lossyNotice() tells the door what to say.
enum class LossyPolicy { refuse, allow };

// Thrown by BuiltinCipher's encryption under LossyPolicy::refuse.
struct CHAOSMIX_EXPORT LossyPermutationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The gray-only rule and the largest images, checked before anything is prepared: the reason
// chaosmix's cipher `kind` cannot take images of `shape`, or nullopt when it can.
CHAOSMIX_EXPORT std::optional<std::string> shapeRefusal(Cipher kind,
                                                       const ImageShape& shape);

class CHAOSMIX_EXPORT BuiltinCipher final : public ImageCipher {
 public:
  // Prepares the cipher (about 9 octets per cell for the cube cipher, 2 for the fold cipher's
  // gray form and 8 for its colour form), so that any number of images of the shape then cost
  // only their rounds. Throws std::invalid_argument for a round count below 1, an image without
  // cells, a plane count other than 1 or 3, a colour image for the cube cipher (the text of
  // shapeRefusal); std::length_error for an image larger than the cipher takes; all before
  // anything large is allocated.
  BuiltinCipher(Cipher kind, const CipherKey& key, const ImageShape& shape, std::int32_t rounds,
                LossyPolicy policy = LossyPolicy::refuse);
  // The same, prepared as `options` say (see chaosmix/prepare_options.h): with 2 threads the
  // keystream on the calling thread and the rest beside it. The ciphers made from this one that
  // prepare again (withKeyChange, and withRounds where it must) use the same options. Also
  // throws std::invalid_argument for a thread count below 1.
  BuiltinCipher(Cipher kind, const CipherKey& key, const ImageShape& shape, std::int32_t rounds,
                LossyPolicy policy, const PrepareOptions& options);

  // The same, prepared only for what one call in `direction` needs (the cube cipher builds one
  // permutation table instead of two, the fold cipher prepares the reversed key only for two or
  // more rounds): for a door that runs one image and drops the cipher. A call in the other
  // direction throws std::logic_error; withRounds and withPolicy keep the restriction.
  // Without options it prepares on the calling thread alone and starts no thread, as every
  // preparation does by default (why: chaosmix/prepare_options.h); a door that has a core to
  // spare for its one image passes `PrepareOptions{.threads = 2}`.
  static BuiltinCipher forOneCall(Cipher kind, const CipherKey& key, const ImageShape& shape,
                                  std::int32_t rounds, Direction direction,
                                  LossyPolicy policy = LossyPolicy::refuse);
  static BuiltinCipher forOneCall(Cipher kind, const CipherKey& key, const ImageShape& shape,
                                  std::int32_t rounds, Direction direction, LossyPolicy policy,
                                  const PrepareOptions& options);

  std::string name() const override { return cipherName(kind_); }
  std::int32_t rounds() const override { return rounds_; }
  ImageShape shape() const override { return shape_; }
  Cipher kind() const { return kind_; }
  const CipherKey& key() const { return key_; }
  LossyPolicy policy() const { return policy_; }

  void encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override;
  void decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override;
  using ImageCipher::decrypt;
  using ImageCipher::encrypt;

  std::size_t keyChanges() const override { return kKeyOctets * 8; }
  bool callableConcurrently() const override { return true; }
  // Change b flips bit b % 8 (0: least significant) of key octet b / 8.
  std::shared_ptr<const ImageCipher> withKeyChange(std::size_t index) const override;
  // Prepared for `direction` only (see forOneCall).
  std::shared_ptr<const ImageCipher> withKeyChangeFor(std::size_t index,
                                                      Direction direction) const override;

  // The same cipher with another round count or policy, sharing everything prepared.
  BuiltinCipher withRounds(std::int32_t rounds) const;
  BuiltinCipher withPolicy(LossyPolicy policy) const;
  // The same cipher whose calls ask `interruption` between every two rounds and throw
  // Interrupted when it says stop (see chaosmix/interruption.h), and so do the ciphers made from
  // it (withRounds, withPolicy, withKeyChange): a door hands such a cipher to the analysis to
  // make all of it stoppable. The check must be safe to call from every thread that calls the
  // cipher.
  BuiltinCipher withInterruption(Interruption interruption) const;
  const Interruption& interruption() const { return interruption_; }
  const PrepareOptions& prepareOptions() const { return prepare_; }

  // Whether the permutation is one-to-one (always, for the fold cipher).
  CubePermutationReach reach() const { return reach_; }
  // Where it is not: "the cube permutation for R x C cells and this key is not one-to-one
  // (N cells unreached)", for the door to phrase its refusal, notice or warning around.
  std::optional<std::string> lossyNotice() const;

 private:
  BuiltinCipher(Cipher kind, const CipherKey& key, const ImageShape& shape, std::int32_t rounds,
                LossyPolicy policy, std::optional<Direction> only, const PrepareOptions& options);
  std::shared_ptr<const ImageCipher> keyChanged(std::size_t index,
                                                std::optional<Direction> only) const;

  Cipher kind_;
  CipherKey key_;
  ImageShape shape_;
  std::int32_t rounds_;
  LossyPolicy policy_;
  std::shared_ptr<const CubeCipher> cube_;  // one of the two is set
  std::shared_ptr<const FoldCipher> fold_;
  CubePermutationReach reach_;
  std::optional<Direction> only_;  // set for a one-call preparation
  Interruption interruption_;      // asked between rounds; empty: never
  PrepareOptions prepare_;         // how this cipher, and those prepared again from it, prepare
};

}  // namespace chaosmix
