// Library refresh passes: the emitter simulation flag words, image bindings,
// shape indexes and GPU-emitter settings that are derived from what was
// loaded or edited, and the record getters they share.
#include "library/paths_internal.h"

#include "library/library_internal.h"
#include "lookup/lookup_internal.h"

namespace {

// Bits that emb__sanitise_gpu_emitter clears from an emitter that runs on the GPU. The assertion
// after it pins the combined value, so changing this list or one of the flag values stops the
// build until both agree.
constexpr uint32_t kGpuUnsupportedEmitterFlags =
    embEmitterFlag_edge_traversal | embEmitterFlag_alt_velocity_lifetime_sampling |
    embEmitterFlag_alt_color_lifetime_sampling | embEmitterFlag_alt_size_lifetime_sampling |
    embEmitterFlag_use_path_as_trajectory;  // 0xB808
static_assert(kGpuUnsupportedEmitterFlags == 0xB808, "GPU emitters drop these emitter flags");
// Replaces a rate that is zero, negative or not a number; it equals the default that a fresh
// emitter-properties record gets.
constexpr float kGpuSpawnDistanceMaxRate = 200.0f;

constexpr uint32_t kEndLoop = 0;  // "end_behaviour" Loop
constexpr uint32_t kEndKill = 1;  // "end_behaviour" Kill
// The low two bits of the particle flags hold the billboard choice, 0 to 3.
constexpr uint32_t kBillboardMask = 0x3;

// Null for a ribbon emitter, an effect or a missing library, so callers test the result. The
// descriptor itself is read unchecked and must not be null.
emb_emitter_properties *emitter_properties_in(emb_effect_library *library, const emb_effect_descriptor *d) {
  if (!library || d->type != embDescriptorType_emitter) return nullptr;
  return library->emitter_properties.at(d->core.properties_index);
}

emb_particle_properties *particle_properties_in(emb_effect_library *library, const emb_effect_descriptor *d) {
  if (!library || d->type != embDescriptorType_emitter) return nullptr;
  return library->particle_properties.at(d->core.particle_properties_index);
}

// Has no type test, unlike the two getters above; the caller has already settled the type.
// EMB_NO_INDEX means the descriptor has no path and is tested before the array is consulted.
emb_emitter_path *path_in(emb_effect_library *library, const emb_effect_descriptor *d) {
  if (!library || d->core.path_index == EMB_NO_INDEX) return nullptr;
  return library->emitter_paths.at(d->core.path_index);
}

// The flag word is derived from emitter_flags, so it comes last. For anything but an emitter, the
// second call just stores 0.
void refresh_emitter(emb_effect_descriptor *d) {
  if (d->type == embDescriptorType_emitter) emb__update_emitter_flags(d);
  emb__update_emitter_flag_word(d);
}

// Frames count from 0, so an image of 16 frames ends at frame 15 and a still image at 0. The image
// must not be null.
void bind_shape(emb_effect_descriptor *d, emb_image_data *image) {
  d->shape = image;
  d->core.image_end_frame = image->frame_count - 1.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Simulation flag words

void emb__update_emitter_flag_word(emb_effect_descriptor *d) {
  if (!emb__is_descriptor(d)) return;
  // Cleared before the type test, so that a descriptor that is not an emitter ends with a word of
  // 0 instead of keeping old bits.
  emb__set_emitter_simulation_flags(d, 0);
  if (d->type != embDescriptorType_emitter) return;

  emb_effect_library *library = d->library;
  const emb_spawn_controls *spawn = emb__spawn_controls_in(library, d);
  const emb_emitter_properties *properties = emitter_properties_in(library, d);
  const emb_particle_properties *particle = particle_properties_in(library, d);
  const emb_emitter_path *path = path_in(library, d);

  const uint32_t emitter_flags = d->emitter_flags;
  const bool edge = (emitter_flags & embEmitterFlag_edge_traversal) != 0;
  const bool relative_angle = (emitter_flags & embEmitterFlag_relative_angle) != 0;
  // This one comes from property_flags, while the two above come from emitter_flags.
  const bool single = (d->property_flags & embPropertyFlag_single) != 0;

  uint32_t word = 0;
  if (emitter_flags & embEmitterFlag_lifetime_uniform_size) word |= embSimulationFlag_lifetime_uniform_size;
  if (single) word |= embSimulationFlag_single;
  // Depends on the emitter flag alone, whereas the edge_traversal bit also needs line or path
  // emission. An emitter with the flag set and another emission type therefore gets neither bit.
  if (!edge) word |= embSimulationFlag_no_edge_traversal;

  if (spawn) {
    const uint32_t type = spawn->emission_type;
    if (edge && (type == embEmissionType_line || type == embEmissionType_path))
      word |= embSimulationFlag_edge_traversal;
    if (type == embEmissionType_path) word |= embSimulationFlag_path_emission;
    // Wrapping needs a limit of 0; a single emitter with a limit of 1 or more does not get this
    // bit.
    if (single && (emitter_flags & embEmitterFlag_wrap_single_sprite) && spawn->single_shot_limit == 0)
      word |= embSimulationFlag_wrap_single;
  }
  if (properties) {
    const uint32_t end = properties->end_behaviour;
    // This compares the whole value with 1, while align_roll below tests only bit 0. The default
    // 194 has bit 0 clear, so it gives free roll without align roll; a value of 3 would give both,
    // unless relative_angle is set.
    if (properties->angle_setting != 1 && !relative_angle) word |= embSimulationFlag_free_roll;
    if (end == kEndLoop) word |= embSimulationFlag_end_loop;
    if (end == kEndKill) word |= embSimulationFlag_end_kill;
    if (properties->angle_setting & 1) word |= embSimulationFlag_align_roll;
    if (spawn && spawn->emission_type == embEmissionType_line && edge && (end == kEndLoop || end == kEndKill))
      word |= embSimulationFlag_line_traversal;
  }
  if (particle) {
    // Value 1 can set both bits below, 0 only the relative-angle one, 3 only the free one, and 2
    // neither.
    const uint32_t billboard = particle->flags & kBillboardMask;
    if (billboard == 1 || billboard == 3) word |= embSimulationFlag_billboard_free;
    if (relative_angle && (billboard == 0 || billboard == 1)) word |= embSimulationFlag_relative_angle;
  }
  if (path && path->rotation_range > 0.0f) word |= embSimulationFlag_path_rotation;

  // Stored in one go from the local word. A record that was not found simply leaves its bits
  // clear.
  emb__set_emitter_simulation_flags(d, word);
}

// Handles the direct children only and does not descend into effects nested below them.
void emb__update_emitters_flags(emb_effect_descriptor *effect) {
  if (!emb__is_descriptor(effect)) return;
  for (emb_effect_descriptor *child : effect->children) {
    if (!emb__is_descriptor(child)) continue;
    if (child->type == embDescriptorType_emitter || child->type == embDescriptorType_ribbon_emitter)
      refresh_emitter(child);
  }
}

// Walks the trees under all roots without a type filter; refresh_emitter copes with the other
// types by giving them a word of 0.
void emb__update_library_emitter_flags(emb_effect_library *library) {
  if (!library) return;
  emb__visit_descriptor_trees(library->roots.data, library->roots.size, refresh_emitter);
}

// ---------------------------------------------------------------------------
// Image bindings and shape indexes

void emb__update_library_shapes(emb_effect_library *library, uint64_t default_image_hash) {
  if (!library) return;
  emb__visit_library_descriptors(library, [library, default_image_hash](emb_effect_descriptor *d) {
    if (d->type != embDescriptorType_emitter && d->type != embDescriptorType_ribbon_emitter) return;
    emb_spawn_controls *spawn = emb__spawn_controls_in(library, d);
    if (!spawn) return;
    // The emitter's own image wins, and the default is looked up only when that one is not held.
    if (emb_image_data *image = library->images.Find(spawn->image_hash)) {
      bind_shape(d, image);
    } else if (emb_image_data *fallback = library->images.Find(default_image_hash)) {
      // The record takes the default's hash for good, so later passes find the default directly,
      // even if the first image is loaded afterwards.
      spawn->image_hash = default_image_hash;
      bind_shape(d, fallback);
    } else {
      // Neither image is held: a binding left from before would point into
      // a map whose records may have moved.
      d->shape = nullptr;
    }
  });
}

// Reads the bindings made by emb__update_library_shapes, so run that first; otherwise the indexes
// follow old bindings. Index 0 is stored where no shape is bound.
void emb__update_particle_shape_indexes(emb_effect_library *library) {
  if (!library) return;
  emb__visit_library_descriptors(library, [library](emb_effect_descriptor *d) {
    emb_particle_properties *particle = particle_properties_in(library, d);
    if (!particle) return;
    particle->shape_index = d->shape ? d->shape->first_gpu_shape : 0;
    // Bumped once for each record written, even when the index did not change.
    emb__bump_version(&library->properties_version);
  });
}

// ---------------------------------------------------------------------------
// GPU emitters

void emb__sanitise_gpu_emitter(emb_effect_descriptor *d) {
  // Does nothing to emitters that lack the run_on_gpu flag. The simulation flag word is not
  // rebuilt here, so it follows these edits only once emb__update_emitter_flag_word has run again.
  if (!emb__is_descriptor(d) || d->type != embDescriptorType_emitter) return;
  if (!(d->emitter_flags & embEmitterFlag_run_on_gpu)) return;
  d->emitter_flags &= ~kGpuUnsupportedEmitterFlags;
  if (emb_spawn_controls *spawn = emb__spawn_controls_in(d->library, d)) {
    // Any other limit becomes 1, including 0, which would otherwise allow the wrap_single bit.
    if ((d->property_flags & embPropertyFlag_single) && spawn->single_shot_limit != 1) spawn->single_shot_limit = 1;
  }
  if (emb_emitter_properties *properties = emitter_properties_in(d->library, d)) {
    // Written as a negated comparison so that a NaN is replaced too; "<= 0" would let it through.
    if (!(properties->spawn_distance_max_rate > 0.0f)) properties->spawn_distance_max_rate = kGpuSpawnDistanceMaxRate;
  }
  // The flag is only ever set here: turning the GPU off for the emitter later does not clear it on
  // the parent effect.
  emb_effect_descriptor *parent = d->parent;
  if (emb__is_descriptor(parent) && parent->type == embDescriptorType_effect)
    parent->effect_flags |= embEffectFlag_user_spawn_locations;
}

// ---------------------------------------------------------------------------
// Getters

emb_spawn_controls *emb__spawn_controls_in(emb_effect_library *library, const emb_effect_descriptor *descriptor) {
  // Both arguments may be null. There is no type test, so ribbon emitters can use it as well.
  return library && descriptor ? library->spawn_controls.at(descriptor->core.spawn_controls_index) : nullptr;
}

emb_particle_properties *emb__get_particle_properties(const emb_effect_descriptor *descriptor) {
  if (!descriptor) return nullptr;
  return particle_properties_in(descriptor->library, descriptor);
}

emb_emitter_properties *emb__get_emitter_properties(const emb_effect_descriptor *descriptor) {
  if (!descriptor) return nullptr;
  return emitter_properties_in(descriptor->library, descriptor);
}

emb_effect_descriptor *emb__get_library_effect(emb_effect_library *library, uint64_t path_hash) {
  if (!library) return nullptr;
  // The map stores descriptor pointers, so Find yields the address of one, which has to be read
  // through before it is returned.
  emb_effect_descriptor **found = library->path_index.Find(path_hash);
  return found ? *found : nullptr;
}

// Returns the value of slot n, growing the list as needed. The value survives while the key stays
// the same and restarts at 0 when the key changes or force is set. Don't hold the pointer across a
// call that can grow the list.
uint32_t *emb__get_matching_slot(emb_vector<emb_matching_slot> *slots, uint32_t n, int32_t key, bool force) {
  if (!slots) return nullptr;
  if (n >= slots->size) {
    // n + 1 would wrap to 0 here, and the list would be resized to nothing before slot n was read.
    if (n == UINT32_MAX) return nullptr;
    // Fills each slot added: asking for slot 5 of a list of 2 creates slots 2 to 5 with key -1 and
    // value 0.
    const emb_matching_slot unused = {-1, 0};
    if (!slots->resize(n + 1, unused)) return nullptr;
  }
  emb_matching_slot *slot = &slots->data[n];
  if (force || slot->key != key) {
    slot->key = key;
    slot->value = 0;
  }
  return &slot->value;
}
