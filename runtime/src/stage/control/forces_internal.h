// Forces of particle emitters: preparing a force for an emitter and a tick,
// the CPU force kernels of the control jobs, path and line motion, and the
// one-time turn of an emitter towards the stage camera.
//
// An emitter carries up to eight forces (emb_emitter_properties::forces):
// Wind, Attract, Vortex, Shockwave and Noise. Preparation reduces a force to
// constants for one emitter and one tick (emb_prepared_force); the CPU
// control jobs turn those into four-lane records (emb_force_lanes) kept in
// the job's motion set-up, and the GPU force records of GPU emitters and
// ribbons are written from the same prepared values.
//
// Spaces: a force's origin, axis and wind direction are given in world space
// (space 0), in the effect's frame (1) or in the emitter's frame (2).
// "Particle space" is world space, or the emitter's own frame for emitters
// whose particles are relative (their positions are kept relative to the
// emitter, unscaled). A rotation "by q" is emb__rotate_by_quaternion(q, v).
//
// Wobble (the Vortex fluctuation): three harmonics k = 0, 1, 2 whose
// frequencies grow from the octave count n (the force's lobes; 0 acts as 1,
// above 8 as 8); the swirl of a particle at angle a round the axis is scaled
// by 1 + sum_k (C_k cos((n + k) a) + S_k sin((n + k) a)).
#pragma once

#include <smmintrin.h>

#include <cstdint>

#include "emberloom/noise.h"
#include "stage/stage_internal.h"

struct emb_control_context;
struct emb_motion_setup;

// ---------------------------------------------------------------------------
// Preparation (per emitter and tick)

// The frame a force is prepared in, per emitter.
struct emb_force_context {
  const emb_stage *stage;
  const emb_emitter_instance *emitter;
  const emb_effect_instance *effect;
  emb_quaternion rotation;  // conjugate of the emitter's world rotation
  float scale;  // the caller's scale (the effect's overall scale)
  float strength_scale;  // 1 when relative, else scale
  float tick_seconds;  // stage tick length x 0.001
  bool relative;  // particles kept in the emitter's frame
};

// The wobble's harmonics. Phases in radians, frequencies in turns per second.
struct emb_wave_octaves {
  uint32_t count;  // octave count n, 1 to 8
  float half_period;  // half the tick length in seconds
  float phase[3];
  float frequency[3];
  float amplitude[3];
};

// Flags of a prepared force.
enum : uint32_t {
  embPreparedForce_bezier = 0x1,  // the profile graph samples through its handles
  embPreparedForce_wobble = 0x4,  // a Vortex with fluctuation above 0
};

// A force reduced to constants for one emitter and one tick. Positions and
// directions are in particle space.
struct emb_prepared_force {
  float origin[3];
  float time;  // the time it was prepared for (emitter age, ms)
  float reach;  // radius (thickness for a Shockwave) x strength scale
  float inverse_reach;
  float axis[3];  // Vortex: unit axis
  float basis[2][3];  // Vortex wobble: two unit vectors perpendicular to the axis
  emb_wave_octaves octaves;  // wobble harmonics (per-location forces evaluate them per location)
  float wave[6];  // whole-emitter wobble at `time`: three cosine, three sine coefficients
  const emb_graph *profile;  // the force's profile graph (falloff)
  uint32_t flags;  // embPreparedForce_*
  float ring_radius;  // whole-emitter Shockwave: (time - delay) x speed x 0.001 x strength scale
  float ring_speed;  // per-location Shockwave: speed x 0.001 x strength scale (per ms of location age)
  float ring_offset;  // per-location Shockwave: -ring_speed x delay
  float spawn_delay;  // the emitter's delay_spawning (ms), for location ages
  float loop_length;  // the emitter's loop_length (ms), 0 = no loop
  bool per_location;
};

// Fills the context: relative = the emitter has relative_position and (its
// emission type is not Spawn on Ribbon, or its state flag 0x80000000 is set);
// rotation = conjugate of the emitter's world rotation; strength scale = 1
// when relative, else scale; tick seconds = the stage's tick length x 0.001.
void emb__get_force_setup(const emb_stage *stage, const emb_emitter_instance *emitter, float scale,
                          emb_force_context *out);

// The force's origin in particle space: for the effect (1) or emitter (2)
// space rotated by that space's rotation, times scale, plus its world
// position; when relative it is then taken into the emitter's frame: (origin -
// emitter position) rotated by the inverse rotation, times 1 / scale (0 when
// scale is not above 0), minus the emitter's handle offset.
void emb__get_force_frame_position(float out[3], const emb_force *force, const emb_effect_instance *effect,
                                   const emb_emitter_instance *emitter, emb_quaternion inverse_rotation, bool relative,
                                   float scale);

// Turns a direction of the force's space into particle space (the space's
// rotation, then the context rotation when relative).
void emb__force_direction_to_particle_space(float out[3], const float direction[3], const emb_force *force,
                                            const emb_force_context *context);

// Prepares an Attract, Vortex or Shockwave force (or the falloff of a Noise
// force) at `time` ms of emitter age. False when the reach is not above 0,
// the force has no profile graph, a Vortex axis has no length, or a
// whole-emitter Shockwave's ring has grown past strength scale x radius.
bool emb__prepare_force(const emb_force *force, const emb_force_context *context, float time, bool per_location,
                        emb_prepared_force *out);

// The wobble's harmonics for a tick of `period` seconds.
void emb__init_wave_octaves(const emb_force *force, float period, emb_wave_octaves *out);
// Cosine (out[0..2]) and sine (out[3..5]) coefficients of the harmonics at t
// seconds: angle = 2 pi frac((t - half period) x f_k) + phase_k.
void emb__wave_octave_values(const emb_wave_octaves *octaves, float t, float out[6]);
// emb__init_wave_octaves and emb__wave_octave_values in one.
void emb__sample_wave_force(const emb_force *force, float t, float period, float out[6]);

// Wind: false when the direction has no length; else adds the unit
// direction, turned into particle space, times amount to vector.
bool emb__apply_directional_force(const emb_force *force, const emb_force_context *context, float amount,
                                  float vector[3]);

// Whether a delayed force acts at the live locations of a store: 2 at once
// for a force other than a Shockwave whose delay is not above 0. Otherwise
// each live location's age t = max(age - spawn delay, 0), wrapped by the loop
// length, is tested (Shockwave: 0 <= t x ring speed + ring offset <= reach;
// others: delay <= t): 0 when none is active (or no location is live), 1 as
// soon as active and inactive locations are mixed or any Shockwave location
// is active, 2 when all are active. `prepared` gives the spawn delay and loop
// length (and the ring terms for a Shockwave).
uint32_t emb__force_activity_at_locations(const emb_spawn_location_store *store, const emb_force *force,
                                          const emb_prepared_force *prepared);

// Fills the spawn delay and loop length of `out` from the context's emitter.
void emb__prepare_force_timing(const emb_force_context *context, emb_prepared_force *out);

// Motion-randomness waves: per axis a sine wave of its own frequency, offset
// and amplitude scrolled by time. `key` names the moment the values belong to.
struct emb_motion_randomness_settings {
  float frequency[3];
  float offset[3];
  float amplitude[3];
  uint64_t key;
};
struct emb_motion_randomness_cache {
  uint32_t enabled;
  uint32_t filled;
  uint64_t key;
  __m128 cosines[3];
  __m128 sines[3];
};
// Per axis i and lane: phase = frac(t f_i + offset_i + 0.5) - 0.5; the sine
// and cosine of 2 pi phase (by polynomials) times amplitude_i. With the cache
// enabled, a stored key equal to the settings' key returns the stored values,
// and new values are stored with the key.
void emb__motion_randomness_waves(const emb_motion_randomness_settings *settings, emb_motion_randomness_cache *cache,
                                  __m128 time, __m128 out_cosines[3], __m128 out_sines[3]);

// ---------------------------------------------------------------------------
// Emitter orientation

// Base angles (pitch, yaw, roll) that point along a direction: choices 4 and
// 5 set pitch and roll for the sign +1 and -1; choices 0 to 3 (any other
// value as 0) set yaw and pitch for the reference (1, 0), (-1, 0), (0, 1),
// (0, -1), keeping the stored roll.
void emb__direction_to_euler(const float direction[3], uint32_t choice, float angles[3]);
// Turns the angles so that a point at offset from the effect faces the stage
// camera: false (angles untouched) when the camera is at the point.
bool emb__face_point_to_camera(const emb_stage *stage, const emb_effect_instance *effect, const float offset[3],
                               float angles[3]);
// The emitter's pending turn towards the camera (its base position and base
// angles); true when done.
bool emb__face_emitter_to_camera(emb_stage *stage, emb_emitter_instance *emitter);

// ---------------------------------------------------------------------------
// CPU force records of a control job

// Flags of emb_motion_setup::flags set by the force set-up.
enum : uint32_t {
  embMotion_turbulence_bezier = 0x10,
  embMotion_turbulence_oscillator = 0x20,
  embMotion_resolution_bezier = 0x40,
  embMotion_resolution_oscillator = 0x80,
  embMotion_randomness_bezier = 0x100,
  embMotion_randomness_oscillator = 0x200,
  embMotion_speed_bias = 0x10000,
  embMotion_shared_radial = 0x100000,
  embMotion_location_radial = 0x200000,
  embMotion_location_noise = 0x400000,
  embMotion_location_delays = 0x800000,
};

// Flags of a force lane record.
enum : uint32_t {
  embForceLane_bezier = 0x1,  // the profile samples through its handles
  embForceLane_falloff = 0x2,  // Noise: falloff by distance from the centre
  embForceLane_fluctuation = 0x4,  // Vortex wobble
  embForceLane_location_delay = 0x8,  // acts only where the location's age reached the delay
};

inline constexpr uint32_t emb_force_kind_count = 5;

// One set-up force, every value broadcast to four lanes.
struct alignas(16) emb_force_lanes {
  __m128 axis[3];
  __m128 centre[3];
  __m128 strength;  // force strength x the effect's global noise
  __m128 inverse_radius;  // 1 / reach (1 / thickness for a Shockwave)
  __m128 value1;  // Vortex radial ratio; Shockwave ring radius (per location: ring rate)
  __m128 value2;  // Vortex axial ratio; per-location Shockwave ring offset
  __m128 reach;  // per-location Shockwave: the scaled radius
  __m128 reference[2][3];  // Vortex wobble reference directions
  __m128 cosines[3];  // whole-emitter wobble coefficients
  __m128 sines[3];
  __m128 wind[3];  // per-location Wind
  emb_wave_octaves octaves;  // per-location wobble
  const emb_graph *profile;
  emb_wide_easing_function profile_easing;
  uint32_t kind;
  uint32_t algorithm;  // Noise
  uint32_t flags;  // embForceLane_*
  float delay;  // ms, per-location delay
};

// The cache of one record's per-location wobble: the last location's terms.
struct emb_location_wave_cache {
  uint32_t handle;
  uint32_t valid;
  float cosines[3];
  float sines[3];
};

// The force records of a job, the lists by kind and the location data.
struct alignas(16) emb_force_job {
  emb_force_lanes records[emb_max_forces];
  emb_location_wave_cache wave_cache[emb_max_forces];
  uint32_t first[emb_force_kind_count];  // first record of each kind
  uint32_t location_first[emb_force_kind_count];  // first per-location record of each kind
  uint32_t count[emb_force_kind_count];  // records of each kind
  uint32_t total;
  const emb_spawn_location_store *store;  // the effect's store, null without one
  uint32_t no_own_space;  // 1 when particles are not taken into location space
  float emitter_offset[3];  // emitter position - its local offset
  float spawn_delay;
  float loop_length;
  float inverse_loop_length;  // 0 without a loop
  // Noise inputs.
  const emb_graph *turbulence;
  emb_wide_easing_function turbulence_easing;
  const emb_graph *resolution;
  emb_wide_easing_function resolution_easing;
  const emb_graph *randomness;
  emb_wide_easing_function randomness_easing;
  __m128 randomness_variation;  // variation_motion_randomness of this tick
  __m128 speed_bias[2];  // a = -max(b0, 0), b = b0
  __m128 scale;  // the job's overall scale
};

// The path-follow set-up of path and line motion.
struct alignas(16) emb_path_follow {
  __m128 length;  // path node count - 3
  __m128 size[3];  // the emitter's current width, height and depth
  __m128 handle[3];  // the emitter's handle offset
  __m128 looped;  // 0x100 in each lane
  const emb_emitter_instance *emitter;
  const emb_emitter_path *path;
  const float *points[3];  // the path's sampling points x, y, z
  uint32_t point_count;  // sampling points readable
  uint32_t radial;  // path_extrusion_type 0
  uint32_t rotate;  // simulation flag 0x8000000: rotate by the particle's orientation
};

// emb__setup_particle_forces, emb__apply_simple_forces and emb__apply_forces (declared
// with the control pipeline) fill these records and evaluate them.

// The noise kernels: add the record's noise force at setup->position to f.
// The _local forms measure the falloff in location space (`local`: the
// particle positions there, `live`: lanes with a live location) and apply the
// record's location delay (`reached`).
struct emb_noise_lanes {
  __m128 local[3];
  __m128 live;
  __m128 reached;
};
typedef void (*emb_noise_kernel)(const emb_control_context *ctx, const emb_motion_setup *setup,
                                 const emb_force_lanes *record, uint32_t slot, const emb_noise_lanes *locations,
                                 __m128 f[3]);
void emb__noise_force_white(const emb_control_context *, const emb_motion_setup *, const emb_force_lanes *, uint32_t,
                            const emb_noise_lanes *, __m128 f[3]);
void emb__noise_force_simplex(const emb_control_context *, const emb_motion_setup *, const emb_force_lanes *, uint32_t,
                              const emb_noise_lanes *, __m128 f[3]);
void emb__noise_force_curl(const emb_control_context *, const emb_motion_setup *, const emb_force_lanes *, uint32_t,
                           const emb_noise_lanes *, __m128 f[3]);
void emb__noise_force_value(const emb_control_context *, const emb_motion_setup *, const emb_force_lanes *, uint32_t,
                            const emb_noise_lanes *, __m128 f[3]);
void emb__noise_force_white_local(const emb_control_context *, const emb_motion_setup *, const emb_force_lanes *,
                                  uint32_t, const emb_noise_lanes *, __m128 f[3]);
void emb__noise_force_simplex_local(const emb_control_context *, const emb_motion_setup *, const emb_force_lanes *,
                                    uint32_t, const emb_noise_lanes *, __m128 f[3]);
void emb__noise_force_curl_local(const emb_control_context *, const emb_motion_setup *, const emb_force_lanes *,
                                 uint32_t, const emb_noise_lanes *, __m128 f[3]);
void emb__noise_force_value_local(const emb_control_context *, const emb_motion_setup *, const emb_force_lanes *,
                                  uint32_t, const emb_noise_lanes *, __m128 f[3]);
// The kernel of an algorithm (1 to 4), plain or per-location; null for 0 and
// unknown algorithms.
emb_noise_kernel emb__noise_kernel(uint32_t algorithm, bool local);

// The shared radial records' force at positions p (lanes), added to f: Vortex,
// Attract, Shockwave in that order, as the kernels evaluate them.
void emb__vortex_force_lanes(const emb_force_lanes *record, const __m128 p[3], const __m128 cosines[3],
                             const __m128 sines[3], __m128 f[3]);
void emb__attract_force_lanes(const emb_force_lanes *record, const __m128 p[3], __m128 f[3]);
void emb__shockwave_force_lanes(const emb_force_lanes *record, const __m128 p[3], __m128 ring_radius, __m128 f[3]);
// Speed bias of the noise force f by the velocity v.
void emb__noise_speed_bias_lanes(const emb_force_job *forces, const __m128 v[3], __m128 f[3]);

// Per-location wobble of a record for one location of the given age (ms):
// the cached terms when the cache names the same location, else computed and
// cached.
void emb__location_vortex_fluctuation(const emb_force_lanes *record, emb_location_wave_cache *cache, uint32_t handle,
                                      float age, float cosines[3], float sines[3]);

// ---------------------------------------------------------------------------
// Path and line motion

// emb__setup_path_follow fills emb_motion_setup::path_follow and
// emb__update_particles_path_motion runs the path traversal (ending,
// looping), path trajectory and line trajectory variants (both declared with
// the control pipeline).

// Lane positions of the path at path positions t (segments) for the lane
// group at `slot` (its extrusion stream 16 and orientation stream 13):
// Catmull-Rom point, extrusion, handle offset, optional rotation.
void emb__path_point_wide(const emb_control_context *ctx, const emb_path_follow *follow, uint32_t slot, __m128 t,
                          __m128 out[3]);
// The approximate atan2 of the radial extrusion, lane by lane.
__m128 emb__lane_atan2(__m128 z, __m128 x);
