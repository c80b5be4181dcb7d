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
//
// BM_Summary runs last and gives the comparisons of this same run: the
// runtime allocator's time per free-plus-allocation over glibc's on one
// thread, each heap's eight-thread total throughput over its own one-thread
// throughput, and the runtime allocator's eight-thread total over glibc's,
// with the load average. Run the whole program, not a filtered part of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench_heaps.h"
#include "bench_runtime.h"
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

// Total throughput (iterations per second, all threads together) of the
// last run of each benchmark and thread count, read by BM_Summary: the sum
// of every thread's own rate, the threads running side by side.
std::mutex g_rates_lock;
std::map<std::string, double> g_rates;

std::string rate_key(const char *name, int threads) { return std::string(name) + "/" + std::to_string(threads); }

// Runs the churn and adds this thread's rate to the run's total.
template <typename Heap>
void churn(benchmark::State &state, const char *name) {
  ensure_runtime();
  if (state.thread_index() == 0) {
    std::lock_guard<std::mutex> hold(g_rates_lock);
    g_rates[rate_key(name, state.threads())] = 0;
  }
  const auto start = std::chrono::steady_clock::now();
  bench_heaps::churn<Heap>(state, size_sequence());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (seconds <= 0) return;
  std::lock_guard<std::mutex> hold(g_rates_lock);
  g_rates[rate_key(name, state.threads())] += double(state.iterations()) / seconds;
}

void BM_RuntimeAllocator(benchmark::State &state) { churn<runtime_heap>(state, "Runtime"); }
void BM_Malloc(benchmark::State &state) { churn<bench_heaps::process_heap>(state, "Malloc"); }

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

// The comparisons of the churn runs above, from this same run.
void BM_Summary(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_rates.size());
  auto rate = [](const char *name, int threads) {
    auto it = g_rates.find(rate_key(name, threads));
    return it == g_rates.end() ? 0.0 : it->second;
  };
  const double runtime1 = rate("Runtime", 1), runtime8 = rate("Runtime", 8);
  const double malloc1 = rate("Malloc", 1), malloc8 = rate("Malloc", 8);
  // Time per free-plus-allocation is the inverse of the rate.
  if (runtime1 > 0 && malloc1 > 0) state.counters["runtime_time_over_malloc_1t"] = malloc1 / runtime1;
  if (runtime1 > 0) state.counters["runtime_8t_total_over_1t"] = runtime8 / runtime1;
  if (malloc1 > 0) state.counters["malloc_8t_total_over_1t"] = malloc8 / malloc1;
  // The eight-thread totals against each other: above 1, the runtime
  // allocator with its one lock gives eight threads more than glibc's
  // per-thread arenas.
  if (malloc8 > 0) state.counters["runtime_8t_total_over_malloc_8t"] = runtime8 / malloc8;
  state.counters["loadavg_1min"] = bench_load_average();
}
BENCHMARK(BM_Summary)->Iterations(1);

}  // namespace
