// The frame loop of a windowed context under Xvfb on lavapipe with the
// validation layer: blank frames presented frame after frame, the swapchain
// rebuilt on a resize and on orzo_DirtySwapchain (which toggles vsync),
// deferred releases with frames in flight, and how the frame reports acquire
// and present results that are not success.
#include <gtest/gtest.h>

#include <string>

#include "context_fixture.h"
#include "frame_graph/frame_graph_internal.h"
#include "orzo/frame_graph.h"

namespace {

// Stand-ins for the acquire and present slots that report a chosen result.
VkResult g_acquire_result = VK_SUCCESS;
int FakeAcquire(orzo_swapchain *swapchain) {
  swapchain->context->device->backend->last_result = g_acquire_result;
  return g_acquire_result == VK_ERROR_OUT_OF_DATE_KHR ? ORZO_ACQUIRE_OUT_OF_DATE : ORZO_ACQUIRE_FAILED;
}
orzo_vk_present_fn g_real_present = nullptr;
int FailingPresent(orzo_context *context, orzo_queue_slot *queue) {
  // The real present waits on the frame's semaphore; then the surface is
  // reported lost.
  g_real_present(context, queue);
  context->device->backend->last_result = VK_ERROR_SURFACE_LOST_KHR;
  return -1;
}

class FramesTest : public ContextTest {
 protected:
  // One iteration of the program's main loop; the result of orzo_EndFrame,
  // or -1 when the frame was skipped.
  int Frame(orzo_context *context) {
    LeakCheckPause pause;
    orzo_UpdateDevice(device_);
    if (!orzo_BeginFrame(context)) return -1;
    return orzo_EndFrame(context, nullptr);
  }
  uint64_t Submitted(orzo_context *context) const {
    return context->frame_timelines[0].value + context->frame_timelines[1].value;
  }
};

TEST_F(FramesTest, BlankFramesArePresentedFrameAfterFrame) {
  orzo_context *context = Windowed(320, 200);
  ASSERT_NE(context, nullptr) << Log();
  ASSERT_NE(context->swapchain, nullptr);
  EXPECT_EQ(orzo_ScreenWidth(context), 320u);
  EXPECT_EQ(orzo_ScreenHeight(context), 200u);
  EXPECT_EQ(orzo_GetWindowExtent(context), (uint64_t(200) << 32) | 320u);
  EXPECT_FLOAT_EQ(orzo_CurrentSwapchainScale(context), 1.0f);
  EXPECT_EQ(orzo_WindowHandle(context), window_.window);

  {
    LeakCheckPause pause;
    ASSERT_EQ(orzo_BeginFrame(context), 1);
  }
  EXPECT_EQ(orzo_CurrentFrameInFlight(context), 1u);
  EXPECT_NE(context->flags & ORZO_CONTEXT_IMAGE_ACQUIRED, 0u);
  {
    LeakCheckPause pause;
    ASSERT_EQ(orzo_EndFrame(context, nullptr), 1);
  }
  EXPECT_EQ(context->frame_timelines[1].value, 1u) << "the blank frame signalled its fence";
  EXPECT_EQ(context->pending_fence[1], &context->frame_timelines[1]);

  // A frame begun twice: the first is ended (presented blank) before the
  // second acquires.
  {
    LeakCheckPause pause;
    ASSERT_EQ(orzo_BeginFrame(context), 1);
    ASSERT_EQ(orzo_BeginFrame(context), 1);
    ASSERT_EQ(orzo_EndFrame(context, nullptr), 1);
  }
  EXPECT_NE(Log().find("orzo_BeginFrame without orzo_EndFrame"), std::string::npos);
  EXPECT_EQ(Submitted(context), 3u);

  int presented = 0;
  for (int i = 0; i < 100; ++i) presented += Frame(context) == 1;
  EXPECT_EQ(presented, 100);
  EXPECT_EQ(Submitted(context), 103u);
  EXPECT_EQ(orzo_FrameFailed(context), 0);
  EXPECT_EQ(ValidationMessages(), "");
  // Every queue slot is back after the frame.
  for (uint32_t q = 0; q < context->queue_count; ++q) EXPECT_EQ(context->queues[q].slot, nullptr);
}

TEST_F(FramesTest, DirtySwapchainTogglesVsyncAndAResizeRebuilds) {
  orzo_context *context = Windowed(300, 220, Info(ORZO_CONTEXT_INFO_VSYNC));
  ASSERT_NE(context, nullptr) << Log();
  ASSERT_NE(context->flags & ORZO_CONTEXT_VSYNC, 0u);
  EXPECT_EQ(context->swapchain->backend->present_mode, VK_PRESENT_MODE_FIFO_KHR);
  ASSERT_EQ(Frame(context), 1);

  orzo_DirtySwapchain(context);
  ASSERT_EQ(Frame(context), 1);  // presents, then rebuilds with vsync off
  EXPECT_EQ(context->flags & (ORZO_CONTEXT_VSYNC | ORZO_CONTEXT_SWAPCHAIN_DIRTY), 0u);
  uint32_t count = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(device_->backend->physical_device, context->surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(device_->backend->physical_device, context->surface, &count, modes.data());
  EXPECT_EQ(context->swapchain->backend->present_mode, orzo__vk_choose_present_mode(0, modes.data(), count));
  EXPECT_NE(context->swapchain->flags & ORZO_SWAPCHAIN_REBUILT, 0u);
  ASSERT_EQ(Frame(context), 1);
  EXPECT_EQ(context->swapchain->flags & ORZO_SWAPCHAIN_REBUILT, 0u) << "cleared by the next acquire";
  orzo_DirtySwapchain(context);
  ASSERT_EQ(Frame(context), 1);
  EXPECT_NE(context->flags & ORZO_CONTEXT_VSYNC, 0u);
  EXPECT_EQ(context->swapchain->backend->present_mode, VK_PRESENT_MODE_FIFO_KHR);

  glfwSetWindowSize(window_.window, 420, 260);
  PumpEvents();
  for (int i = 0; i < 8 && orzo_ScreenWidth(context) != 420; ++i) Frame(context);
  EXPECT_EQ(orzo_ScreenWidth(context), 420u);
  EXPECT_EQ(orzo_ScreenHeight(context), 260u);
  ASSERT_EQ(Frame(context), 1);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(FramesTest, DeferredReleasesStaySilentWithFramesInFlight) {
  orzo_context *context = Windowed(256, 160);
  ASSERT_NE(context, nullptr) << Log();
  for (int i = 0; i < 60; ++i) {
    orzo_execution_timeline *timeline = orzo_CreateExecutionTimeline(device_);
    ASSERT_NE(timeline, nullptr);
    orzo_FreeExecutionTimeline(timeline);
    ASSERT_EQ(Frame(context), 1);
    // Only what was freed in the last two device frames may be alive.
    EXPECT_LE(device_->live_execution_timelines, 2);
  }
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(FramesTest, AcquireResultsSkipRebuildOrFailTheFrame) {
  orzo_context *context = Windowed(240, 180);
  ASSERT_NE(context, nullptr) << Log();
  ASSERT_EQ(Frame(context), 1);
  orzo_platform_fn real_acquire = device_->platform->slots[ORZO_SLOT_ACQUIRE_NEXT_IMAGE];
  orzo__set_slot(device_->platform, ORZO_SLOT_ACQUIRE_NEXT_IMAGE, &FakeAcquire);

  struct Case {
    VkResult result;
    bool failed;  // orzo_FrameFailed afterwards
    bool rebuilt;  // a new swapchain
  };
  const Case cases[] = {
      {VK_TIMEOUT, false, false},  // no image within the time-out: skipped
      {VK_NOT_READY, false, false},
      {VK_ERROR_OUT_OF_DATE_KHR, false, true},  // rebuilt, skipped
      {VK_ERROR_SURFACE_LOST_KHR, true, false},
      {VK_ERROR_DEVICE_LOST, true, false},
  };
  for (const Case &c : cases) {
    g_acquire_result = c.result;
    orzo_swapchain *before = context->swapchain;
    uint64_t submitted = Submitted(context);
    EXPECT_EQ(Frame(context), -1) << c.result;
    EXPECT_EQ(orzo_FrameFailed(context), c.failed ? 1 : 0) << c.result;
    EXPECT_EQ(context->flags & ORZO_CONTEXT_IMAGE_ACQUIRED, 0u) << c.result;
    EXPECT_EQ(Submitted(context), submitted) << "nothing waits on an image that was not acquired";
    ASSERT_NE(context->swapchain, nullptr);
    EXPECT_EQ((context->swapchain->flags & ORZO_SWAPCHAIN_REBUILT) != 0, c.rebuilt) << c.result;
    if (!c.rebuilt) {
      EXPECT_EQ(context->swapchain, before);
    }
    context->swapchain->flags &= ~ORZO_SWAPCHAIN_REBUILT;
  }
  EXPECT_NE(context->flags & ORZO_CONTEXT_DEVICE_LOST, 0u);
  context->flags &= ~ORZO_CONTEXT_DEVICE_LOST;

  device_->platform->slots[ORZO_SLOT_ACQUIRE_NEXT_IMAGE] = real_acquire;
  ASSERT_EQ(Frame(context), 1) << "the loop goes on once images come again";

  // A present that reports a lost surface fails the frame; it is not
  // rebuilt as if it were out of date.
  orzo_platform_fn real_present = device_->platform->slots[ORZO_SLOT_PRESENT];
  g_real_present = (orzo_vk_present_fn)real_present;
  orzo__set_slot(device_->platform, ORZO_SLOT_PRESENT, &FailingPresent);
  EXPECT_EQ(Frame(context), 0);
  EXPECT_EQ(orzo_FrameFailed(context), 1);
  EXPECT_EQ(context->swapchain->flags & ORZO_SWAPCHAIN_REBUILT, 0u);
  device_->platform->slots[ORZO_SLOT_PRESENT] = real_present;
  ASSERT_EQ(Frame(context), 1);
  EXPECT_EQ(orzo_FrameFailed(context), 0);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(FramesTest, AContextLeftWithoutASwapchainMakesANewOne) {
  orzo_context *context = Windowed(200, 150);
  ASSERT_NE(context, nullptr) << Log();
  ASSERT_EQ(Frame(context), 1);
  // As after a rebuild that failed.
  orzo_WaitForIdleDevice(device_);
  orzo__destroy_swapchain(context->swapchain);
  ASSERT_EQ(context->swapchain, nullptr);
  EXPECT_EQ(Frame(context), -1) << "skipped while the swapchain is made again";
  ASSERT_NE(context->swapchain, nullptr);
  EXPECT_EQ(context->swapchain->width, 200u);
  EXPECT_EQ(Frame(context), 1);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(FramesTest, AGraphThatIsNotRunnableExecutesNothingAndABlankFrameIsPresented) {
  orzo_context *context = Windowed(160, 120);
  ASSERT_NE(context, nullptr) << Log();
  // A graph whose compilation failed (a swapchain that nothing writes):
  // the frame still presents.
  ASSERT_EQ(orzo_BeginFrameGraph(context, "unwritten", nullptr), 1);
  orzo_ImportSwapchainResource();
  orzo_buffer_resource_info info{0, 0, 256};
  orzo_resource_node *data = orzo_AddTransientBufferResource("data", &info);
  orzo_FlagResourceEssential(data);
  orzo_BeginComputePass("fill");
  orzo_ConnectOutput(data);
  orzo_SetPassTask([](orzo_command_list *, void *) {}, nullptr);
  testing::internal::CaptureStderr();
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph) & ORZO_GRAPH_STATUS_INVALID, uint32_t(ORZO_GRAPH_STATUS_INVALID));
  for (int i = 0; i < 3; ++i) {
    LeakCheckPause pause;
    uint64_t before = Submitted(context);
    orzo_UpdateDevice(device_);
    ASSERT_EQ(orzo_BeginFrame(context), 1);
    EXPECT_EQ(orzo_EndFrame(context, graph), 1);
    EXPECT_EQ(Submitted(context), before + 1) << "the blank frame";
    EXPECT_EQ(context->flags & ORZO_CONTEXT_SUBMITTED, 0u);
  }
  orzo__destroy_frame_graph(graph);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(FramesTest, AGraphThatDoesNotImportTheSwapchainStillPresentsTheAcquiredImage) {
  orzo_context *context = Windowed(160, 120);
  ASSERT_NE(context, nullptr) << Log();
  // Frame after frame a graph of compute work only: the image acquired for
  // the frame is still presented (blank), so its acquire semaphore is
  // waited on before the next acquire of that frame slot.
  for (int i = 0; i < 6; ++i) {
    LeakCheckPause pause;
    orzo_UpdateDevice(device_);
    ASSERT_EQ(orzo_BeginFrame(context), 1);
    ASSERT_EQ(orzo_BeginFrameGraph(context, "compute only", nullptr), 1);
    orzo_buffer_resource_info info{0, 0, 256};
    orzo_resource_node *data = orzo_AddTransientBufferResource("data", &info);
    orzo_FlagResourceEssential(data);
    orzo_BeginComputePass("fill");
    orzo_ConnectOutput(data);
    orzo_SetPassTask([](orzo_command_list *, void *) {}, nullptr);
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    uint64_t before = Submitted(context);
    uint32_t image = context->swapchain->current_image;
    EXPECT_EQ(orzo_EndFrame(context, graph), 1);
    EXPECT_NE(context->flags & ORZO_CONTEXT_SUBMITTED, 0u) << "the graph ran";
    EXPECT_EQ(Submitted(context), before + 2) << "the graph's work and the blank frame of image " << image;
  }
  {
    LeakCheckPause pause;
    orzo_WaitForIdleDevice(device_);
  }
  EXPECT_EQ(orzo_FrameFailed(context), 0);
  EXPECT_EQ(ValidationMessages(), "");
}

}  // namespace
