// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Where the tool finds its bundled images (camera.png, astronaut.png).

#include <string>

namespace chaosmix::cli {

// The directory of the bundled images: their place relative to the tool's own directory, in an
// installation and in the build tree alike (the build copies them there).
std::string bundledDataDirectory();

}  // namespace chaosmix::cli
