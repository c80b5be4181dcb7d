// User spawn locations: the host calls (host side only), the pass that brings
// the runtime view up to date before each update, the gather of location
// positions, and the hand-over of a User emitter's particles to the host's
// spawn callback.
#include "runtime/stage/stage_fixture.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "stage/spawn/spawn_locations_internal.h"

namespace {

// Checks that host changes to spawn locations reach a running effect only through a pass, and that
// spawning then follows the result. Host calls write host records and a list of additions; the
// pass copies them into runtime records, counts lifetimes down and retires what has ended. From
// the active locations the amounts step makes weighted runs, the spawn steps place each run's
// particles, and the callback hands them to the host. A test therefore adds, runs a pass, and only
// then reads runtime records, whose arrays are empty before it. Many steps are called directly on
// a work the fixture builds, without a stage update.
constexpr float kLongestLife = 1000.0f;  // particle life of the test effect's emitter
const float kOrigin[3] = {0.0f, 0.0f, 0.0f};

// Holds one effect with user locations, whose default location life is 500 ms. With Pass's default
// step of 200 ms a timed location reads 500, 300, 100 and is then retired.
class SpawnLocationTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    stage = MakeStage(4);
    ASSERT_NE(stage, nullptr);
    emb_effect_descriptor *effect = Effect("Fleet");
    // Set before the effect joins the stage, because the location store checked below belongs to
    // the instance created there.
    effect->effect_flags |= embEffectFlag_user_spawn_locations;
    effect->children[0]->core.max_particle_life = kLongestLife;
    handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    store = Instance(stage, handle).store;
    ASSERT_NE(store, nullptr);
    store->default_life = 500.0f;
  }

  uint64_t Add(float x = 0.0f, uint64_t flags = 0) {
    const float p[3] = {x, 0.0f, 0.0f};
    return emb_AddSpawnLocation(stage, handle, p, flags);
  }
  // The low 20 bits are the index, the 12 above them the generation, and the upper half is the
  // effect handle. A refused add returns all ones, which would read as index 0xFFFFF here.
  static uint32_t Index(uint64_t location) { return uint32_t(location) & 0xFFFFF; }
  // Usable only after the pass that started the location, since the runtime arrays are still empty
  // before it. Fetch the reference again after a pass, which may have moved the array.
  emb_spawn_location_runtime &Runtime(uint64_t location) { return store->runtime[Index(location)]; }
  emb_spawn_location_runtime_tweaks &Tweaks(uint64_t location) { return store->runtime_tweaks[Index(location)]; }
  emb_spawn_location &Host(uint64_t location) { return store->host[Index(location)]; }
  void Pass(float ms = 200.0f) { emb__apply_user_spawn_locations(stage, ms); }
  // Compares indexes only, so once an index is reused a retired handle to it reads as active too.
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
  // A new location also asks for its tweaks, so the first pass copies the whole tweak record and
  // not just the position.
  EXPECT_EQ(Host(a).flags, uint32_t(embHostLocation_added | embHostLocation_tweaks));
  EXPECT_EQ(store->added.size, 2u);
  EXPECT_EQ(store->runtime.size, 0u);  // nothing the update reads changed
  EXPECT_EQ(store->active.size, 0u);

  Pass();
  ASSERT_TRUE(Active(a) && Active(b));
  EXPECT_EQ(store->added.size, 0u);
  EXPECT_EQ(Host(a).flags, 0u);
  // Timed, because the flags were 0 and the store has a default life.
  EXPECT_EQ(Runtime(a).flags, uint32_t(embRuntimeLocation_live | embRuntimeLocation_new | embRuntimeLocation_timed));
  EXPECT_EQ(Runtime(b).position[0], 2.0f);
  // Starting with both positions equal keeps the first tick from interpolating a jump from the
  // origin.
  EXPECT_EQ(Runtime(b).previous_position[0], 2.0f);
  EXPECT_EQ(Runtime(a).rotation, emb_identity_packed_rotation);
  // An age before 0 lets steps that look for the start of a location find it in its first tick.
  EXPECT_EQ(Runtime(a).previous_age, -1.0);
  EXPECT_EQ(Tweaks(a).remaining, 500.0f);
  EXPECT_EQ(Tweaks(a).life_multiplier, 1.0f);
  // The noise offset is added and the other values multiply, so neutral is 0 for the one and 1 for
  // the rest.
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(Tweaks(a).values[i], i == embLocationTweak_noise_offset ? 0.0f : 1.0f);
  EXPECT_EQ(store->flags & embStoreFlag_added, uint32_t(embStoreFlag_added));
  // The store's summary flags stay clear while each location has neutral values and no rotation.
  EXPECT_EQ(store->flags & (embStoreFlag_rotations | embStoreFlag_tweaks | embStoreFlag_shape_scaled), 0u);
}

TEST_F(SpawnLocationTest, EffectsWithoutUserLocationsRefuseWithOneTip) {
  emb_effect_descriptor *plain = Effect("Plain");
  const uint32_t other = emb__add_effect_to_stage(stage, plain);
  ASSERT_NE(other, EMB_NO_INDEX);
  EXPECT_EQ(emb_AddSpawnLocation(stage, other, kOrigin, 0), UINT64_MAX);
  EXPECT_EQ(emb_AddSpawnLocation(stage, other, kOrigin, 0), UINT64_MAX);
  // Two refused calls leave a single message, so a host that adds every frame does not flood the
  // log.
  EXPECT_EQ(Count(Messages(), "\"Plain\" wasn't saved with Spawn at User Locations"), 1u);
  EXPECT_EQ(emb_AddSpawnLocation(stage, EMB_NO_INDEX, kOrigin, 0), UINT64_MAX);
  // The low 16 bits pick the effect and the bits above hold its generation, so this names the
  // right slot with the wrong generation.
  EXPECT_EQ(emb_AddSpawnLocation(stage, handle + 0x10000, kOrigin, 0), UINT64_MAX);  // stale generation
  EXPECT_EQ(emb_AddSpawnLocation(nullptr, handle, kOrigin, 0), UINT64_MAX);
}

TEST_F(SpawnLocationTest, UpdateMovesWithInterpolationAndTeleportSkipsIt) {
  // Untimed, because the passes below add up to more than the default life of 500 ms.
  const uint64_t a = Add(1.0f, embSpawnLocation_untimed);
  Pass();
  const float to[3] = {5.0f, 6.0f, 7.0f};
  emb_UpdateSpawnLocation(stage, a, to);
  EXPECT_EQ(Runtime(a).position[0], 1.0f);  // until the next pass
  Pass();
  EXPECT_EQ(Runtime(a).position[2], 7.0f);
  EXPECT_EQ(Runtime(a).previous_position[0], 1.0f);
  Pass();
  // Without another move the next pass lets the previous position catch up; otherwise the same
  // stretch would be interpolated again in each tick.
  EXPECT_EQ(Runtime(a).previous_position[0], 5.0f);

  const float far[3] = {100.0f, 0.0f, 0.0f};
  emb_UpdateSpawnLocation(stage, a, far);
  Host(a).flags |= embHostLocation_teleported;
  Pass();
  EXPECT_EQ(Runtime(a).position[0], 100.0f);
  EXPECT_EQ(Runtime(a).previous_position[0], 100.0f);
  // The pass consumes the flag, so the move after a teleport is interpolated again.
  EXPECT_EQ(Host(a).flags & embHostLocation_teleported, 0u);
}

TEST_F(SpawnLocationTest, TweakSettersReachTheRuntimeAndTheStoreFlags) {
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
    // Relies on the three shape values being numbered after all the others. They raise a flag of
    // their own, so shape scaling and particle tweaks can be told apart.
    const bool shape = c.slot >= embLocationTweak_shape_width;
    EXPECT_EQ((Runtime(a).flags & embRuntimeLocation_tweaked) != 0, !shape);
    EXPECT_EQ((Runtime(a).flags & embRuntimeLocation_shape_scaled) != 0, shape);
    EXPECT_EQ((store->flags & embStoreFlag_tweaks) != 0, !shape);
    EXPECT_EQ((store->flags & embStoreFlag_shape_scaled) != 0, shape);
    // Back to the default: the flags clear again.
    c.set(stage, a, c.slot == embLocationTweak_noise_offset ? 0.0f : 1.0f);
    Pass();
    EXPECT_EQ(Runtime(a).flags & (embRuntimeLocation_tweaked | embRuntimeLocation_shape_scaled), 0u);
    EXPECT_EQ(store->flags & (embStoreFlag_tweaks | embStoreFlag_shape_scaled), 0u);
    // Location b stays neutral throughout, which shows that a setter writes only its own
    // location's record.
    EXPECT_EQ(Tweaks(b).values[c.slot], c.slot == embLocationTweak_noise_offset ? 0.0f : 1.0f);
  }

  // Orientation and user value come with the tweak record.
  store->host_tweaks[Index(b)].rotation = emb__pack_quaternion(0.0f, 0.0f, 0.70710678f, 0.70710678f);
  store->host_tweaks[Index(b)].user_value = 77;
  // The record was written directly and not through a setter, so the flag has to be raised by hand
  // for the pass to pick it up.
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
  Pass();
  // Removal takes two passes: the first marks the runtime record, the second takes it off the
  // active list and frees its index.
  Pass();  // retired
  EXPECT_FALSE(Active(a));
  EXPECT_EQ(emb__get_spawn_location_store(stage, a), nullptr);
  const uint64_t b = Add(2.0f);  // takes the same index with a new generation
  EXPECT_EQ(Index(b), Index(a));
  // Only the generation bits differ, and they are all that keeps the old handle from reaching the
  // new location.
  EXPECT_NE(b, a);
  const float moved[3] = {9.0f, 9.0f, 9.0f};
  emb_UpdateSpawnLocation(stage, a, moved);
  emb_SetSpawnLocationWidth(stage, a, 3.0f);
  EXPECT_EQ(Host(b).position[0], 2.0f);
  // Still the neutral value: the width of 3 sent through the old handle went nowhere.
  EXPECT_EQ(store->host_tweaks[Index(b)].values[embLocationTweak_shape_width], 1.0f);
  EXPECT_EQ(emb__get_spawn_location_store(stage, b), store);
  EXPECT_EQ(emb__get_spawn_location_store(stage, UINT64_MAX), nullptr);
  // Setting all index bits keeps the handle's generation but points past the end of the arrays.
  EXPECT_EQ(emb__get_spawn_location_store(stage, b | 0xFFFFF), nullptr);  // index out of range
  emb_UpdateSpawnLocation(stage, UINT64_MAX, moved);
  // Neither call has a result to check; coming back from them is the test.
  emb_SetSpawnLocationLife(nullptr, b, 2.0f);
}

// ---------------------------------------------------------------------------
// Lifetimes

TEST_F(SpawnLocationTest, AddedAndRemovedBeforeAPassEndsInItAndRetiresAtTheNext) {
  const uint64_t a = Add();
  // Both changes come before any pass, so the location is started and marked for removal in one
  // pass instead of vanishing without a record.
  Host(a).flags |= embHostLocation_remove;
  Pass();
  ASSERT_TRUE(Active(a));
  EXPECT_EQ(Runtime(a).flags, 0x83u);
  Pass();
  EXPECT_FALSE(Active(a));
  EXPECT_EQ(Runtime(a).flags, 0u);
  EXPECT_EQ(store->free_list.size, 1u);
  // Raised when the index is freed, which is what makes handles to the old location stale.
  EXPECT_EQ(Host(a).generation, 1u);
  EXPECT_EQ(Host(a).flags, 0u);
}

TEST_F(SpawnLocationTest, RemovalOfAStartedLocationIsHonoured) {
  const uint64_t a = Add();
  Pass();
  Pass();
  Host(a).flags |= embHostLocation_remove;
  Pass();
  // The location stays active with the mark for one tick, so a tick still sees it ending before
  // the record is cleared.
  EXPECT_TRUE(Runtime(a).flags & embRuntimeLocation_remove);
  Pass();
  EXPECT_FALSE(Active(a));
}

TEST_F(SpawnLocationTest, TimedLocationOf500MsRetiresOnTheThirdPassAfterItStarted) {
  const uint64_t a = Add();
  Pass();  // starts with 500 ms
  // The starting pass takes nothing off, so 500 is still whole; the next two leave 300 and 100,
  // and a third would need 200 more than is left.
  const float left[] = {300.0f, 100.0f};
  for (float expected : left) {
    Pass();
    ASSERT_TRUE(Active(a));
    EXPECT_EQ(Tweaks(a).remaining, expected);
  }
  Pass();
  EXPECT_FALSE(Active(a));
  EXPECT_EQ(emb__get_spawn_location_store(stage, a), nullptr);
}

TEST_F(SpawnLocationTest, UntimedLocationsLiveUntilRemoved) {
  // The API's "lives until removed" bit must not read as a removal.
  const uint64_t a = Add(0.0f, embSpawnLocation_untimed);
  EXPECT_EQ(Host(a).flags & embHostLocation_remove, 0u);
  // Twenty passes of 200 ms are 4000 ms, eight default lives.
  for (int i = 0; i < 20; ++i) Pass(200.0f);
  ASSERT_TRUE(Active(a));
  EXPECT_EQ(Runtime(a).flags & embRuntimeLocation_timed, 0u);

  // Without a default life no location is timed.
  store->default_life = 0.0f;
  const uint64_t b = Add();
  for (int i = 0; i < 5; ++i) Pass(200.0f);
  EXPECT_TRUE(Active(b));
}

TEST_F(SpawnLocationTest, HeldLocationsNeitherCountDownNorMatterWhileEnding) {
  const uint64_t a = Add(0.0f, embSpawnLocation_no_ageing);
  for (int i = 0; i < 10; ++i) Pass(200.0f);
  ASSERT_TRUE(Active(a));
  // The host's no-ageing request becomes a hold, which freezes the countdown at the full 500 over
  // all ten passes.
  EXPECT_TRUE(Runtime(a).flags & embRuntimeLocation_held);
  EXPECT_EQ(Tweaks(a).remaining, 500.0f);
  // The hold is taken over from the host record on each pass, so clearing it needs no further
  // flag.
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
  // Hold alone would have frozen the count at 300; with the end flag it still drops by 200 to 100,
  // and the next pass uses that up.
  EXPECT_EQ(Tweaks(a).remaining, 100.0f);
  Pass(200.0f);
  EXPECT_FALSE(Active(a));
}

TEST_F(SpawnLocationTest, RaisingTheLifeTweakExtendsATimedLocation) {
  const uint64_t a = Add();
  Pass();
  // The life tweak counts in units of the longest particle life: going from 1 to 3 adds 2 x 1000
  // ms once, after the pass has taken its 200.
  emb_SetSpawnLocationLife(stage, a, 3.0f);
  Pass();  // 500 - 200 + 2 x 1000
  EXPECT_FLOAT_EQ(Tweaks(a).remaining, 2300.0f);
  EXPECT_EQ(Tweaks(a).life_multiplier, 3.0f);
  emb_SetSpawnLocationLife(stage, a, 2.0f);  // lowering keeps the multiplier
  Pass();
  // 2300 - 200: nothing is taken back when the tweak is lowered. The stored multiplier keeps the
  // highest value so far.
  EXPECT_FLOAT_EQ(Tweaks(a).remaining, 2100.0f);
  EXPECT_EQ(Tweaks(a).life_multiplier, 3.0f);

  const uint64_t untimed = Add(0.0f, embSpawnLocation_untimed);
  emb_SetSpawnLocationLife(stage, untimed, 3.0f);
  Pass();
  // An untimed location has no countdown to extend, so the multiplier leaves 0 in place.
  EXPECT_EQ(Tweaks(untimed).remaining, 0.0f);
}

TEST_F(SpawnLocationTest, EndStartsTheFinalCountdown) {
  // No explicit life, multiplier 2: twice the longest particle life.
  const uint64_t a = Add(0.0f, embSpawnLocation_untimed);
  emb_SetSpawnLocationLife(stage, a, 2.0f);
  Pass();
  Host(a).flags |= embHostLocation_end;
  Pass();
  EXPECT_EQ(Runtime(a).flags & 0x34u, 0x34u);
  EXPECT_EQ(Tweaks(a).remaining, 2.0f * kLongestLife);
  // Nine passes take 1800 of the 2000 ms. The tenth brings it to exactly 0, which already counts
  // as expired.
  for (int i = 0; i < 9; ++i) Pass(200.0f);
  EXPECT_TRUE(Active(a));
  Pass(200.0f);
  EXPECT_FALSE(Active(a));

  // An explicit life; a timed location keeps the shorter of the two.
  const uint64_t b = Add(0.0f, embSpawnLocation_untimed);
  const uint64_t c = Add();
  Pass();
  // No tweaks flag is raised here, so the ending pass has to read the explicit life from the
  // host's record itself.
  store->host_tweaks[Index(b)].life = 300.0f;
  store->host_tweaks[Index(c)].life = 3000.0f;
  Host(b).flags |= embHostLocation_end;
  Host(c).flags |= embHostLocation_end;
  Pass();
  EXPECT_EQ(Tweaks(b).remaining, 300.0f);
  // The smaller of 500 - 200 = 300 and the explicit 3000; ending never lengthens a location that
  // is already timed.
  EXPECT_EQ(Tweaks(c).remaining, 300.0f);  // 500 - 200 left
}

TEST_F(SpawnLocationTest, EffectEndsWithItsLastLocationWhenAsked) {
  const uint64_t a = Add(0.0f, embSpawnLocation_untimed | embSpawnLocation_end_effect);
  Pass();
  // The store remembers the request, because the location that made it is already gone when the
  // list runs empty.
  EXPECT_EQ(store->flags & embStoreFlag_pending, uint32_t(embStoreFlag_pending));
  EXPECT_EQ(Instance(stage, handle).flags & embEffectState_stop, 0u);
  Host(a).flags |= embHostLocation_remove;
  Pass();
  Pass();
  EXPECT_TRUE(store->active.empty());
  // Stopped only after the second pass, when removal has emptied the active list.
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
  // One entry and not two: the pass must renew the existing entry on a generation mismatch, since
  // a second entry for the same index would spawn twice.
  ASSERT_EQ(store->active.size, 1u);
  EXPECT_EQ(Runtime(b).generation, Host(b).generation);
  EXPECT_EQ(Runtime(b).position[0], 2.0f);
  EXPECT_EQ(Runtime(b).flags & embRuntimeLocation_new, uint32_t(embRuntimeLocation_new));
}

TEST_F(SpawnLocationTest, ClearRestartsIndexesAtZero) {
  for (int i = 0; i < 3; ++i) Add();
  Pass();
  // Added but never passed, so it is still waiting in the list of additions when the store is
  // cleared.
  const uint64_t old = Add();
  emb__clear_user_spawn_locations(store);
  EXPECT_EQ(emb__get_spawn_location_store(stage, old), nullptr);
  const uint64_t a = Add();
  const uint64_t b = Add();
  EXPECT_EQ(Index(a), 0u);
  EXPECT_EQ(Index(b), 1u);
  Pass();
  // The earlier passes had put three indexes on the active list, and two of them are now in use
  // again. Only the two new locations may remain.
  EXPECT_EQ(store->active.size, 2u);  // the three old ones are dropped
}

TEST_F(SpawnLocationTest, RestartGivesTimedLocationsTheirLifeAgain) {
  const uint64_t a = Add();
  const uint64_t b = Add();
  Pass();
  emb_SetSpawnLocationLife(stage, b, 2.0f);
  Pass();
  Pass();
  // Set by hand so that the restart has a visible age to reset.
  Runtime(a).age = 400.0;
  store->flags |= embStoreFlag_restart;
  Pass();
  EXPECT_EQ(store->flags & embStoreFlag_restart, 0u);
  EXPECT_EQ(Tweaks(a).remaining, 500.0f);
  // The default 500 plus the extension for a multiplier of 2, which is (2 - 1) x 1000.
  EXPECT_EQ(Tweaks(b).remaining, kLongestLife + 500.0f);
  EXPECT_EQ(Runtime(a).age, 0.0);
  // Back before 0, so the location counts as just started and a single shot would fire again.
  EXPECT_EQ(Runtime(a).previous_age, -1.0);
  EXPECT_TRUE(Runtime(a).flags & embRuntimeLocation_new);

  store->default_life = 0.0f;
  store->flags |= embStoreFlag_restart;
  Pass();
  // A restart decides afresh whether a location is timed; with no default life, one that was
  // counting down now lives until it is removed.
  EXPECT_EQ(Runtime(a).flags & embRuntimeLocation_timed, 0u);
  EXPECT_TRUE(Active(a));
}

TEST_F(SpawnLocationTest, TheStageUpdateAppliesTheHostsChangesFirst) {
  const uint64_t a = Add(4.0f, embSpawnLocation_untimed);
  emb_UpdateStage(stage, 20.0);
  ASSERT_TRUE(Active(a));
  EXPECT_EQ(Runtime(a).position[0], 4.0f);
  EXPECT_TRUE(Runtime(a).flags & embRuntimeLocation_live);
  // The flags that ask for one-time work are consumed, while untimed describes the location and
  // stays.
  EXPECT_EQ(Host(a).flags, uint32_t(embHostLocation_untimed));  // added and tweaks taken up
}

TEST_F(SpawnLocationTest, LocationsAddedWithoutAgeingDoNotAgeInTheTicks) {
  const uint64_t ageing = Add(0.0f, embSpawnLocation_untimed);
  const uint64_t still = Add(0.0f, embSpawnLocation_untimed | embSpawnLocation_no_ageing);
  for (int i = 0; i < 3; ++i) emb_UpdateStage(stage, 20.0);
  ASSERT_TRUE(Active(ageing) && Active(still));
  EXPECT_GT(Runtime(ageing).age, 0.0);
  // Exactly 0 and not merely small: a held location is skipped when the ticks advance the ages.
  EXPECT_EQ(Runtime(still).age, 0.0);
}

TEST_F(SpawnLocationTest, HostCallsOnAnotherThreadOnlyTouchTheHostSide) {
  // One thread adds, moves and tweaks locations while another runs passes:
  // every location the host added and did not lose to a clear ends up live.
  std::atomic<bool> done{false};
  // Written by the host thread alone and read only after the join, so it needs no lock of its own.
  std::vector<uint64_t> added;
  std::thread host([&] {
    for (int i = 0; i < 300; ++i) {
      const float p[3] = {float(i), 0.0f, 0.0f};
      const uint64_t h = emb_AddSpawnLocation(stage, handle, p, embSpawnLocation_untimed);
      // A refusal is skipped here but not overlooked, because the count of 300 below would then
      // fail.
      if (h == UINT64_MAX) continue;
      added.push_back(h);
      emb_UpdateSpawnLocation(stage, h, p);
      emb_SetSpawnLocationIntensity(stage, h, 2.0f);
    }
    // Set after the last host call, so the passes keep overlapping with the adds until the end.
    done = true;
  });
  while (!done) Pass(1.0f);
  host.join();
  // The loop may have ended before its last pass saw the final additions; this one runs after the
  // join and takes up the rest.
  Pass(1.0f);
  EXPECT_EQ(added.size(), 300u);
  EXPECT_EQ(store->active.size, 300u);
  for (uint64_t h : added) {
    ASSERT_EQ(emb__get_spawn_location_store(stage, h), store);
    // One thread adds and nothing is freed, so location i gets index i, and position i must have
    // arrived with it.
    EXPECT_EQ(Runtime(h).position[0], float(Index(h)));
    EXPECT_EQ(Tweaks(h).values[embLocationTweak_intensity], 2.0f);
  }
}

TEST_F(SpawnLocationTest, ArraysGrowGeometricallyWhileLocationsAreAddedOneByOne) {
  // Adding must not copy the arrays on every call: count how often each array
  // of the store moves while 20,000 locations arrive one at a time, and again
  // while the first pass starts them all.
  constexpr uint32_t n = 20000;
  // Counts the changes of an array's data pointer. The first non-null pointer counts as a move
  // too, so a single allocation gives 1.
  struct watch {
    const void *last = nullptr;
    uint32_t moves = 0;
    void see(const void *data) {
      if (data != last) ++moves;
      last = data;
    }
  } host, tweaks, added;
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_NE(Add(float(i), embSpawnLocation_untimed), UINT64_MAX);
    host.see(store->host.data);
    tweaks.see(store->host_tweaks.data);
    added.see(store->added.data);
  }
  // Growth by half from 8 reaches 20,000 in about 20 steps.
  EXPECT_LE(host.moves, 24u);
  EXPECT_LE(tweaks.moves, 24u);
  EXPECT_LE(added.moves, 24u);
  // The capacity covers all the locations, so the low number of moves does not come from missing
  // records.
  EXPECT_GE(store->host.capacity, n);

  const emb_spawn_location_runtime *runtime_before = store->runtime.data;
  Pass(1.0f);
  EXPECT_EQ(store->active.size, n);
  // Adding leaves the runtime array alone; it is allocated in the pass, when the locations start.
  EXPECT_NE(store->runtime.data, runtime_before);
  // Every 997th record is enough to show that positions stayed with their index through the
  // growth.
  for (uint32_t i = 0; i < n; i += 997) EXPECT_EQ(store->runtime[i].position[0], float(i));
}

// ---------------------------------------------------------------------------
// Reads of the update

TEST_F(SpawnLocationTest, GatherReadsPositionsAndMasksStaleLanes) {
  const uint64_t a = Add(1.0f);
  const uint64_t b = Add(2.0f);
  Pass();
  const float to[3] = {3.0f, 0.0f, 0.0f};
  // Location b moves from 2 to 3 without a teleport, so its current and previous positions differ
  // and the two gathers can be told apart.
  emb_UpdateSpawnLocation(stage, b, to);
  Pass();
  const uint32_t la = uint32_t(a), lb = uint32_t(b);
  // The gather starts at entry 2, so the first two are only padding. Lane 2 has b's index with the
  // next generation, lane 3 an index far beyond the array.
  const uint32_t handles[6] = {0, 0, la, lb, lb + (1u << 20), 0xFFFFF};
  // The aligned SSE stores below need 16-byte alignment and may fault without it.
  alignas(16) float x[4], px[4];
  alignas(16) uint32_t mask[4];
  emb_f32x4 vx, vy, vz;
  emb_u32x4 vm;
  emb__gather_spawn_location_positions(store, handles, 2, false, &vx, &vy, &vz, &vm);
  _mm_store_ps(x, vx);
  _mm_store_si128(reinterpret_cast<__m128i *>(mask), vm);
  EXPECT_EQ(x[0], 1.0f);
  EXPECT_EQ(x[1], 3.0f);
  EXPECT_EQ(x[2], 3.0f);  // read, but of another generation
  EXPECT_EQ(x[3], 0.0f);  // out of range
  EXPECT_EQ(mask[0], 0xFFFFFFFFu);
  EXPECT_EQ(mask[1], 0xFFFFFFFFu);
  // The position of a stale lane is still loaded, so only the mask tells the caller to ignore it.
  EXPECT_EQ(mask[2], 0u);
  EXPECT_EQ(mask[3], 0u);
  // With the flag set the previous positions are read, and the mask may be left out.
  emb__gather_spawn_location_positions(store, handles, 2, true, &vx, &vy, &vz, nullptr);
  _mm_store_ps(px, vx);
  EXPECT_EQ(px[1], 2.0f);
}

TEST_F(SpawnLocationTest, LongestParticleLifeSkipsHiddenAndOtherEmitterChildren) {
  emb_effect_descriptor *effect = Instance(stage, handle).descriptor;
  EXPECT_EQ(emb__location_particle_life(stage, handle & 0xFFFF), kLongestLife);
  emb_effect_descriptor *hidden = Emitter(effect, "Hidden");
  hidden->core.max_particle_life = 5000.0f;
  hidden->property_flags |= embPropertyFlag_hidden;
  emb_effect_descriptor *sub = Emitter(effect, "Sub");
  sub->core.max_particle_life = 6000.0f;
  Controls(sub).emission_type = embEmissionType_other_emitter;
  // Hidden (5000) and other-emitter (6000) children are both longer than 1000, so counting either
  // one would show.
  EXPECT_EQ(emb__location_particle_life(stage, handle & 0xFFFF), kLongestLife);
  emb_effect_descriptor *ribbon = Ribbon(effect, "Trail");
  ribbon->core.max_particle_life = 2500.0f;
  // A ribbon counts like an emitter, and its 2500 is now the longest life that is not skipped.
  EXPECT_EQ(emb__location_particle_life(stage, handle & 0xFFFF), 2500.0f);
  // An index without an effect gives 0, not a read past the array.
  EXPECT_EQ(emb__location_particle_life(stage, 999), 0.0f);
}

// ---------------------------------------------------------------------------
// Spawn callback

struct CallRecord {
  // The info is copied, but its pointers lead into the particle streams, so the first x and id are
  // saved as values during the call.
  emb_spawn_callback_info info;
  float first_x;
  uint32_t first_id;
};

// Acts as the host's callback. It notes x[0] before the loop moves the particles, so the record
// still tells which ring slot the call began at.
void Record(const emb_spawn_callback_info *info, float *x, float *, float *, void *user) {
  auto *calls = static_cast<std::vector<CallRecord> *>(user);
  calls->push_back({*info, x[0], info->first_id[0]});
  for (uint32_t i = 0; i < info->count; ++i) x[i] += 1000.0f;  // the host moves its particles
}

// Calls the hand-over directly on a work it fills itself. Ring slot s is prepared with x = s and
// id 100 + s, so each recorded call shows where in the ring it started.
class SpawnCallbackTest : public SpawnLocationTest {
 protected:
  void SetUp() override {
    SpawnLocationTest::SetUp();
    emitter = Emitters(stage, handle)[0];
    ASSERT_NE(emitter->bank, EMB_NO_INDEX);
    bank = &stage->particle_banks.banks[emitter->bank];
    streams = emb__particle_bank_streams(stage, emitter->bank);
    for (uint32_t s = 0; s < bank->capacity; ++s) {
      static_cast<float *>(streams->stream[embParticleStream_position_x])[s] = float(s);
      static_cast<uint32_t *>(streams->stream[embParticleStream_uid])[s] = 100 + s;
    }
    // Cleared first so that a field a test does not set is 0: no runs, no store and no depth list.
    std::memset(&work, 0, sizeof work);
    work.stage = stage;
    work.emission_type = embEmissionType_user;
    work.effect = handle & 0xFFFF;
    work.streams = streams;
    stage->spawn_callback = Record;
    // Record casts this pointer back to the same vector type, so the two must change together.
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
  // Written to the host record directly, hence the flag below and a second pass to carry it to the
  // runtime side.
  store->host_tweaks[Index(b)].user_value = 9;
  Host(b).flags |= embHostLocation_tweaks;
  Pass();
  const uint32_t capacity = bank->capacity;
  // The test uses one offset slot and seven new particles, so a smaller ring would make them
  // overlap.
  ASSERT_GE(capacity, 8u);
  bank->start = capacity - 4;
  work.ring_offset = 1;  // first new particle at slot capacity - 3
  // Has to equal the sum of the runs, 2 + 5, as each run takes the particles that follow the
  // previous one.
  work.count = 7;
  work.store = store;
  stage->location_runs.clear();
  ASSERT_NE(stage->location_runs.push_back({Index(a), 2, 1.0f, 0, {0, 0, 0}}), nullptr);
  ASSERT_NE(stage->location_runs.push_back({Index(b), 5, 1.0f, 0, {0, 0, 0}}), nullptr);
  work.first_run = 0;
  work.run_count = 2;
  emb__call_spawn_callback(&work, emitter);

  // Seven particles from slot capacity - 3: run a takes two, run b has one left before the end and
  // four after it. A call gets plain pointers and cannot cross the wrap, so two runs need three
  // calls.
  ASSERT_EQ(calls.size(), 3u);
  // Run a: two particles before the wrap, in one call.
  EXPECT_EQ(calls[0].info.location, a);
  EXPECT_EQ(calls[0].info.count, 2u);
  EXPECT_EQ(calls[0].info.total, 2u);
  EXPECT_EQ(calls[0].first_x, float(capacity - 3));
  // Run b wraps: one particle at the ring's end, then four from slot 0.
  EXPECT_EQ(calls[1].info.location, b);
  EXPECT_EQ(calls[1].info.user_value, 9u);
  EXPECT_EQ(calls[1].info.count, 1u);
  EXPECT_EQ(calls[1].info.passed, 0u);
  EXPECT_EQ(calls[1].first_x, float(capacity - 1));
  EXPECT_EQ(calls[2].info.count, 4u);
  // Counts the particles of this run already handed over, so passed + count reaches the total of 5
  // with the last call.
  EXPECT_EQ(calls[2].info.passed, 1u);
  EXPECT_EQ(calls[2].info.total, 5u);
  EXPECT_EQ(calls[1].info.count + calls[2].info.count, 5u);
  EXPECT_EQ(calls[2].first_x, 0.0f);
  EXPECT_EQ(calls[2].first_id, 100u);
  EXPECT_EQ(calls[0].info.effect, handle);
  EXPECT_EQ(calls[0].info.emitter, emitter->descriptor);
}

TEST_F(SpawnCallbackTest, WithoutRunsTheWholeSpawnGoesInOneCallAndDepthsAreRefreshed) {
  emb_vector<emb_depth_entry> depth{};
  ASSERT_NE(depth.push_back({0, 0.0f}), nullptr);
  ASSERT_NE(depth.push_back({0, 0.0f}), nullptr);
  auto *depth_index = static_cast<uint32_t *>(streams->stream[embParticleStream_depth_index]);
  // The entries are crossed on purpose: slot 0 owns entry 1 and slot 1 owns entry 0, so a refresh
  // that indexed the list by slot would fail.
  depth_index[0] = 1;
  depth_index[1] = 0;
  work.count = 2;
  work.depth_list = &depth;
  work.effect_flags = embEffectFlag_draw_order_by_depth;
  emitter->property_flags |= embPropertyFlag_relative_position;
  emb__call_spawn_callback(&work, emitter);
  ASSERT_EQ(calls.size(), 1u);
  // Without runs there is no location to name, so the host sees the invalid handle and a user
  // value of 0.
  EXPECT_EQ(calls[0].info.location, UINT64_MAX);
  EXPECT_EQ(calls[0].info.user_value, 0u);
  EXPECT_EQ(calls[0].info.count, 2u);
  EXPECT_EQ(calls[0].info.relative, 1u);
  // The host moved slot 0 to x = 1000 and slot 1 to x = 1001.
  EXPECT_FLOAT_EQ(depth[1].value, 1000.0f * 1000.0f);
  EXPECT_FLOAT_EQ(depth[0].value, 1001.0f * 1001.0f);
  depth.free();

  // Nothing for other emission types, no callback or no particles.
  calls.clear();
  work.emission_type = embEmissionType_point;
  emb__call_spawn_callback(&work, emitter);
  work.emission_type = embEmissionType_user;
  work.count = 0;
  emb__call_spawn_callback(&work, emitter);
  EXPECT_TRUE(calls.empty());
  stage->spawn_callback = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Spawning at the locations: the amount of each location, and the spawn steps
// that place a job's runs.

#include <cmath>
#include <cstddef>

#include "runtime/stage/tick_fixture.h"
#include "stage/spawn/emission_internal.h"
#include "stage/spawn/spawn_internal.h"

namespace {

// One tick at 60 per second, so a rate of 60 makes one particle per tick.
constexpr double kTickMs = 1000.0 / 60.0;

// These offsets are a fixed part of the record's layout; a field inserted ahead of them stops the
// build instead of shifting the data.
static_assert(offsetof(emb_spawn_location_tweaks, user_value) == 56, "the user value sits at offset 56");
static_assert(offsetof(emb_spawn_location_tweaks, life) == 60, "the explicit life sits at offset 60");

// Runs the amounts step and the spawn steps one at a time on a seeded stage, with one emitter at
// 60 per second. The emitter's own rotation and handle are neutralised, so positions show what the
// locations add.
class LocationSpawnTest : public TickTest {
 protected:
  void SetUp() override {
    TickTest::SetUp();
    stage = Seeded();
    ASSERT_NE(stage, nullptr);
    effect = Still("Trails", 1, 60.0f);
    effect->effect_flags |= embEffectFlag_user_spawn_locations;
    handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    store = Instance(stage, handle).store;
    ASSERT_NE(store, nullptr);
    store->default_life = 0.0f;  // locations live until removed
    emitter = Emitters(stage, handle)[0];
    const float identity[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    // The real part comes first, so 1, 0, 0, 0 is no rotation.
    std::memcpy(emitter->rotation, identity, sizeof identity);
    for (float &h : emitter->handle_offset) h = 0.0f;
    // Relative particles do not take their location's position, so the flag is cleared here and
    // the tests that need it set it again.
    emitter->property_flags &=
        ~uint32_t(embPropertyFlag_emitter_handle_auto_center | embPropertyFlag_relative_position);
    emitter->control_flags = 0;
    stage->tick_ms = kTickMs;
    stage->tick_seconds = kTickMs / 1000.0;
    stage->request.sub_steps = 1;
  }
  void TearDown() override {
    // The vector is released by hand before the base class tears its own state down.
    runs.free();
    TickTest::TearDown();
  }

  uint64_t Add(float x, float y = 0.0f, float z = 0.0f, uint64_t flags = embSpawnLocation_untimed) {
    const float p[3] = {x, y, z};
    return emb_AddSpawnLocation(stage, handle, p, flags);
  }
  static uint32_t Index(uint64_t location) { return uint32_t(location) & 0xFFFFF; }
  emb_spawn_location_runtime &Runtime(uint64_t location) { return store->runtime[Index(location)]; }
  void Pass() { emb__apply_user_spawn_locations(stage, float(kTickMs)); }
  emb_spawn_controls &SpawnControls() { return library->spawn_controls[emitter->spawn_controls]; }
  emb_emitter_properties &Properties() { return library->emitter_properties[emitter->properties]; }

  // The runs the amounts step appends for the store as it stands.
  std::vector<emb_location_run> Amounts(uint64_t seed = 1) {
    emb_location_spawn_parameters p;
    emb__location_spawn_parameters(&p, stage, emitter);
    uint64_t random[2];
    // The default seed is the same for each call, so when two results differ the settings are the
    // cause and not the draws.
    emb_SeedRandom(random, seed);
    runs.clear();
    // Values that the step would not produce here, so the checks below fail if either output is
    // left unwritten.
    uint32_t first = 99, count = 99;
    const uint32_t n = emb__user_location_spawn_amounts(store, &runs, random, &p, &first, &count);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, n);
    // Returned as a copy, because the next call clears the shared vector.
    return std::vector<emb_location_run>(runs.begin(), runs.end());
  }

  // A work for n new particles at the end of the emitter's bank whose runs
  // are `counts` particles at the given locations.
  emb_spawn_work &Work(std::initializer_list<std::pair<uint64_t, uint32_t>> located) {
    uint32_t n = 0;
    // The stage's run list is replaced and not extended, so first_run = 0 holds however often a
    // test builds a work.
    stage->location_runs.clear();
    for (const auto &l : located) {
      EXPECT_NE(stage->location_runs.push_back({Index(l.first), l.second, 1.0f, 0, {0, 0, 0}}), nullptr);
      n += l.second;
    }
    // Anything less than n would let the loops below write to slots that were not granted.
    EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, n, nullptr), n);
    std::memset(&work, 0, sizeof work);
    emb_SeedRandom(work.random, 77);
    work.stage = stage;
    work.properties = &Properties();
    work.spawn_controls = &SpawnControls();
    work.emitter = uint32_t(emitter - stage->emitters.data);
    work.effect = handle & 0xFFFF;
    work.emission_type = SpawnControls().emission_type;
    work.streams = emb__particle_bank_streams(stage, emitter->bank);
    work.store = store;
    work.first_run = 0;
    work.run_count = uint32_t(located.size());
    work.count = n;
    // Counted from the start of the bank: the new particles come directly after those it already
    // holds.
    work.ring_offset = Bank(stage, emitter).count;
    work.overall_scale = 1.0f;
    work.rotation[0] = 1.0f;
    work.shape_scale[0] = work.shape_scale[1] = work.shape_scale[2] = 1.0f;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t slot = emb__new_particle_slot(&work, i);
      for (uint32_t s = 0; s < emb_particle_stream_count; ++s) {
        // Rotations are 64 bits wide and the other streams 32. Clearing with the wrong width would
        // leave half a rotation behind or overwrite a neighbour.
        if (s == embParticleStream_rotation)
          static_cast<uint64_t *>(work.streams->stream[s])[slot] = 0;
        else
          static_cast<uint32_t *>(work.streams->stream[s])[slot] = 0;
      }
    }
    return work;
  }
  float F(uint32_t stream, uint32_t i) {
    return static_cast<float *>(work.streams->stream[stream])[emb__new_particle_slot(&work, i)];
  }
  float &FRef(uint32_t stream, uint32_t i) {
    return static_cast<float *>(work.streams->stream[stream])[emb__new_particle_slot(&work, i)];
  }
  uint32_t &URef(uint32_t stream, uint32_t i) {
    return static_cast<uint32_t *>(work.streams->stream[stream])[emb__new_particle_slot(&work, i)];
  }
  emb_vec3 Position(uint32_t i) {
    return {F(embParticleStream_position_x, i), F(embParticleStream_position_y, i), F(embParticleStream_position_z, i)};
  }
  // The generation is read from the runtime record, so the location must have been through a pass.
  uint32_t Link(uint64_t location) {
    return emb__location_link(store->runtime[Index(location)].generation, Index(location));
  }

  emb_stage *stage = nullptr;
  emb_effect_descriptor *effect = nullptr;
  uint32_t handle = EMB_NO_INDEX;
  emb_spawn_location_store *store = nullptr;
  emb_emitter_instance *emitter = nullptr;
  emb_vector<emb_location_run> runs{};
  emb_spawn_work work{};
};

TEST_F(LocationSpawnTest, EachLocationThatSpawnsGetsARunWeightedByItsAmount) {
  const uint64_t a = Add(0.0f);
  const uint64_t b = Add(5.0f);
  const uint64_t held = Add(9.0f, 0.0f, 0.0f, embSpawnLocation_untimed | embSpawnLocation_no_ageing);
  Pass();
  ASSERT_TRUE(Runtime(held).flags & embRuntimeLocation_held);
  std::vector<emb_location_run> r = Amounts();
  ASSERT_EQ(r.size(), 2u);  // the held location spawns nothing
  EXPECT_EQ(r[0].location, Index(a));
  EXPECT_EQ(r[1].location, Index(b));
  // The weight is a rate per second, not this tick's number of particles.
  EXPECT_FLOAT_EQ(r[0].weight, 60.0f);
  // The step only weighs the locations; the runs' counts are still open when it returns.
  EXPECT_EQ(r[0].count, 0u);
  EXPECT_EQ(r[0].first_index, 0u);
  EXPECT_EQ(r[0].offset[0], 0.0f);

  // The global amount scales every location.
  Constant(effect->core.graph_set_index, embEffectGraph_global_amount, 0.5f);
  r = Amounts();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FLOAT_EQ(r[1].weight, 30.0f);

  // Inside the start delay nothing spawns; past it the location does.
  emitter->transform.core.delay_spawning = 100.0f;
  // Both locations have age 0, so each of them is still inside the 100 ms delay.
  EXPECT_TRUE(Amounts().empty());
  // Only a gets ages that cross the end of the delay, from 90 to 110; b stays at 0, which shows
  // that the delay counts from each location's own start.
  Runtime(a).previous_age = 90.0;
  Runtime(a).age = 110.0;
  r = Amounts();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].location, Index(a));
}

TEST_F(LocationSpawnTest, ShapeScalesAndTravelAddToTheAmount) {
  const uint64_t a = Add(0.0f);
  const uint64_t b = Add(0.0f);
  emb_SetSpawnLocationWidth(stage, a, 2.0f);
  emb_SetSpawnLocationHeight(stage, a, 3.0f);
  Pass();
  // Without the spawn ratio the shape scale leaves the amount alone.
  std::vector<emb_location_run> r = Amounts();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FLOAT_EQ(r[0].weight, 60.0f);

  // A line with the spawn ratio follows the height only; an area all three.
  emitter->emitter_flags |= embEmitterFlag_use_spawn_ratio;
  SpawnControls().emission_type = embEmissionType_line;
  r = Amounts();
  // Width 2 and height 3 are set on a, but a line uses only the height: 60 x 3.
  EXPECT_FLOAT_EQ(r[0].weight, 180.0f);
  EXPECT_FLOAT_EQ(r[1].weight, 60.0f);
  SpawnControls().emission_type = embEmissionType_area;
  r = Amounts();
  // All three axes count for an area: 60 x 2 x 3 x 1.
  EXPECT_FLOAT_EQ(r[0].weight, 360.0f);
  emitter->emitter_flags &= ~uint32_t(embEmitterFlag_use_spawn_ratio);
  SpawnControls().emission_type = embEmissionType_point;

  // Travel: 3 units with a spacing of 2 make 1.5 particles this tick, as a
  // rate per second; a maximum rate caps it.
  Properties().spawn_distance_spacing = 2.0f;
  Properties().spawn_distance_max_rate = 0.0f;
  // Moved on the runtime record without a pass, so the previous position is still 0 and this
  // tick's travel is 3 units.
  Runtime(b).position[0] = 3.0f;
  r = Amounts();
  // 1.5 particles per tick at 60 ticks per second are 90 on top of the base rate, 150 in all.
  EXPECT_NEAR(r[1].weight, 60.0f + 1.5f * 60.0f, 1e-3f);
  EXPECT_FLOAT_EQ(r[0].weight, 60.0f);
  Properties().spawn_distance_max_rate = 30.0f;
  r = Amounts();
  // The limit applies to the travel part alone: 60 + 30, not 30.
  EXPECT_NEAR(r[1].weight, 90.0f, 1e-3f);
  // Warm-up ticks spawn nothing for travel.
  emb__set_stage_flags(stage, embStageFlag_warming);
  r = Amounts();
  EXPECT_FLOAT_EQ(r[1].weight, 60.0f);
  emb__clear_stage_flags(stage, embStageFlag_warming);
}

TEST_F(LocationSpawnTest, ASingleShotFiresWhenItsLocationStartsThenOnlyItsDecay) {
  emitter->property_flags |= embPropertyFlag_single;
  SpawnControls().spawn_amount = 5;
  SpawnControls().spawn_amount_variation = 0;
  SpawnControls().single_decay_amount = 0;
  const uint64_t a = Add(0.0f);
  Pass();
  std::vector<emb_location_run> r = Amounts();
  ASSERT_EQ(r.size(), 1u);
  // A shot's weight is its number of particles, 5, and not a rate multiplied by the ticks.
  EXPECT_FLOAT_EQ(r[0].weight, 5.0f);
  // The next tick the location is past its start: nothing more.
  Runtime(a).previous_age = 0.0;
  Runtime(a).age = kTickMs;
  EXPECT_TRUE(Amounts().empty());

  // With a decay, the shot at the start, then the decay's share per tick
  // until the decay time has passed.
  SpawnControls().single_decay_amount = 100;
  SpawnControls().single_decay_time = 100.0f;
  SpawnControls().single_decay_shape = 0.0f;
  Runtime(a).previous_age = -1.0;
  Runtime(a).age = 0.0;
  r = Amounts();
  ASSERT_EQ(r.size(), 1u);
  const float first = r[0].weight;
  // The starting tick holds the shot of 5 and the first share of the decay together, so it is more
  // than the shot alone.
  EXPECT_GT(first, 5.0f);
  Runtime(a).previous_age = 0.0;
  Runtime(a).age = kTickMs;
  r = Amounts();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_GT(r[0].weight, 0.0f);
  EXPECT_LT(r[0].weight, first);
  // Both ages are at or past the decay time of 100, so no share is left for this tick.
  Runtime(a).previous_age = 100.0;
  Runtime(a).age = 100.0 + kTickMs;
  EXPECT_TRUE(Amounts().empty());
}

TEST_F(LocationSpawnTest, PointEmittersSpreadEachRunAlongItsLocationsPath) {
  const uint64_t a = Add(0.0f);
  const uint64_t b = Add(0.0f, 20.0f);
  Pass();
  const float to[3] = {10.0f, 0.0f, 0.0f};
  emb_UpdateSpawnLocation(stage, a, to);
  // This second pass leaves a with previous position 0 and current position 10, the stretch its
  // run is spread along.
  Pass();
  emitter->handle_offset[1] = 1.0f;
  Work({{a, 2}, {b, 3}});
  stage->location_runs[1].offset[2] = 4.0f;
  // The inverse of a 1000 ms life, which makes a particle's life fraction its age x 0.001.
  for (uint32_t i = 0; i < 5; ++i) FRef(embParticleStream_inverse_life, i) = 0.001f;
  emb__spawn_particle_user_locations(nullptr, &work);

  // Run a: the first particle at the current position, the next halfway back.
  EXPECT_FLOAT_EQ(F(embParticleStream_age, 0), 0.0f);
  // Particle k of n in a run is k / n of a tick old. Here that is half a tick, so it lies halfway
  // back on the way from 0 to 10, at x = 5.
  EXPECT_FLOAT_EQ(F(embParticleStream_age, 1), float(kTickMs / 2.0));
  EXPECT_NEAR(Position(0).x, 10.0f, 1e-5f);
  EXPECT_NEAR(Position(1).x, 5.0f, 1e-5f);
  EXPECT_NEAR(Position(0).y, 1.0f, 1e-5f);  // plus the handle
  EXPECT_EQ(URef(embParticleStream_location_link, 1), Link(a));
  // Run b: its own ages from 0, its offset, its link.
  EXPECT_FLOAT_EQ(F(embParticleStream_age, 2), 0.0f);
  // The count starts again with the run: particle 4 is the third of b's three, so it is 2/3 of a
  // tick old.
  EXPECT_FLOAT_EQ(F(embParticleStream_age, 4), float(kTickMs * 2.0 / 3.0));
  // The location's 20 plus the handle's 1; the run's own offset shows in z only.
  EXPECT_NEAR(Position(3).y, 21.0f, 1e-5f);
  EXPECT_NEAR(Position(3).z, 4.0f, 1e-5f);
  EXPECT_EQ(URef(embParticleStream_location_link, 4), Link(b));
  EXPECT_FLOAT_EQ(F(embParticleStream_life_fraction, 4), 0.001f * float(kTickMs * 2.0 / 3.0));

  // Relative particles stay at the emitter's origin.
  emitter->property_flags |= embPropertyFlag_relative_position;
  Work({{a, 2}});
  // A marker value: reading 0 afterwards proves the step wrote the origin and did not just skip
  // the particle.
  FRef(embParticleStream_position_x, 1) = 7.0f;
  emb__spawn_particle_user_locations(nullptr, &work);
  EXPECT_EQ(Position(1).x, 0.0f);
  EXPECT_EQ(Position(0).y, 0.0f);
}

TEST_F(LocationSpawnTest, OtherShapesTakeTheAgesAndLinksAndScaleTheirLocalPoints) {
  const uint64_t a = Add(0.0f);
  const uint64_t b = Add(0.0f);
  emb_SetSpawnLocationWidth(stage, b, 2.0f);
  emb_SetSpawnLocationDepth(stage, b, 3.0f);
  Pass();
  ASSERT_TRUE(store->flags & embStoreFlag_shape_scaled);
  SpawnControls().emission_type = embEmissionType_area;
  Work({{a, 1}, {b, 2}});
  for (uint32_t i = 0; i < 3; ++i) {
    // With 1 in each coordinate, the value read back is the scale that was applied.
    FRef(embParticleStream_position_x, i) = 1.0f;
    FRef(embParticleStream_position_y, i) = 1.0f;
    FRef(embParticleStream_position_z, i) = 1.0f;
    FRef(embParticleStream_velocity_scale, i) = 1.0f;
  }
  emb__spawn_particle_user_location_ages(nullptr, &work);
  EXPECT_EQ(F(embParticleStream_age, 0), 0.0f);
  EXPECT_EQ(F(embParticleStream_age, 1), 0.0f);
  // The second of two particles in b's run is half a tick old, while both first particles have age
  // 0.
  EXPECT_FLOAT_EQ(F(embParticleStream_age, 2), float(kTickMs / 2.0));
  EXPECT_EQ(URef(embParticleStream_location_link, 2), Link(b));
  // These shapes keep the local points they have, so this step must leave the positions alone.
  EXPECT_EQ(Position(2).x, 1.0f);  // ages only

  emb__spawn_particle_user_location_shape_scale(nullptr, &work);
  EXPECT_EQ(Position(0).x, 1.0f);  // location a has no shape scale
  EXPECT_EQ(Position(1).x, 2.0f);
  EXPECT_EQ(Position(1).y, 1.0f);
  EXPECT_EQ(Position(2).z, 3.0f);

  // A trajectory emitter scales its trajectory (stream 19) by the height.
  emb_SetSpawnLocationHeight(stage, b, 5.0f);
  Pass();
  emitter->control_flags |= 0x2000u;
  emb__spawn_particle_user_location_shape_scale(nullptr, &work);
  EXPECT_EQ(F(embParticleStream_velocity_scale, 1), 5.0f);
  // Still 2 and not 4: with a trajectory only its scale is changed and the point is not scaled a
  // second time.
  EXPECT_EQ(Position(1).x, 2.0f);
  // A path emitter without trajectory is left alone.
  emitter->control_flags &= ~0x2000u;
  work.emission_type = embEmissionType_path;
  emb__spawn_particle_user_location_shape_scale(nullptr, &work);
  // The location still has its width of 2, so applying it here would have given 4.
  EXPECT_EQ(Position(1).x, 2.0f);
}

TEST_F(LocationSpawnTest, TweaksScaleTheirLocationsParticles) {
  const uint64_t plain = Add(0.0f);
  const uint64_t a = Add(0.0f);
  emb_SetSpawnLocationParticleWidth(stage, a, 2.0f);
  emb_SetSpawnLocationVelocity(stage, a, 3.0f);
  emb_SetSpawnLocationLife(stage, a, 0.5f);
  emb_SetSpawnLocationSpin(stage, a, 4.0f);
  emb_SetSpawnLocationIntensity(stage, a, 0.25f);
  emb_SetSpawnLocationWeight(stage, a, 5.0f);
  emb_SetSpawnLocationNoiseOffset(stage, a, 7.0f);
  Pass();
  ASSERT_TRUE(store->flags & embStoreFlag_tweaks);
  // The untweaked location comes first in the same work, so a tweak that leaked into another run
  // would show on particle 0.
  Work({{plain, 1}, {a, 2}});
  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t s : {embParticleStream_width, embParticleStream_height, embParticleStream_velocity_scale,
                       embParticleStream_roll_spin, embParticleStream_yaw_spin, embParticleStream_intensity,
                       embParticleStream_weight})
      FRef(s, i) = 1.0f;
    // A nonzero age makes the change of the life fraction visible when the life is halved.
    FRef(embParticleStream_age, i) = 2.0f;
  }
  FRef(embParticleStream_inverse_life, 0) = 0.1f;
  FRef(embParticleStream_inverse_life, 1) = 0.1f;  // a 10 ms life
  FRef(embParticleStream_inverse_life, 2) = 0.001f;  // a 1000 ms life
  emb__spawn_particle_user_location_tweaks(nullptr, &work);

  EXPECT_EQ(F(embParticleStream_width, 0), 1.0f);  // the untweaked location
  EXPECT_EQ(F(embParticleStream_inverse_life, 0), 0.1f);
  EXPECT_EQ(F(embParticleStream_width, 1), 2.0f);
  EXPECT_EQ(F(embParticleStream_height, 1), 1.0f);
  EXPECT_EQ(F(embParticleStream_velocity_scale, 2), 3.0f);
  EXPECT_EQ(F(embParticleStream_yaw_spin, 2), 4.0f);
  EXPECT_EQ(F(embParticleStream_intensity, 1), 0.25f);
  EXPECT_EQ(F(embParticleStream_weight, 1), 5.0f);
  // The offset of 7 is stored for the location, but without a noise force the particles do not
  // receive it.
  EXPECT_EQ(F(embParticleStream_noise_offset_x, 1), 0.0f);  // no noise force
  // Half a 10 ms life would be shorter than a tick: it lasts one tick.
  EXPECT_FLOAT_EQ(F(embParticleStream_inverse_life, 1), float(1.0 / kTickMs));
  // Half of 1000 ms is 500 ms, and 1 / 500 = 0.002. At an age of 2 ms the life fraction is then
  // 0.004.
  EXPECT_FLOAT_EQ(F(embParticleStream_inverse_life, 2), 0.002f);
  EXPECT_FLOAT_EQ(F(embParticleStream_life_fraction, 2), 0.004f);

  // With a noise force the offset is added.
  emitter->control_flags |= 0x1u;
  // Runs over the same particles again, so the multiplied streams are now scaled twice. Only the
  // noise offset, 0 + 7, can be checked after this.
  emb__spawn_particle_user_location_tweaks(nullptr, &work);
  EXPECT_EQ(F(embParticleStream_noise_offset_z, 2), 7.0f);
}

TEST_F(LocationSpawnTest, RotatedLocationsTurnDirectionsImpulsesAndRolls) {
  const uint64_t a = Add(0.0f);
  // Cosine and sine of 45 degrees are equal, and half of a quarter turn is 45 degrees.
  const float s = std::sqrt(0.5f);
  const emb_quaternion q{s, s, 0.0f, 0.0f};  // a quarter turn about x
  store->host_tweaks[Index(a)].rotation = emb__pack_rotation(q);
  store->host[Index(a)].flags |= embHostLocation_tweaks;
  Pass();
  ASSERT_TRUE(store->flags & embStoreFlag_rotations);
  Properties().spawn_impulse = 2.0f;
  Properties().spawn_impulse_variation = 0.0f;
  // Rolls follow the location only with relative angles and without free billboarding, so the
  // first flag is set and the second cleared.
  emitter->state_flags |= embSimulationFlag_relative_angle;
  emitter->state_flags &= ~uint32_t(embSimulationFlag_billboard_free);
  Work({{a, 1}});
  URef(embParticleStream_direction, 0) = emb_packed_direction_up;
  FRef(embParticleStream_roll, 0) = 0.5f;
  emb__spawn_particle_user_location_tweaks(nullptr, &work);

  emb_vec3 expected;
  // Built from the stored rotation and not from q, so the loss from packing affects both sides
  // alike.
  emb__rotate_by_quaternion(&expected, emb__unpack_rotation(Runtime(a).rotation), {0.0f, 1.0f, 0.0f});
  const emb_vec3 d = emb__unpack_direction(URef(embParticleStream_direction, 0));
  EXPECT_NEAR(d.x, expected.x, 0.01f);
  EXPECT_NEAR(d.y, expected.y, 0.01f);
  EXPECT_NEAR(d.z, expected.z, 0.01f);
  // The impulse has to use the direction after the turn; with the old one the velocity would point
  // along y.
  EXPECT_NEAR(F(embParticleStream_velocity_y, 0), 2.0f * d.y, 1e-5f);
  EXPECT_NEAR(F(embParticleStream_velocity_z, 0), 2.0f * d.z, 1e-5f);
  // The roll grows by the angle of the location's rotation, here a quarter turn.
  EXPECT_NEAR(F(embParticleStream_roll, 0), 0.5f + 3.14159265f / 2.0f, 1e-3f);

  // A relative emitter is not turned by its locations.
  emitter->property_flags |= embPropertyFlag_relative_position;
  // A new work with a fresh particle, because the first one has already been turned.
  Work({{a, 1}});
  URef(embParticleStream_direction, 0) = emb_packed_direction_up;
  emb__spawn_particle_user_location_tweaks(nullptr, &work);
  EXPECT_EQ(URef(embParticleStream_direction, 0), emb_packed_direction_up);
}

TEST_F(LocationSpawnTest, UpdatesSpawnAtEveryLocationAndRepeatForTheSameSeed) {
  // Adds the two locations itself and appends to the vectors it is given, so callers clear them
  // between runs and can compare whole stages.
  const auto run = [&](emb_stage *s, uint32_t h, std::vector<float> *xs, std::vector<uint32_t> *links) {
    const float p0[3] = {-50.0f, 0.0f, 0.0f}, p1[3] = {50.0f, 0.0f, 0.0f};
    const uint64_t a = emb_AddSpawnLocation(s, h, p0, embSpawnLocation_untimed);
    const uint64_t b = emb_AddSpawnLocation(s, h, p1, embSpawnLocation_untimed);
    EXPECT_NE(a, UINT64_MAX);
    EXPECT_NE(b, UINT64_MAX);
    for (int t = 0; t < 10; ++t) emb_UpdateStage(s, kTickMs);
    // Update work may still be running when the last call returns, so it is completed before the
    // streams are read.
    emb_CompleteStageUpdate(s);
    const emb_emitter_instance *e = Emitters(s, h)[0];
    const emb_soa_buffer &bank = Bank(s, e);
    const emb_particle_bank_streams *streams = emb__particle_bank_streams(s, e->bank);
    for (uint32_t i = 0; i < bank.count; ++i) {
      // The bank is a ring: live particles begin at start and may wrap past the end.
      const uint32_t slot = (bank.start + i) % bank.capacity;
      xs->push_back(static_cast<const float *>(streams->stream[embParticleStream_position_x])[slot]);
      links->push_back(static_cast<const uint32_t *>(streams->stream[embParticleStream_location_link])[slot]);
    }
  };
  std::vector<float> xs, other_xs;
  std::vector<uint32_t> links, other_links;
  run(stage, handle, &xs, &links);
  // 60 per second at each of two locations for ten ticks.
  EXPECT_NEAR(double(xs.size()), 20.0, 2.0);
  // The locations lie 100 units apart, so the sign of x tells which one a particle came from.
  uint32_t left = 0, right = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (xs[i] < 0.0f) {
      left += 1;
      // The link has to name the location on that side, generation included, so a mixed-up run
      // would fail even with the right totals.
      EXPECT_EQ(links[i], emb__location_link(store->runtime[0].generation, 0));
    } else {
      right += 1;
      EXPECT_EQ(links[i], emb__location_link(store->runtime[1].generation, 1));
    }
  }
  EXPECT_GE(left, 8u);
  EXPECT_GE(right, 8u);

  // Two stages of the same seed given the same inputs make the same particles.
  emb_stage *first = Seeded();
  emb_stage *second = Seeded();
  ASSERT_TRUE(first && second);
  const uint32_t h1 = emb__add_effect_to_stage(first, effect);
  const uint32_t h2 = emb__add_effect_to_stage(second, effect);
  ASSERT_NE(h1, EMB_NO_INDEX);
  ASSERT_NE(h2, EMB_NO_INDEX);
  xs.clear();
  links.clear();
  run(first, h1, &xs, &links);
  run(second, h2, &other_xs, &other_links);
  // Two empty results would also be equal, so the comparison means something only with particles
  // in it.
  EXPECT_FALSE(xs.empty());
  // Exact equality on floats is intended: the same seed and inputs must repeat bit for bit.
  EXPECT_EQ(xs, other_xs);
  EXPECT_EQ(links, other_links);
}

}  // namespace

namespace {

TEST_F(LocationSpawnTest, DistributionsRunPerLocationAndRestartPerRun) {
  const uint64_t a = Add(0.0f);
  const uint64_t b = Add(1.0f);
  Pass();
  Work({{a, 2}, {b, 3}});
  // The emitter-wide count, which must not show in the results as long as the work has runs.
  work.spawn_total = 40;
  stage->location_runs[0].first_index = 7;  // location a spawned 7 before
  stage->location_runs[1].first_index = 12;  // location b 12
  std::vector<uint32_t> continued, restarted;
  // A walk remembers which run it has reached, so each sequence needs its own, and the particles
  // have to be visited in ascending order.
  emb_run_index_walk walk{0, 0}, again{0, 0};
  for (uint32_t i = 0; i < 5; ++i) {
    continued.push_back(emb__spawn_distribution_index(&work, &walk, i, false));
    restarted.push_back(emb__spawn_distribution_index(&work, &again, i, true));
  }
  // Location a goes on from 7 with two particles and b from 12 with three. With restart, each run
  // counts from 0 again.
  EXPECT_EQ(continued, (std::vector<uint32_t>{7, 8, 12, 13, 14}));
  EXPECT_EQ(restarted, (std::vector<uint32_t>{0, 1, 0, 1, 2}));
  // Without runs the emitter's own count goes on.
  work.run_count = 0;
  emb_run_index_walk none{0, 0};
  // 40 spawned before plus particle 3; with restart only the 3 remains.
  EXPECT_EQ(emb__spawn_distribution_index(&work, &none, 3, false), 43u);
  EXPECT_EQ(emb__spawn_distribution_index(&work, &none, 3, true), 3u);
}

}  // namespace
