// SPDX-License-Identifier: BSD-3-Clause
// Fuzzes the JPEG reader (libjpeg-turbo behind the reader's own segment walk, error manager and
// bounds) with arbitrary file contents. An ImageError is a normal outcome; any other exception, a
// crash, a leak or a sanitizer report is a finding (libjpeg's errors jump back past its own
// frames: nothing of ours may be skipped). A decoded image must be well formed, within the cells
// the ciphers take and the cells a Huffman-coded file of its size can hold, carry the notice that
// JPEG is lossy, and lie within the size the bounded file read allows for its frame header.

#include <chaosmix/fold.h>
#include <chaosmix/imagefile/image_file.h>
#include "imagefile/interleave.h"

#include "require.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace chaosmix::imagefile;
  const std::span<const std::uint8_t> bytes(data, size);
  DecodedImage decoded;
  try {
    decoded = decodeJpeg(bytes);
  } catch (const ImageError&) {
    return 0;  // not a JPEG the reader takes: a normal outcome
  }
  const Image& image = decoded.image;
  CHAOSMIX_FUZZ_REQUIRE(decoded.format == FileFormat::jpeg);
  CHAOSMIX_FUZZ_REQUIRE(image.rows >= 1 && image.columns >= 1);
  CHAOSMIX_FUZZ_REQUIRE(image.rows * image.columns <= chaosmix::kFoldMaxCells);
  CHAOSMIX_FUZZ_REQUIRE(image.rows * image.columns <= 8192 * size + 65536);
  CHAOSMIX_FUZZ_REQUIRE(image.planes == 1 || image.planes == 3);
  CHAOSMIX_FUZZ_REQUIRE(image.octets.size() == image.rows * image.columns * image.planes);
  CHAOSMIX_FUZZ_REQUIRE(decoded.notices.size() == 1);
  const std::optional<std::size_t> limit = jpegFileLimit(bytes, true);
  CHAOSMIX_FUZZ_REQUIRE(limit && *limit >= size);
  return 0;
}
