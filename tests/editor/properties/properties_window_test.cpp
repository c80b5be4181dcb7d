// The Properties window in a headless toolkit frame over a fixture library:
// the search and its order, rows drawn twice in one frame, the timing of the
// open-and-highlight pulse, the GPU note masks of the effect rows, the force
// limits and every effect row edited through injected mouse input (the
// library changes, one history step is recorded and the edit refresh runs).
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "editor/properties/properties_fixture.h"
#include "help/help_editor.h"
#include "history/history.h"
#include "library/queries_internal.h"
#include "properties/effect_rows.h"
#include "properties/forces_panel.h"
#include "properties/properties_window.h"
#include "properties/row_widgets.h"
#include "support/headless_ui.h"
#include "ui/theme.h"

using namespace emb_editor;

namespace {

class PropertiesWindowTest : public PropertiesTest {
 protected:
  void SetUp() override {
    PropertiesTest::SetUp();
    ui_.Start(1280, 2400);
    editor->BuildToolTips();
    editor->graph_tables.Build();
    effect = AddEffect("Fire");
    emitter = AddEmitter(effect);
    IndexLibraryForEditing(editor->history, library);
    RecordInitialRevision(editor->history, effect);
    refresh_.context = editor.get();
    editor->history.refresh = &refresh_;
  }
  void TearDown() override {
    forces_events.free();
    ui_.Stop();
    editor->history.refresh = nullptr;
    ClearEditRecords(editor->history, library);
    PropertiesTest::TearDown();
  }

  // One frame with one window; `draw` runs inside it.
  template <typename F>
  void Frame(F draw) {
    HeadlessUi::WindowFrame("Rows", ImVec2(0, 0), ImVec2(1200, 2300), 0, draw);
  }
  void PropertiesFrame() {
    ImGui::NewFrame();
    DrawPropertiesWindow(*editor);
    ImGui::EndFrame();
  }

  uint32_t HistorySize() {
    const EditRecord *record = FindEditRecord(editor->history, effect);
    return record ? uint32_t(record->history.size()) : 0;
  }

  // The forces panel of `forces_emitter` in the window: one frame, which
  // leaves the panel's rectangle, the window's right edge and a frame's
  // height in forces_rect, forces_right and forces_line.
  void ForcesFrame() {
    PropertyRow *row = const_cast<PropertyRow *>(Row("emitter_forces"));
    Frame([&] {
      forces_right = ImGui::GetCurrentWindow()->WorkRect.Max.x;
      forces_line = ImGui::GetFrameHeight();
      forces_rect = DrawForcesPanel(row, editor.get(), effect, forces_emitter, &forces_events);
    });
  }
  // A click at (x, y) on the panel, then `settle` more frames.
  void ClickForces(float x, float y, int settle) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    ForcesFrame();
    io.AddMouseButtonEvent(0, true);
    ForcesFrame();
    io.AddMouseButtonEvent(0, false);
    ForcesFrame();
    for (int i = 0; i < settle; ++i) ForcesFrame();
  }
  emb_effect_descriptor *forces_emitter = nullptr;
  emb_vector<GraphEditEvent> forces_events{};
  PropertyRect forces_rect{};
  float forces_right = 0, forces_line = 0;

  std::vector<std::string> ResultKeys() {
    std::vector<std::string> keys;
    for (const PropertyRow &row : editor->property_search_results.values) keys.push_back(row.key.c_str());
    return keys;
  }

  void Search(const char *text) {
    std::memset(editor->property_search_text, 0, sizeof editor->property_search_text);
    std::strncpy(editor->property_search_text, text, 15);
    editor->property_search_results.Clear();
    RunPropertySearch(*editor, editor->selection.HasSelectedEmitter() ? emitter : nullptr);
  }

  // The first value of the row's graph, as bits (0 for rows without one).
  uint64_t GraphValue(const PropertyRow *row) {
    if (row->graph_type == kNoGraphType) return 0;
    const float *value = emb__graph_first_node_value(DescriptorGraph(editor.get(), effect, row->graph_type));
    uint32_t bits = 0;
    if (value) std::memcpy(&bits, value, 4);
    return uint64_t(bits) << 17;
  }

  // The effect's hue adjustment, as bits.
  uint64_t HueBits() {
    const EditRecord *record = FindEditRecord(editor->history, effect);
    uint32_t bits = 0;
    if (record) std::memcpy(&bits, &record->hue, 4);
    return uint64_t(bits) << 31;
  }

  // The editor's refresh of a history widget's key, as the program joins it.
  static constexpr HistoryRefreshOps kRefreshOps = {
      .on_property_edited =
          [](void *c, emb_effect_descriptor *, const char *key) {
            Editor *editor = static_cast<Editor *>(c);
            return editor->OnPropertyEdited(int32_t(editor->GetEditRefreshKind(key)), 2, nullptr);
          },
  };
  HistoryRefresh refresh_{&kRefreshOps};

  HeadlessUi ui_;
  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *emitter = nullptr;
};

TEST_F(PropertiesWindowTest, SearchNeedsThreeCharactersAndListsEffectRowsFirst) {
  EXPECT_TRUE(PropertyKeywordsMatch("LIF", "global life"));
  EXPECT_FALSE(PropertyKeywordsMatch("global life and more", "global life"));
  EXPECT_FALSE(PropertyKeywordsMatch("", "global life"));

  SelectEmitter(effect, emitter);
  Search("life");
  const std::vector<std::string> keys = ResultKeys();
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), "global_life");
  bool emitter_rows = false;
  for (const std::string &key : keys) {
    const PropertyRow *row = Row(key.c_str());
    ASSERT_NE(row, nullptr);
    if (row->kind_mask != kPropertyKindEffect) emitter_rows = true;
    if (emitter_rows) {
      EXPECT_NE(row->kind_mask, kPropertyKindEffect) << key << " after an emitter row";
    }
  }
  EXPECT_TRUE(emitter_rows);

  // The forces row is found by the words of its settings.
  for (const char *word : {"curl", "blast"}) {
    Search(word);
    const std::vector<std::string> found = ResultKeys();
    EXPECT_NE(std::find(found.begin(), found.end(), "emitter_forces"), found.end()) << word;
  }

  // Two characters find nothing, the third runs the search; with only the
  // effect selected no emitter row is listed.
  SelectEffect(effect);
  std::strcpy(editor->property_search_text, "li");
  UpdatePropertySearch(*editor, nullptr, true);
  EXPECT_EQ(editor->property_search_results.Count(), 0u);
  std::strcpy(editor->property_search_text, "lif");
  UpdatePropertySearch(*editor, nullptr, true);
  EXPECT_GT(editor->property_search_results.Count(), 0u);
  for (const std::string &key : ResultKeys()) EXPECT_EQ(Row(key.c_str())->kind_mask, kPropertyKindEffect) << key;
}

TEST_F(PropertiesWindowTest, ARowDrawnTwiceInOneFrameHasNoIdClash) {
  SelectEffect(effect);
  PropertyRow copy = *Row("global_particle_size");
  PropertyRow *own = const_cast<PropertyRow *>(Row("global_particle_size"));
  emb_vector<GraphEditEvent> events{};
  for (int i = 0; i < 3; ++i)
    Frame([&] {
      copy.in_search_results = true;
      copy.draw(&copy, editor.get(), effect, nullptr, &events);
      copy.in_search_results = false;
      own->draw(own, editor.get(), effect, nullptr, &events);
    });
  EXPECT_EQ(ImGui::GetCurrentContext()->DebugDrawIdConflictsId, 0u);
  events.free();
}

TEST_F(PropertiesWindowTest, HighlightOpensGroupThenSectionThenPulsesTheRow) {
  SelectEffect(effect);
  editor->period_us = 1000000.0f / 60.0f;
  ASSERT_TRUE(ShowPropertyLockedPopup(*editor, "global_overall_scale"));
  const PropertyLocation target = editor->property_target;
  ASSERT_NE(target.key_hash, 0u);
  int frames = 0, group_open_frame = -1, section_open_frame = -1;
  while (editor->property_target.key_hash && frames < 1000) {
    PropertiesFrame();
    ++frames;
    if (group_open_frame < 0 && editor->property_target.group == uint32_t(-1)) group_open_frame = frames;
    if (section_open_frame < 0 && editor->property_target.section_id == uint32_t(-1)) section_open_frame = frames;
  }
  // One second (60 ticks) for the group, one for the section, then at least
  // two of pulsing on the row.
  EXPECT_GE(group_open_frame, 60);
  EXPECT_LE(group_open_frame, 62);
  EXPECT_GE(section_open_frame - group_open_frame, 59);
  EXPECT_LE(section_open_frame - group_open_frame, 62);
  EXPECT_GE(frames - section_open_frame, 120);
  EXPECT_EQ(editor->property_target.key_hash, 0u);
}

TEST_F(PropertiesWindowTest, HelpLinkOpensAndHighlightsItsProperty) {
  SelectEffect(effect);
  help::ConnectHelpToEditor(&editor->help_system, editor.get());
  editor->help_system.OnLink("effect_warmup_time", false);
  const uint64_t key = Row("effect_warmup_time")->key_hash;
  ASSERT_EQ(editor->property_target.key_hash, key);
  int frames = 0;
  while (editor->property_target.key_hash == key && frames < 1000) {
    PropertiesFrame();
    ++frames;
  }
  EXPECT_EQ(editor->property_target.key_hash, 0u) << "the highlight ends";
  EXPECT_GT(editor->property_target.row_timer, 2000000.0) << "after two seconds of pulsing";
}

TEST_F(PropertiesWindowTest, NotificationButtonOpensItsProperty) {
  SelectEffect(effect);
  const PropertyLocation *location = FindPropertyLocation(*editor, "effect_warmup_time");
  ASSERT_NE(location, nullptr);
  editor->frame.property_open_request = {location->group, location->section_id & 0xFFFF, location->row};
  editor->frame.property_open_requested = 1;
  PropertiesFrame();
  EXPECT_EQ(editor->property_target.key_hash, Row("effect_warmup_time")->key_hash);
}

TEST_F(PropertiesWindowTest, EffectGpuNoteMasks) {
  EXPECT_EQ(EffectGpuNoteFlags(emitter), 0u);
  EXPECT_EQ(EffectGpuNoteFlags(effect), 0u);
  emb_effect_descriptor *second = AddEmitter(effect);
  second->emitter_flags |= embEmitterFlag_run_on_gpu;
  EXPECT_EQ(EffectGpuNoteFlags(effect), 1u);
  effect->effect_flags |= embEffectFlag_draw_order_by_age;
  EXPECT_EQ(EffectGpuNoteFlags(effect), 1u | 4u);
  emitter->emitter_flags |= embEmitterFlag_run_on_gpu;
  EXPECT_EQ(EffectGpuNoteFlags(effect), 1u | 8u) << "all on the GPU: 8 takes the place of 4";
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  effect->warmup_time = 100;
  EXPECT_EQ(EffectGpuNoteFlags(effect), 1u | 2u | 8u);
}

TEST_F(PropertiesWindowTest, ForceLimitsAndNoiseAffectsSnap) {
  EXPECT_TRUE(CanAddForce(emitter, embForceKind_noise));
  AddForce(emitter, embForceKind_noise);
  EXPECT_FALSE(CanAddForce(emitter, embForceKind_noise)) << "one noise force per emitter";
  while (Props(emitter)->force_count < 8) AddForce(emitter, embForceKind_wind);
  EXPECT_FALSE(CanAddForce(emitter, embForceKind_wind)) << "at most eight forces";
  EXPECT_EQ(emb_editor::AddForce(editor.get(), emitter, embForceKind_wind), nullptr);
  EXPECT_EQ(SnapNoiseSpeedBias(0.004f), 0.0f);
  EXPECT_EQ(SnapNoiseSpeedBias(-0.004f), 0.0f);
  EXPECT_EQ(SnapNoiseSpeedBias(0.2f), 0.2f);
  EXPECT_STREQ(NoiseAffectsText(0.0f), "Both");
  EXPECT_STREQ(NoiseAffectsText(-1.0f), "Direction only");
  EXPECT_STREQ(NoiseAffectsText(0.5f), "Speed");
}

// The forces panel under the mouse: muting keeps the force and records
// it, deleting the second of three keeps the order of the other two, and a
// copied noise force pasted over another brings the emitter's noise
// settings with it.
// The entry under the mouse asks the preview for its force widget (the
// interface frame clears the request before the rows are drawn).
TEST_F(PropertiesWindowTest, TheForceUnderTheMouseIsTheForceWidgetsRequest) {
  SelectEmitter(effect, emitter);
  for (uint32_t kind : {embForceKind_wind, embForceKind_attract})
    ASSERT_NE(emb_editor::AddForce(editor.get(), emitter, kind), nullptr);
  forces_emitter = emitter;
  ForcesFrame();
  ForcesFrame();
  const float entry = forces_line + ImGui::GetStyle().ItemSpacing.y;
  for (int t : {1, 0}) {
    ImGui::GetIO().AddMousePosEvent(forces_right - 200, forces_rect.min_y + entry * float(t) + forces_line * 0.5f);
    for (int i = 0; i < 3; ++i) {
      editor->frame.hovered_force = -1;
      ForcesFrame();
    }
    EXPECT_EQ(editor->frame.hovered_force, t);
  }
  ImGui::GetIO().AddMousePosEvent(forces_right + 400, forces_rect.min_y);
  editor->frame.hovered_force = -1;
  ForcesFrame();
  ForcesFrame();
  EXPECT_EQ(editor->frame.hovered_force, -1) << "nothing while the mouse is elsewhere";
}

TEST_F(PropertiesWindowTest, ForcesPanelMutesDeletesAndPastes) {
  SelectEmitter(effect, emitter);
  editor->history.current_effect = effect;
  for (uint32_t kind : {embForceKind_wind, embForceKind_attract, embForceKind_vortex})
    ASSERT_NE(emb_editor::AddForce(editor.get(), emitter, kind), nullptr);
  ASSERT_EQ(Props(emitter)->force_count, 3u);
  forces_emitter = emitter;
  const PropertyRect &rect = forces_rect;
  const float &right = forces_right, &line = forces_line;
  auto click = [&](float x, float y) { ClickForces(x, y, 30); };
  ForcesFrame();
  ForcesFrame();
  // The buttons of an entry stand flush right: copy, mute, delete, each one
  // glyph wide; the entries are one line each while closed.
  const float button = ImGui::CalcTextSize("\uF394").x + ImGui::GetStyle().FramePadding.x * 2;
  const float entry = line + ImGui::GetStyle().ItemSpacing.y;
  auto entry_y = [&](int t) { return rect.min_y + entry * float(t) + line * 0.5f; };
  click(right - button * 1.5f, entry_y(0));
  EXPECT_EQ(Props(emitter)->forces[0].flags & 1u, 0u) << "muted";
  EXPECT_EQ(Props(emitter)->force_count, 3u);
  const EditRecord *record = FindEditRecord(editor->history, effect);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->history.back().description.find("Wind force muted"), std::string::npos)
      << record->history.back().description;
  click(right - button * 0.5f, entry_y(1));
  ASSERT_EQ(Props(emitter)->force_count, 2u);
  EXPECT_EQ(Props(emitter)->forces[0].kind, uint32_t(embForceKind_wind));
  EXPECT_EQ(Props(emitter)->forces[1].kind, uint32_t(embForceKind_vortex));

  // Copy and paste of a noise force.
  emb_effect_descriptor *other = AddEmitter(effect);
  emb_force *noise = emb_editor::AddForce(editor.get(), emitter, embForceKind_noise);
  ASSERT_NE(noise, nullptr);
  Spawn(emitter)->noise_offset_variation = 12.5f;
  Props(emitter)->noise_speed_bias = 0.5f;
  CopyForce(editor.get(), emitter, noise);
  emb_force *target = emb_editor::AddForce(editor.get(), other, embForceKind_noise);
  ASSERT_NE(target, nullptr);
  const uint32_t graph_set = target->graph_set;
  PasteCopiedForce(editor.get(), other, target);
  EXPECT_EQ(target->graph_set, graph_set) << "the force keeps its own profile graph";
  EXPECT_FLOAT_EQ(Spawn(other)->noise_offset_variation, 12.5f);
  EXPECT_FLOAT_EQ(Props(other)->noise_speed_bias, 0.5f);
}

// The forces panel's copy and paste buttons under the mouse. A copied noise
// force pasted onto an emitter without one adds a noise force with the
// copied settings, profile, noise values and noise graphs; onto an emitter
// that has one, the paste asks first and overwrites that force only when
// confirmed; an emitter with eight forces takes no paste. A copied wind
// force brings no noise settings, and its empty profile leaves the pasted
// force's profile empty.
TEST_F(PropertiesWindowTest, PastedForcesFollowTheLimitsOfEightAndOneNoiseForce) {
  editor->history.current_effect = effect;
  const PropertyRect &rect = forces_rect;
  const float &right = forces_right, &line = forces_line;
  auto click = [&](float x, float y) { ClickForces(x, y, 1); };
  auto show = [&](emb_effect_descriptor *e) {
    forces_emitter = e;
    SelectEmitter(effect, e);
    for (int i = 0; i < 30; ++i) ForcesFrame();
  };
  // A glyph button's width (measured inside a frame's font).
  auto glyph_button = [](const char *glyph) {
    return ImGui::CalcTextSize(glyph).x + ImGui::GetStyle().FramePadding.x * 2;
  };
  // The paste button follows the add button under the entries.
  auto paste = [&] {
    click(rect.min_x + glyph_button("\uF429") + glyph_button("\uF687") * 0.5f, rect.max_y - line * 0.5f);
  };
  auto profile = [&](const emb_force &force) {
    emb_graph_set *set = emb__get_library_graph_set(library, force.graph_set);
    return set && set->graphs.size ? &set->graphs[0] : nullptr;
  };
  auto first_value = [](emb_graph *graph) {
    const float *value = emb__graph_first_node_value(graph);
    return value ? *value : -1.0f;
  };
  auto last_text = [&] {
    const EditRecord *record = FindEditRecord(editor->history, effect);
    return record && !record->history.empty() ? record->history.back().description : std::string();
  };

  // The copied noise force and the emitter's noise settings.
  emb_force *noise = emb_editor::AddForce(editor.get(), emitter, embForceKind_noise);
  ASSERT_NE(noise, nullptr);
  noise->strength = 3.5f;
  noise->radius = 2.0f;
  noise->noise_algorithm = 3;
  ASSERT_NE(emb__graph_first_node_value(profile(*noise)), nullptr);
  *emb__graph_first_node_value(profile(*noise)) = 0.25f;
  Spawn(emitter)->noise_offset_variation = 12.5f;
  Spawn(emitter)->base_noise_step_x = 0.5f;
  Props(emitter)->noise_speed_bias = -0.5f;
  for (uint32_t position : ForceClipboard::kNoiseGraphPositions) {
    float *value = emb__graph_first_node_value(emb__get_effect_graph(emitter, position));
    ASSERT_NE(value, nullptr) << position;
    *value = 0.5f;
  }
  show(emitter);
  // The entry's copy button, left of mute and delete.
  click(right - glyph_button("\uF394") * 2.5f, rect.min_y + line * 0.5f);
  ASSERT_TRUE(editor->force_clipboard.has_force) << "copied";
  EXPECT_EQ(editor->force_clipboard.force.graph_set, EMB_NO_INDEX) << "the copy owns no graph set";

  // Onto an emitter with eight forces: nothing.
  emb_effect_descriptor *full = AddEmitter(effect);
  for (int i = 0; i < 8; ++i) ASSERT_NE(emb_editor::AddForce(editor.get(), full, embForceKind_wind), nullptr);
  show(full);
  const uint32_t steps_before_full = HistorySize();
  paste();
  EXPECT_EQ(Props(full)->force_count, 8u);
  EXPECT_EQ(HistorySize(), steps_before_full);

  // Onto an emitter without a noise force: added with everything copied.
  emb_effect_descriptor *plain = AddEmitter(effect);
  ASSERT_NE(emb_editor::AddForce(editor.get(), plain, embForceKind_wind), nullptr);
  show(plain);
  paste();
  ASSERT_EQ(Props(plain)->force_count, 2u);
  emb_force &added = Props(plain)->forces[1];
  EXPECT_EQ(added.kind, uint32_t(embForceKind_noise));
  EXPECT_FLOAT_EQ(added.strength, 3.5f);
  EXPECT_EQ(added.noise_algorithm, 3u);
  EXPECT_NE(added.graph_set, EMB_NO_INDEX);
  EXPECT_NE(added.graph_set, noise->graph_set) << "a profile graph of its own";
  EXPECT_FLOAT_EQ(first_value(profile(added)), 0.25f);
  EXPECT_FLOAT_EQ(Spawn(plain)->noise_offset_variation, 12.5f);
  EXPECT_FLOAT_EQ(Spawn(plain)->base_noise_step_x, 0.5f);
  EXPECT_FLOAT_EQ(Props(plain)->noise_speed_bias, -0.5f);
  for (uint32_t position : ForceClipboard::kNoiseGraphPositions)
    EXPECT_FLOAT_EQ(first_value(emb__get_effect_graph(plain, position)), 0.5f) << position;
  EXPECT_NE(last_text().find("Noise force pasted"), std::string::npos) << last_text();

  // Again: the emitter has its noise force now, so the paste asks first.
  added.strength = 9.0f;
  RecordForcesChange(editor->history, plain, "force strength changed", false, nullptr);
  const uint32_t steps = HistorySize();
  paste();
  ImGuiContext &g = *ImGui::GetCurrentContext();
  ASSERT_GT(g.OpenPopupStack.Size, 0) << "the overwrite question";
  EXPECT_EQ(Props(plain)->force_count, 2u);
  EXPECT_EQ(HistorySize(), steps) << "nothing pasted before the answer";
  ImGuiWindow *question = g.OpenPopupStack.back().Window;
  ASSERT_NE(question, nullptr);
  // "Overwrite" under three lines of text and a 5-pixel gap.
  const ImGuiStyle &style = ImGui::GetStyle();
  const float text_line = ImGui::GetTextLineHeight() + style.ItemSpacing.y;
  click(question->Pos.x + style.WindowPadding.x + 10,
        question->Pos.y + style.WindowPadding.y + text_line * 3 + 5 + style.ItemSpacing.y + line * 0.5f);
  EXPECT_EQ(g.OpenPopupStack.Size, 0) << "answered";
  EXPECT_EQ(Props(plain)->force_count, 2u) << "overwritten, not added";
  EXPECT_FLOAT_EQ(Props(plain)->forces[1].strength, 3.5f);
  EXPECT_EQ(HistorySize(), steps + 1);

  // A wind force with an empty profile: no noise settings come with it, and
  // the pasted force's profile is empty too.
  emb_force *wind = emb_editor::AddForce(editor.get(), emitter, embForceKind_wind);
  ASSERT_NE(wind, nullptr);
  emb__remove_graph_nodes(profile(*wind));
  CopyForce(editor.get(), emitter, wind);
  EXPECT_FALSE(editor->force_clipboard.has_noise);
  emb_effect_descriptor *other = AddEmitter(effect);
  Spawn(other)->noise_offset_variation = 1.0f;
  Props(other)->noise_speed_bias = 0.25f;
  ASSERT_NE(emb_editor::AddForce(editor.get(), other, embForceKind_noise), nullptr);
  show(other);
  paste();
  ASSERT_EQ(Props(other)->force_count, 2u) << "a wind force beside the noise force";
  EXPECT_EQ(Props(other)->forces[1].kind, uint32_t(embForceKind_wind));
  EXPECT_EQ(emb__get_graph_node_count(profile(Props(other)->forces[1])), 0u);
  EXPECT_FLOAT_EQ(Spawn(other)->noise_offset_variation, 1.0f);
  EXPECT_FLOAT_EQ(Props(other)->noise_speed_bias, 0.25f);
  EXPECT_NE(last_text().find("Wind force pasted"), std::string::npos) << last_text();
}

// The shared widgets the emitter rows are built from: the distribution
// combo takes a stored value past its names and stores the index chosen;
// an area drag along x marks only the width as edited.
TEST_F(PropertiesWindowTest, DistributionComboAndAreaDrag) {
  SelectEmitter(effect, emitter);
  editor->history.current_effect = effect;
  uint32_t distribution = 7;
  float area[3] = {1, 1, 1};
  ImGuiIO &io = ImGui::GetIO();
  ImVec2 combo_min, drag_min;
  auto draw = [&] {
    Frame([&] {
      PropertyCombo(editor.get(), emitter, false, "Emission Distribution", "emission_distribution", &distribution,
                    nullptr);
      combo_min = ImGui::GetItemRectMin();
      DragAreaSize3(nullptr, editor.get(), emitter, "Area Size", area);
      drag_min = ImGui::GetItemRectMin();
    });
  };
  draw();
  draw();
  // A stored 7 draws (as "Shuffled"); opening the combo and choosing its
  // first item stores 0.
  io.AddMousePosEvent(combo_min.x + 20, combo_min.y + 5);
  draw();
  io.AddMouseButtonEvent(0, true);
  draw();
  io.AddMouseButtonEvent(0, false);
  draw();
  draw();
  ImGuiWindow *popup = ImGui::GetCurrentContext()->OpenPopupStack.Size
                           ? ImGui::GetCurrentContext()->OpenPopupStack.back().Window
                           : nullptr;
  ASSERT_NE(popup, nullptr) << "the combo opened";
  io.AddMousePosEvent(popup->Pos.x + 20, popup->Pos.y + popup->WindowPadding.y + 5);
  draw();
  io.AddMouseButtonEvent(0, true);
  draw();
  io.AddMouseButtonEvent(0, false);
  draw();
  EXPECT_EQ(distribution, 0u) << "Random";
  for (int i = 0; i < 30; ++i) draw();

  // A drag of the first component (x, the width).
  editor->area_axis_edited[0] = editor->area_axis_edited[1] = editor->area_axis_edited[2] = false;
  io.AddMousePosEvent(drag_min.x + 10, drag_min.y + 5);
  draw();
  io.AddMouseButtonEvent(0, true);
  draw();
  for (int i = 1; i <= 5; ++i) {
    io.AddMousePosEvent(drag_min.x + 10 + 6.0f * i, drag_min.y + 5);
    draw();
  }
  io.AddMouseButtonEvent(0, false);
  draw();
  EXPECT_GT(area[0], 1.0f);
  EXPECT_EQ(area[1], 1.0f);
  EXPECT_TRUE(editor->area_axis_edited[0]);
  EXPECT_FALSE(editor->area_axis_edited[1]);
  EXPECT_FALSE(editor->area_axis_edited[2]);
  EXPECT_FLOAT_EQ(*emb__graph_first_node_value(DescriptorGraph(editor.get(), emitter, 21)), area[0]);
}

// A value typed with ctrl-click past a row's range is clamped before the
// library keeps it: the loop length (a history drag) and the global amount
// (a graph row) take 0 for -50.
TEST_F(PropertiesWindowTest, TypedValuesPastTheRangeAreClamped) {
  SelectEffect(effect);
  editor->history.current_effect = effect;
  effect->core.loop_length = 100;
  for (const char *key : {"effect_loop_length", "global_amount"}) {
    SCOPED_TRACE(key);
    PropertyRow *row = const_cast<PropertyRow *>(Row(key));
    emb_vector<GraphEditEvent> events{};
    PropertyRect rect{};
    auto draw = [&] {
      Frame([&] {
        rect = row->draw(row, editor.get(), effect, nullptr, &events);
        FlushEffectGraphEdits(nullptr, editor.get(), effect, nullptr, &events);
      });
    };
    draw();
    draw();
    ImGuiIO &io = ImGui::GetIO();
    const float x = rect.min_x + (row->graph_type == kNoGraphType ? 60.0f : 70.0f), y = rect.min_y + 10;
    io.AddMousePosEvent(x, y);
    draw();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_LeftCtrl, true);
    draw();
    io.AddMouseButtonEvent(0, true);
    draw();
    io.AddMouseButtonEvent(0, false);
    draw();
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddKeyEvent(ImGuiKey_LeftCtrl, false);
    draw();
    // Select everything typed so far and replace it.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    draw();
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    draw();
    io.AddInputCharactersUTF8("-50");
    draw();
    io.AddKeyEvent(ImGuiKey_Enter, true);
    draw();
    io.AddKeyEvent(ImGuiKey_Enter, false);
    draw();
    draw();
    const float value = row->graph_type == kNoGraphType
                            ? effect->core.loop_length
                            : *emb__graph_first_node_value(DescriptorGraph(editor.get(), effect, row->graph_type));
    EXPECT_EQ(value, 0.0f);
    events.free();
    for (int i = 0; i < 30; ++i) draw();
  }
}

// Every effect row drawn once, then its first value widget dragged with the
// mouse: the library's value changes, one history step is recorded and the
// edit refresh marks the library changed.
TEST_F(PropertiesWindowTest, EveryEffectRowEditsTheLibraryThroughInput) {
  SelectEffect(effect);
  // An orange emitter, whose colours a hue shift changes.
  const float orange[3] = {1.0f, 0.5f, 0.1f};
  for (uint32_t i = 0; i < 3; ++i)
    if (float *v = emb__graph_first_node_value(DescriptorGraph(editor.get(), emitter, 48 + i))) *v = orange[i];
  editor->history.current_effect = effect;
  // Where each row's first widget sits in its rectangle (a drag moves a
  // value; a press and release on a checkbox ticks it).
  struct Case {
    const char *key;
    float offset_x;  // from the rectangle's left
  };
  const Case cases[] = {
      {"effect_offset", 20},
      {"effect_loop_length", 60},
      {"effect_warmup_time", 60},
      {"noise_base_offset_range", 60},
      {"effect_transform_roll", 70},
      {"effect_transform_pitch", 70},
      {"effect_transform_yaw", 70},
      {"effect_transform_translate_x", 70},
      {"effect_transform_translate_y", 70},
      {"effect_transform_translate_z", 70},
      {"global_life", 70},
      {"global_amount", 70},
      {"global_velocity", 70},
      {"global_noise", 70},
      {"global_particle_size", 70},
      {"global_weight", 70},
      {"global_spin", 70},
      {"global_stretch", 70},
      {"global_overall_scale", 70},
      {"global_intensity", 70},
      {"global_splatter", 70},
      {"global_emitter_width", 70},
      {"global_emitter_height", 70},
      {"global_emitter_depth", 70},
      {"User Spawn Locations", 8},
      {"draw_order", 8},
      {"effect_hue", 60},
  };
  ImGuiIO &io = ImGui::GetIO();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    PropertyRow *row = const_cast<PropertyRow *>(Row(c.key));
    ASSERT_NE(row, nullptr);
    emb_vector<GraphEditEvent> events{};
    PropertyRect rect{};
    auto draw = [&] {
      Frame([&] {
        rect = row->draw(row, editor.get(), effect, nullptr, &events);
        // The group's end records the queued graph edits.
        FlushEffectGraphEdits(nullptr, editor.get(), effect, nullptr, &events);
      });
    };
    draw();
    draw();
    ASSERT_GT(rect.max_x, rect.min_x);
    const uint64_t before = HashDescriptorState(effect) ^ GraphValue(row) ^ HueBits();
    const uint32_t steps = HistorySize();
    editor->library_changed = 0;
    const float y = rect.min_y + 10, x = rect.min_x + c.offset_x;
    io.AddMousePosEvent(x, y);
    draw();
    io.AddMouseButtonEvent(0, true);
    draw();
    for (int i = 1; i <= 6; ++i) {
      io.AddMousePosEvent(x + 8.0f * i, y);
      draw();
    }
    io.AddMouseButtonEvent(0, false);
    draw();
    draw();
    const uint64_t after = HashDescriptorState(effect) ^ GraphValue(row) ^ HueBits();
    EXPECT_NE(before, after) << "the library changed";
    EXPECT_EQ(HistorySize(), steps + 1) << "one history step";
    EXPECT_EQ(editor->library_changed, 1) << "the edit refresh ran";
    if (std::strcmp(c.key, "effect_offset") == 0) {
      const EditRecord *record = FindEditRecord(editor->history, effect);
      ASSERT_NE(record, nullptr);
      EXPECT_NE(record->history.back().description.find("effect handle"), std::string::npos)
          << record->history.back().description;
    }
    events.free();
    // The next case's press is not a double click.
    for (int i = 0; i < 30; ++i) draw();
  }
}

}  // namespace
