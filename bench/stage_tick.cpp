// Stage ticks: the per-tick planning of effects and emitters (graph state,
// transforms, spawn amounts, sprite reservations, bank slots) and the job
// phases around it, for many small effects and for a few busy ones, with the
// jobs run inline.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_stage.h"
#include "library/library_internal.h"
#include "library/records_internal.h"
#include "stage/tick_internal.h"

namespace {

struct Memory {
  Memory() { emb_InitialiseMemory(size_t(512) << 20, nullptr); }
} memory;

// `count` effects of three emitters each; the particles of the stage are
// dropped every 60 ticks (no age kernels run here), so the banks stay small.
void BM_Tick(benchmark::State &state) {
  const uint32_t count = uint32_t(state.range(0));
  const float per_second = float(state.range(1));
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = build_point_effect(library, 3, per_second);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  emb_stage *stage = emb_CreateStage(&info);
  emb_SetStageSeed(stage, 7);
  for (uint32_t i = 0; i < count; ++i) emb__add_effect_to_stage(stage, effect);
  uint32_t ticks = 0;
  for (auto _ : state) {
    emb_UpdateStage(stage, 1000.0 / 60.0);
    if (++ticks % 60 == 0) {
      state.PauseTiming();
      for (emb_soa_buffer &bank : stage->particle_banks.banks) bank.count = bank.start = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(count) * 3);
  emb_FreeStage(stage);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_Tick)->Args({10, 60})->Args({300, 60})->Args({10, 6000});

// A warm-up of one second (60 passes) inside one tick.
void BM_Warmup(benchmark::State &state) {
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = build_point_effect(library, 3, 60.0f);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  emb_stage *stage = emb_CreateStage(&info);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  for (auto _ : state) {
    emb_AddWarmupToEffect(stage, handle, 1000.0f);
    emb_UpdateStage(stage, 1000.0 / 60.0);
    state.PauseTiming();
    for (emb_soa_buffer &bank : stage->particle_banks.banks) bank.count = bank.start = 0;
    state.ResumeTiming();
  }
  emb_FreeStage(stage);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_Warmup);

}  // namespace
