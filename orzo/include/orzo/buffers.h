// Orzo: GPU memory pools and buffers.
//
// GPU memory is taken from Vulkan in large pools and handed out in ranges.
// Every kind of memory (memory properties, size class, and for image memory
// its alignment and memory types) has one buffer allocator that owns the
// pools of that kind and sub-allocates them; a buffer is one such range:
//
//   orzo_buffer_info info;
//   orzo_CreateBufferInfo(&info, ORZO_BUFFER_VERTEX, ORZO_MEMORY_HOST);
//   orzo_buffer *vertices = orzo_CreateBuffer(device, 4096, &info);   // null on failure
//   std::memcpy(orzo_BufferData(vertices), data, 4096);               // host-visible memory
//   orzo_GrowBuffer(&vertices, sizeof(vertex), 8192);                 // may replace the buffer
//   orzo_FreeBuffer(vertices);                                        // released one frame slot later
//
// Pool sizes come from the device's pool settings, one entry per settings key
// {memory properties, size class, alignment}; the device fills the defaults
// at creation ("Device Buffers": 32 MiB pools of device-local memory, and so
// on) and orzo_SetDevicePoolSize changes them. A kind without an entry gets a
// "Derived Pool" sized after its first request.
//
// Buffers carry no struct-type header: an orzo_buffer is a buffer record that
// the device keeps for the caller, with a copy of its range's size, offset and
// pool. A buffer stays valid until it is released; growth may hand out a new
// record, which is why the growth functions take the caller's variable (the
// buffer slot) and write the new buffer into it. A released record is handed
// out again only after at least 64 further releases, so a pointer kept after
// its buffer was released is refused (a log line, nothing happens) even when a
// new buffer has taken over the same range. Sizes that no pool can hold (4 GiB
// or more) or whose rounding would overflow fail with a log line.
//
// All of this runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orzo/objects.h"

struct orzo_device;
struct orzo_device_memory_pool;

// ---------------------------------------------------------------------------
// Buffer descriptions

// Buffer kinds of orzo_CreateBufferInfo.
enum : uint32_t {
  ORZO_BUFFER_TRANSFER = 0,  // transfer source and destination only
  ORZO_BUFFER_VERTEX = 1,
  ORZO_BUFFER_INDEX = 2,
  ORZO_BUFFER_UNIFORM = 3,  // uniform, without the transfer bits
  ORZO_BUFFER_STORAGE = 4,
  ORZO_BUFFER_INDIRECT = 5,  // storage and indirect
  ORZO_BUFFER_VERTEX_STORAGE = 6,
  ORZO_BUFFER_INDEX_STORAGE = 7,
};
// Memory kinds of orzo_CreateBufferInfo.
enum : uint32_t {
  ORZO_MEMORY_DEVICE = 0,  // device-local (properties 1)
  ORZO_MEMORY_HOST = 1,  // host-visible and coherent (6)
  ORZO_MEMORY_READ_BACK = 2,  // host-visible and cached, for reading results back (10)
};
// Vulkan memory property bits as the pool keys use them.
enum : uint32_t {
  ORZO_MEMORY_PROPERTY_DEVICE_LOCAL = 1,
  ORZO_MEMORY_PROPERTY_HOST_VISIBLE = 2,
  ORZO_MEMORY_PROPERTY_HOST_COHERENT = 4,
  ORZO_MEMORY_PROPERTY_HOST_CACHED = 8,
};

// A buffer description (zero-initialise it). Fields in order.
struct orzo_buffer_info {
  uint32_t image_usage;  // 0 for buffers; Vulkan image usage flags when this describes an image's memory
  uint32_t usage;  // Vulkan buffer usage flags
  uint32_t memory_properties;  // Vulkan memory property flags
  uint64_t alignment;  // the image's required alignment (image memory only)
  uint32_t reserved;  // always 0 (part of the pool key)
  uint32_t memory_type_bits;  // the image's allowed memory types (image memory only)
};

// Fills info for a buffer kind (ORZO_BUFFER_*) and a memory kind
// (ORZO_MEMORY_*): every kind but the uniform one gets transfer source and
// destination; an unknown memory kind leaves the properties 0. Returns info.
orzo_buffer_info *orzo_CreateBufferInfo(orzo_buffer_info *info, uint32_t kind, uint32_t memory_kind);

// ---------------------------------------------------------------------------
// Buffers

// Top bit of orzo_buffer::usage: queued for release.
inline constexpr uint32_t ORZO_BUFFER_QUEUED = 0x80000000u;

// One range of a memory pool. Fields in order.
struct orzo_buffer {
  uint64_t size;  // bytes of the range (at least what was asked for)
  uint64_t offset;  // from the start of the pool
  orzo_device_memory_pool *pool;  // the pool that holds the range
  uint32_t usage;  // the description's usage flags | ORZO_BUFFER_QUEUED
  uint32_t spare;
};

// A buffer of at least size bytes in the shared pools of the description's
// kind; null on failure (the log says why).
orzo_buffer *orzo_CreateBuffer(orzo_device *device, uint64_t size, const orzo_buffer_info *info);
// A buffer in a pool of its own.
orzo_buffer *orzo_CreateDedicatedBuffer(orzo_device *device, uint64_t size, const orzo_buffer_info *info);
// Host-visible transfer buffers (usage 3, properties 6); when data is given,
// size bytes of it are copied in.
orzo_buffer *orzo_CreateStagingBuffer(orzo_device *device, uint64_t size, const void *data);
orzo_buffer *orzo_CreateDedicatedStagingBuffer(orzo_device *device, uint64_t size, const void *data);

// Queues the buffer for release in the device's current frame slot; it stays
// valid until that slot's list is processed. Null, released or already
// queued buffers are ignored.
void orzo_FreeBuffer(orzo_buffer *buffer);
// Releases at once (also a queued buffer, which then leaves its list). Only
// for buffers the GPU can no longer touch. Null is ignored.
void orzo_FreeBufferNow(orzo_buffer *buffer);

// Grows *slot to hold at least minimum bytes: the target is
// max(minimum, unit x (u + u/2)) with u = size / unit (unit x 8 when u is 0).
// 0 when minimum is 0 or the buffer already holds it; else 1 on success, 0 on
// failure (the old buffer stays in the slot). Host-visible buffers keep their
// bytes; a device-local buffer is replaced by a new range without its
// contents (upload again) and the old one is queued for release.
int orzo_GrowBuffer(orzo_buffer **slot, uint64_t unit, uint64_t minimum);
// Grows *slot to size bytes; 0 when size is below the current size.
int orzo_ResizeBuffer(orzo_buffer **slot, uint64_t size);

// CPU address of the buffer's bytes (null for device-local memory).
void *orzo_BufferData(const orzo_buffer *buffer);
// Bytes of the buffer's range: a buffer of a live device, or a frame graph's
// transient buffer while its graph lives and has it placed (inside a pass
// task of the graph's execution, or after it until the graph runs again).
// 0, with a warning on the console, for any other pointer (a released
// buffer, one of a destroyed device or a freed graph); such a pointer is not
// read.
uint64_t orzo_BufferSize(const orzo_buffer *buffer);

// ---------------------------------------------------------------------------
// Pool settings

// Size classes of the settings and pool keys.
enum : uint32_t {
  ORZO_SIZE_CLASS_NORMAL = 0,  // buffers above the small-buffer threshold
  ORZO_SIZE_CLASS_IMAGE = 1,  // image memory
  ORZO_SIZE_CLASS_SMALL = 2,  // buffers of at most the small-buffer threshold (default 64 KiB)
};

// The key of one pool setting (16 bytes, hashed with XXH64, seed 0xABCDEF99).
// Buffers use alignment 0.
struct orzo_pool_settings_key {
  uint32_t memory_properties;
  uint32_t size_class;
  uint64_t alignment;
};

struct orzo_pool_settings {
  const char *name;  // valid until the entry is changed or the device destroyed
  uint64_t pool_size;
  uint64_t minimum_allocation;
};

// The hash under which a settings key is kept.
uint64_t orzo_PoolSettingsKeyHash(const orzo_pool_settings_key *key);
// Replaces the entry of key or adds one (the name is copied). Applies to
// allocators made afterwards. Returns 1, or 0 when the device is null or out
// of memory.
int orzo_SetDevicePoolSize(orzo_device *device, const char *name, orzo_pool_settings_key key,
                           uint64_t minimum_allocation, uint64_t pool_size);
// The entry under a key hash; all zero when there is none.
orzo_pool_settings orzo_GetDevicePoolSize(orzo_device *device, uint64_t key_hash);

// ---------------------------------------------------------------------------
// Uniform buffers of a context: one host-visible uniform buffer per frame in
// flight, each with an index in the global set's uniform-buffer binding
// (binding 7). Shaders read frame_uniforms[index]; the CPU writes the
// current frame's copy.

struct orzo_context;
struct orzo_uniform_buffer;
// The empty handle when a buffer, an index or the store slot could not be had.
orzo_handle orzo_CreateUniformBuffer(orzo_context *context, const char *name, uint64_t size);
// Releases both buffers and their indexes when their frame slot comes back
// (the second orzo_UpdateDevice after the free): a frame in flight keeps
// reading its descriptor until then. The handle resolves to nothing at once.
void orzo_FreeUniformBuffer(orzo_handle uniform_buffer);
// The record behind a handle; null for an empty or stale handle.
orzo_uniform_buffer *orzo_GetUniformBuffer(orzo_handle uniform_buffer);
// The CPU address of the buffer of the context's current frame in flight, and
// the bindless index (binding 7) of that buffer; null / ~0u for a null record.
void *orzo_GetUniformBufferData(orzo_uniform_buffer *uniform_buffer);
uint32_t orzo_GetUniformBufferDescriptorIndex(orzo_uniform_buffer *uniform_buffer);
