// Orzo buffer internals: growth into the caller's slot, the release of
// buffers, the processing of the device's deferred buffer lists and the
// buffer records callers hold. Every function here takes a caller's buffer
// record or a range's own record inside its allocator alike.
#pragma once

#include <cstdint>

#include "orzo/buffers.h"

struct orzo_device;
struct orzo_buffer_allocator;

// The allocator that holds a buffer's range.
orzo_buffer_allocator *orzo__buffer_allocator_of(const orzo_buffer *buffer);
// The device of a buffer (null for null).
orzo_device *orzo__buffer_device(const orzo_buffer *buffer);
// True when the buffer's range is free again (released).
bool orzo__buffer_released(const orzo_buffer *buffer);

// A context's uniform buffer (struct type 0x0D), the item of its store.
struct orzo_uniform_buffer {
  uint32_t struct_type;
  uint64_t handle_value;
  orzo_resource_store *store;
  const char *name;
  orzo_context *context;
  uint64_t size;
  orzo_buffer *buffers[2];
  int32_t indexes[2];
};
inline constexpr uint32_t ORZO_UNIFORM_BUFFER_RECORD_SIZE = sizeof(orzo_uniform_buffer);

// Grows *slot to at least n bytes (rounded up to the allocator's alignment).
// 1 on success (the slot then holds the possibly new buffer), 0 on failure
// with the old buffer still in the slot.
int orzo__grow_buffer(orzo_buffer **slot, uint64_t n);
// The size orzo_GrowBuffer grows to: max(minimum, unit x (u + u/2)) with
// u = size / unit, or unit x 8 when u is 0.
uint64_t orzo__grow_target(uint64_t size, uint64_t unit, uint64_t minimum);

// Releases every buffer still allocated in the deferred buffer list of frame
// slot (0 or 1) and empties the list. Returns the entries processed. For the
// device update that comes back to the slot, and for device shutdown.
uint32_t orzo__release_deferred_buffers(orzo_device *device, uint32_t frame_slot);

// Frees every buffer record of the device (at shutdown, once every range has
// been released).
void orzo__free_buffer_records(orzo_device *device);
