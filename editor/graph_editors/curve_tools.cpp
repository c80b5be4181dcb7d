// The curve editor's drag tools: nodes, Bezier handles, the handles of an
// eased graph and the loop-length line. A drag starts on the first held
// frame and becomes one undo step on the first frame it is no longer held.
#include <cmath>
#include <cstdio>

#include "graph_editors/curve_editor_internal.h"
#include "library/cloning_internal.h"
#include "ui/plot.h"

namespace emb_editor {

namespace {

// Puts draggable tools over the plot of the active graph and turns their movement into edits. The
// drawing functions fetch the graph afresh on each call and, while a tool is held, write its
// position straight into the graph or the loop length. For nodes and handles, changed_during_drag
// marks a drag that moved something, and the stored node ids say whose it was, so the release can
// record it. The loop line keeps its own start length and marks, with scratch copies of the graphs
// for scaling.
constexpr double kRadiansToDegrees = 57.29577951308232;

void ValueTooltip(const GraphEditorState *state, float value, const char *angle_format) {
  // Angles are held in radians. The format receives radians and then degrees, so it needs two
  // number fields: 1.5708 reads as 1.57 and 90.
  if (state->angle_values)
    ImGui::Text(angle_format, value, value * kRadiansToDegrees);
  else
    ImGui::Text("Value: %.2f", value);
}

// Whether the pointer is within `pixels` of a point of the plot.
bool MouseNear(double x, double y, float pixels) {
  const ImVec2 p = plot::PlotToPixels(x, y), m = ImGui::GetIO().MousePos;
  const float dx = p.x - m.x, dy = p.y - m.y;
  return dx * dx + dy * dy <= pixels * pixels;
}

// One Bezier or easing handle: drawn, dragged and recorded on release.
// `node` owns the handle; `side` is the runtime's handle side. The handle is
// shown at (shown_x, shown_y); `easing` updates the easing data in place of
// settling the node.
void Handle(Editor *editor, GraphEditorState *state, emb_graph *g, emb_graph_node *node, bool left, double shown_x,
            double shown_y, int32_t id, float radius, ImU32 idle_colour, bool easing) {
  GraphEditors &ge = editor->graph_editors;
  // A reference, so the writes below reach the state's field for this side and both sides share
  // the code.
  int32_t &handle_node = left ? state->left_handle_node : state->right_handle_node;
  const bool mine = handle_node == int32_t(node->id);
  double x = shown_x, y = shown_y;
  bool clicked = false, hovered = false, held = false;
  // The line from the node first, so the point sits on top.
  const double lx[2] = {node->frame, shown_x}, ly[2] = {node->value, shown_y};
  plot::PlotLine(left ? "##left_curve" : "##right_curve", lx, ly, 2, ge.style.handle_line, mine ? 2.0f : 1.0f,
                 plot::kLineNoFit);
  plot::DragPoint(id, &x, &y, mine ? ge.style.selected : idle_colour, radius, plot::kDragDelayed | plot::kDragNoFit,
                  &clicked, &hovered, &held);
  if (hovered || held) {
    handle_node = int32_t(node->id);
    if (ImGui::BeginTooltip()) {
      ValueTooltip(state, float(shown_y), "Value: %.2f (%.0f degrees)");
      ImGui::EndTooltip();
    }
  }
  if (held) {
    if (x != shown_x && y != shown_y) state->changed_during_drag = 1;
    float hx = float(x), hy = float(y);
    emb__set_graph_node_handle(g, node, left ? embGraphHandle_left : embGraphHandle_right, &hx, &hy);
    if (easing)
      emb__update_graph_easing(g);
    else
      emb__settle_graph_node(g, node);
    handle_node = int32_t(node->id);
    editor->OnPathEdited(state, state->path, true);
    editor->OnColorGraphEdited(g);
    editor->OnPropertyEdited(NodeRefreshKind(g), 2, g);
    return;
  }
  // The mark is shared with the nodes and the other handles, so the id test picks out the handle
  // that was dragged.
  if (state->changed_during_drag && handle_node == int32_t(node->id)) {
    RecordCurveEdit(editor, state, left ? kGraphLeftHandle : kGraphRightHandle, node);
    editor->OnPropertyEdited(NodeRefreshKind(g), 2, g);
    state->changed_during_drag = 0;
  }
  if (handle_node == int32_t(node->id) && !hovered) handle_node = -1;
}

}  // namespace

float DraggedNodeFrame(const emb_graph *g, double x, bool ctrl) {
  // Tested before the rounding, because steps of 5 would send a frame between 0 and 1 to 0.
  if (g->type == 51 || g->type == 52) return float(x < 1 ? x : 1);
  // Without Ctrl the frame goes to the nearest multiple of 5: 12.6 gives 15 and 12.4 gives 10.
  if (IsCurveGraph(g) && !ctrl) return float(std::round(x / 5.0) * 5.0);
  return float(x);
}

float SnappedNodeValue(double v, bool angle, double span) {
  // Angles snap in steps of 22.5 degrees, so 50 degrees becomes 45.
  if (angle) return float(std::round(v * kRadiansToDegrees / 22.5) * 22.5 / kRadiansToDegrees);
  span = std::fabs(span);
  // A span of zero would pass through the logarithm as minus infinity and end in a division by
  // zero, so the value is returned unsnapped.
  if (span < 2.220446049250313e-16) return float(v);
  // The step is the power of ten nearest to the span on a log scale: 0.03 has a logarithm of about
  // -1.52, which rounds to -2 and gives 0.01, so 0.237 snaps to 0.24.
  const double s = std::pow(10.0, std::round(std::log10(span)));
  return float(std::round(v / s) * s);
}

void NodeHandles(Editor *editor) {
  GraphEditors &ge = editor->graph_editors;
  GraphEditorState *state = ge.current;
  emb_graph *g = ActiveGraph(editor);
  if (!state || !g) return;
  const uint32_t a = state->active_slot;
  // With easing type 0 the first node alone is shown, as a horizontal line that is dragged by
  // value.
  const bool constant_easing = !IsCurveGraph(g) && g->easing_type == 0;
  const uint32_t count = constant_easing ? (emb__get_graph_node_count(g) ? 1 : 0) : emb__get_graph_node_count(g);
  for (uint32_t i = 0; i < count; ++i) {
    emb_graph_node *node = emb__get_graph_node(g, i);
    if (!node) break;
    const int32_t node_id = int32_t(node->id);
    const bool selected = state->selected_node == node_id;
    // The offset keeps ids of different slots apart: node 7 gets 7 in slot 0 and 20007 in slot 2.
    const int32_t tool_id = node_id + 10000 * int32_t(a);
    double x = node->frame, y = node->value;
    bool clicked = false, hovered = false, held = false;
    if (constant_easing)
      plot::DragLineY(tool_id, &y, selected ? ge.style.selected : SlotColour(editor, a), 2, plot::kDragDelayed,
                      &clicked, &hovered, &held);
    else
      plot::DragPoint(tool_id, &x, &y, selected ? ge.style.selected : ge.style.node, 5, plot::kDragDelayed, &clicked,
                      &hovered, &held);
    if (hovered || held) {
      // Hovering is enough to select a node, which is how GraphContextMenu learns which one was
      // right-clicked.
      state->selected_node = node_id;
      if (ImGui::BeginTooltip()) {
        ValueTooltip(state, node->value, "Value: %.2f (%.1f degrees)");
        ImGui::Text("Frame: %.2f", node->frame);
        ImGui::EndTooltip();
      }
    }
    if (held) {
      float f = IsCurveGraph(g) || g->type == 51 || g->type == 52
                    ? DraggedNodeFrame(g, x, ImGui::IsKeyDown(ImGuiKey_LeftCtrl))
                    : float(x);
      float v = float(y);
      if (ge.snap) {
        const ImVec2 at = plot::PlotToPixels(x, y);
        // Ten pixels of height, measured in plot units, set the snapping step, so it gets finer as
        // the plot is zoomed in.
        const double below = plot::PixelsToPlot(ImVec2(at.x, at.y + 10)).y;
        v = SnappedNodeValue(y, state->angle_values != 0, y - below);
      }
      // Holding a node without moving it does not set the mark and so leaves no undo step.
      if (f != node->frame || v != node->value) state->changed_during_drag = 1;
      emb__set_graph_node(g, node, &f, &v);
      if (IsCurveGraph(g) && g->easing_type == 16) {
        emb_graph_node *moved = emb__find_graph_node_by_id(g, uint32_t(node_id));
        if (moved) emb__settle_graph_node(g, moved);
      }
      state->selected_node = node_id;
      emb__update_graph_easing(g);
      editor->OnPathEdited(state, state->path, true);
      editor->OnColorGraphEdited(g);
      // Graphs whose refresh copies values are refreshed during the drag; the others wait for the
      // release, where NodeRefreshKind gives 4.
      if (emb__is_overtime_graph(g->type) && !emb__is_overtime_motion_graph(g->type)) editor->OnPropertyEdited(1, 2, g);
      continue;
    }
    if (state->changed_during_drag && state->selected_node == node_id) {
      state->changed_during_drag = 0;
      RecordCurveEdit(editor, state, kGraphNodeMoved, node);
      editor->OnPropertyEdited(NodeRefreshKind(g), 2, g);
      if (!hovered) state->selected_node = -1;
    } else if (state->selected_node == node_id && !hovered) {
      state->selected_node = -1;
    }
  }
}

void BezierHandles(Editor *editor) {
  GraphEditors &ge = editor->graph_editors;
  GraphEditorState *state = ge.current;
  emb_graph *g = ActiveGraph(editor);
  if (!state || !g || !IsCurveGraph(g)) return;
  const int32_t a = int32_t(state->active_slot);
  const uint32_t n = emb__get_graph_node_count(g);
  for (uint32_t i = 0; i < n; ++i) {
    emb_graph_node *node = emb__get_graph_node(g, i);
    if (!node || !(node->flags & embGraphNodeFlag_curve)) continue;
    Handle(editor, state, g, node, true, node->left_x, node->left_y, int32_t(node->id) - 10000 * (a + 1), 4,
           ge.style.node, false);
    // The left handle's edit may have changed the graph, so the node is fetched again. The last
    // node gets no right handle, since no segment follows it.
    node = emb__get_graph_node(g, i);
    if (node && i + 1 < n)
      Handle(editor, state, g, node, false, node->right_x, node->right_y, int32_t(node->id) - 20000 * (a + 1), 4,
             ge.style.node, false);
  }
}

void EasingHandles(Editor *editor) {
  GraphEditors &ge = editor->graph_editors;
  GraphEditorState *state = ge.current;
  emb_graph *g = ActiveGraph(editor);
  if (!state || !g || IsCurveGraph(g) || g->easing_type == 0 || emb__get_graph_node_count(g) < 2) return;
  const int32_t a = int32_t(state->active_slot);
  emb_graph_node *first = emb__get_graph_node(g, 0);
  // The handle's frame comes from the easing and not from the stored right_x: an easing that
  // returns its input would put this one at 1/3 and the second node's at 2/3.
  Handle(editor, state, g, first, false, 1 - EvaluateEasing(editor, g->easing_type, 2.0 / 3.0), first->right_y,
         int32_t(first->id) - 10000 * (a + 1), 6, ge.style.easing_handle, true);
  emb_graph_node *second = emb__get_graph_node(g, 1);
  Handle(editor, state, g, second, true, 1 - EvaluateEasing(editor, g->easing_type, 1.0 / 3.0), second->left_y,
         int32_t(second->id) - 20000 * (a + 1), 6, ge.style.easing_handle, true);
}

void LoopLengthLine(Editor *editor) {
  GraphEditors &ge = editor->graph_editors;
  GraphEditorState *state = ge.current;
  emb_graph *g = ActiveGraph(editor);
  if (!state || !g) return;
  emb_effect_descriptor *owner = state->owner;
  if (!owner && editor->selection.HasSelectedItem()) owner = editor->selection.GetSelectedItem();
  if (!owner || owner->type == embDescriptorType_folder || !(owner->core.loop_length > 0)) return;
  float &loop = owner->core.loop_length;
  // Follows the length until a drag starts, then stays fixed as the base for the scale ratio and
  // for the test on release.
  if (!state->loop_drag_started) state->loop_length_at_start = loop;
  int32_t flags = plot::kDragNone;
  const uint32_t n = emb__get_graph_node_count(g);
  const emb_graph_node *last = n ? emb__get_graph_node(g, n - 1) : nullptr;
  // The line gives way to nodes: it takes no input while one is selected, or when the last node is
  // within 15 frames of it and the pointer within 10 pixels of that node.
  if (state->selected_node != -1 ||
      (last && std::fabs(last->frame - loop) <= 15 && MouseNear(last->frame, last->value, 10)))
    flags |= plot::kDragNoInputs;
  double x = loop;
  bool clicked = false, hovered = false, held = false;
  plot::DragLineX(30000, &x, ge.style.loop_line, 3, flags, &clicked, &hovered, &held);
  if (hovered || held) {
    ImGui::SetTooltip("Loop Position: %.0f\nHold CTRL to scale the nodes on this graph as well.", loop);
    state->loop_line_hovered = 1;
  } else if (!ge.menu.open) {
    state->loop_line_hovered = 0;
  }
  if (held) {
    loop = float(std::round(x / 5.0) * 5.0);
    // Ctrl counts once it has been down during the drag; letting it go does not stop the scaling.
    if (ImGui::IsKeyDown(ImGuiKey_LeftCtrl)) state->loop_drag_scales = 1;
    if (!state->loop_drag_started) {
      state->loop_drag_started = 1;
      for (uint32_t s = 0; s < state->slot_count; ++s) {
        emb_graph *sg = SlotGraph(editor, *state, s);
        if (sg) emb__copy_graph(sg, &state->scratch[s], true);
      }
    }
    if (state->loop_drag_scales && state->loop_length_at_start > 0) {
      // Scaling starts from the copies, so the result depends on the present length alone. From a
      // start of 100, a node at 40 goes to 60 at length 150 and then to 20 at length 50; applied
      // to the live graph, the second ratio would give 30.
      const float r = loop / state->loop_length_at_start;
      for (uint32_t s = 0; s < state->slot_count; ++s) {
        emb_graph *sg = SlotGraph(editor, *state, s);
        if (!sg) continue;
        const uint32_t count = emb__get_graph_node_count(sg);
        for (uint32_t i = 0; i < count && i < emb__get_graph_node_count(&state->scratch[s]); ++i) {
          emb_graph_node *dst = emb__get_graph_node(sg, i);
          const emb_graph_node *src = emb__get_graph_node(&state->scratch[s], i);
          dst->frame = src->frame * r;
          dst->left_x = src->left_x * r;
          dst->right_x = src->right_x * r;
        }
      }
    }
    return;
  }
  if (!state->loop_drag_started) return;
  state->loop_drag_started = 0;
  // A line brought back to its start leaves no record; in a scaling drag the ratio is then 1, so
  // the frames are back as well.
  if (loop != state->loop_length_at_start) {
    char text[32];
    // No digits are lost, since the length was rounded to a multiple of 5 during the drag.
    std::snprintf(text, sizeof text, "%.0f", loop);
    RecordPropertyChange(editor->history, owner, "loop_length", "loop length", text, -1);
    if (state->loop_drag_scales) {
      HistoryEntry entry = MakeGraphEntry(owner);
      for (uint32_t s = 0; s < state->slot_count; ++s) {
        const emb_graph_id &id = state->slots[s];
        AppendSnapshotGraph(owner, &entry, id.index, id.type >= 94 && id.type <= 99);
      }
      RecordLabelledEntry(editor->history, std::move(entry), "Graph was scaled to loop length.");
    }
    editor->OnPropertyEdited(4, 2, nullptr);
  }
  // Cleared even when the length did not change, so that Ctrl from this drag does not carry over
  // to the next.
  state->loop_drag_scales = 0;
}

}  // namespace emb_editor
