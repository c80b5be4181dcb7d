// Headless contexts on a validated lavapipe device: creation and a clean
// teardown, the frame slots, scratch arenas recycled into one block, frame
// fence time-outs, deferred releases held back by frames still in flight,
// and the screen ray.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "context_fixture.h"
#include "orzo/camera.h"
#include "orzo/buffers.h"
#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"

namespace {

// Signals a frame timeline from the host, as the GPU would at the end of the
// frame's last submission.
void SignalFromHost(orzo_context *context, orzo_execution_timeline *timeline, uint64_t value) {
  VkSemaphoreSignalInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
  info.semaphore = *timeline->semaphore;
  info.value = value;
  ASSERT_EQ(vkSignalSemaphore(context->device->backend->device, &info), VK_SUCCESS);
}

// A frame in flight whose submission has not finished: its timeline is
// told to reach one more value than it has.
void PretendFrameInFlight(orzo_context *context, uint32_t frame) {
  context->frame_timelines[frame].value += 1;
  context->pending_fence[frame] = &context->frame_timelines[frame];
}

TEST_F(ContextTest, HeadlessContextRunsFramesAndGivesEveryBlockBack) {
  ASSERT_NE(MakeWindowed(), nullptr);
  // The device's list of contexts stays once it exists: made by a first
  // context.
  ASSERT_NE(Headless(), nullptr) << Log();
  orzo_DestroyContext(full_);
  uint32_t used_before = device_->memory.allocator->used_blocks;
  orzo_context *context = Headless();
  ASSERT_NE(context, nullptr) << Log();
  EXPECT_NE(context->flags & ORZO_CONTEXT_HEADLESS, 0u);
  EXPECT_NE(context->flags & ORZO_CONTEXT_INITIALISED, 0u);
  EXPECT_EQ(context->swapchain, nullptr);
  EXPECT_EQ(orzo_GetContextDevice(context), device_);
  ASSERT_EQ(orzo_VectorCount(device_->contexts), 1u);
  EXPECT_NE(Log().find("Finished orzo initialisation\n"), std::string::npos);

  // The first frame is frame in flight 1 (the counter goes 0 -> 1).
  ASSERT_EQ(orzo_BeginFrame(context), 1);
  EXPECT_EQ(orzo_CurrentFrameInFlight(context), 1u);
  EXPECT_EQ(orzo_EndFrame(context, nullptr), 1);
  ASSERT_EQ(orzo_BeginFrame(context), 1);
  EXPECT_EQ(orzo_CurrentFrameInFlight(context), 0u);
  EXPECT_EQ(orzo_EndFrame(context, nullptr), 1);
  EXPECT_EQ(orzo_FrameFailed(context), 0);

  orzo_DestroyContext(full_);
  full_ = nullptr;
  EXPECT_EQ(orzo_VectorCount(device_->contexts), 0u);
  EXPECT_LE(device_->memory.allocator->used_blocks, used_before) << "the context's block and record went back";
}

TEST_F(ContextTest, ContextLeftAliveIsDestroyedWithTheDevice) {
  ASSERT_NE(Headless(), nullptr) << Log();
  full_ = nullptr;  // the device's shutdown tears it down (with a warning), leaving nothing behind
  orzo_DestroyDevice(Release());
  std::string out = testing::internal::GetCapturedStdout();
  capturing_ = false;
  EXPECT_NE(out.find("A context was still alive at device shutdown"), std::string::npos) << out;
  EXPECT_EQ(out.find("still used memory blocks"), std::string::npos) << out;
  EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;
}

TEST_F(ContextTest, ScratchArenaThatGrewIsOneBlockOfTheTotalWhenItsFrameBeginsAgain) {
  orzo_context_create_info info = Info();
  info.frame_graph_allocation_size = 256u << 10;
  info.context_memory_size = 8u << 20;
  orzo_context *context = Headless(info);
  ASSERT_NE(context, nullptr) << Log();

  ASSERT_EQ(orzo_BeginFrame(context), 1);
  orzo_linear_arena *arena = orzo_GetFrameArena(context);
  ASSERT_EQ(arena, &context->frame_arenas[1]);
  // 256 KiB first, then blocks of 512 KiB and 1 MiB for the two requests.
  ASSERT_NE(orzo__linear_allocate(arena, 200u << 10), nullptr);
  ASSERT_NE(orzo__linear_allocate(arena, 300u << 10), nullptr);
  ASSERT_NE(orzo__linear_allocate(arena, 600u << 10), nullptr);
  ASSERT_NE(arena->next, nullptr);
  ASSERT_NE(arena->next->next, nullptr);
  EXPECT_EQ(arena->capacity + arena->next->capacity + arena->next->next->capacity, uint64_t(1792) << 10);
  EXPECT_EQ(orzo_EndFrame(context, nullptr), 1);

  ASSERT_EQ(orzo_BeginFrame(context), 1);  // frame 0: its arena is untouched
  EXPECT_EQ(context->frame_arenas[0].capacity, uint64_t(256) << 10);
  EXPECT_EQ(orzo_EndFrame(context, nullptr), 1);

  ASSERT_EQ(orzo_BeginFrame(context), 1);  // frame 1 again: one block of 1.75 MiB, empty
  EXPECT_EQ(arena->next, nullptr);
  EXPECT_EQ(arena->capacity, uint64_t(1792) << 10);
  EXPECT_EQ(arena->used, 0u);
  EXPECT_NE(orzo__linear_allocate(arena, 1700u << 10), nullptr) << "the whole total is usable at once";
  EXPECT_EQ(arena->next, nullptr);
  EXPECT_EQ(orzo_EndFrame(context, nullptr), 1);

  ASSERT_EQ(orzo_BeginFrame(context), 1);
  ASSERT_EQ(orzo_BeginFrame(context), 1);  // a single block is only emptied
  EXPECT_EQ(arena->capacity, uint64_t(1792) << 10);
  EXPECT_EQ(arena->used, 0u);
}

TEST_F(ContextTest, FrameFenceThatIsNeverReachedFailsTheFrameAfterTheTimeOut) {
  orzo_context_create_info info = Info();
  info.fence_wait_slice_ms = 5;
  info.fence_timeout_ms = 40;
  orzo_context *context = Headless(info);
  ASSERT_NE(context, nullptr) << Log();

  PretendFrameInFlight(context, 1);
  EXPECT_EQ(orzo_BeginFrame(context), 0);
  EXPECT_EQ(orzo_FrameFailed(context), 1);
  EXPECT_EQ(context->flags & ORZO_CONTEXT_INSIDE_FRAME, 0u);
  // The next call waits on the other frame in flight, which has nothing
  // pending.
  EXPECT_EQ(orzo_BeginFrame(context), 1);
  EXPECT_EQ(orzo_CurrentFrameInFlight(context), 0u);
  EXPECT_EQ(orzo_FrameFailed(context), 0);
  EXPECT_EQ(orzo_EndFrame(context, nullptr), 1);

  // A host callback decides instead of the time-out: it is called once per
  // expired slice with a growing retry count.
  struct Calls {
    uint32_t count = 0;
    uint32_t last_retry = 0;
  } calls;
  orzo_SetFenceWaitCallback(
      context,
      [](uint32_t, uint32_t retry, void *user) {
        auto *c = (Calls *)user;
        c->count += 1;
        c->last_retry = retry;
        return retry < 3 ? 1 : 0;
      },
      &calls);
  EXPECT_EQ(orzo_BeginFrame(context), 0);  // frame 1, still pending
  EXPECT_EQ(calls.count, 4u);
  EXPECT_EQ(calls.last_retry, 3u);

  // Once the frame completes, its slot is usable again.
  SignalFromHost(context, &context->frame_timelines[1], context->frame_timelines[1].value);
  orzo_SetFenceWaitCallback(context, nullptr, nullptr);
  EXPECT_EQ(orzo_BeginFrame(context), 1);  // frame 0
  EXPECT_EQ(orzo_EndFrame(context, nullptr), 1);
  EXPECT_EQ(orzo_BeginFrame(context), 1);  // frame 1: reached now
  EXPECT_EQ(orzo_CurrentFrameInFlight(context), 1u);
  EXPECT_EQ(context->pending_fence[1], nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(out, "Fence wait timed out."), 2u) << out;
  testing::internal::CaptureStdout();
}

TEST_F(ContextTest, DeferredReleaseWaitsForTheFramesThatMayStillUseTheObject) {
  orzo_context_create_info info = Info();
  info.fence_timeout_ms = 30;  // how long a release pass waits for a frame
  orzo_context *context = Headless(info);
  ASSERT_NE(context, nullptr) << Log();

  // A frame was submitted and is still running when the program lets go of
  // an object that frame draws with.
  PretendFrameInFlight(context, 0);
  orzo_execution_timeline *object = orzo_CreateExecutionTimeline(device_);
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(device_->live_execution_timelines, 1);
  orzo_FreeExecutionTimeline(object);  // device counter 0

  orzo_UpdateDevice(device_);  // 1
  orzo_UpdateDevice(device_);  // 2: two updates later, but the frame is not done
  EXPECT_EQ(device_->live_execution_timelines, 1) << "released under a frame in flight";
  orzo_UpdateDevice(device_);  // 3
  orzo_UpdateDevice(device_);  // 4: still not done
  EXPECT_EQ(device_->live_execution_timelines, 1);
  EXPECT_NE(Log().find("A frame in flight did not finish"), std::string::npos);

  SignalFromHost(context, &context->frame_timelines[0], context->frame_timelines[0].value);
  orzo_UpdateDevice(device_);
  orzo_UpdateDevice(device_);
  EXPECT_EQ(device_->live_execution_timelines, 0) << "released once the frame completed";

  // Objects freed after that frame completed keep the plain counter rule.
  orzo_execution_timeline *later = orzo_CreateExecutionTimeline(device_);
  ASSERT_NE(later, nullptr);
  orzo_FreeExecutionTimeline(later);
  orzo_UpdateDevice(device_);
  EXPECT_EQ(device_->live_execution_timelines, 1);
  orzo_UpdateDevice(device_);
  EXPECT_EQ(device_->live_execution_timelines, 0);
  context->pending_fence[0] = nullptr;
}

TEST(ScreenRay, UnprojectsThroughTheInverseMatrices) {
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float view[16];
  std::memcpy(view, identity, sizeof view);
  view[14] = -5.0f;  // the camera 5 units behind the origin
  struct Case {
    float x, y;
    const float *view;
    float want[3];
  };
  const Case cases[] = {
      {400, 300, identity, {0.0f, 0.0f, -1.0f}},
      {0, 0, identity, {-1.0f, -1.0f, -1.0f}},
      {800, 600, identity, {1.0f, 1.0f, -1.0f}},
      {600, 150, view, {0.5f, -0.5f, 4.0f}},
  };
  for (const Case &c : cases) {
    float out[3] = {};
    orzo_ScreenRay(out, c.x, c.y, 800, 600, identity, c.view);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.want[i], 1e-6f) << c.x << "," << c.y << " [" << i << "]";
  }
  // With a perspective projection the point lies on the near side of the
  // camera and is not divided by w.
  float projection[16];
  orzo_Perspective(projection, 1.0f, 800.0f / 600.0f, 0.1f, 100.0f);
  float out[3];
  orzo_ScreenRay(out, 400, 300, 800, 600, projection, identity);
  EXPECT_NEAR(out[0], 0.0f, 1e-6f);
  EXPECT_NEAR(out[1], 0.0f, 1e-6f);
  EXPECT_NEAR(out[2], -1.0f, 1e-6f);
}

}  // namespace

namespace {

TEST_F(ContextTest, OverlayAndTimestampsAreSetUpWhenAskedForAndGoWithTheContext) {
  orzo_context *context = Headless(Info(ORZO_CONTEXT_INFO_DEBUG_OVERLAY | ORZO_CONTEXT_INFO_GPU_TIMESTAMPS));
  ASSERT_NE(context, nullptr) << Log();
  EXPECT_NE(context->flags & ORZO_CONTEXT_DEBUG_OVERLAY, 0u);
  EXPECT_NE(context->flags & ORZO_CONTEXT_GPU_TIMESTAMPS, 0u);
  ASSERT_NE(context->timestamps, nullptr);
  EXPECT_EQ(context->timestamps->capacity, 512u);
  for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f) {
    ASSERT_NE(context->overlay_vertices[f], nullptr);
    EXPECT_GE(context->overlay_vertices[f]->size, uint64_t(2) << 20);
    ASSERT_NE(context->overlay_indexes[f], nullptr);
    EXPECT_GE(context->overlay_indexes[f]->size, uint64_t(4) << 20);
  }
  orzo_pipeline_template *t = context->overlay_template;
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->name, "Debug Overlay Pipeline");
  ASSERT_EQ(orzo_VectorCount(t->bindings), 1u);
  EXPECT_EQ(t->bindings[0].stride, 24u);
  ASSERT_EQ(orzo_VectorCount(t->attributes), 4u);
  const uint32_t formats[4] = {VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM,
                               VK_FORMAT_R32_UINT};
  const uint32_t offsets[4] = {0, 8, 16, 20};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t->attributes[i].location, i);
    EXPECT_EQ(t->attributes[i].format, formats[i]);
    EXPECT_EQ(t->attributes[i].offset, offsets[i]);
  }
  EXPECT_EQ(t->blend.source_colour, uint32_t(VK_BLEND_FACTOR_SRC_ALPHA));
  EXPECT_EQ(t->blend.destination_colour, uint32_t(VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA));
  // The overlay pipeline builds for a swapchain format.
  orzo_command_list list{};
  list.struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_COMMAND_LIST);
  list.context = context;
  list.device = device_;
  list.render_state.colour_attachment_count = 1;
  list.render_state.colour_formats[0] = VK_FORMAT_B8G8R8A8_UNORM;
  EXPECT_NE(orzo_GetPipeline(t, &list), nullptr) << Log();
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(orzo_BeginFrame(context), 1);
    ASSERT_EQ(orzo_EndFrame(context, nullptr), 1);
  }
}

}  // namespace

namespace {

TEST_F(ContextTest, FrameCommandBuffersAreHandedOutAndComeBackWithTheirFrame) {
  orzo_context *context = Headless();
  ASSERT_NE(context, nullptr) << Log();
  ASSERT_GE(context->queue_count, 1u);
  orzo_context_queue *queue = &context->queues[context->role_queue[0]];
  auto acquire =
      orzo__device_op<orzo_vk_acquire_frame_command_buffer_fn>(device_, ORZO_SLOT_ACQUIRE_FRAME_COMMAND_BUFFER);
  ASSERT_NE(acquire, nullptr);
  orzo_vk_command_list_record record{};
  orzo_command_list list{};
  list.struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_COMMAND_LIST);
  list.context = context;
  list.device = device_;
  list.backend = &record;

  ASSERT_EQ(orzo_BeginFrame(context), 1);  // frame 1
  uint32_t f = context->frame_in_flight;
  std::vector<VkCommandBuffer> handed;
  for (int i = 0; i < 12; ++i) {  // ten made with the queue, two more on demand
    ASSERT_EQ(acquire(&list, queue), 1);
    ASSERT_NE(record.command_buffer, VK_NULL_HANDLE);
    EXPECT_EQ(std::count(handed.begin(), handed.end(), record.command_buffer), 0) << i;
    handed.push_back(record.command_buffer);
  }
  EXPECT_EQ(orzo_VectorCount(queue->backend->buffers[f]), 12u);
  EXPECT_EQ(orzo_EndFrame(context, nullptr), 1);
  ASSERT_EQ(orzo_BeginFrame(context), 1);  // frame 0: its own buffers
  ASSERT_EQ(acquire(&list, queue), 1);
  EXPECT_EQ(std::count(handed.begin(), handed.end(), record.command_buffer), 0);
  EXPECT_EQ(orzo_EndFrame(context, nullptr), 1);
  ASSERT_EQ(orzo_BeginFrame(context), 1);  // frame 1 again: from the first
  EXPECT_EQ(queue->buffers_used, 0u);
  ASSERT_EQ(acquire(&list, queue), 1);
  EXPECT_EQ(record.command_buffer, handed[0]);
  EXPECT_EQ(orzo_EndFrame(context, nullptr), 1);
}

}  // namespace

namespace {

TEST_F(ContextTest, CreationNeedsAWindowOrTheHeadlessFlag) {
  ASSERT_NE(MakeWindowed(), nullptr);
  orzo_context_create_info info = Info();
  orzo_window_info none{};
  EXPECT_EQ(orzo_CreateContext(device_, &none, &info), nullptr);
  EXPECT_EQ(orzo_CreateContext(device_, nullptr, &info), nullptr);
  EXPECT_EQ(orzo_CreateContext(nullptr, &none, &info), nullptr);
  EXPECT_EQ(orzo_CreateHeadlessContext(device_, nullptr), nullptr);
  EXPECT_EQ(orzo_VectorCount(device_->contexts), 0u);
  // Nothing to do for what is not a context.
  orzo_DestroyContext(nullptr);
  EXPECT_EQ(orzo_BeginFrame(nullptr), 0);
  EXPECT_EQ(orzo_EndFrame(nullptr, nullptr), 0);
}

TEST(ContextGetters, ExtentScaleAndSizesOfTheSwapchain) {
  orzo_context context{};
  context.memory.struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_CONTEXT);
  context.window_extent_width = 1920;
  context.window_extent_height = 1080;
  context.framebuffer_scale = 2.0f;
  EXPECT_EQ(orzo_GetWindowExtent(&context), 0x0000043800000780ull);
  EXPECT_EQ(orzo_ScreenWidth(&context), 1920u);
  EXPECT_FLOAT_EQ(orzo_ScreenHeightf(&context), 1080.0f);
  EXPECT_FLOAT_EQ(orzo_CurrentSwapchainScale(&context), 2.0f);
  orzo_DirtySwapchain(&context);
  EXPECT_NE(context.flags & ORZO_CONTEXT_SWAPCHAIN_DIRTY, 0u);
  EXPECT_EQ(orzo_GetWindowExtent(nullptr), 0u);
  EXPECT_EQ(orzo_GetContext(nullptr), nullptr);
}

}  // namespace
