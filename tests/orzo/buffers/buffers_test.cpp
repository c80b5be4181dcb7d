// Buffers on lavapipe with validation: descriptions, pooled, dedicated and
// staging buffers, growth, deferred and immediate release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "orzo/gpu_memory/gpu_memory_fixture.h"

namespace {

constexpr uint64_t KiB = 1024, MiB = 1024 * 1024;

using BuffersTest = GpuMemoryTest;

TEST(BufferInfo, KindsAndMemoryKinds) {
  struct row {
    uint32_t kind, usage;
  };
  const row rows[] = {{0, 0x3},   {1, 0x83}, {2, 0x43}, {3, 0x10}, {4, 0x23},
                      {5, 0x123}, {6, 0xA3}, {7, 0x63}, {8, 0x3},  {99, 0x3}};
  for (const row &r : rows) {
    orzo_buffer_info info;
    std::memset(&info, 0xFF, sizeof info);
    EXPECT_EQ(orzo_CreateBufferInfo(&info, r.kind, 0), &info);
    EXPECT_EQ(info.usage, r.usage) << "kind " << r.kind;
    EXPECT_EQ(info.image_usage, 0u);
    EXPECT_EQ(info.alignment, 0u);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(info.memory_type_bits, 0u);
  }
  const uint32_t properties[] = {1, 6, 10, 0, 0};
  for (uint32_t m = 0; m < 5; ++m) {
    orzo_buffer_info info;
    orzo_CreateBufferInfo(&info, 1, m);
    EXPECT_EQ(info.memory_properties, properties[m]) << "memory kind " << m;
  }
  EXPECT_EQ(orzo_CreateBufferInfo(nullptr, 1, 0), nullptr);
}

TEST(BufferGrowth, TargetSizes) {
  struct row {
    uint64_t size, unit, minimum, target;
  };
  const row rows[] = {
      {160, 16, 170, 240},  // 16 x (10 + 5)
      {0, 16, 1, 128},  // empty: 8 units
      {0, 16, 500, 500},  // the minimum wins
      {100, 16, 101, 144},  // u = 6 -> 9 units
      {1024, 1, 5000, 5000}, {1, 1, 2, 2},  // u = 1 -> 1 + 0
  };
  for (const row &r : rows)
    EXPECT_EQ(orzo__grow_target(r.size, r.unit, r.minimum), r.target) << r.size << " " << r.unit << " " << r.minimum;
}

TEST_F(BuffersTest, EveryKindIsCreatedAndHostVisibleOnesAreMapped) {
  auto handle = orzo__device_op<orzo_vk_buffer_native_handle_fn>(device(), ORZO_SLOT_BUFFER_NATIVE_HANDLE);
  std::vector<orzo_buffer *> made;
  for (uint32_t memory = 0; memory < 3; ++memory) {
    for (uint32_t kind = 0; kind < 8; ++kind) {
      orzo_buffer_info info = Info(kind, memory);
      orzo_buffer *b = orzo_CreateBuffer(device(), 3000, &info);
      ASSERT_NE(b, nullptr) << kind << " " << memory;
      EXPECT_EQ(b->usage, info.usage);
      EXPECT_GE(orzo_BufferSize(b), 3000u);
      EXPECT_NE(handle(b), VK_NULL_HANDLE);
      void *data = orzo_BufferData(b);
      if (memory == ORZO_MEMORY_DEVICE) {
        EXPECT_EQ(data, nullptr);
      } else {
        ASSERT_NE(data, nullptr);
        std::vector<unsigned char> bytes(3000);
        std::iota(bytes.begin(), bytes.end(), (unsigned char)(kind * 7 + memory));
        std::memcpy(data, bytes.data(), bytes.size());
        EXPECT_EQ(std::memcmp(orzo_BufferData(b), bytes.data(), bytes.size()), 0);
      }
      made.push_back(b);
    }
  }
  for (orzo_buffer *b : made) orzo_FreeBufferNow(b);
}

TEST_F(BuffersTest, BuffersOfOneKindShareAnAllocatorAndOthersNever) {
  orzo_buffer_info vertex = Info(ORZO_BUFFER_VERTEX, ORZO_MEMORY_DEVICE);
  orzo_buffer_info host = Info(ORZO_BUFFER_VERTEX, ORZO_MEMORY_HOST);
  orzo_buffer *a = orzo_CreateBuffer(device(), 4096, &vertex);
  orzo_buffer *b = orzo_CreateBuffer(device(), 4096, &vertex);
  orzo_buffer *c = orzo_CreateBuffer(device(), 4096, &host);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->pool, b->pool);
  EXPECT_EQ(a->pool->owner, b->pool->owner);
  EXPECT_NE(a->offset, b->offset);
  EXPECT_NE(c->pool, a->pool);
  EXPECT_NE(c->pool->owner, a->pool->owner);
  // Usage is not part of the key: an index buffer goes to the same pools.
  orzo_buffer_info index = Info(ORZO_BUFFER_INDEX, ORZO_MEMORY_DEVICE);
  orzo_buffer *d = orzo_CreateBuffer(device(), 4096, &index);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->pool, a->pool);
  EXPECT_EQ(d->usage, index.usage);
  EXPECT_EQ(Allocators(), 2u);
  for (orzo_buffer *x : {a, b, c, d}) orzo_FreeBufferNow(x);
}

TEST_F(BuffersTest, TheSmallBufferThresholdPicksTheSizeClass) {
  orzo_buffer_info info = Info(ORZO_BUFFER_VERTEX, ORZO_MEMORY_DEVICE);
  orzo_buffer *small = orzo_CreateBuffer(device(), 64 * KiB, &info);
  orzo_buffer *normal = orzo_CreateBuffer(device(), 64 * KiB + 1, &info);
  orzo_buffer *tiny = orzo_CreateBuffer(device(), 10, &info);
  ASSERT_TRUE(small && normal && tiny);
  EXPECT_STREQ(small->pool->owner->name, "Small Device Buffers");
  EXPECT_EQ(small->pool->size, 4 * MiB);
  EXPECT_EQ(small->pool->owner->minimum_allocation, std::max<uint64_t>(1 * KiB, device()->buffer_alignment));
  EXPECT_STREQ(normal->pool->owner->name, "Device Buffers");
  EXPECT_EQ(normal->pool->size, 32 * MiB);
  uint64_t alignment = device()->buffer_alignment;
  EXPECT_EQ(normal->size, (64 * KiB + 1 + alignment - 1) / alignment * alignment) << "rounded to the alignment";
  EXPECT_EQ(tiny->pool, small->pool);
  EXPECT_EQ(tiny->size, small->pool->owner->minimum_allocation) << "a whole minimum allocation";
  for (orzo_buffer *x : {small, normal, tiny}) orzo_FreeBufferNow(x);
}

TEST_F(BuffersTest, StagingBuffersHoldTheirData) {
  std::vector<uint32_t> words(5000);
  std::iota(words.begin(), words.end(), 12345u);
  const uint64_t bytes = words.size() * sizeof(uint32_t);
  orzo_buffer *pooled = orzo_CreateStagingBuffer(device(), bytes, words.data());
  orzo_buffer *dedicated = orzo_CreateDedicatedStagingBuffer(device(), bytes, words.data());
  orzo_buffer *empty = orzo_CreateStagingBuffer(device(), 256, nullptr);
  ASSERT_TRUE(pooled && dedicated && empty);
  EXPECT_EQ(std::memcmp(orzo_BufferData(pooled), words.data(), bytes), 0);
  EXPECT_EQ(std::memcmp(orzo_BufferData(dedicated), words.data(), bytes), 0);
  EXPECT_EQ(pooled->usage, 3u);
  EXPECT_EQ(dedicated->usage, 3u);
  EXPECT_STREQ(pooled->pool->owner->name, "Small Host buffers");

  orzo_buffer_allocator *own = dedicated->pool->owner;
  EXPECT_EQ(own->dedicated, 1u);
  ASSERT_EQ(orzo_VectorCount(own->pools), 1u);
  EXPECT_EQ(dedicated->offset, 0u);
  EXPECT_EQ(dedicated->size, own->pools[0]->size) << "the whole pool is the buffer";
  EXPECT_EQ(orzo__find_buffer_allocator(device(), 0), nullptr);
  EXPECT_EQ(Registry()->dedicated_count, 1u);
  EXPECT_EQ(Registry()->dedicated_bytes, own->pools[0]->size);
  EXPECT_EQ(Allocations(), 2);

  orzo_FreeBufferNow(dedicated);
  EXPECT_EQ(Registry()->dedicated_count, 0u);
  EXPECT_EQ(Registry()->dedicated_bytes, 0u);
  EXPECT_EQ(Allocations(), 1);
  orzo_FreeBufferNow(pooled);
  orzo_FreeBufferNow(empty);
  ExpectAllFree(AllocatorFor(Info(0, ORZO_MEMORY_HOST), 1));
}

TEST_F(BuffersTest, GrowingAHostBufferKeepsItsBytes) {
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  orzo_buffer *buffer = orzo_CreateBuffer(device(), 2 * KiB, &info);
  ASSERT_NE(buffer, nullptr);
  std::vector<unsigned char> bytes(buffer->size);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i * 31 + 7);
  std::memcpy(orzo_BufferData(buffer), bytes.data(), bytes.size());

  // In place: nothing follows the buffer yet.
  orzo_buffer *before = buffer;
  ASSERT_EQ(orzo_ResizeBuffer(&buffer, 8 * KiB), 1);
  EXPECT_EQ(buffer, before);
  EXPECT_GE(buffer->size, 8 * KiB);
  EXPECT_EQ(std::memcmp(orzo_BufferData(buffer), bytes.data(), bytes.size()), 0);

  // Moved: a neighbour blocks the way, the bytes go along.
  orzo_buffer *neighbour = orzo_CreateBuffer(device(), 1 * KiB, &info);
  ASSERT_NE(neighbour, nullptr);
  ASSERT_EQ(neighbour->offset, buffer->offset + buffer->size);
  std::memset(orzo_BufferData(neighbour), 0xEE, size_t(neighbour->size));
  uint64_t offset = buffer->offset;
  ASSERT_EQ(orzo_GrowBuffer(&buffer, 16, 40 * KiB), 1);
  EXPECT_GE(buffer->size, 40 * KiB);
  EXPECT_NE(buffer->offset, offset);
  EXPECT_EQ(buffer->usage, info.usage);
  EXPECT_EQ(std::memcmp(orzo_BufferData(buffer), bytes.data(), bytes.size()), 0);
  const unsigned char *n = (const unsigned char *)orzo_BufferData(neighbour);
  EXPECT_EQ(std::count(n, n + neighbour->size, 0xEE), long(neighbour->size));

  EXPECT_EQ(orzo_GrowBuffer(&buffer, 16, 0), 0) << "minimum 0";
  EXPECT_EQ(orzo_GrowBuffer(&buffer, 16, 100), 0) << "already large enough";
  EXPECT_EQ(orzo_ResizeBuffer(&buffer, 10), 0) << "below the current size";

  // Beyond the pool: a larger pool is added and the bytes move there.
  orzo_device_memory_pool *first = buffer->pool;
  ASSERT_EQ(orzo_ResizeBuffer(&buffer, 6 * MiB), 1);
  EXPECT_NE(buffer->pool, first);
  EXPECT_GE(buffer->pool->size, 6 * MiB);
  EXPECT_EQ(std::memcmp(orzo_BufferData(buffer), bytes.data(), bytes.size()), 0);
  orzo_buffer_allocator *a = buffer->pool->owner;
  orzo_FreeBufferNow(buffer);
  orzo_FreeBufferNow(neighbour);
  ExpectAllFree(a);
}

// Host buffers grow by the size asked for: in place into a free neighbour
// that is just large enough, and when they move, into a range of that size
// only. Both with 1 KiB units ("Small Host buffers") and 64 KiB units ("Host
// buffers").
TEST_F(BuffersTest, HostBuffersGrowToTheSizeAskedFor) {
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);

  // In place: 1 KiB at offset 0, a free 3 KiB range after it.
  orzo_buffer *c = orzo_CreateBuffer(device(), 1 * KiB, &info);
  orzo_buffer *gap = orzo_CreateBuffer(device(), 3 * KiB, &info);
  orzo_buffer *blocker = orzo_CreateBuffer(device(), 1 * KiB, &info);
  ASSERT_TRUE(c && gap && blocker);
  ASSERT_EQ(c->offset, 0u);
  ASSERT_STREQ(c->pool->owner->name, "Small Host buffers");
  orzo_FreeBufferNow(gap);
  orzo_buffer *before = c;
  ASSERT_EQ(orzo_ResizeBuffer(&c, 3072), 1);
  EXPECT_EQ(c, before);
  EXPECT_EQ(c->offset, 0u);
  EXPECT_EQ(c->size, 3 * KiB);

  // Moved: 128 KiB with a 128 KiB blocker after it, grown to 256 KiB.
  orzo_buffer *a = orzo_CreateBuffer(device(), 128 * KiB, &info);
  orzo_buffer *wall = orzo_CreateBuffer(device(), 128 * KiB, &info);
  ASSERT_TRUE(a && wall);
  ASSERT_STREQ(a->pool->owner->name, "Host buffers");
  ASSERT_EQ(wall->offset, a->offset + a->size);
  std::memset(orzo_BufferData(a), 0x3C, size_t(a->size));
  ASSERT_EQ(orzo_ResizeBuffer(&a, 256 * KiB), 1);
  EXPECT_EQ(a->size, 256 * KiB);
  EXPECT_EQ(a->offset, 256 * KiB);
  const unsigned char *bytes = (const unsigned char *)orzo_BufferData(a);
  EXPECT_EQ(std::count(bytes, bytes + 128 * KiB, 0x3C), long(128 * KiB));
  // The rest of the first pool still serves the next buffer.
  orzo_buffer *next = orzo_CreateBuffer(device(), 1 * MiB, &info);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->pool, a->pool);
  EXPECT_EQ(orzo_VectorCount(a->pool->owner->pools), 1u);

  orzo_buffer_allocator *small = c->pool->owner, *large = a->pool->owner;
  for (orzo_buffer *b : {c, blocker, a, wall, next}) orzo_FreeBufferNow(b);
  ExpectAllFree(small);
  ExpectAllFree(large);
}

// Proxies of moved buffers are as small as their ranges: hundreds of moves,
// each leaving a live buffer behind, fit the first pool's proxy space as long
// as they fit its GPU memory.
TEST_F(BuffersTest, ManyMovesDoNotRunOutOfProxySpace) {
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  std::vector<orzo_buffer *> live;
  for (int i = 0; i < 600; ++i) {
    orzo_buffer *moving = orzo_CreateBuffer(device(), 1 * KiB, &info);
    orzo_buffer *blocker = orzo_CreateBuffer(device(), 1 * KiB, &info);
    ASSERT_TRUE(moving && blocker) << i;
    ASSERT_EQ(orzo_ResizeBuffer(&moving, 2 * KiB), 1) << i;
    ASSERT_EQ(moving->size, 2 * KiB) << i;
    live.push_back(moving);
    live.push_back(blocker);
  }
  orzo_buffer_allocator *allocator = live[0]->pool->owner;
  EXPECT_EQ(orzo_VectorCount(allocator->pools), 1u) << "1.8 MiB of 4 MiB used";
  for (orzo_buffer *b : live) orzo_FreeBufferNow(b);
  ExpectAllFree(allocator);
}

// A pool filled with buffers of one allocation unit each holds as many as its
// memory does: each gets exactly its unit, and the next one opens a new pool.
TEST_F(BuffersTest, APoolOfOneUnitBuffersFillsItsWholeMemory) {
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  std::vector<orzo_buffer *> live;
  orzo_buffer *first = orzo_CreateBuffer(device(), 1 * KiB, &info);
  ASSERT_NE(first, nullptr);
  live.push_back(first);
  orzo_buffer_allocator *allocator = first->pool->owner;
  ASSERT_STREQ(allocator->name, "Small Host buffers");
  const uint64_t units = first->pool->size / KiB;
  for (uint64_t i = 1; i < units; ++i) {
    orzo_buffer *b = orzo_CreateBuffer(device(), 1 * KiB, &info);
    ASSERT_NE(b, nullptr) << i;
    ASSERT_EQ(b->size, 1 * KiB) << i;
    ASSERT_EQ(b->pool, first->pool) << i;
    live.push_back(b);
  }
  orzo_buffer *next = orzo_CreateBuffer(device(), 1 * KiB, &info);
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next->pool, first->pool);
  live.push_back(next);
  for (orzo_buffer *b : live) orzo_FreeBufferNow(b);
  ExpectAllFree(allocator);
}

TEST_F(BuffersTest, GrowingADeviceBufferReplacesItAndQueuesTheOld) {
  orzo_buffer_info info = Info(ORZO_BUFFER_VERTEX, ORZO_MEMORY_DEVICE);
  orzo_buffer *buffer = orzo_CreateBuffer(device(), 4 * KiB, &info);
  ASSERT_NE(buffer, nullptr);
  orzo_buffer *old = buffer;
  uint64_t old_offset = old->offset, old_size = old->size;
  ASSERT_EQ(orzo_ResizeBuffer(&buffer, 20 * KiB), 1);
  EXPECT_NE(buffer, old);
  EXPECT_EQ(buffer->usage, info.usage);
  // The old record stays valid until its frame slot is processed.
  EXPECT_EQ(old->usage, info.usage | ORZO_BUFFER_QUEUED);
  EXPECT_FALSE(orzo__buffer_released(old));
  EXPECT_EQ(old->offset, old_offset);
  EXPECT_EQ(old->size, old_size);
  uint32_t slot = device()->frame_counter & 1;
  ASSERT_EQ(orzo_VectorCount(device()->deferred_buffers[slot]), 1u);
  EXPECT_EQ(device()->deferred_buffers[slot][0], (void *)old);
  EXPECT_EQ(orzo__release_deferred_buffers(device(), slot), 1u);
  EXPECT_EQ(orzo_VectorCount(device()->deferred_buffers[slot]), 0u);
  orzo_buffer_allocator *a = buffer->pool->owner;
  orzo_FreeBufferNow(buffer);
  ExpectAllFree(a);
}

TEST_F(BuffersTest, GrowingADedicatedBufferCopiesAndQueuesTheOld) {
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  orzo_buffer *buffer = orzo_CreateDedicatedBuffer(device(), 100 * KiB, &info);
  ASSERT_NE(buffer, nullptr);
  std::memset(orzo_BufferData(buffer), 0x5A, size_t(buffer->size));
  orzo_buffer *old = buffer;
  uint64_t old_size = old->size;
  ASSERT_EQ(orzo_ResizeBuffer(&buffer, 300 * KiB), 1);
  EXPECT_NE(buffer, old);
  EXPECT_EQ(buffer->pool->owner->dedicated, 1u);
  const unsigned char *p = (const unsigned char *)orzo_BufferData(buffer);
  EXPECT_EQ(std::count(p, p + old_size, 0x5A), long(old_size));
  EXPECT_TRUE(old->usage & ORZO_BUFFER_QUEUED);
  EXPECT_EQ(Registry()->dedicated_count, 2u);
  orzo__release_deferred_buffers(device(), device()->frame_counter & 1);
  EXPECT_EQ(Registry()->dedicated_count, 1u);
  orzo_FreeBuffer(buffer);  // left queued: the device releases it at shutdown
}

TEST_F(BuffersTest, FreeingIsIdempotent) {
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_DEVICE);
  orzo_buffer *a = orzo_CreateBuffer(device(), 1000, &info);
  orzo_buffer *b = orzo_CreateBuffer(device(), 1000, &info);
  orzo_buffer *c = orzo_CreateBuffer(device(), 1000, &info);
  orzo_buffer *d = orzo_CreateDedicatedBuffer(device(), 1000, &info);
  ASSERT_TRUE(a && b && c && d);
  uint32_t slot = device()->frame_counter & 1;
  void **&list = device()->deferred_buffers[slot];

  orzo_FreeBuffer(a);
  orzo_FreeBuffer(a);
  EXPECT_EQ(orzo_VectorCount(list), 1u) << "queued once";
  // Queued, then released at once: it leaves the list.
  orzo_FreeBuffer(b);
  orzo_FreeBuffer(d);
  orzo_FreeBufferNow(b);
  orzo_FreeBufferNow(d);
  EXPECT_TRUE(orzo__buffer_released(b));
  EXPECT_EQ(orzo_VectorCount(list), 1u);
  EXPECT_EQ(Registry()->dedicated_count, 0u);
  // Released, then freed again either way: ignored.
  orzo_FreeBufferNow(c);
  orzo_FreeBufferNow(c);
  orzo_FreeBuffer(c);
  EXPECT_EQ(orzo_VectorCount(list), 1u);
  orzo_FreeBuffer(nullptr);
  orzo_FreeBufferNow(nullptr);

  orzo_buffer_allocator *allocator = a->pool->owner;
  EXPECT_EQ(orzo__release_deferred_buffers(device(), slot), 1u);
  ExpectAllFree(allocator);
  EXPECT_EQ(orzo_CreateBuffer(nullptr, 10, &info), nullptr);
  EXPECT_EQ(orzo_CreateBuffer(device(), 10, nullptr), nullptr);
  EXPECT_EQ(orzo_CreateBuffer(device(), 1ull << 33, &info), nullptr);
}

// A pointer kept after its buffer was released is refused, also once a new
// buffer has taken over the released range: it never reaches the new buffer.
TEST_F(BuffersTest, StaleBufferPointersAreRefused) {
  struct row {
    uint32_t memory;
    bool dedicated, deferred;
  };
  const row rows[] = {{ORZO_MEMORY_HOST, false, false},
                      {ORZO_MEMORY_DEVICE, false, false},
                      {ORZO_MEMORY_HOST, true, false},
                      {ORZO_MEMORY_DEVICE, false, true}};
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.memory << (r.dedicated ? " dedicated" : "")
                                    << (r.deferred ? " deferred" : ""));
    orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, r.memory);
    auto make = [&] {
      return r.dedicated ? orzo_CreateDedicatedBuffer(device(), 1 * KiB, &info)
                         : orzo_CreateBuffer(device(), 1 * KiB, &info);
    };
    orzo_buffer *a = make();
    ASSERT_NE(a, nullptr);
    const uint64_t offset = a->offset;
    const orzo_device_memory_pool *pool = a->pool;
    if (r.deferred) {
      orzo_FreeBuffer(a);
      orzo_UpdateDevice(device());
      orzo_UpdateDevice(device());
    } else {
      orzo_FreeBufferNow(a);
    }
    EXPECT_TRUE(orzo__buffer_released(a));
    orzo_buffer *c = make();
    ASSERT_NE(c, nullptr);
    if (!r.dedicated) {
      EXPECT_EQ(c->pool, pool);
      EXPECT_EQ(c->offset, offset) << "the new buffer took the released range";
    }
    EXPECT_NE(c, a);
    const size_t logged = CountOf(Log(), "ignored: the buffer was released already");

    orzo_FreeBufferNow(a);
    orzo_FreeBuffer(a);
    orzo_buffer *slot = a;
    EXPECT_EQ(orzo_ResizeBuffer(&slot, 8 * KiB), 0);
    EXPECT_EQ(orzo_GrowBuffer(&slot, 16, 8 * KiB), 0);
    EXPECT_EQ(slot, a);
    EXPECT_EQ(orzo_BufferSize(a), 0u);
    EXPECT_EQ(orzo_BufferData(a), nullptr);
    EXPECT_EQ(CountOf(Log(), "ignored: the buffer was released already"), logged + 4);

    EXPECT_FALSE(orzo__buffer_released(c));
    EXPECT_EQ(c->usage, info.usage) << "not queued";
    EXPECT_EQ(orzo_VectorCount(device()->deferred_buffers[0]) + orzo_VectorCount(device()->deferred_buffers[1]), 0u);
    if (r.memory == ORZO_MEMORY_HOST) {
      EXPECT_NE(orzo_BufferData(c), nullptr);
    }
    orzo_buffer_allocator *allocator = r.dedicated ? nullptr : c->pool->owner;
    orzo_FreeBufferNow(c);
    if (allocator) ExpectAllFree(allocator);
  }
  EXPECT_EQ(Registry()->dedicated_count, 0u);
}

// A pointer kept after its buffer was released never stands for a later
// buffer, however many come and go after it: the stale free is refused with
// a log line and every buffer made since stays alive.
TEST_F(BuffersTest, AStalePointerNeverFreesALaterBuffer) {
  orzo_buffer_info info = Info(ORZO_BUFFER_VERTEX, ORZO_MEMORY_DEVICE);
  orzo_buffer *kept = orzo_CreateBuffer(device(), 256, &info);
  ASSERT_NE(kept, nullptr);
  orzo_FreeBufferNow(kept);
  std::vector<orzo_buffer *> live;
  for (int i = 0; i < 300; ++i) {
    orzo_buffer *b = orzo_CreateBuffer(device(), 256, &info);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b, kept) << "round " << i << " reused the released record";
    if (i % 2)
      orzo_FreeBufferNow(b);
    else
      live.push_back(b);
  }
  const size_t logged = CountOf(Log(), "orzo_FreeBufferNow ignored: the buffer was released already");
  orzo_FreeBufferNow(kept);
  orzo_FreeBuffer(kept);
  EXPECT_EQ(CountOf(Log(), "orzo_FreeBufferNow ignored: the buffer was released already"), logged + 1);
  for (orzo_buffer *b : live) {
    EXPECT_FALSE(orzo__buffer_released(b));
    EXPECT_EQ(b->usage & ORZO_BUFFER_QUEUED, 0u) << "not queued by the stale orzo_FreeBuffer";
  }
  EXPECT_EQ(orzo_VectorCount(device()->deferred_buffers[0]) + orzo_VectorCount(device()->deferred_buffers[1]), 0u);
  for (orzo_buffer *b : live) orzo_FreeBufferNow(b);
}

TEST_F(BuffersTest, GrowthThatFailsKeepsTheOldBuffer) {
  const uint32_t kinds[] = {ORZO_MEMORY_HOST, ORZO_MEMORY_DEVICE};
  for (uint32_t memory : kinds) {
    for (int dedicated = 0; dedicated < 2; ++dedicated) {
      orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, memory);
      orzo_buffer *buffer = dedicated ? orzo_CreateDedicatedBuffer(device(), 4 * KiB, &info)
                                      : orzo_CreateBuffer(device(), 4 * KiB, &info);
      ASSERT_NE(buffer, nullptr);
      orzo_buffer *slot = buffer;
      uint64_t size = buffer->size, offset = buffer->offset;
      // Sizes no pool can hold, and sizes whose rounding would wrap.
      for (uint64_t huge : {uint64_t(8) << 30, UINT64_MAX, UINT64_MAX - 8}) {
        EXPECT_EQ(orzo_ResizeBuffer(&slot, huge), 0) << memory << " " << dedicated << " " << huge;
        EXPECT_EQ(orzo_GrowBuffer(&slot, 1ull << 20, huge), 0) << memory << " " << dedicated << " " << huge;
      }
      EXPECT_EQ(orzo_GrowBuffer(&slot, 1ull << 20, 6ull << 30), 0) << memory << " " << dedicated;
      EXPECT_EQ(orzo_GrowBuffer(&slot, UINT64_MAX / 2, size + 1), 0) << "a target past 64 bits";
      EXPECT_EQ(slot, buffer);
      EXPECT_EQ(buffer->size, size);
      EXPECT_EQ(buffer->offset, offset);
      EXPECT_EQ(buffer->usage, info.usage) << "not queued";
      EXPECT_FALSE(orzo__buffer_released(buffer));
      orzo_FreeBufferNow(buffer);
    }
  }
  EXPECT_EQ(orzo_VectorCount(device()->deferred_buffers[0]) + orzo_VectorCount(device()->deferred_buffers[1]), 0u);
  EXPECT_NE(Log().find("Unable to grow a buffer of 4096 bytes to 18446744073709551615 bytes.\n"), std::string::npos);
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_DEVICE);
  EXPECT_EQ(orzo_CreateBuffer(device(), 5ull << 30, &info), nullptr);
  EXPECT_NE(Log().find("Unable to allocate 5368709120 of memory.\n"), std::string::npos);
  for (uint64_t huge : {uint64_t(5) << 30, UINT64_MAX, UINT64_MAX - 8}) {
    EXPECT_EQ(orzo_CreateBuffer(device(), huge, &info), nullptr) << huge;
    EXPECT_EQ(orzo_CreateDedicatedBuffer(device(), huge, &info), nullptr) << huge;
    EXPECT_EQ(orzo_CreateStagingBuffer(device(), huge, nullptr), nullptr) << huge;
  }
  EXPECT_NE(Log().find("Unable to allocate 18446744073709551615 of memory for a dedicated buffer.\n"),
            std::string::npos);
  EXPECT_EQ(Registry()->dedicated_count, 0u);
  // A dedicated buffer whose pool cannot be made (a description without
  // usage or memory types) fails without touching the count of the others.
  orzo_buffer *kept = orzo_CreateDedicatedBuffer(device(), 1 * KiB, &info);
  ASSERT_NE(kept, nullptr);
  const uint64_t bytes = Registry()->dedicated_bytes;
  orzo_buffer_info unusable{};
  unusable.memory_properties = ORZO_MEMORY_PROPERTY_DEVICE_LOCAL;
  EXPECT_EQ(orzo_CreateDedicatedBuffer(device(), 1 * KiB, &unusable), nullptr);
  EXPECT_EQ(Registry()->dedicated_count, 1u);
  EXPECT_EQ(Registry()->dedicated_bytes, bytes);
  orzo_FreeBufferNow(kept);
  EXPECT_EQ(Registry()->dedicated_count, 0u);
  orzo_buffer *none = nullptr;
  EXPECT_EQ(orzo_GrowBuffer(&none, 16, 100), 0);
  EXPECT_EQ(orzo_ResizeBuffer(nullptr, 100), 0);
}

TEST_F(BuffersTest, BuffersLeftAliveAreReleasedWithTheDevice) {
  orzo_buffer_info info = Info(ORZO_BUFFER_INDEX, ORZO_MEMORY_READ_BACK);
  ASSERT_NE(orzo_CreateBuffer(device(), 100, &info), nullptr);
  ASSERT_NE(orzo_CreateBuffer(device(), 1 * MiB, &info), nullptr);
  orzo_FreeBuffer(orzo_CreateBuffer(device(), 100, &info));
  orzo_FreeBuffer(orzo_CreateDedicatedBuffer(device(), 100, &info));
  ASSERT_NE(orzo_CreateDedicatedBuffer(device(), 5000, &info), nullptr);
  EXPECT_EQ(Allocations(), 4);
  // The fixture's shutdown checks: no live allocation, no used block, no
  // layer message about objects left when the logical device goes.
}

}  // namespace
