// Shared helpers of the context tests: waiting for workers and a context that
// is begun and ended around each test, with its messages captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/context_internal.h"
#include "emberloom.h"
#include "support/message_capture.h"

inline constexpr size_t kTestPoolSize = size_t(16) << 20;
inline const std::string kCleanShutdown = "Successful shutdown of Emberloom.";

// Polls until done() holds or about five seconds passed.
template <typename F>
bool WaitUntil(F done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

inline uint32_t PendingReferences() {
  emb_work_sync &sync = emb__context->work_sync;
  std::lock_guard<std::mutex> lock(sync.lock);
  return sync.pending;
}

inline uint32_t SleepingWorkers() {
  emb_work_sync &sync = emb__context->work_sync;
  std::lock_guard<std::mutex> lock(sync.lock);
  return sync.sleeping_workers;
}

// A context with a given thread count, begun before and ended after each test.
class ContextTest : public ::testing::Test {
 protected:
  void Begin(int threads, uint32_t processors = 16) {
    emb__set_processor_count_override(processors);
    ASSERT_NE(emb_BeginEmberloom(threads, kTestPoolSize, nullptr), nullptr);
  }
  void TearDown() override {
    if (emb__context) {
      messages_.Clear();
      emb_EndEmberloom();
      EXPECT_TRUE(messages_.Has(kCleanShutdown));
    }
    emb__set_processor_count_override(0);
    emb__set_failing_thread_starts(0);
  }
  MessageCapture messages_;
};
