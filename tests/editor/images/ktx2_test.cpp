// KTX2 files of the block kinds: the file as written (header, level index,
// data format descriptor, key/value entries, level placement) read back
// field by field for every kind with and without Zstandard, the level contents
// against the codec and the resizer, mip chains and layers, the reader on
// damaged files, and the byte buffers and resizer underneath.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <stb_image_resize.h>
#include <zstd.h>

#include "images/block_codecs.h"
#include "images/image_resize.h"
#include "images/ktx2.h"
#include "support/runtime_fixture.h"

using namespace emb_editor;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes out, because a field may lie at an unaligned address. The value comes in the
// host's byte order, which must be little-endian to match KTX2. The offset is not checked, so
// callers make sure that the file is long enough.
uint32_t U32(const Bytes &b, uint64_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint64_t U64(const Bytes &b, uint64_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
uint16_t U16(const Bytes &b, uint64_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
// Overwrites bytes in place. The vector is not grown, so the field must already lie inside it.
void PutU32(Bytes &b, uint64_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void PutU64(Bytes &b, uint64_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

// The level index starts at byte 80, right after the header, with 24 bytes per level: offset,
// stored length, uncompressed length. Level 2's entry is at 80 + 48 = 128, so its three fields are
// at 128, 136 and 144. Tests that damage a file write to these same positions.
uint64_t LevelOffset(const Bytes &f, uint32_t level) { return U64(f, 80 + 24 * level); }
uint64_t LevelLength(const Bytes &f, uint32_t level) { return U64(f, 80 + 24 * level + 8); }
uint64_t LevelUncompressed(const Bytes &f, uint32_t level) { return U64(f, 80 + 24 * level + 16); }

// The level as stored, thus still compressed in a Zstandard file. Offset and length are taken from
// the file unchecked, so this is for files the encoder has just written.
Bytes LevelBytesOf(const Bytes &f, uint32_t level) {
  return Bytes(f.begin() + long(LevelOffset(f, level)),
               f.begin() + long(LevelOffset(f, level) + LevelLength(f, level)));
}

// An RGBA8 sheet with a smooth pattern, a different one per frame cell, and
// alpha varying across it.
struct Sheet {
  uint32_t width, height;
  Bytes rgba;
};

// The sums wrap at 256, and x runs on across the frames, which makes neighbouring frames differ.
// With seed 1, red is 40 at (0, 0), while at (20, 0), the start of the second 20-wide frame, it is
// 220 + 40 = 260, stored as 4.
Sheet MakeSheet(uint32_t width, uint32_t height, uint32_t seed = 1) {
  Sheet s{width, height, Bytes(size_t(width) * height * 4)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t *p = &s.rgba[4 * (size_t(y) * width + x)];
      p[0] = uint8_t(x * 11 + y * 3 + seed * 40);
      p[1] = uint8_t(x * 5 + y * 13 + seed * 7);
      p[2] = uint8_t(255 - x * 7 - seed);
      p[3] = uint8_t(y * 20 + x * 2 + 30);
    }
  return s;
}

// The kind's channels of one frame, as the encoder is to see them.
Bytes FrameChannels(const Sheet &s, ImageFormat kind, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  const uint32_t channels = FindBlockFormat(kind)->channels;
  // Filled with zeros first, because texels outside the sheet are skipped below and must come out
  // as zero, as the encoder codes them.
  Bytes out(size_t(w) * h * channels, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      if (x0 + x >= s.width || y0 + y >= s.height) continue;
      const uint8_t *p = &s.rgba[4 * (size_t(y0 + y) * s.width + x0 + x)];
      uint8_t *q = &out[channels * (size_t(y) * w + x)];
      // Luminance is red alone; green and blue are not averaged in. BC5 carries red and alpha as
      // its two channels, and the default case, BC7, keeps the four as they are.
      switch (kind) {
        case ImageFormat_LuminanceAlphaBc5:
          q[0] = p[0];
          q[1] = p[3];
          break;
        case ImageFormat_LuminanceBc4: q[0] = p[0]; break;
        case ImageFormat_AlphaBc4: q[0] = p[3]; break;
        default: std::memcpy(q, p, 4);
      }
    }
  return out;
}

class Ktx2Test : public RuntimeTest {
 protected:
  // Encodes `layers` frames of lw x lh cut from the sheet; 0 for both makes the whole sheet one
  // frame. The bytes are copied into a vector and the pool buffer is freed before the check, so a
  // failure does not leak it.
  Bytes Encode(ImageFormat kind, const Sheet &s, uint32_t layers, uint32_t lw, uint32_t lh, bool zstd) {
    ByteArray out = {};
    const bool ok = EncodeBlockCompressedLevels(s.rgba.data(), s.width, s.height, kind, layers, lw, lh, zstd, out);
    Bytes bytes(out.data, out.data + out.size);
    out.free();
    EXPECT_TRUE(ok);
    return bytes;
  }

  // Codes one level of one frame with no file around it, as the reference that file contents are
  // compared with. A level of zero width or height must succeed with no bytes.
  Bytes EncodeLevel(const BlockFormat &row, const Bytes &texels, uint32_t w, uint32_t h) {
    ByteArray out = {};
    EXPECT_TRUE(EncodeBlockLevel(row, texels.data(), w, h, out));
    Bytes bytes(out.data, out.data + out.size);
    out.free();
    return bytes;
  }
};

// Sides are rounded up to whole 4 x 4 blocks: 10 x 6 takes 3 * 2 = 6 blocks.
uint64_t Blocks(uint32_t w, uint32_t h) { return uint64_t((w + 3) / 4) * ((h + 3) / 4); }

// ---------------------------------------------------------------------------
// The file as written.

TEST_F(Ktx2Test, FileLayoutForEveryKindWithAndWithoutZstd) {
  // Three frames of 20 x 12 side by side. One layer takes the first frame, three layers take the
  // whole sheet.
  const Sheet sheet = MakeSheet(60, 12);
  for (const BlockFormat &row : BlockFormats) {
    for (uint32_t layers : {1u, 3u}) {
      // Encoded once per kind and layer count, because the Zstandard pass also needs the
      // uncompressed levels to compare with.
      const Bytes plain = Encode(row.image_format, sheet, layers, 20, 12, false);
      for (bool zstd : {false, true}) {
        SCOPED_TRACE(testing::Message() << "kind " << row.image_format << " layers " << layers << " zstd " << zstd);
        const Bytes f = zstd ? Encode(row.image_format, sheet, layers, 20, 12, true) : plain;
        // An ASSERT, since the raw reads below would run past a file shorter than the 80-byte
        // header.
        ASSERT_GE(f.size(), 80u);
        EXPECT_EQ(0, std::memcmp(f.data(), Ktx2Identifier, 12));
        EXPECT_EQ(U32(f, 12), row.ktx2_vk_format);
        EXPECT_EQ(U32(f, 16), 1u);  // typeSize
        EXPECT_EQ(U32(f, 20), 20u);
        EXPECT_EQ(U32(f, 24), 12u);
        EXPECT_EQ(U32(f, 28), 0u);  // pixelDepth
        // KTX2 writes a layer count of 0 for an image that is not an array, so a single frame is
        // stored as 0 and the reader has to turn it back into 1.
        EXPECT_EQ(U32(f, 32), layers == 1 ? 0u : layers);
        EXPECT_EQ(U32(f, 36), 1u);  // faceCount
        const uint32_t levels = U32(f, 40);
        ASSERT_EQ(levels, 5u);  // 20 x 12, 10 x 6, 5 x 3, 2 x 1, 1 x 1
        // Scheme 2 is Zstandard in KTX2, 0 is none.
        EXPECT_EQ(U32(f, 44), zstd ? 2u : 0u);

        // Index: descriptor right after the level index, key/value data after it.
        const uint32_t samples = row.channels == 2 ? 2 : 1;
        const uint32_t dfd = U32(f, 48), dfd_length = U32(f, 52), kvd = U32(f, 56), kvd_length = U32(f, 60);
        // With five levels the descriptor starts at 80 + 120 = 200, and the key/value data at 244
        // for one sample or 260 for two.
        EXPECT_EQ(dfd, 80u + 24 * levels);
        // 4 bytes of total size, a 24-byte block header and 16 bytes per sample: 44 for one
        // sample, 60 for two.
        EXPECT_EQ(dfd_length, samples == 2 ? 60u : 44u);
        EXPECT_EQ(kvd, dfd + dfd_length);
        // Offset and length of the supercompression global data. Zstandard has none, so both stay
        // 0 in either mode.
        EXPECT_EQ(U64(f, 64), 0u);
        EXPECT_EQ(U64(f, 72), 0u);

        // Data format descriptor.
        EXPECT_EQ(U32(f, dfd), dfd_length);
        EXPECT_EQ(U32(f, dfd + 4), 0u);
        EXPECT_EQ(U16(f, dfd + 8), 2u);
        // The size of the descriptor block without the leading total, which makes it 4 less than
        // dfd_length.
        EXPECT_EQ(U16(f, dfd + 10), 24u + 16 * samples);
        EXPECT_EQ(f[dfd + 12], row.dfd_color_model);
        // Primaries, transfer function and flags: BT.709, linear, straight alpha. The linear
        // transfer agrees with the mips, which are resized in linear space.
        EXPECT_EQ(f[dfd + 13], 1);
        EXPECT_EQ(f[dfd + 14], 1);
        EXPECT_EQ(f[dfd + 15], 0);
        // Block dimensions are stored minus one, so 3, 3 stands for 4 x 4 texels.
        EXPECT_EQ(U32(f, dfd + 16), 0x00000303u);  // 3, 3, 0, 0
        // Bytes per block, or 0 under Zstandard, where the stored data no longer consists of
        // blocks of a fixed size.
        EXPECT_EQ(f[dfd + 20], zstd ? 0 : row.block_bytes);
        for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(f[dfd + 20 + i], 0);
        for (uint32_t i = 0; i < samples; ++i) {
          const uint32_t s = dfd + 28 + 16 * i;
          // Bit offset of the sample: the second half of a BC5 block starts at bit 64.
          EXPECT_EQ(U16(f, s), 64u * i);
          // Bit length minus one: 63 for BC4 and for each half of BC5, 127 for a 16-byte BC7
          // block.
          EXPECT_EQ(f[s + 2], samples == 2 ? 63 : row.block_bytes * 8 - 1);
          EXPECT_EQ(f[s + 3], i);
          EXPECT_EQ(U32(f, s + 4), 0u);
          EXPECT_EQ(U32(f, s + 8), 0u);
          EXPECT_EQ(U32(f, s + 12), 0xFFFFFFFFu);
        }

        // Key/value entries, each padded to 4 bytes from the data's start.
        std::vector<std::pair<std::string, std::string>> entries;
        // Walks the entries by their lengths. A length counts the key, the value and both
        // terminators, but not itself or the padding. The writer entry has 9 + 1 + 16 + 1 = 27
        // bytes, 31 with its length field, so one zero byte brings it to 32.
        uint32_t at = 0;
        while (at < kvd_length) {
          const uint32_t length = U32(f, kvd + at);
          const char *key = reinterpret_cast<const char *>(&f[kvd + at + 4]);
          // Both strings are read up to their terminators, the value starting one past the key's.
          // The length check below then shows that nothing else is in the entry.
          const std::string k(key), v(key + k.size() + 1);
          EXPECT_EQ(length, k.size() + 1 + v.size() + 1);
          entries.emplace_back(k, v);
          at += 4 + length;
          while (at % 4) EXPECT_EQ(f[kvd + at++], 0);
        }
        EXPECT_EQ(at, kvd_length);
        std::vector<std::pair<std::string, std::string>> expected;
        // Only kinds with a swizzle get the first entry. The order is part of the check, as KTX2
        // wants keys sorted and "KTXswizzle" comes before "KTXwriter".
        if (row.swizzle) expected.emplace_back("KTXswizzle", row.swizzle);
        expected.emplace_back("KTXwriter", "Emberloom Editor");
        EXPECT_EQ(entries, expected);

        // Levels: smallest first, right after the key/value data, padded to
        // the block size without supercompression, packed with it; the
        // file ends with level 0.
        uint64_t end = kvd + kvd_length;
        // Counts down through an unsigned index: the test is made before the decrement, so the
        // body sees 4, 3, 2, 1, 0 and the loop ends without using a wrapped value.
        for (uint32_t j = levels; j-- > 0;) {
          const uint32_t w = std::max(1u, 20u >> j), h = std::max(1u, 12u >> j);
          // The length covers the layers together: level 1 of BC7 is 10 x 6, so three layers take
          // 6 * 16 * 3 = 288 bytes.
          const uint64_t uncompressed = Blocks(w, h) * row.block_bytes * layers;
          EXPECT_EQ(LevelUncompressed(f, j), uncompressed) << j;
          // Rounds up to a multiple of the block size: an end at 276 moves to 288 for 16-byte
          // blocks.
          const uint64_t expected_offset = zstd ? end : (end + row.block_bytes - 1) / row.block_bytes * row.block_bytes;
          EXPECT_EQ(LevelOffset(f, j), expected_offset) << j;
          if (!zstd) {
            EXPECT_EQ(LevelLength(f, j), uncompressed) << j;
          }
          // The alignment gap must be zero. Under Zstandard there is no gap and the loop does not
          // run.
          for (uint64_t p = end; p < LevelOffset(f, j); ++p) EXPECT_EQ(f[p], 0);
          end = LevelOffset(f, j) + LevelLength(f, j);
        }
        EXPECT_EQ(end, f.size());

        // The zstd library reads each stored level back to the plain
        // file's level, and compresses that level to the stored bytes.
        if (zstd) {
          for (uint32_t j = 0; j < levels; ++j) {
            const Bytes stored = LevelBytesOf(f, j), level = LevelBytesOf(plain, j);
            // Eight spare bytes, so that a level slightly too long shows up as a difference in the
            // comparison and not as a decompression error.
            Bytes decompressed(level.size() + 8);
            const size_t n = ZSTD_decompress(decompressed.data(), decompressed.size(), stored.data(), stored.size());
            ASSERT_FALSE(ZSTD_isError(n)) << j;
            decompressed.resize(n);
            EXPECT_EQ(decompressed, level) << j;
            Bytes again(ZSTD_compressBound(level.size()));
            // The same library, level 9 and input give the same bytes, so this fails when the
            // writer changes its compression level or options.
            again.resize(ZSTD_compress(again.data(), again.size(), level.data(), level.size(), 9));
            EXPECT_EQ(again, stored) << j;
          }
        }

        // The reader.
        Ktx2Image *image = LoadKtx2(f.data(), f.size());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 20u);
        EXPECT_EQ(image->height, 12u);
        EXPECT_EQ(image->layers, layers);
        EXPECT_EQ(image->level_count, 5u);
        EXPECT_EQ(image->block_bytes, row.block_bytes);
        EXPECT_EQ(image->vk_format, row.ktx2_vk_format);
        EXPECT_EQ(image->supercompression, zstd ? 2u : 0u);
        for (uint32_t j = 0; j < levels; ++j) {
          const Bytes level = LevelBytesOf(plain, j);
          // Checked with ASSERT before the memcmp, which reads that many bytes from the reader's
          // memory.
          ASSERT_EQ(image->uncompressed_length[j], level.size());
          EXPECT_EQ(0, std::memcmp(image->level_data[j], level.data(), level.size())) << j;
          EXPECT_EQ(image->stored_length[j], LevelLength(f, j));
          if (zstd) {
            // A decompressed level has no pointer to its stored form, though stored_length still
            // reports the compressed size.
            EXPECT_EQ(image->stored_data[j], nullptr);
          } else {
            // Without supercompression the reader copies nothing: level_data points into the
            // file's bytes, so `f` must outlive the image.
            EXPECT_EQ(image->level_data[j], f.data() + LevelOffset(f, j));
            EXPECT_EQ(image->stored_data[j], image->level_data[j]);
          }
        }
        FreeKtx2(image);
      }
    }
  }
}

// Rebuilds the levels by a second route, with the resizer called directly and the block encoder
// run on each result, and compares them with the file for one, two and four channels.
TEST_F(Ktx2Test, LevelsHoldEachFramesBlocksAndEachMipIsResizedFromThePreviousOne) {
  const Sheet sheet = MakeSheet(60, 12);
  for (ImageFormat kind : {ImageFormat_AlphaBc4, ImageFormat_LuminanceAlphaBc5, ImageFormat_RgbaBc7}) {
    SCOPED_TRACE(kind);
    const BlockFormat &row = *FindBlockFormat(kind);
    const Bytes f = Encode(kind, sheet, 3, 20, 12, false);
    ASSERT_EQ(U32(f, 40), 5u);
    // Slots 0 and 3 are fillers, since the kinds tested here have one, two or four channels. Alpha
    // is channel 1 in the pair and channel 3 in RGBA.
    const int alpha_channel[5] = {0, STBIR_ALPHA_CHANNEL_NONE, 1, 0, 3};  // by channel count
    for (uint32_t layer = 0; layer < 3; ++layer) {
      // Each frame is cut out before it is resized, so its mips take nothing from the neighbouring
      // frame. Layer 2 starts at x = 40.
      Bytes texels = FrameChannels(sheet, kind, 20 * layer, 0, 20, 12);
      uint32_t w = 20, h = 12;
      for (uint32_t j = 0; j < 5; ++j) {
        if (j > 0) {
          // stb_image_resize directly: linear, alpha-weighted in the layouts with alpha.
          const uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
          Bytes next(size_t(nw) * nh * row.channels);
          ASSERT_TRUE(stbir_resize_uint8_generic(texels.data(), int(w), int(h), 0, next.data(), int(nw), int(nh), 0,
                                                 int(row.channels), alpha_channel[row.channels], 0, STBIR_EDGE_CLAMP,
                                                 STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr));
          // The next level starts from these rounded 8-bit texels and not from level 0, which
          // would round differently and give other blocks.
          texels = next;
          w = nw;
          h = nh;
        }
        const Bytes blocks = EncodeLevel(row, texels, w, h);
        // A level holds its layers one after another at equal size. Level 0 of BC7 is 5 * 3 blocks
        // of 16 bytes, so a layer takes 240 and layer 2 starts at 480.
        const uint64_t layer_bytes = LevelLength(f, j) / 3;
        ASSERT_EQ(blocks.size(), layer_bytes) << j;
        EXPECT_EQ(0, std::memcmp(f.data() + LevelOffset(f, j) + layer * layer_bytes, blocks.data(), blocks.size()))
            << "layer " << layer << " level " << j;
      }
    }
  }
}

TEST_F(Ktx2Test, LevelBlocksRepeatTheLastColumnAndRow) {
  // A 5 x 3 level of distinct texels: blocks (0, 0) and (1, 0); block 1 takes
  // column 4 for its columns 0..3 and row 2 for its row 3.
  for (ImageFormat kind : {ImageFormat_LuminanceBc4, ImageFormat_LuminanceAlphaBc5}) {
    const BlockFormat &row = *FindBlockFormat(kind);
    const uint32_t channels = row.channels;
    Bytes texels(5 * 3 * channels);
    // 17 is odd, so the values do not repeat within 256 steps, and a block built from the wrong
    // column or row cannot match by chance.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(17 * i + 3);
    Bytes expected;
    for (uint32_t bx = 0; bx < 2; ++bx) {
      // Room for 16 texels of four channels; the kinds used here fill 16 or 32 bytes.
      uint8_t block[64];
      for (uint32_t t = 0; t < 16; ++t) {
        // Clamps to the last column and row: texel 7 of block 1 asks for x = 4 + 3 = 7 and gets
        // column 4, in row 1.
        const uint32_t x = std::min(4 * bx + t % 4, 4u), y = std::min(t / 4, 2u);
        for (uint32_t c = 0; c < channels; ++c) block[t * channels + c] = texels[channels * (5 * y + x) + c];
      }
      uint8_t out[16];
      EncodeBlockByChannels(row, block, out);
      expected.insert(expected.end(), out, out + row.block_bytes);
    }
    EXPECT_EQ(EncodeLevel(row, texels, 5, 3), expected) << kind;
    // An empty level is not an error: EncodeLevel expects success, and the output has no bytes.
    EXPECT_TRUE(EncodeLevel(row, texels, 0, 3).empty());
    EXPECT_TRUE(EncodeLevel(row, texels, 5, 0).empty());
  }
}

TEST_F(Ktx2Test, MipChainsOfOddAndThinSizes) {
  struct Case {
    uint32_t w, h;
    std::vector<uint64_t> blocks;  // per level
  };
  // Sides are halved rounding down and held at 1 until both are 1. So 7 x 1 goes to 3 x 1 and 1 x
  // 1 with 2, 1 and 1 blocks, and 1 x 9 goes through heights 4, 2 and 1.
  const Case cases[] = {
      {1, 1, {1}},       {6, 6, {4, 1, 1}},    {5, 5, {4, 1, 1}},
      {7, 1, {2, 1, 1}}, {1, 9, {3, 1, 1, 1}}, {256, 64, {1024, 256, 64, 16, 4, 2, 1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const Sheet sheet = MakeSheet(c.w, c.h);
    const Bytes f = Encode(ImageFormat_LuminanceBc4, sheet, 1, 0, 0, false);
    ASSERT_EQ(U32(f, 40), c.blocks.size());
    EXPECT_EQ(U32(f, 20), c.w);
    EXPECT_EQ(U32(f, 24), c.h);
    // A BC4 block has 8 bytes.
    for (uint32_t j = 0; j < c.blocks.size(); ++j) EXPECT_EQ(LevelUncompressed(f, j), c.blocks[j] * 8) << j;
    EXPECT_EQ(Ktx2MipLevelCount(c.w, c.h), c.blocks.size());
    Ktx2Image parsed;
    // The reader must accept these sizes too, with its own idea of how long a mip chain may be.
    EXPECT_TRUE(ParseKtx2Header(f.data(), f.size(), parsed));
  }
}

TEST_F(Ktx2Test, FramesOfTheSheetBecomeLayers) {
  // A 3 x 2 grid of flat 8 x 8 frames; BC4 codes flat blocks exactly.
  Sheet sheet{24, 16, Bytes(24 * 16 * 4)};
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 24; ++x) {
      // Frames are numbered row by row: frame 4 is the middle of the lower row, with grey 30 + 160
      // = 190 and alpha 250 - 120 = 130.
      const uint32_t frame = (y / 8) * 3 + x / 8;
      uint8_t *p = &sheet.rgba[4 * (y * 24 + x)];
      p[0] = uint8_t(30 + 40 * frame);
      p[1] = p[2] = 0;
      p[3] = uint8_t(250 - 30 * frame);
    }
  // One frame, part of the grid, part of its second row, and one more than the six that exist. The
  // odd counts also go through Zstandard.
  for (uint32_t layers : {1u, 4u, 5u, 7u}) {
    SCOPED_TRACE(layers);
    const Bytes f = Encode(ImageFormat_LuminanceAlphaBc5, sheet, layers, 8, 8, layers % 2 == 1);
    EXPECT_EQ(U32(f, 32), layers == 1 ? 0u : layers);
    Ktx2Image *image = LoadKtx2(f.data(), f.size());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->layers, layers);
    const BlockFormat &row = *FindBlockFormat(ImageFormat_LuminanceAlphaBc5);
    const uint64_t layer_bytes = image->uncompressed_length[0] / layers;
    // Four 4 x 4 blocks of 16 bytes for an 8 x 8 frame.
    EXPECT_EQ(layer_bytes, 4u * 16);
    for (uint32_t i = 0; i < layers; ++i) {
      uint8_t texels[8 * 8 * 2];
      DecodeBlocks(row, image->level_data[0] + i * layer_bytes, 8, 8, texels);
      // Frame 6 lies outside the sheet: zeros.
      const uint8_t grey = i < 6 ? uint8_t(30 + 40 * i) : 0, alpha = i < 6 ? uint8_t(250 - 30 * i) : 0;
      for (uint32_t t = 0; t < 64; ++t) {
        ASSERT_EQ(texels[2 * t], grey) << "layer " << i;
        ASSERT_EQ(texels[2 * t + 1], alpha) << "layer " << i;
      }
    }
    FreeKtx2(image);
  }

  // A frame that lies partly outside the sheet keeps zeros there.
  Sheet tall{8, 12, Bytes(8 * 12 * 4, 200)};
  // Layer 1 covers rows 8 to 15 of a sheet with 12 rows, so its upper four rows, 32 texels, hold
  // 200 and the rest are zero. The border falls between blocks, so both sides are flat and decode
  // exactly.
  const Bytes f = Encode(ImageFormat_AlphaBc4, tall, 2, 8, 8, false);
  uint8_t alpha[64];
  // Skips layer 0, which is four blocks of 8 bytes.
  DecodeBlocks(*FindBlockFormat(ImageFormat_AlphaBc4), f.data() + LevelOffset(f, 0) + 4 * 8, 8, 8, alpha);
  for (uint32_t t = 0; t < 64; ++t) EXPECT_EQ(alpha[t], t < 32 ? 200 : 0) << t;
}

TEST_F(Ktx2Test, BlockCompressionKeepsTheImageClose) {
  // Smooth ramps in every channel.
  Sheet sheet{20, 12, Bytes(20 * 12 * 4)};
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 0; x < 20; ++x) {
      uint8_t *p = &sheet.rgba[4 * (y * 20 + x)];
      // The factors keep the values from wrapping over 20 x 12 texels: red ends at 152 + 44 = 196.
      // A wrap would put a hard edge into the ramp and raise the error.
      p[0] = uint8_t(x * 8 + y * 4);
      p[1] = uint8_t(100 + y * 6);
      p[2] = uint8_t(200 - x * 5);
      p[3] = uint8_t(60 + x * 4 + y * 3);
    }
  for (const BlockFormat &row : BlockFormats) {
    SCOPED_TRACE(row.image_format);
    const Bytes f = Encode(row.image_format, sheet, 1, 0, 0, true);
    Ktx2Image *image = LoadKtx2(f.data(), f.size());
    ASSERT_NE(image, nullptr);
    Bytes decoded(20 * 12 * row.channels);
    DecodeBlocks(row, image->level_data[0], 20, 12, decoded.data());
    const Bytes original = FrameChannels(sheet, row.image_format, 0, 0, 20, 12);
    double squared = 0;
    for (size_t i = 0; i < decoded.size(); ++i)
      squared += double(decoded[i] - original[i]) * (decoded[i] - original[i]);
    // RMS error below 2 levels for BC4 and BC5; BC7 codes four channels
    // with fewer bits each.
    EXPECT_LT(squared / double(decoded.size()), row.channels == 4 ? 12.0 : 4.0);
    FreeKtx2(image);
  }
}

// ---------------------------------------------------------------------------
// The reader on damaged files.

struct Damage {
  // One way to spoil a valid file. `apply` changes a copy, and `reason` is a piece of the message,
  // so the rest of the wording can change freely.
  const char *what;
  std::function<void(Bytes &)> apply;
  const char *reason;  // part of the reported reason
};

// Runs the header parser and the full loader on the damaged copy. The loader must refuse it with
// the given reason. The parser may accept it, but if it refuses as well, both must report the same
// message.
void ExpectRejected(const Bytes &original, const Damage &d) {
  Bytes f = original;
  d.apply(f);
  // An exactly sized heap copy, so that a read past the end is caught.
  std::vector<uint8_t> exact(f.begin(), f.end());
  // An emptied file is passed as a null pointer with size 0, so the reader must check the size
  // before it reads.
  const uint8_t *data = exact.empty() ? nullptr : exact.data();
  Ktx2Image parsed;
  const char *error = nullptr;
  const bool parsed_ok = ParseKtx2Header(data, exact.size(), parsed, &error);
  const char *load_error = nullptr;
  Ktx2Image *image = LoadKtx2(data, exact.size(), &load_error);
  EXPECT_EQ(image, nullptr) << d.what;
  FreeKtx2(image);
  ASSERT_NE(load_error, nullptr) << d.what;
  EXPECT_NE(std::string(load_error).find(d.reason), std::string::npos) << d.what << ": " << load_error;
  if (!parsed_ok) {
    ASSERT_NE(error, nullptr) << d.what;
    EXPECT_STREQ(error, load_error) << d.what;
  }
}

TEST_F(Ktx2Test, DamagedFilesAreRejectedWithAReason) {
  const Sheet sheet = MakeSheet(32, 8);
  const Bytes plain = Encode(ImageFormat_LuminanceAlphaBc5, sheet, 2, 16, 8, false);  // 5 levels
  ASSERT_EQ(U32(plain, 40), 5u);
  // The cases start from one valid file of two 16 x 8 layers. The reasons also fix the order of
  // the reader's checks. Width 32 allows six levels, so five still pass the mip chain test and the
  // length check has to catch it. A layer count of 0 reads as one layer, while the levels hold
  // two.
  const Damage cases[] = {
      {"empty", [](Bytes &f) { f.clear(); }, "shorter than a KTX2 header"},
      {"short header", [](Bytes &f) { f.resize(79); }, "shorter than a KTX2 header"},
      {"identifier", [](Bytes &f) { f[5] ^= 1; }, "identifier"},
      {"KTX 1 identifier",
       [](Bytes &f) {
         // Bytes 5 and 6 of the identifier are the version digits, "20" in KTX2 and "11" in KTX 1.
         f[5] = '1';
         f[6] = '1';
       },
       "identifier"},
      {"vkFormat BC4 snorm", [](Bytes &f) { PutU32(f, 12, 140); }, "BC4, BC5 or BC7"},
      {"vkFormat RGBA8", [](Bytes &f) { PutU32(f, 12, 37); }, "BC4, BC5 or BC7"},
      {"pixelDepth 1", [](Bytes &f) { PutU32(f, 28, 1); }, "pixelDepth"},
      {"faceCount 6", [](Bytes &f) { PutU32(f, 36, 6); }, "faceCount"},
      {"faceCount 0", [](Bytes &f) { PutU32(f, 36, 0); }, "faceCount"},
      {"scheme BasisLZ", [](Bytes &f) { PutU32(f, 44, 1); }, "supercompression scheme"},
      {"width 0", [](Bytes &f) { PutU32(f, 20, 0); }, "is 0"},
      {"height 0", [](Bytes &f) { PutU32(f, 24, 0); }, "is 0"},
      {"levelCount 0", [](Bytes &f) { PutU32(f, 40, 0); }, "is 0"},
      {"levelCount past the mip chain", [](Bytes &f) { PutU32(f, 40, 6); }, "mip chain"},
      {"levelCount huge", [](Bytes &f) { PutU32(f, 40, 0xFFFFFFFFu); }, "mip chain"},
      {"layers absurd", [](Bytes &f) { PutU32(f, 32, 100000); }, "more layers"},
      {"ends inside the level index", [](Bytes &f) { f.resize(80 + 24 * 4); }, "inside the level index"},
      {"wider than the levels", [](Bytes &f) { PutU32(f, 20, 32); }, "uncompressed length"},
      {"layers disagree with the levels", [](Bytes &f) { PutU32(f, 32, 3); }, "uncompressed length"},
      {"one layer read as 0", [](Bytes &f) { PutU32(f, 32, 0); }, "uncompressed length"},
      {"uncompressed length", [](Bytes &f) { PutU64(f, 80 + 24 * 2 + 16, LevelUncompressed(f, 2) + 16); },
       "uncompressed length"},
      {"size overflowing 64 bits",
       [](Bytes &f) {
         // 2^30 blocks each way at 16 bytes is 2^64, which wraps to 0 in 64 bits even before the
         // 4096 layers are multiplied in. The reader has to notice the overflow and still report a
         // length mismatch.
         PutU32(f, 20, 0xFFFFFFFFu);
         PutU32(f, 24, 0xFFFFFFFFu);
         PutU32(f, 32, 4096);
       },
       "uncompressed length"},
      {"byteLength 0", [](Bytes &f) { PutU64(f, 80 + 24 * 3 + 8, 0); }, "empty"},
      {"byteLength differs without supercompression",
       [](Bytes &f) { PutU64(f, 80 + 24 * 1 + 8, LevelLength(f, 1) - 16); }, "stored length"},
      {"offset past the end", [](Bytes &f) { PutU64(f, 80, f.size() + 1); }, "past the end"},
      {"offset huge", [](Bytes &f) { PutU64(f, 80 + 24 * 4, ~uint64_t(0)); }, "past the end"},
      {"length past the end", [](Bytes &f) { f.resize(f.size() - 1); }, "past the end"},
      {"offset plus length wraps",
       [](Bytes &f) {
         // 16 plus 2^64 - 9 wraps to 7, which lies inside the file, so a plain test of the sum
         // would pass. The stored length is wrong too, but the range must be reported first.
         PutU64(f, 80, 16);
         PutU64(f, 88, ~uint64_t(0) - 8);
       },
       "past the end"},
      {"level over the header", [](Bytes &f) { PutU64(f, 80 + 24 * 4, 0); }, "overlaps the file header"},
      {"level over the level index", [](Bytes &f) { PutU64(f, 80 + 24 * 4, 80 + 24 * 4); }, "overlaps the file header"},
      {"levels overlap", [](Bytes &f) { PutU64(f, 80 + 24 * 4, LevelOffset(f, 3)); }, "two levels overlap"},
      {"levels overlap in part", [](Bytes &f) { PutU64(f, 80 + 24 * 3, LevelOffset(f, 2) + 16); },
       "two levels overlap"},
  };
  for (const Damage &d : cases) ExpectRejected(plain, d);

  // The same file is fine as it is.
  Ktx2Image parsed;
  // Shows that the refusals above come from the damage and not from the file they started with.
  EXPECT_TRUE(ParseKtx2Header(plain.data(), plain.size(), parsed));
}

TEST_F(Ktx2Test, SupercompressedLevelsThatDoNotDecompressToTheirSizeAreRejected) {
  const Sheet sheet = MakeSheet(16, 8);
  const Bytes packed = Encode(ImageFormat_RgbaBc7, sheet, 1, 0, 0, true);
  const Bytes plain = Encode(ImageFormat_RgbaBc7, sheet, 1, 0, 0, false);
  const Bytes level0 = LevelBytesOf(plain, 0);
  // with_level0 cuts the file at level 0 and appends a new frame, which leaves the other levels
  // intact only if level 0 comes last.
  ASSERT_EQ(LevelOffset(packed, 0) + LevelLength(packed, 0), packed.size());  // level 0 is last

  // Replaces level 0's stored bytes (the file's last) with a frame of `data`.
  auto with_level0 = [&](const Bytes &data, bool content_size) {
    ZSTD_CCtx *context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 9);
    // Without this flag the frame header does not state the decompressed size, so the reader
    // cannot rely on it and must compare what comes out with the level index.
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, content_size ? 1 : 0);
    Bytes frame(ZSTD_compressBound(data.size()));
    frame.resize(ZSTD_compress2(context, frame.data(), frame.size(), data.data(), data.size()));
    ZSTD_freeCCtx(context);
    Bytes f(packed.begin(), packed.begin() + long(LevelOffset(packed, 0)));
    f.insert(f.end(), frame.begin(), frame.end());
    // Byte 88 is level 0's stored length. It follows the new frame so that the bounds still hold,
    // while the uncompressed length keeps its old value for the reader to compare.
    PutU64(f, 88, frame.size());
    return f;
  };
  // One block missing: level 0 of 16 x 8 BC7 is 8 blocks or 128 bytes, so this has 112 and the
  // long one 144.
  const Bytes short_level(level0.begin(), level0.end() - 16);
  Bytes long_level = level0;
  long_level.resize(level0.size() + 16, 7);

  struct Case {
    const char *what;
    Bytes file;
    const char *reason;
  };
  Bytes garbage = packed;
  // Overwrites the frame without changing its length, so that the index stays valid and only the
  // decompressor can object.
  for (uint64_t p = LevelOffset(packed, 0); p < packed.size(); ++p) garbage[p] = uint8_t(p * 37);
  const Case cases[] = {
      {"short, size stated", with_level0(short_level, true), "does not decompress"},
      {"short, size not stated", with_level0(short_level, false), "does not decompress"},
      {"long, size stated", with_level0(long_level, true), "does not decompress"},
      {"long, size not stated", with_level0(long_level, false), "does not decompress"},
      {"not Zstandard", garbage, "not Zstandard"},
      {"truncated frame", Bytes(packed.begin(), packed.end() - 3), "past the end"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes &f = c.file;
    const char *error = nullptr;
    Ktx2Image *image = LoadKtx2(f.data(), f.size(), &error);
    EXPECT_EQ(image, nullptr);
    FreeKtx2(image);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << error;
  }
  // A frame truncated inside its own stated length: parse passes, decompression fails.
  {
    Bytes f = packed;
    const uint64_t length = LevelLength(packed, 0);
    // The stored length shrinks with the file, so the bounds agree and the damage lies inside the
    // frame. The "truncated frame" case above keeps the old length and already fails on the range.
    PutU64(f, 88, length - 3);
    const char *error = nullptr;
    Ktx2Image *image = LoadKtx2(f.data(), f.size() - 3, &error);
    EXPECT_EQ(image, nullptr);
    FreeKtx2(image);
    ASSERT_NE(error, nullptr);
  }

  // A frame of the right size that does not state it loads.
  const Bytes unstated = with_level0(level0, false);
  Ktx2Image *image = LoadKtx2(unstated.data(), unstated.size());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(0, std::memcmp(image->level_data[0], level0.data(), level0.size()));
  FreeKtx2(image);

  // Levels that would decompress past the load limit are refused before any
  // allocation: 32768 x 32768 BC7 in two layers is 2 GiB.
  Bytes huge = with_level0(Bytes(16, 0), false);
  PutU32(huge, 20, 32768);
  PutU32(huge, 24, 32768);
  PutU32(huge, 32, 2);
  PutU32(huge, 40, 1);
  // 32768 / 4 = 8192 blocks each way, at 16 bytes in two layers, is 2^31 bytes. The stated length
  // must be the right one for these dimensions, or the file would fail the length check and not
  // reach the load limit.
  PutU64(huge, 80 + 16, uint64_t(8192) * 8192 * 16 * 2);
  // Level 0's entry stays first; the other entries are now key/value bytes.
  const char *error = nullptr;
  EXPECT_EQ(LoadKtx2(huge.data(), huge.size(), &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("too large"), std::string::npos) << error;
}

TEST_F(Ktx2Test, TruncatedAndScrambledFilesNeverReadOutsideTheirBytes) {
  const Sheet sheet = MakeSheet(24, 8);
  const Bytes files[] = {Encode(ImageFormat_LuminanceBc4, sheet, 3, 8, 8, false),
                         Encode(ImageFormat_RgbaBc7, sheet, 3, 8, 8, true)};
  for (const Bytes &file : files) {
    for (size_t n = 0; n < file.size(); ++n) {
      // Each prefix gets a vector of its own exact size, so a memory checker can see a read past
      // the cut. None may load, because level 0 ends at the last byte of the file.
      std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
      ASSERT_EQ(LoadKtx2(cut.empty() ? nullptr : cut.data(), n), nullptr) << n;
    }
    // A fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 random(99);
    uint32_t loaded = 0;
    for (int round = 0; round < 1500; ++round) {
      std::vector<uint8_t> f = file;
      const int flips = 1 + int(random() % 4);
      for (int k = 0; k < flips; ++k) {
        // Mostly the header and the level index, sometimes anywhere.
        const size_t at = (random() % 4) ? random() % std::min<size_t>(f.size(), 80 + 24 * 4) : random() % f.size();
        f[at] = (random() & 1) ? uint8_t(random()) : uint8_t(f[at] ^ (1u << (random() % 8)));
      }
      Ktx2Image *image = LoadKtx2(f.data(), f.size());
      if (!image) continue;
      ++loaded;
      for (uint32_t j = 0; j < image->level_count; ++j) {
        // Only uncompressed levels point into `f`; decompressed ones lie elsewhere and are covered
        // by the read below.
        if (image->supercompression == 0) {
          ASSERT_GE(image->level_data[j], f.data());
          ASSERT_LE(image->level_data[j] + image->uncompressed_length[j], f.data() + f.size());
        }
        // Volatile keeps the compiler from dropping the loop. Reading the whole level lets a
        // memory checker catch a length that goes beyond the memory behind it.
        volatile uint8_t sink = 0;
        for (uint64_t i = 0; i < image->uncompressed_length[j]; ++i) sink = sink ^ image->level_data[j][i];
      }
      FreeKtx2(image);
    }
    EXPECT_GT(loaded, 0u);  // flips in unread fields still load
  }
}

TEST_F(Ktx2Test, SupercompressionReencodeIsNeededWhenTheStoredSchemeDiffers) {
  const Sheet sheet = MakeSheet(8, 8);
  const Bytes plain = Encode(ImageFormat_LuminanceBc4, sheet, 1, 0, 0, false);
  const Bytes packed = Encode(ImageFormat_LuminanceBc4, sheet, 1, 0, 0, true);
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
  // One byte short of the header, so the scheme field must not be trusted even though it lies
  // within these bytes.
  const Bytes short_ktx(plain.begin(), plain.begin() + 79);
  struct Case {
    ImageFormat kind;
    const Bytes *bytes;
    bool want, expected;
  };
  // For kinds 6, 7 and 9 the stored scheme is compared with the wanted one, and bytes that are not
  // a complete KTX2 header count as not supercompressed. Kinds 0, 1 and 3 give false even where
  // the schemes differ.
  const Case cases[] = {
      {7, &plain, false, false},  {7, &plain, true, true}, {7, &packed, true, false},   {7, &packed, false, true},
      {9, &png, true, true},      {9, &png, false, false}, {6, &short_ktx, true, true}, {3, &plain, true, false},
      {1, &packed, false, false}, {0, &png, true, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(NeedsSupercompressionReencode(c.kind, c.bytes->data(), c.bytes->size(), c.want), c.expected)
        << c.kind << " want " << c.want;
  EXPECT_TRUE(NeedsSupercompressionReencode(8, nullptr, 0, true));
}

// ---------------------------------------------------------------------------
// Writer and encoder failures leave their output alone.

TEST_F(Ktx2Test, FailuresLeaveTheOutputAsItWas) {
  const Sheet sheet = MakeSheet(16, 16);
  ByteArray out = {};
  // Three bytes already in the buffer, so the checks can tell an untouched output from one that
  // was cleared or appended to.
  ASSERT_TRUE(ByteArrayAppend(out, "abc", 3));
  const BlockFormat &bc7 = *FindBlockFormat(ImageFormat_RgbaBc7);
  ByteArray levels[33] = {};
  // No levels, 33 levels and a null level array are refused by the writer.
  EXPECT_FALSE(WriteKtx2(bc7, 16, 16, 1, levels, 0, false, out));
  EXPECT_FALSE(WriteKtx2(bc7, 16, 16, 1, levels, 33, false, out));
  EXPECT_FALSE(WriteKtx2(bc7, 16, 16, 1, nullptr, 1, false, out));
  const uint8_t *p = sheet.rgba.data();
  // Kinds without a block format, a number outside the kinds, a null picture, a zero side and 4097
  // layers are each refused before anything is appended.
  EXPECT_FALSE(EncodeBlockCompressedLevels(p, 16, 16, ImageFormat_Rgba, 1, 0, 0, false, out));
  EXPECT_FALSE(EncodeBlockCompressedLevels(p, 16, 16, ImageFormat_RgbaRaw, 1, 0, 0, false, out));
  EXPECT_FALSE(EncodeBlockCompressedLevels(p, 16, 16, 10, 1, 0, 0, false, out));
  EXPECT_FALSE(EncodeBlockCompressedLevels(nullptr, 16, 16, ImageFormat_RgbaBc7, 1, 0, 0, false, out));
  EXPECT_FALSE(EncodeBlockCompressedLevels(p, 0, 16, ImageFormat_RgbaBc7, 1, 0, 0, false, out));
  EXPECT_FALSE(EncodeBlockCompressedLevels(p, 16, 0, ImageFormat_RgbaBc7, 1, 0, 0, false, out));
  EXPECT_FALSE(EncodeBlockCompressedLevels(p, 16, 16, ImageFormat_RgbaBc7, 4097, 0, 0, false, out));
  EXPECT_EQ(out.size, 3u);

  // Out of memory, with and without zstd: false, nothing appended.
  for (bool zstd : {false, true}) {
    // Allocations fail from here until ReleasePools, which comes before the checks so that they
    // run with memory available again.
    ExhaustPools();
    EXPECT_FALSE(EncodeBlockCompressedLevels(p, 16, 16, ImageFormat_LuminanceAlphaBc5, 1, 0, 0, zstd, out));
    ReleasePools();
    EXPECT_EQ(out.size, 3u);
    EXPECT_EQ(0, std::memcmp(out.data, "abc", 3));
  }

  // Written after other bytes, the file's offsets count from its own start.
  ASSERT_TRUE(EncodeBlockCompressedLevels(p, 16, 16, ImageFormat_LuminanceAlphaBc5, 1, 0, 0, false, out));
  ASSERT_GT(out.size, 3u);
  std::vector<uint8_t> file(out.data + 3, out.data + out.size);
  Ktx2Image parsed;
  EXPECT_TRUE(ParseKtx2Header(file.data(), file.size(), parsed));
  // Counted from byte 3 of the buffer, where the file begins. Alignment taken from the buffer's
  // start would leave this offset off by 3.
  EXPECT_EQ(LevelOffset(file, 0) % 16, 0u);
  out.free();
}

TEST_F(Ktx2Test, SupercompressingWriterFailureKeepsTheLevelBuffers) {
  const BlockFormat &bc4 = *FindBlockFormat(ImageFormat_AlphaBc4);
  // Two of the four levels an 8 x 8 image can have: four BC4 blocks for 8 x 8 and one for 4 x 4.
  ByteArray levels[2] = {};
  ASSERT_TRUE(ByteArrayResizeFill(levels[0], 8 * 4, 0x11));
  ASSERT_TRUE(ByteArrayResizeFill(levels[1], 8, 0x22));
  ByteArray out = {};
  ExhaustPools();
  EXPECT_FALSE(WriteKtx2(bc4, 8, 8, 1, levels, 2, true, out));
  ReleasePools();
  EXPECT_EQ(out.size, 0u);
  // A Zstandard write replaces the level buffers with compressed bytes, so a failure must leave
  // them as they were for a second attempt to work.
  ASSERT_EQ(levels[0].size, 32u);
  ASSERT_EQ(levels[1].size, 8u);
  EXPECT_EQ(levels[0].data[31], 0x11);
  EXPECT_EQ(levels[1].data[0], 0x22);

  // It works once memory is back, and each level buffer then holds its
  // compressed bytes.
  ASSERT_TRUE(WriteKtx2(bc4, 8, 8, 1, levels, 2, true, out));
  std::vector<uint8_t> file(out.data, out.data + out.size);
  EXPECT_EQ(LevelLength(file, 0), levels[0].size);
  EXPECT_EQ(0, std::memcmp(file.data() + LevelOffset(file, 0), levels[0].data, levels[0].size));
  EXPECT_EQ(LevelUncompressed(file, 0), 32u);
  Ktx2Image *image = LoadKtx2(file.data(), file.size());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->level_data[0][0], 0x11);
  EXPECT_EQ(image->level_data[1][7], 0x22);
  FreeKtx2(image);
  // The writer leaves the level buffers with the caller, compressed or not.
  for (ByteArray &l : levels) l.free();
  out.free();
}

// ---------------------------------------------------------------------------
// Byte buffers and the resizer.

TEST_F(Ktx2Test, ByteBuffersGrowByHalfAndAppendLittleEndian) {
  ByteArray b = {};
  ASSERT_TRUE(ByteArrayResize(b, 1));
  // The smallest capacity is 8. After that a resize takes the larger of one and a half times the
  // old capacity and the size asked for: 8 gives 12 for 9 bytes, while 12 would give 18, too
  // little for 40, so 40 is used.
  EXPECT_EQ(b.capacity, 8u);
  ASSERT_TRUE(ByteArrayResize(b, 9));
  EXPECT_EQ(b.capacity, 12u);
  ASSERT_TRUE(ByteArrayResize(b, 40));
  EXPECT_EQ(b.capacity, 40u);
  // Reserve takes exactly what is asked, 41 and not 60, and a smaller request does not shrink the
  // buffer.
  ASSERT_TRUE(ByteArrayReserve(b, 41));
  EXPECT_EQ(b.capacity, 41u);
  ASSERT_TRUE(ByteArrayReserve(b, 10));
  EXPECT_EQ(b.capacity, 41u);
  // Sizes are 32-bit, so 2^32 must be refused and not cut down to 0.
  EXPECT_FALSE(ByteArrayResize(b, uint64_t(1) << 32));
  EXPECT_EQ(b.size, 40u);

  b.clear();
  ASSERT_TRUE(ByteArrayAppendU16(b, 0x1234));
  ASSERT_TRUE(ByteArrayAppendU32(b, 0x89ABCDEFu));
  ASSERT_TRUE(ByteArrayAppendU64(b, 0x0102030405060708ull));
  const uint8_t expected[] = {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 8, 7, 6, 5, 4, 3, 2, 1};
  ASSERT_EQ(b.size, sizeof(expected));
  EXPECT_EQ(0, std::memcmp(b.data, expected, sizeof(expected)));

  // The fourteen bytes from before stay; the fill value goes to the new bytes 14 to 19. Shrinking
  // writes nothing.
  ASSERT_TRUE(ByteArrayResizeFill(b, 20, 0x5A));
  for (uint32_t i = 14; i < 20; ++i) EXPECT_EQ(b.data[i], 0x5A);
  ASSERT_TRUE(ByteArrayResizeFill(b, 2, 0));
  EXPECT_EQ(b.size, 2u);

  // Appending the buffer's own bytes while it grows.
  b.clear();
  ASSERT_TRUE(ByteArrayAppend(b, "0123456789", 10));
  // Source and destination are the same buffer, so growing must not free the old bytes before they
  // are copied. Six doublings of 10 bytes give 640.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(ByteArrayAppend(b, b.data, b.size));
  ASSERT_EQ(b.size, 640u);
  for (uint32_t i = 0; i < b.size; ++i) ASSERT_EQ(b.data[i], '0' + i % 10) << i;

  // The image writer's callback.
  b.clear();
  char text[] = "png";
  ByteArrayWriteCallback(&b, text, 3);
  ByteArrayWriteCallback(&b, text, 0);
  ASSERT_EQ(b.size, 3u);
  EXPECT_EQ(0, std::memcmp(b.data, "png", 3));

  // Allocation failure leaves the buffer as it was.
  const uint32_t capacity = b.capacity;
  ExhaustPools();
  // With 3 bytes in use, adding a full capacity has to allocate, and that fails. The copy must not
  // be reached, as `text` holds four bytes.
  EXPECT_FALSE(ByteArrayAppend(b, text, capacity));
  ReleasePools();
  EXPECT_EQ(b.size, 3u);
  b.free();
}

TEST(ImageResize, LayoutsFlatImagesAndAlphaWeighting) {
  // A flat image stays flat in every layout.
  for (stbir_pixel_layout layout : {STBIR_1CHANNEL, STBIR_RA, STBIR_RGBA}) {
    // The layout values equal their channel counts, 1, 2 and 4, which is also why the last refusal
    // below can build a three-channel layout from the number 3.
    const int channels = int(layout);
    std::vector<uint8_t> in(size_t(9 * 7 * channels));
    // Channel c holds 40 + 50 * c, so a resize that mixed channels would show.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(40 + 50 * (i % size_t(channels)));
    std::vector<uint8_t> out(size_t(4 * 3 * channels), 0);
    ASSERT_EQ(stbir_resize_uint8_linear(in.data(), 9, 7, 0, out.data(), 4, 3, 0, layout), out.data());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], 40 + 50 * (i % size_t(channels))) << channels;
  }

  // With alpha, transparent texels do not lend their colour; a single
  // channel is filtered as it is.
  std::vector<uint8_t> ra(8 * 2 * 2);
  std::vector<uint8_t> plain(8 * 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) {
      // The bright columns are the transparent ones. Weighted by alpha, the result stays near 0;
      // the single channel has no alpha and blends bright with dark.
      const bool bright = x % 2 == 0;
      ra[2 * (8 * y + x)] = bright ? 255 : 0;
      ra[2 * (8 * y + x) + 1] = bright ? 0 : 255;
      plain[8 * y + x] = bright ? 255 : 0;
    }
  std::vector<uint8_t> ra_out(4 * 2), plain_out(4);
  ASSERT_NE(stbir_resize_uint8_linear(ra.data(), 8, 2, 0, ra_out.data(), 4, 1, 0, STBIR_RA), nullptr);
  ASSERT_NE(stbir_resize_uint8_linear(plain.data(), 8, 2, 0, plain_out.data(), 4, 1, 0, STBIR_1CHANNEL), nullptr);
  for (int x = 0; x < 4; ++x) {
    // Allows 1 for rounding in the weighting and its reversal.
    EXPECT_LE(ra_out[2 * x], 1) << x;
    EXPECT_GT(plain_out[x], 64) << x;
  }

  // Strides, an allocated output, and the refusals.
  std::vector<uint8_t> padded(6 * 4, 9);  // 4 x 4 single channel with 2 spare bytes per row
  // The stride of 6 covers the spare bytes. With a null output the resizer allocates the result,
  // and the caller releases it with std::free.
  uint8_t *allocated = stbir_resize_uint8_linear(padded.data(), 4, 4, 6, nullptr, 2, 2, 0, STBIR_1CHANNEL);
  ASSERT_NE(allocated, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(allocated[i], 9);
  std::free(allocated);
  uint8_t small[16];
  EXPECT_EQ(stbir_resize_uint8_linear(nullptr, 4, 4, 0, small, 2, 2, 0, STBIR_1CHANNEL), nullptr);
  EXPECT_EQ(stbir_resize_uint8_linear(padded.data(), 0, 4, 0, small, 2, 2, 0, STBIR_1CHANNEL), nullptr);
  EXPECT_EQ(stbir_resize_uint8_linear(padded.data(), 4, 4, 0, small, 2, -1, 0, STBIR_1CHANNEL), nullptr);
  // A stride of 3 is shorter than a row of 4 texels, so rows would overlap.
  EXPECT_EQ(stbir_resize_uint8_linear(padded.data(), 4, 4, 3, small, 2, 2, 0, STBIR_1CHANNEL), nullptr);
  EXPECT_EQ(stbir_resize_uint8_linear(padded.data(), 4, 4, 0, small, 2, 2, 0, stbir_pixel_layout(3)), nullptr);
}

}  // namespace
