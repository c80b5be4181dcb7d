// Block poisoning in sanitizer builds: headers and free blocks are unusable,
// a block's requested bytes usable while it is handed out, and a second free
// of a block stops the program. Skipped in builds without poisoning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "memory/memory_internal.h"
#include "runtime/memory/memory_test_support.h"

#if EMB_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace {

#if EMB_POISONING
bool poisoned(const void *p) { return __asan_address_is_poisoned(p) != 0; }
// True when every byte of [p, p + n) is usable.
bool usable(const void *p, size_t n) { return __asan_region_is_poisoned(const_cast<void *>(p), n) == nullptr; }
#else
bool poisoned(const void *) { return false; }
bool usable(const void *, size_t) { return true; }
#endif

struct PoisoningTest : ::testing::Test {
  void *header = nullptr;
  void *pool = nullptr;
  emb_allocator *a = nullptr;
  static constexpr size_t kPoolBytes = 1 << 16;

  void SetUp() override {
    if (!emb_block_poisoning) GTEST_SKIP() << "this build does not poison blocks";
    header = aligned_alloc(16, emb_allocator_size);
    a = emb_InitialiseAllocator(header);
    pool = aligned_alloc(4096, kPoolBytes);
    memset(pool, 0, kPoolBytes);  // no stale words that could pass for a header
    ASSERT_EQ(emb_AddPool(a, pool, kPoolBytes), pool);
  }
  void TearDown() override {
    if (pool) {
      emb__unpoison_bytes(pool, kPoolBytes);
      free(pool);
    }
    free(header);
  }
  std::string check() { return emb_test::check_heap(a, {{pool, kPoolBytes}}); }
};

TEST_F(PoisoningTest, NewPoolIsPoisonedFromItsFirstHeaderToItsEndMarker) {
  auto *bytes = static_cast<char *>(pool);
  EXPECT_TRUE(poisoned(bytes));  // the first block's size word
  EXPECT_TRUE(poisoned(bytes + 8));  // its free links
  EXPECT_TRUE(poisoned(bytes + kPoolBytes / 2));  // its payload
  EXPECT_TRUE(poisoned(bytes + kPoolBytes - 1));  // the end marker
  EXPECT_FALSE(poisoned(static_cast<char *>(header) + emb_allocator_size - 8));  // the allocator's counters
  EXPECT_EQ(check(), "");
}

TEST_F(PoisoningTest, RequestedBytesAreUsableWhileHandedOutAndPoisonedAfterTheFree) {
  // Sizes that are and are not multiples of 8, small and large, and aligned.
  const size_t sizes[] = {1, 13, 16, 24, 100, 4000};
  std::vector<char *> blocks;
  for (size_t n : sizes) {
    auto *p = static_cast<char *>(emb__allocate(a, n, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(usable(p, n)) << n;
    EXPECT_TRUE(poisoned(p + n)) << "the byte after a request of " << n;
    EXPECT_TRUE(poisoned(p - 1)) << "the header before a request of " << n;
    EXPECT_TRUE(poisoned(p - 16)) << "the header before a request of " << n;
    memset(p, 0x5A, n);
    blocks.push_back(p);
  }
  auto *aligned = static_cast<char *>(emb_AllocateAligned(a, 72, 64));
  ASSERT_NE(aligned, nullptr);
  EXPECT_TRUE(usable(aligned, 72));
  EXPECT_TRUE(poisoned(aligned + 72));
  EXPECT_TRUE(poisoned(aligned - 8));
  blocks.push_back(aligned);

  for (char *p : blocks) {
    EXPECT_EQ(emb_Free(a, p), 1);
    EXPECT_TRUE(poisoned(p));
  }
  EXPECT_EQ(check(), "");
}

TEST_F(PoisoningTest, ReallocationKeepsTheContentsUsableAndPoisonsWhatItGivesUp) {
  auto *p = static_cast<unsigned char *>(emb__allocate(a, 200, 0));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 200; ++i) p[i] = static_cast<unsigned char>(i);

  // Shrinking in place: the trimmed tail goes back poisoned.
  auto *shrunk = static_cast<unsigned char *>(emb_Reallocate(a, p, 40));
  ASSERT_EQ(shrunk, p);
  EXPECT_TRUE(usable(shrunk, 40));
  EXPECT_TRUE(poisoned(shrunk + 40));
  EXPECT_TRUE(poisoned(shrunk + 120));

  // Growing in place into the free successor.
  auto *grown = static_cast<unsigned char *>(emb_Reallocate(a, shrunk, 300));
  ASSERT_EQ(grown, p);
  EXPECT_TRUE(usable(grown, 300));
  EXPECT_TRUE(poisoned(grown + 300));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(grown[i], i);

  // Moving: a block behind it is in use, so growth copies to a new block.
  void *blocker = emb__allocate(a, 64, 0);
  ASSERT_NE(blocker, nullptr);
  void *behind = emb__allocate(a, 16, 0);
  ASSERT_NE(behind, nullptr);
  emb_Free(a, blocker);
  auto *moved = static_cast<unsigned char *>(emb_Reallocate(a, grown, 8000));
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(moved, grown);
  EXPECT_TRUE(usable(moved, 8000));
  EXPECT_TRUE(poisoned(moved + 8000));
  EXPECT_TRUE(poisoned(grown));  // the old block is free
  for (int i = 0; i < 40; ++i) ASSERT_EQ(moved[i], i);

  emb_Free(a, moved);
  emb_Free(a, behind);
  EXPECT_EQ(check(), "");
}

TEST_F(PoisoningTest, SafeMemsetMayFillTheWholeBlock) {
  auto *p = static_cast<char *>(emb__allocate(a, 20, 0));  // a 24-byte block
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(emb_SafeMemset(p, p, 0x11, 24), 1);
  EXPECT_TRUE(usable(p, 24));
  EXPECT_EQ(emb_SafeMemset(p, p, 0x11, 25), 0);
  emb_Free(a, p);
}

using PoisoningDeathTest = PoisoningTest;

TEST_F(PoisoningDeathTest, FreeingABlockTwiceStopsWithAStackTrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  void *p = emb__allocate(a, 48, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(emb_Free(a, p), 1);
  EXPECT_DEATH(emb_Free(a, p), "not a block in use");
  // A block merged into its free neighbour has no header left at all.
  void *left = emb__allocate(a, 48, 0);
  void *right = emb__allocate(a, 48, 0);
  ASSERT_TRUE(left && right);
  emb_Free(a, left);
  emb_Free(a, right);
  EXPECT_DEATH(emb_Free(a, right), "not a block in use");
  EXPECT_DEATH(emb_Free(a, static_cast<char *>(pool) + 4096), "not a block in use");
}

TEST_F(PoisoningDeathTest, WritesPastARequestOrIntoAFreedBlockAreCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto *p = static_cast<volatile char *>(static_cast<char *>(emb__allocate(a, 20, 0)));
  ASSERT_NE(p, nullptr);
  EXPECT_DEATH(p[20] = 1, "use-after-poison");
  auto *q = static_cast<volatile char *>(static_cast<char *>(emb__allocate(a, 64, 0)));
  ASSERT_NE(q, nullptr);
  EXPECT_DEATH(q[64 + 3] = 1, "use-after-poison");  // into the next header
  emb_Free(a, const_cast<char *>(q));
  EXPECT_DEATH(q[0] = 1, "use-after-poison");
}

}  // namespace
