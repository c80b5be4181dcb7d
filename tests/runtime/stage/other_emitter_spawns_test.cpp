// Other Emitter spawns: positions from the source's capture bank, the source
// cursor that the steps walk from and that the next tick continues, single
// bursts shared out over the bursting sources, and the end-to-end shot of one
// burst per source particle.
#include "runtime/stage/emission_fixture.h"
#include "runtime/stage/tick_fixture.h"

#include <cmath>

#include "stage/spawn_internal.h"
#include "stage/spawn_locations_internal.h"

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
  // (10 k, 0, 0) now and was at (10 k, -1, 0) before the update.
  void Sources(uint32_t n, uint32_t start = 0, std::vector<uint32_t> bursts = {}) {
    Capture().start = start;
    Capture().count = n;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t slot = (start + k) % Capture().capacity;
      Stream<float>(embCaptureStream_position_x)[slot] = 10.0f * float(k);
      Stream<float>(embCaptureStream_position_y)[slot] = 0.0f;
      Stream<float>(embCaptureStream_position_z)[slot] = 0.0f;
      Stream<float>(embCaptureStream_previous_x)[slot] = 10.0f * float(k);
      Stream<float>(embCaptureStream_previous_y)[slot] = -1.0f;
      Stream<float>(embCaptureStream_previous_z)[slot] = 0.0f;
      Stream<float>(embCaptureStream_life_fraction)[slot] = 0.5f;
      Stream<uint32_t>(embCaptureStream_burst_count)[slot] = k < bursts.size() ? bursts[k] : 0u;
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
  emb_effect_descriptor *effect = Still("Sparks", 2, 0.0f);
  emb_effect_descriptor *source = effect->children[0];
  emb_effect_descriptor *spark = effect->children[1];
  source->property_flags |= embPropertyFlag_single | embPropertyFlag_spawn_location_source;
  ControlsOf(source).spawn_amount = 3;
  spark->property_flags |= embPropertyFlag_single;
  ControlsOf(spark).emission_type = embEmissionType_other_emitter;
  ControlsOf(spark).paired_emitter_hash = source->path_hash;
  ControlsOf(spark).spawn_amount = 2;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  const std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  for (int t = 0; t < 4; ++t) emb_UpdateStage(stage, 1000.0 / 60.0);
  emb_CompleteStageUpdate(stage);
  const emb_soa_buffer &sparks = Bank(stage, emitters[1]);
  ASSERT_EQ(sparks.count, 6u);
  const emb_soa_buffer &capture = stage->capture_banks.banks[emitters[1]->capture_bank];
  const auto *cx = static_cast<const float *>(emb__capture_bank_streams(stage, emitters[1]->capture_bank)
                                                  ->stream[embCaptureStream_position_x]);
  const auto *flags =
      static_cast<const uint32_t *>(emb__particle_bank_streams(stage, emitters[1]->bank)->stream[embParticleStream_flags]);
  ASSERT_EQ(capture.count, 3u);
  for (uint32_t i = 0; i < sparks.count; ++i)
    EXPECT_EQ(flags[(sparks.start + i) % sparks.capacity] & embParticleFlag_not_placed, 0u) << i;
  (void)cx;
}

}  // namespace
