// Host windows over GLFW: creation for Vulkan, destruction, the size callback.
#include "window/window_internal.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <cstring>

#include "log/log_internal.h"
#include "vulkan/swapchain_internal.h"

namespace {

// Opens GLFW windows with no client API, so that Vulkan can draw to them, and reports their sizes.
// Creation and the extension query initialise GLFW on demand; the size and destroy calls reach it
// only through a non-null window handle. Creation stores the size callback in the info it returns,
// and that callback passes each framebuffer size through the last-valid-size rule, whose memory
// lives in the same info.
bool ensure_glfw() {
  // glfwInit returns at once when GLFW is already initialised.
  return glfwInit() == GLFW_TRUE;
}

}  // namespace

void orzo__window_framebuffer_rule(orzo_window_info *info, int32_t read_width, int32_t read_height,
                                   uint32_t *framebuffer_width, uint32_t *framebuffer_height) {
  uint32_t width = read_width > 0 ? uint32_t(read_width) : 0u;
  uint32_t height = read_height > 0 ? uint32_t(read_height) : 0u;
  // One bad axis replaces both: with 800x600 stored, a read of 1024x0 reports 800x600 and leaves
  // the stored pair alone.
  if (read_width <= 0 || read_height <= 0) {
    if (info && info->last_framebuffer_width > 0 && info->last_framebuffer_height > 0) {
      width = info->last_framebuffer_width;
      height = info->last_framebuffer_height;
    }
  } else if (info) {
    info->last_framebuffer_width = width;
    info->last_framebuffer_height = height;
  }
  if (framebuffer_width) *framebuffer_width = width;
  if (framebuffer_height) *framebuffer_height = height;
}

orzo_window_info orzo_implglfw_CreateWindow(int32_t x, int32_t y, uint32_t width, uint32_t height, int maximised,
                                            const char *title) {
  orzo_window_info info;
  // Both failure returns hand back this zeroed info, so a null window marks failure; zero last
  // sizes mean nothing is stored yet.
  std::memset(&info, 0, sizeof info);
  if (!ensure_glfw()) {
    orzo__console_warning("Unable to initialise the window library (no display?).\n");
    return info;
  }
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_MAXIMIZED, maximised ? GLFW_TRUE : GLFW_FALSE);
  GLFWwindow *window = glfwCreateWindow(int(width), int(height), title ? title : "", nullptr, nullptr);
  // GLFW hints persist between windows, so this one is reset even when creation failed.
  glfwWindowHint(GLFW_MAXIMIZED, GLFW_FALSE);
  if (!window) {
    orzo__console_warning("Unable to create the window \"%s\" (%ux%u).\n", title ? title : "", width, height);
    return info;
  }
  if (!maximised) glfwSetWindowPos(window, x, y);

  info.width = width;
  info.height = height;
  if (maximised) {
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);
    info.width = w > 0 ? uint32_t(w) : 0u;
    info.height = h > 0 ? uint32_t(h) : 0u;
  }
  info.window = window;
  // An X11 window is an integer id, not an address: the pointer only carries it and must not be
  // dereferenced.
  info.native_window = (void *)(uintptr_t)glfwGetX11Window(window);
  info.module = nullptr;
  info.get_size = orzo_implglfw_GetWindowSize;
  return info;
}

void orzo_implglfw_DestroyWindowInfo(orzo_window_info *info) {
  if (!info || !info->window) return;
  glfwDestroyWindow(info->window);
  // Clearing the handle makes a second destroy do nothing.
  info->window = nullptr;
  info->native_window = nullptr;
}

void orzo_implglfw_DestroyWindow(orzo_context *context) {
  if (!context) return;
  orzo_implglfw_DestroyWindowInfo(&context->window_info);
}

void orzo_implglfw_GetWindowSize(orzo_window_info *info, uint32_t *framebuffer_width, uint32_t *framebuffer_height,
                                 uint32_t *window_width, uint32_t *window_height) {
  int fw = 0, fh = 0, ww = 0, wh = 0;
  if (info && info->window) {
    glfwGetFramebufferSize(info->window, &fw, &fh);
    glfwGetWindowSize(info->window, &ww, &wh);
  }
  // Without a window the reads stay 0, so the last stored framebuffer size is still reported while
  // the window size comes out as 0.
  orzo__window_framebuffer_rule(info, fw, fh, framebuffer_width, framebuffer_height);
  if (window_width) *window_width = ww > 0 ? uint32_t(ww) : 0u;
  if (window_height) *window_height = wh > 0 ? uint32_t(wh) : 0u;
}

const char **orzo_implglfw_RequiredInstanceExtensions(uint32_t *count) {
  if (count) *count = 0;
  if (!ensure_glfw() || !glfwVulkanSupported()) return nullptr;
  uint32_t n = 0;
  const char **names = glfwGetRequiredInstanceExtensions(&n);
  if (!names) return nullptr;
  if (count) *count = n;
  // GLFW owns this array; the caller must not free it.
  return names;
}
