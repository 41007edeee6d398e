// SPDX-License-Identifier: BSD-3-Clause
// demo: both ciphers on the bundled images, with a table of the results.

#include "cli/bundled_data.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/interrupts.h"
#include "cli/option_checks.h"
#include "cli/transform.h"

#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/image_file.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

// A fixed, public demonstration key (never use it for real data). For 512 x 512 images its cube
// permutation is one-to-one, so both ciphers restore the bundled images.
constexpr CipherKey kDemoKey = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x4f, 0xb8, 0x16,
                                0xd3, 0x6e, 0x29, 0xa4, 0x71, 0xc5, 0x0b, 0x59};

struct DemoOptions {
  std::string out = "demo-out";
  std::string data = bundledDataDirectory();
  std::int32_t rounds = 3;
};

struct DemoCase {
  const char* image;
  Cipher cipher;
};

constexpr DemoCase kCases[] = {
    {"camera.png", Cipher::cube},
    {"camera.png", Cipher::fold},
    {"astronaut.png", Cipher::fold},
};

struct DemoRow {
  std::string image;
  std::string cipher;
  double milliseconds = 0;
  bool roundTrip = false;
};

// Reads one bundled image, encrypts it and decrypts the result under kDemoKey, writes both images
// as PNG into options.out and returns the table row. Any failure throws std::runtime_error, so the
// demo stops at the first failing case and the later cases make no row.
DemoRow runCase(const DemoCase& demoCase, const DemoOptions& options, Console& console,
                TemporaryTracker& tracker) {
  const std::filesystem::path input = std::filesystem::path(options.data) / demoCase.image;
  DecodedImage decoded;
  // A read failure keeps the FileError's own text and adds the --data hint, because the images
  // come from options.data.
  try {
    decoded = readImageFile(input);
  } catch (const FileError& e) {
    throw std::runtime_error(std::string(e.what()) + " (give the images' directory with --data "
                             "DIR)");
  }
  // Decoder notices are shown under the input's path and do not stop the case.
  for (const std::string& notice : decoded.notices)
    console.message(input.string(), "notice: " + notice);

  CipherSettings settings;
  settings.cipher = demoCase.cipher;
  settings.rounds = options.rounds;
  settings.key = kDemoKey;
  using Clock = std::chrono::steady_clock;
  // Timing starts after the read and stops before the PNG writes, so only encryption plus
  // decryption is measured.
  const Clock::time_point start = Clock::now();
  // The demo's images and ciphers are fixed: an image the cipher cannot take is a wrong file in
  // the data directory, named with what to do about it.
  const std::string advice = demoCase.cipher == Cipher::cube
                                 ? "the demo runs the cube cipher on " +
                                       std::string(demoCase.image) +
                                       ", which must be gray; give a directory with a gray one "
                                       "with --data DIR"
                                 : std::string();
  // The advice text is passed only for the cube cipher; the fold cases get an empty string.
  TransformResult encrypted, decrypted;
  try {
    encrypted = transformImage(decoded.image, Direction::encrypt, settings, nullptr, advice);
    decrypted = transformImage(encrypted.image, Direction::decrypt, settings, nullptr, advice);
  } catch (const std::runtime_error& e) {
    // The input path is put in front of the message so the row that failed can be told apart.
    throw std::runtime_error(input.string() + ": " + e.what());
  }
  const Clock::time_point stop = Clock::now();

  // The stem is the file's stem, a dash and the cipher's name. The two camera.png cases differ
  // only in cipher, so their outputs do not collide.
  const std::string stem = input.stem().string() + "-" + chaosmix::cipherName(demoCase.cipher);
  const std::filesystem::path out = options.out;
  // Overwrite::replace lets each run replace the previous run's outputs. The tracker lets the
  // interrupt thread remove a half-written file.
  writeImageFile(out / (stem + "-encrypted.png"), encrypted.image, OutputFormat::png,
                 Overwrite::replace, EncodeEffort::fast, &tracker);
  writeImageFile(out / (stem + "-decrypted.png"), decrypted.image, OutputFormat::png,
                 Overwrite::replace, EncodeEffort::compact, &tracker);

  DemoRow row;
  row.image = demoCase.image;
  row.cipher = chaosmix::cipherName(demoCase.cipher);
  row.milliseconds = std::chrono::duration<double, std::milli>(stop - start).count();
  // Exact comparison with the decoded input: a single differing octet makes the row FAILED.
  row.roundTrip = decrypted.image.octets == decoded.image.octets;
  return row;
}

// Makes the output directory, runs every case in kCases order, then prints the table. Returns 1
// when any round trip failed, even though all images were written.
int runDemo(const DemoOptions& options, TemporaryTracker& tracker) {
  std::error_code error;
  // The error_code form does not throw. The is_directory check also catches an existing
  // non-directory at options.out.
  std::filesystem::create_directories(options.out, error);
  if (error || !std::filesystem::is_directory(options.out))
    throw std::runtime_error(options.out + ": cannot create the output directory" +
                             (error ? ": " + error.message() : std::string()));
  // Stale temporaries from killed runs are removed before new writes start.
  removeStaleTemporaries(options.out);
  Console console(false);
  std::vector<DemoRow> rows;
  for (const DemoCase& demoCase : kCases)
    rows.push_back(runCase(demoCase, options, console, tracker));

  bool allRestored = true;
  // The table goes out in one write that is checked: a full disk or a closed pipe on standard
  // output is a failure (exit code 1), not a silent loss.
  std::string table;
  // snprintf truncates a row longer than 255 characters instead of overflowing; the names in
  // kCases are far shorter.
  char line[256];
  std::snprintf(line, sizeof line, "%-14s %-6s %6s %16s  %s\n", "image", "cipher", "rounds",
                "time (enc+dec)", "round trip");
  table += line;
  for (const DemoRow& row : rows) {
    // The time is printed right-aligned in 13 columns and followed by " ms", filling the 16
    // columns of the header's "time (enc+dec)". For example, 12.34 is shown as "12.3 ms".
    std::snprintf(line, sizeof line, "%-14s %-6s %6d %13.1f ms  %s\n", row.image.c_str(),
                  row.cipher.c_str(), options.rounds, row.milliseconds,
                  row.roundTrip ? "ok" : "FAILED");
    table += line;
    // A single failed row makes the exit code 1.
    allRestored = allRestored && row.roundTrip;
  }
  table += "Images written to " + options.out + "/\n";
  writeStandardOutput({reinterpret_cast<const std::uint8_t*>(table.data()), table.size()});
  return allRestored ? kExitSuccess : kExitFailure;
}

}  // namespace

// Registers the demo subcommand. Parsing fills the shared options, and the callback only stores
// the work in `run`; main calls it later with a tracker.
void addDemoCommand(CLI::App& app, CommandRun& run) {
  CLI::App* command = app.add_subcommand(
      "demo", "Encrypt and decrypt the bundled images with both ciphers and print a table");
  // Held by shared_ptr so the options outlive this function and stay valid inside both lambdas.
  auto options = std::make_shared<DemoOptions>();
  command->add_option("--out", options->out, "directory for the images (replaced on each run)")
      ->option_text("DIR")
      ->check(namesSomething())
      ->capture_default_str();
  command->add_option("--data", options->data, "directory holding camera.png and astronaut.png")
      ->option_text("DIR")
      ->check(namesSomething())
      ->capture_default_str();
  // CLI11 rejects rounds outside 1 to 100 during parsing, as a usage error.
  command->add_option("--rounds", options->rounds, "number of rounds")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
  command->footer("The demo uses a fixed public key; the cube cipher runs on the gray image only.");
  // `run` is captured by reference, so it must outlive parsing; main's `run` does.
  command->callback([&run, options] {
    run = [options](TemporaryTracker& tracker) { return runDemo(*options, tracker); };
  });
}

}  // namespace chaosmix::cli
