// Stage calls from several host threads: adding, clearing, moving and reading
// while another thread's updates run, a library freed and edited while its
// effects play, calls made while a stage is held, and stage calls from host
// callbacks that run inside the update. These also run in the
// ThreadSanitizer build, where any report fails them.
#include "runtime/stage/tick_fixture.h"
#include "runtime/stage/tick_gate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

using namespace std::chrono_literals;

constexpr double kTick = 1000.0 / 60.0;

// Aborts the test program when a scope outlives its limit: a deadlock then
// fails at once and says where, instead of hanging until CTest's time-out.
class Watchdog {
 public:
  Watchdog(const char *what, std::chrono::seconds limit)
      : thread_([this, what, limit] {
          std::unique_lock<std::mutex> hold(lock_);
          if (!done_changed_.wait_for(hold, limit, [this] { return done_; })) {
            std::fprintf(stderr, "deadlock: %s did not finish in %lld s\n", what,
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

// Polls until done() holds, for at most 10 s.
template <typename F>
bool WaitFor(F done) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

class StageThreadsTest : public TickTest {
 protected:
  void SetUp() override {
    TickTest::SetUp();
    // Workers: updates run on each stage's own thread.
    ASSERT_NE(emb_BeginEmberloom(4, 0, nullptr), nullptr);
  }

  emb_stage *Small(uint32_t effects) {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.max_effects = effects;
    info.sprites_per_layer = 256;
    info.grow_instance_buffer = 1;
    emb_stage *stage = MakeStage(info);
    if (stage) emb_SetStageSeed(stage, 99);
    return stage;
  }

  // A still effect that spawns at user spawn locations.
  emb_effect_descriptor *Located(const char *name) {
    emb_effect_descriptor *effect = Still(name, 2, 240.0f);
    effect->effect_flags |= embEffectFlag_user_spawn_locations;
    return effect;
  }

  // A second library whose effect is built like the fixture's.
  emb_effect_library *OtherLibrary(emb_effect_descriptor **effect, uint32_t emitters = 3) {
    emb_effect_library *other = emb_CreateLibrary();
    EXPECT_NE(other, nullptr);
    std::swap(library, other);
    *effect = Still("Other", emitters, 240.0f);
    std::swap(library, other);
    return other;
  }

  // True when every effect on the stage comes from the library.
  static bool OnlyFrom(emb_stage *stage, const emb_effect_library *from) {
    for (const emb_effect_entry &entry : stage->effect_lists[stage->effect_list])
      if (stage->effects[entry.slot].library != from) return false;
    return true;
  }
};

// ---------------------------------------------------------------------------
// Stage calls of other threads beside running updates

// One thread requests updates while another adds effects (some at user spawn
// locations, which it adds and moves), and clears the stage now and then. The
// add and the clear must never overlap an update of the other thread.
TEST_F(StageThreadsTest, AddsAndClearsFromAnotherThreadNeverOverlapAnUpdate) {
  emb_stage *stage = Small(12);
  ASSERT_NE(stage, nullptr);
  emb_effect_descriptor *plain = Still("Plain", 2, 240.0f);
  emb_effect_descriptor *located = Located("Located");
  TickGate gate;
  gate.Install(stage);
  constexpr uint32_t kUpdates = 150;
  Watchdog watchdog("adding beside updates", 120s);

  std::thread updater([&] {
    for (uint32_t i = 0; i < kUpdates; ++i) emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
  });
  std::thread adder([&] {
    for (uint32_t i = 0; i < 300; ++i) {
      const uint32_t handle = emb__add_effect_to_stage(stage, (i & 1) ? located : plain);
      if (handle != EMB_NO_INDEX && (i & 1)) {
        const float p[3] = {float(i), 0.0f, 1.0f};
        const uint64_t at = emb_AddSpawnLocation(stage, handle, p, embSpawnLocation_untimed);
        const float q[3] = {float(i), 2.0f, 1.0f};
        if (at != UINT64_MAX) emb_UpdateSpawnLocation(stage, at, q);
      }
      if (i % 40 == 39) emb_ClearStage(stage, (i / 40) & 1);
    }
  });
  updater.join();
  adder.join();
  TickGate::Remove(stage);

  // Every update ran whole.
  EXPECT_EQ(gate.Ended(), kUpdates);
  EXPECT_LE(stage->effect_lists[stage->effect_list].size, 12u);
  // The stage is still sound: cleared, it takes an effect in slot 0 and runs.
  emb_ClearStage(stage, 0);
  const uint32_t handle = emb__add_effect_to_stage(stage, plain);
  ASSERT_NE(handle, EMB_NO_INDEX);
  EXPECT_EQ(handle & 0xFFFF, 0u);
  emb_UpdateStage(stage, kTick);
  EXPECT_FALSE(emb_IsEffectFinished(stage, handle));
  EXPECT_GT(Particles(stage, handle), 0u);
}

// Effect controls, the camera and the output getters from two more threads
// while a third requests updates and a fourth clears and refills the stage.
TEST_F(StageThreadsTest, ControlsCameraAndReadersOfOtherThreadsBesideUpdates) {
  emb_stage *stage = Small(8);
  ASSERT_NE(stage, nullptr);
  emb_effect_descriptor *effect = Still("Moved", 2, 240.0f);
  std::atomic<uint32_t> handle{emb__add_effect_to_stage(stage, effect)};
  ASSERT_NE(handle.load(), EMB_NO_INDEX);
  emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> bad_interpolation{0}, missing_buffer{0};
  Watchdog watchdog("controls and readers beside updates", 120s);

  std::thread updater([&] {
    for (uint32_t i = 0; i < 150; ++i) emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
    stop = true;
  });
  std::thread mover([&] {
    for (uint32_t i = 0; !stop; ++i) {
      const float p[3] = {float(i % 7), 1.0f, 2.0f};
      const float front[3] = {0.0f, 0.0f, -1.0f};
      emb_SetEffectPositionVec3(stage, handle, p);
      emb_SetStageCamera(stage, front, p);
      emb_DisableStageSpawning(stage, (i & 1) != 0);
      emb_AddWarmupToEffect(stage, handle, 10.0f);
      (void)emb_IsEffectFinished(stage, handle);
      if (i % 16 == 0) emb_SetStageSeed(stage, i);
    }
  });
  std::thread reader([&] {
    while (!stop) {
      if (!emb_GetInstanceBuffer(stage)) ++missing_buffer;
      for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
        (void)emb_GetLayerInstanceBuffer(stage, layer);
        (void)emb_GetLayerInstanceCount(stage, layer);
      }
      const float t = emb_GetStageInterpolation(stage, 0.5f, float(kTick));
      if (!(t >= 0.0f && t <= 1.0f)) ++bad_interpolation;
      (void)emb_GetParticleCount(stage);
      (void)emb_GetRibbonAliveCount(stage);
      (void)emb_HasActiveRibbons(stage);
      (void)emb_HasActiveRibbons(nullptr);
      emb_ribbon_buffer_offsets counts;
      (void)emb_GetStageFrameBufferCounts(stage, &counts);
      emb_gpu_particle_usage usage;
      (void)emb_GetGPUParticleUsage(&usage, stage);
    }
  });
  std::thread refiller([&] {
    for (uint32_t i = 0; !stop; ++i) {
      std::this_thread::sleep_for(2ms);
      if (i % 8 != 7) continue;
      emb_ClearStage(stage, 0);
      handle = emb__add_effect_to_stage(stage, effect);
    }
  });
  updater.join();
  mover.join();
  reader.join();
  refiller.join();

  EXPECT_EQ(bad_interpolation.load(), 0u);
  EXPECT_EQ(missing_buffer.load(), 0u);
  emb_DisableStageSpawning(stage, false);
  emb_UpdateStage(stage, kTick);
  EXPECT_FALSE(emb_IsEffectFinished(stage, handle));
}

// Spawn locations added, moved and tweaked on one thread while another asks
// for updates and a third clears the stage and adds the effect again: the
// handles of the cleared effect go stale and are ignored.
TEST_F(StageThreadsTest, SpawnLocationsOfAnotherThreadBesideUpdatesAndClears) {
  emb_stage *stage = Small(8);
  ASSERT_NE(stage, nullptr);
  emb_effect_descriptor *located = Located("Located");
  std::atomic<uint32_t> handle{emb__add_effect_to_stage(stage, located)};
  ASSERT_NE(handle.load(), EMB_NO_INDEX);
  std::atomic<bool> stop{false};
  Watchdog watchdog("spawn locations beside updates", 120s);
  std::thread updater([&] {
    for (uint32_t i = 0; i < 150; ++i) emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
    stop = true;
  });
  std::thread locator([&] {
    std::vector<uint64_t> locations;
    for (uint32_t i = 0; !stop; ++i) {
      const float p[3] = {float(i % 13), 0.0f, 0.0f};
      const uint64_t at = emb_AddSpawnLocation(stage, handle, p, embSpawnLocation_untimed);
      if (at != UINT64_MAX) locations.push_back(at);
      for (uint64_t l : locations) {
        emb_UpdateSpawnLocation(stage, l, p);
        emb_SetSpawnLocationLife(stage, l, 2.0f);
      }
      if (locations.size() > 16) locations.clear();
    }
  });
  std::thread clearer([&] {
    for (uint32_t i = 0; !stop; ++i) {
      std::this_thread::sleep_for(1ms);
      if (i % 10 != 9) continue;
      emb_ClearStage(stage, 0);
      handle = emb__add_effect_to_stage(stage, located);
    }
  });
  updater.join();
  locator.join();
  clearer.join();
  EXPECT_NE(handle.load(), EMB_NO_INDEX);
}

// While one thread holds a stage, every stage call of another thread waits
// until it lets go, updates included: a call holds the stage from its wait
// to its end.
TEST_F(StageThreadsTest, CallsOfAnotherThreadWaitWhileTheStageIsHeld) {
  emb_stage *stage = Small(8);
  ASSERT_NE(stage, nullptr);
  emb_effect_descriptor *effect = Still("Held", 1, 60.0f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  TickGate gate;
  gate.Install(stage);
  const float p[3] = {1.0f, 2.0f, 3.0f};
  struct Case {
    const char *name;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"update", [&] { emb_UpdateStage(stage, kTick); }},
      {"add", [&] { (void)emb__add_effect_to_stage(stage, effect); }},
      {"clear", [&] { emb_ClearStage(stage, 0); }},
      {"position", [&] { emb_SetEffectPositionVec3(stage, handle, p); }},
      {"camera", [&] { emb_SetStageCamera(stage, p, p); }},
      {"spawning switch", [&] { emb_DisableStageSpawning(stage, false); }},
      {"finished test", [&] { (void)emb_IsEffectFinished(stage, handle); }},
      {"warm-up", [&] { emb_AddWarmupToEffect(stage, handle, 5.0f); }},
      {"seed", [&] { emb_SetStageSeed(stage, 5); }},
      {"spawn location", [&] { emb_UpdateSpawnLocation(stage, uint64_t(handle) << 32, p); }},
      {"instance buffer", [&] { (void)emb_GetInstanceBuffer(stage); }},
      {"layer count", [&] { (void)emb_GetLayerInstanceCount(stage, 0); }},
      {"interpolation", [&] { (void)emb_GetStageInterpolation(stage, 0.5f, 16.0f); }},
      {"frame buffer counts", [&] { (void)emb_GetStageFrameBufferCounts(stage, nullptr); }},
  };
  Watchdog watchdog("calls waiting for a held stage", 60s);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = gate.Entered();
    std::atomic<bool> done{false};
    emb_stage_hold hold(stage);
    std::thread other([&] {
      c.call();
      done = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(done.load()) << "the call ran while the stage was held";
    EXPECT_EQ(gate.Entered(), before) << "an update started while the stage was held";
    hold.release();
    other.join();
    EXPECT_TRUE(done.load());
    emb_CompleteStageUpdate(stage);
  }
  EXPECT_EQ(gate.Ended(), 1u) << "the update ran once the stage was let go";
}

// Stage calls made by a host spawn callback run inside the update, even on a
// worker thread: they neither wait for the update they run in nor claim the
// stage again, and the ones that would change the stage under the tick are
// refused.
TEST_F(StageThreadsTest, StageCallsFromASpawnCallbackDoNotWaitForTheirOwnUpdate) {
  emb_stage *stage = Small(8);
  ASSERT_NE(stage, nullptr);
  // One emitter: its callback runs on one thread at a time.
  emb_effect_descriptor *effect = Still("Callback", 1, 600.0f);
  for (emb_effect_descriptor *e : effect->children) ControlsOf(e).emission_type = embEmissionType_user;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  struct Seen {
    emb_stage *stage;
    emb_effect_descriptor *effect;
    std::atomic<uint32_t> calls{0}, admitted{0};
  } seen;
  seen.stage = stage;
  seen.effect = effect;
  stage->spawn_callback = [](const emb_spawn_callback_info *info, float *, float *, float *, void *user) {
    auto *s = static_cast<Seen *>(user);
    const float p[3] = {0.0f, 0.0f, 0.0f};
    (void)emb_GetLayerInstanceCount(s->stage, 0);
    emb_SetEffectPositionVec3(s->stage, info->effect, p);
    emb_CompleteStageUpdate(s->stage);
    emb_UpdateStage(s->stage, kTick);  // ignored
    emb_ClearStage(s->stage, 0);  // refused
    if (emb__add_effect_to_stage(s->stage, s->effect) != EMB_NO_INDEX) ++s->admitted;
    ++s->calls;
  };
  stage->spawn_callback_user = &seen;
  {
    Watchdog watchdog("stage calls from a spawn callback", 60s);
    for (uint32_t i = 0; i < 20; ++i) emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
  }
  EXPECT_GT(seen.calls.load(), 0u);
  EXPECT_EQ(seen.admitted.load(), 0u);
  EXPECT_FALSE(emb_IsEffectFinished(stage, handle)) << "the clear from inside the update was refused";
  stage->spawn_callback = nullptr;
}

// ---------------------------------------------------------------------------
// Libraries freed and edited while their effects play

// One thread keeps updating a stage that plays two libraries while another
// frees one of them. Every update that could read the freed library is over
// before it goes, and none starts while it goes.
TEST_F(StageThreadsTest, ALibraryFreedWhileAnotherThreadUpdatesItsStage) {
  emb_stage *stage = Small(16);
  ASSERT_NE(stage, nullptr);
  emb_effect_descriptor *kept = Still("Kept", 2, 240.0f);
  const uint32_t kept_handle = emb__add_effect_to_stage(stage, kept);
  ASSERT_NE(kept_handle, EMB_NO_INDEX);
  TickGate gate;
  gate.Install(stage);
  Watchdog watchdog("freeing a library beside updates", 120s);
  for (uint32_t round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    emb_effect_descriptor *other_effect = nullptr;
    emb_effect_library *other = OtherLibrary(&other_effect);
    ASSERT_NE(other, nullptr);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_NE(emb__add_effect_to_stage(stage, other_effect), EMB_NO_INDEX);
    std::atomic<bool> stop{false};
    const uint32_t start = gate.Ended();
    std::thread updater([&] {
      while (!stop) emb_UpdateStage(stage, kTick);
      emb_CompleteStageUpdate(stage);
    });
    ASSERT_TRUE(WaitFor([&] { return gate.Ended() >= start + 3 + round; }));
    emb_FreeLibrary(other);
    {
      emb_stage_hold hold(stage);
      EXPECT_TRUE(OnlyFrom(stage, library)) << "the freed library's effects left the stage at once";
    }
    const uint32_t after_free = gate.Ended();
    ASSERT_TRUE(WaitFor([&] { return gate.Ended() >= after_free + 3; }));
    stop = true;
    updater.join();
    EXPECT_TRUE(OnlyFrom(stage, library));
    EXPECT_TRUE(Live(stage, kept_handle));
  }
}

// A library edit that frees or moves what the update reads waits for an
// update in flight, even one the same thread asked for a moment before.
TEST_F(StageThreadsTest, LibraryEditsWaitForTheUpdateInFlight) {
  struct Case {
    const char *name;
    std::function<void(emb_effect_descriptor *effect)> edit;
  };
  const std::vector<Case> cases = {
      {"base life", [](emb_effect_descriptor *e) { (void)emb_ChangeEmitterBaseLife(e->children[0], 500.0f); }},
      {"variation life",
       [](emb_effect_descriptor *e) { (void)emb_CollapseEmitterVariationLife(e->children[1], 0.0f); }},
      {"GPU shapes", [](emb_effect_descriptor *e) { emb_UpdateLibraryGPUShapes(e->library); }},
      {"add force", [](emb_effect_descriptor *e) { (void)emb__add_force(e->children[0], embForceKind_wind); }},
      {"colour key", [](emb_effect_descriptor *e) { emb__add_color_key(e->children[0], 0.5f, 1.0f, 0.5f, 0.0f); }},
      {"spawn map",
       [](emb_effect_descriptor *e) {
         const uint8_t pixels[4] = {255, 0, 0, 255};
         emb__remove_spawn_map(e->library, emb__add_spawn_map(e->library, pixels, 2, 2));
       }},
      {"free", [](emb_effect_descriptor *e) { emb_FreeLibrary(e->library); }},
  };
  emb_stage *stage = Small(8);
  ASSERT_NE(stage, nullptr);
  TickGate gate;
  gate.Install(stage);
  Watchdog watchdog("library edits waiting for an update", 60s);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    emb_effect_descriptor *effect = nullptr;
    emb_effect_library *other = OtherLibrary(&effect, 2);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
    const uint32_t ended = gate.Ended();
    const uint32_t entered = gate.Entered();
    gate.Close();
    emb_UpdateStage(stage, kTick);  // handed to the stage's thread, held at its start
    ASSERT_TRUE(gate.WaitEntered(entered + 1));
    std::thread opener([&] {
      std::this_thread::sleep_for(40ms);
      gate.Open();
    });
    c.edit(effect);
    EXPECT_EQ(gate.Ended(), ended + 1) << "the edit returned while the update was still running";
    opener.join();
    emb_ClearStage(stage, 1);
    if (std::string(c.name) != "free") emb_FreeLibrary(other);
  }
}

// While an edit holds the stages that play its library, updates of those
// stages asked for by other threads wait; a stage that plays other libraries
// only is not held; an edit inside an edit holds nothing more.
TEST_F(StageThreadsTest, UpdatesOfOtherThreadsWaitForALibraryEdit) {
  emb_stage *playing = Small(8);
  emb_stage *elsewhere = Small(8);
  ASSERT_NE(playing, nullptr);
  ASSERT_NE(elsewhere, nullptr);
  emb_effect_descriptor *effect = nullptr;
  emb_effect_library *other = OtherLibrary(&effect, 2);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(emb__add_effect_to_stage(playing, effect), EMB_NO_INDEX);
  ASSERT_NE(emb__add_effect_to_stage(elsewhere, Still("Mine", 1, 60.0f)), EMB_NO_INDEX);
  Watchdog watchdog("updates waiting for a library edit", 60s);
  std::optional<emb_library_hold> hold;
  hold.emplace(other);
  ASSERT_EQ(hold->count(), 1u);
  EXPECT_EQ(hold->stage(0), playing);
  // The nested edits do not wait for the stage their own thread holds.
  emb_UpdateLibraryGPUShapes(other);
  (void)emb_ChangeEmitterBaseLife(effect->children[0], 100.0f);

  std::atomic<bool> updated{false};
  std::thread a([&] {
    emb_UpdateStage(playing, kTick);
    updated = true;
  });
  std::thread b([&] {
    emb_UpdateStage(elsewhere, kTick);
    emb_CompleteStageUpdate(elsewhere);
  });
  b.join();  // not held: it went through
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(updated.load()) << "an update of a held stage started during the edit";
  hold.reset();
  a.join();
  EXPECT_TRUE(updated.load());
  emb_CompleteStageUpdate(playing);
  emb_ClearStage(playing, 1);
  emb_FreeLibrary(other);
}

// Edits of a library that no stage ever took an effect of (one being loaded
// on a job thread) wait for no stage, even one held by another thread.
TEST_F(StageThreadsTest, EditsOfALibraryNoStagePlaysHoldNothing) {
  emb_stage *stage = Small(8);
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(emb__add_effect_to_stage(stage, Still("Playing", 1, 60.0f)), EMB_NO_INDEX);
  emb_effect_descriptor *effect = nullptr;
  emb_effect_library *loading = OtherLibrary(&effect, 1);
  ASSERT_NE(loading, nullptr);
  Watchdog watchdog("edits of an unplayed library", 60s);
  std::atomic<bool> done{false};
  {
    emb_stage_hold hold(stage);
    std::thread loader([&] {
      emb_library_hold edit(loading);
      EXPECT_EQ(edit.count(), 0u);
      (void)emb__add_force(effect->children[0], embForceKind_wind);
      emb_UpdateLibraryGPUShapes(loading);
      done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); })) << "an edit of an unplayed library waited for a stage";
    loader.join();
  }
  emb_FreeLibrary(loading);
}

}  // namespace
