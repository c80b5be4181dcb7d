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
  run_empty_stage_round_trips(state);
}
BENCHMARK(BM_EmptyStageHandoff)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace
