// SPDX-License-Identifier: BSD-3-Clause
// Atomic writes: nothing partial, nothing clobbered without leave, the input never overwritten.

#include <chaosmix/imagefile/atomic_write.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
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

}  // namespace
}  // namespace chaosmix::imagefile
