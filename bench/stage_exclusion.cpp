// The cost of a stage's exclusion: the round trip of one update of an empty
// stage (request, then wait), and admitting one effect, each inline (1
// thread: no workers, the update runs on the caller) and threaded (4
// threads: the update runs on the stage's own thread).
#include <benchmark/benchmark.h>

#include "bench_runtime.h"
#include "bench_stage.h"

namespace {

void begin(const benchmark::State &state) {
  if (state.range(0) > 1) emb_BeginEmberloom(int(state.range(0)), 0, nullptr);
}

void BM_ExclusionEmptyUpdate(benchmark::State &state) {
  BenchRuntime runtime;
  run_empty_stage_round_trips(state);
}
BENCHMARK(BM_ExclusionEmptyUpdate)->Arg(1)->Arg(4)->UseRealTime();

// One admission per iteration of a one-emitter effect; the stage is cleared
// (outside the timing) each time its 1000 slots are in use.
void BM_ExclusionAddEffect(benchmark::State &state) {
  BenchRuntime runtime;
  begin(state);
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = build_point_effect(library, 1, 10.0f);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  emb_stage *stage = emb_CreateStage(&info);
  if (!stage) {
    state.SkipWithError("no stage");
    return;
  }
  // The stage's thread exists (threaded) and every bank is laid out once.
  emb_UpdateStage(stage, 0.0);
  emb_CompleteStageUpdate(stage);
  uint32_t added = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(emb__add_effect_to_stage(stage, effect));
    if (++added == info.max_effects) {
      state.PauseTiming();
      emb_ClearStage(stage, 0);
      added = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  emb_FreeStage(stage);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_ExclusionAddEffect)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace
