// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// analyze --figures DIR: the report's charts as SVG files (analysis::analysisFigures) in a
// directory, each written atomically. DIR is created when missing (its parent must exist);
// files of the figures' names are replaced, nothing else in DIR is touched.

#include <chaosmix/analysis.h>
#include <chaosmix/imagefile/atomic_write.h>

#include <filesystem>
#include <string>
#include <vector>

namespace chaosmix::cli {

// Before any work: throws imagefile::FileError naming DIR when the figures cannot be written
// there: DIR exists and is not a directory (or, being one, cannot be written to), or DIR is
// missing and its parent is missing, no directory, or cannot be written to. With `input`
// given, also when a figure's name in DIR is that input or exists as anything but a regular file
// (imagefile::checkOutputAllowed).
void checkFigureDirectory(const std::filesystem::path& directory,
                          const std::filesystem::path& input = {});

// Creates DIR when missing and writes every figure into it atomically (replacing files of those
// names); returns the paths written. Throws FileError naming what could not be made.
std::vector<std::filesystem::path> writeFigures(const std::filesystem::path& directory,
                                                const std::vector<analysis::Figure>& figures,
                                                imagefile::TemporaryTracker* tracker);

}  // namespace chaosmix::cli
