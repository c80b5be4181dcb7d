// Conversions between an image's stored file and 8-bit RGBA pixels, and the
// scan that tells which channels an image really needs.
//
// Every bitmap this code produces is RGBA8: channels 4, 4 bytes per texel,
// stride width x 4, size width x height x 4, format VkFormat_R8G8B8A8_UNORM,
// rows top to bottom, pixels from the C heap (free with FreeImageBitmap, or
// free() on the pixels). An empty bitmap is all zero and has no pixels.
//
// Stored files by kind (ImageFormat): PNG for 1 to 4 (4, 2, 1 and 1
// channels), raw RGBA8 texels for 5, KTX2 with BC4, BC5 or BC7 blocks for 6 to
// 9 (images/ktx2.h). Decoding reads PNG files (stb_image, built by the editor
// with that format only) and JPEG files (libjpeg-turbo, images/jpeg_decode.h)
// for kinds 1 to 4; a file of any other content is refused by its magic
// bytes, and one whose header or data fails the checks of
// images/image_file_check.h (a side past ImageMaxDecodedSide, more than
// ImageMaxDecodedBytes of RGBA8 texels, too few bytes for its size) before
// anything is allocated for it.
//
// Everything here works on its arguments only and may run on any thread,
// except ConversionLossText, whose text lives in one buffer per thread that
// the thread's next call overwrites. Byte buffers and the channel buffers of
// SimulateBlockLoss use the runtime allocator, so a runtime memory context
// must exist.
#pragma once

#include <cstdint>

#include "images/image_formats.h"
#include "images/ktx2.h"

namespace emb_editor {

// CPU pixels, laid out as the rendering library's bitmap record.
struct ImageBitmap {
  uint32_t width;
  uint32_t height;
  uint32_t channels;
  uint32_t bytes_per_pixel;
  uint32_t stride;  // bytes per row
  uint64_t size;  // bytes of pixel data
  uint32_t format;  // Vulkan format
  uint8_t *pixels;  // C heap
  uint32_t borrowed;  // set: the pixels belong to someone else and are never freed here
};

// Most bytes of RGBA8 texels an image may decode to (16384 x 16384).
inline constexpr uint64_t ImageMaxDecodedBytes = uint64_t(1) << 30;
// Most texels on either side of a decoded PNG or JPEG file.
inline constexpr uint32_t ImageMaxDecodedSide = 16384;

// Frees the pixels unless borrowed and zeroes the record.
void FreeImageBitmap(ImageBitmap &bitmap);

// Decodes a stored file of kind `format` (0 to 9) into an RGBA8 bitmap.
// Kind 0 is detected from the bytes: a PNG signature means 1, anything else 5.
// Kinds 1 to 4 read a PNG or JPEG file that passes CheckImageFile, decoded
// under its allocation limit (a JPEG file cut short is refused). Kinds 6 to 9 go through Ktx2ToRgba. Kind 5
// takes `width` x `height` texels from the bytes (missing bytes are 0); the
// sizes are ignored otherwise. Kind 4 read from a file of one channel gives
// white texels with alpha = the file's grey value. `out` is overwritten first (its old pixels are not freed) and
// stays empty on failure; `error`, when given, receives a short reason.
bool DecodeImage(const uint8_t *bytes, uint64_t length, ImageFormat format, uint32_t width, uint32_t height,
                 ImageBitmap &out, const char **error = nullptr);

// Decodes level 0 of every layer of a KTX2 file of the block kind `format`
// into one RGBA8 sheet (C heap): n layers lie in a grid of c columns, c the
// smallest with c x c >= n, and ceil(n / c) rows, layer i at column i mod c and
// row i div c; cells without a layer are 0. A BC4 file reads as kind 6 (white,
// alpha from the channel) or 7 (grey, opaque). On failure `pixels` is null and
// the sizes are 0.
bool Ktx2ToRgba(const uint8_t *bytes, uint64_t length, ImageFormat format, uint8_t **pixels, uint32_t *width,
                uint32_t *height, const char **error = nullptr);

// Encodes an RGBA8 bitmap as the stored file of `format` into `out` (whose
// size is set to 0 first). Block kinds become a KTX2 file whose layers are the
// `frames` frames of frame_width x frame_height (EncodeBlockCompressedLevels);
// kinds 2 and 8 a PNG of two channels (red, alpha), 3 one of red, 4 one of
// alpha, every other kind a PNG of four channels. A PNG holds the whole sheet.
// False, with `out` empty, when the bitmap has no pixels or is not RGBA8, is
// larger than ImageMaxDecodedBytes, or writing fails (including an append to
// `out` that could not grow it).
bool EncodeImage(const ImageBitmap &bitmap, ImageFormat format, uint32_t frames, uint32_t frame_width,
                 uint32_t frame_height, bool supercompress, ByteArray &out);

// Rewrites RGBA8 pixels in place to hold only what `format` keeps (a block
// kind is taken as its twin), with the luma L = (1063 r + 3576 g + 361 b +
// 2500) / 5000: kind 2 (L, L, L, a); kind 3 (L, L, L, 255); kind 4
// (255, 255, 255, (a L + 127) / 255). Other kinds, and a bitmap without
// pixels, are left alone.
void ReduceChannels(ImageBitmap &bitmap, ImageFormat format);

// For a block kind, replaces the pixels in place by what the stored level 0
// will hold: the kind's channels (8: red and alpha, 7: red, 6: alpha, 9: all
// four) are block-encoded and decoded back, then expanded as Ktx2ToRgba does.
// Other kinds are left alone. False, with the pixels unchanged, when a buffer
// cannot be allocated or the bitmap is not RGBA8; true otherwise.
bool SimulateBlockLoss(ImageBitmap &bitmap, ImageFormat format);

// Scans the texels: grey when every visible (alpha above 0) texel has
// red = green = blue, opaque when every alpha is 255, white when every visible
// texel is (255, 255, 255). A bitmap without pixels gives all three set.
ImageChannelAnalysis AnalyseImageChannels(const ImageBitmap &bitmap);

// White: 4 (Alpha); else grey and opaque: 3 (Luminance); else grey: 2
// (Luminance + Alpha); else 1 (RGBA).
ImageFormat RecommendImageFormat(ImageChannelAnalysis analysis);

// What converting an image with this analysis to `format` loses, or null when
// nothing is lost. For a block kind the text always ends with the sentence on
// lossy block compression. The text stays valid until this thread's next call.
const char *ConversionLossText(ImageChannelAnalysis analysis, ImageFormat format);

// The advice on blending for kinds 3 and 7, null for every other kind.
const char *ImageFormatNote(ImageFormat format);

// Copies the region (x, y, w, h) of an RGBA8 bitmap into `out`, rows of w
// texels of the kind's texel size (a block kind as its twin): kinds 2 and 8
// red then alpha, 3 and 7 red, 4 and 6 alpha, others the four bytes. Only the
// part inside the bitmap is copied; the rest of `out` is left as it was.
// Nothing happens when the bitmap has no pixels or (x, y) lies outside it.
void CopyBitmapRegion(const ImageBitmap &bitmap, uint32_t x, uint32_t y, uint32_t w, uint32_t h, ImageFormat format,
                      uint8_t *out);

// A deep copy of every field and the pixels (the copy owns them: borrowed 0).
// `out` is overwritten first (its old pixels are not freed). False, with `out`
// empty, when the source has no pixels or a size of 0, or the allocation fails.
bool CopyBitmap(const ImageBitmap &source, ImageBitmap &out);

}  // namespace emb_editor
