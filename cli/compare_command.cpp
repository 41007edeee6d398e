// SPDX-License-Identifier: BSD-3-Clause
// compare: NPCR, UACI (with their randomness tests) and PSNR of two images of the same size.

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/errors.h"

#include <chaosmix/analysis.h>
#include <chaosmix/imagefile/atomic_write.h>
#include <chaosmix/imagefile/image_file.h>

#include <memory>
#include <string>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

struct CompareOptions {
  std::string first;
  std::string second;
  bool json = false;
};

// Reads the file, or standard input when the path is "-" (as the option help says), then passes
// each notice the decoder attached to the console as a "notice:" message under the file's display
// name, before the image is used.
DecodedImage readNamed(const std::string& path, Console& console) {
  DecodedImage decoded = readImageFile(path);
  for (const std::string& notice : decoded.notices)
    console.message(displayName(path, false), "notice: " + notice);
  return decoded;
}

int runCompare(const CompareOptions& options) {
  // Both inputs cannot come from "-", since standard input can be read only once; this is thrown
  // as UsageError, which gives exit code 2.
  if (options.first == "-" && options.second == "-")
    throw UsageError("only one of the two images can come from standard input");
  // false: no progress bar, so the console only prints the notices.
  Console console(false);
  const DecodedImage a = readNamed(options.first, console);
  const DecodedImage b = readNamed(options.second, console);
  analysis::Report report;
  try {
    report = analysis::compareImages(
        {a.image.rows, a.image.columns, a.image.planes, a.image.octets},
        {b.image.rows, b.image.columns, b.image.planes, b.image.octets});
  } catch (const std::invalid_argument& e) {
    // An std::invalid_argument from compareImages, such as for images of different sizes, comes
    // back as std::runtime_error prefixed with both display names, so the message says which pair
    // was refused.
    throw std::runtime_error(displayName(options.first, false) + " and " +
                             displayName(options.second, false) + ": " + e.what());
  }
  // Inserted at the front, so the two image names come before the facts that compareImages
  // produced.
  report.facts.insert(report.facts.begin(),
                      {{"image_a", "A", displayName(options.first, false)},
                       {"image_b", "B", displayName(options.second, false)}});
  const std::string text = options.json ? analysis::renderJson(report)
                                        : analysis::renderText(report);
  writeStandardOutput({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return kExitSuccess;
}

}  // namespace

void addCompareCommand(CLI::App& app, CommandRun& run) {
  CLI::App* command = app.add_subcommand(
      "compare", "NPCR, UACI and PSNR of two images of the same size, per colour plane");
  // Held by shared_ptr because the option parser writes into these fields and both lambdas below
  // keep a copy, so the options outlive this function.
  auto options = std::make_shared<CompareOptions>();
  command->add_option("A", options->first,
                      "the first image (PNG, TIFF, BMP, JPEG, PGM or PPM; '-': stdin)")
      ->required();
  command->add_option("B", options->second, "the second image")->required();
  command->add_flag("--json", options->json, "print the table as JSON instead of text");
  command->footer(
      "NPCR passes above N* and UACI inside U*, the critical values of two independent uniform\n"
      "images at the significance level 0.05 (the values at 0.01 and 0.001 follow the table).");
  // Runs only when "compare" is chosen. It stores the work in main's `run`, which is captured by
  // reference. The tracker goes unused because compare writes only to standard output.
  command->callback(
      [&run, options] { run = [options](TemporaryTracker&) { return runCompare(*options); }; });
}

}  // namespace chaosmix::cli
