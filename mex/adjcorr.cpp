// SPDX-License-Identifier: BSD-3-Clause
// adjcorr: the correlation coefficient of adjacent pixels of each plane in one direction, over
// all pairs or a seeded random choice of them, with the critical values of its test.
#include "mex/analysis_arguments.h"

#include <optional>

namespace {

using namespace chaosmix;

// Matches the three names exactly and case by case; any other text gives no value, which the check
// below reads as false and which run never meets, since the check rejects it first.
std::optional<analysis::Adjacency> directionOf(const std::string& name) {
  if (name == "horizontal") return analysis::Adjacency::horizontal;
  if (name == "vertical") return analysis::Adjacency::vertical;
  if (name == "diagonal") return analysis::Adjacency::diagonal;
  return std::nullopt;
}

// The checks run in a fixed order, so a call with five inputs and a bad second one reports the
// direction, not the count. At most two outputs are accepted: the correlations and the details
// struct.
const char* firstFailedCheck(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1) return "At least one input argument is required.";
  if (nlhs > 2) return frontend::kTooManyOutputsMessage;
  if (const char* failed =
          frontend::imageArgumentCheck(prhs[0], "Elements in matrix should be of double type."))
    return failed;
  // A text that is not one of the three names fails with the same message as a non-text argument.
  if (nrhs > 1 && !(frontend::isText(prhs[1]) && directionOf(frontend::readText(prhs[1]))))
    return "The direction should be 'horizontal', 'vertical' or 'diagonal'.";
  if (nrhs > 2 && !frontend::isWholeNumber(prhs[2]))
    return "The pair count should be a whole number (0: all pairs).";
  if (nrhs > 3 && !frontend::isWholeNumber(prhs[3]))
    return "The seed should be a whole number from 0 to 2^53.";
  if (nrhs > 4) return "At most four input arguments are accepted.";
  return nullptr;
}

// Defaults: horizontal direction, pair count 0 (all pairs) and seed 1.
void run(std::array<mxArray*, 2>& plhs, int nrhs, const mxArray* prhs[]) {
  const frontend::AnalysisImage image = frontend::readAnalysisImage(prhs[0]);
  // Dereferenced without a test because firstFailedCheck has already rejected any text that
  // directionOf cannot map.
  const analysis::Adjacency direction =
      nrhs > 1 ? *directionOf(frontend::readText(prhs[1])) : analysis::Adjacency::horizontal;
  const std::size_t pairs = nrhs > 2 ? frontend::readWholeNumber(prhs[2]) : 0;
  const std::uint64_t seed = nrhs > 3 ? frontend::readWholeNumber(prhs[3]) : 1;
  std::vector<double> r;
  std::size_t used = 0;
  // Every plane is sampled with the same direction, pair request and seed. `used` keeps the pair
  // count of the last plane, and the critical values below rest on that count for every plane.
  for (std::size_t p = 0; p < image.shape.planes; ++p) {
    const analysis::SampledCorrelation c = analysis::sampledAdjacentCorrelation(
        image.view().plane(p), image.shape.rows, image.shape.columns, direction, pairs, seed);
    r.push_back(c.r);
    used = c.pairs;
  }
  std::vector<double> critical;
  std::array<analysis::Criterion, 3> criteria{};
  // For each of the three significance levels, the critical value for `used` pairs becomes an
  // absBelow criterion, which passesOf then applies to every plane's r.
  for (std::size_t level = 0; level < 3; ++level) {
    critical.push_back(
        analysis::correlationCriticalValue(used, analysis::kSignificanceLevels[level]));
    criteria[level] = {analysis::Criterion::Kind::absBelow, critical[level], 0};
  }
  // The second output holds the pair count, the levels, one critical value per level and the
  // planes x 3 pass matrix.
  plhs[0] = frontend::rowOf(r);
  plhs[1] = frontend::structOf({{"pairs", mxCreateDoubleScalar(double(used))},
                                {"alpha", frontend::significanceLevels()},
                                {"critical", frontend::rowOf(critical)},
                                {"pass", frontend::passesOf(r, criteria)}});
}

}  // namespace

// The checks run before anything is read. The body takes the Interruption but does not use it.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  frontend::runAnalysisFunction<2>(
      nlhs, plhs, [&] { return firstFailedCheck(nlhs, nrhs, prhs); },
      [&](std::array<mxArray*, 2>& results, const Interruption&) { run(results, nrhs, prhs); });
}
