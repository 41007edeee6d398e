// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The robustness with the cipher image already made: the cipher analysis measures it beside
// everything else and reuses its cipher image.

#include <chaosmix/analysis.h>

#include <cstdint>
#include <span>

namespace chaosmix::analysis {

// `cipherOctets` is the plain image's cipher image under `cipher`. Throws std::invalid_argument
// for a bad damage level.
std::vector<RobustnessRow> measureRobustness(const ImageView& plain, const ImageCipher& cipher,
                                             std::uint64_t seed, std::span<const Damage> damages,
                                             std::span<const std::uint8_t> cipherOctets);

}  // namespace chaosmix::analysis
