// The forces panel of a particle emitter: up to eight wind, attract, vortex,
// shockwave and noise forces, each a collapsible entry with buttons to copy,
// mute and delete it and the settings of its kind; the buttons that add a
// force and paste a copied one. A noise force also edits the emitter's noise
// settings and noise graphs. Every change refreshes the preview and records
// a forces step.
#include "properties/forces_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/editor.h"
#include "core/item_predicates.h"
#include "graph_editors/graph_editors.h"
#include "graphs/graphs_internal.h"
#include "history/history_widgets.h"
#include "library/cloning_internal.h"
#include "library/editing_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "properties/properties_internal.h"
#include "properties/properties_window.h"
#include "properties/row_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

constexpr ImVec4 kNoteColour(1.0f, 0.6f, 0.2f, 1.0f);
// Marks the profile graph in graph selection and in graph edit events, where the noise graphs go
// by their own type numbers.
constexpr uint32_t kForceGraphType = 100;

// What one frame of the panel knows about the open-property request.
struct PanelTarget {
  bool active = false;  // the request names a setting of this panel
  // Index of the force the request names, or -1 when no request is active.
  int32_t force = -1;
  bool found = false;  // a setting reported its rectangle
};

// Bundles what the row helpers need for one force during one frame. It owns nothing, and force
// points into the emitter's own force list, so a context must not outlive a change to that list.
struct ForceContext {
  Editor *editor;
  emb_effect_descriptor *emitter;
  emb_force *force;
  int32_t index;
  PropertyRow *row;
  emb_vector<GraphEditEvent> *events;
  PanelTarget *target;
};

// The false is the flag that PasteCopiedForce sets when the emitter's noise settings were pasted
// along with the force.
void Record(Editor *editor, emb_effect_descriptor *emitter, const char *text) {
  RecordForcesChange(editor->history, emitter, text, false, nullptr);
}

// After each setting: the rectangle of the setting the request names.
void ReportSetting(const ForceContext &c, const char *key, const PropertyRect &rect) {
  // Several forces can show the same setting, a radius for example, so the force index has to
  // match as well as the key.
  if (!c.target || !c.target->active || c.target->force != c.index) return;
  if (emb_Hash(nullptr, key, std::strlen(key), 0) != c.editor->property_target.force_key_hash) return;
  // The rectangle is stored on the editor, and found tells DrawForcesPanel that the request
  // reached its setting and need not be dropped.
  c.editor->force_highlight_rect = PropertyScreenRect{rect.min_x, rect.min_y, rect.max_x, rect.max_y, true};
  c.target->found = true;
}

// A drag of one force value: refreshed and recorded on release.
void ForceDrag(const ForceContext &c, const char *label, float *values, int components, float speed, float minimum,
               float maximum, const char *format, bool clamp, const char *key, uint32_t tooltip, const char *text) {
  // The flag limits numbers typed into the field. Without it the range holds while dragging, but a
  // typed number may go past it.
  const ImGuiSliderFlags flags = clamp ? ImGuiSliderFlags_ClampOnInput : ImGuiSliderFlags_None;
  if (components == 3)
    ImGui::DragFloat3(label, values, speed, minimum, maximum, format, flags);
  else
    ImGui::DragFloat(label, values, speed, minimum, maximum, format, flags);
  // This runs whether or not the widget was touched, so a stored value outside the range is pulled
  // in as soon as the row is drawn: with a range of 0 to 100, -3 becomes 0.
  if (clamp)
    for (int i = 0; i < components; ++i) values[i] = std::clamp(values[i], minimum, maximum);
  // With mode 1 the return value decides whether a history step is written. Calls with mode 2
  // elsewhere in the panel follow a change that is already complete and ignore the result.
  if (c.editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr)) Record(c.editor, c.emitter, text);
  c.editor->ShowToolTip(tooltip);
  ReportSetting(c, key, LastItemRect());
}

// The profile is the first graph of the force's graph set in the library. A force without a set,
// or a set without graphs, gives null, and callers have to handle that.
emb_graph *ProfileGraph(emb_effect_descriptor *emitter, const emb_force *force) {
  if (!emitter || !emitter->library || !force || force->graph_set == EMB_NO_INDEX) return nullptr;
  emb_graph_set *set = emb__get_library_graph_set(emitter->library, force->graph_set);
  return set && set->graphs.size ? &set->graphs[0] : nullptr;
}

// A graph row on one of the emitter's noise graphs.
void NoiseGraphRow(const ForceContext &c, const char *label, const char *id, uint32_t graph_type, float speed,
                   float minimum, float maximum, const char *format, const char *key, uint32_t tooltip) {
  GraphRowSpec spec = MakeGraphRowSpec(label, id, tooltip);
  spec.graph_type = graph_type;
  spec.speed = speed;
  spec.minimum = minimum;
  spec.maximum = maximum;
  spec.format = format;
  spec.refresh_kind = kRefreshByEmitter;
  // The row's rectangle goes straight into ReportSetting, so a request for a noise graph is
  // answered in the same call that draws it.
  ReportSetting(c, key, DrawGraphPropertyRow(c.row, c.editor, c.emitter, c.events, spec, nullptr, nullptr));
}

}  // namespace

namespace {

// The clipboard's graphs get their node storage on the first copy.
void PrepareClipboardGraphs(ForceClipboard &clip) {
  // Later copies reuse the storage. FreeForceClipboard resets the flag, so a copy made after it
  // initialises the graphs again.
  if (clip.graphs_ready) return;
  emb__init_graph(&clip.profile, emb_force_graph_node_bucket_size);
  for (emb_graph &graph : clip.noise_graphs) emb__init_graph(&graph, emb_graph_node_bucket_size);
  clip.graphs_ready = true;
}

// A graph of the clipboard into a graph of the library, which keeps its
// value range and type; the nodes are then clamped to that range. True when
// the graph holds a node afterwards.
bool PasteGraph(const emb_graph &from, emb_graph *to) {
  // The target may be missing, for instance when the receiving force has no profile graph; nothing
  // is pasted then.
  if (!to) return false;
  // The last argument is false here and true when CopyForce fills the clipboard: the clipboard
  // takes over the range and type of its source, the library graph keeps its own.
  emb__copy_graph(&from, to, false);
  emb__clamp_graph_nodes(to);
  return emb__get_graph_node_count(to) > 0;
}

}  // namespace

// Takes the force by value and its graphs as node copies, so editing or deleting the source later
// leaves the clipboard as it was. The emitter's noise settings come along for a noise force, since
// they are stored on the emitter and not in the force.
void CopyForce(Editor *editor, emb_effect_descriptor *emitter, const emb_force *force) {
  if (!editor || !emitter || !force) return;
  ForceClipboard &clip = editor->force_clipboard;
  PrepareClipboardGraphs(clip);
  clip.force = *force;
  // The index refers to the source force's own graph set. It is dropped so that a paste cannot
  // make two forces share one profile; the curve travels in clip.profile instead.
  clip.force.graph_set = EMB_NO_INDEX;
  const emb_graph *profile = ProfileGraph(emitter, force);
  // Set anew on each copy, so a curve left from an earlier copy is not pasted with a force that
  // has none.
  clip.has_profile = profile != nullptr;
  if (profile) emb__copy_graph(profile, &clip.profile, true);
  const emb_spawn_controls *controls = emb__get_spawn_controls(emitter);
  const emb_emitter_properties *properties = emb__get_emitter_properties(emitter);
  // Both pointers are tested here, which is what allows the block below to use them without
  // further checks.
  clip.has_noise =
      force->kind == embForceKind_noise && emitter->type == embDescriptorType_emitter && controls && properties;
  if (clip.has_noise) {
    clip.noise_step[0] = controls->base_noise_step_x;
    clip.noise_step[1] = controls->base_noise_step_y;
    clip.noise_step[2] = controls->base_noise_step_z;
    clip.noise_offset_variation = controls->noise_offset_variation;
    clip.noise_speed_bias = properties->noise_speed_bias;
    for (int i = 0; i < 5; ++i) {
      const emb_graph *graph = emb__get_effect_graph(emitter, ForceClipboard::kNoiseGraphPositions[i]);
      // Kept per graph, so that a paste skips a graph the source lacked and leaves the target's
      // own curve alone.
      clip.noise_graph_copied[i] = graph != nullptr;
      if (graph) emb__copy_graph(graph, &clip.noise_graphs[i], true);
    }
  }
  // Set last, when the rest of the clipboard is filled; this flag is what enables pasting.
  clip.has_force = true;
}

// Overwrites an existing force with the clipboard. It adds none itself: the panel passes either a
// force it has just added or the emitter's present noise force.
void PasteCopiedForce(Editor *editor, emb_effect_descriptor *emitter, emb_force *force) {
  if (!editor || !emitter || !force || !editor->force_clipboard.has_force) return;
  const ForceClipboard &clip = editor->force_clipboard;
  // The preview stage reads the forces and graphs during its update.
  if (editor->preview.stage) emb_CompleteStageUpdate(editor->preview.stage);
  // Saved before the whole struct is overwritten, because the clipboard's graph_set is
  // EMB_NO_INDEX and would cut the force off from its profile.
  const uint32_t graph_set = force->graph_set;
  *force = clip.force;
  force->graph_set = graph_set;  // the force keeps its own profile graph
  // Stays null when no profile was copied or the pasted graph ends up without nodes; the refresh
  // below then gets no graph to work on.
  emb_graph *refreshed = nullptr;
  if (clip.has_profile) {
    emb_graph *profile = ProfileGraph(emitter, force);
    if (PasteGraph(clip.profile, profile)) refreshed = profile;
  }
  // By now force->kind is the kind from the clipboard, not what the force was before the paste.
  const bool noise = clip.has_noise && force->kind == embForceKind_noise && emitter->type == embDescriptorType_emitter;
  if (noise) {
    emb_spawn_controls *controls = emb__get_spawn_controls(emitter);
    emb_emitter_properties *properties = emb__get_emitter_properties(emitter);
    if (controls && properties) {
      properties->noise_speed_bias = clip.noise_speed_bias;
      controls->base_noise_step_x = clip.noise_step[0];
      controls->base_noise_step_y = clip.noise_step[1];
      controls->base_noise_step_z = clip.noise_step[2];
      controls->noise_offset_variation = clip.noise_offset_variation;
    }
    for (int i = 0; i < 5; ++i) {
      if (!clip.noise_graph_copied[i]) continue;
      emb_graph *graph = emb__get_effect_graph(emitter, ForceClipboard::kNoiseGraphPositions[i]);
      if (PasteGraph(clip.noise_graphs[i], graph)) editor->RefreshPreviewAfterGraphEdit(graph);
    }
  }
  // The refresh and the history step come after the force, profile and noise settings are all in
  // place, so one step covers the whole paste.
  editor->OnPropertyEdited(kRefreshByEmitter, 2, refreshed);
  emb_str64 text;
  text.Setf("%s force pasted", core::ForceTypeName(force->kind));
  RecordForcesChange(editor->history, emitter, text.c_str(), noise, nullptr);
}

// Can be called without a copy having been made, or twice in a row, since graphs_ready guards the
// freeing. Afterwards a paste does nothing until the next copy, because has_force is cleared.
void FreeForceClipboard(Editor &editor) {
  ForceClipboard &clip = editor.force_clipboard;
  if (clip.graphs_ready) {
    emb__free_graph(&clip.profile);
    for (emb_graph &graph : clip.noise_graphs) emb__free_graph(&graph);
  }
  clip.graphs_ready = clip.has_force = clip.has_profile = clip.has_noise = false;
}

namespace {

PropertyRect ProfileRow(const ForceContext &c) {
  Editor *editor = c.editor;
  emb_graph *graph = ProfileGraph(c.emitter, c.force);
  // The search results can show the same row as the panel. ImGui builds a widget's identity from
  // its full label, including the part after ##, so the extra word keeps the two apart while the
  // visible text stays the same.
  const bool search = InSearchResults(c.row);
  emb_str64 button;
  button.Setf("%s##forcewave%s0", IsGraphSelectedForEditing(editor, c.emitter, kForceGraphType) ? "\uF181" : "\uF3DF",
              search ? "search" : "");
  if (ImGui::Button(button.c_str()) && graph)
    SelectGraphForEditing(editor, kForceGraphType, c.force->graph_set, false, ImGui::GetCurrentContext() != nullptr,
                          false, c.emitter);
  const PropertyRect first = LastItemRect();
  editor->ShowToolTip(184);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(150);
  // Without a value to edit, the row is still drawn on a local zero, so the layout holds and
  // whatever the user enters is discarded.
  float *value = emb__graph_first_node_value(graph);
  float none = 0;
  ImGui::DragFloat(search ? "Force Profile##forcesearch" : "Force Profile##force", value ? value : &none, 0.01f, 0.0f,
                   99999.0f, "%.2f", ImGuiSliderFlags_ClampOnInput);
  if (value) *value = std::clamp(*value, 0.0f, 99999.0f);
  // Joins the button and the drag field, so a highlight covers the whole row.
  const PropertyRect rect = SpanRects(first, LastItemRect());
  ReportSetting(c, "force_profile", rect);
  // A value means the graph has a first node, which the event below reads; without one there is
  // nothing to refresh or report.
  if (value) {
    editor->OnPropertyEdited(kRefreshByEmitter, 1, graph);
    QueueGraphEditEvent(c.events, kGraphNodeMoved, kForceGraphType, graph->nodes[0], false, false);
  }
  editor->ShowToolTip(184);
  return rect;
}

}  // namespace

namespace {

// The chosen algorithm decides which rows follow the common ones: 2 to 4 show the offsets and
// three graphs, 1 shows the motion randomness graphs, and 0 shows neither. Some values belong to
// the force, others to the emitter, so the emitter's properties and controls must both exist.
void NoiseSettings(const ForceContext &c) {
  Editor *editor = c.editor;
  emb_effect_descriptor *emitter = c.emitter;
  emb_force *force = c.force;
  PropertyRow *row = c.row;
  emb_emitter_properties *properties = emb__get_emitter_properties(emitter);
  emb_spawn_controls *controls = emb__get_spawn_controls(emitter);
  if (!properties || !controls) return;
  const bool search = InSearchResults(row);
  static const char *const kAlgorithms[] = {"None", "White Noise", "Simplex", "Curl", "Value"};
  static const uint32_t kAlgorithmTips[] = {0, 366, 368, 369, 370};
  // Read once before the combo. When the user picks another algorithm, this frame still draws the
  // rows of the old one and the next frame switches.
  const uint32_t algorithm = force->noise_algorithm;
  ImGui::SetNextItemWidth(200);
  // The index is capped for the name lookup only: a stored 7 would show the last name, match no
  // list entry and bring up none of the rows below.
  if (ImGui::BeginCombo(search ? "Noise Algorithm##search" : "Noise Algorithm",
                        kAlgorithms[std::min<uint32_t>(algorithm, 4)])) {
    for (uint32_t i = 0; i < 5; ++i) {
      const bool selected = i == algorithm;
      // Picking the current algorithm again changes nothing, so it causes neither a history step
      // nor a restart.
      if (ImGui::Selectable(kAlgorithms[i], selected) && !selected) {
        force->noise_algorithm = i;
        Record(editor, emitter, "force noise algorithm changed");
        editor->OnPropertyEdited(kRefreshRestart, 2, nullptr);
      }
      if (kAlgorithmTips[i]) editor->ShowToolTip(kAlgorithmTips[i]);
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  ReportSetting(c, "force_noise_algorithm", LastItemRect());
  ForceDrag(c, "Radius", &force->radius, 1, 0.01f, 0.0f, 100000.0f, "%.2f", true, "force_radius", 158,
            "force noise radius changed");
  // A radius of 0 means the noise is unbounded, so origin and profile are not drawn. A request for
  // one of them then reports no rectangle, and DrawForcesPanel drops it.
  if (force->radius > 0) {
    ImGui::SetNextItemWidth(200);
    ForceDrag(c, "Origin", force->origin, 3, 0.01f, -100000.0f, 100000.0f, "%.2f", false, "force_origin", 154,
              "force noise origin changed");
    ProfileRow(c);
  } else {
    ImGui::SameLine();
    ImGui::TextDisabled("Affects every particle");
  }
  ImGui::SetNextItemWidth(150);
  ImGui::SliderFloat(search ? "Noise Affects##search" : "Noise Affects", &properties->noise_speed_bias, -1.0f, 1.0f,
                     "%.2f", ImGuiSliderFlags_ClampOnInput);
  RememberActiveSlider();
  properties->noise_speed_bias = std::clamp(properties->noise_speed_bias, -1.0f, 1.0f);
  // Snapping waits for the release so the slider moves freely through the middle, and it comes
  // before the history call so that the recorded value is the snapped one.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    properties->noise_speed_bias = SnapNoiseSpeedBias(properties->noise_speed_bias);
    RecordPropertyChange(editor->history, emitter, "noise_speed_bias", "", "", -1);
    editor->OnPropertyEdited(kRefreshByEmitter, 2, nullptr);
  }
  editor->ShowToolTip(371);
  ReportSetting(c, "force_noise_speed_bias", LastItemRect());
  ImGui::SameLine();
  ImGui::TextDisabled("%s", NoiseAffectsText(properties->noise_speed_bias));
  if (algorithm >= 2 && algorithm <= 4) {
    // The step is stored as three separate floats while DragFloat3 needs an array, so the values
    // are copied out, edited and written back every frame.
    float step[3] = {controls->base_noise_step_x, controls->base_noise_step_y, controls->base_noise_step_z};
    ImGui::SetNextItemWidth(200);
    ImGui::DragFloat3(search ? "Noise Offset Step##search" : "Noise Offset Step", step, 0.001f, -2147483648.0f,
                      2147483648.0f, "%.4f", ImGuiSliderFlags_ClampOnInput);
    controls->base_noise_step_x = step[0];
    controls->base_noise_step_y = step[1];
    controls->base_noise_step_z = step[2];
    if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr)) {
      // The three components go into one entry, so a single drag makes a single history step. The
      // write-back above comes first, so the emitter already holds the new values when they are
      // taken.
      HistoryEntry entry = MakeValueEntry(emitter);
      AppendSnapshotValue(emitter, &entry, "base_noise_step_x");
      AppendSnapshotValue(emitter, &entry, "base_noise_step_y");
      AppendSnapshotValue(emitter, &entry, "base_noise_step_z");
      RecordPreparedChange(editor->history, emitter, std::move(entry), "noise offset step", "%f, %f, %f", step[0],
                           step[1], step[2]);
    }
    editor->ShowToolTip(69);
    ReportSetting(c, "force_noise_offset_step", LastItemRect());
    ImGui::SetNextItemWidth(150);
    DragFloatWithHistory(editor->history, emitter, "noise_offset_variation",
                         search ? "Noise Offset Variation##search" : "Noise Offset Variation",
                         &controls->noise_offset_variation, 0.05f, 0.0f, 1000.0f, "%.2f", "noise offset variation");
    editor->ShowToolTip(82);
    ReportSetting(c, "force_noise_offset_variation", LastItemRect());
    NoiseGraphRow(c, "Noise Resolution##variation", "noiseresolution", 46, 0.01f, 0, 10000, "%.2f",
                  "force_noise_resolution", 83);
    NoiseGraphRow(c, "Velocity Turbulance##overtime", "velocity_turbulance_overtime", 68, 0.001f, 0, 2000, "%.3f",
                  "force_velocity_turbulance", 114);
    NoiseGraphRow(c, "Noise Resolution Overtime##overtime", "noise_resolution_overtime", 71, 0.01f, 0, 999, "%.2f",
                  "force_noise_resolution_overtime", 116);
  } else if (algorithm == 1) {
    NoiseGraphRow(c, "Motion Randomness Variation##variation", "motion_randomness_variation", 47, 0.05f, 0, 1000,
                  "%.2f", "force_motion_randomness_variation", 84);
    NoiseGraphRow(c, "Motion Randomness Overtime##overtime", "motion_randomness_overtime", 72, 0.05f, 0, 1000, "%.2f",
                  "force_motion_randomness_overtime", 117);
    // This row edits graph type 46, the same one as Noise Resolution above, but with an upper
    // limit of 1000 instead of 10000. Switching the algorithm therefore carries the curve over
    // between the two rows.
    NoiseGraphRow(c, "Motion Randomness Resolution##variation", "motion_randomness_resolution", 46, 0.05f, 0, 1000,
                  "%.2f", "force_motion_randomness_resolution", 118);
  }
}

}  // namespace

void DrawNoiseForceSettings(Editor *editor, emb_effect_descriptor *emitter, emb_force *force, int32_t index,
                            PropertyRow *row, emb_vector<GraphEditEvent> *events) {
  // An inactive target makes ReportSetting return at once, so drawing the settings through this
  // entry point leaves the highlight rectangle alone.
  PanelTarget none;
  NoiseSettings(ForceContext{editor, emitter, force, index, row, events, &none});
}

PropertyRect DrawForceProfileRow(Editor *editor, emb_effect_descriptor *emitter, emb_force *force, int32_t index,
                                 PropertyRow *row, emb_vector<GraphEditEvent> *events) {
  PanelTarget none;
  return ProfileRow(ForceContext{editor, emitter, force, index, row, events, &none});
}

// Makes an exact zero reachable with a slider, which NoiseAffectsText needs in order to say
// "Both": 0.004 becomes 0, while 0.006 is kept.
float SnapNoiseSpeedBias(float value) { return std::fabs(value) <= 0.005f ? 0.0f : value; }

// The ends are tested before the signs, or they would be swallowed by them: -1 gives "Direction
// only", -0.5 "Direction", 0 "Both", 0.5 "Speed" and 1 "Speed only".
const char *NoiseAffectsText(float value) {
  if (value <= -0.999f) return "Direction only";
  if (value < 0) return "Direction";
  if (value >= 0.999f) return "Speed only";
  if (value > 0) return "Speed";
  return "Both";
}

// Two limits apply: the list must have a free place, and an emitter takes one noise force at most,
// since the noise settings and graphs belong to the emitter. No emitter, or one without
// properties, gives false.
bool CanAddForce(const emb_effect_descriptor *emitter, uint32_t kind) {
  const emb_emitter_properties *p = emitter ? emb__get_emitter_properties(emitter) : nullptr;
  if (!p || p->force_count >= emb_max_forces) return false;
  if (kind == embForceKind_noise)
    for (uint32_t i = 0; i < p->force_count; ++i)
      if (p->forces[i].kind == embForceKind_noise) return false;
  return true;
}

emb_force *AddForce(Editor *editor, emb_effect_descriptor *emitter, uint32_t kind) {
  if (!CanAddForce(emitter, kind)) return nullptr;
  // The preview stage reads the force list during its update.
  if (editor && editor->preview.stage) emb_CompleteStageUpdate(editor->preview.stage);
  emb_force *force = emb__add_force(emitter, kind);
  // Without an editor the force is still added, but there is no preview to refresh and no history
  // to write to.
  if (!force || !editor) return force;
  editor->OnPropertyEdited(kRefreshByEmitter, 2, nullptr);
  emb_str64 text;
  text.Setf("%s force added", core::ForceTypeName(kind));
  Record(editor, emitter, text.c_str());
  return force;
}

// Draws the entries first and applies a deletion after them, then offers adding and pasting
// against the updated list. The returned rectangle runs from the first entry to the paste button;
// it is empty when there is nothing to edit or when a path or line drives the particles.
PropertyRect DrawForcesPanel(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *emitter,
                             emb_vector<GraphEditEvent> *events) {
  if (!editor || !emitter) return PropertyRect{};
  emb_emitter_properties *properties = emb__get_emitter_properties(emitter);
  emb_spawn_controls *controls = emb__get_spawn_controls(emitter);
  if (!properties || !controls) return PropertyRect{};
  if (PathTrajectoryActive(emitter)) {
    BeginGroupPanelTitled(ImVec2(-1, 0), "\uF206");
    ImGui::Dummy(ImVec2(1, 1));
    ImGui::TextWrapped(
        "Forces will currently have no effect because use path or line as trajectory is currently selected under "
        "Emission Type.");
    ImGui::Dummy(ImVec2(1, 1));
    EndGroupPanelTitled();
    return PropertyRect{};
  }
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // A reference, so the changes made below, such as the timer, the row flag and the cleared key
  // hash, act on the editor's own request.
  PropertyLocation &request = editor->property_target;
  PanelTarget target;
  // A key hash of 0 means that no force setting is requested. The row test has to stand before the
  // read of row->key_hash, and search results do not answer requests.
  target.active = !InSearchResults(row) && request.force_key_hash && row && request.key_hash == row->key_hash;
  target.force = target.active ? int32_t(request.force_index) : -1;
  // Cleared each time the entries are drawn, so a rectangle from an earlier frame does not linger
  // once its setting has gone.
  editor->force_highlight_rect.valid = false;
  bool target_open = false;
  // A click on delete is noted here and carried out after the loop, so the list does not change
  // while its forces are being drawn.
  int32_t remove = -1;
  for (uint32_t t = 0; t < properties->force_count; ++t) {
    emb_force *force = &properties->forces[t];
    const char *type_name = core::ForceTypeName(force->kind);
    // Two forces of the same kind have identical labels; the index keeps their widgets apart.
    ImGui::PushID(int(t));
    ImGui::BeginGroup();
    const ImVec2 entry_start = ImGui::GetCursorScreenPos();
    const bool is_target = target.active && int32_t(t) == target.force;
    // Opens the named force once. The flag then stops later frames from forcing it open again, so
    // the user can close it.
    if (is_target && request.force_timer > 1000000.0 && !request.force_row_found) {
      ImGui::SetNextItemOpen(true);
      request.force_row_found = true;
    }
    emb_str64 label;
    label.Setf("%s##forcerow", type_name);
    const bool open = ImGui::TreeNodeEx(label.c_str(), ImGuiTreeNodeFlags_FramePadding);
    // While the entry is closed its settings are not drawn and cannot report a rectangle, so the
    // header is highlighted in their place.
    if (is_target && !open) DrawHeaderHighlight(*editor, &request.force_timer, &request.scrolled_to_force);
    if (const uint32_t notes = ForceSpaceNoteFlags(emitter, force)) {
      ImGui::SameLine();
      ImGui::TextColored(kNoteColour, "\uF43E");
      if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        // The two arrays run in parallel, one tip for each note bit, and several may show
        // together: notes of 0x60 hold 0x20 and 0x40 and list tips 171 and 172.
        static const uint32_t kBits[4] = {0x20, 0x40, 0x80, 0x800};
        static const uint32_t kTips[4] = {171, 172, 173, 174};
        for (int i = 0; i < 4; ++i)
          if (notes & kBits[i]) {
            ImGui::TextColored(kNoteColour, "\uF43E  ");
            ImGui::SameLine();
            const char *text = editor->tool_tips.Text(kTips[i]);
            ImGui::TextUnformatted(text ? text : "");
          }
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
      }
    }
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    // Pushed before the button widths are added up, so the spacing read from the style below is
    // the zero that the buttons are drawn with. This push and the three colours are undone after
    // the delete button.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const ImGuiStyle &style = ImGui::GetStyle();
    // Bit 1 set means the force is active. The value is taken before the mute button is drawn, so
    // the rest of this header describes the state before a click.
    const bool muted = !(force->flags & 1);
    const char *mute_glyph = muted ? "\uF4D3" : "\uF4C2";
    float buttons = 0;
    for (const char *glyph : {"\uF4CC", mute_glyph, "\uF394"})
      buttons += ImGui::CalcTextSize(glyph).x + style.FramePadding.x * 2;
    buttons += style.ItemSpacing.x * 2;
    const float free = ImGui::GetContentRegionAvail().x - buttons;
    // Pushes the buttons to the right edge: with 300 available and 90 needed, the cursor moves
    // 210. In a narrow panel it stays where it is instead of moving left over the label.
    if (free > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + free);
    if (ImGui::Button("\uF4CC##copyforce")) CopyForce(editor, emitter, force);
    editor->ShowToolTip(178);
    ImGui::SameLine();
    if (muted) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 0.35f));
    emb_str64 mute_label;
    mute_label.Setf("%s##toggleforce", mute_glyph);
    const bool toggled = ImGui::Button(mute_label.c_str());
    if (muted) ImGui::PopStyleColor();
    editor->ShowToolTip(muted ? 170 : 169);
    if (toggled) {
      force->flags ^= 1;
      editor->OnPropertyEdited(kRefreshByEmitter, 2, nullptr);
      emb_str64 text;
      // Names the new state from the old one: a force that was muted has just been unmuted.
      text.Setf("%s force %s", type_name, muted ? "unmuted" : "muted");
      Record(editor, emitter, text.c_str());
    }
    ImGui::SameLine();
    if (ImGui::Button("\uF394##deleteforce")) remove = int32_t(t);
    editor->ShowToolTip(183);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    if (open) {
      // Remembered so that, after the loop, a request whose force is open but whose setting was
      // not drawn can be dropped in favour of highlighting the whole row.
      if (is_target) target_open = true;
      const ForceContext c{editor, emitter, force, int32_t(t), row, events, &target};
      ImGui::PushItemWidth(150);
      // Attract is the one kind whose strength may be negative, down to -100; for the others the
      // clamp in ForceDrag stops at 0.
      const bool attract = force->kind == embForceKind_attract;
      ForceDrag(c, "Strength", &force->strength, 1, 0.01f, attract ? -100.0f : 0.0f, 100.0f, "%.2f", true,
                "force_strength", 152, "force strength changed");
      ForceDrag(c, "Delay (millisecs)", &force->delay, 1, 1.0f, 0.0f, 2147483648.0f, "%.0f", false, "force_delay", 153,
                "force delay changed");
      ImGui::SetNextItemWidth(150);
      if (ImGui::BeginCombo("Space", core::ForceSpaceName(force->space))) {
        for (uint32_t space = 0; space < 3; ++space) {
          // Choosing the space already in use is ignored, so it leaves no history step.
          if (ImGui::Selectable(core::ForceSpaceName(space), force->space == space) && force->space != space) {
            force->space = space;
            editor->OnPropertyEdited(kRefreshByEmitter, 2, nullptr);
            Record(editor, emitter, "force space changed");
          }
        }
        ImGui::EndCombo();
      }
      editor->ShowToolTip(168);
      ReportSetting(c, "force_space", LastItemRect());
      // Adds the rows of the kind below the common ones. An unknown kind shows just strength,
      // delay and space.
      switch (force->kind) {
        case embForceKind_wind:
          ImGui::SetNextItemWidth(200);
          ForceDrag(c, "Direction", force->direction, 3, 0.01f, -1.0f, 1.0f, "%.2f", false, "force_direction", 151,
                    "force wind direction changed");
          break;
        case embForceKind_attract:
          ImGui::SetNextItemWidth(200);
          ForceDrag(c, "Origin", force->origin, 3, 0.01f, -100000.0f, 100000.0f, "%.2f", false, "force_origin", 154,
                    "force attract origin changed");
          ForceDrag(c, "Radius", &force->radius, 1, 0.01f, 0.0f, 100000.0f, "%.2f", true, "force_radius", 157,
                    "force attract radius changed");
          ProfileRow(c);
          break;
        case embForceKind_vortex:
          ImGui::SetNextItemWidth(200);
          ForceDrag(c, "Origin", force->origin, 3, 0.01f, -100000.0f, 100000.0f, "%.2f", false, "force_origin", 154,
                    "force vortex origin changed");
          ImGui::SetNextItemWidth(200);
          ForceDrag(c, "Axis", force->axis, 3, 0.01f, -1.0f, 1.0f, "%.2f", false, "force_axis", 155,
                    "force vortex axis changed");
          ForceDrag(c, "Radius", &force->radius, 1, 0.01f, 0.0f, 100000.0f, "%.2f", true, "force_radius", 156,
                    "force vortex radius changed");
          ForceDrag(c, "Radial Ratio", &force->radial_ratio, 1, 0.01f, -100.0f, 100.0f, "%.2f", false,
                    "force_radial_ratio", 162, "force vortex radial ratio changed");
          ForceDrag(c, "Axial Ratio", &force->axial_ratio, 1, 0.01f, -100.0f, 100.0f, "%.2f", false,
                    "force_axial_ratio", 163, "force vortex axial ratio changed");
          ForceDrag(c, "Fluctuation", &force->fluctuation, 1, 0.01f, 0.0f, 10.0f, "%.2f", true,
                    "force_vortex_fluctuation", 164, "force vortex fluctuation changed");
          // Lobes, speed and seed have no rows while the fluctuation is 0, so a request for one of
          // them finds nothing and is dropped after the loop.
          if (force->fluctuation > 0) {
            int lobes = int(force->lobes);
            ImGui::SliderInt("Lobes", &lobes, 1, 8, "%d", ImGuiSliderFlags_ClampOnInput);
            RememberActiveSlider();
            // The slider works on a signed int, and the clamp comes before the cast, so no
            // negative number can wrap to a huge lobe count. A stored 0 becomes 1 once the row is
            // drawn.
            force->lobes = uint32_t(std::clamp(lobes, 1, 8));
            if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
              Record(editor, emitter, "force vortex fluctuation lobes changed");
            editor->ShowToolTip(165);
            ReportSetting(c, "force_vortex_fluctuation_lobes", LastItemRect());
            ForceDrag(c, "Fluctuation Speed", &force->fluctuation_speed, 1, 0.01f, -100.0f, 100.0f, "%.2f revs/sec",
                      false, "force_vortex_fluctuation_speed", 166, "force vortex fluctuation speed changed");
            ImGui::DragScalar("Fluctuation Seed", ImGuiDataType_U32, &force->seed, 1.0f);
            if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
              Record(editor, emitter, "force vortex fluctuation seed changed");
            editor->ShowToolTip(167);
            ReportSetting(c, "force_vortex_fluctuation_seed", LastItemRect());
          }
          ProfileRow(c);
          break;
        case embForceKind_shockwave:
          ImGui::SetNextItemWidth(200);
          ForceDrag(c, "Origin", force->origin, 3, 0.01f, -100000.0f, 100000.0f, "%.2f", false, "force_origin", 154,
                    "force shockwave origin changed");
          ForceDrag(c, "Radius", &force->radius, 1, 0.01f, 0.0f, 100000.0f, "%.2f", true, "force_radius", 159,
                    "force shockwave radius changed");
          ForceDrag(c, "Speed", &force->speed, 1, 0.01f, 0.0f, 100.0f, "%.2f", false, "force_shockwave_speed", 160,
                    "force shockwave speed changed");
          ForceDrag(c, "Thickness", &force->thickness, 1, 0.01f, 0.0f, 100.0f, "%.2f", true,
                    "force_shockwave_thickness", 161, "force shockwave thickness changed");
          ProfileRow(c);
          break;
        case embForceKind_noise: NoiseSettings(c); break;
        default: break;
      }
      ImGui::PopItemWidth();
      ImGui::TreePop();
    }
    // Closing the group turns the entry into a single item, which is what the rectangle and the
    // active test below refer to.
    ImGui::EndGroup();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool inside = mouse.x >= entry_start.x && mouse.x <= entry_start.x + width && mouse.y >= entry_start.y &&
                        mouse.y <= ImGui::GetItemRectMax().y;
    // A force counts as hovered when the mouse is inside its entry, or while one of its widgets is
    // being held, so a drag that leaves the entry keeps its force marked.
    if (!InSearchResults(row) &&
        ((ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
          inside) ||
         ImGui::IsItemActive()))
      editor->frame.hovered_force = int32_t(t);
    ImGui::PopID();
  }
  // A setting the request names that is not there: the whole row pulses.
  if (target.active && (target.force >= int32_t(properties->force_count) || (target_open && !target.found)))
    request.force_key_hash = 0;
  if (remove >= 0) {
    emb_str64 text;
    // The text is built before the removal, while the index still refers to the force being
    // deleted.
    text.Setf("%s force deleted", core::ForceTypeName(properties->forces[remove].kind));
    // The preview stage reads the force list during its update, so that has to finish before an
    // entry is taken out.
    if (editor->preview.stage) emb_CompleteStageUpdate(editor->preview.stage);
    emb__remove_force(emitter, remove);
    editor->OnPropertyEdited(kRefreshRestart, 2, nullptr);
    Record(editor, emitter, text.c_str());
  }
  // Looked up after the deletion, so a noise force removed in this frame no longer blocks adding
  // or pasting one. -1 means there is none.
  int32_t noise = -1;
  for (uint32_t i = 0; i < properties->force_count && noise < 0; ++i)
    if (properties->forces[i].kind == embForceKind_noise) noise = int32_t(i);
  if (properties->force_count) ImGui::Dummy(ImVec2(0, 5));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const bool full = properties->force_count >= emb_max_forces;
  ImGui::BeginDisabled(full);
  if (ImGui::Button("\uF429##addforce")) ImGui::OpenPopup("AddForce");
  ImGui::EndDisabled();
  editor->ShowToolTipIf(179, true);
  ImGui::SameLine();
  const ForceClipboard &clip = editor->force_clipboard;
  // Overwriting needs no free place, so it works on a full list. With eight forces, one of them
  // noise, a copied noise force can be pasted, but a copied wind force cannot.
  const bool overwrite = clip.has_force && clip.force.kind == embForceKind_noise && noise >= 0;
  const bool room = clip.has_force && !full && !(clip.force.kind == embForceKind_noise && noise >= 0);
  ImGui::BeginDisabled(!overwrite && !room);
  if (ImGui::Button("\uF687##pasteforce")) {
    if (overwrite) {
      // The popup is opened and begun at the same ID level, outside the PushID of the entries;
      // ImGui would not match the two calls otherwise.
      ImGui::OpenPopup("OverwriteNoiseForce");
    } else {
      if (editor->preview.stage) emb_CompleteStageUpdate(editor->preview.stage);
      // Adds the force directly and not through AddForce, which would record a step of its own;
      // PasteCopiedForce then records the paste as the one step.
      if (emb_force *added = emb__add_force(emitter, clip.force.kind)) PasteCopiedForce(editor, emitter, added);
    }
  }
  ImGui::EndDisabled();
  // Taken right after the paste button, before the popups draw anything, because it gives the
  // bottom edge of the returned rectangle.
  const PropertyRect last = LastItemRect();
  editor->ShowToolTipIf(180, true);
  // Explains a greyed button: the first tip is for an empty clipboard, the second for a copied
  // force that finds no place.
  editor->ShowToolTipIf(181, !clip.has_force);
  editor->ShowToolTipIf(182, clip.has_force && !overwrite && !room);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
  if (ImGui::BeginPopup("OverwriteNoiseForce")) {
    ImGui::TextUnformatted("This emitter already has a noise force.");
    ImGui::TextUnformatted("Pasting will overwrite it, along with this");
    ImGui::TextUnformatted("emitter's noise offsets and noise curves.");
    ImGui::Dummy(ImVec2(0, 5));
    if (ImGui::Button("Overwrite##overwritenoiseforceyes")) {
      // The popup can stay open for many frames while noise is looked up again in each, so the
      // index is checked in case the force has gone in the meantime.
      if (noise >= 0) PasteCopiedForce(editor, emitter, &properties->forces[noise]);
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel##overwritenoiseforceno")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (ImGui::BeginPopup("AddForce")) {
    static const uint32_t kKinds[5] = {embForceKind_wind, embForceKind_attract, embForceKind_vortex,
                                       embForceKind_shockwave, embForceKind_noise};
    // The noise item is greyed while the emitter has a noise force, and AddForce checks both
    // limits again before it adds anything.
    for (uint32_t kind : kKinds)
      if (ImGui::MenuItem(core::ForceTypeName(kind), nullptr, false, kind != embForceKind_noise || noise < 0))
        AddForce(editor, emitter, kind);
    ImGui::EndPopup();
  }
  return PropertyRect{start.x, start.y, start.x + width, last.max_y};
}

}  // namespace emb_editor
