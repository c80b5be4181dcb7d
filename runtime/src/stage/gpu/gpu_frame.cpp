// The GPU particle frame: the hand-over of a stage's GPU emitter records to
// the renderer. A fetch gathers the tick records of every GPU emitter since
// the last fetch, one 128-byte emitter record per emitter with pending ticks
// (in draw order), the spawn blocks and force records, the CPU spawn records
// and the spawn locations the emitters need into one set of arrays that the
// renderer uploads as one block. Also the layout of the persistent per-slot
// GPU particle buffers and the fill level of the pool.
#include <cmath>
#include <cstring>

#include "lookup/lookup_internal.h"
#include "stage/gpu/gpu_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

bool is_stage(const emb_stage *stage) { return stage && emb__has_object_tag(stage, emb_object_stage); }

// Rounds up by integer division, so 100 with a step of 64 gives 128, and an exact multiple such as
// 128 stays as it is. The step must not be zero.
uint64_t round_up(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

// Sums and offsets are built in 64 bits and narrowed here, so a value too large for 32 bits sticks
// at UINT32_MAX instead of wrapping to a small, plausible number.
uint32_t saturate(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

// Derived flags that keep particles with the emitter: a path trajectory or
// edge traversal.
constexpr uint32_t kRelativeTypeMask = embControlFlag_path_trajectory | embControlFlag_edge_traversal;
constexpr uint32_t kNoiseOrRandomness = embControlFlag_noise_kinds;  // derived flags: noise or motion randomness
// The bits the emitter record's flags are taken from.
static_assert(kRelativeTypeMask == 0x2040 && kNoiseOrRandomness == 0x10007, "derived control flags");
static_assert(embControlFlag_spin_roll == 0x1000 && embControlFlag_spin_3d == 0x800, "derived spin flags");
static_assert(embPropertyFlag_isolated_out == 0x80000, "the stored property flag");
static_assert(embSimulationFlag_billboard_free == 0x1000000 && embSimulationFlag_relative_angle == 0x10000000,
              "simulation flags");

// Null when the emitter has no library or its index is past the library's table. Callers have to
// cope with that; the force loops do so through force_count, which turns null into zero forces.
const emb_emitter_properties *properties_of(const emb_emitter_instance &emitter) {
  const emb_effect_library *library = emitter.library;
  if (!library || emitter.properties >= library->emitter_properties.size) return nullptr;
  return &library->emitter_properties.data[emitter.properties];
}

// Without a library or a valid spawn control index the emitter counts as a point emitter.
uint32_t emission_type_of(const emb_emitter_instance &emitter) {
  const emb_effect_library *library = emitter.library;
  if (!library || emitter.spawn_controls >= library->spawn_controls.size) return embEmissionType_point;
  return library->spawn_controls.data[emitter.spawn_controls].emission_type;
}

// True only when the force refers to an existing graph set that holds at least one graph; an empty
// set counts as no profile.
bool has_profile(const emb_emitter_instance &emitter, const emb_force &force) {
  const emb_effect_library *library = emitter.library;
  if (!library || force.graph_set == EMB_NO_INDEX || force.graph_set >= library->graph_sets.size) return false;
  return library->graph_sets.data[force.graph_set].graphs.size > 0;
}

bool enabled(const emb_force &force) { return (force.flags & 1u) != 0; }
// Only the values 1 and 2 are outside world space; any other value is treated as world.
bool in_world(const emb_force &force) { return force.space != 1 && force.space != 2; }

// The stored count is capped at emb_max_forces, so the loops below stay within that many entries
// whatever the library holds.
uint32_t force_count(const emb_emitter_properties *properties) {
  if (!properties) return 0;
  return properties->force_count < emb_max_forces ? properties->force_count : emb_max_forces;
}

// Some enabled force outside world space is decided per spawn location.
bool forces_per_location(const emb_emitter_properties *properties) {
  // Null properties need no check here, as force_count gives 0 and the loop body never runs.
  for (uint32_t i = 0; i < force_count(properties); ++i) {
    const emb_force &f = properties->forces[i];
    if (!enabled(f) || in_world(f)) continue;
    switch (f.kind) {
      case embForceKind_shockwave: return true;
      case embForceKind_wind:
      case embForceKind_attract:
        if (f.delay > 0.0f) return true;
        break;
      case embForceKind_vortex:
        if (f.delay > 0.0f || f.fluctuation > 0.0f) return true;
        break;
      case embForceKind_noise:
        // Noise needs both a delay and an algorithm, while a vortex above needs just one of delay
        // and fluctuation.
        if (f.delay > 0.0f && f.noise_algorithm != 0) return true;
        break;
      default: break;
    }
  }
  return false;
}

// Some enabled force outside world space needs the locations of absolute
// particles.
bool forces_need_locations(const emb_emitter_instance &emitter, const emb_emitter_properties *properties) {
  // The conditions are wider than in forces_per_location: an attract force with a delay of 0
  // returns true here but false there, because the two answers serve different branches of
  // build_emitter_record.
  for (uint32_t i = 0; i < force_count(properties); ++i) {
    const emb_force &f = properties->forces[i];
    if (!enabled(f) || in_world(f)) continue;
    switch (f.kind) {
      case embForceKind_attract:
      case embForceKind_vortex:
      case embForceKind_shockwave: return true;
      case embForceKind_wind:
        if (f.delay > 0.0f) return true;
        break;
      case embForceKind_noise:
        // A noise force without a delay still counts when it has a radius and a graph set to shape
        // it.
        if (f.noise_algorithm != 0 && (f.delay > 0.0f || (f.radius > 0.0f && has_profile(emitter, f)))) return true;
        break;
      default: break;
    }
  }
  return false;
}

// The first enabled Noise force's algorithm (0 without one).
uint32_t noise_algorithm(const emb_emitter_properties *properties) {
  // Unlike the two checks above, this one includes forces in world space. The first enabled Noise
  // force decides, even if its algorithm is 0; later ones are not looked at.
  for (uint32_t i = 0; i < force_count(properties); ++i) {
    const emb_force &f = properties->forces[i];
    if (enabled(f) && f.kind == embForceKind_noise) return f.noise_algorithm;
  }
  return 0;
}

// Takes the quaternion as w, x, y, z. The result is formed in a local first, so out may be the
// same array as v.
void rotate(float out[3], const float q[4], const float v[3]) {
  emb_vec3 r;
  emb__rotate_by_quaternion(&r, emb_quaternion{q[0], q[1], q[2], q[3]}, emb_vec3{v[0], v[1], v[2]});
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.z;
}

// The 128-byte record of one GPU emitter with pending ticks.
void build_emitter_record(emb_stage *stage, emb_gpu_emitter &gpu, uint32_t first_tick, double tick_seconds,
                          emb_gpu_emitter_record *r) {
  // Many fields below are written only under a condition, among them the roll, the noise bias and
  // the location range, and rely on being zero otherwise.
  memset(static_cast<void *>(r), 0, sizeof *r);
  // The index is not checked here; the fetch loop has already skipped records whose emitter is
  // missing or out of range.
  const emb_emitter_instance &emitter = stage->emitters[gpu.emitter];
  const emb_effect_instance *effect = emitter.effect < stage->effects.size ? &stage->effects[emitter.effect] : nullptr;
  const emb_emitter_properties *properties = properties_of(emitter);
  const emb_effect_descriptor *d = emitter.descriptor;
  const uint32_t type = emission_type_of(emitter);
  const bool relative = (emitter.property_flags & embPropertyFlag_relative_position) != 0;
  // The snapshot flag is set by the fetch after this function returns, so an emitter's first
  // record has no earlier fetch to compare with and is not marked as double buffered.
  const bool snapshot =
      (emb__stage_flags(stage) & embStageFlag_double_buffers) && (gpu.flags & embGpuEmitterFlag_snapshot);

  r->ring_first_slot = gpu.ring_first_slot;
  r->ring_slots = gpu.ring_slots;
  r->first_tick = first_tick;
  r->tick_count = gpu.tick_records.size;
  // Needs at least one pending tick; the fetch loop skips emitters without any.
  r->read_position = gpu.tick_records[0].read_position;
  // The difference is taken modulo 2^32, so it survives a counter that wrapped: a total of 5
  // against a start of 0xFFFFFFFE gives 7.
  const uint64_t retired = uint64_t(uint32_t(gpu.retired_total - gpu.retired_at_frame_start));
  // Particles that retired since the frame start are still simulated along with the live ones, but
  // no more than the ring holds: 90 live and 20 retired in a ring of 100 slots give 100.
  const uint64_t simulate = uint64_t(gpu.live) + retired;
  r->slots_to_simulate = simulate < gpu.ring_slots ? uint32_t(simulate) : gpu.ring_slots;
  r->lookup_index = d ? d->lookup_slot : 0;
  // The index goes into the upper 16 bits of the word; the lower 16 stay zero.
  r->properties_word = emitter.transform.core.particle_properties_index << 16;
  r->first_instance = gpu.first_instance;
  // These differences use the values saved by the previous fetch, so the record has to be built
  // before the fetch loop overwrites them.
  if (snapshot) {
    r->first_instance_at_fetch = gpu.first_instance_at_fetch;
    r->retired_since_fetch = gpu.retired_total - gpu.retired_at_fetch;
    r->spawned_since_fetch = gpu.spawned_total - gpu.spawned_at_fetch;
  }
  r->intensity = effect ? effect->state[7] : 1.0f;
  const float stretch = effect ? effect->stretch : 0.0f;
  // Scales the stretch from a 1/60 s step to the time covered by the record. The caller passes the
  // sum over all pending ticks, so two ticks of 1/60 s halve the value, just as one tick of 1/30 s
  // does. A zero sum leaves it unscaled.
  r->stretch = tick_seconds > 0.0 ? float(double(stretch) * double(0.016666668f) / tick_seconds) : stretch;
  r->image_frame_rate = emitter.image_frame_rate;
  r->image_end_frame = emitter.transform.image_end_frame;
  const float *q = emitter.rotation;  // w, x, y, z
  // The two bits are relative_angle and billboard_free from the asserts above. The angle is the
  // turn about the x axis in radians: w and x both 0.7071 give 2 * atan2(0.7071, 0.7071), or pi /
  // 2.
  if ((emitter.state_flags & 0x10000000) && !(emitter.state_flags & 0x1000000))
    r->roll_2d = 2.0f * std::atan2(q[1], q[0]);
  // The emitter stores w first, the record stores it last.
  r->rotation[0] = q[1];
  r->rotation[1] = q[2];
  r->rotation[2] = q[3];
  r->rotation[3] = q[0];
  // An override of -1 means the host set none, and the emitter's own value is used.
  r->override_word =
      effect && effect->override_word != -1 ? uint32_t(effect->override_word) : emitter.transform.sort_passes;
  r->delay = emitter.transform.core.delay_spawning;
  r->loop_length = emitter.transform.core.loop_length;

  uint32_t flags = 0;
  if (snapshot) flags |= embGpuEmitterRecord_double_buffered;
  const uint32_t align = properties ? properties->vector_align_type : 0;
  if (align == 1) flags |= embGpuEmitterRecord_align_1;
  if (align == 2) flags |= embGpuEmitterRecord_align_2;
  if (emitter.property_flags & embPropertyFlag_random_color) flags |= embGpuEmitterRecord_random_color;
  if (emitter.emitter_flags & embEmitterFlag_lifetime_uniform_size) flags |= embGpuEmitterRecord_lifetime_uniform_size;
  if (emitter.emitter_flags & embEmitterFlag_base_uniform_size) flags |= embGpuEmitterRecord_base_uniform_size;
  if (emitter.property_flags & embPropertyFlag_isolated_out) flags |= embGpuEmitterRecord_isolated_out;
  if (emitter.control_flags & embControlFlag_spin_roll) flags |= embGpuEmitterRecord_spin_roll;
  if (emitter.control_flags & embControlFlag_spin_3d) flags |= embGpuEmitterRecord_spin_3d;
  if (emitter.state_flags & embSimulationFlag_billboard_free) flags |= embGpuEmitterRecord_billboard_free;
  if (emitter.state_flags & embSimulationFlag_relative_angle) flags |= embGpuEmitterRecord_relative_angle;
  if (emitter.property_flags & embPropertyFlag_image_play_once) flags |= embGpuEmitterRecord_play_once;
  if (emitter.property_flags & embPropertyFlag_image_reverse_animation) flags |= embGpuEmitterRecord_reverse;
  if (properties && properties->drag_variation > 0.0f) flags |= embGpuEmitterRecord_drag_variation;
  if (align == 1 && relative) flags |= embGpuEmitterRecord_align_1_relative;
  const uint32_t algorithm = noise_algorithm(properties);
  // A nonzero algorithm also proves that properties is not null, which the read of
  // noise_speed_bias relies on.
  if ((emitter.control_flags & kNoiseOrRandomness) && algorithm != 0) {
    // The algorithm is stored less one in the three bits from bit 19, so algorithm 3 adds 2 << 19,
    // or 0x100000. The separate noise flag tells algorithm 1, stored as 0, from no noise at all.
    flags |= embGpuEmitterRecord_noise | (((algorithm - 1) & 7u) << 19);
    float v = properties->noise_speed_bias;
    v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    if (v != 0.0f) {
      flags |= embGpuEmitterRecord_noise_speed_bias;
      // With v as the clamped bias, 0.4 gives the pair -0.4 and 0.4, while -0.4 gives zero and
      // -0.4. A bias of 0 sets neither the pair nor the flag.
      r->noise_bias[0] = -(v > 0.0f ? v : 0.0f);
      r->noise_bias[1] = v;
    }
  }

  // Spawn locations.
  emb_spawn_location_store *store = effect && (effect->flags & embEffectState_owns_store) ? effect->store : nullptr;
  // Relative particles that spawn from locations need the location records to follow them. A store
  // is only taken from an effect that owns it, so a non-null store also means a non-null effect
  // below.
  if (!emb__spawns_from_emitter(type) && store && relative) {
    emb__record_gpu_locations(stage, store);
    r->first_location = store->first_gpu_location;
    r->location_count = store->runtime.size;
    const float scale = effect->overall_scale;
    float turned[3];
    // The handle offset is turned with the emitter and scaled by the effect. The local offset is
    // then added unscaled, except for path emission, which leaves it out.
    rotate(turned, emitter.rotation, emitter.handle_offset);
    for (uint32_t k = 0; k < 3; ++k) {
      r->spawn_offset[k] = turned[k] * scale;
      if (type != embEmissionType_path) r->spawn_offset[k] += emitter.local_offset[k];
    }
    flags |= embGpuEmitterRecord_relative_locations;
    if (store->flags & embStoreFlag_rotations) flags |= embGpuEmitterRecord_relative_store_rotations;
    if (forces_per_location(properties)) flags |= embGpuEmitterRecord_location_forces;
  } else if (store && !relative && !(emitter.control_flags & kRelativeTypeMask) && !emb__spawns_from_emitter(type) &&
             forces_need_locations(emitter, properties)) {
    // Absolute particles get the locations just for their forces, so no spawn offset is written,
    // and store rotations are reported through a different flag than in the relative branch.
    emb__record_gpu_locations(stage, store);
    r->first_location = store->first_gpu_location;
    r->location_count = store->runtime.size;
    flags |= embGpuEmitterRecord_location_forces;
    if (store->flags & embStoreFlag_rotations) flags |= embGpuEmitterRecord_absolute_store_rotations;
  }
  r->flags = flags;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout

void emb__layout_gpu_frame(emb_gpu_particle_frame *frame, uint64_t emitters, uint64_t records, uint64_t locations,
                           uint64_t spawns) {
  // The block holds emitter records, then tick and other records together, then locations, then
  // spawns. Each start is rounded up from the end of the section before, so the order of these
  // statements matters.
  frame->records_offset = round_up(emitters * embGPUFrame_emitter_record_bytes, embGPUFrame_section_alignment);
  frame->location_offset =
      round_up(frame->records_offset + records * embGPUFrame_record_bytes, embGPUFrame_section_alignment);
  frame->spawn_offset = round_up(frame->location_offset + locations * embGPUFrame_location_record_bytes,
                                 embGPUFrame_spawn_section_alignment);
  frame->total_bytes = frame->spawn_offset + spawns * embGPUFrame_spawn_record_bytes;
  // The same starts again, counted in records of each section's own size rather than in bytes, for
  // indexing typed views of the one block.
  frame->records_element = saturate(frame->records_offset / embGPUFrame_record_bytes);
  frame->location_element = saturate(frame->location_offset / embGPUFrame_location_record_bytes);
  frame->spawn_element = saturate(frame->spawn_offset / embGPUFrame_spawn_record_bytes);
}

void emb__record_gpu_locations(emb_stage *stage, emb_spawn_location_store *store) {
  // Several emitters can share a store. The first one in a fetch writes its locations, and the
  // others find the number already current and reuse the same range.
  if (store->fetch_number == stage->gpu_fetch_number) return;
  emb_vector<emb_gpu_location_record> &out = stage->gpu_location_records;
  const uint32_t first = out.size;
  const uint32_t n = store->runtime.size;
  if (!out.resize(first + n)) {
    // Without room the store keeps no records of this fetch.
    store->first_gpu_location = first;
    return;
  }
  store->fetch_number = stage->gpu_fetch_number;
  store->first_gpu_location = first;
  for (uint32_t i = 0; i < n; ++i) {
    const emb_spawn_location_runtime &location = store->runtime[i];
    emb_gpu_location_record &r = out[first + i];
    memcpy(r.position, location.position, sizeof r.position);
    // The low 12 bits of the generation sit above a 20-bit index, so generation 3 at index 5 gives
    // 0x00300005. A location that is not live gets all ones instead.
    r.handle = (location.flags & embRuntimeLocation_live) ? ((location.generation & 0xFFF) << 20 | i) : 0xFFFFFFFFu;
    r.rotation = location.rotation;
    r.age = float(location.age);
    // Only this one bit is handed over; the live state is already expressed by the handle.
    r.flags = location.flags & 0x4;
  }
}

// ---------------------------------------------------------------------------
// The fetch

bool emb_GetGPUParticleFrame(emb_stage *stage, emb_gpu_particle_frame *frame) {
  // Cleared before any check, so a caller that ignores the return value sees an empty frame rather
  // than old pointers.
  if (frame) memset(static_cast<void *>(frame), 0, sizeof *frame);
  if (!is_stage(stage) || !frame) return false;
  emb_stage_hold hold(stage);
  // One fetch succeeds per setting of the flag: until it is cleared elsewhere, further calls
  // return false with an empty frame.
  if (!stage->gpu_pool || (emb__stage_flags(stage) & embStageFlag_gpu_frame_fetched)) return false;

  // 2. A new collection.
  emb__set_stage_flags(stage, embStageFlag_gpu_frame_fetched);
  stage->gpu_unfetched_ticks = 0;
  // The previous frame points into these arrays, so its contents must have been uploaded before
  // the next fetch starts refilling them.
  stage->gpu_emitter_records.clear();
  stage->gpu_tick_records.clear();
  stage->gpu_location_records.clear();
  // A new number makes the locations recorded for earlier fetches out of date, so each store
  // needed is written again into the cleared array.
  stage->gpu_fetch_number += 1;
  // Has to come before the loop below, which walks gpu_sorted and so fixes the order of the
  // emitter records.
  if (emb__stage_flags(stage) & embStageFlag_gpu_resort) emb__order_gpu_groups(stage);

  // 3. One emitter record per GPU emitter with a ring and pending ticks.
  emb_vector<emb_gpu_tick_record> &ticks = stage->gpu_tick_records;
  // Counts the tick records and the other records together, so one reservation can cover the whole
  // array. A count beyond 32 bits skips it, and the smaller reservations below still check for
  // room.
  uint64_t pending = stage->gpu_records.size;
  for (const emb_gpu_emitter &gpu : stage->gpu_emitters)
    if (gpu.emitter != EMB_NO_INDEX && gpu.ring_slots) pending += gpu.tick_records.size;
  if (pending <= UINT32_MAX) ticks.reserve(uint32_t(pending));
  stage->gpu_emitter_records.reserve(stage->gpu_sorted.size);
  for (const emb_gpu_sort_entry &entry : stage->gpu_sorted) {
    if (entry.record >= stage->gpu_emitters.size) continue;
    emb_gpu_emitter &gpu = stage->gpu_emitters[entry.record];
    if (gpu.emitter == EMB_NO_INDEX || gpu.emitter >= stage->emitters.size) continue;
    if (gpu.tick_records.size == 0 || gpu.ring_slots == 0) {
      // A gap ends the comparison with the last fetch; the next record of this emitter starts
      // without snapshot data.
      gpu.flags &= ~uint32_t(embGpuEmitterFlag_snapshot);
      continue;
    }
    // a. Time from the end of each tick to the end of the last one.
    double after = 0.0, seconds = 0.0;
    // Walks from the newest tick to the oldest, adding up as it goes. Ticks of 16, 16 and 20 ms
    // get 36, 20 and 0.
    for (uint32_t i = gpu.tick_records.size; i-- > 0;) {
      emb_gpu_tick_record &tick = gpu.tick_records[i];
      tick.ms_to_last_tick = float(after);
      after += double(tick.tick_ms);
      seconds += double(tick.tick_seconds);
    }
    // b. Its tick records.
    const uint32_t first_tick = ticks.size;
    // Room for both kinds of record is secured before either is added, so an emitter is handed
    // over with its ticks or left out, never half written.
    if (!ticks.reserve(first_tick + gpu.tick_records.size) ||
        !stage->gpu_emitter_records.reserve(stage->gpu_emitter_records.size + 1))
      continue;
    memcpy(static_cast<void *>(ticks.data + first_tick), gpu.tick_records.data,
           sizeof(emb_gpu_tick_record) * gpu.tick_records.size);
    // The copy went into reserved memory past the end, so the size is raised by hand.
    ticks.size += gpu.tick_records.size;
    // c, d. Its emitter record, then the snapshot of this fetch.
    emb_gpu_emitter_record *record = stage->gpu_emitter_records.emplace_zeroed();
    build_emitter_record(stage, gpu, first_tick, seconds, record);
    gpu.flags |= embGpuEmitterFlag_snapshot;
    gpu.first_instance_at_fetch = gpu.first_instance;
    gpu.retired_at_fetch = gpu.retired_total;
    gpu.spawned_at_fetch = gpu.spawned_total;
  }

  // 4. Indexes into the other records become absolute; the others follow.
  const uint32_t tick_count = ticks.size;
  // The indexes count from the start of gpu_records, which is appended after all ticks. With 10
  // ticks, a first_force of 3 becomes 13. Only the gathered copies change; the emitters' own tick
  // records keep the relative index.
  for (emb_gpu_tick_record &tick : ticks) {
    tick.first_force += tick_count;
    // Bit 0 of gpu_spawn tells whether first_spawn_data is an index into these records; otherwise
    // it is left alone.
    if (tick.gpu_spawn & 1) tick.first_spawn_data += tick_count;
  }
  const uint32_t others = stage->gpu_records.size;
  uint32_t other_count = 0;
  if (others && ticks.reserve(tick_count + others)) {
    memcpy(static_cast<void *>(ticks.data + tick_count), stage->gpu_records.data, sizeof(emb_gpu_record) * others);
    ticks.size += others;
    other_count = others;
  }

  // 5. The frame (all zero when no emitter had anything to hand over).
  if (stage->gpu_emitter_records.size == 0) return false;
  // The pointers are taken only after the last reservation, since growing an array may move it.
  // They refer to the stage's own memory and are not copies.
  frame->emitter_records = stage->gpu_emitter_records.data;
  frame->records = ticks.data;
  frame->other_records = ticks.data ? ticks.data + tick_count : nullptr;
  frame->spawn_records = stage->gpu_spawn_records.data;
  frame->location_records = stage->gpu_location_records.data;
  frame->emitter_count = stage->gpu_emitter_records.size;
  frame->tick_count = tick_count;
  frame->other_count = other_count;
  frame->spawn_count = stage->gpu_spawn_records.size;
  frame->location_count = stage->gpu_location_records.size;
  frame->first_instance = stage->gpu_first_instance;
  frame->instance_total = stage->gpu_instance_total;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    frame->layer_first_instance[layer] = stage->gpu_layer_first_instance[layer];
    frame->layer_instance_count[layer] = stage->gpu_layer_instance_count[layer];
  }
  // The tick count is widened before the addition, so the sum cannot wrap at 32 bits.
  emb__layout_gpu_frame(frame, frame->emitter_count, uint64_t(tick_count) + other_count, frame->location_count,
                        frame->spawn_count);
  return true;
}

// ---------------------------------------------------------------------------
// Buffer sizes and usage

emb_gpu_particle_buffer_sizes *emb_GetGPUParticleBufferSizes(emb_gpu_particle_buffer_sizes *out,
                                                             const emb_stage *stage) {
  // A null out is returned as is; for a bad stage or a capacity of 0 the caller gets all zeros.
  if (!out) return out;
  memset(static_cast<void *>(out), 0, sizeof *out);
  if (!is_stage(stage)) return out;
  // Held in 64 bits so that the products below do not overflow. Each particle takes 32, 64 and 16
  // bytes in the three sections, 112 in all, plus the padding between sections.
  const uint64_t c = stage->info.gpu_particle_capacity;
  if (c == 0) return out;
  out->section1_bytes = c * 32;
  out->section2_offset = round_up(c * 32, embGPUFrame_section_alignment);
  out->section2_bytes = c * 64;
  out->section3_offset = round_up(out->section2_offset + c * 64, embGPUFrame_section_alignment);
  out->section3_bytes = c * 16;
  out->total_bytes = out->section3_offset + out->section3_bytes;
  out->section2_element = saturate(out->section2_offset / 64);
  out->section3_element = saturate(out->section3_offset / 16);
  return out;
}

emb_gpu_particle_usage *emb_GetGPUParticleUsage(emb_gpu_particle_usage *out, emb_stage *stage) {
  if (!out) return out;
  memset(static_cast<void *>(out), 0, sizeof *out);
  if (!is_stage(stage)) return out;
  emb_stage_hold hold(stage);
  out->capacity = stage->info.gpu_particle_capacity;
  out->dropped = stage->gpu_dropped;
  uint64_t slots = 0, live = 0, estimated = 0;
  for (const emb_gpu_emitter &gpu : stage->gpu_emitters) {
    if (gpu.emitter == EMB_NO_INDEX) continue;
    // An emitter that got no ring is counted on its own and adds nothing to the slot or live
    // totals.
    if (gpu.ring_slots == 0) {
      out->emitters_without_ring += 1;
      continue;
    }
    slots += gpu.ring_slots;
    live += gpu.live;
    out->emitters_with_ring += 1;
    const emb_retire_ring &ring = gpu.retire_ring;
    // The reference time lies one stage tick behind the emitter's clock, plus 1: a clock of 1000
    // with a tick of 16 gives 985.
    const double now = gpu.clock - stage->tick_ms + 1.0;
    double sum = 0.0;
    // The capacity test also keeps the modulo below from dividing by zero. The walk wraps around
    // the ring: start 6 and step 3 in a capacity of 8 read entry 1.
    for (uint32_t i = 0; i < ring.count && ring.batches.capacity; ++i) {
      const emb_retire_batch &batch = ring.batches.data[(uint64_t(ring.start) + i) % ring.batches.capacity];
      const double r = batch.retire_time - now;
      if (r <= 0.0) continue;
      // A batch is taken to retire evenly over the last spread of time before retire_time. With
      // 100 particles, a spread of 50 and 20 left, 40 are still counted. A spread of 0 takes the
      // first case, as r is above 0, so there is no division by zero.
      sum += r >= double(batch.spread) ? double(batch.count) : double(batch.count) * r / double(batch.spread);
    }
    // Rounded to the nearest whole number per emitter, not once over the total.
    estimated += uint64_t(sum + 0.5);
  }
  out->ring_slots = saturate(slots);
  out->booked_live = saturate(live);
  out->estimated_live = saturate(estimated);
  return out;
}
