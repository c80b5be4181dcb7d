// 8-bit image resizing for the mip levels of block-compressed images, in the
// shape of stb_image_resize2's linear-space entry point, over the stb_image_resize
// (version 1) library the system provides.
//
// Channels are linear (no sRGB curve). In the layouts with alpha (STBIR_RA,
// STBIR_RGBA) the colour channels are taken as not premultiplied and are
// weighted by alpha while filtering, so fully transparent texels do not bleed
// their colour into their neighbours. The filter is the library's default
// (Mitchell when shrinking, Catmull-Rom when enlarging) and the edges clamp.
// Safe on any thread; scratch memory comes from the C heap.
#pragma once

// Pixel layouts; each value is the number of interleaved channels.
enum stbir_pixel_layout {
  STBIR_1CHANNEL = 1,  // one channel, no alpha
  STBIR_RA = 2,  // channel 0 colour, channel 1 alpha
  STBIR_RGBA = 4,  // red, green, blue, alpha
};

// Resizes input_w x input_h texels into output_w x output_h texels. A stride of
// 0 means packed rows. With a null `output_pixels` the output is allocated
// packed from the C heap (the caller frees it with free()). Returns the output
// pixels, or null when a size is not positive, the input is null, a stride is
// too small for its row, the layout is not one of the above, or the resize
// fails.
unsigned char *stbir_resize_uint8_linear(const unsigned char *input_pixels, int input_w, int input_h,
                                         int input_stride_in_bytes, unsigned char *output_pixels, int output_w,
                                         int output_h, int output_stride_in_bytes, stbir_pixel_layout pixel_type);
