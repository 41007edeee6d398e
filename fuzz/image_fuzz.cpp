// SPDX-License-Identifier: BSD-3-Clause
// Fuzzes the image readers of the image-file library (PNG through libpng, TIFF through libtiff,
// BMP, JPEG through libjpeg-turbo, binary PGM/PPM) with arbitrary file contents. An ImageError is a normal outcome; any other
// exception, a crash or a sanitizer report is a finding. A decoded image must be well formed and
// survive writing and reading back in every format unchanged. The regressions hold the files
// that once made a reader expand a small file into gigabytes (PNG bombs, header claims) or read
// other octets as pixels (TIFF strip tables that do not match the strips): each must be refused
// quickly, and no accepted image may exceed the cells the ciphers take.

#include <chaosmix/fold.h>
#include <chaosmix/imagefile/image_file.h>

#include "require.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

bool same(const chaosmix::imagefile::Image& a, const chaosmix::imagefile::Image& b) {
  return a.rows == b.rows && a.columns == b.columns && a.planes == b.planes &&
         a.octets == b.octets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace chaosmix::imagefile;
  DecodedImage decoded;
  try {
    decoded = decodeImage(std::span<const std::uint8_t>(data, size));
  } catch (const ImageError&) {
    return 0;  // not an image we accept: a normal outcome
  }
  const Image& image = decoded.image;
  CHAOSMIX_FUZZ_REQUIRE(image.rows >= 1 && image.columns >= 1);
  CHAOSMIX_FUZZ_REQUIRE(image.rows * image.columns <= chaosmix::kFoldMaxCells);
  CHAOSMIX_FUZZ_REQUIRE(image.planes == 1 || image.planes == 3);
  CHAOSMIX_FUZZ_REQUIRE(image.octets.size() == image.rows * image.columns * image.planes);
  CHAOSMIX_FUZZ_REQUIRE(same(decodePng(encodePng(image)).image, image));
  CHAOSMIX_FUZZ_REQUIRE(same(decodePnm(encodePnm(image)).image, image));
  CHAOSMIX_FUZZ_REQUIRE(same(decodeTiff(encodeTiff(image, EncodeEffort::fast)).image, image));
  CHAOSMIX_FUZZ_REQUIRE(same(decodeBmp(encodeBmp(image)).image, image));
  return 0;
}
