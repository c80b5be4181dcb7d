// The particle, path and ribbon rows in a headless toolkit frame over a
// fixture library that holds an emitter of each emission type (with a path,
// a spawn map, a single shot, free alignment) and ribbon emitters: every row
// of the emitter and ribbon tables is drawn once for each emitter it is shown
// for, then edited through injected mouse input (the library changes, one
// history step is recorded with the row's text and the edit refresh runs;
// the colour ramp's stop is dragged and a ribbon's image is picked from the
// image popup);
// a spawn-map change records "bitmap"; the image handle drag uploads during
// the drag and records one step at the release; rows follow their
// availability tests.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "editor/properties/properties_fixture.h"
#include "graph_editors/graph_editors.h"
#include "history/history.h"
#include "images/image_codec.h"
#include "images/image_library.h"
#include "images/spawn_maps.h"
#include "library/queries_internal.h"
#include "properties/properties_window.h"
#include "properties/row_widgets.h"
#include "support/headless_ui.h"

using namespace emb_editor;

namespace {

int g_uploads = 0;
void CountUpload(Editor *, emb_effect_library *) { ++g_uploads; }

class EmitterRowsTest : public PropertiesTest {
 protected:
  void SetUp() override {
    PropertiesTest::SetUp();
    ui_.Start(1280, 2400);
    editor->BuildToolTips();
    editor->graph_tables.Build();
    editor->property_hooks.upload_library_gpu_data = CountUpload;
    effect = AddEffect("Fire");
    for (uint32_t type = 0; type < 12; ++type) emitters.push_back(AddEmitter(effect, type));
    // A Path emitter with a stepped rotation, one with a random rotation.
    for (uint32_t distribution : {1u, 0u}) {
      emb_effect_descriptor *e = distribution ? emitters[embEmissionType_path] : AddEmitter(effect, 6);
      if (!distribution) emitters.push_back(e);
      emb_emitter_path *path = AddPath(e);
      path->rotation_distribution = distribution;
      path->rotation_range = 0.5f;
      path->maximum_active_paths = 2;
      path->extrusion_type = distribution ? 0 : 1;
      emb__build_path_nodes(path);
    }
    // The Line emitter uses its line as a trajectory.
    emitters[embEmissionType_line]->emitter_flags |= embEmitterFlag_use_path_as_trajectory;
    // A single-shot Area on a grid with a decay tail, freely aligned, its
    // roll spread over divisions.
    emb_effect_descriptor *single = AddEmitter(effect, embEmissionType_area);
    single->property_flags |= embPropertyFlag_single | embPropertyFlag_spawn_on_grid;
    Spawn(single)->single_decay_amount = 5;
    Spawn(single)->single_decay_time = 100;
    SetBillboard(single, 1);
    emitters.push_back(single);
    // A single shot without a tail whose image is animated; its particles
    // face the camera with a stepped roll.
    emb_effect_descriptor *animated = AddEmitter(effect, embEmissionType_point);
    animated->property_flags |= embPropertyFlag_single;
    Props(animated)->roll_distribution = 1;
    Props(animated)->emission_distribution = 1;
    Spawn(animated)->image_frame_rate = 30;
    emitters.push_back(animated);
    // A ribbon along a path with noise, lag, morphing and a fixed angle, and
    // an Ellipse ribbon.
    ribbon = AddRibbon(effect);
    emb_emitter_path *ribbon_path = AddPath(ribbon);
    emb__build_path_nodes(ribbon_path);
    ribbon->core.morph_path_index = uint32_t(DuplicateEmitterPath(ribbon));
    ribbon->ribbon_flags |= embRibbonFlag_ribbon_noise | embRibbonFlag_ribbon_lag | embRibbonFlag_ribbon_path_morph;
    ribbon->property_flags |= embPropertyFlag_relative_position;
    Ribbon(ribbon)->ribbon_shader_type = 1;
    ribbon_path->rotation_distribution = 1;
    ribbon_path->rotation_range = 0.5f;
    Ribbon(ribbon)->ribbon_noise_octaves = 1;
    Ribbon(ribbon)->ribbon_segment_count = 64;
    emitters.push_back(ribbon);
    emb_effect_descriptor *ellipse_ribbon = AddRibbon(effect, embEmissionType_ellipse);
    emb__build_path_nodes(AddPath(ellipse_ribbon));
    // A single shot with a tail, noise and an animated image.
    ellipse_ribbon->property_flags |= embPropertyFlag_single;
    ellipse_ribbon->ribbon_flags |=
        embRibbonFlag_ribbon_noise | embRibbonFlag_ribbon_lag | embRibbonFlag_ribbon_path_morph;
    Spawn(ellipse_ribbon)->single_decay_amount = 5;
    Spawn(ellipse_ribbon)->single_decay_time = 100;
    Ribbon(ellipse_ribbon)->ribbon_noise_octaves = 1;
    emitters.push_back(ellipse_ribbon);
    // A third Path emitter, with a linear extrusion that its row sets back
    // to an arc.
    emb_effect_descriptor *linear = AddEmitter(effect, embEmissionType_path);
    AddPath(linear)->extrusion_type = 1;
    emb__build_path_nodes(emb__get_descriptor_path(linear));
    emitters.push_back(linear);
    // Orange colour ramps, whose colours a hue shift changes.
    const float orange[3] = {1.0f, 0.5f, 0.1f};
    for (emb_effect_descriptor *e : emitters)
      for (uint32_t i = 0; i < 3; ++i)
        if (float *v = emb__graph_first_node_value(DescriptorGraph(editor.get(), e, 48 + i))) *v = orange[i];
    // A second, blue stop halfway along the ramps of the Point emitter and
    // the path ribbon, which the colour rows drag.
    const float blue[3] = {0.1f, 0.2f, 1.0f};
    for (emb_effect_descriptor *e : {emitters[embEmissionType_point], ribbon})
      AddGradientStop(DescriptorGraph(editor.get(), e, 48), DescriptorGraph(editor.get(), e, 49),
                      DescriptorGraph(editor.get(), e, 50), 0.5f, blue);
    // A Bitmap emitter spawning from an image of the library.
    editor->images.library = library;
    editor->images.history = &editor->history;
    editor->images.host = &image_host_;
    InstallDefaultImage(editor->images);
    source_hash = AddImage(32, 16);
    emb_spawn_controls *bitmap = Spawn(emitters[embEmissionType_bitmap]);
    bitmap->spawn_map_source_hash = source_hash;
    bitmap->spawn_map_resolution = 64;
    bitmap->spawn_map_threshold = 1;
    bitmap->spawn_map_hash = BuildBitmapSpawnMap(editor->images, *bitmap);
    // An animated image of eight frames.
    animated_shape.frame_count = 8;
    animated_shape.hash = 77;
    animated->shape = &animated_shape;
    animated->core.image_end_frame = 7;
    emitters[16]->shape = &animated_shape;
    emitters[16]->core.image_end_frame = 7;
    Spawn(emitters[16])->image_frame_rate = 30;
    IndexLibraryForEditing(editor->history, library);
    RecordInitialRevision(editor->history, effect);
    CaptureColorBase(editor->history, effect);
    refresh_.context = editor.get();
    editor->history.refresh = &refresh_;
    editor->history.current_effect = effect;
  }
  void TearDown() override {
    ui_.Stop();
    editor->history.refresh = nullptr;
    for (emb_effect_descriptor *e : emitters)
      if (e->shape == &animated_shape) e->shape = nullptr;
    const emb_spawn_controls *bitmap = Spawn(emitters[embEmissionType_bitmap]);
    ReleaseSpawnMap(editor->images, bitmap->spawn_map_hash, bitmap->spawn_map_source_hash);
    FreeImageLibraryAtExit(editor->images);
    ClearEditRecords(editor->history, library);
    PropertiesTest::TearDown();
  }

  uint64_t AddImage(uint32_t width, uint32_t height) {
    ImageBitmap bitmap{};
    bitmap.width = width;
    bitmap.height = height;
    bitmap.channels = 4;
    bitmap.bytes_per_pixel = 4;
    bitmap.stride = width * 4;
    bitmap.size = uint64_t(width) * height * 4;
    bitmap.format = VkFormat_R8G8B8A8_UNORM;
    bitmap.pixels = static_cast<uint8_t *>(std::malloc(bitmap.size));
    std::memset(bitmap.pixels, 255, bitmap.size);
    ByteArray bytes = {};
    EXPECT_TRUE(EncodeImage(bitmap, ImageFormat_Rgba, 1, 0, 0, false, bytes));
    const uint64_t hash = ImageBytesHash(bytes.data, bytes.size);
    CollectionImage *image = AddImageToCollection(editor->images.collection, bitmap, true, 1, 0, 0, ImageFormat_Rgba);
    StoreStillImageRecord(editor->images, image, "map.png", bytes.data, bytes.size, float(image->frame_width),
                          float(image->frame_height), hash);
    bytes.free();
    return hash;
  }

  // One frame with one window; `draw` runs inside it.
  template <typename F>
  void Frame(F draw) {
    HeadlessUi::WindowFrame("Rows", ImVec2(0, 0), ImVec2(1200, 2300), 0, draw);
  }

  uint32_t HistorySize() {
    const EditRecord *record = FindEditRecord(editor->history, effect);
    return record ? uint32_t(record->history.size()) : 0;
  }
  std::string LastText() {
    const EditRecord *record = FindEditRecord(editor->history, effect);
    return record && !record->history.empty() ? record->history.back().description : std::string();
  }

  // Whether a row, its section and its group are shown for the emitter.
  bool Shown(uint32_t g, uint32_t s, PropertyRow &row, emb_effect_descriptor *e) {
    PropertyGroup &group = editor->property_groups[g];
    PropertySection &section = group.sections[s];
    auto ok = [&](PropertyAvailabilityTest test) { return !test || test(editor.get(), effect, e, nullptr); };
    const bool ribbon_row = group.kind == kPropertyKindRibbon;
    if (ribbon_row != (e->type == embDescriptorType_ribbon_emitter)) return false;
    return ok(group.is_available) && ok(section.is_available) && ok(row.is_available);
  }

  // Everything an edit can change: the emitter's records and flags, its
  // paths, its graphs' first values and its hue.
  uint64_t State(emb_effect_descriptor *e) {
    uint64_t h = HashDescriptorState(e);
    auto mix = [&h](const void *p, size_t n) {
      const uint8_t *b = static_cast<const uint8_t *>(p);
      for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    if (auto *s = Spawn(e)) mix(s, sizeof *s);
    if (e->type == embDescriptorType_emitter) {
      mix(Props(e), sizeof(emb_emitter_properties));
      mix(Particle(e), sizeof(emb_particle_properties));
    } else if (auto *r = Ribbon(e)) {
      mix(r, sizeof *r);
    }
    mix(&e->property_flags, 4);
    mix(&e->emitter_flags, 4);
    mix(&e->ribbon_flags, 4);
    mix(&e->core, sizeof e->core);
    mix(&e->angle_offset_pitch, 12);
    for (emb_emitter_path *path : {emb__get_descriptor_path(e)})
      if (path) mix(&path->flags, sizeof(float) * 16);
    for (uint32_t type = 0; type < 128; ++type)
      if (const float *v = emb__graph_first_node_value(DescriptorGraph(editor.get(), e, type))) mix(v, 4);
    // Every stop of the colour ramp.
    for (uint32_t type = 48; type <= 50; ++type)
      if (const emb_graph *g = DescriptorGraph(editor.get(), e, type))
        for (uint32_t n = 0; n < emb__get_graph_node_count(g); ++n) {
          const emb_graph_node *node = emb__get_graph_node(g, n);
          mix(&node->frame, 4);
          mix(&node->value, 4);
        }
    if (emb_graph_set *set = emb__get_descriptor_graph_set(e)) mix(&set->color_interpolation_mode, 4);
    return h;
  }

  static constexpr HistoryRefreshOps kRefreshOps = {
      .on_property_edited =
          [](void *c, emb_effect_descriptor *, const char *key) {
            Editor *editor = static_cast<Editor *>(c);
            return editor->OnPropertyEdited(int32_t(editor->GetEditRefreshKind(key)), 2, nullptr);
          },
  };
  HistoryRefresh refresh_{&kRefreshOps};
  ImageLibraryHost image_host_;

  HeadlessUi ui_;
  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *ribbon = nullptr;
  std::vector<emb_effect_descriptor *> emitters;
  emb_image_data animated_shape{};
  uint64_t source_hash = 0;
};

// How a row's first value is edited: a drag (also ticks a checkbox under
// it), a click, a combo's item chosen, a drag on a lower line, or a click
// that opens the image popup and a click on its first image.
enum Gesture { kDrag, kClick, kCombo, kDragLine, kPickImage };

struct Edit {
  Gesture gesture = kDrag;
  float x = 0;  // from the rectangle's left; 0: 8 for rows without a graph, 70 with one
  int item = 1;  // combo item, or the line of a kDragLine
  const char *text = nullptr;  // what the history step says; null: the row's library key
  bool many_steps = false;  // edited while dragged: a step for every changed frame
  int prefer = -1;  // the fixture's emitter to edit it on, when it shows the row there
  float direction = 1;  // of the drag
  bool graph_row_text = false;  // the text is checked on a row with a graph type too
};

std::map<std::string, Edit> Edits() {
  std::map<std::string, Edit> e;
  auto combo = [&](const char *key, int item, const char *text) { e[key] = Edit{kCombo, 20, item, text}; };
  combo("emission_type", 1, "emission_type");
  combo("emission_direction", 0, "emission direction");
  combo("billboarding", 2, "billboard option");
  combo("vector_alignment", 1, "vector align type");
  combo("roll_distribution", 2, "Angle Distribution");
  combo("emission_distribution", 1, "Emission Distribution");
  combo("emission_steps", 1, "Emission Layout");
  combo("path_rotation_distribution", 2, "Rotation Distribution");
  combo("r_path_rotation_distribution", 2, "Rotation Distribution");
  combo("r_emission_type", 1, "emission_type");
  combo("r_ribbon_generation_type", 2, "ribbon shader type");
  combo("r_noise_algorithm", 1, "noise algorithm");
  combo("color_interpolation_mode", 1, "color interpolation mode");
  combo("paired_emitter", 0, "paired_emitter_hash");
  combo("paired_ribbon_emitter", 0, "paired_emitter_hash");
  e["paired_emitter"].x = 8;
  e["paired_ribbon_emitter"].x = 8;
  e["camera_aligned_shape_angle"] = Edit{kDragLine, 60, 1, "angle"};
  e["camera_aligned_shape_angle"].direction = -1;
  e["free_aligned_shape_angle"] = Edit{kDragLine, 60, 1, "pitch offset"};
  e["path_extrusion_type"] = Edit{kClick, 8, 0, "path extrusion type"};
  e["path_extrusion_type"].prefer = 17;
  e["layer"] = Edit{kClick, -1, 0, "layer"};
  e["image"] = Edit{kDrag, 50, 0, "image handle"};
  e["image_handle"] = Edit{kDrag, 40, 0, "image handle"};
  e["animation_options"] = Edit{kDrag, 60, 0, "image_start_frame"};
  e["area_open_ends"].text = "open ended area";
  e["edge_traversal"].text = "line traversal edge";
  e["use_path_as_trajectory"].text = "trajectory path line";
  e["emitter_offset"].text = "emitter_handle_auto_center";
  e["relative_angle"].text = "relative angle";
  e["orient_to_camera"].text = "orient to camera";
  e["r_orient_to_camera"].text = "orient to camera";
  e["run_on_gpu"].text = "run on gpu";
  e["single_decay_amount"] = Edit{kDrag, 60, 0, "single decay amount"};
  e["r_single_decay_amount"] = Edit{kDrag, 60, 0, "single decay amount"};
  e["grid_points"] = Edit{kDrag, 20, 0, "grid points"};
  e["icosphere_sub_divisions"] = Edit{kDrag, 60, 0, "icoshere sub-divisions"};
  e["path_offset"] = Edit{kDrag, 20, 0, "path handle"};
  e["r_path_offset"] = Edit{kDrag, 20, 0, "path handle"};
  e["r_overtime_fixed_angle_normal"] = Edit{kDrag, 20, 0, "fixed angle normal", true};
  e["emitter_hue"] = Edit{kDrag, 60, 0, "Hue was adjusted."};
  e["r_emitter_hue"] = Edit{kDrag, 60, 0, "Hue was adjusted."};
  // The colour ramps' second stop is dragged along the bar.
  for (const char *key : {"overtime_color", "r_overtime_color"}) {
    e[key] = Edit{kDrag, 0, 0, "Color stop was moved."};
    e[key].graph_row_text = true;
  }
  e["overtime_color"].prefer = embEmissionType_point;
  e["r_overtime_color"].prefer = 15;
  e["r_image"] = Edit{kPickImage, -8, 0, "image"};
  e["r_image"].prefer = 15;
  e["spawn_map"] = Edit{kDragLine, 60, 0, "bitmap"};
  e["area_size"].x = 40;
  e["r_area_size"].x = 40;
  e["r_ribbon_generation_type"].prefer = 16;
  e["path_position_dictates_life"].text = "alt_velocity_lifetime_sampling";
  e["run_on_gpu"].prefer = 1;
  e["animation_options"].prefer = 14;
  e["r_segment_count"] = Edit{kDrag, 60, 0, "ribbon_segment_count"};
  e["path_rotation_steps"] = Edit{kDrag, 60, 0, "path_rotation_divisions"};
  e["r_path_rotation_steps"] = Edit{kDrag, 60, 0, "path_rotation_divisions"};
  e["roll_steps"] = Edit{kDrag, 60, 0, "roll_divisions"};
  e["path_rotation_range"] = Edit{kDrag, 60, 0, "path_rotation_range"};
  e["r_path_rotation_range"] = Edit{kDrag, 60, 0, "path_rotation_range"};
  e["path_rotation_pitch_yaw"] = Edit{kDrag, 60, 0, "path_rotation_pitch"};
  e["r_path_rotation_pitch_yaw"] = Edit{kDrag, 60, 0, "path_rotation_pitch"};
  for (const char *key : {"delay_spawning",
                          "r_delay_spawning",
                          "spawn_amount",
                          "r_spawn_amount",
                          "spawn_amount_variation",
                          "r_spawn_amount_variation",
                          "single_decay_time",
                          "r_single_decay_time",
                          "single_decay_shape",
                          "r_single_decay_shape",
                          "single_shot_limit",
                          "r_single_shot_limit",
                          "emitter_loop_length",
                          "r_loop_length",
                          "drag_half_life",
                          "drag_variation",
                          "spawn_impulse",
                          "spawn_impulse_variation",
                          "spawn_distance_spacing",
                          "spawn_distance_max_rate",
                          "path_maximum_active_paths",
                          "path_maximum_paths",
                          "path_rotation_cycle_length",
                          "path_rotation_stagger",
                          "r_noise_frequency",
                          "r_noise_speed",
                          "r_noise_phase_range",
                          "r_noise_lock_rate",
                          "r_noise_octaves",
                          "r_lag_time"})
    e[key] = Edit{kDrag, 60, 0, nullptr};
  e["single_shot_limit"].prefer = 14;
  e["r_single_shot_limit"].prefer = 15;
  e["r_single_decay_amount"].prefer = 16;
  e["r_animation_options"] = Edit{kDrag, 60, 0, "image_start_frame"};
  e["r_animation_options"].prefer = 16;
  e["r_relative_position"].prefer = 16;
  e["spawn_amount"].text = "match_amount_to_grid_points";
  return e;
}

// The library key a row writes, from its table description.
const char *LibraryKey(const char *key) {
  for (const PropertyTableSpec *table : {&EmitterPropertyTable(), &RibbonPropertyTable()})
    for (uint32_t g = 0; g < table->group_count; ++g)
      for (uint32_t s = 0; s < table->groups[g].section_count; ++s) {
        const PropertySectionSpec &section = table->groups[g].sections[s];
        for (uint32_t r = 0; r < section.row_count; ++r)
          if (std::strcmp(section.rows[r].key, key) == 0) return section.rows[r].library_key;
      }
  return nullptr;
}

// Rows not edited here: the frame and spacer rows, which edit nothing, and
// the forces panel, which its own tests edit.
bool EditsNothing(const PropertyRow &row) {
  const std::string key = row.key.c_str();
  return !row.searchable || key == "path_separator" || key == "emitter_forces" || key == "r_emitter_forces";
}

TEST_F(EmitterRowsTest, EveryEmitterAndRibbonRowDrawsAndEditsTheLibraryThroughInput) {
  ImGuiIO &io = ImGui::GetIO();
  // Every row once for every emitter it is shown for.
  std::map<std::string, bool> drew;
  for (uint32_t g = 0; g < editor->property_groups.size; ++g) {
    PropertyGroup &group = editor->property_groups[g];
    if (group.kind == kPropertyKindEffect) continue;
    for (uint32_t s = 0; s < group.sections.size; ++s)
      for (uint32_t r = 0; r < group.sections[s].rows.size; ++r) {
        PropertyRow &row = group.sections[s].rows[r];
        // The framed panels open and close around the rows between them.
        if (!row.searchable) continue;
        for (emb_effect_descriptor *e : emitters) {
          SelectEmitter(effect, e);
          if (!Shown(g, s, row, e)) continue;
          emb_vector<GraphEditEvent> events{};
          PropertyRect rect{};
          Frame([&] { rect = row.draw(&row, editor.get(), effect, e, &events); });
          if (rect.max_x > rect.min_x) drew[row.key.c_str()] = true;
          events.free();
        }
      }
  }

  const std::map<std::string, Edit> edits = Edits();
  uint32_t edited = 0;
  for (uint32_t g = 0; g < editor->property_groups.size; ++g) {
    PropertyGroup &group = editor->property_groups[g];
    if (group.kind == kPropertyKindEffect) continue;
    for (uint32_t s = 0; s < group.sections.size; ++s)
      for (uint32_t r = 0; r < group.sections[s].rows.size; ++r) {
        PropertyRow &row = group.sections[s].rows[r];
        if (EditsNothing(row)) continue;
        const std::string key = row.key.c_str();
        SCOPED_TRACE(key);
        EXPECT_TRUE(drew[key]) << "drawn with a rectangle for some emitter";
        auto found = edits.find(key);
        const Edit edit = found != edits.end() ? found->second : Edit{};
        emb_effect_descriptor *e = nullptr;
        if (edit.prefer >= 0) {
          SelectEmitter(effect, emitters[edit.prefer]);
          if (Shown(g, s, row, emitters[edit.prefer])) e = emitters[edit.prefer];
        }
        for (emb_effect_descriptor *candidate : emitters) {
          if (e) break;
          SelectEmitter(effect, candidate);
          if (Shown(g, s, row, candidate)) e = candidate;
        }
        ASSERT_NE(e, nullptr) << "the fixture shows the row";
        SelectEmitter(effect, e);
        // An earlier case (Run on GPU) left the effect spawning at user
        // locations, which greys a ribbon's relative position.
        effect->effect_flags &= ~uint32_t(embEffectFlag_user_spawn_locations);
        emb_vector<GraphEditEvent> events{};
        PropertyRect rect{};
        float line = 0;
        auto draw = [&] {
          Frame([&] {
            line = ImGui::GetFrameHeightWithSpacing();
            rect = row.draw(&row, editor.get(), effect, e, &events);
            FlushGraphEdits(nullptr, editor.get(), effect, e, &events);
          });
        };
        draw();
        draw();
        EXPECT_GT(rect.max_x, rect.min_x);
        if (getenv("EMB_DEBUG_ROWS"))
          std::printf("%s on %u: %.0f %.0f %.0f %.0f\n", key.c_str(), Spawn(e)->emission_type, rect.min_x, rect.min_y,
                      rect.max_x, rect.max_y);
        const uint64_t before = State(e);
        const uint32_t steps = HistorySize();
        editor->library_changed = 0;
        float x = rect.min_x + (edit.x > 0 ? edit.x : edit.x < 0 ? rect.max_x - rect.min_x + edit.x : 0);
        if (edit.x == 0) x = rect.min_x + (row.graph_type == kNoGraphType ? 8.0f : 70.0f);
        float y = rect.min_y + 10;
        if (edit.gesture == kDragLine) y += line * float(edit.item);
        // The threshold slider: the line above the aspect button.
        if (key == "spawn_map") y = rect.max_y - line * 1.5f;
        if (key == "layer") x = rect.min_x + 150 - ImGui::GetFrameHeight() * 0.5f;
        // The ramp's second stop, halfway along the bar (2 pixels inside the
        // rectangle on each side).
        if (key == "overtime_color" || key == "r_overtime_color") {
          x = rect.min_x + 2 + (rect.max_x - rect.min_x - 4) * 0.5f;
          y = (rect.min_y + rect.max_y) * 0.5f;
        }
        auto gesture = [&](float direction) {
          io.AddMousePosEvent(x, y);
          draw();
          io.AddMouseButtonEvent(0, true);
          draw();
          if (edit.gesture == kDrag || edit.gesture == kDragLine)
            for (int i = 1; i <= 6; ++i) {
              io.AddMousePosEvent(x + 8.0f * i * direction, y);
              draw();
            }
          io.AddMouseButtonEvent(0, false);
          draw();
          draw();
        };
        gesture(edit.direction);
        // A value at the top of its range is dragged down instead.
        if (edit.gesture != kCombo && edit.gesture != kPickImage && State(e) == before) {
          for (int i = 0; i < 30; ++i) draw();
          gesture(-edit.direction);
        }
        if (edit.gesture == kCombo) {
          ImGuiWindow *popup = ImGui::GetCurrentContext()->OpenPopupStack.Size
                                   ? ImGui::GetCurrentContext()->OpenPopupStack.back().Window
                                   : nullptr;
          ASSERT_NE(popup, nullptr) << "the combo opened";
          const float item_y = popup->Pos.y + popup->WindowPadding.y +
                               (ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y) * (float(edit.item) + 0.5f);
          io.AddMousePosEvent(popup->Pos.x + 20, item_y);
          draw();
          io.AddMouseButtonEvent(0, true);
          draw();
          io.AddMouseButtonEvent(0, false);
          draw();
          draw();
        }
        if (edit.gesture == kPickImage) {
          // The image popup: its Load line, then the images, the first
          // at the left.
          ImGuiWindow *popup = ImGui::GetCurrentContext()->OpenPopupStack.Size
                                   ? ImGui::GetCurrentContext()->OpenPopupStack.back().Window
                                   : nullptr;
          ASSERT_NE(popup, nullptr) << "the image popup opened";
          const float load_line = ImGui::GetFontSize() + 2 * 10 + 16;
          const float thumbnail = 64 * editor->dpi_factor + 2;
          io.AddMousePosEvent(popup->DC.CursorStartPos.x + thumbnail * 0.5f,
                              popup->DC.CursorStartPos.y + load_line + thumbnail * 0.5f);
          draw();
          io.AddMouseButtonEvent(0, true);
          draw();
          io.AddMouseButtonEvent(0, false);
          draw();
          draw();
        }
        EXPECT_NE(before, State(e)) << "the library changed";
        if (edit.many_steps)
          EXPECT_GE(HistorySize(), steps + 1) << "history steps";
        else
          EXPECT_EQ(HistorySize(), steps + 1) << "one history step";
        const char *text = edit.text ? edit.text : LibraryKey(key.c_str());
        if (text && (row.graph_type == kNoGraphType || edit.graph_row_text)) {
          EXPECT_NE(LastText().find(text), std::string::npos) << LastText();
        }
        EXPECT_EQ(editor->library_changed, 1) << "the edit refresh ran";
        ++edited;
        events.free();
        // The popup closes and the next press is not a double click.
        io.AddKeyEvent(ImGuiKey_Escape, true);
        draw();
        io.AddKeyEvent(ImGuiKey_Escape, false);
        for (int i = 0; i < 30; ++i) draw();
      }
  }
  EXPECT_GT(edited, 150u);
}

// Dragging the handle on the image preview uploads the particle properties
// in every frame of the drag and records one history step at the release.
TEST_F(EmitterRowsTest, ImageHandleDragUploadsWhileDraggingAndRecordsOnce) {
  emb_effect_descriptor *e = emitters[0];
  SelectEmitter(effect, e);
  PropertyRow *row = const_cast<PropertyRow *>(Row("image"));
  ASSERT_NE(row, nullptr);
  PropertyRect rect{};
  auto draw = [&] { Frame([&] { rect = row->draw(row, editor.get(), effect, e, nullptr); }); };
  draw();
  draw();
  ImGuiIO &io = ImGui::GetIO();
  io.AddMousePosEvent(rect.min_x + 50, rect.min_y + 50);
  draw();
  const uint32_t steps = HistorySize();
  g_uploads = 0;
  io.AddMouseButtonEvent(0, true);
  draw();
  for (int i = 1; i <= 4; ++i) {
    io.AddMousePosEvent(rect.min_x + 50 + 5.0f * i, rect.min_y + 50);
    draw();
  }
  EXPECT_GE(g_uploads, 4) << "uploads during the drag";
  EXPECT_EQ(HistorySize(), steps) << "nothing recorded before the release";
  io.AddMouseButtonEvent(0, false);
  draw();
  draw();
  EXPECT_EQ(HistorySize(), steps + 1);
  EXPECT_NE(LastText().find("image handle"), std::string::npos) << LastText();
  EXPECT_NEAR(Particle(e)->image_handle_x, 0.7f, 0.02f);
  EXPECT_NEAR(Particle(e)->image_handle_y, 0.5f, 0.02f);
}

// A Bitmap emitter's threshold slider builds the map again and records one
// "bitmap" step.
TEST_F(EmitterRowsTest, SpawnMapChangeRecordsBitmap) {
  emb_effect_descriptor *e = emitters[embEmissionType_bitmap];
  ASSERT_NE(Spawn(e)->spawn_map_hash, 0u) << "the fixture's map was built";
  SelectEmitter(effect, e);
  const char *keys[] = {"spawn_map_threshold"};
  const uint32_t steps = HistorySize();
  Spawn(e)->spawn_map_threshold = 200;
  ApplySpawnMapChange(editor.get(), e, Spawn(e)->spawn_map_hash, source_hash, keys, 1, "200");
  EXPECT_EQ(HistorySize(), steps + 1);
  EXPECT_NE(LastText().find("bitmap"), std::string::npos) << LastText();
  EXPECT_NE(Spawn(e)->spawn_map_hash, 0u);
}

// The rows follow their availability tests: the open-ends row shows for an
// Area without fill and never for a Cylinder; the ribbon's area rows for
// the shapes with an area.
TEST_F(EmitterRowsTest, RowsFollowTheirAvailabilityTests) {
  auto shown = [&](const char *key, emb_effect_descriptor *e) {
    const PropertyLocation *location = FindPropertyLocation(*editor, key);
    if (!location) return false;
    PropertyRow *row = PropertyRowAt(*editor, *location);
    SelectEmitter(effect, e);
    return Shown(location->group, location->section_id & 0xFFFF, *row, e);
  };
  EXPECT_TRUE(shown("area_open_ends", emitters[embEmissionType_area]));
  EXPECT_FALSE(shown("area_open_ends", emitters[embEmissionType_cylinder]));
  EXPECT_FALSE(shown("uniform_distribution", emitters[embEmissionType_cylinder]));
  EXPECT_TRUE(shown("uniform_distribution", emitters[embEmissionType_ellipse]));
  EXPECT_FALSE(shown("area_size", emitters[embEmissionType_point]));
  EXPECT_TRUE(shown("spawn_map", emitters[embEmissionType_bitmap]));
  EXPECT_FALSE(shown("spawn_map", emitters[embEmissionType_area]));
  EXPECT_TRUE(shown("r_property_emitter_width", emitters[16]));
  EXPECT_FALSE(shown("r_property_emitter_width", ribbon));
}

}  // namespace
