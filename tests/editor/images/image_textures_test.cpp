// Textures of a collection's images on lavapipe with the validation layer:
// frames of a sheet become layers in order, block images upload their KTX2
// levels as they are, one-channel kinds upload one channel, and a KTX2 that
// does not match the frame layout falls back to plain texels. A library's
// colour-ramp texture follows its ramps and reaches the sprites' draw state.
#include "orzo/images/image_fixture.h"

#include "emberloom.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "images/editor_images.h"
#include "images/image_library.h"
#include "images/image_textures.h"
#include "lookup/lookup_internal.h"
#include "orzo/emberloom_upload.h"

namespace {

using namespace emb_editor;

class ImageTextureTest : public OrzoImageTest {
 protected:
  void SetUp() override {
    OrzoImageTest::SetUp();
    ASSERT_NE(emb_InitialiseMemory(size_t(16) << 20, nullptr), nullptr);
  }
  void TearDown() override {
    for (CollectionImage *image : collection.images)
      if (!orzo_IsEmptyHandle(image->gpu_image)) orzo_FreeImageNow(image->gpu_image);
    ReleaseImageCollection(collection, nullptr);
    emb_EndEmberloom();
    OrzoImageTest::TearDown();
  }

  // A sheet of `columns` x `rows` frames, frame i filled with Colour(i).
  static ImageBitmap Sheet(uint32_t columns, uint32_t rows, uint32_t fw, uint32_t fh) {
    ImageBitmap b{};
    b.width = columns * fw;
    b.height = rows * fh;
    b.channels = b.bytes_per_pixel = 4;
    b.stride = b.width * 4;
    b.size = uint64_t(b.width) * b.height * 4;
    b.format = VkFormat_R8G8B8A8_UNORM;
    b.pixels = static_cast<uint8_t *>(std::malloc(b.size));
    for (uint32_t y = 0; y < b.height; ++y)
      for (uint32_t x = 0; x < b.width; ++x) {
        const uint32_t c = Colour((x / fw) + columns * (y / fh));
        std::memcpy(b.pixels + (uint64_t(y) * b.width + x) * 4, &c, 4);
      }
    return b;
  }
  static uint32_t Colour(uint32_t frame) { return 0xFF000000u | (frame * 20 + 10) | ((frame * 3) << 8) | (77u << 16); }

  // The command buffers' validation state is never freed by the layer.
  uint32_t Create(int32_t sampler, std::vector<std::string> *messages = nullptr) {
    LeakCheckPause pause;
    return CreateParticleImageTexture(device(), collection, sampler, messages);
  }

  ImageCollection collection;
};

TEST_F(ImageTextureTest, FrameFiveOfASheetComesFromColumnOneRowOne) {
  ImageBitmap sheet = Sheet(4, 2, 64, 64);
  CollectionImage *image = AddImageToCollection(collection, sheet, true, 8, 64, 64, ImageFormat_Rgba);
  std::vector<std::string> messages;
  ASSERT_EQ(Create(7, &messages), 1u);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(collection.pending.load(), 0u);
  EXPECT_EQ(image->bitmap.pixels, nullptr) << "the texture holds the pixels now";
  orzo_image *gpu = orzo_GetImage(image->gpu_image);
  ASSERT_NE(gpu, nullptr);
  const orzo_image_info &info = *orzo_ImageInfo(gpu);
  EXPECT_EQ(info.width, 64u);
  EXPECT_EQ(info.layers, 8u);
  EXPECT_EQ(info.mip_levels, 7u);
  for (uint32_t layer : {0u, 5u, 7u}) {
    const std::vector<uint8_t> texels = ReadLevel(gpu, 0, layer);
    ASSERT_EQ(texels.size(), 64u * 64u * 4u);
    uint32_t first, last;
    std::memcpy(&first, texels.data(), 4);
    std::memcpy(&last, texels.data() + texels.size() - 4, 4);
    EXPECT_EQ(first, Colour(layer)) << layer;
    EXPECT_EQ(last, Colour(layer)) << layer;
  }
  // The mip chain was made: the smallest level has the frame's colour too.
  std::vector<uint8_t> tiny = ReadLevel(gpu, 6, 5);
  uint32_t texel;
  std::memcpy(&texel, tiny.data(), 4);
  EXPECT_EQ(texel, Colour(5));
  const int32_t index = orzo_ImageBindlessIndex(gpu, ORZO_BINDLESS_COLLECTION_IMAGES);
  EXPECT_GE(index, 0);
  for (const FrameRegion &region : image->frames) {
    EXPECT_EQ(region.bindless_index, index);
    EXPECT_EQ(region.sampler_index, 7);
  }
  // Nothing pending: a second call makes nothing.
  EXPECT_EQ(Create(7, &messages), 0u);
}

TEST_F(ImageTextureTest, BlockImagesUploadTheirLevelsAsTheyAre) {
  ImageBitmap sheet = Sheet(2, 1, 16, 16);
  // Texels vary inside each frame, so the blocks are not flat.
  for (uint32_t i = 0; i < 32 * 16; ++i) sheet.pixels[i * 4] = uint8_t(i * 7);
  ByteArray file = {};
  ASSERT_TRUE(EncodeImage(sheet, ImageFormat_RgbaBc7, 2, 16, 16, false, file));
  uint8_t *decoded = nullptr;
  uint32_t dw = 0, dh = 0;
  ASSERT_TRUE(Ktx2ToRgba(file.data, file.size, ImageFormat_RgbaBc7, &decoded, &dw, &dh));
  CollectionImage *image = AddImageToCollection(collection, sheet, true, 2, 16, 16, ImageFormat_RgbaBc7);
  AttachKtx2ToImage(image, file);
  file.free();
  ASSERT_NE(image->ktx2, nullptr);
  ASSERT_TRUE(PlanTextureUpload(*image, true).block);
  ASSERT_EQ(Create(0), 1u);
  EXPECT_EQ(image->ktx2, nullptr) << "the levels are freed once uploaded";
  orzo_image *gpu = orzo_GetImage(image->gpu_image);
  ASSERT_NE(gpu, nullptr);
  EXPECT_EQ(orzo_ImageInfo(gpu)->format, VkFormat_BC7_UNORM_BLOCK);
  EXPECT_EQ(orzo_ImageInfo(gpu)->mip_levels, 5u);
  // The shader sees layer 1 as the decoder reads the file's second layer
  // (the sheet's second column).
  const std::vector<float> red = ReadGlyph(orzo_ImageBindlessIndex(gpu, ORZO_BINDLESS_COLLECTION_IMAGES), 1);
  ASSERT_EQ(red.size(), 64u);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      ASSERT_EQ(int(red[y * 8 + x] * 255.0f + 0.5f), decoded[(y * dw + 16 + x) * 4]) << x << "," << y;
  std::free(decoded);
}

TEST_F(ImageTextureTest, OneChannelKindsUploadOneChannel) {
  ImageBitmap sheet = Sheet(1, 1, 8, 8);
  CollectionImage *image = AddImageToCollection(collection, sheet, true, 1, 0, 0, ImageFormat_Alpha);
  ASSERT_EQ(Create(0), 1u);
  orzo_image *gpu = orzo_GetImage(image->gpu_image);
  ASSERT_NE(gpu, nullptr);
  EXPECT_EQ(orzo_ImageInfo(gpu)->format, VkFormat_R8_UNORM);
  EXPECT_EQ(orzo_ImageInfo(gpu)->swizzle[0], uint32_t(ComponentSwizzle_One));
  EXPECT_EQ(orzo_ImageInfo(gpu)->swizzle[3], uint32_t(ComponentSwizzle_R));
  const std::vector<uint8_t> texels = ReadLevel(gpu, 0, 0);
  ASSERT_EQ(texels.size(), 64u);
  EXPECT_EQ(texels[0], 0xFF) << "the alpha channel";
}

TEST_F(ImageTextureTest, AKtx2ThatDoesNotMatchTheFramesFallsBackToPlainTexels) {
  ImageBitmap sheet = Sheet(2, 1, 16, 16);
  ByteArray file = {};
  ASSERT_TRUE(EncodeImage(sheet, ImageFormat_RgbaBc7, 1, 0, 0, false, file));  // one 32 x 16 layer
  CollectionImage *image = AddImageToCollection(collection, sheet, true, 2, 16, 16, ImageFormat_RgbaBc7);
  AttachKtx2ToImage(image, file);
  file.free();
  EXPECT_FALSE(PlanTextureUpload(*image, true).block);
  ASSERT_EQ(Create(0), 1u);
  orzo_image *gpu = orzo_GetImage(image->gpu_image);
  ASSERT_NE(gpu, nullptr);
  EXPECT_EQ(orzo_ImageInfo(gpu)->format, VkFormat_R8G8B8A8_UNORM);
  const std::vector<uint8_t> texels = ReadLevel(gpu, 0, 1);
  uint32_t texel;
  std::memcpy(&texel, texels.data(), 4);
  EXPECT_EQ(texel, Colour(1));
}

TEST_F(ImageTextureTest, ALibraryWithoutColourRampsGetsABlankRampTexture) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(emb_GetColorRampCount(library), 0u);
  ColorRampTexture ramps;
  {
    LeakCheckPause pause;
    ASSERT_TRUE(CreateColorRampTexture(device(), library, &ramps));
  }
  orzo_image *image = orzo_GetImage(ramps.image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(orzo_ImageInfo(image)->width, 256u);
  EXPECT_EQ(orzo_ImageInfo(image)->height, 256u);
  EXPECT_GE(ramps.index, 0);
  EXPECT_EQ(orzo_ImageBindlessIndex(image, ORZO_BINDLESS_COLLECTION_IMAGES), ramps.index);
  orzo_FreeImageNow(ramps.image);
  ramps.image = orzo_handle{};
  ReleaseColorRampTexture(&ramps);
  emb_FreeLibrary(library);
}

// A particle emitter's graph set, with its default graphs, in the library.
emb_graph_set *AddEmitterSet(emb_effect_library *library) {
  emb_graph_set *set = library->graph_sets.emplace_zeroed();
  if (!set) return nullptr;
  set->owner_kind = embGraphSetKind_emitter;
  set->graphs.alignment = 16;
  if (!set->graphs.resize(embEmitterGraph_count)) return nullptr;
  for (emb_graph &graph : set->graphs) emb__init_graph(&graph, emb_graph_node_bucket_size);
  return emb__init_set_graphs(set, embGraphSetKind_emitter, true) ? set : nullptr;
}

// The texture is built for the library's ramps and its index given to the
// draw state; after a colour edit moves the library's ramp version it is
// built again with the new colour (and only then); released, or for a
// library without ramps (whose blank texture holds no colours), the draw
// state draws untinted.
TEST_F(ImageTextureTest, TheRampTextureFollowsTheLibrarysRampsIntoTheDrawState) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_graph_set *set = AddEmitterSet(library);
  ASSERT_NE(set, nullptr);
  auto colour = [&](float r, float g, float b) {
    set->graphs[embEmitterGraph_overtime_red].nodes[0].value = r;
    set->graphs[embEmitterGraph_overtime_green].nodes[0].value = g;
    set->graphs[embEmitterGraph_overtime_blue].nodes[0].value = b;
    emb__update_graph_set_color_ramp(library, set);
  };
  colour(1.0f, 0.0f, 0.0f);
  ASSERT_EQ(emb_GetColorRampCount(library), 1u);

  orzo_emb_render_resources draw{};
  draw.color_ramp_index = ORZO_EMB_NO_COLOR_RAMPS;
  LibraryImageTextures textures;
  textures.draw = &draw;
  auto rebuild = [&] {
    LeakCheckPause pause;
    return RefreshColorRampTexture(device(), library, textures);
  };
  ASSERT_TRUE(rebuild());
  ASSERT_GE(textures.color_ramps.index, 0);
  EXPECT_EQ(draw.color_ramp_index, uint32_t(textures.color_ramps.index));
  EXPECT_EQ(orzo_emb_ColorRampPushWord(&draw), uint32_t(textures.color_ramps.index) + 1);
  const orzo_handle first = textures.color_ramps.image;
  EXPECT_FALSE(rebuild()) << "unchanged ramps keep their texture";
  EXPECT_EQ(textures.color_ramps.image.value, first.value);

  colour(0.0f, 1.0f, 0.0f);
  ASSERT_TRUE(rebuild()) << "the edit moved the ramp version";
  EXPECT_NE(textures.color_ramps.image.value, first.value);
  ASSERT_NE(orzo_GetImage(textures.color_ramps.image), nullptr);
  EXPECT_EQ(draw.color_ramp_index, uint32_t(textures.color_ramps.index));

  ReleaseColorRampTexture(&textures.color_ramps);
  PublishColorRamps(textures);
  EXPECT_EQ(draw.color_ramp_index, ORZO_EMB_NO_COLOR_RAMPS);
  EXPECT_EQ(orzo_emb_ColorRampPushWord(&draw), 0u);

  emb_effect_library *plain = emb_CreateLibrary();
  ASSERT_NE(plain, nullptr);
  {
    LeakCheckPause pause;
    ASSERT_TRUE(RefreshColorRampTexture(device(), plain, textures));
  }
  EXPECT_FALSE(orzo_IsEmptyHandle(textures.color_ramps.image)) << "the blank texture";
  EXPECT_EQ(draw.color_ramp_index, ORZO_EMB_NO_COLOR_RAMPS);
  orzo_FreeImageNow(textures.color_ramps.image);
  textures.color_ramps.image = orzo_handle{};
  ReleaseColorRampTexture(&textures.color_ramps);
  emb_FreeLibrary(plain);
  emb_FreeLibrary(library);
}

}  // namespace
