// Effect controls of the host: the effect's position, the stage camera, the
// finished test, the spawning switch, warm-up, and the kernels' helper that
// places an emitter relative to a location.
#include "runtime/stage/tick_fixture.h"

#include <cmath>

#include "stage/spawn/spawn_locations_internal.h"

namespace {

// Length of one tick in milliseconds at 60 ticks per second, about 16.67.
constexpr double kTick = 1000.0 / 60.0;

// Each test starts with a seeded stage holding a single effect with one emitter that spawns 600
// particles per second. A failed assertion in SetUp keeps the test body from running with a
// missing stage or handle.
class EffectControlTest : public TickTest {
 protected:
  void SetUp() override {
    TickTest::SetUp();
    stage = Seeded();
    ASSERT_NE(stage, nullptr);
    handle = emb__add_effect_to_stage(stage, Still("Controlled", 1, 600.0f));
    ASSERT_NE(handle, EMB_NO_INDEX);
  }
  emb_stage *stage = nullptr;
  uint32_t handle = EMB_NO_INDEX;
};

TEST_F(EffectControlTest, ThePositionMovesTheEffectAndStaleHandlesAreIgnored) {
  const float at[3] = {3.0f, -4.0f, 5.0f};
  // The call changes the offset at once; the effect's position follows in the next stage update.
  emb_SetEffectPositionVec3(stage, handle, at);
  EXPECT_EQ(Instance(stage, handle).offset[0], 3.0f);
  EXPECT_EQ(Instance(stage, handle).offset[2], 5.0f);
  emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  EXPECT_NEAR(Instance(stage, handle).position[1], -4.0f, 1e-5f);

  const float elsewhere[3] = {9.0f, 9.0f, 9.0f};
  emb_SetEffectPositionVec3(stage, handle + 0x10000, elsewhere);  // stale generation
  emb_SetEffectPositionVec3(stage, EMB_NO_INDEX, elsewhere);
  emb_SetEffectPositionVec3(stage, handle, nullptr);
  emb_SetEffectPositionVec3(nullptr, handle, elsewhere);
  // One check covers all four calls above: any of them taking effect would have left 9 here.
  EXPECT_EQ(Instance(stage, handle).offset[0], 3.0f);
}

TEST_F(EffectControlTest, TheCameraIsStoredForDistancesAndDepths) {
  const float front[3] = {0.0f, 0.0f, -1.0f};
  const float position[3] = {1.0f, 2.0f, 3.0f};
  emb_SetStageCamera(stage, front, position);
  EXPECT_EQ(stage->camera_front[2], -1.0f);
  EXPECT_EQ(stage->camera_position[1], 2.0f);
  const float moved[3] = {7.0f, 8.0f, 9.0f};
  emb_SetStageCamera(stage, nullptr, moved);  // the front stays
  EXPECT_EQ(stage->camera_front[2], -1.0f);
  EXPECT_EQ(stage->camera_position[0], 7.0f);
}

TEST_F(EffectControlTest, FinishedForInvalidStaleAndFinishedEffects) {
  EXPECT_TRUE(emb_IsEffectFinished(stage, EMB_NO_INDEX));
  EXPECT_TRUE(emb_IsEffectFinished(stage, handle + 0x10000));
  EXPECT_TRUE(emb_IsEffectFinished(nullptr, handle));
  EXPECT_FALSE(emb_IsEffectFinished(stage, handle));
  emb_UpdateStage(stage, kTick);
  EXPECT_FALSE(emb_IsEffectFinished(stage, handle));
  // Set by hand to test the flag alone, without waiting for the effect to run out.
  Instance(stage, handle).flags |= embEffectState_finished;
  EXPECT_TRUE(emb_IsEffectFinished(stage, handle));
  // Cleared again so that the last expectation can hold only because the handle went stale.
  Instance(stage, handle).flags &= ~uint32_t(embEffectState_finished);
  emb_ClearStage(stage, 0);  // the handle goes stale
  EXPECT_TRUE(emb_IsEffectFinished(stage, handle));
}

TEST_F(EffectControlTest, DisabledSpawningKeepsTheLivingParticles) {
  emb_DisableStageSpawning(stage, true);
  EXPECT_TRUE(stage->flags & embStageFlag_spawning_disabled);
  for (int t = 0; t < 3; ++t) emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  EXPECT_EQ(Particles(stage, handle), 0u);

  emb_DisableStageSpawning(stage, false);
  EXPECT_FALSE(stage->flags & embStageFlag_spawning_disabled);
  for (int t = 0; t < 3; ++t) emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  const uint32_t alive = Particles(stage, handle);
  // Three ticks at 600 per second make 30, with one particle of slack for rounding. The three
  // ticks spent disabled are not made up for, or there would be about 60.
  EXPECT_NEAR(double(alive), 30.0, 1.0);  // 600 per second

  emb_DisableStageSpawning(stage, true);
  emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  EXPECT_EQ(Particles(stage, handle), alive);  // none new, none lost (they live a while)
  emb_DisableStageSpawning(nullptr, false);
}

TEST_F(EffectControlTest, WarmUpRunsTheEffectToTheLargerTarget) {
  // The targets do not add up: the larger, 500 ms, decides, and not 700.
  emb_AddWarmupToEffect(stage, handle, 200.0f);
  emb_AddWarmupToEffect(stage, handle, 500.0f);
  emb_AddWarmupToEffect(stage, handle + 0x10000, 5000.0f);  // stale: ignored
  emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  const double age = Instance(stage, handle).age;
  EXPECT_GE(age, 500.0);
  // Three ticks of slack put the limit at 550 ms, well below the 700 that a sum of both targets
  // would reach.
  EXPECT_LT(age, 500.0 + 3.0 * kTick);
}

TEST_F(EffectControlTest, LocalOffsetOfAnEmitterAtALocation) {
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  emb_effect_instance &effect = Instance(stage, handle);
  // Positions are written straight into the instances, so no update is needed. Emitter minus
  // effect is (2, 0, 0).
  effect.position[0] = 1.0f, effect.position[1] = 1.0f, effect.position[2] = 0.0f;
  emitter->position[0] = 3.0f, emitter->position[1] = 1.0f, emitter->position[2] = 0.0f;
  const float s = std::sqrt(0.5f);
  const emb_quaternion q{s, 0.0f, 0.0f, s};  // a quarter turn about z
  emb_vec3 out;
  // The result is in the frame of q and divided by the scale, so an offset of length 2 at scale 2
  // has length 1.
  emb__user_location_local_offset(&out, stage, emitter, q, 2.0f);
  // Turning the result back by q gives the offset (2, 0, 0), halved.
  emb_vec3 back;
  emb__rotate_by_quaternion(&back, q, out);
  EXPECT_NEAR(back.x, 1.0f, 1e-5f);
  EXPECT_NEAR(back.y, 0.0f, 1e-5f);
  // The quarter turn moves the whole offset onto the y axis; the sign is left open here because
  // turning back by q already settles it.
  EXPECT_NEAR(std::fabs(out.y), 1.0f, 1e-5f);
  // A scale of zero must give a zero offset, not the infinity a plain division would produce.
  emb__user_location_local_offset(&out, stage, emitter, q, 0.0f);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.y, 0.0f);
}

}  // namespace
