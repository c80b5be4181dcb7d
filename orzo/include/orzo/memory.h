// Orzo: the CPU allocator of the rendering library and the two containers
// built on it.
//
// orzo_tlsf_allocator is a two-level segregated-fit allocator over pools of
// memory that its owner hands it. Allocation and free are O(1): two bit scans
// find a free list and no list is walked. Every block, used or free, starts
// with a 24-byte header (orzo_tlsf_block) followed by its user area; the next
// block of the pool starts where the user area ends. A pool costs 40 bytes:
// its first block's header starts one word before the region (so only its
// size and owner words lie inside it) and a 24-byte sentinel of size 0 closes
// it.
//
//   alignas(16) static unsigned char memory[1 << 20];
//   orzo_tlsf_allocator *allocator = orzo_tlsf_create(memory, sizeof memory);
//   void *p = orzo_tlsf_allocate(allocator, 100);
//   p = orzo_tlsf_reallocate(allocator, p, 400);   // null on failure, p intact
//   orzo_tlsf_free(allocator, p);
//
// Remote mode. The same allocator can manage memory it never touches (ranges
// of a GPU memory pool): each range is a small local proxy block whose user
// area holds the two free-list words and then the caller's record for the
// range, the extension (orzo_tlsf_allocator::extension_size bytes, starting
// with the remote size and the remote offset). The block_size callback then
// returns the remote size, so size classes and fits follow GPU sizes, and the
// merge, split, add_pool and move callbacks keep the extensions in step with
// the physical layout of the proxies.
//
// Exhaustion is never reported here: operations return null and the caller
// decides. The library's allocation sites grow the owner's allocator by one
// pool and try once more (orzo__allocate_with_growth).
//
// Threads: every public operation takes the allocator's spin lock; callbacks
// run under it and must not call back into the same allocator.
// orzo_linear_arena and orzo_bucket_array are not locked: each belongs to one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct orzo_tlsf_allocator;
struct orzo_device;

// ---------------------------------------------------------------------------
// Blocks

enum : uint64_t {
  ORZO_TLSF_BLOCK_FREE = 1,  // this block is free
  ORZO_TLSF_PREVIOUS_FREE = 2,  // the block physically before it is free
  ORZO_TLSF_BLOCK_FLAGS = 3,
};

inline constexpr size_t ORZO_TLSF_HEADER_SIZE = 24;  // bytes in front of every user area
inline constexpr size_t ORZO_TLSF_POOL_OVERHEAD = 40;  // bytes a pool loses to headers
inline constexpr size_t ORZO_TLSF_MINIMUM_BLOCK = 16;  // smallest user area (room for the links)
inline constexpr uint64_t ORZO_TLSF_SIZE_LIMIT = 1ull << 32;  // requests this large or larger fail

// A block header. The last two words are the first 16 bytes of the user area
// and hold meaning only while the block is free.
struct orzo_tlsf_block {
  orzo_tlsf_block *previous_physical;  // header of the block directly before it
  uint64_t size;  // user-area bytes | ORZO_TLSF_BLOCK_FREE | ORZO_TLSF_PREVIOUS_FREE
  orzo_tlsf_allocator *allocator;  // owner, written when the block is taken
  orzo_tlsf_block *previous_free;  // free-list links (user area of a free block)
  orzo_tlsf_block *next_free;
};

// The header of a user pointer and back.
inline orzo_tlsf_block *orzo_tlsf_block_of(const void *user) {
  return (orzo_tlsf_block *)((char *)user - ORZO_TLSF_HEADER_SIZE);
}
inline void *orzo_tlsf_user_of(const orzo_tlsf_block *block) { return (char *)block + ORZO_TLSF_HEADER_SIZE; }
// User-area bytes of a block (the size word without its flags).
inline uint64_t orzo_tlsf_local_size(const orzo_tlsf_block *block) {
  return block->size & ~uint64_t(ORZO_TLSF_BLOCK_FLAGS);
}
// The block physically after a block.
inline orzo_tlsf_block *orzo_tlsf_next_physical(const orzo_tlsf_block *block) {
  return (orzo_tlsf_block *)((char *)block + ORZO_TLSF_HEADER_SIZE + orzo_tlsf_local_size(block));
}
// The first block of a pool added at memory (its header starts one word before
// the region). Walk with orzo_tlsf_next_physical until a block of size word 0
// (the sentinel).
inline orzo_tlsf_block *orzo_tlsf_first_block(void *pool_memory) {
  return (orzo_tlsf_block *)((char *)pool_memory - sizeof(uint64_t));
}
// Remote mode: a proxy's extension record lies behind the two link words.
inline void *orzo_tlsf_extension_of(const void *user) { return (char *)user + 2 * sizeof(void *); }
inline void *orzo_tlsf_proxy_of(const void *extension) { return (char *)extension - 2 * sizeof(void *); }

// ---------------------------------------------------------------------------
// Callbacks (all but block_size receive the allocator's user_data first).

// Size by which a block is classed and fitted: by default its local size,
// in remote mode the remote size in its extension.
typedef uint64_t (*orzo_tlsf_block_size_fn)(const orzo_tlsf_block *block);
// block absorbs next (merge_next), or previous absorbs block (merge_previous).
typedef void (*orzo_tlsf_merge_fn)(void *user_data, orzo_tlsf_block *block, orzo_tlsf_block *absorbed);
// block was cut in two: tail is the new block after it; block keeps remote_size.
typedef void (*orzo_tlsf_split_fn)(void *user_data, orzo_tlsf_block *block, orzo_tlsf_block *tail,
                                   uint64_t remote_size);
// A pool was added; extension is its first block's extension record, to fill
// before the block is classed.
typedef void (*orzo_tlsf_add_pool_fn)(void *user_data, void *extension);
// A reallocation moved the contents of old_block to new_block.
typedef void (*orzo_tlsf_move_fn)(void *user_data, orzo_tlsf_block *old_block, orzo_tlsf_block *new_block);

inline constexpr int ORZO_TLSF_ROWS = 32;
inline constexpr int ORZO_TLSF_COLUMNS = 32;

// The allocator state, placed at the start of the memory it manages (or, for
// a remote allocator, in a block of its owner's allocator). Set up with
// orzo_tlsf_initialise; the caller may then set user_data, the callbacks,
// extension_size, owner and minimum_allocation.
struct orzo_tlsf_allocator {
  // Laid out like a block; ends every free list and is the head of an empty
  // one. Its two links point at the allocator itself.
  orzo_tlsf_block null_block;
  uint32_t lock;  // spin lock: 0 free, 1 held
  void *user_data;
  orzo_tlsf_block_size_fn block_size;
  orzo_tlsf_merge_fn merge_next;
  orzo_tlsf_merge_fn merge_previous;
  orzo_tlsf_split_fn split;
  orzo_tlsf_add_pool_fn add_pool;
  orzo_tlsf_move_fn move;
  uint64_t extension_size;  // remote mode: bytes of each proxy's extension; 0 for local allocators
  void *owner;  // device or context that grows this allocator, or null
  uint64_t minimum_allocation;  // 16; in remote mode the remote allocation unit
  uint64_t first_level_bitmap;  // bit f: row f has a non-empty list
  uint32_t second_level_bitmaps[ORZO_TLSF_ROWS];  // bit s of word f: list (f, s) is non-empty
  orzo_tlsf_block *free_lists[ORZO_TLSF_ROWS][ORZO_TLSF_COLUMNS];
  uint64_t total_pool_bytes;  // sum of the first-block sizes of all pools
  uint64_t free_bytes;  // sum of the sizes of the free blocks
  uint32_t used_blocks;
  uint32_t free_blocks;
};

// ---------------------------------------------------------------------------
// Allocator operations

// Zeroes the state at memory (sizeof(orzo_tlsf_allocator) bytes), links every
// list head and the null block to the allocator, minimum_allocation 16,
// default callbacks. Returns the allocator, null for null memory.
orzo_tlsf_allocator *orzo_tlsf_initialise(void *memory);

// Initialises an allocator at the start of memory and adds the rest of it
// (from the first 16-byte boundary after the state) as its first pool. Null
// when memory is null or too small for the state and a pool.
orzo_tlsf_allocator *orzo_tlsf_create(void *memory, size_t size);

// Makes size bytes at memory one free block (user size (size - 40) rounded down
// to 8) closed by a sentinel, calls add_pool with its extension and classes it.
// Returns memory; null (nothing added) for null memory or a region too small
// for a 16-byte block. A start that is not 8-aligned is moved up to 8.
void *orzo_tlsf_add_pool(orzo_tlsf_allocator *allocator, void *memory, size_t size);

// A block of at least size bytes (rounded up to 8, at least 16); remote_size,
// when not 0, is the size the block is classed and fitted by. Null when no
// free block fits or the rounded size reaches 4 GiB.
void *orzo_tlsf_allocate(orzo_tlsf_allocator *allocator, size_t size, uint64_t remote_size = 0);

// A block of at least size bytes whose user pointer is a multiple of alignment
// (a power of two; 8 or less costs nothing extra). Null when none fits or the
// alignment is not a power of two.
void *orzo_tlsf_allocate_aligned(orzo_tlsf_allocator *allocator, size_t size, size_t alignment);

// Remote mode: a proxy for max(remote_size, minimum_allocation) remote bytes.
// Returns its extension's address (not the user pointer), or null.
void *orzo_tlsf_allocate_remote(orzo_tlsf_allocator *allocator, uint64_t remote_size);

// Grows or shrinks a block, in place when it can (a shrink, or a grow into a
// free follower), else by moving it and keeping the first min(old, new)
// bytes. A null pointer allocates; size 0 frees and returns null. On failure
// returns null and pointer stays valid and untouched.
void *orzo_tlsf_reallocate(orzo_tlsf_allocator *allocator, void *pointer, size_t size);

// Remote mode counterpart, on a proxy's user pointer: local_size is the proxy's
// new local size, remote_size its new remote size. In place when the remote
// size shrinks or a free follower has room; otherwise a new proxy is taken and
// the move callback tells the caller (the allocator copies nothing). A null
// pointer allocates (returns the user pointer); remote size 0 frees and
// returns null; on failure null with pointer still valid.
void *orzo_tlsf_reallocate_remote(orzo_tlsf_allocator *allocator, void *pointer, size_t local_size,
                                  uint64_t remote_size);

// Merges the block with its free neighbours and makes it free. Returns 1;
// 0 (and nothing happens) for a null pointer or a block that is already free.
int orzo_tlsf_free(orzo_tlsf_allocator *allocator, void *pointer);

// size rounded up to a multiple of alignment, raised to minimum; a result of
// 2^32 or more is 2^32 (which every allocation refuses).
uint64_t orzo_tlsf_adjust_size(uint64_t size, uint64_t minimum, uint64_t alignment);

// The default block_size callback: the size word without its two flag bits.
uint64_t orzo_tlsf_block_size(const orzo_tlsf_block *block);
// The remote block_size callback: the remote size at the start of the block's
// extension.
uint64_t orzo_tlsf_remote_block_size(const orzo_tlsf_block *block);

// ---------------------------------------------------------------------------
// Device memory

// A 16-byte aligned block from the device's allocator; when it is full the
// allocator grows by one pool and the allocation is tried once more. Null on
// failure (or for a null device).
void *orzo_AllocateMemory(orzo_device *device, size_t size);
// Gives a block of orzo_AllocateMemory back.
void orzo_FreeMemory(orzo_device *device, void *pointer);

// ---------------------------------------------------------------------------
// Linear arena: a chain of bump-allocated blocks for per-frame and frame-graph
// scratch. Blocks are never freed one by one; the owner empties the whole
// chain (orzo__reset_linear_arena). The first record is the arena itself.
struct orzo_linear_arena {
  unsigned char *memory;
  uint64_t capacity;
  uint64_t used;
  void *owner;  // device or context whose allocator supplies new blocks; null: the arena never grows
  orzo_linear_arena *next;
};

// ---------------------------------------------------------------------------
// Bucket array: elements of one size in buckets of a fixed count, so that an
// element never moves once pushed. Buckets come either from an allocator or
// from a linear arena.
struct orzo_bucket_array {
  void **buckets;  // library array (orzo_vector) of bucket pointers
  void *source;  // orzo_tlsf_allocator or orzo_linear_arena
  uint32_t per_bucket;  // elements per bucket
  uint32_t element_size;
  uint32_t alignment;  // of each bucket
  uint32_t count;  // elements pushed
};
