// SPDX-License-Identifier: BSD-3-Clause
#include "cli/image_analysis.h"

#include <chaosmix/analysis_randomness.h>

#include <stdexcept>
#include <string>

namespace chaosmix::cli {

using namespace imagefile;

namespace {

constexpr double kRandomnessAlpha = 0.01;

analysis::ImageView viewOf(const Image& image) {
  return {image.rows, image.columns, image.planes, image.octets};
}

Image imageLike(const Image& shape, std::vector<std::uint8_t> octets) {
  return {shape.rows, shape.columns, shape.planes, std::move(octets)};
}

}  // namespace

ImageAnalysis analyzeImage(const Image& plain, const analysis::AnalysisOptions& options,
                           std::size_t randomnessImages, unsigned threads,
                           const ImageCipher* prepared) {
  if (randomnessImages != 0 && !plain.octets.empty() &&
      randomnessImages > kMaxRandomnessOctets / plain.octets.size()) {
    throw std::invalid_argument(
        "--randomness-images " + std::to_string(randomnessImages) + ": that many cipher images "
        "of " + std::to_string(plain.octets.size()) + " octets exceed the 2^28 octets the "
        "randomness tests take; at most " +
        std::to_string(kMaxRandomnessOctets / plain.octets.size()) + " for this image");
  }
  ImageAnalysis out;
  out.result = prepared ? analysis::analyzeCipher(viewOf(plain), *prepared, options.measurement())
                        : analysis::analyzeCipher(viewOf(plain), options);
  out.cipherBits = analysis::cipherImageRandomness(out.result.cipherOctets, {}, kRandomnessAlpha);
  if (randomnessImages != 0)
    out.keyed = analysis::keyedCipherRandomness(viewOf(plain), options, randomnessImages, {},
                                                kRandomnessAlpha, threads);
  return out;
}

std::string analysisPage(const Image& plain, const ImageAnalysis& analysis, std::uint64_t seed,
                         std::size_t randomnessImages) {
  const Image cipher = imageLike(plain, analysis.result.cipherOctets);
  const Image decrypted = imageLike(plain, analysis.result.decryptedOctets);
  const analysis::EncodedImages images{encodePng(plain, EncodeEffort::compact),
                                       encodePng(cipher, EncodeEffort::fast),
                                       encodePng(decrypted, EncodeEffort::compact)};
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

nlohmann::ordered_json randomnessJson(const ImageAnalysis& analysis) {
  using Json = nlohmann::ordered_json;
  Json section;
  section["cipher_image"] = Json::parse(randomness::renderRandomnessJson(analysis.cipherBits));
  section["random_keys"] = analysis.keyed
                               ? Json::parse(randomness::renderRandomnessJson(*analysis.keyed))
                               : Json(nullptr);
  return section;
}

}  // namespace chaosmix::cli
