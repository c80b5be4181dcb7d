// Memory pools of the runtime context: the first pool, growth, the front end,
// object tags and the shutdown walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "context/context_internal.h"
#include "memory/memory_internal.h"
#include "runtime/memory/memory_test_support.h"
#include "text/text_internal.h"

using emb_test::check_heap;
using emb_test::context_pools;
using emb_test::counting_host;

namespace {

constexpr size_t MiB = size_t(1) << 20;

std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *f, ...) {
  char text[1024];
  va_list a;
  va_start(a, f);
  vsnprintf(text, sizeof text, f, a);
  va_end(a);
  return text;
}

struct PoolsTest : ::testing::Test {
  MessageCapture capture;
  counting_host host;
  emb_allocation_callbacks callbacks = host.callbacks();

  void SetUp() override { ASSERT_EQ(emb__context, nullptr) << "a previous test left a context behind"; }
  void TearDown() override {
    if (emb__context) end();
  }

  emb_runtime_context *begin(size_t size) { return emb_InitialiseMemory(size, &callbacks); }
  void end() {
    uint32_t counts[8] = {};
    emb__scan_and_free_objects(counts);
    emb__finish_memory(emb__context);
  }
  emb_memory_state &memory() { return emb__context->memory; }
  std::string check() { return check_heap(memory().allocator, context_pools(memory())); }
};

TEST_F(PoolsTest, FirstPoolComesFromTheHostAndGoesBack) {
  emb_runtime_context *context = begin(MiB);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(emb__context, context);
  ASSERT_EQ(host.allocations.size(), 1u);
  EXPECT_EQ(host.allocations[0].size, MiB);
  EXPECT_EQ(host.allocations[0].alignment, 16u);

  char *block = static_cast<char *>(host.allocations[0].pointer);
  emb_memory_state &m = memory();
  EXPECT_EQ(static_cast<void *>(m.allocator), block);
  EXPECT_EQ(emb__current_allocator(), m.allocator);
  EXPECT_EQ(m.pool_count, 1u);
  EXPECT_EQ(m.first_pool_size, MiB);
  EXPECT_EQ(m.pool_bases[0], block + 8480);
  EXPECT_EQ(m.pool_sizes[0], MiB);
  EXPECT_EQ(m.callbacks.user, &host);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(context) % 16, 0u);
  EXPECT_GT(reinterpret_cast<char *>(context), block + 8480);
  EXPECT_LT(reinterpret_cast<char *>(context), block + MiB);
  EXPECT_EQ(context->suspended, 1) << "a new context starts suspended";
  EXPECT_EQ(check(), "");

  void *p = emb__allocate_memory(1000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(emb_Free(emb__current_allocator(), p), 1);

  end();
  EXPECT_EQ(emb__context, nullptr);
  EXPECT_EQ(emb__current_allocator(), nullptr);
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
  ASSERT_EQ(host.deallocations.size(), 1u);
  EXPECT_EQ(host.deallocations[0].pointer, block);
  EXPECT_EQ(host.deallocations[0].size, MiB);
  EXPECT_EQ(host.deallocations[0].alignment, 16u);
}

TEST_F(PoolsTest, ProcessHeapServesWhenNoCallbacksAreGiven) {
  emb_runtime_context *context = emb_InitialiseMemory(MiB, nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->memory.callbacks.user, nullptr);
  void *p = emb__allocate_memory_aligned(300, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  emb_Free(emb__current_allocator(), p);
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
  EXPECT_TRUE(host.allocations.empty());
}

#ifdef __linux__
// One mapping of /proc/self/smaps: its range and whether the kernel may back
// it with transparent huge pages.
struct mapping {
  uintptr_t start = 0, end = 0;
  bool huge_eligible = false;
};

std::vector<mapping> read_mappings() {
  std::vector<mapping> mappings;
  FILE *file = fopen("/proc/self/smaps", "r");
  if (!file) return mappings;
  char line[512];
  while (fgets(line, sizeof line, file)) {
    unsigned long start = 0, end = 0, inode = 0;
    char path[256] = "";
    if (sscanf(line, "%lx-%lx %*s %*s %*s %lu %255s", &start, &end, &inode, path) >= 3) {
      mappings.push_back({start, end, false});
    } else if (!mappings.empty() && strncmp(line, "THPeligible:", 12) == 0) {
      mappings.back().huge_eligible = atoi(line + 12) == 1;
    }
  }
  fclose(file);
  return mappings;
}

// Whether any mapping of the process touches [start, end).
bool anything_mapped(uintptr_t start, uintptr_t end) {
  for (const mapping &m : read_mappings())
    if (m.start < end && m.end > start) return true;
  return false;
}

// Whether this kernel gives transparent huge pages to memory that asks.
bool huge_pages_offered() {
  FILE *file = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  if (!file) return false;
  char mode[128] = "";
  if (!fgets(mode, sizeof mode, file)) mode[0] = 0;
  fclose(file);
  return mode[0] && !strstr(mode, "[never]");
}

// The process heap's big pools are whole 2 MB-aligned mappings offered to
// huge pages, usable to their last byte, and handed back whole.
TEST_F(PoolsTest, ProcessHeapGivesBigPoolsHugePagesAndUnmapsThemWhole) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NE(emb_InitialiseMemory(3 * MiB + 100, nullptr), nullptr);
    void *big = emb__allocate_memory(5 * MiB + 7);  // a second pool
    ASSERT_NE(big, nullptr);
    memset(big, 0x5a, 5 * MiB + 7);
    ASSERT_EQ(memory().pool_count, 2u);
    std::vector<std::pair<uintptr_t, uintptr_t>> reach;
    for (uint32_t pool = 0; pool < memory().pool_count; ++pool) {
      const char *base = pool == 0 ? reinterpret_cast<const char *>(memory().allocator)
                                   : static_cast<const char *>(memory().pool_bases[pool]);
      const auto start = reinterpret_cast<uintptr_t>(base);
      EXPECT_EQ(start % (2 * MiB), 0u) << "pool " << pool;
      reach.push_back({start, start + memory().pool_sizes[pool]});
      bool found = false;
      for (const mapping &m : read_mappings()) {
        if (start < m.start || start >= m.end) continue;
        found = true;
        EXPECT_GE(m.end, start + memory().pool_sizes[pool]) << "pool " << pool;
        if (huge_pages_offered()) {
          EXPECT_TRUE(m.huge_eligible) << "pool " << pool;
        }
      }
      EXPECT_TRUE(found) << "pool " << pool;
    }
    emb_Free(emb__current_allocator(), big);
    end();
    for (const auto &[from, to] : reach) EXPECT_FALSE(anything_mapped(from, to)) << std::hex << from;
  }
}
#endif

TEST_F(PoolsTest, SecondInitialiseReturnsTheExistingContext) {
  emb_runtime_context *context = begin(MiB);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(begin(2 * MiB), context);
  EXPECT_TRUE(capture.Has("Emberloom error: Emberloom memory is already initialised."));
  EXPECT_EQ(host.allocations.size(), 1u);
}

TEST_F(PoolsTest, InitialisationFailuresReturnNullAndGiveMemoryBack) {
  struct row {
    size_t size;
    std::vector<std::string> messages;
  };
  const std::string too_small =
      "Emberloom error: Allocator: tried to initialise an allocator with a memory allocation that is too small. It "
      "must be at least 8488 bytes.";
  const std::string no_allocator = "Emberloom error: failed to initialise the Emberloom allocator.";
  const std::string no_context = "Emberloom error: failed to allocate the Emberloom context.";
  const row rows[] = {
      {0, {too_small, no_allocator}}, {8487, {too_small, no_allocator}},
      {8488, {no_context}},  // the first pool cannot hold a block
      {8503, {no_context}},           {8519, {no_context}},
      {8480 + 512, {no_context}},  // a block, but too small for the context
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.size);
    capture.Clear();
    host.allocations.clear();
    host.deallocations.clear();
    EXPECT_EQ(begin(r.size), nullptr);
    EXPECT_EQ(emb__context, nullptr);
    EXPECT_EQ(capture.Messages(), r.messages);
    ASSERT_EQ(host.allocations.size(), 1u);
    ASSERT_EQ(host.deallocations.size(), 1u);
    EXPECT_EQ(host.deallocations[0].pointer, host.allocations[0].pointer);
    EXPECT_EQ(host.deallocations[0].size, r.size);
    EXPECT_EQ(host.deallocations[0].alignment, 16u);
  }
}

TEST_F(PoolsTest, CallbacksMustComeInPairsAndTheHostMayRefuse) {
  emb_allocation_callbacks half = callbacks;
  half.deallocate = nullptr;
  EXPECT_EQ(emb_InitialiseMemory(MiB, &half), nullptr);
  half = callbacks;
  half.allocate = nullptr;
  EXPECT_EQ(emb_InitialiseMemory(MiB, &half), nullptr);
  EXPECT_EQ(capture.CountContaining("Emberloom error: allocation callbacks must provide both allocate and deallocate."),
            2u);
  EXPECT_TRUE(host.allocations.empty());

  host.fail_after = 0;
  EXPECT_EQ(begin(MiB), nullptr);
  EXPECT_TRUE(
      capture.Has("Emberloom error: the allocation callback failed to allocate the initial Emberloom memory pool."));
  EXPECT_EQ(emb__context, nullptr);
}

TEST_F(PoolsTest, MissingSse41IsReportedBeforeAnythingIsAllocated) {
  bool (*saved)() = emb__processor_supported;
  emb__processor_supported = [] { return false; };
  emb_runtime_context *context = begin(MiB);
  emb__processor_supported = saved;
  EXPECT_EQ(context, nullptr);
  EXPECT_TRUE(capture.Has("Emberloom error: this processor lacks SSE4.1, which Emberloom requires."));
  EXPECT_TRUE(host.allocations.empty());
}

TEST_F(PoolsTest, FrontEndWithoutAContextReturnsNull) {
  EXPECT_EQ(emb__allocate_memory(16), nullptr);
  EXPECT_EQ(emb__allocate_memory_aligned(16, 64), nullptr);
  EXPECT_EQ(emb__current_allocator(), nullptr);
  EXPECT_EQ(capture.CountContaining("Emberloom error: "), 2u);
  char stray[32];
  EXPECT_EQ(emb_Free(emb__current_allocator(), stray + 16), 0);
  EXPECT_EQ(emb_Reallocate(emb__current_allocator(), stray + 16, 8), nullptr);
  emb__finish_memory(nullptr);  // nothing to end
  EXPECT_TRUE(host.deallocations.empty());
}

TEST_F(PoolsTest, GrowthAddsPoolsSizedToTheRequest) {
  ASSERT_NE(begin(128 * MiB), nullptr);
  // Over the first pool size: the next power of two above request + 40.
  void *big = emb__allocate_memory(200 * MiB);
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(host.allocations.size(), 2u);
  EXPECT_EQ(host.allocations[1].size, 256 * MiB);
  EXPECT_EQ(host.allocations[1].alignment, 16u);
  EXPECT_EQ(memory().pool_count, 2u);
  EXPECT_EQ(memory().pool_bases[1], host.allocations[1].pointer);
  EXPECT_EQ(memory().pool_sizes[1], 256 * MiB);
  EXPECT_TRUE(
      capture.Has("Emberloom tip: memory pool full, allocated another of 256.0 MB. Pass a bigger memory_pool_size to "
                  "emb_BeginEmberloom if this happens during play."));

  // Fits the first pool size but no pool's free space: a pool of exactly
  // the first pool size, and no second tip.
  void *a = emb__allocate_memory(100 * MiB);
  void *b = emb__allocate_memory(60 * MiB);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(host.allocations.size(), 3u);
  EXPECT_EQ(host.allocations[2].size, 128 * MiB);
  EXPECT_EQ(capture.CountContaining("memory pool full"), 1u);
  EXPECT_EQ(check(), "");

  // Requests that no block can hold fail without asking the host.
  EXPECT_EQ(emb__allocate_memory(size_t(4) << 30), nullptr);
  EXPECT_EQ(emb__allocate_memory(SIZE_MAX), nullptr);
  EXPECT_EQ(emb__allocate_memory_aligned(SIZE_MAX - 64, 64), nullptr);
  EXPECT_EQ(host.allocations.size(), 3u);

  for (void *p : {big, a, b}) emb_Free(emb__current_allocator(), p);
  void *pools[3] = {host.allocations[0].pointer, host.allocations[1].pointer, host.allocations[2].pointer};
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
  // Returned last added first, the first pool last.
  ASSERT_EQ(host.deallocations.size(), 3u);
  EXPECT_EQ(host.deallocations[0].pointer, pools[2]);
  EXPECT_EQ(host.deallocations[0].size, 128 * MiB);
  EXPECT_EQ(host.deallocations[1].pointer, pools[1]);
  EXPECT_EQ(host.deallocations[1].size, 256 * MiB);
  EXPECT_EQ(host.deallocations[2].pointer, pools[0]);
  EXPECT_EQ(host.deallocations[2].size, 128 * MiB);
}

TEST_F(PoolsTest, TheThirtyThirdPoolIsRefused) {
  ASSERT_NE(begin(64 * 1024), nullptr);
  std::vector<void *> blocks;
  void *p;
  while (blocks.size() < 64 && (p = emb__allocate_memory(40 * 1024)) != nullptr) blocks.push_back(p);
  EXPECT_EQ(memory().pool_count, 32u);
  EXPECT_EQ(host.allocations.size(), 32u);
  EXPECT_TRUE(capture.Has("Emberloom error: reached the maximum number of memory pools (32)."));
  EXPECT_EQ(capture.CountContaining("memory pool full"), 1u) << "the tip comes once per context";
  for (size_t i = 1; i < host.allocations.size(); ++i) EXPECT_EQ(host.allocations[i].size, 64u * 1024u);
  EXPECT_EQ(check(), "");

  for (void *b : blocks) emb_Free(emb__current_allocator(), b);
  std::vector<void *> given;
  for (auto &call : host.allocations) given.push_back(call.pointer);
  end();
  ASSERT_EQ(host.deallocations.size(), 32u);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(host.deallocations[i].pointer, given[31 - i]) << i;
}

TEST_F(PoolsTest, RefusedPoolIsReportedWithItsSize) {
  ASSERT_NE(begin(64 * 1024), nullptr);
  host.fail_after = 1;
  EXPECT_EQ(emb__allocate_memory(100 * 1024), nullptr);
  EXPECT_TRUE(capture.Has("Emberloom error: unable to allocate a new memory pool of 131072 bytes."));
  EXPECT_EQ(memory().pool_count, 1u);
  EXPECT_EQ(check(), "");
}

TEST_F(PoolsTest, AlignedGrowthAsksForWhatTheAlignedBlockNeeds) {
  ASSERT_NE(begin(64 * 1024), nullptr);
  // size + alignment + 32 + 40 lies just below a power of two, but the aligned
  // search size lies above it: the pool is sized for the latter.
  const size_t size = 131072 - 4096 - 32 - 40 - 1;
  void *p = emb__allocate_memory_aligned(size, 4096);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
  EXPECT_EQ(host.allocations.size(), 2u);
  EXPECT_EQ(capture.CountContaining("Emberloom error"), 0u);
  emb_Free(emb__current_allocator(), p);
  EXPECT_EQ(check(), "");
}

TEST_F(PoolsTest, ThreadsAllocateWhilePoolsGrow) {
  ASSERT_NE(begin(256 * 1024), nullptr);
  constexpr int threads = 8;
  std::vector<std::vector<std::pair<unsigned char *, size_t>>> held(threads);
  std::vector<int> intact(threads, 1);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937 random(t);
      for (int i = 0; i < 200; ++i) {
        size_t size = 1 + random() % 4000;
        auto *p = static_cast<unsigned char *>(random() % 4 ? emb__allocate_memory(size)
                                                            : emb__allocate_memory_aligned(size, 64));
        if (!p) {
          intact[t] = 0;
          return;
        }
        memset(p, t + 1, size);
        held[t].push_back({p, size});
        if (random() % 3 == 0) {
          auto victim = held[t][random() % held[t].size()];
          for (size_t k = 0; k < victim.second; ++k)
            if (victim.first[k] != t + 1) intact[t] = 0;
          emb_Free(emb__current_allocator(), victim.first);
          std::erase(held[t], victim);
        }
      }
    });
  }
  for (std::thread &w : workers) w.join();
  for (int t = 0; t < threads; ++t) EXPECT_TRUE(intact[t]) << t;
  EXPECT_GT(memory().pool_count, 1u);
  EXPECT_EQ(memory().pool_growth_lock, 0u);
  EXPECT_EQ(check(), "");
  for (auto &list : held)
    for (auto &b : list) emb_Free(emb__current_allocator(), b.first);
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
  EXPECT_EQ(host.deallocations.size(), host.allocations.size());
}

// A free into the context allocator does not take its lock: the block stays
// in the freeing thread's cache, that thread's next allocation of a fitting
// size gets it back without the lock, and what is still cached goes back to
// the free lists when the thread ends.
TEST_F(PoolsTest, FreesWaitInTheThreadsCacheWithoutTheLock) {
  if (emb_block_poisoning) GTEST_SKIP() << "builds that poison blocks never cache them";
  ASSERT_NE(begin(MiB), nullptr);
  emb_allocator *allocator = memory().allocator;
  void *kept = emb__allocate_memory(200);
  void *reused = emb__allocate_memory(96);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(reused, nullptr);
  const uint32_t free_blocks = allocator->free_blocks;

  void *again = nullptr;
  std::atomic<int> step{0};
  emb__lock_allocator(allocator);
  std::thread other([&] {
    EXPECT_EQ(emb_Free(allocator, kept), 1);
    EXPECT_EQ(emb_Free(allocator, reused), 1);
    again = emb__allocate_memory(90);  // served from the cache: the lock is still taken
    step = 1;
    while (step.load() != 2) std::this_thread::yield();  // ends after the lock is released
  });
  while (step.load() != 1) std::this_thread::yield();
  EXPECT_EQ(again, reused);
  EXPECT_EQ(allocator->free_blocks, free_blocks);  // nothing reached the free lists
  emb__unlock_allocator(allocator);
  step = 2;
  other.join();

  EXPECT_EQ(check(), "");
  EXPECT_TRUE(emb__block_is_free(emb__block_from_payload(kept))) << "the ended thread's cache went back";
  emb_Free(allocator, again);
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom.")) << "the ended thread's cache went back";
}

// A class of the cache holds a bounded number of blocks: the free that finds
// it full hands the older half back in one pass of the lock and keeps the
// newer half (with the block it frees) to allocate from.
TEST_F(PoolsTest, AFullCacheClassHandsBackItsOlderHalf) {
  if (emb_block_poisoning) GTEST_SKIP() << "builds that poison blocks never cache them";
  ASSERT_NE(begin(MiB), nullptr);
  emb_allocator *allocator = memory().allocator;
  const int limit = static_cast<int>(emb__thread_cache_limit(104));
  ASSERT_GE(limit, 2);
  // A used spacer right after each block keeps every freed block apart.
  const int blocks = limit + 1;
  std::vector<void *> freed, spacers;
  for (int i = 0; i < blocks; ++i) {
    freed.push_back(emb__allocate_memory(100));
    ASSERT_NE(freed.back(), nullptr);
    do {
      spacers.push_back(emb__allocate_memory(16));
      ASSERT_NE(spacers.back(), nullptr);
    } while (emb__next_block(emb__block_from_payload(freed.back())) != emb__block_from_payload(spacers.back()));
  }
  const uint32_t free_blocks = allocator->free_blocks;
  auto is_free = [](void *p) { return emb__block_is_free(emb__block_from_payload(p)); };

  std::thread([&] {
    for (int i = 0; i < limit; ++i) emb_Free(allocator, freed[i]);
    EXPECT_EQ(allocator->free_blocks, free_blocks) << "the class is full, all of it cached";
    emb_Free(allocator, freed[limit]);
    EXPECT_EQ(allocator->free_blocks, free_blocks + static_cast<uint32_t>(limit - limit / 2));
    for (int i = 0; i < blocks; ++i) EXPECT_EQ(is_free(freed[i]), i < limit - limit / 2) << i;
    // The newest blocks serve the next allocations, newest first.
    void *got = emb__allocate_memory(100);
    EXPECT_EQ(got, freed[limit]);
    emb_Free(allocator, got);
  }).join();

  for (void *p : freed) EXPECT_TRUE(is_free(p)) << "the ended thread's cache went back";
  EXPECT_EQ(check(), "");
  for (void *p : spacers) emb_Free(allocator, p);
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
}

// An allocation that misses the cache takes a few more blocks of its class in
// the same pass of the lock; the next allocations of the class are served
// from them without touching the free lists.
TEST_F(PoolsTest, AMissTakesMoreBlocksOfItsClass) {
  if (emb_block_poisoning) GTEST_SKIP() << "builds that poison blocks never cache them";
  ASSERT_NE(begin(MiB), nullptr);
  emb_allocator *allocator = memory().allocator;
  const uint32_t extra = emb__thread_cache_limit(104) / 4;
  ASSERT_GE(extra, 1u);
  std::thread([&] {
    emb_Free(allocator, emb__allocate_memory(16));  // the thread's cache starts
    const uint64_t cached = emb__thread_cache_bytes();
    void *first = emb__allocate_memory(100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(emb__thread_cache_bytes(), cached + extra * 104);
    const uint32_t free_blocks = allocator->free_blocks, used_blocks = allocator->used_blocks;
    const uint64_t free_bytes = allocator->free_bytes;
    std::vector<void *> served;
    for (uint32_t i = 0; i < extra; ++i) served.push_back(emb__allocate_memory(97 + i % 8));
    EXPECT_EQ(allocator->free_blocks, free_blocks);
    EXPECT_EQ(allocator->used_blocks, used_blocks);
    EXPECT_EQ(allocator->free_bytes, free_bytes);
    EXPECT_EQ(emb__thread_cache_bytes(), cached);
    for (void *p : served) EXPECT_EQ(emb__block_size(emb__block_from_payload(p)), 104u);
    for (void *p : served) emb_Free(allocator, p);
    emb_Free(allocator, first);
  }).join();
  EXPECT_EQ(check(), "");
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
}

// However many blocks of however many classes a thread frees, its cache
// never holds more than its byte bound, and the free lists get the rest.
TEST_F(PoolsTest, AThreadsCacheStaysWithinItsByteBound) {
  if (emb_block_poisoning) GTEST_SKIP() << "builds that poison blocks never cache them";
  ASSERT_NE(begin(64 * MiB), nullptr);
  emb_allocator *allocator = memory().allocator;
  // Every class from 1 KiB to the largest cached size, several blocks each:
  // far more bytes than the bound.
  std::vector<void *> blocks;
  uint64_t total = 0;
  for (size_t size = 1024; size <= emb_thread_cache_largest; size += size / 32)
    for (int i = 0; i < 4; ++i) {
      blocks.push_back(emb__allocate_memory(size));
      ASSERT_NE(blocks.back(), nullptr);
      total += size;
    }
  ASSERT_GT(total, 2 * emb_thread_cache_bytes);
  const uint64_t free_before = allocator->free_bytes;

  uint64_t largest = 0;
  std::thread([&] {
    for (void *p : blocks) {
      emb_Free(allocator, p);
      largest = std::max(largest, emb__thread_cache_bytes());
    }
  }).join();
  EXPECT_LE(largest, emb_thread_cache_bytes);
  EXPECT_GT(largest, emb_thread_cache_bytes / 4) << "the cache did hold blocks";
  EXPECT_GT(allocator->free_bytes, free_before);
  EXPECT_EQ(check(), "");
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
}

// From 512 bytes one list of the cache holds four neighbouring classes: a
// request whose list's newest block is too small takes an older one of that
// list that is large enough, without the lock; when none of the list is
// large enough and the next list is empty, the request goes to the free
// lists (and the small block stays cached).
TEST_F(PoolsTest, AWideCacheListServesAnOlderBlockLargeEnough) {
  if (emb_block_poisoning) GTEST_SKIP() << "builds that poison blocks never cache them";
  ASSERT_NE(begin(4 * MiB), nullptr);
  emb_allocator *allocator = memory().allocator;
  // Made on this thread, which has no cache yet, so that no miss fills one:
  // block sizes 2296 and 2104 share the list of 2048 to 2303 bytes; used
  // spacers keep them from merging with anything when they go back.
  void *starter = emb__allocate_memory(16);
  void *larger = emb__allocate_memory(2296);
  void *spacer = emb__allocate_memory(16);
  void *smaller = emb__allocate_memory(2104);
  void *spacer2 = emb__allocate_memory(16);
  ASSERT_TRUE(starter && larger && spacer && smaller && spacer2);
  ASSERT_EQ(emb__block_size(emb__block_from_payload(larger)), 2296u);
  ASSERT_EQ(emb__block_size(emb__block_from_payload(smaller)), 2104u);
  std::thread([&] {
    emb_Free(allocator, starter);  // the thread's cache starts
    emb_Free(allocator, larger);
    emb_Free(allocator, smaller);  // the newest of the list
    const uint32_t free_blocks = allocator->free_blocks, used_blocks = allocator->used_blocks;

    void *got = emb__allocate_memory(2200);
    EXPECT_EQ(got, larger) << "the older block of the list is large enough";
    EXPECT_EQ(allocator->free_blocks, free_blocks);
    EXPECT_EQ(allocator->used_blocks, used_blocks);

    void *fresh = emb__allocate_memory(2296);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, smaller) << "a block smaller than the request is never handed out";
    EXPECT_GE(emb__block_size(emb__block_from_payload(fresh)), 2296u);
    for (void *p : {got, fresh, spacer, spacer2}) emb_Free(allocator, p);
  }).join();
  EXPECT_EQ(check(), "");
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
}

// A block's size, its size word read as a whole: a neighbour's free on
// another thread writes its previous-free flag under the lock. The header is
// poisoned in builds that poison blocks, as the allocator's own reads know.
EMB_NO_ASAN uint64_t LoadBlockSize(const emb_block_header *block) {
  return __atomic_load_n(&block->size, __ATOMIC_RELAXED) & ~uint64_t(emb_block_flags);
}

// Over a long random churn of every cached size on several threads, every
// allocation gets a block at least as large as asked for, and from 512 bytes
// at most a quarter larger (plus the 8-byte rounding), whether the cache or
// the free lists serve it; the heap stays whole.
TEST_F(PoolsTest, EveryAllocationFitsItsRequestThroughTheCaches) {
  ASSERT_NE(begin(64 * MiB), nullptr);
  std::atomic<int> faults{0};
  auto churn = [&](uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<void *> live(256, nullptr);
    for (int i = 0; i < 20000; ++i) {
      void *&slot = live[random() % live.size()];
      if (slot) emb_Free(emb__current_allocator(), slot);
      const uint32_t roll = random() % 100;
      const size_t size = roll < 60 ? 1 + random() % 511 : roll < 95 ? 512 + random() % 7680 : 8192 + random() % 57345;
      slot = emb__allocate_memory(size);
      if (!slot) {
        faults += 1;
        continue;
      }
      const uint64_t got = LoadBlockSize(emb__block_from_payload(slot));
      const uint64_t asked = (size + 7) & ~size_t(7);
      if (got < asked || (asked >= 512 && got > asked + asked / 4 + 8)) faults += 1;
    }
    for (void *p : live)
      if (p) emb_Free(emb__current_allocator(), p);
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) threads.emplace_back(churn, 17 + t);
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(check(), "");
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
}

// The context's end takes back the cached blocks of a thread that is still
// running and of one that has ended; the running thread's cache is forgotten,
// not handed back twice, and serves the next context afresh.
TEST_F(PoolsTest, TheEndTakesBackTheCachesOfRunningAndEndedThreads) {
  if (emb_block_poisoning) GTEST_SKIP() << "builds that poison blocks never cache them";
  ASSERT_NE(begin(MiB), nullptr);
  emb_allocator *allocator = memory().allocator;
  auto churn = [](int seed) {
    std::vector<void *> live;
    for (int i = 0; i < 200; ++i) live.push_back(emb__allocate_memory(16 + (i * seed) % 900));
    for (void *p : live) emb_Free(emb__current_allocator(), p);
  };

  std::atomic<int> step{0};
  std::thread running([&] {
    churn(7);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();  // alive through the end
    ASSERT_NE(emb__current_allocator(), nullptr);
    churn(13);  // in the next context
    EXPECT_GT(emb__thread_cache_bytes(), 0u);
    step = 3;
    while (step.load() != 4) std::this_thread::yield();
  });
  std::thread([&] { churn(11); }).join();
  while (step.load() != 1) std::this_thread::yield();
  EXPECT_GT(allocator->used_blocks, 2u) << "the running thread holds cached blocks";

  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom.")) << "every cached block went back";
  EXPECT_EQ(capture.CountContaining("memory leak"), 0u);

  capture.Clear();
  ASSERT_NE(begin(MiB), nullptr);
  step = 2;
  while (step.load() != 3) std::this_thread::yield();
  end();  // the running thread's new cache goes back too
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
  step = 4;
  running.join();  // its stale cache is not handed back at its exit
  EXPECT_EQ(host.deallocations.size(), host.allocations.size());
}

// A block allocated on one thread and freed on another goes to the freeing
// thread's cache, which serves that thread's next allocations with it.
TEST_F(PoolsTest, BlocksFreedOnAnotherThreadServeThatThread) {
  if (emb_block_poisoning) GTEST_SKIP() << "builds that poison blocks never cache them";
  ASSERT_NE(begin(4 * MiB), nullptr);
  emb_allocator *allocator = memory().allocator;
  std::vector<void *> made;
  std::thread([&] {
    for (int i = 0; i < 64; ++i) made.push_back(emb__allocate_memory(48 + 8 * (i % 8)));
  }).join();
  std::vector<void *> again;
  std::thread([&] {
    for (void *p : made) emb_Free(allocator, p);
    for (int i = 0; i < 64; ++i) again.push_back(emb__allocate_memory(48 + 8 * (i % 8)));
    EXPECT_EQ(emb__thread_cache_bytes(), 0u) << "every allocation came from the cache";
  }).join();
  std::vector<void *> sorted_made = made, sorted_again = again;
  std::sort(sorted_made.begin(), sorted_made.end());
  std::sort(sorted_again.begin(), sorted_again.end());
  EXPECT_EQ(sorted_again, sorted_made);
  EXPECT_EQ(check(), "");
  for (void *p : again) emb_Free(allocator, p);
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
}

// Cached blocks count as used blocks, so the counters agree with a heap walk
// while threads hold blocks in their caches; taking the caches back brings
// the counters to what they were before the churn.
TEST_F(PoolsTest, CountersStayExactWithBlocksInCaches) {
  ASSERT_NE(begin(16 * MiB), nullptr);
  emb_allocator *allocator = memory().allocator;
  const uint64_t free_bytes = allocator->free_bytes;
  const uint32_t free_blocks = allocator->free_blocks, used_blocks = allocator->used_blocks;
  constexpr int threads = 4;
  std::atomic<int> done{0}, release{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      std::mt19937 random(40 + t);
      std::vector<void *> live(128, nullptr);
      for (int i = 0; i < 5000; ++i) {
        void *&slot = live[random() % live.size()];
        emb_Free(emb__current_allocator(), slot);
        slot = emb__allocate_memory(1 + random() % (random() % 16 ? 512 : 70000));
      }
      for (void *p : live) emb_Free(emb__current_allocator(), p);
      done += 1;
      while (!release.load()) std::this_thread::yield();
    });
  while (done.load() != threads) std::this_thread::yield();
  EXPECT_EQ(check(), "") << "with every worker's cache still full";
  emb__take_back_thread_caches(allocator);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(allocator->free_bytes, free_bytes);
  EXPECT_EQ(allocator->free_blocks, free_blocks);
  EXPECT_EQ(allocator->used_blocks, used_blocks);
  release = 1;
  for (std::thread &w : workers) w.join();
  EXPECT_EQ(allocator->free_bytes, free_bytes) << "nothing handed back twice";
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
}

// An allocation that finds no room in the free lists takes the thread's
// cached blocks back first, rather than growing the pools around them.
TEST_F(PoolsTest, AnAllocationWithoutRoomTakesTheCachedBlocksBackBeforeGrowing) {
  if (emb_block_poisoning) GTEST_SKIP() << "builds that poison blocks never cache them";
  ASSERT_NE(begin(MiB), nullptr);
  emb_allocator *allocator = memory().allocator;
  void *cached = emb__allocate_memory(60 * 1024);
  ASSERT_NE(cached, nullptr);
  void *filler = emb__allocate(allocator, allocator->free_bytes - 1024, 0);  // all but a sliver
  ASSERT_NE(filler, nullptr);
  const uint32_t pools = memory().pool_count;

  void *got = nullptr;
  std::atomic<int> step{0};
  emb__lock_allocator(allocator);
  std::thread other([&] {
    emb_Free(allocator, cached);  // the lock is taken: it stays in this thread's cache
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    got = emb__allocate_memory(20 * 1024);  // too small a request for the cached block
  });
  while (step.load() != 1) std::this_thread::yield();
  emb__unlock_allocator(allocator);
  step = 2;
  other.join();

  EXPECT_EQ(got, cached) << "the cached block went back and was split for the request";
  EXPECT_EQ(memory().pool_count, pools);
  EXPECT_EQ(check(), "");
  emb_Free(allocator, got);
  emb_Free(allocator, filler);
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
}

// Threads churning the context allocator together: whatever their caches
// held is back in the free lists once they end, and the heap is sound.
TEST_F(PoolsTest, ThreadCachesGoBackWhenTheThreadsEnd) {
  ASSERT_NE(begin(16 * MiB), nullptr);
  constexpr int threads = 8;
  std::vector<int> intact(threads, 1);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937 random(100 + t);
      std::vector<std::pair<unsigned char *, size_t>> live(64, {nullptr, 0});
      for (int i = 0; i < 20000; ++i) {
        auto &slot = live[random() % live.size()];
        if (slot.first) {
          for (size_t k = 0; k < slot.second; ++k)
            if (slot.first[k] != t + 1) intact[t] = 0;
          emb_Free(emb__current_allocator(), slot.first);
        }
        const size_t size = 1 + random() % (random() % 8 ? 256 : 8000);
        slot = {static_cast<unsigned char *>(emb__allocate_memory(size)), size};
        if (slot.first) memset(slot.first, t + 1, size);
      }
      for (auto &slot : live) emb_Free(emb__current_allocator(), slot.first);
    });
  }
  for (std::thread &w : workers) w.join();
  for (int t = 0; t < threads; ++t) EXPECT_TRUE(intact[t]) << t;
  EXPECT_EQ(check(), "");
  end();
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
}

TEST_F(PoolsTest, EndingLeavesNothingBehind) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    capture.Clear();
    ASSERT_NE(begin(64 * 1024), nullptr);
    void *p = emb__allocate_memory(100 * 1024);  // grows: the tip belongs to this context
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(capture.CountContaining("memory pool full"), 1u);
    emb_Free(emb__current_allocator(), p);
    end();
    EXPECT_EQ(emb__context, nullptr);
    EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
  }
  EXPECT_EQ(host.deallocations.size(), host.allocations.size());
}

// ---------------------------------------------------------------------------
// Object tags.

TEST(ObjectTags, TypesHaveTheirNames) {
  const char *names[] = {"effect_library",    "stage",      "stream",  "animation_mananger",
                         "effect_descriptor", "gpu_shapes", "package", "effect_template"};
  for (uint32_t type = 0; type < 8; ++type) {
    EXPECT_STREQ(emb__tag_type_name(type << 16), names[type]) << type;
    EXPECT_EQ(emb__make_object_tag(type), (type << 16) | 0x71F8u);
  }
  EXPECT_STREQ(emb__tag_type_name(0x30000), "animation_mananger");
  EXPECT_STREQ(emb__tag_type_name(0x80000), "UNKNOWN");
  EXPECT_STREQ(emb__tag_type_name(0xFFFF0000u), "UNKNOWN");
  EXPECT_EQ(emb__make_object_tag(emb_object_gpu_shapes), 0x571F8u);
  EXPECT_EQ(emb__make_object_tag(emb_object_effect_descriptor), 0x471F8u);

  uint32_t object[2] = {emb__make_object_tag(emb_object_stage), 0};
  EXPECT_TRUE(emb__has_object_tag(object, emb_object_stage));
  EXPECT_FALSE(emb__has_object_tag(object, emb_object_stream));
  EXPECT_FALSE(emb__has_object_tag(nullptr, emb_object_stage));
  object[0] = 0x171F9;
  EXPECT_FALSE(emb__has_object_tag(object, emb_object_stage));
  EXPECT_TRUE(emb__is_object_tag(0x771F8));
  EXPECT_FALSE(emb__is_object_tag(0x771F9));
}

void *tagged(uint32_t type, size_t size = 64) {
  void *p = emb__allocate_memory(size);
  if (p) {
    memset(p, 0, size);
    uint32_t tag = emb__make_object_tag(type);
    memcpy(p, &tag, sizeof tag);
  }
  return p;
}

TEST_F(PoolsTest, ShutdownScanCountsLeftoversAndFreesStreams) {
  ASSERT_NE(begin(64 * 1024), nullptr);
  // The GPU shape table is freed by the scan, so it is not kept.
  ASSERT_NE(tagged(emb_object_gpu_shapes), nullptr);
  std::vector<void *> kept = {tagged(emb_object_effect_library),
                              tagged(emb_object_stage),
                              tagged(emb_object_stage),
                              tagged(emb_object_package),
                              tagged(emb_object_effect_template),
                              tagged(emb_object_effect_descriptor),
                              tagged(9),
                              tagged(emb_object_animation_manager)};
  emb_stream *streams[2] = {emb__create_stream(), emb__create_stream()};
  ASSERT_TRUE(streams[0] && streams[1]);
  streams[0]->AppendLine("%s", "left behind");
  streams[1]->Set("also left behind");
  // One object in an added pool.
  void *far = tagged(emb_object_stage, 80 * 1024);
  ASSERT_NE(far, nullptr);
  ASSERT_EQ(memory().pool_count, 2u);
  kept.push_back(far);

  uint32_t counts[8] = {};
  emb__scan_and_free_objects(counts);
  const uint32_t expected[8] = {1, 3, 2, 1, 0, 1, 1, 1};
  for (int type = 0; type < 8; ++type) EXPECT_EQ(counts[type], expected[type]) << emb__tag_type_name(type << 16);
  EXPECT_EQ(check(), "");

  // Only the streams (and their data) and the shape table are gone.
  for (void *p : kept) emb_Free(emb__current_allocator(), p);
  emb__finish_memory(emb__context);
  EXPECT_TRUE(capture.Has("Successful shutdown of Emberloom."));
}

TEST_F(PoolsTest, ScanOfACleanPoolFindsNothing) {
  ASSERT_NE(begin(64 * 1024), nullptr);
  uint32_t counts[8] = {};
  emb__scan_and_free_objects(counts);
  for (uint32_t c : counts) EXPECT_EQ(c, 0u);
  EXPECT_EQ(check(), "");
}

TEST_F(PoolsTest, LeakCheckDumpsTheUsedBlocks) {
  ASSERT_NE(begin(64 * 1024), nullptr);
  char *base = reinterpret_cast<char *>(memory().allocator);
  void *package = tagged(emb_object_package, 40);
  void *plain = emb__allocate_memory(24);
  ASSERT_TRUE(package && plain);
  memset(plain, 0, 24);
  // Layout: the 24-byte gap left in front of the aligned context block takes
  // the plain block (its exact class); the package follows the context.
  void *context = emb__context;
  ASSERT_LT(plain, context);
  ASSERT_GT(package, context);
  emb_block_header *first = emb__pool_first_block(memory().pool_bases[0]);

  // The end marker follows the pool's last block, which is free.
  emb_block_header *marker = first;
  while (emb__block_size(marker) != 0) marker = emb__next_block(marker);

  emb__finish_memory(emb__context);
  const std::vector<std::string> expected = {
      "There are still used memory blocks in Emberloom, this indicates a memory leak and a possible bug!",
      "Current used blocks in emberloom memory",
      format("Allocation: %p, size: %zu, offset: %zi, type: %s", plain, size_t(24),
             static_cast<ptrdiff_t>(static_cast<char *>(plain) - base), "UNKNOWN"),
      // Size words keep their flags: the freed context lies before the package.
      format("Allocation: %p, size: %zu, offset: %zi, type: %s", package, size_t(40 | emb_block_previous_free),
             static_cast<ptrdiff_t>(static_cast<char *>(package) - base), "package"),
      format("Allocation: %p, size: %zu, offset: %zi, type: %s", static_cast<void *>(&marker->size), size_t(2),
             static_cast<ptrdiff_t>(reinterpret_cast<char *>(&marker->size) - base),
             "Dummy Block In Allocator, ignore"),
      // Free: the context's block and the rest of the pool.
      "Free blocks: 2, Used blocks: 2",
  };
  EXPECT_EQ(capture.Messages(), expected);
  EXPECT_FALSE(capture.Has("Successful shutdown of Emberloom."));
  EXPECT_EQ(emb__context, nullptr);
  EXPECT_EQ(host.deallocations.size(), 1u) << "the memory goes back to the host even so";
}

TEST_F(PoolsTest, LeakCheckCoversAddedPools) {
  ASSERT_NE(begin(64 * 1024), nullptr);
  void *far = emb__allocate_memory(100 * 1024);
  ASSERT_NE(far, nullptr);
  ASSERT_EQ(memory().pool_count, 2u);
  void *pool = memory().pool_bases[1];
  emb__finish_memory(emb__context);
  EXPECT_TRUE(
      capture.Has("There are still used memory blocks in Emberloom, this indicates a memory leak and a possible bug!"));
  EXPECT_TRUE(
      capture.Has(format("Allocation: %p, size: %zu, offset: %zi, type: %s", far, size_t(100 * 1024),
                         static_cast<ptrdiff_t>(static_cast<char *>(far) - static_cast<char *>(pool)), "UNKNOWN")));
  EXPECT_FALSE(capture.Has("Successful shutdown of Emberloom."));
  EXPECT_EQ(host.deallocations.size(), 2u);
}

TEST_F(PoolsTest, DumpWithoutDetailPrintsOnlyTheCounts) {
  ASSERT_NE(begin(64 * 1024), nullptr);
  void *p = emb__allocate_memory(100);
  ASSERT_NE(p, nullptr);
  capture.Clear();
  emb_block_header *first = emb__pool_first_block(memory().pool_bases[0]);
  emb__dump_memory(memory().allocator, first, false);
  const uint32_t used = emb__count_used_blocks(first);
  const std::vector<std::string> expected = {
      "Current used blocks in emberloom memory",
      format("Free blocks: %u, Used blocks: %u", memory().allocator->free_blocks, used),
  };
  EXPECT_EQ(capture.Messages(), expected);
  EXPECT_EQ(used, 2u) << "the context and the block";
  emb_Free(emb__current_allocator(), p);
}

}  // namespace
