// The image kinds: names, channels, twins, texture formats and swizzles per
// kind, the block-format table and its lookups, GPU size estimates, size
// texts and the file name a kind gives an image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "images/image_formats.h"

using namespace emb_editor;

namespace {

// Swizzles are written in R, G, B, A order: {R, R, R, ONE} shows a one-channel texture as opaque
// grey, and {R, R, R, G} takes alpha from the second channel.
constexpr uint32_t I = ComponentSwizzle_Identity, R = ComponentSwizzle_R, G = ComponentSwizzle_G,
                   ONE = ComponentSwizzle_One;

// A block_vk_format of 0 doubles as "not a block kind", since the test derives the expected
// IsBlockFormat from it.
struct KindCase {
  ImageFormat kind;
  const char *name;
  uint32_t channels;
  ImageFormat twin;
  uint32_t texture_format;
  ImageSwizzle swizzle;
  uint32_t block_vk_format;
};

// The block kinds 6 to 9 name as twin the uncompressed kind with the same channels and share its
// texture format and swizzle: 8 has twin 2, so both rows list 16 and {R, R, R, G}. The other kinds
// are their own twins. Numbers outside the known kinds, such as 10, get four channels and an
// identity swizzle instead of failing.
const KindCase kKinds[] = {
    {0, "Unknown", 4, 0, 37, {I, I, I, I}, 0},
    {1, "RGBA", 4, 1, 37, {I, I, I, I}, 0},
    {2, "Luminance + Alpha", 2, 2, 16, {R, R, R, G}, 0},
    {3, "Luminance", 1, 3, 9, {R, R, R, ONE}, 0},
    {4, "Alpha", 1, 4, 9, {ONE, ONE, ONE, R}, 0},
    {5, "RGBA (raw)", 4, 5, 37, {I, I, I, I}, 0},
    {6, "Alpha (BC4)", 1, 4, 9, {ONE, ONE, ONE, R}, 139},
    {7, "Luminance (BC4)", 1, 3, 9, {R, R, R, ONE}, 139},
    {8, "Luminance + Alpha (BC5)", 2, 2, 16, {R, R, R, G}, 141},
    {9, "RGBA (BC7)", 4, 1, 37, {I, I, I, I}, 145},
    {10, "Unknown", 4, 10, 37, {I, I, I, I}, 0},
    {0xFFFFFFFFu, "Unknown", 4, 0xFFFFFFFFu, 37, {I, I, I, I}, 0},
};

TEST(ImageFormats, EveryKindHasItsNameChannelsTwinTextureFormatAndSwizzle) {
  for (const KindCase &c : kKinds) {
    SCOPED_TRACE(c.kind);
    EXPECT_STREQ(ImageFormatName(c.kind), c.name);
    EXPECT_EQ(ImageFormatChannels(c.kind), c.channels);
    EXPECT_EQ(ImageFormatTwin(c.kind), c.twin);
    EXPECT_EQ(ImageFormatVkFormat(c.kind), c.texture_format);
    EXPECT_EQ(ImageFormatSwizzle(c.kind), c.swizzle);
    EXPECT_EQ(IsBlockFormat(c.kind), c.block_vk_format != 0);
    EXPECT_EQ(BlockFormatVkFormat(c.kind), c.block_vk_format);
    EXPECT_EQ(BlockFormatTextureVkFormat(c.kind), c.block_vk_format);
    // A block kind keeps the channels of its twin.
    EXPECT_EQ(ImageFormatChannels(c.kind), ImageFormatChannels(ImageFormatTwin(c.kind)));
  }
}

TEST(ImageFormats, BlockFormatTableRowsAndLookups) {
  struct Row {
    ImageFormat kind;
    uint32_t vk, bytes, channels, model;
    const char *swizzle;
  };
  const Row rows[] = {
      {6, 139, 8, 1, 131, "111r"},
      {7, 139, 8, 1, 131, "rrr1"},
      {8, 141, 16, 2, 132, "rrrg"},
      {9, 145, 16, 4, 134, nullptr},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.kind);
    const BlockFormat *row = FindBlockFormat(r.kind);
    // A missing row ends the test here, because the checks below read through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->image_format, r.kind);
    EXPECT_EQ(row->ktx2_vk_format, r.vk);
    EXPECT_EQ(row->texture_vk_format, r.vk);
    EXPECT_EQ(row->block_bytes, r.bytes);
    EXPECT_EQ(row->channels, r.channels);
    EXPECT_EQ(row->dfd_color_model, r.model);
    if (r.swizzle)
      EXPECT_STREQ(row->swizzle, r.swizzle);
    else
      EXPECT_EQ(row->swizzle, nullptr);
    // The codecs write 8 bytes per channel, BC7 16.
    EXPECT_EQ(row->block_bytes, row->channels == 4 ? 16u : 8 * row->channels);
    EXPECT_EQ(row->channels, ImageFormatChannels(r.kind));
  }
  for (ImageFormat kind : {0u, 1u, 2u, 3u, 4u, 5u, 10u}) EXPECT_EQ(FindBlockFormat(kind), nullptr) << kind;

  // A BC4 file matches the first row, the alpha kind.
  EXPECT_EQ(FindBlockFormatByKtx2VkFormat(139), &BlockFormats[0]);
  EXPECT_EQ(FindBlockFormatByKtx2VkFormat(141), &BlockFormats[2]);
  EXPECT_EQ(FindBlockFormatByKtx2VkFormat(145), &BlockFormats[3]);
  // 140, 142 and 146 sit right beside formats of the table, so a lookup that accepted a range
  // instead of an exact match would fail here.
  for (uint32_t vk : {0u, 37u, 140u, 142u, 146u}) EXPECT_EQ(FindBlockFormatByKtx2VkFormat(vk), nullptr) << vk;
}

TEST(ImageFormats, ConvertibleKindsInMenuOrder) {
  uint32_t count = 0;
  const ImageFormat *kinds = ConvertibleFormatList(&count);
  ASSERT_EQ(count, 8u);
  // The menu does not follow the numbers: uncompressed kinds come first, and the raw kind 5 is not
  // offered.
  const ImageFormat expected[] = {1, 2, 3, 4, 9, 8, 7, 6};
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(kinds[i], expected[i]) << i;
}

// The estimate is the first level of all layers plus a third of that, rounded down. Kind 8 with 3
// layers of 16x8 has 4x2 blocks of 16 bytes, 128 per layer and 384 in all, so 384 + 128 = 512. The
// last case reaches 2^35 bytes before the third is added, so the sum needs 64 bits.
TEST(ImageFormats, GpuBytesOfAFullMipChain) {
  struct Case {
    ImageFormat kind;
    uint32_t layers, width, height;
    uint64_t bytes;
  };
  const Case cases[] = {
      {9, 1, 5, 5, 85},  // 4 blocks of 16 bytes = 64, + 21
      {1, 1, 256, 256, 349525},  // 262144 + 87381
      {6, 1, 4, 4, 10},  // one 8-byte block: 8 + 2
      {8, 3, 16, 8, 3 * 8 * 16 + 3 * 8 * 16 / 3},
      {2, 2, 10, 10, 400 + 133},  // two channels
      {3, 1, 7, 3, 21 + 7},  // one channel
      {5, 1, 2, 2, 16 + 5},  // raw: four channels
      {9, 0, 64, 64, 0},
      {7, 4096, 4096, 4096, uint64_t(1024) * 1024 * 8 * 4096 + uint64_t(1024) * 1024 * 8 * 4096 / 3},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ImageFormatGpuBytes(c.kind, c.layers, c.width, c.height), c.bytes)
        << c.kind << " " << c.layers << " " << c.width << "x" << c.height;
}

TEST(ImageFormats, SizeTextsSwitchToMegabytesAtOneMebibyte) {
  EXPECT_STREQ(ImageByteSizeText(349525).c_str(), "341.3 KB");
  EXPECT_STREQ(ImageByteSizeText(0).c_str(), "0.0 KB");
  // The unit is chosen from the byte count before rounding: one byte short of the limit is
  // 1023.999 KB, which prints as 1024.0 KB and not as 1.0 MB.
  EXPECT_STREQ(ImageByteSizeText(1048575).c_str(), "1024.0 KB");
  EXPECT_STREQ(ImageByteSizeText(1048576).c_str(), "1.0 MB");
  EXPECT_STREQ(ImageByteSizeText(uint64_t(5) << 30).c_str(), "5120.0 MB");
}

// A known extension is replaced whatever its case, and just the last one, so "spark.png.png"
// becomes "spark.png.ktx2". An unknown one such as ".gif" counts as part of the name and the new
// extension is added after it. A dot in a folder name is no extension, with either kind of slash.
TEST(ImageFormats, FileNameForAKind) {
  struct Case {
    const char *name;
    ImageFormat kind;
    const char *expected;
  };
  const Case cases[] = {
      {"flare.PNG", 9, "flare.ktx2"},
      {"flare.gif", 1, "flare.gif.png"},
      {".hidden", 1, ".hidden.png"},
      {"dir.old/spark", 1, "dir.old/spark.png"},
      {"dir.old\\spark", 2, "dir.old\\spark.png"},
      {"dir/spark.Ktx2", 3, "dir/spark.png"},
      {"spark.ktx", 4, "spark.png"},
      {"spark.JPEG", 6, "spark.ktx2"},
      {"spark.jpg", 7, "spark.ktx2"},
      {"spark.bmp", 8, "spark.ktx2"},
      {"spark.tga", 9, "spark.ktx2"},
      {"spark.png", 1, "spark.png"},
      {"spark.png.png", 9, "spark.png.ktx2"},
      {"spark.", 1, "spark..png"},
      {"spark", 9, "spark.ktx2"},
      {"", 1, ".png"},
      {"spark.png", 5, "spark.png"},  // raw and unknown kinds keep the name
      {"spark.png", 0, "spark.png"},
      {"spark.png", 10, "spark.png"},
  };
  for (const Case &c : cases) EXPECT_STREQ(ImageFileNameForFormat(c.name, c.kind).c_str(), c.expected) << c.name;
}

TEST(ImageFormats, LongFileNamesKeepTheirNewExtension) {
  const std::string stem(300, 'a');
  // The result holds 255 characters, so the stem is cut to make room for the extension: 251 + 4
  // for ".png", 250 + 5 for ".ktx2". Cutting the finished name instead would lose the extension.
  const emb_str256 png = ImageFileNameForFormat((stem + ".tga").c_str(), 1);
  EXPECT_EQ(png.length(), 255u);
  EXPECT_EQ(std::string(png.c_str()), std::string(251, 'a') + ".png");
  const emb_str256 ktx = ImageFileNameForFormat(stem.c_str(), 9);
  EXPECT_EQ(std::string(ktx.c_str()), std::string(250, 'a') + ".ktx2");
  // Kinds that keep the name cut it to 255 characters.
  EXPECT_EQ(ImageFileNameForFormat(stem.c_str(), 5).length(), 255u);
}

}  // namespace
