// The BC7 decoder on blocks written bit by bit from the format's layout of
// each mode, and the format tables' own consistency.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <xxhash.h>

#include "images/bc7.h"

using namespace emb_editor;

namespace {

// Writes fields into a block as the format's little-endian bit stream.
struct BlockBits {
  // Must start zeroed, because put() only ORs in the set bits and skips the clear ones.
  uint8_t bytes[16] = {};
  uint32_t position = 0;
  // Appends the low `count` bits of `value`, lowest bit first, and ignores any higher bits. After
  // one bit has been written, put(1, 4) sets bit 1 of byte 0 and moves the position to 5. A count
  // of 0 writes nothing, so absent fields need no special case in write_block().
  void put(uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, ++position)
      if ((value >> i) & 1) bytes[position / 8] |= uint8_t(1u << (position % 8));
  }
};

// Field widths of every mode as the format lists them.
struct Layout {
  uint32_t subsets, partition_bits, rotation_bits, selector_bits, colour_bits, alpha_bits;
  uint32_t pbits;  // 0 none, 1 per endpoint, 2 per subset
  uint32_t index_bits, second_index_bits;
};
// The row number is the mode. Each row has to add up to 128 bits. Mode 6, for example, takes 7
// mode bits, 2 * (3 * 7 + 7) = 56 endpoint bits, 2 p-bits and 16 * 4 - 1 = 63 index bits.
const Layout kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 3, 0}, {2, 6, 0, 0, 6, 0, 2, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 2, 0}, {2, 6, 0, 0, 7, 0, 1, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 2, 2}, {1, 0, 0, 0, 7, 7, 1, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 2, 0},
};

const uint32_t *weights(uint32_t bits) { return bits == 2 ? Bc7Weights2 : bits == 3 ? Bc7Weights3 : Bc7Weights4; }

// With one subset the partition is not looked up and every texel belongs to subset 0.
uint32_t subset(uint32_t subsets, uint32_t partition, uint32_t t) {
  return subsets == 2 ? Bc7PartitionTable2[partition][t] : subsets == 3 ? Bc7PartitionTable3[partition][t] : 0;
}
// The texel whose index is stored one bit short for subset `s`. Subset 0 uses texel 0 in every
// partition, so only the later subsets need a table. `s` must be below `subsets`.
uint32_t anchor(uint32_t subsets, uint32_t partition, uint32_t s) {
  if (s == 0) return 0;
  if (subsets == 2) return Bc7AnchorTable2[partition];
  return s == 1 ? Bc7AnchorTable3Second[partition] : Bc7AnchorTable3Third[partition];
}

// The content of a block before it is written: raw field values.
struct Fields {
  uint32_t mode = 0, partition = 0, rotation = 0, selector = 0;
  // Indexed by subset, endpoint and channel; entries the mode has no room for are left out of the
  // block.
  uint32_t ends[3][2][4] = {};  // raw endpoint values, without the p-bit
  // Indexed by subset and endpoint. Where the mode has one p-bit per subset, only entry 0 of the
  // pair is written and read.
  uint32_t pbits[3][2] = {};
  // The primary set uses the layout's index_bits. The secondary set counts only in modes 4 and 5,
  // which have two index sets.
  uint8_t primary[16] = {}, secondary[16] = {};
};

// Lays the fields out in the order of the format. The result comes back through `out` because
// ASSERT_EQ can only be used in a function returning void.
void write_block(const Fields &f, uint8_t out[16]) {
  const Layout &l = kModes[f.mode];
  BlockBits bits;
  // The mode is stored in unary, as `mode` zero bits and then a one. Mode 6 becomes the seven bits
  // of 0x40, mode 0 a single set bit.
  bits.put(1u << f.mode, f.mode + 1);
  bits.put(f.partition, l.partition_bits);
  bits.put(f.rotation, l.rotation_bits);
  bits.put(f.selector, l.selector_bits);
  // The channel is the outermost loop: all reds of all subsets come first, then all greens, and so
  // on. Swapping the loops would still give 128 bits, but the decoder would read mixed-up
  // endpoints.
  for (uint32_t c = 0; c < 4; ++c)
    for (uint32_t s = 0; s < l.subsets; ++s)
      for (uint32_t e = 0; e < 2; ++e) bits.put(f.ends[s][e][c], c < 3 ? l.colour_bits : l.alpha_bits);
  for (uint32_t s = 0; s < l.subsets; ++s)
    for (uint32_t e = 0; e < (l.pbits == 1 ? 2u : l.pbits == 2 ? 1u : 0u); ++e) bits.put(f.pbits[s][e], 1);
  auto put_indices = [&](const uint8_t *indices, uint32_t n) {
    for (uint32_t t = 0; t < 16; ++t) {
      bool is_anchor = false;
      // An anchor's index loses its top bit, so that bit has to be 0 in the fields or the block
      // would mean something else. random_fields() masks it. A mode with two index sets has one
      // subset, so only texel 0 is shortened in each set.
      for (uint32_t s = 0; s < l.subsets; ++s) is_anchor |= anchor(l.subsets, f.partition, s) == t;
      bits.put(indices[t], is_anchor ? n - 1 : n);
    }
  };
  put_indices(f.primary, l.index_bits);
  if (l.second_index_bits) put_indices(f.secondary, l.second_index_bits);
  // A wrong width in kModes shows up here, before any decoding, as a total other than 128.
  ASSERT_EQ(bits.position, 128u) << "mode " << f.mode;
  std::memcpy(out, bits.bytes, 16);
}

// What the texels of `f` must decode to.
void expected_texels(const Fields &f, uint8_t out[64]) {
  const Layout &l = kModes[f.mode];
  // Widens a raw endpoint value to eight bits. The p-bit, if there is one, becomes the new lowest
  // bit and adds one to the width.
  auto unquantise = [&](uint32_t s, uint32_t e, uint32_t c) -> uint32_t {
    uint32_t n = c < 3 ? l.colour_bits : l.alpha_bits;
    // Modes that store no alpha are opaque.
    if (n == 0) return 255;
    uint32_t v = f.ends[s][e][c];
    if (l.pbits) {
      v = (v << 1) | f.pbits[s][l.pbits == 2 ? 0 : e];
      ++n;
    }
    // Moves the value to the top of the byte and fills the gap with its own high bits, so that the
    // largest value reaches 255. Red 15 with p-bit 0 is 30 in five bits: 30 << 3 = 240, and 240 |
    // 240 >> 5 = 247. An 8-bit alpha passes through unchanged.
    v <<= 8 - n;
    return v | (v >> n);
  };
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t s = subset(l.subsets, f.partition, t);
    for (uint32_t c = 0; c < 4; ++c) {
      uint32_t w;
      if (!l.second_index_bits) {
        w = weights(l.index_bits)[f.primary[t]];
      } else {
        // Selector 0 gives colour the primary set and alpha the secondary one; selector 1
        // exchanges them. Mode 5 has no selector bit, so there it stays 0.
        const bool colour_secondary = f.selector == 1;
        const bool use_secondary = c < 3 ? colour_secondary : !colour_secondary;
        w = use_secondary ? weights(l.second_index_bits)[f.secondary[t]] : weights(l.index_bits)[f.primary[t]];
      }
      // The weights run from 0 to 64, and the 32 rounds to nearest before the division by 64.
      // Between 0 and 255, a weight of 4 gives (1020 + 32) >> 6 = 16.
      out[4 * t + c] = uint8_t((unquantise(s, 0, c) * (64 - w) + unquantise(s, 1, c) * w + 32) >> 6);
    }
    // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It has to come after the
    // interpolation, since until then each channel must keep the weights of the index set it was
    // stored with.
    if (f.rotation) std::swap(out[4 * t + 3], out[4 * t + f.rotation - 1]);
  }
}

// Draws values that fit their fields, so that write_block() loses nothing. The draws come in a
// fixed order from the caller's generator, which makes a failing trial repeatable.
Fields random_fields(uint32_t mode, std::mt19937 &rng) {
  const Layout &l = kModes[mode];
  Fields f;
  f.mode = mode;
  f.partition = l.partition_bits ? rng() % (1u << l.partition_bits) : 0;
  f.rotation = l.rotation_bits ? rng() % 4 : 0;
  f.selector = l.selector_bits ? rng() % 2 : 0;
  for (uint32_t s = 0; s < l.subsets; ++s)
    for (uint32_t e = 0; e < 2; ++e) {
      for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t n = c < 3 ? l.colour_bits : l.alpha_bits;
        f.ends[s][e][c] = n ? rng() % (1u << n) : 0;
      }
      f.pbits[s][e] = l.pbits ? rng() % 2 : 0;
    }
  if (l.pbits == 2)
    for (uint32_t s = 0; s < l.subsets; ++s) f.pbits[s][1] = f.pbits[s][0];
  // For n = 2 the anchor mask is 1, so an index of 3 becomes 1.
  auto fill = [&](uint8_t *indices, uint32_t n, uint32_t subsets, uint32_t partition) {
    for (uint32_t t = 0; t < 16; ++t) indices[t] = uint8_t(rng() % (1u << n));
    // Anchor indices have an implied top bit of 0.
    for (uint32_t s = 0; s < subsets; ++s) indices[anchor(subsets, partition, s)] &= uint8_t((1u << (n - 1)) - 1);
  };
  fill(f.primary, l.index_bits, l.subsets, f.partition);
  // The secondary set has a single subset, so its only anchor is texel 0.
  if (l.second_index_bits) fill(f.secondary, l.second_index_bits, 1, 0);
  return f;
}

TEST(Bc7Tables, PartitionsAndAnchorsAgree) {
  for (uint32_t p = 0; p < 64; ++p) {
    // Texel 0 always belongs to subset 0, every anchor to its own subset.
    EXPECT_EQ(Bc7PartitionTable2[p][0], 0) << p;
    EXPECT_EQ(Bc7PartitionTable3[p][0], 0) << p;
    // If an anchor lay in another subset, the index with the missing bit would be expected at the
    // wrong texel and all later indices would shift.
    EXPECT_EQ(Bc7PartitionTable2[p][Bc7AnchorTable2[p]], 1) << p;
    EXPECT_EQ(Bc7PartitionTable3[p][Bc7AnchorTable3Second[p]], 1) << p;
    EXPECT_EQ(Bc7PartitionTable3[p][Bc7AnchorTable3Third[p]], 2) << p;
    // Subset numbers are used to index endpoint arrays, so the range matters as much as the
    // layout.
    for (uint32_t t = 0; t < 16; ++t) {
      EXPECT_LE(Bc7PartitionTable2[p][t], 1) << p;
      EXPECT_LE(Bc7PartitionTable3[p][t], 2) << p;
    }
  }
}

TEST(Bc7Tables, TwoSubsetPartitionsMatchTheirBitMasks) {
  // The same table in its other common form: bit t set when texel t is in
  // subset 1.
  const uint16_t masks[64] = {
      0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
      0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
      0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
      0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
      0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
  };
  for (uint32_t p = 0; p < 64; ++p) {
    uint32_t mask = 0;
    // Texel 0 is the lowest bit. Partition 13, with its two lower rows in subset 1, gives 0xFF00.
    for (uint32_t t = 0; t < 16; ++t) mask |= uint32_t(Bc7PartitionTable2[p][t]) << t;
    EXPECT_EQ(mask, masks[p]) << "partition " << p;
  }
}

// 2048 blocks of random bits, 256 per mode. Their texels were checked once,
// block for block, against an independent BC7 decoder (Pillow's, reading the
// same blocks from a DDS file); the hash pins that output.
TEST(Bc7Decode, RandomBlocksMatchAnIndependentDecoder) {
  // The standard fixes the output of mt19937 for a given seed, so the blocks are the same on every
  // platform. Changing the seed, the number of blocks or the order of the draws invalidates the
  // hash below.
  std::mt19937 rng(42);
  std::vector<uint8_t> texels(2048 * 64);
  for (uint32_t i = 0; i < 2048; ++i) {
    uint8_t block[16];
    for (uint8_t &b : block) b = uint8_t(rng());
    const uint32_t mode = i % 8;
    // Shifts the random bits clear of the mode prefix and sets the mode bit. With mode 2, 0xFF
    // becomes 0xFC; with mode 7 nothing random is left and the byte is 0x80.
    block[0] = uint8_t((block[0] << (mode + 1)) | (1u << mode));
    ASSERT_TRUE(Bc7DecodeBlock(block, texels.data() + 64 * i));
  }
  EXPECT_EQ(XXH64(texels.data(), texels.size(), 0), 0x44e4d987e5f265d7ull);
}

TEST(Bc7Decode, ReservedModeLeavesTheTexelsUntouched) {
  uint8_t block[16];
  std::memset(block, 0xFF, sizeof block);
  // A first byte without a set bit names no mode. The other bytes stay 0xFF, so the refusal must
  // come from this byte and not from an all-zero block.
  block[0] = 0;
  uint8_t texels[64];
  std::memset(texels, 0xAB, sizeof texels);
  EXPECT_FALSE(Bc7DecodeBlock(block, texels));
  for (uint8_t v : texels) ASSERT_EQ(v, 0xAB);
}

// Every mode, with random field contents: the decoder reads each field where
// the format puts it and interpolates with the format's weights.
TEST(Bc7Decode, EveryModeMatchesItsLayout) {
  // One generator runs through all modes, so changing the number of trials also changes the
  // content that later modes get.
  std::mt19937 rng(7);
  for (uint32_t mode = 0; mode < 8; ++mode)
    for (int trial = 0; trial < 200; ++trial) {
      const Fields f = random_fields(mode, rng);
      uint8_t block[16], expected[64], texels[64];
      write_block(f, block);
      expected_texels(f, expected);
      ASSERT_TRUE(Bc7DecodeBlock(block, texels));
      ASSERT_EQ(std::memcmp(texels, expected, 64), 0)
          << "mode " << mode << " partition " << f.partition << " rotation " << f.rotation << " trial " << trial;
    }
}

TEST(Bc7Decode, ModeIsTheLowestSetBitOfTheFirstByte) {
  // 0x03: mode 0 (bit 0), with bit 1 the low bit of the 4-bit partition.
  Fields f;
  f.mode = 0;
  f.partition = 1;
  // Both endpoints of the subset are equal, so the indices do not affect the red value.
  f.ends[1][0][0] = 15;  // subset 1, first endpoint, red
  f.ends[1][1][0] = 15;
  uint8_t block[16], texels[64];
  write_block(f, block);
  // Two low bits are set, so a decoder that took the highest one would read mode 1 here.
  ASSERT_EQ(block[0], 0x03);
  ASSERT_TRUE(Bc7DecodeBlock(block, texels));
  for (uint32_t t = 0; t < 16; ++t) {
    const uint8_t red = Bc7PartitionTable3[1][t] == 1 ? 0xF7 : 0x00;  // 15 << 1 | 0 as five bits
    EXPECT_EQ(texels[4 * t], red) << t;
    EXPECT_EQ(texels[4 * t + 3], 255);
  }
}

TEST(Bc7Decode, Mode7HasTwoSubsetsWithAlpha) {
  Fields f;
  f.mode = 7;
  f.partition = 13;  // rows 0-1 subset 0, rows 2-3 subset 1
  f.ends[0][0][3] = f.ends[0][1][3] = 31;
  f.pbits[0][0] = f.pbits[0][1] = 1;  // alpha 63 of 6 bits: 255
  f.ends[1][0][3] = f.ends[1][1][3] = 8;
  uint8_t block[16], texels[64];
  write_block(f, block);
  ASSERT_EQ(block[0], 0x80);
  ASSERT_TRUE(Bc7DecodeBlock(block, texels));
  // Equal alphas at both endpoints make the indices irrelevant. In subset 1, 8 with p-bit 0 is 16,
  // and 16 << 2 | 64 >> 6 = 65.
  for (uint32_t t = 0; t < 16; ++t) EXPECT_EQ(texels[4 * t + 3], t < 8 ? 255 : 0x41) << t;  // 16 of 6 bits: 01000001
}

TEST(Bc7Decode, Mode5RotationOneExchangesAlphaAndRed) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20; ++trial) {
    // The rotation drawn here is overwritten. The two blocks then differ only in their rotation
    // field, so any difference in the texels comes from the exchange.
    Fields f = random_fields(5, rng);
    f.rotation = 0;
    uint8_t block[16], plain[64], rotated[64];
    write_block(f, block);
    ASSERT_TRUE(Bc7DecodeBlock(block, plain));
    f.rotation = 1;
    write_block(f, block);
    ASSERT_TRUE(Bc7DecodeBlock(block, rotated));
    for (uint32_t t = 0; t < 16; ++t) {
      EXPECT_EQ(rotated[4 * t + 0], plain[4 * t + 3]);
      EXPECT_EQ(rotated[4 * t + 1], plain[4 * t + 1]);
      EXPECT_EQ(rotated[4 * t + 2], plain[4 * t + 2]);
      EXPECT_EQ(rotated[4 * t + 3], plain[4 * t + 0]);
    }
  }
}

TEST(Bc7Decode, Mode4IndexSelectorGivesColourTheThreeBitSet) {
  Fields f;
  f.mode = 4;
  f.selector = 1;
  f.ends[0][1][0] = f.ends[0][1][1] = f.ends[0][1][2] = 31;  // colour 0 -> 255
  f.ends[0][1][3] = 63;  // alpha 0 -> 255
  for (uint32_t t = 0; t < 16; ++t) {
    f.primary[t] = uint8_t(t % 4);  // 2-bit set: alpha
    f.secondary[t] = uint8_t(t % 8);  // 3-bit set: colour
  }
  // Texel 0 is the anchor of both sets, so its indices must have a clear top bit.
  f.primary[0] = f.secondary[0] = 0;
  uint8_t block[16], texels[64];
  write_block(f, block);
  ASSERT_TRUE(Bc7DecodeBlock(block, texels));
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t colour_w = Bc7Weights3[f.secondary[t]], alpha_w = Bc7Weights2[f.primary[t]];
    // The first endpoint is 0, which leaves only the second term of the interpolation. A full
    // weight of 64 gives (16320 + 32) >> 6 = 255.
    EXPECT_EQ(texels[4 * t], (255 * colour_w + 32) >> 6) << t;
    EXPECT_EQ(texels[4 * t + 3], (255 * alpha_w + 32) >> 6) << t;
  }
}

TEST(Bc7Decode, ModesWithoutAlphaDecodeOpaque) {
  std::mt19937 rng(3);
  for (uint32_t mode = 0; mode < 4; ++mode)
    for (int trial = 0; trial < 50; ++trial) {
      uint8_t block[16], texels[64];
      for (uint8_t &b : block) b = uint8_t(rng());
      block[0] = uint8_t((block[0] << (mode + 1)) | (1u << mode));
      ASSERT_TRUE(Bc7DecodeBlock(block, texels));
      for (uint32_t t = 0; t < 16; ++t) ASSERT_EQ(texels[4 * t + 3], 255) << "mode " << mode;
    }
}

TEST(Bc7Decode, HandWorkedMode6Block) {
  // Endpoints (0, 0, 0, 0) and (127, 127, 127, 127) with p-bits 0 and 1:
  // 0 and 255 after expansion; the index is the texel number.
  Fields f;
  f.mode = 6;
  // 127 with p-bit 1 is 255 in eight bits, and 0 with p-bit 0 stays 0, so the texels run over the
  // whole range.
  for (int c = 0; c < 4; ++c) f.ends[0][1][c] = 127;
  f.pbits[0][1] = 1;
  for (uint32_t t = 0; t < 16; ++t) f.primary[t] = uint8_t(t);
  f.primary[0] = 0;
  uint8_t block[16], texels[64];
  write_block(f, block);
  ASSERT_TRUE(Bc7DecodeBlock(block, texels));
  const uint8_t expected[16] = {0, 16, 36, 52, 68, 84, 104, 120, 135, 151, 171, 187, 203, 219, 239, 255};
  for (uint32_t t = 0; t < 16; ++t)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(texels[4 * t + c], expected[t]) << t;
}

}  // namespace
