// One emitter's spawn run as ranges of its particles: the generator jump, the
// ranges' particles against the whole spawn's byte for byte over many emitter
// set-ups, the set-ups that stay whole, and whole ticks with and without the
// split, inline and on workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "runtime/stage/spawn/emission_fixture.h"
#include "runtime/stage/tick_fixture.h"
#include "stage/spawn/spawn_internal.h"

namespace {

TEST(SpawnRandomJump, MatchesSteppingOneValueAtATime) {
  // The counts include 0, which must leave the state alone, both sides of 64 and 128, and larger
  // numbers with many different bits set.
  const uint64_t counts[] = {0, 1, 2, 3, 63, 64, 65, 127, 128, 1000, 4096 * 7 + 5, 123457};
  for (uint64_t n : counts) {
    uint64_t stepped[2] = {0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull};
    uint64_t jumped[2] = {stepped[0], stepped[1]};
    // The drawn values are dropped, since the comparison is of the two state words after n draws.
    for (uint64_t k = 0; k < n; ++k) emb__random_u64(stepped);
    emb__jump_spawn_random(jumped, n);
    EXPECT_EQ(jumped[0], stepped[0]) << n;
    EXPECT_EQ(jumped[1], stepped[1]) << n;
  }
  // Jumps add up: 2^40 values as 2^39 twice (no stepping reaches that far).
  uint64_t once[2] = {1, 2}, twice[2] = {1, 2};
  emb__jump_spawn_random(once, uint64_t(1) << 40);
  emb__jump_spawn_random(twice, uint64_t(1) << 39);
  emb__jump_spawn_random(twice, uint64_t(1) << 39);
  EXPECT_EQ(once[0], twice[0]);
  EXPECT_EQ(once[1], twice[1]);
}

// Runs one spawn whole and then as ranges from the same starting state, and compares the bytes of
// the streams and depth entries. The case table changes the emitter through set-up functions
// before that. The using lines below make inherited members public, because those functions are
// not members of the fixture.
class SpawnSplitTest : public EmissionTest {
 public:
  // What the set-ups of the case table change.
  using EmissionTest::emitter;
  using EmissionTest::Properties;
  using EmissionTest::SetGraph;
  using EmissionTest::SpawnControls;
  // Zero means unsorted. Any other value switches the depth list on and is passed on as the work's
  // effect flags.
  uint32_t sorted = 0;  // the effect flags of a sorted effect

 protected:
  void SetUp() override {
    EmissionTest::SetUp();
    SetPlainPointSpawn();
    // The variations make the particles differ from one another, so a range that starts at the
    // wrong point of the random sequence changes the bytes.
    SetGraph(embEmitterGraph_base_width, 2.0f);
    SetGraph(embEmitterGraph_variation_width, 1.5f);
    SetGraph(embEmitterGraph_base_height, 3.0f);
    SetGraph(embEmitterGraph_variation_height, 0.5f);
    SetGraph(embEmitterGraph_base_weight, 1.0f);
    SetGraph(embEmitterGraph_variation_weight, 0.0f);
    // The emitter moved during the tick, from -1 to 3 in x.
    emitter->position[0] = 3.0f, emitter->previous_position[0] = -1.0f;
    emitter->position[1] = 5.0f;
  }

  // Every stream of the work's new particles, and the depth entries.
  std::vector<uint8_t> Capture(const emb_spawn_work &w) {
    // Lays the bytes out stream after stream and, within a stream, in the order of the new
    // particles, with the depth list last. Slots are looked up per particle, so it does not matter
    // where the run lies in the bank.
    std::vector<uint8_t> out;
    for (uint32_t s = 0; s < emb_particle_stream_count; ++s) {
      // The rotation stream holds 8 bytes per particle and the other streams 4.
      const size_t width = s == embParticleStream_rotation ? 8 : 4;
      const uint8_t *data = static_cast<const uint8_t *>(w.streams->stream[s]);
      for (uint32_t i = 0; i < w.count; ++i) {
        const uint8_t *at = data + size_t(emb__new_particle_slot(&w, i)) * width;
        out.insert(out.end(), at, at + width);
      }
    }
    const uint8_t *entries = reinterpret_cast<const uint8_t *>(depth_list.data);
    out.insert(out.end(), entries, entries + size_t(depth_list.size) * sizeof(emb_depth_entry));
    return out;
  }
  // Zeroes what Capture reads, so that a particle a range fails to write cannot pass by still
  // holding the bytes of the whole spawn.
  void Clear(const emb_spawn_work &w) {
    for (uint32_t s = 0; s < emb_particle_stream_count; ++s) {
      const size_t width = s == embParticleStream_rotation ? 8 : 4;
      uint8_t *data = static_cast<uint8_t *>(w.streams->stream[s]);
      for (uint32_t i = 0; i < w.count; ++i)
        std::memset(data + size_t(emb__new_particle_slot(&w, i)) * width, 0, width);
    }
    // The list keeps its size and loses only its contents. An empty list is skipped, so memset is
    // not handed its pointer.
    if (depth_list.size)
      std::memset(static_cast<void *>(depth_list.data), 0, depth_list.size * sizeof(emb_depth_entry));
  }

  // Spawns n particles whole, then again as ranges of part_size run last
  // range first, and expects the same bytes, the same pair and uid counter
  // after the last range as after the whole spawn.
  void ExpectSplitMatchesWhole(uint32_t n, uint32_t part_size) {
    emb_spawn_work &w = Work(n, 0xC0FFEE);
    // Both counters start away from 0, so a range that counted from 0 instead of from the work's
    // own state would differ.
    w.uid_counter = 977;
    w.spawn_total = 31;
    if (sorted) {
      // Three entries are taken as already present, so the new ones start at index 3 and the list
      // needs n + 3.
      ASSERT_TRUE(depth_list.resize(n + 3));
      std::memset(static_cast<void *>(depth_list.data), 0, depth_list.size * sizeof(emb_depth_entry));
      w.depth_list = &depth_list;
      w.depth_entries = 3;
      w.effect_flags = sorted;
    }
    // Copied before the spawn advances the random pair and the counters. The ranges start from
    // this copy. It is shallow, so they write through the same stream and depth list pointers as
    // w.
    const emb_spawn_work before = w;
    uint32_t draws[embSpawnDraws_count];
    // Fails the test if the set-up cannot be split, as a comparison would then mean nothing.
    ASSERT_TRUE(emb__spawn_draw_table(stage, &before, draws));
    emb__run_spawn_steps(stage, &w, emitter);
    const std::vector<uint8_t> whole = Capture(w);
    const emb_spawn_work after = w;
    Clear(w);

    // Rounds up. 200 particles in ranges of 7 give 206 / 7 = 29 ranges, the last one from 196 to
    // 200 with 4 particles.
    const uint32_t parts = (n + part_size - 1) / part_size;
    std::vector<emb_spawn_part_job> jobs(parts);
    // The unsigned counter is tested before it is lowered, so the body sees parts - 1 down to 0.
    // Running backwards shows that a range takes nothing from the one before it.
    for (uint32_t p = parts; p-- > 0;) {
      const uint32_t first = p * part_size, end = std::min(n, first + part_size);
      emb__make_spawn_part(&jobs[p], &before, first, end, draws);
      emb__run_spawn_steps(stage, &jobs[p].work, emitter);
    }
    const std::vector<uint8_t> split = Capture(w);
    ASSERT_EQ(split.size(), whole.size());
    for (size_t b = 0; b < whole.size(); ++b)
      if (split[b] != whole[b]) {
        // Only the first difference is reported. With 200 particles a 4-byte stream takes 800
        // bytes, so byte 1700, if it comes before the rotation stream, is in stream 2 at particle
        // 100 / 4 = 25.
        ADD_FAILURE() << "first differing byte " << b << " of " << whole.size() << " (stream bytes " << (4 * n)
                      << " each)";
        break;
      }
    // The highest range ends at particle n, so its work must hold the state the whole spawn left
    // behind. A caller can then carry on from it.
    const emb_spawn_work &last = jobs.back().work;
    EXPECT_EQ(last.random[0], after.random[0]);
    EXPECT_EQ(last.random[1], after.random[1]);
    EXPECT_EQ(last.uid_counter, after.uid_counter);
    EXPECT_EQ(last.depth_entries, after.depth_entries);
  }

  emb_vector<emb_depth_entry> depth_list{};

  void TearDown() override {
    // The vector is released by hand, before the base fixture is torn down.
    depth_list.free();
    EmissionTest::TearDown();
  }
};

// The name becomes part of the test's name, so it must be unique in the table and made of letters
// and digits.
struct SplitCase {
  const char *name;
  std::function<void(SpawnSplitTest *)> set_up;
};

class SpawnSplitCases : public SpawnSplitTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SpawnSplitCases, RangesMatchTheWholeSpawnByteForByte) {
  GetParam().set_up(this);
  // Ranges of 1 put a boundary at every particle, 7 and 64 leave a shorter last range, and 199
  // leaves a single particle for the second range.
  for (uint32_t part_size : {1u, 7u, 64u, 199u}) {
    SCOPED_TRACE(testing::Message() << part_size << " particles per range");
    ExpectSplitMatchesWhole(200, part_size);
  }
}

// Declared ahead of its definition because the set-up functions in the table below call it.
emb_effect_descriptor *Descriptor(SpawnSplitTest *t);

INSTANTIATE_TEST_SUITE_P(EmitterSetUps, SpawnSplitCases,
                         ::testing::Values(SplitCase{"Plain", [](SpawnSplitTest *) {}},
                                           SplitCase{"RandomColourAndUniformSize",
                                                     [](SpawnSplitTest *t) {
                                                       t->emitter->property_flags |= embPropertyFlag_random_color;
                                                       t->emitter->emitter_flags |= embEmitterFlag_base_uniform_size;
                                                     }},
                                           SplitCase{"NoiseAndWeightVariation",
                                                     [](SpawnSplitTest *t) {
                                                       // Assigns the whole word, so flags set earlier by
                                                       // the fixture are dropped.
                                                       t->emitter->control_flags = 0x1;
                                                       t->SetGraph(embEmitterGraph_variation_weight, 0.25f);
                                                       t->SpawnControls().noise_offset_variation = 3.0f;
                                                     }},
                                           SplitCase{"MotionRandomnessAndNoWeight",
                                                     [](SpawnSplitTest *t) {
                                                       t->emitter->control_flags = 0x4;
                                                       // The base weight goes to 0 while its variation
                                                       // stays on, so the two are covered separately from
                                                       // the case above.
                                                       t->SetGraph(embEmitterGraph_base_weight, 0.0f);
                                                       t->SetGraph(embEmitterGraph_variation_weight, 0.25f);
                                                     }},
                                           SplitCase{"EmissionSpreadAndImpulse",
                                                     [](SpawnSplitTest *t) {
                                                       t->SetGraph(embEmitterGraph_property_emission_range, 1.3f);
                                                       t->SetGraph(embEmitterGraph_property_emission_pitch, 0.4f);
                                                       t->Properties().spawn_impulse = 2.0f;
                                                       t->Properties().spawn_impulse_variation = 0.5f;
                                                     }},
                                           SplitCase{"SpiralDistributionWithJitter",
                                                     [](SpawnSplitTest *t) {
                                                       t->SetGraph(embEmitterGraph_property_emission_range, 1.1f);
                                                       t->Properties().emission_distribution = 3;
                                                       // Seven divisions do not fit the ranges of 64, which
                                                       // start at 64 and 128 with remainders 1 and 2.
                                                       // Ranges have to go on from the particle's place in
                                                       // the whole spawn.
                                                       t->Properties().emission_divisions = 7;
                                                       t->Properties().emission_bits = 4;
                                                       t->Properties().emission_jitter = 0.3f;
                                                     }},
                                           SplitCase{"RingDistributionWithoutSpread",
                                                     [](SpawnSplitTest *t) {
                                                       t->SetGraph(embEmitterGraph_property_emission_range, 0.8f);
                                                       t->Properties().emission_distribution = 2;
                                                       t->Properties().emission_divisions = 5;
                                                       t->Properties().emission_bits = 2;
                                                       // Without jitter, in contrast to the case above, so
                                                       // the split is also checked where the distribution
                                                       // has no random offset to add.
                                                       t->Properties().emission_jitter = 0.0f;
                                                     }},
                                           SplitCase{"FreeSpinWithRandomAngles",
                                                     [](SpawnSplitTest *t) {
                                                       t->emitter->state_flags |= embSimulationFlag_billboard_free;
                                                       Descriptor(t)->angle_offset = 2.0f;
                                                       Descriptor(t)->angle_offset_pitch = 1.0f;
                                                       Descriptor(t)->angle_offset_yaw = 0.5f;
                                                       t->Properties().angle_setting = 0;
                                                     }},
                                           SplitCase{"FreeSpinWithFixedAngles",
                                                     [](SpawnSplitTest *t) {
                                                       t->emitter->state_flags |= embSimulationFlag_billboard_free;
                                                       Descriptor(t)->angle_offset = 2.0f;
                                                       // The same billboard state as the case above with
                                                       // three setting bits on, so the number of angle
                                                       // draws per particle may differ between the two.
                                                       t->Properties().angle_setting = 0x4 | 0x40 | 0x80;
                                                     }},
                                           SplitCase{"RollDistributionWithJitter",
                                                     [](SpawnSplitTest *t) {
                                                       // A full turn of 2 pi as a float.
                                                       Descriptor(t)->angle_offset = 6.2831855f;
                                                       t->Properties().angle_setting = 0;
                                                       t->Properties().roll_distribution = 3;
                                                       t->Properties().roll_divisions = 6;
                                                       t->Properties().roll_jitter = 0.5f;
                                                     }},
                                           SplitCase{"AlignedRollOnACameraFacingUserEmitter",
                                                     [](SpawnSplitTest *t) {
                                                       t->SpawnControls().emission_type = embEmissionType_user;
                                                       t->emitter->emitter_flags |= embEmitterFlag_orient_to_camera;
                                                       t->SetGraph(embEmitterGraph_property_emission_range, 0.6f);
                                                       Descriptor(t)->angle_offset = 1.0f;
                                                       t->Properties().angle_setting = 0x4;
                                                     }},
                                           SplitCase{"RelativePositionSortedByDistance",
                                                     [](SpawnSplitTest *t) {
                                                       t->emitter->property_flags |= embPropertyFlag_relative_position;
                                                       // The nonzero value makes the comparison include the
                                                       // depth entries and their counter, not just the
                                                       // streams.
                                                       t->sorted = 2;
                                                     }},
                                           SplitCase{"SortedByAge", [](SpawnSplitTest *t) { t->sorted = 8; }}),
                         [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

emb_effect_descriptor *Descriptor(SpawnSplitTest *t) { return t->emitter->descriptor; }

// Steps whose draws or carried state vary from particle to particle keep the
// spawn whole.
TEST_F(SpawnSplitTest, VaryingStepsKeepTheSpawnWhole) {
  uint32_t draws[embSpawnDraws_count];
  const struct {
    const char *name;
    // The functions refer to the fixture, so they may change it only while the test runs.
    // Switching back off keeps one case from adding to the next.
    std::function<void(bool)> set;  // on, then back off
  } cases[] = {
      {"splatter", [&](bool on) { SetGraph(embEmitterGraph_property_splatter, on ? 0.5f : 0.0f); }},
      {"area", [&](bool on) { SpawnControls().emission_type = on ? embEmissionType_area : embEmissionType_point; }},
      {"other emitter",
       [&](bool on) { SpawnControls().emission_type = on ? embEmissionType_other_emitter : embEmissionType_point; }},
      {"location source",
       [&](bool on) { emitter->property_flags = on ? uint32_t(embPropertyFlag_spawn_location_source) : 0u; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.set(true);
    // Built after the case is switched on, so the work reflects the changed emitter.
    emb_spawn_work &w = Work(100);
    EXPECT_FALSE(emb__spawn_draw_table(stage, &w, draws));
    // A count of 0 means that the spawn stays whole, not that nothing is spawned.
    EXPECT_EQ(emb__spawn_part_count(stage, &w, 10, draws), 0u);
    c.set(false);
  }
  // A splittable spawn: ranges only above the range size, and never with the
  // stage's whole_spawns.
  emb_spawn_work &w = Work(100);
  EXPECT_EQ(emb__spawn_part_count(stage, &w, 100, draws), 0u);
  // 100 particles over a limit of 99 round up to 2 ranges, while a limit of 100 still fits them in
  // one and therefore gives 0.
  EXPECT_EQ(emb__spawn_part_count(stage, &w, 99, draws), 2u);
  EXPECT_EQ(emb__spawn_part_count(stage, &w, 10, draws), 10u);
  stage->whole_spawns = 1;
  EXPECT_EQ(emb__spawn_part_count(stage, &w, 10, draws), 0u);
}

// Whole ticks of busy point emitters (sorted and not, with noise and spread)
// among small ones: every stream of every particle and the sprites are the
// same byte for byte whether big spawns run as ranges or whole, inline or on
// workers.
class SpawnSplitTicks : public TickTest {
 protected:
  // The most ranges a tick's spawn phase ran.
  static void CountParts(emb_stage *stage, uint32_t, void *user) {
    // Static, so that it can serve as a plain callback. The user pointer is the fixture's
    // parts_seen, which keeps the maximum over the calls.
    uint32_t *seen = static_cast<uint32_t *>(user);
    *seen = std::max(*seen, stage->spawn_parts.size);
  }
  // Appends the sprite bytes and then the live particles of the banks, without any lengths in
  // between. A different particle count therefore shows as a different total size or as shifted
  // bytes.
  void Capture(emb_stage *stage, std::vector<uint8_t> *out) {
    const emb_buffer &buffer = stage->instances[0];
    const uint8_t *b = static_cast<const uint8_t *>(buffer.data);
    out->insert(out->end(), b, b + size_t(buffer.size) * buffer.element_size);
    for (uint32_t k = 0; k < stage->particle_banks.banks.size; ++k) {
      const emb_soa_buffer &bank = stage->particle_banks.banks[k];
      const emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, k);
      // A bank without capacity is skipped, because the slot calculation below takes a remainder
      // by the capacity.
      for (uint32_t s = 0; s < emb_particle_stream_count && bank.capacity; ++s) {
        const size_t width = s == embParticleStream_rotation ? 8 : 4;
        const uint8_t *data = static_cast<const uint8_t *>(streams->stream[s]);
        // Walks the ring from its start, so the order is that of the particles and not of the
        // slots. A stream without storage adds nothing.
        for (uint32_t p = 0; data && p < bank.count; ++p) {
          const uint8_t *at = data + size_t((bank.start + p) % bank.capacity) * width;
          out->insert(out->end(), at, at + width);
        }
      }
    }
  }
  // Runs 16 ticks on a fresh stage and returns the captured bytes. Stage seed, effects and tick
  // lengths are the same in each call, so whole_spawns and the worker threads are what may differ.
  // An empty result means that the stage could not be made.
  std::vector<uint8_t> Simulate(bool whole) {
    std::vector<uint8_t> out;
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = 8192;
    // A small limit per job, so that the busy emitters' spawns exceed it and are split.
    info.particles_per_job = 64;
    emb_stage *stage = MakeStage(info);
    if (!stage) return out;
    emb_SetStageSeed(stage, 7);
    stage->whole_spawns = whole ? 1 : 0;
    stage->tick_jobs.observe = &CountParts;
    stage->tick_jobs.observe_user = &parts_seen;
    for (emb_effect_descriptor *effect : effects) EXPECT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
    for (int t = 0; t < 16; ++t) {
      // Ticks 3, 8 and 13 are twice as long, so spawn counts and ages change from tick to tick.
      emb_UpdateStage(stage, t % 5 == 3 ? 2.0 * (1000.0 / 60.0) : 1000.0 / 60.0);
      // Has to come before the capture, which reads buffers that workers may still be writing
      // until the update is complete.
      emb_CompleteStageUpdate(stage);
      // Captures after ticks 2, 5, 8, 11 and 14. Tick 8 is one of the long ones.
      if (t % 3 == 2) Capture(stage, &out);
    }
    Forget(stage);
    emb_FreeStage(stage);
    return out;
  }
  std::vector<emb_effect_descriptor *> effects;
  // Not reset between simulations, so the whole reference has to run first for its count to be 0.
  uint32_t parts_seen = 0;
};

TEST_F(SpawnSplitTicks, SplitSpawnsLeaveEveryTickUnchanged) {
  emb_effect_descriptor *busy = Still("Busy", 2, 30000.0f);
  Constant(busy->children[0]->core.graph_set_index, embEmitterGraph_property_emission_range, 1.0f);
  Constant(busy->children[0]->core.graph_set_index, embEmitterGraph_variation_life, 200.0f);
  Constant(busy->children[1]->core.graph_set_index, embEmitterGraph_variation_weight, 0.5f);
  ControlsOf(busy->children[1]).emission_type = embEmissionType_user;
  emb_effect_descriptor *sorted = Still("Sorted", 1, 12000.0f);
  sorted->effect_flags |= embEffectFlag_draw_order_by_depth;
  emb_effect_descriptor *small = Still("Small", 3, 120.0f);
  ControlsOf(small->children[1]).emission_type = embEmissionType_disc;
  effects = {busy, sorted, small};
  // Splatter keeps a spawn whole, so it is switched off for the two effects that are meant to
  // split.
  for (emb_effect_descriptor *effect : {busy, sorted})
    for (emb_effect_descriptor *e : effect->children)
      Constant(e->core.graph_set_index, embEmitterGraph_property_splatter, 0.0f);
  const std::vector<uint8_t> reference = Simulate(true);
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(parts_seen, 0u);
  // One thread comes first because the workers, once begun, stay for the rest of the loop. The
  // reference was made before that, inline.
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    if (threads > 1) {
      ASSERT_NE(emb_BeginEmberloom(threads, 0, nullptr), nullptr);
    }
    const std::vector<uint8_t> split = Simulate(false);
    EXPECT_GT(parts_seen, 0u) << "the busy emitters ran as ranges";
    // Different sizes stop the test here, before the contents are compared.
    ASSERT_EQ(split.size(), reference.size());
    EXPECT_TRUE(split == reference);
  }
}

}  // namespace
