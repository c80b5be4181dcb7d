// The graph editor window "###graphs1", the hover hints it gives the
// preview's widgets, and the Edit menu's list of the selected item's graphs.
#include <string>

#include "graph_editors/curve_editor_internal.h"
#include "ui/dock/dock.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// Draws the curve editor's dock window, tells the preview which widget belongs to the hovered
// graph, and fills the Edit menu's graph list. The menu only selects a graph through
// SelectGraphAndFocus; the window then draws whatever state is current, or a prompt when there is
// none to edit. JoinGraphEditorsToEditor hands the window to the editor's frame, which calls it
// from there.
constexpr char kWindowId[] = "###graphs1";
constexpr char kIconGraphs[] = "\xef\x88\x86";  // U+F206

void SetHoverHints(Editor *editor, GraphEditorState *state) {
  // The second condition keeps the hints on while a drag that began in the window carries the
  // mouse outside it.
  const bool hovered =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) ||
      (ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) && ImGui::IsMouseDown(ImGuiMouseButton_Left));
  if (!hovered) return;
  UiFrameState &f = editor->frame;
  const emb_graph_id &slot = state->slots[state->active_slot];
  const uint32_t t = slot.type;
  // The hints, and the widget requests through which the preview shows the
  // emission directions, the shape outline or the force.
  if (t >= 17 && t <= 19) f.show_emission_widget = 1;
  if ((t >= 21 && t <= 23) || t == 25 || t == 26) f.show_area_widget = 1;
  // Type 100 belongs to a single force, so the force is found by comparing graph set indices. The
  // properties index is checked against the library before use, and the loop stops at both the
  // force count and the array size.
  if (t == 100 && editor->selection.HasSelectedEmitter()) {
    emb_effect_descriptor *emitter = editor->selection.GetSelectedEmitter();
    emb_effect_library *library = emitter->library;
    const uint32_t index = emitter->core.properties_index;
    if (library && index < library->emitter_properties.size) {
      const emb_emitter_properties &props = library->emitter_properties[index];
      for (uint32_t k = 0; k < props.force_count && k < sizeof(props.forces) / sizeof(props.forces[0]); ++k)
        if (props.forces[k].graph_set == slot.set_index) f.hovered_force = int32_t(k);
    }
  }
}

}  // namespace

bool GraphEditorWindow(Editor *editor) {
  GraphEditors &g = editor->graph_editors;
  GraphEditorState *state = g.current;
  // The null test has to come first, since SlotGraph takes the state by reference.
  if (!state || !editor->selection.HasCurrentEffect() || !SlotGraph(editor, *state, state->active_slot)) {
    const bool open = dock::Begin("Graphs###graphs1");
    if (open) {
      BeginGroupPanelTitled(ImVec2(-1, 0), "%s", kIconGraphs);
      ImGui::Dummy(ImVec2(1, 1));
      ImGui::TextWrapped("Select a graph to edit in the Attributes list for an Effect or Emitter.");
      ImGui::Dummy(ImVec2(1, 1));
      EndGroupPanelTitled();
    }
    dock::End();
    return open;
  }
  std::string title = state->title ? state->title : "";
  if (state->owner) title += std::string(" (") + state->owner->name.data + ")";
  // ImGui identifies a window by the part from ### on, so the visible title can follow the graph
  // and owner, as in "Title (Owner)###graphs1", while docking and focus stay with one window.
  title += kWindowId;
  const bool open =
      dock::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  bool result = false;
  if (open) {
    result = GraphEditor(editor);
    // The current state is read again because GraphEditor has run since `state` was taken.
    if (g.current) SetHoverHints(editor, g.current);
  }
  dock::End();
  return open && result;
}

void EditGraphMenu(Editor *editor) {
  const bool enabled = editor->selection.HasSelectedItem() && editor->graph_editors.states.size() > 0;
  // A disabled menu does not open, so the item fetched below exists whenever this line is passed.
  if (!ImGui::BeginMenu("Edit Graph", enabled)) return;
  emb_effect_descriptor *item = editor->selection.GetSelectedItem();
  // Anything that is neither emitter nor ribbon counts as an effect here, folders included; the
  // loop leaves at once for those.
  const uint32_t kind = item->type == embDescriptorType_emitter          ? core::kOwnerEmitter
                        : item->type == embDescriptorType_ribbon_emitter ? core::kOwnerRibbon
                                                                         : core::kOwnerEffect;
  const std::vector<core::GraphDescriptor> &descriptors = editor->graph_tables.descriptors;
  for (uint32_t t = 0; t < core::kGraphTypeCount && t < descriptors.size(); ++t) {
    // A negative position means that this kind of item has no such graph.
    if (editor->graph_tables.PositionOf(kind, t) < 0) continue;
    if (item->type == embDescriptorType_folder) break;
    // Types that repeat the title before them are the same row.
    if (t > 0 && std::string(descriptors[t].title) == descriptors[t - 1].title &&
        editor->graph_tables.PositionOf(kind, t - 1) >= 0)
      continue;
    // The type number after ## keeps the ids apart when types further from each other share a
    // title.
    std::string label = std::string(descriptors[t].title) + "##edit_graph_" + std::to_string(t);
    const bool current = editor->graph_editors.current && editor->graph_editors.current->graph_type == t;
    if (ImGui::MenuItem(label.c_str(), nullptr, current))
      SelectGraphAndFocus(editor, t, emb__get_effect_graph_set_index(item, t), item->type == embDescriptorType_effect);
  }
  ImGui::EndMenu();
}

void JoinGraphEditorsToEditor(Editor &editor) {
  editor.frame.windows.graph_editor = [](Editor &e) -> uint8_t { return GraphEditorWindow(&e) ? 1 : 0; };
}

}  // namespace emb_editor
