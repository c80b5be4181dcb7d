// Host windows: creation at the asked size and position, the size callback
// with its last-valid-size rule, destruction, the instance extensions.
#include <gtest/gtest.h>

#include <cstring>

#include "window_fixture.h"

namespace {

class Window : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DISPLAY(); }
  void TearDown() override { orzo_implglfw_DestroyWindowInfo(&info_); }
  orzo_window_info info_{};
};

TEST_F(Window, OpensAtTheAskedSizeWithTheSizeCallback) {
  info_ = orzo_implglfw_CreateWindow(40, 70, 640, 360, 0, "Orzo Window");
  ASSERT_NE(info_.window, nullptr);
  PumpEvents();
  EXPECT_EQ(info_.width, 640u);
  EXPECT_EQ(info_.height, 360u);
  EXPECT_EQ(info_.last_framebuffer_width, 0u) << "no size was reported yet";
  EXPECT_EQ(info_.get_size, &orzo_implglfw_GetWindowSize);
  EXPECT_NE(info_.native_window, nullptr);
  EXPECT_EQ(info_.user, nullptr);
  EXPECT_EQ(glfwGetWindowAttrib(info_.window, GLFW_CLIENT_API), GLFW_NO_API);

  uint32_t fw = 0, fh = 0, ww = 0, wh = 0;
  info_.get_size(&info_, &fw, &fh, &ww, &wh);
  EXPECT_EQ(ww, 640u);
  EXPECT_EQ(wh, 360u);
  EXPECT_EQ(fw, 640u);
  EXPECT_EQ(fh, 360u);
  EXPECT_EQ(info_.last_framebuffer_width, 640u);
  EXPECT_EQ(info_.last_framebuffer_height, 360u);

  int x = 0, y = 0;
  glfwGetWindowPos(info_.window, &x, &y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 70);

  // A resize is seen by the next call and becomes the last valid size.
  glfwSetWindowSize(info_.window, 500, 300);
  PumpEvents();
  info_.get_size(&info_, &fw, &fh, &ww, &wh);
  EXPECT_EQ(fw, 500u);
  EXPECT_EQ(fh, 300u);
  EXPECT_EQ(info_.last_framebuffer_width, 500u);
}

TEST_F(Window, MaximisedCreationReportsTheActualSize) {
  info_ = orzo_implglfw_CreateWindow(0, 0, 320, 200, 1, "Maximised");
  ASSERT_NE(info_.window, nullptr);
  PumpEvents();
  int w = 0, h = 0;
  glfwGetWindowSize(info_.window, &w, &h);
  // Without a window manager the server may keep the asked size; the info
  // holds whatever size the window really has.
  EXPECT_EQ(info_.width, uint32_t(w));
  EXPECT_EQ(info_.height, uint32_t(h));
}

TEST_F(Window, DestroyClearsTheWindowAndIsSafeTwice) {
  info_ = orzo_implglfw_CreateWindow(0, 50, 200, 100, 0, nullptr);
  ASSERT_NE(info_.window, nullptr);
  orzo_implglfw_DestroyWindowInfo(&info_);
  EXPECT_EQ(info_.window, nullptr);
  EXPECT_EQ(info_.native_window, nullptr);
  orzo_implglfw_DestroyWindowInfo(&info_);
  // The size callback of a destroyed window reads nothing and keeps the
  // last valid size rule.
  uint32_t fw = 1, fh = 1, ww = 1, wh = 1;
  orzo_implglfw_GetWindowSize(&info_, &fw, &fh, &ww, &wh);
  EXPECT_EQ(fw, 0u);
  EXPECT_EQ(ww, 0u);
  orzo_implglfw_DestroyWindow(nullptr);

  // Through a context: its copy of the info loses the window.
  orzo_context context{};
  context.window_info = orzo_implglfw_CreateWindow(0, 50, 200, 100, 0, "Context");
  ASSERT_NE(context.window_info.window, nullptr);
  orzo_implglfw_DestroyWindow(&context);
  EXPECT_EQ(context.window_info.window, nullptr);
}

TEST_F(Window, RequiredInstanceExtensionsNameTheSurfaceExtension) {
  uint32_t count = 0;
  const char **names = orzo_implglfw_RequiredInstanceExtensions(&count);
  if (!names) GTEST_SKIP() << "GLFW finds no Vulkan loader with surface support";
  ASSERT_GE(count, 2u);
  bool surface = false;
  for (uint32_t i = 0; i < count; ++i) surface |= std::strcmp(names[i], "VK_KHR_surface") == 0;
  EXPECT_TRUE(surface);
}

// The minimised-window rule over sizes as GLFW reads them.
TEST(WindowSizeRule, KeepsTheLastValidFramebufferSize) {
  struct Case {
    uint32_t last_w, last_h;  // stored before the call
    int32_t read_w, read_h;  // as read
    uint32_t want_w, want_h;  // reported
    uint32_t stored_w, stored_h;  // stored after the call
  };
  const Case cases[] = {
      {0, 0, 1600, 900, 1600, 900, 1600, 900},  // first positive size is stored
      {1600, 900, 0, 0, 1600, 900, 1600, 900},  // minimised after 1600 x 900
      {0, 0, 0, 0, 0, 0, 0, 0},  // minimised before any size was seen
      {1600, 900, 800, 0, 1600, 900, 1600, 900},  // one axis 0 counts as minimised
      {1600, 900, -1, 500, 1600, 900, 1600, 900},  // negative counts too
      {1600, 0, 0, 0, 0, 0, 1600, 0},  // a stored size needs both axes
      {1600, 900, 1024, 768, 1024, 768, 1024, 768},  // a new size replaces the stored one
  };
  for (const Case &c : cases) {
    orzo_window_info info{};
    info.last_framebuffer_width = c.last_w;
    info.last_framebuffer_height = c.last_h;
    uint32_t w = 99, h = 99;
    orzo__window_framebuffer_rule(&info, c.read_w, c.read_h, &w, &h);
    SCOPED_TRACE(testing::Message() << "last " << c.last_w << "x" << c.last_h << " read " << c.read_w << "x"
                                    << c.read_h);
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
    EXPECT_EQ(info.last_framebuffer_width, c.stored_w);
    EXPECT_EQ(info.last_framebuffer_height, c.stored_h);
  }
}

}  // namespace
