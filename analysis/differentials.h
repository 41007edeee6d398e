// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The differentials with a cipher already prepared for the key: the cipher analysis measures
// them beside everything else and reuses its preparation and its cipher image.

#include <chaosmix/analysis.h>

#include "analysis/cipher_calls.h"

#include <cstdint>
#include <span>

namespace chaosmix::analysis {

// `calls` are prepared for options.key and the plain image's shape; `cipher` is the plain
// image's cipher image under them.
Differentials measureDifferentials(const ImageView& plain, const AnalysisOptions& options,
                                   std::size_t positions, const CipherCalls& calls,
                                   std::span<const std::uint8_t> cipher);

}  // namespace chaosmix::analysis
