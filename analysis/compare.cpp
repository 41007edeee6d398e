// SPDX-License-Identifier: BSD-3-Clause
// Compares two images of the same shape: NPCR and UACI with their randomness tests, PSNR.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis.h>

#include "analysis/rows.h"

#include <stdexcept>

namespace chaosmix::analysis {

// Both views are validated before their shapes are compared, and the error names both shapes as
// rows x columns x planes.
Report compareImages(const ImageView& a, const ImageView& b) {
  a.validate();
  b.validate();
  if (a.rows != b.rows || a.columns != b.columns || a.planes != b.planes)
    throw std::invalid_argument("the images differ in shape: " + std::to_string(a.rows) + " x " +
                                std::to_string(a.columns) + " x " + std::to_string(a.planes) +
                                " and " + std::to_string(b.rows) + " x " +
                                std::to_string(b.columns) + " x " + std::to_string(b.planes));
  // Because the shapes already match, checking a alone covers b.
  if (a.cells() == 0) throw std::invalid_argument("the images are empty");
  Report report;
  report.title = "Comparison of two images";
  // Plane counts other than 1 and 3 are reported as "N planes", because nothing here limits the
  // plane count.
  report.facts = {{"image", "image",
                   std::to_string(a.rows) + " rows x " + std::to_string(a.columns) +
                       " columns, " +
                       (a.planes == 1   ? std::string("gray")
                        : a.planes == 3 ? std::string("RGB")
                                        : std::to_string(a.planes) + " planes")},
                  {"significance_level", "significance level of the verdicts", "0.05"}};
  addDifferenceRows(report.rows, "a_against_b", "A against B", a, b, true);
  // Gives one PSNR row per plane, labelled by planeLabel.
  for (std::size_t p = 0; p < a.planes; ++p)
    report.rows.push_back(makeInfoRow("psnr", "PSNR", planeLabel(a.planes, p),
                                      psnr(a.plane(p), b.plane(p)), "dB", 2));
  // Images with more than one plane also get an "all" row computed over every octet at once; a
  // gray image gets only its single plane row.
  if (a.planes > 1)
    report.rows.push_back(makeInfoRow("psnr", "PSNR", "all", psnr(a.octets, b.octets), "dB", 2));
  // The count of differing octets is an info row with no criterion.
  report.rows.push_back(makeInfoRow("differing_octets", "Octets that differ", "",
                                    double(differingOctets(a.octets, b.octets)), "", 0));
  // These critical values depend only on the cell count, which is the same for both images.
  addDifferenceCriticalValues(report.criticalValues, a.cells());
  return report;
}

}  // namespace chaosmix::analysis
