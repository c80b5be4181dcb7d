// Remote mode of the allocator: local proxy blocks that stand for ranges of
// memory the allocator never touches, classed and fitted by their remote size.
#include <cstring>

#include "memory/tlsf_internal.h"

uint64_t orzo_tlsf_remote_block_size(const orzo_tlsf_block *block) {
  uint64_t size;
  std::memcpy(&size, orzo_tlsf_extension_of(orzo_tlsf_user_of(block)), sizeof size);
  return size;
}

namespace {

// Local bytes of a proxy for remote size r: one extension plus a header's worth
// per remote allocation unit.
uint64_t proxy_local_size(const orzo_tlsf_allocator *allocator, uint64_t r) {
  uint64_t unit = allocator->minimum_allocation ? allocator->minimum_allocation : 1;
  uint64_t units = r / unit;
  uint64_t per_unit = allocator->extension_size + 24;
  if (units != 0 && per_unit > ORZO_TLSF_SIZE_LIMIT / units) return ORZO_TLSF_SIZE_LIMIT;
  return units * per_unit;
}

}  // namespace

void *orzo_tlsf_allocate_remote(orzo_tlsf_allocator *allocator, uint64_t remote_size) {
  if (!allocator) return nullptr;
  uint64_t r = remote_size > allocator->minimum_allocation ? remote_size : allocator->minimum_allocation;
  if (r == 0 || r >= ORZO_TLSF_SIZE_LIMIT) return nullptr;
  uint64_t local = proxy_local_size(allocator, r);
  if (local >= ORZO_TLSF_SIZE_LIMIT) return nullptr;
  void *user = orzo_tlsf_allocate(allocator, size_t(local), r);
  return user ? orzo_tlsf_extension_of(user) : nullptr;
}

void *orzo_tlsf_reallocate_remote(orzo_tlsf_allocator *allocator, void *pointer, size_t local_size,
                                  uint64_t remote_size) {
  if (!allocator) return nullptr;
  if (!pointer) return orzo_tlsf_allocate(allocator, local_size, remote_size);
  if (remote_size == 0) {
    orzo_tlsf_free(allocator, pointer);
    return nullptr;
  }
  if (remote_size >= ORZO_TLSF_SIZE_LIMIT || local_size >= ORZO_TLSF_SIZE_LIMIT) return nullptr;
  orzo_tlsf__lock(allocator);
  orzo_tlsf_block *block = orzo_tlsf_block_of(pointer);
  // Local sizes are compared in local bytes and remote sizes in remote
  // bytes: the minimum allocation is a remote unit and never raises the
  // local request, or no proxy would fit in place or be trimmed after a
  // move.
  uint64_t current = orzo_tlsf_local_size(block);
  uint64_t d = allocator->block_size(block);
  uint64_t want = orzo_tlsf_adjust_size(local_size, 16, 8);
  uint64_t b = remote_size > allocator->minimum_allocation ? remote_size : allocator->minimum_allocation;
  orzo_tlsf_block *next = orzo_tlsf_next_physical(block);
  // The follower's remote size is read only when it is free: the sentinel
  // that closes a pool has no extension.
  if ((next->size & ORZO_TLSF_BLOCK_FREE) && want <= current + orzo_tlsf_local_size(next) &&
      b <= d + allocator->block_size(next)) {
    if (b > d) orzo_tlsf__merge_next(allocator, block);
    orzo_tlsf__trim_block(allocator, block, want, b);
    orzo_tlsf__unlock(allocator);
    return pointer;
  }
  if (b > d) {
    orzo_tlsf_block *moved = orzo_tlsf__find_and_take(allocator, want, b);
    if (!moved) {
      orzo_tlsf__unlock(allocator);
      return nullptr;
    }
    allocator->move(allocator->user_data, block, moved);
    orzo_tlsf__unlock(allocator);
    orzo_tlsf_free(allocator, pointer);
    return orzo_tlsf_user_of(moved);
  }
  orzo_tlsf__trim_block(allocator, block, want, b);
  orzo_tlsf__unlock(allocator);
  return pointer;
}
