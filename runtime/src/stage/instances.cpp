// Effect, emitter and ribbon emitter instances: their reset from the
// library's descriptors, and the ribbon buckets ribbon emitters join.
#include "stage/stage_internal.h"

#include <cfloat>
#include <cstring>

#include "library/cloning_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"

namespace {

// Stands in for the stage's tick length while that is still zero, so a lifetime can be estimated
// before the first update.
constexpr float kFirstTickMs = 16.666666f;
constexpr uint32_t kRibbonStoreCapacity = 10;
constexpr uint32_t kRibbonStoreBlock = 16;
// Bytes of the nine ribbon streams: the 48-byte record, then eight words.
constexpr uint32_t kRibbonStreamWidths[emb_ribbon_stream_count] = {48, 4, 4, 4, 4, 4, 4, 4, 4};

// Shared by the particle and ribbon emitter resets, which both zero the instance first, so a field
// not copied here stays 0. The sizes and curves that a tick evaluates are not part of this copy.
void copy_transform(emb_instance_transform *out, const emb_effect_descriptor *d) {
  out->core = d->core;
  out->angle_offset_pitch = d->angle_offset_pitch;
  out->angle_offset_yaw = d->angle_offset_yaw;
  out->angle_offset = d->angle_offset;
  out->handle[0] = d->emitter_handle_x;
  out->handle[1] = d->emitter_handle_y;
  out->handle[2] = d->emitter_handle_z;
  out->warmup_time = d->warmup_time;
  out->noise_base_offset_range = d->noise_base_offset_range;
  out->sort_passes = d->sort_passes;
  out->image_end_frame = d->core.image_end_frame;
  // An emitter without a shape counts as having one frame, so the count is not 0 merely because
  // the image is absent.
  out->image_frame_count = d->shape ? d->shape->frame_count : 1.0f;
}

// Frames per second of the emitter's image animation, 0 when its image has a
// single frame or does not animate.
float image_frame_rate(const emb_effect_descriptor *d) {
  const emb_spawn_controls *controls = emb__get_spawn_controls(d);
  if (!controls || !d->shape || d->shape->frame_count <= 1.0f) return 0.0f;
  return (d->property_flags & embPropertyFlag_image_animate) ? controls->image_frame_rate : 0.0f;
}

// Leaves the box inverted, minimum above maximum on each axis, so the first point merged into it
// by min and max sets both corners. Zeroed bounds would wrongly pull the origin into the box.
void reset_bounds(float *minimum, float *maximum) {
  for (uint32_t i = 0; i < 3; ++i) {
    minimum[i] = FLT_MAX;
    maximum[i] = -FLT_MAX;
  }
}

// The scalar part of the quaternion comes first, so identity is (1, 0, 0, 0). The callers need
// this after their memset, because an all-zero quaternion is not a rotation.
void set_identity(float *rotation) {
  rotation[0] = 1.0f;
  rotation[1] = rotation[2] = rotation[3] = 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Effects

void emb__reset_effect_instance(emb_stage *stage, uint32_t slot, emb_effect_descriptor *d) {
  emb_effect_instance &effect = stage->effects[slot];
  // The lists keep their storage (emptied) and the slot keeps its store.
  emb_vector<emb_depth_entry> depth_lists[emb_stage_layers][2];
  // Only the vector headers are carried over the memset below, as raw bytes; their elements stay
  // where they are. A new field of the instance that owns memory has to be saved and restored in
  // the same way, or its storage leaks at each reset of the slot.
  memcpy(static_cast<void *>(depth_lists), effect.depth_lists, sizeof depth_lists);
  emb_vector<uint32_t> emitter_lists[2] = {effect.emitter_lists[0], effect.emitter_lists[1]};
  emb_spawn_location_store *store = effect.store;
  memset(static_cast<void *>(&effect), 0, sizeof effect);
  memcpy(static_cast<void *>(effect.depth_lists), depth_lists, sizeof depth_lists);
  // The sizes are cleared after the headers are back in place; the storage pointers remain, so a
  // reused slot can refill its lists without allocating.
  for (auto &pair : effect.depth_lists) pair[0].size = pair[1].size = 0;
  effect.emitter_lists[0] = emitter_lists[0];
  effect.emitter_lists[1] = emitter_lists[1];
  effect.emitter_lists[0].size = effect.emitter_lists[1].size = 0;
  effect.store = store;

  emb_effect_library *library = d->library;
  set_identity(effect.rotation);
  effect.graph_sets = library ? &library->graph_sets : nullptr;
  effect.descriptor = d;
  effect.library = library;
  effect.graph_set = d->core.graph_set_index;
  effect.transform_graph_set = d->core.transform_graph_set_index;
  effect.descriptor_flags = d->effect_flags;
  effect.idle_allowance = 1000.0f;
  for (float &m : effect.multipliers) m = 1.0f;
  for (float &s : effect.emitter_size) s = 1.0f;
  effect.overall_scale = 1.0f;

  // The start value uses the generator's output before its step.
  const uint64_t sum = emb__random_u64(stage->effect_random);
  // Scales the 64-bit output by 2^-64 to a fraction of the range: an output of 2^63 with a range
  // of 400 gives 200. The conversion to double rounds the highest outputs up to 2^64, so the full
  // range can itself come out. A range of 0 gives 0.
  effect.random_start = float(double(sum) * 0x1p-64 * double(d->noise_base_offset_range));

  effect.sort_passes = d->sort_passes;
  effect.order_key = 0;
  effect.override_word = -1;
  for (uint32_t i = 0; i < emb_bookmark_count; ++i) effect.bookmarks[i] = d->bookmarks[i].time;

  if (d->effect_flags & embEffectFlag_user_spawn_locations) {
    // A slot that has held such an effect before still has its store, so one is created only when
    // the slot has none. If creation fails the effect carries on without a store and without the
    // ownership flag.
    if (!effect.store) effect.store = emb__create_spawn_location_store(stage, slot);
    if (effect.store) {
      effect.store->effect = slot;
      const float tick = stage->tick_ms > 0.0 ? float(stage->tick_ms) : kFirstTickMs;
      // Without the timing estimates locations live until they are removed.
      effect.store->default_life = emb__get_effect_lifetime(d, tick);
      effect.flags |= embEffectState_owns_store;
    }
  }
  // Queued last, when the instance is fully reset; a time of 0 or less means no warm-up.
  if (d->warmup_time > 0.0f) emb__add_effect_to_warmup(stage, slot, d->warmup_time);
}

// ---------------------------------------------------------------------------
// Particle emitters

bool emb__reset_particle_emitter(emb_stage *stage, uint32_t index, uint32_t effect, emb_effect_descriptor *d,
                                 uint32_t *counter) {
  emb_emitter_instance &emitter = stage->emitters[index];
  // These four vectors keep their storage through the memset and come back empty, as the lists of
  // an effect do.
  emb_vector<emb_location_path_state> path_states = emitter.path_states;
  emb_vector<emb_path_slot> path_slots = emitter.path_slots;
  emb_vector<emb_location_counter> location_counters = emitter.location_counters;
  emb_vector<emb_source_burst> source_bursts = emitter.source_bursts;
  memset(static_cast<void *>(&emitter), 0, sizeof emitter);
  emitter.path_states = path_states;
  emitter.path_slots = path_slots;
  emitter.location_counters = location_counters;
  emitter.source_bursts = source_bursts;
  emitter.path_states.size = emitter.path_slots.size = emitter.location_counters.size = 0;
  emitter.source_bursts.size = 0;

  emitter.effect = effect;
  // After the memset these indexes would read 0, which is a valid index, so each has to be set to
  // the no-index value explicitly.
  emitter.bank = EMB_NO_INDEX;
  emitter.capture_bank = EMB_NO_INDEX;
  emitter.source_ribbon = EMB_NO_INDEX;
  emitter.gpu_record = EMB_NO_INDEX;
  copy_transform(&emitter.transform, d);
  emitter.control_flags = d->control_flags;
  emitter.emitter_flags = d->emitter_flags;
  emitter.property_flags = d->property_flags;
  emitter.properties = d->core.properties_index;
  emitter.spawn_controls = d->core.spawn_controls_index;
  emitter.graph_set = d->core.graph_set_index;
  emitter.path = d->core.path_index;
  emitter.descriptor = d;
  emitter.library = d->library;
  emitter.key = d->path_hash;
  // Takes the counter's value and then steps it, so emitters reset in turn with one counter get
  // different salts. The ribbon reset draws its salt in the same way.
  emitter.salt = (*counter)++;
  // The shift moves the camera flag ten bits up to its place among the state flags, so the two
  // flag values must keep that distance.
  emitter.state_flags = ((d->emitter_flags & embEmitterFlag_orient_to_camera) << 10) |
                        emb__emitter_simulation_flags(d) | embEmitterState_new;
  // The same bit counts from either word. The property flag is added to the instance's copy only;
  // the descriptor keeps its own flags, so the next reset starts from them again.
  if ((emitter.state_flags | emitter.control_flags) & 0x2000)
    emitter.property_flags |= embPropertyFlag_relative_position;
  emitter.image_frame_rate = image_frame_rate(d);
  emitter.image_last_frame = d->core.image_end_frame;
  emitter.max_particle_life = d->core.max_particle_life;
  reset_bounds(emitter.bounds_min, emitter.bounds_max);
  set_identity(emitter.rotation);
  set_identity(emitter.previous_rotation);

  // Needs the key set above. On failure the function returns false with the bank at the no-index
  // value, while the other fields are already reset and the salt is used up.
  emitter.bank = emb__get_free_particle_bank(stage, emitter.key, emb_initial_bank_particles, 0);
  return emitter.bank != EMB_NO_INDEX;
}

// ---------------------------------------------------------------------------
// Ribbon emitters and buckets

uint64_t emb__ribbon_path_key(const emb_effect_library *library, uint32_t path, uint32_t points) {
  // Path index in the high half, point count in the low half: path 3 with 20 points gives
  // 0x0000000300000014. The node count joins the hash as well, so a path that gains or loses nodes
  // gets a new key. It stays 0 without a library or when the path index is out of range.
  uint64_t words[3] = {0, uint64_t(path) << 32 | points, 0};
  if (library) {
    words[0] = uint32_t(library->library_id);
    if (path < library->emitter_paths.size) {
      const emb_emitter_path &record = library->emitter_paths[path];
      words[2] = uint32_t(record.node_count);
    }
  }
  return emb_Hash(nullptr, words, sizeof words, 0);
}

bool emb__init_ribbon_soa(emb_soa_buffer *soa, emb_ribbon_streams *streams, uint32_t capacity) {
  emb__reset_soa_buffer(soa);
  bool ok = true;
  // Stream n is bound to the n-th pointer of emb_ribbon_streams, at byte 24 for n = 3 with 8-byte
  // pointers. The pointers in that struct must therefore keep the order of the width table. One
  // ribbon takes 48 + 8 * 4 = 80 bytes over all streams. The first failure ends the loop and skips
  // the finish step.
  for (uint32_t slot = 0; slot < emb_ribbon_stream_count && ok; ++slot)
    ok = emb__add_soa_stream(soa, kRibbonStreamWidths[slot], uint64_t(slot) * sizeof(void *));
  soa->block = kRibbonStoreBlock;
  return ok && emb__finish_soa_buffer(soa, streams, capacity, 16, 0);
}

emb_ribbon_bucket *emb__init_ribbon_bucket(emb_stage *stage, uint64_t key, const emb_ribbon_properties *properties,
                                           uint32_t order_key, uint32_t b) {
  // Built in a local and inserted only once its storage exists, so a failed allocation leaves no
  // half-made bucket in the map.
  emb_ribbon_bucket bucket;
  memset(static_cast<void *>(&bucket), 0, sizeof bucket);
  bucket.parameters[4] = properties ? properties->ribbon_segment_count : 0;  // offset 16: segments per ribbon
  bucket.parameters[5] = b;  // offset 20: vertex factor
  // For b = 1, the value emb__bind_ribbon_bucket passes, this gives 4 vertices per segment, a
  // spare factor of 4 and an index gap of 12.
  bucket.vertices_per_segment = 2 * b + 2;
  bucket.spare_factor = 4 * b;
  bucket.index_gap = 12 * b;
  bucket.lowest_slot = EMB_NO_INDEX;
  bucket.segment_start = EMB_NO_INDEX;
  bucket.order_key = order_key;
  bucket.state = 2;
  bucket.segment_points.alignment = 16;
  emb__hasher_seed(&bucket.path_points.hasher, 0);

  void *record = emb__allocate_memory(sizeof(emb_ribbon_streams));
  if (!record) return nullptr;
  memset(record, 0, sizeof(emb_ribbon_streams));
  // The stream pointers live in their own heap block, so their address stays the same when the
  // bucket goes from this local into the map.
  bucket.ribbon_streams = static_cast<emb_ribbon_streams *>(record);
  const bool ok = emb__init_ribbon_soa(&bucket.ribbons, bucket.ribbon_streams, kRibbonStoreCapacity);
  emb_ribbon_bucket *stored = ok ? stage->ribbon_buckets.Insert(key, bucket) : nullptr;
  // Covers a failed buffer set-up and a failed insert alike. After a successful insert the map's
  // entry owns the memory, so the local must not be freed then.
  if (!stored) emb__free_ribbon_bucket(&bucket);
  return stored;
}

emb_ribbon_bucket *emb__bind_ribbon_bucket(emb_stage *stage, emb_ribbon_emitter_instance *ribbon,
                                           const emb_ribbon_properties *properties, uint32_t order_word) {
  const uint32_t segments = properties ? properties->ribbon_segment_count : 0;
  // Ribbon emitters with equal order word and segment count share a bucket: order 2 with 32
  // segments gives 0x0000000200000020. Missing properties count as 0 segments.
  const uint64_t key = uint64_t(order_word) << 32 | segments;
  emb_ribbon_bucket *bucket = stage->ribbon_buckets.Find(key);
  if (!bucket) bucket = emb__init_ribbon_bucket(stage, key, properties, order_word, 1);
  // Returns before the ribbon is touched, so its key and cached paths keep their previous values.
  if (!bucket) return nullptr;
  ribbon->bucket_key = key;
  // A cached index is valid only within one bucket's path points, so both are cleared before the
  // lookups. A miss leaves them cleared and adds nothing to the map; a bucket created just above
  // has no entries, so there both lookups miss.
  ribbon->cached_path = EMB_NO_INDEX;
  ribbon->cached_morph_path = EMB_NO_INDEX;
  if (ribbon->path != EMB_NO_INDEX) {
    if (const uint32_t *first =
            bucket->path_points.Find(emb__ribbon_path_key(ribbon->library, ribbon->path, ribbon->points_per_ribbon)))
      ribbon->cached_path = *first;
  }
  // The morph path needs both the flag and a path index, and is looked up in the same map as the
  // main path, with the same point count.
  if ((ribbon->ribbon_flags & embRibbonFlag_ribbon_path_morph) && ribbon->morph_path != EMB_NO_INDEX) {
    if (const uint32_t *first = bucket->path_points.Find(
            emb__ribbon_path_key(ribbon->library, ribbon->morph_path, ribbon->points_per_ribbon)))
      ribbon->cached_morph_path = *first;
  }
  return bucket;
}

emb_ribbon_bucket *emb__reset_ribbon_emitter(emb_stage *stage, uint32_t index, uint32_t effect,
                                             emb_effect_descriptor *d, uint32_t *counter) {
  emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[index];
  emb_vector<uint32_t> live[2] = {ribbon.live_ribbons[0], ribbon.live_ribbons[1]};
  emb_vector<uint32_t> location_counters = ribbon.location_counters;
  memset(static_cast<void *>(&ribbon), 0, sizeof ribbon);
  ribbon.live_ribbons[0] = live[0];
  ribbon.live_ribbons[1] = live[1];
  ribbon.location_counters = location_counters;
  ribbon.live_ribbons[0].size = ribbon.live_ribbons[1].size = ribbon.location_counters.size = 0;

  emb_effect_library *library = d->library;
  // An index outside the library's array gives null properties; the reset then goes on with 0
  // segments and leaves the record's property words unwritten.
  const emb_ribbon_properties *properties = library && d->core.properties_index < library->ribbon_properties.size
                                                ? &library->ribbon_properties.data[d->core.properties_index]
                                                : nullptr;
  ribbon.segment_count = properties ? properties->ribbon_segment_count : 0;
  stage->effects[effect].ribbon_emitter_count += 1;
  copy_transform(&ribbon.transform, d);
  ribbon.ribbon_flags = d->ribbon_flags;
  ribbon.property_flags = d->property_flags;
  ribbon.image_frame_rate = image_frame_rate(d);
  ribbon.graph_set = d->core.graph_set_index;
  ribbon.transform_graph_set = d->core.transform_graph_set_index;
  ribbon.path = d->core.path_index;
  ribbon.morph_path = d->core.morph_path_index;
  ribbon.properties = d->core.properties_index;
  ribbon.effect = effect;
  ribbon.state_flags = embEmitterState_new;
  ribbon.descriptor = d;
  ribbon.library = library;
  ribbon.key = d->path_hash;
  // Points into the descriptor instead of copying the angles, so the descriptor must outlive the
  // instance and later changes to its angles are seen here.
  ribbon.base_angles = &d->angle_offset_pitch;
  set_identity(ribbon.rotation);
  reset_bounds(ribbon.bounds_min, ribbon.bounds_max);
  ribbon.salt = (*counter)++;
  ribbon.path_factor = 1;
  // Must be set before the bucket is bound, because the point count is part of the path keys
  // looked up there. With a factor of 1 it equals the segment count.
  ribbon.points_per_ribbon = ribbon.segment_count * ribbon.path_factor;
  ribbon.cached_path = EMB_NO_INDEX;
  ribbon.cached_morph_path = EMB_NO_INDEX;

  ribbon.gpu_record = emb__get_free_emitter_buffer_slot(stage);
  if (ribbon.gpu_record == EMB_NO_INDEX) return nullptr;
  emb_ribbon_emitter_record &record = stage->ribbon_records[ribbon.gpu_record];
  record.rotation[3] = 32767;
  record.lookup_index = d->lookup_slot;
  record.morph_path_point = EMB_NO_INDEX;
  // Keeps the low 24 bits, so counts up to 16777215 are stored whole and the top byte of the word
  // stays 0.
  record.points_per_ribbon = ribbon.points_per_ribbon & 0xFFFFFF;
  record.properties_index = ribbon.properties;
  // The ribbon draw finds the emitter's image through its first GPU shape
  // record, stored + 1 so that 0 means no image.
  record.shape_plus_one = d->shape ? d->shape->first_gpu_shape + 1 : 0;
  if (properties) {
    // Copies the first 64 bytes of the properties as raw words; word 4 starts at byte 16. Moving
    // fields within the first 32 bytes of that struct changes what the record receives.
    uint32_t words[16];
    memcpy(words, properties, sizeof words);
    record.properties_words4_6[0] = words[4];
    record.properties_words4_6[1] = words[5];
    record.properties_words4_6[2] = words[6];
    record.properties_word7 = words[7];
  }
  // Comes last because binding reads the ribbon's library, paths, flags and point count. The order
  // key is taken from the owning effect, so that effect must be reset before its ribbon emitters.
  // Null here means that no bucket could be made.
  return emb__bind_ribbon_bucket(stage, &ribbon, properties, stage->effects[effect].order_key);
}
