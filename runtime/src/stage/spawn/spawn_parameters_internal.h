// Generated spawn parameters: one tick's spawning of an emitter described by
// its 320-byte emb_spawn_parameters (stage/spawn/emission_internal.h), one 64-byte
// location record per user spawn location run (and a 64-byte tweak record
// for a location with tweaks or a shape scale), and the 112-byte generated
// particle that a (parameters, index) pair turns into.
//
// A generated particle depends on nothing but the records and its index:
// every random choice hashes the particle's seed word (emb__particle_seed_word
// of the parameters' seed and the index), so the same records and index give
// the same bytes on every call and on every thread. GPU emitters place the
// records in the stage's GPU data for the GPU to evaluate the same way; the
// CPU evaluates them for emitters that spawn at user spawn locations with a
// simple shape (emb__spawn_particle_generated).
#pragma once

#include <cstdint>

#include "stage/spawn/emission_internal.h"
#include "stage/stage_internal.h"

// Flags of emb_spawn_parameters::flags (those the shape sampling reads are
// in stage/spawn/emission_internal.h).
enum : uint32_t {
  embSpawnParam_relative = 0x1,
  embSpawnParam_random_color = 0x2,
  embSpawnParam_random_start_frame = 0x4,  // images of more than one frame only
  embSpawnParam_uniform_size = 0x8,  // base_uniform_size
  embSpawnParam_angles_3d = 0x10,  // pitch and yaw as well as roll
  embSpawnParam_fixed_angle_x = 0x20,  // the angle is its full range, not a random part of it
  embSpawnParam_fixed_angle_y = 0x40,
  embSpawnParam_fixed_angle_z = 0x80,
  embSpawnParam_relative_angle = 0x100,  // a location's rotation is added to the angles
  embSpawnParam_spread_cone = 0x200,
  embSpawnParam_noise = 0x400,
  embSpawnParam_noise_or_randomness = 0x800,
  embSpawnParam_user = 0x1000,  // emission type user
  embSpawnParam_emission_steps = 0x100000,
  embSpawnParam_roll_steps = 0x200000,
};

// Hashed channels of a generated particle (the shape channels are in
// stage/spawn/emission_internal.h).
enum : uint32_t {
  embChannel_life = 0x51A70001,
  embChannel_random_color = 0x51A70002,
  embChannel_start_frame = 0x51A70003,
  embChannel_width = 0x51A70004,
  embChannel_height = 0x51A70005,
  embChannel_weight = 0x51A70006,
  embChannel_roll_spin = 0x51A70007,
  embChannel_pitch_spin = 0x51A70008,
  embChannel_yaw_spin = 0x51A70009,
  embChannel_angle_x = 0x51A7000A,
  embChannel_angle_y = 0x51A7000B,
  embChannel_angle_z = 0x51A7000C,
  embChannel_splatter_height = 0x51A7000D,
  embChannel_splatter_angle = 0x51A7000E,
  embChannel_splatter_radius = 0x51A7000F,
  embChannel_noise_x = 0x51A70012,
  embChannel_noise_y = 0x51A70013,
  embChannel_noise_z = 0x51A70014,
};

// Step counts are kept in 16 bits each.
inline constexpr uint32_t emb_max_spawn_steps = 65535;

// Location record of one location run (64 bytes).
struct emb_spawn_location_record {
  uint32_t handle;  // 0: generation << 20 | index
  uint32_t running;  // 4: particles of the work before this run
  uint32_t count;  // 8: particles of the run
  int32_t minus_one;  // 12: -1
  float position[3];  // 16: location position + run offset
  uint32_t flags;  // 28: embSpawnLocationRecord_*
  float previous_position[3];  // 32
  float angle;  // 44: 2 atan2(x, w) of the orientation (flag 0x1)
  uint64_t rotation;  // 48: packed orientation
  uint32_t user_value;  // 56
  uint32_t run_word;  // 60: the run's fourth word
};
static_assert(sizeof(emb_spawn_location_record) == 64, "location records are 64 bytes");

enum : uint32_t {
  embSpawnLocationRecord_oriented = 0x1,  // the location has an orientation
  embSpawnLocationRecord_life = 0x2,  // its life multiplier differs from 1
};

// Tweak record of a location with tweak values or a shape scale (64 bytes):
// the twelve tweak values of the location (the height replaced by the width
// for uniform-size emitters), the life value replaced by the reciprocal of
// the life multiplier.
struct emb_spawn_tweak_record {
  float width;  // 0
  float height;  // 4
  float velocity;  // 8
  float inverse_life;  // 12: 1 / life multiplier (FLT_MAX when it is not above 0)
  float spin;  // 16
  float intensity;  // 20
  float splatter;  // 24
  float weight;  // 28
  float noise_offset;  // 32
  float shape_scale[3];  // 36
  uint32_t unused[4];  // 48: 0
};
static_assert(sizeof(emb_spawn_tweak_record) == 64, "tweak records are 64 bytes");

// One generated particle (112 bytes; the layout of emb_gpu_spawn_record).
struct emb_generated_particle {
  float position[3];  // 0
  float zero_12;  // 12
  float velocity[3];  // 16
  float age;  // 28: offset within the tick, ms
  uint32_t seed_word;  // 32
  float inverse_life;  // 36
  uint32_t direction;  // 40: packed 10-10-10
  float multiplier;  // 44: the parameters' multiplier x the location's velocity tweak
  float weight;  // 48
  float width;  // 52
  float height;  // 56
  float intensity;  // 60: the location's sixth tweak value (1 without one)
  float random_color;  // 64: 0 without random colour
  uint32_t angles;  // 68: 3D: three 10-bit fields of turns; 2D: the roll angle's bits
  float spin[3];  // 72: roll, pitch, yaw
  float zero_84;  // 84
  uint32_t location;  // 88: the location handle's low word
  uint32_t user_value;  // 92
  float noise[3];  // 96
  float noise_resolution;  // 108: the noise resolution term (flag 0x800), else 0
};
static_assert(sizeof(emb_generated_particle) == 112, "generated particles are 112 bytes");
static_assert(sizeof(emb_generated_particle) == sizeof(emb_gpu_spawn_record),
              "generated particles are what the GPU spawn records hold");

// What emb__generate_spawn_record knows about the particle's location run.
struct emb_spawn_location_info {
  const emb_spawn_location_record *location;  // null: no location
  const emb_spawn_tweak_record *tweaks;  // null: no tweaks
  uint32_t first_index;  // index of the first particle (used without a location; else the record's)
  uint32_t count;  // particles spawned (used without a location; else the record's)
  emb_step_context steps;  // where emission and roll steps start counting
};

// Fills the parameters of one emitter's spawns this tick from the work, the
// emitter, its properties, spawn controls and graphs (sampled at the
// emitter's current time). Returns the flags word.
uint32_t emb__fill_gpu_spawn_block(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter,
                                   emb_spawn_parameters *out);

// Fills the location record of one run (running = the particles before it)
// and, when the location has tweak values or a shape scale, the tweak
// record. True when it wrote the tweak record.
bool emb__fill_gpu_location_spawn(const emb_spawn_work *work, const emb_location_run *run, uint32_t running,
                                  emb_spawn_location_record *out_location, emb_spawn_tweak_record *out_tweaks);

// The velocity's own random value of seed word e, in [-1, 1):
// c = ((e >> 15) ^ 0x4A8B ^ e ^ 0x2545F491) x 0x85EBCA6B, c ^= c >> 13,
// c x= 0xC2B2AE35, signed (c ^ (c >> 16)) x 2^-31.
float emb__spawn_velocity_value(uint32_t e);

// Particle `index` of the parameters: writes the generated particle and (when
// out_start_frame is given) its image start frame. Returns the user value.
uint32_t emb__generate_spawn_record(const emb_spawn_parameters *params, const emb_spawn_location_info *location,
                                    uint32_t index, emb_generated_particle *out, float *out_start_frame);
