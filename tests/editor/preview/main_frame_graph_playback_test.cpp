// The main frame graph's sprite-data playback paths, built as on a cache
// miss against a one-queue environment (no device): the Sprite Data view
// with a finished bake (the seven playback buffers and four passes into
// "Preview Tab Target", then bloom and tonemapping), the Animation view (its
// particle buffer, "Sprite Sheet Tab Target" with the playback drawn into it,
// the post-effect chain when slot 0 is active, no bloom or tonemap), both at
// once; the Animation view's key bits, sizes and post-effect target from the
// editor's state; and the Animation view's current_frame step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/preview/main_frame_graph_fixture.h"

namespace {

using namespace emb_editor;

class MainFramePlaybackGraph : public MainFrameGraphFixture {
 protected:
  void SetUp() override {
    // Profiles, settings and managers live in the runtime's memory.
    ASSERT_NE(emb_InitialiseMemory(size_t(16) << 20, nullptr), nullptr);
    SetUpGraph(320, 200);
  }
  void TearDown() override {
    if (editor_) {
      editor_->SetPlaybackAnimationManager(nullptr);
      for (auto &[id, profiles] : editor_->files.current.profiles) FreeAnimationProfiles(&profiles.list);
      editor_->files.current.profiles.clear();
      editor_->settings.Free();
    }
    MainFrameGraphFixture::TearDown();
    editor_.reset();
    emb_EndEmberloom();
  }

  // A current effect with an edit record, and its active profile.
  emb_animation_settings *CurrentEffectWithProfile() {
    Editor &e = *editor_;
    e.selection.registry = &e.descriptors;
    e.files.history = &e.history;
    effect_.tag = emb_descriptor_tag;
    effect_.type = embDescriptorType_effect;
    EXPECT_NE(EnsureEditRecord(e.history, &effect_, false), nullptr);
    e.descriptors.Add(&effect_);
    e.selection.current_effect.Set(&effect_);
    return e.GetActiveProfileSettings(&effect_);
  }
  emb_effect_descriptor effect_{};

  // The interface pass of a graph built with a toolkit frame that draws.
  struct Toolkit {
    ImGuiContext *context = nullptr;
    orzo_imgui_viewport_data viewport{};
  };
  void StartToolkit(Toolkit *t) {
    t->context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    ImGui::NewFrame();
    ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), 0xFFFFFFFFu);
    ImGui::Render();
    for (ImTextureData *tex : ImGui::GetPlatformIO().Textures) tex->SetStatus(ImTextureStatus_OK);
    editor_->ui.toolkit = t->context;
    editor_->ui.main_viewport = &t->viewport;
    editor_->ui_renderer = true;
  }
  void StopToolkit(Toolkit *t) {
    editor_->ui_renderer = false;
    editor_->ui = orzo_imgui{};
    ImGui::DestroyContext(t->context);
  }

  // The playback's passes, buffers and their connections, whatever the
  // target.
  void ExpectPlaybackInto(const orzo_frame_graph *graph, const char *target) {
    SCOPED_TRACE(target);
    struct Buffer {
      const char *name;
      uint64_t least;
    } const buffers[] = {{"Buffer Offsets", 0},
                         {"Animation Instances", 0},
                         {"Billboard Instances", 0},
                         {"Ribbons", 0},
                         {"Ribbon Buffer Offsets", 0},
                         {"Playback Ribbon Vertex Buffer", 32},
                         {"Playback Ribbon Index Buffer", 4}};
    for (const Buffer &b : buffers) {
      const orzo_resource_node *node = resource(graph, b.name);
      ASSERT_NE(node, nullptr) << b.name;
      EXPECT_GT(node->buffer_size, 0u) << b.name << ": never a zero-size buffer";
      EXPECT_GE(node->buffer_size, b.least) << b.name;
      EXPECT_NE(node->buffer_provider, nullptr) << b.name << ": sized every frame";
    }
    const orzo_pass_node *transfer = pass(graph, "Transfer Animation Data");
    const orzo_pass_node *compute = pass(graph, "Compute Sprite Data");
    const orzo_pass_node *geometry = pass(graph, "Compute Ribbon Geometry");
    ASSERT_NE(transfer, nullptr);
    ASSERT_NE(compute, nullptr);
    ASSERT_NE(geometry, nullptr);
    for (const char *name : {"Buffer Offsets", "Ribbon Buffer Offsets", "Animation Instances"}) {
      EXPECT_NE(writes(transfer, name), nullptr) << name;
      EXPECT_TRUE(reads(compute, name)) << name;
    }
    EXPECT_NE(writes(compute, "Billboard Instances"), nullptr);
    EXPECT_NE(writes(compute, "Ribbons"), nullptr);
    EXPECT_TRUE(reads(geometry, "Ribbons"));
    EXPECT_NE(writes(geometry, "Playback Ribbon Vertex Buffer"), nullptr);
    EXPECT_NE(writes(geometry, "Playback Ribbon Index Buffer"), nullptr);
    EXPECT_EQ(transfer->task, &TransferAnimationDataCallback);
    EXPECT_EQ(transfer->task_data, &editor_->preview.playback_pass);
    EXPECT_EQ(compute->task, &ComputeSpriteDataCallback);
    EXPECT_EQ(compute->task_data, &editor_->preview.playback_pass);
    EXPECT_EQ(geometry->task, &ComputeRibbonGeometryCallback);
    EXPECT_EQ(geometry->task_data, editor_.get());
    const orzo_pass_node *draw = pass(graph, "Sprite Data Pass");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->kind, pass(graph, "Background Pass")->kind) << "a render pass";
    for (const char *name :
         {"Billboard Instances", "Ribbons", "Playback Ribbon Vertex Buffer", "Playback Ribbon Index Buffer"})
      EXPECT_TRUE(reads(draw, name)) << name;
    const orzo_resource_usage *out = writes(draw, target);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->load_op, 1u) << "cleared";
    EXPECT_EQ(draw->task, &SpriteDataPassCallback);
    EXPECT_EQ(draw->task_data, editor_.get());
    EXPECT_LT(pass_at(graph, "Transfer Animation Data"), pass_at(graph, "Compute Sprite Data"));
    EXPECT_LT(pass_at(graph, "Compute Sprite Data"), pass_at(graph, "Compute Ribbon Geometry"));
    EXPECT_LT(pass_at(graph, "Compute Ribbon Geometry"), pass_at(graph, "Sprite Data Pass"));
  }
};

TEST_F(MainFramePlaybackGraph, SpriteDataViewWithABakePlaysIntoThePreviewTarget) {
  Toolkit toolkit;
  StartToolkit(&toolkit);
  orzo_frame_graph *graph = Build(kKeyTonemap | kKeyBloom | kKeySpriteDataView | kKeySpriteData | kKeyInterface);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  ASSERT_NO_FATAL_FAILURE(ExpectPlaybackInto(graph, "Preview Tab Target"));
  EXPECT_EQ(pass(graph, "Preview Pass"), nullptr);
  EXPECT_EQ(pass(graph, "Upload EMB Pass"), nullptr);
  EXPECT_EQ(resource(graph, "Sprite Sheet Tab Target"), nullptr);
  // The preview's post chain follows the playback.
  EXPECT_LT(pass_at(graph, "Sprite Data Pass"), pass_at(graph, "Downsampler Pass"));
  EXPECT_TRUE(reads(pass(graph, "Final Render"), "Preview Tab Target"));
  EXPECT_TRUE(reads(pass(graph, "Tonemap Pass"), "Composite Target"));
  EXPECT_TRUE(reads(pass(graph, "Dear ImGui Viewport Pass"), "Tonemapped Target"));
  // Every playback pass survives compilation: the preview image depends on them.
  for (const char *name :
       {"Transfer Animation Data", "Compute Sprite Data", "Compute Ribbon Geometry", "Sprite Data Pass"})
    EXPECT_GE(executed_at(graph, pass(graph, name)), 0) << name;

  // Without the bake bit the target is only cleared.
  orzo_frame_graph *unbaked = Build(kKeyTonemap | kKeyBloom | kKeySpriteDataView);
  ASSERT_NE(unbaked, nullptr);
  EXPECT_EQ(pass(unbaked, "Transfer Animation Data"), nullptr);
  EXPECT_EQ(resource(unbaked, "Billboard Instances"), nullptr);
  ASSERT_NE(pass(unbaked, "Sprite Data Pass"), nullptr);
  EXPECT_EQ(pass(unbaked, "Sprite Data Pass")->task, &ClearSpriteDataTargetCallback);
  StopToolkit(&toolkit);
}

TEST_F(MainFramePlaybackGraph, AnimationViewPlaysIntoTheSheetWithoutBloomOrTonemap) {
  editor_->preview.sheet_size[0] = 128;
  editor_->preview.sheet_size[1] = 96;
  Toolkit toolkit;
  StartToolkit(&toolkit);
  orzo_frame_graph *graph = Build(kKeyTonemap | kKeyBloom | kKeyAnimationView | kKeyInterface);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  EXPECT_NE(resource(graph, "Animation particle buffer"), nullptr);
  const orzo_resource_node *sheet = resource(graph, "Sprite Sheet Tab Target");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->image.format, 97u) << "R16G16B16A16_SFLOAT";
  EXPECT_EQ(sheet->image.width, 128u);
  EXPECT_EQ(sheet->image.height, 96u);
  EXPECT_EQ(sheet->image.mip_levels, 1u);
  EXPECT_EQ(sheet->image_provider, static_cast<orzo_image_provider>(SpriteSheetFrameSize)) << "sized every frame";
  ASSERT_NO_FATAL_FAILURE(ExpectPlaybackInto(graph, "Sprite Sheet Tab Target"));
  // Slot 0 inactive: no chain, the interface shows the sheet itself.
  EXPECT_EQ(resource(graph, "Sprite Sheet Post FX"), nullptr);
  EXPECT_EQ(resource(graph, "Preview Tab Target"), nullptr) << "neither preview view was drawn";
  for (const char *name : {"Downsampler Pass", "Final Render", "Tonemap Pass"})
    EXPECT_EQ(pass(graph, name), nullptr) << name;
  const orzo_pass_node *ui = pass(graph, "Dear ImGui Viewport Pass");
  ASSERT_NE(ui, nullptr);
  EXPECT_TRUE(reads(ui, "Sprite Sheet Tab Target"));
  EXPECT_GE(executed_at(graph, pass(graph, "Sprite Data Pass")), 0);

  // An active slot 0 (the mask view, a flat background): "Sprite Sheet Post
  // FX" is added and the chain runs from the sheet; the interface shows what
  // the chain returns.
  PostEffectTarget &target = editor_->post_effects.targets[kPostEffectTargetAnimationView];
  target.input_name = "Sprite Sheet Tab Target";
  target.output_name = "Sprite Sheet Post FX";
  target.mask_view = true;
  target.background_mode = 1;
  const bool active = PostEffectTargetActive(target);
  orzo_frame_graph *post = Build(kKeyTonemap | kKeyAnimationView | kKeyInterface);
  ASSERT_NE(post, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(post), 0u);
  const orzo_resource_node *post_node = resource(post, "Sprite Sheet Post FX");
  EXPECT_EQ(post_node != nullptr, active);
  if (active) {
    EXPECT_EQ(post_node->image.width, 128u);
    EXPECT_EQ(post_node->image_provider, static_cast<orzo_image_provider>(SpriteSheetFrameSize));
  }
  const orzo_pass_node *post_ui = pass(post, "Dear ImGui Viewport Pass");
  ASSERT_NE(post_ui, nullptr);
  EXPECT_NE(reads(post_ui, "Sprite Sheet Post FX"), reads(post_ui, "Sprite Sheet Tab Target")) << "one sheet image";
  StopToolkit(&toolkit);
}

TEST_F(MainFramePlaybackGraph, BothViewsShareOnePlayback) {
  editor_->preview.sheet_size[0] = 64;
  editor_->preview.sheet_size[1] = 64;
  orzo_frame_graph *graph = Build(kKeyTonemap | kKeySpriteDataView | kKeySpriteData | kKeyAnimationView);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  int transfers = 0;
  for (const std::string &name : pass_names(graph)) transfers += name == "Transfer Animation Data";
  EXPECT_EQ(transfers, 1) << "the lists are computed once";
  EXPECT_NE(writes(pass(graph, "Sprite Data Pass"), "Preview Tab Target"), nullptr);
  const orzo_pass_node *sheet = pass(graph, "Sprite Sheet Data Pass");
  ASSERT_NE(sheet, nullptr);
  EXPECT_NE(writes(sheet, "Sprite Sheet Tab Target"), nullptr);
  EXPECT_TRUE(reads(sheet, "Billboard Instances"));
  // The Animation view leaves out the preview's bloom and tonemap.
  EXPECT_EQ(pass(graph, "Tonemap Pass"), nullptr);

  // A graph built after it adds its own buffers again.
  orzo_frame_graph *again = Build(kKeyTonemap | kKeyAnimationView);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(again), 0u);
  EXPECT_NE(resource(again, "Billboard Instances"), nullptr);
  EXPECT_NE(pass(again, "Transfer Animation Data"), nullptr);
  EXPECT_NE(writes(pass(again, "Sprite Data Pass"), "Sprite Sheet Tab Target"), nullptr);
}

// The strip buffers' sizes: per batch the most ribbons of a frame, its
// nodes and its subdivision; never below the smallest sizes.
TEST(PlaybackRibbonBufferSizes, WithoutRibbonsTheStripBuffersKeepTheirSmallestSizes) {
  uint64_t vertices = 0, indexes = 0;
  PlaybackRibbonBufferSizes(nullptr, &vertices, &indexes);
  EXPECT_EQ(vertices, 32u);
  EXPECT_EQ(indexes, 4u);
}

// ---------------------------------------------------------------------------
// The Animation view from the editor's state

TEST_F(MainFramePlaybackGraph, AnimationViewBitsAndTargetsFollowTheEditorsState) {
  Editor &e = *editor_;
  auto key = [&] {
    UpdateAnimationViewState(&e);
    return ComputeMainFrameGraphKey(GatherFrameKeyInputs(&e));
  };
  EXPECT_EQ(key().features & (kKeyAnimationView | kKeySpriteData), 0u);

  // The Animation view without a current effect: bit 3, no bloom mips or
  // hash, a 1 x 1 sheet, and slot 0 names its images with the checker or
  // flat background of the settings.
  e.animation_view_drawn = 1;
  MainFrameGraphKey k = key();
  EXPECT_TRUE(k.features & kKeyAnimationView);
  EXPECT_EQ(k.bloom_mips, 0u);
  EXPECT_EQ(k.post_effect_hash, 0u);
  uint32_t w = 0, h = 0;
  SheetFrameSize(&e, &w, &h);
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(h, 1u);
  PreviewTargetSize(&e, &w, &h);
  EXPECT_EQ(w, 320u) << "no live effect: the preview's own size";
  UpdateAnimationPostEffectTarget(&e, k);
  const PostEffectTarget &target = e.post_effects.targets[kPostEffectTargetAnimationView];
  EXPECT_STREQ(target.input_name, "Sprite Sheet Tab Target");
  EXPECT_STREQ(target.output_name, "Sprite Sheet Post FX");
  EXPECT_EQ(target.stack, nullptr);
  EXPECT_FALSE(target.has_stack);
  EXPECT_EQ(target.time, 0.0f);
  EXPECT_EQ(target.background_mode, 1) << "the flat background without the checker setting";
  UpdateSpriteDataView(&e, true);
  EXPECT_STREQ(e.preview.sprite_view.target_name, "Sprite Sheet Tab Target");
  EXPECT_EQ(e.preview.sprite_view.camera, &e.cameras.animation);
  EXPECT_EQ(e.preview.sprite_view.seamless, 0);

  // Leaving the view clears slot 0 again.
  e.animation_view_drawn = 0;
  k = key();
  UpdateAnimationPostEffectTarget(&e, k);
  EXPECT_EQ(target.input_name, nullptr);
  EXPECT_EQ(target.background_mode, 0);
  EXPECT_EQ(k.bloom_mips, 7u) << "the preview's bloom levels";

  // The Sprite Data view: bit 2 only with a finished bake and a playback manager.
  e.sprite_view_drawn = 1;
  EXPECT_EQ(key().features & kKeySpriteData, 0u);
  e.sprite_data_bake_done = 1;
  EXPECT_EQ(key().features & kKeySpriteData, 0u) << "no playback manager";
  emb_animation_manager *manager = emb_CreateAnimationManager(4, 16);
  ASSERT_NE(manager, nullptr);
  e.SetPlaybackAnimationManager(manager);
  EXPECT_EQ(key().features & kKeySpriteData, uint32_t(kKeySpriteData));
  EXPECT_EQ(e.preview.playback_pass.playback, manager) << "the playback tasks read it";
  e.sprite_data_bake_done = 0;
  EXPECT_EQ(key().features & kKeySpriteData, 0u) << "a new bake started";
  e.SetPlaybackAnimationManager(nullptr);  // frees it
  EXPECT_EQ(e.preview.playback_manager, nullptr);
}

TEST_F(MainFramePlaybackGraph, AnimationViewWithAProfileTakesItsFrameSizeSeamlessAndTime) {
  Editor &e = *editor_;
  emb_animation_settings *settings = CurrentEffectWithProfile();
  ASSERT_NE(settings, nullptr) << "a \"Default\" profile";
  settings->frame_width = 200.7f;
  settings->frame_height = 0;
  settings->animation_flags |= kAnimationSeamless;
  e.animation_view_drawn = 1;
  e.animation_length_ms = 400;
  e.animation_playback_ms = 100;
  UpdateAnimationViewState(&e);
  const MainFrameGraphKey k = ComputeMainFrameGraphKey(GatherFrameKeyInputs(&e));
  EXPECT_TRUE(k.features & kKeyAnimationView);
  uint32_t w = 0, h = 0;
  SheetFrameSize(&e, &w, &h);
  EXPECT_EQ(w, 200u) << "truncated";
  EXPECT_EQ(h, 1u) << "0 becomes 1";
  PreviewTargetSize(&e, &w, &h);
  EXPECT_EQ(w, 200u) << "the preview target takes the frame size in the Animation view";
  UpdateAnimationPostEffectTarget(&e, k);
  const PostEffectTarget &target = e.post_effects.targets[kPostEffectTargetAnimationView];
  EXPECT_NE(target.stack, nullptr) << "the active profile's stack";
  EXPECT_TRUE(target.has_stack);
  EXPECT_FLOAT_EQ(target.time, 0.25f);
  EXPECT_TRUE(target.seamless);
  e.animation_playback_ms = 900;
  UpdateAnimationPostEffectTarget(&e, k);
  EXPECT_FLOAT_EQ(target.time, 1.0f) << "clamped";
  e.animation_length_ms = 0;
  UpdateAnimationPostEffectTarget(&e, k);
  EXPECT_FLOAT_EQ(target.time, 0.0f) << "no duration";
  UpdateSpriteDataView(&e, true);
  EXPECT_EQ(e.preview.sprite_view.seamless, 1);
  UpdateSpriteDataView(&e, false);
  EXPECT_EQ(e.preview.sprite_view.seamless, 0) << "only the Animation view tiles";
}

// The animation camera follows the active profile's camera keys; the
// update writes a moved camera back into them in the Animation view, while
// keys changed elsewhere since win over the camera instead of being
// overwritten; the camera of the frame is the animation camera there only.
TEST_F(MainFramePlaybackGraph, AnimationCameraFollowsAndWritesBackTheProfilesKeys) {
  Editor &e = *editor_;
  orzo_CreateCamera(&e.cameras.animation);
  emb_animation_settings *settings = CurrentEffectWithProfile();
  ASSERT_NE(settings, nullptr);
  settings->animation_view_mode = 1;
  settings->camera_position_x = 3, settings->camera_position_y = 1, settings->camera_position_z = 4;
  settings->camera_yaw = 0.5f, settings->camera_pitch = -0.2f, settings->camera_fov = 0.9f;
  const float keys_fov = settings->camera_fov;

  EXPECT_EQ(&e.FrameCamera(), &e.cameras.preview) << "outside the Animation view";
  e.animation_view_drawn = 1;
  EXPECT_EQ(&e.FrameCamera(), &e.cameras.animation);

  e.UpdateAnimationCamera();
  orzo_camera &camera = e.cameras.animation;
  EXPECT_EQ(camera.position.x, 3.0f);
  EXPECT_EQ(camera.position.z, 4.0f);
  EXPECT_EQ(camera.yaw, 0.5f);
  EXPECT_EQ(camera.field_of_view, keys_fov);
  // The view kept for the rays puts the profile's camera at the origin.
  const float *view = e.cameras.animation_view;
  for (int row = 0; row < 3; ++row)
    EXPECT_NEAR(view[row] * 3 + view[4 + row] * 1 + view[8 + row] * 4 + view[12 + row], 0.0f, 1e-5f) << row;

  // Moved (as the camera keys and mouse look do): the update writes it back.
  camera.position = {7, 2, 1};
  camera.yaw = 1.0f;
  camera.pitch = 0.3f;
  e.WriteBackFrameCamera();
  EXPECT_EQ(settings->camera_position_x, 7.0f);
  EXPECT_EQ(settings->camera_position_y, 2.0f);
  EXPECT_EQ(settings->camera_position_z, 1.0f);
  EXPECT_EQ(settings->camera_yaw, 1.0f);
  EXPECT_EQ(settings->camera_pitch, 0.3f);
  EXPECT_EQ(settings->camera_fov, keys_fov) << "only position and angles are written back";
  e.WriteBackFrameCamera();
  EXPECT_EQ(settings->camera_position_x, 7.0f) << "steady";

  // Keys changed outside the camera (an edit, an undo) are kept; the camera
  // moves to them.
  settings->camera_position_x = -5;
  settings->camera_fov = 1.2f;
  e.WriteBackFrameCamera();
  EXPECT_EQ(settings->camera_position_x, -5.0f);
  EXPECT_EQ(camera.position.x, -5.0f);
  EXPECT_EQ(camera.field_of_view, 1.2f);

  // Outside the Animation view the profile is left alone.
  e.animation_view_drawn = 0;
  camera.position.x = 42;
  e.WriteBackFrameCamera();
  EXPECT_EQ(settings->camera_position_x, -5.0f);

  // Applying the profile aims the effect ray from its camera at its position.
  settings->frame_width = settings->frame_height = 256;
  settings->position_x = 1, settings->position_y = 0, settings->position_z = 0;
  e.ApplyProfileCamera(settings);
  EXPECT_EQ(camera.position.x, -5.0f);
  const orzo_vec3 ray = e.cameras.effect_ray;
  const orzo_vec3 want = {1 - camera.position.x, 0 - camera.position.y, 0 - camera.position.z};
  const float lr = std::sqrt(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z);
  const float lw = std::sqrt(want.x * want.x + want.y * want.y + want.z * want.z);
  ASSERT_GT(lr, 0.0f);
  EXPECT_NEAR(ray.x / lr, want.x / lw, 1e-3f);
  EXPECT_NEAR(ray.y / lr, want.y / lw, 1e-3f);
  EXPECT_NEAR(ray.z / lr, want.z / lw, 1e-3f);

  // Without a current effect nothing follows or is written.
  e.selection.current_effect.Set(nullptr);
  e.animation_view_drawn = 1;
  camera.position.x = 11;
  e.UpdateAnimationCamera();
  e.WriteBackFrameCamera();
  EXPECT_EQ(camera.position.x, 11.0f);
  EXPECT_EQ(settings->camera_position_x, -5.0f);
}

// "frames" 36 with playback on: current_frame runs 1 to 36 and round again,
// one step per 1/60 s at most per iteration; a 40 ms frame advances one
// frame and keeps the rest.
TEST_F(MainFramePlaybackGraph, AnimationViewFrameStepRunsThroughTheFramesOncePerIteration) {
  Editor &e = *editor_;
  emb_animation_settings *settings = CurrentEffectWithProfile();
  ASSERT_NE(settings, nullptr);
  settings->frames = 36;
  settings->current_frame = 1;
  e.animation_view_drawn = 1;
  e.animation_playing = 1;
  struct Step {
    double dt_us;
    int32_t frame;
    double left_us;
  } const steps[] = {
      {10000, 1, 10000},  // not yet a frame's time
      {10000, 2, 3333.334},  // 20000 us: one step
      {40000, 3, 26666.668},  // 40 ms: still one step, the rest stays
      {0, 4, 10000.002},  // the rest gives the next step
  };
  e.animation_accumulator = 0;
  for (const Step &s : steps) {
    e.animation_accumulator += s.dt_us;
    e.AnimationFrameStep();
    EXPECT_EQ(settings->current_frame, s.frame) << s.dt_us;
    EXPECT_NEAR(e.animation_accumulator, s.left_us, 1e-3) << s.dt_us;
  }
  // Wrapping: 36 is followed by 1.
  settings->current_frame = 35;
  for (int32_t expected : {36, 1, 2}) {
    e.animation_accumulator = 17000;
    e.AnimationFrameStep();
    EXPECT_EQ(settings->current_frame, expected);
  }
  // Playing off, or another view: the accumulator is emptied, no step.
  e.animation_playing = 0;
  e.animation_accumulator = 50000;
  e.AnimationFrameStep();
  EXPECT_EQ(e.animation_accumulator, 0.0);
  EXPECT_EQ(settings->current_frame, 2);
  e.animation_playing = 1;
  e.animation_view_drawn = 0;
  e.animation_accumulator = 50000;
  e.AnimationFrameStep();
  EXPECT_EQ(e.animation_accumulator, 0.0);
  EXPECT_EQ(settings->current_frame, 2);
}

// ---------------------------------------------------------------------------
// Playback time

TEST(AnimationPlaybackTime, CountsBackFromTheLengthWhenReversed) {
  auto editor = std::make_unique<Editor>();
  editor->animation_length_ms = 600;
  emb_animation_settings settings{};
  struct Case {
    float playback, expected;
    uint32_t flags;
  } const cases[] = {{0, 0, 0},
                     {250, 250, 0},
                     {250, 350, kAnimationReverse},
                     {0, 600, kAnimationReverse},
                     {700, 0, kAnimationReverse}};
  for (const Case &c : cases) {
    editor->animation_playback_ms = c.playback;
    settings.animation_flags = c.flags;
    EXPECT_FLOAT_EQ(editor->AnimationPlaybackTime(settings), c.expected) << c.playback << " flags " << c.flags;
  }
}

}  // namespace
