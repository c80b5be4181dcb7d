// History entries of an effect: the state hash, appending, cutting the redo
// steps, final removal of deleted items, the initial revision, the saved
// revision and deleting a history.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "history/history_internal.h"
#include "lookup/lookup_internal.h"

namespace emb_editor {

// ---------------------------------------------------------------------------
// Entries and their text

emb_graph_set *DescriptorGraphSet(const emb_effect_descriptor *d, bool transform) {
  // Either a null descriptor or one without a library yields null, so callers test the result
  // instead of the descriptor.
  if (!d || !d->library) return nullptr;
  return d->library->graph_sets.at(transform ? d->core.transform_graph_set_index : d->core.graph_set_index);
}

// The blank that the other entry makers start from. With kNoGraphType set, an entry names no graph
// until a recorder fills in the graph fields.
HistoryEntry MakeValueEntry(emb_effect_descriptor *descriptor) {
  HistoryEntry e;
  e.descriptor = descriptor;
  e.kind = kEntryPropertyValues;
  e.graph_type = kNoGraphType;
  return e;
}

HistoryEntry MakeGraphEntry(emb_effect_descriptor *descriptor) {
  HistoryEntry e = MakeValueEntry(descriptor);
  e.kind = kEntryGraphNodes;
  return e;
}

// Adds one "key=value" line, ended by a newline. The value is read from the descriptor at this
// moment, so the edit must already be applied when this is called.
void AppendSnapshotValue(const emb_effect_descriptor *descriptor, HistoryEntry *entry, const char *key) {
  emb_str256 text;
  emb__get_property_text(&text, descriptor, key);
  entry->snapshot += key;
  entry->snapshot += '=';
  entry->snapshot += text.c_str();
  entry->snapshot += '\n';
}

static std::string GraphText(const emb_effect_descriptor *d, const emb_graph *graph) {
  emb_stream stream = {};
  emb__add_graph_nodes_to_stream(d, &stream, graph, true);
  // The last byte counted in stream.size is left out of the text, and an empty stream gives an
  // empty string. The copy has to be made before the buffer is freed.
  std::string text = stream.data && stream.size > 0 ? std::string(stream.data, size_t(stream.size - 1)) : "";
  emb__free_stream_buffer(&stream);
  return text;
}

void AppendSnapshotGraph(const emb_effect_descriptor *descriptor, HistoryEntry *entry, uint32_t index, bool transform) {
  emb_graph_set *set = DescriptorGraphSet(descriptor, transform);
  const emb_graph *graph = set ? set->graphs.at(index) : nullptr;
  if (!graph) return;
  // The text accumulates over repeated calls, but these three fields are overwritten each time. A
  // caller that adds several graphs is left with the last one's index and type, and has to set
  // them again if it wants another.
  entry->graph_index = int32_t(index);
  entry->graph_type = graph->type;
  entry->transform_graph = transform;
  // The red type and the two types after it count as colour graphs. The flag is only ever set
  // here, so one colour graph among several is enough to keep it on.
  if (!transform && graph->type >= embGraphType_overtime_red && graph->type < embGraphType_overtime_red + 3)
    entry->recapture_colour_base = true;
  entry->snapshot += GraphText(descriptor, graph);
}

// ---------------------------------------------------------------------------
// State hash

static void Feed(emb_hasher *h, const void *bytes, uint64_t size) { emb__hasher_update(h, bytes, size); }

// A graph's node count goes in ahead of its nodes, so values cannot slide from one graph into the
// next and hash alike. A graph with two nodes feeds 4 + 2 * 28 + 28 = 88 bytes.
static void FeedGraphSet(emb_hasher *h, const emb_graph_set *set) {
  if (!set) return;
  for (const emb_graph &g : set->graphs) {
    // The node values the graph's text lines hold, as raw numbers (the
    // text itself costs a formatted print per number).
    const uint32_t count = g.nodes.size;
    Feed(h, &count, 4);
    for (uint32_t i = 0; i < count; ++i) {
      const emb_graph_node &n = g.nodes[i];
      const float values[6] = {n.frame, n.value, n.left_x, n.left_y, n.right_x, n.right_y};
      // Only bit 0 of the node flags takes part. A change in the other bits alone leaves the hash
      // as it was and makes no history step.
      const uint32_t curve = n.flags & 1u;
      Feed(h, values, sizeof(values));
      Feed(h, &curve, 4);
    }
    const float osc[4] = {g.oscillator_frequency, g.oscillator_amplitude, g.oscillator_offset_x, g.oscillator_offset_y};
    Feed(h, &g.easing_type, 4);
    Feed(h, &g.flags, 4);
    Feed(h, osc, sizeof(osc));
    Feed(h, &g.oscillator_type, 4);
  }
}

static void FeedPath(emb_hasher *h, const emb_effect_descriptor *d, uint32_t index) {
  if (index == EMB_NO_INDEX) return;
  const emb_emitter_path *path = d->library->emitter_paths.at(index);
  if (!path) return;
  // The settings (the record before its derived length and node list), then
  // the control nodes.
  Feed(h, path, offsetof(emb_emitter_path, length));
  // The count is fed even when it is zero, while the node array is read only when it holds
  // something.
  const uint32_t count = path->nodes.size;
  Feed(h, &count, 4);
  if (count > 0) Feed(h, path->nodes.data, uint64_t(count) * sizeof(emb_path_node));
}

// Walks the descriptor and then its children, so an edit deep inside an emitter changes the hash
// of the effect above it. State that is not fed here is invisible to AddHistoryEntry: an edit to
// it alone is taken for no change.
static void FeedDescriptor(emb_hasher *h, const emb_effect_descriptor *d) {
  emb_effect_library *lib = d->library;
  FeedGraphSet(h, DescriptorGraphSet(d, false));
  FeedGraphSet(h, DescriptorGraphSet(d, true));
  if (const emb_spawn_controls *s = lib->spawn_controls.at(d->core.spawn_controls_index)) Feed(h, s, sizeof(*s));
  if (d->type == embDescriptorType_emitter) {
    if (const emb_emitter_properties *p = lib->emitter_properties.at(d->core.properties_index)) {
      Feed(h, p, sizeof(*p));
      for (uint32_t f = 0; f < emb_max_forces; ++f)
        if (f < p->force_count) FeedGraphSet(h, lib->graph_sets.at(p->forces[f].graph_set));
    }
    if (const emb_particle_properties *p = lib->particle_properties.at(d->core.particle_properties_index))
      Feed(h, p, sizeof(*p));
  } else if (d->type == embDescriptorType_ribbon_emitter) {
    if (const emb_ribbon_properties *p = lib->ribbon_properties.at(d->core.properties_index)) Feed(h, p, sizeof(*p));
  }
  DescriptorValues v;
  // The struct is hashed as raw bytes, padding included. Without the clearing, stray bytes could
  // make two equal states hash differently.
  std::memset(&v, 0, sizeof(v));
  v.name = d->name;
  v.core = d->core;
  // Zeroed after the core is copied, so a different max_particle_life does not count as an edit.
  v.core.max_particle_life = 0;
  v.property_flags = d->property_flags;
  v.emitter_flags = d->emitter_flags;
  v.ribbon_flags = d->ribbon_flags;
  v.effect_flags = d->effect_flags;
  v.angle_offset_pitch = d->angle_offset_pitch;
  v.angle_offset_yaw = d->angle_offset_yaw;
  v.angle_offset = d->angle_offset;
  v.warmup_time = d->warmup_time;
  v.location_count = d->location_count;
  v.sizing_update_rate = d->sizing_update_rate;
  v.emitter_handle_x = d->emitter_handle_x;
  v.emitter_handle_y = d->emitter_handle_y;
  v.emitter_handle_z = d->emitter_handle_z;
  v.sort_passes = d->sort_passes;
  v.noise_base_offset_range = d->noise_base_offset_range;
  std::memcpy(v.bookmarks, d->bookmarks, sizeof(v.bookmarks));
  Feed(h, &v, sizeof(v));
  FeedPath(h, d, d->core.path_index);
  FeedPath(h, d, d->core.morph_path_index);
  // Children are fed in list order, so reordering them changes the hash too.
  for (const emb_effect_descriptor *child : d->children) FeedDescriptor(h, child);
}

// The seed is fixed at 0, which makes hashes from separate calls comparable. AddHistoryEntry
// relies on this when it compares a new state with the stored one.
uint64_t HashDescriptorState(const emb_effect_descriptor *descriptor) {
  emb_hasher hasher;
  emb__hasher_seed(&hasher, 0);
  FeedDescriptor(&hasher, descriptor);
  return emb__hasher_digest(&hasher);
}

// ---------------------------------------------------------------------------
// Appending

static bool IsHidden(const emb_effect_descriptor *d) { return (d->property_flags & kHiddenFlag) != 0; }

// Returns the index of the current entry, either the new one or, when the state hash has not
// changed, the one that was current already. The edit must be applied before the call, because the
// hash is taken from the live effect.
int32_t AddHistoryEntry(HistoryState &state, emb_effect_descriptor *effect, HistoryEntry entry, bool skip_hash) {
  EditRecord *record = EnsureEditRecord(state, effect, true);
  const uint64_t record_id = record->id;
  if (!skip_hash) {
    // Entry 0 has to exist before an edit is appended. The record is then looked up again by its
    // id, since the nested call itself works on the record store and on this history.
    if (record->history.empty()) {
      RecordInitialRevision(state, effect);
      record = state.records.Find(record_id);
    }
    entry.state_hash = HashDescriptorState(effect);
    const int32_t current = record->current_index;
    if (current >= 0 && current < int32_t(record->history.size()) &&
        record->history[size_t(current)].state_hash == entry.state_hash)
      return current;
  }
  // Cut the redo steps; entry 0 is never dropped.
  std::vector<emb_effect_descriptor *> deleted;
  // Pops from the back until the current entry is last. With entries 0 to 4 and entry 2 current, 4
  // and 3 go and the new entry becomes 3.
  while (record->history.size() > 1 && !record->history.back().is_current) {
    emb_effect_descriptor *d = record->history.back().descriptor;
    // The same item can appear in several dropped steps. Listing it once keeps it from being
    // removed twice.
    if (d && IsHidden(d) && std::find(deleted.begin(), deleted.end(), d) == deleted.end()) deleted.push_back(d);
    record->history.pop_back();
  }
  // An item deleted in a dropped step, that no remaining step can bring
  // back, is freed for good.
  for (emb_effect_descriptor *d : deleted) {
    bool named = false;
    for (const HistoryEntry &e : record->history) named |= e.descriptor == d;
    if (!named && RemoveFromBaseSnapshot(state, d, record_id)) emb_PrintMessage("Effect removed");
  }
  // The insights of the edited item and of its effect are rebuilt when next
  // shown.
  if (EditRecord *edited = entry.descriptor ? FindEditRecord(state, entry.descriptor) : nullptr)
    edited->insights_stale = 1;
  record->insights_stale = 1;
  for (HistoryEntry &e : record->history) e.is_current = false;
  // The index equals the position in the vector, because the redo steps are gone and the entry
  // goes to the end.
  entry.index = uint32_t(record->history.size());
  entry.is_current = true;
  record->current_index = int32_t(entry.index);
  record->history.push_back(std::move(entry));
  state.restore_deleted_request = 0;
  // An initial revision changes nothing: it neither marks the effect
  // changed nor its recorded sprite data out of date (and it runs on the
  // file job's thread when a library is opened).
  if (!skip_hash) {
    // The revision is one past the saved one however many edits follow. With 3 saved, every edit
    // gives 4; MarkAllSaved then makes both 4, and the next edit gives 5.
    record->revision = record->saved_revision + 1;
    MarkNeedsRecording(state);
  }
  return record->current_index;
}

// Passing null means that only the current effect can be the target. When there is none, or it is
// no longer live, nothing is marked.
void MarkNeedsRecording(HistoryState &state) {
  emb_effect_descriptor *effect = HistoryTargetEffect(state, nullptr);
  if (!effect) return;
  MarkEffectNeedsRecording(state, effect);
}

void MarkEffectNeedsRecording(HistoryState &state, emb_effect_descriptor *effect) {
  // Both parts are optional: the flag is added only when the effect has sprite data settings, and
  // the profile is marked only when a refresh object is set.
  if (emb_sprite_data_settings *settings = emb__get_descriptor_sprite_data_settings(effect))
    settings->flags |= kSpriteDataNeedsRecording;
  if (state.refresh) state.refresh->MarkProfileForRecording(effect);
}

void RecordInitialRevision(HistoryState &state, emb_effect_descriptor *effect) {
  EditRecord *record = EnsureEditRecord(state, effect, true);
  // The old base snapshot is released before the new one is captured into the same node.
  FreeSnapshotNode(&record->base, effect->library);
  CaptureBaseSnapshot(effect, &record->base);
  for (HistoryEntry &e : record->history) e.is_current = false;
  HistoryEntry entry = MakeValueEntry(effect);
  entry.second_text = record->display_path;
  entry.description = std::string(effect->name.c_str()) + ": Initial revision.###";
  // The true argument skips the hash branch. Without it AddHistoryEntry would find the history
  // empty and call back here without end.
  AddHistoryEntry(state, effect, std::move(entry), true);
}

// The effects of a library, folders opened, in the order the editor walks
// them (from the end of the collection).
template <class F>
static void ForEachLibraryEffect(emb_effect_library *library, F &&f) {
  // A copied work list replaces recursion. Roots A, folder F holding B and C, then D are visited
  // as D, C, B, A.
  std::vector<emb_effect_descriptor *> items(library->roots.begin(), library->roots.end());
  while (!items.empty()) {
    emb_effect_descriptor *d = items.back();
    items.pop_back();
    if (d->type == embDescriptorType_folder)
      items.insert(items.end(), d->children.begin(), d->children.end());
    else if (d->type == embDescriptorType_effect)
      f(d);
  }
}

void EnsureInitialRevisions(HistoryState &state, emb_effect_library *library) {
  ForEachLibraryEffect(library, [&](emb_effect_descriptor *effect) {
    EditRecord *record = EnsureEditRecord(state, effect, true);
    // Effects that already have entries are left alone, so calling this again for the same library
    // does no harm to their histories.
    if (record->history.empty()) RecordInitialRevision(state, effect);
  });
}

void MarkAllSaved(HistoryState &state, emb_effect_library *library) {
  ForEachLibraryEffect(library, [&](emb_effect_descriptor *effect) {
    if (EditRecord *record = FindEditRecord(state, effect)) record->saved_revision = record->revision;
  });
}

// An effect without an edit record counts as having no unsaved steps.
bool HasUnsavedSteps(HistoryState &state, const emb_effect_descriptor *effect) {
  const EditRecord *record = FindEditRecord(state, effect);
  return record && record->revision != record->saved_revision;
}

// Keeps entry 0 and makes it current. This changes the record only; the effect's values stay as
// they are.
void ResetEffectHistory(HistoryState &state, emb_effect_descriptor *effect) {
  EditRecord *record = FindEditRecord(state, effect);
  if (!record || record->history.size() < 2) return;
  record->history.resize(1);
  record->history[0].is_current = true;
  record->current_index = 0;
}

}  // namespace emb_editor
