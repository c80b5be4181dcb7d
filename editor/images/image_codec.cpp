/*
 * Stored image bytes become RGBA8 pixels here and go back to bytes, with helpers that judge,
 * reduce and copy those pixels. DecodeImage picks a path by kind: block kinds go through
 * Ktx2ToRgba, raw texels are copied, and the other kinds are checked and then handed to the JPEG
 * or PNG decoder. EncodeImage runs the other way and ends in the KTX2 writer or in WritePng.
 * IsRgba8 guards the functions that walk texels, and ExtractChannels and ExpandChannels define
 * which bytes a block kind keeps. No state is shared between calls except the per-thread text
 * buffer of ConversionLossText.
 */
#include "images/image_codec.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb_image.h>
#include <stb_image_write.h>

#include "images/block_codecs.h"
#include "images/image_file_check.h"
#include "images/jpeg_decode.h"
#include "images/stb_libraries.h"
#include "library/images_internal.h"

namespace emb_editor {

namespace {

void SetError(const char **error, const char *reason) {
  if (error) *error = reason;
}

// Whether the record describes RGBA8 texels that its pixels really hold.
bool IsRgba8(const ImageBitmap &b) {
  if (!b.pixels || b.width == 0 || b.height == 0 || b.bytes_per_pixel != 4) return false;
  // The last row needs only its texels, not its padding: width 3, height 2 and stride 16 require
  // 16 + 12 = 28 bytes. The 64-bit arithmetic keeps large sides from wrapping.
  const uint64_t row = uint64_t(b.width) * 4;
  return b.stride >= row && b.size >= uint64_t(b.stride) * (b.height - 1) + row;
}

// Does no bounds check, so callers run IsRgba8 first and keep x and y inside the bitmap.
uint8_t *Texel(const ImageBitmap &b, uint32_t x, uint32_t y) {
  return b.pixels + uint64_t(y) * b.stride + uint64_t(x) * 4;
}

// Wraps tightly packed pixels without copying them. Borrowed stays 0, so FreeImageBitmap will free
// them, and they must come from malloc or calloc. The stride is a 32-bit product, so the width
// must be below 2^30.
ImageBitmap Rgba8Bitmap(uint8_t *pixels, uint32_t width, uint32_t height) {
  ImageBitmap b = {};
  b.width = width;
  b.height = height;
  b.channels = 4;
  b.bytes_per_pixel = 4;
  b.stride = width * 4;
  b.size = uint64_t(width) * height * 4;
  b.format = VkFormat_R8G8B8A8_UNORM;
  b.pixels = pixels;
  return b;
}

// Whether an RGBA8 image of this size is within the decoding limit (which also
// keeps its stride and the encoders' int sizes in range).
bool FitsDecodeLimit(uint64_t width, uint64_t height) {
  // Each side is held to 2^28 first, so the product of both sides and 4 is at most 2^58 and cannot
  // wrap in 64 bits. A 16384 x 16384 image meets the limit exactly and passes; one more column
  // fails.
  return width > 0 && height > 0 && width <= ImageMaxDecodedBytes / 4 && height <= ImageMaxDecodedBytes / 4 &&
         width * height * 4 <= ImageMaxDecodedBytes;
}

// The weights add up to 5000 and the 2500 rounds to nearest, so the result fits a byte: white
// gives 1277500 / 5000 = 255, pure green 914380 / 5000 = 182. A grey texel keeps its value.
uint32_t Luma(const uint8_t *p) { return (1063u * p[0] + 3576u * p[1] + 361u * p[2] + 2500u) / 5000u; }

// The kind's channels of one RGBA8 texel, as the block codecs read them.
void ExtractChannels(ImageFormat block_kind, const uint8_t *rgba, uint8_t *out) {
  // Grey kinds take red as it stands, without weighting the colours. ExpandChannels must mirror
  // this layout, or SimulateBlockLoss would show channels in the wrong place.
  switch (block_kind) {
    case ImageFormat_LuminanceAlphaBc5:
      out[0] = rgba[0];
      out[1] = rgba[3];
      break;
    case ImageFormat_LuminanceBc4: out[0] = rgba[0]; break;
    case ImageFormat_AlphaBc4: out[0] = rgba[3]; break;
    default: std::memcpy(out, rgba, 4); break;
  }
}

// One texel of a channel buffer of `kind` (a block kind or its twin) back as
// RGBA8.
void ExpandChannels(ImageFormat kind, const uint8_t *channels, uint8_t *rgba) {
  switch (ImageFormatTwin(kind)) {
    case ImageFormat_LuminanceAlpha:
      rgba[0] = rgba[1] = rgba[2] = channels[0];
      rgba[3] = channels[1];
      break;
    case ImageFormat_Luminance:
      rgba[0] = rgba[1] = rgba[2] = channels[0];
      rgba[3] = 255;
      break;
    case ImageFormat_Alpha:
      rgba[0] = rgba[1] = rgba[2] = 255;
      rgba[3] = channels[0];
      break;
    default: std::memcpy(rgba, channels, 4); break;
  }
}

// The PNG writer's output: appends to the buffer and remembers a failed
// append, which stb_image_write itself cannot report.
struct PngSink {
  ByteArray *out;
  uint64_t written;
  bool failed;
};

void PngSinkWrite(void *context, void *data, int size) {
  // A failed append stays recorded even if later pieces succeed, so WritePng refuses a file with a
  // gap in it.
  PngSink &sink = *static_cast<PngSink *>(context);
  if (size <= 0) return;
  if (!data || !ByteArrayAppend(*sink.out, data, uint64_t(size)))
    sink.failed = true;
  else
    sink.written += uint64_t(size);
}

bool WritePng(ByteArray &out, uint32_t width, uint32_t height, int channels, const uint8_t *texels, uint32_t stride) {
  PngSink sink = {&out, 0, false};
  const int ok = stbi_write_png_to_func(&PngSinkWrite, &sink, int(width), int(height), channels, texels, int(stride));
  // Comparing the buffer's size with the bytes written works only if the buffer was empty at the
  // start, which EncodeImage ensures by resetting its size.
  return ok != 0 && !sink.failed && sink.written > 0 && out.size == sink.written;
}

const char *const kBlockLossSentence =
    "Block compression is lossy: small errors show most at hard edges and wherever the alpha threshold "
    "dissolves the image.";

}  // namespace

void FreeImageBitmap(ImageBitmap &bitmap) {
  if (!bitmap.borrowed) std::free(bitmap.pixels);
  // Clearing the record leaves a null pointer, so freeing the same record twice does nothing the
  // second time.
  bitmap = {};
}

bool Ktx2ToRgba(const uint8_t *bytes, uint64_t length, ImageFormat format, uint8_t **pixels, uint32_t *width,
                uint32_t *height, const char **error) {
  // The outputs are cleared before the first check, so each early return leaves them null and 0.
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  if (!pixels || !width || !height) {
    SetError(error, "no output");
    return false;
  }
  const BlockFormat *row = FindBlockFormat(format);
  if (!row) {
    SetError(error, "not a block-compressed kind");
    return false;
  }
  if (!bytes || length == 0) {
    SetError(error, "no bytes");
    return false;
  }
  const char *reason = nullptr;
  Ktx2Image *image = LoadKtx2(bytes, length, &reason);
  if (!image) {
    SetError(error, reason ? reason : "not a KTX2 file");
    return false;
  }
  bool ok = true;
  // A layer count of 0 marks a file that is not an array; it holds one image.
  const uint32_t n = image->layers ? image->layers : 1;
  const uint32_t lw = image->width, lh = image->height;
  // Five layers try 1, 2 and then 3 columns, since 3 x 3 >= 5, and need (5 + 2) / 3 = 2 rows,
  // which leaves one cell blank.
  uint32_t columns = 1;
  while (uint64_t(columns) * columns < n) ++columns;
  const uint32_t rows = (n + columns - 1) / columns;
  const uint64_t sheet_w = uint64_t(columns) * lw, sheet_h = uint64_t(rows) * lh;
  // Partial blocks count as whole ones: a 10 x 6 layer takes 3 x 2 = 6 blocks.
  const uint64_t layer_blocks = (uint64_t(lw) + 3) / 4 * ((uint64_t(lh) + 3) / 4);
  // Level 0 holds its layers one after another in equal parts, so this is also the step from one
  // layer to the next. A file without levels gives 0 and fails the length check below.
  const uint64_t layer_part = image->level_count ? image->uncompressed_length[0] / n : 0;

  // These checks come before any allocation or decoding. The block size used in the length test
  // belongs to the requested kind, so it means something only once the file's format matches.
  if (image->vk_format != row->ktx2_vk_format) {
    SetError(error, "the file's block format is not the kind's");
    ok = false;
  } else if (!FitsDecodeLimit(sheet_w, sheet_h)) {
    SetError(error, "image too large");
    ok = false;
  } else if (!image->level_data[0] || layer_part < layer_blocks * row->block_bytes) {
    SetError(error, "level 0 is too short for its layers");
    ok = false;
  }

  uint8_t *sheet = nullptr;
  uint8_t *channel = nullptr;
  if (ok) {
    // The zeros from calloc fill the cells that get no layer. The channel buffer holds one decoded
    // layer and is used again for the next.
    sheet = static_cast<uint8_t *>(std::calloc(size_t(sheet_w * sheet_h * 4), 1));
    channel = static_cast<uint8_t *>(std::malloc(size_t(uint64_t(lw) * lh * row->channels)));
    if (!sheet || !channel) {
      SetError(error, "out of memory");
      ok = false;
    }
  }
  for (uint32_t i = 0; ok && i < n; ++i) {
    DecodeBlocks(*row, image->level_data[0] + layer_part * i, lw, lh, channel);
    // With 3 columns, layer 4 lands in column 1, row 1, so its top left texel is at (lw, lh).
    const uint64_t x0 = uint64_t(lw) * (i % columns), y0 = uint64_t(lh) * (i / columns);
    for (uint32_t y = 0; y < lh; ++y) {
      uint8_t *dst = sheet + ((y0 + y) * sheet_w + x0) * 4;
      const uint8_t *src = channel + uint64_t(y) * lw * row->channels;
      for (uint32_t x = 0; x < lw; ++x) ExpandChannels(format, src + uint64_t(x) * row->channels, dst + 4 * x);
    }
  }
  std::free(channel);
  // The image is released only after the loop, because DecodeBlocks reads the level data through
  // it. Both success and failure pass through here.
  FreeKtx2(image);
  if (!ok) {
    std::free(sheet);
    return false;
  }
  *pixels = sheet;
  *width = uint32_t(sheet_w);
  *height = uint32_t(sheet_h);
  return true;
}

bool DecodeImage(const uint8_t *bytes, uint64_t length, ImageFormat format, uint32_t width, uint32_t height,
                 ImageBitmap &out, const char **error) {
  out = {};
  if (!bytes || length < 1) {
    SetError(error, "no bytes");
    return false;
  }
  if (format > ImageFormat_RgbaBc7) {
    SetError(error, "unknown image kind");
    return false;
  }
  // Detection has to run before the branches below test the kind. If it settles on raw texels, the
  // caller's width and height are needed after all.
  if (format == ImageFormat_Unknown) format = emb__detect_image_format(bytes, length);

  if (IsBlockFormat(format)) {
    uint8_t *pixels = nullptr;
    uint32_t w = 0, h = 0;
    if (!Ktx2ToRgba(bytes, length, format, &pixels, &w, &h, error)) return false;
    out = Rgba8Bitmap(pixels, w, h);
    return true;
  }

  if (format == ImageFormat_RgbaRaw) {
    if (width == 0 || height == 0) {
      SetError(error, "raw texels need a width and a height");
      return false;
    }
    if (!FitsDecodeLimit(width, height)) {
      SetError(error, "image too large");
      return false;
    }
    const uint64_t bytes_needed = uint64_t(width) * height * 4;
    uint8_t *pixels = static_cast<uint8_t *>(std::calloc(size_t(bytes_needed), 1));
    if (!pixels) {
      SetError(error, "out of memory");
      return false;
    }
    // Copies the shorter of the two lengths. A 4 x 4 image needs 64 bytes; from 40 bytes the last
    // 6 texels stay transparent black, and bytes past the 64th are ignored.
    std::memcpy(pixels, bytes, size_t(length < bytes_needed ? length : bytes_needed));
    out = Rgba8Bitmap(pixels, width, height);
    return true;
  }

  // Kinds 1 to 4: a PNG file for stb_image or a JPEG file for libjpeg-turbo,
  // checked before the decoder sees it and decoded under the memory limit
  // the check gives.
  if (length > uint64_t(INT_MAX)) {
    // stb_image takes the length as an int, so a longer file could not be passed on correctly.
    SetError(error, "file too large");
    return false;
  }
  ImageFileCheck check = {};
  if (!CheckImageFile(bytes, length, check, error)) return false;
  uint8_t *pixels = nullptr;
  uint32_t w = 0, h = 0, file_channels = 0;
  if (check.type == ImageFileType_Jpeg) {
    if (!DecodeJpeg(bytes, length, check.allocation_limit, &pixels, &w, &h, &file_channels, error)) return false;
  } else {
    int sw = 0, sh = 0, sn = 0;
    if (!stbi_info_from_memory(bytes, int(length), &sw, &sh, &sn)) {
      const char *reason = stbi_failure_reason();
      SetError(error, reason && *reason ? reason : "could not be decoded");
      return false;
    }
    // Compares stb_image's reading of the header with the check's before any pixels are decoded,
    // as the allocation limit was worked out for the checked size.
    if (uint32_t(sw) != check.width || uint32_t(sh) != check.height) {
      SetError(error, "the file's header is damaged");
      return false;
    }
    bool over_limit = false;
    {
      // The limit covers just this load. Whether it was exceeded must be copied out before the
      // block ends, because cap no longer exists after it.
      const StbAllocationLimit cap(check.allocation_limit);
      // The final 4 asks for RGBA output, while sn still reports the file's own channel count,
      // which the alpha case below depends on.
      pixels = stbi_load_from_memory(bytes, int(length), &sw, &sh, &sn, 4);
      over_limit = cap.Exceeded();
    }
    if (!pixels) {
      // The decoder names no reason (or an empty one) for some damage.
      const char *reason = over_limit ? "the file holds more image data than its size" : stbi_failure_reason();
      SetError(error, reason && *reason ? reason : "could not be decoded");
      return false;
    }
    w = uint32_t(sw);
    h = uint32_t(sh);
    file_channels = uint32_t(sn);
  }
  // For a JPEG file this is the first comparison with the checked size; for PNG it confirms the
  // decoded result.
  if (w != check.width || h != check.height) {
    std::free(pixels);
    SetError(error, "the file's header is damaged");
    return false;
  }
  out = Rgba8Bitmap(pixels, w, h);
  // Undoes the way EncodeImage stores this kind, as a grey PNG of the alpha values: a grey 90,
  // decoded as (90, 90, 90, 255), becomes (255, 255, 255, 90). Files with more channels keep the
  // alpha they decoded to. The bitmap already points at these pixels, so the edit shows in it.
  if (format == ImageFormat_Alpha && file_channels == 1) {
    const uint64_t texels = uint64_t(w) * uint64_t(h);
    for (uint64_t i = 0; i < texels; ++i) {
      uint8_t *p = pixels + 4 * i;
      p[3] = p[0];
      p[0] = p[1] = p[2] = 255;
    }
  }
  return true;
}

bool EncodeImage(const ImageBitmap &bitmap, ImageFormat format, uint32_t frames, uint32_t frame_width,
                 uint32_t frame_height, bool supercompress, ByteArray &out) {
  if (out.data) out.size = 0;
  if (!IsRgba8(bitmap) || !FitsDecodeLimit(bitmap.width, bitmap.height)) return false;
  const uint32_t w = bitmap.width, h = bitmap.height;

  if (IsBlockFormat(format)) {
    // The KTX2 writer reads packed rows.
    const uint8_t *packed = bitmap.pixels;
    uint8_t *copy = nullptr;
    // Rows with padding are packed into a temporary copy. Otherwise the bitmap's own pixels are
    // used and copy stays null, which free accepts.
    if (bitmap.stride != w * 4) {
      copy = static_cast<uint8_t *>(std::malloc(size_t(uint64_t(w) * h * 4)));
      if (!copy) return false;
      for (uint32_t y = 0; y < h; ++y) std::memcpy(copy + uint64_t(y) * w * 4, Texel(bitmap, 0, y), size_t(w) * 4);
      packed = copy;
    }
    const bool ok =
        EncodeBlockCompressedLevels(packed, w, h, format, frames, frame_width, frame_height, supercompress, out);
    std::free(copy);
    if (!ok && out.data) out.size = 0;
    return ok;
  }

  bool ok;
  const ImageFormat twin = ImageFormatTwin(format);
  if (twin == ImageFormat_LuminanceAlpha || twin == ImageFormat_Luminance || twin == ImageFormat_Alpha) {
    // The PNG branches ignore the frame arguments and supercompress. Red is stored unweighted, so
    // a coloured image keeps its brightness only if ReduceChannels ran before.
    const uint32_t channels = twin == ImageFormat_LuminanceAlpha ? 2 : 1;
    uint8_t *packed = static_cast<uint8_t *>(std::malloc(size_t(uint64_t(w) * h * channels)));
    if (!packed) return false;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t *src = Texel(bitmap, 0, y);
      uint8_t *dst = packed + uint64_t(y) * w * channels;
      for (uint32_t x = 0; x < w; ++x, src += 4) {
        if (twin == ImageFormat_LuminanceAlpha) {
          dst[2 * x] = src[0];
          dst[2 * x + 1] = src[3];
        } else {
          dst[x] = twin == ImageFormat_Alpha ? src[3] : src[0];
        }
      }
    }
    ok = WritePng(out, w, h, int(channels), packed, w * channels);
    std::free(packed);
  } else {
    // The PNG writer takes a stride, so padded rows need no copy here.
    ok = WritePng(out, w, h, 4, bitmap.pixels, bitmap.stride);
  }
  // Drops a partly written file, so a caller cannot mistake it for a complete one.
  if (!ok && out.data) out.size = 0;
  return ok;
}

void ReduceChannels(ImageBitmap &bitmap, ImageFormat format) {
  const ImageFormat twin = ImageFormatTwin(format);
  if (!IsRgba8(bitmap) ||
      (twin != ImageFormat_LuminanceAlpha && twin != ImageFormat_Luminance && twin != ImageFormat_Alpha))
    return;
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    uint8_t *p = Texel(bitmap, 0, y);
    for (uint32_t x = 0; x < bitmap.width; ++x, p += 4) {
      // The luma is read before any channel is overwritten. For the alpha kind, grey 128 at alpha
      // 128 gives (16384 + 127) / 255 = 64. Running the reduction again with the same kind changes
      // nothing.
      const uint32_t luma = Luma(p);
      if (twin == ImageFormat_Alpha) {
        p[3] = uint8_t((uint32_t(p[3]) * luma + 127) / 255);
        p[0] = p[1] = p[2] = 255;
      } else {
        p[0] = p[1] = p[2] = uint8_t(luma);
        if (twin == ImageFormat_Luminance) p[3] = 255;
      }
    }
  }
}

bool SimulateBlockLoss(ImageBitmap &bitmap, ImageFormat format) {
  const BlockFormat *row = FindBlockFormat(format);
  // Kinds without blocks succeed before the bitmap is even looked at.
  if (!row) return true;
  if (!IsRgba8(bitmap)) return false;
  const uint32_t w = bitmap.width, h = bitmap.height, channels = row->channels;

  ByteArray texels = {};
  ByteArray blocks = {};
  bool ok = ByteArrayResize(texels, uint64_t(w) * h * channels);
  if (ok) {
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t *src = Texel(bitmap, 0, y);
      uint8_t *dst = texels.data + uint64_t(y) * w * channels;
      for (uint32_t x = 0; x < w; ++x) ExtractChannels(format, src + 4 * uint64_t(x), dst + uint64_t(x) * channels);
    }
    ok = EncodeBlockLevel(*row, texels.data, w, h, blocks);
  }
  if (ok) {
    // The channel buffer is overwritten with the decoded result, which is possible because
    // encoding has finished with it. The bitmap is first written after this point, so an earlier
    // failure leaves it untouched.
    DecodeBlocks(*row, blocks.data, w, h, texels.data);
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t *dst = Texel(bitmap, 0, y);
      const uint8_t *src = texels.data + uint64_t(y) * w * channels;
      for (uint32_t x = 0; x < w; ++x) ExpandChannels(format, src + uint64_t(x) * channels, dst + 4 * uint64_t(x));
    }
  }
  blocks.free();
  texels.free();
  return ok;
}

ImageChannelAnalysis AnalyseImageChannels(const ImageBitmap &bitmap) {
  // Flags start set and are only ever cleared. Clearing grey clears white too, so white implies
  // grey. Colour under zero alpha is ignored: (10, 20, 30, 0) clears opaque alone.
  ImageChannelAnalysis a = {1, 1, 1};
  if (!IsRgba8(bitmap)) return a;
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t *p = Texel(bitmap, 0, y);
    for (uint32_t x = 0; x < bitmap.width; ++x, p += 4) {
      if (p[3] != 255) a.opaque = 0;
      if (p[3] > 0) {
        if (p[0] != p[1] || p[0] != p[2])
          a.grey = a.white = 0;
        else if (p[0] != 255)
          a.white = 0;
      }
      // Once neither grey nor opaque holds, nothing can change.
      if (!a.grey && !a.opaque) return a;
    }
  }
  return a;
}

ImageFormat RecommendImageFormat(ImageChannelAnalysis analysis) {
  // White must be tested first, since a white image is also grey. A fully transparent image or an
  // empty bitmap ends here as well, because no visible texel cleared the flag.
  if (analysis.white) return ImageFormat_Alpha;
  if (analysis.grey && analysis.opaque) return ImageFormat_Luminance;
  if (analysis.grey) return ImageFormat_LuminanceAlpha;
  return ImageFormat_Rgba;
}

const char *ConversionLossText(ImageChannelAnalysis analysis, ImageFormat format) {
  const char *text = nullptr;
  switch (ImageFormatTwin(format)) {
    case ImageFormat_LuminanceAlpha:
      if (!analysis.grey) text = "Colour is converted to greyscale.";
      break;
    case ImageFormat_Luminance:
      // An image that is both grey and opaque matches none of the three cases and loses nothing,
      // so the text stays null.
      if (analysis.grey && !analysis.opaque)
        text = "The alpha channel is discarded.";
      else if (!analysis.grey && analysis.opaque)
        text = "Colour is converted to greyscale.";
      else if (!analysis.grey)
        text = "Colour is converted to greyscale and the alpha channel is discarded.";
      break;
    case ImageFormat_Alpha:
      if (!analysis.white) text = "Colour is discarded and brightness is folded into the alpha channel.";
      break;
    default: break;
  }
  if (!IsBlockFormat(format)) return text;
  thread_local char buffer[256];
  // The longest loss text and the block sentence together stay under 200 characters, so they fit
  // the buffer; snprintf would cut a longer text short.
  std::snprintf(buffer, sizeof buffer, "%s%s%s", text ? text : "", text ? " " : "", kBlockLossSentence);
  return buffer;
}

const char *ImageFormatNote(ImageFormat format) {
  if (format == ImageFormat_Luminance || format == ImageFormat_LuminanceBc4)
    return "Luminance has no alpha channel, so use it with a Blend Factor of 0 (additive). Alpha blended "
           "particles draw as solid rectangles.";
  return nullptr;
}

void CopyBitmapRegion(const ImageBitmap &bitmap, uint32_t x, uint32_t y, uint32_t w, uint32_t h, ImageFormat format,
                      uint8_t *out) {
  if (!out || !IsRgba8(bitmap) || x >= bitmap.width || y >= bitmap.height) return;
  const ImageFormat twin = ImageFormatTwin(format);
  const uint32_t texel_bytes = ImageFormatChannels(twin);
  // The start was checked to lie inside, so the subtraction cannot wrap, whereas y + h could. With
  // width 100, x = 90 and w = 32, 10 columns are copied.
  const uint32_t rows = h < bitmap.height - y ? h : bitmap.height - y;
  const uint32_t columns = w < bitmap.width - x ? w : bitmap.width - x;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t *src = Texel(bitmap, x, y + i);
    // Output rows advance by the requested w even when fewer columns are copied, so the caller's
    // layout does not depend on clipping.
    uint8_t *dst = out + uint64_t(i) * w * texel_bytes;
    if (texel_bytes == 4) {
      std::memcpy(dst, src, size_t(columns) * 4);
      continue;
    }
    for (uint32_t c = 0; c < columns; ++c, src += 4) {
      if (twin == ImageFormat_LuminanceAlpha) {
        dst[2 * c] = src[0];
        dst[2 * c + 1] = src[3];
      } else {
        dst[c] = twin == ImageFormat_Alpha ? src[3] : src[0];
      }
    }
  }
}

bool CopyBitmap(const ImageBitmap &source, ImageBitmap &out) {
  // Clearing the output first means source and out must be different records; otherwise the source
  // would be wiped before it is read.
  out = {};
  if (!source.pixels || source.size == 0 || source.size > SIZE_MAX) return false;
  uint8_t *pixels = static_cast<uint8_t *>(std::malloc(size_t(source.size)));
  if (!pixels) return false;
  // Copies the whole size, row padding included, so the stride taken over from the source stays
  // right.
  std::memcpy(pixels, source.pixels, size_t(source.size));
  out = source;
  out.pixels = pixels;
  out.borrowed = 0;
  return true;
}

}  // namespace emb_editor
