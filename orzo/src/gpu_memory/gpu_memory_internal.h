// Orzo GPU memory internals: buffer allocators, device memory pools, the
// device's pool-settings table and allocator map, and the backend operations
// that create pools and map memory.
//
// A buffer allocator owns the pools of one pool key and sub-allocates them
// through a remote-mode orzo_tlsf_allocator: each range is a local proxy
// block whose extension is the orzo_buffer record of the range. The proxies of
// one pool live in one local region (a proxy region), so proxies that are
// physically adjacent stand for adjacent ranges of the same pool, and a freed
// range merges with its free neighbours.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "device/device_internal.h"
#include "orzo/buffers.h"

struct orzo_buffer_allocator;

// ---------------------------------------------------------------------------
// Keys

// The key of a buffer allocator (32 bytes, hashed with XXH64, seed 0xABCDEF99).
struct orzo_pool_key {
  uint32_t memory_properties;
  uint32_t size_class;
  uint64_t alignment;  // image memory only, else 0
  uint64_t zero;
  uint32_t reserved;  // the description's reserved word
  uint32_t memory_type_bits;
};
static_assert(sizeof(orzo_pool_key) == 32);
static_assert(sizeof(orzo_pool_settings_key) == 16);

uint64_t orzo__pool_key_hash(const orzo_pool_key *key);
// Size class of a request of size bytes with a description: image memory 1,
// at most the device's small-buffer threshold 2, else 0.
uint32_t orzo__size_class(orzo_device *device, uint64_t size, const orzo_buffer_info *info);
// The pool key and settings key of a description and size class.
orzo_pool_key orzo__pool_key_of(const orzo_buffer_info *info, uint32_t size_class);
orzo_pool_settings_key orzo__settings_key_of(const orzo_buffer_info *info, uint32_t size_class);

// One entry of a sorted key array.
struct orzo_keyed_index {
  uint64_t key;
  uint32_t index;
  uint32_t spare;
};

// Lower bound of key in a sorted vector of entries; the entry's index, or -1
// when the key is not there.
int64_t orzo__find_keyed_index(const orzo_keyed_index *keys, uint64_t key);

// ---------------------------------------------------------------------------
// The device's registries (device->gpu_memory)

struct orzo_gpu_memory_registry {
  // Pool settings: sorted keys -> index into settings; free index stack.
  orzo_keyed_index *settings_keys;  // orzo_vector
  orzo_pool_settings *settings;  // orzo_vector; names are library strings
  uint32_t *settings_free;  // orzo_vector
  // Allocator map: sorted pool-key hashes -> index into allocators.
  orzo_keyed_index *allocator_keys;  // orzo_vector
  orzo_buffer_allocator **allocators;  // orzo_vector
  uint32_t *allocators_free;  // orzo_vector
  // Dedicated buffers alive.
  uint64_t dedicated_count;
  uint64_t dedicated_bytes;
};

// The defaults of every device ("Image Buffers" .. "GPU Read Buffers
// (large)"), then "Set device pool sizes\n" in the log. Called at device
// creation.
void orzo__set_default_pool_sizes(orzo_device *device);
// Device shutdown, before the logical device goes: the deferred buffer lists
// of both frame slots are released, then every device-level buffer allocator
// still in the device allocator (the registered ones, and the private ones of
// dedicated buffers never freed) with its pools, then the registries.
void orzo__release_gpu_memory(orzo_device *device);
// The registered allocator of a pool-key hash, or null.
orzo_buffer_allocator *orzo__find_buffer_allocator(orzo_device *device, uint64_t pool_key_hash);

// ---------------------------------------------------------------------------
// Records

// Backend record of a memory pool (slot 74).
struct orzo_vk_memory_record {
  VkBuffer buffer;  // buffer pools only
  VkDeviceMemory memory;
  VkBufferCreateInfo create_info;  // buffer pools only
  int32_t memory_type_index;
};

// Backend record of a buffer allocator (slot 19).
struct orzo_vk_allocator_record {
  VkMemoryRequirements requirements;  // of a buffer of the pool size (buffer descriptions)
  VkBufferCreateInfo create_info;
  uint32_t memory_properties;
  uint64_t pool_size;
  uint64_t alignment;  // image memory
  uint32_t memory_type_bits;  // image memory
};

// A pool of GPU memory (struct type 0x12). Fields in order.
struct orzo_device_memory_pool {
  uint32_t struct_type;
  orzo_vk_memory_record *backend;
  orzo_device *device;
  orzo_buffer_allocator *owner;
  uint64_t size;
  uint64_t minimum_allocation;
  uint64_t alignment;
  void *mapped;  // the whole pool when host-visible, else null
};

// The allocator of one pool key (struct type 0x0E). Fields in order.
struct orzo_buffer_allocator {
  uint32_t struct_type;
  char *name;  // library string: the settings name, or "Derived Pool"
  orzo_vk_allocator_record *backend;
  orzo_device *device;
  void *context;  // null for device-level allocators
  orzo_buffer_info info;
  orzo_pool_settings_key settings_key;
  orzo_tlsf_allocator *allocator;  // remote mode, extension = orzo_buffer
  orzo_device_memory_pool **pools;  // orzo_vector
  void **proxy_regions;  // orzo_vector of local regions, one per pool
  uint64_t pool_size;
  uint64_t minimum_allocation;  // a multiple of alignment
  uint64_t alignment;
  uint32_t dedicated;  // 1: the private allocator of a dedicated buffer
};

// Local bytes of the proxy region of a pool: per remote allocation unit the
// local bytes of a one-unit proxy (its header, its 32-byte record and its
// local request of 56 bytes: 112), plus the pool's own overhead. A proxy of r
// units takes 56 + 56 r bytes, never more than 112 r, so the region holds a
// proxy for every range the pool's memory can hold and never runs out before
// the GPU memory does (with 72 bytes per unit, a pool filled with one-unit
// buffers ran out of proxy space at 64 % and its last proxy took the rest).
inline uint64_t orzo__proxy_region_size(uint64_t pool_size, uint64_t minimum_allocation) {
  return (pool_size / minimum_allocation) * 112 + 24;
}

// The allocator (from the context's allocator when there is a context, else
// the device's) for a description, with its settings looked up under
// settings_key; registered under pool_key_hash when register_it is set. Null
// on failure. No pool is made here.
orzo_buffer_allocator *orzo__create_buffer_allocator(orzo_device *device, void *context, const orzo_buffer_info *info,
                                                     uint64_t pool_key_hash, orzo_pool_settings_key settings_key,
                                                     uint64_t request_size, uint32_t memory_type_bits, int register_it);
// Size of the next pool of an allocator for a request of n bytes.
uint64_t orzo__memory_pool_size(const orzo_buffer_allocator *allocator, uint64_t n);
// A pool for a request of n bytes, registered with the allocator. 1, or 0
// (logged) with nothing changed.
int orzo__create_memory_pool(orzo_buffer_allocator *allocator, uint64_t n, orzo_device_memory_pool **out);
// Appends the pool, makes its proxy region a pool of the remote allocator.
// 1, or 0 when the region could not be had (the pool is then not appended).
int orzo__add_memory_pool_to_allocator(orzo_buffer_allocator *allocator, orzo_device_memory_pool *pool);
// Frees the pools (their memory through slot 93), the proxy regions, the
// backend record, the remote allocator and the record. A dedicated
// allocator lowers the device's dedicated counts by its pool bytes.
void orzo__destroy_buffer_allocator(orzo_buffer_allocator *allocator);

// Host-visible: the memory properties include host-visible.
inline bool orzo__is_host_visible(const orzo_buffer_allocator *allocator) {
  return (allocator->info.memory_properties & ORZO_MEMORY_PROPERTY_HOST_VISIBLE) != 0;
}

// ---------------------------------------------------------------------------
// Backend operations

enum : uint32_t {
  ORZO_SLOT_CREATE_BUFFER_ALLOCATOR = 19,
  ORZO_SLOT_CREATE_BUFFER_MEMORY_POOL = 20,
  ORZO_SLOT_CREATE_IMAGE_MEMORY_POOL = 21,
  ORZO_SLOT_ALLOCATE_MEMORY = 22,
  ORZO_SLOT_GET_MEMORY_BUDGET = 23,
  ORZO_SLOT_MAP_MEMORY = 24,
  ORZO_SLOT_UNMAP_MEMORY = 25,
  ORZO_SLOT_NEW_MEMORY_POOL_RECORD = 74,
  ORZO_SLOT_FREE_MEMORY_POOL = 93,
  ORZO_SLOT_BUFFER_NATIVE_HANDLE = 118,
};

// Allocation tag kinds of the memory area (category "Renderer").
inline constexpr uint32_t ORZO_TAG_KIND_BUFFER = 9;
inline constexpr uint32_t ORZO_TAG_KIND_MEMORY_POOL = 10;

typedef orzo_vk_allocator_record *(*orzo_vk_create_buffer_allocator_fn)(orzo_device *, void *context,
                                                                        uint64_t pool_size, const orzo_buffer_info *,
                                                                        uint32_t memory_type_bits);
typedef int (*orzo_vk_create_memory_pool_fn)(orzo_device *, void *context, uint64_t pool_size, orzo_buffer_allocator *,
                                             orzo_device_memory_pool *);
typedef int (*orzo_vk_allocate_memory_fn)(orzo_device *, uint64_t size, const orzo_buffer_info *,
                                          uint32_t memory_type_bits, orzo_vk_memory_record *dedicated);
typedef void (*orzo_vk_get_memory_budget_fn)(orzo_device *, orzo_memory_budget *);
typedef int (*orzo_vk_map_memory_fn)(orzo_device_memory_pool *, uint64_t size, uint64_t offset);
typedef void (*orzo_vk_unmap_memory_fn)(orzo_device_memory_pool *);
typedef orzo_vk_memory_record *(*orzo_vk_new_memory_pool_record_fn)(orzo_device *, void *context);
typedef void (*orzo_vk_free_memory_pool_fn)(orzo_device_memory_pool *);
typedef VkBuffer (*orzo_vk_buffer_native_handle_fn)(const orzo_buffer *);

// The first memory type whose bit is set in type_bits and whose properties
// contain all of properties; -1 when none.
int32_t orzo__vk_choose_memory_type(const VkPhysicalDeviceMemoryProperties *memory, uint32_t type_bits,
                                    uint32_t properties);

// orzo__vk_fill_memory_slots (vulkan/vulkan_internal.h) fills the slots above.
