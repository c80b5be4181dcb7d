// Bitmaps, image collections and atlases: conversions between 8-bit channel
// counts, packing into layers with their regions and texture coordinates,
// bitmaps too large for a layer, and atlases uploaded with their mip chains
// on a validated lavapipe device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orzo/images/image_fixture.h"

namespace {

// A bitmap over borrowed pixels.
orzo_bitmap Borrowed(std::vector<uint8_t> &pixels, uint32_t width, uint32_t height, uint32_t format) {
  orzo_bitmap b{};
  orzo_format_info f = orzo_GetFormatInfo(format);
  b.width = width;
  b.height = height;
  b.channels = f.channels;
  b.bytes_per_pixel = f.bytes_per_pixel;
  b.stride = width * f.bytes_per_pixel;
  // The cast comes before the product, so a large bitmap does not overflow 32 bits.
  b.size = uint64_t(b.stride) * height;
  b.format = format;
  b.pixels = pixels.data();
  // Marks the pixels as the vector's, so a conversion puts its result in new memory and leaves
  // these alone. The vector has to outlive the bitmap for as long as it still points here.
  b.borrowed = 1;
  return b;
}

TEST(OrzoBitmaps, ConversionsMapChannelsAndFillAlpha) {
  struct Case {
    uint32_t from, to;
    std::vector<uint8_t> source, expected;  // one pixel
  };
  // One channel is spread over red, green and blue, and two channels count as grey and alpha: {7,
  // 9} becomes {7, 7, 7, 9}. Alpha that the source lacks takes the fill argument, 200 here. Going
  // down to one or two channels keeps the first channel as grey, without averaging.
  const Case cases[] = {
      {VK_FORMAT_R8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, {7}, {7, 7, 7, 200}},
      {VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, {7, 9}, {7, 7, 7, 9}},
      {VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, {1, 2, 3}, {1, 2, 3, 200}},
      {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8_UNORM, {1, 2, 3, 4}, {1}},
      {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8_UNORM, {1, 2, 3, 4}, {1, 4}},
      {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8_UNORM, {1, 2, 3, 4}, {1, 2, 3}},
      {VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8B8_UNORM, {5, 6}, {5, 5, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    // Three pixels of the same value.
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 3; ++i) pixels.insert(pixels.end(), c.source.begin(), c.source.end());
    orzo_bitmap b = Borrowed(pixels, 3, 1, c.from);
    // On success the result is the new size in bytes, for example 3 pixels x 4 channels = 12.
    uint64_t size = orzo_ConvertBitmap(&b, c.to, 200);
    ASSERT_EQ(size, 3 * c.expected.size());
    EXPECT_EQ(b.size, size);
    EXPECT_EQ(b.format, c.to);
    EXPECT_EQ(b.channels, c.expected.size());
    EXPECT_EQ(b.stride, 3 * c.expected.size());
    EXPECT_EQ(b.borrowed, 0u) << "the new pixels are the bitmap's own";
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(std::vector<uint8_t>(b.pixels + i * c.expected.size(), b.pixels + (i + 1) * c.expected.size()),
                c.expected);
    EXPECT_EQ(pixels.size(), 3 * c.source.size()) << "borrowed pixels are left alone";
    orzo_FreeBitmap(&b);
    EXPECT_EQ(b.pixels, nullptr);
  }
  // The same format returns the format and changes nothing.
  std::vector<uint8_t> one = {1, 2, 3, 4};
  orzo_bitmap same = Borrowed(one, 1, 1, VK_FORMAT_R8G8B8A8_UNORM);
  // In this case the result is the format's number, not a byte count, so it cannot be used as the
  // size of the pixels.
  EXPECT_EQ(orzo_ConvertBitmap(&same, VK_FORMAT_R8G8B8A8_UNORM, 0), uint64_t(VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_EQ(same.pixels, one.data());
  // Sixteen-bit channels do not convert.
  std::vector<uint8_t> wide(8);
  orzo_bitmap half = Borrowed(wide, 1, 1, VK_FORMAT_R16G16B16A16_SFLOAT);
  // Zero reports a failed conversion, and the bitmap still points at its old pixels.
  EXPECT_EQ(orzo_ConvertBitmap(&half, VK_FORMAT_R8G8B8A8_UNORM, 0), 0u);
  EXPECT_EQ(half.pixels, wide.data());
}

TEST(OrzoBitmaps, AllocationCopyAndUnsupportedFormats) {
  orzo_bitmap b{};
  ASSERT_EQ(orzo_AllocateBitmap(&b, 5, 3, VK_FORMAT_R16G16B16A16_SFLOAT), 1);
  // Four channels of two bytes make 8 bytes per pixel: a row of 5 takes 40 bytes and 3 rows take
  // 120.
  EXPECT_EQ(b.size, 5u * 3 * 8);
  EXPECT_EQ(b.stride, 40u);
  EXPECT_EQ(b.channels, 4u);
  for (uint64_t i = 0; i < b.size; ++i) ASSERT_EQ(b.pixels[i], 0);
  // A single changed byte in otherwise zeroed pixels shows that the copy takes the contents and
  // not just the description.
  b.pixels[7] = 42;
  orzo_bitmap copy{};
  ASSERT_EQ(orzo_CopyToBitmap(&b, &copy), 1);
  EXPECT_NE(copy.pixels, b.pixels);
  EXPECT_EQ(copy.pixels[7], 42);
  EXPECT_EQ(copy.size, b.size);
  // Each bitmap owns its pixels after the copy, so both are freed.
  orzo_FreeBitmap(&b);
  orzo_FreeBitmap(&copy);

  testing::internal::CaptureStdout();
  orzo_bitmap compressed{};
  // A block-compressed format has no whole number of bytes per pixel, and 1000 stands for a format
  // number the library does not know. Both are refused with the same message, which is why the
  // text is expected twice.
  EXPECT_EQ(orzo_AllocateBitmap(&compressed, 4, 4, VK_FORMAT_BC1_RGB_UNORM_BLOCK), 0);
  EXPECT_EQ(orzo_AllocateBitmap(&compressed, 4, 4, 1000), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Format not supported for bitmaps\nFormat not supported for bitmaps\n");
}

TEST(OrzoAtlasRegions, DefaultsDimensionsAndBinding) {
  orzo_atlas_region region;
  // Filling the region with a nonzero pattern first means that a field the initializer leaves
  // unset cannot pass as zero by luck.
  std::memset(&region, 0x5A, sizeof region);
  orzo_NewAtlasRegion(&region);
  EXPECT_EQ(region.uv[0], 0.0f);
  EXPECT_EQ(region.uv[1], 0.0f);
  EXPECT_EQ(region.uv[2], 1.0f);
  EXPECT_EQ(region.uv[3], 1.0f);
  EXPECT_EQ(region.image_layers, 1u);
  EXPECT_EQ(region.layer, 0u);
  region.width = 40;
  region.height = 30;
  // Both dimensions come packed in 64 bits, the height in the upper half and the width in the
  // lower.
  EXPECT_EQ(orzo_RegionDimensions(&region), 30ull * (1ull << 32) + 40);
  region.layer = 3;
  EXPECT_EQ(orzo_RegionLayerIndex(&region), 3u);
  // The result points into the region itself, so it is valid only as long as the region is.
  EXPECT_EQ(orzo_RegionUV(&region), region.uv);
}

// A collection of n bitmaps of w x h, each filled with its own index + 1.
void Fill(orzo_image_collection *c, uint32_t n, uint32_t w, uint32_t h, uint32_t format = VK_FORMAT_R8G8B8A8_UNORM) {
  uint32_t bpp = orzo_GetFormatInfo(format).bytes_per_pixel;
  for (uint32_t i = 0; i < n; ++i) {
    // Values start at 1 so that a bitmap can be told from the zeroed space around it in a layer.
    // The vector ends with each round, so the collection has to keep a copy. Each call of Fill
    // starts again from 1.
    std::vector<uint8_t> pixels(size_t(w) * h * bpp, uint8_t(i + 1));
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(orzo_AddImageCollectionBitmap(c, pixels.data(), pixels.size(), w, h, format), nullptr);
  }
}

TEST(OrzoImageCollections, BitmapsAreConvertedCountedAndBoundedByTheCapacity) {
  orzo_image_collection c;
  ASSERT_EQ(orzo_CreateImageCollection(&c, VK_FORMAT_R8G8B8A8_UNORM, 2), 1);
  // The storage is reserved for 8 entries although the capacity asked for is 2; the limit on
  // adding is still 2, as the refusal further down shows.
  EXPECT_EQ(c.reserved, 8u);
  const uint8_t grey[6] = {10, 20, 30, 40, 50, 60};
  orzo_atlas_region *r = orzo_AddImageCollectionBitmap(&c, grey, 6, 3, 2, VK_FORMAT_R8_UNORM);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 3u);
  EXPECT_EQ(r->height, 2u);
  EXPECT_EQ(r->index, 0u);
  EXPECT_EQ(c.bitmaps[0].format, uint32_t(VK_FORMAT_R8G8B8A8_UNORM)) << "converted to the collection's format";
  // Bytes 4 to 7 are the second pixel: grey 20 spread over three channels, with alpha filled as
  // 255.
  EXPECT_EQ(std::vector<uint8_t>(c.bitmaps[0].pixels + 4, c.bitmaps[0].pixels + 8),
            (std::vector<uint8_t>{20, 20, 20, 255}));
  // 3 x 2 pixels of one byte need 6 bytes and only 5 are given. The refused bitmap does not count
  // towards the capacity, so the next one still fits.
  EXPECT_EQ(orzo_AddImageCollectionBitmap(&c, grey, 5, 3, 2, VK_FORMAT_R8_UNORM), nullptr) << "too few bytes";
  std::vector<uint8_t> wide(9 * 4);
  ASSERT_NE(orzo_AddImageCollectionBitmap(&c, wide.data(), wide.size(), 9, 1, VK_FORMAT_R8G8B8A8_UNORM), nullptr);
  // Width and height are tracked separately: 9 comes from the 9 x 1 bitmap and 2 from the 3 x 2
  // one, so no single bitmap need have both.
  EXPECT_EQ(c.largest_width, 9u);
  EXPECT_EQ(c.largest_height, 2u);
  EXPECT_EQ(orzo_AddImageCollectionBitmap(&c, wide.data(), wide.size(), 9, 1, VK_FORMAT_R8G8B8A8_UNORM), nullptr)
      << "full";
  EXPECT_EQ(c.count, 2u);
  orzo_FreeImageCollection(&c);
  EXPECT_EQ(c.bitmaps, nullptr);
  EXPECT_EQ(c.count, 0u);
}

TEST(OrzoImageCollections, PackingFillsLayersWithRegionsAndPixels) {
  orzo_image_collection c;
  ASSERT_EQ(orzo_CreateImageCollection(&c, VK_FORMAT_R8G8B8A8_UNORM, 8), 1);
  // Two bitmaps of 200 cannot share a layer of 256 in either direction, so each needs its own.
  Fill(&c, 3, 200, 200);
  ASSERT_EQ(orzo__pack_image_collection(&c, 256, 256), 1);
  EXPECT_EQ(c.layer_count, 3u) << "one 200 x 200 bitmap per 256 x 256 layer";
  EXPECT_EQ(c.layer_bytes, 3ull * 256 * 256 * 4);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.layers[i].offset, uint64_t(i) * 256 * 256 * 4);
    // There is one copy region per layer, and its buffer offset equals the layer's offset in
    // layer_pixels, so the pixels can be uploaded as one block.
    EXPECT_EQ(c.copy_regions[i].buffer_offset, c.layers[i].offset);
    EXPECT_EQ(c.copy_regions[i].base_layer, i);
    EXPECT_EQ(c.copy_regions[i].layer_count, 1u);
    EXPECT_EQ(c.copy_regions[i].extent[0], 256u);
    EXPECT_EQ(c.copy_regions[i].extent[2], 1u);
  }
  // The packer may hand out layers in any order, so the test records which are used instead of
  // expecting bitmap i in layer i.
  std::vector<bool> layer_used(3);
  for (uint32_t i = 0; i < 3; ++i) {
    const orzo_atlas_region &r = c.regions[i];
    ASSERT_LT(r.layer, 3u);
    layer_used[r.layer] = true;
    // The bitmap's value at its corners, zero just outside.
    const uint8_t *layer = c.layer_pixels + c.layers[r.layer].offset;
    // Reads the first channel of a texel; rows are 256 texels of 4 bytes with no gap between them.
    auto at = [&](int x, int y) { return layer[(size_t(y) * 256 + x) * 4]; };
    EXPECT_EQ(at(r.left, r.top), i + 1);
    EXPECT_EQ(at(r.left + 199, r.top + 199), i + 1);
    // At the right edge the next texel would belong to the following row, so the test looks only
    // where there is room.
    if (r.left + 200 < 256) {
      EXPECT_EQ(at(r.left + 200, r.top), 0);
    }
  }
  EXPECT_EQ(layer_used, std::vector<bool>(3, true));
  orzo_FreeImageCollection(&c);

  // Texture coordinates: half a texel in from each edge.
  ASSERT_EQ(orzo_CreateImageCollection(&c, VK_FORMAT_R8_UNORM, 1), 1);
  Fill(&c, 1, 10, 4, VK_FORMAT_R8_UNORM);
  ASSERT_EQ(orzo__pack_image_collection(&c, 256, 64), 1);
  const orzo_atlas_region &r = c.regions[0];
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  // The coordinates run between the centres of the outer texels, so linear filtering at the border
  // does not mix in a neighbour. A width of 10 placed at 0 gives 0.5 / 256 to 9.5 / 256.
  EXPECT_FLOAT_EQ(r.uv[0], 0.5f / 256);
  EXPECT_FLOAT_EQ(r.uv[2], 9.5f / 256);
  EXPECT_FLOAT_EQ(r.uv[1], 0.5f / 64);
  EXPECT_FLOAT_EQ(r.uv[3], 3.5f / 64);
  // The packed form scales by 32767 and cuts off the fraction: 9.5 / 256 x 32767 is about 1215.96
  // and is stored as 1215.
  EXPECT_EQ(r.uv_packed[2], int16_t(9.5f / 256 * 32767.0f));
  orzo_FreeImageCollection(&c);

  // Padding keeps pixels free around each bitmap.
  ASSERT_EQ(orzo_CreateImageCollection(&c, VK_FORMAT_R8_UNORM, 2), 1);
  // Padding is a field of the collection and must be set before packing, which reads it. It moves
  // the first bitmap from 0 to 2.
  c.padding = 2;
  Fill(&c, 2, 8, 8, VK_FORMAT_R8_UNORM);
  ASSERT_EQ(orzo__pack_image_collection(&c, 12, 12), 1);
  EXPECT_EQ(c.layer_count, 2u) << "8 + 2 x 2 fills a 12 x 12 layer";
  EXPECT_EQ(c.regions[0].left, 2);
  EXPECT_EQ(c.regions[0].top, 2);
  orzo_FreeImageCollection(&c);
}

TEST(OrzoImageCollections, ABitmapLargerThanALayerIsRefusedWithAMessage) {
  orzo_image_collection c;
  ASSERT_EQ(orzo_CreateImageCollection(&c, VK_FORMAT_R8G8B8A8_UNORM, 3), 1);
  Fill(&c, 1, 64, 64);
  Fill(&c, 1, 300, 20);  // wider than a layer
  Fill(&c, 1, 64, 64);
  testing::internal::CaptureStdout();
  // Packing still succeeds when some bitmaps are refused; the caller learns of them from unplaced.
  ASSERT_EQ(orzo__pack_image_collection(&c, 256, 256), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("bitmap 1 of 300 x 20 (padding 0) is larger than a layer of 256 x 256"), std::string::npos) << out;
  EXPECT_EQ(c.layer_count, 1u) << "the others share one layer; no empty layers for the refused one";
  EXPECT_EQ(c.unplaced, 1u);
  // A region set up by orzo_NewAtlasRegion would have 1 here, so zero tells a bitmap that was
  // never placed.
  EXPECT_EQ(c.regions[1].uv[2], 0.0f) << "its region stays zero";
  orzo_FreeImageCollection(&c);

  // Nothing that fits: no layers at all.
  ASSERT_EQ(orzo_CreateImageCollection(&c, VK_FORMAT_R8G8B8A8_UNORM, 1), 1);
  Fill(&c, 1, 300, 300);
  testing::internal::CaptureStdout();
  EXPECT_EQ(orzo__pack_image_collection(&c, 256, 256), 0);
  // The text is dropped, but the capture has to be ended to give stdout back.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.layer_count, 0u);
  orzo_FreeImageCollection(&c);
}

using OrzoAtlasTest = OrzoImageTest;

TEST_F(OrzoAtlasTest, AnAtlasUploadsEveryLayerWithItsMipChain) {
  LeakCheckPause pause;
  orzo_image_collection c;
  ASSERT_EQ(orzo_CreateImageCollection(&c, VK_FORMAT_R8G8B8A8_UNORM, 4), 1);
  Fill(&c, 3, 200, 200);
  Fill(&c, 1, 16, 16);
  orzo_handle atlas = orzo_CreateImageAtlas(device(), &c, 256, 256, 0);
  orzo_image *image = orzo_GetImage(atlas);
  ASSERT_NE(image, nullptr);
  // The levels halve from 256 down to 1: 256, 128, 64, 32, 16, 8, 4, 2, 1.
  EXPECT_EQ(image->info.mip_levels, 9u) << "flags 0: the full chain of 256 x 256";
  EXPECT_EQ(image->info.layers, c.layer_count);
  EXPECT_EQ(image->default_view->view_type, uint32_t(VK_IMAGE_VIEW_TYPE_2D_ARRAY));
  EXPECT_EQ(image->layout, uint32_t(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  // Creating the atlas writes the final layer count into every region; a new region starts with 1.
  for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(c.regions[i].image_layers, c.layer_count);
  for (uint32_t layer = 0; layer < c.layer_count; ++layer) {
    std::vector<uint8_t> texels = ReadLevel(image, 0, layer);
    // The packed pixels stay in the collection after the upload, so they serve as the reference
    // for what is read back from level 0.
    const uint8_t *expected = c.layer_pixels + c.layers[layer].offset;
    ASSERT_EQ(texels.size(), size_t(c.layers[layer].size));
    EXPECT_TRUE(std::equal(texels.begin(), texels.end(), expected)) << "layer " << layer;
  }
  // Regions point at the image's index once it has one.
  int32_t index = orzo_AcquireSampledImageIndex(device(), image, ORZO_BINDLESS_COLLECTION_IMAGES);
  ASSERT_GE(index, 0);
  orzo_BindImageCollectionToImage(&c, ORZO_BINDLESS_COLLECTION_IMAGES, image);
  for (uint32_t i = 0; i < c.count; ++i) {
    EXPECT_EQ(c.regions[i].image_index, uint32_t(index));
    EXPECT_EQ(c.regions[i].binding, uint32_t(ORZO_BINDLESS_COLLECTION_IMAGES));
  }
  orzo_FreeImage(atlas);

  // Flags of the caller's own: one level, still a 2D array.
  orzo_handle flat = orzo_CreateImageAtlas(device(), &c, 256, 256,
                                           ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_DST | ORZO_IMAGE_TRANSFER_SRC);
  ASSERT_NE(orzo_GetImage(flat), nullptr);
  EXPECT_EQ(orzo_GetImage(flat)->info.mip_levels, 1u);
  // The caller did not pass this flag; the atlas adds it itself, so shaders can sample an array
  // even when there is a single layer.
  EXPECT_TRUE(orzo_GetImage(flat)->info.flags & ORZO_IMAGE_ARRAY_VIEW);
  orzo_FreeImageNow(flat);
  // A mip chain asked for without transfer-source usage: the levels cannot
  // be blitted, the atlas still comes ready for sampling.
  orzo_handle no_source = orzo_CreateImageAtlas(
      device(), &c, 256, 256, ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_DST | ORZO_IMAGE_FULL_MIP_CHAIN);
  ASSERT_NE(orzo_GetImage(no_source), nullptr);
  EXPECT_EQ(orzo_GetImage(no_source)->layout, uint32_t(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  orzo_FreeImageNow(no_source);
  orzo_FreeImageCollection(&c);

  // An empty collection makes no atlas.
  ASSERT_EQ(orzo_CreateImageCollection(&c, VK_FORMAT_R8G8B8A8_UNORM, 1), 1);
  // With no bitmap added there is nothing to pack, and the failure comes back as an empty handle.
  EXPECT_TRUE(orzo_IsEmptyHandle(orzo_CreateImageAtlas(device(), &c, 256, 256, 0)));
  orzo_FreeImageCollection(&c);
}

}  // namespace
