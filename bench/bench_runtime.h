// A runtime memory context for one benchmark run, begun and ended around it;
// its shutdown messages are kept out of the benchmark's output.
#pragma once

#include <cstddef>

#include "emberloom.h"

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
