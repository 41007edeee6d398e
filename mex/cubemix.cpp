// SPDX-License-Identifier: BSD-3-Clause
// The cubemix deliverable: cube-permutation encryption of a gray image.
#include "mex/cube_front_end.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  chaosmix::cubeFrontEnd(chaosmix::Direction::encrypt, nlhs, plhs, nrhs, prhs);
}
