// The widgets the property rows of the Properties window are built from: the
// graph row (a button that opens the property's graph in the curve editor,
// then a drag of the graph's first value), the distribution combo, the
// divisions/jitter/restart trio, the area-size drags, the uniform-scaling
// toggle and the step after a Bitmap spawn map changed.
//
// Conventions of every row: the rectangle returned runs from the first
// widget's top-left to the last widget's bottom-right (zero when nothing was
// drawn); inside the search results every label gets "##search" and every
// hidden id "search", so a row can be drawn twice in one frame; value widgets
// are 150 pixels wide unless a row says otherwise; widgets write straight into
// the library's records, refresh through Editor::OnPropertyEdited and record
// one history step (graph values through the window's queue of graph edits).
//
// Main thread, inside the Properties window.
#pragma once

#include <cstdint>

#include "properties/property_tables.h"

namespace emb_editor {

// A distribution record of the emitter properties (emission, roll, path
// rotation): distribution (0 Random, 1 Sequential, 2 Ping Pong, 3 Shuffled),
// divisions, jitter and flags (bit 0: restart the divisions each spawn).
struct emb_distribution_steps {
  uint32_t distribution;
  uint32_t divisions;
  float jitter;
  uint32_t flags;
};

// What a graph row hands DrawGraphPropertyRow; built zeroed for each call
// (MakeGraphRowSpec gives the usual values).
struct GraphRowSpec {
  const char *label;
  const char *id;
  uint32_t tooltip_id;
  uint32_t trigger;
  float speed;
  float minimum;
  float maximum;
  const char *format;
  int32_t angle_mode;
  float angle_offset;
  float *spin_state;
  bool editor_option;
  uint32_t graph_type;  // kRowGraphType: the row's own
  uint32_t refresh_kind;  // kGraphRowRefreshByType: from the graph type
};
inline constexpr uint32_t kGraphRowRefreshByType = 5;

// The usual values: trigger 1, speed 0.01, range 0 to 999, "%.2f", angle
// mode 1, the row's own graph, the refresh kind from the graph type.
GraphRowSpec MakeGraphRowSpec(const char *label, const char *id, uint32_t tooltip_id);

// "label##search" inside the search results, else the label.
emb_str256 SearchLabel(const PropertyRow *row, const char *label);
// "##id" + "search" inside the search results.
emb_str256 SearchId(const PropertyRow *row, const char *id);
bool InSearchResults(const PropertyRow *row);

// The rectangle of the last item, and the union of two rectangles' corners.
PropertyRect LastItemRect();
PropertyRect SpanRects(const PropertyRect &first, const PropertyRect &last);

// The graph of a type of a descriptor: the transform set for 94 to 99, else
// the main set, at the position of the descriptor kind's graph table.
emb_graph *DescriptorGraph(Editor *editor, emb_effect_descriptor *descriptor, uint32_t graph_type);

// Whether the row's graph button shows its graph selected (the item's edit
// record keeps the type its last pressed graph button opened).
bool IsGraphSelectedForEditing(Editor *editor, const emb_effect_descriptor *descriptor, uint32_t graph_type);

PropertyRect DrawGraphPropertyRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *descriptor,
                                  emb_vector<GraphEditEvent> *graph_edits, const GraphRowSpec &spec, bool *edited,
                                  bool *hovered);

// The distribution combo ("Random", "Sequential", "Ping Pong", "Shuffled").
void PropertyCombo(Editor *editor, emb_effect_descriptor *descriptor, bool in_search_results, const char *label,
                   const char *key, uint32_t *value, bool *hovered_or_open);
// Divisions, jitter and the restart flag of a distribution record.
void DivisionsJitterRow(Editor *editor, emb_effect_descriptor *descriptor, bool in_search_results,
                        const char *display_name, const char *key_prefix, emb_distribution_steps *steps, bool *hovered);
// The area-size drags of an emitter (x, z or x, y, z); true when released
// after an edit and the refresh ran.
bool DragAreaSize2(PropertyRow *row, Editor *editor, emb_effect_descriptor *descriptor, const char *label,
                   float values[3]);
bool DragAreaSize3(PropertyRow *row, Editor *editor, emb_effect_descriptor *descriptor, const char *label,
                   float values[3]);
// The uniform-scaling toggle beside a size graph.
void GraphToggleRow(PropertyRow *row, Editor *editor, emb_vector<GraphEditEvent> *graph_edits, uint32_t *flags,
                    uint32_t bit, uint32_t graph_type, emb_graph *graph, const char *id, const char *tooltip,
                    uint32_t refresh_kind, emb_graph *refresh_graph);
// After a setting of a Bitmap spawn map changed: the map is built again, one
// history step names "bitmap", and a map no longer used is released.
void ApplySpawnMapChange(Editor *editor, emb_effect_descriptor *descriptor, uint64_t previous_map_hash,
                         uint64_t previous_source_hash, const char *const *changed_keys, uint32_t key_count,
                         const char *value_text);

}  // namespace emb_editor
