// Editing operations on an effect library: attaching descriptors, moving,
// renaming and hiding them, the play selection, forces, colour keys, spawn
// maps, image removal and bookmarks.
#include "library/editing_internal.h"

#include <cstring>

#include "emberloom/editing.h"
#include "emberloom/graph_sets.h"
#include "emberloom/records.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "io/io_internal.h"
#include "library/images_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "library/spawn_maps.h"
#include "text/text_internal.h"

namespace {

using descriptor_list = emb_vector<emb_effect_descriptor *>;

constexpr uint32_t kNameBytes = sizeof(emb_str64::data) - 1;  // 63

// Bytes of text to keep when it is cut to at most `limit` bytes: never inside
// a UTF-8 sequence (a cut that would split one ends before its lead byte).
uint32_t clipped_length(const char *text, uint32_t limit) {
  // Looking one byte past the limit is enough to tell whether the text fits, so a very long string
  // is not read to its end.
  uint32_t n = uint32_t(strnlen(text, size_t(limit) + 1));
  if (n <= limit) return n;
  // text[n] is the first byte dropped. If it is a continuation byte, the cut lies inside a
  // sequence and moves back to the lead byte, which is dropped too. With a limit of 63 and a
  // two-byte character at bytes 62 and 63, text[63] is a continuation byte and text[62] is not, so
  // 62 bytes are kept.
  n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Stores text cut to `limit` bytes into the string (the rest of the array is
// cleared); size = length + 1.
template <uint32_t N>
uint32_t store_clipped(emb_fixed_string<N> *out, const char *text, uint32_t limit) {
  if (!text) text = "";
  // At least one byte of the array stays free for the terminator, whatever limit the caller
  // passes.
  if (limit > N - 1) limit = N - 1;
  const uint32_t n = clipped_length(text, limit);
  // The copy below brings no terminator with it; the zeros written here supply it.
  std::memset(out->data, 0, N);
  std::memcpy(out->data, text, n);
  out->size = n + 1;
  return n;
}

// Position of d in the list: its index field when that is right, else found
// by scanning; EMB_NO_INDEX when d is not in the list.
uint32_t position_in(const descriptor_list &list, const emb_effect_descriptor *d) {
  // The index field can be out of date while a list is being edited, so it is believed only if the
  // list really holds d there. A newly created descriptor carries EMB_NO_INDEX and falls through
  // to the scan.
  if (d->index < list.size && list.data[d->index] == d) return d->index;
  for (uint32_t i = 0; i < list.size; ++i)
    if (list.data[i] == d) return i;
  return EMB_NO_INDEX;
}

// Places d at `position` of the list and makes it the library's: library
// pointer and the next uid. False (d unchanged) when the list could not grow.
bool attach(emb_effect_library *library, descriptor_list *list, uint32_t position, emb_effect_descriptor *d) {
  // The insert comes first because it is the step that can fail: a failed attach uses up no uid,
  // and the descriptor's library pointer stays as it was. Callers still have to set type and
  // parent and bring the indices and the path index up to date.
  if (!list->insert(position, d)) return false;
  d->library = library;
  library->next_uid += 1;
  d->uid = uint32_t(library->next_uid);
  return true;
}

// The library is checked for null only, while the descriptor has to carry a valid tag. A parent
// that belongs to no library therefore cannot take children through the attach functions.
bool can_attach(const emb_effect_library *library, const emb_effect_descriptor *d) {
  return library && emb__is_descriptor(d);
}

// Detached descriptors have no library and so no path index to rebuild; callers may pass their
// null pointer straight in.
void rebuild_paths(emb_effect_library *library) {
  if (library) emb__update_library_path_index(library);
}

// Whether a descriptor of the list other than `excluded` has the name
// (ASCII letter case ignored).
bool name_taken(const descriptor_list &list, const emb_effect_descriptor *excluded, const char *name) {
  for (const emb_effect_descriptor *d : list) {
    // Skipping the excluded descriptor lets it be renamed to its own name in a different letter
    // case.
    if (d == excluded || !emb__is_descriptor(d)) continue;
    if (emb__names_match(d->name.data, name)) return true;
  }
  return false;
}

// The name as it would be stored: clipped to the name field.
emb_str64 clipped_name(const char *name) {
  emb_str64 clipped;
  store_clipped(&clipped, name, kNameBytes);
  return clipped;
}

// Checks and stores the same clipped text, so two long names that differ only after the 63rd byte
// count as equal here and cannot both enter the list. On refusal the descriptor keeps its old name
// and the path index is not rebuilt.
bool rename_among(const descriptor_list &siblings, emb_effect_descriptor *d, const char *name) {
  const emb_str64 clipped = clipped_name(name);
  if (clipped.length() == 0 || !emb__accept_library_text_name(clipped.data) || name_taken(siblings, d, clipped.data))
    return false;
  d->name = clipped;
  rebuild_paths(d->library);
  return true;
}

// Swaps list[a] and list[b].
void swap_entries(descriptor_list *list, uint32_t a, uint32_t b) {
  emb_effect_descriptor *t = list->data[a];
  list->data[a] = list->data[b];
  list->data[b] = t;
}

// Position of d after a move of `step` (+1 down, -1 up) in the list, or
// EMB_NO_INDEX when d is not there or the move would pass an end.
uint32_t move_target(const descriptor_list &list, const emb_effect_descriptor *d, int step) {
  // With three entries, a step of +1 from position 1 gives 2, while +1 from 2 or -1 from 0 gives
  // EMB_NO_INDEX. The two end checks also keep at - 1 from wrapping below zero.
  const uint32_t at = position_in(list, d);
  if (at == EMB_NO_INDEX) return EMB_NO_INDEX;
  if (step > 0 && at + 1 >= list.size) return EMB_NO_INDEX;
  if (step < 0 && at == 0) return EMB_NO_INDEX;
  return step > 0 ? at + 1 : at - 1;
}

// Swaps a root with its neighbour and returns the moved root, or null when nothing was moved.
// Callers can thus tell a refused move at either end of the list from a completed one.
emb_effect_descriptor *move_root(emb_effect_library *library, emb_effect_descriptor *root, int step) {
  if (!library || !emb__is_descriptor(root)) return nullptr;
  const uint32_t to = move_target(library->roots, root, step);
  if (to == EMB_NO_INDEX) return nullptr;
  // The current position is looked up again before the swap; afterwards the index fields of both
  // entries are wrong until the reindex below.
  swap_entries(&library->roots, position_in(library->roots, root), to);
  emb__update_library_path_index(library);
  emb__reindex_library(library);
  return library->roots.data[to];
}

// The counterpart of move_root for a descriptor with a live parent. Roots have no parent to search
// and get null here. The library may be missing, in which case the children are still reordered
// and reindexed.
emb_effect_descriptor *move_child(emb_effect_descriptor *child, int step) {
  if (!emb__is_descriptor(child) || !emb__is_descriptor(child->parent)) return nullptr;
  emb_effect_descriptor *parent = child->parent;
  const uint32_t to = move_target(parent->children, child, step);
  if (to == EMB_NO_INDEX) return nullptr;
  swap_entries(&parent->children, position_in(parent->children, child), to);
  emb__reindex_children(parent);
  rebuild_paths(child->library);
  return parent->children.data[to];
}

// Changes the flag on the whole subtree by recursion but leaves d itself alone, so enabling or
// disabling all emitters of an effect does not alter the effect's own flag.
void set_flag_below(emb_effect_descriptor *d, uint32_t flag, bool on) {
  for (emb_effect_descriptor *child : d->children) {
    if (!emb__is_descriptor(child)) continue;
    if (on)
      child->property_flags |= flag;
    else
      child->property_flags &= ~flag;
    set_flag_below(child, flag, on);
  }
}

// Null controls count as not spawning from another emitter, so callers can pass on the result of a
// lookup without checking it first.
bool spawns_from_other(const emb_spawn_controls *controls) {
  return controls && emb__spawns_from_emitter(controls->emission_type);
}

// A live particle emitter's emitter properties, or null.
emb_emitter_properties *emitter_properties_of(const emb_effect_descriptor *emitter) {
  return emb__is_descriptor(emitter) ? emb__get_emitter_properties(emitter) : nullptr;
}

// The type test matters because only particle emitters are compared by shape here; other
// descriptors count through their children. The search stops at the first match.
bool subtree_draws(const emb_effect_descriptor *d, uint64_t hash) {
  if (!emb__is_descriptor(d)) return false;
  if (d->type == embDescriptorType_emitter && d->shape && d->shape->hash == hash) return true;
  for (const emb_effect_descriptor *child : d->children)
    if (subtree_draws(child, hash)) return true;
  return false;
}

// Frees what the record owns but leaves the record in the map. Callers remove the key afterwards,
// while they no longer need the pointer to the record.
void free_spawn_map_storage(emb_spawn_map *map) {
  map->pixels.free();
  emb__free_spawn_map_points(map);
}

// The bookmark's name: at most 62 bytes of the text, every ',' a ' '.
void store_bookmark_name(emb_bookmark *bookmark, const char *text) {
  const uint32_t n = store_clipped(&bookmark->name, text, emb_bookmark_name_length);
  for (uint32_t i = 0; i < n; ++i)
    if (bookmark->name.data[i] == ',') bookmark->name.data[i] = ' ';
}

// The sign is tested before the conversion to unsigned. Slots at or past the first free one are
// refused, even where they lie inside the bookmark array.
bool is_used_slot(const emb_effect_descriptor *d, int32_t slot) {
  return slot >= 0 && uint32_t(slot) < emb__count_bookmarks(d);
}

// Returns the time of the first used bookmark with the flag. Zero can stand for "none" because a
// bookmark with time 0 counts as a free slot and is not looked at.
float flagged_time(const emb_effect_descriptor *d, uint32_t flag) {
  if (!emb__is_descriptor(d)) return 0.0f;
  const uint32_t used = emb__count_bookmarks(d);
  for (uint32_t i = 0; i < used; ++i)
    if (d->bookmarks[i].flags & flag) return d->bookmarks[i].time;
  return 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Attaching

emb_effect_descriptor *emb__add_library_effect(emb_effect_library *library, emb_effect_descriptor *effect) {
  if (!can_attach(library, effect)) return nullptr;
  emb_library_hold hold(library);  // the root list may move
  if (!attach(library, &library->roots, library->roots.size, effect)) return nullptr;
  // Whatever type the descriptor was created with, a root ends up as a folder or an effect.
  if (effect->type != embDescriptorType_folder) effect->type = embDescriptorType_effect;
  effect->index = library->roots.size - 1;
  emb__reindex_library(library);
  emb__update_library_path_index(library);
  return effect;
}

// Puts the effect directly behind the anchor. A null anchor, or one that is not among the roots,
// such as a sub-effect, appends it to the end instead of failing.
emb_effect_descriptor *emb__insert_library_effect_after(emb_effect_library *library, emb_effect_descriptor *effect,
                                                        emb_effect_descriptor *anchor) {
  if (!can_attach(library, effect)) return nullptr;
  emb_library_hold hold(library);  // the root list may move
  // The position is taken before the insert, which shifts the entries behind it. An anchor at 1 in
  // a list of four gives position 2, and the old entries 2 and 3 move to 3 and 4.
  const uint32_t at = anchor ? position_in(library->roots, anchor) : EMB_NO_INDEX;
  const uint32_t position = at == EMB_NO_INDEX ? library->roots.size : at + 1;
  if (!attach(library, &library->roots, position, effect)) return nullptr;
  if (effect->type != embDescriptorType_folder) effect->type = embDescriptorType_effect;
  emb__reindex_library(library);
  emb__update_library_path_index(library);
  return effect;
}

// The name is tested before anything is allocated, so a refused name leaves nothing to undo. A
// null name is handled as an empty one. On success the folder is in the root list and is freed
// with the library's descriptors, not by the caller.
emb_effect_descriptor *emb__add_library_folder(emb_effect_library *library, const emb_str64 *name) {
  if (!library || !emb__accept_library_text_name(name ? name->data : "")) return nullptr;
  emb_effect_descriptor *folder = emb_CreateEffectDescriptor(embDescriptorType_folder);
  if (!folder) return nullptr;
  store_clipped(&folder->name, name ? name->data : "", kNameBytes);
  if (!emb__add_library_effect(library, folder)) {
    // A failed attach leaves the folder's library pointer null, so the free touches no graph sets
    // or records and gives back just the descriptor's memory.
    emb__free_effect_descriptor(folder);  // detached: no records to release
    return nullptr;
  }
  return folder;
}

// The effect joins the library of its parent. The self check keeps a descriptor from becoming its
// own child, which would make every walk over the tree endless. Unlike at the root level, a folder
// passed in is turned into an effect.
emb_effect_descriptor *emb__add_sub_effect(emb_effect_descriptor *parent, emb_effect_descriptor *effect) {
  if (!emb__is_descriptor(parent) || effect == parent || !can_attach(parent->library, effect)) return nullptr;
  emb_effect_library *library = parent->library;
  emb_library_hold hold(library);  // the parent's children may move
  if (!attach(library, &parent->children, parent->children.size, effect)) return nullptr;
  effect->type = embDescriptorType_effect;
  effect->parent = parent;
  emb__update_library_path_index(library);
  emb__reindex_children(parent);
  return effect;
}

// Appends the emitter to the effect's children and gives it the type the caller names, which is
// stored without a check. The return value is the last child, or null when the attach was refused.
emb_effect_descriptor *emb__add_emitter_to_effect(emb_effect_descriptor *effect, emb_effect_descriptor *emitter,
                                                  uint32_t type) {
  if (!emb__is_descriptor(effect) || emitter == effect || !can_attach(effect->library, emitter)) return nullptr;
  emb_effect_library *library = effect->library;
  emb_library_hold hold(library);  // the effect's children may move

  // An emitter spawns only from a sibling: a pairing with an indexed
  // descriptor of another effect is dropped. The emitter's records are the
  // library's already; its library pointer is set only by the attach below.
  emb_spawn_controls *controls = emb__spawn_controls_in(library, emitter);
  if (spawns_from_other(controls) && controls->paired_emitter_hash != 0) {
    emb_effect_descriptor *const *paired = library->path_index.Find(controls->paired_emitter_hash);
    // A hash that the path index does not know is kept. The pairing is cleared only if the hash
    // leads to a descriptor whose parent is not this effect.
    if (paired && (*paired)->parent != effect) controls->paired_emitter_hash = 0;
  }

  if (!attach(library, &effect->children, effect->children.size, emitter)) return nullptr;
  emitter->type = type;
  emitter->parent = effect;
  emb__update_library_path_index(library);
  emb__reindex_children(effect);
  return effect->children.back();
}

// Gives an effect its graph set. A sub-effect takes over the index held by the topmost effect of
// its chain, so that effect needs its set first: if it still has EMB_NO_INDEX, the sub-effect gets
// that value and the call still succeeds.
emb_effect_descriptor *emb__add_effect_graphs(emb_effect_library *library, emb_effect_descriptor *effect) {
  if (!library || !emb__is_descriptor(effect)) return nullptr;
  const emb_effect_descriptor *root = effect;
  for (const emb_effect_descriptor *p = effect->parent; emb__is_descriptor(p) && p->type != embDescriptorType_folder;
       p = p->parent)
    root = p;
  if (root != effect) {
    // The index is shared and not a copy of the set. When a tree is freed, a sub-effect whose
    // index equals the one handed down leaves the set alone, so it is freed once, with its owner.
    effect->core.graph_set_index = root->core.graph_set_index;
    return effect;
  }
  emb_library_hold hold(library);  // the graph sets may move
  const uint32_t set = emb__allocate_graph_set(library, embGraphSetKind_effect);
  if (set == EMB_NO_INDEX) return nullptr;
  effect->core.graph_set_index = set;
  return effect;
}

// ---------------------------------------------------------------------------
// Moving, renaming, hiding

emb_effect_descriptor *emb__library_move_effect_down(emb_effect_library *library, emb_effect_descriptor *root) {
  return move_root(library, root, +1);
}

emb_effect_descriptor *emb__library_move_effect_up(emb_effect_library *library, emb_effect_descriptor *root) {
  return move_root(library, root, -1);
}

emb_effect_descriptor *emb__move_emitter_down(emb_effect_descriptor *child) { return move_child(child, +1); }

emb_effect_descriptor *emb__move_emitter_up(emb_effect_descriptor *child) { return move_child(child, -1); }

bool emb__rename_effect_allowed(emb_effect_library *library, emb_effect_descriptor *root, const char *name) {
  if (!library || !emb__is_descriptor(root)) return false;
  return rename_among(library->roots, root, name);
}

// Serves descriptors at every level: siblings are the parent's children, else the library's roots.
// A descriptor with neither is checked against an empty list, so only the tests on the name itself
// can refuse it.
bool emb__rename_child_allowed(emb_effect_descriptor *child, const char *name) {
  if (!emb__is_descriptor(child)) return false;
  if (emb__is_descriptor(child->parent)) return rename_among(child->parent->children, child, name);
  if (child->library) return rename_among(child->library->roots, child, name);
  const descriptor_list none = {};
  return rename_among(none, child, name);
}

bool emb__library_effect_name_exists(const emb_effect_library *library, const emb_effect_descriptor *root,
                                     const char *name) {
  if (!library) return false;
  // The name is clipped first because stored names are: a 70-byte ASCII name is compared by its
  // first 63 bytes. The temporary lives until the end of the full expression, so its data stays
  // valid during the call.
  return name_taken(library->roots, root, clipped_name(name).data);
}

// The same test among the children of one parent; names elsewhere in the library do not matter.
// Pass the descriptor being edited as excluded, or null to compare with all children.
bool emb__effect_name_exists(const emb_effect_descriptor *parent, const emb_effect_descriptor *excluded,
                             const char *name) {
  if (!emb__is_descriptor(parent)) return false;
  return name_taken(parent->children, excluded, clipped_name(name).data);
}

void emb__hide_descriptor(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor)) return;
  descriptor->property_flags |= embPropertyFlag_hidden;
  rebuild_paths(descriptor->library);
}

void emb__show_descriptor(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor)) return;
  descriptor->property_flags &= ~embPropertyFlag_hidden;
  rebuild_paths(descriptor->library);
}

void emb__set_descriptor_id(emb_effect_descriptor *descriptor, uint64_t id) {
  if (emb__is_descriptor(descriptor)) descriptor->editor_id = id;
}

// Zero is returned for an invalid descriptor as well as for one whose id was never set.
uint64_t emb__get_descriptor_id(const emb_effect_descriptor *descriptor) {
  return emb__is_descriptor(descriptor) ? descriptor->editor_id : 0;
}

// ---------------------------------------------------------------------------
// Play selection

void emb__enable_all_emitters(emb_effect_descriptor *descriptor) {
  if (emb__is_descriptor(descriptor)) set_flag_below(descriptor, embPropertyFlag_enabled, true);
}

void emb__disable_all_emitters(emb_effect_descriptor *descriptor) {
  if (emb__is_descriptor(descriptor)) set_flag_below(descriptor, embPropertyFlag_enabled, false);
}

// Leaves the chosen child as the one enabled direct child, plus the emitter it spawns from if
// there is one. Deeper descendants keep their flags, unlike with emb__disable_all_emitters. A null
// choice disables all direct children.
void emb__disable_emitters_except(emb_effect_descriptor *effect, emb_effect_descriptor *chosen) {
  if (!emb__is_descriptor(effect)) return;
  for (emb_effect_descriptor *child : effect->children) {
    if (!emb__is_descriptor(child)) continue;
    if (child == chosen)
      child->property_flags |= embPropertyFlag_enabled;
    else
      child->property_flags &= ~embPropertyFlag_enabled;
  }
  // The emitter or ribbon the chosen child spawns from has to play with it.
  if (!emb__is_descriptor(chosen) || !chosen->library) return;
  const emb_spawn_controls *controls = emb__get_spawn_controls(chosen);
  if (!spawns_from_other(controls) || controls->paired_emitter_hash == 0) return;
  emb_effect_descriptor *const *source = chosen->library->path_index.Find(controls->paired_emitter_hash);
  // This has to follow the loop, which has just cleared the flag on the source if it is a sibling.
  if (source && emb__is_descriptor(*source)) (*source)->property_flags |= embPropertyFlag_enabled;
}

// Marks all direct children but the chosen one as isolated out. This uses a flag of its own, so
// the enabled flags survive and emb__reset_isolated_emitters brings back the earlier play
// selection. A null choice isolates out every direct child.
void emb__isolate_emitter(emb_effect_descriptor *effect, emb_effect_descriptor *chosen) {
  if (!emb__is_descriptor(effect)) return;
  for (emb_effect_descriptor *child : effect->children) {
    if (!emb__is_descriptor(child)) continue;
    if (child == chosen)
      child->property_flags &= ~embPropertyFlag_isolated_out;
    else
      child->property_flags |= embPropertyFlag_isolated_out;
  }
}

void emb__reset_isolated_emitters(emb_effect_descriptor *effect) {
  if (!emb__is_descriptor(effect)) return;
  for (emb_effect_descriptor *child : effect->children)
    if (emb__is_descriptor(child)) child->property_flags &= ~embPropertyFlag_isolated_out;
}

// ---------------------------------------------------------------------------
// Forces

emb_force *emb__add_force(emb_effect_descriptor *emitter, uint32_t kind) {
  emb_emitter_properties *properties = emitter_properties_of(emitter);
  // With emb_max_forces forces in place the call returns null before a graph set is allocated, so
  // a full emitter loses nothing.
  if (!properties || properties->force_count >= emb_max_forces) return nullptr;
  emb_effect_library *library = emitter->library;
  emb_library_hold hold(library);  // the graph sets may move
  const uint32_t set = emb__allocate_graph_set(library, embGraphSetKind_force);
  // The force count has not been touched yet, so a failed allocation leaves the emitter's forces
  // as they were.
  if (set == EMB_NO_INDEX) return nullptr;
  emb__init_force_graph(library, set, true);  // the profile, in easing form with its lane constants

  emb_force *force = &properties->forces[properties->force_count];
  std::memset(static_cast<void *>(force), 0, sizeof *force);
  properties->force_count += 1;
  force->flags = embForceFlag_enabled;
  force->graph_set = set;
  emb__apply_force_defaults(force, kind);
  return force;
}

// Closes the gap so that forces 0 to force_count - 1 stay contiguous. Slots after the removed one
// shift down by one, and pointers to forces taken earlier then name a different force.
void emb__remove_force(emb_effect_descriptor *emitter, int32_t slot) {
  emb_emitter_properties *properties = emitter_properties_of(emitter);
  if (!properties || slot < 0) return;
  uint32_t count = properties->force_count;
  if (count > emb_max_forces) count = emb_max_forces;
  const uint32_t n = uint32_t(slot);
  if (n >= count) return;  // no force there: nothing to remove
  emb_library_hold hold(emitter->library);  // the forces move down
  // The graph set must go first, because the move below overwrites the only field that names it.
  if (properties->forces[n].graph_set != EMB_NO_INDEX)
    emb__free_graph_set(emitter->library, properties->forces[n].graph_set);
  count -= 1;
  // Removing slot 0 of three forces makes count 2 and moves two entries. Removing the last one
  // moves none.
  std::memmove(static_cast<void *>(&properties->forces[n]), static_cast<const void *>(&properties->forces[n + 1]),
               sizeof(emb_force) * (count - n));
  properties->force_count = count;
  // After the move, the slot past the end still holds a copy of the last force and its graph set
  // index. The reset writes EMB_NO_INDEX there; emb__free_emitter_properties walks all slots, not
  // just the counted ones, and would otherwise free that set a second time.
  emb__reset_force(&properties->forces[count]);
}

// ---------------------------------------------------------------------------
// Colour keys

void emb__add_color_key(emb_effect_descriptor *descriptor, float time, float red, float green, float blue) {
  if (!emb__is_descriptor(descriptor) || !descriptor->library || !emb__is_emitter(descriptor)) return;
  // "overtime_red", "overtime_green" and "overtime_blue" follow one another.
  const uint32_t first = descriptor->type == embDescriptorType_emitter ? uint32_t(embEmitterGraph_overtime_red)
                                                                       : uint32_t(embRibbonGraph_overtime_red);
  emb_graph_set *set = emb__get_library_graph_set(descriptor->library, descriptor->core.graph_set_index);
  // All three channels must exist before one is written, so a key is not added to red alone when
  // the set is too short.
  if (!set || set->graphs.size < first + 3) return;
  const float values[3] = {red, green, blue};
  emb_library_hold hold(descriptor->library);  // the graphs' nodes may move
  for (uint32_t c = 0; c < 3; ++c) emb__insert_graph_node(&set->graphs.data[first + c], time, values[c]);
}

// ---------------------------------------------------------------------------
// Spawn maps

uint64_t emb__nonzero_spawn_map_key(uint64_t digest) { return digest != 0 ? digest : 1; }

// The size goes into the seed because the bytes alone do not fix the shape: the same eight bytes
// as 4 by 2 and as 2 by 4 get the seeds (4 << 32) | 2 and (2 << 32) | 4. The map holds one byte
// per pixel, so width * height bytes are read.
uint64_t emb__spawn_map_hash(const uint8_t *bytes, uint32_t width, uint32_t height) {
  const uint64_t seed = (uint64_t(width) << 32) | height;
  return emb__nonzero_spawn_map_key(emb_Hash(nullptr, bytes, uint64_t(width) * height, seed));
}

// Copies the pixels into the library and returns the key of the map, or 0 on failure. Zero is free
// for this because emb__nonzero_spawn_map_key turns a digest of 0 into 1. Adding the same map
// again returns the existing key and stores nothing.
uint64_t emb__add_spawn_map(emb_effect_library *library, const uint8_t *bytes, uint32_t width, uint32_t height) {
  if (!library || !bytes || width == 0 || height == 0) return 0;
  if (width > emb_max_spawn_map_side || height > emb_max_spawn_map_side) return 0;
  const uint64_t hash = emb__spawn_map_hash(bytes, width, height);
  if (library->spawn_maps.Contains(hash)) return hash;
  emb_library_hold hold(library);  // the map's records may move

  emb_spawn_map map = {};
  map.width = width;
  map.height = height;
  if (!map.pixels.resize(width * height)) return 0;
  std::memcpy(map.pixels.data, bytes, size_t(width) * height);
  // Until the insert succeeds, the local map owns the pixel buffer and must free it. From then on
  // the stored record owns it, and the local one is simply dropped.
  emb_spawn_map *stored = library->spawn_maps.Insert(hash, map);
  if (!stored) {
    map.pixels.free();
    return 0;
  }
  // A map without its point list would spawn nothing: when the list cannot
  // be had, the map is not kept.
  if (!emb__try_build_spawn_map_points(stored)) {
    free_spawn_map_storage(stored);
    library->spawn_maps.Remove(hash);
    return 0;
  }
  return hash;
}

void emb__remove_spawn_map(emb_effect_library *library, uint64_t hash) {
  if (!library || hash == 0) return;
  emb_spawn_map *map = library->spawn_maps.Find(hash);
  if (!map) return;
  emb_library_hold hold(library);  // its points are freed, later maps move
  // The storage is freed while the pointer still names this map; after the removal the same
  // address may hold another one.
  free_spawn_map_storage(map);
  library->spawn_maps.Remove(hash);
}

// ---------------------------------------------------------------------------
// Images

bool emb__remove_shape(emb_effect_library *library, uint64_t hash) {
  // Removes an image and repairs everything that depended on the position of the records behind
  // it. Emitters that draw the image do not prevent this; callers who care ask
  // emb__is_shape_in_use first.
  if (!library || !library->images.Contains(hash)) return false;
  emb_library_hold hold(library);  // the image records move
  if (!library->images.Remove(hash)) return false;
  // The records behind the removed one moved down: each keeps the hash of
  // the key that now names it.
  for (const emb_map_key &entry : library->images.keys)
    if (entry.index < library->images.values.size) library->images.values.data[entry.index].hash = entry.key;
  library->image_file_info.Remove(hash);
  // Emitters hold pointers into the image map, whose records just moved.
  emb__rebind_library_shapes(library);
  return true;
}

// Searches every root and its whole subtree, including hidden and disabled descriptors.
bool emb__is_shape_in_use(const emb_effect_library *library, uint64_t hash) {
  if (!library) return false;
  for (const emb_effect_descriptor *root : library->roots)
    if (subtree_draws(root, hash)) return true;
  return false;
}

bool emb__library_has_shape(const emb_effect_library *library, uint64_t hash) {
  return library && library->images.Contains(hash);
}

// ---------------------------------------------------------------------------
// Bookmarks

uint32_t emb__count_bookmarks(const emb_effect_descriptor *descriptor) {
  // Used bookmarks form a run at the front of the array, and a time of exactly 0 ends it. Times of
  // 2, 5, 0 and 7 give a count of 2; the bookmark at 7 is not seen until emb__compact_bookmarks
  // closes the gap.
  if (!emb__is_descriptor(descriptor)) return 0;
  for (uint32_t i = 0; i < emb_bookmark_count; ++i)
    if (descriptor->bookmarks[i].time == 0.0f) return i;
  return emb_bookmark_count;
}

int32_t emb__add_bookmark(emb_effect_descriptor *descriptor, float time, const char *name) {
  if (!emb__is_descriptor(descriptor)) return -1;
  const uint32_t slot = emb__count_bookmarks(descriptor);
  if (slot >= emb_bookmark_count || !emb__accept_library_text_name(name)) return -1;
  emb_bookmark *bookmark = &descriptor->bookmarks[slot];
  std::memset(static_cast<void *>(bookmark), 0, sizeof *bookmark);
  // Zero would mark the slot as free, so small and negative times are raised to the minimum. The
  // comparison is false for a NaN, which therefore becomes the minimum too.
  bookmark->time = time > emb_min_bookmark_time ? time : emb_min_bookmark_time;
  store_bookmark_name(bookmark, name);
  // The new bookmark starts in the first free slot and sorting may move it, so the caller gets its
  // final slot.
  return emb__sort_bookmarks(descriptor, int32_t(slot));
}

// A stable insertion sort by time that also follows one slot: the result is where the tracked
// bookmark ended up. Times 1, 4, 2 with slot 2 tracked become 1, 2, 4 and return 1. Pass -1 to
// track nothing.
int32_t emb__sort_bookmarks(emb_effect_descriptor *descriptor, int32_t tracked) {
  if (!emb__is_descriptor(descriptor)) return tracked;
  emb_bookmark *marks = descriptor->bookmarks;
  const uint32_t used = emb__count_bookmarks(descriptor);
  for (uint32_t i = 1; i < used; ++i) {
    const emb_bookmark moving = marks[i];
    // This is noted before the shifting starts. A tracked bookmark pushed up from slot i - 1 gets
    // the value i, and a test made afterwards would mistake it for the one being inserted.
    const bool tracking = tracked == int32_t(i);
    uint32_t j = i;
    while (j > 0 && marks[j - 1].time > moving.time) {
      marks[j] = marks[j - 1];
      if (tracked == int32_t(j - 1)) tracked = int32_t(j);
      --j;
    }
    marks[j] = moving;
    if (tracking) tracked = int32_t(j);
  }
  return tracked;
}

void emb__remove_bookmark(emb_effect_descriptor *descriptor, int32_t slot) {
  if (!emb__is_descriptor(descriptor) || !is_used_slot(descriptor, slot)) return;
  const uint32_t used = emb__count_bookmarks(descriptor);
  emb_bookmark *marks = descriptor->bookmarks;
  // With four used bookmarks and slot 1 removed, two entries move down and slot 3 is cleared. The
  // cleared time of 0 is what ends the used run at its new length.
  std::memmove(static_cast<void *>(&marks[slot]), static_cast<const void *>(&marks[slot + 1]),
               sizeof(emb_bookmark) * (used - uint32_t(slot) - 1));
  std::memset(static_cast<void *>(&marks[used - 1]), 0, sizeof(emb_bookmark));
}

// Clearing removes just the given flag from the one bookmark. Setting it keeps at most one start
// and one end among the used bookmarks, with the start before the end. A value combining both
// flags is refused.
void emb__set_bookmark_flag(emb_effect_descriptor *descriptor, int32_t slot, uint32_t flag, bool on) {
  if (!emb__is_descriptor(descriptor) || !is_used_slot(descriptor, slot)) return;
  if (flag != embBookmarkFlag_start && flag != embBookmarkFlag_end) return;
  emb_bookmark *marks = descriptor->bookmarks;
  emb_bookmark &mark = marks[slot];
  if (!on) {
    mark.flags &= ~flag;
    return;
  }
  const uint32_t other = flag == embBookmarkFlag_start ? embBookmarkFlag_end : embBookmarkFlag_start;
  const uint32_t both = embBookmarkFlag_start | embBookmarkFlag_end;
  mark.flags = (mark.flags | flag) & ~other;
  const uint32_t used = emb__count_bookmarks(descriptor);
  for (uint32_t i = 0; i < used; ++i) {
    // The bookmark itself has to be skipped: its own time would pass the crossing test and it
    // would lose the flag just set.
    if (int32_t(i) == slot) continue;
    marks[i].flags &= ~flag;
    // A start may not lie at or after the end, nor an end at or before the start.
    const bool crossed = flag == embBookmarkFlag_start ? marks[i].time <= mark.time : marks[i].time >= mark.time;
    // Setting a start at time 3 strips an end at 2 or at 3, while an end at 5 stays.
    if (crossed) marks[i].flags &= ~both;
  }
}

// Restores the packed, sorted order the other bookmark functions rely on. Times 0, 3, 0, 1 are
// first packed to 3, 1, 0, 0 and then sorted to 1, 3, 0, 0.
void emb__compact_bookmarks(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor)) return;
  emb_bookmark *marks = descriptor->bookmarks;
  uint32_t write = 0;
  for (uint32_t read = 0; read < emb_bookmark_count; ++read) {
    if (marks[read].time == 0.0f) continue;
    if (read != write) {
      marks[write] = marks[read];
      // The old slot is cleared so that the bookmark does not appear twice. Since write never
      // passes read, no entry still to be read is overwritten.
      std::memset(static_cast<void *>(&marks[read]), 0, sizeof(emb_bookmark));
    }
    ++write;
  }
  emb__sort_bookmarks(descriptor, -1);
}

// Zero means that no start is set, which for a start time also reads as the beginning of the
// effect.
float emb__effect_start_time(const emb_effect_descriptor *descriptor) {
  return flagged_time(descriptor, embBookmarkFlag_start);
}

// Here zero means that no end is set, so callers must not take it as an end at time 0.
float emb__effect_end_time(const emb_effect_descriptor *descriptor) {
  return flagged_time(descriptor, embBookmarkFlag_end);
}
