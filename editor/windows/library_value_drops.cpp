// Graphs, colour gradients and property groups dropped on library rows:
// which rows take them, and the copy into the row's item, applied at once
// as one history step of the item's root effect (see library_tree.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "app/editor.h"
#include "graph_editors/graph_editors.h"
#include "graphs/graphs_internal.h"
#include "imgui.h"
#include "library/cloning_internal.h"
#include "library/paths_internal.h"
#include "library/queries_internal.h"
#include "lookup/lookup_internal.h"
#include "properties/property_tables.h"
#include "properties/row_widgets.h"
#include "windows/library_tree.h"
#include "windows/library_tree_internal.h"

namespace emb_editor {

namespace {

constexpr const char kIconCopied[] = "\xef\x8e\x88";  // U+F388
// Types 0 to 16 go on effect rows and are refused on emitter rows by both the graph and the
// property group tests.
constexpr uint32_t kLastGlobalGraph = 16;
// Types 94 to 99 count as effect graphs too. The property group test for an effect row reaches
// further, up to kNoGraph, so a row carrying 101 passes there although IsEffectGraphType(101) is
// false.
constexpr uint32_t kFirstTransformGraph = 94, kLastTransformGraph = 99, kNoGraph = 101;
// Each of these makes the image texture array be built again after a drop on an emitter: 51 when
// dropped as a single graph, 52 when copied as part of a property group.
constexpr uint32_t kBlendFactorGraph = 51, kHeatResponseGraph = 52;

bool IsEffect(const emb_effect_descriptor *d) { return d && d->type == embDescriptorType_effect; }
bool IsEmitterRow(const emb_effect_descriptor *d) {
  return d && (d->type == embDescriptorType_emitter || d->type == embDescriptorType_ribbon_emitter);
}
// For example 16 and 94 pass, while 17 and 51 do not.
bool IsEffectGraphType(uint32_t type) {
  return type <= kLastGlobalGraph || (type >= kFirstTransformGraph && type <= kLastTransformGraph);
}

// Gives the owner kind that PositionOf needs to find a graph's place. Whatever is not one of the
// two emitter types counts as an effect, so callers pass rows that have already been tested.
uint32_t OwnerKind(const emb_effect_descriptor *d) {
  return d->type == embDescriptorType_ribbon_emitter ? core::kOwnerRibbon
         : d->type == embDescriptorType_emitter      ? core::kOwnerEmitter
                                                     : core::kOwnerEffect;
}

// An item of the open library by path hash and editor id, or null.
emb_effect_descriptor *LiveItem(Editor &editor, uint64_t path_hash, uint64_t editor_id) {
  emb_effect_library *library = editor.files.current.library;
  if (!library || !emb__has_object_tag(library, emb_object_effect_library)) return nullptr;
  // The hash finds the item and the editor id confirms it, so a different item now found under the
  // same path gives null.
  emb_effect_descriptor *item = emb__get_library_effect(library, path_hash);
  return item && item->editor_id == editor_id ? item : nullptr;
}

emb_effect_descriptor *CurrentEffect(Editor &editor) {
  core::Selection &s = editor.selection;
  return s.HasCurrentEffect() ? s.GetCurrentEffect() : nullptr;
}

// The selected particle emitter, else the selected ribbon emitter, else null.
emb_effect_descriptor *SelectedEmitter(Editor &editor) {
  core::Selection &s = editor.selection;
  if (s.HasSelectedEmitter() && s.GetSelectedEmitter()) return s.GetSelectedEmitter();
  if (s.HasSelectedRibbon() && s.GetSelectedRibbon()) return s.GetSelectedRibbon();
  return nullptr;
}

// The dragged graph: its owner alive in the open library and the graph one
// of the owner's own.
struct DraggedGraph {
  emb_effect_descriptor *owner = nullptr;
  emb_graph *graph = nullptr;
};
// Looks the graph up again from the ids in the payload, so an owner that can no longer be found
// during the drag gives an empty result. Owner and graph are set together at the end: either both
// are null or neither is.
DraggedGraph FindDraggedGraph(Editor &editor, const GraphDragPayload &payload) {
  DraggedGraph found;
  emb_effect_descriptor *owner = LiveItem(editor, payload.owner_path_hash, payload.owner_editor_id);
  if (!owner) return found;
  const uint32_t set = payload.graph.set_index;
  // An owner has two sets, its own graphs and its transform graphs. A payload naming another set
  // is turned down before the graph is fetched.
  if (set != owner->core.graph_set_index && set != owner->core.transform_graph_set_index) return found;
  emb_graph *graph = emb__get_graph(owner->library, payload.graph);
  if (!graph || graph->type != payload.graph.type) return found;
  found.owner = owner;
  found.graph = graph;
  return found;
}

void MarkChanged(Editor &editor) {
  if (!editor.files.current.Unsaved()) editor.MarkLibraryChanged();
}

// The emitter's graphs changed: its lookups follow, and its image texture
// when the graph feeds the texture.
void RefreshEmitterGraphs(Editor &editor, emb_effect_descriptor *emitter, bool rebuild_texture) {
  MarkLookupChanged(editor);
  if (emitter->library) emb__update_graphset_lookup(emitter->library, emitter->core.graph_set_index);
  if (rebuild_texture) RebuildImageTexture(editor);
}

const char *GraphTitleOf(Editor &editor, const GraphDragPayload &payload) {
  // A title is used only if it is not empty and has its end mark inside the array, because it is
  // later printed with %s. Otherwise the descriptor table gives the title, and "Graph" stands in
  // for a type outside the table or without one.
  if (payload.title[0] && std::memchr(payload.title, 0, sizeof payload.title)) return payload.title;
  const std::vector<core::GraphDescriptor> &d = editor.graph_tables.descriptors;
  const uint32_t type = payload.graph.type;
  return type < d.size() && d[type].title ? d[type].title : "Graph";
}

const PropertyDragPayload *GroupPayload(Editor &editor, const ImGuiPayload *payload) {
  // The payload is a byte copy of the editor's own record, which the drag
  // source fills; the drop reads the record itself.
  if (!payload || payload->DataSize != int(sizeof(PropertyDragPayload))) return nullptr;
  return &editor.property_drag_payload;
}

}  // namespace

// ---------------------------------------------------------------------------
// Graphs.

bool CanDropGraph(Editor &editor, const GraphDragPayload &payload, const emb_effect_descriptor *row) {
  const DraggedGraph dragged = FindDraggedGraph(editor, payload);
  // Dropping a graph on its own owner is refused, as source and target would be the same.
  if (!dragged.graph || !row || dragged.owner == row) return false;
  const uint32_t type = payload.graph.type;
  if (IsEffect(row)) {
    const emb_effect_descriptor *current = CurrentEffect(editor);
    if (!IsEffectGraphType(type) || !current || current == row) return false;
  } else if (IsEmitterRow(row)) {
    const emb_effect_descriptor *selected = SelectedEmitter(editor);
    // The row must be of the same type as the selected emitter, so with a ribbon emitter selected
    // a particle emitter row refuses the graph. The selection only decides acceptance; the data
    // copied comes from the payload's owner.
    if (type <= kLastGlobalGraph || !selected || selected->type != row->type || selected == row) return false;
  } else {
    return false;
  }
  // The row must have a graph of this type to write into. The cast is there because
  // DescriptorGraph takes a non-const item; nothing is written here.
  return DescriptorGraph(&editor, const_cast<emb_effect_descriptor *>(row), type) != nullptr;
}

bool DropGraph(Editor &editor, const GraphDragPayload &payload, emb_effect_descriptor *row) {
  // Testing again here means the dragged graph and the target are both known to be non-null below.
  if (!CanDropGraph(editor, payload, row)) return false;
  const DraggedGraph dragged = FindDraggedGraph(editor, payload);
  const uint32_t type = payload.graph.type;
  emb_graph *target = DescriptorGraph(&editor, row, type);
  // The position depends on the row's kind as well as the graph type. A negative one means the
  // graph has no place for the history: it is still copied, but not appended to the entry.
  const int32_t position = editor.graph_tables.PositionOf(OwnerKind(row), type);
  const char *title = GraphTitleOf(editor, payload);
  // The entry is opened before the copy and committed after the graph is appended; keep this order
  // when adding steps.
  BeginPendingEntry(editor.history, row);
  emb__copy_graph(dragged.graph, target, false);
  if (position >= 0) AppendPendingGraph(editor.history, row, uint32_t(position), emb__is_transform_graph(type));
  CommitPendingHistoryEntry(editor.history, row, "%s graph copied from %s", title,
                            dragged.owner ? dragged.owner->name.c_str() : "dragged graph");
  if (IsEffect(row)) {
    editor.notifications.Notify(kIconCopied, "Properties Copied", "%s was copied to %s", title, row->name.c_str());
  } else {
    RefreshEmitterGraphs(editor, row, type == kBlendFactorGraph);
    editor.notifications.Notify(kIconCopied, "Graph Copied", "%s graph was copied to %s", title, row->name.c_str());
  }
  MarkChanged(editor);
  return true;
}

// ---------------------------------------------------------------------------
// Colour gradients.

bool CanDropGradient(Editor &editor, uint64_t source_path_hash, const emb_effect_descriptor *row) {
  // Unlike single graphs, a gradient may pass between a particle and a ribbon emitter, as source
  // and row need only each be an emitter.
  if (!IsEmitterRow(row)) return false;
  emb_effect_library *library = editor.files.current.library;
  if (!library || !emb__has_object_tag(library, emb_object_effect_library)) return false;
  emb_effect_descriptor *source = emb__get_library_effect(library, source_path_hash);
  if (!IsEmitterRow(source) || source == row) return false;
  emb_effect_descriptor *target = const_cast<emb_effect_descriptor *>(row);
  // A gradient is the three graph types 48, 49 and 50. All must exist on both sides before
  // anything is copied, so a drop never leaves the row with part of a gradient.
  for (uint32_t type : {48u, 49u, 50u})
    if (!DescriptorGraph(&editor, source, type) || !DescriptorGraph(&editor, target, type)) return false;
  return true;
}

bool DropGradient(Editor &editor, uint64_t source_path_hash, emb_effect_descriptor *row) {
  if (!CanDropGradient(editor, source_path_hash, row)) return false;
  emb_effect_descriptor *source = emb__get_library_effect(editor.files.current.library, source_path_hash);
  // One entry spans all three copies, so the gradient is a single history step rather than three.
  BeginPendingEntry(editor.history, row);
  for (uint32_t type : {48u, 49u, 50u}) {
    emb__copy_graph(DescriptorGraph(&editor, source, type), DescriptorGraph(&editor, row, type), false);
    const int32_t position = editor.graph_tables.PositionOf(OwnerKind(row), type);
    if (position >= 0) AppendPendingGraph(editor.history, row, uint32_t(position), false);
  }
  CommitPendingHistoryEntry(editor.history, row, "color gradient copied from %s", source->name.c_str());
  CaptureColorBase(editor.history, row);
  RefreshEmitterGraphs(editor, row, true);
  editor.notifications.Notify(kIconCopied, "Colors Copied", " Color gradient was copied to %s", row->name.c_str());
  MarkChanged(editor);
  return true;
}

// ---------------------------------------------------------------------------
// Property groups.

bool CanDropPropertyGroup(Editor &editor, const PropertyDragPayload &payload, const emb_effect_descriptor *row) {
  if (!row || !payload.rows.size) return false;
  if (IsEffect(row)) {
    const emb_effect_descriptor *current = CurrentEffect(editor);
    // Source kind 0 stands for the current effect, 1 for the selected particle emitter and 2 for
    // the selected ribbon emitter.
    if (payload.source_kind != 0 || !current || current == row) return false;
    for (uint32_t i = 0; i < payload.rows.size; ++i) {
      const uint32_t type = payload.rows.data[i].graph_type;
      // One unfit row refuses the whole group: 10, 95 and 101 pass, but a 60 among them makes the
      // effect row refuse all of them.
      if (type > kLastGlobalGraph && (type < kFirstTransformGraph || type > kNoGraph)) return false;
    }
    return true;
  }
  if (!IsEmitterRow(row)) return false;
  core::Selection &s = editor.selection;
  const emb_effect_descriptor *source = nullptr;
  if (payload.source_kind == 1 && s.HasSelectedEmitter()) source = s.GetSelectedEmitter();
  if (payload.source_kind == 2 && s.HasSelectedRibbon()) source = s.GetSelectedRibbon();
  // Another source kind, or no matching selection, leaves the source null and the drop is refused.
  // The row's type is not compared with the source's, so a particle emitter's group may go on a
  // ribbon emitter row.
  if (!source || source == row) return false;
  for (uint32_t i = 0; i < payload.rows.size; ++i)
    if (payload.rows.data[i].graph_type <= kLastGlobalGraph) return false;
  return true;
}

bool DropPropertyGroup(Editor &editor, const PropertyDragPayload &payload, emb_effect_descriptor *row) {
  if (!CanDropPropertyGroup(editor, payload, row)) return false;
  emb_effect_descriptor *current = CurrentEffect(editor);
  const bool effect_row = IsEffect(row);
  // Picks the source by the same rule as the test above, which has already ruled out a null one.
  emb_effect_descriptor *source = effect_row                 ? current
                                  : payload.source_kind == 2 ? editor.selection.GetSelectedRibbon()
                                                             : editor.selection.GetSelectedEmitter();
  // Handed to each row's copy function, and read afterwards as the list of copied properties in
  // the notification.
  emb_stream names{};
  bool heat_response = false;
  BeginPendingEntry(editor.history, row);
  for (uint32_t i = 0; i < payload.rows.size; ++i) {
    PropertyRow &copied = payload.rows.data[i];
    // Rows without a copy function are passed over; the rest of the group is still copied.
    if (!copied.copy) continue;
    // The last two arguments are the effect target and the emitter target, and exactly one of them
    // is the row. The source emitter is passed only for an emitter row.
    if (effect_row)
      copied.copy(&copied, &names, &editor, current, nullptr, row, nullptr);
    else
      copied.copy(&copied, &names, &editor, current, source, nullptr, row);
    // Only noted here, so that the costly refresh runs once after the loop and not for each row.
    if (copied.graph_type == kHeatResponseGraph) heat_response = true;
  }
  CommitPendingHistoryEntry(editor.history, row, "properties copied from %s", source->name.c_str());
  if (!effect_row) {
    if (heat_response) {
      if (row->library) emb__update_graphset_lookup(row->library, row->core.graph_set_index);
      RebuildImageTexture(editor);
      emb__update_emitter_gpu_indexes(row);
    }
    MarkLookupChanged(editor);
  }
  editor.notifications.Notify(kIconCopied, "Properties Copied", "The following properties were copied to %s:\n%s",
                              row->name.c_str(), names.data && names.size ? names.data : "");
  // Freed after Notify, which is given names.data as an argument.
  names.Destroy();
  MarkChanged(editor);
  return true;
}

// ---------------------------------------------------------------------------
// The row's drop target.

void ValueDrops(Editor &editor, emb_effect_descriptor *row) {
  // Looks at the payload in flight without accepting it, so the row tests run before
  // AcceptDragDropPayload and a row that refuses shows no drop highlight. Call this between
  // ImGui's BeginDragDropTarget and EndDragDropTarget.
  const ImGuiPayload *payload = ImGui::GetDragDropPayload();
  if (!payload || !payload->Data) return;
  // The size must match exactly before the bytes are copied into a local record, so the copy
  // cannot read past the payload.
  if (payload->IsDataType("dragging_graph") && payload->DataSize == int(sizeof(GraphDragPayload))) {
    GraphDragPayload graph;
    std::memcpy(&graph, payload->Data, sizeof graph);
    // While the mouse button is held, AcceptDragDropPayload returns null and just marks the row;
    // the drop runs once, on release.
    if (CanDropGraph(editor, graph, row) && ImGui::AcceptDragDropPayload("dragging_graph"))
      DropGraph(editor, graph, row);
  } else if (payload->IsDataType("dragging_gradient") && payload->DataSize == int(sizeof(uint64_t))) {
    uint64_t hash = 0;
    std::memcpy(&hash, payload->Data, sizeof hash);
    if (CanDropGradient(editor, hash, row) && ImGui::AcceptDragDropPayload("dragging_gradient"))
      DropGradient(editor, hash, row);
  } else if (payload->IsDataType("dragging_property_group")) {
    // The group is used in place from the editor's record, so there is no local copy as in the two
    // cases above.
    const PropertyDragPayload *group = GroupPayload(editor, payload);
    if (group && CanDropPropertyGroup(editor, *group, row) && ImGui::AcceptDragDropPayload("dragging_property_group"))
      DropPropertyGroup(editor, *group, row);
  }
}

}  // namespace emb_editor
