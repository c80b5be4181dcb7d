// Releasing GPU objects: the device's deferred-release lists per frame slot,
// orzo_UpdateDevice, the dispatcher by struct type, the sweep of objects that
// live without a store, and the shutdown passes over them.
#include <cstring>

#include "buffers/buffers_internal.h"
#include "log/invariant.h"
#include "orzo/bindless.h"
#include "context/frames_internal.h"
#include "device/device_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "layouts/layouts_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "release/release_internal.h"
#include "shaders/shaders_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

bool has_mark(const void *record) {
  uint32_t word;
  std::memcpy(&word, record, sizeof word);
  return (word & 0xFFFFu) == ORZO_STRUCT_TYPE_MARK;
}

uint32_t type_of(const void *record) {
  uint32_t word;
  std::memcpy(&word, record, sizeof word);
  return word & ORZO_STRUCT_TYPE_BITS;
}

// The first block of pool i of an owner whose pool 0 is its own first block
// with the allocator state at its start (devices and contexts alike).
orzo_tlsf_block *owner_pool_first_block(const orzo_memory_owner *memory, uint32_t i) {
  void *pool = memory->pools[i].memory;
  if (!pool) return nullptr;
  if (i == 0) pool = (void *)((uintptr_t(pool) + sizeof(orzo_tlsf_allocator) + 15) & ~uintptr_t(15));
  return orzo_tlsf_first_block(pool);
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatcher

void orzo__release_object(orzo_tlsf_allocator *allocator, void *record) {
  if (!record || !has_mark(record)) return;
  switch (type_of(record)) {
    case ORZO_STRUCT_TYPE_BUFFER_ALLOCATOR: orzo__destroy_buffer_allocator((orzo_buffer_allocator *)record); break;
    case ORZO_STRUCT_TYPE_EXECUTION_TIMELINE:
      orzo__destroy_execution_timeline((orzo_execution_timeline *)record);
      break;
    case ORZO_STRUCT_TYPE_PIPELINE_LAYOUT: orzo_FreePipelineLayout((orzo_pipeline_layout *)record); break;
    case ORZO_STRUCT_TYPE_SHADER_DEFINE_LIST: {
      auto *list = (orzo_shader_define_list *)record;
      orzo_tlsf_allocator *owner = orzo__as_device(list->device) ? orzo__device_allocator(list->device) : allocator;
      orzo__free_define_list(owner, list);
      list->struct_type = 0;
      if (allocator) orzo_tlsf_free(allocator, list);
      break;
    }
    case ORZO_STRUCT_TYPE_SHADER: orzo_FreeShader(((orzo_shader *)record)->handle); break;
    case ORZO_STRUCT_TYPE_SET_LAYOUT: orzo_FreeDescriptorSetLayout((orzo_set_layout *)record); break;
    case ORZO_STRUCT_TYPE_IMAGE: orzo__release_image_object(allocator, record); break;
    case ORZO_STRUCT_TYPE_IMAGE_VIEW: orzo__release_image_view_object(allocator, record); break;
    case ORZO_STRUCT_TYPE_IMAGE_VIEW_ARRAY: orzo__release_image_view_array_object(allocator, record); break;
    case ORZO_STRUCT_TYPE_SAMPLER: orzo__release_sampler_object(allocator, record); break;
    case ORZO_STRUCT_TYPE_LAYER: orzo__release_layer_object(allocator, record); break;
    case ORZO_STRUCT_TYPE_PIPELINE_TEMPLATE: orzo__release_pipeline_template_object(allocator, record); break;
    case ORZO_STRUCT_TYPE_UNIFORM_BUFFER: orzo__release_uniform_buffer_object(allocator, record); break;
    case ORZO_STRUCT_TYPE_COMPUTE: orzo__release_compute_object(allocator, record); break;
    case ORZO_STRUCT_TYPE_CONTEXT: orzo__release_context_object(allocator, record); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Deferred lists

int orzo__defer_release(orzo_device *device, void *record) {
  if (!orzo__as_device(device) || !record || !has_mark(record)) return 0;
  uint32_t slot = device->frame_counter & 1;
  if (!orzo__vector_append(orzo__device_allocator(device), device->deferred_objects[slot], record)) {
    orzo__log(device, "Unable to queue an object of type %s for release.\n", orzo__struct_type_name(type_of(record)));
    return 0;
  }
  return 1;
}

uint32_t orzo__release_deferred_slot(orzo_device *device, uint32_t frame_slot) {
  if (!ORZO_INVARIANT(orzo__as_device(device))) return 0;
  uint32_t k = frame_slot & 1;
  // Buffers first: those an object's release queues now wait for the next
  // pass over this slot, as the object's frame may still read them.
  uint32_t processed = orzo__release_deferred_buffers(device, k);
  uint32_t indexes = orzo_VectorCount(device->deferred_storage_indexes[k]);
  for (uint32_t i = 0; i < indexes; ++i) orzo_ReleaseStorageBufferIndex(device, device->deferred_storage_indexes[k][i]);
  if (indexes) orzo_VectorHeader(device->deferred_storage_indexes[k])->count = 0;
  processed += indexes;
  uint32_t others = orzo_VectorCount(device->deferred_bindless_indexes[k]);
  for (uint32_t i = 0; i < others; ++i) {
    uint64_t entry = device->deferred_bindless_indexes[k][i];
    orzo_ReleaseBindlessIndex(device, uint32_t(entry >> 32), int32_t(uint32_t(entry)));
  }
  if (others) orzo_VectorHeader(device->deferred_bindless_indexes[k])->count = 0;
  processed += others;
  uint32_t due = orzo_VectorCount(device->deferred_objects[k]);
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  for (uint32_t i = 0; i < due; ++i) orzo__release_object(allocator, device->deferred_objects[k][i]);
  if (due) {
    // Keep what was queued meanwhile (the list may have moved).
    void **list = device->deferred_objects[k];
    uint32_t count = orzo_VectorCount(list);
    std::memmove((void *)list, (void *)(list + due), sizeof(void *) * (count - due));
    orzo_VectorHeader(list)->count = count - due;
  }
  return processed + due;
}

uint32_t orzo_UpdateDevice(orzo_device *device) {
  if (!orzo__is_live_device(device)) {
    if (device) orzo__refuse_call("orzo_UpdateDevice", "device");
    return 0;
  }
  if (!orzo__as_device(device)) return 0;
  // The slot of the counter that ends now: the frames submitted until now
  // are the last that may use what it holds.
  orzo__mark_release_slot(device, device->frame_counter & 1);
  device->frame_counter += 1;
  uint32_t slot = device->frame_counter & 1;
  // Two updates are not enough on their own: a frame in flight may still
  // read what was freed while it was recorded. The slot goes only once
  // every context's frames reached their marks; otherwise it waits for a
  // later pass (its entries stay queued).
  if (!orzo__wait_release_slot(device, slot)) return 0;
  return orzo__release_deferred_slot(device, slot);
}

uint32_t orzo_GetDeviceFrameCounter(orzo_device *device) {
  return orzo__is_live_device(device) && orzo__as_device(device) ? device->frame_counter : 0;
}

void orzo__release_all_deferred(orzo_device *device) {
  if (!ORZO_INVARIANT(orzo__as_device(device))) return;
  // Each pass can queue more (a layer its buffers); a few passes drain any
  // such chain, and the bound keeps a routine that re-queues itself from
  // stalling shutdown.
  for (int pass = 0; pass < 8; ++pass) {
    uint32_t left = 0;
    for (uint32_t k = 0; k < 2; ++k) {
      orzo__release_deferred_slot(device, k);
      left += orzo_VectorCount(device->deferred_objects[k]) + orzo_VectorCount(device->deferred_buffers[k]);
    }
    if (!left) return;
  }
}

// ---------------------------------------------------------------------------
// Objects without a store

uint32_t orzo__release_unstored_objects(void *owner, uint32_t flags) {
  orzo_memory_owner *memory = orzo__memory_owner(owner);
  if (!memory || !memory->allocator) return 0;
  orzo_tlsf_allocator *allocator = memory->allocator;
  void **found = nullptr;
  for (uint32_t i = 0; i < memory->pool_count; ++i) {
    for (orzo_tlsf_block *b = owner_pool_first_block(memory, i); b && orzo_tlsf_local_size(b) != 0;
         b = orzo_tlsf_next_physical(b)) {
      if ((b->size & ORZO_TLSF_BLOCK_FREE) || orzo_tlsf_local_size(b) < 8) continue;
      void *user = orzo_tlsf_user_of(b);
      if (!has_mark(user) || user == owner) continue;
      uint32_t type = type_of(user);
      bool wanted = type == ORZO_STRUCT_TYPE_PIPELINE_TEMPLATE || type == ORZO_STRUCT_TYPE_BUFFER_ALLOCATOR ||
                    type == ORZO_STRUCT_TYPE_PIPELINE_LAYOUT || type == ORZO_STRUCT_TYPE_SHADER_DEFINE_LIST ||
                    (type == ORZO_STRUCT_TYPE_EXECUTION_TIMELINE && (flags & ORZO_RELEASE_TIMELINES)) ||
                    (type == ORZO_STRUCT_TYPE_CONTEXT && (flags & ORZO_RELEASE_CONTEXTS));
      // The collection array itself is a vector: not wanted. When it
      // cannot grow, what was found so far is still released.
      if (wanted && !orzo__vector_append(allocator, found, user)) break;
    }
  }
  uint32_t count = orzo_VectorCount(found);
  for (uint32_t i = 0; i < count; ++i) orzo__release_object(allocator, found[i]);
  orzo__vector_free(allocator, found);
  return count;
}

// ---------------------------------------------------------------------------
// Buffers never freed

uint32_t orzo__report_unfreed_buffers(orzo_device *device) {
  if (!ORZO_INVARIANT(orzo__as_device(device))) return 0;
  uint32_t total = 0;
  const orzo_memory_owner *memory = &device->memory;
  for (uint32_t i = 0; i < memory->pool_count; ++i) {
    for (orzo_tlsf_block *b = owner_pool_first_block(memory, i); b && orzo_tlsf_local_size(b) != 0;
         b = orzo_tlsf_next_physical(b)) {
      auto *record = (orzo_buffer_allocator *)orzo_tlsf_user_of(b);
      if ((b->size & ORZO_TLSF_BLOCK_FREE) || orzo_tlsf_local_size(b) < sizeof(orzo_buffer_allocator) ||
          !orzo_IsStructType(record, ORZO_STRUCT_TYPE_BUFFER_ALLOCATOR) || record->device != device || record->context)
        continue;
      uint32_t buffers = 0;
      uint64_t bytes = 0;
      for (uint32_t r = 0; r < orzo_VectorCount(record->proxy_regions); ++r) {
        for (orzo_tlsf_block *p = orzo_tlsf_first_block(record->proxy_regions[r]); orzo_tlsf_local_size(p) != 0;
             p = orzo_tlsf_next_physical(p)) {
          if (p->size & ORZO_TLSF_BLOCK_FREE) continue;
          const orzo_buffer *buffer = (const orzo_buffer *)orzo_tlsf_extension_of(orzo_tlsf_user_of(p));
          ++buffers;
          bytes += buffer->size;
        }
      }
      if (!buffers) continue;
      const char *name = record->name ? record->name : "";
      const char *kind = record->dedicated ? "dedicated " : "";
      orzo__console_warning(
          "%u %sbuffer%s of \"%s\" (%llu bytes) never freed with orzo_FreeBuffer; released "
          "at device shutdown.\n",
          buffers, kind, buffers == 1 ? "" : "s", name, (unsigned long long)bytes);
      orzo__log(device,
                "%u %sbuffer%s of \"%s\" (%llu bytes) never freed with orzo_FreeBuffer; released at "
                "device shutdown.\n",
                buffers, kind, buffers == 1 ? "" : "s", name, (unsigned long long)bytes);
      total += buffers;
    }
  }
  return total;
}
