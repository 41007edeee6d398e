// SPDX-License-Identifier: BSD-3-Clause
#include "reference.h"

namespace chaosmix::reference {

// The multiplications run in a fixed order, (1 - x) * x and then * 4, which the bit-exact
// comparisons depend on.
double logisticStep(double x) {
  const double oneMinus = 1.0 - x;
  const double product = oneMinus * x;
  return product * 4.0;
}

}  // namespace chaosmix::reference
