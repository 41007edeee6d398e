# SPDX-License-Identifier: BSD-3-Clause
# The installed libraries (chaosmix, chaosmix_attack, chaosmix_analysis, chaosmix_randomness),
# each made of three targets:
#
#   <target>_objects   its compiled sources, an object library. Symbols are hidden by default
#                      (CXX_VISIBILITY_PRESET hidden, VISIBILITY_INLINES_HIDDEN): what a shared
#                      library exports is exactly what its public headers mark with its export
#                      macro, so that the internals (cube/, fold/, the analysis's building
#                      blocks) stay free to change within an ABI version.
#   <target>           the installed library, static or shared as BUILD_SHARED_LIBS says,
#                      chaosmix::<name> in the CMake package and in a parent project.
#   <target>_internal  what chaosmix's own targets link (the tests, the tool, the MEX files, the
#                      Python module, the benchmarks): a static archive, since they call those
#                      internals, which a shared library does not export, and since the MEX files
#                      and the Python module must load without the library on the loader's path.
#                      In a static build it is the installed library itself; in a shared build
#                      a second archive of the same objects (so nothing is compiled twice).
#
# The export header chaosmix/export.h (CHAOSMIX_EXPORT) of chaosmix, and
# chaosmix/<name>_export.h (CHAOSMIX_<NAME>_EXPORT) of the others, is generated into
# ${PROJECT_BINARY_DIR}/include and installed with the public headers. One per library, since
# each is a library of its own: where exporting and importing differ (Windows), a library
# exports its own symbols and imports those of the libraries it uses.
#
# The ABI version: VERSION is the project's version, SOVERSION its major.minor (0.1: the file
# libchaosmix.so.0.1.0, the soname libchaosmix.so.0.1). Before 1.0 a minor release may change the
# interface (the CMake package says the same: 0.1.x satisfies a request for 0.1 only), so the
# minor version is part of the soname; patch releases keep the ABI. From 1.0 on, the major
# version alone.
include(GenerateExportHeader)

if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(CHAOSMIX_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(CHAOSMIX_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

# A shared library must not leave a symbol to be found in whatever links it: every library it
# needs is on its own link line. (Not under the sanitizers, whose runtime the executable brings.)
set(_chaosmix_no_undefined OFF)
if(BUILD_SHARED_LIBS AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(_chaosmix_no_undefined ON)
endif()

# chaosmix_add_library(<target> EXPORT_NAME <name> [HEADERS <public header>...]
#                      [SOURCES <source>...])
# HEADERS are paths relative to include/ (e.g. chaosmix/cube.h), installed with the library;
# more sources may be added to <target>_objects later.
function(chaosmix_add_library target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "EXPORT_NAME" "HEADERS;SOURCES")
  string(TOUPPER ${target} base)
  if(ARG_EXPORT_NAME STREQUAL "chaosmix")
    set(export_header chaosmix/export.h)
  else()
    set(export_header chaosmix/${ARG_EXPORT_NAME}_export.h)
  endif()
  set(include_dirs ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)

  add_library(${target}_objects OBJECT ${ARG_SOURCES})
  set_target_properties(${target}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target}_objects PRIVATE ${PROJECT_SOURCE_DIR} ${include_dirs})
  target_compile_features(${target}_objects PRIVATE cxx_std_20)
  # The export macro exports (rather than imports) while the library's own sources compile.
  target_compile_definitions(${target}_objects PRIVATE ${target}_EXPORTS)
  target_link_libraries(${target}_objects PRIVATE chaosmix_flags)

  add_library(${target} $<TARGET_OBJECTS:${target}_objects>)
  add_library(chaosmix::${ARG_EXPORT_NAME} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${ARG_EXPORT_NAME}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${CHAOSMIX_SOVERSION})
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(_chaosmix_no_undefined)
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()
  # Generated beside, then given the licence line of every file of the project (rewritten only
  # when its content changes).
  generate_export_header(${target}
    BASE_NAME ${base}
    EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/generated/${export_header})
  file(READ ${CMAKE_CURRENT_BINARY_DIR}/generated/${export_header} generated)
  set(header "// SPDX-License-Identifier: BSD-3-Clause\n")
  string(APPEND header "// The export macros of ${target} (CMake's GenerateExportHeader).")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/include/${export_header}
       CONTENT "${header}\n${generated}" @ONLY)
  # The public headers, installed with the library (include directories follow from the base
  # directories: the source tree's and the generated ones in the build tree, the installed
  # include directory in the package).
  list(TRANSFORM ARG_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/include/)
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${include_dirs}
                 FILES ${ARG_HEADERS} ${PROJECT_BINARY_DIR}/include/${export_header})

  if(BUILD_SHARED_LIBS)
    add_library(${target}_internal STATIC $<TARGET_OBJECTS:${target}_objects>)
    target_include_directories(${target}_internal PUBLIC ${include_dirs})
    target_compile_features(${target}_internal PUBLIC cxx_std_20)
    # Linked statically: nothing is imported from a shared library.
    target_compile_definitions(${target}_internal INTERFACE ${base}_STATIC_DEFINE)
  else()
    add_library(${target}_internal ALIAS ${target})
  endif()
endfunction()

# chaosmix_library_link(<target> [PUBLIC <library>...] [PRIVATE <library>...])
# What the library links: its objects compile against these libraries, the installed library
# links them, and the internal variant links their internal variants (chaosmix's own libraries,
# which must be defined before) or themselves (any other).
function(chaosmix_library_link target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "PUBLIC;PRIVATE")
  target_link_libraries(${target}_objects PRIVATE ${ARG_PUBLIC} ${ARG_PRIVATE})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(BUILD_SHARED_LIBS)
    foreach(scope PUBLIC PRIVATE)
      set(libraries)
      foreach(library IN LISTS ARG_${scope})
        if(TARGET ${library}_internal)
          list(APPEND libraries ${library}_internal)
        else()
          list(APPEND libraries ${library})
        endif()
      endforeach()
      target_link_libraries(${target}_internal ${scope} ${libraries})
    endforeach()
  endif()
endfunction()
