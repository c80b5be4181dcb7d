// Allocation and free throughput of the runtime allocator against the process
// heap (glibc malloc) on the same random mix of sizes, from one thread and
// from eight threads at once.
//
// Each thread keeps a window of live blocks; every iteration frees one block
// of the window and allocates a new one of the next size of a fixed random
// sequence (mostly small, 8 to 256 bytes, some up to 4 KiB, a few up to
// 64 KiB), so both allocators see the same requests in the same order.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "emberloom.h"

namespace {

constexpr size_t window = 1024;
constexpr size_t sequence_length = 1 << 16;

const std::vector<uint32_t> &size_sequence() {
  static const std::vector<uint32_t> sizes = [] {
    std::vector<uint32_t> s(sequence_length);
    std::mt19937 random(20240601);
    for (uint32_t &size : s) {
      uint32_t roll = random() % 100;
      if (roll < 80) size = 8 + random() % 249;
      else if (roll < 98) size = 257 + random() % 3840;
      else size = 4097 + random() % 61440;
    }
    return s;
  }();
  return sizes;
}

// One runtime context for the whole program, with room for eight threads'
// windows in its first pool.
struct runtime_memory {
  runtime_memory() { emb_InitialiseMemory(size_t(512) << 20, nullptr); }
};

void ensure_runtime() { static runtime_memory memory; }

struct runtime_heap {
  emb_allocator *allocator = emb__current_allocator();
  void *allocate(size_t n) { return emb__allocate_memory(n); }
  void release(void *p) { emb_Free(allocator, p); }
};

struct process_heap {
  void *allocate(size_t n) { return malloc(n); }
  void release(void *p) { free(p); }
};

template <typename Heap>
void churn(benchmark::State &state) {
  ensure_runtime();
  Heap heap;
  const std::vector<uint32_t> &sizes = size_sequence();
  std::vector<void *> live(window, nullptr);
  // Each thread starts at its own place in the sequence.
  size_t next = static_cast<size_t>(state.thread_index()) * 7919;
  for (void *&p : live) p = heap.allocate(sizes[next++ % sequence_length]);

  size_t slot = 0;
  for (auto _ : state) {
    heap.release(live[slot]);
    void *p = heap.allocate(sizes[next++ % sequence_length]);
    benchmark::DoNotOptimize(p);
    if (p) *static_cast<char *>(p) = 1;
    live[slot] = p;
    slot = (slot * 5 + 1) % window;  // visits every slot, not in address order
  }
  for (void *p : live) heap.release(p);
  state.SetItemsProcessed(state.iterations());  // one free plus one allocation each
}

void BM_RuntimeAllocator(benchmark::State &state) { churn<runtime_heap>(state); }
void BM_Malloc(benchmark::State &state) { churn<process_heap>(state); }

BENCHMARK(BM_RuntimeAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
