// GPU timestamps: one query pool and one result array per frame in flight,
// begin and end markers written with synchronization-2, results read with
// wait.
#include <cstring>

#include "commands/commands_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"

namespace {

// Keeps GPU timestamps in two query pools and two CPU result arrays, one of each per frame slot.
// Creation hangs a record holding them on the timestamps object; from then on a slot's pool is
// reset, written from command lists and read back into that slot's array. The destroy, reset,
// write and read functions start from this record, so without it they do nothing, or report
// failure when asked to read queries. The record also keeps the device backend and the allocator
// it came from, because the later calls receive no owner.
orzo_memory_owner *owner_of(void *owner) { return (orzo_memory_owner *)owner; }
// An owner whose device pointer is null is taken to be the device itself, so the cast back relies
// on the memory owner sitting at the start of the device struct.
orzo_device *device_of(void *owner) {
  orzo_memory_owner *o = owner_of(owner);
  return (orzo_device *)(o->device ? o->device : o);
}

// Skips null entries and nulls what it frees, so it also serves a record of which only the first
// frame, or half of one, was built.
void destroy_parts(orzo_tlsf_allocator *allocator, orzo_vk_timestamp_record *record) {
  for (int f = 0; f < 2; ++f) {
    if (record->pools[f]) vkDestroyQueryPool(record->device, record->pools[f], &record->state->callbacks);
    record->pools[f] = VK_NULL_HANDLE;
    if (record->results[f]) orzo_tlsf_free(allocator, record->results[f]);
    record->results[f] = nullptr;
  }
}

int orzo__vk_create_timestamp_pools(void *owner, orzo_gpu_timestamps *timestamps) {
  if (!owner || !timestamps || timestamps->capacity == 0) return 0;
  orzo_device *device = device_of(owner);
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device) return 0;
  orzo_tlsf_allocator *allocator = owner_of(owner)->allocator;
  auto *record = (orzo_vk_timestamp_record *)orzo__allocate_with_growth(allocator, sizeof(orzo_vk_timestamp_record));
  if (!record) return 0;
  *record = {};
  record->device = backend->device;
  record->state = backend;
  record->allocator = allocator;
  for (int f = 0; f < 2; ++f) {
    VkQueryPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = timestamps->capacity;
    orzo__set_device_allocation_tag(device, orzo__renderer_tag(0x0B));
    VkResult result = vkCreateQueryPool(backend->device, &info, &backend->callbacks, &record->pools[f]);
    backend->last_result = result;
    // Widened before the multiplication, as the capacity is a smaller integer; 128 queries take
    // 1024 bytes per frame.
    uint64_t bytes = uint64_t(timestamps->capacity) * sizeof(uint64_t);
    if (result == VK_SUCCESS) record->results[f] = (uint64_t *)orzo__allocate_with_growth(allocator, bytes);
    if (result != VK_SUCCESS || !record->results[f]) {
      if (result != VK_SUCCESS) ORZO_VK_REPORT(device, result);
      // A failed create leaves no usable handle, and destroy_parts would pass anything non-null to
      // vkDestroyQueryPool.
      if (result != VK_SUCCESS) record->pools[f] = VK_NULL_HANDLE;
      destroy_parts(allocator, record);
      orzo_tlsf_free(allocator, record);
      return 0;
    }
    std::memset(record->results[f], 0, bytes);
    // Vulkan requires a query to be reset before its first use. Resetting from the host needs no
    // command buffer, but does need the hostQueryReset feature enabled on the device.
    vkResetQueryPool(backend->device, record->pools[f], 0, timestamps->capacity);
  }
  // Nanoseconds per tick: the result arrays hold raw ticks, so a difference of two entries has to
  // be multiplied by this.
  timestamps->period = backend->properties.limits.timestampPeriod;
  // Published only once both frames are complete, so a failed creation leaves the caller's object
  // as it was.
  timestamps->backend = record;
  timestamps->results[0] = record->results[0];
  timestamps->results[1] = record->results[1];
  return 1;
}

void orzo__vk_destroy_timestamp_pools(orzo_gpu_timestamps *timestamps) {
  if (!timestamps || !timestamps->backend) return;
  orzo_vk_timestamp_record *record = timestamps->backend;
  orzo_tlsf_allocator *allocator = record->allocator;
  destroy_parts(allocator, record);
  orzo_tlsf_free(allocator, record);
  timestamps->backend = nullptr;
  // These pointers alias the arrays that were just freed with the record's parts.
  timestamps->results[0] = timestamps->results[1] = nullptr;
}

void orzo__vk_reset_timestamp_pool(orzo_gpu_timestamps *timestamps, uint32_t frame) {
  if (!timestamps || !timestamps->backend || frame > 1) return;
  vkResetQueryPool(timestamps->backend->device, timestamps->backend->pools[frame], 0, timestamps->capacity);
}

void orzo__vk_write_timestamp(orzo_command_list *list, orzo_gpu_timestamps *timestamps, uint32_t frame, uint32_t query,
                              uint32_t end) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  if (!cb || !timestamps || !timestamps->backend || frame > 1 || query >= timestamps->capacity) return;
  orzo_vk_timestamp_record *record = timestamps->backend;
  if (!record->state->cmd_write_timestamp2) return;
  // A begin marker does not wait for earlier commands, while an end marker is written after the
  // commands before it have completed.
  record->state->cmd_write_timestamp2(
      cb, end ? VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT : VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, record->pools[frame],
      query);
}

int orzo__vk_read_timestamps(orzo_gpu_timestamps *timestamps, uint32_t frame, uint32_t count) {
  if (count == 0) return 1;
  if (!timestamps || !timestamps->backend || frame > 1 || count > timestamps->capacity) return 0;
  orzo_vk_timestamp_record *record = timestamps->backend;
  // The wait flag blocks until all of the first count queries have results, so each must have been
  // written since its last reset by work that is submitted.
  VkResult result = vkGetQueryPoolResults(record->device, record->pools[frame], 0, count,
                                          size_t(count) * sizeof(uint64_t), record->results[frame], sizeof(uint64_t),
                                          VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
  record->state->last_result = result;
  return result == VK_SUCCESS;
}

}  // namespace

void orzo__vk_fill_timestamp_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_CREATE_TIMESTAMP_POOLS, &orzo__vk_create_timestamp_pools);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_TIMESTAMP_POOLS, &orzo__vk_destroy_timestamp_pools);
  orzo__set_slot(platform, ORZO_SLOT_RESET_TIMESTAMP_POOL, &orzo__vk_reset_timestamp_pool);
  orzo__set_slot(platform, ORZO_SLOT_WRITE_TIMESTAMP, &orzo__vk_write_timestamp);
  orzo__set_slot(platform, ORZO_SLOT_READ_TIMESTAMPS, &orzo__vk_read_timestamps);
}
