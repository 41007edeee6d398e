// SPDX-License-Identifier: BSD-3-Clause
#include "cli/bundled_data.h"

#include <filesystem>
#include <system_error>

namespace chaosmix::cli {

// CHAOSMIX_DATA_DIR is the images' directory relative to the tool's (set by the build).
std::string bundledDataDirectory() {
  std::error_code error;
  const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return CHAOSMIX_DATA_DIR;  // no /proc: relative to the working directory
  return (tool.parent_path() / CHAOSMIX_DATA_DIR).lexically_normal().string();
}

}  // namespace chaosmix::cli
