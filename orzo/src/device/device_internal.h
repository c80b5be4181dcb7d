// Orzo device internals: the device record, its allocation tag words, the
// validation message table and report list, and the platform set-up.
#pragma once

#include <cstdint>
#include <mutex>

#include "memory/tlsf_internal.h"
#include "orzo/device.h"
#include "orzo/objects.h"
#include "images/images_internal.h"
#include "shaders/shaders_internal.h"

struct orzo_platform;
struct orzo_vk_device_backend;
struct orzo_queue_family_group;
struct orzo_context;

// One entry of the validation message table: sorted by key.
struct orzo_validation_key {
  uint64_t key;
  int32_t message;  // index into messages
  int32_t spare;  // 0
};

struct orzo_report {
  char *message;  // library string
  uint32_t count;
  const char *file;
  const char *function;
  uint32_t line;
};

struct orzo_label {
  uint32_t id;
  const char *text;
};

// The builder's settings, as the device keeps them.
struct orzo_device_settings {
  uint32_t platform;
  uint64_t memory_pool_size;
  uint32_t worker_count;
  uint32_t bindless_samplers;
  uint32_t bindless_sampled_images[4];
  uint32_t bindless_sampled_images_8;
  uint32_t bindless_storage_buffers;
  uint32_t bindless_storage_images;
  uint32_t bindless_uniform_buffers;
  uint32_t opt_in_features;
  uint32_t reserved[3];
  uint64_t small_buffer_threshold;
  uint64_t dedicated_image_threshold;
};

// The six device stores, in creation order.
enum : uint32_t {
  ORZO_STORE_IMAGES = 0,
  ORZO_STORE_IMAGE_VIEWS,
  ORZO_STORE_IMAGE_VIEW_ARRAYS,
  ORZO_STORE_SAMPLERS,
  ORZO_STORE_SHADERS,
  ORZO_STORE_COMPUTES,
  ORZO_DEVICE_STORE_COUNT,
};

// Item sizes of the device stores. The records of images, samplers, shaders
// and computes are defined by their own areas, which replace these minimum
// sizes with the size of their record; the two image-view stores hold
// pointers to their records.
struct orzo_stored_object_header {
  uint32_t struct_type;
  uint64_t handle_value;
  orzo_resource_store *store;
};
// The compute record of the pipelines area (orzo_compute).
inline constexpr uint32_t ORZO_COMPUTE_RECORD_SIZE = 64;
inline constexpr uint32_t ORZO_DEVICE_STORE_ITEM_SIZES[ORZO_DEVICE_STORE_COUNT] = {
    ORZO_IMAGE_RECORD_SIZE,   sizeof(void *),          sizeof(void *),
    ORZO_SAMPLER_RECORD_SIZE, ORZO_SHADER_RECORD_SIZE, ORZO_COMPUTE_RECORD_SIZE,
};

struct orzo_device {
  // Memory: struct-type word, allocation ids of vectors, the device
  // allocator and its pools (entry 0 the OS block made at creation). First,
  // so that pool growth and the vectors find it.
  orzo_memory_owner memory;

  // Identity and limits.
  uint32_t api_version;  // VK_API_VERSION_1_2 or 1_3
  uint32_t depth_format;  // VkFormat, 0 when none
  uint32_t max_image_dimension_2d;
  uint32_t max_multiview_view_count;
  uint64_t min_uniform_buffer_offset_alignment;
  uint64_t buffer_alignment;
  uint32_t max_uniform_buffer_range;
  uint32_t max_storage_buffer_range;
  uint32_t bindless_ceilings[5];  // samplers, sampled images, storage buffers, storage images, uniform buffers
  uint32_t max_memory_allocation_count;

  // Counters (changed atomically).
  int32_t live_memory_allocations;
  int32_t live_execution_timelines;

  // Capabilities.
  uint32_t optional_capabilities;
  uint32_t enabled_capabilities;
  uint32_t minimum_spec_met;

  uint32_t flags;
  uint64_t os_block_size;  // size of pools[0], from the operating system

  char **instance_extensions;  // orzo_vector of library strings
  const char **instance_layers;  // orzo_vector of layer names (string literals)

  // Allocation tag of backend allocations.
  uint32_t current_allocation_id;
  uint32_t current_tag;
  uint32_t next_allocation_id;

  orzo_linear_arena scratch;  // one 1 MiB block

  orzo_platform *platform;
  orzo_vk_device_backend *backend;

  // Queue-family tables: per family index a group or null, and per queue
  // kind mask (1 graphics, 2 compute, 4 transfer and their combinations)
  // the groups whose capabilities contain it, in family order.
  orzo_queue_family_group **families;
  orzo_queue_family_group **kind_groups[8];

  char *log_path;  // library string, null: no log
  orzo_device_settings settings;

  orzo_label *labels;  // sorted by id
  std::mutex validation_lock;  // the driver may report from its own threads
  orzo_validation_key *validation_keys;
  char **validation_messages;
  uint32_t *validation_free;
  uint32_t validation_last;
  std::mutex report_lock;
  orzo_report *reports;

  // Deferred releases, indexed by frame_counter & 1.
  uint32_t frame_counter;
  void **deferred_objects[2];
  void **deferred_buffers[2];
  // Storage-buffer indexes (binding 5) given back when their slot is
  // released (orzo_ReleaseStorageBufferIndexDeferred).
  int32_t *deferred_storage_indexes[2];
  // Indexes of any binding given back the same way
  // (orzo_ReleaseBindlessIndexDeferred): binding << 32 | index.
  uint64_t *deferred_bindless_indexes[2];
  // Buffer records handed to callers (buffers/buffers.cpp): every record
  // made, live and retired.
  void *buffer_records;
  struct orzo_gpu_memory_registry *gpu_memory;  // pool settings, buffer allocators (gpu_memory area)
  struct orzo_bindless_state *bindless;  // global set, its layout, the standard pipeline layout (bindless area)
  struct orzo_image_state *images;  // default images, shared samplers (images area)

  char *shader_cache_folder;  // library string

  orzo_resource_store stores[ORZO_DEVICE_STORE_COUNT];
  orzo_context **contexts;  // orzo_vector of live contexts
  uint32_t worker_count;

  // Debug font of the text overlay (empty handles and -1 until made).
  orzo_handle debug_font_image;
  orzo_handle debug_font_sampler;
  int32_t debug_font_image_index;
  int32_t debug_font_sampler_index;
};

inline orzo_tlsf_allocator *orzo__device_allocator(orzo_device *device) { return device->memory.allocator; }

// A checked cast: the device when the pointer carries the device word.
inline orzo_device *orzo__as_device(void *p) {
  return orzo_IsStructType(p, ORZO_STRUCT_TYPE_DEVICE) ? (orzo_device *)p : nullptr;
}

// Before every Vulkan create or allocate call: a new allocation id (skipping
// ids whose low 16 bits are 0x4E57) and the tag of the object kind.
void orzo__set_allocation_tag(uint32_t *current_id, uint32_t *current_tag, uint32_t *next_id, uint32_t tag);
inline void orzo__set_device_allocation_tag(orzo_device *device, uint32_t tag) {
  orzo__set_allocation_tag(&device->current_allocation_id, &device->current_tag, &device->next_allocation_id, tag);
}
// Tag word of a device-level (category 2) or renderer-level (category 1)
// Vulkan object of the given command kind.
inline constexpr uint32_t orzo__device_tag(uint32_t kind) { return (kind << 24) | (2u << 16) | 0x4E57u; }
inline constexpr uint32_t orzo__renderer_tag(uint32_t kind) { return (kind << 24) | (1u << 16) | 0x4E57u; }

// The platform set-up function that fills an operation table; registered by
// orzo_BeginVulkanDevice.
typedef void (*orzo_platform_setup_fn)(orzo_platform *platform);
void orzo__register_platform_setup(orzo_platform_setup_fn setup);
orzo_platform_setup_fn orzo__registered_platform_setup();

// Sets up the device stores / frees them.
void orzo__init_device_stores(orzo_device *device);
void orzo__release_device_stores(orzo_device *device);

// The process-wide list of live devices (device/live_devices.cpp). A device
// is registered when its creation has finished; orzo__begin_device_shutdown
// marks it as shutting down (false when it is not registered or already
// shutting down: a second destroy) and orzo__unregister_live_device removes
// it just before its memory is given back.
void orzo__register_live_device(orzo_device *device);
bool orzo__begin_device_shutdown(orzo_device *device);
void orzo__unregister_live_device(orzo_device *device);
// True for a registered device (also while it shuts down). Reads nothing of
// the device's memory.
bool orzo__is_live_device(const void *device);
// The live device whose allocator's memory holds the bytes from address on
// (the records of buffers, allocators, contexts and their stores live
// there), or null.
orzo_device *orzo__live_device_holding(const void *address, size_t bytes = 1);
// The live device whose device store number store_index (ORZO_STORE_*) is
// store, or null.
orzo_device *orzo__live_device_of_store(const orzo_resource_store *store, uint32_t store_index);
// The one console line of a call that was refused because its object does
// not belong to a live device: "<call> ignored: the <what> does not belong
// to a live device (was its device destroyed?)."
void orzo__refuse_call(const char *call, const char *what);

// Used blocks of an allocator pool, without printing.
uint32_t orzo__count_used_blocks(orzo_tlsf_block *first_block);
