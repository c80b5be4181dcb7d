// Orzo: the host window (GLFW) and the size callback of the swapchain.
//
// The library does not own the window. The host makes it with
// orzo_implglfw_CreateWindow, which fills the orzo_window_info that a
// windowed context takes; the context's swapchain then learns the framebuffer
// and window sizes through the info's size callback.
//
//   uint32_t count = 0;
//   const char **names = orzo_implglfw_RequiredInstanceExtensions(&count);
//   orzo_AddDeviceBuilderExtensions(builder, names, count);   // surface + X11 surface
//   orzo_window_info window = orzo_implglfw_CreateWindow(0, 50, 1280, 768, 0, "Emberloom");
//   if (!window.window) ...                                     // no display
//
// The size callback keeps the last positive framebuffer size, so that a
// minimised window (framebuffer 0 x 0) still reports the size the swapchain
// was last built with.
//
// All of this runs on the main thread (GLFW's rule).
#pragma once

#include <cstdint>

struct GLFWwindow;
struct orzo_context;
struct orzo_window_info;

// Size callback: framebuffer size (pixels) and window size (screen units).
typedef void (*orzo_window_size_fn)(orzo_window_info *info, uint32_t *framebuffer_width, uint32_t *framebuffer_height,
                                    uint32_t *window_width, uint32_t *window_height);

// Fields in order.
struct orzo_window_info {
  void *native_window;  // the X11 window of the GLFW window
  GLFWwindow *window;  // the GLFW window; null when creation failed
  void *module;  // executable module handle (null on this platform)
  void *user;  // user pointer (null)
  uint32_t width;  // the size the window was made with, or its
  uint32_t height;  //   actual size after a maximised creation
  uint32_t last_framebuffer_width;  // last positive framebuffer size, 0 until one was seen
  uint32_t last_framebuffer_height;
  orzo_window_size_fn get_size;  // orzo_implglfw_GetWindowSize
};

// Makes a window for Vulkan (no client API). Maximised: created maximised and
// width / height become its actual size; otherwise moved to (x, y). Initialises
// GLFW when needed. When no window can be made (no display, GLFW not usable)
// the info comes back all zero with window null, after a yellow console line.
orzo_window_info orzo_implglfw_CreateWindow(int32_t x, int32_t y, uint32_t width, uint32_t height, int maximised,
                                            const char *title);

// Destroys the context's GLFW window (the context keeps a copy of the info;
// its window pointer is cleared).
void orzo_implglfw_DestroyWindow(orzo_context *context);
// The same for an info that no context holds.
void orzo_implglfw_DestroyWindowInfo(orzo_window_info *info);

// The four sizes. A framebuffer width or height of 0 or less (minimised)
// reports the last positive framebuffer size instead when one was seen;
// otherwise the read size is stored as the last positive one.
void orzo_implglfw_GetWindowSize(orzo_window_info *info, uint32_t *framebuffer_width, uint32_t *framebuffer_height,
                                 uint32_t *window_width, uint32_t *window_height);

// The Vulkan instance extensions GLFW needs for window surfaces (owned by
// GLFW), or null with count 0 when Vulkan surfaces are not available.
// Initialises GLFW when needed.
const char **orzo_implglfw_RequiredInstanceExtensions(uint32_t *count);
