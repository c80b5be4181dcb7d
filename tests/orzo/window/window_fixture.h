// Test helper: real windows on the X server of DISPLAY (Xvfb in CI), devices
// with the window library's instance extensions, a windowed context, and a
// frame that clears the acquired image and presents it.
#pragma once

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../device/device_fixture.h"
#include "support/leak_check_pause.h"
#include "vulkan/swapchain_internal.h"
#include "window/window_internal.h"

// True when GLFW can open the display. Asked once per process; GLFW is
// terminated when the program ends.
inline bool DisplayAvailable() {
  static const bool available = [] {
    // Lavapipe and the validation layer keep window-system state in
    // their globals for the life of the process (caches of display
    // connections and surfaces). They stay loaded, so that the leak
    // checker still sees those blocks after the loader unloads them.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);
    if (glfwInit() != GLFW_TRUE) return false;
    std::atexit([] { glfwTerminate(); });
    return true;
  }();
  return available;
}

#define SKIP_WITHOUT_DISPLAY()                                                                       \
  do {                                                                                               \
    if (!DisplayAvailable())                                                                         \
      GTEST_SKIP() << "no X display can be opened (DISPLAY unset or no server); run under xvfb-run"; \
  } while (0)

// Lets the X server and GLFW settle after a window change.
inline void PumpEvents(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) glfwPollEvents();
}

// A device whose instance has the window library's extensions, validation on
// and its messages kept in the table; windows and a context made on it are
// destroyed before it.
class WindowTest : public DeviceTest {
 protected:
  static constexpr uint32_t kValidation =
      ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_PRINT_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION;

  void SetUp() override {
    // First, so that the driver is kept loaded from the first instance on.
    SKIP_WITHOUT_DISPLAY();
    DeviceTest::SetUp();
  }
  void TearDown() override {
    if (context_) orzo__destroy_window_context(context_);
    context_ = nullptr;
    orzo_implglfw_DestroyWindowInfo(&window_);
    DeviceTest::TearDown();
  }

  orzo_device *MakeWindowed(uint32_t flags = kValidation) {
    uint32_t count = 0;
    const char **names = orzo_implglfw_RequiredInstanceExtensions(&count);
    if (!names) return nullptr;
    orzo_device_builder *builder = orzo_BeginVulkanDevice(flags);
    if (!builder) return nullptr;
    orzo_AddDeviceBuilderExtensions(builder, names, count);
    orzo_DeviceBuilderSetLogPath(builder, folder_.path().c_str());
    orzo_SetDeviceBuilderMemoryPoolSize(builder, 32ull << 20);
    device_ = EndDeviceBuilderPaused(builder);
    return device_;
  }

  // Window and context of the asked size on a windowed device.
  orzo_context *MakeContext(uint32_t width, uint32_t height, int vsync = 1,
                            uint32_t preferred = ORZO_DEFAULT_SWAPCHAIN_FORMAT, int32_t x = 10, int32_t y = 60) {
    if (!device_ && !MakeWindowed()) return nullptr;
    window_ = orzo_implglfw_CreateWindow(x, y, width, height, 0, "Orzo Window Test");
    if (!window_.window) return nullptr;
    PumpEvents();
    context_ = orzo__create_window_context(device_, &window_, "Orzo Window Test", vsync, preferred, 1u << 20);
    return context_;
  }

  // The validation messages the device kept.
  std::string ValidationMessages() const { return DeviceValidationMessages(device_); }

  orzo_window_info window_{};
  orzo_context *context_ = nullptr;
};

// Leak checking: see support/leak_check_pause.h (frame loops run paused).

// Records and submits one frame on a context: acquire, clear the image with a
// dynamic-rendering pass, move it to the present layout, present; rebuilds
// the swapchain by the rules when acquire or present ask for it.
class FrameLoop {
 public:
  explicit FrameLoop(orzo_context *context) : context_(context) {
    LeakCheckPause pause;
    VkDevice device = context->device->backend->device;
    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = context->graphics_family;
    vkCreateCommandPool(device, &pool, nullptr, &pool_);
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = pool_;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    vkAllocateCommandBuffers(device, &alloc, &commands_);
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    vkCreateFence(device, &fence, nullptr, &fence_);
  }
  ~FrameLoop() {
    VkDevice device = context_->device->backend->device;
    vkDeviceWaitIdle(device);
    vkFreeCommandBuffers(device, pool_, 1, &commands_);
    vkDestroyFence(device, fence_, nullptr);
    vkDestroyCommandPool(device, pool_, nullptr);
  }

  // One frame; false when a Vulkan call failed. Rebuilds are counted.
  bool Frame(VkClearColorValue colour) {
    LeakCheckPause pause;
    orzo_device *device = context_->device;
    ++context_->frame_counter;
    context_->frame_in_flight = context_->frame_counter & 1;
    auto acquire = orzo__device_op<orzo_vk_acquire_next_image_fn>(device, ORZO_SLOT_ACQUIRE_NEXT_IMAGE);
    int acquired = acquire(context_->swapchain);
    if (acquired == ORZO_ACQUIRE_FAILED) return false;
    if (acquired == ORZO_ACQUIRE_OUT_OF_DATE) {
      ++rebuilds;
      return orzo__rebuild_swapchain(context_) != 0;
    }
    context_->swapchain->flags &= ~ORZO_SWAPCHAIN_REBUILT;
    orzo_swapchain *swapchain = context_->swapchain;
    uint32_t image = swapchain->current_image;

    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands_, &begin);
    Barrier(swapchain->images[image].image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0,
            VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    VkRenderingAttachmentInfo attachment{};
    attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    attachment.imageView = swapchain->views[image];
    attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.clearValue.color = colour;
    VkRenderingInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    rendering.renderArea = {{0, 0}, {swapchain->width, swapchain->height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
    device->backend->cmd_begin_rendering(commands_, &rendering);
    device->backend->cmd_end_rendering(commands_);
    Barrier(swapchain->images[image].image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
            VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    vkEndCommandBuffer(commands_);

    auto acquire_semaphore =
        orzo__device_op<orzo_vk_swapchain_acquire_semaphore_fn>(device, ORZO_SLOT_SWAPCHAIN_ACQUIRE_SEMAPHORE);
    auto render_semaphore =
        orzo__device_op<orzo_vk_swapchain_render_semaphore_fn>(device, ORZO_SLOT_SWAPCHAIN_RENDER_SEMAPHORE);
    VkSemaphore wait = acquire_semaphore(swapchain, context_->frame_in_flight);
    VkSemaphore signal = render_semaphore(swapchain, image);
    VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &wait;
    submit.pWaitDstStageMask = &stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands_;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &signal;
    if (vkQueueSubmit(context_->graphics_queue->queue, 1, &submit, fence_) != VK_SUCCESS) return false;
    ++presented;
    auto present = orzo__device_op<orzo_vk_present_fn>(device, ORZO_SLOT_PRESENT);
    int keep = present(context_, context_->graphics_queue);
    VkDevice vk = device->backend->device;
    vkWaitForFences(vk, 1, &fence_, VK_TRUE, UINT64_MAX);
    vkResetFences(vk, 1, &fence_);
    vkResetCommandBuffer(commands_, 0);
    if (keep < 0) return false;
    if (!keep) {
      ++rebuilds;
      return orzo__rebuild_swapchain(context_) != 0;
    }
    return true;
  }

  int rebuilds = 0;
  int presented = 0;

 private:
  void Barrier(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src_access, VkAccessFlags dst_access,
               VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier2 barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    barrier.srcAccessMask = src_access;
    barrier.dstStageMask =
        dst_stage == VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT ? VK_PIPELINE_STAGE_2_NONE : VkPipelineStageFlags2(dst_stage);
    barrier.dstAccessMask = dst_access;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo dependency{};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    context_->device->backend->cmd_pipeline_barrier2(commands_, &dependency);
  }

  orzo_context *context_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
};
