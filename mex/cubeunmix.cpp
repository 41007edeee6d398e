// SPDX-License-Identifier: BSD-3-Clause
// The cubeunmix deliverable: cube-permutation decryption of a gray image.
#include "mex/cube_front_end.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  chaosmix::cubeFrontEnd(chaosmix::Direction::decrypt, nlhs, plhs, nrhs, prhs);
}
