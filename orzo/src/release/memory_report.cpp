// Memory reports: the used blocks of an allocator pool, each described by its
// struct type or by the allocation tag Vulkan allocations carry.
#include <cstdio>
#include <cstring>

#include "device/device_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "release/release_internal.h"

namespace {

// Reports walk a pool's physically adjacent blocks from its first block until one of local size 0,
// or a null pointer, ends the chain. Blocks with the free bit set are counted or passed over; used
// ones are classified by the first two words of their user area. A struct-type mark in word 0 is
// tried first, then kTagMark in the low half of word 1, and what matches neither is an unknown
// block. The device report repeats this for each pool and adds up the used counts.
constexpr uint32_t kTagMark = 0x4E57u;

// The first two words of a user area (0 for words the block does not hold).
void first_words(const void *user, uint64_t size, uint32_t words[2]) {
  words[0] = words[1] = 0;
  // Copies whole words only: a 6-byte block yields word 0 and leaves word 1 at 0, so nothing past
  // the block is read.
  std::memcpy(words, user, size >= 8 ? 8 : size >= 4 ? 4 : 0);
}

}  // namespace

const char *orzo__allocation_category_name(uint32_t category) {
  return category == 1 ? "Renderer" : category == 2 ? "Device" : "UNKNOWN";
}

const char *orzo__allocation_command_name(uint32_t command) {
  // The position is the command value stored in the tag, so the order is fixed and the repeated
  // "Instance" must stay to keep later names aligned.
  static const char *const names[] = {
      "UNKNOWN",
      "Surface",
      "Instance",
      "Instance",
      "Debug Messenger",
      "Device Instance",
      "Semaphore",
      "Command Pool",
      "Command Buffer",
      "Buffer",
      "Allocate Memory Pool",
      "Allocate Memory Image",
      "Fence",
      "Swapchain",
      "Pipeline Cache",
      "Descriptor Layout",
      "Descriptor Pool",
      "Pipeline Layout",
      "Pipelines",
      "Shader Module",
      "Sampler",
      "Image",
      "Image View",
      "Render Pass",
      "Frame Buffer",
      "Query Pool",
      "Compute Pipeline",
  };
  // A tag's command field is 8 bits wide and can reach 255, far past the table, hence the bound.
  return command < sizeof names / sizeof names[0] ? names[command] : "UNKNOWN";
}

void orzo__print_allocation(orzo_tlsf_allocator *allocator, void *user, orzo_tlsf_block *block,
                            uint32_t category_filter, uint32_t command_filter, uint32_t struct_type_filter) {
  size_t size = size_t(orzo_tlsf_local_size(block));
  // Signed, because a further pool may lie at a lower address than the allocator.
  ptrdiff_t offset = (char *)user - (char *)allocator;
  uint32_t words[2];
  first_words(user, size, words);
  uint32_t type = words[0] & ORZO_STRUCT_TYPE_BITS;
  // The mark alone is not enough: a type without a known name falls through to the tag test and
  // may end as an unknown block.
  if ((words[0] & 0xFFFFu) == ORZO_STRUCT_TYPE_MARK && std::strcmp(orzo__struct_type_name(type), "UNKNOWN") != 0) {
    // The filter is masked too, so a full struct-type word and its bare type bits select the same
    // blocks.
    if (struct_type_filter && type != (struct_type_filter & ORZO_STRUCT_TYPE_BITS)) return;
    if (type == ORZO_STRUCT_TYPE_VECTOR)
      std::printf("Allocation: %p, id: %i, size: %zu, offset: %zi, type: %s\n", user, int(words[1]), size, offset,
                  orzo__struct_type_name(type));
    else
      std::printf("Allocation: %p, size: %zu, offset: %zi, type: %s\n", user, size, offset,
                  orzo__struct_type_name(type));
    return;
  }
  if (struct_type_filter) return;
  if (size >= 8 && (words[1] & 0xFFFFu) == kTagMark) {
    // For example, 0x09024E57 splits into mark 0x4E57, category 2 ("Device") and command 9
    // ("Buffer").
    uint32_t category = (words[1] >> 16) & 0xFFu;
    uint32_t command = words[1] >> 24;
    // A filter of 0 lets every value through; when both are given, both must match.
    if ((category_filter && category != category_filter) || (command_filter && command != command_filter)) return;
    std::printf("Vulkan allocation: %p, Timestamp: %u, Category: %s, Command: %s\n", user, words[0],
                orzo__allocation_category_name(category), orzo__allocation_command_name(command));
    return;
  }
  if (size > 3) std::printf("Unknown Block - size: %zu (%p) Offset from allocator: %zi\n", size, user, offset);
}

uint32_t orzo__count_used_blocks(orzo_tlsf_block *first_block) {
  uint32_t used = 0;
  // The size test must precede the step, since the block of size 0 ends the chain.
  for (orzo_tlsf_block *b = first_block; b && orzo_tlsf_local_size(b) != 0; b = orzo_tlsf_next_physical(b))
    if (!(b->size & ORZO_TLSF_BLOCK_FREE)) ++used;
  return used;
}

uint32_t orzo_PrintMemoryBlocks(orzo_tlsf_allocator *allocator, orzo_tlsf_block *first_block, int print_each,
                                uint32_t category_filter, uint32_t command_filter) {
  std::printf("Current used blocks in ORZO memory\n");
  uint32_t free_blocks = 0, used = 0, device_allocations = 0, renderer_allocations = 0, filtered = 0;
  for (orzo_tlsf_block *b = first_block; b && orzo_tlsf_local_size(b) != 0; b = orzo_tlsf_next_physical(b)) {
    if (b->size & ORZO_TLSF_BLOCK_FREE) {
      ++free_blocks;
      continue;
    }
    ++used;
    void *user = orzo_tlsf_user_of(b);
    if (print_each) orzo__print_allocation(allocator, user, b, category_filter, command_filter, 0);
    uint32_t words[2];
    first_words(user, orzo_tlsf_local_size(b), words);
    // No size test is needed here: first_words leaves word 1 at 0 for blocks under 8 bytes, which
    // cannot equal the mark.
    if ((words[1] & 0xFFFFu) == kTagMark) {
      uint32_t category = (words[1] >> 16) & 0xFFu, command = words[1] >> 24;
      if (category == 2) ++device_allocations;
      if (category == 1) ++renderer_allocations;
      if (category == category_filter && command == command_filter) ++filtered;
    }
  }
  std::printf("Free blocks: %u, Used blocks: %u\n", free_blocks, used);
  std::printf("Device allocations: %u, Renderer Allocations: %u, Filter Allocations: %u\n", device_allocations,
              renderer_allocations, filtered);
  std::fflush(stdout);
  return used;
}

orzo_tlsf_block *orzo__device_pool_first_block(orzo_device *device, uint32_t pool_index) {
  if (!orzo__as_device(device) || pool_index >= device->memory.pool_count) return nullptr;
  void *pool = device->memory.pools[pool_index].memory;
  // Adding 15 and clearing the low four bits rounds up to 16: an end of state at 0x1009 gives
  // 0x1010. The rounding must agree with owner_pool_first_block in release.cpp, or the two walks
  // would start at different blocks.
  if (pool_index == 0)  // the first pool follows the allocator state in the OS block
    pool = (void *)((uintptr_t(pool) + sizeof(orzo_tlsf_allocator) + 15) & ~uintptr_t(15));
  return orzo_tlsf_first_block(pool);
}

uint32_t orzo_PrintDeviceMemoryBlocks(orzo_device *device, int print_each) {
  if (!orzo__as_device(device)) return 0;
  uint32_t used = 0;
  for (uint32_t i = 0; i < device->memory.pool_count; ++i)
    used += orzo_PrintMemoryBlocks(orzo__device_allocator(device), orzo__device_pool_first_block(device, i), print_each,
                                   0, 0);
  return used;
}
