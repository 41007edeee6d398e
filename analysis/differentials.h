// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The differentials with the cipher image already made: the cipher analysis measures them beside
// everything else and reuses its cipher image.

#include <chaosmix/analysis.h>

#include <cstdint>
#include <span>

namespace chaosmix::analysis {

// `cipherOctets` is the plain image's cipher image under `cipher`.
Differentials measureDifferentials(const ImageView& plain, const ImageCipher& cipher,
                                   const MeasurementOptions& options,
                                   std::span<const std::uint8_t> cipherOctets);

}  // namespace chaosmix::analysis
