// Bitmaps: CPU pixels in the uncompressed formats of the format table,
// allocated, copied and converted between 8-bit channel counts.
#include <cstdlib>
#include <cstring>

#include "images/images_internal.h"
#include "log/log_internal.h"

namespace {

// The bytes of width x height texels of format; 0 for formats without a
// pixel size.
uint64_t pixel_bytes(uint32_t format, uint32_t width, uint32_t height) {
  // Widening to 64 bits comes before the multiplications, so 40000 x 40000 texels of 4 bytes give
  // 6400000000 instead of wrapping at 32 bits. A zero width or height also yields 0, which the
  // callers treat like an unsupported format.
  return uint64_t(orzo_GetFormatInfo(format).bytes_per_pixel) * width * height;
}

// (r, g, b, a) of a source pixel of c 8-bit channels.
void expand(const uint8_t *s, uint32_t c, uint8_t fill, uint8_t rgba[4]) {
  // One and two channels are read as grey, repeated in r, g and b; the second of two is alpha.
  // With fill 255, {90} becomes (90, 90, 90, 255), while {90, 40} becomes (90, 90, 90, 40) and
  // ignores the fill.
  switch (c) {
    case 1: rgba[0] = rgba[1] = rgba[2] = s[0], rgba[3] = fill; break;
    case 2: rgba[0] = rgba[1] = rgba[2] = s[0], rgba[3] = s[1]; break;
    case 3: rgba[0] = s[0], rgba[1] = s[1], rgba[2] = s[2], rgba[3] = fill; break;
    default: std::memcpy(rgba, s, 4); break;
  }
}

// A destination pixel of d channels from (r, g, b, a).
void narrow(const uint8_t rgba[4], uint32_t d, uint8_t *out) {
  // Grey targets take r alone, without weighing in g and b: (200, 10, 10, 255) narrows to 200 in
  // one channel and to {200, 255} in two.
  switch (d) {
    case 1: out[0] = rgba[0]; break;
    case 2: out[0] = rgba[0], out[1] = rgba[3]; break;
    case 3: std::memcpy(out, rgba, 3); break;
    case 4: std::memcpy(out, rgba, 4); break;
    default: break;  // left zero
  }
}

void set_header(orzo_bitmap *bitmap, uint32_t width, uint32_t height, uint32_t format) {
  orzo_format_info f = orzo_GetFormatInfo(format);
  bitmap->width = width;
  bitmap->height = height;
  bitmap->channels = f.channels;
  bitmap->bytes_per_pixel = f.bytes_per_pixel;
  bitmap->stride = width * f.bytes_per_pixel;
  bitmap->size = uint64_t(bitmap->stride) * height;
  bitmap->format = format;
}

}  // namespace

int orzo_AllocateBitmap(orzo_bitmap *bitmap, uint32_t width, uint32_t height, uint32_t format) {
  if (!bitmap) return 0;
  uint64_t size = pixel_bytes(format, width, height);
  if (size == 0) {
    orzo__console("Format not supported for bitmaps\n");
    return 0;
  }
  auto *pixels = (unsigned char *)std::calloc(1, size_t(size));
  if (!pixels) return 0;
  // Cleared only once the allocation has succeeded, so a failed call leaves the caller's struct
  // untouched. A pixel pointer it held before is overwritten, not freed.
  std::memset((void *)bitmap, 0, sizeof *bitmap);
  set_header(bitmap, width, height, format);
  bitmap->pixels = pixels;
  return 1;
}

void orzo_FreeBitmap(orzo_bitmap *bitmap) {
  if (!bitmap) return;
  // Borrowed pixels belong to someone else and are only forgotten here. The size and format fields
  // survive, and orzo_ConvertBitmap reads width and height after this call.
  if (!bitmap->borrowed) std::free(bitmap->pixels);
  bitmap->pixels = nullptr;
}

int orzo_CopyToBitmap(const orzo_bitmap *source, orzo_bitmap *destination) {
  if (!source || !destination || source == destination) return 0;
  orzo_FreeBitmap(destination);
  *destination = *source;
  // The struct copy also brought the source's borrowed flag and pixel pointer; both are replaced,
  // since the copy owns a block of its own.
  destination->borrowed = 0;
  destination->pixels = source->size ? (unsigned char *)std::malloc(size_t(source->size)) : nullptr;
  // When the allocation fails, or the source has a size but no pixels, the destination ends up all
  // zero and owns nothing.
  if (source->size && (!destination->pixels || !source->pixels)) {
    std::free(destination->pixels);
    std::memset((void *)destination, 0, sizeof *destination);
    return 0;
  }
  if (source->size) std::memcpy(destination->pixels, source->pixels, size_t(source->size));
  return 1;
}

// A failure returns 0 and leaves the bitmap as it was. If the format already matches, the result
// is the format number; after a real conversion it is the new size in bytes.
uint64_t orzo_ConvertBitmap(orzo_bitmap *bitmap, uint32_t format, uint8_t alpha_fill) {
  if (!bitmap) return 0;
  if (bitmap->format == format) return format;
  orzo_format_info to = orzo_GetFormatInfo(format);
  uint64_t size = pixel_bytes(format, bitmap->width, bitmap->height);
  // Only 8-bit channels convert: one byte per channel on both sides.
  if (size == 0 || to.bytes_per_pixel != to.channels || bitmap->bytes_per_pixel != bitmap->channels ||
      bitmap->channels < 1 || bitmap->channels > 4 || !bitmap->pixels) {
    if (size == 0) orzo__console("Format not supported for bitmaps\n");
    return 0;
  }
  auto *pixels = (unsigned char *)std::calloc(1, size_t(size));
  if (!pixels) return 0;
  const uint64_t count = uint64_t(bitmap->width) * bitmap->height;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t rgba[4];
    // Both sides are tightly packed, so going from 3 to 4 channels pixel 5 is read at byte 15 and
    // written at byte 20.
    expand(bitmap->pixels + i * bitmap->channels, bitmap->channels, alpha_fill, rgba);
    narrow(rgba, to.channels, pixels + i * to.channels);
  }
  // The old pixels may go only now that the loop has read the last of them. The new block is
  // owned, whatever the old one was.
  orzo_FreeBitmap(bitmap);
  bitmap->borrowed = 0;
  bitmap->pixels = pixels;
  set_header(bitmap, bitmap->width, bitmap->height, format);
  return size;
}
