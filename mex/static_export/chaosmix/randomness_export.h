// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The export header of chaosmix_randomness for the builds that compile the library's sources
// straight into each MEX file (octave/build_mex.m, the Octave package's Makefile): nothing is
// exported from a shared library or imported into one, so the macro is empty, as in the header
// that CMake generates into its build tree for a static build.
#define CHAOSMIX_RANDOMNESS_EXPORT
