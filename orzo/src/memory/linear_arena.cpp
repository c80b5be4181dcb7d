// Linear arenas: chains of bump-allocated blocks for scratch memory.
#include <cstring>

#include "memory/tlsf_internal.h"

namespace {

// v must not be zero; the caller handles size 0 itself.
inline uint32_t highest_bit(uint64_t v) { return 63u - uint32_t(__builtin_clzll(v)); }

// The candidate address of a block for size bytes, or null when it lacks room.
void *take_from(orzo_linear_arena *block, uint64_t size) {
  if (!block->memory) return nullptr;
  uintptr_t base = uintptr_t(block->memory);
  // The address is aligned, not the offset. With base 0x1008 and nothing used, the candidate is
  // 0x1010 and end is 8; a request of 100 bytes then leaves used at 108.
  uintptr_t candidate = (base + block->used + 15) & ~uintptr_t(15);
  uint64_t end = uint64_t(candidate - base);
  // Subtracting from capacity cannot wrap, whereas end + size could for a huge size.
  if (end > block->capacity || size > block->capacity - end) return nullptr;
  block->used = end + size;
  return (void *)candidate;
}

}  // namespace

// The arena does not take over memory: orzo__free_linear_arena releases chained blocks but not
// this first one.
void orzo__init_linear_arena(orzo_linear_arena *arena, void *memory, uint64_t capacity, void *owner) {
  arena->memory = (unsigned char *)memory;
  arena->capacity = memory ? capacity : 0;
  arena->used = 0;
  arena->owner = owner;
  arena->next = nullptr;
}

// Tries the blocks in chain order, so room left in earlier ones is still used, and appends a block
// when none fits. There is no lock; threads must not share an arena without their own.
void *orzo__linear_allocate(orzo_linear_arena *arena, uint64_t size) {
  if (!arena) return nullptr;
  uint64_t largest = 0;
  orzo_linear_arena *last = arena;
  for (orzo_linear_arena *block = arena; block; block = block->next) {
    if (void *p = take_from(block, size)) return p;
    if (block->capacity > largest) largest = block->capacity;
    last = block;
  }
  orzo_memory_owner *owner = orzo__memory_owner(arena->owner);
  if (!owner || !owner->allocator || size >= ORZO_TLSF_SIZE_LIMIT) return nullptr;

  // 2^(k+1) bytes always hold the request from a 16-byte aligned start, so
  // the new block serves it.
  uint64_t capacity = size ? uint64_t(1) << (highest_bit(size) + 1) : 16;
  // A request of 100 bytes asks for 128, but after a largest block of 4096 the new one gets 8192,
  // which keeps the chain short.
  if (capacity < 2 * largest) capacity = 2 * largest;
  if (capacity >= ORZO_TLSF_SIZE_LIMIT) capacity = size;  // past the doubling range: exactly what is asked
  orzo_tlsf_allocator *allocator = owner->allocator;
  orzo_linear_arena *block = (orzo_linear_arena *)orzo__allocate_with_growth(allocator, sizeof(orzo_linear_arena));
  if (!block) return nullptr;
  void *memory = orzo__allocate_aligned_with_growth(allocator, size_t(capacity), 16);
  if (!memory) {
    // The block header is a separate allocation and would leak if its memory could not be had.
    orzo_tlsf_free(allocator, block);
    return nullptr;
  }
  orzo__init_linear_arena(block, memory, capacity, arena->owner);
  last->next = block;
  return take_from(block, size);
}

// Blocks are kept and not cleared. Pointers handed out earlier become invalid, as the same bytes
// will be given out again.
void orzo__reset_linear_arena(orzo_linear_arena *arena) {
  for (orzo_linear_arena *block = arena; block; block = block->next) block->used = 0;
}

void orzo__free_linear_arena(orzo_linear_arena *arena) {
  if (!arena) return;
  orzo_memory_owner *owner = orzo__memory_owner(arena->owner);
  orzo_linear_arena *block = arena->next;
  while (block) {
    // Read before the block that holds the link is freed.
    orzo_linear_arena *next = block->next;
    if (owner) {
      orzo_tlsf_free(owner->allocator, block->memory);
      orzo_tlsf_free(owner->allocator, block);
    }
    block = next;
  }
  arena->next = nullptr;
  arena->used = 0;
}
