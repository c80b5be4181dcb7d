// Stage update hand-off: the round trip of one update request on an empty
// stage (emb_UpdateStage then emb_CompleteStageUpdate), inline on the caller
// (1 thread: no workers) and handed to the stage's update thread (range(0)
// threads, the calling one included).
#include <benchmark/benchmark.h>

#include "bench_runtime.h"

namespace {

void BM_EmptyStageHandoff(benchmark::State &state) {
  BenchRuntime runtime;
  if (state.range(0) > 1) emb_BeginEmberloom(int(state.range(0)), 0, nullptr);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.max_effects = 16;
  info.sprites_per_layer = 64;
  emb_stage *stage = emb_CreateStage(&info);
  if (!stage) {
    state.SkipWithError("no stage");
    return;
  }
  for (auto _ : state) {
    emb_UpdateStage(stage, 1000.0 / 60.0);
    emb_CompleteStageUpdate(stage);
  }
  emb_FreeStage(stage);
}
BENCHMARK(BM_EmptyStageHandoff)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace
