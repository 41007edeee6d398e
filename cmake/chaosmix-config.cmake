# SPDX-License-Identifier: BSD-3-Clause
# find_package(chaosmix CONFIG): the static libraries chaosmix::chaosmix and chaosmix::analysis,
# which need nothing but the C++20 standard library.
include(${CMAKE_CURRENT_LIST_DIR}/chaosmix-targets.cmake)
