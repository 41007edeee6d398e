# SPDX-License-Identifier: BSD-3-Clause
# Configures SOURCE_DIR into WORK with every option off, builds and installs it: the library must
# need nothing but CMake and the compiler (with its thread support), so no find_package (but
# Threads), find_program, find_library or find_path of the project may run, and only the headers of what was built (the ciphers and the
# attacks, not the analysis) are installed. The build directory is kept, so later runs rebuild
# only what changed.
# Then configures the deliverables alone (the analysis and the tool, no tests, MEX files,
# benchmarks, fuzz targets or Python package): nothing may look for what only those need.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK})
set(developer_parts -DBUILD_TESTING=OFF -DCHAOSMIX_BUILD_PYTHON=OFF -DCHAOSMIX_BUILD_MEX=OFF
    -DCHAOSMIX_BUILD_BENCH=OFF -DCHAOSMIX_BUILD_FUZZ=OFF)

string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source_pattern "${SOURCE_DIR}")

# configure(<build directory> <option>...): configures with a trace of every command; returns
# in `finds` the find_* calls run from the project's own files, one "file(line): call" each.
function(configure build)
  set(trace ${WORK}/configure-trace.txt)
  file(REMOVE ${trace})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
            -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
            "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
            ${ARGN} --trace-expand --trace-redirect=${trace}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring ${build} failed (${result})")
  endif()
  file(STRINGS ${trace} lines REGEX "^${source_pattern}/[^(]*\\([0-9]+\\): +find_[a-z]+\\(")
  set(finds ${lines} PARENT_SCOPE)
endfunction()

configure(${WORK}/build -DCHAOSMIX_BUILD_ANALYSIS=OFF -DCHAOSMIX_BUILD_CLI=OFF ${developer_parts})
# The compiler's own thread support (a preparation may run on two threads) is no dependency.
list(FILTER finds EXCLUDE REGEX ": +find_package\\(Threads ")
if(finds)
  list(JOIN finds "\n" finds)
  message(FATAL_ERROR "with every option off the project still looks for:\n${finds}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build -j2 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the library alone failed (${result})")
endif()
file(REMOVE_RECURSE ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${WORK}/build --prefix ${WORK}/prefix
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installing the library alone failed (${result})")
endif()
file(GLOB headers RELATIVE ${WORK}/prefix/include/chaosmix ${WORK}/prefix/include/chaosmix/*)
set(expected attack.h attack_export.h cipher.h cube.h export.h fold.h image_cipher.h image_layout.h
    interruption.h key.h prepare_options.h)
if(NOT headers STREQUAL expected)
  message(FATAL_ERROR "the library alone installed the headers ${headers}, not ${expected}")
endif()

# The deliverables: their own dependencies only, found from their own directories.
configure(${WORK}/deliverables -DCHAOSMIX_BUILD_ANALYSIS=ON -DCHAOSMIX_BUILD_CLI=ON
          ${developer_parts})
set(developer_dirs "tests|mex|octave|python|bench|fuzz")
set(developer_dependencies
    "GTest|benchmark|Python3?|pybind11|MKOCTFILE|OCTAVE_CLI|CHAOSMIX_CHROMIUM")
set(developer_finds ${finds})
list(FILTER developer_finds INCLUDE REGEX
     "^${source_pattern}/(${developer_dirs})/|[( ](${developer_dependencies})[ )]")
if(developer_finds)
  list(JOIN developer_finds "\n" developer_finds)
  message(FATAL_ERROR
          "without the developer parts the project still looks for:\n${developer_finds}")
endif()
if(NOT finds MATCHES "find_package\\(PNG")
  message(FATAL_ERROR "the deliverables' configure ran no find of the tool's libraries: the "
                      "trace is not what this test reads")
endif()
