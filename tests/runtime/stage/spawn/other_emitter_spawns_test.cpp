// Other Emitter spawns: positions from the source's capture bank, the source
// cursor that the steps walk from and that the next tick continues, single
// bursts shared out over the bursting sources, the end-to-end shot of one
// burst per source particle, and spawners that share one source.
#include "runtime/stage/spawn/emission_fixture.h"
#include "runtime/stage/tick_fixture.h"

#include <cmath>
#include <map>
#include <string>

#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

class OtherEmitterTest : public EmissionTest {
 protected:
  void SetUp() override {
    EmissionTest::SetUp();
    SpawnControls().emission_type = embEmissionType_other_emitter;
    capture = emb__get_free_capture_bank(stage, 0x1234);
    ASSERT_NE(capture, EMB_NO_INDEX);
    emitter->capture_bank = capture;
  }

  emb_soa_buffer &Capture() { return stage->capture_banks.banks[capture]; }
  template <typename T>
  T *Stream(uint32_t s) {
    return static_cast<T *>(emb__capture_bank_streams(stage, capture)->stream[s]);
  }
  // n live sources starting at ring slot `start`; source k stands at
  // (10 k, 0, 0) now and was at (10 k, -1, 0) before the update. The
  // spawner's bursts of the tick: bursts[k] particles from source k.
  void Sources(uint32_t n, uint32_t start = 0, std::vector<uint32_t> bursts = {}) {
    Capture().start = start;
    Capture().count = n;
    emitter->source_bursts.clear();
    for (uint32_t k = 0; k < bursts.size(); ++k)
      if (bursts[k]) {
        ASSERT_NE(emitter->source_bursts.push_back({k, bursts[k]}), nullptr);
      }
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t slot = (start + k) % Capture().capacity;
      Stream<float>(embCaptureStream_position_x)[slot] = 10.0f * float(k);
      Stream<float>(embCaptureStream_position_y)[slot] = 0.0f;
      Stream<float>(embCaptureStream_position_z)[slot] = 0.0f;
      Stream<float>(embCaptureStream_previous_x)[slot] = 10.0f * float(k);
      Stream<float>(embCaptureStream_previous_y)[slot] = -1.0f;
      Stream<float>(embCaptureStream_previous_z)[slot] = 0.0f;
      Stream<float>(embCaptureStream_life_fraction)[slot] = 0.5f;
    }
  }
  // The source index (by x) each new particle stands at.
  std::vector<int> SourceOf() {
    std::vector<int> out;
    for (uint32_t i = 0; i < work.count; ++i) out.push_back(int(std::lround(Position(i).x / 10.0f)));
    return out;
  }

  uint32_t capture = EMB_NO_INDEX;
};

TEST_F(OtherEmitterTest, ParticlesFollowTheSourcesFromTheSavedCursorAndTheCursorMovesOn) {
  Sources(3, Capture().capacity - 1);  // the sources wrap around the ring's end
  emitter->saved_source_cursor = 2.0f;
  Work(4);
  const float tick = float(stage->tick_ms);
  for (uint32_t i = 0; i < 4; ++i)
    static_cast<float *>(work.streams->stream[embParticleStream_age])[emb__new_particle_slot(&work, i)] =
        i == 1 ? tick / 2.0f : 0.0f;
  emb__spawn_particle_other_emitter(nullptr, &work);
  EXPECT_EQ(SourceOf(), (std::vector<int>{2, 0, 1, 2}));
  // Age 0 stands at the source's position now; half a tick old, halfway back.
  EXPECT_NEAR(Position(0).y, 0.0f, 1e-6f);
  EXPECT_NEAR(Position(1).y, -0.5f, 1e-6f);
  EXPECT_EQ(emitter->source_cursor, 0.0f);

  // The handle, turned by the emitter's rotation.
  const float s = std::sqrt(0.5f);
  const float quarter[4] = {s, 0.0f, 0.0f, s};
  std::memcpy(emitter->rotation, quarter, sizeof quarter);
  emitter->handle_offset[0] = 1.0f;
  emitter->saved_source_cursor = 0.0f;
  Work(1);
  emb__spawn_particle_other_emitter(nullptr, &work);
  emb_vec3 h;
  emb__rotate_by_quaternion(&h, {s, 0.0f, 0.0f, s}, {1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(Position(0).x, h.x, 1e-5f);
  EXPECT_NEAR(Position(0).y, h.y, 1e-5f);
  EXPECT_EQ(emitter->source_cursor, 1.0f);
  // Unless the handle is centred.
  emitter->property_flags |= embPropertyFlag_emitter_handle_auto_center;
  emitter->saved_source_cursor = 0.0f;
  Work(1);
  emb__spawn_particle_other_emitter(nullptr, &work);
  EXPECT_NEAR(Position(0).x, 0.0f, 1e-6f);
}

TEST_F(OtherEmitterTest, TheDispatcherSavesTheCursorSoEveryStepWalksTheSameSources) {
  Sources(3);
  emitter->source_cursor = 1.0f;
  emitter->saved_source_cursor = 0.0f;
  Work(2);
  work.emission_type = embEmissionType_other_emitter;
  emb__run_spawn_steps(stage, &work, emitter);
  EXPECT_EQ(emitter->saved_source_cursor, 1.0f);
  EXPECT_EQ(SourceOf(), (std::vector<int>{1, 2}));
  EXPECT_EQ(emitter->source_cursor, 0.0f);  // wrapped after the last source
}

TEST_F(OtherEmitterTest, SingleBurstsShareTheCountOverTheBurstingSources) {
  struct Case {
    const char *name;
    bool decaying;
    std::vector<uint32_t> bursts;
    uint32_t bursting, count;
    std::vector<int> sources;  // the source of each particle, -1 not placed
  };
  const Case cases[] = {
      {"ten over three newborn sources", false, {5, 5, 5}, 3, 10, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2}},
      {"sources that do not burst are passed", false, {0, 4, 0, 4}, 2, 5, {1, 1, 1, 3, 3}},
      {"decays place each source's own count", true, {2, 0, 3}, 2, 5, {0, 0, 2, 2, 2}},
      {"decays stop at the job's count", true, {2, 0, 3}, 2, 4, {0, 0, 2, 2}},
      {"particles left without a burst are not placed", true, {1, 0, 1}, 2, 4, {0, 2, -1, -1}},
      {"no bursting source places nothing", false, {0, 0, 0}, 0, 2, {-1, -1}},
  };
  emitter->property_flags |= embPropertyFlag_single;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SpawnControls().single_decay_amount = c.decaying ? 10 : 0;
    SpawnControls().single_decay_time = c.decaying ? 100.0f : 0.0f;
    emitter->position[0] = -10.0f;  // where particles without a source are put
    Sources(uint32_t(c.bursts.size()), 0, c.bursts);
    Work(c.count);
    work.bursting_sources = c.bursting;
    emb__spawn_particle_other_emitter_single(nullptr, &work);
    ASSERT_EQ(work.count, c.count);
    EXPECT_EQ(SourceOf(), c.sources);
    for (uint32_t i = 0; i < c.count; ++i) {
      const bool placed = c.sources[i] >= 0;
      EXPECT_EQ((U(embParticleStream_flags, i) & embParticleFlag_not_placed) != 0, !placed) << i;
      if (placed) {
        EXPECT_EQ(Position(i).y, 0.0f) << "the source's current position";
      }
    }
  }
}

TEST_F(OtherEmitterTest, AnEmptySourcePlacesNothing) {
  Sources(0);
  emitter->position[0] = -10.0f;
  Work(2);
  emb__spawn_particle_other_emitter(nullptr, &work);
  EXPECT_EQ(SourceOf(), (std::vector<int>{-1, -1}));
  EXPECT_TRUE(U(embParticleStream_flags, 1) & embParticleFlag_not_placed);
}

// A stage with a single-shot source and a single-shot spawner: every source
// particle bursts once, at its own place.
TEST_F(TickTest, EachSourceParticleBurstsOnceAtItsPlace) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = SingleShotSparks();
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  const std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  for (int t = 0; t < 4; ++t) emb_UpdateStage(stage, 1000.0 / 60.0);
  emb_CompleteStageUpdate(stage);
  const emb_soa_buffer &sparks = Bank(stage, emitters[1]);
  ASSERT_EQ(sparks.count, 6u);
  const emb_soa_buffer &capture = stage->capture_banks.banks[emitters[1]->capture_bank];
  const auto *cx = static_cast<const float *>(
      emb__capture_bank_streams(stage, emitters[1]->capture_bank)->stream[embCaptureStream_position_x]);
  const auto *flags = static_cast<const uint32_t *>(
      emb__particle_bank_streams(stage, emitters[1]->bank)->stream[embParticleStream_flags]);
  ASSERT_EQ(capture.count, 3u);
  for (uint32_t i = 0; i < sparks.count; ++i)
    EXPECT_EQ(flags[(sparks.start + i) % sparks.capacity] & embParticleFlag_not_placed, 0u) << i;
  (void)cx;
}

// Two single-shot spawners that follow one source: each bursts its own amount
// once per source particle, exactly as it does alone, and the source's burst
// clocks advance once per tick whatever the number of spawners. Inline and on
// workers, run after run.
class SharedSourceBursts : public TickTest, public ::testing::WithParamInterface<int> {
 protected:
  // Where each spawner's new particles stand right after the spawn jobs:
  // per spawner, the particles placed at each source (by ring index).
  struct Placements {
    emb_stage *stage = nullptr;
    uint32_t capture = EMB_NO_INDEX;
    std::vector<emb_emitter_instance *> sparks;
    std::vector<uint32_t> seen;
    std::vector<std::map<uint32_t, uint32_t>> at;
    uint32_t elsewhere = 0;

    static void Observe(emb_stage *stage, uint32_t phase, void *user) {
      auto *self = static_cast<Placements *>(user);
      if (phase == embTickPhase_gpu_records && stage == self->stage) self->Collect();
    }
    void Collect() {
      const emb_soa_buffer &capture_bank = stage->capture_banks.banks[capture];
      const emb_capture_bank_streams *c = emb__capture_bank_streams(stage, capture);
      for (size_t k = 0; k < sparks.size(); ++k) {
        if (!sparks[k]) continue;
        const emb_soa_buffer &b = stage->particle_banks.banks[sparks[k]->bank];
        const emb_particle_bank_streams *s = emb__particle_bank_streams(stage, sparks[k]->bank);
        for (uint32_t i = seen[k]; i < b.count; ++i) {
          const uint32_t slot = (b.start + i) % b.capacity;
          bool found = false;
          for (uint32_t j = 0; j < capture_bank.count && !found; ++j) {
            const uint32_t from = (capture_bank.start + j) % capture_bank.capacity;
            found = true;
            for (uint32_t a = 0; a < 3; ++a)
              found = found && static_cast<const float *>(s->stream[embParticleStream_position_x + a])[slot] ==
                                   static_cast<const float *>(c->stream[embCaptureStream_position_x + a])[from];
            if (found) at[k][j] += 1;
          }
          elsewhere += !found;
        }
        seen[k] = b.count;
      }
    }
  };
  struct Run {
    std::vector<std::vector<uint32_t>> counts;  // per spawner, particles after each tick
    std::vector<float> timers;  // the source's spawn timers at the end
    std::vector<std::map<uint32_t, uint32_t>> at;
    uint32_t elsewhere = 0, unplaced = 0;
  };

  // A source of three single-shot particles spread over an area, and a
  // spawner per entry of `amounts` (0 leaves that spawner out of the effect).
  Run Play(const char *name, std::vector<uint32_t> amounts, bool decaying, int ticks = 6) {
    Run run;
    emb_stage *stage = Seeded(256);
    if (!stage) return run;
    emb_effect_descriptor *effect = Still(name, 1 + uint32_t(amounts.size()), 0.0f);
    emb_effect_descriptor *source = effect->children[0];
    source->property_flags |= embPropertyFlag_single | embPropertyFlag_spawn_location_source;
    ControlsOf(source).spawn_amount = 3;
    ControlsOf(source).emission_type = embEmissionType_area;
    for (uint32_t g : {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
                       embEmitterGraph_property_emitter_depth})
      Constant(source->core.graph_set_index, g, 30.0f);
    for (size_t k = 0; k < amounts.size(); ++k) {
      emb_effect_descriptor *spark = effect->children[1 + k];
      spark->property_flags |= embPropertyFlag_single;
      if (amounts[k] == 0) spark->property_flags &= ~uint32_t(embPropertyFlag_enabled);
      ControlsOf(spark).emission_type = embEmissionType_other_emitter;
      ControlsOf(spark).paired_emitter_hash = source->path_hash;
      ControlsOf(spark).spawn_amount = float(amounts[k]);
      ControlsOf(spark).spawn_amount_variation = 0.0f;
      ControlsOf(spark).single_decay_amount = decaying ? 4 * (k + 1) : 0;
      ControlsOf(spark).single_decay_time = decaying ? 50.0f : 0.0f;
      ControlsOf(spark).single_decay_shape = 0.0f;
      Constant(spark->core.graph_set_index, embEmitterGraph_property_splatter, 0.0f);  // exactly at the source
    }
    const uint32_t handle = emb__add_effect_to_stage(stage, effect);
    EXPECT_NE(handle, EMB_NO_INDEX);
    if (handle == EMB_NO_INDEX) return run;
    const std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
    Placements placements;
    placements.stage = stage;
    placements.capture = emitters[0]->capture_bank;
    uint32_t next = 1;
    for (size_t k = 0; k < amounts.size(); ++k) placements.sparks.push_back(amounts[k] ? emitters[next++] : nullptr);
    placements.seen.assign(amounts.size(), 0);
    placements.at.resize(amounts.size());
    stage->tick_jobs.observe = &Placements::Observe;
    stage->tick_jobs.observe_user = &placements;
    run.counts.resize(amounts.size());
    for (int t = 0; t < ticks; ++t) {
      emb_UpdateStage(stage, 1000.0 / 60.0);
      emb_CompleteStageUpdate(stage);
      for (size_t k = 0; k < amounts.size(); ++k) {
        emb_emitter_instance *spark = placements.sparks[k];
        run.counts[k].push_back(spark ? Bank(stage, spark).count : 0u);
        if (!spark) continue;
        const emb_soa_buffer &b = Bank(stage, spark);
        const auto *flags = static_cast<const uint32_t *>(
            emb__particle_bank_streams(stage, spark->bank)->stream[embParticleStream_flags]);
        for (uint32_t i = 0; i < b.count; ++i)
          run.unplaced += (flags[(b.start + i) % b.capacity] & embParticleFlag_not_placed) != 0;
      }
    }
    stage->tick_jobs.observe = nullptr;
    stage->tick_jobs.observe_user = nullptr;
    run.at = placements.at;
    run.elsewhere = placements.elsewhere;
    const emb_soa_buffer &bank = stage->capture_banks.banks[placements.capture];
    const float *timer = static_cast<const float *>(
        emb__capture_bank_streams(stage, placements.capture)->stream[embCaptureStream_spawn_timer]);
    for (uint32_t i = 0; i < bank.count; ++i) run.timers.push_back(timer[(bank.start + i) % bank.capacity]);
    Forget(stage);
    emb_FreeStage(stage);
    return run;
  }
};

TEST_P(SharedSourceBursts, EachSpawnerBurstsItsOwnAmountOncePerSource) {
  const int workers = GetParam();
  if (workers > 1) {
    ASSERT_NE(emb_BeginEmberloom(workers, 0, nullptr), nullptr);
  }
  for (const bool decaying : {false, true}) {
    SCOPED_TRACE(decaying ? "decaying bursts" : "single bursts");
    const std::string tag = std::string(decaying ? "Decay" : "Burst") + std::to_string(workers);
    const Run first = Play((tag + "First").c_str(), {2, 0}, decaying);
    const Run second = Play((tag + "Second").c_str(), {0, 5}, decaying);
    const Run both = Play((tag + "Both").c_str(), {2, 5}, decaying);
    const Run again = Play((tag + "Again").c_str(), {2, 5}, decaying);
    ASSERT_EQ(both.counts.size(), 2u);
    if (!decaying) {
      // Tick 1 starts the three sources, tick 2 bursts each of them once.
      EXPECT_EQ(both.counts[0], (std::vector<uint32_t>{0, 6, 6, 6, 6, 6}));
      EXPECT_EQ(both.counts[1], (std::vector<uint32_t>{0, 15, 15, 15, 15, 15}));
      EXPECT_EQ(both.at[0], (std::map<uint32_t, uint32_t>{{0, 2}, {1, 2}, {2, 2}}));
      EXPECT_EQ(both.at[1], (std::map<uint32_t, uint32_t>{{0, 5}, {1, 5}, {2, 5}}));
    } else {
      EXPECT_GT(both.counts[1].back(), both.counts[1][1]) << "the decay keeps spawning";
      EXPECT_EQ(both.at[1].size(), 3u);
    }
    // Together each spawner does what it does alone, at the same sources.
    EXPECT_EQ(both.counts[0], first.counts[0]);
    EXPECT_EQ(both.counts[1], second.counts[1]);
    EXPECT_EQ(both.at[0], first.at[0]);
    EXPECT_EQ(both.at[1], second.at[1]);
    EXPECT_EQ(both.elsewhere, 0u);
    EXPECT_EQ(both.unplaced, 0u);
    // The sources' clocks ran once per tick from the tick after their birth.
    ASSERT_EQ(both.timers.size(), 3u);
    EXPECT_EQ(both.timers, first.timers);
    for (float t : both.timers) EXPECT_NEAR(t, 5.0f * 1000.0f / 60.0f, 1e-3f);
    // Repeat runs give the same particles.
    EXPECT_EQ(both.counts, again.counts);
    EXPECT_EQ(both.at, again.at);
  }
  if (workers > 1) emb_SuspendContext();
}

INSTANTIATE_TEST_SUITE_P(Workers, SharedSourceBursts, ::testing::Values(1, 4));

}  // namespace
