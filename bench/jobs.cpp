// Job hand-off of the runtime context: batches of jobs posted on one queue
// and completed, with and without worker threads, many producers at once, and
// the processor time of workers idle between the frames of a game.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "context/context_internal.h"
#include "emberloom.h"

namespace {

void Quiet(const char *, void *) {}

struct Runtime {
  explicit Runtime(int threads) {
    emb_SetMessageCallback(Quiet, nullptr);
    emb__set_processor_count_override(64);
    emb_BeginEmberloom(threads, size_t(64) << 20, nullptr);
  }
  ~Runtime() {
    emb_EndEmberloom();
    emb__set_processor_count_override(0);
    emb_SetMessageCallback(nullptr, nullptr);
  }
};

void EmptyJob(emb_work_queue *, void *) {}

template <int Steps>
void ArithmeticJob(emb_work_queue *, void *data) {
  float *value = static_cast<float *>(data);
  float x = *value;
  for (int i = 0; i < Steps; ++i) x = x * 0.999f + std::sqrt(x + 1.0f) * 0.001f;
  *value = x;
}

// About 1.5 and 15 microseconds of arithmetic per job.
constexpr emb_job_function SmallJob = ArithmeticJob<200>;
constexpr emb_job_function MediumJob = ArithmeticJob<2000>;

// Arguments: thread count (1 = inline), jobs per batch, job kind (0 empty,
// 1 small, 2 medium).
void BM_PostAndComplete(benchmark::State &state) {
  Runtime runtime(int(state.range(0)));
  const int jobs = int(state.range(1));
  const emb_job_function kinds[] = {EmptyJob, SmallJob, MediumJob};
  emb_job_function job = kinds[state.range(2)];
  std::vector<float> values(size_t(jobs), 1.0f);
  emb_work_queue queue{};
  for (auto _ : state) {
    for (int i = 0; i < jobs; ++i) emb__add_work_to_queue(&queue, &values[size_t(i)], job);
    emb__complete_work_queue(&queue);
  }
  state.SetItemsProcessed(state.iterations() * jobs);
  benchmark::DoNotOptimize(values.data());
}
BENCHMARK(BM_PostAndComplete)
    ->ArgNames({"threads", "jobs", "kind"})
    ->ArgsProduct({{1, 2, 4, 8}, {64, 1024}, {0, 1, 2}})
    ->UseRealTime();

// Four producers, each with its own queue, against the same workers.
void BM_ConcurrentProducers(benchmark::State &state) {
  Runtime runtime(int(state.range(0)));
  constexpr int kProducers = 4;
  constexpr int kJobs = 512;
  for (auto _ : state) {
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([] {
        std::vector<float> values(kJobs, 1.0f);
        emb_work_queue queue{};
        for (int i = 0; i < kJobs; ++i) emb__add_work_to_queue(&queue, &values[size_t(i)], MediumJob);
        emb__complete_work_queue(&queue);
      });
    }
    for (auto &t : producers) t.join();
  }
  state.SetItemsProcessed(state.iterations() * kProducers * kJobs);
}
BENCHMARK(BM_ConcurrentProducers)->ArgName("threads")->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

// Frames of a 60 Hz game: a batch of jobs, then 16 ms without work. Reports
// the processor time the whole process spends per frame (the batch plus the
// workers looking for work and going to sleep), the cost of idle workers.
void BM_IdleFrames(benchmark::State &state) {
  Runtime runtime(int(state.range(0)));
  constexpr int kJobs = 64;
  std::vector<float> values(kJobs, 1.0f);
  emb_work_queue queue{};
  rusage before;
  getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) {
    for (int i = 0; i < kJobs; ++i) emb__add_work_to_queue(&queue, &values[size_t(i)], MediumJob);
    emb__complete_work_queue(&queue);
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  rusage after;
  getrusage(RUSAGE_SELF, &after);
  auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  const double cpu =
      seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
  state.counters["cpu_ms_per_frame"] = cpu * 1e3 / double(state.iterations());
  benchmark::DoNotOptimize(values.data());
}
BENCHMARK(BM_IdleFrames)->ArgName("threads")->Arg(9)->Iterations(120)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
