// Orzo: command lists, immediate command buffers and execution timelines.
//
// Pass tasks record GPU work through an orzo_command_list: every orzo_cmd_
// operation forwards its arguments to one slot of the device's operation
// table, which records the matching Vulkan command into the list's current
// command buffer. Object arguments are resolved object pointers.
//
// Work outside a frame (uploads at load time, read-backs, one-off transfers)
// runs in immediate command buffers on one of the device's hardware queues:
//
//   orzo_queue_slot *queue = orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_TRANSFER);
//   orzo_imm_CopyBuffer(queue, staging, destination, size);        // 0 for a null queue
//   int done = orzo_imm_EndCommandBuffer(queue);                   // submits and waits (1 s at most)
//
// Every hardware queue has one queue slot; begin claims one without locks
// (a thread that finds none free yields and tries again), end submits, waits
// on the slot's timeline for the work and gives the slot back. A thread ends
// its immediate buffer before it begins another of the same kind.
#pragma once

#include <cstdint>

struct orzo_device;
struct orzo_context;
struct orzo_buffer;
struct orzo_queue_slot;
struct orzo_execution_timeline;
struct orzo_vk_command_list_record;
struct orzo_image;
struct orzo_image_copy_region;

// Queue kinds (Vulkan queue capability bits).
enum : uint32_t {
  ORZO_QUEUE_GRAPHICS = 1,
  ORZO_QUEUE_COMPUTE = 2,
  ORZO_QUEUE_TRANSFER = 4,
};

// ---------------------------------------------------------------------------
// Command lists

// The render state of a render pass group (64 bytes; the bytes that key
// lazily built pipelines).
struct orzo_render_state {
  uint32_t colour_attachment_count;
  uint32_t colour_formats[8];  // VkFormat
  uint32_t depth_format;
  uint32_t stencil_format;
  uint32_t sample_count;
  uint32_t view_mask;
  uint32_t reserved;  // part of the hashed bytes
  uint64_t render_pass_key;  // set per task
};
static_assert(sizeof(orzo_render_state) == 64);

// What a pass task records into (struct type 0x29). The executor fills it;
// outside a task its command buffer is stale.
struct orzo_command_list {
  uint32_t struct_type;
  orzo_context *context;
  orzo_device *device;
  orzo_vk_command_list_record *backend;  // holds the current command buffer
  void *frame_graph;
  void *task;  // the pass task being run
  uint32_t wave_index;
  uint32_t queue_index;
  uint32_t inside_rendering;  // 1 inside a render pass group
  uint32_t stage_mask;  // pipeline stages of the current queue kind
  orzo_render_state render_state;
  void *timestamps;  // the context's GPU timestamps, or null
};

// One region of a copy list.
struct orzo_copy_region {
  uint64_t source_offset;
  uint64_t destination_offset;
  uint64_t size;
};

// Buffer copies batched into one copy command. All sources of one list lie
// in one memory pool, all destinations in one memory pool (only the last
// buffers added are kept). Start from a zeroed list.
struct orzo_copy_list {
  uint32_t flags;  // bit 0: holds commands
  orzo_buffer *source;
  orzo_buffer *destination;
  orzo_copy_region *regions;  // orzo_vector
  orzo_device *device;  // where the regions live
};

// Appends a copy of size bytes from the start of source to the start of
// destination. context is not used. 0 when the region could not be stored
// (the list is left as it was).
int orzo_AddCopyCommand(orzo_context *context, orzo_copy_list *list, orzo_buffer *source, orzo_buffer *destination,
                        uint64_t size);
// Empties a list without recording it.
void orzo_ClearCopyList(orzo_copy_list *list);

// Records the list's regions as one copy command and empties the list; 0 (and
// nothing recorded) when the list has no regions.
int orzo_cmd_UploadBuffer(orzo_command_list *list, orzo_copy_list *copies);
// One copy {source's offset, destination's offset, size} between the pools.
void orzo_cmd_CopyBuffer(orzo_command_list *list, orzo_buffer *source, orzo_buffer *destination, uint64_t size);
// Binds the buffer as 32-bit index buffer.
void orzo_cmd_BindIndexBuffer(orzo_command_list *list, orzo_buffer *buffer);
// Binds exactly one vertex buffer at first_binding (binding_count must be 1).
void orzo_cmd_BindVertexBuffer(orzo_command_list *list, uint32_t first_binding, uint32_t binding_count,
                               orzo_buffer *buffer);
struct orzo_rect {
  int32_t x, y;
  uint32_t width, height;
};
struct orzo_viewport {
  float x, y, width, height, min_depth, max_depth;
};
void orzo_cmd_Scissor(orzo_command_list *list, orzo_rect rect);
void orzo_cmd_ViewPort(orzo_command_list *list, orzo_viewport viewport);
// Viewport as given and the scissor truncated to integers.
void orzo_cmd_Clip(orzo_command_list *list, float x, float y, float width, float height, float min_depth,
                   float max_depth);
void orzo_cmd_DispatchCompute(orzo_command_list *list, uint32_t x, uint32_t y, uint32_t z);
void orzo_cmd_Draw(orzo_command_list *list, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                   uint32_t first_instance);
void orzo_cmd_DrawIndexed(orzo_command_list *list, uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                          int32_t vertex_offset, uint32_t first_instance);
// Layers (resolved with orzo_GetCheckedObject from their handles).
struct orzo_layer;
struct orzo_draw_instruction;
// Binds a mesh layer's vertex buffer at binding 0, and its index buffer with
// 32-bit indexes; nothing for a layer that is not a mesh layer.
void orzo_cmd_BindMeshVertexBuffer(orzo_command_list *list, orzo_layer *mesh_layer);
void orzo_cmd_BindMeshIndexBuffer(orzo_command_list *list, orzo_layer *mesh_layer);
// Draws vertex_count vertices for each instance of the instruction: its
// instance count from its first instance, first vertex 0.
void orzo_cmd_DrawLayerInstruction(orzo_command_list *list, uint32_t vertex_count,
                                   const orzo_draw_instruction *instruction);
// Sets the layer's stored scissor, then its viewport (orzo_SetLayerViewport).
void orzo_cmd_LayerViewport(orzo_command_list *list, orzo_layer *layer);
// Viewport {0, 0, swapchain width, swapchain height, min, max} and the same
// scissor, from the swapchain of the list's context; nothing is recorded for
// a context without one.
void orzo_cmd_SetScreenSizedViewport(orzo_command_list *list, float min_depth, float max_depth);
// Fills size bytes (a multiple of 4) of the buffer from byte offset with a
// repeated 32-bit word.
void orzo_cmd_FillBuffer(orzo_command_list *list, orzo_buffer *buffer, uint64_t offset, uint64_t size, uint32_t word);
// Writes size bytes (a multiple of 4, at most 65536) of data into the buffer
// at byte offset; the bytes are copied into the command buffer.
void orzo_cmd_UpdateBuffer(orzo_command_list *list, orzo_buffer *buffer, uint64_t offset, uint64_t size,
                           const void *data);

// Pipelines and their inputs.
struct orzo_pipeline;
struct orzo_compute;
struct orzo_pipeline_layout;
struct orzo_descriptor_set;
// Binds a pipeline of orzo_GetPipeline at the graphics bind point.
void orzo_cmd_BindPipeline(orzo_command_list *list, orzo_pipeline *pipeline);
// Binds the compute's pipeline at the compute bind point.
void orzo_cmd_BindComputePipeline(orzo_command_list *list, orzo_compute *compute);
// Pushes size bytes (a multiple of 4, at most the layout's push-constant
// size) at offset 0 through the device's standard pipeline layout, for its
// push-constant stages. Nothing is recorded for a size the layout cannot take.
void orzo_cmd_SendPushConstants(orzo_command_list *list, const void *data, uint32_t size);
// Binds count descriptor sets (at most 16) from first_set at the bind point
// (VkPipelineBindPoint) through layout; no dynamic offsets.
void orzo_cmd_BindDescriptorSets(orzo_command_list *list, uint32_t bind_point, orzo_pipeline_layout *layout,
                                 orzo_descriptor_set *const *sets, uint32_t count, uint32_t first_set);

// Image operations. Images are resolved image records (orzo_GetImage).
// Copies one mip level (layer 0, the whole level of the source's size at that
// level) from source to destination: each goes from its recorded layout to
// the transfer layout and back, the reads after it by the shader stages of
// reading_stages (VK_SHADER_STAGE_* bits; none: all commands).
void orzo_cmd_CopyImageMip(orzo_command_list *list, orzo_image *source, orzo_image *destination, uint32_t mip,
                           uint32_t reading_stages);
// The same as a blit with nearest filtering.
void orzo_cmd_BlitImageMip(orzo_command_list *list, orzo_image *source, orzo_image *destination, uint32_t mip,
                           uint32_t reading_stages);
// Compute writes of one mip level (layer 0, general layout) made visible to
// the compute reads after it.
void orzo_cmd_InsertComputeImageBarrier(orzo_command_list *list, orzo_image *image, uint32_t mip);
// A memory barrier over every buffer, for shaders that reach their buffers
// through the bindless arrays (which a buffer barrier cannot name):
// ORZO_BARRIER_COPY_TO_COMPUTE orders transfer writes before compute-shader
// reads and writes, ORZO_BARRIER_COMPUTE_TO_COMPUTE compute-shader writes
// before them, ORZO_BARRIER_COMPUTE_TO_GRAPHICS compute-shader writes before
// the vertex, index and shader reads of a later draw (record it outside
// the rendering, after the dispatches). Nothing without a recording command
// buffer.
enum { ORZO_BARRIER_COPY_TO_COMPUTE = 0, ORZO_BARRIER_COMPUTE_TO_COMPUTE = 1, ORZO_BARRIER_COMPUTE_TO_GRAPHICS = 2 };
void orzo_cmd_InsertMemoryBarrier(orzo_command_list *list, uint32_t kind);
// Clears level 0, layer 0 to zero (moving it to the transfer layout). 1, or 0.
int orzo_cmd_ClearImage(orzo_command_list *list, orzo_image *image);
// Layout kinds: 1 shader read (depth formats: depth-stencil read-only), 2
// general, 3 transfer source, 4 transfer destination, 5 colour attachment, 6
// depth-stencil attachment, 7 depth-stencil read-only, 8 present. Moves the
// ranges from the image's recorded layout, which then becomes the new one.
// 1, or 0 (unknown kind, null image).
int orzo_cmd_TransitionImage(orzo_command_list *list, orzo_image *image, uint32_t layout_kind, uint32_t base_level,
                             uint32_t level_count, uint32_t base_layer, uint32_t layer_count);
// Copies the buffer into level 0 (every layer when the buffer holds them all,
// else layer 0) in the image's recorded layout (transfer destination or
// general).
int orzo_cmd_CopyBufferToImage(orzo_command_list *list, orzo_buffer *buffer, orzo_image *image, uint32_t width,
                               uint32_t height);
// Levels 1 and up from level 0 (in the transfer-destination layout) by linear
// blits; every level ends in the shader-read layout. 0 when the format cannot
// be filtered linearly.
int orzo_cmd_GenerateMipmaps(orzo_command_list *list, orzo_image *image);

// ---------------------------------------------------------------------------
// Immediate command buffers (the record handed out is the claimed queue slot)

// Claims a queue of the kind and begins a one-time command buffer on it; null
// when the device has no queue of that kind or Vulkan fails (logged).
orzo_queue_slot *orzo_imm_BeginCommandBuffer(orzo_device *device, uint32_t kind);
// Ends, submits and waits; 1 when the work completed within one second, else
// 0. The slot is given back in every case; null gives 0.
int orzo_imm_EndCommandBuffer(orzo_queue_slot *slot);
// Copies size bytes from the start of source to the start of destination; 1,
// or 0 for a null slot.
int orzo_imm_CopyBuffer(orzo_queue_slot *slot, orzo_buffer *source, orzo_buffer *destination, uint64_t size);
// Fill and update of a buffer range (see orzo_cmd_FillBuffer / UpdateBuffer);
// 1, or 0 for a null slot or a size that is not a multiple of 4.
int orzo_imm_FillBuffer(orzo_queue_slot *slot, orzo_buffer *buffer, uint64_t offset, uint64_t size, uint32_t word);
int orzo_imm_UpdateBuffer(orzo_queue_slot *slot, orzo_buffer *buffer, uint64_t offset, uint64_t size, const void *data);
// Image operations on the slot's buffer (0 for a null slot): copies of
// buffer regions into an image in the transfer-destination layout (any
// number of regions, their offsets raised by the buffer's), the mip chain
// from level 0, and a transition of the ranges (counts lowered to the
// image's) to a layout kind (ORZO_LAYOUT_*).
int orzo_imm_CopyBufferToImage(orzo_queue_slot *slot, const orzo_image_copy_region *regions, uint32_t count,
                               orzo_buffer *buffer, orzo_image *image);
int orzo_imm_GenerateMipmaps(orzo_queue_slot *slot, orzo_image *image);
int orzo_imm_TransitionImage(orzo_queue_slot *slot, orzo_image *image, uint32_t layout_kind, uint32_t base_level,
                             uint32_t level_count, uint32_t base_layer, uint32_t layer_count);
// A command list that records into the slot's immediate command buffer, for
// the orzo_cmd_ operations (valid until the slot is ended); 0 for a null slot
// or one without a buffer.
int orzo_imm_CommandList(orzo_queue_slot *slot, orzo_command_list *list);

// ---------------------------------------------------------------------------
// Execution timelines

// A timeline semaphore with its last signalled value; null on failure. The
// device counts live timelines and reports those never freed at shutdown.
orzo_execution_timeline *orzo_CreateExecutionTimeline(orzo_device *device);
// Queues the timeline for release with the device's deferred objects: it is
// destroyed by the second orzo_UpdateDevice after this call.
void orzo_FreeExecutionTimeline(orzo_execution_timeline *timeline);
// The last value signalled or to be signalled (0 at creation).
uint64_t orzo_GetTimelineValue(const orzo_execution_timeline *timeline);
// Waits until the GPU reached the timeline's value: 0 reached, 1 time-out, 2
// error.
int orzo_WaitTimeline(orzo_execution_timeline *timeline, uint64_t timeout_us);
