// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Applying a cipher to an image held in the host layout.

#include "cli/cipher_cache.h"

#include <chaosmix/image_cipher.h>
#include <chaosmix/imagefile/image_file.h>
#include <chaosmix/key.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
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

// A cipher prepared ahead, on a thread of its own, for the shape an image file's header shows,
// while the calling thread decodes the file (readImagePreparing). The thread is joined by
// take() or, at the latest, by the destructor, whatever happened meanwhile: nothing is left
// running. What the preparation throws is kept and thrown by take(), so that it is reported
// where a preparation after the decoding would report it, never before a read error.
class EarlyPreparation {
 public:
  EarlyPreparation(const CipherSettings& settings, Direction direction, const ImageShape& shape);
  ~EarlyPreparation();
  EarlyPreparation(const EarlyPreparation&) = delete;
  EarlyPreparation& operator=(const EarlyPreparation&) = delete;

  // The prepared cipher (or the preparation's exception) when `shape` is the one it was started
  // for; otherwise nullptr, the preparation and its exception dropped, and the caller prepares
  // for the real shape.
  std::shared_ptr<const BuiltinCipher> take(const ImageShape& shape);

 private:
  ImageShape shape_;
  std::future<std::shared_ptr<const BuiltinCipher>> future_;
};

// Reads and decodes `input` (imagefile::readImageFileAsStored: the image in the order its file
// holds it). With `prepareAhead`, as soon as the
// file's first octets show its shape (imagefile::peekImageShape), starts preparing the cipher
// for it on a second thread beside the decoding and leaves it in `early`; without it, or where
// the head does not settle the shape, `early` stays empty. Throws what readImageFile throws
// (the preparation is joined first, its outcome dropped).
imagefile::DecodedLaidOutImage readImagePreparing(const std::filesystem::path& input,
                                                  Direction direction,
                                                  const CipherSettings& settings,
                                                  bool prepareAhead,
                                                  std::unique_ptr<EarlyPreparation>& early);

// Encrypts or decrypts; the result has the image's extents and planes and holds exactly the
// octets the host functions give for the same array. Throws std::runtime_error with the reason
// when the cipher cannot take the image: the cube cipher on a colour image, the cube cipher
// encrypting where its permutation is not one-to-one (unless allowLossy); std::length_error for
// an image too large. With a cache (one per batch, for the settings' cipher, key, rounds and
// policy), the prepared ciphers come from it; without one, each call prepares what it needs.
// `colourAdvice` follows the refusal of a colour image by the cube cipher: what the caller's
// user can do about it (the cipher commands: another --cipher). With `early`, the cipher it
// prepared for the image's shape is taken (its errors reported as a preparation's here would
// be); where its shape is not the image's, the cipher is prepared here.
inline constexpr const char* kCipherColourAdvice =
    "use --cipher fold, or convert the image to gray";
TransformResult transformImage(const imagefile::Image& image, Direction direction,
                               const CipherSettings& settings, CipherCache* cache = nullptr,
                               const std::string& colourAdvice = kCipherColourAdvice,
                               EarlyPreparation* early = nullptr);

// The same for an image in any layout (a file's, as imagefile::readImageFileAsStored gives it):
// the result holds the image's samples encrypted or decrypted in the files' own order
// (ImageLayout::interleaved), for the writers to take as they lie. The cipher reads the image
// in its layout and writes the result in that order, with no conversion pass between; the
// fold cipher writes it over the image's own samples where they lie in that order already, the
// cube cipher into a buffer of its own at the image's offset (so that a PGM/PPM is written
// where it lies either way: imagefile::encodeLaidOut).
struct LaidOutResult {
  imagefile::LaidOutImage image;
  std::vector<std::string> notices;
};
LaidOutResult transformImage(imagefile::LaidOutImage image, Direction direction,
                             const CipherSettings& settings, CipherCache* cache = nullptr,
                             const std::string& colourAdvice = kCipherColourAdvice,
                             EarlyPreparation* early = nullptr);

}  // namespace chaosmix::cli
