// The two-level segregated-fit allocator on caller memory, without a context.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "memory/memory_internal.h"
#include "runtime/memory/memory_test_support.h"

using emb_test::check_heap;
using emb_test::pool_range;

namespace {

// Exercises the allocator through its internal and public calls, first on exact sizes and
// addresses, then with random load and several threads. The fixture owns the allocator's memory
// and a list of pools; after most steps a heap walk compares the block structure with that list,
// while the allocator's own counters are checked directly. Small helpers read a block's header
// from its payload pointer, even after the block was freed. Later tests swap in callbacks that
// make blocks stand for ranges of an outside resource, and the last one drives the lock word
// alone.
uint64_t size_of(void *payload) { return emb__block_size(emb__block_from_payload(payload)); }
bool is_free(void *payload) { return emb__block_is_free(emb__block_from_payload(payload)); }
// Headers are poisoned in sanitizer builds: read them unsanitised.
EMB_NO_ASAN emb_block_header *physical_previous_of(void *payload) {
  return emb__block_from_payload(payload)->physical_previous;
}

struct AllocatorTest : ::testing::Test {
  void *header = nullptr;
  emb_allocator *a = nullptr;
  // Everything listed here is released with free() in TearDown. A test that brings memory of
  // another kind must keep it out of this list and pass its own ranges to check_heap.
  std::vector<pool_range> pools;

  void SetUp() override {
    header = aligned_alloc(16, emb_allocator_size);
    a = emb_InitialiseAllocator(header);
    ASSERT_NE(a, nullptr);
  }
  void TearDown() override {
    for (pool_range &p : pools) free(p.base);
    free(header);
  }
  // A pool whose range starts on a 4096-byte boundary.
  char *add_pool(size_t bytes) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 1000 becomes 4096. The
    // allocator and the list still get the unrounded 1000, which is what the heap walk has to
    // account for.
    void *memory = aligned_alloc(4096, (bytes + 4095) & ~size_t(4095));
    pools.push_back({memory, bytes});
    EXPECT_EQ(emb_AddPool(a, memory, bytes), memory);
    return static_cast<char *>(memory);
  }
  std::string check() { return check_heap(a, pools); }
};

// Below 64 bytes the first index is 0 and the second is size / 8. From 64 up, the first is the
// highest set bit and the second the next five bits: 2112 is 2048 + 64, each step there is 2048 /
// 32 = 64 bytes, so it lands in (11, 1), while 2111 stays in (11, 0).
TEST(AllocatorSizes, SizeClassesOfSearchSizes) {
  struct row {
    uint64_t size;
    uint32_t first, second;
  };
  const row rows[] = {
      {0, 0, 0},
      {8, 0, 1},
      {16, 0, 2},
      {56, 0, 7},
      {63, 0, 7},
      {64, 6, 0},
      {65, 6, 0},
      {66, 6, 1},
      {127, 6, 31},
      {128, 7, 0},
      {132, 7, 1},
      {264, 8, 1},
      {2048, 11, 0},
      {2111, 11, 0},
      {2112, 11, 1},
      {1ull << 31, 31, 0},
      {emb_max_block_size, 31, 31},
  };
  for (const row &r : rows) {
    emb_size_class c = emb__size_class(r.size);
    EXPECT_EQ(c.first, r.first) << r.size;
    EXPECT_EQ(c.second, r.second) << r.size;
  }
}

// Sizes are rounded up to the alignment, raised to the minimum and capped at 4 GiB. The last row
// guards the order: rounding UINT64_MAX up first would wrap around to 0 and turn a hopeless
// request into a tiny one.
TEST(AllocatorSizes, AdjustRoundsRaisesAndCaps) {
  struct row {
    uint64_t size, minimum, alignment, expected;
  };
  const uint64_t four_gib = 1ull << 32;
  const row rows[] = {
      {0, 16, 8, 16},
      {1, 16, 8, 16},
      {16, 16, 8, 16},
      {17, 16, 8, 24},
      {24, 16, 8, 24},
      {100, 16, 64, 128},
      {128, 16, 64, 128},
      {5, 64, 16, 64},
      {four_gib - 1, 16, 8, four_gib},
      {four_gib, 16, 8, four_gib},
      {UINT64_MAX, 16, 8, four_gib},
  };
  for (const row &r : rows)
    EXPECT_EQ(emb__adjust_size(r.size, r.minimum, r.alignment), r.expected) << r.size << " " << r.alignment;
}

TEST_F(AllocatorTest, PoolOf1000BytesYieldsOneBlockOf976) {
  add_pool(1000);
  EXPECT_EQ(a->free_blocks, 1u);
  EXPECT_EQ(a->used_blocks, 1u);  // the end marker
  // The first payload starts 8 bytes into the pool and the end marker's header takes the last 16,
  // so 1000 - 24 = 976 remain.
  EXPECT_EQ(a->free_bytes, 976u);
  EXPECT_EQ(a->pool_bytes, 976u);
  EXPECT_TRUE(emb__block_is_free(emb__pool_first_block(pools[0].base)));
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, PoolsTooSmallForABlockAreRefused) {
  alignas(16) unsigned char small[64] = {};
  // A pool needs 24 bytes of overhead plus a smallest block of 16. At 39 bytes only 15 are left,
  // one too few. Starting at small + 8 leaves bytes in front, so a stray write before the pool
  // would be seen too.
  for (size_t bytes : {size_t(0), size_t(23), size_t(24), size_t(39)}) {
    EXPECT_EQ(emb_AddPool(a, small + 8, bytes), nullptr) << bytes;
    EXPECT_EQ(a->free_blocks, 0u);
    EXPECT_EQ(a->used_blocks, 0u);
    EXPECT_EQ(a->pool_bytes, 0u);
  }
  for (unsigned char byte : small) EXPECT_EQ(byte, 0) << "a refused pool is not written";
  EXPECT_EQ(emb__allocate(a, 8, 0), nullptr);
  EXPECT_EQ(emb_AddPool(a, nullptr, 4096), nullptr);
}

TEST_F(AllocatorTest, UnalignedPoolStartsOnAnEightByteBoundary) {
  std::vector<unsigned char> bytes(1003);
  // The return value is the pointer passed in, not the aligned address inside it. The vector owns
  // this memory, so it is not added to the fixture's list.
  ASSERT_EQ(emb_AddPool(a, bytes.data() + 3, 1000), bytes.data() + 3);
  void *p = emb__allocate(a, 40, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  EXPECT_EQ(check_heap(a, {{bytes.data() + 3, 1000}}), "");
}

TEST_F(AllocatorTest, SmallRequestsTakeEightByteClassesAndSplitTheRest) {
  add_pool(4096);
  void *p16 = emb__allocate(a, 1, 0);
  void *q16 = emb__allocate(a, 16, 0);
  void *p24 = emb__allocate(a, 17, 0);
  ASSERT_TRUE(p16 && q16 && p24);
  EXPECT_EQ(size_of(p16), 16u);
  EXPECT_EQ(size_of(q16), 16u);
  EXPECT_EQ(size_of(p24), 24u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p16) % 8, 0u);
  // Blocks follow each other physically; the remainder stays one free block.
  EXPECT_EQ(static_cast<char *>(q16), static_cast<char *>(p16) + 16 + 16);
  EXPECT_EQ(a->free_blocks, 1u);
  // Of the 4072 usable bytes, 56 went to payloads and 3 * 16 to the headers that the three splits
  // created, leaving 3968.
  EXPECT_EQ(a->free_bytes, (4096 - 24) - 16 - 16 - 24 - 3 * 16);
  EXPECT_EQ(check(), "");
  // The result tells whether a block was freed: 0 for null, 1 for a real block.
  EXPECT_EQ(emb_Free(a, nullptr), 0);
  EXPECT_EQ(emb_Free(a, q16), 1);
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, ExactClassHandsTheWholeBlockOut) {
  add_pool(1 << 16);
  // A free block of 2104 bytes lies in class (11, 0), which spans 2048..2111.
  void *big = emb__allocate(a, 2104, 0);
  // Without a used block behind it, the freed block would merge with the pool's remainder and
  // leave its size class.
  void *guard = emb__allocate(a, 16, 0);
  ASSERT_TRUE(big && guard);
  emb_Free(a, big);
  ASSERT_EQ(check(), "");

  void *p = emb__allocate(a, 2048, 0);
  EXPECT_EQ(p, big);
  EXPECT_EQ(size_of(p), 2104u) << "taken whole although a split would fit";
  // Outside its exact class the same kind of block is split to the request.
  void *q = emb__allocate(a, 100, 0);
  ASSERT_NE(q, nullptr);
  // 100 is rounded up to a multiple of 8, and this block is cut from the large remainder.
  EXPECT_EQ(size_of(q), 104u);
  EXPECT_EQ(check(), "");
}

// Runs all six orders of freeing three neighbours, so merging with the previous block, the next
// one and both at once all occur. Every round adds another pool, which is why free blocks are
// counted relative to the start of the round.
TEST_F(AllocatorTest, ThreeAdjacentFreesInAnyOrderLeaveOneBlock) {
  std::array<int, 3> order = {0, 1, 2};
  do {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    char *pool = add_pool(4096);
    (void)pool;
    void *before = emb__allocate(a, 16, 0);
    void *blocks[3] = {emb__allocate(a, 64, 0), emb__allocate(a, 128, 0), emb__allocate(a, 256, 0)};
    void *after = emb__allocate(a, 16, 0);
    ASSERT_TRUE(before && blocks[0] && blocks[1] && blocks[2] && after);
    uint32_t free_before = a->free_blocks;
    for (int i : order) {
      EXPECT_EQ(emb_Free(a, blocks[i]), 1);
      EXPECT_EQ(check(), "");
    }
    EXPECT_TRUE(is_free(blocks[0]));
    // Two headers of 16 bytes between the three blocks become payload: 448 + 32 = 480. The lowest
    // block's header survives in every order, so blocks[0] can still be asked.
    EXPECT_EQ(size_of(blocks[0]), 64u + 128u + 256u + 32u);
    EXPECT_EQ(a->free_blocks, free_before + 1);
    emb_Free(a, before);
    emb_Free(a, after);
    EXPECT_EQ(check(), "");
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(AllocatorTest, FreeingEverythingRestoresThePool) {
  add_pool(1 << 15);
  std::vector<void *> blocks;
  for (int i = 0; i < 40; ++i) blocks.push_back(emb__allocate(a, 8 + i * 24, 0));
  // Freeing every second block first leaves isolated holes, so nearly all frees in the second pass
  // must join a hole on both sides.
  for (size_t i = 0; i < blocks.size(); i += 2) emb_Free(a, blocks[i]);
  EXPECT_EQ(check(), "");
  for (size_t i = 1; i < blocks.size(); i += 2) emb_Free(a, blocks[i]);
  EXPECT_EQ(a->free_blocks, 1u);
  EXPECT_EQ(a->free_bytes, a->pool_bytes);
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, AlignedAllocationReturnsTheLeadingGap) {
  char *pool = add_pool(1 << 16);
  // The first payload lies at pool + 8: 64-alignment leaves a gap of 56 bytes,
  // which becomes a free block of 40 bytes in front.
  void *p = emb_AllocateAligned(a, 100, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, pool + 64);
  emb_block_header *leading = emb__pool_first_block(pool);
  EXPECT_TRUE(emb__block_is_free(leading));
  // The 56 bytes between pool + 8 and pool + 64 also have to hold the 16-byte header of the
  // aligned block, which leaves 40.
  EXPECT_EQ(emb__block_size(leading), 40u);
  EXPECT_EQ(physical_previous_of(p), leading);
  EXPECT_GE(size_of(p), 100u);
  EXPECT_EQ(check(), "");
  // Freeing the aligned block must merge it backwards into the gap as well as forwards into the
  // remainder, or two free blocks would stay.
  emb_Free(a, p);
  EXPECT_EQ(a->free_blocks, 1u);
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, AlignedGapUnder32BytesIsWidened) {
  char *pool = add_pool(1 << 16);
  void *first = emb__allocate(a, 16, 0);  // the next payload lies at pool + 40
  ASSERT_EQ(first, pool + 8);
  void *p = emb_AllocateAligned(a, 64, 64);
  // pool + 64 would leave 24 bytes, too few for a block: the next boundary
  // that leaves at least 32 is pool + 128.
  EXPECT_EQ(p, pool + 128);
  void *gap = pool + 40;
  EXPECT_TRUE(is_free(gap));
  // The gap runs from pool + 40 to pool + 128, less the header of the aligned block: 88 - 16 = 72.
  EXPECT_EQ(size_of(gap), 128u - 40u - 16u);
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, AlignmentsAndSizesTable) {
  add_pool(1 << 20);
  std::vector<void *> blocks;
  for (size_t alignment : {0, 1, 8, 16, 32, 64, 128, 256, 4096}) {
    for (size_t size : {1, 24, 100, 1000, 5000}) {
      void *p = emb_AllocateAligned(a, size, alignment);
      ASSERT_NE(p, nullptr) << alignment << " " << size;
      // Alignments 0 and 1 are accepted and still give the 8-byte alignment every payload has.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max<size_t>(alignment, 8), 0u) << alignment << " " << size;
      EXPECT_GE(size_of(p), size);
      // Writing the full requested size means an overlap would damage a neighbour's header, which
      // the heap walk below can notice.
      memset(p, 0xAB, size);
      blocks.push_back(p);
    }
  }
  EXPECT_EQ(check(), "");
  EXPECT_EQ(emb_AllocateAligned(a, 64, 48), nullptr) << "not a power of two";
  for (void *p : blocks) emb_Free(a, p);
  EXPECT_EQ(a->free_blocks, 1u);
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, ReallocateNullAllocatesAndZeroFrees) {
  add_pool(4096);
  void *p = emb_Reallocate(a, nullptr, 40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size_of(p), 40u);
  // Null is the normal result here, since size 0 frees the block; the counters below tell it apart
  // from a failure.
  EXPECT_EQ(emb_Reallocate(a, p, 0), nullptr);
  EXPECT_EQ(a->free_blocks, 1u);
  EXPECT_EQ(a->free_bytes, a->pool_bytes);
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, ReallocateGrowsInPlaceOnlyIntoAFreeSuccessor) {
  add_pool(1 << 14);
  void *p = emb__allocate(a, 64, 0);
  void *next = emb__allocate(a, 64, 0);
  void *guard = emb__allocate(a, 16, 0);
  ASSERT_TRUE(p && next && guard);
  memset(p, 0x5A, 64);

  // Successor used: the block moves, keeping its contents.
  void *moved = emb_Reallocate(a, p, 100);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, p);
  EXPECT_TRUE(is_free(p));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char *>(moved)[i], 0x5A);
  EXPECT_EQ(check(), "");

  // p's old block (64) is free now; `next` can grow into it only when it is
  // its successor, so take it again and free `next`'s successor instead.
  void *again = emb__allocate(a, 64, 0);
  ASSERT_EQ(again, p);
  emb_Free(a, next);  // `again` now has a free successor of 64 bytes
  memset(again, 0x33, 64);
  // Up to the current size plus the successor's size (its header not counted).
  void *grown = emb_Reallocate(a, again, 64 + 64);
  EXPECT_EQ(grown, again);
  // The swallowed header counts as payload, giving 144. The 16 bytes beyond the requested 128 are
  // too few for another header and block, so they stay with the caller.
  EXPECT_EQ(size_of(grown), 64u + 64u + 16u);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char *>(grown)[i], 0x33);
  EXPECT_EQ(check(), "");

  // One more byte than that does not fit in place.
  emb_block_header *after = emb__next_block(emb__block_from_payload(grown));
  ASSERT_FALSE(emb__block_is_free(after));
  // 152 bytes exceed the 144 of the block, and its successor is the used guard, so only a move is
  // left.
  void *beyond = emb_Reallocate(a, grown, 64 + 64 + 16 + 8);
  EXPECT_NE(beyond, grown);
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, ReallocateGrowingIntoALargeSuccessorTrimsTheRest) {
  add_pool(1 << 14);
  void *p = emb__allocate(a, 32, 0);
  ASSERT_NE(p, nullptr);
  void *grown = emb_Reallocate(a, p, 200);
  EXPECT_EQ(grown, p);
  // The tail beyond 200 bytes is split off again; otherwise one small growth would swallow the
  // whole rest of the pool.
  EXPECT_EQ(size_of(grown), 200u);
  EXPECT_EQ(a->free_blocks, 1u);
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, ReallocateShrinksInPlace) {
  add_pool(1 << 14);
  void *p = emb__allocate(a, 400, 0);
  void *guard = emb__allocate(a, 16, 0);
  ASSERT_TRUE(p && guard);
  memset(p, 0x77, 400);
  void *q = emb_Reallocate(a, p, 100);
  EXPECT_EQ(q, p);
  // The cut-off tail becomes a free block of 400 - 104 - 16 = 280 bytes, closed in by the guard.
  EXPECT_EQ(size_of(q), 104u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<unsigned char *>(q)[i], 0x77);
  EXPECT_EQ(check(), "");

  // Shrinking a block whose successor is free leaves one free block after it,
  // not two adjacent ones.
  emb_Free(a, guard);
  // This cuts off 104 - 40 - 16 = 48 bytes, which must join the free block behind them.
  void *r = emb_Reallocate(a, q, 40);
  EXPECT_EQ(r, q);
  EXPECT_EQ(size_of(r), 40u);
  EXPECT_EQ(a->free_blocks, 1u);
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, FailedReallocationLeavesTheBlockIntact) {
  add_pool(4096);
  void *p = emb__allocate(a, 64, 0);
  void *guard = emb__allocate(a, 16, 0);
  ASSERT_TRUE(p && guard);
  memset(p, 0x42, 64);
  const uint64_t free_bytes = a->free_bytes;
  // One size is too large for this pool, one hits the 4 GiB cap, and one would overflow when
  // rounded up.
  for (size_t size : {size_t(8192), size_t(1) << 32, SIZE_MAX}) {
    EXPECT_EQ(emb_Reallocate(a, p, size), nullptr) << size;
    // A failed reallocation must not free the old block: the caller still owns p with its size and
    // contents.
    EXPECT_FALSE(is_free(p));
    EXPECT_EQ(size_of(p), 64u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char *>(p)[i], 0x42);
    EXPECT_EQ(a->free_bytes, free_bytes);
    EXPECT_EQ(a->lock, 0u) << "the lock is released on failure";
    EXPECT_EQ(check(), "");
  }
}

TEST_F(AllocatorTest, ReallocateReportsMovesToTheMoveCallback) {
  add_pool(4096);
  struct moves {
    int count = 0;
    emb_block_header *from = nullptr, *to = nullptr;
  } seen;
  a->user = &seen;
  // The lambda captures nothing; its state comes through the user pointer, which refers to the
  // local `seen` and so must not be used after this test.
  a->move_callback = [](void *user, emb_block_header *from, emb_block_header *to) {
    auto *s = static_cast<moves *>(user);
    s->count += 1;
    s->from = from;
    s->to = to;
  };
  void *p = emb__allocate(a, 32, 0);
  void *guard = emb__allocate(a, 16, 0);
  ASSERT_TRUE(p && guard);
  void *q = emb_Reallocate(a, p, 300);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(seen.count, 1);
  // p is already freed here, but only its header's address is compared, not its contents.
  EXPECT_EQ(seen.from, emb__block_from_payload(p));
  EXPECT_EQ(seen.to, emb__block_from_payload(q));
  EXPECT_EQ(emb_Reallocate(a, q, 200), q) << "in place: no move";
  EXPECT_EQ(seen.count, 1);
}

TEST_F(AllocatorTest, RequestsOf4GiBOrMoreReturnNull) {
  add_pool(1 << 16);
  const size_t four_gib = size_t(1) << 32;
  EXPECT_EQ(emb__allocate(a, four_gib, 0), nullptr);
  // Just under the limit, yet rounding to 8 bytes brings it to exactly 4 GiB, so it is refused as
  // well.
  EXPECT_EQ(emb__allocate(a, four_gib - 1, 0), nullptr);
  EXPECT_EQ(emb__allocate(a, SIZE_MAX, 0), nullptr);
  EXPECT_EQ(emb__allocate(a, 16, four_gib), nullptr);
  EXPECT_EQ(emb_AllocateAligned(a, four_gib - 64, 64), nullptr);
  EXPECT_EQ(emb_AllocateAligned(a, 16, four_gib), nullptr);
  EXPECT_EQ(emb_Reallocate(a, nullptr, four_gib), nullptr);
  // Refused requests must leave no trace: the pool is still one free block and the lock is open.
  EXPECT_EQ(a->free_blocks, 1u);
  EXPECT_EQ(a->lock, 0u);
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, PoolsOf4GiBOrMoreUseTheLargestClassSize) {
  const size_t bytes = (size_t(1) << 32) + (1 << 20);
  // MAP_NORESERVE asks for address space without reserving swap for it, and pages take up memory
  // only once touched. The test therefore never writes to its 3 GiB payload.
  void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) GTEST_SKIP() << "no address space for a 4 GiB pool";
  ASSERT_EQ(emb_AddPool(a, memory, bytes), memory);
  // A single block cannot describe the whole range, so its size is capped and the rest of the pool
  // lies unused.
  EXPECT_EQ(a->pool_bytes, emb_max_block_size);
  EXPECT_EQ(a->free_bytes, emb_max_block_size);

  void *p = emb__allocate(a, size_t(3) << 30, 0);
  void *q = emb__allocate(a, 1 << 20, 0);
  EXPECT_NE(p, nullptr);
  EXPECT_NE(q, nullptr);
  EXPECT_EQ(check_heap(a, {{memory, bytes}}), "");
  emb_Free(a, p);
  emb_Free(a, q);
  EXPECT_EQ(a->free_blocks, 1u);
  EXPECT_EQ(check_heap(a, {{memory, bytes}}), "");
  // Mapped memory must go back through munmap, which is why this pool never enters the fixture's
  // list.
  munmap(memory, bytes);
}

TEST_F(AllocatorTest, SafeMemsetStaysInsideTheBlock) {
  add_pool(4096);
  auto *p = static_cast<unsigned char *>(emb__allocate(a, 64, 0));
  ASSERT_NE(p, nullptr);
  memset(p, 0, 64);
  // The first argument names the block, the second where to write: 16 + 48 = 64 just fits.
  EXPECT_EQ(emb_SafeMemset(p, p + 16, 0xEE, 48), 1) << "ends exactly at the block end";
  EXPECT_EQ(p[15], 0);
  EXPECT_EQ(p[16], 0xEE);
  EXPECT_EQ(p[63], 0xEE);
  memset(p, 0, 64);
  EXPECT_EQ(emb_SafeMemset(p, p + 16, 0xEE, 49), 0) << "one byte past the end";
  EXPECT_EQ(emb_SafeMemset(p, p - 1, 0xEE, 2), 0) << "starts before the block";
  // Even a zero-length write is checked: a start at the block's end is accepted, one byte further
  // is not.
  EXPECT_EQ(emb_SafeMemset(p, p + 65, 0xEE, 0), 0);
  EXPECT_EQ(emb_SafeMemset(p, p + 64, 0xEE, 0), 1);
  // A refused call writes nothing at all, not even the part that would have fitted.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(check(), "");
}

TEST(AllocatorInit, NullMemoryIsReportedAndRefused) {
  MessageCapture capture;
  EXPECT_EQ(emb_InitialiseAllocator(nullptr), nullptr);
  EXPECT_TRUE(capture.Has(
      "Emberloom error: Allocator: the memory pointer passed in to the initialiser was NULL, did it allocate "
      "properly?"));
}

// ---------------------------------------------------------------------------
// Remote mode: blocks are bookkeeping records for ranges of an outside
// resource, classed by their outside size.

struct RemoteRanges {
  int merges = 0;
  int splits = 0;

  // Field 0 is the size of the outside range and field 1 its offset. Both lie 16 bytes into the
  // payload and fill the 16-byte extension; pool_start uses the same distance.
  static uint64_t *fields(emb_block_header *block) {
    return reinterpret_cast<uint64_t *>(static_cast<char *>(emb__block_payload(block)) + 16);
  }
  static uint64_t outside_size(emb_block_header *b) { return fields(b)[0]; }
  static uint64_t outside_offset(emb_block_header *b) { return fields(b)[1]; }

  static uint64_t size(const emb_block_header *block) { return fields(const_cast<emb_block_header *>(block))[0]; }
  // The survivor is the lower neighbour in both merge callbacks, so its offset stays right and
  // only the size grows.
  static void absorb(emb_block_header *survivor, emb_block_header *gone) {
    fields(survivor)[0] += fields(gone)[0];
    fields(gone)[0] = 0;
    fields(gone)[1] = 0;
  }
  static void merge_next(void *user, emb_block_header *block, emb_block_header *next) {
    static_cast<RemoteRanges *>(user)->merges += 1;
    absorb(block, next);
  }
  static void merge_previous(void *user, emb_block_header *previous, emb_block_header *block) {
    static_cast<RemoteRanges *>(user)->merges += 1;
    absorb(previous, block);
  }
  static void split(void *user, emb_block_header *block, emb_block_header *remainder, uint64_t outside) {
    static_cast<RemoteRanges *>(user)->splits += 1;
    // The remainder is filled in first because it needs the block's old size. Splitting 1000 units
    // off a range of 1048576 at offset 0 leaves 1047576 at offset 1000.
    fields(remainder)[0] = fields(block)[0] - outside;
    fields(remainder)[1] = fields(block)[1] + outside;
    fields(block)[0] = outside;
  }
  static void pool_start(void *, void *extension) {
    auto *f = reinterpret_cast<uint64_t *>(static_cast<char *>(extension) + 16);
    f[0] = 1 << 20;  // the whole resource
    f[1] = 0;
  }
};

TEST_F(AllocatorTest, RemoteModeClassesAndMergesOutsideRanges) {
  RemoteRanges owner;
  // The extension and the callbacks are set before a pool is added, as its first block already has
  // to be classed by its outside size.
  a->extension_size = 16;
  a->granularity = 64;
  a->user = &owner;
  a->size_callback = RemoteRanges::size;
  a->merge_next_callback = RemoteRanges::merge_next;
  a->merge_previous_callback = RemoteRanges::merge_previous;
  a->split_callback = RemoteRanges::split;
  a->pool_start_callback = RemoteRanges::pool_start;

  void *memory = aligned_alloc(4096, 4096);
  pools.push_back({memory, 4096});
  // Called by hand with the address of the first payload, 8 bytes into the pool. The size callback
  // reads these fields, so they must hold the resource's size before emb_AddPool runs.
  a->pool_start_callback(a->user, static_cast<char *>(memory) + 8);
  ASSERT_EQ(emb_AddPool(a, memory, 4096), memory);
  ASSERT_EQ(check(), "");

  auto range = [](void *p) {
    emb_block_header *b = emb__block_from_payload(p);
    return std::pair<uint64_t, uint64_t>(RemoteRanges::outside_offset(b), RemoteRanges::outside_size(b));
  };
  // The second argument is the bookkeeping payload in the pool, the third the number of outside
  // units wanted.
  void *r1 = emb__allocate(a, 16, 1000);
  void *r2 = emb__allocate(a, 16, 5000);
  void *r3 = emb__allocate(a, 16, 300);
  ASSERT_TRUE(r1 && r2 && r3);
  EXPECT_EQ(range(r1), std::make_pair(uint64_t(0), uint64_t(1000)));
  EXPECT_EQ(range(r2), std::make_pair(uint64_t(1000), uint64_t(5000)));
  EXPECT_EQ(range(r3), std::make_pair(uint64_t(6000), uint64_t(300)));
  EXPECT_EQ(size_of(r1), 16u + 16u) << "extension plus bookkeeping payload";
  EXPECT_EQ(owner.splits, 3);
  EXPECT_EQ(check(), "");

  emb_Free(a, r2);
  emb_Free(a, r1);  // absorbs the free r2 range
  // Freeing r2 merged nothing, as r1 and r3 on either side were in use. Freeing r1 then joins the
  // two ranges: 1000 + 5000 = 6000.
  EXPECT_EQ(owner.merges, 1);
  EXPECT_EQ(range(r1), std::make_pair(uint64_t(0), uint64_t(6000)));
  EXPECT_EQ(check(), "");

  // 6000 units: the merged range is the head of its exact class, taken whole.
  void *r4 = emb__allocate(a, 16, 6000);
  EXPECT_EQ(r4, r1);
  EXPECT_EQ(check(), "");

  emb_Free(a, r3);
  emb_Free(a, r4);
  EXPECT_EQ(a->free_blocks, 1u);
  emb_block_header *whole = emb__pool_first_block(memory);
  EXPECT_EQ(RemoteRanges::outside_offset(whole), 0u);
  // After all merges the one remaining block must again describe the full resource from offset 0;
  // a lost or doubled unit would show here.
  EXPECT_EQ(RemoteRanges::outside_size(whole), uint64_t(1) << 20);
  EXPECT_EQ(check(), "");

  EXPECT_EQ(emb__allocate(a, 16, (1 << 20) + 1), nullptr) << "more units than the resource has";
}

// ---------------------------------------------------------------------------
// Randomised stress: every block carries a fill byte that is verified before
// it is freed or moved, so overlapping blocks are caught; the heap walk checks
// the structure afterwards.

struct live_block {
  // Null marks an empty slot.
  unsigned char *pointer = nullptr;
  // The requested size, which may be smaller than the block; only these bytes are filled and
  // compared.
  size_t size = 0;
  unsigned char fill = 0;
};

bool holds(const live_block &b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (b.pointer[i] != b.fill) return false;
  return true;
}

// Runs `operations` random operations on `slots` blocks; false on the first
// corrupted block.
bool churn(emb_allocator *a, uint32_t seed, int operations, std::vector<live_block> &slots,
           const std::function<void(int)> &after_each = nullptr) {
  std::mt19937 random(seed);
  for (int op = 0; op < operations; ++op) {
    live_block &b = slots[random() % slots.size()];
    uint32_t roll = random() % 100;
    // A power of two from 1 to 4096 plus a random part below it gives 1 to 8191, with small sizes
    // as likely as large ones. The size is never 0, so null from emb_Reallocate below means
    // failure.
    size_t size = size_t(1) << (random() % 13);
    size = size + random() % size;
    // Now and then a request far above the usual range, which strains the pool and may fail.
    if (random() % 64 == 0) size = 40000 + random() % 30000;
    unsigned char fill = static_cast<unsigned char>(random());

    if (b.pointer && roll < 30) {
      if (!holds(b, b.size)) return false;
      emb_Free(a, b.pointer);
      b = {};
    } else if (b.pointer && roll < 60) {
      auto *moved = static_cast<unsigned char *>(emb_Reallocate(a, b.pointer, size));
      if (moved) {
        b.pointer = moved;
        // Only the part both sizes share has to survive a move, and it is compared before the new
        // fill overwrites it.
        if (!holds(b, std::min(b.size, size))) return false;
        b.size = size;
        b.fill = fill;
        // When reallocation fails, the old block must still be there unchanged. A live block with
        // a roll of 60 or more is simply left alone.
        memset(b.pointer, fill, size);
      } else if (!holds(b, b.size)) {
        return false;
      }
    } else if (!b.pointer) {
      // Reached for empty slots whatever the roll; alignments run from 16 to 512. A null result is
      // no error here, the slot just stays empty.
      void *p = roll < 80 ? emb__allocate(a, size, 0) : emb_AllocateAligned(a, size, size_t(16) << (random() % 6));
      if (p) {
        b = {static_cast<unsigned char *>(p), size, fill};
        memset(p, fill, size);
      }
    }
    if (after_each) after_each(op);
  }
  return true;
}

TEST_F(AllocatorTest, RandomisedSingleThreadKeepsTheHeapSound) {
  add_pool(1 << 20);
  std::vector<live_block> slots(48);
  std::string problems;
  bool intact = churn(a, 7, 6000, slots, [&](int op) {
    // Keeps the first report, as later ones could be mere consequences of it.
    if (op % 250 == 0 && problems.empty()) problems = check();
  });
  EXPECT_TRUE(intact) << "a block's contents changed under it";
  EXPECT_EQ(problems, "");
  EXPECT_EQ(check(), "");
  for (live_block &b : slots)
    if (b.pointer) emb_Free(a, b.pointer);
  EXPECT_EQ(a->free_blocks, 1u);
  EXPECT_EQ(check(), "");
}

TEST_F(AllocatorTest, RandomisedThreadsShareOneAllocator) {
  add_pool(4 << 20);
  add_pool(1 << 20);
  constexpr int threads = 6;
  std::vector<std::vector<live_block>> slots(threads, std::vector<live_block>(32));
  // An int per thread rather than vector<bool>, whose elements share bytes and would race when
  // written from several threads.
  std::vector<int> intact(threads, 0);
  std::vector<std::thread> workers;
  // Each worker has its own slots and seed, so the allocator is all they contend for. t is
  // captured by value because the loop changes it.
  for (int t = 0; t < threads; ++t) workers.emplace_back([&, t] { intact[t] = churn(a, 100 + t, 4000, slots[t]); });
  for (std::thread &w : workers) w.join();
  for (int t = 0; t < threads; ++t) EXPECT_TRUE(intact[t]) << "thread " << t;
  EXPECT_EQ(a->lock, 0u);
  // The heap is walked only after all threads are joined, when nothing can change it underway.
  EXPECT_EQ(check(), "");
  for (auto &list : slots)
    for (live_block &b : list)
      if (b.pointer) emb_Free(a, b.pointer);
  // One block per pool: blocks never merge across a pool's end marker.
  EXPECT_EQ(a->free_blocks, 2u);
  EXPECT_EQ(a->free_bytes, a->pool_bytes);
  EXPECT_EQ(check(), "");
}

// The lock word under heavy contention: more threads than spin, so most of
// them sleep and are woken by releases; holders sometimes keep the lock for
// a while (now and then longer than the spinner spins) and sometimes leave
// at once. Every increment made under the lock
// must survive (mutual exclusion) and every thread must finish (no waiter is
// left asleep while the lock is free).
TEST(AllocatorLock, ExcludesAndWakesEveryWaiter) {
  uint32_t word = 0;
  uint64_t counter = 0;  // plain: only ever touched under the lock
  constexpr int threads = 12;
  constexpr int rounds = 20000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937 random(t);
      for (int i = 0; i < rounds; ++i) {
        emb__lock_word(&word);
        // Read, delay, write back: if a second thread got in between, both would store the same
        // value and the final count would fall short of 12 * 20000 = 240000.
        const uint64_t seen = counter;
        if (random() % 64 == 0) std::this_thread::yield();  // held across a reschedule
        if (random() % 2048 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));  // outlasts the spinner
        counter = seen + 1;
        emb__unlock_word(&word);
        if (random() % 16 == 0) std::this_thread::yield();
      }
    });
  }
  for (std::thread &w : workers) w.join();
  EXPECT_EQ(counter, uint64_t(threads) * rounds);
  EXPECT_EQ(word, 0u);  // free, with no waiter counted
}

}  // namespace
