// Ribbon output: the byte counts of a tick's ribbon data, the maximum buffer
// sizes for given capacities, the stage's live ribbon count and the plain walk
// over a stage's ribbon buckets.
#include <atomic>
#include <cstring>

#include "emberloom/ribbons.h"
#include "stage/output/frame_staging_internal.h"
#include "stage/ribbons/ribbons_internal.h"

void emb__reset_ribbon_buffer_requirements(emb_stage *stage) {
  if (!stage) return;
  stage->ribbon_segment_bytes = 0;
  stage->ribbon_instance_bytes = 0;
  stage->ribbon_emitter_bytes = 0;
  for (emb_ribbon_bucket &bucket : stage->ribbon_buckets.values) {
    bucket.highest_slot = 0;
    bucket.lowest_slot = EMB_NO_INDEX;
    bucket.segment_end = 0;
    bucket.segment_start = EMB_NO_INDEX;
  }
}

void emb__update_ribbon_buffer_requirements(emb_stage *stage) {
  if (!stage) return;
  // The ranges a frame-staging append copies, so that the sizes, the copy and
  // the batch offsets agree.
  uint64_t segments = 0, ribbons = 0;
  for (const emb_ribbon_bucket &bucket : stage->ribbon_buckets.values) {
    emb_bucket_staging_range range;
    if (!emb__bucket_staging_range(&bucket, &range)) continue;
    segments += range.segments;
    ribbons += range.ribbons;
  }
  const auto bytes = [](uint64_t count, uint64_t size) {
    const uint64_t b = count * size;
    return b > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(b);
  };
  stage->ribbon_segment_bytes = bytes(segments, embRibbonBuffer_segment_bytes);
  stage->ribbon_instance_bytes = bytes(ribbons, embRibbonBuffer_instance_bytes);
  stage->ribbon_emitter_bytes = bytes(stage->ribbon_records.size, embRibbonBuffer_emitter_bytes);
}

bool emb__next_ribbon_bucket(emb_stage *stage, emb_ribbon_iterator *iterator) {
  if (!stage || !iterator) return false;
  emb_vector<emb_ribbon_bucket> &buckets = stage->ribbon_buckets.values;
  if (stage->ribbon_bucket_cursor < buckets.size) {
    emb_ribbon_bucket &bucket = buckets.data[stage->ribbon_bucket_cursor++];
    iterator->bucket = &bucket;
    iterator->parameters = bucket.parameters;
    return true;
  }
  stage->ribbon_bucket_cursor = 0;
  return false;
}

void emb_GetMaxRibbonBufferSizes(uint64_t out[5], const emb_ribbon_buffer_capacities *capacities,
                                 uint32_t vertex_stride) {
  if (!out) return;
  memset(out, 0, 5 * sizeof(uint64_t));
  if (!capacities) return;
  const uint64_t stride = vertex_stride ? vertex_stride : embRibbonBuffer_default_vertex_stride;
  out[0] = uint64_t(capacities->segments) * embRibbonBuffer_segment_bytes;
  out[1] = uint64_t(capacities->ribbon_instances) * embRibbonBuffer_instance_bytes;
  out[2] = uint64_t(capacities->ribbon_emitters) * embRibbonBuffer_emitter_bytes;
  out[3] = uint64_t(capacities->vertices) * stride;
  out[4] = uint64_t(capacities->indices) * embRibbonBuffer_index_bytes;
}

uint32_t emb_GetRibbonAliveCount(emb_stage *stage) {
  if (!stage || !emb__has_object_tag(stage, emb_object_stage)) return 0;
  // Written by the tick; read without waiting for it.
  return std::atomic_ref<uint32_t>(stage->live_ribbons).load(std::memory_order_relaxed);
}
