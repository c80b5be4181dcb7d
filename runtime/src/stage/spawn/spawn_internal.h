// Spawn steps: the spawn job of one emitter fills every stream of the
// particles it starts this tick by running a fixed sequence of steps, each
// with its own generator (emission_internal.h, emb__init_step_random).
//
// Order (emb__run_spawn_steps): generated spawn (GPU emitters at user
// locations, then the callback, and stop); age and life; the spawn timers of a
// source's capture bank; user-location ages; the position step of the
// emission type (an unknown type has none); user-location shape scales;
// velocity scale; weight; the micro update (splatter, emission direction,
// impulse, depth list); noise or motion randomness; image frame, size, spin;
// user-location tweaks; the spawn callback.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "emberloom/math.h"
#include "stage/spawn/emission_internal.h"
#include "stage/stage_internal.h"

struct emb_work_queue;

enum : uint32_t {
  embSpawnStep_age = 2,
  embSpawnStep_image_frame = 3,
  embSpawnStep_size = 5,
  embSpawnStep_noise = 6,
  embSpawnStep_spin = 8,
  embSpawnStep_weight = 20,
  embSpawnStep_micro_update = 24,
};

// The packed direction (0, 1, 0).
inline constexpr uint32_t emb_packed_direction_up = 0x1FFFF9FF;

// The spawn job of one emitter (data: its emb_spawn_work). An emitter that
// spawns from another emitter (emission type 7) without a linked capture bank,
// or from another ribbon emitter (type 8) without a linked source, spawns
// nothing and its work's count becomes 0; any other runs its spawn steps.
void emb__do_spawn_work(emb_work_queue *queue, void *work);

// All steps for one work and its emitter; for a range's copy of the work
// (work->part), the steps of its particles only.
void emb__run_spawn_steps(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter);
// The steps one by one, in the order above, for any spawn (the caller
// holds the work's slot start).
void emb__run_spawn_steps_one_by_one(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter);
// The same steps for a plain point spawn, in one pass with one set-up
// (plain_spawns.cpp): a whole spawn of point or user emission without user
// locations, location source, laid-out directions, splatter or depth list.
// False (and nothing done) for any other spawn, which runs the steps one by
// one.
bool emb__run_plain_spawn_steps(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter);

// ---------------------------------------------------------------------------
// Ranges of one spawn (spawn_split.cpp)

// Advances a generator pair by n values (n steps of xorshift128+).
void emb__jump_spawn_random(uint64_t state[2], uint64_t n);
// The values per particle each draw kind takes in the work's spawn; false
// when one of its steps takes a number that varies, or carries other state
// from particle to particle that a range cannot start from: such a spawn is
// never split.
bool emb__spawn_draw_table(const emb_stage *stage, const emb_spawn_work *work, uint32_t draws[embSpawnDraws_count]);
// The ranges of at most part_size particles the spawn runs in as jobs of
// their own, with its draw table in `draws`; 0 when it runs as one job
// (small, not splittable, or the stage's whole_spawns is set). Depends on the
// work alone, never on workers.
uint32_t emb__spawn_part_count(const emb_stage *stage, const emb_spawn_work *work, uint32_t part_size,
                               uint32_t draws[embSpawnDraws_count]);
// Fills the job of the range [first, end) of the (not yet run) work, whose
// draw table emb__spawn_draw_table gave.
void emb__make_spawn_part(emb_spawn_part_job *job, const emb_spawn_work *work, uint32_t first, uint32_t end,
                          const uint32_t draws[embSpawnDraws_count]);
// For a range: skips the values of draw kind `kind` the particles before it
// take (nothing for a whole spawn).
inline void emb__skip_spawn_draws(uint64_t state[2], const emb_spawn_work *work, uint32_t kind) {
  if (work->part) emb__jump_spawn_random(state, uint64_t(work->part->draws[kind]) * work->part->first);
}
// For a range: the uid counter and depth entry at its first particle.
void emb__begin_spawn_part(emb_spawn_work *work);
// For a range: the work's pair at its first particle's emission direction,
// and after the micro update the pair the whole spawn leaves.
void emb__enter_spawn_part_direction(emb_spawn_work *work);
void emb__leave_spawn_part_direction(emb_spawn_work *work);

// The signed hash of a uid (itself emb__hash32 of the work's uid counter)
// that spreads a new particle's spawn impulse, and the same as a value in
// [-0.5, 0.5).
inline int32_t emb__spawn_impulse_hash(uint32_t uid) { return int32_t(emb__hash32(uid ^ 0x2545F491u)); }
inline float emb__spawn_impulse_random(uint32_t uid) { return float(emb__spawn_impulse_hash(uid)) * 0x1p-32f; }
// The work's emission type; a value outside the known range (a damaged
// library) counts as a point.
inline uint32_t emb__spawn_emission_type(const emb_spawn_work *work) {
  return work->emission_type <= embEmissionType_bitmap ? work->emission_type : uint32_t(embEmissionType_point);
}
// Effect multiplier k of the work (1 when the work carries none).
inline float emb__spawn_multiplier(const emb_spawn_work *work, uint32_t k) {
  return work->effect_state && k < 10 ? work->effect_state[k] : 1.0f;
}

// Attribute steps.
void emb__spawn_particle_age(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_image_frame(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_size(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_spin(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_velocity(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_weight(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_noise(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_motion_randomness(emb_work_queue *queue, emb_spawn_work *work);

// out = base width, base height, variation width, variation height. With
// steps_only, a graph the particle steps never read is left unsampled and
// its entry is 0: the height variation of a uniform size (one draw sizes
// both sides).
void emb__sample_spawn_size(float out[4], const emb_spawn_work *work, const emb_emitter_instance *emitter,
                            bool steps_only = false);
// out = base roll, pitch, yaw spin, then their variations. With steps_only,
// 2D particles (which turn about the view axis alone) get 0 for the pitch and
// yaw spins, whose graphs are left unsampled.
void emb__sample_spawn_spin(float out[6], const emb_spawn_work *work, const emb_emitter_instance *emitter,
                            bool steps_only = false);

// The laid-out emission of one particle when the emitter distributes its
// directions: an angle about the emission axis, two layout factors (ring and
// spiral: v = F v + G (cos a k + sin a (v x k)) with k the emission axis),
// the half spread of its jitter and whether the layout form applies (else a
// fan: v turned by a about k).
struct emb_emission_distribution {
  float angle;
  float factor_f;
  float factor_g;
  float half_spread;
  uint32_t layout;
};

// Division index of the n-th distributed particle: in order (1), back and
// forth over 2 x divisions - 2 steps (2), or a hashed permutation reseeded
// every full cycle from the cycle number and the salt (3).
uint32_t emb__distribution_index(uint32_t distribution, uint32_t n, uint32_t divisions, uint32_t salt);
// The record of the particle with running index n (emission settings of the
// properties, sampled range).
emb_emission_distribution emb__emission_distribution(const emb_emitter_properties *properties, float range, uint32_t n,
                                                     uint32_t salt);

// The cosines and sines of the sampled emission pitch and yaw, taken once for
// all the particles of a spawn. An angle of 0 (or -0) gives cosine 1 and sine
// the angle itself, which is what the calls return for it.
struct emb_emission_turn {
  float cos_pitch, sin_pitch;
  float cos_yaw, sin_yaw;
};
inline emb_emission_turn emb__emission_turn(float pitch, float yaw) {
  emb_emission_turn turn;
  if (pitch == 0.0f)
    turn.cos_pitch = 1.0f, turn.sin_pitch = pitch;
  else
    turn.cos_pitch = std::cos(pitch), turn.sin_pitch = std::sin(pitch);
  if (yaw == 0.0f)
    turn.cos_yaw = 1.0f, turn.sin_yaw = yaw;
  else
    turn.cos_yaw = std::cos(yaw), turn.sin_yaw = std::sin(yaw);
  return turn;
}

// Emission direction: base b turned by pitch (about x) then yaw (about y);
// point and user emitters with orient_to_camera swap the axes to (-y, z, -x);
// unless relative_position, turned by the emitter's world rotation. Inline:
// each spawn takes it at least once.
inline void emb__direction_from_pitch_yaw(emb_vec3 *out, const emb_emitter_instance *emitter, uint32_t emission_type,
                                          emb_vec3 b, const emb_emission_turn &turn,
                                          const emb_emission_distribution *distribution = nullptr) {
  const float cp = turn.cos_pitch, sp = turn.sin_pitch;
  const float cw = turn.cos_yaw, sw = turn.sin_yaw;
  const float y1 = b.y * cp - b.z * sp;
  const float z1 = b.z * cp + b.y * sp;
  emb_vec3 v{b.x * cw - z1 * sw, y1, b.x * sw + z1 * cw};
  if (distribution) {
    const emb_vec3 k{-cp * sw, -sp, cp * cw};
    const float ca = std::cos(distribution->angle), sa = std::sin(distribution->angle);
    if (distribution->layout) {
      const emb_vec3 vk{v.y * k.z - v.z * k.y, v.z * k.x - v.x * k.z, v.x * k.y - v.y * k.x};
      const float f = distribution->factor_f, g = distribution->factor_g;
      v = {f * v.x + g * (ca * k.x + sa * vk.x), f * v.y + g * (ca * k.y + sa * vk.y),
           f * v.z + g * (ca * k.z + sa * vk.z)};
    } else {
      const emb_vec3 kv{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
      v = {v.x * ca + kv.x * sa, v.y * ca + kv.y * sa, v.z * ca + kv.z * sa};
    }
  }
  if ((emission_type == embEmissionType_point || emission_type == embEmissionType_user) &&
      (emitter->emitter_flags & embEmitterFlag_orient_to_camera))
    v = {-v.y, v.z, -v.x};
  if (!(emitter->property_flags & embPropertyFlag_relative_position)) {
    emb__rotate_by_quaternion(
        &v, {emitter->rotation[0], emitter->rotation[1], emitter->rotation[2], emitter->rotation[3]}, v);
  }
  *out = v;
}

// The unit emission direction of one new particle from its local point p
// (a zero point takes fallback x the emitter size), the turn of the sampled
// pitch and yaw, and the sampled range (the spread draws from the work's own
// pair). Both Ways alternates inwards and outwards through the emitter's
// toggle.
void emb__get_emission_direction(emb_vec3 *out, emb_spawn_work *work, emb_emitter_instance *emitter,
                                 const emb_emission_turn &turn, float range, emb_vec3 point, emb_vec3 fallback,
                                 const emb_emission_distribution *distribution = nullptr);
// Normalised with the fast inverse square root (one Newton step).
inline emb_vec3 emb__fast_normalise(emb_vec3 v) {
  const float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
  if (!(l2 > 0.0f)) return v;
  uint32_t bits;
  std::memcpy(&bits, &l2, sizeof bits);
  bits = 0x5F3759DFu - (bits >> 1);
  float y;
  std::memcpy(&y, &bits, sizeof y);
  y = y * (1.5f - 0.5f * l2 * y * y);
  return {v.x * y, v.y * y, v.z * y};
}

// Micro update: splatter, emission direction, spawn impulse and depth list.
void emb__spawn_particle_micro_update(emb_work_queue *queue, emb_spawn_work *work);

// Steps of other areas, called when they are linked.
void emb__spawn_particle_generated(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_user_location_ages(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_user_locations(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_user_location_shape_scale(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_user_location_tweaks(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_other_emitter(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_other_emitter_single(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_other_ribbon_emitter(emb_work_queue *queue, emb_spawn_work *work);
