// Orzo context and frame internals: the context record, its queues and frames in
// flight, the frame-level backend slots and the thread's frame-graph build
// state through which the frame lifecycle hands a frame to the frame graph.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "memory/tlsf_internal.h"
#include "orzo/frame_graph.h"
#include "orzo/context.h"
#include "orzo/window.h"
#include "vulkan/vulkan_internal.h"

struct orzo_swapchain;
struct orzo_key_map;
struct orzo_descriptor_set;
struct orzo_pipeline_layout;

// Context flags.
enum : uint32_t {
  ORZO_CONTEXT_INITIALISED = 0x1,
  ORZO_CONTEXT_SWAPCHAIN_DIRTY = 0x4,  // the next present toggles vsync and rebuilds
  ORZO_CONTEXT_VSYNC = 0x40,  // FIFO presentation
  ORZO_CONTEXT_IMAGE_ACQUIRED = 0x200,  // a swapchain image was acquired this frame
  ORZO_CONTEXT_SUBMITTED = 0x400,  // a frame-graph submission succeeded this frame
  ORZO_CONTEXT_GRAPH_BEGUN = 0x800,  // a frame graph was begun this frame
  ORZO_CONTEXT_FRAME_FAILED = 0x2000,  // the last fence wait, acquire, submission or present failed
  ORZO_CONTEXT_INSIDE_FRAME = 0x4000,  // between orzo_BeginFrame and orzo_EndFrame
  ORZO_CONTEXT_HEADLESS = 0x8000,
  ORZO_CONTEXT_DEBUG_OVERLAY = 0x10000,
  ORZO_CONTEXT_GPU_TIMESTAMPS = 0x20000,
  ORZO_CONTEXT_CPU_TIMING = 0x40000,
  ORZO_CONTEXT_DEVICE_LOST = 0x80000,  // a submission or present returned VK_ERROR_DEVICE_LOST
  // A submission of this frame waited on the acquired image's semaphore.
  ORZO_CONTEXT_ACQUIRE_WAITED = 0x100000,
};

inline constexpr uint32_t ORZO_FRAMES_IN_FLIGHT = 2;
// The default preferred swapchain format: B8G8R8A8_UNORM.
inline constexpr uint32_t ORZO_DEFAULT_SWAPCHAIN_FORMAT = VK_FORMAT_B8G8R8A8_UNORM;
// Queue roles of a context: graphics, compute, transfer.
inline constexpr uint32_t ORZO_QUEUE_ROLES = 3;
// How long an acquire may wait for a swapchain image before the frame is
// skipped (nanoseconds).
inline constexpr uint64_t ORZO_ACQUIRE_TIMEOUT_NS = 1000000000ull;

// Per frame in flight: one command pool of the queue's family and its
// primary command buffers (10 made with the record, more on demand).
struct orzo_vk_context_queue_record {
  VkCommandPool pools[ORZO_FRAMES_IN_FLIGHT];
  VkCommandBuffer *buffers[ORZO_FRAMES_IN_FLIGHT];  // orzo_vector
};

// One context queue: the family group it takes slots from, the slot it
// holds for the current frame (or null), the buffers used this frame.
struct orzo_context_queue {
  orzo_queue_family_group *group;
  orzo_queue_slot *slot;
  uint32_t buffers_used;
  uint32_t kind;  // ORZO_QUEUE_GRAPHICS / COMPUTE / TRANSFER
  orzo_vk_context_queue_record *backend;
  // Flips (0 and 1 swap) after every frame-graph execution that submitted
  // to the queue: which of a pair of per-execution resources is this one's.
  uint32_t parity;
  // A queue frame record (one per graph name and context queue) keeps the
  // context frame it was last reset in.
  uint32_t stamp;
};

// The context's own frame-level command pool and primary buffer per frame
// in flight (slot 58), and the legacy render passes' per-frame lists.
struct orzo_vk_frame_commands {
  VkCommandPool pools[ORZO_FRAMES_IN_FLIGHT];
  VkCommandBuffer buffers[ORZO_FRAMES_IN_FLIGHT];
  VkFramebuffer *framebuffers[ORZO_FRAMES_IN_FLIGHT];  // orzo_vector
  VkImageView *views[ORZO_FRAMES_IN_FLIGHT];  // orzo_vector
};

// Where the last frame timeline values stood when the device's deferred
// slot k was closed (orzo_UpdateDevice): the objects of that slot are
// released only once both frames in flight reached them.
struct orzo_release_marks {
  uint64_t values[ORZO_FRAMES_IN_FLIGHT];
};

struct orzo_context {
  orzo_memory_owner memory;  // type word 0x2D; the context allocator and its pools
  orzo_vk_context_backend *backend;  // slot 77: allocation callbacks and tag words
  VkSurfaceKHR surface;  // the window surface (slot 67)

  // Presentation: the queue that presents. The context made by
  // orzo__create_window_context holds a graphics queue slot for its whole
  // life; orzo_CreateContext claims slots per frame instead (queues below)
  // and leaves this null.
  orzo_queue_slot *graphics_queue;
  uint32_t graphics_family;  // family index; the swapchain picks a presenting one

  uint32_t window_extent_width;  // the swapchain's width and height
  uint32_t window_extent_height;
  float framebuffer_scale;  // swapchain width / window width
  orzo_swapchain *swapchain;
  orzo_window_info window_info;  // copied
  uint32_t window_width;  // window size in screen units
  uint32_t window_height;

  uint32_t frame_counter;  // starts 0
  uint32_t frame_in_flight;  // frame_counter & 1
  uint32_t flags;  // ORZO_CONTEXT_*
  uint32_t preferred_format;  // VkFormat, 0: no preference

  orzo_device *device;

  // Queues: one per role (graphics, compute, transfer); roles without a
  // family of their own share the graphics queue.
  orzo_context_queue queues[ORZO_QUEUE_ROLES];
  uint32_t role_queue[ORZO_QUEUE_ROLES];  // index into queues of each role
  uint32_t queue_count;  // distinct context queues
  uint32_t role_family[ORZO_QUEUE_ROLES];
  orzo_execution_timeline queue_timelines[ORZO_QUEUE_ROLES];
  uint32_t last_slot_index[ORZO_QUEUE_ROLES];
  uint32_t slot_used[ORZO_QUEUE_ROLES];

  // Frames in flight.
  uint64_t fence_wait_slice_ns;
  orzo_fence_wait_fn fence_wait_callback;
  void *fence_wait_user_data;
  orzo_execution_timeline frame_timelines[ORZO_FRAMES_IN_FLIGHT];
  orzo_execution_timeline *pending_fence[ORZO_FRAMES_IN_FLIGHT];
  orzo_linear_arena frame_arenas[ORZO_FRAMES_IN_FLIGHT];
  orzo_vk_frame_commands *frame_commands;
  orzo_release_marks release_marks[2];  // per device deferred slot

  // Stores of the context's uniform buffers and layers; their areas fill
  // the items (until then the item is the stored-object header).
  orzo_resource_store uniform_buffers;
  orzo_resource_store layers;

  // Graphics pipelines built for this context, by template and render state.
  orzo_key_map *pipelines;

  // CPU timing (flag 0x40000), or null.
  struct orzo_cpu_timing *cpu_timing;
  // GPU timestamps (flag 0x20000): the query pools and the queries written
  // per frame in flight.
  struct orzo_gpu_timestamps *timestamps;
  uint32_t timestamps_written[ORZO_FRAMES_IN_FLIGHT];
  // Debug overlay (flag 0x10000): per frame in flight a vertex buffer of
  // 2 MiB and an index buffer of 4 MiB, the shaders and the template.
  struct orzo_buffer *overlay_vertices[ORZO_FRAMES_IN_FLIGHT];
  struct orzo_buffer *overlay_indexes[ORZO_FRAMES_IN_FLIGHT];
  orzo_handle overlay_vertex_shader;
  orzo_handle overlay_fragment_shader;
  struct orzo_pipeline_template *overlay_template;
  // This frame's overlay geometry (orzo_vectors from the context allocator)
  // and whether the cut at the buffers' room was logged this frame.
  struct orzo_overlay_vertex *overlay_vertex_list;
  uint32_t *overlay_index_list;
  uint32_t overlay_cut_logged;

  uint32_t device_frame_at_begin;  // device frame counter at the last orzo_BeginFrame
  orzo_context_create_info info;  // copied
  struct orzo_transient_pool *transient_pool;  // frame-graph transient arenas, or null
  // Semaphore sets of the frame graphs by name (slot 6), or null.
  struct orzo_frame_graph_semaphore_map *graph_semaphores;
  // Queue frame records of the frame graphs by name, or null.
  struct orzo_queue_frame_record_map *queue_frame_records;
  // The submission shape of the graph executed last (valid once one ran).
  uint64_t last_submission_hash;
  uint32_t executed_a_graph;
};

// The context allocator.
inline orzo_tlsf_allocator *orzo__context_allocator(orzo_context *context) { return context->memory.allocator; }
// A checked cast.
inline orzo_context *orzo__as_context(const void *p) {
  return orzo_IsStructType(p, ORZO_STRUCT_TYPE_CONTEXT) ? (orzo_context *)p : nullptr;
}
// The context's Vulkan allocation callbacks (the device's when it has no
// backend state) and its allocation tag for the next Vulkan object.
const VkAllocationCallbacks *orzo__context_callbacks(orzo_context *context);
void orzo__set_context_allocation_tag(orzo_context *context, uint32_t tag);

// Memory of a context: memory_size bytes from the device allocator with the
// context allocator at its start. 0 on failure. orzo__free_context_memory
// counts the blocks still used (printing the leak warning when any are) and
// gives every block back.
int orzo__init_context_memory(orzo_context *context, uint64_t memory_size);
uint32_t orzo__free_context_memory(orzo_context *context);

// ---------------------------------------------------------------------------
// Frames

// Recycles a scratch arena at the start of its frame in flight: an arena
// that grew into several blocks becomes one block of their combined size
// (empty when that is 16 bytes or less or the allocation fails); a single
// block is just emptied.
void orzo__recycle_frame_arena(orzo_linear_arena *arena);

// Claims the context queue's slot for the frame (kept until the frame's
// queues are released). Returns the slot, or null when the family has none.
// *changed is set when a slot of the kind had been used before and the new
// one differs from it.
orzo_queue_slot *orzo__claim_context_queue(orzo_context *context, uint32_t role, int *changed);
// The queue frame record of the graphs of this name on context queue index
// queue: command pools of its own (slot 61) for the queue's family, reset
// (slot 56) the first time it is used in a context frame. Null when its
// pools cannot be made.
orzo_context_queue *orzo__get_queue_frame_record(orzo_context *context, const char *name, uint32_t queue);
// Resets the current frame slot's pools of every queue frame record (a
// flush outside the frame loop) and destroys them all (the context goes).
void orzo__reset_queue_frame_records(orzo_context *context);
void orzo__destroy_queue_frame_records(orzo_context *context);
// Gives every context queue's slot back (end of frame).
void orzo__release_context_queues(orzo_context *context);

// Records the device deferred slot's marks in every context of the device,
// and waits until every context's frames reached the marks of the slot about
// to be released. 1 when the slot may be released; 0 when a wait failed (the
// slot is then kept for a later pass).
void orzo__mark_release_slot(orzo_device *device, uint32_t slot);
int orzo__wait_release_slot(orzo_device *device, uint32_t slot);

// Destroys every context still alive on the device (device shutdown).
void orzo__destroy_live_contexts(orzo_device *device);

// ---------------------------------------------------------------------------
// The thread's frame-graph build state: set while a frame graph is built or
// executed on this thread. The frame graph keeps the descriptor sets its
// passes bind (orzo_SetDescriptorSets) in the bindings record it points at.
struct orzo_frame_graph_bindings {
  orzo_descriptor_set **sets;  // count pointers in the graph's scratch arena
  uint32_t count;
  orzo_pipeline_layout *layout;
};
struct orzo_frame_graph_build_state {
  orzo_context *context;
  orzo_linear_arena *arena;  // the scratch arena of the graph
  void *graph;
  orzo_frame_graph_bindings *bindings;
};
// The calling thread's state, or null when no graph is being built here.
orzo_frame_graph_build_state *orzo__current_build_state();
// Installs state as the calling thread's (null clears it).
void orzo__set_build_state(orzo_frame_graph_build_state *state);
// Starts bindings with the device's global descriptor set and the device's
// global pipeline layout.
void orzo__init_frame_graph_bindings(orzo_frame_graph_bindings *bindings, orzo_device *device,
                                     orzo_linear_arena *arena);

// ---------------------------------------------------------------------------
// Backend slots of this area

enum : uint32_t {
  ORZO_SLOT_ACQUIRE_FRAME_COMMAND_BUFFER = 2,
  ORZO_SLOT_SUBMIT_EMPTY_FRAME = 16,
  ORZO_SLOT_WAIT_FRAME_FENCE = 46,
  ORZO_SLOT_WAIT_ALL_FRAMES = 47,
  ORZO_SLOT_RESET_FRAME_COMMAND_POOL = 56,
  ORZO_SLOT_CREATE_FRAME_COMMAND_POOLS = 58,
  ORZO_SLOT_CREATE_QUEUE_COMMAND_POOLS = 61,
  ORZO_SLOT_DESTROY_CONTEXT_BACKEND = 97,
  ORZO_SLOT_DESTROY_QUEUE_COMMAND_POOLS = 105,
};

// The context queue's next primary command buffer of the current frame in
// flight (one more is allocated when all are used), stored in the list's
// backend record. 1, or 0 (reported).
typedef int (*orzo_vk_acquire_frame_command_buffer_fn)(orzo_command_list *, orzo_context_queue *);
// 1 submitted; 0 failed (reported; device lost also sets the flag).
typedef int (*orzo_vk_submit_empty_frame_fn)(orzo_context *);
// 0 reached, 1 the slice expired, 2 error.
typedef int (*orzo_vk_wait_frame_fence_fn)(orzo_context *, orzo_execution_timeline *, uint64_t timeout_ns);
typedef void (*orzo_vk_wait_all_frames_fn)(orzo_context *);
typedef void (*orzo_vk_reset_frame_command_pool_fn)(orzo_context *, orzo_context_queue *, int release);
typedef int (*orzo_vk_create_frame_command_pools_fn)(orzo_context *);
typedef int (*orzo_vk_create_queue_command_pools_fn)(orzo_context *, orzo_context_queue *);
typedef void (*orzo_vk_destroy_context_backend_fn)(orzo_context *);
typedef void (*orzo_vk_destroy_queue_command_pools_fn)(orzo_context *, orzo_context_queue *);
// Slot 148 (legacy render passes): destroys the framebuffers and views made
// for the frame in flight's render passes.
typedef void (*orzo_vk_release_frame_framebuffers_fn)(orzo_context *, uint32_t frame);

void orzo__vk_fill_frame_slots(orzo_platform *platform);  // context/frames.cpp

// Waits until the timeline reached value: 0 reached, 1 time-out, 2 error.
int orzo__wait_timeline_value(orzo_execution_timeline *timeline, uint64_t value, uint64_t timeout_ns);

// ---------------------------------------------------------------------------
// Where the frame graph plugs into the frame lifecycle (defined by the
// frame graph's area).

// The graph's status word (0 runnable; anything else is not executed).
uint32_t orzo__frame_graph_status(void *graph);
// Executes a runnable graph for the frame; 1 when its submissions succeeded.
// *graph_flags receives the graph's flags (0x8: the swapchain image was
// moved to the present layout, so the frame presents).
int orzo__execute_frame_graph(orzo_context *context, void *graph, uint32_t *graph_flags);
// Flushes the context's cached frame graphs (after a swapchain rebuild).
void orzo__flush_frame_graphs(orzo_context *context);
// Releases what the frame graph deferred to the start of frame in flight f.
void orzo__frame_cleanup(orzo_context *context, uint32_t frame);
// Frees every transient arena of the context (the device is idle).
void orzo__free_transient_pool(orzo_context *context);

// Graph flag: the swapchain image was transitioned for presentation.
// ORZO_GRAPH_PRESENTS (graph flag 0x08) comes from orzo/frame_graph.h.

// ---------------------------------------------------------------------------
// CPU timing (create-info flag 0x40): this frame's marker records, the open
// stack and the smoothed statistics derived from them at each
// orzo_BeginFrame.

inline constexpr uint32_t ORZO_CPU_MARKER_CAPACITY = 256;
inline constexpr uint32_t ORZO_CPU_MARKER_DEPTH = 16;
inline constexpr uint32_t ORZO_CPU_STAT_UNSEEN_LIMIT = 120;  // frames an entry may go unseen

struct orzo_cpu_marker {
  char name[64];
  double duration_us;  // 0 while open
  uint32_t depth;  // 1 for the outermost
  uint32_t skipped;
};

struct orzo_cpu_stat {
  char name[64];
  double mean_us;
  double variance;
  double interval;  // smoothed frames between sightings
  uint32_t depth;
  uint32_t seen;  // matched this frame
  uint32_t order;  // display order
  uint32_t unseen;  // consecutive frames without a sighting
};

struct orzo_cpu_timing {
  orzo_cpu_marker markers[ORZO_CPU_MARKER_CAPACITY];
  uint32_t marker_count;
  orzo_cpu_marker previous[ORZO_CPU_MARKER_CAPACITY];
  uint32_t previous_count;
  struct {
    uint64_t start_us;
    uint32_t index;
  } stack[ORZO_CPU_MARKER_DEPTH];
  uint32_t open;
  orzo_cpu_stat stats[ORZO_CPU_MARKER_CAPACITY];
  uint32_t stat_count;
  float smoothing;  // 0.1
  double frame_total_us;
  double smoothed_total_us;
  uint64_t frame_start_us;
};

// GPU timestamps and the debug overlay of a context (context/overlay.cpp):
// set up at creation when the create info asks for them (1, or 0 when a
// part failed: the context goes on without it), read back at the frame
// start, released at teardown.
int orzo__create_context_timestamps(orzo_context *context);
int orzo__read_gpu_timestamps(orzo_context *context);
void orzo__free_context_timestamps(orzo_context *context);
int orzo__create_debug_overlay(orzo_context *context);
void orzo__free_debug_overlay(orzo_context *context);

// Profiling and the debug overlay's text (context/profiling.cpp,
// context/debug_text.cpp).
//
// The 24-byte overlay vertex: pixel position (origin top left), texture
// coordinate, colour (r in bits 0-7) and the glyph's layer in the font image.
struct orzo_overlay_vertex {
  float x, y;
  float u, v;
  uint32_t colour;
  uint32_t glyph;
};
static_assert(sizeof(orzo_overlay_vertex) == 24);
// Vertices and indexes the overlay's per-frame buffers hold.
inline constexpr uint32_t ORZO_OVERLAY_VERTEX_ROOM = (2u << 20) / 24;
inline constexpr uint32_t ORZO_OVERLAY_INDEX_ROOM = (4u << 20) / 4;
// The glyph of the solid block that rectangles use.
inline constexpr uint32_t ORZO_OVERLAY_BLOCK_GLYPH = 95;

// Turns the count pairs read back for frame slot into labelled durations,
// the frame's GPU total and the smoothed statistics (count 0: an empty
// frame). Run at each frame start with GPU timestamps on.
void orzo__fold_gpu_timestamps(orzo_context *context, uint32_t slot, uint32_t query_count);
// The glyph quads of one text (newlines go 8 pixels down, back to x) and one
// solid quad. Nothing without the overlay; what passes the room of the
// overlay buffers is cut, with one log line a frame.
void orzo__add_debug_text_glyphs(orzo_context *context, const char *text, float x, float y, uint32_t colour);
void orzo__add_debug_rectangle(orzo_context *context, float x, float y, float width, float height, uint32_t colour);
// The overlay text of the CPU and GPU profiles.
void orzo__draw_cpu_profile(orzo_context *context);
void orzo__draw_gpu_profile(orzo_context *context);
// Copies this frame's overlay into the frame's buffers and draws it into the
// list's current rendering; both lists are emptied, drawn or not. 1 when
// something was drawn.
int orzo__draw_debug_overlay(orzo_command_list *list);
// The same for a target of width x height pixels (off-screen rendering).
int orzo__draw_debug_overlay_sized(orzo_command_list *list, float width, float height);

// Folds this frame's markers into the statistics and starts the next frame
// (the frame lifecycle calls it at orzo_BeginFrame). now_us is the clock.
void orzo__update_cpu_frame_stats(orzo_cpu_timing *timing, uint64_t now_us);

// One sample folded into a marker statistic (CPU or GPU) with smoothing a:
// the mean, the variance around it and the interval between sightings, in
// frames, each an exponential moving average.
template <class Stat>
inline void orzo__fold_stat_sample(Stat &stat, double duration_us, double a) {
  stat.mean_us = (1.0 - a) * stat.mean_us + a * duration_us;
  double deviation = duration_us - stat.mean_us;
  stat.variance = (1.0 - a) * stat.variance + a * deviation * deviation;
  double sighting = double(stat.unseen + 1);
  stat.interval = stat.interval == 0.0 ? sighting : (1.0 - a) * stat.interval + a * sighting;
}
