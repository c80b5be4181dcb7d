// Emberloom runtime: particles that run on the GPU.
//
// A particle emitter with "run_on_gpu" on a stage created with a
// gpu_particle_capacity keeps its particles only in the renderer's GPU
// buffers, in a ring of slots of the stage's GPU particle pool. Each tick the
// stage decides how many particles every GPU emitter spawns, books where they
// go in its ring and records what the GPU needs to spawn and move them. The
// records of every tick since the last fetch are handed over at once:
//
//   emb_gpu_particle_frame frame;
//   if (emb_GetGPUParticleFrame(stage, &frame)) {
//     map an upload buffer of frame.total_bytes bytes;
//     emb_CopyGPUParticleFrame(&frame, mapped, frame.total_bytes);
//     bind the sections by their element indexes and dispatch per emitter record;
//   }
//
// Every record is a GPU buffer format: little-endian 32-bit words, offsets in
// bytes. The persistent per-slot particle buffers the renderer keeps for the
// pool are laid out by emb_GetGPUParticleBufferSizes.
//
// Every call here that takes a stage waits for the stage's update and holds
// the stage for its length; any host thread may call them (emberloom/stage.h,
// Threads).
#pragma once

#include <cstdint>

struct emb_stage;

// Element sizes of the frame's arrays.
enum : uint32_t {
  embGPUFrame_emitter_record_bytes = 128,  // one GPU emitter with pending ticks
  embGPUFrame_record_bytes = 64,  // tick records, then spawn blocks, location and tweak records, forces
  embGPUFrame_location_record_bytes = 32,  // one copied spawn location
  embGPUFrame_spawn_record_bytes = 112,  // one particle spawned on the CPU
  embGPUFrame_section_alignment = 256,
  embGPUFrame_spawn_section_alignment = 1792,  // the least multiple of 256 that is also one of 112
};

// What one fetch gathered: five arrays that go into one upload block. The
// emitter records go to offset 0; the 64-byte records, the location records
// and the spawn records to their byte offsets, each section bound by its
// element index (offset / element size). All zero when nothing was fetched.
// The pointers stay valid until the stage's next tick or the next fetch.
struct emb_gpu_particle_frame {
  const void *emitter_records;  // 128-byte records, in draw order (layer, order key, record index)
  const void *records;  // 64-byte records: the tick records of all emitters, then the others
  const void *other_records;  // the first record after the tick records, inside `records`
  const void *spawn_records;  // 112-byte records
  const void *location_records;  // 32-byte records
  uint32_t emitter_count;
  uint32_t tick_count;
  uint32_t other_count;  // 64-byte records after the tick records
  uint32_t spawn_count;
  uint32_t location_count;
  uint32_t first_instance;  // first GPU sprite instance, after the stage's CPU sprites
  uint32_t instance_total;  // GPU sprite instances of all layers
  uint32_t layer_first_instance[4];
  uint32_t layer_instance_count[4];
  uint64_t total_bytes;  // of the whole upload block
  uint64_t records_offset;  // byte offset of the 64-byte section
  uint64_t location_offset;  // byte offset of the location section
  uint64_t spawn_offset;  // byte offset of the spawn record section
  uint32_t records_element;  // records_offset / 64
  uint32_t location_element;  // location_offset / 32
  uint32_t spawn_element;  // spawn_offset / 112
};
static_assert(sizeof(emb_gpu_particle_frame) == 152, "the GPU particle frame is 152 bytes");

// Layout of the persistent GPU particle buffers for a stage's capacity of C
// slots: three sections of 32, 64 and 16 bytes per slot, each starting on a
// 256-byte boundary.
struct emb_gpu_particle_buffer_sizes {
  uint64_t total_bytes;  // section 3 offset + C x 16; 0 when C is 0
  uint64_t section1_bytes;  // C x 32, from offset 0
  uint64_t section2_offset;  // C x 32 rounded up to 256
  uint64_t section2_bytes;  // C x 64
  uint64_t section3_offset;  // section 2 offset + C x 64, rounded up to 256
  uint64_t section3_bytes;  // C x 16
  uint32_t section2_element;  // section 2 offset / 64
  uint32_t section3_element;  // section 3 offset / 16
};
static_assert(sizeof(emb_gpu_particle_buffer_sizes) == 56, "GPU particle buffer sizes are 56 bytes");

// How full a stage's GPU particle pool is.
struct emb_gpu_particle_usage {
  uint32_t capacity;  // slots of the pool
  uint32_t ring_slots;  // slots held by the rings of GPU emitters
  uint32_t booked_live;  // particles booked in the rings and not yet retired
  uint32_t estimated_live;  // the booked particles less those that have likely died already
  uint32_t emitters_with_ring;
  uint32_t emitters_without_ring;
  uint64_t dropped;  // spawns dropped for want of ring room since the stage was made
};
static_assert(sizeof(emb_gpu_particle_usage) == 32, "GPU particle usage is 32 bytes");

// Gathers everything the stage recorded for its GPU emitters since the last
// fetch into `frame`. Waits for the stage's update first. True when at least
// one emitter record was written; false with a zero frame for a stage without
// a GPU pool, a null or invalid stage, or a second fetch with no tick in
// between (the first fetch's arrays are left as they were).
bool emb_GetGPUParticleFrame(emb_stage *stage, emb_gpu_particle_frame *frame);

// The layout of the GPU particle buffers for the stage's capacity (all zero
// for a stage without a pool or a null stage). Pure arithmetic; returns `out`.
emb_gpu_particle_buffer_sizes *emb_GetGPUParticleBufferSizes(emb_gpu_particle_buffer_sizes *out,
                                                             const emb_stage *stage);

// How full the stage's GPU particle pool is. Waits for the stage's update
// first; all zero for a null or invalid stage. Returns `out`.
emb_gpu_particle_usage *emb_GetGPUParticleUsage(emb_gpu_particle_usage *out, emb_stage *stage);
