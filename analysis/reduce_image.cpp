// SPDX-License-Identifier: BSD-3-Clause
// Images reduced for the report's grid: the mean of each block of cells.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis_render.h>

#include <stdexcept>

namespace chaosmix::analysis {

ReducedImage reduceImage(const ImageView& image, std::size_t side) {
  image.validate();
  if (side == 0) throw std::invalid_argument("a reduced image needs at least one cell a side");
  // One block size for both directions keeps the aspect ratio.
  const std::size_t longer = image.rows > image.columns ? image.rows : image.columns;
  const std::size_t block = (longer + side - 1) / side;
  ReducedImage out;
  out.rows = (image.rows + block - 1) / block;
  out.columns = (image.columns + block - 1) / block;
  out.planes = image.planes;
  out.octets.resize(out.rows * out.columns * out.planes);
  for (std::size_t p = 0; p < image.planes; ++p) {
    const auto plane = image.plane(p);
    for (std::size_t c = 0; c < out.columns; ++c)
      for (std::size_t r = 0; r < out.rows; ++r) {
        std::size_t sum = 0, count = 0;
        for (std::size_t ic = c * block; ic < (c + 1) * block && ic < image.columns; ++ic)
          for (std::size_t ir = r * block; ir < (r + 1) * block && ir < image.rows; ++ir) {
            sum += plane[ir + image.rows * ic];
            ++count;
          }
        // The mean, rounded half up, in integers.
        out.octets[r + out.rows * c + out.rows * out.columns * p] =
            static_cast<std::uint8_t>((2 * sum + count) / (2 * count));
      }
  }
  return out;
}

}  // namespace chaosmix::analysis
