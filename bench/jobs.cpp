// Job hand-off of the runtime context: batches of jobs posted on one queue
// and completed, with and without worker threads, and many producers at once.
#include <benchmark/benchmark.h>

#include <atomic>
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

}  // namespace
