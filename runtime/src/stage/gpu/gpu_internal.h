// Internal view of the GPU emitters of a stage: the per-tick records of each
// GPU emitter (tick records, spawn blocks, CPU spawn records, force records),
// the pack jobs that copy CPU-spawned particles out of their banks, the
// retirement bookings of the rings, the draw order and draw ranges, dropped
// spawns and their tips, and the fetch that hands it all to the renderer.
//
// The tick calls emb__record_gpu_groups after its spawn jobs and
// emb__layout_gpu_groups after its control phase; the spawn set-up asks
// emb__spawns_on_gpu and emb__gpu_take_spawn whether a spawn runs on the GPU
// and calls emb__gpu_drop_spawns when a ring is full.
//
// Records written here accumulate from tick to tick until a fetch
// (emb_GetGPUParticleFrame) marks the stage fetched; the next tick empties
// them before it records anew.
#pragma once

#include <cstdint>

#include "emberloom/gpu_particles.h"
#include "stage/stage_internal.h"

// Records and counts of one GPU spawn block in the 64-byte record array: the
// 320-byte spawn block (five records), then one location spawn record per
// location run.
inline constexpr uint32_t emb_gpu_spawn_block_records = 5;

// Ticks recorded without a fetch before the stage says so once.
inline constexpr uint32_t emb_gpu_unfetched_tick_tip = 600;

// Force record word 0: the kind or-ed with these.
enum : uint32_t {
  embGpuForce_bezier = 0x100,  // the profile curve in words 12-15 is a Bezier curve
  embGpuForce_noise_profile = 0x200,  // a Noise record carries its profile curve
  embGpuForce_motion = 0x400,  // a motion (wobble) record follows
  embGpuForce_per_location = 0x800,  // decided per spawn location
  embGpuForce_timed_wind = 0x1000,  // gated by time per location; start time in word 3
};
// Bits 16 to 23 of word 0 hold the easing type of the profile curve (records
// that carry one), so that the shader eases the curve as the CPU does.
inline constexpr uint32_t embGpuForce_easing_shift = 16;
inline constexpr uint32_t embGpuForce_easing_mask = 0xFF0000;

// Emitter record flags (emb_gpu_emitter_record::flags).
enum : uint32_t {
  embGpuEmitterRecord_double_buffered = 0x1,
  embGpuEmitterRecord_align_1 = 0x2,
  embGpuEmitterRecord_align_2 = 0x4,
  embGpuEmitterRecord_random_color = 0x8,
  embGpuEmitterRecord_lifetime_uniform_size = 0x10,
  embGpuEmitterRecord_base_uniform_size = 0x20,
  embGpuEmitterRecord_isolated_out = 0x40,  // property flag "isolated_out"
  embGpuEmitterRecord_spin_roll = 0x80,  // derived control flag: spin about the view axis
  embGpuEmitterRecord_spin_3d = 0x100,  // derived control flag: spin in three axes
  embGpuEmitterRecord_billboard_free = 0x200,  // simulation flag: billboard option 1 or 3
  embGpuEmitterRecord_relative_angle = 0x400,  // simulation flag: "relative_angle" with billboard option 0 or 1
  embGpuEmitterRecord_play_once = 0x800,
  embGpuEmitterRecord_reverse = 0x1000,
  embGpuEmitterRecord_drag_variation = 0x2000,
  embGpuEmitterRecord_relative_locations = 0x4000,
  embGpuEmitterRecord_relative_store_rotations = 0x10000,
  embGpuEmitterRecord_align_1_relative = 0x20000,
  embGpuEmitterRecord_noise = 0x40000,  // bits 19-21: the noise algorithm - 1
  embGpuEmitterRecord_noise_speed_bias = 0x400000,
  embGpuEmitterRecord_location_forces = 0x800000,
  embGpuEmitterRecord_absolute_store_rotations = 0x1000000,
};

// ---------------------------------------------------------------------------
// Per tick (stage/gpu/gpu_groups.cpp)

// The tick's records of every GPU emitter (after the spawn jobs) and the
// per-layer draw ranges (after the control phase).
void emb__record_gpu_groups(emb_stage *stage);
void emb__layout_gpu_groups(emb_stage *stage);
// The spawn set-up: whether this tick's spawn runs on the GPU, turning the
// grid cursor into the work's start index, and handing the spawn to the GPU
// (true when the GPU took it).
bool emb__spawns_on_gpu(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter);
void emb__gpu_grid_start_index(emb_spawn_work *work);
bool emb__gpu_take_spawn(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter);

// Pack job of one emb_gpu_group: copies the emitter's new CPU particles
// (those without particle flag 0x200) into 112-byte spawn records from the
// GPU emitter's first spawn record on (at most its pack count; records it
// has no particle for are zeroed), books their retirement when the group
// says so, and empties the bank.
void emb__pack_gpu_group(emb_work_queue *queue, void *group);

// Reserves the spawn block of a GPU-side spawn (5 + location runs records at
// the end of the 64-byte array, tweak records after them) and fills it.
// *first_index gets the block's first record; returns the longest particle
// life (at least 1 ms) and stores the shortest in *shortest.
float emb__record_gpu_spawn(emb_stage *stage, emb_emitter_instance *emitter, emb_spawn_work *work,
                            uint32_t *first_index, float *shortest);

// Books the retirement of the particles the emitter's bank held before this
// tick's spawn plus the new ones: one batch for all when their ages lie
// within a tick of each other, else batches of ceil(count / 16). Particles
// flagged 0x200 are skipped. Returns the particles booked.
uint32_t emb__book_bank_retirement(emb_stage *stage, emb_gpu_emitter *gpu, uint32_t bank);

// Appends the emitter's force records of this tick to the 64-byte array and
// sets the tick record's force count.
void emb__record_gpu_forces(emb_stage *stage, emb_emitter_instance *emitter, const emb_emitter_properties *properties,
                            emb_gpu_tick_record *tick);

// Rebuilds the sorted list of GPU emitters (key layer << 32 | order key,
// equal keys by record index) and clears stage flag 0x8.
void emb__order_gpu_groups(emb_stage *stage);

// Drag factors of a tick of t seconds for drag d and drag variation v:
// out[0] = F(d), out[1] = G(d), out[2] = F(d + v) - F(d), out[3] = G(d + v) -
// G(d) (0 and 0 when v <= 0), with F(k) = 1 - e^(-k t), G(k) = F(k) / k for
// k > 0, F = 0 and G = t otherwise.
void emb__gpu_drag_factors(float d, float v, float t, float out[4]);

// ---------------------------------------------------------------------------
// Dropped spawns

// The updates per second a GPU emitter's ring was sized for: the parent
// effect's sizing rate when above 0, else the runtime's.
float emb__gpu_sizing_update_rate(const emb_effect_descriptor *emitter);
// True when a full ring is explained by an update longer than the ring was
// sized for (never for an explicit capacity, nor with more locations playing
// than the ring was sized for).
bool emb__gpu_drop_from_long_update(const emb_effect_descriptor *emitter, uint32_t locations_playing, double tick_ms);
// Accounts `excess` spawns the emitter's full ring could not take: its and
// the stage's dropped totals, its longest dropping update, and the first
// time one of the drop tips. Nothing for an emitter without a ring.
void emb__gpu_drop_spawns(emb_stage *stage, emb_emitter_instance *emitter, const emb_spawn_work *work, uint32_t excess);

// ---------------------------------------------------------------------------
// The fetch (stage/gpu/gpu_frame.cpp)

// Copies a spawn-location store into the fetch's 32-byte location records
// once per fetch; the store remembers its first record.
void emb__record_gpu_locations(emb_stage *stage, emb_spawn_location_store *store);

// The byte layout of a frame with E emitter records, R 64-byte records, L
// location records and S spawn records (the frame's offsets, element indexes
// and total).
void emb__layout_gpu_frame(emb_gpu_particle_frame *frame, uint64_t emitters, uint64_t records, uint64_t locations,
                           uint64_t spawns);

// ---------------------------------------------------------------------------
// The GPU-facing records are byte layouts a renderer uploads as they are.

#include <cstddef>

static_assert(sizeof(emb_gpu_tick_record) == 64 && offsetof(emb_gpu_tick_record, first_spawn_data) == 12 &&
                  offsetof(emb_gpu_tick_record, tick_ms) == 16 && offsetof(emb_gpu_tick_record, overall_scale) == 24 &&
                  offsetof(emb_gpu_tick_record, drag_kept) == 32 &&
                  offsetof(emb_gpu_tick_record, drag_distance_variation) == 44 &&
                  offsetof(emb_gpu_tick_record, first_force) == 48 && offsetof(emb_gpu_tick_record, gpu_spawn) == 56 &&
                  offsetof(emb_gpu_tick_record, ms_to_last_tick) == 60,
              "GPU tick record layout");
static_assert(sizeof(emb_gpu_spawn_record) == 112 && offsetof(emb_gpu_spawn_record, zero) == 12 &&
                  offsetof(emb_gpu_spawn_record, velocity) == 16 && offsetof(emb_gpu_spawn_record, age) == 28 &&
                  offsetof(emb_gpu_spawn_record, uid) == 32 && offsetof(emb_gpu_spawn_record, direction) == 40 &&
                  offsetof(emb_gpu_spawn_record, weight) == 48 && offsetof(emb_gpu_spawn_record, size) == 52 &&
                  offsetof(emb_gpu_spawn_record, intensity) == 60 && offsetof(emb_gpu_spawn_record, roll) == 68 &&
                  offsetof(emb_gpu_spawn_record, spin) == 72 && offsetof(emb_gpu_spawn_record, birth_frame) == 84 &&
                  offsetof(emb_gpu_spawn_record, location_link) == 88 &&
                  offsetof(emb_gpu_spawn_record, location_tweak) == 92 && offsetof(emb_gpu_spawn_record, noise) == 96,
              "GPU spawn record layout");
static_assert(sizeof(emb_gpu_location_record) == 32 && offsetof(emb_gpu_location_record, handle) == 12 &&
                  offsetof(emb_gpu_location_record, rotation) == 16 && offsetof(emb_gpu_location_record, age) == 24 &&
                  offsetof(emb_gpu_location_record, flags) == 28,
              "GPU location record layout");
static_assert(
    sizeof(emb_gpu_emitter_record) == 128 && offsetof(emb_gpu_emitter_record, slots_to_simulate) == 20 &&
        offsetof(emb_gpu_emitter_record, flags) == 24 && offsetof(emb_gpu_emitter_record, properties_word) == 32 &&
        offsetof(emb_gpu_emitter_record, spawned_since_fetch) == 48 &&
        offsetof(emb_gpu_emitter_record, intensity) == 52 && offsetof(emb_gpu_emitter_record, roll_2d) == 68 &&
        offsetof(emb_gpu_emitter_record, first_location) == 72 && offsetof(emb_gpu_emitter_record, rotation) == 80 &&
        offsetof(emb_gpu_emitter_record, spawn_offset) == 96 && offsetof(emb_gpu_emitter_record, noise_bias) == 108 &&
        offsetof(emb_gpu_emitter_record, override_word) == 116 && offsetof(emb_gpu_emitter_record, delay) == 120 &&
        offsetof(emb_gpu_emitter_record, loop_length) == 124,
    "GPU emitter record layout");
static_assert(sizeof(emb_gpu_record) == 64, "GPU records are 64 bytes");
static_assert(offsetof(emb_gpu_particle_frame, emitter_count) == 40 &&
                  offsetof(emb_gpu_particle_frame, layer_first_instance) == 68 &&
                  offsetof(emb_gpu_particle_frame, total_bytes) == 104 &&
                  offsetof(emb_gpu_particle_frame, records_element) == 136,
              "GPU particle frame layout");
static_assert(sizeof(emb_retire_batch) == 16 && offsetof(emb_retire_batch, count) == 8 &&
                  offsetof(emb_retire_batch, spread) == 12,
              "retire batch layout");
static_assert(sizeof(emb_gpu_group) == 16, "GPU groups are a stage pointer and two words");
