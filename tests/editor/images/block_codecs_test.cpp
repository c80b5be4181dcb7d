// BC4 and BC5 coding and the two codec entry points: palettes, the endpoint
// search's chosen blocks, decoding of blocks assembled bit by bit, round trips
// with error bounds, the entry points for every block-format row and the
// placement of decoded texels in a level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "images/bc7.h"
#include "images/block_codecs.h"

using namespace emb_editor;

namespace {

// A BC4 block assembled from its endpoints and sixteen 3-bit indices.
std::vector<uint8_t> MakeBc4Block(uint8_t e0, uint8_t e1, const uint8_t indices[16]) {
  std::vector<uint8_t> block(8);
  block[0] = e0;
  block[1] = e1;
  uint64_t field = 0;
  for (int t = 0; t < 16; ++t) field |= uint64_t(indices[t]) << (3 * t);
  for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(field >> (8 * i));
  return block;
}

uint64_t IndexField(const uint8_t block[8]) {
  uint64_t field = 0;
  for (int i = 0; i < 6; ++i) field |= uint64_t(block[2 + i]) << (8 * i);
  return field;
}

std::vector<uint8_t> RoundTrip(const uint8_t values[16]) {
  uint8_t block[8];
  EncodeBc4Block(values, block);
  std::vector<uint8_t> decoded(16);
  DecodeBc4Block(block, decoded.data());
  return decoded;
}

TEST(Bc4Palette, EightAndSixValueModes) {
  uint8_t palette[8];
  Bc4Palette(255, 0, palette);
  const uint8_t eight[8] = {255, 0, 219, 182, 146, 109, 73, 36};
  EXPECT_EQ(0, std::memcmp(palette, eight, 8));

  Bc4Palette(0, 255, palette);
  const uint8_t six[8] = {0, 255, 51, 102, 153, 204, 0, 255};
  EXPECT_EQ(0, std::memcmp(palette, six, 8));

  Bc4Palette(100, 30, palette);  // eight-value rounding: (6 * 100 + 30 + 3) / 7 = 90
  const uint8_t between[8] = {100, 30, 90, 80, 70, 60, 50, 40};
  EXPECT_EQ(0, std::memcmp(palette, between, 8));

  Bc4Palette(77, 77, palette);  // equal endpoints are the six-value mode
  const uint8_t equal[8] = {77, 77, 77, 77, 77, 77, 0, 255};
  EXPECT_EQ(0, std::memcmp(palette, equal, 8));
}

TEST(Bc4Encode, ChosenEndpointsAndIndices) {
  uint8_t values[16], block[8];

  // Sixteen equal values: the six-value search finds e0 = e1 = v.
  for (uint32_t v : {1u, 77u, 128u, 254u}) {
    std::fill(values, values + 16, uint8_t(v));
    EncodeBc4Block(values, block);
    EXPECT_EQ(block[0], v);
    EXPECT_EQ(block[1], v);
    EXPECT_EQ(IndexField(block), 0u) << v;
  }

  std::fill(values, values + 16, 0);
  EncodeBc4Block(values, block);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1], 0);
  EXPECT_EQ(IndexField(block), 0u);

  // All 255: (0, 0) with index 7, the six-value palette's 255.
  std::fill(values, values + 16, 255);
  EncodeBc4Block(values, block);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1], 0);
  EXPECT_EQ(IndexField(block), 0xFFFFFFFFFFFFull);

  // Only 0 and 255: eight-value (255, 0), 255 -> index 0, 0 -> index 1; the
  // later (0, 0) candidate ties and does not replace it.
  uint64_t expected = 0;
  for (int t = 0; t < 16; ++t) {
    values[t] = (t % 3 == 0) ? 255 : 0;
    expected |= uint64_t(values[t] == 255 ? 0 : 1) << (3 * t);
  }
  EncodeBc4Block(values, block);
  EXPECT_EQ(block[0], 255);
  EXPECT_EQ(block[1], 0);
  EXPECT_EQ(IndexField(block), expected);

  // 10 and 11 only: the first candidate (11, 10) is exact and stays.
  expected = 0;
  for (int t = 0; t < 16; ++t) {
    values[t] = uint8_t(10 + (t & 1));
    expected |= uint64_t(values[t] == 11 ? 0 : 1) << (3 * t);
  }
  EncodeBc4Block(values, block);
  EXPECT_EQ(block[0], 11);
  EXPECT_EQ(block[1], 10);
  EXPECT_EQ(IndexField(block), expected);
}

TEST(Bc4Encode, TryEndpointsReplacesOnlyWhenStrictlyBetter) {
  uint8_t values[16];
  for (int t = 0; t < 16; ++t) values[t] = uint8_t(t * 16);
  Bc4Candidate best{};
  best.error = 0xFFFFFFFFu;
  TryBc4Endpoints(values, 240, 0, best);
  ASSERT_NE(best.error, 0xFFFFFFFFu);
  const Bc4Candidate first = best;
  // The same pair again ties: nothing changes.
  best.e0 = 1;  // marker: a replacement would overwrite it
  TryBc4Endpoints(values, 240, 0, best);
  EXPECT_EQ(best.e0, 1);
  // A clearly worse pair gives up and leaves the best.
  TryBc4Endpoints(values, 20, 10, best);
  EXPECT_EQ(best.e0, 1);
  EXPECT_EQ(best.error, first.error);
  // Every index is that of the nearest palette entry (lowest on ties).
  uint8_t palette[8];
  Bc4Palette(240, 0, palette);
  for (int t = 0; t < 16; ++t) {
    const int chosen = std::abs(int(values[t]) - palette[first.indices[t]]);
    for (int k = 0; k < 8; ++k) {
      const int d = std::abs(int(values[t]) - palette[k]);
      EXPECT_TRUE(d > chosen || (d == chosen && k >= first.indices[t])) << t << " " << k;
    }
  }
}

TEST(Bc4Decode, HandBuiltBlocks) {
  uint8_t indices[16], values[16];
  for (int t = 0; t < 16; ++t) indices[t] = uint8_t(t % 8);
  std::vector<uint8_t> block = MakeBc4Block(100, 30, indices);
  DecodeBc4Block(block.data(), values);
  const uint8_t eight[8] = {100, 30, 90, 80, 70, 60, 50, 40};
  for (int t = 0; t < 16; ++t) EXPECT_EQ(values[t], eight[t % 8]) << t;

  // Six-value mode, indices in reverse so the top bits of byte 7 are used.
  for (int t = 0; t < 16; ++t) indices[t] = uint8_t(7 - t % 8);
  block = MakeBc4Block(0, 255, indices);
  DecodeBc4Block(block.data(), values);
  const uint8_t six[8] = {0, 255, 51, 102, 153, 204, 0, 255};
  for (int t = 0; t < 16; ++t) EXPECT_EQ(values[t], six[7 - t % 8]) << t;

  // Only texel 15 takes index 7: bits 45..47, the top three bits of byte 7.
  std::fill(indices, indices + 16, 0);
  indices[15] = 7;
  block = MakeBc4Block(200, 100, indices);
  EXPECT_EQ(block[7], 0xE0);
  DecodeBc4Block(block.data(), values);
  for (int t = 0; t < 15; ++t) EXPECT_EQ(values[t], 200);
  EXPECT_EQ(values[15], (1 * 200 + 6 * 100 + 3) / 7);
}

TEST(Bc4RoundTrip, FlatAndTwoValueBlocksAreExact) {
  uint8_t values[16];
  for (uint32_t v = 0; v < 256; ++v) {
    std::fill(values, values + 16, uint8_t(v));
    EXPECT_EQ(RoundTrip(values), std::vector<uint8_t>(16, uint8_t(v))) << v;
  }
  std::mt19937 random(7);
  for (int n = 0; n < 300; ++n) {
    const uint8_t a = uint8_t(random()), b = uint8_t(random());
    for (int t = 0; t < 16; ++t) values[t] = (random() & 1) ? a : b;
    EXPECT_EQ(RoundTrip(values), std::vector<uint8_t>(values, values + 16)) << int(a) << " " << int(b);
  }
}

TEST(Bc4RoundTrip, ErrorStaysWithinHalfAPaletteStep) {
  std::mt19937 random(11);
  uint8_t values[16];
  for (int n = 0; n < 2000; ++n) {
    // Alternate smooth ramps, noise over a random range and noise that
    // includes the six-value mode's 0 and 255.
    const int lo = int(random() % 256), span = int(random() % (256 - lo));
    for (int t = 0; t < 16; ++t) {
      switch (n % 3) {
        case 0: values[t] = uint8_t(lo + span * t / 15); break;
        case 1: values[t] = uint8_t(lo + (span ? int(random() % (span + 1)) : 0)); break;
        default: values[t] = t == 0 ? 0 : t == 1 ? 255 : uint8_t(lo + (span ? int(random() % (span + 1)) : 0));
      }
    }
    const uint8_t vmin = *std::min_element(values, values + 16), vmax = *std::max_element(values, values + 16);
    const std::vector<uint8_t> decoded = RoundTrip(values);
    // Within the endpoints' span the palette step is at most (max - min) / 7;
    // the search may pull each endpoint in by up to 3.
    const int bound = (vmax - vmin) / 14 + 4;
    for (int t = 0; t < 16; ++t)
      ASSERT_LE(std::abs(int(decoded[t]) - int(values[t])), bound) << "block " << n << " texel " << t;
  }
}

TEST(BlockEntryPoints, EncodeByChannelsForEveryRow) {
  std::mt19937 random(5);
  for (const BlockFormat &row : BlockFormats) {
    SCOPED_TRACE(row.image_format);
    uint8_t texels[64];
    for (uint32_t t = 0; t < 16; ++t)
      for (uint32_t c = 0; c < row.channels; ++c)
        texels[t * row.channels + c] = uint8_t(20 * c + 8 * t + (random() % 5));
    uint8_t out[16];
    std::memset(out, 0xCD, sizeof(out));
    EncodeBlockByChannels(row, texels, out);

    uint8_t expected[16];
    std::memset(expected, 0xCD, sizeof(expected));
    if (row.channels == 4) {
      Bc7EncodeBlock(expected, texels, Bc7SharedEncoderParams());
    } else {
      for (uint32_t c = 0; c < row.channels; ++c) {
        uint8_t values[16];
        for (uint32_t t = 0; t < 16; ++t) values[t] = texels[t * row.channels + c];
        EncodeBc4Block(values, expected + 8 * c);
      }
    }
    // Exactly the row's block bytes are written.
    EXPECT_EQ(0, std::memcmp(out, expected, 16));
    for (uint32_t i = row.block_bytes; i < 16; ++i) EXPECT_EQ(out[i], 0xCD) << i;

    // Decoding the block gives the texels back closely.
    uint8_t decoded[64];
    DecodeBlocks(row, out, 4, 4, decoded);
    for (uint32_t i = 0; i < 16 * row.channels; ++i) EXPECT_LE(std::abs(int(decoded[i]) - int(texels[i])), 12) << i;
  }
}

TEST(BlockEntryPoints, TwoChannelBlockIsTwoBc4Blocks) {
  const BlockFormat &bc5 = *FindBlockFormat(ImageFormat_LuminanceAlphaBc5);
  uint8_t texels[32];
  for (int t = 0; t < 16; ++t) {
    texels[2 * t] = 40;  // channel 0 flat
    texels[2 * t + 1] = t < 8 ? 0 : 255;  // channel 1 two values
  }
  uint8_t out[16];
  EncodeBlockByChannels(bc5, texels, out);
  EXPECT_EQ(out[0], 40);
  EXPECT_EQ(out[1], 40);
  EXPECT_EQ(IndexField(out), 0u);
  EXPECT_EQ(out[8], 255);
  EXPECT_EQ(out[9], 0);
  EXPECT_EQ(IndexField(out + 8), 0x249249ull);  // texels 0..7 index 1, 8..15 index 0
}

TEST(BlockEntryPoints, DecodeBlocksPlacesTexelsAndDropsTheOverhang) {
  // A 5 x 3 level of two channels: 2 x 1 blocks. Block bx, channel c gets
  // endpoints (10 + 100 bx + 50 c, 0) and index t % 8 for texel t.
  const BlockFormat &bc5 = *FindBlockFormat(ImageFormat_LuminanceAlphaBc5);
  uint8_t indices[16];
  for (int t = 0; t < 16; ++t) indices[t] = uint8_t(t % 8);
  std::vector<uint8_t> blocks;
  for (int bx = 0; bx < 2; ++bx)
    for (int c = 0; c < 2; ++c) {
      const std::vector<uint8_t> b = MakeBc4Block(uint8_t(10 + 100 * bx + 50 * c), 0, indices);
      blocks.insert(blocks.end(), b.begin(), b.end());
    }
  std::vector<uint8_t> out(5 * 3 * 2 + 16, 0xEE);
  DecodeBlocks(bc5, blocks.data(), 5, 3, out.data());
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      for (uint32_t c = 0; c < 2; ++c) {
        uint8_t palette[8];
        Bc4Palette(uint8_t(10 + 100 * (x / 4) + 50 * c), 0, palette);
        const uint32_t t = 4 * y + x % 4;
        EXPECT_EQ(out[2 * (5 * y + x) + c], palette[t % 8]) << x << "," << y << " channel " << c;
      }
  for (size_t i = 30; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the level at " << i;

  // Width or height 0 writes nothing.
  std::vector<uint8_t> untouched(16, 0xEE);
  DecodeBlocks(bc5, blocks.data(), 0, 3, untouched.data());
  DecodeBlocks(bc5, blocks.data(), 5, 0, untouched.data());
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xEE));
}

TEST(BlockEntryPoints, ReservedBc7BlocksDecodeToTransparentBlack) {
  const BlockFormat &bc7 = *FindBlockFormat(ImageFormat_RgbaBc7);
  uint8_t blocks[32];
  std::memset(blocks, 0xFF, sizeof(blocks));
  blocks[0] = 0;  // block 0: reserved mode
  blocks[16] = 0x40;  // block 1: mode 6
  std::vector<uint8_t> out(8 * 2 * 4, 0xAA);
  DecodeBlocks(bc7, blocks, 8, 2, out.data());
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(out[4 * (8 * y + x) + c], 0) << x << "," << y;
  uint8_t mode6[64];
  ASSERT_TRUE(Bc7DecodeBlock(blocks + 16, mode6));
  for (uint32_t y = 0; y < 2; ++y) EXPECT_EQ(0, std::memcmp(&out[4 * (8 * y + 4)], mode6 + 16 * y, 16)) << y;
}

}  // namespace
