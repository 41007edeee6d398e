// SPDX-License-Identifier: BSD-3-Clause
// The ciphers applied to images, through the one cipher type.

#include "cli/transform.h"

#include <memory>
#include <stdexcept>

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

}  // namespace

TransformResult transformImage(const Image& image, Direction direction,
                               const CipherSettings& settings, CipherCache* cache,
                               const std::string& colourAdvice) {
  const ImageShape shape{image.rows, image.columns, image.planes};
  const LossyPolicy policy = settings.allowLossy ? LossyPolicy::allow : LossyPolicy::refuse;
  std::shared_ptr<const BuiltinCipher> cipher;
  try {
    cipher = cache ? cache->get(shape)
                   : std::make_shared<const BuiltinCipher>(BuiltinCipher::forOneCall(
                         settings.cipher, settings.key, shape, settings.rounds, direction,
                         policy));
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(withAdvice(e.what(), shape, colourAdvice));
  }

  TransformResult result;
  if (const std::optional<std::string> lossy = cipher->lossyNotice()) {
    if (direction == Direction::encrypt && policy == LossyPolicy::refuse)
      throw std::runtime_error(*lossy + ", so decryption could not restore the image; use "
                               "another image size or another key, or --allow-lossy to "
                               "encrypt anyway");
    result.notices.push_back(direction == Direction::encrypt
                                 ? *lossy + "; encrypted anyway (--allow-lossy): decryption "
                                            "cannot restore the image"
                                 : *lossy + ", so the result is not the original image");
  }
  result.image = {image.rows, image.columns, image.planes, cipher->run(direction, image.octets)};
  return result;
}

}  // namespace chaosmix::cli
