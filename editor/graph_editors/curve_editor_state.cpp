// The curve editor's state per graph type: which graph or set of graphs is
// edited, for which owner, with which title and axis wording.
#include <cmath>

#include "app/editor.h"
#include "graph_editors/graph_editors.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"

namespace emb_editor {

namespace {

// Keeps one edit state per graph type and decides which graphs of an item fill its slots.
// BuildGraphEditorStates must run first; from then on the current state is a pointer into the
// states vector. SelectGraphForEditing makes a state current and sets its owner, FillGraphSet
// turns the type into graph ids, and SlotGraph resolves an id in the owner's library at the time
// of the call. SwitchEditedGraph moves to another type while carrying owner and wording over.
uint32_t OwnerKind(const emb_effect_descriptor *item) {
  if (item->type == embDescriptorType_emitter) return core::kOwnerEmitter;
  if (item->type == embDescriptorType_ribbon_emitter) return core::kOwnerRibbon;
  return core::kOwnerEffect;
}

// The alignment of a particle emitter's particles (the low two bits of its
// particle properties' flags); 0 for anything else.
uint32_t ParticleAlignment(const emb_effect_descriptor *item) {
  if (!item || item->type != embDescriptorType_emitter || !item->library) return 0;
  const uint32_t index = item->core.particle_properties_index;
  if (index >= item->library->particle_properties.size) return 0;
  return item->library->particle_properties[index].flags & 3u;
}

void SetTimeAxisAndAngles(GraphEditorState &state, const emb_graph *graph) {
  if (!graph) return;
  // A range class whose frames end at 1 gets no time axis; a maximum of 1000 frames, say, switches
  // it on.
  state.time_axis_on = emb__get_max_graph_values(graph->value_range_class).frame > 1.0f ? 1 : 0;
  state.angle_values = emb__is_angle_graph(graph->type) ? 1 : 0;
}

}  // namespace

void BuildGraphEditorStates(Editor *editor) {
  GraphEditors &g = editor->graph_editors;
  g.states.assign(core::kGraphTypeCount, GraphEditorState{});
  const std::vector<core::GraphDescriptor> &descriptors = editor->graph_tables.descriptors;
  for (uint32_t t = 0; t < core::kGraphTypeCount; ++t) {
    GraphEditorState &s = g.states[t];
    s.graph_type = t;
    // Done before the descriptor check, so a type without a descriptor also has scratch graphs
    // that FreeGraphEditors can release. LoopLengthLine copies the slots' graphs into them when a
    // drag starts.
    for (emb_graph &scratch : s.scratch) emb__init_graph(&scratch, emb_graph_node_bucket_size);
    if (t >= descriptors.size()) continue;
    const core::GraphDescriptor &d = descriptors[t];
    s.title = d.title;
    s.time_axis = d.time_axis;
    s.value_axis = d.value_axis;
    s.alternate_value_axis = d.alternative_value_axis;
    s.plot_id = d.plot_id;
  }
  g.current = nullptr;
  emb__init_graph(&g.clipboard, emb_graph_node_bucket_size);
}

void FreeGraphEditors(Editor *editor) {
  GraphEditors &g = editor->graph_editors;
  for (GraphEditorState &s : g.states)
    for (emb_graph &scratch : s.scratch) emb__free_graph(&scratch);
  g.states.clear();
  g.current = nullptr;
  emb__free_graph(&g.clipboard);
  for (ColorGradient &gradient : g.gradient_presets) {
    emb__free_graph(&gradient.red);
    emb__free_graph(&gradient.green);
    emb__free_graph(&gradient.blue);
  }
  g.gradient_presets.clear();
}

emb_graph *SlotGraph(Editor *editor, const GraphEditorState &state, uint32_t slot) {
  (void)editor;
  // A slot that FillGraphSet left empty holds kNoGraphType and ends here, so callers must expect
  // null.
  if (slot >= 5 || state.slots[slot].type >= core::kNoGraphType || !state.owner || !state.owner->library)
    return nullptr;
  return emb__get_graph(state.owner->library, state.slots[slot]);
}

// Works on the current state, so the caller sets current first. Types edited together fill the
// slots in type order, and active_slot is the offset of t: for t = 22 the slots hold 21, 22 and 23
// and active_slot becomes 1.
void FillGraphSet(Editor *editor, uint32_t t, emb_effect_descriptor *item) {
  GraphEditorState *state = editor->graph_editors.current;
  if (!state || !item) return;
  const uint32_t kind = OwnerKind(item);
  auto slot = [&](uint32_t index, uint32_t type) {
    emb_graph_id &id = state->slots[index];
    id.type = type;
    // A type's position depends on the kind of owner, so it is looked up here; a negative result
    // falls back to index 0.
    const int32_t position = editor->graph_tables.PositionOf(kind, type);
    id.index = position < 0 ? 0 : uint32_t(position);
    id.set_index = type >= 94 && type <= 99 ? item->core.transform_graph_set_index : item->core.graph_set_index;
  };
  auto set_of = [&](uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) slot(i, first + i);
    state->slot_count = count;
    state->active_slot = t - first;
  };
  const bool three_axis_spin = (ParticleAlignment(item) == 1 || ParticleAlignment(item) == 3);
  if (t >= 21 && t <= 23) {
    set_of(21, 3);
  } else if (t >= 97 && t <= 99) {
    set_of(97, 3);
  } else if (t >= 94 && t <= 96) {
    set_of(94, 3);
  } else if ((t >= 33 && t <= 35) || (t >= 43 && t <= 45) || (t >= 64 && t <= 66)) {
    // t lies in one of the three groups here, so two comparisons find its start: 44 is above 35
    // but not above 45, which gives 43.
    const uint32_t first = t <= 35 ? 33 : t <= 45 ? 43 : 64;
    if (three_axis_spin) {
      set_of(first, 3);
    } else {
      slot(0, t);
      state->slot_count = 1;
      state->active_slot = 0;
    }
  } else if (t == 17 || t == 18) {
    set_of(17, 2);
  } else {
    // The slot call overwrites set_index, so it is saved first. Type 100 keeps the index that
    // SelectGraphForEditing stored instead of the one on the item.
    const uint32_t keep_set = state->slots[0].set_index;
    slot(0, t);
    if (t == 100) state->slots[0].set_index = keep_set;
    state->slot_count = 1;
    state->active_slot = 0;
  }
  // A state can go from three graphs to one when the particle alignment changes; without this,
  // SlotGraph would still resolve the old slots.
  for (uint32_t i = state->slot_count; i < 5; ++i) state->slots[i].type = core::kNoGraphType;
}

// Maps a requested type to the one to show, or to kNoGraphType for nothing. Paired types collapse
// onto the first when the item's flag is set: 31 becomes 30 with flag 0x10 and 61 becomes 60 with
// 0x20; otherwise they stay as asked.
uint32_t ResolveDisplayedGraphType(uint32_t p, const emb_effect_descriptor *item) {
  const emb_spawn_controls *spawn = item ? emb__get_spawn_controls(item) : nullptr;
  if (p >= 21 && p <= 23) {
    const uint32_t emission = spawn ? spawn->emission_type : 0;
    if (emission == 0 || emission == 10) return core::kNoGraphType;
    if (emission == 2) return 22;
    return p;
  }
  if ((p >= 94 && p <= 99) || p == 17 || p == 18) return p;
  const uint32_t flags = item ? item->emitter_flags : 0;
  if (p == 30 || p == 31) return (flags & 0x10) ? 30 : p;
  if (p == 39 || p == 40) return (flags & 0x10) ? 39 : p;
  if (p == 60 || p == 61) return (flags & 0x20) ? 60 : p;
  return core::kNoGraphType;
}

void GraphDisplayTitle(Editor *editor, const emb_graph *graph, bool size_wording) {
  GraphEditorState *state = editor->graph_editors.current;
  if (!state || !graph) return;
  struct Wording {
    uint32_t type;
    const char *size_title, *size_axis, *width_title, *width_axis;
  };
  static const Wording kWordings[] = {
      {4, "Global Size", "Size Multiplier %", "Global Width", "Width Multiplier %"},
      {30, "Base Size", "Size (pixels)", "Base Width", "Width (pixels)"},
      {39, "Size Variation", "Size Variation (pixels)", "Width Variation", "Width Variation (pixels)"},
      {60, "Size Overtime", "Size Multiplier", "Width Overtime", "Width Multiplier"},
  };
  for (const Wording &w : kWordings) {
    if (w.type != graph->type) continue;
    state->title = size_wording ? w.size_title : w.width_title;
    state->value_axis = size_wording ? w.size_axis : w.width_axis;
  }
}

void SelectGraphForEditing(Editor *editor, uint32_t t, uint32_t graph_set_index, bool size_wording, bool focus_window,
                           bool use_effect, emb_effect_descriptor *row_descriptor) {
  if (!editor) return;
  // This comes before the checks below, so the row's record takes the type even when nothing is
  // selected and no state changes.
  if (row_descriptor) {
    if (EditRecord *record = EnsureEditRecord(editor->history, row_descriptor, false)) {
      record->last_graph_type = record->graph_type;
      record->graph_type = t;
    }
  }
  GraphEditors &g = editor->graph_editors;
  if (t >= g.states.size() || !editor->selection.HasSelectedItem()) return;
  GraphEditorState &state = g.states[t];
  g.current = &state;
  state.path = nullptr;
  state.size_wording = size_wording ? 1 : 0;
  state.slots[0].type = t;
  state.slots[0].set_index = graph_set_index;
  state.selected_node = -1;
  state.slot_count = 1;
  state.active_slot = 0;
  // Global graphs are edited on the current effect even when an emitter is selected; with no
  // current effect the selected item is the fallback.
  state.owner = (use_effect || emb__is_global_graph(t)) && editor->selection.HasCurrentEffect()
                    ? editor->selection.GetCurrentEffect()
                    : editor->selection.GetSelectedItem();
  FillGraphSet(editor, t, state.owner);
  // Slot 0 stands for the whole set: opening 23 takes its time axis and angle setting from 21.
  emb_graph *graph = SlotGraph(editor, state, 0);
  if (t == 59 && editor->selection.HasSelectedEmitter()) {
    emb_effect_descriptor *emitter = editor->selection.GetSelectedEmitter();
    emb_graph *velocity = emb__get_effect_graph(emitter, 41);
    if (velocity) velocity->value_range_class = (emitter->emitter_flags & 0x8000) ? 32 : 33;
  }
  SetTimeAxisAndAngles(state, graph);
  if (graph) GraphDisplayTitle(editor, graph, size_wording);
  // ImGui builds the window's id from the part starting at ###, so this finds the window whatever
  // its visible title says.
  if (focus_window) ImGui::SetWindowFocus("###graphs1");
  if (state.owner) {
    emb_effect_descriptor *item = editor->selection.GetSelectedItem();
    EditRecord *record = item ? editor->history.records.Find(item->editor_id) : nullptr;
    if (record) record->last_graph_type = state.graph_type;
  }
}

void SelectGraphAndFocus(Editor *editor, uint32_t t, uint32_t graph_set_index, bool use_effect) {
  SelectGraphForEditing(editor, t, graph_set_index, false, true, use_effect);
}

bool GraphSizeWording(const emb_effect_descriptor *owner, uint32_t t) {
  if (!owner) return false;
  if (t == 4)
    return owner->type == embDescriptorType_effect && (owner->effect_flags & embEffectFlag_global_uniform_size);
  if (t == 30 || t == 39) return (owner->emitter_flags & embEmitterFlag_base_uniform_size) != 0;
  if (t == 60) return (owner->emitter_flags & embEmitterFlag_lifetime_uniform_size) != 0;
  return false;
}

void OpenItemGraph(Editor *editor, emb_effect_descriptor *item, uint32_t t) {
  if (!editor || !item) return;
  emb_effect_descriptor *owner = item;
  // For a global graph opened from an emitter, the set index and wording are read from the root
  // effect; without a root the emitter itself is used.
  if (item->type == embDescriptorType_emitter && emb__is_global_graph(t))
    if (emb_effect_descriptor *root = emb__get_root_effect(item)) owner = root;
  SelectGraphForEditing(editor, t, emb__get_effect_graph_set_index(owner, t), GraphSizeWording(owner, t), false, false);
}

// Does nothing without a current state, because the owner, wording and angle setting are copied
// from it. When t is already open, previous is the same state and those copies change nothing.
void SwitchEditedGraph(Editor *editor, uint32_t t) {
  GraphEditors &g = editor->graph_editors;
  if (t >= g.states.size() || !editor->selection.HasSelectedItem() || !g.current) return;
  GraphEditorState *previous = g.current;
  GraphEditorState &state = g.states[t];
  g.current = &state;
  state.size_wording = previous->size_wording;
  state.owner = previous->owner;
  FillGraphSet(editor, t, editor->selection.GetSelectedItem());
  state.angle_values = previous->angle_values;
  state.selected_node = -1;
  emb_graph *graph = SlotGraph(editor, state, 0);
  if (graph) {
    state.time_axis_on = emb__get_max_graph_values(graph->value_range_class).frame > 1.0f ? 1 : 0;
    GraphDisplayTitle(editor, graph, previous->size_wording != 0);
  }
}

void ClearGraphSelection(Editor *editor) {
  GraphEditors &g = editor->graph_editors;
  if (!g.current) return;
  // Emptying slot 0 makes SlotGraph return null for it even to code that still holds this state.
  g.current->slots[0].type = core::kNoGraphType;
  g.current = nullptr;
}

void UpdateGraphEditorMetrics(Editor *editor) {
  CurveStyle &style = editor->graph_editors.style;
  static const float kSizes[6] = {60, 40, 4, 4, 5, 5};
  static const float kFurther[4] = {75, 50, 20, 10};
  const float scale = editor->dpi_factor;
  // Scaled from the constants and not from the stored sizes, so repeated calls do not compound: at
  // a factor of 1.5, 60 gives 90 however often this runs.
  for (int i = 0; i < 6; ++i) style.sizes[i] = kSizes[i] * scale;
  for (int i = 0; i < 4; ++i) style.further_sizes[i] = kFurther[i] * scale;
}

}  // namespace emb_editor
