// Two-level segregated-fit allocator: free lists by size class with two
// bitmaps, immediate merging of free neighbours, aligned allocation and
// reallocation. The same code serves remote allocators, whose blocks describe
// ranges of an outside resource.
//
// Counters: used_blocks counts every used block and end marker, free_blocks
// and free_bytes every free block; each place that creates or absorbs a block
// keeps them exact, so a heap walk can check them.
#include "memory/memory_internal.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <immintrin.h>
#include <linux/futex.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

#if EMB_POISONING
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

// The free-list bodies are inlined into the allocation and free paths.
#define EMB_INLINE inline __attribute__((always_inline))

// ThreadSanitizer builds leave out the prefetch hints that read words written
// under the lock without it (they would be reported).
#if defined(__SANITIZE_THREAD__)
#define EMB__TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define EMB__TSAN_BUILD 1
#endif
#endif

namespace {

EMB_NO_ASAN uint64_t own_block_size(const emb_block_header *block) { return emb__block_size(block); }
void no_merge_next(void *, emb_block_header *, emb_block_header *) {}
void no_merge_previous(void *, emb_block_header *, emb_block_header *) {}
void no_split(void *, emb_block_header *, emb_block_header *, uint64_t) {}
void no_pool_start(void *, void *) {}
void no_move(void *, emb_block_header *, emb_block_header *) {}

// The size a block is classed by; the default callback is inlined.
EMB_NO_ASAN inline uint64_t class_size(const emb_allocator *allocator, const emb_block_header *block) {
  return allocator->size_callback == own_block_size ? emb__block_size(block) : allocator->size_callback(block);
}

EMB_NO_ASAN inline uint64_t extension_of(const emb_allocator *allocator) {
  return allocator->extension_size & ~uint64_t(1);
}

inline uint64_t align_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Lowest set bit at or above position in a 32-bit word, or -1.
inline int lowest_bit_from(uint32_t word, uint32_t position) {
  if (position >= 32) return -1;
  uint32_t masked = word & (~0u << position);
  return masked ? __builtin_ctz(masked) : -1;
}

inline int lowest_bit_from64(uint64_t word, uint32_t position) {
  if (position >= 64) return -1;
  uint64_t masked = word & (~0ull << position);
  return masked ? __builtin_ctzll(masked) : -1;
}

// The allocator lock (below).
inline void lock_word(uint32_t *word);
inline void unlock_word(uint32_t *word);

// The previous-free bit of a block's size word. The block may be in use by
// another thread, whose free reads the word without the lock while the
// block sits in its thread cache: the word is read and written as a whole,
// without a locked instruction (every writer holds the lock).
// The builtins, unlike std::atomic_ref's inlined members, are not checked by
// AddressSanitizer inside these unchecked functions (headers are poisoned).
EMB_NO_ASAN inline void set_previous_free(emb_block_header *block, bool free) {
  const uint64_t size = __atomic_load_n(&block->size, __ATOMIC_RELAXED);
  __atomic_store_n(&block->size, free ? size | emb_block_previous_free : size & ~uint64_t(emb_block_previous_free),
                   __ATOMIC_RELAXED);
}

struct allocator_lock {
  emb_allocator *allocator;
  explicit allocator_lock(emb_allocator *a) : allocator(a) { lock_word(&a->lock); }
  ~allocator_lock() { unlock_word(&allocator->lock); }
  allocator_lock(const allocator_lock &) = delete;
  allocator_lock &operator=(const allocator_lock &) = delete;
};

// Poisoning covers the blocks of local allocators; a remote allocator's
// blocks are bookkeeping records that its owner reads directly.
EMB_NO_ASAN inline bool poisons(const emb_allocator *allocator) {
  return emb_block_poisoning && extension_of(allocator) == 0;
}

EMB_NO_ASAN inline void poison_header(const emb_allocator *allocator, const emb_block_header *block) {
  if (poisons(allocator)) emb__poison_bytes(block, emb_block_header_size);
}

// A block being handed out: its requested bytes become usable.
EMB_NO_ASAN inline void *hand_out(const emb_allocator *allocator, void *payload, size_t size) {
  if (payload && poisons(allocator)) emb__unpoison_bytes(payload, size);
  return payload;
}

// Pools larger than this are poisoned only at their ends when added: their
// untouched middle is poisoned block by block as it is used and freed.
constexpr uint64_t kWholePoolPoisonLimit = uint64_t(256) << 20;
constexpr uint64_t kPoolPoisonHead = uint64_t(1) << 20;

#if EMB_POISONING
// A block in use has its size word poisoned, its free bit clear and a size.
EMB_NO_ASAN bool is_block_in_use(void *pointer) {
  if (reinterpret_cast<uintptr_t>(pointer) & 7) return false;
  auto *size_word = static_cast<char *>(pointer) - 8;
  if (!__asan_address_is_poisoned(size_word)) return false;
  const emb_block_header *block = emb__block_from_payload(pointer);
  return !emb__block_is_free(block) && emb__block_size(block) != 0;
}

[[noreturn]] void report_bad_free(void *pointer) {
  fprintf(stderr, "Emberloom error: emb_Free of %p, which is not a block in use (freed twice, or never allocated).\n",
          pointer);
  __sanitizer_print_stack_trace();
  abort();
}
#endif

}  // namespace

void emb__poison_bytes(const void *address, size_t bytes) {
#if EMB_POISONING
  ASAN_POISON_MEMORY_REGION(address, bytes);
#else
  (void)address;
  (void)bytes;
#endif
}

void emb__unpoison_bytes(const void *address, size_t bytes) {
#if EMB_POISONING
  ASAN_UNPOISON_MEMORY_REGION(address, bytes);
#else
  (void)address;
  (void)bytes;
#endif
}

// Lock word: bit 0 held, bit 1 a waiter spins, bit 2 the spinner asked for
// the lock, bit 3 a sleeper was woken and has not run yet, bits 4 and up the
// number of waiters asleep in the kernel. 0 is free, 1 held without waiters.
//
// One waiter at a time spins; the others sleep until a release wakes them
// (or, as a guard against a lost wake-up, a 2 ms nap ends). While the
// spinner waits, the holder may take the lock
// again, so the allocator's cache lines stay on one core for a stretch of
// operations instead of moving with every call; after kLockPatience cycles
// the spinner asks for the lock, and then only it may take it at the next
// release. So no waiter waits longer than the patience plus the holder's one
// call, and a release makes a system call only to wake the next spinner. A
// spinner whose holder keeps the lock far longer than a call takes (it was
// descheduled) stops spinning and sleeps until the release wakes it.
namespace {

constexpr uint32_t kLockHeld = 1;
constexpr uint32_t kLockSpinner = 2;
constexpr uint32_t kLockAsked = 4;
constexpr uint32_t kLockWoken = 8;
constexpr uint32_t kLockSleeper = 16;
constexpr uint64_t kLockPatience = 40000;  // time-stamp counter cycles, about 15 us
constexpr uint64_t kLockGrace = 400;
constexpr uint64_t kLockPoll = 1000;
constexpr uint64_t kLockSpinLimit = 250000;  // about 100 us

// A sleeper also wakes by itself after kLockNap and checks the word again:
// wake-ups go to the parking word, which other locks may share, so the one
// release meant for this lock must never be the only way out.
constexpr long kLockNapNs = 2000000;  // 2 ms

inline void futex_wait(uint32_t *word, uint32_t expected) {
  const timespec nap{0, kLockNapNs};
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, &nap, nullptr, 0);
}
// Every sleeper of the parking word is woken: a single wake-up could go to a
// sleeper of another lock that shares the word and leave this lock's asleep.
inline void futex_wake_all(uint32_t *word) {
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

// The spinner: reads the word until the lock is free and takes it (true);
// asks for it once its patience ran out. A lock seen free is left to its last
// holder for a moment (kLockGrace cycles), which mostly comes straight back.
// A holder that keeps the lock for kLockSpinLimit cycles has been descheduled
// or works long: then the spinner stops spinning (false) and sleeps too.
bool spin_for_lock(std::atomic_ref<uint32_t> &lock) {
  const uint64_t start = __rdtsc();
  uint64_t free_since = 0;
  for (;;) {
    // The word is read only every kLockPoll cycles: each read pulls the line
    // out of the holder's cache, and the holder writes it twice a call.
    for (const uint64_t until = __rdtsc() + kLockPoll; __rdtsc() < until;) _mm_pause();
    uint32_t seen = lock.load(std::memory_order_relaxed);
    if (!(seen & kLockHeld)) {
      const uint64_t now = __rdtsc();
      if (!free_since) free_since = now;
      if (!(seen & kLockAsked) && now - free_since < kLockGrace) continue;
      if (lock.compare_exchange_weak(seen, (seen | kLockHeld) & ~(kLockSpinner | kLockAsked), std::memory_order_acquire,
                                     std::memory_order_relaxed))
        return true;
    } else {
      free_since = 0;
      const uint64_t spun = __rdtsc() - start;
      if (spun > kLockSpinLimit) {
        lock.fetch_and(~(kLockSpinner | kLockAsked), std::memory_order_relaxed);
        return false;
      }
      if (!(seen & kLockAsked) && spun > kLockPatience) lock.fetch_or(kLockAsked, std::memory_order_relaxed);
    }
  }
}

// Sleepers wait on a parking word of their lock rather than on the lock word,
// which changes with every call; a wake-up bumps the parking word. Locks share
// the parking words by address (a shared word only costs a spurious wake-up).
struct alignas(64) parking_word {
  uint32_t sequence;
};
parking_word parking_words[64];

uint32_t *parking_word_of(const uint32_t *word) {
  const uintptr_t key = reinterpret_cast<uintptr_t>(word);
  return &parking_words[((key >> 6) ^ (key >> 12)) & 63].sequence;
}

// Asleep while any bit of until is set in the word (a spinner; for a spinner
// that gave up, also the holder). Counted first, so that a release after
// this point sees the count; the parking word is read before the lock word,
// so that a wake-up after that read is not missed.
void sleep_until_released(uint32_t *word, uint32_t until) {
  std::atomic_ref<uint32_t> lock(*word);
  uint32_t *parking = parking_word_of(word);
  std::atomic_ref<uint32_t> sequence(*parking);
  lock.fetch_add(kLockSleeper, std::memory_order_seq_cst);
  for (;;) {
    const uint32_t ticket = sequence.load(std::memory_order_seq_cst);
    if (!(lock.load(std::memory_order_seq_cst) & until)) break;
    futex_wait(parking, ticket);
    lock.fetch_and(~kLockWoken, std::memory_order_relaxed);
  }
  // A release between the check above and this point may have counted this
  // sleeper and marked a wake-up in flight for it; the last sleeper to leave
  // clears that mark, else it would stay set with nobody to clear it and the
  // next release would wake no sleeper (they would wait out their nap). A
  // mark cleared for a sleeper that has just arrived costs at most one more
  // wake-up.
  const uint32_t left = lock.fetch_sub(kLockSleeper, std::memory_order_relaxed) - kLockSleeper;
  if (left < kLockSleeper && (left & kLockWoken)) lock.fetch_and(~kLockWoken, std::memory_order_relaxed);
}

void wait_for_lock(uint32_t *word) {
  std::atomic_ref<uint32_t> lock(*word);
  for (;;) {
    uint32_t seen = lock.load(std::memory_order_relaxed);
    if (!(seen & (kLockHeld | kLockAsked))) {
      if (lock.compare_exchange_weak(seen, seen | kLockHeld, std::memory_order_acquire, std::memory_order_relaxed))
        return;
      continue;
    }
    if (!(seen & kLockSpinner)) {
      // Becoming the spinner ends the wake-up in flight, if any: the woken
      // sleeper, when it runs, finds a spinner and sleeps again.
      if (lock.compare_exchange_weak(seen, (seen | kLockSpinner) & ~kLockWoken, std::memory_order_relaxed)) {
        if (spin_for_lock(lock)) return;
        sleep_until_released(word, kLockHeld | kLockSpinner);
      }
      continue;
    }
    sleep_until_released(word, kLockSpinner);
  }
}

}  // namespace

namespace {

// Wakes the sleepers of the word's parking word.
void wake_sleepers(uint32_t *word) {
  uint32_t *parking = parking_word_of(word);
  std::atomic_ref<uint32_t>(*parking).fetch_add(1, std::memory_order_seq_cst);
  futex_wake_all(parking);
}

// A release that found waiters' bits in the word (seen): wakes a sleeper
// when nobody spins and no woken sleeper is on its way.
__attribute__((noinline)) void release_with_waiters(uint32_t *word, uint32_t seen) {
  std::atomic_ref<uint32_t> lock(*word);
  for (;;) {
    const bool wake = seen >= kLockSleeper && !(seen & (kLockSpinner | kLockWoken));
    const uint32_t next = (seen & ~kLockHeld) | (wake ? kLockWoken : 0);
    if (lock.compare_exchange_weak(seen, next, std::memory_order_seq_cst, std::memory_order_relaxed)) {
      if (wake) wake_sleepers(word);
      return;
    }
  }
}

// Takes and releases the lock; without waiters each is one exchange, inlined
// into the allocator's calls.
inline void lock_word(uint32_t *word) {
  std::atomic_ref<uint32_t> lock(*word);
  uint32_t seen = 0;
  if (__builtin_expect(
          lock.compare_exchange_strong(seen, kLockHeld, std::memory_order_acquire, std::memory_order_relaxed), 1))
    return;
  wait_for_lock(word);
}

inline void unlock_word(uint32_t *word) {
  std::atomic_ref<uint32_t> lock(*word);
  uint32_t seen = kLockHeld;
  if (__builtin_expect(lock.compare_exchange_strong(seen, 0, std::memory_order_release, std::memory_order_relaxed), 1))
    return;
  release_with_waiters(word, seen);
}

}  // namespace

void emb__lock_word(uint32_t *word) { lock_word(word); }
void emb__unlock_word(uint32_t *word) { unlock_word(word); }

namespace {}  // namespace

void emb__lock_allocator(emb_allocator *allocator) { lock_word(&allocator->lock); }
void emb__unlock_allocator(emb_allocator *allocator) { unlock_word(&allocator->lock); }

uint64_t emb__adjust_size(uint64_t size, uint64_t minimum, uint64_t alignment) {
  if (size >= emb_size_limit) return emb_size_limit;
  if (alignment > 1) {
    uint64_t remainder = (alignment & (alignment - 1)) == 0 ? size & (alignment - 1) : size % alignment;
    if (remainder) size += alignment - remainder;
  }
  if (size < minimum) size = minimum;
  return size >= emb_size_limit ? emb_size_limit : size;
}

// ---------------------------------------------------------------------------
// Free lists. The bodies are inlined into the allocation and free paths;
// the internal interface calls the same code.

namespace {

// The free-list bodies below keep the next block's previous-free flag unless
// mark_next is false: then the caller knows the flag ends as it was (a block
// taken to be split leaves a free remainder below the next block; a free
// block absorbed into a freed one leaves a free block below its successor),
// and the next block's size word is not read at all.
EMB_NO_ASAN EMB_INLINE emb_block_header *pop_block(emb_allocator *allocator, uint32_t first, uint32_t second,
                                                   bool mark_next = true) {
  emb_block_header *null_block = emb__null_block(allocator);
  emb_block_header *block = allocator->heads[first][second];
  if (block == null_block) return nullptr;

  emb_block_header *next = emb__free_view(block)->next_free;
  allocator->heads[first][second] = next;
  emb__free_view(next)->previous_free = null_block;
  if (next == null_block) {
    allocator->second_level_bitmaps[first] &= ~(1u << second);
    if (allocator->second_level_bitmaps[first] == 0) allocator->first_level_bitmap &= ~(1ull << first);
  }

  block->size &= ~uint64_t(emb_block_free);
  if (mark_next) set_previous_free(emb__next_block(block), false);
  allocator->free_blocks -= 1;
  allocator->free_bytes -= emb__block_size(block);
  allocator->used_blocks += 1;
  return block;
}

EMB_NO_ASAN EMB_INLINE void push_block(emb_allocator *allocator, emb_block_header *block, bool mark_next = true) {
  emb_block_header *null_block = emb__null_block(allocator);
  emb_size_class c = emb__size_class(class_size(allocator, block));
  emb_block_header *head = allocator->heads[c.first][c.second];

  emb_free_block *view = emb__free_view(block);
  view->next_free = head;
  view->previous_free = null_block;
  if (head != null_block) emb__free_view(head)->previous_free = block;
  allocator->heads[c.first][c.second] = block;
  allocator->second_level_bitmaps[c.first] |= 1u << c.second;
  allocator->first_level_bitmap |= 1ull << c.first;

  block->size |= emb_block_free;
  if (mark_next) set_previous_free(emb__next_block(block), true);
  allocator->free_blocks += 1;
  allocator->free_bytes += emb__block_size(block);
  allocator->used_blocks -= 1;
}

EMB_NO_ASAN EMB_INLINE void unlink_block(emb_allocator *allocator, emb_block_header *block, bool mark_next = true) {
  emb_block_header *null_block = emb__null_block(allocator);
  emb_size_class c = emb__size_class(class_size(allocator, block));
  emb_free_block *view = emb__free_view(block);
  emb_block_header *previous = view->previous_free;
  emb_block_header *next = view->next_free;

  emb__free_view(next)->previous_free = previous;
  emb__free_view(previous)->next_free = next;
  if (allocator->heads[c.first][c.second] == block) {
    allocator->heads[c.first][c.second] = next;
    if (next == null_block) {
      allocator->second_level_bitmaps[c.first] &= ~(1u << c.second);
      if (allocator->second_level_bitmaps[c.first] == 0) allocator->first_level_bitmap &= ~(1ull << c.first);
    }
  }
  // The null block's links always point at itself.
  allocator->null_block.previous_free = null_block;
  allocator->null_block.next_free = null_block;

  block->size &= ~uint64_t(emb_block_free);
  if (mark_next) set_previous_free(emb__next_block(block), false);
  allocator->free_blocks -= 1;
  allocator->free_bytes -= emb__block_size(block);
  allocator->used_blocks += 1;
}

// ---------------------------------------------------------------------------
// Blocks.

// taken: the block was just popped with mark_next false, so the next block
// still has its previous-free flag set; it is cleared here only when no
// remainder is split off.
EMB_NO_ASAN EMB_INLINE emb_block_header *fit(emb_allocator *allocator, emb_block_header *block, uint64_t size,
                                             uint64_t outside_size, bool taken = false) {
  uint64_t e = extension_of(allocator);
  uint64_t block_size = emb__block_size(block);
  if (block_size < e || size + e + 32 >= block_size - e) {
    if (taken) set_previous_free(emb__next_block(block), false);
    return block;
  }

  emb_block_header *after = emb__next_block(block);
  auto *remainder = reinterpret_cast<emb_block_header *>(static_cast<char *>(emb__block_payload(block)) + e + size);
  remainder->size = block_size - size - e - emb_block_header_size;
  remainder->physical_previous = block;
  after->physical_previous = remainder;
  block->size = (e + size) | (block->size & emb_block_flags);
  poison_header(allocator, remainder);
  if (allocator->split_callback != no_split) allocator->split_callback(allocator->user, block, remainder, outside_size);
  allocator->used_blocks += 1;  // the remainder exists now; pushing makes it free
  push_block(allocator, remainder, !taken);
  return block;
}

// freeing: the block is being freed, so the absorbed block's successor keeps
// its previous-free flag (the caller pushes without marking).
EMB_NO_ASAN EMB_INLINE void merge_next(emb_allocator *allocator, emb_block_header *block, bool freeing = false) {
  emb_block_header *next = emb__next_block(block);
  unlink_block(allocator, next, !freeing);
  if (allocator->merge_next_callback != no_merge_next) allocator->merge_next_callback(allocator->user, block, next);
  block->size += emb__block_size(next) + emb_block_header_size;
  emb__next_block(block)->physical_previous = block;
  next->physical_previous = nullptr;
  next->size = 0;
  allocator->used_blocks -= 1;  // the absorbed block is gone
}

EMB_NO_ASAN EMB_INLINE emb_block_header *find(emb_allocator *allocator, uint64_t size, uint64_t outside_size) {
  uint64_t c = outside_size ? outside_size : size;
  if (c >= emb_size_limit || size >= emb_size_limit) return nullptr;
  emb_size_class k = emb__size_class(c);

  emb_block_header *head = allocator->heads[k.first][k.second];
  if (head != emb__null_block(allocator) && class_size(allocator, head) >= c)
    return pop_block(allocator, k.first, k.second);

  int second = lowest_bit_from(allocator->second_level_bitmaps[k.first], k.second + 1);
  uint32_t first = k.first;
  if (second < 0) {
    int f = lowest_bit_from64(allocator->first_level_bitmap & 0xFFFFFFFFull, k.first + 1);
    if (f < 0) return nullptr;
    first = static_cast<uint32_t>(f);
    second = __builtin_ctz(allocator->second_level_bitmaps[first]);
  }
  emb_block_header *block = pop_block(allocator, first, static_cast<uint32_t>(second), false);
  return fit(allocator, block, size, outside_size, true);
}

}  // namespace

emb_block_header *emb__pop_free_block(emb_allocator *allocator, uint32_t first, uint32_t second) {
  return pop_block(allocator, first, second);
}
void emb__push_free_block(emb_allocator *allocator, emb_block_header *block) { push_block(allocator, block); }
void emb__unlink_free_block(emb_allocator *allocator, emb_block_header *block) { unlink_block(allocator, block); }
emb_block_header *emb__fit_block(emb_allocator *allocator, emb_block_header *block, uint64_t size,
                                 uint64_t outside_size) {
  return fit(allocator, block, size, outside_size);
}
void emb__merge_next_block(emb_allocator *allocator, emb_block_header *block) { merge_next(allocator, block); }
emb_block_header *emb__find_free_block(emb_allocator *allocator, uint64_t size, uint64_t outside_size) {
  return find(allocator, size, outside_size);
}

// ---------------------------------------------------------------------------
// Freeing and thread caches.

namespace {

// Frees a used block with the lock held: merges it with its free neighbours
// and pushes the result.
EMB_NO_ASAN EMB_INLINE void free_locked(emb_allocator *allocator, emb_block_header *block) {
  if (block->size & emb_block_previous_free) {
    emb_block_header *previous = block->physical_previous;
    unlink_block(allocator, previous);
    if (allocator->merge_previous_callback != no_merge_previous)
      allocator->merge_previous_callback(allocator->user, previous, block);
    previous->size += emb_block_header_size + emb__block_size(block);
    emb__next_block(previous)->physical_previous = previous;
    block->physical_previous = nullptr;
    block->size = 0;
    allocator->used_blocks -= 1;  // the freed block is absorbed
    block = previous;
  }
  const bool next_free = emb__block_is_free(emb__next_block(block));
  if (next_free) merge_next(allocator, block, true);
  push_block(allocator, block, !next_free);
}

// Thread caches of the runtime context's allocator. Every thread keeps the
// blocks it freed lately in a cache of its own, one list per size class (per
// four classes from 512 bytes, see cache_bin), and serves its next
// allocations of those classes from it, so that the common free followed by
// an allocation takes no lock. A cached block stays a used
// block to the heap (its header is not touched): its first two payload words
// hold the list link and its size, and the counters count it as used until
// it is handed back.
//
// Each cache is bounded: a bin holds at most emb__thread_cache_limit(size)
// blocks and the whole cache at most emb_thread_cache_bytes bytes. A free into
// a full bin hands the older half of that bin back in one pass of the lock;
// a free past the byte bound hands back the older halves of the bins, the
// largest first, down to three quarters of the bound. An allocation that
// misses its bin takes a few more blocks of its class in the same pass of the
// lock; one that finds no room in the free lists hands the thread's cache
// back before the caller grows the pools.
//
// Every cache is registered, so that the scan before the context's end and
// the end itself take back every live thread's cached blocks; a thread's
// exit hands its own back. A cache belongs to one context: the epoch changes
// whenever caches are enabled, taken back or ended, and a thread whose epoch is
// stale starts an empty cache (its old blocks went back already). Builds that
// poison blocks never cache: a cached block could not be told from a used one
// at a second free.

// The cache's list index of a block or request size (16 to
// emb_thread_cache_largest bytes). Below 512 bytes it is the size class
// flattened (bins 0 to kFineBins - 1): those classes are at most eight bytes
// wide, so that every block of such a class (block sizes are multiples of 8)
// has the class's size. From 512 bytes on a bin spans an eighth of its power
// of two, four size classes: a thread frees and allocates these sizes far
// less often than small ones, and a few wide bins that keep many blocks each
// meet a run of frees or of allocations of one width with room or with a
// block far more often than many narrow bins that keep a few.
constexpr uint32_t kFineBins = 128;
EMB_INLINE uint32_t cache_bin(uint64_t size) {
  if (size < 64) return static_cast<uint32_t>(size >> 3);
  const uint32_t f = 63u - static_cast<uint32_t>(__builtin_clzll(size));
  const uint64_t below = size ^ (uint64_t(1) << f);
  if (f < 9) return (f - 5) * 32 + static_cast<uint32_t>(below >> (f - 5));
  return kFineBins + (f - 9) * 8 + static_cast<uint32_t>(below >> (f - 3));
}

// How many bins past its own a request may take a block from: kCacheReach
// narrow classes below 512 bytes (up to the first wide bin), the next wide
// bin from there: from 512 bytes a block handed out is at most a quarter
// larger than asked for.
constexpr uint32_t kCacheReach = 4;
EMB_INLINE uint32_t last_reached_bin(uint32_t bin) {
  if (bin >= kFineBins) return bin + 1;
  return bin + kCacheReach < kFineBins ? bin + kCacheReach : kFineBins;
}

// The bins up to the largest cached size, and the one wide bin past it.
constexpr uint32_t kCacheBins = kFineBins + (16 - 9) * 8 + 1 + 1;
static_assert(emb_thread_cache_largest == uint64_t(64) << 10, "kCacheBins follows the largest cached size");

// Blocks a bin keeps: by its power of two, below 512 bytes (bin / 32), and
// from 512 bytes (one entry per power of two from 2^9).
constexpr uint8_t kFineLimits[4] = {32, 32, 32, 16};
constexpr uint8_t kWideLimits[8] = {64, 32, 32, 8, 4, 4, 4, 4};

EMB_INLINE uint32_t bin_limit(uint32_t bin) {
  return bin < kFineBins ? kFineLimits[bin >> 5] : kWideLimits[(bin - kFineBins) >> 3];
}

struct cached_block {
  cached_block *next;
  uint64_t size;  // the block's size
};

struct thread_cache {
  emb_allocator *allocator;  // null while the thread has no current cache
  uint64_t epoch;
  uint64_t bytes;  // of the cached blocks
  thread_cache *previous, *next;  // registry links
  cached_block *heads[kCacheBins];
  uint8_t counts[kCacheBins];
};

// Trivially constructed and destroyed, so that it is reached without a guard;
// the exit of a thread that ever cached is seen through cache_owner.
thread_local thread_cache t_cache;

std::atomic<emb_allocator *> g_caching_allocator{nullptr};
std::atomic<uint64_t> g_cache_epoch{1};
std::mutex g_registry_lock;  // taken before the allocator lock
thread_cache *g_registry = nullptr;  // caches of the current epoch

EMB_NO_ASAN inline emb_block_header *cached_header(cached_block *cached) { return emb__block_from_payload(cached); }

// Whether allocator is the one whose frees are cached.
EMB_NO_ASAN inline bool caches(const emb_allocator *allocator) {
  return !emb_block_poisoning && allocator == g_caching_allocator.load(std::memory_order_relaxed);
}

// Whether the thread's cache serves allocator now.
EMB_INLINE bool cache_current(const thread_cache &cache, const emb_allocator *allocator) {
  return cache.allocator == allocator && cache.epoch == g_cache_epoch.load(std::memory_order_relaxed);
}

// With the lock held: frees the blocks of a list.
EMB_NO_ASAN void free_cached_list(emb_allocator *allocator, cached_block *cached) {
  while (cached) {
    cached_block *next = cached->next;
    free_locked(allocator, cached_header(cached));
    cached = next;
  }
}

// With the lock held: every block of the cache goes back.
EMB_NO_ASAN void hand_back_all(thread_cache &cache) {
  for (uint32_t bin = 0; bin < kCacheBins; ++bin) {
    if (!cache.heads[bin]) continue;
    free_cached_list(cache.allocator, cache.heads[bin]);
    cache.heads[bin] = nullptr;
    cache.counts[bin] = 0;
  }
  cache.bytes = 0;
}

// With the lock held: the older half of a class goes back (the list is newest
// first), the newer half stays.
EMB_NO_ASAN void hand_back_older_half(thread_cache &cache, uint32_t bin) {
  const uint32_t kept = cache.counts[bin] / 2;
  cached_block **link = &cache.heads[bin];
  for (uint32_t i = 0; i < kept; ++i) link = &(*link)->next;
  for (cached_block *given = *link; given; given = given->next) cache.bytes -= given->size;
  free_cached_list(cache.allocator, *link);
  *link = nullptr;
  cache.counts[bin] = static_cast<uint8_t>(kept);
}

// With the lock held: the calling thread's cached blocks go back.
EMB_NO_ASAN inline void hand_back_own(emb_allocator *allocator) {
  thread_cache &cache = t_cache;
  if (cache_current(cache, allocator) && cache.bytes) hand_back_all(cache);
}

void unregister(thread_cache &cache) {
  if (cache.previous)
    cache.previous->next = cache.next;
  else if (g_registry == &cache)
    g_registry = cache.next;
  if (cache.next) cache.next->previous = cache.previous;
  cache.previous = cache.next = nullptr;
}

// Hands the thread's cache back when the thread ends.
struct cache_owner {
  ~cache_owner() {
    std::lock_guard<std::mutex> hold(g_registry_lock);
    thread_cache &cache = t_cache;
    if (!cache.allocator) return;
    if (cache_current(cache, cache.allocator)) {
      lock_word(&cache.allocator->lock);
      hand_back_all(cache);
      unlock_word(&cache.allocator->lock);
      unregister(cache);
    }
    cache.allocator = nullptr;
  }
};
thread_local cache_owner t_cache_owner;

// Starts an empty cache of allocator for the calling thread; false when the
// allocator does not cache.
bool start_cache(emb_allocator *allocator) {
  if (emb_block_poisoning) return false;
  std::lock_guard<std::mutex> hold(g_registry_lock);
  if (g_caching_allocator.load(std::memory_order_relaxed) != allocator) return false;
  thread_cache &cache = t_cache;
  // A cache of the current epoch is registered; a stale one is not any more.
  if (cache_current(cache, cache.allocator)) unregister(cache);
  (void)&t_cache_owner;  // the thread's end now hands the cache back
  memset(&cache, 0, sizeof cache);
  cache.allocator = allocator;
  cache.epoch = g_cache_epoch.load(std::memory_order_relaxed);
  cache.next = g_registry;
  if (g_registry) g_registry->previous = &cache;
  g_registry = &cache;
  return true;
}

// With the registry lock and the allocator lock held: every registered cache
// goes back and the epoch moves on. No other thread may be inside the
// allocator.
EMB_NO_ASAN void take_back_registered(emb_allocator *allocator) {
  for (thread_cache *cache = g_registry; cache;) {
    thread_cache *next = cache->next;
    if (cache->allocator == allocator) hand_back_all(*cache);
    cache->previous = cache->next = nullptr;
    cache = next;
  }
  g_registry = nullptr;
  g_cache_epoch.fetch_add(1, std::memory_order_relaxed);
}

// Takes a cached block of at least size bytes (a request size of at most
// emb_thread_cache_largest) out of the cache: the newest of its bin; when
// that one is too small or the bin empty, the first large enough of the next
// kWideLook - 1 newest of a wide bin, or else the newest of the first
// non-empty bin of those it reaches (every block there is large enough).
// Null when none has one.
constexpr uint32_t kWideLook = 4;
EMB_NO_ASAN __attribute__((noinline)) void *take_cached_further(thread_cache &cache, uint32_t bin, uint64_t size) {
  cached_block *cached = cache.heads[bin];
  if (cached && bin >= kFineBins) {
    // The next few newest of a wide bin.
    cached_block **link = &cached->next;
    for (uint32_t looked = 1; *link && looked < kWideLook; ++looked, link = &(*link)->next) {
      cached_block *older = *link;
      if (older->size < size) continue;
      *link = older->next;
      cache.counts[bin] -= 1;
      cache.bytes -= older->size;
      return older;
    }
  }
  const uint32_t last = last_reached_bin(bin);
  do {
    if (++bin > last) return nullptr;
    cached = cache.heads[bin];
  } while (!cached);
  cache.heads[bin] = cached->next;
  cache.counts[bin] -= 1;
  cache.bytes -= cached->size;
  return cached;
}

EMB_NO_ASAN EMB_INLINE void *take_cached(thread_cache &cache, uint64_t size) {
  const uint32_t bin = cache_bin(size);
  cached_block *cached = cache.heads[bin];
  if (__builtin_expect(!cached || cached->size < size, 0)) return take_cached_further(cache, bin, size);
  cache.heads[bin] = cached->next;
  cache.counts[bin] -= 1;
  cache.bytes -= cached->size;
  return cached;
}

// Makes room for a block of size bytes in the class bin: hands back the
// largest classes when the block would pass the byte bound, and half the
// class when it is full.
EMB_NO_ASAN __attribute__((noinline)) void make_room(thread_cache &cache, uint32_t bin, uint64_t size) {
  emb_allocator *allocator = cache.allocator;
  lock_word(&allocator->lock);
  // Past the byte bound the older halves of the bins go back, the largest
  // first, down to three quarters of the bound: few blocks give many bytes,
  // and the lock is held briefly. Every bin keeps its newer half, so that
  // the thread's next allocations of the large sizes still find blocks.
  if (cache.bytes + size > emb_thread_cache_bytes) {
    const uint64_t target = emb_thread_cache_bytes / 4 * 3;
    while (cache.bytes && cache.bytes + size > target)
      for (uint32_t b = kCacheBins; b-- > 0 && cache.bytes + size > target;)
        if (cache.heads[b]) hand_back_older_half(cache, b);
  }
  if (cache.counts[bin] >= bin_limit(bin)) hand_back_older_half(cache, bin);
  unlock_word(&allocator->lock);
}

// Keeps a freed block in the cache when its class has room and the byte
// bound allows; false otherwise (nothing is done then).
EMB_NO_ASAN EMB_INLINE bool cache_block_at_once(thread_cache &cache, emb_block_header *block) {
  // Read without the lock: a neighbour's free may change the flag bits.
  const uint64_t size = __atomic_load_n(&block->size, __ATOMIC_RELAXED) & ~uint64_t(emb_block_flags);
  if (size > emb_thread_cache_largest) return false;
  const uint32_t bin = cache_bin(size);
  if (cache.counts[bin] >= bin_limit(bin) || cache.bytes + size > emb_thread_cache_bytes) return false;
  auto *cached = static_cast<cached_block *>(emb__block_payload(block));
  cached->next = cache.heads[bin];
  cached->size = size;
  cache.heads[bin] = cached;
  cache.counts[bin] += 1;
  cache.bytes += size;
  return true;
}

// Keeps a freed block (of allocator, whose cache the thread has) in the
// cache, making room for it first where needed; false when it is too large
// for the cache.
EMB_NO_ASAN EMB_INLINE bool cache_block(thread_cache &cache, emb_block_header *block) {
  if (cache_block_at_once(cache, block)) return true;
  // Read without the lock: a neighbour's free may change the flag bits.
  const uint64_t size = __atomic_load_n(&block->size, __ATOMIC_RELAXED) & ~uint64_t(emb_block_flags);
  if (size > emb_thread_cache_largest) return false;
  make_room(cache, cache_bin(size), size);
  return cache_block_at_once(cache, block);
}

// With the lock held, after a request of size bytes missed the cache: a
// few more blocks of its class go into the cache, a quarter of what the
// class keeps, so that the next requests of the class do not take the lock
// one by one. Nothing when the cache is not the allocator's or past half its
// byte bound, or when the free lists have no block at hand.
EMB_NO_ASAN void refill(emb_allocator *allocator, thread_cache &cache, uint64_t size) {
  if (!cache_current(cache, allocator)) return;
  uint32_t count = bin_limit(cache_bin(size)) / 4;
  if (cache.bytes + count * size > emb_thread_cache_bytes / 2) return;
  for (; count; --count) {
    emb_block_header *block = find(allocator, size, 0);
    if (!block) return;
    // A block found unsplit may belong to a larger class.
    const uint64_t found = emb__block_size(block);
    const uint32_t at = cache_bin(found);
    if (found > emb_thread_cache_largest || cache.counts[at] >= bin_limit(at)) {
      free_locked(allocator, block);
      return;
    }
    auto *cached = static_cast<cached_block *>(emb__block_payload(block));
    cached->next = cache.heads[at];
    cached->size = found;
    cache.heads[at] = cached;
    cache.counts[at] += 1;
    cache.bytes += found;
  }
}

}  // namespace

uint32_t emb__thread_cache_limit(uint64_t size) {
  if (size < 16 || size > emb_thread_cache_largest) return 0;
  return bin_limit(cache_bin(size));
}

void emb__enable_thread_caches(emb_allocator *allocator) {
  std::lock_guard<std::mutex> hold(g_registry_lock);
  g_registry = nullptr;  // caches of an earlier context are stale
  g_cache_epoch.fetch_add(1, std::memory_order_relaxed);
  g_caching_allocator.store(allocator, std::memory_order_relaxed);
}

void emb__take_back_thread_caches(emb_allocator *allocator) {
  std::lock_guard<std::mutex> hold(g_registry_lock);
  if (g_caching_allocator.load(std::memory_order_relaxed) != allocator) return;
  lock_word(&allocator->lock);
  take_back_registered(allocator);
  unlock_word(&allocator->lock);
}

void emb__end_thread_caches(emb_allocator *allocator) {
  std::lock_guard<std::mutex> hold(g_registry_lock);
  if (g_caching_allocator.load(std::memory_order_relaxed) != allocator) return;
  lock_word(&allocator->lock);
  take_back_registered(allocator);
  unlock_word(&allocator->lock);
  g_caching_allocator.store(nullptr, std::memory_order_relaxed);
}

uint64_t emb__thread_cache_bytes() {
  const thread_cache &cache = t_cache;
  return cache.allocator && cache.epoch == g_cache_epoch.load(std::memory_order_relaxed) ? cache.bytes : 0;
}

// ---------------------------------------------------------------------------
// Interface.

EMB_NO_ASAN emb_allocator *emb_InitialiseAllocator(void *memory) {
  if (!memory) {
    emb_PrintMessage(
        "Emberloom error: Allocator: the memory pointer passed in to the initialiser was NULL, did it allocate "
        "properly?");
    return nullptr;
  }
  auto *allocator = static_cast<emb_allocator *>(memory);
  memset(allocator, 0, sizeof *allocator);
  emb_block_header *null_block = emb__null_block(allocator);
  allocator->null_block.previous_free = null_block;
  allocator->null_block.next_free = null_block;
  for (auto &row : allocator->heads)
    for (auto &head : row) head = null_block;
  allocator->size_callback = own_block_size;
  allocator->merge_next_callback = no_merge_next;
  allocator->merge_previous_callback = no_merge_previous;
  allocator->split_callback = no_split;
  allocator->pool_start_callback = no_pool_start;
  allocator->move_callback = no_move;
  allocator->extension_size = 0;
  allocator->granularity = 16;
  return allocator;
}

EMB_NO_ASAN void *emb_AddPool(emb_allocator *allocator, void *memory, size_t bytes) {
  if (!allocator || !memory) return nullptr;
  // Headers are 8-byte words: start the pool on an 8-byte boundary.
  uintptr_t start = align_up(reinterpret_cast<uintptr_t>(memory), 8);
  uintptr_t skipped = start - reinterpret_cast<uintptr_t>(memory);
  if (bytes < skipped + 24) return nullptr;
  uint64_t usable = (static_cast<uint64_t>(bytes - skipped) - 24) & ~uint64_t(7);
  if (usable > emb_max_block_size) usable = emb_max_block_size;
  // A free block keeps its list links (after the extension) in its payload.
  if (usable < 16 + extension_of(allocator)) return nullptr;

  allocator_lock hold(allocator);
  emb_block_header *block = emb__pool_first_block(reinterpret_cast<void *>(start));
  block->size = usable;
  emb_block_header *end = emb__next_block(block);
  end->physical_previous = block;
  end->size = 0;
  allocator->pool_bytes += usable;
  allocator->used_blocks += 2;  // the end marker, and the block until it is pushed
  push_block(allocator, block);
  if (poisons(allocator)) {
    // From the first block's size word (its physical-previous word lies below
    // the range) to the end marker's end.
    if (usable <= kWholePoolPoisonLimit) {
      emb__poison_bytes(&block->size, usable + 24);
    } else {
      emb__poison_bytes(&block->size, kPoolPoisonHead);
      emb__poison_bytes(end, emb_block_header_size);
    }
  }
  return memory;
}

namespace {

// The block an allocation of size bytes will most likely take, asked for
// before the lock is taken: the head of its class or of the next non-empty
// class, as the search picks them, read without the lock (they may change
// until it is held). A hint only; not in ThreadSanitizer builds, where the
// unlocked reads of words written under the lock would be reported.
EMB_NO_ASAN inline void prefetch_candidate(emb_allocator *allocator, uint64_t size) {
#if !defined(EMB__TSAN_BUILD)
  const emb_size_class k = emb__size_class(size);
  const uint32_t second_bits =
      __atomic_load_n(&allocator->second_level_bitmaps[k.first], __ATOMIC_RELAXED) & (~0u << k.second);
  uint32_t first = k.first, second;
  if (second_bits) {
    second = __builtin_ctz(second_bits);
  } else {
    const uint64_t first_bits =
        __atomic_load_n(&allocator->first_level_bitmap, __ATOMIC_RELAXED) & 0xFFFFFFFFull & (~0ull << (k.first + 1));
    if (!first_bits || k.first >= 31) return;
    first = __builtin_ctzll(first_bits);
    const uint32_t bits = __atomic_load_n(&allocator->second_level_bitmaps[first], __ATOMIC_RELAXED);
    if (!bits) return;
    second = __builtin_ctz(bits);
  }
  __builtin_prefetch(__atomic_load_n(&allocator->heads[first][second], __ATOMIC_RELAXED), 1);
#else
  (void)allocator;
  (void)size;
#endif
}

}  // namespace

namespace {

// The search size of a request: a multiple of 8, at least 16.
EMB_INLINE uint64_t request_size(size_t size) {
  return size <= 16 ? 16 : (static_cast<uint64_t>(size) + 7) & ~uint64_t(7);
}

// An allocation of the caching allocator that its thread's cache could not
// serve.
EMB_NO_ASAN __attribute__((noinline)) void *allocate_uncached(emb_allocator *allocator, uint64_t adjusted) {
  prefetch_candidate(allocator, adjusted);
  allocator_lock hold(allocator);
  emb_block_header *block = find(allocator, adjusted, 0);
  if (!block) {
    // Before the caller grows the pools: the cached blocks may merge into room.
    hand_back_own(allocator);
    block = find(allocator, adjusted, 0);
  }
  if (block && adjusted <= emb_thread_cache_largest) refill(allocator, t_cache, adjusted);
  return block ? emb__block_payload(block) : nullptr;
}

}  // namespace

namespace {

// The allocations the thread's cache does not serve.
EMB_NO_ASAN __attribute__((noinline)) void *allocate_locked(emb_allocator *allocator, size_t size,
                                                            uint64_t outside_size) {
  uint64_t adjusted = emb__adjust_size(size, 16, 8);
  if (adjusted >= emb_size_limit) return nullptr;
  if (outside_size == 0 && caches(allocator)) return allocate_uncached(allocator, adjusted);
  allocator_lock hold(allocator);
  emb_block_header *block = find(allocator, adjusted, outside_size);
  return block ? hand_out(allocator, emb__block_payload(block), size) : nullptr;
}

}  // namespace

EMB_NO_ASAN void *emb__allocate(emb_allocator *allocator, size_t size, uint64_t outside_size) {
  if (!allocator) return nullptr;
  thread_cache &cache = t_cache;
  if (cache_current(cache, allocator) && outside_size == 0) {
    const uint64_t adjusted = request_size(size);
    if (adjusted <= emb_thread_cache_largest)
      if (void *cached = take_cached(cache, adjusted)) return cached;
  }
  return allocate_locked(allocator, size, outside_size);
}

EMB_NO_ASAN void *emb_AllocateAligned(emb_allocator *allocator, size_t size, size_t alignment) {
  if (!allocator) return nullptr;
  // Block sizes stay multiples of 8 whatever the alignment asked for.
  if (alignment < 8) alignment = 8;
  if (alignment & (alignment - 1)) return nullptr;  // not a power of two
  if (size >= emb_size_limit || alignment >= emb_size_limit) return nullptr;

  uint64_t need = emb__adjust_size(size, allocator->granularity, alignment);
  if (alignment > 8) need = emb__adjust_size(need + alignment + 32, allocator->granularity, alignment);
  if (need >= emb_size_limit) return nullptr;

  allocator_lock hold(allocator);
  emb_block_header *block = find(allocator, need, 0);
  if (!block) {
    hand_back_own(allocator);
    block = find(allocator, need, 0);
  }
  if (!block) return nullptr;

  uintptr_t payload = reinterpret_cast<uintptr_t>(emb__block_payload(block));
  uintptr_t aligned = align_up(payload, alignment);
  uintptr_t gap = aligned - payload;
  if (gap > 0 && gap < 32) {
    uintptr_t step = alignment > 32 - gap ? alignment : 32 - gap;
    aligned = align_up(aligned + step, alignment);
    gap = aligned - payload;
  }
  if (gap) {
    // The leading gap becomes a free block of its own.
    emb_block_header *after = emb__next_block(block);
    uint64_t old_size = emb__block_size(block);
    auto *moved = reinterpret_cast<emb_block_header *>(aligned - emb_block_header_size);
    moved->size = old_size - gap;
    moved->physical_previous = block;
    after->physical_previous = moved;
    block->size = (gap - emb_block_header_size) | (block->size & emb_block_flags);
    poison_header(allocator, moved);
    allocator->used_blocks += 1;
    push_block(allocator, block);
  }
  return hand_out(allocator, reinterpret_cast<void *>(aligned), size);
}

namespace {

// The headers a free reads and writes besides the block's own: the next
// block's and, when the block below is free, that one's. Asked for before the
// lock is taken, so that their fetches overlap the exchange that takes it. A
// hint only: the words may change until the lock is held (the size word's
// flags through neighbours' calls, which write it as a whole).
EMB_NO_ASAN inline void prefetch_neighbours(emb_block_header *block) {
  const uint64_t size = __atomic_load_n(&block->size, __ATOMIC_RELAXED);
  __builtin_prefetch(reinterpret_cast<char *>(block) + emb_block_header_size + (size & ~uint64_t(emb_block_flags)), 1);
#if !defined(EMB__TSAN_BUILD)
  // The physical-previous word is written under the lock as a plain word.
  if (size & emb_block_previous_free)
    __builtin_prefetch(__atomic_load_n(&block->physical_previous, __ATOMIC_RELAXED), 1);
#endif
}

}  // namespace

namespace {

// The frees the thread's cache does not take at once: the first of a thread,
// those into a full class or past the byte bound, blocks too large to cache
// and the frees of allocators that do not cache.
EMB_NO_ASAN __attribute__((noinline)) void free_slow(emb_allocator *allocator, void *pointer) {
  emb_block_header *block = emb__block_from_payload(pointer);
  thread_cache &cache = t_cache;
  if (cache_current(cache, allocator) || (caches(allocator) && start_cache(allocator))) {
    if (cache_block(cache, block)) return;
    prefetch_neighbours(block);
    allocator_lock hold(allocator);
    free_locked(allocator, block);
    return;
  }
  // The caller's block header is fetched while the lock is taken; nothing
  // of it is read before the lock is held.
  __builtin_prefetch(block, 1);
  allocator_lock hold(allocator);
#if EMB_POISONING
  if (poisons(allocator)) {
    if (!is_block_in_use(pointer)) report_bad_free(pointer);
    emb__poison_bytes(pointer, emb__block_size(block));
  }
#endif
  free_locked(allocator, block);
}

}  // namespace

EMB_NO_ASAN int emb_Free(emb_allocator *allocator, void *pointer) {
  if (!pointer || !allocator) return 0;
  thread_cache &cache = t_cache;
  if (cache_current(cache, allocator) && cache_block_at_once(cache, emb__block_from_payload(pointer))) return 1;
  free_slow(allocator, pointer);
  return 1;
}

namespace {

// Trims a used block to wanted bytes where it can; size bytes stay usable.
EMB_NO_ASAN void resize_in_place(emb_allocator *allocator, emb_block_header *block, uint64_t wanted, size_t size) {
  void *payload = emb__block_payload(block);
  if (poisons(allocator)) emb__poison_bytes(payload, emb__block_size(block));
  fit(allocator, block, wanted, 0);
  hand_out(allocator, payload, size);
}

}  // namespace

EMB_NO_ASAN void *emb_Reallocate(emb_allocator *allocator, void *pointer, size_t size) {
  if (!allocator) return nullptr;
  if (!pointer) return emb__allocate(allocator, size, 0);
  if (size == 0) {
    emb_Free(allocator, pointer);
    return nullptr;
  }
  if (size >= emb_size_limit) return nullptr;

  lock_word(&allocator->lock);
  emb_block_header *block = emb__block_from_payload(pointer);
  uint64_t current = emb__block_size(block);
  uint64_t wanted = emb__adjust_size(size, allocator->granularity, 8);
  emb_block_header *next = emb__next_block(block);

  if (emb__block_is_free(next) && wanted <= current + emb__block_size(next)) {
    // Take the free successor in (also when shrinking, so that the trimmed
    // tail and the successor become one free block), then trim to size.
    merge_next(allocator, block);
    resize_in_place(allocator, block, wanted, size);
    unlock_word(&allocator->lock);
    return pointer;
  }
  if (wanted <= current) {
    resize_in_place(allocator, block, wanted, size);
    unlock_word(&allocator->lock);
    return pointer;
  }

  emb_block_header *fresh = find(allocator, wanted, 0);
  if (!fresh) {
    hand_back_own(allocator);
    fresh = find(allocator, wanted, 0);
  }
  if (!fresh) {
    unlock_word(&allocator->lock);
    return nullptr;
  }
  void *destination = hand_out(allocator, emb__block_payload(fresh), size);
  // The whole old payload is copied from, whatever part of it was asked for.
  if (poisons(allocator)) emb__unpoison_bytes(pointer, current);
  memcpy(destination, pointer, current < size ? current : size);
  allocator->move_callback(allocator->user, block, fresh);
  unlock_word(&allocator->lock);
  emb_Free(allocator, pointer);
  return destination;
}

EMB_NO_ASAN int emb_SafeMemset(void *block, void *destination, int value, size_t count) {
  if (!block || !destination) return 0;
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  uintptr_t end = start + emb__block_size(emb__block_from_payload(block));
  uintptr_t first = reinterpret_cast<uintptr_t>(destination);
  if (first < start || first > end || count > end - first) return 0;
  // The whole block is the caller's to fill, past the bytes it asked for too.
  emb__unpoison_bytes(destination, count);
  memset(destination, value, count);
  return 1;
}

EMB_NO_ASAN uint32_t emb__count_used_blocks(emb_block_header *first_block) {
  uint32_t used = 0;
  for (emb_block_header *block = first_block; emb__block_size(block) != 0; block = emb__next_block(block))
    if (!emb__block_is_free(block)) used += 1;
  return used;
}
