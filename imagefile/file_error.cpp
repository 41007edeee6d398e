// SPDX-License-Identifier: BSD-3-Clause
#include <chaosmix/imagefile/file_error.h>

namespace chaosmix::imagefile {

// The message reads name, ": ", reason (path "a.png", reason "cannot open" gives "a.png: cannot
// open"); path and reason are held in a shared_ptr to const Details.
FileError::FileError(const std::filesystem::path& path, const std::string& name,
                     const std::string& reason)
    : std::runtime_error(name + ": " + reason),
      details_(std::make_shared<const Details>(Details{path, reason})) {}

// Names the file in the message by its path's own text.
FileError::FileError(const std::filesystem::path& path, const std::string& reason)
    : FileError(path, path.string(), reason) {}

// The reference points into Details, so it lives as long as that shared object.
const std::filesystem::path& FileError::path() const noexcept { return details_->path; }

const std::string& FileError::reason() const noexcept { return details_->reason; }

}  // namespace chaosmix::imagefile
