# SPDX-License-Identifier: BSD-3-Clause
# find_package(chaosmix CONFIG): the libraries chaosmix::chaosmix, chaosmix::attack,
# chaosmix::analysis and chaosmix::randomness (the last two when the analysis was built), static
# or shared as the installation was built. They need nothing but the C++20 standard library and
# the thread library, which the static chaosmix::chaosmix and chaosmix::randomness name for
# their link.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include(${CMAKE_CURRENT_LIST_DIR}/chaosmix-targets.cmake)
