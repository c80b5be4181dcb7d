// Orzo: the rendering context of one window (or of off-screen work) and the
// frame lifecycle.
//
// A context owns the swapchain of its window, the queues it submits frames
// on with their timelines, two frames in flight with their fences and
// per-frame scratch memory, and a CPU allocator of its own. Once per main-loop
// iteration:
//
//   orzo_UpdateDevice(device);                 // release what no frame can use any more
//   if (orzo_BeginFrame(context)) {            // 0: skip this frame
//       ... build a frame graph ...
//       orzo_EndFrame(context, graph);         // null graph: a blank frame is presented
//   }
//
// orzo_BeginFrame waits for the frame in flight that is about to be reused
// (polling in slices of fence_wait_slice_ms, giving up after
// fence_timeout_ms), recycles its scratch memory and acquires the next
// swapchain image. A window that yields no image within a second skips the
// frame; an out-of-date swapchain is rebuilt and the frame skipped; a lost
// surface or device fails the frame (orzo_FrameFailed reports it).
//
// A headless context (orzo_CreateHeadlessContext) has no surface and no
// swapchain: it serves off-screen work.
//
// All of this runs on the main thread.
#pragma once

#include <cstdint>

struct orzo_device;
struct orzo_context;
struct orzo_command_list;
struct orzo_window_info;
struct orzo_linear_arena;
struct GLFWwindow;

// Create-info flags.
enum : uint32_t {
  ORZO_CONTEXT_INFO_VSYNC = 0x4,  // start with FIFO presentation
  ORZO_CONTEXT_INFO_HEADLESS = 0x8,  // no surface and no swapchain
  ORZO_CONTEXT_INFO_DEBUG_OVERLAY = 0x10,  // overlay buffers, shaders and pipeline
  ORZO_CONTEXT_INFO_GPU_TIMESTAMPS = 0x20,  // timestamp query pools
  ORZO_CONTEXT_INFO_CPU_TIMING = 0x40,  // CPU marker records and statistics
};

// Fields in order; orzo_CreateContextInfo fills the defaults.
struct orzo_context_create_info {
  const char *title;  // "Orzo Window" (kept, not copied: it must outlive the context)
  uint64_t frame_graph_allocation_size;  // per-frame scratch arena: 256 KiB
  uint32_t window_width, window_height;  // 1280 x 768: for the host's window, not read here
  uint32_t window_x, window_y;  // 0, 50: likewise
  uint32_t reserved[2];  // 1280, 768: not read
  uint32_t fence_wait_slice_ms;  // longest single wait on a frame fence: 250
  uint32_t fence_timeout_ms;  // a frame fence is given up after this: 10000
  uint32_t preferred_swapchain_format;  // VkFormat, 44 (B8G8R8A8_UNORM); 0: no preference
  uint32_t flags;  // ORZO_CONTEXT_INFO_*
  uint64_t context_memory_size;  // first block of the context allocator: 8 MiB
};

void orzo_CreateContextInfo(orzo_context_create_info *info);

// A context for the window; null on failure (the reason is on the console and
// in the log).
orzo_context *orzo_CreateContext(orzo_device *device, const orzo_window_info *window,
                                 const orzo_context_create_info *info);
// Sets the headless flag in info and creates a context without a window.
orzo_context *orzo_CreateHeadlessContext(orzo_device *device, orzo_context_create_info *info);
// Waits for the device, tears the context down and frees it (null is fine).
void orzo_DestroyContext(orzo_context *context);

// 1 when the frame can be built, 0 when it must be skipped.
int orzo_BeginFrame(orzo_context *context);
// Executes the graph (when it is compiled and runnable; null for none),
// presents and releases the frame's queues. Returns 1, or 0 when the frame
// failed (its submission or presentation reported an error other than an
// out-of-date or suboptimal swapchain).
int orzo_EndFrame(orzo_context *context, void *frame_graph);
// 1 when the last orzo_BeginFrame or orzo_EndFrame failed rather than
// skipped (fence time-out, lost surface or device, failed submission).
int orzo_FrameFailed(const orzo_context *context);

// A host-side wait callback for frame fences: called after every expired
// slice with the elapsed milliseconds and the retry count; 0 gives the frame
// up, non-zero keeps waiting. Null restores the time-out of the create info.
typedef int (*orzo_fence_wait_fn)(uint32_t elapsed_ms, uint32_t retry, void *user_data);
void orzo_SetFenceWaitCallback(orzo_context *context, orzo_fence_wait_fn callback, void *user_data);

uint32_t orzo_CurrentFrameInFlight(const orzo_context *context);
float orzo_CurrentSwapchainScale(const orzo_context *context);
// The next present toggles vsync and rebuilds the swapchain.
void orzo_DirtySwapchain(orzo_context *context);
uint32_t orzo_ScreenWidth(const orzo_context *context);
uint32_t orzo_ScreenHeight(const orzo_context *context);
float orzo_ScreenWidthf(const orzo_context *context);
float orzo_ScreenHeightf(const orzo_context *context);
// Width in bits 0-31, height in bits 32-63.
uint64_t orzo_GetWindowExtent(const orzo_context *context);
GLFWwindow *orzo_WindowHandle(const orzo_context *context);
orzo_context *orzo_GetContext(const orzo_command_list *list);
orzo_device *orzo_GetContextDevice(const orzo_context *context);
// The scratch arena of the current frame in flight (emptied when that frame
// in flight begins again).
orzo_linear_arena *orzo_GetFrameArena(orzo_context *context);

// CPU markers (with ORZO_CONTEXT_INFO_CPU_TIMING): nested stretches of the
// calling code timed with the microsecond clock; at most 16 open and 256 a
// frame (more are ignored). orzo_BeginFrame folds each frame's markers into
// smoothed statistics (mean, variance per name and depth).
void orzo_BeginCPUMarker(orzo_context *context, const char *format, ...) __attribute__((format(printf, 2, 3)));
void orzo_EndCPUMarker(orzo_context *context);

// GPU markers (with ORZO_CONTEXT_INFO_GPU_TIMESTAMPS): a timestamp pair
// around a stretch of a command list; at most 16 open and 256 pairs a frame
// (more are ignored). The next orzo_BeginFrame but one reads them back into
// smoothed statistics.
void orzo_BeginGPUMarker(orzo_command_list *list, const char *format, ...) __attribute__((format(printf, 2, 3)));
void orzo_EndGPUMarker(orzo_command_list *list);
// Marks the innermost open GPU pair (or the pass group's own pair) and the
// innermost open CPU marker as skipped: they stay out of the statistics.
void orzo_MarkTimersSkipped(orzo_command_list *list);

// Text of the debug overlay (with ORZO_CONTEXT_INFO_DEBUG_OVERLAY), drawn
// over the frame that writes the swapchain: 8 x 8 pixel glyphs from (x, y)
// in pixels, origin top left; a newline starts the next row 8 pixels lower;
// characters outside 32-127 show as '?'. colour: r in bits 0-7 ... a in bits
// 24-31. At most 1023 characters a call; what passes the overlay's room for
// the frame is cut, with one log line.
void orzo_DrawDebugText(orzo_context *context, float x, float y, uint32_t colour, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

// World-space point under (x, y): the first three components of
// inverse(view) x (e.x, e.y, -1, 1) with e = inverse(projection) x (u, v, -1, 1),
// u = 2x / width - 1, v = 2y / height - 1. Not normalised. Column-major
// matrices of 16 floats.
void orzo_ScreenRay(float out[3], float x, float y, float width, float height, const float projection[16],
                    const float view[16]);
