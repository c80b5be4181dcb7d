// The stage update hand-off: inline updates without workers, updates on the
// stage's own thread with workers, the waits of readers and of a second
// request, requests during a recording, stopping the thread, and the same
// result inline and threaded.
#include "runtime/stage/tick_fixture.h"
#include "runtime/stage/tick_gate.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "context/jobs.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

using namespace std::chrono_literals;

class UpdateHandoffTest : public TickTest {
 protected:
  void Workers(int threads) { ASSERT_NE(emb_BeginEmberloom(threads, 0, nullptr), nullptr); }
  emb_stage *WithEffect(uint32_t emitters = 2) {
    emb_stage *stage = Seeded();
    EXPECT_NE(stage, nullptr);
    if (stage) {
      EXPECT_NE(emb__add_effect_to_stage(stage, Still("E", emitters, 240.0f)), EMB_NO_INDEX);
    }
    return stage;
  }
};

constexpr double kTick = 1000.0 / 60.0;

TEST_F(UpdateHandoffTest, WithoutWorkersTheUpdateRunsOnTheCallerAndNoThreadStarts) {
  emb_stage *stage = WithEffect();
  TickGate gate;
  gate.Install(stage);
  for (int i = 0; i < 3; ++i) {
    emb_UpdateStage(stage, kTick);
    EXPECT_EQ(gate.Ended(), uint32_t(i + 1));  // done before the call returned
  }
  EXPECT_EQ(stage->control.thread_started, 0u);
  EXPECT_EQ(stage->control.busy, 0u);
  for (const std::thread::id &id : gate.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_NEAR(stage->stage_time, 3 * kTick, 1e-9);
  emb_CompleteStageUpdate(stage);  // nothing running: returns at once
}

TEST_F(UpdateHandoffTest, WithWorkersTheUpdateRunsOnTheStageThread) {
  Workers(4);
  if (emb__worker_thread_count() == 0) GTEST_SKIP() << "no worker threads on this machine";
  emb_stage *stage = WithEffect();
  emb_CompleteStageUpdate(stage);  // never updated: returns at once
  TickGate gate;
  gate.Install(stage);
  emb__do_stage_update(stage, 1000.0, 3, 1);
  emb_CompleteStageUpdate(stage);
  EXPECT_EQ(gate.Ended(), 3u);
  EXPECT_EQ(stage->control.busy, 0u);
  EXPECT_EQ(stage->control.thread_started, 1u);
  // The accumulated time grows by 3 x 240 and the series closes; the stored
  // request keeps the uncapped time.
  EXPECT_DOUBLE_EQ(stage->last_final_time, 720.0);
  EXPECT_DOUBLE_EQ(stage->pending_time, 0.0);
  EXPECT_DOUBLE_EQ(stage->request.ms, 1000.0);
  EXPECT_DOUBLE_EQ(stage->stage_time, 720.0);

  char expected[48];
  std::snprintf(expected, sizeof expected, "Emberloom Stage %u Update", stage->control.stage_number);
  ASSERT_EQ(gate.names.size(), 3u);
  for (const std::string &name : gate.names) EXPECT_EQ(name, expected);
  for (const std::thread::id &id : gate.threads) EXPECT_NE(id, std::this_thread::get_id());
  // Later updates reuse the same thread.
  emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  ASSERT_EQ(gate.threads.size(), 4u);
  EXPECT_EQ(gate.threads[3], gate.threads[0]);
}

// The call returns while the update is still running; a reader and a second
// request both wait until it is done.
TEST_F(UpdateHandoffTest, ReadersAndASecondRequestWaitForTheRunningUpdate) {
  Workers(4);
  if (emb__worker_thread_count() == 0) GTEST_SKIP() << "no worker threads on this machine";
  emb_stage *stage = WithEffect();
  for (int round = 0; round < 20; ++round) {
    TickGate gate;
    gate.Install(stage);
    gate.Close();
    const double before = stage->stage_time;
    emb_UpdateStage(stage, kTick);  // returns without waiting
    ASSERT_TRUE(gate.WaitEntered(1));

    std::atomic<bool> read_done{false}, second_done{false};
    std::thread reader([&] {
      emb_CompleteStageUpdate(stage);
      read_done = true;
    });
    std::thread second([&] {
      emb_UpdateStage(stage, kTick);
      second_done = true;
    });
    std::this_thread::sleep_for(round == 0 ? 50ms : 2ms);
    EXPECT_FALSE(read_done.load());
    EXPECT_FALSE(second_done.load());
    EXPECT_EQ(gate.Ended(), 0u);
    gate.Open();
    reader.join();
    second.join();
    emb_CompleteStageUpdate(stage);
    // Both results are visible after one wait, and the two never overlapped.
    EXPECT_EQ(gate.Ended(), 2u);
    EXPECT_EQ(gate.entered, 2u);
    EXPECT_NEAR(stage->stage_time, before + 2 * kTick, 1e-9);
    EXPECT_EQ(stage->control.busy, 0u);
    stage->tick_jobs.observe = nullptr;
  }
}

// While another thread records sprite data on the stage, requests of every
// other thread are dropped and change nothing; the recording thread's own
// request runs.
TEST_F(UpdateHandoffTest, RequestsDuringAnotherThreadsRecordingAreDropped) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    if (workers > 1) Workers(workers);
    emb_stage *stage = WithEffect();
    TickGate gate;
    gate.Install(stage);
    std::thread::id recorder;
    std::thread([&] { recorder = std::this_thread::get_id(); }).join();
    {
      std::lock_guard<std::mutex> hold(stage->control.lock);
      stage->control.recording = 1;
      stage->control.recording_thread = recorder;
      stage->flags |= embStageFlag_recording;
    }
    emb__do_stage_update(stage, kTick, 1, 0);
    emb_CompleteStageUpdate(stage);
    EXPECT_EQ(gate.Ended(), 0u);
    EXPECT_EQ(stage->stage_time, 0.0);
    EXPECT_EQ(stage->pending_time, 0.0);
    EXPECT_EQ(stage->control.thread_started, 0u);

    // The recording thread is the calling thread: the request runs.
    {
      std::lock_guard<std::mutex> hold(stage->control.lock);
      stage->control.recording_thread = std::this_thread::get_id();
    }
    emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
    EXPECT_EQ(gate.Ended(), 1u);
    {
      std::lock_guard<std::mutex> hold(stage->control.lock);
      stage->control.recording = 0;
      stage->flags &= ~uint32_t(embStageFlag_recording);
    }
    stage->tick_jobs.observe = nullptr;
    Forget(stage);
    emb_FreeStage(stage);
    if (workers > 1) emb_SuspendContext();
  }
}

// Freeing a stage whose thread sleeps or still runs an update waits for the
// update, wakes the thread and joins it; suspending the context stops the
// thread and the next request starts a new one.
TEST_F(UpdateHandoffTest, FreeingAndSuspendingStopTheThreadWithoutDeadlock) {
  Workers(4);
  if (emb__worker_thread_count() == 0) GTEST_SKIP() << "no worker threads on this machine";
  for (int round = 0; round < 30; ++round) {
    emb_stage *stage = WithEffect();
    emb_UpdateStage(stage, kTick);
    if (round % 2) emb_CompleteStageUpdate(stage);  // thread asleep; else still running
    Forget(stage);
    emb_FreeStage(stage);
  }

  emb_stage *stage = WithEffect();
  TickGate gate;
  gate.Install(stage);
  emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  emb_SuspendContext();
  EXPECT_EQ(stage->control.thread_started, 0u);
  EXPECT_EQ(gate.Ended(), 1u);  // nothing ran after the stop
  Workers(4);
  emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  EXPECT_EQ(stage->control.thread_started, 1u);
  EXPECT_EQ(gate.Ended(), 2u);
  ASSERT_EQ(gate.threads.size(), 2u);
  EXPECT_NE(gate.threads[1], std::this_thread::get_id());
  stage->tick_jobs.observe = nullptr;
  // The fixture frees the stage (and its thread) and ends the runtime.
}

// Inline ticks run with flush-to-zero and denormals-are-zero, as the stage
// thread and the workers do, and the caller's mode comes back afterwards.
TEST_F(UpdateHandoffTest, InlineTicksRunWithDenormalsFlushed) {
  emb_stage *stage = WithEffect();
  static uint32_t seen;
  seen = 0;
  stage->tick_jobs.observe = [](emb_stage *, uint32_t phase, void *) {
    if (phase == embTickPhase_effects) seen = _mm_getcsr();
  };
  const uint32_t before = _mm_getcsr();
  _mm_setcsr(before & ~emb_mxcsr_ftz_daz);
  emb_UpdateStage(stage, kTick);
  EXPECT_EQ(_mm_getcsr() & emb_mxcsr_ftz_daz, 0u);
  _mm_setcsr(before);
  EXPECT_EQ(seen & emb_mxcsr_ftz_daz, emb_mxcsr_ftz_daz);
}

TEST_F(UpdateHandoffTest, SpawnJobsOfUnlinkedOtherEmitterSourcesSpawnNothing) {
  emb_stage *stage = WithEffect(1);
  emb_emitter_instance *emitter = Emitters(stage, 0)[0];
  for (uint32_t type : {embEmissionType_other_emitter, embEmissionType_spawn_on_ribbon}) {
    SCOPED_TRACE(type);
    emb_spawn_work work = {};
    work.stage = stage;
    work.emitter = uint32_t(emitter - stage->emitters.data);
    work.emission_type = type;
    work.count = 12;
    emitter->capture_bank = EMB_NO_INDEX;
    emitter->source_ribbon = EMB_NO_INDEX;
    emb__do_spawn_work(nullptr, &work);
    EXPECT_EQ(work.count, 0u);
  }
}

// The operating system's name of the stage thread is the full name cut to
// its 15-character limit.
TEST_F(UpdateHandoffTest, TheStageThreadCarriesItsNameCutToThePlatformLimit) {
  Workers(2);
  if (emb__worker_thread_count() == 0) GTEST_SKIP() << "no worker threads on this machine";
  emb_stage *stage = WithEffect(1);
  static char seen[64];
  seen[0] = 0;
  stage->tick_jobs.observe = [](emb_stage *, uint32_t phase, void *) {
    if (phase == embTickPhase_effects) pthread_getname_np(pthread_self(), seen, sizeof seen);
  };
  emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  char full[48];
  std::snprintf(full, sizeof full, "Emberloom Stage %u Update", stage->control.stage_number);
  EXPECT_EQ(std::string(seen), std::string(full).substr(0, 15));
}

// Calls that wait for the update, made from inside it (as a spawn callback
// would), return at once instead of waiting for themselves, inline and on
// the stage's thread.
TEST_F(UpdateHandoffTest, WaitsFromInsideTheUpdateDoNotWaitForThemselves) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    if (workers > 1) Workers(workers);
    emb_stage *stage = WithEffect(1);
    static std::atomic<uint32_t> calls;
    calls = 0;
    stage->tick_jobs.observe = [](emb_stage *s, uint32_t phase, void *) {
      if (phase != embTickPhase_spawn) return;
      emb_CompleteStageUpdate(s);
      (void)emb_GetLayerInstanceCount(s, 0);
      (void)emb_GetInstanceBuffer(s);
      (void)emb_HasActiveRibbons(s);
      emb_UpdateStage(s, kTick);  // ignored
      calls += 1;
    };
    emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
    EXPECT_EQ(calls.load(), 1u);
    EXPECT_NEAR(stage->stage_time, kTick, 1e-9);
    stage->tick_jobs.observe = nullptr;
    Forget(stage);
    emb_FreeStage(stage);
  }
}

// The wait for a recording returns at once without one, and for the
// recording thread itself; another thread waits until the recording ends.
TEST_F(UpdateHandoffTest, WaitingForARecordingOfAnotherThread) {
  emb_stage *stage = WithEffect(1);
  emb__wait_for_stage_recording(stage);
  {
    std::lock_guard<std::mutex> hold(stage->control.lock);
    stage->control.recording = 1;
    stage->control.recording_thread = std::this_thread::get_id();
    emb__set_stage_flags(stage, embStageFlag_recording);
  }
  emb__wait_for_stage_recording(stage);  // the recording thread itself
  std::atomic<bool> done{false};
  std::thread other([&] {
    emb__wait_for_stage_recording(stage);
    done = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(done.load());
  {
    std::lock_guard<std::mutex> hold(stage->control.lock);
    stage->control.recording = 0;
    emb__clear_stage_flags(stage, embStageFlag_recording);
  }
  other.join();
  EXPECT_TRUE(done.load());
}

// ---------------------------------------------------------------------------
// Same seed, same result: a stage updated on its thread with workers ends in
// the same state as the same stage updated inline without workers: particle
// counts, emitter spawn state, random words, sprite reservations and
// byte-identical sprites.

struct SimulationResult {
  std::vector<uint32_t> particles;  // per effect, every 50 ticks
  std::vector<double> emitter_state;
  std::vector<uint64_t> random;
  std::vector<uint32_t> layers;
  std::vector<uint8_t> sprites;  // the written layer ranges of the current buffer
  std::vector<emb_depth_entry> depth;  // every sorted effect's current lists
  double stage_time = 0.0;
};

class HandoffDeterminism : public UpdateHandoffTest {
 protected:
  void Build() {
    const uint32_t kinds[] = {embEmissionType_point,   embEmissionType_area,     embEmissionType_line,
                              embEmissionType_ellipse, embEmissionType_cylinder, embEmissionType_disc};
    for (uint32_t k = 0; k < 3; ++k) {
      emb_effect_descriptor *effect = Still(("Mix" + std::to_string(k)).c_str(), 2, 90.0f + 40.0f * float(k));
      for (uint32_t i = 0; i < effect->children.size; ++i) {
        Controls(effect->children[i]).emission_type = kinds[(2 * k + i) % 6];
        Controls(effect->children[i]).layer = (k + i) % 4;
      }
      // Varied amounts so that the spawn accumulators carry fractions.
      SetGraph(effect->children[0]->core.graph_set_index, embEmitterGraph_base_amount,
               {{0.0f, 30.0f}, {0.5f, 170.0f + 10.0f * float(k)}, {1.0f, 55.0f}});
      effect->core.loop_length = 500.0f;
      effects_.push_back(effect);
    }
    // Effects drawn in order: full sorts as jobs on the workers, bubble
    // passes, and age order; their emitters share layers with the others.
    const uint32_t orders[3][2] = {{embEffectFlag_draw_order_by_depth | embEffectFlag_guaranteed_draw_order, 0},
                                   {embEffectFlag_draw_order_by_depth, 3},
                                   {embEffectFlag_draw_order_by_age, 0}};
    for (uint32_t k = 0; k < 3; ++k) {
      emb_effect_descriptor *effect = Still(("Ordered" + std::to_string(k)).c_str(), 2, 60.0f + 30.0f * float(k));
      effect->effect_flags |= orders[k][0];
      effect->sort_passes = orders[k][1];
      for (uint32_t i = 0; i < effect->children.size; ++i) {
        Controls(effect->children[i]).emission_type = kinds[(k + 3 * i + 1) % 6];
        Controls(effect->children[i]).layer = (2 * k + i) % 4;
        Constant(effect->children[i]->core.graph_set_index, embEmitterGraph_base_velocity, 1.5f + float(i));
        Constant(effect->children[i]->core.graph_set_index, embEmitterGraph_base_life, 700.0f + 150.0f * float(k));
      }
      effect->core.loop_length = 400.0f;
      effects_.push_back(effect);
    }
  }
  // Effect graphs that move over the effect's time, so that every tick's
  // effect state differs from the last.
  void MoveEffectGraphs() {
    for (size_t k = 0; k < effects_.size(); ++k) {
      const uint32_t set = effects_[k]->core.graph_set_index;
      const float f = float(k);
      SetGraph(set, embEffectGraph_global_overall_scale, {{0.0f, 1.0f}, {300.0f + 20.0f * f, 2.5f}});
      SetGraph(set, embEffectGraph_global_velocity, {{0.0f, 0.5f}, {250.0f, 2.0f + 0.1f * f}});
      SetGraph(set, embEffectGraph_global_width, {{0.0f, 1.0f}, {400.0f, 0.25f}});
      SetGraph(set, embEffectGraph_global_intensity, {{0.0f, 0.2f}, {200.0f + 30.0f * f, 1.0f}});
    }
  }
  // `copies` of every effect, each added at its own position.
  SimulationResult Simulate(uint32_t ticks, uint32_t copies = 1) {
    emb_stage *stage = Seeded(256);
    SimulationResult run;
    if (!stage) return run;
    std::vector<uint32_t> handles;
    for (uint32_t c = 0; c < copies; ++c)
      for (emb_effect_descriptor *e : effects_) {
        handles.push_back(emb__add_effect_to_stage(stage, e));
        const float position[3] = {float(c) * 3.0f, float(handles.size() % 5), -float(c)};
        if (copies > 1) emb_SetEffectPositionVec3(stage, handles.back(), position);
      }
    for (uint32_t t = 0; t < ticks; ++t) {
      emb_UpdateStage(stage, t % 7 == 3 ? 2.5 * kTick : kTick);
      if (t % 50 == 49) {
        emb_CompleteStageUpdate(stage);
        for (uint32_t h : handles) run.particles.push_back(Particles(stage, h));
      }
    }
    emb_CompleteStageUpdate(stage);
    for (uint32_t h : handles) {
      if (!Live(stage, h)) continue;
      for (const emb_emitter_instance *e : Emitters(stage, h)) {
        run.emitter_state.insert(run.emitter_state.end(),
                                 {e->age, e->accumulator, e->amount, e->interval, double(e->reserved_sprites)});
      }
    }
    run.random = {stage->effect_random[0], stage->effect_random[1], stage->job_random[0], stage->job_random[1]};
    for (uint32_t h : handles) {
      if (!Live(stage, h)) continue;
      emb_effect_instance &effect = Instance(stage, h);
      for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
        const emb_vector<emb_depth_entry> &list = effect.depth_lists[layer][effect.depth_current[layer] & 1];
        run.depth.insert(run.depth.end(), list.begin(), list.end());
        EXPECT_EQ(emb_GetLayerInstanceCount(stage, layer), stage->layer_counts[layer]);
      }
    }
    EXPECT_EQ(emb_GetInstanceBuffer(stage), static_cast<emb_sprite_instance *>(stage->instances[0].data));
    const emb_buffer &buffer = stage->instances[0];  // the tick's output buffer
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer.data);
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      run.layers.push_back(stage->layer_first[layer]);
      run.layers.push_back(stage->layer_counts[layer]);
      const size_t first = size_t(stage->layer_first[layer]) * sizeof(emb_sprite_instance);
      const size_t end = first + size_t(stage->layer_counts[layer]) * sizeof(emb_sprite_instance);
      if (end <= size_t(buffer.size) * buffer.element_size)
        run.sprites.insert(run.sprites.end(), bytes + first, bytes + end);
    }
    run.stage_time = stage->stage_time;
    Forget(stage);
    emb_FreeStage(stage);
    return run;
  }
  std::vector<emb_effect_descriptor *> effects_;
};

void ExpectSameRuns(const SimulationResult &threaded, const SimulationResult &inline_run) {
  EXPECT_EQ(threaded.particles, inline_run.particles);
  EXPECT_EQ(threaded.emitter_state, inline_run.emitter_state);
  EXPECT_EQ(threaded.random, inline_run.random);
  EXPECT_EQ(threaded.layers, inline_run.layers);
  EXPECT_EQ(threaded.stage_time, inline_run.stage_time);
  ASSERT_EQ(threaded.depth.size(), inline_run.depth.size());
  EXPECT_EQ(memcmp(threaded.depth.data(), inline_run.depth.data(), threaded.depth.size() * sizeof(emb_depth_entry)), 0);
  EXPECT_FALSE(inline_run.sprites.empty());
  ASSERT_EQ(threaded.sprites.size(), inline_run.sprites.size());
  EXPECT_TRUE(threaded.sprites == inline_run.sprites);
}

TEST_F(HandoffDeterminism, ThreadedAndInlineUpdatesAgree) {
  constexpr uint32_t kTicks = 200;
  Build();
  const SimulationResult inline_run = Simulate(kTicks);
  ASSERT_FALSE(inline_run.emitter_state.empty());
  uint32_t reserved = 0;
  for (size_t i = 1; i < inline_run.layers.size(); i += 2) reserved += inline_run.layers[i];
  EXPECT_GT(reserved, 0u);
  EXPECT_FALSE(inline_run.depth.empty());
  for (int workers : {4, 8}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    emb_SuspendContext();
    Workers(workers);
    if (emb__worker_thread_count() == 0) GTEST_SKIP() << "no worker threads on this machine";
    ExpectSameRuns(Simulate(kTicks), inline_run);
  }
}

// Many effects, so that the threaded tick batches several emitters into one
// job in every phase; effect graphs that move with time make an effect state
// taken at the wrong time or from the wrong effect show in the sprites.
TEST_F(HandoffDeterminism, ManyEffectsWithMovingGraphsAgree) {
  constexpr uint32_t kTicks = 90, kCopies = 30;
  Build();
  MoveEffectGraphs();
  const SimulationResult inline_run = Simulate(kTicks, kCopies);
  ASSERT_FALSE(inline_run.emitter_state.empty());
  for (int workers : {3, 8}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    emb_SuspendContext();
    Workers(workers);
    if (emb__worker_thread_count() == 0) GTEST_SKIP() << "no worker threads on this machine";
    ExpectSameRuns(Simulate(kTicks, kCopies), inline_run);
  }
}

}  // namespace
