// Stage update hand-off: the round trip of one update request on an empty
// stage (emb_UpdateStage then emb_CompleteStageUpdate), inline on the caller
// (1 thread: no workers) and handed to the stage's update thread (range(0)
// threads, the calling one included).
#include <benchmark/benchmark.h>

#include "bench_runtime.h"
#include "bench_stage.h"

namespace {

void BM_EmptyStageHandoff(benchmark::State &state) {
  BenchRuntime runtime;
  if (state.range(0) > 1) emb_BeginEmberloom(int(state.range(0)), 0, nullptr);
  emb_stage *stage = create_empty_stage();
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
