// Pool growth of device and context allocators, allocation with one retry,
// and the device's memory entry points.
#include <immintrin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "memory/tlsf_internal.h"

namespace {

// v must not be zero, because the builtin's result is undefined there.
inline uint32_t highest_bit(uint64_t v) { return 63u - uint32_t(__builtin_clzll(v)); }

// 2^(k+1) for the highest set bit k of v (1 for 0); sizes past 2^62 saturate.
uint64_t next_power_above(uint64_t v) {
  // The result is strictly above v, even for a power of two: 5 gives 8, and 8 gives 16.
  if (v == 0) return 1;
  uint32_t k = highest_bit(v);
  // For k = 63 the plain formula would shift by 64, which is undefined.
  return k >= 62 ? uint64_t(1) << 63 : uint64_t(1) << (k + 1);
}

// Spin lock over the owner's pool list. It is not recursive. A context that grows holds its own
// lock while it takes the device's, so code that needs both must keep that order.
void lock_growth(orzo_memory_owner *owner) {
  std::atomic_ref<uint32_t> lock(owner->growth_lock);
  for (;;) {
    // A failed exchange overwrites expected, so it is reset on each attempt.
    uint32_t expected = 0;
    if (lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    while (lock.load(std::memory_order_relaxed) != 0) _mm_pause();
  }
}

void unlock_growth(orzo_memory_owner *owner) {
  std::atomic_ref<uint32_t>(owner->growth_lock).store(0, std::memory_order_release);
}

}  // namespace

// Tells whether the whole range lies inside one recorded pool; a range that runs across two pools
// does not count.
bool orzo__owner_pools_hold(orzo_memory_owner *owner, const void *address, size_t bytes) {
  if (!owner || !address) return false;
  uintptr_t p = uintptr_t(address);
  bool held = false;
  lock_growth(owner);
  for (uint32_t i = 0; i < owner->pool_count && i < ORZO_MAX_OWNER_POOLS && !held; ++i) {
    uintptr_t start = uintptr_t(owner->pools[i].memory);
    // Comparing by subtraction avoids overflow in address + bytes. In a pool of 100 bytes, offset
    // 90 with 10 bytes is held and with 11 is not.
    held = start && p >= start && p - start <= owner->pools[i].size && bytes <= owner->pools[i].size - (p - start);
  }
  unlock_growth(owner);
  return held;
}

// Checks the type word before the cast, so callers can pass an untyped owner and treat null as
// "cannot grow". Both structures must begin with the orzo_memory_owner fields.
orzo_memory_owner *orzo__memory_owner(void *owner) {
  if (orzo_IsStructType(owner, ORZO_STRUCT_TYPE_DEVICE) || orzo_IsStructType(owner, ORZO_STRUCT_TYPE_CONTEXT))
    return (orzo_memory_owner *)owner;
  return nullptr;
}

void orzo__init_memory_owner(orzo_memory_owner *owner, orzo_memory_owner *device, orzo_tlsf_allocator *allocator,
                             uint64_t pool_size, void *first_block, uint64_t first_block_size) {
  // Clears the growth lock and the identifier counter too, so this must run before another thread
  // can reach the owner.
  std::memset((void *)owner, 0, sizeof *owner);
  owner->struct_type = orzo_StructTypeWord(device ? ORZO_STRUCT_TYPE_CONTEXT : ORZO_STRUCT_TYPE_DEVICE);
  owner->allocator = allocator;
  owner->device = device;
  owner->pool_size = pool_size;
  // Entry 0 is the owner's own block (empty when it records none); growth
  // fills the entries after it.
  owner->pools[0] = {first_block, first_block ? first_block_size : 0};
  owner->pool_count = 1;
  // This back link is how orzo__grow_allocator gets from an allocator to its pool list.
  if (allocator) allocator->owner = owner;
}

// Device pools came from malloc and context pools from the device's allocator, so each goes back
// the same way. The owner's allocator still has free-list links into these pools and must not
// serve requests afterwards.
void orzo__free_grown_pools(orzo_memory_owner *owner) {
  if (!owner) return;
  lock_growth(owner);
  for (uint32_t i = 1; i < owner->pool_count; ++i) {
    if (orzo_IsStructType(owner, ORZO_STRUCT_TYPE_DEVICE))
      std::free(owner->pools[i].memory);
    else if (owner->device)
      orzo_tlsf_free(owner->device->allocator, owner->pools[i].memory);
    owner->pools[i] = {};
  }
  if (owner->pool_count > 1) owner->pool_count = 1;
  unlock_growth(owner);
}

uint32_t orzo__take_allocation_id(void *owner) {
  orzo_memory_owner *memory = orzo__memory_owner(owner);
  if (!memory) return 0;
  // Relaxed order is enough: the numbers must differ between threads but order no other memory.
  return std::atomic_ref<uint32_t>(memory->next_allocation_id).fetch_add(1, std::memory_order_relaxed);
}

int orzo__grow_allocator(orzo_tlsf_allocator *allocator, uint64_t size) {
  if (!allocator) return 0;
  orzo_memory_owner *owner = orzo__memory_owner(allocator->owner);
  if (!owner) return 0;
  bool device = orzo_IsStructType(owner, ORZO_STRUCT_TYPE_DEVICE);
  if (!device && !owner->device) return 0;

  // With a pool_size of 65536, a request of 1000 becomes 1024, is raised to 65536 and then doubled
  // to 131072. The last doubling leaves room for pool overhead and for the search, which may need
  // a larger size class.
  uint64_t pool = next_power_above(size);
  if (pool < owner->pool_size) pool = owner->pool_size;
  pool = next_power_above(pool);

  // Held across the allocation, so the slot found free below cannot be taken by another thread.
  lock_growth(owner);
  if (owner->pool_count >= ORZO_MAX_OWNER_POOLS) {
    unlock_growth(owner);
    return 0;
  }
  void *memory = nullptr;
  // Also turns away the saturated value 2^63, which is one more than SIZE_MAX / 2 on a 64-bit
  // platform.
  if (pool <= SIZE_MAX / 2) {
    // A context's request may make the device grow in turn; the chain ends there because the
    // device uses malloc.
    memory = device ? std::malloc(size_t(pool)) : orzo__allocate_with_growth(owner->device->allocator, size_t(pool));
  }
  if (!memory) {
    unlock_growth(owner);
    return 0;
  }
  owner->pools[owner->pool_count++] = {memory, pool};
  unlock_growth(owner);
  // Runs after the growth lock is released; the allocator's own lock guards its lists.
  orzo_tlsf_add_pool(allocator, memory, size_t(pool));
  return 1;
}

void *orzo__allocate_with_growth(orzo_tlsf_allocator *allocator, size_t size) {
  void *p = orzo_tlsf_allocate(allocator, size);
  // One retry only. Another thread may use up the new pool first, so null is still possible.
  if (!p && orzo__grow_allocator(allocator, size)) p = orzo_tlsf_allocate(allocator, size);
  return p;
}

void *orzo__allocate_aligned_with_growth(orzo_tlsf_allocator *allocator, size_t size, size_t alignment) {
  void *p = orzo_tlsf_allocate_aligned(allocator, size, alignment);
  if (!p && orzo__grow_allocator(allocator, size)) p = orzo_tlsf_allocate_aligned(allocator, size, alignment);
  return p;
}

void *orzo__reallocate_with_growth(orzo_tlsf_allocator *allocator, void *pointer, size_t size) {
  void *p = orzo_tlsf_reallocate(allocator, pointer, size);
  // Size 0 has freed the pointer and returned null on purpose; a retry would touch the freed
  // block. After a real failure the old pointer stays valid.
  if (!p && size != 0 && orzo__grow_allocator(allocator, size)) p = orzo_tlsf_reallocate(allocator, pointer, size);
  return p;
}

void *orzo_AllocateMemory(orzo_device *device, size_t size) {
  orzo_memory_owner *owner = orzo__memory_owner(device);
  // Contexts share the owner layout but are refused here.
  if (!owner || !orzo_IsStructType(owner, ORZO_STRUCT_TYPE_DEVICE)) return nullptr;
  return orzo__allocate_aligned_with_growth(owner->allocator, size, 16);
}

void orzo_FreeMemory(orzo_device *device, void *pointer) {
  orzo_memory_owner *owner = orzo__memory_owner(device);
  if (!owner || !orzo_IsStructType(owner, ORZO_STRUCT_TYPE_DEVICE)) return;
  orzo_tlsf_free(owner->allocator, pointer);
}
