# SPDX-License-Identifier: BSD-3-Clause
# find_package(chaosmix CONFIG): the static libraries chaosmix::chaosmix, chaosmix::attack,
# chaosmix::analysis and chaosmix::randomness, which need nothing but the C++20 standard library to link.
include(${CMAKE_CURRENT_LIST_DIR}/chaosmix-targets.cmake)
