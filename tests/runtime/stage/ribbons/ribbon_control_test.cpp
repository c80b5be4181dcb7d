// Ribbon control: shading attributes from the over-life graphs, image frames,
// hiding, ageing with loops and the single-shot limit, release to the bucket,
// the bucket's used ranges and the stage's live-ribbon flag.
#include "runtime/stage/stage_fixture.h"

#include <cmath>
#include <thread>

#include "graphs/graphs_internal.h"
#include "stage/ribbons/ribbons_internal.h"
#include "stage/tick_internal.h"
#include "support/invariant_guard.h"

namespace {

class RibbonControlTest : public StageTest {
 protected:
  // A stage with one effect of one ribbon emitter (16 segments per ribbon).
  void Build(uint32_t property_flags = 0, uint32_t segments = 16) {
    stage = MakeStage();
    ASSERT_NE(stage, nullptr);
    effect = Effect("Trail", 0);
    descriptor = Ribbon(effect, "Ribbon");
    descriptor->property_flags |= property_flags;
    library->ribbon_properties[descriptor->core.properties_index].ribbon_segment_count = segments;
    set = descriptor->core.graph_set_index;
    for (uint32_t g : {embRibbonGraph_overtime_intensity, embRibbonGraph_overtime_alpha_sharpness,
                       embRibbonGraph_overtime_curved_alpha, embRibbonGraph_overtime_gradient_mapper})
      SetGraph(g, {{0.0f, 1.0f}, {1.0f, 1.0f}}, embEasingType_linear);
    handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    ASSERT_EQ(stage->ribbon_emitters.size, 1u);
    ASSERT_EQ(stage->ribbon_buckets.values.size, 1u);
    bucket = &stage->ribbon_buckets.values[0];
    ASSERT_TRUE(bucket->updated.push_back(0));
  }
  emb_ribbon_emitter_instance &Emitter() { return stage->ribbon_emitters[0]; }
  uint32_t Parity() const { return stage->effect_list & 1; }

  // Replaces a ribbon graph by two nodes with the given handle values.
  void SetGraph(uint32_t position, std::initializer_list<std::pair<float, float>> points, uint32_t easing,
                float right_handle = NAN, float left_handle = NAN) {
    emb_graph *graph = &library->graph_sets[set].graphs[position];
    emb__remove_graph_nodes(graph);
    graph->easing_type = easing;
    uint32_t i = 0;
    for (const auto &p : points) {
      emb_graph_node node = {};
      node.frame = p.first;
      node.value = node.left_y = node.right_y = p.second;
      node.left_x = node.right_x = p.first;
      node.index = node.id = i++;
      ASSERT_NE(graph->nodes.push_back(node), nullptr);
    }
    if (right_handle == right_handle) emb__get_graph_node(graph, 0)->right_y = right_handle;
    if (left_handle == left_handle) emb__get_graph_node(graph, 1)->left_y = left_handle;
  }
  emb_graph *Graph(uint32_t position) { return &library->graph_sets[set].graphs[position]; }

  template <typename T>
  T *Stream(uint32_t slot) {
    return static_cast<T *>(bucket->ribbon_streams->stream[slot]);
  }
  emb_ribbon_record &Record(uint32_t i) { return Stream<emb_ribbon_record>(embRibbonStream_record)[i]; }

  // Puts a live ribbon in slot i of the bucket, in the emitter's current list.
  void Start(uint32_t i, float age, float lifetime, uint32_t first_segment = 0, float gradient = 0.0f) {
    ASSERT_LT(i, bucket->ribbons.capacity);
    Record(i) = emb_ribbon_record{};
    Record(i).path_point = embRibbonRecord_alive | (first_segment & emb_ribbon_segment_mask);
    Stream<float>(embRibbonStream_age)[i] = age;
    Stream<float>(embRibbonStream_lifetime)[i] = lifetime;
    Stream<float>(embRibbonStream_gradient_input)[i] = gradient;
    Stream<float>(embRibbonStream_image_frame)[i] = 0.0f;
    Stream<uint32_t>(embRibbonStream_loops)[i] = 0;
    ASSERT_TRUE(Emitter().live_ribbons[Parity()].push_back(i));
    bucket->live_ribbons += 1;
  }

  void Tick(float ms) {
    stage->tick_ms = ms;
    stage->tick_seconds = ms / 1000.0;
  }
  void ResetRanges() {
    bucket->highest_slot = 0;
    bucket->lowest_slot = EMB_NO_INDEX;
    bucket->segment_end = 0;
    bucket->segment_start = EMB_NO_INDEX;
  }
  emb_ribbon_job Job() { return emb_ribbon_job{stage, bucket, 0}; }
  void Control() {
    emb_ribbon_job job = Job();
    emb__control_ribbons(nullptr, &job);
  }
  uint32_t Age() {
    emb_ribbon_job job = Job();
    emb__control_ribbons_ages(nullptr, &job);
    return job.count;
  }
  // The end-of-tick swap: the survivors' list becomes current.
  void Swap() {
    Emitter().live_ribbons[Parity()].clear();
    stage->effect_list ^= 1;
  }

  static uint32_t Low(uint32_t word) { return word & 0xFFFF; }
  static uint32_t High(uint32_t word) { return word >> 16; }

  emb_stage *stage = nullptr;
  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *descriptor = nullptr;
  emb_ribbon_bucket *bucket = nullptr;
  uint32_t set = 0;
  uint32_t handle = EMB_NO_INDEX;
};

// ---------------------------------------------------------------------------
// Encodings

TEST_F(RibbonControlTest, ShadeAndAgeFractionEncodings) {
  EXPECT_EQ(emb__pack_ribbon_shade(1.0f), 255u);  // 255.99 truncated
  EXPECT_EQ(emb__pack_ribbon_shade(0.5f), 127u);
  EXPECT_EQ(emb__pack_ribbon_shade(0.0f), 0u);
  EXPECT_EQ(emb__pack_ribbon_shade(-1.0f), uint32_t(uint16_t(int16_t(-255))));
  // Out of the 16-bit range: saturated, not wrapped.
  EXPECT_EQ(emb__pack_ribbon_shade(1000.0f), 32767u);
  EXPECT_EQ(emb__pack_ribbon_shade(-1000.0f), 0x8000u);
  EXPECT_EQ(emb__pack_ribbon_shade(NAN), 0u);

  EXPECT_EQ(emb__ribbon_age_fraction(0.0f, 1000.0f), 0u);
  EXPECT_EQ(emb__ribbon_age_fraction(500.0f, 1000.0f), 32768u);  // 32767.5 + 0.5
  EXPECT_EQ(emb__ribbon_age_fraction(1000.0f, 1000.0f), 65535u);
  EXPECT_EQ(emb__ribbon_age_fraction(0.0f, 0.0f), 65535u);
}

// ---------------------------------------------------------------------------
// Attributes

TEST_F(RibbonControlTest, GraphValuesAtTheRibbonsAge) {
  Build();
  // Intensity falls linearly from 1 to 0; curved alpha is a Bezier hump
  // (0, handles 1 and 1, 0) that reads 0.75 half-way; sharpness has the same
  // handles without the Bezier flag and stays on its straight line at 0.
  SetGraph(embRibbonGraph_overtime_intensity, {{0.0f, 1.0f}, {1.0f, 0.0f}}, embEasingType_linear);
  SetGraph(embRibbonGraph_overtime_curved_alpha, {{0.0f, 0.0f}, {1.0f, 0.0f}}, embEasingType_linear, 1.0f, 1.0f);
  Graph(embRibbonGraph_overtime_curved_alpha)->flags |= embGraphFlag_bezier;
  SetGraph(embRibbonGraph_overtime_alpha_sharpness, {{0.0f, 0.0f}, {1.0f, 0.0f}}, embEasingType_linear, 1.0f, 1.0f);
  // The gradient eases in (t^3).
  SetGraph(embRibbonGraph_overtime_gradient_mapper, {{0.0f, 0.0f}, {1.0f, 1.0f}}, embEasingType_in_cubic);
  Start(0, 500.0f, 1000.0f);
  Start(1, 250.0f, 1000.0f);
  Tick(16.0f);
  Control();

  EXPECT_EQ(Low(Record(0).control[0]), emb__pack_ribbon_shade(0.5f));
  EXPECT_EQ(High(Record(0).control[0]), emb__pack_ribbon_shade(0.125f));
  EXPECT_EQ(Low(Record(0).control[1]), emb__pack_ribbon_shade(0.75f));
  EXPECT_EQ(High(Record(0).control[1]), 0u);
  EXPECT_EQ(Low(Record(1).control[0]), emb__pack_ribbon_shade(0.75f));
  EXPECT_EQ(High(Record(1).control[0]), emb__pack_ribbon_shade(0.015625f));
  // Control writes no age fraction and no scale: those are the age job's.
  EXPECT_EQ(Record(0).age_fraction, 0u);
  EXPECT_EQ(Record(0).scale, 0u);
}

TEST_F(RibbonControlTest, ConstantEasingIgnoresTheBezierFlag) {
  Build();
  SetGraph(embRibbonGraph_overtime_curved_alpha, {{0.0f, 0.25f}, {1.0f, 1.0f}}, embEasingType_constant, 1.0f, 1.0f);
  Graph(embRibbonGraph_overtime_curved_alpha)->flags |= embGraphFlag_bezier;
  Start(0, 900.0f, 1000.0f);
  Control();
  EXPECT_EQ(Low(Record(0).control[1]), emb__pack_ribbon_shade(0.25f));
}

TEST_F(RibbonControlTest, OscillatorScalesTheValue) {
  Build();
  // A flat intensity of 1 with an oscillator: factor sin((e + 0.25) x 2 pi) x
  // 0.5 + 0.5 is 1 at e = 0 and 0.5 at e = 0.25.
  emb_graph *g = Graph(embRibbonGraph_overtime_intensity);
  g->flags |= embGraphFlag_oscillator;
  g->oscillator_amplitude = 0.5f;
  g->oscillator_frequency = 1.0f;
  g->oscillator_offset_x = 0.25f;
  Start(0, 0.0f, 1000.0f);
  Start(1, 250.0f, 1000.0f);
  Control();
  EXPECT_EQ(Low(Record(0).control[0]), 255u);
  EXPECT_NEAR(double(Low(Record(1).control[0])), 128.0, 1.0);
  // Without amplitude the oscillator is off.
  g->oscillator_amplitude = 0.0f;
  Control();
  EXPECT_EQ(Low(Record(1).control[0]), 255u);
}

TEST_F(RibbonControlTest, FixedGradientReadsTheRibbonsOwnPosition) {
  Build(embPropertyFlag_random_color);
  SetGraph(embRibbonGraph_overtime_gradient_mapper, {{0.0f, 0.0f}, {1.0f, 1.0f}}, embEasingType_in_cubic);
  Start(0, 250.0f, 1000.0f, 0, 0.5f);
  Start(1, 750.0f, 1000.0f, 0, 0.5f);
  Control();
  // The position is used as it is, not eased and not tied to age.
  EXPECT_EQ(High(Record(0).control[0]), emb__pack_ribbon_shade(0.5f));
  EXPECT_EQ(High(Record(1).control[0]), emb__pack_ribbon_shade(0.5f));
}

TEST_F(RibbonControlTest, HiddenEmitterShowsNothingButStillAges) {
  Build(embPropertyFlag_isolated_out | embPropertyFlag_single);
  Start(0, 990.0f, 1000.0f);
  Control();
  EXPECT_EQ(Record(0).control[0], 0u);
  EXPECT_EQ(Low(Record(0).control[1]), 255u);  // curved alpha is still written
  Tick(20.0f);
  EXPECT_EQ(Age(), 1u);  // looped
  EXPECT_EQ(Stream<float>(embRibbonStream_age)[0], 0.0f);
  EXPECT_EQ(Stream<uint32_t>(embRibbonStream_loops)[0], 1u);
}

// ---------------------------------------------------------------------------
// Image frames

struct FrameCase {
  const char *name;
  uint32_t property_flags;
  uint32_t ribbon_flags;
  uint32_t ticks;
  float array_frame;  // the frame array after the ticks
  uint32_t shown;  // the record's frame after the ticks
};

class RibbonFrameTest : public RibbonControlTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(RibbonFrameTest, FramesStepByTheTickAndRate) {
  const FrameCase &c = GetParam();
  Build(c.property_flags);
  Emitter().ribbon_flags |= c.ribbon_flags;
  Emitter().transform.image_end_frame = 7.0f;
  Emitter().image_frame_rate = 10.0f;
  Start(0, 0.0f, 100000.0f);
  Record(0).color_word = 0xABCDE000u;  // colour bits above the frame
  Tick(1000.0f / 60.0f);
  for (uint32_t t = 0; t < c.ticks; ++t) Control();
  EXPECT_NEAR(Stream<float>(embRibbonStream_image_frame)[0], c.array_frame, 1e-3);
  EXPECT_EQ(Record(0).color_word & 0x1FFFu, c.shown);
  EXPECT_EQ(Record(0).color_word & ~0x1FFFu, 0xABCDE000u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RibbonFrameTest,
    ::testing::Values(
        FrameCase{"Forward", 0, 0, 9, 1.5f, 1},
        // Reverse: 7 - f truncated is 6 for the first six ticks, 5 from the seventh.
        FrameCase{"ReverseFirstTick", embPropertyFlag_image_reverse_animation, 0, 1, 1.0f / 6.0f, 6},
        FrameCase{"ReverseSixthTick", embPropertyFlag_image_reverse_animation, 0, 6, 1.0f, 6},
        FrameCase{"ReverseSeventhTick", embPropertyFlag_image_reverse_animation, 0, 7, 7.0f / 6.0f, 5},
        // Looping wraps at end frame + 1 (8 frames = 48 ticks).
        FrameCase{"LoopWraps", 0, 0, 50, 1.0f / 3.0f, 0},
        // Once: held at the end frame; reversed, held at 0.
        FrameCase{"OnceHolds", embPropertyFlag_image_play_once, 0, 60, 7.0f, 7},
        FrameCase{"ReverseOnceHolds", embPropertyFlag_image_play_once | embPropertyFlag_image_reverse_animation, 0, 60,
                  7.0f, 0},
        // The ribbon flag that orients ribbons to the surface normal shares
        // no bit with reverse animation.
        FrameCase{"SurfaceNormalIsNotReverse", 0, embRibbonFlag_ribbon_orient_to_surface_normal, 7, 7.0f / 6.0f, 1}),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

TEST_F(RibbonControlTest, ReverseFramesTickByTick) {
  Build(embPropertyFlag_image_reverse_animation);
  Emitter().transform.image_end_frame = 7.0f;
  Emitter().image_frame_rate = 10.0f;
  Start(0, 0.0f, 100000.0f);
  Tick(1000.0f / 60.0f);
  for (uint32_t t = 1; t <= 12; ++t) {
    Control();
    EXPECT_NEAR(Stream<float>(embRibbonStream_image_frame)[0], float(t) / 6.0f, 1e-4) << "tick " << t;
    EXPECT_EQ(Record(0).color_word & 0x1FFFu, t <= 6 ? 6u : 5u) << "tick " << t;
  }
}

// ---------------------------------------------------------------------------
// Ageing

TEST_F(RibbonControlTest, AgeEqualToLifeSurvivesAndBeyondIsReleased) {
  Build();
  Start(2, 984.0f, 1000.0f, 32);
  Start(5, 985.0f, 1000.0f, 48);
  Start(7, 100.0f, 1000.0f, 64);
  stage->effects[handle & 0xFFFF].overall_scale = 2.0f;
  Tick(16.0f);
  ResetRanges();
  EXPECT_EQ(Age(), 2u);

  // Slot 2 is exactly at its life: it survives with a full age fraction.
  EXPECT_EQ(Stream<float>(embRibbonStream_age)[2], 1000.0f);
  EXPECT_TRUE(Record(2).path_point & embRibbonRecord_alive);
  EXPECT_EQ(Record(2).age_fraction, 65535u);
  EXPECT_EQ(Record(2).scale, 0x4000u);  // 2.0 as a half float, 0 above
  EXPECT_EQ(Record(7).age_fraction, emb__ribbon_age_fraction(116.0f, 1000.0f));
  // Slot 5 passed it: released to the bucket.
  EXPECT_FALSE(Record(5).path_point & embRibbonRecord_alive);
  ASSERT_EQ(bucket->free_slots.size, 1u);
  EXPECT_EQ(bucket->free_slots[0], 5u);
  EXPECT_EQ(bucket->live_ribbons, 2u);
  // The survivors, in list order, make the other parity's list.
  const emb_vector<uint32_t> &next = Emitter().live_ribbons[Parity() ^ 1];
  ASSERT_EQ(next.size, 2u);
  EXPECT_EQ(next[0], 2u);
  EXPECT_EQ(next[1], 7u);
  EXPECT_EQ(Emitter().live_ribbons[Parity()].size, 3u);  // the current list is the tick's to empty

  // The released ribbon still counts in this tick's ranges.
  EXPECT_EQ(bucket->lowest_slot, 2u);
  EXPECT_EQ(bucket->highest_slot, 7u);
  EXPECT_EQ(bucket->segment_start, 32u);
  EXPECT_EQ(bucket->segment_end, 64u + 16u);
  EXPECT_TRUE(stage->flags & embStageFlag_live_ribbons);
}

TEST_F(RibbonControlTest, NonLoopingRibbonsEndAfterOneLife) {
  Build();
  Start(0, 0.0f, 50.0f);
  Tick(30.0f);
  EXPECT_EQ(Age(), 1u);
  Swap();
  EXPECT_EQ(Age(), 0u);
  EXPECT_EQ(bucket->live_ribbons, 0u);
  EXPECT_EQ(Stream<uint32_t>(embRibbonStream_loops)[0], 0u);
}

TEST_F(RibbonControlTest, SingleShotLimitEndsLoopingRibbons) {
  Build(embPropertyFlag_single);
  Controls(descriptor).single_shot_limit = 2;
  Start(0, 0.0f, 50.0f);
  Tick(30.0f);
  std::vector<uint32_t> survivors;
  for (uint32_t t = 0; t < 5; ++t) {
    survivors.push_back(Age());
    Swap();
  }
  // 30, 60 > 50: first end, loops 1 < 2, restarted at 0; 30; 60: second end,
  // released.
  EXPECT_EQ(survivors, (std::vector<uint32_t>{1, 1, 1, 0, 0}));
  EXPECT_FALSE(Record(0).path_point & embRibbonRecord_alive);
  ASSERT_EQ(bucket->free_slots.size, 1u);  // released once only
  // The slot's next ribbon starts with no loops.
  EXPECT_EQ(Stream<uint32_t>(embRibbonStream_loops)[0], 0u);
}

TEST_F(RibbonControlTest, LoopingWithoutLimitLoopsForever) {
  Build(embPropertyFlag_single);
  Controls(descriptor).single_shot_limit = 0;
  Start(0, 0.0f, 50.0f);
  Tick(30.0f);
  for (uint32_t t = 0; t < 20; ++t) {
    ASSERT_EQ(Age(), 1u) << "tick " << t;
    Swap();
  }
  EXPECT_EQ(Stream<uint32_t>(embRibbonStream_loops)[0], 10u);
}

TEST_F(RibbonControlTest, SegmentRanges) {
  Build();
  // A ribbon without a segment does not lower the start; the end wraps up to
  // segments - 1.
  Start(4, 0.0f, 1000.0f, emb_ribbon_segment_mask);
  ResetRanges();
  Age();
  EXPECT_EQ(bucket->segment_start, EMB_NO_INDEX);
  EXPECT_EQ(bucket->segment_end, 15u);
  EXPECT_EQ(bucket->lowest_slot, 4u);
  EXPECT_EQ(bucket->highest_slot, 4u);

  // A fixed segment start of the emitter widens the range too.
  Swap();
  Emitter().cached_path = 100;
  ResetRanges();
  Age();
  EXPECT_EQ(bucket->segment_start, 100u);
  EXPECT_EQ(bucket->segment_end, 116u);
}

TEST_F(RibbonControlTest, NoRibbonsLeaveTheFlagAlone) {
  Build();
  stage->flags = 0x2;
  ResetRanges();
  EXPECT_EQ(Age(), 0u);
  EXPECT_EQ(stage->flags, 0x2u);
  EXPECT_EQ(bucket->highest_slot, 0u);
  EXPECT_EQ(bucket->lowest_slot, EMB_NO_INDEX);
}

TEST_F(RibbonControlTest, ReleasedEntriesAreNotReleasedTwice) {
  Build();
  Start(1, 0.0f, 1000.0f);
  Start(3, 0.0f, 1000.0f);
  // Slot 3 was released already but is still listed; the other list holds a
  // stale entry.
  Record(3).path_point &= ~embRibbonRecord_alive;
  bucket->live_ribbons = 1;
  ASSERT_TRUE(Emitter().live_ribbons[Parity() ^ 1].push_back(9));
  EXPECT_EQ(Age(), 1u);
  EXPECT_EQ(bucket->free_slots.size, 0u);
  EXPECT_EQ(bucket->live_ribbons, 1u);
  const emb_vector<uint32_t> &next = Emitter().live_ribbons[Parity() ^ 1];
  ASSERT_EQ(next.size, 1u);
  EXPECT_EQ(next[0], 1u);
}

TEST_F(RibbonControlTest, OnlyUpdatedEmittersWithRibbonsAreWalked) {
  Build();
  Start(0, 0.0f, 1000.0f);
  bucket->updated.clear();
  EXPECT_EQ(Age(), 0u);
  EXPECT_EQ(Stream<float>(embRibbonStream_age)[0], 0.0f);
  // The stage never posts a job without its stage and bucket: with checks on
  // that aborts, without them the job does nothing.
  EXPECT_RUNTIME_INVARIANT_GUARD(emb__control_ribbons(nullptr, nullptr));
  EXPECT_RUNTIME_INVARIANT_GUARD(emb__control_ribbons_ages(nullptr, nullptr));
  emb_ribbon_job job = Job();
  emb__control_ribbon_path_age(&job, 99);
  emb__control_ribbon_attributes(&job, 99);
}

TEST_F(RibbonControlTest, ReleaseByBucketKey) {
  Build();
  Start(6, 0.0f, 1000.0f);
  EXPECT_FALSE(emb__release_bucket_ribbon(stage, Emitter().bucket_key + 1, 6));
  EXPECT_EQ(bucket->live_ribbons, 1u);
  Stream<uint32_t>(embRibbonStream_loops)[6] = 3;
  EXPECT_TRUE(emb__release_bucket_ribbon(stage, Emitter().bucket_key, 6));
  EXPECT_EQ(bucket->live_ribbons, 0u);
  ASSERT_EQ(bucket->free_slots.size, 1u);
  EXPECT_EQ(bucket->free_slots[0], 6u);
  EXPECT_EQ(Stream<uint32_t>(embRibbonStream_loops)[6], 0u);
  // The count does not go below zero.
  EXPECT_TRUE(emb__release_bucket_ribbon(stage, Emitter().bucket_key, 6));
  EXPECT_EQ(bucket->live_ribbons, 0u);
  EXPECT_FALSE(emb__release_bucket_ribbon(nullptr, 0, 0));
}

// ---------------------------------------------------------------------------
// Concurrency: age jobs of different buckets at once

TEST_F(RibbonControlTest, ParallelAgeJobsSetTheFlagWithoutLosingBits) {
  stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  effect = Effect("Pair", 0);
  emb_effect_descriptor *a = Ribbon(effect, "A");
  emb_effect_descriptor *b = Ribbon(effect, "B");
  library->ribbon_properties[a->core.properties_index].ribbon_segment_count = 8;
  library->ribbon_properties[b->core.properties_index].ribbon_segment_count = 12;
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  ASSERT_EQ(stage->ribbon_buckets.values.size, 2u);
  emb_ribbon_bucket *buckets[2] = {&stage->ribbon_buckets.values[0], &stage->ribbon_buckets.values[1]};
  for (uint32_t k = 0; k < 2; ++k) {
    bucket = buckets[k];
    ASSERT_TRUE(bucket->updated.push_back(k));
    Record(0).path_point = embRibbonRecord_alive;
    Stream<float>(embRibbonStream_lifetime)[0] = 1e9f;
    ASSERT_TRUE(stage->ribbon_emitters[k].live_ribbons[Parity()].push_back(0));
    bucket->live_ribbons = 1;
  }
  Tick(1.0f);
  for (uint32_t round = 0; round < 200; ++round) {
    stage->flags = 0x2;
    emb_ribbon_job jobs[2] = {{stage, buckets[0], 0}, {stage, buckets[1], 0}};
    for (emb_ribbon_bucket *each : buckets) {
      each->highest_slot = 0;
      each->lowest_slot = EMB_NO_INDEX;
    }
    std::thread other([&] { emb__control_ribbons_ages(nullptr, &jobs[1]); });
    emb__control_ribbons_ages(nullptr, &jobs[0]);
    other.join();
    ASSERT_EQ(stage->flags, 0x2u | embStageFlag_live_ribbons) << "round " << round;
    ASSERT_EQ(jobs[0].count + jobs[1].count, 2u);
    for (uint32_t k = 0; k < 2; ++k) {
      // Keep the live list current for the next round.
      emb_ribbon_emitter_instance &r = stage->ribbon_emitters[k];
      r.live_ribbons[Parity() ^ 1].clear();
    }
  }
}

// ---------------------------------------------------------------------------
// Inside the tick

// Stands in for the bucket update job: every emitter of the current list is
// updated and carried into the next list, its next live list emptied.
void carry_bucket_emitters(emb_work_queue *, void *data) {
  emb_ribbon_bucket_job *job = static_cast<emb_ribbon_bucket_job *>(data);
  const uint32_t current = job->stage->effect_list & 1;
  for (uint32_t r : job->bucket->emitters[current]) {
    job->stage->ribbon_emitters[r].live_ribbons[current ^ 1].clear();
    ASSERT_TRUE(job->bucket->updated.push_back(r));
    ASSERT_TRUE(job->bucket->emitters[current ^ 1].push_back(r));
  }
}

TEST_F(RibbonControlTest, TheTickRunsBothJobsPerBucket) {
  Build();
  ASSERT_EQ(stage->tick_jobs.ribbon_control, &emb__control_ribbons);
  ASSERT_EQ(stage->tick_jobs.ribbon_age, &emb__control_ribbons_ages);
  stage->tick_jobs.ribbon_buckets = carry_bucket_emitters;
  bucket->updated.clear();
  Start(0, 0.0f, 20.0f);
  Start(1, 10.0f, 20.0f);
  emb_UpdateStage(stage, 16.0);

  // Control: intensity 1 from the graph; age: slot 1 passed its life.
  EXPECT_EQ(Low(Record(0).control[0]), 255u);
  EXPECT_EQ(Record(0).scale, 0x3C00u);  // overall scale 1 as a half float
  EXPECT_TRUE(Record(0).path_point & embRibbonRecord_alive);
  EXPECT_FALSE(Record(1).path_point & embRibbonRecord_alive);
  EXPECT_EQ(stage->live_ribbons, 1u);
  EXPECT_TRUE(stage->flags & embStageFlag_live_ribbons);
  // The parity moved on: the survivors' list is current.
  ASSERT_EQ(Emitter().live_ribbons[Parity()].size, 1u);
  EXPECT_EQ(Emitter().live_ribbons[Parity()][0], 0u);

  emb_UpdateStage(stage, 16.0);
  EXPECT_EQ(stage->live_ribbons, 0u);
  EXPECT_EQ(bucket->live_ribbons, 0u);
  EXPECT_EQ(bucket->free_slots.size, 2u);
  EXPECT_EQ(Emitter().live_ribbons[Parity()].size, 0u);
}

// Warm-up passes age ribbons too: when every ribbon of an emitter dies in a
// pass, its current list must not keep the released slots.
TEST_F(RibbonControlTest, AWarmUpLeavesNoReleasedRibbonLive) {
  Build();
  stage->tick_jobs.ribbon_buckets = carry_bucket_emitters;
  bucket->updated.clear();
  Start(0, 0.0f, 5.0f);
  Start(1, 0.0f, 5.0f);
  emb_AddWarmupToEffect(stage, handle, 100.0f);
  emb_UpdateStage(stage, 16.0);

  EXPECT_FALSE(Record(0).path_point & embRibbonRecord_alive);
  EXPECT_FALSE(Record(1).path_point & embRibbonRecord_alive);
  EXPECT_EQ(bucket->free_slots.size, 2u);
  EXPECT_EQ(Emitter().live_ribbons[0].size, 0u);
  EXPECT_EQ(Emitter().live_ribbons[1].size, 0u);
}

}  // namespace
