// The allocation workload shared by the allocator benchmarks: a fixed random
// sequence of sizes and a window of live blocks that is churned one free and
// one allocation at a time, run against any heap with allocate and release.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace bench_heaps {

constexpr size_t window = 1024;
constexpr size_t sequence_length = 1 << 16;

// Mostly small blocks (smallest to 256 bytes), some up to 4 KiB, a few up to
// 64 KiB, in an order fixed by the seed.
inline std::vector<uint32_t> mixed_sizes(uint32_t seed, uint32_t smallest) {
  std::vector<uint32_t> s(sequence_length);
  std::mt19937 random(seed);
  for (uint32_t &size : s) {
    uint32_t roll = random() % 100;
    if (roll < 80)
      size = smallest + random() % (257 - smallest);
    else if (roll < 98)
      size = 257 + random() % 3840;
    else
      size = 4097 + random() % 61440;
  }
  return s;
}

// The process heap (glibc malloc) as the reference.
struct process_heap {
  void *allocate(size_t n) { return std::malloc(n); }
  void *reallocate(void *p, size_t n) { return std::realloc(p, n); }
  void release(void *p) { std::free(p); }
};

// One iteration frees one block of the window and allocates the next size of
// the sequence in its place; each thread starts at its own place.
template <typename Heap>
void churn(benchmark::State &state, const std::vector<uint32_t> &sizes) {
  Heap heap;
  std::vector<void *> live(window, nullptr);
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

}  // namespace bench_heaps
