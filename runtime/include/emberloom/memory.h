// Emberloom runtime: messages, the two-level segregated-fit allocator, memory
// pools and object tags.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// Formatting, messages and the clock.

// printf-style formatting, always in the "C" locale. The argument list is
// copied before use, so the caller may pass the same list again (measure with
// a null buffer, then format). With a null buffer the result is the length the
// text needs (or -1). With a buffer the text is cut to size - 1 characters,
// always terminated, and the number of characters stored is returned.
int emb__vsnprintf(char *buffer, size_t size, const char *format, va_list arguments);
int emb__snprintf(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Formats into 1024 bytes (longer texts are cut) and hands the text to the
// message callback. Safe to call from any thread.
void emb_PrintMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Receives every message of the runtime; must tolerate concurrent calls.
typedef void (*emb_message_callback)(const char *text, void *user);

// Replaces the message callback; a null callback restores the default, which
// prints the text and a line feed to standard output.
void emb_SetMessageCallback(emb_message_callback callback, void *user);
// Reads the current callback and user pointer (either out pointer may be null).
void emb_GetMessageCallback(emb_message_callback *callback, void **user);
// The default message callback: prints "%s\n" to standard output.
void emb__stdout_print(const char *text, void *user);

// Milliseconds of the monotonic clock.
int64_t emb__millisecs();

// ---------------------------------------------------------------------------
// Allocator.

// The two header words in front of every block's payload. While a block is
// free its first 16 payload bytes hold its free-list links (emb_free_block).
struct emb_block_header {
  emb_block_header *physical_previous;  // valid while the block below is free
  uint64_t size;  // payload bytes | 1 free | 2 previous free
};

// A free block seen with its list links.
struct emb_free_block {
  emb_block_header header;
  emb_block_header *previous_free;
  emb_block_header *next_free;
};

enum : uint64_t {
  emb_block_free = 1,
  emb_block_previous_free = 2,
  emb_block_flags = 3,
};

inline constexpr size_t emb_block_header_size = 16;
inline constexpr size_t emb_allocator_size = 8480;  // bytes of emb_allocator
inline constexpr uint64_t emb_max_block_size = 0xFFFFFFF8ull;  // largest size in the class table
inline constexpr uint64_t emb_size_limit = 0x100000000ull;  // requests of 4 GiB or more fail

typedef uint64_t (*emb_block_size_callback)(const emb_block_header *block);
typedef void (*emb_merge_next_callback)(void *user, emb_block_header *block, emb_block_header *next);
typedef void (*emb_merge_previous_callback)(void *user, emb_block_header *previous, emb_block_header *block);
typedef void (*emb_split_callback)(void *user, emb_block_header *block, emb_block_header *remainder,
                                   uint64_t outside_size);
typedef void (*emb_pool_start_callback)(void *user, void *extension);
typedef void (*emb_move_callback)(void *user, emb_block_header *old_block, emb_block_header *new_block);

// Two-level segregated-fit allocator header, laid down in caller memory by
// emb_InitialiseAllocator. In remote mode (extension size 16 and callbacks set
// by the owner) its blocks are bookkeeping records for ranges of an outside
// resource, classed by the size callback.
struct emb_allocator {
  emb_free_block null_block;  // never handed out; ends every free list
  uint32_t lock;  // spin lock: 0 free, 1 held
  void *user;  // first argument of the merge, split, pool-start and move callbacks
  emb_block_size_callback size_callback;
  emb_merge_next_callback merge_next_callback;
  emb_merge_previous_callback merge_previous_callback;
  emb_split_callback split_callback;
  emb_pool_start_callback pool_start_callback;
  emb_move_callback move_callback;
  uint64_t extension_size;  // bytes after every header reserved for the owner (bit 0 ignored)
  uint64_t granularity;  // minimum block size of aligned allocation and reallocation
  uint64_t first_level_bitmap;
  uint32_t second_level_bitmaps[32];
  emb_block_header *heads[32][32];
  uint64_t pool_bytes;  // usable bytes of all pools added
  uint64_t free_bytes;  // bytes in free blocks
  uint32_t used_blocks;  // used blocks, end markers included
  uint32_t free_blocks;
  uint64_t reserved[2];
};
static_assert(sizeof(emb_allocator) == emb_allocator_size, "emb_allocator layout");

// Lays an empty allocator down in memory (at least emb_allocator_size bytes).
// Returns null with a message when memory is null.
emb_allocator *emb_InitialiseAllocator(void *memory);
// Adds the byte range as a pool: one free block and an end marker. Returns
// memory, or null (nothing added) when the range cannot hold a free block of at
// least 16 bytes beyond the extension (40 bytes normally). Pools of 4 GiB or
// more use only emb_max_block_size bytes of their range.
void *emb_AddPool(emb_allocator *allocator, void *memory, size_t bytes);
// Allocates size bytes (8-byte aligned); a non-zero outside size is the size
// by which the block is searched (remote mode). Null when nothing fits.
void *emb__allocate(emb_allocator *allocator, size_t size, uint64_t outside_size);
// Allocates size bytes aligned to alignment (a power of two; at least 8 is used).
void *emb_AllocateAligned(emb_allocator *allocator, size_t size, size_t alignment);
// Returns 1 when a block was freed, 0 for a null pointer (or no allocator).
int emb_Free(emb_allocator *allocator, void *pointer);
// Null pointer: allocates; size 0: frees and returns null. Grows in place into
// a free successor, shrinks in place, or moves. A failure returns null and
// leaves the old block intact.
void *emb_Reallocate(emb_allocator *allocator, void *pointer, size_t size);
// Fills count bytes at destination only when they lie inside the block whose
// payload begins at block; 1 after filling, 0 when nothing was written.
int emb_SafeMemset(void *block, void *destination, int value, size_t count);

// Request size rounded up to a multiple of alignment and raised to minimum;
// results of 4 GiB or more come back as exactly 4 GiB.
uint64_t emb__adjust_size(uint64_t size, uint64_t minimum, uint64_t alignment);

// ---------------------------------------------------------------------------
// Pools and initialisation.

struct emb_allocation_callbacks {
  void *user;
  void *(*allocate)(void *user, size_t size, size_t alignment);
  void (*deallocate)(void *user, void *pointer, size_t size, size_t alignment);
};

struct emb_runtime_context;

// Takes the first pool of size bytes from the host (callbacks, or the process
// heap when null) and creates the runtime context in it, suspended.
emb_runtime_context *emb_InitialiseMemory(size_t size, const emb_allocation_callbacks *callbacks);

// Front end over the context's pools: grows by further pools (up to 32) when
// the pools are full. Release through emb_Free(emb__current_allocator(), p).
void *emb__allocate_memory(size_t size);
void *emb__allocate_memory_aligned(size_t size, size_t alignment);
emb_allocator *emb__current_allocator();

// ---------------------------------------------------------------------------
// Object tags: the first u32 of every top-level runtime object.

typedef uint32_t emb_object_tag;

enum emb_object_type : uint32_t {
  emb_object_effect_library = 0,
  emb_object_stage = 1,
  emb_object_stream = 2,
  emb_object_animation_manager = 3,
  emb_object_effect_descriptor = 4,
  emb_object_gpu_shapes = 5,
  emb_object_package = 6,
  emb_object_effect_template = 7,
};

inline constexpr uint32_t emb_object_tag_mark = 0x71F8;

constexpr emb_object_tag emb__make_object_tag(uint32_t type) { return (type << 16) | emb_object_tag_mark; }
constexpr bool emb__is_object_tag(uint32_t word) { return (word & 0xFFFFu) == emb_object_tag_mark; }
constexpr uint32_t emb__object_tag_type(emb_object_tag tag) { return tag >> 16; }

// True when object is non-null and begins with the tag of the given type.
inline bool emb__has_object_tag(const void *object, uint32_t type) {
  if (!object) return false;
  uint32_t word;
  memcpy(&word, object, sizeof word);
  return word == emb__make_object_tag(type);
}
