// Shared pieces of the particle and ribbon emitter rows: record access, the
// name lists the rows show, and small row builders (a history checkbox, a
// history drag, a named combo and a graph row from a table entry) that keep
// the conventions of every row: the widget shows its value, its tooltip, and
// writes straight into the library with one history step and the refresh of
// its key.
//
// Main thread, inside the Properties window.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "app/editor.h"
#include "history/history_widgets.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "properties/properties_internal.h"
#include "properties/row_widgets.h"

namespace emb_editor {

// --- Records.

inline emb_spawn_controls *SpawnOf(emb_effect_descriptor *d) { return d ? emb__get_spawn_controls(d) : nullptr; }
inline emb_emitter_properties *PropsOf(emb_effect_descriptor *d) {
  return d && d->type == embDescriptorType_emitter ? emb__get_emitter_properties(d) : nullptr;
}
inline emb_ribbon_properties *RibbonOf(emb_effect_descriptor *d) {
  return d && d->type == embDescriptorType_ribbon_emitter ? emb__get_ribbon_properties(d) : nullptr;
}
inline emb_particle_properties *ParticleOf(emb_effect_descriptor *d) {
  return d && d->type == embDescriptorType_emitter ? emb__get_particle_properties(d) : nullptr;
}
inline uint32_t EmissionTypeOf(emb_effect_descriptor *d) {
  const emb_spawn_controls *s = SpawnOf(d);
  return s ? s->emission_type : embEmissionType_point;
}
inline bool IsRibbon(const emb_effect_descriptor *d) { return d && d->type == embDescriptorType_ribbon_emitter; }

// --- Name lists (indexed by value).

// "Point" .. "Bitmap" by emission type; "" past the list.
const char *EmissionTypeName(uint32_t type);
// "Inwards" .. "Path Gradient".
const char *EmissionDirectionName(uint32_t direction);

// --- Row builders. Each returns the rectangle of what it drew.

PropertyRect CheckboxRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d, const char *key, const char *label,
                         uint32_t *flags, uint32_t bit, const char *history_label, uint32_t tooltip,
                         bool *recorded = nullptr);
PropertyRect DragFloatRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d, const char *key,
                          const char *label, float *value, float speed, float minimum, float maximum,
                          const char *format, const char *history_label, uint32_t tooltip, bool *recorded = nullptr);
PropertyRect DragUIntRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d, const char *key, const char *label,
                         uint32_t *value, float speed, uint32_t minimum, uint32_t maximum, const char *history_label,
                         uint32_t tooltip, bool *recorded = nullptr);

// A combo over `count` choices shown in the order of `values` (null: 0 ..
// count - 1) with the names of `names` (by value). A choice other than the
// current one is stored, recorded under the key (with the history label and
// the choice's name) and refreshed at once with `refresh_kind`; true then.
// `tooltips` (null or by position) are the items' tooltips. `store` (or
// null) writes a chosen value where the library keeps it, when `value` is a
// copy, before the change is recorded; `unhashed` records it with
// RecordUnhashedChange.
bool NamedComboRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d, const char *key, const char *label,
                   const char *const *names, uint32_t name_count, const uint32_t *values, uint32_t count,
                   uint32_t *value, const char *history_label, int32_t refresh_kind, float width,
                   const uint32_t *tooltips, uint32_t tooltip, PropertyRect *rect,
                   void (*store)(emb_effect_descriptor *d, uint32_t value) = nullptr, bool unhashed = false);

// One graph row from a table entry: the usual GraphRowSpec with these fields.
struct EmitterGraphRow {
  const char *label;
  const char *id;
  uint32_t tooltip;
  uint32_t trigger;
  float speed, minimum, maximum;
  const char *format;
  int32_t angle_mode;
  uint8_t show_widget;  // 0 none, 1 the area outline, 2 the emission widget
};
// A row callback `name` that draws one graph row from the table entry given
// by the remaining arguments (the fields of EmitterGraphRow, in order).
#define EMB_EMITTER_GRAPH_ROW(name, ...)                                                                 \
  PropertyRect name(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d, \
                    emb_vector<GraphEditEvent> *graph_edits) {                                           \
    static constexpr EmitterGraphRow kRow = {__VA_ARGS__};                                               \
    return DrawEmitterGraphRow(row, editor, d, graph_edits, kRow);                                       \
  }

// The GraphRowSpec of a table entry, for the graph type and refresh kind.
GraphRowSpec EmitterGraphRowSpec(const EmitterGraphRow &r, uint32_t graph_type = kRowGraphType,
                                 uint32_t refresh_kind = kGraphRowRefreshByType);
PropertyRect DrawEmitterGraphRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d,
                                 emb_vector<GraphEditEvent> *graph_edits, const EmitterGraphRow &r,
                                 bool *edited = nullptr, uint32_t graph_type = kRowGraphType,
                                 uint32_t refresh_kind = kGraphRowRefreshByType, float angle_offset = 0,
                                 float *spin_state = nullptr);

// One history step for a key whose value the history's state hash does not
// see (the colour interpolation mode of a graph set): recorded
// without the equal-state check that would drop it.
void RecordUnhashedChange(Editor *editor, emb_effect_descriptor *d, const char *key, const char *label,
                          const char *value_text);

// A graph edit of one graph's first node (action 74), recorded at once.
void RecordFirstNodeEdit(Editor *editor, emb_effect_descriptor *d, uint32_t graph_type);

// How long the current effect lasts in the preview, after a change of a
// value that changes it.
void UpdatePreviewEffectLength(Editor *editor, emb_effect_descriptor *effect);

// The vector with component `index` (just edited, at most 1) kept and the
// other two rescaled so that its length is 1: the ribbon's fixed normal.
void FixUnitVectorComponent(float v[3], int index);

}  // namespace emb_editor
