// Ribbon output: maximum buffer sizes, the byte counts of a tick, the plain
// bucket walk, the live ribbon count, and the agreement of the batch offsets
// with what a frame-staging append copies.
#include "runtime/stage/ribbon_fixture.h"

#include <cstring>
#include <vector>

#include "emberloom/frame_staging.h"
#include "emberloom/ribbons.h"
#include "stage/ribbons/ribbons_internal.h"

namespace {

class RibbonOutputTest : public RibbonBucketTest {
 protected:
  // The last tick's data of a bucket: live ribbons in slots lowest..highest,
  // points start..end - 1 used of `points`, each point numbered in x.
  static void Use(emb_ribbon_bucket &bucket, uint32_t lowest, uint32_t highest, uint32_t live, uint32_t points,
                  uint32_t start, uint32_t end, float mark) {
    ASSERT_TRUE(bucket.segment_points.resize(points));
    for (uint32_t i = 0; i < points; ++i) bucket.segment_points[i] = {mark + float(i), 0.0f, 0.0f, 0.0f};
    if (highest >= bucket.ribbons.capacity) {
      ASSERT_TRUE(emb__grow_soa_buffer(&bucket.ribbons, highest + 1, true, false));
    }
    auto *records = static_cast<emb_ribbon_record *>(bucket.ribbon_streams->stream[embRibbonStream_record]);
    for (uint32_t s = lowest; s <= highest && lowest <= highest; ++s) records[s].start[0] = mark + float(s);
    bucket.lowest_slot = lowest;
    bucket.highest_slot = highest;
    bucket.live_ribbons = live;
    bucket.segment_start = start;
    bucket.segment_end = end;
  }
};

TEST_F(RibbonOutputTest, MaxBufferSizes) {
  struct Case {
    emb_ribbon_buffer_capacities capacities;
    uint32_t stride;
    uint64_t bytes[5];
  };
  const Case cases[] = {
      {{32768, 1000, 64, 5000, 9000}, 0, {524288, 48000, 26624, 160000, 36000}},  // stride 0 is 32 bytes
      {{1, 1, 1, 1, 1}, 48, {16, 48, 416, 48, 4}},
      {{0, 0, 0, 0, 0}, 32, {0, 0, 0, 0, 0}},
      {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
       0xFFFFFFFF,
       {0xFFFFFFFFull * 16, 0xFFFFFFFFull * 48, 0xFFFFFFFFull * 416, 0xFFFFFFFFull * 0xFFFFFFFFull, 0xFFFFFFFFull * 4}},
  };
  for (const Case &c : cases) {
    uint64_t out[5];
    memset(out, 0xAB, sizeof out);
    emb_GetMaxRibbonBufferSizes(out, &c.capacities, c.stride);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(out[i], c.bytes[i]) << i;
  }
  uint64_t out[5];
  memset(out, 0xAB, sizeof out);
  emb_GetMaxRibbonBufferSizes(out, nullptr, 0);
  for (uint64_t v : out) EXPECT_EQ(v, 0u);
  emb_GetMaxRibbonBufferSizes(nullptr, &cases[0].capacities, 0);  // nothing to write: no crash
}

TEST_F(RibbonOutputTest, RequirementsResetAndSumTheUsedRanges) {
  Build({16, 8, 4});
  Use(Bucket(0), 3, 7, 5, 64, 16, 48, 0.0f);  // 5 ribbons, 32 points
  Use(Bucket(1), 0, 1, 0, 8, 0, 8, 100.0f);  // no live ribbon left: nothing to draw
  Use(Bucket(2), 2, 2, 1, 4, 0, 4, 200.0f);  // 1 ribbon, 4 points
  emb__update_ribbon_buffer_requirements(stage);
  EXPECT_EQ(stage->ribbon_segment_bytes, (32u + 4u) * 16u);
  EXPECT_EQ(stage->ribbon_instance_bytes, (5u + 1u) * 48u);
  EXPECT_EQ(stage->ribbon_emitter_bytes, 3u * 416u);
  // They are what the staging counts.
  emb_ribbon_buffer_offsets counts;
  ASSERT_TRUE(emb_GetStageFrameBufferCounts(stage, &counts));
  EXPECT_EQ(counts.segments * 16u, stage->ribbon_segment_bytes);
  EXPECT_EQ(counts.ribbon_instances * 48u, stage->ribbon_instance_bytes);
  EXPECT_EQ(counts.ribbon_emitters * 416u, stage->ribbon_emitter_bytes);

  emb__reset_ribbon_buffer_requirements(stage);
  EXPECT_EQ(stage->ribbon_segment_bytes | stage->ribbon_instance_bytes | stage->ribbon_emitter_bytes, 0u);
  for (uint32_t b = 0; b < 3; ++b) {
    EXPECT_EQ(Bucket(b).highest_slot, 0u);
    EXPECT_EQ(Bucket(b).lowest_slot, EMB_NO_INDEX);
    EXPECT_EQ(Bucket(b).segment_end, 0u);
    EXPECT_EQ(Bucket(b).segment_start, EMB_NO_INDEX);
  }
  // Untouched buckets (the reset pair) count nothing.
  emb__update_ribbon_buffer_requirements(stage);
  EXPECT_EQ(stage->ribbon_segment_bytes, 0u);
  EXPECT_EQ(stage->ribbon_instance_bytes, 0u);
  EXPECT_EQ(stage->ribbon_emitter_bytes, 3u * 416u);
}

TEST_F(RibbonOutputTest, PlainWalkVisitsEveryBucketAndResetsTheCursor) {
  stage = MakeStage();
  emb_ribbon_iterator it;
  emb_CreateRibbonIterator(&it, nullptr);
  EXPECT_FALSE(emb__next_ribbon_bucket(stage, &it));
  EXPECT_EQ(stage->ribbon_bucket_cursor, 0u);

  Build({16, 8});  // no live ribbons: the plain walk still visits both
  for (uint32_t pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(emb__next_ribbon_bucket(stage, &it));
    EXPECT_EQ(it.bucket, &Bucket(0));
    EXPECT_EQ(it.parameters, Bucket(0).parameters);
    ASSERT_TRUE(emb__next_ribbon_bucket(stage, &it));
    EXPECT_EQ(it.bucket, &Bucket(1));
    EXPECT_FALSE(emb__next_ribbon_bucket(stage, &it));
    EXPECT_EQ(stage->ribbon_bucket_cursor, 0u);
  }
}

TEST_F(RibbonOutputTest, AliveCountOfTheLastTick) {
  EXPECT_EQ(emb_GetRibbonAliveCount(nullptr), 0u);
  Build({16});
  EXPECT_EQ(emb_GetRibbonAliveCount(stage), 0u);
  stage->live_ribbons = 12;
  EXPECT_EQ(emb_GetRibbonAliveCount(stage), 12u);
  emb_UpdateStage(stage, 16.0);  // nothing lives on this stage: the tick says so
  EXPECT_EQ(emb_GetRibbonAliveCount(stage), 0u);
}

// The batches' running offsets step over exactly what an append put in the
// staging buffers, so each batch addresses its own bucket's data there.
TEST_F(RibbonOutputTest, BatchOffsetsMatchTheStagedData) {
  Build({16, 8, 4});
  Use(Bucket(0), 3, 7, 5, 64, 16, 48, 0.0f);  // a middle part of its points
  Use(Bucket(1), 0, 0, 0, 8, 0, 8, 100.0f);  // skipped by both
  Use(Bucket(2), 2, 4, 3, 40, 8, 20, 200.0f);

  std::vector<emb_path_point> segments(256);
  std::vector<emb_ribbon_record> ribbons(64);
  std::vector<uint8_t> emitters(416 * 8);
  emb_frame_buffers frame;
  emb_AttachFrameBuffers(&frame, segments.data(), segments.size() * 16, ribbons.data(), ribbons.size() * 48,
                         emitters.data(), emitters.size());
  // Another stage's data before this one's.
  frame.segments_used = 10;
  frame.ribbons_used = 2;
  frame.vertex_count = 7;
  frame.index_count = 9;
  emb_ribbon_buffer_offsets start;
  ASSERT_TRUE(emb_AddStageToFrameBuffers(&frame, stage, &start));
  EXPECT_EQ(start.segments, 10u);

  emb_ribbon_iterator it;
  emb_CreateRibbonIterator(&it, &start);
  struct Seen {
    emb_ribbon_bucket *bucket;
    uint32_t segment_offset, instance_offset;
  };
  std::vector<Seen> seen;
  while (emb_NextRibbonBatch(stage, &it)) seen.push_back({it.bucket, it.segment_offset, it.instance_offset});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].bucket, &Bucket(0));
  EXPECT_EQ(seen[1].bucket, &Bucket(2));
  EXPECT_EQ(seen[0].segment_offset, 10u);
  EXPECT_EQ(seen[1].segment_offset, 10u + 32u);  // bucket 0 copied its used 32 points, not all 64
  for (const Seen &s : seen) {
    emb_ribbon_bucket &bucket = *s.bucket;
    // The bucket's first used point and first drawn ribbon sit at the batch's offsets.
    EXPECT_EQ(segments[s.segment_offset].x, bucket.segment_points[bucket.segment_start].x);
    EXPECT_EQ(ribbons[s.instance_offset].start[0],
              static_cast<emb_ribbon_record *>(bucket.ribbon_streams->stream[0])[bucket.lowest_slot].start[0]);
    // The segment word moves the bucket's own point indexes to the staged ones.
    EXPECT_EQ(bucket.parameters[embFrameBuffer_segment_offset_word] + bucket.segment_start, s.segment_offset);
  }
  // After the walk the running offsets are the append's totals.
  EXPECT_EQ(it.next_segment_offset, frame.segments_used);
  EXPECT_EQ(it.next_instance_offset, frame.ribbons_used);
  EXPECT_EQ(it.next_vertex_offset, frame.vertex_count);
  EXPECT_EQ(it.next_index_offset, frame.index_count);
}

}  // namespace
