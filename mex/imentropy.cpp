// SPDX-License-Identifier: BSD-3-Clause
// imentropy: the Shannon entropy of each plane, with the acceptance interval of a uniform image.
#include "mex/analysis_arguments.h"

#include <limits>

namespace {

using namespace chaosmix;

// Checks run in order, and the first failure's message is returned. The argument count is checked
// before prhs[0] is read, and the image check's own result, null or a message, is passed on as the
// last step.
const char* firstFailedCheck(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1) return "At least one input argument is required.";
  if (nlhs > 2) return frontend::kTooManyOutputsMessage;
  return frontend::imageArgumentCheck(prhs[0], "Elements in matrix should be of double type.");
}

void run(std::array<mxArray*, 2>& plhs, const mxArray* prhs[]) {
  const frontend::AnalysisImage image = frontend::readAnalysisImage(prhs[0]);
  std::vector<double> entropy;
  // One entropy per plane, from that plane's histogram, so the row has as many values as the image
  // has planes.
  for (std::size_t p = 0; p < image.shape.planes; ++p)
    entropy.push_back(analysis::shannonEntropy(analysis::histogram(image.view().plane(p))));
  // The moments depend only on the shape's cell count, not on the pixels, so one set serves every
  // plane.
  const analysis::EntropyMoments moments = analysis::sampleEntropyMoments(image.shape.cells());
  std::array<analysis::Interval, 3> intervals;
  std::array<analysis::Criterion, 3> criteria;
  // On too few pixels the test means nothing: NaN bounds, and no pass.
  const bool applicable = analysis::histogramTestInapplicable(image.shape.cells()).empty();
  for (std::size_t level = 0; level < 3; ++level) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    intervals[level] = applicable ? analysis::entropyAcceptanceInterval(
                                        moments, 1, analysis::kSignificanceLevels[level])
                                  : analysis::Interval{nan, nan};
    // A plane's entropy is judged at each level by whether it lies within that level's interval.
    criteria[level] = {analysis::Criterion::Kind::within, intervals[level].low,
                       intervals[level].high};
  }
  plhs[0] = frontend::rowOf(entropy);
  plhs[1] = frontend::structOf({{"alpha", frontend::significanceLevels()},
                                {"interval", frontend::intervalsOf(intervals)},
                                {"pass", frontend::passesOf(entropy, criteria)},
                                {"applicable", mxCreateLogicalScalar(applicable)},
                                {"expected", mxCreateDoubleScalar(moments.mean)}});
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  frontend::runAnalysisFunction<2>(
      nlhs, plhs, [&] { return firstFailedCheck(nlhs, nrhs, prhs); },
      [&](std::array<mxArray*, 2>& results, const Interruption&) { run(results, prhs); });
}
