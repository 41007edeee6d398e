// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The robustness with the cipher image already made: the cipher analysis measures it beside
// everything else and reuses its cipher image.

#include <chaosmix/analysis.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace chaosmix::analysis {

// The level as the damage's name writes it: "%g" ("0.01", "1e-05"), an occlusion's share of 1/n
// as "1/n".
std::string damageLevelText(const Damage& damage);

// `cipherOctets` is the plain image's cipher image under `cipher`; the damages are decrypted on
// up to `threads` threads (see MeasurementOptions::threads). Throws std::invalid_argument for a
// bad damage level.
std::vector<RobustnessRow> measureRobustness(const ImageView& plain, const ImageCipher& cipher,
                                             std::uint64_t seed, std::span<const Damage> damages,
                                             std::span<const std::uint8_t> cipherOctets,
                                             std::size_t threads = 1);

}  // namespace chaosmix::analysis
