# SPDX-License-Identifier: BSD-3-Clause
# cmake -P package_reproducible.cmake: packs the Octave package twice, a second apart, from
# stage directories of different names, and fails unless both tarballs are the same octets.
#   SOURCE_DIR, DESCRIPTION, DATE  as for make_package.cmake
#   WORK_DIR                       a scratch directory
file(REMOVE_RECURSE ${WORK_DIR})
foreach(run first second)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DSTAGE_DIR=${WORK_DIR}/stage-${run}
            -DDESCRIPTION=${DESCRIPTION} -DDATE=${DATE} -DOUTPUT=${WORK_DIR}/${run}.tar.gz
            -P ${SOURCE_DIR}/octave/make_package.cmake
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "packing (${run}) failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/first.tar.gz
                        ${WORK_DIR}/second.tar.gz RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "two packings of the same sources differ")
endif()
file(SHA256 ${WORK_DIR}/first.tar.gz digest)
message(STATUS "both packings give ${digest}")
