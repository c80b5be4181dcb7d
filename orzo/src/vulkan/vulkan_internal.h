// Orzo Vulkan backend internals: the operation table, the backend device
// state, queue slots and timelines, backend records, allocation callbacks and
// the set-up routines of device creation.
//
// Every Vulkan call of the library goes through the operation table
// orzo_platform. A slot that is null is not available: callers test it
// (orzo__platform_op) and never call a null slot.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "device/device_internal.h"
#include "log/log_internal.h"

// ---------------------------------------------------------------------------
// Operation table

inline constexpr uint32_t ORZO_PLATFORM_SLOT_COUNT = 149;
typedef void (*orzo_platform_fn)();

struct orzo_platform {
  orzo_platform_fn slots[ORZO_PLATFORM_SLOT_COUNT];
};

// Slot numbers of the operations this backend fills so far.
enum : uint32_t {
  ORZO_SLOT_CREATE_TIMELINE_SEMAPHORE = 11,
  ORZO_SLOT_DESTROY_TIMELINE_SEMAPHORE = 12,
  ORZO_SLOT_NEW_IMAGE_RECORD = 18,
  ORZO_SLOT_IS_FORMAT_SUPPORTED = 28,
  ORZO_SLOT_IMAGE_LAYOUT = 39,
  ORZO_SLOT_IS_IMAGE_READABLE = 40,
  ORZO_SLOT_WAIT_TIMELINE = 49,
  ORZO_SLOT_CHOOSE_DEPTH_FORMAT = 57,
  ORZO_SLOT_MAX_SAMPLE_COUNT = 59,
  ORZO_SLOT_DEVICE_WAIT_IDLE = 64,
  ORZO_SLOT_INITIALISE_DEVICE = 65,
  ORZO_SLOT_DEVICE_COMPATIBILITY_REPORT = 66,
  ORZO_SLOT_NEW_DEVICE_HANDLE_RECORD_73 = 73,
  ORZO_SLOT_NEW_DEVICE_HANDLE_RECORD_75 = 75,
  ORZO_SLOT_NEW_DEVICE_BACKEND = 76,
  ORZO_SLOT_NEW_CONTEXT_BACKEND = 77,
  ORZO_SLOT_NEW_CONTEXT_HANDLE_RECORD_79 = 79,
  ORZO_SLOT_CREATE_QUEUE_COMMAND_POOL = 82,
  ORZO_SLOT_NEW_DEVICE_HANDLE_RECORD_86 = 86,
  ORZO_SLOT_NEW_CONTEXT_HANDLE_RECORD_87 = 87,
  ORZO_SLOT_DESTROY_DEVICE = 95,
  ORZO_SLOT_RECREATE_DEVICE = 96,
  ORZO_SLOT_DESTROY_QUEUE_COMMAND_POOL = 104,
  ORZO_SLOT_SET_OBJECT_NAME = 112,
  ORZO_SLOT_RELEASE_FRAME_FRAMEBUFFERS = 148,
};

// The slot as its typed function pointer, or null when the table lacks it.
template <typename Fn>
inline Fn orzo__platform_op(const orzo_platform *platform, uint32_t slot) {
  if (!platform || slot >= ORZO_PLATFORM_SLOT_COUNT) return nullptr;
  return reinterpret_cast<Fn>(platform->slots[slot]);
}
template <typename Fn>
inline Fn orzo__device_op(const orzo_device *device, uint32_t slot) {
  return device ? orzo__platform_op<Fn>(device->platform, slot) : nullptr;
}
template <typename Fn>
inline void orzo__set_slot(orzo_platform *platform, uint32_t slot, Fn fn) {
  platform->slots[slot] = reinterpret_cast<orzo_platform_fn>(fn);
}

// Fills the table with the Vulkan backend (the set-up function registered by
// orzo_BeginVulkanDevice).
void orzo__vk_fill_platform(orzo_platform *platform);
// The parts of the filler, one per source file.
void orzo__vk_fill_support_slots(orzo_platform *platform);
void orzo__vk_fill_device_slots(orzo_platform *platform);
void orzo__vk_fill_memory_slots(orzo_platform *platform);  // gpu_memory/vk_memory.cpp
void orzo__vk_fill_swapchain_slots(orzo_platform *platform);  // swapchain.cpp
void orzo__vk_fill_shader_slots(orzo_platform *platform);  // shaders/shaders.cpp
void orzo__vk_fill_layout_slots(orzo_platform *platform);  // layouts/layouts.cpp
void orzo__vk_fill_bindless_slots(orzo_platform *platform);  // bindless/bindless.cpp
void orzo__vk_fill_command_slots(orzo_platform *platform);  // commands/command_lists.cpp
void orzo__vk_fill_image_slots(orzo_platform *platform);  // images/vk_images.cpp
void orzo__vk_fill_image_command_slots(orzo_platform *platform);  // commands/image_commands.cpp
void orzo__vk_fill_frame_slots(orzo_platform *platform);  // context/frames.cpp
void orzo__vk_fill_pipeline_slots(orzo_platform *platform);  // pipelines/pipelines.cpp
void orzo__vk_fill_rendering_slots(orzo_platform *platform);  // pipelines/render_passes.cpp
void orzo__vk_fill_frame_graph_slots(orzo_platform *platform);  // frame_graph/vk_frame_graph.cpp
void orzo__vk_fill_execution_slots(orzo_platform *platform);  // frame_graph/execution.cpp
void orzo__vk_fill_barrier_slots(orzo_platform *platform);  // frame_graph/synchronisation.cpp
void orzo__vk_fill_transient_slots(orzo_platform *platform);  // frame_graph/transients.cpp
// Replaces slots 8, 9, 43 and 148 with the legacy render-pass variants.
void orzo__vk_use_legacy_render_passes(orzo_platform *platform);  // pipelines/render_passes.cpp

// ---------------------------------------------------------------------------
// Records

struct orzo_queue_family_group;
struct orzo_vk_queue_record;

// A timeline semaphore with its last signalled value (struct type 0x18).
// Free-standing ones are 32-byte records of the device allocator.
struct orzo_execution_timeline {
  uint32_t struct_type;
  orzo_device *device;
  VkSemaphore *semaphore;  // the backend semaphore, in a block of its own
  uint64_t value;
};
static_assert(sizeof(orzo_execution_timeline) == 32);

// The queue record of a queue slot (slot 82).
struct orzo_vk_queue_record {
  VkQueue queue;
  VkCommandPool command_pool;  // of the family, no create flags
  VkCommandBuffer command_buffer;  // the current one-time buffer or null
};

// One hardware queue (struct type 0x17 "queue").
struct orzo_queue_slot {
  uint32_t struct_type;
  orzo_vk_queue_record *queue_record;
  orzo_execution_timeline timeline;  // embedded, value 0 at start
  uint32_t index;  // within its family
  uint32_t family_index;
  orzo_device *device;
  orzo_queue_family_group *group;
  uint32_t claimed;  // 0 free, 1 claimed (compare-and-swap only)
  VkQueue queue;
};
static_assert(sizeof(orzo_queue_slot) == 88);

// A queue family with graphics, compute or transfer.
struct orzo_queue_family_group {
  uint32_t family_index;
  uint32_t flags;  // VK_QUEUE_GRAPHICS_BIT | COMPUTE | TRANSFER of the family
  orzo_queue_slot *slots;  // slot_count slots
  uint32_t slot_count;
  uint32_t free_count;  // atomic: slots not claimed
};

// Backend record of an image (slot 18).
struct orzo_vk_image_record {
  VkImage image;
  uint32_t layout;  // VkImageLayout
  uint32_t aspect;
  uint32_t view_aspect;
  uint32_t format;  // VkFormat
  uint32_t width;
  uint32_t height;
  uint32_t depth;
};

// Backend record that holds one Vulkan handle of the device (slots 73, 75,
// 86: pipeline layouts, image-creation records, samplers) or of a context
// (slots 79, 87: swapchains, context queues).
struct orzo_vk_handle_record {
  uint64_t handle;
  void *owner;  // device or context
};

// The backend part of a context (slot 77): its allocation callbacks (user
// data: this record) and its allocation tag words.
struct orzo_vk_context_backend {
  VkAllocationCallbacks callbacks;
  void *context;
  orzo_tlsf_allocator *allocator;
  uint32_t current_allocation_id;
  uint32_t current_tag;
  uint32_t next_allocation_id;
};

// Backend device state (slot 76), fields in order.
struct orzo_vk_device_backend {
  VkAllocationCallbacks callbacks;  // user data: the device
  VkInstance instance;
  VkPhysicalDevice physical_device;
  VkDevice device;
  VkDebugUtilsMessengerEXT messenger;
  VkSampleCountFlagBits max_sample_count;
  VkPhysicalDeviceProperties properties;
  VkPhysicalDeviceFeatures features;
  VkPhysicalDeviceMemoryProperties memory_properties;
  VkQueueFamilyProperties *queue_families;  // orzo_vector
  VkResult last_result;
  void *shader_compiler;
  VkPipelineCache pipeline_cache;
  uint32_t dynamic_rendering;  // in use
  uint32_t memory_budget;  // extension enabled
  uint32_t synchronization2_extension;  // through the extension, not core
  uint32_t dynamic_rendering_extension;  // the extension is offered
  uint32_t memory_budget_extension;  // the extension is offered
  VkPhysicalDeviceVulkan11Features features11;
  VkPhysicalDeviceVulkan12Features features12;
  VkPhysicalDeviceSynchronization2Features synchronization2_features;
  VkPhysicalDeviceDynamicRenderingFeatures dynamic_rendering_features;
  PFN_vkCmdBeginRenderingKHR cmd_begin_rendering;
  PFN_vkCmdEndRenderingKHR cmd_end_rendering;
  PFN_vkCmdPipelineBarrier2 cmd_pipeline_barrier2;
  PFN_vkQueueSubmit2 queue_submit2;
  PFN_vkCmdWriteTimestamp2 cmd_write_timestamp2;
  PFN_vkSetDebugUtilsObjectNameEXT set_debug_utils_object_name;
  struct orzo_key_map *legacy_render_passes;  // render-pass key -> VkRenderPass (legacy render passes)
};

inline orzo_vk_device_backend *orzo__vk_backend(orzo_device *device) { return device ? device->backend : nullptr; }
// The device's allocation callbacks (null without a backend).
inline const VkAllocationCallbacks *orzo__vk_callbacks(orzo_device *device) {
  return device && device->backend ? &device->backend->callbacks : nullptr;
}

// ---------------------------------------------------------------------------
// Slot signatures

typedef int (*orzo_vk_create_timeline_semaphore_fn)(orzo_device *, orzo_execution_timeline *);
typedef void (*orzo_vk_destroy_timeline_semaphore_fn)(orzo_execution_timeline *);
typedef orzo_vk_image_record *(*orzo_vk_new_image_record_fn)(orzo_device *, orzo_linear_arena *,
                                                             const orzo_vk_image_record *);
typedef int (*orzo_vk_is_format_supported_fn)(orzo_device *, uint32_t format, uint32_t request);
typedef uint32_t (*orzo_vk_image_layout_fn)(const orzo_vk_image_record *);
typedef int (*orzo_vk_is_image_readable_fn)(const orzo_vk_image_record *);
typedef int (*orzo_vk_wait_timeline_fn)(orzo_execution_timeline *, uint64_t timeout_us);
typedef uint32_t (*orzo_vk_choose_depth_format_fn)(orzo_device *);
typedef uint32_t (*orzo_vk_max_sample_count_fn)(orzo_device *);
typedef int (*orzo_vk_device_wait_idle_fn)(orzo_device *);
typedef int (*orzo_vk_initialise_device_fn)(orzo_device *);
typedef int (*orzo_vk_device_compatibility_report_fn)(orzo_device *);
typedef orzo_vk_handle_record *(*orzo_vk_new_handle_record_fn)(void *owner);
typedef orzo_vk_device_backend *(*orzo_vk_new_device_backend_fn)(orzo_device *);
typedef orzo_vk_context_backend *(*orzo_vk_new_context_backend_fn)(void *context);
typedef orzo_vk_queue_record *(*orzo_vk_create_queue_command_pool_fn)(orzo_device *, uint32_t family_index);
typedef void (*orzo_vk_destroy_device_fn)(orzo_device *);
typedef int (*orzo_vk_recreate_device_fn)(orzo_device *);
typedef void (*orzo_vk_destroy_queue_command_pool_fn)(orzo_device *, orzo_queue_slot *);
typedef int (*orzo_vk_set_object_name_fn)(orzo_device *, VkObjectType, uint64_t handle, const char *name);

// ---------------------------------------------------------------------------
// Allocation callbacks (the user data of the device's is the device, of a
// context's its orzo_vk_context_backend). Each block has an 8-byte header
// {allocation id, tag} in front of the address handed to Vulkan.

void *VKAPI_CALL orzo__vk_device_allocate(void *user, size_t size, size_t alignment, VkSystemAllocationScope scope);
void *VKAPI_CALL orzo__vk_device_reallocate(void *user, void *original, size_t size, size_t alignment,
                                            VkSystemAllocationScope scope);
void VKAPI_CALL orzo__vk_device_free(void *user, void *memory);
void *VKAPI_CALL orzo__vk_context_allocate(void *user, size_t size, size_t alignment, VkSystemAllocationScope scope);
void *VKAPI_CALL orzo__vk_context_reallocate(void *user, void *original, size_t size, size_t alignment,
                                             VkSystemAllocationScope scope);
void VKAPI_CALL orzo__vk_context_free(void *user, void *memory);

// The general forms behind both sets: the block comes from allocator (grown
// once when full) and receives {*id, *tag}. A size of 0 still gives a block
// (null only when there is no memory); reallocation to 0 frees.
void *orzo__vk_tagged_allocate(orzo_tlsf_allocator *allocator, const uint32_t *id, const uint32_t *tag, size_t size,
                               size_t alignment);
void *orzo__vk_tagged_reallocate(orzo_tlsf_allocator *allocator, const uint32_t *id, const uint32_t *tag,
                                 void *original, size_t size, size_t alignment);
void orzo__vk_tagged_free(orzo_tlsf_allocator *allocator, void *memory);
// The {id, tag} header of a block handed to Vulkan.
struct orzo_vk_allocation_header {
  uint32_t allocation_id;
  uint32_t tag;
};
inline const orzo_vk_allocation_header *orzo__vk_allocation_header(const void *memory) {
  return (const orzo_vk_allocation_header *)((const char *)memory - sizeof(orzo_vk_allocation_header));
}

// ---------------------------------------------------------------------------
// Support routines

// Access mask and stage mask (queue capability flags: graphics 1, compute 2)
// of an image layout, for classic barriers.
VkAccessFlags orzo__layout_access_mask(VkImageLayout layout);
VkPipelineStageFlags orzo__layout_stage_mask(VkImageLayout layout, uint32_t queue_flags);

void orzo__add_instance_layer(orzo_device *device, const char *name);
int orzo__validation_layer_available(orzo_device *device);
int orzo__device_supports_anisotropy(orzo_device *device, VkPhysicalDevice physical_device);
void orzo__log_driver_version(orzo_device *device, VkPhysicalDevice physical_device);
// Driver version text (at most 64 characters with the zero).
void orzo__vk_driver_version_text(uint32_t vendor_id, uint32_t driver_version, char text[64]);

// The API version the instance asks for: 1.3.0 when the loader offers 1.3 or
// later, else 1.2.0; 0 below 1.2.
uint32_t orzo__vk_choose_api_version(uint32_t loader_version);
// Whether synchronization2 is met: the extension, or core when the lower of
// the two API versions is 1.3 or later.
int orzo__vk_synchronization2_met(int extension_present, uint32_t instance_version, uint32_t device_version);

// Physical-device choice among count candidates (their types and whether each
// is suitable): the one device when suitable; else the first suitable
// discrete GPU; else the first suitable device; -1 for none.
int orzo__vk_choose_physical_device(uint32_t count, const VkPhysicalDeviceType *types, const int *suitable);

// Enabled opt-in mask: optional AND (requested OR every capability that is not
// an opt-in).
inline constexpr uint32_t ORZO_NON_OPT_IN_CAPABILITIES = 0x1F0FFu;
inline uint32_t orzo__vk_enabled_capabilities(uint32_t optional, uint32_t requested) {
  return optional & (requested | ORZO_NON_OPT_IN_CAPABILITIES);
}

// The feature and property structures the compatibility report reads.
struct orzo_vk_device_query {
  VkPhysicalDeviceFeatures features;
  VkPhysicalDeviceVulkan11Features features11;
  VkPhysicalDeviceVulkan12Features features12;
  VkPhysicalDeviceSynchronization2Features synchronization2;
  VkPhysicalDeviceDynamicRenderingFeatures dynamic_rendering;
  VkPhysicalDeviceProperties properties;
  VkPhysicalDeviceDriverProperties driver;
  VkPhysicalDeviceDescriptorIndexingProperties descriptor_indexing;
};
// Queries the chosen physical device into query (chains set up here).
void orzo__vk_query_device(orzo_device *device, orzo_vk_device_query *query);
// The report over a query: logs it, stores the optional capability mask, the
// bindless ceilings and whether the minimum is met; 1 when it is.
int orzo__vk_report_compatibility(orzo_device *device, const orzo_vk_device_query *query);

// The steps of slot 65.
int orzo__vk_create_instance(orzo_device *device);
int orzo__vk_create_debug_messenger(orzo_device *device);
int orzo__vk_pick_physical_device(orzo_device *device);
int orzo__vk_check_device_extensions(orzo_device *device, VkPhysicalDevice physical_device, int chosen);
int orzo__vk_create_logical_device(orzo_device *device);

// Destroys the queue slots, their timelines and command pools and the family
// tables.
void orzo__vk_destroy_queues(orzo_device *device);

// Free-standing execution timelines of the device allocator.
orzo_execution_timeline *orzo__create_execution_timeline(orzo_device *device);
void orzo__destroy_execution_timeline(orzo_execution_timeline *timeline);

// ---------------------------------------------------------------------------
// Frame graph backend (slots 3 to 7, 10, 13, 14, 26, 32, 33, 70, 71, 83, 88,
// 92, 115 to 117)

struct orzo_context;
struct orzo_command_list;
struct orzo_frame_graph;
struct orzo_pass_group;
struct orzo_group_barriers;
struct orzo_planned_barrier;
struct orzo_resource_node;
struct orzo_swapchain;
struct orzo_context_queue;
struct orzo_linear_arena;

enum : uint32_t {
  ORZO_SLOT_PRE_PASS_BARRIERS = 3,
  ORZO_SLOT_POST_PASS_BARRIERS = 4,
  ORZO_SLOT_NEW_SUBMISSION_BATCH = 5,
  ORZO_SLOT_GET_FRAME_GRAPH_SEMAPHORES = 6,
  ORZO_SLOT_SUBMIT_BATCH = 7,
  ORZO_SLOT_GATHER_WAVE_WAITS = 10,
  ORZO_SLOT_ADD_BUFFER_BARRIER = 13,
  ORZO_SLOT_ADD_IMAGE_BARRIER = 14,
  ORZO_SLOT_DESTROY_FRAME_BUFFERS = 26,
  ORZO_SLOT_CREATE_TRANSIENT_ARENA = 32,
  ORZO_SLOT_FREE_TRANSIENT_ARENA = 33,
  ORZO_SLOT_WAIT_QUEUE_IDLE = 48,
  ORZO_SLOT_NEW_CONTEXT_BLOCK = 70,
  ORZO_SLOT_NEW_COMPILE_RECORD = 71,
  ORZO_SLOT_NEW_COMPILE_RECORD_SMALL = 83,
  ORZO_SLOT_DESTROY_FRAME_GRAPH_SEMAPHORES = 88,
  ORZO_SLOT_FREE_BACKEND_RECORD = 92,
  ORZO_SLOT_NATIVE_IMAGE_AT = 115,
  ORZO_SLOT_NATIVE_VIEW_AT = 116,
  ORZO_SLOT_RESOURCE_NATIVE_HANDLE = 117,
};

// The semaphores of the frame graphs of one name (struct type 0x19): per
// frame in flight one timeline per queue index (0 graphics, 1 compute, 2
// transfer). Every wave but a graph's last signals the timeline of its
// queue; the next wave waits for those values.
struct orzo_frame_graph_semaphores {
  uint32_t struct_type;
  uint64_t name_hash;
  orzo_execution_timeline timelines[2][3];
};

// What the next wave of an execution waits for (slot 5; in the calling
// thread's scratch arena): one timeline value per queue of the wave before.
struct orzo_submission_batch {
  VkSemaphoreSubmitInfo waits[3];
  uint32_t wait_count;
  uint32_t submitted;  // a batch of this execution was submitted
  uint32_t claimed;  // bits of the context queues submitted to
};

typedef int (*orzo_vk_pass_barriers_fn)(orzo_command_list *, orzo_pass_group *);
typedef orzo_submission_batch *(*orzo_vk_new_submission_batch_fn)(orzo_linear_arena *);
typedef orzo_frame_graph_semaphores *(*orzo_vk_get_frame_graph_semaphores_fn)(orzo_context *, const char *name);
typedef void (*orzo_vk_destroy_frame_graph_semaphores_fn)(orzo_context *, orzo_frame_graph_semaphores *);
typedef int (*orzo_vk_submit_batch_fn)(orzo_frame_graph *, orzo_submission_batch *, orzo_command_list *);
typedef void (*orzo_vk_gather_wave_waits_fn)(orzo_frame_graph *, uint32_t wave, orzo_submission_batch *);
typedef void (*orzo_vk_add_barrier_fn)(orzo_group_barriers *, int before, const orzo_planned_barrier *);
typedef void (*orzo_vk_destroy_frame_buffers_fn)(orzo_context *, uint32_t frame);
// Category 0 (device-local) and 1 (host-visible) backings are orzo_buffer
// records, image categories (2 + memory type) device-memory records.
typedef void *(*orzo_vk_create_transient_arena_fn)(orzo_device *, orzo_context *, uint32_t category, uint64_t size);
typedef void (*orzo_vk_free_transient_arena_fn)(orzo_device *, orzo_context *, uint32_t category, void *backing);
typedef void (*orzo_vk_wait_queue_idle_fn)(void *, orzo_context_queue *);
typedef void *(*orzo_vk_new_context_block_fn)(orzo_context *, uint64_t size);
typedef void *(*orzo_vk_new_compile_record_fn)(orzo_linear_arena *);
typedef void (*orzo_vk_free_backend_record_fn)(void *owner, void *record);
typedef uint64_t (*orzo_vk_native_handle_at_fn)(const orzo_swapchain *, uint32_t index);
typedef uint64_t (*orzo_vk_resource_native_handle_fn)(const orzo_resource_node *);

// Destroys every semaphore set of the context (slot 88 for each).
void orzo__destroy_frame_graph_semaphore_sets(orzo_context *context);
