// Pool growth of device and context allocators, device memory, linear arenas
// and bucket arrays.
#include <gtest/gtest.h>

#include <vector>

#include "memory/tlsf_internal.h"
#include "orzo/memory/tlsf_pool.h"
#include "objects/objects_internal.h"
#include "orzo.h"

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;

TEST(PoolGrowth, DevicePoolsArePowersOfTwoAboveTheSetting) {
  fake_device device(64 * 1024, 32 * MiB);
  // The first pool holds 64 KiB, so the 100 KiB request below cannot fit and forces a second pool.
  uint64_t total = device.allocator()->total_pool_bytes;
  // A power-of-two setting gives pools twice as large.
  void *p = orzo__allocate_with_growth(device.allocator(), 100 * 1024);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(device.owner.pool_count, 2u);
  EXPECT_EQ(device.owner.pools[1].size, 64 * MiB);
  // A pool adds its size less 40 bytes of bookkeeping to the total.
  EXPECT_EQ(device.allocator()->total_pool_bytes, total + 64 * MiB - 40);
  // A request above the setting: 2^(k+1) for 100 MiB is 128 MiB, doubled.
  void *q = orzo__allocate_with_growth(device.allocator(), 100 * MiB);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(device.owner.pool_count, 3u);
  EXPECT_EQ(device.owner.pools[2].size, 256 * MiB);
  EXPECT_EQ(orzo_tlsf_free(device.allocator(), p), 1);
  EXPECT_EQ(orzo_tlsf_free(device.allocator(), q), 1);
  EXPECT_TRUE(orzo__tlsf_check(device.allocator()));
}

TEST(PoolGrowth, FailsCleanlyWithoutAnOwnerOrPastSixtyFourPools) {
  fake_device device(64 * 1024, 1 * MiB);
  // Only the count is faked, no further pools exist, so it is set back to 1 once the refusals are
  // checked.
  device.owner.pool_count = ORZO_MAX_OWNER_POOLS;  // table full
  EXPECT_EQ(orzo__grow_allocator(device.allocator(), 1000), 0);
  EXPECT_EQ(orzo__allocate_with_growth(device.allocator(), 100 * 1024), nullptr);
  device.owner.pool_count = 1;

  local_allocator plain;  // owner null
  plain.add_pool(4096);
  EXPECT_EQ(orzo__grow_allocator(plain.allocator, 1000), 0);
  EXPECT_EQ(orzo__allocate_with_growth(plain.allocator, 8192), nullptr);
  // The owner is recognised by the type word at its start, and an image's word is refused just
  // like a null owner.
  uint32_t not_an_owner = orzo_StructTypeWord(ORZO_STRUCT_TYPE_IMAGE);
  plain.allocator->owner = &not_an_owner;
  EXPECT_EQ(orzo__grow_allocator(plain.allocator, 1000), 0);
  // Refused growth leaves the total alone: 4096 - 40 = 4056.
  EXPECT_EQ(plain.allocator->total_pool_bytes, 4056u);
}

TEST(PoolGrowth, ContextPoolsComeFromTheDeviceAllocator) {
  fake_device device(4 * MiB, 1 * MiB);
  // 20000 bytes exceed the 16 KiB first pool, and the 64 KiB setting, a power of two, doubles to a
  // 128 KiB pool.
  fake_context context(device, 16 * 1024, 64 * 1024);
  uint64_t device_free = device.allocator()->free_bytes;
  void *p = orzo__allocate_with_growth(context.allocator(), 20000);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(context.owner.pool_count, 2u);
  EXPECT_EQ(context.owner.pools[1].size, 128 * 1024u);
  // The context's new pool is itself a block allocated from the device's allocator.
  EXPECT_EQ(orzo_tlsf_block_of(context.owner.pools[1].memory)->allocator, device.allocator());
  EXPECT_LT(device.allocator()->free_bytes, device_free - 128 * 1024);
  EXPECT_EQ(device.owner.pool_count, 1u);  // the device had room
  orzo_tlsf_free(context.allocator(), p);
}

TEST(DeviceMemory, AlignedSixteenAndGrowsOnce) {
  fake_device device(64 * 1024, 1 * MiB);
  std::vector<void *> blocks;
  // The first four sizes fit in the 64 KiB pool together; 200000 does not and causes the single
  // growth.
  for (size_t n : {1u, 24u, 100u, 4000u, 200000u}) {
    void *p = orzo_AllocateMemory(device.device(), n);
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(uintptr_t(p) % 16, 0u);
    blocks.push_back(p);
  }
  EXPECT_EQ(device.owner.pool_count, 2u);
  for (void *p : blocks) orzo_FreeMemory(device.device(), p);
  EXPECT_EQ(device.allocator()->used_blocks, 0u);
  EXPECT_EQ(orzo_AllocateMemory(nullptr, 16), nullptr);

  fake_context context(device, 16 * 1024, 64 * 1024);
  // The cast hands over a context's owner record, whose type word is not a device's, so the call
  // returns null instead of using it.
  EXPECT_EQ(orzo_AllocateMemory((orzo_device *)&context.owner, 16), nullptr);  // not a device
}

TEST(LinearArena, WithoutOwnerItStopsWhenFull) {
  alignas(16) unsigned char memory[256];
  orzo_linear_arena arena;
  orzo__init_linear_arena(&arena, memory, sizeof memory, nullptr);
  void *a = orzo__linear_allocate(&arena, 100);
  void *b = orzo__linear_allocate(&arena, 100);
  EXPECT_EQ(a, (void *)memory);
  EXPECT_EQ(b, (void *)(memory + 112));  // 16-byte steps
  // Two blocks of 112 leave 32 bytes. The failed request takes nothing, so the next one for 32
  // still fits exactly.
  EXPECT_EQ(orzo__linear_allocate(&arena, 100), nullptr);
  EXPECT_EQ(orzo__linear_allocate(&arena, 32), (void *)(memory + 224));
  orzo__reset_linear_arena(&arena);
  EXPECT_EQ(orzo__linear_allocate(&arena, 256), (void *)memory);
}

TEST(LinearArena, GrowsByDoublingFromItsOwner) {
  fake_device device(1 * MiB, 1 * MiB);
  alignas(16) unsigned char first[64];
  orzo_linear_arena arena;
  orzo__init_linear_arena(&arena, first, sizeof first, &device.owner);
  uint64_t used_before = device.allocator()->used_blocks;

  struct step {
    uint64_t size;
    uint64_t new_capacity;  // of the block appended, 0 for none
  };
  // The new capacity doubles from the last block until the request fits, so 5000 goes from 512
  // straight to 8192 without adding the sizes between. The 10 bytes fit in the unused first block.
  // The 60 bytes find too little room in the first three blocks and land in the 512-byte one.
  const step steps[] = {{100, 128}, {200, 256}, {300, 512}, {10, 0}, {60, 0}, {5000, 8192}};
  std::vector<uint64_t> capacities = {64};
  for (const step &s : steps) {
    unsigned char *p = (unsigned char *)orzo__linear_allocate(&arena, s.size);
    ASSERT_NE(p, nullptr) << s.size;
    EXPECT_EQ(uintptr_t(p) % 16, 0u);
    std::memset(p, 0x5A, s.size);
    if (s.new_capacity) capacities.push_back(s.new_capacity);
    std::vector<uint64_t> chain;
    for (orzo_linear_arena *b = &arena; b; b = b->next) chain.push_back(b->capacity);
    EXPECT_EQ(chain, capacities) << s.size;
  }
  EXPECT_EQ(arena.used, 10u);  // the small request went back to the first block
  // Offsets are rounded up before a request is placed, not after: 300 becomes 304, then 60 is
  // added, giving 364.
  EXPECT_EQ(arena.next->next->next->used, 304u + 60);
  orzo__reset_linear_arena(&arena);
  // A reset empties the blocks but keeps them chained for reuse.
  for (orzo_linear_arena *b = &arena; b; b = b->next) EXPECT_EQ(b->used, 0u);
  // Only the appended blocks go back to the device; the first one is the local array above.
  orzo__free_linear_arena(&arena);
  EXPECT_EQ(arena.next, nullptr);
  EXPECT_EQ(device.allocator()->used_blocks, used_before);
}

// Tiny requests in an owned arena that has no memory yet still get a block
// that holds them (a block of 16 bytes or less is not left without capacity).
TEST(LinearArena, TinyFirstRequestsTerminate) {
  fake_device device(256 * 1024, 1 * MiB);
  orzo_linear_arena arena;
  orzo__init_linear_arena(&arena, nullptr, 0, &device.owner);
  void *a = orzo__linear_allocate(&arena, 4);
  void *b = orzo__linear_allocate(&arena, 4);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  // A request for zero bytes still gets a non-null pointer.
  void *c = orzo__linear_allocate(&arena, 0);
  EXPECT_NE(c, nullptr);
  orzo__free_linear_arena(&arena);
  EXPECT_EQ(device.allocator()->used_blocks, 0u);
}

struct element {
  uint64_t index;
  uint64_t twice;
  uint64_t spare;
};

// The push function is a parameter so that the allocator and arena forms go through the same
// checks.
void push_and_check(orzo_bucket_array *array, void *(*push)(orzo_bucket_array *), uint32_t total) {
  std::vector<element *> addresses;
  for (uint32_t i = 0; i < total; ++i) {
    element *e = (element *)push(array);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->index, 0u);  // new buckets are zeroed
    e->index = i;
    e->twice = 2 * i;
    addresses.push_back(e);
  }
  ASSERT_EQ(array->count, total);
  // Division rounded up: 1000 elements at 32 per bucket need 32 buckets, 600 at 16 need 38.
  ASSERT_EQ(orzo_VectorCount(array->buckets), (total + array->per_bucket - 1) / array->per_bucket);
  for (uint32_t b = 0; b < orzo_VectorCount(array->buckets); ++b)
    EXPECT_EQ(uintptr_t(array->buckets[b]) % array->alignment, 0u);
  for (uint32_t i = 0; i < total; ++i) {
    // Compared only after all pushes, so every growth of the bucket table lies in between.
    ASSERT_EQ(orzo__bucket_array_at(array, i), addresses[i]);  // never moved
    ASSERT_EQ(addresses[i]->index, i);
    ASSERT_EQ(addresses[i]->twice, 2u * i);
  }
}

TEST(BucketArray, ElementsNeverMoveWithAnAllocator) {
  local_allocator a;
  void *memory = a.add_pool(256 * 1024);
  orzo_bucket_array array;
  orzo__init_bucket_array(&array, a.allocator, 32, sizeof(element), 16);
  push_and_check(&array, orzo__bucket_array_push, 1000);
  // The bucket table grew by half each time from 8.
  EXPECT_EQ(orzo_VectorCapacity(array.buckets), 40u);
  orzo__free_bucket_array(&array);
  EXPECT_EQ(array.count, 0u);
  // A single block left in the pool means the buckets and their table were all freed and merged.
  EXPECT_EQ(walk_pool(memory).size(), 1u);
}

TEST(BucketArray, ElementsNeverMoveInAnArena) {
  fake_device device(1 * MiB, 1 * MiB);
  orzo_linear_arena arena;
  orzo__init_linear_arena(&arena, nullptr, 0, &device.owner);
  orzo_bucket_array array;
  // An alignment of 64 is stricter than the arena's own 16-byte steps, so the bucket address check
  // in push_and_check is a real test here.
  orzo__init_bucket_array(&array, &arena, 16, sizeof(element), 64);
  push_and_check(&array, orzo__arena_bucket_array_push, 600);
  EXPECT_EQ(orzo_VectorCapacity(array.buckets), 54u);  // 16, 24, 36, 54
  // Table and buckets both live in the arena, so freeing it releases the array too.
  orzo__free_linear_arena(&arena);
}

TEST(BucketArray, APushThatCannotGetABucketFails) {
  local_allocator a;
  a.add_pool(2048);
  orzo_bucket_array array;
  // 32 elements of 64 bytes fill 2048 bytes, as much as the whole pool before its bookkeeping is
  // taken off.
  orzo__init_bucket_array(&array, a.allocator, 32, 64, 16);  // 2 KiB buckets
  EXPECT_EQ(orzo__bucket_array_push(&array), nullptr);
  EXPECT_EQ(array.count, 0u);

  orzo_linear_arena arena;
  alignas(16) unsigned char memory[512];
  orzo__init_linear_arena(&arena, memory, sizeof memory, nullptr);
  // The array is set up afresh, now on an arena without an owner, which cannot grow.
  orzo__init_bucket_array(&array, &arena, 8, 64, 16);
  EXPECT_EQ(orzo__arena_bucket_array_push(&array), nullptr);  // table fits, the 512-byte bucket does not
  EXPECT_EQ(array.count, 0u);
}

}  // namespace
