// The age job: the four-lane ageing rules against a scalar form of them on
// random inputs, loop counts that saturate, the single-shot limit, removal
// from the front of the ring and by compaction (with the depth lists of
// ordered effects), locations that die, and a full ring that does not start
// on a group boundary being aged once per particle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/stage/control/bank_fixture.h"
#include "stage/control/control_kernels_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

struct ScalarAged {
  float age, fraction;
  uint32_t flags;
};

// The rules as they read, one particle at a time.
ScalarAged AgeReference(const emb_age_rules &r, float age, float inverse_life, uint32_t flags, bool dead,
                        bool location_kill) {
  age += r.tick_ms;
  const bool expired = age * inverse_life >= 1.0f;
  uint32_t loops = flags & 0xFF;
  if (expired && loops != 255) loops += 1;
  const bool limit = r.single_shot_limit > 0 && loops == r.single_shot_limit;
  const bool kill_at_expiry = r.kill_at_expiry || location_kill;
  if (r.single && expired && !kill_at_expiry) age = 0.0f;
  uint32_t out = (flags & ~0xFFu) | loops;
  if (dead) out |= 0x200;
  if (expired && !r.single) out |= 0x200;
  if (expired && r.single && (limit || kill_at_expiry)) out |= 0x200;
  if (r.kill_all) out |= 0x200;
  if (expired && !r.wrap_single) out |= 0x100;
  return {age, age * inverse_life, out};
}

__m128i Mask(const bool lanes[4]) {
  return _mm_setr_epi32(lanes[0] ? -1 : 0, lanes[1] ? -1 : 0, lanes[2] ? -1 : 0, lanes[3] ? -1 : 0);
}

}  // namespace

TEST(AgeLanes, MatchScalarRulesOnRandomInputs) {
  std::mt19937 rng(2112);
  std::uniform_real_distribution<float> ages(0.0f, 2000.0f), lives(5.0f, 1500.0f), unit(0.0f, 1.0f);
  const uint32_t loop_values[] = {0, 1, 2, 3, 7, 254, 255};
  for (int round = 0; round < 4000; ++round) {
    emb_age_rules rules = {};
    rules.tick_ms = unit(rng) < 0.1f ? 0.0f : ages(rng) * 0.05f;
    rules.single_shot_limit = rng() % 3 == 0 ? 0 : rng() % 6;
    rules.single = rng() & 1;
    rules.kill_at_expiry = rng() % 4 == 0;
    rules.kill_all = rng() % 8 == 0;
    rules.wrap_single = rng() % 3 == 0;
    alignas(16) float age[4], inverse[4];
    alignas(16) uint32_t flags[4];
    bool dead[4], kill[4];
    for (int l = 0; l < 4; ++l) {
      age[l] = unit(rng) < 0.1f ? 0.0f : ages(rng);
      inverse[l] = unit(rng) < 0.05f ? 0.0f : 1.0f / lives(rng);
      flags[l] = (rng() & 0x300u) | loop_values[rng() % 7] | (rng() & 0xF000u);
      dead[l] = rng() % 5 == 0;
      kill[l] = rng() % 5 == 0;
    }
    __m128 a = _mm_load_ps(age), fraction;
    __m128i f = _mm_load_si128(reinterpret_cast<const __m128i *>(flags));
    emb__age_particle_lanes(&rules, _mm_load_ps(inverse), Mask(dead), Mask(kill), &a, &fraction, &f);
    alignas(16) float got_age[4], got_fraction[4];
    alignas(16) uint32_t got_flags[4];
    _mm_store_ps(got_age, a);
    _mm_store_ps(got_fraction, fraction);
    _mm_store_si128(reinterpret_cast<__m128i *>(got_flags), f);
    for (int l = 0; l < 4; ++l) {
      const ScalarAged want = AgeReference(rules, age[l], inverse[l], flags[l], dead[l], kill[l]);
      ASSERT_EQ(got_age[l], want.age) << "round " << round << " lane " << l;
      ASSERT_EQ(got_fraction[l], want.fraction) << "round " << round << " lane " << l;
      ASSERT_EQ(got_flags[l], want.flags) << "round " << round << " lane " << l;
    }
  }
}

TEST(AgeLanes, LoopCounterSaturatesAt255) {
  emb_age_rules rules = {};
  rules.tick_ms = 10.0f;
  rules.single = true;
  __m128 age = _mm_set1_ps(95.0f), fraction;
  __m128i flags = _mm_setr_epi32(254, 255, 255 | 0x100, 3);
  emb__age_particle_lanes(&rules, _mm_set1_ps(0.01f), _mm_setzero_si128(), _mm_setzero_si128(), &age, &fraction,
                          &flags);
  alignas(16) uint32_t f[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(f), flags);
  EXPECT_EQ(f[0], 255u | 0x100u);
  EXPECT_EQ(f[1], 255u | 0x100u) << "255 keeps 255";
  EXPECT_EQ(f[2], 255u | 0x100u);
  EXPECT_EQ(f[3], 4u | 0x100u);
  alignas(16) float a[4];
  _mm_store_ps(a, age);
  EXPECT_EQ(a[0], 0.0f) << "a single-shot particle without a limit restarts";
}

// ---------------------------------------------------------------------------
// The job on a stage's bank

class ParticleAge : public EmitterBankTest {
 protected:
  void SetUp() override {
    TickTest::SetUp();
    AdmitStill("Age");
    if (HasFatalFailure()) return;
    ASSERT_GE(bank->capacity, 64u);
    ASSERT_EQ(bank->capacity % 4, 0u);
    emitter->state_flags = 0;
    emitter->property_flags &=
        ~uint32_t(embPropertyFlag_single | embPropertyFlag_relative_position | embPropertyFlag_spawn_location_source);
    emitter->control_flags = 0;
    emitter->max_particle_life = 1000.0f;
    effect->descriptor_flags = 0;
    Controls(emitter->descriptor).single_shot_limit = 0;
    Controls(emitter->descriptor).emission_type = embEmissionType_point;
    stage->tick_ms = 10.0;
  }

  // count particles from ring start `start`, particle i with `age(i)` and a
  // life of 1000 ms; uid and stream 31 name the particle; every slot of the
  // ring is written (the ones outside the particles are stale, age `stale`).
  template <typename Age>
  void Fill(uint32_t start, uint32_t count, Age age, float stale = 0.0f) {
    bank->start = start;
    bank->count = count;
    for (uint32_t s = 0; s < bank->capacity; ++s) {
      F(embParticleStream_age)[s] = stale;
      F(embParticleStream_inverse_life)[s] = 0.001f;
      U(embParticleStream_flags)[s] = 0;
      U(embParticleStream_uid)[s] = 0xDEAD0000u | s;
      U(embParticleStream_random)[s] = 0xDEAD0000u | s;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t slot = Slot(i);
      F(embParticleStream_age)[slot] = age(i);
      U(embParticleStream_uid)[slot] = 1000 + i;
      U(embParticleStream_random)[slot] = 1000 + i;
      F(embParticleStream_position_x)[slot] = float(i);
      U(embParticleStream_depth_index)[slot] = i;
    }
  }
  void Age() {
    emb_age_job job = {};
    job.last = bank->count - 1;
    job.emitter = index;
    job.stage = stage;
    job.spawn_controls = &Controls(emitter->descriptor);
    emb__control_particle_age(nullptr, &job);
  }
  // The particle names (stream 31) in ring order.
  std::vector<uint32_t> Names() {
    std::vector<uint32_t> names;
    for (uint32_t i = 0; i < bank->count; ++i) names.push_back(U(embParticleStream_random)[Slot(i)]);
    return names;
  }
};

TEST_F(ParticleAge, SingleShotLimitRestartsThenRemoves) {
  emitter->property_flags |= embPropertyFlag_single;
  emitter->state_flags = embSimulationFlag_single;
  Controls(emitter->descriptor).single_shot_limit = 3;
  stage->tick_ms = 500.0;
  Fill(5, 1, [](uint32_t) { return 0.0f; });
  uint32_t restarts = 0;
  for (int tick = 0; tick < 10 && bank->count == 1; ++tick) {
    Age();
    if (bank->count == 1 && F(embParticleStream_age)[Slot(0)] == 0.0f) restarts += 1;
  }
  EXPECT_EQ(restarts, 2u);
  EXPECT_EQ(bank->count, 0u) << "removed on its third expiry";
}

TEST_F(ParticleAge, SingleShotWithoutLimitLoopsUntilKilledAtExpiry) {
  emitter->property_flags |= embPropertyFlag_single;
  emitter->state_flags = embSimulationFlag_single;
  stage->tick_ms = 1000.0;
  Fill(0, 1, [](uint32_t) { return 0.0f; });
  for (int tick = 0; tick < 300; ++tick) Age();
  ASSERT_EQ(bank->count, 1u) << "loops for ever";
  EXPECT_EQ(U(embParticleStream_flags)[Slot(0)] & 0xFF, 255u);

  struct Case {
    const char *why;
    uint32_t sim, stage_flags;
  } cases[] = {
      {"expire-kill", embSimulationFlag_single | 0x8, 0},
      {"stage flag 0x2", embSimulationFlag_single, 0x2},
      {"wrap single while recording", embSimulationFlag_single | embSimulationFlag_wrap_single, 0x4000},
  };
  const uint32_t saved = stage->flags;
  for (const Case &c : cases) {
    Fill(0, 1, [](uint32_t) { return 0.0f; });
    emitter->state_flags = c.sim;
    stage->flags = saved | c.stage_flags;
    Age();
    EXPECT_EQ(bank->count, 0u) << c.why;
  }
  stage->flags = saved;
}

// A bank missing any one of its streams, the last included, is left as it
// is: nothing ages and nothing leaves.
TEST_F(ParticleAge, BankMissingAnyStreamIsLeftAlone) {
  emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, emitter->bank);
  for (uint32_t missing = 0; missing < emb_particle_stream_count; ++missing) {
    Fill(0, 8, [](uint32_t i) { return i == 0 ? 2000.0f : 0.0f; });
    void *held = streams->stream[missing];
    streams->stream[missing] = nullptr;
    Age();
    streams->stream[missing] = held;
    EXPECT_EQ(bank->count, 8u) << "stream " << missing;
    EXPECT_EQ(F(embParticleStream_age)[Slot(1)], 0.0f) << "stream " << missing;
  }
  Age();
  EXPECT_EQ(F(embParticleStream_age)[Slot(1)], 10.0f) << "with every stream the job runs";
  EXPECT_EQ(bank->count, 7u);
}

TEST_F(ParticleAge, FastTrimRemovesExpiredParticlesFromTheFront) {
  const uint32_t capacity = bank->capacity;
  emitter->max_particle_life = 1000.0f;
  // Ring start 2 (lead 2): the two lead slots hold stale ages.
  struct Case {
    const char *why;
    float stale;
    uint32_t expired;  // leading particles past the longest life after the tick
    uint32_t removed;
  } cases[] = {
      {"stale lead lanes below the longest life stop the count", 0.0f, 5, 0},
      {"stale lead lanes past it let the count run", 5000.0f, 5, 5},
      {"nothing expired", 5000.0f, 0, 0},
      {"all expired", 5000.0f, 20, 20},
  };
  for (const Case &c : cases) {
    Fill(
        2, 20, [&](uint32_t i) { return i < c.expired ? 995.0f : 10.0f; }, c.stale);
    Age();
    EXPECT_EQ(bank->count, 20u - c.removed) << c.why;
    EXPECT_EQ(bank->start, (2 + c.removed) % capacity) << c.why;
  }
  // A longest life below the particles' own (0 before it is derived) takes
  // only particles that expired.
  emitter->max_particle_life = 0.0f;
  Fill(0, 12, [](uint32_t i) { return i < 3 ? 995.0f : 10.0f; });
  Age();
  EXPECT_EQ(bank->count, 9u);
  EXPECT_EQ(bank->start, 3u);
  // A particle flagged for removal behind the front stays until it reaches it.
  Fill(0, 8, [](uint32_t i) { return i == 4 ? 995.0f : 10.0f; });
  emitter->max_particle_life = 10000.0f;
  Age();
  EXPECT_EQ(bank->count, 8u);
  EXPECT_TRUE(U(embParticleStream_flags)[Slot(4)] & 0x200u) << "flagged, still in the ring";
}

TEST_F(ParticleAge, CompactionKeepsSurvivorsInOrderAndUpdatesDepthEntries) {
  const uint32_t capacity = bank->capacity;
  emb_vector<emb_depth_entry> &depth = effect->depth_lists[0][effect->depth_current[0] & 1];
  std::mt19937 rng(36);
  for (uint32_t order : {0u, uint32_t(embEffectFlag_draw_order_by_depth), uint32_t(embEffectFlag_draw_order_by_age)}) {
    for (uint32_t start : {0u, 3u, capacity - 5}) {
      effect->descriptor_flags = order;
      emitter->state_flags = order ? 0u : uint32_t(embSimulationFlag_single);
      const uint32_t count = 40;
      Fill(start, count, [](uint32_t i) { return float(i); });
      depth.clear();
      std::vector<uint32_t> survivors;
      std::vector<bool> remove(count);
      for (uint32_t i = 0; i < count; ++i) {
        remove[i] = rng() % 3 == 0;
        if (remove[i])
          U(embParticleStream_flags)[Slot(i)] = 0x200;
        else
          survivors.push_back(1000 + i);
        emb_depth_entry entry = {emb__particle_id(emitter->bank, Slot(i)), -1.0f};
        ASSERT_NE(depth.push_back(entry), nullptr);
      }
      Age();
      ASSERT_EQ(bank->count, survivors.size());
      EXPECT_EQ(Names(), survivors) << "survivors keep their order";
      EXPECT_EQ(bank->start, (start + count - survivors.size()) % capacity) << "the gap is at the ring start";
      for (uint32_t i = 0; i < bank->count; ++i) {
        const uint32_t slot = Slot(i);
        const uint32_t name = U(embParticleStream_random)[slot];
        ASSERT_EQ(U(embParticleStream_uid)[slot], name) << "uid moves with its particle";
        ASSERT_EQ(F(embParticleStream_position_x)[slot], float(name - 1000));
        ASSERT_EQ(F(embParticleStream_age)[slot], float(name - 1000) + 10.0f);
        if (!order) continue;
        const emb_depth_entry &entry = depth[U(embParticleStream_depth_index)[slot]];
        ASSERT_EQ(entry.id, emb__particle_id(emitter->bank, slot));
        // Ordered by age, a particle that moved takes its age into its entry.
        const bool moved = slot != (start + name - 1000) % capacity;
        if (order == embEffectFlag_draw_order_by_age && moved) {
          ASSERT_EQ(entry.value, F(embParticleStream_age)[slot]);
        }
      }
      for (uint32_t i = 0; order && i < count; ++i) {
        if (remove[i]) {
          ASSERT_EQ(depth[i].id, emb_removed_particle);
        }
      }
      // The slots survivors left keep no copy of their uid.
      for (uint32_t i = 0; i < count - bank->count; ++i) {
        const uint32_t uid = U(embParticleStream_uid)[(start + i) % capacity];
        for (uint32_t name : survivors) ASSERT_NE(uid, name);
      }
    }
  }
  depth.free();
}

TEST_F(ParticleAge, FullRingOffAGroupBoundaryAgesEveryParticleOnce) {
  const uint32_t capacity = bank->capacity;
  for (uint32_t single : {0u, 1u}) {
    emitter->state_flags = single ? uint32_t(embSimulationFlag_single) : 0u;
    for (uint32_t count : {capacity, capacity - 1, capacity - 3}) {
      for (uint32_t start : {capacity - 2, capacity - 1, 1u}) {
        Fill(start, count, [](uint32_t i) { return float(i); });
        Age();
        ASSERT_EQ(bank->count, count);
        for (uint32_t i = 0; i < count; ++i)
          ASSERT_EQ(F(embParticleStream_age)[Slot(i)], float(i) + 10.0f)
              << "start " << start << " count " << count << " particle " << i;
      }
    }
  }
}

// A bank split into one age part per control job: each part takes its
// control job's particle range, the parts together age every particle once,
// and whichever part finishes last takes the dead from the front. Run in any
// order, the parts leave the streams, the ring's start and count as one job
// does, on full rings and rings off a group boundary, with dead particles at
// the front, behind it and in every lead lane.
TEST_F(ParticleAge, SplitPartsInAnyOrderAgeAsOneJob) {
  const uint32_t capacity = bank->capacity;
  const uint32_t saved_per_job = stage->particles_per_job;
  std::mt19937 rng(28);
  struct Snapshot {
    std::vector<uint32_t> words;
    uint32_t start, count;
  };
  auto snapshot = [&] {
    Snapshot r{{}, bank->start, bank->count};
    for (uint32_t stream : {embParticleStream_age, embParticleStream_life_fraction, embParticleStream_flags})
      for (uint32_t slot = 0; slot < capacity; ++slot) r.words.push_back(U(stream)[slot]);
    return r;
  };
  for (uint32_t per_job : {8u, 13u, 24u}) {
    stage->particles_per_job = per_job;
    for (uint32_t count : {capacity, capacity - 1, capacity - 6, capacity / 2 + 3}) {
      for (uint32_t start : {0u, 1u, 3u, capacity - 2}) {
        for (uint32_t front_dead : {0u, 2u, 9u, count}) {
          SCOPED_TRACE(testing::Message() << per_job << " per job, count " << count << ", start " << start << ", "
                                          << front_dead << " dead at the front");
          std::vector<float> ages(count);
          for (uint32_t i = 0; i < count; ++i) ages[i] = i < front_dead || rng() % 7 == 0 ? 995.0f : float(rng() % 900);
          const float stale = rng() % 2 ? 5000.0f : 0.0f;
          auto fill = [&] {
            Fill(
                start, count, [&](uint32_t i) { return ages[i]; }, stale);
          };

          fill();
          Age();
          const Snapshot whole = snapshot();

          fill();
          stage->age_jobs.clear();
          stage->control_jobs.clear();
          emb__simulate_emitter_control(stage, index, false, false);
          emb__simulate_emitter_age(stage, index, false);
          const uint32_t parts = stage->age_jobs.size;
          ASSERT_EQ(parts, stage->control_jobs.size) << "one part per control job";
          ASSERT_GT(parts, 1u);
          for (uint32_t p = 0; p < parts; ++p) {
            const emb_age_job &part = stage->age_jobs[p];
            EXPECT_EQ(part.parts, parts);
            EXPECT_EQ(part.first, stage->control_jobs[p].first);
            EXPECT_EQ(part.end, stage->control_jobs[p].end);
          }
          std::vector<uint32_t> order(parts);
          for (uint32_t p = 0; p < parts; ++p) order[p] = p;
          std::shuffle(order.begin(), order.end(), rng);
          for (uint32_t p : order) emb__control_particle_age(nullptr, &stage->age_jobs[p]);
          const Snapshot split = snapshot();
          EXPECT_EQ(split.start, whole.start);
          EXPECT_EQ(split.count, whole.count);
          EXPECT_TRUE(split.words == whole.words);
        }
      }
    }
  }
  stage->age_jobs.clear();
  stage->control_jobs.clear();
  stage->particles_per_job = saved_per_job;
}

TEST_F(ParticleAge, KillAllFlagsEveryParticle) {
  // Compacted banks lose them at once; trimmed banks keep them, flagged,
  // until they age out at the front.
  for (uint32_t sim : {0u, uint32_t(embSimulationFlag_single)}) {
    emitter->state_flags = sim | 0x10;
    Fill(7, 30, [](uint32_t) { return 1.0f; });
    Age();
    EXPECT_EQ(bank->count, sim ? 0u : 30u);
    for (uint32_t i = 0; i < bank->count; ++i) ASSERT_TRUE(U(embParticleStream_flags)[Slot(i)] & 0x200u);
  }
}

TEST_F(ParticleAge, ParticlesOfRemovedLocationsAreRemoved) {
  emb_spawn_location_store *store = emb__create_spawn_location_store(stage, emitter->effect);
  ASSERT_NE(store, nullptr);
  effect->store = store;
  effect->flags |= embEffectState_owns_store;
  emitter->state_flags = embSimulationFlag_single;  // compaction, to see which go
  ASSERT_TRUE(store->runtime.resize(3));
  std::memset(static_cast<void *>(store->runtime.data), 0, 3 * sizeof(emb_spawn_location_runtime));
  store->runtime[0] = {};
  store->runtime[0].flags = embRuntimeLocation_live;
  store->runtime[0].generation = 1;
  store->runtime[1].flags = embRuntimeLocation_live | embRuntimeLocation_ending;
  store->runtime[1].generation = 2;
  store->runtime[2].flags = 0;  // removed
  store->runtime[2].generation = 5;
  const uint32_t handles[] = {1u << 20 | 0, 2u << 20 | 1, 5u << 20 | 2, 7u << 20 | 0, 1u << 20 | 9};
  auto fill = [&] {
    Fill(0, 5, [](uint32_t) { return 995.0f; });
    for (uint32_t i = 0; i < 5; ++i) U(embParticleStream_location_link)[Slot(i)] = handles[i];
  };
  emitter->property_flags |= embPropertyFlag_single;

  // Not relative: locations are not tested.
  fill();
  Age();
  EXPECT_EQ(Names(), (std::vector<uint32_t>{1000, 1001, 1002, 1003, 1004}));

  // Relative: dead, stale and unknown locations take their particles; an
  // ending location kills its particle at expiry.
  emitter->property_flags |= embPropertyFlag_relative_position;
  fill();
  Age();
  EXPECT_EQ(Names(), (std::vector<uint32_t>{1000}));
  EXPECT_EQ(U(embParticleStream_location_link)[Slot(0)], handles[0]);
  EXPECT_EQ(F(embParticleStream_age)[Slot(0)], 0.0f) << "its live location lets it restart";
}
