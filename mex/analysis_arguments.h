// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// What the analysis MEX functions (npcruaci, imentropy, localentropy, adjcorr, cipheranalysis)
// share: their images read with the cipher functions' rules and texts, whole-number options,
// and the host arrays of their results.

#include "mex.h"

#include <chaosmix/analysis.h>

#include "mex/arguments.h"
#include "mex/host_interruption.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace chaosmix::frontend {

// The text of the first check an image argument fails, or null: not double (`notDouble`; nor
// real uint8 when `uint8Too`), sparse, no elements, fewer elements than its shape needs. Read
// like the cipher functions read theirs: the first M x N x P elements of an M x N x P array, the
// first M x N of more dimensions.
const char* imageArgumentCheck(const mxArray* image, const char* notDouble, bool uint8Too = false);

struct AnalysisImage {
  ImageShape shape;
  std::vector<std::uint8_t> octets;  // each element truncated, its low 8 bits
  analysis::ImageView view() const {
    return {shape.rows, shape.columns, shape.planes, octets};
  }
};
// A double image read like the cipher functions read theirs, or the octets of a uint8 one.
AnalysisImage readAnalysisImage(const mxArray* image);

// Whether the argument is a real double scalar holding a whole number 0 <= v <= 2^53.
bool isWholeNumber(const mxArray* value);
std::uint64_t readWholeNumber(const mxArray* value);

// Whether the argument is a character row vector (or empty), and its text.
bool isText(const mxArray* value);
std::string readText(const mxArray* value);

// Result arrays.
mxArray* rowOf(const std::vector<double>& values);
mxArray* logicalMatrix(std::size_t rows, std::size_t columns, const std::vector<bool>& values);
// The significance levels as a row, and an interval per level as a 3 x 2 matrix [low high].
mxArray* significanceLevels();
mxArray* intervalsOf(const std::array<analysis::Interval, 3>& intervals);
// planes x 3 logical: whether each plane's value passes the criterion of each level.
mxArray* passesOf(const std::vector<double>& values,
                  const std::array<analysis::Criterion, 3>& criteria);
mxArray* structOf(const std::vector<std::pair<const char*, mxArray*>>& fields);

// Gives the caller the results it asked for (at least the first) and frees the others.
void handOver(std::span<mxArray* const> results, int nlhs, mxArray* plhs[]);

// Runs a function's checks and body: the text of the first failed check ends the call, then
// body(results, interruption) fills every result, handing `interruption` to whatever runs
// cipher rounds (or body(results, host), with the HostInterruption itself); its failure, or a
// Ctrl-C, ends the call once its buffers are freed.
template <std::size_t Results, class Checks, class Body>
void runAnalysisFunction(int nlhs, mxArray* plhs[], Checks&& checks, Body&& body) {
  if (const char* failed = checks()) {
    mexErrMsgTxt(failed);
    return;
  }
  std::array<mxArray*, Results> results{};
  HostInterruption host;
  const HostMessage failure = failureOf([&] {
    // A body that calls into the host (mex/handle_cipher.h) takes the HostInterruption itself.
    if constexpr (std::is_invocable_v<Body&, std::array<mxArray*, Results>&, HostInterruption&>)
      body(results, host);
    else
      body(results, host.interruption());
  });
  if (failure.interrupted()) host.endCall();
  if (!failure.empty()) {
    mexErrMsgTxt(failure.text());
    return;
  }
  handOver(results, nlhs, plhs);
}

}  // namespace chaosmix::frontend
