// Internal view of the stage: its records (the stage, effect and emitter
// instances, particle banks, ribbon buckets, GPU emitters, spawn-location
// stores and the job records of a tick) and the operations that create,
// admit to, clear and free it.
//
// Memory: every record is carved from the runtime allocator. The stage is one
// zero-filled block; its containers are plain structures (a zeroed container
// is empty), its locks and its update-thread control are constructed in place
// when it is created and destroyed when it is freed.
//
// Locks: the control lock (in `control`) is held only for short spans (the
// busy and recording tests); the update lock by the thread that runs the
// ticks; the effects lock while effects are admitted, retired or their banks
// dropped. Clearing, reclaiming, freeing and pruning wait until no recording
// owns the stage and no update runs; they take no lock of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "context/stage_control.h"
#include "emberloom/context.h"
#include "emberloom/paths.h"
#include "emberloom/stage.h"
#include "library/queries_internal.h"

struct emb_stage;
struct emb_work_queue;

inline constexpr emb_object_tag emb_stage_tag = emb__make_object_tag(emb_object_stage);  // 0x000171F8

inline constexpr uint32_t emb_stage_layers = 4;
inline constexpr float emb_tick_length_cap = 240.0f;
inline constexpr float emb_smallest_tick_lane = 1.1754944e-38f;

// ---------------------------------------------------------------------------
// Flag words

// Stage flags (emb_stage::flags).
enum : uint32_t {
  embStageFlag_updating = 0x1,  // emb__update_stage runs
  embStageFlag_spawning_disabled = 0x2,  // emb_DisableStageSpawning
  embStageFlag_gpu_resort = 0x8,  // the GPU emitter list changed and must be re-sorted
  embStageFlag_library_effects_removed = 0x10,  // a library was freed and its effects removed since the last tick
  embStageFlag_library_tip_printed = 0x20,  // the tip about that was printed
  embStageFlag_tick_scratch = 0x40,  // cleared at the end of every tick
  embStageFlag_grow_instances = 0x80,  // grow_instance_buffer
  embStageFlag_recording_loop = 0x200,  // set by sprite-data recording from its settings
  embStageFlag_synchronous_gpu = 0x1000,  // GPU pack jobs run inline
  embStageFlag_double_buffers = 0x2000,  // double_instance_buffers
  embStageFlag_recording = 0x4000,  // a sprite-data recording owns the stage
  embStageFlag_capture_arrays = 0x8000,  // recording capture arrays are allocated
  embStageFlag_effect_distance_order = 0x80000,  // effect_distance_order
  embStageFlag_live_ribbons = 0x100000,  // the last tick had live ribbons
  embStageFlag_spawn_location_tip = 0x200000,  // the emb_AddSpawnLocation tip was printed
  embStageFlag_warming = 0x800000,  // warm-up ticks run
  embStageFlag_no_output = 0x2000000,  // the running tick writes no sprites
  embStageFlag_last_no_output = 0x4000000,  // the last tick wrote no sprites
  embStageFlag_gpu_frame_fetched = 0x8000000,  // the GPU particle frame was fetched since the last tick
  embStageFlag_no_gpu_pool_tip = 0x20000000,  // one-time GPU tips
  embStageFlag_unfetched_ticks_tip = 0x40000000,
};

// Effect instance state flags (emb_effect_instance::flags).
enum : uint32_t {
  embEffectState_stop = 0x8,  // stop; with 0x10: its library was freed
  embEffectState_finished = 0x10,
  embEffectState_removed = 0x18,  // removed with its library
  embEffectState_fixed_transform = 0x40,  // position and rotation not recomputed from the transform
  embEffectState_new = 0x80,  // added since the last tick (no interpolation)
  embEffectState_emitters_built = 0x80,  // set when the emitters are added (the same bit)
  embEffectState_keep_scale = 0x100,  // host override of overall_scale
  embEffectState_keep_rotation = 0x200,  // host override of rotation
  embEffectState_keep_width = 0x400,  // host overrides of the emitter size
  embEffectState_warming = 0x800,  // inside a warm-up pass
  embEffectState_warmup_queued = 0x1000,
  embEffectState_owns_store = 0x2000,  // owns a spawn-location store
  embEffectState_keep_height = 0x4000,
  embEffectState_keep_depth = 0x80000,
  embEffectState_no_interpolation = 0x100000,
};

// Emitter instance state flags (emb_emitter_instance::state_flags), beyond
// the simulation flag word copied from the descriptor.
enum : uint32_t {
  embEmitterState_library_freed = 0x8,
  embEmitterState_finished = 0x10,
  embEmitterState_new = 0x80,
  embEmitterState_done = 0x20000,
  embEmitterState_no_more_spawning = 0x20008,
  embEmitterState_face_camera = 0x4000000,  // a turn towards the stage camera is pending
  embEmitterState_ribbon_relative = 0x80000000,  // Spawn on Ribbon: the source's frame is shared
};

// GPU emitter record flags (emb_gpu_emitter::flags).
enum : uint32_t {
  embGpuEmitterFlag_snapshot = 0x1,
  embGpuEmitterFlag_updated = 0x2,
  embGpuEmitterFlag_mixed = 0x4,
  embGpuEmitterFlag_drop_tip = 0x8,
};

// Bits of the per-emitter tip map (emb__flag_emitter_tip).
enum : uint32_t {
  embEmitterTip_no_ring = 0x1,
  embEmitterTip_dropped_spawns = 0x2,
  embEmitterTip_runs_on_cpu = 0x4,
};

// One-time messages about the stage's own limits (emb_stage::limit_tips).
enum : uint32_t {
  embLimitTip_bank_particles = 0x1,
  embLimitTip_bank_count = 0x2,
};

// ---------------------------------------------------------------------------
// Small records

// An entry of the effect lists and of the free-effect list.
struct emb_effect_entry {
  uint32_t slot;
  float distance;  // to the stage camera (effect distance order)
  uint32_t order_key;
};
static_assert(sizeof(emb_effect_entry) == 12, "effect entries are 12 bytes");

// An effect waiting for warm-up ticks.
struct emb_warmup_entry {
  uint32_t slot;
  float target;  // age in ms the warm-up runs to
};

// One sprite of a sorted effect: particle id (bank << 20 | slot, 0xFFFFFFFF
// removed) and its sort value.
struct emb_depth_entry {
  uint32_t id;
  float value;
};

inline constexpr uint32_t emb_removed_particle = 0xFFFFFFFF;
inline constexpr uint32_t emb__particle_id(uint32_t bank, uint32_t slot) { return bank << 20 | slot; }

// The update request that emb__update_stage runs.
struct emb_update_request {
  emb_stage *stage;
  double ms;  // requested tick length, uncapped
  uint32_t sub_steps;  // ticks to run
  uint32_t final_ticks;  // how many of the last ticks write sprites
};

// ---------------------------------------------------------------------------
// Particle banks
//
// A bank is an emb_soa_buffer ring of 33 streams; its stream record (33
// pointers) lives in a bucketed array of the stage so that records never move.
// Bank i's record is record i % 32 of bucket i / 32 (capture banks: buckets of
// 8). Kernels address a particle by its id, bank << 20 | slot.

inline constexpr uint32_t emb_particle_stream_count = 33;
inline constexpr uint32_t emb_capture_stream_count = 9;
inline constexpr uint32_t emb_particle_bucket_size = 32;
inline constexpr uint32_t emb_capture_bucket_size = 8;
inline constexpr uint32_t emb_initial_bank_particles = 100;
inline constexpr uint32_t emb_initial_capture_locations = 100;

// Slots of a particle bank's stream record.
enum emb_particle_stream : uint32_t {
  embParticleStream_uid = 0,
  embParticleStream_sprite_link = 1,
  embParticleStream_age = 2,
  embParticleStream_inverse_life = 3,
  embParticleStream_life_fraction = 4,
  embParticleStream_position_x = 5,
  embParticleStream_position_y = 6,
  embParticleStream_position_z = 7,
  embParticleStream_velocity_x = 8,
  embParticleStream_velocity_y = 9,
  embParticleStream_velocity_z = 10,
  embParticleStream_roll = 11,  // roll (2D) or three packed angles (3D)
  embParticleStream_direction = 12,  // packed 10-10-10
  embParticleStream_rotation = 13,  // packed 4 x 16 bits: the one 8-byte stream
  embParticleStream_depth_index = 14,
  embParticleStream_path_position = 15,
  embParticleStream_path_offset = 16,
  embParticleStream_location_link = 17,  // generation << 20 | location index
  embParticleStream_flags = 18,
  embParticleStream_velocity_scale = 19,
  embParticleStream_weight = 20,
  embParticleStream_width = 21,
  embParticleStream_height = 22,
  embParticleStream_noise_offset_x = 23,
  embParticleStream_noise_offset_y = 24,
  embParticleStream_noise_offset_z = 25,
  embParticleStream_noise_resolution = 26,
  embParticleStream_roll_spin = 27,
  embParticleStream_pitch_spin = 28,
  embParticleStream_yaw_spin = 29,
  embParticleStream_intensity = 30,
  embParticleStream_random = 31,
  embParticleStream_image_frame = 32,
};

// Slots of a capture bank's stream record (slot-aligned with the source
// emitter's particle bank).
enum emb_capture_stream : uint32_t {
  embCaptureStream_position_x = 0,  // world position after the update
  embCaptureStream_position_y = 1,
  embCaptureStream_position_z = 2,
  embCaptureStream_previous_x = 3,  // world position before it
  embCaptureStream_previous_y = 4,
  embCaptureStream_previous_z = 5,
  embCaptureStream_life_fraction = 6,
  embCaptureStream_spawn_timer = 7,  // ms
  embCaptureStream_burst_count = 8,  // u32
};

// Particle flags (stream 18).
enum : uint32_t {
  embParticleFlag_spawned = 0x100,
  embParticleFlag_not_placed = 0x200,
};

// The stream pointers of one bank, one per slot.
struct emb_particle_bank_streams {
  void *stream[emb_particle_stream_count];
};
// Bytes per slot of particle stream i: the rotation is the one 8-byte stream.
inline constexpr uint32_t emb__particle_stream_width(uint32_t i) { return i == embParticleStream_rotation ? 8 : 4; }

// v % capacity (capacity above 0) for a ring slot: ring starts and the
// slots a few particles on from them lie within two turns of the ring, and
// take a compare or two in place of a division, which costs tens of cycles.
inline uint32_t emb__ring_slot(uint64_t v, uint32_t capacity) {
  if (v >= capacity) v -= capacity;
  return uint32_t(v < capacity ? v : v % capacity);
}

// Stream i of a bank as floats or as 32-bit words, straight or through a job
// record that holds its bank's streams (spawn work, a control context).
inline float *emb__stream_f(const emb_particle_bank_streams *s, uint32_t i) {
  return static_cast<float *>(s->stream[i]);
}
inline uint32_t *emb__stream_u(const emb_particle_bank_streams *s, uint32_t i) {
  return static_cast<uint32_t *>(s->stream[i]);
}
template <class Job>
inline float *emb__stream_f(const Job *job, uint32_t i) {
  return emb__stream_f(job->streams, i);
}
template <class Job>
inline uint32_t *emb__stream_u(const Job *job, uint32_t i) {
  return emb__stream_u(job->streams, i);
}
struct emb_capture_bank_streams {
  void *stream[emb_capture_stream_count];
  float clock_step;  // ms the spawn timers advance once this tick's spawn amounts read them (0: not read)
};

// A bank pool: banks released by ended emitters of one key, in release order.
typedef emb_vector<emb_bank_release> emb_bank_pool;

// One kind of bank storage: descriptors, their stream records, the pools by
// emitter key and the indexes whose memory was freed.
template <typename Streams>
struct emb_bank_storage {
  emb_vector<emb_soa_buffer> banks;
  emb_bucket_array<Streams> streams;
  emb_storage_map<emb_bank_pool> pools;
  emb_vector<uint32_t> free_banks;
};
typedef emb_bank_storage<emb_particle_bank_streams> emb_particle_bank_storage;
typedef emb_bank_storage<emb_capture_bank_streams> emb_capture_bank_storage;

// One batch of particles spawned into a GPU emitter's ring: it has lived out
// at retire_time on the emitter's clock, the first of it may be dead `spread`
// ms earlier.
struct emb_retire_batch {
  double retire_time;
  uint32_t count;
  float spread;
};
static_assert(sizeof(emb_retire_batch) == 16, "retire batches are 16 bytes");

// Batches in retire order, used as a ring over the vector's capacity.
struct emb_retire_ring {
  emb_vector<emb_retire_batch> batches;
  uint32_t start;  // slot of the oldest batch
  uint32_t count;  // batches in the ring
};

// ---------------------------------------------------------------------------
// GPU emitters (records the GPU reads are little-endian words)

// 64-byte record of one GPU emitter in one tick.
struct emb_gpu_tick_record {
  uint32_t read_position;
  uint32_t live;
  uint32_t spawned;
  uint32_t first_spawn_data;
  float tick_ms;
  float tick_seconds;
  float overall_scale;
  float velocity_adjuster;
  float drag_kept;
  float drag_distance;
  float drag_kept_variation;
  float drag_distance_variation;
  uint32_t first_force;
  uint32_t force_count;
  uint32_t gpu_spawn;
  float ms_to_last_tick;
};
static_assert(sizeof(emb_gpu_tick_record) == 64, "GPU tick records are 64 bytes");

// 64-byte record of the shared GPU array: spawn blocks, location spawn and
// tweak records, force records.
struct emb_gpu_record {
  uint32_t words[16];
};
static_assert(sizeof(emb_gpu_record) == 64, "GPU records are 64 bytes");

// 112-byte record of one particle spawned on the CPU for a GPU emitter.
struct emb_gpu_spawn_record {
  float position[3];
  float zero;
  float velocity[3];
  float age;
  uint32_t uid;
  float inverse_life;
  uint32_t direction;
  float velocity_scale;
  float weight;
  float size[2];
  float intensity;
  float random;
  uint32_t roll;
  float spin[3];
  float birth_frame;
  uint32_t location_link;
  uint32_t location_tweak;
  float noise[4];
};
static_assert(sizeof(emb_gpu_spawn_record) == 112, "GPU spawn records are 112 bytes");

// 32-byte record of one spawn location copied for the GPU.
struct emb_gpu_location_record {
  float position[3];
  uint32_t handle;
  uint64_t rotation;
  float age;
  uint32_t flags;
};
static_assert(sizeof(emb_gpu_location_record) == 32, "GPU location records are 32 bytes");

// 128-byte record of one GPU emitter in a fetched frame.
struct emb_gpu_emitter_record {
  uint32_t ring_first_slot;
  uint32_t ring_slots;
  uint32_t first_tick;
  uint32_t tick_count;
  uint32_t read_position;
  uint32_t slots_to_simulate;
  uint32_t flags;
  uint32_t lookup_index;
  uint32_t properties_word;
  uint32_t first_instance;
  uint32_t first_instance_at_fetch;
  uint32_t retired_since_fetch;
  uint32_t spawned_since_fetch;
  float intensity;
  float stretch;
  float image_frame_rate;
  float image_end_frame;
  float roll_2d;
  uint32_t first_location;
  uint32_t location_count;
  float rotation[4];
  float spawn_offset[3];
  float noise_bias[2];
  uint32_t override_word;
  float delay;
  float loop_length;
};
static_assert(sizeof(emb_gpu_emitter_record) == 128, "GPU emitter records are 128 bytes");

struct emb_gpu_sort_entry {
  uint64_t key;  // layer << 32 | order key
  uint32_t record;
};

struct emb_gpu_draw_range {
  uint32_t order_key;
  uint32_t first_instance;
  uint32_t count;
};

// One pack job: one GPU emitter's new CPU particles of one tick.
struct emb_gpu_group {
  emb_stage *stage;
  uint32_t gpu_emitter;
  uint32_t book_retirement;
};

struct emb_spawn_work;

// One GPU emitter (a particle emitter with "run_on_gpu" on a stage with a GPU
// particle pool).
struct emb_gpu_emitter {
  uint32_t emitter;  // emitter slot; 0xFFFFFFFF marks a free record
  uint32_t properties;  // emitter-properties index in the library
  uint32_t ring_first_slot;  // first pool slot of the ring
  uint32_t ring_slots;  // ring size, a multiple of 64; 0 = no ring
  uint32_t read_position;
  uint32_t write_position;
  uint32_t live;
  uint32_t layer;
  uint32_t order_key;
  void *ring_block;  // the pool block of the ring, null without one
  double clock;  // ms, advanced by the tick length
  uint32_t retired_total;
  uint32_t spawned_total;
  uint32_t retired_at_frame_start;
  uint32_t retired_at_fetch;
  uint32_t spawned_at_fetch;
  uint32_t first_instance_at_fetch;
  uint32_t first_instance;
  uint32_t first_spawn_record;
  uint32_t pack_count;
  uint32_t discarded;
  uint64_t dropped;
  float longest_dropping_update;
  emb_spawn_work *gpu_spawn_work;  // this tick's spawn when it runs on the GPU
  uint32_t flags;  // embGpuEmitterFlag_*
  emb_retire_ring retire_ring;  // 64 entries reserved at creation
  emb_vector<emb_gpu_tick_record> tick_records;
};

// ---------------------------------------------------------------------------
// Ribbons

inline constexpr uint32_t emb_ribbon_stream_count = 9;
inline constexpr uint32_t emb_ribbon_lag_history = 20;
inline constexpr uint32_t emb_ribbon_lag_samples = 16;
inline constexpr uint32_t emb_ribbon_emitter_record_size = 416;

// 48-byte record of one ribbon (stream 0 of a bucket's ribbon store).
struct emb_ribbon_record {
  float start[3];
  uint16_t age_fraction;  // x 65535
  uint16_t width;  // half float
  int16_t rotation[4];  // x, y, z, w x 32767
  uint32_t path_point;  // low 24 bits, 0x1000000 alive, 0x2000000 relative
  uint32_t number_and_record;  // ribbon number << 16 | GPU record slot
  uint32_t color_word;
  uint32_t control[2];  // written by the ribbon control jobs
  uint32_t scale;  // overall scale as a half float in the low 16 bits
};
static_assert(sizeof(emb_ribbon_record) == 48, "ribbon records are 48 bytes");

enum : uint32_t {
  embRibbonRecord_alive = 0x1000000,
  embRibbonRecord_relative = 0x2000000,
};

struct emb_ribbon_streams {
  void *stream[emb_ribbon_stream_count];
};

// 416-byte record of one ribbon emitter, as the ribbon compute pass reads it.
struct emb_ribbon_emitter_record {
  int16_t rotation[4];
  uint32_t lookup_index;
  uint32_t properties_word7;
  float position[3];
  float age;
  float previous_position[3];
  uint32_t morph_path_point;
  float properties_words8_11[4];
  uint32_t properties_words4_6[3];
  uint32_t points_per_ribbon;
  uint32_t properties_index;
  float lag_time;
  float current_lag_time;
  float lag_x[emb_ribbon_lag_samples];
  float lag_y[emb_ribbon_lag_samples];
  float lag_z[emb_ribbon_lag_samples];
  uint32_t shape_plus_one;  // the image's first GPU shape record + 1, 0 for none
  int16_t lag_rotations[emb_ribbon_lag_samples][4];
};
static_assert(sizeof(emb_ribbon_emitter_record) == emb_ribbon_emitter_record_size,
              "ribbon emitter records are 416 bytes");

// A ribbon bucket: the ribbon emitters that draw alike (same effect order key
// and segment count), their ribbons and sampled paths.
struct emb_ribbon_bucket {
  uint32_t parameters[28];  // the 112-byte batch parameter block
  uint32_t vertices_per_segment;  // 2b + 2
  uint32_t spare_factor;  // 4b
  uint32_t index_gap;  // 12b
  uint32_t indices_per_ribbon;  // 12b x the segment count
  uint32_t live_ribbons;
  uint32_t highest_slot;  // used this tick
  uint32_t lowest_slot;
  uint32_t segment_end;
  uint32_t segment_start;
  emb_soa_buffer ribbons;  // nine streams, capacity 10, block 16
  emb_ribbon_streams *ribbon_streams;  // its stream record, allocated apart (buckets move in their map)
  emb_vector<uint32_t> free_slots;
  emb_vector<emb_path_point> segment_points;  // alignment 16
  emb_storage_map<uint32_t> path_points;  // path key -> first point
  emb_vector<uint32_t> emitters[2];  // ribbon emitters of each parity
  emb_vector<uint32_t> updated;  // ribbon emitters updated this tick
  uint32_t order_key;
  uint32_t state;  // 2 at creation
  uint32_t segment_offset;  // written by the frame staging
  uint32_t emitter_offset;
};

struct emb_ribbon_lag_entry {
  float time;
  float position[3];
  float rotation[4];
};

// Placement, handle and timing values an instance copies from its descriptor.
struct emb_instance_transform {
  emb_descriptor_core_values core;  // loop length, delays, record indexes
  float angle_offset_pitch;
  float angle_offset_yaw;
  float angle_offset;
  float handle[3];  // emitter_handle_x, y, z
  float warmup_time;
  float noise_base_offset_range;
  uint32_t sort_passes;
  float image_end_frame;
  float image_frame_count;
};

struct emb_ribbon_emitter_instance {
  double age;
  double age_s;
  double accumulator;
  double amount;
  double interval;
  float handle_offset[3];
  uint32_t ribbon_flags;
  float position[3];
  float previous_position[3];
  float rotation[4];  // w, x, y, z
  const float *base_angles;
  float bounds_min[3];
  float bounds_max[3];
  emb_instance_transform transform;
  float image_frame_rate;
  uint32_t graph_set;
  uint32_t transform_graph_set;
  uint32_t path;
  uint32_t morph_path;  // EMB_NO_INDEX = none
  uint32_t properties;
  uint32_t gpu_record;  // slot of its 416-byte GPU record
  uint32_t property_flags;
  uint32_t salt;
  uint32_t effect;
  uint32_t state_flags;
  uint32_t segment_count;
  float dither;
  float decay_clock;  // ms into a decaying single shot
  uint32_t started;  // ribbons started, the running index of path roll steps
  emb_effect_descriptor *descriptor;
  emb_effect_library *library;
  uint64_t key;  // the descriptor's path hash
  emb_vector<uint32_t> live_ribbons[2];  // ribbon slots of each parity
  emb_vector<uint32_t> location_counters;
  uint64_t bucket_key;
  uint32_t cached_path;  // first point in the bucket, EMB_NO_INDEX = not cached
  uint32_t cached_morph_path;
  uint32_t points_per_ribbon;
  uint32_t path_factor;
  float shape_size[3];
  float lag_clock;
  uint32_t lag_head;
  uint32_t lag_count;
  emb_ribbon_lag_entry lag_history[emb_ribbon_lag_history];
  float lag_x[emb_ribbon_lag_samples];
  float lag_y[emb_ribbon_lag_samples];
  float lag_z[emb_ribbon_lag_samples];
  uint64_t lag_rotations[emb_ribbon_lag_samples];
};

// ---------------------------------------------------------------------------
// User spawn locations

inline constexpr uint64_t emb_identity_packed_rotation = 0x7FFF000000000000ull;

// Host side of one location.
struct emb_spawn_location {
  float position[3];
  uint32_t generation;
  uint32_t flags;
};
static_assert(sizeof(emb_spawn_location) == 20, "host location records are 20 bytes");

// Host tweaks of one location (64 bytes).
struct emb_spawn_location_tweaks {
  uint64_t rotation;  // packed, identity 0x7FFF000000000000
  float values[12];  // particle width, height, velocity, life, spin, intensity,
      // splatter, weight, noise offset, shape width, height, depth
  uint32_t user_value;  // offset 56: handed to the spawn callback
  float life;  // offset 60: explicit life in ms of an ending location (0: derived)
};
static_assert(sizeof(emb_spawn_location_tweaks) == 64, "host tweak records are 64 bytes");

// Runtime side of one location (56 bytes).
struct emb_spawn_location_runtime {
  float position[3];
  float previous_position[3];
  uint32_t flags;
  uint32_t generation;
  uint64_t rotation;
  double age;
  double previous_age;  // -1.0 when new
};
static_assert(sizeof(emb_spawn_location_runtime) == 56, "runtime location records are 56 bytes");

// Runtime tweaks of one location (60 bytes).
struct emb_spawn_location_runtime_tweaks {
  float values[12];
  float life_multiplier;
  float remaining;  // ms
  uint32_t user_value;
};
static_assert(sizeof(emb_spawn_location_runtime_tweaks) == 60, "runtime tweak records are 60 bytes");

// The locations of one effect instance that spawns at user spawn locations.
struct emb_spawn_location_store {
  emb_vector<emb_spawn_location_runtime> runtime;
  emb_vector<emb_spawn_location_runtime_tweaks> runtime_tweaks;
  emb_vector<uint32_t> active;
  emb_vector<emb_spawn_location> host;
  emb_vector<emb_spawn_location_tweaks> host_tweaks;
  emb_vector<uint32_t> added;
  emb_vector<uint32_t> free_list;
  uint32_t effect;  // owning effect slot
  float default_life;  // ms; above 0 gives new locations a timed life
  uint32_t flags;  // store flags
  uint32_t fetch_number;  // last GPU fetch that copied the store
  uint32_t first_gpu_location;
};

// Store flags.
enum : uint32_t {
  embStoreFlag_rotations = 0x1,
  embStoreFlag_tweaks = 0x2,
  embStoreFlag_restart = 0x4,
  embStoreFlag_shape_scaled = 0x8,
  embStoreFlag_end_with_last = 0x10,
  embStoreFlag_added = 0x20,
  embStoreFlag_pending = 0x30,  // cleared when the effect slot is reused
};

// One run of new particles at one location in one tick.
struct emb_location_run {
  uint32_t location;
  uint32_t count;
  float weight;
  uint32_t first_index;
  float offset[3];
};

// Host spawn callback: the info record and the x, y, z streams at the first
// particle of a contiguous run.
struct emb_spawn_callback_info {
  uint32_t effect;
  emb_effect_descriptor *emitter;
  uint64_t location;  // all bits set when not spawning at locations
  const uint32_t *first_id;
  uint32_t user_value;
  uint32_t passed;
  uint32_t total;
  uint32_t count;
  uint8_t relative;
};
typedef void (*emb_spawn_callback)(const emb_spawn_callback_info *info, float *x, float *y, float *z, void *user);

// ---------------------------------------------------------------------------
// Effect and emitter instances

// Effect flags that order an effect's sprites by age or depth: its spawns and
// ageing keep the phases the ordering reads between.
constexpr uint32_t emb_effect_order_flags = embEffectFlag_draw_order_by_depth | embEffectFlag_draw_order_by_age;

// One effect on the stage. Effect and emitter instances start on cache
// lines of their own: neighbours updated by different threads never share a
// line, and a tick reads no line that holds the end of the record before.
struct alignas(64) emb_effect_instance {
  float rotation[4];  // world rotation (w, x, y, z)
  double time;  // ms; wraps by the loop length
  double age;  // ms since the effect started
  double time_s;
  float idle_time;
  float idle_allowance;  // 1000 at reset, 1 once finished
  uint32_t descriptor_flags;  // the descriptor's effect flags
  uint32_t flags;  // embEffectState_*
  float local_position[3];
  float offset[3];  // host position
  float position[3];
  float previous_position[3];
  float euler[3];
  emb_vector<emb_graph_set> *graph_sets;  // the library's graph sets
  emb_effect_descriptor *descriptor;
  emb_effect_library *library;
  uint32_t graph_set;
  uint32_t transform_graph_set;
  float state[10];  // life, width, height, velocity, roll, pitch and yaw spin, intensity, splatter, weight
  float multipliers[10];
  float emitter_size[3];
  float stretch;
  float noise;
  float overall_scale;
  float random_start;
  uint32_t sort_passes;
  uint32_t active_emitters;
  uint32_t waiting_emitters;
  uint32_t order_key;
  int32_t override_word;  // -1
  float bookmarks[emb_bookmark_count];
  uint8_t bookmark_bits;
  emb_vector<emb_depth_entry> depth_lists[emb_stage_layers][2];
  uint32_t layer_sprites[emb_stage_layers];
  uint32_t layer_starts[emb_stage_layers];
  uint32_t depth_sizes[emb_stage_layers];
  uint32_t depth_current[emb_stage_layers];
  uint32_t sprites;
  emb_vector<uint32_t> emitter_lists[2];
  uint32_t emitter_count;
  uint32_t ribbon_emitter_count;
  emb_spawn_location_store *store;
  void *user_data;
};

// A rotating path's schedule for one location (index 0: the emitter itself).
struct emb_location_path_state {
  uint32_t generation;
  uint32_t seed;
  uint32_t slot_counter;
  uint32_t active_slots;
  double time;
};
static_assert(sizeof(emb_location_path_state) == 24, "location path states are 24 bytes");

struct emb_path_slot {
  uint64_t rotation;
  uint32_t cycle;  // 0xFFFFFFFF = not launched
  float position;
};

// One source particle that bursts this tick for a single-shot Other Emitter
// spawner: its index in the source's ring order and its count.
struct emb_source_burst {
  uint32_t source;
  uint32_t count;
};

// Stable running index of one location for distributions.
struct emb_location_counter {
  uint32_t generation;
  uint32_t running_index;
};

// One particle emitter on the stage (on its own cache lines, as an effect).
struct alignas(64) emb_emitter_instance {
  emb_instance_transform transform;
  uint32_t control_flags;  // the descriptor's derived flags
  uint32_t emitter_flags;
  uint32_t property_flags;
  uint32_t properties;  // emitter-properties index
  uint32_t spawn_controls;  // spawn-controls index
  uint32_t graph_set;
  uint32_t path;
  uint32_t gpu_record;  // EMB_NO_INDEX for a CPU emitter
  double age;
  double age_s;
  double accumulator;
  double accumulator_2;
  double amount;
  double interval;
  float handle_offset[3];
  float bounds_min[3];
  float bounds_max[3];
  float local_offset[3];
  float position[3];
  float previous_position[3];
  float previous_rotation[4];
  float rotation[4];
  // The emitter's own pitch, yaw and roll beneath its transform graphs: 0 at
  // reset, set by the one-time turn towards the camera. (The descriptor's
  // angle offsets are the particles' initial angles, not the emitter's.)
  float base_angles[3];
  float location_delta[3];
  uint32_t effect;
  uint32_t first_sprite;
  uint32_t reserved_sprites;
  uint32_t salt;
  uint32_t capture_bank;  // EMB_NO_INDEX
  uint32_t source_ribbon;  // EMB_NO_INDEX
  uint64_t source_bucket_key;
  uint32_t bank;  // EMB_NO_INDEX
  uint32_t count;  // particles including this tick's new ones
  emb_effect_descriptor *descriptor;
  emb_effect_library *library;
  uint64_t key;  // the descriptor's path hash: key of its bank pools and tips
  float shape_size[3];
  uint32_t state_flags;
  float max_particle_life;
  float image_frame_rate;
  float image_step;
  float image_last_frame;
  float grid_cursor[3];
  float source_cursor;
  float saved_source_cursor;
  uint32_t ribbon_counter;
  uint32_t both_ways;
  float decay_clock;
  float dither;
  float current_amount;
  uint32_t spawn_total;
  emb_vector<emb_location_path_state> path_states;
  emb_vector<emb_path_slot> path_slots;
  emb_vector<emb_location_counter> location_counters;
  emb_vector<emb_source_burst> source_bursts;  // single Other Emitter shots: this tick's bursts, in ring order
};

// ---------------------------------------------------------------------------
// Job records of a tick

// One emitter's spawn of one tick.
struct emb_spawn_work {
  uint64_t random[2];
  emb_stage *stage;
  emb_emitter_properties *properties;
  emb_spawn_controls *spawn_controls;
  float *effect_state;
  uint32_t emitter;
  uint32_t effect;
  uint32_t emission_type;
  uint32_t effect_flags;
  emb_particle_bank_streams *streams;
  emb_spawn_location_store *store;
  uint32_t first_run;
  uint32_t run_cursor;
  uint32_t run_end;
  float rotation[4];
  float shape_scale[3];
  uint32_t run_count;
  uint32_t bursting_sources;
  emb_vector<emb_depth_entry> *depth_list;
  double interpolation_step;
  double interpolation_start;
  uint32_t depth_entries;
  uint32_t requested;
  uint32_t count;
  uint32_t ring_offset;
  uint32_t effect_list;
  float overall_scale;
  float emitter_frame;
  uint32_t uid_counter;
  uint32_t spawn_total;
  uint32_t gpu_room;
  uint32_t reserved;
  uint32_t spawned;
  uint32_t batch;  // spawns from this one on the posted list that one posted job runs (0: this one alone)
  const struct emb_spawn_part *part;  // set on a range's copy of the work; null for a whole spawn
  // While the spawn steps run: the bank slot of new particle 0 and the bank's
  // capacity (0: not known, emb__new_particle_slot looks them up).
  uint32_t slot_start;
  uint32_t slot_capacity;
  const struct emb_graph_set *graph_set;  // the emitter's, while the spawn steps run (null: looked up)
};

// Kinds of generator draws of the spawn steps that a range of one spawn
// skips: each step's own pair, and the work's pair that the emission
// direction draws from.
enum : uint32_t {
  embSpawnDraws_age,
  embSpawnDraws_weight,
  embSpawnDraws_direction,
  embSpawnDraws_noise,
  embSpawnDraws_image_frame,
  embSpawnDraws_size,
  embSpawnDraws_spin,
  embSpawnDraws_count,
};

// New particles [first, end) of one emitter's spawn, run as a job of its
// own: draws[k] is the fixed number of values each particle takes of draw
// kind k, and random the work's pair before any step ran.
struct emb_spawn_part {
  uint32_t first;
  uint32_t end;
  uint32_t draws[embSpawnDraws_count];
  uint64_t random[2];
};

// A range's job: a copy of the whole spawn's work whose part points at `part`.
struct emb_spawn_part_job {
  emb_spawn_work work;
  emb_spawn_part part;
};

// The first and the end of the new particles the spawn steps of a work fill.
inline uint32_t emb__spawn_first(const emb_spawn_work *work) { return work->part ? work->part->first : 0; }
inline uint32_t emb__spawn_end(const emb_spawn_work *work) { return work->part ? work->part->end : work->count; }

// One control job: a range of one emitter's particles.
struct alignas(16) emb_control_job {
  uint32_t first;
  uint32_t end;
  uint32_t lanes;  // padded count, a multiple of 4
  uint32_t misalignment;  // 0 to 3, first job only
  uint32_t first_instance;
  uint32_t emitter;
  emb_stage *stage;
  emb_emitter_properties *properties;
  emb_spawn_controls *spawn_controls;
  emb_buffer *output;
  float overall_scale;
  float stretch;
  float intensity;
  float noise;
  uint32_t flags;
  float noise_bias[2][4];  // -max(v, 0) and v in four lanes (flag 0x10000)
  uint32_t batch;  // jobs from this one that one posted job runs (0: this one alone)
  uint32_t age_job;  // 1 + the index of the emitter's age job, run right after this one (0: none)
  // What the jobs one thread runs one after another share: the next job's
  // particle lines and the last job's graph set-up (null: a job run alone;
  // set only while its batch or share runs it).
  struct emb_control_run *run = nullptr;
};
static_assert(sizeof(emb_control_job) == 128, "control jobs take two cache lines");

struct emb_age_job {
  uint32_t last;
  uint32_t emitter;
  uint32_t lanes;
  uint32_t misalignment;
  emb_emitter_properties *properties;
  emb_spawn_controls *spawn_controls;
  emb_stage *stage;
  uint32_t batch;  // jobs from this one that one posted job runs (0: this one alone)
  // A large bank ages in `parts` consecutive jobs (0: one job for the whole
  // bank), part `part` taking its share of the ring's lane groups. Each
  // leaves the dead it found at the front of its share (`trim`, and
  // `trim_open` when its whole share was dead); the first part counts down
  // the parts still running (`pending`) and the last to finish takes the
  // dead from the front of the ring for all of them. A part ages the lane
  // groups of the particle offsets [first, end) from the ring's start: the
  // range of the control job of the same particles.
  uint32_t parts;
  uint32_t part;
  uint32_t pending;
  uint32_t trim;
  uint32_t trim_open;
  uint32_t first;
  uint32_t end;
};

// One small batch of a control phase that runs in shares (see
// emb__post_control_jobs): the control and age jobs of the emitters at
// places [first, end) of the control list, built and then run by the thread
// that takes the share from the phase's counter, and run by any thread once
// built.
struct alignas(64) emb_control_share {
  emb_vector<emb_control_job> jobs;  // alignment 16
  emb_vector<emb_age_job> ages;  // the jobs' age jobs (emb_control_job::age_job indexes these)
  uint32_t first;
  uint32_t end;
  uint32_t built;  // its jobs are in place (released by the builder)
  uint32_t next;  // its next job to run
};

struct emb_ribbon_bucket_job {
  uint64_t random[2];
  emb_stage *stage;
  emb_ribbon_bucket *bucket;
};

struct emb_ribbon_job {
  emb_stage *stage;
  emb_ribbon_bucket *bucket;
  uint32_t count;
};

struct emb_depth_sort_job {
  emb_bucket_array<emb_particle_bank_streams> *banks;
  emb_vector<emb_depth_entry> *list;
};

// ---------------------------------------------------------------------------
// The stage

// The job functions of a tick's phases and its phase observer. Every stage
// starts with the owners' functions (emb__owners_tick_jobs); a test may
// replace its own stage's entries to watch or stand in for a phase.
struct emb_tick_jobs {
  emb_job_function spawn;  // data: emb_spawn_work
  emb_job_function control;  // data: emb_control_job
  emb_job_function age;  // data: emb_age_job
  emb_job_function ribbon_buckets;  // data: emb_ribbon_bucket_job
  emb_job_function ribbon_control;  // data: emb_ribbon_job
  emb_job_function ribbon_age;  // data: emb_ribbon_job
  // The effect phase's batch runner (data: the stage); null keeps the
  // effects on the tick's thread, one after the other.
  emb_job_function effects;
  // Called on the tick's thread as each phase starts (null: none).
  void (*observe)(emb_stage *stage, uint32_t phase, void *user);
  void *observe_user;
};

// What one effect's update on a worker leaves for the tick's thread, which
// then takes, in list order, the steps that depend on the effects before it.
// One cache line: the tick's thread reads these, not the effect records the
// workers wrote.
struct alignas(64) emb_effect_outcome {
  uint32_t first_work;  // its emitters' spawn records: spawn_work[first_work, + works)
  uint32_t works;
  uint64_t posted;  // bit i: spawn record first_work + i has a spawn to post (works <= 64; ran ones are not)
  uint64_t peak;  // 1 + the most sprites any emitter asked for past the effect's start; 0: none asked
  float distance;  // to the camera (effect distance order)
  uint32_t fate;  // emb_effect_fate bits
  uint32_t sprites;  // the effect's sprites, and those of each layer
  uint32_t layer_sprites[emb_stage_layers];
  uint32_t emitters[3];  // the first emitters listed for the next tick
};
static_assert(sizeof(emb_effect_outcome) == 64, "an effect outcome is one cache line");

enum emb_effect_fate : uint32_t {
  embEffectFate_listed = 0x1,  // stays in the effect list (else its slot is freed)
  embEffectFate_released = 0x2,  // finished: its emitters go
  embEffectFate_warmup_queued = 0x4,  // a retiring effect still queued for warm-up
  embEffectFate_gpu_records = 0x8,  // an emitter names a GPU record (it stays off the control list)
};

// What a batch adds to the output, its layers and the tick's lists, summed
// by the job that updated it.
struct alignas(64) emb_effect_batch_sums {
  uint32_t sprites;
  uint32_t layer_sprites[emb_stage_layers];
  uint32_t controls;  // control list entries
  uint32_t spawns;  // spawns to post
  uint64_t peak;  // the most of its effects' peaks
  uint32_t plain;  // 1: every effect stays listed, none is released, none names a GPU record
  uint32_t waiting;  // small spawns left waiting for the control phase
};

// Where a plain batch's effects go: the output's layer counts, the next
// effect list, the control list and the spawns to post, at the batch's start.
struct emb_effect_batch_places {
  uint32_t layer_counts[emb_stage_layers];
  uint32_t listed;
  uint32_t controls;
  uint32_t spawns;
};

// The effect phase on workers: the effect list cut into batches that jobs
// claim one at a time; done[b] turns 1 once batch b's effects are updated.
// The counters the threads write while the phase runs sit on lines of their
// own, apart from the plan below them, which every update reads: a line one
// thread writes leaves every other thread's caches.
struct emb_effect_phase {
  alignas(64) std::atomic<uint32_t> next_batch;  // batches claimed so far (see `claimed`)
  std::atomic<uint32_t> next_work;  // spawn records taken
  // Plain batches whose places are set, in list order (placing), the next
  // of them to claim, and those written.
  alignas(64) std::atomic<uint32_t> placed;
  std::atomic<uint32_t> next_placed;
  std::atomic<uint32_t> written;
  std::atomic<uint32_t> closed;  // 1 once every batch is placed or finished
  // The plan, set before the jobs start and only read while they run.
  alignas(64) uint32_t batches;
  uint32_t batch_effects;
  uint32_t effects;
  uint32_t list;  // the list the effects go to
  // Spawns of at most this many particles run in the batches, right after
  // their emitter's update, instead of in the spawn phase (0: none does).
  uint32_t fused_spawn_limit;
  // Those small spawns wait for their emitter's first control job instead,
  // unless their effect is ordered by age or depth.
  bool spawns_wait;
  // The storage of the lists the phase reads and writes in place, which
  // stays put while it runs: the current and next effect lists, the control
  // list, the spawns to post, the spawn records (and how many there is room
  // for) and the waiting spawns by emitter. The jobs read it here, not from
  // the stage's lists, whose sizes the tick's thread moves as it places
  // batches.
  const emb_effect_entry *entries;
  emb_effect_entry *listed;
  uint32_t *controls;
  emb_spawn_work **spawns;
  emb_spawn_work *works;
  uint32_t work_capacity;
  emb_spawn_work **waiting;
  emb_vector<uint32_t> done;
  emb_vector<emb_effect_outcome> outcomes;
  emb_vector<emb_effect_batch_sums> sums;
  emb_vector<emb_effect_batch_places> places;
  emb_vector<uint32_t> placing;  // batch numbers
  emb_vector<uint32_t> claimed;  // 1 once a thread has taken the batch
};

struct alignas(64) emb_stage {
  emb_object_tag tag;  // 0x000171F8

  // Particle and capture banks.
  emb_particle_bank_storage particle_banks;
  emb_capture_bank_storage capture_banks;
  uint32_t capture_lock;  // spin lock while the capture stream records grow

  // Ribbon buckets.
  emb_storage_map<emb_ribbon_bucket> ribbon_buckets;
  uint32_t ribbon_bucket_cursor;

  // GPU emitters.
  emb_vector<emb_gpu_emitter> gpu_emitters;
  emb_vector<uint32_t> free_gpu_emitters;
  emb_vector<emb_gpu_sort_entry> gpu_sorted;
  emb_allocator *gpu_pool;  // remote allocator over the GPU particle slots
  void *gpu_pool_memory;  // the block records it manages
  emb_vector<emb_gpu_group> gpu_groups;
  emb_vector<emb_gpu_spawn_record> gpu_spawn_records;
  emb_vector<emb_gpu_record> gpu_records;
  emb_vector<emb_gpu_draw_range> gpu_draw_ranges;
  emb_vector<emb_gpu_emitter_record> gpu_emitter_records;  // of the last fetch
  emb_vector<emb_gpu_tick_record> gpu_tick_records;  // of the last fetch
  emb_vector<emb_gpu_location_record> gpu_location_records;
  uint32_t gpu_unfetched_ticks;
  uint32_t gpu_fetch_number;
  uint64_t gpu_dropped;
  uint32_t gpu_first_instance;
  uint32_t gpu_instance_total;
  uint32_t gpu_layer_first_instance[emb_stage_layers];
  uint32_t gpu_layer_instance_count[emb_stage_layers];
  uint32_t gpu_layer_first_range[emb_stage_layers];
  uint32_t gpu_range_count;

  // One-time tip bits per emitter path hash.
  emb_storage_map<uint32_t> emitter_tips;

  // Per-tick job arrays.
  emb_vector<emb_depth_sort_job> depth_sort_jobs;
  emb_vector<emb_spawn_work> spawn_work;
  emb_vector<emb_ribbon_bucket_job> ribbon_bucket_jobs;
  emb_vector<emb_control_job> control_jobs;  // alignment 16
  emb_vector<emb_ribbon_job> ribbon_jobs;
  emb_vector<emb_age_job> age_jobs;
  // The control phase in shares: small batches of the control list that
  // every thread takes in list order from one counter (the first
  // control_share_count of the records, which stay allocated for the most
  // seen), and the emitters each aged with its control jobs (stamped with
  // the phase's round).
  emb_vector<emb_control_share> control_shares;
  emb_vector<uint32_t> aged_in_control;
  uint32_t control_share_count;
  uint32_t next_control_share;  // the next share to take (atomic while the phase runs)
  uint32_t control_round;
  bool control_in_shares;  // this tick's control phase ran in shares
  bool control_prefetch;  // this tick's control jobs ask for the particles of the jobs after them
  bool spawn_prefetch;  // this tick's spawn batches ask for the records and slots of the spawns after each
  bool shares_take_spawns;  // this tick's control shares run the spawns that wait for them
  // Spawns left for the control phase: entry e is emitter e's spawn, run
  // right before its first control job (null: none), and the count of those
  // not yet run.
  emb_vector<emb_spawn_work *> deferred_spawns;
  uint32_t deferred_spawn_count;

  emb_update_request request;

  emb_vector<emb_warmup_entry> warmup[2];
  uint64_t warmup_spent;  // particle-passes the running update has spent on warm-ups
  uint32_t warmup_passes;  // warm-up passes the running update has run
  emb_vector<emb_effect_entry> effect_lists[2];
  emb_vector<uint32_t> control_list;  // emitter slots to control this tick

  // Slot management.
  emb_vector<emb_effect_entry> free_effects;
  emb_vector<uint32_t> generations;  // per effect slot, starting at 1
  emb_vector<uint32_t> free_emitters;
  emb_vector<uint32_t> free_ribbon_records;
  emb_vector<uint32_t> free_ribbon_emitters;

  // Instances.
  emb_vector<emb_effect_instance> effects;
  emb_vector<emb_emitter_instance> emitters;
  emb_vector<emb_ribbon_emitter_record> ribbon_records;
  emb_vector<emb_ribbon_emitter_instance> ribbon_emitters;

  emb_vector<emb_spawn_work *> spawns_to_post;
  emb_vector<emb_spawn_part_job> spawn_parts;  // this tick's ranges of split spawns
  uint8_t whole_spawns;  // run every spawn as one job, never split over ranges
  emb_effect_phase effect_phase;
  // True while the effects update on workers: spawns are posted by the
  // tick's thread afterwards, in list order.
  bool effects_in_jobs;
  emb_vector<emb_spawn_location_store *> stores;
  emb_vector<emb_location_run> location_runs;

  // Capture links of recorded sprites: per layer, one array per instance buffer.
  emb_vector<emb_uid_record> capture_links[emb_stage_layers][2];

  emb_work_queue queue;
  emb_tick_jobs tick_jobs;  // the functions each phase of this stage's ticks posts

  emb_stage_info info;  // max_emitters, max_ribbon_emitters and the GPU capacity resolved

  emb_buffer instances[2];  // emb_sprite_instance, alignment 16
  emb_buffer layer_sprites[emb_stage_layers][2];  // recording arrays

  // Counters.
  uint32_t instance_buffer;  // index of the current instance buffer
  uint32_t remaining_sub_steps;
  uint32_t max_effects;
  uint32_t layer_capacity[emb_stage_layers];  // sprites_per_layer per layer
  uint32_t effect_list;  // index of the current effect list (also the ribbon parity)
  uint32_t live_ribbons;
  uint32_t sprite_count;  // sprites written by the last tick
  // Sprites placed so far this tick, by layer, on a line of its own: the
  // tick's thread moves them as it places the effects that workers update,
  // and the updates read the counters above.
  alignas(64) uint32_t layer_counts[emb_stage_layers];
  alignas(64) uint32_t layer_first[emb_stage_layers];
  uint32_t particles_per_job;

  // Ribbon output.
  uint32_t ribbon_segment_bytes;
  uint32_t ribbon_instance_bytes;
  uint32_t ribbon_emitter_bytes;
  std::atomic<uint32_t> ribbon_count;  // against info.ribbon_instances
  std::atomic<uint32_t> ribbon_segment_count;  // against info.ribbon_segments
  std::atomic<uint32_t> ribbon_point_count;

  // Locks and the update thread.
  std::mutex effects_lock;
  std::mutex update_lock;
  emb_stage_control control;  // update-state lock, "done" and "go", thread, busy, stage number, recording

  uint64_t effect_random[2];  // draws effect start values
  uint64_t job_random[2];  // copied into jobs, advanced after every job phase

  float camera_front[3];
  float camera_position[3];
  float recording_ms;  // used by spawn steps while flag 0x200 is set
  uint32_t static_ribbons;  // running counter of static ribbons

  uint32_t flags;  // embStageFlag_*
  uint32_t limit_tips;  // embLimitTip_*

  // Time.
  double tick_ms;  // of the running tick
  float tick_cap;  // 240 ms
  double configured_tick_ms;
  alignas(16) float tick_lanes[4];
  double tick_seconds;
  alignas(16) float tick_second_lanes[4];
  double non_output_seconds;
  double stage_time;
  double pending_time;
  double last_final_time;

  emb_spawn_callback spawn_callback;
  void *spawn_callback_user;
};

// ---------------------------------------------------------------------------
// Handles and small helpers

// The slot of a valid handle, or EMB_NO_INDEX for -1 and stale handles.
uint32_t emb__effect_slot_of_handle(const emb_stage *stage, uint32_t handle);
// generation << 16 | slot.
inline uint32_t emb__effect_handle(const emb_stage *stage, uint32_t slot) {
  return stage->generations.data[slot] << 16 | slot;
}

// The stage whose update the calling thread runs, null outside an update. The
// update sets it for the length of its run.
extern thread_local emb_stage *emb__current_stage;

// The flag word is written by host calls and by jobs running in parallel
// during a tick: every change is one atomic read-modify-write (never a plain
// |= or &=), and a reader that may run beside a writer loads it atomically.
// The set and clear return the flags as they were before the change.
inline uint32_t emb__set_stage_flags(emb_stage *stage, uint32_t bits) {
  return std::atomic_ref<uint32_t>(stage->flags).fetch_or(bits, std::memory_order_acq_rel);
}
inline uint32_t emb__clear_stage_flags(emb_stage *stage, uint32_t bits) {
  return std::atomic_ref<uint32_t>(stage->flags).fetch_and(~bits, std::memory_order_acq_rel);
}
inline uint32_t emb__stage_flags(const emb_stage *stage) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t &>(stage->flags)).load(std::memory_order_acquire);
}

inline void emb__wait_for_stage_update(emb_stage *stage) { emb__wait_for_stage_update(&stage->control); }
inline void emb__wait_for_stage_recording(emb_stage *stage) { emb__wait_for_stage_recording(&stage->control); }

// Holds the stage's claim for a scope (context/stage_control.h), so that no
// update, whichever thread asks for it, and no other claiming call runs
// meanwhile. Every stage call that may come from any host thread takes it for
// its whole length, instead of only waiting for the update. From inside the
// stage's own update (a host callback) it claims nothing.
class emb_stage_hold : public emb_stage_claim {
 public:
  explicit emb_stage_hold(emb_stage *stage) : emb_stage_claim(&stage->control, emb__current_stage == stage) {}
};

// Makes the calling thread's current stage the given one for a scope, as the
// update does: host callbacks that run on worker threads during a tick are
// inside the stage's update too.
class emb_current_stage_scope {
 public:
  explicit emb_current_stage_scope(emb_stage *stage) : outer_(emb__current_stage) { emb__current_stage = stage; }
  ~emb_current_stage_scope() { emb__current_stage = outer_; }
  emb_current_stage_scope(const emb_current_stage_scope &) = delete;
  emb_current_stage_scope &operator=(const emb_current_stage_scope &) = delete;

 private:
  emb_stage *outer_;
};

// The bank's stream record.
inline emb_particle_bank_streams *emb__particle_bank_streams(emb_stage *stage, uint32_t bank) {
  return &stage->particle_banks.streams[bank];
}
inline emb_capture_bank_streams *emb__capture_bank_streams(emb_stage *stage, uint32_t bank) {
  return &stage->capture_banks.streams[bank];
}

// ---------------------------------------------------------------------------
// Creation, slots, clearing and freeing

// Sets the stage's four random state words from the seed (what
// emb_SetStageSeed does), without checking the stage's tag or holding it: for
// a stage still being built.
void emb__seed_stage(emb_stage *stage, uint64_t seed);

// The initialisation step of emb_CreateStage: counters, seed, locks, flags
// and the reserved capacities of every list and instance array. False when
// memory ran out.
bool emb__init_stage(emb_stage *stage, uint32_t max_effects, uint8_t double_instance_buffers,
                     uint8_t grow_instance_buffer, uint32_t particles_per_job);

// Takes an effect slot (the caller holds the effects lock): the last free slot
// with its per-tick counters zeroed, else a new slot while the slot count is
// below max_effects; {0xFFFFFFFF, 0, 0} when every slot is in use.
emb_effect_entry emb__get_effect_slot(emb_stage *stage);

// Takes a 416-byte ribbon emitter GPU record: the last free one, else a new
// zeroed one. EMB_NO_INDEX when memory ran out.
uint32_t emb__get_free_emitter_buffer_slot(emb_stage *stage);

// Removes every effect marked removed with its library (state 0x18): their
// emitters, ribbon emitters, warm-up entries and slots are released at once.
// The caller holds the stage (emb_library_hold).
void emb__prune_library_effects(emb_stage *stage);

// Takes the effect out of the current effect list and releases it at once:
// its emitters, ribbon emitters, warm-up entry and slot (the slot's
// generation moves on). The caller holds the effects lock.
void emb__remove_effect_emitters(emb_stage *stage, uint32_t slot);

// Releases one emitter slot's resources at once: bank to the pool under the
// emitter's key, capture bank zeroed and pooled, GPU record released, slot to
// the free list. The caller holds the effects lock or runs the tick.
void emb__release_emitter(emb_stage *stage, uint32_t emitter);
// The same for a ribbon emitter: live ribbons freed, lists emptied, GPU record
// slot and emitter slot to the free lists.
void emb__release_ribbon_emitter(emb_stage *stage, uint32_t ribbon_emitter);

// Releases the emitter's GPU record: ring block back to the pool, arrays
// freed, record zeroed with emitter 0xFFFFFFFF and pushed on the free list,
// stage flag 0x8 set, the emitter's GPU index EMB_NO_INDEX.
void emb__release_gpu_emitter(emb_stage *stage, emb_emitter_instance *emitter);

// ---------------------------------------------------------------------------
// Admission

// True when the stage has room for every enabled, visible particle emitter
// and ribbon emitter among the effect's direct children.
bool emb__effect_fits_in_stage(const emb_stage *stage, const emb_effect_descriptor *effect);
// Adds the emitters of an effect whose instance was just reset, links
// other-emitter spawners to their sources and sets the emitters-built flag.
// False when an emitter could not be built (memory ran out, or an emitter
// slot was missing after the room check); the caller then removes the effect.
bool emb__build_stage_emitters(emb_stage *stage, uint32_t slot, emb_effect_descriptor *effect);
// Gives a "run_on_gpu" emitter its GPU record and ring, or explains by a tip
// why it runs on the CPU or has no ring.
void emb__assign_gpu_ring(emb_stage *stage, uint32_t emitter, emb_effect_descriptor *descriptor);
// True the first time the tip bit is set for the emitter (by its path hash).
bool emb__flag_emitter_tip(emb_stage *stage, const emb_effect_descriptor *emitter, uint32_t tip_bit);
// Puts the effect on warm-up list 0, or raises its target there.
void emb__add_effect_to_warmup(emb_stage *stage, uint32_t slot, float ms);
// Finds or creates the ribbon emitter's bucket (key = order word << 32 | the
// first word of its ribbon properties, the segment count), stores the key in
// the emitter and looks up its cached paths. Null when the bucket could not be
// made.
emb_ribbon_bucket *emb__bind_ribbon_bucket(emb_stage *stage, emb_ribbon_emitter_instance *ribbon_emitter,
                                           const emb_ribbon_properties *properties, uint32_t order_word);

// ---------------------------------------------------------------------------
// Instances

// Releases every emitter and ribbon emitter of the effect slot (ribbon
// emitters are also taken out of their buckets' lists); the instance's
// emitter lists keep their storage and its emitter counts become 0.
void emb__release_effect_emitters(emb_stage *stage, uint32_t slot);
void emb__release_effect_ribbon_emitters(emb_stage *stage, uint32_t slot);
// Takes the effect slot off the warm-up lists (nothing when it is not queued).
void emb__remove_effect_from_warmup(emb_stage *stage, uint32_t slot);
// Initialises an effect slot from its descriptor.
void emb__reset_effect_instance(emb_stage *stage, uint32_t slot, emb_effect_descriptor *descriptor);
// Rebuilds a running effect in place from its (edited) descriptor: its
// emitters and ribbon emitters are released, the slot is reset, and its
// rotation, positions, scale and emitter sizes, times, order word, user data
// and the host-override flags (0x84700) are kept; new emitters are built when
// they fit, else the effect ends (0x18) with none. Its spawn-location store is
// told to restart (store flag 0x4). False, with nothing changed, when the slot
// holds no effect descriptor. The caller has waited for the stage's update
// and holds its effects lock.
bool emb__reload_effect_instance(emb_stage *stage, uint32_t slot);
// Initialises an emitter slot; *counter is the effect's running emitter
// number, stored as the salt and incremented. False when no particle bank
// could be had (the emitter then has bank EMB_NO_INDEX).
bool emb__reset_particle_emitter(emb_stage *stage, uint32_t emitter, uint32_t effect, emb_effect_descriptor *descriptor,
                                 uint32_t *counter);
// Initialises a ribbon emitter slot and binds its bucket; returns the bucket,
// or null when the bucket or the GPU record could not be had.
emb_ribbon_bucket *emb__reset_ribbon_emitter(emb_stage *stage, uint32_t ribbon_emitter, uint32_t effect,
                                             emb_effect_descriptor *descriptor, uint32_t *counter);
// A new ribbon bucket under the key: parameter block, geometry factors for b,
// a ribbon store of nine streams (capacity 10, block 16), state 2. Null when
// memory ran out.
emb_ribbon_bucket *emb__init_ribbon_bucket(emb_stage *stage, uint64_t key, const emb_ribbon_properties *properties,
                                           uint32_t order_key, uint32_t b);
// Lays out a ribbon store: the nine ribbon streams in slot order into the
// stream record, block 16, alignment 16, room for `capacity` ribbons. False
// when memory ran out.
bool emb__init_ribbon_soa(emb_soa_buffer *soa, emb_ribbon_streams *streams, uint32_t capacity);
// Frees a bucket's ribbon store and its stream record, its lists and its path
// map; its counters are zeroed (the bucket stays in the stage's map).
void emb__free_ribbon_bucket(emb_ribbon_bucket *bucket);
// Key of a bucket's cached path points: XXH64 (seed 0) of the library's
// number, path index << 32 | point count and the path's node count.
uint64_t emb__ribbon_path_key(const emb_effect_library *library, uint32_t path, uint32_t points);

// ---------------------------------------------------------------------------
// Banks

// A bank for an emitter with the key: a pooled one (count and start 0, layout
// kept), else a freed or new descriptor laid out for `reserve` particles.
// EMB_NO_INDEX when memory ran out or the stage holds its limit of banks and
// none is pooled.
uint32_t emb__get_free_particle_bank(emb_stage *stage, uint64_t key, uint32_t reserve, uint32_t hint);
// A capture bank for a source emitter with the key, laid out for 100
// locations when it is not a pooled one. EMB_NO_INDEX when memory ran out.
uint32_t emb__get_free_capture_bank(emb_stage *stage, uint64_t key);
// Appends {bank, time} to the pool under the key. False when the pool could
// not grow; the caller then frees the bank (emb__discard_particle_bank).
bool emb__put_bank_in_pool(emb_storage_map<emb_bank_pool> *pools, uint64_t key, uint32_t bank, double time);
// Returns a bank to its pool under the key with the stage time, or frees it
// when the pool cannot take it.
void emb__pool_particle_bank(emb_stage *stage, uint64_t key, uint32_t bank);
void emb__pool_capture_bank(emb_stage *stage, uint64_t key, uint32_t bank);
// Frees a bank's memory and puts its index on the free list.
void emb__discard_particle_bank(emb_stage *stage, uint32_t bank);
void emb__discard_capture_bank(emb_stage *stage, uint32_t bank);
// Lists the 33 particle streams (slot 13 is 8 bytes) in their layout order and
// allocates for `reserve` particles (alignment 16, block 4). False when memory
// ran out (the bank is then empty).
bool emb__init_particle_soa(emb_soa_buffer *bank, emb_particle_bank_streams *streams, uint32_t reserve, uint32_t hint);
// The same with the nine 4-byte capture streams.
bool emb__init_spawn_capture_soa(emb_soa_buffer *bank, emb_capture_bank_streams *streams, uint32_t reserve);
// Grows a particle bank (emb__grow_soa_buffer) unless the new capacity would
// pass emb_max_bank_particles. False when it could not grow.
bool emb__grow_particle_bank(emb_stage *stage, emb_soa_buffer *bank, uint32_t n, bool keep_data, bool exact);
// Makes room for n more particles after the emitter's live ones and returns
// how many it made room for: n, or fewer when the bank (or the capture bank a
// spawn-location source keeps beside it) could not grow; the caller spawns
// only that many. When growing moved the live particles, their entries in the
// depth list (when given) take their new ids.
uint32_t emb__reserve_particle_slots(emb_stage *stage, emb_emitter_instance *emitter, uint32_t n,
                                     emb_vector<emb_depth_entry> *depth_list);
// Appends a batch to a GPU emitter's retire ring (growing it when full).
// False when it was full and could not grow.
bool emb__put_retire_batch(emb_retire_ring *ring, double start, float longest, float shortest, uint32_t count);
// Doubles the ring (64 entries when twice the capacity is below 66), keeping
// the batches in order from index 0. False when memory ran out.
bool emb__grow_retire_ring(emb_retire_ring *ring);

// ---------------------------------------------------------------------------
// Teardown

void emb__free_particle_banks(emb_stage *stage);
void emb__free_capture_banks(emb_stage *stage);
// Frees every GPU emitter's ring and arrays and empties the GPU lists; the
// arrays and the pool stay.
void emb__clear_stage_gpu_data(emb_stage *stage);
// emb__clear_stage_gpu_data, then frees the GPU arrays and the pool.
void emb__free_gpu_emitters(emb_stage *stage);
// Frees every registered spawn-location store and the list; no effect slot
// keeps a store.
void emb__free_spawn_location_stores(emb_stage *stage);
// Releases the banks pooled under the descriptor's key and its children's.
void emb__free_descriptor_banks(emb_stage *stage, const emb_effect_descriptor *descriptor);
// Releases every bank pooled under one key (both kinds).
void emb__release_pooled_banks(emb_stage *stage, uint64_t key);

// ---------------------------------------------------------------------------
// Spawn-location stores

// A new zeroed store registered with the stage for the effect slot, or null
// when memory ran out.
emb_spawn_location_store *emb__create_spawn_location_store(emb_stage *stage, uint32_t slot);
// Empties the store: every host slot's generation moves on and the free list
// is rebuilt so that slot 0 is taken first; the added list is emptied.
void emb__clear_user_spawn_locations(emb_spawn_location_store *store);
// Frees the store's seven arrays.
void emb__free_spawn_location_store_arrays(emb_spawn_location_store *store);

// ---------------------------------------------------------------------------
// GPU particle pool: a remote allocator whose blocks stand for ranges of GPU
// particle slots. Each block's payload holds the free-list links, then the
// range {u64 slot count, u64 first slot}.

struct emb_gpu_pool_range {
  uint64_t slots;
  uint64_t first;
};

// The range of a pool block (handed out or free).
inline emb_gpu_pool_range *emb__gpu_pool_range(void *block_payload) {
  return reinterpret_cast<emb_gpu_pool_range *>(static_cast<char *>(block_payload) + 16);
}
uint64_t emb__stage_pool_size_callback(const emb_block_header *block);
void emb__stage_pool_merge_callback(void *user, emb_block_header *survivor, emb_block_header *absorbed);
void emb__gpu_pool_split_range(void *user, emb_block_header *block, emb_block_header *remainder, uint64_t slots);
void emb__gpu_pool_first_range(void *user, void *extension);
// Slots a ring gets for a wanted capacity: at least 1, rounded up to 64.
inline uint32_t emb__gpu_ring_slots(uint32_t wanted) {
  uint64_t slots = wanted ? wanted : 1;
  slots = (slots + 63) / 64 * 64;
  return slots > 0xFFFFFFC0u ? 0xFFFFFFC0u : uint32_t(slots);
}
