// Emberloom runtime: drawing a stage's ribbons.
//
// A stage simulates its ribbons per ribbon bucket (the ribbon emitters that
// draw alike). A renderer uploads the stage's ribbon data into five buffers
// (segment points, ribbon instances, ribbon emitter records, vertices and
// indices) and then walks the buckets that have live ribbons with a ribbon
// iterator, one compute batch and one draw per bucket:
//
//   emb_ribbon_iterator it;
//   emb_CreateRibbonIterator(&it, &offsets);   // where this stage's data starts
//   while (emb_NextRibbonBatch(stage, &it)) {
//     uint32_t *block = emb_GetRibbonBatchParameters(&it);
//     // write the buffer indexes into bytes 40..111, push the 112 bytes,
//     // dispatch (it.segment_count + 255) / 256 groups
//   }
//
// A walk that runs to its end starts again from the first bucket on the next
// call; a walk stopped early resumes where it stopped (the cursor is the
// stage's, shared by every walk over its buckets).
//
// Every call here that takes a stage waits for the stage's update and holds
// the stage for its length; any host thread may call them (emberloom/stage.h,
// Threads).
#pragma once

#include <cstdint>

struct emb_stage;
struct emb_ribbon_bucket;

// Where a stage's ribbon data begins in the renderer's five ribbon buffers,
// in elements, in the order of the buffers.
struct emb_ribbon_buffer_offsets {
  uint32_t segments;  // 16-byte segment points
  uint32_t ribbon_instances;  // 48-byte ribbon records
  uint32_t ribbon_emitters;  // 416-byte ribbon emitter records (not used by the iterator)
  uint32_t vertices;
  uint32_t indices;
};

// Capacities of the renderer's five ribbon buffers, in elements, in the order
// of the buffers (for emb_GetMaxRibbonBufferSizes).
struct emb_ribbon_buffer_capacities {
  uint32_t segments;
  uint32_t ribbon_instances;
  uint32_t ribbon_emitters;
  uint32_t vertices;
  uint32_t indices;
};

// Bytes per element of the ribbon buffers.
enum : uint32_t {
  embRibbonBuffer_segment_bytes = 16,
  embRibbonBuffer_instance_bytes = 48,
  embRibbonBuffer_emitter_bytes = 416,
  embRibbonBuffer_default_vertex_stride = 32,
  embRibbonBuffer_index_bytes = 4,
};

// Byte offsets of the fields of a batch's 112-byte parameter block.
enum : uint32_t {
  embRibbonBatch_camera_position = 0,  // 3 x f32, then f32 0 at 12
  embRibbonBatch_segments_per_ribbon = 16,
  embRibbonBatch_vertex_factor = 20,
  embRibbonBatch_index_offset = 24,
  embRibbonBatch_vertex_offset = 28,
  embRibbonBatch_ribbon_count = 32,
  embRibbonBatch_instance_offset = 36,
  embRibbonBatch_renderer_fields = 40,  // bytes 40..111 belong to the renderer
  embRibbonBatch_parameter_bytes = 112,
};

// A walk over a stage's ribbon batches. The batch fields describe the batch
// of the last step that returned true; the running offsets are where the next
// batch will start.
struct emb_ribbon_iterator {
  emb_ribbon_bucket *bucket;  // bucket of the current batch

  // The current batch.
  uint32_t index_offset;  // first index in the index buffer
  uint32_t vertex_offset;  // first vertex in the vertex buffer
  uint32_t index_count;
  uint32_t vertex_count;
  uint32_t instance_offset;  // first ribbon record in the instance buffer
  uint32_t segment_count;  // segments the compute pass builds (ribbons x segments per ribbon)
  uint32_t segment_offset;  // first segment point of the bucket in the segment buffer

  // Running offsets.
  uint32_t next_index_offset;
  uint32_t next_vertex_offset;
  uint32_t next_instance_offset;
  uint32_t next_segment_offset;

  uint32_t order_key;  // the bucket's effect order key
  uint32_t *parameters;  // the current batch's 112-byte parameter block
  uint32_t reserved[2];  // zero
};

// Zeroes the iterator and starts its running offsets at the given ones.
// Returns the iterator.
emb_ribbon_iterator *emb_CreateRibbonIterator(emb_ribbon_iterator *iterator, const emb_ribbon_buffer_offsets *start);

// Steps to the next bucket of the stage that has live ribbons: waits for the
// stage's update, fills the iterator's batch fields and the bucket's
// parameter block (camera position, index and vertex offsets, ribbon count,
// instance offset) and advances the running offsets. False after the last
// bucket (and for a null stage or iterator).
bool emb_NextRibbonBatch(emb_stage *stage, emb_ribbon_iterator *iterator);

// The current batch's 112-byte parameter block: valid after a step that
// returned true, until the next step. The renderer writes its buffer indexes
// into bytes 40 to 111 before it pushes the block. Null before the first
// batch.
uint32_t *emb_GetRibbonBatchParameters(emb_ribbon_iterator *iterator);

// Byte sizes of the five ribbon buffers for the given capacities: segments x
// 16, ribbon instances x 48, ribbon emitters x 416, vertices x the vertex
// stride (32 when it is 0), indices x 4. A null capacity record gives zeros.
void emb_GetMaxRibbonBufferSizes(uint64_t out[5], const emb_ribbon_buffer_capacities *capacities,
                                 uint32_t vertex_stride);

// The number of live ribbons the stage's last tick left (0 for a null
// stage). Does not wait for a running update: while one runs it gives the
// count of the tick before.
uint32_t emb_GetRibbonAliveCount(emb_stage *stage);
