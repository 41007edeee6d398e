# SPDX-License-Identifier: BSD-3-Clause
# The library, analysis and MEX sources stay ISO C++ that MATLAB's compilers (MSVC, Apple clang,
# GCC) all build: no compiler extensions that -Wpedantic lets through or only some compilers
# know (128-bit integer types, GNU attributes, builtins, inline assembly, intrinsics).
# cmake -DSOURCE_DIR=<source tree> -P portable_sources_check.cmake
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/cube/*.cpp ${SOURCE_DIR}/cube/*.h ${SOURCE_DIR}/fold/*.cpp ${SOURCE_DIR}/fold/*.h
  ${SOURCE_DIR}/common/*.cpp ${SOURCE_DIR}/common/*.h ${SOURCE_DIR}/mex/*.cpp ${SOURCE_DIR}/mex/*.h
  ${SOURCE_DIR}/analysis/*.cpp ${SOURCE_DIR}/analysis/*.h ${SOURCE_DIR}/include/*.h)
string(JOIN "|" extensions __int128 __builtin_ gnu:: clang:: msvc:: __attribute__ __declspec
       __forceinline __restrict __asm __extension__ __typeof "intrin\\.h" "_mm_[a-z]")
set(failures "")
foreach(source IN LISTS sources)
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "${extensions}")
  foreach(line IN LISTS lines)
    string(APPEND failures "${source}: ${line}\n")
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "compiler extensions in portable sources:\n${failures}")
endif()
list(LENGTH sources count)
message(STATUS "${count} portable sources free of compiler extensions")
