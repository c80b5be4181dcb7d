// The preset thumbnail: the placement of each preset by its name (and, for
// "Ribbons", by the hovered emitter), the "Trails" figure, the thumbnail's
// frame record; and on lavapipe with the validation layer, a preset of the
// built-in library played on the preset stage, submitted into the preset
// layer and drawn by the preset pass into a 256 x 256 target: its sprites
// where the camera looks, opaque black elsewhere; the frame record written
// for the frame slot; a preset's ribbon strips drawn after its sprites; a
// stopped thumbnail; the "Flares" spread over their area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/editor.h"
#include "app/resource_package.h"
#include "layers/layers_internal.h"
#include "orzo/device/device_fixture.h"
#include "preview/preset_preview.h"
#include "preview/preview_internal.h"
#include "stage/stage_internal.h"
#include "support/leak_check_pause.h"

namespace {

using namespace emb_editor;

constexpr float kPi = 3.14159265358979f;

// The thumbnail camera as the editor makes it: at the origin, yaw 0 (looking
// along +x), 60 degrees of vertical field of view.
orzo_camera thumbnail_camera() {
  orzo_camera camera;
  orzo_CreateCamera(&camera);
  orzo_CameraSetFoV(&camera, 60.0f);
  orzo_CameraUpdateFront(&camera);
  return camera;
}

void expect_near(const emb_vec3 &got, const emb_vec3 &want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// ---------------------------------------------------------------------------
// Placement

TEST(PresetPlacement, EachPresetSitsAtItsDistanceAndOffset) {
  // A camera off the origin and a slanted ray, so distance and offset are
  // not confused with each other.
  const emb_vec3 eye{1, 2, 3}, ray{0.6f, 0.0f, -0.8f}, trail{0.0f, 0.6f, -0.8f};
  struct Case {
    const char *effect;
    const char *hovered;
    emb_vec3 want;
  } const cases[] = {
      {"Trails", nullptr, {1, 5, -1}},  // 5 along the figure's ray
      {"Flares", nullptr, {1.9f, 2, 1.8f}},
      {"Basic", nullptr, {2.8f, 2, 0.6f}},
      {"Fire", nullptr, {1.9f, 1.4f, 1.8f}},
      {"Paths", nullptr, {4, 0.5f, -1}},
      {"Ribbons", nullptr, {3, 2, -5}},
      {"Ribbons", "Spiral", {5, -2, -5}},
      {"Ribbons", "Rising ribbons", {5, -2, -5}},
      {"Ribbons", "Ripples", {3, 0, -5}},
      {"Ribbons", "Other", {3, 2, -5}},
      {"Unknown", nullptr, {1.6f, 2, 2.2f}},
      // Names compare exactly: another case is another preset.
      {"basic", nullptr, {1.6f, 2, 2.2f}},
      {"Basic ", nullptr, {1.6f, 2, 2.2f}},
      // The hovered emitter only moves "Ribbons".
      {"Basic", "Ripples", {2.8f, 2, 0.6f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.effect) + " / " + (c.hovered ? c.hovered : "(none)"));
    expect_near(PresetPlacement(c.effect, c.hovered, eye, ray, trail), c.want);
  }
}

TEST(PresetPlacement, RibbonsWithRipplesHoveredFromTheThumbnailCamera) {
  const orzo_camera camera = thumbnail_camera();
  const emb_vec3 centre = PresetScreenRay(camera, 128, 128);
  // The centre of the image is straight ahead, one unit of depth away.
  expect_near(centre, {1, 0, 0});
  const emb_vec3 eye{0, 0, 0};
  expect_near(PresetPlacement("Ribbons", "Ripples", eye, centre, centre), {10 - 4, -2, 0});
}

TEST(PresetPlacement, TrailsFollowsItsFigureAcrossTheThumbnail) {
  float x, y;
  TrailsScreenPoint(0.0, &x, &y);
  EXPECT_FLOAT_EQ(x, 192.0f);  // 128 + 64 cos 0
  EXPECT_FLOAT_EQ(y, 0.0f);  // 128 - 128 cos 0: the top edge
  TrailsScreenPoint(kPi / 1.75, &x, &y);
  EXPECT_NEAR(y, 256.0f, 1e-3f);  // the bottom edge
  // Never outside the thumbnail.
  for (int i = 0; i < 2000; ++i) {
    TrailsScreenPoint(i * 0.01, &x, &y);
    ASSERT_GE(x, 128.0f - 64.0f - 64.0f);
    ASSERT_LE(x, 128.0f + 64.0f + 64.0f);
    ASSERT_GE(y, 0.0f);
    ASSERT_LE(y, 256.0f + 1e-3f);
  }
  // A point of the figure unprojects onto its own pixel's ray: above the
  // centre when y < 128 (screen y grows downwards).
  const orzo_camera camera = thumbnail_camera();
  const emb_vec3 top = PresetScreenRay(camera, 128, 0);
  EXPECT_NEAR(top.x, 1.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(top.y), std::tan(30.0f * kPi / 180.0f), 1e-3f);
  EXPECT_NEAR(top.z, 0.0f, 1e-4f);
}

// ---------------------------------------------------------------------------
// The frame record

TEST(PresetUniform, TheRecordHasTheParticleShadersLayout) {
  // The shaders read view at 0, projection at 64, the screen size at 128,
  // then 0, 1 and the update period.
  static_assert(offsetof(orzo_emb_uniform, view) == 0);
  static_assert(offsetof(orzo_emb_uniform, projection) == 64);
  static_assert(offsetof(orzo_emb_uniform, screen_width) == 128);
  static_assert(offsetof(orzo_emb_uniform, screen_height) == 132);
  static_assert(offsetof(orzo_emb_uniform, update_time) == 144);
  static_assert(sizeof(orzo_emb_uniform) == 148);

  const orzo_camera camera = thumbnail_camera();
  const orzo_emb_uniform u = MakePresetUniform(camera, 1.0f / 60.0f);
  EXPECT_EQ(u.screen_width, 256.0f);
  EXPECT_EQ(u.screen_height, 256.0f);
  EXPECT_EQ(u.zero, 0.0f);
  EXPECT_EQ(u.one, 1.0f);
  EXPECT_FLOAT_EQ(u.update_time, 1.0f / 60.0f);
  // Square aspect, 60 degrees: [0] = -[5] = 1 / tan 30 (y flipped).
  const float focal = 1.0f / std::tan(30.0f * kPi / 180.0f);
  EXPECT_NEAR(u.projection[0], focal, 1e-5f);
  EXPECT_NEAR(u.projection[5], -focal, 1e-5f);
  EXPECT_EQ(u.projection[11], -1.0f);
  // Depth 0 at near 0.1, 1 at far 10000.
  auto depth = [&](float view_z) {
    const float z = u.projection[10] * view_z + u.projection[14];
    const float w = u.projection[11] * view_z;
    return z / w;
  };
  EXPECT_NEAR(depth(-0.1f), 0.0f, 1e-5f);
  EXPECT_NEAR(depth(-10000.0f), 1.0f, 1e-5f);

  // A point ahead on +x lands in the centre of the screen, one above it in
  // the upper half (negative clip y after the flip).
  auto clip = [&](float x, float y, float z, float out[4]) {
    const float p[4] = {x, y, z, 1};
    float v[4] = {}, c[4] = {};
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) v[r] += u.view[k * 4 + r] * p[k];
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) c[r] += u.projection[k * 4 + r] * v[k];
    std::memcpy(out, c, sizeof c);
  };
  float c[4];
  clip(5, 0, 0, c);
  EXPECT_NEAR(c[0] / c[3], 0.0f, 1e-5f);
  EXPECT_NEAR(c[1] / c[3], 0.0f, 1e-5f);
  clip(5, 1, 0, c);
  EXPECT_LT(c[1] / c[3], 0.0f);
}

// ---------------------------------------------------------------------------
// On lavapipe

class PresetThumbnailGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_VULKAN();
    pause_ = std::make_unique<LeakCheckPause>();
    ASSERT_NE(emb_InitialiseMemory(size_t(64) << 20, nullptr), nullptr);
    ASSERT_NE(emb_BeginEmberloom(2, 0, nullptr), nullptr);
    device_ = MakeValidatedTestDevice();
    ASSERT_NE(device_, nullptr);
    SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
    context_ = MakeTestHeadlessContext(device_);
    ASSERT_NE(context_, nullptr);
    editor_ = std::make_unique<Editor>();
    editor_->device = device_;
    editor_->context = context_;
    InitPreviewRenderer(editor_.get());
    ASSERT_TRUE(editor_->preview.ready);
    ASSERT_TRUE(editor_->preview.preset.draw_ready);
    ASSERT_NE(editor_->preview.preset_stage, nullptr);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadPackageFile("preset_emitters.emb", "", &bytes));
    ASSERT_TRUE(editor_->files.LoadPresetLibrary(bytes.data(), bytes.size()));
    ASSERT_TRUE(LoadPresetLibraryResources(editor_.get()));
  }

  void TearDown() override {
    if (editor_) {
      FreePreviewRenderer(editor_.get());
      editor_->files.FreeAll();
    }
    if (!orzo_IsEmptyHandle(target_)) orzo_FreeImageNow(target_);
    if (context_) orzo_DestroyContext(context_);
    if (device_) {
      EXPECT_EQ(ValidationMessages(), "");
      orzo_DestroyDevice(device_);
    }
    editor_.reset();
    CloseResourcePackage();
    emb_EndEmberloom();
    pause_.reset();
  }

  std::string ValidationMessages() const { return DeviceValidationMessages(device_); }

  // `ticks` fixed-step updates of the preset stage, as the main loop's
  // update passes run them, then the thumbnail step of a frame that ran one.
  void Play(uint32_t ticks) {
    for (uint32_t i = 0; i < ticks; ++i) {
      PublishPresetStageUpdate(editor_.get(), editor_->period_ms);
      editor_->seconds_clock += editor_->period_s;
    }
    emb_CompleteStageUpdate(editor_->preview.preset_stage);
    editor_->UploadLookupData();
    editor_->lerp = 1.0;
    PresetThumbnailStep(editor_.get(), true);
  }

  // The preset layer uploaded and drawn by the preset pass into an imported
  // 256 x 256 "Preset Target" cleared to opaque black; its RGBA8 texels.
  std::vector<uint8_t> Render(bool ribbons = false) {
    orzo_image_info info = orzo_CreateImageInfo(kPresetThumbnailSize, kPresetThumbnailSize);
    info.format = 37;  // R8G8B8A8_UNORM, as the graph's target
    info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
    target_ = orzo_CreateImage(device_, &info);
    std::vector<uint8_t> texels;
    if (!orzo_GetImage(target_)) return texels;
    if (orzo_BeginComputeFrameGraph(context_, "preset thumbnail", nullptr) != 1) return texels;
    // The preset layer's two buffers, as the main frame graph imports them.
    auto layer_of = [](orzo_resource_node *node) {
      return orzo__get_layer(static_cast<Editor *>(orzo_GetResourceUserData(node))->preview.preset_draw.instance_layer);
    };
    static decltype(layer_of) *layer_fn = nullptr;
    layer_fn = &layer_of;
    orzo_resource_node *write = orzo_ImportBufferResource(
        "Preset Write particle buffer", nullptr, [](orzo_context *, orzo_resource_node *node) {
          orzo_layer *layer = (*layer_fn)(node);
          return layer ? orzo__layer_current_buffer(layer, node, nullptr) : nullptr;
        });
    orzo_resource_node *read =
        orzo_ImportBufferResource("Preset Read particle buffer", nullptr, [](orzo_context *, orzo_resource_node *node) {
          orzo_layer *layer = (*layer_fn)(node);
          return layer ? orzo__layer_previous_buffer(layer, node, nullptr) : nullptr;
        });
    orzo_SetResourceUserData(write, editor_.get());
    orzo_SetResourceUserData(read, editor_.get());
    orzo_BeginTransferPass("Upload Preset EMB Pass");
    orzo_ConnectOutput(write);
    orzo_ConnectOutput(read);
    orzo_SetPassTask(
        [](orzo_command_list *list, void *data) {
          orzo_UploadInstanceLayerData(list, static_cast<Editor *>(data)->preview.preset_draw.instance_layer);
        },
        editor_.get());
    orzo_EndPass();
    // The ribbon steps, as the main frame graph adds them with its preset
    // ribbons bit: the preset pass draws the strips they build.
    orzo_resource_node *vertices = nullptr, *indexes = nullptr;
    if (ribbons) AddPresetRibbonPasses(editor_.get(), &vertices, &indexes);
    orzo_resource_node *target = orzo_ImportImageResource("Preset Target", orzo_GetImage(target_), nullptr);
    orzo_SetResourceClearColor(target, 0, 0, 0, 1);
    orzo_FlagResourceEssential(target);
    orzo_BeginRenderPass("Preset Preview Pass");
    orzo_ConnectInput(write);
    orzo_ConnectInput(read);
    if (vertices) orzo_ConnectInput(vertices);
    if (indexes) orzo_ConnectInput(indexes);
    orzo_ConnectOutput(target);
    orzo_SetPassTask(PresetPreviewPassCallback, editor_.get());
    orzo_EndPass();
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    if (orzo_GetFrameGraphStatus(graph) != 0 || orzo_FlushFrameGraph(graph) != 0) return texels;
    texels.resize(size_t(kPresetThumbnailSize) * kPresetThumbnailSize * 4);
    if (orzo_CopyImageToData(device_, orzo_GetImage(target_), texels.data()) != 1) texels.clear();
    return texels;
  }

  std::unique_ptr<LeakCheckPause> pause_;
  orzo_device *device_ = nullptr;
  orzo_context *context_ = nullptr;
  std::unique_ptr<Editor> editor_;
  orzo_handle target_{};
};

TEST_F(PresetThumbnailGpu, APresetIsPlayedSubmittedAndDrawnIntoThePresetTarget) {
  EXPECT_FALSE(ShowPresetThumbnail(editor_.get(), "No such preset"));
  EXPECT_FALSE(editor_->preview.preset.active);
  // "Fire": flames of red 1, green 0.75 to 0.05, blue 0.3 to 0, brightened
  // where they overlap, 1.5 units ahead and 0.6 lower.
  ASSERT_TRUE(ShowPresetThumbnail(editor_.get(), "Fire"));
  EXPECT_TRUE(editor_->preview.preset.active);
  // One seed, so that the flames are the same in every run (the stage's own
  // seed comes from the clock).
  emb_SetStageSeed(editor_->preview.preset_stage, 7);
  Play(40);
  EXPECT_TRUE(editor_->preview.preset_requested) << "the frame graph's preset bit";
  EXPECT_TRUE(editor_->preview.preset.ready);
  ASSERT_GT(orzo_LayerInstanceCount(editor_->preview.preset_draw.instance_layer), 0u);
  // The frame record of this frame slot is the thumbnail camera's, with the
  // preview stage's tick length, the seconds clock and the interpolation.
  const void *uniform = orzo_GetUniformBufferData(orzo_GetUniformBuffer(editor_->preview.preset_draw.uniform_buffer));
  ASSERT_NE(uniform, nullptr);
  const emb_stage *stage = editor_->preview.stage;
  orzo_emb_uniform want = MakePresetUniform(editor_->preview.preset.camera,
                                            stage ? float(stage->info.ms_per_tick * 0.001) : editor_->period_s);
  SetPresetUniformClock(&want, editor_->seconds_clock, editor_->paused ? 0.0f : float(editor_->lerp));
  EXPECT_EQ(std::memcmp(uniform, &want, sizeof want), 0);

  const std::vector<uint8_t> texels = Render();
  ASSERT_EQ(texels.size(), size_t(256) * 256 * 4);
  auto at = [&](uint32_t x, uint32_t y) { return &texels[(size_t(y) * 256 + x) * 4]; };
  // The corners: the clear colour, opaque black.
  for (uint32_t y : {0u, 1u, 254u, 255u})
    for (uint32_t x : {0u, 1u, 254u, 255u}) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      const uint8_t *p = at(x, y);
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(p[2], 0);
      EXPECT_EQ(p[3], 255);
    }
  // The flames: lit pixels below the centre (the preset sits 0.6 lower);
  // where they are not saturated, of the flames' colour (red above green
  // above blue).
  uint32_t lit = 0, below = 0, tinted = 0, warm = 0;
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      const uint8_t *p = at(x, y);
      if (p[0] < 96) continue;
      ++lit;
      if (y > 128) ++below;
      if (p[0] >= 240 && p[1] >= 240 && p[2] >= 240) continue;
      ++tinted;
      if (p[0] >= p[1] && p[1] >= p[2] && p[0] > p[2]) ++warm;
    }
  EXPECT_GT(lit, 500u) << "flames in the thumbnail";
  EXPECT_GT(below, lit * 3 / 4) << "below the centre";
  EXPECT_GT(tinted, 50u);
  EXPECT_GT(warm, tinted * 9 / 10) << "of the flames' colour";
}

// "Flares" (6 a second over the surface of a 2 x 1 x 2 area) on the preset
// stage, which only its creation seeds: its particles lie on distinct points
// over the area, not all on one of its corners.
TEST_F(PresetThumbnailGpu, FlaresSpreadOverTheirAreaOnThePresetStage) {
  ASSERT_TRUE(ShowPresetThumbnail(editor_.get(), "Flares"));
  Play(120);
  emb_stage *stage = editor_->preview.preset_stage;
  const uint32_t slot = emb__effect_slot_of_handle(stage, editor_->preview.preset.handle);
  ASSERT_NE(slot, EMB_NO_INDEX);
  std::vector<std::pair<float, float>> points;
  for (uint32_t e : stage->effects[slot].emitter_lists[stage->effect_list]) {
    const emb_emitter_instance &emitter = stage->emitters[e];
    if (emitter.bank == EMB_NO_INDEX) continue;
    const emb_soa_buffer &bank = stage->particle_banks.banks[emitter.bank];
    const float *x = static_cast<const float *>(bank.streams[embParticleStream_position_x].data);
    const float *z = static_cast<const float *>(bank.streams[embParticleStream_position_z].data);
    for (uint32_t k = 0; k < bank.count; ++k) {
      const uint32_t i = (bank.start + k) % bank.capacity;
      points.push_back({x[i], z[i]});
    }
  }
  ASSERT_GE(points.size(), 6u);
  std::vector<std::pair<float, float>> distinct = points;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(distinct.size(), points.size()) << "every flare on its own point";
  float low_x = 1e9f, high_x = -1e9f, low_z = 1e9f, high_z = -1e9f;
  for (const auto &[x, z] : points) {
    low_x = std::min(low_x, x), high_x = std::max(high_x, x);
    low_z = std::min(low_z, z), high_z = std::max(high_z, z);
  }
  EXPECT_GT(high_x - low_x, 0.6f) << "across the area's 2-unit width";
  EXPECT_GT(high_z - low_z, 0.6f) << "and its 2-unit depth";
}

// Lit pixels of a thumbnail (any channel above 48), and how many of them lie
// in the middle column (x 64 to 191) above row 160.
uint32_t lit_pixels(const std::vector<uint8_t> &texels, uint32_t *middle_top = nullptr) {
  uint32_t lit = 0, middle = 0;
  for (size_t i = 0; i + 3 < texels.size(); i += 4)
    if (texels[i] > 48 || texels[i + 1] > 48 || texels[i + 2] > 48) {
      ++lit;
      const size_t x = (i / 4) % 256, y = (i / 4) / 256;
      if (x >= 64 && x < 192 && y < 160) ++middle;
    }
  if (middle_top) *middle_top = middle;
  return lit;
}

// "Ribbons" has ribbon emitters only: its strips come from the ribbon
// passes, which read the preset library's shape records as the editor's
// layered ones, and draw into "Preset Target" after the sprites.
TEST_F(PresetThumbnailGpu, RibbonsOfAPresetAreQueuedAndDrawnIntoThePresetTarget) {
  ASSERT_TRUE(ShowPresetThumbnail(editor_.get(), "Ribbons"));
  Play(30);
  ASSERT_TRUE(emb_HasActiveRibbons(editor_->preview.preset_stage)) << "the preset's ribbons live on the stage";
  PreparePresetDrawData(editor_.get());
  ASSERT_TRUE(orzo_emb_HasRibbons(&editor_->preview.preset_particle_draw));
  const MainFrameGraphKey key = ComputeMainFrameGraphKey(GatherFrameKeyInputs(editor_.get()));
  EXPECT_TRUE(key.features & kKeyPresetThumbnail);
  EXPECT_TRUE(key.features & kKeyPresetRibbons);

  const std::vector<uint8_t> without = Render(false);
  ASSERT_EQ(without.size(), size_t(256) * 256 * 4);
  orzo_FreeImageNow(target_);
  target_ = orzo_handle{};
  PreparePresetDrawData(editor_.get());
  const std::vector<uint8_t> with = Render(true);
  ASSERT_EQ(with.size(), size_t(256) * 256 * 4);
  const uint32_t sprites_only = lit_pixels(without);
  uint32_t middle = 0;
  const uint32_t lit = lit_pixels(with, &middle);
  EXPECT_LT(sprites_only, 50u) << "the preset has no sprites";
  EXPECT_GT(lit, sprites_only + 1000) << "the strips add lit pixels";
  // The strips rise from the effect's place, just above the centre.
  EXPECT_GT(middle, lit * 9 / 10);
  EXPECT_GT(editor_->preview.preset_ribbon_dispatches, 0u);
  EXPECT_GT(editor_->preview.preset_ribbon_draws, 0u);
  EXPECT_EQ(editor_->preview.ribbon_draws, 0u) << "the preview's own ribbons are not touched";
  // The corners stay the clear colour.
  for (uint32_t corner : {0u, 255u, 255u * 256u, 256u * 256u - 1u}) EXPECT_EQ(with[corner * 4 + 3], 255) << corner;
}

// Unqueued when the thumbnail stops: the frame holds no preset ribbons and
// the key's preset ribbons bit clears.
TEST_F(PresetThumbnailGpu, AStoppedThumbnailQueuesNoRibbons) {
  ASSERT_TRUE(ShowPresetThumbnail(editor_.get(), "Ribbons"));
  Play(30);
  PreparePresetDrawData(editor_.get());
  ASSERT_TRUE(orzo_emb_HasRibbons(&editor_->preview.preset_particle_draw));
  StopPresetThumbnail(editor_.get());
  PresetThumbnailStep(editor_.get(), true);
  PreparePresetDrawData(editor_.get());
  EXPECT_FALSE(orzo_emb_HasRibbons(&editor_->preview.preset_particle_draw));
  const MainFrameGraphKey key = ComputeMainFrameGraphKey(GatherFrameKeyInputs(editor_.get()));
  EXPECT_FALSE(key.features & kKeyPresetRibbons);
}

TEST_F(PresetThumbnailGpu, StoppingEmptiesTheStageAndEndsTheThumbnail) {
  ASSERT_TRUE(ShowPresetThumbnail(editor_.get(), "Basic"));
  Play(10);
  StopPresetThumbnail(editor_.get());
  EXPECT_FALSE(editor_->preview.preset.active);
  EXPECT_EQ(editor_->preview.preset.handle, EMB_NO_INDEX);
  PresetThumbnailStep(editor_.get(), true);
  EXPECT_FALSE(editor_->preview.preset_requested);
  EXPECT_EQ(orzo_LayerInstanceCount(editor_->preview.preset_draw.instance_layer), 0u);
  // Updates of a stopped thumbnail publish nothing.
  PublishPresetStageUpdate(editor_.get(), editor_->period_ms);
  EXPECT_EQ(emb_GetParticleCount(editor_->preview.preset_stage), 0u);
}

}  // namespace
