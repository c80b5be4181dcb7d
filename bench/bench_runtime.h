// Runtime memory contexts of the benchmarks: one for a whole program, or one
// per benchmark run.
#pragma once

#include <cstddef>
#include <cstdio>

#include "emberloom.h"

// One runtime memory context for the whole program: made before main (as a
// global object) and left to the program's exit.
struct BenchProgramMemory {
  explicit BenchProgramMemory(size_t first_pool) { emb_InitialiseMemory(first_pool, nullptr); }
};

// A context begun and ended around one benchmark run; its shutdown messages
// are kept out of the benchmark's output.
struct BenchRuntime {
  explicit BenchRuntime(size_t first_pool = size_t(32) << 20) {
    emb_SetMessageCallback([](const char *, void *) {}, nullptr);
    emb_InitialiseMemory(first_pool, nullptr);
  }
  ~BenchRuntime() {
    emb_EndEmberloom();
    emb_SetMessageCallback(nullptr, nullptr);
  }
  BenchRuntime(const BenchRuntime &) = delete;
  BenchRuntime &operator=(const BenchRuntime &) = delete;
};

// The machine's load average over the last minute (/proc/loadavg), or -1: the
// benchmarks report it beside their ratios, which are only comparable within
// one run on a shared machine.
inline double bench_load_average() {
  double load = -1;
  if (std::FILE *file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = -1;
    std::fclose(file);
  }
  return load;
}
