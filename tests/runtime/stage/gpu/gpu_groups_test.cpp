// GPU emitter groups: the per-tick records of GPU emitters (tick records,
// 112-byte spawn records, spawn blocks), retirement bookings, the draw order
// and draw ranges, rings that could not be had, and the dropped-spawn tips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/stage/gpu_fixture.h"
#include "stage/spawn/emission_internal.h"
#include "stage/gpu/gpu_internal.h"
#include "stage/update_handoff_internal.h"

namespace {

// Reads through memcpy, so a record can be checked by byte offset whatever its struct type,
// without alignment or aliasing trouble. Nothing checks the offset: offset + 4 must lie within the
// record.
uint32_t U32(const void *base, size_t offset) {
  uint32_t v;
  memcpy(&v, static_cast<const char *>(base) + offset, sizeof v);
  return v;
}
float F32(const void *base, size_t offset) {
  float v;
  memcpy(&v, static_cast<const char *>(base) + offset, sizeof v);
  return v;
}
// Gives a float's bit pattern, so that floats and integer words can stand in one table of expected
// values. Comparing the bits is stricter than comparing floats: 0.0f and -0.0f count as different.
uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// Fixture for tests that reach into the stage's internal records. They either run whole updates or
// fill a particle bank by hand and call one internal step directly, which keeps the expected words
// computable.
class GpuGroupsTest : public GpuEmitterTest {
 protected:
  // A stage with a GPU pool (effects for it come from GpuEffect).
  emb_stage *GpuStage(uint32_t pool = 1024) {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = 64;
    info.gpu_particle_capacity = pool;
    emb_stage *stage = MakeStage(info);
    if (stage) emb_SetStageSeed(stage, 99);
    return stage;
  }

  // Fills the emitter's bank with n particles: float stream s of particle i
  // holds s * 100 + i, the u32 streams hold s << 16 | i, flags 0 except
  // those listed as not placed.
  static void FillBank(emb_stage *stage, emb_emitter_instance *emitter, uint32_t n,
                       std::vector<uint32_t> not_placed = {}) {
    emb_soa_buffer &bank = Bank(stage, emitter);
    ASSERT_GE(bank.capacity, n);
    // With the start at 0, particle i sits in slot i. The writes below index the streams directly
    // and would miss the bank's particles if its ring began elsewhere.
    bank.start = 0;
    bank.count = n;
    emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, emitter->bank);
    for (uint32_t s = 0; s < emb_particle_stream_count; ++s) {
      // This stream keeps whatever it held, so no test may expect the pattern in it.
      if (s == embParticleStream_rotation) continue;
      for (uint32_t i = 0; i < n; ++i) {
        if (IsWordStream(s))
          static_cast<uint32_t *>(streams->stream[s])[i] = s << 16 | i;
        else
          static_cast<float *>(streams->stream[s])[i] = float(s * 100 + i);
      }
    }
    // Must come after the loop: the flags stream is filled with the pattern like the others, and
    // those bits would read as arbitrary particle flags.
    uint32_t *flags = static_cast<uint32_t *>(streams->stream[embParticleStream_flags]);
    for (uint32_t i = 0; i < n; ++i) flags[i] = 0;
    for (uint32_t i : not_placed) flags[i] = embParticleFlag_not_placed;
  }
  // Picks how FillBank writes a stream. A u32 stream left out of this list would get float bits
  // instead of the s << 16 | i that the tests look for.
  static bool IsWordStream(uint32_t s) {
    return s == embParticleStream_uid || s == embParticleStream_sprite_link || s == embParticleStream_roll ||
           s == embParticleStream_direction || s == embParticleStream_depth_index ||
           s == embParticleStream_location_link || s == embParticleStream_flags;
  }
  // Gives particle i the age and life (ms) given.
  static void SetLife(emb_stage *stage, emb_emitter_instance *emitter, uint32_t i, float age, float life) {
    emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, emitter->bank);
    static_cast<float *>(streams->stream[embParticleStream_age])[i] = age;
    static_cast<float *>(streams->stream[embParticleStream_inverse_life])[i] = 1.0f / life;
  }
};

// ---------------------------------------------------------------------------
// Spawn records

TEST_F(GpuGroupsTest, PackedSpawnRecordsHoldTheBankStreamsAtTheirOffsets) {
  // The emitter has a spawn rate of 0, so the particles in its bank are the ones written by
  // FillBank and no others.
  emb_stage *stage = GpuStage();
  emb_effect_descriptor *effect = GpuEffect("Sparks", 1, 64, 0.0f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  ASSERT_NE(emitter->gpu_record, EMB_NO_INDEX);
  emitter->image_frame_rate = 20.0f;
  emitter->control_flags |= 0x1;  // uses noise: the noise streams go along
  FillBank(stage, emitter, 3, {1});

  emb_gpu_emitter &gpu = Gpu(stage, emitter);
  // These two fields tell the packer where the emitter's records begin and how many there are. The
  // count is 2 and not the bank's 3, because a particle that was not placed gets no record. The
  // stage's array has to have room for them before the call.
  gpu.first_spawn_record = 0;
  gpu.pack_count = 2;
  ASSERT_TRUE(stage->gpu_spawn_records.resize(2));
  emb_gpu_group group = {stage, emitter->gpu_record, 1};
  emb__pack_gpu_group(&stage->queue, &group);

  // Particle 1 is not placed: records 0 and 1 are particles 0 and 2.
  const uint32_t particles[2] = {0, 2};
  for (uint32_t r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    const uint32_t i = particles[r];
    const void *rec = &stage->gpu_spawn_records[r];
    // Rebuilds FillBank's pattern as bits: for particle 2, stream(5) is the float 502. Offset 84
    // is the one computed word: the frame less what has played since birth, 3202 - 202 * 0.02 =
    // 3197.96 for particle 2. It is compared bit by bit too, so the order of the arithmetic
    // matters.
    auto stream = [i](uint32_t s) { return Bits(float(s * 100 + i)); };
    auto word = [i](uint32_t s) { return s << 16 | i; };
    // (byte offset, expected word), from the record's table.
    const std::pair<size_t, uint32_t> golden[] = {
        {0, stream(5)},    {4, stream(6)},
        {8, stream(7)},    {12, 0},
        {16, stream(8)},   {20, stream(9)},
        {24, stream(10)},  {28, stream(2)},
        {32, word(0)},     {36, stream(3)},
        {40, word(12)},    {44, stream(19)},
        {48, stream(20)},  {52, stream(21)},
        {56, stream(22)},  {60, stream(30)},
        {64, stream(31)},  {68, word(11)},
        {72, stream(27)},  {76, stream(28)},
        {80, stream(29)},  {84, Bits(float(3200 + i) - float(200 + i) * (20.0f * 0.001f))},  // frame at birth
        {88, word(17)},    {92, 0},
        {96, stream(23)},  {100, stream(24)},
        {104, stream(25)}, {108, stream(26)},
    };
    for (const auto &g : golden) EXPECT_EQ(U32(rec, g.first), g.second) << "offset " << g.first;
  }
  // The bank is emptied and the two particles are booked to retire.
  EXPECT_EQ(Bank(stage, emitter).count, 0u);
  // The batch counts 2, not 3: a particle that never reached a record must not be retired later,
  // or the live count would fall too far.
  EXPECT_EQ(gpu.retire_ring.count, 1u);
  EXPECT_EQ(gpu.retire_ring.batches[0].count, 2u);
}

TEST_F(GpuGroupsTest, WithoutNoiseTheNoiseWordsAreZeroAndMissingParticlesLeaveZeroRecords) {
  emb_stage *stage = GpuStage();
  const uint32_t handle = emb__add_effect_to_stage(stage, GpuEffect("Sparks", 1, 64, 0.0f));
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  // Clears, among others, bit 0x1, which the test above sets to get the noise streams into the
  // record.
  emitter->control_flags &= ~0x10007u;
  FillBank(stage, emitter, 2, {0, 1});
  emb_gpu_emitter &gpu = Gpu(stage, emitter);
  ASSERT_TRUE(stage->gpu_spawn_records.resize(2));
  // Fills the records with a non-zero byte first, so that a zero found afterwards was written by
  // the packer and is not left over from the allocation.
  memset(static_cast<void *>(stage->gpu_spawn_records.data), 0xCD, 2 * sizeof(emb_gpu_spawn_record));
  gpu.first_spawn_record = 0;
  // Two records are promised while neither particle is placed. The records already have their
  // place in the array, so the packer has to blank them; stale bytes would otherwise go out as
  // particles.
  gpu.pack_count = 2;
  emb_gpu_group group = {stage, emitter->gpu_record, 1};
  emb__pack_gpu_group(&stage->queue, &group);
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(stage->gpu_spawn_records.data);
  for (size_t b = 0; b < 2 * sizeof(emb_gpu_spawn_record); ++b) ASSERT_EQ(bytes[b], 0u) << b;
  EXPECT_EQ(gpu.retire_ring.count, 0u);  // nothing written, nothing booked

  // Now one particle is placed, so the record has content, yet offsets 96 to 108 must be zero.
  // With noise on they would hold streams 23 to 26, that is 2300, 2400, 2500 and 2600 for particle
  // 0.
  FillBank(stage, emitter, 1);
  gpu.pack_count = 1;
  emb__pack_gpu_group(&stage->queue, &group);
  for (size_t o = 96; o < 112; o += 4) EXPECT_EQ(U32(&stage->gpu_spawn_records[0], o), 0u) << o;
}

// ---------------------------------------------------------------------------
// Retirement

TEST_F(GpuGroupsTest, BankRetirementIsBookedInBatchesOfASixteenthWhenAgesSpreadWide) {
  emb_stage *stage = GpuStage();
  const uint32_t handle = emb__add_effect_to_stage(stage, GpuEffect("Sparks", 1, 64, 0.0f));
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  emb_gpu_emitter &gpu = Gpu(stage, emitter);
  stage->tick_ms = 16.0;
  // The tick began at 116 - 16 = 100. The extra millisecond puts the retire times one later, so
  // every expected time below counts from 101.
  gpu.clock = 116.0;  // t0 = 116 - 16 + 1 = 101

  // One bank to be booked and the batches expected from it. Batches hold the count divided by 16,
  // rounded up: 20 gives 2 each and so 10 batches, 40 gives 3 each, thirteen full ones and a last
  // one of 1. Ages that lie within one tick go into a single batch.
  struct Case {
    const char *name;
    uint32_t count;
    float age_step;  // ms between the particles' ages
    uint32_t batches;
    uint32_t first_batch;
  };
  // The age spreads fall on both sides of the 16 ms tick: 19 * 0.5 = 9.5 ms stays one batch, while
  // 19 * 2 = 38, 16 * 3 = 48 and 39 * 1 = 39 ms are split.
  const Case cases[] = {
      {"20 spread wide", 20, 2.0f, 10, 2},
      {"20 within a tick", 20, 0.5f, 1, 20},
      {"17 spread wide", 17, 3.0f, 9, 2},  // eight of 2 and the rest
      {"40 spread wide", 40, 1.0f, 14, 3},  // thirteen of 3 and one of 1: never more than 16
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The emitter is reused for all cases. Resetting count and start puts the first batch of each
    // case at index 0, where the checks below read it.
    gpu.retire_ring.count = 0;
    gpu.retire_ring.start = 0;
    FillBank(stage, emitter, c.count + 1, {c.count});  // one more particle, not placed
    // Particle i has 512 - i * age_step ms left, so index order is youngest first. The loop runs
    // to c.count inclusive to give the unplaced particle a plausible life as well; it has to be
    // skipped for its flag, not for its values.
    for (uint32_t i = 0; i <= c.count; ++i) SetLife(stage, emitter, i, float(i) * c.age_step, 512.0f);
    // The return value counts the particles booked, without the unplaced one at the end of the
    // bank.
    EXPECT_EQ(emb__book_bank_retirement(stage, &gpu, emitter->bank), c.count);
    ASSERT_EQ(gpu.retire_ring.count, c.batches);
    uint32_t total = 0;
    for (uint32_t b = 0; b < c.batches; ++b) total += gpu.retire_ring.batches[b].count;
    EXPECT_EQ(total, c.count);
    EXPECT_EQ(gpu.retire_ring.batches[0].count, c.first_batch);
    // The first batch holds the youngest particles: it retires with the
    // longest remaining life (512 ms) after t0; its spread is its youngest
    // less its oldest remaining life.
    const emb_retire_batch &first = gpu.retire_ring.batches[0];
    // Particle 0 has age 0 and its full 512 ms left, so the batch retires at 613. In the case of
    // 17 the first batch holds particles 0 and 1 with 512 and 509 ms left, hence a spread of 3.
    EXPECT_DOUBLE_EQ(first.retire_time, 101.0 + 512.0);
    if (c.batches == 1)
      EXPECT_FLOAT_EQ(first.spread, float(c.count - 1) * c.age_step);
    else
      EXPECT_FLOAT_EQ(first.spread, float(c.first_batch - 1) * c.age_step);
  }
}

// ---------------------------------------------------------------------------
// Ticks

TEST_F(GpuGroupsTest, ATickRecordsOneTickRecordAndPacksTheNewParticles) {
  emb_stage *stage = GpuStage();
  // 600 particles a second at 60 updates a second make 10 a tick, well below the ring of 128, so
  // nothing is dropped in the two ticks.
  emb_effect_descriptor *effect = GpuEffect("Sparks", 1, 128, 600.0f);
  PropertiesOf(effect->children[0]).drag_half_life = 2.0f;
  PropertiesOf(effect->children[0]).drag_variation = 1.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  emb_gpu_emitter &gpu = Gpu(stage, emitter);
  const double tick = 1000.0 / 60.0;
  emb_UpdateStage(stage, tick);

  // Tick records belong to the emitter, spawn records to the stage as a whole. That is why a tick
  // record must say where its spawn records begin.
  ASSERT_EQ(gpu.tick_records.size, 1u);
  EXPECT_EQ(gpu.live, 10u);
  EXPECT_EQ(gpu.write_position, 10u);
  EXPECT_EQ(gpu.spawned_total, 10u);
  EXPECT_EQ(stage->gpu_spawn_records.size, 10u);
  EXPECT_EQ(Bank(stage, emitter).count, 0u);  // the CPU never keeps GPU particles
  EXPECT_EQ(stage->gpu_unfetched_ticks, 1u);
  const void *t = &gpu.tick_records[0];
  const float seconds = float(tick * 0.001);
  // The two properties act as rates per second here: 2 for the base and 2 + 1 = 3 with the full
  // variation. Over a sixtieth of a second the terms 1 - exp(-rate * t) are about 0.0328 and
  // 0.0488.
  const float kept = 1.0f - std::exp(-2.0f * seconds), kept_more = 1.0f - std::exp(-3.0f * seconds);
  // The read position comes from before the spawn and the live count from after it. Read by byte
  // offset, these checks pin the 64-byte layout that a shader depends on, so moving a field in the
  // struct fails here.
  EXPECT_EQ(U32(t, 0), 0u);  // read position
  EXPECT_EQ(U32(t, 4), 10u);  // live after the spawn
  EXPECT_EQ(U32(t, 8), 10u);  // spawned
  EXPECT_EQ(U32(t, 12), 0u);  // first spawn record
  EXPECT_FLOAT_EQ(F32(t, 16), float(tick));
  EXPECT_FLOAT_EQ(F32(t, 20), float(stage->tick_seconds));
  EXPECT_FLOAT_EQ(F32(t, 24), 1.0f);  // overall scale
  EXPECT_FLOAT_EQ(F32(t, 28), 1.0f);  // overtime_velocity_adjuster
  EXPECT_NEAR(F32(t, 32), kept, 1e-6f);
  EXPECT_NEAR(F32(t, 36), kept / 2.0f, 1e-6f);
  // The last two factors are differences, so a particle's own share of the variation can scale
  // them: the base factor plus share times difference runs from rate 2 at share 0 to rate 3 at
  // share 1.
  EXPECT_NEAR(F32(t, 40), kept_more - kept, 1e-6f);
  EXPECT_NEAR(F32(t, 44), kept_more / 3.0f - kept / 2.0f, 1e-6f);
  EXPECT_EQ(U32(t, 48), 0u);  // first force record
  EXPECT_EQ(U32(t, 52), 0u);  // no forces
  EXPECT_EQ(U32(t, 56), 0u);  // spawned on the CPU
  EXPECT_EQ(U32(t, 60), 0u);

  // Ages within the tick: one batch, retiring a life after the tick start.
  ASSERT_EQ(gpu.retire_ring.count, 1u);
  EXPECT_EQ(gpu.retire_ring.batches[0].count, 10u);

  // The next tick appends: its spawn records follow the first ten.
  emb_UpdateStage(stage, tick);
  ASSERT_EQ(gpu.tick_records.size, 2u);
  // The records of both ticks are kept until a fetch, so the index goes on from 10 instead of
  // starting over at 0.
  EXPECT_EQ(gpu.tick_records[1].first_spawn_data, 10u);
  EXPECT_EQ(gpu.tick_records[1].live, 20u);
  EXPECT_EQ(stage->gpu_spawn_records.size, 20u);
  EXPECT_EQ(stage->gpu_unfetched_ticks, 2u);
}

TEST_F(GpuGroupsTest, DragFactorsFollowTheExponentialAndItsLimit) {
  float out[4];
  // With no drag the second factor, (1 - exp(-k * t)) / k, would be 0 / 0. It has to be its limit,
  // the time itself, here 0.5; otherwise particles without drag would get NaN positions.
  emb__gpu_drag_factors(0.0f, 0.0f, 0.5f, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.5f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[3], 0.0f);
  emb__gpu_drag_factors(-1.0f, 2.0f, 0.5f, out);  // negative drag counts as none; the variation still reaches 1
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.5f);
  // The variation is added to the drag as given and the sum is clamped after that: -1 + 2 = 1,
  // giving 1 - exp(-0.5) = 0.393. Clamping the drag to 0 first would give a rate of 2 and 0.632
  // instead. The last factor is 0.393 / 1 - 0.5 = -0.107.
  EXPECT_FLOAT_EQ(out[2], 1.0f - std::exp(-0.5f));
  EXPECT_FLOAT_EQ(out[3], 1.0f - std::exp(-0.5f) - 0.5f);
}

TEST_F(GpuGroupsTest, AnEmitterWithoutARingSpawnsNothingAndRecordsNoTicks) {
  // The first emitter takes all 64 slots of the pool. The second still has a GPU record, but its
  // ring has no slots, and it must not fall back to keeping particles on the CPU.
  emb_stage *stage = GpuStage(64);
  emb_effect_descriptor *effect = GpuEffect("Sparks", 2, 64, 600.0f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  ASSERT_EQ(emitters.size(), 2u);
  emb_gpu_emitter &ringless = Gpu(stage, emitters[1]);
  ASSERT_EQ(ringless.ring_slots, 0u);
  for (int i = 0; i < 3; ++i) emb_UpdateStage(stage, 1000.0 / 60.0);
  EXPECT_EQ(ringless.tick_records.size, 0u);
  EXPECT_EQ(ringless.live, 0u);
  EXPECT_EQ(ringless.spawned_total, 0u);
  EXPECT_EQ(ringless.dropped, 0u);  // no ring: nothing counts as dropped
  EXPECT_EQ(Bank(stage, emitters[1]).count, 0u);
  EXPECT_EQ(Gpu(stage, emitters[0]).tick_records.size, 3u);
  // Three ticks of 10 from the emitter that has a ring. A larger number would mean that the
  // ringless one reserved records as well.
  EXPECT_EQ(stage->gpu_spawn_records.size, 30u);  // the other emitter's only
  EXPECT_FALSE(HasMessage("dropping spawns")) << AllMessages();
}

TEST_F(GpuGroupsTest, UnfetchedTicksAreToldOncePerStage) {
  emb_stage *stage = GpuStage();
  ASSERT_NE(emb__add_effect_to_stage(stage, GpuEffect("Sparks", 1, 64, 60.0f)), EMB_NO_INDEX);
  const char *tip =
      "Emberloom tip: The stage has simulated 600 GPU ticks without a emb_GetGPUParticleFrame, and they're all kept "
      "for the next fetch. Fetch and dispatch every frame you update, or stop updating the stage.";
  // Stops one tick short of the threshold, so the next single update is the 600th and must bring
  // the tip.
  emb__do_stage_update(stage, 1000.0 / 60.0, 599, 1);
  EXPECT_EQ(CountMessages(tip), 0u);
  emb_UpdateStage(stage, 1000.0 / 60.0);
  EXPECT_EQ(CountMessages(tip), 1u) << AllMessages();
  emb_gpu_particle_frame frame;
  // Returns all the ticks kept so far in one frame and sets the stage's count of unfetched ticks
  // back to 0.
  EXPECT_TRUE(emb_GetGPUParticleFrame(stage, &frame));
  EXPECT_EQ(frame.tick_count, 600u);
  EXPECT_EQ(stage->gpu_unfetched_ticks, 0u);
  // The fetch resets the count, but the tip stays silenced.
  emb__do_stage_update(stage, 1000.0 / 60.0, 601, 1);
  // The count passes 600 a second time, so the silence comes from the stage remembering that it
  // has told the tip, not from too low a count.
  EXPECT_EQ(stage->gpu_unfetched_ticks, 601u);
  EXPECT_EQ(CountMessages(tip), 1u);
}

// ---------------------------------------------------------------------------
// Draw order and ranges

TEST_F(GpuGroupsTest, EmittersOfOneLayerAndKeyShareADrawRange) {
  // Two effects of three emitters each give six GPU records. Layer, key and live count are then
  // set by hand, so the layout step can be tested without running an update.
  emb_stage *stage = GpuStage(2048);
  std::vector<emb_emitter_instance *> emitters;
  for (int e = 0; e < 2; ++e) {
    const uint32_t handle = emb__add_effect_to_stage(stage, GpuEffect("Sparks", 3, 64, 0.0f));
    for (emb_emitter_instance *emitter : Emitters(stage, handle)) emitters.push_back(emitter);
  }
  ASSERT_EQ(emitters.size(), 6u);
  // (layer, order key, live) of the six records, in record order.
  const uint32_t setup[6][3] = {{1, 7, 5}, {0, 3, 4}, {1, 7, 6}, {1, 2, 0}, {3, 9, 2}, {1, 7, 0}};
  for (uint32_t i = 0; i < 6; ++i) {
    emb_gpu_emitter &gpu = Gpu(stage, emitters[i]);
    gpu.layer = setup[i][0];
    gpu.order_key = setup[i][1];
    gpu.live = setup[i][2];
  }
  ASSERT_TRUE(stage->instances[0].resize(12));  // CPU sprites come first
  // Layer and key were changed by hand above, so the order has to be asked for anew. The layout
  // step clears the flag once it has sorted.
  stage->flags |= embStageFlag_gpu_resort;
  emb__layout_gpu_groups(stage);
  EXPECT_FALSE(stage->flags & embStageFlag_gpu_resort);

  // Sorted: (0,3) rec 1; (1,2) rec 3; (1,7) recs 0, 2, 5; (3,9) rec 4.
  ASSERT_EQ(stage->gpu_sorted.size, 6u);
  // Sorted by layer, then by order key, then by record order where both are equal, which keeps
  // records 0, 2 and 5 in that order.
  const uint32_t order[6] = {1, 3, 0, 2, 5, 4};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(stage->gpu_sorted[i].record, emitters[order[i]]->gpu_record) << i;

  EXPECT_EQ(stage->gpu_first_instance, 12u);
  EXPECT_EQ(stage->gpu_instance_total, 17u);
  // A running sum in sorted order from the 12 CPU sprites on: record 1 at 12, record 3 at 16,
  // record 0 at 16, record 2 at 21, record 5 at 27 and record 4 at 27. The live counts 5 + 4 + 6 +
  // 0 + 2 + 0 add up to 17.
  const uint32_t first[6] = {16, 12, 21, 16, 27, 27};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(Gpu(stage, emitters[i]).first_instance, first[i]) << i;
  // Ranges: layer 0 {3, 12, 4}; layer 1 {7, 16, 11} (the live-0 emitters get none); layer 3 {9, 27, 2}.
  ASSERT_EQ(stage->gpu_range_count, 3u);
  // Records 0 and 2 merge into one range of 5 + 6 = 11, because their instances lie next to each
  // other.
  const emb_gpu_draw_range ranges[3] = {{3, 12, 4}, {7, 16, 11}, {9, 27, 2}};
  for (uint32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(stage->gpu_draw_ranges[r].order_key, ranges[r].order_key) << r;
    EXPECT_EQ(stage->gpu_draw_ranges[r].first_instance, ranges[r].first_instance) << r;
    EXPECT_EQ(stage->gpu_draw_ranges[r].count, ranges[r].count) << r;
  }
  // Layer 2 has no emitter. It gets a count of 0 but still the positions where its instances and
  // ranges would begin, the same as those of layer 3, so the distance between the first ranges of
  // two neighbouring layers tells how many ranges the earlier one has.
  const uint32_t layer_first[4] = {12, 16, 27, 27}, layer_count[4] = {4, 11, 0, 2}, layer_range[4] = {0, 1, 2, 2};
  for (uint32_t l = 0; l < 4; ++l) {
    EXPECT_EQ(stage->gpu_layer_first_instance[l], layer_first[l]) << l;
    EXPECT_EQ(stage->gpu_layer_instance_count[l], layer_count[l]) << l;
    EXPECT_EQ(stage->gpu_layer_first_range[l], layer_range[l]) << l;
  }
}

// ---------------------------------------------------------------------------
// Dropped spawns

TEST_F(GpuGroupsTest, AFullRingDropsTheExcessAndSaysSoOncePerEmitter) {
  emb_stage *stage = GpuStage();
  emb_effect_descriptor *effect = GpuEffect("Sparks", 1, 64, 1200.0f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  emb_gpu_emitter &gpu = Gpu(stage, emitter);
  // 20 a tick, a life of a second: the ring of 64 is full in the fourth tick.
  for (int i = 0; i < 6; ++i) emb_UpdateStage(stage, 1000.0 / 60.0);
  EXPECT_EQ(gpu.live, 64u);
  EXPECT_EQ(gpu.spawned_total, 64u);
  EXPECT_EQ(gpu.dropped, 120u - 64u);
  EXPECT_EQ(stage->gpu_dropped, 120u - 64u);
  // The length of the longest update that dropped something is kept, since long updates are one of
  // the causes a tip can name.
  EXPECT_FLOAT_EQ(gpu.longest_dropping_update, float(1000.0 / 60.0));
  EXPECT_TRUE(gpu.flags & embGpuEmitterFlag_drop_tip);
  EXPECT_EQ(CountMessages("Emberloom tip: GPU emitter \"Sparks/Emitter0\" is dropping spawns because its ring of 64 "
                          "is full. Raise it with emb_SetTemplateEmitterGPUCapacity."),
            1u)
      << AllMessages();
  // Counts the shorter text too, so a differently worded drop tip for the same emitter would fail
  // the test.
  EXPECT_EQ(CountMessages("dropping spawns"), 1u);
  emb_gpu_particle_usage usage;
  emb_GetGPUParticleUsage(&usage, stage);
  EXPECT_EQ(usage.dropped, 56u);

  // A second effect of the same emitter path stays silent.
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  for (int i = 0; i < 6; ++i) emb_UpdateStage(stage, 1000.0 / 60.0);
  EXPECT_EQ(CountMessages("dropping spawns"), 1u) << AllMessages();
  EXPECT_GT(stage->gpu_dropped, 56u);
}

TEST_F(GpuGroupsTest, DropTipsNameTheLikelyCause) {
  // One situation and the tip it must bring. A capacity of 0 leaves the ring size to the estimate,
  // and sized_locations is the number of locations that estimate assumes.
  struct Case {
    const char *name;
    uint32_t capacity;  // 0: estimated
    int32_t sized_locations;
    uint32_t locations;
    double tick_ms;
    const char *tip;
  };
  // The cases also fix which cause wins when several hold. Updates of 100 ms appear in three of
  // them, but the long update is named just for an estimated ring with no more locations than it
  // was sized for. An explicit capacity with 3 locations leads to the advice 64 * 3 = 192.
  const Case cases[] = {
      {"long update", 0, 2, 2, 100.0,
       "Emberloom tip: GPU emitter \"Fx/Emitter0\" is dropping spawns: its ring of 64 is sized for 2 locations at 60 "
       "updates a second, but this update was 100.0 ms. Set emb_SetGPUSizingUpdateRate to your slowest update rate "
       "before you size the pool, or catch up with emb_UpdateStageSubSteps, or raise the ring with "
       "emb_SetTemplateEmitterGPUCapacity."},
      {"explicit capacity, several locations", 64, 0, 3, 100.0,
       "Emberloom tip: GPU emitter \"Fx/Emitter0\" is dropping spawns because its ring of 64, set with "
       "emb_SetTemplateEmitterGPUCapacity, is full with 3 spawn locations playing on it. Raise it, to about 192 if 64 "
       "was meant for one location."},
      {"one location", 64, 0, 1, 16.0,
       "Emberloom tip: GPU emitter \"Fx/Emitter0\" is dropping spawns because its ring of 64 is full. Raise it with "
       "emb_SetTemplateEmitterGPUCapacity."},
      {"more locations than sized for", 0, 2, 3, 100.0,
       "Emberloom tip: GPU emitter \"Fx/Emitter0\" is dropping spawns because its ring of 64 is full, with 3 spawn "
       "locations playing on it. Size the template with emb_SetTemplateGPUCapacityForLocations(template, N), N being "
       "the most locations that ever play at once, at least 3."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the path Fx/Emitter0, so tips left in the log by an earlier case would spoil
    // the counts of exactly 1.
    ClearMessages();
    emb_stage *stage = GpuStage();
    emb_effect_descriptor *effect = GpuEffect("Fx", 1, c.capacity, 0.0f);
    effect->effect_flags |= embEffectFlag_user_spawn_locations;
    effect->location_count = c.sized_locations;
    const uint32_t handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    const float at[3] = {0, 0, 0};
    for (uint32_t l = 0; l < c.locations; ++l) ASSERT_NE(emb_AddSpawnLocation(stage, handle, at, 0), ~uint64_t(0));
    emb_UpdateStage(stage, 0.0);  // the locations start
    emb_emitter_instance *emitter = Emitters(stage, handle)[0];
    ASSERT_NE(emitter->gpu_record, EMB_NO_INDEX);
    emb_gpu_emitter &gpu = Gpu(stage, emitter);
    // Forcing the size makes the number in the tip the same for explicit and estimated capacities.
    gpu.ring_slots = 64;  // the ring of an estimated capacity is whatever the estimate gave
    stage->tick_ms = c.tick_ms;
    // Two drops in a row, without a real spawn: the amounts add up to 5 + 7 = 12, while the tip
    // comes with the first alone.
    emb__gpu_drop_spawns(stage, emitter, nullptr, 5);
    emb__gpu_drop_spawns(stage, emitter, nullptr, 7);
    EXPECT_EQ(gpu.dropped, 12u);
    EXPECT_EQ(CountMessages(c.tip), 1u) << AllMessages();
    EXPECT_EQ(CountMessages("dropping spawns"), 1u) << AllMessages();
    emb_FreeStage(stage);
    Forget(stage);
  }
}

// ---------------------------------------------------------------------------
// Force records

class GpuForceRecordsTest : public GpuGroupsTest {
 protected:
  void SetUp() override {
    GpuGroupsTest::SetUp();
    // A profile graph of two nodes whose four curve values all differ.
    profile = AddGraphSet(library, embGraphSetKind_force, 1, 2);
    emb_graph &graph = library->graph_sets[profile].graphs[0];
    // In the record the four values stand in the order along the curve: first value, its right
    // handle, the second node's left handle, second value. Being all different, they show up any
    // swap.
    graph.nodes[0].value = 0.9f;
    graph.nodes[0].right_y = 0.7f;
    graph.nodes[1].value = 0.1f;
    graph.nodes[1].left_y = 0.3f;
    // A graph with constant easing never counts as a Bezier curve, even with its flag set. Both
    // values are taken here, so a test that changes the graph's easing later can't use them.
    bezier = (graph.flags & embGraphFlag_bezier) && graph.easing_type != embEasingType_constant;
    easing = graph.easing_type << embGpuForce_easing_shift;
  }
  // Zeroes the whole force first, so delay, origin, direction and axis are 0 unless a test sets
  // them. The radius of 2 gives a reach word of 1 / 2 = 0.5.
  emb_force Make(uint32_t kind, uint32_t space = embForceSpace_world) {
    emb_force f;
    memset(static_cast<void *>(&f), 0, sizeof f);
    f.kind = kind;
    f.space = space;
    f.flags = embForceFlag_enabled;
    f.graph_set = profile;
    f.strength = 1.0f;
    f.radius = 2.0f;
    return f;
  }
  // The profile's curve words 12 to 15.
  void ExpectProfile(const emb_gpu_record &r) {
    EXPECT_EQ(r.words[12], Bits(0.9f));
    EXPECT_EQ(r.words[13], Bits(0.7f));
    EXPECT_EQ(r.words[14], Bits(0.3f));
    EXPECT_EQ(r.words[15], Bits(0.1f));
  }
  uint32_t profile = 0;
  bool bezier = false;
  uint32_t easing = 0;  // the profile's easing type in word 0
};

TEST_F(GpuForceRecordsTest, WholeEmitterForcesInKindOrderWithTheirWords) {
  emb_stage *stage = GpuStage();
  emb_effect_descriptor *effect = GpuEffect("Fx", 1, 64, 0.0f);
  emb_emitter_properties &p = PropertiesOf(effect->children[0]);
  // Six forces in mixed order, of which the two winds merge into one record, so five records are
  // expected. Directions and axes are deliberately not of unit length, as the records must hold
  // them normalised.
  p.force_count = 6;
  p.forces[0] = Make(embForceKind_attract);
  p.forces[0].origin[0] = 1, p.forces[0].origin[1] = 2, p.forces[0].origin[2] = 3;
  p.forces[0].strength = 1.5f;
  p.forces[1] = Make(embForceKind_wind);
  p.forces[1].direction[1] = 2.0f;
  p.forces[1].strength = 3.0f;
  p.forces[2] = Make(embForceKind_vortex);
  p.forces[2].axis[2] = 2.0f;
  p.forces[2].radius = 4.0f;
  p.forces[2].radial_ratio = 0.25f;
  p.forces[2].axial_ratio = 0.75f;
  p.forces[3] = Make(embForceKind_shockwave);
  p.forces[3].speed = 100.0f;
  p.forces[3].thickness = 1.0f;
  p.forces[3].radius = 10.0f;
  p.forces[4] = Make(embForceKind_wind);
  p.forces[4].direction[0] = -5.0f;
  p.forces[5] = Make(embForceKind_noise);
  p.forces[5].noise_algorithm = 2;
  p.forces[5].strength = 0.5f;
  p.forces[5].radius = 0.0f;  // no falloff: no profile in the record
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  emitter->control_flags |= 0x20000;  // it has forces
  emb_UpdateStage(stage, 1000.0 / 60.0);
  // Read after the update, because the strengths in the records are scaled by the noise of that
  // very tick.
  const float noise = Instance(stage, handle).noise;  // the effect's global noise of the tick

  emb_gpu_emitter &gpu = Gpu(stage, emitter);
  ASSERT_EQ(gpu.tick_records.size, 1u);
  const emb_gpu_tick_record &tick = gpu.tick_records[0];
  EXPECT_EQ(tick.first_force, 0u);
  ASSERT_EQ(tick.force_count, 5u);
  ASSERT_EQ(stage->gpu_records.size, 5u);
  const emb_gpu_record *r = stage->gpu_records.data;

  // 0: the winds active everywhere, summed: (-5, 0, 0) and (0, 2, 0) as unit
  // directions times their amounts.
  EXPECT_EQ(r[0].words[0], 0u);
  // The direction (-5, 0, 0) counts as (-1, 0, 0) with strength 1, and (0, 2, 0) as (0, 1, 0) with
  // strength 3. The sum is (-1, 3, 0), times the noise.
  EXPECT_EQ(r[0].words[8], Bits(-1.0f * noise));
  EXPECT_EQ(r[0].words[9], Bits(3.0f * noise));
  EXPECT_EQ(r[0].words[10], Bits(0.0f));
  for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 11u, 12u, 13u, 14u, 15u}) EXPECT_EQ(r[0].words[w], 0u) << w;

  // 1: the Vortex (kinds go Vortex, Attract, Shockwave).
  const uint32_t curve = (bezier ? embGpuForce_bezier : 0u) | easing;
  EXPECT_EQ(r[1].words[0], uint32_t(embForceKind_vortex) | curve);
  EXPECT_EQ(r[1].words[1], Bits(1.0f * noise));
  EXPECT_EQ(r[1].words[2], Bits(0.25f));  // 1 / reach
  EXPECT_EQ(r[1].words[3], 0u);
  EXPECT_EQ(r[1].words[7], Bits(0.25f));  // radial ratio
  EXPECT_EQ(r[1].words[8], Bits(0.0f));
  EXPECT_EQ(r[1].words[9], Bits(0.0f));
  EXPECT_EQ(r[1].words[10], Bits(1.0f));  // unit axis
  EXPECT_EQ(r[1].words[11], Bits(0.75f));  // axial ratio
  ExpectProfile(r[1]);

  // 2: the Attract, at its world origin.
  EXPECT_EQ(r[2].words[0], uint32_t(embForceKind_attract) | curve);
  EXPECT_EQ(r[2].words[1], Bits(1.5f * noise));
  EXPECT_EQ(r[2].words[2], Bits(0.5f));
  EXPECT_EQ(r[2].words[4], Bits(1.0f));
  EXPECT_EQ(r[2].words[5], Bits(2.0f));
  EXPECT_EQ(r[2].words[6], Bits(3.0f));
  for (uint32_t w : {3u, 8u, 9u, 10u}) EXPECT_EQ(r[2].words[w], 0u) << w;
  ExpectProfile(r[2]);

  // 3: the Shockwave: its ring radius at the emitter's age, speed, thickness.
  EXPECT_EQ(r[3].words[0], uint32_t(embForceKind_shockwave) | curve);
  EXPECT_EQ(r[3].words[2], Bits(1.0f));  // 1 / thickness
  // Word 3, at byte 12. The age is in milliseconds and the speed in units a second, hence the
  // factor 0.001: at an age of 20 ms the ring would have a radius of 2.
  EXPECT_NEAR(F32(&r[3], 12), float(emitter->age) * 100.0f * 0.001f, 1e-5f);
  EXPECT_EQ(r[3].words[7], Bits(100.0f));
  EXPECT_EQ(r[3].words[11], Bits(1.0f));
  ExpectProfile(r[3]);

  // 4: the Noise, without falloff.
  EXPECT_EQ(r[4].words[0], uint32_t(embForceKind_noise));
  EXPECT_EQ(r[4].words[1], Bits(0.5f * noise));
  for (uint32_t w = 2; w < 16; ++w) EXPECT_EQ(r[4].words[w], 0u) << w;

  // After the fetch the force index counts the tick records too.
  emb_gpu_particle_frame frame;
  ASSERT_TRUE(emb_GetGPUParticleFrame(stage, &frame));
  // The frame puts its tick records first and the other records after them. One tick was recorded,
  // so the emitter's index 0 becomes 0 + 1.
  EXPECT_EQ(U32(frame.records, 48), 1u);
  EXPECT_EQ(frame.other_count, 5u);
  EXPECT_EQ(memcmp(frame.other_records, r, 5 * sizeof(emb_gpu_record)), 0);
}

TEST_F(GpuForceRecordsTest, RecordsCarryTheEasingTypeOfTheirProfile) {
  // The shader eases the curve of words 12 to 15 as the CPU eases the
  // profile graph: its easing type goes into bits 16 to 23 of word 0.
  library->graph_sets[profile].graphs[0].easing_type = embEasingType_smooth_step;
  // The graph is changed before the effect is added and updated, so the records made below see the
  // new easing type.
  emb_stage *stage = GpuStage();
  emb_effect_descriptor *effect = GpuEffect("Fx", 1, 64, 0.0f);
  emb_emitter_properties &p = PropertiesOf(effect->children[0]);
  p.force_count = 2;
  p.forces[0] = Make(embForceKind_attract);
  p.forces[1] = Make(embForceKind_noise);
  p.forces[1].noise_algorithm = 2;  // with a falloff of radius 2
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  emitter->control_flags |= 0x20000;
  emb_UpdateStage(stage, 1000.0 / 60.0);
  ASSERT_EQ(stage->gpu_records.size, 2u);
  for (const emb_gpu_record &r : {stage->gpu_records[0], stage->gpu_records[1]}) {
    // The mask cuts out the easing bits, as word 0 also holds the kind in its low byte and further
    // flags.
    EXPECT_EQ(r.words[0] & embGpuForce_easing_mask, uint32_t(embEasingType_smooth_step) << embGpuForce_easing_shift);
    ExpectProfile(r);
  }
  EXPECT_EQ(stage->gpu_records[0].words[0] & 0xFFu, uint32_t(embForceKind_attract));
  EXPECT_EQ(stage->gpu_records[1].words[0] & 0xFFu, uint32_t(embForceKind_noise));
  // This noise kept its radius of 2 and so has a falloff. The flag tells that its curve words are
  // in use, unlike for a noise of radius 0.
  EXPECT_NE(stage->gpu_records[1].words[0] & embGpuForce_noise_profile, 0u);
}

TEST_F(GpuForceRecordsTest, ForcesWaitForTheirDelayAndDisabledOnesAreLeftOut) {
  emb_stage *stage = GpuStage();
  emb_effect_descriptor *effect = GpuEffect("Fx", 1, 64, 60.0f);  // spawning, so that the effect plays on
  emb_emitter_properties &p = PropertiesOf(effect->children[0]);
  // Three forces of the same kind, each with its own reason to be left out, so the force count
  // alone shows which rule applied.
  p.force_count = 3;
  p.forces[0] = Make(embForceKind_attract);
  p.forces[0].delay = 25.0f;
  p.forces[1] = Make(embForceKind_attract);
  p.forces[1].flags = 0;  // disabled
  p.forces[2] = Make(embForceKind_attract);
  p.forces[2].radius = 0.0f;  // no reach: refused
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  emitter->control_flags |= 0x20000;
  emb_gpu_emitter &gpu = Gpu(stage, emitter);
  emb_UpdateStage(stage, 20.0);  // age 20: before the delay
  ASSERT_EQ(gpu.tick_records.size, 1u);
  EXPECT_EQ(gpu.tick_records[0].force_count, 0u);
  emb_UpdateStage(stage, 20.0);  // age 40
  ASSERT_EQ(gpu.tick_records.size, 2u);
  // The age of 40 ms is past the delay of 25, so forces[0] joins in. The other two stay out for
  // good. Its record is the first one of the stage, since the tick before wrote none.
  EXPECT_EQ(gpu.tick_records[1].force_count, 1u);
  EXPECT_EQ(gpu.tick_records[1].first_force, 0u);
  EXPECT_EQ(stage->gpu_records.size, 1u);
}

TEST_F(GpuForceRecordsTest, ForcesAtAbsoluteLocationsAreDecidedPerLocation) {
  emb_stage *stage = GpuStage();
  emb_effect_descriptor *effect = GpuEffect("Fx", 1, 64, 0.0f);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  emb_emitter_properties &p = PropertiesOf(effect->children[0]);
  p.force_count = 1;
  p.forces[0] = Make(embForceKind_attract, embForceSpace_effect);
  p.forces[0].origin[0] = 1.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  const float at[3] = {0, 0, 0};
  ASSERT_NE(emb_AddSpawnLocation(stage, handle, at, 0), ~uint64_t(0));
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  emitter->control_flags |= 0x20000;
  emitter->control_flags &= ~0x2040u;
  emb_UpdateStage(stage, 10.0);
  emb_gpu_emitter &gpu = Gpu(stage, emitter);
  ASSERT_GE(gpu.tick_records.size, 1u);
  const emb_gpu_tick_record &tick = gpu.tick_records[gpu.tick_records.size - 1];
  ASSERT_EQ(tick.force_count, 1u);
  // first_force indexes the stage's shared array of records, not one of the emitter's own.
  const emb_gpu_record &r = stage->gpu_records[tick.first_force];
  EXPECT_EQ(r.words[0] & 0xFF, uint32_t(embForceKind_attract));
  EXPECT_EQ(r.words[0] & embGpuForce_per_location, uint32_t(embGpuForce_per_location));
  // The origin in the effect's frame, less the emitter's offset from its
  // locations' frame.
  const emb_effect_instance &instance = Instance(stage, handle);
  // Works out the expected origin separately: the force's local (1, 0, 0) is turned by the
  // effect's rotation, then scaled, then moved to the effect's position. Another order would scale
  // or turn the position as well.
  emb_vec3 turned;
  emb__rotate_by_quaternion(
      &turned, emb_quaternion{instance.rotation[0], instance.rotation[1], instance.rotation[2], instance.rotation[3]},
      emb_vec3{1.0f, 0.0f, 0.0f});
  const float origin[3] = {turned.x * instance.overall_scale + instance.position[0],
                           turned.y * instance.overall_scale + instance.position[1],
                           turned.z * instance.overall_scale + instance.position[2]};
  // Words 4 to 6, at bytes 16, 20 and 24. For an unturned effect of scale 1 at the world origin,
  // they hold (1, 0, 0) less the emitter's position relative to its location_delta.
  for (uint32_t k = 0; k < 3; ++k)
    EXPECT_NEAR(F32(&r, 16 + 4 * k), origin[k] - (emitter->position[k] - emitter->location_delta[k]), 1e-5f) << k;
}

// ---------------------------------------------------------------------------
// Spawns that run on the GPU

TEST_F(GpuGroupsTest, SpawnsAtUserLocationsLeaveASpawnBlockInsteadOfParticles) {
  emb_stage *stage = GpuStage();
  emb_effect_descriptor *effect = GpuEffect("Fx", 1, 256, 0.0f);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  ASSERT_NE(emb_AddSpawnLocation(stage, handle, a, 0), ~uint64_t(0));
  ASSERT_NE(emb_AddSpawnLocation(stage, handle, b, 0), ~uint64_t(0));
  emb_UpdateStage(stage, 0.0);
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  ASSERT_NE(emitter->gpu_record, EMB_NO_INDEX);
  emb_gpu_emitter &gpu = Gpu(stage, emitter);
  gpu.tick_records.clear();  // the update that started the locations recorded an empty tick

  // The spawn set-up's work: 3 particles at location 0, 4 at location 1.
  emb_spawn_work work = {};
  work.stage = stage;
  // The work names its emitter by index, found from the pointer's distance to the start of the
  // array. This holds as long as the array has not been moved since the pointer was taken.
  work.emitter = uint32_t(emitter - stage->emitters.data);
  work.effect = emitter->effect;
  work.store = Instance(stage, handle).store;
  ASSERT_NE(work.store, nullptr);
  work.emission_type = embEmissionType_point;
  work.count = work.spawned = 7;
  // Taken before the runs are added, and run_end after, so the work covers the runs from first_run
  // up to but not including run_end. The counts of the runs, 3 + 4, must add up to the work's 7.
  work.first_run = stage->location_runs.size;
  ASSERT_NE(stage->location_runs.push_back(emb_location_run{0, 3, 1.0f, 0, {0, 0, 0}}), nullptr);
  ASSERT_NE(stage->location_runs.push_back(emb_location_run{1, 4, 1.0f, 0, {0, 0, 0}}), nullptr);
  work.run_count = 2;
  work.run_end = stage->location_runs.size;
  // The emitter keeps a pointer to the work, not a copy. The work has to live until the groups are
  // recorded, which sets the pointer back to null.
  ASSERT_TRUE(emb__gpu_take_spawn(stage, &work, emitter));
  // Stands in for what a tick does before recording: the emitter is marked as updated, and the
  // tick length and clock are set to round numbers for the retire time below.
  gpu.flags |= embGpuEmitterFlag_updated;
  stage->tick_ms = 16.0;
  stage->tick_seconds = 0.016;
  gpu.clock = 32.0;
  // The block's place depends on what is already in the shared array, so the checks below count
  // from here instead of assuming 0.
  const uint32_t records_before = stage->gpu_records.size;
  emb__record_gpu_groups(stage);

  EXPECT_EQ(gpu.gpu_spawn_work, nullptr);
  ASSERT_EQ(gpu.tick_records.size, 1u);
  const emb_gpu_tick_record &tick = gpu.tick_records[0];
  EXPECT_EQ(tick.gpu_spawn, 1u);
  EXPECT_EQ(tick.first_spawn_data, records_before);  // the block's first record
  EXPECT_EQ(tick.spawned, 7u);
  EXPECT_EQ(gpu.live, 7u);
  EXPECT_EQ(gpu.write_position, 7u);
  EXPECT_EQ(stage->gpu_spawn_records.size, 0u);  // nothing spawned on the CPU
  // Five records of the block and one per location run (tweak records after
  // them); the forces would follow.
  ASSERT_GE(stage->gpu_records.size, records_before + emb_gpu_spawn_block_records + 2);
  // The emitter has no forces, so the index points just past the last record, where they would
  // have begun.
  EXPECT_EQ(tick.first_force, stage->gpu_records.size);
  for (uint32_t run = 0; run < 2; ++run)  // untweaked locations: no tweak record to point at
    EXPECT_EQ(stage->gpu_records[records_before + emb_gpu_spawn_block_records + run].words[3], 0xFFFFFFFFu) << run;
  ASSERT_EQ(gpu.retire_ring.count, 1u);
  EXPECT_EQ(gpu.retire_ring.batches[0].count, 7u);
  // They retire a longest life (at least 1 ms) after the tick's start.
  const emb_spawn_parameters *block =
      reinterpret_cast<const emb_spawn_parameters *>(&stage->gpu_records[records_before]);
  // The CPU doesn't know which life the GPU picks for a particle, so it books all 7 for the
  // longest one possible. Both ends are compared because the variation may be negative. With a
  // base of 500 and a variation of 200 they would retire at 17 + 700 = 717.
  const float longest = std::max({block->base_life, block->base_life + block->life_variation, 1.0f});
  EXPECT_DOUBLE_EQ(gpu.retire_ring.batches[0].retire_time, 32.0 - 16.0 + 1.0 + double(longest));

  // The fetch makes the block index absolute (after the tick records).
  emb_gpu_particle_frame frame;
  ASSERT_TRUE(emb_GetGPUParticleFrame(stage, &frame));
  ASSERT_EQ(frame.tick_count, 1u);
  // One tick record comes before the others in the frame, so both indexes into the other records,
  // the block's and the forces', go up by 1.
  EXPECT_EQ(U32(frame.records, 12), records_before + 1);
  EXPECT_EQ(U32(frame.records, 48), stage->gpu_records.size + 1);
  EXPECT_EQ(frame.other_count, stage->gpu_records.size);
}

TEST_F(GpuGroupsTest, OnlySimpleShapesAtUserLocationsSpawnOnTheGpu) {
  emb_stage *stage = GpuStage();
  const uint32_t handle = emb__add_effect_to_stage(stage, GpuEffect("Fx", 1, 64, 0.0f));
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  // Zeroed, as the choice depends here on whether the spawn has a location store, not on what is
  // in it.
  emb_spawn_location_store store = {};
  emb_spawn_work work = {};
  struct Case {
    uint32_t type;
    bool gpu;
  };
  const Case cases[] = {{embEmissionType_point, true},
                        {embEmissionType_area, true},
                        {embEmissionType_line, true},
                        {embEmissionType_ellipse, true},
                        {embEmissionType_cylinder, true},
                        {embEmissionType_disc, true},
                        {embEmissionType_user, true},
                        {embEmissionType_icosphere, false},
                        {embEmissionType_path, false},
                        {embEmissionType_other_emitter, false},
                        {embEmissionType_spawn_on_ribbon, false},
                        {embEmissionType_bitmap, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    work.emission_type = c.type;
    work.store = &store;
    EXPECT_EQ(emb__spawns_on_gpu(stage, &work, emitter), c.gpu);
    // Without a store the answer must be no for every shape, including those that the GPU can
    // spawn.
    work.store = nullptr;
    EXPECT_FALSE(emb__spawns_on_gpu(stage, &work, emitter));
  }
  work.emission_type = embEmissionType_point;
  work.store = &store;
  // A shape that would pass is refused once the emitter serves as a source of spawn locations. The
  // flag is taken back afterwards, so it can't cause the refusals further down.
  emitter->property_flags |= embPropertyFlag_spawn_location_source;
  EXPECT_FALSE(emb__spawns_on_gpu(stage, &work, emitter));
  emitter->property_flags &= ~uint32_t(embPropertyFlag_spawn_location_source);

  // The GPU takes the spawn only with an empty bank, a ring and no warm-up.
  EXPECT_TRUE(emb__gpu_take_spawn(stage, &work, emitter));
  EXPECT_EQ(Gpu(stage, emitter).gpu_spawn_work, &work);
  // Cleared by hand because no recording step follows here. This way the last check shows that
  // none of the refused calls left a pointer to the work behind.
  Gpu(stage, emitter).gpu_spawn_work = nullptr;
  FillBank(stage, emitter, 1);
  EXPECT_FALSE(emb__gpu_take_spawn(stage, &work, emitter));
  // Each obstacle is removed before the next is set up, so every refusal has exactly one cause:
  // particles in the bank, then the warm-up, then the ring without slots.
  Bank(stage, emitter).count = 0;
  stage->flags |= embStageFlag_warming;
  EXPECT_FALSE(emb__gpu_take_spawn(stage, &work, emitter));
  stage->flags &= ~uint32_t(embStageFlag_warming);
  Gpu(stage, emitter).ring_slots = 0;
  EXPECT_FALSE(emb__gpu_take_spawn(stage, &work, emitter));
  EXPECT_EQ(Gpu(stage, emitter).gpu_spawn_work, nullptr);
}

}  // namespace
