// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The cube-permutation cipher for gray images.
//
// Images are column-major octets (cell = row + rows * column), as a MATLAB-compatible host
// stores them. Nothing is shared between calls: any number of threads may call at once.

#include <chaosmix/cipher.h>
#include <chaosmix/export.h>
#include <chaosmix/image_layout.h>
#include <chaosmix/interruption.h>
#include <chaosmix/key.h>
#include <chaosmix/prepare_options.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chaosmix {

class BuiltinCipher;

// The permutation is built from cubes of edge at most 999, so the cell count must stay below
// 1000^3. Larger images are refused with std::length_error carrying kCubeTooLargeMessage.
inline constexpr std::size_t kCubeMaxCells = 999'999'999;
inline constexpr const char* kCubeTooLargeMessage =
    "Image is too large: at most 999999999 cells are supported.";

// Whether the cube permutation for a cell count and key is one-to-one. When it is not,
// decryption cannot restore the image.
struct CubePermutationReach {
  bool oneToOne = true;
  std::size_t unreachedCells = 0;  // cells that no source cell reaches
  friend bool operator==(const CubePermutationReach&, const CubePermutationReach&) = default;
};

// The cube cipher prepared for one key and one image shape: it holds everything that depends
// only on them (the key schedule's result, the keystream, the permutation in both directions
// and its reach), about 9 octets per cell. Any number of images of that shape then go through
// the const calls, with any round count, from any number of threads at once.
//
// A round count of 0 or below runs no round and gives zero octets. The span forms write into
// `out`, which may be or overlap `image`.
// The constructor throws std::length_error (kCubeTooLargeMessage) when rows * columns exceeds
// kCubeMaxCells, before anything is allocated; std::bad_alloc when memory runs out. A call
// whose image or output does not hold rows * columns octets throws std::invalid_argument.
class CHAOSMIX_EXPORT CubeCipher {
 public:
  CubeCipher(const CipherKey& key, std::size_t rows, std::size_t columns);
  // The same, prepared as `options` say: with 2 threads the keystream on the calling thread and
  // the permutation tables beside it (see chaosmix/prepare_options.h). Same octets either way.
  // Also throws std::invalid_argument for a thread count below 1.
  CubeCipher(const CipherKey& key, std::size_t rows, std::size_t columns,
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

  CubePermutationReach reach() const { return reach_; }
  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }

 private:
  friend class BuiltinCipher;  // prepares a one-call cipher as the one-call forms do
  // What a one-call form prepares: only the table its direction reads (nothing when no round
  // runs), so that it pays for nothing it does not use.
  enum class Tables { both, encryptOnly, decryptOnly, none };
  CubeCipher(const CipherKey& key, std::size_t rows, std::size_t columns, Tables tables,
             const PrepareOptions& options);

  friend std::vector<std::uint8_t> cubeEncrypt(std::span<const std::uint8_t>, std::size_t,
                                               std::size_t, std::int32_t, const CipherKey&,
                                               const PrepareOptions&);
  friend std::vector<std::uint8_t> cubeDecrypt(std::span<const std::uint8_t>, std::size_t,
                                               std::size_t, std::int32_t, const CipherKey&,
                                               const PrepareOptions&);

  std::size_t rows_;
  std::size_t columns_;
  std::uint8_t diffusionSeed_ = 0;
  std::vector<std::uint8_t> keystream_;  // one octet per cell
  std::vector<std::uint32_t> target_;    // target_[s]: the cell that source cell s goes to
  std::vector<std::uint32_t> source_;    // source_[t]: the last source of t, or unreached
  CubePermutationReach reach_;
};

// One-call forms: prepare, then run once. Throw what the constructor and the calls throw.
// Without options they prepare on the calling thread alone and start no thread (why that is the
// default: chaosmix/prepare_options.h); with `options.threads = 2` the preparation, nearly all
// of a call, overlaps its keystream with the permutation table on a second thread, joined
// before the call returns. Same octets either way.
CHAOSMIX_EXPORT std::vector<std::uint8_t> cubeEncrypt(std::span<const std::uint8_t> image,
                                                      std::size_t rows, std::size_t columns,
                                                      std::int32_t rounds, const CipherKey& key);
CHAOSMIX_EXPORT std::vector<std::uint8_t> cubeDecrypt(std::span<const std::uint8_t> image,
                                                      std::size_t rows, std::size_t columns,
                                                      std::int32_t rounds, const CipherKey& key);
CHAOSMIX_EXPORT std::vector<std::uint8_t> cubeEncrypt(std::span<const std::uint8_t> image,
                                                      std::size_t rows, std::size_t columns,
                                                      std::int32_t rounds, const CipherKey& key,
                                                      const PrepareOptions& options);
CHAOSMIX_EXPORT std::vector<std::uint8_t> cubeDecrypt(std::span<const std::uint8_t> image,
                                                      std::size_t rows, std::size_t columns,
                                                      std::int32_t rounds, const CipherKey& key,
                                                      const PrepareOptions& options);

// The reach alone, O(cells) without the keystream. Throws std::length_error above
// kCubeMaxCells.
CHAOSMIX_EXPORT CubePermutationReach cubePermutationReach(std::size_t cells, const CipherKey& key);

}  // namespace chaosmix
