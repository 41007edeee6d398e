// SPDX-License-Identifier: BSD-3-Clause
// Atomic file writes: temporary file, fsync, rename.

#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/error_text.h>
#include <chaosmix/imagefile/file_error.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace chaosmix::imagefile {

namespace {

std::string systemError(const char* what, int error) {
  return std::string(what) + ": " + errorText(error);
}

constexpr const char* kExists = "the file exists (use --force to replace it)";
constexpr std::string_view kTemporaryPrefix = ".chaosmix-";
constexpr std::size_t kRandomCharacters = 12;

std::filesystem::path directoryOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// Why an existing `output` that is not a regular file cannot be replaced; empty for a regular
// file or a name that does not exist.
std::string notReplaceable(const std::filesystem::path& output) {
  struct stat status {};
  if (::lstat(output.c_str(), &status) != 0) return {};
  if (S_ISREG(status.st_mode)) return {};
  if (S_ISDIR(status.st_mode)) return "the output is a directory";
  if (S_ISLNK(status.st_mode))
    return "the output is a symbolic link, which is never replaced (remove it, or name the file "
           "it leads to)";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
    return "the output is a device, which is never replaced";
  if (S_ISFIFO(status.st_mode)) return "the output is a FIFO (named pipe), which is never replaced";
  if (S_ISSOCK(status.st_mode)) return "the output is a socket, which is never replaced";
  return "the output is not a regular file, and is never replaced";
}

// Owns a temporary file until it is committed: removes it on every other path.
//
// The name is short and fixed in length (atomic_write.h), never derived from the target's name,
// so a target name of up to NAME_MAX octets can be written.
//
// The file is created with its final permission bits: open() with O_CREAT applies the umask
// (or the directory's default ACL) to `mode` itself, so the process's umask is never read or
// changed (umask() can only be read by setting it, a change every thread would see) and no
// chmod is needed. The name is random; O_EXCL refuses any file that exists, even one a link
// points to.
class TemporaryFile {
 public:
  TemporaryFile(const std::filesystem::path& target, mode_t mode, TemporaryTracker* tracker)
      : target_(target), tracker_(tracker) {
    const std::string prefix = (directoryOf(target) / kTemporaryPrefix).string() +
                               std::to_string(::getpid()) + "-";
    std::random_device random;
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      name_ = prefix + randomSuffix(random);
      descriptor_ = tracker_ != nullptr
                        ? tracker_->create(name_, mode)
                        : ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (descriptor_ >= 0) return;
      if (errno != EEXIST) break;
    }
    if (errno == ECANCELED) fail("interrupted");
    fail(systemError("cannot create a temporary file", errno));
  }
  ~TemporaryFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (committed_) return;
    if (tracker_ != nullptr)
      tracker_->settle(name_, [this] { ::unlink(name_.c_str()); });
    else
      ::unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Writes the content; with `durable`, flushes it to the disk before closing.
  void write(std::span<const std::uint8_t> bytes, bool durable = true) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(systemError("cannot write", errno));
      }
      done += static_cast<std::size_t>(n);
    }
    if (durable && ::fsync(descriptor_) != 0) fail(systemError("cannot write", errno));
    if (::close(descriptor_) != 0) {
      descriptor_ = -1;
      fail(systemError("cannot write", errno));
    }
    descriptor_ = -1;
  }

  void commit(Overwrite overwrite) {
    if (tracker_ == nullptr) {
      rename(overwrite);
    } else if (!tracker_->settle(name_, [&] { rename(overwrite); })) {
      fail("interrupted");  // the tracker removed the temporary file
    }
    committed_ = true;
  }

 private:
  void rename(Overwrite overwrite) {
    if (overwrite == Overwrite::replace) {
      // Checked again just before the rename, which would replace a FIFO, a device node or a
      // link as readily as a file.
      if (const std::string reason = notReplaceable(target_); !reason.empty()) fail(reason);
      if (::rename(name_.c_str(), target_.c_str()) != 0)
        fail(systemError("cannot rename the temporary file", errno));
    } else {
      if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) !=
          0) {
        const int error = errno;
        if (error == EEXIST) fail(kExists);
        if (error != EINVAL && error != ENOSYS)
          fail(systemError("cannot rename the temporary file", error));
        // The file system cannot rename without replacing: a hard link never replaces.
        if (::link(name_.c_str(), target_.c_str()) != 0) {
          const int linkError = errno;
          if (linkError == EEXIST) fail(kExists);
          fail(systemError("cannot create the file", linkError));
        }
        ::unlink(name_.c_str());
      }
    }
  }

  // Twelve characters of [0-9a-z], 62 bits from the system's random source.
  static std::string randomSuffix(std::random_device& random) {
    constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t bits = (std::uint64_t{random()} << 32) | random();
    std::string suffix(kRandomCharacters, '0');
    for (char& c : suffix) {
      c = kDigits[bits % 36];
      bits /= 36;
    }
    return suffix;
  }

  [[noreturn]] void fail(const std::string& reason) const { throw FileError(target_, reason); }

 public:
  const std::string& name() const { return name_; }
  const std::filesystem::path& target() const { return target_; }

 private:
  std::filesystem::path target_;
  TemporaryTracker* tracker_ = nullptr;
  std::string name_;
  int descriptor_ = -1;
  bool committed_ = false;
};

void syncDirectory(const std::filesystem::path& directory) {
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;  // the file is in place; the directory entry reaches disk later
  ::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

std::size_t TemporaryTracker::removeAllAndClose() {
  const std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (auto& [id, cleanup] : cleanups_) cleanup();
  cleanups_.clear();
  std::size_t removed = 0;
  for (const std::string& name : names_)
    if (::unlink(name.c_str()) == 0) ++removed;
  names_.clear();
  return removed;
}

std::uint64_t TemporaryTracker::addCleanup(std::function<void()> cleanup) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return 0;
  cleanups_.emplace(++lastCleanup_, std::move(cleanup));
  return lastCleanup_;
}

void TemporaryTracker::removeCleanup(std::uint64_t id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  cleanups_.erase(id);
}

int TemporaryTracker::create(const std::string& name, mode_t mode) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) {
    errno = ECANCELED;
    return -1;
  }
  const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (descriptor < 0) return -1;
  try {
    names_.insert(name);
  } catch (...) {
    ::close(descriptor);
    ::unlink(name.c_str());
    throw;
  }
  return descriptor;
}

bool isTemporaryName(std::string_view name, pid_t& process) {
  if (!name.starts_with(kTemporaryPrefix)) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 10 || name[0] == '0') return false;
  std::uint64_t id = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  const std::string_view suffix = name.substr(dash + 1);
  if (suffix.size() != kRandomCharacters) return false;
  for (const char c : suffix)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  process = static_cast<pid_t>(id);
  return true;
}

std::size_t removeStaleTemporaries(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  if (error) return 0;
  const pid_t self = ::getpid();
  std::size_t removed = 0;
  for (auto entry = entries; entry != std::filesystem::directory_iterator();
       entry.increment(error)) {
    if (error) break;
    pid_t process = 0;
    if (!isTemporaryName(entry->path().filename().native(), process) || process == self)
      continue;
    struct stat status {};
    if (::lstat(entry->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid())
      continue;
    // Only a process that certainly no longer exists: kill with signal 0 sends nothing and
    // reports ESRCH for no such process (EPERM: it exists, as another user's).
    if (::kill(process, 0) == 0 || errno != ESRCH) continue;
    if (::unlink(entry->path().c_str()) == 0) ++removed;
  }
  return removed;
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         Overwrite overwrite, mode_t mode, TemporaryTracker* tracker) {
  TemporaryFile temporary(path, mode, tracker);
  temporary.write(bytes);
  temporary.commit(overwrite);
  syncDirectory(directoryOf(path));
}

struct AtomicBatch::Pending {
  Pending(const std::filesystem::path& target, mode_t mode, TemporaryTracker* tracker,
          Overwrite overwrite_)
      : file(target, mode, tracker), overwrite(overwrite_) {}
  TemporaryFile file;
  Overwrite overwrite;
};

AtomicBatch::AtomicBatch(TemporaryTracker* tracker) : tracker_(tracker) {}

AtomicBatch::~AtomicBatch() = default;  // each TemporaryFile not committed removes itself

void AtomicBatch::write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                        Overwrite overwrite, mode_t mode) {
  auto pending = std::make_unique<Pending>(path, mode, tracker_, overwrite);
  pending->file.write(bytes, false);
  const std::lock_guard<std::mutex> lock(mutex_);
  pending_.push_back(std::move(pending));
}

std::vector<FileError> AtomicBatch::commit() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The directories, once each: one flush of each one's file system makes every temporary file
  // in it durable.
  std::vector<std::filesystem::path> directories;
  for (const auto& pending : pending_) {
    const std::filesystem::path directory = directoryOf(pending->file.target());
    if (std::find(directories.begin(), directories.end(), directory) == directories.end())
      directories.push_back(directory);
  }
  for (const std::filesystem::path& directory : directories) {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = descriptor >= 0 && ::syncfs(descriptor) == 0;
    if (descriptor >= 0) ::close(descriptor);
    if (!flushed) {
      // No syncfs here: each file of the directory on its own.
      for (const auto& pending : pending_) {
        if (directoryOf(pending->file.target()) != directory) continue;
        const int file = ::open(pending->file.name().c_str(), O_RDONLY | O_CLOEXEC);
        const bool synced = file >= 0 && ::fsync(file) == 0;
        const int fileError = errno;
        if (file >= 0) ::close(file);
        if (!synced)
          throw FileError(pending->file.target(), systemError("cannot write", fileError));
      }
    }
  }
  std::vector<FileError> failures;
  for (const auto& pending : pending_) {
    try {
      pending->file.commit(pending->overwrite);
    } catch (const FileError& e) {
      failures.push_back(e);
    }
  }
  for (const std::filesystem::path& directory : directories) syncDirectory(directory);
  pending_.clear();
  return failures;
}

void checkOutputAllowed(const std::filesystem::path& output, const std::filesystem::path& input,
                        Overwrite overwrite) {
  std::error_code error;
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(output, error));
  if (!exists) return;
  if (input != "-" && std::filesystem::equivalent(output, input, error))
    throw FileError(output, "refusing to overwrite the input file");
  if (std::filesystem::is_directory(output, error))
    throw FileError(output, "the output is a directory");
  if (overwrite == Overwrite::refuse) throw FileError(output, kExists);
  if (const std::string reason = notReplaceable(output); !reason.empty())
    throw FileError(output, reason);
}

}  // namespace chaosmix::imagefile
