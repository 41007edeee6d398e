# SPDX-License-Identifier: BSD-3-Clause
# Runs one libFuzzer target for a bounded time over its seed corpus and regression inputs.
# Variables: FUZZER, WORK (the growing corpus, in the build tree), FINDINGS (in the build tree too),
# SEEDS, REGRESSIONS (in the source tree, only read), SECONDS, MAX_LEN. A failing input is
# written to FINDINGS; once fixed, copy it to REGRESSIONS and commit it: the unit tests replay it.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK} ${FINDINGS})
file(GLOB before LIST_DIRECTORIES false ${FINDINGS}/*)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=25 -rss_limit_mb=2560
          -max_len=${MAX_LEN} -print_final_stats=1 -artifact_prefix=${FINDINGS}/
          ${WORK} ${SEEDS} ${REGRESSIONS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  # An input that is already kept as a regression fails again: drop the new copy of it.
  set(knownHashes "")
  file(GLOB known LIST_DIRECTORIES false ${REGRESSIONS}/*)
  foreach(f IN LISTS known)
    file(SHA1 ${f} h)
    list(APPEND knownHashes ${h})
  endforeach()
  file(GLOB now LIST_DIRECTORIES false ${FINDINGS}/*)
  set(new "")
  foreach(f IN LISTS now)
    if(NOT f IN_LIST before)
      file(SHA1 ${f} h)
      if(h IN_LIST knownHashes)
        file(REMOVE ${f})
      else()
        list(APPEND new ${f})
      endif()
    endif()
  endforeach()
  list(JOIN new "\n  " new)
  message(FATAL_ERROR "${FUZZER} found a failing input (exit ${result}); new findings in "
                      "${FINDINGS}:\n  ${new}\nOnce fixed, copy each to ${REGRESSIONS} and "
                      "commit it: the unit tests replay it from then on.")
endif()
