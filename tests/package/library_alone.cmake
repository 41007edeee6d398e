# SPDX-License-Identifier: BSD-3-Clause
# Configures SOURCE_DIR into WORK with every option off and builds it: the library must need
# nothing but CMake and the compiler, so no find_package, find_program, find_library or find_path
# of the project may run. The build directory is kept, so later runs rebuild only what changed.
cmake_minimum_required(VERSION 3.25)
set(trace ${WORK}/configure-trace.txt)
file(REMOVE ${trace})
file(MAKE_DIRECTORY ${WORK})

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/build -G ${GENERATOR}
          -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
          "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
          -DCHAOSMIX_BUILD_ANALYSIS=OFF -DCHAOSMIX_BUILD_CLI=OFF -DCHAOSMIX_BUILD_PYTHON=OFF -DBUILD_TESTING=OFF -DCHAOSMIX_BUILD_MEX=OFF
          -DCHAOSMIX_BUILD_BENCH=OFF -DCHAOSMIX_BUILD_FUZZ=OFF
          --trace-expand --trace-redirect=${trace}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the library alone failed (${result})")
endif()

string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source_pattern "${SOURCE_DIR}")
file(STRINGS ${trace} finds REGEX "^${source_pattern}/[^(]*\\([0-9]+\\): +find_[a-z]+\\(")
if(finds)
  list(JOIN finds "\n" finds)
  message(FATAL_ERROR "with every option off the project still looks for:\n${finds}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build -j2 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the library alone failed (${result})")
endif()
