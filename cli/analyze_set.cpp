// SPDX-License-Identifier: BSD-3-Clause
// analyze over an image set: the images on the workers, one prepared cipher per shape, and the
// summaries (text or JSON on standard output, the CSV table, the directory of pages).

#include "cli/analyze_set.h"
#include "cli/command_cipher.h"
#include "cli/interrupts.h"

#include "cli/errors.h"
#include "cli/figures.h"
#include "cli/image_analysis.h"
#include "cli/parallel.h"

#include <chaosmix/imagefile/image_file.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <mutex>
#include <filesystem>
#include <new>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

namespace fs = std::filesystem;

// A batch of mixed sizes holds at most this many prepared ciphers at once (as encrypt does).
constexpr std::size_t kPreparedShapes = 4;
// The limit applies to the stem before any "-N" suffix is added, so a deduplicated name can be a
// few characters longer.
constexpr std::size_t kLongestPageStem = 100;

// Returns a view into text's storage with no copy, so it is valid only while text is alive and
// unchanged.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each char is passed to tolower as unsigned char, since a negative char value is undefined for
// tolower.
std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The cipher of the image's shape from the cache; none where the analysis refuses the image
// (it then says why, and nothing is prepared for it).
std::shared_ptr<const BuiltinCipher> preparedFor(const Image& image, Cipher cipher,
                                                 CipherCache& cache) {
  const ImageShape shape{image.rows, image.columns, image.planes};
  // A refused shape returns null without touching the cache. analyzeImage then gives the refusal
  // for this image.
  if (shapeRefusal(cipher, shape)) return nullptr;
  // The cache is shared by all workers and holds at most kPreparedShapes prepared ciphers, so
  // images of one shape reuse a single preparation.
  return cache.get(shape);
}

struct SetResult {
  analysis::SetImage image;
  analysis::ReportNode randomness;  // with --json
};

// Each worker writes only results[i], so results needs no lock. The one shared state is stop,
// guarded by stopMutex.
std::vector<SetResult> analyzeAll(const AnalyzeSetOptions& options, CipherCache& cache,
                                  Console& console, TemporaryTracker* tracker) {
  // Names are fixed up front from the whole list, so duplicate resolution does not depend on which
  // worker finishes first.
  const std::vector<std::string> pages =
      options.reportDir.empty() ? std::vector<std::string>() : reportPageNames(options.images);
  const std::vector<std::string> figureDirectories =
      options.figuresDir.empty() ? std::vector<std::string>()
                                 : figureDirectoryNames(options.images);
  std::vector<SetResult> results(options.images.size());
  // jobs 0 means all cores, with at least one worker.
  const std::size_t workers =
      options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  console.progress(0, results.size());
  std::mutex stopMutex;
  std::exception_ptr stop;  // a command that failed: the set ends
  runInParallel(
      results.size(), workers,
      [&](std::size_t i) {
        const std::string& path = options.images[i];
        SetResult& out = results[i];
        out.image.name = path;
        {
          // Once a command has failed, images not yet started are skipped. They keep only their
          // name, and the exception below ends the set anyway.
          const std::lock_guard<std::mutex> lock(stopMutex);
          if (stop) return;
        }
        std::string subject = path;  // the file an error is about: the image, then its page
        std::string error;
        try {
          const DecodedImage decoded = readImageFile(path);
          for (const std::string& notice : decoded.notices)
            console.message(path, "notice: " + notice);
          const ImageShape shape{decoded.image.rows, decoded.image.columns,
                                 decoded.image.planes};
          // Order of choice: commands first, then a control cipher made for this shape, then the
          // built-in cipher from the shared cache.
          const std::shared_ptr<const ImageCipher> cipher =
              options.cipherFor ? options.cipherFor(shape)
              : options.control
                  ? controls::makeControl(*options.control, options.analysis.key, shape)
                  : preparedFor(decoded.image, options.analysis.cipher, cache);
          ImageAnalysis analysis =
              analyzeImage(decoded.image, options.analysis, options.randomnessImages, 1,
                           cipher.get(), controlUnderKey(options.control, shape));
          if (!pages.empty()) {
            const std::string html = analysisPage(decoded.image, analysis, options.analysis.seed,
                                                  options.randomnessImages);
            // subject switches to the page before writing it, so a write failure names the page
            // rather than the image.
            subject = (fs::path(options.reportDir) / pages[i]).string();
            writeFileAtomically(subject, bytesOf(html), options.overwrite, 0666, tracker);
            out.image.page = pages[i];
          }
          if (!figureDirectories.empty()) {
            const Image& plain = decoded.image;
            const fs::path directory = fs::path(options.figuresDir) / figureDirectories[i];
            // subject switches again, so a failure while writing figures names the figure
            // directory.
            subject = directory.string();
            writeFigures(directory,
                         analysis::analysisFigures(
                             {plain.rows, plain.columns, plain.planes, plain.octets},
                             analysis.result, options.analysis.seed),
                         tracker);
          }
          if (options.json) out.randomness = randomnessTree(analysis);
          // The report is moved in last, only after every output succeeded. An image that fails
          // keeps an empty report and a non-empty error.
          out.image.report = std::move(analysis.result.report);
          return;
        } catch (const CommandFailure& e) {
          const std::lock_guard<std::mutex> lock(stopMutex);
          stop = std::make_exception_ptr(CommandFailure(path + ": " + e.what()));
          return;
        } catch (const FileError& e) {
          subject = e.path().string();
          error = e.reason();
        } catch (const std::bad_alloc&) {
          error = "out of memory";
        } catch (const std::exception& e) {
          error = e.what();
        }
        console.message(subject, error);
        // The row names the image; a failure of another file (its page) names that file.
        out.image.error = subject == path ? error : subject + ": " + error;
        // After a failure the row links no page, even if one was written before a later step
        // failed.
        out.image.page.clear();
      },
      [&](std::size_t done) { console.progress(done, results.size()); });
  console.finishProgress();
  // The progress line is finished before any rethrow, so the error message starts on a clean line.
  if (stop) std::rethrow_exception(stop);
  return results;
}

// Throws (naming the file) when an output may not be written; before any work is done.
void checkOutputs(const AnalyzeSetOptions& options, const std::vector<fs::path>& outputs) {
  // Every output is checked against every input image.
  for (const fs::path& output : outputs)
    for (const std::string& input : options.images)
      checkOutputAllowed(output, input, options.overwrite);
}

// Writes one summary file; reports a failure and returns false.
bool writeSummaryFile(const fs::path& path, const std::string& content, Overwrite overwrite,
                      Console& console, TemporaryTracker& tracker) {
  try {
    writeFileAtomically(path, bytesOf(content), overwrite, 0666, &tracker);
    return true;
  } catch (const FileError& e) {
    // A FileError's own message is printed as it is; other failures are prefixed with the
    // summary's path.
    console.message(e.what());
  } catch (const std::bad_alloc&) {
    console.message(path.string(), "out of memory");
  } catch (const std::exception& e) {
    console.message(path.string(), e.what());
  }
  return false;
}

}  // namespace

// Bytes of 0x80 and above, and anything other than letters, digits, '.', '-' and '_', become '_'.
// A leading '.' or '-' also becomes '_', and an empty stem becomes "image".
std::vector<std::string> reportPageNames(const std::vector<std::string>& images) {
  std::set<std::string> taken = {"index"};  // lower case, without ".html"
  std::vector<std::string> names;
  names.reserve(images.size());
  for (const std::string& image : images) {
    std::string base = fs::path(image).filename().stem().string();
    for (char& c : base) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u >= 0x80 || !(std::isalnum(u) || c == '.' || c == '-' || c == '_')) c = '_';
    }
    if (base.size() > kLongestPageStem) base.resize(kLongestPageStem);
    if (base.empty()) base = "image";
    if (base.front() == '.' || base.front() == '-') base.front() = '_';
    std::string name = base;
    // Names are compared in lower case, with "index" reserved. For example, a/Cat.png, b/cat.PNG
    // and index.png give Cat.html, cat-2.html and index-2.html.
    for (std::size_t n = 2; taken.contains(lowerCase(name)); ++n)
      name = base + "-" + std::to_string(n);
    taken.insert(lowerCase(name));
    names.push_back(name + ".html");
  }
  return names;
}

std::vector<std::string> figureDirectoryNames(const std::vector<std::string>& images) {
  std::vector<std::string> names = reportPageNames(images);
  // Strips the five characters of ".html", so each figure directory matches its image's page name.
  for (std::string& name : names) name.resize(name.size() - std::string_view(".html").size());
  return names;
}

// Runs the same per-image analysis as analyze, but returns only the per-image entries, without the
// randomness trees.
std::vector<analysis::SetImage> analyzeImageSet(const AnalyzeSetOptions& options,
                                                CipherCache& cache, Console& console,
                                                TemporaryTracker* tracker) {
  std::vector<analysis::SetImage> images;
  for (SetResult& r : analyzeAll(options, cache, console, tracker))
    images.push_back(std::move(r.image));
  return images;
}

// Order: standard input is refused, outputs are collected and checked, stale temporaries removed,
// directories created, and only then does analysis start.
int runAnalyzeSet(const AnalyzeSetOptions& options, TemporaryTracker& tracker) {
  for (const std::string& image : options.images)
    if (image == "-")
      throw UsageError("standard input ('-') cannot be one of several images, nor be used "
                       "with --summary or --report-dir");
  std::vector<fs::path> outputs;
  if (!options.summary.empty()) outputs.push_back(options.summary);
  const fs::path directory = options.reportDir;
  if (!options.reportDir.empty()) {
    for (const std::string& page : reportPageNames(options.images))
      outputs.push_back(directory / page);
    outputs.push_back(directory / "index.html");
    // The comparison is only on spelling after lexical normalization: dir/./a.html equals
    // dir/a.html, but links are not resolved.
    if (!options.summary.empty())
      for (std::size_t i = 1; i < outputs.size(); ++i)
        if (outputs[i].lexically_normal() == outputs[0].lexically_normal())
          throw UsageError("--summary " + options.summary + " is one of the pages of " +
                           "--report-dir");
  }
  checkOutputs(options, outputs);
  if (!options.figuresDir.empty()) checkFigureDirectory(options.figuresDir);
  for (const fs::path& output : outputs) removeStaleTemporariesBeside(output);
  if (!options.reportDir.empty()) {
    std::error_code error;
    // create_directories also makes missing parents. The figures' directory below uses
    // create_directory, so its parent must already exist.
    fs::create_directories(directory, error);
    if (error || !fs::is_directory(directory))
      throw std::runtime_error(options.reportDir + ": cannot create the report directory" +
                               (error ? ": " + error.message() : std::string()));
  }
  if (!options.figuresDir.empty()) {
    std::error_code error;
    fs::create_directory(options.figuresDir, error);
    if (error || !fs::is_directory(options.figuresDir))
      throw FileError(options.figuresDir, "cannot create the figures' directory" +
                                              (error ? ": " + error.message() : std::string()));
  }

  Console console(true);
  // The analysis measures a lossy cube permutation rather than refusing it.
  CipherCache cache(options.analysis.cipher, options.analysis.key, options.analysis.rounds,
                    LossyPolicy::allow, kPreparedShapes);
  std::vector<SetResult> results = analyzeAll(options, cache, console, &tracker);
  std::vector<analysis::SetImage> images;
  // The images are copied, not moved, because results is still read for the JSON randomness trees.
  for (const SetResult& r : results) images.push_back(r.image);
  const std::vector<analysis::Aggregate> aggregates =
      analysis::aggregateReports(analysis::analysedReports(images));

  std::size_t failed = 0;
  for (const analysis::SetImage& image : images) failed += !image.error.empty();
  bool written = true;
  // Both summary files are attempted even when the first fails; &= keeps written false after any
  // failure.
  if (!options.summary.empty())
    written &= writeSummaryFile(options.summary, analysis::renderSummaryCsv(images, aggregates),
                                options.overwrite, console, tracker);
  if (!options.reportDir.empty())
    written &= writeSummaryFile(directory / "index.html",
                                analysis::renderSummaryHtml(images, aggregates),
                                options.overwrite, console, tracker);

  if (options.json) {
    // Each image's entry gains its "randomness" (null for an image that failed).
    analysis::ReportNode all = analysis::summaryTree(images, aggregates);
    analysis::ReportNode entries = analysis::ReportNode::array();
    // Assumes summaryTree lists the images in the order of results, since index i pairs them.
    for (std::size_t i = 0; i < results.size(); ++i) {
      analysis::ReportNode entry = all.at("images")[i];
      // An image that failed gets a null "randomness" instead of its empty tree.
      entry.set("randomness", results[i].image.error.empty() ? results[i].randomness
                                                             : analysis::ReportNode());
      entries.push(std::move(entry));
    }
    all.set("images", std::move(entries));
    writeStandardOutput(bytesOf(analysis::renderJson(all)));
  } else {
    writeStandardOutput(bytesOf(analysis::renderSummaryText(images, aggregates)));
  }

  const std::size_t total = images.size();
  if (failed == 0)
    console.message("analyzed " + std::to_string(total) + (total == 1 ? " image" : " images"));
  else
    console.message("analyzed " + std::to_string(total - failed) + " of " +
                    std::to_string(total) + " images; " + std::to_string(failed) + " failed");
  // Failure if any image failed or any summary file could not be written. The counts above are
  // printed in either case.
  return failed == 0 && written ? kExitSuccess : kExitFailure;
}

}  // namespace chaosmix::cli
