// Job queues and worker threads: exactly-once execution, full rings, a full
// reference stack, reference draining, wake-ups of sleeping workers,
// floating-point control and names.
#include <pthread.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "context_support.h"

namespace {

constexpr uint32_t kDefaultMxcsr = 0x1F80;  // all exceptions masked, FTZ and DAZ clear

// Runs each job once and counts the runs per job index.
struct RunCounter {
  std::vector<std::atomic<uint32_t>> runs;
  explicit RunCounter(size_t n) : runs(n) {}
  static void Job(emb_work_queue *, void *data) {
    auto *slot = static_cast<std::atomic<uint32_t> *>(data);
    slot->fetch_add(1, std::memory_order_relaxed);
  }
  void Post(emb_work_queue *queue, size_t i) { emb__add_work_to_queue(queue, &runs[i], Job); }
  bool EachRanOnce() const {
    for (const auto &r : runs)
      if (r.load() != 1) return false;
    return true;
  }
};

// Holds worker threads inside jobs of its own queue until released (at the
// latest when it goes out of scope, so that a failed check cannot leave a
// worker stuck). Jobs run by other threads pass straight through.
class HeldWorkers {
 public:
  ~HeldWorkers() { Release(); }
  bool Hold(uint32_t workers) {
    for (uint32_t i = 0; i < workers; ++i) emb__add_work_to_queue(&queue_, this, Job);
    return WaitUntil([&] { return held_.load() == workers; });
  }
  void Release() {
    if (released_) return;
    released_ = true;
    open_ = true;
    emb__complete_work_queue(&queue_);
  }

 private:
  static void Job(emb_work_queue *, void *data) {
    auto *self = static_cast<HeldWorkers *>(data);
    if (!emb__on_worker_thread()) return;
    self->held_.fetch_add(1);
    while (!self->open_.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  emb_work_queue queue_{};
  std::atomic<bool> open_{false};
  std::atomic<uint32_t> held_{0};
  bool released_ = false;
};

void ExpectIdle(const emb_work_queue &queue) {
  EXPECT_EQ(queue.pushed.load(), 0u);
  EXPECT_EQ(queue.completed.load(), 0u);
  EXPECT_EQ(queue.references.load(), 0u);
  EXPECT_EQ(queue.read.load(), queue.write.load());
}

class JobsTest : public ContextTest {};

TEST_F(JobsTest, SingleThreadRunsJobsInlineOnTheCaller) {
  Begin(1);
  EXPECT_EQ(emb__worker_thread_count(), 0u);
  EXPECT_EQ(emb__context->worker_count, 0u);

  emb_work_queue queue{};
  std::thread::id ran_on;
  uint32_t csr_inside = 0;
  struct Probe {
    std::thread::id *ran_on;
    uint32_t *csr;
  } probe{&ran_on, &csr_inside};
  _mm_setcsr(kDefaultMxcsr | _MM_ROUND_UP);
  emb__add_work_to_queue(&queue, &probe, [](emb_work_queue *, void *data) {
    auto *p = static_cast<Probe *>(data);
    *p->ran_on = std::this_thread::get_id();
    *p->csr = _mm_getcsr();
    _mm_setcsr(*p->csr & ~_MM_ROUND_MASK);  // the job changes the rounding mode
  });
  uint32_t csr_after = _mm_getcsr();
  _mm_setcsr(kDefaultMxcsr);

  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(csr_inside & emb_mxcsr_ftz_daz, emb_mxcsr_ftz_daz);
  EXPECT_EQ(csr_inside & _MM_ROUND_MASK, uint32_t(_MM_ROUND_UP));
  EXPECT_EQ(csr_after, kDefaultMxcsr | _MM_ROUND_UP) << "the caller's MXCSR is restored";
  EXPECT_EQ(queue.pushed.load(), 0u) << "inline jobs are not queued";
  emb__complete_work_queue(&queue);
  ExpectIdle(queue);
}

TEST_F(JobsTest, InlineRunKeepsAnMxcsrThatAlreadyFlushes) {
  Begin(1);
  emb_work_queue queue{};
  _mm_setcsr(kDefaultMxcsr | emb_mxcsr_ftz_daz);
  emb__add_work_to_queue(&queue, nullptr, [](emb_work_queue *, void *) { _mm_setcsr(_mm_getcsr() | _MM_ROUND_DOWN); });
  uint32_t after = _mm_getcsr();
  _mm_setcsr(kDefaultMxcsr);
  // Nothing was changed by the guard, so nothing is restored.
  EXPECT_EQ(after, kDefaultMxcsr | emb_mxcsr_ftz_daz | _MM_ROUND_DOWN);
}

TEST_F(JobsTest, ManyJobsOnOneQueueRunExactlyOnce) {
  Begin(5);
  ASSERT_EQ(emb__worker_thread_count(), 4u);
  emb_work_queue queue{};
  for (int round = 0; round < 5; ++round) {
    RunCounter counter(1000);
    for (size_t i = 0; i < counter.runs.size(); ++i) counter.Post(&queue, i);
    emb__complete_work_queue(&queue);
    EXPECT_TRUE(counter.EachRanOnce()) << "round " << round;
    ExpectIdle(queue);
  }
  EXPECT_EQ(PendingReferences(), 0u);
}

// References on the stack are capped at 64 and each one lets a worker take a
// job, so a ring fills only when its jobs outrun their references. The ring is
// filled by hand here, with the workers held, to show that the producer then
// runs waiting jobs itself instead of overwriting them.
TEST_F(JobsTest, FullRingIsDrainedByTheProducer) {
  Begin(3);
  ASSERT_EQ(emb__worker_thread_count(), 2u);
  HeldWorkers held;
  ASSERT_TRUE(held.Hold(2));

  struct Tally {
    std::atomic<uint32_t> *runs;
    std::atomic<uint32_t> *on_producer;
    std::thread::id producer;
  };
  auto job = [](emb_work_queue *, void *data) {
    auto *t = static_cast<Tally *>(data);
    if (std::this_thread::get_id() == t->producer) t->on_producer->fetch_add(1);
    t->runs->fetch_add(1);
  };
  constexpr uint32_t kPrefilled = emb_work_queue_capacity;
  constexpr uint32_t kPosted = 60;
  RunCounter counter(kPrefilled + kPosted);
  std::atomic<uint32_t> on_producer{0};
  std::vector<Tally> tallies(counter.runs.size());
  for (size_t i = 0; i < tallies.size(); ++i) tallies[i] = {&counter.runs[i], &on_producer, std::this_thread::get_id()};

  emb_work_queue queue{};
  queue.read = 5;  // any starting point of the free-running indices
  queue.write = 5;
  for (uint32_t i = 0; i < kPrefilled; ++i) {
    emb_work_entry &entry = queue.entries[(5 + i) % emb_work_queue_slots];
    entry.function = +job;
    entry.data = &tallies[i];
  }
  queue.write = 5 + kPrefilled;
  queue.pushed = kPrefilled;

  for (uint32_t i = 0; i < kPosted; ++i) {
    emb__add_work_to_queue(&queue, &tallies[kPrefilled + i], job);
    EXPECT_EQ(queue.write.load() - queue.read.load(), emb_work_queue_capacity);
  }
  EXPECT_EQ(on_producer.load(), kPosted) << "one job run by the producer per post into a full ring";
  for (uint32_t i = 0; i < kPosted; ++i) EXPECT_EQ(counter.runs[i].load(), 1u) << "oldest first";
  EXPECT_EQ(queue.pushed.load(), kPrefilled + kPosted);

  emb__complete_work_queue(&queue);
  EXPECT_TRUE(counter.EachRanOnce());
  ExpectIdle(queue);
  EXPECT_EQ(PendingReferences(), 0u);

  held.Release();
}

TEST_F(JobsTest, ConcurrentProducersOverAFullReferenceStackFinish) {
  Begin(3);
  ASSERT_EQ(emb__worker_thread_count(), 2u);
  HeldWorkers held;
  ASSERT_TRUE(held.Hold(2));

  constexpr int kProducers = 8;
  constexpr size_t kJobsEach = 1500;
  std::vector<std::unique_ptr<emb_work_queue>> queues;
  std::vector<std::unique_ptr<RunCounter>> counters;
  for (int p = 0; p < kProducers; ++p) {
    queues.push_back(std::make_unique<emb_work_queue>());
    counters.push_back(std::make_unique<RunCounter>(kJobsEach));
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (size_t i = 0; i < kJobsEach; ++i) {
        counters[p]->Post(queues[p].get(), i);
        if (i % 500 == 499) emb__complete_work_queue(queues[p].get());
      }
      emb__complete_work_queue(queues[p].get());
    });
  }
  // With the workers held nobody pops references: the stack fills and the
  // producers sleep for space.
  EXPECT_TRUE(WaitUntil([] { return PendingReferences() == emb_reference_stack_size; }));
  held.Release();
  for (auto &t : producers) t.join();

  for (int p = 0; p < kProducers; ++p) {
    EXPECT_TRUE(counters[p]->EachRanOnce()) << "producer " << p;
    ExpectIdle(*queues[p]);
  }
  EXPECT_EQ(PendingReferences(), 0u);
}

TEST_F(JobsTest, CompletionTakesBackReferencesOfJobsItRanItself) {
  Begin(3);
  HeldWorkers held;
  ASSERT_TRUE(held.Hold(2));

  // No worker is free, so the completion runs these jobs itself and their
  // references are still on the stack: it must take them back before the
  // queue is freed (a worker reading a freed queue later is what ASan would
  // report).
  for (int round = 0; round < 20; ++round) {
    auto queue = std::make_unique<emb_work_queue>();
    RunCounter counter(5);
    for (size_t i = 0; i < counter.runs.size(); ++i) counter.Post(queue.get(), i);
    EXPECT_EQ(queue->references.load(), 5u);
    emb__complete_work_queue(queue.get());
    EXPECT_TRUE(counter.EachRanOnce());
    ExpectIdle(*queue);
    EXPECT_EQ(PendingReferences(), 0u);
  }
  held.Release();
}

TEST_F(JobsTest, QueuesFreedRightAfterCompletionAreNotTouchedAgain) {
  Begin(9);
  for (int round = 0; round < 300; ++round) {
    auto queue = std::make_unique<emb_work_queue>();
    RunCounter counter(1 + round % 40);
    for (size_t i = 0; i < counter.runs.size(); ++i) counter.Post(queue.get(), i);
    emb__complete_work_queue(queue.get());
    ASSERT_TRUE(counter.EachRanOnce());
    ASSERT_EQ(queue->references.load(), 0u);
  }
  EXPECT_EQ(PendingReferences(), 0u);
}

// A job on a worker that posts to another queue while the reference stack is
// full must not sleep for space: with one worker nobody else would pop.
TEST_F(JobsTest, WorkerPostingIntoAFullStackDoesNotDeadlock) {
  Begin(2);
  ASSERT_EQ(emb__worker_thread_count(), 1u);
  struct Outer {
    std::atomic<bool> started{false};
    std::atomic<bool> on_worker{false};
    RunCounter inner{400};
  } outer;
  emb_work_queue queue{};
  emb__add_work_to_queue(&queue, &outer, [](emb_work_queue *, void *data) {
    auto *o = static_cast<Outer *>(data);
    o->on_worker = emb__on_worker_thread();
    o->started = true;
    emb_work_queue inner{};
    for (size_t i = 0; i < o->inner.runs.size(); ++i) o->inner.Post(&inner, i);
    emb__complete_work_queue(&inner);
  });
  // Leave the job to the worker rather than running it here.
  ASSERT_TRUE(WaitUntil([&] { return outer.started.load(); }));
  emb__complete_work_queue(&queue);
  EXPECT_TRUE(outer.on_worker.load());
  EXPECT_TRUE(outer.inner.EachRanOnce());
  EXPECT_EQ(PendingReferences(), 0u);
}

TEST_F(JobsTest, WorkersAreNamedAndFlushDenormals) {
  Begin(3);
  struct Seen {
    std::atomic<bool> done{false};
    char os_name[32] = {};
    char full_name[48] = {};
    uint32_t csr = 0;
  } seen;
  emb_work_queue queue{};
  emb__add_work_to_queue(&queue, &seen, [](emb_work_queue *, void *data) {
    auto *s = static_cast<Seen *>(data);
    if (!emb__on_worker_thread()) return;
    pthread_getname_np(pthread_self(), s->os_name, sizeof s->os_name);
    std::strncpy(s->full_name, emb__current_thread_name(), sizeof s->full_name - 1);
    s->csr = _mm_getcsr();
    s->done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return seen.done.load(); }));
  emb__complete_work_queue(&queue);

  EXPECT_STREQ(seen.os_name, "Emberloom Worke") << "cut to the 15-character limit";
  EXPECT_EQ(std::string(seen.full_name).rfind("Emberloom Worker ", 0), 0u) << seen.full_name;
  unsigned number = 99;
  ASSERT_EQ(std::sscanf(seen.full_name, "Emberloom Worker %u", &number), 1);
  EXPECT_LT(number, 2u);
  EXPECT_EQ(seen.csr & emb_mxcsr_ftz_daz, emb_mxcsr_ftz_daz);
}

TEST_F(JobsTest, CompletionWaitRestoresTheCallersMxcsr) {
  Begin(3);
  emb_work_queue queue{};
  RunCounter counter(300);
  _mm_setcsr(kDefaultMxcsr);
  for (size_t i = 0; i < counter.runs.size(); ++i) counter.Post(&queue, i);
  EXPECT_EQ(_mm_getcsr(), kDefaultMxcsr);
  emb__complete_work_queue(&queue);
  EXPECT_EQ(_mm_getcsr(), kDefaultMxcsr);
  EXPECT_TRUE(counter.EachRanOnce());
}

TEST_F(JobsTest, WithoutAContextJobsRunInline) {
  ASSERT_EQ(emb__context, nullptr);
  emb_work_queue queue{};
  RunCounter counter(3);
  for (size_t i = 0; i < 3; ++i) counter.Post(&queue, i);
  emb__complete_work_queue(&queue);
  EXPECT_TRUE(counter.EachRanOnce());
  ExpectIdle(queue);
}

// Wake-ups of sleeping workers. The checks wait for the workers alone (with a
// watchdog): no completion wait runs the jobs before they are counted, so a
// reference left on the stack with every worker asleep shows as a job that
// never runs.
class JobWakeups : public ContextTest {
 protected:
  static constexpr uint32_t kWorkers = 8;
  void BeginWorkers() {
    Begin(kWorkers + 1);
    ASSERT_EQ(emb__worker_thread_count(), kWorkers);
  }
  static bool AllAsleep() {
    return WaitUntil([] { return SleepingWorkers() == kWorkers; });
  }
};

// Holds each of its jobs until `expected` of them are running at once (or it
// is opened), so it shows how many workers are up together.
struct Gathering {
  explicit Gathering(uint32_t n) : expected(n) {}
  const uint32_t expected;
  std::atomic<uint32_t> inside{0};
  std::atomic<bool> open{false};
  static void Job(emb_work_queue *, void *data) {
    auto *g = static_cast<Gathering *>(data);
    g->inside.fetch_add(1);
    while (!g->open.load() && g->inside.load() < g->expected)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  bool AllInside() {
    const bool all = WaitUntil([&] { return inside.load() == expected; });
    open = true;  // lets the jobs go even when a worker never came
    return all;
  }
};

// Busy-waits, so that the wait itself does not put this thread to sleep.
void Pause(std::chrono::nanoseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {}
}

// As many jobs as workers, each waiting for all the others, posted while
// every worker sleeps: all workers must be up at once, not one worker taking
// the jobs in turn.
TEST_F(JobWakeups, ABurstIntoSleepingWorkersWakesEveryOneNeeded) {
  BeginWorkers();
  emb_work_queue queue{};
  for (int round = 0; round < 10; ++round) {
    ASSERT_TRUE(AllAsleep());
    Gathering gathering(kWorkers);
    for (uint32_t i = 0; i < kWorkers; ++i) emb__add_work_to_queue(&queue, &gathering, Gathering::Job);
    const bool all_inside = gathering.AllInside();
    emb__complete_work_queue(&queue);
    ASSERT_TRUE(all_inside) << "round " << round << ": " << gathering.inside.load() << " workers came";
    ExpectIdle(queue);
  }
  EXPECT_EQ(PendingReferences(), 0u);
}

// Bursts of every size posted into sleeping workers, up to and past a full
// reference stack, run without help from the completion wait.
TEST_F(JobWakeups, BurstsFromIdleRunOnTheWorkers) {
  BeginWorkers();
  emb_work_queue queue{};
  for (uint32_t size : {1u, 2u, 7u, 8u, 9u, 30u, 63u, 64u, 65u, 100u}) {
    for (int round = 0; round < 4; ++round) {
      ASSERT_TRUE(AllAsleep());
      RunCounter counter(size);
      for (size_t i = 0; i < size; ++i) counter.Post(&queue, i);
      EXPECT_TRUE(WaitUntil([&] { return counter.EachRanOnce(); })) << size << " jobs, round " << round;
      emb__complete_work_queue(&queue);
      EXPECT_TRUE(counter.EachRanOnce()) << size << " jobs, round " << round;
      ExpectIdle(queue);
    }
  }
  EXPECT_EQ(PendingReferences(), 0u);
}

// Posts spaced so that they land while workers look for work, nap, and stop
// to go to sleep: the pause between rounds sweeps past the time a worker
// looks for work before it sleeps.
TEST_F(JobWakeups, PostsRacingWorkersOnTheirWayToSleepAreTaken) {
  BeginWorkers();
  emb_work_queue queue{};
  std::atomic<uint32_t> runs{0};
  uint32_t posted = 0;
  for (uint32_t round = 0; round < 1500; ++round) {
    const uint32_t burst = 1 + round % 3;
    for (uint32_t i = 0; i < burst; ++i) emb__add_work_to_queue(&queue, &runs, RunCounter::Job);
    posted += burst;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (runs.load() != posted && std::chrono::steady_clock::now() < limit) {}
    ASSERT_EQ(runs.load(), posted) << "a job of round " << round << " was left with the workers asleep";
    Pause(std::chrono::microseconds(round * 37 % 2000));
  }
  emb__complete_work_queue(&queue);
  ExpectIdle(queue);
}

// The narrow case of the race above: one worker, and each post timed to land
// just as the worker stops looking for work and goes to sleep. The moment is
// measured first (from the job's run, as the producer sees it, to the worker
// asleep); the posts then sweep a window around it at nanosecond steps.
TEST_F(JobWakeups, APostAsTheOnlyWorkerFallsAsleepIsTaken) {
  Begin(2);
  ASSERT_EQ(emb__worker_thread_count(), 1u);
  emb_work_queue queue{};
  std::atomic<uint32_t> runs{0};
  uint32_t posted = 0;
  auto post_and_wait = [&] {
    emb__add_work_to_queue(&queue, &runs, RunCounter::Job);
    ++posted;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (runs.load() != posted && std::chrono::steady_clock::now() < limit) {}
    return runs.load() == posted;
  };
  std::vector<std::chrono::nanoseconds> falls;
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(post_and_wait());
    const auto ran = std::chrono::steady_clock::now();
    const auto limit = ran + std::chrono::seconds(2);
    while (SleepingWorkers() != 1 && std::chrono::steady_clock::now() < limit) {}
    falls.push_back(std::chrono::steady_clock::now() - ran);
  }
  std::sort(falls.begin(), falls.end());
  const int64_t fall = std::chrono::duration_cast<std::chrono::nanoseconds>(falls[falls.size() / 2]).count();
  constexpr int64_t kWindow = 40000;
  for (uint32_t round = 0; round < 2000; ++round) {
    ASSERT_TRUE(post_and_wait()) << "the job of round " << round << " was left with the worker asleep";
    const int64_t offset = int64_t(round * 7919u % uint32_t(kWindow)) - kWindow / 2;
    Pause(std::chrono::nanoseconds(fall + offset > 0 ? fall + offset : 0));
  }
  emb__complete_work_queue(&queue);
  ExpectIdle(queue);
}

// Several host threads post bursts into idle workers at once, each waiting
// for its own jobs before pausing for the next round.
TEST_F(JobWakeups, SeveralProducersPostingIntoIdleWorkersFinish) {
  BeginWorkers();
  constexpr uint32_t kProducers = 4;
  constexpr uint32_t kRounds = 300;
  std::atomic<uint32_t> stuck_rounds{0};
  std::vector<std::thread> producers;
  for (uint32_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      emb_work_queue queue{};
      std::atomic<uint32_t> runs{0};
      uint32_t posted = 0;
      for (uint32_t round = 0; round < kRounds; ++round) {
        const uint32_t burst = 1 + (round + p) % 12;
        for (uint32_t i = 0; i < burst; ++i) emb__add_work_to_queue(&queue, &runs, RunCounter::Job);
        posted += burst;
        if (!WaitUntil([&] { return runs.load() == posted; })) {
          stuck_rounds.fetch_add(1);
          break;
        }
        if (round % 50 == 49) emb__complete_work_queue(&queue);
        Pause(std::chrono::microseconds((round * 53 + p * 17) % 1500));
      }
      emb__complete_work_queue(&queue);
      if (runs.load() != posted || queue.references.load() != 0) stuck_rounds.fetch_add(1);
    });
  }
  for (auto &t : producers) t.join();
  EXPECT_EQ(stuck_rounds.load(), 0u);
  EXPECT_EQ(PendingReferences(), 0u);
}

// A job on a worker posting into the other, sleeping workers wakes them as a
// host thread's posts would.
TEST_F(JobWakeups, AWorkerPostingIntoSleepingWorkersWakesThem) {
  BeginWorkers();
  struct Outer {
    std::atomic<bool> others_asleep{false};
    std::atomic<bool> all_inside{false};
    Gathering inner{kWorkers - 1};
  } outer;
  ASSERT_TRUE(AllAsleep());
  emb_work_queue queue{};
  emb__add_work_to_queue(&queue, &outer, [](emb_work_queue *, void *data) {
    auto *o = static_cast<Outer *>(data);
    if (!emb__on_worker_thread()) return;
    o->others_asleep = WaitUntil([] { return SleepingWorkers() == kWorkers - 1; });
    emb_work_queue inner{};
    for (uint32_t i = 0; i < kWorkers - 1; ++i) emb__add_work_to_queue(&inner, &o->inner, Gathering::Job);
    o->all_inside = o->inner.AllInside();
    emb__complete_work_queue(&inner);
  });
  // Left to a worker: the completion wait comes only once the job has run.
  ASSERT_TRUE(WaitUntil([&] { return outer.inner.open.load(); }));
  emb__complete_work_queue(&queue);
  EXPECT_TRUE(outer.others_asleep.load());
  EXPECT_TRUE(outer.all_inside.load()) << outer.inner.inside.load() << " of " << kWorkers - 1 << " came";
  EXPECT_EQ(PendingReferences(), 0u);
}

}  // namespace
