// Orzo command internals: the backend record of a command list, the slots of
// the recording operations, queue-slot claims and the immediate-buffer steps.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "orzo/commands.h"

struct orzo_device_memory_pool;
#include "vulkan/vulkan_internal.h"

// The backend record of a command list (slot 78): the current command buffer.
struct orzo_vk_command_list_record {
  VkCommandBuffer command_buffer;
};

enum : uint32_t {
  ORZO_SLOT_BEGIN_COMMAND_BUFFER = 0,
  ORZO_SLOT_END_COMMAND_BUFFER = 1,
  ORZO_SLOT_CMD_COPY_BUFFER_OFFSETS = 27,
  ORZO_SLOT_NEW_COMMAND_LIST_RECORD = 78,
  ORZO_SLOT_NAME_BUFFER = 114,
  ORZO_SLOT_CMD_SCREEN_SIZED_VIEWPORT = 126,
  ORZO_SLOT_CMD_SCISSOR = 127,
  ORZO_SLOT_CMD_VIEW_PORT = 128,
  ORZO_SLOT_CMD_CLIP = 129,
  ORZO_SLOT_CMD_COPY_BUFFER = 133,
  ORZO_SLOT_CMD_UPLOAD_BUFFER = 134,
  ORZO_SLOT_CMD_BIND_VERTEX_BUFFER = 135,
  ORZO_SLOT_CMD_BIND_INDEX_BUFFER = 136,
  ORZO_SLOT_CMD_BIND_MESH_VERTEX_BUFFER = 138,
  ORZO_SLOT_CMD_BIND_MESH_INDEX_BUFFER = 139,
  ORZO_SLOT_CMD_DISPATCH_COMPUTE = 140,
  ORZO_SLOT_CMD_DRAW = 142,
  ORZO_SLOT_CMD_DRAW_LAYER_INSTRUCTION = 143,
  ORZO_SLOT_CMD_DRAW_INDEXED = 144,
  ORZO_SLOT_DRAW_INDEXED_INDIRECT = 145,
  ORZO_SLOT_DRAW_INDIRECT = 146,
  ORZO_SLOT_SET_DEPTH_BIAS = 147,
};

// Tag of command buffers (category Renderer, kind 8).
inline constexpr uint32_t ORZO_TAG_COMMAND_BUFFER = 0x08014E57u;

typedef int (*orzo_vk_begin_command_buffer_fn)(orzo_command_list *);
typedef int (*orzo_vk_end_command_buffer_fn)(orzo_command_list *);  // the VkResult
typedef void (*orzo_vk_cmd_copy_buffer_offsets_fn)(orzo_command_list *, orzo_buffer *source, orzo_buffer *destination,
                                                   uint64_t size, uint64_t source_offset, uint64_t destination_offset);
typedef orzo_vk_command_list_record *(*orzo_vk_new_command_list_record_fn)(orzo_linear_arena *arena);
typedef int (*orzo_vk_name_buffer_fn)(orzo_device *, orzo_device_memory_pool *, const char *name);
typedef void (*orzo_vk_cmd_scissor_fn)(orzo_command_list *, orzo_rect);
typedef void (*orzo_vk_cmd_view_port_fn)(orzo_command_list *, orzo_viewport);
typedef void (*orzo_vk_cmd_clip_fn)(orzo_command_list *, float, float, float, float, float, float);
typedef void (*orzo_vk_cmd_copy_buffer_fn)(orzo_command_list *, orzo_buffer *, orzo_buffer *, uint64_t);
typedef int (*orzo_vk_cmd_upload_buffer_fn)(orzo_command_list *, orzo_copy_list *);
typedef void (*orzo_vk_cmd_bind_vertex_buffer_fn)(orzo_command_list *, uint32_t, uint32_t, orzo_buffer *);
typedef void (*orzo_vk_cmd_bind_index_buffer_fn)(orzo_command_list *, orzo_buffer *);
typedef void (*orzo_vk_cmd_dispatch_compute_fn)(orzo_command_list *, uint32_t, uint32_t, uint32_t);
typedef void (*orzo_vk_cmd_draw_fn)(orzo_command_list *, uint32_t, uint32_t, uint32_t, uint32_t);
typedef void (*orzo_vk_cmd_draw_indexed_fn)(orzo_command_list *, uint32_t, uint32_t, uint32_t, int32_t, uint32_t);
typedef void (*orzo_vk_draw_indirect_fn)(orzo_command_list *, orzo_buffer *, uint32_t first_draw, uint32_t draw_count,
                                         uint32_t stride);
typedef void (*orzo_vk_set_depth_bias_fn)(orzo_command_list *, float constant, float clamp, float slope);
typedef void (*orzo_vk_cmd_screen_sized_viewport_fn)(orzo_command_list *, float min_depth, float max_depth);
// The vertex or index buffer of a mesh layer (checked by the wrapper).
typedef void (*orzo_vk_cmd_bind_mesh_buffer_fn)(orzo_command_list *, orzo_layer *mesh_layer);
typedef void (*orzo_vk_cmd_draw_layer_instruction_fn)(orzo_command_list *, uint32_t vertex_count,
                                                      const orzo_draw_instruction *instruction);

// The current command buffer of a list (null when it has none).
inline VkCommandBuffer orzo__command_buffer_of(const orzo_command_list *list) {
  return list && list->backend ? list->backend->command_buffer : VK_NULL_HANDLE;
}
// The Vulkan buffer of the pool that holds a buffer's range.
VkBuffer orzo__vk_pool_buffer(const orzo_buffer *buffer);

// Queue-slot claims. orzo__claim_queue_slot takes a free slot of the kind's
// groups (lock-free; yields and retries while none is free); null when the
// device has no group for the kind. orzo__release_queue_slot frees its
// command buffer and gives it back.
orzo_queue_slot *orzo__claim_queue_slot(orzo_device *device, uint32_t kind);
// One attempt over the kind's groups, without waiting; null when none free.
orzo_queue_slot *orzo__try_claim_queue_slot(orzo_device *device, uint32_t kind);
void orzo__release_queue_slot(orzo_queue_slot *slot);

// GPU timestamps of a context: per frame in flight a query pool and a result
// array of capacity 64-bit values.
struct orzo_vk_timestamp_record {
  VkDevice device;
  orzo_vk_device_backend *state;
  VkQueryPool pools[2];
  uint64_t *results[2];
  orzo_tlsf_allocator *allocator;  // of the owner (context or device) the record came from
};
// One timed pair of queries: written when the pair is opened, its duration
// filled at read-back.
struct orzo_gpu_label {
  char name[64];
  double duration_us;
  uint32_t queue_type;  // 1 graphics, 2 compute, 4 transfer for group timings; 0 for user markers
  uint32_t depth;  // 0 for group timings, the open depth for user markers
  uint32_t skipped;
};

// One smoothed GPU profile row.
struct orzo_gpu_stat {
  char name[64];
  double mean_us;
  double variance;
  double interval;  // smoothed frames between sightings
  uint32_t unseen;
  uint32_t queue_type;
  uint32_t depth;
  uint32_t order;
  uint32_t matched;
};

inline constexpr uint32_t ORZO_GPU_TIMESTAMP_CAPACITY = 512;
inline constexpr uint32_t ORZO_GPU_MARKER_DEPTH = 16;
inline constexpr uint32_t ORZO_GPU_STAT_CAPACITY = ORZO_GPU_TIMESTAMP_CAPACITY / 2;

struct orzo_gpu_timestamps {
  uint32_t capacity;
  uint64_t *results[2];
  float period;  // nanoseconds per tick
  orzo_vk_timestamp_record *backend;
  // Profiling: the labels of the pairs written per frame in flight, the
  // open user markers, the pass group's own pair and the statistics.
  orzo_gpu_label labels[2][ORZO_GPU_STAT_CAPACITY];
  uint32_t open_queries[ORZO_GPU_MARKER_DEPTH];
  uint32_t open_depth;
  int32_t group_pair;  // query of the running group's pair, -1 otherwise
  orzo_gpu_stat stats[ORZO_GPU_STAT_CAPACITY];
  uint32_t stat_count;
  uint32_t record_count;  // pairs read back for the last frame
  float smoothing;  // 0.1
  double frame_total_us;
  double smoothed_total_us;
};

enum : uint32_t {
  ORZO_SLOT_CREATE_TIMESTAMP_POOLS = 107,
  ORZO_SLOT_DESTROY_TIMESTAMP_POOLS = 108,
  ORZO_SLOT_RESET_TIMESTAMP_POOL = 109,
  ORZO_SLOT_WRITE_TIMESTAMP = 110,
  ORZO_SLOT_READ_TIMESTAMPS = 111,
};
// owner: the context (or a device) whose allocator holds the record.
typedef int (*orzo_vk_create_timestamp_pools_fn)(void *owner, orzo_gpu_timestamps *);
typedef void (*orzo_vk_destroy_timestamp_pools_fn)(orzo_gpu_timestamps *);
typedef void (*orzo_vk_reset_timestamp_pool_fn)(orzo_gpu_timestamps *, uint32_t frame);
typedef void (*orzo_vk_write_timestamp_fn)(orzo_command_list *, orzo_gpu_timestamps *, uint32_t frame, uint32_t query,
                                           uint32_t end);
typedef int (*orzo_vk_read_timestamps_fn)(orzo_gpu_timestamps *, uint32_t frame, uint32_t count);
void orzo__vk_fill_timestamp_slots(orzo_platform *platform);  // timestamps.cpp

// Fills the slots of this area (called from orzo__vk_fill_platform).
void orzo__vk_fill_command_slots(orzo_platform *platform);
