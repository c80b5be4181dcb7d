// Leak checking paused while one of these lives (when the program runs under
// the leak checker). The Vulkan validation layer of this SDK (1.3.239) keeps
// the state of command buffers it saw (about 3.3 KB a process, more for
// buffers that recorded work on swapchain images) in a reference cycle that it
// never frees, also after the buffers and their pools are destroyed; tests run
// such Vulkan calls paused. The rendering library's own memory is not on the
// heap (device and context allocators, checked by the device's shutdown
// report), so nothing of ours is hidden.
#pragma once

extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

struct LeakCheckPause {
  LeakCheckPause() {
    if (__lsan_disable) __lsan_disable();
  }
  ~LeakCheckPause() {
    if (__lsan_enable) __lsan_enable();
  }
  LeakCheckPause(const LeakCheckPause &) = delete;
  LeakCheckPause &operator=(const LeakCheckPause &) = delete;
};
