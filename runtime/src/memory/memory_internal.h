// Memory state of the runtime context, shared by the pool front end and the
// context's start and end, and the allocator internals that tests and the
// shutdown walks use.
#pragma once

#include <locale.h>

#include "emberloom/memory.h"

// Block poisoning for AddressSanitizer (EMB_POISON_BLOCKS, set by the build in
// the sanitizer and fuzz trees): block headers and free blocks are poisoned,
// and a block's requested bytes are unpoisoned while it is handed out, so that
// an overrun into a header or a use after free stops the program like one in
// the process heap. The allocator and the heap walks read headers through
// functions marked EMB_NO_ASAN.
#if defined(__SANITIZE_ADDRESS__)
#define EMB__ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EMB__ASAN_BUILD 1
#endif
#endif
#if defined(EMB__ASAN_BUILD) && defined(EMB_POISON_BLOCKS) && EMB_POISON_BLOCKS
#define EMB_POISONING 1
#define EMB_NO_ASAN __attribute__((no_sanitize_address))
#else
#define EMB_POISONING 0
#define EMB_NO_ASAN
#endif

// Whether this build poisons blocks (tests adapt to it).
inline constexpr bool emb_block_poisoning = EMB_POISONING != 0;

// Marks bytes unusable (poison) or usable (unpoison) for AddressSanitizer;
// nothing in builds without poisoning.
void emb__poison_bytes(const void *address, size_t bytes);
void emb__unpoison_bytes(const void *address, size_t bytes);

inline constexpr uint32_t emb_max_pools = 32;
inline constexpr size_t emb_min_first_pool_size = emb_allocator_size + 8;  // 8488

// The memory fields at the head of the runtime context.
struct emb_memory_state {
  uint32_t pool_growth_lock;  // spin lock: 0 free, 1 held; taken before the allocator lock
  uint32_t pool_count;  // at most emb_max_pools
  uint64_t first_pool_size;
  uint8_t pool_full_tip_shown;
  uint64_t pool_sizes[emb_max_pools];
  void *pool_bases[emb_max_pools];  // entry 0: the allocator address + emb_allocator_size
  emb_allocator *allocator;  // lies at the head of the first pool's host block
  emb_allocation_callbacks callbacks;
};

struct emb_runtime_context;

// The one runtime context, null while none exists.
extern emb_runtime_context *emb__context;

// Processor check of emb_InitialiseMemory (replaceable for tests).
extern bool (*emb__processor_supported)();

// The "C" locale, created once and kept: formatting switches the calling
// thread to it, and number parsers pass it to the *_l functions, so that
// numbers never take a process locale's decimal comma. Null only when the C
// library could not create it.
locale_t emb__c_locale();

// Adds a pool big enough for request; called with the pool-growth lock held.
bool emb__add_memory_pool(uint64_t request);

// Shutdown walks, run on one thread after every worker stopped.
// Adds the leftover tagged objects of every pool to counts[type] and frees the
// ones of the types the runtime can free (streams).
void emb__scan_and_free_objects(uint32_t counts[8]);
// Prints the blocks of one pool; base is the address offsets are taken from.
void emb__dump_memory(const void *base, emb_block_header *first_block, bool print_all);
// Name of an object type given as a tag with its low 16 bits cleared.
const char *emb__tag_type_name(uint32_t tag_type);
// The end of emb_EndEmberloom: frees the context block, checks the pools for
// leaks, forgets the context and hands every pool back to the host.
void emb__finish_memory(emb_runtime_context *context);

// ---------------------------------------------------------------------------
// Allocator internals (lock held by the caller).

struct emb_size_class {
  uint32_t first;
  uint32_t second;
};

// The (first, second) class of a search size; sizes of 4 GiB or more are put
// in the top class (callers never search for them).
inline emb_size_class emb__size_class(uint64_t size) {
  if (size < 64) return {0, static_cast<uint32_t>(size >> 3)};
  if (size > emb_max_block_size) return {31, 31};
  uint32_t f = 63u - static_cast<uint32_t>(__builtin_clzll(size));
  uint32_t s = static_cast<uint32_t>((size ^ (1ull << f)) >> (f - 5));
  return {f, s};
}

EMB_NO_ASAN inline uint64_t emb__block_size(const emb_block_header *block) {
  return block->size & ~uint64_t(emb_block_flags);
}
EMB_NO_ASAN inline bool emb__block_is_free(const emb_block_header *block) {
  return (block->size & emb_block_free) != 0;
}
EMB_NO_ASAN inline void *emb__block_payload(emb_block_header *block) {
  return reinterpret_cast<char *>(block) + emb_block_header_size;
}
EMB_NO_ASAN inline emb_block_header *emb__block_from_payload(void *payload) {
  return reinterpret_cast<emb_block_header *>(static_cast<char *>(payload) - emb_block_header_size);
}
EMB_NO_ASAN inline emb_block_header *emb__next_block(emb_block_header *block) {
  return reinterpret_cast<emb_block_header *>(static_cast<char *>(emb__block_payload(block)) + emb__block_size(block));
}
EMB_NO_ASAN inline emb_free_block *emb__free_view(emb_block_header *block) {
  return reinterpret_cast<emb_free_block *>(block);
}
EMB_NO_ASAN inline emb_block_header *emb__null_block(emb_allocator *allocator) { return &allocator->null_block.header; }
// The first block of a pool whose range begins at base (its header starts 8
// bytes before the range).
EMB_NO_ASAN inline emb_block_header *emb__pool_first_block(void *base) {
  return reinterpret_cast<emb_block_header *>(static_cast<char *>(base) - 8);
}

// The lock of the allocator and of pool growth: 0 free, 1 held without
// waiters, higher bits the waiters' state. One waiter spins for a short while,
// the others wait in the kernel until a release wakes them.
void emb__lock_word(uint32_t *word);
void emb__unlock_word(uint32_t *word);

void emb__lock_allocator(emb_allocator *allocator);
void emb__unlock_allocator(emb_allocator *allocator);

// Thread caches (allocator.cpp): every thread keeps the blocks it freed into
// the runtime context's allocator lately, by size class, and serves its next
// allocations from them without the lock. Cached blocks count as used blocks
// until they go back. Enabled when the context is made; ended before its
// leak check. Builds that poison blocks never cache.
inline constexpr uint64_t emb_thread_cache_largest = uint64_t(64) << 10;  // largest cached block
inline constexpr uint64_t emb_thread_cache_bytes = uint64_t(3) << 20;  // bound of one thread's cache
void emb__enable_thread_caches(emb_allocator *allocator);
// Hands every thread's cached blocks back to the free lists, so that the
// counters and a heap walk see them free; caching goes on. No other thread may
// be inside the allocator meanwhile.
void emb__take_back_thread_caches(emb_allocator *allocator);
// The same, then caching ends.
void emb__end_thread_caches(emb_allocator *allocator);
// Blocks of a block size one class of a thread's cache keeps; 0 for sizes
// never cached.
uint32_t emb__thread_cache_limit(uint64_t size);
// Bytes in the calling thread's current cache.
uint64_t emb__thread_cache_bytes();

emb_block_header *emb__find_free_block(emb_allocator *allocator, uint64_t size, uint64_t outside_size);
emb_block_header *emb__fit_block(emb_allocator *allocator, emb_block_header *block, uint64_t size,
                                 uint64_t outside_size);
void emb__merge_next_block(emb_allocator *allocator, emb_block_header *block);
emb_block_header *emb__pop_free_block(emb_allocator *allocator, uint32_t first, uint32_t second);
void emb__push_free_block(emb_allocator *allocator, emb_block_header *block);
void emb__unlink_free_block(emb_allocator *allocator, emb_block_header *block);

// Used blocks of the pool that begins with first_block, its end marker not counted.
uint32_t emb__count_used_blocks(emb_block_header *first_block);
