// Orzo: the device and its builder.
//
// orzo_device is the one GPU device of the program. It owns the library's CPU
// memory (an orzo_tlsf_allocator over a block from the operating system that
// grows by whole pools), the backend operation table, the Vulkan instance and
// logical device with their queues, the device resource stores, the log file
// and the list of live contexts.
//
// It is made in two steps:
//
//   orzo_device_builder *b = orzo_BeginVulkanDevice(ORZO_DEVICE_FLAG_MEMORY_BUDGET);
//   orzo_AddDeviceBuilderExtensions(b, names, count);   // e.g. the window library's
//   orzo_SetDeviceBuilderMemoryPoolSize(b, 32ull << 20);
//   orzo_DeviceBuilderSetLogPath(b, user_folder);       // "<folder>/orzo_log.txt"
//   orzo_device *device = orzo_EndDeviceBuilder(b);     // null: no usable GPU
//   ...
//   orzo_DestroyDevice(device);
//
// orzo_EndDeviceBuilder consumes the builder (its memory is given back, also
// on failure). On failure the reasons are in the log and on the console.
// orzo_DestroyDevice frees everything the device still owns and reports what
// was left alive: execution timelines, device memory allocations and CPU
// blocks of the device allocator ("Successful shutdown of Orzo Device.\n"
// when there were none). Afterwards, calls on the device or on any of its
// objects (buffers, shaders, define lists) are refused with one console line
// ("<call> ignored: the <object> does not belong to a live device ...")
// instead of reading the memory that went with it; so is a second destroy.
//
// All of this runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orzo/memory.h"

struct orzo_device;
struct orzo_tlsf_allocator;

// Device flags (the builder's flags, kept by the device).
enum : uint32_t {
  ORZO_DEVICE_FLAG_FRAGMENT_STORES = 0x2,  // request fragment stores and atomics
  ORZO_DEVICE_FLAG_VALIDATION = 0x4,  // validation layer (cleared when not installed)
  ORZO_DEVICE_FLAG_BEST_PRACTICES = 0x10,  // also best-practices validation
  ORZO_DEVICE_FLAG_PRINT_VALIDATION = 0x20,  // validation messages on the console
  ORZO_DEVICE_FLAG_KEEP_VALIDATION = 0x40,  // validation messages in the message table
  ORZO_DEVICE_FLAG_NO_DYNAMIC_RENDERING = 0x100,
  ORZO_DEVICE_FLAG_LEGACY_RENDER_PASSES = 0x200,  // set by the device
  ORZO_DEVICE_FLAG_MEMORY_BUDGET = 0x400,
};

// Opt-in features (builder opt_in_features).
enum : uint32_t {
  ORZO_OPT_IN_TESSELLATION = 0x100,
  ORZO_OPT_IN_GEOMETRY_SHADER = 0x200,
  ORZO_OPT_IN_SHADER_INT64 = 0x400,
  ORZO_OPT_IN_FRAGMENT_STORES = 0x800,
};

inline constexpr uint32_t ORZO_PLATFORM_VULKAN = 1;

// The builder, fields in order. orzo_BeginVulkanDevice fills the defaults;
// the setters below cover the usual adjustments and the other fields may be
// set directly before orzo_EndDeviceBuilder.
struct orzo_device_builder {
  uint32_t struct_type;  // header word, type 0x2E
  orzo_tlsf_allocator *allocator;  // private allocator in a 1 MiB block of its own
  uint32_t flags;  // device flags
  uint32_t platform;  // ORZO_PLATFORM_VULKAN
  uint64_t memory_pool_size;  // first OS block of the device and base of later pools (64 MiB)
  uint32_t worker_count;  // logical processors - 1, at least 1
  uint32_t bindless_samplers;  // 64
  uint32_t bindless_sampled_images[4];  // bindings 1..4: 1024, 1024, 1024, 256
  uint32_t bindless_sampled_images_8;  // binding 8: 256
  uint32_t bindless_storage_buffers;  // 1024
  uint32_t bindless_storage_images;  // 1024
  uint32_t bindless_uniform_buffers;  // 64
  uint32_t opt_in_features;  // ORZO_OPT_IN_*, 0
  uint32_t reserved[3];  // -1 each, not read
  uint64_t small_buffer_threshold;  // 64 KiB
  uint64_t dedicated_image_threshold;  // 4 MiB
  const char *log_folder;  // "./"; null: no log file
  const char *shader_cache_folder;  // "./spv/"
  char **instance_extensions;  // orzo_vector of names copied into the builder's allocator
  void *block;  // the builder's own block
  uint64_t block_size;
};

// A builder with the defaults above; null when no memory could be had.
// Registers the Vulkan backend as the platform set-up.
orzo_device_builder *orzo_BeginVulkanDevice(uint32_t flags);
// Copies count instance-extension names into the builder (duplicates are
// kept once). Returns 1, 0 when a copy failed.
int orzo_AddDeviceBuilderExtensions(orzo_device_builder *builder, const char *const *names, uint32_t count);
// The log folder; the pointer is kept (not a copy) until orzo_EndDeviceBuilder.
// Null turns logging off.
void orzo_DeviceBuilderSetLogPath(orzo_device_builder *builder, const char *folder);
void orzo_SetDeviceBuilderMemoryPoolSize(orzo_device_builder *builder, uint64_t size);
// The device, or null. Consumes the builder in both cases.
orzo_device *orzo_EndDeviceBuilder(orzo_device_builder *builder);
// Shuts the device down and gives all its memory back (null is fine).
void orzo_DestroyDevice(orzo_device *device);
// vkDeviceWaitIdle's result: 0 on success.
int orzo_WaitForIdleDevice(orzo_device *device);
// "<log folder>/orzo_log.txt", or null when logging is off.
const char *orzo_GetErrorLogPath(orzo_device *device);
// The largest side of a 2D image the device supports.
uint32_t orzo_GetMaxImageSize(orzo_device *device);

// Memory budget per heap (filled by the backend when the device was made with
// ORZO_DEVICE_FLAG_MEMORY_BUDGET and the backend offers it).
struct orzo_memory_heap_budget {
  uint64_t size;
  uint64_t budget;
  uint64_t usage;
  uint32_t device_local;
};
struct orzo_memory_budget {
  uint32_t valid;
  uint32_t heap_count;  // at most 16
  orzo_memory_heap_budget heaps[16];
  uint64_t device_local_size;
  uint64_t device_local_budget;
  uint64_t device_local_usage;
};
orzo_memory_budget *orzo_GetDeviceMemoryBudget(orzo_memory_budget *budget, orzo_device *device);

// Memory report of one pool of an allocator: prints "Current used blocks in
// ORZO memory", each used block when print_each is set, and the counts of
// free, used, device, renderer and filtered (category and command equal to the
// filters) Vulkan allocations. Returns the number of used blocks.
uint32_t orzo_PrintMemoryBlocks(orzo_tlsf_allocator *allocator, orzo_tlsf_block *first_block, int print_each,
                                uint32_t category_filter, uint32_t command_filter);
