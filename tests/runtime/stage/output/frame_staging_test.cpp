// Frame staging buffers: buffer sizes from the stages, the byte layout of the
// copies and their offsets, several stages appended to one frame, refusal of
// what does not fit, and the GPU particle frame's upload block.
#include "runtime/stage/stage_fixture.h"

#include <cstring>
#include <vector>

#include "emberloom/frame_staging.h"
#include "stage/output/frame_staging_internal.h"
#include "stage/ribbons/ribbons_internal.h"

namespace {

class FrameStagingTest : public StageTest {
 protected:
  // A stage with one effect whose ribbon emitters have the given segment
  // counts (one bucket per distinct count).
  emb_stage *Build(std::initializer_list<uint32_t> segment_counts) {
    emb_stage *stage = MakeStage();
    if (!stage) return nullptr;
    emb_effect_descriptor *effect = Effect(("Trails" + std::to_string(builds_++)).c_str(), 0);
    uint32_t n = 0;
    for (uint32_t segments : segment_counts) {
      emb_effect_descriptor *r = Ribbon(effect, ("Ribbon" + std::to_string(n++)).c_str());
      library->ribbon_properties[r->core.properties_index].ribbon_segment_count = segments;
    }
    EXPECT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
    return stage;
  }
  static emb_ribbon_bucket &Bucket(emb_stage *stage, uint32_t i) { return stage->ribbon_buckets.values[i]; }
  static emb_ribbon_record *Records(emb_ribbon_bucket &bucket) {
    return static_cast<emb_ribbon_record *>(bucket.ribbon_streams->stream[embRibbonStream_record]);
  }

  // The last tick used ribbon slots lowest..highest and segment points
  // [seg_start, seg_end) of `points`. Every used record and point gets a
  // value naming its bucket tag and index, so copies can be traced.
  static void Use(emb_ribbon_bucket &bucket, uint32_t tag, uint32_t lowest, uint32_t highest, uint32_t points,
                  uint32_t seg_start, uint32_t seg_end) {
    bucket.lowest_slot = lowest;
    bucket.highest_slot = highest;
    bucket.live_ribbons = highest - lowest + 1;
    bucket.segment_start = seg_start;
    bucket.segment_end = seg_end;
    ASSERT_TRUE(bucket.segment_points.resize(points));
    for (uint32_t i = 0; i < points; ++i)
      bucket.segment_points.data[i] = {float(tag * 1000 + i), float(i), -float(i), 0.5f};
    ASSERT_LT(highest, bucket.ribbons.capacity);
    for (uint32_t slot = lowest; slot <= highest; ++slot) {
      emb_ribbon_record &r = Records(bucket)[slot];
      memset(&r, 0, sizeof r);
      r.start[0] = float(tag * 1000 + slot);
      r.number_and_record = tag << 16 | slot;
    }
  }
  static void SetEmitterRecords(emb_stage *stage, uint32_t count, uint32_t tag) {
    ASSERT_TRUE(stage->ribbon_records.resize(count));
    for (uint32_t i = 0; i < count; ++i) {
      memset(&stage->ribbon_records.data[i], 0, sizeof(emb_ribbon_emitter_record));
      stage->ribbon_records.data[i].properties_index = tag * 1000 + i;
    }
  }

  // Staging buffers filled with a marker byte, so writes past the used part
  // show.
  struct Buffers {
    std::vector<unsigned char> segments, ribbons, emitters;
    Buffers(size_t s, size_t r, size_t e) : segments(s, 0xAB), ribbons(r, 0xAB), emitters(e, 0xAB) {}
    emb_frame_buffers Attach() {
      emb_frame_buffers frame;
      emb_AttachFrameBuffers(&frame, segments.data(), segments.size(), ribbons.data(), ribbons.size(), emitters.data(),
                             emitters.size());
      return frame;
    }
  };
  static const emb_path_point &Point(const Buffers &b, uint32_t i) {
    return reinterpret_cast<const emb_path_point *>(b.segments.data())[i];
  }
  static const emb_ribbon_record &StagedRibbon(const Buffers &b, uint32_t i) {
    return reinterpret_cast<const emb_ribbon_record *>(b.ribbons.data())[i];
  }
  static const emb_ribbon_emitter_record &EmitterRecord(const Buffers &b, uint32_t i) {
    return reinterpret_cast<const emb_ribbon_emitter_record *>(b.emitters.data())[i];
  }
  static bool Untouched(const std::vector<unsigned char> &v, size_t from) {
    for (size_t i = from; i < v.size(); ++i)
      if (v[i] != 0xAB) return false;
    return true;
  }
  static void ExpectOffsets(const emb_ribbon_buffer_offsets &o, uint32_t s, uint32_t r, uint32_t e, uint32_t v,
                            uint32_t i) {
    EXPECT_EQ(o.segments, s);
    EXPECT_EQ(o.ribbon_instances, r);
    EXPECT_EQ(o.ribbon_emitters, e);
    EXPECT_EQ(o.vertices, v);
    EXPECT_EQ(o.indices, i);
  }
  static void ExpectCounters(const emb_frame_buffers &f, uint32_t s, uint32_t r, uint32_t e, uint32_t v, uint32_t i,
                             uint32_t stages) {
    EXPECT_EQ(f.segments_used, s);
    EXPECT_EQ(f.ribbons_used, r);
    EXPECT_EQ(f.emitters_used, e);
    EXPECT_EQ(f.vertex_count, v);
    EXPECT_EQ(f.index_count, i);
    EXPECT_EQ(f.stage_count, stages);
  }

  // Two buckets: 16 segments, slots 3..7 (5 ribbons), points [16, 48) of 64;
  // an idle 8-segment bucket; 4 segments, slots 0..1, points [0, 8) of 8.
  // Three GPU ribbon emitter records.
  emb_stage *TwoBucketStage(uint32_t tag) {
    emb_stage *stage = Build({16, 8, 4});
    if (!stage) return nullptr;
    Use(Bucket(stage, 0), tag, 3, 7, 64, 16, 48);
    Bucket(stage, 1).live_ribbons = 0;
    Use(Bucket(stage, 2), tag + 1, 0, 1, 8, 0, 8);
    SetEmitterRecords(stage, 3, tag);
    return stage;
  }
  // Its counts: segments 32 + 8, ribbons 5 + 2, vertices 5x16x4 + 2x4x4,
  // indices 5x12x15 + 2x12x3.
  static constexpr uint32_t kSegments = 40, kRibbons = 7, kEmitters = 3, kVertices = 352, kIndices = 972;

  uint32_t builds_ = 0;
};

TEST_F(FrameStagingTest, AttachFillsTheRecordWithZeroCounters) {
  emb_frame_buffers frame;
  memset(&frame, 0xCD, sizeof frame);
  char a[16], b[48], c[416];
  EXPECT_EQ(emb_AttachFrameBuffers(&frame, a, sizeof a, b, sizeof b, c, sizeof c), &frame);
  EXPECT_EQ(frame.segments, a);
  EXPECT_EQ(frame.ribbons, b);
  EXPECT_EQ(frame.ribbon_emitters, c);
  EXPECT_EQ(frame.segment_capacity, 16u);
  EXPECT_EQ(frame.ribbon_capacity, 48u);
  EXPECT_EQ(frame.emitter_capacity, 416u);
  ExpectCounters(frame, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(emb_AttachFrameBuffers(nullptr, a, 16, b, 48, c, 416), nullptr);
  // A missing buffer has no room, whatever size it came with.
  emb_AttachFrameBuffers(&frame, nullptr, 1 << 20, b, 48, c, 416);
  EXPECT_EQ(frame.segment_capacity, 0u);
}

TEST_F(FrameStagingTest, SizesComeFromWhatTheStagesUse) {
  emb_stage *empty = MakeStage();
  emb_stage *full = TwoBucketStage(1);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(full, nullptr);

  emb_ribbon_buffer_offsets counts;
  ASSERT_TRUE(emb_GetStageFrameBufferCounts(full, &counts));
  ExpectOffsets(counts, kSegments, kRibbons, kEmitters, kVertices, kIndices);
  ASSERT_TRUE(emb_GetStageFrameBufferCounts(empty, &counts));
  ExpectOffsets(counts, 0, 0, 0, 0, 0);
  EXPECT_FALSE(emb_GetStageFrameBufferCounts(nullptr, &counts));

  // Nothing to stage still gives one byte per buffer.
  uint64_t bytes[3] = {};
  ASSERT_TRUE(emb_GetFrameBufferSizes(&empty, 1, bytes));
  EXPECT_EQ(bytes[0], 1u);
  EXPECT_EQ(bytes[1], 1u);
  EXPECT_EQ(bytes[2], 1u);
  ASSERT_TRUE(emb_GetFrameBufferSizes(nullptr, 0, bytes));
  EXPECT_EQ(bytes[0] | bytes[1] | bytes[2], 1u);

  emb_stage *both[] = {full, nullptr, empty, full};
  ASSERT_TRUE(emb_GetFrameBufferSizes(both, 4, bytes));
  EXPECT_EQ(bytes[0], 2u * kSegments * 16);
  EXPECT_EQ(bytes[1], 2u * kRibbons * 48);
  EXPECT_EQ(bytes[2], 2u * kEmitters * 416);

  // Buffers of exactly that size take both appends.
  Buffers buffers(bytes[0], bytes[1], bytes[2]);
  emb_frame_buffers frame = buffers.Attach();
  EXPECT_TRUE(emb_AddStageToFrameBuffers(&frame, full, nullptr));
  EXPECT_TRUE(emb_AddStageToFrameBuffers(&frame, empty, nullptr));
  EXPECT_TRUE(emb_AddStageToFrameBuffers(&frame, full, nullptr));
  EXPECT_FALSE(emb_AddStageToFrameBuffers(&frame, full, nullptr));
  ExpectCounters(frame, 2 * kSegments, 2 * kRibbons, 2 * kEmitters, 2 * kVertices, 2 * kIndices, 3);
}

TEST_F(FrameStagingTest, AppendCopiesTheUsedDataInBucketOrder) {
  emb_stage *stage = TwoBucketStage(1);
  ASSERT_NE(stage, nullptr);
  Buffers buffers(64 * 16, 16 * 48, 8 * 416);
  emb_frame_buffers frame = buffers.Attach();
  emb_ribbon_buffer_offsets out;
  memset(&out, 0xEE, sizeof out);
  ASSERT_TRUE(emb_AddStageToFrameBuffers(&frame, stage, &out));
  ExpectOffsets(out, 0, 0, 0, 0, 0);
  ExpectCounters(frame, kSegments, kRibbons, kEmitters, kVertices, kIndices, 1);

  // Segment points: bucket 0's points 16..47, then bucket 2's 0..7.
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(Point(buffers, i).x, float(1000 + 16 + i)) << i;
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Point(buffers, 32 + i).x, float(2000 + i)) << i;
  EXPECT_EQ(memcmp(&Point(buffers, 5), &Bucket(stage, 0).segment_points.data[21], 16), 0);
  EXPECT_TRUE(Untouched(buffers.segments, kSegments * 16));

  // Ribbons: slots 3..7 of bucket 0, then slots 0..1 of bucket 2, whole.
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(StagedRibbon(buffers, i).number_and_record, 1u << 16 | (3 + i)) << i;
  EXPECT_EQ(StagedRibbon(buffers, 5).number_and_record, 2u << 16 | 0);
  EXPECT_EQ(StagedRibbon(buffers, 6).number_and_record, 2u << 16 | 1);
  EXPECT_EQ(memcmp(&StagedRibbon(buffers, 6), &Records(Bucket(stage, 2))[1], 48), 0);
  EXPECT_TRUE(Untouched(buffers.ribbons, kRibbons * 48));

  // All emitter records, whole.
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(memcmp(&EmitterRecord(buffers, i), &stage->ribbon_records.data[i], 416), 0) << i;
  EXPECT_TRUE(Untouched(buffers.emitters, kEmitters * 416));

  // Parameter words: the segment offset moves the bucket's own indexes
  // (its first used point 16 lands at 0; bucket 2's point 0 at 32).
  EXPECT_EQ(Bucket(stage, 0).parameters[10], uint32_t(0 - 16));
  EXPECT_EQ(Bucket(stage, 0).segment_offset, uint32_t(0 - 16));
  EXPECT_EQ(Bucket(stage, 2).parameters[10], 32u);
  EXPECT_EQ(Bucket(stage, 0).parameters[26], 0u);
  EXPECT_EQ(Bucket(stage, 2).parameters[26], 0u);
  // The idle bucket is left alone.
  EXPECT_EQ(Bucket(stage, 1).parameters[10], 0u);

  // The vertex and index counts are those the ribbon batches draw.
  emb_ribbon_iterator it;
  emb_CreateRibbonIterator(&it, &out);
  uint32_t vertices = 0, indices = 0, instances = 0;
  while (emb_NextRibbonBatch(stage, &it)) {
    vertices += it.vertex_count;
    indices += it.index_count;
    instances += it.parameters[embRibbonBatch_ribbon_count / 4];
  }
  EXPECT_EQ(vertices, kVertices);
  EXPECT_EQ(indices, kIndices);
  EXPECT_EQ(instances, kRibbons);
}

TEST_F(FrameStagingTest, StagesChainTheirOffsets) {
  emb_stage *first = TwoBucketStage(1);
  emb_stage *second = TwoBucketStage(5);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  emb_stage *idle = MakeStage();  // no ribbons, two emitter records
  ASSERT_NE(idle, nullptr);
  SetEmitterRecords(idle, 2, 9);

  Buffers buffers(128 * 16, 32 * 48, 16 * 416);
  emb_frame_buffers frame = buffers.Attach();
  emb_ribbon_buffer_offsets a, b, c;
  ASSERT_TRUE(emb_AddStageToFrameBuffers(&frame, first, &a));
  ASSERT_TRUE(emb_AddStageToFrameBuffers(&frame, idle, &b));
  ASSERT_TRUE(emb_AddStageToFrameBuffers(&frame, second, &c));
  ExpectOffsets(a, 0, 0, 0, 0, 0);
  // A stage without live ribbons adds only its emitter records.
  ExpectOffsets(b, kSegments, kRibbons, kEmitters, kVertices, kIndices);
  ExpectOffsets(c, kSegments, kRibbons, kEmitters + 2, kVertices, kIndices);
  ExpectCounters(frame, 2 * kSegments, 2 * kRibbons, 2 * kEmitters + 2, 2 * kVertices, 2 * kIndices, 3);

  // The second stage's data sits after the first's, its words point there.
  EXPECT_EQ(Point(buffers, kSegments).x, float(5000 + 16));
  EXPECT_EQ(StagedRibbon(buffers, kRibbons).number_and_record, 5u << 16 | 3);
  EXPECT_EQ(EmitterRecord(buffers, kEmitters).properties_index, 9000u);
  EXPECT_EQ(EmitterRecord(buffers, kEmitters + 2).properties_index, 5000u);
  EXPECT_EQ(Bucket(second, 0).parameters[10], kSegments - 16);
  EXPECT_EQ(Bucket(second, 2).parameters[10], kSegments + 32);
  EXPECT_EQ(Bucket(second, 0).parameters[26], kEmitters + 2);
  EXPECT_EQ(Bucket(second, 2).parameters[26], kEmitters + 2);
  // Point i of the bucket, moved by word 10, is where it was copied to.
  const uint32_t staged = Bucket(second, 0).parameters[10] + 20;
  EXPECT_EQ(Point(buffers, staged).x, float(5000 + 20));

  // The out record starts the second stage's ribbon walk after the first.
  emb_ribbon_iterator it;
  emb_CreateRibbonIterator(&it, &c);
  ASSERT_TRUE(emb_NextRibbonBatch(second, &it));
  EXPECT_EQ(it.instance_offset, kRibbons);
  EXPECT_EQ(it.vertex_offset, kVertices);
  EXPECT_EQ(it.index_offset, kIndices);
}

TEST_F(FrameStagingTest, BuffersOneElementShortRefuseAndChangeNothing) {
  emb_stage *stage = TwoBucketStage(1);
  emb_stage *other = TwoBucketStage(3);
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(other, nullptr);
  struct Case {
    const char *name;
    size_t segments, ribbons, emitters;  // elements of room for the second stage
  };
  const Case cases[] = {
      {"segments", kSegments - 1, kRibbons, kEmitters},
      {"ribbons", kSegments, kRibbons - 1, kEmitters},
      {"emitters", kSegments, kRibbons, kEmitters - 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Room for one stage plus the case's elements, the last element one byte short.
    Buffers buffers((kSegments + c.segments) * 16 + 15, (kRibbons + c.ribbons) * 48 + 47,
                    (kEmitters + c.emitters) * 416 + 415);
    emb_frame_buffers frame = buffers.Attach();
    ASSERT_TRUE(emb_AddStageToFrameBuffers(&frame, other, nullptr));
    const uint32_t word10 = Bucket(stage, 0).parameters[10] = 0x5A5A5A5A;
    const emb_frame_buffers before = frame;
    emb_ribbon_buffer_offsets out;
    memset(&out, 0xEE, sizeof out);
    EXPECT_FALSE(emb_AddStageToFrameBuffers(&frame, stage, &out));
    EXPECT_EQ(memcmp(&frame, &before, sizeof frame), 0);
    EXPECT_EQ(out.segments, 0xEEEEEEEEu);
    EXPECT_EQ(Bucket(stage, 0).parameters[10], word10);
    EXPECT_TRUE(Untouched(buffers.segments, kSegments * 16));
    EXPECT_TRUE(Untouched(buffers.ribbons, kRibbons * 48));
    EXPECT_TRUE(Untouched(buffers.emitters, kEmitters * 416));
  }
  // Null record, null or foreign stage.
  Buffers buffers(1024, 1024, 4096);
  emb_frame_buffers frame = buffers.Attach();
  EXPECT_FALSE(emb_AddStageToFrameBuffers(nullptr, stage, nullptr));
  EXPECT_FALSE(emb_AddStageToFrameBuffers(&frame, nullptr, nullptr));
  alignas(16) unsigned char not_a_stage[64] = {};
  EXPECT_FALSE(emb_AddStageToFrameBuffers(&frame, reinterpret_cast<emb_stage *>(not_a_stage), nullptr));
  ExpectCounters(frame, 0, 0, 0, 0, 0, 0);
}

TEST_F(FrameStagingTest, RangesPastTheBucketsDataAreClipped) {
  emb_stage *stage = Build({4});
  ASSERT_NE(stage, nullptr);
  emb_ribbon_bucket &bucket = Bucket(stage, 0);
  Use(bucket, 1, 0, 1, 8, 0, 8);
  bucket.segment_end = 40;  // past the 8 points
  bucket.highest_slot = bucket.ribbons.capacity + 5;  // past the store
  emb_bucket_staging_range range;
  ASSERT_TRUE(emb__bucket_staging_range(&bucket, &range));
  EXPECT_EQ(range.segments, 8u);
  EXPECT_EQ(range.ribbons, bucket.ribbons.capacity);
  // A segment range that was never widened this tick holds nothing.
  bucket.segment_start = EMB_NO_INDEX;
  bucket.segment_end = 0;
  ASSERT_TRUE(emb__bucket_staging_range(&bucket, &range));
  EXPECT_EQ(range.segments, 0u);
}

// GPU particle frame: four arrays in one upload block.
class GPUParticleFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < emitters.size(); ++i) emitters[i] = static_cast<unsigned char>(i);
    for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<unsigned char>(0x40 + i);
    for (size_t i = 0; i < locations.size(); ++i) locations[i] = static_cast<unsigned char>(0x80 + i);
    for (size_t i = 0; i < spawns.size(); ++i) spawns[i] = static_cast<unsigned char>(0xC0 + i);
    frame = {};
    frame.emitter_records = emitters.data();
    frame.records = records.data();
    frame.other_records = records.data() + 2 * 64;
    frame.location_records = locations.data();
    frame.spawn_records = spawns.data();
    frame.emitter_count = 2;
    frame.tick_count = 2;
    frame.other_count = 1;
    frame.location_count = 3;
    frame.spawn_count = 1;
    frame.records_offset = 512;
    frame.location_offset = 768;
    frame.spawn_offset = 1024;
  }
  std::vector<unsigned char> emitters = std::vector<unsigned char>(2 * 128);
  std::vector<unsigned char> records = std::vector<unsigned char>(3 * 64);
  std::vector<unsigned char> locations = std::vector<unsigned char>(3 * 32);
  std::vector<unsigned char> spawns = std::vector<unsigned char>(112);
  emb_gpu_particle_frame frame{};
};

TEST_F(GPUParticleFrameTest, ArraysGoToTheirOffsets) {
  EXPECT_EQ(emb_GetGPUParticleFrameBytes(&frame), 1024u + 112u);
  std::vector<unsigned char> block(1136, 0xAB);
  ASSERT_TRUE(emb_CopyGPUParticleFrame(&frame, block.data(), block.size()));
  EXPECT_EQ(memcmp(block.data(), emitters.data(), 256), 0);
  EXPECT_EQ(block[256], 0xAB);
  EXPECT_EQ(memcmp(block.data() + 512, records.data(), 192), 0);  // tick and other records together
  EXPECT_EQ(block[512 + 192], 0xAB);
  EXPECT_EQ(memcmp(block.data() + 768, locations.data(), 96), 0);
  EXPECT_EQ(memcmp(block.data() + 1024, spawns.data(), 112), 0);

  // Empty arrays are skipped: neither read nor checked against the block.
  frame.spawn_count = 0;
  frame.spawn_records = nullptr;
  frame.tick_count = frame.other_count = 0;
  frame.records_offset = 1 << 30;
  EXPECT_EQ(emb_GetGPUParticleFrameBytes(&frame), 768u + 96u);
  std::vector<unsigned char> small(864, 0xAB);
  ASSERT_TRUE(emb_CopyGPUParticleFrame(&frame, small.data(), small.size()));
  EXPECT_EQ(memcmp(small.data() + 768, locations.data(), 96), 0);
  EXPECT_EQ(small[300], 0xAB);

  emb_gpu_particle_frame none{};
  EXPECT_EQ(emb_GetGPUParticleFrameBytes(&none), 0u);
  EXPECT_TRUE(emb_CopyGPUParticleFrame(&none, nullptr, 0));
}

TEST_F(GPUParticleFrameTest, WhatDoesNotFitIsRefusedAndNothingWritten) {
  struct Case {
    const char *name;
    uint64_t capacity;
    void (*change)(emb_gpu_particle_frame &);
  };
  const Case cases[] = {
      {"one byte short", 1135, [](emb_gpu_particle_frame &) {}},
      {"emitters past a small block", 255,
       [](emb_gpu_particle_frame &f) { f.tick_count = f.other_count = f.location_count = f.spawn_count = 0; }},
      {"offset past the block", 1136, [](emb_gpu_particle_frame &f) { f.location_offset = 2000; }},
      {"offset wraps", 1136, [](emb_gpu_particle_frame &f) { f.spawn_offset = ~uint64_t(0); }},
      {"count without data", 1136, [](emb_gpu_particle_frame &f) { f.location_records = nullptr; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.change(frame);
    std::vector<unsigned char> block(1136, 0xAB);
    EXPECT_FALSE(emb_CopyGPUParticleFrame(&frame, block.data(), c.capacity));
    for (unsigned char byte : block) ASSERT_EQ(byte, 0xAB);
  }
  EXPECT_FALSE(emb_CopyGPUParticleFrame(nullptr, nullptr, 0));
  EXPECT_FALSE(emb_CopyGPUParticleFrame(&frame, nullptr, 1 << 20));
}

}  // namespace
