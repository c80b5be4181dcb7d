// Immediate command buffers, copy lists and execution timelines on a real
// lavapipe device with validation: GPU copies, fills and updates read back,
// queue slots shared by several threads, timelines advanced, waited for and
// released.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "commands/commands_internal.h"
#include "orzo/gpu_memory/gpu_memory_fixture.h"
#include "support/leak_check_pause.h"
#include "orzo/release.h"

namespace {

// Exercises the queue-slot cycle: claim a slot with orzo_imm_BeginCommandBuffer, record on the
// slot itself or on a command list made from it, then end it, which submits the work and waits for
// it. Because the end waits, the tests compare mapped read-back bytes and free their buffers
// straight afterwards. The helpers supply buffers in host, device-local and read-back memory, so
// data has to pass through GPU commands to get from one to the next. Slots and their timelines
// belong to the device's groups, so a test must end each slot it begins; ExpectAllSlotsFree finds
// one left claimed.
class ImmediateTest : public GpuMemoryTest {
 protected:
  orzo_buffer *Host(uint64_t size) {
    orzo_buffer_info info = Info(ORZO_BUFFER_TRANSFER, ORZO_MEMORY_HOST);
    return orzo_CreateBuffer(device(), size, &info);
  }
  orzo_buffer *DeviceLocal(uint64_t size) {
    orzo_buffer_info info = Info(ORZO_BUFFER_TRANSFER, ORZO_MEMORY_DEVICE);
    return orzo_CreateBuffer(device(), size, &info);
  }
  orzo_buffer *ReadBack(uint64_t size) {
    orzo_buffer_info info = Info(ORZO_BUFFER_TRANSFER, ORZO_MEMORY_READ_BACK);
    return orzo_CreateBuffer(device(), size, &info);
  }
  // The kind value is itself the array index, and the first group listed for it is taken. The
  // device must have a group of that kind, since nothing here checks for one.
  orzo_queue_family_group *Group(uint32_t kind) { return device()->kind_groups[kind][0]; }
  // Every slot of every group free again, the counts restored.
  void ExpectAllSlotsFree() {
    // The kinds are single bits used directly as indices, so index 3 is skipped. A group serving
    // several kinds is simply checked more than once. The fields are read without a lock, so call
    // this only when no other thread is using a slot.
    for (uint32_t kind : {1u, 2u, 4u})
      for (uint32_t g = 0; g < orzo_VectorCount(device()->kind_groups[kind]); ++g) {
        orzo_queue_family_group *group = device()->kind_groups[kind][g];
        EXPECT_EQ(group->free_count, group->slot_count) << "kind " << kind;
        for (uint32_t i = 0; i < group->slot_count; ++i) {
          EXPECT_EQ(group->slots[i].claimed, 0u);
          // A cleared handle shows that the end also gave up the command buffer, beyond marking
          // the slot unclaimed.
          EXPECT_EQ(group->slots[i].queue_record->command_buffer, VK_NULL_HANDLE);
        }
      }
  }
};

// Sends a pattern through device-local memory in two submissions and checks the slot's bookkeeping
// around each one.
TEST_F(ImmediateTest, BufferCopiesRunOnTheGpuAndAdvanceTheSlotTimeline) {
  LeakCheckPause pause;
  const uint64_t size = 4096;
  orzo_buffer *staging = Host(size);
  orzo_buffer *gpu = DeviceLocal(size);
  orzo_buffer *back = ReadBack(size);
  ASSERT_TRUE(staging && gpu && back);
  std::vector<uint8_t> pattern(size);
  // Seven is odd, so the bytes repeat only every 256: byte 0 is 3, byte 36 is 255 and byte 37
  // wraps to 6. A copy displaced by less than 256 bytes would therefore not match.
  for (uint64_t i = 0; i < size; ++i) pattern[i] = uint8_t(i * 7 + 3);
  std::memcpy(orzo_BufferData(staging), pattern.data(), size);
  // Zeroed first, so that old memory contents cannot pass for a finished copy.
  std::memset(orzo_BufferData(back), 0, size);

  // Staging -> device-local -> read-back: the bytes only arrive through two
  // real GPU copies.
  for (uint32_t kind : {ORZO_QUEUE_TRANSFER, ORZO_QUEUE_GRAPHICS}) {
    // Each pass has its own submission, and the end of the first waits for the GPU, so the second
    // copy reads finished data without a barrier between them.
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), kind);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->claimed, 1u);
    EXPECT_EQ(slot->group->free_count, slot->group->slot_count - 1);
    // Read while the slot is held. The value is compared relative to this, since earlier work may
    // already have advanced the timeline.
    uint64_t before = slot->timeline.value;
    if (kind == ORZO_QUEUE_TRANSFER)
      EXPECT_EQ(orzo_imm_CopyBuffer(slot, staging, gpu, size), 1);
    else
      EXPECT_EQ(orzo_imm_CopyBuffer(slot, gpu, back, size), 1);
    EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
    EXPECT_EQ(slot->timeline.value, before + 1);
    // The slot's timeline reached the value: a wait returns at once.
    EXPECT_EQ(orzo_WaitTimeline(&slot->timeline, 0), 0);
  }
  EXPECT_EQ(std::memcmp(orzo_BufferData(back), pattern.data(), size), 0);
  ExpectAllSlotsFree();
  orzo_FreeBufferNow(staging);
  orzo_FreeBufferNow(gpu);
  orzo_FreeBufferNow(back);
}

// Mixes accepted and refused writes in one command buffer; the refused ones must neither change
// bytes nor spoil the submission.
TEST_F(ImmediateTest, FillAndUpdateWriteTheirRangesOnly) {
  LeakCheckPause pause;
  orzo_buffer *back = ReadBack(1024);
  ASSERT_NE(back, nullptr);
  std::memset(orzo_BufferData(back), 0xEE, 1024);
  const uint32_t words[4] = {1, 2, 3, 0xDEADBEEF};

  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_COMPUTE);
  ASSERT_NE(slot, nullptr);
  // Offset 256 and size 512 cover bytes 256 to 767.
  EXPECT_EQ(orzo_imm_FillBuffer(slot, back, 256, 512, 0x01020304u), 1);
  // Refused: sizes that are not whole words, ranges past the buffer.
  EXPECT_EQ(orzo_imm_FillBuffer(slot, back, 0, 6, 0), 0);
  // The size is whole words here, but 1020 + 8 = 1028 runs past the 1024 bytes.
  EXPECT_EQ(orzo_imm_FillBuffer(slot, back, 1020, 8, 0), 0);
  EXPECT_EQ(orzo_imm_UpdateBuffer(slot, back, 0, 3, words), 0);
  EXPECT_EQ(orzo_imm_UpdateBuffer(slot, back, 1024, 4, words), 0);
  // Covers bytes 800 to 815, clear of the filled range, so the two writes need no ordering between
  // them.
  EXPECT_EQ(orzo_imm_UpdateBuffer(slot, back, 800, sizeof words, words), 1);
  EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);

  const uint8_t *bytes = (const uint8_t *)orzo_BufferData(back);
  for (uint32_t i = 0; i < 1024; ++i) {
    uint8_t expected = 0xEE;
    // The range starts on a word boundary, so i & 3 is the byte's place in its word: byte 256
    // gives 0x04 and byte 259 gives 0x01.
    if (i >= 256 && i < 768) expected = uint8_t(0x04 - (i & 3));  // little-endian 0x01020304
    if (i >= 800 && i < 816) expected = ((const uint8_t *)words)[i - 800];
    ASSERT_EQ(bytes[i], expected) << "byte " << i;
  }
  ExpectAllSlotsFree();
  orzo_FreeBufferNow(back);
}

// Gathers three copies in one list, checks the regions before recording, then checks the bytes
// each one moved.
TEST_F(ImmediateTest, CopyListRecordsOneCommandWithAllItsRegions) {
  LeakCheckPause pause;
  // Small host buffers of one kind share one pool, so do the read-back ones.
  orzo_buffer *sources[3], *targets[3];
  for (int i = 0; i < 3; ++i) {
    sources[i] = Host(256);
    targets[i] = ReadBack(256);
    ASSERT_TRUE(sources[i] && targets[i]);
    // Each source gets its own byte, 0x10, 0x11 or 0x12, so regions paired with the wrong target
    // would show.
    std::memset(orzo_BufferData(sources[i]), 0x10 + i, 256);
    std::memset(orzo_BufferData(targets[i]), 0, 256);
  }
  // A Vulkan buffer copy names one source and one destination buffer, so the regions can share a
  // command only if their buffers lie in the same pools.
  ASSERT_EQ(sources[0]->pool, sources[2]->pool);
  ASSERT_EQ(targets[0]->pool, targets[2]->pool);

  orzo_copy_list copies{};
  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_TRANSFER);
  ASSERT_NE(slot, nullptr);
  orzo_command_list list;
  ASSERT_EQ(orzo_imm_CommandList(slot, &list), 1);

  // An empty list records nothing and stays as it was.
  EXPECT_EQ(orzo_cmd_UploadBuffer(&list, &copies), 0);
  EXPECT_EQ(copies.flags, 0u);
  EXPECT_EQ(copies.regions, nullptr);

  const uint64_t sizes[3] = {256, 100, 4};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(orzo_AddCopyCommand(nullptr, &copies, sources[i], targets[i], sizes[i]), 1);
  EXPECT_EQ(copies.flags, 1u);
  ASSERT_EQ(orzo_VectorCount(copies.regions), 3u);
  EXPECT_EQ(orzo_VectorCapacity(copies.regions), 16u);
  for (int i = 0; i < 3; ++i) {
    // The offsets are those of the buffers inside their pools, because the copy runs on the pool's
    // buffer.
    EXPECT_EQ(copies.regions[i].source_offset, sources[i]->offset);
    EXPECT_EQ(copies.regions[i].destination_offset, targets[i]->offset);
    EXPECT_EQ(copies.regions[i].size, sizes[i]);
  }
  // The list keeps the buffer added last as its source.
  EXPECT_EQ(copies.source, sources[2]);
  EXPECT_EQ(orzo_cmd_UploadBuffer(&list, &copies), 1);
  // Recording hands the list back in its empty state, with the region vector released.
  EXPECT_EQ(copies.flags, 0u);
  EXPECT_EQ(copies.regions, nullptr);
  EXPECT_EQ(copies.source, nullptr);
  EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);

  for (int i = 0; i < 3; ++i) {
    const uint8_t *bytes = (const uint8_t *)orzo_BufferData(targets[i]);
    // Target 1 must hold 0x11 in bytes 0 to 99 and zero from 100 on, which also shows that sizes
    // are not rounded up.
    for (uint64_t b = 0; b < 256; ++b)
      ASSERT_EQ(bytes[b], b < sizes[i] ? uint8_t(0x10 + i) : 0) << "target " << i << " byte " << b;
  }
  for (int i = 0; i < 3; ++i) {
    orzo_FreeBufferNow(sources[i]);
    orzo_FreeBufferNow(targets[i]);
  }
}

// Needs no slot or command list, since adding and clearing regions touches only the copy list.
TEST_F(ImmediateTest, RegionVectorGrowsByHalfAndClearsWithoutRecording) {
  orzo_buffer *a = Host(64), *b = Host(64);
  ASSERT_TRUE(a && b);
  orzo_copy_list copies{};
  // The first 16 regions fill the initial capacity; the 17th makes it grow by 8 to 24.
  for (int i = 0; i < 17; ++i) ASSERT_EQ(orzo_AddCopyCommand(nullptr, &copies, a, b, 64), 1);
  EXPECT_EQ(orzo_VectorCount(copies.regions), 17u);
  EXPECT_EQ(orzo_VectorCapacity(copies.regions), 24u);
  orzo_ClearCopyList(&copies);
  EXPECT_EQ(copies.regions, nullptr);
  EXPECT_EQ(copies.flags, 0u);
  // A null source is refused and leaves the list marked empty.
  EXPECT_EQ(orzo_AddCopyCommand(nullptr, &copies, nullptr, b, 64), 0);
  EXPECT_EQ(copies.flags, 0u);
  orzo_FreeBufferNow(a);
  orzo_FreeBufferNow(b);
}

// Checks the refusals: each call must return its failure value or simply come back, and no slot
// may stay claimed.
TEST_F(ImmediateTest, NullSlotsAndMissingKindsDoNothing) {
  EXPECT_EQ(orzo_imm_EndCommandBuffer(nullptr), 0);
  EXPECT_EQ(orzo_imm_CopyBuffer(nullptr, nullptr, nullptr, 16), 0);
  EXPECT_EQ(orzo_imm_FillBuffer(nullptr, nullptr, 0, 16, 0), 0);
  orzo_command_list list;
  EXPECT_EQ(orzo_imm_CommandList(nullptr, &list), 0);
  // Valid kinds are the bits 1, 2 and 4, so 0 and 8 lie on either side of them.
  EXPECT_EQ(orzo_imm_BeginCommandBuffer(device(), 0), nullptr);
  EXPECT_EQ(orzo_imm_BeginCommandBuffer(device(), 8), nullptr);
  EXPECT_EQ(orzo_imm_BeginCommandBuffer(nullptr, ORZO_QUEUE_GRAPHICS), nullptr);
  // A kind the device has no group for gives null at once (no waiting).
  orzo_queue_family_group **saved = device()->kind_groups[4];
  // The pointer is put back right after the call. The check between is an EXPECT, so a failure
  // cannot leave the test before the groups are restored.
  device()->kind_groups[4] = nullptr;
  EXPECT_EQ(orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_TRANSFER), nullptr);
  device()->kind_groups[4] = saved;
  // Wrappers on a list without a device or buffer record nothing.
  orzo_command_list empty{};
  orzo_copy_list copies{};
  EXPECT_EQ(orzo_cmd_UploadBuffer(&empty, &copies), 0);
  orzo_cmd_Draw(&empty, 3, 1, 0, 0);
  orzo_cmd_Clip(nullptr, 0.5f, 0.5f, 10.5f, 10.5f, 0, 1);
  ExpectAllSlotsFree();
}

// Counts overlaps, failures and timeline steps while four threads compete for one slot.
TEST_F(ImmediateTest, ThreadsShareTheOneQueueOneAtATime) {
  // Lavapipe has one queue: every thread claims the same slot in turn.
  constexpr int kThreads = 4, kRounds = 12;
  orzo_buffer *targets[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    targets[t] = ReadBack(256);
    ASSERT_NE(targets[t], nullptr);
  }
  // holders counts the threads between begin and end. Failures are counted in atomics and judged
  // after the join.
  std::atomic<int> holders{0}, overlaps{0}, failures{0};
  uint64_t start_value = Group(ORZO_QUEUE_GRAPHICS)->slots[0].timeline.value;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      LeakCheckPause pause;  // per thread
      for (int r = 0; r < kRounds; ++r) {
        uint32_t kind = (r % 3 == 0) ? ORZO_QUEUE_GRAPHICS : (r % 3 == 1) ? ORZO_QUEUE_COMPUTE : ORZO_QUEUE_TRANSFER;
        orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), kind);
        if (!slot) {
          failures++;
          continue;
        }
        // fetch_add returns the previous count, so anything but 0 means another thread held the
        // slot at the same time.
        if (holders.fetch_add(1) != 0) overlaps++;
        // The thread is in the high half and the round in the low half: thread 2 in round 5 writes
        // 0x00020005. No two submissions write the same word.
        uint32_t word = uint32_t(t) << 16 | uint32_t(r);
        if (!orzo_imm_FillBuffer(slot, targets[t], 0, 256, word)) failures++;
        holders.fetch_sub(1);  // before the end gives the slot back
        if (!orzo_imm_EndCommandBuffer(slot)) failures++;
        // Read after the slot is given back, which works because the end has waited and each
        // thread has its own target.
        const uint32_t *words = (const uint32_t *)orzo_BufferData(targets[t]);
        for (int w = 0; w < 64; ++w)
          if (words[w] != word) {
            failures++;
            break;
          }
      }
    });
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  // Four threads with 12 rounds make 48 submissions, each advancing the timeline by one, whichever
  // kind was asked for.
  EXPECT_EQ(Group(ORZO_QUEUE_GRAPHICS)->slots[0].timeline.value, start_value + kThreads * kRounds);
  ExpectAllSlotsFree();
  for (auto *target : targets) orzo_FreeBufferNow(target);
}

// Covers the three wait results, 0 for reached, 1 for timed out and 2 for no timeline, and then
// the delayed release.
TEST_F(ImmediateTest, TimelinesWaitTimeOutAndAreReleasedTwoUpdatesLater) {
  orzo_execution_timeline *timeline = orzo_CreateExecutionTimeline(device());
  ASSERT_NE(timeline, nullptr);
  EXPECT_TRUE(orzo_IsStructType(timeline, ORZO_STRUCT_TYPE_EXECUTION_TIMELINE));
  // Only timelines created on their own are counted here; those embedded in the queue slots are
  // not.
  EXPECT_EQ(device()->live_execution_timelines, 1);
  EXPECT_EQ(orzo_GetTimelineValue(timeline), 0u);
  EXPECT_EQ(orzo_WaitTimeline(timeline, 0), 0);  // value 0 is reached from the start
  // A value nobody signals: the wait times out.
  timeline->value = 1;
  EXPECT_EQ(orzo_WaitTimeline(timeline, 2000), 1);
  // Signalled from the host, the value is reached.
  VkSemaphoreSignalInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO, nullptr, *timeline->semaphore, 1};
  ASSERT_EQ(vkSignalSemaphore(device()->backend->device, &signal), VK_SUCCESS);
  EXPECT_EQ(orzo_WaitTimeline(timeline, 0), 0);

  orzo_FreeExecutionTimeline(timeline);
  EXPECT_EQ(device()->live_execution_timelines, 1);  // queued, not destroyed
  orzo_UpdateDevice(device());
  EXPECT_EQ(device()->live_execution_timelines, 1);
  orzo_UpdateDevice(device());
  EXPECT_EQ(device()->live_execution_timelines, 0);

  EXPECT_EQ(orzo_CreateExecutionTimeline(nullptr), nullptr);
  orzo_FreeExecutionTimeline(nullptr);
  EXPECT_EQ(orzo_WaitTimeline(nullptr, 0), 2);
}

// Nothing is drawn, so the check is that the recorded state and binds end and submit successfully.
TEST_F(ImmediateTest, DynamicStateAndBufferBindsRecordCleanly) {
  LeakCheckPause pause;
  orzo_buffer_info vertex_info = Info(ORZO_BUFFER_VERTEX, ORZO_MEMORY_HOST);
  orzo_buffer_info index_info = Info(ORZO_BUFFER_INDEX, ORZO_MEMORY_HOST);
  orzo_buffer *vertices = orzo_CreateBuffer(device(), 1024, &vertex_info);
  orzo_buffer *indices = orzo_CreateBuffer(device(), 1024, &index_info);
  ASSERT_TRUE(vertices && indices);
  // Viewport, scissor and vertex or index binds are graphics commands, so the slot must be of the
  // graphics kind.
  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_GRAPHICS);
  ASSERT_NE(slot, nullptr);
  orzo_command_list list;
  ASSERT_EQ(orzo_imm_CommandList(slot, &list), 1);
  EXPECT_TRUE(orzo_IsStructType(&list, ORZO_STRUCT_TYPE_COMMAND_LIST));
  orzo_cmd_Clip(&list, 0.5f, 1.75f, 100.25f, 60.9f, 0.0f, 1.0f);
  orzo_cmd_Scissor(&list, orzo_rect{0, 0, 64, 32});
  orzo_cmd_ViewPort(&list, orzo_viewport{0, 0, 64, 32, 0, 1});
  orzo_cmd_BindVertexBuffer(&list, 0, 1, vertices);
  orzo_cmd_BindVertexBuffer(&list, 0, 2, vertices);  // one buffer only: not recorded
  orzo_cmd_BindIndexBuffer(&list, indices);
  EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
  ExpectAllSlotsFree();
  orzo_FreeBufferNow(vertices);
  orzo_FreeBufferNow(indices);
}

// Brackets a fill with two timestamps, once for each of the two frames, and reads them after the
// submission has finished.
TEST_F(ImmediateTest, TimestampsAroundWorkAreReadBackInOrder) {
  LeakCheckPause pause;
  auto create = orzo__device_op<orzo_vk_create_timestamp_pools_fn>(device(), ORZO_SLOT_CREATE_TIMESTAMP_POOLS);
  auto destroy = orzo__device_op<orzo_vk_destroy_timestamp_pools_fn>(device(), ORZO_SLOT_DESTROY_TIMESTAMP_POOLS);
  auto reset = orzo__device_op<orzo_vk_reset_timestamp_pool_fn>(device(), ORZO_SLOT_RESET_TIMESTAMP_POOL);
  auto write = orzo__device_op<orzo_vk_write_timestamp_fn>(device(), ORZO_SLOT_WRITE_TIMESTAMP);
  auto read = orzo__device_op<orzo_vk_read_timestamps_fn>(device(), ORZO_SLOT_READ_TIMESTAMPS);
  ASSERT_TRUE(create && destroy && reset && write && read);

  orzo_gpu_timestamps timestamps{};
  EXPECT_EQ(create(device(), &timestamps), 0);  // capacity 0
  timestamps.capacity = 4;
  ASSERT_EQ(create(device(), &timestamps), 1);
  ASSERT_TRUE(timestamps.results[0] && timestamps.results[1]);
  EXPECT_GT(timestamps.period, 0.0f);
  // The last argument is the number of timestamps to read; 5 is refused below because the capacity
  // is 4.
  EXPECT_EQ(read(&timestamps, 1, 0), 1);  // nothing to read: success without reading
  EXPECT_EQ(read(&timestamps, 1, 5), 0);  // more than the pool holds

  orzo_buffer *back = ReadBack(1 << 16);
  ASSERT_NE(back, nullptr);
  for (uint32_t frame : {0u, 1u}) {
    // Queries must be reset before they are written again. This takes no command list, so it comes
    // before the slot is begun.
    reset(&timestamps, frame);
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_GRAPHICS);
    ASSERT_NE(slot, nullptr);
    orzo_command_list list;
    ASSERT_EQ(orzo_imm_CommandList(slot, &list), 1);
    write(&list, &timestamps, frame, 0, 0);
    orzo_cmd_FillBuffer(&list, back, 0, 1 << 16, frame);
    write(&list, &timestamps, frame, 1, 1);
    ASSERT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
    ASSERT_EQ(read(&timestamps, frame, 2), 1);
    EXPECT_NE(timestamps.results[frame][0], 0u) << "frame " << frame;
    // Equal values are allowed, since both writes can fall within one tick of the GPU clock.
    EXPECT_GE(timestamps.results[frame][1], timestamps.results[frame][0]) << "frame " << frame;
  }
  destroy(&timestamps);
  EXPECT_EQ(timestamps.backend, nullptr);
  destroy(&timestamps);  // twice is harmless
  orzo_FreeBufferNow(back);
}

// The name goes to the pool, because the buffer handed out is only a range within it.
TEST_F(ImmediateTest, PoolBuffersTakeDebugNames) {
  auto name = orzo__device_op<orzo_vk_name_buffer_fn>(device(), ORZO_SLOT_NAME_BUFFER);
  ASSERT_NE(name, nullptr);
  orzo_buffer *buffer = Host(64);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(name(device(), buffer->pool, "Upload staging"), 1);
  EXPECT_EQ(name(device(), nullptr, "none"), 0);
  orzo_FreeBufferNow(buffer);
}

// Holds the GPU back past the one-second limit and checks that the end reports failure yet still
// waits until the slot can be reused.
TEST_F(ImmediateTest, WorkLongerThanOneSecondReportsFailureAndTheSlotComesBackAfterIt) {
  LeakCheckPause pause;
  VkDevice vk = device()->backend->device;
  VkEventCreateInfo event_info{};
  event_info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
  VkEvent event = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateEvent(vk, &event_info, &device()->backend->callbacks, &event), VK_SUCCESS);

  // The GPU waits for an event that the host sets after 1.3 s.
  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_GRAPHICS);
  ASSERT_NE(slot, nullptr);
  VkMemoryBarrier2 barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  // An event set by vkSetEvent must be waited for with the host stage as the source.
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_HOST_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  // Recorded straight into the slot's command buffer, so the submission cannot finish until the
  // event is set.
  vkCmdWaitEvents2(slot->queue_record->command_buffer, 1, &event, &dependency);
  // Started before the end call, which blocks this thread; setting the event afterwards from here
  // would never be reached.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    vkSetEvent(vk, event);
  });
  auto start = std::chrono::steady_clock::now();
  // Returns 0 because the 1.3 s of work exceeds the limit, even though it completes later.
  EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  // The thread uses the event, so it must have finished before the event is destroyed.
  setter.join();
  // The buffer was freed only after the GPU was done with it.
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  ExpectAllSlotsFree();
  // The timeline did reach its value in spite of the reported failure, so the next user of the
  // slot starts from a consistent state.
  EXPECT_EQ(orzo_WaitTimeline(&slot->timeline, 0), 0);
  // Vulkan requires callbacks compatible with those the event was created with.
  vkDestroyEvent(vk, event, &device()->backend->callbacks);
}

}  // namespace
