// Undo and redo: moving an effect's history to an entry writes the base
// snapshot back over the effect tree, replays entries 1 to the target, each
// by its kind through the runtime's library-text line appliers, and then
// refreshes every structure derived from the effect and puts the selection
// back.
#include <algorithm>
#include <cstring>
#include <string>

#include "history/history_internal.h"
#include "lookup/lookup_internal.h"

namespace emb_editor {

// ---------------------------------------------------------------------------
// Shared helpers

bool IsLiveDescriptor(const emb_effect_descriptor *d) { return d && emb__is_descriptor(d); }
bool IsHiddenDescriptor(const emb_effect_descriptor *d) { return (d->property_flags & kHiddenFlag) != 0; }

emb_emitter_path *DescriptorPath(const emb_effect_descriptor *d, bool morph) {
  if (!d || !d->library) return nullptr;
  const uint32_t index = morph ? d->core.morph_path_index : d->core.path_index;
  return index == EMB_NO_INDEX ? nullptr : d->library->emitter_paths.at(index);
}

std::vector<std::string> SnapshotLines(const std::string &snapshot) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < snapshot.size()) {
    size_t end = snapshot.find('\n', start);
    if (end == std::string::npos) end = snapshot.size();
    if (end > start) lines.push_back(snapshot.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

emb_graph *GraphForKey(emb_effect_descriptor *d, const char *key) {
  bool transform = false;
  uint32_t position = 0;
  if (!emb__find_graph_for_key(d->type, key, &transform, &position)) return nullptr;
  emb_graph_set *set = DescriptorGraphSet(d, transform);
  return set ? set->graphs.at(position) : nullptr;
}

namespace {

// Splits a line into fields (each cut to 255 characters).
struct Fields {
  emb_vector<emb_str256> list = {};
  ~Fields() { list.free(); }
  Fields(const Fields &) = delete;
  Fields() = default;
  const emb_vector<emb_str256> *Split(const std::string &line, char delimiter) {
    list.clear();
    emb__split_string(line.data(), uint32_t(line.size()), &list, delimiter);
    return &list;
  }
  uint32_t Size() const { return list.size; }
  const char *operator[](uint32_t i) const { return list[i].c_str(); }
};

// The first comma-separated field of a line.
std::string FirstField(const std::string &line) { return line.substr(0, line.find(',')); }

void ReplaceNodes(emb_emitter_path *path, const std::vector<emb_path_node> &nodes) {
  if (!path->nodes.reserve(uint32_t(nodes.size()))) return;
  path->nodes.resize(uint32_t(nodes.size()));
  if (!nodes.empty()) std::copy(nodes.begin(), nodes.end(), path->nodes.data);
  emb__build_path_nodes(path);
}

// Points the descriptor's main path index at another path while line
// appliers run (path settings reach the path the index names).
class PathRedirect {
 public:
  PathRedirect(emb_effect_descriptor *d, bool morph) : d_(d), saved_(d->core.path_index) {
    if (morph && d->core.morph_path_index != EMB_NO_INDEX) d->core.path_index = d->core.morph_path_index;
  }
  ~PathRedirect() { d_->core.path_index = saved_; }

 private:
  emb_effect_descriptor *d_;
  uint32_t saved_;
};

bool IsEmitter(const emb_effect_descriptor *d) { return HasColourGraphs(d); }

void ClearGraphsOf(emb_effect_descriptor *d, const std::vector<std::string> &lines) {
  for (const std::string &line : lines) {
    if (line.find('=') != std::string::npos) continue;
    if (emb_graph *g = GraphForKey(d, FirstField(line).c_str())) emb__remove_graph_nodes(g);
  }
}

// Kind 1 with a graph index: the graph (three for the colour graphs) is
// emptied before its lines are applied.
void ClearIndexedGraph(const HistoryEntry &e) {
  const bool transform = e.transform_graph || (e.graph_type >= embGraphType_transform_roll &&
                                               e.graph_type <= embGraphType_transform_translate_z);
  emb_graph_set *set = DescriptorGraphSet(e.descriptor, transform);
  if (!set) return;
  const uint32_t count = !transform && e.graph_type == embGraphType_overtime_red ? 3 : 1;
  for (uint32_t i = 0; i < count; ++i)
    if (emb_graph *g = set->graphs.at(uint32_t(e.graph_index) + i)) emb__remove_graph_nodes(g);
}

// Kinds 0, 1 and 2: the snapshot's lines, once per path the selector names.
void ApplyLinePasses(const HistoryEntry &e, const std::vector<std::string> &lines) {
  emb_effect_descriptor *d = e.descriptor;
  Fields fields;
  const int passes = e.path_selector == kBothPaths ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const bool morph = e.path_selector == kMorphPath || (e.path_selector == kBothPaths && pass == 1);
    PathRedirect redirect(d, morph);
    bool path_key = false;
    for (const std::string &line : lines) {
      if (e.kind == kEntryGraphNodes) {
        emb__assign_graph_line(d, fields.Split(line, ','));
      } else if (e.kind == kEntryGraphSettings) {
        emb__assign_graph_settings_line(d, fields.Split(line, ','));
      } else {
        emb__assign_key_value_text(d, line.c_str());
        path_key |= line.rfind("path_", 0) == 0;
      }
    }
    if (path_key)
      if (emb_emitter_path *path = DescriptorPath(d, false)) emb__build_path_nodes(path);
  }
}

void ReplayValuesOrGraphs(HistoryState &state, const HistoryEntry &e, bool *refresh_life) {
  emb_effect_descriptor *d = e.descriptor;
  if (e.snapshot.empty() && e.kind != kEntryPathNodes) return;
  if (e.kind == kEntryPathNodes) {
    if (!DescriptorPath(d, false)) return;
    const bool morph = e.path_selector == kMorphPath && DescriptorPath(d, true);
    ReplaceNodes(DescriptorPath(d, morph), e.main_nodes);
    return;
  }
  const std::vector<std::string> lines = SnapshotLines(e.snapshot);
  if (e.kind == kEntryGraphNodes) {
    // Every graph the entry names is emptied once, before any of its lines
    // is applied.
    if (e.graph_index < 0)
      ClearGraphsOf(d, lines);
    else
      ClearIndexedGraph(e);
  }
  ApplyLinePasses(e, lines);
  if (e.relink_image && state.refresh) state.refresh->RelinkEmitterImage(d);
  if (IsEmitter(d) && (e.graph_type == embGraphType_base_life || e.graph_type == embGraphType_variation_life))
    emb__update_emitter_max_life(d);
  else if (d->type == embDescriptorType_effect)
    *refresh_life = true;
  if (e.recapture_colour_base) CaptureColorBase(state, d);
}

void ReplayEmitterSnapshot(HistoryState &state, const HistoryEntry &e, bool *refresh_life) {
  emb_effect_descriptor *d = e.descriptor;
  const std::vector<std::string> lines = SnapshotLines(e.snapshot);
  ClearGraphsOf(d, lines);
  Fields fields;
  auto apply_values = [&](bool graphs) {
    for (const std::string &line : lines) {
      if (line.find('=') != std::string::npos)
        emb__assign_key_value_text(d, line.c_str());
      else if (graphs)
        emb__assign_graph_line(d, fields.Split(line, ','));
    }
  };
  apply_values(true);
  if (!e.main_nodes.empty() && DescriptorPath(d, false)) {
    const bool morph = e.path_selector == kMorphPath && DescriptorPath(d, true);
    ReplaceNodes(DescriptorPath(d, morph), e.main_nodes);
  }
  if (!e.morph_nodes.empty() && DescriptorPath(d, true)) {
    // The value lines were read from the main path; they reach the morph
    // path too only when the step says its lines are for both paths.
    if (e.path_selector == kBothPaths) {
      PathRedirect redirect(d, true);
      apply_values(false);
    }
    ReplaceNodes(DescriptorPath(d, true), e.morph_nodes);
  }
  if (e.relink_image && state.refresh) state.refresh->RelinkEmitterImage(d);
  if (IsEmitter(d))
    emb__update_emitter_max_life(d);
  else if (d->type == embDescriptorType_effect)
    *refresh_life = true;
  if (e.recapture_colour_base) CaptureColorBase(state, d);
}

// The noise section of a kind 7 entry, from its marker line on.
void ReplayNoiseSettings(emb_effect_descriptor *d, const std::vector<std::string> &lines, size_t start) {
  Fields fields;
  for (size_t i = start; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    if (line.find('=') != std::string::npos || fields.Split(line, ',')->size < 2) continue;
    if (emb_graph *g = GraphForKey(d, fields[0])) emb__remove_graph_nodes(g);
  }
  for (size_t i = start; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    if (line.find('=') != std::string::npos) {
      if (fields.Split(line, '=')->size == 2) emb__assign_key_value_line(d, &fields.list);
    } else if (fields.Split(line, ',')->size > 1) {
      emb__assign_graph_line(d, &fields.list);
    }
  }
}

void ClearForces(emb_effect_descriptor *d) {
  emb_emitter_properties *p = d->library->emitter_properties.at(d->core.properties_index);
  if (!p) return;
  for (int32_t slot = int32_t(p->force_count) - 1; slot >= 0; --slot) emb__remove_force(d, slot);
}

void ReplayForces(const HistoryEntry &e) {
  emb_effect_descriptor *d = e.descriptor;
  if (d->type != embDescriptorType_emitter) return;
  ClearForces(d);
  const std::vector<std::string> lines = SnapshotLines(e.snapshot);
  Fields fields;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    if (line == "emitter_noise_settings") {
      ReplayNoiseSettings(d, lines, i + 1);
      return;
    }
    fields.Split(line, ',');
    if (fields.Size() < 2) continue;
    const std::string first = fields[0];
    if (first == "force" || first == "force2" || first == "force3")
      emb__assign_force_line(d, &fields.list);
    else if (line.find('=') != std::string::npos)
      emb__assign_force_graph_settings(d, &fields.list);
    else
      emb__assign_force_graph_line(d, &fields.list);
  }
}

void UpdateMaxLifeOfVisibleChildren(emb_effect_descriptor *effect) {
  for (emb_effect_descriptor *child : effect->children)
    if (!IsHiddenDescriptor(child) && IsEmitter(child)) emb__update_emitter_max_life(child);
}

}  // namespace

void ReplayHistoryEntries(HistoryState &state, const EditRecord &record, int32_t target,
                          emb_effect_descriptor *effect) {
  bool refresh_life = false;
  for (int32_t i = 1; i <= target; ++i) {
    const HistoryEntry &e = record.history[size_t(i)];
    if (!IsLiveDescriptor(e.descriptor)) continue;
    switch (e.kind) {
      case kEntryHue:
        ApplyHueSaturation(state, e.descriptor, e.hue, e.saturation);
        if (EditRecord *r = FindEditRecord(state, e.descriptor)) r->hue = e.hue, r->saturation = e.saturation;
        break;
      case kEntryChildrenMoved:
        if (e.descriptor->parent && !e.order.empty())
          ReorderChildren(e.descriptor->parent, e.order.data(), uint32_t(e.order.size()));
        break;
      case kEntryForcesAndNoise: ReplayForces(e); break;
      case kEntryEmitterSnapshot: ReplayEmitterSnapshot(state, e, &refresh_life); break;
      default: ReplayValuesOrGraphs(state, e, &refresh_life); break;
    }
  }
  if (refresh_life && effect) UpdateMaxLifeOfVisibleChildren(effect);
}

// ---------------------------------------------------------------------------
// Restore

namespace {

template <class F>
void VisitChildren(emb_effect_descriptor *d, F &&f) {
  for (emb_effect_descriptor *child : d->children) {
    f(child);
    VisitChildren(child, f);
  }
}

void RefreshDerivedData(HistoryState &state, emb_effect_descriptor *effect) {
  if (state.refresh) state.refresh->RestoreSpawnMaps(effect);
  if (emb__refresh_descriptor_color_ramps(effect) && state.refresh) state.refresh->RestartPreview(effect);
  emb__update_graphs_easing(effect, true);
  VisitChildren(effect, [](emb_effect_descriptor *d) {
    if (IsEmitter(d)) emb__update_emitter_lookup_data(d);
  });
  emb__update_emitters_flags(effect);
  VisitChildren(effect, [](emb_effect_descriptor *d) {
    if (d->type == embDescriptorType_effect) emb__update_emitters_flags(d);
  });
}

// What the library's path index depends on in one effect tree: the items,
// their names and whether they are shown.
std::string PathSignature(const emb_effect_descriptor *d) {
  std::string signature;
  signature.append(reinterpret_cast<const char *>(&d), sizeof(d));
  signature += IsHiddenDescriptor(d) ? 'h' : 'v';
  signature += d->name.c_str();
  signature += '\0';
  for (const emb_effect_descriptor *child : d->children) signature += PathSignature(child);
  return signature;
}

// The path index is rebuilt (a walk of the whole library) only when the
// restore renamed, showed, hid or moved an item of the effect.
void RelinkAndUpload(HistoryState &state, emb_effect_descriptor *effect, const std::string &paths_before) {
  if (PathSignature(effect) != paths_before) emb__update_library_path_index(effect->library);
  emb__update_paired_emitters(effect);
  VisitChildren(effect, [](emb_effect_descriptor *d) {
    if (d->type == embDescriptorType_effect) emb__update_paired_emitters(d);
  });
  if (state.refresh) state.refresh->RebuildImageTexture();
  emb__update_effect_gpu_indexes(effect);
  if (state.refresh) {
    state.refresh->UploadLibrary(effect->library);
    state.refresh->RestartPreview(effect);
  }
}

// Whether the curve editor opens the graph with its uniform-size lane.
bool UniformGraph(const emb_effect_descriptor *d, uint32_t graph_type) {
  if (d->type == embDescriptorType_effect) return (d->effect_flags & embEffectFlag_global_uniform_size) != 0;
  if ((graph_type == embGraphType_base_width || graph_type == embGraphType_variation_width) &&
      (d->emitter_flags & embEmitterFlag_base_uniform_size))
    return true;
  return graph_type == embGraphType_overtime_width && (d->emitter_flags & embEmitterFlag_lifetime_uniform_size);
}

void Select(HistoryState &state, emb_effect_descriptor *d) {
  state.selected = d;
  if (!state.refresh) return;
  const EditRecord *record = FindEditRecord(state, d);
  state.refresh->SelectItem(d, IsEmitter(d) && record ? record->parent : nullptr);
}

// The selection stays when it is still visible; else the entry's own item
// (its graph opened in the curve editor), else the effect.
void PutSelectionBack(HistoryState &state, emb_effect_descriptor *selected, const HistoryEntry &target,
                      emb_effect_descriptor *effect) {
  if (IsLiveDescriptor(selected) && !IsHiddenDescriptor(selected)) {
    Select(state, selected);
    return;
  }
  emb_effect_descriptor *d = target.descriptor;
  if (IsLiveDescriptor(d) && !IsHiddenDescriptor(d)) {
    Select(state, d);
    if (!state.refresh) return;
    if (target.graph_index < 0)
      state.refresh->ClearGraphSelection();
    else
      state.refresh->SelectGraphForEditing(target.graph_type, emb__get_effect_graph_set_index(d, target.graph_type),
                                           UniformGraph(d, target.graph_type));
    return;
  }
  if (state.refresh) state.refresh->ClearGraphSelection();
  Select(state, effect);
}

}  // namespace

bool RestoreHistoryEntry(HistoryState &state, emb_effect_descriptor *effect, int32_t index) {
  EditRecord *record = FindEditRecord(state, effect);
  if (!record || index < 0 || index >= int32_t(record->history.size()) || !record->base.captured) return false;
  const uint64_t record_id = record->id;
  if (state.refresh) state.refresh->CompleteStageUpdate();
  emb_effect_descriptor *selected = state.selected;
  const std::string paths_before = PathSignature(effect);
  state.image_usage_request = 1;
  emb__reindex_children(effect);
  RestoreBaseSnapshot(state, record->base);
  CaptureColorBase(state, effect);
  record = state.records.Find(record_id);
  ReplayHistoryEntries(state, *record, index, effect);
  RefreshDerivedData(state, effect);
  record = state.records.Find(record_id);
  bool hue_replayed = false;
  for (int32_t i = 1; i <= index; ++i) hue_replayed |= record->history[size_t(i)].kind == kEntryHue;
  // Without a replayed hue step the colours are those just restored and
  // replayed, and the colour base was taken from them: only the stored hue
  // goes back to 0 (computing the colours again from the base would lose
  // replayed colour steps and add rounding).
  if (!hue_replayed) {
    record->hue = 0;
    record->saturation = 1;
  }
  IndexDescriptorChildren(state, effect, effect);  // new children get records
  RelinkAndUpload(state, effect, paths_before);
  record = state.records.Find(record_id);
  if (!IsLiveDescriptor(record->root)) record->root = emb__get_root_effect(effect);
  record->current_index = index;
  for (HistoryEntry &e : record->history) e.is_current = false;
  HistoryEntry &target = record->history[size_t(index)];
  target.is_current = true;
  // Every item of the rebuilt tree has its insights rebuilt when next shown.
  state.records.ForEach([effect](EditRecord &r) {
    if (r.root == effect) r.insights_stale = 1;
  });
  record->insights_stale = 1;
  if (state.refresh) state.refresh->MarkLookupDataChanged();
  PutSelectionBack(state, selected, target, effect);
  MarkNeedsRecording(state);
  if (state.path_edit_mode != 0 && state.refresh) state.refresh->ValidatePathSelection();
  return true;
}

bool Undo(HistoryState &state, emb_effect_descriptor *effect) {
  const EditRecord *record = FindEditRecord(state, effect);
  if (!record || record->current_index < 1) return false;
  return RestoreHistoryEntry(state, effect, record->current_index - 1);
}

bool Redo(HistoryState &state, emb_effect_descriptor *effect) {
  const EditRecord *record = FindEditRecord(state, effect);
  if (!record || record->current_index + 1 >= int32_t(record->history.size())) return false;
  return RestoreHistoryEntry(state, effect, record->current_index + 1);
}

}  // namespace emb_editor
