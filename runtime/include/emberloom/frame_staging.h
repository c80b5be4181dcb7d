// Emberloom runtime: frame staging buffers.
//
// Each drawn frame a renderer gathers the ribbon data of every stage it draws
// into three staging buffers that it owns and maps: 16-byte segment points,
// 48-byte ribbon records and 416-byte GPU ribbon emitter records. It sizes
// them before the frame, attaches them to an emb_frame_buffers record and
// appends each stage once:
//
//   uint64_t bytes[3];
//   emb_GetFrameBufferSizes(stages, stage_count, bytes);  // map buffers this big
//   emb_frame_buffers frame;
//   emb_AttachFrameBuffers(&frame, segments, bytes[0], ribbons, bytes[1], emitters, bytes[2]);
//   for (each stage) {
//     emb_ribbon_buffer_offsets start;
//     if (!emb_AddStageToFrameBuffers(&frame, stage, &start)) { grow next frame; continue; }
//     emb_ribbon_iterator it;
//     emb_CreateRibbonIterator(&it, &start);
//     while (emb_NextRibbonBatch(stage, &it)) ...
//   }
//
// The out record of an append is where the stage's data starts in the five
// ribbon buffers (the start offsets a ribbon iterator takes). An append that
// does not fit copies nothing, changes no counter and returns false.
//
// A stage's GPU particle frame (four arrays laid out in one upload block) is
// copied with emb_CopyGPUParticleFrame.
//
// Every call here that takes a stage waits for the stage's update and holds
// the stage for its length; any host thread may call them (emberloom/stage.h,
// Threads).
#pragma once

#include <cstdint>

#include "emberloom/gpu_particles.h"
#include "emberloom/ribbons.h"

struct emb_stage;

// Element sizes of the three staging buffers.
enum : uint32_t {
  embFrameBuffer_segment_bytes = 16,  // one segment point
  embFrameBuffer_ribbon_bytes = 48,  // one ribbon record
  embFrameBuffer_emitter_bytes = 416,  // one GPU ribbon emitter record
};

// The parameter-block words an append writes into each bucket it copies.
enum : uint32_t {
  embFrameBuffer_segment_offset_word = 10,  // staging index - bucket index of its segment points
  embFrameBuffer_emitter_offset_word = 26,  // first GPU ribbon emitter record of the bucket's stage
};

// The staging buffers of one frame and the running counts of what they hold.
struct emb_frame_buffers {
  void *segments;  // 16-byte segment points
  void *ribbons;  // 48-byte ribbon records
  void *ribbon_emitters;  // 416-byte GPU ribbon emitter records
  uint64_t segment_capacity;  // bytes of each buffer, in the same order
  uint64_t ribbon_capacity;
  uint64_t emitter_capacity;
  uint32_t segments_used;
  uint32_t ribbons_used;
  uint32_t emitters_used;
  uint32_t vertex_count;  // running vertex count of the ribbon draws
  uint32_t index_count;  // running index count of the ribbon draws
  uint32_t stage_count;  // stages appended
};

// What one stage's append adds, in elements (the order of
// emb_ribbon_buffer_offsets). Waits for the stage's update. False (and zero
// counts) for a null or invalid stage.
bool emb_GetStageFrameBufferCounts(emb_stage *stage, emb_ribbon_buffer_offsets *counts);

// Bytes of the segment, ribbon and emitter staging buffers (in that order in
// bytes[0..2]) that appending every listed stage needs; each at least 1, so
// that a renderer can always map a buffer. Null entries are skipped. False
// when the sizes do not fit 32-bit element counts (bytes are then still the
// sums).
bool emb_GetFrameBufferSizes(emb_stage *const *stages, uint32_t stage_count, uint64_t bytes[3]);

// Fills the record with the three buffers and their byte capacities and zero
// counters. Gives the record (null for a null record).
emb_frame_buffers *emb_AttachFrameBuffers(emb_frame_buffers *frame, void *segments, uint64_t segment_bytes,
                                          void *ribbons, uint64_t ribbon_bytes, void *ribbon_emitters,
                                          uint64_t emitter_bytes);

// Appends one stage: waits for its update, copies the used segment points and
// ribbons of its buckets with live ribbons and all of its GPU ribbon emitter
// records, writes each copied bucket's parameter words 10 and 26, and fills
// `out` (when not null) with the offsets before the append. False, with
// nothing copied and no counter changed, when any buffer lacks room, a
// counter would overflow, or the record or stage is invalid.
bool emb_AddStageToFrameBuffers(emb_frame_buffers *frame, emb_stage *stage, emb_ribbon_buffer_offsets *out);

// A stage's GPU particle frame (emberloom/gpu_particles.h): four arrays that
// go into one upload block, the 128-byte emitter records at offset 0 and the
// 64-byte, 32-byte location and 112-byte spawn records at their byte offsets.
// Bytes of the upload block the frame needs: the end of its furthest
// non-empty array (0 for an empty frame).
uint64_t emb_GetGPUParticleFrameBytes(const emb_gpu_particle_frame *frame);

// Copies the frame's arrays into the upload block of `capacity` bytes; empty
// arrays are skipped. False, with nothing written, when an array does not
// fit the block or a non-empty array has no data.
bool emb_CopyGPUParticleFrame(const emb_gpu_particle_frame *frame, void *buffer, uint64_t capacity);
