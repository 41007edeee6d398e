# SPDX-License-Identifier: BSD-3-Clause
# Installs chaosmix's libraries of one kind, static or shared (SHARED), into WORK/prefix, checks
# what was installed, then configures, builds and runs the consumer project CONSUMER against it.
#
# When the build BUILD_DIR is of that kind (BUILD_SHARED, its BUILD_SHARED_LIBS), BUILD_DIR itself
# is installed, the tool with it when WITH_CLI. Otherwise the libraries are configured from
# SOURCE_DIR and built anew in WORK/library (kept, so later runs rebuild only what changed), with
# the analysis but without the tool or any developer part.
#
# The checks: every public header of the source tree and the generated export headers installed;
# no path of the source tree SOURCE_DIR in any file, binaries included, when CHECK_PATHS; the
# version rule; the installed tool finds its demo images. Static: the archives. Shared: each
# library installed as lib<name>.so.<version> with the soname lib<name>.so.<major>.<minor> (readelf)
# and the links of both names, no archive, nothing of the ciphers' internals exported (nm), and
# the consumer loading the shared library.
cmake_minimum_required(VERSION 3.25)
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${prefix} ${WORK}/consumer ${WORK}/demo)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

if(BUILD_SHARED STREQUAL SHARED)
  set(installed_build ${BUILD_DIR})
else()
  set(installed_build ${WORK}/library)
  set(WITH_CLI OFF)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${installed_build} -G ${GENERATOR}
      -DBUILD_SHARED_LIBS=${SHARED} -DBUILD_TESTING=OFF -DCHAOSMIX_BUILD_CLI=OFF
      -DCHAOSMIX_BUILD_MEX=OFF -DCHAOSMIX_BUILD_BENCH=OFF -DCHAOSMIX_BUILD_PYTHON=OFF
      -DCHAOSMIX_BUILD_FUZZ=OFF
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}"
      -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
  run(${CMAKE_COMMAND} --build ${installed_build} -j2)
endif()
run(${CMAKE_COMMAND} --install ${installed_build} --prefix ${prefix})

# What a consumer relies on is where GNUInstallDirs puts it.
file(GLOB_RECURSE installed RELATIVE ${prefix} LIST_DIRECTORIES false ${prefix}/*)
file(GLOB public_headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/include/chaosmix/*.h)
set(expected ${public_headers} include/chaosmix/export.h include/chaosmix/attack_export.h
    include/chaosmix/analysis_export.h include/chaosmix/randomness_export.h
    share/doc/chaosmix/LICENSE)
if(WITH_CLI)
  list(APPEND expected bin/chaosmix share/chaosmix/camera.png share/chaosmix/astronaut.png)
endif()
foreach(file IN LISTS expected)
  if(NOT file IN_LIST installed)
    message(FATAL_ERROR "not installed: ${file} (installed: ${installed})")
  endif()
endforeach()
set(libraries chaosmix chaosmix_attack chaosmix_analysis chaosmix_randomness)
set(patterns "lib[^/]*/cmake/chaosmix/chaosmix-config\\.cmake"
             "lib[^/]*/cmake/chaosmix/chaosmix-config-version\\.cmake")
foreach(library IN LISTS libraries)
  if(SHARED)
    list(APPEND patterns "lib[^/]*/lib${library}\\.so\\.[0-9]+\\.[0-9]+\\.[0-9]+"
                         "lib[^/]*/lib${library}\\.so\\.[0-9]+\\.[0-9]+"
                         "lib[^/]*/lib${library}\\.so")
  else()
    list(APPEND patterns "lib[^/]*/lib${library}\\.a")
  endif()
endforeach()
foreach(pattern IN LISTS patterns)
  set(found ${installed})
  list(FILTER found INCLUDE REGEX "^${pattern}$")
  if(NOT found)
    message(FATAL_ERROR "not installed: ${pattern} (installed: ${installed})")
  endif()
endforeach()
set(archives ${installed})
list(FILTER archives INCLUDE REGEX "\\.a$")
if(SHARED AND archives)
  message(FATAL_ERROR "a shared build installed archives: ${archives}")
endif()

# No path of the source tree (nor of the build tree or prefix inside it) in any installed file:
# text, archives, libraries and executables with their debug information alike.
if(NOT CHECK_PATHS)
  message(STATUS "sanitizer build: installed files are not checked for source paths")
endif()
foreach(file IN LISTS installed)
  if(IS_SYMLINK ${prefix}/${file})
    continue()
  endif()
  file(STRINGS ${prefix}/${file} strings)
  string(FIND "${strings}" "${SOURCE_DIR}" at)
  if(CHECK_PATHS AND NOT at EQUAL -1)
    message(FATAL_ERROR "${file} holds the source path ${SOURCE_DIR}")
  endif()
  if(file MATCHES "\\.cmake$")
    file(READ ${prefix}/${file} text)
    if(text MATCHES "chaosmix_flags|_objects|_internal")
      message(FATAL_ERROR "${file} exports a build-only target")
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

# The shared libraries: the soname carries the major and minor version (the ABI may change with
# the minor version before 1.0), and the dynamic symbol table holds the public interface only.
if(SHARED)
  find_program(READELF NAMES readelf llvm-readelf REQUIRED)
  find_program(NM NAMES nm llvm-nm REQUIRED)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" abi_version ${installed_version})
  foreach(library IN LISTS libraries)
    file(GLOB file ${prefix}/lib*/lib${library}.so.${installed_version})
    if(NOT file)
      message(FATAL_ERROR "lib${library}.so.${installed_version} not installed")
    endif()
    execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dynamic
                    COMMAND_ERROR_IS_FATAL ANY)
    if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[lib${library}\\.so\\.${abi_version}\\]")
      message(FATAL_ERROR "lib${library}: no soname lib${library}.so.${abi_version}:\n${dynamic}")
    endif()
    # The internals: the ciphers' building blocks (namespaces chaosmix::cube, chaosmix::fold),
    # the randomness suite's helpers (chaosmix::randomness::detail), and functions of the
    # analysis that no public header declares (its number formatting, SVG charts, table rows).
    execute_process(COMMAND ${NM} -D -C --defined-only ${file} OUTPUT_VARIABLE symbols
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[^\n]*chaosmix::(cube|fold|randomness::detail)::[^\n]*" leaked
           "${symbols}")
    string(REGEX MATCHALL "[^\n]*chaosmix::analysis::(formatNumber|histogramSvg|makeRow)\\([^\n]*"
           leaked_analysis "${symbols}")
    if(leaked OR leaked_analysis)
      message(FATAL_ERROR "lib${library} exports internals:\n${leaked}${leaked_analysis}")
    endif()
  endforeach()
  # What the public headers declare is there.
  file(GLOB file ${prefix}/lib*/libchaosmix.so.${installed_version})
  execute_process(COMMAND ${NM} -D -C --defined-only ${file} OUTPUT_VARIABLE symbols
                  COMMAND_ERROR_IS_FATAL ANY)
  foreach(symbol "chaosmix::cubeEncrypt(" "chaosmix::FoldCipher::FoldCipher("
                 "chaosmix::CubeCipher::decrypt(")
    string(FIND "${symbols}" "${symbol}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "libchaosmix does not export ${symbol}")
    endif()
  endforeach()
endif()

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
if(SHARED)
  execute_process(COMMAND ${READELF} -d ${WORK}/consumer/consumer OUTPUT_VARIABLE dynamic
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libchaosmix\\.so\\.${abi_version}\\]")
    message(FATAL_ERROR "the consumer does not load libchaosmix.so.${abi_version}:\n${dynamic}")
  endif()
endif()
run(${WORK}/consumer/consumer)
