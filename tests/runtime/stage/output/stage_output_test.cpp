// Stage output for renderers: the instance buffer and its layer starts, the
// counts, the tip after a library was freed, the interpolation value, ribbon
// buffer sizes and the live-ribbon test; readers wait for a running update
// except the particle count; the vertex attributes match the record.
#include "runtime/stage/tick_fixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <thread>

#include "context/jobs.h"

namespace {

using namespace std::chrono_literals;
constexpr double kTick = 1000.0 / 60.0;

class StageOutputTest : public TickTest {
 protected:
  // One effect whose emitters spawn `per_tick[i]` particles each tick on layer
  // i (none for 0).
  emb_stage *Layered(const std::vector<float> &per_tick) {
    emb_stage *stage = Seeded(64);
    if (!stage) return nullptr;
    emb_effect_descriptor *effect = Still("Layers", uint32_t(per_tick.size()));
    for (uint32_t i = 0; i < per_tick.size(); ++i) {
      Constant(effect->children[i]->core.graph_set_index, embEmitterGraph_base_amount, per_tick[i] * 60.0f);
      Controls(effect->children[i]).layer = int32_t(i);
      Constant(effect->children[i]->core.graph_set_index, embEmitterGraph_base_life, 60000.0f);  // outlive the test
      Constant(effect->children[i]->core.graph_set_index, embEmitterGraph_variation_life, 0.0f);
    }
    EXPECT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
    return stage;
  }
};

// With counts 10, 0, 5 and 3 the layers start at 0, 10, 10 and 15 of
// instance buffer 0, and the particle count is their sum.
TEST_F(StageOutputTest, LayersFollowOneAnotherInTheInstanceBuffer) {
  emb_stage *stage = Layered({10.0f, 0.0f, 5.0f, 3.0f});
  ASSERT_NE(stage, nullptr);
  emb_UpdateStage(stage, kTick);
  const uint32_t counts[4] = {10, 0, 5, 3};
  const uint32_t starts[4] = {0, 10, 10, 15};
  emb_sprite_instance *base = emb_GetInstanceBuffer(stage);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(static_cast<void *>(base), stage->instances[0].data);
  for (uint32_t layer = 0; layer < 4; ++layer) {
    EXPECT_EQ(emb_GetLayerInstanceCount(stage, layer), counts[layer]) << layer;
    EXPECT_EQ(emb_GetLayerInstanceBuffer(stage, layer), base + starts[layer]) << layer;
  }
  EXPECT_EQ(emb_GetParticleCount(stage), 18u);

  // The next output tick writes buffer 0 again (the buffers swapped).
  emb_UpdateStage(stage, kTick);
  EXPECT_EQ(static_cast<void *>(emb_GetInstanceBuffer(stage)), stage->instances[0].data);
  EXPECT_EQ(emb_GetParticleCount(stage), 36u);
  EXPECT_EQ(emb_GetLayerInstanceBuffer(stage, 3), emb_GetInstanceBuffer(stage) + 30);
}

TEST_F(StageOutputTest, InvalidStagesAndLayersGiveNothing) {
  emb_stage *stage = Layered({1.0f});
  ASSERT_NE(stage, nullptr);
  emb_UpdateStage(stage, kTick);
  EXPECT_EQ(emb_GetInstanceBuffer(nullptr), nullptr);
  EXPECT_EQ(emb_GetLayerInstanceBuffer(nullptr, 0), nullptr);
  EXPECT_EQ(emb_GetLayerInstanceBuffer(stage, 4), nullptr);
  EXPECT_EQ(emb_GetLayerInstanceCount(stage, 4), 0u);
  EXPECT_EQ(emb_GetLayerInstanceCount(nullptr, 0), 0u);
  EXPECT_EQ(emb_GetParticleCount(nullptr), 0u);
  EXPECT_EQ(emb_GetStageInterpolation(nullptr, 0.0f, 8.0f), 1.0f);
  EXPECT_FALSE(emb_HasActiveRibbons(reinterpret_cast<emb_stage *>(library)));  // not a stage
  uint32_t not_a_stage[64] = {};
  EXPECT_EQ(emb_GetInstanceBuffer(reinterpret_cast<emb_stage *>(not_a_stage)), nullptr);
}

// Right after emb_FreeLibrary removed effects from the stage, the first read
// of the instances prints the tip, later reads do not; an update clears the
// removal.
TEST_F(StageOutputTest, ReadingInstancesOfAFreedLibraryTipsOnce) {
  emb_stage *stage = Seeded(64);
  ASSERT_NE(stage, nullptr);
  emb_effect_library *own = library;
  library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = Still("Doomed", 1);
  emb_effect_library *doomed = library;
  library = own;
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  emb_UpdateStage(stage, kTick);
  const char *tip = "Emberloom tip: emb_FreeLibrary removed effects from this stage";
  EXPECT_NE(emb_GetInstanceBuffer(stage), nullptr);
  EXPECT_EQ(CountMessages(tip), 0u);
  emb_FreeLibrary(doomed);
  emb_GetInstanceBuffer(stage);
  EXPECT_EQ(CountMessages(tip), 1u);
  emb_GetInstanceBuffer(stage);
  emb_GetLayerInstanceBuffer(stage, 2);
  EXPECT_EQ(CountMessages(tip), 1u);
  EXPECT_EQ(CountMessages("Call emb_UpdateStage(stage, 0) before drawing."), 1u);
  emb_UpdateStage(stage, 0.0);
  EXPECT_EQ(emb__stage_flags(stage) & embStageFlag_library_effects_removed, 0u);
  EXPECT_EQ(emb_GetParticleCount(stage), 0u);
  emb_GetInstanceBuffer(stage);
  EXPECT_EQ(CountMessages(tip), 1u);
}

TEST_F(StageOutputTest, InterpolationPlacesSpritesBetweenUpdates) {
  emb_stage *stage = Seeded(64);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(emb_GetStageInterpolation(stage, 0.0f, 8.0f), 1.0f);  // never updated
  emb_UpdateStage(stage, 16.0);
  struct Case {
    float lerp, ms, expected;
  };
  const Case cases[] = {
      {1.0f, 8.0f, 1.0f},  {0.0f, 8.0f, 0.5f}, {0.5f, 8.0f, 0.75f}, {0.0f, 16.0f, 0.0f},
      {0.0f, 40.0f, 0.0f}, {2.0f, 8.0f, 1.0f}, {0.0f, 0.0f, 1.0f},  {NAN, 8.0f, 1.0f},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(emb_GetStageInterpolation(stage, c.lerp, c.ms), c.expected) << c.lerp << " " << c.ms;
  // Sub-steps without final ticks add to the series; the next final request
  // closes it with everything asked for since.
  emb__do_stage_update(stage, 16.0, 1, 0);
  EXPECT_FLOAT_EQ(emb_GetStageInterpolation(stage, 0.0f, 8.0f), 0.5f);
  emb__do_stage_update(stage, 500.0, 1, 1);  // 16 + 240 ms
  EXPECT_FLOAT_EQ(emb_GetStageInterpolation(stage, 0.0f, 64.0f), 0.75f);
  emb_UpdateStage(stage, 0.0);
  EXPECT_EQ(emb_GetStageInterpolation(stage, 0.0f, 8.0f), 1.0f);
}

TEST_F(StageOutputTest, RibbonBytesSumEveryStage) {
  EXPECT_EQ(emb_GetRibbonSegmentBytes(), 0u);
  EXPECT_EQ(emb_GetRibbonInstanceBytes(), 0u);
  EXPECT_EQ(emb_GetRibbonEmitterBytes(), 0u);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.sprites_per_layer = 16;
  info.max_effects = 10;
  info.ribbon_segments = 100;
  info.ribbon_instances = 7;
  ASSERT_NE(MakeStage(info), nullptr);  // ribbon emitters default to the effects
  info.ribbon_segments = 1;
  info.ribbon_instances = 2;
  info.max_ribbon_emitters = 3;
  ASSERT_NE(MakeStage(info), nullptr);
  EXPECT_EQ(emb_GetRibbonSegmentBytes(), 101u * 16);
  EXPECT_EQ(emb_GetRibbonInstanceBytes(), 9u * 48);
  EXPECT_EQ(emb_GetRibbonEmitterBytes(), 13u * 416);
}

TEST_F(StageOutputTest, ActiveRibbonsOfOneStageOrOfAny) {
  EXPECT_FALSE(emb_HasActiveRibbons(nullptr));  // no stages
  emb_stage *a = Seeded(16), *b = Seeded(16);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(emb_HasActiveRibbons(nullptr));
  emb__set_stage_flags(b, embStageFlag_live_ribbons);
  EXPECT_FALSE(emb_HasActiveRibbons(a));
  EXPECT_TRUE(emb_HasActiveRibbons(b));
  EXPECT_TRUE(emb_HasActiveRibbons(nullptr));
  emb_UpdateStage(b, kTick);  // a tick without ribbons clears it
  EXPECT_FALSE(emb_HasActiveRibbons(b));
  EXPECT_FALSE(emb_HasActiveRibbons(nullptr));
}

// Holds every tick of a stage at its effects phase until released.
struct Hold {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  bool entered = false;
  static void Observe(emb_stage *, uint32_t phase, void *user) {
    if (phase != embTickPhase_effects) return;
    auto *h = static_cast<Hold *>(user);
    std::unique_lock<std::mutex> hold(h->lock);
    h->entered = true;
    h->changed.notify_all();
    h->changed.wait(hold, [h] { return h->open; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, 5s, [this] { return entered; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
};

// While an update runs on the stage's thread, every reader waits for it,
// except the particle count, which gives the last tick's count at once.
TEST_F(StageOutputTest, ReadersWaitForTheRunningUpdateButTheParticleCountDoesNot) {
  ASSERT_NE(emb_BeginEmberloom(4, 0, nullptr), nullptr);
  if (emb__worker_thread_count() == 0) GTEST_SKIP() << "no worker threads on this machine";
  emb_stage *stage = Layered({4.0f, 2.0f});
  ASSERT_NE(stage, nullptr);
  emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  ASSERT_EQ(emb_GetParticleCount(stage), 6u);

  Hold hold;
  stage->tick_jobs.observe = Hold::Observe;
  stage->tick_jobs.observe_user = &hold;
  emb_UpdateStage(stage, kTick);
  ASSERT_TRUE(hold.WaitEntered());
  EXPECT_EQ(emb_GetParticleCount(stage), 6u);  // does not wait
  std::atomic<uint32_t> done{0};
  std::vector<std::thread> readers;
  readers.emplace_back([&] { emb_GetInstanceBuffer(stage), done += 1; });
  readers.emplace_back([&] { emb_GetLayerInstanceCount(stage, 1), done += 1; });
  readers.emplace_back([&] { emb_GetStageInterpolation(stage, 0.5f, 8.0f), done += 1; });
  readers.emplace_back([&] { emb_HasActiveRibbons(nullptr), done += 1; });
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(done.load(), 0u);
  hold.Open();
  for (std::thread &t : readers) t.join();
  EXPECT_EQ(done.load(), 4u);
  EXPECT_EQ(emb_GetParticleCount(stage), 12u);
  EXPECT_EQ(emb_GetLayerInstanceCount(stage, 1), 4u);
  stage->tick_jobs.observe = nullptr;
}

// The attribute table is the record's layout, with width, height, intensity
// and colour-ramp position read as unsigned 16-bit values.
TEST(SpriteInstanceAttributes, MatchTheRecord) {
  EXPECT_EQ(sizeof(emb_sprite_instance), emb_sprite_instance_stride);
  const size_t offsets[8] = {offsetof(emb_sprite_instance, position),    offsetof(emb_sprite_instance, orientation),
                             offsetof(emb_sprite_instance, size),        offsetof(emb_sprite_instance, direction),
                             offsetof(emb_sprite_instance, color_step),  offsetof(emb_sprite_instance, color),
                             offsetof(emb_sprite_instance, image_flags), offsetof(emb_sprite_instance, link)};
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(emb_sprite_instance_attributes[i].location, i);
    EXPECT_EQ(emb_sprite_instance_attributes[i].offset, offsets[i]) << i;
  }
  EXPECT_EQ(emb_sprite_instance_attributes[2].format, embVertexFormat_r16g16_uint);
  EXPECT_EQ(emb_sprite_instance_attributes[4].format, embVertexFormat_r16g16_uint);
  EXPECT_EQ(emb_sprite_instance_attributes[0].format, embVertexFormat_r32g32b32a32_sfloat);
  EXPECT_EQ(emb_sprite_instance_attributes[1].format, embVertexFormat_r16g16b16a16_snorm);
}

}  // namespace
