// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Writing output files so that a reader never sees a partial file: the content goes to a
// temporary file in the same directory, is flushed to the disk, and is then renamed over the
// name. A failed write removes the temporary file and leaves the name as it was. A refused or
// failed write throws FileError (file_error.h) naming the file.

#include <chaosmix/imagefile/file_error.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <sys/types.h>

namespace chaosmix::imagefile {

enum class Overwrite { refuse, replace };

// Writes `bytes` to `path` atomically with the permission bits `mode` (reduced by the umask, or
// by the directory's default ACL, as when any file is created). Safe to call from several
// threads at once: it changes nothing process-wide, not even for a moment.
// With Overwrite::refuse an existing file is never replaced, even one that appears while the
// content is written.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         Overwrite overwrite, mode_t mode = 0666);

// Throws FileError naming `output` when writing it is not allowed: when it is the input file
// itself (always refused), a directory, or, with Overwrite::refuse, when it exists.
void checkOutputAllowed(const std::filesystem::path& output, const std::filesystem::path& input,
                        Overwrite overwrite);

}  // namespace chaosmix::imagefile
