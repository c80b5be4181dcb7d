// The GPU particle frame: the fetch of a stage's GPU emitter records, their
// upload layout, the per-slot buffer layout of the pool and its usage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/stage/gpu_fixture.h"
#include "stage/gpu/gpu_internal.h"
#include "context/jobs.h"
#include "stage/update_handoff_internal.h"

namespace {

// Reads a 32-bit word at a byte offset. memcpy makes no demand on alignment or type, so the tests
// can check records by their byte layout.
uint32_t U32(const void *base, size_t offset) {
  uint32_t v;
  memcpy(&v, static_cast<const char *>(base) + offset, sizeof v);
  return v;
}
// The same four bytes read as a float. The caller has to know which kind of word lies at the
// offset.
float F32(const void *base, size_t offset) {
  float v;
  memcpy(&v, static_cast<const char *>(base) + offset, sizeof v);
  return v;
}

class GpuFrameTest : public GpuEmitterTest {
 protected:
  // Builds a stage with a GPU pool of `pool` slots, where 0 means no pool. The fixed seed makes
  // spawns repeatable, and a stage that could not be made is returned as null without being
  // seeded.
  emb_stage *GpuStage(uint32_t pool = 1024, bool two_buffers = true) {
    emb_stage_info info;
    // Fills in the defaults, so it comes before the fields that the test sets itself.
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = 64;
    info.gpu_particle_capacity = pool;
    info.double_instance_buffers = two_buffers ? 1 : 0;
    emb_stage *stage = MakeStage(info);
    if (stage) emb_SetStageSeed(stage, 7);
    return stage;
  }
};

// ---------------------------------------------------------------------------
// Layouts

TEST_F(GpuFrameTest, UploadSectionsStartOnTheirBoundaries) {
  // Element counts go in, expected byte offsets come out. `spawn_element` is the spawn section's
  // start counted in spawn records.
  struct Case {
    uint64_t emitters, records, locations, spawns;
    uint64_t records_offset, location_offset, spawn_offset, total;
    uint32_t spawn_element;
  };
  // First case: 3 x 128 = 384 rounds up to 512, and 512 + 30 x 64 = 2432 rounds up to 2560. Spawn
  // records take 112 bytes, so their section starts on a multiple of both 256 and 112, which is
  // 1792: 2560 goes up to 3584, element 32. The total is 3584 + 5 x 112 = 4144.
  const Case cases[] = {
      {3, 30, 0, 5, 512, 2560, 3584, 4144, 32},  // the example: 3 emitters, 10 tick and 20 other records
      {1, 1, 1, 1, 256, 512, 1792, 1904, 16},
      {2, 4, 8, 0, 256, 512, 1792, 1792, 16},
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.emitters * 1000 + c.records);
    emb_gpu_particle_frame frame = {};
    emb__layout_gpu_frame(&frame, c.emitters, c.records, c.locations, c.spawns);
    EXPECT_EQ(frame.records_offset, c.records_offset);
    EXPECT_EQ(frame.location_offset, c.location_offset);
    EXPECT_EQ(frame.spawn_offset, c.spawn_offset);
    EXPECT_EQ(frame.total_bytes, c.total);
    // An element index is the byte offset divided by the record size, 64 for records and 32 for
    // locations. It is exact because each section starts on a multiple of 256.
    EXPECT_EQ(frame.records_element, c.records_offset / 64);
    EXPECT_EQ(frame.location_element, c.location_offset / 32);
    EXPECT_EQ(frame.spawn_element, c.spawn_element);
  }
}

// Per slot the three sections take 32, 64 and 16 bytes, end to end. For 64 slots that is 2048 +
// 4096 + 1024 = 7168. Section 2 starts at element 2048 / 64 = 32 and section 3 at 6144 / 16 = 384.
TEST_F(GpuFrameTest, ParticleBuffersHoldThreeSectionsPerSlot) {
  struct Case {
    uint32_t capacity;  // as asked of the stage
    uint64_t s1, s2_offset, s2, s3_offset, s3, total;
    uint32_t e2, e3;
  };
  const Case cases[] = {
      {64, 2048, 2048, 4096, 6144, 1024, 7168, 32, 384},
      {100, 4096, 4096, 8192, 12288, 2048, 14336, 64, 768},  // the pool rounds up to 128 slots
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.capacity);
    emb_stage *stage = GpuStage(c.capacity);
    emb_gpu_particle_buffer_sizes sizes;
    // Filled with junk so that a field the call fails to write shows up, above all in the case
    // without a pool, where zeros are expected.
    memset(&sizes, 0xEE, sizeof sizes);
    EXPECT_EQ(emb_GetGPUParticleBufferSizes(&sizes, stage), &sizes);
    EXPECT_EQ(sizes.total_bytes, c.total);
    EXPECT_EQ(sizes.section1_bytes, c.s1);
    EXPECT_EQ(sizes.section2_offset, c.s2_offset);
    EXPECT_EQ(sizes.section2_bytes, c.s2);
    EXPECT_EQ(sizes.section3_offset, c.s3_offset);
    EXPECT_EQ(sizes.section3_bytes, c.s3);
    EXPECT_EQ(sizes.section2_element, c.e2);
    EXPECT_EQ(sizes.section3_element, c.e3);
  }
  emb_gpu_particle_buffer_sizes none;
  // Without a stage the sizes come back as zeros. Without a place to write them the call returns
  // null.
  emb_GetGPUParticleBufferSizes(&none, nullptr);
  EXPECT_EQ(none.total_bytes, 0u);
  EXPECT_EQ(emb_GetGPUParticleBufferSizes(nullptr, nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// The fetch

TEST_F(GpuFrameTest, ASecondFetchWithoutATickGivesNothingAndKeepsTheFirst) {
  emb_stage *stage = GpuStage();
  ASSERT_NE(emb__add_effect_to_stage(stage, GpuEffect("Sparks", 2, 64, 600.0f)), EMB_NO_INDEX);
  // Three ticks in one update. Each of the two emitters gets a record per tick, 2 x 3 = 6, and
  // spawns 600 / 60 = 10 a tick, 2 x 3 x 10 = 60 in all.
  emb__do_stage_update(stage, 1000.0 / 60.0, 3, 1);

  emb_gpu_particle_frame first;
  ASSERT_TRUE(emb_GetGPUParticleFrame(stage, &first));
  EXPECT_EQ(first.emitter_count, 2u);
  EXPECT_EQ(first.tick_count, 6u);
  EXPECT_EQ(first.spawn_count, 60u);
  ASSERT_NE(first.emitter_records, nullptr);
  // Zeroed like the second copy below, so that the gaps between aligned sections compare equal
  // whether or not the copy writes them.
  std::vector<unsigned char> block(first.total_bytes, 0);
  ASSERT_TRUE(emb_CopyGPUParticleFrame(&first, block.data(), block.size()));

  emb_gpu_particle_frame second;
  // Junk again: a fetch that finds nothing still has to clear the caller's frame, so that stale
  // pointers and counts are not used.
  memset(&second, 0xEE, sizeof second);
  EXPECT_FALSE(emb_GetGPUParticleFrame(stage, &second));
  const emb_gpu_particle_frame zero = {};
  EXPECT_EQ(memcmp(&second, &zero, sizeof zero), 0);
  // The first frame's arrays are untouched.
  std::vector<unsigned char> again(first.total_bytes, 0);
  // Copies through the first frame's pointers after the second fetch, which shows that the failed
  // fetch neither moved nor cleared the arrays.
  ASSERT_TRUE(emb_CopyGPUParticleFrame(&first, again.data(), again.size()));
  EXPECT_EQ(block, again);

  // The next tick starts a new collection.
  emb_UpdateStage(stage, 1000.0 / 60.0);
  emb_gpu_particle_frame third;
  ASSERT_TRUE(emb_GetGPUParticleFrame(stage, &third));
  // Two emitters with one tick each, and 2 x 10 spawns. Counts that went on from the first fetch
  // would give 8 and 80.
  EXPECT_EQ(third.tick_count, 2u);
  EXPECT_EQ(third.spawn_count, 20u);
}

TEST_F(GpuFrameTest, NothingIsFetchedFromAStageWithoutAPool) {
  emb_stage *stage = GpuStage(0);
  // Adding a GPU effect succeeds even without a pool, so the empty result comes from the fetch and
  // not from a missing effect.
  ASSERT_NE(emb__add_effect_to_stage(stage, GpuEffect("Sparks", 1, 64, 600.0f)), EMB_NO_INDEX);
  emb_UpdateStage(stage, 1000.0 / 60.0);
  emb_gpu_particle_frame frame;
  memset(&frame, 0xEE, sizeof frame);
  EXPECT_FALSE(emb_GetGPUParticleFrame(stage, &frame));
  const emb_gpu_particle_frame zero = {};
  EXPECT_EQ(memcmp(&frame, &zero, sizeof zero), 0);
  EXPECT_FALSE(emb_GetGPUParticleFrame(nullptr, &frame));
  EXPECT_FALSE(emb_GetGPUParticleFrame(stage, nullptr));

  // A pool, but only CPU emitters: nothing to hand over, a zero frame.
  emb_stage *pooled = GpuStage(256);
  ASSERT_NE(emb__add_effect_to_stage(pooled, Still("Cpu", 1, 600.0f)), EMB_NO_INDEX);
  emb_UpdateStage(pooled, 1000.0 / 60.0);
  memset(&frame, 0xEE, sizeof frame);
  EXPECT_FALSE(emb_GetGPUParticleFrame(pooled, &frame));
  EXPECT_EQ(memcmp(&frame, &zero, sizeof zero), 0);
}

TEST_F(GpuFrameTest, EmitterRecordsComeInDrawOrderWithTheirTicks) {
  emb_stage *stage = GpuStage(2048);
  // Three effects: layers 2, 0, 0; the last one also a later order key.
  std::vector<emb_emitter_instance *> emitters;
  const int32_t layers[3] = {2, 0, 0};
  for (int e = 0; e < 3; ++e) {
    // Ring sizes of 64, 128 and 192 slots are handed out in the order of adding, so the rings
    // start at 0, 64 and 192. The draw order below differs from that order.
    emb_effect_descriptor *effect = GpuEffect(("Fx" + std::to_string(e)).c_str(), 1, 64 * (e + 1), 600.0f);
    Controls(effect->children[0]).layer = layers[e];
    const uint32_t handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    emitters.push_back(Emitters(stage, handle)[0]);
  }
  Gpu(stage, emitters[2]).order_key = 5;
  // The order key was changed behind the stage's back, so the flag asks for the records to be
  // sorted again.
  stage->flags |= embStageFlag_gpu_resort;
  const double tick = 10.0;
  emb__do_stage_update(stage, tick, 3, 1);

  emb_gpu_particle_frame frame;
  ASSERT_TRUE(emb_GetGPUParticleFrame(stage, &frame));
  ASSERT_EQ(frame.emitter_count, 3u);
  ASSERT_EQ(frame.tick_count, 9u);
  // Layer 0 key 0 (ring at 64), layer 0 key 5 (ring at 192), layer 2 (ring at 0).
  const uint32_t first_slot[3] = {64, 192, 0}, slots[3] = {128, 192, 64};
  for (uint32_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    // Emitter records are 128 bytes apart, and the offsets read below count from the start of one
    // record.
    const void *rec = static_cast<const char *>(frame.emitter_records) + 128 * r;
    EXPECT_EQ(U32(rec, 0), first_slot[r]);
    EXPECT_EQ(U32(rec, 4), slots[r]);
    EXPECT_EQ(U32(rec, 8), 3 * r);  // first tick record
    EXPECT_EQ(U32(rec, 12), 3u);  // ticks
    EXPECT_EQ(U32(rec, 16), 0u);  // read position at the first tick
    // 600 a second for 10 ms gives 6, times three ticks.
    EXPECT_EQ(U32(rec, 20), 18u);  // 6 a tick, none retired yet
    EXPECT_EQ(U32(rec, 24) & embGpuEmitterRecord_double_buffered, 0u);  // no snapshot before the first fetch
    EXPECT_EQ(U32(rec, 40), 0u);
    EXPECT_EQ(U32(rec, 44), 0u);
    EXPECT_EQ(U32(rec, 48), 0u);
    EXPECT_FLOAT_EQ(std::fabs(F32(rec, 92)), 1.0f);  // rotation w of an emitter at rest (either sign)
    // Ticks of this emitter: the time to the end of the last one, and force
    // indexes past the tick records.
    for (uint32_t t = 0; t < 3; ++t) {
      // Each emitter's tick records lie together, at 3r to 3r + 2, as the record's first-tick word
      // says.
      const void *tr = static_cast<const char *>(frame.records) + 64 * (3 * r + t);
      // For ticks of 10 ms this gives 20, 10 and 0: the time each tick still has to be carried
      // forward to the end of the frame.
      EXPECT_FLOAT_EQ(F32(tr, 60), float(2 - t) * float(tick));
      EXPECT_EQ(U32(tr, 4), 6u * (t + 1));  // live
      // Three emitters times three ticks fill indexes 0 to 8, so 9 is the first index after them.
      EXPECT_EQ(U32(tr, 48), 9u);  // no other records: the force index is the end
    }
  }
  // Layers: GPU instances follow the (zero) CPU ones.
  EXPECT_EQ(frame.first_instance, 0u);
  // Three emitters with 18 live particles each. Layer 0 holds two of the emitters, 36 instances,
  // so layer 2 starts at 36.
  EXPECT_EQ(frame.instance_total, 54u);
  EXPECT_EQ(frame.layer_first_instance[0], 0u);
  EXPECT_EQ(frame.layer_instance_count[0], 36u);
  EXPECT_EQ(frame.layer_first_instance[2], 36u);
  EXPECT_EQ(frame.layer_instance_count[2], 18u);
  EXPECT_EQ(U32(frame.emitter_records, 36), 0u);
  // The second record's instances start after the 18 of the first.
  EXPECT_EQ(U32(static_cast<const char *>(frame.emitter_records) + 128, 36), 18u);

  // The second fetch reports what happened since the first.
  emb_UpdateStage(stage, tick);
  // The same frame struct is filled again, so any pointer into it has to be read anew, as `rec` is
  // here.
  ASSERT_TRUE(emb_GetGPUParticleFrame(stage, &frame));
  ASSERT_EQ(frame.emitter_count, 3u);
  const void *rec = frame.emitter_records;
  // The flag is now set because an earlier fetch exists to compare with. The next three words
  // describe the change since that fetch.
  EXPECT_EQ(U32(rec, 24) & embGpuEmitterRecord_double_buffered, embGpuEmitterRecord_double_buffered);
  EXPECT_EQ(U32(rec, 40), 0u);  // first instance at the last fetch
  EXPECT_EQ(U32(rec, 44), 0u);  // retired since
  EXPECT_EQ(U32(rec, 48), 6u);  // spawned since
  EXPECT_EQ(U32(rec, 8), 0u);
  EXPECT_EQ(U32(rec, 12), 1u);
  // One tick, three emitters, 6 spawns each.
  EXPECT_EQ(frame.spawn_count, 18u);
}

TEST_F(GpuFrameTest, EmitterRecordWordsComeFromTheEmitterAndItsEffect) {
  emb_stage *stage = GpuStage();
  emb_effect_descriptor *effect = GpuEffect("Sparks", 1, 64, 600.0f);
  emb_effect_descriptor *d = effect->children[0];
  // Zero in the descriptor, while the running emitter gets 30 and 900 further down. The record has
  // to show the emitter's values, so the two cannot be mixed up.
  d->core.delay_spawning = 0.0f;
  d->core.loop_length = 0.0f;
  d->emitter_flags |= embEmitterFlag_base_uniform_size;
  d->property_flags |= embPropertyFlag_random_color | embPropertyFlag_image_play_once;
  PropertiesOf(d).vector_align_type = 2;
  PropertiesOf(d).drag_variation = 0.5f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  emb_effect_instance &instance = Instance(stage, handle);
  // Two ticks of 20 ms make a frame of 40 ms. That scales the stretch word: 3 x 16.67 / 40 = 1.25.
  emb__do_stage_update(stage, 20.0, 2, 1);
  // From here on the instance and the emitter are changed after the ticks. The fetch has to read
  // these values when it is called, not keep those of the update.
  instance.stretch = 3.0f;
  instance.state[7] = 0.25f;  // intensity
  instance.override_word = -1;
  emitter->transform.sort_passes = 0x1234;
  emitter->image_frame_rate = 12.0f;
  emitter->transform.image_end_frame = 7.0f;
  emitter->transform.core.delay_spawning = 30.0f;
  emitter->transform.core.loop_length = 900.0f;

  emb_gpu_particle_frame frame;
  ASSERT_TRUE(emb_GetGPUParticleFrame(stage, &frame));
  const void *rec = frame.emitter_records;
  const uint32_t flags = U32(rec, 24);
  // All five bits are compared at once, so a missing one fails. The next check makes sure that
  // three others stay clear, among them the bit for the other alignment type.
  EXPECT_EQ(
      flags & (embGpuEmitterRecord_align_2 | embGpuEmitterRecord_random_color | embGpuEmitterRecord_base_uniform_size |
               embGpuEmitterRecord_play_once | embGpuEmitterRecord_drag_variation),
      uint32_t(embGpuEmitterRecord_align_2 | embGpuEmitterRecord_random_color | embGpuEmitterRecord_base_uniform_size |
               embGpuEmitterRecord_play_once | embGpuEmitterRecord_drag_variation));
  EXPECT_EQ(
      flags & (embGpuEmitterRecord_align_1 | embGpuEmitterRecord_reverse | embGpuEmitterRecord_relative_locations), 0u);
  EXPECT_EQ(U32(rec, 28), d->lookup_slot);
  // The properties index sits in the upper 16 bits with the lower half zero: an index of 3 gives
  // 0x30000.
  EXPECT_EQ(U32(rec, 32), d->core.particle_properties_index << 16);
  EXPECT_FLOAT_EQ(F32(rec, 52), 0.25f);
  // Stretch per 1/60 s becomes per frame: 3 x 0.016666668 / 0.040 s.
  EXPECT_FLOAT_EQ(F32(rec, 56), float(3.0 * double(0.016666668f) / (2 * double(float(0.020)))));
  EXPECT_FLOAT_EQ(F32(rec, 60), 12.0f);
  EXPECT_FLOAT_EQ(F32(rec, 64), 7.0f);
  EXPECT_EQ(U32(rec, 72), 0u);  // no locations
  EXPECT_EQ(U32(rec, 76), 0u);
  EXPECT_EQ(U32(rec, 116), 0x1234u);
  EXPECT_FLOAT_EQ(F32(rec, 120), 30.0f);
  EXPECT_FLOAT_EQ(F32(rec, 124), 900.0f);
}

// Two emitters of one effect share its location store, so the fetch should upload the locations
// once and point both records at the same range.
TEST_F(GpuFrameTest, RelativeEmittersCarryTheirLocationsOncePerFetch) {
  emb_stage *stage = GpuStage();
  emb_effect_descriptor *effect = GpuEffect("Fx", 2, 64, 0.0f);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  for (emb_effect_descriptor *e : effect->children) e->property_flags |= embPropertyFlag_relative_position;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  const float a[3] = {1, 2, 3}, b[3] = {-4, 5, 0.5f};
  const uint64_t first = emb_AddSpawnLocation(stage, handle, a, 0);
  // All bits set is the failure value of an added location, so it is ruled out before the id is
  // used.
  ASSERT_NE(first, ~uint64_t(0));
  ASSERT_NE(emb_AddSpawnLocation(stage, handle, b, 0), ~uint64_t(0));
  emb_UpdateStage(stage, 10.0);
  for (emb_emitter_instance *e : Emitters(stage, handle)) ASSERT_NE(e->gpu_record, EMB_NO_INDEX);

  emb_gpu_particle_frame frame;
  ASSERT_TRUE(emb_GetGPUParticleFrame(stage, &frame));
  ASSERT_EQ(frame.emitter_count, 2u);
  const emb_spawn_location_store *store = Instance(stage, handle).store;
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(frame.location_count, store->runtime.size);  // one copy for both emitters
  // At least two, not exactly two: the runtime array is uploaded whole and may have more entries
  // than were added.
  ASSERT_GE(frame.location_count, 2u);
  for (uint32_t r = 0; r < 2; ++r) {
    const void *rec = static_cast<const char *>(frame.emitter_records) + 128 * r;
    EXPECT_TRUE(U32(rec, 24) & embGpuEmitterRecord_relative_locations);
    // Both records start at 0 and cover the whole store. A second copy would make the second
    // emitter start at the store's size.
    EXPECT_EQ(U32(rec, 72), 0u);
    EXPECT_EQ(U32(rec, 76), store->runtime.size);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const void *loc = static_cast<const char *>(frame.location_records) + 32 * i;
    const emb_spawn_location_runtime &runtime = store->runtime[i];
    const float *at = i == 0 ? a : b;
    for (uint32_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(F32(loc, 4 * k), at[k]);
    // The shift binds tighter than the OR: the low 12 bits of the generation sit above a 20-bit
    // index. Generation 3 at index 1 gives 0x00300001.
    EXPECT_EQ(U32(loc, 12), (runtime.generation & 0xFFF) << 20 | i);
    uint64_t rotation;
    memcpy(&rotation, static_cast<const char *>(loc) + 16, 8);
    // Compared as a raw 64-bit value, since the rotation is carried over in its packed form.
    EXPECT_EQ(rotation, runtime.rotation);
    EXPECT_FLOAT_EQ(F32(loc, 24), float(runtime.age));
    // One flag bit reaches the record, and the other runtime flags are masked away.
    EXPECT_EQ(U32(loc, 28), runtime.flags & 0x4);
  }
  // The id's low 20 bits hold the location's index, the same split as in the record word above.
  // The first location has index 0.
  EXPECT_EQ(uint32_t(first & 0xFFFFF), 0u);
}

TEST_F(GpuFrameTest, PackJobsOnWorkersHandOverWhatInlinePackingDoes) {
  ASSERT_NE(emb_BeginEmberloom(4, 0, nullptr), nullptr);
  // Without workers both stages would pack inline and the comparison would say nothing.
  if (emb__worker_thread_count() == 0) GTEST_SKIP() << "no worker threads on this machine";
  emb_stage *stages[2] = {GpuStage(4096), GpuStage(4096)};
  stages[1]->flags |= embStageFlag_synchronous_gpu;  // packs inline on the update thread
  emb_effect_descriptor *effect = GpuEffect("Sparks", 4, 256, 1200.0f);
  for (emb_stage *stage : stages) {
    // The same seed and the same effects added in the same order: the way of packing is then the
    // one intended difference between the stages.
    emb_SetStageSeed(stage, 21);
    for (int i = 0; i < 2; ++i) ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  }
  std::vector<unsigned char> blocks[2];
  for (uint32_t s = 0; s < 2; ++s) {
    for (int i = 0; i < 5; ++i) emb_UpdateStage(stages[s], 1000.0 / 60.0);
    emb_gpu_particle_frame frame;
    ASSERT_TRUE(emb_GetGPUParticleFrame(stages[s], &frame));
    EXPECT_EQ(frame.emitter_count, 8u);
    // 8 emitters, 5 ticks and 1200 / 60 = 20 spawns a tick make 800.
    EXPECT_EQ(frame.spawn_count, 8u * 5u * 20u);
    blocks[s].assign(frame.total_bytes, 0);
    ASSERT_TRUE(emb_CopyGPUParticleFrame(&frame, blocks[s].data(), blocks[s].size()));
  }
  // The whole upload has to match byte for byte, so the order in which jobs finish must not show
  // in the result.
  EXPECT_TRUE(blocks[0] == blocks[1]);
  for (uint32_t e = 0; e < stages[0]->gpu_emitters.size; ++e) {
    const emb_retire_ring &a = stages[0]->gpu_emitters[e].retire_ring, &b = stages[1]->gpu_emitters[e].retire_ring;
    // Stops on different counts, because the loop below uses the first ring's count to read both
    // rings.
    ASSERT_EQ(a.count, b.count) << e;
    for (uint32_t i = 0; i < a.count; ++i) {
      // Batches are compared by age, not by slot: the oldest lies at `start` and the index wraps
      // at the capacity. With start 6 and capacity 8, the fourth batch lies in slot (6 + 3) % 8 =
      // 1.
      EXPECT_EQ(a.batches[(a.start + i) % a.batches.capacity].retire_time,
                b.batches[(b.start + i) % b.batches.capacity].retire_time);
      EXPECT_EQ(a.batches[(a.start + i) % a.batches.capacity].count,
                b.batches[(b.start + i) % b.batches.capacity].count);
    }
  }
}

// ---------------------------------------------------------------------------
// Usage

TEST_F(GpuFrameTest, UsageCountsRingsBookedParticlesAndLikelyDeaths) {
  emb_stage *stage = GpuStage(256);
  // Three rings of 128 are asked of a pool of 256, so the third emitter stays without one.
  emb_effect_descriptor *effect = GpuEffect("Sparks", 3, 128, 600.0f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  ASSERT_EQ(emitters.size(), 3u);
  EXPECT_EQ(Gpu(stage, emitters[2]).ring_slots, 0u);  // the pool holds two rings
  emb_UpdateStage(stage, 10.0);

  emb_gpu_particle_usage usage;
  memset(&usage, 0xEE, sizeof usage);
  EXPECT_EQ(emb_GetGPUParticleUsage(&usage, stage), &usage);
  EXPECT_EQ(usage.capacity, 256u);
  EXPECT_EQ(usage.ring_slots, 256u);
  // Two emitters with a ring spawn 6 each in 10 ms. The third adds nothing, and without deaths the
  // estimate equals the booked count.
  EXPECT_EQ(usage.booked_live, 12u);
  EXPECT_EQ(usage.estimated_live, 12u);
  EXPECT_EQ(usage.emitters_with_ring, 2u);
  EXPECT_EQ(usage.emitters_without_ring, 1u);
  EXPECT_EQ(usage.dropped, 0u);

  // Retire records part-way through their spread count in part.
  emb_gpu_emitter &gpu = Gpu(stage, emitters[0]);
  // The ring is emptied so that only the three batches put in by hand count for this emitter.
  gpu.retire_ring.count = 0;
  gpu.retire_ring.start = 0;
  gpu.clock = 1000.0;
  stage->tick_ms = 10.0;  // now = 991
  // The two floats bound a batch's spread and r is what is left of it. The second batch spreads
  // over 30 - (-10) = 40 with 30 left, so 8 x 30 / 40 = 6 live on. The third is 91 ms old with a
  // spread of 50, so none of it is left.
  ASSERT_TRUE(emb__put_retire_batch(&gpu.retire_ring, 991.0, 100.0f, 0.0f, 10));  // whole: r 100 >= spread 100
  ASSERT_TRUE(emb__put_retire_batch(&gpu.retire_ring, 991.0, 30.0f, -10.0f, 8));  // r 30 of 40: 6
  ASSERT_TRUE(emb__put_retire_batch(&gpu.retire_ring, 900.0, 50.0f, 0.0f, 50));  // past: nothing
  emb_GetGPUParticleUsage(&usage, stage);
  // 10 + 6 + 0 from the batches, plus the 6 particles of the second emitter, which was not
  // touched.
  EXPECT_EQ(usage.estimated_live, 16u + 6u);

  memset(&usage, 0xEE, sizeof usage);
  // Without a stage the usage is cleared, so the junk filled in above must be gone.
  emb_GetGPUParticleUsage(&usage, nullptr);
  EXPECT_EQ(usage.capacity, 0u);
  EXPECT_EQ(usage.dropped, 0u);
}

}  // namespace
