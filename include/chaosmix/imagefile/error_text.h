// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The text of a system error number, safe to call from several threads at once (std::strerror
// may return a buffer shared by every thread).

#include <string>

namespace chaosmix::imagefile {

// The C library's description of the errno value `error` ("No such file or directory").
std::string errorText(int error);

}  // namespace chaosmix::imagefile
