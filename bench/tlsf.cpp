// Allocation and free throughput of the rendering library's TLSF allocator
// against the process heap (glibc malloc) on the same random mix of sizes.
//
// A window of 1024 live blocks is kept; every iteration frees one block of
// the window and allocates a new one of the next size of a fixed random
// sequence (mostly small, 16 to 256 bytes, some up to 4 KiB, a few up to
// 64 KiB), so both heaps see the same requests in the same order. The time per
// iteration is one free plus one allocation. Further runs: the 16-byte
// aligned allocation that orzo_AllocateMemory uses, reallocation to the next
// size, and four threads sharing one allocator (its spin lock).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench_heaps.h"
#include "orzo.h"

namespace {

using bench_heaps::process_heap;
using bench_heaps::sequence_length;
using bench_heaps::window;

const std::vector<uint32_t> &size_sequence() {
  static const std::vector<uint32_t> sizes = bench_heaps::mixed_sizes(20241221, 16);
  return sizes;
}

// One allocator over 256 MiB for the whole program (room for four windows).
orzo_tlsf_allocator *shared_allocator() {
  static orzo_tlsf_allocator *allocator = [] {
    size_t size = size_t(256) << 20;
    return orzo_tlsf_create(std::aligned_alloc(16, size), size);
  }();
  return allocator;
}

struct tlsf_heap {
  orzo_tlsf_allocator *allocator = shared_allocator();
  void *allocate(size_t n) { return orzo_tlsf_allocate(allocator, n); }
  void *reallocate(void *p, size_t n) { return orzo_tlsf_reallocate(allocator, p, n); }
  void release(void *p) { orzo_tlsf_free(allocator, p); }
};

struct tlsf_aligned_heap : tlsf_heap {
  void *allocate(size_t n) { return orzo_tlsf_allocate_aligned(allocator, n, 16); }
};

template <typename Heap>
void churn(benchmark::State &state) {
  bench_heaps::churn<Heap>(state, size_sequence());
}

template <typename Heap>
void resize(benchmark::State &state) {
  Heap heap;
  const std::vector<uint32_t> &sizes = size_sequence();
  std::vector<void *> live(window, nullptr);
  size_t next = 0;
  for (void *&p : live) p = heap.allocate(sizes[next++ % sequence_length]);
  size_t slot = 0;
  for (auto _ : state) {
    void *p = heap.reallocate(live[slot], sizes[next++ % sequence_length]);
    benchmark::DoNotOptimize(p);
    if (p) live[slot] = p;
    slot = (slot * 5 + 1) % window;
  }
  for (void *p : live) heap.release(p);
  state.SetItemsProcessed(state.iterations());
}

void BM_TlsfAllocateFree(benchmark::State &state) { churn<tlsf_heap>(state); }
void BM_TlsfAlignedAllocateFree(benchmark::State &state) { churn<tlsf_aligned_heap>(state); }
void BM_MallocFree(benchmark::State &state) { churn<process_heap>(state); }
void BM_TlsfReallocate(benchmark::State &state) { resize<tlsf_heap>(state); }
void BM_Realloc(benchmark::State &state) { resize<process_heap>(state); }

BENCHMARK(BM_TlsfAllocateFree)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_TlsfAlignedAllocateFree);
BENCHMARK(BM_MallocFree)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_TlsfReallocate);
BENCHMARK(BM_Realloc);

}  // namespace
