// SPDX-License-Identifier: BSD-3-Clause
// npcruaci: NPCR and UACI of two images per plane, with the critical values of their tests.
#include "mex/analysis_arguments.h"

#include <limits>

namespace {

using namespace chaosmix;

// Both counts are checked before any argument is read. Each image gets its own message, and the
// shapes are compared only once both are known to be valid images.
const char* firstFailedCheck(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nrhs < 2) return "At least two input arguments are required.";
  if (nlhs > 3) return frontend::kTooManyOutputsMessage;
  if (const char* failed = frontend::imageArgumentCheck(
          prhs[0], "Elements in matrix should be of double type."))
    return failed;
  if (const char* failed = frontend::imageArgumentCheck(
          prhs[1], "Elements in second matrix should be of double type."))
    return failed;
  const frontend::ImageShape a = frontend::readImageShape(prhs[0]);
  const frontend::ImageShape b = frontend::readImageShape(prhs[1]);
  // All three dimensions must match, so a grey image and a colour image with the same rows and
  // columns are refused.
  if (a.rows != b.rows || a.columns != b.columns || a.planes != b.planes)
    return "The two images should have the same size.";
  return nullptr;
}

void run(std::array<mxArray*, 3>& plhs, const mxArray* prhs[]) {
    const frontend::AnalysisImage a = frontend::readAnalysisImage(prhs[0]);
    const frontend::AnalysisImage b = frontend::readAnalysisImage(prhs[1]);
    const std::size_t planes = a.shape.planes;
    // The shapes match, so a's cell count serves both images and every critical value.
    const std::size_t cells = a.shape.cells();
    std::vector<double> npcr, uaci;
    for (std::size_t p = 0; p < planes; ++p) {
      // Plane p of a is compared with plane p of b, giving one NPCR and one UACI per plane.
      const analysis::DifferenceRates rates =
          analysis::differenceRates(a.view().plane(p), b.view().plane(p));
      npcr.push_back(rates.npcr);
      uaci.push_back(rates.uaci);
    }
    std::vector<double> npcrCritical;
    std::array<analysis::Interval, 3> uaciCritical;
    std::array<analysis::Criterion, 3> npcrCriteria, uaciCriteria;
    std::vector<bool> uaciApplicable;
    for (std::size_t level = 0; level < 3; ++level) {
      const double alpha = analysis::kSignificanceLevels[level];
      npcrCritical.push_back(analysis::npcrCriticalValue(cells, alpha));
      // An empty inapplicability reason marks the UACI test as applicable at that level; the three
      // flags go out as a 1 x 3 logical row.
      uaciApplicable.push_back(analysis::uaciTestInapplicable(cells, alpha).empty());
      // An interval reaching outside 0..100 % tests nothing: NaN bounds, and no pass.
      constexpr double nan = std::numeric_limits<double>::quiet_NaN();
      uaciCritical[level] = uaciApplicable[level] ? analysis::uaciCriticalInterval(cells, alpha)
                                                  : analysis::Interval{nan, nan};
      // NPCR has a single critical value, so its criterion is "above" that value, and the last
      // field, with no upper bound to hold, is 0. UACI is judged within a two-sided interval.
      npcrCriteria[level] = {analysis::Criterion::Kind::above, npcrCritical[level], 0};
      uaciCriteria[level] = {analysis::Criterion::Kind::within, uaciCritical[level].low,
                             uaciCritical[level].high};
    }
    plhs[0] = frontend::rowOf(npcr);
    plhs[1] = frontend::rowOf(uaci);
    // The expected values are library constants, the same whatever the image size.
    plhs[2] = frontend::structOf({{"alpha", frontend::significanceLevels()},
                                  {"npcrCritical", frontend::rowOf(npcrCritical)},
                                  {"uaciCritical", frontend::intervalsOf(uaciCritical)},
                                  {"npcrPass", frontend::passesOf(npcr, npcrCriteria)},
                                  {"uaciPass", frontend::passesOf(uaci, uaciCriteria)},
                                  {"uaciApplicable", frontend::logicalMatrix(1, 3, uaciApplicable)},
                                  {"npcrExpected", mxCreateDoubleScalar(analysis::kNpcrExpected)},
                                  {"uaciExpected", mxCreateDoubleScalar(analysis::kUaciExpected)}});
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // Three outputs: the NPCR row, the UACI row, and the struct of tests.
  frontend::runAnalysisFunction<3>(
      nlhs, plhs, [&] { return firstFailedCheck(nlhs, nrhs, prhs); },
      [&](std::array<mxArray*, 3>& results, const Interruption&) { run(results, prhs); });
}
