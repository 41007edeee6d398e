# SPDX-License-Identifier: BSD-3-Clause
# `cmake --install`: the libraries, their headers and the CMake package that gives other projects
# chaosmix::chaosmix (the ciphers), chaosmix::attack (the chosen-plaintext attacks),
# chaosmix::analysis (the security analysis) and chaosmix::randomness (the NIST SP 800-22 tests)
# through find_package(chaosmix CONFIG REQUIRED). The tool installs itself (cli/).
include(CMakePackageConfigHelpers)

set(CHAOSMIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/chaosmix
    CACHE STRING "Where the CMake package files go, relative to the prefix")

# Each library installs its own public headers and generated export header (a build without the
# analysis installs none of the analysis's headers). The include directory reaches consumers
# through the file sets. The flags target chaosmix_flags and the header-only build dependencies
# are linked by the object libraries only, so the export never names them. Packagers may split
# the libraries' files with `cmake --install --component`: chaosmix_runtime (the shared libraries
# and the licence) and chaosmix_development (the headers, the static libraries, the linker's
# names of the shared ones, the CMake package).
set(_chaosmix_installed chaosmix chaosmix_attack)
if(TARGET chaosmix_analysis)
  list(APPEND _chaosmix_installed chaosmix_analysis chaosmix_randomness)
endif()
install(TARGETS ${_chaosmix_installed} EXPORT chaosmix-targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT chaosmix_runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT chaosmix_runtime
                NAMELINK_COMPONENT chaosmix_development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT chaosmix_development
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT chaosmix_development)
install(EXPORT chaosmix-targets NAMESPACE chaosmix:: DESTINATION ${CHAOSMIX_INSTALL_CMAKEDIR}
        COMPONENT chaosmix_development)

# Before 1.0 a minor release may change the interface: 0.1.x satisfies a request for 0.1 only.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/chaosmix-config-version.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/chaosmix-config.cmake
              ${PROJECT_BINARY_DIR}/chaosmix-config-version.cmake
        DESTINATION ${CHAOSMIX_INSTALL_CMAKEDIR} COMPONENT chaosmix_development)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT chaosmix_runtime)
