// Fuzz target of the editor's image decoding.
//
// Libraries carry their images as stored files (PNG or JPEG, raw RGBA8
// texels or KTX2 block-compressed layers, possibly zstd-supercompressed), and
// the editor decodes whatever bytes a library file or a picked file holds.
// PNG and JPEG files go through the checks of images/image_file_check.h,
// then PNG through the editor's own build of stb_image, instrumented here
// like the rest, and JPEG through the system's libjpeg-turbo (not
// instrumented: the target checks what it hands back). The seeds hold files
// of the other formats stb_image knows, headers claiming more than their
// data, data inflating past its header, and damaged JPEG tables and scans. Each input is three
// bytes of options followed by the file's bytes:
//   byte 0  the stored kind (0-9, taken modulo 10), as the library names it;
//   byte 1  the width, byte 2 the height the library gives (raw texels only).
// Beyond crashes, sanitizer reports and leaks the target checks what must
// hold for any input:
//   - a failed decode leaves the bitmap empty and names a reason;
//   - a decoded bitmap is RGBA8 of width x height texels, at most
//     ImageMaxDecodedBytes, with rows of 4 x width bytes;
//   - a small decoded bitmap written as an RGBA PNG reads back texel for
//     texel (the writer and reader agree on every image the reader makes);
//   - a smaller one written as a block-compressed KTX2 file (BC4, BC5 or
//     BC7, with or without supercompression, as byte 0 / 10 chooses) reads
//     back as an image of the same size: the encoder takes any texels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emberloom.h"
#include "fuzz_support.h"
#include "images/image_codec.h"
#include "images/image_formats.h"

namespace {

using namespace emb_editor;

// Past this many texels the PNG round trip is skipped: it only repeats what
// small images show, and costs the fuzzer its speed.
constexpr uint64_t kRoundTripTexels = 64 * 64;
// Block encoding fits every block's end points: only the smallest images.
constexpr uint32_t kBlockRoundTripSide = 16;

[[noreturn]] void fail(const char *what, unsigned kind) {
  fprintf(stderr, "image decode fuzz: %s (stored kind %u)\n", what, kind);
  abort();
}

void quiet(const char *, void *) {}

bool empty(const ImageBitmap &b) { return !b.pixels && b.width == 0 && b.height == 0 && b.size == 0; }

void check_bitmap(const ImageBitmap &b, unsigned kind) {
  if (!b.pixels) fail("decoded without pixels", kind);
  if (b.width == 0 || b.height == 0) fail("decoded to an empty size", kind);
  if (b.channels != 4 || b.bytes_per_pixel != 4 || b.format != VkFormat_R8G8B8A8_UNORM)
    fail("decoded but not RGBA8", kind);
  if (b.stride != uint64_t(b.width) * 4) fail("rows are not 4 bytes a texel", kind);
  if (b.size != uint64_t(b.stride) * b.height) fail("size is not rows x height", kind);
  if (b.size > ImageMaxDecodedBytes) fail("decoded past the size limit", kind);
}

void round_trip(const ImageBitmap &b, unsigned kind) {
  ByteArray png{};
  if (!EncodeImage(b, ImageFormat_Rgba, 1, b.width, b.height, false, png)) fail("RGBA PNG not written", kind);
  ImageBitmap back{};
  const char *error = nullptr;
  if (!DecodeImage(png.data, png.size, ImageFormat_Rgba, 0, 0, back, &error)) fail("written PNG does not read", kind);
  if (back.width != b.width || back.height != b.height || back.size != b.size ||
      memcmp(back.pixels, b.pixels, b.size) != 0)
    fail("written PNG reads back other texels", kind);
  FreeImageBitmap(back);
  png.free();
}

void block_round_trip(const ImageBitmap &b, unsigned kind, unsigned choice) {
  static const ImageFormat kBlockKinds[3] = {ImageFormat_AlphaBc4, ImageFormat_LuminanceAlphaBc5, ImageFormat_RgbaBc7};
  const ImageFormat block = kBlockKinds[choice % 3];
  ByteArray ktx2{};
  if (!EncodeImage(b, block, 1, b.width, b.height, (choice / 3) % 2 != 0, ktx2)) fail("KTX2 not written", kind);
  ImageBitmap back{};
  const char *error = nullptr;
  if (!DecodeImage(ktx2.data, ktx2.size, block, 0, 0, back, &error)) fail("written KTX2 does not read", kind);
  if (back.width != b.width || back.height != b.height) fail("written KTX2 reads back at another size", kind);
  FreeImageBitmap(back);
  ktx2.free();
}

void run_one(const uint8_t *data, size_t size) {
  if (size < 3) return;
  const unsigned kind = data[0] % 10;
  ImageBitmap out{};
  const char *error = nullptr;
  const bool decoded = DecodeImage(data + 3, size - 3, ImageFormat(kind), data[1], data[2], out, &error);
  if (!decoded) {
    if (!empty(out)) fail("failed decode left pixels", kind);
    if (!error || !*error) fail("failed decode gave no reason", kind);
    return;
  }
  check_bitmap(out, kind);
  if (uint64_t(out.width) * out.height <= kRoundTripTexels) round_trip(out, kind);
  if (out.width <= kBlockRoundTripSide && out.height <= kBlockRoundTripSide) block_round_trip(out, kind, data[0] / 10);
  FreeImageBitmap(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  emb_SetMessageCallback(quiet, nullptr);
  if (!emb_InitialiseMemory(size_t(64) << 20, nullptr)) {
    fprintf(stderr, "image decode fuzz: no runtime memory\n");
    abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!runs_without_leaked_blocks([&] { run_one(data, size); })) {
    fprintf(stderr, "image decode fuzz: runtime blocks leaked\n");
    abort();
  }
  return 0;
}
