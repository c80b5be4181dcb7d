// Particle forces of the control jobs: the set-up that turns an emitter's
// active forces into four-lane records once per job, the two force kernels
// the position update calls per lane group (shared forces only, or shared
// and per-location forces) and the eight noise kernels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "emberloom/graph_sets.h"
#include "emberloom/records.h"
#include "math/noise_internal.h"
#include "stage/control/control_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

constexpr uint32_t kControlForces = 0x20000;  // the emitter has an active force
constexpr uint32_t kControlEdgeTraversal = 0x40;
constexpr uint32_t kControlPathTrajectory = 0x2000;
// A location handle holds the index in its low 20 bits and the generation in the upper 12. Handle
// 0x00300005 is index 5, generation 3.
constexpr uint32_t kLocationIndexMask = 0xFFFFF;
constexpr uint32_t kLocationGenerationMask = 0xFFF;

inline __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 splat(float v) { return _mm_set1_ps(v); }
inline __m128 dot3(const __m128 a[3], const __m128 b[3]) {
  return add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2]));
}
inline __m128 all_ones() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }

// The aligned load needs slot to be a multiple of four on a 16-byte aligned stream.
inline __m128 load_f(const emb_control_context *ctx, uint32_t stream, uint32_t slot) {
  return _mm_load_ps(static_cast<const float *>(ctx->streams->stream[stream]) + slot);
}
inline __m128i load_u(const emb_control_context *ctx, uint32_t stream, uint32_t slot) {
  return _mm_load_si128(
      reinterpret_cast<const __m128i *>(static_cast<const uint32_t *>(ctx->streams->stream[stream]) + slot));
}

inline __m128 graph_lanes(const emb_graph *graph, emb_wide_easing_function easing, uint32_t flags, uint32_t bezier_bit,
                          uint32_t oscillator_bit, __m128 x) {
  // A missing graph reads as 0, not 1, so a noise force whose graph is absent has no strength.
  if (!graph) return _mm_setzero_ps();
  return emb__motion_graph_value(graph, easing, (flags & bezier_bit) != 0, (flags & oscillator_bit) != 0, x);
}

// The profile of a record at q, or 0 where q is not in [0, 1) (q below 0
// only matters for a Shockwave).
inline __m128 profile_lanes(const emb_force_lanes *record, __m128 q) {
  // The mask is what makes the forces end: at q = 1 and beyond, and ahead of a Shockwave's ring
  // where q is negative, the result is 0 whatever the graph returns.
  const __m128 inside = _mm_and_ps(_mm_cmpge_ps(q, _mm_setzero_ps()), _mm_cmplt_ps(q, splat(1.0f)));
  if (!record->profile) return _mm_and_ps(inside, splat(1.0f));
  const __m128 w =
      emb__motion_graph_value(record->profile, record->profile_easing, (record->flags & embForceLane_bezier) != 0,
                              false, _mm_min_ps(q, splat(1.0f)));
  return _mm_and_ps(inside, w);
}

// (c, s)^n by repeated squaring, n >= 1.
void complex_power(__m128 c, __m128 s, uint32_t n, __m128 *out_c, __m128 *out_s) {
  // If c and s are the cosine and sine of an angle, the result belongs to n times that angle. For
  // n = 5, binary 101, it takes the base, skips the square and takes the fourth power.
  __m128 rc = splat(1.0f), rs = _mm_setzero_ps();
  __m128 bc = c, bs = s;
  while (n) {
    if (n & 1) {
      const __m128 nc = sub(mul(rc, bc), mul(rs, bs));
      rs = add(mul(rc, bs), mul(rs, bc));
      rc = nc;
    }
    n >>= 1;
    // Skips the squaring after the last bit, whose result would not be used.
    if (n) {
      const __m128 nc = sub(mul(bc, bc), mul(bs, bs));
      bs = mul(splat(2.0f), mul(bc, bs));
      bc = nc;
    }
  }
  *out_c = rc;
  *out_s = rs;
}

// ---------------------------------------------------------------------------
// Set-up

void set_lanes3(__m128 out[3], const float v[3]) {
  for (int i = 0; i < 3; ++i) out[i] = splat(v[i]);
}

// Spreads one prepared force over four equal lanes. It needs a prepared force for which
// emb__prepare_force returned true, since the profile is read without a null test, and a cleared
// record, since flags are added by OR.
void fill_radial_record(emb_force_lanes *record, const emb_force *force, const emb_prepared_force *prepared,
                        float strength) {
  record->kind = force->kind;
  set_lanes3(record->centre, prepared->origin);
  set_lanes3(record->axis, prepared->axis);
  record->strength = splat(strength);
  record->inverse_radius = splat(prepared->inverse_reach);
  record->reach = splat(prepared->reach);
  record->profile = prepared->profile;
  record->profile_easing = emb__get_easing_function(prepared->profile->easing_type);
  if (prepared->flags & embPreparedForce_bezier) record->flags |= embForceLane_bezier;
  record->delay = force->delay;
  if (force->kind == embForceKind_vortex) {
    // value1 and value2 change meaning with the kind: outward and axial ratios for a Vortex; for a
    // Shockwave, the ring's rate and offset per location, or the ring radius itself in value1 when
    // shared.
    record->value1 = splat(force->radial_ratio);
    record->value2 = splat(force->axial_ratio);
    if (prepared->flags & embPreparedForce_wobble) {
      record->flags |= embForceLane_fluctuation;
      set_lanes3(record->reference[0], prepared->basis[0]);
      set_lanes3(record->reference[1], prepared->basis[1]);
      // For a per-location record these waves are zero, and emb__apply_forces replaces them lane
      // by lane from the octaves copied below.
      for (int k = 0; k < 3; ++k) {
        record->cosines[k] = splat(prepared->wave[k]);
        record->sines[k] = splat(prepared->wave[k + 3]);
      }
      record->octaves = prepared->octaves;
    }
  } else if (force->kind == embForceKind_shockwave) {
    if (prepared->per_location) {
      record->value1 = splat(prepared->ring_speed);
      record->value2 = splat(prepared->ring_offset);
    } else {
      record->value1 = splat(prepared->ring_radius);
    }
  }
}

// The job's next force record, cleared with its wave cache (a set-up is
// cleared without its records).
emb_force_lanes &take_record(emb_force_job *job) {
  // A force matches one kind and one pass, so it takes at most one record, and the records stay
  // within the capped force count as long as total starts at 0.
  const uint32_t r = job->total++;
  std::memset(static_cast<void *>(&job->records[r]), 0, sizeof(job->records[r]));
  std::memset(static_cast<void *>(&job->wave_cache[r]), 0, sizeof(job->wave_cache[r]));
  return job->records[r];
}

}  // namespace

// Expects a cleared set-up, because totals are counted up and flags are added by OR. If it returns
// early, embMotion_has_forces is not set and both kernels pass on constant_force alone.
void emb__setup_particle_forces(emb_control_context *ctx, emb_motion_setup *setup) {
  if (!ctx || !setup || !ctx->emitter || !ctx->job) return;
  const emb_emitter_instance *emitter = ctx->emitter;
  const emb_emitter_properties *properties = ctx->job->properties;
  if (!(emitter->control_flags & kControlForces) || !properties) return;
  emb_force_job &job = setup->forces;

  // 1. Force context.
  emb_force_context context;
  emb__get_force_setup(ctx->stage, emitter, ctx->job->overall_scale, &context);

  // 2. Location store.
  const uint32_t type = ctx->job->spawn_controls ? ctx->job->spawn_controls->emission_type : embEmissionType_point;
  const emb_effect_instance *effect = ctx->effect;
  // A store takes part only if the effect owns one and the emission type does not spawn from the
  // emitter. Without it, everything follows the emitter's age and a single pass is enough.
  const emb_spawn_location_store *store =
      effect && (effect->flags & embEffectState_owns_store) && !emb__spawns_from_emitter(type) ? effect->store
                                                                                               : nullptr;
  // With own space, force positions are measured relative to each particle's spawn location.
  // Relative particles, edge traversal and path trajectories are excluded and keep one common
  // frame.
  const bool own_space = store && !(emitter->property_flags & embPropertyFlag_relative_position) &&
                         !(emitter->control_flags & (kControlEdgeTraversal | kControlPathTrajectory));
  const uint32_t passes = store ? 2 : 1;
  job.store = store;
  job.no_own_space = own_space ? 0 : 1;
  // emb__apply_forces adds this after subtracting the location's position, which puts the local
  // position in the coordinates the record centres are given in.
  for (int i = 0; i < 3; ++i) job.emitter_offset[i] = emitter->position[i] - emitter->local_offset[i];
  job.spawn_delay = emitter->transform.core.delay_spawning;
  job.loop_length = emitter->transform.core.loop_length;
  // Zero stands for no loop; the kernel tests loop_length before it uses this value.
  job.inverse_loop_length = job.loop_length > 0.0f ? 1.0f / job.loop_length : 0.0f;
  job.scale = splat(ctx->job->overall_scale);

  // 3. The forces, kind by kind.
  const float age = float(emitter->age);
  const float noise_multiplier = ctx->job->noise;
  const uint32_t count = std::min(properties->force_count, emb_max_forces);
  float constant[3] = {0.0f, 0.0f, 0.0f};
  bool noise_seen = false;
  // Going kind by kind, shared forces before per-location ones, leaves the records of a kind side
  // by side. Of three Vortex forces with the second per location, records 0 and 1 are shared and 2
  // is per location: first 0, location_first 2, count 3.
  for (uint32_t kind = 0; kind < emb_force_kind_count; ++kind) {
    job.first[kind] = job.total;
    job.location_first[kind] = job.total;
    for (uint32_t pass = 0; pass < passes; ++pass) {
      if (pass == 1) job.location_first[kind] = job.total;
      for (uint32_t i = 0; i < count; ++i) {
        const emb_force &force = properties->forces[i];
        if (force.kind != kind || !(force.flags & embForceFlag_enabled)) continue;
        const bool radial =
            kind == embForceKind_attract || kind == embForceKind_vortex || kind == embForceKind_shockwave;
        const bool located_space = store && force.space != embForceSpace_world;
        bool per_location = false;
        // A radial force needs separate treatment when its frame moves with the location, or when
        // its ring, delay or wobble depends on the location's age. Otherwise the result is the
        // same for every location and the cheaper shared record is used.
        if (radial && located_space)
          per_location = own_space || kind == embForceKind_shockwave || force.delay > 0.0f ||
                         (kind == embForceKind_vortex && force.fluctuation > 0.0f);
        if ((per_location ? 1u : 0u) != pass) continue;
        if (kind == embForceKind_noise) {
          if (noise_seen) continue;  // only the first enabled Noise force acts
          // Set before the delay is tested, so a first Noise force still waiting for its delay
          // also holds back the later ones.
          noise_seen = true;
        }
        // The job's noise value multiplies the strength of every force kind here, not just of
        // Noise.
        const float s = noise_multiplier * force.strength;

        // Delays: per location, by the locations' ages; otherwise by the
        // emitter's age.
        bool location_delay = false;
        emb_prepared_force prepared;
        if (radial) {
          if (!emb__prepare_force(&force, &context, age, per_location, &prepared)) continue;
          if (per_location) {
            const uint32_t activity = emb__force_activity_at_locations(store, &force, &prepared);
            if (activity == 0) continue;
            // The mask per lane is needed just when some locations have reached the delay and
            // others have not. A Shockwave carries its delay in the ring offset instead.
            location_delay = kind != embForceKind_shockwave && force.delay > 0.0f && activity == 1;
          } else if (force.delay > age) {
            continue;
          }
        } else {
          // Wind and Noise need no frame at this point, only the two times that the activity test
          // reads.
          std::memset(static_cast<void *>(&prepared), 0, sizeof(prepared));
          emb__prepare_force_timing(&context, &prepared);
          if (located_space && force.delay > 0.0f) {
            const uint32_t activity = emb__force_activity_at_locations(store, &force, &prepared);
            if (activity == 0) continue;
            location_delay = activity == 1;
          } else if (force.delay > age) {
            continue;
          }
        }

        if (kind == embForceKind_wind) {
          // Wind that acts alike on the whole job is summed into one constant vector and costs the
          // kernels nothing per lane group. With a mixed delay it needs a record of its own, so
          // that lanes can be masked.
          if (!location_delay) {
            emb__apply_directional_force(&force, &context, s, constant);
            continue;
          }
          float vector[3] = {0.0f, 0.0f, 0.0f};
          if (!emb__apply_directional_force(&force, &context, s, vector)) continue;
          emb_force_lanes &record = take_record(&job);
          record.kind = kind;
          set_lanes3(record.wind, vector);
          record.delay = force.delay;
          record.flags = embForceLane_location_delay;
          setup->flags |= embMotion_location_delays;
          continue;
        }

        if (radial) {
          emb_force_lanes &record = take_record(&job);
          fill_radial_record(&record, &force, &prepared, s);
          if (location_delay) record.flags |= embForceLane_location_delay;
          setup->flags |= per_location ? embMotion_location_radial : embMotion_shared_radial;
          // Marks the set-ups in which a location's age matters to a radial force: through a
          // delay, a moving ring or a wobble.
          if (per_location &&
              (location_delay || kind == embForceKind_shockwave || (record.flags & embForceLane_fluctuation)))
            setup->flags |= embMotion_location_delays;
          continue;
        }

        // Noise.
        if (force.noise_algorithm == embNoiseAlgorithm_none || force.noise_algorithm > embNoiseAlgorithm_value)
          continue;
        emb_force_lanes &record = take_record(&job);
        record.kind = kind;
        record.algorithm = force.noise_algorithm;
        record.strength = splat(s);
        record.delay = force.delay;
        if (location_delay) {
          record.flags |= embForceLane_location_delay;
          setup->flags |= embMotion_location_delays;
        }
        // A Noise force without a usable radius and profile fails here on purpose: it then has no
        // falloff flag and acts at full strength everywhere. This call overwrites the timing in
        // prepared, which is no longer needed.
        if (emb__prepare_force(&force, &context, age, false, &prepared)) {
          set_lanes3(record.centre, prepared.origin);
          record.inverse_radius = splat(prepared.inverse_reach);
          record.profile = prepared.profile;
          record.profile_easing = emb__get_easing_function(prepared.profile->easing_type);
          record.flags |= embForceLane_falloff;
          if (prepared.flags & embPreparedForce_bezier) record.flags |= embForceLane_bezier;
          // The falloff sphere then sits at each location, so the kernel measures the distance in
          // location space.
          if (own_space && force.space != embForceSpace_world) setup->flags |= embMotion_location_noise;
        }
        if (force.noise_algorithm == embNoiseAlgorithm_white_noise) {
          job.randomness = emb__control_graph(ctx, embEmitterGraph_overtime_motion_randomness);
          job.randomness_easing = job.randomness ? emb__get_easing_function(job.randomness->easing_type) : nullptr;
          emb__motion_graph_flags(job.randomness, embMotion_randomness_bezier, embMotion_randomness_oscillator,
                                  &setup->flags);
          const emb_graph *variation = emb__control_graph(ctx, embEmitterGraph_variation_motion_randomness);
          // Sampled once per job at the emitter's age and used as a factor, so without a variation
          // graph white noise has no strength.
          job.randomness_variation = splat(variation ? emb__sample_graph(variation, age, emitter->age_s) : 0.0f);
        } else {
          job.turbulence = emb__control_graph(ctx, embEmitterGraph_overtime_velocity_turbulance);
          job.turbulence_easing = job.turbulence ? emb__get_easing_function(job.turbulence->easing_type) : nullptr;
          emb__motion_graph_flags(job.turbulence, embMotion_turbulence_bezier, embMotion_turbulence_oscillator,
                                  &setup->flags);
          job.resolution = emb__control_graph(ctx, embEmitterGraph_overtime_noise_resolution);
          job.resolution_easing = job.resolution ? emb__get_easing_function(job.resolution->easing_type) : nullptr;
          emb__motion_graph_flags(job.resolution, embMotion_resolution_bezier, embMotion_resolution_oscillator,
                                  &setup->flags);
        }
        // The bias runs from -1, noise purely across the velocity, to 1, noise purely along it. At
        // 0 the flag stays off and the noise kernels skip the step.
        const float b0 = std::clamp(properties->noise_speed_bias, -1.0f, 1.0f);
        if (b0 != 0.0f) {
          setup->flags |= embMotion_speed_bias;
          job.speed_bias[0] = splat(-std::max(b0, 0.0f));
          job.speed_bias[1] = splat(b0);
        }
      }
    }
    // With one pass location_first ends at the end of the kind's records, so the loops over shared
    // records cover the whole kind.
    if (passes == 1) job.location_first[kind] = job.total;
    job.count[kind] = job.total - job.first[kind];
  }

  // 4. Forces present; the constant part.
  setup->flags |= embMotion_has_forces;
  // The kernels start from this vector, so wind handled above reaches each lane group without a
  // record.
  set_lanes3(setup->constant_force, constant);
}

// ---------------------------------------------------------------------------
// Radial forces on lanes

void emb__vortex_force_lanes(const emb_force_lanes *record, const __m128 p[3], const __m128 cosines[3],
                             const __m128 sines[3], __m128 f[3]) {
  __m128 d[3] = {sub(p[0], record->centre[0]), sub(p[1], record->centre[1]), sub(p[2], record->centre[2])};
  const __m128 along = dot3(d, record->axis);
  // Removing the part along the axis leaves the distance to the axis line. A Vortex is therefore a
  // cylinder without ends: its profile fades outwards but not along the axis.
  for (int i = 0; i < 3; ++i) d[i] = sub(d[i], mul(along, record->axis[i]));
  // The floor prevents a division by zero on the axis. The offset is zero there, so the swirl and
  // the outward push vanish while the axial push remains.
  const __m128 l2 = _mm_max_ps(dot3(d, d), splat(1e-12f));
  const __m128 dist = _mm_sqrt_ps(l2);
  const __m128 inverse = _mm_div_ps(splat(1.0f), dist);
  const __m128 u[3] = {mul(d[0], inverse), mul(d[1], inverse), mul(d[2], inverse)};
  __m128 m = mul(profile_lanes(record, mul(dist, record->inverse_radius)), record->strength);
  if (record->flags & embForceLane_fluctuation) {
    // The cosine and sine of the particle's angle around the axis, read from the two basis vectors
    // without a trigonometric call.
    const __m128 ca = dot3(u, record->reference[0]);
    const __m128 sa = dot3(u, record->reference[1]);
    __m128 c, s;
    complex_power(ca, sa, record->octaves.count ? record->octaves.count : 1, &c, &s);
    __m128 factor = splat(1.0f);
    // The loop starts at n times the angle and adds one more turn of it per octave, giving n, n +
    // 1 and n + 2. Each term is the amplitude times the cosine of that angle minus the wave's
    // phase, so the lobes travel around the axis.
    for (int j = 0; j < 3; ++j) {
      factor = add(factor, add(mul(cosines[j], c), mul(sines[j], s)));
      const __m128 nc = sub(mul(c, ca), mul(s, sa));
      s = add(mul(c, sa), mul(s, ca));
      c = nc;
    }
    m = mul(m, factor);
  }
  const __m128 *a = record->axis;
  // The swirl is axis x outward. With the axis along y, outward along x, ratios of -0.5 and 0.2
  // and m = 10, the force is (-5, 2, -10): a negative radial ratio pulls inwards.
  const __m128 cross[3] = {sub(mul(a[1], u[2]), mul(a[2], u[1])), sub(mul(a[2], u[0]), mul(a[0], u[2])),
                           sub(mul(a[0], u[1]), mul(a[1], u[0]))};
  for (int i = 0; i < 3; ++i)
    f[i] = add(f[i], mul(add(add(cross[i], mul(record->value1, u[i])), mul(record->value2, a[i])), m));
}

// Positive strength pushes away from the centre and negative strength pulls towards it. Before the
// profile is applied the force grows with distance, so it is zero at the centre and needs no floor
// against division by zero.
void emb__attract_force_lanes(const emb_force_lanes *record, const __m128 p[3], __m128 f[3]) {
  const __m128 d[3] = {sub(p[0], record->centre[0]), sub(p[1], record->centre[1]), sub(p[2], record->centre[2])};
  const __m128 dist = _mm_sqrt_ps(dot3(d, d));
  // (d / dist) x w x strength x dist, without the division.
  const __m128 k = mul(profile_lanes(record, mul(dist, record->inverse_radius)), record->strength);
  for (int i = 0; i < 3; ++i) f[i] = add(f[i], mul(d[i], k));
}

void emb__shockwave_force_lanes(const emb_force_lanes *record, const __m128 p[3], __m128 ring_radius, __m128 f[3]) {
  const __m128 d[3] = {sub(p[0], record->centre[0]), sub(p[1], record->centre[1]), sub(p[2], record->centre[2])};
  const __m128 dist = _mm_sqrt_ps(_mm_max_ps(dot3(d, d), splat(1e-12f)));
  // q is 0 at the front of the ring and reaches 1 one thickness behind it. With a ring radius of
  // 50 and a thickness of 10, distance 45 gives 0.5, while 55 gives -0.5 and 38 gives 1.2, both
  // without force.
  const __m128 q = mul(sub(ring_radius, dist), record->inverse_radius);
  const __m128 k = _mm_div_ps(mul(profile_lanes(record, q), record->strength), dist);
  for (int i = 0; i < 3; ++i) f[i] = add(f[i], mul(d[i], k));
}

void emb__noise_speed_bias_lanes(const emb_force_job *forces, const __m128 v[3], __m128 f[3]) {
  const __m128 l2 = _mm_max_ps(dot3(v, v), splat(1e-8f));
  const __m128 inverse = _mm_div_ps(splat(1.0f), _mm_sqrt_ps(l2));
  const __m128 u[3] = {mul(v[0], inverse), mul(v[1], inverse), mul(v[2], inverse)};
  // This is 1 for a moving particle and drops to 0 as the speed falls below the floor, which fades
  // the bias out where the velocity has no clear direction.
  const __m128 u2 = dot3(u, u);
  const __m128 along = dot3(u, f);
  // With a bias of 1, keep is 0 and the force becomes its part along the velocity. With -1, keep
  // is 1 and that part is taken away. With 0.5, half the force stays and half the part along the
  // velocity is added.
  const __m128 keep = add(splat(1.0f), mul(forces->speed_bias[0], u2));
  const __m128 extra = mul(mul(forces->speed_bias[1], u2), along);
  for (int i = 0; i < 3; ++i) f[i] = add(mul(keep, f[i]), mul(extra, u[i]));
}

// Gives the wave that emb__wave_octave_values would give, but from a location's age in ms. Lanes
// of one location often follow each other, so a single cached entry per record saves most of the
// repeats.
void emb__location_vortex_fluctuation(const emb_force_lanes *record, emb_location_wave_cache *cache, uint32_t handle,
                                      float age, float cosines[3], float sines[3]) {
  // The age is not part of the key, so an entry holds only while the location's age stands still.
  // take_record clears the cache whenever a set-up makes the record.
  if (cache && cache->valid && cache->handle == handle) {
    std::memcpy(cosines, cache->cosines, sizeof cache->cosines);
    std::memcpy(sines, cache->sines, sizeof cache->sines);
    return;
  }
  const emb_wave_octaves &o = record->octaves;
  for (int j = 0; j < 3; ++j) {
    // Rate in turns per ms; the phase as a fraction of a turn at location age 0.
    const float rate = o.frequency[j] * 0.001f;
    // Gathers what does not depend on the age: the phase, the half-tick shift and the delay.
    // Keeping just the fraction of a turn preserves precision.
    float start = o.phase[j] / emb_two_pi - o.frequency[j] * (o.half_period + record->delay * 0.001f);
    start -= std::floor(start);
    float a = rate * age + start + 0.5f;
    // As with the motion-randomness waves, this is half the angle in [-pi/2, pi/2), doubled by the
    // formulas below. A quarter turn gives pi/4 here, so the cosine becomes 0 and the sine the
    // full amplitude.
    a = (a - std::floor(a) - 0.5f) * emb_pi;
    const float q = a * a;
    const float s = a * (((-0.00018363f * q + 0.00830629f) * q - 0.16664824f) * q + 0.9999966f);
    const float c = ((-1.2712094e-3f * q + 4.1487746e-2f) * q - 0.49991244f) * q + 0.9999933f;
    cosines[j] = o.amplitude[j] * (1.0f - 2.0f * s * s);
    sines[j] = o.amplitude[j] * 2.0f * s * c;
  }
  if (cache) {
    cache->handle = handle;
    cache->valid = 1;
    std::memcpy(cache->cosines, cosines, sizeof cache->cosines);
    std::memcpy(cache->sines, sines, sizeof cache->sines);
  }
}

// ---------------------------------------------------------------------------
// Noise kernels

namespace {

// Falloff of a Noise record at positions p: profile(dist x inverse radius)
// inside its radius, 0 outside; 1 without falloff.
__m128 noise_falloff(const emb_force_lanes *record, const __m128 p[3]) {
  if (!(record->flags & embForceLane_falloff)) return splat(1.0f);
  const __m128 d[3] = {sub(p[0], record->centre[0]), sub(p[1], record->centre[1]), sub(p[2], record->centre[2])};
  return profile_lanes(record, mul(_mm_sqrt_ps(dot3(d, d)), record->inverse_radius));
}

// The strength mask of the per-location forms: the falloff in location space
// (lanes without a live location get nothing) and the record's delay.
__m128 noise_strength(const emb_motion_setup *setup, const emb_force_lanes *record, const emb_noise_lanes *locations,
                      bool local) {
  // The shared forms ignore locations, which run_noise passes as null for them.
  if (!local || !locations) return noise_falloff(record, setup->position);
  __m128 w;
  if ((setup->flags & embMotion_location_noise) && (record->flags & embForceLane_falloff))
    w = _mm_and_ps(noise_falloff(record, locations->local), locations->live);
  else
    w = noise_falloff(record, setup->position);
  // Applies to the delay alone: a lane below it gets no noise even if it lies inside the falloff.
  if (record->flags & embForceLane_location_delay) w = _mm_and_ps(w, locations->reached);
  return w;
}

void normalise_into(const __m128 v[3], __m128 scale, __m128 f[3], const emb_motion_setup *setup) {
  // Scaling the noise vector to a fixed length means the noise picks the direction while scale
  // sets the strength. The floor keeps a zero vector at zero.
  const __m128 l2 = _mm_max_ps(dot3(v, v), splat(1e-12f));
  const __m128 k = _mm_div_ps(scale, _mm_sqrt_ps(l2));
  __m128 g[3] = {mul(v[0], k), mul(v[1], k), mul(v[2], k)};
  // The bias bends this noise vector before it is added, so wind and radial forces already in f
  // are not affected.
  if (setup->flags & embMotion_speed_bias) emb__noise_speed_bias_lanes(&setup->forces, setup->velocity, g);
  for (int i = 0; i < 3; ++i) f[i] = add(f[i], g[i]);
}

// Sample point of the coherent noises and their strength T x strength.
struct noise_input {
  __m128 point[3];
  __m128 strength;
  __m128 x;
};
noise_input coherent_input(const emb_control_context *ctx, const emb_motion_setup *setup, const emb_force_lanes *record,
                           uint32_t slot) {
  const emb_force_job &job = setup->forces;
  noise_input in;
  in.x = setup->input;
  const __m128 turbulence = graph_lanes(job.turbulence, job.turbulence_easing, setup->flags,
                                        embMotion_turbulence_bezier, embMotion_turbulence_oscillator, in.x);
  const __m128 resolution = graph_lanes(job.resolution, job.resolution_easing, setup->flags,
                                        embMotion_resolution_bezier, embMotion_resolution_oscillator, in.x);
  const __m128 k = job.scale;
  // Particle resolution times graph times scale. Positions are divided by it, so a larger value
  // stretches the noise pattern: position 10 at a resolution of 5 samples at 2.
  const __m128 res = mul(mul(load_f(ctx, embParticleStream_noise_resolution, slot), resolution), k);
  // A resolution of 0 would put the sample point at infinity: no noise there.
  const __m128 usable = _mm_cmpneq_ps(res, _mm_setzero_ps());
  // Puts 1 in the lanes with zero resolution so that the division stays finite; the strength of
  // those lanes is masked to 0 below.
  const __m128 safe = _mm_blendv_ps(splat(1.0f), res, usable);
  for (int i = 0; i < 3; ++i)
    in.point[i] =
        add(_mm_div_ps(setup->position[i], safe), mul(k, load_f(ctx, embParticleStream_noise_offset_x + i, slot)));
  in.strength = _mm_and_ps(mul(turbulence, record->strength), usable);
  return in;
}

template <bool Local>
void simplex_kernel(const emb_control_context *ctx, const emb_motion_setup *setup, const emb_force_lanes *record,
                    uint32_t slot, const emb_noise_lanes *locations, __m128 f[3]) {
  const noise_input in = coherent_input(ctx, setup, record, slot);
  // One scalar noise is read at three places to give three components. The shift includes the
  // graph input, so the second and third components drift as that input moves.
  const __m128 shift = add(splat(100.0f), in.x);
  const __m128 v[3] = {emb__wide_simplex_noise(in.point[0], in.point[1], in.point[2]),
                       emb__wide_simplex_noise(in.point[0], add(in.point[1], shift), in.point[2]),
                       emb__wide_simplex_noise(in.point[0], in.point[1], add(in.point[2], shift))};
  normalise_into(v, mul(in.strength, noise_strength(setup, record, locations, Local)), f, setup);
}

template <bool Local>
void curl_kernel(const emb_control_context *ctx, const emb_motion_setup *setup, const emb_force_lanes *record,
                 uint32_t slot, const emb_noise_lanes *locations, __m128 f[3]) {
  const noise_input in = coherent_input(ctx, setup, record, slot);
  __m128 a[3], b[3], c[3];
  for (int k = 0; k < 3; ++k) {
    const __m128 shift = k == 0 ? _mm_setzero_ps() : add(splat(100.0f * float(k)), in.x);
    emb__wide_simplex_noise_vec3(add(in.point[0], shift), add(in.point[1], shift), add(in.point[2], shift), &a[k],
                                 &b[k], &c[k]);
  }
  const __m128 s = mul(mul(in.strength, noise_strength(setup, record, locations, Local)), splat(30.857f));
  // The combination of a curl, reading a, b and c as the x, y and z derivatives of three
  // potentials indexed 0 to 2. Unlike the other noises the vector is not normalised, so its
  // strength varies from place to place.
  __m128 g[3] = {mul(s, sub(b[2], c[1])), mul(s, sub(c[0], a[2])), mul(s, sub(a[1], b[0]))};
  if (setup->flags & embMotion_speed_bias) emb__noise_speed_bias_lanes(&setup->forces, setup->velocity, g);
  for (int i = 0; i < 3; ++i) f[i] = add(f[i], g[i]);
}

template <bool Local>
void value_kernel(const emb_control_context *ctx, const emb_motion_setup *setup, const emb_force_lanes *record,
                  uint32_t slot, const emb_noise_lanes *locations, __m128 f[3]) {
  const noise_input in = coherent_input(ctx, setup, record, slot);
  __m128 v[3];
  // One sample point yields all three components here, so no shifted samples are needed as in the
  // simplex kernel.
  emb__wide_value_noise_vec3(in.point[0], in.point[1], in.point[2], &v[0], &v[1], &v[2]);
  normalise_into(v, mul(in.strength, noise_strength(setup, record, locations, Local)), f, setup);
}

template <bool Local>
void white_kernel(const emb_control_context *ctx, const emb_motion_setup *setup, const emb_force_lanes *record,
                  uint32_t slot, const emb_noise_lanes *locations, __m128 f[3]) {
  const emb_force_job &job = setup->forces;
  const __m128 m = graph_lanes(job.randomness, job.randomness_easing, setup->flags, embMotion_randomness_bezier,
                               embMotion_randomness_oscillator, setup->input);
  const __m128i uid = load_u(ctx, embParticleStream_uid, slot);
  // A start that depends on the particle's uid, mapped to 0..1, spreads the particles over 256
  // cells so that they do not change direction together.
  const __m128 start = add(mul(emb__lane_signed_unit(uid, 0x27D4EB2Fu), splat(0.5f)), splat(0.5f));
  // The cell position advances with the particle's age at a rate set by its resolution: a
  // resolution of 75 moves on one cell per 1000 units of age.
  const __m128 t = add(mul(start, splat(256.0f)),
                       mul(mul(splat(1.33333333e-5f), load_f(ctx, embParticleStream_noise_resolution, slot)),
                           load_f(ctx, embParticleStream_age, slot)));
  const __m128i i = _mm_cvttps_epi32(t);
  const __m128 e = sub(t, _mm_cvtepi32_ps(i));
  // Smoothstep: a quarter of the way through a cell gives 0.15625, and the blend starts and ends
  // with zero slope, so the direction has no kink at a cell border.
  const __m128 s = mul(sub(splat(3.0f), mul(splat(2.0f), e)), mul(e, e));
  const __m128i a = emb__lane_hash(_mm_xor_si128(uid, i));
  // The end value of this cell is the start value of the next, which keeps the random vector
  // continuous as the particle ages.
  const __m128i b = emb__lane_hash(_mm_xor_si128(uid, _mm_add_epi32(i, _mm_set1_epi32(1))));
  static const uint32_t salts[3] = {0x1B56C4F9u, 0xB5297A4Du, 0x68E31DA4u};
  __m128 v[3];
  for (int k = 0; k < 3; ++k)
    v[k] =
        add(mul(emb__lane_signed_unit(a, salts[k]), sub(splat(1.0f), s)), mul(emb__lane_signed_unit(b, salts[k]), s));
  // White noise takes its strength from the randomness graph and the job's variation, not from the
  // turbulence graph used by the other algorithms.
  const __m128 scale =
      mul(mul(mul(m, record->strength), job.randomness_variation), noise_strength(setup, record, locations, Local));
  normalise_into(v, scale, f, setup);
}

}  // namespace

// The templates live in the unnamed namespace; these eight plain functions give emb__noise_kernel
// addresses with one common signature to return.
void emb__noise_force_white(const emb_control_context *ctx, const emb_motion_setup *setup,
                            const emb_force_lanes *record, uint32_t slot, const emb_noise_lanes *locations,
                            __m128 f[3]) {
  white_kernel<false>(ctx, setup, record, slot, locations, f);
}
void emb__noise_force_simplex(const emb_control_context *ctx, const emb_motion_setup *setup,
                              const emb_force_lanes *record, uint32_t slot, const emb_noise_lanes *locations,
                              __m128 f[3]) {
  simplex_kernel<false>(ctx, setup, record, slot, locations, f);
}
void emb__noise_force_curl(const emb_control_context *ctx, const emb_motion_setup *setup, const emb_force_lanes *record,
                           uint32_t slot, const emb_noise_lanes *locations, __m128 f[3]) {
  curl_kernel<false>(ctx, setup, record, slot, locations, f);
}
void emb__noise_force_value(const emb_control_context *ctx, const emb_motion_setup *setup,
                            const emb_force_lanes *record, uint32_t slot, const emb_noise_lanes *locations,
                            __m128 f[3]) {
  value_kernel<false>(ctx, setup, record, slot, locations, f);
}
// The local forms also apply the location falloff and the delay mask, so they need the lanes that
// emb__apply_forces fills in.
void emb__noise_force_white_local(const emb_control_context *ctx, const emb_motion_setup *setup,
                                  const emb_force_lanes *record, uint32_t slot, const emb_noise_lanes *locations,
                                  __m128 f[3]) {
  white_kernel<true>(ctx, setup, record, slot, locations, f);
}
void emb__noise_force_simplex_local(const emb_control_context *ctx, const emb_motion_setup *setup,
                                    const emb_force_lanes *record, uint32_t slot, const emb_noise_lanes *locations,
                                    __m128 f[3]) {
  simplex_kernel<true>(ctx, setup, record, slot, locations, f);
}
void emb__noise_force_curl_local(const emb_control_context *ctx, const emb_motion_setup *setup,
                                 const emb_force_lanes *record, uint32_t slot, const emb_noise_lanes *locations,
                                 __m128 f[3]) {
  curl_kernel<true>(ctx, setup, record, slot, locations, f);
}
void emb__noise_force_value_local(const emb_control_context *ctx, const emb_motion_setup *setup,
                                  const emb_force_lanes *record, uint32_t slot, const emb_noise_lanes *locations,
                                  __m128 f[3]) {
  value_kernel<true>(ctx, setup, record, slot, locations, f);
}

emb_noise_kernel emb__noise_kernel(uint32_t algorithm, bool local) {
  switch (algorithm) {
    case embNoiseAlgorithm_white_noise: return local ? emb__noise_force_white_local : emb__noise_force_white;
    case embNoiseAlgorithm_simplex: return local ? emb__noise_force_simplex_local : emb__noise_force_simplex;
    case embNoiseAlgorithm_curl: return local ? emb__noise_force_curl_local : emb__noise_force_curl;
    case embNoiseAlgorithm_value: return local ? emb__noise_force_value_local : emb__noise_force_value;
    // An unknown algorithm gives null, and run_noise then adds nothing.
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Kernels

namespace {

// The shared radial records (Vortex, Attract, Shockwave) at setup->position.
void shared_radial(const emb_motion_setup *setup, __m128 f[3]) {
  const emb_force_job &job = setup->forces;
  static const uint32_t order[3] = {embForceKind_vortex, embForceKind_attract, embForceKind_shockwave};
  for (uint32_t kind : order) {
    // Stops at location_first, because the records from there to the end of the kind need location
    // data and belong to emb__apply_forces.
    for (uint32_t r = job.first[kind]; r < job.location_first[kind]; ++r) {
      const emb_force_lanes *record = &job.records[r];
      if (kind == embForceKind_vortex)
        emb__vortex_force_lanes(record, setup->position, record->cosines, record->sines, f);
      else if (kind == embForceKind_attract)
        emb__attract_force_lanes(record, setup->position, f);
      else
        emb__shockwave_force_lanes(record, setup->position, record->value1, f);
    }
  }
}

void run_noise(const emb_control_context *ctx, emb_motion_setup *setup, uint32_t slot, bool local,
               const emb_noise_lanes *locations, __m128 f[3]) {
  const emb_force_job &job = setup->forces;
  if (job.count[embForceKind_noise] == 0) return;
  // Set-up lets one Noise force through at most, so the first record is the only one.
  const emb_force_lanes *record = &job.records[job.first[embForceKind_noise]];
  if (emb_noise_kernel kernel = emb__noise_kernel(record->algorithm, local))
    kernel(ctx, setup, record, slot, locations, f);
}

}  // namespace

// Leaves out per-location records, including wind with a location delay, so it suits set-ups that
// have none. The result replaces setup->force instead of adding to it.
void emb__apply_simple_forces(const emb_control_context *ctx, emb_motion_setup *setup, uint32_t slot) {
  __m128 f[3] = {setup->constant_force[0], setup->constant_force[1], setup->constant_force[2]};
  if (setup->flags & embMotion_has_forces) {
    if (setup->flags & embMotion_shared_radial) shared_radial(setup, f);
    run_noise(ctx, setup, slot, false, nullptr, f);
  }
  for (int i = 0; i < 3; ++i) setup->force[i] = f[i];
}

void emb__apply_forces(const emb_control_context *ctx, emb_motion_setup *setup, uint32_t slot) {
  __m128 f[3] = {setup->constant_force[0], setup->constant_force[1], setup->constant_force[2]};
  if (!(setup->flags & embMotion_has_forces)) {
    for (int i = 0; i < 3; ++i) setup->force[i] = f[i];
    return;
  }
  if (setup->flags & embMotion_shared_radial) shared_radial(setup, f);

  emb_force_job &job = setup->forces;
  emb_noise_lanes locations;
  // Without a store these defaults stand: the local position is the particle's own and no lane is
  // masked, so the local noise kernel gives the same result as the shared one.
  for (int i = 0; i < 3; ++i) locations.local[i] = setup->position[i];
  locations.live = all_ones();
  locations.reached = all_ones();
  const emb_spawn_location_store *store = job.store;
  if (store) {
    // 1. Each lane's location: position, rotation, age.
    const uint32_t *handles = static_cast<const uint32_t *>(ctx->streams->stream[embParticleStream_location_link]);
    const bool rotations = (store->flags & embStoreFlag_rotations) != 0;
    alignas(16) float lx[4] = {}, ly[4] = {}, lz[4] = {}, age[4] = {};
    // Lanes without a location keep the identity rotation, so the turns below leave them unchanged
    // instead of collapsing them to zero.
    alignas(16) float qw[4] = {1, 1, 1, 1}, qx[4] = {}, qy[4] = {}, qz[4] = {};
    alignas(16) uint32_t live[4] = {};
    uint32_t live_count = 0;
    for (uint32_t l = 0; l < 4; ++l) {
      // A missing link stream gives an index of 0xFFFFF, which fails the range test unless the
      // store is larger than that.
      const uint32_t handle = handles ? handles[slot + l] : 0xFFFFFFFFu;
      const uint32_t index = handle & kLocationIndexMask;
      if (index >= store->runtime.size) continue;
      const emb_spawn_location_runtime &location = store->runtime.data[index];
      // The generation tells a location from a later one that reuses its index. A particle with an
      // old handle counts as having no location instead of following the newcomer.
      if (!(location.flags & embRuntimeLocation_live) ||
          (location.generation & kLocationGenerationMask) != (handle >> 20))
        continue;
      live[l] = 0xFFFFFFFFu;
      live_count += 1;
      lx[l] = location.position[0];
      ly[l] = location.position[1];
      lz[l] = location.position[2];
      age[l] = float(location.age);
      if (rotations) {
        float q[4];
        // This quaternion comes out as x, y, z, w, with the scalar last, while the lane arrays and
        // the stage's other rotations put w first.
        emb__unpack_quaternion(location.rotation, q);
        qx[l] = q[0];
        qy[l] = q[1];
        qz[l] = q[2];
        qw[l] = q[3];
      }
    }
    locations.live = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i *>(live)));
    // 2. Location age for delays.
    __m128 b = _mm_max_ps(sub(_mm_load_ps(age), splat(job.spawn_delay)), _mm_setzero_ps());
    // The same folding as in emb__force_activity_at_locations, done on lanes: age 2350 with a
    // spawn delay of 100 and a loop of 1000 becomes 250.
    if (job.loop_length > 0.0f)
      b = sub(b, mul(_mm_floor_ps(mul(b, splat(job.inverse_loop_length))), splat(job.loop_length)));
    // 3. Position in location space.
    const bool own_space = !job.no_own_space;
    const bool turn = own_space && rotations;
    const __m128 q[4] = {_mm_load_ps(qw), _mm_load_ps(qx), _mm_load_ps(qy), _mm_load_ps(qz)};
    if (own_space) {
      const __m128 d[3] = {sub(setup->position[0], _mm_load_ps(lx)), sub(setup->position[1], _mm_load_ps(ly)),
                           sub(setup->position[2], _mm_load_ps(lz))};
      __m128 r[3] = {d[0], d[1], d[2]};
      // The conjugate undoes the location's rotation, so the force sees the particle as if its
      // location were unturned.
      if (turn) {
        const __m128 negate = splat(-0.0f);
        const __m128 conjugate[4] = {q[0], _mm_xor_ps(q[1], negate), _mm_xor_ps(q[2], negate),
                                     _mm_xor_ps(q[3], negate)};
        emb__rotate_by_lane_quaternions(conjugate, d, r);
      }
      for (int i = 0; i < 3; ++i) locations.local[i] = add(r[i], splat(job.emitter_offset[i]));
    }
    // 4. Per-location Wind: where the location's age reached the delay, and
    // where there is no location.
    for (uint32_t r = job.first[embForceKind_wind]; r < job.first[embForceKind_wind] + job.count[embForceKind_wind];
         ++r) {
      const emb_force_lanes &record = job.records[r];
      // Lanes without a live location take the wind at once, since they have no age to wait for.
      // Radial forces do the opposite and are masked off in those lanes.
      const __m128 mask = _mm_or_ps(_mm_cmpge_ps(b, splat(record.delay)), _mm_andnot_ps(locations.live, all_ones()));
      for (int i = 0; i < 3; ++i) f[i] = add(f[i], _mm_and_ps(record.wind[i], mask));
    }
    // 5 and 7. Per-location radial forces, summed apart in location space.
    if ((setup->flags & embMotion_location_radial) && live_count > 0) {
      // Kept apart from f because these forces are still in location space. One turn of the sum
      // then serves all records, and the shared forces are not turned with it.
      __m128 sum[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
      static const uint32_t order[3] = {embForceKind_vortex, embForceKind_attract, embForceKind_shockwave};
      for (uint32_t kind : order) {
        for (uint32_t r = job.location_first[kind]; r < job.first[kind] + job.count[kind]; ++r) {
          const emb_force_lanes *record = &job.records[r];
          __m128 g[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
          if (kind == embForceKind_vortex) {
            __m128 cosines[3] = {record->cosines[0], record->cosines[1], record->cosines[2]};
            __m128 sines[3] = {record->sines[0], record->sines[1], record->sines[2]};
            if (record->flags & embForceLane_fluctuation) {
              // Lanes without a location keep zero waves, which gives a wobble factor of 1; the
              // sum is masked for them at the end.
              alignas(16) float bl[4], c[3][4] = {}, s[3][4] = {};
              _mm_store_ps(bl, b);
              for (uint32_t l = 0; l < 4; ++l) {
                if (!live[l]) continue;
                float cl[3], sl[3];
                // Reading handles without a null test is sound because a lane is live only if the
                // link stream was there. The age passed is the folded one, so the wobble restarts
                // with the loop.
                emb__location_vortex_fluctuation(record, &job.wave_cache[r], handles[slot + l], bl[l], cl, sl);
                for (int k = 0; k < 3; ++k) c[k][l] = cl[k], s[k][l] = sl[k];
              }
              for (int k = 0; k < 3; ++k) cosines[k] = _mm_load_ps(c[k]), sines[k] = _mm_load_ps(s[k]);
            }
            emb__vortex_force_lanes(record, locations.local, cosines, sines, g);
          } else if (kind == embForceKind_attract) {
            emb__attract_force_lanes(record, locations.local, g);
          } else {
            // Before the delay the ring radius is negative, so the profile mask already gives zero
            // and no delay test is needed.
            const __m128 ring = add(mul(record->value1, b), record->value2);
            emb__shockwave_force_lanes(record, locations.local, ring, g);
            // Stops lanes whose ring has passed its largest radius, which is what reach holds for
            // a per-location Shockwave.
            const __m128 within = _mm_cmple_ps(ring, record->reach);
            for (int i = 0; i < 3; ++i) g[i] = _mm_and_ps(g[i], within);
          }
          if (record->flags & embForceLane_location_delay) {
            const __m128 reached = _mm_cmpge_ps(b, splat(record->delay));
            for (int i = 0; i < 3; ++i) g[i] = _mm_and_ps(g[i], reached);
          }
          for (int i = 0; i < 3; ++i) sum[i] = add(sum[i], g[i]);
        }
      }
      // With four live lanes and no rotation there is nothing to turn back or mask. Otherwise the
      // sum returns to particle space, and lanes without a location are cleared, as their local
      // position means nothing.
      if (!(live_count == 4 && !turn)) {
        if (turn) {
          __m128 back[3];
          emb__rotate_by_lane_quaternions(q, sum, back);
          for (int i = 0; i < 3; ++i) sum[i] = back[i];
        }
        for (int i = 0; i < 3; ++i) sum[i] = _mm_and_ps(sum[i], locations.live);
      }
      for (int i = 0; i < 3; ++i) f[i] = add(f[i], sum[i]);
    }
    // The delay of a per-location Noise record.
    if (job.count[embForceKind_noise]) {
      const emb_force_lanes &record = job.records[job.first[embForceKind_noise]];
      // Lanes without a location have a folded age of 0 here, so unlike with wind a positive delay
      // holds the noise back for them.
      locations.reached = _mm_cmpge_ps(b, splat(record.delay));
    }
  }
  // 6. Noise at the particle's own position.
  run_noise(ctx, setup, slot, true, &locations, f);
  for (int i = 0; i < 3; ++i) setup->force[i] = f[i];
}
