// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "analysis/analysis_input.h"

#include <stdexcept>

namespace chaosmix::analysis {

void validateAnalysisInput(const ImageView& plain, const AnalysisOptions& options) {
  plain.validate();
  if (plain.rows == 0 || plain.columns == 0) throw std::invalid_argument("the image is empty");
  if (plain.planes != 1 && plain.planes != 3)
    throw std::invalid_argument("the image must have 1 or 3 planes");
  if (options.cipher == Cipher::cube && plain.planes != 1)
    throw std::invalid_argument("the cube cipher takes gray images only");
  if (options.rounds < 1) throw std::invalid_argument("the round count must be at least 1");
}

}  // namespace chaosmix::analysis
