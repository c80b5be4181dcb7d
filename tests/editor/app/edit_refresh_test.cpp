// The edit refresh on an editor with its real preview stage: every key of the
// property tables has a refresh kind, a trigger-1 edit acts on release only,
// a restart with resimulation comes back at the age reached, a frame-rate
// edit while paused asks for three refresh frames, in-place copies reach the
// running emitter without a restart, a GPU emitter whose ring no longer
// holds its budget restarts, and the camera frames a path across the
// free-draw plane.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <set>

#include "containers/containers_internal.h"
#include "editor/app/preview_editor_fixture.h"
#include "graphs/graph_sets_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "lookup/lookup_internal.h"
#include "library/records_internal.h"
#include "properties/property_tables.h"

namespace {

using namespace emb_editor;

constexpr float kPeriod = 1000.0f / 60.0f;

class EditRefreshTest : public PreviewEditorTest {
 protected:
  void SetUp() override {
    PreviewEditorTest::SetUp();
    if (HasFatalFailure()) return;
    Open();
    fire_ = Named("Fire");
    sparks_ = Named("Fire/Sparks");
    ASSERT_NE(fire_, nullptr);
    ASSERT_NE(sparks_, nullptr);
    editor().selection_ops.SelectEmitter(sparks_, fire_);
    ASSERT_EQ(editor().selection.GetSelectedEmitter(), sparks_);
    ASSERT_EQ(editor().preview.effect, fire_);
  }

  // The running instance of the selected emitter (null when none).
  emb_emitter_instance *RunningSparks() {
    emb_effect_instance *effect = Instance();
    if (!effect) return nullptr;
    for (uint32_t e : effect->emitter_lists[stage()->effect_list & 1])
      if (stage()->emitters.data[e].descriptor == sparks_) return &stage()->emitters.data[e];
    return nullptr;
  }

  emb_effect_descriptor *fire_ = nullptr, *sparks_ = nullptr;
};

TEST_F(EditRefreshTest, EveryKeyOfThePropertyIndexHasARefreshKindAndMissingKeysAreKindFour) {
  BuildPropertyTables(editor());
  ASSERT_GT(editor().property_index.Count(), 100u);
  EXPECT_EQ(editor().edit_refresh_kinds.Count(), 67u);
  uint32_t walked = 0, in_table = 0;
  for (const PropertyLocation &location : editor().property_index.values) {
    PropertyRow *row = PropertyRowAt(editor(), location);
    ASSERT_NE(row, nullptr);
    const uint32_t kind = editor().GetEditRefreshKind(row->key.c_str());
    EXPECT_LE(kind, 4u) << row->key.c_str();
    EXPECT_NE(kind, 2u) << "no key of the table is kind 2: " << row->key.c_str();
    if (editor().edit_refresh_kinds.Find(row->key_hash)) ++in_table;
    ++walked;
  }
  EXPECT_EQ(walked, editor().property_index.Count());
  EXPECT_GT(in_table, 20u) << "the table's keys are keys of the property tables";
  const struct {
    const char *key;
    uint32_t kind;
  } cases[] = {{"emitter_width", 4},    {"no_such_key", 4},   {"ribbon_noise_speed", 0},
               {"image_frame_rate", 1}, {"warmup_time", 3},   {"single", 3},
               {"run_on_gpu", 3},       {"spawn_on_grid", 4}, {"exclude_from_global_hue", 0},
               {"image_play_once", 1},  {"static_ribbon", 3}, {"wrap_single_sprite", 4}};
  for (const auto &c : cases) EXPECT_EQ(editor().GetEditRefreshKind(c.key), c.kind) << c.key;
  EXPECT_EQ(editor().GetEditRefreshKind(nullptr), 4u);
  FreePropertyTables(editor());
}

// A drag row with trigger 1: while the value is dragged nothing happens;
// the release acts once, marking the library changed.
TEST_F(EditRefreshTest, ATriggerOneEditActsOnReleaseOnly) {
  editor().files.current.library->unsaved_changes = 0;
  editor().library_changed = 0;
  float value = 1.0f;
  std::vector<int> acted;  // per frame: 1 when the hook acted
  auto frame = [&](bool press, float x) {
    ImGui::GetIO().AddMousePosEvent(x, 20);
    ImGui::GetIO().AddMouseButtonEvent(0, press);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 100));
    ImGui::Begin("Rows", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    ImGui::SetNextItemWidth(200);
    ImGui::DragFloat("##value", &value, 0.1f);
    acted.push_back(editor().OnPropertyEdited(4, 1, nullptr) ? 1 : 0);
    ImGui::End();
    ImGui::EndFrame();
  };
  for (int i = 0; i < 3; ++i) frame(false, 50);  // the window appears
  acted.clear();
  frame(true, 50);
  frame(true, 70);
  frame(true, 90);
  EXPECT_NE(value, 1.0f) << "the drag moved the value";
  EXPECT_EQ(editor().library_changed, 0) << "nothing acts before the release";
  frame(false, 90);
  frame(false, 90);
  EXPECT_EQ(acted, (std::vector<int>{0, 0, 0, 1, 0}));
  EXPECT_EQ(editor().library_changed, 1);
  EXPECT_TRUE(editor().files.current.Unsaved());
  EXPECT_FALSE(editor().OnPropertyEdited(4, 7, nullptr)) << "an unknown trigger does nothing";
  EXPECT_TRUE(editor().OnPropertyEdited(4, 2, nullptr)) << "trigger 2 acts always";
}

// "warmup_time" with resimulation at 2000 ms and 60 updates per second:
// the restart warms up 2000 - 16.67 ms on top of the effect's own warm-up,
// reseeded with the preview seed, and continues from 2000 ms after one
// update. Without resimulation it starts from 0 and is not reseeded.
TEST_F(EditRefreshTest, ARestartWithResimulationComesBackAtTheAgeReached) {
  Editor &e = editor();
  e.SetUpdateRate(60);
  e.resimulate_on_edit = 1;
  e.preview.preview_seed = 77;
  fire_->warmup_time = 100.0f;
  fire_->noise_base_offset_range = 10.0f;  // a start value drawn from the stage's random words
  e.RestartPreview(0);
  Tick(1, kPeriod);  // the effect's own warm-up and one update
  Tick(int(std::lround((2000.0 - Age()) / kPeriod)), kPeriod);
  ASSERT_NEAR(Age(), 2000.0, 0.5);
  e.refresh_request = 0;
  e.RefreshPreviewAfterEdit(e.GetEditRefreshKind("warmup_time"));
  EXPECT_NEAR(e.preview.restart_start_ms, 2000.0f, 0.5f);
  EXPECT_EQ(fire_->warmup_time, 100.0f) << "the stored warm-up is restored";
  EXPECT_EQ(e.refresh_request, 1) << "one 0 ms update follows a warm restart";
  ASSERT_NE(Instance(), nullptr);
  const float start_value = Instance()->random_start;
  // The queued warm-up runs to the effect's own plus the age less one update.
  float target = 0;
  for (const auto &list : stage()->warmup)
    for (const emb_warmup_entry &w : list) target = std::max(target, w.target);
  EXPECT_NEAR(target, 100.0f + 2000.0f - kPeriod, 0.05f) << "warmup_time + 1983.33 ms";
  Tick(1, kPeriod);
  EXPECT_NEAR(Age(), 100.0 + 2000.0, 0.5) << "it continues from the age it had";

  // Every resimulation draws the same random numbers.
  e.RefreshPreviewAfterEdit(kRefreshRestart);
  EXPECT_EQ(Instance()->random_start, start_value);

  // Without resimulation the effect restarts from 0 with the stage's running
  // random numbers.
  e.resimulate_on_edit = 0;
  Tick(30, kPeriod);
  e.refresh_request = 0;
  e.RefreshPreviewAfterEdit(kRefreshRestart);
  EXPECT_EQ(e.preview.restart_start_ms, 0.0f);
  EXPECT_EQ(e.refresh_request, 0);
  const float unseeded = Instance()->random_start;
  e.RefreshPreviewAfterEdit(kRefreshRestart);
  EXPECT_NE(Instance()->random_start, unseeded) << "not reseeded";
  Tick(1, kPeriod);
  EXPECT_NEAR(Age(), 100.0 + kPeriod, 0.5) << "from 0 with its own warm-up";
}

TEST_F(EditRefreshTest, AFrameRateEditWhilePausedAsksForThreeRefreshFrames) {
  Editor &e = editor();
  Tick(10);
  const double age = Age();
  e.paused = 1;
  e.RefreshPreviewAfterEdit(e.GetEditRefreshKind("image_frame_rate"));
  EXPECT_EQ(e.paused_refresh_count, 3);
  EXPECT_NEAR(Age(), age, 1e-6) << "copied in place, not restarted";
  e.paused = 0;
  e.RefreshPreviewAfterEdit(e.GetEditRefreshKind("image_frame_rate"));
  EXPECT_EQ(e.paused_refresh_count, 0);
}

// Kind 0 copies the changed flags into the running emitter; kind 4 restarts
// a single-shot emitter, or any while paused; a change of the emission kind
// restarts even an in-place copy.
TEST_F(EditRefreshTest, InPlaceCopiesReachTheRunningEmitterAndKindFourRestartsSingleShots) {
  Editor &e = editor();
  Tick(10);
  const double age = Age();
  ASSERT_NE(RunningSparks(), nullptr);
  sparks_->property_flags ^= embPropertyFlag_exclude_from_global_hue;
  sparks_->angle_offset = 1.25f;
  e.RefreshPreviewAfterEdit(kRefreshCopy);
  EXPECT_NEAR(Age(), age, 1e-6);
  ASSERT_NE(RunningSparks(), nullptr);
  EXPECT_EQ(RunningSparks()->property_flags & embPropertyFlag_exclude_from_global_hue,
            sparks_->property_flags & embPropertyFlag_exclude_from_global_hue);
  EXPECT_EQ(RunningSparks()->transform.angle_offset, 1.25f);
  EXPECT_EQ(RunningSparks()->control_flags, sparks_->control_flags);

  e.RefreshPreviewAfterEdit(kRefreshByEmitter);
  EXPECT_NEAR(Age(), age, 1e-6) << "a continuous emitter copies in place";
  sparks_->property_flags |= embPropertyFlag_single;
  e.RefreshPreviewAfterEdit(kRefreshByEmitter);
  EXPECT_EQ(Age(), 0.0) << "a single-shot emitter restarts";
  sparks_->property_flags &= ~uint32_t(embPropertyFlag_single);
  Tick(5);
  e.paused = 1;
  e.RefreshPreviewAfterEdit(kRefreshByEmitter);
  EXPECT_EQ(Age(), 0.0) << "a paused preview restarts";
  e.paused = 0;

  // The control flags' emission and simulation bits cannot change in place.
  Tick(5);
  EXPECT_FALSE(Editor::ApplyEmitterToStage(stage(), sparks_));
  RunningSparks()->control_flags ^= 0x1u;
  EXPECT_TRUE(Editor::ApplyEmitterToStage(stage(), sparks_));
}

TEST_F(EditRefreshTest, AGpuEmitterWhoseRingNoLongerHoldsItsBudgetRestartsEvenForKindZero) {
  Editor &e = editor();
  sparks_->emitter_flags |= embEmitterFlag_run_on_gpu;
  sparks_->core.gpu_capacity = 64;
  e.RestartPreview(0);
  Tick(5);
  emb_emitter_instance *running = RunningSparks();
  ASSERT_NE(running, nullptr);
  ASSERT_NE(running->gpu_record, EMB_NO_INDEX) << "the emitter runs on the GPU";
  const uint32_t ring = stage()->gpu_emitters.data[running->gpu_record].ring_slots;
  EXPECT_GE(ring, 64u);
  const double age = Age();
  e.RefreshPreviewAfterEdit(kRefreshCopy);
  EXPECT_NEAR(Age(), age, 1e-6) << "a budget the ring holds copies in place";
  sparks_->core.gpu_capacity = ring * 4;
  e.RefreshPreviewAfterEdit(kRefreshCopy);
  EXPECT_EQ(Age(), 0.0) << "restarted";
  Tick(1);
  running = RunningSparks();
  ASSERT_NE(running, nullptr);
  ASSERT_NE(running->gpu_record, EMB_NO_INDEX);
  EXPECT_GE(stage()->gpu_emitters.data[running->gpu_record].ring_slots, ring * 4);
}

TEST_F(EditRefreshTest, WithNoEffectOnTheStageEveryRefreshDoesNothing) {
  Editor &e = editor();
  emb_ClearStage(stage(), 0);
  e.preview.effect_handle = EMB_NO_INDEX;
  e.paused = 1;
  for (uint32_t kind = 0; kind <= 4; ++kind) e.RefreshPreviewAfterEdit(kind);
  EXPECT_EQ(e.paused_refresh_count, 0);
  EXPECT_EQ(e.preview.effect_handle, EMB_NO_INDEX);
  EXPECT_EQ(stage()->effect_lists[stage()->effect_list & 1].size, 0u);
}

TEST_F(EditRefreshTest, TheCameraFramesAPathAcrossTheFreeDrawPlane) {
  Editor &e = editor();
  e.selection_ops.effect_position[0] = 1;
  e.selection_ops.effect_position[1] = 2;
  e.selection_ops.effect_position[2] = 3;
  emb_emitter_path path{};
  const emb_path_node nodes[] = {{0, 0, 0}, {6, 0, 0}, {6, 8, 0}};
  for (const emb_path_node &n : nodes) ASSERT_NE(path.nodes.push_back(n), nullptr);
  path.handle_x = 1;
  const struct {
    int32_t plane;
    float position[3];
    float pitch_degrees, yaw_degrees;
  } cases[] = {
      // Centre (1 + 1 + 3, 2 + 4, 3); diagonal 10, distance 15.
      {0, {5, 6 + 15, 3}, -89.9f, 0},
      {1, {5, 6, 3 + 15}, 0, -90},
      {2, {5 + 15, 6, 3}, 0, 180},
  };
  for (const auto &c : cases) {
    e.path_tools.state.free_draw_plane = c.plane;
    e.FramePathInCamera(&path);
    const orzo_camera &camera = e.cameras.preview;
    EXPECT_NEAR(camera.position.x, c.position[0], 1e-4) << c.plane;
    EXPECT_NEAR(camera.position.y, c.position[1], 1e-4) << c.plane;
    EXPECT_NEAR(camera.position.z, c.position[2], 1e-4) << c.plane;
    EXPECT_NEAR(camera.pitch, c.pitch_degrees * 0.017453292f, 1e-5) << c.plane;
    EXPECT_NEAR(camera.yaw, c.yaw_degrees * 0.017453292f, 1e-5) << c.plane;
  }
  // The front looks back at the centre from above.
  e.path_tools.state.free_draw_plane = 0;
  e.FramePathInCamera(&path);
  EXPECT_LT(e.cameras.preview.front.y, -0.99f);
  // Without a path: the effect position from 7.5 away.
  e.FramePathInCamera(nullptr);
  EXPECT_NEAR(e.cameras.preview.position.y, 2 + 7.5f, 1e-4);
  path.nodes.free();
}

}  // namespace

namespace {

using namespace emb_editor;

// An edited path reaches the running ribbon of the selected ribbon emitter:
// its sampled points in the bucket are sampled again from the path.
TEST_F(EditRefreshTest, AColourRampEditUploadsThePreviewedLibraryThroughThePropertyHooks) {
  PreviewRenderer &p = editor().preview;
  ASSERT_EQ(p.library, fire_->library);
  p.lookup_state.changed[0] = p.lookup_state.changed[1] = 0;
  RefreshColorRampAfterGraphEdit(editor(), sparks_, nullptr);
  EXPECT_EQ(p.lookup_state.changed[0], 1) << "the upload of the previewed library";
  EXPECT_EQ(p.lookup_state.changed[1], 1);
  // Without a library there is nothing to upload.
  p.lookup_state.changed[0] = p.lookup_state.changed[1] = 0;
  editor().property_hooks.upload_library_gpu_data(&editor(), nullptr);
  EXPECT_EQ(p.lookup_state.changed[0], 0);
}

TEST_F(PreviewEditorTest, AColourEditOfARibbonResamplesItsRunningPathThroughThePropertyHooks) {
  std::string text = LibraryText();
  text.insert(text.find("16776961\n16776960\nname=Smoke"), "16776985\nname=Trail\nstatic_ribbon=1\n16776986\n");
  Open(text);
  emb_effect_descriptor *fire = Named("Fire");
  emb_effect_descriptor *trail = Named("Fire/Trail");
  ASSERT_NE(trail, nullptr);
  ASSERT_EQ(trail->type, uint32_t(embDescriptorType_ribbon_emitter));
  // A path of its own and segments to sample it with.
  emb_effect_library *library = trail->library;
  trail->core.path_index = emb__add_emitter_path(library);
  ASSERT_NE(trail->core.path_index, EMB_NO_INDEX);
  emb__build_path_nodes(library->emitter_paths.at(trail->core.path_index));
  ASSERT_LT(trail->core.properties_index, library->ribbon_properties.size);
  library->ribbon_properties.data[trail->core.properties_index].ribbon_segment_count = 8;
  editor().selection_ops.SelectEmitter(trail, fire);
  ASSERT_EQ(editor().selection.GetSelectedRibbon(), trail);
  Tick(10);
  emb_ribbon_bucket *bucket = nullptr;
  emb_ribbon_emitter_instance *running = nullptr;
  for (emb_ribbon_bucket &b : stage()->ribbon_buckets.values)
    for (const emb_vector<uint32_t> &list : b.emitters)
      for (uint32_t index : list)
        if (stage()->ribbon_emitters.data[index].descriptor == trail) {
          bucket = &b;
          running = &stage()->ribbon_emitters.data[index];
        }
  ASSERT_NE(running, nullptr) << "the ribbon runs";
  ASSERT_NE(running->cached_path, EMB_NO_INDEX) << "the static ribbon sampled its path";
  const uint32_t slot = running->cached_path, count = running->points_per_ribbon;
  ASSERT_GT(count, 0u);
  ASSERT_LE(slot + count, bucket->segment_points.size);
  emb_emitter_path *path = trail->library->emitter_paths.at(trail->core.path_index);
  ASSERT_NE(path, nullptr);
  ASSERT_GT(path->nodes.size, 1u);
  for (emb_path_node &node : path->nodes) node.x += 5.0f;
  emb__build_path_nodes(path);
  std::vector<emb_path_point> expected(count);
  emb__sample_path_points(path, expected.data(), count);
  ASSERT_NE(bucket->segment_points.data[slot].x, expected[0].x) << "not yet";
  // A colour edit of the ribbon's row reaches the running ribbon through the
  // property hooks: its paths are sampled again and its lookup data marks
  // itself changed.
  editor().preview.lookup_state.changed[0] = editor().preview.lookup_state.changed[1] = 0;
  RefreshColorRampAfterGraphEdit(editor(), trail, nullptr);
  EXPECT_EQ(editor().preview.lookup_state.changed[0], 1);
  EXPECT_EQ(editor().preview.lookup_state.changed[1], 1);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(bucket->segment_points.data[slot + i].x, expected[i].x) << i;
    EXPECT_EQ(bucket->segment_points.data[slot + i].y, expected[i].y) << i;
  }
}

}  // namespace

namespace {

using namespace emb_editor;

// A stop of the selected emitter's colour gradient dragged on its bar (drawn
// in a window of its own on the editor's toolkit context) reaches the
// previewed library's colour ramp: the emitter's ramp row is baked again with
// the new colours, the emitter names the row, and the library's GPU data is
// uploaded again for the preview.
TEST_F(EditRefreshTest, AGradientStopDraggedOnTheBarReachesThePreviewsColourRamp) {
  emb_effect_library *library = sparks_->library;
  ASSERT_EQ(editor().preview.library, library);
  emb_graph *red = emb__get_effect_graph(sparks_, embEmitterGraph_overtime_red),
            *green = emb__get_effect_graph(sparks_, embEmitterGraph_overtime_green),
            *blue = emb__get_effect_graph(sparks_, embEmitterGraph_overtime_blue);
  ASSERT_TRUE(red && green && blue);
  emb_graph_set *set = emb__get_descriptor_graph_set(sparks_);
  // White throughout, baked; then a red stop the ramp does not know yet.
  for (emb_graph *g : {red, green, blue}) emb__reset_graph(g, 1, 19, true);
  emb__update_graphset_lookup(library, sparks_->core.graph_set_index);
  const float kRed[3] = {1, 0, 0};
  AddGradientStop(red, green, blue, 0.5f, kRed);
  struct Texel {
    float r, g, b;
  };
  auto last_texel = [&] {
    const void *row = emb__color_ramp_row(&library->color_ramps, uint32_t(set->color_ramp_id) & 0x7FFFFFFFu);
    if (!row) return Texel{-1, -1, -1};
    uint16_t h[4];
    std::memcpy(h, static_cast<const uint8_t *>(row) + 255 * 8, sizeof h);
    return Texel{emb__cvt_half_to_float(h[0]), emb__cvt_half_to_float(h[1]), emb__cvt_half_to_float(h[2])};
  };
  const Texel before = last_texel();
  ASSERT_GT(before.g, 0.1f);
  ASSERT_NEAR(before.g, before.r, 1e-3f) << "still white";

  ImVec2 origin;
  float width = 0;
  auto bar = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(640, 200));
    ImGui::Begin("gradient bar", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings);
    origin = ImGui::GetCursorScreenPos();
    width = ImGui::GetContentRegionAvail().x - 40;
    ImRect rect;
    const int32_t code = GradientEditor(&editor(), "##gradient", sparks_, red, green, blue, &rect);
    ImGui::End();
    ImGui::Render();
    return code;
  };
  bar();
  PreviewRenderer &p = editor().preview;
  p.lookup_state.changed[0] = p.lookup_state.changed[1] = 0;
  // Press on the red stop, drag it to 0.8 and let go.
  UiHarness::Mouse(origin.x + 0.5f * width, origin.y + 15);
  bar();
  bar();
  UiHarness::Button(true);
  bar();
  for (int k = 1; k <= 4; ++k) {
    UiHarness::Mouse(origin.x + (0.5f + 0.075f * float(k)) * width, origin.y + 15);
    bar();
  }
  UiHarness::Button(false);
  EXPECT_EQ(bar(), 5) << "the drag ended";
  ASSERT_NEAR(emb__get_graph_node(red, 1)->frame, 0.8f, 0.01f);

  const Texel after = last_texel();
  EXPECT_GT(after.r, 0.1f);
  EXPECT_NEAR(after.g, 0.0f, 1e-3f) << "the row ends in the red stop's colour";
  EXPECT_NEAR(after.b, 0.0f, 1e-3f);
  EXPECT_EQ(library->particle_properties[sparks_->core.particle_properties_index].color_ramp_id,
            emb__color_ramp_id_of_slot(uint32_t(set->color_ramp_id) & 0x7FFFFFFFu));
  EXPECT_EQ(p.lookup_state.changed[0], 1) << "the previewed library's data goes up again";
  EXPECT_EQ(p.lookup_state.changed[1], 1);
}

}  // namespace
