// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The robustness with a cipher already prepared for the key: the cipher analysis measures it
// beside everything else and reuses its preparation and its cipher image.

#include <chaosmix/analysis.h>

#include "analysis/cipher_calls.h"

#include <cstdint>
#include <span>

namespace chaosmix::analysis {

// `calls` are prepared for options.key and the plain image's shape; `cipher` is the plain
// image's cipher image under them. Throws std::invalid_argument for a bad damage level.
std::vector<RobustnessRow> measureRobustness(const ImageView& plain,
                                             const AnalysisOptions& options,
                                             std::span<const Damage> damages,
                                             const CipherCalls& calls,
                                             std::span<const std::uint8_t> cipher);

}  // namespace chaosmix::analysis
