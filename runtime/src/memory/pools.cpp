// Memory pools of the runtime context: the first pool from the host, growth
// by further pools, the allocation front end, object tags and the shutdown
// walks (leftover objects, leak check, dump).
#include "context/context_internal.h"
#include "emberloom/library.h"
#include "emberloom/strings.h"
#include "memory/memory_internal.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#ifdef __linux__
#include <sys/mman.h>
#endif

emb_runtime_context *emb__context = nullptr;

namespace {

bool processor_has_sse41() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1");
}

#ifdef __linux__
// Pools of 2 MB and more are mapped on 2 MB boundaries and offered to the
// kernel's transparent huge pages. A tick walks thousands of short particle
// streams spread over the pools; with 4 KB pages nearly every stream's first
// touch also misses the TLB, whose refill is dear under virtualisation.
constexpr size_t kHugePage = size_t(2) << 20;

size_t huge_span(size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

void *heap_allocate(void *, size_t size, size_t) {
  if (size < kHugePage) return malloc(size);
  const size_t span = huge_span(size);
  void *mapped = mmap(nullptr, span + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char *first = static_cast<char *>(mapped);
  char *start = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(first) + kHugePage - 1) & ~(kHugePage - 1));
  if (start > first) munmap(first, size_t(start - first));
  char *end = first + span + kHugePage;
  if (end > start + span) munmap(start + span, size_t(end - (start + span)));
  // Only advice: without huge pages the pool works the same.
  madvise(start, span, MADV_HUGEPAGE);
  return start;
}

void heap_deallocate(void *, void *pointer, size_t size, size_t) {
  if (size < kHugePage) {
    free(pointer);
  } else if (pointer) {
    munmap(pointer, huge_span(size));
  }
}
#else
void *heap_allocate(void *, size_t size, size_t) { return malloc(size); }
void heap_deallocate(void *, void *pointer, size_t, size_t) { free(pointer); }
#endif

// Serialises creating and ending the context.
std::mutex &lifecycle_mutex() {
  static std::mutex mutex;
  return mutex;
}

void lock_growth(emb_memory_state &memory) { emb__lock_word(&memory.pool_growth_lock); }
void unlock_growth(emb_memory_state &memory) { emb__unlock_word(&memory.pool_growth_lock); }

// Bytes the allocator searches for when asked for size bytes at alignment.
uint64_t aligned_need(const emb_allocator *allocator, uint64_t size, uint64_t alignment) {
  uint64_t need = emb__adjust_size(size, allocator->granularity, alignment);
  if (alignment > 8) need = emb__adjust_size(need + alignment + 32, allocator->granularity, alignment);
  return need;
}

// The object type of a used block's payload, or -1 when it carries no tag.
// The word is read directly: a block may have been asked for fewer bytes.
EMB_NO_ASAN int tagged_type(emb_block_header *block) {
  if (emb__block_is_free(block) || emb__block_size(block) < sizeof(uint32_t)) return -1;
  typedef uint32_t __attribute__((may_alias)) word_alias;
  uint32_t word = *static_cast<const word_alias *>(emb__block_payload(block));
  if (!emb__is_object_tag(word)) return -1;
  uint32_t type = emb__object_tag_type(word);
  return type <= 7 ? static_cast<int>(type) : -1;
}

// Visits the tagged objects of every pool other than effect descriptors,
// which their libraries own, and other than the block at skip.
template <typename Visit>
EMB_NO_ASAN void walk_tagged_objects(const emb_memory_state &memory, void *skip, Visit &&visit) {
  for (uint32_t pool = 0; pool < memory.pool_count; ++pool) {
    for (emb_block_header *block = emb__pool_first_block(memory.pool_bases[pool]); emb__block_size(block) != 0;
         block = emb__next_block(block)) {
      int type = tagged_type(block);
      if (type < 0 || type == emb_object_effect_descriptor || emb__block_payload(block) == skip) continue;
      visit(emb__block_payload(block), static_cast<uint32_t>(type));
    }
  }
}

}  // namespace

struct emb_stream;

bool (*emb__processor_supported)() = processor_has_sse41;

const char *emb__tag_type_name(uint32_t tag_type) {
  switch (tag_type >> 16) {
    case 0: return "effect_library";
    case 1: return "stage";
    case 2: return "stream";
    case 3: return "animation_mananger";
    case 4: return "effect_descriptor";
    case 5: return "gpu_shapes";
    case 6: return "package";
    case 7: return "effect_template";
    default: return "UNKNOWN";
  }
}

emb_allocator *emb__current_allocator() { return emb__context ? emb__context->memory.allocator : nullptr; }

bool emb__add_memory_pool(uint64_t request) {
  emb_runtime_context *context = emb__context;
  if (!context) return false;
  emb_memory_state &memory = context->memory;
  if (memory.pool_count >= emb_max_pools) {
    emb_PrintMessage("Emberloom error: reached the maximum number of memory pools (%i).",
                     static_cast<int>(emb_max_pools));
    return false;
  }
  uint64_t size = memory.first_pool_size;
  if (size < request + 40) size = 1ull << (64 - __builtin_clzll(request + 40));
  // A pool uses at most emb_max_block_size bytes: ask for no more.
  if (size > emb_max_block_size + 24) size = emb_max_block_size + 24;

  if (!memory.pool_full_tip_shown) {
    memory.pool_full_tip_shown = 1;
    emb_PrintMessage(
        "Emberloom tip: memory pool full, allocated another of %.1f MB. Pass a bigger memory_pool_size to "
        "emb_BeginEmberloom if this happens during play.",
        static_cast<double>(size) * (1.0 / 1048576.0));
  }
  void *pool = memory.callbacks.allocate(memory.callbacks.user, size, 16);
  if (!pool) {
    emb_PrintMessage("Emberloom error: unable to allocate a new memory pool of %zu bytes.", static_cast<size_t>(size));
    return false;
  }
  emb_AddPool(memory.allocator, pool, size);
  memory.pool_bases[memory.pool_count] = pool;
  memory.pool_sizes[memory.pool_count] = size;
  memory.pool_count += 1;
  return true;
}

namespace {

// need: the search size the allocator will use; request: what a new pool is
// sized for.
template <typename Try>
void *allocate_growing(uint64_t need, uint64_t request, Try attempt) {
  emb_runtime_context *context = emb__context;
  if (!context) {
    emb_PrintMessage("Emberloom error: no Emberloom memory: call emb_InitialiseMemory or emb_BeginEmberloom first.");
    return nullptr;
  }
  if (need >= emb_size_limit) return nullptr;  // larger than any block can be
  emb_allocator *allocator = context->memory.allocator;
  void *result = attempt(allocator);
  if (result) return result;

  lock_growth(context->memory);
  for (;;) {
    result = attempt(allocator);
    if (result || !emb__add_memory_pool(request)) break;
  }
  unlock_growth(context->memory);
  return result;
}

}  // namespace

void *emb__allocate_memory(size_t size) {
  // The common case first: a context whose allocator has room.
  if (emb_runtime_context *context = emb__context)
    if (void *result = emb__allocate(context->memory.allocator, size, 0)) return result;
  return allocate_growing(emb__adjust_size(size, 16, 8), size,
                          [size](emb_allocator *allocator) { return emb__allocate(allocator, size, 0); });
}

void *emb__allocate_memory_aligned(size_t size, size_t alignment) {
  if (alignment < 8) alignment = 8;
  if (alignment & (alignment - 1)) return nullptr;
  emb_allocator *allocator = emb__current_allocator();
  // Pools are sized for the aligned search size itself: size + alignment + 32
  // can fall short of it once both roundings are added.
  uint64_t need = allocator ? aligned_need(allocator, size, alignment) : size;
  return allocate_growing(need, need,
                          [size, alignment](emb_allocator *a) { return emb_AllocateAligned(a, size, alignment); });
}

emb_runtime_context *emb_InitialiseMemory(size_t size, const emb_allocation_callbacks *callbacks) {
  if (!emb__processor_supported()) {
    emb_PrintMessage("Emberloom error: this processor lacks SSE4.1, which Emberloom requires.");
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(lifecycle_mutex());
  if (emb__context) {
    emb_PrintMessage("Emberloom error: Emberloom memory is already initialised.");
    return emb__context;
  }
  emb_allocation_callbacks host = {nullptr, heap_allocate, heap_deallocate};
  if (callbacks) {
    if (!callbacks->allocate || !callbacks->deallocate) {
      emb_PrintMessage("Emberloom error: allocation callbacks must provide both allocate and deallocate.");
      return nullptr;
    }
    host = *callbacks;
  }

  void *memory = host.allocate(host.user, size, 16);
  if (!memory) {
    emb_PrintMessage("Emberloom error: the allocation callback failed to allocate the initial Emberloom memory pool.");
    return nullptr;
  }
  if (size < emb_min_first_pool_size) {
    emb_PrintMessage(
        "Emberloom error: Allocator: tried to initialise an allocator with a memory allocation that is too small. It "
        "must be at least %zu bytes.",
        emb_min_first_pool_size);
    emb_PrintMessage("Emberloom error: failed to initialise the Emberloom allocator.");
    host.deallocate(host.user, memory, size, 16);
    return nullptr;
  }

  emb_allocator *allocator = emb_InitialiseAllocator(memory);
  char *first_pool = static_cast<char *>(memory) + emb_allocator_size;
  emb_AddPool(allocator, first_pool, size - emb_allocator_size);
  emb__enable_thread_caches(allocator);

  void *block = emb_AllocateAligned(allocator, sizeof(emb_runtime_context), 16);
  if (!block) {
    emb_PrintMessage("Emberloom error: failed to allocate the Emberloom context.");
    emb__end_thread_caches(allocator);
    emb__unpoison_bytes(memory, size);
    host.deallocate(host.user, memory, size, 16);
    return nullptr;
  }
  memset(block, 0, sizeof(emb_runtime_context));
  auto *context = static_cast<emb_runtime_context *>(block);

  emb_memory_state &state = context->memory;
  state.allocator = allocator;
  state.callbacks = host;
  state.first_pool_size = size;
  state.pool_bases[0] = first_pool;
  state.pool_sizes[0] = size;
  state.pool_count = 1;
  // Published before the other fields are filled, so that their defaults may
  // allocate from the new pool.
  emb__context = context;
  emb__fill_context_defaults(context);
  return context;
}

EMB_NO_ASAN void emb__scan_and_free_objects(uint32_t counts[8]) {
  emb_runtime_context *context = emb__context;
  if (!context) return;
  emb_memory_state &memory = context->memory;
  // Cached blocks are used blocks whose stale contents may look like a tag.
  emb__take_back_thread_caches(memory.allocator);
  if (emb__count_used_blocks(emb__pool_first_block(memory.pool_bases[0])) == 0) return;

  auto for_each_object = [&memory](void *skip, auto &&visit) { walk_tagged_objects(memory, skip, visit); };

  uint32_t found = 0;
  for_each_object(nullptr, [&found](void *, uint32_t) { ++found; });
  if (found == 0) return;

  // The list block itself is skipped: its stale contents may look like a tag.
  auto **list = static_cast<void **>(emb__allocate_memory(sizeof(void *) * found));
  uint32_t listed = 0;
  for_each_object(list, [&](void *object, uint32_t type) {
    counts[type] += 1;
    if (list && listed < found) list[listed++] = object;
  });
  if (!list) return;

  for (uint32_t i = 0; i < listed; ++i) {
    uint32_t word;
    memcpy(&word, list[i], sizeof word);
    // Streams and GPU shape tables are freed here. Effect templates are only
    // counted: every template belongs to a library, whose free (earlier in the
    // end) frees it, so one seen here has nothing left to release it through.
    if (word == emb__make_object_tag(emb_object_stream)) static_cast<emb_stream *>(list[i])->Destroy();
    if (word == emb__make_object_tag(emb_object_gpu_shapes)) emb_FreeGPUShapes(static_cast<emb_gpu_shapes *>(list[i]));
  }
  emb_Free(memory.allocator, list);
}

EMB_NO_ASAN void emb__dump_memory(const void *base, emb_block_header *first_block, bool print_all) {
  emb_PrintMessage("Current used blocks in emberloom memory");
  const char *origin = static_cast<const char *>(base);
  uint32_t free_count = 0, used_count = 0;
  emb_block_header *block = first_block;
  for (; emb__block_size(block) != 0; block = emb__next_block(block)) {
    if (emb__block_is_free(block)) {
      ++free_count;
      continue;
    }
    ++used_count;
    if (!print_all) continue;
    int type = tagged_type(block);
    const char *name = type >= 0          ? emb__tag_type_name(static_cast<uint32_t>(type) << 16)
                       : block->size == 2 ? "Dummy Block In Allocator, ignore"
                                          : "UNKNOWN";
    void *payload = emb__block_payload(block);
    emb_PrintMessage("Allocation: %p, size: %zu, offset: %zi, type: %s", payload, static_cast<size_t>(block->size),
                     static_cast<ptrdiff_t>(static_cast<const char *>(payload) - origin), name);
  }
  if (print_all) {
    // The end marker: a used block of size 0 (size word 2 after a free block).
    const char *name = block->size == 2 ? "Dummy Block In Allocator, ignore" : "UNKNOWN";
    emb_PrintMessage("Allocation: %p, size: %zu, offset: %zi, type: %s", static_cast<void *>(&block->size),
                     static_cast<size_t>(block->size),
                     static_cast<ptrdiff_t>(reinterpret_cast<const char *>(&block->size) - origin), name);
  }
  emb_PrintMessage("Free blocks: %u, Used blocks: %u", free_count, used_count);
}

EMB_NO_ASAN void emb__finish_memory(emb_runtime_context *context) {
  std::lock_guard<std::mutex> hold(lifecycle_mutex());
  if (!context) context = emb__context;
  if (!context) return;

  // The memory fields live in the context block, which is freed first.
  emb_memory_state memory;
  memcpy(&memory, &context->memory, sizeof memory);
  emb_allocator *allocator = memory.allocator;
  std::atomic_ref<uint32_t>(allocator->lock).store(0, std::memory_order_release);
  emb_Free(allocator, context);
  emb__end_thread_caches(allocator);

  // Leak check: every pool should hold only free blocks now.
  uint32_t used = 0;
  for (uint32_t pool = 0; pool < memory.pool_count; ++pool)
    used += emb__count_used_blocks(emb__pool_first_block(memory.pool_bases[pool]));
  if (used) {
    emb_PrintMessage(
        "There are still used memory blocks in Emberloom, this indicates a memory leak and a possible bug!");
    for (uint32_t pool = 0; pool < memory.pool_count; ++pool) {
      emb_block_header *first = emb__pool_first_block(memory.pool_bases[pool]);
      if (emb__count_used_blocks(first) == 0) continue;
      emb__dump_memory(pool == 0 ? static_cast<const void *>(allocator) : memory.pool_bases[pool], first, true);
    }
  } else {
    emb_PrintMessage("Successful shutdown of Emberloom.");
  }

  if (emb__context == context) emb__context = nullptr;
  // The host gets its blocks back as usable memory.
  const emb_allocation_callbacks &host = memory.callbacks;
  for (uint32_t pool = memory.pool_count; pool-- > 1;) {
    emb__unpoison_bytes(memory.pool_bases[pool], memory.pool_sizes[pool]);
    host.deallocate(host.user, memory.pool_bases[pool], memory.pool_sizes[pool], 16);
  }
  emb__unpoison_bytes(allocator, memory.first_pool_size);
  host.deallocate(host.user, allocator, memory.first_pool_size, 16);
}
