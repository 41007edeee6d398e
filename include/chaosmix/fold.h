// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The fold-permutation cipher for gray and colour images.
//
// Images are column-major octets (cell = row + rows * column), plane after plane for colour
// images (planes 1, 2, 3 = red, green, blue), as a MATLAB-compatible host stores them. Nothing
// is shared between calls: any number of threads may call at once, and the key is only read.

#include <chaosmix/cipher.h>
#include <chaosmix/export.h>
#include <chaosmix/image_layout.h>
#include <chaosmix/interruption.h>
#include <chaosmix/key.h>
#include <chaosmix/prepare_options.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace chaosmix {

class BuiltinCipher;

enum class CellKind { gray, colour };

inline constexpr std::size_t kFoldMaxCells = 2'147'483'647;
inline constexpr const char* kFoldTooLargeMessage =
    "Image is too large: at most 2147483647 cells are supported.";

namespace fold {
struct PreparedRounds;  // the box, both round keys and both keystreams
}

// The fold cipher prepared for one key, one image shape and one cell kind: it holds everything
// that depends only on them (the box, the round keys of the key and of its reversal, and both
// keystreams: 2 octets per cell for gray images, 8 for colour). Any number of images of that
// shape then go through the const calls, with any round count, from any number of threads.
//
// An image holds rows * columns octets per plane (1 plane gray, 3 colour). A round count of 0
// or below returns the image unchanged. The span forms write into `out`, which may be or overlap
// `image` (the image is read in full before anything is written).
// The constructor throws std::invalid_argument when the image has no cells, std::length_error
// (kFoldTooLargeMessage) when rows * columns exceeds kFoldMaxCells, both before anything is
// allocated; std::bad_alloc when memory runs out. A call whose image or output does not hold
// the shape's octets throws std::invalid_argument.
class CHAOSMIX_EXPORT FoldCipher {
 public:
  FoldCipher(const CipherKey& key, std::size_t rows, std::size_t columns, CellKind kind);
  // The same, prepared as `options` say: with 2 threads the keystreams on the calling thread
  // and the box, round keys and fold orders beside them (see chaosmix/prepare_options.h). Same
  // octets either way. Also throws std::invalid_argument for a thread count below 1.
  FoldCipher(const CipherKey& key, std::size_t rows, std::size_t columns, CellKind kind,
             const PrepareOptions& options);

  // Each call may be given an Interruption, asked between every two rounds; when it says stop
  // the call throws Interrupted (see chaosmix/interruption.h).
  std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> image, std::int32_t rounds,
                                    const Interruption& interruption = {}) const;
  std::vector<std::uint8_t> decrypt(std::span<const std::uint8_t> image, std::int32_t rounds,
                                    const Interruption& interruption = {}) const;
  void encrypt(std::span<const std::uint8_t> image, std::span<std::uint8_t> out,
               std::int32_t rounds, const Interruption& interruption = {}) const;
  void decrypt(std::span<const std::uint8_t> image, std::span<std::uint8_t> out,
               std::int32_t rounds, const Interruption& interruption = {}) const;
  // The same with the image and the output each in its own layout (see image_layout.h), for
  // instance straight from and to the rows of an image file. The image is read in full before
  // anything is written. Throws std::invalid_argument when a span does not hold the image in
  // its layout.
  void encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout, std::int32_t rounds,
               const Interruption& interruption = {}) const;
  void decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout, std::int32_t rounds,
               const Interruption& interruption = {}) const;

  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }
  CellKind kind() const { return kind_; }

 private:
  friend class BuiltinCipher;  // prepares a one-call cipher as the one-call forms do
  // Prepares only what `rounds` rounds need (no round uses no round key, a single round no
  // reversed key): the one-call forms below pay for nothing they do not use.
  FoldCipher(const CipherKey& key, std::size_t rows, std::size_t columns, CellKind kind,
             std::int32_t rounds, const PrepareOptions& options);
  void run(Direction direction, std::span<const std::uint8_t> image, std::span<std::uint8_t> out,
           std::int32_t rounds, const Interruption& interruption) const;
  void run(Direction direction, std::span<const std::uint8_t> image,
           const ImageLayout& imageLayout, std::span<std::uint8_t> out,
           const ImageLayout& outLayout, std::int32_t rounds,
           const Interruption& interruption) const;
  std::vector<std::uint8_t> run(Direction direction, std::span<const std::uint8_t> image,
                                std::int32_t rounds, const Interruption& interruption) const;

  friend std::vector<std::uint8_t> foldEncrypt(std::span<const std::uint8_t>, std::size_t,
                                               std::size_t, CellKind, std::int32_t,
                                               const CipherKey&, const PrepareOptions&);
  friend std::vector<std::uint8_t> foldDecrypt(std::span<const std::uint8_t>, std::size_t,
                                               std::size_t, CellKind, std::int32_t,
                                               const CipherKey&, const PrepareOptions&);

  std::size_t rows_;
  std::size_t columns_;
  CellKind kind_;
  std::shared_ptr<const fold::PreparedRounds> rounds_;  // immutable, shared by copies
};

// One-call forms: prepare, then run once. Throw what the constructor and the calls throw.
// Without options they prepare on the calling thread alone and start no thread (why that is the
// default: chaosmix/prepare_options.h); with `options.threads = 2` the keystream chains run
// beside the box, round keys and fold orders on a second thread, joined before the call
// returns. Same octets either way.
CHAOSMIX_EXPORT std::vector<std::uint8_t> foldEncrypt(std::span<const std::uint8_t> image,
                                                      std::size_t rows, std::size_t columns,
                                                      CellKind kind, std::int32_t rounds,
                                                      const CipherKey& key);
CHAOSMIX_EXPORT std::vector<std::uint8_t> foldDecrypt(std::span<const std::uint8_t> image,
                                                      std::size_t rows, std::size_t columns,
                                                      CellKind kind, std::int32_t rounds,
                                                      const CipherKey& key);
CHAOSMIX_EXPORT std::vector<std::uint8_t> foldEncrypt(std::span<const std::uint8_t> image,
                                                      std::size_t rows, std::size_t columns,
                                                      CellKind kind, std::int32_t rounds,
                                                      const CipherKey& key,
                                                      const PrepareOptions& options);
CHAOSMIX_EXPORT std::vector<std::uint8_t> foldDecrypt(std::span<const std::uint8_t> image,
                                                      std::size_t rows, std::size_t columns,
                                                      CellKind kind, std::int32_t rounds,
                                                      const CipherKey& key,
                                                      const PrepareOptions& options);

}  // namespace chaosmix
