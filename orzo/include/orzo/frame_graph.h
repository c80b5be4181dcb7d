// Orzo: the frame graph.
//
// A frame's GPU work is a list of passes (render, compute or transfer), each
// of which names the resources it reads and writes and sets a task that
// records its commands. A graph is built on one thread:
//
//   orzo_BeginComputeFrameGraph(context, "Readback", nullptr);
//   orzo_resource_node *values = orzo_AddTransientBufferResource("values", &info);
//   orzo_BeginComputePass("Fill");
//   orzo_ConnectOutput(values);
//   orzo_SetPassTask(fill_values, &data);
//   orzo_BeginTransferPass("Copy");
//   orzo_ConnectInput(values);
//   orzo_ConnectOutput(host_copy);
//   orzo_SetPassTask(copy_values, &data);
//   orzo_frame_graph *graph = orzo_EndFrameGraph();
//
// orzo_EndFrameGraph compiles the graph into a plan: passes nobody needs are
// culled, render passes writing the same attachments are merged into one
// group, every write of a resource gets a version of its own, groups are
// ordered into levels and waves of per-queue batches, and every barrier,
// layout transition and queue hand-over is planned once. The outcome is the
// graph's status (ORZO_GRAPH_STATUS_*).
//
// A graph begun with a cache key is kept by its context after a successful
// compile; later frames fetch it with orzo_GetCachedFrameGraph and skip
// building and compiling. A hit compares the whole key, not only its hash.
//
// Lifetime: a graph that no cache keeps lives until the next graph is begun
// on the same thread; a kept graph lives until its key is replaced, the
// cache is flushed (a swapchain rebuild does that) or its context goes.
//
// Threads: building state is per thread; a graph and its nodes belong to the
// thread that builds them.
#pragma once

#include <cstdint>

#include "orzo/objects.h"

struct orzo_context;
struct orzo_buffer;
struct orzo_image;
struct orzo_command_list;
struct orzo_frame_graph;
struct orzo_pass_node;
struct orzo_resource_node;

// Graph status bits.
enum : uint32_t {
  ORZO_GRAPH_STATUS_NOTHING_TO_RUN = 0x01,
  ORZO_GRAPH_STATUS_CYCLE = 0x02,
  ORZO_GRAPH_STATUS_INVALID = 0x08,
};

// Graph flags.
enum : uint32_t {
  ORZO_GRAPH_IMPORTS_SWAPCHAIN = 0x01,
  ORZO_GRAPH_COMPILED = 0x02,
  ORZO_GRAPH_EXECUTED = 0x04,
  ORZO_GRAPH_PRESENTS = 0x08,
  ORZO_GRAPH_KEPT = 0x10,
  ORZO_GRAPH_COMPUTE = 0x20,
};

typedef void (*orzo_pass_task)(orzo_command_list *command_list, void *task_data);
// Run each time the graph executes: the buffer (or image) to use this frame.
typedef orzo_buffer *(*orzo_buffer_provider)(orzo_context *context, orzo_resource_node *node);
typedef orzo_image *(*orzo_image_provider)(orzo_context *context, orzo_resource_node *node);

// A transient buffer. flags: 0x04 or 0x08 host visible, 0x10 vertex buffer,
// 0x20 index buffer.
struct orzo_buffer_resource_info {
  uint32_t flags;
  uint32_t reserved;
  uint64_t size;
};

// A transient image. format 185 = the device's format; flags 0x01, 0x02,
// 0x04, 0x08, 0x40 image flags, 0x80 multisampled; width and height 0 = the
// swapchain's; mip_levels and layers 0 = 1.
struct orzo_image_resource_info {
  uint32_t format;
  uint32_t flags;
  uint32_t width;
  uint32_t height;
  uint32_t mip_levels;
  uint32_t layers;
};

inline constexpr uint32_t ORZO_DEVICE_FORMAT = 185;

// What makes one frame's graph differ from another's: the swapchain's width,
// height and format and the vsync flag (zero without a swapchain), then the
// caller's own data. The caller data must stay valid until the graph that is
// built with the key has ended.
struct orzo_frame_graph_cache_key {
  uint32_t width;
  uint32_t height;
  uint32_t format;
  uint32_t vsync;
  const void *data;
  uint64_t size;
};

// ---------------------------------------------------------------------------
// Building (all but the two begin calls act on the calling thread's graph)

int orzo_BeginFrameGraph(orzo_context *context, const char *name, const orzo_frame_graph_cache_key *cache_key);
int orzo_BeginComputeFrameGraph(orzo_context *context, const char *name, const orzo_frame_graph_cache_key *cache_key);
// Compiles the thread's graph and offers it to the cache; null when no graph
// is being built. The graph is returned whatever its status.
orzo_frame_graph *orzo_EndFrameGraph();

orzo_pass_node *orzo_BeginRenderPass(const char *name);
orzo_pass_node *orzo_BeginComputePass(const char *name);
orzo_pass_node *orzo_BeginTransferPass(const char *name);
void orzo_EndPass();
void orzo_SetPassTask(orzo_pass_task task, void *task_data);
void orzo_DoNotCullPass();

orzo_resource_node *orzo_AddTransientBufferResource(const char *name, const orzo_buffer_resource_info *info);
orzo_resource_node *orzo_AddTransientImageResource(const char *name, const orzo_image_resource_info *info);
orzo_resource_node *orzo_ImportBufferResource(const char *name, orzo_buffer *buffer, orzo_buffer_provider provider);
orzo_resource_node *orzo_ImportImageResource(const char *name, orzo_image *image, orzo_image_provider provider);
orzo_resource_node *orzo_ImportSwapchainResource();
// The instances of an instance layer as a resource: a GPU instance layer's
// device buffer of this frame (current non-zero) or of the previous one,
// with its storage-buffer index; for other layers a transient vertex buffer
// sized each execution by the instances written this frame, which the
// layer's upload task fills. The layer remembers the node.
orzo_resource_node *orzo_AddTransientLayerResource(const char *name, orzo_handle layer, int current);

void orzo_ConnectInput(orzo_resource_node *node);
void orzo_ConnectOutput(orzo_resource_node *node);
void orzo_ConnectSwapChainOutput();
void orzo_FlagResourceEssential(orzo_resource_node *node);

void orzo_SetResourceBufferProvider(orzo_resource_node *node, orzo_buffer_provider provider);
void orzo_SetResourceImageProvider(orzo_resource_node *node, orzo_image_provider provider);
void orzo_SetResourceBufferSize(orzo_resource_node *node, uint64_t size);
void orzo_SetResourceWidth(orzo_resource_node *node, uint32_t width);
void orzo_SetResourceHeight(orzo_resource_node *node, uint32_t height);
void orzo_SetResourceClearColor(orzo_resource_node *node, float r, float g, float b, float a);
void orzo_SetResourceUserData(orzo_resource_node *node, void *user_data);

// The thread's graph signals the timeline when its last wave completes
// (the timeline's value grows by one per execution).
struct orzo_execution_timeline;
void orzo_SignalTimeline(orzo_execution_timeline *timeline);
// Executes a graph at once and waits until the GPU finished it, then frees
// what it held; a graph no cache keeps is gone afterwards. 0 on success or
// when it had nothing to run, 2 when it is invalid or its execution failed,
// or the non-zero result of the wait.
int orzo_FlushFrameGraph(orzo_frame_graph *graph);

// Prints a fixed line: printing the plan is a debugging build's feature.
void orzo_PrintCompiledFrameGraph(orzo_frame_graph *graph);

// Status and flags of a graph (0 for a pointer that is not a graph).
uint32_t orzo_GetFrameGraphStatus(const orzo_frame_graph *graph);
uint32_t orzo_GetFrameGraphFlags(const orzo_frame_graph *graph);

// ---------------------------------------------------------------------------
// Resource lookups for tasks

orzo_resource_node *orzo_GetPassInputResource(orzo_command_list *command_list, const char *name);
orzo_resource_node *orzo_GetPassOutputResource(orzo_command_list *command_list, const char *name);
orzo_buffer *orzo_GetPassInputBuffer(orzo_command_list *command_list, const char *name);
orzo_buffer *orzo_GetPassOutputBuffer(orzo_command_list *command_list, const char *name);
orzo_buffer *orzo_GetResourceBuffer(orzo_resource_node *node);
int orzo_ResourceHasBuffer(orzo_resource_node *node);
uint32_t orzo_GetResourceWidth(orzo_resource_node *node);
uint32_t orzo_GetResourceHeight(orzo_resource_node *node);
uint32_t orzo_GetResourceMipLevels(orzo_resource_node *node);
void *orzo_GetResourceUserData(orzo_resource_node *node);
// Bindless index of a frame-graph image resource in a binding of the global
// set: binding 6 (ORZO_BINDLESS_STORAGE_IMAGES) writes a storage image (the
// image needs the storage flag), any other a sampled image. Taken on the
// first request and kept by the frame's image, so it goes back when the
// transient image is released. -1 when the resource has no image yet, the
// binding is full or the image cannot be used that way.
int32_t orzo_GetTransientImageBindlessIndex(orzo_command_list *command_list, orzo_resource_node *node,
                                            uint32_t binding);

// Storage-buffer index (binding 5) of a frame-graph buffer resource's buffer
// this frame: taken and written on the first request of the execution and
// given back once the frame is done (a GPU layer's resource gives its
// layer's own index). -1 when the resource has no buffer or binding 5 is
// full.
int32_t orzo_GetTransientBufferBindlessIndex(orzo_command_list *command_list, orzo_resource_node *node);
// One index per mip level of a frame-graph image resource in a binding of
// the global set (binding 6 storage images, any other sampled ones), each
// written with a view of that level alone; the array has
// orzo_GetResourceMipLevels(node) entries. Made on the first request of the
// execution and given back, with the views, once the frame is done. Null
// when the resource has no image yet, the binding is full or the image
// cannot be used that way.
const int32_t *orzo_GetTransientMipBindlessIndexes(orzo_command_list *command_list, orzo_resource_node *node,
                                                   uint32_t binding);

// Image operations on frame-graph image resources inside a pass task: the
// frame's image of each resource, starting from and returning to the layout
// the graph gives it in the pass being recorded (the resource must be
// connected to that pass). As orzo_cmd_CopyImageMip, orzo_cmd_BlitImageMip
// and orzo_cmd_InsertComputeImageBarrier; 0 when a resource has no image or
// is not connected to the pass (nothing is recorded), else 1.
int orzo_cmd_CopyResourceMip(orzo_command_list *list, orzo_resource_node *source, orzo_resource_node *destination,
                             uint32_t mip, uint32_t reading_stages);
int orzo_cmd_BlitResourceMip(orzo_command_list *list, orzo_resource_node *source, orzo_resource_node *destination,
                             uint32_t mip, uint32_t reading_stages);
int orzo_cmd_InsertComputeResourceBarrier(orzo_command_list *list, orzo_resource_node *node, uint32_t mip);

// ---------------------------------------------------------------------------
// Cache

// Fills the key from the context's swapchain and the caller data; returns it.
orzo_frame_graph_cache_key *orzo_InitialiseCacheKey(orzo_frame_graph_cache_key *key, orzo_context *context,
                                                    const void *data, uint64_t size);
// The graph kept under an equal key, or null.
orzo_frame_graph *orzo_GetCachedFrameGraph(orzo_context *context, const orzo_frame_graph_cache_key *key);
// Releases every kept graph of the context and empties its cache.
void orzo_FlushCachedFrameGraphs(orzo_context *context);
