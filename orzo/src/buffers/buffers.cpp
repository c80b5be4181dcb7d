// Buffers: ranges of the memory pools of a buffer allocator, created, grown
// and released at once or one frame slot later, and the buffer records that
// callers hold for them.
#include <cstddef>
#include <cstring>

#include "buffers/buffers_internal.h"
#include "device/device_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "log/invariant.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

// n rounded up to a multiple of alignment; false when that does not fit in
// 64 bits.
bool round_up(uint64_t n, uint64_t alignment, uint64_t *out) {
  if (alignment == 0) {
    *out = n;
    return true;
  }
  uint64_t rest = n % alignment;
  if (rest == 0) {
    *out = n;
    return true;
  }
  if (n > UINT64_MAX - (alignment - rest)) return false;
  *out = n + (alignment - rest);
  return true;
}

// True when a range of n bytes can exist at all: one pool of the remote
// allocator holds less than 2^32 bytes.
bool fits_a_pool(uint64_t n) { return n < ORZO_TLSF_SIZE_LIMIT; }

// A buffer's record lies in its device's memory, which went with the device:
// calls on a buffer of a destroyed device are refused before it is read.
bool live_buffer(const orzo_buffer *buffer, const char *call) {
  if (!buffer) return false;
  // The 16 bytes before a buffer are read as well (buffer records).
  if (orzo__live_device_holding((const char *)buffer - 16, 16 + sizeof(orzo_buffer))) return true;
  orzo__refuse_call(call, "buffer");
  return false;
}

bool live_device(orzo_device *device, const char *call) {
  if (!device) return false;
  if (orzo__is_live_device(device)) return true;
  orzo__refuse_call(call, "device");
  return false;
}

void *proxy_of(orzo_buffer *buffer) { return orzo_tlsf_proxy_of(buffer); }
orzo_buffer *buffer_of(void *proxy) { return proxy ? (orzo_buffer *)orzo_tlsf_extension_of(proxy) : nullptr; }

// ---------------------------------------------------------------------------
// Buffer records.
//
// A caller does not hold the range's own record inside the allocator (that
// one is reused at once when a new buffer takes the freed range) but a buffer
// record of its own, which copies the range's fields. A pointer carries no
// generation of its own, so the record's address is its generation: a
// released record is retired for good and never stands for another buffer.
// A pointer kept after its buffer was released therefore always finds its
// released record (range null, generation moved on), and the call is refused
// with a log line instead of reaching a buffer that came later. Retired
// records cost their few bytes until the device goes.

constexpr uint32_t kRecordMark = 0x4F425243u;  // odd: never the low word of a proxy's link pointer

struct buffer_record {
  uint32_t mark;  // kRecordMark
  uint32_t generation;  // 0 while the buffer lives, 1 once it was released
  orzo_buffer *range;  // the range in its allocator; null once released
  orzo_buffer buffer;  // what the caller holds (spare: the generation)
  orzo_device *device;
  buffer_record *next_made;  // every record of the device
};
static_assert(offsetof(buffer_record, buffer) == 16, "the mark sits 16 bytes before the caller's record");

// The record of a caller's buffer, or null for a range's own record (which
// the library's internal callers may pass): 16 bytes before a range's record
// lie its proxy's link pointers, whose low words are even.
buffer_record *as_record(const orzo_buffer *buffer) {
  uint32_t mark;
  std::memcpy(&mark, (const char *)buffer - offsetof(buffer_record, buffer), sizeof mark);
  return mark == kRecordMark ? (buffer_record *)((char *)buffer - offsetof(buffer_record, buffer)) : nullptr;
}

// The range a buffer stands for (null once a record was released).
orzo_buffer *range_of(orzo_buffer *buffer) {
  buffer_record *record = as_record(buffer);
  return record ? record->range : buffer;
}

void copy_range(buffer_record *record) {
  record->buffer.size = record->range->size;
  record->buffer.offset = record->range->offset;
  record->buffer.pool = record->range->pool;
  record->buffer.usage = record->range->usage;
  record->buffer.spare = record->generation;
}

// Sets the usage word of a buffer and of its range.
void set_usage(orzo_buffer *buffer, uint32_t usage) {
  orzo_buffer *range = range_of(buffer);
  if (range) range->usage = usage;
  buffer->usage = usage;
}

// A new record for a range; null when there is no memory for it.
orzo_buffer *hand_out(orzo_device *device, orzo_buffer *range) {
  auto *record = (buffer_record *)orzo__allocate_with_growth(orzo__device_allocator(device), sizeof(buffer_record));
  if (!record) return nullptr;
  std::memset((void *)record, 0, sizeof *record);
  record->mark = kRecordMark;
  record->device = device;
  record->next_made = (buffer_record *)device->buffer_records;
  device->buffer_records = record;
  record->range = range;
  copy_range(record);
  return &record->buffer;
}

// A record whose range was given back is retired: its generation moves on
// and it is never handed out again.
void retire(buffer_record *record) {
  record->range = nullptr;
  record->generation++;
  record->buffer = {};
  record->buffer.spare = record->generation;
}

// Logs a call on a buffer that was released (a stale pointer); true when so.
bool stale(orzo_buffer *buffer, const char *call) {
  buffer_record *record = as_record(buffer);
  if (!record || (record->range && record->generation == 0)) return false;
  orzo__log(record->device, "%s ignored: the buffer was released already (a stale buffer pointer).\n", call);
  return true;
}

// A range of at least n bytes (already rounded) in the allocator; a new pool
// for n is added when none is free and the allocation tried once more.
orzo_buffer *allocate_range(orzo_buffer_allocator *allocator, uint64_t n) {
  uint64_t remote = n > allocator->minimum_allocation ? n : allocator->minimum_allocation;
  if (remote >= ORZO_TLSF_SIZE_LIMIT) return nullptr;
  void *extension = orzo_tlsf_allocate_remote(allocator->allocator, remote);
  if (!extension && orzo__create_memory_pool(allocator, n, nullptr))
    extension = orzo_tlsf_allocate_remote(allocator->allocator, remote);
  return (orzo_buffer *)extension;
}

// Removes a queued buffer from both deferred lists of its device.
void unqueue(orzo_device *device, orzo_buffer *buffer) {
  for (void **&list : device->deferred_buffers) {
    uint32_t count = orzo_VectorCount(list);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
      if (list[i] != buffer) list[kept++] = list[i];
    if (list) orzo_VectorHeader(list)->count = kept;
  }
}

// Gives the range back: a dedicated buffer with its private allocator and
// pool, any other to its allocator. A caller's record is then retired.
void release(orzo_buffer *buffer) {
  buffer_record *record = as_record(buffer);
  orzo_buffer *range = record ? record->range : buffer;
  orzo_buffer_allocator *allocator = orzo__buffer_allocator_of(range);
  if (!allocator) return;
  if (allocator->dedicated) {
    orzo__destroy_buffer_allocator(allocator);
  } else {
    range->usage = 0;
    orzo_tlsf_free(allocator->allocator, proxy_of(range));
  }
  if (record) retire(record);
}

orzo_buffer *create_dedicated(orzo_device *device, uint64_t n, const orzo_buffer_info *info) {
  if (!fits_a_pool(n)) {
    orzo__log(device, "Unable to allocate %llu of memory for a dedicated buffer.\n", (unsigned long long)n);
    return nullptr;
  }
  uint32_t size_class = orzo__size_class(device, n, info);
  orzo_pool_key key = orzo__pool_key_of(info, size_class);
  orzo_buffer_allocator *allocator =
      orzo__create_buffer_allocator(device, nullptr, info, orzo__pool_key_hash(&key),
                                    orzo__settings_key_of(info, size_class), n, info->memory_type_bits, 0);
  orzo_buffer *range = nullptr;
  if (allocator) {
    allocator->dedicated = 1;
    uint64_t rounded = 0;
    bool sized = round_up(n, allocator->alignment, &rounded);
    allocator->pool_size = rounded > allocator->minimum_allocation ? rounded : allocator->minimum_allocation;
    orzo_device_memory_pool *pool = nullptr;
    if (sized && fits_a_pool(allocator->pool_size) && orzo__create_memory_pool(allocator, n, &pool))
      range = (orzo_buffer *)orzo_tlsf_allocate_remote(allocator->allocator, pool->size);
  }
  if (range) range->usage = info->usage & ~ORZO_BUFFER_QUEUED;
  orzo_buffer *buffer = range ? hand_out(device, range) : nullptr;
  if (!buffer) {
    orzo__log(device, "Unable to allocate %llu of memory for a dedicated buffer.\n", (unsigned long long)n);
    // Not counted among the dedicated buffers yet: its destruction must
    // not lower the count of the others.
    if (allocator) allocator->dedicated = 0;
    orzo__destroy_buffer_allocator(allocator);
    return nullptr;
  }
  orzo_gpu_memory_registry *r = device->gpu_memory;
  if (r) {
    r->dedicated_count++;
    r->dedicated_bytes += allocator->pools[0]->size;
  }
  return buffer;
}

orzo_buffer *create_staging(orzo_device *device, uint64_t size, const void *data, bool dedicated) {
  orzo_buffer_info info{};
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.memory_properties = ORZO_MEMORY_PROPERTY_HOST_VISIBLE | ORZO_MEMORY_PROPERTY_HOST_COHERENT;
  orzo_buffer *buffer =
      dedicated ? orzo_CreateDedicatedBuffer(device, size, &info) : orzo_CreateBuffer(device, size, &info);
  if (buffer && data && size) std::memcpy(orzo_BufferData(buffer), data, size_t(size));
  return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Queries

orzo_buffer_allocator *orzo__buffer_allocator_of(const orzo_buffer *buffer) {
  return buffer && buffer->pool ? buffer->pool->owner : nullptr;
}

orzo_device *orzo__buffer_device(const orzo_buffer *buffer) {
  return buffer && buffer->pool ? buffer->pool->device : nullptr;
}

bool orzo__buffer_released(const orzo_buffer *buffer) {
  if (!buffer) return true;
  if (buffer_record *record = as_record(buffer)) {
    if (!record->range) return true;
    buffer = record->range;
  }
  // A freed proxy is marked free, or was absorbed by a free neighbour (its
  // header zeroed).
  const orzo_tlsf_block *block = orzo_tlsf_block_of(orzo_tlsf_proxy_of(buffer));
  return (block->size & ORZO_TLSF_BLOCK_FREE) || orzo_tlsf_local_size(block) == 0 || !buffer->pool;
}

void *orzo_BufferData(const orzo_buffer *buffer) {
  if (!live_buffer(buffer, "orzo_BufferData") || !buffer->pool || !buffer->pool->mapped) return nullptr;
  return (char *)buffer->pool->mapped + buffer->offset;
}

// A buffer record of a live device, or a transient buffer a live frame graph
// placed for its current execution (a range of the graph's arena, whose
// record the graph holds).
uint64_t orzo_BufferSize(const orzo_buffer *buffer) {
  if (!buffer) return 0;
  if (orzo__live_device_holding((const char *)buffer - 16, 16 + sizeof(orzo_buffer))) return buffer->size;
  uint64_t size = 0;
  if (orzo__live_graph_buffer_size(buffer, &size)) return size;
  orzo__console_warning(
      "orzo_BufferSize ignored: the buffer does not belong to a live device or frame graph (was it released, its "
      "device destroyed or its graph freed?).\n");
  return 0;
}

// ---------------------------------------------------------------------------
// Descriptions and creation

orzo_buffer_info *orzo_CreateBufferInfo(orzo_buffer_info *info, uint32_t kind, uint32_t memory_kind) {
  if (!info) return nullptr;
  std::memset((void *)info, 0, sizeof *info);
  uint32_t usage =
      kind == ORZO_BUFFER_UNIFORM ? 0 : VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  switch (kind) {
    case ORZO_BUFFER_VERTEX: usage |= 0x80; break;
    case ORZO_BUFFER_INDEX: usage |= 0x40; break;
    case ORZO_BUFFER_UNIFORM: usage |= 0x10; break;
    case ORZO_BUFFER_STORAGE: usage |= 0x20; break;
    case ORZO_BUFFER_INDIRECT: usage |= 0x120; break;
    case ORZO_BUFFER_VERTEX_STORAGE: usage |= 0xA0; break;
    case ORZO_BUFFER_INDEX_STORAGE: usage |= 0x60; break;
    default: break;
  }
  info->usage = usage;
  switch (memory_kind) {
    case ORZO_MEMORY_DEVICE: info->memory_properties = 1; break;
    case ORZO_MEMORY_HOST: info->memory_properties = 6; break;
    case ORZO_MEMORY_READ_BACK: info->memory_properties = 10; break;
    default: info->memory_properties = 0; break;
  }
  return info;
}

orzo_buffer *orzo_CreateBuffer(orzo_device *device, uint64_t size, const orzo_buffer_info *info) {
  if (!live_device(device, "orzo_CreateBuffer") || !orzo__as_device(device) || !info) return nullptr;
  if (!fits_a_pool(size)) {
    orzo__log(device, "Unable to allocate %llu of memory.\n", (unsigned long long)size);
    return nullptr;
  }
  // 1, 2.
  uint32_t size_class = orzo__size_class(device, size, info);
  orzo_pool_key key = orzo__pool_key_of(info, size_class);
  uint64_t hash = orzo__pool_key_hash(&key);
  // 3.
  orzo_buffer_allocator *allocator = orzo__find_buffer_allocator(device, hash);
  if (!allocator) {
    allocator = orzo__create_buffer_allocator(device, nullptr, info, hash, orzo__settings_key_of(info, size_class),
                                              size, info->memory_type_bits, 1);
    if (!allocator || !orzo__create_memory_pool(allocator, size, nullptr)) return nullptr;
  }
  // 4, 5.
  uint64_t n = 0;
  orzo_buffer *range = round_up(size, allocator->alignment, &n) ? allocate_range(allocator, n) : nullptr;
  if (!range) {
    orzo__log(device, "Unable to allocate %llu of memory.\n", (unsigned long long)n);
    return nullptr;
  }
  // 6.
  range->usage = info->usage & ~ORZO_BUFFER_QUEUED;
  orzo_buffer *buffer = hand_out(device, range);
  if (!buffer) {
    orzo__log(device, "Unable to allocate a buffer record.\n");
    release(range);
  }
  return buffer;
}

orzo_buffer *orzo_CreateDedicatedBuffer(orzo_device *device, uint64_t size, const orzo_buffer_info *info) {
  if (!live_device(device, "orzo_CreateDedicatedBuffer") || !orzo__as_device(device) || !info) return nullptr;
  return create_dedicated(device, size, info);
}

orzo_buffer *orzo_CreateStagingBuffer(orzo_device *device, uint64_t size, const void *data) {
  return create_staging(device, size, data, false);
}

orzo_buffer *orzo_CreateDedicatedStagingBuffer(orzo_device *device, uint64_t size, const void *data) {
  return create_staging(device, size, data, true);
}

// ---------------------------------------------------------------------------
// Release

void orzo_FreeBuffer(orzo_buffer *buffer) {
  if (!live_buffer(buffer, "orzo_FreeBuffer") || stale(buffer, "orzo_FreeBuffer") ||
      (buffer->usage & ORZO_BUFFER_QUEUED) || orzo__buffer_released(buffer))
    return;
  orzo_device *device = orzo__buffer_device(buffer);
  if (!device) return;
  uint32_t slot = device->frame_counter & 1;
  if (!orzo__vector_append(orzo__device_allocator(device), device->deferred_buffers[slot], (void *)buffer)) {
    // Kept rather than released under a frame that may still read it.
    orzo__log(device, "Unable to queue a buffer of %llu bytes for release.\n", (unsigned long long)buffer->size);
    return;
  }
  set_usage(buffer, buffer->usage | ORZO_BUFFER_QUEUED);
}

void orzo_FreeBufferNow(orzo_buffer *buffer) {
  if (!live_buffer(buffer, "orzo_FreeBufferNow") || stale(buffer, "orzo_FreeBufferNow") ||
      orzo__buffer_released(buffer))
    return;
  orzo_device *device = orzo__buffer_device(buffer);
  // A queued buffer leaves its list, so that the list never holds a
  // buffer whose memory has gone.
  if (device && (buffer->usage & ORZO_BUFFER_QUEUED)) unqueue(device, buffer);
  release(buffer);
}

uint32_t orzo__release_deferred_buffers(orzo_device *device, uint32_t frame_slot) {
  if (!ORZO_INVARIANT(device)) return 0;
  void **&list = device->deferred_buffers[frame_slot & 1];
  uint32_t count = orzo_VectorCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    orzo_buffer *buffer = (orzo_buffer *)list[i];
    if (!orzo__buffer_released(buffer)) release(buffer);
  }
  if (list) orzo_VectorHeader(list)->count = 0;
  return count;
}

// ---------------------------------------------------------------------------
// Growth

uint64_t orzo__grow_target(uint64_t size, uint64_t unit, uint64_t minimum) {
  if (unit == 0) unit = 1;
  uint64_t u = size / unit;
  uint64_t units = u ? u + u / 2 : 8;
  // Saturates: a target past 64 bits is simply too large to be met.
  uint64_t grown = units > UINT64_MAX / unit ? UINT64_MAX : unit * units;
  return grown > minimum ? grown : minimum;
}

int orzo__grow_buffer(orzo_buffer **slot, uint64_t n) {
  orzo_buffer *old = slot ? *slot : nullptr;
  if (!old || orzo__buffer_released(old)) return 0;
  buffer_record *record = as_record(old);
  orzo_buffer *range = range_of(old);
  orzo_buffer_allocator *allocator = orzo__buffer_allocator_of(range);
  if (!allocator) return 0;
  orzo_device *device = allocator->device;
  // 1. A size that cannot be rounded or held by a pool is refused, never
  // wrapped into a small one.
  uint64_t rounded = 0;
  if (!round_up(n, allocator->alignment, &rounded) || !fits_a_pool(rounded)) {
    orzo__log(device, "Unable to grow a buffer of %llu bytes to %llu bytes.\n", (unsigned long long)old->size,
              (unsigned long long)n);
    return 0;
  }
  n = rounded;
  if (range->size >= n) return 1;
  uint32_t usage = old->usage & ~ORZO_BUFFER_QUEUED;
  orzo_buffer *grown = nullptr;
  if (allocator->dedicated) {
    // 2.
    orzo_buffer_info info = allocator->info;
    grown = create_dedicated(device, n, &info);
    if (!grown) return 0;
    void *from = orzo_BufferData(old), *to = orzo_BufferData(grown);
    if (from && to) std::memcpy(to, from, size_t(old->size));
    orzo_FreeBuffer(old);
  } else if (orzo__is_host_visible(allocator)) {
    // 3. In place into a free follower, or moved (the move callback
    // copies the bytes) with the old range freed at once. The caller's
    // record stays; it now stands for the grown range.
    uint64_t minimum = allocator->minimum_allocation;
    uint64_t remote = n > minimum ? n : minimum;
    uint64_t local = (remote / minimum) * 56;  // below 2^32 / 256 x 56: no overflow
    void *user = orzo_tlsf_reallocate_remote(allocator->allocator, proxy_of(range), size_t(local), remote);
    if (!user && orzo__create_memory_pool(allocator, n, nullptr))
      user = orzo_tlsf_reallocate_remote(allocator->allocator, proxy_of(range), size_t(local), remote);
    if (!user) return 0;
    orzo_buffer *moved = buffer_of(user);
    if (record) {
      record->range = moved;
      grown = old;
    } else {
      grown = moved;
    }
  } else {
    // 4. The contents are not copied: the caller uploads again.
    orzo_buffer *fresh = allocate_range(allocator, n);
    if (!fresh) return 0;
    fresh->usage = usage;
    grown = record ? hand_out(device, fresh) : fresh;
    if (!grown) {
      orzo_tlsf_free(allocator->allocator, proxy_of(fresh));
      return 0;
    }
    orzo_FreeBuffer(old);
  }
  // 5.
  if (buffer_record *kept = as_record(grown)) {
    kept->range->usage = usage;
    copy_range(kept);
  } else {
    grown->usage = usage;
  }
  *slot = grown;
  return 1;
}

int orzo_GrowBuffer(orzo_buffer **slot, uint64_t unit, uint64_t minimum) {
  if (!slot || !live_buffer(*slot, "orzo_GrowBuffer") || stale(*slot, "orzo_GrowBuffer") || minimum == 0 ||
      (*slot)->size >= minimum)
    return 0;
  uint64_t target = orzo__grow_target((*slot)->size, unit ? unit : 1, minimum);
  if ((*slot)->size >= target) return 0;
  return orzo__grow_buffer(slot, target);
}

int orzo_ResizeBuffer(orzo_buffer **slot, uint64_t size) {
  if (!slot || !live_buffer(*slot, "orzo_ResizeBuffer") || stale(*slot, "orzo_ResizeBuffer") || size < (*slot)->size)
    return 0;
  return orzo__grow_buffer(slot, size);
}

// ---------------------------------------------------------------------------
// Records at shutdown

void orzo__free_buffer_records(orzo_device *device) {
  if (!ORZO_INVARIANT(device)) return;
  buffer_record *record = (buffer_record *)device->buffer_records;
  while (record) {
    buffer_record *next = record->next_made;
    orzo_tlsf_free(orzo__device_allocator(device), record);
    record = next;
  }
  device->buffer_records = nullptr;
}
