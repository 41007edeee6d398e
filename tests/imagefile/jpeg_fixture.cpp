// SPDX-License-Identifier: BSD-3-Clause
// libjpeg errors longjmp back to the setjmp of the C-style function that called libjpeg; those
// functions hold only trivially destructible locals.

#include "jpeg_fixture.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>

namespace chaosmix::imagefile::testing {

namespace {

// Encodes raw interleaved samples into a JPEG and decodes JPEG bytes back into samples with
// libjpeg, turning every libjpeg error and corrupt-data warning into a std::runtime_error. Errors
// holds jpeg_error_mgr as its first member, so the err pointer libjpeg keeps can be cast back to
// reach the jump buffer and message. Encoder and Decoder own the libjpeg state and release it in
// their destructors. The setjmp functions return false when fail longjmps, and the public
// functions then throw the formatted message. Decoding calls readHeader and then readRows on the
// same Decoder.
struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void fail(j_common_ptr info) {
  // The cast is valid only because setUp points info->err at errors.manager, the first member of
  // Errors.
  auto* errors = reinterpret_cast<Errors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void failOnWarnings(j_common_ptr info, int level) {
  // libjpeg passes a negative level for warnings such as corrupt data, so those abort too, while
  // non-negative trace levels are ignored.
  if (level < 0) fail(info);
}

void setUp(Errors& errors, jpeg_error_mgr*& pointer) {
  pointer = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = fail;
  errors.manager.emit_message = failOnWarnings;
}

struct Encoder {
  jpeg_compress_struct info{};
  Errors errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // err must be set before encode calls jpeg_create_compress, because creation may already report
  // errors through it.
  Encoder() { setUp(errors, info.err); }
  ~Encoder() {
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocates the output buffer with malloc, so it is released with free after the
    // compressor is destroyed.
    std::free(buffer);
  }
};

bool encode(Encoder& e, const JpegLayout& layout) {
  if (setjmp(e.errors.jump)) return false;
  jpeg_create_compress(&e.info);
  jpeg_mem_dest(&e.info, &e.buffer, &e.size);
  e.info.image_width = layout.width;
  e.info.image_height = layout.height;
  e.info.input_components = layout.components;
  e.info.in_color_space = layout.components == 1   ? JCS_GRAYSCALE
                          : layout.components == 3 ? JCS_RGB
                                                   : JCS_CMYK;
  jpeg_set_defaults(&e.info);
  // jpeg_set_defaults picks YCbCr for RGB input, and this call keeps the stored components as RGB
  // instead.
  if (layout.components == 3 && layout.rgb) jpeg_set_colorspace(&e.info, JCS_RGB);
  if (layout.components == 4) jpeg_set_colorspace(&e.info, JCS_CMYK);
  jpeg_set_quality(&e.info, layout.quality, TRUE);
  // The sampling factors of component 0 (luma) set the chroma subsampling, for example 2 and 2
  // give 4:2:0.
  if (layout.components == 3 && !layout.rgb) {
    e.info.comp_info[0].h_samp_factor = layout.horizontalChroma;
    e.info.comp_info[0].v_samp_factor = layout.verticalChroma;
  }
  if (layout.progressive) jpeg_simple_progression(&e.info);
  e.info.arith_code = layout.arithmetic ? TRUE : FALSE;
  // The restart interval is counted in MCU rows, and 0 writes no restart markers.
  e.info.restart_in_rows = static_cast<int>(layout.restartRows);
  jpeg_start_compress(&e.info, TRUE);
  const std::size_t rowOctets = std::size_t{layout.width} * layout.components;
  while (e.info.next_scanline < e.info.image_height) {
    // For example, width 4 with 3 components gives rowOctets 12, so scanline 2 starts at offset
    // 24.
    JSAMPROW row = const_cast<JSAMPROW>(layout.samples.data() + e.info.next_scanline * rowOctets);
    jpeg_write_scanlines(&e.info, &row, 1);
  }
  jpeg_finish_compress(&e.info);
  return true;
}

struct Decoder {
  jpeg_decompress_struct info{};
  Errors errors{};
  Decoder() { setUp(errors, info.err); }
  ~Decoder() { jpeg_destroy_decompress(&info); }
};

bool readHeader(Decoder& d, const std::vector<std::uint8_t>& file) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&d.info, TRUE);
  jpeg_start_decompress(&d.info);
  return true;
}

bool readRows(Decoder& d, std::uint8_t* samples) {
  if (setjmp(d.errors.jump)) return false;
  // output_width and output_components are set only after jpeg_start_decompress, so readHeader
  // must run first.
  const std::size_t rowOctets = std::size_t{d.info.output_width} * d.info.output_components;
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = samples + d.info.output_scanline * rowOctets;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> makeJpeg(const JpegLayout& layout) {
  // Rejecting a size mismatch up front keeps every row pointer in encode inside the samples
  // vector.
  if (layout.samples.size() !=
      std::size_t{layout.width} * layout.height * static_cast<std::size_t>(layout.components))
    throw std::runtime_error("makeJpeg: the samples do not match the extents");
  Encoder encoder;
  if (!encode(encoder, layout)) throw std::runtime_error(encoder.errors.message);
  return std::vector<std::uint8_t>(encoder.buffer, encoder.buffer + encoder.size);
}

DecodedJpeg libjpegDecode(const std::vector<std::uint8_t>& file) {
  Decoder decoder;
  if (!readHeader(decoder, file)) throw std::runtime_error(decoder.errors.message);
  DecodedJpeg decoded;
  decoded.width = decoder.info.output_width;
  decoded.height = decoder.info.output_height;
  decoded.components = decoder.info.output_components;
  // The vector is sized from the output dimensions so that readRows fills it exactly with no
  // overrun.
  decoded.samples.resize(std::size_t{decoded.width} * decoded.height *
                         static_cast<std::size_t>(decoded.components));
  if (!readRows(decoder, decoded.samples.data())) throw std::runtime_error(decoder.errors.message);
  return decoded;
}

}  // namespace chaosmix::imagefile::testing
