#include "images/jpeg_decode.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "images/image_file_check.h"

namespace emb_editor {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return:
// it jumps back to DecodeJpeg. Warnings of damaged data are remembered.
struct JpegErrors {
  jpeg_error_mgr manager;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  const char *reason;
  bool damaged;
};

void JpegErrorExit(j_common_ptr info) {
  JpegErrors &errors = *reinterpret_cast<JpegErrors *>(info->err);
  if (!errors.reason) errors.reason = "the JPEG file is damaged";
  std::longjmp(errors.jump, 1);
}

// Warnings (level -1) of data that is missing or wrong make the file
// damaged; nothing is printed.
void JpegMessage(j_common_ptr info, int level) {
  JpegErrors &errors = *reinterpret_cast<JpegErrors *>(info->err);
  if (level >= 0) return;
  const int code = errors.manager.msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE) errors.damaged = true;
}

// The check counts scans before decoding; the decoder stops as well at one
// scan more than it allowed, whatever it read.
void JpegProgress(j_common_ptr info) {
  if (info->is_decompressor) {
    const j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > int(ImageMaxJpegScans)) {
      reinterpret_cast<JpegErrors *>(info->err)->reason = "the JPEG file has too many scans";
      JpegErrorExit(info);
    }
  }
}

}  // namespace

bool DecodeJpeg(const uint8_t *bytes, uint64_t length, uint64_t memory_limit, uint8_t **pixels, uint32_t *width,
                uint32_t *height, uint32_t *channels, const char **error) {
  *pixels = nullptr;
  *width = *height = *channels = 0;
  if (!bytes || length == 0 || length > 0xFFFFFFFFu) {
    if (error) *error = "no JPEG bytes";
    return false;
  }
  jpeg_decompress_struct d = {};
  JpegErrors errors = {};
  d.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegErrorExit;
  errors.manager.emit_message = JpegMessage;
  errors.progress.progress_monitor = JpegProgress;
  // Kept across the jump back (volatile: set between setjmp and longjmp).
  uint8_t *volatile out = nullptr;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&d);
    std::free(out);
    if (error) *error = errors.reason;
    return false;
  }
  jpeg_create_decompress(&d);
  d.progress = &errors.progress;
  d.mem->max_memory_to_use = long(memory_limit > uint64_t(LONG_MAX) ? LONG_MAX : memory_limit);
  jpeg_mem_src(&d, bytes, static_cast<unsigned long>(length));
  jpeg_read_header(&d, TRUE);
  const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
  d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&d);
  const uint32_t w = d.output_width, h = d.output_height;
  out = static_cast<uint8_t *>(std::malloc(size_t(uint64_t(w) * h * 4)));
  if (!out) {
    errors.reason = "out of memory";
    JpegErrorExit(reinterpret_cast<j_common_ptr>(&d));
  }
  while (d.output_scanline < h) {
    JSAMPROW row = out + size_t(d.output_scanline) * w * 4;
    if (jpeg_read_scanlines(&d, &row, 1) != 1) break;
  }
  if (d.output_scanline < h) errors.damaged = true;
  if (!errors.damaged) jpeg_finish_decompress(&d);
  const uint32_t components = uint32_t(d.num_components);
  jpeg_destroy_decompress(&d);
  if (errors.damaged) {
    std::free(out);
    if (error) *error = "the JPEG file is cut short or damaged";
    return false;
  }
  if (cmyk) {
    // Adobe's encoders store the ink inverted, so that red is the stored
    // cyan x the stored black / 255.
    for (uint64_t i = 0, n = uint64_t(w) * h; i < n; ++i) {
      uint8_t *p = out + 4 * i;
      const uint32_t k = p[3];
      for (int c = 0; c < 3; ++c) p[c] = uint8_t((uint32_t(p[c]) * k + 127) / 255);
      p[3] = 255;
    }
  }
  *pixels = out;
  *width = w;
  *height = h;
  *channels = components;
  return true;
}

}  // namespace emb_editor
