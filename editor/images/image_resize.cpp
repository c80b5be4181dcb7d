/*
 * Adapts a layout-based resize call to stb_image_resize version 1, whose generic entry point takes
 * a channel count and an alpha channel index. Layout, sizes and strides are checked before
 * anything is allocated, so a rejected call has nothing to undo.
 */
#include "images/image_resize.h"

#include <cstdint>
#include <cstdlib>

#include <stb_image_resize.h>

unsigned char *stbir_resize_uint8_linear(const unsigned char *input_pixels, int input_w, int input_h,
                                         int input_stride_in_bytes, unsigned char *output_pixels, int output_w,
                                         int output_h, int output_stride_in_bytes, stbir_pixel_layout pixel_type) {
  int channels;
  int alpha_channel;
  switch (pixel_type) {
    case STBIR_1CHANNEL:
      channels = 1;
      alpha_channel = STBIR_ALPHA_CHANNEL_NONE;
      break;
    case STBIR_RA:
      channels = 2;
      alpha_channel = 1;
      break;
    case STBIR_RGBA:
      channels = 4;
      alpha_channel = 3;
      break;
    default: return nullptr;
  }
  if (!input_pixels || input_w <= 0 || input_h <= 0 || output_w <= 0 || output_h <= 0) return nullptr;
  // Row sizes are computed in 64 bits because 600,000,000 RGBA texels would make 2,400,000,000
  // bytes, beyond the int strides used below.
  const int64_t input_row = int64_t(input_w) * channels;
  const int64_t output_row = int64_t(output_w) * channels;
  if (input_row > INT32_MAX || output_row > INT32_MAX) return nullptr;
  if (input_stride_in_bytes == 0) input_stride_in_bytes = int(input_row);
  if (output_stride_in_bytes == 0) output_stride_in_bytes = int(output_row);
  // A negative stride fails here too, so bottom-up images cannot be passed.
  if (input_stride_in_bytes < input_row || output_stride_in_bytes < output_row) return nullptr;

  unsigned char *allocated = nullptr;
  if (!output_pixels) {
    allocated = static_cast<unsigned char *>(std::malloc(size_t(output_row) * size_t(output_h)));
    if (!allocated) return nullptr;
    output_pixels = allocated;
    output_stride_in_bytes = int(output_row);
  }
  const int ok = stbir_resize_uint8_generic(input_pixels, input_w, input_h, input_stride_in_bytes, output_pixels,
                                            output_w, output_h, output_stride_in_bytes, channels, alpha_channel, 0,
                                            STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
  if (!ok) {
    // `allocated` is null when the caller supplied the output, so this frees only a buffer made
    // here.
    std::free(allocated);
    return nullptr;
  }
  return output_pixels;
}
