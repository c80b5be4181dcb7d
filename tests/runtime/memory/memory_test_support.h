// Shared helpers of the memory tests: a heap-walk checker, message capture (the
// shared MessageCapture) and counting host callbacks that reserve address space
// without touching it.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "memory/memory_internal.h"
#include "support/message_capture.h"

namespace emb_test {

// A byte range that check_heap walks; for the first context pool the allocator in front is already
// left out, see context_pools.
struct pool_range {
  void *base;
  size_t bytes;
};

// Walks every pool and every free list of the allocator and checks what must
// hold between operations: physical links, free bits and previous-free bits,
// no two adjacent free blocks, list links and classes, bitmaps and counters.
// Returns an empty string when the heap is sound, else the problems found.
EMB_NO_ASAN inline std::string check_heap(emb_allocator *allocator, const std::vector<pool_range> &pools) {
  // No lock is taken during the walk, so other threads must not allocate or free until it returns.
  std::ostringstream problems;
  std::set<emb_block_header *> free_in_pools;
  uint64_t used = 0, free_count = 0, free_bytes = 0, pool_bytes = 0;

  for (size_t p = 0; p < pools.size(); ++p) {
    uintptr_t raw = reinterpret_cast<uintptr_t>(pools[p].base);
    uintptr_t start = (raw + 7) & ~uintptr_t(7);
    uintptr_t limit = raw + pools[p].bytes;
    emb_block_header *block = emb__pool_first_block(reinterpret_cast<void *>(start));
    emb_block_header *previous = nullptr;
    uint64_t span = 0;
    uint64_t blocks = 0;
    for (;;) {
      uintptr_t at = reinterpret_cast<uintptr_t>(block);
      // Tested before anything is read through block, so a damaged size that leads out of the pool
      // is reported instead of followed.
      if (at + 16 > limit) {
        problems << "pool " << p << ": block " << block << " runs past the pool end\n";
        break;
      }
      // Block sizes are multiples of 8, which leaves three low bits; the free and previous-free
      // flags take two, and this third one must stay 0.
      if (block->size & 4) problems << "pool " << p << ": size word with stray bits at " << block << "\n";
      bool previous_free = (block->size & emb_block_previous_free) != 0;
      bool previous_is_free = previous && emb__block_is_free(previous);
      // A block's free state is stored twice, in its own size word and in its successor's; the
      // first block has no predecessor, so its bit must be clear.
      if (previous_free != previous_is_free)
        problems << "pool " << p << ": previous-free bit wrong at " << block << "\n";
      if (previous && block->physical_previous != previous)
        problems << "pool " << p << ": physical-previous link wrong at " << block << "\n";
      if (emb__block_size(block) == 0) {  // end marker
        if (emb__block_is_free(block)) problems << "pool " << p << ": free end marker\n";
        // The allocator counts each pool's end marker as a used block, so two pools with nothing
        // handed out make used_blocks 2.
        used += 1;
        break;
      }
      blocks += 1;
      span += emb__block_size(block);
      if (emb__block_is_free(block)) {
        if (previous_is_free) problems << "pool " << p << ": two adjacent free blocks at " << block << "\n";
        free_in_pools.insert(block);
        free_count += 1;
        free_bytes += emb__block_size(block);
      } else {
        used += 1;
      }
      previous = block;
      block = emb__next_block(block);
    }
    // Headers between blocks count, so splitting or merging leaves the sum alone: a block of 160
    // bytes split into 104 and 40 still gives 144 + 16 = 160. The test for zero blocks keeps
    // blocks - 1 from wrapping.
    pool_bytes += span + (blocks ? (blocks - 1) * 16 : 0);
  }

  // Lists end at this sentinel inside the allocator rather than at nullptr, and an empty list's
  // head points at it.
  emb_block_header *null_block = emb__null_block(allocator);
  if (allocator->null_block.previous_free != null_block || allocator->null_block.next_free != null_block)
    problems << "null block links do not point at the null block\n";

  std::set<emb_block_header *> free_in_lists;
  for (uint32_t f = 0; f < 32; ++f) {
    bool any = false;
    for (uint32_t s = 0; s < 32; ++s) {
      emb_block_header *head = allocator->heads[f][s];
      bool bit = (allocator->second_level_bitmaps[f] >> s) & 1;
      if ((head != null_block) != bit) problems << "second-level bit (" << f << "," << s << ") wrong\n";
      if (head == null_block) continue;
      any = true;
      emb_block_header *expected_previous = null_block;
      size_t steps = 0;
      for (emb_block_header *b = head; b != null_block; b = emb__free_view(b)->next_free) {
        if (++steps > 1000000) {
          problems << "list (" << f << "," << s << ") does not end\n";
          break;
        }
        if (!free_in_pools.count(b)) problems << "list (" << f << "," << s << ") holds a block that is not free\n";
        if (!free_in_lists.insert(b).second) problems << "block " << b << " is on two lists\n";
        if (emb__free_view(b)->previous_free != expected_previous)
          problems << "previous-free link wrong at " << b << "\n";
        // The class is worked out again from the block's present size, which exposes a block
        // resized without being moved to its new list.
        emb_size_class c = emb__size_class(allocator->size_callback(b));
        if (c.first != f || c.second != s) problems << "block " << b << " is on the wrong list\n";
        expected_previous = b;
      }
    }
    bool first_bit = (allocator->first_level_bitmap >> f) & 1;
    if (any != first_bit) problems << "first-level bit " << f << " wrong\n";
  }
  // Comparing sizes is enough: listed blocks were each looked up in free_in_pools and a set holds
  // no duplicates, so equal counts mean the same blocks.
  if (free_in_lists.size() != free_in_pools.size()) problems << "free blocks missing from the lists\n";

  if (allocator->used_blocks != used)
    problems << "used_blocks " << allocator->used_blocks << ", walk found " << used << "\n";
  if (allocator->free_blocks != free_count)
    problems << "free_blocks " << allocator->free_blocks << ", walk found " << free_count << "\n";
  if (allocator->free_bytes != free_bytes)
    problems << "free_bytes " << allocator->free_bytes << ", walk found " << free_bytes << "\n";
  if (allocator->pool_bytes != pool_bytes)
    problems << "pool_bytes " << allocator->pool_bytes << ", blocks span " << pool_bytes << "\n";
  return problems.str();
}

// The pools of the current runtime context, for check_heap.
inline std::vector<pool_range> context_pools(const emb_memory_state &memory) {
  std::vector<pool_range> pools;
  for (uint32_t i = 0; i < memory.pool_count; ++i) {
    // pool_sizes[0] covers the whole host allocation while pool_bases[0] lies behind the
    // allocator; with 8480 allocator bytes, 1048576 becomes 1040096. Without the subtraction
    // check_heap's limit would lie past the memory.
    size_t bytes = memory.pool_sizes[i] - (i == 0 ? emb_allocator_size : 0);
    pools.push_back({memory.pool_bases[i], bytes});
  }
  return pools;
}

// Host callbacks that reserve address space (pages are committed only when
// touched) and record every call.
struct counting_host {
  struct call {
    void *pointer;
    size_t size;
    size_t alignment;
  };
  std::mutex mutex;
  std::vector<call> allocations;
  std::vector<call> deallocations;
  // Compared with the number of recorded allocations, so 0 refuses the first pool and 1 only later
  // ones; clearing allocations starts the count again.
  size_t fail_after = SIZE_MAX;  // allocations that succeed before the host refuses

  // The user pointer is this object, so it must stay at its address until the last deallocation.
  emb_allocation_callbacks callbacks() { return {this, &counting_host::allocate, &counting_host::deallocate}; }

  size_t allocation_count() {
    std::lock_guard<std::mutex> hold(mutex);
    return allocations.size();
  }

  static void *allocate(void *user, size_t size, size_t alignment) {
    auto *self = static_cast<counting_host *>(user);
    std::lock_guard<std::mutex> hold(self->mutex);
    if (self->allocations.size() >= self->fail_after) return nullptr;
    // mmap rejects a length of 0, so an empty request maps one byte, and deallocate makes the same
    // substitution. Mappings start on a page boundary, so alignment is only recorded.
    void *p =
        mmap(nullptr, size ? size : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    self->allocations.push_back({p, size, alignment});
    return p;
  }

  static void deallocate(void *user, void *pointer, size_t size, size_t alignment) {
    auto *self = static_cast<counting_host *>(user);
    std::lock_guard<std::mutex> hold(self->mutex);
    self->deallocations.push_back({pointer, size, alignment});
    munmap(pointer, size ? size : 1);
  }
};

}  // namespace emb_test
