# SPDX-License-Identifier: BSD-3-Clause
# The files given load libtiff, libjpeg and libcrypto only when they need them: none of the three
# is among their NEEDED entries, so the process's start does not load them.
#   cmake -DREADELF=... -DFILES="a;b" -P not_needed_at_start.cmake
set(failures "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${READELF} -d ${file} failed")
  endif()
  if(NOT dynamic MATCHES "NEEDED")
    message(FATAL_ERROR "${file}: no NEEDED entries read")
  endif()
  string(REGEX MATCHALL "NEEDED[^\n]*\\[(libtiff|libjpeg|libcrypto)[^]]*\\]" loaded "${dynamic}")
  if(loaded)
    string(APPEND failures "${file}: ${loaded}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "loaded at start-up:\n${failures}")
endif()
