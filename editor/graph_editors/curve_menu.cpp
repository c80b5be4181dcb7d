// The curve editor's context menu: node items, graph items, the loop-length
// items, and its own close rule (a second after it was last hovered).
#include <cmath>
#include <cstdio>

#include "graph_editors/curve_editor_internal.h"
#include "graphs/graph_sets_internal.h"
#include "library/cloning_internal.h"

namespace emb_editor {

namespace {

// Draws the plot's context popup and applies its edits to the active graph at once.
// GraphContextMenu is the frame-by-frame entry: it opens or resets the popup, works out which node
// was meant, and passes it on to NodeItems, GraphItems and, for the loop line, LoopItems. Edits
// are recorded for undo and followed by calls on the editor that announce the change. Node
// pointers can go stale when a graph changes, so they are dropped or looked up again around edits.
void ScaleFrames(emb_graph *g, float r) {
  const uint32_t n = emb__get_graph_node_count(g);
  for (uint32_t i = 0; i < n; ++i) {
    emb_graph_node *node = emb__get_graph_node(g, i);
    // Handle positions are absolute frames like the node's own, so all three take the same ratio
    // and the curve keeps its proportions.
    node->frame *= r;
    node->left_x *= r;
    node->right_x *= r;
  }
}

// Scales the frames of a graph of more than one node so that its last node
// lies on the loop length; true when a frame changed.
bool ScaleToLoop(emb_graph *g, float loop) {
  const uint32_t n = g ? emb__get_graph_node_count(g) : 0;
  if (n < 2) return false;
  const float last = emb__get_graph_node(g, n - 1)->frame;
  // The negated test also turns away NaN and keeps zero out of the division below. A last node at
  // 50 and a loop of 100 give a ratio of 2, which moves a node at 20 to 40.
  if (!(last > 0) || last == loop) return false;
  ScaleFrames(g, loop / last);
  return true;
}

void NodeItems(Editor *editor, GraphEditorState *state, emb_graph *g, emb_graph_node *node) {
  const bool overtime = emb__is_overtime_graph(g->type) && g->type != 51 && g->type != 52;
  const float scale = editor->dpi_factor;
  if (!overtime) {
    // The item is not offered for the first node, so deleting here cannot empty the graph.
    if (node != emb__get_graph_node(g, 0) && ImGui::MenuItem("Delete Node")) {
      emb__delete_graph_node(g, node);
      state->right_clicked_node = state->menu_node = nullptr;
      state->selected_node = -1;
      if (state->owner) {
        RecordCurveEdit(editor, state, kGraphNodeDeleted, nullptr);
        editor->OnPathEdited(state, state->path, true);
        editor->OnColorGraphEdited(g);
        editor->OnPropertyEdited(4, 2, g);
      }
      // The node is gone, so nothing below may touch it in this frame.
      return;
    }
    if (IsCurveGraph(g)) {
      bool curved = (node->flags & embGraphNodeFlag_curve) != 0;
      if (ImGui::Checkbox("Curve", &curved)) {
        if (curved) {
          node->flags |= embGraphNodeFlag_curve;
        } else {
          node->flags &= ~uint32_t(embGraphNodeFlag_curve | embGraphNodeFlag_curved);
        }
        emb__settle_graph_node(g, node);
        RecordCurveEdit(editor, state, kGraphCurveToggled, node);
        editor->OnPropertyEdited(NodeRefreshKind(g), 2, g);
        editor->OnPathEdited(state, state->path, false);
      }
    }
  }
  // The fields are loaded once per opening, since loading them in every frame would overwrite what
  // is being typed. GraphContextMenu resets the mark while the popup is closed.
  if (!state->menu_edit_initialised) {
    state->menu_value = state->angle_values ? emb_RadiansToDegrees(node->value) : node->value;
    state->menu_time = node->frame;
    state->menu_edit_initialised = 1;
  }
  ImGui::SetNextItemWidth(150 * scale);
  ImGui::InputFloat("Value Axis", &state->menu_value, 0, 0, "%.3f");
  // This asks about the item drawn last, so it must be read before the next field is drawn.
  bool released = ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SetNextItemWidth(150 * scale);
  ImGui::InputFloat("Time Axis", &state->menu_time, 0, 0, "%.3f");
  released = released || ImGui::IsItemDeactivatedAfterEdit();
  if (released) {
    float frame = state->menu_time, value = state->menu_value;
    if (state->angle_values) {
      const emb_graph_point lo = emb__get_min_graph_values(g->value_range_class);
      const emb_graph_point hi = emb__get_max_graph_values(g->value_range_class);
      // The typed angle and the range limits are in degrees while nodes hold radians, so the clamp
      // comes before the conversion: with a maximum of 360, a typed 720 becomes 360 and is stored
      // as about 6.283.
      value = emb_DegreesToRadians(std::fmin(std::fmax(value, lo.value), hi.value));
    }
    // Setting the node may move it within the graph, so it is found again by id.
    const uint32_t id = node->id;
    emb__set_graph_node(g, node, &frame, &value);
    emb_graph_node *moved = emb__find_graph_node_by_id(g, id);
    if (IsCurveGraph(g) && moved) emb__settle_graph_node(g, moved);
    RecordCurveEdit(editor, state, kGraphNodeMoved, moved);
    editor->OnPropertyEdited(NodeRefreshKind(g), 2, g);
    editor->OnPathEdited(state, state->path, false);
    editor->OnColorGraphEdited(g);
  }
  ImGui::Separator();
  const uint32_t n = emb__get_graph_node_count(g);
  if (n >= 2 && node == emb__get_graph_node(g, n - 1) &&
      ImGui::MenuItem("Match to Start Node##match_end_start_nodes")) {
    float frame = node->frame, value = emb__get_graph_first_value(g);
    emb__set_graph_node(g, node, &frame, &value);
    if (IsCurveGraph(g)) emb__settle_graph_node(g, node);
    if (state->owner) {
      RecordCurveEdit(editor, state, kGraphMatchedToStart, node);
      editor->OnPropertyEdited(NodeRefreshKind(g), 2, g);
    }
    editor->OnPathEdited(state, state->path, true);
    editor->OnColorGraphEdited(g);
  }
}

void Clear(emb_graph *g) {
  if (IsCurveGraph(g)) {
    emb__reset_graph_nodes(g, 0, g->value_range_class, false);
    emb__add_graph_node_values(g, 0, 0, 0, 0, 0, 0, 0);
  } else {
    // An easing graph keeps the frames it has after the reset and gets zero for its values. The
    // easing is updated last, once the nodes have their new values.
    g->flags &= ~uint32_t(embGraphFlag_oscillator | embGraphFlag_bezier);
    emb__reset_graph_nodes(g, 0, g->value_range_class, true);
    const uint32_t n = emb__get_graph_node_count(g);
    for (uint32_t i = 0; i < n; ++i) {
      emb_graph_node *node = emb__get_graph_node(g, i);
      float frame = node->frame, value = 0;
      emb__set_graph_node(g, node, &frame, &value);
    }
    emb__update_graph_easing(g);
  }
}

void GraphItems(Editor *editor, GraphEditorState *state, emb_graph *g) {
  GraphMenuState &menu = editor->graph_editors.menu;
  if (IsCurveGraph(g) && !state->right_clicked_node && !state->menu_node && ImGui::MenuItem("Add Node")) {
    // The position was taken when the menu opened; by now the pointer is on the menu item and no
    // longer at the clicked place.
    emb_graph_node *node = emb__insert_graph_node(g, float(menu.mouse_x), float(menu.mouse_y));
    if (node) {
      // PlaceMenuNode returns early without a menu_node and may replace it, so it is set before
      // the call and read again for the record.
      state->menu_node = node;
      state->selected_node = int32_t(node->id);
      PlaceMenuNode(editor, menu.mouse_x, menu.mouse_y, state);
      editor->OnPathEdited(state, state->path, true);
      editor->OnColorGraphEdited(g);
      RecordCurveEdit(editor, state, kGraphNodeAdded, state->menu_node);
      editor->OnPropertyEdited(state->slot_count > 1 ? 4 : 3, 2, g);
    }
  }
  // A reset or a copy can replace nodes, so pointers to them must not outlive it.
  auto dropped = [&] { state->menu_node = state->right_clicked_node = nullptr; };
  if (state->slot_count <= 1) {
    if (ImGui::MenuItem("Clear Graph")) {
      Clear(g);
      RecordCurveEdit(editor, state, kGraphReset, nullptr);
      editor->OnPropertyEdited(3, 2, g);
      editor->OnPathEdited(state, state->path, true);
      editor->OnColorGraphEdited(g);
      dropped();
    }
    return;
  }
  if (ImGui::MenuItem("Clear Highlighted Graph")) {
    emb__reset_graph_nodes(g, 0, g->value_range_class, true);
    editor->OnPathEdited(state, state->path, true);
    RecordCurveEdit(editor, state, kGraphReset, nullptr);
    editor->OnPropertyEdited(3, 2, g);
    editor->OnColorGraphEdited(g);
    dropped();
  }
  if (ImGui::MenuItem("Clear All")) {
    for (uint32_t s = 0; s < state->slot_count; ++s) {
      emb_graph *sg = SlotGraph(editor, *state, s);
      if (!sg) continue;
      emb__reset_graph_nodes(sg, 0, sg->value_range_class, true);
      // Passing the type files each record under its own graph; the default would put them all
      // under the active slot's type.
      RecordCurveEdit(editor, state, kGraphReset, nullptr, state->slots[s].type);
    }
    editor->OnPathEdited(state, state->path, true);
    editor->OnPropertyEdited(3, 2, g);
    editor->OnColorGraphEdited(g);
    dropped();
  }
  if (ImGui::MenuItem("Copy Highlighted to Others")) {
    for (uint32_t s = 0; s < state->slot_count; ++s) {
      emb_graph *sg = SlotGraph(editor, *state, s);
      if (!sg || s == state->active_slot) continue;
      emb__copy_graph(g, sg, false);
      RecordCurveEdit(editor, state, kGraphPasted, nullptr, state->slots[s].type);
    }
    editor->OnPropertyEdited(3, 2, g);
    dropped();
  }
}

void LoopItems(Editor *editor, GraphEditorState *state, emb_graph *g) {
  emb_effect_descriptor *owner = state->owner;
  if (!owner) return;
  ImGui::Separator();
  const float loop = owner->core.loop_length;
  if (ImGui::MenuItem("Scale nodes to Loop Length", nullptr, false, emb__get_graph_node_count(g) > 1)) {
    if (ScaleToLoop(g, loop)) {
      RecordCurveEdit(editor, state, kGraphFramesScaled, nullptr, state->graph_type);
      editor->OnPropertyEdited(4, 2, g);
    }
  }
  if (ImGui::MenuItem("Scale all graphs in emitter to Loop Length")) {
    HistoryEntry entry = MakeGraphEntry(owner);
    // Stays false when no graph needed scaling, so a click that changes nothing leaves no undo
    // step.
    bool changed = false;
    for (uint32_t position = 0;; ++position) {
      emb_graph *sg = emb__get_effect_graph(owner, position);
      if (!sg) break;
      if (!IsCurveGraph(sg) || (sg->type >= 48 && sg->type <= 52)) continue;
      if (ScaleToLoop(sg, loop)) {
        AppendSnapshotGraph(owner, &entry, position, false);
        changed = true;
      }
    }
    for (uint32_t position = 0;; ++position) {
      emb_graph *sg = emb__get_effect_transform_graph(owner, position);
      if (!sg) break;
      if (ScaleToLoop(sg, loop)) {
        AppendSnapshotGraph(owner, &entry, position, true);
        changed = true;
      }
    }
    if (changed) {
      RecordLabelledEntry(editor->history, std::move(entry), "All graphs scaled to loop length");
      editor->OnPropertyEdited(4, 2, g);
    }
  }
}

}  // namespace

void PlaceMenuNode(Editor *editor, double frame, double value, GraphEditorState *state) {
  emb_graph *g = ActiveGraph(editor);
  if (!g || !state->menu_node) return;
  float f = float(frame), v = float(value);
  // The frame and value go in by address, so the search below uses whatever the call leaves in
  // them.
  if (emb__set_graph_node(g, state->menu_node, &f, &v)) {
    state->menu_node = emb__find_graph_node(g, f, v);
    if (!state->menu_node) std::printf("Node not found!\n");
  }
  if (IsCurveGraph(g) && state->menu_node) emb__settle_graph_node(g, state->menu_node);
}

void GraphContextMenu(Editor *editor, GraphEditorState *state, double mouse_x, double mouse_y) {
  GraphMenuState &menu = editor->graph_editors.menu;
  emb_graph *g = ActiveGraph(editor);
  // The popup belongs to the item drawn just before this call, so nothing else may be drawn in
  // between. While it is closed, the marks and node pointers of the last opening are cleared.
  if (!g || !ImGui::BeginPopupContextItem()) {
    state->menu_edit_initialised = 0;
    menu.open = menu.hovered = menu.entered = 0;
    state->right_clicked_node = nullptr;
    state->menu_node = nullptr;
    return;
  }
  state->menu_node =
      state->selected_node >= 0 ? emb__find_graph_node_by_id(g, uint32_t(state->selected_node)) : nullptr;
  if (!menu.open) {
    menu.opened_ms = uint64_t(ImGui::GetTime() * 1000.0);
    menu.mouse_x = mouse_x;
    menu.mouse_y = mouse_y;
    menu.open = 1;
  }
  // NodeHandles drops selected_node when the pointer leaves the node, as it does on its way to the
  // menu. right_clicked_node keeps the choice while the popup stays open.
  if (state->menu_node) state->right_clicked_node = state->menu_node;
  // The right-clicked node is looked up by id again: an edit may move nodes.
  emb_graph_node *node = state->right_clicked_node;
  if (node && emb__get_graph_node_position(g, node) == 0xFFFFFFFFu) node = state->right_clicked_node = nullptr;
  if (node) NodeItems(editor, state, g, node);
  g = ActiveGraph(editor);
  if (g) GraphItems(editor, state, g);
  // LoopLengthLine does not clear this mark while the menu is open, so the items stay when the
  // pointer leaves the line.
  if (g && state->loop_line_hovered) LoopItems(editor, state, g);
  // Without the flag, an active input field would make the window count as not hovered, and the
  // popup could close during typing.
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (hovered) menu.entered = 1;
  // The time runs from the opening: a popup left after 400 ms stays until just past 1000 ms, and
  // one left after 3000 ms closes at once. One the pointer has not entered is not closed by this
  // rule.
  if (!hovered && menu.entered && uint64_t(ImGui::GetTime() * 1000.0) - menu.opened_ms > 1000) {
    ImGui::CloseCurrentPopup();
    menu.hovered = 0;
  } else if (hovered) {
    menu.hovered = 1;
  }
  if (editor->frame.escape_request) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  state->menu_node = nullptr;
}

}  // namespace emb_editor
