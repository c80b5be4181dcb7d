// Cloning descriptor trees into their own or another library, the record
// clones the edit history snapshots with, and the copies of graphs, graph
// sets, forces, paths and buffers they are built from.
#include "library/cloning_internal.h"

#include <cstddef>
#include <cstring>

#include "containers/containers_internal.h"
#include "emberloom/cloning.h"
#include "graphs/graphs_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "lookup/lookup_internal.h"

namespace {

// Positions of "overtime_red" (green and blue follow) in the sets.
constexpr uint32_t kEmitterRedGraph = 31;
constexpr uint32_t kRibbonRedGraph = 13;

constexpr uint32_t kSharedSourceFlags = embEffectFlag_shared_particle_properties | embEffectFlag_shared_lookup_slot;

// The descriptor's library when it is a live one (its records may be read).
emb_effect_library *live_library_of(const emb_effect_descriptor *d) {
  return emb__is_live_library(d->library) ? d->library : nullptr;
}

// ---------------------------------------------------------------------------
// Nodes

// Empties the graph's node buckets without releasing them.
void empty_nodes(emb_graph *graph) {
  emb_bucket_array<emb_graph_node> &nodes = graph->nodes;
  for (uint32_t b = 0; b < nodes.buckets.size; ++b) nodes.buckets.data[b]->size = 0;
  nodes.size = 0;
}

// Replaces the destination's nodes with copies of the source's, in order.
bool replace_nodes(const emb_graph *source, emb_graph *destination) {
  empty_nodes(destination);
  for (uint32_t n = 0; n < source->nodes.size; ++n)
    if (!destination->nodes.push_back(source->nodes[n])) return false;
  return true;
}

// Raises the graph's next node id past every id it holds, so that ids stay
// unique after nodes were copied in from another graph.
void raise_next_node_id(emb_graph *graph) {
  for (uint32_t n = 0; n < graph->nodes.size; ++n) {
    const int64_t next = int64_t(graph->nodes[n].id) + 1;
    if (next > graph->next_node_id && next <= INT32_MAX) graph->next_node_id = int32_t(next);
  }
}

bool copy_nodes_only(const emb_graph *source, emb_graph *destination) {
  if (!source || !destination) return true;
  if (source == destination) return true;
  const bool stored = replace_nodes(source, destination);
  raise_next_node_id(destination);
  return stored;
}

uint32_t red_graph_position(uint32_t descriptor_type) {
  return descriptor_type == embDescriptorType_emitter ? kEmitterRedGraph : kRibbonRedGraph;
}

// ---------------------------------------------------------------------------
// Byte buffers

template <typename T>
bool set_bytes(emb_vector<T> *destination, const void *bytes, uint32_t length) {
  static_assert(sizeof(T) == 1, "byte buffers hold bytes");
  if (!destination || (!bytes && length)) return false;
  if (destination->capacity < length) {
    void *block = emb__container_allocate(length, 16);
    if (!block) return false;
    // The bytes may lie in the old storage: copy them before it goes.
    std::memcpy(block, bytes, length);
    if (destination->data) emb__container_free(destination->data);
    destination->data = static_cast<T *>(block);
    destination->capacity = length;
    destination->alignment = 16;
  } else if (length) {
    std::memmove(destination->data, bytes, length);
  }
  destination->size = length;
  return true;
}

template <typename T>
bool copy_bytes(emb_vector<T> *destination, const emb_vector<T> *source) {
  if (!destination || !source) return false;
  if (destination == source) return true;
  return set_bytes(destination, source->data, source->size);
}

// ---------------------------------------------------------------------------
// Colour ramps of a clone in another library

// The colour-ramp version after an increment, stamped on the page of a slot
// (the page-version list grows, zero-filled, to reach it).
void stamp_ramp_page(emb_effect_library *library, uint32_t slot) {
  library->color_ramp_version += 1;
  const uint32_t page = emb__color_ramp_slot_page(slot);
  emb_vector<uint32_t> &versions = library->ramp_versions;
  if (versions.size <= page && !versions.resize(page + 1, 0u)) return;
  versions.data[page] = uint32_t(library->color_ramp_version);
}

// A set cloned into another library takes the target's row for its colour
// graphs: the row of an equal ramp already in the target's ramp map, else a
// new row built from the set and entered in the map. Rows of the map are
// shared (owner bit clear), as after a ramp rebuild; the set takes a row of
// its own when it is next edited. Without memory the set gets row 0, as a
// rebuild that runs out would leave it.
void take_target_ramp(emb_effect_library *target, emb_graph_set *set) {
  const uint64_t key = emb__hash_color_graphs(set);
  if (const uint32_t *shared = target->color_ramp_map.Find(key)) {
    set->color_ramp_id = int32_t(*shared);
    return;
  }
  const uint32_t slot = emb__allocate_color_ramp(&target->color_ramps, set, emb__build_color_ramp);
  if (slot == EMB_COLOR_RAMP_NONE) {
    set->color_ramp_id = 0;
    return;
  }
  set->color_ramp_id = int32_t(slot);
  target->color_ramp_map.Insert(key, slot);  // without the entry the next equal set takes a row of its own
  stamp_ramp_page(target, slot);
}

// ---------------------------------------------------------------------------
// Cloning

// The index a clone keeps for a record kind whose source index names no
// record: the same index inside the source's library, none in another one.
uint32_t unnamed_record_index(uint32_t source_index, bool cross) { return cross ? EMB_NO_INDEX : source_index; }

// A copy of the source's graph set in the target, or, when the source library
// does not hold it, the index a clone of its own library may share.
uint32_t cloned_graph_set(emb_effect_library *source_library, uint32_t index, emb_effect_library *target, bool cross) {
  return source_library && index < source_library->graph_sets.size ? emb__clone_graph_set(source_library, index, target)
                                                                   : unnamed_record_index(index, cross);
}

// The image record of the target with the hash of the clone's image, or null.
emb_image_data *target_image(emb_effect_library *target, const emb_image_data *shape) {
  return shape ? target->images.Find(shape->hash) : nullptr;
}

// Copies the spawn map an emitter cloned into another library names into the
// target, when the target lacks it and the source library has it.
void copy_spawn_map(emb_effect_library *source_library, emb_effect_library *target, emb_spawn_controls *controls) {
  const uint64_t hash = controls->spawn_map_hash;
  if (hash == 0 || target->spawn_maps.Contains(hash) || !source_library) return;
  const emb_spawn_map *map = source_library->spawn_maps.Find(hash);
  if (!map || uint64_t(map->pixels.size) < uint64_t(map->width) * map->height) return;
  const uint64_t key = emb__add_spawn_map(target, map->pixels.data, map->width, map->height);
  // The target keys the map by its mask; the emitter follows the key it got.
  if (key != 0 && key != hash) controls->spawn_map_hash = key;
}

// Graph sets, ramp, derived values, paths and spawn map of a cloned particle
// or ribbon emitter.
void clone_emitter_state(const emb_effect_descriptor *source, emb_effect_descriptor *clone,
                         emb_effect_library *source_library, emb_effect_library *target, uint32_t options, bool share) {
  const bool cross = target != source->library;
  const emb_descriptor_core_values &from = source->core;
  emb_descriptor_core_values &core = clone->core;

  if ((options & embCloneFlag_copy_graph_sets) || cross) {
    core.graph_set_index = cloned_graph_set(source_library, from.graph_set_index, target, cross);
    core.transform_graph_set_index = cloned_graph_set(source_library, from.transform_graph_set_index, target, cross);
  }

  emb__update_emitter_max_life(clone);
  emb__update_graphs_easing(clone, false);

  emb_graph_set *set = target->graph_sets.at(core.graph_set_index);
  if (share) {
    const emb_graph_set *source_set = source_library->graph_sets.at(from.graph_set_index);
    if (set && source_set)
      set->color_ramp_id = int32_t(uint32_t(source_set->color_ramp_id) & ~emb_color_ramp_owned_bit);
    clone->effect_flags |= kSharedSourceFlags;
  } else {
    if (set) {
      if (cross)
        take_target_ramp(target, set);
      else
        emb__update_graph_set_color_ramp(target, set);
    }
    emb__update_emitter_gpu_indexes(clone);  // particle emitters: colour ramp id and shape index
  }

  const uint32_t *paths[2] = {&from.path_index, &from.morph_path_index};
  uint32_t *clone_paths[2] = {&core.path_index, &core.morph_path_index};
  for (uint32_t p = 0; p < 2; ++p) {
    const uint32_t index = *paths[p];
    if (index == EMB_NO_INDEX) continue;
    const bool named = source_library && source_library->emitter_paths.at(index) != nullptr;
    *clone_paths[p] =
        named ? emb__clone_emitter_path(source_library, index, target) : unnamed_record_index(index, cross);
  }

  if (cross) {
    if (emb_spawn_controls *controls = target->spawn_controls.at(core.spawn_controls_index))
      copy_spawn_map(source_library, target, controls);
  }
}

// Graph sets, camera and sprite-data settings of a cloned effect.
void clone_effect_state(const emb_effect_descriptor *source, emb_effect_descriptor *clone,
                        emb_effect_library *source_library, emb_effect_library *target, uint32_t options) {
  const bool cross = target != source->library;
  const emb_descriptor_core_values &from = source->core;
  emb_descriptor_core_values &core = clone->core;

  if ((options & embCloneFlag_copy_graph_sets) || cross) {
    core.transform_graph_set_index = cloned_graph_set(source_library, from.transform_graph_set_index, target, cross);
    core.graph_set_index = cloned_graph_set(source_library, from.graph_set_index, target, cross);
  }

  if (options & embCloneFlag_mark_cloned) clone->effect_flags |= embEffectFlag_cloned;

  // Preview camera: a copy of the source's with option 0x08, and always in
  // another library (whose cameras the source's index does not name).
  const emb_preview_camera_settings *camera =
      source_library ? source_library->preview_cameras.at(source->preview_camera) : nullptr;
  if (camera && ((options & embCloneFlag_copy_camera) || cross)) {
    emb_preview_camera_settings settings;  // the camera array may move below
    std::memcpy(static_cast<void *>(&settings), static_cast<const void *>(camera), sizeof settings);
    if (emb__add_effect_camera_settings(target, clone) != EMB_NO_INDEX)
      std::memcpy(static_cast<void *>(&target->preview_cameras.data[clone->preview_camera]),
                  static_cast<const void *>(&settings), sizeof settings);
    else
      clone->preview_camera = EMB_NO_INDEX;
  } else if (cross) {
    clone->preview_camera = EMB_NO_INDEX;
  }

  // Sprite-data settings: inside the library the clone names the source's;
  // in another library it gets its own copy.
  if (cross) {
    const emb_sprite_data_settings *settings =
        source_library ? source_library->sprite_data_settings.at(source->sprite_data_settings) : nullptr;
    if (settings) {
      const emb_sprite_data_settings copy = *settings;
      if (emb__add_sprite_data_settings(target, clone) != EMB_NO_INDEX)
        target->sprite_data_settings.data[clone->sprite_data_settings] = copy;
      else
        clone->sprite_data_settings = EMB_NO_INDEX;
    } else {
      clone->sprite_data_settings = EMB_NO_INDEX;
    }
  }
}

// Clones source into clone in the target; `parent` is the clone's parent
// while its derived values are computed.
void clone_into(emb_effect_descriptor *source, emb_effect_descriptor *clone, emb_effect_library *target,
                uint32_t options, emb_effect_descriptor *parent) {
  emb_effect_library *source_library = live_library_of(source);
  const bool cross = target != source->library;
  const bool share = (options & embCloneFlag_copy_graph_sets) && (options & embCloneFlag_share_particle_properties) &&
                     !cross && source_library;

  // The byte copy: everything but the child list, which is the clone's own.
  clone->children.free();
  std::memcpy(static_cast<void *>(clone), static_cast<const void *>(source), sizeof *clone);
  clone->children = {};
  clone->effect_flags &= ~kSharedSourceFlags;
  clone->parent = parent;
  clone->uid = 0;  // handed out when the clone is attached
  clone->index = EMB_NO_INDEX;

  const emb_descriptor_core_values &from = source->core;
  emb_descriptor_core_values &core = clone->core;
  const uint32_t type = source->type;

  if (type != embDescriptorType_folder) {
    core.spawn_controls_index = source_library && from.spawn_controls_index < source_library->spawn_controls.size
                                    ? emb__clone_spawn_controls(source_library, from.spawn_controls_index, target)
                                    : unnamed_record_index(from.spawn_controls_index, cross);
  }
  if (type == embDescriptorType_emitter) {
    core.properties_index = source_library && from.properties_index < source_library->emitter_properties.size
                                ? emb__clone_emitter_properties(source_library, from.properties_index, target)
                                : unnamed_record_index(from.properties_index, cross);
    if (!share) {
      core.particle_properties_index =
          source_library && from.particle_properties_index < source_library->particle_properties.size
              ? emb__clone_particle_properties(source_library, from.particle_properties_index, target)
              : unnamed_record_index(from.particle_properties_index, cross);
    }
  } else if (type == embDescriptorType_ribbon_emitter) {
    core.properties_index = source_library && from.properties_index < source_library->ribbon_properties.size
                                ? emb__clone_ribbon_properties(source_library, from.properties_index, target)
                                : unnamed_record_index(from.properties_index, cross);
  }

  clone->property_flags |= embPropertyFlag_enabled;
  if (!(options & embCloneFlag_keep_editor_id)) clone->editor_id = 0;
  clone->library = target;

  // In another library the image binding is the target's image with the same
  // hash (none until the target holds it).
  if (cross) clone->shape = target_image(target, source->shape);

  if (emb__is_emitter(source)) {
    clone_emitter_state(source, clone, source_library, target, options, share);
  } else if (type == embDescriptorType_effect) {
    clone_effect_state(source, clone, source_library, target, options);
  }

  // Children in order: emitters attached as emitters, effects as sub-effects;
  // folders are not cloned. A child that cannot be attached is freed again.
  for (uint32_t i = 0; i < source->children.size; ++i) {
    emb_effect_descriptor *child = source->children.data[i];
    if (!emb__is_descriptor(child) || child->type == embDescriptorType_folder) continue;
    if (child->type != embDescriptorType_effect && !emb__is_emitter(child)) continue;
    emb_effect_descriptor *copy = emb_CreateEffectDescriptor(emb_descriptor_type(child->type));
    if (!copy) continue;
    clone_into(child, copy, target, options, clone);
    emb_effect_descriptor *attached = child->type == embDescriptorType_effect
                                          ? emb__add_sub_effect(clone, copy)
                                          : emb__add_emitter_to_effect(clone, copy, child->type);
    if (!attached) emb__free_effect_descriptor(copy);
  }
}

// The children a clone holds for the source's: all but folders, in order.
// The clone's counterpart of the source's child, or null when the clone's
// list does not match the source's (a child could not be cloned).
emb_effect_descriptor *counterpart(const emb_effect_descriptor *source, emb_effect_descriptor *clone,
                                   const emb_effect_descriptor *child) {
  uint32_t position = EMB_NO_INDEX, cloned = 0;
  for (const emb_effect_descriptor *d : source->children) {
    if (!emb__is_descriptor(d) || d->type == embDescriptorType_folder) continue;
    if (d->type != embDescriptorType_effect && !emb__is_emitter(d)) continue;
    if (d == child) position = cloned;
    ++cloned;
  }
  if (position == EMB_NO_INDEX || cloned != clone->children.size) return nullptr;
  emb_effect_descriptor *match = clone->children.data[position];
  return emb__is_descriptor(match) && match->type == child->type ? match : nullptr;
}

// Links of the clone's tree, as (clone's emitter, clone's sibling it spawns
// from), gathered from the source's effects and their sub-effects (and from
// the effects of a cloned folder).
bool gather_links(emb_effect_descriptor *source, emb_effect_descriptor *clone, emb_vector<emb_paired_emitter> *links) {
  if (source->type == embDescriptorType_effect) {
    emb_vector<emb_paired_emitter> pairs = {};
    bool complete = emb__collect_paired_emitters(source, &pairs);
    for (const emb_paired_emitter &pair : pairs) {
      // Only a sibling has a counterpart in the clone.
      if (pair.paired->parent != source || pair.paired == pair.emitter) continue;
      emb_effect_descriptor *emitter = counterpart(source, clone, pair.emitter);
      emb_effect_descriptor *paired = counterpart(source, clone, pair.paired);
      if (emitter && paired && !links->push_back(emb_paired_emitter{emitter, paired})) complete = false;
    }
    pairs.free();
    if (!complete) return false;
  }
  for (emb_effect_descriptor *child : source->children) {
    if (!emb__is_descriptor(child) || child->type != embDescriptorType_effect) continue;
    emb_effect_descriptor *copy = counterpart(source, clone, child);
    if (copy && !gather_links(child, copy, links)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cloning descriptor trees

void emb__clone_descriptor(emb_effect_descriptor *source, emb_effect_descriptor *destination,
                           emb_effect_library *target, uint32_t flags) {
  if (!emb__is_descriptor(source) || !emb__is_descriptor(destination) || source == destination) return;
  if (!emb__is_live_library(target)) return;
  clone_into(source, destination, target, flags, target == source->library ? source->parent : nullptr);
}

emb_effect_descriptor *emb__clone_effect_simple(emb_effect_descriptor *source, emb_effect_library *target,
                                                uint32_t flags) {
  if (!emb__is_descriptor(source) || !emb__is_live_library(target)) return nullptr;
  emb_effect_descriptor *clone = emb_CreateEffectDescriptor(emb_descriptor_type(source->type));
  if (!clone) return nullptr;
  emb__clone_descriptor(source, clone, target, flags);
  return clone;
}

emb_effect_descriptor *emb__clone_effect_relink(emb_effect_descriptor *source, emb_effect_library *target,
                                                uint32_t flags) {
  emb_effect_descriptor *clone = emb__clone_effect_simple(source, target, flags);
  if (clone) emb__relink_paired_emitters(source, clone);
  return clone;
}

bool emb__collect_paired_emitters(emb_effect_descriptor *effect, emb_vector<emb_paired_emitter> *pairs) {
  if (!pairs || !emb__is_descriptor(effect) || effect->type != embDescriptorType_effect) return true;
  emb_effect_library *library = live_library_of(effect);
  if (!library) return true;
  for (emb_effect_descriptor *child : effect->children) {
    if (!emb__is_descriptor(child)) continue;
    const emb_spawn_controls *controls = library->spawn_controls.at(child->core.spawn_controls_index);
    if (!controls || !emb__spawns_from_emitter(controls->emission_type) || controls->paired_emitter_hash == 0) continue;
    emb_effect_descriptor *const *paired = library->path_index.Find(controls->paired_emitter_hash);
    if (!paired || !emb__is_descriptor(*paired)) continue;
    if (!pairs->push_back(emb_paired_emitter{child, *paired})) return false;
  }
  return true;
}

void emb__relink_paired_emitters(emb_effect_descriptor *source, emb_effect_descriptor *clone) {
  if (!emb__is_descriptor(source) || !emb__is_descriptor(clone) || !emb__is_live_library(clone->library)) return;
  emb_vector<emb_paired_emitter> links = {};
  gather_links(source, clone, &links);  // links that did not fit stay cleared
  if (links.size == 0) {
    links.free();
    return;
  }
  emb__make_root_path_unique(clone);
  emb__reindex_children(clone);
  emb_effect_library *library = clone->library;
  for (const emb_paired_emitter &link : links) {
    emb_spawn_controls *controls = library->spawn_controls.at(link.emitter->core.spawn_controls_index);
    if (controls) controls->paired_emitter_hash = link.paired->path_hash;
  }
  links.free();
}

// ---------------------------------------------------------------------------
// Record clones. The source record is read into a local copy before the slot
// is taken: the target's array may move, and inside one library the slot
// taken may even be the source's own when that index had been released.

uint32_t emb__clone_spawn_controls(emb_effect_library *source_library, uint32_t index, emb_effect_library *target) {
  if (!source_library || !target || index >= source_library->spawn_controls.size) return EMB_NO_INDEX;
  const emb_spawn_controls record = source_library->spawn_controls.data[index];
  const uint32_t copy = emb__allocate_spawn_controls(target);
  if (copy != EMB_NO_INDEX) target->spawn_controls.data[copy] = record;
  return copy;
}

uint32_t emb__clone_emitter_properties(emb_effect_library *source_library, uint32_t index, emb_effect_library *target) {
  if (!source_library || !target || index >= source_library->emitter_properties.size) return EMB_NO_INDEX;
  emb_emitter_properties record = source_library->emitter_properties.data[index];
  const uint32_t copy = emb__allocate_emitter_properties(target);
  if (copy == EMB_NO_INDEX) return EMB_NO_INDEX;
  const uint32_t count = record.force_count < emb_max_forces ? record.force_count : emb_max_forces;
  for (uint32_t i = 0; i < emb_max_forces; ++i) {
    const uint32_t set = record.forces[i].graph_set;
    record.forces[i].graph_set = EMB_NO_INDEX;
    if (i < count && set != EMB_NO_INDEX)
      record.forces[i].graph_set = emb__clone_graph_set(source_library, set, target);
  }
  target->emitter_properties.data[copy] = record;
  return copy;
}

uint32_t emb__clone_ribbon_properties(emb_effect_library *source_library, uint32_t index, emb_effect_library *target) {
  if (!source_library || !target || index >= source_library->ribbon_properties.size) return EMB_NO_INDEX;
  const emb_ribbon_properties record = source_library->ribbon_properties.data[index];
  const uint32_t copy = emb__allocate_ribbon_properties(target);
  if (copy != EMB_NO_INDEX) target->ribbon_properties.data[copy] = record;
  return copy;
}

uint32_t emb__clone_particle_properties(emb_effect_library *source_library, uint32_t index,
                                        emb_effect_library *target) {
  if (!source_library || !target || index >= source_library->particle_properties.size) return EMB_NO_INDEX;
  const emb_particle_properties record = source_library->particle_properties.data[index];
  const uint32_t copy = emb__allocate_particle_properties(target);
  if (copy != EMB_NO_INDEX) target->particle_properties.data[copy] = record;
  return copy;
}

uint32_t emb__clone_graph_set(emb_effect_library *source_library, uint32_t index, emb_effect_library *target) {
  if (!source_library || !target || index >= source_library->graph_sets.size) return EMB_NO_INDEX;
  const uint32_t kind = source_library->graph_sets.data[index].owner_kind;
  const uint32_t copy = emb__allocate_graph_set(target, kind);
  if (copy == EMB_NO_INDEX) return EMB_NO_INDEX;
  // Taking the set may have moved the source's (same library).
  if (!emb__copy_graph_set(&source_library->graph_sets.data[index], &target->graph_sets.data[copy])) {
    emb__free_graph_set(target, copy);
    return EMB_NO_INDEX;
  }
  return copy;
}

uint32_t emb__clone_emitter_path(emb_effect_library *source_library, uint32_t index, emb_effect_library *target) {
  if (!source_library || !target || !source_library->emitter_paths.at(index)) return EMB_NO_INDEX;
  const uint32_t copy = emb__allocate_emitter_path(target);
  emb_emitter_path *path = target->emitter_paths.at(copy);
  if (!path) return EMB_NO_INDEX;
  if (!emb__copy_path(source_library->emitter_paths.at(index), path)) {
    emb__free_emitter_path(target, copy);
    return EMB_NO_INDEX;
  }
  emb__build_path_nodes(path);
  return copy;
}

// ---------------------------------------------------------------------------
// Record copies within one library

bool emb__copy_forces(emb_effect_library *library, const emb_emitter_properties *source,
                      emb_emitter_properties *destination) {
  if (!library || !source || !destination) return false;
  const uint32_t count = source->force_count < emb_max_forces ? source->force_count : emb_max_forces;
  bool complete = true;

  for (uint32_t i = count; i < emb_max_forces; ++i) {
    emb_force &slot = destination->forces[i];
    if (slot.graph_set != EMB_NO_INDEX) emb__free_graph_set(library, slot.graph_set);
    emb__reset_force(&slot);
  }

  for (uint32_t i = 0; i < count; ++i) {
    if (destination == source) break;  // the slots below the count are already these
    const emb_force &from = source->forces[i];
    emb_force &slot = destination->forces[i];
    const uint32_t own_set = slot.graph_set;
    slot = from;
    slot.graph_set = own_set;
    if (from.graph_set == EMB_NO_INDEX) {
      if (own_set != EMB_NO_INDEX) emb__free_graph_set(library, own_set);
      slot.graph_set = EMB_NO_INDEX;
      continue;
    }
    if (slot.graph_set == from.graph_set) continue;  // one set shared by both: nothing to copy
    if (slot.graph_set >= library->graph_sets.size) {
      slot.graph_set = emb__allocate_graph_set(library, embGraphSetKind_force);
      if (slot.graph_set == EMB_NO_INDEX) {
        complete = false;
        continue;
      }
    }
    emb_graph_set *from_set = library->graph_sets.at(from.graph_set);
    if (from_set && !emb__copy_graph_set(from_set, &library->graph_sets.data[slot.graph_set])) complete = false;
  }
  destination->force_count = source->force_count;
  return complete;
}

bool emb__copy_emitter_properties(emb_effect_library *library, const emb_emitter_properties *source,
                                  emb_emitter_properties *destination) {
  if (!library || !source || !destination) return false;
  if (source == destination) return true;
  const bool forces = emb__copy_forces(library, source, destination);
  constexpr size_t kForcesOffset = offsetof(emb_emitter_properties, forces);
  std::memcpy(static_cast<void *>(destination), static_cast<const void *>(source), kForcesOffset);
  return forces;
}

// ---------------------------------------------------------------------------
// Graphs, graph sets, paths and buffers

bool emb__copy_graph(const emb_graph *source, emb_graph *destination, bool copy_type) {
  if (!source || !destination) return false;
  if (source == destination) return true;
  const bool stored = replace_nodes(source, destination);
  destination->next_node_id = source->next_node_id;
  destination->oscillator_frequency = source->oscillator_frequency;
  destination->oscillator_amplitude = source->oscillator_amplitude;
  destination->oscillator_offset_x = source->oscillator_offset_x;
  destination->oscillator_offset_y = source->oscillator_offset_y;
  destination->oscillator_type = source->oscillator_type;
  destination->easing_type = source->easing_type;
  for (uint32_t lane = 0; lane < embGraphLane_count; ++lane) destination->lanes[lane] = source->lanes[lane];
  constexpr uint32_t kSampling = embGraphFlag_bezier | embGraphFlag_oscillator;
  if (copy_type) {
    destination->value_range_class = source->value_range_class;
    destination->type = source->type;
    destination->flags = source->flags;
  } else {
    destination->flags = (destination->flags & ~kSampling) | (source->flags & kSampling);
  }
  return stored;
}

bool emb__copy_graph_set(const emb_graph_set *source, emb_graph_set *destination) {
  if (!source || !destination) return false;
  if (source == destination) return true;
  const uint32_t count =
      source->graphs.size < destination->graphs.size ? source->graphs.size : destination->graphs.size;
  bool complete = true;
  for (uint32_t i = 0; i < count; ++i)
    if (!emb__copy_graph(&source->graphs.data[i], &destination->graphs.data[i], true)) complete = false;
  destination->color_interpolation_mode = source->color_interpolation_mode;
  destination->settings_word = source->settings_word;
  return complete;
}

bool emb__copy_color_graphs(const emb_graph_set *source, emb_graph_set *destination, uint32_t source_type,
                            uint32_t destination_type) {
  if (!source || !destination) return false;
  const uint32_t from = red_graph_position(source_type);
  const uint32_t to = red_graph_position(destination_type);
  bool complete = true;
  for (uint32_t c = 0; c < 3; ++c) {
    const emb_graph *a = source->graphs.at(from + c);
    emb_graph *b = destination->graphs.at(to + c);
    if (!copy_nodes_only(a, b)) complete = false;
  }
  return complete;
}

bool emb__copy_three_graphs(const emb_graph *const source[3], emb_graph *const destination[3]) {
  if (!source || !destination) return false;
  bool complete = true;
  for (uint32_t c = 0; c < 3; ++c)
    if (!copy_nodes_only(source[c], destination[c])) complete = false;
  return complete;
}

bool emb__copy_path(const emb_emitter_path *source, emb_emitter_path *destination) {
  if (!source || !destination) return false;
  if (source == destination) return true;
  // The node list first: when it cannot be had the path is left as it was.
  if (!destination->nodes.assign(source->nodes)) return false;
  constexpr size_t kSettingsBytes = offsetof(emb_emitter_path, nodes);
  std::memcpy(static_cast<void *>(destination), static_cast<const void *>(source), kSettingsBytes);
  return true;
}

bool emb__copy_soa_layout(emb_soa_buffer *destination, const emb_soa_buffer *source) {
  if (!destination || !source) return false;
  if (destination == source) return true;
  emb_vector<emb_soa_stream> streams = {};
  streams.alignment = source->streams.alignment;
  if (!streams.reserve(source->streams.size > 8 ? source->streams.size : 8)) return false;
  for (const emb_soa_stream &stream : source->streams) streams.push_back(stream);  // capacity reserved
  destination->streams.free();
  destination->total_bytes = source->total_bytes;
  destination->element_bytes = source->element_bytes;
  destination->count = source->count;
  destination->start = source->start;
  destination->capacity = source->capacity;
  destination->block = source->block;
  destination->alignment = source->alignment;
  destination->spare = source->spare;
  destination->owner = source->owner;
  destination->data = source->data;
  destination->streams = streams;
  return true;
}

bool emb__set_byte_buffer(emb_vector<char> *destination, const void *bytes, uint32_t length) {
  return set_bytes(destination, bytes, length);
}
bool emb__set_byte_buffer(emb_vector<uint8_t> *destination, const void *bytes, uint32_t length) {
  return set_bytes(destination, bytes, length);
}
bool emb__copy_byte_buffer(emb_vector<char> *destination, const emb_vector<char> *source) {
  return copy_bytes(destination, source);
}
bool emb__copy_byte_buffer(emb_vector<uint8_t> *destination, const emb_vector<uint8_t> *source) {
  return copy_bytes(destination, source);
}
