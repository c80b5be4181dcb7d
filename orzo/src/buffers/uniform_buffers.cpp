// Per-frame uniform buffers of a context with their bindless indexes.
#include <cstring>

#include "bindless/bindless_internal.h"
#include "buffers/buffers_internal.h"
#include "context/frames_internal.h"
#include "device/device_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "orzo/buffers.h"

namespace {

// Looks the handle up and accepts the object only if its struct type matches. Because
// release_uniform clears that field, a released record no longer passes as a uniform buffer.
orzo_uniform_buffer *uniform_of(orzo_handle handle) {
  auto *u = (orzo_uniform_buffer *)orzo_GetCheckedObject(&handle);
  return orzo_IsStructType(u, ORZO_STRUCT_TYPE_UNIFORM_BUFFER) ? u : nullptr;
}

// Shared by the handle route and the record route. The type check makes a repeated call on a
// released record do nothing, so neither its buffers nor its slot go back twice.
void release_uniform(orzo_uniform_buffer *u) {
  if (!orzo_IsStructType(u, ORZO_STRUCT_TYPE_UNIFORM_BUFFER)) return;
  orzo_device *device = u->context->device;
  orzo_bindless_state *bindless = device->bindless;
  for (uint32_t f = 0; f < 2; ++f) {
    // A frame in flight may still read the descriptor: the index goes back
    // with the buffer, when this frame slot comes round again.
    if (bindless && u->indexes[f] >= 0 &&
        !orzo_ReleaseBindlessIndexDeferred(device, ORZO_BINDLESS_UNIFORM_BUFFERS, u->indexes[f]))
      orzo__log(device, "Uniform buffer %s: its bindless index could not be queued for release; kept.\n",
                u->name ? u->name : "");
    orzo_FreeBuffer(u->buffers[f]);
    u->buffers[f] = nullptr;
    u->indexes[f] = -1;
  }
  // Cleared before the slot goes back, so a stale pointer to this record fails the type checks
  // until the slot is reused.
  u->struct_type = 0;
  orzo__release_store_slot(u->store, orzo_HandleIndex(u->handle_value));
}

}  // namespace

// Builds one buffer and one bindless index per frame slot and returns a handle only when both
// pairs exist. A device without bindless state ends in the rollback, since its index stays -1.
orzo_handle orzo_CreateUniformBuffer(orzo_context *context, const char *name, uint64_t size) {
  if (!orzo__as_context(context) || size == 0) return {};
  orzo_device *device = context->device;
  orzo_resource_store *store = &context->uniform_buffers;
  uint64_t value = orzo__acquire_store_slot(store);
  auto *u = value ? (orzo_uniform_buffer *)orzo__get_store_item_unchecked(store, value) : nullptr;
  if (!u) return {};
  std::memset((void *)u, 0, sizeof *u);
  orzo_SetStructType(u, ORZO_STRUCT_TYPE_UNIFORM_BUFFER);
  u->handle_value = value;
  u->store = store;
  // Only the pointer is kept. The string must outlive the uniform buffer, as release_uniform may
  // still print it.
  u->name = name;
  u->context = context;
  u->size = size;
  // Zero counts as a usable index, so -1 marks "none" in the checks below, in the release and in
  // the lookup.
  u->indexes[0] = u->indexes[1] = -1;
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_UNIFORM, ORZO_MEMORY_HOST);
  orzo_bindless_state *bindless = device->bindless;
  for (uint32_t f = 0; f < 2; ++f) {
    u->buffers[f] = orzo_CreateBuffer(device, size, &info);
    if (u->buffers[f] && bindless)
      u->indexes[f] = orzo__acquire_bindless_uniform_buffer_index(device, u->buffers[f], bindless->global_layout,
                                                                  bindless->global_set, ORZO_BINDLESS_UNIFORM_BUFFERS);
    if (!u->buffers[f] || u->indexes[f] < 0) {
      orzo__log(device, "Unable to create the uniform buffer %s.\n", name ? name : "");
      // The bound includes f itself: if f = 1 gets a buffer but no index, both buffers and index 0
      // are undone. Nothing is deferred here, because no handle has been returned and no frame can
      // be using them.
      for (uint32_t g = 0; g <= f; ++g) {
        if (bindless && u->indexes[g] >= 0)
          orzo__release_bindless_index(bindless->global_layout, ORZO_BINDLESS_UNIFORM_BUFFERS, u->indexes[g]);
        if (u->buffers[g]) orzo_FreeBufferNow(u->buffers[g]);
      }
      u->struct_type = 0;
      orzo__release_store_slot(store, orzo_HandleIndex(value));
      return {};
    }
  }
  // Reached only with both frame slots complete.
  orzo__mark_store_item_alive(store, orzo_HandleIndex(value));
  return {value, store};
}

void orzo_FreeUniformBuffer(orzo_handle handle) { release_uniform(uniform_of(handle)); }

// Takes the record itself instead of a handle; the allocator argument is unused.
void orzo__release_uniform_buffer_object(orzo_tlsf_allocator *, void *record) {
  release_uniform((orzo_uniform_buffer *)record);
}

orzo_uniform_buffer *orzo_GetUniformBuffer(orzo_handle handle) {
  return orzo_IsEmptyHandle(handle) ? nullptr : uniform_of(handle);
}

// The low bit of frame_in_flight picks the copy, so 4 gives buffer 0 and 5 gives buffer 1. Fetch
// the pointer again when the frame changes, and write the full contents, since nothing is copied
// between the two buffers.
void *orzo_GetUniformBufferData(orzo_uniform_buffer *uniform_buffer) {
  if (!orzo_IsStructType(uniform_buffer, ORZO_STRUCT_TYPE_UNIFORM_BUFFER)) return nullptr;
  return orzo_BufferData(uniform_buffer->buffers[uniform_buffer->context->frame_in_flight & 1]);
}

// Uses the same frame bit as orzo_GetUniformBufferData, so data and descriptor match when both are
// fetched in the same frame. ~0u means there is no index.
uint32_t orzo_GetUniformBufferDescriptorIndex(orzo_uniform_buffer *uniform_buffer) {
  if (!orzo_IsStructType(uniform_buffer, ORZO_STRUCT_TYPE_UNIFORM_BUFFER)) return ~0u;
  const int32_t index = uniform_buffer->indexes[uniform_buffer->context->frame_in_flight & 1];
  return index >= 0 ? uint32_t(index) : ~0u;
}
