// SPDX-License-Identifier: BSD-3-Clause
#include "mex/fold_front_end.h"

#include <chaosmix/image_cipher.h>

#include "mex/arguments.h"
#include "mex/host_interruption.h"

#include <array>
#include <vector>

namespace chaosmix {

namespace {

using frontend::HostMessage;

// The two texts in which foldmix and foldunmix differ.
struct KeyMessages {
  const char* notDouble;
  const char* notSixteen;
};

KeyMessages keyMessages(Direction direction) {
  if (direction == Direction::encrypt)
    return {"Elements in second matrix should be of double type.",
            "Key should be 16 bits in length."};
  return {"Elements in second matrix should be double type.", "Key should be 16 bits of length."};
}

// The planes a colour image is read from; gray images have one.
std::size_t planesRead(const frontend::ImageShape& shape) { return shape.planes == 1 ? 1 : 3; }

// The checks in their order; the text of the first that fails, or null.
const char* firstFailedCheck(Direction direction, int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nrhs < 3) return frontend::kTooFewArgumentsMessage;
  if (nlhs > 1) return frontend::kTooManyOutputsMessage;
  const mxArray* image = prhs[0];
  const mxArray* rounds = prhs[1];
  const mxArray* key = prhs[2];
  const KeyMessages messages = keyMessages(direction);
  if (!mxIsDouble(image)) return "Elements in matrix should be of double type.";
  if (!mxIsDouble(rounds)) return "Elements in second matrix should be of double type.";
  if (!mxIsDouble(key)) return messages.notDouble;
  if (!frontend::holdsSixteenElements(key)) return messages.notSixteen;
  // The checks below guard what the host's arrays can hold beyond what the cipher expects.
  if (frontend::anySparse(image, rounds, key)) return frontend::kSparseMessage;
  if (mxGetNumberOfElements(rounds) == 0) return frontend::kEmptyRoundCountMessage;
  const frontend::ImageShape shape = frontend::readImageShape(image);
  const std::size_t cells = shape.cells();
  if (cells > kFoldMaxCells) return kFoldTooLargeMessage;
  if (shape.planes == 2) return "Colour images should have three planes.";
  const bool hasCells = cells != 0 && shape.planes != 0;
  if (hasCells &&
      mxGetNumberOfElements(image) < frontend::saturatingProduct(cells, planesRead(shape)))
    return frontend::kNoElementsMessage;
  return nullptr;
}

// Everything that owns memory happens here; the caller raises host errors afterwards.
HostMessage run(Direction direction, mxArray* plhs[], const mxArray* prhs[],
               frontend::HostInterruption& host) {
  return frontend::failureOf([&] {
    const frontend::ImageShape shape = frontend::readImageShape(prhs[0]);
    const std::int32_t rounds = frontend::readRoundCount(prhs[1]);
    const CipherKey key = frontend::readKey(prhs[2]);

    const std::array<mwSize, 3> dims{static_cast<mwSize>(shape.rows),
                                      static_cast<mwSize>(shape.columns),
                                      static_cast<mwSize>(shape.planes)};
    plhs[0] = mxCreateNumericArray(3, dims.data(), mxDOUBLE_CLASS, mxREAL);
    const std::size_t n = shape.cells();
    if (n == 0 || shape.planes == 0) return;  // no cell: the empty result, no cipher

    const std::vector<std::uint8_t> octets =
        frontend::readOctets(prhs[0], n * planesRead(shape));
    if (rounds <= 0) {  // no round: the image's octets unchanged
      frontend::writeOctets(octets, plhs[0]);
      return;
    }
    const BuiltinCipher cipher =
        BuiltinCipher::forOneCall(Cipher::fold, key,
                                  {shape.rows, shape.columns, planesRead(shape)}, rounds,
                                  direction)
            .withInterruption(host.interruption());
    frontend::writeOctets(cipher.run(direction, octets), plhs[0]);
  });
}

}  // namespace

void foldFrontEnd(Direction direction, int nlhs, mxArray* plhs[], int nrhs,
                  const mxArray* prhs[]) {
  if (const char* failed = firstFailedCheck(direction, nlhs, nrhs, prhs)) {
    mexErrMsgTxt(failed);
    return;
  }
  frontend::HostInterruption host;
  const HostMessage failure = run(direction, plhs, prhs, host);
  if (failure.interrupted()) host.endCall();
  if (!failure.empty()) mexErrMsgTxt(failure.text());
}

}  // namespace chaosmix
