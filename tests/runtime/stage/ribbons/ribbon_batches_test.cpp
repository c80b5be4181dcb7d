// Ribbon batch iteration: iterator creation, batches of buckets with live
// ribbons, their counts and parameter blocks, running offsets, and the
// stage's bucket cursor.
#include "runtime/stage/ribbon_fixture.h"

#include <cstring>

#include "emberloom/ribbons.h"
#include "stage/ribbons/ribbons_internal.h"

namespace {

class RibbonBatchesTest : public RibbonBucketTest {
 protected:
  // Live ribbons in slots lowest..highest of the last tick's data, using all
  // of the bucket's points.
  static void Use(emb_ribbon_bucket &bucket, uint32_t lowest, uint32_t highest, uint32_t live, uint32_t points = 0) {
    bucket.lowest_slot = lowest;
    bucket.highest_slot = highest;
    bucket.live_ribbons = live;
    ASSERT_TRUE(bucket.segment_points.resize(points));
    bucket.segment_start = points ? 0 : EMB_NO_INDEX;
    bucket.segment_end = points;
  }
  static float Float(const uint32_t *block, uint32_t byte) {
    float f;
    memcpy(&f, reinterpret_cast<const char *>(block) + byte, sizeof f);
    return f;
  }
  static uint32_t Word(const uint32_t *block, uint32_t byte) { return block[byte / 4]; }
};

TEST_F(RibbonBatchesTest, CreateTakesTheStartOffsets) {
  emb_ribbon_iterator it;
  memset(&it, 0xEE, sizeof it);
  const emb_ribbon_buffer_offsets start = {10, 20, 30, 40, 50};
  EXPECT_EQ(emb_CreateRibbonIterator(&it, &start), &it);
  EXPECT_EQ(it.next_segment_offset, 10u);
  EXPECT_EQ(it.next_instance_offset, 20u);
  EXPECT_EQ(it.next_vertex_offset, 40u);
  EXPECT_EQ(it.next_index_offset, 50u);
  EXPECT_EQ(it.bucket, nullptr);
  EXPECT_EQ(it.parameters, nullptr);
  EXPECT_EQ(it.index_count, 0u);
  EXPECT_EQ(it.order_key, 0u);
  EXPECT_EQ(it.reserved[0] | it.reserved[1], 0u);
  EXPECT_EQ(emb_GetRibbonBatchParameters(&it), nullptr);
  EXPECT_EQ(emb_CreateRibbonIterator(nullptr, &start), nullptr);
  EXPECT_EQ(emb_CreateRibbonIterator(&it, nullptr), &it);
  EXPECT_EQ(it.next_index_offset, 0u);
}

TEST_F(RibbonBatchesTest, NoLiveRibbonsNoBatch) {
  stage = MakeStage();
  emb_ribbon_iterator it;
  emb_CreateRibbonIterator(&it, nullptr);
  EXPECT_FALSE(emb_NextRibbonBatch(stage, &it));
  EXPECT_EQ(stage->ribbon_bucket_cursor, 0u);
  EXPECT_EQ(emb_GetRibbonBatchParameters(&it), nullptr);

  // A bucket without live ribbons, and one whose slots were not in the last
  // tick's data, give no batch either.
  Build({16, 8});
  Use(Bucket(0), 0, 0, 0);
  Use(Bucket(1), EMB_NO_INDEX, 0, 3);
  EXPECT_FALSE(emb_NextRibbonBatch(stage, &it));
  EXPECT_EQ(stage->ribbon_bucket_cursor, 0u);
  EXPECT_EQ(emb_GetRibbonBatchParameters(&it), nullptr);
  EXPECT_FALSE(emb_NextRibbonBatch(nullptr, &it));
  EXPECT_FALSE(emb_NextRibbonBatch(stage, nullptr));
}

TEST_F(RibbonBatchesTest, OneBatchCountsAndParameterBlock) {
  Build({16});
  emb_ribbon_bucket &bucket = Bucket(0);
  Use(bucket, 3, 7, 5, 16);
  stage->camera_position[0] = 1.5f;
  stage->camera_position[1] = -2.0f;
  stage->camera_position[2] = 8.25f;
  bucket.parameters[3] = 0xFFFFFFFF;
  bucket.parameters[20] = 0x12345678;  // a renderer field

  emb_ribbon_iterator it;
  const emb_ribbon_buffer_offsets start = {100, 200, 300, 400, 500};
  emb_CreateRibbonIterator(&it, &start);
  ASSERT_TRUE(emb_NextRibbonBatch(stage, &it));
  EXPECT_EQ(it.bucket, &bucket);
  EXPECT_EQ(it.order_key, bucket.order_key);
  // Slots 3 to 7 with 16 segments: R = 5, 5 x 12 x 15 indices, 5 x 16 x 4 vertices.
  EXPECT_EQ(it.index_count, 900u);
  EXPECT_EQ(it.vertex_count, 320u);
  EXPECT_EQ(it.segment_count, 80u);
  EXPECT_EQ(it.index_offset, 500u);
  EXPECT_EQ(it.vertex_offset, 400u);
  EXPECT_EQ(it.instance_offset, 200u);
  EXPECT_EQ(it.segment_offset, 100u);

  uint32_t *block = emb_GetRibbonBatchParameters(&it);
  ASSERT_EQ(block, bucket.parameters);
  EXPECT_EQ(Float(block, embRibbonBatch_camera_position + 0), 1.5f);
  EXPECT_EQ(Float(block, embRibbonBatch_camera_position + 4), -2.0f);
  EXPECT_EQ(Float(block, embRibbonBatch_camera_position + 8), 8.25f);
  EXPECT_EQ(Word(block, 12), 0u);
  EXPECT_EQ(Word(block, embRibbonBatch_segments_per_ribbon), 16u);
  EXPECT_EQ(Word(block, embRibbonBatch_vertex_factor), 1u);
  EXPECT_EQ(Word(block, embRibbonBatch_index_offset), 500u);
  EXPECT_EQ(Word(block, embRibbonBatch_vertex_offset), 400u);
  EXPECT_EQ(Word(block, embRibbonBatch_ribbon_count), 5u);
  EXPECT_EQ(Word(block, embRibbonBatch_instance_offset), 200u);
  EXPECT_EQ(block[20], 0x12345678u);  // the renderer's bytes are left alone

  EXPECT_EQ(it.next_index_offset, 1400u);
  EXPECT_EQ(it.next_vertex_offset, 720u);
  EXPECT_EQ(it.next_instance_offset, 205u);
  EXPECT_EQ(it.next_segment_offset, 116u);

  EXPECT_FALSE(emb_NextRibbonBatch(stage, &it));
  EXPECT_EQ(stage->ribbon_bucket_cursor, 0u);
}

TEST_F(RibbonBatchesTest, BatchesFollowEachOtherAndTheWalkRestarts) {
  Build({16, 8, 4});
  Use(Bucket(0), 0, 1, 2, 32);  // 2 ribbons of 16 segments
  Use(Bucket(1), 0, 0, 0, 64);  // no live ribbons: skipped
  Use(Bucket(2), 2, 4, 3, 12);  // 3 ribbons of 4 segments

  emb_ribbon_iterator it;
  emb_CreateRibbonIterator(&it, nullptr);
  ASSERT_TRUE(emb_NextRibbonBatch(stage, &it));
  EXPECT_EQ(it.bucket, &Bucket(0));
  EXPECT_EQ(it.index_offset, 0u);
  EXPECT_EQ(it.index_count, 2u * 12u * 15u);
  EXPECT_EQ(it.vertex_count, 2u * 16u * 4u);

  ASSERT_TRUE(emb_NextRibbonBatch(stage, &it));
  EXPECT_EQ(it.bucket, &Bucket(2));
  // Its offsets are the running sums of the batches before it.
  EXPECT_EQ(it.index_offset, 360u);
  EXPECT_EQ(it.vertex_offset, 128u);
  EXPECT_EQ(it.instance_offset, 2u);
  EXPECT_EQ(it.segment_offset, 32u);
  EXPECT_EQ(it.index_count, 3u * 12u * 3u);
  EXPECT_EQ(it.vertex_count, 3u * 4u * 4u);
  EXPECT_EQ(Word(emb_GetRibbonBatchParameters(&it), embRibbonBatch_index_offset), 360u);
  EXPECT_EQ(Word(emb_GetRibbonBatchParameters(&it), embRibbonBatch_ribbon_count), 3u);

  EXPECT_FALSE(emb_NextRibbonBatch(stage, &it));
  EXPECT_EQ(it.next_instance_offset, 5u);
  EXPECT_EQ(it.next_segment_offset, 44u);

  // A new walk starts from the first bucket again.
  emb_CreateRibbonIterator(&it, nullptr);
  ASSERT_TRUE(emb_NextRibbonBatch(stage, &it));
  EXPECT_EQ(it.bucket, &Bucket(0));
  // Stopped early, the stage's cursor stays, and the next walk resumes there.
  emb_ribbon_iterator second;
  emb_CreateRibbonIterator(&second, nullptr);
  ASSERT_TRUE(emb_NextRibbonBatch(stage, &second));
  EXPECT_EQ(second.bucket, &Bucket(2));
  EXPECT_FALSE(emb_NextRibbonBatch(stage, &second));
}

TEST_F(RibbonBatchesTest, BatchesAfterTheAgeJob) {
  // The ranges the age job records are what the batch draws.
  Build({16});
  emb_ribbon_bucket &bucket = Bucket(0);
  emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[0];
  ASSERT_TRUE(bucket.updated.push_back(0));
  auto *records = static_cast<emb_ribbon_record *>(bucket.ribbon_streams->stream[embRibbonStream_record]);
  auto *life = static_cast<float *>(bucket.ribbon_streams->stream[embRibbonStream_lifetime]);
  for (uint32_t slot : {2u, 6u}) {
    records[slot].path_point = embRibbonRecord_alive | slot * 16;
    life[slot] = 1000.0f;
    ASSERT_TRUE(ribbon.live_ribbons[stage->effect_list & 1].push_back(slot));
    bucket.live_ribbons += 1;
  }
  bucket.highest_slot = 0;
  bucket.lowest_slot = EMB_NO_INDEX;
  stage->tick_ms = 16.0;
  emb_ribbon_job job = {stage, &bucket, 0};
  emb__control_ribbons_ages(nullptr, &job);
  EXPECT_EQ(job.count, 2u);

  emb_ribbon_iterator it;
  emb_CreateRibbonIterator(&it, nullptr);
  ASSERT_TRUE(emb_NextRibbonBatch(stage, &it));
  EXPECT_EQ(Word(it.parameters, embRibbonBatch_ribbon_count), 5u);  // slots 2 to 6
  EXPECT_EQ(it.segment_count, 80u);
  EXPECT_FALSE(emb_NextRibbonBatch(stage, &it));
}

}  // namespace
