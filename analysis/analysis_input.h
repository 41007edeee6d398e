// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The checks every analysis of a cipher makes of its plain image and options.

#include <chaosmix/analysis.h>

namespace chaosmix::analysis {

// Throws std::invalid_argument unless the image is a valid view with 1 or 3 planes and cells,
// the cipher takes it (the cube cipher: gray only) and the round count is at least 1.
void validateAnalysisInput(const ImageView& plain, const AnalysisOptions& options);

}  // namespace chaosmix::analysis
