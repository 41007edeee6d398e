// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Both directions of a cipher prepared for one key and one image shape, as the analyses call it.

#include <chaosmix/analysis.h>
#include <chaosmix/cube.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace chaosmix::analysis {

using Transform = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;

// Both directions through one cipher prepared for a key and the image's shape: the analysis
// runs several images under each key it uses.
struct CipherCalls {
  Transform encrypt;
  Transform decrypt;
  CubePermutationReach reach;  // of the cube cipher's permutation (one-to-one for the fold's)
};

// The cipher, rounds of `options` under `key`, for images of `image`'s shape.
CipherCalls prepareCalls(const ImageView& image, const AnalysisOptions& options,
                         const CipherKey& key);

// The cipher, rounds of `options` under options.key: `prepared`'s member for options.cipher when
// set (std::invalid_argument when it was prepared for another shape or cell kind), otherwise
// prepared here.
CipherCalls prepareCalls(const ImageView& image, const AnalysisOptions& options,
                         const PreparedCipher& prepared);

}  // namespace chaosmix::analysis
