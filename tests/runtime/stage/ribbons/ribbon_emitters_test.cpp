// Ribbon emitters: buckets by segment count, static ribbons started through
// the tick, the stage's ribbon, segment and path-point budgets, the lag
// history and its samples, the shape points and normal turn of new ribbons,
// and the Spawn on Ribbon spawn step.
#include "runtime/stage/ribbon_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphs/graphs_internal.h"
#include "library/paths_internal.h"
#include "stage/spawn/emission_internal.h"
#include "stage/ribbons/ribbons_internal.h"
#include "stage/spawn/spawn_internal.h"

namespace {

class RibbonEmitterTest : public StaticRibbonTest {
 protected:
  emb_stage *StageWith(uint32_t ribbons = emb_default_ribbon_instances,
                       uint32_t segments = emb_default_ribbon_segments) {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = 64;
    info.ribbon_instances = ribbons;
    info.ribbon_segments = segments;
    emb_stage *s = MakeStage(info);
    if (s) emb_SetStageSeed(s, 99);
    return s;
  }

  static uint32_t LiveInBuckets(emb_stage *stage) {
    uint32_t n = 0;
    for (const emb_ribbon_bucket &b : stage->ribbon_buckets.values) n += b.live_ribbons;
    return n;
  }
  static emb_ribbon_record *Records(emb_ribbon_bucket *bucket) {
    return static_cast<emb_ribbon_record *>(bucket->ribbon_streams->stream[embRibbonStream_record]);
  }
  template <typename T>
  static T *Stream(emb_ribbon_bucket *bucket, uint32_t slot) {
    return static_cast<T *>(bucket->ribbon_streams->stream[slot]);
  }
  static float Half(uint16_t h) {
    const int e = (h >> 10) & 0x1F;
    const float m = float(h & 0x3FF);
    return (h & 0x8000 ? -1.0f : 1.0f) * (e ? std::ldexp(m + 1024.0f, e - 25) : std::ldexp(m, -24));
  }
};

constexpr double kTick = 1000.0 / 60.0;

// ---------------------------------------------------------------------------
// Buckets

TEST_F(RibbonEmitterTest, EqualSegmentCountsShareABucketOthersGetTheirOwn) {
  emb_stage *stage = StageWith();
  emb_effect_descriptor *effect = Still("Trails", 0);
  StaticRibbon(effect, "A", 16);
  StaticRibbon(effect, "B", 16);
  StaticRibbon(effect, "C", 8);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  ASSERT_EQ(stage->ribbon_emitters.size, 3u);
  EXPECT_EQ(stage->ribbon_buckets.values.size, 2u);
  const emb_ribbon_emitter_instance *r = stage->ribbon_emitters.data;
  EXPECT_EQ(r[0].bucket_key, r[1].bucket_key);
  EXPECT_NE(r[0].bucket_key, r[2].bucket_key);
  EXPECT_EQ(r[0].bucket_key & 0xFFFFFFFFu, 16u);
  EXPECT_EQ(r[2].bucket_key & 0xFFFFFFFFu, 8u);
  EXPECT_EQ(r[0].bucket_key >> 32, Instance(stage, handle).order_key);

  // The shared bucket keeps one cached copy of a path both emitters use.
  emb_UpdateStage(stage, kTick);
  emb_ribbon_bucket *shared = stage->ribbon_buckets.Find(r[0].bucket_key);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->emitters[stage->effect_list].size, 2u);
  EXPECT_EQ(shared->segment_points.size, 2u * 16u);
  EXPECT_EQ(shared->live_ribbons, 2u);
  EXPECT_EQ(stage->ribbon_buckets.Find(r[2].bucket_key)->live_ribbons, 1u);
}

// ---------------------------------------------------------------------------
// Static ribbons through the tick

TEST_F(RibbonEmitterTest, StaticRibbonsStartAgeAndCarryOver) {
  emb_stage *stage = StageWith();
  emb_effect_descriptor *effect = Still("Trail", 0);
  emb_effect_descriptor *d = StaticRibbon(effect, "Ribbon", 16, 60.0f, 1000.0f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[0];
  emb_ribbon_bucket *bucket = stage->ribbon_buckets.Find(ribbon.bucket_key);
  ASSERT_NE(bucket, nullptr);

  for (uint32_t t = 1; t <= 30; ++t) {
    emb_UpdateStage(stage, kTick);
    // 60 per second at 60 ticks per second: one ribbon each tick, none dies.
    ASSERT_EQ(emb_GetRibbonAliveCount(stage), t) << "tick " << t;
    ASSERT_EQ(LiveInBuckets(stage), t);
    ASSERT_EQ(ribbon.live_ribbons[stage->effect_list].size, t);
  }
  EXPECT_TRUE(stage->flags & embStageFlag_live_ribbons);
  EXPECT_TRUE(Live(stage, handle));

  // The path is cached once: its 16 points at the start of the bucket.
  EXPECT_EQ(ribbon.cached_path, 0u);
  EXPECT_EQ(bucket->segment_points.size, 16u);
  EXPECT_EQ(stage->ribbon_point_count.load(), 16u);
  EXPECT_EQ(bucket->indices_per_ribbon, 12u * 16u);
  const emb_emitter_path &path = library->emitter_paths[d->core.path_index];
  EXPECT_FLOAT_EQ(bucket->segment_points[0].y, path.point_streams[1][1]);  // the path starts at node 1

  // Every record: alive on the cached path, numbered in start order, its
  // emitter's GPU record, width 0.5, life 1000 and aged by the ticks since.
  emb_ribbon_record *records = Records(bucket);
  const float *age = Stream<float>(bucket, embRibbonStream_age);
  const float *life = Stream<float>(bucket, embRibbonStream_lifetime);
  const uint32_t *number = Stream<uint32_t>(bucket, embRibbonStream_number);
  for (uint32_t i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    const emb_ribbon_record &r = records[i];
    EXPECT_EQ(r.path_point, embRibbonRecord_alive | 0u);
    EXPECT_EQ(r.number_and_record >> 16, i);
    EXPECT_EQ(number[i], i);
    EXPECT_EQ(r.number_and_record & 0xFFFF, ribbon.gpu_record);
    EXPECT_FLOAT_EQ(Half(r.width), 0.5f);
    EXPECT_FLOAT_EQ(life[i], 1000.0f);
    EXPECT_NEAR(age[i], float(30 - i) * float(kTick), 1e-3);
    EXPECT_FLOAT_EQ(r.start[0], 0.0f);
    EXPECT_EQ(std::abs(r.rotation[3]), 32767);  // identity (up to sign): no path rotation range, no emitter turn
  }
  EXPECT_EQ(stage->ribbon_count.load(), 30u);
  EXPECT_EQ(stage->ribbon_segment_count.load(), 30u * 16u);

  // The GPU record carries the age; the output sizes count the used slots.
  const emb_ribbon_emitter_record &gpu = stage->ribbon_records[ribbon.gpu_record];
  EXPECT_NEAR(gpu.age, 30.0 * kTick, 1e-2);
  EXPECT_EQ(gpu.points_per_ribbon, 16u);
  EXPECT_EQ(gpu.properties_words8_11[0], 4.0f);  // the fixture's noise frequency
  EXPECT_EQ(gpu.morph_path_point, EMB_NO_INDEX);  // no morph without ribbon_path_morph
  EXPECT_EQ(stage->ribbon_instance_bytes, 30u * 48u);
  EXPECT_EQ(stage->ribbon_segment_bytes, 16u * 16u);
  EXPECT_EQ(stage->ribbon_emitter_bytes, 416u);
}

TEST_F(RibbonEmitterTest, ExpiredRibbonsFreeTheirSlotsForTheNextOnes) {
  emb_stage *stage = StageWith();
  emb_effect_descriptor *effect = Still("Trail", 0);
  StaticRibbon(effect, "Ribbon", 16, 60.0f, 100.0f);  // six ticks of life
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  for (uint32_t t = 0; t < 40; ++t) emb_UpdateStage(stage, kTick);
  emb_ribbon_bucket *bucket = &stage->ribbon_buckets.values[0];
  // A ribbon lives while its age is at most 100 ms: 6 of them at a time.
  EXPECT_EQ(emb_GetRibbonAliveCount(stage), 6u);
  EXPECT_LE(bucket->ribbons.count, 8u);  // slots are reused, not grown
  EXPECT_EQ(stage->ribbon_count.load(), bucket->ribbons.count);
}

TEST_F(RibbonEmitterTest, NonStaticRibbonEmittersStartNothingOnTheCpu) {
  emb_stage *stage = StageWith();
  emb_effect_descriptor *effect = Still("Trail", 0);
  emb_effect_descriptor *d = StaticRibbon(effect, "Ribbon");
  d->ribbon_flags &= ~uint32_t(embRibbonFlag_static_ribbon);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  for (uint32_t t = 0; t < 5; ++t) emb_UpdateStage(stage, kTick);
  EXPECT_EQ(emb_GetRibbonAliveCount(stage), 0u);
  EXPECT_TRUE(Live(stage, handle));  // still spawning: the effect stays
}

TEST_F(RibbonEmitterTest, LiveRibbonsKeepTheEffectUntilTheyEnd) {
  emb_stage *stage = StageWith();
  emb_effect_descriptor *effect = Still("Burst", 0);
  emb_effect_descriptor *d = StaticRibbon(effect, "Ribbon", 16, 60.0f, 200.0f);
  d->property_flags |= embPropertyFlag_single;
  ControlsOf(d).spawn_amount = 3;
  ControlsOf(d).single_shot_limit = 1;  // a single shot's ribbons loop up to the limit
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  // Done after its first tick, but active while its ribbons live (200 ms:
  // 11 ticks), so the effect does not idle out.
  for (uint32_t t = 0; t < 11; ++t) {
    emb_UpdateStage(stage, kTick);
    ASSERT_EQ(emb_GetRibbonAliveCount(stage), 3u) << t;
    ASSERT_TRUE(Live(stage, handle)) << t;
  }
  // Then the ribbons end, the effect retires and its ribbon emitter slot and
  // GPU record go back to the stage.
  for (uint32_t t = 0; t < 80 && Live(stage, handle); ++t) emb_UpdateStage(stage, kTick);
  EXPECT_EQ(emb_GetRibbonAliveCount(stage), 0u);
  EXPECT_FALSE(Live(stage, handle));
  EXPECT_EQ(stage->free_ribbon_emitters.size, 1u);
  EXPECT_EQ(stage->free_ribbon_records.size, 1u);
  EXPECT_EQ(stage->ribbon_buckets.values[0].free_slots.size, 3u);
  EXPECT_FALSE(stage->flags & embStageFlag_live_ribbons);
}

TEST_F(RibbonEmitterTest, WarmUpStartsAndAgesRibbons) {
  emb_stage *stage = StageWith();
  emb_effect_descriptor *effect = Still("Trail", 0);
  StaticRibbon(effect, "Ribbon", 16, 60.0f, 1000.0f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  emb_AddWarmupToEffect(stage, handle, 500.0f);
  emb_UpdateStage(stage, kTick);
  // 30 warm-up passes of one ribbon each, then the tick itself.
  EXPECT_EQ(emb_GetRibbonAliveCount(stage), 31u);
  emb_ribbon_bucket *bucket = &stage->ribbon_buckets.values[0];
  const float *age = Stream<float>(bucket, embRibbonStream_age);
  EXPECT_NEAR(age[0], 31.0 * kTick, 0.05);  // the first ribbon aged through every pass
  EXPECT_EQ(bucket->emitters[stage->effect_list].size, 1u);
  emb_UpdateStage(stage, kTick);
  EXPECT_EQ(emb_GetRibbonAliveCount(stage), 32u);
}

TEST_F(RibbonEmitterTest, RibbonsStartAtUserSpawnLocations) {
  emb_stage *stage = StageWith();
  emb_effect_descriptor *effect = Still("Trail", 0);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  emb_effect_descriptor *d = StaticRibbon(effect, "Ribbon", 16, 60.0f, 1000.0f);
  d->property_flags |= embPropertyFlag_single;
  ControlsOf(d).spawn_amount = 2;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  const float a[3] = {5.0f, 0.0f, 0.0f}, b[3] = {0.0f, 0.0f, -7.0f};
  ASSERT_NE(emb_AddSpawnLocation(stage, handle, a, embSpawnLocation_untimed), UINT64_MAX);
  ASSERT_NE(emb_AddSpawnLocation(stage, handle, b, embSpawnLocation_untimed), UINT64_MAX);
  emb_UpdateStage(stage, kTick);
  // The amount at each of the two locations.
  ASSERT_EQ(emb_GetRibbonAliveCount(stage), 4u);
  emb_ribbon_bucket *bucket = &stage->ribbon_buckets.values[0];
  uint32_t at_a = 0, at_b = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const emb_ribbon_record &r = Records(bucket)[i];
    at_a += r.start[0] == 5.0f && r.start[2] == 0.0f;
    at_b += r.start[0] == 0.0f && r.start[2] == -7.0f;
  }
  EXPECT_EQ(at_a, 2u);
  EXPECT_EQ(at_b, 2u);
}

// Buckets update on the workers at once; the same seed gives the same ribbons.
TEST_F(RibbonEmitterTest, BucketJobsOnWorkersGiveTheInlineResult) {
  std::vector<std::vector<emb_ribbon_record>> runs;
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    if (workers > 1) {
      ASSERT_NE(emb_BeginEmberloom(workers, 0, nullptr), nullptr);
    }
    emb_stage *stage = StageWith();
    emb_effect_descriptor *effect = Still(workers > 1 ? "Threaded" : "Inline", 0);
    for (uint32_t b = 0; b < 4; ++b) {
      emb_effect_descriptor *d = StaticRibbon(effect, ("R" + std::to_string(b)).c_str(), 4 + 4 * b, 240.0f, 150.0f);
      ControlsOf(d).emission_type = embEmissionType_area;
      for (uint32_t g : {embRibbonGraph_property_emitter_width, embRibbonGraph_property_emitter_height,
                         embRibbonGraph_property_emitter_depth})
        Constant(d->core.graph_set_index, g, 1.0f + float(b));
      Constant(d->core.graph_set_index, embRibbonGraph_variation_width, 0.3f);
    }
    ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
    for (uint32_t t = 0; t < 40; ++t) emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
    std::vector<emb_ribbon_record> records;
    for (emb_ribbon_bucket &bucket : stage->ribbon_buckets.values)
      for (uint32_t i = 0; i < bucket.ribbons.count; ++i) records.push_back(Records(&bucket)[i]);
    EXPECT_GT(emb_GetRibbonAliveCount(stage), 20u);
    runs.push_back(records);
    Forget(stage);
    emb_FreeStage(stage);
    if (workers > 1) emb_SuspendContext();
  }
  // Equal but for the ribbon numbers: they come from the stage's one running
  // counter, which buckets on different workers take from in any order (each
  // number is still given once).
  ASSERT_EQ(runs[0].size(), runs[1].size());
  std::vector<uint32_t> numbers;
  for (size_t i = 0; i < runs[0].size(); ++i) {
    emb_ribbon_record a = runs[0][i], b = runs[1][i];
    numbers.push_back(b.number_and_record >> 16);
    a.number_and_record &= 0xFFFF;
    b.number_and_record &= 0xFFFF;
    ASSERT_EQ(memcmp(&a, &b, sizeof a), 0) << i;
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

// ---------------------------------------------------------------------------
// Budgets

TEST_F(RibbonEmitterTest, TheRibbonLimitStopsStartingAndRestoresItsCounters) {
  emb_stage *stage = StageWith();  // 1000 ribbons, 32768 segments
  emb_effect_descriptor *effect = Still("Burst", 0);
  emb_effect_descriptor *d = StaticRibbon(effect, "Ribbon", 16);
  d->property_flags |= embPropertyFlag_single;
  ControlsOf(d).spawn_amount = 1001;
  ControlsOf(d).spawn_amount_variation = 0;
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  emb_UpdateStage(stage, kTick);
  EXPECT_EQ(emb_GetRibbonAliveCount(stage), 1000u);
  EXPECT_EQ(stage->ribbon_count.load(), 1000u);
  EXPECT_EQ(stage->ribbon_segment_count.load(), 16000u);
  // A single shot is done once it started its ribbons.
  EXPECT_TRUE(stage->ribbon_emitters[0].state_flags & embEmitterState_done);
  emb_UpdateStage(stage, kTick);
  EXPECT_EQ(emb_GetRibbonAliveCount(stage), 1000u);
  EXPECT_EQ(stage->ribbon_count.load(), 1000u);
}

TEST_F(RibbonEmitterTest, SegmentAndPathPointBudgets) {
  struct Case {
    uint32_t segment_budget;
    uint32_t started;  // ribbons of 16 segments that fit
    uint32_t cached_point;  // the path's first point, or none
  };
  // The path's 16 points count against the same budget, on their own counter.
  const Case cases[] = {{64, 4, 0}, {40, 2, 0}, {16, 1, 0}, {15, 0, EMB_NO_INDEX}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.segment_budget);
    emb_stage *stage = StageWith(1000, c.segment_budget);
    emb_effect_descriptor *effect = Still("Burst", 0);
    emb_effect_descriptor *d = StaticRibbon(effect, "Ribbon", 16);
    d->property_flags |= embPropertyFlag_single;
    ControlsOf(d).spawn_amount = 10;
    ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
    emb_UpdateStage(stage, kTick);
    EXPECT_EQ(emb_GetRibbonAliveCount(stage), c.started);
    EXPECT_EQ(stage->ribbon_count.load(), c.started);
    EXPECT_EQ(stage->ribbon_segment_count.load(), c.started * 16u);
    EXPECT_EQ(stage->ribbon_emitters[0].cached_path, c.cached_point);
    EXPECT_EQ(stage->ribbon_point_count.load(), c.cached_point == EMB_NO_INDEX ? 0u : 16u);
    emb_FreeStage(stage);
    Forget(stage);
  }
}

// ---------------------------------------------------------------------------
// Lag

class RibbonLagTest : public RibbonEmitterTest {
 protected:
  void SetUp() override {
    RibbonEmitterTest::SetUp();
    stage = StageWith();
    ribbon = static_cast<emb_ribbon_emitter_instance *>(calloc(1, sizeof *ribbon));
    ribbon->rotation[0] = 1.0f;
    stage->tick_ms = 10.0;
  }
  void TearDown() override {
    free(ribbon);
    RibbonEmitterTest::TearDown();
  }
  // Moves the emitter to x = clock / 100 and records a tick.
  void Step(float lag_time) {
    ribbon->position[0] = (ribbon->lag_clock + float(stage->tick_ms)) / 100.0f;
    emb__record_ribbon_lag(stage, ribbon, lag_time);
  }
  const emb_ribbon_lag_entry &Back(uint32_t j) const {
    return ribbon->lag_history[(ribbon->lag_head + emb_ribbon_lag_history - j) % emb_ribbon_lag_history];
  }
  emb_stage *stage = nullptr;
  emb_ribbon_emitter_instance *ribbon = nullptr;
};

TEST_F(RibbonLagTest, HistoryKeepsTwentyEntriesAndSamplesSpanTheLagTime) {
  for (uint32_t t = 0; t < 30; ++t) Step(100.0f);  // 100 / 15 is below the tick: every tick is an entry
  EXPECT_EQ(ribbon->lag_count, 20u);
  EXPECT_EQ(ribbon->lag_head, 29u % 20u);
  EXPECT_FLOAT_EQ(Back(0).time, 300.0f);
  EXPECT_FLOAT_EQ(Back(19).time, 110.0f);
  // Sample 0 is the newest entry, sample 15 lies the lag time before it, the
  // others evenly between (the motion is linear, so is the interpolation).
  EXPECT_FLOAT_EQ(ribbon->lag_x[0], 3.0f);
  EXPECT_NEAR(ribbon->lag_x[15], 2.0f, 1e-5);
  for (uint32_t i = 0; i < emb_ribbon_lag_samples; ++i) {
    EXPECT_NEAR(ribbon->lag_x[i], 3.0f - float(i) / 15.0f, 1e-5) << i;
    EXPECT_EQ(ribbon->lag_rotations[i], emb_identity_packed_rotation);
  }
}

TEST_F(RibbonLagTest, EntriesAreSpacedByALifteenthOfTheLagTime) {
  for (uint32_t t = 0; t < 60; ++t) Step(300.0f);  // spacing max(10, 20) = 20 ms
  EXPECT_EQ(ribbon->lag_count, 20u);
  for (uint32_t j = 1; j + 1 < ribbon->lag_count; ++j) EXPECT_GE(Back(j).time - Back(j + 1).time, 20.0f - 1e-3f) << j;
  // Older than the oldest entry: the oldest entry.
  for (uint32_t t = 0; t < 2; ++t) Step(5000.0f);
  EXPECT_FLOAT_EQ(ribbon->lag_x[15], Back(ribbon->lag_count - 1).position[0]);
}

TEST_F(RibbonLagTest, RotationsInterpolateOnTheShortArc) {
  // Two entries whose quaternions are equal up to sign: the result stays
  // that rotation instead of passing through zero.
  ribbon->rotation[0] = 1.0f;
  Step(100.0f);
  ribbon->rotation[0] = -1.0f;
  Step(100.0f);
  for (uint32_t i = 0; i < emb_ribbon_lag_samples; ++i) {
    const emb_quaternion q = emb__unpack_rotation(ribbon->lag_rotations[i]);
    EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-4) << i;
  }
}

TEST_F(RibbonLagTest, TheClockRestartsPastAMillionMsWithTheHistoryMovedBack) {
  ribbon->lag_clock = 999990.0f;
  Step(100.0f);  // 1000000: not past yet
  Step(100.0f);  // 1000010: restarts at 0
  EXPECT_FLOAT_EQ(ribbon->lag_clock, 0.0f);
  EXPECT_FLOAT_EQ(Back(0).time, 0.0f);
  EXPECT_FLOAT_EQ(Back(1).time, -10.0f);
}

// ---------------------------------------------------------------------------
// Shapes and rotations of new ribbons

TEST_F(RibbonEmitterTest, QuaternionFromYAxisTakesUpOntoTheNormal) {
  const emb_vec3 normals[] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}, {0.6f, 0.8f, 0}, {-0.48f, -0.6f, 0.64f}};
  for (const emb_vec3 &n : normals) {
    emb_vec3 up;
    emb__rotate_by_quaternion(&up, emb__quaternion_from_y_axis(n), emb_vec3{0, 1, 0});
    EXPECT_NEAR(up.x, n.x, 1e-5);
    EXPECT_NEAR(up.y, n.y, 1e-5);
    EXPECT_NEAR(up.z, n.z, 1e-5);
  }
}

TEST_F(RibbonEmitterTest, ShapePointsLieOnTheirShapesWithOutwardNormals) {
  uint64_t random[2];
  emb_SeedRandom(random, 7);
  for (uint32_t type : {uint32_t(embEmissionType_area), uint32_t(embEmissionType_ellipse),
                        uint32_t(embEmissionType_cylinder), uint32_t(embEmissionType_point)}) {
    SCOPED_TRACE(type);
    emb_ribbon_shape shape = {type, {2.0f, 1.0f, 3.0f}, 1.0f, -1.0f};
    for (uint32_t i = 0; i < 200; ++i) {
      emb_vec3 p, n;
      emb__random_ribbon_shape_point(&p, &shape, random, &n);
      const float nl = n.x * n.x + n.y * n.y + n.z * n.z;
      if (type == embEmissionType_area) {
        EXPECT_LE(std::fabs(p.x), 2.0f);
        EXPECT_LE(std::fabs(p.y), 1.0f);
        EXPECT_LE(std::fabs(p.z), 3.0f);
        EXPECT_EQ(nl, 0.0f);
      } else if (type == embEmissionType_ellipse) {
        EXPECT_NEAR(p.x * p.x / 4 + p.y * p.y + p.z * p.z / 9, 1.0f, 1e-4);
        EXPECT_NEAR(nl, 1.0f, 1e-4);
        EXPECT_GT(n.x * p.x + n.y * p.y + n.z * p.z, 0.0f);
      } else if (type == embEmissionType_cylinder) {
        EXPECT_NEAR(p.x * p.x / 4 + p.z * p.z / 9, 1.0f, 1e-4);
        EXPECT_LE(std::fabs(p.y), 1.0f);
        EXPECT_NEAR(n.y, 0.0f, 1e-6);
        EXPECT_GT(n.x * p.x + n.z * p.z, 0.0f);
      } else {
        EXPECT_EQ(p.x * p.x + p.y * p.y + p.z * p.z, 0.0f);
      }
    }
  }
  // The upper half of an ellipsoid: an arc ending at pi / 2 keeps y >= 0.
  emb_ribbon_shape cap = {embEmissionType_ellipse, {1, 1, 1}, 1.0f, std::cos(1.5707964f)};
  for (uint32_t i = 0; i < 100; ++i) {
    emb_vec3 p, n;
    emb__random_ribbon_shape_point(&p, &cap, random, &n);
    EXPECT_GE(p.y, -1e-6f);
  }
}

TEST_F(RibbonEmitterTest, OrientToSurfaceNormalTurnsTheRibbonsUpAxisOntoTheShape) {
  emb_stage *stage = StageWith();
  emb_effect_descriptor *effect = Still("Sphere", 0);
  emb_effect_descriptor *d = StaticRibbon(effect, "Ribbon", 16, 600.0f);
  d->ribbon_flags |= embRibbonFlag_ribbon_orient_to_surface_normal;
  ControlsOf(d).emission_type = embEmissionType_ellipse;
  const uint32_t set = d->core.graph_set_index;
  for (uint32_t g : {embRibbonGraph_property_emitter_width, embRibbonGraph_property_emitter_height,
                     embRibbonGraph_property_emitter_depth})
    Constant(set, g, 2.0f);  // a unit sphere
  Constant(set, embRibbonGraph_property_arc_size, 6.2831855f);
  Constant(set, embRibbonGraph_property_arc_offset, 0.0f);
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  emb_UpdateStage(stage, kTick);
  emb_ribbon_bucket *bucket = &stage->ribbon_buckets.values[0];
  ASSERT_GE(bucket->live_ribbons, 5u);
  for (uint32_t i = 0; i < bucket->live_ribbons; ++i) {
    const emb_ribbon_record &r = Records(bucket)[i];
    const emb_vec3 start = {r.start[0], r.start[1], r.start[2]};
    EXPECT_NEAR(start.x * start.x + start.y * start.y + start.z * start.z, 1.0f, 1e-4);
    uint64_t packed;
    memcpy(&packed, r.rotation, sizeof packed);
    emb_vec3 up;
    emb__rotate_by_quaternion(&up, emb__unpack_rotation(packed), emb_vec3{0, 1, 0});
    // On a unit sphere the normal is the start point itself.
    EXPECT_NEAR(up.x, start.x, 2e-3) << i;
    EXPECT_NEAR(up.y, start.y, 2e-3) << i;
    EXPECT_NEAR(up.z, start.z, 2e-3) << i;
  }
}

// ---------------------------------------------------------------------------
// Spawn on Ribbon

class SpawnOnRibbonTest : public RibbonEmitterTest {
 protected:
  // An effect with a relative-free source ribbon emitter and a Spawn on Ribbon
  // particle emitter linked to it; `ribbons` live ribbons in slots 2, 5, ...
  void Build(uint32_t ribbons, uint32_t particle_flags = 0) {
    stage = StageWith();
    effect = Still("Sparks", 0);
    source = StaticRibbon(effect, "Source", 16);
    source->property_flags |= embPropertyFlag_spawn_location_source;
    spawner = Emitter(effect, "Spawner");
    Quiet(spawner, 60.0f);
    ControlsOf(spawner).emission_type = embEmissionType_spawn_on_ribbon;
    ControlsOf(spawner).paired_emitter_hash = source->path_hash;
    spawner->property_flags &= ~uint32_t(embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise);
    spawner->property_flags |= particle_flags;
    PropertiesOf(spawner).emission_direction = embEmissionDirection_specified;
    handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    emitter = Emitters(stage, handle)[0];
    ASSERT_EQ(emitter->source_ribbon, 0u);
    bucket = stage->ribbon_buckets.Find(emitter->source_bucket_key);
    ASSERT_NE(bucket, nullptr);
    emb_ribbon_emitter_instance &r = stage->ribbon_emitters[0];
    for (uint32_t i = 0; i < ribbons; ++i) {
      const uint32_t slot = emb__take_ribbon_slot(stage, bucket, 16);
      ASSERT_NE(slot, EMB_NO_INDEX);
      emb_ribbon_record &record = Records(bucket)[slot];
      record = emb_ribbon_record{};
      record.path_point = embRibbonRecord_alive;
      // Ribbon i is turned by (i + 1) x 0.5 rad about y, so each is told apart.
      const float a = 0.25f * float(i + 1);
      const uint64_t packed = emb__pack_rotation(emb_quaternion{std::cos(a), 0.0f, std::sin(a), 0.0f});
      memcpy(record.rotation, &packed, sizeof packed);
      record.start[0] = float(10 * (i + 1));
      ASSERT_TRUE(r.live_ribbons[stage->effect_list & 1].push_back(slot));
      slots.push_back(slot);
    }
  }
  // A spawn of n particles at the start of the emitter's bank.
  emb_spawn_work Work(uint32_t n) {
    emb_spawn_work work = {};
    emb_SeedRandom(work.random, 5);
    work.stage = stage;
    work.emitter = uint32_t(emitter - stage->emitters.data);
    work.emission_type = embEmissionType_spawn_on_ribbon;
    work.properties = &PropertiesOf(spawner);
    work.spawn_controls = &ControlsOf(spawner);
    work.streams = emb__particle_bank_streams(stage, emitter->bank);
    work.count = n;
    work.overall_scale = 1.0f;
    work.interpolation_step = 0.25;
    return work;
  }
  uint64_t Rotation(uint32_t i) {
    const uint32_t slot = (Bank(stage, emitter).start + i) % Bank(stage, emitter).capacity;
    return static_cast<uint64_t *>(
        emb__particle_bank_streams(stage, emitter->bank)->stream[embParticleStream_rotation])[slot];
  }
  float Particle(uint32_t stream, uint32_t i) {
    const uint32_t slot = (Bank(stage, emitter).start + i) % Bank(stage, emitter).capacity;
    return static_cast<float *>(emb__particle_bank_streams(stage, emitter->bank)->stream[stream])[slot];
  }
  uint64_t RibbonRotation(uint32_t k) {
    uint64_t packed;
    memcpy(&packed, Records(bucket)[slots[k]].rotation, sizeof packed);
    return packed;
  }

  emb_stage *stage = nullptr;
  emb_effect_descriptor *effect = nullptr, *source = nullptr, *spawner = nullptr;
  emb_emitter_instance *emitter = nullptr;
  emb_ribbon_bucket *bucket = nullptr;
  uint32_t handle = EMB_NO_INDEX;
  std::vector<uint32_t> slots;
};

TEST_F(SpawnOnRibbonTest, ParticlesGoRoundRobinFromTheRibbonCounter) {
  Build(2);
  emitter->ribbon_counter = 5;
  emb_spawn_work work = Work(3);
  emb__spawn_particle_other_ribbon_emitter(nullptr, &work);
  EXPECT_EQ(work.count, 3u);
  // 5 mod 2 = 1: ribbons 1, 0, 1; the saved cursor is the start.
  EXPECT_EQ(Rotation(0), RibbonRotation(1));
  EXPECT_EQ(Rotation(1), RibbonRotation(0));
  EXPECT_EQ(Rotation(2), RibbonRotation(1));
  EXPECT_EQ(emitter->saved_source_cursor, 1.0f);
  EXPECT_EQ(emitter->ribbon_counter, 0u);
  EXPECT_EQ(emb__ribbon_source_start(stage, emitter), 0u);

  // Each particle sits on its ribbon's path: turned by the ribbon, from its start.
  const emb_emitter_path &path = library->emitter_paths[source->core.path_index];
  for (uint32_t i = 0; i < 3; ++i) {
    const float p = Particle(embParticleStream_path_position, i);
    ASSERT_GE(p, 0.0f);
    ASSERT_LE(p, float(path.node_count - 3));
    uint32_t s = uint32_t(p);
    float t = p - float(s);
    if (s >= uint32_t(path.node_count - 3)) s = path.node_count - 4, t = 1.0f;
    emb_vec3 c;
    emb__catmull_rom_point_soa(path.point_streams[0], path.point_streams[1], path.point_streams[2], s, t, &c);
    const uint32_t k = i == 1 ? 0 : 1;
    emb_vec3 expected;
    emb__rotate_by_quaternion(&expected, emb__unpack_rotation(RibbonRotation(k)), c);
    EXPECT_NEAR(Particle(embParticleStream_position_x, i), expected.x + 10.0f * float(k + 1), 1e-4);
    EXPECT_NEAR(Particle(embParticleStream_position_y, i), expected.y, 1e-4);
    EXPECT_NEAR(Particle(embParticleStream_position_z, i), expected.z, 1e-4);
  }
}

TEST_F(SpawnOnRibbonTest, WithoutASourceTheSpawnIsEmpty) {
  Build(2);
  emitter->source_ribbon = EMB_NO_INDEX;
  emb_spawn_work work = Work(3);
  emb__spawn_particle_other_ribbon_emitter(nullptr, &work);
  EXPECT_EQ(work.count, 0u);
}

TEST_F(SpawnOnRibbonTest, APathWithoutASegmentPlacesParticlesAtTheRibbonStarts) {
  Build(2);
  emb_emitter_path &path = library->emitter_paths[source->core.path_index];
  path.node_count = 2;  // damaged: no segment to evaluate
  emb_spawn_work work = Work(2);
  emb__spawn_particle_other_ribbon_emitter(nullptr, &work);
  EXPECT_EQ(Particle(embParticleStream_position_x, 0), 10.0f);
  EXPECT_EQ(Particle(embParticleStream_position_x, 1), 20.0f);
  EXPECT_EQ(Particle(embParticleStream_path_position, 0), 0.0f);
}

TEST_F(SpawnOnRibbonTest, OnAGridTheRibbonsAgePicksThePathPosition) {
  struct Case {
    uint32_t flags;
    uint16_t age;
    float position;  // of 6 nodes: positions 0 .. 3
  };
  const Case cases[] = {
      {embPropertyFlag_spawn_on_grid, 0, 3.0f},
      {embPropertyFlag_spawn_on_grid, 65535, 0.0f},
      {embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise, 0, 0.0f},
      {embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise, 65535, 3.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.age);
    slots.clear();
    Build(1, c.flags);
    Records(bucket)[slots[0]].age_fraction = c.age;
    emb_spawn_work work = Work(1);
    const uint64_t before[2] = {work.random[0], work.random[1]};
    emb__spawn_particle_other_ribbon_emitter(nullptr, &work);
    EXPECT_FLOAT_EQ(Particle(embParticleStream_path_position, 0), c.position);
    EXPECT_FLOAT_EQ(Stream<float>(bucket, embRibbonStream_path_position)[slots[0]], c.position);
    EXPECT_EQ(work.random[0], before[0]);  // the work's own pair is never advanced
    EXPECT_EQ(work.random[1], before[1]);
    // The far end of the path is node n - 2, its start node 1.
    const emb_emitter_path &path = library->emitter_paths[source->core.path_index];
    const uint32_t node = c.position == 0.0f ? 1u : uint32_t(path.node_count - 2);
    emb_vec3 expected;
    emb__rotate_by_quaternion(
        &expected, emb__unpack_rotation(RibbonRotation(0)),
        emb_vec3{path.point_streams[0][node], path.point_streams[1][node], path.point_streams[2][node]});
    EXPECT_NEAR(Particle(embParticleStream_position_y, 0), expected.y, 1e-4);
    emb_FreeStage(stage);
    Forget(stage);
  }
}

TEST_F(SpawnOnRibbonTest, PathGradientPointsAlongTheRibbonsPath) {
  Build(1);
  PropertiesOf(spawner).emission_direction = embEmissionDirection_path_gradient;
  const uint32_t set = spawner->core.graph_set_index;
  Constant(set, embEmitterGraph_property_emission_pitch, 0.0f);
  Constant(set, embEmitterGraph_property_emission_yaw, 0.0f);
  Constant(set, embEmitterGraph_property_emission_range, 0.0f);
  emb_spawn_work work = Work(4);
  emb__spawn_particle_other_ribbon_emitter(nullptr, &work);
  // The fixture's path runs straight up y; the ribbon turns about y, which
  // leaves that direction as it is.
  const uint32_t *direction =
      static_cast<uint32_t *>(emb__particle_bank_streams(stage, emitter->bank)->stream[embParticleStream_direction]);
  for (uint32_t i = 0; i < 4; ++i) {
    const emb_vec3 d =
        emb__unpack_direction(direction[(Bank(stage, emitter).start + i) % Bank(stage, emitter).capacity]);
    EXPECT_NEAR(d.y, 1.0f, 3e-3) << i;
    EXPECT_NEAR(d.x, 0.0f, 3e-3) << i;
  }
}

TEST_F(SpawnOnRibbonTest, SourceValuesAreTheRibbonsAgeFractions) {
  Build(3);
  Records(bucket)[slots[0]].age_fraction = 0;
  Records(bucket)[slots[1]].age_fraction = 32768;
  Records(bucket)[slots[2]].age_fraction = 65535;
  emb_ribbon_source ribbons;
  ASSERT_TRUE(emb__open_ribbon_source(stage, emitter, &ribbons));
  EXPECT_EQ(ribbons.count, 3u);
  EXPECT_FLOAT_EQ(emb__ribbon_source_fraction(&ribbons, 0), 0.0f);
  EXPECT_FLOAT_EQ(emb__ribbon_source_fraction(&ribbons, 1), 32768.0f / 65535.0f);
  EXPECT_FLOAT_EQ(emb__ribbon_source_fraction(&ribbons, 5), 1.0f);  // the cursor wraps at the live count
  emitter->ribbon_counter = 7;
  EXPECT_EQ(emb__ribbon_source_start(stage, emitter), 1u);
  stage->ribbon_emitters[0].live_ribbons[stage->effect_list & 1].clear();
  EXPECT_FALSE(emb__open_ribbon_source(stage, emitter, &ribbons));
  EXPECT_EQ(emb__ribbon_source_start(stage, emitter), 0u);
}

TEST_F(SpawnOnRibbonTest, TheAgeStepReadsTheRibbonsTheParticlesGoTo) {
  Build(2);
  Records(bucket)[slots[0]].age_fraction = 0;
  Records(bucket)[slots[1]].age_fraction = 65535;
  const uint32_t set = spawner->core.graph_set_index;
  Constant(set, embEmitterGraph_base_life, 1000.0f);
  Constant(set, embEmitterGraph_variation_life, 0.0f);
  // Life x 1 on a new ribbon, x 3 on one at the end of its life.
  SetGraph(set, embEmitterGraph_factor_life, {{0.0f, 1.0f}, {1.0f, 3.0f}});
  Graph(set, embEmitterGraph_factor_life)->easing_type = embEasingType_linear;
  Graph(set, embEmitterGraph_factor_life)->flags &= ~uint32_t(embGraphFlag_bezier);
  emitter->ribbon_counter = 3;  // 3 mod 2: ribbons 1, 0, 1
  emitter->saved_source_cursor = 0.0f;  // last tick's start
  emb_spawn_work work = Work(3);
  stage->tick_ms = 16.0;
  emb__spawn_particle_age(nullptr, &work);
  // The age step runs before the position step and saves this tick's start.
  EXPECT_EQ(emitter->saved_source_cursor, 1.0f);
  const float lives[3] = {3000.0f, 1000.0f, 3000.0f};
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_NEAR(1.0f / Particle(embParticleStream_inverse_life, i), lives[i], 0.05f) << i;
  emb__spawn_particle_other_ribbon_emitter(nullptr, &work);
  EXPECT_EQ(emitter->saved_source_cursor, 1.0f);
  EXPECT_EQ(Rotation(0), RibbonRotation(1));
  EXPECT_EQ(Rotation(1), RibbonRotation(0));
}

TEST_F(SpawnOnRibbonTest, SplatterScalesByTheRibbonsWidthOverLength) {
  for (const float width : {0.0f, 1.0f}) {
    SCOPED_TRACE(width);
    slots.clear();
    Build(2);
    Constant(spawner->core.graph_set_index, embEmitterGraph_property_splatter, 2.0f);
    Constant(source->core.graph_set_index, embRibbonGraph_overlength_width, width);
    emb_spawn_work work = Work(4);
    emb__spawn_particle_other_ribbon_emitter(nullptr, &work);
    float before[4];
    for (uint32_t i = 0; i < 4; ++i) before[i] = Particle(embParticleStream_position_x, i);
    emb__spawn_particle_micro_update(nullptr, &work);
    uint32_t moved = 0;
    for (uint32_t i = 0; i < 4; ++i) moved += Particle(embParticleStream_position_x, i) != before[i];
    EXPECT_EQ(moved, width == 0.0f ? 0u : 4u);
    emb_FreeStage(stage);
    Forget(stage);
  }
}

TEST_F(SpawnOnRibbonTest, ParticlesSpawnOnLiveRibbonsThroughTheTick) {
  Build(0);
  for (uint32_t t = 0; t < 20; ++t) emb_UpdateStage(stage, kTick);
  EXPECT_GT(emb_GetRibbonAliveCount(stage), 10u);
  EXPECT_GT(Bank(stage, emitter).count, 10u);
  // Every particle's rotation is one of the source ribbons'.
  emb_ribbon_bucket *b = stage->ribbon_buckets.Find(emitter->source_bucket_key);
  for (uint32_t i = 0; i < Bank(stage, emitter).count; ++i) {
    bool found = false;
    for (uint32_t s = 0; s < b->ribbons.count && !found; ++s) {
      uint64_t packed;
      memcpy(&packed, Records(b)[s].rotation, sizeof packed);
      found = packed == Rotation(i);
    }
    EXPECT_TRUE(found) << i;
  }
}

}  // namespace
