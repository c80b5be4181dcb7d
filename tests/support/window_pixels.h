// Test support: reading what a window shows back from the X server (under
// Xvfb), to check the pixels a swapchain presented.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

// Moves a window whose pixels a test reads back to a place of the X screen
// where the other tests' windows (opened at the screen's corner) do not
// cover it: the server returns what is on the screen, and parts another
// window covers are undefined. The tests that read back, and those that open
// screen-sized windows, also run one at a time (CTest's resource lock
// "x_screen_readback").
inline void MoveWindowForReadback(GLFWwindow *window, int x, int y) {
  glfwSetWindowPos(window, x, y);
  for (int i = 0; i < 5; ++i) glfwPollEvents();
}

// Reads the window's pixels from the X server (0x00RRGGBB), empty when the
// X library cannot be loaded.
inline std::vector<uint32_t> ReadWindowPixels(GLFWwindow *window, uint32_t width, uint32_t height) {
  struct XImageHead {
    int width, height, xoffset, format;
    char *data;
    int byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, depth, bytes_per_line, bits_per_pixel;
  };
  using GetImage = void *(*)(Display *, unsigned long, int, int, unsigned, unsigned, unsigned long, int);
  using Sync = int (*)(Display *, int);
  using Free = int (*)(void *);
  std::vector<uint32_t> pixels;
  void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (!x11) return pixels;
  auto get_image = (GetImage)dlsym(x11, "XGetImage");
  auto sync = (Sync)dlsym(x11, "XSync");
  auto destroy = (Free)dlsym(x11, "XDestroyImage");
  if (!destroy) destroy = nullptr;
  Display *display = glfwGetX11Display();
  if (get_image && sync && display) {
    sync(display, 0);
    auto *image = (XImageHead *)get_image(display, glfwGetX11Window(window), 0, 0, width, height, ~0ul, 2);
    if (image && image->bits_per_pixel == 32) {
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
          pixels.push_back(*(uint32_t *)(image->data + y * image->bytes_per_line + x * 4) & 0xFFFFFFu);
    }
    // XDestroyImage is a macro over the image's own function table; the
    // exported XDestroyImage does the same where the library has it.
    if (image) {
      struct XImageFull {
        XImageHead head;
        unsigned long red_mask, green_mask, blue_mask;
        char *obdata;
        struct {
          void *create_image;
          int (*destroy_image)(void *);
        } f;
      };
      ((XImageFull *)image)->f.destroy_image(image);
    }
  }
  dlclose(x11);
  return pixels;
}
