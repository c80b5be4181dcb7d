// Warm-up budget: one update spends at most the stage's warmup_particle_passes
// (plus the pass that crosses it) and emb_max_warmup_passes passes on
// warm-ups. A warm-up that needs more goes on over the next updates and still
// brings its effect to the age and particles it would have had; one within
// the budget runs whole in the next update, exactly as without a budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/stage/gpu_fixture.h"

namespace {

constexpr double kTick = 1000.0 / 60.0;

// Measures the warm-up work of each update from outside the budget's own
// bookkeeping: at the control phase of every warm-up pass, the particles that
// live in the stage's banks.
struct WarmupMeter {
  uint64_t passes = 0;
  uint64_t particle_passes = 0;
  uint64_t largest_pass = 0;

  static void Observe(emb_stage *stage, uint32_t phase, void *user) {
    auto *meter = static_cast<WarmupMeter *>(user);
    if (!(stage->flags & embStageFlag_warming)) return;
    if (phase == embTickPhase_warmup_pass) meter->passes += 1;
    if (phase != embTickPhase_control) return;
    uint64_t live = 0;
    for (const emb_soa_buffer &bank : stage->particle_banks.banks) live += bank.count;
    meter->particle_passes += live;
    meter->largest_pass = std::max(meter->largest_pass, live);
  }
  void Install(emb_stage *stage) {
    stage->tick_jobs.observe = &Observe;
    stage->tick_jobs.observe_user = this;
  }
  void Clear() { passes = particle_passes = largest_pass = 0; }
};

class WarmupBudget : public TickTest {
 protected:
  emb_stage *Budgeted(uint64_t particle_passes, double ms_per_tick = kTick) {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = 64;
    info.ms_per_tick = ms_per_tick;
    info.warmup_particle_passes = particle_passes;
    emb_stage *stage = MakeStage(info);
    if (stage) emb_SetStageSeed(stage, 99);
    return stage;
  }
  // One point emitter of `per_second` particles that live `life_ms`.
  emb_effect_descriptor *Stream(const char *name, float per_second, float life_ms) {
    emb_effect_descriptor *effect = Still(name, 1, per_second);
    Constant(effect->children[0]->core.graph_set_index, embEmitterGraph_base_life, life_ms);
    return effect;
  }
  // A single shot of `amount` followed by a decay of `decay` particles over
  // the default decay time (1000 ms).
  emb_effect_descriptor *DecayingShot(const char *name, int32_t amount, int32_t decay, float life_ms) {
    emb_effect_descriptor *effect = Stream(name, 0.0f, life_ms);
    emb_effect_descriptor *emitter = effect->children[0];
    emitter->property_flags |= embPropertyFlag_single;
    ControlsOf(emitter).spawn_amount = amount;
    ControlsOf(emitter).single_decay_amount = decay;
    ControlsOf(emitter).single_decay_time = 1000.0f;  // a library's default
    return effect;
  }
  static bool Warming(emb_stage *stage, uint32_t handle) {
    return (Instance(stage, handle).flags & embEffectState_warmup_queued) != 0;
  }
};

TEST_F(WarmupBudget, StageInfoDefaultsTheBudgetAndAStageResolvesZero) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  EXPECT_EQ(info.warmup_particle_passes, emb_default_warmup_particle_passes);
  info.warmup_particle_passes = 0;
  emb_stage *stage = MakeStage(info);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->info.warmup_particle_passes, emb_default_warmup_particle_passes);
}

// The two library files that stalled an update for seconds, at their own
// values: a 60 s warm-up of a single shot with a decay of 4.8 million
// particles, and of a stream of 16.8 million particles a second. With the
// default budget each update does a bounded amount of warm-up work and the
// warm-up moves on.
struct Reproducer {
  const char *name;
  bool decaying_shot;
};

class WarmupReproducer : public WarmupBudget, public ::testing::WithParamInterface<Reproducer> {};

TEST_P(WarmupReproducer, EachUpdateStaysWithinTheDefaultBudget) {
  emb_stage *stage = Budgeted(0);
  ASSERT_NE(stage, nullptr);
  emb_effect_descriptor *effect =
      GetParam().decaying_shot ? DecayingShot("Shot", 40, 4776964, 100.0f) : Stream("Stream", 16776962.0f, 10.0f);
  effect->warmup_time = 60000.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  WarmupMeter meter;
  meter.Install(stage);
  double age = 0.0;
  uint64_t largest_update = 0;
  for (int update = 0; update < 4; ++update) {
    meter.Clear();
    emb_UpdateStage(stage, kTick);
    EXPECT_GE(meter.passes, 1u) << "update " << update;
    EXPECT_LE(meter.passes, uint64_t(emb_max_warmup_passes));
    // The budget is checked before each pass: the pass that crosses it is the
    // only one past it.
    EXPECT_LE(meter.particle_passes, emb_default_warmup_particle_passes + meter.largest_pass) << "update " << update;
    largest_update = std::max(largest_update, meter.particle_passes);
    EXPECT_TRUE(Warming(stage, handle)) << "a 60 s warm-up of this size cannot fit one update";
    EXPECT_GT(Instance(stage, handle).age, age + kTick) << "warm-up passes ran besides the tick";
    age = Instance(stage, handle).age;
  }
  EXPECT_GT(largest_update, 100000u) << "the effect holds enough particles to matter";
}

INSTANTIATE_TEST_SUITE_P(Files, WarmupReproducer,
                         ::testing::Values(Reproducer{"decaying_single_shot", true},
                                           Reproducer{"large_base_amount", false}),
                         [](const ::testing::TestParamInfo<Reproducer> &info) { return std::string(info.param.name); });

// A warm-up spread over several updates ends at the age, and with the
// particles, it reaches in one update without a budget: every tick of the
// effect is one of the same length, and its spawns do not draw randoms.
struct SpreadCase {
  const char *name;
  bool decaying_shot;
  uint64_t budget;
};

class WarmupSpread : public WarmupBudget, public ::testing::WithParamInterface<SpreadCase> {};

TEST_P(WarmupSpread, ReachesTheStateOfTheWholeWarmup) {
  const SpreadCase &c = GetParam();
  auto make = [&](const char *name) {
    emb_effect_descriptor *effect =
        c.decaying_shot ? DecayingShot(name, 40, 30000, 250.0f) : Stream(name, 6000.0f, 300.0f);
    effect->warmup_time = 2000.0f;
    return effect;
  };
  emb_stage *whole = Budgeted(UINT64_MAX);
  emb_stage *spread = Budgeted(c.budget);
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(spread, nullptr);
  const uint32_t a = emb__add_effect_to_stage(whole, make("Whole"));
  const uint32_t b = emb__add_effect_to_stage(spread, make("Spread"));
  ASSERT_NE(a, EMB_NO_INDEX);
  ASSERT_NE(b, EMB_NO_INDEX);

  emb_UpdateStage(whole, kTick);
  ASSERT_FALSE(Warming(whole, a));
  uint32_t updates = 0;
  WarmupMeter meter;
  meter.Install(spread);
  while (Warming(spread, b) && updates < 500) {
    meter.Clear();
    emb_UpdateStage(spread, kTick);
    EXPECT_LE(meter.particle_passes, c.budget + meter.largest_pass);
    ++updates;
  }
  EXPECT_GT(updates, 2u) << "the budget splits the warm-up";
  ASSERT_FALSE(Warming(spread, b));
  // The whole warm-up was followed by its update's tick; the spread one may
  // have ended with a tick already.
  while (Instance(spread, b).age < Instance(whole, a).age - 1e-6) emb_UpdateStage(spread, kTick);
  EXPECT_EQ(Instance(spread, b).age, Instance(whole, a).age);
  EXPECT_EQ(Particles(spread, b), Particles(whole, a));
  EXPECT_EQ(emb_GetParticleCount(spread), emb_GetParticleCount(whole));
}

INSTANTIATE_TEST_SUITE_P(Effects, WarmupSpread,
                         ::testing::Values(SpreadCase{"stream", false, 20000}, SpreadCase{"decaying_shot", true, 20000},
                                           SpreadCase{"one_pass_per_update", false, 1}),
                         [](const ::testing::TestParamInfo<SpreadCase> &info) { return std::string(info.param.name); });

// Within the budget nothing changes: the default budget gives the same
// sprites, byte for byte, as no budget at all, all in the first update.
TEST_F(WarmupBudget, AWarmupWithinTheBudgetRunsWholeAndUnchanged) {
  emb_stage *bounded = Budgeted(0);
  emb_stage *unbounded = Budgeted(UINT64_MAX);
  ASSERT_NE(bounded, nullptr);
  ASSERT_NE(unbounded, nullptr);
  emb_effect_descriptor *effect = Stream("Warm", 600.0f, 700.0f);
  effect->warmup_time = 3000.0f;
  const uint32_t a = emb__add_effect_to_stage(bounded, effect);
  const uint32_t b = emb__add_effect_to_stage(unbounded, effect);
  ASSERT_NE(a, EMB_NO_INDEX);
  ASSERT_NE(b, EMB_NO_INDEX);
  for (int update = 0; update < 3; ++update) {
    emb_UpdateStage(bounded, kTick);
    emb_UpdateStage(unbounded, kTick);
    EXPECT_FALSE(Warming(bounded, a));
    ASSERT_EQ(emb_GetParticleCount(bounded), emb_GetParticleCount(unbounded));
    ASSERT_GT(emb_GetParticleCount(bounded), 0u);
    EXPECT_EQ(std::memcmp(emb_GetInstanceBuffer(bounded), emb_GetInstanceBuffer(unbounded),
                          sizeof(emb_sprite_instance) * emb_GetParticleCount(bounded)),
              0)
        << "update " << update;
  }
  EXPECT_NEAR(Instance(bounded, a).age, 3000.0 + 3 * kTick, kTick + 1e-6);
}

// Tiny configured ticks: the passes of one update are capped, and a warm-up
// that would need more passes of the configured tick than the cap runs
// longer ones instead, so that it still ends in the first update (the
// particle budget is lifted here to see the cap alone).
struct TinyTick {
  double ms_per_tick;
  float warmup_ms;
};

class WarmupTinyTick : public WarmupBudget, public ::testing::WithParamInterface<TinyTick> {};

TEST_P(WarmupTinyTick, PassesAreCappedAndTheWarmupStillEnds) {
  emb_stage *stage = Budgeted(UINT64_MAX, GetParam().ms_per_tick);
  ASSERT_NE(stage, nullptr);
  emb_effect_descriptor *effect = Stream("Tiny", 60.0f, 1.0e6f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  emb_AddWarmupToEffect(stage, handle, GetParam().warmup_ms);
  WarmupMeter meter;
  meter.Install(stage);
  emb_UpdateStage(stage, kTick);
  EXPECT_LE(meter.passes, uint64_t(emb_max_warmup_passes));
  EXPECT_FALSE(Warming(stage, handle));
  EXPECT_GE(float(Instance(stage, handle).age), GetParam().warmup_ms);
  // The longer passes still spawn at the emitter's rate: 60 a second.
  const double expected = 60.0 * (GetParam().warmup_ms + kTick) / 1000.0;
  EXPECT_NEAR(double(Particles(stage, handle)), expected, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Ticks, WarmupTinyTick,
                         ::testing::Values(TinyTick{1.0e-6, 500.0f}, TinyTick{0.001, 500.0f}, TinyTick{0.001, 60000.0f},
                                           TinyTick{5.0, 60000.0f}));

// Warm-ups that go on over later updates keep the rules of queued warm-ups:
// a new request raises the target, and an effect that finishes or leaves the
// stage ends its warm-up without leaving an entry behind for its slot.
TEST_F(WarmupBudget, ACarriedWarmupTakesALargerTargetAndEndsWithItsEffect) {
  emb_stage *stage = Budgeted(1);  // one pass per update
  ASSERT_NE(stage, nullptr);
  const uint32_t handle = emb__add_effect_to_stage(stage, Stream("Carried", 60.0f, 1.0e6f));
  ASSERT_NE(handle, EMB_NO_INDEX);
  emb_AddWarmupToEffect(stage, handle, 100.0f);
  emb_UpdateStage(stage, kTick);
  ASSERT_TRUE(Warming(stage, handle));
  ASSERT_EQ(stage->warmup[0].size, 1u);
  const float first_target = stage->warmup[0][0].target;
  emb_AddWarmupToEffect(stage, handle, 1000.0f);
  EXPECT_EQ(stage->warmup[0].size, 1u);
  EXPECT_GT(stage->warmup[0][0].target, first_target);

  // An effect that can never spawn finishes in its first warm-up pass.
  emb_effect_descriptor *shot = Stream("Brief", 0.0f, 1.0f);
  shot->warmup_time = 5000.0f;
  const uint32_t brief = emb__add_effect_to_stage(stage, shot);
  ASSERT_NE(brief, EMB_NO_INDEX);
  for (int update = 0; update < 5 && Live(stage, brief); ++update) {
    // Its warm-up ends early only because the effect finished.
    ASSERT_TRUE(Warming(stage, brief) || emb_IsEffectFinished(stage, brief)) << "update " << update;
    emb_UpdateStage(stage, kTick);
  }
  EXPECT_FALSE(Live(stage, brief)) << "the effect finished and its slot was retired";
  for (const emb_vector<emb_warmup_entry> &list : stage->warmup)
    for (const emb_warmup_entry &entry : list) EXPECT_NE(entry.slot, brief & 0xFFFFu);

  emb_ClearStage(stage, 0);
  EXPECT_EQ(stage->warmup[0].size + stage->warmup[1].size, 0u);
}

// A sorted effect's GPU emitter simulates on the CPU while it warms up, and
// its particles leave the depth lists once the warm-up is done, also when the
// warm-up went on over several updates and a tick, not a pass, completed it.
TEST_F(GpuEmitterTest, ACarriedWarmupEndsWithTheGpuParticlesOutOfTheDepthLists) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.sprites_per_layer = 64;
  info.gpu_particle_capacity = 4096;
  info.warmup_particle_passes = 1;  // one pass per update
  emb_stage *stage = MakeStage(info);
  ASSERT_NE(stage, nullptr);
  emb_SetStageSeed(stage, 5);
  emb_effect_descriptor *effect = GpuEffect("Sorted", 1, 1024, 600.0f);
  effect->effect_flags |= embEffectFlag_draw_order_by_depth;
  effect->warmup_time = 200.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  const emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  ASSERT_NE(emitter->gpu_record, EMB_NO_INDEX);
  uint32_t updates = 0;
  while ((Instance(stage, handle).flags & embEffectState_warmup_queued) && updates < 50) {
    emb_UpdateStage(stage, kTick);
    ++updates;
  }
  ASSERT_GT(updates, 2u);
  ASSERT_FALSE(Instance(stage, handle).flags & embEffectState_warmup_queued);
  const emb_effect_instance &instance = Instance(stage, handle);
  for (uint32_t layer = 0; layer < 4; ++layer)
    EXPECT_EQ(instance.depth_lists[layer][instance.depth_current[layer] & 1].size, 0u) << "layer " << layer;
}

}  // namespace
