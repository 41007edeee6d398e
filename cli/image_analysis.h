// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// What analyze does with one image, shared by the single image and the image set: the
// measurements, the randomness of the cipher bits, the HTML page and the randomness section of
// the JSON.

#include <chaosmix/imagefile/image_file.h>

#include <chaosmix/analysis.h>
#include <chaosmix/analysis_randomness.h>
#include <chaosmix/analysis_tree.h>
#include <chaosmix/controls/controls.h>
#include <chaosmix/randomness_report.h>

#include <cstddef>
#include <optional>
#include <string>

namespace chaosmix::cli {

struct ImageAnalysis {
  analysis::CipherAnalysis result;
  randomness::SetReport cipherBits;
  std::optional<randomness::SetReport> keyed;  // with randomnessImages > 0
};

// The most cipher images of analyze --randomness-images, and the most octets they may hold
// together (as the randomness command's streams: 2^31 bits).
inline constexpr std::size_t kMaxRandomnessImages = 100000;
inline constexpr std::size_t kMaxRandomnessOctets = std::size_t{1} << 28;

// Analyses the plain image (with `prepared`, when given, as the cipher options name: the
// batch's cipher for the image's shape, or a control cipher; otherwise prepared here), tests
// the cipher image's bits and, with randomnessImages > 0, that many cipher images under random
// keys on `threads` threads (0: the number of cores), the cipher under each made by
// `underKey` (empty: the cipher the options name). Throws what the analysis throws, and
// std::invalid_argument, before any work, when the cipher images would exceed
// kMaxRandomnessOctets. `progress` is told of the analysis of `prepared` as
// MeasurementOptions::progress is.
ImageAnalysis analyzeImage(const imagefile::Image& plain,
                           const analysis::AnalysisOptions& options, std::size_t randomnessImages,
                           unsigned threads, const ImageCipher* prepared = nullptr,
                           const analysis::CipherUnderKey& underKey = {},
                           const analysis::ProgressReport& progress = {});

// The control cipher under any key, for images of `shape` (randomness under random keys); empty
// without a control: the cipher the analysis options name is used.
analysis::CipherUnderKey controlUnderKey(const std::optional<controls::Control>& control,
                                         const ImageShape& shape);

// The image's self-contained HTML page.
std::string analysisPage(const imagefile::Image& plain, const ImageAnalysis& analysis,
                         std::uint64_t seed, std::size_t randomnessImages);

// The "randomness" section of the JSON output: {"cipher_image": ..., "random_keys": ... | null},
// each the tree of `chaosmix randomness --json`, to join the report's tree (analysis::renderJson
// writes it, file names and all).
analysis::ReportNode randomnessTree(const ImageAnalysis& analysis);

}  // namespace chaosmix::cli
