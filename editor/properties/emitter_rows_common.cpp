// The row builders and name lists shared by the particle and ribbon emitter
// rows.
#include <algorithm>

#include "graphs/graphs_internal.h"
#include "library/cloning_internal.h"
#include "library/queries_internal.h"
#include "properties/emitter_rows_internal.h"

namespace emb_editor {

// Draws the rows that emitter property callbacks share and turns a change in one into a history
// step. The checkbox and drag builders follow one path: check the pointers, submit the widget with
// its history call, then take the rectangle and the tooltip of that item. The combo records by
// itself, because a choice has to be refreshed before it is recorded. Graph rows build a
// GraphRowSpec and hand the caller's edit vector on. An emission type past the 12 names gives an
// empty string: 11 is "Bitmap", 12 is "".
const char *EmissionTypeName(uint32_t type) {
  static const char *const kNames[] = {"Point",           "Area",      "Line", "Ellipse",
                                       "Cylinder",        "Icosphere", "Path", "Other Emitter",
                                       "Spawn on Ribbon", "Disc",      "User", "Bitmap"};
  return type < std::size(kNames) ? kNames[type] : "";
}

// Values past the list are clamped instead of giving an empty string: 5, 6 and 1000 all read "Path
// Gradient".
const char *EmissionDirectionName(uint32_t direction) {
  static const char *const kNames[] = {"Inwards", "Outwards", "Both Ways", "Specified", "Surface", "Path Gradient"};
  return kNames[std::min<uint32_t>(direction, 5)];
}

// With a null editor, descriptor or flags nothing is drawn and `recorded` is left as it was, so a
// caller that reads it must initialise it.
PropertyRect CheckboxRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d, const char *key, const char *label,
                         uint32_t *flags, uint32_t bit, const char *history_label, uint32_t tooltip, bool *recorded) {
  if (!editor || !d || !flags) return PropertyRect{};
  // The string SearchLabel returns lives until the end of this statement, so its c_str() holds for
  // the call but must not be kept.
  const bool changed = CheckboxFlagsWithHistory(editor->history, d, key, SearchLabel(row, label).c_str(), flags, bit,
                                                history_label ? history_label : "");
  // Written whenever the row is drawn, false included, so no true from an earlier frame survives.
  if (recorded) *recorded = changed;
  // Taken before the tooltip call, so that it is the checkbox's rectangle whatever ShowToolTip
  // submits.
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(tooltip);
  return rect;
}

PropertyRect DragFloatRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d, const char *key,
                          const char *label, float *value, float speed, float minimum, float maximum,
                          const char *format, const char *history_label, uint32_t tooltip, bool *recorded) {
  if (!editor || !d || !value) return PropertyRect{};
  // ImGui applies this width to the next item only. It comes after the null check, since an early
  // return would otherwise pass the width on to an unrelated widget.
  ImGui::SetNextItemWidth(150);
  const bool changed = DragFloatWithHistory(editor->history, d, key, SearchLabel(row, label).c_str(), value, speed,
                                            minimum, maximum, format, history_label ? history_label : "");
  if (recorded) *recorded = changed;
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(tooltip);
  return rect;
}

// The limits are unsigned, so `minimum` can't express a value below 0, and there is no format to
// choose.
PropertyRect DragUIntRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d, const char *key, const char *label,
                         uint32_t *value, float speed, uint32_t minimum, uint32_t maximum, const char *history_label,
                         uint32_t tooltip, bool *recorded) {
  if (!editor || !d || !value) return PropertyRect{};
  ImGui::SetNextItemWidth(150);
  const bool changed = DragUIntWithHistory(editor->history, d, key, SearchLabel(row, label).c_str(), value, speed,
                                           minimum, maximum, history_label ? history_label : "");
  if (recorded) *recorded = changed;
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(tooltip);
  return rect;
}

// `names` is indexed by value but `tooltips` by position: with values {3, 1}, the first item shows
// names[3] and tooltips[0].
bool NamedComboRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d, const char *key, const char *label,
                   const char *const *names, uint32_t name_count, const uint32_t *values, uint32_t count,
                   uint32_t *value, const char *history_label, int32_t refresh_kind, float width,
                   const uint32_t *tooltips, uint32_t tooltip, PropertyRect *rect,
                   void (*store)(emb_effect_descriptor *d, uint32_t value), bool unhashed) {
  if (!editor || !d || !value) return false;
  ImGui::SetNextItemWidth(width);
  // Read before the list is handled, so on the frame of a choice the box still shows the old name.
  const char *preview = *value < name_count ? names[*value] : "";
  bool chose = false;
  if (ImGui::BeginCombo(SearchLabel(row, label).c_str(), preview)) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t v = values ? values[i] : i;
      const char *name = v < name_count ? names[v] : "";
      const bool selected = v == *value;
      // Selectable also reports a click on the current item; `!selected` keeps that from
      // refreshing or recording anything.
      if (ImGui::Selectable(name, selected) && !selected) {
        *value = v;
        // Must precede the refresh and the history call, which get the descriptor and not the
        // caller's copy.
        if (store) store(d, v);
        // The refresh first: it brings the derived flags that the history's
        // state hash reads up to date with the choice.
        editor->OnPropertyEdited(refresh_kind, 2, nullptr);
        if (unhashed)
          RecordUnhashedChange(editor, d, key, history_label ? history_label : "", history_label ? name : "");
        else
          RecordPropertyChange(editor->history, d, key, history_label ? history_label : "", history_label ? name : "",
                               -1);
        chose = true;
      }
      if (tooltips) editor->ShowToolTip(tooltips[i]);
      if (selected) ImGui::SetItemDefaultFocus();
    }
    // ImGui allows EndCombo only after a BeginCombo that returned true.
    ImGui::EndCombo();
  }
  if (rect) *rect = LastItemRect();
  editor->ShowToolTip(tooltip);
  return chose;
}

// A null format keeps the one MakeGraphRowSpec set. `show_widget` has no place in the spec;
// DrawEmitterGraphRow handles it.
GraphRowSpec EmitterGraphRowSpec(const EmitterGraphRow &r, uint32_t graph_type, uint32_t refresh_kind) {
  GraphRowSpec spec = MakeGraphRowSpec(r.label, r.id, r.tooltip);
  spec.trigger = r.trigger;
  spec.speed = r.speed;
  spec.minimum = r.minimum;
  spec.maximum = r.maximum;
  if (r.format) spec.format = r.format;
  spec.angle_mode = r.angle_mode;
  spec.graph_type = graph_type;
  spec.refresh_kind = refresh_kind;
  return spec;
}

PropertyRect DrawEmitterGraphRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d,
                                 emb_vector<GraphEditEvent> *graph_edits, const EmitterGraphRow &r, bool *edited,
                                 uint32_t graph_type, uint32_t refresh_kind, float angle_offset, float *spin_state) {
  GraphRowSpec spec = EmitterGraphRowSpec(r, graph_type, refresh_kind);
  spec.angle_offset = angle_offset;
  spec.spin_state = spin_state;
  bool hovered = false;
  const PropertyRect rect = DrawGraphPropertyRow(row, editor, d, graph_edits, spec, edited, &hovered);
  // The flags are only raised here, never cleared, and one entry raises at most one of them.
  if (editor && hovered) {
    if (r.show_widget == 1) editor->frame.show_area_widget = 1;
    if (r.show_widget == 2) editor->frame.show_emission_widget = 1;
  }
  return rect;
}

// The entry is made from `d` but filed under the effect HistoryTargetEffect finds; without one
// nothing is recorded. The new value must already be stored, as NamedComboRow does.
void RecordUnhashedChange(Editor *editor, emb_effect_descriptor *d, const char *key, const char *label,
                          const char *value_text) {
  emb_effect_descriptor *target = editor && d ? HistoryTargetEffect(editor->history, d) : nullptr;
  if (!target) return;
  HistoryEntry entry = MakeValueEntry(d);
  AppendSnapshotValue(d, &entry, key);
  entry.description = DescribeValueChange(d, key, label, value_text);
  // The entry is moved away here, so its snapshot and description have to be complete first.
  AddHistoryEntry(editor->history, target, std::move(entry), true);
}

void RecordFirstNodeEdit(Editor *editor, emb_effect_descriptor *d, uint32_t graph_type) {
  if (!editor || !d) return;
  emb_graph *graph = DescriptorGraph(editor, d, graph_type);
  const emb_graph_node *node = emb__get_graph_first_node(graph);
  if (!node) return;
  // Zeroed first, so fields not set below have defined values. The node is copied into the event,
  // not pointed to.
  GraphEditEvent event{};
  event.graph_type = graph_type;
  event.action = kGraphNodeMoved;
  event.node = *node;
  event.angle = emb__is_angle_graph(graph_type) ? 1 : 0;
  RecordGraphEdit(editor->history, d, event);
}

void UpdatePreviewEffectLength(Editor *editor, emb_effect_descriptor *effect) {
  if (editor && effect) editor->selection_ops.effect_lifetime_ms = emb__get_effect_lifetime(effect, editor->period_ms);
}

}  // namespace emb_editor
