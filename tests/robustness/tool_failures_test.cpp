// SPDX-License-Identifier: BSD-3-Clause
// The command-line tool when things go wrong around it: killed with SIGKILL while it writes,
// writing to a full disk, running out of memory. In every case the output name holds either the
// old file or nothing (never a truncated file), and a failure is reported with exit code 1.

#include "child_process.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace chaosmix::test {
namespace {

namespace fs = std::filesystem;

const std::string kKey = "000102030405060708090a0b0c0d0e0f";

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A binary PGM of width x height random octets.
std::string randomPgm(std::size_t width, std::size_t height, std::uint32_t seed) {
  std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < width * height; ++i) bytes.push_back(static_cast<char>(rng()));
  return bytes;
}

// The files the tool left in a directory, other than `keep`.
std::vector<std::string> strayFiles(const fs::path& dir, const std::vector<std::string>& keep) {
  std::vector<std::string> stray;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) stray.push_back(name);
  }
  return stray;
}

bool temporaryFileExists(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(".chaosmix-") != std::string::npos) return true;
  return false;
}

class ToolFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("chaosmix-robustness-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

std::vector<std::string> encryptArgs(const fs::path& in, const fs::path& out, bool force) {
  std::vector<std::string> args{"encrypt", "--cipher", "fold", "--rounds", "1",
                                "--key",   kKey,     in.string(), out.string()};
  if (force) args.push_back("--force");
  return args;
}

// SIGKILL at the moment the temporary file appears (and, as a control, at a few other moments):
// the output name then holds the old file or the complete new one, never anything else.
TEST_F(ToolFailures, KilledWhileWritingLeavesTheOldFileOrNone) {
  const fs::path input = dir_ / "in.pgm";
  // Unoptimised sanitizer builds encrypt far more slowly: a smaller image keeps the test short
  // (the write still takes long enough to be caught in the middle).
  if (underSanitizer())
    writeAll(input, randomPgm(600, 400, 1));
  else
    writeAll(input, randomPgm(2400, 1600, 1));
  const fs::path expectedOut = dir_ / "expected.pgm";
  const std::string err = (dir_ / "err.txt").string();
  const ChildOutcome full =
      waitForTool(startTool(encryptArgs(input, expectedOut, false), err), err);
  ASSERT_EQ(full.exitCode, 0) << full.err;
  const std::string complete = readAll(expectedOut);

  const std::string old = randomPgm(5, 4, 2);
  int killedWhileWriting = 0, polledKills = 0;
  for (int attempt = 0; attempt < 9; ++attempt) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(testing::Message() << "attempt " << attempt
                                      << (existing ? ", replacing a file" : ", new file"));
      const fs::path out = dir_ / "out.pgm";
      fs::remove(out);
      for (const auto& entry : fs::directory_iterator(dir_))
        if (entry.path().filename().string().find(".chaosmix-") != std::string::npos)
          fs::remove(entry.path());  // what an earlier kill left behind
      if (existing) writeAll(out, old);

      const pid_t pid = startTool(encryptArgs(input, out, existing), err);
      bool sawTemporary = false;
      if (attempt % 3 == 2) {
        // Control: a kill at a moment that does not depend on the file system.
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt * 15));
      } else {
        // Kill as soon as the temporary file exists: in the middle of the write.
        ++polledKills;
        for (int polls = 0; polls < 200000 && !sawTemporary; ++polls) {
          sawTemporary = temporaryFileExists(dir_);
          if (!sawTemporary && hasEnded(pid)) break;
        }
      }
      kill(pid, SIGKILL);
      const ChildOutcome outcome = waitForTool(pid, err);
      if (sawTemporary && outcome.signal == SIGKILL) ++killedWhileWriting;

      if (fs::exists(out)) {
        const std::string now = readAll(out);
        EXPECT_TRUE(now == complete || (existing && now == old))
            << "the output holds " << now.size() << " bytes: neither the old nor the new file";
      }
      if (existing && !fs::exists(out)) ADD_FAILURE() << "the old file is gone";
    }
  }
  // How many kills landed while the temporary file existed (for the log; not asserted, since it
  // depends on the machine's speed).
  std::cout << killedWhileWriting << " of " << polledKills
            << " polled kills landed while the temporary file existed\n";
}

// A full disk: a 1 MB tmpfs that cannot hold the 1.5 MB output. The tool fails with exit code 1
// and a message, leaves no file (and no temporary file) behind, and leaves an old output alone.
TEST_F(ToolFailures, FullDiskGivesAnErrorAndNoCorruptOutput) {
  const fs::path mountPoint = dir_ / "small-disk";
  fs::create_directories(mountPoint);
  if (mount("chaosmix-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a 1 MB tmpfs here (" << std::strerror(errno)
                 << "; needs root with CAP_SYS_ADMIN): the full-disk case is not tested";
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};

  const fs::path input = dir_ / "in.pgm";
  writeAll(input, randomPgm(1500, 1000, 3));
  const std::string err = (dir_ / "err.txt").string();

  const fs::path out = mountPoint / "out.pgm";
  const ChildOutcome fresh = waitForTool(startTool(encryptArgs(input, out, false), err), err);
  EXPECT_EQ(fresh.exitCode, 1);
  EXPECT_NE(fresh.err.find("out.pgm"), std::string::npos) << fresh.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(strayFiles(mountPoint, {}), std::vector<std::string>{});

  const std::string old = randomPgm(5, 4, 4);
  writeAll(out, old);
  const ChildOutcome replacing = waitForTool(startTool(encryptArgs(input, out, true), err), err);
  EXPECT_EQ(replacing.exitCode, 1);
  EXPECT_EQ(readAll(out), old);
  EXPECT_EQ(strayFiles(mountPoint, {"out.pgm"}), std::vector<std::string>{});
}

// Memory running out under `ulimit -v`: exit code 1 with a message, no output, no temporary
// file.
TEST_F(ToolFailures, OutOfMemoryExitsWithAMessageAndNoOutput) {
  if (underSanitizer())
    GTEST_SKIP() << "an address-space limit cannot be combined with a sanitizer's shadow memory";
  const fs::path input = dir_ / "in.pgm";
  writeAll(input, randomPgm(4000, 4000, 5));  // 16 MB; the fold cipher needs 4 bytes a cell more
  const std::string err = (dir_ / "err.txt").string();
  const fs::path out = dir_ / "out.pgm";
  int outOfMemory = 0;
  for (std::size_t limitMb : {48, 96, 128, 192}) {
    SCOPED_TRACE(testing::Message() << "ulimit -v " << (limitMb << 10));
    fs::remove(out);
    const ChildOutcome outcome =
        waitForTool(startTool(encryptArgs(input, out, false), err, limitMb << 20), err);
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal << ": " << outcome.err;
    if (outcome.exitCode == 0) continue;  // enough memory after all
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("memory"), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(strayFiles(dir_, {"in.pgm", "err.txt"}), std::vector<std::string>{});
    ++outOfMemory;
  }
  EXPECT_GE(outOfMemory, 1) << "the tool never ran out of memory: the limits are too generous";
}

}  // namespace
}  // namespace chaosmix::test
