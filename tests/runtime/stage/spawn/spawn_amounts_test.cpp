// Spawn amounts: the count per tick from the rate and the accumulator, single
// shots and decays, the area scale of spawn ratios, the split over user
// spawn locations, GPU ring room and bank reservations.
#include "runtime/stage/tick_fixture.h"

#include <cmath>

namespace {

// Checks how many particles an emitter spawns and where they go, at two levels. The tests on
// TickTest mostly add an effect to a seeded stage, run emb_UpdateStage at 60 ticks a second and
// read the bank's particle count. The tests on SpawnSetUp skip the update: Prepare builds one
// emitter with its location runs and work item by hand, and Spawn then calls
// emb__spawn_ring_particles on them. The runs, the emitter's accumulator and its bank persist
// between Spawn calls, so the order of calls within a test matters.
constexpr double kTick = 1000.0 / 60.0;

// Particles an effect's first emitter has after each tick.
// (0 once the emitter has been released).
std::vector<uint32_t> Counts(TickTest &, emb_stage *stage, uint32_t handle, int ticks) {
  std::vector<uint32_t> out;
  // The low 16 bits of the handle index the effect. The emitter's index is taken before the first
  // tick, so the counts do not depend on the effect's lists afterwards.
  const uint32_t emitter = stage->effects[handle & 0xFFFF].emitter_lists[stage->effect_list][0];
  for (int t = 0; t < ticks; ++t) {
    emb_UpdateStage(stage, kTick);
    const emb_emitter_instance &e = stage->emitters[emitter];
    // Checks for a released bank first, because EMB_NO_INDEX must not be used to index the banks.
    out.push_back(e.bank == EMB_NO_INDEX ? 0u : stage->particle_banks.banks[e.bank].count);
  }
  return out;
}

TEST_F(TickTest, TheRateAndAccumulatorGiveTheCountPerTick) {
  // The totals are the running sum rounded up. At 90 a second a tick adds 1.5: 1.5, 3, 4.5, 6,
  // 7.5, 9 becomes 2, 3, 5, 6, 8, 9. The fraction has to be carried over; rounding each tick by
  // itself would give 2, 4, 6.
  struct Case {
    float per_second;
    std::vector<uint32_t> totals;  // particles after each tick
  };
  const Case cases[] = {
      // Half a particle a tick: the first one comes in the first tick.
      {30.0f, {1, 1, 2, 2, 3, 3}}, {60.0f, {1, 2, 3, 4, 5, 6}}, {90.0f, {2, 3, 5, 6, 8, 9}},
      {20.0f, {1, 1, 1, 2, 2, 2}}, {0.0f, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    emb_stage *stage = Seeded();
    const uint32_t handle = emb__add_effect_to_stage(stage, Still("E", 1, c.per_second));
    ASSERT_NE(handle, EMB_NO_INDEX);
    EXPECT_EQ(Counts(*this, stage, handle, 6), c.totals) << c.per_second;
  }
}

TEST_F(TickTest, TheGlobalAmountAndVariationScaleTheRate) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("E", 1, 60.0f);
  Constant(effect->core.graph_set_index, embEffectGraph_global_amount, 3.0f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  // 60 a second is 1 per tick, times the global amount of 3.
  EXPECT_EQ(Counts(*this, stage, handle, 4), (std::vector<uint32_t>{3, 6, 9, 12}));

  // A variation v adds between v and 1 per second, never less than 1.
  emb_stage *other = Seeded();
  emb_effect_descriptor *varied = Still("V", 1, 0.0f);
  Constant(varied->children[0]->core.graph_set_index, embEmitterGraph_variation_amount, 600.0f);
  const uint32_t h = emb__add_effect_to_stage(other, varied);
  const std::vector<uint32_t> counts = Counts(*this, other, h, 10);
  // At the lowest rate of 1 per second, ten ticks add up to 1/6, which still rounds up to one
  // particle. At 600 per second they add up to 100, and the bound leaves one more for rounding.
  EXPECT_GE(counts.back(), 1u);
  EXPECT_LE(counts.back(), 101u);
}

TEST_F(TickTest, SingleShotsSpawnOnceAndDecaysRunOut) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("Burst", 1, 0.0f);
  emb_effect_descriptor *e = effect->children[0];
  e->property_flags |= embPropertyFlag_single;
  ControlsOf(e).spawn_amount = 25;
  ControlsOf(e).spawn_amount_variation = 0;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  // The whole burst comes in the first tick and the total then stays the same, as the amount is
  // not repeated.
  EXPECT_EQ(Counts(*this, stage, handle, 4), (std::vector<uint32_t>{25, 25, 25, 25}));
  EXPECT_NE(Emitters(stage, handle)[0]->state_flags & embEmitterState_done, 0u);

  emb_stage *decaying = Seeded();
  emb_effect_descriptor *slow = Still("Slow", 1, 0.0f);
  emb_effect_descriptor *d = slow->children[0];
  d->property_flags |= embPropertyFlag_single;
  ControlsOf(d).spawn_amount = 10;
  ControlsOf(d).single_decay_amount = 60;
  ControlsOf(d).single_decay_time = 100.0f;
  ControlsOf(d).single_decay_shape = 0.0f;
  const uint32_t h = emb__add_effect_to_stage(decaying, slow);
  const std::vector<uint32_t> counts = Counts(*this, decaying, h, 12);
  // The whole amount at once, then the decay's 60 over its 100 ms.
  EXPECT_GE(counts[0], 10u);
  // Six ticks last 100 ms, so by the seventh, at index 6, the decay is over and the total is 10 +
  // 60 = 70. The check on the first tick is only a lower bound because that tick may already
  // include part of the decay.
  EXPECT_EQ(counts[6], 70u);
  EXPECT_EQ(counts[11], 70u) << "nothing after the decay time";
  EXPECT_NE(Emitters(decaying, h)[0]->state_flags & embEmitterState_done, 0u);
}

TEST_F(TickTest, AreaScaleOfSpawnRatios) {
  emb_stage *stage = Seeded();
  const uint32_t handle = emb__add_effect_to_stage(stage, Still("E"));
  emb_emitter_instance *e = Emitters(stage, handle)[0];
  struct Case {
    uint32_t type;
    float w, h, d;
    float scale;
  };
  // A line scales by its height over 100: 200 / 100 = 2. The volume shapes use the product over
  // 50: 10 * 10 * 5 / 50 = 10. The disc leaves out its height, so the 99 has no effect and 10 * 5
  // / 50 = 1. A point has no extent to scale by and stays at 1.
  const Case cases[] = {
      {embEmissionType_line, 1, 200, 1, 2.0f},  // doubles the amount
      {embEmissionType_line, 1, 0, 1, 0.0f},  // not clamped
      {embEmissionType_area, 10, 10, 5, 10.0f},
      {embEmissionType_ellipse, 0, 0, 0, 0.001f / 50.0f},  // clamped to 0.1 each
      {embEmissionType_disc, 10, 99, 5, 1.0f},
      {embEmissionType_bitmap, 10, 1, 5, 1.0f},  // no spawn map: factor 1
      {embEmissionType_point, 10, 10, 10, 1.0f},
  };
  e->emitter_flags |= embEmitterFlag_use_spawn_ratio;
  for (const Case &c : cases) {
    e->shape_size[0] = c.w;
    e->shape_size[1] = c.h;
    e->shape_size[2] = c.d;
    EXPECT_FLOAT_EQ(emb__spawn_area_scale(e, c.type), c.scale) << c.type;
  }
  e->emitter_flags &= ~uint32_t(embEmitterFlag_use_spawn_ratio);
  // The last row left a height of 10, which would give 0.1 with the flag set; without it the size
  // is ignored.
  EXPECT_EQ(emb__spawn_area_scale(e, embEmissionType_line), 1.0f);
}

// Direct set-up of one emitter's spawn with the stage's location runs.
class SpawnSetUp : public TickTest {
 protected:
  // May be called again within a test, and then starts over with a new stage. A failed ASSERT in
  // here returns from Prepare only, not from the calling test.
  void Prepare(uint32_t runs, float weight_each) {
    stage = Seeded();
    emb_effect_descriptor *effect = Still("E");
    // Set before the effect is added, so that the instance is created with a location store, which
    // is checked below.
    effect->effect_flags |= embEffectFlag_user_spawn_locations;
    handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    emitter = Emitters(stage, handle)[0];
    store = Instance(stage, handle).store;
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->runtime.resize(runs));
    // Drops earlier runs so that the indices from 0 to runs - 1 are exactly the ones added here.
    stage->location_runs.clear();
    for (uint32_t i = 0; i < runs; ++i) {
      store->runtime[i] = {};
      store->runtime[i].rotation = emb_identity_packed_rotation;
      store->runtime[i].generation = 1;
      ASSERT_NE(stage->location_runs.push_back({i, 0, weight_each, 0, {0, 0, 0}}), nullptr);
    }
    work = {};
    work.stage = stage;
    work.emitter = uint32_t(emitter - stage->emitters.data);
    work.store = store;
    work.first_run = 0;
    // One past the last run; an equal first_run and run_end means that there are no locations.
    work.run_end = runs;
    // The largest value stands for no limit on the ring room.
    work.gpu_room = UINT32_MAX;
    // Normally the update sets the tick length; it is not run here, so both units are filled in
    // and have to agree.
    stage->tick_ms = kTick;
    stage->tick_seconds = kTick / 1000.0;
  }
  // amount is how many particles the emitter wants and requested how many were reserved, which
  // caps the result. Most callers reserve one more than the amount, so that the cap does not
  // interfere with what they check.
  uint32_t Spawn(double amount, uint32_t requested) {
    emitter->amount = amount;
    work.requested = requested;
    emb__spawn_ring_particles(stage, &work);
    // Nothing here consumes the posted spawns, so they are cleared to keep one call from adding to
    // the next.
    stage->spawns_to_post.clear();
    return work.spawned;
  }
  void TearDown() override {
    // The stage is null when Prepare has not run. The hand-made runs are removed before the base
    // class tears down.
    if (stage) stage->location_runs.clear();
    TickTest::TearDown();
  }

  emb_stage *stage = nullptr;
  uint32_t handle = EMB_NO_INDEX;
  emb_emitter_instance *emitter = nullptr;
  emb_spawn_location_store *store = nullptr;
  emb_spawn_work work = {};
};

TEST_F(SpawnSetUp, EqualRunsShareTheParticlesByDither) {
  Prepare(3, 1.0f);
  EXPECT_EQ(Spawn(10.0, 11), 10u);
  ASSERT_EQ(work.run_count, 3u);
  uint32_t total = 0, fours = 0;
  // 10 / 3 is 3.33, so each run gets 3 or 4. Only 3 + 3 + 4 adds up to 10, which is why exactly
  // one four is expected; which run gets it is left open.
  for (uint32_t r = 0; r < 3; ++r) {
    const uint32_t c = stage->location_runs[r].count;
    EXPECT_TRUE(c == 3 || c == 4) << c;
    fours += c == 4;
    total += c;
  }
  EXPECT_EQ(total, 10u);
  EXPECT_EQ(fours, 1u);
  EXPECT_EQ(Bank(stage, emitter).count, 10u);
  EXPECT_EQ(work.ring_offset, 0u);
}

TEST_F(SpawnSetUp, RunsWithoutParticlesAreDroppedAndUnweightedRunsGoFirst) {
  Prepare(4, 1.0f);
  EXPECT_EQ(Spawn(2.0, 3), 2u);
  EXPECT_EQ(work.run_count, 2u) << "two particles reach two of the four locations";
  // The runs that received particles are moved to the front, so the first run_count entries hold
  // the full amount.
  EXPECT_EQ(stage->location_runs[0].count + stage->location_runs[1].count, 2u);

  // With all weights at 0 there is no share to compute, so everything goes to the first run
  // instead of being divided by a zero sum.
  Prepare(3, 0.0f);
  EXPECT_EQ(Spawn(5.0, 6), 5u);
  ASSERT_EQ(work.run_count, 1u);
  EXPECT_EQ(stage->location_runs[0].location, 0u);
  EXPECT_EQ(stage->location_runs[0].count, 5u);
}

TEST_F(SpawnSetUp, LocationRunsAreOffsetByTheEmitterDelta) {
  Prepare(2, 1.0f);
  emitter->location_delta[0] = 1.5f;
  EXPECT_EQ(Spawn(4.0, 5), 4u);
  // Loops up to run_count because only the remaining runs are meaningful after the spawn.
  for (uint32_t r = 0; r < work.run_count; ++r) EXPECT_FLOAT_EQ(stage->location_runs[r].offset[0], 1.5f);
}

TEST_F(SpawnSetUp, TheCountStaysWithinTheReservationAndTheRingRoom) {
  Prepare(1, 1.0f);
  EXPECT_EQ(Spawn(10.0, 4), 4u) << "never more than was reserved";
  // The 6 particles that did not fit are dropped, not carried over, so a short reservation does
  // not cause a burst later.
  EXPECT_EQ(emitter->accumulator, 0.0);
  work.gpu_room = 3;
  EXPECT_EQ(Spawn(10.0, 11), 3u) << "a GPU ring takes only what it has room for";
  work.gpu_room = UINT32_MAX;
  // Read just before the next spawn, since the two spawns above have already put particles into
  // the bank.
  const uint32_t before = Bank(stage, emitter).count;
  EXPECT_EQ(Spawn(10.0, 11), 10u);
  EXPECT_EQ(work.ring_offset, before) << "new particles follow the live ones";
  EXPECT_EQ(Bank(stage, emitter).count, before + 10);
  EXPECT_GE(Bank(stage, emitter).capacity, before + 10) << "the bank grew for them";
  // The counter belongs to the first particle of this batch: spawn_total already includes the 10
  // new ones, so they are taken off again. Adding a multiple of the emitter's index, wrapping in
  // 32 bits, sets emitters apart.
  EXPECT_EQ(work.uid_counter, emitter->spawn_total - 10 + work.emitter * 0x9E3779B9u);

  work.run_end = work.first_run;  // spawning at locations, but none is there
  EXPECT_EQ(Spawn(10.0, 11), 0u);
}

TEST_F(SpawnSetUp, DoneEmittersAndSpawningSwitchedOffSpawnNothing) {
  Prepare(1, 1.0f);
  emitter->state_flags |= embEmitterState_done;
  EXPECT_EQ(Spawn(10.0, 11), 0u);
  // The flag is cleared again so that the next result of 0 comes from the amount alone, despite 11
  // reserved places.
  emitter->state_flags &= ~uint32_t(embEmitterState_done);
  EXPECT_EQ(Spawn(0.0, 11), 0u);
}

TEST_F(TickTest, SpawningSwitchedOffStopsEveryEmitter) {
  emb_stage *stage = Seeded();
  const uint32_t handle = emb__add_effect_to_stage(stage, Still("E", 2, 120.0f));
  stage->flags |= embStageFlag_spawning_disabled;
  for (int t = 0; t < 5; ++t) emb_UpdateStage(stage, kTick);
  EXPECT_EQ(Particles(stage, handle), 0u);
  EXPECT_TRUE(Live(stage, handle)) << "its emitters still want to spawn";
  stage->flags &= ~uint32_t(embStageFlag_spawning_disabled);
  emb_UpdateStage(stage, kTick);
  // Two emitters at 120 a second give 2 particles each per tick, so 4 in all. The five ticks
  // without spawning leave no backlog, which would have made it 24.
  EXPECT_EQ(Particles(stage, handle), 4u);
}

}  // namespace

namespace {

// A rotating path launches its slots one stagger after another; the amount
// follows the share of launched slots.
TEST_F(TickTest, PathSlotsShareTheAmount) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("Paths");
  emb_effect_descriptor *e = effect->children[0];
  ControlsOf(e).emission_type = embEmissionType_path;
  emb_emitter_path &path = library->emitter_paths[e->core.path_index];
  path.rotation_range = 1.0f;
  path.maximum_active_paths = 4;
  path.maximum_path_cycles = 0;
  // Slots start 100 ms apart, so the last of the four starts at 300 ms. A lifetime of 1000 ms
  // keeps the first one from ending during the test.
  path.rotation_stagger = 100.0f;
  path.rotation_lifetime = 1000.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  // Marks the emitter as using path slots, set by hand because this test calls the function
  // directly.
  emitter->state_flags |= 0x8000000u;
  emb_spawn_work work = {};
  work.stage = stage;
  work.emitter = uint32_t(emitter - stage->emitters.data);
  stage->tick_ms = 50.0;
  // Each call also advances the schedule by tick_ms, so the calls cannot be reordered or repeated
  // freely. One launched slot of four gives 8 * 1 / 4 = 2.
  EXPECT_DOUBLE_EQ(emb__path_slot_spawn_amount(stage, &work, emitter, 8.0), 2.0);  // 50 ms: slot 0
  EXPECT_DOUBLE_EQ(emb__path_slot_spawn_amount(stage, &work, emitter, 8.0), 4.0);  // 100 ms: slots 0, 1
  // These four calls take the schedule from 100 ms to 300 ms; the check after them runs at 350 ms.
  for (int t = 0; t < 4; ++t) emb__path_slot_spawn_amount(stage, &work, emitter, 8.0);
  EXPECT_DOUBLE_EQ(emb__path_slot_spawn_amount(stage, &work, emitter, 8.0), 8.0) << "all four by 300 ms";

  // Without path slots the schedule runs but the amount stays whole.
  emitter->state_flags &= ~0x8000000u;
  EXPECT_DOUBLE_EQ(emb__path_slot_spawn_amount(stage, &work, emitter, 8.0), 8.0);
}

}  // namespace

namespace {

// An Other Emitter single shot fires once per source particle: new sources
// fire in the tick after they appear, old ones never again.
TEST_F(TickTest, OtherEmitterShotsFireOncePerSourceParticle) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = SingleShotSparks();
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  const std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  // Checked before the comparison below, as two emitters without a capture bank would also compare
  // equal.
  ASSERT_NE(emitters[1]->capture_bank, EMB_NO_INDEX);
  ASSERT_EQ(emitters[1]->capture_bank, emitters[0]->capture_bank);
  std::vector<uint32_t> sparks;
  for (int t = 0; t < 4; ++t) {
    emb_UpdateStage(stage, kTick);
    sparks.push_back(Bank(stage, emitters[1]).count);
  }
  // Tick 1 spawns the sources, tick 2 their sparks, later ticks nothing new.
  EXPECT_EQ(sparks, (std::vector<uint32_t>{0, 6, 6, 6}));
  EXPECT_EQ(Bank(stage, emitters[0]).count, 3u);
  // An ordinary single shot is done after its burst. This one has to stay open, or sources that
  // appear later would get no sparks.
  EXPECT_EQ(emitters[1]->state_flags & embEmitterState_done, 0u) << "more sources may come";
}

}  // namespace
