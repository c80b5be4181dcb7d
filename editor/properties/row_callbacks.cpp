// The callbacks the tables name that belong to the tables themselves: the
// spacer row, the group-end flushes of queued graph edits, the colour-ramp
// refresh after a blend graph edit and the morph-path copy.
#include "app/editor.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "imgui.h"
#include "library/cloning_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "lookup/lookup_internal.h"
#include "properties/properties_internal.h"

namespace emb_editor {

namespace {

bool IsRibbonWithMainPath(const emb_effect_descriptor *d) {
  return d && d->type == embDescriptorType_ribbon_emitter && emb__get_descriptor_path(d);
}

// Hands every queued event to the history against its owner, then empties
// the list so that later groups of the frame do not record them again.
void Flush(Editor *editor, emb_effect_descriptor *owner, emb_vector<GraphEditEvent> *graph_edits,
           bool refresh_ribbon_paths) {
  if (!graph_edits) return;
  for (uint32_t i = 0; i < graph_edits->size; ++i) {
    const GraphEditEvent event = (*graph_edits)[i];
    if (!editor) continue;
    if (refresh_ribbon_paths && editor->property_hooks.refresh_selected_ribbon_paths)
      editor->property_hooks.refresh_selected_ribbon_paths(editor);
    if (editor->property_hooks.record_graph_edit) editor->property_hooks.record_graph_edit(editor, owner, event);
  }
  if (graph_edits->data) graph_edits->size = 0;
}

}  // namespace

// --- Layout rows.

PropertyRect PathSettingsSpacer(PropertyRow *, Editor *, emb_effect_descriptor *, emb_effect_descriptor *,
                                emb_vector<GraphEditEvent> *) {
  if (ImGui::GetCurrentContext()) ImGui::Dummy(ImVec2(0.0f, 5.0f));
  return PropertyRect{};
}

// --- Group-end callbacks.

PropertyRect FlushEffectGraphEdits(PropertyRow *, Editor *editor, emb_effect_descriptor *effect,
                                   emb_effect_descriptor *, emb_vector<GraphEditEvent> *graph_edits) {
  Flush(editor, effect, graph_edits, false);
  return PropertyRect{};
}

PropertyRect FlushGraphEdits(PropertyRow *, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *emitter,
                             emb_vector<GraphEditEvent> *graph_edits) {
  Flush(editor, emitter, graph_edits, false);
  return PropertyRect{};
}

PropertyRect FlushPathGraphEdits(PropertyRow *, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *emitter,
                                 emb_vector<GraphEditEvent> *graph_edits) {
  Flush(editor, emitter, graph_edits, IsRibbonWithMainPath(emitter));
  return PropertyRect{};
}

// --- Colour ramp and morph path.

void RefreshColorRampAfterGraphEdit(Editor &editor, emb_effect_descriptor *descriptor, emb_graph *graph) {
  if (!descriptor || !descriptor->library) return;
  if (graph && graph->nodes.size) emb__settle_graph_node(graph, &graph->nodes[0]);
  emb__update_graphset_lookup(descriptor->library, descriptor->core.graph_set_index);
  if (editor.property_hooks.rebuild_image_texture) editor.property_hooks.rebuild_image_texture(&editor);
  emb__update_emitter_gpu_indexes(descriptor);
  if (editor.property_hooks.upload_library_gpu_data)
    editor.property_hooks.upload_library_gpu_data(&editor, descriptor->library);
  if (descriptor->type == embDescriptorType_ribbon_emitter) {
    if (emb__get_descriptor_path(descriptor) && editor.property_hooks.refresh_selected_ribbon_paths)
      editor.property_hooks.refresh_selected_ribbon_paths(&editor);
    if (editor.property_hooks.mark_lookup_data_changed) editor.property_hooks.mark_lookup_data_changed(&editor);
  }
}

int32_t DuplicateEmitterPath(emb_effect_descriptor *emitter) {
  if (!emitter || !emitter->library) return -1;
  const emb_emitter_path *source = emb__get_descriptor_path(emitter);
  if (!source) return -1;
  emb_effect_library *library = emitter->library;
  // Adding a path may grow the path buckets' list, which stage updates read.
  emb_library_hold hold(library);
  const uint32_t index = emb__add_emitter_path(library);
  emb_emitter_path *copy = library->emitter_paths.at(index);
  if (index == EMB_NO_INDEX || !copy) return -1;
  if (!emb__copy_path(source, copy)) return -1;
  emb__build_path_nodes(copy);
  return int32_t(index);
}

}  // namespace emb_editor
