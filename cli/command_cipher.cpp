// SPDX-License-Identifier: BSD-3-Clause
// The cipher behind external commands: the temporary directory, the calls (a child process per
// call, in its own process group, timed), and the cleanup an interrupt runs.

#include "cli/command_cipher.h"

#include <chaosmix/imagefile/error_text.h>
#include <chaosmix/imagefile/image_file.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// Passed to posix_spawn, so the shell and its command inherit this process's environment.
extern char** environ;

namespace chaosmix::cli {

namespace fs = std::filesystem;
using namespace imagefile;

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
// What is kept of a command's standard error, and how much of it a message quotes.
constexpr std::size_t kKeptErrorOctets = 8192;
constexpr std::size_t kQuotedErrorLines = 5;
constexpr std::size_t kQuotedErrorOctets = 1000;
// The longest wait between two looks at a running command.
constexpr auto kLongestPoll = std::chrono::milliseconds(100);

// Returns -1 for any non-hex character. Both cases of a to f are accepted, while hexText writes
// only lowercase.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two lowercase digits per octet, high nibble first. For example, {0xA5, 0x01} gives "a501".
std::string hexText(std::span<const std::uint8_t> octets) {
  std::string text;
  text.reserve(octets.size() * 2);
  for (const std::uint8_t octet : octets) {
    text += kHexDigits[octet >> 4];
    text += kHexDigits[octet & 15];
  }
  return text;
}

// A known signal is named with its number, for example "SIGKILL (9)". Any other gives "signal N".
std::string signalName(int signal) {
  static constexpr std::array<std::pair<int, const char*>, 14> kNames{{
      {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
      {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}, {SIGKILL, "SIGKILL"}, {SIGSEGV, "SIGSEGV"},
      {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGUSR1, "SIGUSR1"},
      {SIGUSR2, "SIGUSR2"}, {SIGBUS, "SIGBUS"},
  }};
  for (const auto& [number, name] : kNames)
    if (number == signal) return std::string(name) + " (" + std::to_string(signal) + ")";
  return "signal " + std::to_string(signal);
}

// The last lines of what a command wrote to standard error, for a message: "" when nothing.
std::string errorTail(const std::string& kept) {
  // The kept text is split on '\n'. Trailing CRs and spaces are trimmed, and empty lines are
  // skipped. The last five lines are joined with " | " and cut from the front to 1000 octets, with
  // "..." added. For example, "a\n\nb \r\n" gives "; the end of its standard error: a | b". The
  // leading "; " lets callers append it straight to a message.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < kept.size()) {
    std::size_t end = kept.find('\n', start);
    if (end == std::string::npos) end = kept.size();
    std::string line = kept.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  if (lines.empty()) return "";
  const std::size_t first = lines.size() > kQuotedErrorLines ? lines.size() - kQuotedErrorLines : 0;
  std::string text;
  for (std::size_t i = first; i < lines.size(); ++i) text += (i == first ? "" : " | ") + lines[i];
  if (text.size() > kQuotedErrorOctets)
    text = "..." + text.substr(text.size() - kQuotedErrorOctets);
  return "; the end of its standard error: " + text;
}

// Anything shorter than the 8-octet signature, including an empty file, is false.
bool isPngSignature(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a,
                                                          '\n'};
  return bytes.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

void writeWholeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // O_NOFOLLOW refuses a symbolic link in place of in.png. O_TRUNC drops any earlier content, and
  // 0600 keeps a new file private.
  const int descriptor =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0)
    throw std::runtime_error(path.string() + ": cannot write the command's input: " +
                             errorText(errno));
  std::size_t done = 0;
  // write() may take only part of the data, so the loop continues from `done` and retries after
  // EINTR.
  while (done < bytes.size()) {
    const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = errno;
      ::close(descriptor);
      throw std::runtime_error(path.string() + ": cannot write the command's input: " +
                               errorText(error));
    }
    done += static_cast<std::size_t>(written);
  }
  ::close(descriptor);
}

// The pipe the command's standard error goes into: both ends close on exec (the child's copy
// is made standard error by dup2, which clears that).
struct ErrorPipe {
  int read = -1;
  int write = -1;
  ErrorPipe() {
    int ends[2];
    // O_CLOEXEC keeps both ends out of any spawned child except through the dup2. The read end is
    // made non-blocking so that drain returns when nothing is waiting.
    if (::pipe2(ends, O_CLOEXEC) != 0)
      throw std::runtime_error("cannot make a pipe for the command: " + errorText(errno));
    read = ends[0];
    write = ends[1];
    ::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) | O_NONBLOCK);
  }
  ~ErrorPipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  ErrorPipe(const ErrorPipe&) = delete;
  ErrorPipe& operator=(const ErrorPipe&) = delete;
  // The parent must close its copy of the write end after spawning; otherwise the read end never
  // reaches end-of-file while this process holds it open.
  void closeWrite() {
    ::close(write);
    write = -1;
  }
  // Reads what is there into `kept` (its last kKeptErrorOctets); false at the end of the pipe.
  bool drain(std::string& kept) {
    std::array<char, 4096> buffer;
    for (;;) {
      const ssize_t got = ::read(read, buffer.data(), buffer.size());
      if (got > 0) {
        kept.append(buffer.data(), static_cast<std::size_t>(got));
        if (kept.size() > kKeptErrorOctets) kept.erase(0, kept.size() - kKeptErrorOctets);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return got < 0;  // EAGAIN: open, nothing more now; 0: the end
    }
  }
};

struct SpawnSettings {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  explicit SpawnSettings(int errorPipe) {
    // A failing init is reported as bad_alloc. The attributes are destroyed if the file actions
    // then fail, so nothing leaks.
    if (posix_spawnattr_init(&attributes) != 0) throw std::bad_alloc();
    if (posix_spawn_file_actions_init(&actions) != 0) {
      posix_spawnattr_destroy(&attributes);
      throw std::bad_alloc();
    }
    // A process group of its own (the timeout and an interrupt kill all of it), no signal
    // blocked (chaosmix blocks SIGINT and SIGTERM in every thread), every signal at its default
    // (none ignored as inherited).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child's own PID its group ID, so kill(-child) reaches the shell and
    // everything it starts.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The command gets no input and its standard output is discarded. Only standard error reaches
    // the pipe.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe, STDERR_FILENO);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
};

fs::path makeTemporaryDirectory() {
  const char* variable = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  fs::path base = variable != nullptr && *variable != '\0' ? fs::path(variable) : fs::path("/tmp");
  std::error_code error;
  base = fs::absolute(base, error);
  if (error)
    throw std::runtime_error("cannot make a temporary directory for the commands: " +
                             error.message());
  std::string pattern = (base / "chaosmix-commands-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr)
    throw std::runtime_error(base.string() + ": cannot make a temporary directory for the "
                             "commands (TMPDIR): " + errorText(errno));
  return fs::path(name.data());
}

}  // namespace

// The state the ciphers of a session and the interrupt's cleanup share.
class CommandState {
 public:
  explicit CommandState(CommandSettings settings) : settings_(std::move(settings)) {}

  const CommandSettings& settings() const { return settings_; }
  // calls_ is atomic, so this reads without taking a lock while a call runs.
  std::size_t calls() const { return calls_; }

  // Makes the directory unless the cleanup ran already.
  void open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    directory_ = makeTemporaryDirectory();
  }

  // The interrupt's cleanup (`interrupted`) and the session's end: kills the running command's
  // process group, removes the directory, and makes later calls fail.
  void close(bool interrupted) {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    interrupted_ = interrupted_ || interrupted;
    if (child_ > 0) {
      ::kill(-child_, SIGKILL);
      // Dead before its files go (without reaping it: the calling thread does that).
      siginfo_t info{};
      // WNOWAIT leaves the child unreaped, so the waitpid in run still reaps it. Until then, the
      // PID and group ID cannot be reused by another process.
      while (::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOWAIT) < 0 &&
             errno == EINTR) {
      }
    }
    if (!directory_.empty()) {
      std::error_code ignored;
      fs::remove_all(directory_, ignored);
      directory_.clear();
    }
  }

  // One call of the command of `direction` under `key` on `image`, into `out` (host layout).
  void call(Direction direction, const std::vector<std::uint8_t>& key,
            const std::string& changeText, const ImageShape& shape,
            std::span<const std::uint8_t> image, std::span<std::uint8_t> out) {
    // Every call uses the same in.png and out.png in the one directory, so calls must not overlap.
    const std::lock_guard<std::mutex> oneAtATime(callMutex_);
    const std::size_t number = ++calls_;
    const bool encrypting = direction == Direction::encrypt;
    // For example, "encrypt call 3", plus " (key change: ...)" for a cipher made by withKeyChange.
    std::string name = std::string(encrypting ? "encrypt" : "decrypt") + " call " +
                       std::to_string(number);
    if (!changeText.empty()) name += " (key change: " + changeText + ")";
    const auto fail = [&name](const std::string& reason) {
      throw CommandFailure(name + ": " + reason);
    };

    const Image given{shape.rows, shape.columns, shape.planes,
                      std::vector<std::uint8_t>(image.begin(), image.end())};
    const std::vector<std::uint8_t> png = encodePng(given, EncodeEffort::fast);
    fs::path in, result;
    {
      // The earlier out.png is removed first, so a stale result cannot be taken as this call's
      // output.
      const std::lock_guard<std::mutex> lock(mutex_);
      checkOpen();
      in = directory_ / "in.png";
      result = directory_ / "out.png";
      std::error_code ignored;
      fs::remove(result, ignored);
      writeWholeFile(in, png);
    }
    const std::string command =
        substituteCommand(encrypting ? settings_.encrypt : settings_.decrypt, in.string(),
                          result.string(), hexText(key));
    const int status = run(command, fail);

    // kept_ starts with "; " when the command wrote anything to standard error, and is empty
    // otherwise.
    if (WIFSIGNALED(status)) fail("the command was killed by " + signalName(WTERMSIG(status)) +
                                  kept_);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      fail("the command exited with status " + std::to_string(WEXITSTATUS(status)) + kept_);

    const std::lock_guard<std::mutex> lock(mutex_);
    // Checked again, because close() may have run while the command was running.
    checkOpen();
    std::error_code error;
    // symlink_status does not follow links, so a symbolic link at {out} is refused as not a
    // regular file.
    const fs::file_status found = fs::symlink_status(result, error);
    if (!fs::exists(found))
      fail("the command exited with status 0 but wrote no file {out}" + kept_);
    if (!fs::is_regular_file(found)) fail("{out} is not a regular file");
    std::vector<std::uint8_t> bytes;
    try {
      // A PNG of the shape is the image's octets and little more; room for any ancillary
      // chunks is left.
      bytes = readFileBytes(result, shape.octets() * 2 + (std::size_t{64} << 20));
    } catch (const std::exception& e) {
      fail(std::string("cannot read {out}: ") + e.what());
    }
    if (!isPngSignature(bytes))
      fail("{out} is not a PNG file (" + std::to_string(bytes.size()) + " octets" +
           (bytes.empty() ? ")" : ", no PNG signature)"));
    DecodedImage decoded;
    try {
      decoded = decodePng(bytes);
    } catch (const ImageError& e) {
      fail(std::string("{out} is no PNG image chaosmix reads: ") + e.what());
    }
    const ImageShape got{decoded.image.rows, decoded.image.columns, decoded.image.planes};
    // The command must return the same rows, columns and planes it was given. A colour result for
    // a gray input fails here.
    if (got != shape)
      fail("{out} holds an image of " + shapeText(got) + " for one of " + shapeText(shape) +
           " (gray must stay gray, colour colour, and the size the same)");
    // The files are removed only after success, and errors are ignored. On failure they stay until
    // the next call overwrites them or close() removes the directory.
    fs::remove(in, error);
    fs::remove(result, error);
    std::copy(decoded.image.octets.begin(), decoded.image.octets.end(), out.begin());
  }

 private:
  // Under mutex_. After an interrupt the thread that ends the process is on its way: the call
  // waits for that rather than report the command it killed as a failure.
  void checkOpen() const {
    while (interrupted_) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (closed_ || directory_.empty()) throw std::runtime_error("the commands were stopped");
  }

  // Runs `command`, waits for its end or the timeout, and returns its wait status; its
  // standard error's end is kept in kept_ as errorTail gives it. Calls `fail` for a timeout.
  template <typename Fail>
  int run(const std::string& command, const Fail& fail) {
    ErrorPipe pipe;
    // The spawn settings dup2 the pipe's write end onto the child's standard error.
    const SpawnSettings spawn(pipe.write);
    std::string shell = "/bin/sh", dashC = "-c", line = command;
    char* const arguments[] = {shell.data(), dashC.data(), line.data(), nullptr};
    pid_t child = 0;
    {
      // The spawn happens under mutex_. Either close() ran first and checkOpen throws before any
      // child exists, or child_ is set before close() can look at it.
      const std::lock_guard<std::mutex> lock(mutex_);
      checkOpen();
      const int error =
          posix_spawn(&child, "/bin/sh", &spawn.actions, &spawn.attributes, arguments, environ);
      // posix_spawn returns its error number instead of setting errno.
      if (error != 0)
        throw CommandFailure("cannot run /bin/sh for the command: " + errorText(error));
      child_ = child;
    }
    pipe.closeWrite();

    std::string errorOutput;
    bool pipeOpen = true, timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(settings_.timeoutSeconds));
    // Starts at 200 µs and doubles to at most 100 ms: 200, 400, 800, …, 102400, which is capped at
    // 100000.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      siginfo_t info{};
      // WNOHANG returns at once, and WNOWAIT leaves the child to be reaped below. info starts
      // zeroed, so si_pid equals child only once it has ended.
      const int waited = ::waitid(P_PID, static_cast<id_t>(child), &info,
                                  WEXITED | WNOHANG | WNOWAIT);
      if (waited == 0 && info.si_pid == child) break;  // ended (not yet reaped)
      if (waited < 0 && errno != EINTR) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        timedOut = true;
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      if (pipeOpen) {
        pollfd watched{pipe.read, POLLIN, 0};
        // The poll timeout is the time left, clamped to 1 to 100 ms. For example, 30 ms left gives
        // 30, and 0.4 ms left gives 1, because the cast truncates it to 0.
        const auto wait = std::min<std::chrono::milliseconds>(
            std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(1)), kLongestPoll);
        ::poll(&watched, 1, static_cast<int>(wait.count()));
        pipeOpen = pipe.drain(errorOutput);
      } else {
        // The command closed its standard error: look again soon, then less often.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, kLongestPoll);
      }
    }
    // Picks up whatever the command wrote just before it ended.
    if (pipeOpen) pipe.drain(errorOutput);
    int status = 0;
    {
      // Whatever the command left running in its group goes with it; the zombie keeps the
      // group's ID from being reused until it is reaped here.
      const std::lock_guard<std::mutex> lock(mutex_);
      ::kill(-child, SIGKILL);
      // Reaped only after the group is killed, so the group ID stays reserved for the kill.
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      child_ = 0;
      checkOpen();
    }
    kept_ = errorTail(errorOutput);
    if (timedOut) {
      char seconds[32];
      // %g prints the timeout as it was given: 2.5 as "2.5" and 30 as "30".
      std::snprintf(seconds, sizeof seconds, "%g", settings_.timeoutSeconds);
      fail(std::string("the command did not end within ") + seconds +
           " s (--command-timeout); its process group was killed" + kept_);
    }
    return status;
  }

  // const, and only read, so settings() needs no lock.
  const CommandSettings settings_;
  std::mutex callMutex_;  // one call at a time
  std::mutex mutex_;      // the directory and the child, shared with close()
  bool closed_ = false;
  bool interrupted_ = false;
  fs::path directory_;
  pid_t child_ = 0;
  std::atomic<std::size_t> calls_{0};
  std::string kept_;  // the last call's errorTail (under callMutex_)
};

namespace {

// One per image shape, sharing the session's state: every cipher and every key-changed copy goes
// through the same directory and the same one-at-a-time call.
class CommandCipher final : public ImageCipher {
 public:
  CommandCipher(std::shared_ptr<CommandState> state, ImageShape shape,
                std::vector<std::uint8_t> key, std::string changeText)
      : state_(std::move(state)), shape_(shape), key_(std::move(key)),
        changeText_(std::move(changeText)) {}

  std::string name() const override { return "command"; }
  // Commands have no rounds, so 0 is reported.
  std::int32_t rounds() const override { return 0; }
  ImageShape shape() const override { return shape_; }

  void encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    call(Direction::encrypt, image, imageLayout, out, outLayout);
  }
  void decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    call(Direction::decrypt, image, imageLayout, out, outLayout);
  }
  using ImageCipher::decrypt;
  using ImageCipher::encrypt;

  std::size_t keyChanges() const override { return octetKeyChanges(key_.size()); }
  std::string keyChangeText(std::size_t index) const override {
    return ImageCipher::keyChangeText(flippedKeyBit(index, key_.size()));
  }
  std::shared_ptr<const ImageCipher> withKeyChange(std::size_t index) const override {
    // The new cipher has the same state and shape, the key with one bit flipped, and its change
    // text for failure messages.
    if (index >= keyChanges()) throw std::out_of_range("no such key change");
    return std::make_shared<const CommandCipher>(state_, shape_, withFlippedKeyBit(key_, index),
                                                 keyChangeText(index));
  }

 private:
  void call(Direction direction, std::span<const std::uint8_t> image,
            const ImageLayout& imageLayout, std::span<std::uint8_t> out,
            const ImageLayout& outLayout) const {
    // The command always sees the image in host layout. The input is copied into it from the
    // caller's layout, and the result is copied back into outLayout.
    const ImageLayout host = hostLayout(shape_);
    std::vector<std::uint8_t> given(shape_.octets());
    copyImage(image, imageLayout, given, host, shape_.rows, shape_.columns, shape_.planes);
    std::vector<std::uint8_t> result(shape_.octets());
    state_->call(direction, key_, changeText_, shape_, given, result);
    copyImage(result, host, out, outLayout, shape_.rows, shape_.columns, shape_.planes);
  }

  std::shared_ptr<CommandState> state_;
  ImageShape shape_;
  std::vector<std::uint8_t> key_;
  std::string changeText_;  // "" for the key given
};

}  // namespace

std::vector<std::uint8_t> parseHexKey(std::string_view text) {
  // Surrounding blanks, tabs and newlines are trimmed, so a key file's trailing newline is
  // accepted. Nothing left means the key is empty.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) throw std::invalid_argument("the key is empty");
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  text = text.substr(first, last - first + 1);
  // Characters are checked before the length, so "0g1" fails as non-hex rather than as odd. For
  // example, " 0aFf\n" gives {0x0a, 0xff}.
  for (const char c : text)
    if (hexValue(c) < 0)
      throw std::invalid_argument("the key must be hex digits only (0-9, a-f), a whole number "
                                  "of octets");
  if (text.size() % 2 != 0)
    throw std::invalid_argument("the key has an odd number of hex digits (" +
                                std::to_string(text.size()) + "): it must be whole octets");
  if (text.size() / 2 > kMaxCommandKeyOctets)
    throw std::invalid_argument("the key has " + std::to_string(text.size() / 2) +
                                " octets; at most " + std::to_string(kMaxCommandKeyOctets));
  std::vector<std::uint8_t> key(text.size() / 2);
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(hexValue(text[2 * i]) * 16 + hexValue(text[2 * i + 1]));
  return key;
}

// Wraps the text in single quotes and turns each ' into '\'' (close, escaped quote, reopen). For
// example, it's becomes 'it'\''s'. The shell then passes the text through literally.
std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Scans left to right, and substituted text is never rescanned. {in} and {out} are quoted; {key}
// is inserted bare, since it is hex digits only. For example, "enc {in} {out} {key}" gives "enc
// '/tmp/d/in.png' '/tmp/d/out.png' a501".
std::string substituteCommand(std::string_view command, std::string_view in,
                              std::string_view out, std::string_view keyHex) {
  std::string line;
  while (!command.empty()) {
    if (command.starts_with("{in}")) {
      line += shellQuoted(in);
      command.remove_prefix(4);
    } else if (command.starts_with("{out}")) {
      line += shellQuoted(out);
      command.remove_prefix(5);
    } else if (command.starts_with("{key}")) {
      line += keyHex;
      command.remove_prefix(5);
    } else {
      line += command.front();
      command.remove_prefix(1);
    }
  }
  return line;
}

// "" means the command is accepted. {key} is not required, so a command may ignore the key.
std::string commandRefusal(std::string_view command) {
  if (command.find_first_not_of(" \t\n") == std::string_view::npos) return "the command is empty";
  if (command.find("{in}") == std::string_view::npos)
    return "the command has no {in} (the image it reads)";
  if (command.find("{out}") == std::string_view::npos)
    return "the command has no {out} (the PNG file it writes)";
  return "";
}

CommandSession::CommandSession(CommandSettings settings, TemporaryTracker& tracker)
    : state_(std::make_shared<CommandState>(std::move(settings))), tracker_(tracker) {
  // Registered before the directory exists, so that no interrupt can leave it behind.
  cleanup_ = tracker_.addCleanup([state = state_] { state->close(true); });
  try {
    // If the directory cannot be made, the cleanup is unregistered before rethrowing, so the
    // tracker keeps no cleanup for a session that never existed.
    state_->open();
  } catch (...) {
    tracker_.removeCleanup(cleanup_);
    throw;
  }
}

CommandSession::~CommandSession() {
  // Unregistered first, so an interrupt after this point no longer reaches this state.
  // close(false) then kills any running command and removes the directory.
  tracker_.removeCleanup(cleanup_);
  state_->close(false);
}

std::shared_ptr<const ImageCipher> CommandSession::cipher(const ImageShape& shape) const {
  // The cipher for the key as given, with no change text.
  return std::make_shared<const CommandCipher>(state_, shape, state_->settings().key, "");
}

// Counts every call of every cipher of the session, including key-changed copies.
std::size_t CommandSession::calls() const { return state_->calls(); }

}  // namespace chaosmix::cli
