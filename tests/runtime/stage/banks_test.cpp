// Particle banks: the 33-stream layout, growth, pooling by emitter key,
// making room for new particles, the bank limits and the retire rings of GPU
// emitters.
#include "runtime/stage/stage_fixture.h"

#include <cstring>

namespace {

class BankTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    stage = MakeStage();
  }

  // A bank laid out for `reserve` particles (the capacity is padded to the
  // next multiple of 4 above it).
  uint32_t Bank(uint64_t key, uint32_t reserve) {
    const uint32_t bank = emb__get_free_particle_bank(stage, key, reserve, 0);
    EXPECT_NE(bank, EMB_NO_INDEX);
    return bank;
  }
  emb_soa_buffer &Soa(uint32_t bank) { return stage->particle_banks.banks[bank]; }
  template <typename T>
  T *Stream(uint32_t bank, uint32_t slot) {
    return static_cast<T *>(emb__particle_bank_streams(stage, bank)->stream[slot]);
  }

  emb_stage *stage = nullptr;
};

TEST_F(BankTest, ThirtyThreeAlignedStreamsInLayoutOrder) {
  const uint32_t bank = Bank(1, 100);
  const emb_soa_buffer &soa = Soa(bank);
  EXPECT_EQ(soa.capacity, 104u);
  EXPECT_EQ(soa.block, 4u);
  EXPECT_EQ(soa.alignment, 16u);
  EXPECT_EQ(soa.count, 0u);
  EXPECT_EQ(soa.element_bytes, 32u * 4 + 8);
  EXPECT_EQ(soa.total_bytes, 104u * (32 * 4 + 8));
  ASSERT_EQ(soa.streams.size, 33u);
  const uint32_t order[33] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 14, 30, 23, 24, 25,
                              26, 11, 15, 16, 17, 13, 31, 32, 18, 19, 20, 21, 22, 27, 28, 29};
  const emb_particle_bank_streams *record = emb__particle_bank_streams(stage, bank);
  const char *previous = nullptr;
  for (uint32_t i = 0; i < 33; ++i) {
    const emb_soa_stream &stream = soa.streams[i];
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(stream.owner_offset, order[i] * sizeof(void *));
    EXPECT_EQ(stream.element_size, order[i] == 13 ? 8u : 4u);
    EXPECT_EQ(record->stream[order[i]], stream.data);
    EXPECT_EQ(uintptr_t(stream.data) % 16, 0u);
    const char *data = static_cast<const char *>(stream.data);
    if (previous) {
      EXPECT_GT(data, previous);  // laid out in this order
    }
    previous = data;
  }
}

// Growth: n when the capacity is below it, else half as much again; padded to
// a multiple of 4 (a whole block more when already one) unless exact.
TEST_F(BankTest, GrowthRule) {
  struct Case {
    uint32_t reserve, n;
    bool exact;
    uint32_t capacity_before, capacity_after;
  };
  const Case cases[] = {
      {96, 101, false, 100, 104}, {96, 101, true, 100, 101}, {96, 100, true, 100, 150},
      {96, 100, false, 100, 152}, {4, 8, false, 8, 16},      {4, 9, true, 8, 9},
  };
  uint64_t key = 100;
  for (const Case &c : cases) {
    const uint32_t bank = Bank(++key, c.reserve);
    ASSERT_EQ(Soa(bank).capacity, c.capacity_before);
    EXPECT_TRUE(emb__grow_particle_bank(stage, &Soa(bank), c.n, true, c.exact));
    EXPECT_EQ(Soa(bank).capacity, c.capacity_after) << c.n << (c.exact ? " exact" : "");
    EXPECT_EQ(Soa(bank).total_bytes, uint64_t(c.capacity_after) * Soa(bank).element_bytes);
  }
}

TEST_F(BankTest, WrappedRingGrowsInAgeOrder) {
  const uint32_t bank = Bank(7, 96);
  emb_soa_buffer &soa = Soa(bank);
  ASSERT_EQ(soa.capacity, 100u);
  soa.start = 90;
  soa.count = 20;
  for (uint32_t i = 0; i < 20; ++i) {
    const uint32_t slot = (90 + i) % 100;
    Stream<uint32_t>(bank, embParticleStream_uid)[slot] = 1000 + i;
    Stream<float>(bank, embParticleStream_age)[slot] = float(i);
    Stream<uint64_t>(bank, embParticleStream_rotation)[slot] = 0x7FFF000000000000ull + i;
    Stream<float>(bank, embParticleStream_yaw_spin)[slot] = -float(i);
  }
  ASSERT_TRUE(emb__grow_particle_bank(stage, &soa, 101, true, false));
  EXPECT_EQ(soa.capacity, 104u);
  EXPECT_EQ(soa.start, 0u);
  EXPECT_EQ(soa.count, 20u);
  for (uint32_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Stream<uint32_t>(bank, embParticleStream_uid)[i], 1000 + i);
    EXPECT_EQ(Stream<float>(bank, embParticleStream_age)[i], float(i));
    EXPECT_EQ(Stream<uint64_t>(bank, embParticleStream_rotation)[i], 0x7FFF000000000000ull + i);
    EXPECT_EQ(Stream<float>(bank, embParticleStream_yaw_spin)[i], -float(i));
  }
  for (uint32_t i = 20; i < 104; ++i) ASSERT_EQ(Stream<uint32_t>(bank, embParticleStream_uid)[i], 0u) << i;
}

TEST_F(BankTest, PoolsAreKeyedAndLastInFirstOut) {
  const uint32_t a = Bank(11, 100), b = Bank(11, 100), c = Bank(22, 100);
  ASSERT_TRUE(emb__grow_particle_bank(stage, &Soa(b), 300, false, false));
  Soa(b).count = 50;
  Soa(b).start = 3;
  stage->stage_time = 10.0;
  emb__pool_particle_bank(stage, 11, a);
  stage->stage_time = 20.0;
  emb__pool_particle_bank(stage, 11, b);
  emb__pool_particle_bank(stage, 22, c);
  const emb_bank_pool *pool = stage->particle_banks.pools.Find(11);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(pool->size, 2u);
  EXPECT_EQ(pool->data[0].bank, a);
  EXPECT_EQ(pool->data[0].time, 10.0);
  EXPECT_EQ(pool->data[1].bank, b);
  EXPECT_EQ(pool->data[1].time, 20.0);

  // The last one released comes back first, empty, with its capacity.
  EXPECT_EQ(emb__get_free_particle_bank(stage, 11, 100, 0), b);
  EXPECT_EQ(Soa(b).count, 0u);
  EXPECT_EQ(Soa(b).start, 0u);
  EXPECT_EQ(Soa(b).capacity, 304u);
  EXPECT_EQ(emb__get_free_particle_bank(stage, 11, 100, 0), a);
  // Another key never takes them; an empty pool lays out a new bank.
  const uint32_t d = emb__get_free_particle_bank(stage, 33, 100, 0);
  EXPECT_NE(d, a);
  EXPECT_NE(d, b);
  EXPECT_NE(d, c);
  EXPECT_EQ(emb__get_free_particle_bank(stage, 22, 100, 0), c);
}

TEST_F(BankTest, ReleasedPooledBanksLeaveTheirIndexForReuse) {
  emb_effect_descriptor *effect = Effect("Fire", 2);
  emb_effect_descriptor *other = Effect("Smoke", 1);
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  ASSERT_NE(emb__add_effect_to_stage(stage, other), EMB_NO_INDEX);
  emb_ClearStage(stage, 0);  // all three banks pooled
  ASSERT_EQ(stage->particle_banks.banks.size, 3u);

  emb__release_pooled_banks(stage, 0x1234);  // never on the stage: nothing changes
  EXPECT_EQ(stage->particle_banks.free_banks.size, 0u);

  emb_FreeDescriptorBanks(stage, effect);  // the effect and its children
  EXPECT_EQ(stage->particle_banks.free_banks.size, 2u);
  for (uint32_t bank : stage->particle_banks.free_banks) {
    EXPECT_EQ(Soa(bank).data, nullptr);
    EXPECT_EQ(emb__particle_bank_streams(stage, bank)->stream[embParticleStream_uid], nullptr);
  }
  EXPECT_EQ(stage->particle_banks.pools.Find(other->children[0]->path_hash)->size, 1u);

  // A new emitter takes a freed index and lays it out again.
  const uint32_t expected = stage->particle_banks.free_banks.back();
  const uint32_t taken = emb__get_free_particle_bank(stage, 99, 100, 0);
  EXPECT_EQ(taken, expected);
  EXPECT_NE(Soa(taken).data, nullptr);
  EXPECT_EQ(stage->particle_banks.banks.size, 3u);

  // With no bank left in use, every bank array is freed.
  emb__pool_particle_bank(stage, 99, taken);
  emb_FreeDescriptorBanks(stage, other);
  EXPECT_EQ(stage->particle_banks.free_banks.size, 2u);  // the pooled one under 99 remains
  emb__release_pooled_banks(stage, 99);
  emb_FreeDescriptorBanks(stage, other);
  EXPECT_EQ(stage->particle_banks.banks.size, 0u);
  EXPECT_EQ(stage->particle_banks.streams.size, 0u);
}

// ---------------------------------------------------------------------------
// Room for new particles

class ReserveTest : public BankTest {
 protected:
  emb_emitter_instance *Running(bool source = false) {
    emb_effect_descriptor *effect = Effect("Fire", 1);
    if (source) effect->children[0]->property_flags |= embPropertyFlag_spawn_location_source;
    const uint32_t handle = emb__add_effect_to_stage(stage, effect);
    EXPECT_NE(handle, EMB_NO_INDEX);
    return Emitters(stage, handle)[0];
  }
};

TEST_F(ReserveTest, FitsWithoutGrowing) {
  emb_emitter_instance *emitter = Running();
  emb_soa_buffer &soa = Soa(emitter->bank);
  soa.count = 50;
  EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, 54, nullptr), 54u);
  EXPECT_EQ(soa.capacity, 104u);
  EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, 0, nullptr), 0u);
}

TEST_F(ReserveTest, GrowingAWrappedRingRenamesItsDepthEntries) {
  emb_emitter_instance *emitter = Running();
  const uint32_t bank = emitter->bank;
  emb_soa_buffer &soa = Soa(bank);
  soa.start = 100;
  soa.count = 8;
  // The depth list holds the eight live particles in reverse order.
  emb_vector<emb_depth_entry> depth = {};
  uint32_t *index = Stream<uint32_t>(bank, embParticleStream_depth_index);
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t slot = (100 + i) % 104;
    index[slot] = 7 - i;
  }
  depth.resize(8);
  for (uint32_t i = 0; i < 8; ++i) depth[7 - i] = {emb__particle_id(bank, (100 + i) % 104), float(i)};
  EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, 200, &depth), 200u);
  EXPECT_GE(soa.capacity, 208u);
  EXPECT_EQ(soa.start, 0u);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(depth[7 - i].id, emb__particle_id(bank, i)) << i;
    EXPECT_EQ(depth[7 - i].value, float(i));
  }
  depth.free();
}

TEST_F(ReserveTest, SourcesGrowTheirCaptureBankAlongside) {
  emb_emitter_instance *emitter = Running(true);
  ASSERT_NE(emitter->capture_bank, EMB_NO_INDEX);
  EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, 500, nullptr), 500u);
  EXPECT_EQ(stage->capture_banks.banks[emitter->capture_bank].capacity, Soa(emitter->bank).capacity);
}

// A bank that outgrows its ring by a few particles a tick takes half as much
// again, so it is copied a handful of times, not on every tick; near the
// particle-id limit it takes the limit, and a need beyond half again is met
// exactly.
TEST_F(ReserveTest, GrowingBanksTakeHalfAsMuchAgain) {
  emb_emitter_instance *emitter = Running();
  emb_soa_buffer &soa = Soa(emitter->bank);
  soa.count = 104;
  EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, 1, nullptr), 1u);
  EXPECT_EQ(soa.capacity, 160u);  // 156, padded to the next whole block
  uint32_t moves = 0;
  void *data = soa.data;
  for (uint32_t tick = 0; tick < 2000; ++tick) {
    soa.count += 3;
    ASSERT_EQ(emb__reserve_particle_slots(stage, emitter, 3, nullptr), 3u);
    if (soa.data != data) ++moves;
    data = soa.data;
  }
  EXPECT_LE(moves, 9u);  // 160 to over 6,000 by half again each time
  EXPECT_GE(soa.capacity, soa.count + 3);

  soa.count = soa.capacity;
  const uint32_t big = soa.capacity * 3;
  EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, big, nullptr), big);
  EXPECT_EQ(soa.capacity, soa.count + big + 4 - (soa.count + big) % 4);
}

// Sound behaviour: a bank that cannot grow reports the room it has, and the
// caller spawns only that many.
TEST_F(ReserveTest, WithoutMemoryOnlyTheRoomLeftIsGranted) {
  emb_emitter_instance *emitter = Running();
  emb_soa_buffer &soa = Soa(emitter->bank);
  soa.count = 100;
  void *data = soa.data;
  ExhaustPools();
  EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, 50, nullptr), 4u);
  ReleasePools();
  EXPECT_EQ(soa.data, data);
  EXPECT_EQ(soa.capacity, 104u);
  EXPECT_EQ(soa.count, 100u);
  soa.count = 104;
  ExhaustPools();
  EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, 50, nullptr), 0u);
  ReleasePools();
  EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, 50, nullptr), 50u);
}

// Particle ids keep the slot in 20 bits: no bank grows past 2^20 particles.
TEST_F(ReserveTest, BanksStopAtTwentyBitSlots) {
  emb_emitter_instance *emitter = Running();
  emb_soa_buffer &soa = Soa(emitter->bank);
  const uint32_t real_capacity = soa.capacity;
  soa.capacity = emb_max_bank_particles;  // as if full: growing is refused before any allocation
  soa.count = emb_max_bank_particles - 10;
  EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, 100, nullptr), 10u);
  EXPECT_EQ(emb__reserve_particle_slots(stage, emitter, 100, nullptr), 10u);
  EXPECT_EQ(CountMessages("Emberloom tip: a particle bank of this stage is full at 1048576 particles"), 1u)
      << AllMessages();
  soa.capacity = real_capacity;
  soa.count = 0;
  EXPECT_FALSE(emb__grow_particle_bank(stage, &soa, emb_max_bank_particles + 1, true, true));
  EXPECT_EQ(soa.capacity, real_capacity);
}

// Particle ids keep the bank in 12 bits: the 4097th bank takes the index of
// the bank pooled earliest, or there is none.
TEST_F(BankTest, BankIndexesStopAtTwelveBits) {
  emb_particle_bank_storage &storage = stage->particle_banks;
  const uint32_t first = Bank(1, 4);
  const uint32_t second = Bank(2, 4);
  // The rest of the indexes stand in use, without memory.
  emb_particle_bank_streams blank = {};
  while (storage.banks.size < emb_max_stage_banks) {
    emb_soa_buffer *soa = storage.banks.emplace_zeroed();
    ASSERT_NE(soa, nullptr);
    emb__reset_soa_buffer(soa);
    ASSERT_NE(storage.streams.push_back(blank), nullptr);
  }
  EXPECT_EQ(emb__get_free_particle_bank(stage, 3, 4, 0), EMB_NO_INDEX);
  EXPECT_EQ(emb__get_free_particle_bank(stage, 3, 4, 0), EMB_NO_INDEX);
  EXPECT_EQ(CountMessages("Emberloom tip: the stage holds 4096 particle banks"), 1u) << AllMessages();

  stage->stage_time = 5.0;
  emb__pool_particle_bank(stage, 2, second);
  stage->stage_time = 1.0;
  emb__pool_particle_bank(stage, 1, first);
  EXPECT_EQ(emb__get_free_particle_bank(stage, 3, 4, 0), first);  // released earliest
  EXPECT_NE(Soa(first).data, nullptr);
  EXPECT_EQ(stage->particle_banks.pools.Find(1)->size, 0u);
  EXPECT_EQ(stage->particle_banks.pools.Find(2)->size, 1u);
  EXPECT_EQ(storage.banks.size, emb_max_stage_banks);
}

// ---------------------------------------------------------------------------
// Retire rings

TEST_F(BankTest, RetireRingsDoubleAndKeepTheirOrder) {
  struct Case {
    uint32_t capacity, grown;
  };
  for (const Case c : {Case{0, 64}, Case{32, 64}, Case{33, 66}, Case{40, 80}}) {
    emb_retire_ring ring = {};
    if (c.capacity) {
      ASSERT_TRUE(ring.batches.reserve(c.capacity));
    }
    ASSERT_EQ(ring.batches.capacity, c.capacity);
    // A ring that wrapped: its oldest batch lies in the middle.
    if (c.capacity) {
      ring.start = c.capacity / 2;
      ring.count = c.capacity;
      for (uint32_t i = 0; i < c.capacity; ++i) ring.batches.data[(ring.start + i) % c.capacity] = {double(i), i, 0.0f};
    }
    ASSERT_TRUE(emb__grow_retire_ring(&ring));
    EXPECT_EQ(ring.batches.capacity, c.grown) << c.capacity;
    EXPECT_EQ(ring.start, 0u);
    for (uint32_t i = 0; i < ring.count; ++i) ASSERT_EQ(ring.batches.data[i].count, i);
    ring.batches.free();
  }
}

TEST_F(BankTest, RetireBatchesRecordTheirEndAndSpread) {
  emb_retire_ring ring = {};
  ASSERT_TRUE(emb__put_retire_batch(&ring, 100.0, 500.0f, 200.0f, 12));
  ASSERT_TRUE(emb__put_retire_batch(&ring, 120.0, 300.0f, 400.0f, 3));
  EXPECT_EQ(ring.batches.capacity, 64u);
  ASSERT_EQ(ring.count, 2u);
  EXPECT_EQ(ring.batches.data[0].retire_time, 600.0);
  EXPECT_EQ(ring.batches.data[0].count, 12u);
  EXPECT_EQ(ring.batches.data[0].spread, 300.0f);
  EXPECT_EQ(ring.batches.data[1].retire_time, 420.0);
  EXPECT_EQ(ring.batches.data[1].spread, 0.0f);  // never negative
  // A full ring grows when the next batch comes.
  ring.start = 60;
  ring.count = 64;
  ASSERT_TRUE(emb__put_retire_batch(&ring, 0.0, 1.0f, 1.0f, 99));
  EXPECT_EQ(ring.batches.capacity, 128u);
  EXPECT_EQ(ring.count, 65u);
  EXPECT_EQ(ring.batches.data[64].count, 99u);
  EXPECT_EQ(ring.batches.data[64 - 60].count, 12u);  // the batch of slot 0 moved behind the wrapped ones
  ring.batches.free();
}

}  // namespace
