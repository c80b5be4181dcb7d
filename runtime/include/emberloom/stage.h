// Emberloom runtime: stages.
//
// A stage is the container in which effects are simulated together: the
// effect instances added to it, their particle emitters and ribbon emitters,
// the particle banks that hold the particles, the ribbon buckets, the GPU
// emitter records, the per-tick job arrays, the instance buffers renderers
// read, one job queue and (when updates run asynchronously) one update
// thread.
//
// A host fills an emb_stage_info (start from emb_CreateStageInfo), creates the
// stage with emb_CreateStage, adds effects of a loaded library with
// emb__add_effect_to_stage and keeps the handle it returns. Stages live until
// emb_FreeStage or the end of the runtime (emb_EndEmberloom frees every stage
// still alive).
//
// Effect handles are generation << 16 | slot, -1 for none. A handle stays
// valid until its effect finishes and its slot is retired, or the stage is
// cleared or reclaimed: the slot's generation then moves on and every handle
// issued for it goes stale. Calls that take a handle ignore stale ones.
//
// Every call that reads or changes stage data waits first until no update of
// the stage is running (emb_CompleteStageUpdate is that wait on its own).
//
// Threads. These calls may come from any host thread, on the same stage at
// once: emb_UpdateStage, emb_CompleteStageUpdate, emb__add_effect_to_stage,
// emb_ClearStage, emb_ReclaimStage, emb_FreeDescriptorBanks, emb_SetStageSeed,
// emb_AddWarmupToEffect, the effect controls and the camera, the spawn
// locations (emberloom/spawn_locations.h), and the output getters
// (emberloom/stage_output.h, ribbons.h, frame_staging.h, gpu_particles.h).
// Each one holds the stage from its wait for the running update to its end,
// so no update (whichever thread asked for it) and no other of these calls
// overlaps it. What a call leaves in the stage, and the pointers
// a getter returns, hold until the next update request of the stage: a host
// that reads on one thread while another asks for updates orders the two
// itself (emb_CompleteStageUpdate, then read, then the next request).
// emb_CreateStage and emb_FreeStage belong to one host thread: nothing may
// use the stage while it is freed. Host callbacks that run inside the
// stage's update (the spawn callback, on the update thread or a worker) may
// call the getters and the effect controls, which then neither wait nor hold;
// updates, adds, clears, reclaims and frees of that stage are refused there.
// While a sprite-data recording owns a stage, leave the stage to the
// recording thread: updates asked for by other threads are dropped and their
// adds refused.
//
// The stage records themselves are internal to the runtime
// (stage/stage_internal.h).
#pragma once

#include <cstdint>

#include "emberloom/library.h"

struct emb_stage;

// What a host asks of a new stage. Fill it with emb_CreateStageInfo and
// change what differs; the stage keeps a copy.
struct emb_stage_info {
  double ms_per_tick;  // configured tick length in ms (warm-up ticks use it)
  uint32_t sprites_per_layer;  // starting sprite output of each of the four draw layers
  uint32_t max_effects;  // effect slots (at most 65535: handles keep the slot in 16 bits)
  uint32_t max_emitters;  // particle emitter slots; 0 = three times max_effects
  uint32_t ribbon_segments;  // ribbon segment capacity (buffer sizing)
  uint32_t ribbon_instances;  // ribbon instance capacity (buffer sizing)
  uint32_t max_ribbon_emitters;  // ribbon emitter slots; 0 = max_effects
  uint32_t particles_per_job;  // largest particle range of one control job
  uint32_t gpu_particle_capacity;  // slots of the GPU particle pool; 0 = no pool
  uint8_t double_instance_buffers;  // keep two instance buffers, swapped on output ticks
  uint8_t grow_instance_buffer;  // let the instance buffer grow when sprites do not fit
  uint8_t effect_distance_order;  // tick effects ordered by camera distance, farthest first
  uint8_t library_offsets;  // global GPU indexes across libraries (see emb__add_effect_to_stage)
  // Work one update may spend on warm-ups, in particle-passes (each warm-up
  // pass costs the particles it moves and ages, and one per emitter); a
  // warm-up that needs more goes on over the following updates.
  // 0 = emb_default_warmup_particle_passes.
  uint64_t warmup_particle_passes;
};

// Defaults of emb_CreateStageInfo.
inline constexpr double emb_default_ms_per_tick = 1000.0 / 60.0;  // 16.666666666666668
inline constexpr uint32_t emb_default_sprites_per_layer = 5000;
inline constexpr uint32_t emb_default_max_effects = 1000;
inline constexpr uint32_t emb_default_ribbon_segments = 32768;
inline constexpr uint32_t emb_default_ribbon_instances = 1000;
inline constexpr uint32_t emb_default_particles_per_job = 4096;
// Warm-up work of one update by default: a second of warm-up of an effect of
// 4000 particles, or one pass of the largest effects, whose passes each cost
// about as much as a tick of the effect. Warm-ups of up to a few seconds of
// ordinary effects run whole in the next update.
inline constexpr uint64_t emb_default_warmup_particle_passes = 250000;

// Limits a stage enforces on its info. Particle ids are bank << 20 | slot in
// 32 bits: a bank holds at most 2^20 particles and a stage at most 2^12
// banks. Effect handles keep the slot in 16 bits, 0xFFFF being reserved for
// the handle -1.
inline constexpr uint32_t emb_max_stage_effects = 0xFFFF;
inline constexpr uint32_t emb_max_bank_particles = 1u << 20;
inline constexpr uint32_t emb_max_stage_banks = 1u << 12;
// Longest warm-up in ms of effect time (60 s): a larger request, from a
// library's "warmup_time" or from emb_AddWarmupToEffect, warms up this far.
inline constexpr float emb_max_warmup_ms = 60000.0f;
// Most warm-up passes of one update, and of one warm-up: when the configured
// tick would need more to reach a warm-up's target, the passes of that update
// are lengthened to (longest remaining warm-up) / (emb_max_warmup_passes - 1).
// At the default tick every warm-up up to emb_max_warmup_ms fits.
inline constexpr uint32_t emb_max_warmup_passes = 4096;

// The 48-byte drawing record of one sprite, read by the sprite shaders as one
// vertex binding of stride 48 at the instance rate (the attribute table is
// emb_sprite_instance_attributes in emberloom/stage_output.h). Layer L
// occupies instances [start L, start L + count L) of the current instance
// buffer.
struct emb_sprite_instance {
  float position[3];  // R32G32B32A32_SFLOAT with the stretch
  float stretch;  // stretch factor
  int16_t orientation[4];  // R16G16B16A16_SNORM: quaternion x, y, z, w (x 32767)
  uint32_t size;  // R16G16_UINT: width low, height high (size x 511.984375, unsigned)
  uint32_t direction;  // R8G8B8A8_SNORM: alignment vector x, y, z (x 127)
  uint32_t color_step;  // R16G16_UINT: intensity low, colour-ramp position high (x 255.9921875, unsigned)
  uint32_t color;  // R8G8B8A8_UNORM: curved alpha, alpha sharpness, life fraction, byte 3 zero
  uint32_t image_flags;  // R32_UINT: image frame (bits 0-14), continuity (15), property index (16-31)
  uint32_t link;  // R32_UINT: previous instance (bits 0-27), its buffer (30), relative (31)
};
static_assert(sizeof(emb_sprite_instance) == 48, "emb_sprite_instance is 48 bytes");

// The link word of a sprite instance (emb_sprite_instance::link), read by the
// sprite shaders and by recordings: the previous instance of the same
// particle, the buffer that holds it and whether the link is relative.
enum : uint32_t {
  embSpriteLink_index = 0x0FFFFFFF,  // the previous instance's index
  embSpriteLink_buffer_shift = 30,  // the buffer (0 or 1) of the previous instance
  embSpriteLink_buffer = 0x40000000,
  embSpriteLink_relative = 0x80000000,
  embSpriteLink_none = 0xFFFFFFFF,  // no previous instance
};
static_assert(embSpriteLink_buffer == 1u << embSpriteLink_buffer_shift, "the link's buffer bit");

// Writes the defaults into the caller's record and returns it: a tick of
// 1000 / 60 ms, 5000 sprites per layer, 1000 effects, emitters and ribbon
// emitters derived from the effects, 32768 ribbon segments, 1000 ribbon
// instances, 4096 particles per job, no GPU pool, two instance buffers that may
// grow, emb_default_warmup_particle_passes of warm-up work per update. An
// option of exactly 1 also sets effect_distance_order.
emb_stage_info *emb_CreateStageInfo(emb_stage_info *info, uint32_t option);

// A new stage registered with the runtime context, or null when memory cannot
// be had (a message says so) or no context exists. Limits are resolved as the
// info's comments say: max_emitters 0 becomes 3 x max_effects, max_ribbon_emitters
// 0 becomes max_effects, a GPU capacity is rounded up to a multiple of 64 (1
// becomes 64). Values past the limits above are cut to them, with a message.
emb_stage *emb_CreateStage(const emb_stage_info *info);

// Frees the stage and everything it owns: waits for a recording and the
// update, stops the update thread, releases banks, pools, GPU state and
// buffers, and removes the stage from the runtime context. Null is ignored,
// and so is a call from inside the stage's own update. Call it on the thread
// that created the stage, when no other thread uses the stage.
void emb_FreeStage(emb_stage *stage);

// Empties the stage: every effect leaves it and every handle goes stale, the
// next effect added takes slot 0. With free_all non-zero the particle banks are
// freed, else they go to the bank pools for the next effects with the same
// emitters. The stage keeps its capacities. Ignored from inside the stage's
// own update.
void emb_ClearStage(emb_stage *stage, uint32_t free_all);

// emb_ClearStage with free_all set, then also releases the contents of the
// instance buffers, the recording arrays, the per-emitter buffers and the
// spawn-location stores. Ignored from inside the stage's own update.
void emb_ReclaimStage(emb_stage *stage);

// Drops the banks the stage keeps pooled for the descriptor and its children.
// Ignored when called from the stage's own update.
void emb_FreeDescriptorBanks(emb_stage *stage, emb_effect_descriptor *descriptor);

// The stage's four random state words become the first four outputs of
// splitmix64 started at the seed: words 0-1 draw effect start values, words
// 2-3 seed the jobs. Stages are seeded from the clock when they are created.
void emb_SetStageSeed(emb_stage *stage, uint64_t seed);

// Returns once no update of the stage is running.
void emb_CompleteStageUpdate(emb_stage *stage);

// Advances the stage by one output tick of min(ms, 240) ms (0 ms refreshes
// the instance buffers without moving time; negative times count as 0).
// Without worker threads the update runs on the calling thread before this
// returns. With workers it is handed to the stage's own update thread
// ("Emberloom Stage <n> Update", started on first use) and this returns at
// once; emb_CompleteStageUpdate, and every call that reads or changes stage
// data, waits for it. When that thread cannot be started the update runs on
// the calling thread. The request is dropped while another thread records
// sprite data on the stage, and ignored from inside the stage's own update.
// Waits for a running update, or another thread's call on the stage, first.
void emb_UpdateStage(emb_stage *stage, double ms);

// Warms an effect up: in the next update the effect runs warm-up passes of
// the stage's configured tick length inside that one tick until its age has
// grown by ms, at most emb_max_warmup_ms (looping effects too). A second
// request before the warm-up is done keeps the larger target. Invalid and
// stale handles are ignored.
// One update spends at most the stage's warmup_particle_passes (plus the pass
// that crosses it) and emb_max_warmup_passes passes on warm-ups: a warm-up
// that needs more stops there and goes on in the next updates, before their
// ticks, while the effect plays in them as usual. A warm-up within the budget
// runs whole in the next update.
void emb_AddWarmupToEffect(emb_stage *stage, uint32_t effect, float ms);

// Adds an effect of a loaded library to the stage and returns its handle, or
// -1 when the stage refuses it: from inside the stage's own update, while
// another thread records sprite data on it, on a stage with library_offsets
// (no library carries the marker those stages need), when the stage has no
// room for all of the effect's enabled, visible emitters and ribbon emitters,
// or when every effect slot is in use, or when the effect's library was freed
// while the add waited for the stage. A refusal changes nothing and prints
// nothing. Waits for the stage's update first.
uint32_t emb__add_effect_to_stage(emb_stage *stage, emb_effect_descriptor *effect);
