// Frame staging buffers: copying the ribbon data of each drawn stage into the
// renderer's three staging buffers with running counts, and laying a stage's
// GPU particle frame out in one upload block.
#include <cstring>

#include "emberloom/frame_staging.h"
#include "stage/output/frame_staging_internal.h"

// Measures, packs and lays out per-frame render data. A bucket's used ranges are clipped here, and
// the counting functions and the append share that result, so the sizes reported, the capacity
// check and the bytes copied agree while the stage is unchanged. A frame is attached to the
// renderer's buffers first, then stages are appended one after another, each starting at the
// running counts the last one left. The GPU particle part is separate: one table of four arrays
// drives both its size query and its copy.
bool emb__bucket_staging_range(const emb_ribbon_bucket *bucket, emb_bucket_staging_range *range) {
  memset(range, 0, sizeof *range);
  // False leaves the range zeroed, and callers skip the bucket. True can still come with zero
  // ribbons or zero segments, since the two ranges are clipped separately below.
  if (bucket->live_ribbons == 0 || bucket->highest_slot < bucket->lowest_slot) return false;

  // Ribbon slots lowest .. highest, inclusive, within the bucket's store.
  const uint32_t capacity = bucket->ribbon_streams && bucket->ribbon_streams->stream[0] ? bucket->ribbons.capacity : 0;
  if (bucket->lowest_slot < capacity) {
    // Slots 2 to 9 in a store of 8 clip to 2 to 7, so 6 ribbons. Without a ribbon stream the
    // capacity is 0 and this branch is not entered.
    const uint32_t highest = bucket->highest_slot < capacity ? bucket->highest_slot : capacity - 1;
    range->first_ribbon = bucket->lowest_slot;
    range->ribbons = highest - bucket->lowest_slot + 1;
  }

  // Segment points start .. end - 1, within the bucket's points.
  const uint32_t points = bucket->segment_points.size;
  // An end at or before the start means no points; testing it first keeps the subtraction below
  // from wrapping.
  if (bucket->segment_start < bucket->segment_end && bucket->segment_start < points) {
    const uint32_t end = bucket->segment_end < points ? bucket->segment_end : points;
    range->first_segment = bucket->segment_start;
    range->segments = end - bucket->segment_start;
  }

  // The same per-ribbon counts as the ribbon batch of the bucket.
  const uint64_t per_ribbon = bucket->parameters[embRibbonBatch_segments_per_ribbon / 4];
  const uint64_t vertices = range->ribbons * per_ribbon * bucket->vertices_per_segment;
  // A ribbon of n segments has n - 1 gaps: 6 ribbons of 16 segments with an index gap of 12 give 6
  // x 12 x 15 = 1080 indices. The zero test keeps n - 1 from wrapping.
  const uint64_t indices = per_ribbon ? range->ribbons * uint64_t(bucket->index_gap) * (per_ribbon - 1) : 0;
  // Too large a count saturates instead of wrapping to a small one that would pass the later
  // checks.
  range->vertices = vertices > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(vertices);
  range->indices = indices > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(indices);
  return true;
}

namespace {

bool valid_stage(emb_stage *stage) { return stage && emb__has_object_tag(stage, emb_object_stage); }

// The stage's counts in 64 bits, so that sums over stages cannot wrap. The
// caller has waited for the stage's update.
struct stage_counts {
  uint64_t segments, ribbons, emitters, vertices, indices;
};

stage_counts count_stage(emb_stage *stage) {
  // Emitter records are counted for the whole stage, even when no bucket has live ribbons.
  stage_counts counts = {0, 0, stage->ribbon_records.size, 0, 0};
  const emb_vector<emb_ribbon_bucket> &buckets = stage->ribbon_buckets.values;
  for (uint32_t b = 0; b < buckets.size; ++b) {
    emb_bucket_staging_range range;
    if (!emb__bucket_staging_range(&buckets.data[b], &range)) continue;
    counts.segments += range.segments;
    counts.ribbons += range.ribbons;
    counts.vertices += range.vertices;
    counts.indices += range.indices;
  }
  return counts;
}

bool fits_u32(uint64_t used, uint64_t added) { return used + added <= 0xFFFFFFFFu; }

}  // namespace

bool emb_GetStageFrameBufferCounts(emb_stage *stage, emb_ribbon_buffer_offsets *counts) {
  // Cleared before the stage is checked, so a refused stage leaves zeros rather than old values.
  if (counts) memset(counts, 0, sizeof *counts);
  if (!valid_stage(stage)) return false;
  emb_stage_hold hold(stage);
  const stage_counts c = count_stage(stage);
  if (!counts) return true;
  const auto clip = [](uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); };
  counts->segments = clip(c.segments);
  counts->ribbon_instances = clip(c.ribbons);
  counts->ribbon_emitters = clip(c.emitters);
  counts->vertices = clip(c.vertices);
  counts->indices = clip(c.indices);
  return true;
}

// Null or invalid entries are skipped, and a null list gives the one-byte minimum sizes and true.
// A stage listed twice is counted twice. False means that some total exceeds 32 bits; the byte
// sizes are filled in even then.
bool emb_GetFrameBufferSizes(emb_stage *const *stages, uint32_t stage_count, uint64_t bytes[3]) {
  uint64_t segments = 0, ribbons = 0, emitters = 0, vertices = 0, indices = 0;
  for (uint32_t i = 0; stages && i < stage_count; ++i) {
    if (!valid_stage(stages[i])) continue;
    // Held for this iteration only, so one stage at a time.
    emb_stage_hold hold(stages[i]);
    const stage_counts c = count_stage(stages[i]);
    segments += c.segments;
    ribbons += c.ribbons;
    emitters += c.emitters;
    vertices += c.vertices;
    indices += c.indices;
  }
  if (bytes) {
    // A renderer cannot map an empty buffer: at least one byte each.
    bytes[0] = segments ? segments * embFrameBuffer_segment_bytes : 1;
    bytes[1] = ribbons ? ribbons * embFrameBuffer_ribbon_bytes : 1;
    bytes[2] = emitters ? emitters * embFrameBuffer_emitter_bytes : 1;
  }
  return segments <= 0xFFFFFFFFu && ribbons <= 0xFFFFFFFFu && emitters <= 0xFFFFFFFFu && vertices <= 0xFFFFFFFFu &&
         indices <= 0xFFFFFFFFu;
}

emb_frame_buffers *emb_AttachFrameBuffers(emb_frame_buffers *frame, void *segments, uint64_t segment_bytes,
                                          void *ribbons, uint64_t ribbon_bytes, void *ribbon_emitters,
                                          uint64_t emitter_bytes) {
  if (!frame) return nullptr;
  // This also resets the running counts, so attaching again starts a new frame at offset 0.
  memset(static_cast<void *>(frame), 0, sizeof *frame);
  // A missing buffer holds nothing, whatever size it was given.
  frame->segments = segments;
  frame->ribbons = ribbons;
  frame->ribbon_emitters = ribbon_emitters;
  frame->segment_capacity = segments ? segment_bytes : 0;
  frame->ribbon_capacity = ribbons ? ribbon_bytes : 0;
  frame->emitter_capacity = ribbon_emitters ? emitter_bytes : 0;
  return frame;
}

// Appends one stage or refuses it whole: the checks come before the first write, so on false the
// frame, the offsets in out and the stage's buckets are as they were.
bool emb_AddStageToFrameBuffers(emb_frame_buffers *frame, emb_stage *stage, emb_ribbon_buffer_offsets *out) {
  if (!frame || !valid_stage(stage)) return false;
  emb_stage_hold hold(stage);

  const stage_counts c = count_stage(stage);
  // Widened to 64 bits before adding and multiplying. A missing buffer has capacity 0, so it
  // accepts only a stage that needs nothing from it, and the copies below never reach a null
  // destination.
  if ((uint64_t(frame->segments_used) + c.segments) * embFrameBuffer_segment_bytes > frame->segment_capacity ||
      (uint64_t(frame->ribbons_used) + c.ribbons) * embFrameBuffer_ribbon_bytes > frame->ribbon_capacity ||
      (uint64_t(frame->emitters_used) + c.emitters) * embFrameBuffer_emitter_bytes > frame->emitter_capacity)
    return false;
  // Vertices and indices have no staging buffer here, so only their 32-bit running totals limit
  // them.
  if (!fits_u32(frame->vertex_count, c.vertices) || !fits_u32(frame->index_count, c.indices) ||
      frame->stage_count == 0xFFFFFFFFu)
    return false;

  // These are the counts before this stage is added, which is where its data begins.
  if (out) {
    out->segments = frame->segments_used;
    out->ribbon_instances = frame->ribbons_used;
    out->ribbon_emitters = frame->emitters_used;
    out->vertices = frame->vertex_count;
    out->indices = frame->index_count;
  }

  uint32_t segment_at = frame->segments_used;
  uint32_t ribbon_at = frame->ribbons_used;
  emb_vector<emb_ribbon_bucket> &buckets = stage->ribbon_buckets.values;
  for (uint32_t b = 0; b < buckets.size; ++b) {
    emb_ribbon_bucket &bucket = buckets.data[b];
    emb_bucket_staging_range range;
    if (!emb__bucket_staging_range(&bucket, &range)) continue;
    // Skipped when empty, as the source or destination pointer may then be null.
    if (range.segments)
      memcpy(static_cast<char *>(frame->segments) + uint64_t(segment_at) * embFrameBuffer_segment_bytes,
             bucket.segment_points.data + range.first_segment, uint64_t(range.segments) * embFrameBuffer_segment_bytes);
    if (range.ribbons)
      memcpy(static_cast<char *>(frame->ribbons) + uint64_t(ribbon_at) * embFrameBuffer_ribbon_bytes,
             static_cast<const emb_ribbon_record *>(bucket.ribbon_streams->stream[0]) + range.first_ribbon,
             uint64_t(range.ribbons) * embFrameBuffer_ribbon_bytes);
    // The bucket's segment indexes address its own points; this offset moves
    // them to where its points now stand in the staging buffer (mod 2^32).
    bucket.segment_offset = segment_at - range.first_segment;
    // The same for each bucket of the stage: its emitter records are copied once, after the loop,
    // and emitters_used does not move until then.
    bucket.emitter_offset = frame->emitters_used;
    // Both offsets are mirrored into the bucket's parameter words. A bucket skipped above keeps
    // the values it had.
    bucket.parameters[embFrameBuffer_segment_offset_word] = bucket.segment_offset;
    bucket.parameters[embFrameBuffer_emitter_offset_word] = bucket.emitter_offset;
    segment_at += range.segments;
    ribbon_at += range.ribbons;
  }

  if (c.emitters)
    memcpy(static_cast<char *>(frame->ribbon_emitters) + uint64_t(frame->emitters_used) * embFrameBuffer_emitter_bytes,
           stage->ribbon_records.data, c.emitters * embFrameBuffer_emitter_bytes);

  // Advanced only after the copies, which use the old counts as their starting positions.
  frame->segments_used += uint32_t(c.segments);
  frame->ribbons_used += uint32_t(c.ribbons);
  frame->emitters_used += uint32_t(c.emitters);
  frame->vertex_count += uint32_t(c.vertices);
  frame->index_count += uint32_t(c.indices);
  frame->stage_count += 1;
  return true;
}

namespace {

struct frame_array {
  const void *data;
  uint64_t count;
  uint64_t element_bytes;
  uint64_t offset;
};

void frame_arrays(const emb_gpu_particle_frame *frame, frame_array arrays[4]) {
  arrays[0] = {frame->emitter_records, frame->emitter_count, 128, 0};
  // The first count is widened so that the sum of the two cannot wrap in 32 bits.
  arrays[1] = {frame->records, uint64_t(frame->tick_count) + frame->other_count, 64, frame->records_offset};
  arrays[2] = {frame->location_records, frame->location_count, 32, frame->location_offset};
  arrays[3] = {frame->spawn_records, frame->spawn_count, 112, frame->spawn_offset};
}

}  // namespace

// The block's size is the furthest end of a non-empty array, so gaps count and the arrays may lie
// in any order. With 2 emitter records (256 bytes) and 10 records at offset 256, it is 256 + 640 =
// 896.
uint64_t emb_GetGPUParticleFrameBytes(const emb_gpu_particle_frame *frame) {
  if (!frame) return 0;
  frame_array arrays[4];
  frame_arrays(frame, arrays);
  uint64_t end = 0;
  for (const frame_array &a : arrays) {
    if (a.count == 0) continue;
    const uint64_t e = a.offset + a.count * a.element_bytes;
    if (e > end) end = e;
  }
  return end;
}

// A frame whose arrays are all empty succeeds even with a null buffer. Bytes in gaps between
// arrays are left untouched.
bool emb_CopyGPUParticleFrame(const emb_gpu_particle_frame *frame, void *buffer, uint64_t capacity) {
  if (!frame) return false;
  frame_array arrays[4];
  frame_arrays(frame, arrays);
  // Check every array first so that a refused copy writes nothing.
  for (const frame_array &a : arrays) {
    if (a.count == 0) continue;
    // The offset is compared first so that capacity - offset cannot wrap. At offset 960 of 1000,
    // 40 bytes remain and a 64-byte record is refused.
    if (!a.data || !buffer || a.offset > capacity || a.count * a.element_bytes > capacity - a.offset) return false;
  }
  for (const frame_array &a : arrays)
    if (a.count) memcpy(static_cast<char *>(buffer) + a.offset, a.data, a.count * a.element_bytes);
  return true;
}
