// What the curve editor's canvas, tools and menu share.
#pragma once

#include "app/editor.h"
#include "graph_editors/graph_editors.h"
#include "history/history.h"
#include "library/queries_internal.h"

namespace emb_editor {

// A curve graph holds free nodes with Bezier handles; any other graph is an
// easing graph of two nodes.
inline bool IsCurveGraph(const emb_graph *g) { return (g->flags & embGraphFlag_multi_node) != 0; }

inline bool OscillatorActive(const emb_graph *g) {
  return (g->flags & embGraphFlag_oscillator) && g->oscillator_amplitude != 0 && g->oscillator_frequency != 0;
}

// The line colour of a slot: brighter for the slot being edited.
inline ImU32 SlotColour(Editor *editor, uint32_t slot) {
  const CurveStyle &style = editor->graph_editors.style;
  const GraphEditorState *state = editor->graph_editors.current;
  slot = slot < 3 ? slot : 2;
  return state && slot == state->active_slot ? style.active_line[slot] : style.inactive_line[slot];
}

// The preview refresh after a node or handle edit: values copied (and a
// paused preview refreshed) for over-lifetime graphs, else by emitter.
inline int32_t NodeRefreshKind(const emb_graph *g) {
  return emb__is_overtime_graph(g->type) && !emb__is_overtime_motion_graph(g->type) ? 1 : 4;
}

// The graph of the current state's active slot, or null.
inline emb_graph *ActiveGraph(Editor *editor) {
  GraphEditorState *state = editor->graph_editors.current;
  return state ? SlotGraph(editor, *state, state->active_slot) : nullptr;
}

// Records a graph edit of the state's graph type on its owner.
inline void RecordCurveEdit(Editor *editor, GraphEditorState *state, uint32_t action, const emb_graph_node *node,
                            uint32_t graph_type = core::kNoGraphType) {
  if (!state || !state->owner) return;
  GraphEditEvent event{};
  event.graph_type = graph_type == core::kNoGraphType ? state->slots[state->active_slot].type : graph_type;
  event.action = action;
  if (node) event.node = *node;
  event.angle = 0;
  RecordGraphEdit(editor->history, state->owner, event);
}

}  // namespace emb_editor
