// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include "fold/seeded_generator.h"

namespace chaosmix::fold {

void shuffleSequence(std::span<std::int32_t> values, std::int32_t shuffleSeed,
                     std::int32_t shufflePasses) {
  std::int32_t s = shuffleSeed;
  for (std::int32_t pass = 0; pass < shufflePasses; ++pass) s = shufflePass(values, s);
}

}  // namespace chaosmix::fold
