// SPDX-License-Identifier: BSD-3-Clause
// Atomic writes: nothing partial, nothing clobbered without leave, the input never overwritten,
// nothing but regular files replaced, any name length, temporaries removed when interrupted or
// left by killed processes.

#include <chaosmix/imagefile/atomic_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace chaosmix::imagefile {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "chaosmix-atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::uint8_t> bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

TEST_F(AtomicWrite, WritesNewFilesAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "out.png";
  writeFileAtomically(target, bytes("hello"), Overwrite::refuse);
  EXPECT_EQ(content(target), "hello");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, RefusesAnExistingFileUnlessReplacing) {
  const fs::path target = dir_ / "out.png";
  writeFileAtomically(target, bytes("first"), Overwrite::refuse);
  // Both refusals name the file, as the tool prints them.
  const std::string refusal = "the file exists (use --force to replace it)";
  try {
    checkOutputAllowed(target, dir_ / "in.png", Overwrite::refuse);
    ADD_FAILURE() << "allowed";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), target);
    EXPECT_EQ(e.reason(), refusal);
    EXPECT_EQ(std::string(e.what()), target.string() + ": " + refusal);
  }
  try {
    writeFileAtomically(target, bytes("second"), Overwrite::refuse);
    ADD_FAILURE() << "clobbered";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), target);
    EXPECT_EQ(std::string(e.what()), target.string() + ": " + refusal);
  }
  EXPECT_EQ(content(target), "first");
  EXPECT_EQ(entries(), 1u);
  EXPECT_NO_THROW(checkOutputAllowed(target, dir_ / "in.png", Overwrite::replace));
  writeFileAtomically(target, bytes("third"), Overwrite::replace);
  EXPECT_EQ(content(target), "third");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, NeverAllowsOverwritingTheInput) {
  const fs::path input = dir_ / "in.png";
  writeFileAtomically(input, bytes("image"), Overwrite::refuse);
  const fs::path alias = dir_ / "alias.png";
  fs::create_hard_link(input, alias);
  const fs::path spelled = dir_ / "." / "in.png";
  for (const fs::path& output : {input, alias, spelled}) {
    try {
      checkOutputAllowed(output, input, Overwrite::replace);
      ADD_FAILURE() << output;
    } catch (const FileError& e) {
      EXPECT_EQ(e.path(), output);
      EXPECT_EQ(std::string(e.what()), output.string() + ": refusing to overwrite the input file");
    }
  }
}

TEST_F(AtomicWrite, AFailedWriteLeavesNothing) {
  const fs::path target = dir_ / "missing" / "out.png";
  try {
    writeFileAtomically(target, bytes("x"), Overwrite::replace);
    ADD_FAILURE() << "written";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), target);
    EXPECT_EQ(e.reason(), "cannot create a temporary file: No such file or directory");
  }
  EXPECT_EQ(entries(), 0u);
}

TEST_F(AtomicWrite, GivesTheRequestedPermissions) {
  const fs::path key = dir_ / "key.txt";
  writeFileAtomically(key, bytes("k"), Overwrite::refuse, 0600);
  struct stat status {};
  ASSERT_EQ(::stat(key.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const fs::path image = dir_ / "image.png";
  writeFileAtomically(image, bytes("i"), Overwrite::refuse);
  ASSERT_EQ(::stat(image.c_str(), &status), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);
}

// Files written by many threads at once get the mode the umask in force gives, whatever the umask
// was at the first write, and the umask itself is never changed on the way (a worker thread must
// not change what the whole process sees).
TEST_F(AtomicWrite, ConcurrentWritesGetTheModeOfTheUmaskInForce) {
  const mode_t saved = ::umask(022);
  struct Case {
    mode_t umask;
    mode_t requested;
  };
  const Case cases[] = {{022, 0666}, {077, 0666}, {002, 0666}, {027, 0666}, {0, 0600}, {0, 0666}};
  int round = 0;
  for (const Case& c : cases) {
    ::umask(c.umask);
    constexpr int kThreads = 8;
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        writeFileAtomically(dir_ / ("f" + std::to_string(round) + "-" + std::to_string(t)),
                            bytes("x"), Overwrite::refuse, c.requested);
      });
    threads.clear();  // joins
    const mode_t inForce = ::umask(c.umask);
    EXPECT_EQ(inForce, c.umask) << "the umask was changed";
    for (int t = 0; t < kThreads; ++t) {
      struct stat status {};
      const fs::path file = dir_ / ("f" + std::to_string(round) + "-" + std::to_string(t));
      ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
      EXPECT_EQ(status.st_mode & 0777, c.requested & ~c.umask)
          << "umask " << std::oct << c.umask << ", file " << file;
    }
    ++round;
  }
  ::umask(saved);
  EXPECT_EQ(entries(), std::size(cases) * 8u);  // no temporary file left
}

// Anything but a regular file is never replaced, not even with Overwrite::replace: a FIFO, a
// socket, a device node, a directory, a symbolic link (to a file or to nothing). Each is
// refused by the check and by the write, and is still there, of its kind, afterwards.
TEST_F(AtomicWrite, ReplacesOnlyRegularFiles) {
  const fs::path file = dir_ / "file.png";
  writeFileAtomically(file, bytes("old"), Overwrite::refuse);
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here (skipped)
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"fifo.png", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "FIFO"},
      {"socket.png",
       [](const fs::path& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (s < 0 || p.native().size() >= sizeof address.sun_path) return false;
         std::copy(p.native().begin(), p.native().end(), address.sun_path);
         const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(s);
         return bound;
       },
       "socket"},
      {"null.png",  // a node of /dev/null's kind: needs root, skipped otherwise
       [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0; },
       "device"},
      {"directory.png", [](const fs::path& p) { return fs::create_directory(p); }, "directory"},
      {"link.png", [&](const fs::path& p) { return ::symlink(file.c_str(), p.c_str()) == 0; },
       "symbolic link"},
      {"dangling.png",
       [&](const fs::path& p) { return ::symlink((dir_ / "none").c_str(), p.c_str()) == 0; },
       "symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / c.name;
    if (!c.make(target)) {
      std::cout << "skipped " << c.name << ": cannot be made here\n";
      continue;
    }
    const fs::file_type kind = fs::symlink_status(target).type();
    for (const bool write : {false, true}) {
      try {
        if (write)
          writeFileAtomically(target, bytes("new"), Overwrite::replace);
        else
          checkOutputAllowed(target, dir_ / "in.png", Overwrite::replace);
        ADD_FAILURE() << (write ? "written" : "allowed");
      } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
      }
      EXPECT_EQ(fs::symlink_status(target).type(), kind);
    }
  }
  EXPECT_EQ(content(file), "old");
  writeFileAtomically(file, bytes("new"), Overwrite::replace);  // a regular file is replaced
  EXPECT_EQ(content(file), "new");
  EXPECT_EQ(fs::symlink_status(dir_ / "link.png").type(), fs::file_type::symlink);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".chaosmix-"), std::string::npos);
}

// Every name the file system takes can be written: the temporary name never grows with it.
TEST_F(AtomicWrite, WritesNamesUpToTheLongestTheFileSystemTakes) {
  const long longest = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GE(longest, 255);
  for (const std::size_t length : {std::size_t{232}, std::size_t{233}, std::size_t{240},
                                   std::size_t{254}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const fs::path target = dir_ / (std::string(length - 4, 'n') + ".png");
    for (const Overwrite overwrite : {Overwrite::refuse, Overwrite::replace}) {
      writeFileAtomically(target, bytes("long" + std::to_string(length)), overwrite);
      EXPECT_EQ(content(target), "long" + std::to_string(length));
    }
    fs::remove(target);
  }
  EXPECT_EQ(entries(), 0u);
}

// The names of temporary files, exactly: ".chaosmix-", a process ID, "-", twelve of [0-9a-z].
TEST_F(AtomicWrite, TellsTemporaryNamesExactly) {
  const std::pair<const char*, pid_t> names[] = {
      {".chaosmix-1-0123456789az", 1},
      {".chaosmix-2147483647-zzzzzzzzzzzz", 2147483647},
      {".chaosmix-12-0123456789a", 0},     // eleven characters
      {".chaosmix-12-0123456789abc", 0},   // thirteen
      {".chaosmix-12-0123456789aB", 0},    // upper case
      {".chaosmix-012-0123456789ab", 0},   // a leading zero
      {".chaosmix--0123456789ab", 0},      // no process
      {".chaosmix-2147483648-0123456789ab", 0},  // beyond any process ID
      {".chaosmix-12-0123456789ab.png", 0},
      {"x.chaosmix-12-0123456789ab", 0},
      {".out.png.chaosmix-0123456789ab", 0},  // the names of earlier versions
  };
  for (const auto& [name, process] : names) {
    pid_t got = 0;
    EXPECT_EQ(isTemporaryName(name, got), process != 0) << name;
    if (process != 0) {
      EXPECT_EQ(got, process) << name;
    }
  }
}

// A process that has ended and was collected.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// What a killed writer left is removed by the next run over the directory; nothing else is:
// not the temporaries of running processes (this one, its parent), not other names, not a
// directory or a link of the pattern.
TEST_F(AtomicWrite, RemovesOnlyTheTemporariesOfEndedProcesses) {
  const std::string dead = std::to_string(endedProcess());
  const std::vector<std::string> stale = {".chaosmix-" + dead + "-0123456789ab",
                                          ".chaosmix-" + dead + "-zzzzzzzzzzzz"};
  const std::vector<std::string> kept = {
      ".chaosmix-" + std::to_string(::getpid()) + "-0123456789ab",
      ".chaosmix-" + std::to_string(::getppid()) + "-0123456789ab",
      ".chaosmix-" + dead + "-abcdef",
      ".out.png.chaosmix-0123456789ab",
      "out.png"};
  for (const std::string& name : stale)
    writeFileAtomically(dir_ / name, bytes("x"), Overwrite::refuse);
  for (const std::string& name : kept)
    writeFileAtomically(dir_ / name, bytes("x"), Overwrite::refuse);
  fs::create_directory(dir_ / (".chaosmix-" + dead + "-directory00"));
  ASSERT_EQ(::symlink("out.png", (dir_ / (".chaosmix-" + dead + "-link00000000")).c_str()), 0);
  EXPECT_EQ(removeStaleTemporaries(dir_), stale.size());
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / (".chaosmix-" + dead + "-directory00")));
  EXPECT_TRUE(fs::is_symlink(dir_ / (".chaosmix-" + dead + "-link00000000")));
  EXPECT_EQ(removeStaleTemporaries(dir_ / "no-such-directory"), 0u);
}

// A tracker removes the temporary files being written through it, and once closed fails every
// later write through it, leaving nothing.
TEST_F(AtomicWrite, ATrackerRemovesItsTemporariesAndRefusesLaterWrites) {
  TemporaryTracker tracker;
  const fs::path temporary = dir_ / (".chaosmix-" + std::to_string(::getpid()) + "-0123456789ab");
  const int descriptor = tracker.create(temporary, 0600);
  ASSERT_GE(descriptor, 0);
  ::close(descriptor);
  writeFileAtomically(dir_ / "done.png", bytes("done"), Overwrite::refuse, 0666, &tracker);
  EXPECT_EQ(entries(), 2u);
  EXPECT_EQ(tracker.removeAllAndClose(), 1u);  // the one in progress; not the finished file
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(content(dir_ / "done.png"), "done");
  try {
    writeFileAtomically(dir_ / "late.png", bytes("late"), Overwrite::refuse, 0666, &tracker);
    ADD_FAILURE() << "written after the tracker closed";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("interrupted"), std::string::npos) << e.what();
  }
  EXPECT_EQ(entries(), 1u);
}

// A batch: nothing under an output's name before the commit, everything after it, each refusal
// returned for its own file; a batch dropped without commit leaves nothing.
TEST_F(AtomicWrite, ABatchAppearsAtItsCommitAndEachRefusalIsItsOwn) {
  {
    AtomicBatch batch;
    batch.write(dir_ / "a.png", bytes("a"), Overwrite::refuse);
    batch.write(dir_ / "b.png", bytes("b"), Overwrite::refuse);
    batch.write(dir_ / "c.png", bytes("c"), Overwrite::replace);
    EXPECT_FALSE(fs::exists(dir_ / "a.png"));
    EXPECT_EQ(entries(), 3u);  // the temporary files
    // Meanwhile files appear under two of the names.
    writeFileAtomically(dir_ / "b.png", bytes("other"), Overwrite::refuse);
    writeFileAtomically(dir_ / "c.png", bytes("old"), Overwrite::refuse);
    const std::vector<FileError> failures = batch.commit();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path(), dir_ / "b.png");
    EXPECT_NE(std::string(failures[0].what()).find("exists"), std::string::npos);
  }
  EXPECT_EQ(content(dir_ / "a.png"), "a");
  EXPECT_EQ(content(dir_ / "b.png"), "other");  // refused: untouched
  EXPECT_EQ(content(dir_ / "c.png"), "c");      // replaced
  EXPECT_EQ(entries(), 3u);                     // no temporary file left

  {
    AtomicBatch dropped;
    dropped.write(dir_ / "d.png", bytes("d"), Overwrite::refuse);
  }
  EXPECT_FALSE(fs::exists(dir_ / "d.png"));
  EXPECT_EQ(entries(), 3u);

  // Through a tracker that closes before the commit (an interrupt): nothing appears.
  TemporaryTracker tracker;
  AtomicBatch interrupted(&tracker);
  interrupted.write(dir_ / "e.png", bytes("e"), Overwrite::refuse);
  EXPECT_EQ(tracker.removeAllAndClose(), 1u);
  const std::vector<FileError> failures = interrupted.commit();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(std::string(failures[0].what()).find("interrupted"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "e.png"));
  EXPECT_EQ(entries(), 3u);
}

// The cleanups registered while the tracker is open run once when it closes, except those
// removed; once closed, a new one is refused (id 0) and never runs.
TEST_F(AtomicWrite, ATrackerRunsItsCleanupsOnceWhenItCloses) {
  TemporaryTracker tracker;
  int kept = 0, removed = 0, late = 0;
  const std::uint64_t a = tracker.addCleanup([&kept] { ++kept; });
  const std::uint64_t b = tracker.addCleanup([&removed] { ++removed; });
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  tracker.removeCleanup(b);
  tracker.removeCleanup(0);
  EXPECT_EQ(kept, 0);
  tracker.removeAllAndClose();
  tracker.removeAllAndClose();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(tracker.addCleanup([&late] { ++late; }), 0u);
  tracker.removeAllAndClose();
  EXPECT_EQ(late, 0);
}

}  // namespace
}  // namespace chaosmix::imagefile
