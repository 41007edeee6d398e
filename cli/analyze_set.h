// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// analyze over an image set: every image analysed on the workers with one prepared cipher per
// image shape, then the aggregates printed and optionally written as a CSV table and as a
// directory of HTML pages (one per image, and index.html linking them).

#include "cli/cipher_cache.h"
#include "cli/console.h"

#include <chaosmix/analysis.h>
#include <chaosmix/analysis_summary.h>
#include <chaosmix/controls/controls.h>
#include <chaosmix/imagefile/atomic_write.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace chaosmix::cli {

struct AnalyzeSetOptions {
  std::vector<std::string> images;
  analysis::AnalysisOptions analysis;
  std::optional<controls::Control> control;  // a control cipher instead of analysis.cipher
  // The cipher for an image's shape instead of both (the external commands): a CommandFailure
  // it throws while an image is analysed stops the whole set.
  std::function<std::shared_ptr<const ImageCipher>(const ImageShape&)> cipherFor;
  std::size_t randomnessImages = 0;  // as analyze --randomness-images, for each image
  std::string summary;               // the CSV file, or ""
  std::string reportDir;             // the directory of pages, or ""
  std::string figuresDir;            // the directory of the figures' directories, or ""
  bool json = false;
  imagefile::Overwrite overwrite = imagefile::Overwrite::refuse;
  std::size_t jobs = 0;  // 0: the number of cores
};

// The names of the images' pages in the report directory, in the order of `images`: the file
// name's stem reduced to letters, digits, '.', '-' and '_' (others become '_'), with ".html";
// made unique (ignoring case, "-2", "-3"... appended) and never "index.html".
std::vector<std::string> reportPageNames(const std::vector<std::string>& images);

// The names of the images' figure directories in options.figuresDir: their page names
// (reportPageNames) without ".html".
std::vector<std::string> figureDirectoryNames(const std::vector<std::string>& images);

// Analyses every image on the workers, each with the cipher of its shape from `cache`; writes
// each image's page into options.reportDir and its figures into options.figuresDir/NAME when
// set. An image that cannot be read, analysed or written is reported on `console` (naming the
// file) and given its error; the others go on, except after a CommandFailure, which is thrown
// (naming the image) once the running images are done.
// With a tracker, the pages' temporary files are recorded in it while they exist.
std::vector<analysis::SetImage> analyzeImageSet(const AnalyzeSetOptions& options,
                                                CipherCache& cache, Console& console,
                                                imagefile::TemporaryTracker* tracker = nullptr);

// The command: checks every output first (refusing to overwrite without Overwrite::replace),
// analyses, prints the summary (text or JSON), writes the CSV and index.html. Exit code 1 when
// any image failed, after writing the summaries of those that worked.
int runAnalyzeSet(const AnalyzeSetOptions& options, imagefile::TemporaryTracker& tracker);

}  // namespace chaosmix::cli
