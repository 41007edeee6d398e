# SPDX-License-Identifier: BSD-3-Clause
# cmake -P make_package.cmake: stages the Octave package and packs it reproducibly.
#   SOURCE_DIR  the repository root
#   STAGE_DIR   an empty directory to stage in (its chaosmix/ is the package)
#   DESCRIPTION the configured DESCRIPTION file
#   DATE        the release date (YYYY-MM-DD): every file's time in the tarball
#   OUTPUT      the .tar.gz to write
# Two runs on the same sources give the same octets: the files are packed in name order, with
# the release date as their time, owner and group 0, modes 644 and 755, and gzip stores no
# name or time (GNU tar and gzip).
set(package ${STAGE_DIR}/chaosmix)
file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${package}/inst ${package}/src)

function(stage destination)
  file(COPY ${ARGN} DESTINATION ${destination}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

stage(${package} ${DESCRIPTION} ${SOURCE_DIR}/octave/package/INDEX)
# Octave's packages carry their licence as COPYING: the repository's own LICENSE.
file(READ ${SOURCE_DIR}/LICENSE licence)
file(WRITE ${package}/COPYING "${licence}")
# chaosmix-tst: the package's own tests; pkg installs it with the compiled files, and pkg test
# runs it.
stage(${package}/src ${SOURCE_DIR}/octave/package/Makefile
      ${SOURCE_DIR}/octave/package/chaosmix-tst)
# The help files (with the tests that `test NAME` and `pkg test chaosmix` run), PKG_ADD and
# PKG_DEL (imread then finds the sample images by name), the sample images and their attribution.
file(GLOB help_files ${SOURCE_DIR}/octave/*.m)
list(REMOVE_ITEM help_files ${SOURCE_DIR}/octave/build_mex.m)
stage(${package}/inst ${help_files} ${SOURCE_DIR}/octave/PKG_ADD ${SOURCE_DIR}/octave/PKG_DEL
      ${SOURCE_DIR}/data/camera.png ${SOURCE_DIR}/data/astronaut.png)
file(READ ${SOURCE_DIR}/data/README.md attribution)
file(WRITE ${package}/inst/IMAGES.md "${attribution}")
# The sources the MEX functions compile and the headers they include, as mex/sources.txt lists
# them (the Makefile reads it too), in the repository's layout.
include(${SOURCE_DIR}/cmake/mex_sources.cmake)
chaosmix_mex_package_files(files ${SOURCE_DIR})
foreach(file IN LISTS files)
  get_filename_component(dir ${file} DIRECTORY)
  stage(${package}/src/${dir} ${SOURCE_DIR}/${file})
endforeach()

find_program(TAR NAMES gtar tar)
find_program(GZIP gzip)
if(NOT TAR OR NOT GZIP)
  message(FATAL_ERROR "packing needs GNU tar and gzip")
endif()
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
execute_process(
  COMMAND ${TAR} --sort=name --format=gnu --mtime=${DATE}T00:00:00Z --owner=0 --group=0
          --numeric-owner --mode=u+rw,go=rX,a-s -cf - chaosmix
  COMMAND ${GZIP} -9 -n
  WORKING_DIRECTORY ${STAGE_DIR}
  OUTPUT_FILE ${OUTPUT}.part
  RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "packing ${OUTPUT} failed (${results})")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
