// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The floating-point rules every ciphertext depends on, carried by the code itself: included
// first in each translation unit whose arithmetic must be evaluated exactly as written.
//
// Every intermediate double is rounded on its own, in the grouping the algorithms give. A fused
// multiply-add (contraction) rounds once where two roundings are required, and fast-math
// reorders, re-associates and drops special values; either changes ciphertexts.

#if defined(__FAST_MATH__) || defined(_M_FP_FAST)
#error "chaosmix refuses fast-math (-ffast-math, -Ofast, /fp:fast): ciphertexts need every rounding"
#endif

#if defined(__clang__)
// Clang honours the standard pragma for the rest of the translation unit.
#pragma STDC FP_CONTRACT OFF
#elif defined(_MSC_VER)
// MSVC's own spelling; /fp:precise (not /fp:fast) is still required, as MSVC's contraction
// rules differ by version.
#pragma fp_contract(off)
#elif defined(__GNUC__)
// GCC (12 at least) does not implement the standard pragma: it ignores it, with a
// -Wunknown-pragmas warning under -Wall, and contracts by default even in ISO C++ modes. Its
// contraction is governed only by the command line: every build of chaosmix passes
// -ffp-contract=off (CMake's chaosmix_flags, mex/CMakeLists.txt, octave/build_mex.m).
// #pragma GCC optimize("fp-contract=off") would work, but GCC documents that pragma as unfit
// for production code, and it blocks inlining between functions with differing options.
#endif
