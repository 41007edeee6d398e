// SPDX-License-Identifier: BSD-3-Clause
#include "cli/figures.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace chaosmix::cli {

namespace fs = std::filesystem;
using imagefile::FileError;

namespace {

// Whether this process may create files in the directory (search and write permission).
void checkWritable(const fs::path& directory, const fs::path& named, const std::string& what) {
  // access() checks the process's real IDs. Both write and search permission are needed to create
  // entries. `named` is the path the error names, which is the figures' directory even when its
  // parent is the one checked.
  if (::access(directory.c_str(), W_OK | X_OK) != 0)
    throw FileError(named, what + " cannot be written to: " + std::strerror(errno));
}

}  // namespace

// Has three cases: DIR exists (it must be a writable directory), DIR's status cannot be read, or
// DIR is missing (its parent must exist and be writable). Only the first case goes on to check
// figure names against the input.
void checkFigureDirectory(const fs::path& directory, const fs::path& input) {
  if (directory.empty()) throw FileError(directory, "no directory named for the figures");
  std::error_code error;
  // With an error_code, a missing path gives a not-found status and no_such_file_or_directory
  // instead of throwing.
  const fs::file_status status = fs::status(directory, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status))
      throw FileError(directory, "exists and is not a directory (the figures' directory)");
    checkWritable(directory, directory, "the figures' directory");
  } else if (error && error != std::errc::no_such_file_or_directory) {
    throw FileError(directory, "cannot be examined: " + error.message());
  } else {
    fs::path parent = directory.parent_path();
    // A bare name such as "figs" has an empty parent, so the current directory is checked.
    if (parent.empty()) parent = ".";
    const fs::file_status parentStatus = fs::status(parent, error);
    if (!fs::exists(parentStatus))
      throw FileError(directory, "the parent directory " + parent.string() +
                                     " does not exist (only the figures' directory itself is "
                                     "created)");
    if (!fs::is_directory(parentStatus))
      throw FileError(directory, "the parent " + parent.string() + " is not a directory");
    checkWritable(parent, directory, "the parent directory " + parent.string());
    return;  // no file exists in it yet
  }
  // Without an input there is nothing a figure could overwrite by mistake.
  if (input.empty()) return;
  // The names for both gray (1 plane) and RGB (3 planes) are checked, so the result does not
  // depend on the image's planes.
  for (const std::size_t planes : {std::size_t{1}, std::size_t{3}})
    for (const std::string& name : analysis::analysisFigureNames(planes))
      imagefile::checkOutputAllowed(directory / name, input, imagefile::Overwrite::replace);
}

std::vector<fs::path> writeFigures(const fs::path& directory,
                                   const std::vector<analysis::Figure>& figures,
                                   imagefile::TemporaryTracker* tracker) {
  std::error_code error;
  // create_directory returns false without error when the path already exists; the next check then
  // rejects a non-directory.
  if (!fs::create_directory(directory, error) && error)
    throw FileError(directory, "cannot create the figures' directory: " + error.message());
  if (!fs::is_directory(directory))
    throw FileError(directory, "exists and is not a directory (the figures' directory)");
  std::vector<fs::path> written;
  for (const analysis::Figure& figure : figures) {
    const fs::path path = directory / figure.name;
    // Each figure is replaced atomically with mode 0666. If a later figure throws, the earlier
    // ones stay written but are not returned.
    imagefile::writeFileAtomically(
        path, {reinterpret_cast<const std::uint8_t*>(figure.svg.data()), figure.svg.size()},
        imagefile::Overwrite::replace, 0666, tracker);
    written.push_back(path);
  }
  return written;
}

}  // namespace chaosmix::cli
