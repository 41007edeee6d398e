# SPDX-License-Identifier: BSD-3-Clause
# Every translation unit of the library and the analysis (front ends aside) includes
# common/fp_rules.h first, and refuses to build under fast-math.
# cmake -DCOMPILER=<c++ compiler> -DSOURCE_DIR=<source tree> -P fp_rules_check.cmake
file(GLOB units RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/cube/*.cpp ${SOURCE_DIR}/fold/*.cpp ${SOURCE_DIR}/common/*.cpp
  ${SOURCE_DIR}/analysis/*.cpp ${SOURCE_DIR}/analysis/randomness/*.cpp)
list(FILTER units EXCLUDE REGEX "_front_end\\.cpp$")
list(LENGTH units count)
if(count LESS 20)
  message(FATAL_ERROR "found only ${count} translation units under ${SOURCE_DIR}")
endif()

set(failures "")
foreach(unit IN LISTS units)
  file(STRINGS ${SOURCE_DIR}/${unit} includes REGEX "^#include")
  list(GET includes 0 first)
  if(NOT first MATCHES "^#include \"common/fp_rules.h\"")
    string(APPEND failures "${unit}: the first include is ${first}\n")
    continue()
  endif()
  # The guard is a preprocessor #error: preprocessing alone must stop with its message.
  execute_process(
    COMMAND ${COMPILER} -std=c++20 -ffast-math -E -I${SOURCE_DIR} -I${SOURCE_DIR}/include
            ${SOURCE_DIR}/${unit} -o ${CMAKE_CURRENT_BINARY_DIR}/fp_rules_check.i
    RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
  if(status EQUAL 0 OR NOT errors MATCHES "chaosmix refuses fast-math")
    string(APPEND failures "${unit}: preprocessed under -ffast-math (status ${status})\n")
  endif()
endforeach()
file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/fp_rules_check.i)

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${count} translation units refuse fast-math")
