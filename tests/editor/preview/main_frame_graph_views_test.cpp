// The main frame graph's other views, built as on a cache miss against a
// one-queue environment (no device): the shape preview ("Shape Target" and
// "Draw Shape Preview"), the preset thumbnail (the preset layer's buffers,
// "Preset Target", its upload and draw passes, the preset ribbon steps with
// the preset ribbons bit) and the Sprite Data view's clearing pass; the size of
// "Shape Target" from the selection; the key bits from the editor's state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/preview/main_frame_graph_fixture.h"

namespace {

using namespace emb_editor;

// Feature bits go into Build, and the tests read the resulting graph back as data: nodes are
// looked up by name, their inputs and outputs give the edges, and their positions give the order.
// State that a graph depends on, such as the shape size or the toolkit's frame, is put into the
// editor before Build runs. The size test calls its function directly and needs no graph. The last
// test goes the opposite way, from editor state to feature bits, and its steps build on one
// another, so their order matters.
class MainFrameGraphViews : public MainFrameGraphFixture {
 protected:
  // 320 x 200 differs from the 64 x 32 shape and the 256 x 256 thumbnail used below, so a target
  // that wrongly took this size would show.
  void SetUp() override { SetUpGraph(320, 200); }
};

TEST_F(MainFrameGraphViews, ShapePreviewDrawsIntoAShapeTargetOfTheImagesSize) {
  // Set before Build, since the target's description is checked against these values. Width and
  // height differ so that swapping them fails the test.
  editor_->preview.shape_size[0] = 64;
  editor_->preview.shape_size[1] = 32;
  orzo_frame_graph *graph = Build(kKeyTonemap | kKeyBloom | kKeyShapePreview);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  const orzo_resource_node *target = resource(graph, "Shape Target");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->image.format, 97u) << "R16G16B16A16_SFLOAT";
  EXPECT_EQ(target->image.width, 64u);
  EXPECT_EQ(target->image.height, 32u);
  EXPECT_EQ(target->image.mip_levels, 1u);
  EXPECT_EQ(target->image.layers, 1u);
  // The cast picks the overload with the provider's signature; the size test below calls the one
  // that takes an emitter and a ribbon.
  EXPECT_EQ(target->image_provider, static_cast<orzo_image_provider>(ShapeTargetSize)) << "sized every frame";
  const orzo_pass_node *draw = pass(graph, "Draw Shape Preview");
  ASSERT_NE(draw, nullptr);
  // Comparing with a pass known to be a render pass avoids spelling out the kind's value here.
  EXPECT_EQ(draw->kind, pass(graph, "Background Pass")->kind) << "a render pass";
  EXPECT_EQ(draw->task, &DrawShapePreviewCallback);
  EXPECT_EQ(draw->task_data, editor_.get());
  const orzo_resource_usage *out = writes(draw, "Shape Target");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->load_op, 1u) << "cleared";
  // All four channels are zero, so the shape target starts transparent, unlike the preset target,
  // whose alpha is cleared to 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out->clear[i], 0.0f) << i;
  EXPECT_LT(pass_at(graph, "Background Pass"), pass_at(graph, "Draw Shape Preview"));
  // "Draw Nothing" closes a graph built without the interface bit, so the shape must be drawn
  // ahead of it.
  EXPECT_LT(pass_at(graph, "Draw Shape Preview"), pass_at(graph, "Draw Nothing"));

  // Without the bit there is neither.
  orzo_frame_graph *plain = Build(kKeyTonemap | kKeyBloom);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(resource(plain, "Shape Target"), nullptr);
  EXPECT_EQ(pass(plain, "Draw Shape Preview"), nullptr);
}

TEST_F(MainFrameGraphViews, PresetThumbnailUploadsAndDrawsThePresetLayer) {
  struct Case {
    const char *name;
    uint32_t features;
    // The complete list in execution order: a pass that is extra, missing or moved fails the
    // comparison.
    std::vector<std::string> passes;
  } const cases[] = {
      {"thumbnail",
       kKeyTonemap | kKeyPresetThumbnail,
       {"Background Pass", "Upload Preset EMB Pass", "Preset Preview Pass", "Draw Nothing"}},
      // The upload layer's ribbon passes draw the strips after the preset
      // pass.
      {"thumbnail with preset ribbons",
       kKeyTonemap | kKeyPresetThumbnail | kKeyPresetRibbons,
       {"Background Pass", "Upload Preset EMB Pass", "Preset Preview Pass", "Transfer Ribbon Data", "Compute Ribbons",
        "Draw Ribbons Pass", "Draw Nothing"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    orzo_frame_graph *graph = Build(c.features);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    // The ribbons bit turns four names into seven, with its three passes placed between the preset
    // pass and "Draw Nothing".
    EXPECT_EQ(pass_names(graph), c.passes);
    const orzo_resource_node *target = resource(graph, "Preset Target");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->image.format, 37u) << "R8G8B8A8_UNORM";
    EXPECT_EQ(target->image.width, 256u) << "whatever the preview's size";
    EXPECT_EQ(target->image.height, 256u);
    ASSERT_NE(resource(graph, "Preset Write particle buffer"), nullptr);
    ASSERT_NE(resource(graph, "Preset Read particle buffer"), nullptr);
    const orzo_pass_node *upload = pass(graph, "Upload Preset EMB Pass");
    // The upload writes both particle buffers and the preset pass reads both. These shared names
    // are what link the two passes in the graph.
    EXPECT_TRUE(writes(upload, "Preset Write particle buffer"));
    EXPECT_TRUE(writes(upload, "Preset Read particle buffer"));
    const orzo_pass_node *draw = pass(graph, "Preset Preview Pass");
    EXPECT_TRUE(reads(draw, "Preset Write particle buffer"));
    EXPECT_TRUE(reads(draw, "Preset Read particle buffer"));
    const orzo_resource_usage *out = writes(draw, "Preset Target");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->load_op, 1u);
    EXPECT_EQ(out->clear[0], 0.0f);
    EXPECT_EQ(out->clear[3], 1.0f) << "opaque black";
    EXPECT_EQ(draw->task, &PresetPreviewPassCallback);
  }
}

TEST_F(MainFrameGraphViews, PresetRibbonsAreBuiltByTheUploadLayersPasses) {
  // With the preview's ribbons too: the two sets never share a buffer.
  orzo_frame_graph *graph =
      Build(kKeyTonemap | kKeyPreviewDrawn | kKeyRibbons | kKeyPresetThumbnail | kKeyPresetRibbons);
  // Both ribbon sets are in this graph and only their names tell them apart: the preview's buffers
  // start with "Preview ", while the plain "Ribbon ..." names belong to the preset's set.
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  const orzo_pass_node *draw = pass(graph, "Draw Ribbons Pass");
  ASSERT_NE(draw, nullptr);
  EXPECT_TRUE(writes(draw, "Preset Target")) << "the strips go into the thumbnail";
  EXPECT_FALSE(writes(draw, "Preview Tab Target"));
  for (const char *name : {"Ribbon Vertex Buffer", "Ribbon Index Buffer"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(reads(draw, name));
    // The reverse direction: the preview pass must not pick up the preset's strips, which carry
    // the shorter names.
    EXPECT_FALSE(reads(pass(graph, "Preview Pass"), name));
  }
  EXPECT_FALSE(reads(draw, "Preview Ribbon Vertex Buffer"));
  EXPECT_LT(pass_at(graph, "Preset Preview Pass"), pass_at(graph, "Draw Ribbons Pass")) << "strips over sprites";
  for (const char *name : {"Ribbon Segment Buffer", "Ribbon Instance Buffer", "Emitter Buffer"})
    EXPECT_NE(resource(graph, name), nullptr) << name;
  for (const char *name : {"Preview Ribbon Segment Buffer", "Preview Ribbon Vertex Buffer"})
    EXPECT_NE(resource(graph, name), nullptr) << name << ": the preview keeps its own";
}

TEST_F(MainFrameGraphViews, SpriteDataViewClearsThePreviewTargetAndKeepsThePostChain) {
  struct Case {
    const char *name;
    uint32_t features;
    bool bloom;
  } const cases[] = {
      {"with bloom", kKeyTonemap | kKeyBloom | kKeySpriteDataView, true},
      {"without bloom", kKeyTonemap | kKeySpriteDataView, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    orzo_frame_graph *graph = Build(c.features);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    // The view writes the same target the preview pass would, so the post chain after it needs no
    // variant of its own.
    const orzo_resource_node *target = resource(graph, "Preview Tab Target");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->image.width, 320u);
    EXPECT_EQ(pass(graph, "Preview Pass"), nullptr);
    EXPECT_EQ(pass(graph, "Upload EMB Pass"), nullptr) << "the library layer is not drawn";
    const orzo_pass_node *clear = pass(graph, "Sprite Data Pass");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->task, &ClearSpriteDataTargetCallback) << "nothing is drawn before a bake has finished";
    const orzo_resource_usage *out = writes(clear, "Preview Tab Target");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->load_op, 1u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out->clear[i], 0.0f);
    // "Final Render" belongs to the bloom chain, so it must be present with the bloom bit and
    // absent without it.
    EXPECT_EQ(pass(graph, "Final Render") != nullptr, c.bloom);
    const orzo_pass_node *tonemap = pass(graph, "Tonemap Pass");
    ASSERT_NE(tonemap, nullptr);
    // With bloom the tonemap pass takes the composited image; without it, nothing lies between and
    // it reads the cleared preview target directly.
    EXPECT_TRUE(reads(tonemap, c.bloom ? "Composite Target" : "Preview Tab Target"));
    EXPECT_LT(pass_at(graph, "Sprite Data Pass"), pass_at(graph, "Tonemap Pass"));
  }
  // The preview's own pass wins when both views were drawn.
  orzo_frame_graph *both = Build(kKeyTonemap | kKeyPreviewDrawn | kKeySpriteDataView);
  ASSERT_NE(both, nullptr);
  EXPECT_NE(pass(both, "Preview Pass"), nullptr);
  // Only one of the two passes may be added, because a clear by the second would wipe what the
  // first had drawn into their common target.
  EXPECT_EQ(pass(both, "Sprite Data Pass"), nullptr);
}

// The interface pass samples the preview image and the two views' targets
// it has; the toolkit's frame here is a rectangle (its textures counted as
// made, since there is no device to make them).
TEST_F(MainFrameGraphViews, InterfacePassReadsTheViewsItShows) {
  ImGuiContext *toolkit = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  // A null name stops ImGui from reading or writing a settings file during the test.
  io.IniFilename = nullptr;
  // ImGui needs a display size before NewFrame. The flag below declares a renderer that handles
  // texture requests, so the font atlas need not be built beforehand.
  io.DisplaySize = ImVec2(640, 480);
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  ImGui::NewFrame();
  ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), 0xFFFFFFFFu);
  ImGui::Render();
  // Done after Render because ImGui fills this list as the frame ends.
  for (ImTextureData *tex : ImGui::GetPlatformIO().Textures) tex->SetStatus(ImTextureStatus_OK);
  orzo_imgui_viewport_data viewport{};
  editor_->ui.toolkit = toolkit;
  editor_->ui.main_viewport = &viewport;
  editor_->ui_renderer = true;
  struct Case {
    const char *name;
    uint32_t features;
    // Names in neither list are not checked, so a case states only the inputs that matter to it.
    std::vector<const char *> inputs, absent;
  } const cases[] = {
      {"every view",
       kKeyTonemap | kKeyPreviewDrawn | kKeyShapePreview | kKeyPresetThumbnail | kKeyInterface,
       {"Tonemapped Target", "Shape Target", "Preset Target"},
       {}},
      {"the shape preview alone",
       kKeyTonemap | kKeyShapePreview | kKeyInterface,
       {"Shape Target"},
       {"Tonemapped Target", "Preview Tab Target", "Preset Target"}},
      {"the Sprite Data view and the preset",
       kKeyTonemap | kKeySpriteDataView | kKeyPresetThumbnail | kKeyInterface,
       {"Tonemapped Target", "Preset Target"},
       {"Shape Target"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    orzo_frame_graph *graph = Build(c.features);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    // The interface pass takes the place of "Draw Nothing" as the end of the graph.
    EXPECT_EQ(pass(graph, "Draw Nothing"), nullptr);
    const orzo_pass_node *ui = pass(graph, "Dear ImGui Viewport Pass");
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(pass_at(graph, "Dear ImGui Viewport Pass"), int(graph->passes.size()) - 1) << "the last pass";
    for (const char *name : c.inputs) EXPECT_TRUE(reads(ui, name)) << name;
    for (const char *name : c.absent) EXPECT_FALSE(reads(ui, name)) << name;
  }
  // The editor still points at the local viewport and at the context destroyed below, so both are
  // dropped from it first.
  editor_->ui_renderer = false;
  editor_->ui = orzo_imgui{};
  ImGui::DestroyContext(toolkit);
}

// ---------------------------------------------------------------------------
// The size of "Shape Target"

TEST(ShapeTargetSize, FollowsTheSelectedImage) {
  emb_image_data wide{};
  wide.frame_width = 64;
  wide.frame_height = 32;
  emb_image_data ribbon_image{};
  ribbon_image.frame_width = 16;
  // The fraction is cut off, not rounded: 128.7 must give 128.
  ribbon_image.frame_height = 128.7f;
  emb_image_data empty{};
  emb_image_data broken{};
  // Converting NaN or -4 to an unsigned integer is undefined in C++, so such sizes have to be
  // caught before the conversion; the expected result is 1 x 1.
  broken.frame_width = std::nanf("");
  broken.frame_height = -4;
  emb_effect_descriptor emitter{}, plain_emitter{}, ribbon{}, empty_emitter{}, broken_emitter{};
  emitter.shape = &wide;
  ribbon.shape = &ribbon_image;
  empty_emitter.shape = &empty;
  broken_emitter.shape = &broken;
  struct Case {
    const char *name;
    const emb_effect_descriptor *emitter, *ribbon;
    uint32_t width, height;
  } const cases[] = {
      {"no selection", nullptr, nullptr, 1, 1},
      {"emitter without an image", &plain_emitter, nullptr, 1, 1},
      {"emitter with a 64 x 32 image", &emitter, nullptr, 64, 32},
      {"ribbon emitter", nullptr, &ribbon, 16, 128},
      {"the emitter before the ribbon", &emitter, &ribbon, 64, 32},
      {"an emitter without an image hides the ribbon's", &plain_emitter, &ribbon, 1, 1},
      {"an image of size 0", &empty_emitter, nullptr, 1, 1},
      {"a damaged size", &broken_emitter, nullptr, 1, 1},
  };
  for (const Case &c : cases) {
    // Zero is not an expected result in the table, so an output left unwritten fails.
    uint32_t width = 0, height = 0;
    ShapeTargetSize(c.emitter, c.ribbon, &width, &height);
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
  }
  // The emitter points at this image, so the change reaches the call below. 1e9 still fits in 32
  // bits, which means the conversion alone would not limit it; the cap must.
  wide.frame_width = 1e9f;
  uint32_t width = 0, height = 0;
  ShapeTargetSize(&emitter, nullptr, &width, &height);
  EXPECT_EQ(width, 16384u) << "never an image larger than a device takes";
}

// ---------------------------------------------------------------------------
// The key from the editor's state

TEST_F(MainFrameGraphViews, KeyBitsFollowTheEditorsState) {
  Editor &e = *editor_;
  e.selection.registry = &e.descriptors;
  // Each call gathers the inputs afresh and also changes the editor: it updates the shape size and
  // clears the drag flag. Checks on those fields therefore come after a call.
  auto bits = [&] { return ComputeMainFrameGraphKey(GatherFrameKeyInputs(&e)).features; };
  // The preset ribbons bit is not in this mask and is tested separately below.
  const uint32_t views = kKeyShapePreview | kKeyPresetThumbnail | kKeySpriteDataView | kKeySpriteData | kKeyMaskView;
  EXPECT_EQ(bits() & views, 0u) << "nothing selected, requested or drawn";

  // A selected emitter of the current effect: the shape bit and its image's size.
  emb_image_data image{};
  image.frame_width = 48;
  image.frame_height = 24;
  emb_effect_descriptor effect{}, emitter{}, ribbon{};
  effect.editor_id = 1;
  emitter.editor_id = 2;
  ribbon.editor_id = 3;
  effect.tag = emitter.tag = ribbon.tag = emb_descriptor_tag;
  effect.type = embDescriptorType_effect;
  emitter.type = embDescriptorType_emitter;
  ribbon.type = embDescriptorType_ribbon_emitter;
  emitter.shape = &image;
  e.descriptors.Add(&effect);
  e.descriptors.Add(&emitter);
  e.selection.current_effect.Set(&effect);
  e.selection.selected_emitter.Set(&emitter);
  EXPECT_EQ(bits() & views, uint32_t(kKeyShapePreview));
  EXPECT_EQ(e.preview.shape_size[0], 48u);
  EXPECT_EQ(e.preview.shape_size[1], 24u);
  // The shape bit is set all the same: it follows the selection, not whether the image can be
  // drawn yet.
  EXPECT_FALSE(e.preview.shape_drawable) << "the image has no texture in the images area";
  // An emitter that is no longer live counts as none.
  e.descriptors.Remove(&emitter);
  // The selection still refers to the emitter; only its removal from the registry makes the bit
  // drop and the size fall back to 1 x 1.
  EXPECT_EQ(bits() & kKeyShapePreview, 0u);
  EXPECT_EQ(e.preview.shape_size[0], 1u);
  // A selected ribbon emitter sets it too.
  e.descriptors.Add(&ribbon);
  // This ribbon has no image, yet the bit is expected. The removed emitter is still selected too
  // and must not hide the ribbon.
  e.selection.selected_ribbon.Set(&ribbon);
  EXPECT_EQ(bits() & kKeyShapePreview, uint32_t(kKeyShapePreview));
  // Cleared so that the exact comparisons below see only the bit under test.
  e.selection.selected_ribbon.Clear();

  // The Sprite Data view without a bake: its own bit, never the bake's.
  e.sprite_view_drawn = 1;
  EXPECT_EQ(bits() & views, uint32_t(kKeySpriteDataView));
  e.sprite_view_drawn = 0;

  // The preset thumbnail follows the request.
  e.preview.preset_requested = true;
  EXPECT_EQ(bits() & views, uint32_t(kKeyPresetThumbnail));
  EXPECT_EQ(bits() & kKeyPresetRibbons, 0u) << "the preset draw data holds no ribbons";
  e.preview.preset_requested = false;

  // The mask view: always, or while an Export control is dragged with the
  // drag setting on; the drag flag is read once.
  struct Case {
    // The expected value is always || (on_drag && dragged): {false, true, true} gives true, while
    // {false, false, true} gives false because the drag setting is off.
    bool always, on_drag, dragged, expected;
  } const cases[] = {
      {false, false, true, false}, {false, true, false, false}, {false, true, true, true},
      {true, false, false, true},  {true, true, false, true},
  };
  // The settings store lives in the runtime's memory.
  ASSERT_NE(emb_InitialiseMemory(size_t(16) << 20, nullptr), nullptr);
  for (const Case &c : cases) {
    // Both settings are written in each round, so nothing carries over from the case before.
    ASSERT_TRUE(emb__set_key_value_bool(&e.settings, "animation_magenta_mask_always", c.always));
    ASSERT_TRUE(emb__set_key_value_bool(&e.settings, "animation_magenta_mask", c.on_drag));
    e.preview.export_control_dragged = c.dragged;
    // Exactly one call per round, since a second would find the drag flag already cleared.
    EXPECT_EQ((bits() & kKeyMaskView) != 0, c.expected) << c.always << c.on_drag << c.dragged;
    EXPECT_FALSE(e.preview.export_control_dragged) << "cleared once read";
  }
  // The order matters: the settings release their storage and the editor is destroyed while the
  // runtime's memory still exists, and only then is the runtime ended.
  e.settings.Free();
  editor_.reset();
  emb_EndEmberloom();
}

}  // namespace
