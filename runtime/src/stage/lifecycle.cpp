// Effect and emitter instances through their lives on a stage: the per-tick
// update of an effect (graph state, transform, time and looping, bookmarks,
// idle time) and of each of its emitters (transform, spawn amount, the
// reservation of sprite slots in the instance buffer, spawn set-up, age and
// activity), and host warm-up requests.
#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "emberloom/graph_sets.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "library/cloning_internal.h"
#include "library/queries_internal.h"
#include "stage/tick_internal.h"

namespace {

constexpr uint32_t kNoInterpolation = embEffectState_no_interpolation | embEffectState_new;  // 0x100080
constexpr float kIdleFinished = 1.0f;

const emb_graph *graph_of(const emb_vector<emb_graph_set> *sets, uint32_t set, uint32_t position) {
  if (!sets || set >= sets->size) return nullptr;
  const emb_graph_set &graphs = sets->data[set];
  return position < graphs.graphs.size ? &graphs.graphs.data[position] : nullptr;
}

// A graph set of the library, or null when the index is out of range.
const emb_graph_set *set_of(const emb_vector<emb_graph_set> *sets, uint32_t set) {
  return sets && set < sets->size ? &sets->data[set] : nullptr;
}

// The graphs of one set sampled at x ms with the oscillator at time seconds;
// the fallback without the graph (or the set). The set's bounds and the test
// of the time are taken once for all the graphs sampled.
struct set_sampler {
  const emb_graph *graphs;
  uint32_t count;  // 0 without the set
  float x;
  double time;
  bool still;  // time == 0.0

  set_sampler(const emb_graph_set *set, float at, double seconds)
      : graphs(set ? set->graphs.data : nullptr),
        count(set ? set->graphs.size : 0u),
        x(at),
        time(seconds),
        still(seconds == 0.0) {}

  float operator()(uint32_t position, float fallback) const {
    if (position >= count) return fallback;
    const emb_graph &graph = graphs[position];
    if (graph.nodes.size == 0) [[unlikely]]
      return fallback;
    return emb__sample_graph_still(&graph, x, time, still);
  }
};

emb_quaternion quaternion_of(const float q[4]) { return {q[0], q[1], q[2], q[3]}; }

// The rotation of Euler angles (0, 0, 0), worked out once.
const emb_quaternion kNoTurn = [] {
  emb_quaternion q;
  emb__euler_to_quaternion(&q, 0.0f, 0.0f, 0.0f);
  return q;
}();

// The rotation of Euler angles. Most effects and emitters turn no further
// than their parent: angles that are all exactly +0 take the conversion's
// result for them, worked out once, bit for bit what the conversion gives.
emb_quaternion euler_rotation(float a, float b, float c) {
  if ((std::bit_cast<uint32_t>(a) | std::bit_cast<uint32_t>(b) | std::bit_cast<uint32_t>(c)) == 0) return kNoTurn;
  emb_quaternion q;
  emb__euler_to_quaternion(&q, a, b, c);
  return q;
}
void store(float out[4], emb_quaternion q) {
  out[0] = q.w;
  out[1] = q.x;
  out[2] = q.y;
  out[3] = q.z;
}

// Lanes of four floats: which are normal numbers or +0 (bit set per lane),
// and which are finite.
inline int plain_lanes(__m128i bits) {
  const __m128i exponent = _mm_and_si128(bits, _mm_set1_epi32(0x7F800000));
  const __m128i tiny =
      _mm_andnot_si128(_mm_cmpeq_epi32(bits, _mm_setzero_si128()), _mm_cmpeq_epi32(exponent, _mm_setzero_si128()));
  const __m128i huge = _mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7F800000));
  return ~_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(tiny, huge))) & 0xF;
}
inline int finite_lanes(__m128i bits) {
  const __m128i exponent = _mm_and_si128(bits, _mm_set1_epi32(0x7F800000));
  return ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7F800000)))) & 0xF;
}
inline __m128i bits_of(const float q[4]) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)); }
inline bool is_identity(const emb_quaternion &q) {
  return std::bit_cast<uint32_t>(q.w) == 0x3F800000u &&
         (std::bit_cast<uint32_t>(q.x) | std::bit_cast<uint32_t>(q.y) | std::bit_cast<uint32_t>(q.z)) == 0;
}

// own x q (w, x, y, z), as QuaternionMultiply gives it. An own rotation of
// exactly (1, +0, +0, +0) passes q on as it is when every value of q is a
// normal number or +0: each sum is 1 x v plus or minus products 0 x v, which
// are zeros (in the default rounding, v + -0 and +0 + -0 keep v and +0).
emb_quaternion turn_by(const emb_quaternion &own, const float q[4]) {
  const emb_quaternion parent = {q[0], q[1], q[2], q[3]};
  if (is_identity(own) && plain_lanes(bits_of(q)) == 0xF) return parent;
  emb_quaternion world;
  QuaternionMultiply(own, &world, parent);
  return world;
}

// v turned by the rotation q (w, x, y, z). The vector (+0, +0, +0) stays
// itself under any finite q: every product is a zero and every sum that ends
// on +0 + a zero is +0. Under q = (1, +0, +0, +0) a vector of normal numbers
// and +0 stays itself, as in turn_by.
[[gnu::always_inline]] inline void rotate(float out[3], const float q[4], const float v[3]) {
  const uint32_t vx = std::bit_cast<uint32_t>(v[0]), vy = std::bit_cast<uint32_t>(v[1]),
                 vz = std::bit_cast<uint32_t>(v[2]);
  const __m128i qb = bits_of(q);
  if ((vx | vy | vz) == 0 && finite_lanes(qb) == 0xF) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  if (is_identity(quaternion_of(q)) && (plain_lanes(_mm_setr_epi32(int(vx), int(vy), int(vz), 0)) == 0xF)) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    return;
  }
  emb_vec3 r;
  emb__rotate_by_quaternion(&r, quaternion_of(q), emb_vec3{v[0], v[1], v[2]});
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.z;
}

// Wraps a time past the loop length back into the loop; true when it looped.
bool wrap(double *time, float loop_length) {
  if (loop_length != 0.0f && *time > double(loop_length)) {
    *time -= double(loop_length);
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Effects

namespace {

// emb__update_effect_state of the effect.
[[gnu::always_inline]] inline void update_effect_state(emb_effect_instance &effect) {
  const float x = float(effect.time);
  const double t = effect.time_s;
  const set_sampler global(set_of(effect.graph_sets, effect.graph_set), x, t);
  const set_sampler transform(set_of(effect.graph_sets, effect.transform_graph_set), x, t);
  const bool uniform = (effect.descriptor_flags & embEffectFlag_global_uniform_size) != 0;

  // Life, width, height (the width's graph and multiplier with a uniform
  // size), velocity, roll, pitch and yaw spin, intensity, splatter, weight.
  const float *m = effect.multipliers;
  effect.state[0] = global(embEffectGraph_global_life, 1.0f) * m[0];
  effect.state[1] = global(embEffectGraph_global_width, 1.0f) * m[1];
  effect.state[2] =
      uniform ? global(embEffectGraph_global_width, 1.0f) * m[1] : global(embEffectGraph_global_height, 1.0f) * m[2];
  effect.state[3] = global(embEffectGraph_global_velocity, 1.0f) * m[3];
  effect.state[4] = global(embEffectGraph_global_roll_spin, 1.0f) * m[4];
  effect.state[5] = global(embEffectGraph_global_pitch_spin, 1.0f) * m[5];
  effect.state[6] = global(embEffectGraph_global_yaw_spin, 1.0f) * m[6];
  effect.state[7] = global(embEffectGraph_global_intensity, 1.0f) * m[7];
  effect.state[8] = global(embEffectGraph_global_splatter, 1.0f) * m[8];
  effect.state[9] = global(embEffectGraph_global_weight, 1.0f) * m[9];
  effect.noise = global(embEffectGraph_global_noise, 1.0f);
  if (!(effect.flags & embEffectState_keep_width))
    effect.emitter_size[0] = global(embEffectGraph_global_emitter_width, 1.0f);
  if (!(effect.flags & embEffectState_keep_height))
    effect.emitter_size[1] = global(embEffectGraph_global_emitter_height, 1.0f);
  if (!(effect.flags & embEffectState_keep_depth))
    effect.emitter_size[2] = global(embEffectGraph_global_emitter_depth, 1.0f);
  if (!(effect.flags & embEffectState_keep_scale))
    effect.overall_scale = global(embEffectGraph_global_overall_scale, 1.0f);
  if (!(effect.flags & embEffectState_keep_rotation)) {
    effect.euler[0] = transform(embTransformGraph_pitch, 0.0f);
    effect.euler[1] = transform(embTransformGraph_yaw, 0.0f);
    effect.euler[2] = transform(embTransformGraph_roll, 0.0f);
  }
  effect.stretch = global(embEffectGraph_global_stretch, 1.0f);
  effect.local_position[0] = transform(embTransformGraph_translate_x, 0.0f);
  effect.local_position[1] = transform(embTransformGraph_translate_y, 0.0f);
  effect.local_position[2] = transform(embTransformGraph_translate_z, 0.0f);
}

// emb__transform_effect of the effect.
[[gnu::always_inline]] inline void transform_effect(emb_effect_instance &effect) {
  if (effect.flags & embEffectState_fixed_transform) return;
  const emb_effect_descriptor *d = effect.descriptor;
  const float handle[3] = {d ? d->emitter_handle_x : 0.0f, d ? d->emitter_handle_y : 0.0f,
                           d ? d->emitter_handle_z : 0.0f};
  for (uint32_t i = 0; i < 3; ++i)
    effect.position[i] = effect.local_position[i] + effect.offset[i] + effect.overall_scale * handle[i];
  if (!(effect.flags & embEffectState_keep_rotation)) {
    store(effect.rotation, euler_rotation(effect.euler[0], effect.euler[1], effect.euler[2]));
  }
}

}  // namespace

void emb__update_effect_state(emb_stage *stage, uint32_t slot) { update_effect_state(stage->effects[slot]); }

void emb__transform_effect(const float euler[3], float *scale_out, float position_out[3], const float position[3],
                           const float offset[3], float rotation_out[4], const emb_effect_instance *reference) {
  const emb_quaternion own = euler_rotation(euler[0], euler[1], euler[2]);
  emb_quaternion combined;
  QuaternionMultiply(quaternion_of(reference->rotation), &combined, own);
  store(rotation_out, combined);
  *scale_out = reference->overall_scale;
  const float local[3] = {position[0] + offset[0], position[1] + offset[1], position[2] + offset[2]};
  float turned[3];
  rotate(turned, reference->rotation, local);
  for (uint32_t i = 0; i < 3; ++i) position_out[i] = reference->position[i] + turned[i];
}

void emb__transform_effect(emb_stage *stage, uint32_t slot) { transform_effect(stage->effects[slot]); }

void emb__update_effect(emb_stage *stage, uint32_t slot) {
  emb_effect_instance &effect = stage->effects[slot];
  const emb_effect_descriptor *d = effect.descriptor;
  memcpy(effect.previous_position, effect.position, sizeof effect.position);
  effect.time_s = effect.time / 1000.0;

  update_effect_state(effect);

  if (effect.descriptor_flags & emb_effect_order_flags)
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
      effect.depth_sizes[layer] = effect.depth_lists[layer][effect.depth_current[layer] & 1].size;

  transform_effect(effect);

  if (effect.flags & kNoInterpolation) {
    memcpy(effect.previous_position, effect.position, sizeof effect.position);
  } else if (stage->remaining_sub_steps > 1 && !(effect.flags & embEffectState_fixed_transform)) {
    // A move is spread over the sub-steps that remain in this update.
    const float share = 1.0f / float(stage->remaining_sub_steps);
    for (uint32_t i = 0; i < 3; ++i)
      effect.position[i] = effect.previous_position[i] + (effect.position[i] - effect.previous_position[i]) * share;
  }

  effect.age += stage->tick_ms;
  effect.time += stage->tick_ms;
  const float loop_length = d ? d->core.loop_length : 0.0f;
  const bool looped = wrap(&effect.time, loop_length);

  if (effect.bookmarks[0] != 0.0f) {
    if (looped) effect.bookmark_bits = 0;
    const double compared = loop_length != 0.0f ? effect.time : effect.age - double(d ? d->warmup_time : 0.0f);
    for (uint32_t i = 0; i < emb_bookmark_count; ++i) {
      if (effect.bookmarks[i] == 0.0f) break;
      if (compared >= double(effect.bookmarks[i])) effect.bookmark_bits |= uint8_t(1u << i);
    }
  }

  // Idle time, from the emitters' activity in the last tick. An effect added
  // since the last tick has no activity yet to judge by: its emitters count
  // themselves in this tick.
  if (!(effect.flags & embEffectState_new)) {
    if (effect.active_emitters == 0) {
      const bool waits_for_locations =
          (effect.flags & (embEffectState_owns_store | embEffectState_stop)) == embEffectState_owns_store;
      if (waits_for_locations)
        effect.idle_time = 0.0f;
      else if (effect.waiting_emitters == 0)
        effect.idle_time = effect.idle_allowance + 1.0f;
      else
        effect.idle_time += float(stage->tick_ms);
    } else {
      effect.idle_time = 0.0f;
    }
  }
  if (effect.flags & embEffectState_finished) {
    effect.idle_allowance = kIdleFinished;
    effect.active_emitters = 0;
  }
}

void emb__add_warmup_to_effect(emb_stage *stage, uint32_t slot, float ms) {
  if (slot >= stage->effects.size || !(ms > 0.0f)) return;
  // The target is an age: the looping time would put it behind an effect
  // that has looped, ending its warm-up at once.
  emb__add_effect_to_warmup(stage, slot, float(stage->effects[slot].age + double(ms)));
}

// ---------------------------------------------------------------------------
// Emitters

namespace {

// emb__update_emitter_state for an emitter of emission type `type`.
[[gnu::always_inline]] inline void update_emitter_state(emb_stage *stage, emb_emitter_instance *emitter,
                                                        uint32_t effect_slot, uint32_t type) {
  const emb_effect_instance &effect = stage->effects[effect_slot];
  for (uint32_t i = 0; i < 3; ++i) {
    emitter->bounds_min[i] = 3.4028235e38f;
    emitter->bounds_max[i] = -3.4028235e38f;
  }
  const set_sampler graphs(set_of(emitter->library ? &emitter->library->graph_sets : nullptr, emitter->graph_set),
                           float(emitter->age), emitter->age_s);
  float width = 1.0f, height = 1.0f;
  const bool no_size = type == embEmissionType_point || type == embEmissionType_user;
  if (!no_size && type != embEmissionType_line) width = graphs(embEmitterGraph_property_emitter_width, 1.0f);
  if (!no_size) height = graphs(embEmitterGraph_property_emitter_height, 1.0f);
  const float depth = graphs(embEmitterGraph_property_emitter_depth, 1.0f);
  emitter->shape_size[0] = width * effect.emitter_size[0];
  emitter->shape_size[1] = height * effect.emitter_size[1];
  emitter->shape_size[2] = depth * effect.emitter_size[2];
  if (emitter->property_flags & embPropertyFlag_emitter_handle_auto_center) {
    emitter->handle_offset[0] = emitter->handle_offset[1] = emitter->handle_offset[2] = 0.0f;
  } else {
    for (uint32_t i = 0; i < 3; ++i) emitter->handle_offset[i] = emitter->transform.handle[i];
  }
}

}  // namespace

void emb__update_emitter_state(emb_stage *stage, emb_emitter_instance *emitter, uint32_t effect_slot,
                               emb_spawn_work *work) {
  (void)work;
  const emb_spawn_controls *controls = emb__emitter_spawn_controls_of(*emitter);
  update_emitter_state(stage, emitter, effect_slot, controls ? controls->emission_type : embEmissionType_point);
}

void emb__update_emitter(emb_work_queue *queue, void *data) {
  (void)queue;
  emb_spawn_work *work = static_cast<emb_spawn_work *>(data);
  emb_stage *stage = work->stage;
  emb_emitter_instance &emitter = stage->emitters[work->emitter];
  emb_effect_instance &effect = stage->effects[emitter.effect];
  const bool warming = (stage->flags & embStageFlag_warming) != 0;
  const emb_spawn_controls *controls = emb__emitter_spawn_controls_of(emitter);
  const uint32_t type = controls ? controls->emission_type : embEmissionType_point;
  work->effect = emitter.effect;
  work->emission_type = type;
  work->reserved = 0;
  work->spawned = 0;
  work->count = 0;

  // 1. GPU emitters run on their own clock.
  emb_gpu_emitter *gpu = nullptr;
  work->gpu_room = UINT32_MAX;
  if (emitter.gpu_record != EMB_NO_INDEX && emitter.gpu_record < stage->gpu_emitters.size) {
    gpu = &stage->gpu_emitters[emitter.gpu_record];
    const uint32_t bank_count = emitter.bank != EMB_NO_INDEX ? stage->particle_banks.banks[emitter.bank].count : 0u;
    if (!warming) {
      gpu->flags |= embGpuEmitterFlag_updated | (bank_count ? embGpuEmitterFlag_mixed : 0u);
      gpu->pack_count = 0;
      emb_retire_ring &ring = gpu->retire_ring;
      while (ring.count && ring.batches.capacity) {
        const emb_retire_batch &batch = ring.batches.data[ring.start % ring.batches.capacity];
        if (gpu->clock < batch.retire_time) break;
        gpu->read_position = gpu->ring_slots ? (gpu->read_position + batch.count) % gpu->ring_slots : 0;
        gpu->live = gpu->live > batch.count ? gpu->live - batch.count : 0;
        gpu->retired_total += batch.count;
        ring.start = (ring.start + 1) % ring.batches.capacity;
        ring.count -= 1;
      }
      gpu->clock += stage->tick_ms;
    }
    const int64_t room = int64_t(gpu->ring_slots) - int64_t(gpu->live) - int64_t(bank_count);
    work->gpu_room = room > 0 ? uint32_t(room) : 0u;
  }

  // 2. User spawn locations.
  work->store = (effect.flags & embEffectState_owns_store) && type != embEmissionType_other_emitter &&
                        type != embEmissionType_spawn_on_ribbon
                    ? effect.store
                    : nullptr;

  // 3. Transform graphs.
  const emb_vector<emb_graph_set> *sets = emitter.library ? &emitter.library->graph_sets : nullptr;
  const set_sampler transform(set_of(sets, emitter.transform.core.transform_graph_set_index), float(emitter.age),
                              emitter.age_s);
  const float translate[3] = {transform(embTransformGraph_translate_x, 0.0f),
                              transform(embTransformGraph_translate_y, 0.0f),
                              transform(embTransformGraph_translate_z, 0.0f)};
  const float angles[3] = {transform(embTransformGraph_pitch, 0.0f), transform(embTransformGraph_yaw, 0.0f),
                           transform(embTransformGraph_roll, 0.0f)};
  memcpy(emitter.previous_position, emitter.position, sizeof emitter.position);
  memcpy(emitter.previous_rotation, emitter.rotation, sizeof emitter.rotation);
  emitter.age_s = emitter.age / 1000.0;

  // 4. Waiting for its start delay: active, so that the effect does not idle.
  if (effect.time < double(emitter.transform.core.delay_spawning) && !work->store) {
    emitter.state_flags |= embEmitterState_new;
    effect.active_emitters += 1;
    return;
  }

  // 5. Effect state.
  work->effect_flags = effect.descriptor_flags;
  if (gpu && !warming) work->effect_flags &= ~emb_effect_order_flags;
  emitter.state_flags |= effect.flags & kNoInterpolation;
  if (type != embEmissionType_other_emitter && type != embEmissionType_spawn_on_ribbon)
    emitter.state_flags |= effect.flags & embEmitterState_library_freed;
  work->effect_state = effect.state;
  work->overall_scale = effect.overall_scale;
  update_emitter_state(stage, &emitter, emitter.effect, type);

  // 6. World transform.
  if ((emitter.state_flags & embEmitterState_face_camera) && emb__face_emitter_to_camera(stage, &emitter))
    emitter.state_flags &= ~embEmitterState_face_camera;
  const emb_quaternion own = euler_rotation(angles[0] + emitter.base_angles[0], angles[1] + emitter.base_angles[1],
                                            angles[2] + emitter.base_angles[2]);
  store(emitter.rotation, turn_by(own, effect.rotation));
  if (type == embEmissionType_spawn_on_ribbon && (emitter.state_flags & embEmitterState_ribbon_relative) &&
      emitter.source_ribbon != EMB_NO_INDEX && emitter.source_ribbon < stage->ribbon_emitters.size)
    memcpy(emitter.rotation, stage->ribbon_emitters[emitter.source_ribbon].rotation, sizeof emitter.rotation);
  const float local[3] = {translate[0] + emitter.local_offset[0], translate[1] + emitter.local_offset[1],
                          translate[2] + emitter.local_offset[2]};
  float turned[3];
  rotate(turned, effect.rotation, local);
  for (uint32_t i = 0; i < 3; ++i) emitter.position[i] = effect.position[i] + turned[i];
  if (work->store) {
    const emb_effect_descriptor *d = effect.descriptor;
    const float handle[3] = {d ? d->emitter_handle_x : 0.0f, d ? d->emitter_handle_y : 0.0f,
                             d ? d->emitter_handle_z : 0.0f};
    for (uint32_t i = 0; i < 3; ++i) {
      emitter.location_delta[i] = emitter.position[i] - effect.position[i];
      if (!(effect.flags & embEffectState_fixed_transform))
        emitter.location_delta[i] += effect.overall_scale * handle[i];
    }
  }
  if (emitter.state_flags & kNoInterpolation) {
    memcpy(emitter.previous_position, emitter.position, sizeof emitter.position);
    memcpy(emitter.previous_rotation, emitter.rotation, sizeof emitter.rotation);
  }

  // 7. Spawn amount.
  uint32_t n = emb__emitter_spawn_amount(stage, work, work->emitter, &effect, controls);
  const uint32_t layer = emb__emitter_layer(controls);
  work->depth_list = nullptr;
  if (work->effect_flags & emb_effect_order_flags)
    work->depth_list = &effect.depth_lists[layer][effect.depth_current[layer] & 1];

  emb_soa_buffer *bank = emitter.bank != EMB_NO_INDEX ? &stage->particle_banks.banks[emitter.bank] : nullptr;
  const uint32_t a = bank ? bank->count : 0u;

  // 8. Sprite reservation in the output.
  const bool reserve = !warming && !(gpu && gpu->ring_slots);
  emb_buffer *output = &stage->instances[0];
  if ((stage->flags & (embStageFlag_recording | embStageFlag_capture_arrays)) ==
      (embStageFlag_recording | embStageFlag_capture_arrays))
    output = &stage->layer_sprites[layer][stage->instance_buffer & 1];
  uint32_t sprites = 0;
  const bool in_jobs = stage->effects_in_jobs;
  if (reserve && in_jobs) {
    // On a worker the sprites count from the effect's start only: the tick's
    // thread places the effect in the output afterwards (the stage grows its
    // instances, so the reservation is never cut short).
    sprites = a + n;
    emitter.first_sprite = effect.layer_sprites[layer];
    effect.layer_sprites[layer] += sprites;
  } else if (reserve) {
    const uint64_t used = output->size;
    if (stage->flags & embStageFlag_grow_instances) {
      emb_vector<emb_uid_record> *links =
          output != &stage->instances[0] ? &stage->capture_links[layer][stage->instance_buffer & 1] : nullptr;
      sprites = emb__fit_sprites_growing(output, a, n, links);
    } else {
      // Without growth the new particles take only the room left.
      const uint64_t cap = output->capacity;
      const uint64_t room = cap > used ? cap - used : 0;
      if (uint64_t(a) + used + n >= cap) n = room > a ? uint32_t(room - a) : 0u;
      // Never past the capacity: particles whose sprites do not fit draw none.
      const uint64_t wanted = uint64_t(a) + n;
      sprites = uint32_t(wanted < room ? wanted : room);
    }
    output->resize(uint32_t(used + sprites));
    emitter.first_sprite = effect.layer_sprites[layer];
    effect.layer_sprites[layer] += sprites;
  }
  emitter.count = a + n;

  // 9. Spawn set-up.
  work->requested = n;
  work->reserved = n;
  if (!(stage->flags & embStageFlag_spawning_disabled)) emb__spawn_ring_particles(stage, work);
  const uint32_t s = work->spawned < n ? work->spawned : n;

  // 10. What was reserved and not spawned goes back.
  emitter.count = a + s;
  if (reserve) {
    const uint32_t kept = emitter.count < sprites ? emitter.count : sprites;
    const uint32_t back = sprites - kept;
    effect.layer_sprites[layer] -= back;
    effect.sprites += kept;
    emitter.reserved_sprites = kept;
    if (!in_jobs) {
      output->size -= back;
      stage->layer_counts[layer] += kept;
    }
    if (output != &stage->instances[0]) {
      emb_vector<emb_uid_record> &links = stage->capture_links[layer][stage->instance_buffer & 1];
      if (links.capacity >= output->size) links.size = output->size;
    }
  } else {
    emitter.reserved_sprites = 0;
  }

  // 11. Age.
  emitter.age += stage->tick_ms;
  wrap(&emitter.age, emitter.transform.core.loop_length);

  // 12. Activity.
  const bool spawning = emitter.current_amount > 0.0f && !(emitter.state_flags & embEmitterState_no_more_spawning);
  const bool live = (gpu && gpu->live > 0) || (bank && bank->count > 0);
  if (spawning || live) {
    effect.active_emitters += 1;
  } else {
    const emb_graph *base = graph_of(sets, emitter.graph_set, embEmitterGraph_base_amount);
    const emb_graph *variation = graph_of(sets, emitter.graph_set, embEmitterGraph_variation_amount);
    const bool ended = emb__spawning_has_ended(emitter.state_flags, emitter.property_flags, type, 0.0f,
                                               emitter.transform.core.loop_length, float(emitter.age), base, variation);
    if (s > 0 || !ended) effect.waiting_emitters += 1;
  }
  emitter.state_flags &= ~embEmitterState_new;
}
