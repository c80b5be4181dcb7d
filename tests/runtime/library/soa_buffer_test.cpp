// Structure-of-arrays buffers: layout, padding of the capacity, growth of a
// wrapped ring, reset and free.
#include "runtime/library/library_fixture.h"

#include <cstring>

namespace {

// Owner record of a three-stream buffer: a u32, an 8-byte and a 12-byte stream.
struct ThreeStreams {
  // These pointers are filled in by the buffer, which finds each one through the offset given when
  // its stream was listed. They change whenever the buffer gets a new block.
  uint32_t *ids;
  uint64_t *wide;
  // Three 32-bit values per element; FillRing gives each its own number, so mixed-up fields would
  // show.
  emb_uid_record *uids;
};

class SoaBufferTest : public LibraryTest {
 protected:
  // The zeroed member is not yet a usable empty buffer: the reset sets block and alignment to 4.
  void SetUp() override {
    LibraryTest::SetUp();
    emb__reset_soa_buffer(&buffer);
  }
  // The buffer is released before the base fixture is torn down, because its block comes from the
  // library's allocator.
  void TearDown() override {
    emb__free_soa_buffer(&buffer);
    LibraryTest::TearDown();
  }

  // The listing order fixes the stream numbers 0, 1 and 2 that ExpectOwnerMatchesStreams relies
  // on. A failing ASSERT in here ends only this helper, not the test that called it.
  void ListStreams() {
    ASSERT_TRUE(emb__add_soa_stream(&buffer, sizeof(uint32_t), offsetof(ThreeStreams, ids)));
    ASSERT_TRUE(emb__add_soa_stream(&buffer, sizeof(uint64_t), offsetof(ThreeStreams, wide)));
    ASSERT_TRUE(emb__add_soa_stream(&buffer, sizeof(emb_uid_record), offsetof(ThreeStreams, uids)));
  }

  // Writes element values v at ring positions: slot (start + i) % capacity.
  void FillRing(uint32_t start, uint32_t count) {
    // Call this only after the buffer is finished, as a capacity of 0 would make the modulo below
    // divide by zero. A count above the capacity would wrap round and overwrite the first
    // elements.
    buffer.start = start;
    buffer.count = count;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t slot = (start + i) % buffer.capacity;
      owner.ids[slot] = 100 + i;
      // Too large for 32 bits, so a copy that moved only half of each element would be noticed.
      owner.wide[slot] = 1000000000000ull + i;
      owner.uids[slot] = emb_uid_record{i, i + 1, i + 2};
    }
  }

  // Checks that the owner's pointers and the buffer's stream list agree, that the first stream
  // begins at the block itself, and that each stream is aligned.
  void ExpectOwnerMatchesStreams() {
    ASSERT_EQ(buffer.streams.size, 3u);
    EXPECT_EQ(static_cast<void *>(owner.ids), buffer.streams[0].data);
    EXPECT_EQ(static_cast<void *>(owner.wide), buffer.streams[1].data);
    EXPECT_EQ(static_cast<void *>(owner.uids), buffer.streams[2].data);
    EXPECT_EQ(static_cast<void *>(owner.ids), buffer.data);
    for (const emb_soa_stream &s : buffer.streams)
      EXPECT_EQ(reinterpret_cast<uintptr_t>(s.data) % buffer.alignment, 0u);
  }

  // The buffer keeps a pointer to its owner and writes into it when it grows, so both live side by
  // side in the fixture.
  emb_soa_buffer buffer = {};
  ThreeStreams owner = {};
};

TEST_F(SoaBufferTest, EmptyStateHasBlockAndAlignmentFour) {
  EXPECT_EQ(buffer.total_bytes, 0u);
  EXPECT_EQ(buffer.element_bytes, 0u);
  EXPECT_EQ(buffer.count, 0u);
  EXPECT_EQ(buffer.start, 0u);
  EXPECT_EQ(buffer.capacity, 0u);
  EXPECT_EQ(buffer.block, 4u);
  EXPECT_EQ(buffer.alignment, 4u);
  EXPECT_EQ(buffer.owner, nullptr);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.streams.size, 0u);
}

struct PaddingCase {
  uint32_t requested, block, expected;
};

class SoaPaddingTest : public SoaBufferTest, public ::testing::WithParamInterface<PaddingCase> {};

// Capacity is (requested / block + 1) * block with whole-number division, so an exact multiple
// still gains a block: 100 by 32 gives 128, and so does 96. A request of 0 by 4 gives 4.
TEST_P(SoaPaddingTest, FinishPadsToTheNextBlockAboveTheRequest) {
  const PaddingCase c = GetParam();
  // Must be set before the finish call, which pads with it.
  buffer.block = c.block;
  ListStreams();
  ASSERT_TRUE(emb__finish_soa_buffer(&buffer, &owner, c.requested, 16, 2));
  EXPECT_EQ(buffer.capacity, c.expected);
  EXPECT_EQ(buffer.element_bytes, 4u + 8u + 12u);
  // Counts elements only, not the gaps left by alignment. With capacity 6 it is 144, though the
  // streams reach byte 152 of the block.
  EXPECT_EQ(buffer.total_bytes, uint64_t(c.expected) * 24u);
  EXPECT_EQ(buffer.spare, 2u);
  EXPECT_EQ(buffer.alignment, 16u);
  EXPECT_EQ(buffer.owner, &owner);
  ExpectOwnerMatchesStreams();
  // Streams follow each other, each area rounded up to the alignment.
  const char *base = static_cast<const char *>(buffer.data);
  // With capacity 6, the ids take 24 bytes and are rounded up to 32, so the second stream starts
  // at 32. It takes 48 bytes, so the third starts at 80.
  const uint64_t first = (uint64_t(c.expected) * 4 + 15) / 16 * 16;
  const uint64_t second = (first + uint64_t(c.expected) * 8 + 15) / 16 * 16;
  EXPECT_EQ(reinterpret_cast<const char *>(owner.wide) - base, ptrdiff_t(first));
  EXPECT_EQ(reinterpret_cast<const char *>(owner.uids) - base, ptrdiff_t(second));
  for (uint32_t i = 0; i < buffer.capacity; ++i) {
    ASSERT_EQ(owner.ids[i], 0u);
    ASSERT_EQ(owner.wide[i], 0u);
    ASSERT_EQ(owner.uids[i].uid, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SoaPaddingTest,
                         ::testing::Values(PaddingCase{100, 32, 128}, PaddingCase{96, 32, 128}, PaddingCase{32, 32, 64},
                                           PaddingCase{0, 4, 4}, PaddingCase{3, 4, 4}, PaddingCase{4, 4, 8},
                                           PaddingCase{100, 16, 112}, PaddingCase{5, 1, 6}));

// Streams of a page or more start at different places of a 4 KB page, one
// cache line apart (powers-of-two capacities would otherwise put element j of
// every stream in the same cache sets); the data stays the same through a
// growth.
using SoaBufferLayout = LibraryTest;

TEST_F(SoaBufferLayout, PageSizedStreamsStartOneCacheLineApartInAPage) {
  constexpr uint32_t kStreams = 33;
  struct Owner {
    float *streams[kStreams];
  } owner = {};
  emb_soa_buffer buffer = {};
  emb__reset_soa_buffer(&buffer);
  for (uint32_t i = 0; i < kStreams; ++i) ASSERT_TRUE(emb__add_soa_stream(&buffer, sizeof(float), i * sizeof(float *)));
  // The default block of 4 pads 4095 to 4096, giving streams of 16384 bytes, exactly four pages.
  // Without the extra shift they would all start at the same place in a page.
  ASSERT_TRUE(emb__finish_soa_buffer(&buffer, &owner, 4095, 16, 0));
  ASSERT_EQ(buffer.capacity, 4096u);
  const uintptr_t base = reinterpret_cast<uintptr_t>(buffer.data);
  for (uint32_t i = 0; i < kStreams; ++i) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(owner.streams[i]);
    // The last stream's shift is 32 * 64 = 2048, still below 4096, so the remainder never wraps.
    EXPECT_EQ((at - base) % 4096, i * 64u) << "stream " << i;
    // The shifts must not make a stream begin inside the one before it.
    if (i) EXPECT_GE(at, reinterpret_cast<uintptr_t>(owner.streams[i - 1]) + 4096u * sizeof(float));
    // The largest value is 324095, which a float holds exactly, so the equality checks after the
    // growth are sound.
    for (uint32_t j = 0; j < buffer.capacity; ++j) owner.streams[i][j] = float(i * 10000 + j);
  }
  // Growth carries over the elements counted as in use, so the whole buffer is marked as filled.
  buffer.count = buffer.capacity;
  ASSERT_TRUE(emb__grow_soa_buffer(&buffer, 8192, true, true));
  const uintptr_t grown = reinterpret_cast<uintptr_t>(buffer.data);
  for (uint32_t i = 0; i < kStreams; ++i) {
    EXPECT_EQ((reinterpret_cast<uintptr_t>(owner.streams[i]) - grown) % 4096, i * 64u) << "stream " << i;
    for (uint32_t j = 0; j < 4096; ++j) ASSERT_EQ(owner.streams[i][j], float(i * 10000 + j)) << i << " " << j;
  }
  emb__free_soa_buffer(&buffer);
}

TEST_F(SoaBufferTest, GrowKeepsAWrappedRingInOrderAndZeroesTheRest) {
  ListStreams();
  ASSERT_TRUE(emb__finish_soa_buffer(&buffer, &owner, 7, 16, 0));
  ASSERT_EQ(buffer.capacity, 8u);
  FillRing(5, 6);  // slots 5, 6, 7, 0, 1, 2

  // The flags ask to keep the data and to pad the capacity. The ring is unrolled on the way: old
  // slot 5 becomes slot 0 and old slot 2 becomes slot 5.
  ASSERT_TRUE(emb__grow_soa_buffer(&buffer, 20, true, false));
  EXPECT_EQ(buffer.capacity, 24u);  // 20 padded by block 4
  EXPECT_EQ(buffer.start, 0u);
  EXPECT_EQ(buffer.count, 6u);
  EXPECT_EQ(buffer.total_bytes, 24u * 24u);
  ExpectOwnerMatchesStreams();
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(owner.ids[i], 100 + i);
    EXPECT_EQ(owner.wide[i], 1000000000000ull + i);
    EXPECT_EQ(owner.uids[i].age, i + 1);
  }
  for (uint32_t i = 6; i < 24; ++i) {
    EXPECT_EQ(owner.ids[i], 0u);
    EXPECT_EQ(owner.wide[i], 0u);
    EXPECT_EQ(owner.uids[i].emitter_properties, 0u);
  }
}

TEST_F(SoaBufferTest, GrowCapacityRules) {
  ListStreams();
  ASSERT_TRUE(emb__finish_soa_buffer(&buffer, &owner, 7, 16, 0));  // 8
  ASSERT_TRUE(emb__grow_soa_buffer(&buffer, 4, true, false));  // not above: by half, padded
  EXPECT_EQ(buffer.capacity, 16u);  // 12 is a multiple: one block more
  ASSERT_TRUE(emb__grow_soa_buffer(&buffer, 30, true, true));  // exact: no padding
  EXPECT_EQ(buffer.capacity, 30u);
  // 30 plus half is 45, which is no multiple of the block of 4; the exact flag skips the padding
  // here too.
  ASSERT_TRUE(emb__grow_soa_buffer(&buffer, 0, false, true));  // exact, by half
  EXPECT_EQ(buffer.capacity, 45u);
  ExpectOwnerMatchesStreams();
}

TEST_F(SoaBufferTest, GrowWithoutKeepingDataZeroesEverything) {
  ListStreams();
  ASSERT_TRUE(emb__finish_soa_buffer(&buffer, &owner, 3, 16, 0));
  // Writes slots 2, 3 and 0, so there is old data in the ids that must not turn up in the new
  // block.
  FillRing(2, 3);
  ASSERT_TRUE(emb__grow_soa_buffer(&buffer, 9, false, false));
  EXPECT_EQ(buffer.capacity, 12u);
  for (uint32_t i = 0; i < buffer.capacity; ++i) ASSERT_EQ(owner.ids[i], 0u);
}

TEST_F(SoaBufferTest, FailedGrowLeavesTheBufferAsItWas) {
  ListStreams();
  ASSERT_TRUE(emb__finish_soa_buffer(&buffer, &owner, 7, 16, 0));
  // Uses slots 6, 7, 0 and 1, so the first value, 100, sits in slot 6 and the last, 103, in slot
  // 1. The checks at the end read these two slots.
  FillRing(6, 4);
  const emb_soa_buffer before = buffer;
  const ThreeStreams owner_before = owner;
  refuse_new_pools = true;
  // Larger than the first pool: no block can be found and no pool is added.
  EXPECT_FALSE(emb__grow_soa_buffer(&buffer, 2000000, true, false));
  refuse_new_pools = false;
  EXPECT_EQ(buffer.data, before.data);
  EXPECT_EQ(buffer.capacity, before.capacity);
  EXPECT_EQ(buffer.start, 6u);
  EXPECT_EQ(owner.ids, owner_before.ids);
  EXPECT_EQ(owner.ids[6], 100u);
  EXPECT_EQ(owner.ids[1], 103u);
}

TEST_F(SoaBufferTest, ResetKeepsTheDataBlockAndFreeReleasesIt) {
  ListStreams();
  ASSERT_TRUE(emb__finish_soa_buffer(&buffer, &owner, 10, 16, 0));
  // Remembered here because the reset clears the buffer's pointer without freeing the block.
  void *data = buffer.data;
  emb__reset_soa_buffer(&buffer);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.streams.size, 0u);
  EXPECT_EQ(buffer.streams.data, nullptr);
  EXPECT_EQ(buffer.block, 4u);
  EXPECT_EQ(buffer.capacity, 0u);
  emb_Free(emb__current_allocator(), data);  // reset left the block to its owner

  // The reset also emptied the stream list, so the streams must be listed again before the buffer
  // can be finished.
  ListStreams();
  ASSERT_TRUE(emb__finish_soa_buffer(&buffer, &owner, 10, 16, 0));
  emb__free_soa_buffer(&buffer);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.element_bytes, 0u);
  EXPECT_EQ(buffer.alignment, 4u);
  // TearDown frees the buffer once more after this, so repeated frees have to work.
  emb__free_soa_buffer(&buffer);  // freeing an empty buffer is harmless
}

}  // namespace
