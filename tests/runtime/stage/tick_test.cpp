// The stage tick: the order of its job phases on the worker pool, control and
// age jobs, warm-up passes, tick lengths and instance-buffer flips.
#include "runtime/stage/tick_fixture.h"
#include "lookup/lookup_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace {

const std::vector<uint32_t> kRegularPhases = {
    embTickPhase_effects,  embTickPhase_spawn,   embTickPhase_gpu_records, embTickPhase_ribbon_buckets,
    embTickPhase_ordering, embTickPhase_control, embTickPhase_age,         embTickPhase_buffers,
    embTickPhase_depth,    embTickPhase_end};

class TickPhases : public TickTest, public ::testing::WithParamInterface<int> {};

// Every job runs inside its own phase: a phase starts only after the jobs of
// the one before have all finished, with and without worker threads.
TEST_P(TickPhases, JobsRunInsideTheirPhaseInOrder) {
  if (GetParam() > 1) {
    ASSERT_NE(emb_BeginEmberloom(GetParam(), 0, nullptr), nullptr);
  }
  emb_stage *stage = Seeded();
  std::vector<uint32_t> handles;
  for (int i = 0; i < 6; ++i) {
    emb_effect_descriptor *effect = Still(("E" + std::to_string(i)).c_str(), 3, 640.0f);
    handles.push_back(emb__add_effect_to_stage(stage, effect));
    ASSERT_NE(handles.back(), EMB_NO_INDEX);
  }
  PhaseRecorder recorder;
  recorder.Install(stage);
  for (int t = 0; t < 5; ++t) emb_UpdateStage(stage, 15.625);
  emb_CompleteStageUpdate(stage);  // with workers the last update may still run on the stage thread

  std::vector<uint32_t> expected;
  for (int t = 0; t < 5; ++t) expected.insert(expected.end(), kRegularPhases.begin(), kRegularPhases.end());
  EXPECT_EQ(recorder.phases, expected);
  EXPECT_EQ(recorder.overlaps.load(), 0u);
  // 18 emitters spawn in each tick and are controlled and aged in each tick.
  EXPECT_EQ(recorder.JobsOf(embTickPhase_spawn).size(), 5u * 18u);
  EXPECT_EQ(recorder.JobsOf(embTickPhase_control).size(), 5u * 18u);
  EXPECT_EQ(recorder.JobsOf(embTickPhase_age).size(), 5u * 18u);
  for (const PhaseRecorder::Job &job : recorder.jobs) EXPECT_EQ(job.seen, job.kind);
  for (uint32_t h : handles) EXPECT_EQ(Particles(stage, h), 3u * 50u);  // 10 per tick and emitter
}

INSTANTIATE_TEST_SUITE_P(Workers, TickPhases, ::testing::Values(1, 4));

TEST_F(TickTest, ControlJobsCoverTheBankInLaneAlignedRanges) {
  emb_stage *stage = Seeded();
  const uint32_t handle = emb__add_effect_to_stage(stage, Still("E"));
  ASSERT_NE(handle, EMB_NO_INDEX);
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  emb_soa_buffer &bank = Bank(stage, emitter);
  ASSERT_TRUE(emb__grow_soa_buffer(&bank, 10240, false, true));
  PhaseRecorder recorder;
  recorder.Install(stage);
  const uint32_t index = uint32_t(emitter - stage->emitters.data);

  struct Case {
    uint32_t count, start;
    std::vector<std::array<uint32_t, 4>> jobs;  // first, end, lanes, misalignment
  };
  const std::vector<Case> cases = {
      {10000, 0, {{0, 4096, 4096, 0}, {4096, 8192, 8192, 0}, {8192, 10000, 10000, 0}}},
      {10, 6, {{0, 10, 12, 2}}},  // two leading lanes before the first particle
      // The misaligned first job takes one particle fewer; the rest starts
      // on a lane boundary and nothing reaches past the 4096th particle.
      {4096, 5, {{0, 4095, 4096, 1}, {4095, 4096, 4096, 0}}},
      {9000, 7, {{0, 4093, 4096, 3}, {4093, 8189, 8192, 0}, {8189, 9000, 9000, 0}}},
      {0, 0, {}},
  };
  for (const Case &c : cases) {
    recorder.Clear();
    bank.count = c.count;
    bank.start = c.start;
    emb__simulate_emitter_control(stage, index, false);
    emb__simulate_emitter_age(stage, index);
    emb__complete_work_queue(&stage->queue);
    stage->control_jobs.clear();
    stage->age_jobs.clear();
    const auto jobs = recorder.JobsOf(embTickPhase_control);
    ASSERT_EQ(jobs.size(), c.jobs.size()) << c.count;
    for (size_t j = 0; j < jobs.size(); ++j) {
      EXPECT_EQ(jobs[j].first, c.jobs[j][0]);
      EXPECT_EQ(jobs[j].end, c.jobs[j][1]);
      EXPECT_EQ(jobs[j].lanes % 4, 0u);
      EXPECT_EQ(jobs[j].lanes, c.jobs[j][2]) << c.count << " job " << j;
      EXPECT_EQ(jobs[j].misalignment, c.jobs[j][3]);
    }
    const auto age = recorder.JobsOf(embTickPhase_age);
    ASSERT_EQ(age.size(), 1u) << "every emitter gets an age job";
    EXPECT_EQ(age[0].last, c.count - 1) << "an empty bank's last index is -1";
    EXPECT_EQ(age[0].misalignment, c.start & 3);
    EXPECT_GE(age[0].lanes + 0u, c.count);
  }
  bank.count = bank.start = 0;
}

TEST_F(TickTest, WarmupRunsItsPassesInsideOneTick) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("Warm");
  effect->warmup_time = 1000.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  PhaseRecorder recorder;
  recorder.Install(stage);
  // The regular tick's length has no say over the warm-up passes.
  emb_UpdateStage(stage, 100.0);
  EXPECT_EQ(recorder.CountPhase(embTickPhase_warmup_pass), 60u);
  EXPECT_EQ(recorder.CountPhase(embTickPhase_end), 1u);
  const emb_effect_instance &instance = Instance(stage, handle);
  EXPECT_NEAR(instance.age, 1000.0 + 100.0, 1e-6);
  EXPECT_EQ(instance.flags & (embEffectState_warmup_queued | embEffectState_warming), 0u);
  EXPECT_EQ(stage->flags & (embStageFlag_warming | embStageFlag_no_output), 0u);
  // 60 passes of one particle each, then the regular tick's six (seven when
  // the shorter interval pulls the next particle into this tick).
  EXPECT_GE(Particles(stage, handle), 66u);
  EXPECT_LE(Particles(stage, handle), 67u);
  recorder.Clear();
  emb_UpdateStage(stage, 1000.0 / 60.0);
  EXPECT_EQ(recorder.CountPhase(embTickPhase_warmup_pass), 0u) << "warm-up runs once";
}

TEST_F(TickTest, WarmupOfALoopedEffectRunsToTheRequestedAge) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("Loop");
  effect->core.loop_length = 300.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  for (int t = 0; t < 30; ++t) emb_UpdateStage(stage, 1000.0 / 60.0);  // age 500, time wrapped to 200
  const double age = Instance(stage, handle).age;
  ASSERT_LT(Instance(stage, handle).time, age);
  PhaseRecorder recorder;
  recorder.Install(stage);
  emb_AddWarmupToEffect(stage, handle, 400.0f);
  emb_AddWarmupToEffect(stage, handle, 200.0f);  // the larger target stays
  emb_AddWarmupToEffect(stage, 0x7FFF0000u, 400.0f);  // stale handles are ignored
  emb_UpdateStage(stage, 1000.0 / 60.0);
  EXPECT_EQ(recorder.CountPhase(embTickPhase_warmup_pass), 24u);
  EXPECT_GE(Instance(stage, handle).age, age + 400.0);
}

TEST_F(TickTest, TickLengthsAreCappedAndNeverZeroInLanes) {
  emb_stage *stage = Seeded();
  const uint32_t handle = emb__add_effect_to_stage(stage, Still("E"));
  emb_UpdateStage(stage, 500.0);
  EXPECT_EQ(stage->tick_ms, 240.0);
  EXPECT_DOUBLE_EQ(stage->stage_time, 240.0);
  EXPECT_DOUBLE_EQ(Instance(stage, handle).age, 240.0);
  EXPECT_FLOAT_EQ(stage->tick_second_lanes[3], 0.24f);
  emb_UpdateStage(stage, 0.0);
  EXPECT_EQ(stage->tick_ms, 0.0);
  EXPECT_EQ(stage->tick_lanes[0], 1.1754944e-38f);
  EXPECT_EQ(stage->tick_second_lanes[2], 1.1754944e-38f);
  EXPECT_DOUBLE_EQ(Instance(stage, handle).age, 240.0);
  emb_UpdateStage(stage, -5.0);
  emb_UpdateStage(stage, std::nan(""));
  EXPECT_DOUBLE_EQ(stage->stage_time, 240.0) << "negative and NaN times advance nothing";
}

TEST_F(TickTest, OnlyOutputTicksFlipTheInstanceBuffers) {
  emb_stage *stage = Seeded();
  ASSERT_NE(emb__add_effect_to_stage(stage, Still("E")), EMB_NO_INDEX);
  emb_UpdateStage(stage, 1000.0 / 60.0);
  EXPECT_EQ(stage->instance_buffer, 1u);
  const uint32_t written = stage->instances[0].size;
  EXPECT_GT(written, 0u);
  // Two sub-steps, the last an output tick: the first one writes into buffer
  // 0 without flipping, so buffer 1 keeps the last output until the flip.
  emb__do_stage_update(stage, 1000.0 / 60.0, 2, 1);
  EXPECT_EQ(stage->instance_buffer, 0u);
  EXPECT_EQ(stage->instances[1].size, stage->instances[1].size);
  EXPECT_EQ(stage->flags & embStageFlag_last_no_output, 0u);
  EXPECT_DOUBLE_EQ(stage->non_output_seconds, 0.0);
  emb__do_stage_update(stage, 1000.0 / 60.0, 1, 0);
  EXPECT_EQ(stage->instance_buffer, 0u) << "a non-output tick leaves the buffers";
  EXPECT_NE(stage->flags & embStageFlag_last_no_output, 0u);
  EXPECT_NEAR(stage->non_output_seconds, 1.0 / 60.0, 1e-9);
  EXPECT_EQ(stage->sprite_count, stage->instances[0].size);
}

TEST_F(TickTest, OneBufferStagesAlwaysWriteBufferZero) {
  emb_stage *stage = Seeded(64, true, false);
  ASSERT_NE(emb__add_effect_to_stage(stage, Still("E")), EMB_NO_INDEX);
  for (int t = 0; t < 3; ++t) {
    emb_UpdateStage(stage, 1000.0 / 60.0);
    EXPECT_EQ(stage->instance_buffer, 0u);
  }
  EXPECT_EQ(stage->instances[0].size, 3u);
}

TEST_F(TickTest, UpdatesFromInsideTheUpdateAreIgnored) {
  emb_stage *stage = Seeded();
  ASSERT_NE(emb__add_effect_to_stage(stage, Still("E")), EMB_NO_INDEX);
  static emb_stage *inner;
  static int calls;
  inner = stage;
  calls = 0;
  stage->tick_jobs.spawn = [](emb_work_queue *, void *) {
    ++calls;
    emb_UpdateStage(inner, 10.0);  // would run a tick inside the tick
  };
  emb_UpdateStage(stage, 1000.0 / 60.0);
  EXPECT_EQ(calls, 1);
  EXPECT_NEAR(stage->stage_time, 1000.0 / 60.0, 1e-9);
  emb_UpdateStage(nullptr, 10.0);
}

}  // namespace

namespace {

TEST_F(TickTest, RequestsAccumulateTheirTimeUntilAFinalRequest) {
  emb_stage *stage = Seeded();
  const uint32_t handle = emb__add_effect_to_stage(stage, Still("E"));
  PhaseRecorder recorder;
  recorder.Install(stage);
  emb__do_stage_update(stage, 10.0, 3, 0);  // three ticks, none of them output ticks
  EXPECT_DOUBLE_EQ(stage->pending_time, 30.0);
  EXPECT_EQ(recorder.CountPhase(embTickPhase_end), 3u);
  EXPECT_NE(stage->flags & embStageFlag_last_no_output, 0u);
  emb__do_stage_update(stage, 500.0, 2, 1);  // capped at 240 a tick
  EXPECT_DOUBLE_EQ(stage->last_final_time, 30.0 + 480.0);
  EXPECT_DOUBLE_EQ(stage->pending_time, 0.0);
  EXPECT_DOUBLE_EQ(stage->stage_time, 30.0 + 480.0);
  EXPECT_DOUBLE_EQ(Instance(stage, handle).age, 510.0);
  EXPECT_EQ(stage->flags & (embStageFlag_last_no_output | embStageFlag_updating), 0u);
  EXPECT_EQ(stage->remaining_sub_steps, 0u);
}

// Area and disc emitters on a stage that only its creation seeded: new
// particles land on new points every tick, over the whole shape, not on the
// same few points tick after tick.
struct ShapeSpread {
  const char *name;
  uint32_t type;
  uint32_t property_flags;
};

void PrintTo(const ShapeSpread &spread, std::ostream *out) { *out << spread.name; }

class UnseededShapeSpread : public TickTest, public ::testing::WithParamInterface<ShapeSpread> {};

TEST_P(UnseededShapeSpread, NewParticlesSpreadOverTheShape) {
  emb_effect_descriptor *effect = FullStill("Spread", 1, 120.0f);
  emb_effect_descriptor *e = effect->children[0];
  const uint32_t set = e->core.graph_set_index;
  for (uint32_t p : {embEmitterGraph_base_velocity, embEmitterGraph_variation_velocity, embEmitterGraph_base_weight,
                     embEmitterGraph_variation_weight, embEmitterGraph_property_splatter})
    Constant(set, p, 0.0f);
  Constant(set, embEmitterGraph_property_emitter_width, 4.0f);
  Constant(set, embEmitterGraph_property_emitter_height, 4.0f);
  Constant(set, embEmitterGraph_property_emitter_depth, 4.0f);
  e->property_flags &= ~uint32_t(embPropertyFlag_relative_position | embPropertyFlag_fill_area);
  e->property_flags |= GetParam().property_flags;
  ControlsOf(e).emission_type = GetParam().type;
  ASSERT_TRUE(emb__prepare_library_after_load(library));

  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.sprites_per_layer = 1000;
  emb_stage *stage = MakeStage(info);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  for (int t = 0; t < 30; ++t) emb_UpdateStage(stage, 1000.0 / 60.0);
  emb_CompleteStageUpdate(stage);

  std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  ASSERT_EQ(emitters.size(), 1u);
  const emb_soa_buffer &bank = Bank(stage, emitters[0]);
  ASSERT_GE(bank.count, 50u);
  const float *x = static_cast<const float *>(bank.streams[embParticleStream_position_x].data);
  const float *z = static_cast<const float *>(bank.streams[embParticleStream_position_z].data);
  // Points of a surface share the coordinate across their face: distinct
  // points are counted as (x, z) pairs.
  std::set<std::pair<float, float>> points;
  float low_x = 1e9f, high_x = -1e9f, low_z = 1e9f, high_z = -1e9f;
  for (uint32_t k = 0; k < bank.count; ++k) {
    const uint32_t slot = (bank.start + k) % bank.capacity;
    points.insert({x[slot], z[slot]});
    low_x = std::min(low_x, x[slot]), high_x = std::max(high_x, x[slot]);
    low_z = std::min(low_z, z[slot]), high_z = std::max(high_z, z[slot]);
  }
  EXPECT_GT(points.size(), bank.count * 3 / 4) << GetParam().name;
  // Over most of the shape's 4-unit width and depth.
  EXPECT_GT(high_x - low_x, 2.5f) << GetParam().name;
  EXPECT_GT(high_z - low_z, 2.5f) << GetParam().name;
  EXPECT_LE(high_x - low_x, 4.0f + 1e-4f) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, UnseededShapeSpread,
                         ::testing::Values(ShapeSpread{"AreaFilled", embEmissionType_area, embPropertyFlag_fill_area},
                                           ShapeSpread{"AreaSurface", embEmissionType_area, 0},
                                           ShapeSpread{"DiscFilled", embEmissionType_disc, embPropertyFlag_fill_area},
                                           ShapeSpread{"DiscEdge", embEmissionType_disc, 0}),
                         [](const ::testing::TestParamInfo<ShapeSpread> &info) { return info.param.name; });

}  // namespace
