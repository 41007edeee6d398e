// SPDX-License-Identifier: BSD-3-Clause
// The ciphers applied to images, through the one cipher type.

#include "cli/transform.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

// The library's refusals with the tool's advice.
std::string withAdvice(const std::string& reason, const ImageShape& shape,
                       const std::string& advice) {
  if (shape.planes == 3 && reason.find("gray images only") != std::string::npos && !advice.empty())
    return reason + " (" + advice + ")";
  return reason;
}

std::shared_ptr<const BuiltinCipher> prepare(const CipherSettings& settings, Direction direction,
                                             const ImageShape& shape) {
  return std::make_shared<const BuiltinCipher>(BuiltinCipher::forOneCall(
      settings.cipher, settings.key, shape, settings.rounds, direction,
      settings.allowLossy ? LossyPolicy::allow : LossyPolicy::refuse));
}

}  // namespace

// One thread for the preparation: the calling thread decodes meanwhile, so a second thread of
// the preparation's own would contend with it for the cores.
EarlyPreparation::EarlyPreparation(const CipherSettings& settings, Direction direction,
                                   const ImageShape& shape)
    : shape_(shape),
      future_(std::async(std::launch::async, [settings, direction, shape] {
        return prepare(settings, direction, shape);
      })) {}

EarlyPreparation::~EarlyPreparation() {
  if (future_.valid()) future_.wait();
}

std::shared_ptr<const BuiltinCipher> EarlyPreparation::take(const ImageShape& shape) {
  std::future<std::shared_ptr<const BuiltinCipher>> future = std::move(future_);
  if (!future.valid()) return nullptr;
  if (!(shape == shape_)) {
    future.wait();  // joined; the cipher and any exception dropped with the future
    return nullptr;
  }
  return future.get();
}

DecodedLaidOutImage readImagePreparing(const std::filesystem::path& input, Direction direction,
                                const CipherSettings& settings, bool prepareAhead,
                                std::unique_ptr<EarlyPreparation>& early) {
  early.reset();
  if (!prepareAhead) return readImageFileAsStored(input);
  try {
    return readImageFileAsStored(input, [&](std::span<const std::uint8_t> head) {
      if (const std::optional<ImageShape> shape = peekImageShape(head)) {
        try {
          early = std::make_unique<EarlyPreparation>(settings, direction, *shape);
        } catch (const std::system_error&) {
          // No thread to be had: the cipher is prepared after the decoding, as without.
        }
      }
    });
  } catch (...) {
    early.reset();  // joined before the read's error is reported
    throw;
  }
}

namespace {

// The prepared cipher for the shape (taken from `early` or the cache, else prepared here) and
// the notices its permutation asks for; throws where it cannot or must not run.
std::shared_ptr<const BuiltinCipher> cipherFor(const ImageShape& shape, Direction direction,
                                               const CipherSettings& settings, CipherCache* cache,
                                               const std::string& colourAdvice,
                                               EarlyPreparation* early,
                                               std::vector<std::string>& notices) {
  const LossyPolicy policy = settings.allowLossy ? LossyPolicy::allow : LossyPolicy::refuse;
  std::shared_ptr<const BuiltinCipher> cipher;
  try {
    if (early != nullptr) cipher = early->take(shape);
    if (!cipher) cipher = cache ? cache->get(shape) : prepare(settings, direction, shape);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(withAdvice(e.what(), shape, colourAdvice));
  }
  if (const std::optional<std::string> lossy = cipher->lossyNotice()) {
    if (direction == Direction::encrypt && policy == LossyPolicy::refuse)
      throw std::runtime_error(*lossy + ", so decryption could not restore the image; use "
                               "another image size or another key, or --allow-lossy to "
                               "encrypt anyway");
    notices.push_back(direction == Direction::encrypt
                          ? *lossy + "; encrypted anyway (--allow-lossy): decryption "
                                     "cannot restore the image"
                          : *lossy + ", so the result is not the original image");
  }
  return cipher;
}

}  // namespace

TransformResult transformImage(const Image& image, Direction direction,
                               const CipherSettings& settings, CipherCache* cache,
                               const std::string& colourAdvice, EarlyPreparation* early) {
  const ImageShape shape{image.rows, image.columns, image.planes};
  TransformResult result;
  const std::shared_ptr<const BuiltinCipher> cipher =
      cipherFor(shape, direction, settings, cache, colourAdvice, early, result.notices);
  result.image = {image.rows, image.columns, image.planes, cipher->run(direction, image.octets)};
  return result;
}

LaidOutResult transformImage(LaidOutImage image, Direction direction,
                             const CipherSettings& settings, CipherCache* cache,
                             const std::string& colourAdvice, EarlyPreparation* early) {
  const ImageShape shape{image.rows, image.columns, image.planes};
  LaidOutResult result;
  const std::shared_ptr<const BuiltinCipher> cipher =
      cipherFor(shape, direction, settings, cache, colourAdvice, early, result.notices);
  const ImageLayout fileOrder = ImageLayout::interleaved(image.columns, image.planes);
  const bool inFileOrder =
      image.layout.rowStride == fileOrder.rowStride &&
      image.layout.columnStride == fileOrder.columnStride &&
      (image.planes == 1 || image.layout.planeStride == fileOrder.planeStride);
  if (cipher->kind() == Cipher::fold && inFileOrder) {
    // The fold cipher packs the whole image into its cells before it writes: in place.
    cipher->run(direction, image.samples(), image.layout, image.samples(), fileOrder);
    result.image = std::move(image);
    return result;
  }
  // The cube cipher reads its image in the order of the permutation: the result goes to a buffer
  // of its own (over the image it would first copy it), at the image's offset, so that a PGM's
  // header finds its room before the samples there too.
  result.image.rows = image.rows;
  result.image.columns = image.columns;
  result.image.planes = image.planes;
  result.image.layout = fileOrder;
  result.image.offset = image.offset;
  result.image.octets.resize(image.offset + image.rows * image.columns * image.planes);
  cipher->run(direction, image.samples(), image.layout, result.image.samples(), fileOrder);
  return result;
}

}  // namespace chaosmix::cli
