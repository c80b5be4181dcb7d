// Edit records of the open library (one per descriptor, keyed by editor id)
// and base snapshots: deep copies of an effect tree whose records are spare
// copies in the descriptor's own library, so that restoring is a
// record-to-record copy.
#include <algorithm>
#include <cstring>

#include "history/history_internal.h"

namespace emb_editor {

// ---------------------------------------------------------------------------
// The record map

EditRecord *EditRecordMap::Insert(const EditRecord &record) {
  // Keys stay sorted by id while values stay in order of arrival. Adding id 7 to keys 3 and 9 puts
  // its key between them, with index 2 for the record appended at the end.
  auto it =
      std::lower_bound(keys_.begin(), keys_.end(), record.id, [](const Key &k, uint64_t id) { return k.id < id; });
  // A known id is overwritten in place, so pointers to that record stay valid and see the new
  // contents.
  if (it != keys_.end() && it->id == record.id) {
    *values_[it->index] = record;
    return values_[it->index].get();
  }
  values_.push_back(std::make_unique<EditRecord>(record));
  // The stored index stays right because single values are never erased; only Clear empties the
  // vector. The key goes in after the value so that size - 1 is its position.
  keys_.insert(it, Key{record.id, uint32_t(values_.size() - 1)});
  return values_.back().get();
}

EditRecord *EditRecordMap::Find(uint64_t id) {
  auto it = std::lower_bound(keys_.begin(), keys_.end(), id, [](const Key &k, uint64_t v) { return k.id < v; });
  // The bisection stops at the first id not below the wanted one, which may be a larger one:
  // looking for 5 among 3 and 9 stops at 9.
  if (it == keys_.end() || it->id != id) return nullptr;
  return values_[it->index].get();
}

void EditRecordMap::Clear() {
  // This drops the records only. Spare library records and colour graphs must have been released
  // before, as ClearEditRecords does.
  keys_.clear();
  values_.clear();
}

// ---------------------------------------------------------------------------
// Records and indexing

EditRecord *FindEditRecord(HistoryState &state, const emb_effect_descriptor *descriptor) {
  // An id of 0 means that no record was ever assigned; the ids handed out start at 1.
  if (!descriptor || descriptor->editor_id == 0) return nullptr;
  return state.records.Find(descriptor->editor_id);
}

EditRecord *EnsureEditRecord(HistoryState &state, emb_effect_descriptor *descriptor, bool store_name) {
  // A descriptor can still carry an id whose record is gone, for instance after ClearEditRecords.
  // It then gets a fresh record under a new id.
  if (descriptor->editor_id != 0) {
    if (EditRecord *existing = state.records.Find(descriptor->editor_id)) return existing;
  }
  EditRecord record;
  record.id = state.next_id++;
  // Without store_name the path of a new record is empty until IndexDescriptorChildren writes it.
  if (store_name) record.display_path = descriptor->name.c_str();
  emb__set_descriptor_id(descriptor, record.id);
  // The record must be in the map before the capture below, which calls this function for the same
  // descriptor. If it were not found there, the two would call each other without end.
  EditRecord *stored = state.records.Insert(record);
  if (descriptor->type == embDescriptorType_emitter || descriptor->type == embDescriptorType_ribbon_emitter) {
    const uint64_t id = stored->id;
    CaptureColorBaseOf(state, descriptor);
    // Looked up again by id, since the capture works on the same map in between.
    stored = state.records.Find(id);
  }
  return stored;
}

static void SetLinks(HistoryState &state, emb_effect_descriptor *d, emb_effect_descriptor *root,
                     emb_effect_descriptor *parent, bool store_name) {
  // An existing record keeps its display path here, as store_name matters only when a record is
  // created; the links are renewed either way.
  EditRecord *record = EnsureEditRecord(state, d, store_name);
  record->root = root;
  record->parent = parent;
}

void IndexDescriptorChildren(HistoryState &state, emb_effect_descriptor *descriptor, emb_effect_descriptor *root) {
  const EditRecord *parent_record = FindEditRecord(state, descriptor);
  // Parents are handled before their children, so the parent's path is already complete: "Fire >
  // Sparks" gives "Fire > Sparks > Glow".
  const std::string parent_path = parent_record ? parent_record->display_path : std::string(descriptor->name.c_str());
  for (emb_effect_descriptor *child : descriptor->children) {
    SetLinks(state, child, root, descriptor, false);
    // Display paths are formatted through a 256-byte buffer.
    std::string path = parent_path + " > " + child->name.c_str();
    // 255 characters leave room for the terminator. Descendants build on the shortened path, so
    // below a full one they all show the same text.
    if (path.size() > 255) path.resize(255);
    // The lookup cannot fail, because SetLinks has just made sure of the record.
    state.records.Find(child->editor_id)->display_path = path;
    IndexDescriptorChildren(state, child, root);
  }
}

void IndexLibraryForEditing(HistoryState &state, emb_effect_library *library) {
  for (emb_effect_descriptor *item : library->roots) {
    SetLinks(state, item, item, nullptr, true);
    // An effect at the top level is its own root and has no parent link.
    if (item->type != embDescriptorType_folder) {
      IndexDescriptorChildren(state, item, item);
      continue;
    }
    // Effects in a folder are treated like top-level ones: each is its own root, with a null
    // parent link and a path that begins with its own name instead of the folder's.
    for (emb_effect_descriptor *child : item->children) {
      SetLinks(state, child, child, nullptr, true);
      IndexDescriptorChildren(state, child, child);
    }
  }
}

void ClearEditRecords(HistoryState &state, emb_effect_library *library) {
  // What the records own outside themselves is released first; after Clear nothing would lead to
  // the spare records or the colour graphs any more.
  state.records.ForEach([&](EditRecord &r) {
    FreeSnapshotNode(&r.base, library);
    FreeColourBase(&r);
  });
  state.records.Clear();
}

// ---------------------------------------------------------------------------
// Snapshot values

static void ReadValues(const emb_effect_descriptor *d, DescriptorValues *v) {
  v->name = d->name;
  // This also copies the descriptor's own record indexes, which CaptureBaseSnapshot replaces at
  // once. A field added here needs its counterpart in WriteValues, or a restore leaves it
  // unchanged.
  v->core = d->core;
  v->angle_offset_pitch = d->angle_offset_pitch;
  v->angle_offset_yaw = d->angle_offset_yaw;
  v->angle_offset = d->angle_offset;
  v->emitter_flags = d->emitter_flags;
  v->property_flags = d->property_flags;
  v->warmup_time = d->warmup_time;
  v->location_count = d->location_count;
  v->sizing_update_rate = d->sizing_update_rate;
  v->ribbon_flags = d->ribbon_flags;
  v->effect_flags = d->effect_flags;
  v->emitter_handle_x = d->emitter_handle_x;
  v->emitter_handle_y = d->emitter_handle_y;
  v->emitter_handle_z = d->emitter_handle_z;
  v->sort_passes = d->sort_passes;
  v->noise_base_offset_range = d->noise_base_offset_range;
  std::memcpy(v->bookmarks, d->bookmarks, sizeof(v->bookmarks));
}

// Writes the values back; the descriptor keeps its own record indexes.
static void WriteValues(const DescriptorValues &v, emb_effect_descriptor *d) {
  // The core is assigned as a whole, so the indexes are saved first and put back after. Otherwise
  // the descriptor would share the snapshot's spare records and lose them when FreeSnapshotNode
  // frees the node.
  const emb_descriptor_core_values own = d->core;
  d->core = v.core;
  d->core.graph_set_index = own.graph_set_index;
  d->core.transform_graph_set_index = own.transform_graph_set_index;
  d->core.path_index = own.path_index;
  d->core.morph_path_index = own.morph_path_index;
  d->core.properties_index = own.properties_index;
  d->core.spawn_controls_index = own.spawn_controls_index;
  d->core.reserved_index = own.reserved_index;
  d->core.particle_properties_index = own.particle_properties_index;
  d->core.max_particle_life = own.max_particle_life;  // derived
  d->name = v.name;
  d->angle_offset_pitch = v.angle_offset_pitch;
  d->angle_offset_yaw = v.angle_offset_yaw;
  d->angle_offset = v.angle_offset;
  d->emitter_flags = v.emitter_flags;
  // The hidden flag travels with these bits, so a restore can hide or show an item.
  d->property_flags = v.property_flags;
  d->warmup_time = v.warmup_time;
  d->location_count = v.location_count;
  d->sizing_update_rate = v.sizing_update_rate;
  d->ribbon_flags = v.ribbon_flags;
  d->effect_flags = v.effect_flags;
  d->emitter_handle_x = v.emitter_handle_x;
  d->emitter_handle_y = v.emitter_handle_y;
  d->emitter_handle_z = v.emitter_handle_z;
  d->sort_passes = v.sort_passes;
  d->noise_base_offset_range = v.noise_base_offset_range;
  std::memcpy(d->bookmarks, v.bookmarks, sizeof(v.bookmarks));
}

static bool Has(uint32_t index) { return index != EMB_NO_INDEX; }

// ---------------------------------------------------------------------------
// Capture and restore

bool CaptureBaseSnapshot(emb_effect_descriptor *d, HistorySnapshotNode *node) {
  emb_effect_library *lib = d->library;
  node->descriptor = d;
  node->kind = d->type;
  ReadValues(d, &node->values);
  emb_descriptor_core_values &spare = node->values.core;
  const emb_descriptor_core_values &own = d->core;
  // The values just read still name the live records. Resetting them first means that a record not
  // cloned stays absent, and FreeSnapshotNode can never free one the descriptor is using.
  spare.graph_set_index = spare.transform_graph_set_index = EMB_NO_INDEX;
  spare.path_index = spare.morph_path_index = EMB_NO_INDEX;
  spare.properties_index = spare.spawn_controls_index = spare.particle_properties_index = EMB_NO_INDEX;
  // Set before the first clone, so that a capture that fails halfway can still be released.
  node->captured = true;
  // A failed clone does not stop the capture; the remaining records and children are still taken
  // and the failure is only reported at the end.
  bool ok = true;
  // Effects below a root share its graph set; the set is copied all the same.
  if (Has(own.graph_set_index)) {
    spare.graph_set_index = emb__clone_graph_set(lib, own.graph_set_index, lib);
    ok &= Has(spare.graph_set_index);
  }
  if (Has(own.transform_graph_set_index)) {
    spare.transform_graph_set_index = emb__clone_graph_set(lib, own.transform_graph_set_index, lib);
    ok &= Has(spare.transform_graph_set_index);
  }
  if (Has(own.spawn_controls_index)) {
    spare.spawn_controls_index = emb__clone_spawn_controls(lib, own.spawn_controls_index, lib);
    ok &= Has(spare.spawn_controls_index);
  }
  if (Has(own.properties_index)) {
    // The same index field refers to different tables for ribbon emitters and emitters, so the
    // type has to choose the matching clone call. RestoreRecords makes the same choice.
    spare.properties_index = d->type == embDescriptorType_ribbon_emitter
                                 ? emb__clone_ribbon_properties(lib, own.properties_index, lib)
                                 : emb__clone_emitter_properties(lib, own.properties_index, lib);
    ok &= Has(spare.properties_index);
  }
  if (Has(own.particle_properties_index)) {
    spare.particle_properties_index = emb__clone_particle_properties(lib, own.particle_properties_index, lib);
    ok &= Has(spare.particle_properties_index);
  }
  if (Has(own.path_index)) {
    spare.path_index = emb__clone_emitter_path(lib, own.path_index, lib);
    ok &= Has(spare.path_index);
  }
  if (Has(own.morph_path_index)) {
    spare.morph_path_index = emb__clone_emitter_path(lib, own.morph_path_index, lib);
    ok &= Has(spare.morph_path_index);
  }
  node->children.reserve(d->children.size);
  for (emb_effect_descriptor *child : d->children) {
    node->children.emplace_back();
    // The pointer to the new node is used only during this call, so later growth of the vector
    // does no harm.
    ok &= CaptureBaseSnapshot(child, &node->children.back());
  }
  return ok;
}

static void CopyGraphSet(emb_effect_library *lib, uint32_t from, uint32_t to) {
  // Both sides must exist: a set that the descriptor gained or lost since the capture is left
  // alone.
  if (!Has(from) || !Has(to)) return;
  emb__copy_graph_set(lib->graph_sets.at(from), lib->graph_sets.at(to));
}

static void CopyPath(emb_effect_library *lib, uint32_t from, uint32_t to) {
  if (!Has(from) || !Has(to)) return;
  emb_emitter_path *target = lib->emitter_paths.at(to);
  emb__copy_path(lib->emitter_paths.at(from), target);
  // The nodes are built after the copy, so that they match the path just restored.
  emb__build_path_nodes(target);
}

static void RestoreRecords(const HistorySnapshotNode &node, emb_effect_descriptor *d) {
  emb_effect_library *lib = d->library;
  const emb_descriptor_core_values &spare = node.values.core;
  // Contents are copied into the records the descriptor already has. Its indexes do not change, so
  // whatever refers to a record by index stays valid, and the spares remain for the next restore.
  const emb_descriptor_core_values &own = d->core;
  CopyGraphSet(lib, spare.graph_set_index, own.graph_set_index);
  CopyGraphSet(lib, spare.transform_graph_set_index, own.transform_graph_set_index);
  if (Has(spare.spawn_controls_index) && Has(own.spawn_controls_index))
    lib->spawn_controls[own.spawn_controls_index] = lib->spawn_controls[spare.spawn_controls_index];
  if (Has(spare.properties_index) && Has(own.properties_index)) {
    if (d->type == embDescriptorType_ribbon_emitter)
      lib->ribbon_properties[own.properties_index] = lib->ribbon_properties[spare.properties_index];
    else
      emb__copy_emitter_properties(lib, &lib->emitter_properties[spare.properties_index],
                                   &lib->emitter_properties[own.properties_index]);
  }
  if (Has(spare.particle_properties_index) && Has(own.particle_properties_index))
    lib->particle_properties[own.particle_properties_index] = lib->particle_properties[spare.particle_properties_index];
  CopyPath(lib, spare.path_index, own.path_index);
  CopyPath(lib, spare.morph_path_index, own.morph_path_index);
}

void RestoreBaseSnapshot(HistoryState &state, const HistorySnapshotNode &node) {
  emb_effect_descriptor *d = node.descriptor;
  // A node without a capture is skipped together with everything below it.
  if (!d || !node.captured) return;
  RestoreRecords(node, d);
  WriteValues(node.values, d);
  // The restored image hash may name an image replaced since the snapshot:
  // the emitter draws the image its hash names now (else the default).
  const bool emitter = d->type == embDescriptorType_emitter || d->type == embDescriptorType_ribbon_emitter;
  if (emitter && Has(d->core.spawn_controls_index) && state.refresh) state.refresh->RelinkEmitterImage(d);
  // The walk follows the snapshot and not the live tree, so the values of children missing from
  // the snapshot are not touched.
  for (const HistorySnapshotNode &child : node.children) RestoreBaseSnapshot(state, child);
  // The order is put back after the children's values; fewer than two nodes define no order.
  if (node.children.size() >= 2) {
    std::vector<const emb_effect_descriptor *> order;
    for (const HistorySnapshotNode &child : node.children) order.push_back(child.descriptor);
    ReorderChildren(d, order.data(), uint32_t(order.size()));
  }
}

void FreeSnapshotNode(HistorySnapshotNode *node, emb_effect_library *library) {
  for (HistorySnapshotNode &child : node->children) FreeSnapshotNode(&child, library);
  node->children.clear();
  // Without a library only the bookkeeping is cleared. The record type comes from the node's own
  // kind, so the descriptor is not read here and may already be gone.
  if (library && node->captured) {
    const emb_descriptor_core_values &spare = node->values.core;
    emb__free_library_records(library, node->kind, &spare);
  }
  // With the flag cleared, a second call on the node releases nothing.
  node->captured = false;
  node->descriptor = nullptr;
}

// Depth-first search of a snapshot for the node of a descriptor; also gives
// the node's parent node.
static HistorySnapshotNode *FindNode(HistorySnapshotNode *root, const emb_effect_descriptor *d,
                                     HistorySnapshotNode **parent_out) {
  // The stack holds pairs of node and parent, the root with a null parent. The pointers lead into
  // the children vectors and end with the next change to those.
  std::vector<std::pair<HistorySnapshotNode *, HistorySnapshotNode *>> stack{{root, nullptr}};
  while (!stack.empty()) {
    auto [node, parent] = stack.back();
    stack.pop_back();
    if (node->descriptor == d) {
      if (parent_out) *parent_out = parent;
      return node;
    }
    for (HistorySnapshotNode &child : node->children) stack.push_back({&child, node});
  }
  return nullptr;
}

bool AddToBaseSnapshot(HistoryState &state, emb_effect_descriptor *added, emb_effect_descriptor *root_effect) {
  EditRecord *record = FindEditRecord(state, root_effect);
  if (!record || !record->base.captured || !added->parent) return false;
  HistorySnapshotNode *parent = FindNode(&record->base, added->parent, nullptr);
  if (!parent) return false;
  // Growing this vector may move the nodes beside the new one, so pointers to them from before are
  // stale; the parent node itself stays where it is.
  parent->children.emplace_back();
  HistorySnapshotNode &node = parent->children.back();
  CaptureBaseSnapshot(added, &node);
  // Only the snapshot's copy is hidden, while the live item stays as it is. Going back to a step
  // before the item was added therefore hides it, since a restore starts from these flags.
  node.values.property_flags |= kHiddenFlag;
  return true;
}

bool RemoveFromBaseSnapshot(HistoryState &state, emb_effect_descriptor *descriptor, uint64_t root_record_id) {
  EditRecord *record = state.records.Find(root_record_id);
  if (!record || !record->base.captured) return false;
  HistorySnapshotNode *parent = nullptr;
  HistorySnapshotNode *node = FindNode(&record->base, descriptor, &parent);
  // The snapshot's root has no parent node and cannot be removed here.
  if (!node || !parent) return false;
  emb_effect_library *library = descriptor->library;
  FreeSnapshotNode(node, library);
  // The position is the node's distance from the start of the vector, so it must be worked out
  // before anything else changes that vector.
  parent->children.erase(parent->children.begin() + (node - parent->children.data()));
  // Read while the descriptor still exists; it is freed at the end of the function.
  emb_effect_descriptor *owner = descriptor->parent;
  if (owner) {
    auto &kids = owner->children;
    uint32_t at = kids.index_of(&*std::find(kids.begin(), kids.end(), descriptor));
    if (at != UINT32_MAX) {
      // Closes the gap: removing position 1 of 5 moves 5 - 1 - 1 = 3 pointers down by one.
      std::memmove(kids.data + at, kids.data + at + 1, sizeof(kids.data[0]) * (kids.size - at - 1));
      kids.size--;
    }
    emb__reindex_children(owner);
  }
  // Freed only once its parent no longer lists it, so the reindexing above does not meet a freed
  // child.
  emb__free_effect_descriptor(descriptor);
  return true;
}

void ReorderChildren(emb_effect_descriptor *parent, const emb_effect_descriptor *const *order, uint32_t count) {
  auto &kids = parent->children;
  if (kids.size <= 1) return;
  std::vector<emb_effect_descriptor *> list;
  auto is_child = [&](const emb_effect_descriptor *d) { return std::find(kids.begin(), kids.end(), d) != kids.end(); };
  // Entries that are no longer children of this parent are dropped, as a recorded order may be
  // older than the tree.
  for (uint32_t i = 0; i < count; ++i)
    if (is_child(order[i])) list.push_back(const_cast<emb_effect_descriptor *>(order[i]));
  // Children the order does not name follow at the end in their present sequence: order A, B
  // applied to B, C, A gives A, B, C.
  for (emb_effect_descriptor *d : kids)
    if (std::find(list.begin(), list.end(), d) == list.end()) list.push_back(d);
  // A recorded order that names a child twice gives a longer list.
  if (list.size() != kids.size) return;
  std::copy(list.begin(), list.end(), kids.begin());
  emb__reindex_children(parent);
}

}  // namespace emb_editor
