// SPDX-License-Identifier: BSD-3-Clause
// encrypt and decrypt: image files in, image files out.

#include "cli/cipher_options.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/interrupts.h"
#include "cli/option_checks.h"
#include "cli/parallel.h"
#include "cli/transform.h"

#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/image_file.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

// Shown as the help footer of both encrypt and decrypt (see addCipherCommand), so it describes
// both directions and both the single-file and --output-dir modes.
constexpr const char* kInputHelp =
    R"(Files: IN and OUT are PNG, TIFF, BMP, PGM or PPM files, and IN may be a JPEG; '-'
reads standard input or writes standard output. A file of width W and height H is the
array of H rows and W columns (planes red, green, blue) that imread gives, so the results
equal those of the MEX functions (cubemix, foldmix, ...) on double(imread(IN)). The output
format follows OUT's extension (.png, .tif, .tiff, .bmp, .pgm, .ppm, .pnm), or --format;
on standard output it defaults to the input's format (PNG for a JPEG input). JPEG is never
written: it is lossy, and a cipher image stored as JPEG could never be decrypted.
Encrypted images are written without compression effort (they are incompressible);
decrypted images are compressed as usual.
With --output-dir, each input is written under its own name into DIR, in parallel; a
JPEG input's output is a PNG named with .png (photo.jpg -> DIR/photo.png).

Inputs:
  8-bit gray or RGB PNG or TIFF, binary PGM/PPM (maxval 255)   read as they are
  TIFF: strips or tiles, any compression libtiff reads; white-is-zero gray is inverted
        with a notice; palette, CMYK, YCbCr, other than 8 bits, several pages: errors
  BMP: 24-bit, 32-bit (BGRX or one octet per colour in bit fields), bottom-up or top-down
        read as they are; RLE, 1, 4 and 16-bit BMP: errors
  JPEG: gray or colour, baseline or progressive, decoded by libjpeg-turbo (islow IDCT),
        with a notice that it is lossy; CMYK, 12-bit, arithmetic-coded, corrupt or
        truncated data (any libjpeg warning), data after the end marker: errors
  1, 2 or 4-bit gray PNG             expanded to 8 bits (0..255), with a notice
  palette PNG or 8-bit BMP           expanded to RGB (to gray when all entries are
                                     gray), with a notice; imread would give the indices
                                     (no notice for a BMP whose palette is the gray
                                     ramp: there the values are the indices)
  alpha channel, TIFF extra sample,
  or transparency                    dropped with a notice when every pixel is opaque,
                                     otherwise an error
  interlaced PNG                     read in full, with a notice; output not interlaced
  16-bit PNG, other maxvals, plain (ASCII) PNM, PAM, broken or truncated files,
  data after the image (PNG, BMP, JPEG or PGM/PPM), more cells than the ciphers take:
  errors
The cube cipher takes gray images only. It refuses to encrypt where its permutation is
not one-to-one for the image's size and key (decryption could not restore the image):
use another size or key, or --allow-lossy.

Output is written atomically (temporary file ".chaosmix-PID-..." in the output's
directory, then rename); the input is never overwritten, an existing file only with
--force, and never anything but a regular file (no directory, device, FIFO, socket or
symbolic link). With --output-dir the outputs appear together at the end: each is
written to its temporary file, all are made durable with one flush, then each is
renamed. SIGINT or SIGTERM removes the unfinished outputs' temporary files (in a batch,
all of them before the renames) and exits with 130 or 143. A crash can leave temporary
files, which the next run in that directory removes, and, during a batch's renames, some
outputs in place and not the others; never a partial file under an output's name.
Exit codes: 0 success, 1 failure (of any file), 2 usage error.)";

// Filled by the CLI11 options that addCipherCommand registers. `files` holds IN OUT without
// --output-dir, and the inputs with it. `jobs` stays 0 unless -j is given, and 0 means one worker
// per core. `allowLossy` is only registered for encrypt, so it stays false for decrypt.
struct CipherCommandOptions {
  CipherOptions cipher;
  std::vector<std::string> files;
  std::string outputDir;
  std::string format;
  bool force = false;
  bool allowLossy = false;
  std::size_t jobs = 0;
};

// One input and its output path. In a batch the output is DIR joined with the name batchOutputName
// gives.
struct FileJob {
  std::string input;
  std::string output;
  std::optional<OutputFormat> format;  // empty: from the output's name, else the input's format
};

// Encrypts or decrypts one file; reports every notice and failure on the console, each naming
// its file. Returns whether the output was written (with a batch: into the batch, in place once
// it is committed). With `prepareAhead`, the cipher is prepared on a second thread while the
// input is decoded (readImagePreparing).
bool processFile(const FileJob& job, Direction direction, const CipherSettings& settings,
                 Overwrite overwrite, Console& console, CipherCache* cache,
                 TemporaryTracker& tracker, AtomicBatch* batch = nullptr,
                 bool prepareAhead = false) {
  const std::string inputName = displayName(job.input, false);
  const std::string outputName = displayName(job.output, true);
  // Starts as the output because the first step, checkOutputAllowed, can only fail about the
  // output. It becomes the input while reading and transforming, then the output again for
  // encoding and writing. A failure without a FileError is then reported against the file the
  // failing step was handling.
  std::string subject = outputName;  // the file that a failure naming none is about
  try {
    // Standard output has no file to check for existence or type.
    if (job.output != "-") checkOutputAllowed(job.output, job.input, overwrite);
    subject = inputName;
    std::unique_ptr<EarlyPreparation> early;
    // The image stays in its file's order from the reader through the cipher to the writer.
    DecodedLaidOutImage decoded =
        readImagePreparing(job.input, direction, settings, prepareAhead, early);
    for (const std::string& notice : decoded.notices)
      console.message(inputName, "notice: " + notice);
    // Saved before the image is moved into transformImage, which leaves `decoded.image`
    // moved-from.
    const FileFormat inputFormat = decoded.format;
    // `cache` is null for a single file and shared in a batch. `early` is null unless
    // readImagePreparing started a preparation.
    LaidOutResult result = transformImage(std::move(decoded.image), direction, settings, cache,
                                          kCipherColourAdvice, early.get());
    for (const std::string& notice : result.notices)
      console.message(inputName, "notice: " + notice);
    subject = outputName;
    // An explicit format wins. Otherwise outputFormatFor chooses from the output's name, falling
    // back on the input's format, as the help text describes for standard output.
    const OutputFormat format =
        job.format ? *job.format : outputFormatFor(job.output, inputFormat);
    // Cipher images are incompressible, so compressing them hard would only cost time. Decrypted
    // images compress as usual.
    const EncodeEffort effort =
        direction == Direction::encrypt ? EncodeEffort::fast : EncodeEffort::compact;
    if (job.output == "-") {
      // Holds the encoded bytes only until the write to standard output has finished.
      std::vector<std::uint8_t> storage;
      writeStandardOutput(encodeLaidOut(result.image, format, effort, storage));
    } else if (batch != nullptr) {
      // Into the batch's temporary file. The rename happens only when runBatch commits the batch.
      writeLaidOutFile(*batch, job.output, result.image, format, overwrite, effort);
    } else {
      // Written atomically on its own, and registered with `tracker` so that an interrupt removes
      // its temporary file.
      writeLaidOutFile(job.output, result.image, format, overwrite, effort, &tracker);
    }
    return true;
  } catch (const FileError& e) {
    console.message(e.what());
  } catch (const std::bad_alloc&) {
    console.message(subject, "out of memory");
  } catch (const std::exception& e) {
    console.message(subject, e.what());
  }
  return false;
}

int runSingle(const CipherCommandOptions& options, Direction direction,
              const CipherSettings& settings, Overwrite overwrite, TemporaryTracker& tracker) {
  // Without --output-dir exactly two names are required. For example, `encrypt a.png b.png c.png`
  // is a usage error.
  if (options.files.size() != 2)
    throw UsageError("expected IN OUT, or --output-dir DIR with the inputs");
  FileJob job{options.files[0], options.files[1], std::nullopt};
  OutputFormat format{};
  // JPEG output is refused before any other check, so that the user sees the reason (lossy) rather
  // than an unknown-format message.
  if (job.output != "-" && isJpegName(job.output))
    throw UsageError(job.output + ": " + jpegWriteRefusal());
  if (!options.format.empty()) {
    // The result is not checked here, because the --format validator has already accepted this
    // text during parsing.
    outputFormatFromText(options.format, format);
    job.format = format;
  } else if (job.output != "-" && !outputFormatFromName(job.output, format)) {
    throw UsageError("cannot tell the output format from the name " + job.output +
                     " (use " + outputExtensionsText() + ", or --format)");
  }
  // Both terminal checks are usage errors, raised before any file is read or written.
  if (job.output == "-" && ::isatty(STDOUT_FILENO) == 1)
    throw UsageError("refusing to write image data to a terminal (redirect standard output)");
  if (job.input == "-" && ::isatty(STDIN_FILENO) == 1)
    throw UsageError("refusing to read image data from a terminal (redirect standard input)");
  removeStaleTemporariesBeside(job.output);
  Console console(false);
  // One file: with a core to spare, the cipher is prepared beside the decoding (a batch keeps
  // the cores busy with its workers instead).
  const bool prepareAhead = std::thread::hardware_concurrency() >= 2;
  // There is no cache and no batch: the single file prepares its own cipher and is written on its
  // own.
  return processFile(job, direction, settings, overwrite, console, nullptr, tracker, nullptr,
                     prepareAhead)
             ? kExitSuccess
             : kExitFailure;
}

int runBatch(const CipherCommandOptions& options, Direction direction,
             const CipherSettings& settings, Overwrite overwrite, TemporaryTracker& tracker) {
  // In batch mode each output's format follows its own name.
  if (!options.format.empty())
    throw UsageError(
        "--format cannot be combined with --output-dir (outputs keep the inputs' "
        "names and formats)");
  const std::filesystem::path directory = options.outputDir;
  std::vector<FileJob> jobs;
  std::set<std::filesystem::path> names;
  for (const std::string& input : options.files) {
    if (input == "-") throw UsageError("standard input ('-') cannot be used with --output-dir");
    // filename() is empty for a path ending in '/', and "." or ".." for those paths, so such
    // inputs name no file and are refused.
    const std::filesystem::path name = std::filesystem::path(input).filename();
    if (name.empty() || name == "." || name == "..")
      throw UsageError("input " + input + " does not name a file");
    // A JPEG input's output is a PNG named with .png: it may meet another input's name.
    const std::filesystem::path output = batchOutputName(name);
    // For example, "a/x.png" and "b/x.png" both map to x.png and hit the first message.
    // "photo.jpg" and "photo.png" both map to photo.png and hit the second. All of these checks
    // run before the directory is created or any file is read.
    if (!names.insert(output).second)
      throw UsageError(output == name ? "two inputs share the name " + name.string() +
                                            " and would be written to the same output"
                                      : "input " + input + " would be written to " +
                                            output.string() + ", as another input is");
    jobs.push_back({input, (directory / output).string(), std::nullopt});
  }
  std::error_code error;
  // The directory may already exist. If its path is an existing file, is_directory fails, and the
  // runtime_error leaves runBatch before any work is done.
  std::filesystem::create_directories(directory, error);
  if (error || !std::filesystem::is_directory(directory))
    throw std::runtime_error(options.outputDir + ": cannot create the output directory" +
                             (error ? ": " + error.message() : std::string()));

  // Removes the temporary files that a crashed earlier run left in DIR.
  removeStaleTemporaries(directory);
  Console console(true);
  // This is char rather than vector<bool>, so each worker writes its own element; vector<bool>
  // packs elements into shared words that concurrent writes would race on.
  std::vector<char> succeeded(jobs.size(), 0);
  console.progress(0, jobs.size());
  // The max(1u, ...) covers hardware_concurrency() returning 0. An explicit -j is always between 1
  // and 1024.
  const std::size_t workers =
      options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  // One preparation per image shape, shared by the workers; a few shapes at a time, so that a
  // batch of mixed sizes holds at most kPreparedShapes prepared ciphers (and the images the
  // workers hold) at once.
  constexpr std::size_t kPreparedShapes = 4;
  // The cache takes the lossy choice as a policy. It is always refuse for decrypt, because decrypt
  // has no --allow-lossy.
  CipherCache cache(settings.cipher, settings.key, settings.rounds,
                    settings.allowLossy ? LossyPolicy::allow : LossyPolicy::refuse,
                    kPreparedShapes);
  // The outputs are made durable together and then renamed into place: one flush for the batch.
  AtomicBatch batch(&tracker);
  // Each index i is handled by one processFile call, and only that call writes succeeded[i]. The
  // last callback reports how many jobs are done.
  runInParallel(
      jobs.size(), workers,
      [&](std::size_t i) {
        succeeded[i] = processFile(jobs[i], direction, settings, overwrite, console, &cache,
                                   tracker, &batch)
                           ? 1
                           : 0;
      },
      [&](std::size_t done) { console.progress(done, jobs.size()); });
  // Ends the progress display before the commit's failures and the summary are printed.
  console.finishProgress();
  try {
    // commit() returns the outputs that failed to reach their place. Each one's job is marked
    // failed by comparing paths, since a job that succeeded in processFile can still fail here.
    for (const FileError& failure : batch.commit()) {
      console.message(failure.what());
      for (std::size_t i = 0; i < jobs.size(); ++i)
        if (std::filesystem::path(jobs[i].output) == failure.path()) succeeded[i] = 0;
    }
  } catch (const FileError& e) {
    console.message(e.what());
    std::fill(succeeded.begin(), succeeded.end(), 0);
  }

  const std::size_t ok =
      static_cast<std::size_t>(std::count(succeeded.begin(), succeeded.end(), 1));
  const std::string verb = direction == Direction::encrypt ? "encrypted" : "decrypted";
  // Counts both the jobs that failed in processFile and those that failed at commit.
  const std::size_t failed = jobs.size() - ok;
  // For example, with 3 jobs and 1 failure: "encrypted 2 of 3 files into DIR; 1 failed". With 1
  // job and none failed: "encrypted 1 file into DIR".
  if (failed == 0)
    console.message(verb + " " + std::to_string(ok) + (ok == 1 ? " file" : " files") + " into " +
                    options.outputDir);
  else
    console.message(verb + " " + std::to_string(ok) + " of " + std::to_string(jobs.size()) +
                    " files into " + options.outputDir + "; " + std::to_string(failed) + " failed");
  return failed == 0 ? kExitSuccess : kExitFailure;
}

int runCipherCommand(const CipherCommandOptions& options, Direction direction,
                     TemporaryTracker& tracker) {
  CipherSettings settings = cipherSettings(options.cipher);
  // Set here rather than by cipherSettings, because only encrypt registers --allow-lossy.
  settings.allowLossy = options.allowLossy;
  const Overwrite overwrite = options.force ? Overwrite::replace : Overwrite::refuse;
  // An empty --output-dir means single-file mode with IN OUT.
  return options.outputDir.empty()
             ? runSingle(options, direction, settings, overwrite, tracker)
             : runBatch(options, direction, settings, overwrite, tracker);
}

void addCipherCommand(CLI::App& app, CommandRun& run, Direction direction) {
  const bool encrypt = direction == Direction::encrypt;
  CLI::App* command = app.add_subcommand(
      encrypt ? "encrypt" : "decrypt",
      encrypt ? "Encrypt image files with the cube or fold cipher"
              : "Decrypt image files encrypted with the same cipher, rounds and key");
  // Shared so that the options outlive this function. The parse callback and the `run` closure
  // both capture the pointer.
  auto options = std::make_shared<CipherCommandOptions>();
  addCipherOptions(*command, options->cipher);
  command->add_option("files", options->files, "IN OUT, or with --output-dir: the inputs")
      ->required()
      ->option_text("IN OUT | IN...");
  command
      ->add_option("--output-dir", options->outputDir,
                   "write each input under its own name into DIR (created if missing)")
      ->option_text("DIR")
      ->check(namesSomething());
  // Returning "" accepts the text; any other string is the error message. JPEG is tested first so
  // that it gets the lossy refusal instead of the generic list.
  command->add_option("--format", options->format, "output format (default: see below)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            OutputFormat format{};
            if (isJpegText(text)) return jpegWriteRefusal();
            if (outputFormatFromText(text, format)) return "";
            return text + " is not one of png, tiff, tif, bmp, pgm, ppm, pnm";
          },
          "png|tiff|tif|bmp|pgm|ppm|pnm", "image format"));
  command->add_flag("--force", options->force, "replace existing output files");
  if (encrypt)
    command->add_flag("--allow-lossy", options->allowLossy,
                      "cube cipher: encrypt even where decryption cannot restore the image");
  // The range excludes 0, so the default of one worker per core cannot be asked for explicitly.
  command
      ->add_option("-j,--jobs", options->jobs,
                   "files processed at once with --output-dir (default: the number of cores)")
      ->check(CLI::Range(1, 1024));
  command->footer(kInputHelp);
  // Parsing runs nothing: the callback only stores in `run` a closure that executes the command
  // later with a TemporaryTracker. `run` is captured by reference and must outlive the parse.
  command->callback([&run, options, direction] {
    run = [options, direction](TemporaryTracker& tracker) {
      return runCipherCommand(*options, direction, tracker);
    };
  });
}

}  // namespace

void addCipherCommands(CLI::App& app, CommandRun& run) {
  // Registers the same options twice; only the help text, --allow-lossy and the direction differ.
  addCipherCommand(app, run, Direction::encrypt);
  addCipherCommand(app, run, Direction::decrypt);
}

}  // namespace chaosmix::cli
