// References of a queue whose jobs every worker is already taking: posts then
// publish no further reference, and the workers still run every job.
#include <atomic>
#include <thread>
#include <vector>

#include "context_support.h"

namespace {

class JobReferences : public ContextTest {};

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<uint32_t> inside{0};
  static void Job(emb_work_queue *, void *data) {
    auto *gate = static_cast<Gate *>(data);
    gate->inside.fetch_add(1);
    while (!gate->open.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
};

void Count(emb_work_queue *, void *data) { static_cast<std::atomic<uint32_t> *>(data)->fetch_add(1); }

TEST_F(JobReferences, PostsWhileEveryWorkerTakesFromTheQueueAddNoReference) {
  Begin(3);
  ASSERT_EQ(emb__worker_thread_count(), 2u);
  emb_work_queue queue{};
  Gate gate;
  emb__add_work_to_queue(&queue, &gate, Gate::Job);
  emb__add_work_to_queue(&queue, &gate, Gate::Job);
  ASSERT_TRUE(WaitUntil([&] { return gate.inside.load() == 2; }));
  EXPECT_EQ(queue.references.load(), 2u);
  EXPECT_EQ(PendingReferences(), 0u);

  // Both workers hold a reference of this queue: the jobs posted now wait in
  // the ring without a reference of their own.
  std::vector<std::atomic<uint32_t>> runs(100);
  for (auto &r : runs) emb__add_work_to_queue(&queue, &r, Count);
  EXPECT_EQ(queue.references.load(), 2u);
  EXPECT_EQ(PendingReferences(), 0u);

  // Once let go, the workers take them all before anyone waits for them.
  gate.open = true;
  EXPECT_TRUE(WaitUntil([&] {
    for (auto &r : runs)
      if (r.load() == 0) return false;
    return true;
  }));
  emb__complete_work_queue(&queue);
  for (auto &r : runs) EXPECT_EQ(r.load(), 1u);
  EXPECT_EQ(queue.pushed.load(), 0u);
  EXPECT_EQ(queue.completed.load(), 0u);
  EXPECT_EQ(queue.references.load(), 0u);
  EXPECT_EQ(PendingReferences(), 0u);
}

// The end of a tick's job phase waits for its jobs, not for a worker that
// still holds a reference to the queue (one that lost its processor right
// before giving it back); the queue's completion still waits for it.
TEST_F(JobReferences, FinishingTheJobsLeavesHeldReferencesToTheCompletion) {
  Begin(3);
  emb_work_queue queue{};
  // A worker's reference, given back only once the jobs are finished.
  queue.references.fetch_add(1);
  std::atomic<bool> finished{false};
  std::thread holder([&] {
    while (!finished.load()) std::this_thread::yield();
    queue.references.fetch_sub(1, std::memory_order_release);
  });
  for (int round = 0; round < 3; ++round) {
    std::vector<std::atomic<uint32_t>> runs(64);
    for (auto &r : runs) emb__add_work_to_queue(&queue, &r, Count);
    emb__finish_queued_jobs(&queue);
    for (auto &r : runs) EXPECT_EQ(r.load(), 1u);
    EXPECT_EQ(queue.pushed.load(), 0u);
    EXPECT_EQ(queue.completed.load(), 0u);
    EXPECT_GE(queue.references.load(), 1u) << "the held reference is not waited for";
  }
  finished = true;
  emb__complete_work_queue(&queue);
  holder.join();
  EXPECT_EQ(queue.references.load(), 0u);
  EXPECT_EQ(PendingReferences(), 0u);
}

// A stream of posts against workers that come and go between jobs: whatever
// references the posts skip, every job runs once and the queue ends idle.
TEST_F(JobReferences, StreamsOfTinyJobsAllRunOnce) {
  Begin(5);
  std::vector<std::atomic<uint32_t>> runs(3000);
  emb_work_queue queue{};
  for (int round = 0; round < 3; ++round) {
    for (auto &r : runs) r = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      emb__add_work_to_queue(&queue, &runs[i], Count);
      if (i % 700 == 699) std::this_thread::yield();
    }
    emb__complete_work_queue(&queue);
    for (auto &r : runs) ASSERT_EQ(r.load(), 1u);
    EXPECT_EQ(queue.references.load(), 0u);
  }
  EXPECT_EQ(PendingReferences(), 0u);
}

// A producer that posts its next job the moment the last one has run, while
// the worker that ran it is still on its way out of the queue: the job must
// still be taken by a worker, with no completion wait to rescue it.
TEST_F(JobReferences, AJobPostedAsTheLastWorkerLeavesIsNotLeftBehind) {
  Begin(2);
  emb_work_queue queue{};
  std::atomic<uint32_t> runs{0};
  for (uint32_t round = 1; round <= 20000; ++round) {
    emb__add_work_to_queue(&queue, &runs, Count);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (runs.load() != round && std::chrono::steady_clock::now() < limit) {}
    ASSERT_EQ(runs.load(), round) << "job of round " << round << " was left in the ring";
  }
  emb__complete_work_queue(&queue);
  EXPECT_EQ(queue.references.load(), 0u);
}

}  // namespace
