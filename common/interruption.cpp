// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below
// The exception of a call stopped between rounds (defined here so that its type information
// lives in the library, one copy for every module that catches it).

#include <chaosmix/interruption.h>

namespace chaosmix {

const char* Interrupted::what() const noexcept { return "the call was interrupted"; }

}  // namespace chaosmix
