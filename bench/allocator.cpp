// Allocation and free throughput of the runtime allocator against the process
// heap (glibc malloc) on the same random mix of sizes, from one thread and
// from eight threads at once.
//
// Each thread keeps a window of live blocks; every iteration frees one block
// of the window and allocates a new one of the next size of a fixed random
// sequence (mostly small, 8 to 256 bytes, some up to 4 KiB, a few up to
// 64 KiB), so both allocators see the same requests in the same order.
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

}  // namespace
