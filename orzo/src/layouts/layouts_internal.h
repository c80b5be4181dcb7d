// Orzo layout internals: set-layout, descriptor-pool and pipeline-layout
// records, the per-binding bindless index allocators and the backend slots of
// layouts.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <vulkan/vulkan.h>

#include "orzo/objects.h"
#include "orzo/shaders.h"

struct orzo_device;
struct orzo_context;
struct orzo_platform;
struct orzo_tlsf_allocator;

// Slots of the operation table used here.
enum : uint32_t {
  ORZO_SLOT_CREATE_PIPELINE_LAYOUT = 44,
  ORZO_SLOT_CREATE_SET_LAYOUT = 50,
  ORZO_SLOT_CREATE_DESCRIPTOR_POOL = 51,
  ORZO_SLOT_NEW_SET_LAYOUT_RECORD = 84,
  ORZO_SLOT_NEW_DESCRIPTOR_POOL_RECORD = 85,
  ORZO_SLOT_DESTROY_PIPELINE_LAYOUT = 102,
  ORZO_SLOT_DESTROY_SET_LAYOUT = 106,
};

// Allocation tags of layout objects.
inline constexpr uint32_t ORZO_TAG_SET_LAYOUT = 0x0F024E57u;  // "Descriptor Layout", device
inline constexpr uint32_t ORZO_TAG_DESCRIPTOR_POOL = 0x10024E57u;  // "Descriptor Pool", device
inline constexpr uint32_t ORZO_TAG_PIPELINE_LAYOUT = 0x11024E57u;  // "Pipeline Layout"

// Backend record of a set layout (slot 84).
struct orzo_vk_set_layout_record {
  VkDescriptorSetLayout layout;
};

// Backend record of a descriptor pool (slot 85): two words, the first the
// Vulkan pool.
struct orzo_vk_descriptor_pool_record {
  VkDescriptorPool pool;
  uint64_t spare;
};

// A descriptor pool (struct type 0x0F "descriptor_pool").
struct orzo_descriptor_pool {
  uint32_t struct_type;  // 0x0F4E57
  orzo_vk_descriptor_pool_record *backend;
  uint32_t max_sets;  // 1
  orzo_tlsf_allocator *allocator;  // where the pool and its record live
};

// Index allocator of one binding of a bindless set layout. An index is in use
// when it is below next_unused and its bit in available is clear.
struct orzo_bindless_index_allocator {
  uint32_t *free_indexes;  // orzo_vector used as a stack of released indexes
  uint64_t *available;  // orzo_vector of bit words: set = free
  uint32_t next_unused;  // indexes below it were handed out at least once
  uint32_t capacity;  // the binding's descriptor count
  uint32_t kind;  // ORZO_DESCRIPTOR_*
  uint32_t binding;  // binding number
};

// A descriptor set layout (struct type 0x0A "set_layout").
struct orzo_set_layout {
  uint32_t struct_type;  // 0x0A4E57
  orzo_context *context;  // null for a device layout
  orzo_device *device;
  orzo_tlsf_allocator *allocator;  // where the record lives
  orzo_vk_set_layout_record *backend;
  char *name;  // library string
  std::mutex lock;
  std::condition_variable condition[2];
  uint32_t flags;  // ORZO_SET_LAYOUT_CREATED
  orzo_layout_binding *bindings;  // orzo_vector, taken over from the builder
  orzo_descriptor_pool *pool;  // null when the pool could not be made
  orzo_bindless_index_allocator *index_allocators;  // orzo_vector, one per binding
};

inline constexpr uint32_t ORZO_SET_LAYOUT_CREATED = 0x1;

// A pipeline layout (struct type 0x32), 40 bytes of the device allocator.
struct orzo_pipeline_layout {
  uint32_t struct_type;  // 0x324E57
  orzo_device *device;
  struct orzo_vk_handle_record *backend;  // slot 73: the Vulkan pipeline layout in its first word
  uint32_t push_constant_stages;
  uint32_t push_constant_offset;
  uint32_t push_constant_size;
};

// The device's global set layout, or null while the device has none (the
// bindless descriptors are made by their own area).
orzo_set_layout *orzo__global_set_layout(orzo_device *device);

// The Vulkan handles (null handle for a null record).
inline VkDescriptorSetLayout orzo__vk_set_layout(const orzo_set_layout *layout) {
  return layout && layout->backend ? layout->backend->layout : VK_NULL_HANDLE;
}
VkPipelineLayout orzo__vk_pipeline_layout(const orzo_pipeline_layout *layout);

// Slot signatures.
typedef int (*orzo_vk_create_pipeline_layout_fn)(orzo_device *, orzo_pipeline_layout *,
                                                 const orzo_pipeline_layout_builder *);
typedef void (*orzo_vk_destroy_pipeline_layout_fn)(orzo_pipeline_layout *);
typedef int (*orzo_vk_create_set_layout_fn)(orzo_device *, orzo_context *, const orzo_set_layout_builder *,
                                            orzo_set_layout *, int bindless);
typedef int (*orzo_vk_create_descriptor_pool_fn)(orzo_device *, orzo_context *, orzo_descriptor_pool *,
                                                 orzo_set_layout *, uint32_t max_sets, int bindless);
typedef orzo_vk_set_layout_record *(*orzo_vk_new_set_layout_record_fn)(orzo_tlsf_allocator *);
typedef orzo_vk_descriptor_pool_record *(*orzo_vk_new_descriptor_pool_record_fn)(orzo_tlsf_allocator *);
typedef void (*orzo_vk_destroy_set_layout_fn)(orzo_set_layout *);

void orzo__vk_fill_layout_slots(orzo_platform *platform);

// The Vulkan descriptor type of a descriptor kind.
VkDescriptorType orzo__vk_descriptor_type(uint32_t kind);
