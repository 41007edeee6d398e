// SPDX-License-Identifier: BSD-3-Clause
// chaosmix: encrypts and decrypts image files with the cube and fold ciphers.

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/interrupts.h"

#include <chaosmix/imagefile/heap_tuning.h>

#include <CLI/CLI.hpp>

#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

void printError(const std::string& message) { chaosmix::cli::writeMessageLine(message); }

// CLI11's messages may span lines; the tool reports one line per message.
std::string oneLine(std::string text) {
  // Newlines become spaces and trailing spaces are trimmed, so "a\nb\n" becomes "a b".
  for (char& c : text)
    if (c == '\n') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace chaosmix::cli;
  // Called first, before parsing and before any command runs.
  chaosmix::imagefile::keepFreedBuffersForReuse();
  chaosmix::imagefile::shareOneHeapAcrossThreads();
  CLI::App app{
      "chaosmix: chaos-based image ciphers for image files (PNG, TIFF, BMP, PGM, PPM; JPEG in)",
      "chaosmix"};
  app.set_version_flag("--version", "chaosmix " CHAOSMIX_VERSION);
  // Exactly one subcommand must be given; otherwise parsing throws a ParseError.
  app.require_subcommand(1);
  app.footer("Run 'chaosmix COMMAND --help' for the options of each command.\n"
             "Exit codes: 0 success, 1 failure of the work, 2 usage error.");

  // Stays empty until a subcommand's callback stores its work.
  CommandRun run;
  addCipherCommands(app, run);
  addKeygenCommand(app, run);
  addDemoCommand(app, run);
  addAnalyzeCommand(app, run);
  addCompareCommand(app, run);
  addRandomnessCommand(app, run);
  addAttackCommand(app, run);

  // CLI11 would only say that a command is required.
  if (argc > 1 && argv[1][0] != '-') {
    // A first argument without a leading dash is taken as a command name. get_subcommand throws
    // OptionNotFound for a name not registered above.
    try {
      app.get_subcommand(argv[1]);
    } catch (const CLI::OptionNotFound&) {
      printError(std::string("unknown command '") + argv[1] + "' (run 'chaosmix --help')");
      return kExitUsage;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // app.exit prints the help or version text and returns its exit code.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Points the user to the help of the chosen subcommand when one was parsed.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string help =
        chosen.empty() ? "chaosmix --help" : "chaosmix " + chosen.front()->get_name() + " --help";
    printError(oneLine(e.what()) + " (run '" + help + "')");
    return kExitUsage;
  }

  // When no command stored work, there is nothing to run.
  if (!run) return kExitSuccess;
  try {
    // Before any command starts a thread: every thread inherits the blocked signals.
    chaosmix::imagefile::TemporaryTracker tracker;
    // Constructed after the tracker, so it is destroyed first and its thread stops before the
    // tracker goes.
    const InterruptCleanup cleanup(tracker);
    return run(tracker);
  } catch (const UsageError& e) {
    printError(e.what());
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    printError("out of memory");
    return kExitFailure;
  } catch (const std::exception& e) {
    printError(e.what());
    return kExitFailure;
  }
}
