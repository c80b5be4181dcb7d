// The Vulkan operations of GPU memory: allocator records, buffer and image
// memory pools, dedicated memory, mapping, the memory budget.
#include <atomic>
#include <cstring>

#include "gpu_memory/gpu_memory_internal.h"
#include "log/log_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

// Buffer pools serve every buffer kind, so their backend buffer carries all
// the usages a range may need.
constexpr VkBufferUsageFlags kPoolUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                          VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                          VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                          VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;

// Device addresses need the bufferDeviceAddress feature, which the device
// enables only where the driver has it (capability bit 0x2).
bool device_addresses(const orzo_device *device) { return (device->enabled_capabilities & 0x2u) != 0; }

// Records are allocated and freed through this one lookup, so a record goes back to the allocator
// it came from only if creation and release resolve to the same owner. A null context, or one with
// no owner, falls back to the device's allocator.
orzo_tlsf_allocator *owner_allocator(orzo_device *device, void *context) {
  orzo_memory_owner *owner = context ? orzo__memory_owner(context) : nullptr;
  return owner ? owner->allocator : orzo__device_allocator(device);
}

// Wraps a Vulkan call so that its result is stored and still returned. Successes are stored too,
// so last_result describes the latest wrapped call, not the latest failure.
VkResult keep(orzo_vk_device_backend *backend, VkResult result) {
  backend->last_result = result;
  return result;
}

// Device memory of one memory type, counted among the device's live
// allocations; null (reported) when Vulkan refuses.
VkDeviceMemory allocate_device_memory(orzo_device *device, orzo_vk_device_backend *backend, uint64_t size,
                                      int32_t type) {
  // The type must already be a valid index: callers reject -1 first, since the cast below would
  // turn it into 0xFFFFFFFF. No device address flag is chained here, which is why the buffer pool
  // makes its own allocation instead of calling this.
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = size;
  allocate.memoryTypeIndex = uint32_t(type);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  orzo__set_device_allocation_tag(device, orzo__renderer_tag(ORZO_TAG_KIND_MEMORY_POOL));
  VkResult result = keep(backend, vkAllocateMemory(backend->device, &allocate, &backend->callbacks, &memory));
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    return VK_NULL_HANDLE;
  }
  // Counted only once the allocation has succeeded, so that each later vkFreeMemory can be matched
  // by exactly one decrement. The field is a plain int32_t, hence the atomic_ref for the update.
  std::atomic_ref<int32_t>(device->live_memory_allocations).fetch_add(1);
  return memory;
}

// Slot 19.
orzo_vk_allocator_record *orzo__vk_create_buffer_allocator(orzo_device *device, void *context, uint64_t pool_size,
                                                           const orzo_buffer_info *info, uint32_t memory_type_bits) {
  // Builds the record in one of two ways: image or usage-less allocators take alignment and type
  // bits from the caller, while buffer allocators ask the driver through a probe buffer. Null
  // means bad arguments, no room for the record, or a failed probe.
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !info) return nullptr;
  orzo_tlsf_allocator *allocator = owner_allocator(device, context);
  auto *record = (orzo_vk_allocator_record *)orzo__allocate_with_growth(allocator, sizeof(orzo_vk_allocator_record));
  if (!record) return nullptr;
  std::memset((void *)record, 0, sizeof *record);
  record->memory_properties = info->memory_properties;
  record->pool_size = pool_size;
  // No buffer can be probed for these, so requirements and create_info stay zero from the memset.
  // Code that reads the record must use alignment and memory_type_bits in this case.
  if (info->image_usage != 0 || info->usage == 0) {
    record->alignment = info->alignment;
    record->memory_type_bits = memory_type_bits;
    return record;
  }
  // A throw-away buffer of the pool size tells the memory requirements.
  VkBufferCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  create.size = pool_size;
  create.usage = info->usage;
  create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer buffer = VK_NULL_HANDLE;
  orzo__set_device_allocation_tag(device, orzo__renderer_tag(ORZO_TAG_KIND_BUFFER));
  VkResult result = keep(backend, vkCreateBuffer(backend->device, &create, &backend->callbacks, &buffer));
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    // The record is not yet known to anyone else, so it has to be released here, through the same
    // allocator that supplied it.
    orzo_tlsf_free(allocator, record);
    return nullptr;
  }
  // The requirements can be read without binding memory, so the probe costs no device memory and
  // is destroyed at once. The values outlive the buffer because they are copied into the record.
  vkGetBufferMemoryRequirements(backend->device, buffer, &record->requirements);
  vkDestroyBuffer(backend->device, buffer, &backend->callbacks);
  record->create_info = create;
  record->memory_type_bits = record->requirements.memoryTypeBits;
  return record;
}

// Slot 20.
int orzo__vk_create_buffer_memory_pool(orzo_device *device, void *context, uint64_t pool_size,
                                       orzo_buffer_allocator *allocator, orzo_device_memory_pool *pool) {
  (void)context;
  // Returns 1 on success and a VkResult error otherwise. Those errors are negative, so a caller
  // must compare with 1 or test for a positive value; a nonzero test would take a failure for
  // success. The pool is written only after every step has succeeded.
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !allocator || !pool || !pool->backend) return int(VK_ERROR_INITIALIZATION_FAILED);
  VkBufferCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  create.size = pool_size;
  // The address usage and the allocation flag chained further down depend on the same test and
  // must stay together: Vulkan requires memory bound to a buffer with this usage to be allocated
  // with the device address flag.
  create.usage = kPoolUsage | (device_addresses(device) ? VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT : 0);
  create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer buffer = VK_NULL_HANDLE;
  orzo__set_device_allocation_tag(device, orzo__renderer_tag(ORZO_TAG_KIND_BUFFER));
  VkResult result = keep(backend, vkCreateBuffer(backend->device, &create, &backend->callbacks, &buffer));
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    return int(result);
  }
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(backend->device, buffer, &requirements);
  // The choice needs the real buffer's type bits, so the buffer is created before the memory.
  int32_t type = orzo__vk_choose_memory_type(&backend->memory_properties, requirements.memoryTypeBits,
                                             allocator->info.memory_properties);
  orzo__log(device, "Allocating buffer memory pool, size: %llu type: %i, alignment: %llu, type bits: %i, Buffer: %p\n",
            (unsigned long long)requirements.size, int(type), (unsigned long long)requirements.alignment,
            int(requirements.memoryTypeBits), (void *)buffer);
  if (type < 0) {
    // No memory type has the properties: nothing to allocate from.
    vkDestroyBuffer(backend->device, buffer, &backend->callbacks);
    // No Vulkan call failed on this path, so last_result still holds the success of
    // vkCreateBuffer. The return value alone carries the error.
    return int(VK_ERROR_FEATURE_NOT_PRESENT);
  }
  VkMemoryAllocateFlagsInfo flags{};
  flags.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
  flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.pNext = device_addresses(device) ? &flags : nullptr;
  // The driver's size is used, not pool_size, because binding needs all of it. If 1000 bytes are
  // asked for and the driver wants 1024, then 1024 are allocated and the pool still hands out only
  // 1000.
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = uint32_t(type);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  orzo__set_device_allocation_tag(device, orzo__renderer_tag(ORZO_TAG_KIND_MEMORY_POOL));
  result = keep(backend, vkAllocateMemory(backend->device, &allocate, &backend->callbacks, &memory));
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    vkDestroyBuffer(backend->device, buffer, &backend->callbacks);
    return int(result);
  }
  std::atomic_ref<int32_t>(device->live_memory_allocations).fetch_add(1);
  result = keep(backend, vkBindBufferMemory(backend->device, buffer, memory, 0));
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    // The memory was already counted, so this path has to undo the count as well as release both
    // handles.
    vkFreeMemory(backend->device, memory, &backend->callbacks);
    std::atomic_ref<int32_t>(device->live_memory_allocations).fetch_sub(1);
    vkDestroyBuffer(backend->device, buffer, &backend->callbacks);
    return int(result);
  }
  // Ranges are handed out within the backend buffer, which may be shorter
  // than the memory the driver wants for it.
  pool->size = requirements.size < pool_size ? requirements.size : pool_size;
  pool->alignment = requirements.alignment;
  // From here the backend record owns both handles, and orzo__vk_free_memory_pool releases them.
  pool->backend->buffer = buffer;
  pool->backend->memory = memory;
  pool->backend->create_info = create;
  pool->backend->memory_type_index = type;
  return 1;
}

// Slot 21.
int orzo__vk_create_image_memory_pool(orzo_device *device, void *context, uint64_t pool_size,
                                      orzo_buffer_allocator *allocator, orzo_device_memory_pool *pool) {
  (void)context;
  // Unlike the buffer pool, this returns 0 on failure, and there is no backend buffer: the
  // alignment and type bits come from the allocator's info, so they must have been filled in
  // beforehand.
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !allocator || !pool || !pool->backend) return 0;
  uint32_t type_bits = allocator->info.memory_type_bits;
  int32_t type = orzo__vk_choose_memory_type(&backend->memory_properties, type_bits, allocator->info.memory_properties);
  // Size, alignment and minimum_allocation are set before the memory type is checked, so they are
  // changed even when the call then returns 0.
  pool->size = pool_size;
  pool->alignment = allocator->info.alignment;
  // No allocation may be smaller than the alignment. With an alignment of 1024, a minimum of 256
  // is raised to 1024, while one of 4096 stays.
  if (pool->minimum_allocation < pool->alignment) pool->minimum_allocation = pool->alignment;
  orzo__log(device, "Allocating image memory pool, size: %llu type: %i, alignment: %llu, type bits: %i\n",
            (unsigned long long)pool_size, int(type), (unsigned long long)pool->alignment, int(type_bits));
  if (type < 0) return 0;
  VkDeviceMemory memory = allocate_device_memory(device, backend, pool_size, type);
  if (memory == VK_NULL_HANDLE) return 0;
  pool->backend->memory = memory;
  pool->backend->memory_type_index = type;
  return 1;
}

// Slot 22: dedicated memory (of an image).
int orzo__vk_allocate_memory(orzo_device *device, uint64_t size, const orzo_buffer_info *info,
                             uint32_t memory_type_bits, orzo_vk_memory_record *dedicated) {
  // Writes to the dedicated record only on success; on failure it is left as it was. The memory
  // handle then belongs to that record, and the live allocation count already includes it.
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !info || !dedicated) return 0;
  int32_t type = orzo__vk_choose_memory_type(&backend->memory_properties, memory_type_bits, info->memory_properties);
  if (type < 0) return 0;
  VkDeviceMemory memory = allocate_device_memory(device, backend, size, type);
  if (memory == VK_NULL_HANDLE) return 0;
  dedicated->memory = memory;
  dedicated->memory_type_index = type;
  return 1;
}

// Slot 23.
void orzo__vk_get_memory_budget(orzo_device *device, orzo_memory_budget *out) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  // Without budget support nothing is written, not even valid, so the caller must clear that field
  // beforehand to tell the cases apart.
  if (!backend || !out || !backend->memory_budget) return;
  VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
  budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
  VkPhysicalDeviceMemoryProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
  // Chaining the budget struct makes one query fill both: heap sizes and flags arrive in
  // properties, budgets and usage in budget, under the same heap index.
  properties.pNext = &budget;
  vkGetPhysicalDeviceMemoryProperties2(backend->physical_device, &properties);
  uint32_t heaps = properties.memoryProperties.memoryHeapCount;
  if (heaps > 16) heaps = 16;
  out->valid = 1;
  out->heap_count = heaps;
  // The totals are summed in the loop below, so they have to start at zero when a caller reuses
  // the struct.
  out->device_local_size = out->device_local_budget = out->device_local_usage = 0;
  for (uint32_t i = 0; i < heaps; ++i) {
    const VkMemoryHeap &heap = properties.memoryProperties.memoryHeaps[i];
    orzo_memory_heap_budget &h = out->heaps[i];
    h.size = heap.size;
    h.budget = budget.heapBudget[i];
    h.usage = budget.heapUsage[i];
    h.device_local = (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0;
    // Only device-local heaps enter the totals. Heaps of 8192 MiB and 256 MiB, both device-local,
    // beside a 16384 MiB host heap give a device_local_size of 8448 MiB, while all three appear in
    // the heap list.
    if (h.device_local) {
      out->device_local_size += h.size;
      out->device_local_budget += h.budget;
      out->device_local_usage += h.usage;
    }
  }
}

// Slot 24.
int orzo__vk_map_memory(orzo_device_memory_pool *pool, uint64_t size, uint64_t offset) {
  // The parameters come as size, then offset, the reverse of vkMapMemory's order. The memory must
  // be host-visible and not already mapped, as Vulkan allows one mapping of a memory object at a
  // time.
  orzo_vk_device_backend *backend = pool ? orzo__vk_backend(pool->device) : nullptr;
  if (!backend || !pool->backend || !pool->backend->memory) return 0;
  void *mapped = nullptr;
  VkResult result = keep(backend, vkMapMemory(backend->device, pool->backend->memory, offset, size, 0, &mapped));
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(pool->device, result);
    return 0;
  }
  // This address corresponds to the given offset, not to the start of the memory, so positions
  // within the pool must be taken relative to that offset.
  pool->mapped = mapped;
  return 1;
}

// Slot 25.
void orzo__vk_unmap_memory(orzo_device_memory_pool *pool) {
  orzo_vk_device_backend *backend = pool ? orzo__vk_backend(pool->device) : nullptr;
  // The mapped pointer doubles as the "is mapped" flag; since it is cleared below, a second unmap
  // does nothing.
  if (!backend || !pool->backend || !pool->backend->memory || !pool->mapped) return;
  vkUnmapMemory(backend->device, pool->backend->memory);
  pool->mapped = nullptr;
}

// Slot 74: a zeroed memory record from the owner's allocator.
orzo_vk_memory_record *orzo__vk_new_memory_pool_record(orzo_device *device, void *context) {
  if (!device) return nullptr;
  auto *record = (orzo_vk_memory_record *)orzo__allocate_with_growth(owner_allocator(device, context),
                                                                     sizeof(orzo_vk_memory_record));
  if (record) {
    std::memset((void *)record, 0, sizeof *record);
    // Zero is a valid memory type index, so -1 marks a record whose memory has not been allocated
    // yet.
    record->memory_type_index = -1;
  }
  return record;
}

// Slot 93: the pool's buffer, memory and backend record.
void orzo__vk_free_memory_pool(orzo_device_memory_pool *pool) {
  // Also handles a pool whose creation failed, as null handles are skipped. The pool struct itself
  // is not freed, and because its backend is cleared at the end, a second call returns here.
  if (!pool || !pool->backend) return;
  orzo_device *device = pool->device;
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  orzo_vk_memory_record *record = pool->backend;
  if (backend && backend->device) {
    // Must come before the memory is freed and while pool->backend is still set, because the unmap
    // reads the memory handle through it.
    if (pool->mapped) orzo__vk_unmap_memory(pool);
    if (record->buffer) vkDestroyBuffer(backend->device, record->buffer, &backend->callbacks);
    if (record->memory) {
      vkFreeMemory(backend->device, record->memory, &backend->callbacks);
      std::atomic_ref<int32_t>(device->live_memory_allocations).fetch_sub(1);
    }
  }
  // The owner's context has to lead to the same allocator that orzo__vk_new_memory_pool_record
  // used, or the record would be returned to the wrong one.
  void *context = pool->owner ? pool->owner->context : nullptr;
  orzo_tlsf_free(owner_allocator(device, context), record);
  pool->backend = nullptr;
  pool->mapped = nullptr;
}

// Slot 118.
VkBuffer orzo__vk_buffer_native_handle(const orzo_buffer *buffer) {
  // This is the pool's whole backend buffer, shared by the ranges cut from it, so the handle alone
  // does not identify a range. Image pools have no such buffer and yield a null handle.
  return buffer && buffer->pool && buffer->pool->backend ? buffer->pool->backend->buffer : VK_NULL_HANDLE;
}

}  // namespace

// Takes the lowest index that type_bits allows and that has every requested property. With
// type_bits 0b1010, type 1 device-local and type 3 device-local and host-visible, a request for
// host-visible memory gives 3. Properties of 0 accept the first allowed type, and -1 means none
// fits.
int32_t orzo__vk_choose_memory_type(const VkPhysicalDeviceMemoryProperties *memory, uint32_t type_bits,
                                    uint32_t properties) {
  if (!memory) return -1;
  for (uint32_t i = 0; i < memory->memoryTypeCount && i < 32; ++i)
    if ((type_bits & (1u << i)) && (memory->memoryTypes[i].propertyFlags & properties) == properties) return int32_t(i);
  return -1;
}

// The slot functions have internal linkage, so other source files reach them through this table. A
// new operation needs an entry here besides its definition.
void orzo__vk_fill_memory_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_CREATE_BUFFER_ALLOCATOR, &orzo__vk_create_buffer_allocator);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_BUFFER_MEMORY_POOL, &orzo__vk_create_buffer_memory_pool);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_IMAGE_MEMORY_POOL, &orzo__vk_create_image_memory_pool);
  orzo__set_slot(platform, ORZO_SLOT_ALLOCATE_MEMORY, &orzo__vk_allocate_memory);
  orzo__set_slot(platform, ORZO_SLOT_GET_MEMORY_BUDGET, &orzo__vk_get_memory_budget);
  orzo__set_slot(platform, ORZO_SLOT_MAP_MEMORY, &orzo__vk_map_memory);
  orzo__set_slot(platform, ORZO_SLOT_UNMAP_MEMORY, &orzo__vk_unmap_memory);
  orzo__set_slot(platform, ORZO_SLOT_NEW_MEMORY_POOL_RECORD, &orzo__vk_new_memory_pool_record);
  orzo__set_slot(platform, ORZO_SLOT_FREE_MEMORY_POOL, &orzo__vk_free_memory_pool);
  orzo__set_slot(platform, ORZO_SLOT_BUFFER_NATIVE_HANDLE, &orzo__vk_buffer_native_handle);
}
