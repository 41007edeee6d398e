// SPDX-License-Identifier: BSD-3-Clause
// The foldmix deliverable: fold-permutation encryption of a gray or colour image.
#include "mex/fold_front_end.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  chaosmix::foldFrontEnd(chaosmix::Direction::encrypt, nlhs, plhs, nrhs, prhs);
}
