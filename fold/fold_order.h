// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The fold order: the sequence in which a round's stripes list the cells of the box (a
// three-dimensional baker map). Encrypting, position w of the output takes the cell listed at w.

#include "fold/box_shape.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace chaosmix::fold {

// Calls visit(w, cell) for every position w = 0, 1, ..., P*Q*R - 1 of the fold order, where
// cell = u + P * v + P * Q * z is the box cell listed at w: q-stripes outermost, then
// p-stripes, then the layers z, then v within the q-stripe, then u within the p-stripe.
// The stripe lists must sum to Q and P.
template <typename Visit>
void forEachFoldPosition(const BoxShape& box, std::span<const std::int32_t> qStripes,
                         std::span<const std::int32_t> pStripes, Visit&& visit) {
  const auto P = static_cast<std::size_t>(box.P);
  const auto layer = P * static_cast<std::size_t>(box.Q);
  std::size_t w = 0;
  std::size_t vStart = 0;
  for (const std::int32_t qWidth : qStripes) {
    std::size_t uStart = 0;
    for (const std::int32_t pWidth : pStripes) {
      for (std::size_t z = 0; z < static_cast<std::size_t>(box.R); ++z) {
        for (std::size_t v = vStart; v < vStart + static_cast<std::size_t>(qWidth); ++v) {
          const std::size_t rowStart = z * layer + v * P;
          for (std::size_t u = uStart; u < uStart + static_cast<std::size_t>(pWidth); ++u)
            visit(w++, rowStart + u);
        }
      }
      uStart += static_cast<std::size_t>(pWidth);
    }
    vStart += static_cast<std::size_t>(qWidth);
  }
}

}  // namespace chaosmix::fold
