# SPDX-License-Identifier: BSD-3-Clause
# Installs the build BUILD_DIR into WORK/prefix, checks what was installed (no path of the source
# tree SOURCE_DIR in any file, binaries included, when CHECK_PATHS; the version rule; the
# installed tool finds its demo images), then configures, builds and runs the consumer project
# CONSUMER against it.
cmake_minimum_required(VERSION 3.25)
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What a consumer relies on is where GNUInstallDirs puts it.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
set(expected include/chaosmix/cube.h include/chaosmix/fold.h include/chaosmix/key.h
    include/chaosmix/analysis.h share/doc/chaosmix/LICENSE)
if(WITH_CLI)
  list(APPEND expected bin/chaosmix share/chaosmix/camera.png share/chaosmix/astronaut.png)
endif()
foreach(file IN LISTS expected)
  if(NOT file IN_LIST installed)
    message(FATAL_ERROR "not installed: ${file} (installed: ${installed})")
  endif()
endforeach()
foreach(pattern "lib[^/]*/libchaosmix\\.a" "lib[^/]*/libchaosmix_analysis\\.a"
        "lib[^/]*/cmake/chaosmix/chaosmix-config\\.cmake"
        "lib[^/]*/cmake/chaosmix/chaosmix-config-version\\.cmake")
  set(found ${installed})
  list(FILTER found INCLUDE REGEX "^${pattern}$")
  if(NOT found)
    message(FATAL_ERROR "not installed: ${pattern} (installed: ${installed})")
  endif()
endforeach()

# No path of the source tree (nor of the build tree or prefix inside it) in any installed file:
# text, archives and executables with their debug information alike.
if(NOT CHECK_PATHS)
  message(STATUS "sanitizer build: installed files are not checked for source paths")
endif()
foreach(file IN LISTS installed)
  file(STRINGS ${prefix}/${file} strings)
  string(FIND "${strings}" "${SOURCE_DIR}" at)
  if(CHECK_PATHS AND NOT at EQUAL -1)
    message(FATAL_ERROR "${file} holds the source path ${SOURCE_DIR}")
  endif()
  if(file MATCHES "\\.cmake$")
    file(READ ${prefix}/${file} text)
    if(text MATCHES "chaosmix_flags")
      message(FATAL_ERROR "${file} exports the build-only target chaosmix_flags")
    endif()
  endif()
endforeach()

# The version rule: before 1.0 the minor version must match.
file(GLOB version_file ${prefix}/lib*/cmake/chaosmix/chaosmix-config-version.cmake)
include(${version_file})
set(installed_version ${PACKAGE_VERSION})
foreach(case "0.1;TRUE" "0.1.0;TRUE" "0.2;FALSE" "1.0;FALSE" "0.0.9;FALSE")
  list(GET case 0 PACKAGE_FIND_VERSION)
  list(GET case 1 want)
  string(REPLACE "." ";" parts "${PACKAGE_FIND_VERSION}.0.0")
  list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
  list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
  list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
  include(${version_file})
  if(NOT PACKAGE_VERSION_COMPATIBLE STREQUAL want)
    message(FATAL_ERROR "version ${installed_version} for a request of ${PACKAGE_FIND_VERSION}: "
                        "compatible ${PACKAGE_VERSION_COMPATIBLE}, expected ${want}")
  endif()
endforeach()

# The installed tool finds its images next to itself, wherever the prefix is.
if(WITH_CLI)
  run(${prefix}/bin/chaosmix demo --rounds 1 --out ${WORK}/demo)
  if(NOT EXISTS ${WORK}/demo/camera-fold-decrypted.png)
    message(FATAL_ERROR "the installed tool's demo wrote no images")
  endif()
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/consumer -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${WORK}/consumer/consumer)
