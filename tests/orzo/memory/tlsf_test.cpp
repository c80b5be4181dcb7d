// The local allocator: pool layout, size classes, fits and trims, merging,
// aligned allocation, reallocation, and a randomised run against a shadow
// model of the live blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "memory/tlsf_internal.h"
#include "orzo/memory/tlsf_pool.h"
#include "orzo.h"

namespace {

// The expected column shows the rule: round the size up to the alignment, raise it to the minimum,
// and cap the result at 2^32. 100 at alignment 64 gives 128, while 100 with a minimum of 256 gives
// 256. The last rows guard the top end: 2^32 - 7 rounds up to the cap, and ~0 must reach the cap
// too instead of wrapping round to a small size.
TEST(TlsfSizes, AdjustSize) {
  struct row {
    uint64_t size, minimum, alignment, expected;
  };
  const row rows[] = {
      {0, 16, 8, 16},
      {1, 16, 8, 16},
      {17, 16, 8, 24},
      {24, 16, 8, 24},
      {100, 16, 64, 128},
      {100, 256, 8, 256},
      {(1ull << 32) - 8, 16, 8, (1ull << 32) - 8},
      {(1ull << 32) - 7, 16, 8, 1ull << 32},
      {1ull << 32, 16, 8, 1ull << 32},
      {~0ull, 16, 8, 1ull << 32},
  };
  for (const row &r : rows)
    EXPECT_EQ(orzo_tlsf_adjust_size(r.size, r.minimum, r.alignment), r.expected) << r.size << " " << r.alignment;
}

// Below 64 the row is 0 and the column is size / 8. From 64 up the row is the position of the
// highest set bit, and the row's range is cut into 32 equal columns. For 1008 the row is 9 (512 to
// 1023) with steps of 16, so the column is (1008 - 512) / 16 = 31. For 4056 the step is 64 and
// (4056 - 2048) / 64 rounds down to 31.
TEST(TlsfSizes, SizeClasses) {
  struct row {
    uint64_t size;
    uint32_t f, s;
  };
  const row rows[] = {
      {0, 0, 0},
      {8, 0, 1},
      {16, 0, 2},
      {63, 0, 7},
      {64, 6, 0},
      {66, 6, 1},
      {127, 6, 31},
      {128, 7, 0},
      {1008, 9, 31},
      {4056, 11, 31},
      {4095, 11, 31},
      {4096, 12, 0},
      {(3ull << 30), 31, 16},
      {(1ull << 32) - 1, 31, 31},
      {1ull << 33, 31, 31},  // past the table: the last list
  };
  for (const row &r : rows) {
    // 99 is outside both ranges, so an output that the call leaves unwritten fails the comparison,
    // even in the rows that expect 0.
    uint32_t f = 99, s = 99;
    orzo_tlsf__size_class(r.size, &f, &s);
    EXPECT_EQ(f, r.f) << r.size;
    EXPECT_EQ(s, r.s) << r.size;
  }
}

TEST(TlsfPool, LayoutOfANewPool) {
  local_allocator a;
  void *memory = a.add_pool(4096);
  orzo_tlsf_block *first = orzo_tlsf_first_block(memory);
  // The first block's size word is the region's first word.
  EXPECT_EQ((void *)&first->size, memory);
  // The 40 bytes of overhead are 16 bytes of the first block's header inside the region plus the
  // sentinel's whole 24-byte header: 16 + 4056 + 24 = 4096. The block pointer itself lies 8 bytes
  // before the region, which is why its size word is the region's first word.
  EXPECT_EQ(first->size, (4096 - 40) | ORZO_TLSF_BLOCK_FREE);
  EXPECT_EQ(orzo_tlsf_user_of(first), (char *)memory + 16);
  orzo_tlsf_block *sentinel = orzo_tlsf_next_physical(first);
  EXPECT_EQ((char *)sentinel + ORZO_TLSF_HEADER_SIZE, (char *)memory + 4096);  // ends the region exactly
  EXPECT_EQ(sentinel->previous_physical, first);
  // The sentinel has local size 0 and is not marked free, so a walk can stop at it and a free last
  // block has nothing behind it to merge with.
  EXPECT_EQ(orzo_tlsf_local_size(sentinel), 0u);
  EXPECT_FALSE(sentinel->size & ORZO_TLSF_BLOCK_FREE);
  // The totals count the user bytes of the pool's block, not the 4096 bytes of the region.
  EXPECT_EQ(a.allocator->total_pool_bytes, 4056u);
  EXPECT_EQ(a.allocator->free_bytes, 4056u);
  EXPECT_EQ(a.allocator->free_blocks, 1u);
  EXPECT_EQ(a.allocator->used_blocks, 0u);

  // An odd size rounds the block down to 8.
  void *odd = a.add_pool(4101);
  // 4101 - 40 = 4061, which rounds down to 4056, the same block as in the 4096-byte pool.
  EXPECT_EQ(orzo_tlsf_local_size(orzo_tlsf_first_block(odd)), 4056u);
  EXPECT_EQ(a.allocator->total_pool_bytes, 2 * 4056u);
  EXPECT_TRUE(orzo__tlsf_check(a.allocator));

  // Too small for a 16-byte block: nothing added.
  heap_region tiny(55);
  // 55 - 40 = 15 rounds down to 8, below the 16-byte smallest block. The call reports this with
  // null and must leave the totals as they were.
  EXPECT_EQ(orzo_tlsf_add_pool(a.allocator, tiny.get(), 55), nullptr);
  EXPECT_EQ(a.allocator->total_pool_bytes, 2 * 4056u);
}

TEST(TlsfPool, CreatePlacesTheStateAtTheStart) {
  heap_region region(64 * 1024);
  orzo_tlsf_allocator *allocator = orzo_tlsf_create(region.get(), region.size());
  ASSERT_EQ((void *)allocator, region.get());
  // In a fresh allocator the null block links to itself, so it can stand as the end of a free list
  // without a null pointer.
  EXPECT_EQ(allocator->null_block.next_free, &allocator->null_block);
  EXPECT_EQ(allocator->minimum_allocation, 16u);
  void *p = orzo_tlsf_allocate(allocator, 1000);
  ASSERT_NE(p, nullptr);
  // The state and the first pool share one region, so a block must start behind the state and end
  // before the region does.
  EXPECT_GE((char *)p, (char *)region.get() + sizeof(orzo_tlsf_allocator));
  EXPECT_LE((char *)p + 1000, (char *)region.get() + region.size());
  EXPECT_EQ(orzo_tlsf_free(allocator, p), 1);
  EXPECT_EQ(allocator->free_bytes, allocator->total_pool_bytes);

  // A region that holds just the state leaves no bytes for a pool, so creation fails as a whole.
  EXPECT_EQ(orzo_tlsf_create(region.get(), sizeof(orzo_tlsf_allocator)), nullptr);
  EXPECT_EQ(orzo_tlsf_initialise(nullptr), nullptr);
}

TEST(TlsfAllocate, SmallestBlockIsSixteenBytesAndSizesRoundToEight) {
  local_allocator a;
  a.add_pool(4096);
  void *p = orzo_tlsf_allocate(a.allocator, 1);
  void *q = orzo_tlsf_allocate(a.allocator, 17);
  void *r = orzo_tlsf_allocate(a.allocator, 0);
  ASSERT_TRUE(p && q && r);
  EXPECT_EQ(orzo_tlsf_local_size(orzo_tlsf_block_of(p)), 16u);
  EXPECT_EQ(orzo_tlsf_local_size(orzo_tlsf_block_of(q)), 24u);
  EXPECT_EQ(orzo_tlsf_local_size(orzo_tlsf_block_of(r)), 16u);
  // Blocks follow each other physically: header, user area, next header.
  EXPECT_EQ((char *)q, (char *)p + 16 + ORZO_TLSF_HEADER_SIZE);
  EXPECT_EQ(orzo_tlsf_block_of(p)->allocator, a.allocator);
  EXPECT_EQ(a.allocator->used_blocks, 3u);
  // Splitting a block costs free bytes for the new header as well as for the user area. Three cuts
  // from the front of the pool leave 4056 - 56 - 72 = 3928.
  EXPECT_EQ(a.allocator->free_bytes, 4056u - 16 - 24 - 16 - 3 * 24);
}

// A block taken from a larger class is split only when it exceeds the request
// by more than 40 bytes.
TEST(TlsfAllocate, TrimThresholdOfALargerClassBlock) {
  // Sizes go in steps of 8, so 40 and 48 are the two neighbours of the threshold. The requests,
  // 4016 and 4008, both fall in class (11, 30), one below the pool's block, so the block is found
  // by the search for a larger class and the trim rule applies.
  for (uint64_t excess : {40u, 48u}) {
    local_allocator a;
    void *memory = a.add_pool(4096);  // one free block of 4056, class (11, 31)
    void *p = orzo_tlsf_allocate(a.allocator, 4056 - excess);
    ASSERT_EQ(p, (char *)memory + 16);
    std::vector<tlsf_block_view> blocks = walk_pool(memory);
    if (excess <= 40) {
      ASSERT_EQ(blocks.size(), 1u) << excess;
      EXPECT_EQ(blocks[0].size, 4056u);
    } else {
      ASSERT_EQ(blocks.size(), 2u) << excess;
      EXPECT_EQ(blocks[0].size, 4056u - excess);
      EXPECT_TRUE(blocks[1].free);
      // The cut-off tail pays for its own header: 48 spare bytes leave a free block of 24.
      EXPECT_EQ(blocks[1].size, excess - 24);
    }
    EXPECT_TRUE(orzo__tlsf_check(a.allocator));
  }
}

// The exact class's head is handed out whole even with more than 40 spare bytes.
TEST(TlsfAllocate, ExactClassHeadIsNotTrimmed) {
  local_allocator a;
  void *memory = a.add_pool(16384);
  void *big = orzo_tlsf_allocate(a.allocator, 2104);  // class (11, 0): 2048 .. 2111
  // The guard stays in use between the freed block and the rest of the pool. Without it the free
  // would merge the two, and no block of class (11, 0) would be left to find.
  void *guard = orzo_tlsf_allocate(a.allocator, 16);
  ASSERT_TRUE(big && guard);
  orzo_tlsf_free(a.allocator, big);
  void *p = orzo_tlsf_allocate(a.allocator, 2048);
  EXPECT_EQ(p, big);
  // The spare is 2104 - 2048 = 56 bytes, enough for a cut under the larger-class rule, yet the
  // block keeps its full size.
  EXPECT_EQ(orzo_tlsf_local_size(orzo_tlsf_block_of(p)), 2104u);
  EXPECT_EQ(walk_pool(memory).size(), 3u);
}

// A request in column 31 of its row does not look at the rest of the row.
TEST(TlsfAllocate, ColumnThirtyOneSearchesHigherRows) {
  local_allocator a;
  a.add_pool(16384);
  void *small = orzo_tlsf_allocate(a.allocator, 1008);  // class (9, 31): 1008 .. 1023
  void *guard = orzo_tlsf_allocate(a.allocator, 16);
  ASSERT_TRUE(small && guard);
  orzo_tlsf_free(a.allocator, small);
  void *p = orzo_tlsf_allocate(a.allocator, 1016);  // same class, but 1008 is too small
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, small);
  // The rest of the pool lies behind the guard and sits in a higher row, so a block taken from
  // there has a higher address.
  EXPECT_GT(p, guard);
  // The 1008-byte block is still free and serves a request that fits it.
  EXPECT_EQ(orzo_tlsf_allocate(a.allocator, 1000), small);
  EXPECT_TRUE(orzo__tlsf_check(a.allocator));
}

TEST(TlsfAllocate, ExhaustionAndOversizedRequests) {
  local_allocator a;
  a.add_pool(4096);
  // 4057 rounds up to 4064, more than the one free block holds.
  EXPECT_EQ(orzo_tlsf_allocate(a.allocator, 4057), nullptr);
  EXPECT_EQ(orzo_tlsf_allocate(a.allocator, size_t(1) << 32), nullptr);
  // This size is below 2^32 but rounds up to it, so it has to be refused like 2^32 itself.
  EXPECT_EQ(orzo_tlsf_allocate(a.allocator, (size_t(1) << 32) - 7), nullptr);
  EXPECT_EQ(orzo_tlsf_allocate_aligned(a.allocator, size_t(1) << 32, 64), nullptr);
  // The largest request the pool can serve takes its single block whole and leaves no free block
  // for the next call.
  void *p = orzo_tlsf_allocate(a.allocator, 4056);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(orzo_tlsf_allocate(a.allocator, 1), nullptr);
  EXPECT_EQ(orzo_tlsf_reallocate(a.allocator, p, size_t(1) << 32), nullptr);
  // The refused reallocation must leave p allocated; this free succeeds only if it did.
  EXPECT_EQ(orzo_tlsf_free(a.allocator, p), 1);
  EXPECT_EQ(a.allocator->free_bytes, 4056u);
}

TEST(TlsfFree, NullAndDoubleFreeChangeNothing) {
  local_allocator a;
  a.add_pool(4096);
  void *p = orzo_tlsf_allocate(a.allocator, 100);
  // The second block stays in use behind the first, so the freed block remains a separate one
  // between the two free calls on it.
  void *q = orzo_tlsf_allocate(a.allocator, 100);
  EXPECT_EQ(orzo_tlsf_free(a.allocator, nullptr), 0);
  EXPECT_EQ(orzo_tlsf_free(a.allocator, p), 1);
  uint64_t free_bytes = a.allocator->free_bytes;
  // The repeated free returns 0 and must not add the block's bytes to the counter a second time.
  EXPECT_EQ(orzo_tlsf_free(a.allocator, p), 0);
  EXPECT_EQ(a.allocator->free_bytes, free_bytes);
  EXPECT_TRUE(orzo__tlsf_check(a.allocator));
  orzo_tlsf_free(a.allocator, q);
  // Freeing q merges on both sides at once, with the block of p in front and the rest of the pool
  // behind.
  EXPECT_EQ(a.allocator->free_blocks, 1u);
}

// Three neighbours freed in every order end as one block: the three sizes plus
// the two absorbed headers.
TEST(TlsfFree, ThreeNeighboursMergeInAnyOrder) {
  // The array must start sorted, because next_permutation returns false after the last ordering;
  // from here the loop runs through all six.
  int order[3] = {0, 1, 2};
  do {
    local_allocator a;
    void *memory = a.add_pool(8192);
    void *p[3] = {orzo_tlsf_allocate(a.allocator, 64), orzo_tlsf_allocate(a.allocator, 128),
                  orzo_tlsf_allocate(a.allocator, 256)};
    // Keeps the merged block apart from the rest of the pool, so that its size can be checked by
    // itself.
    void *guard = orzo_tlsf_allocate(a.allocator, 16);
    ASSERT_TRUE(p[0] && p[1] && p[2] && guard);
    for (int i : order) {
      EXPECT_EQ(orzo_tlsf_free(a.allocator, p[i]), 1);
      // Checked after every single free, so a bad link shows up at the step that made it. Order 0,
      // 2, 1 is the case where the last free joins neighbours on both sides.
      EXPECT_TRUE(orzo__tlsf_check(a.allocator));
    }
    std::vector<tlsf_block_view> blocks = walk_pool(memory);
    ASSERT_EQ(blocks.size(), 3u);  // merged, guard, rest
    EXPECT_TRUE(blocks[0].free);
    EXPECT_EQ(blocks[0].size, 64u + 128 + 256 + 48);
    EXPECT_EQ(orzo_tlsf_user_of(blocks[0].block), p[0]);
    EXPECT_EQ(a.allocator->free_blocks, 2u);
    // Freeing the guard joins everything into the pool's one block again.
    orzo_tlsf_free(a.allocator, guard);
    blocks = walk_pool(memory);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, 8192u - 40);
  } while (std::next_permutation(order, order + 3));
}

TEST(TlsfAligned, AlignmentOfEightOrLessCostsNothing) {
  for (size_t alignment : {0u, 1u, 4u, 8u}) {
    local_allocator a;
    a.add_pool(4096);
    void *p = orzo_tlsf_allocate_aligned(a.allocator, 100, alignment);
    ASSERT_NE(p, nullptr);
    // 100 rounds to 104 and nothing is added for the alignment; an alignment of 0 is accepted as
    // no demand.
    EXPECT_EQ(orzo_tlsf_local_size(orzo_tlsf_block_of(p)), 104u) << alignment;
    EXPECT_EQ(a.allocator->used_blocks, 1u);
  }
}

TEST(TlsfAligned, LargeAlignmentsSplitALeadingFreeBlock) {
  for (size_t alignment : {16u, 32u, 64u, 256u, 4096u}) {
    local_allocator a;
    void *memory = a.add_pool(64 * 1024);
    // An 8-byte offset makes the gap in front non-trivial.
    void *before = orzo_tlsf_allocate(a.allocator, 24);
    void *p = orzo_tlsf_allocate_aligned(a.allocator, 200, alignment);
    ASSERT_NE(p, nullptr) << alignment;
    EXPECT_EQ(uintptr_t(p) % alignment, 0u) << alignment;
    EXPECT_GE(orzo_tlsf_local_size(orzo_tlsf_block_of(p)), 200u);
    // Writing all the requested bytes before the check would expose a block that reaches into the
    // next header.
    std::memset(p, 0xAB, 200);
    EXPECT_TRUE(orzo__tlsf_check(a.allocator));
    for (const tlsf_block_view &b : walk_pool(memory)) {
      if (b.free) {
        // A free piece split off in front of the aligned address must be a full block of at least
        // 16 bytes, since it goes into the free lists like any other.
        EXPECT_GE(b.size, 16u);
      }
    }
    EXPECT_EQ(orzo_tlsf_free(a.allocator, p), 1);
    EXPECT_EQ(orzo_tlsf_free(a.allocator, before), 1);
    // One block at the end shows that the piece split off in front was merged back as well.
    EXPECT_EQ(walk_pool(memory).size(), 1u);
  }
  local_allocator a;
  a.add_pool(4096);
  EXPECT_EQ(orzo_tlsf_allocate_aligned(a.allocator, 100, 24), nullptr);  // not a power of two
}

TEST(TlsfReallocate, InPlaceWhenItCanAndMovedOtherwise) {
  local_allocator a;
  void *memory = a.add_pool(16384);
  unsigned char *p = (unsigned char *)orzo_tlsf_allocate(a.allocator, 400);
  for (int i = 0; i < 400; ++i) p[i] = (unsigned char)i;

  // Shrinking keeps the pointer and frees the tail.
  EXPECT_EQ(orzo_tlsf_reallocate(a.allocator, p, 200), p);
  EXPECT_EQ(orzo_tlsf_local_size(orzo_tlsf_block_of(p)), 200u);
  // Growing into the free follower keeps the pointer.
  EXPECT_EQ(orzo_tlsf_reallocate(a.allocator, p, 1000), p);
  EXPECT_EQ(orzo_tlsf_local_size(orzo_tlsf_block_of(p)), 1000u);
  // Only the first 200 bytes are compared: the shrink gave the others away, and the header of the
  // freed tail was placed among them.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(p[i], (unsigned char)i);
  EXPECT_TRUE(orzo__tlsf_check(a.allocator));

  // With a used follower the block moves, keeping its first bytes.
  void *follower = orzo_tlsf_allocate(a.allocator, 16);
  // The next step depends on this: with a used block directly behind it, the 1000-byte block
  // cannot grow in place.
  ASSERT_EQ(follower, (char *)p + 1000 + ORZO_TLSF_HEADER_SIZE);
  unsigned char *moved = (unsigned char *)orzo_tlsf_reallocate(a.allocator, p, 2000);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, p);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(moved[i], (unsigned char)i);
  EXPECT_TRUE(orzo__tlsf_check(a.allocator));

  // A failed grow leaves the block as it was.
  EXPECT_EQ(orzo_tlsf_reallocate(a.allocator, moved, 20000), nullptr);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(moved[i], (unsigned char)i);

  // Null pointer allocates; size 0 frees.
  void *fresh = orzo_tlsf_reallocate(a.allocator, nullptr, 64);
  ASSERT_NE(fresh, nullptr);
  // Null here means that the block was freed, not that the call failed, so a caller has to tell
  // the two apart by the size it passed.
  EXPECT_EQ(orzo_tlsf_reallocate(a.allocator, fresh, 0), nullptr);
  orzo_tlsf_free(a.allocator, moved);
  orzo_tlsf_free(a.allocator, follower);
  // This also shows that the move freed the old block of p, and that the size 0 call freed its
  // block; either one left in use would split the pool.
  EXPECT_EQ(walk_pool(memory).size(), 1u);
}

// A shrink in place next to a free follower leaves one free block behind it,
// not two side by side.
TEST(TlsfReallocate, ShrinkNextToAFreeBlockKeepsFreeBlocksMerged) {
  local_allocator a;
  void *memory = a.add_pool(8192);
  void *p = orzo_tlsf_allocate(a.allocator, 1000);
  void *q = orzo_tlsf_allocate(a.allocator, 500);
  // Keeps the freed q from merging with the rest of the pool, so the only free neighbour of p is a
  // block of known size.
  void *guard = orzo_tlsf_allocate(a.allocator, 16);
  orzo_tlsf_free(a.allocator, q);
  EXPECT_EQ(orzo_tlsf_reallocate(a.allocator, p, 200), p);
  std::vector<tlsf_block_view> blocks = walk_pool(memory);  // also checks no free neighbours
  ASSERT_EQ(blocks.size(), 4u);
  // The shrink frees 800 bytes, 24 of which become the new header, leaving 776. Taking in q adds
  // its 504 bytes and its header, which is no longer needed: 1304 in all.
  EXPECT_EQ(blocks[1].size, 1000u - 200 - 24 + 504 + 24);  // 500 rounds to 504
  EXPECT_TRUE(orzo__tlsf_check(a.allocator));
  orzo_tlsf_free(a.allocator, p);
  orzo_tlsf_free(a.allocator, guard);
  EXPECT_EQ(walk_pool(memory).size(), 1u);
}

// Random allocations, aligned allocations, reallocations and frees over two
// pools, checked against a shadow map of the live blocks: no two overlap,
// every block keeps its contents, and in the end each pool is one free block.
TEST(TlsfStress, RandomOperationsAgainstAShadowModel) {
  local_allocator a;
  const size_t pool_sizes[2] = {256 * 1024, 96 * 1024};
  for (size_t size : pool_sizes) a.add_pool(size);
  struct live {
    size_t size;
    unsigned char seed;
  };
  // Keyed by address, so the neighbours of a new block can be found by lookup. The sizes are the
  // requested ones, not the rounded ones.
  std::map<uintptr_t, live> blocks;
  // The fixed seed makes a run repeat the same choices, so a reported step number can be reached
  // again.
  std::mt19937 random(1234);
  unsigned char next_seed = 1;

  auto fill = [](void *p, size_t n, unsigned char seed) {
    unsigned char *bytes = (unsigned char *)p;
    // Each byte depends on its index as well as on the seed, so contents copied to a wrong offset
    // are noticed, not just contents overwritten by another block.
    for (size_t i = 0; i < n; ++i) bytes[i] = (unsigned char)(seed + i * 7);
  };
  auto intact = [](const void *p, size_t n, unsigned char seed) {
    const unsigned char *bytes = (const unsigned char *)p;
    for (size_t i = 0; i < n; ++i)
      if (bytes[i] != (unsigned char)(seed + i * 7)) return false;
    return true;
  };
  auto in_a_pool = [&](void *p, size_t n) {
    for (size_t i = 0; i < a.pool_count(); ++i) {
      // The pools were added in the order of pool_sizes, so the same index gives both the address
      // and the size.
      uintptr_t start = uintptr_t(a.pool(i)), end = start + pool_sizes[i];
      if (uintptr_t(p) >= start && uintptr_t(p) + n <= end) return true;
    }
    return false;
  };
  auto overlaps = [&](void *p, size_t n) {
    uintptr_t start = uintptr_t(p), end = start + n;
    // The live blocks do not overlap one another, so two checks suffice: the first block at or
    // after start, and the one before it. With a live block at 1000 of size 100, a new one at 1050
    // is caught by the second check, as 1100 > 1050.
    auto after = blocks.lower_bound(start);
    if (after != blocks.end() && after->first < end) return true;
    if (after != blocks.begin()) {
      auto before = std::prev(after);
      if (before->first + before->second.size > start) return true;
    }
    return false;
  };
  auto random_size = [&]() -> size_t {
    uint32_t roll = random() % 100;
    // 70 in 100 sizes are 1 to 128, 25 are 129 to 2128 and 5 are 2129 to 14128. Zero never occurs,
    // so a null from the reallocation below always means failure.
    if (roll < 70) return 1 + random() % 128;
    if (roll < 95) return 129 + random() % 2000;
    return 2129 + random() % 12000;
  };
  // Checks a new block before it is written and recorded. The overlap check has to come before the
  // insertion, or the block would collide with its own entry.
  auto add = [&](void *p, size_t n) {
    ASSERT_TRUE(in_a_pool(p, n));
    ASSERT_FALSE(overlaps(p, n));
    ASSERT_GE(orzo_tlsf_local_size(orzo_tlsf_block_of(p)), n);
    unsigned char seed = next_seed++;
    fill(p, n, seed);
    blocks[uintptr_t(p)] = {n, seed};
  };

  for (int step = 0; step < 6000; ++step) {
    uint32_t op = random() % 100;
    // An empty map forces an allocation, because the branches that pick a live block take a
    // remainder by blocks.size().
    if (op < 40 || blocks.empty()) {
      size_t n = random_size();
      // A null result is accepted, as the pools can be too full for the size; the step then
      // changes nothing.
      if (void *p = orzo_tlsf_allocate(a.allocator, n)) add(p, n);
    } else if (op < 50) {
      size_t n = random_size();
      // Gives 16, 32, 64, 128 or 256.
      size_t alignment = size_t(16) << (random() % 5);
      if (void *p = orzo_tlsf_allocate_aligned(a.allocator, n, alignment)) {
        ASSERT_EQ(uintptr_t(p) % alignment, 0u);
        add(p, n);
      }
    } else if (op < 75) {
      auto it = std::next(blocks.begin(), random() % blocks.size());
      void *p = (void *)it->first;
      // A copy, because the map entry is erased before the old size and seed are last used.
      live old = it->second;
      ASSERT_TRUE(intact(p, old.size, old.seed)) << "step " << step;
      size_t n = random_size();
      void *q = orzo_tlsf_reallocate(a.allocator, p, n);
      if (!q) {
        ASSERT_TRUE(intact(p, old.size, old.seed));  // unchanged on failure
        continue;
      }
      // The old entry must go before add runs: a block resized in place has the same address, and
      // a moved one may cover part of the old range, so the overlap check would fail.
      blocks.erase(it);
      // Only the bytes common to both sizes are kept. After this check add fills the whole block
      // again under a new seed.
      ASSERT_TRUE(intact(q, std::min(old.size, n), old.seed)) << "step " << step;
      add(q, n);
    } else {
      auto it = std::next(blocks.begin(), random() % blocks.size());
      ASSERT_TRUE(intact((void *)it->first, it->second.size, it->second.seed)) << "step " << step;
      ASSERT_EQ(orzo_tlsf_free(a.allocator, (void *)it->first), 1);
      blocks.erase(it);
    }
    // The full check walks both pools, so it runs only at every 250th step. It compares three
    // counts of used blocks: the physical walk, the allocator's own counter and the shadow map.
    if (step % 250 == 0) {
      ASSERT_TRUE(orzo__tlsf_check(a.allocator)) << "step " << step;
      size_t used = 0;
      for (size_t i = 0; i < a.pool_count(); ++i)
        for (const tlsf_block_view &b : walk_pool(a.pool(i))) used += !b.free;
      ASSERT_EQ(used, blocks.size());
      ASSERT_EQ(a.allocator->used_blocks, blocks.size());
    }
  }
  for (auto &[address, block] : blocks) {
    ASSERT_TRUE(intact((void *)address, block.size, block.seed));
    ASSERT_EQ(orzo_tlsf_free(a.allocator, (void *)address), 1);
  }
  for (size_t i = 0; i < a.pool_count(); ++i) {
    std::vector<tlsf_block_view> left = walk_pool(a.pool(i));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].free);
    EXPECT_EQ(left[0].size, pool_sizes[i] - 40);
  }
  EXPECT_EQ(a.allocator->free_bytes, a.allocator->total_pool_bytes);
  // One free block for each pool, as blocks of different pools are never joined.
  EXPECT_EQ(a.allocator->free_blocks, 2u);
  EXPECT_EQ(a.allocator->used_blocks, 0u);
  EXPECT_TRUE(orzo__tlsf_check(a.allocator));
}

// The spin lock keeps the lists whole when threads allocate and free at once.
TEST(TlsfStress, ThreadsShareOneAllocator) {
  local_allocator a;
  void *memory = a.add_pool(1 << 20);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run; the
    // rest is shared by reference.
    threads.emplace_back([&, t] {
      std::mt19937 random(t + 1);
      std::vector<std::pair<unsigned char *, size_t>> mine;
      for (int i = 0; i < 2000; ++i) {
        // At 32 live blocks a thread must free before it allocates again. Four threads with 32
        // blocks of at most 1039 bytes need under 140 KiB with headers, a small part of the 1 MiB
        // pool.
        if (mine.size() < 32 && random() % 3) {
          size_t n = 16 + random() % 1024;
          unsigned char *p = (unsigned char *)orzo_tlsf_allocate(a.allocator, n);
          if (!p) continue;
          // The fill value is the thread's own number, so bytes written by another thread into
          // this block are found when it is read back.
          std::memset(p, t, n);
          mine.push_back({p, n});
        } else if (!mine.empty()) {
          auto [p, n] = mine.back();
          mine.pop_back();
          for (size_t k = 0; k < n; ++k)
            if (p[k] != t) failures++;
          orzo_tlsf_free(a.allocator, p);
        }
      }
      // Each thread returns what it still holds, which the single free block expected at the end
      // relies on.
      for (auto [p, n] : mine) orzo_tlsf_free(a.allocator, p);
    });
  }
  // The joins must come first: walk_pool reads the headers without taking a lock.
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(orzo__tlsf_check(a.allocator));
  EXPECT_EQ(walk_pool(memory).size(), 1u);
}

}  // namespace
