// GPU memory pools on lavapipe with validation: pool settings, derived and
// grown pool sizes, image memory pools, sub-allocation, merging, failures.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "orzo/gpu_memory/gpu_memory_fixture.h"

namespace {

// Checks the device memory allocator at several levels: pool settings found by hash, the
// arithmetic that sizes each new pool, single pools and their ranges, and whole buffers made with
// orzo_CreateBuffer. The fixture makes a new device for each test, so a setting changed in one
// test is not seen by the next. Tests that build an allocator directly destroy it themselves,
// while tests that go through orzo_CreateBuffer look up the registered allocator with
// AllocatorFor. Whatever a test allocates has to be given back before TearDown, which destroys the
// device and fails on any leak report.
constexpr uint64_t KiB = 1024, MiB = 1024 * 1024;

// The properties column holds Vulkan memory property bits: 1 is device-local, 6 is host-visible
// (2) plus host-coherent (4), and 10 is host-visible plus host-cached (8).
TEST_F(GpuMemoryTest, DeviceStartsWithTheDefaultPoolSettings) {
  struct row {
    const char *name;
    uint32_t properties, size_class;
    uint64_t minimum, pool;
  };
  const row defaults[] = {
      {"Image Buffers", 1, 1, 64 * KiB, 8 * MiB},
      {"Device Buffers", 1, 0, 64 * KiB, 32 * MiB},
      {"Small Device Buffers", 1, 2, 1 * KiB, 4 * MiB},
      {"Host buffers", 6, 0, 64 * KiB, 32 * MiB},
      {"Small Host buffers", 6, 2, 1 * KiB, 4 * MiB},
      {"GPU Read Buffers", 10, 2, 1 * KiB, 4 * MiB},
      {"GPU Read Buffers (large)", 10, 0, 64 * KiB, 32 * MiB},
  };
  for (const row &r : defaults) {
    orzo_pool_settings_key key{r.properties, r.size_class, 0};
    uint64_t hash = orzo_PoolSettingsKeyHash(&key);
    // The hash runs over the raw bytes of the key with a fixed seed, so reordering or widening a
    // field of the key changes the hashes.
    EXPECT_EQ(hash, XXH64(&key, sizeof key, 0xABCDEF99)) << r.name;
    orzo_pool_settings s = orzo_GetDevicePoolSize(device(), hash);
    ASSERT_NE(s.name, nullptr) << r.name;
    EXPECT_STREQ(s.name, r.name);
    EXPECT_EQ(s.pool_size, r.pool) << r.name;
    EXPECT_EQ(s.minimum_allocation, r.minimum) << r.name;
  }
  // Properties 6 exist with size classes 0 and 2 but not 1, so this misses only if the lookup
  // compares the whole key. A miss comes back as a zeroed record, told by its null name.
  orzo_pool_settings_key absent{6, 1, 0};
  orzo_pool_settings none = orzo_GetDevicePoolSize(device(), orzo_PoolSettingsKeyHash(&absent));
  EXPECT_EQ(none.name, nullptr);
  EXPECT_EQ(none.pool_size, 0u);
  EXPECT_EQ(none.minimum_allocation, 0u);
  // One entry per table row: the failed lookup must not have added an eighth.
  EXPECT_EQ(orzo_VectorCount(Registry()->settings), 7u);
  EXPECT_NE(Log().find("Set device pool sizes\n"), std::string::npos);
}

// The first call for a key adds an entry; the second replaces its name, minimum and pool size in
// place.
TEST_F(GpuMemoryTest, SettingAKeyTwiceKeepsOneEntryAndTheKeysStaySorted) {
  orzo_pool_settings_key key{7, 0, 0};
  uint64_t hash = orzo_PoolSettingsKeyHash(&key);
  ASSERT_EQ(orzo_SetDevicePoolSize(device(), "Shared", key, 4 * KiB, 1 * MiB), 1);
  char name[] = "Shared again";  // copied: the caller's text may go
  ASSERT_EQ(orzo_SetDevicePoolSize(device(), name, key, 8 * KiB, 2 * MiB), 1);
  // The terminator is left alone, so a registry that had kept the caller's pointer would show a
  // string of x characters below instead of the name.
  std::memset(name, 'x', sizeof name - 1);
  for (uint32_t c = 3; c < 8; ++c) orzo_SetDevicePoolSize(device(), "More", {c, 5, 0}, 1 * KiB, 1 * MiB);

  orzo_pool_settings s = orzo_GetDevicePoolSize(device(), hash);
  EXPECT_STREQ(s.name, "Shared again");
  EXPECT_EQ(s.minimum_allocation, 8 * KiB);
  EXPECT_EQ(s.pool_size, 2 * MiB);
  orzo_gpu_memory_registry *r = Registry();
  // Seven defaults, one entry for the key set twice, and five from the loop (c = 3 to 7). Size
  // class 5 keeps c = 6 apart from the defaults with properties 6.
  EXPECT_EQ(orzo_VectorCount(r->settings), 7u + 1 + 5);
  ASSERT_EQ(orzo_VectorCount(r->settings_keys), orzo_VectorCount(r->settings));
  // Strictly less checks for duplicates as well as order, since a key stored twice would give two
  // equal neighbours.
  for (uint32_t i = 1; i < orzo_VectorCount(r->settings_keys); ++i)
    EXPECT_LT(r->settings_keys[i - 1].key, r->settings_keys[i].key);
  // A value right beside a stored key must give -1, not the position where it would be inserted.
  EXPECT_EQ(orzo__find_keyed_index(r->settings_keys, hash + 1), -1);
}

TEST_F(GpuMemoryTest, KindsWithoutSettingsDerivePoolsFromTheirFirstRequest) {
  // Memory properties 0 have no settings.
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, 3);
  ASSERT_EQ(info.memory_properties, 0u);
  struct row {
    uint64_t request, pool, minimum;
  };
  // The request is rounded up to a power of two, with a floor of 4 MiB: 10 MiB gives 16, 3 gives
  // 4, 16 is already a power and stays, and 100 bytes land on the floor. The minimum allocation
  // follows the pool, 64 KiB for 16 MiB pools and 32 KiB for 4 MiB ones.
  const row rows[] = {{10 * MiB, 16 * MiB, 64 * KiB},
                      {3 * MiB, 4 * MiB, 32 * KiB},
                      {16 * MiB, 16 * MiB, 64 * KiB},
                      {100, 4 * MiB, 32 * KiB}};
  for (const row &r : rows) {
    orzo_buffer_allocator *a =
        orzo__create_buffer_allocator(device(), nullptr, &info, 0, orzo__settings_key_of(&info, 0), r.request, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(orzo_IsStructType(a, ORZO_STRUCT_TYPE_BUFFER_ALLOCATOR));
    EXPECT_STREQ(a->name, "Derived Pool");
    EXPECT_EQ(a->pool_size, r.pool) << r.request;
    EXPECT_EQ(a->minimum_allocation, r.minimum) << r.request;
    // Were the minimum not a multiple of the alignment, a range of that size would leave the one
    // after it misaligned.
    EXPECT_EQ(a->minimum_allocation % a->alignment, 0u);
    orzo__destroy_buffer_allocator(a);
  }

  // A real first buffer of 10 MiB.
  orzo_buffer *buffer = orzo_CreateBuffer(device(), 10 * MiB, &info);
  ASSERT_NE(buffer, nullptr);
  // The size class is part of the pool key, so the lookup needs the size the buffer was requested
  // with.
  orzo_buffer_allocator *a = AllocatorFor(info, 10 * MiB);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "Derived Pool");
  ASSERT_EQ(orzo_VectorCount(a->pools), 1u);
  EXPECT_EQ(a->pools[0]->size, 16 * MiB);
  EXPECT_GE(buffer->size, 10 * MiB);
  orzo_FreeBufferNow(buffer);
  ExpectAllFree(a);
}

TEST_F(GpuMemoryTest, LaterPoolsGrowByTheLastPoolSize) {
  orzo_buffer_info info = Info(ORZO_BUFFER_VERTEX, ORZO_MEMORY_DEVICE);
  orzo_buffer_allocator *a =
      orzo__create_buffer_allocator(device(), nullptr, &info, 0, orzo__settings_key_of(&info, 0), 1 * MiB, 0, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "Device Buffers");
  EXPECT_EQ(a->pool_size, 32 * MiB);
  EXPECT_EQ(orzo__memory_pool_size(a, 1 * MiB), 32 * MiB) << "first pool: the setting";
  EXPECT_EQ(orzo__memory_pool_size(a, 32 * MiB), 32 * MiB) << "a request of exactly the pool size";
  EXPECT_EQ(orzo__memory_pool_size(a, 40 * MiB), 64 * MiB) << "a larger request: its next power of two";

  // Pool sizes after pools of the given sizes (records without memory).
  struct row {
    uint64_t last_pool, request, expected;
  };
  // With a setting of 32 MiB, a later pool adds the last pool's size, capped at 32 MiB, to the
  // size a first pool would have. Row one is 32 + 32 = 64; row two rounds 100 up to 128 and adds
  // 32, giving 160; the last row is 32 + 8 = 40.
  const row rows[] = {{32 * MiB, 1 * MiB, 64 * MiB},
                      {32 * MiB, 100 * MiB, 160 * MiB},
                      {64 * MiB, 1 * MiB, 64 * MiB},  // 32 + min(64, 32)
                      {8 * MiB, 1 * MiB, 40 * MiB}};
  // Only the size is filled in. This record lives on the stack and has no device memory behind it,
  // so it must never still be in a->pools when the allocator is destroyed.
  orzo_device_memory_pool fake{};
  orzo_tlsf_allocator *d = orzo__device_allocator(device());
  for (const row &r : rows) {
    fake.size = r.last_pool;
    orzo_device_memory_pool *p = &fake;
    ASSERT_TRUE(orzo__vector_append(d, a->pools, p));
    EXPECT_EQ(orzo__memory_pool_size(a, r.request), r.expected) << r.last_pool << " " << r.request;
    // Dropping the vector and clearing the pointer makes each row start from exactly one earlier
    // pool, and leaves the allocator without pools for its destruction.
    orzo__vector_free(d, a->pools);
    a->pools = nullptr;
  }
  orzo__destroy_buffer_allocator(a);
}

TEST_F(GpuMemoryTest, TheFirstImageMemoryPoolIsSizedForTheImage) {
  orzo_buffer_info info{};
  info.image_usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.memory_properties = 1;
  info.alignment = 4096;
  // Sets one bit for each memory type the device has, for example 0b111 for three types, so that
  // only the property bits narrow the choice.
  info.memory_type_bits = (1u << device()->backend->memory_properties.memoryTypeCount) - 1;
  orzo_pool_key key = orzo__pool_key_of(&info, ORZO_SIZE_CLASS_IMAGE);
  EXPECT_EQ(key.alignment, 4096u);
  orzo_buffer_allocator *a = orzo__create_buffer_allocator(device(), nullptr, &info, orzo__pool_key_hash(&key),
                                                           orzo__settings_key_of(&info, ORZO_SIZE_CLASS_IMAGE),
                                                           100 * KiB, info.memory_type_bits, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "Image Buffers") << "image memory finds its settings without the alignment";
  EXPECT_EQ(a->alignment, std::max<uint64_t>(4096, device()->buffer_alignment));
  // The setting named Image Buffers asks for 8 MiB pools, yet the first image pool follows the
  // request: the next power of two, but at least 2 MiB. So 100 KiB gives 2 MiB, 3 MiB gives 4 and
  // 20 MiB gives 32.
  EXPECT_EQ(orzo__memory_pool_size(a, 100 * KiB), 2 * MiB);
  EXPECT_EQ(orzo__memory_pool_size(a, 3 * MiB), 4 * MiB);
  EXPECT_EQ(orzo__memory_pool_size(a, 20 * MiB), 32 * MiB);

  orzo_device_memory_pool *pool = nullptr;
  ASSERT_EQ(orzo__create_memory_pool(a, 100 * KiB, &pool), 1);
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(orzo_IsStructType(pool, ORZO_STRUCT_TYPE_DEVICE_MEMORY_POOL));
  EXPECT_EQ(pool->size, 2 * MiB);
  EXPECT_EQ(pool->alignment, 4096u);
  EXPECT_EQ(pool->mapped, nullptr);
  EXPECT_NE(pool->backend->memory, VK_NULL_HANDLE);
  EXPECT_EQ(pool->backend->buffer, VK_NULL_HANDLE) << "images bind to the memory itself";
  EXPECT_EQ(Allocations(), 1);
  // Ranges come out at the image alignment.
  void *e1 = orzo_tlsf_allocate_remote(a->allocator, 72 * KiB);
  void *e2 = orzo_tlsf_allocate_remote(a->allocator, 72 * KiB);
  ASSERT_TRUE(e1 && e2);
  // The remote allocation returns the orzo_buffer record that describes the range. The record is
  // kept apart from the device memory, which is not mapped here and could not hold a header
  // written by the CPU.
  EXPECT_EQ(((orzo_buffer *)e2)->offset % 4096, 0u);
  // orzo_tlsf_free takes the proxy block, not the record, so the pointer is converted back first.
  orzo_tlsf_free(a->allocator, orzo_tlsf_proxy_of(e1));
  orzo_tlsf_free(a->allocator, orzo_tlsf_proxy_of(e2));
  ExpectAllFree(a);
  orzo__destroy_buffer_allocator(a);
  // Destroying the allocator also releases the memory of its pools, which brings the live count
  // back to where the test began.
  EXPECT_EQ(Allocations(), 0);
  EXPECT_NE(Log().find("Allocating image memory pool, size: 2097152 type: "), std::string::npos) << Log();
}

// Many buffers of random sizes in a kind with small pools: every range lies
// inside its pool, at the alignment, apart from all others; pools are added
// as they fill; freeing everything merges each pool back into one range.
TEST_F(GpuMemoryTest, SubAllocationsNeverOverlapAndMergeBack) {
  // An allocator carries its own pool size and minimum from creation, so this setting has to be in
  // place before the first buffer of the kind.
  orzo_pool_settings_key key{6, ORZO_SIZE_CLASS_SMALL, 0};
  ASSERT_EQ(orzo_SetDevicePoolSize(device(), "Tiny Host", key, 1 * KiB, 256 * KiB), 1);
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  // The fixed seed gives the same sizes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<orzo_buffer *> buffers;
  std::vector<uint64_t> asked;
  for (int i = 0; i < 300; ++i) {
    uint64_t size = 1 + random() % (64 * KiB);
    orzo_buffer *b = orzo_CreateBuffer(device(), size, &info);
    ASSERT_NE(b, nullptr) << i;
    EXPECT_GE(b->size, size);
    // Only the requested bytes are written, not the possibly larger b->size; the same count is
    // read back later.
    std::memset(orzo_BufferData(b), i & 0xFF, size_t(size));
    buffers.push_back(b);
    asked.push_back(size);
    // Free some along the way so that freed ranges are reused.
    if (i % 3 == 2) {
      size_t k = random() % buffers.size();
      orzo_FreeBufferNow(buffers[k]);
      buffers.erase(buffers.begin() + long(k));
      // buffers and asked run in parallel, so both lose the same position. One buffer in three is
      // freed, which leaves 200 of the 300 alive.
      asked.erase(asked.begin() + long(k));
    }
  }
  // One byte stands for all the sizes used, 1 byte to 64 KiB: the owner check below expects every
  // buffer to come from this one allocator.
  orzo_buffer_allocator *a = AllocatorFor(info, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "Tiny Host");
  EXPECT_GT(orzo_VectorCount(a->pools), 1u) << "a pool is added when the others are full";
  EXPECT_EQ(a->pools[0]->size, 256 * KiB);
  // EXPECT_GT does not end the test, so this guard keeps the index inside the vector after a
  // failure. The second pool is the 256 KiB setting plus the 256 KiB of the last pool.
  if (orzo_VectorCount(a->pools) > 1) {
    EXPECT_EQ(a->pools[1]->size, 512 * KiB);
  }
  EXPECT_TRUE(orzo__tlsf_check(a->allocator));

  for (size_t i = 0; i < buffers.size(); ++i) {
    const orzo_buffer *b = buffers[i];
    EXPECT_EQ(b->offset % device()->buffer_alignment, 0u);
    EXPECT_LE(b->offset + b->size, b->pool->size);
    EXPECT_EQ(b->pool->owner, a);
    EXPECT_EQ(b->usage, info.usage);
    for (size_t j = i + 1; j < buffers.size(); ++j) {
      const orzo_buffer *c = buffers[j];
      // Offsets count from the start of the buffer's own pool, so they compare only within one
      // pool.
      if (b->pool != c->pool) continue;
      // The ranges are half-open: [0, 1024) and [1024, 2048) touch without overlapping.
      bool apart = b->offset + b->size <= c->offset || c->offset + c->size <= b->offset;
      EXPECT_TRUE(apart) << i << " [" << b->offset << ", +" << b->size << ") " << j << " [" << c->offset << ", +"
                         << c->size << ")";
    }
  }
  // Nothing written later spilled into an earlier range.
  for (size_t i = 0; i < buffers.size(); ++i) {
    const unsigned char *p = (const unsigned char *)orzo_BufferData(buffers[i]);
    // After the erasures a position no longer tells which fill value was used, so the first byte
    // supplies it and the rest must agree.
    unsigned char expected = p[0];
    EXPECT_EQ(std::count(p, p + asked[i], expected), long(asked[i])) << i;
  }
  // This has to follow the content check, because it breaks the pairing with asked. The mixed
  // order makes ranges come free before, after and between free neighbours, so merging is tried in
  // both directions.
  std::shuffle(buffers.begin(), buffers.end(), random);
  for (orzo_buffer *b : buffers) orzo_FreeBufferNow(b);
  ExpectAllFree(a);
}

TEST_F(GpuMemoryTest, APoolThatCannotBeMadeFailsTheRequestAndLeavesNothing) {
  // Lazily allocated memory that is also host-visible exists nowhere.
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  info.memory_properties |= VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
  EXPECT_EQ(orzo_CreateBuffer(device(), 1000, &info), nullptr);
  EXPECT_EQ(orzo_CreateDedicatedBuffer(device(), 1000, &info), nullptr);
  // A failed request must leave no live allocation behind, on the pooled path and on the dedicated
  // one.
  EXPECT_EQ(Allocations(), 0);
  std::string log = Log();
  EXPECT_NE(log.find("Unable to allocate memory for buffer memory pool. Tried to allocate "), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to allocate 1000 of memory for a dedicated buffer.\n"), std::string::npos) << log;
  EXPECT_EQ(Registry()->dedicated_count, 0u);
}

TEST_F(GpuMemoryTest, BufferPoolsAreMappedWholeAndLogged) {
  orzo_buffer_info host_info = Info(ORZO_BUFFER_VERTEX, ORZO_MEMORY_HOST);
  orzo_buffer_info device_info = Info(ORZO_BUFFER_VERTEX, ORZO_MEMORY_DEVICE);
  orzo_buffer *host = orzo_CreateBuffer(device(), 100 * KiB, &host_info);
  orzo_buffer *gpu = orzo_CreateBuffer(device(), 100 * KiB, &device_info);
  ASSERT_TRUE(host && gpu);
  EXPECT_NE(host->pool->mapped, nullptr);
  // 100 KiB is past the small size class, so the buffer lands in the 32 MiB pool of the general
  // host setting, not in a 4 MiB one.
  EXPECT_EQ(host->pool->size, 32 * MiB);
  EXPECT_NE(host->pool->backend->buffer, VK_NULL_HANDLE);
  EXPECT_EQ(host->pool->backend->create_info.size, 32 * MiB);
  uint32_t type = uint32_t(host->pool->backend->memory_type_index);
  // The type may have more flags than were asked for, so the test masks with host-visible (2) and
  // host-coherent (4): 14 passes, 2 does not.
  EXPECT_EQ(device()->backend->memory_properties.memoryTypes[type].propertyFlags & 6u, 6u);
  EXPECT_EQ(gpu->pool->mapped, nullptr) << "device-local memory is not mapped";
  EXPECT_EQ(orzo_BufferData(gpu), nullptr);
  EXPECT_EQ(Allocations(), 2);
  EXPECT_NE(Log().find("Allocating buffer memory pool, size: 33554432 type: "), std::string::npos) << Log();
  auto handle = orzo__device_op<orzo_vk_buffer_native_handle_fn>(device(), ORZO_SLOT_BUFFER_NATIVE_HANDLE);
  // Buffers have no VkBuffer of their own; they share the one of their pool and differ by offset.
  EXPECT_EQ(handle(host), host->pool->backend->buffer);
  orzo_FreeBufferNow(host);
  orzo_FreeBufferNow(gpu);
}

TEST_F(GpuMemoryTest, DedicatedMemoryIsAllocatedFromTheGivenTypes) {
  auto allocate = orzo__device_op<orzo_vk_allocate_memory_fn>(device(), ORZO_SLOT_ALLOCATE_MEMORY);
  ASSERT_NE(allocate, nullptr);
  orzo_buffer_info info{};
  info.image_usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  info.memory_properties = 1;
  const VkPhysicalDeviceMemoryProperties &memory = device()->backend->memory_properties;
  // With the last type as the only bit in the mask, the result must be that index, whichever other
  // types also match.
  uint32_t last = memory.memoryTypeCount - 1;
  orzo_vk_memory_record record{};
  ASSERT_EQ(allocate(device(), 256 * KiB, &info, 1u << last, &record), 1);
  EXPECT_EQ(record.memory_type_index, int32_t(last));
  EXPECT_NE(record.memory, VK_NULL_HANDLE);
  EXPECT_EQ(Allocations(), 1);
  orzo_vk_memory_record none{};
  EXPECT_EQ(allocate(device(), 256 * KiB, &info, 0, &none), 0) << "no allowed type";
  EXPECT_EQ(none.memory, VK_NULL_HANDLE);
  // The record belongs to the caller and is in no pool, so it is freed by hand, with the same
  // allocation callbacks.
  vkFreeMemory(device()->backend->device, record.memory, &device()->backend->callbacks);
  // vkFreeMemory knows nothing of this counter. Left at one, it would look like a leak when the
  // device is destroyed.
  device()->live_memory_allocations--;

  // The memory-type rule itself.
  VkPhysicalDeviceMemoryProperties table{};
  table.memoryTypeCount = 3;
  table.memoryTypes[0].propertyFlags = 1;
  table.memoryTypes[1].propertyFlags = 6;
  table.memoryTypes[2].propertyFlags = 7;
  // The first type wins whose bit is in the mask and whose flags contain every requested bit. For
  // mask 0b110 and property 1, type 0 is masked out, type 1 (flags 6) lacks the bit and type 2
  // (flags 7) is taken.
  EXPECT_EQ(orzo__vk_choose_memory_type(&table, 0b111, 1), 0);
  EXPECT_EQ(orzo__vk_choose_memory_type(&table, 0b110, 1), 2);
  EXPECT_EQ(orzo__vk_choose_memory_type(&table, 0b111, 6), 1);
  EXPECT_EQ(orzo__vk_choose_memory_type(&table, 0b001, 6), -1);
  EXPECT_EQ(orzo__vk_choose_memory_type(&table, 0b111, 8), -1);
  EXPECT_EQ(orzo__vk_choose_memory_type(&table, 0b1000, 0), -1) << "bits past the type count";
}

class GpuMemoryBudgetTest : public GpuMemoryTest {
 protected:
  // The flag is set in the constructor because SetUp reads extra_flags_ when it creates the
  // device; the test body would be too late.
  GpuMemoryBudgetTest() { extra_flags_ = ORZO_DEVICE_FLAG_MEMORY_BUDGET; }
};

TEST_F(GpuMemoryBudgetTest, TheBudgetListsTheHeaps) {
  orzo_memory_budget budget;
  orzo_GetDeviceMemoryBudget(&budget, device());
  ASSERT_EQ(budget.valid, 1u) << "lavapipe offers VK_EXT_memory_budget";
  EXPECT_EQ(budget.heap_count, device()->backend->memory_properties.memoryHeapCount);
  // Sums the heaps marked device-local, to compare with the total that the budget reports for
  // itself.
  uint64_t local = 0;
  for (uint32_t i = 0; i < budget.heap_count; ++i) {
    EXPECT_EQ(budget.heaps[i].size, device()->backend->memory_properties.memoryHeaps[i].size);
    if (budget.heaps[i].device_local) local += budget.heaps[i].size;
  }
  EXPECT_EQ(budget.device_local_size, local);
}

}  // namespace
