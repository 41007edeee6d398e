// SPDX-License-Identifier: BSD-3-Clause
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace chaosmix::test {

// Checks GCC's __SANITIZE_* macros first, then Clang's __has_feature, for the address or thread
// sanitizer; false when neither can tell.
bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

namespace {

// Sets the soft and hard limits alike, so the child cannot raise its limit again.
void limitAddressSpace(std::size_t limit) {
  if (limit == 0) return;
  const rlimit r{limit, limit};
  setrlimit(RLIMIT_AS, &r);
}

ChildOutcome collect(pid_t pid) {
  ChildOutcome outcome;
  int status = 0;
  // Retries only after EINTR; every other failure aborts the test process.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) std::abort();  // not our child, or already collected: a test defect
  }
  // exitCode stays -1 unless exit() ended the child, and signal stays 0 unless a signal did.
  outcome.exited = WIFEXITED(status);
  if (outcome.exited) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace

ChildOutcome runInChild(const std::function<int(const Report& report)>& body,
                        std::size_t addressSpaceLimit, std::chrono::seconds deadline) {
  // The pipe carries the report lines from child to parent.
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // A deadline of zero seconds sets no alarm at all.
    alarm(static_cast<unsigned>(deadline.count()));  // a hang ends the child with SIGALRM
    limitAddressSpace(addressSpaceLimit);
    const int out = fds[1];
    const int code = body([out](const std::string& text) {
      const std::string line = text + "\n";
      // A report that cannot be written ends the child with code 99.
      if (write(out, line.data(), line.size()) < 0) _exit(99);
    });
    // _exit skips atexit handlers and static destructors in the forked copy of the test process.
    _exit(code);
  }
  // The parent must close its write end, or read would never see end of file.
  close(fds[1]);
  std::string report;
  char buffer[512];
  // End of file comes only once the child's write end closes, normally at its exit; negative
  // results are skipped and the read is tried again.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) report.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  ChildOutcome outcome = collect(pid);
  outcome.report = report;
  return outcome;
}

// WNOWAIT leaves the child collectable and WNOHANG returns at once; si_pid stays 0 while the child
// still runs.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

#ifdef CHAOSMIX_TOOL
// raw points into the strings of argv, which must outlive execv. The output file is opened without
// O_CREAT, so it must already exist. Exit code 127 means a file would not open or execv failed.
// The memory limit is set after the files are open.
pid_t startTool(const std::vector<std::string>& arguments, const std::string& errFile,
                std::size_t addressSpaceLimit, const std::string& inFile,
                const std::string& outFile) {
  std::vector<std::string> argv{CHAOSMIX_TOOL};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(inFile.c_str(), O_RDONLY);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = open(outFile.c_str(), O_WRONLY);
    if (in < 0 || err < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    limitAddressSpace(addressSpaceLimit);
    execv(raw[0], raw.data());
    _exit(127);
  }
  return pid;
}

// Standard error is read only after the child has been collected, so the file is complete.
ChildOutcome waitForTool(pid_t pid, const std::string& errFile) {
  ChildOutcome outcome = collect(pid);
  std::ifstream in(errFile);
  outcome.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return outcome;
}
#endif

}  // namespace chaosmix::test
