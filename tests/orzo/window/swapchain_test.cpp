// Swapchain: the surface-format fallback order, present mode, image count,
// composite alpha and extent rules; and on a real window (lavapipe with
// validation) creation, frames acquired and presented, the rebuild rules on a
// resize and on a dirty context, a read-back of the presented image, and a
// clean teardown.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "window_fixture.h"
#include "support/window_pixels.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace {

// The single non-sRGB colour space used in the format tests. Its numeric value, 1000104002,
// reappears in the expected text of the critical fallback message below.
constexpr VkColorSpaceKHR kSrgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
constexpr VkColorSpaceKHR kOther = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;

// ---------------------------------------------------------------------------
// Choices over what a surface reports

TEST(SurfaceFormat, FallbackOrder) {
  // `preferred` is a raw VkFormat number, as the context stores it: 37 is R8G8B8A8_UNORM, 43
  // R8G8B8A8_SRGB, 44 B8G8R8A8_UNORM and 50 B8G8R8A8_SRGB. 0 is VK_FORMAT_UNDEFINED and stands for
  // no preference.
  struct Case {
    const char *what;
    uint32_t preferred;
    std::vector<VkSurfaceFormatKHR> offered;
    VkSurfaceFormatKHR want;
  };
  // Most rows put the wanted format second, so that a chooser returning the first entry would
  // fail. In the third row format 44 is offered, but with kOther, so it does not count as the
  // preference and the search moves on to R8G8B8A8_SRGB. In the last row nothing matches, and the
  // first entry wins although the second one has the sRGB colour space.
  const Case cases[] = {
      {"single UNDEFINED", 44, {{VK_FORMAT_UNDEFINED, kSrgb}}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
      {"exact preference",
       44,
       {{VK_FORMAT_B8G8R8A8_SRGB, kSrgb}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
       {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
      {"preference needs the sRGB colour space",
       44,
       {{VK_FORMAT_B8G8R8A8_UNORM, kOther}, {VK_FORMAT_R8G8B8A8_SRGB, kSrgb}},
       {VK_FORMAT_R8G8B8A8_SRGB, kSrgb}},
      {"only B8G8R8A8_SRGB", 44, {{VK_FORMAT_B8G8R8A8_SRGB, kSrgb}}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
      {"no preference means B8G8R8A8_SRGB",
       0,
       {{VK_FORMAT_B8G8R8A8_UNORM, kSrgb}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
       {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
      {"B8G8R8A8_SRGB before R8G8B8A8_SRGB",
       37,
       {{VK_FORMAT_R8G8B8A8_SRGB, kSrgb}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
       {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
      {"UNORM when no sRGB format",
       43,
       {{VK_FORMAT_R8G8B8A8_UNORM, kSrgb}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
       {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
      {"R8G8B8A8_UNORM last of the four",
       50,
       {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, kSrgb}, {VK_FORMAT_R8G8B8A8_UNORM, kSrgb}},
       {VK_FORMAT_R8G8B8A8_UNORM, kSrgb}},
      {"critical fallback: the first format",
       50,
       {{VK_FORMAT_R16G16B16A16_SFLOAT, kOther}, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, kSrgb}},
       {VK_FORMAT_R16G16B16A16_SFLOAT, kOther}},
  };
  for (const Case &c : cases) {
    // A fresh zeroed context for each row keeps the rows independent. Its device pointer stays
    // null, so the choice has to work without a device to log through.
    orzo_context context{};
    context.preferred_format = c.preferred;
    VkSurfaceFormatKHR got = orzo__vk_choose_surface_format(&context, c.offered.data(), uint32_t(c.offered.size()));
    EXPECT_EQ(got.format, c.want.format) << c.what;
    EXPECT_EQ(got.colorSpace, c.want.colorSpace) << c.what;
  }
}

TEST(SwapchainChoices, PresentModeImageCountAlphaExtent) {
  // The order inside these lists matters: with vsync off the choice follows the order of the
  // offered modes, not a fixed ranking of MAILBOX and IMMEDIATE.
  const VkPresentModeKHR fifo_only[] = {VK_PRESENT_MODE_FIFO_KHR};
  const VkPresentModeKHR all[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
  const VkPresentModeKHR relaxed[] = {VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR};
  // With vsync on the result is FIFO even though faster modes are offered.
  EXPECT_EQ(orzo__vk_choose_present_mode(1, all, 3), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(orzo__vk_choose_present_mode(0, all, 3), VK_PRESENT_MODE_IMMEDIATE_KHR) << "the first of the two";
  // `all + 2` with a count of 1 is a list holding just MAILBOX.
  EXPECT_EQ(orzo__vk_choose_present_mode(0, all + 2, 1), VK_PRESENT_MODE_MAILBOX_KHR);
  EXPECT_EQ(orzo__vk_choose_present_mode(0, fifo_only, 1), VK_PRESENT_MODE_FIFO_KHR);
  // FIFO_RELAXED does not count as a vsync-off mode, so the choice falls back to FIFO although the
  // relaxed mode comes first.
  EXPECT_EQ(orzo__vk_choose_present_mode(0, relaxed, 2), VK_PRESENT_MODE_FIFO_KHR);
  // An empty list may come with a null pointer. FIFO is the fallback because Vulkan requires each
  // surface that can be presented to to support it.
  EXPECT_EQ(orzo__vk_choose_present_mode(0, nullptr, 0), VK_PRESENT_MODE_FIFO_KHR);

  struct Count {
    uint32_t min, max, want;
  };
  // The rule is one image more than the minimum, capped at the maximum, where a maximum of 0 means
  // no limit. So 2..3 gives 3, 3..0 gives 4 and not 0, 2..2 is held down to 2, and 1..8 gives 2.
  for (Count c : {Count{2, 3, 3}, Count{3, 0, 4}, Count{2, 2, 2}, Count{1, 8, 2}}) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageCount = c.min;
    caps.maxImageCount = c.max;
    EXPECT_EQ(orzo__vk_swapchain_image_count(&caps), c.want) << c.min << ".." << c.max;
  }

  EXPECT_EQ(orzo__vk_choose_composite_alpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR),
            VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
  // Without the opaque bit, post-multiplied is taken ahead of inherit.
  EXPECT_EQ(
      orzo__vk_choose_composite_alpha(VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR | VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR),
      VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR);
  // An empty mask still has to give one valid bit, because swapchain creation takes exactly one.
  EXPECT_EQ(orzo__vk_choose_composite_alpha(0), VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);

  VkSurfaceCapabilitiesKHR caps{};
  caps.minImageExtent = {64, 32};
  caps.maxImageExtent = {4096, 2048};
  // Each axis is clamped on its own: 8000 comes down to the maximum 4096, while 10 goes up to the
  // minimum 32. The 1600 x 900 request further down lies inside both ranges and passes unchanged.
  VkExtent2D e = orzo__vk_swapchain_extent(&caps, 8000, 10);
  EXPECT_EQ(e.width, 4096u);
  EXPECT_EQ(e.height, 32u);
  e = orzo__vk_swapchain_extent(&caps, 1600, 900);
  EXPECT_EQ(e.width, 1600u);
  EXPECT_EQ(e.height, 900u);
}

// ---------------------------------------------------------------------------
// On a real window

TEST_F(WindowTest, SwapchainPresentsClearedFramesAndShutsDownClean) {
  // The tests share one X server; this window sits where no other test's
  // window does (the corner of a 1280 x 800 screen), so that reading it
  // back sees its own pixels.
  testing::internal::CaptureStdout();
  // 780 + 480 = 1260 and 460 + 320 = 780, so the whole window fits on the 1280 x 800 screen.
  orzo_context *context = MakeContext(480, 320, 1, ORZO_DEFAULT_SWAPCHAIN_FORMAT, 780, 460);
  // The capture ends before the first ASSERT, since a failed ASSERT returns from the test at once
  // and googletest allows one stdout capture at a time.
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(device_, nullptr) << out;
  ASSERT_NE(context, nullptr) << out << Log();
  if (!device_->backend->dynamic_rendering) GTEST_SKIP() << "the device has no dynamic rendering";

  orzo_swapchain *swapchain = context->swapchain;
  ASSERT_TRUE(orzo_IsStructType(swapchain, ORZO_STRUCT_TYPE_SWAPCHAIN));
  EXPECT_EQ(swapchain->context, context);
  EXPECT_STREQ(swapchain->name, "Orzo Window Test");
  EXPECT_EQ(swapchain->width, 480u);
  EXPECT_EQ(swapchain->height, 320u);
  EXPECT_FLOAT_EQ(swapchain->reciprocal_width, 1.0f / 480.0f);
  EXPECT_EQ(context->window_extent_width, 480u);
  EXPECT_EQ(context->window_width, 480u);
  EXPECT_FLOAT_EQ(context->framebuffer_scale, 1.0f);
  // A first creation is not a rebuild. The flag is set by orzo__rebuild_swapchain and cleared by
  // the next successful acquire.
  EXPECT_EQ(swapchain->flags & ORZO_SWAPCHAIN_REBUILT, 0u);

  // The format is the one the fallback order picks from what the surface
  // offers, and a supported one.
  uint32_t count = 0;
  VkPhysicalDevice physical = device_->backend->physical_device;
  // The usual Vulkan pair of calls: the first, with a null array, fetches the count that sizes the
  // vector, and the second fills it.
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, context->surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, context->surface, &count, formats.data());
  // Passing the live context makes the chooser see the same preferred format that the creation
  // saw.
  VkSurfaceFormatKHR expected = orzo__vk_choose_surface_format(context, formats.data(), count);
  EXPECT_EQ(swapchain->format.format, expected.format);
  EXPECT_EQ(swapchain->format.colorSpace, expected.colorSpace);
  // The comparison above runs the same chooser on both sides, so it would agree with itself on a
  // format the surface does not have. This loop checks the pair against the surface's own list.
  bool offered = false;
  for (const VkSurfaceFormatKHR &f : formats)
    offered |= f.format == swapchain->format.format && f.colorSpace == swapchain->format.colorSpace;
  EXPECT_TRUE(offered);

  // Images, views and semaphores: one per image, two image-available.
  VkSurfaceCapabilitiesKHR caps{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, context->surface, &caps);
  // The requested count is a minimum to Vulkan, and the driver may create more images, so the
  // check is not for equality.
  EXPECT_GE(swapchain->image_count, orzo__vk_swapchain_image_count(&caps));
  EXPECT_EQ(orzo_VectorCount(swapchain->images), swapchain->image_count);
  EXPECT_EQ(orzo_VectorCount(swapchain->views), swapchain->image_count);
  // Render-finished semaphores are counted per image because a present may still be waiting on one
  // until its image is acquired again.
  EXPECT_EQ(orzo_VectorCount(swapchain->backend->render_finished), swapchain->image_count);
  for (uint32_t i = 0; i < swapchain->image_count; ++i) {
    EXPECT_NE(swapchain->images[i].image, VK_NULL_HANDLE);
    EXPECT_EQ(swapchain->images[i].format, uint32_t(swapchain->format.format));
    EXPECT_EQ(swapchain->images[i].width, 480u);
    EXPECT_NE(swapchain->views[i], VK_NULL_HANDLE);
  }
  // Two distinct handles let one acquire use a semaphore while the previous one may still be
  // waited on.
  EXPECT_NE(swapchain->backend->image_available[0], swapchain->backend->image_available[1]);
  EXPECT_EQ(swapchain->backend->present_mode, VK_PRESENT_MODE_FIFO_KHR) << "vsync";

  const std::string log = Log();
  EXPECT_NE(log.find("Create swap chain\n"), std::string::npos);
  EXPECT_NE(log.find("present support: yes\n"), std::string::npos);
  EXPECT_NE(log.find("Swapchain: User preference is Format 44.\n"), std::string::npos);

  // Frames: acquire, clear to a known colour, present.
  MoveWindowForReadback(window_.window, 760, 440);
  {
    // The loop lives in its own scope, so it is gone before the read-back and before the context
    // is torn down.
    FrameLoop loop(context);
    // Four red frames come before two green ones, so a green window proves that the later frames
    // reached the screen and not just the first.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(loop.Frame({{1.0f, 0.0f, 0.0f, 1.0f}}));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(loop.Frame({{0.0f, 1.0f, 0.0f, 1.0f}}));
    EXPECT_EQ(loop.presented, 6);
    EXPECT_EQ(loop.rebuilds, 0);
    // The operation is looked up in the device's slot table by number and cast to the type given
    // here, so type and slot must match.
    auto current = orzo__device_op<orzo_vk_swapchain_current_image_fn>(device_, ORZO_SLOT_SWAPCHAIN_CURRENT_IMAGE);
    EXPECT_EQ(current(context->swapchain), context->swapchain->images[context->swapchain->current_image].image);
    // The GPU has to be idle before the scope ends, so that nothing the loop's destructor releases
    // is still in use by submitted work.
    vkDeviceWaitIdle(device_->backend->device);
  }

  // Screenshot: the window shows the last cleared colour (green).
  // The X server shows a presented image a little after the present
  // returns; it is read until it shows the colour, for at most 3 seconds.
  std::vector<uint32_t> pixels;
  // 300 attempts with 10 ms of sleep make up the 3 seconds. An empty result means the read itself
  // failed, so it ends the wait at once, and the size check below then reports it.
  for (int attempt = 0; attempt < 300; ++attempt) {
    pixels = ReadWindowPixels(window_.window, 480, 320);
    if (pixels.empty() || (pixels[0] == 0x00FF00u && pixels.back() == 0x00FF00u)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(pixels.size(), 480u * 320u) << "the window could not be read back";
  if (!pixels.empty()) {
    EXPECT_EQ(pixels[0], 0x00FF00u);
    // With rows of 480 pixels, 320 * 240 + 240 = 77040 is row 160, column 240, the centre of the
    // window.
    EXPECT_EQ(pixels[320 * 240 + 240], 0x00FF00u);
    EXPECT_EQ(pixels.back(), 0x00FF00u);
  }

  EXPECT_EQ(ValidationMessages(), "");
  // Checked after the frame loop's scope has closed, when no execution timeline should still be
  // counted on the device.
  EXPECT_EQ(device_->live_execution_timelines, 0);

  // Teardown: context (swapchain, surface, queue) then device, with no
  // layer message, no leak report and a successful shutdown.
  testing::internal::CaptureStdout();
  // The order matters: the context owns the surface made from the window, so it goes before the
  // window, and the device goes last because the swapchain and surface are released through it.
  // Clearing `context_` keeps the fixture from holding a dangling pointer.
  orzo__destroy_window_context(context_);
  context_ = nullptr;
  orzo_implglfw_DestroyWindowInfo(&window_);
  EXPECT_EQ(ValidationMessages(), "");
  // The device is destroyed while stdout is still captured, because the leak report and the
  // shutdown line are read from that output.
  orzo_DestroyDevice(Release());
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(LayerMessagesOnConsole(out), "");
  EXPECT_EQ(out.find("still used memory blocks"), std::string::npos) << out;
  EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;
}

TEST_F(WindowTest, ResizeRebuildsTheSwapchainAtTheNewSize) {
  orzo_context *context = MakeContext(400, 300);
  ASSERT_NE(context, nullptr) << Log();
  if (!device_->backend->dynamic_rendering) GTEST_SKIP() << "the device has no dynamic rendering";
  FrameLoop loop(context);
  ASSERT_TRUE(loop.Frame({{0.0f, 0.0f, 1.0f, 1.0f}}));
  // A baseline: the first frame needs no rebuild, so any rebuild counted later comes from the
  // resize.
  ASSERT_EQ(loop.rebuilds, 0);

  glfwSetWindowSize(window_.window, 560, 360);
  PumpEvents();
  // The surface reports the change at acquire or present; the loop rebuilds
  // by the rules and then presents at the new size.
  for (int i = 0; i < 8 && (context->swapchain->width != 560 || loop.rebuilds == 0); ++i)
    ASSERT_TRUE(loop.Frame({{0.0f, 0.0f, 1.0f, 1.0f}}));
  // The loop above stops once the width is 560 and a rebuild has been counted, or after 8 frames.
  // These checks tell the two endings apart.
  EXPECT_GE(loop.rebuilds, 1);
  ASSERT_NE(context->swapchain, nullptr);
  EXPECT_EQ(context->swapchain->width, 560u);
  EXPECT_EQ(context->swapchain->height, 360u);
  EXPECT_EQ(context->window_extent_width, 560u);
  EXPECT_FLOAT_EQ(context->swapchain->reciprocal_height, 1.0f / 360.0f);
  EXPECT_STREQ(context->swapchain->name, "Orzo Window Test");
  int before = loop.presented;
  // One more frame at a settled size: its acquire clears the rebuilt flag, and the count must go
  // up by exactly one.
  ASSERT_TRUE(loop.Frame({{0.0f, 0.0f, 1.0f, 1.0f}}));
  EXPECT_EQ(context->swapchain->flags & ORZO_SWAPCHAIN_REBUILT, 0u) << "cleared by a successful acquire";
  EXPECT_EQ(loop.presented, before + 1);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(WindowTest, PresentRuleAndDirtySwapchainTogglesVsync) {
  orzo_context *context = MakeContext(320, 240, /*vsync*/ 1);
  ASSERT_NE(context, nullptr) << Log();

  // The rule over present results, with the window at the swapchain's size.
  struct Case {
    VkResult result;
    int keep;
  };
  // At an unchanged size, suboptimal is tolerated and only out-of-date asks for a rebuild. A lost
  // surface keeps the swapchain too. None of these results may touch the vsync flag.
  for (Case c : {Case{VK_SUCCESS, 1}, Case{VK_SUBOPTIMAL_KHR, 1}, Case{VK_ERROR_OUT_OF_DATE_KHR, 0},
                 Case{VK_ERROR_SURFACE_LOST_KHR, 1}}) {
    EXPECT_EQ(orzo__present_keeps_swapchain(context, c.result), c.keep) << c.result;
    EXPECT_NE(context->flags & ORZO_CONTEXT_VSYNC, 0u);
  }
  // Suboptimal after a size change rebuilds.
  glfwSetWindowSize(window_.window, 300, 200);
  PumpEvents();
  // The window is now 300 x 200 while the swapchain is still 320 x 240, so suboptimal gives 0.
  // Plain success still keeps the old swapchain despite the mismatch.
  EXPECT_EQ(orzo__present_keeps_swapchain(context, VK_SUBOPTIMAL_KHR), 0);
  EXPECT_EQ(orzo__present_keeps_swapchain(context, VK_SUCCESS), 1);
  ASSERT_TRUE(orzo__rebuild_swapchain(context));
  EXPECT_EQ(context->swapchain->width, 300u);
  EXPECT_NE(context->swapchain->flags & ORZO_SWAPCHAIN_REBUILT, 0u);
  // After the rebuild the sizes agree again, and the same suboptimal result is tolerated once
  // more.
  EXPECT_EQ(orzo__present_keeps_swapchain(context, VK_SUBOPTIMAL_KHR), 1);

  // A dirty context: the next present asks for a rebuild with vsync off,
  // and the mode is MAILBOX or IMMEDIATE when the surface offers one.
  context->flags |= ORZO_CONTEXT_SWAPCHAIN_DIRTY;
  // This call changes state: it consumes the dirty flag and flips vsync, even when the present
  // succeeded. Calling it twice for one dirty mark would give 1 the second time.
  EXPECT_EQ(orzo__present_keeps_swapchain(context, VK_SUCCESS), 0);
  EXPECT_EQ(context->flags & (ORZO_CONTEXT_VSYNC | ORZO_CONTEXT_SWAPCHAIN_DIRTY), 0u);
  ASSERT_TRUE(orzo__rebuild_swapchain(context));
  uint32_t count = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(device_->backend->physical_device, context->surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(device_->backend->physical_device, context->surface, &count, modes.data());
  // The expected mode is computed from the surface's real list, so the test also holds where FIFO
  // is the sole mode offered.
  EXPECT_EQ(context->swapchain->backend->present_mode, orzo__vk_choose_present_mode(0, modes.data(), count));
  // The next dirty present turns vsync back on.
  context->flags |= ORZO_CONTEXT_SWAPCHAIN_DIRTY;
  EXPECT_EQ(orzo__present_keeps_swapchain(context, VK_SUCCESS), 0);
  EXPECT_NE(context->flags & ORZO_CONTEXT_VSYNC, 0u);
  // The flip alone changes just the flag; the present mode follows when the swapchain is rebuilt.
  ASSERT_TRUE(orzo__rebuild_swapchain(context));
  EXPECT_EQ(context->swapchain->backend->present_mode, VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(WindowTest, FormatChoiceLogsTheFallback) {
  ASSERT_NE(MakeWindowed(0), nullptr);
  // A bare context on the stack is enough here: the chooser needs the preference, and the device
  // gives its messages a log to go to.
  orzo_context context{};
  context.device = device_;
  context.preferred_format = ORZO_DEFAULT_SWAPCHAIN_FORMAT;
  const VkSurfaceFormatKHR only_srgb[] = {{VK_FORMAT_B8G8R8A8_SRGB, kSrgb}};
  VkSurfaceFormatKHR got = orzo__vk_choose_surface_format(&context, only_srgb, 1);
  EXPECT_EQ(got.format, VK_FORMAT_B8G8R8A8_SRGB);
  // Neither an sRGB nor a UNORM format is offered, which drives the chooser through all its
  // fallback messages. The return value is ignored because the table test already covers it.
  const VkSurfaceFormatKHR odd[] = {{VK_FORMAT_R16G16B16A16_SFLOAT, kOther}};
  orzo__vk_choose_surface_format(&context, odd, 1);
  const std::string log = Log();
  // The adjacent literals form one string, so a single find checks that the three messages follow
  // each other directly and in this order.
  EXPECT_NE(log.find("Swapchain: User preference is Format 44.\n"
                     "Swapchain: User preferred format (44) with SRGB colorspace not available.\n"
                     "Swapchain: Falling back to available VK_FORMAT_B8G8R8A8_SRGB.\n"),
            std::string::npos)
      << log;
  // 97 is VK_FORMAT_R16G16B16A16_SFLOAT and 1000104002 is kOther, both logged as plain numbers.
  EXPECT_NE(log.find("Swapchain: No SRGB formats with SRGB colorspace available.\n"
                     "Swapchain: No UNORM formats with SRGB colorspace available.\n"
                     "Swapchain: Critical Fallback! Using first available format: Format 97, Colorspace "
                     "1000104002. Check results!\n"),
            std::string::npos)
      << log;
}

TEST_F(WindowTest, NoSurfaceFailsTheContextWithItsMessage) {
  // A device made without the window library's extensions cannot make a
  // surface: the context fails with the surface message and frees all.
  ASSERT_NE(Make(0), nullptr);
  // The window itself can be created; the failure comes later, when the surface is made from it.
  window_ = orzo_implglfw_CreateWindow(0, 50, 200, 150, 0, "No Surface");
  ASSERT_NE(window_.window, nullptr);
  testing::internal::CaptureStdout();
  orzo_context *context = orzo__create_window_context(device_, &window_, "No Surface", 1, 44, 1u << 20);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(context, nullptr);
  // The message is expected on the console and, further down, in the device log as well.
  EXPECT_NE(out.find("Unable to create window surface!"), std::string::npos) << out;
  EXPECT_NE(out.find("Unable to initialise the renderer. Check any validation errors."), std::string::npos);
  EXPECT_NE(Log().find("Unable to create window surface!\n"), std::string::npos);
  testing::internal::CaptureStdout();
  // The device must outlive the failed context and still shut down normally.
  orzo_DestroyDevice(Release());
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;
}

TEST_F(WindowTest, EmbeddedExecutionTimeline) {
  ASSERT_NE(MakeWindowed(), nullptr);
  orzo_execution_timeline timeline;
  // The record belongs to the caller and may hold garbage. With 0xA5 in each byte, a field that
  // init forgets to set would not read as 0 or match the device below.
  std::memset(&timeline, 0xA5, sizeof timeline);
  ASSERT_TRUE(orzo__init_execution_timeline(device_, &timeline));
  EXPECT_TRUE(orzo_IsStructType(&timeline, ORZO_STRUCT_TYPE_EXECUTION_TIMELINE));
  EXPECT_EQ(timeline.device, device_);
  EXPECT_EQ(timeline.value, 0u);
  ASSERT_NE(timeline.semaphore, nullptr);
  // Starting from 99 shows that the query really wrote the counter's 0.
  uint64_t value = 99;
  EXPECT_EQ(vkGetSemaphoreCounterValue(device_->backend->device, *timeline.semaphore, &value), VK_SUCCESS);
  EXPECT_EQ(value, 0u);
  // This releases the semaphore, while the record stays on the stack and is reused for the failing
  // call below.
  orzo__device_op<orzo_vk_destroy_timeline_semaphore_fn>(device_, ORZO_SLOT_DESTROY_TIMELINE_SEMAPHORE)(&timeline);
  // Without a device there is no semaphore: the record is cleared.
  EXPECT_FALSE(orzo__init_execution_timeline(nullptr, &timeline));
  EXPECT_EQ(timeline.struct_type, 0u);
  EXPECT_EQ(ValidationMessages(), "");
}

// Slot 60 that builds everything and then reports failure: whatever it made
// is destroyed with the record, and the context fails cleanly.
orzo_vk_create_swapchain_fn real_create_swapchain = nullptr;
// The real result is dropped on purpose, so the caller sees a failure together with a fully built
// swapchain that it has to clean up.
int create_then_fail(orzo_context *context) {
  real_create_swapchain(context);
  return 0;
}

TEST_F(WindowTest, FailedSwapchainCreationLeavesNothingBehind) {
  ASSERT_NE(MakeWindowed(), nullptr);
  // The real function must be saved before the slot is overwritten. Read afterwards, the slot
  // would return create_then_fail, which would then call itself without end.
  real_create_swapchain = orzo__device_op<orzo_vk_create_swapchain_fn>(device_, ORZO_SLOT_CREATE_SWAPCHAIN);
  orzo__set_slot(device_->platform, ORZO_SLOT_CREATE_SWAPCHAIN, &create_then_fail);
  window_ = orzo_implglfw_CreateWindow(0, 50, 256, 128, 0, "Failing");
  ASSERT_NE(window_.window, nullptr);
  testing::internal::CaptureStdout();
  orzo_context *context = orzo__create_window_context(device_, &window_, "Failing", 1, 44, 1u << 20);
  EXPECT_EQ(context, nullptr);
  // Still inside the capture, so that objects left over from the failed context would show up as a
  // leak report or a validation message in `out`.
  orzo_DestroyDevice(Release());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Unable to initialise the renderer. Check any validation errors."), std::string::npos);
  EXPECT_EQ(out.find("still used memory blocks"), std::string::npos) << out;
  EXPECT_EQ(LayerMessagesOnConsole(out), "");
  EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;
}

}  // namespace
