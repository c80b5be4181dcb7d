// The shared widgets of the property rows.
#include "properties/row_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "app/editor.h"
#include "graph_editors/graph_editors.h"
#include "graphs/graphs_internal.h"
#include "history/history_widgets.h"
#include "images/spawn_maps.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// Draws the shared rows as immediate-mode ImGui widgets that edit library records in place. A
// graph row finds its graph through the owner kind's table, lets the user drag the first node's
// value, and then asks the editor for a refresh and queues a graph edit. The distribution rows
// record history themselves, while the area drags copy their values into the emitter's axis
// graphs. Hover, rectangle and tooltip calls refer to ImGui's last item, so their place between
// the widgets matters.
constexpr const char *kGlyphGraphShown = "\uF181";
constexpr const char *kGlyphGraph = "\uF3DF";
constexpr const char *kGlyphUniform = "\uF12A";
constexpr const char *kGlyphSeparate = "\uF0F7";

// Picks the graph table that PositionOf searches. Whatever is neither a ribbon nor an emitter, a
// folder included, counts as an effect.
uint32_t OwnerKind(const emb_effect_descriptor *d) {
  if (d->type == embDescriptorType_ribbon_emitter) return core::kOwnerRibbon;
  if (d->type == embDescriptorType_emitter) return core::kOwnerEmitter;
  return core::kOwnerEffect;
}

bool IsEffect(const emb_effect_descriptor *d) { return d && d->type == embDescriptorType_effect; }

// A value typed with ctrl-click may lie outside the widget's range; it is
// brought back into it before anything reads it.
void ClampToRange(float *value, float minimum, float maximum) {
  // An empty range such as 0 to 0 means no limit, as it does for ImGui's drags. The test also
  // keeps std::clamp from getting a minimum above its maximum, which is undefined.
  if (value && minimum < maximum) *value = std::clamp(*value, minimum, maximum);
}

}  // namespace

GraphRowSpec MakeGraphRowSpec(const char *label, const char *id, uint32_t tooltip_id) {
  // Zeroing first leaves angle_offset at 0, spin_state null and editor_option false, so a caller
  // sets just the fields in which its row differs.
  GraphRowSpec spec{};
  spec.label = label;
  spec.id = id;
  spec.tooltip_id = tooltip_id;
  // In these widgets trigger 1 goes with drags and 2 with changes made by a single click.
  spec.trigger = 1;
  spec.speed = 0.01f;
  spec.minimum = 0.0f;
  spec.maximum = 999.0f;
  spec.format = "%.2f";
  spec.angle_mode = 1;
  spec.graph_type = kRowGraphType;
  spec.refresh_kind = kGraphRowRefreshByType;
  return spec;
}

bool InSearchResults(const PropertyRow *row) { return row && row->in_search_results; }

emb_str256 SearchLabel(const PropertyRow *row, const char *label) {
  emb_str256 text;
  // ImGui hides what follows "##" but hashes the whole string into the id, so "Speed" and
  // "Speed##search" look alike and remain two widgets.
  text.Setf("%s%s", label, InSearchResults(row) ? "##search" : "");
  return text;
}

emb_str256 SearchId(const PropertyRow *row, const char *id) {
  emb_str256 text;
  text.Setf("##%s%s", id, InSearchResults(row) ? "search" : "");
  return text;
}

// Call it straight after the widget, since the next item submitted replaces the rectangle.
PropertyRect LastItemRect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return PropertyRect{a.x, a.y, b.x, b.y};
}

// The corners are joined without comparing them, so the order of the arguments counts:
// (10,20,30,40) and (35,22,185,38) give (10,20,185,38).
PropertyRect SpanRects(const PropertyRect &first, const PropertyRect &last) {
  return PropertyRect{first.min_x, first.min_y, last.max_x, last.max_y};
}

emb_graph *DescriptorGraph(Editor *editor, emb_effect_descriptor *descriptor, uint32_t graph_type) {
  if (!editor || !descriptor) return nullptr;
  const int32_t position = editor->graph_tables.PositionOf(OwnerKind(descriptor), graph_type);
  // A negative position means this kind of descriptor has no graph of that type. Callers take the
  // null as "no value": the graph row is drawn disabled and the area drags skip the axis.
  if (position < 0) return nullptr;
  return emb__is_transform_graph(graph_type) ? emb__get_effect_transform_graph(descriptor, uint32_t(position))
                                             : emb__get_effect_graph(descriptor, uint32_t(position));
}

bool IsGraphSelectedForEditing(Editor *editor, const emb_effect_descriptor *descriptor, uint32_t graph_type) {
  if (!editor || !descriptor) return false;
  const EditRecord *record = FindEditRecord(editor->history, descriptor);
  // The record holds one graph type per item, so at most one type of a descriptor matches at a
  // time.
  return record && record->graph_type == graph_type;
}

// Draws the button and then the value widget, which writes directly into the graph's first node.
// Refresh and graph edit are handled afterwards, once the value has been brought into range.
PropertyRect DrawGraphPropertyRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *descriptor,
                                  emb_vector<GraphEditEvent> *graph_edits, const GraphRowSpec &spec, bool *edited,
                                  bool *hovered) {
  // Both results are reset before the early return, so the caller reads defined values even when
  // nothing is drawn.
  if (edited) *edited = false;
  if (hovered) *hovered = false;
  if (!editor || !descriptor) return PropertyRect{};
  const uint32_t type = spec.graph_type == kRowGraphType && row ? row->graph_type : spec.graph_type;
  const bool transform = emb__is_transform_graph(type);
  emb_graph *graph = DescriptorGraph(editor, descriptor, type);
  const bool angle = emb__is_angle_graph(type);
  const bool selected = IsGraphSelectedForEditing(editor, descriptor, type);
  // Effect rows carry the library window's count of drawn effect rows so
  // that the buttons of different effects never share an id.
  const uint32_t number = IsEffect(descriptor) ? editor->library_tree.effect_rows : 0;
  emb_str256 button;
  // With the id "size" and number 3 the text after the glyph is "##size3", or "##sizesearch3" in
  // the search results. The glyph reflects the state before this frame's press.
  button.Setf("%s%s%u", selected ? kGlyphGraphShown : kGlyphGraph, SearchId(row, spec.id).c_str(), number);
  if (ImGui::Button(button.c_str())) {
    const uint32_t set_index =
        transform ? descriptor->core.transform_graph_set_index : descriptor->core.graph_set_index;
    SelectGraphForEditing(editor, type, set_index, spec.editor_option, ImGui::GetCurrentContext() != nullptr,
                          !emb__is_emitter(descriptor), descriptor);
  }
  // The rectangle and the hover state belong to the button and have to be taken before the value
  // widget becomes the last item.
  PropertyRect rect = LastItemRect();
  const bool button_hovered = ImGui::IsItemHovered();
  editor->ShowToolTip(spec.tooltip_id);
  ImGui::SameLine(0, -1);
  ImGui::SetNextItemWidth(150);
  float *value = emb__graph_first_node_value(graph);
  // Stands in for a missing graph value, so the row keeps its layout and shows a disabled zero.
  float none = 0.0f;
  const emb_str256 label = SearchLabel(row, spec.label);
  if (!value) ImGui::BeginDisabled();
  if (angle) {
    // The limits passed here are degrees, while the clamp below compares radians: a maximum of 180
    // holds the stored value to about 3.14.
    AngleSlider(label.c_str(), value ? value : &none, editor->period_s, spec.speed, spec.minimum, spec.maximum,
                spec.format, spec.angle_mode, spec.angle_offset, spec.spin_state);
    // The angle slider works in degrees on a value held in radians.
    if (value && spec.minimum < spec.maximum)
      *value = std::clamp(*value, spec.minimum * 0.0174532925f, spec.maximum * 0.0174532925f);
  } else {
    ImGui::DragFloat(label.c_str(), value ? value : &none, spec.speed, spec.minimum, spec.maximum, spec.format,
                     ImGuiSliderFlags_ClampOnInput);
    ClampToRange(value, spec.minimum, spec.maximum);
  }
  // Tests the same pointer as the BeginDisabled above, because ImGui needs the two calls to be
  // paired.
  if (!value) ImGui::EndDisabled();
  // IsItemActive keeps the row hovered while a drag has carried the mouse off the widget.
  if (hovered) *hovered = button_hovered || ImGui::IsItemHovered() || ImGui::IsItemActive();
  const uint32_t kind = spec.refresh_kind == kGraphRowRefreshByType
                            ? emb__get_graph_edit_refresh_kind(type, IsEffect(descriptor))
                            : spec.refresh_kind;
  // Runs on every frame the row has a value, not just after a change; the editor's answer is what
  // the caller gets in *edited. Without a value the call is skipped and the answer is false.
  const bool refreshed = value && editor->OnPropertyEdited(int32_t(kind), int32_t(spec.trigger), graph);
  if (edited) *edited = refreshed;
  rect = SpanRects(rect, LastItemRect());
  // Also runs every frame, with the node as it stands after clamping. A null value means there is
  // no first node to hand over.
  if (value && graph_edits) QueueGraphEditEvent(graph_edits, kGraphNodeMoved, type, graph->nodes[0], false, angle);
  editor->ShowToolTip(spec.tooltip_id);
  return rect;
}

void PropertyCombo(Editor *editor, emb_effect_descriptor *descriptor, bool in_search_results, const char *label,
                   const char *key, uint32_t *value, bool *hovered_or_open) {
  static const char *const kNames[] = {"Random", "Sequential", "Ping Pong", "Shuffled"};
  emb_str64 text;
  text.Setf("%s%s", label, in_search_results ? "##search" : "");
  ImGui::SetNextItemWidth(150);
  // Keeps the name lookup inside the table. A stored 7 shows "Shuffled", yet no entry is marked as
  // selected, and picking "Shuffled" then writes 3.
  const uint32_t current = std::min<uint32_t>(*value, 3);
  const bool open = ImGui::BeginCombo(text.c_str(), kNames[current]);
  // Adds to the flag instead of resetting it, so one flag can collect several widgets. The hover
  // is read before the entries replace the combo as last item.
  if (hovered_or_open) *hovered_or_open = *hovered_or_open || open || ImGui::IsItemHovered();
  if (open) {
    for (uint32_t i = 0; i < 4; ++i) {
      const bool is_selected = i == *value;
      // Picking the entry that is already set closes the list without a history step or a refresh.
      if (ImGui::Selectable(kNames[i], is_selected) && !is_selected) {
        *value = i;
        if (editor) {
          RecordPropertyChange(editor->history, descriptor, key, label, kNames[i], -1);
          editor->OnPropertyEdited(int32_t(editor->GetEditRefreshKind(key)), 2, nullptr);
        }
      }
      if (is_selected) ImGui::SetItemDefaultFocus();
    }
    // ImGui wants EndCombo only when BeginCombo returned true.
    ImGui::EndCombo();
  }
  editor->ShowToolTip(227);
}

void DivisionsJitterRow(Editor *editor, emb_effect_descriptor *descriptor, bool in_search_results,
                        const char *display_name, const char *key_prefix, emb_distribution_steps *steps,
                        bool *hovered) {
  if (!editor || !steps) return;
  const char *suffix = in_search_results ? "##search" : "";
  emb_str64 key, label;
  // Reads the last item, so it is called right after a widget. It can set the caller's flag but
  // does not clear it.
  auto note_hover = [hovered] {
    if (hovered) *hovered = *hovered || ImGui::IsItemHovered() || ImGui::IsItemActive();
  };
  // The key names the property in the history: the prefix "roll" gives "roll_divisions",
  // "roll_jitter" and "roll_steps_restart". Both buffers are reused, so each widget needs them
  // filled again first.
  key.Setf("%s_divisions", key_prefix);
  label.Setf("%s Divisions%s", display_name, suffix);
  ImGui::SetNextItemWidth(150);
  DragUIntWithHistory(editor->history, descriptor, key.c_str(), label.c_str(), &steps->divisions, 0.1f, 1, 1000, "");
  note_hover();
  editor->ShowToolTip(228);
  key.Setf("%s_jitter", key_prefix);
  label.Setf("%s Jitter%s", display_name, suffix);
  ImGui::SetNextItemWidth(150);
  DragFloatWithHistory(editor->history, descriptor, key.c_str(), label.c_str(), &steps->jitter, 0.01f, 0.0f, 1.0f,
                       "%.2f", "");
  note_hover();
  editor->ShowToolTip(229);
  key.Setf("%s_steps_restart", key_prefix);
  label.Setf("Restart %s Divisions Each Spawn%s", display_name, suffix);
  CheckboxFlagsWithHistory(editor->history, descriptor, key.c_str(), label.c_str(), &steps->flags, 1, "");
  editor->ShowToolTip(230);
}

namespace {

// Edits the caller's values and, on frames where they change, copies them into the first nodes of
// the axis graphs. The editor is asked for the refresh on the frames without a change, which is
// why a changing frame returns false.
bool DragAreaSize(PropertyRow *row, Editor *editor, emb_effect_descriptor *descriptor, const char *label,
                  float values[3], bool three) {
  if (!editor || !descriptor) return false;
  const emb_str256 text = SearchLabel(row, label);
  ImGui::SetNextItemWidth(150);
  bool changed;
  if (three) {
    changed = ImGui::DragFloat3(text.c_str(), values, 0.01f, 0.0f, 99999.0f, "%.2f", ImGuiSliderFlags_ClampOnInput);
  } else {
    // DragFloat2 needs two adjacent floats, but x and z lie at 0 and 2. They pass through a copy
    // and y keeps its place.
    float xz[2] = {values[0], values[2]};
    changed = ImGui::DragFloat2(text.c_str(), xz, 0.01f, 0.0f, 99999.0f, "%.2f", ImGuiSliderFlags_ClampOnInput);
    values[0] = xz[0];
    values[2] = xz[1];
  }
  for (int axis = 0; axis < 3; ++axis) ClampToRange(&values[axis], 0.0f, 99999.0f);
  if (!changed) return editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr);
  static const uint32_t kAxisGraphs[3] = {21, 22, 23};
  for (int axis = 0; axis < 3; ++axis) {
    // The two-value form leaves the y graph alone.
    if (!three && axis == 1) continue;
    float *first = emb__graph_first_node_value(DescriptorGraph(editor, descriptor, kAxisGraphs[axis]));
    if (!first) continue;
    // Marks just the axes that differ from their graph: dragging x from 1 to 2 with y and z
    // unchanged marks x alone. The flags are not cleared here.
    if (*first != values[axis]) editor->area_axis_edited[axis] = true;
    *first = values[axis];
  }
  return false;
}

}  // namespace

// values must still hold three floats: the middle one is not shown, but it is clamped with the
// others.
bool DragAreaSize2(PropertyRow *row, Editor *editor, emb_effect_descriptor *descriptor, const char *label,
                   float values[3]) {
  return DragAreaSize(row, editor, descriptor, label, values, false);
}

bool DragAreaSize3(PropertyRow *row, Editor *editor, emb_effect_descriptor *descriptor, const char *label,
                   float values[3]) {
  return DragAreaSize(row, editor, descriptor, label, values, true);
}

void GraphToggleRow(PropertyRow *row, Editor *editor, emb_vector<GraphEditEvent> *graph_edits, uint32_t *flags,
                    uint32_t bit, uint32_t graph_type, emb_graph *graph, const char *id, const char *tooltip,
                    uint32_t refresh_kind, emb_graph *refresh_graph) {
  if (!editor || !flags) return;
  const float dpi = editor->dpi_factor;
  // Read before the button, so the frame of a press is still drawn in the old state.
  const bool uniform = (*flags & bit) != 0;
  ImGui::SameLine(0, -1);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 10 * dpi);
  const float y = ImGui::GetCursorPosY();
  // The lowered position is taken back after the button by the same amount, 30 pixels each way at
  // a dpi factor of 2, so the rows that follow are not shifted.
  if (!uniform) ImGui::SetCursorPosY(y + 15 * dpi);
  emb_str256 label;
  label.Setf("%s##%s%s", uniform ? kGlyphUniform : kGlyphSeparate, id, InSearchResults(row) ? "search" : "");
  const bool pressed = ImGui::Button(label.c_str());
  const bool hovered = ImGui::IsItemHovered();
  if (!uniform) ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 15 * dpi);
  if (pressed) {
    *flags ^= bit;
    // The graph edit needs a first node to describe; the flag flip and the refresh happen without
    // one too.
    if (graph && graph->nodes.size && graph_edits)
      QueueGraphEditEvent(graph_edits, kGraphUniformSize, graph_type, graph->nodes[0], true, false);
    editor->OnPropertyEdited(int32_t(refresh_kind), 2, refresh_graph);
  }
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  if (hovered && tooltip && editor->tool_tips.enabled) ImGui::SetTooltip("%s", tooltip);
}

// Expects the setting to be changed already, with the hashes from before the change passed in.
void ApplySpawnMapChange(Editor *editor, emb_effect_descriptor *descriptor, uint64_t previous_map_hash,
                         uint64_t previous_source_hash, const char *const *changed_keys, uint32_t key_count,
                         const char *value_text) {
  if (!editor || !descriptor) return;
  emb_spawn_controls *controls = emb__get_spawn_controls(descriptor);
  if (!controls) return;
  // A zero result keeps the present hash, and with it the map in use.
  if (const uint64_t hash = BuildBitmapSpawnMap(editor->images, *controls)) controls->spawn_map_hash = hash;
  HistoryEntry entry = MakeValueEntry(descriptor);
  for (uint32_t i = 0; i < key_count; ++i) AppendSnapshotValue(descriptor, &entry, changed_keys[i]);
  // Appended after the new hash is stored, so the step holds the changed settings together with
  // the map built from them.
  AppendSnapshotValue(descriptor, &entry, "spawn_map_hash");
  RecordPreparedChange(editor->history, descriptor, std::move(entry), "bitmap", "%s", value_text ? value_text : "");
  // An unchanged hash means the old map is still the current one and must stay.
  if (previous_map_hash != controls->spawn_map_hash)
    ReleaseSpawnMap(editor->images, previous_map_hash, previous_source_hash);
  editor->OnPropertyEdited(kRefreshByEmitter, 2, nullptr);
}

}  // namespace emb_editor
