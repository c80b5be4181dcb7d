// Orzo frame graph backend operations that stand apart from recording: the
// semaphore sets of the graphs by name (slots 6, 70, 88), backend records
// (slots 71, 83, 92), the native handles of swapchain images and resource
// nodes (slots 115 to 117) and the queue-idle wait (slot 48).
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "context/frames_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "images/images_internal.h"
#include "memory/tlsf_internal.h"
#include "vulkan/swapchain_internal.h"
#include "vulkan/vulkan_internal.h"

// The context's sets, sorted by the XXH64 of the graph name.
struct orzo_frame_graph_semaphore_map {
  std::vector<std::pair<uint64_t, orzo_frame_graph_semaphores *>> sets;
};

namespace {

// Slot 70: a zeroed block of the context allocator (grown once when full).
void *orzo__vk_new_context_block(orzo_context *context, uint64_t size) {
  if (!context || !size) return nullptr;
  void *block = orzo__allocate_with_growth(orzo__context_allocator(context), size_t(size));
  if (block) std::memset(block, 0, size_t(size));
  return block;
}

// Slot 92: a backend record goes back to the allocator of its owner.
void orzo__vk_free_backend_record(void *owner, void *record) {
  if (!record) return;
  if (orzo_context *context = orzo__as_context(owner)) {
    orzo_tlsf_free(orzo__context_allocator(context), record);
    return;
  }
  if (orzo_device *device = orzo__as_device(owner)) orzo_tlsf_free(orzo__device_allocator(device), record);
}

// Slots 71 and 83: zeroed records of a compile from the graph's arena.
void *orzo__vk_new_compile_record(orzo_linear_arena *arena) {
  void *record = arena ? orzo__linear_allocate(arena, 32) : nullptr;
  if (record) std::memset(record, 0, 32);
  return record;
}
void *orzo__vk_new_compile_record_small(orzo_linear_arena *arena) {
  void *record = arena ? orzo__linear_allocate(arena, 16) : nullptr;
  if (record) std::memset(record, 0, 16);
  return record;
}

// Slot 88: the six timelines of a set and its record.
void orzo__vk_destroy_frame_graph_semaphores(orzo_context *context, orzo_frame_graph_semaphores *set) {
  if (!context || !orzo_IsStructType(set, ORZO_STRUCT_TYPE_FRAME_GRAPH_SEMAPHORES)) return;
  auto destroy =
      orzo__device_op<orzo_vk_destroy_timeline_semaphore_fn>(context->device, ORZO_SLOT_DESTROY_TIMELINE_SEMAPHORE);
  for (auto &frame : set->timelines)
    for (orzo_execution_timeline &timeline : frame)
      if (destroy) destroy(&timeline);
  set->struct_type = 0;
  auto free_record = orzo__device_op<orzo_vk_free_backend_record_fn>(context->device, ORZO_SLOT_FREE_BACKEND_RECORD);
  if (free_record) free_record(context, set);
}

// Slot 6: the set of the graphs of this name, made on first use; null when
// its semaphores cannot be made.
orzo_frame_graph_semaphores *orzo__vk_get_frame_graph_semaphores(orzo_context *context, const char *name) {
  if (!orzo__as_context(context)) return nullptr;
  if (!context->graph_semaphores) context->graph_semaphores = new orzo_frame_graph_semaphore_map();
  auto &sets = context->graph_semaphores->sets;
  uint64_t hash = orzo__name_hash(name ? name : "");
  auto at = std::lower_bound(sets.begin(), sets.end(), hash,
                             [](const std::pair<uint64_t, orzo_frame_graph_semaphores *> &entry, uint64_t key) {
                               return entry.first < key;
                             });
  if (at != sets.end() && at->first == hash) return at->second;
  orzo_device *device = context->device;
  auto new_block = orzo__device_op<orzo_vk_new_context_block_fn>(device, ORZO_SLOT_NEW_CONTEXT_BLOCK);
  auto create = orzo__device_op<orzo_vk_create_timeline_semaphore_fn>(device, ORZO_SLOT_CREATE_TIMELINE_SEMAPHORE);
  auto *set = new_block ? (orzo_frame_graph_semaphores *)new_block(context, sizeof(orzo_frame_graph_semaphores))
                        : nullptr;
  if (!set || !create) {
    if (set) orzo_tlsf_free(orzo__context_allocator(context), set);
    return nullptr;
  }
  set->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_FRAME_GRAPH_SEMAPHORES);
  set->name_hash = hash;
  for (auto &frame : set->timelines)
    for (orzo_execution_timeline &timeline : frame)
      if (!create(device, &timeline)) {
        orzo__vk_destroy_frame_graph_semaphores(context, set);
        return nullptr;
      }
  sets.insert(at, {hash, set});
  return set;
}

// Slot 48: waits until the queue the context queue holds is idle.
void orzo__vk_wait_queue_idle(void *, orzo_context_queue *queue) {
  if (!queue || !queue->slot || !queue->slot->queue) return;
  orzo_device *device = queue->slot->device;
  VkResult result = vkQueueWaitIdle(queue->slot->queue);
  if (device && device->backend) device->backend->last_result = result;
}

// Slots 115 and 116: the Vulkan image and the image view of a swapchain
// image by index (null past the images).
uint64_t orzo__vk_native_image_at(const orzo_swapchain *swapchain, uint32_t index) {
  if (!swapchain || !swapchain->images || index >= orzo_VectorCount(swapchain->images)) return 0;
  return uint64_t(swapchain->images[index].image);
}
uint64_t orzo__vk_native_view_at(const orzo_swapchain *swapchain, uint32_t index) {
  if (!swapchain || !swapchain->views || index >= orzo_VectorCount(swapchain->views)) return 0;
  return uint64_t(swapchain->views[index]);
}

// Slot 117: the Vulkan image of an image-like node (the current swapchain
// image for the swapchain's), else the Vulkan buffer of its buffer, else 0.
uint64_t orzo__vk_resource_native_handle(const orzo_resource_node *node) {
  if (!node) return 0;
  if (node->kind & ORZO_RESOURCE_SWAPCHAIN) {
    orzo_context *context = node->graph ? node->graph->context : nullptr;
    orzo_swapchain *swapchain = context ? context->swapchain : nullptr;
    return swapchain ? orzo__vk_native_image_at(swapchain, swapchain->current_image) : 0;
  }
  if ((node->kind & ORZO_RESOURCE_IMAGE_LIKE) && node->imported_image && node->imported_image->backend &&
      node->imported_image->backend->image)
    return uint64_t(node->imported_image->backend->image);
  orzo_buffer *buffer = node->buffer;
  if (!buffer || !node->graph || !node->graph->context) return 0;
  auto native = orzo__device_op<orzo_vk_buffer_native_handle_fn>(node->graph->context->device,
                                                                 ORZO_SLOT_BUFFER_NATIVE_HANDLE);
  return native ? uint64_t(native(buffer)) : 0;
}

}  // namespace

void orzo__destroy_frame_graph_semaphore_sets(orzo_context *context) {
  if (!context || !context->graph_semaphores) return;
  auto destroy = orzo__device_op<orzo_vk_destroy_frame_graph_semaphores_fn>(context->device,
                                                                            ORZO_SLOT_DESTROY_FRAME_GRAPH_SEMAPHORES);
  for (auto &entry : context->graph_semaphores->sets)
    if (destroy) destroy(context, entry.second);
  delete context->graph_semaphores;
  context->graph_semaphores = nullptr;
}

void orzo__vk_fill_frame_graph_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_GET_FRAME_GRAPH_SEMAPHORES, &orzo__vk_get_frame_graph_semaphores);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_FRAME_GRAPH_SEMAPHORES, &orzo__vk_destroy_frame_graph_semaphores);
  orzo__set_slot(platform, ORZO_SLOT_NEW_CONTEXT_BLOCK, &orzo__vk_new_context_block);
  orzo__set_slot(platform, ORZO_SLOT_NEW_COMPILE_RECORD, &orzo__vk_new_compile_record);
  orzo__set_slot(platform, ORZO_SLOT_NEW_COMPILE_RECORD_SMALL, &orzo__vk_new_compile_record_small);
  orzo__set_slot(platform, ORZO_SLOT_FREE_BACKEND_RECORD, &orzo__vk_free_backend_record);
  orzo__set_slot(platform, ORZO_SLOT_WAIT_QUEUE_IDLE, &orzo__vk_wait_queue_idle);
  orzo__set_slot(platform, ORZO_SLOT_NATIVE_IMAGE_AT, &orzo__vk_native_image_at);
  orzo__set_slot(platform, ORZO_SLOT_NATIVE_VIEW_AT, &orzo__vk_native_view_at);
  orzo__set_slot(platform, ORZO_SLOT_RESOURCE_NATIVE_HANDLE, &orzo__vk_resource_native_handle);
}
