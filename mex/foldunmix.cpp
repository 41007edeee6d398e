// SPDX-License-Identifier: BSD-3-Clause
// The foldunmix deliverable: fold-permutation decryption of a gray or colour image.
#include "mex/fold_front_end.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  chaosmix::foldFrontEnd(chaosmix::Direction::decrypt, nlhs, plhs, nrhs, prhs);
}
