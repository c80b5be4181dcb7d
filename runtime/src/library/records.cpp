// Library records: the defaults of every record kind and the taking of record
// slots, from the kind's free list first (last released, first reused), else
// appended to the kind's array.
#include "library/records_internal.h"

#include <bit>
#include <cstring>

#include "core/invariant.h"
#include "emberloom/records.h"
#include "graphs/graphs_internal.h"
#include "library/library_internal.h"

namespace {

// Preview-camera angles, kept as their exact single-precision bits.
constexpr uint32_t kCameraPitchBits = 0xBF060A92;  // -0.5235988, -30 degrees
constexpr uint32_t kCameraYawBits = 0xBFC90FDB;  // -1.5707964, -90 degrees
constexpr uint32_t kCameraFovBits = 0x3F860A92;  // 1.0471976, 60 degrees

// Step along y between neighbouring default nodes; x and z stay 0, so emb__add_emitter_path yields
// heights 0, 0.25, 0.5 and so on.
constexpr float kPathNodeSpacing = 0.25f;
constexpr uint32_t kPathRotationDivisions = 12;

// Pops the most recently released index that still names an element of an
// array of `count` elements; indexes that do not are dropped. EMB_NO_INDEX
// when none is left.
uint32_t pop_free_index(emb_vector<uint32_t> *free_list, uint32_t count) {
  // Each pop is final, whether the index is used or dropped. With 4 and 9 on the list and a count
  // of 6, 9 is popped first and discarded, then 4 is returned and the list is empty. Nothing here
  // detects an index listed twice, so whoever releases a slot must push it once only.
  while (free_list->size) {
    const uint32_t index = free_list->back();
    free_list->pop_back();
    if (index < count) return index;
  }
  return EMB_NO_INDEX;
}

// Takes a slot of a plain record array (reused or appended) and resets it.
template <typename T, typename Reset>
uint32_t take_record(emb_vector<T> *records, emb_vector<uint32_t> *free_list, Reset reset) {
  // The array grows only when the free list yields no usable index, so indexes already handed out
  // keep naming the same records.
  uint32_t index = pop_free_index(free_list, records->size);
  if (index == EMB_NO_INDEX) {
    // A failed growth returns before any record is touched; the one lasting effect is that stale
    // free-list entries have gone.
    if (!records->emplace_zeroed()) return EMB_NO_INDEX;
    index = records->size - 1;
  }
  // A reused slot still holds its former owner's values, so the reset runs for both sources. The
  // address is taken only here, after any growth, so that it refers to the array as it now stands.
  reset(&records->data[index]);
  return index;
}

void bump_properties_version(emb_effect_library *library) { emb__bump_version(&library->properties_version); }

// Frees whatever storage a graph set still holds and zeroes it.
void clear_graph_set(emb_graph_set *set) {
  // Node storage is reached through the graph records, so it has to go before the array that holds
  // them; freeing the array first would lose the pointers to it.
  for (emb_graph &graph : set->graphs) emb__free_graph(&graph);
  set->graphs.free();
  // This also wipes the owner kind and the array's alignment, which is why lay_out_graph_set sets
  // both again.
  std::memset(static_cast<void *>(set), 0, sizeof *set);
}

// Lays out an empty set of the kind in a zeroed set. False when the graph
// array could not be allocated (the set then holds no storage).
bool lay_out_graph_set(emb_graph_set *set, uint32_t owner_kind, uint32_t graph_count) {
  set->owner_kind = owner_kind;
  // Set ahead of the resize, because the resize makes the allocation that has to honour it.
  set->graphs.alignment = 16;
  // On failure the owner kind and alignment remain written, so the set is no longer all zero;
  // callers clear it or discard it.
  if (!set->graphs.resize(graph_count)) return false;
  // The bucket size is chosen once for the whole set: force sets have their own, and the other
  // four kinds share one.
  const uint32_t bucket_size =
      owner_kind == embGraphSetKind_force ? emb_force_graph_node_bucket_size : emb_graph_node_bucket_size;
  for (emb_graph &graph : set->graphs) emb__init_graph(&graph, bucket_size);
  return true;
}

// Frees whatever storage a path slot still holds and zeroes it, keeping its
// generation word; its sampling-point buffer is left in the empty state.
void clear_path(emb_emitter_path *path) {
  // The memset below covers the whole record, so the generation is carried across it in a local
  // and the slot's count survives reuse.
  const uint32_t generation = path->generation;
  path->nodes.free();
  path->length_table.free();
  emb__free_soa_buffer(&path->points);
  std::memset(static_cast<void *>(path), 0, sizeof *path);
  path->generation = generation;
  // Has to follow the memset, which would otherwise overwrite the state set here.
  emb__reset_soa_buffer(&path->points);
}

// The settings of a new path other than its nodes.
void set_path_defaults(emb_emitter_path *path) {
  // Leaves nodes and their counts alone. A path straight from emb__allocate_emitter_path has zeros
  // in these three fields until this runs, so both callers apply it after taking the slot.
  path->maximum_active_paths = 1;
  path->maximum_path_cycles = 1;
  path->rotation_divisions = kPathRotationDivisions;
}

}  // namespace

// ---------------------------------------------------------------------------
// Defaults

void emb__reset_emitter_properties(emb_emitter_properties *record) {
  if (!EMB_INVARIANT(record)) return;
  // Fields not named below keep the zero from here as their default. The force loop must stay
  // after this line, or its settings would be erased.
  std::memset(static_cast<void *>(record), 0, sizeof *record);
  record->angle_setting = embAngleSetting_random_roll | embAngleSetting_specify_pitch | embAngleSetting_specify_yaw;
  record->emission_direction = embEmissionDirection_outwards;
  record->spawn_distance_max_rate = 200.0f;
  record->emission_divisions = 12;
  record->roll_divisions = 12;
  // Covers every slot of the fixed array, not just those in use, so a slot brought in later by
  // raising force_count has already been reset.
  for (emb_force &force : record->forces) emb__reset_force(&force);
  record->force_count = 0;
}

void emb__reset_spawn_controls(emb_spawn_controls *record) {
  if (!EMB_INVARIANT(record)) return;
  std::memset(static_cast<void *>(record), 0, sizeof *record);
  record->spawn_amount = 1;
  record->single_decay_time = 1000.0f;
  record->single_decay_shape = 1.0f;
  record->spawn_map_resolution = 64;
  record->spawn_map_threshold = 1;
}

void emb__reset_ribbon_properties(emb_ribbon_properties *record) {
  if (!EMB_INVARIANT(record)) return;
  std::memset(static_cast<void *>(record), 0, sizeof *record);
  record->ribbon_fixed_angle_normal_y = 1.0f;
  record->ribbon_noise_frequency = 4.0f;
  record->ribbon_noise_speed = 1.0f;
  record->ribbon_noise_phase_range = 8.0f;
  record->ribbon_noise_algorithm = embNoiseAlgorithm_simplex;
  record->ribbon_noise_octaves = 1;
  record->ribbon_lag_time = 150.0f;
}

void emb__reset_particle_properties(emb_particle_properties *record) {
  if (!EMB_INVARIANT(record)) return;
  // All zero is the complete default here; the call still matters for a reused slot, which holds
  // old values.
  std::memset(static_cast<void *>(record), 0, sizeof *record);
}

void emb__reset_preview_camera_settings(emb_preview_camera_settings *record, uint32_t view_mode) {
  if (!EMB_INVARIANT(record)) return;
  std::memset(static_cast<void *>(record), 0, sizeof *record);
  record->position_x = 0.0f;
  record->position_y = 3.5f;
  record->position_z = 7.5f;
  record->pitch = std::bit_cast<float>(kCameraPitchBits);
  record->yaw = std::bit_cast<float>(kCameraYawBits);
  record->fov = std::bit_cast<float>(kCameraFovBits);
  record->floor_height = -10.0f;
  record->isometric_scale = 5.0f;
  // The one setting left to the caller: emb__allocate_preview_camera_settings passes 0, and
  // emb__add_effect_camera_settings then overwrites it with perspective.
  record->view_mode = view_mode;
  record->effect_z_offset = 5.0f;
  record->speed = 6.0f;
}

void emb__reset_sprite_data_settings(emb_sprite_data_settings *record) {
  if (!EMB_INVARIANT(record)) return;
  std::memset(static_cast<void *>(record), 0, sizeof *record);
  record->frames = 32;
  record->compressed_frames = 32;
  // Word 2 starts as the integer word 1; recording overwrites it with the
  // animation length before anything reads it.
  record->animation_length = std::bit_cast<float>(1);
  record->flags = 12;
  record->unkeyed_9 = 1;
  record->playback_speed = 1.0f;
  record->recording_frame_rate = 60.0f;
}

// Writes only the fields listed for the kind and leaves the rest as they were. Turning a default
// vortex into an attract force sets strength to -1 and radius to 5, while axis (0, 1, 0) and lobes
// 3 stay in the record. Reset the force first if leftovers matter.
void emb__apply_force_defaults(emb_force *force, uint32_t kind) {
  if (!force) return;
  force->kind = kind;
  force->space = embForceSpace_emitter;
  switch (kind) {
    case embForceKind_wind:
      force->direction[0] = 1.0f;
      force->direction[1] = 0.0f;
      force->direction[2] = 0.0f;
      force->strength = 1.0f;
      break;
    case embForceKind_attract:
      force->strength = -1.0f;
      force->radius = 5.0f;
      break;
    case embForceKind_vortex:
      force->axis[0] = 0.0f;
      force->axis[1] = 1.0f;
      force->axis[2] = 0.0f;
      force->strength = 5.0f;
      force->radius = 5.0f;
      // Zeros are written out because the force may carry values from an earlier kind or an edit.
      force->radial_ratio = 0.0f;
      force->axial_ratio = 0.0f;
      force->fluctuation_speed = 0.5f;
      force->lobes = 3;
      break;
    case embForceKind_shockwave:
      force->strength = 10.0f;
      force->radius = 5.0f;
      force->speed = 5.0f;
      force->thickness = 1.0f;
      break;
    case embForceKind_noise:
      force->noise_algorithm = embNoiseAlgorithm_value;
      force->strength = 1.0f;
      break;
    // An unknown kind is still stored and the space still set to emitter; strength and the other
    // parameters keep their values.
    default: break;
  }
}

uint32_t emb__get_emission_layout(const emb_emitter_properties *record) {
  if (!record) return embEmissionLayout_fan;
  // Spiral is tested first, so a record with both bits set reads as spiral.
  if (record->emission_bits & embEmissionBit_spiral) return embEmissionLayout_spiral;
  return (record->emission_bits & embEmissionBit_ring) ? embEmissionLayout_ring : embEmissionLayout_fan;
}

void emb__set_emission_layout(emb_emitter_properties *record, uint32_t layout) {
  if (!EMB_INVARIANT(record)) return;
  // Both layout bits are cleared before one is set, so at most one remains and the getter returns
  // the layout just stored. Going from ring to spiral drops the ring bit, and the other emission
  // bits are untouched. Fan, like any unknown layout, is the absence of both.
  record->emission_bits &= ~(embEmissionBit_ring | embEmissionBit_spiral);
  if (layout == embEmissionLayout_ring)
    record->emission_bits |= embEmissionBit_ring;
  else if (layout == embEmissionLayout_spiral)
    record->emission_bits |= embEmissionBit_spiral;
}

uint32_t emb__graph_set_graph_count(uint32_t owner_kind) {
  switch (owner_kind) {
    case embGraphSetKind_effect: return emb_effect_graph_count;
    case embGraphSetKind_emitter: return emb_emitter_graph_count;
    case embGraphSetKind_ribbon_emitter: return emb_ribbon_graph_count;
    case embGraphSetKind_force: return emb_force_graph_count;
    case embGraphSetKind_transform: return emb_transform_graph_count;
    // Zero doubles as the mark of an unknown kind, which emb__allocate_graph_set refuses.
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Property records

uint32_t emb__allocate_emitter_properties(emb_effect_library *library) {
  if (!library) return EMB_NO_INDEX;
  return take_record(&library->emitter_properties, &library->free_emitter_properties, emb__reset_emitter_properties);
}

uint32_t emb__allocate_spawn_controls(emb_effect_library *library) {
  if (!library) return EMB_NO_INDEX;
  return take_record(&library->spawn_controls, &library->free_spawn_controls, emb__reset_spawn_controls);
}

uint32_t emb__allocate_ribbon_properties(emb_effect_library *library) {
  if (!library) return EMB_NO_INDEX;
  return take_record(&library->ribbon_properties, &library->free_ribbon_properties, emb__reset_ribbon_properties);
}

uint32_t emb__allocate_particle_properties(emb_effect_library *library) {
  if (!library) return EMB_NO_INDEX;
  // Bumped before the slot is taken, so the version moves even when the allocation then fails.
  bump_properties_version(library);
  return take_record(&library->particle_properties, &library->free_particle_properties, emb__reset_particle_properties);
}

// ---------------------------------------------------------------------------
// Graph sets

uint32_t emb__allocate_graph_set(emb_effect_library *library, uint32_t owner_kind) {
  if (!library) return EMB_NO_INDEX;
  const uint32_t graph_count = emb__graph_set_graph_count(owner_kind);
  // Checked before the free list is popped, so a bad kind costs no slot.
  if (graph_count == 0) return EMB_NO_INDEX;

  const uint32_t reused = pop_free_index(&library->free_graph_sets, library->graph_sets.size);
  if (reused != EMB_NO_INDEX) {
    emb_graph_set *set = &library->graph_sets.data[reused];
    // A released set may still own graphs from its last use, possibly of another kind with another
    // graph count; laying out needs a zeroed set.
    clear_graph_set(set);
    if (!lay_out_graph_set(set, owner_kind, graph_count)) {
      // Removes the kind and alignment that the failed layout left behind, so the slot returns to
      // the free list blank.
      clear_graph_set(set);
      library->free_graph_sets.push_back(reused);  // room is left from the pop
      return EMB_NO_INDEX;
    }
    return reused;
  }

  // A fresh set is laid out first and appended whole, so that a failure
  // leaves no half-made set in the array.
  emb_graph_set set = {};
  // The push is tried only after a successful layout. Once it succeeds, the graph storage belongs
  // to the array's element, so the local copy is freed only on failure.
  if (!lay_out_graph_set(&set, owner_kind, graph_count) || !library->graph_sets.push_back(set)) {
    set.graphs.free();
    return EMB_NO_INDEX;
  }
  return library->graph_sets.size - 1;
}

uint32_t emb__add_transform_graphs(emb_effect_library *library) {
  // Only the index is returned; the caller has to record it in the descriptor.
  return emb__allocate_graph_set(library, embGraphSetKind_transform);
}

// ---------------------------------------------------------------------------
// Emitter paths

uint32_t emb__allocate_emitter_path(emb_effect_library *library) {
  if (!library) return EMB_NO_INDEX;
  emb_bucket_array<emb_emitter_path> &paths = library->emitter_paths;
  while (library->free_emitter_paths.size) {
    const uint32_t index = library->free_emitter_paths.back();
    library->free_emitter_paths.pop_back();
    emb_emitter_path *path = paths.at(index);
    // A null lookup means the index names no path; it is already off the list, so it is simply
    // dropped.
    if (!path) continue;
    // Storage from the previous use is freed here, when the slot is taken again, so a released
    // path may still hold its nodes.
    clear_path(path);
    return index;
  }

  emb_emitter_path blank;
  // A fresh path therefore starts at generation 0, while a reused one keeps the number it had.
  std::memset(static_cast<void *>(&blank), 0, sizeof blank);
  emb__reset_soa_buffer(&blank.points);
  if (!paths.push_back(blank)) return EMB_NO_INDEX;
  return paths.size - 1;
}

uint32_t emb__add_emitter_path(emb_effect_library *library) {
  if (!library) return EMB_NO_INDEX;
  // The node list is made before a slot is taken: running out of memory then
  // leaves the path array as it was.
  emb_vector<emb_path_node> nodes = {};
  if (!nodes.reserve(emb_default_path_node_count)) return EMB_NO_INDEX;
  for (uint32_t i = 0; i < emb_default_path_node_count; ++i)
    nodes.push_back(emb_path_node{0.0f, kPathNodeSpacing * float(i), 0.0f});  // capacity reserved

  const uint32_t index = emb__allocate_emitter_path(library);
  // The index is not tested separately: when allocation failed, this lookup gives null and the
  // node list is freed below.
  emb_emitter_path *path = library->emitter_paths.at(index);
  if (!path) {
    nodes.free();
    return EMB_NO_INDEX;
  }
  // Ownership passes to the path, so the local list must not be freed after this. Nothing is
  // overwritten, since the allocated path comes back without nodes.
  path->nodes = nodes;
  // Both counts must match the length of the list just handed over.
  path->node_count = int32_t(emb_default_path_node_count);
  path->node_count_2 = emb_default_path_node_count;
  set_path_defaults(path);
  return index;
}

uint32_t emb__ensure_emitter_path(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor)) return EMB_NO_INDEX;
  // Makes repeated calls harmless: an existing index comes back as it is, before the library is
  // even looked at.
  if (descriptor->core.path_index != EMB_NO_INDEX) return descriptor->core.path_index;
  emb_effect_library *library = descriptor->library;
  if (!emb__has_library_tag(library)) return EMB_NO_INDEX;

  const uint32_t index = emb__allocate_emitter_path(library);
  emb_emitter_path *path = library->emitter_paths.at(index);
  if (!path) return EMB_NO_INDEX;
  // Unlike emb__add_emitter_path, this gives the path its settings but no nodes.
  set_path_defaults(path);
  // Written last, so a failure leaves the descriptor without a path and a later call can try
  // again.
  descriptor->core.path_index = index;
  return index;
}

// ---------------------------------------------------------------------------
// Preview cameras and sprite-data settings (no free lists)

uint32_t emb__allocate_preview_camera_settings(emb_effect_library *library) {
  if (!library) return EMB_NO_INDEX;
  emb_preview_camera_settings *camera = library->preview_cameras.emplace_zeroed();
  if (!camera) return EMB_NO_INDEX;
  emb__reset_preview_camera_settings(camera, 0);
  return library->preview_cameras.size - 1;
}

uint32_t emb__add_effect_camera_settings(emb_effect_library *library, emb_effect_descriptor *effect) {
  if (!library || !effect) return EMB_NO_INDEX;
  const uint32_t index = emb__allocate_preview_camera_settings(library);
  if (index == EMB_NO_INDEX) return EMB_NO_INDEX;
  library->preview_cameras.data[index].view_mode = embPreviewCameraViewMode_perspective;
  // The effect is changed only once the record exists. A second call appends another camera and
  // points the effect at that one; the earlier record stays in the array.
  effect->preview_camera = index;
  return index;
}

uint32_t emb__add_sprite_data_settings(emb_effect_library *library, emb_effect_descriptor *effect) {
  if (!library || !effect) return EMB_NO_INDEX;
  emb_sprite_data_settings *settings = library->sprite_data_settings.emplace_zeroed();
  if (!settings) return EMB_NO_INDEX;
  emb__reset_sprite_data_settings(settings);
  // Appending put the record at the end, so its index is the new size less one: the first gets 0.
  const uint32_t index = library->sprite_data_settings.size - 1;
  effect->sprite_data_settings = index;
  return index;
}
