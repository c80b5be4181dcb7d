// Images and samplers on a validated lavapipe device: the format table,
// creation with pooled or dedicated memory and default views, upload and
// read-back, mip chains by blits, mip copies, deferred release, bindless
// indexes with the default images behind released slots, samplers and
// their cache, and the debug font. The fixture requires a clean shutdown
// without layer messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "orzo/images/image_fixture.h"
#include "release/release_internal.h"

namespace {

// The fixed seed gives the same bytes on every run, so a failing comparison can be repeated. Each
// byte is the low eight bits of one generated number.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t &b : bytes) b = uint8_t(random());
  return bytes;
}

// ---------------------------------------------------------------------------
// Without a device

TEST(OrzoImageFormats, TheTableGivesChannelsPixelSizesAndBlocks) {
  // What the table must answer for one VkFormat number.
  struct Row {
    uint32_t format, channels, bytes_per_pixel, block_width, block_height, bytes_per_block;
  };
  // Block-compressed formats have 0 bytes per pixel and are measured by block instead. An unlisted
  // format has no channels and no bytes but still a 1 x 1 block, so dividing by the block size
  // stays defined.
  const Row rows[] = {
      {9, 1, 1, 1, 1, 1},
      {15, 1, 1, 1, 1, 1},
      {16, 2, 2, 1, 1, 2},
      {22, 2, 2, 1, 1, 2},
      {23, 3, 3, 1, 1, 3},
      {36, 3, 3, 1, 1, 3},
      {37, 4, 4, 1, 1, 4},
      {50, 4, 4, 1, 1, 4},
      {76, 1, 2, 1, 1, 2},
      {83, 2, 4, 1, 1, 4},
      {90, 3, 6, 1, 1, 6},
      {97, 4, 8, 1, 1, 8},
      {100, 1, 4, 1, 1, 4},
      {103, 2, 8, 1, 1, 8},
      {106, 3, 12, 1, 1, 12},
      {109, 4, 16, 1, 1, 16},
      {131, 3, 0, 4, 4, 8},
      {134, 4, 0, 4, 4, 8},
      {138, 4, 0, 4, 4, 16},
      {139, 1, 0, 4, 4, 8},
      {142, 2, 0, 4, 4, 16},
      {144, 3, 0, 4, 4, 16},
      {146, 4, 0, 4, 4, 16},
      {149, 4, 0, 4, 4, 8},
      {153, 1, 0, 4, 4, 8},
      {156, 2, 0, 4, 4, 16},
      {157, 4, 0, 4, 4, 16},
      {159, 4, 0, 5, 4, 16},
      {162, 4, 0, 5, 5, 16},
      {172, 4, 0, 8, 8, 16},
      {173, 4, 0, 10, 5, 16},
      {184, 4, 0, 12, 12, 16},
      // Unlisted formats.
      {1, 0, 0, 1, 1, 0},
      {8, 0, 0, 1, 1, 0},
      {124, 0, 0, 1, 1, 0},
      {185, 0, 0, 1, 1, 0},
      {1000, 0, 0, 1, 1, 0},
  };
  for (const Row &r : rows) {
    orzo_format_info f = orzo_GetFormatInfo(r.format);
    EXPECT_EQ(f.channels, r.channels) << r.format;
    EXPECT_EQ(f.bytes_per_pixel, r.bytes_per_pixel) << r.format;
    EXPECT_EQ(f.block_width, r.block_width) << r.format;
    EXPECT_EQ(f.block_height, r.block_height) << r.format;
    EXPECT_EQ(f.bytes_per_block, r.bytes_per_block) << r.format;
  }
  // Blocks at the edge count whole: 10 texels need 3 blocks of 4, so 10 x 10 takes 3 x 3 x 8 = 72
  // bytes, not the 50 that its area alone would give.
  EXPECT_EQ(orzo_FormatByteSize(VK_FORMAT_BC1_RGB_UNORM_BLOCK, 10, 10, 1), 72u) << "3 x 3 blocks of 8 bytes";
  EXPECT_EQ(orzo_FormatByteSize(VK_FORMAT_BC7_UNORM_BLOCK, 4, 4, 1), 16u);
  EXPECT_EQ(orzo_FormatByteSize(VK_FORMAT_R8G8B8A8_UNORM, 3, 5, 1), 60u);
  EXPECT_EQ(orzo_FormatByteSize(VK_FORMAT_R16G16B16A16_SFLOAT, 4, 4, 2), 256u);
}

TEST(OrzoImageRules, MipCountsDedicatedMemoryAndViewTypes) {
  // The longer side decides, halved and rounded down until it reaches 1. For 100 x 60 that is 100,
  // 50, 25, 12, 6, 3, 1, which makes 7 levels; the short side simply stays at 1 once it gets
  // there.
  EXPECT_EQ(orzo__full_mip_count(1024, 512), 11u);
  EXPECT_EQ(orzo__full_mip_count(1, 1), 1u);
  EXPECT_EQ(orzo__full_mip_count(100, 60), 7u);
  EXPECT_EQ(orzo__full_mip_count(1, 300), 9u);

  // 4 MiB. The limit is inclusive: exactly this size gets memory of its own and one byte less does
  // not. Each of the three flags forces dedicated memory alone, even for 4096 bytes.
  const uint64_t threshold = 4ull << 20;
  EXPECT_TRUE(orzo__image_wants_dedicated(threshold, threshold, false, false, false));
  EXPECT_FALSE(orzo__image_wants_dedicated(threshold - 1, threshold, false, false, false));
  EXPECT_TRUE(orzo__image_wants_dedicated(4096, threshold, true, false, false)) << "Vulkan prefers it";
  EXPECT_TRUE(orzo__image_wants_dedicated(4096, threshold, false, true, false)) << "Vulkan requires it";
  EXPECT_TRUE(orzo__image_wants_dedicated(4096, threshold, false, false, true)) << "host-visible";

  // The shape and flags of an image, with the view type its default view must get.
  struct ViewCase {
    uint32_t depth, layers, flags;
    VkImageViewType type;
  };
  // A single layer becomes an array view only when the flag asks for it, while several layers do
  // so by themselves. With the cube flag, 6 layers are one cube and 12 are an array of two. A
  // depth above 1 wins over the cube flag, as the last row shows.
  const ViewCase views[] = {
      {1, 1, 0, VK_IMAGE_VIEW_TYPE_2D},
      {1, 1, ORZO_IMAGE_ARRAY_VIEW, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
      {1, 4, 0, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
      {1, 6, ORZO_IMAGE_CUBE, VK_IMAGE_VIEW_TYPE_CUBE},
      {1, 12, ORZO_IMAGE_CUBE, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY},
      {8, 1, ORZO_IMAGE_CUBE, VK_IMAGE_VIEW_TYPE_3D},
  };
  for (const ViewCase &v : views) {
    orzo_image_info info = orzo_CreateImageInfo(8, 8);
    info.depth = v.depth;
    info.layers = v.layers;
    info.flags = v.flags;
    EXPECT_EQ(orzo__default_view_type(&info), v.type) << v.depth << " " << v.layers << " " << v.flags;
  }
}

TEST(OrzoImageDescriptions, DefaultsSwizzlesAndSamplerPresets) {
  orzo_image_info info = orzo_CreateImageInfo(640, 480);
  EXPECT_EQ(info.width, 640u);
  EXPECT_EQ(info.height, 480u);
  EXPECT_EQ(info.depth, 1u);
  EXPECT_EQ(info.mip_levels, 1u);
  EXPECT_EQ(info.layers, 1u);
  EXPECT_EQ(info.format, uint32_t(VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.reserved, 1u);
  // The numbers are VkComponentSwizzle values: 2 reads as constant one, 3 as red, 4 as green. The
  // first call thus gives white with red as alpha, the second gives red as grey with green as
  // alpha.
  orzo_Swizzle111R(&info);
  EXPECT_EQ(std::vector<uint32_t>(info.swizzle, info.swizzle + 4), (std::vector<uint32_t>{2, 2, 2, 3}));
  orzo_SwizzleRRRG(&info);
  EXPECT_EQ(std::vector<uint32_t>(info.swizzle, info.swizzle + 4), (std::vector<uint32_t>{3, 3, 3, 4}));

  orzo_sampler_info clamp, repeat;
  orzo_CreateSamplerInfoClampToEdge(&clamp);
  orzo_CreateSamplerInfoRepeat(&repeat);
  // The presets agree in all these fields; what separates them is the address mode checked after
  // the loop.
  for (const orzo_sampler_info *s : {&clamp, &repeat}) {
    EXPECT_EQ(s->mag_filter, uint32_t(VK_FILTER_LINEAR));
    EXPECT_EQ(s->min_filter, uint32_t(VK_FILTER_LINEAR));
    EXPECT_EQ(s->mipmap_mode, uint32_t(VK_SAMPLER_MIPMAP_MODE_LINEAR));
    EXPECT_EQ(s->anisotropy_enable, 0u);
    EXPECT_EQ(s->max_anisotropy, 1.0f);
    EXPECT_EQ(s->compare_enable, 0u);
    EXPECT_EQ(s->compare_op, uint32_t(VK_COMPARE_OP_ALWAYS));
    EXPECT_EQ(s->max_lod, 14.0f);
  }
  // As VkSamplerAddressMode values, 2 is clamp to edge and 0 is repeat.
  EXPECT_EQ(clamp.address_mode_u, 2u);
  EXPECT_EQ(clamp.address_mode_w, 2u);
  EXPECT_EQ(repeat.address_mode_v, 0u);
}

TEST(OrzoDebugFont, GlyphsExpandMirroredIntoOneLayerEach) {
  // 96 glyphs of 8 x 8 texels at one byte each: 96 x 64 = 6144.
  uint8_t texels[6144];
  orzo__expand_debug_font(texels);
  // "A" (65) is layer 33; bit 7 of a row (the leftmost pixel) is texel 7.
  const uint8_t *a = texels + 64 * (65 - 32);
  // Each bit of a glyph row turns into a whole byte, 0 or 255, with bit x going to texel x.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(a[y * 8 + x], ((orzo__debug_font_glyphs[33][y] >> x) & 1) ? 255 : 0) << x << "," << y;
  // The loop above compares the expansion with the table, so this pins the table itself. 0x38 has
  // bits 3, 4 and 5 set, which makes those three texels of the top row 255.
  EXPECT_EQ(orzo__debug_font_glyphs[33][0], 0x38) << "the top of the A";
  // The space is empty, glyph 95 is the solid block.
  EXPECT_TRUE(std::all_of(texels, texels + 64, [](uint8_t t) { return t == 0; }));
  // Layer 95 is the last one and runs from byte 6080 to the end of the array.
  EXPECT_TRUE(std::all_of(texels + 64 * 95, texels + 6144, [](uint8_t t) { return t == 255; }));
  // Every printable glyph but the space has pixels.
  for (uint32_t g = 1; g < 95; ++g)
    EXPECT_TRUE(std::any_of(texels + 64 * g, texels + 64 * (g + 1), [](uint8_t t) { return t; })) << g;
}

// ---------------------------------------------------------------------------
// On a device

TEST_F(OrzoImageTest, UploadThenReadBackIsByteIdentical) {
  LeakCheckPause pause;
  struct Case {
    uint32_t format, width, height;
  };
  // Pixels of 4, 1 and 8 bytes are covered. The first three images are not square, so swapped
  // sides would show, and the first has rows of 37 x 4 = 148 bytes, 2812 bytes in all.
  const Case cases[] = {{VK_FORMAT_R8G8B8A8_UNORM, 37, 19},
                        {VK_FORMAT_R8_UNORM, 64, 3},
                        {VK_FORMAT_R16G16B16A16_SFLOAT, 5, 7},
                        {VK_FORMAT_R32G32_SFLOAT, 16, 16}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    orzo_image_info info = Info(c.width, c.height, c.format, kSampledCopyable);
    // The format number doubles as the seed, so each case uploads different bytes.
    std::vector<uint8_t> pixels = RandomBytes(orzo_FormatByteSize(c.format, c.width, c.height, 1), c.format);
    orzo_handle handle = orzo_CreateImageWithPixels(device(), pixels.data(), pixels.size(), &info);
    orzo_image *image = orzo_GetImage(handle);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->layout, uint32_t(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    // Prefilled, so that bytes the read-back leaves untouched show up as differences from the
    // random pixels.
    std::vector<uint8_t> back(pixels.size(), 0xCD);
    ASSERT_EQ(orzo_CopyImageToData(device(), image, back.data()), 1);
    EXPECT_EQ(back, pixels);
    EXPECT_EQ(image->layout, uint32_t(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)) << "back where it was";
    // A second upload over the first.
    std::reverse(pixels.begin(), pixels.end());
    // This upload starts from an image that is already in shader-read layout and has content. The
    // reversed bytes differ from the old ones, so a read-back of stale texels would fail.
    ASSERT_EQ(orzo_CopyDataToImage(device(), pixels.data(), pixels.size(), image, c.width, c.height), 1);
    ASSERT_EQ(orzo_CopyImageToData(device(), image, back.data()), 1);
    EXPECT_EQ(back, pixels);
    // Releases at once, without waiting for device updates. From here on `image` must not be used;
    // the handle is what can still be asked.
    orzo_FreeImageNow(handle);
    EXPECT_EQ(orzo_GetImage(handle), nullptr);
  }
}

TEST_F(OrzoImageTest, ABlockCompressedImageReadsBackWholeBlocks) {
  LeakCheckPause pause;
  if (!orzo_IsFormatSupported(device(), VK_FORMAT_BC1_RGB_UNORM_BLOCK, 0x8 | 0x80))
    GTEST_SKIP() << "no BC1 on this device";
  orzo_image_info info = Info(10, 10, VK_FORMAT_BC1_RGB_UNORM_BLOCK, kSampledCopyable);
  // 10 x 10 texels are 3 x 3 blocks of 8 bytes, the same 72 bytes the format table test works out.
  std::vector<uint8_t> blocks = RandomBytes(72, 7);
  orzo_handle handle = orzo_CreateImageWithPixels(device(), blocks.data(), blocks.size(), &info);
  orzo_image *image = orzo_GetImage(handle);
  ASSERT_NE(image, nullptr);
  // Eight bytes more than the image needs. They act as a guard: the byte at 72 must keep its fill
  // value, which shows that the copy stops at the last block.
  std::vector<uint8_t> back(80, 0xCD);
  ASSERT_EQ(orzo_CopyImageToData(device(), image, back.data()), 1);
  EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), back.begin()));
  EXPECT_EQ(back[72], 0xCD) << "exactly 72 bytes";
  orzo_FreeImageNow(handle);
}

TEST_F(OrzoImageTest, CreationComputesAspectLevelsAndPicksTheMemory) {
  // Info leaves the level count at 1; the full-chain flag replaces it with the count worked out
  // from the size, 11 for a longer side of 1024.
  orzo_image_info info = Info(1024, 512, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable | ORZO_IMAGE_FULL_MIP_CHAIN);
  orzo_handle full = orzo_CreateImage(device(), &info);
  orzo_image *image = orzo_GetImage(full);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(orzo_ImageInfo(image)->mip_levels, 11u);
  // A VkImageAspectFlagBits value derived from the format: 1 is colour, and the depth image
  // further down must give 2.
  EXPECT_EQ(orzo_ImageInfo(image)->aspect, 1u);
  EXPECT_EQ(image->default_view->level_count, 11u);
  EXPECT_EQ(image->default_view->view_type, uint32_t(VK_IMAGE_VIEW_TYPE_2D));
  // Creation hands out no shader index in any binding; indexes are acquired on request.
  for (int32_t index : image->bindless_indexes) EXPECT_EQ(index, -1);
  // 2 MiB of image memory: a range of an image pool.
  EXPECT_FALSE(orzo_ImageInfo(image)->flags & ORZO_IMAGE_DEDICATED);
  // For a pooled image `memory` points to a buffer range. The owner of its pool has a non-zero
  // image usage, which tells an image pool from a plain buffer pool.
  const orzo_buffer *range = (const orzo_buffer *)image->memory;
  ASSERT_NE(range, nullptr);
  EXPECT_NE(range->pool->owner->info.image_usage, 0u);

  // The smallest case of the full chain: a 1 x 1 image has nothing to halve and keeps one level.
  orzo_image_info one = Info(1, 1, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable | ORZO_IMAGE_FULL_MIP_CHAIN);
  orzo_handle small = orzo_CreateImage(device(), &one);
  ASSERT_NE(orzo_GetImage(small), nullptr);
  EXPECT_EQ(orzo_ImageInfo(orzo_GetImage(small))->mip_levels, 1u);

  // 4 MiB and more: memory of its own, counted among the allocations.
  int32_t before = Allocations();
  // 1024 x 1024 x 4 bytes are exactly 4 MiB, enough to reach the inclusive limit. Above, the base
  // level takes 2 MiB and the whole chain about a third more, which stays under it.
  orzo_image_info large = Info(1024, 1024, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable);
  orzo_handle big = orzo_CreateImage(device(), &large);
  ASSERT_NE(orzo_GetImage(big), nullptr);
  EXPECT_TRUE(orzo_ImageInfo(orzo_GetImage(big))->flags & ORZO_IMAGE_DEDICATED);
  EXPECT_EQ(Allocations(), before + 1);
  // Dedicated memory goes back together with the image, so the allocation count drops at once.
  orzo_FreeImageNow(big);
  EXPECT_EQ(Allocations(), before);

  // The format is zero on a device without a usable depth format, and then there is nothing to
  // check.
  if (device()->depth_format) {
    orzo_image_info depth = Info(64, 64, device()->depth_format, ORZO_IMAGE_DEPTH_ATTACHMENT | ORZO_IMAGE_SAMPLED);
    orzo_handle d = orzo_CreateImage(device(), &depth);
    ASSERT_NE(orzo_GetImage(d), nullptr);
    EXPECT_EQ(orzo_ImageInfo(orzo_GetImage(d))->aspect, 2u);
    orzo_FreeImageNow(d);
  }
  orzo_FreeImageNow(full);
  orzo_FreeImageNow(small);
}

TEST_F(OrzoImageTest, UnsoundRequestsFailWithZeroAndLeaveTheImageUsable) {
  LeakCheckPause pause;
  std::vector<uint8_t> pixels = RandomBytes(16 * 16 * 4, 3);
  // No usage, no size: no image.
  orzo_image_info none = Info(16, 16, VK_FORMAT_R8G8B8A8_UNORM, 0);
  EXPECT_TRUE(orzo_IsEmptyHandle(orzo_CreateImage(device(), &none)));
  orzo_image_info empty = Info(0, 16, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable);
  EXPECT_TRUE(orzo_IsEmptyHandle(orzo_CreateImage(device(), &empty)));
  // One texel wider than the device's limit. The refusal has to come with a log line, not just an
  // empty handle.
  orzo_image_info huge = Info(orzo_GetMaxImageSize(device()) + 1, 16, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable);
  EXPECT_TRUE(orzo_IsEmptyHandle(orzo_CreateImage(device(), &huge)));
  EXPECT_NE(Log().find("the device allows"), std::string::npos);

  orzo_image_info info = Info(16, 16, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable);
  orzo_handle handle = orzo_CreateImageWithPixels(device(), pixels.data(), pixels.size(), &info);
  orzo_image *image = orzo_GetImage(handle);
  ASSERT_NE(image, nullptr);
  // The image needs 16 x 16 x 4 = 1024 bytes and is offered 1023. This and the next two uploads
  // must fail without touching the image, which the read-back below proves by finding the first
  // pixels again.
  EXPECT_EQ(orzo_CopyDataToImage(device(), pixels.data(), pixels.size() - 1, image, 16, 16), 0) << "too few bytes";
  EXPECT_EQ(orzo_CopyDataToImage(device(), pixels.data(), pixels.size(), image, 17, 16), 0) << "wider than it";
  EXPECT_EQ(orzo_CopyDataToImage(device(), nullptr, 0, image, 16, 16), 0);
  std::vector<uint8_t> back(pixels.size());
  ASSERT_EQ(orzo_CopyImageToData(device(), image, back.data()), 1) << "still usable";
  EXPECT_EQ(back, pixels);

  // Without transfer usage there is nothing to copy to or from.
  orzo_image_info sampled = Info(4, 4, VK_FORMAT_R8G8B8A8_UNORM, ORZO_IMAGE_SAMPLED);
  // Creating an image that can only be sampled is allowed. The 64 bytes passed below are the right
  // size for 4 x 4, so the missing transfer usage is what makes both copies fail.
  orzo_handle plain = orzo_CreateImage(device(), &sampled);
  ASSERT_NE(orzo_GetImage(plain), nullptr);
  EXPECT_EQ(orzo_CopyDataToImage(device(), pixels.data(), 64, orzo_GetImage(plain), 4, 4), 0);
  EXPECT_EQ(orzo_CopyImageToData(device(), orzo_GetImage(plain), back.data()), 0);

  // Several levels of a format that cannot be filtered linearly.
  orzo_image_info integer = Info(16, 16, VK_FORMAT_R8G8B8A8_UINT, kSampledCopyable | ORZO_IMAGE_FULL_MIP_CHAIN);
  // A precondition of the steps below: the format itself is usable, so their failures come from
  // its levels.
  ASSERT_EQ(orzo_IsFormatSupported(device(), VK_FORMAT_R8G8B8A8_UINT, 0x8), 1);
  // The image can be created, but filling its levels would take linear blits, which integer
  // formats do not support. The upload therefore fails as a whole and does not leave the base
  // level filled alone.
  orzo_handle mips = orzo_CreateImage(device(), &integer);
  ASSERT_NE(orzo_GetImage(mips), nullptr);
  EXPECT_EQ(orzo_CopyDataToImage(device(), pixels.data(), pixels.size(), orzo_GetImage(mips), 16, 16), 0);
  EXPECT_TRUE(orzo_IsEmptyHandle(orzo_CreateImageWithPixels(device(), pixels.data(), pixels.size(), &integer)))
      << "an image whose upload failed is not handed out";

  // 0 is VK_FORMAT_UNDEFINED. It and 186 are answered with a plain 0, while the ordinary RGBA
  // format gives 1.
  EXPECT_EQ(orzo_IsFormatSupported(device(), 0, 0x8), 0);
  EXPECT_EQ(orzo_IsFormatSupported(device(), 186, 0x8), 0);
  EXPECT_EQ(orzo_IsFormatSupported(device(), VK_FORMAT_R8G8B8A8_UNORM, 0x8 | 0x80), 1);
  orzo_FreeImageNow(handle);
  orzo_FreeImageNow(plain);
  orzo_FreeImageNow(mips);
}

// Multisampled images: counts the device cannot make, or shapes no
// multisampled image can have, are refused with a log line; a valid one
// keeps its count and refuses uploads and read-backs (it is resolved, not
// copied).
TEST_F(OrzoImageTest, MultisampledImagesKeepTheirCountAndRefuseWhatTheyCannotBe) {
  LeakCheckPause pause;
  // A VkSampleCountFlagBits value equals the number of samples it stands for, so the cast gives a
  // count.
  const uint32_t largest = uint32_t(device()->backend->max_sample_count);
  ASSERT_GE(largest, 4u) << "lavapipe renders four samples";
  const uint32_t colour = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
  // A description that must be refused, with the piece of the log line that has to explain it.
  struct refused {
    uint32_t samples, mips, flags;
    const char *why;
  } cases[] = {
      {3, 1, colour, "power of two"},
      {largest * 2, 1, colour, "largest usable sample count"},
      {4, 2, colour, "cannot have mip levels"},
      {4, 1, colour | ORZO_IMAGE_FULL_MIP_CHAIN, "cannot have mip levels"},
      {4, 1, colour | ORZO_IMAGE_STORAGE, "storage image or host-visible"},
      {4, 1, colour | ORZO_IMAGE_HOST_VISIBLE, "storage image or host-visible"},
  };
  // Twice the largest count is still a power of two, so that case can fail on the device's limit
  // alone. A full chain is refused like an explicit second level, although its mip_levels field
  // says 1.
  for (const refused &c : cases) {
    orzo_image_info info = Info(16, 16, VK_FORMAT_R8G8B8A8_UNORM, c.flags);
    info.samples = c.samples;
    info.mip_levels = c.mips;
    EXPECT_TRUE(orzo_IsEmptyHandle(orzo_CreateImage(device(), &info))) << c.samples << " samples, " << c.why;
    EXPECT_NE(Log().find(c.why), std::string::npos) << c.why;
  }
  orzo_image_info single = Info(16, 16, VK_FORMAT_R8G8B8A8_UNORM, colour);
  orzo_handle one = orzo_CreateImage(device(), &single);
  ASSERT_NE(orzo_GetImage(one), nullptr);
  // The count is normalised at creation: the stored description says 1 even when the caller left
  // the field at 0.
  EXPECT_EQ(orzo_ImageInfo(orzo_GetImage(one))->samples, 1u) << "0 means one sample";

  orzo_image_info info = Info(16, 16, VK_FORMAT_R8G8B8A8_UNORM, colour | ORZO_IMAGE_SAMPLED);
  info.samples = 4;
  orzo_handle handle = orzo_CreateImage(device(), &info);
  orzo_image *image = orzo_GetImage(handle);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(orzo_ImageInfo(image)->samples, 4u);
  // 1024 bytes, the right size for one sample per texel, and the image has both transfer usages.
  // The sample count is thus the only reason left for the two refusals.
  std::vector<uint8_t> pixels(16 * 16 * 4, 7);
  EXPECT_EQ(orzo_CopyDataToImage(device(), pixels.data(), pixels.size(), image, 16, 16), 0);
  EXPECT_EQ(orzo_CopyImageToData(device(), image, pixels.data()), 0);
  EXPECT_NE(Log().find("Unable to read back a multisampled image (4 samples)"), std::string::npos);
  orzo_FreeImageNow(handle);
  orzo_FreeImageNow(one);
}

TEST_F(OrzoImageTest, AMipChainByBlitsAveragesEachLevel) {
  LeakCheckPause pause;
  // Left half 0, right half 200: every level keeps the halves, the last
  // one is their average.
  const uint32_t side = 16;
  std::vector<uint8_t> pixels(side * side * 4);
  // Every row is the same and all four channels hold the same value, so one row and one channel
  // speak for a whole level.
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      for (uint32_t c = 0; c < 4; ++c) pixels[(y * side + x) * 4 + c] = x < side / 2 ? 0 : 200;
  orzo_image_info info = Info(side, side, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable | ORZO_IMAGE_FULL_MIP_CHAIN);
  orzo_handle handle = orzo_CreateImageWithPixels(device(), pixels.data(), pixels.size(), &info);
  orzo_image *image = orzo_GetImage(handle);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->info.mip_levels, 5u);
  EXPECT_EQ(image->layout, uint32_t(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  // The levels are 8, 4 and 2 texels wide, so the edge between the halves falls between two texels
  // and no blit mixes them. At level 3 one texel is left for each half.
  for (uint32_t level = 1; level < 4; ++level) {
    std::vector<uint8_t> texels = ReadLevel(image, level);
    uint32_t w = side >> level;
    ASSERT_EQ(texels.size(), size_t(w * w * 4));
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t expected = x < w / 2 ? 0 : 200;
      // The tolerance leaves room for rounding in the blits.
      EXPECT_NEAR(texels[x * 4], expected, 1) << "level " << level << " x " << x;
    }
  }
  // Level 4 is a single texel, the first one to mix both halves: (0 + 200) / 2 = 100, in alpha as
  // well.
  std::vector<uint8_t> last = ReadLevel(image, 4);
  ASSERT_EQ(last.size(), 4u);
  for (uint8_t channel : last) EXPECT_NEAR(channel, 100, 2);
  orzo_FreeImageNow(handle);
}

TEST_F(OrzoImageTest, CommandListsCopyOneMipLevelBetweenImages) {
  LeakCheckPause pause;
  orzo_image_info info = Info(100, 60, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable | ORZO_IMAGE_FULL_MIP_CHAIN);
  std::vector<uint8_t> pixels = RandomBytes(100 * 60 * 4, 11);
  orzo_handle from = orzo_CreateImageWithPixels(device(), pixels.data(), pixels.size(), &info);
  orzo_handle to = orzo_CreateImage(device(), &info);
  orzo_handle blitted = orzo_CreateImage(device(), &info);
  orzo_image *source = orzo_GetImage(from), *destination = orzo_GetImage(to), *blit = orzo_GetImage(blitted);
  ASSERT_TRUE(source && destination && blit);
  // The two new images received no pixels and so no upload left them in shader-read layout, which
  // ReadLevel needs. They have 7 levels and 1 layer, so the counts of 99 also test that ranges are
  // cut to what exists.
  for (orzo_image *image : {destination, blit}) {
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_GRAPHICS);
    ASSERT_EQ(orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_SHADER_READ, 0, 99, 0, 99), 1)
        << "counts are lowered to the image's";
    ASSERT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
  }
  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_GRAPHICS);
  orzo_command_list list;
  // The list records into the slot's command buffer, so ending the slot also submits what the
  // orzo_cmd_ calls recorded.
  ASSERT_EQ(orzo_imm_CommandList(slot, &list), 1);
  // Both commands take level 3 of the source, which the upload filled by blits, and write the same
  // level of their target.
  orzo_cmd_CopyImageMip(&list, source, destination, 3, VK_SHADER_STAGE_FRAGMENT_BIT);
  orzo_cmd_BlitImageMip(&list, source, blit, 3, 0);
  ASSERT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
  EXPECT_EQ(destination->layout, uint32_t(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)) << "recorded layouts unchanged";
  // The level was computed on the device, so the test has no bytes of its own to compare with and
  // takes the source's as the reference.
  std::vector<uint8_t> expected = ReadLevel(source, 3);
  ASSERT_EQ(expected.size(), size_t(12 * 7 * 4)) << "mip 3 of 100 x 60 is 12 x 7";
  EXPECT_EQ(ReadLevel(destination, 3), expected);
  EXPECT_EQ(ReadLevel(blit, 3), expected) << "a blit of equal sizes copies";
  for (orzo_handle h : {from, to, blitted}) orzo_FreeImageNow(h);
}

TEST_F(OrzoImageTest, CommandListsClearTransitionAndFenceComputeWrites) {
  LeakCheckPause pause;
  orzo_image_info info = Info(4, 4, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable | ORZO_IMAGE_STORAGE);
  // Random content, so the zeros found at the end can only come from the clear.
  std::vector<uint8_t> pixels = RandomBytes(64, 17);
  orzo_handle handle = orzo_CreateImageWithPixels(device(), pixels.data(), pixels.size(), &info);
  orzo_image *image = orzo_GetImage(handle);
  ASSERT_NE(image, nullptr);
  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_GRAPHICS);
  orzo_command_list list;
  ASSERT_EQ(orzo_imm_CommandList(slot, &list), 1);
  orzo_cmd_InsertComputeImageBarrier(&list, image, 0);
  EXPECT_EQ(orzo_cmd_ClearImage(&list, image), 1);
  // The recorded layout changes when the command is recorded, before the buffer is submitted. The
  // transition below depends on that for its starting point.
  EXPECT_EQ(image->layout, uint32_t(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
  // An unknown kind must be refused without changing the recorded layout, or the valid transition
  // after it would start from a wrong one.
  EXPECT_EQ(orzo_cmd_TransitionImage(&list, image, 99, 0, 1, 0, 1), 0) << "no such layout kind";
  // ReadLevel needs the image in shader-read layout, and the clear left it as a transfer
  // destination.
  EXPECT_EQ(orzo_cmd_TransitionImage(&list, image, ORZO_LAYOUT_SHADER_READ, 0, 1, 0, 1), 1);
  ASSERT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
  EXPECT_EQ(ReadLevel(image, 0), std::vector<uint8_t>(64, 0)) << "cleared to zero";
  // Without a command list there is nothing to record into, and the call reports failure.
  EXPECT_EQ(orzo_cmd_ClearImage(nullptr, image), 0);
  orzo_FreeImageNow(handle);
}

// Freeing puts an image on one of two lists, picked by the lowest bit of the frame counter, and
// the release comes when the counter reaches that list again. The counter is first brought to 5,
// so an image freed there lives through 6 and goes at 7.
TEST_F(OrzoImageTest, AFreedImageLivesUntilTheSecondDeviceUpdate) {
  while (orzo_GetDeviceFrameCounter(device()) < 5) orzo_UpdateDevice(device());
  orzo_image_info info = Info(8, 8, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable);
  orzo_handle handle = orzo_CreateImage(device(), &info);
  orzo_image *image = orzo_GetImage(handle);
  ASSERT_NE(image, nullptr);
  int32_t index = orzo_AcquireSampledImageIndex(device(), image, ORZO_BINDLESS_COLLECTION_IMAGES);
  ASSERT_GE(index, 0);
  orzo_FreeImage(handle);
  orzo_FreeImage(handle);  // once is enough
  // 5 & 1 is 1, hence this list. The second free added no entry of its own, which would have meant
  // releasing the image twice.
  EXPECT_EQ(orzo_VectorCount(device()->deferred_objects[1]), 1u);
  orzo_UpdateDevice(device());
  EXPECT_EQ(orzo_GetDeviceFrameCounter(device()), 6u);
  EXPECT_EQ(orzo_GetImage(handle), image) << "still valid at 6";
  // The index lives as long as the image: while the handle is valid, shaders may still use the
  // slot.
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device(), index, ORZO_BINDLESS_COLLECTION_IMAGES), 1);
  orzo_UpdateDevice(device());
  EXPECT_EQ(orzo_GetImage(handle), nullptr) << "released at 7";
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device(), index, ORZO_BINDLESS_COLLECTION_IMAGES), 0) << "its index went too";

  // An image freed now after being queued leaves the list.
  orzo_handle again = orzo_CreateImage(device(), &info);
  // The image is queued first and then released at once. Its entry has to leave the list, or a
  // later update would meet an object that no longer exists.
  orzo_FreeImage(again);
  orzo_FreeImageNow(again);
  EXPECT_EQ(orzo_GetImage(again), nullptr);
  EXPECT_EQ(orzo_VectorCount(device()->deferred_objects[orzo_GetDeviceFrameCounter(device()) & 1]), 0u);
  // Two updates pass through both lists, so a leftover entry in either would come up here.
  orzo_UpdateDevice(device());
  orzo_UpdateDevice(device());
  // Both kinds of free accept an empty handle and do nothing.
  orzo_FreeImage({});
  orzo_FreeImageNow({});
}

TEST_F(OrzoImageTest, ReleasedSampledSlotsShowTheDefaultImage) {
  // A green texel in binding 3 and binding 1.
  const uint8_t green[4] = {0, 255, 0, 255};
  orzo_image_info info = Info(1, 1, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable);
  orzo_handle handle;
  {
    LeakCheckPause pause;
    handle = orzo_CreateImageWithPixels(device(), green, 4, &info);
  }
  orzo_image *image = orzo_GetImage(handle);
  ASSERT_NE(image, nullptr);
  // The collection images are binding 3 and the plain images binding 1, as the SampleTexel calls
  // below use them.
  int32_t index = orzo_AcquireSampledImageIndex(device(), image, ORZO_BINDLESS_COLLECTION_IMAGES);
  ASSERT_GE(index, 0);
  EXPECT_EQ(orzo_AcquireSampledImageIndex(device(), image, ORZO_BINDLESS_COLLECTION_IMAGES), index)
      << "an image keeps one index per binding";
  // Each binding has its own slots, so the same image gets a second index here that is independent
  // of the first.
  int32_t first = orzo_AcquireSampledImageIndex(device(), image, ORZO_BINDLESS_IMAGES);
  ASSERT_GE(first, 0);
  EXPECT_EQ(orzo_ImageBindlessIndex(image, ORZO_BINDLESS_COLLECTION_IMAGES), index);
  // Asking for an index in a binding of the wrong kind gives -1, and so does asking for a storage
  // index without storage usage.
  EXPECT_EQ(orzo_AcquireSampledImageIndex(device(), image, ORZO_BINDLESS_STORAGE_BUFFERS), -1)
      << "not an image binding";
  EXPECT_EQ(orzo_AcquireStorageImageIndex(device(), image, ORZO_BINDLESS_STORAGE_IMAGES), -1) << "no storage usage";

  // 0 and 255 in an 8-bit normalised channel read as exactly 0.0 and 1.0, so the floats can be
  // compared for equality.
  const std::vector<float> g = {0, 1, 0, 1}, magenta = {1, 0, 1, 1};
  EXPECT_EQ(SampleTexel(index, 3), g);
  EXPECT_EQ(SampleTexel(first, 1), g);
  // Relies on slots 500 and 700 being free. A shader may read any such slot because the default
  // image stands behind it.
  EXPECT_EQ(SampleTexel(500, 3), magenta) << "never used: the default image from creation on";
  EXPECT_EQ(SampleTexel(700, 1), magenta);
  // Gives back the indexes of both bindings and puts the default image behind their slots. The
  // image itself still exists here, so the magenta read below comes from the changed slots and not
  // from its destruction.
  orzo_ReleaseImageBindlessIndexes(device(), image);
  EXPECT_EQ(orzo_ImageBindlessIndex(image, ORZO_BINDLESS_COLLECTION_IMAGES), -1);
  EXPECT_EQ(SampleTexel(index, 3), magenta) << "released: the default image again";
  EXPECT_EQ(SampleTexel(first, 1), magenta);
  orzo_FreeImageNow(handle);
  EXPECT_EQ(orzo_GetDefaultImage(device())->info.width, 1u);
  // A cube view needs six layers, so the default cube cannot share the single-layer default image.
  EXPECT_EQ(orzo_GetDefaultCubeImage(device())->info.layers, 6u);
  EXPECT_EQ(orzo_GetDefaultCubeImage(device())->default_view->view_type, uint32_t(VK_IMAGE_VIEW_TYPE_CUBE));
}

TEST_F(OrzoImageTest, StorageImagesRestInTheGeneralLayout) {
  LeakCheckPause pause;
  orzo_image_info info = Info(8, 8, VK_FORMAT_R8G8B8A8_UNORM, ORZO_IMAGE_STORAGE | kSampledCopyable);
  orzo_handle handle = orzo_CreateImage(device(), &info);
  orzo_image *image = orzo_GetImage(handle);
  ASSERT_NE(image, nullptr);
  // Storage usage decides the resting layout. Without it, images filled by an upload come to rest
  // in shader-read layout, as the other tests check.
  EXPECT_EQ(image->layout, uint32_t(VK_IMAGE_LAYOUT_GENERAL));
  int32_t index = orzo_AcquireStorageImageIndex(device(), image, ORZO_BINDLESS_STORAGE_IMAGES);
  EXPECT_GE(index, 0);
  // The counterpart of the check on sampled images: storage usage does not open a sampled binding
  // to this call.
  EXPECT_EQ(orzo_AcquireStorageImageIndex(device(), image, ORZO_BINDLESS_COLLECTION_IMAGES), -1) << "a sampled binding";
  std::vector<uint8_t> pixels = RandomBytes(256, 5), back(256);
  // 8 x 8 x 4 = 256 bytes. The copies need transfer layouts in between, but the image has to be
  // back in the general layout after them.
  ASSERT_EQ(orzo_CopyDataToImage(device(), pixels.data(), 256, image, 8, 8), 1);
  EXPECT_EQ(image->layout, uint32_t(VK_IMAGE_LAYOUT_GENERAL)) << "back to general after an upload";
  ASSERT_EQ(orzo_CopyImageToData(device(), image, back.data()), 1);
  EXPECT_EQ(back, pixels);
  orzo_FreeImage(handle);  // left for the device's shutdown to release
}

TEST_F(OrzoImageTest, SamplersAreMadeCachedAndReleasedWithTheirIndexes) {
  orzo_sampler_info repeat;
  orzo_CreateSamplerInfoRepeat(&repeat);
  orzo_handle a = orzo_CreateSampler(device(), &repeat);
  orzo_handle b = orzo_CreateSampler(device(), &repeat);
  ASSERT_NE(orzo_GetSampler(a), nullptr);
  ASSERT_NE(orzo_GetSampler(b), nullptr);
  EXPECT_NE(a.value, b.value) << "every creation is a sampler of its own";
  EXPECT_EQ(orzo_SamplerInfo(orzo_GetSampler(a))->address_mode_u, 0u);
  // A new sampler has no index until one is acquired, as with images; acquiring again returns the
  // same one.
  EXPECT_EQ(orzo_SamplerBindlessIndex(orzo_GetSampler(a)), -1);
  int32_t index = orzo_AcquireSamplerIndex(device(), orzo_GetSampler(a));
  ASSERT_GE(index, 0);
  // The debug font's sampler already holds a slot in this binding, and it must not be handed out
  // twice.
  EXPECT_NE(index, device()->debug_font_sampler_index);
  EXPECT_EQ(orzo_AcquireSamplerIndex(device(), orzo_GetSampler(a)), index);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device(), index, ORZO_BINDLESS_SAMPLERS), 1);

  // Shared samplers: one per description.
  orzo_handle shared = orzo_GetCachedSampler(device(), &repeat);
  // The cache goes by the content of the description: equal descriptions share a sampler, and the
  // copy with nearest filters gets another. The test frees neither of them, so the clean shutdown
  // depends on the device releasing its cached samplers.
  EXPECT_FALSE(orzo_IsEmptyHandle(shared));
  EXPECT_EQ(orzo_GetCachedSampler(device(), &repeat).value, shared.value);
  orzo_sampler_info nearest = repeat;
  nearest.mag_filter = nearest.min_filter = VK_FILTER_NEAREST;
  orzo_handle other = orzo_GetCachedSampler(device(), &nearest);
  EXPECT_NE(other.value, shared.value);
  EXPECT_EQ(orzo_GetCachedSampler(device(), &nearest).value, other.value);

  // Samplers wait for the second device update just as images do, and their index is released with
  // them.
  orzo_FreeSampler(a);
  orzo_UpdateDevice(device());
  EXPECT_NE(orzo_GetSampler(a), nullptr);
  orzo_UpdateDevice(device());
  EXPECT_EQ(orzo_GetSampler(a), nullptr);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device(), index, ORZO_BINDLESS_SAMPLERS), 0);
  // The immediate variant needs no update.
  orzo_FreeSamplerNow(b);
  EXPECT_EQ(orzo_GetSampler(b), nullptr);
  // Without a device the result is an empty handle.
  EXPECT_TRUE(orzo_IsEmptyHandle(orzo_CreateSampler(nullptr, &repeat)));
}

TEST_F(OrzoImageTest, ShadersSeeEachGlyphOfTheDebugFontInItsLayer) {
  ASSERT_GE(device()->debug_font_image_index, 0);
  // Expanded again on the host as the reference for what the shader reads from the device's image.
  uint8_t texels[6144];
  orzo__expand_debug_font(texels);
  // A layer is the character code minus 32: "A" is 65 - 32 = 33 and "a" is 97 - 32 = 65.
  for (uint32_t layer : {0u, 33u, 65u, 95u}) {  // space, "A", "a", the block
    // The pixels pass through the upload, the image's slot in binding 3 and the array view before
    // the shader sees them, so a mistake in any of these shows up here.
    std::vector<float> seen = ReadGlyph(device()->debug_font_image_index, layer);
    ASSERT_EQ(seen.size(), 64u);
    for (uint32_t i = 0; i < 64; ++i)
      ASSERT_EQ(seen[i], texels[64 * layer + i] / 255.0f) << "layer " << layer << " texel " << i;
  }
}

TEST_F(OrzoImageTest, ArrayImagesTakeEveryLayerOfTheirPixels) {
  LeakCheckPause pause;
  orzo_image_info info = Info(8, 4, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable);
  info.layers = 4;
  // One layer takes 8 x 4 x 4 = 128 bytes and the four follow each other without gaps, 512 bytes
  // in all. Layer 2 therefore starts at byte 256.
  std::vector<uint8_t> pixels = RandomBytes(8 * 4 * 4 * 4, 13);
  orzo_handle handle = orzo_CreateImageWithPixels(device(), pixels.data(), pixels.size(), &info);
  orzo_image *image = orzo_GetImage(handle);
  ASSERT_NE(image, nullptr);
  // Four layers are enough for an array view; no flag asked for it.
  EXPECT_EQ(image->default_view->view_type, uint32_t(VK_IMAGE_VIEW_TYPE_2D_ARRAY));
  for (uint32_t layer = 0; layer < 4; ++layer) {
    std::vector<uint8_t> back = ReadLevel(image, 0, layer);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), pixels.begin() + layer * 128)) << "layer " << layer;
  }
  orzo_FreeImageNow(handle);
}

TEST_F(OrzoImageTest, TheDeviceKeepsItsDebugFontAndDefaults) {
  orzo_image *font = orzo_GetImage(device()->debug_font_image);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->info.width, 8u);
  EXPECT_EQ(font->info.height, 8u);
  // One layer for each of the 96 glyphs, matching the 6144 bytes of the expanded font.
  EXPECT_EQ(font->info.layers, 96u);
  EXPECT_EQ(font->info.format, uint32_t(VK_FORMAT_R8_UNORM));
  EXPECT_EQ(font->layout, uint32_t(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  EXPECT_EQ(font->default_view->view_type, uint32_t(VK_IMAGE_VIEW_TYPE_2D_ARRAY));
  // The device keeps a copy of the index for shaders. It has to equal the one the image itself
  // holds, or text would be drawn from another slot; the same goes for the sampler below.
  EXPECT_EQ(device()->debug_font_image_index, orzo_ImageBindlessIndex(font, ORZO_BINDLESS_COLLECTION_IMAGES));
  orzo_sampler *sampler = orzo_GetSampler(device()->debug_font_sampler);
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(device()->debug_font_sampler_index, orzo_SamplerBindlessIndex(sampler));
  EXPECT_EQ(sampler->info.address_mode_u, uint32_t(VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE));
  // The cube-array view exists where the device has cube-map arrays.
  EXPECT_EQ(device()->images->default_cube_array_view != nullptr, (device()->enabled_capabilities & 0x80) != 0);
}

// Views that cannot be made: the image is refused, logged, and nothing of it
// stays behind.
orzo_image_view *FailingView(orzo_device *, orzo_image *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                             orzo_linear_arena *) {
  return nullptr;
}

TEST_F(OrzoImageTest, AnImageWhoseViewFailsIsRefusedAndLeavesNothing) {
  // The original function is kept so that it can be put back. Replacing the slot affects every
  // view this device makes in the meantime.
  orzo_platform_fn saved = device()->platform->slots[ORZO_SLOT_CREATE_IMAGE_VIEW];
  orzo__set_slot(device()->platform, ORZO_SLOT_CREATE_IMAGE_VIEW, &FailingView);
  int32_t before = Allocations();
  orzo_image_info info = Info(1024, 1024, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable);  // dedicated
  // The two images take the two paths of memory, one with an allocation of its own and one with a
  // range of a pool, and each path has to undo its work when the view fails.
  orzo_handle handle = orzo_CreateImage(device(), &info);
  orzo_image_info small = Info(16, 16, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable);  // pooled
  orzo_handle pooled = orzo_CreateImage(device(), &small);
  // Put back before the first check, so that the image created at the end and the shutdown work
  // with the real function.
  device()->platform->slots[ORZO_SLOT_CREATE_IMAGE_VIEW] = saved;
  EXPECT_TRUE(orzo_IsEmptyHandle(handle));
  EXPECT_TRUE(orzo_IsEmptyHandle(pooled));
  EXPECT_EQ(Allocations(), before) << "its memory went back";
  EXPECT_NE(Log().find("Unable to create the default view of an image of 1024 x 1024"), std::string::npos);
  // The slots are free for the next images.
  orzo_handle next = orzo_CreateImage(device(), &small);
  ASSERT_NE(orzo_GetImage(next), nullptr);
  orzo_FreeImageNow(next);
}

}  // namespace

namespace {

TEST_F(OrzoImageTest, ViewsAndMipViewArraysLiveInTheirStoresUntilReleased) {
  orzo_image_info info = Info(32, 32, VK_FORMAT_R8G8B8A8_UNORM, kSampledCopyable | ORZO_IMAGE_FULL_MIP_CHAIN);
  orzo_handle handle = orzo_CreateImage(device(), &info);
  orzo_image *image = orzo_GetImage(handle);
  ASSERT_NE(image, nullptr);
  // Both functions are fetched from the device's slot table, the same table in which the test
  // above replaced the view function.
  auto mip_views = orzo__device_op<orzo_vk_create_mip_views_fn>(device(), ORZO_SLOT_CREATE_MIP_VIEWS);
  auto view = orzo__device_op<orzo_vk_create_image_view_fn>(device(), ORZO_SLOT_CREATE_IMAGE_VIEW);
  orzo_image_view_array *views = mip_views(device(), image, VK_IMAGE_VIEW_TYPE_2D, 0, 1, nullptr);
  ASSERT_NE(views, nullptr);
  EXPECT_TRUE(orzo_IsStructType(views, ORZO_STRUCT_TYPE_IMAGE_VIEW_ARRAY));
  // One view for each level of 32 x 32: 32, 16, 8, 4, 2 and 1.
  ASSERT_EQ(views->count, 6u);
  for (uint32_t i = 0; i < views->count; ++i) {
    EXPECT_NE(views->entries[i].view, VK_NULL_HANDLE);
    EXPECT_EQ(views->entries[i].image, image);
  }
  // An object carries its handle value and its store, from which its handle can be rebuilt. The
  // lookup gives the address of the store's entry, and that entry holds the pointer to the array,
  // hence the double pointer.
  orzo_handle array_handle{views->handle_value, views->store};
  EXPECT_EQ(*(orzo_image_view_array **)orzo_GetCheckedObject(&array_handle), views);
  orzo_image_view *level = view(device(), image, VK_IMAGE_VIEW_TYPE_2D, 1, 2, 0, 1, nullptr);
  ASSERT_NE(level, nullptr);
  orzo_handle view_handle{level->handle_value, level->store};
  ASSERT_NE(orzo_GetCheckedObject(&view_handle), nullptr);

  // The dispatcher releases both kinds; their handles go stale.
  orzo__release_object(orzo__device_allocator(device()), views);
  orzo__release_object(orzo__device_allocator(device()), level);
  EXPECT_EQ(orzo_GetCheckedObject(&array_handle), nullptr);
  EXPECT_EQ(orzo_GetCheckedObject(&view_handle), nullptr);

  // A view left alive is destroyed by the device's shutdown (the fixture
  // requires no layer message about it).
  orzo_image_view *kept = view(device(), image, VK_IMAGE_VIEW_TYPE_2D, 1, 0, 0, 1, nullptr);
  ASSERT_NE(kept, nullptr);
  // The image is only queued, not released, so the kept view still has its image until the device
  // shuts down.
  orzo_FreeImage(handle);
}

TEST_F(OrzoImageTest, ATransientImageTellsWhatMemoryItNeeds) {
  auto new_record = orzo__device_op<orzo_vk_new_image_record_fn>(device(), ORZO_SLOT_NEW_IMAGE_RECORD);
  auto transient = orzo__device_op<orzo_vk_create_transient_image_fn>(device(), ORZO_SLOT_CREATE_TRANSIENT_IMAGE);
  // Built on the stack without a handle or a store. The test therefore fills in the device,
  // description and backend record itself, and no free function of the library will clean up after
  // it.
  orzo_image image{};
  image.device = device();
  image.info = Info(64, 32, VK_FORMAT_R8G8B8A8_UNORM, ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_SAMPLED);
  image.backend = new_record(device(), nullptr, nullptr);
  ASSERT_NE(image.backend, nullptr);
  orzo_transient_image_needs needs{};
  // Creates the Vulkan image without binding memory and reports what memory it would need, so that
  // the caller can choose where to place it.
  ASSERT_EQ(transient(device(), &image, 1, 1, image.info.flags, &needs), 1);
  EXPECT_NE(image.backend->image, VK_NULL_HANDLE);
  // 64 x 32 x 4 = 8192 bytes is the least the texels can take; a driver may ask for more.
  EXPECT_GE(needs.size, 64u * 32 * 4);
  EXPECT_EQ(needs.size % needs.alignment, 0u);
  // With the offset of 2, memory type 0 is reported as 2, so a smaller value cannot be a real
  // type.
  EXPECT_GE(needs.memory_type, 2u) << "a memory type index + 2";
  EXPECT_EQ(image.backend->layout, uint32_t(VK_IMAGE_LAYOUT_UNDEFINED));
  // The image is destroyed before its record is freed, because the record holds the only copy of
  // the Vulkan handle.
  vkDestroyImage(device()->backend->device, image.backend->image, orzo__vk_callbacks(device()));
  orzo_tlsf_free(orzo__device_allocator(device()), image.backend);
}

}  // namespace
