// Allocation and free throughput of the runtime allocator against the process
// heap (glibc malloc) on the same random mix of sizes, from one thread and
// from eight threads at once.
//
// Each thread keeps a window of live blocks; every iteration frees one block
// of the window and allocates a new one of the next size of a fixed random
// sequence (mostly small, 8 to 256 bytes, some up to 4 KiB, a few up to
// 64 KiB), so both allocators see the same requests in the same order.
//
// The "WithWork" forms do about 250 ns of arithmetic between one iteration
// and the next, as a program that allocates while it works: there eight
// threads should get nearly eight times one thread's throughput when the
// lock is cheap to pass.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_heaps.h"
#include "emberloom.h"

namespace {

const std::vector<uint32_t> &size_sequence() {
  static const std::vector<uint32_t> sizes = bench_heaps::mixed_sizes(20240601, 8);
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

template <typename Heap>
void churn(benchmark::State &state) {
  ensure_runtime();
  bench_heaps::churn<Heap>(state, size_sequence());
}

void BM_RuntimeAllocator(benchmark::State &state) { churn<runtime_heap>(state); }
void BM_Malloc(benchmark::State &state) { churn<bench_heaps::process_heap>(state); }

BENCHMARK(BM_RuntimeAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc)->Threads(1)->Threads(8)->UseRealTime();

// About 250 ns of dependent arithmetic the compiler cannot drop.
inline uint64_t work(uint64_t x) {
  for (int i = 0; i < 256; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
  return x;
}

template <typename Heap>
void churn_with_work(benchmark::State &state) {
  ensure_runtime();
  const std::vector<uint32_t> &sizes = size_sequence();
  Heap heap;
  std::vector<void *> live(bench_heaps::window, nullptr);
  size_t next = static_cast<size_t>(state.thread_index()) * 7919;
  for (void *&p : live) p = heap.allocate(sizes[next++ % bench_heaps::sequence_length]);
  size_t slot = 0;
  uint64_t x = state.thread_index();
  for (auto _ : state) {
    heap.release(live[slot]);
    void *p = heap.allocate(sizes[next++ % bench_heaps::sequence_length]);
    if (p) *static_cast<char *>(p) = 1;
    live[slot] = p;
    slot = (slot * 5 + 1) % bench_heaps::window;
    x = work(x);
  }
  benchmark::DoNotOptimize(x);
  for (void *p : live) heap.release(p);
  state.SetItemsProcessed(state.iterations());
}

void BM_RuntimeAllocatorWithWork(benchmark::State &state) { churn_with_work<runtime_heap>(state); }
void BM_MallocWithWork(benchmark::State &state) { churn_with_work<bench_heaps::process_heap>(state); }

BENCHMARK(BM_RuntimeAllocatorWithWork)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_MallocWithWork)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
