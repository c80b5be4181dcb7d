// Effect descriptors: creation with their defaults, release of the library
// records they name, and freeing of whole descriptor trees.
#include "library/library_internal.h"

#include <bit>
#include <cstring>

#include "graphs/graphs_internal.h"

namespace {

constexpr uint32_t kAngleOffsetBits = 0x40C90FE4;  // 6.2831898

// One entry of the explicit stack of a tree walk: a descriptor and the graph
// set index of the effect above it whose set its sub-effects share.
struct tree_entry {
  emb_effect_descriptor *descriptor;
  uint32_t shared_graph_set;
};

// The graph set the sub-effects below a descriptor share: an effect at the top
// of an effect chain hands down its own, everything inside the chain (effects
// and the emitters that hold sub-effects) hands down the inherited one, and a
// folder starts no chain.
uint32_t set_shared_below(const emb_effect_descriptor *d, uint32_t inherited) {
  if (d->type == embDescriptorType_folder) return EMB_NO_INDEX;
  if (inherited != EMB_NO_INDEX) return inherited;
  return d->type == embDescriptorType_effect ? d->core.graph_set_index : EMB_NO_INDEX;
}

// The root effect's graph set for a live descriptor inside an effect chain:
// walks up through effect parents (folders end the walk).
uint32_t inherited_graph_set(const emb_effect_descriptor *descriptor) {
  const emb_effect_descriptor *p = descriptor->parent;
  const emb_effect_descriptor *top = nullptr;
  while (p && emb__is_descriptor(p) && p->type != embDescriptorType_folder) {
    top = p;
    p = p->parent;
  }
  return top && top->type == embDescriptorType_effect ? top->core.graph_set_index : EMB_NO_INDEX;
}

void free_descriptor_memory(emb_effect_descriptor *d) {
  d->children.free();
  d->path.size = 0;
  std::memset(d->path.data, 0, sizeof d->path.data);
  d->tag = 0;  // a stale pointer no longer passes the tag check
  emb_Free(emb__current_allocator(), d);
}

}  // namespace

bool emb__is_descriptor(const emb_effect_descriptor *descriptor) {
  return emb__has_object_tag(descriptor, emb_object_effect_descriptor);
}

emb_effect_descriptor *emb_CreateEffectDescriptor(emb_descriptor_type type) {
  auto *d = static_cast<emb_effect_descriptor *>(
      emb__allocate_memory_aligned(sizeof(emb_effect_descriptor), alignof(emb_effect_descriptor)));
  if (!d) return nullptr;
  std::memset(static_cast<void *>(d), 0, sizeof *d);
  d->tag = emb_descriptor_tag;
  d->type = type;
  d->index = EMB_NO_INDEX;
  d->core.graph_set_index = EMB_NO_INDEX;
  d->core.transform_graph_set_index = EMB_NO_INDEX;
  d->core.path_index = EMB_NO_INDEX;
  d->core.morph_path_index = EMB_NO_INDEX;
  d->core.properties_index = EMB_NO_INDEX;
  d->core.spawn_controls_index = EMB_NO_INDEX;
  d->core.reserved_index = EMB_NO_INDEX;
  d->core.particle_properties_index = 0;  // given its value when the record is allocated
  d->angle_offset = std::bit_cast<float>(kAngleOffsetBits);
  d->property_flags = embPropertyFlag_grid_spawn_clockwise | embPropertyFlag_emitter_handle_auto_center;
  if (type == embDescriptorType_effect || type == embDescriptorType_emitter)
    d->emitter_flags = embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size;
  if (type == embDescriptorType_effect) d->effect_flags = embEffectFlag_global_uniform_size;
  d->sort_passes = 1;
  return d;
}

void emb__reset_force(emb_force *force) {
  std::memset(static_cast<void *>(force), 0, sizeof *force);
  force->flags = 1;
  force->graph_set = EMB_NO_INDEX;
  force->direction[0] = 1.0f;
}

// ---------------------------------------------------------------------------
// Records

void emb__free_graph_set(emb_effect_library *library, uint32_t index) {
  if (!library || index >= library->graph_sets.size) return;
  emb_graph_set &set = library->graph_sets.data[index];
  for (emb_graph &graph : set.graphs) emb__free_graph(&graph);
  set.graphs.free();
  library->free_graph_sets.push_back(index);
}

void emb__free_emitter_properties(emb_effect_library *library, uint32_t index) {
  if (!library || index >= library->emitter_properties.size) return;
  emb_emitter_properties &properties = library->emitter_properties.data[index];
  for (emb_force &force : properties.forces) {
    if (force.graph_set != EMB_NO_INDEX) emb__free_graph_set(library, force.graph_set);
  }
  std::memset(static_cast<void *>(&properties), 0, sizeof properties);
  for (emb_force &force : properties.forces) emb__reset_force(&force);
  library->free_emitter_properties.push_back(index);
}

void emb__free_emitter_path(emb_effect_library *library, uint32_t index) {
  if (!library) return;
  emb_emitter_path *path = library->emitter_paths.at(index);
  if (!path) return;
  emb__free_soa_buffer(&path->points);
  std::memset(path->point_streams, 0, sizeof path->point_streams);
  path->nodes.free();
  path->length_table.free();
  path->generation += 1;
  path->rebuild = 1;
  library->free_emitter_paths.push_back(index);
}

void emb__release_property_records(emb_effect_library *library, uint32_t type, const emb_descriptor_core_values *core) {
  if (!library || !core) return;
  if (core->spawn_controls_index != EMB_NO_INDEX && core->spawn_controls_index < library->spawn_controls.size)
    library->free_spawn_controls.push_back(core->spawn_controls_index);

  if (type == embDescriptorType_emitter) {
    emb__free_emitter_properties(library, core->properties_index);
    const uint32_t p = core->particle_properties_index;
    if (p != EMB_NO_INDEX && p < library->particle_properties.size) {
      std::memset(static_cast<void *>(&library->particle_properties.data[p]), 0, sizeof(emb_particle_properties));
      library->free_particle_properties.push_back(p);
    }
  } else if (type == embDescriptorType_ribbon_emitter) {
    const uint32_t r = core->properties_index;
    if (r != EMB_NO_INDEX && r < library->ribbon_properties.size) {
      std::memset(static_cast<void *>(&library->ribbon_properties.data[r]), 0, sizeof(emb_ribbon_properties));
      library->free_ribbon_properties.push_back(r);
    }
  }

  if (core->path_index != EMB_NO_INDEX) emb__free_emitter_path(library, core->path_index);
  if (core->morph_path_index != EMB_NO_INDEX) emb__free_emitter_path(library, core->morph_path_index);
}

void emb__release_descriptor_records(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor)) return;
  emb_descriptor_core_values core = descriptor->core;
  if (descriptor->effect_flags & embEffectFlag_shared_particle_properties)
    core.particle_properties_index = EMB_NO_INDEX;
  emb__release_property_records(descriptor->library, descriptor->type, &core);
}

void emb__free_library_records(emb_effect_library *library, uint32_t type, const emb_descriptor_core_values *core) {
  if (!library || !core) return;
  emb__free_graph_set(library, core->graph_set_index);
  emb__free_graph_set(library, core->transform_graph_set_index);
  emb__release_property_records(library, type, core);
}

// ---------------------------------------------------------------------------
// Trees

namespace {

// Frees a descriptor's own graph sets and records (when its library is live)
// and its memory; `shared_graph_set` is the set its effect chain shares.
void free_one_descriptor(emb_effect_descriptor *d, uint32_t shared_graph_set, const emb_effect_library **checked,
                         bool *checked_live) {
  if (d->library != *checked) {
    *checked = d->library;
    *checked_live = emb__is_live_library(d->library);
  }
  emb_effect_library *library = *checked_live ? d->library : nullptr;
  if (library) {
    const bool shared = d->type == embDescriptorType_effect && shared_graph_set != EMB_NO_INDEX &&
                        d->core.graph_set_index == shared_graph_set;
    if (!shared) emb__free_graph_set(library, d->core.graph_set_index);
    emb__free_graph_set(library, d->core.transform_graph_set_index);
    emb__release_descriptor_records(d);
  }
  free_descriptor_memory(d);
}

// Frees the tree below and including `root` with an explicit stack (initial
// capacity 8, growth by half). When the stack cannot grow, the subtree that
// did not fit is freed by a nested walk while its parent is still alive.
void free_tree(emb_effect_descriptor *root, uint32_t shared_graph_set) {
  const emb_effect_library *checked = nullptr;
  bool checked_live = false;

  emb_vector<tree_entry> stack = {};
  stack.reserve(8);
  tree_entry first = {root, shared_graph_set};
  if (!stack.push_back(first)) {
    const uint32_t below = set_shared_below(root, shared_graph_set);
    for (emb_effect_descriptor *child : root->children)
      if (emb__is_descriptor(child)) free_tree(child, below);
    free_one_descriptor(root, shared_graph_set, &checked, &checked_live);
    return;
  }

  while (stack.size) {
    tree_entry entry = stack.back();
    stack.pop_back();
    emb_effect_descriptor *d = entry.descriptor;
    if (!emb__is_descriptor(d)) continue;
    const uint32_t below = set_shared_below(d, entry.shared_graph_set);
    for (emb_effect_descriptor *child : d->children) {
      tree_entry child_entry = {child, below};
      if (!stack.push_back(child_entry) && emb__is_descriptor(child)) free_tree(child, below);
    }
    free_one_descriptor(d, entry.shared_graph_set, &checked, &checked_live);
  }
  stack.free();
}

}  // namespace

void emb__free_effect_descriptor(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor)) return;
  free_tree(descriptor, inherited_graph_set(descriptor));
}

void emb__release_descriptor_gpu_slots(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor) || !emb__has_library_tag(descriptor->library)) return;
  emb_effect_library *library = descriptor->library;

  emb_vector<emb_effect_descriptor *> stack = {};
  if (!stack.push_back(descriptor)) return;
  while (stack.size) {
    emb_effect_descriptor *d = stack.back();
    stack.pop_back();
    if (!emb__is_descriptor(d)) continue;
    const bool emitter = d->type == embDescriptorType_emitter || d->type == embDescriptorType_ribbon_emitter;
    if (emitter && !(d->effect_flags & embEffectFlag_shared_particle_properties) &&
        d->core.graph_set_index < library->graph_sets.size) {
      const int32_t word = library->graph_sets.data[d->core.graph_set_index].color_ramp_id;
      if (word < 0) library->color_ramp_slots_to_release.push_back(uint32_t(word) & 0x7FFFFFFFu);
    }
    if (d->type == embDescriptorType_emitter && !(d->effect_flags & embEffectFlag_shared_lookup_slot))
      emb__queue_lookup_slot_release(d->lookup_slot);
    for (emb_effect_descriptor *child : d->children) stack.push_back(child);
  }
  stack.free();
}
