// SPDX-License-Identifier: BSD-3-Clause
#include "fold/fold_front_end.h"

#include <chaosmix/fold.h>

#include "common/truncate.h"
#include "fold/cells.h"
#include "fold/driver.h"
#include "mex/arguments.h"

#include <array>
#include <vector>

namespace chaosmix {

namespace {

using frontend::HostMessage;

// The two texts in which foldmix and foldunmix differ.
struct KeyMessages {
  // Each points at a string literal, so the struct owns no storage of its own.
  const char* notDouble;
  const char* notSixteen;
};

// Only encryption and decryption are told apart; the two pairs differ in wording alone.
KeyMessages keyMessages(FoldDirection direction) {
  if (direction == FoldDirection::encrypt)
    return {"Elements in second matrix should be of double type.",
            "Key should be 16 bits in length."};
  return {"Elements in second matrix should be double type.", "Key should be 16 bits of length."};
}

// The planes a colour image is read from; gray images have one.
std::size_t planesRead(const frontend::ImageShape& shape) { return shape.planes == 1 ? 1 : 3; }

// The checks in their order; the text of the first that fails, or null.
const char* firstFailedCheck(FoldDirection direction, int nlhs, int nrhs, const mxArray* prhs[]) {
  // The order of the checks decides which text a caller sees, and the argument count comes first
  // so prhs[0..2] are read only when they exist.
  if (nrhs < 3) return frontend::kTooFewArgumentsMessage;
  if (nlhs > 1) return frontend::kTooManyOutputsMessage;
  const mxArray* image = prhs[0];
  const mxArray* rounds = prhs[1];
  const mxArray* key = prhs[2];
  const KeyMessages messages = keyMessages(direction);
  if (!mxIsDouble(image)) return "Elements in matrix should be of double type.";
  if (!mxIsDouble(rounds)) return "Elements in second matrix should be of double type.";
  // The rounds check above uses one fixed text, while the key's two checks use the direction's
  // wording.
  if (!mxIsDouble(key)) return messages.notDouble;
  if (!frontend::holdsSixteenElements(key)) return messages.notSixteen;
  // The checks below guard what the host's arrays can hold beyond what the cipher expects.
  if (frontend::anySparse(image, rounds, key)) return frontend::kSparseMessage;
  // Rejected here so run never reads a round count from an empty array.
  if (mxGetNumberOfElements(rounds) == 0) return frontend::kEmptyRoundCountMessage;
  const frontend::ImageShape shape = frontend::readImageShape(image);
  const std::size_t cells = shape.cells();
  // The cell limit is tested before the planes, so an oversized image reports its size even when
  // it also has two planes.
  if (cells > kFoldMaxCells) return kFoldTooLargeMessage;
  if (shape.planes == 2) return "Colour images should have three planes.";
  // An empty image skips the element check; run returns an empty array for it.
  const bool hasCells = cells != 0 && shape.planes != 0;
  // saturatingProduct keeps the expected element count from wrapping, so the comparison cannot
  // pass a short array.
  if (hasCells &&
      mxGetNumberOfElements(image) < frontend::saturatingProduct(cells, planesRead(shape)))
    return frontend::kNoElementsMessage;
  return nullptr;
}

// Everything that owns memory happens here; the caller raises host errors afterwards.
HostMessage run(FoldDirection direction, mxArray* plhs[], const mxArray* prhs[]) {
  return frontend::failureOf([&] {
    const frontend::ImageShape shape = frontend::readImageShape(prhs[0]);
    const std::int32_t rounds = frontend::readRoundCount(prhs[1]);
    CipherKey key = frontend::readKey(prhs[2]);  // the driver reverses it between rounds

    const std::array<mwSize, 3> dims{static_cast<mwSize>(shape.rows),
                                      static_cast<mwSize>(shape.columns),
                                      static_cast<mwSize>(shape.planes)};
    // The result takes the input's three extents, planes included, before the empty test, so an
    // image with no cell still returns an array of its shape.
    plhs[0] = mxCreateNumericArray(3, dims.data(), mxDOUBLE_CLASS, mxREAL);
    const std::size_t n = shape.cells();
    if (n == 0 || shape.planes == 0) return;  // no cell: the empty result, no cipher

    const double* in = mxGetPr(prhs[0]);
    double* out = mxGetPr(plhs[0]);
    // The checks leave one plane for gray and three or more for colour; only the first three
    // planes are read.
    const CellKind kind = shape.planes == 1 ? CellKind::gray : CellKind::colour;
    std::vector<std::int32_t> cells(n);
    if (kind == CellKind::gray) {
      // Each double sample is cut to an octet by truncateToOctet before packing.
      for (std::size_t k = 0; k < n; ++k) cells[k] = truncateToOctet(in[k]);
    } else {
      for (std::size_t k = 0; k < n; ++k)
        cells[k] = fold::packColour(truncateToOctet(in[k]), truncateToOctet(in[n + k]),
                                    truncateToOctet(in[2 * n + k]));
    }
    const auto M = static_cast<std::int32_t>(shape.rows);
    const auto N = static_cast<std::int32_t>(shape.columns);
    if (direction == FoldDirection::encrypt)
      fold::foldEncryptRounds(cells, key, M, N, kind, rounds);
    else
      fold::foldDecryptRounds(cells, key, M, N, kind, rounds);
    // Cells return to doubles in the same plane-after-plane order they were read in.
    for (std::size_t k = 0; k < n; ++k) {
      const fold::PlaneOctets octets = fold::unpackCell(cells[k]);
      out[k] = octets.p1;
      if (kind == CellKind::colour) {
        out[n + k] = octets.p2;
        out[2 * n + k] = octets.p3;
      }
    }
  });
}

}  // namespace

void foldFrontEnd(FoldDirection direction, int nlhs, mxArray* plhs[], int nrhs,
                  const mxArray* prhs[]) {
  if (const char* failed = firstFailedCheck(direction, nlhs, nrhs, prhs)) {
    mexErrMsgTxt(failed);
    return;
  }
  // run reports failure as a message, and the host error is raised only after it has returned.
  const HostMessage failure = run(direction, plhs, prhs);
  if (!failure.empty()) mexErrMsgTxt(failure.text());
}

}  // namespace chaosmix
