// Stored image files to RGBA8 and back: PNG written for 4, 2 and 1 channels
// and read back bit-exact by stb_image and by a zlib-based reader of the
// test's own, PNG files built with zlib decoded per kind, KTX2 sheets of
// layers, raw texels, damaged and absurd inputs; the channel reduction, the
// block-loss preview against the stored file, the channel scan with its
// recommendation and texts, and the bitmap copies.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <stb_image.h>
#include <zlib.h>

#include "images/block_codecs.h"
#include "images/image_codec.h"
#include "images/ktx2.h"
#include "support/runtime_fixture.h"

using namespace emb_editor;

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// PNG files built and read with zlib, independently of stb.

void PutBe32(Bytes &b, uint32_t v) {
  // The signed counter runs 24, 16, 8, 0 and stops at -8, so the most significant byte goes first,
  // as PNG stores its integers: 0x00000102 becomes 00 00 01 02.
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
// The casts come before the shifts because a byte of 128 or more shifted left by 24 as an int
// would reach the sign bit. The caller must have four readable bytes at p.
uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A chunk is length, type, data and CRC, so it takes 12 bytes more than its data. ReadPngWithZlib
// and the offsets in WithIhdrSize rely on that layout.
void AppendChunk(Bytes &png, const char type[4], const Bytes &data) {
  PutBe32(png, uint32_t(data.size()));
  // The length field counts the data alone, while the CRC covers type and data. Joining those two
  // in one buffer lets a single crc32 call produce the checksum, also for IEND, where only the
  // four type bytes are summed.
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  PutBe32(png, uint32_t(::crc32(0, body.data(), uInt(body.size()))));
}

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A PNG of `rows` (each row's bytes, unfiltered), filter 0 on every row. The
// IHDR may claim other sizes than the rows have.
Bytes MakePng(uint32_t width, uint32_t height, uint8_t colour_type, uint8_t depth, const Bytes &texels,
              uint32_t row_bytes, uint32_t data_rows) {
  Bytes png(kPngSignature, kPngSignature + 8);
  Bytes ihdr;
  PutBe32(ihdr, width);
  PutBe32(ihdr, height);
  // After depth and colour type come compression, filter and interlace method, all 0. With the two
  // sizes this makes the 13 data bytes of an IHDR.
  ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, 0});
  AppendChunk(png, "IHDR", ihdr);
  Bytes raw;
  // Rows are counted by data_rows and not by the header's height, so texels must hold data_rows *
  // row_bytes bytes whatever size the header claims.
  for (uint32_t y = 0; y < data_rows; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), texels.begin() + long(y) * row_bytes, texels.begin() + long(y + 1) * row_bytes);
  }
  // compressBound gives the worst case for the buffer. compress2 then overwrites packed_size with
  // the real length, and the buffer is cut to it before it becomes the IDAT data; otherwise stale
  // bytes would follow the zlib stream.
  uLongf packed_size = ::compressBound(uLong(raw.size()));
  Bytes packed(packed_size);
  EXPECT_EQ(::compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9), Z_OK);
  packed.resize(packed_size);
  AppendChunk(png, "IDAT", packed);
  AppendChunk(png, "IEND", {});
  return png;
}

Bytes MakePng8(uint32_t width, uint32_t height, uint8_t colour_type, const Bytes &texels) {
  // Samples per texel by PNG colour type: 0 is grey, 4 grey with alpha, 2 RGB, and whatever is
  // left counts as RGBA. At 8 bits a sample is one byte, so a 3 x 2 grey file has rows of 3 bytes.
  const uint32_t channels = colour_type == 0 ? 1 : colour_type == 4 ? 2 : colour_type == 2 ? 3 : 4;
  return MakePng(width, height, colour_type, 8, texels, width * channels, height);
}

struct ZlibPng {
  // Set as the last step of the reader, after the final row is unfiltered. When it is false, error
  // names the check that stopped the reading, and the header fields may already be filled.
  bool ok = false;
  std::string error;
  uint32_t width = 0, height = 0, depth = 0, colour_type = 0, channels = 0;
  Bytes texels;  // rows packed, unfiltered
};

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours by taking the one
// nearest to a + b - c. With a = 50, b = 60, c = 40 the estimate is 70, the distances are 20, 10
// and 30, and 60 is chosen. Ties go to a, then b; another order would decode some bytes
// differently from what a PNG writer meant.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Reads an 8-bit, non-interlaced PNG: every chunk's CRC is checked, the IDAT
// stream inflated by zlib and each row unfiltered.
ZlibPng ReadPngWithZlib(const uint8_t *bytes, size_t size) {
  ZlibPng r;
  // The comma operator stores the reason first and then returns r, so a failing check is one
  // statement. The later checks use the same form.
  if (size < 8 || std::memcmp(bytes, kPngSignature, 8) != 0) return r.error = "signature", r;
  Bytes idat;
  bool ended = false;
  // Twelve bytes are the smallest possible chunk, one without data. The loop stops at IEND, so
  // bytes behind it are not looked at.
  for (size_t at = 8; at + 12 <= size && !ended;) {
    const uint32_t length = Be32(bytes + at);
    // The sum is made in 64 bits, so a claimed length close to 2^32 cannot wrap round and pass.
    // This has to come before the CRC check, which reads up to data + length + 4.
    if (at + 12 + uint64_t(length) > size) return r.error = "chunk past the end", r;
    const uint8_t *type = bytes + at + 4, *data = type + 4;
    if (uint32_t(::crc32(0, type, 4 + length)) != Be32(data + length)) return r.error = "crc", r;
    const std::string name(reinterpret_cast<const char *>(type), 4);
    if (name == "IHDR") {
      r.width = Be32(data);
      r.height = Be32(data + 4);
      r.depth = data[8];
      r.colour_type = data[9];
      if (data[12] != 0) return r.error = "interlaced", r;
    } else if (name == "IDAT") {
      // A PNG may split its pixels over several IDAT chunks that form one zlib stream, so they are
      // joined here and inflated together after the loop.
      idat.insert(idat.end(), data, data + length);
    } else if (name == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (!ended) return r.error = "no IEND", r;
  if (r.depth != 8) return r.error = "depth", r;
  r.channels = r.colour_type == 0 ? 1 : r.colour_type == 4 ? 2 : r.colour_type == 2 ? 3 : r.colour_type == 6 ? 4 : 0;
  if (!r.channels) return r.error = "colour type", r;
  const size_t row = size_t(r.width) * r.channels;
  // Each row carries one filter byte in front of its texels. A 7 x 5 RGBA image has rows of 28
  // bytes and inflates to 29 * 5 = 145 bytes; a stream that gives another amount is reported as an
  // inflate error.
  Bytes raw((row + 1) * r.height);
  uLongf raw_size = uLongf(raw.size());
  if (::uncompress(raw.data(), &raw_size, idat.data(), uLong(idat.size())) != Z_OK || raw_size != raw.size())
    return r.error = "inflate", r;
  r.texels.assign(row * r.height, 0);
  // Filters work on bytes that lie one whole texel apart. At 8 bits a sample, that distance equals
  // the channel count.
  const uint32_t bpp = r.channels;
  for (uint32_t y = 0; y < r.height; ++y) {
    const uint8_t filter = raw[y * (row + 1)];
    const uint8_t *src = &raw[y * (row + 1) + 1];
    uint8_t *dst = &r.texels[y * row];
    const uint8_t *up = y ? &r.texels[(y - 1) * row] : nullptr;
    for (size_t i = 0; i < row; ++i) {
      // The left neighbour comes from dst and the upper ones from the finished row above, because
      // PNG filters predict from unfiltered bytes. Rows must therefore run top down and bytes left
      // to right. Neighbours outside the image count as 0.
      const int a = i >= bpp ? dst[i - bpp] : 0, b = up ? up[i] : 0, c = up && i >= bpp ? up[i - bpp] : 0;
      // An int keeps the carry of the additions, and the average filter needs the full nine-bit
      // sum of a and b. The narrowing at the end of the loop gives the modulo 256 that PNG asks
      // for: 200 + 100 is stored as 44.
      int v = src[i];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += Paeth(a, b, c); break;
        default: return r.error = "filter", r;
      }
      dst[i] = uint8_t(v);
    }
  }
  r.ok = true;
  return r;
}

// ---------------------------------------------------------------------------
// Bitmaps.

// An owned RGBA8 bitmap of the test.
struct TestBitmap {
  ImageBitmap b = {};
  TestBitmap() = default;
  // A stride of 0 stands for tightly packed rows of w * 4 bytes. Tests pass a larger one to put
  // padding behind the texels of each row.
  TestBitmap(uint32_t w, uint32_t h, uint32_t stride = 0) {
    stride = stride ? stride : w * 4;
    b.width = w;
    b.height = h;
    b.channels = 4;
    b.bytes_per_pixel = 4;
    b.stride = stride;
    // The size counts the padding of the last row too, so At may address padding bytes in
    // whichever row it is given.
    b.size = uint64_t(stride) * h;
    b.format = VkFormat_R8G8B8A8_UNORM;
    // The memory starts zeroed, so texels and padding that a test does not set have a known value.
    b.pixels = static_cast<uint8_t *>(std::calloc(size_t(b.size), 1));
  }
  // The destructor hands the pixels to FreeImageBitmap, so a copy would release the same memory a
  // second time. Both copy operations are therefore deleted.
  TestBitmap(const TestBitmap &) = delete;
  TestBitmap &operator=(const TestBitmap &) = delete;
  ~TestBitmap() { FreeImageBitmap(b); }
  // x may go past the width to reach the padding: with 9 texels and a stride of 48, At(9, y)
  // points at the 12 spare bytes of row y.
  uint8_t *At(uint32_t x, uint32_t y) { return b.pixels + size_t(y) * b.stride + size_t(x) * 4; }
  void Set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t bl, uint8_t a) {
    uint8_t *p = At(x, y);
    p[0] = r, p[1] = g, p[2] = bl, p[3] = a;
  }
  void Fill(uint8_t r, uint8_t g, uint8_t bl, uint8_t a) {
    for (uint32_t y = 0; y < b.height; ++y)
      for (uint32_t x = 0; x < b.width; ++x) Set(x, y, r, g, bl, a);
  }
  void Random(uint32_t seed) {
    std::mt19937 rng(seed);
    // Only the w * 4 texel bytes of a row are written, so padding keeps what it held. The standard
    // fixes the output of mt19937, which makes one seed give the same image on each run.
    for (uint32_t y = 0; y < b.height; ++y)
      for (uint32_t x = 0; x < b.width * 4; ++x) At(0, y)[x] = uint8_t(rng());
  }
  Bytes Texel(uint32_t x, uint32_t y) { return Bytes(At(x, y), At(x, y) + 4); }
};

// A decoded bitmap that frees itself.
struct Decoded {
  ImageBitmap b = {};
  ~Decoded() { FreeImageBitmap(b); }
  Bytes Texel(uint32_t x, uint32_t y) const {
    // Addresses through the stride the bitmap reports. ExpectWellFormedRgba8 checks separately
    // that decoded rows are packed.
    const uint8_t *p = b.pixels + size_t(y) * b.stride + size_t(x) * 4;
    return Bytes(p, p + 4);
  }
};

Bytes ToBytes(const ByteArray &a) { return Bytes(a.data, a.data + a.size); }

// Compares the whole struct byte by byte with a zeroed one, so one field left behind by a failed
// call is enough to make a bitmap count as not empty.
bool IsEmpty(const ImageBitmap &b) {
  ImageBitmap zero = {};
  return std::memcmp(&b, &zero, sizeof b) == 0;
}

// Requires what the decoder promises for a decoded image: packed rows, a size that matches them,
// the RGBA8 format, and pixels that the bitmap owns (borrowed is 0).
void ExpectWellFormedRgba8(const ImageBitmap &b, uint32_t w, uint32_t h) {
  EXPECT_EQ(b.width, w);
  EXPECT_EQ(b.height, h);
  EXPECT_EQ(b.channels, 4u);
  EXPECT_EQ(b.bytes_per_pixel, 4u);
  EXPECT_EQ(b.stride, w * 4);
  EXPECT_EQ(b.size, uint64_t(w) * h * 4);
  EXPECT_EQ(b.format, VkFormat_R8G8B8A8_UNORM);
  EXPECT_NE(b.pixels, nullptr);
  EXPECT_EQ(b.borrowed, 0u);
}

// The channels a PNG of `kind` stores for one RGBA texel.
Bytes StoredChannels(ImageFormat kind, const uint8_t *p) {
  // For the luminance kinds the red channel is expected as it stands, without weighting in green
  // and blue. Encoding only picks channels; turning colour into brightness is the work of
  // ReduceChannels.
  switch (kind) {
    case ImageFormat_LuminanceAlpha: return {p[0], p[3]};
    case ImageFormat_Luminance: return {p[0]};
    case ImageFormat_Alpha: return {p[3]};
    default: return Bytes(p, p + 4);
  }
}

// What decoding that PNG as `kind` gives for the texel.
Bytes DecodedTexel(ImageFormat kind, const uint8_t *p) {
  // The counterpart of StoredChannels: one grey value fills red, green and blue, a missing alpha
  // reads as 255, and a file with alpha alone comes back as white with that alpha.
  switch (kind) {
    case ImageFormat_LuminanceAlpha: return {p[0], p[0], p[0], p[3]};
    case ImageFormat_Luminance: return {p[0], p[0], p[0], 255};
    case ImageFormat_Alpha: return {255, 255, 255, p[3]};
    default: return Bytes(p, p + 4);
  }
}

class ImageCodecTest : public RuntimeTest {
 protected:
  void TearDown() override {
    // The buffer is released while the base fixture is still up, before its own TearDown runs.
    out.free();
    RuntimeTest::TearDown();
  }
  // Shared by the steps of a test and not cleared between encodings, so the tests also depend on
  // EncodeImage replacing the old contents.
  ByteArray out = {};
};

// ---------------------------------------------------------------------------
// PNG encoding

TEST_F(ImageCodecTest, PngRoundTripsBitExactForFourTwoAndOneChannels) {
  struct Case {
    ImageFormat kind;
    uint32_t channels, colour_type;
  };
  // RgbaRaw and Unknown are also expected to give an RGBA PNG, colour type 6. The sizes below take
  // in a single texel, odd widths and a one-texel column.
  const Case cases[] = {{ImageFormat_Rgba, 4, 6},  {ImageFormat_LuminanceAlpha, 2, 4}, {ImageFormat_Luminance, 1, 0},
                        {ImageFormat_Alpha, 1, 0}, {ImageFormat_RgbaRaw, 4, 6},        {ImageFormat_Unknown, 4, 6}};
  const uint32_t sizes[][2] = {{1, 1}, {7, 5}, {33, 17}, {1, 64}};
  for (const Case &c : cases)
    for (const auto &size : sizes) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
      TestBitmap bitmap(size[0], size[1]);
      bitmap.Random(c.kind * 100 + size[0]);
      ASSERT_TRUE(EncodeImage(bitmap.b, c.kind, 1, 0, 0, false, out));

      Bytes expected;
      for (uint32_t y = 0; y < size[1]; ++y)
        for (uint32_t x = 0; x < size[0]; ++x) {
          const Bytes t = StoredChannels(c.kind, bitmap.At(x, y));
          expected.insert(expected.end(), t.begin(), t.end());
        }

      // stb's reader, asked for the file's own channels.
      int w = 0, h = 0, n = 0;
      stbi_uc *stb = stbi_load_from_memory(out.data, int(out.size), &w, &h, &n, 0);
      ASSERT_NE(stb, nullptr) << stbi_failure_reason();
      EXPECT_EQ(w, int(size[0]));
      EXPECT_EQ(h, int(size[1]));
      EXPECT_EQ(n, int(c.channels));
      EXPECT_EQ(Bytes(stb, stb + expected.size()), expected);
      stbi_image_free(stb);

      // An independent reader: CRCs, zlib inflate, unfiltering.
      const ZlibPng z = ReadPngWithZlib(out.data, out.size);
      ASSERT_TRUE(z.ok) << z.error;
      EXPECT_EQ(z.colour_type, c.colour_type);
      EXPECT_EQ(z.width, size[0]);
      EXPECT_EQ(z.height, size[1]);
      EXPECT_EQ(z.texels, expected);

      // And back through the decoder of the kind.
      Decoded d;
      // EncodeImage writes a PNG even for RgbaRaw, but DecodeImage takes bytes of that kind as
      // plain texels. The file is therefore read back as Rgba.
      ASSERT_TRUE(
          DecodeImage(out.data, out.size, c.kind == ImageFormat_RgbaRaw ? ImageFormat_Rgba : c.kind, 0, 0, d.b));
      ExpectWellFormedRgba8(d.b, size[0], size[1]);
      for (uint32_t y = 0; y < size[1]; ++y)
        for (uint32_t x = 0; x < size[0]; ++x)
          ASSERT_EQ(d.Texel(x, y), DecodedTexel(c.kind, bitmap.At(x, y))) << x << "," << y;
    }
}

TEST_F(ImageCodecTest, PngHonoursTheRowStrideAndReplacesWhatTheBufferHeld) {
  TestBitmap packed(9, 6), padded(9, 6, 9 * 4 + 12);
  packed.Random(7);
  // The same texels are placed in a bitmap with 48-byte rows. An encoder that stepped by width * 4
  // would pick up the 0xCD bytes from the second row on, and the two files would differ.
  for (uint32_t y = 0; y < 6; ++y) {
    std::memcpy(padded.At(0, y), packed.At(0, y), 9 * 4);
    std::memset(padded.At(9, y), 0xCD, 12);  // bytes past the row are not texels
  }
  for (ImageFormat kind : {ImageFormat_Rgba, ImageFormat_LuminanceAlpha, ImageFormat_Alpha}) {
    ASSERT_TRUE(EncodeImage(packed.b, kind, 1, 0, 0, false, out));
    const Bytes a = ToBytes(out);
    // Leaves foreign bytes behind the first file. If the next encoding appended instead of
    // replacing them, the comparison below would see a longer buffer.
    ASSERT_TRUE(ByteArrayAppend(out, "older bytes", 11));
    ASSERT_TRUE(EncodeImage(padded.b, kind, 1, 0, 0, false, out));
    EXPECT_EQ(ToBytes(out), a) << "kind " << kind;
  }
}

TEST_F(ImageCodecTest, EncodingFailsWithAnEmptyBuffer) {
  TestBitmap good(4, 4);
  good.Random(1);
  // This and the variants that follow are shallow copies that point at the pixels of good or at
  // nothing. They free nothing themselves; good stays the owner and must outlive them.
  ImageBitmap no_pixels = good.b;
  no_pixels.pixels = nullptr;
  ImageBitmap zero_width = good.b;
  zero_width.width = 0;
  ImageBitmap short_stride = good.b;
  // A row of four RGBA8 texels needs 16 bytes, so 12 is one texel short. The size of 60 below
  // misses the required 64 by one texel in the same way.
  short_stride.stride = 12;
  ImageBitmap short_size = good.b;
  short_size.size = 60;
  ImageBitmap two_bytes = good.b;
  two_bytes.bytes_per_pixel = 2;
  ImageBitmap huge = good.b;
  huge.width = huge.height = 20000;
  huge.stride = 80000;
  huge.size = uint64_t(80000) * 20000;  // claims 1.6 GB; refused before anything reads it
  const struct {
    const char *name;
    ImageBitmap bitmap;
    ImageFormat kind;
    uint32_t frames;
  } cases[] = {
      {"no pixels", no_pixels, ImageFormat_Rgba, 1},
      {"zero width", zero_width, ImageFormat_Luminance, 1},
      {"short stride", short_stride, ImageFormat_Rgba, 1},
      {"size too small", short_size, ImageFormat_Alpha, 1},
      {"not RGBA8", two_bytes, ImageFormat_Rgba, 1},
      {"past the limit", huge, ImageFormat_Rgba, 1},
      {"too many layers", good.b, ImageFormat_RgbaBc7, Ktx2MaxLayers + 1},
      {"block kind without pixels", no_pixels, ImageFormat_AlphaBc4, 1},
  };
  for (const auto &c : cases) {
    // Puts something into the buffer before each case, so a size of 0 afterwards proves that the
    // failing call emptied it.
    ASSERT_TRUE(ByteArrayAppend(out, "previous", 8));
    EXPECT_FALSE(EncodeImage(c.bitmap, c.kind, c.frames, 0, 0, false, out)) << c.name;
    EXPECT_EQ(out.size, 0u) << c.name;
  }
}

TEST_F(ImageCodecTest, PngWrittenWhileMemoryIsShortIsAFailureNotATruncatedFile) {
  TestBitmap bitmap(64, 64);
  bitmap.Random(3);
  for (ImageFormat kind : {ImageFormat_Rgba, ImageFormat_LuminanceAlpha, ImageFormat_Luminance}) {
    // While the pools are exhausted the output buffer cannot grow, so the encoding has to fail as
    // a whole. The same call must work again once ReleasePools has run, which shows that the
    // failure left nothing broken.
    ExhaustPools();
    EXPECT_FALSE(EncodeImage(bitmap.b, kind, 1, 0, 0, false, out)) << kind;
    EXPECT_EQ(out.size, 0u);
    ReleasePools();
    EXPECT_TRUE(EncodeImage(bitmap.b, kind, 1, 0, 0, false, out)) << kind;
    EXPECT_TRUE(ReadPngWithZlib(out.data, out.size).ok);
    // Gives the capacity back. Otherwise the next kind could fit into the memory this one left and
    // succeed although the pools are exhausted.
    out.free();
  }
  // The same with a buffer that already has room for part of the file.
  ASSERT_TRUE(ByteArrayReserve(out, 100));
  // A hundred bytes take the start of the file but not 64 * 64 * 4 = 16384 random texel bytes.
  // Writing begins and then fails, and the part already written must not remain as a short file.
  ExhaustPools();
  EXPECT_FALSE(EncodeImage(bitmap.b, ImageFormat_Rgba, 1, 0, 0, false, out));
  EXPECT_EQ(out.size, 0u);
  ReleasePools();
}

// ---------------------------------------------------------------------------
// KTX2 encoding and sheets

TEST_F(ImageCodecTest, BlockKindsWriteTheKtx2FileOfTheFrames) {
  // Holds two frames of 16 x 16 side by side, which become the two layers of each file.
  TestBitmap sheet(32, 16);
  sheet.Random(11);
  for (ImageFormat kind :
       {ImageFormat_AlphaBc4, ImageFormat_LuminanceBc4, ImageFormat_LuminanceAlphaBc5, ImageFormat_RgbaBc7})
    for (bool zstd : {false, true}) {
      ASSERT_TRUE(EncodeImage(sheet.b, kind, 2, 16, 16, zstd, out));
      ByteArray direct = {};
      // For block kinds EncodeImage must give the same bytes as a direct call with the same frame
      // sizes, so it may neither add to the file nor change the texels on the way.
      ASSERT_TRUE(EncodeBlockCompressedLevels(sheet.b.pixels, 32, 16, kind, 2, 16, 16, zstd, direct));
      EXPECT_EQ(ToBytes(out), ToBytes(direct)) << kind;
      direct.free();
      Ktx2Image header;
      ASSERT_TRUE(ParseKtx2Header(out.data, out.size, header));
      EXPECT_EQ(header.width, 16u);
      EXPECT_EQ(header.layers, 2u);
      EXPECT_EQ(header.supercompression, zstd ? Ktx2SupercompressionZstd : Ktx2SupercompressionNone);
    }
}

TEST_F(ImageCodecTest, LayersComeBackAsANearSquareGridWithEmptyCells) {
  // Flat frames survive BC4 exactly, so every cell can be checked texel by
  // texel. 8 frames of a strip come back as 3 x 3, 5 as 3 x 2, 1 as itself.
  struct Case {
    uint32_t frames, size, columns, rows;
  };
  // In these cases the column count is the square root of the frame count rounded up, and the rows
  // are as many as the frames then need: 8 frames give 3 columns and 3 rows, 5 give 3 and 2.
  for (const Case c : {Case{8, 8, 3, 3}, Case{5, 16, 3, 2}, Case{1, 12, 1, 1}, Case{4, 4, 2, 2}})
    for (ImageFormat kind : {ImageFormat_AlphaBc4, ImageFormat_LuminanceBc4}) {
      SCOPED_TRACE(std::to_string(c.frames) + " frames, kind " + std::to_string(kind));
      TestBitmap strip(c.frames * c.size, c.size);
      // Frame i is flat with the value 20 * i + 7, from 7 up to 147 for eight frames, so a cell in
      // the wrong place shows. Red and alpha both carry it, which lets one strip serve both kinds,
      // while green and blue hold 1 and 2 and must not appear in the result.
      for (uint32_t i = 0; i < c.frames; ++i)
        for (uint32_t y = 0; y < c.size; ++y)
          for (uint32_t x = 0; x < c.size; ++x)
            strip.Set(i * c.size + x, y, uint8_t(20 * i + 7), 1, 2, uint8_t(20 * i + 7));
      ASSERT_TRUE(EncodeImage(strip.b, kind, c.frames, c.size, c.size, true, out));

      uint8_t *pixels = nullptr;
      uint32_t w = 0, h = 0;
      // On success the caller owns the returned texels and releases them with std::free, as
      // happens after the cells are checked.
      ASSERT_TRUE(Ktx2ToRgba(out.data, out.size, kind, &pixels, &w, &h));
      EXPECT_EQ(w, c.columns * c.size);
      EXPECT_EQ(h, c.rows * c.size);
      for (uint32_t cell = 0; cell < c.columns * c.rows; ++cell) {
        const uint8_t v = uint8_t(20 * cell + 7);
        // Cells behind the last frame must be transparent black, even for the luminance kind,
        // whose real texels have an alpha of 255. With 8 frames in 3 x 3 cells this applies to
        // cell 8.
        const Bytes expected = cell >= c.frames               ? Bytes{0, 0, 0, 0}
                               : kind == ImageFormat_AlphaBc4 ? Bytes{255, 255, 255, v}
                                                              : Bytes{v, v, v, 255};
        for (uint32_t y = 0; y < c.size; ++y)
          for (uint32_t x = 0; x < c.size; ++x) {
            // Turns a cell and a texel inside it into a position in the sheet. For cell 4 of three
            // columns of size 8, the first texel lies in row 8 and column 8 of a sheet 24 wide:
            // texel 8 * 24 + 8 = 200, byte 800.
            const uint8_t *p =
                pixels + 4 * ((size_t(cell / c.columns) * c.size + y) * w + (cell % c.columns) * c.size + x);
            ASSERT_EQ(Bytes(p, p + 4), expected) << "cell " << cell;
          }
      }
      std::free(pixels);

      // DecodeImage gives the same sheet as a bitmap.
      Decoded d;
      ASSERT_TRUE(DecodeImage(out.data, out.size, kind, 0, 0, d.b));
      ExpectWellFormedRgba8(d.b, c.columns * c.size, c.rows * c.size);
    }
}

TEST_F(ImageCodecTest, KindsWithTwoAndFourChannelsExpandTheirBlocks) {
  TestBitmap bitmap(8, 8);
  bitmap.Fill(90, 10, 200, 60);  // flat: BC5 is exact, BC7 within a step
  ASSERT_TRUE(EncodeImage(bitmap.b, ImageFormat_LuminanceAlphaBc5, 1, 0, 0, false, out));
  Decoded bc5;
  ASSERT_TRUE(DecodeImage(out.data, out.size, ImageFormat_LuminanceAlphaBc5, 0, 0, bc5.b));
  // Green 10 and blue 200 are gone: the two stored channels are red and alpha, and red is spread
  // over the three colours.
  EXPECT_EQ(bc5.Texel(5, 3), (Bytes{90, 90, 90, 60}));

  ASSERT_TRUE(EncodeImage(bitmap.b, ImageFormat_RgbaBc7, 1, 0, 0, false, out));
  Decoded bc7;
  ASSERT_TRUE(DecodeImage(out.data, out.size, ImageFormat_RgbaBc7, 0, 0, bc7.b));
  const Bytes t = bc7.Texel(2, 6);
  const uint8_t want[4] = {90, 10, 200, 60};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(t[i], want[i], 1) << i;
}

// ---------------------------------------------------------------------------
// Decoding

TEST_F(ImageCodecTest, PngFilesOfEveryLayoutDecodeByKind) {
  const Bytes grey = {0, 64, 128, 255, 1, 200};  // 3 x 2
  const Bytes png_grey = MakePng8(3, 2, 0, grey);
  struct Case {
    ImageFormat kind;
    Bytes first, last;  // texels (0, 0) and (2, 1)
  };
  // One grey channel means alpha to the Alpha kind, so grey 0 becomes transparent white. The other
  // kinds read it as opaque grey, and Unknown has to recognise the PNG by its signature.
  for (const Case &c : {Case{ImageFormat_Alpha, {255, 255, 255, 0}, {255, 255, 255, 200}},
                        Case{ImageFormat_Luminance, {0, 0, 0, 255}, {200, 200, 200, 255}},
                        Case{ImageFormat_Rgba, {0, 0, 0, 255}, {200, 200, 200, 255}},
                        Case{ImageFormat_LuminanceAlpha, {0, 0, 0, 255}, {200, 200, 200, 255}},
                        Case{ImageFormat_Unknown, {0, 0, 0, 255}, {200, 200, 200, 255}}}) {
    Decoded d;
    ASSERT_TRUE(DecodeImage(png_grey.data(), png_grey.size(), c.kind, 0, 0, d.b)) << c.kind;
    ExpectWellFormedRgba8(d.b, 3, 2);
    EXPECT_EQ(d.Texel(0, 0), c.first) << c.kind;
    EXPECT_EQ(d.Texel(2, 1), c.last) << c.kind;
  }

  // Grey + alpha, RGB and RGBA files; the alpha kind keeps a file's own alpha
  // when the file has more than one channel.
  const Bytes png_ga = MakePng8(2, 1, 4, {10, 20, 30, 40});
  const Bytes png_rgb = MakePng8(1, 2, 2, {1, 2, 3, 4, 5, 6});
  const Bytes png_rgba = MakePng8(1, 1, 6, {9, 8, 7, 6});
  const struct {
    const Bytes *png;
    ImageFormat kind;
    uint32_t x, y;
    Bytes texel;
  } more[] = {
      {&png_ga, ImageFormat_LuminanceAlpha, 1, 0, {30, 30, 30, 40}},
      {&png_ga, ImageFormat_Alpha, 0, 0, {10, 10, 10, 20}},
      {&png_rgb, ImageFormat_Rgba, 0, 1, {4, 5, 6, 255}},
      {&png_rgba, ImageFormat_Alpha, 0, 0, {9, 8, 7, 6}},
      {&png_rgba, ImageFormat_Rgba, 0, 0, {9, 8, 7, 6}},
  };
  for (const auto &c : more) {
    Decoded d;
    ASSERT_TRUE(DecodeImage(c.png->data(), c.png->size(), c.kind, 0, 0, d.b));
    EXPECT_EQ(d.Texel(c.x, c.y), c.texel);
  }

  // 16-bit samples are reduced to 8 bits.
  const Bytes png16 = MakePng(1, 1, 0, 16, {0xAB, 0xCD}, 2, 1);
  Decoded d16;
  ASSERT_TRUE(DecodeImage(png16.data(), png16.size(), ImageFormat_Luminance, 0, 0, d16.b));
  EXPECT_EQ(d16.Texel(0, 0), (Bytes{0xAB, 0xAB, 0xAB, 255}));
}

TEST_F(ImageCodecTest, RawTexelsTakeTheCallersSizeAndArePaddedWithZeros) {
  const Bytes texels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // two and a half texels
  Decoded d;
  // Four texels need 16 bytes and ten are given. Missing data is no error for raw texels: the
  // third texel is half filled and the rest is 0.
  ASSERT_TRUE(DecodeImage(texels.data(), texels.size(), ImageFormat_RgbaRaw, 2, 2, d.b));
  ExpectWellFormedRgba8(d.b, 2, 2);
  EXPECT_EQ(Bytes(d.b.pixels, d.b.pixels + 16), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0}));

  // More bytes than the size needs: only the size is read.
  Decoded one;
  ASSERT_TRUE(DecodeImage(texels.data(), texels.size(), ImageFormat_RgbaRaw, 1, 1, one.b));
  EXPECT_EQ(one.Texel(0, 0), (Bytes{1, 2, 3, 4}));

  // Bytes without a PNG signature, of kind 0, are raw texels too.
  Decoded detected;
  // Without a signature the bytes carry no size of their own, so kind 0 works here because the
  // caller gives one. The table of failing inputs has the same situation with a size of 0 x 0.
  ASSERT_TRUE(DecodeImage(texels.data(), texels.size(), ImageFormat_Unknown, 1, 2, detected.b));
  EXPECT_EQ(detected.Texel(0, 1), (Bytes{5, 6, 7, 8}));
}

// A small valid file of each family, for the damaged-input cases.
struct Samples {
  Bytes png;  // 9 x 7 RGBA
  Bytes ktx2;  // 8 x 8, BC4, 2 layers
  Bytes ktx2_bc7;
};

// Uses the caller's buffer for the three encodings in turn, and copies each file out before the
// next call replaces it.
Samples MakeSamples(ByteArray &scratch) {
  Samples s;
  TestBitmap bitmap(9, 7);
  bitmap.Random(5);
  EXPECT_TRUE(EncodeImage(bitmap.b, ImageFormat_Rgba, 1, 0, 0, false, scratch));
  s.png = ToBytes(scratch);
  TestBitmap strip(16, 8);
  strip.Random(6);
  EXPECT_TRUE(EncodeImage(strip.b, ImageFormat_AlphaBc4, 2, 8, 8, false, scratch));
  s.ktx2 = ToBytes(scratch);
  // The same 16 x 8 strip, now as a single layer and with zstd, so the damage tests also go
  // through the decompression path.
  EXPECT_TRUE(EncodeImage(strip.b, ImageFormat_RgbaBc7, 1, 0, 0, true, scratch));
  s.ktx2_bc7 = ToBytes(scratch);
  return s;
}

// Writes new sizes into a copy of a PNG. After 8 signature bytes, the IHDR has 4 bytes of length
// and 4 of type, which puts the width at offset 16 and the height at 20. The CRC is computed again
// so that the size is the one thing wrong with the file.
Bytes WithIhdrSize(Bytes png, uint32_t w, uint32_t h) {
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = uint8_t(w >> (24 - 8 * i));
    png[20 + i] = uint8_t(h >> (24 - 8 * i));
  }
  // The checksum runs over the type at offset 12 and the 13 data bytes, 17 in total, and is stored
  // right behind them at 29.
  const uint32_t crc = uint32_t(::crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

TEST_F(ImageCodecTest, DamagedAndAbsurdInputsFailWithAReasonAndAnEmptyBitmap) {
  const Samples s = MakeSamples(out);
  const Bytes not_image = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes bad_idat = s.png;
  // The signature and IHDR take 33 bytes, and the length and type of the data chunk 8 more, so its
  // stream begins at 41. The last 16 bytes are that chunk's CRC and the 12 bytes of IEND, which
  // stay as they are.
  for (size_t i = 41; i < bad_idat.size() - 16; ++i) bad_idat[i] ^= 0x5A;  // the zlib stream, CRCs left stale
  Bytes ktx2_bad_format = s.ktx2;
  // The KTX2 identifier fills bytes 0 to 11, so this is the first byte of the format field that
  // follows it.
  ktx2_bad_format[12] = 37;
  // One row of 30000 texels. Too few bytes alone would be padded with zeros, so the case with
  // 10000 rows must be refused because of its size, which would need 1.2 GB.
  const Bytes one_row = Bytes(4 * 30000, 7);
  // An 8 x 8 PNG whose data chunk claims more bytes than it has and runs into
  // the end chunk: the PNG decoder fails it with an empty reason.
  const Bytes overlong_idat = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                               0x44, 0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x06, 0x00, 0x00,
                               0x00, 0xC4, 0x0F, 0xBE, 0x8B, 0x00, 0x00, 0x00, 0x1F, 0x49, 0x44, 0x41, 0x54, 0x78,
                               0x5E, 0x63, 0x27, 0x56, 0x78, 0x61, 0x21, 0x30, 0x38, 0x15, 0x58, 0x20, 0x1C, 0x4D,
                               0xB1, 0x23, 0x01, 0xB7, 0xDB, 0x44, 0xEE, 0xAF, 0x73, 0x97, 0xE2, 0x00, 0x00, 0x00,
                               0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  const struct {
    const char *name;
    Bytes bytes;
    ImageFormat kind;
    uint32_t w, h;
  } cases[] = {
      {"empty", {}, ImageFormat_Rgba, 0, 0},
      {"unknown kind 10", s.png, 10, 0, 0},
      {"unknown kind 0xFFFFFFFF", s.png, 0xFFFFFFFFu, 0, 0},
      {"raw without width", not_image, ImageFormat_RgbaRaw, 0, 4},
      {"raw without height", not_image, ImageFormat_RgbaRaw, 4, 0},
      {"detected raw without a size", not_image, ImageFormat_Unknown, 0, 0},
      {"raw of absurd size", not_image, ImageFormat_RgbaRaw, 70000, 70000},
      {"raw past the limit", one_row, ImageFormat_RgbaRaw, 30000, 10000},
      {"not an image", not_image, ImageFormat_Rgba, 0, 0},
      {"PNG signature only", Bytes(s.png.begin(), s.png.begin() + 8), ImageFormat_Rgba, 0, 0},
      {"PNG cut in the header", Bytes(s.png.begin(), s.png.begin() + 20), ImageFormat_Rgba, 0, 0},
      {"PNG cut in its data", Bytes(s.png.begin(), s.png.begin() + long(s.png.size() / 2)), ImageFormat_Rgba, 0, 0},
      {"PNG of width 0", WithIhdrSize(s.png, 0, 7), ImageFormat_Rgba, 0, 0},
      {"PNG of height 0", WithIhdrSize(s.png, 9, 0), ImageFormat_Luminance, 0, 0},
      {"PNG of width 2^31", WithIhdrSize(s.png, 0x80000000u, 7), ImageFormat_Rgba, 0, 0},
      {"PNG of 50000 x 50000", WithIhdrSize(s.png, 50000, 50000), ImageFormat_Rgba, 0, 0},
      {"PNG of 16385 x 16384", WithIhdrSize(s.png, 16385, 16384), ImageFormat_Alpha, 0, 0},
      {"PNG of 4 x 1e9", WithIhdrSize(s.png, 4, 1000000000), ImageFormat_Rgba, 0, 0},
      {"PNG claiming more rows than its data", WithIhdrSize(s.png, 9, 300), ImageFormat_Rgba, 0, 0},
      {"PNG depth 3 RGBA", MakePng(2, 2, 6, 3, Bytes(8, 0), 4, 2), ImageFormat_Rgba, 0, 0},
      {"PNG colour type 5", MakePng(2, 2, 5, 8, Bytes(8, 0), 4, 2), ImageFormat_Rgba, 0, 0},
      {"PNG with a damaged zlib stream", bad_idat, ImageFormat_Rgba, 0, 0},
      {"PNG whose data chunk runs into its end", overlong_idat, ImageFormat_Rgba, 0, 0},
      {"KTX2 read as a PNG kind", s.ktx2, ImageFormat_Rgba, 0, 0},
      {"KTX2 BC4 read as BC5", s.ktx2, ImageFormat_LuminanceAlphaBc5, 0, 0},
      {"KTX2 BC4 read as BC7", s.ktx2, ImageFormat_RgbaBc7, 0, 0},
      {"KTX2 BC7 read as BC4", s.ktx2_bc7, ImageFormat_AlphaBc4, 0, 0},
      {"KTX2 with an unsupported format", ktx2_bad_format, ImageFormat_AlphaBc4, 0, 0},
      {"KTX2 cut", Bytes(s.ktx2.begin(), s.ktx2.end() - 5), ImageFormat_LuminanceBc4, 0, 0},
      {"KTX2 identifier only", Bytes(s.ktx2.begin(), s.ktx2.begin() + 12), ImageFormat_AlphaBc4, 0, 0},
      {"PNG read as a block kind", s.png, ImageFormat_RgbaBc7, 0, 0},
  };
  for (const auto &c : cases) {
    Decoded d;
    d.b.width = 77;  // overwritten whatever happens
    // Starts as null, so the check below proves that the call itself supplied a reason.
    const char *reason = nullptr;
    EXPECT_FALSE(
        DecodeImage(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size(), c.kind, c.w, c.h, d.b, &reason))
        << c.name;
    EXPECT_TRUE(IsEmpty(d.b)) << c.name;
    EXPECT_NE(reason, nullptr) << c.name;
    if (reason) {
      // A pointer alone is not enough: for the overlong data chunk the PNG decoder's own reason is
      // empty, and the caller must still get a text it can show.
      EXPECT_GT(std::strlen(reason), 0u) << c.name;
    }
  }
  // Null bytes with a length.
  Decoded d;
  // The reason argument is left out here, so a failure must also work for a caller that does not
  // ask for one.
  EXPECT_FALSE(DecodeImage(nullptr, 100, ImageFormat_Rgba, 0, 0, d.b));
  EXPECT_FALSE(DecodeImage(s.png.data(), 0, ImageFormat_Rgba, 0, 0, d.b));

  // Ktx2ToRgba clears its outputs on failure.
  uint8_t sentinel = 0;
  // Points at a real byte, so that a failing call which left the pointer alone would be noticed.
  // The address must not be freed, since it belongs to a local variable.
  uint8_t *pixels = &sentinel;
  uint32_t w = 5, h = 5;
  EXPECT_FALSE(Ktx2ToRgba(s.ktx2.data(), s.ktx2.size(), ImageFormat_Rgba, &pixels, &w, &h));
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(w + h, 0u);
}

TEST_F(ImageCodecTest, EveryTruncationAndRandomDamageIsSafe) {
  const Samples s = MakeSamples(out);
  // Every prefix of the PNG that cuts into its pixel data fails; a prefix
  // that only loses the end chunk may decode, and then decodes right.
  Decoded whole;
  // The undamaged decode is the reference: a shortened file that is still accepted has to give
  // exactly these texels.
  ASSERT_TRUE(DecodeImage(s.png.data(), s.png.size(), ImageFormat_Rgba, 0, 0, whole.b));
  for (size_t n = 1; n < s.png.size(); ++n) {
    Decoded d;
    const bool ok = DecodeImage(s.png.data(), n, ImageFormat_Rgba, 0, 0, d.b);
    // The final 12 bytes are the IEND chunk. A shorter prefix cuts into the data chunk, and must
    // fail even if it loses no more than the last byte of that chunk's CRC.
    if (n < s.png.size() - 12) {
      EXPECT_FALSE(ok) << n;
    }
    if (ok)
      EXPECT_EQ(Bytes(d.b.pixels, d.b.pixels + d.b.size), Bytes(whole.b.pixels, whole.b.pixels + whole.b.size));
    else
      EXPECT_TRUE(IsEmpty(d.b));
  }
  // KTX2 has no end marker that could be missing harmlessly, so here each shortened file must be
  // refused.
  for (size_t n = 1; n < s.ktx2.size(); ++n) {
    Decoded d;
    EXPECT_FALSE(DecodeImage(s.ktx2.data(), n, ImageFormat_AlphaBc4, 0, 0, d.b)) << n;
    EXPECT_TRUE(IsEmpty(d.b));
  }
  // Random byte flips: whatever decodes is a whole, readable bitmap (ASan
  // watches every texel being read).
  std::mt19937 rng(99);
  const struct {
    const Bytes *file;
    ImageFormat kind;
  } files[] = {{&s.png, ImageFormat_Rgba},
               {&s.png, ImageFormat_Alpha},
               {&s.ktx2, ImageFormat_LuminanceBc4},
               {&s.ktx2_bc7, ImageFormat_RgbaBc7}};
  for (const auto &f : files)
    for (int round = 0; round < 300; ++round) {
      Bytes damaged = *f.file;
      const int flips = 1 + int(rng() % 4);
      // The mask lies between 1 and 255 and is never 0, so a flip does change the byte it hits.
      // Two flips may land on the same byte.
      for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
      Decoded d;
      if (DecodeImage(damaged.data(), damaged.size(), f.kind, 0, 0, d.b)) {
        // Damage may alter the sizes and still decode, so the test does not expect 9 x 7 but a
        // size that fits whatever dimensions are reported. Otherwise the loop below could read
        // outside the allocation.
        ASSERT_EQ(d.b.size, uint64_t(d.b.width) * d.b.height * 4);
        uint32_t sum = 0;
        for (uint64_t i = 0; i < d.b.size; ++i) sum += d.b.pixels[i];
        (void)sum;
      } else {
        ASSERT_TRUE(IsEmpty(d.b));
      }
    }
}

// ---------------------------------------------------------------------------
// Channel reduction and the block-loss preview

TEST_F(ImageCodecTest, ReduceChannelsKeepsWhatTheKindKeeps) {
  // The brightness weights in the next comment are 1063, 3576 and 361 for red, green and blue.
  // They add up to 5000, so greys and white keep their value, and the added 2500 rounds to the
  // nearest. Alpha kinds then multiply brightness by alpha: red gives 200 * 54 / 255 = 42.
  const Bytes mid_grey = {128, 128, 128, 255}, red = {255, 0, 0, 200}, half = {10, 200, 30, 128};
  // L(red) = (1063 x 255 + 2500) / 5000 = 54; L(half) = (10630 + 715200 + 10830 + 2500) / 5000 = 147.
  const struct {
    ImageFormat kind;
    Bytes in, want;
  } cases[] = {
      {ImageFormat_Alpha, mid_grey, {255, 255, 255, 128}},
      {ImageFormat_AlphaBc4, mid_grey, {255, 255, 255, 128}},
      {ImageFormat_Alpha, red, {255, 255, 255, 42}},  // (200 x 54 + 127) / 255
      {ImageFormat_Luminance, red, {54, 54, 54, 255}},
      {ImageFormat_LuminanceBc4, half, {147, 147, 147, 255}},
      {ImageFormat_LuminanceAlpha, half, {147, 147, 147, 128}},
      {ImageFormat_LuminanceAlphaBc5, red, {54, 54, 54, 200}},
      {ImageFormat_LuminanceAlpha, {255, 255, 255, 0}, {255, 255, 255, 0}},
      {ImageFormat_Rgba, half, half},
      {ImageFormat_RgbaBc7, half, half},
      {ImageFormat_RgbaRaw, half, half},
      {ImageFormat_Unknown, half, half},
  };
  for (const auto &c : cases) {
    // Each row has room for one more texel than it shows, at x = 3. The second row is reached
    // correctly only by stepping with the stride of 16.
    TestBitmap bitmap(3, 2, 3 * 4 + 4);
    bitmap.Fill(c.in[0], c.in[1], c.in[2], c.in[3]);
    std::memset(bitmap.At(3, 0), 0xEE, 4);  // padding past the first row stays as it is
    ReduceChannels(bitmap.b, c.kind);
    EXPECT_EQ(bitmap.Texel(2, 1), c.want) << "kind " << c.kind;
    EXPECT_EQ(bitmap.Texel(0, 0), c.want) << "kind " << c.kind;
    EXPECT_EQ(bitmap.Texel(3, 0), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
  }
  // A zeroed bitmap has no pixels, so the call must return without touching memory.
  ImageBitmap empty = {};
  ReduceChannels(empty, ImageFormat_Alpha);  // nothing to do, nothing read
}

TEST_F(ImageCodecTest, BlockLossShowsExactlyWhatTheStoredLevelHolds) {
  for (ImageFormat kind :
       {ImageFormat_AlphaBc4, ImageFormat_LuminanceBc4, ImageFormat_LuminanceAlphaBc5, ImageFormat_RgbaBc7})
    for (const uint32_t size : {5u, 16u}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " size " + std::to_string(size));
      // Size 5 gives 5 x 7 texels, with partial blocks at the right and bottom edges. Size 16
      // gives 16 x 18, where the width fits whole blocks and the height does not, so the filling
      // of edge blocks is compared too.
      TestBitmap bitmap(size, size + 2);
      bitmap.Random(kind + size);
      ASSERT_TRUE(EncodeImage(bitmap.b, kind, 1, 0, 0, false, out));
      Decoded stored;
      ASSERT_TRUE(DecodeImage(out.data, out.size, kind, 0, 0, stored.b));
      // Works in place, so the file has to be written from the bitmap before this call. Preview
      // and stored file then start from the same texels and must agree in each byte.
      ASSERT_TRUE(SimulateBlockLoss(bitmap.b, kind));
      EXPECT_EQ(Bytes(bitmap.b.pixels, bitmap.b.pixels + bitmap.b.size),
                Bytes(stored.b.pixels, stored.b.pixels + stored.b.size));
    }
  // Kinds without blocks are left alone.
  TestBitmap bitmap(4, 4);
  bitmap.Random(1);
  const Bytes before(bitmap.b.pixels, bitmap.b.pixels + bitmap.b.size);
  // These kinds have no block format, and leaving the image as it is counts as success. The value
  // 10 is no known kind and is treated the same way.
  for (ImageFormat kind : std::vector<ImageFormat>{ImageFormat_Rgba, ImageFormat_Alpha, ImageFormat_RgbaRaw, 10})
    EXPECT_TRUE(SimulateBlockLoss(bitmap.b, kind));
  EXPECT_EQ(Bytes(bitmap.b.pixels, bitmap.b.pixels + bitmap.b.size), before);
  // Without memory for the channel buffer nothing changes.
  ExhaustPools();
  EXPECT_FALSE(SimulateBlockLoss(bitmap.b, ImageFormat_RgbaBc7));
  ReleasePools();
  EXPECT_EQ(Bytes(bitmap.b.pixels, bitmap.b.pixels + bitmap.b.size), before);
  ImageBitmap empty = {};
  // For a block kind an empty bitmap is a failure, since there is nothing to code.
  EXPECT_FALSE(SimulateBlockLoss(empty, ImageFormat_AlphaBc4));
}

TEST_F(ImageCodecTest, WorkerThreadsCodeImagesAtOnceWithTheSameResults) {
  // What one thread makes of one image, for the image worker, the file-job
  // thread and the main thread running at once.
  struct Result {
    Bytes png, ktx2, preview;
  };
  // Bitmap, buffer and result belong to one call, so threads can share nothing but what the codecs
  // share themselves. A failed step leaves its part of the result empty instead of asserting, and
  // the checks after the joins find it.
  auto run = [](uint32_t seed, Result &r) {
    TestBitmap bitmap(24, 20);
    bitmap.Random(seed);
    ByteArray buffer = {};
    if (EncodeImage(bitmap.b, ImageFormat_LuminanceAlpha, 1, 0, 0, false, buffer)) r.png = ToBytes(buffer);
    // Reuses the buffer, which is possible because the PNG bytes were copied out first. The 24 x
    // 20 image is read as two frames of 12 x 20.
    if (EncodeImage(bitmap.b, ImageFormat_RgbaBc7, 2, 12, 20, true, buffer)) r.ktx2 = ToBytes(buffer);
    Decoded back;
    // The preview starts from the decoded KTX2 file and exists only if that file was written and
    // read back, so a filled preview also vouches for ktx2.
    if (DecodeImage(r.ktx2.data(), r.ktx2.size(), ImageFormat_RgbaBc7, 0, 0, back.b) &&
        SimulateBlockLoss(back.b, ImageFormat_LuminanceAlphaBc5))
      r.preview.assign(back.b.pixels, back.b.pixels + back.b.size);
    buffer.free();
  };
  constexpr int kThreads = 4;
  Result alone[kThreads], together[kThreads];
  // The results without concurrency are made first and serve as the reference for the same seeds.
  for (int i = 0; i < kThreads; ++i) run(uint32_t(i + 1), alone[i]);
  std::vector<std::thread> threads;
  // std::thread copies its arguments, so std::ref is needed for the result to reach the array. The
  // array must live until the joins below, and its entries may be read only after them.
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(run, uint32_t(i + 1), std::ref(together[i]));
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    // Without these two checks, a step that failed in both runs would compare two empty results as
    // equal and pass.
    ASSERT_FALSE(alone[i].png.empty());
    ASSERT_FALSE(alone[i].preview.empty());
    EXPECT_EQ(together[i].png, alone[i].png) << i;
    EXPECT_EQ(together[i].ktx2, alone[i].ktx2) << i;
    EXPECT_EQ(together[i].preview, alone[i].preview) << i;
  }
}

// ---------------------------------------------------------------------------
// Channel scan, recommendation and texts

TEST(ImageChannelScan, SmallImagesGiveTheirAnalysisAndRecommendation) {
  using T = std::vector<uint8_t>;
  // The three flags are grey, opaque and white. Texels with alpha 0 have no say in grey and white
  // but do clear opaque. White leads to Alpha even when the image is opaque; after that, grey
  // leads to Luminance if opaque and to LuminanceAlpha if not, and the rest needs Rgba. Once
  // cleared, a flag is not set again by later texels.
  const struct {
    const char *name;
    std::vector<T> texels;
    ImageChannelAnalysis want;
    ImageFormat recommended;
  } cases[] = {
      {"fully transparent", {{10, 20, 30, 0}, {0, 0, 0, 0}}, {1, 0, 1}, ImageFormat_Alpha},
      {"opaque white", {{255, 255, 255, 255}, {255, 255, 255, 255}}, {1, 1, 1}, ImageFormat_Alpha},
      {"white with varying alpha", {{255, 255, 255, 3}, {255, 255, 255, 255}}, {1, 0, 1}, ImageFormat_Alpha},
      {"opaque grey", {{7, 7, 7, 255}, {200, 200, 200, 255}}, {1, 1, 0}, ImageFormat_Luminance},
      {"grey with one alpha 128", {{7, 7, 7, 255}, {200, 200, 200, 128}}, {1, 0, 0}, ImageFormat_LuminanceAlpha},
      {"one coloured visible texel", {{7, 7, 7, 255}, {200, 201, 200, 1}}, {0, 0, 0}, ImageFormat_Rgba},
      {"opaque colour", {{1, 2, 3, 255}, {4, 5, 6, 255}}, {0, 1, 0}, ImageFormat_Rgba},
      {"colour only where invisible", {{9, 9, 9, 255}, {255, 0, 0, 0}}, {1, 0, 0}, ImageFormat_LuminanceAlpha},
      {"white, colour only where invisible", {{255, 255, 255, 20}, {0, 90, 0, 0}}, {1, 0, 1}, ImageFormat_Alpha},
      {"blue differs from red only", {{9, 9, 8, 255}}, {0, 1, 0}, ImageFormat_Rgba},
      {"transparent grey first, colour later", {{5, 5, 5, 128}, {200, 0, 0, 255}}, {0, 0, 0}, ImageFormat_Rgba},
      {"stops early, then white texels", {{1, 2, 3, 4}, {255, 255, 255, 255}}, {0, 0, 0}, ImageFormat_Rgba},
  };
  for (const auto &c : cases) {
    TestBitmap bitmap(uint32_t(c.texels.size()), 1);
    for (uint32_t i = 0; i < c.texels.size(); ++i)
      bitmap.Set(i, 0, c.texels[i][0], c.texels[i][1], c.texels[i][2], c.texels[i][3]);
    const ImageChannelAnalysis a = AnalyseImageChannels(bitmap.b);
    EXPECT_EQ(a.grey, c.want.grey) << c.name;
    EXPECT_EQ(a.opaque, c.want.opaque) << c.name;
    EXPECT_EQ(a.white, c.want.white) << c.name;
    EXPECT_EQ(RecommendImageFormat(a), c.recommended) << c.name;
  }
  ImageBitmap empty = {};
  const ImageChannelAnalysis a = AnalyseImageChannels(empty);
  // With no texel to contradict them, all three flags stay set, and the sum shows that in one
  // check.
  EXPECT_EQ(a.grey + a.opaque + a.white, 3);

  // Rows are scanned by their stride: padding is not a texel.
  TestBitmap padded(2, 2, 16);
  padded.Fill(50, 50, 50, 255);
  // If the padding were scanned, its alpha of 0x11 would clear the opaque flag, so the expected
  // sum of 2 would not be reached.
  std::memset(padded.At(2, 0), 0x11, 8);
  const ImageChannelAnalysis p = AnalyseImageChannels(padded.b);
  EXPECT_EQ(p.grey + p.opaque, 2);
}

TEST(ImageChannelScan, ConversionLossTextsByTargetKind) {
  const std::string block =
      "Block compression is lossy: small errors show most at hard edges and wherever the alpha threshold "
      "dissolves the image.";
  const std::string grey = "Colour is converted to greyscale.";
  const std::string alpha = "The alpha channel is discarded.";
  const std::string both = "Colour is converted to greyscale and the alpha channel is discarded.";
  const std::string fold = "Colour is discarded and brightness is folded into the alpha channel.";
  const ImageChannelAnalysis grey_opaque = {1, 1, 0}, grey_alpha = {1, 0, 0}, colour_opaque = {0, 1, 0},
                             colour_alpha = {0, 0, 0}, white = {1, 0, 1};
  const struct {
    ImageChannelAnalysis a;
    ImageFormat kind;
    // A short name for the expected text, expanded in the loop. A trailing '+' says that the block
    // sentence follows, and "+" alone means that nothing but the block sentence is expected.
    const char *want;  // null: no text
  } cases[] = {
      {colour_alpha, ImageFormat_LuminanceAlpha, "grey"},
      {grey_alpha, ImageFormat_LuminanceAlpha, nullptr},
      {grey_alpha, ImageFormat_Luminance, "alpha"},
      {colour_opaque, ImageFormat_Luminance, "grey"},
      {colour_alpha, ImageFormat_Luminance, "both"},
      {grey_opaque, ImageFormat_Luminance, nullptr},
      {grey_opaque, ImageFormat_Alpha, "fold"},
      {white, ImageFormat_Alpha, nullptr},
      {colour_alpha, ImageFormat_Rgba, nullptr},
      {colour_alpha, ImageFormat_RgbaRaw, nullptr},
      {colour_alpha, ImageFormat_Unknown, nullptr},
      {colour_alpha, 12, nullptr},
      {colour_alpha, ImageFormat_LuminanceBc4, "both+"},
      {colour_alpha, ImageFormat_LuminanceAlphaBc5, "grey+"},
      {grey_alpha, ImageFormat_LuminanceAlphaBc5, "+"},
      {colour_alpha, ImageFormat_AlphaBc4, "fold+"},
      {white, ImageFormat_AlphaBc4, "+"},
      {colour_alpha, ImageFormat_RgbaBc7, "+"},
  };
  for (const auto &c : cases) {
    const char *text = ConversionLossText(c.a, c.kind);
    // Nothing is lost in these conversions, or the kind is unknown, and the function must answer
    // with null and not with an empty string.
    if (!c.want) {
      EXPECT_EQ(text, nullptr) << c.kind;
      continue;
    }
    ASSERT_NE(text, nullptr) << c.kind;
    std::string want = c.want;
    const bool with_block = !want.empty() && want.back() == '+';
    // The mark is removed before the names are compared, so "both+" selects the same first
    // sentence as "both".
    if (with_block) want.pop_back();
    std::string expected = want == "grey"    ? grey
                           : want == "alpha" ? alpha
                           : want == "both"  ? both
                           : want == "fold"  ? fold
                                             : "";
    // The space goes in only between two sentences. A case of "+" must not begin with a blank.
    if (with_block) expected += (expected.empty() ? "" : " ") + block;
    EXPECT_EQ(std::string(text), expected) << c.kind;
  }
  EXPECT_STREQ(ImageFormatNote(ImageFormat_Luminance),
               "Luminance has no alpha channel, so use it with a Blend Factor of 0 (additive). Alpha blended "
               "particles draw as solid rectangles.");
  // Compares the text and not the address, so the block kind may hold its own copy of the same
  // note.
  EXPECT_STREQ(ImageFormatNote(ImageFormat_LuminanceBc4), ImageFormatNote(ImageFormat_Luminance));
  for (ImageFormat kind : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u}) EXPECT_EQ(ImageFormatNote(kind), nullptr);
}

// ---------------------------------------------------------------------------
// Copies

TEST(ImageBitmapCopies, RegionCopiesKeepTheKindsTexelsAndStayInsideTheBitmap) {
  TestBitmap bitmap(5, 4);
  // Red is 10 * y + x and differs for each texel, so a wrong row or column shows in the copied
  // value. Alpha depends on the row, and green and blue hold values that the one-channel and
  // two-channel kinds must not pick up.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 5; ++x) bitmap.Set(x, y, uint8_t(10 * y + x), uint8_t(100 + x), 7, uint8_t(200 + y));
  const struct {
    ImageFormat kind;
    uint32_t bytes;
  } kinds[] = {{ImageFormat_Rgba, 4},
               {ImageFormat_RgbaBc7, 4},
               {ImageFormat_RgbaRaw, 4},
               {ImageFormat_LuminanceAlpha, 2},
               {ImageFormat_LuminanceAlphaBc5, 2},
               {ImageFormat_Luminance, 1},
               {ImageFormat_LuminanceBc4, 1},
               {ImageFormat_Alpha, 1},
               {ImageFormat_AlphaBc4, 1}};
  // (3, 1) with 4 x 5 reaches past the right and the bottom edges: 2 x 3 texels copied.
  const uint32_t x0 = 3, y0 = 1, w = 4, h = 5;
  for (const auto &k : kinds) {
    // Has room for the full 4 x 5 request, although only 2 x 3 texels exist. The 0xAA filling
    // shows which places were not written.
    Bytes dst(size_t(w) * h * k.bytes, 0xAA);
    CopyBitmapRegion(bitmap.b, x0, y0, w, h, k.kind, dst.data());
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // Rows in the destination are w texels apart even when the copy is cut at the right edge.
        // A copy that packed the two remaining texels tightly would put row 1 at texel 2 instead
        // of 4.
        const uint8_t *d = &dst[(size_t(y) * w + x) * k.bytes];
        const bool inside = x0 + x < 5 && y0 + y < 4;
        Bytes want(k.bytes, 0xAA);
        if (inside) {
          const uint8_t *s = bitmap.At(x0 + x, y0 + y);
          // The twin lets a block kind share the expectation of its plain kind: LuminanceAlphaBc5
          // is expected to hold red and alpha, as LuminanceAlpha does.
          const ImageFormat twin = ImageFormatTwin(k.kind);
          want = k.bytes == 4                         ? Bytes(s, s + 4)
                 : twin == ImageFormat_LuminanceAlpha ? Bytes{s[0], s[3]}
                 : twin == ImageFormat_Alpha          ? Bytes{s[3]}
                                                      : Bytes{s[0]};
        }
        ASSERT_EQ(Bytes(d, d + k.bytes), want) << "kind " << k.kind << " at " << x << "," << y;
      }
  }
  // Outside the bitmap or without pixels: nothing is written.
  Bytes dst(64, 0xAA);
  // The region starts exactly at the width, the first column outside; the next call does the same
  // with the height. Both leave no texels to copy.
  CopyBitmapRegion(bitmap.b, 5, 0, 2, 2, ImageFormat_Rgba, dst.data());
  CopyBitmapRegion(bitmap.b, 0, 4, 2, 2, ImageFormat_Rgba, dst.data());
  ImageBitmap empty = {};
  CopyBitmapRegion(empty, 0, 0, 2, 2, ImageFormat_Rgba, dst.data());
  EXPECT_EQ(dst, Bytes(64, 0xAA));
}

TEST(ImageBitmapCopies, DeepCopyOwnsItsPixels) {
  TestBitmap source(3, 3);
  source.Random(4);
  // Marks the source as borrowed to show that the flag is not carried over: a deep copy owns its
  // pixels whatever the source did.
  source.b.borrowed = 1;
  ImageBitmap copy = {};
  ASSERT_TRUE(CopyBitmap(source.b, copy));
  EXPECT_NE(copy.pixels, source.b.pixels);
  EXPECT_EQ(copy.borrowed, 0u);
  EXPECT_EQ(copy.width, 3u);
  EXPECT_EQ(copy.stride, 12u);
  EXPECT_EQ(copy.size, 36u);
  EXPECT_EQ(copy.format, VkFormat_R8G8B8A8_UNORM);
  EXPECT_EQ(Bytes(copy.pixels, copy.pixels + 36), Bytes(source.b.pixels, source.b.pixels + 36));
  // Inverting the bits is certain to change the byte. If both bitmaps shared memory, the copy
  // would have changed with it.
  source.b.pixels[0] ^= 0xFF;
  EXPECT_NE(copy.pixels[0], source.b.pixels[0]);
  FreeImageBitmap(copy);
  EXPECT_TRUE(IsEmpty(copy));
  // Set back because the test does own these pixels and its destructor passes the bitmap to
  // FreeImageBitmap.
  source.b.borrowed = 0;

  ImageBitmap no_pixels = source.b;
  no_pixels.pixels = nullptr;
  ImageBitmap no_size = source.b;
  no_size.size = 0;
  // Either defect alone must be enough to refuse the copy: pixels missing with a valid size, or a
  // size of 0 with valid pixels.
  for (const ImageBitmap &bad : {no_pixels, no_size}) {
    ImageBitmap out = {};
    // A leftover value in the target, so the empty result below must come from the failing call
    // clearing it.
    out.width = 9;
    EXPECT_FALSE(CopyBitmap(bad, out));
    EXPECT_TRUE(IsEmpty(out));
  }
}

}  // namespace
