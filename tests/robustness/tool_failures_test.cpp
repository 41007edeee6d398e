// SPDX-License-Identifier: BSD-3-Clause
// The command-line tool when things go wrong around it: killed with SIGKILL while it writes,
// interrupted by SIGINT or SIGTERM in a batch, writing to a full disk or a full standard output,
// running out of memory, reading endless input, outputs that are no regular files, key files
// named by a key. In every case the output name holds either the old file or nothing (never a
// truncated file), no temporary file stays, and a failure is reported with its exit code.

#include "child_process.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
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
  std::string err() const { return (dir_ / "err.txt").string(); }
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

// The temporary files the tool left in a directory.
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(".chaosmix-") != std::string::npos)
      found.push_back(entry.path().filename().string());
  return found;
}

// A batch of 24 images of 1024 x 1024 on two workers, and the outputs of a run that was not
// interrupted.
class InterruptedBatch : public ToolFailures {
 protected:
  void SetUp() override {
    ToolFailures::SetUp();
    fs::create_directories(dir_ / "in");
    const std::size_t edge = underSanitizer() ? 256 : 1024;
    for (int i = 0; i < 24; ++i) {
      const fs::path input = dir_ / "in" / ("k" + std::to_string(10 + i) + ".pgm");
      writeAll(input, randomPgm(edge, edge, static_cast<std::uint32_t>(100 + i)));
      inputs_.push_back(input.string());
    }
    const ChildOutcome full = waitForTool(startTool(batchArgs(dir_ / "full"), err()), err());
    ASSERT_EQ(full.exitCode, 0) << full.err;
  }
  std::vector<std::string> batchArgs(const fs::path& out) const {
    std::vector<std::string> args{"encrypt", "--cipher", "fold", "--rounds",     "1",
                                  "--key",   kKey,       "-j",   "2", "--output-dir", out.string()};
    args.insert(args.end(), inputs_.begin(), inputs_.end());
    return args;
  }
  // Starts a batch into `out` and returns once a temporary file appears there (the moment a
  // signal lands in the middle of a write), or the batch ended.
  pid_t startAndCatchAWrite(const fs::path& out) const {
    const pid_t pid = startTool(batchArgs(out), err());
    for (int polls = 0; polls < 1000000; ++polls) {
      if (fs::exists(out) && !temporaries(out).empty()) break;
      if (hasEnded(pid)) break;
    }
    return pid;
  }
  // Every output that exists is complete: equal to the uninterrupted run's.
  void expectOnlyCompleteOutputs(const fs::path& out) const {
    for (const auto& entry : fs::directory_iterator(out)) {
      const fs::path full = dir_ / "full" / entry.path().filename();
      ASSERT_TRUE(fs::exists(full)) << "unexpected file " << entry.path().filename();
      EXPECT_EQ(readAll(entry.path()), readAll(full)) << entry.path().filename();
    }
  }
  std::vector<std::string> inputs_;
};

// SIGINT and SIGTERM in the middle of a batch: the tool removes the temporary files of the
// batch, says so, and exits with 128 + the signal's number; an output is complete or absent.
TEST_F(InterruptedBatch, SigintAndSigtermLeaveNoTemporaryFiles) {
  for (const int signal : {SIGINT, SIGTERM}) {
    int interrupted = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
      SCOPED_TRACE(testing::Message() << "signal " << signal << ", attempt " << attempt);
      const fs::path out = dir_ / ("out-" + std::to_string(signal) + "-" + std::to_string(attempt));
      const pid_t pid = startAndCatchAWrite(out);
      kill(pid, signal);
      const ChildOutcome outcome = waitForTool(pid, err());
      ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal << ": " << outcome.err;
      if (outcome.exitCode == 0) continue;  // the batch was done before the signal came
      ++interrupted;
      EXPECT_EQ(outcome.exitCode, 128 + signal) << outcome.err;
      EXPECT_NE(outcome.err.find("interrupted"), std::string::npos) << outcome.err;
      EXPECT_EQ(temporaries(out), std::vector<std::string>{});
      expectOnlyCompleteOutputs(out);
    }
    EXPECT_GE(interrupted, 1) << "no batch was interrupted";
  }
}

// SIGKILL cannot be caught: the temporary files of the writes in progress stay, and the next
// run over that directory removes them (they name a process that no longer exists), while a
// temporary file of a process that runs (this test's) and other hidden files stay.
TEST_F(InterruptedBatch, TheNextRunRemovesWhatSigkillLeft) {
  const fs::path out = dir_ / "out";
  const pid_t pid = startAndCatchAWrite(out);
  kill(pid, SIGKILL);
  const ChildOutcome killed = waitForTool(pid, err());
  ASSERT_FALSE(killed.exited && killed.exitCode == 0) << "the batch was done before the kill";
  fs::create_directories(out);
  // What the kill left (none if it landed between two writes), and a planted leftover of the
  // killed process besides.
  std::vector<std::string> left = temporaries(out);
  const std::string planted = ".chaosmix-" + std::to_string(pid) + "-plantedplant";
  writeAll(out / planted, "partial");
  const std::string running = ".chaosmix-" + std::to_string(getpid()) + "-0123456789ab";
  writeAll(out / running, "being written");
  writeAll(out / ".k10.pgm.chaosmix-0123456789ab", "not of this pattern");
  const ChildOutcome next = waitForTool(startTool(batchArgs(out), err()), err());
  // The outputs the killed run finished exist: the next run refuses to replace them.
  EXPECT_TRUE(next.exitCode == 0 || next.err.find("the file exists") != std::string::npos)
      << next.err;
  std::vector<std::string> after = temporaries(out);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<std::string>{running, ".k10.pgm.chaosmix-0123456789ab"}))
      << left.size() << " left by the kill";
  fs::remove(out / running);
  fs::remove(out / ".k10.pgm.chaosmix-0123456789ab");
  expectOnlyCompleteOutputs(out);
}

// Every command that writes files takes the signals the same way: analyze --report-dir,
// interrupted while a page is being written, removes that page's temporary file and exits with
// 130; a later run into that directory removes what a killed run left there.
TEST_F(ToolFailures, AnInterruptedReportDirectoryKeepsNoTemporaryFiles) {
  std::vector<std::string> args{"analyze", "--cipher", "fold", "--rounds", "1", "--key", kKey,
                                "-j",      "2",        "--report-dir", (dir_ / "pages").string()};
  for (int i = 0; i < 12; ++i) {
    const fs::path input = dir_ / ("p" + std::to_string(10 + i) + ".pgm");
    writeAll(input, randomPgm(96, 96, static_cast<std::uint32_t>(300 + i)));
    args.push_back(input.string());
  }
  int interrupted = 0;
  for (int attempt = 0; attempt < 6 && interrupted == 0; ++attempt) {
    SCOPED_TRACE(testing::Message() << "attempt " << attempt);
    fs::remove_all(dir_ / "pages");
    const pid_t pid = startTool(args, err());
    for (int polls = 0; polls < 1000000; ++polls) {
      if (fs::exists(dir_ / "pages") && !temporaries(dir_ / "pages").empty()) break;
      if (hasEnded(pid)) break;
    }
    kill(pid, SIGINT);
    const ChildOutcome outcome = waitForTool(pid, err());
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal << ": " << outcome.err;
    if (outcome.exitCode == 0) continue;  // the analysis was done before the signal came
    ++interrupted;
    EXPECT_EQ(outcome.exitCode, 130) << outcome.err;
    EXPECT_NE(outcome.err.find("interrupted"), std::string::npos) << outcome.err;
    EXPECT_EQ(temporaries(dir_ / "pages"), std::vector<std::string>{});
  }
  EXPECT_GE(interrupted, 1) << "no analysis was interrupted";

  // What a killed run leaves (its process no longer exists) goes with the next run.
  fs::create_directories(dir_ / "pages");
  const std::string left = ".chaosmix-999999999-leftoverleft";
  writeAll(dir_ / "pages" / left, "partial page");
  args.push_back("--force");
  const ChildOutcome next = waitForTool(startTool(args, err()), err());
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(temporaries(dir_ / "pages"), std::vector<std::string>{});
}

// Endless input: the first octets show that /dev/zero is no image, and raw input is read only
// as far as the command uses it. Every failure names the file.
TEST_F(ToolFailures, EndlessInputStopsEarlyAndIsNamed) {
  writeAll(dir_ / "x.pgm", randomPgm(4, 4, 9));
  const std::string x = (dir_ / "x.pgm").string();
  const std::string out = (dir_ / "out.pgm").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {{"encrypt", "--cipher", "fold", "--rounds", "1", "--key", kKey, "/dev/zero", out},
       "/dev/null", "/dev/zero: not a PNG, TIFF, BMP, JPEG, PGM or PPM file"},
      {{"encrypt", "--cipher", "fold", "--rounds", "1", "--key", kKey, "-", out}, "/dev/zero",
       "<stdin>: not a PNG, TIFF, BMP, JPEG, PGM or PPM file"},
      {{"compare", "/dev/zero", x}, "/dev/null",
       "/dev/zero: not a PNG, TIFF, BMP, JPEG, PGM or PPM file"},
      {{"compare", x, "-"}, "/dev/zero", "<stdin>: not a PNG, TIFF, BMP, JPEG, PGM or PPM file"},
      {{"randomness", "--input", "binary", "/dev/zero"}, "/dev/null",
       "/dev/zero: longer than 268435456 octets"},
      {{"randomness", "--input", "ascii", "-"}, "/dev/zero", "<stdin>: longer than 268435456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ChildOutcome outcome = waitForTool(
        startTool(c.arguments, err(), underSanitizer() ? 0 : std::size_t{2} << 30, c.input), err());
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// What the tool writes on standard output is checked: a full device is a failure.
TEST_F(ToolFailures, DemoOnAFullStandardOutputFails) {
  const ChildOutcome outcome =
      waitForTool(startTool({"demo", "--rounds", "1", "--out", (dir_ / "demo").string()}, err(),
                            0, "/dev/null", "/dev/full"),
                  err());
  EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("cannot write to standard output"), std::string::npos)
      << outcome.err;
}

// A key given where its file's name belongs is never echoed; a key file's name that cannot be
// a key is. A key file that other users may read is taken with a warning, as ssh warns.
TEST_F(ToolFailures, KeyFilesNamesAndPermissions) {
  writeAll(dir_ / "in.pgm", randomPgm(4, 4, 10));
  const fs::path keyFile = dir_ / "shared.key";
  writeAll(keyFile, kKey + "\n");
  struct Case {
    std::string keyFile;
    fs::perms perms;
    int exitCode;
    std::string expected;  // in the messages ("" : no message at all)
    std::string never;     // never in the messages
  };
  const Case cases[] = {
      {kKey, fs::perms::none, 2, "cannot open the key file (its name is not shown", "0102030405"},
      {(dir_ / kKey).string(), fs::perms::none, 2, "cannot open the key file", "0102030405"},
      {"[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]", fs::perms::none, 2,
       "cannot open the key file", "11, 12"},
      {(dir_ / "no-such.key").string(), fs::perms::none, 2,
       "cannot open key file " + (dir_ / "no-such.key").string(), ""},
      {keyFile.string(), fs::perms::owner_read | fs::perms::owner_write, 0, "", ""},
      {keyFile.string(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read,
       0, "warning: key file " + keyFile.string() + " can be read or changed by other users "
          "(permissions 0644; chmod 600 it)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyFile);
    if (c.perms != fs::perms::none) fs::permissions(keyFile, c.perms);
    fs::remove(dir_ / "out.pgm");
    const ChildOutcome outcome = waitForTool(
        startTool({"encrypt", "--cipher", "fold", "--rounds", "1", "--key-file", c.keyFile,
                   (dir_ / "in.pgm").string(), (dir_ / "out.pgm").string()},
                  err()),
        err());
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    if (c.expected.empty()) {
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_NE(outcome.err.find(c.expected), std::string::npos) << outcome.err;
    }
    if (!c.never.empty()) {
      EXPECT_EQ(outcome.err.find(c.never), std::string::npos) << outcome.err;
    }
  }
}

// --force replaces regular files only: never a FIFO (nor a device, socket, directory or link,
// which the library's tests try one by one). Names of up to 255 octets are written, alone and
// with --output-dir.
TEST_F(ToolFailures, ForceReplacesOnlyRegularFilesAndLongNamesAreWritten) {
  const fs::path input = dir_ / "in.pgm";
  writeAll(input, randomPgm(4, 4, 11));
  const fs::path fifo = dir_ / "fifo.pgm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ChildOutcome refused = waitForTool(startTool(encryptArgs(input, fifo, true), err()), err());
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find(fifo.string() + ": the output is a FIFO"), std::string::npos)
      << refused.err;
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

  const std::string longName = std::string(251, 'n') + ".pgm";  // 255 octets
  const ChildOutcome single =
      waitForTool(startTool(encryptArgs(input, dir_ / longName, false), err()), err());
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_TRUE(fs::exists(dir_ / longName));
  const ChildOutcome batch = waitForTool(
      startTool({"encrypt", "--cipher", "fold", "--rounds", "1", "--key", kKey, "--output-dir",
                 (dir_ / "out").string(), (dir_ / longName).string()},
                err()),
      err());
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_TRUE(fs::exists(dir_ / "out" / longName));
  EXPECT_EQ(temporaries(dir_), std::vector<std::string>{});
}

}  // namespace
}  // namespace chaosmix::test
