// SPDX-License-Identifier: BSD-3-Clause
// localentropy: the mean entropy of randomly chosen square blocks of each plane, with the
// acceptance interval of a uniform image (and the interval tabulated in the literature).
#include "mex/analysis_arguments.h"

#include <cmath>

namespace {

using namespace chaosmix;

// The side of a square block of `pixels` pixels, or 0 when `pixels` is not a square.
std::size_t squareSide(std::uint64_t pixels) {
  // Rounding the square root and squaring back in integers catches non-squares and any rounding in
  // the double root: 1936 gives 44, and 44 * 44 = 1936, so 44; 1937 also rounds to 44, but 1936
  // differs, so 0. Zero gives side 0, which the checks treat as a failure.
  const auto side = static_cast<std::uint64_t>(std::llround(std::sqrt(double(pixels))));
  return side * side == pixels ? static_cast<std::size_t>(side) : 0;
}

const char* firstFailedCheck(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1) return "At least one input argument is required.";
  if (nlhs > 2) return frontend::kTooManyOutputsMessage;
  if (const char* failed =
          frontend::imageArgumentCheck(prhs[0], "Elements in matrix should be of double type."))
    return failed;
  // readWholeNumber runs only after isWholeNumber has passed, by short-circuit; a count of 0 is
  // refused.
  if (nrhs > 1 && (!frontend::isWholeNumber(prhs[1]) || frontend::readWholeNumber(prhs[1]) == 0))
    return "The block count should be a whole number of at least 1.";
  // A result of 0 from squareSide covers both a count that is not a square and a count of 0.
  if (nrhs > 2 && (!frontend::isWholeNumber(prhs[2]) ||
                   squareSide(frontend::readWholeNumber(prhs[2])) == 0))
    return "The pixels per block should be a square number of at least 1, such as 1936 = 44 x 44.";
  if (nrhs > 3 && !frontend::isWholeNumber(prhs[3]))
    return "The seed should be a whole number from 0 to 2^53.";
  // A fifth argument is reported only when the first four pass their checks.
  if (nrhs > 4) return "At most four input arguments are accepted.";
  return nullptr;
}

void run(std::array<mxArray*, 2>& plhs, int nrhs, const mxArray* prhs[]) {
  const frontend::AnalysisImage image = frontend::readAnalysisImage(prhs[0]);
  // Absent arguments take the library's defaults for the block count and the block side.
  const std::size_t blocks =
      nrhs > 1 ? frontend::readWholeNumber(prhs[1]) : analysis::kLocalEntropyBlocks;
  const std::size_t side = nrhs > 2 ? squareSide(frontend::readWholeNumber(prhs[2]))
                                    : analysis::kLocalEntropyBlockSide;
  // Without a fourth argument the seed is 1.
  const std::uint64_t seed = nrhs > 3 ? frontend::readWholeNumber(prhs[3]) : 1;
  std::vector<double> entropy;
  std::size_t used = 0;
  for (std::size_t p = 0; p < image.shape.planes; ++p) {
    // Every plane is measured with the same block count, side and seed.
    const analysis::LocalEntropy local = analysis::localShannonEntropy(
        image.view().plane(p), image.shape.rows, image.shape.columns, blocks, side, seed);
    entropy.push_back(local.mean);
    // Each plane overwrites used, so it ends as the last plane's blocksUsed, or 0 when the image
    // has no planes. The intervals and the reported block count below take this one value.
    used = local.blocksUsed;
  }
  const double nan = std::nan("");
  std::array<analysis::Interval, 3> sound{}, tabulated{};
  std::array<analysis::Criterion, 3> soundCriteria{}, tabulatedCriteria{};
  for (std::size_t level = 0; level < 3; ++level) {
    const double alpha = analysis::kSignificanceLevels[level];
    // With no block used, both intervals get NaN bounds instead of being computed for 0 blocks.
    sound[level] = used ? analysis::entropyAcceptanceInterval(used, side * side, alpha)
                        : analysis::Interval{nan, nan};
    tabulated[level] = used ? analysis::tabulatedLocalEntropyInterval(used, side * side, alpha)
                            : analysis::Interval{nan, nan};
    soundCriteria[level] = {analysis::Criterion::Kind::within, sound[level].low,
                            sound[level].high};
    tabulatedCriteria[level] = {analysis::Criterion::Kind::within, tabulated[level].low,
                                tabulated[level].high};
  }
  plhs[0] = frontend::rowOf(entropy);
  // The reported block count is the used one. The expected entropy is that of one block of side *
  // side pixels, and NaN when no block was used, like the intervals.
  plhs[1] = frontend::structOf(
      {{"blocks", mxCreateDoubleScalar(double(used))},
       {"blockPixels", mxCreateDoubleScalar(double(side * side))},
       {"alpha", frontend::significanceLevels()},
       {"interval", frontend::intervalsOf(sound)},
       {"pass", frontend::passesOf(entropy, soundCriteria)},
       {"expected", mxCreateDoubleScalar(
                        used ? analysis::sampleEntropyMoments(side * side).mean : nan)},
       {"tabulatedInterval", frontend::intervalsOf(tabulated)},
       {"insideTabulated", frontend::passesOf(entropy, tabulatedCriteria)}});
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  frontend::runAnalysisFunction<2>(
      nlhs, plhs, [&] { return firstFailedCheck(nlhs, nrhs, prhs); },
      [&](std::array<mxArray*, 2>& results, const Interruption&) { run(results, nrhs, prhs); });
}
