// Test helper: stb's PNG writer, compiled into each test program that keeps
// a frame for a person to look at. Its deflate goes through zlib at its
// fastest level: stb's own compressor, built without optimisation and with
// the sanitizers, took some fifteen seconds for one window-sized frame.
#pragma once

#include <zlib.h>

#include <cstdlib>

inline unsigned char *EmbTestPngDeflate(unsigned char *data, int length, int *out_length, int /*quality*/) {
  uLongf size = compressBound(uLong(length));
  auto *out = static_cast<unsigned char *>(std::malloc(size));
  if (!out || compress2(out, &size, data, uLong(length), Z_BEST_SPEED) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *out_length = int(size);
  return out;
}

#define STBIW_ZLIB_COMPRESS EmbTestPngDeflate
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
