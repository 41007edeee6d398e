# SPDX-License-Identifier: BSD-3-Clause
# `cmake --install`: the libraries, their headers and the CMake package that gives other projects
# chaosmix::chaosmix (the ciphers), chaosmix::attack (the chosen-plaintext attacks),
# chaosmix::analysis (the security analysis) and chaosmix::randomness (the NIST SP 800-22 tests)
# through find_package(chaosmix CONFIG REQUIRED). The tool installs itself (cli/).
include(CMakePackageConfigHelpers)

set(CHAOSMIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/chaosmix
    CACHE STRING "Where the CMake package files go, relative to the prefix")

# The include directory reaches consumers through the targets' $<INSTALL_INTERFACE>. The flags
# target chaosmix_flags is linked as $<BUILD_INTERFACE> and stays out of the export (it leaves
# an empty $<LINK_ONLY:> behind, which CMake ignores).
set(_chaosmix_installed chaosmix chaosmix_attack)
if(TARGET chaosmix_analysis)
  list(APPEND _chaosmix_installed chaosmix_analysis chaosmix_randomness)
endif()
install(TARGETS ${_chaosmix_installed} EXPORT chaosmix-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The image-file library (include/chaosmix/imagefile) serves the tool and the Python package
# and is not installed, nor are its headers.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/chaosmix
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h"
        PATTERN imagefile EXCLUDE)
install(EXPORT chaosmix-targets NAMESPACE chaosmix:: DESTINATION ${CHAOSMIX_INSTALL_CMAKEDIR})

# Before 1.0 a minor release may change the interface: 0.1.x satisfies a request for 0.1 only.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/chaosmix-config-version.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/chaosmix-config.cmake
              ${PROJECT_BINARY_DIR}/chaosmix-config-version.cmake
        DESTINATION ${CHAOSMIX_INSTALL_CMAKEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
