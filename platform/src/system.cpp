// Clipboard, thread names and ids, processor count and the monotonic clock.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include "platform/platform.h"

namespace emb_platform {

void SetClipboardText(GLFWwindow *window, const std::string &text) {
  if (window) glfwSetClipboardString(window, text.c_str());
}

std::string GetClipboardText(GLFWwindow *window) {
  if (!window) return {};
  const char *text = glfwGetClipboardString(window);
  return text ? text : "";
}

void SetThreadName(const char *name) {
  char cut[16] = {};
  if (name) {
    // Linux limits a thread name to 16 bytes with its NUL, and pthread_setname_np refuses a longer
    // one outright, so at most 15 characters are copied and the zero-filled array supplies the
    // terminator. A null name sets an empty one.
    for (int i = 0; i < 15 && name[i]; ++i) cut[i] = name[i];
  }
  pthread_setname_np(pthread_self(), cut);
}

std::string GetThreadName() {
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

uint32_t CurrentThreadId() { return uint32_t(syscall(SYS_gettid)); }

uint32_t LogicalProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors the calling thread may run on, so one pinned to 4 of 16 gets 4. The
  // online count serves only when this call fails.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return uint32_t(count);
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? uint32_t(online) : 1;
}

uint64_t MonotonicMicros() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 2 s and 1500999 ns give 2000000 + 1500 = 2001500; the rest below a microsecond is dropped.
  return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

uint64_t MonotonicMillis() { return MonotonicMicros() / 1000u; }

}  // namespace emb_platform
