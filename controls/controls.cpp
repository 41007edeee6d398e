// SPDX-License-Identifier: BSD-3-Clause
// The control ciphers (chaosmix/controls/controls.h): each works on the image's octets in host order and
// copies between layouts around that.
#include <chaosmix/controls/controls.h>

#include "controls/aes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace chaosmix::controls {
namespace {

using Octets = std::vector<std::uint8_t>;

// One table serves parseControl, controlName and controlNamesText, so an entry added here is
// parsed, named and listed in this order; makeControl's switch needs a matching case.
constexpr struct {
  Control control;
  const char* name;
} kNames[] = {{Control::aesCtr, "aes-ctr"},
              {Control::aesTwoWay, "aes-twoway"},
              {Control::permutation, "permutation"},
              {Control::xorLcg, "xor"}};

void checkShape(Control control, const ImageShape& shape) {
  if (shape.rows == 0 || shape.columns == 0)
    throw std::invalid_argument("the image has no cells");
  if (shape.planes != 1 && shape.planes != 3)
    throw std::invalid_argument("the image must have 1 or 3 planes");
  // cbcStealingEncrypt and cbcStealingDecrypt throw below 16 octets, so the two-way control
  // refuses such shapes once, at construction, instead of at each call.
  if (control == Control::aesTwoWay && shape.octets() < 16)
    throw std::invalid_argument("aes-twoway takes images of at least 16 octets (one AES block), "
                                "this one has " + std::to_string(shape.octets()));
  // Permutation keeps each source cell index as std::uint32_t, so the cell count must fit that
  // type.
  if (control == Control::permutation && shape.cells() > std::numeric_limits<std::uint32_t>::max())
    throw std::invalid_argument("the permutation control takes at most 4294967295 cells");
}

// What the controls share: the name, key and shape, the copy between layouts, key changes.
class ControlCipher : public ImageCipher {
 public:
  ControlCipher(Control control, const CipherKey& key, const ImageShape& shape)
      : control_(control), key_(key), shape_(shape) {
    checkShape(control, shape);
  }

  std::string name() const override { return controlName(control_); }
  std::int32_t rounds() const override { return 0; }
  ImageShape shape() const override { return shape_; }

  void encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    run(image, imageLayout, out, outLayout, Direction::encrypt);
  }
  void decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    run(image, imageLayout, out, outLayout, Direction::decrypt);
  }

  std::size_t keyChanges() const override { return kKeyOctets * 8; }
  // Immutable once made: every call works on its own copy of the image.
  bool callableConcurrently() const override { return true; }
  std::shared_ptr<const ImageCipher> withKeyChange(std::size_t index) const override {
    if (index >= keyChanges())
      throw std::out_of_range("key change " + std::to_string(index) + " of " +
                              std::to_string(keyChanges()));
    CipherKey changed = key_;
    // Index 13 flips bit 13 % 8 = 5 of octet 13 / 8 = 1, that is, XORs it with 0x20. The change
    // goes into a copy, and makeControl rebuilds the control, shape checks and permutation shuffle
    // included.
    changed[index / 8] ^= static_cast<std::uint8_t>(1u << (index % 8));
    return makeControl(control_, changed, shape_);
  }

 protected:
  const CipherKey& key() const { return key_; }
  // The work itself, on host-order octets in place.
  virtual void transform(Octets& octets, Direction direction) const = 0;

 private:
  // The whole image is copied into a fresh host-order buffer before out is written, so image and
  // out may share memory, and transform never sees a caller's layout.
  void run(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
           std::span<std::uint8_t> out, const ImageLayout& outLayout, Direction direction) const {
    const ImageLayout host = hostLayout(shape_);
    Octets octets(shape_.octets());
    copyImage(image, imageLayout, octets, host, shape_.rows, shape_.columns, shape_.planes);
    transform(octets, direction);
    copyImage(octets, host, out, outLayout, shape_.rows, shape_.columns, shape_.planes);
  }

  Control control_;
  CipherKey key_;
  ImageShape shape_;
};

class AesCtr final : public ControlCipher {
 public:
  using ControlCipher::ControlCipher;

 private:
  // Direction is ignored: XORing the same keystream from the zero counter block both encrypts and
  // decrypts.
  void transform(Octets& octets, Direction) const override {
    xorCounterKeystream(key(), kZeroBlock, octets);
  }
};

class AesTwoWay final : public ControlCipher {
 public:
  using ControlCipher::ControlCipher;

 private:
  // The reversal makes the second chain run from the image's last octet to its first; decryption
  // undoes the three steps in the opposite order with the matching initial vectors.
  void transform(Octets& octets, Direction direction) const override {
    if (direction == Direction::encrypt) {
      cbcStealingEncrypt(key(), kZeroBlock, octets);
      std::reverse(octets.begin(), octets.end());
      cbcStealingEncrypt(key(), kOneBlock, octets);
    } else {
      cbcStealingDecrypt(key(), kOneBlock, octets);
      std::reverse(octets.begin(), octets.end());
      cbcStealingDecrypt(key(), kZeroBlock, octets);
    }
  }
};

class Permutation final : public ControlCipher {
 public:
  Permutation(Control control, const CipherKey& key, const ImageShape& shape)
      : ControlCipher(control, key, shape), source_(shape.cells()) {
    // Fisher-Yates: cipher cell i carries plain cell source_[i]. Each draw j in 0..i is a 64-bit
    // word of the AES-CTR keystream taken modulo i + 1, words at or above the largest multiple
    // of i + 1 rejected (so every j is equally likely).
    for (std::size_t i = 0; i < source_.size(); ++i) source_[i] = static_cast<std::uint32_t>(i);
    CounterWords words(key, kZeroBlock);
    for (std::size_t i = source_.size(); i-- > 1;) {
      const std::uint64_t n = i + 1;
      // Words 0 .. limit - 1 are accepted, and limit = max - max % n is a multiple of n, so each
      // remainder occurs equally often. For n = 2 limit is 2^64 - 2; for n = 3 the remainder is 0,
      // so only 2^64 - 1 is rejected.
      const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                  std::numeric_limits<std::uint64_t>::max() % n;
      std::uint64_t word = words.next();
      while (word >= limit) word = words.next();
      std::swap(source_[i], source_[word % n]);
    }
  }

 private:
  // Every plane uses the same table at offsets p * n onward; in is a copy because cells are read
  // and written in different orders. With source_ = {2, 0, 1}, encryption gives {in[2], in[0],
  // in[1]}, and decryption puts in[0] at 2, in[1] at 0 and in[2] at 1, restoring it.
  void transform(Octets& octets, Direction direction) const override {
    const std::size_t n = source_.size();
    const Octets in = octets;
    for (std::size_t p = 0; p < shape().planes; ++p)
      for (std::size_t i = 0; i < n; ++i) {
        if (direction == Direction::encrypt)
          octets[p * n + i] = in[p * n + source_[i]];
        else
          octets[p * n + source_[i]] = in[p * n + i];
      }
  }

  std::vector<std::uint32_t> source_;
};

class XorLcg final : public ControlCipher {
 public:
  using ControlCipher::ControlCipher;

 private:
  // State comes from key octets 0 to 7 and the increment from 8 to 15, both little endian, the
  // increment forced odd; each octet is XORed with the top 8 bits of the next state, so one pass
  // both encrypts and decrypts.
  void transform(Octets& octets, Direction) const override {
    constexpr std::uint64_t kMultiplier = 6364136223846793005u;
    std::uint64_t state = 0, increment = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      state |= std::uint64_t{key()[i]} << (8 * i);
      increment |= std::uint64_t{key()[8 + i]} << (8 * i);
    }
    increment |= 1u;
    for (std::uint8_t& octet : octets) {
      state = state * kMultiplier + increment;
      octet = static_cast<std::uint8_t>(octet ^ (state >> 56));
    }
  }
};

}  // namespace

std::optional<Control> parseControl(std::string_view name) {
  for (const auto& entry : kNames)
    if (name == entry.name) return entry.control;
  return std::nullopt;
}

const char* controlName(Control control) {
  for (const auto& entry : kNames)
    if (entry.control == control) return entry.name;
  return "";
}

// Joins the names with ", " in table order: "aes-ctr, aes-twoway, permutation, xor".
std::string controlNamesText() {
  std::string text;
  for (const auto& entry : kNames) text += (text.empty() ? "" : ", ") + std::string(entry.name);
  return text;
}

std::shared_ptr<const ImageCipher> makeControl(Control control, const CipherKey& key,
                                               const ImageShape& shape) {
  switch (control) {
    case Control::aesCtr: return std::make_shared<const AesCtr>(control, key, shape);
    case Control::aesTwoWay: return std::make_shared<const AesTwoWay>(control, key, shape);
    case Control::permutation: return std::make_shared<const Permutation>(control, key, shape);
    case Control::xorLcg: return std::make_shared<const XorLcg>(control, key, shape);
  }
  // Reached only for a value outside the four named enumerators, since every case returns.
  throw std::invalid_argument("unknown control");
}

}  // namespace chaosmix::controls
