// Orzo memory internals (the allocator and its containers): the allocator's list operations (called with its
// lock held), the memory part of the allocator's owner, pool growth, linear
// arenas and bucket arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orzo/memory.h"
#include "orzo/objects.h"

// ---------------------------------------------------------------------------
// Locking and the list operations. Everything below with "locked" semantics
// expects the allocator's spin lock held by the caller.

void orzo_tlsf__lock(orzo_tlsf_allocator *allocator);
void orzo_tlsf__unlock(orzo_tlsf_allocator *allocator);

// Row and column of the free list for size v (sizes of 2^32 and more share the
// last list, whose blocks fit any request that can be made).
void orzo_tlsf__size_class(uint64_t v, uint32_t *row, uint32_t *column);

// Takes a block for local size a and remote size b (0 for local requests),
// classed by b when it is not 0, else by a: the exact class's head whole when
// it is large enough, else the head of the next larger non-empty list trimmed
// to the request. Null when none fits or the class size reaches 2^32.
orzo_tlsf_block *orzo_tlsf__find_and_take(orzo_tlsf_allocator *allocator, uint64_t a, uint64_t b);
// Cuts a used block down to a user size of a (plus the extension bytes in
// remote mode) when the rest is worth a block of its own; the rest is freed.
void orzo_tlsf__trim_block(orzo_tlsf_allocator *allocator, orzo_tlsf_block *block, uint64_t a, uint64_t b);
// A block (not on a list) absorbs its free follower.
void orzo_tlsf__merge_next(orzo_tlsf_allocator *allocator, orzo_tlsf_block *block);
// Unlinks the head of list (row, column) and marks it used.
orzo_tlsf_block *orzo_tlsf__pop_free_block(orzo_tlsf_allocator *allocator, uint32_t row, uint32_t column);
// Marks a block free and links it at the head of its list.
void orzo_tlsf__push_free_block(orzo_tlsf_allocator *allocator, orzo_tlsf_block *block);
// Unlinks a free block from wherever it is in its list and marks it used.
void orzo_tlsf__remove_free_block(orzo_tlsf_allocator *allocator, orzo_tlsf_block *block);

// Consistency check for tests and debugging (takes the lock): every list
// holds free blocks of its class with intact links, the bitmaps match the
// lists, and the free counters match what the lists hold. Returns true when
// everything agrees.
bool orzo__tlsf_check(orzo_tlsf_allocator *allocator);

// ---------------------------------------------------------------------------
// The allocator's owner.
//
// A device or a context record begins with these fields (its first word is
// its struct-type word, 0x20 device or 0x2D context). Pool growth, vector
// allocation ids and linear-arena growth read them; any other owner (or none)
// never grows.

inline constexpr uint32_t ORZO_MAX_OWNER_POOLS = 64;

struct orzo_owner_pool {
  void *memory;
  uint64_t size;
};

struct orzo_memory_owner {
  uint32_t struct_type;  // header word of the device or the context
  uint32_t next_allocation_id;  // running id of the owner's vectors (post-incremented)
  orzo_tlsf_allocator *allocator;  // the owner's allocator
  orzo_memory_owner *device;  // a context's device; null for a device
  uint64_t pool_size;  // device memory pool size / context memory size setting
  uint32_t pool_count;  // entries used in pools
  uint32_t growth_lock;  // spin lock over pools while a pool is added
  orzo_owner_pool pools[ORZO_MAX_OWNER_POOLS];  // entry 0: the owner's own first block
};

// Fills the memory part of a device (device null) or a context (its device
// given): type word, allocator, pool size setting, and the owner's first block
// as pool 0 (memory may be null when it has none to record). Sets the
// allocator's owner to the record.
void orzo__init_memory_owner(orzo_memory_owner *owner, orzo_memory_owner *device, orzo_tlsf_allocator *allocator,
                             uint64_t pool_size, void *first_block, uint64_t first_block_size);
// Gives back the pools that growth added (entries 1 and up): a device's to the
// process heap, a context's to its device's allocator. Pool 0 stays with the
// caller. Call at teardown, when nothing of the allocator is used any more.
void orzo__free_grown_pools(orzo_memory_owner *owner);
// The owner as a memory owner when it carries the device or context word,
// else null.
orzo_memory_owner *orzo__memory_owner(void *owner);
// True when the bytes from address on lie in one of the owner's pools (its
// first block or one that growth added). Takes the growth lock, so it may run
// beside a growth on another thread.
bool orzo__owner_pools_hold(orzo_memory_owner *owner, const void *address, size_t bytes);
// The owner's next vector allocation id (0 when the owner is neither a device
// nor a context). Thread-safe.
uint32_t orzo__take_allocation_id(void *owner);

// Adds one pool for a request of size bytes to a device's or a context's
// allocator: 2^(k+1) with k the highest set bit of size, at least the owner's
// pool-size setting, and then doubled to the next power of two above. A device
// pool comes from the process heap, a context pool from the device's
// allocator. Returns 1 when a pool was added; 0 for other owners, a full pool
// table or no memory.
int orzo__grow_allocator(orzo_tlsf_allocator *allocator, uint64_t size);
// orzo_tlsf_allocate; on null one orzo__grow_allocator and one more try.
void *orzo__allocate_with_growth(orzo_tlsf_allocator *allocator, size_t size);
// The same for an aligned allocation.
void *orzo__allocate_aligned_with_growth(orzo_tlsf_allocator *allocator, size_t size, size_t alignment);
// orzo_tlsf_reallocate; on null (with a non-zero size) one growth and one more try.
void *orzo__reallocate_with_growth(orzo_tlsf_allocator *allocator, void *pointer, size_t size);

// ---------------------------------------------------------------------------
// Linear arenas

// A one-block arena over memory (may be null with capacity 0) that grows from
// owner's allocator when owner is a device or context.
void orzo__init_linear_arena(orzo_linear_arena *arena, void *memory, uint64_t capacity, void *owner);
// size bytes at a 16-byte boundary from the first block of the chain with
// room; when none has room a new block of 2^(k+1) bytes (k the highest set bit
// of size), at least twice the largest block so far, is appended from the
// owner's allocator. Null when nothing fits and the arena cannot grow.
void *orzo__linear_allocate(orzo_linear_arena *arena, uint64_t size);
// Empties every block of the chain (keeps the blocks).
void orzo__reset_linear_arena(orzo_linear_arena *arena);
// Gives the appended blocks back to the owner's allocator and leaves the
// arena as its first block, emptied.
void orzo__free_linear_arena(orzo_linear_arena *arena);

// ---------------------------------------------------------------------------
// Bucket arrays

// An empty bucket array whose buckets come from source (an allocator for
// orzo__bucket_array_push, a linear arena for orzo__arena_bucket_array_push).
void orzo__init_bucket_array(orzo_bucket_array *array, void *source, uint32_t per_bucket, uint32_t element_size,
                             uint32_t alignment);
// Address of a new element at the end (its bucket is zeroed when new), or null
// when a new bucket or the bucket table could not be had; the count then
// stays.
void *orzo__bucket_array_push(orzo_bucket_array *array);
void *orzo__arena_bucket_array_push(orzo_bucket_array *array);
// Address of element index (below count).
inline void *orzo__bucket_array_at(const orzo_bucket_array *array, uint32_t index) {
  return (char *)array->buckets[index / array->per_bucket] + size_t(index % array->per_bucket) * array->element_size;
}
// Frees the buckets and the bucket table of an allocator-backed array and
// zeroes it except for its source and shape.
void orzo__free_bucket_array(orzo_bucket_array *array);
