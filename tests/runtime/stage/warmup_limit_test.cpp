// Warm-up limit: a library whose "warmup_time" says hours (or infinity) must
// not keep its effect warming up for as long. The warm-up stops at
// emb_max_warmup_ms of effect time; shorter warm-ups reach their target as
// before. The stages here lift the per-update warm-up budget (its own tests
// are in warmup_budget_test.cpp), so that each warm-up runs whole in the
// first update.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/stage/tick_fixture.h"

namespace {

class WarmupLimit : public TickTest {
 protected:
  double Age(emb_stage *stage, uint32_t handle) { return Instance(stage, handle).age; }
  emb_stage *Seeded() {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = 64;
    info.warmup_particle_passes = UINT64_MAX;
    emb_stage *stage = MakeStage(info);
    if (stage) emb_SetStageSeed(stage, 1234);
    return stage;
  }
};

struct WarmupCase {
  const char *name;
  float warmup_ms;
  double expected_min;  // the effect age after the first update
  double expected_max;
};

class LibraryWarmup : public WarmupLimit, public ::testing::WithParamInterface<WarmupCase> {};

TEST_P(LibraryWarmup, FirstUpdateWarmsUpAtMostTheLimit) {
  const WarmupCase &c = GetParam();
  emb_effect_descriptor *effect = Still("Long", 1, 5.0f);
  effect->warmup_time = c.warmup_ms;
  emb_stage *stage = Seeded();
  ASSERT_NE(stage, nullptr);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  emb_UpdateStage(stage, 1000.0 / 60.0);
  const double age = Age(stage, handle);
  EXPECT_GE(age, c.expected_min) << c.name;
  EXPECT_LE(age, c.expected_max) << c.name;
  EXPECT_FALSE(emb_IsEffectFinished(stage, handle));
}

// One tick of 1000 / 60 ms follows the warm-up passes; a pass may overshoot
// the target by up to one tick length.
constexpr double kTick = 1000.0 / 60.0;
constexpr double kLimit = double(emb_max_warmup_ms);

INSTANTIATE_TEST_SUITE_P(Cases, LibraryWarmup,
                         ::testing::Values(WarmupCase{"short", 300.0f, 300.0, 300.0 + 2 * kTick + 0.01},
                                           WarmupCase{"at the limit", emb_max_warmup_ms, kLimit,
                                                      kLimit + 2 * kTick + 0.01},
                                           WarmupCase{"hours", 3.0e10f, kLimit, kLimit + 2 * kTick + 0.01},
                                           WarmupCase{"infinite", std::numeric_limits<float>::infinity(), kLimit,
                                                      kLimit + 2 * kTick + 0.01}),
                         [](const ::testing::TestParamInfo<WarmupCase> &info) {
                           std::string name = info.param.name;
                           for (char &ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

TEST_F(WarmupLimit, HostRequestIsLimitedFromTheEffectsAge) {
  emb_effect_descriptor *effect = Still("Long", 1, 5.0f);
  emb_stage *stage = Seeded();
  ASSERT_NE(stage, nullptr);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  for (int i = 0; i < 3; ++i) emb_UpdateStage(stage, kTick);
  const double before = Age(stage, handle);
  ASSERT_GT(before, 0.0);

  emb_AddWarmupToEffect(stage, handle, 1.0e20f);
  emb_AddWarmupToEffect(stage, handle, std::numeric_limits<float>::infinity());
  emb_UpdateStage(stage, kTick);
  const double grown = Age(stage, handle) - before;
  EXPECT_GE(grown, kLimit);
  EXPECT_LE(grown, kLimit + 2 * kTick + 0.01);
}

}  // namespace
