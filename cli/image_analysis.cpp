// SPDX-License-Identifier: BSD-3-Clause
#include "cli/image_analysis.h"

#include <chaosmix/analysis_randomness.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

// The significance level for both the cipher-image test and the random-keys test.
constexpr double kRandomnessAlpha = 0.01;

analysis::ImageView viewOf(const Image& image) {
  return {image.rows, image.columns, image.planes, image.octets};
}

// Takes the octets by value and moves them in, keeping only the extents of `shape`.
Image imageLike(const Image& shape, std::vector<std::uint8_t> octets) {
  return {shape.rows, shape.columns, shape.planes, std::move(octets)};
}

// The randomness suite's JSON (numbers, test names: nothing from outside) as a report tree:
// every number as nlohmann-json read it, so that it is written back the same.
analysis::ReportNode treeOf(const nlohmann::ordered_json& json) {
  using analysis::ReportNode;
  // Maps each JSON value type to the matching ReportNode, recursing into arrays and objects.
  switch (json.type()) {
    case nlohmann::json::value_t::boolean: return ReportNode::boolean(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return ReportNode::integer(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      const std::uint64_t value = json.get<std::uint64_t>();
      // An unsigned value above INT64_MAX cannot be an integer node, so it becomes a double and
      // may lose digits beyond 2^53. For example, 2^63 becomes 9.223372036854775808e18.
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return ReportNode::number(static_cast<double>(value));
      return ReportNode::integer(static_cast<std::int64_t>(value));
    }
    case nlohmann::json::value_t::number_float: return ReportNode::number(json.get<double>());
    case nlohmann::json::value_t::string: return ReportNode::string(json.get<std::string>());
    case nlohmann::json::value_t::array: {
      ReportNode out = ReportNode::array();
      for (const auto& element : json) out.push(treeOf(element));
      return out;
    }
    case nlohmann::json::value_t::object: {
      ReportNode out = ReportNode::object();
      // ordered_json keeps the rendered key order, so the tree lists keys as the randomness
      // command writes them.
      for (const auto& [key, value] : json.items()) out.set(key, treeOf(value));
      return out;
    }
    // Null nodes, and any type not listed above, become an empty (null) node.
    default: return ReportNode();  // null
  }
}

analysis::ReportNode randomnessTreeOf(const randomness::SetReport& report) {
  // Goes through the rendered JSON text so the tree holds exactly what `chaosmix randomness
  // --json` prints.
  return treeOf(nlohmann::ordered_json::parse(randomness::renderRandomnessJson(report)));
}

}  // namespace

ImageAnalysis analyzeImage(const Image& plain, const analysis::AnalysisOptions& options,
                           std::size_t randomnessImages, unsigned threads,
                           const ImageCipher* prepared,
                           const analysis::CipherUnderKey& underKey,
                           const analysis::ProgressReport& progress) {
  // The check is written as a division so it cannot overflow, and it is skipped for an empty image
  // to avoid dividing by zero. For a 512 x 512 gray image (262144 octets) the limit is 2^28 /
  // 262144 = 1024, so 1025 images throw.
  if (randomnessImages != 0 && !plain.octets.empty() &&
      randomnessImages > kMaxRandomnessOctets / plain.octets.size()) {
    throw std::invalid_argument(
        "--randomness-images " + std::to_string(randomnessImages) + ": that many cipher images "
        "of " + std::to_string(plain.octets.size()) + " octets exceed the 2^28 octets the "
        "randomness tests take; at most " +
        std::to_string(kMaxRandomnessOctets / plain.octets.size()) + " for this image");
  }
  ImageAnalysis out;
  // The cipher image's bits are tested beside the rest of the analysis (on the calling thread
  // when the analysis has one thread).
  const auto testBits = [&out](std::span<const std::uint8_t> cipherOctets) {
    out.cipherBits = analysis::cipherImageRandomness(cipherOctets, {}, kRandomnessAlpha);
  };
  // A copy, so the caller's options do not get the hook.
  analysis::AnalysisOptions own = options;
  own.withCipherImage = testBits;
  // Derived after the hook is set, so the measurement options carry it too; progress is set only
  // here.
  analysis::MeasurementOptions measurement = own.measurement();
  measurement.progress = progress;
  // Progress reaches the analysis only on the `prepared` path; the other path uses `own` without
  // it.
  out.result = prepared ? analysis::analyzeCipher(viewOf(plain), *prepared, measurement)
                        : analysis::analyzeCipher(viewOf(plain), own);
  // The random-keys test gets the original options, without the cipher-image hook.
  if (randomnessImages != 0)
    out.keyed = underKey ? analysis::keyedCipherRandomness(viewOf(plain), underKey, options.seed,
                                                           randomnessImages, {},
                                                           kRandomnessAlpha, threads)
                         : analysis::keyedCipherRandomness(viewOf(plain), options,
                                                           randomnessImages, {},
                                                           kRandomnessAlpha, threads);
  return out;
}

analysis::CipherUnderKey controlUnderKey(const std::optional<controls::Control>& control,
                                         const ImageShape& shape) {
  if (!control) return {};
  // Copies the control and the shape into the function, so it stays usable after the arguments are
  // gone.
  return [control = *control, shape](const CipherKey& key) {
    return controls::makeControl(control, key, shape);
  };
}

std::string analysisPage(const Image& plain, const ImageAnalysis& analysis, std::uint64_t seed,
                         std::size_t randomnessImages) {
  // The cipher and decrypted octets are copied into images of the plain image's extents for
  // encoding and display.
  const Image cipher = imageLike(plain, analysis.result.cipherOctets);
  const Image decrypted = imageLike(plain, analysis.result.decryptedOctets);
  // The plain and decrypted images are encoded with compact effort and the cipher image with fast
  // effort.
  const analysis::EncodedImages images{encodePng(plain, EncodeEffort::compact),
                                       encodePng(cipher, EncodeEffort::fast),
                                       encodePng(decrypted, EncodeEffort::compact)};
  // The cipher-image section always comes first; the random-keys section is added only when it was
  // run.
  std::string appendix = randomness::renderRandomnessSection(
      analysis.cipherBits, "Randomness of the cipher image's bits");
  if (analysis.keyed) {
    appendix += randomness::renderRandomnessSection(
        *analysis.keyed, "Randomness of " + std::to_string(randomnessImages) +
                             " cipher images under random keys");
  }
  return analysis::renderHtml(analysis.result.report, viewOf(plain), viewOf(cipher), images,
                              seed, appendix, analysis.result.robustness);
}

analysis::ReportNode randomnessTree(const ImageAnalysis& analysis) {
  analysis::ReportNode section = analysis::ReportNode::object();
  section.set("cipher_image", randomnessTreeOf(analysis.cipherBits));
  // A null node when no random-keys test was run, so the key is always present.
  section.set("random_keys",
              analysis.keyed ? randomnessTreeOf(*analysis.keyed) : analysis::ReportNode());
  return section;
}

}  // namespace chaosmix::cli
