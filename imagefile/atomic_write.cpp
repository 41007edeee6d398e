// SPDX-License-Identifier: BSD-3-Clause
// Atomic file writes: temporary file, fsync, rename.

#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/error_text.h>
#include <chaosmix/imagefile/file_error.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace chaosmix::imagefile {

namespace {

std::string systemError(const char* what, int error) {
  return std::string(what) + ": " + errorText(error);
}

constexpr const char* kExists = "the file exists (use --force to replace it)";

// Owns a temporary file until it is committed: removes it on every other path.
//
// The file is created with its final permission bits: open() with O_CREAT applies the umask
// (or the directory's default ACL) to `mode` itself, so the process's umask is never read or
// changed (umask() can only be read by setting it, a change every thread would see) and no
// chmod is needed. The name is random; O_EXCL refuses any file that exists, even one a link
// points to.
class TemporaryFile {
 public:
  TemporaryFile(const std::filesystem::path& target, mode_t mode) : target_(target) {
    const std::filesystem::path directory =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string prefix = (directory / ("." + target.filename().string())).string();
    std::random_device random;
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      name_ = prefix + ".chaosmix-" + randomSuffix(random);
      descriptor_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (descriptor_ >= 0) return;
      if (errno != EEXIST) break;
    }
    fail(systemError("cannot create a temporary file", errno));
  }
  ~TemporaryFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!committed_) ::unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(systemError("cannot write", errno));
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(descriptor_) != 0) fail(systemError("cannot write", errno));
    if (::close(descriptor_) != 0) {
      descriptor_ = -1;
      fail(systemError("cannot write", errno));
    }
    descriptor_ = -1;
  }

  void commit(Overwrite overwrite) {
    if (overwrite == Overwrite::replace) {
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
    committed_ = true;
  }

 private:
  // Twelve characters of [0-9a-z], 62 bits from the system's random source.
  static std::string randomSuffix(std::random_device& random) {
    constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t bits = (std::uint64_t{random()} << 32) | random();
    std::string suffix(12, '0');
    for (char& c : suffix) {
      c = kDigits[bits % 36];
      bits /= 36;
    }
    return suffix;
  }

  [[noreturn]] void fail(const std::string& reason) const { throw FileError(target_, reason); }

  std::filesystem::path target_;
  std::string name_;
  int descriptor_ = -1;
  bool committed_ = false;
};

void syncDirectory(const std::filesystem::path& target) {
  const std::filesystem::path directory =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return;  // the file is in place; the directory entry reaches disk later
  ::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         Overwrite overwrite, mode_t mode) {
  TemporaryFile temporary(path, mode);
  temporary.write(bytes);
  temporary.commit(overwrite);
  syncDirectory(path);
}

void checkOutputAllowed(const std::filesystem::path& output, const std::filesystem::path& input,
                        Overwrite overwrite) {
  std::error_code error;
  const bool exists = std::filesystem::exists(output, error);
  if (!exists) return;
  if (input != "-" && std::filesystem::equivalent(output, input, error))
    throw FileError(output, "refusing to overwrite the input file");
  if (std::filesystem::is_directory(output, error))
    throw FileError(output, "the output is a directory");
  if (overwrite == Overwrite::refuse) throw FileError(output, kExists);
}

}  // namespace chaosmix::imagefile
