// SPDX-License-Identifier: BSD-3-Clause
// Fuzzes the BMP reader, written by hand, with arbitrary file contents. An ImageError is a
// normal outcome; any other exception, a crash or a sanitizer report is a finding. A decoded
// image must be well formed, within the cells the ciphers take, no larger than the file can hold
// (uncompressed: three samples per octet at most, for a palette expanded to RGB), and of exactly
// the size the bounded file read allows for its headers; and it must survive the BMP writer and
// reader unchanged.

#include <chaosmix/fold.h>
#include <chaosmix/imagefile/image_file.h>
#include "imagefile/interleave.h"

#include "require.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace chaosmix::imagefile;
  const std::span<const std::uint8_t> bytes(data, size);
  DecodedImage decoded;
  try {
    decoded = decodeBmp(bytes);
  } catch (const ImageError&) {
    return 0;  // not a BMP the reader takes: a normal outcome
  }
  const Image& image = decoded.image;
  CHAOSMIX_FUZZ_REQUIRE(decoded.format == FileFormat::bmp);
  CHAOSMIX_FUZZ_REQUIRE(image.rows >= 1 && image.columns >= 1);
  CHAOSMIX_FUZZ_REQUIRE(image.rows * image.columns <= chaosmix::kFoldMaxCells);
  CHAOSMIX_FUZZ_REQUIRE(image.planes == 1 || image.planes == 3);
  CHAOSMIX_FUZZ_REQUIRE(image.octets.size() == image.rows * image.columns * image.planes);
  CHAOSMIX_FUZZ_REQUIRE(image.rows * image.columns <= size);
  CHAOSMIX_FUZZ_REQUIRE(bmpFileOctets(bytes) == size);
  const DecodedImage back = decodeBmp(encodeBmp(image));
  CHAOSMIX_FUZZ_REQUIRE(back.image.rows == image.rows && back.image.columns == image.columns &&
                        back.image.planes == image.planes && back.image.octets == image.octets);
  return 0;
}
