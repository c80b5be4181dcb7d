// Structure-of-arrays buffers: one data block holding every stream of a ring
// of elements, each stream on the buffer's alignment, with the stream
// pointers mirrored into an owner record.
#include "library/library_internal.h"

#include <cstring>

namespace {

constexpr uint32_t kEmptyBlock = 4;
constexpr uint32_t kEmptyAlignment = 4;

uint64_t round_up(uint64_t value, uint64_t alignment) {
  if (alignment <= 1) return value;
  return (value + alignment - 1) / alignment * alignment;
}

// Alignment handed to the allocator: the buffer's own, at least 16.
size_t allocation_alignment(uint32_t alignment) {
  size_t a = 16;
  while (a < alignment) a <<= 1;
  return a;
}

// Streams of a page or more start at staggered offsets within a 4 KB page:
// stream i at i cache lines (or alignment units) past a page boundary, so
// that element j of every stream does not fall into the same cache sets
// (with capacities of powers of two, unstaggered streams all start at one
// offset modulo 4 KB and modulo 2 MB). Smaller streams are packed as they
// are: their sizes already spread them.
constexpr uint64_t kPage = 4096;
constexpr uint64_t kStaggerStep = 64;

uint64_t staggered_start(uint64_t offset, uint32_t stream, uint64_t stream_bytes, uint32_t alignment) {
  if (stream_bytes < kPage) return offset;
  const uint64_t step = alignment > kStaggerStep ? round_up(alignment, kStaggerStep) : kStaggerStep;
  if (step >= kPage) return offset;
  const uint64_t target = (uint64_t(stream) * step) % kPage;
  return offset + (target + kPage - offset % kPage) % kPage;
}

// Bytes of the data block for a capacity, and each stream's offset in it.
uint64_t layout_bytes(const emb_soa_buffer *buffer, uint64_t capacity, uint64_t *offsets) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < buffer->streams.size; ++i) {
    const uint64_t bytes = capacity * buffer->streams.data[i].element_size;
    total = staggered_start(total, i, bytes, buffer->alignment);
    if (offsets) offsets[i] = total;
    total = round_up(total + bytes, buffer->alignment);
  }
  return total;
}

void write_owner_slot(void *owner, uint64_t offset, void *pointer) {
  if (!owner) return;
  std::memcpy(static_cast<char *>(owner) + offset, &pointer, sizeof pointer);
}

}  // namespace

uint32_t emb__padded_soa_capacity(uint32_t requested, uint32_t block) {
  if (block == 0) block = 1;
  uint64_t padded = uint64_t(requested) + block - requested % block;
  return padded > UINT32_MAX ? UINT32_MAX : uint32_t(padded);
}

void emb__reset_soa_buffer(emb_soa_buffer *buffer) {
  if (!buffer) return;
  buffer->streams.free();
  buffer->streams = {};
  buffer->total_bytes = 0;
  buffer->element_bytes = 0;
  buffer->count = 0;
  buffer->start = 0;
  buffer->capacity = 0;
  buffer->block = kEmptyBlock;
  buffer->alignment = kEmptyAlignment;
  buffer->spare = 0;
  buffer->owner = nullptr;
  buffer->data = nullptr;
}

void emb__free_soa_buffer(emb_soa_buffer *buffer) {
  if (!buffer) return;
  if (buffer->data) emb_Free(emb__current_allocator(), buffer->data);
  buffer->data = nullptr;
  emb__reset_soa_buffer(buffer);
}

bool emb__add_soa_stream(emb_soa_buffer *buffer, uint64_t element_size, uint64_t owner_offset) {
  emb_soa_stream stream = {nullptr, owner_offset, element_size};
  return buffer->streams.push_back(stream) != nullptr;
}

bool emb__finish_soa_buffer(emb_soa_buffer *buffer, void *owner, uint32_t capacity, uint32_t alignment,
                            uint32_t spare) {
  uint64_t stream_bytes = 0;
  for (const emb_soa_stream &stream : buffer->streams) stream_bytes += stream.element_size;
  buffer->element_bytes += stream_bytes;
  buffer->spare = spare;
  buffer->alignment = alignment;
  buffer->owner = owner;

  const uint32_t padded = emb__padded_soa_capacity(capacity, buffer->block);
  uint64_t offsets_small[64];
  uint64_t *offsets = offsets_small;
  if (buffer->streams.size > 64) {
    offsets = static_cast<uint64_t *>(emb__allocate_memory(sizeof(uint64_t) * buffer->streams.size));
    if (!offsets) {
      buffer->capacity = 0;
      buffer->total_bytes = 0;
      return false;
    }
  }
  const uint64_t total = layout_bytes(buffer, padded, offsets);
  void *data = total ? emb__allocate_memory_aligned(total, allocation_alignment(alignment)) : nullptr;
  bool ok = total == 0 || data != nullptr;
  if (ok) {
    if (data) std::memset(data, 0, total);
    buffer->data = data;
    buffer->capacity = padded;
    buffer->total_bytes = uint64_t(padded) * buffer->element_bytes;
    for (uint32_t i = 0; i < buffer->streams.size; ++i) {
      emb_soa_stream &stream = buffer->streams.data[i];
      stream.data = data ? static_cast<char *>(data) + offsets[i] : nullptr;
      write_owner_slot(owner, stream.owner_offset, stream.data);
    }
  } else {
    buffer->data = nullptr;
    buffer->capacity = 0;
    buffer->total_bytes = 0;
  }
  if (offsets != offsets_small) emb_Free(emb__current_allocator(), offsets);
  return ok;
}

bool emb__grow_soa_buffer(emb_soa_buffer *buffer, uint32_t n, bool keep_data, bool exact) {
  uint64_t c = buffer->capacity < n ? uint64_t(n) : uint64_t(buffer->capacity) + buffer->capacity / 2;
  if (!exact) {
    const uint32_t block = buffer->block ? buffer->block : 1;
    c += block - c % block;
  }
  if (c > UINT32_MAX) return false;

  const uint32_t streams = buffer->streams.size;
  uint64_t offsets_small[64];
  uint64_t *offsets = offsets_small;
  if (streams > 64) {
    offsets = static_cast<uint64_t *>(emb__allocate_memory(sizeof(uint64_t) * streams));
    if (!offsets) return false;
  }
  const uint64_t total = layout_bytes(buffer, c, offsets);
  char *data = nullptr;
  if (total) {
    data = static_cast<char *>(emb__allocate_memory_aligned(total, allocation_alignment(buffer->alignment)));
    if (!data) {
      if (offsets != offsets_small) emb_Free(emb__current_allocator(), offsets);
      return false;
    }
    std::memset(data, 0, total);
  }

  // Live elements in ring order: from start to the end of the old ring, then
  // the wrapped part from index 0.
  const uint32_t old_capacity = buffer->capacity;
  const uint32_t live = buffer->count < old_capacity ? buffer->count : old_capacity;
  const uint32_t start = old_capacity ? buffer->start % old_capacity : 0;
  const uint32_t first = live < old_capacity - start ? live : old_capacity - start;
  for (uint32_t i = 0; i < streams; ++i) {
    emb_soa_stream &stream = buffer->streams.data[i];
    char *to = data ? data + offsets[i] : nullptr;
    const char *from = static_cast<const char *>(stream.data);
    const uint64_t size = stream.element_size;
    if (keep_data && from && to && live) {
      std::memcpy(to, from + uint64_t(start) * size, uint64_t(first) * size);
      if (live > first) std::memcpy(to + uint64_t(first) * size, from, uint64_t(live - first) * size);
    }
    stream.data = to;
    write_owner_slot(buffer->owner, stream.owner_offset, to);
  }
  if (offsets != offsets_small) emb_Free(emb__current_allocator(), offsets);

  if (buffer->data) emb_Free(emb__current_allocator(), buffer->data);
  buffer->data = data;
  buffer->capacity = uint32_t(c);
  buffer->total_bytes = c * buffer->element_bytes;
  buffer->start = 0;
  return true;
}
