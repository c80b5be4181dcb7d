// User spawn locations: the host calls (host side only), the pass that brings
// the runtime view up to date before each update, the gather of location
// positions, and the hand-over of a User emitter's particles to the host's
// spawn callback.
#include "runtime/stage/stage_fixture.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "stage/spawn_locations_internal.h"

namespace {

// In milliseconds. An ended location without a life of its own counts down from a multiple of this
// value, and raising the life tweak of a timed one adds multiples of it.
constexpr float kLongestLife = 1000.0f;  // particle life of the test effect's emitter
const float kOrigin[3] = {0.0f, 0.0f, 0.0f};

// Puts one effect with user spawn locations on a stage. The tests change the store's host side
// through the API or by hand, run a pass, and then compare the runtime side with what they wrote.
class SpawnLocationTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    stage = MakeStage(4);
    ASSERT_NE(stage, nullptr);
    emb_effect_descriptor *effect = Effect("Fleet");
    effect->effect_flags |= embEffectFlag_user_spawn_locations;
    effect->children[0]->core.max_particle_life = kLongestLife;
    handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    store = Instance(stage, handle).store;
    ASSERT_NE(store, nullptr);
    // With the 200 ms passes used by default, a timed location goes from 500 to 300 to 100 and is
    // then retired.
    store->default_life = 500.0f;
  }

  // Returns the location's handle: the effect handle in the upper 32 bits, the index in the low
  // 20, and the generation in the bits between. UINT64_MAX means the add was refused.
  uint64_t Add(float x = 0.0f, uint64_t flags = 0) {
    const float p[3] = {x, 0.0f, 0.0f};
    return emb_AddSpawnLocation(stage, handle, p, flags);
  }
  static uint32_t Index(uint64_t location) { return uint32_t(location) & 0xFFFFF; }
  // Looks records up by index without comparing generations, so a stale handle reads whatever now
  // holds that index. The runtime array is empty until the first pass, so run one before using
  // this or Tweaks.
  emb_spawn_location_runtime &Runtime(uint64_t location) { return store->runtime[Index(location)]; }
  emb_spawn_location_runtime_tweaks &Tweaks(uint64_t location) { return store->runtime_tweaks[Index(location)]; }
  emb_spawn_location &Host(uint64_t location) { return store->host[Index(location)]; }
  // Calls the pass directly instead of through emb_UpdateStage, so the test chooses how much time
  // each countdown loses.
  void Pass(float ms = 200.0f) { emb__apply_user_spawn_locations(stage, ms); }
  // Matches the index alone. After an index is reused, the old handle would also be reported as
  // active.
  bool Active(uint64_t location) const {
    for (uint32_t i : store->active)
      if (i == Index(location)) return true;
    return false;
  }

  emb_stage *stage = nullptr;
  uint32_t handle = EMB_NO_INDEX;
  emb_spawn_location_store *store = nullptr;
};

// ---------------------------------------------------------------------------
// Host calls

TEST_F(SpawnLocationTest, AddWritesOnlyTheHostSideAndTheFirstPassStartsTheLocation) {
  const uint64_t a = Add(1.0f);
  const uint64_t b = Add(2.0f);
  ASSERT_NE(a, UINT64_MAX);
  EXPECT_EQ(a >> 32, handle);
  EXPECT_EQ(Index(a), 0u);
  EXPECT_EQ(Index(b), 1u);
  // The tweaks flag is raised although no setter was called, so the first pass also takes up the
  // default tweak record.
  EXPECT_EQ(Host(a).flags, uint32_t(embHostLocation_added | embHostLocation_tweaks));
  EXPECT_EQ(store->added.size, 2u);
  EXPECT_EQ(store->runtime.size, 0u);  // nothing the update reads changed
  EXPECT_EQ(store->active.size, 0u);

  Pass();
  ASSERT_TRUE(Active(a) && Active(b));
  EXPECT_EQ(store->added.size, 0u);
  EXPECT_EQ(Host(a).flags, 0u);
  EXPECT_EQ(Runtime(a).flags, uint32_t(embRuntimeLocation_live | embRuntimeLocation_new | embRuntimeLocation_timed));
  EXPECT_EQ(Runtime(b).position[0], 2.0f);
  // A new location has no earlier position, so its previous one starts out equal to the current
  // one rather than at the origin.
  EXPECT_EQ(Runtime(b).previous_position[0], 2.0f);
  EXPECT_EQ(Runtime(a).rotation, emb_identity_packed_rotation);
  EXPECT_EQ(Runtime(a).previous_age, -1.0);
  EXPECT_EQ(Tweaks(a).remaining, 500.0f);
  EXPECT_EQ(Tweaks(a).life_multiplier, 1.0f);
  // Noise offset has 0 as its neutral value, the other slots have 1.
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(Tweaks(a).values[i], i == embLocationTweak_noise_offset ? 0.0f : 1.0f);
  EXPECT_EQ(store->flags & embStoreFlag_added, uint32_t(embStoreFlag_added));
  // Records that hold nothing but defaults leave these store flags clear.
  EXPECT_EQ(store->flags & (embStoreFlag_rotations | embStoreFlag_tweaks | embStoreFlag_shape_scaled), 0u);
}

TEST_F(SpawnLocationTest, EffectsWithoutUserLocationsRefuseWithOneTip) {
  emb_effect_descriptor *plain = Effect("Plain");
  const uint32_t other = emb__add_effect_to_stage(stage, plain);
  ASSERT_NE(other, EMB_NO_INDEX);
  // Both calls are refused, yet the message below must appear once, not once per call.
  EXPECT_EQ(emb_AddSpawnLocation(stage, other, kOrigin, 0), UINT64_MAX);
  EXPECT_EQ(emb_AddSpawnLocation(stage, other, kOrigin, 0), UINT64_MAX);
  EXPECT_EQ(Count(Messages(), "\"Plain\" wasn't saved with Spawn at User Locations"), 1u);
  EXPECT_EQ(emb_AddSpawnLocation(stage, EMB_NO_INDEX, kOrigin, 0), UINT64_MAX);
  // The low 16 bits of an effect handle are its slot, so adding 0x10000 keeps the slot and changes
  // the generation above it.
  EXPECT_EQ(emb_AddSpawnLocation(stage, handle + 0x10000, kOrigin, 0), UINT64_MAX);  // stale generation
  EXPECT_EQ(emb_AddSpawnLocation(nullptr, handle, kOrigin, 0), UINT64_MAX);
}

TEST_F(SpawnLocationTest, UpdateMovesWithInterpolationAndTeleportSkipsIt) {
  const uint64_t a = Add(1.0f, embSpawnLocation_untimed);
  Pass();
  const float to[3] = {5.0f, 6.0f, 7.0f};
  emb_UpdateSpawnLocation(stage, a, to);
  EXPECT_EQ(Runtime(a).position[0], 1.0f);  // until the next pass
  Pass();
  EXPECT_EQ(Runtime(a).position[2], 7.0f);
  EXPECT_EQ(Runtime(a).previous_position[0], 1.0f);
  // A pass without a new move lets the previous position catch up (1, then 5), so the location
  // does not keep interpolating over an old move.
  Pass();
  EXPECT_EQ(Runtime(a).previous_position[0], 5.0f);

  const float far[3] = {100.0f, 0.0f, 0.0f};
  emb_UpdateSpawnLocation(stage, a, far);
  // Raised directly on the host record. The pass then sets both positions to 100 instead of
  // keeping 5 as the previous one, and clears the flag, so the jump applies to a single pass.
  Host(a).flags |= embHostLocation_teleported;
  Pass();
  EXPECT_EQ(Runtime(a).position[0], 100.0f);
  EXPECT_EQ(Runtime(a).previous_position[0], 100.0f);
  EXPECT_EQ(Host(a).flags & embHostLocation_teleported, 0u);
}

TEST_F(SpawnLocationTest, TweakSettersReachTheRuntimeAndTheStoreFlags) {
  // Both are untimed because the loop below runs 22 passes of 200 ms, 4400 ms in all, which would
  // retire a location with the default life of 500 ms.
  const uint64_t a = Add(0.0f, embSpawnLocation_untimed);
  const uint64_t b = Add(0.0f, embSpawnLocation_untimed);
  Pass();
  struct Case {
    void (*set)(emb_stage *, uint64_t, float);
    uint32_t slot;
  };
  const Case cases[] = {
      {emb_SetSpawnLocationParticleWidth, embLocationTweak_particle_width},
      {emb_SetSpawnLocationParticleHeight, embLocationTweak_particle_height},
      {emb_SetSpawnLocationVelocity, embLocationTweak_velocity},
      {emb_SetSpawnLocationSpin, embLocationTweak_spin},
      {emb_SetSpawnLocationIntensity, embLocationTweak_intensity},
      {emb_SetSpawnLocationSplatter, embLocationTweak_splatter},
      {emb_SetSpawnLocationWeight, embLocationTweak_weight},
      {emb_SetSpawnLocationNoiseOffset, embLocationTweak_noise_offset},
      {emb_SetSpawnLocationWidth, embLocationTweak_shape_width},
      {emb_SetSpawnLocationHeight, embLocationTweak_shape_height},
      {emb_SetSpawnLocationDepth, embLocationTweak_shape_depth},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.slot);
    c.set(stage, a, 0.5f);
    EXPECT_EQ(Host(a).flags & embHostLocation_tweaks, uint32_t(embHostLocation_tweaks));
    Pass();
    EXPECT_EQ(Tweaks(a).values[c.slot], 0.5f);
    // Relies on the shape slots being numbered from embLocationTweak_shape_width upwards, after
    // the particle slots. Shape tweaks raise a different flag from the rest, on the location as
    // well as on the store.
    const bool shape = c.slot >= embLocationTweak_shape_width;
    EXPECT_EQ((Runtime(a).flags & embRuntimeLocation_tweaked) != 0, !shape);
    EXPECT_EQ((Runtime(a).flags & embRuntimeLocation_shape_scaled) != 0, shape);
    EXPECT_EQ((store->flags & embStoreFlag_tweaks) != 0, !shape);
    EXPECT_EQ((store->flags & embStoreFlag_shape_scaled) != 0, shape);
    // Back to the default: the flags clear again.
    c.set(stage, a, c.slot == embLocationTweak_noise_offset ? 0.0f : 1.0f);
    Pass();
    EXPECT_EQ(Runtime(a).flags & (embRuntimeLocation_tweaked | embRuntimeLocation_shape_scaled), 0u);
    // The store flags follow the current tweaks of the locations: once the last changed value is
    // back at its default, the pass clears them again.
    EXPECT_EQ(store->flags & (embStoreFlag_tweaks | embStoreFlag_shape_scaled), 0u);
    // Location b is never tweaked in this loop, so a setter that wrote to the wrong index would
    // show here.
    EXPECT_EQ(Tweaks(b).values[c.slot], c.slot == embLocationTweak_noise_offset ? 0.0f : 1.0f);
  }

  // Orientation and user value come with the tweak record.
  store->host_tweaks[Index(b)].rotation = emb__pack_quaternion(0.0f, 0.0f, 0.70710678f, 0.70710678f);
  store->host_tweaks[Index(b)].user_value = 77;
  // The setters raise this flag themselves. A direct write to host_tweaks has to raise it by hand
  // so that the pass takes the record up.
  Host(b).flags |= embHostLocation_tweaks;
  Pass();
  EXPECT_EQ(Runtime(b).rotation, emb__pack_quaternion(0.0f, 0.0f, 0.70710678f, 0.70710678f));
  EXPECT_EQ(Tweaks(b).user_value, 77u);
  EXPECT_EQ(store->flags & embStoreFlag_rotations, uint32_t(embStoreFlag_rotations));
}

TEST_F(SpawnLocationTest, StaleHandlesAreIgnored) {
  const uint64_t a = Add(1.0f);
  Pass();
  Host(a).flags |= embHostLocation_remove;
  // Removal takes two passes: this one marks the runtime record as ending, and the next one
  // retires it and frees its index.
  Pass();
  Pass();  // retired
  EXPECT_FALSE(Active(a));
  EXPECT_EQ(emb__get_spawn_location_store(stage, a), nullptr);
  const uint64_t b = Add(2.0f);  // takes the same index with a new generation
  EXPECT_EQ(Index(b), Index(a));
  EXPECT_NE(b, a);
  const float moved[3] = {9.0f, 9.0f, 9.0f};
  emb_UpdateSpawnLocation(stage, a, moved);
  emb_SetSpawnLocationWidth(stage, a, 3.0f);
  // The stale handle has the same index as b, so the generation check alone keeps the move to 9
  // and the width of 3 away from b.
  EXPECT_EQ(Host(b).position[0], 2.0f);
  EXPECT_EQ(store->host_tweaks[Index(b)].values[embLocationTweak_shape_width], 1.0f);
  EXPECT_EQ(emb__get_spawn_location_store(stage, b), store);
  EXPECT_EQ(emb__get_spawn_location_store(stage, UINT64_MAX), nullptr);
  // Setting the low 20 bits keeps the effect and generation of b but gives index 1048575, far past
  // the records in the store.
  EXPECT_EQ(emb__get_spawn_location_store(stage, b | 0xFFFFF), nullptr);  // index out of range
  // No result to compare: these two calls must simply return when given an invalid handle or no
  // stage.
  emb_UpdateSpawnLocation(stage, UINT64_MAX, moved);
  emb_SetSpawnLocationLife(nullptr, b, 2.0f);
}

// ---------------------------------------------------------------------------
// Lifetimes

TEST_F(SpawnLocationTest, AddedAndRemovedBeforeAPassEndsInItAndRetiresAtTheNext) {
  const uint64_t a = Add();
  Host(a).flags |= embHostLocation_remove;
  Pass();
  ASSERT_TRUE(Active(a));
  // Compares the whole flag word, so an unexpected extra bit fails here too, unlike in the
  // single-bit checks of other tests.
  EXPECT_EQ(Runtime(a).flags, 0x83u);
  Pass();
  EXPECT_FALSE(Active(a));
  EXPECT_EQ(Runtime(a).flags, 0u);
  // Retiring gives the index back and raises the generation, which is what makes the old handle
  // stop resolving.
  EXPECT_EQ(store->free_list.size, 1u);
  EXPECT_EQ(Host(a).generation, 1u);
  EXPECT_EQ(Host(a).flags, 0u);
}

TEST_F(SpawnLocationTest, RemovalOfAStartedLocationIsHonoured) {
  const uint64_t a = Add();
  Pass();
  Pass();
  Host(a).flags |= embHostLocation_remove;
  Pass();
  EXPECT_TRUE(Runtime(a).flags & embRuntimeLocation_remove);
  Pass();
  EXPECT_FALSE(Active(a));
}

TEST_F(SpawnLocationTest, TimedLocationOf500MsRetiresOnTheThirdPassAfterItStarted) {
  const uint64_t a = Add();
  // The pass that starts a location takes nothing off its life, so the countdown begins with the
  // next one.
  Pass();  // starts with 500 ms
  const float left[] = {300.0f, 100.0f};
  for (float expected : left) {
    Pass();
    ASSERT_TRUE(Active(a));
    EXPECT_EQ(Tweaks(a).remaining, expected);
  }
  // 100 ms are left and the pass takes 200, so the life is used up and the location is retired in
  // this same pass.
  Pass();
  EXPECT_FALSE(Active(a));
  EXPECT_EQ(emb__get_spawn_location_store(stage, a), nullptr);
}

TEST_F(SpawnLocationTest, UntimedLocationsLiveUntilRemoved) {
  // The API's "lives until removed" bit must not read as a removal.
  const uint64_t a = Add(0.0f, embSpawnLocation_untimed);
  EXPECT_EQ(Host(a).flags & embHostLocation_remove, 0u);
  // 4000 ms in all, eight times the default life.
  for (int i = 0; i < 20; ++i) Pass(200.0f);
  ASSERT_TRUE(Active(a));
  EXPECT_EQ(Runtime(a).flags & embRuntimeLocation_timed, 0u);

  // Without a default life no location is timed.
  store->default_life = 0.0f;
  // Added without the untimed flag: a default life of 0 is enough to keep it from being timed. The
  // passes below cover 1000 ms, twice the earlier default.
  const uint64_t b = Add();
  for (int i = 0; i < 5; ++i) Pass(200.0f);
  EXPECT_TRUE(Active(b));
}

TEST_F(SpawnLocationTest, HeldLocationsNeitherCountDownNorMatterWhileEnding) {
  const uint64_t a = Add(0.0f, embSpawnLocation_no_ageing);
  // 2000 ms pass while the location is held, and the remaining life stays at the full 500.
  for (int i = 0; i < 10; ++i) Pass(200.0f);
  ASSERT_TRUE(Active(a));
  EXPECT_TRUE(Runtime(a).flags & embRuntimeLocation_held);
  EXPECT_EQ(Tweaks(a).remaining, 500.0f);
  Host(a).flags &= ~uint32_t(embHostLocation_hold);  // released by this pass, counts down from the next
  Pass(200.0f);
  EXPECT_EQ(Runtime(a).flags & embRuntimeLocation_held, 0u);
  EXPECT_EQ(Tweaks(a).remaining, 500.0f);
  Pass(200.0f);
  EXPECT_EQ(Tweaks(a).remaining, 300.0f);

  // An ending location is held (it spawns no more) but counts down all the same.
  Host(a).flags |= embHostLocation_hold | embHostLocation_end;
  Pass(200.0f);
  EXPECT_EQ(Runtime(a).flags & 0x34u, 0x34u);
  // 300 - 200 = 100. Ending does not lengthen a timed location's life to the 1000 ms that the
  // longest particle would need; the shorter time stays in force.
  EXPECT_EQ(Tweaks(a).remaining, 100.0f);
  Pass(200.0f);
  EXPECT_FALSE(Active(a));
}

TEST_F(SpawnLocationTest, RaisingTheLifeTweakExtendsATimedLocation) {
  const uint64_t a = Add();
  Pass();
  // Going from multiplier 1 to 3 adds the difference, 2, times the longest particle life. The 200
  // ms of the pass come off as usual.
  emb_SetSpawnLocationLife(stage, a, 3.0f);
  Pass();  // 500 - 200 + 2 x 1000
  EXPECT_FLOAT_EQ(Tweaks(a).remaining, 2300.0f);
  EXPECT_EQ(Tweaks(a).life_multiplier, 3.0f);
  emb_SetSpawnLocationLife(stage, a, 2.0f);  // lowering keeps the multiplier
  Pass();
  // 2300 - 200: lowering the tweak takes back none of the time already granted.
  EXPECT_FLOAT_EQ(Tweaks(a).remaining, 2100.0f);
  EXPECT_EQ(Tweaks(a).life_multiplier, 3.0f);

  const uint64_t untimed = Add(0.0f, embSpawnLocation_untimed);
  emb_SetSpawnLocationLife(stage, untimed, 3.0f);
  Pass();
  // An untimed location has no countdown to extend, so its remaining time stays 0 whatever the
  // tweak says.
  EXPECT_EQ(Tweaks(untimed).remaining, 0.0f);
}

TEST_F(SpawnLocationTest, EndStartsTheFinalCountdown) {
  // No explicit life, multiplier 2: twice the longest particle life.
  const uint64_t a = Add(0.0f, embSpawnLocation_untimed);
  // On an untimed location the multiplier has no effect yet. It is kept and used when the end is
  // requested.
  emb_SetSpawnLocationLife(stage, a, 2.0f);
  Pass();
  Host(a).flags |= embHostLocation_end;
  Pass();
  EXPECT_EQ(Runtime(a).flags & 0x34u, 0x34u);
  EXPECT_EQ(Tweaks(a).remaining, 2.0f * kLongestLife);
  // Nine passes take 1800 of the 2000 ms. The tenth, below, brings the rest to exactly 0, which
  // already counts as over.
  for (int i = 0; i < 9; ++i) Pass(200.0f);
  EXPECT_TRUE(Active(a));
  Pass(200.0f);
  EXPECT_FALSE(Active(a));

  // An explicit life; a timed location keeps the shorter of the two.
  const uint64_t b = Add(0.0f, embSpawnLocation_untimed);
  const uint64_t c = Add();
  Pass();
  // No tweaks flag is raised for these two lives: the end request is enough for the pass to read
  // them.
  store->host_tweaks[Index(b)].life = 300.0f;
  store->host_tweaks[Index(c)].life = 3000.0f;
  Host(b).flags |= embHostLocation_end;
  Host(c).flags |= embHostLocation_end;
  Pass();
  // The pass that takes up the end request sets the full 300 ms. Its own 200 ms are not taken off.
  EXPECT_EQ(Tweaks(b).remaining, 300.0f);
  EXPECT_EQ(Tweaks(c).remaining, 300.0f);  // 500 - 200 left
}

TEST_F(SpawnLocationTest, EffectEndsWithItsLastLocationWhenAsked) {
  const uint64_t a = Add(0.0f, embSpawnLocation_untimed | embSpawnLocation_end_effect);
  Pass();
  EXPECT_EQ(store->flags & embStoreFlag_pending, uint32_t(embStoreFlag_pending));
  // The pending flag by itself does not stop the effect. The stop comes once the last location has
  // been retired, two passes after its removal is requested.
  EXPECT_EQ(Instance(stage, handle).flags & embEffectState_stop, 0u);
  Host(a).flags |= embHostLocation_remove;
  Pass();
  Pass();
  EXPECT_TRUE(store->active.empty());
  EXPECT_TRUE(Instance(stage, handle).flags & embEffectState_stop);
}

TEST_F(SpawnLocationTest, ReusedHostSlotsDropTheirRuntimeRecord) {
  const uint64_t a = Add(1.0f);
  Pass();
  // The host side retires the slot and hands it out again before a pass.
  emb__free_spawn_location(store, Index(a));
  const uint64_t b = Add(2.0f);
  ASSERT_EQ(Index(b), Index(a));
  Pass();
  // One entry, not two: the new location takes over the runtime record of the old one at the same
  // index, and starts as new at its own position.
  ASSERT_EQ(store->active.size, 1u);
  EXPECT_EQ(Runtime(b).generation, Host(b).generation);
  EXPECT_EQ(Runtime(b).position[0], 2.0f);
  EXPECT_EQ(Runtime(b).flags & embRuntimeLocation_new, uint32_t(embRuntimeLocation_new));
}

TEST_F(SpawnLocationTest, ClearRestartsIndexesAtZero) {
  for (int i = 0; i < 3; ++i) Add();
  Pass();
  // Not yet seen by a pass, so the clear has to deal with a waiting add as well as with the three
  // started locations.
  const uint64_t old = Add();
  emb__clear_user_spawn_locations(store);
  EXPECT_EQ(emb__get_spawn_location_store(stage, old), nullptr);
  const uint64_t a = Add();
  const uint64_t b = Add();
  // A fourth index would be 3 or 4 here had the clear kept the old records; numbering begins again
  // instead.
  EXPECT_EQ(Index(a), 0u);
  EXPECT_EQ(Index(b), 1u);
  Pass();
  EXPECT_EQ(store->active.size, 2u);  // the three old ones are dropped
}

TEST_F(SpawnLocationTest, RestartGivesTimedLocationsTheirLifeAgain) {
  const uint64_t a = Add();
  const uint64_t b = Add();
  Pass();
  // One step above the default multiplier, so b gains 1000 ms on top of its own 500.
  emb_SetSpawnLocationLife(stage, b, 2.0f);
  Pass();
  Pass();
  // Set by hand so that the reset to 0 can be seen. By now a has 100 ms left and b has 1100.
  Runtime(a).age = 400.0;
  store->flags |= embStoreFlag_restart;
  Pass();
  EXPECT_EQ(store->flags & embStoreFlag_restart, 0u);
  EXPECT_EQ(Tweaks(a).remaining, 500.0f);
  // The restart gives b back its extended life, 500 + (2 - 1) x 1000 = 1500, not just the default.
  // The restarting pass takes no time off.
  EXPECT_EQ(Tweaks(b).remaining, kLongestLife + 500.0f);
  EXPECT_EQ(Runtime(a).age, 0.0);
  EXPECT_EQ(Runtime(a).previous_age, -1.0);
  EXPECT_TRUE(Runtime(a).flags & embRuntimeLocation_new);

  // A restart decides anew whether a location is timed, so with no default life a becomes untimed
  // and stays active.
  store->default_life = 0.0f;
  store->flags |= embStoreFlag_restart;
  Pass();
  EXPECT_EQ(Runtime(a).flags & embRuntimeLocation_timed, 0u);
  EXPECT_TRUE(Active(a));
}

TEST_F(SpawnLocationTest, TheStageUpdateAppliesTheHostsChangesFirst) {
  const uint64_t a = Add(4.0f, embSpawnLocation_untimed);
  emb_UpdateStage(stage, 20.0);
  ASSERT_TRUE(Active(a));
  EXPECT_EQ(Runtime(a).position[0], 4.0f);
  EXPECT_TRUE(Runtime(a).flags & embRuntimeLocation_live);
  // The untimed flag describes a lasting state and stays on the host record, while the one-time
  // requests are cleared once applied.
  EXPECT_EQ(Host(a).flags, uint32_t(embHostLocation_untimed));  // added and tweaks taken up
}

TEST_F(SpawnLocationTest, LocationsAddedWithoutAgeingDoNotAgeInTheTicks) {
  const uint64_t ageing = Add(0.0f, embSpawnLocation_untimed);
  // Untimed and no ageing are separate: the first concerns the countdown to retirement, the second
  // the age that the ticks advance. Both locations are untimed here so that they differ in ageing
  // alone.
  const uint64_t still = Add(0.0f, embSpawnLocation_untimed | embSpawnLocation_no_ageing);
  for (int i = 0; i < 3; ++i) emb_UpdateStage(stage, 20.0);
  ASSERT_TRUE(Active(ageing) && Active(still));
  EXPECT_GT(Runtime(ageing).age, 0.0);
  EXPECT_EQ(Runtime(still).age, 0.0);
}

TEST_F(SpawnLocationTest, HostCallsOnAnotherThreadOnlyTouchTheHostSide) {
  // One thread adds, moves and tweaks locations while another runs passes:
  // every location the host added and did not lose to a clear ends up live.
  std::atomic<bool> done{false};
  // Needs no lock: the host thread alone fills it, and the test reads it after the join.
  std::vector<uint64_t> added;
  std::thread host([&] {
    for (int i = 0; i < 300; ++i) {
      const float p[3] = {float(i), 0.0f, 0.0f};
      // Untimed, because the number of 1 ms passes that run meanwhile is not known and must not
      // retire a location.
      const uint64_t h = emb_AddSpawnLocation(stage, handle, p, embSpawnLocation_untimed);
      if (h == UINT64_MAX) continue;
      added.push_back(h);
      emb_UpdateSpawnLocation(stage, h, p);
      emb_SetSpawnLocationIntensity(stage, h, 2.0f);
    }
    done = true;
  });
  while (!done) Pass(1.0f);
  host.join();
  // Takes up whatever the host thread wrote after the last pass of the loop had gone by.
  Pass(1.0f);
  EXPECT_EQ(added.size(), 300u);
  EXPECT_EQ(store->active.size, 300u);
  for (uint64_t h : added) {
    ASSERT_EQ(emb__get_spawn_location_store(stage, h), store);
    // One thread adds and nothing is freed, so add number i gets index i, and its x was set to the
    // same i.
    EXPECT_EQ(Runtime(h).position[0], float(Index(h)));
    EXPECT_EQ(Tweaks(h).values[embLocationTweak_intensity], 2.0f);
  }
}

// ---------------------------------------------------------------------------
// Reads of the update

TEST_F(SpawnLocationTest, GatherReadsPositionsAndMasksStaleLanes) {
  const uint64_t a = Add(1.0f);
  const uint64_t b = Add(2.0f);
  Pass();
  const float to[3] = {3.0f, 0.0f, 0.0f};
  emb_UpdateSpawnLocation(stage, b, to);
  Pass();
  // The cast drops the effect handle and keeps the generation and index, the form the gather
  // takes.
  const uint32_t la = uint32_t(a), lb = uint32_t(b);
  // The gather starts at element 2, so the two leading zeros must not be read. The four lanes are
  // a, b, b with the next generation, and an index past the end.
  const uint32_t handles[6] = {0, 0, la, lb, lb + (1u << 20), 0xFFFFF};
  // _mm_store_ps and _mm_store_si128 need 16-byte aligned targets.
  alignas(16) float x[4], px[4];
  alignas(16) uint32_t mask[4];
  emb_f32x4 vx, vy, vz;
  emb_u32x4 vm;
  emb__gather_spawn_location_positions(store, handles, 2, false, &vx, &vy, &vz, &vm);
  _mm_store_ps(x, vx);
  _mm_store_si128(reinterpret_cast<__m128i *>(mask), vm);
  EXPECT_EQ(x[0], 1.0f);
  EXPECT_EQ(x[1], 3.0f);
  // The mask, not the value, tells whether a lane is valid: this one holds b's x, yet its mask is
  // 0.
  EXPECT_EQ(x[2], 3.0f);  // read, but of another generation
  EXPECT_EQ(x[3], 0.0f);  // out of range
  EXPECT_EQ(mask[0], 0xFFFFFFFFu);
  EXPECT_EQ(mask[1], 0xFFFFFFFFu);
  EXPECT_EQ(mask[2], 0u);
  EXPECT_EQ(mask[3], 0u);
  // With true the previous positions are read, so b gives the 2 it had before its move. The mask
  // may be left out by passing null.
  emb__gather_spawn_location_positions(store, handles, 2, true, &vx, &vy, &vz, nullptr);
  _mm_store_ps(px, vx);
  EXPECT_EQ(px[1], 2.0f);
}

TEST_F(SpawnLocationTest, LongestParticleLifeSkipsHiddenAndOtherEmitterChildren) {
  emb_effect_descriptor *effect = Instance(stage, handle).descriptor;
  EXPECT_EQ(emb__location_particle_life(stage, handle & 0xFFFF), kLongestLife);
  emb_effect_descriptor *hidden = Emitter(effect, "Hidden");
  // This life and the 6000 below exceed the emitter's 1000, so either child would change the
  // result if it were counted.
  hidden->core.max_particle_life = 5000.0f;
  hidden->property_flags |= embPropertyFlag_hidden;
  emb_effect_descriptor *sub = Emitter(effect, "Sub");
  sub->core.max_particle_life = 6000.0f;
  Controls(sub).emission_type = embEmissionType_other_emitter;
  EXPECT_EQ(emb__location_particle_life(stage, handle & 0xFFFF), kLongestLife);
  emb_effect_descriptor *ribbon = Ribbon(effect, "Trail");
  // Ribbons do count: 2500 beats the visible emitter's 1000 but stays below the two skipped
  // children, so the result shows which child was chosen.
  ribbon->core.max_particle_life = 2500.0f;
  EXPECT_EQ(emb__location_particle_life(stage, handle & 0xFFFF), 2500.0f);
  EXPECT_EQ(emb__location_particle_life(stage, 999), 0.0f);
}

// ---------------------------------------------------------------------------
// Spawn callback

struct CallRecord {
  emb_spawn_callback_info info;
  // First particle's x as the callback received it, read before Record moves the particles.
  float first_x;
  uint32_t first_id;
};

// Stands in for the host. It notes the call first and then adds 1000 to the x of the particles it
// was handed, so a test can see both what arrived and what was changed.
void Record(const emb_spawn_callback_info *info, float *x, float *, float *, void *user) {
  auto *calls = static_cast<std::vector<CallRecord> *>(user);
  calls->push_back({*info, x[0], info->first_id[0]});
  for (uint32_t i = 0; i < info->count; ++i) x[i] += 1000.0f;  // the host moves its particles
}

// Fills in the spawn work by hand and calls the hand-over directly, so the tests control the ring
// position, the count and the runs without a real spawn.
class SpawnCallbackTest : public SpawnLocationTest {
 protected:
  void SetUp() override {
    SpawnLocationTest::SetUp();
    emitter = Emitters(stage, handle)[0];
    ASSERT_NE(emitter->bank, EMB_NO_INDEX);
    bank = &stage->particle_banks.banks[emitter->bank];
    streams = emb__particle_bank_streams(stage, emitter->bank);
    for (uint32_t s = 0; s < bank->capacity; ++s) {
      // Values that name their slot: slot s holds x = s and id 100 + s, so a recorded call reveals
      // where in the ring it began.
      static_cast<float *>(streams->stream[embParticleStream_position_x])[s] = float(s);
      static_cast<uint32_t *>(streams->stream[embParticleStream_uid])[s] = 100 + s;
    }
    // Zeroing leaves the work without a store, depth list or runs. The test without runs depends
    // on this.
    std::memset(&work, 0, sizeof work);
    work.stage = stage;
    work.emission_type = embEmissionType_user;
    work.effect = handle & 0xFFFF;
    work.streams = streams;
    stage->spawn_callback = Record;
    stage->spawn_callback_user = &calls;
  }
  emb_emitter_instance *emitter = nullptr;
  emb_soa_buffer *bank = nullptr;
  emb_particle_bank_streams *streams = nullptr;
  emb_spawn_work work;
  std::vector<CallRecord> calls;
};

TEST_F(SpawnCallbackTest, RunsAreSplitAtTheRingWrap) {
  const uint64_t a = Add();
  const uint64_t b = Add();
  Pass();
  store->host_tweaks[Index(b)].user_value = 9;
  Host(b).flags |= embHostLocation_tweaks;
  Pass();
  const uint32_t capacity = bank->capacity;
  // One slot before the new particles plus the 7 new ones take up 8, so a smaller ring would
  // overlap itself.
  ASSERT_GE(capacity, 8u);
  bank->start = capacity - 4;
  work.ring_offset = 1;  // first new particle at slot capacity - 3
  // Covers the 2 + 5 particles of the runs below. Three fit before the end of the ring, and the
  // other four go to slots 0 to 3.
  work.count = 7;
  work.store = store;
  stage->location_runs.clear();
  ASSERT_NE(stage->location_runs.push_back({Index(a), 2, 1.0f, 0, {0, 0, 0}}), nullptr);
  ASSERT_NE(stage->location_runs.push_back({Index(b), 5, 1.0f, 0, {0, 0, 0}}), nullptr);
  work.first_run = 0;
  // One past the last run: runs 0 and 1 are used.
  work.run_end = 2;
  emb__call_spawn_callback(&work, emitter);

  ASSERT_EQ(calls.size(), 3u);
  // Run a: two particles before the wrap, in one call.
  EXPECT_EQ(calls[0].info.location, a);
  EXPECT_EQ(calls[0].info.count, 2u);
  // The total is that of the run, not of the whole spawn of 7.
  EXPECT_EQ(calls[0].info.total, 2u);
  EXPECT_EQ(calls[0].first_x, float(capacity - 3));
  // Run b wraps: one particle at the ring's end, then four from slot 0.
  EXPECT_EQ(calls[1].info.location, b);
  EXPECT_EQ(calls[1].info.user_value, 9u);
  EXPECT_EQ(calls[1].info.count, 1u);
  // Counts the particles of this run handed over in earlier calls: 0 here, 1 in the next, so the
  // host can number them across the wrap.
  EXPECT_EQ(calls[1].info.passed, 0u);
  EXPECT_EQ(calls[1].first_x, float(capacity - 1));
  EXPECT_EQ(calls[2].info.count, 4u);
  EXPECT_EQ(calls[2].info.passed, 1u);
  EXPECT_EQ(calls[2].info.total, 5u);
  EXPECT_EQ(calls[1].info.count + calls[2].info.count, 5u);
  EXPECT_EQ(calls[2].first_x, 0.0f);
  EXPECT_EQ(calls[2].first_id, 100u);
  // The callback gets the full effect handle, although the work holds just its low 16 bits.
  EXPECT_EQ(calls[0].info.effect, handle);
  EXPECT_EQ(calls[0].info.emitter, emitter->descriptor);
}

TEST_F(SpawnCallbackTest, WithoutRunsTheWholeSpawnGoesInOneCallAndDepthsAreRefreshed) {
  emb_vector<emb_depth_entry> depth{};
  ASSERT_NE(depth.push_back({0, 0.0f}), nullptr);
  ASSERT_NE(depth.push_back({0, 0.0f}), nullptr);
  auto *depth_index = static_cast<uint32_t *>(streams->stream[embParticleStream_depth_index]);
  // Crossed on purpose: slot 0 belongs to entry 1 and slot 1 to entry 0, so a refresh that ignored
  // the index stream would put the depths the wrong way round.
  depth_index[0] = 1;
  depth_index[1] = 0;
  work.count = 2;
  work.depth_list = &depth;
  work.effect_flags = embEffectFlag_draw_order_by_depth;
  emitter->property_flags |= embPropertyFlag_relative_position;
  emb__call_spawn_callback(&work, emitter);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].info.location, UINT64_MAX);
  EXPECT_EQ(calls[0].info.user_value, 0u);
  EXPECT_EQ(calls[0].info.count, 2u);
  EXPECT_EQ(calls[0].info.relative, 1u);
  // The host moved slot 0 to x = 1000 and slot 1 to x = 1001.
  EXPECT_FLOAT_EQ(depth[1].value, 1000.0f * 1000.0f);
  // The entries began at 0 and now hold the square of the moved x, so the depths are computed
  // after the callback has returned.
  EXPECT_FLOAT_EQ(depth[0].value, 1001.0f * 1001.0f);
  depth.free();

  // Nothing for other emission types, no callback or no particles.
  calls.clear();
  work.emission_type = embEmissionType_point;
  emb__call_spawn_callback(&work, emitter);
  // Restored so that in the next call the count of 0 is the sole reason for not calling the host.
  work.emission_type = embEmissionType_user;
  work.count = 0;
  emb__call_spawn_callback(&work, emitter);
  EXPECT_TRUE(calls.empty());
  stage->spawn_callback = nullptr;
}

}  // namespace
