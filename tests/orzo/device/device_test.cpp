// The device on the machine's driver: creation with validation, the
// operation table, the queue tables, log settings and the shutdown reports.
#include <functional>
#include <cstring>

#include "device_fixture.h"

namespace {

// Used blocks of the device allocator's pools whose header carries a Vulkan
// allocation tag of category 2 (device).
uint32_t DeviceTaggedBlocks(orzo_device *device) {
  uint32_t n = 0;
  const orzo_memory_owner &memory = device->memory;
  for (uint32_t i = 0; i < memory.pool_count; ++i) {
    void *pool = memory.pools[i].memory;
    if (i == 0) {
      // The first pool begins with the allocator record itself, so its first block starts after
      // that record, rounded up to 16 bytes. A start of 0x1009 becomes 0x1018 after adding 15 and
      // 0x1010 once the low four bits are cleared. The other pools are walked from their
      // beginning.
      uintptr_t start = uintptr_t(pool) + sizeof(orzo_tlsf_allocator);
      pool = (void *)((start + 15) & ~uintptr_t(15));
    }
    // Blocks are visited in address order, free and used alike, until one of local size 0, which
    // marks the end of the pool. The walk relies on that end block being intact.
    for (orzo_tlsf_block *b = orzo_tlsf_first_block(pool); orzo_tlsf_local_size(b) != 0;
         b = orzo_tlsf_next_physical(b)) {
      // The free mark is a bit inside the size field, so it is tested with a mask. A free block
      // has no live header to read.
      if (b->size & ORZO_TLSF_BLOCK_FREE) continue;
      uint32_t words[2];
      // Copies the first eight bytes of the block's user memory, which avoids reading them through
      // a pointer of another type.
      std::memcpy(words, orzo_tlsf_user_of(b), sizeof words);
      // The low 16 bits of the second word must match the marker and the next 8 bits give the
      // category. 0x00024E57 is counted, while 0x00014E57 has the marker but category 1 and is
      // not.
      if ((words[1] & 0xFFFF) == 0x4E57 && ((words[1] >> 16) & 0xFF) == 2) ++n;
    }
  }
  return n;
}

// One capture spans creation, idle wait and shutdown, so the console checks below cover the whole
// life of the device. The log is read after the device is destroyed.
TEST_F(DeviceTest, ValidatedDeviceStartsAndShutsDownCleanly) {
  testing::internal::CaptureStdout();
  orzo_device *device =
      Make(ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION | ORZO_DEVICE_FLAG_PRINT_VALIDATION);
  // Fetching the captured text in the failure message also ends the capture, so a failed creation
  // does not leave stdout redirected.
  ASSERT_NE(device, nullptr) << testing::internal::GetCapturedStdout();
  EXPECT_TRUE(device->flags & ORZO_DEVICE_FLAG_VALIDATION) << "the validation layer is installed by deps.sh";
  EXPECT_NE(device->backend->messenger, VK_NULL_HANDLE);
  EXPECT_TRUE(orzo_IsStructType(device, ORZO_STRUCT_TYPE_DEVICE));
  // The driver's host memory comes through the tagged callbacks.
  EXPECT_GT(DeviceTaggedBlocks(device), 0u);
  EXPECT_EQ(orzo_WaitForIdleDevice(device), 0);

  // Release clears the fixture's pointer before the device is destroyed, so TearDown does not
  // destroy it a second time.
  orzo_DestroyDevice(Release());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(LayerMessagesOnConsole(out), "");
  // The helper used just above drops the loader's informational messages. Finding one here shows
  // that printing was on, so the helper's empty result is not merely the silence of a console that
  // received nothing.
  EXPECT_NE(out.find("Loader Message\nValidation Layer: "), std::string::npos) << "flag 0x20 prints every message";
  EXPECT_EQ(out.find("still used memory blocks"), std::string::npos) << out;
  EXPECT_EQ(out.find("never freed"), std::string::npos) << out;
  EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;

  std::string log = Log();
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(log.rfind("Start of Log\n", 0), 0u);
  EXPECT_NE(log.find("Checking for validation support\n"), std::string::npos);
  EXPECT_NE(log.find("Extension: VK_EXT_debug_utils\n\n"), std::string::npos);
  EXPECT_NE(log.find("Enabling validation layers\n\n"), std::string::npos);
  EXPECT_NE(log.find("Creating logical device\n"), std::string::npos);
  EXPECT_NE(log.find("Create standard pipelines\n"), std::string::npos);
  EXPECT_EQ(log.find("Fatal"), std::string::npos) << log;
}

// Printing is off here and the messages are kept by the device instead, so the test reads them
// from its table at the end.
TEST_F(DeviceTest, ValidationLeavesTheMessageTableEmpty) {
  orzo_device *device = Make(ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION);
  ASSERT_NE(device, nullptr);
  // A timeline wait and a recreated logical device exercise more calls
  // under the layer.
  orzo_execution_timeline *timeline = orzo__create_execution_timeline(device);
  ASSERT_NE(timeline, nullptr);
  auto wait = orzo__device_op<orzo_vk_wait_timeline_fn>(device, ORZO_SLOT_WAIT_TIMELINE);
  EXPECT_EQ(wait(timeline, 1000), 0) << "value 0 is reached at once";
  // Raises only the value the wait will ask for. No submission signals the semaphore, so the next
  // wait runs into its time-out and returns 1, where a reached value returned 0.
  timeline->value = 1;
  EXPECT_EQ(wait(timeline, 1000), 1) << "value 1 is never signalled";
  // The semaphore belongs to the current logical device, and Vulkan requires such objects to be
  // destroyed before their device, so this must come before the recreation below.
  orzo__destroy_execution_timeline(timeline);
  auto recreate = orzo__device_op<orzo_vk_recreate_device_fn>(device, ORZO_SLOT_RECREATE_DEVICE);
  {
    LeakCheckPause pause;  // the defaults are made again with immediate command buffers
    ASSERT_EQ(recreate(device), 1);
  }
  // The recreation has to leave the queue tables filled again, not only a new logical device.
  ASSERT_NE(device->kind_groups[VK_QUEUE_GRAPHICS_BIT], nullptr);

  uint32_t messages = orzo__validation_message_count(device);
  std::string all;
  for (uint32_t i = 0; i < messages; ++i) all += std::string(orzo__validation_message(device, i)) + "\n";
  EXPECT_EQ(messages, 0u) << all;
  EXPECT_EQ(device->live_execution_timelines, 0);
}

// The list names the slots that must hold a routine. Every slot of the table is compared with it,
// so a routine that is missing fails the test and so does one that is present but not listed. A
// newly filled slot must therefore be added here.
TEST_F(DeviceTest, OperationTableHoldsExactlyTheBuiltSlots) {
  orzo_device *device = Make(0);
  ASSERT_NE(device, nullptr);
  const uint32_t
      built[] = {11,  12,  18,  28,  39,  40,  49,  57,  59,  64,  65,  66,  73,  75,  76,  77,  79,
                 82,  86,  87,  95,  96,  104, 112, 15,  17,  60,  67,  98,  99,  119, 120, 121,  // swapchain
                 19,  20,  21,  22,  23,  24,  25,  74,  93,  118,  // GPU memory
                 44,  50,  51,  62,  63,  68,  69,  84,  85,  102, 106,  // shaders, layouts
                 52,  53,  54,  55,  // bindless
                 0,   1,   27,  78,  114, 126, 127, 128, 129, 133, 134, 135, 136, 138, 139, 140, 142,
                 143, 144, 145, 146,
                 147,  // commands
                 107, 108, 109, 110, 111,  // timestamps
                 29,  30,  31,  34,  35,  38,  80,  89,  90,  91,  94,  103, 113,  // images, views, samplers
                 36,  37,  41,  42,  123, 124, 125, 137,  // image commands
                 2,   16,  46,  47,  56,  58,  61,  97,  105,  // frames
                 43,  45,  72,  81,  100, 101, 130, 131, 132, 141,  // pipelines
                 8,   9,   122,  // render pass groups
                 3,   4,   5,   6,   7,   10,  13,  14,  26,  32,  33,  48,  70,  71,  83,  88,  92,
                 115, 116, 117};  // frame graphs
  for (uint32_t slot = 0; slot < ORZO_PLATFORM_SLOT_COUNT; ++slot) {
    bool expected = std::find(std::begin(built), std::end(built), slot) != std::end(built);
    EXPECT_EQ(device->platform->slots[slot] != nullptr, expected) << "slot " << slot;
  }
  // Slots that share one routine.
  EXPECT_EQ(device->platform->slots[73], device->platform->slots[86]);
  EXPECT_EQ(device->platform->slots[79], device->platform->slots[87]);
  // Slot 148 is not in the list above, so the lookup yields null. An index beyond the table must
  // give the same answer, which lets a caller test the result without checking the index first.
  EXPECT_EQ(orzo__device_op<orzo_vk_device_wait_idle_fn>(device, 148), nullptr);
  EXPECT_EQ(orzo__device_op<orzo_vk_device_wait_idle_fn>(device, 149), nullptr) << "past the table";
}

TEST_F(DeviceTest, LavapipeIsChosenAndMeetsTheMinimum) {
  orzo_device *device = Make(ORZO_DEVICE_FLAG_MEMORY_BUDGET);
  ASSERT_NE(device, nullptr);
  // The log texts, API version and depth format below are those of one driver, so other devices
  // are skipped. The device is already held by the fixture, and TearDown still destroys it after a
  // skip.
  if (std::string(device->backend->properties.deviceName).rfind("llvmpipe", 0) != 0)
    GTEST_SKIP() << "written for the software driver lavapipe; this machine has another device";
  std::string log = Log();
  EXPECT_NE(log.find("Found 1 devices\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tllvmpipe"), std::string::npos);
  EXPECT_NE(log.find("The one device found is suitable\n"), std::string::npos);
  EXPECT_NE(log.find("=== Device Compatibility Report ===\n"), std::string::npos);
  EXPECT_EQ(log.find("MISSING"), std::string::npos);
  EXPECT_NE(log.find("Dynamic rendering supported: yes\n"), std::string::npos);
  EXPECT_NE(log.find("  anisotropic_filtering: yes\n"), std::string::npos);
  EXPECT_NE(log.find("Bindless descriptor ceilings: samplers "), std::string::npos);
  EXPECT_NE(log.find("Dynamic rendering extension available, using dynamic render passes\n"), std::string::npos);
  EXPECT_NE(log.find("synchronization2 entry points resolved: core\n"), std::string::npos);
  EXPECT_NE(log.find("Index: 0) GRAPHICS, COMPUTE, TRANSFER"), std::string::npos);

  EXPECT_EQ(device->minimum_spec_met, 1u);
  EXPECT_EQ(device->api_version, uint32_t(VK_API_VERSION_1_3));
  // Optional capabilities tell what the device offers and enabled ones what was switched on. The
  // next check covers bits 8 to 11 of the enabled set, which stay clear unless the builder asks
  // for them.
  EXPECT_TRUE(device->optional_capabilities & 0x20);
  EXPECT_EQ(device->enabled_capabilities & 0xF00, 0u) << "no opt-ins were requested";
  EXPECT_FALSE(device->flags & ORZO_DEVICE_FLAG_LEGACY_RENDER_PASSES);
  EXPECT_EQ(device->depth_format, uint32_t(VK_FORMAT_D32_SFLOAT));
  EXPECT_GE(orzo_GetMaxImageSize(device), 4096u);
  EXPECT_GE(device->buffer_alignment, 256u);
  EXPECT_GT(device->bindless_ceilings[1], 0u);
  // This follows from the memory budget flag given to Make, and the budget query at the end of the
  // test depends on it.
  EXPECT_EQ(device->backend->memory_budget, 1u) << log;
  orzo_vk_device_backend *backend = device->backend;
  // With dynamic rendering in use these pointers must be resolved. The test that forbids dynamic
  // rendering expects the first of them to be null.
  EXPECT_NE(backend->cmd_begin_rendering, nullptr);
  EXPECT_NE(backend->cmd_pipeline_barrier2, nullptr);
  EXPECT_NE(backend->queue_submit2, nullptr);
  EXPECT_NE(backend->pipeline_cache, VK_NULL_HANDLE);

  // Queue tables: every queue has its slot, pool and timeline.
  orzo_queue_family_group **graphics = device->kind_groups[VK_QUEUE_GRAPHICS_BIT];
  ASSERT_GE(orzo_VectorCount(graphics), 1u);
  // The index is a combination of the graphics (1), compute (2) and transfer (4) bits, so 1 to 7
  // covers each non-empty mix. Index 6, for example, stands for compute with transfer, which a
  // family that offers all three can serve as well.
  for (uint32_t kind = 1; kind < 8; ++kind) EXPECT_GE(orzo_VectorCount(device->kind_groups[kind]), 1u) << kind;
  orzo_queue_family_group *group = graphics[0];
  // No context has been made on this device, so no queue slot has been taken yet.
  EXPECT_EQ(group->free_count, group->slot_count);
  for (uint32_t q = 0; q < group->slot_count; ++q) {
    orzo_queue_slot &slot = group->slots[q];
    EXPECT_TRUE(orzo_IsStructType(&slot, ORZO_STRUCT_TYPE_QUEUE));
    EXPECT_NE(slot.queue, VK_NULL_HANDLE);
    // An assertion rather than an expectation, because the following lines read through this
    // pointer.
    ASSERT_NE(slot.queue_record, nullptr);
    EXPECT_NE(slot.queue_record->command_pool, VK_NULL_HANDLE);
    EXPECT_EQ(slot.queue_record->queue, slot.queue);
    ASSERT_NE(slot.timeline.semaphore, nullptr);
    EXPECT_EQ(slot.group, group);
  }
  ASSERT_EQ(orzo_VectorCount(device->labels), 1u);
  EXPECT_EQ(device->labels[0].id, VK_QUEUE_FAMILY_IGNORED);
  EXPECT_STREQ(device->labels[0].text, "Ignored");

  orzo_memory_budget budget;
  // A start value other than 1 lets the check below tell a record that was filled from one left as
  // it was.
  budget.valid = 7;
  orzo_GetDeviceMemoryBudget(&budget, device);
  EXPECT_EQ(budget.valid, 1u) << "the budget operation fills the record";
}

TEST_F(DeviceTest, OptInsAndClassicRenderPassesFollowTheFlags) {
  // Creation may print to the console; the text is captured to keep it out of the test's output
  // and then dropped, since the checks use the log file.
  testing::internal::CaptureStdout();
  orzo_device_builder *builder =
      orzo_BeginVulkanDevice(ORZO_DEVICE_FLAG_NO_DYNAMIC_RENDERING | ORZO_DEVICE_FLAG_FRAGMENT_STORES);
  ASSERT_NE(builder, nullptr);
  // Only the geometry opt-in is set on the builder. The fragment-stores opt-in has to come from
  // the device flag, and the two must be combined rather than one replacing the other.
  builder->opt_in_features = ORZO_OPT_IN_GEOMETRY_SHADER;
  orzo_DeviceBuilderSetLogPath(builder, folder_.path().c_str());
  device_ = EndDeviceBuilderPaused(builder);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(device_, nullptr);
  EXPECT_TRUE(device_->flags & ORZO_DEVICE_FLAG_LEGACY_RENDER_PASSES);
  EXPECT_EQ(device_->backend->cmd_begin_rendering, nullptr);
  EXPECT_NE(Log().find("Dynamic rendering not available, using legacy VkRenderPass fallback\n"), std::string::npos);
  // Flag 0x2 adds the fragment-stores opt-in.
  EXPECT_EQ(device_->settings.opt_in_features, uint32_t(ORZO_OPT_IN_GEOMETRY_SHADER | ORZO_OPT_IN_FRAGMENT_STORES));
  // The mask is 0x1FAFF: everything outside the opt-in bits 8 to 11, plus bits 9 and 11 for the
  // two opt-ins requested. A device offering 0x1FFFF would enable 0x1FAFF, leaving bits 8 and 10
  // off. Starting from the optional set keeps the test valid on a device that lacks some of them.
  uint32_t expected = device_->optional_capabilities & (0x1F0FFu | 0xA00u);
  EXPECT_EQ(device_->enabled_capabilities, expected);
}

TEST_F(DeviceTest, WithoutLogFolderThereIsNoLogFile) {
  orzo_device *device = Make(0, false);
  ASSERT_NE(device, nullptr);
  // Make passes a null log path when its second argument is false, and the device then reports
  // null as its log file.
  EXPECT_EQ(orzo_GetErrorLogPath(device), nullptr);
  EXPECT_TRUE(folder_.Entries().empty());
}

TEST_F(DeviceTest, UnwritableLogFolderStillMakesADevice) {
  orzo_device_builder *builder = orzo_BeginVulkanDevice(0);
  ASSERT_NE(builder, nullptr);
  // The parent folders do not exist, so the log file cannot be opened there.
  std::string missing = folder_.File("no/such/folder");
  orzo_DeviceBuilderSetLogPath(builder, missing.c_str());
  testing::internal::CaptureStdout();
  device_ = EndDeviceBuilderPaused(builder);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(device_, nullptr);
  // Position 0 requires the message to be the first thing printed. The failure is reported but
  // does not stop the creation.
  EXPECT_EQ(out.rfind("Could Not Create Log file!", 0), 0u) << out;
  // The path is still the requested folder plus the file name, although no file could be opened.
  EXPECT_EQ(std::string(orzo_GetErrorLogPath(device_)), missing + "/orzo_log.txt");
}

TEST_F(DeviceTest, ShutdownReportsATimelineLeftAlive) {
  orzo_device *device = Make(ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_PRINT_VALIDATION);
  ASSERT_NE(device, nullptr);
  // The result is not kept, so the test has no way to free the timeline; the device must find it
  // by itself at shutdown.
  ASSERT_NE(orzo__create_execution_timeline(device), nullptr);
  EXPECT_EQ(device->live_execution_timelines, 1);
  // Only the counter is raised and no memory is allocated, so shutdown has two allocations to
  // report but nothing extra to release.
  device->live_memory_allocations += 2;  // as if two memory pools were never released
  testing::internal::CaptureStdout();
  orzo_DestroyDevice(Release());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("2 device memory allocations still live after device cleanup."), std::string::npos) << out;
  EXPECT_NE(out.find("1 execution timeline created with orzo_CreateExecutionTimeline was never freed"),
            std::string::npos)
      << out;
  // The leftover is destroyed before the logical device: no validation
  // message about a live semaphore, no leaked block.
  EXPECT_EQ(LayerMessagesOnConsole(out), "");
  EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;
}

TEST_F(DeviceTest, ShutdownListsLeakedBlocks) {
  orzo_device *device = Make(0);
  ASSERT_NE(device, nullptr);
  // The block comes from the device's own memory and is never given back.
  void *leak = orzo_AllocateMemory(device, 100);
  ASSERT_NE(leak, nullptr);
  testing::internal::CaptureStdout();
  orzo_DestroyDevice(Release());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("There are still used memory blocks in a Orzo Device"), std::string::npos) << out;
  // A single used block means that the leak is all that is left: everything the device allocated
  // for itself was returned before the blocks were counted.
  EXPECT_NE(out.find("Free blocks: 2, Used blocks: 1\n"), std::string::npos) << out;
  // The success line is withheld once a block has leaked, so the other tests can take its presence
  // as proof that none did.
  EXPECT_EQ(out.find("Successful shutdown"), std::string::npos);
}

TEST_F(DeviceTest, SmallFirstBlockGrowsAndTooSmallFails) {
  // 64 KiB holds the allocator, the record and the table; the scratch
  // block and the driver's memory come from grown pools.
  orzo_device_builder *builder = orzo_BeginVulkanDevice(ORZO_DEVICE_FLAG_VALIDATION);
  ASSERT_NE(builder, nullptr);
  orzo_SetDeviceBuilderMemoryPoolSize(builder, 64 << 10);
  orzo_DeviceBuilderSetLogPath(builder, nullptr);
  orzo_device *device = EndDeviceBuilderPaused(builder);
  ASSERT_NE(device, nullptr);
  // More than one pool shows that the 65536 bytes of the first were not enough and that the
  // allocator grew instead of failing.
  EXPECT_GT(device->memory.pool_count, 1u);
  testing::internal::CaptureStdout();
  // This device was never stored in the fixture, so the test destroys it itself and TearDown finds
  // nothing to do.
  orzo_DestroyDevice(device);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;

  builder = orzo_BeginVulkanDevice(0);
  ASSERT_NE(builder, nullptr);
  // At 1024 bytes even the first structures do not fit, and growth cannot help before an allocator
  // exists, so creation fails with a message that names the size.
  orzo_SetDeviceBuilderMemoryPoolSize(builder, 1024);
  testing::internal::CaptureStdout();
  EXPECT_EQ(EndDeviceBuilderPaused(builder), nullptr);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("memory pool size of 1024 bytes is too small"), std::string::npos) << out;
}

TEST_F(DeviceTest, UnknownInstanceExtensionFailsWithItsResult) {
  orzo_device_builder *builder = orzo_BeginVulkanDevice(ORZO_DEVICE_FLAG_VALIDATION);
  ASSERT_NE(builder, nullptr);
  const char *names[] = {"VK_ORZO_no_such_extension"};
  // Adding a name succeeds even though no driver knows it; the name is judged only when the Vulkan
  // instance is created.
  ASSERT_EQ(orzo_AddDeviceBuilderExtensions(builder, names, 1), 1);
  orzo_DeviceBuilderSetLogPath(builder, folder_.path().c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(EndDeviceBuilderPaused(builder), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Orzo Vulkan Error in "), std::string::npos) << out;
  EXPECT_NE(out.find("\nERROR_EXTENSION_NOT_PRESENT\n"), std::string::npos) << out;
  // The log can be read although no device came out of the builder, because its lines were written
  // while the creation was under way.
  std::string log = Log();
  EXPECT_NE(log.find("Extension: VK_ORZO_no_such_extension\n\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Orzo Vulkan Error: ERROR_EXTENSION_NOT_PRESENT in "), std::string::npos) << log;
  // The absence of this line shows that creation stopped at the failed instance and did not go on
  // to the next step.
  EXPECT_EQ(log.find("Validating Vulkan Instance"), std::string::npos);
}

TEST_F(DeviceTest, PlatformOtherThanVulkanFails) {
  orzo_device_builder *builder = orzo_BeginVulkanDevice(0);
  ASSERT_NE(builder, nullptr);
  // The builder was begun for Vulkan, so the platform number is overwritten directly to reach the
  // refusal.
  builder->platform = 2;
  orzo_DeviceBuilderSetLogPath(builder, nullptr);
  EXPECT_EQ(EndDeviceBuilderPaused(builder), nullptr);

  builder = orzo_BeginVulkanDevice(0);
  ASSERT_NE(builder, nullptr);
  orzo_DeviceBuilderSetLogPath(builder, nullptr);
  // The call names no builder, so the registration is not tied to this one. It is cleared after
  // the builder is begun, and ending the builder then finds no routine to run.
  orzo__register_platform_setup(nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(EndDeviceBuilderPaused(builder), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("No platform set up function found."), std::string::npos) << out;
}

TEST_F(DeviceTest, BuilderDefaultsAndExtensions) {
  orzo_device_builder *builder = orzo_BeginVulkanDevice(0x40);
  ASSERT_NE(builder, nullptr);
  EXPECT_TRUE(orzo_IsStructType(builder, ORZO_STRUCT_TYPE_DEVICE_BUILDER));
  EXPECT_EQ(builder->flags, 0x40u);
  EXPECT_EQ(builder->memory_pool_size, 64ull << 20);
  EXPECT_GE(builder->worker_count, 1u);
  EXPECT_EQ(builder->bindless_sampled_images[3], 256u);
  EXPECT_EQ(builder->reserved[2], 0xFFFFFFFFu);
  EXPECT_STREQ(builder->log_folder, "./");
  EXPECT_STREQ(builder->shader_cache_folder, "./spv/");
  // A writable array rather than a literal, so that the test can change the text after the builder
  // has seen it.
  char name[] = "VK_KHR_surface";
  const char *names[] = {name, "VK_KHR_surface", "VK_EXT_headless_surface"};
  EXPECT_EQ(orzo_AddDeviceBuilderExtensions(builder, names, 3), 1);
  name[0] = 'X';  // copied, not referenced
  // Three names were given but two are distinct: the repeated VK_KHR_surface is dropped, while the
  // call still reports success.
  ASSERT_EQ(orzo_VectorCount(builder->instance_extensions), 2u);
  EXPECT_STREQ(builder->instance_extensions[0], "VK_KHR_surface");

  // With the surface extension the swapchain extension is enabled.
  orzo_DeviceBuilderSetLogPath(builder, folder_.path().c_str());
  device_ = EndDeviceBuilderPaused(builder);
  ASSERT_NE(device_, nullptr);
  std::string log = Log();
  EXPECT_NE(log.find("Extension: VK_KHR_surface\n\n"), std::string::npos);
  EXPECT_NE(log.find("Extension: VK_EXT_headless_surface\n\n"), std::string::npos);
  // A device that asks for the surface extension must not be logged as off-screen.
  EXPECT_EQ(log.find("off-screen device"), std::string::npos);
}

}  // namespace

namespace {

// Every object of a device lives in the device's memory, which destroying the
// device gives back: calls on them afterwards are refused, each with one
// console line, before anything of that memory is read.
TEST_F(DeviceTest, CallsAfterDestroyAreRefusedWithOneLineEach) {
  ASSERT_NE(Make(0), nullptr);
  // Takes the device out of the fixture, since the test destroys it below and goes on using the
  // old pointer.
  orzo_device *device = Release();
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  orzo_buffer *pooled = orzo_CreateBuffer(device, 1024, &info);
  orzo_buffer *dedicated = orzo_CreateDedicatedBuffer(device, 1024, &info);
  // These five words are a bare SPIR-V header: the magic number, version 1.0, generator 0, an id
  // bound of 1 and the reserved zero. No instructions follow.
  const uint32_t words[] = {0x07230203u, 0x00010000u, 0, 1, 0};
  orzo_handle shader = orzo_CreateShaderFromSPV(device, "kept", words, sizeof words, ORZO_SHADER_COMPUTE);
  orzo_shader_define_list defines;
  orzo_InitShaderDefineList(&defines, device);
  // Everything must have been created properly, otherwise a refusal later could come from a null
  // pointer or an empty handle instead of the destroyed device.
  ASSERT_TRUE(pooled && dedicated && !orzo_IsEmptyHandle(shader));
  testing::internal::CaptureStdout();
  orzo_DestroyDevice(device);  // releases what is left, with its reports
  std::string shutdown = testing::internal::GetCapturedStdout();
  ASSERT_NE(shutdown.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << shutdown;

  struct call {
    const char *name;
    std::function<void()> run;
  };
  // The lambdas capture the locals by reference, so they must run within this test body. The name
  // in each entry must equal the function called, because it is searched for in the printed line.
  const call calls[] = {
      {"orzo_FreeBuffer", [&] { orzo_FreeBuffer(pooled); }},
      {"orzo_FreeBufferNow", [&] { orzo_FreeBufferNow(dedicated); }},
      {"orzo_BufferData", [&] { EXPECT_EQ(orzo_BufferData(pooled), nullptr); }},
      {"orzo_BufferSize", [&] { EXPECT_EQ(orzo_BufferSize(dedicated), 0u); }},
      {"orzo_ResizeBuffer",
       [&] {
         // A local copy of the pointer, so the call cannot change the variable the other entries
         // use. A refused resize must also leave the caller's pointer as it was.
         orzo_buffer *slot = pooled;
         EXPECT_EQ(orzo_ResizeBuffer(&slot, 4096), 0);
         EXPECT_EQ(slot, pooled);
       }},
      {"orzo_GrowBuffer",
       [&] {
         orzo_buffer *slot = dedicated;
         EXPECT_EQ(orzo_GrowBuffer(&slot, 16, 4096), 0);
       }},
      {"orzo_CreateBuffer", [&] { EXPECT_EQ(orzo_CreateBuffer(device, 16, &info), nullptr); }},
      {"orzo_CreateDedicatedBuffer", [&] { EXPECT_EQ(orzo_CreateDedicatedBuffer(device, 16, &info), nullptr); }},
      {"orzo_FreeShader", [&] { orzo_FreeShader(shader); }},
      {"orzo_GetShaderName", [&] { EXPECT_EQ(orzo_GetShaderName(shader), nullptr); }},
      {"orzo_GetShaderCode",
       [&] {
         // Starts at 1 so that the 0 expected afterwards proves that the refused call wrote the
         // size.
         uint64_t size = 1;
         EXPECT_EQ(orzo_GetShaderCode(shader, &size), nullptr);
         EXPECT_EQ(size, 0u);
       }},
      {"orzo_CreateShaderFromSPV",
       [&] { EXPECT_TRUE(orzo_IsEmptyHandle(orzo_CreateShaderFromSPV(device, "x", words, sizeof words, 2))); }},
      {"orzo_AddShaderDefine", [&] { EXPECT_EQ(orzo_AddShaderDefine(&defines, "A", "1"), 0); }},
      {"orzo_DestroyDevice", [&] { orzo_DestroyDevice(device); }},
      {"orzo_UpdateDevice", [&] { EXPECT_EQ(orzo_UpdateDevice(device), 0u); }},
      {"orzo_WaitForIdleDevice", [&] { EXPECT_NE(orzo_WaitForIdleDevice(device), 0); }},
  };
  for (const call &c : calls) {
    SCOPED_TRACE(c.name);
    // A capture per call keeps the outputs apart, so one line can be demanded of each call and not
    // just a total for all of them.
    testing::internal::CaptureStdout();
    c.run();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOf(out, "\n"), 1u) << out;
    // The space after the name makes the match exact: "orzo_FreeBuffer ignored" is not found in a
    // line about orzo_FreeBufferNow.
    EXPECT_NE(out.find(std::string(c.name) + " ignored: the "), std::string::npos) << out;
    EXPECT_NE(out.find("does not belong to a live device"), std::string::npos) << out;
  }
  // Queries that report nothing for a missing device stay quiet.
  EXPECT_EQ(orzo_GetErrorLogPath(device), nullptr);
  // The pointer still holds the old address and is not null, so the query has to recognise that
  // the device is gone before it reads the counter.
  EXPECT_EQ(orzo_GetDeviceFrameCounter(device), 0u);
  EXPECT_EQ(orzo_GetMaxImageSize(device), 0u);
}

}  // namespace
