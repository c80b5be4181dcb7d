// The preview's ribbons.
//
// On a validated lavapipe device: the preview stage's ribbons are queued
// through the upload layer into the particle draw data's staging of the
// frame slot every frame, so a
// frame without a stage update still stages the stage's current ribbons in
// its own slot; a stage without ribbons queues nothing, and the graph's
// ribbon buffers are never described with size 0.
//
// The editor program under Xvfb with a library whose effect has a static
// ribbon emitter: two consecutive frames (one with a stage update, one
// without) both show the white strip, the same in both, with no message of
// the validation layer.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graphs/graph_sets_internal.h"
#include "orzo/device/device_fixture.h"
#include "preview/preview.h"
#include "runtime/stage/ribbon_fixture.h"
#include "support/editor_program.h"
#include "support/leak_check_pause.h"
#include "support/scratch_folder.h"

namespace {

using emb_editor::kMinRibbonBufferBytes;
using emb_editor::PreviewRibbonBufferSizes;
using emb_editor::QueuePreviewRibbons;

class PreviewRibbons : public StaticRibbonTest {
 protected:
  // An effect of one static ribbon emitter: 16 segments, `per_second`
  // ribbons living 5 s; with `moving`, the emitter sweeps along x (from -3
  // at 6 units a second), so every update starts a strip further on.
  emb_effect_descriptor *RibbonEffect(const char *name, float per_second = 30.0f, bool moving = false) {
    emb_effect_descriptor *effect = Effect(name, 0);
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) Constant(effect->core.transform_graph_set_index, p, 0.0f);
    for (uint32_t p = 0; p < embEffectGraph_count; ++p) Constant(effect->core.graph_set_index, p, 1.0f);
    effect->core.loop_length = 0.0f;
    effect->warmup_time = 0.0f;
    emb_effect_descriptor *r = StaticRibbon(effect, "Trail", 16, per_second, 5000.0f);
    // The ribbon's graph sets as the editor makes them (the file form keeps
    // only graphs of a known layout), then the static ribbon's values again.
    EXPECT_TRUE(emb__init_ribbon_graphs(r, true));
    EXPECT_TRUE(emb__init_transform_graphs(r, true));
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) Constant(r->core.transform_graph_set_index, p, 0.0f);
    const uint32_t set = r->core.graph_set_index;
    Constant(set, embRibbonGraph_base_amount, per_second);
    Constant(set, embRibbonGraph_variation_amount, 0.0f);
    Constant(set, embRibbonGraph_base_life, 5000.0f);
    Constant(set, embRibbonGraph_variation_life, 0.0f);
    Constant(set, embRibbonGraph_base_width, 0.5f);
    Constant(set, embRibbonGraph_variation_width, 0.0f);
    Constant(set, embRibbonGraph_property_splatter, 0.0f);
    if (moving) SetGraph(r->core.transform_graph_set_index, embTransformGraph_translate_x, {{0, -3}, {1000, 3}});
    return effect;
  }
};

// ---------------------------------------------------------------------------
// Queueing on a device

class PreviewRibbonQueue : public PreviewRibbons {
 protected:
  void SetUp() override {
    PreviewRibbons::SetUp();
    if (HasFatalFailure()) return;
    if (!VulkanDeviceExists()) GTEST_SKIP() << "no Vulkan physical device on this machine";
    pause_ = std::make_unique<LeakCheckPause>();
    orzo_device_builder *builder =
        orzo_BeginVulkanDevice(ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION);
    ASSERT_NE(builder, nullptr);
    orzo_DeviceBuilderSetLogPath(builder, nullptr);
    orzo_SetDeviceBuilderMemoryPoolSize(builder, 32ull << 20);
    device_ = orzo_EndDeviceBuilder(builder);
    ASSERT_NE(device_, nullptr);
    orzo_context_create_info info;
    orzo_CreateContextInfo(&info);
    info.context_memory_size = 2u << 20;
    context_ = orzo_CreateHeadlessContext(device_, &info);
    ASSERT_NE(context_, nullptr);
    // The editor's draw data: its sprites are the editor's own.
    orzo_emb_InitDrawData(context_, &draw_, &resources_, nullptr);
    draw_.host_sprites = 1;
  }

  // One frame of the context: the frame in flight moves on.
  void NextFrame() {
    orzo_UpdateDevice(device_);
    ASSERT_EQ(orzo_BeginFrame(context_), 1);
    ASSERT_EQ(orzo_EndFrame(context_, nullptr), 1);
  }
  uint32_t Slot() const { return orzo_CurrentFrameInFlight(context_) & 1; }

  void TearDown() override {
    if (device_) {
      std::string messages;
      for (uint32_t i = 0; i < orzo_VectorCount(device_->validation_messages); ++i)
        messages += std::string(device_->validation_messages[i]) + "\n";
      EXPECT_EQ(messages, "");
      orzo_emb_FreeDrawData(&draw_);
      if (context_) orzo_DestroyContext(context_);
      orzo_DestroyDevice(device_);
    }
    pause_.reset();
    PreviewRibbons::TearDown();
  }

  // What slot `slot` stages this frame: the used bytes of its three buffers.
  std::vector<uint8_t> Staged(uint32_t slot) const {
    std::vector<uint8_t> bytes;
    const emb_frame_buffers &f = draw_.frame;
    const std::pair<orzo_buffer *, uint64_t> used[3] = {{draw_.segment_staging[slot], uint64_t(f.segments_used) * 16},
                                                        {draw_.instance_staging[slot], uint64_t(f.ribbons_used) * 48},
                                                        {draw_.emitter_staging[slot], uint64_t(f.emitters_used) * 416}};
    for (const auto &[buffer, size] : used) {
      EXPECT_GE(orzo_BufferSize(buffer), size);
      const uint8_t *data = static_cast<const uint8_t *>(orzo_BufferData(buffer));
      bytes.insert(bytes.end(), data, data + size);
    }
    return bytes;
  }

  std::unique_ptr<LeakCheckPause> pause_;
  orzo_device *device_ = nullptr;
  orzo_context *context_ = nullptr;
  orzo_emb_render_resources resources_{};
  orzo_emb_draw_data draw_{};
};

// Frames alternate between the two slots while the stage updates only now
// and then: each frame's slot holds the stage's ribbons as they are now,
// not as they were when that slot was last queued with an update.
TEST_F(PreviewRibbonQueue, EveryFrameStagesTheCurrentRibbonsInItsSlot) {
  emb_stage *stage = Seeded(1024);
  ASSERT_NE(stage, nullptr);
  // One new ribbon each update.
  emb_effect_descriptor *effect = Still("Ribbons", 0);
  StaticRibbon(effect, "Trail", 16, 60.0f, 5000.0f);
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  for (int tick = 0; tick < 10; ++tick) emb_UpdateStage(stage, 1000.0 / 60.0);

  const uint32_t first_slot = Slot();
  ASSERT_TRUE(QueuePreviewRibbons(&draw_, stage, 0.25f));  // frame 1
  ASSERT_TRUE(orzo_emb_HasRibbons(&draw_));
  EXPECT_EQ(draw_.frame.stage_count, 1u);
  EXPECT_EQ(draw_.stages[0], stage);
  EXPECT_EQ(draw_.interpolation[0], 0.25f) << "the sprites' interpolation";
  const uint32_t old_ribbons = draw_.frame.ribbons_used;
  const std::vector<uint8_t> old_first = Staged(first_slot);

  NextFrame();
  ASSERT_NE(Slot(), first_slot);
  for (int tick = 0; tick < 6; ++tick) emb_UpdateStage(stage, 1000.0 / 60.0);
  ASSERT_TRUE(QueuePreviewRibbons(&draw_, stage, 1.0f));  // frame 2, the other slot, after updates
  const uint32_t new_ribbons = draw_.frame.ribbons_used;
  EXPECT_GT(new_ribbons, old_ribbons) << "the updates spawned ribbons";
  const std::vector<uint8_t> current = Staged(Slot());

  NextFrame();
  ASSERT_EQ(Slot(), first_slot);
  ASSERT_TRUE(QueuePreviewRibbons(&draw_, stage, 1.0f));  // frame 3, the first slot again, no update
  EXPECT_EQ(draw_.frame.ribbons_used, new_ribbons);
  EXPECT_EQ(Staged(first_slot), current) << "the first slot holds the ribbons of now";
  EXPECT_NE(Staged(first_slot), old_first);
}

// A stage without live ribbons, or none at all, leaves the frame without
// ribbons, and the graph's five buffers keep a real size.
TEST_F(PreviewRibbonQueue, NoRibbonsQueueNothingAndKeepBuffersOfARealSize) {
  emb_stage *stage = Seeded(1024);
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(emb__add_effect_to_stage(stage, RibbonEffect("Ribbons")), EMB_NO_INDEX);
  for (int tick = 0; tick < 4; ++tick) emb_UpdateStage(stage, 1000.0 / 60.0);
  ASSERT_TRUE(QueuePreviewRibbons(&draw_, stage, 1.0f));

  emb_stage *empty = Seeded(64);
  ASSERT_NE(empty, nullptr);
  emb_effect_descriptor *sprites = Effect("Sprites", 1);
  Quiet(sprites->children[0], 30.0f);
  ASSERT_NE(emb__add_effect_to_stage(empty, sprites), EMB_NO_INDEX);
  for (int tick = 0; tick < 4; ++tick) emb_UpdateStage(empty, 1000.0 / 60.0);
  for (emb_stage *none : {empty, static_cast<emb_stage *>(nullptr)}) {
    SCOPED_TRACE(none ? "a stage without ribbons" : "no stage");
    EXPECT_FALSE(QueuePreviewRibbons(&draw_, none, 1.0f));
    EXPECT_FALSE(orzo_emb_HasRibbons(&draw_)) << "the last frame's ribbons are gone";
    EXPECT_EQ(draw_.frame.stage_count, 0u);
    EXPECT_EQ(draw_.stages[0], nullptr);
    uint64_t sizes[5];
    PreviewRibbonBufferSizes(draw_, sizes);
    for (uint64_t size : sizes) EXPECT_EQ(size, kMinRibbonBufferBytes);
  }
}

// The sizes follow the frame's counts: 16, 48 and 416 bytes per segment,
// ribbon and emitter record, 32 per vertex, 4 per index; a count of 0 gives
// the smallest size.
TEST(PreviewRibbonSizes, FollowTheFrameCountsAndNeverFallToZero) {
  orzo_emb_draw_data draw{};
  draw.frame.segments_used = 160;
  draw.frame.ribbons_used = 10;
  draw.frame.emitters_used = 0;
  draw.frame.vertex_count = 320;
  draw.frame.index_count = 900;
  uint64_t sizes[5];
  PreviewRibbonBufferSizes(draw, sizes);
  const uint64_t expected[5] = {2560, 480, kMinRibbonBufferBytes, 10240, 3600};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sizes[i], expected[i]) << "buffer " << i;
}

// ---------------------------------------------------------------------------
// The editor program

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t *at(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};

bool load_png(const std::string &path, Image *image) {
  int channels = 0;
  unsigned char *pixels = stbi_load(path.c_str(), &image->width, &image->height, &channels, 4);
  if (!pixels) return false;
  image->rgba.assign(pixels, pixels + size_t(image->width) * size_t(image->height) * 4);
  stbi_image_free(pixels);
  return true;
}

// The white strip: bright and without the background's or the grid's cast.
bool is_ribbon(const uint8_t *p) {
  return p[0] > 170 && p[1] > 170 && p[2] > 170 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 40;
}

// The preview area of the window (as in the other preview screenshots):
// right of the Library window's column, under the tab strip, left of the
// Insights window, above the status bar.
struct Area {
  int left, right, top, bottom;
};
// The Preview window under its tab strip and the outline toggles over the
// image, left of the Insights window, above the status bar.
Area preview_area(const Image &image) {
  return {image.width * 23 / 100, image.width * 7 / 10, 115, image.height * 60 / 100};
}

std::vector<uint8_t> ribbon_mask(const Image &image, const Area &a, size_t *lit) {
  std::vector<uint8_t> mask(size_t(image.width) * size_t(image.height), 0);
  *lit = 0;
  for (int y = a.top; y < a.bottom; ++y)
    for (int x = a.left; x < a.right; ++x)
      if (is_ribbon(image.at(x, y))) {
        mask[size_t(y) * size_t(image.width) + size_t(x)] = 1;
        ++*lit;
      }
  return mask;
}

// Where the lit pixels lie: their bounding box.
struct Extent {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Extent extent_of(const std::vector<uint8_t> &mask, int width) {
  Extent e;
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) {
      const int x = int(i % size_t(width)), y = int(i / size_t(width));
      e.left = std::min(e.left, x), e.right = std::max(e.right, x);
      e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
    }
  return e;
}

// The number after `label` in the program's output, -1 when absent.
long long number_after(const std::string &out, const std::string &label) {
  const size_t at = out.find(label);
  return at == std::string::npos ? -1 : std::atoll(out.c_str() + at + label.size());
}

class PreviewRibbonProgram : public PreviewRibbons {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no display; run under xvfb-run";
    PreviewRibbons::SetUp();
  }
  ScratchFolder folder_{"emb_preview_ribbons"};
};

TEST_F(PreviewRibbonProgram, TwoConsecutiveFramesWithAndWithoutAnUpdateShowTheSameStrips) {
  RibbonEffect("Ribbons", 60.0f, true);
  const std::string library_path = folder_.File("ribbons.emb");
  ASSERT_TRUE(emb_SaveEffectLibrary(library, library_path.c_str(), nullptr, nullptr));
  const std::string first = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_preview_ribbons.png";
  const std::string next = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_preview_ribbons_next.png";
  std::remove(first.c_str());
  std::remove(next.c_str());
  std::ofstream(folder_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
         "show_about_at_start=0\nshow_help_window=0\n";
  // Half an update period per frame: updates run on every other frame. The
  // strips are measured without bloom, whose glow widens their band.
  const std::vector<std::string> args = {"--open",          library_path, "--quit-after-frames", "80",
                                         "--screenshot",    first,        "--screenshot-next",   next,
                                         "--frame-step-us", "8334",       "--no-bloom"};
  const std::string log = folder_.File("stdout.txt");
  const int status = WaitForEditorProgram(SpawnEditorProgram(EMB_EDITOR_PROGRAM, args, folder_.path(), log, log,
                                                             {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"}));
  const std::string out = ReadWholeFile(log);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("previewing \"Ribbons\""), std::string::npos) << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
  // The upload layer's staleness check runs every frame; the editor keeps
  // the library and lookup data it checks current, so it stays silent.
  EXPECT_EQ(out.find("data changed since it was uploaded"), std::string::npos) << out.substr(0, 4000);
  const long long updates[2] = {number_after(out, "Screenshot frame: "), number_after(out, "Next screenshot frame: ")};
  ASSERT_GE(updates[0], 0) << out;
  ASSERT_GE(updates[1], 0) << out;
  // The stepped clock starts the timer empty: even frames run an update.
  EXPECT_EQ(updates[0], 1) << "the first frame ran an update";
  EXPECT_EQ(updates[1], 0) << "the next ran none";
  EXPECT_GT(number_after(out, "Preview ribbons: "), 0) << out;
  EXPECT_GT(number_after(out, "batches computed, "), 0) << out;

  Image images[2];
  ASSERT_TRUE(load_png(first, &images[0])) << out;
  ASSERT_TRUE(load_png(next, &images[1])) << out;
  ASSERT_EQ(images[0].width, images[1].width);
  ASSERT_EQ(images[0].height, images[1].height);
  ASSERT_GE(images[0].width, 320);
  ASSERT_GE(images[0].height, 240);
  const Area area = preview_area(images[0]);
  size_t lit[2];
  const std::vector<uint8_t> masks[2] = {ribbon_mask(images[0], area, &lit[0]), ribbon_mask(images[1], area, &lit[1])};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? first : next);
    EXPECT_GT(lit[i], 300u) << "the strip covers pixels";
    // Upright strips started along the emitter's sweep over x: a wide,
    // low band around the middle of the preview.
    const Extent e = extent_of(masks[i], images[i].width);
    EXPECT_GT(e.right - e.left, (area.right - area.left) / 4) << "strips along the sweep";
    EXPECT_LT(e.bottom - e.top, (area.bottom - area.top) / 5) << "in a band";
    const int middle = (area.top + area.bottom) / 2;
    EXPECT_LT(e.top, middle);
    EXPECT_GT(e.bottom, middle - (area.bottom - area.top) / 5);
  }
  size_t differing = 0;
  for (size_t i = 0; i < masks[0].size(); ++i) differing += masks[0][i] != masks[1][i];
  EXPECT_LT(differing, std::max<size_t>(lit[0] / 200, 10)) << "the frame without an update shows the same strips";
}

// A library whose effect has a particle emitter and, after it, a moving
// ribbon emitter, opened with the ribbon's effect selected: every ribbon
// batch the stage outputs is computed and drawn, and the strips show.
TEST_F(PreviewRibbonProgram, AMovingRibbonAfterAParticleEmitterIsDrawn) {
  Effect("Sparks Only", 1);
  emb_effect_descriptor *effect = RibbonEffect("Trail", 30.0f, true);
  emb_effect_descriptor *sparks = Emitter(effect, "Sparks");
  ASSERT_TRUE(emb__init_emitter_graphs(sparks, true));
  ASSERT_TRUE(emb__init_transform_graphs(sparks, true));
  std::swap(effect->children[0], effect->children[1]);  // the ribbon emitter last
  const std::string library_path = folder_.File("trail.emb");
  ASSERT_TRUE(emb_SaveEffectLibrary(library, library_path.c_str(), nullptr, nullptr));
  const std::string png = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_preview_ribbon_after_emitter.png";
  std::remove(png.c_str());
  std::ofstream(folder_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
         "show_about_at_start=0\nshow_help_window=0\n";
  const std::vector<std::string> args = {"--open", library_path,   "--select", "Trail",     "--quit-after-frames",
                                         "80",     "--screenshot", png,        "--no-bloom"};
  const std::string log = folder_.File("stdout.txt");
  const int status = WaitForEditorProgram(SpawnEditorProgram(EMB_EDITOR_PROGRAM, args, folder_.path(), log, log,
                                                             {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"}));
  const std::string out = ReadWholeFile(log);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
  const long long computed = number_after(out, "Preview ribbons: ");
  EXPECT_GT(computed, 0) << out;
  EXPECT_EQ(number_after(out, "batches computed, "), computed) << "every batch computed is drawn: " << out;
  Image image;
  ASSERT_TRUE(load_png(png, &image)) << out;
  size_t lit = 0;
  ribbon_mask(image, preview_area(image), &lit);
  EXPECT_GT(lit, 300u) << "the strips show: " << png;
}

}  // namespace
