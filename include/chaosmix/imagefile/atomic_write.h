// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Writing output files so that a reader never sees a partial file: the content goes to a
// temporary file in the same directory, is flushed to the disk, and is then renamed over the
// name. A failed write removes the temporary file and leaves the name as it was. A refused or
// failed write throws FileError (file_error.h) naming the file.
//
// Temporary files are named ".chaosmix-PID-XXXXXXXXXXXX" (the writing process's ID, then twelve
// random characters of [0-9a-z]): at most 33 octets whatever the output's name, so every name
// the file system takes can be written, and a process that was killed can be told from one
// that is still writing (removeStaleTemporaries).

#include <chaosmix/imagefile/file_error.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace chaosmix::imagefile {

enum class Overwrite { refuse, replace };

// The temporary files being written, for a caller that must remove them when it is
// interrupted (a signal). Owned by the caller and shared by the threads that write through it.
// All members are safe to call from several threads at once, but not from a signal handler:
// removeAllAndClose belongs on a thread that waits for the signals (sigwait).
class TemporaryTracker {
 public:
  // Runs the cleanups (addCleanup), removes every temporary file being written through this
  // tracker, and makes every later write through it fail. Returns how many files were removed.
  std::size_t removeAllAndClose();

  // What else an interrupted caller must undo besides files being written (end a child
  // process, remove a temporary directory): removeAllAndClose runs `cleanup` first, once,
  // holding the tracker's lock (so the cleanup must not call the tracker). Returns the
  // cleanup's id for removeCleanup, or 0 without recording it when the tracker is closed
  // already (its cleanups have run).
  std::uint64_t addCleanup(std::function<void()> cleanup);
  // Forgets cleanup `id` (0: nothing); when removeAllAndClose is running it, waits for its end.
  void removeCleanup(std::uint64_t id);

  // For the writer: creates the temporary file `name` (O_EXCL) and records it; -1 with errno
  // set (ECANCELED once closed) on failure.
  int create(const std::string& name, mode_t mode);
  // For the writer: runs `step` (the rename that commits, or the removal after a failure)
  // while no removal can run, and forgets the name. A closed tracker has removed the file
  // already: then the step is not run and false is returned.
  template <typename Step>
  bool settle(const std::string& name, Step&& step) {
    const std::lock_guard<std::mutex> lock(mutex_);
    names_.erase(name);
    if (closed_) return false;
    step();
    return true;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> names_;
  std::map<std::uint64_t, std::function<void()>> cleanups_;
  std::uint64_t lastCleanup_ = 0;
  bool closed_ = false;
};

// Whether `name` (a file name, no directory) is exactly the name of a temporary file, and the
// ID of the process that made it.
bool isTemporaryName(std::string_view name, pid_t& process);

// Removes from `directory` the temporary files (isTemporaryName) that were left behind by
// processes which no longer exist (killed while writing): only regular files owned by this
// process's user, whose process ID names no running process. Returns how many were removed;
// a directory that cannot be read removes nothing.
std::size_t removeStaleTemporaries(const std::filesystem::path& directory);

// Writes `bytes` to `path` atomically with the permission bits `mode` (reduced by the umask, or
// by the directory's default ACL, as when any file is created). Safe to call from several
// threads at once: it changes nothing process-wide, not even for a moment.
// With Overwrite::refuse an existing file is never replaced, even one that appears while the
// content is written; with Overwrite::replace only a regular file is (checkOutputAllowed).
// With a tracker, the temporary file is recorded in it while it exists.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         Overwrite overwrite, mode_t mode = 0666,
                         TemporaryTracker* tracker = nullptr);

// Atomic writes made durable together, for a batch of outputs: write() puts each file's content
// in its temporary file (as writeFileAtomically does, but without flushing it to the disk), and
// commit() flushes them all at once (one syncfs per file system, where writeFileAtomically pays
// an fsync per file), renames each into place, and flushes each directory once. Before commit()
// no output appears under its name. A crash can leave the temporary files (removeStaleTemporaries
// removes them on the next run) and, during commit(), some outputs renamed and the others not;
// never a partial file under an output's name. A batch destroyed without commit() removes its
// temporary files. write() may be called from several threads at once.
class AtomicBatch {
 public:
  explicit AtomicBatch(TemporaryTracker* tracker = nullptr);
  ~AtomicBatch();
  AtomicBatch(const AtomicBatch&) = delete;
  AtomicBatch& operator=(const AtomicBatch&) = delete;

  // Throws FileError as writeFileAtomically does for a file that cannot be created or written.
  void write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
             Overwrite overwrite, mode_t mode = 0666);
  // Makes every file written durable and renames it into place; returns the files that could
  // not be renamed (with Overwrite::refuse, a file that appeared under the name meanwhile), each
  // as its FileError. Throws FileError when the flush fails (nothing is renamed then).
  std::vector<FileError> commit();

 private:
  struct Pending;
  TemporaryTracker* tracker_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Pending>> pending_;
};

// Throws FileError naming `output` when writing it is not allowed: when it is the input file
// itself (always refused), or, with Overwrite::refuse, when it exists; with Overwrite::replace,
// when it exists as anything but a regular file: a directory, a device node, a FIFO, a socket,
// or a symbolic link (even one to a regular file: the rename would replace the link, not the
// file it names, and a link that leads elsewhere is no name to replace unseen).
void checkOutputAllowed(const std::filesystem::path& output, const std::filesystem::path& input,
                        Overwrite overwrite);

}  // namespace chaosmix::imagefile
