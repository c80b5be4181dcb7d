// Path and line motion: particles of path emitters that traverse their path
// (ending at its ends or looping round) or follow it as a trajectory, and
// particles of line emitters that follow their line as a trajectory. None of
// them integrates a velocity; the position is a point of the path or line
// chosen by a position along it, four particles at a time.
#include <cmath>
#include <cstring>

#include "library/paths_internal.h"
#include "math/noise_internal.h"
#include "stage/control/control_internal.h"

namespace {

// Once per emitter, emb__setup_path_follow copies the path's point arrays and the emitter's size,
// handle and switches into `setup->path_follow`. emb__update_particles_path_motion then walks the
// particle groups, turns each group's life fraction into a graph value, and from it derives a
// position along the path or line. For the path variants emb__path_point_wide turns that position
// into a point, which the update scales and writes to the position streams, along with the
// position reached. The path variants do nothing unless the set-up ran for the same emitter; the
// line variant needs no path set-up.
constexpr uint32_t kSimulationPathRotation = 0x8000000;

inline __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 splat(float v) { return _mm_set1_ps(v); }

inline __m128 load_f(const emb_control_context *ctx, uint32_t stream, uint32_t slot) {
  // An aligned load: stream start plus slot must fall on a 16-byte boundary, so slots are the
  // first of a group of four. The aligned store below has the same rule.
  return _mm_load_ps(static_cast<const float *>(ctx->streams->stream[stream]) + slot);
}
inline void store_f(const emb_control_context *ctx, uint32_t stream, uint32_t slot, __m128 v) {
  _mm_store_ps(static_cast<float *>(ctx->streams->stream[stream]) + slot, v);
}

// The packed orientations (stream 13, two words per particle) of a lane group
// turned into quaternion lanes (w, x, y, z).
void orientation_lanes(const emb_control_context *ctx, uint32_t slot, __m128 q[4]) {
  const uint32_t *words = static_cast<const uint32_t *>(ctx->streams->stream[embParticleStream_rotation]);
  // The two words of a particle lie side by side, so they are split into one array per word: slot
  // 8 takes words 16, 18, 20, 22 into `first` and 17, 19, 21, 23 into `second`.
  alignas(16) uint32_t first[4], second[4];
  for (uint32_t l = 0; l < 4; ++l) {
    first[l] = words[2 * (slot + l)];
    second[l] = words[2 * (slot + l) + 1];
  }
  emb__unpack_quaternion_wide(_mm_load_si128(reinterpret_cast<const __m128i *>(first)),
                              _mm_load_si128(reinterpret_cast<const __m128i *>(second)), &q[1], &q[2], &q[3], &q[0]);
}

// Without a graph the value is zero: a traversing particle stays where it is, and a trajectory
// stays at the start of its path or line.
__m128 velocity_value(const emb_motion_setup *setup, __m128 x) {
  if (!setup->velocity_graph) return _mm_setzero_ps();
  return emb__motion_graph_value(setup->velocity_graph, setup->velocity_easing,
                                 (setup->flags & embMotion_velocity_bezier) != 0,
                                 (setup->flags & embMotion_velocity_oscillator) != 0, x);
}

// Relies on the y and z position streams directly following x in the stream numbering.
void store_position(const emb_control_context *ctx, uint32_t slot, const __m128 p[3]) {
  for (uint32_t c = 0; c < 3; ++c) store_f(ctx, embParticleStream_position_x + c, slot, p[c]);
}

// `mask` must be all ones or all zeros in each lane. Bits are only ever set here; unmasked lanes
// keep their flags, and nothing is cleared.
void or_flags(const emb_control_context *ctx, uint32_t slot, __m128 mask, __m128i bits) {
  uint32_t *flags = static_cast<uint32_t *>(ctx->streams->stream[embParticleStream_flags]) + slot;
  __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(flags));
  v = _mm_or_si128(v, _mm_and_si128(_mm_castps_si128(mask), bits));
  _mm_store_si128(reinterpret_cast<__m128i *>(flags), v);
}

}  // namespace

// Approximate atan2 in radians. The smaller magnitude is divided by the larger, which keeps u
// within -1 to 1 where the polynomial holds, and the quadrant is restored afterwards. For z = 1, x
// = -2: u = -0.5, atan_u is about -0.462, and adding pi gives 2.679 (exact: 2.678). With both
// inputs zero the division yields NaN, which the caller has to mask out.
__m128 emb__lane_atan2(__m128 z, __m128 x) {
  const __m128 sign = splat(-0.0f);
  const __m128 ax = _mm_andnot_ps(sign, x), az = _mm_andnot_ps(sign, z);
  const __m128 small = _mm_cmplt_ps(az, ax);
  const __m128 u = _mm_blendv_ps(_mm_div_ps(x, z), _mm_div_ps(z, x), small);
  const __m128 au = _mm_andnot_ps(sign, u);
  const __m128 atan_u =
      sub(mul(splat(0.785398185f), u), mul(mul(u, sub(au, splat(1.0f))), add(splat(0.2447f), mul(splat(0.0663f), au))));
  const __m128 z_positive = _mm_cmpge_ps(z, _mm_setzero_ps());
  const __m128 pi = _mm_blendv_ps(splat(-emb_pi), splat(emb_pi), z_positive);
  const __m128 half_pi = _mm_blendv_ps(splat(-1.5707960f), splat(1.5707960f), z_positive);
  const __m128 near = add(atan_u, _mm_and_ps(_mm_cmple_ps(x, _mm_setzero_ps()), pi));
  // Here u was x / z, so the angle is a quarter turn, signed like z, less atan(u).
  const __m128 far = sub(half_pi, atan_u);
  return _mm_blendv_ps(far, near, small);
}

void emb__path_point_wide(const emb_control_context *ctx, const emb_path_follow *follow, uint32_t slot, __m128 t,
                          __m128 out[3]) {
  const uint32_t n = follow->point_count;
  if (n < 4) {
    // No segment: every position is the first sampling point.
    for (int c = 0; c < 3; ++c) out[c] = splat(n > 0 ? follow->points[c][0] : 0.0f);
  } else {
    // Segment i uses nodes i to i + 3: positions outside [0, L) are held at
    // the nearest end of the path.
    const int32_t last = int32_t(n) - 4;
    // With six points, `last` is 2 and the path is 3 long. A t of 2.25 reads segment 2 at 0.25; a
    // t of 3.0 truncates to 3, past the last segment, and becomes segment 2 at 1.0, the very end
    // of the path.
    __m128i i = _mm_cvttps_epi32(t);
    __m128 f = sub(t, _mm_cvtepi32_ps(i));
    const __m128i below = _mm_cmplt_epi32(i, _mm_setzero_si128());
    const __m128i beyond = _mm_cmpgt_epi32(i, _mm_set1_epi32(last));
    i = _mm_blendv_epi8(i, _mm_setzero_si128(), below);
    f = _mm_blendv_ps(f, _mm_setzero_ps(), _mm_castsi128_ps(below));
    i = _mm_blendv_epi8(i, _mm_set1_epi32(last), beyond);
    f = _mm_blendv_ps(f, splat(1.0f), _mm_castsi128_ps(beyond));
    f = _mm_and_ps(f, _mm_cmpord_ps(f, f));  // a NaN position reads the segment start
    emb__catmull_rom_point_wide(i, f, follow->points[0], follow->points[1], follow->points[2], &out[0], &out[1],
                                &out[2]);
  }
  // The offset is a distance along x for a straight extrusion, but an angle in radians about the y
  // axis for a radial one.
  const __m128 extrusion = load_f(ctx, embParticleStream_path_offset, slot);
  if (!follow->radial) {
    out[0] = add(out[0], extrusion);
  } else {
    const __m128 x = out[0], z = out[2];
    const __m128 r = _mm_sqrt_ps(add(mul(x, x), mul(z, z)));
    const __m128 around = _mm_cmpgt_ps(r, _mm_setzero_ps());
    // The mask turns the NaN of a point lying on the axis into angle zero; its radius is zero too,
    // so it stays on the axis.
    const __m128 a = add(_mm_and_ps(emb__lane_atan2(z, x), around), extrusion);
    const __m128 c = emb__lane_oscillation(sub(splat(1.57079601f), a));
    // Brings the angle to within half a turn of zero, because the sine below takes its sign from
    // it: 4.0 becomes about -2.28, so the sine is negative.
    const __m128 wrapped =
        sub(a, mul(_mm_round_ps(mul(a, splat(0.159154943f)), _MM_FROUND_TO_NEAREST_INT), splat(emb_two_pi)));
    // The sine comes from the cosine through c² + s² = 1. An approximate cosine slightly above 1
    // would make the difference negative, hence the floor at zero before the root.
    __m128 s = _mm_sqrt_ps(_mm_max_ps(sub(splat(1.0f), mul(c, c)), _mm_setzero_ps()));
    s = _mm_blendv_ps(s, _mm_xor_ps(s, splat(-0.0f)), _mm_cmplt_ps(wrapped, _mm_setzero_ps()));
    out[0] = mul(r, c);
    out[2] = mul(r, s);
  }
  // The handle is added before the rotation, so it turns with the point.
  for (int c = 0; c < 3; ++c) out[c] = add(out[c], follow->handle[c]);
  if (follow->rotate) {
    __m128 q[4];
    orientation_lanes(ctx, slot, q);
    emb__rotate_by_lane_quaternions(q, out, out);
  }
}

void emb__setup_path_follow(emb_control_context *ctx, emb_motion_setup *setup) {
  if (!ctx || !setup || !ctx->emitter) return;
  emb_path_follow &follow = setup->path_follow;
  const emb_emitter_instance *emitter = ctx->emitter;
  const emb_emitter_path *path = ctx->path;
  follow.emitter = emitter;
  follow.path = path;
  uint32_t n = 0;
  // All three coordinate arrays are needed. Otherwise the count stays 0, and the point pointers,
  // left as they were, are not read.
  if (path && path->point_streams[0] && path->point_streams[1] && path->point_streams[2]) {
    n = path->node_count > 0 ? uint32_t(path->node_count) : 0u;
    if (n > path->points.count) n = path->points.count;
    for (int c = 0; c < 3; ++c) follow.points[c] = path->point_streams[c];
  }
  follow.point_count = n;
  // A segment spans four nodes, so n points give n - 3 segments, and positions are measured in
  // segments: four points make a path of length 1.
  follow.length = splat(n >= 4 ? float(n - 3) : 0.0f);
  for (int c = 0; c < 3; ++c) {
    follow.size[c] = splat(emitter->shape_size[c]);
    follow.handle[c] = splat(emitter->handle_offset[c]);
  }
  follow.looped = _mm_castsi128_ps(_mm_set1_epi32(int32_t(embParticleFlag_spawned)));
  follow.radial = path && path->extrusion_type == 0 ? 1u : 0u;
  follow.rotate = (emitter->state_flags & kSimulationPathRotation) ? 1u : 0u;
}

void emb__update_particles_path_motion(emb_control_context *ctx, emb_motion_setup *setup,
                                       emb_position_variant variant) {
  if (!ctx || !setup || !ctx->streams || ctx->capacity < 4 || !ctx->emitter) return;
  const emb_path_follow &follow = setup->path_follow;
  const bool path_variant = variant == embPositionUpdate_path_traversal_ending ||
                            variant == embPositionUpdate_path_traversal_looping ||
                            variant == embPositionUpdate_path_trajectory;
  if (!path_variant && variant != embPositionUpdate_line_trajectory) return;
  if (path_variant && follow.emitter != ctx->emitter) return;  // the path-follow set-up did not run

  const __m128 tick_seconds = splat(ctx->tick_seconds);
  const __m128 length = follow.length;
  const __m128 zero = _mm_setzero_ps();
  const __m128i looped_bit = _mm_set1_epi32(int32_t(embParticleFlag_spawned));
  const __m128i removed_bit = _mm_set1_epi32(int32_t(embParticleFlag_not_placed));
  const bool line_rotates = (ctx->emitter->control_flags & embControlFlag_moving_line) != 0;
  const __m128 line_height = splat(ctx->emitter->shape_size[1]);

  for (uint32_t g = 0; g < ctx->group_count; ++g) {
    const uint32_t slot = emb__control_group_slot(ctx, g);
    const __m128 x = load_f(ctx, embParticleStream_life_fraction, slot);
    const __m128 value = velocity_value(setup, x);
    // A speed factor for the traversals, but for the trajectories a factor on the resulting
    // position.
    const __m128 base = load_f(ctx, embParticleStream_velocity_scale, slot);
    __m128 p[3];
    switch (variant) {
      case embPositionUpdate_path_traversal_ending: {
        const __m128 t = add(load_f(ctx, embParticleStream_path_position, slot), mul(mul(value, base), tick_seconds));
        // Tested on t before the clamp below, which would hide a step past the start. With fewer
        // than four points the length is 0, so any non-negative t counts as past the end.
        or_flags(ctx, slot, _mm_or_ps(_mm_cmpge_ps(t, length), _mm_cmplt_ps(t, zero)), removed_bit);
        // The operand order matters: for a NaN t, _mm_max_ps returns its second operand, so zero
        // is stored rather than the NaN.
        const __m128 along = _mm_max_ps(t, zero);
        emb__path_point_wide(ctx, &follow, slot, along, p);
        // Scaling follows the handle and rotation inside emb__path_point_wide, so the size acts on
        // both, along the unrotated axes.
        for (int c = 0; c < 3; ++c) p[c] = mul(follow.size[c], p[c]);
        store_position(ctx, slot, p);
        store_f(ctx, embParticleStream_path_position, slot, along);
        break;
      }
      case embPositionUpdate_path_traversal_looping: {
        const __m128 t = add(load_f(ctx, embParticleStream_path_position, slot), mul(mul(value, base), tick_seconds));
        const __m128 past = _mm_cmpge_ps(t, length);
        // On a path of length 3, 3.1 wraps to 0.1 and -0.1 to 2.9. One length at most is taken off
        // or added per tick.
        __m128 v = _mm_blendv_ps(t, sub(t, length), past);
        const __m128 negative = _mm_cmplt_ps(v, zero);
        v = _mm_blendv_ps(v, add(v, length), negative);
        or_flags(ctx, slot, _mm_or_ps(past, negative), looped_bit);
        emb__path_point_wide(ctx, &follow, slot, v, p);
        for (int c = 0; c < 3; ++c) p[c] = mul(follow.size[c], p[c]);
        store_position(ctx, slot, p);
        store_f(ctx, embParticleStream_path_position, slot, v);
        break;
      }
      case embPositionUpdate_path_trajectory: {
        // Computed afresh from the life fraction, not accumulated: a value of 0.5 on a path of
        // length 3 gives 1.5, halfway through segment 1. The stored position is output only for
        // this variant.
        const __m128 along = mul(value, length);
        emb__path_point_wide(ctx, &follow, slot, along, p);
        for (int c = 0; c < 3; ++c) p[c] = mul(mul(follow.size[c], base), p[c]);
        store_position(ctx, slot, p);
        store_f(ctx, embParticleStream_path_position, slot, along);
        break;
      }
      default: {  // line trajectory
        p[0] = zero;
        // The line runs along local y from the origin; a value of 1 reaches its full scaled
        // height.
        p[1] = mul(mul(base, setup->overall_scale), mul(line_height, value));
        p[2] = zero;
        if (line_rotates) {
          __m128 q[4];
          orientation_lanes(ctx, slot, q);
          emb__rotate_by_lane_quaternions(q, p, p);
        }
        store_position(ctx, slot, p);
        break;
      }
    }
  }
}
