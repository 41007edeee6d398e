// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The one check of an image view's shape against its octets.

#include <chaosmix/analysis_measurements.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace chaosmix::analysis {

// Each product is checked before it is formed, by dividing the largest size_t, so the final
// product cannot wrap. A zero columns or planes skips its check because the product is then zero.
// For example, 2^40 x 2^40 x 1 throws on a 64-bit size_t.
std::size_t checkedCellCount(std::size_t rows, std::size_t columns, std::size_t planes) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  if ((columns != 0 && rows > kMax / columns) ||
      (planes != 0 && rows * columns > kMax / planes)) {
    throw std::invalid_argument("the image shape " + std::to_string(rows) + " x " +
                                std::to_string(columns) + " x " + std::to_string(planes) +
                                " is too large");
  }
  return rows * columns * planes;
}

// The shape's cell count must equal the octet count exactly; a short or long buffer throws, and
// the message gives both numbers.
void ImageView::validate() const {
  const std::size_t needed = checkedCellCount(rows, columns, planes);
  if (octets.size() != needed) {
    throw std::invalid_argument("the image holds " + std::to_string(octets.size()) +
                                " octets where its shape " + std::to_string(rows) + " x " +
                                std::to_string(columns) + " x " + std::to_string(planes) +
                                " needs " + std::to_string(needed));
  }
}

// Plane p is the p-th run of cells() octets. Validating first keeps the subspan inside the buffer.
std::span<const std::uint8_t> ImageView::plane(std::size_t p) const {
  validate();
  if (p >= planes) {
    throw std::out_of_range("plane " + std::to_string(p) + " of an image with " +
                            std::to_string(planes) + " planes");
  }
  return octets.subspan(p * cells(), cells());
}

}  // namespace chaosmix::analysis
