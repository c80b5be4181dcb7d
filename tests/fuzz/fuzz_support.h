// Shared by the fuzz targets: one input run with the runtime's block count
// compared before and after, so that an input that leaks runtime memory is a
// finding.
#pragma once

#include <cstdint>

#include "memory/memory_internal.h"

// Runs one input; false when it left runtime blocks behind. A pool added
// meanwhile brings its own end marker, so the count is only compared when the
// pools did not change.
template <typename Run>
bool runs_without_leaked_blocks(Run run) {
  emb_allocator *allocator = emb__current_allocator();
  const uint32_t used = allocator->used_blocks;
  const uint64_t pools = allocator->pool_bytes;
  run();
  return allocator->pool_bytes != pools || allocator->used_blocks == used;
}
