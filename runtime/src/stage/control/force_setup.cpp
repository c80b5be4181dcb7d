// Force preparation: the frame a force is prepared in, its origin and
// directions in particle space, the wobble harmonics of a Vortex, the
// activity of delayed forces at user spawn locations, the motion-randomness
// waves, and the one-time turn of an emitter towards the stage camera.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "emberloom/graph_sets.h"
#include "emberloom/records.h"
#include "stage/control/forces_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

// The scalar part comes first: q[0] is w, so {1, 0, 0, 0} is no rotation. Every stored rotation
// read through this helper has to use that order.
emb_quaternion quaternion_of(const float q[4]) { return emb_quaternion{q[0], q[1], q[2], q[3]}; }

void rotate(float out[3], emb_quaternion q, const float v[3]) {
  emb_vec3 r;
  emb__rotate_by_quaternion(&r, q, emb_vec3{v[0], v[1], v[2]});
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.z;
}

// The rotation of the force's space, or null for world space.
const float *space_rotation(const emb_force *force, const emb_effect_instance *effect,
                            const emb_emitter_instance *emitter) {
  // A missing effect or emitter gives null, which the callers treat like world space: the vector
  // stays unturned.
  if (force->space == embForceSpace_effect) return effect ? effect->rotation : nullptr;
  if (force->space == embForceSpace_emitter) return emitter ? emitter->rotation : nullptr;
  return nullptr;
}

// Makes the same choice as space_rotation, so a force frame takes its turn and its shift from the
// same object.
const float *space_position(const emb_force *force, const emb_effect_instance *effect,
                            const emb_emitter_instance *emitter) {
  if (force->space == embForceSpace_effect) return effect ? effect->position : nullptr;
  if (force->space == embForceSpace_emitter) return emitter ? emitter->position : nullptr;
  return nullptr;
}

// The runtime's hash finaliser read as a signed value in [-1, 1).
float signed_unit(uint32_t h) { return float(int32_t(emb__hash32(h))) * 4.65661287e-10f; }

// sin(pi x) / (pi x) style: sin(y) / y above 1e-4, else 1.
float sinc(float y) { return y > 0.0001f ? std::sin(y) / y : 1.0f; }

float length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The sine and cosine of x in [-pi/2, pi/2] by the polynomials of the waves.
inline void half_turn_sincos(__m128 x, __m128 *s, __m128 *c) {
  // Both polynomials run on x squared, and the sign of x enters the sine through the final
  // multiply by x. At x = pi/2, q is about 2.467, p about 0.6366, and the sine comes out near 1
  // and the cosine near 0.
  const __m128 q = _mm_mul_ps(x, x);
  __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-0.00018363f), q), _mm_set1_ps(0.00830629f));
  p = _mm_add_ps(_mm_mul_ps(p, q), _mm_set1_ps(-0.16664824f));
  p = _mm_add_ps(_mm_mul_ps(p, q), _mm_set1_ps(0.9999966f));
  *s = _mm_mul_ps(x, p);
  __m128 k = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-1.2712094e-3f), q), _mm_set1_ps(4.1487746e-2f));
  k = _mm_add_ps(_mm_mul_ps(k, q), _mm_set1_ps(-0.49991244f));
  *c = _mm_add_ps(_mm_mul_ps(k, q), _mm_set1_ps(0.9999933f));
}

}  // namespace

// ---------------------------------------------------------------------------
// Context and frames

void emb__get_force_setup(const emb_stage *stage, const emb_emitter_instance *emitter, float scale,
                          emb_force_context *out) {
  // Clearing first means the early return for a missing emitter leaves effect null and relative
  // false, so directions and origins pass through unchanged.
  std::memset(static_cast<void *>(out), 0, sizeof(*out));
  out->stage = stage;
  out->emitter = emitter;
  out->rotation = emb_quaternion{1.0f, 0.0f, 0.0f, 0.0f};
  out->scale = scale;
  out->tick_seconds = stage ? float(stage->tick_ms * 0.001) : 0.0f;
  if (!emitter) {
    out->strength_scale = scale;
    return;
  }
  // An effect index out of range leaves effect null, and forces in effect space then act as if
  // they were in world space.
  if (stage && emitter->effect < stage->effects.size) out->effect = &stage->effects.data[emitter->effect];
  // The conjugate of the emitter's rotation, which is its inverse for a unit quaternion. It takes
  // world directions into the emitter's frame.
  out->rotation =
      emb_quaternion{emitter->rotation[0], -emitter->rotation[1], -emitter->rotation[2], -emitter->rotation[3]};
  uint32_t type = embEmissionType_point;
  const emb_effect_library *library = emitter->library;
  if (library && emitter->spawn_controls < library->spawn_controls.size)
    type = library->spawn_controls.data[emitter->spawn_controls].emission_type;
  // Ribbon emission needs the ribbon state flag as well as the property flag before its particles
  // count as relative.
  out->relative = (emitter->property_flags & embPropertyFlag_relative_position) &&
                  (type != embEmissionType_spawn_on_ribbon || (emitter->state_flags & embEmitterState_ribbon_relative));
  // Relative particles are kept in unscaled units, so a reach must not be scaled for them. With
  // scale 3, a radius of 2 reaches 6 in world units but stays 2 for relative particles.
  out->strength_scale = out->relative ? 1.0f : scale;
}

// Takes the origin from the force's space to world space and then, for relative particles, into
// the emitter's frame. With no rotations, scale 2, effect and emitter at x = 5 and no handle
// offset, an origin of x = 1 becomes 7 in the world and (7 - 5) / 2 = 1 for relative particles.
void emb__get_force_frame_position(float out[3], const emb_force *force, const emb_effect_instance *effect,
                                   const emb_emitter_instance *emitter, emb_quaternion inverse_rotation, bool relative,
                                   float scale) {
  float p[3] = {force->origin[0], force->origin[1], force->origin[2]};
  const float *rotation = space_rotation(force, effect, emitter);
  const float *position = space_position(force, effect, emitter);
  // A world-space origin skips this step, so the scale is not applied to it either.
  if (rotation && position) {
    float turned[3];
    rotate(turned, quaternion_of(rotation), p);
    for (int i = 0; i < 3; ++i) p[i] = turned[i] * scale + position[i];
  }
  if (relative && emitter) {
    const float d[3] = {p[0] - emitter->position[0], p[1] - emitter->position[1], p[2] - emitter->position[2]};
    float turned[3];
    rotate(turned, inverse_rotation, d);
    // A scale of zero or less gives an inverse of 0, so the origin falls on the negated handle
    // offset instead of at infinity.
    const float inverse = scale > 0.0f ? 1.0f / scale : 0.0f;
    for (int i = 0; i < 3; ++i) p[i] = turned[i] * inverse - emitter->handle_offset[i];
  }
  for (int i = 0; i < 3; ++i) out[i] = p[i];
}

// Directions get the turns of the origin but no shift or scale, so unit rotations keep their
// length. emb__apply_directional_force relies on that when it divides by the length measured
// before the turn.
void emb__force_direction_to_particle_space(float out[3], const float direction[3], const emb_force *force,
                                            const emb_force_context *context) {
  float d[3] = {direction[0], direction[1], direction[2]};
  if (const float *rotation = space_rotation(force, context->effect, context->emitter)) {
    float turned[3];
    rotate(turned, quaternion_of(rotation), d);
    std::memcpy(d, turned, sizeof d);
  }
  // context->rotation is already the inverse of the emitter's rotation, so this goes from world to
  // emitter space.
  if (context->relative) {
    float turned[3];
    rotate(turned, context->rotation, d);
    std::memcpy(d, turned, sizeof d);
  }
  std::memcpy(out, d, sizeof d);
}

// ---------------------------------------------------------------------------
// Wobble

void emb__init_wave_octaves(const emb_force *force, float period, emb_wave_octaves *out) {
  std::memset(static_cast<void *>(out), 0, sizeof(*out));
  // The lobe count is the first angular harmonic of the Vortex wobble; the three octaves use n, n
  // + 1 and n + 2 lobes. Zero counts as 1, and more than 8 as 8.
  const uint32_t n = force->lobes == 0 ? 1u : std::min(force->lobes, 8u);
  out->count = n;
  out->half_period = period * 0.5f;
  // The weights add up to 1, so the three waves together cannot swing the strength by more than
  // the fluctuation setting.
  static const float weights[3] = {0.5f, 0.3f, 0.2f};
  // The waves depend on the force's fields and the period alone. A later set-up with the same
  // values therefore continues the same wobble instead of jumping to a new one.
  const uint32_t s = emb__hash32(force->seed);
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t v = k + s;
    const float u1 = signed_unit(v ^ 0x68E31DA6u);
    const float u2 = signed_unit(v ^ 0x68E31DA4u);
    const float u3 = signed_unit(v ^ 0x68E31DA5u);
    out->phase[k] = emb_pi * u1;
    float f = float(k + n) * force->fluctuation_speed;
    if (k > 0) {
      // The two upper octaves are detuned by a factor from 0.4 to 1.6 and may run backwards. With
      // n = 3 and a speed of 0.5, the rates are 1.5 turns per second, then 0.8 to 3.2 and 1.0 to
      // 4.0 before the sign.
      f *= 1.0f + 0.6f * u2;
      if (u3 < -0.4f) f = -f;
    }
    out->frequency[k] = f;
    // The mean of a wave over one tick is its value at the middle of the tick times this sinc, so
    // waves too fast for the tick fade instead of flickering. At 30 turns per second and a tick of
    // 1/60 s the argument is pi/2 and the factor about 0.64.
    out->amplitude[k] = weights[k] * force->fluctuation * sinc(std::fabs(f) * emb_pi * period);
  }
}

// Writes the cosines to out[0..2] and the sines to out[3..5], the layout fill_radial_record reads
// back. Time is in seconds.
void emb__wave_octave_values(const emb_wave_octaves *octaves, float t, float out[6]) {
  for (uint32_t k = 0; k < 3; ++k) {
    // Stepping back half a period samples the middle of the tick, as the sinc damping assumes.
    // Just the fraction of a turn goes into the angle, so it stays small however long the effect
    // runs.
    const float d = (t - octaves->half_period) * octaves->frequency[k];
    const float angle = emb_two_pi * (d - std::floor(d)) + octaves->phase[k];
    out[k] = std::cos(angle) * octaves->amplitude[k];
    out[k + 3] = std::sin(angle) * octaves->amplitude[k];
  }
}

void emb__sample_wave_force(const emb_force *force, float t, float period, float out[6]) {
  emb_wave_octaves octaves;
  emb__init_wave_octaves(force, period, &octaves);
  emb__wave_octave_values(&octaves, t, out);
}

// ---------------------------------------------------------------------------
// Preparation

void emb__prepare_force_timing(const emb_force_context *context, emb_prepared_force *out) {
  const emb_emitter_instance *emitter = context ? context->emitter : nullptr;
  out->spawn_delay = emitter ? emitter->transform.core.delay_spawning : 0.0f;
  out->loop_length = emitter ? emitter->transform.core.loop_length : 0.0f;
}

// Returns false when the force can do nothing now; out may then be partly filled. With
// per_location set, values that depend on time are left as rates and offsets, for the kernels to
// finish from each location's age.
bool emb__prepare_force(const emb_force *force, const emb_force_context *context, float time, bool per_location,
                        emb_prepared_force *out) {
  std::memset(static_cast<void *>(out), 0, sizeof(*out));
  out->time = time;
  out->per_location = per_location;
  emb__prepare_force_timing(context, out);
  if (!force || !context) return false;

  // 1. Reach and profile.
  const float s = context->strength_scale;
  // For a Shockwave the profile spans the thickness of the ring, while the radius limits how far
  // the ring travels.
  const float extent = force->kind == embForceKind_shockwave ? force->thickness : force->radius;
  const float reach = extent * s;
  // Written as a negated test so that NaN is rejected too. It also keeps the division for
  // inverse_reach away from zero.
  if (!(reach > 0.0f) || force->graph_set == EMB_NO_INDEX) return false;
  const emb_effect_library *library = context->emitter ? context->emitter->library : nullptr;
  const emb_graph *profile = nullptr;
  if (library && force->graph_set < library->graph_sets.size) {
    const emb_graph_set &set = library->graph_sets.data[force->graph_set];
    if (set.graphs.size > embForceGraph_wave) profile = &set.graphs.data[embForceGraph_wave];
  }
  if (!profile) return false;

  // 2. Origin, reach, profile.
  emb__get_force_frame_position(out->origin, force, context->effect, context->emitter, context->rotation,
                                context->relative, context->scale);
  out->reach = reach;
  out->inverse_reach = 1.0f / reach;
  out->profile = profile;
  if ((profile->flags & embGraphFlag_bezier) && profile->easing_type != embEasingType_constant)
    out->flags |= embPreparedForce_bezier;

  // 3. Vortex axis and wobble.
  if (force->kind == embForceKind_vortex) {
    const float length = length3(force->axis);
    if (!(length > 0.0f)) return false;
    const float a[3] = {force->axis[0] / length, force->axis[1] / length, force->axis[2] / length};
    // The particle-space axis is turned from the unit axis, but the wobble basis below starts from
    // the unturned one and is turned afterwards, so the lobes follow the force's own space.
    emb__force_direction_to_particle_space(out->axis, a, force, context);
    if (force->fluctuation > 0.0f) {
      emb_quaternion base = {0.0f, 1.0f, 0.0f, 0.0f};
      // Builds the quaternion between the y axis and the Vortex axis from 1 + cosine and the cross
      // product, then normalises it. Near -y both vanish and the division would be 0 / 0, so the
      // half turn about x set above is kept. An axis of +y gives {2, 0, 0, 0}, which becomes no
      // rotation.
      if (!(a[1] < -0.9999f)) {
        base = emb_quaternion{1.0f + a[1], -a[2], 0.0f, a[0]};
        const float n = std::sqrt(base.w * base.w + base.x * base.x + base.z * base.z);
        base.w /= n;
        base.x /= n;
        base.z /= n;
      }
      const float x_axis[3] = {1.0f, 0.0f, 0.0f};
      float first[3];
      rotate(first, base, x_axis);
      emb__force_direction_to_particle_space(out->basis[0], first, force, context);
      const float *u = out->axis, *v = out->basis[0];
      out->basis[1][0] = u[1] * v[2] - u[2] * v[1];
      out->basis[1][1] = u[2] * v[0] - u[0] * v[2];
      out->basis[1][2] = u[0] * v[1] - u[1] * v[0];
      emb__init_wave_octaves(force, context->tick_seconds, &out->octaves);
      // Without per-location ages one wave value serves the whole job. Otherwise wave stays zero,
      // and emb__location_vortex_fluctuation evaluates the stored octaves.
      if (!per_location) emb__wave_octave_values(&out->octaves, (time - force->delay) * 0.001f, out->wave);
      out->flags |= embPreparedForce_wobble;
    }
  }

  // 4. Shockwave ring.
  if (force->kind == embForceKind_shockwave) {
    if (per_location) {
      // The ring radius becomes a line in the location's age in ms. A speed of 500, a scale of 1
      // and a delay of 200 give a rate of 0.5 and an offset of -100, so at age 300 the radius is
      // 50.
      out->ring_speed = force->speed * 0.001f * s;
      out->ring_offset = -out->ring_speed * force->delay;
      // From here reach is the largest ring radius, while inverse_reach still belongs to the
      // thickness. The activity test and the kernel's cut-off use the first, the profile the
      // second.
      out->reach = force->radius * s;
    } else {
      out->ring_radius = (time - force->delay) * force->speed * 0.001f * s;
      if (out->ring_radius > s * force->radius) return false;
    }
  }
  return true;
}

// Adds a vector of length |amount| along the force's direction to what is already in vector. A
// direction of (0, 2, 0) with amount 10 adds (0, 10, 0) when no turn applies; a zero direction
// returns false and adds nothing.
bool emb__apply_directional_force(const emb_force *force, const emb_force_context *context, float amount,
                                  float vector[3]) {
  const float length = length3(force->direction);
  if (!(length > 0.0f)) return false;
  float d[3];
  emb__force_direction_to_particle_space(d, force->direction, force, context);
  const float k = amount / length;
  for (int i = 0; i < 3; ++i) vector[i] += d[i] * k;
  return true;
}

// Returns 0 if the force acts at no live location, 1 if it needs a test per lane, and 2 if it acts
// at all of them. A Shockwave never gets 2, because its radius differs with the age of the
// location.
uint32_t emb__force_activity_at_locations(const emb_spawn_location_store *store, const emb_force *force,
                                          const emb_prepared_force *prepared) {
  const bool shockwave = force->kind == embForceKind_shockwave;
  if (!shockwave && !(force->delay > 0.0f)) return 2;
  if (!store) return 0;
  bool active = false, inactive = false;
  for (uint32_t i = 0; i < store->active.size; ++i) {
    const uint32_t index = store->active.data[i];
    if (index >= store->runtime.size) continue;
    const emb_spawn_location_runtime &location = store->runtime.data[index];
    if (!(location.flags & embRuntimeLocation_live)) continue;
    // Folds the age as emb__apply_forces does; the two must agree or a force could be dropped
    // while lanes still need it. With a spawn delay of 100 and a loop of 1000, age 2350 becomes
    // 250, so a delay of 300 is not yet reached.
    float t = std::max(float(location.age) - prepared->spawn_delay, 0.0f);
    if (prepared->loop_length > 0.0f) t -= std::floor(t / prepared->loop_length) * prepared->loop_length;
    bool on;
    if (shockwave) {
      const float r = t * prepared->ring_speed + prepared->ring_offset;
      on = r >= 0.0f && r <= prepared->reach;
    } else {
      on = force->delay <= t;
    }
    if (on) {
      // One hit settles a Shockwave. Other kinds are settled once both an active and an inactive
      // location have been seen.
      if (shockwave || inactive) return 1;
      active = true;
    } else {
      if (active) return 1;
      inactive = true;
    }
  }
  return active ? 2 : 0;
}

// ---------------------------------------------------------------------------
// Motion-randomness waves

void emb__motion_randomness_waves(const emb_motion_randomness_settings *settings, emb_motion_randomness_cache *cache,
                                  __m128 time, __m128 out_cosines[3], __m128 out_sines[3]) {
  // The hit test compares the key but not the time, so a filled cache is right just as long as
  // calls with that key pass the same time.
  if (cache && cache->enabled && cache->filled && cache->key == settings->key) {
    for (int i = 0; i < 3; ++i) {
      out_cosines[i] = cache->cosines[i];
      out_sines[i] = cache->sines[i];
    }
    return;
  }
  const __m128 half = _mm_set1_ps(0.5f);
  for (int i = 0; i < 3; ++i) {
    __m128 v = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(time, _mm_set1_ps(settings->frequency[i])), _mm_set1_ps(settings->offset[i])), half);
    // The phase is a fraction of a turn in [-0.5, 0.5), and multiplying by pi gives half the
    // angle, within the range of half_turn_sincos. The double-angle formulas then restore the full
    // angle: 0.75 turns becomes -0.25, the half angle -pi/4, the sine -1 and the cosine 0.
    const __m128 phase = _mm_sub_ps(_mm_sub_ps(v, _mm_floor_ps(v)), half);
    __m128 s, c;
    half_turn_sincos(_mm_mul_ps(phase, _mm_set1_ps(emb_pi)), &s, &c);
    const __m128 amplitude = _mm_set1_ps(settings->amplitude[i]);
    out_sines[i] = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), s), c), amplitude);
    out_cosines[i] =
        _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(2.0f), _mm_mul_ps(s, s))), amplitude);
  }
  if (cache && cache->enabled) {
    // The amplitudes are already multiplied in, so a change of frequency, offset or amplitude
    // needs a new key.
    cache->key = settings->key;
    cache->filled = 1;
    for (int i = 0; i < 3; ++i) {
      cache->cosines[i] = out_cosines[i];
      cache->sines[i] = out_sines[i];
    }
  }
}

// ---------------------------------------------------------------------------
// Emitter orientation

void emb__direction_to_euler(const float direction[3], uint32_t choice, float angles[3]) {
  const float x = direction[0], y = direction[1], z = direction[2];
  // Choices 4 and 5 write angles 0 and 2 and leave angle 1. The others read angle 2 as a given
  // roll and write 0 and 1, so the caller must fill angles beforehand.
  if (choice == 4 || choice == 5) {
    const float a = choice == 4 ? 1.0f : -1.0f;
    angles[0] = -std::asin(std::clamp(a * x, -1.0f, 1.0f));
    angles[2] = -std::atan2(-a * y, a * z);
    return;
  }
  static const float references[4][2] = {{1.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, -1.0f}};
  const float b = references[choice < 4 ? choice : 0][0];
  const float c = references[choice < 4 ? choice : 0][1];
  const float r = angles[2];
  // The clamp keeps rounding in a unit direction from pushing asin out of its domain. For choice
  // 0, roll 0 and a direction along x, h and m are 0, o is -pi/2 and u is 1, which gives angle 0 =
  // 0 and angle 1 = pi/2.
  const float h = std::clamp(y * std::cos(r) - z * std::sin(r), -1.0f, 1.0f);
  const float m = y * std::sin(r) + z * std::cos(r);
  const float o = std::asin(h) - std::atan2(b, c);
  const float u = std::cos(o) * c - std::sin(o) * b;
  angles[1] = -o;
  angles[0] = -std::atan2(-u * m, u * x);
}

bool emb__face_point_to_camera(const emb_stage *stage, const emb_effect_instance *effect, const float offset[3],
                               float angles[3]) {
  if (!stage || !effect) return false;
  const emb_quaternion q = quaternion_of(effect->rotation);
  float turned[3];
  rotate(turned, q, offset);
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = stage->camera_position[i] - (effect->position[i] + turned[i]);
  const float length = length3(v);
  // A camera exactly on the point gives no direction, so angles stay as they were.
  if (!(length > 0.0f)) return false;
  for (float &c : v) c /= length;
  // The direction goes back into the effect's space, which makes the resulting angles relative to
  // the effect and not to the world.
  const emb_quaternion inverse = {q.w, -q.x, -q.y, -q.z};
  float local[3];
  rotate(local, inverse, v);
  emb__direction_to_euler(local, 0, angles);
  return true;
}

bool emb__face_emitter_to_camera(emb_stage *stage, emb_emitter_instance *emitter) {
  if (!stage || !emitter || emitter->effect >= stage->effects.size) return false;
  // Works on a copy: it hands the current roll to the solver and leaves the emitter unchanged if
  // the turn fails.
  float angles[3] = {emitter->base_angles[0], emitter->base_angles[1], emitter->base_angles[2]};
  if (!emb__face_point_to_camera(stage, &stage->effects.data[emitter->effect], emitter->local_offset, angles))
    return false;
  for (int i = 0; i < 3; ++i) emitter->base_angles[i] = angles[i];
  return true;
}
