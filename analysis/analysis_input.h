// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The checks every analysis of a cipher makes of its plain image and cipher.

#include <chaosmix/analysis.h>

namespace chaosmix::analysis {

// Throws std::invalid_argument unless the image is a valid view with 1 or 3 planes and cells,
// and the cipher was prepared for its shape.
void validateAnalysisInput(const ImageView& plain, const ImageCipher& cipher);

// The same for the cipher `options` names, without preparing it: the image is valid, the
// cipher takes its shape and the round count is at least 1.
void validateAnalysisInput(const ImageView& plain, const AnalysisOptions& options);

}  // namespace chaosmix::analysis
