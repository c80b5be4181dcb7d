// The two-level segregated-fit allocator: pools, size classes, the free lists,
// allocation, aligned allocation, reallocation and free.
#include <immintrin.h>

#include <atomic>
#include <cstring>

#include "memory/tlsf_internal.h"

namespace {

// The flags share the size word, in bits that the 8-byte rounding of sizes leaves clear.
constexpr uint64_t kFlags = ORZO_TLSF_BLOCK_FLAGS;
constexpr uint64_t kHeader = ORZO_TLSF_HEADER_SIZE;

// Ends every free list in place of a null pointer. The lists hold its address inside the
// allocator, so an allocator must not be copied or moved once initialised.
inline orzo_tlsf_block *null_block(orzo_tlsf_allocator *allocator) { return &allocator->null_block; }

// The size that picks the list: local bytes by default, or whatever the block_size hook reports.
// It must give the same answer when a block is pushed and when it is removed.
inline uint64_t class_size(orzo_tlsf_allocator *allocator, const orzo_tlsf_block *block) {
  return allocator->block_size(block);
}

// Keeps the two free flags, which describe this block and its predecessor and not its size.
inline void set_local_size(orzo_tlsf_block *block, uint64_t size) { block->size = size | (block->size & kFlags); }

inline uint32_t highest_bit(uint64_t v) { return 63u - uint32_t(__builtin_clzll(v)); }

// Default hooks that do nothing, so the block operations can call them without a null test.
void no_merge(void *, orzo_tlsf_block *, orzo_tlsf_block *) {}
void no_split(void *, orzo_tlsf_block *, orzo_tlsf_block *, uint64_t) {}
void no_add_pool(void *, void *) {}
void no_move(void *, orzo_tlsf_block *, orzo_tlsf_block *) {}

}  // namespace

// ---------------------------------------------------------------------------
// Lock

void orzo_tlsf__lock(orzo_tlsf_allocator *allocator) {
  // Not recursive: a function that holds it must unlock before it calls orzo_tlsf_free or
  // orzo_tlsf_allocate.
  std::atomic_ref<uint32_t> lock(allocator->lock);
  for (;;) {
    uint32_t expected = 0;
    if (lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    while (lock.load(std::memory_order_relaxed) != 0) _mm_pause();
  }
}

void orzo_tlsf__unlock(orzo_tlsf_allocator *allocator) {
  // Release order makes the list changes visible to the next thread that acquires the lock.
  std::atomic_ref<uint32_t>(allocator->lock).store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Sizes and classes

uint64_t orzo_tlsf_adjust_size(uint64_t size, uint64_t minimum, uint64_t alignment) {
  // Tested before rounding so that the addition cannot wrap. The limit itself is the refusal
  // value, which orzo_tlsf__find_and_take turns into null.
  if (size >= ORZO_TLSF_SIZE_LIMIT) return ORZO_TLSF_SIZE_LIMIT;
  // With alignment 8, 13 becomes 16. Division is used, so the alignment need not be a power of two
  // here.
  if (alignment > 1) size = (size + alignment - 1) / alignment * alignment;
  if (size < minimum) size = minimum;
  return size >= ORZO_TLSF_SIZE_LIMIT ? ORZO_TLSF_SIZE_LIMIT : size;
}

uint64_t orzo_tlsf_block_size(const orzo_tlsf_block *block) { return block->size & ~kFlags; }

// Below 64 the columns are 8 bytes wide, so 40 falls in row 0, column 5. Above that, the row is
// the highest set bit and the next five bits are the column: 1000 has bit 9 on top, and 488 >> 4
// gives column 30, which covers 992 to 1007.
void orzo_tlsf__size_class(uint64_t v, uint32_t *row, uint32_t *column) {
  if (v < 64) {
    *row = 0;
    *column = uint32_t(v / 8);
  } else if (v >= ORZO_TLSF_SIZE_LIMIT) {
    *row = ORZO_TLSF_ROWS - 1;
    *column = ORZO_TLSF_COLUMNS - 1;
  } else {
    uint32_t f = highest_bit(v);
    *row = f;
    *column = uint32_t((v ^ (uint64_t(1) << f)) >> (f - 5));
  }
}

// ---------------------------------------------------------------------------
// Free lists

void orzo_tlsf__push_free_block(orzo_tlsf_allocator *allocator, orzo_tlsf_block *block) {
  // Expects a block that is counted as used, has its final size and lies in no list. Callers merge
  // with free neighbours first.
  uint32_t f, s;
  orzo_tlsf__size_class(class_size(allocator, block), &f, &s);
  orzo_tlsf_block *head = allocator->free_lists[f][s];
  block->previous_free = null_block(allocator);
  block->next_free = head;
  // The null block's own links are left alone; orzo__tlsf_check relies on them still pointing to
  // itself.
  if (head != null_block(allocator)) head->previous_free = block;
  allocator->free_lists[f][s] = block;
  allocator->second_level_bitmaps[f] |= 1u << s;
  allocator->first_level_bitmap |= uint64_t(1) << f;
  block->size |= ORZO_TLSF_BLOCK_FREE;
  // The follower carries this flag so that freeing it later knows previous_physical may be
  // followed and merged. It needs a valid header behind every block, which the pool's sentinel
  // provides at the end.
  orzo_tlsf_next_physical(block)->size |= ORZO_TLSF_PREVIOUS_FREE;
  allocator->free_bytes += orzo_tlsf_local_size(block);
  allocator->free_blocks++;
  allocator->used_blocks--;
}

namespace {

// Unlinks block from list (f, s) and marks it used.
void unlink_block(orzo_tlsf_allocator *allocator, orzo_tlsf_block *block, uint32_t f, uint32_t s) {
  // f and s must be the list the block is really in; otherwise the head and bitmap updates below
  // would miss it.
  orzo_tlsf_block *previous = block->previous_free;
  orzo_tlsf_block *next = block->next_free;
  if (next != null_block(allocator)) next->previous_free = previous;
  if (previous != null_block(allocator)) previous->next_free = next;
  if (allocator->free_lists[f][s] == block) {
    allocator->free_lists[f][s] = next;
    if (next == null_block(allocator)) {
      allocator->second_level_bitmaps[f] &= ~(1u << s);
      // The row bit falls only with its last column, since the search takes a set row bit as proof
      // of a non-empty column.
      if (allocator->second_level_bitmaps[f] == 0) allocator->first_level_bitmap &= ~(uint64_t(1) << f);
    }
  }
  block->size &= ~uint64_t(ORZO_TLSF_BLOCK_FREE);
  orzo_tlsf_next_physical(block)->size &= ~uint64_t(ORZO_TLSF_PREVIOUS_FREE);
  block->allocator = allocator;
  allocator->free_bytes -= orzo_tlsf_local_size(block);
  allocator->free_blocks--;
  allocator->used_blocks++;
}

}  // namespace

// Takes the head whatever its size; the caller must know that the class fits.
orzo_tlsf_block *orzo_tlsf__pop_free_block(orzo_tlsf_allocator *allocator, uint32_t row, uint32_t column) {
  orzo_tlsf_block *block = allocator->free_lists[row][column];
  if (block == null_block(allocator)) return nullptr;
  unlink_block(allocator, block, row, column);
  return block;
}

void orzo_tlsf__remove_free_block(orzo_tlsf_allocator *allocator, orzo_tlsf_block *block) {
  uint32_t f, s;
  // The class is worked out from the current size, so a block must be removed before that size is
  // changed.
  orzo_tlsf__size_class(class_size(allocator, block), &f, &s);
  unlink_block(allocator, block, f, s);
}

// ---------------------------------------------------------------------------
// Merging and trimming

void orzo_tlsf__merge_next(orzo_tlsf_allocator *allocator, orzo_tlsf_block *block) {
  // Requires a free follower and a block that is itself in no list, because its size changes
  // without a move between lists.
  orzo_tlsf_block *next = orzo_tlsf_next_physical(block);
  orzo_tlsf__remove_free_block(allocator, next);
  // The hook runs while both headers are still intact, before the sizes are joined and the second
  // header is wiped.
  allocator->merge_next(allocator->user_data, block, next);
  // The follower's header turns into usable space, so the result is larger than the two sizes
  // added.
  set_local_size(block, orzo_tlsf_local_size(block) + orzo_tlsf_local_size(next) + kHeader);
  orzo_tlsf_next_physical(block)->previous_physical = block;
  std::memset((void *)next, 0, kHeader);
  allocator->used_blocks--;  // the absorbed block is gone
}

// Cuts a used block down to a local bytes and frees the rest. b is the remote size to keep, or 0
// when there is none.
void orzo_tlsf__trim_block(orzo_tlsf_allocator *allocator, orzo_tlsf_block *block, uint64_t a, uint64_t b) {
  uint64_t size = orzo_tlsf_local_size(block);
  uint64_t x = allocator->extension_size & ~uint64_t(1);
  // The block keeps its links and, in remote mode, its whole extension.
  uint64_t keep = x + a;
  // A free block stores its two list links in its own space, so it keeps at least 16 bytes plus
  // the extension, rounded up to 8.
  uint64_t floor = (16 + allocator->extension_size + 7) & ~uint64_t(7);
  if (keep < floor) keep = floor;
  // With no extension, a 256-byte block trimmed to 64 is split, as 104 is below 256; trimmed to
  // 224 it stays whole, as 264 is not.
  if (keep + x + 40 >= size) return;  // the rest is not worth a block
  // A remote tail must stand for some remote bytes; a proxy that would keep
  // its whole remote range stays whole.
  if (b != 0 && b >= class_size(allocator, block)) return;
  orzo_tlsf_block *tail = (orzo_tlsf_block *)((char *)orzo_tlsf_user_of(block) + keep);
  orzo_tlsf_block *following = orzo_tlsf_next_physical(block);
  tail->previous_physical = block;
  // Flags start clear, which is right because the block in front of the tail is in use.
  tail->size = size - keep - kHeader;
  tail->allocator = nullptr;
  following->previous_physical = tail;
  set_local_size(block, keep);
  // Called once the local sizes are set and before the tail is pushed, since the push asks
  // block_size for the tail's class.
  allocator->split(allocator->user_data, block, tail, b);
  allocator->used_blocks++;  // the tail, until it is pushed
  // A block trimmed in place may have a free follower: the tail absorbs it so
  // that no two free blocks lie side by side.
  if (following->size & ORZO_TLSF_BLOCK_FREE) orzo_tlsf__merge_next(allocator, tail);
  orzo_tlsf__push_free_block(allocator, tail);
}

// Good-fit search; the caller holds the lock. The block comes back marked used, and null leaves
// the lists unchanged.
orzo_tlsf_block *orzo_tlsf__find_and_take(orzo_tlsf_allocator *allocator, uint64_t a, uint64_t b) {
  // A remote request is classed by its remote size, and a then matters only for trimming.
  uint64_t c = b != 0 ? b : a;
  if (c >= ORZO_TLSF_SIZE_LIMIT || a >= ORZO_TLSF_SIZE_LIMIT) return nullptr;
  uint32_t f, s;
  orzo_tlsf__size_class(c, &f, &s);
  orzo_tlsf_block *head = allocator->free_lists[f][s];
  // Blocks in the same class can be smaller than the request: for 1000 the head may have 992. Only
  // the head is tested, which keeps the search constant in time, and it is taken without trimming.
  if (head != null_block(allocator) && class_size(allocator, head) >= c)
    return orzo_tlsf__pop_free_block(allocator, f, s);
  orzo_tlsf_block *block = nullptr;
  // In the last column the shift below would be by 32, which is undefined for a 32-bit value.
  if (s < ORZO_TLSF_COLUMNS - 1) {
    // Every block in a higher column is large enough, so the lowest set bit gives the closest fit
    // without looking at sizes.
    uint32_t columns = allocator->second_level_bitmaps[f] & (~0u << (s + 1));
    if (columns) block = orzo_tlsf__pop_free_block(allocator, f, uint32_t(__builtin_ctz(columns)));
  }
  if (!block) {
    uint64_t rows = allocator->first_level_bitmap & (~uint64_t(0) << (f + 1));
    if (!rows) return nullptr;
    uint32_t row = uint32_t(__builtin_ctzll(rows));
    // A set row bit guarantees a non-zero column bitmap, which the bit count needs.
    block = orzo_tlsf__pop_free_block(allocator, row, uint32_t(__builtin_ctz(allocator->second_level_bitmaps[row])));
  }
  orzo_tlsf__trim_block(allocator, block, a, b);
  return block;
}

// ---------------------------------------------------------------------------
// Set-up and pools

orzo_tlsf_allocator *orzo_tlsf_initialise(void *memory) {
  // Builds an allocator without any pool at the start of memory; allocations fail until
  // orzo_tlsf_add_pool succeeds.
  if (!memory) return nullptr;
  orzo_tlsf_allocator *allocator = (orzo_tlsf_allocator *)memory;
  std::memset((void *)allocator, 0, sizeof *allocator);
  allocator->null_block.previous_free = null_block(allocator);
  allocator->null_block.next_free = null_block(allocator);
  for (auto &row : allocator->free_lists)
    for (auto &head : row) head = null_block(allocator);
  allocator->block_size = orzo_tlsf_block_size;
  allocator->merge_next = no_merge;
  allocator->merge_previous = no_merge;
  allocator->split = no_split;
  allocator->add_pool = no_add_pool;
  allocator->move = no_move;
  allocator->minimum_allocation = 16;
  return allocator;
}

orzo_tlsf_allocator *orzo_tlsf_create(void *memory, size_t size) {
  if (!memory) return nullptr;
  uintptr_t start = uintptr_t(memory);
  uintptr_t pool = (start + sizeof(orzo_tlsf_allocator) + 15) & ~uintptr_t(15);
  // Checked before anything is written, so memory that is too small is left untouched.
  if (size < pool - start + ORZO_TLSF_POOL_OVERHEAD + ORZO_TLSF_MINIMUM_BLOCK) return nullptr;
  orzo_tlsf_allocator *allocator = orzo_tlsf_initialise(memory);
  // The pool begins at the first 16-byte boundary behind the allocator, and its size is what
  // remains from there.
  orzo_tlsf_add_pool(allocator, (void *)pool, size - (pool - start));
  return allocator;
}

void *orzo_tlsf_add_pool(orzo_tlsf_allocator *allocator, void *memory, size_t size) {
  if (!allocator || !memory) return nullptr;
  uintptr_t start = uintptr_t(memory);
  uintptr_t aligned = (start + 7) & ~uintptr_t(7);
  if (size < aligned - start) return nullptr;
  // Bytes skipped to reach the 8-byte boundary come off the size, so the sentinel cannot land past
  // the end.
  size -= aligned - start;
  if (size < ORZO_TLSF_POOL_OVERHEAD + ORZO_TLSF_MINIMUM_BLOCK) return nullptr;
  uint64_t user = (uint64_t(size) - ORZO_TLSF_POOL_OVERHEAD) & ~uint64_t(7);

  orzo_tlsf__lock(allocator);
  // The first block's previous-physical word lies before the region and is
  // never read: the first block's previous-free bit stays clear.
  orzo_tlsf_block *block = orzo_tlsf_first_block((void *)aligned);
  block->size = user;
  block->allocator = nullptr;
  orzo_tlsf_block *sentinel = orzo_tlsf_next_physical(block);
  sentinel->previous_physical = block;
  // Size 0 without the free flag stops merging at the end of the pool. It must be set before the
  // push below, which adds the previous-free flag to this word.
  sentinel->size = 0;
  sentinel->allocator = nullptr;
  allocator->add_pool(allocator->user_data, orzo_tlsf_extension_of(orzo_tlsf_user_of(block)));
  allocator->total_pool_bytes += user;
  allocator->used_blocks++;  // until it is pushed
  orzo_tlsf__push_free_block(allocator, block);
  orzo_tlsf__unlock(allocator);
  return memory;
}

// ---------------------------------------------------------------------------
// Allocation and free

void *orzo_tlsf_allocate(orzo_tlsf_allocator *allocator, size_t size, uint64_t remote_size) {
  if (!allocator) return nullptr;
  // A request for 0 bytes still gets a 16-byte block.
  uint64_t a = orzo_tlsf_adjust_size(size, 16, 8);
  orzo_tlsf__lock(allocator);
  orzo_tlsf_block *block = orzo_tlsf__find_and_take(allocator, a, remote_size);
  orzo_tlsf__unlock(allocator);
  return block ? orzo_tlsf_user_of(block) : nullptr;
}

void *orzo_tlsf_allocate_aligned(orzo_tlsf_allocator *allocator, size_t size, size_t alignment) {
  if (!allocator) return nullptr;
  // Zero passes this test and is treated as 8 below.
  if (alignment & (alignment - 1)) return nullptr;
  uint64_t g = alignment < 8 ? 8 : alignment;
  uint64_t n = orzo_tlsf_adjust_size(size, allocator->minimum_allocation, g);
  // Room for the worst case in front of the aligned address. For 100 bytes at 64, n is first 128,
  // and then 64 + 128 + 40 = 232 is rounded to 256.
  if (n != 0 && g > 8) n = orzo_tlsf_adjust_size(g + n + 40, allocator->minimum_allocation, g);

  orzo_tlsf__lock(allocator);
  orzo_tlsf_block *block = orzo_tlsf__find_and_take(allocator, n, 0);
  if (!block) {
    orzo_tlsf__unlock(allocator);
    return nullptr;
  }
  uintptr_t start = uintptr_t(orzo_tlsf_user_of(block));
  uintptr_t aligned = (start + g - 1) & ~uintptr_t(g - 1);
  uint64_t gap = aligned - start;
  // A leading gap under 40 bytes cannot stand as a free block, so the address moves on by whole
  // alignments. With g = 16 and a gap of 8, need is 32 and the gap becomes 40.
  if (gap != 0 && gap < 40) {
    uint64_t need = 40 - gap > g ? 40 - gap : g;
    aligned += (need + g - 1) / g * g;
    gap = aligned - start;
  }
  if (gap != 0) {
    // The leading part becomes a free block of its own; the rest starts a
    // new used block at the aligned address.
    uint64_t size_before = orzo_tlsf_local_size(block);
    // The new header lies just below the aligned address, inside the gap, so the aligned address
    // itself is what the caller gets.
    orzo_tlsf_block *rest = orzo_tlsf_block_of((void *)aligned);
    rest->previous_physical = block;
    // The size must be written before the leading block is pushed, because the push sets the
    // previous-free flag in this same word.
    rest->size = size_before - gap;
    rest->allocator = allocator;
    orzo_tlsf_next_physical(rest)->previous_physical = rest;
    // The leading part gives up the space of the new header: a gap of 40 leaves it 40 - kHeader
    // bytes.
    set_local_size(block, gap - kHeader);
    allocator->used_blocks++;  // rest
    orzo_tlsf__push_free_block(allocator, block);
    block = rest;
  }
  orzo_tlsf__unlock(allocator);
  return orzo_tlsf_user_of(block);
}

// Returns 1 when the block was released and 0 for null or a block already marked free. pointer
// must be the user address of a block in this allocator.
int orzo_tlsf_free(orzo_tlsf_allocator *allocator, void *pointer) {
  if (!allocator || !pointer) return 0;
  orzo_tlsf_block *block = orzo_tlsf_block_of(pointer);
  orzo_tlsf__lock(allocator);
  if (block->size & ORZO_TLSF_BLOCK_FREE) {  // freed twice: leave the lists alone
    orzo_tlsf__unlock(allocator);
    return 0;
  }
  // previous_physical is followed only under this flag; for the first block of a pool that word
  // lies outside the pool.
  if (block->size & ORZO_TLSF_PREVIOUS_FREE) {
    orzo_tlsf_block *previous = block->previous_physical;
    // Taken out of its list while its old size still names the right class.
    orzo_tlsf__remove_free_block(allocator, previous);
    allocator->merge_previous(allocator->user_data, previous, block);
    set_local_size(previous, orzo_tlsf_local_size(previous) + orzo_tlsf_local_size(block) + kHeader);
    orzo_tlsf_next_physical(previous)->previous_physical = previous;
    std::memset((void *)block, 0, kHeader);
    allocator->used_blocks--;  // the absorbed block
    // From here on the joined block is the one in hand, so a free follower is absorbed into it too
    // and three neighbours end as one.
    block = previous;
  }
  if (orzo_tlsf_next_physical(block)->size & ORZO_TLSF_BLOCK_FREE) orzo_tlsf__merge_next(allocator, block);
  orzo_tlsf__push_free_block(allocator, block);
  orzo_tlsf__unlock(allocator);
  return 1;
}

// Tries to stay in place and moves only when it must. When it fails to find room, the old block
// and its contents stay valid.
void *orzo_tlsf_reallocate(orzo_tlsf_allocator *allocator, void *pointer, size_t size) {
  if (!allocator) return nullptr;
  if (!pointer) return orzo_tlsf_allocate(allocator, size);
  if (size == 0) {
    orzo_tlsf_free(allocator, pointer);
    return nullptr;
  }
  orzo_tlsf__lock(allocator);
  orzo_tlsf_block *block = orzo_tlsf_block_of(pointer);
  uint64_t current = orzo_tlsf_local_size(block);
  uint64_t want = orzo_tlsf_adjust_size(size, allocator->minimum_allocation, 8);
  if (want >= ORZO_TLSF_SIZE_LIMIT) {
    orzo_tlsf__unlock(allocator);
    return nullptr;
  }
  orzo_tlsf_block *next = orzo_tlsf_next_physical(block);
  // The joined block also gains a header, so this test is slightly strict: 64 bytes with a free
  // follower of 32 serves a request of up to 96 in place.
  if ((next->size & ORZO_TLSF_BLOCK_FREE) && want <= current + orzo_tlsf_local_size(next)) {
    // When shrinking, the follower is left to orzo_tlsf__trim_block, whose tail absorbs it if a
    // split takes place.
    if (want > current) orzo_tlsf__merge_next(allocator, block);
    orzo_tlsf__trim_block(allocator, block, want, 0);
    orzo_tlsf__unlock(allocator);
    return pointer;
  }
  if (want <= current) {
    orzo_tlsf__trim_block(allocator, block, want, 0);
    orzo_tlsf__unlock(allocator);
    return pointer;
  }
  orzo_tlsf_block *moved = orzo_tlsf__find_and_take(allocator, want, 0);
  if (!moved) {
    orzo_tlsf__unlock(allocator);
    return nullptr;
  }
  void *result = orzo_tlsf_user_of(moved);
  // Copies no more than the smaller of the two sizes, so neither block is overrun.
  std::memcpy(result, pointer, current < size ? current : size);
  // The hook sees the old block before it is freed, while its header and extension can still be
  // read.
  allocator->move(allocator->user_data, block, moved);
  orzo_tlsf__unlock(allocator);
  // Called after the unlock because orzo_tlsf_free takes the same lock.
  orzo_tlsf_free(allocator, pointer);
  return result;
}

// ---------------------------------------------------------------------------
// Consistency check

bool orzo__tlsf_check(orzo_tlsf_allocator *allocator) {
  // Walks every free list under the lock, so the caller must not hold it. Used blocks are not
  // visited, and used_blocks and total_pool_bytes are not compared.
  orzo_tlsf__lock(allocator);
  bool ok = true;
  uint64_t bytes = 0;
  uint32_t blocks = 0;
  for (uint32_t f = 0; f < ORZO_TLSF_ROWS && ok; ++f) {
    bool row_used = false;
    for (uint32_t s = 0; s < ORZO_TLSF_COLUMNS && ok; ++s) {
      orzo_tlsf_block *block = allocator->free_lists[f][s];
      bool listed = block != null_block(allocator);
      // A column bit must be set exactly when its list has a block; a stale bit would send the
      // search to an empty list.
      if (listed != (((allocator->second_level_bitmaps[f] >> s) & 1) != 0)) ok = false;
      row_used |= listed;
      orzo_tlsf_block *previous = null_block(allocator);
      for (uint32_t guard = 0; ok && block != null_block(allocator); ++guard) {
        uint32_t bf, bs;
        orzo_tlsf__size_class(class_size(allocator, block), &bf, &bs);
        // The guard ends a list that loops back on itself. The other tests cover list links,
        // flags, size class, the follower's back link and the rule that two free blocks never
        // touch.
        if (guard > 100000000u || block->previous_free != previous || !(block->size & ORZO_TLSF_BLOCK_FREE) ||
            bf != f || bs != s || !(orzo_tlsf_next_physical(block)->size & ORZO_TLSF_PREVIOUS_FREE) ||
            orzo_tlsf_next_physical(block)->previous_physical != block ||
            (orzo_tlsf_next_physical(block)->size & ORZO_TLSF_BLOCK_FREE))
          ok = false;
        bytes += orzo_tlsf_local_size(block);
        blocks++;
        previous = block;
        block = block->next_free;
      }
    }
    if (row_used != (((allocator->first_level_bitmap >> f) & 1) != 0)) ok = false;
  }
  // The totals are complete only when no earlier test has stopped the walk.
  if (ok && (bytes != allocator->free_bytes || blocks != allocator->free_blocks)) ok = false;
  // A change here means that some list operation wrote through the terminator as if it were a real
  // block.
  if (allocator->null_block.previous_free != null_block(allocator) ||
      allocator->null_block.next_free != null_block(allocator))
    ok = false;
  orzo_tlsf__unlock(allocator);
  return ok;
}
