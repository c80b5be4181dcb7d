// Sprite instance output: the job constants, the four lane kernels
// (transform, orientation, size, colour), the image frame and the kernel that
// writes a control job's 48-byte sprite instances and the particles'
// bookkeeping (remembered slot, restart flag, image frame, depth key).
#include "stage/output/sprite_output_internal.h"

#include <cmath>
#include <cstring>

#include "emberloom/graph_sets.h"
#include "math/noise_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

constexpr float kSizeScale = 511.984375f;  // 0x43FFFE00
constexpr float kColourScale = 255.9921875f;  // 0x437FFE00
constexpr uint32_t kSlotMask = 0x0FFFFFFF;
constexpr uint32_t kNoInstance = 0xFFFFFFFF;
constexpr ptrdiff_t kOutputPrefetchBytes = 2048;
constexpr uint32_t kOutputLinesPerGroup = 3;  // four 48-byte records
constexpr uint32_t kStreamedJobSprites = 1024;  // jobs of this many sprites or more stream them

inline __m128 load_f(const emb_particle_bank_streams *s, uint32_t i, uint32_t slot) {
  return _mm_load_ps(emb__stream_f(s, i) + slot);
}
inline __m128i load_u(const emb_particle_bank_streams *s, uint32_t i, uint32_t slot) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(emb__stream_u(s, i) + slot));
}

// Slot at's place in ring order from the oldest particle, at ring_start.
inline uint32_t ring_offset(uint32_t at, uint32_t ring_start, uint32_t capacity) {
  return at >= ring_start ? at - ring_start : at + capacity - ring_start;
}

inline void rotate_by_emitter(const emb_instance_constants *k, __m128 v[3]) {
  emb__rotate_wide(k->rotation[0], k->rotation[1], k->rotation[2], k->rotation[3], v);
}

// conj(r) x q, component by component (the combination of a particle's
// orientation with a rotation r).
inline void conjugate_product(__m128 rw, __m128 rx, __m128 ry, __m128 rz, __m128 q[4]) {
  const __m128 qw = q[0], qx = q[1], qy = q[2], qz = q[3];
  q[0] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(rw, qw), _mm_mul_ps(rx, qx)),
                    _mm_add_ps(_mm_mul_ps(ry, qy), _mm_mul_ps(rz, qz)));
  q[1] = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(rw, qx), _mm_mul_ps(rx, qw)), _mm_mul_ps(rz, qy)),
                    _mm_mul_ps(ry, qz));
  q[2] = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(rw, qy), _mm_mul_ps(ry, qw)), _mm_mul_ps(rx, qz)),
                    _mm_mul_ps(rz, qx));
  q[3] = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(rw, qz), _mm_mul_ps(rz, qw)), _mm_mul_ps(ry, qx)),
                    _mm_mul_ps(rx, qy));
}

// The packed orientations of the four particles' user locations (identity
// past the store's records).
inline void location_rotations(const emb_instance_constants *k, uint32_t slot, __m128 *w, __m128 *x, __m128 *y,
                               __m128 *z) {
  const uint32_t *handles = emb__stream_u(k->streams, embParticleStream_location_link) + slot;
  alignas(16) uint32_t low[4], high[4];
  for (uint32_t lane = 0; lane < 4; ++lane) {
    const uint32_t index = handles[lane] & 0xFFFFF;
    const uint64_t packed =
        index < k->locations->runtime.size ? k->locations->runtime.data[index].rotation : emb_identity_packed_rotation;
    low[lane] = uint32_t(packed);
    high[lane] = uint32_t(packed >> 32);
  }
  emb__unpack_quaternion_wide(_mm_load_si128(reinterpret_cast<const __m128i *>(low)),
                              _mm_load_si128(reinterpret_cast<const __m128i *>(high)), x, y, z, w);
}

// Sine and cosine, lane by lane, for any angle: reduced by whole turns into
// [-pi, pi], then folded into [-pi/2, pi/2] for the series.
inline void sin_cos(__m128 a, __m128 *s, __m128 *c) {
  const __m128 sign_bit = _mm_set1_ps(-0.0f);
  const __m128 pi = _mm_set1_ps(emb_pi);
  const __m128 half_pi = _mm_set1_ps(1.57079637f);
  __m128 turns = _mm_round_ps(_mm_mul_ps(a, _mm_set1_ps(0.159154937f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m128 r = _mm_sub_ps(a, _mm_mul_ps(turns, _mm_set1_ps(emb_two_pi)));
  // |r| > pi/2: sin(r) = sin(pi - r) with the sign of r, cos flips.
  const __m128 r_sign = _mm_and_ps(r, sign_bit);
  const __m128 abs_r = _mm_andnot_ps(sign_bit, r);
  const __m128 far = _mm_cmpgt_ps(abs_r, half_pi);
  const __m128 folded = _mm_blendv_ps(abs_r, _mm_sub_ps(pi, abs_r), far);
  const __m128 x = _mm_min_ps(half_pi, _mm_max_ps(_mm_setzero_ps(), folded));
  const __m128 x2 = _mm_mul_ps(x, x);
  __m128 sn = _mm_set1_ps(-2.50521084e-8f);
  sn = _mm_add_ps(_mm_mul_ps(sn, x2), _mm_set1_ps(2.75573192e-6f));
  sn = _mm_add_ps(_mm_mul_ps(sn, x2), _mm_set1_ps(-1.98412698e-4f));
  sn = _mm_add_ps(_mm_mul_ps(sn, x2), _mm_set1_ps(8.33333333e-3f));
  sn = _mm_add_ps(_mm_mul_ps(sn, x2), _mm_set1_ps(-1.66666667e-1f));
  sn = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(sn, x2), _mm_set1_ps(1.0f)), x);
  __m128 cs = _mm_set1_ps(2.08767570e-9f);
  cs = _mm_add_ps(_mm_mul_ps(cs, x2), _mm_set1_ps(-2.75573192e-7f));
  cs = _mm_add_ps(_mm_mul_ps(cs, x2), _mm_set1_ps(2.48015873e-5f));
  cs = _mm_add_ps(_mm_mul_ps(cs, x2), _mm_set1_ps(-1.38888889e-3f));
  cs = _mm_add_ps(_mm_mul_ps(cs, x2), _mm_set1_ps(4.16666667e-2f));
  cs = _mm_add_ps(_mm_mul_ps(cs, x2), _mm_set1_ps(-0.5f));
  cs = _mm_add_ps(_mm_mul_ps(cs, x2), _mm_set1_ps(1.0f));
  *s = _mm_xor_ps(sn, r_sign);
  *c = _mm_xor_ps(cs, _mm_and_ps(far, sign_bit));
}

// The angle of a 10-bit field in turns (v x 2/1022 - 1), in radians.
inline __m128 field_angle(__m128i packed, int shift) {
  const __m128i v = _mm_and_si128(_mm_srli_epi32(packed, shift), _mm_set1_epi32(0x3FF));
  const __m128 turns = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(2.0f / 1022.0f)), _mm_set1_ps(1.0f));
  return _mm_mul_ps(turns, _mm_set1_ps(emb_two_pi));
}

// trunc(v x scale) clamped into [lo, hi]; clamped before converting so that
// large values and NaN never wrap round (max and min return their second
// operand when one is NaN: NaN becomes lo).
inline __m128i pack(__m128 v, float scale, int32_t lo, int32_t hi) {
  const __m128 s = _mm_mul_ps(v, _mm_set1_ps(scale));
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(s, _mm_set1_ps(float(lo))), _mm_set1_ps(float(hi))));
}

// The emitter graph of each instance graph, and its value without one.
constexpr struct {
  uint32_t position;
  float fallback;
} kInstanceGraphs[embInstanceGraph_count] = {
    {embEmitterGraph_overtime_stretch, 0.0f},         {embEmitterGraph_overtime_roll_spin, 0.0f},
    {embEmitterGraph_overtime_pitch_spin, 0.0f},      {embEmitterGraph_overtime_yaw_spin, 0.0f},
    {embEmitterGraph_overtime_width, 1.0f},           {embEmitterGraph_overtime_height, 1.0f},
    {embEmitterGraph_overtime_intensity, 1.0f},       {embEmitterGraph_overtime_curved_alpha, 1.0f},
    {embEmitterGraph_overtime_alpha_sharpness, 0.0f}, {embEmitterGraph_overtime_gradient_mapper, 0.0f},
};
static_assert(embInstanceGraph_stretch == 0 && embInstanceGraph_roll_spin == 1 && embInstanceGraph_pitch_spin == 2 &&
                  embInstanceGraph_yaw_spin == 3 && embInstanceGraph_width == 4 && embInstanceGraph_height == 5 &&
                  embInstanceGraph_intensity == 6 && embInstanceGraph_curved_alpha == 7 &&
                  embInstanceGraph_alpha_sharpness == 8 && embInstanceGraph_gradient_mapper == 9,
              "kInstanceGraphs follows emb_instance_graph");

// unit_input: the kernels only ever evaluate the graph at inputs in [0, 1],
// where every easing is finite, so that a constant graph can give its value
// without evaluating. Written field by field into the constants: a record
// built on the stack and copied whole is read back wider than it was
// written, which stalls every emitter's set-up.
void set_evaluator(emb_graph_evaluator *g, const emb_graph_set *set, uint32_t position, float fallback,
                   bool unit_input) {
  g->graph = nullptr;
  g->easing = nullptr;
  g->curve = false;
  g->oscillation = false;
  g->fallback = fallback;
  if (!set || position >= set->graphs.size) return;
  const emb_graph *graph = &set->graphs.data[position];
  const bool curve = (graph->flags & embGraphFlag_bezier) && graph->easing_type != embEasingType_constant;
  const bool oscillation = (graph->flags & embGraphFlag_oscillator) && graph->oscillator_frequency != 0.0f &&
                           graph->oscillator_amplitude != 0.0f;
  g->curve = curve;
  g->oscillation = oscillation;
  float value = fallback;
  if (unit_input && !curve && !oscillation && emb__graph_lanes_constant(graph, &value)) {
    g->fallback = value;
    return;
  }
  g->graph = graph;
  g->easing = emb__get_easing_function(graph->easing_type);
}

// v turned back by the unit quaternion q (the inverse of rotate).
emb_vec3 rotate_back(const float q[4], const float v[3]) {
  emb_vec3 out;
  emb__rotate_by_quaternion(&out, {q[0], -q[1], -q[2], -q[3]}, {v[0], v[1], v[2]});
  return out;
}

// The group's lanes as sprite records: 12 words per lane.
inline void transpose(__m128i r0, __m128i r1, __m128i r2, __m128i r3, __m128i out[4]) {
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
  out[0] = _mm_unpacklo_epi64(t0, t1);
  out[1] = _mm_unpackhi_epi64(t0, t1);
  out[2] = _mm_unpacklo_epi64(t2, t3);
  out[3] = _mm_unpackhi_epi64(t2, t3);
}

}  // namespace

// ---------------------------------------------------------------------------
// Constants

void emb__init_noise_speed_bias(const emb_emitter_properties *properties, emb_control_job *job) {
  if (!properties || !job) return;
  float v = properties->noise_speed_bias;
  if (!(v == v)) v = 0.0f;  // NaN from a damaged library
  v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
  if (v == 0.0f) return;
  job->flags |= embControlJob_noise_speed_bias;
  const float a = -(v > 0.0f ? v : 0.0f);
  for (uint32_t lane = 0; lane < 4; ++lane) {
    job->noise_bias[0][lane] = a;
    job->noise_bias[1][lane] = v;
  }
}

void emb__init_instance_constants(const emb_control_context *ctx, emb_instance_constants *k) {
  std::memset(static_cast<void *>(k), 0, sizeof(*k));
  const emb_control_job *job = ctx->job;
  emb_stage *stage = ctx->stage;
  emb_emitter_instance *emitter = ctx->emitter;
  const emb_effect_instance *effect = ctx->effect;
  const emb_spawn_controls *controls = job->spawn_controls;
  const uint32_t type = controls ? controls->emission_type : uint32_t(embEmissionType_point);
  const bool relative = (emitter->property_flags & embPropertyFlag_relative_position) != 0;
  const bool path = type == embEmissionType_path;
  const bool from_emitter = emb__spawns_from_emitter(type);
  const bool spawn_link = (emitter->state_flags & embEmitterState_ribbon_relative) != 0;

  k->context = ctx;
  k->stage = stage;
  k->emitter = emitter;
  k->streams = ctx->streams;

  for (uint32_t c = 0; c < 3; ++c) k->position[c] = _mm_set1_ps(emitter->position[c]);
  for (uint32_t c = 0; c < 4; ++c) k->rotation[c] = _mm_set1_ps(emitter->rotation[c]);
  const float scale = job->overall_scale;
  k->scale = _mm_set1_ps(scale);

  // Relative particles of an effect at user spawn locations are placed at
  // their location: the emitter's own offset from the effect travels with
  // them, expressed in the particles' space.
  if ((effect->flags & embEffectState_owns_store) && effect->store && relative && !from_emitter) {
    k->locations = effect->store;
    k->store_rotations = (effect->store->flags & embStoreFlag_rotations) != 0;
  }
  float offset[3] = {0.0f, 0.0f, 0.0f};
  if (!path)
    for (uint32_t c = 0; c < 3; ++c) offset[c] = emitter->handle_offset[c];
  if (k->locations) {
    const emb_vec3 back = rotate_back(emitter->rotation, emitter->local_offset);
    const float inverse = scale > 0.0f ? 1.0f / scale : 0.0f;
    offset[0] += back.x * inverse;
    offset[1] += back.y * inverse;
    offset[2] += back.z * inverse;
  }
  for (uint32_t c = 0; c < 3; ++c) k->spawn_offset[c] = _mm_set1_ps(offset[c]);

  // Stretch per 60 Hz frame over the time since the last output tick.
  const double since_output = stage->tick_seconds + stage->non_output_seconds;
  k->stretch =
      _mm_set1_ps(since_output > 0.0 ? float(double(job->stretch) * 0.016666668 / since_output) : job->stretch);
  k->tick_seconds = _mm_set1_ps(ctx->tick_seconds);

  const emb_emitter_properties *properties = job->properties;
  k->align_type = properties ? properties->vector_align_type : 0;
  k->relative_placement = (relative && !path && !from_emitter) || spawn_link;
  k->path_relative = relative && path && !spawn_link;
  k->align_relative = k->align_type == 1 && relative;
  k->three_d = (emitter->state_flags & embSimulationFlag_billboard_free) != 0;
  k->relative_angle = (emitter->state_flags & embSimulationFlag_relative_angle) != 0;
  k->spin_roll = (emitter->control_flags & embControlFlag_spin_roll) != 0;
  k->spin_3d = (emitter->control_flags & embControlFlag_spin_3d) != 0;

  // Path emitters may sample their size and colour graphs by the particle's
  // place on the path instead of its age.
  const bool by_path = path && ctx->path && ctx->path_node_count > 3.0f;
  k->size_by_path = by_path && (emitter->emitter_flags & embEmitterFlag_alt_size_lifetime_sampling);
  k->colour_by_path = by_path && (emitter->emitter_flags & embEmitterFlag_alt_color_lifetime_sampling);
  k->path_factor = _mm_set1_ps(by_path ? 1.0f / (ctx->path_node_count - 3.0f) : 1.0f);
  k->lifetime_uniform = (emitter->emitter_flags & embEmitterFlag_lifetime_uniform_size) != 0;
  k->base_uniform = (emitter->emitter_flags & embEmitterFlag_base_uniform_size) != 0;
  k->hidden = (emitter->property_flags & embPropertyFlag_isolated_out) != 0;
  k->random_color = (emitter->property_flags & embPropertyFlag_random_color) != 0;

  // Life fractions reach the graphs clamped into [0, 1], and so do path
  // places for colour; size sampled by path place is not clamped. The
  // evaluators depend on the graph set and on size_by_path alone: the jobs
  // after the first of one graph set (the emitters of one descriptor) that a
  // thread runs in a row take the first one's.
  const emb_graph_set *set = ctx->graph_set;
  emb_instance_graph_cache *kept = job->run ? job->run->graphs : nullptr;
  if (kept && set && kept->set == set && kept->size_by_path == k->size_by_path) {
    std::memcpy(static_cast<void *>(k->graphs), kept->graphs, sizeof(k->graphs));
  } else {
    for (uint32_t g = 0; g < embInstanceGraph_count; ++g) {
      const bool by_place = k->size_by_path && (g == embInstanceGraph_width || g == embInstanceGraph_height);
      set_evaluator(&k->graphs[g], set, kInstanceGraphs[g].position, kInstanceGraphs[g].fallback, !by_place);
    }
    if (kept && set) {
      kept->set = set;
      kept->size_by_path = k->size_by_path;
      std::memcpy(static_cast<void *>(kept->graphs), k->graphs, sizeof(k->graphs));
    }
  }

  k->frame_step = _mm_set1_ps(emitter->image_frame_rate * ctx->tick_seconds);
  float last = emitter->image_last_frame;
  if (!(last >= 0.0f)) last = 0.0f;  // also a NaN
  k->last_frame = _mm_set1_ps(last);
  k->frame_count = _mm_set1_ps(last + 1.0f);
  // Stages with library_offsets take no effects, so the index is the
  // library's own.
  k->property_word = (emitter->transform.core.particle_properties_index & 0xFFFF) << 16;
  k->reverse = (emitter->property_flags & embPropertyFlag_image_reverse_animation) != 0;
  k->play_once = (emitter->property_flags & embPropertyFlag_image_play_once) != 0;

  k->layer_word = (ctx->layer & 3) << 28;
  static_assert(embSimulationFlag_wrap_single << 1 == embSpriteLink_relative,
                "a wrapping single sprite links relatively");
  k->link_bit = (emitter->state_flags & embSimulationFlag_wrap_single) << 1;
  k->buffer = stage->instance_buffer & 1;
  const uint32_t order = effect->descriptor_flags & emb_effect_order_flags;
  k->depth_ordered = order != 0;
  k->depth_keys = (order & embEffectFlag_draw_order_by_depth) != 0;
  for (uint32_t c = 0; c < 3; ++c) k->camera[c] = stage->camera_position[c];

  k->ring_start = ctx->bank->start;
  k->count = ctx->bank->count;
  k->live = ctx->live;
  k->first_slot = ctx->sprite_start - job->first;
  k->layer_first = ctx->layer_offset;
  k->layer_end = ctx->layer_offset + effect->layer_sprites[ctx->layer & 3];
  if (job->output && job->output->data && job->output->element_size == sizeof(emb_sprite_instance)) {
    k->output = static_cast<emb_sprite_instance *>(job->output->data);
    k->output_size = job->output->size;
  }

  // Other emitters spawn from these particles: the capture bank gets their
  // world positions, slot for slot.
  if ((emitter->property_flags & embPropertyFlag_spawn_location_source) && emitter->capture_bank != EMB_NO_INDEX &&
      emitter->capture_bank < stage->capture_banks.banks.size &&
      stage->capture_banks.banks.data[emitter->capture_bank].capacity >= ctx->capacity) {
    emb_capture_bank_streams *capture = emb__capture_bank_streams(stage, emitter->capture_bank);
    if (capture->stream[embCaptureStream_position_x] && capture->stream[embCaptureStream_life_fraction])
      k->capture = capture;
  }
}

// ---------------------------------------------------------------------------
// Lane pieces over the group at ring slot `slot` (a multiple of 4) with its
// four life fractions (clamped to [0, 1]): inlined into the kernel's loop,
// where a call per piece and group cost a tenth of the kernel's work. The
// graph value, the image frame and the packing have entry points for their
// tests.

namespace {

[[gnu::always_inline]] inline __m128 graph_value(const emb_graph_evaluator *g, __m128 x) {
  if (!g->graph) return _mm_set1_ps(g->fallback);
  return emb__motion_graph_value(g->graph, g->easing, g->curve, g->oscillation, x);
}

[[gnu::always_inline]] inline __m128i image_frame(const emb_instance_constants *k, __m128 frame) {
  const __m128 last = k->last_frame, count = k->frame_count;
  // frame - trunc(frame / count) x count
  const __m128 wrapped = _mm_sub_ps(
      frame, _mm_mul_ps(_mm_round_ps(_mm_div_ps(frame, count), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), count));
  __m128 f;
  if (k->reverse && k->play_once)
    f = _mm_max_ps(_mm_sub_ps(last, frame), _mm_setzero_ps());
  else if (k->reverse)
    f = _mm_sub_ps(last, wrapped);
  else if (k->play_once)
    f = _mm_min_ps(frame, last);
  else
    f = wrapped;
  // Frames are 15 bits; a negative start frame shows frame 0.
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(32767.0f)));  // NaN: 0
}

[[gnu::always_inline]] inline void transform_lanes(const emb_instance_constants *k, uint32_t slot, __m128 life,
                                                   emb_instance_lanes *out) {
  const emb_particle_bank_streams *s = k->streams;
  out->stretch = _mm_mul_ps(graph_value(&k->graphs[embInstanceGraph_stretch], life), k->stretch);
  out->location = _mm_set1_epi32(-1);

  __m128 p[3] = {load_f(s, embParticleStream_position_x, slot), load_f(s, embParticleStream_position_y, slot),
                 load_f(s, embParticleStream_position_z, slot)};
  __m128 lw = _mm_set1_ps(1.0f), lx = _mm_setzero_ps(), ly = _mm_setzero_ps(), lz = _mm_setzero_ps();
  const bool at_locations = k->locations != nullptr;
  if (at_locations) {
    const uint32_t *handles = emb__stream_u(s, embParticleStream_location_link);
    const emb_quaternion q = {k->emitter->rotation[0], k->emitter->rotation[1], k->emitter->rotation[2],
                              k->emitter->rotation[3]};
    const __m128 scale[3] = {k->scale, k->scale, k->scale};
    emb_u32x4 rot_low = _mm_setzero_si128(), rot_high = _mm_setzero_si128();
    emb__place_at_spawn_locations_wide(k->locations, handles, slot, false, q, k->spawn_offset, scale, p, &rot_low,
                                       &rot_high);
    __m128 gx, gy, gz;
    emb__gather_spawn_location_positions(k->locations, handles, slot, false, &gx, &gy, &gz, &out->location);
    if (k->store_rotations) emb__unpack_quaternion_wide(rot_low, rot_high, &lx, &ly, &lz, &lw);
  } else if (k->relative_placement || k->path_relative) {
    if (k->relative_placement)
      for (uint32_t c = 0; c < 3; ++c) p[c] = _mm_add_ps(p[c], k->spawn_offset[c]);
    rotate_by_emitter(k, p);
    for (uint32_t c = 0; c < 3; ++c) p[c] = _mm_add_ps(_mm_mul_ps(p[c], k->scale), k->position[c]);
  }
  out->x = p[0];
  out->y = p[1];
  out->z = p[2];

  // Alignment vector.
  __m128 a[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  if (k->align_type == 1) {
    emb__unpack_direction(load_u(s, embParticleStream_direction, slot), &a[0], &a[1], &a[2]);
    if (k->align_relative) rotate_by_emitter(k, a);
    if (at_locations && k->store_rotations) emb__rotate_wide(lw, lx, ly, lz, a);
  } else if (k->align_type == 2) {
    a[1] = _mm_set1_ps(1.0f);
    rotate_by_emitter(k, a);
    if (at_locations && k->store_rotations) emb__rotate_wide(lw, lx, ly, lz, a);
  }
  const __m128i mask8 = _mm_set1_epi32(0xFF);
  out->alignment = _mm_or_si128(_mm_or_si128(_mm_and_si128(pack(a[0], 127.0f, -127, 127), mask8),
                                             _mm_slli_epi32(_mm_and_si128(pack(a[1], 127.0f, -127, 127), mask8), 8)),
                                _mm_slli_epi32(_mm_and_si128(pack(a[2], 127.0f, -127, 127), mask8), 16));

  // Other emitters spawn from where these particles are now.
  if (k->capture) {
    float *const *c = reinterpret_cast<float *const *>(k->capture->stream);
    _mm_store_ps(c[embCaptureStream_position_x] + slot, p[0]);
    _mm_store_ps(c[embCaptureStream_position_y] + slot, p[1]);
    _mm_store_ps(c[embCaptureStream_position_z] + slot, p[2]);
    _mm_store_ps(c[embCaptureStream_life_fraction] + slot, _mm_min_ps(life, _mm_set1_ps(1.0f)));
  }
}

[[gnu::always_inline]] inline void orientation_lanes(const emb_instance_constants *k, uint32_t slot, __m128 life,
                                                     emb_instance_lanes *out) {
  const emb_particle_bank_streams *s = k->streams;
  const __m128 age_seconds = _mm_mul_ps(load_f(s, embParticleStream_age, slot), _mm_set1_ps(0.001f));
  __m128 ax = _mm_setzero_ps(), ay = _mm_setzero_ps(), az;
  if (k->three_d) {
    const __m128i packed = load_u(s, embParticleStream_roll, slot);
    ax = field_angle(packed, 20);
    ay = field_angle(packed, 10);
    az = field_angle(packed, 0);
    if (k->spin_3d) {
      const __m128 pitch = _mm_mul_ps(load_f(s, embParticleStream_pitch_spin, slot),
                                      graph_value(&k->graphs[embInstanceGraph_pitch_spin], life));
      const __m128 yaw = _mm_mul_ps(load_f(s, embParticleStream_yaw_spin, slot),
                                    graph_value(&k->graphs[embInstanceGraph_yaw_spin], life));
      ax = _mm_add_ps(ax, _mm_mul_ps(pitch, age_seconds));
      ay = _mm_add_ps(ay, _mm_mul_ps(yaw, age_seconds));
    }
  } else {
    az = load_f(s, embParticleStream_roll, slot);
  }
  if (k->spin_roll || k->spin_3d) {
    const __m128 roll = _mm_mul_ps(load_f(s, embParticleStream_roll_spin, slot),
                                   graph_value(&k->graphs[embInstanceGraph_roll_spin], life));
    az = _mm_add_ps(az, _mm_mul_ps(roll, age_seconds));
  }

  const __m128 half = _mm_set1_ps(0.5f);
  __m128 sx = _mm_setzero_ps(), cx = _mm_set1_ps(1.0f), sy = sx, cy = cx, sz, cz;
  if (k->three_d) {
    sin_cos(_mm_mul_ps(ax, half), &sx, &cx);
    sin_cos(_mm_mul_ps(ay, half), &sy, &cy);
  }
  sin_cos(_mm_mul_ps(az, half), &sz, &cz);
  const __m128 cycz = _mm_mul_ps(cy, cz), sysz = _mm_mul_ps(sy, sz);
  const __m128 sycz = _mm_mul_ps(sy, cz), cysz = _mm_mul_ps(cy, sz);
  __m128 q[4];  // w, x, y, z
  q[0] = _mm_add_ps(_mm_mul_ps(cx, cycz), _mm_mul_ps(sx, sysz));
  q[1] = _mm_add_ps(_mm_mul_ps(sx, cycz), _mm_mul_ps(cx, sysz));
  q[2] = _mm_sub_ps(_mm_mul_ps(cx, sycz), _mm_mul_ps(sx, cysz));
  q[3] = _mm_sub_ps(_mm_mul_ps(cx, cysz), _mm_mul_ps(sx, sycz));

  if (k->relative_angle) {
    if (k->locations && k->store_rotations) {
      __m128 lw, lx, ly, lz;
      location_rotations(k, slot, &lw, &lx, &ly, &lz);
      conjugate_product(lw, lx, ly, lz, q);
    }
    conjugate_product(k->rotation[0], k->rotation[1], k->rotation[2], k->rotation[3], q);
  }
  const __m128i mask16 = _mm_set1_epi32(0xFFFF);
  out->quaternion_xy = _mm_or_si128(_mm_and_si128(pack(q[1], 32767.0f, -32767, 32767), mask16),
                                    _mm_slli_epi32(pack(q[2], 32767.0f, -32767, 32767), 16));
  out->quaternion_zw = _mm_or_si128(_mm_and_si128(pack(q[3], 32767.0f, -32767, 32767), mask16),
                                    _mm_slli_epi32(pack(q[0], 32767.0f, -32767, 32767), 16));
}

[[gnu::always_inline]] inline void size_lanes(const emb_instance_constants *k, uint32_t slot, __m128 life,
                                              emb_instance_lanes *out) {
  const emb_particle_bank_streams *s = k->streams;
  __m128 x = life;
  if (k->size_by_path) x = _mm_mul_ps(load_f(s, embParticleStream_path_position, slot), k->path_factor);
  const __m128 wv = graph_value(&k->graphs[embInstanceGraph_width], x);
  const __m128 hv = k->lifetime_uniform ? wv : graph_value(&k->graphs[embInstanceGraph_height], x);
  const __m128 width = _mm_mul_ps(_mm_mul_ps(k->scale, wv), load_f(s, embParticleStream_width, slot));
  __m128 height = _mm_mul_ps(_mm_mul_ps(k->scale, hv), load_f(s, embParticleStream_height, slot));
  if (k->lifetime_uniform && k->base_uniform) height = _mm_min_ps(width, height);
  __m128i packed =
      _mm_or_si128(pack(width, kSizeScale, 0, 65535), _mm_slli_epi32(pack(height, kSizeScale, 0, 65535), 16));
  // Hidden: particles to be removed, at a location that is gone, or of an
  // emitter muted by isolation.
  const __m128i removed = _mm_cmpeq_epi32(
      _mm_and_si128(load_u(s, embParticleStream_flags, slot), _mm_set1_epi32(embParticleFlag_not_placed)),
      _mm_set1_epi32(embParticleFlag_not_placed));
  packed = _mm_andnot_si128(removed, _mm_and_si128(packed, out->location));
  out->size = k->hidden ? _mm_setzero_si128() : packed;
}

[[gnu::always_inline]] inline void colour_lanes(const emb_instance_constants *k, uint32_t slot, __m128 life,
                                                emb_instance_lanes *out) {
  const emb_particle_bank_streams *s = k->streams;
  __m128 x = life;
  if (k->colour_by_path)
    x = _mm_min_ps(
        _mm_max_ps(_mm_mul_ps(load_f(s, embParticleStream_path_position, slot), k->path_factor), _mm_setzero_ps()),
        _mm_set1_ps(1.0f));
  const __m128 intensity = _mm_mul_ps(
      _mm_mul_ps(graph_value(&k->graphs[embInstanceGraph_intensity], x), _mm_set1_ps(k->context->job->intensity)),
      load_f(s, embParticleStream_intensity, slot));
  const __m128 ramp = k->random_color ? load_f(s, embParticleStream_random, slot)
                                      : graph_value(&k->graphs[embInstanceGraph_gradient_mapper], x);
  out->colour =
      _mm_or_si128(pack(intensity, kColourScale, 0, 65535), _mm_slli_epi32(pack(ramp, kColourScale, 0, 65535), 16));
  const __m128i alpha = pack(graph_value(&k->graphs[embInstanceGraph_curved_alpha], x), 255.0f, 0, 255);
  const __m128i sharpness = pack(graph_value(&k->graphs[embInstanceGraph_alpha_sharpness], x), 255.0f, 0, 255);
  const __m128i fraction = pack(x, 255.0f, 0, 255);
  out->alpha = _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(sharpness, 8)), _mm_slli_epi32(fraction, 16));
}

}  // namespace

__m128 emb__instance_graph_value(const emb_graph_evaluator *g, __m128 x) { return graph_value(g, x); }
__m128i emb__instance_image_frame(const emb_instance_constants *k, __m128 frame) { return image_frame(k, frame); }
__m128i emb__instance_pack(__m128 v, float scale, int32_t lo, int32_t hi) { return pack(v, scale, lo, hi); }

// ---------------------------------------------------------------------------
// The kernel

void emb__control_particle_instances(emb_control_context *ctx) {
  if (!ctx || !ctx->job || !ctx->streams || ctx->group_count == 0 || ctx->capacity < 4) return;
  alignas(16) emb_instance_constants k;
  emb__init_instance_constants(ctx, &k);
  if (!k.output) return;
  // A big job's records go past the caches: they are read next by the
  // upload, long after the caches have moved on, and writing them through
  // the caches would first read every line in. The stores are made visible
  // before the job counts as done. Records are 48 bytes, so all are 16-byte
  // aligned when the first is.
  const bool stream_out =
      ctx->sprite_end - ctx->sprite_start >= kStreamedJobSprites && (reinterpret_cast<uintptr_t>(k.output) & 15) == 0;
  // A small emitter's records are too few for the hardware prefetchers:
  // their lines (the first 2 KB of a bigger job's) are asked for two lane
  // groups ahead of the group that writes them, a group's worth at a time:
  // asked for all at once they held the miss buffers that the groups'
  // stream loads wait for. A hint only.
  const char *out_line = nullptr, *out_end = nullptr;
  if (!k.depth_ordered && !stream_out) {
    const uint32_t to = ctx->sprite_end < k.output_size ? ctx->sprite_end : k.output_size;
    if (ctx->sprite_start < to) {
      const char *line = reinterpret_cast<const char *>(k.output + ctx->sprite_start);
      out_end = reinterpret_cast<const char *>(k.output + to);
      if (out_end - line > kOutputPrefetchBytes) out_end = line + kOutputPrefetchBytes;
      out_line = reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(line) & ~uintptr_t(63));
      for (uint32_t n = 0; n < 2 * kOutputLinesPerGroup && out_line < out_end; ++n, out_line += 64)
        __builtin_prefetch(out_line, 1, 3);
    }
  }

  const emb_particle_bank_streams *s = ctx->streams;
  uint32_t *remembered = static_cast<uint32_t *>(ctx->streams->stream[embParticleStream_sprite_link]);
  uint32_t *flags = static_cast<uint32_t *>(ctx->streams->stream[embParticleStream_flags]);
  float *frames = static_cast<float *>(ctx->streams->stream[embParticleStream_image_frame]);
  const uint32_t *depth_index = emb__stream_u(s, embParticleStream_depth_index);
  emb_vector<emb_depth_entry> *depth_list = ctx->depth_list;
  const uint32_t capacity = ctx->capacity;
  const uint32_t ring_start = k.ring_start % capacity;
  const uint32_t own_buffer = k.buffer << embSpriteLink_buffer_shift;
  const uint32_t previous_buffer = (k.buffer ^ 1) << embSpriteLink_buffer_shift;
  const __m128i restarted_bit = _mm_set1_epi32(embParticleFlag_spawned);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);

  emb_prefetch_queue *ahead = ctx->job->run ? ctx->job->run->ahead : nullptr;
  for (uint32_t g = 0; g < ctx->group_count; ++g) {
    const uint32_t slot = emb__control_group_slot(ctx, g) & ~3u;
    if (ahead) emb__prefetch_some(ahead, emb_ahead_lines_per_group);
    for (uint32_t n = 0; n < kOutputLinesPerGroup && out_line < out_end; ++n, out_line += 64)
      __builtin_prefetch(out_line, 1, 3);
    // 2. Life fractions (a particle past its life shows its end).
    __m128 life = load_f(s, embParticleStream_life_fraction, slot);
    life = _mm_min_ps(_mm_max_ps(life, zero), one);  // NaN becomes 0

    // 3. The four kernels.
    emb_instance_lanes lanes;
    transform_lanes(&k, slot, life, &lanes);
    orientation_lanes(&k, slot, life, &lanes);
    size_lanes(&k, slot, life, &lanes);
    colour_lanes(&k, slot, life, &lanes);

    // 4. Image frame.
    const __m128 frames_before = _mm_load_ps(frames + slot);
    const __m128 frame = _mm_add_ps(frames_before, k.frame_step);
    lanes.image = _mm_or_si128(image_frame(&k, frame), _mm_set1_epi32(int32_t(k.property_word)));

    // 5. Continuity.
    const __m128i flag_words = _mm_load_si128(reinterpret_cast<const __m128i *>(flags + slot));
    lanes.continuity = _mm_cmpeq_epi32(_mm_and_si128(flag_words, restarted_bit), _mm_setzero_si128());
    if (k.locations) lanes.continuity = _mm_and_si128(lanes.continuity, lanes.location);
    lanes.image = _mm_or_si128(lanes.image, _mm_and_si128(lanes.continuity, _mm_set1_epi32(0x8000)));

    // The records, lane by lane: words 0-3, 4-7 and 8-11.
    __m128i records[3][4];
    transpose(_mm_castps_si128(lanes.x), _mm_castps_si128(lanes.y), _mm_castps_si128(lanes.z),
              _mm_castps_si128(lanes.stretch), records[0]);
    transpose(lanes.quaternion_xy, lanes.quaternion_zw, lanes.size, lanes.alignment, records[1]);

    // The common group: four particles in ring order, all with slots
    // reserved this tick and inside the output, written as four neighbouring
    // records in one go. The same words as the lane by lane path below.
    const uint32_t first_offset = ring_offset(slot, ring_start, capacity);
    const uint32_t first_target = k.first_slot + first_offset;
    if (!k.depth_ordered && (slot >= ring_start || slot + 3 < ring_start) && first_offset + 3 < k.count &&
        first_offset + 3 < k.live && first_target < k.output_size && k.output_size - first_target > 3) {
      emb__store_changed(frames + slot, frame, frames_before);
      __m128i *remembered_at = reinterpret_cast<__m128i *>(remembered + slot);
      const __m128i before = _mm_load_si128(remembered_at);
      const __m128i targets = _mm_add_epi32(_mm_set1_epi32(int32_t(first_target)), _mm_setr_epi32(0, 1, 2, 3));
      const __m128i zero_i = _mm_setzero_si128(), none = _mm_set1_epi32(-1);
      const __m128i index_mask = _mm_set1_epi32(int32_t(embSpriteLink_index));
      // had an instance: continuous or flagged, and remembered.
      const __m128i flagged =
          _mm_xor_si128(_mm_cmpeq_epi32(_mm_and_si128(flag_words, _mm_set1_epi32(0xFF)), zero_i), none);
      const __m128i had = _mm_andnot_si128(_mm_cmpeq_epi32(before, none), _mm_or_si128(lanes.continuity, flagged));
      const __m128i own = _mm_or_si128(_mm_and_si128(targets, index_mask), _mm_set1_epi32(int32_t(own_buffer)));
      const __m128i kept = _mm_or_si128(_mm_and_si128(before, index_mask), _mm_set1_epi32(int32_t(previous_buffer)));
      const __m128i link = _mm_or_si128(_mm_blendv_epi8(own, kept, had), _mm_set1_epi32(int32_t(k.link_bit)));
      _mm_store_si128(remembered_at, _mm_or_si128(_mm_and_si128(targets, _mm_set1_epi32(int32_t(kSlotMask))),
                                                  _mm_set1_epi32(int32_t(k.layer_word))));
      emb__store_changed(flags + slot, _mm_andnot_si128(restarted_bit, flag_words), flag_words);
      transpose(lanes.colour, lanes.alpha, lanes.image, link, records[2]);
      __m128i *out = reinterpret_cast<__m128i *>(k.output + first_target);
      const auto write = [&](auto store) {
        for (uint32_t lane = 0; lane < 4; ++lane) {
          store(out + 3 * lane, records[0][lane]);
          store(out + 3 * lane + 1, records[1][lane]);
          store(out + 3 * lane + 2, records[2][lane]);
        }
      };
      if (stream_out)
        write([](__m128i *at, __m128i v) { _mm_stream_si128(at, v); });
      else
        write([](__m128i *at, __m128i v) { _mm_storeu_si128(at, v); });
      continue;
    }
    transpose(lanes.colour, lanes.alpha, lanes.image, _mm_setzero_si128(), records[2]);
    alignas(16) float xs[4], ys[4], zs[4], new_frames[4];
    alignas(16) uint32_t continuous[4];
    _mm_store_ps(new_frames, frame);
    _mm_store_si128(reinterpret_cast<__m128i *>(continuous), lanes.continuity);
    if (k.depth_keys) {
      _mm_store_ps(xs, lanes.x);
      _mm_store_ps(ys, lanes.y);
      _mm_store_ps(zs, lanes.z);
    }

    // 6-8. Only the job's own particles (the group's lanes that hold one)
    // are written, each into its own slot.
    for (uint32_t lane = 0; lane < 4; ++lane) {
      const uint32_t at = slot + lane;
      const uint32_t offset = ring_offset(at, ring_start, capacity);
      if (offset >= k.count) continue;  // before the oldest or after the newest particle
      frames[at] = new_frames[lane];
      uint32_t target;
      if (k.depth_ordered) {
        const uint32_t d = depth_index[at];
        if (d >= k.layer_end - k.layer_first) continue;
        target = k.layer_first + d;
        if (k.depth_keys && depth_list && d < depth_list->size) {
          const float dx = xs[lane] - k.camera[0], dy = ys[lane] - k.camera[1], dz = zs[lane] - k.camera[2];
          depth_list->data[d].value = dx * dx + dy * dy + dz * dz;
        }
      } else {
        if (offset >= k.live) continue;  // no slot reserved this tick
        target = k.first_slot + offset;
      }
      if (target >= k.output_size) continue;

      // The link, from the slot remembered at the last output.
      const uint32_t before = remembered[at];
      const bool had_instance = (continuous[lane] != 0 || (flags[at] & 0xFF) != 0) && before != kNoInstance;
      const uint32_t link = (had_instance ? (before & embSpriteLink_index) | previous_buffer
                                          : (target & embSpriteLink_index) | own_buffer) |
                            k.link_bit;
      remembered[at] = (target & kSlotMask) | k.layer_word;
      flags[at] &= ~uint32_t(embParticleFlag_spawned);

      __m128i *out = reinterpret_cast<__m128i *>(k.output + target);
      _mm_storeu_si128(out, records[0][lane]);
      _mm_storeu_si128(out + 1, records[1][lane]);
      _mm_storeu_si128(out + 2, _mm_insert_epi32(records[2][lane], int32_t(link), 3));
    }
  }
  if (stream_out) _mm_sfence();
}
