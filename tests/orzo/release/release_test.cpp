// Deferred and immediate release through the device's frame-slot lists, the
// dispatcher by struct type, the shutdown sweeps and the memory reports.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "layouts/layouts_internal.h"
#include "orzo/gpu_memory/gpu_memory_fixture.h"
#include "release/release_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

class ReleaseTest : public GpuMemoryTest {
 protected:
  int32_t LiveAllocations() { return std::atomic_ref<int32_t>(device()->live_memory_allocations).load(); }
  int32_t LiveTimelines() { return std::atomic_ref<int32_t>(device()->live_execution_timelines).load(); }
  uint32_t UsedDeviceBlocks() {
    uint32_t used = 0;
    for (uint32_t i = 0; i < device()->memory.pool_count; ++i)
      used += orzo__count_used_blocks(orzo__device_pool_first_block(device(), i));
    return used;
  }
  orzo_pipeline_layout *NewPipelineLayout() {
    orzo_pipeline_layout_builder builder = orzo_NewLayoutBuilder(device());
    return orzo_CreatePipelineLayout(&builder);
  }
};

// Freed at counter k: alive after the update to k + 1, released by the one to
// k + 2, whatever the parity of k.
TEST_F(ReleaseTest, AFreedBufferIsReleasedByTheSecondUpdateAfterTheFree) {
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  for (int round = 0; round < 4; ++round) {
    if (round % 2) {
      EXPECT_EQ(orzo_UpdateDevice(device()), 0u);  // the other parity next
    }
    uint32_t k = orzo_GetDeviceFrameCounter(device());
    SCOPED_TRACE("freed at counter " + std::to_string(k));
    orzo_buffer *pooled = orzo_CreateBuffer(device(), 4096, &info);  // its pool stays
    ASSERT_NE(pooled, nullptr);
    int32_t before = LiveAllocations();
    orzo_buffer *dedicated = orzo_CreateDedicatedBuffer(device(), 4096, &info);
    ASSERT_NE(dedicated, nullptr);
    orzo_buffer_allocator *pool = orzo__buffer_allocator_of(pooled);
    uint32_t pooled_used = pool->allocator->used_blocks;
    EXPECT_EQ(LiveAllocations(), before + 1);

    orzo_FreeBuffer(dedicated);
    orzo_FreeBuffer(pooled);
    EXPECT_EQ(orzo_UpdateDevice(device()), 0u);  // counter k + 1: the other slot, empty
    EXPECT_EQ(LiveAllocations(), before + 1);
    EXPECT_FALSE(orzo__buffer_released(pooled));
    EXPECT_EQ(pool->allocator->used_blocks, pooled_used);

    EXPECT_EQ(orzo_UpdateDevice(device()), 2u);  // counter k + 2: released
    EXPECT_EQ(orzo_GetDeviceFrameCounter(device()), k + 2);
    EXPECT_EQ(LiveAllocations(), before);
    EXPECT_EQ(pool->allocator->used_blocks, pooled_used - 1);
    EXPECT_EQ(orzo_UpdateDevice(device()), 0u);
    EXPECT_EQ(orzo_UpdateDevice(device()), 0u);
  }
}

TEST_F(ReleaseTest, TheImmediateVariantReleasesAtOnceAndOnlyOnce) {
  orzo_buffer_info info = Info(ORZO_BUFFER_VERTEX, ORZO_MEMORY_DEVICE);
  int32_t before = LiveAllocations();
  orzo_buffer *now = orzo_CreateDedicatedBuffer(device(), 1000, &info);
  orzo_buffer *queued = orzo_CreateDedicatedBuffer(device(), 1000, &info);
  ASSERT_NE(now, nullptr);
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(LiveAllocations(), before + 2);
  orzo_FreeBufferNow(now);
  EXPECT_EQ(LiveAllocations(), before + 1);
  // Queued, then released at once: the later update finds nothing to do.
  orzo_FreeBuffer(queued);
  orzo_FreeBufferNow(queued);
  EXPECT_EQ(LiveAllocations(), before);
  EXPECT_EQ(orzo_UpdateDevice(device()) + orzo_UpdateDevice(device()), 0u);
  EXPECT_EQ(LiveAllocations(), before);
  EXPECT_EQ(orzo_UpdateDevice(nullptr), 0u);
}

// Objects other than buffers go through the object lists and the dispatcher.
TEST_F(ReleaseTest, DeferredObjectsAreReleasedByTheirKind) {
  uint32_t baseline = UsedDeviceBlocks();
  orzo_execution_timeline *timeline = orzo__create_execution_timeline(device());
  orzo_pipeline_layout *layout = NewPipelineLayout();
  ASSERT_NE(timeline, nullptr);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(LiveTimelines(), 1);
  orzo_UpdateDevice(device());  // odd counter: the other slot
  ASSERT_EQ(orzo__defer_release(device(), timeline), 1);
  ASSERT_EQ(orzo__defer_release(device(), layout), 1);
  EXPECT_EQ(orzo__defer_release(device(), nullptr), 0);
  uint32_t unmarked = 0;
  EXPECT_EQ(orzo__defer_release(device(), &unmarked), 0);

  EXPECT_EQ(orzo_UpdateDevice(device()), 0u);
  EXPECT_EQ(LiveTimelines(), 1);
  EXPECT_TRUE(orzo_IsStructType(layout, ORZO_STRUCT_TYPE_PIPELINE_LAYOUT));
  EXPECT_EQ(orzo_UpdateDevice(device()), 2u);
  EXPECT_EQ(LiveTimelines(), 0);
  EXPECT_EQ(UsedDeviceBlocks(), baseline + 1);  // the slot's list keeps its array
}

// The dispatcher leaves records of unknown kinds alone and releases each kind
// that exists through its own routine.
TEST_F(ReleaseTest, TheDispatcherReleasesKnownKindsAndIgnoresOthers) {
  uint32_t baseline = UsedDeviceBlocks();
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device());
  uint32_t bitmap = orzo_StructTypeWord(ORZO_STRUCT_TYPE_BITMAP);
  orzo__release_object(allocator, &bitmap);
  orzo__release_object(allocator, nullptr);
  EXPECT_EQ(bitmap, orzo_StructTypeWord(ORZO_STRUCT_TYPE_BITMAP));

  // A define list of the device allocator: its pairs and the record go.
  auto *list = (orzo_shader_define_list *)orzo_tlsf_allocate(allocator, sizeof(orzo_shader_define_list));
  ASSERT_NE(list, nullptr);
  orzo_InitShaderDefineList(list, device());
  ASSERT_EQ(orzo_AddShaderDefine(list, "COUNT", "4"), 1);
  orzo__release_object(allocator, list);

  orzo_set_layout_builder sets = orzo_NewSetLayoutBuilder(device());
  ASSERT_EQ(orzo_AddLayoutBinding(&sets, {0, ORZO_DESCRIPTOR_STORAGE_BUFFER, 1, ORZO_ALL_SHADER_STAGES}), 1);
  orzo_set_layout *set = orzo_FinishDescriptorSetLayout(device(), &sets, "release test set");
  ASSERT_NE(set, nullptr);
  orzo__release_object(allocator, set);

  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_DEVICE);
  int32_t before = LiveAllocations();
  orzo_buffer *dedicated = orzo_CreateDedicatedBuffer(device(), 512, &info);
  ASSERT_NE(dedicated, nullptr);
  orzo__release_object(allocator, orzo__buffer_allocator_of(dedicated));
  EXPECT_EQ(LiveAllocations(), before);
  // What stays is the caller's buffer record, which the device keeps for
  // reuse until its shutdown.
  EXPECT_EQ(UsedDeviceBlocks(), baseline + 1);
}

// What is still queued or never freed when the device goes is released with
// it: the fixture requires a clean shutdown without validation messages.
TEST_F(ReleaseTest, ShutdownReleasesQueuedAndUnstoredObjects) {
  orzo_buffer_info info = Info(ORZO_BUFFER_INDEX, ORZO_MEMORY_HOST);
  orzo_FreeBuffer(orzo_CreateDedicatedBuffer(device(), 256, &info));
  orzo_FreeBuffer(orzo_CreateBuffer(device(), 256, &info));
  orzo_execution_timeline *timeline = orzo__create_execution_timeline(device());
  ASSERT_NE(timeline, nullptr);
  ASSERT_EQ(orzo__defer_release(device(), timeline), 1);
  ASSERT_EQ(orzo__defer_release(device(), NewPipelineLayout()), 1);
  orzo_UpdateDevice(device());
  ASSERT_EQ(orzo__defer_release(device(), NewPipelineLayout()), 1);
  // Never freed: released by the sweep of objects without a store.
  ASSERT_NE(NewPipelineLayout(), nullptr);
  ASSERT_NE(NewPipelineLayout(), nullptr);
}

// Records left in a pool that growth added are found by the sweep too: left
// alive, the fixture's shutdown would see a used block and the layer a
// pipeline layout outliving the logical device.
TEST_F(ReleaseTest, TheSweepWithoutAStoreFindsItsKindsInEveryPool) {
  uint32_t pools = device()->memory.pool_count;
  std::vector<void *> filler;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device());
  while (device()->memory.pool_count == pools) {
    void *block = orzo__allocate_with_growth(allocator, 1 << 20);
    ASSERT_NE(block, nullptr);
    filler.push_back(block);
  }
  auto in_grown_pool = [&](void *p) {
    for (uint32_t i = pools; i < device()->memory.pool_count; ++i) {
      char *start = (char *)device()->memory.pools[i].memory;
      if ((char *)p >= start && (char *)p < start + device()->memory.pools[i].size) return true;
    }
    return false;
  };
  // Every hole of the first pools that fits a layout is taken too.
  for (;;) {
    void *block = orzo_tlsf_allocate(allocator, sizeof(orzo_pipeline_layout));
    ASSERT_NE(block, nullptr);
    filler.push_back(block);
    if (in_grown_pool(block)) break;
  }
  orzo_tlsf_free(allocator, filler.back());
  filler.pop_back();
  std::vector<orzo_pipeline_layout *> layouts;
  for (int i = 0; i < 3; ++i) layouts.push_back(NewPipelineLayout());
  for (void *block : filler) orzo_tlsf_free(allocator, block);
  int grown = 0;
  for (orzo_pipeline_layout *layout : layouts) {
    ASSERT_NE(layout, nullptr);
    grown += in_grown_pool(layout);
  }
  EXPECT_GT(grown, 0);
  EXPECT_EQ(orzo__release_unstored_objects(nullptr, 0), 0u);
}

// ---------------------------------------------------------------------------
// Memory reports

TEST(MemoryReport, AnEmptySinglePoolAllocatorHasOneFreeBlock) {
  alignas(16) static unsigned char memory[64 << 10];
  orzo_tlsf_allocator *allocator = orzo_tlsf_create(memory, sizeof memory);
  ASSERT_NE(allocator, nullptr);
  orzo_tlsf_block *first =
      orzo_tlsf_first_block((void *)((uintptr_t(memory) + sizeof(orzo_tlsf_allocator) + 15) & ~uintptr_t(15)));
  testing::internal::CaptureStdout();
  EXPECT_EQ(orzo_PrintMemoryBlocks(allocator, first, 1, 0, 0), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Current used blocks in ORZO memory\n"
            "Free blocks: 1, Used blocks: 0\n"
            "Device allocations: 0, Renderer Allocations: 0, Filter Allocations: 0\n");
}

TEST_F(DeviceTest, TheMemoryReportListsEveryUsedBlockByKind) {
  ASSERT_NE(Make(0), nullptr);
  alignas(16) static unsigned char memory[64 << 10];
  orzo_tlsf_allocator *local = orzo_tlsf_create(memory, sizeof memory);
  ASSERT_NE(local, nullptr);
  // A vector, two tagged Vulkan allocations, an unknown block, a 2-byte block.
  uint32_t *vector = nullptr;
  ASSERT_TRUE(orzo__vector_append(local, vector, 7u));
  auto *renderer = (uint32_t *)orzo_tlsf_allocate(local, 32);
  auto *device_tagged = (uint32_t *)orzo_tlsf_allocate(local, 32);
  auto *unknown = (uint32_t *)orzo_tlsf_allocate(local, 24);
  auto *tiny = (uint32_t *)orzo_tlsf_allocate(local, 2);
  ASSERT_TRUE(renderer && device_tagged && unknown && tiny);
  renderer[0] = 11;
  renderer[1] = orzo__renderer_tag(9);
  device_tagged[0] = 12;
  device_tagged[1] = orzo__device_tag(77);
  std::memset(unknown, 0, 24);
  std::memset(tiny, 0, 2);
  orzo_tlsf_block *first =
      orzo_tlsf_first_block((void *)((uintptr_t(memory) + sizeof(orzo_tlsf_allocator) + 15) & ~uintptr_t(15)));

  testing::internal::CaptureStdout();
  uint32_t used = orzo_PrintMemoryBlocks(local, first, 1, 1, 9);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(used, 5u);
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "Vulkan allocation: %p, Timestamp: 11, Category: Renderer, Command: Buffer\n", (void *)renderer);
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  // Filtered out by category and command in the listing, still counted.
  EXPECT_EQ(out.find("Category: Device"), std::string::npos) << out;
  EXPECT_NE(out.find(", type: vector\n"), std::string::npos) << out;
  std::snprintf(expected, sizeof expected, "Unknown Block - size: %zu (%p) Offset from allocator: %zi\n",
                size_t(orzo_tlsf_local_size(orzo_tlsf_block_of(unknown))), (void *)unknown,
                ptrdiff_t((char *)unknown - (char *)local));
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_NE(out.find("Used blocks: 5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Device allocations: 1, Renderer Allocations: 1, Filter Allocations: 1\n"), std::string::npos)
      << out;

  // Without filters the device allocation shows, its unknown command named so.
  testing::internal::CaptureStdout();
  orzo_PrintMemoryBlocks(local, first, 1, 0, 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Timestamp: 12, Category: Device, Command: UNKNOWN\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Filter Allocations: 0\n"), std::string::npos) << out;

  // A struct-type filter prints only records of that type.
  testing::internal::CaptureStdout();
  for (orzo_tlsf_block *b = first; orzo_tlsf_local_size(b) != 0; b = orzo_tlsf_next_physical(b))
    if (!(b->size & ORZO_TLSF_BLOCK_FREE))
      orzo__print_allocation(local, orzo_tlsf_user_of(b), b, 0, 0, ORZO_STRUCT_TYPE_VECTOR);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(out, "\n"), 1u) << out;
  EXPECT_NE(out.find(", type: vector\n"), std::string::npos) << out;

  // The device report covers the device allocator, at least its records.
  testing::internal::CaptureStdout();
  EXPECT_GT(orzo_PrintDeviceMemoryBlocks(device_, 0), 0u);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(out, "Current used blocks in ORZO memory\n"), device_->memory.pool_count);
  EXPECT_EQ(orzo_PrintDeviceMemoryBlocks(nullptr, 1), 0u);
  for (void *p : {(void *)renderer, (void *)device_tagged, (void *)unknown, (void *)tiny}) orzo_tlsf_free(local, p);
  orzo__vector_free(local, vector);
}

// A buffer never freed is named in the shutdown report (and still released);
// a CPU block left in the device allocator is listed as a leak.
TEST_F(DeviceTest, LeakedBuffersAndBlocksAppearInTheShutdownReport) {
  ASSERT_NE(Make(ORZO_DEVICE_FLAG_VALIDATION), nullptr);
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  ASSERT_NE(orzo_CreateBuffer(device_, 1000, &info), nullptr);
  ASSERT_NE(orzo_CreateBuffer(device_, 3000, &info), nullptr);
  ASSERT_NE(orzo_CreateDedicatedBuffer(device_, 5000, &info), nullptr);
  orzo_FreeBuffer(orzo_CreateBuffer(device_, 100, &info));  // freed: not reported
  void *leak = orzo_tlsf_allocate(orzo__device_allocator(device_), 40);
  ASSERT_NE(leak, nullptr);
  std::memset(leak, 0, 40);
  testing::internal::CaptureStdout();
  orzo_DestroyDevice(Release());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(out, "never freed with orzo_FreeBuffer; released at device shutdown."), 2u) << out;
  EXPECT_NE(out.find("2 buffers of \""), std::string::npos) << out;
  EXPECT_NE(out.find("1 dedicated buffer of \""), std::string::npos) << out;
  EXPECT_EQ(out.find("device memory allocation"), std::string::npos) << out;
  EXPECT_NE(out.find("There are still used memory blocks in a Orzo Device"), std::string::npos) << out;
  EXPECT_NE(out.find("Unknown Block - size: "), std::string::npos) << out;
  EXPECT_NE(out.find("Used blocks: 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Successful shutdown"), std::string::npos) << out;
}

}  // namespace
