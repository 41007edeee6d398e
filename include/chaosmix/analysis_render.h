// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The analysis's report rendered: plain text, JSON and one self-contained HTML page, and the
// uncompressed PNG encoder and image reduction the page uses.

#include <chaosmix/analysis_export.h>
#include <chaosmix/analysis_measurements.h>
#include <chaosmix/analysis_report.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace chaosmix::analysis {

// A gray (1 plane) or RGB (3 planes) image as a PNG file of 8-bit samples, uncompressed (stored
// deflate blocks): for reports written where no PNG library is at hand.
CHAOSMIX_ANALYSIS_EXPORT std::vector<std::uint8_t> encodeUncompressedPng(const ImageView& image);

CHAOSMIX_ANALYSIS_EXPORT std::string renderText(const Report& report);
// renderJson(reportTree(report)) (chaosmix/analysis_tree.h).
CHAOSMIX_ANALYSIS_EXPORT std::string renderJson(const Report& report);

// The three images as already-encoded PNG files.
struct EncodedImages {
  std::vector<std::uint8_t> plainPng;
  std::vector<std::uint8_t> cipherPng;
  std::vector<std::uint8_t> decryptedPng;
};

// One self-contained HTML page: the images (embedded), histograms and adjacent-pixel scatter
// plots of the plain and cipher images (SVG), the table with pass/fail marks, the detail rows,
// the robustness table and the attack section. Given the robustness rows (with their images),
// it shows a grid of the damaged cipher images and their decryptions, each reduced to at most
// kGridSide pixels on its longer side (the mean of each block of cells) and embedded as an
// uncompressed PNG. `appendix` (HTML) is placed at the end of the page's body.
inline constexpr std::size_t kGridSide = 128;
CHAOSMIX_ANALYSIS_EXPORT std::string renderHtml(const Report& report, const ImageView& plain,
                                                const ImageView& cipher,
                                                const EncodedImages& images, std::uint64_t seed,
                                                const std::string& appendix = {},
                                                std::span<const RobustnessRow> robustness = {});

// The report's charts as figures for a paper: each a standalone SVG document (white background,
// axes labelled with units, a <title>, generic fonts, no script or external reference) with a
// stable file name, in this order (gray images; a colour image has one histogram and scatter
// plot per plane, the name ending in _red, _green or _blue):
//   histogram_plain.svg, histogram_cipher.svg
//   scatter_{plain,cipher}_{horizontal,vertical,diagonal}.svg
//   plaintext_sensitivity_npcr.svg, plaintext_sensitivity_uaci.svg   (over the changed octets)
//   key_sensitivity_npcr.svg, key_sensitivity_uaci.svg               (over the key changes)
//   robustness_psnr.svg, robustness_ssim.svg      (damage kind x level, per plane)
// The names are as stable as the JSON's keys. `analysis` is analyzeCipher's result for `plain`,
// `seed` the one it was made with (it draws the scatter plots' pairs, as the HTML page's).
// Throws std::invalid_argument when the shapes do not match.
struct Figure {
  std::string name;  // the file name: snake_case, ".svg"
  std::string svg;
};
CHAOSMIX_ANALYSIS_EXPORT std::vector<Figure> analysisFigures(const ImageView& plain,
                                                             const CipherAnalysis& analysis,
                                                             std::uint64_t seed);
// The names analysisFigures gives for an image of `planes` planes (1 or 3), in its order.
CHAOSMIX_ANALYSIS_EXPORT std::vector<std::string> analysisFigureNames(std::size_t planes);

// The image reduced to at most `side` cells on its longer side: each output cell is the
// rounded mean of the block of input cells it covers (blocks of ceil(rows / side) x
// ceil(columns / side), the last ones clipped). The image itself when it is small enough.
struct ReducedImage {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::size_t planes = 1;
  std::vector<std::uint8_t> octets;
};
CHAOSMIX_ANALYSIS_EXPORT ReducedImage reduceImage(const ImageView& image, std::size_t side);

}  // namespace chaosmix::analysis
