// Test helpers for the rendering library's allocator: a local allocator over
// heap memory of an exact size (so that AddressSanitizer sees any access past
// a pool), and a walk over the physical blocks of a pool.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "memory/tlsf_internal.h"

struct tlsf_block_view {
  orzo_tlsf_block *block;
  uint64_t size;  // local size
  bool free;
};

// The blocks of a pool in address order, without the sentinel. Checks the
// physical links and flags as it goes (no two free blocks side by side, every
// previous-free bit matching its neighbour).
inline std::vector<tlsf_block_view> walk_pool(void *pool_memory) {
  std::vector<tlsf_block_view> blocks;
  orzo_tlsf_block *block = orzo_tlsf_first_block(pool_memory);
  bool previous_free = false;
  orzo_tlsf_block *previous = nullptr;
  for (int guard = 0; guard < 1000000; ++guard) {
    bool is_free = (block->size & ORZO_TLSF_BLOCK_FREE) != 0;
    EXPECT_EQ((block->size & ORZO_TLSF_PREVIOUS_FREE) != 0, previous_free) << "block " << blocks.size();
    if (previous) {
      EXPECT_EQ(block->previous_physical, previous) << "block " << blocks.size();
    }
    if (block->size == 0 || (block->size & ~uint64_t(ORZO_TLSF_PREVIOUS_FREE)) == 0) break;  // sentinel
    EXPECT_FALSE(is_free && previous_free) << "two free blocks side by side at " << blocks.size();
    blocks.push_back({block, orzo_tlsf_local_size(block), is_free});
    previous_free = is_free;
    previous = block;
    block = orzo_tlsf_next_physical(block);
  }
  return blocks;
}

// Heap memory of exactly the given size, 16-byte aligned.
class heap_region {
 public:
  explicit heap_region(size_t size) : size_(size), memory_(std::aligned_alloc(16, (size + 15) & ~size_t(15))) {}
  ~heap_region() { std::free(memory_); }
  heap_region(const heap_region &) = delete;
  heap_region &operator=(const heap_region &) = delete;
  void *get() const { return memory_; }
  unsigned char *bytes() const { return (unsigned char *)memory_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  void *memory_;
};

// A local allocator whose state lives in its own block and whose pools are
// separate heap regions.
class local_allocator {
 public:
  local_allocator() : state_(sizeof(orzo_tlsf_allocator)) { allocator = orzo_tlsf_initialise(state_.get()); }
  // Adds a pool of exactly size bytes; returns its memory.
  void *add_pool(size_t size) {
    pools_.emplace_back(new heap_region(size));
    void *memory = pools_.back()->get();
    EXPECT_EQ(orzo_tlsf_add_pool(allocator, memory, size), memory);
    return memory;
  }
  void *pool(size_t i) const { return pools_[i]->get(); }
  size_t pool_count() const { return pools_.size(); }
  ~local_allocator() {
    for (heap_region *region : pools_) delete region;
  }

  orzo_tlsf_allocator *allocator;

 private:
  heap_region state_;
  std::vector<heap_region *> pools_;
};

// The memory part of a device: an allocator over its own first block from the
// process heap, growing by pools of the given setting. The pools it grew are
// given back when it goes.
class fake_device {
 public:
  fake_device(size_t first_block, uint64_t pool_size) : block_(first_block) {
    orzo_tlsf_allocator *allocator = orzo_tlsf_create(block_.get(), first_block);
    orzo__init_memory_owner(&owner, nullptr, allocator, pool_size, block_.get(), first_block);
  }
  ~fake_device() { orzo__free_grown_pools(&owner); }
  orzo_tlsf_allocator *allocator() const { return owner.allocator; }
  orzo_device *device() { return (orzo_device *)&owner; }

  orzo_memory_owner owner;

 private:
  heap_region block_;
};

// The memory part of a context: its first block and its pools come from the
// device's allocator.
class fake_context {
 public:
  fake_context(fake_device &device, size_t first_block, uint64_t pool_size) : device_(device) {
    block_ = orzo__allocate_with_growth(device.allocator(), first_block);
    orzo_tlsf_allocator *allocator = orzo_tlsf_create(block_, first_block);
    orzo__init_memory_owner(&owner, &device.owner, allocator, pool_size, block_, first_block);
  }
  ~fake_context() {
    orzo__free_grown_pools(&owner);
    orzo_tlsf_free(device_.allocator(), block_);
  }
  orzo_tlsf_allocator *allocator() const { return owner.allocator; }

  orzo_memory_owner owner;

 private:
  fake_device &device_;
  void *block_;
};
