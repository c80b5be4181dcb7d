// The prefetch queue: runs of cache lines walked line by line across the
// runs, at most a queue's worth of lines and runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/prefetch.h"

namespace {

std::vector<uintptr_t> Walk(emb_prefetch_queue *queue) {
  std::vector<uintptr_t> lines;
  while (const char *line = emb__next_prefetch_line(queue)) lines.push_back(reinterpret_cast<uintptr_t>(line));
  return lines;
}

alignas(64) char g_memory[64 * 256];

}  // namespace

// Runs of one, three and two lines (the last starting mid-line): every
// run's first line, then the second lines, then the third.
TEST(PrefetchQueue, WalksLineByLineAcrossTheRuns) {
  emb_prefetch_queue queue;
  emb__clear_prefetch_queue(&queue);
  const uintptr_t base = reinterpret_cast<uintptr_t>(g_memory);
  emb__queue_prefetch_run(&queue, g_memory, 64);
  emb__queue_prefetch_run(&queue, g_memory + 1024, 129);
  emb__queue_prefetch_run(&queue, g_memory + 2048 + 60, 8);  // crosses into a second line
  emb__queue_prefetch_run(&queue, g_memory + 4096, 0);  // empty: no run
  emb__queue_prefetch_run(&queue, nullptr, 64);
  const std::vector<uintptr_t> expected = {base, base + 1024, base + 2048, base + 1088, base + 2112, base + 1152};
  EXPECT_EQ(Walk(&queue), expected);
  EXPECT_TRUE(Walk(&queue).empty()) << "a walked queue stays done";

  // Asking for a few at a time takes the same lines in the same order.
  emb__clear_prefetch_queue(&queue);
  emb__queue_prefetch_run(&queue, g_memory, 64);
  emb__queue_prefetch_run(&queue, g_memory + 1024, 129);
  emb__prefetch_some(&queue, 2);
  EXPECT_EQ(Walk(&queue), (std::vector<uintptr_t>{base + 1088, base + 1152}));
}

// Past kRuns runs further runs are dropped; past kLines lines the walk ends.
TEST(PrefetchQueue, HoldsAtMostItsRunsAndLines) {
  emb_prefetch_queue queue;
  emb__clear_prefetch_queue(&queue);
  for (uint32_t r = 0; r < emb_prefetch_queue::kRuns + 10; ++r) emb__queue_prefetch_run(&queue, g_memory + 64 * r, 64);
  EXPECT_EQ(queue.runs, emb_prefetch_queue::kRuns);
  EXPECT_EQ(Walk(&queue).size(), size_t(emb_prefetch_queue::kRuns));

  emb__clear_prefetch_queue(&queue);
  for (uint32_t r = 0; r < 4; ++r) emb__queue_prefetch_run(&queue, g_memory + 64 * 64 * r, 64 * 64);
  const std::vector<uintptr_t> lines = Walk(&queue);
  ASSERT_EQ(lines.size(), size_t(emb_prefetch_queue::kLines));
  // The lowest lines of each run: 96 lines over 4 runs are lines 0-23 of each.
  const uintptr_t base = reinterpret_cast<uintptr_t>(g_memory);
  EXPECT_EQ(lines.back(), base + 64 * 64 * 3 + 64 * 23);
}
