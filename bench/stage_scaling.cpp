// Stage tick scaling over worker threads: one update request and its wait
// (emb_UpdateStage + emb_CompleteStageUpdate) of a stage with a large, steady
// particle population, for 0, 1, 2, 4 and 8 workers (range(0) is the thread
// count given to emb_BeginEmberloom, the calling thread included; with
// workers the update runs on the stage's own thread). Scenarios:
//   OneEmitter      one emitter of a million particles
//   ManyEffects     100 effects of 10 emitters, 500 particles each
//   SortedEffects   40 effects of 5 emitters, 1000 particles each, drawn in
//                   depth order with the order guaranteed every tick (full
//                   sorts as jobs)
// and the hand-off latency of an empty stage. The population is spawned
// before the measured ticks and then held: the spawn rate drops to 0 and
// particles live far longer than the run.
//
// The Noisy scenarios run the same ticks beside a noisy neighbour: six busy
// threads the benchmark starts itself, which the scheduler gives the
// machine's cores as it gives the workers, as other programs on a shared
// machine do. BM_Summary (run the whole program) reports the 1 -> 8 worker
// scaling of each scenario with and without the neighbour, within this run,
// and the load average.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_runtime.h"
#include "bench_stage.h"
#include "context/jobs.h"
#include "library/library_internal.h"
#include "library/records_internal.h"
#include "stage/tick_internal.h"

namespace {

constexpr double kTick = 1000.0 / 60.0;

// Seconds per tick of the last run of each scenario and thread count.
std::map<std::string, double> g_tick_seconds;

// Busy threads beside the benchmark for as long as it lives.
class NoisyNeighbour {
 public:
  explicit NoisyNeighbour(int threads) {
    for (int t = 0; t < threads; ++t)
      busy_.emplace_back([this] {
        volatile uint64_t sink = 0;
        while (!stop_.load(std::memory_order_relaxed))
          for (int i = 0; i < 1000; ++i) sink = sink * 6364136223846793005ull + 1;
      });
  }
  ~NoisyNeighbour() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread &thread : busy_) thread.join();
  }
  NoisyNeighbour(const NoisyNeighbour &) = delete;
  NoisyNeighbour &operator=(const NoisyNeighbour &) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> busy_;
};
constexpr int kNeighbourThreads = 6;

// An effect of `emitters` area emitters whose particles live far longer than
// a run; spawn amounts are set by set_amount.
emb_effect_descriptor *build(emb_effect_library *library, uint32_t emitters, uint32_t effect_flags) {
  emb_effect_descriptor *effect = attach_effect(library, "Effect");
  effect->effect_flags |= effect_flags;
  for (uint32_t i = 0; i < emitters; ++i) {
    emb_effect_descriptor *e = attach_emitter(library, effect, i);
    library->spawn_controls[e->core.spawn_controls_index].emission_type = embEmissionType_area;
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_life), 1.0e8f);
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_velocity), 0.5f);
  }
  finish_library(library);
  return effect;
}

void set_amount(emb_effect_library *library, emb_effect_descriptor *effect, float per_second) {
  for (emb_effect_descriptor *e : effect->children)
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_amount), per_second);
}

void run_scenario(benchmark::State &state, const char *scenario, uint32_t effects, uint32_t emitters,
                  uint32_t particles, uint32_t effect_flags, bool noisy = false) {
  BenchRuntime runtime(size_t(1) << 30);
  const int threads = int(state.range(0));
  if (threads > 1 && !emb_BeginEmberloom(threads, 0, nullptr)) {
    state.SkipWithError("no runtime context");
    return;
  }
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = build(library, emitters, effect_flags);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.max_effects = effects;
  info.sprites_per_layer = effects * emitters * particles + 64;
  emb_stage *stage = emb_CreateStage(&info);
  if (!stage) {
    state.SkipWithError("no stage");
    emb_FreeLibrary(library);
    return;
  }
  emb_SetStageSeed(stage, 7);
  for (uint32_t i = 0; i < effects; ++i) emb__add_effect_to_stage(stage, effect);
  // Spawn until the population is there (the amount graph holds at most
  // 1e6 per second), then hold it.
  const uint64_t target = uint64_t(effects) * emitters * particles;
  set_amount(library, effect, float(particles) * 60.0f < 1.0e6f ? float(particles) * 60.0f : 1.0e6f);
  for (int t = 0; t < 1000 && emb_GetParticleCount(stage) < target; ++t) {
    emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
  }
  set_amount(library, effect, 0.0f);
  for (int i = 0; i < 3; ++i) emb_UpdateStage(stage, kTick);  // buffers and pools settle
  emb_CompleteStageUpdate(stage);

  const uint32_t live = emb_GetParticleCount(stage);
  {
    std::unique_ptr<NoisyNeighbour> neighbour;
    if (noisy) neighbour = std::make_unique<NoisyNeighbour>(kNeighbourThreads);
    double seconds = 0;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      emb_UpdateStage(stage, kTick);
      emb_CompleteStageUpdate(stage);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_tick_seconds[std::string(scenario) + "/" + std::to_string(threads)] = seconds / double(state.iterations());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(live));
  state.counters["particles"] = double(live);
  state.counters["workers"] = double(emb__worker_thread_count());
  state.counters["ns_per_particle"] = benchmark::Counter(double(live) * double(state.iterations()) * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  emb_FreeStage(stage);
  emb_FreeLibrary(library);
}

void BM_OneEmitter(benchmark::State &state) { run_scenario(state, "OneEmitter", 1, 1, 1000000, 0); }
void BM_ManyEffects(benchmark::State &state) { run_scenario(state, "ManyEffects", 100, 10, 500, 0); }
void BM_SortedEffects(benchmark::State &state) {
  run_scenario(state, "SortedEffects", 40, 5, 1000,
               embEffectFlag_draw_order_by_depth | embEffectFlag_guaranteed_draw_order);
}
void BM_OneEmitterNoisy(benchmark::State &state) { run_scenario(state, "OneEmitterNoisy", 1, 1, 1000000, 0, true); }
void BM_ManyEffectsNoisy(benchmark::State &state) { run_scenario(state, "ManyEffectsNoisy", 100, 10, 500, 0, true); }

// Threads given to emb_BeginEmberloom: 0, 1, 2, 4 and 8 workers.
void Threads(benchmark::internal::Benchmark *b) {
  for (int threads : {1, 2, 3, 5, 9}) b->Arg(threads);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_OneEmitter)->Apply(Threads);
BENCHMARK(BM_ManyEffects)->Apply(Threads);
BENCHMARK(BM_SortedEffects)->Apply(Threads);
BENCHMARK(BM_OneEmitterNoisy)->Arg(1)->Arg(9)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyEffectsNoisy)->Arg(1)->Arg(9)->UseRealTime()->Unit(benchmark::kMillisecond);

// Round trip of one request on an empty stage: inline, and handed to the
// stage's thread and waited for.
void BM_EmptyStageRoundTrip(benchmark::State &state) {
  BenchRuntime runtime;
  run_empty_stage_round_trips(state);
  state.counters["workers"] = double(emb__worker_thread_count());
}
BENCHMARK(BM_EmptyStageRoundTrip)->Arg(1)->Arg(2)->Arg(9)->UseRealTime();

// The 1 -> 8 worker scaling of each scenario, with and without the noisy
// neighbour, from this same run.
void BM_Summary(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_tick_seconds.size());
  state.counters["loadavg_1min"] = bench_load_average();
  for (const char *scenario : {"OneEmitter", "ManyEffects", "SortedEffects", "OneEmitterNoisy", "ManyEffectsNoisy"}) {
    auto one = g_tick_seconds.find(std::string(scenario) + "/1");
    auto nine = g_tick_seconds.find(std::string(scenario) + "/9");
    if (one != g_tick_seconds.end() && nine != g_tick_seconds.end() && nine->second > 0)
      state.counters[std::string(scenario) + "_scaling_1_to_8"] = one->second / nine->second;
  }
}
BENCHMARK(BM_Summary)->Iterations(1);

}  // namespace
