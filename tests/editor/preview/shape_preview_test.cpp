// The shape preview on lavapipe with the validation layer: the render set-up
// makes the two template copies ("compute billboard template", and "ImGui
// Sprite Blend" from the interface's image template) and frees them; a
// selected emitter's image, a texture of the images area, is drawn by the
// "Draw Shape Preview" task into "Shape Target" at the image's size, its
// left and right halves where they belong; with nothing drawable the target
// keeps its clear colour; the windows' image callbacks store the target's
// index and pick their pipelines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "images/image_library.h"
#include "images/image_textures.h"
#include "editor/preview/preview_gpu_fixture.h"

namespace {

using namespace emb_editor;

constexpr uint32_t kWidth = 64, kHeight = 32;
constexpr uint32_t kLeft = 0xFF0000FFu;  // opaque red (RGBA8 little-endian)
constexpr uint32_t kRight = 0xFFFF0000u;  // opaque blue

float half_to_float(uint16_t h) {
  const uint32_t sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
  float value =
      exponent == 0 ? std::ldexp(float(mantissa), -24) : std::ldexp(float(mantissa | 1024), int(exponent) - 25);
  return sign ? -value : value;
}

class ShapePreviewTest : public PreviewGpuTest {
 protected:
  void TearDown() override {
    if (editor_) {
      for (CollectionImage *image : editor_->images.collection.images)
        if (!orzo_IsEmptyHandle(image->gpu_image)) orzo_FreeImageNow(image->gpu_image);
      ClearImageList(editor_->images);
      editor_->images.entries.Free();
      ReleaseImageCollection(editor_->images.collection, nullptr);
    }
    if (!orzo_IsEmptyHandle(target_)) orzo_FreeImageNow(target_);
    PreviewGpuTest::TearDown();
  }

  // A 64 x 32 image, red on the left half and blue on the right, as a
  // texture of the editor's images area; its record goes to `record`.
  void AddImage(emb_image_data *record) {
    ImageBitmap b{};
    b.width = kWidth;
    b.height = kHeight;
    b.channels = b.bytes_per_pixel = 4;
    b.stride = kWidth * 4;
    b.size = uint64_t(kWidth) * kHeight * 4;
    b.format = VkFormat_R8G8B8A8_UNORM;
    b.pixels = static_cast<uint8_t *>(std::malloc(b.size));
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        std::memcpy(b.pixels + (y * kWidth + x) * 4, x < kWidth / 2 ? &kLeft : &kRight, 4);
    CollectionImage *image =
        AddImageToCollection(editor_->images.collection, b, true, 1, kWidth, kHeight, ImageFormat_Rgba);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(CreateParticleImageTexture(device_, editor_->images.collection,
                                         int32_t(editor_->preview.library_draw.sampler_index), nullptr),
              1u);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    const uint64_t hash = StoreStillImageRecord(editor_->images, image, "halves.png", bytes, sizeof bytes,
                                                float(kWidth), float(kHeight), 0x5A5A1234u);
    ASSERT_NE(hash, 0u);
    *record = emb_image_data{};
    record->hash = hash;
    record->frame_width = float(kWidth);
    record->frame_height = float(kHeight);
    record->frame_count = 1;
  }

  void Select(emb_effect_descriptor *effect, emb_effect_descriptor *emitter) {
    effect->tag = emitter->tag = emb_descriptor_tag;
    effect->type = embDescriptorType_effect;
    emitter->type = embDescriptorType_emitter;
    effect->editor_id = 11;
    emitter->editor_id = 12;
    editor_->descriptors.Add(effect);
    editor_->descriptors.Add(emitter);
    editor_->selection.current_effect.Set(effect);
    editor_->selection.selected_emitter.Set(emitter);
  }

  // Runs the shape preview's pass into an imported "Shape Target" of the
  // preview's size and reads it back (RGBA16F).
  std::vector<uint16_t> Render() {
    const uint32_t *size = editor_->preview.shape_size;
    orzo_image_info info = orzo_CreateImageInfo(size[0], size[1]);
    info.format = 97;  // R16G16B16A16_SFLOAT, as the graph's target
    info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
    target_ = orzo_CreateImage(device_, &info);
    std::vector<uint16_t> texels;
    if (!orzo_GetImage(target_)) return texels;
    if (orzo_BeginComputeFrameGraph(context_, "shape preview", nullptr) != 1) return texels;
    orzo_resource_node *target = orzo_ImportImageResource("Shape Target", orzo_GetImage(target_), nullptr);
    orzo_SetResourceClearColor(target, 0, 0, 0, 0);
    orzo_FlagResourceEssential(target);
    orzo_BeginRenderPass("Draw Shape Preview");
    orzo_ConnectOutput(target);
    orzo_SetPassTask(DrawShapePreviewCallback, editor_.get());
    orzo_EndPass();
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    if (orzo_GetFrameGraphStatus(graph) != 0 || orzo_FlushFrameGraph(graph) != 0) return texels;
    texels.resize(size_t(size[0]) * size[1] * 4);
    if (orzo_CopyImageToData(device_, orzo_GetImage(target_), texels.data()) != 1) texels.clear();
    return texels;
  }

  orzo_handle target_{};
};

TEST_F(ShapePreviewTest, TheRenderSetUpMakesBothTemplateCopies) {
  const PreviewRenderer &p = editor_->preview;
  EXPECT_NE(p.compute_billboard, nullptr) << "a copy of \"emb pipeline\"";
  EXPECT_NE(p.compute_billboard, p.emb_pipeline);
  ASSERT_NE(p.sprite_blend, nullptr) << "a copy of the interface's image template";
  EXPECT_NE(p.sprite_blend, editor_->ui.pipeline_template);
  // Freed with the others (AddressSanitizer and the layer watch the rest).
  FreePreviewRenderer(editor_.get());
  EXPECT_EQ(editor_->preview.compute_billboard, nullptr);
  EXPECT_EQ(editor_->preview.sprite_blend, nullptr);
}

TEST_F(ShapePreviewTest, TheSelectedEmittersImageIsDrawnIntoTheShapeTarget) {
  emb_image_data image;
  ASSERT_NO_FATAL_FAILURE(AddImage(&image));
  emb_effect_descriptor effect{}, emitter{};
  emitter.shape = &image;
  Select(&effect, &emitter);
  const FrameKeyInputs in = GatherFrameKeyInputs(editor_.get());
  EXPECT_TRUE(ComputeMainFrameGraphKey(in).features & kKeyShapePreview);
  const PreviewRenderer &p = editor_->preview;
  EXPECT_EQ(p.shape_size[0], kWidth);
  EXPECT_EQ(p.shape_size[1], kHeight);
  ASSERT_TRUE(p.shape_drawable);

  const std::vector<uint16_t> texels = Render();
  ASSERT_EQ(texels.size(), size_t(kWidth) * kHeight * 4);
  auto pixel = [&](uint32_t x, uint32_t y, int c) { return half_to_float(texels[(size_t(y) * kWidth + x) * 4 + c]); };
  struct Probe {
    uint32_t x, y;
    float r, b;
  } const probes[] = {{4, 4, 1, 0}, {20, 28, 1, 0}, {44, 4, 0, 1}, {60, 28, 0, 1}};
  for (const Probe &at : probes) {
    SCOPED_TRACE(testing::Message() << "pixel " << at.x << ", " << at.y);
    EXPECT_NEAR(pixel(at.x, at.y, 0), at.r, 0.02f);
    EXPECT_NEAR(pixel(at.x, at.y, 1), 0.0f, 0.02f);
    EXPECT_NEAR(pixel(at.x, at.y, 2), at.b, 0.02f);
    EXPECT_NEAR(pixel(at.x, at.y, 3), 1.0f, 0.02f);
  }
}

// Inside a pass that samples "Shape Target" (as the interface pass does), the
// windows' callback stores the target's sampled index in the shape region
// and hands back the additive "ImGui Sprite Blend" pipeline; the preset
// callback, without its input, leaves its region as it was and hands back the
// interface's own image pipeline.
struct CallbackRun {
  Editor *editor;
  orzo_pipeline *shape_bound = nullptr, *preset_bound = nullptr;
  orzo_pipeline *sprite_blend = nullptr, *interface_image = nullptr;
};

void run_image_callbacks(orzo_command_list *list, void *data) {
  CallbackRun &run = *static_cast<CallbackRun *>(data);
  for (bool shape : {true, false}) {
    orzo_pipeline *bound = nullptr;
    orzo_imgui_callback_record record{run.editor, &bound, list};
    ImDrawCmd cmd{};
    cmd.UserCallbackData = &record;
    (shape ? ShapeTargetImageCallback : PresetTargetImageCallback)(nullptr, &cmd);
    (shape ? run.shape_bound : run.preset_bound) = bound;
  }
  run.sprite_blend = orzo_GetPipeline(run.editor->preview.sprite_blend, list);
  run.interface_image = orzo_GetPipeline(run.editor->ui.pipeline_template, list);
}

TEST_F(ShapePreviewTest, TheImageCallbacksStoreTheTargetAndPickTheirPipelines) {
  emb_image_data image;
  ASSERT_NO_FATAL_FAILURE(AddImage(&image));
  emb_effect_descriptor effect{}, emitter{};
  emitter.shape = &image;
  Select(&effect, &emitter);
  UpdateShapePreview(editor_.get());
  EditorLayers &layers = editor_->preview.layers;
  layers.shape_region.image_index = 0xABCD;
  layers.preset_region.image_index = 0x1234;

  orzo_image_info info = orzo_CreateImageInfo(kWidth, kHeight);
  info.format = 97;
  info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_SAMPLED;
  target_ = orzo_CreateImage(device_, &info);
  orzo_image_info screen_info = orzo_CreateImageInfo(32, 32);
  screen_info.flags = ORZO_IMAGE_COLOR_ATTACHMENT;
  orzo_handle screen = orzo_CreateImage(device_, &screen_info);
  ASSERT_TRUE(orzo_GetImage(target_) && orzo_GetImage(screen));
  CallbackRun run{editor_.get()};
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "interface", nullptr), 1);
  orzo_resource_node *shape = orzo_ImportImageResource("Shape Target", orzo_GetImage(target_), nullptr);
  orzo_resource_node *out = orzo_ImportImageResource("Screen", orzo_GetImage(screen), nullptr);
  orzo_FlagResourceEssential(out);
  orzo_BeginRenderPass("Draw Shape Preview");
  orzo_ConnectOutput(shape);
  orzo_SetPassTask(DrawShapePreviewCallback, editor_.get());
  orzo_EndPass();
  orzo_BeginRenderPass("Interface");
  orzo_ConnectInput(shape);
  orzo_ConnectOutput(out);
  orzo_SetPassTask(run_image_callbacks, &run);
  orzo_EndPass();
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
  orzo_FreeImageNow(screen);

  EXPECT_NE(layers.shape_region.image_index, 0xABCDu) << "the target's sampled index";
  EXPECT_EQ(layers.preset_region.image_index, 0x1234u) << "no \"Preset Target\" input: left as it was";
  ASSERT_NE(run.sprite_blend, nullptr);
  ASSERT_NE(run.interface_image, nullptr);
  EXPECT_NE(run.sprite_blend, run.interface_image) << "its own blending";
  EXPECT_EQ(run.shape_bound, run.sprite_blend);
  EXPECT_EQ(run.preset_bound, run.interface_image);
}

TEST_F(ShapePreviewTest, AnImageWithoutATextureLeavesTheTargetCleared) {
  emb_image_data image{};
  image.hash = 0x77;  // not in the images area
  image.frame_width = 16;
  image.frame_height = 8;
  emb_effect_descriptor effect{}, emitter{};
  emitter.shape = &image;
  Select(&effect, &emitter);
  UpdateShapePreview(editor_.get());
  EXPECT_TRUE(editor_->preview.shape_selected);
  EXPECT_FALSE(editor_->preview.shape_drawable);
  const std::vector<uint16_t> texels = Render();
  ASSERT_EQ(texels.size(), size_t(16) * 8 * 4);
  for (uint16_t t : texels) ASSERT_EQ(t, 0u) << "(0, 0, 0, 0) everywhere";
}

}  // namespace
