# SPDX-License-Identifier: BSD-3-Clause
# Reading mex/sources.txt, the list of what each MEX function compiles and the flags it needs
# (its format is described there). Used by mex/ and octave/, also in script mode (cmake -P).

# chaosmix_read_mex_sources(<file> <prefix>): each variable NAME of the file as the list
# <prefix>NAME in the caller's scope, and <prefix>VARIABLES: the names.
# In a configuration, a change of the file configures again.
function(chaosmix_read_mex_sources file prefix)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endif()
  file(READ ${file} text)
  string(REGEX REPLACE "\\\\\r?\n" " " text "${text}")  # continuation lines
  # One element per line: no list separator of CMake's may stay in the text.
  string(REPLACE ";" "\\;" text "${text}")
  string(REGEX REPLACE "\r?\n" ";" lines "${text}")
  set(names)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*(.*)$")
      message(FATAL_ERROR "${file}: not a NAME = WORD... line: ${line}")
    endif()
    set(name ${CMAKE_MATCH_1})
    separate_arguments(words UNIX_COMMAND "${CMAKE_MATCH_2}")
    set(${prefix}${name} ${words} PARENT_SCOPE)
    list(APPEND names ${name})
  endforeach()
  set(${prefix}VARIABLES ${names} PARENT_SCOPE)
endfunction()

# chaosmix_expand_mex_sources(<out> <root> <word>...): the paths relative to <root> the words
# stand for, DIR/*.ext expanded (in name order); every path must exist. In a configuration, a
# file added to or removed from such a directory configures again.
function(chaosmix_expand_mex_sources out root)
  set(configure_depends CONFIGURE_DEPENDS)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(configure_depends)
  endif()
  set(paths)
  foreach(word IN LISTS ARGN)
    if(word MATCHES "\\*")
      file(GLOB matches ${configure_depends} RELATIVE ${root} ${root}/${word})
      if(NOT matches)
        message(FATAL_ERROR "mex/sources.txt: nothing matches ${word}")
      endif()
      list(SORT matches)
      list(APPEND paths ${matches})
    elseif(EXISTS ${root}/${word})
      list(APPEND paths ${word})
    else()
      message(FATAL_ERROR "mex/sources.txt: no file ${word}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES paths)
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# chaosmix_mex_package_files(<out> <root>): every file the Octave package carries from
# <root>/mex/sources.txt (the list itself, the headers and every function's sources), relative to
# <root>.
function(chaosmix_mex_package_files out root)
  chaosmix_read_mex_sources(${root}/mex/sources.txt list_)
  set(words ${list_MEX_HEADERS})
  foreach(name IN LISTS list_MEX_FUNCTIONS)
    list(APPEND words ${list_${name}})
  endforeach()
  chaosmix_expand_mex_sources(files ${root} mex/sources.txt ${words})
  set(${out} ${files} PARENT_SCOPE)
endfunction()
