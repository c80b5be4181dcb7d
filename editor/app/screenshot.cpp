// Window screenshots through XGetImage.
#include "app/screenshot.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb_image_write.h>

#include <cstdio>
#include <vector>

namespace emb_editor {

namespace {
// The channel of a pixel value under a mask (8 bits).
uint8_t channel(unsigned long pixel, unsigned long mask) {
  // Without this return a zero mask would keep the shift loop below from ever finding a set bit.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // The mask's bits are taken to be adjacent. A mask of 0xF800 gives a shift of 11 and a max of
  // 31, so a full channel becomes 31 * 255 / 31 = 255 and a value of 16 becomes 131. An 8-bit mask
  // needs no scaling.
  unsigned long value = (pixel & mask) >> shift;
  unsigned long max = mask >> shift;
  return uint8_t(max == 255 ? value : value * 255 / max);
}
}  // namespace

bool SaveWindowScreenshot(GLFWwindow *window, const std::string &path) {
  Display *display = window ? glfwGetX11Display() : nullptr;
  Window x_window = display ? glfwGetX11Window(window) : 0;
  if (!display || !x_window) {
    std::printf("Screenshot: no X11 window to read.\n");
    return false;
  }
  // Waits until the server has handled the requests sent so far on this connection, so the read
  // below comes after them.
  XSync(display, False);
  XWindowAttributes attributes, root_attributes;
  if (!XGetWindowAttributes(display, x_window, &attributes) || attributes.width <= 0 || attributes.height <= 0) {
    std::printf("Screenshot: the window has no size.\n");
    return false;
  }
  // The part of the window on the screen, read from the root window (a
  // window reaching past the screen cannot be read directly).
  Window root = attributes.root, child = 0;
  int left = 0, top = 0;
  XGetWindowAttributes(display, root, &root_attributes);
  XTranslateCoordinates(display, x_window, root, 0, 0, &left, &top, &child);
  // The rectangle is in root coordinates, with right and bottom exclusive. An 800 wide window at x
  // = -100 gives left 0 and right 700, so the picture is 700 wide.
  int right = left + attributes.width, bottom = top + attributes.height;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > root_attributes.width) right = root_attributes.width;
  if (bottom > root_attributes.height) bottom = root_attributes.height;
  if (right <= left || bottom <= top) {
    std::printf("Screenshot: the window is off the screen.\n");
    return false;
  }
  attributes.width = right - left;
  attributes.height = bottom - top;
  XImage *image =
      XGetImage(display, root, left, top, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
  if (!image) {
    std::printf("Screenshot: the X server gave no image of the window.\n");
    return false;
  }
  const int width = attributes.width, height = attributes.height;
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      // The index is worked out in size_t, so a large image cannot overflow int. Rows are packed
      // without padding, which the stride of width * 4 below relies on.
      uint8_t *out = &rgba[(size_t(y) * width + x) * 4];
      out[0] = channel(pixel, image->red_mask);
      out[1] = channel(pixel, image->green_mask);
      out[2] = channel(pixel, image->blue_mask);
      out[3] = 255;
    }
  }
  // Freed before the write, so the failing return below has nothing left to release.
  XDestroyImage(image);
  if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) {
    std::printf("Screenshot: could not write %s.\n", path.c_str());
    return false;
  }
  std::printf("Screenshot: %s (%d x %d).\n", path.c_str(), width, height);
  return true;
}

}  // namespace emb_editor
