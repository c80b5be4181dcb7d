// Ribbon batch iteration: the renderer's walk over a stage's ribbon buckets
// with live ribbons, one compute batch and one draw per bucket, with running
// offsets into the shared ribbon buffers.
#include <cstring>

#include "emberloom/ribbons.h"
#include "stage/output/frame_staging_internal.h"
#include "stage/ribbons/ribbons_internal.h"

emb_ribbon_iterator *emb_CreateRibbonIterator(emb_ribbon_iterator *iterator, const emb_ribbon_buffer_offsets *start) {
  if (!iterator) return nullptr;
  memset(static_cast<void *>(iterator), 0, sizeof *iterator);
  if (start) {
    iterator->next_index_offset = start->indices;
    iterator->next_vertex_offset = start->vertices;
    iterator->next_instance_offset = start->ribbon_instances;
    iterator->next_segment_offset = start->segments;
  }
  return iterator;
}

uint32_t *emb_GetRibbonBatchParameters(emb_ribbon_iterator *iterator) {
  return iterator ? iterator->parameters : nullptr;
}

bool emb_NextRibbonBatch(emb_stage *stage, emb_ribbon_iterator *iterator) {
  if (!stage || !iterator || !emb__has_object_tag(stage, emb_object_stage)) return false;
  emb_stage_hold hold(stage);
  emb_vector<emb_ribbon_bucket> &buckets = stage->ribbon_buckets.values;
  while (stage->ribbon_bucket_cursor < buckets.size) {
    emb_ribbon_bucket &bucket = buckets.data[stage->ribbon_bucket_cursor++];
    // The bucket's data as a frame-staging append copies it: the same ribbon
    // slots, segment points, vertices and indices, so that the running
    // offsets of the batches step over exactly what the append put in the
    // buffers. A bucket whose ribbons were not in the last tick's data (its
    // slot range is still the reset pair) has nothing to draw.
    emb_bucket_staging_range range;
    if (!emb__bucket_staging_range(&bucket, &range) || range.ribbons == 0) continue;
    const uint32_t ribbons = range.ribbons;
    const uint32_t segments = bucket.parameters[embRibbonBatch_segments_per_ribbon / 4];

    iterator->bucket = &bucket;
    iterator->parameters = bucket.parameters;
    iterator->order_key = bucket.order_key;
    iterator->segment_count = ribbons * segments;
    iterator->index_offset = iterator->next_index_offset;
    iterator->vertex_offset = iterator->next_vertex_offset;
    iterator->index_count = range.indices;
    iterator->vertex_count = range.vertices;
    iterator->instance_offset = iterator->next_instance_offset;
    iterator->segment_offset = iterator->next_segment_offset;

    uint32_t *block = bucket.parameters;
    memcpy(&block[embRibbonBatch_camera_position / 4], stage->camera_position, 3 * sizeof(float));
    block[3] = 0;
    block[embRibbonBatch_index_offset / 4] = iterator->index_offset;
    block[embRibbonBatch_vertex_offset / 4] = iterator->vertex_offset;
    block[embRibbonBatch_ribbon_count / 4] = ribbons;
    block[embRibbonBatch_instance_offset / 4] = iterator->instance_offset;

    iterator->next_instance_offset += ribbons;
    iterator->next_index_offset += iterator->index_count;
    iterator->next_vertex_offset += iterator->vertex_count;
    iterator->next_segment_offset += range.segments;
    return true;
  }
  stage->ribbon_bucket_cursor = 0;
  return false;
}
