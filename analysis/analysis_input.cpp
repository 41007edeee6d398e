// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "analysis/analysis_input.h"

#include <stdexcept>

namespace chaosmix::analysis {

namespace {

// Packs the image's rows, columns and planes into one shape, so it can be compared with a cipher's
// shape with != and printed through shapeText.
ImageShape shapeOf(const ImageView& image) { return {image.rows, image.columns, image.planes}; }

// Holds the checks both validateAnalysisInput overloads and analysedCipher share: the view's own
// validate first, then emptiness, then the plane count.
void validateImage(const ImageView& plain) {
  plain.validate();
  if (plain.rows == 0 || plain.columns == 0) throw std::invalid_argument("the image is empty");
  // A view that passes validate can still have 2 or 4 planes, and this rejects it.
  if (plain.planes != 1 && plain.planes != 3)
    throw std::invalid_argument("the image must have 1 or 3 planes");
}

}  // namespace

void validateAnalysisInput(const ImageView& plain, const ImageCipher& cipher) {
  validateImage(plain);
  // The shapes must match in rows, columns and planes together, and the message names both shapes.
  if (cipher.shape() != shapeOf(plain))
    throw std::invalid_argument("the prepared cipher does not fit the image: it is for " +
                                shapeText(cipher.shape()) + " images, and the image is " +
                                shapeText(shapeOf(plain)));
}

void validateAnalysisInput(const ImageView& plain, const AnalysisOptions& options) {
  validateImage(plain);
  // shapeRefusal gives a message when the named cipher cannot take this shape and nothing
  // otherwise; no cipher is prepared for the check.
  if (const std::optional<std::string> refusal = shapeRefusal(options.cipher, shapeOf(plain)))
    throw std::invalid_argument(*refusal);
  if (options.rounds < 1) throw std::invalid_argument("the round count must be at least 1");
}

// Only the image checks run here, not shapeRefusal or the round-count check; the cipher is built
// with LossyPolicy::allow and carries the options' interruption.
BuiltinCipher analysedCipher(const ImageView& plain, const AnalysisOptions& options) {
  validateImage(plain);
  return BuiltinCipher(options.cipher, options.key, shapeOf(plain), options.rounds,
                       LossyPolicy::allow)
      .withInterruption(options.interruption);
}

}  // namespace chaosmix::analysis
