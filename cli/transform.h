// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Applying a cipher to an image held in the host layout.

#include "cli/cipher_cache.h"

#include <chaosmix/image_cipher.h>
#include <chaosmix/imagefile/image_file.h>
#include <chaosmix/key.h>

#include <cstdint>
#include <string>
#include <vector>

namespace chaosmix::cli {

struct CipherSettings {
  Cipher cipher = Cipher::fold;
  std::int32_t rounds = 1;
  CipherKey key{};
  bool allowLossy = false;  // let the cube cipher encrypt where decryption cannot restore
};

struct TransformResult {
  imagefile::Image image;
  std::vector<std::string> notices;
};

// Encrypts or decrypts; the result has the image's extents and planes and holds exactly the
// octets the host functions give for the same array. Throws std::runtime_error with the reason
// when the cipher cannot take the image: the cube cipher on a colour image, the cube cipher
// encrypting where its permutation is not one-to-one (unless allowLossy); std::length_error for
// an image too large. With a cache (one per batch, for the settings' cipher, key, rounds and
// policy), the prepared ciphers come from it; without one, each call prepares what it needs.
// `colourAdvice` follows the refusal of a colour image by the cube cipher: what the caller's
// user can do about it (the cipher commands: another --cipher).
inline constexpr const char* kCipherColourAdvice = "use --cipher fold, or convert the image to gray";
TransformResult transformImage(const imagefile::Image& image, Direction direction,
                               const CipherSettings& settings, CipherCache* cache = nullptr,
                               const std::string& colourAdvice = kCipherColourAdvice);

}  // namespace chaosmix::cli
