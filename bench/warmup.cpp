// Warm-ups under the stage's warm-up budget: the slowest single update among
// the first 120 updates of an effect with a 60 s warm-up, against the slowest
// of 120 plain updates of the same effect without one, in the same run. The
// two effects are the library files that once stalled an update for seconds:
// a single shot with a decay of 4.8 million particles, and a stream of 16.8
// million particles a second. The counters give both times in ms and their
// ratio; the jobs run inline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench_stage.h"
#include "stage/stage_internal.h"

namespace {

struct Memory {
  Memory() { emb_InitialiseMemory(size_t(1) << 30, nullptr); }
} memory;

constexpr double kTick = 1000.0 / 60.0;
constexpr int kUpdates = 120;

// A constant graph of any value: a library file's graph nodes are taken as
// they stand, past the ranges the editor's graph tools keep to.
void set_constant(emb_graph *graph, float value) {
  emb__clear_to_constant(graph, value);
  for (uint32_t i = 0; i < graph->nodes.size; ++i) {
    emb_graph_node &node = graph->nodes[i];
    node.value = node.left_y = node.right_y = value;
  }
}

emb_effect_descriptor *build(emb_effect_library *library, bool decaying_shot) {
  emb_effect_descriptor *effect = attach_effect(library, "Warm");
  emb_effect_descriptor *e = attach_emitter(library, effect, 0);
  set_constant(emitter_graph(library, e, embEmitterGraph_base_amount), decaying_shot ? 0.0f : 16776962.0f);
  set_constant(emitter_graph(library, e, embEmitterGraph_variation_amount), 0.0f);
  set_constant(emitter_graph(library, e, embEmitterGraph_base_life), decaying_shot ? 100.0f : 10.0f);
  set_constant(emitter_graph(library, e, embEmitterGraph_variation_life), 0.0f);
  if (decaying_shot) {
    e->property_flags |= embPropertyFlag_single;
    emb_spawn_controls &controls = library->spawn_controls[e->core.spawn_controls_index];
    controls.spawn_amount = 40;
    controls.single_decay_amount = 4776964;
    controls.single_decay_time = 1000.0f;
  }
  finish_library(library);
  return effect;
}

// The slowest of kUpdates updates, in ms, of a fresh stage playing the effect.
double worst_update_ms(emb_effect_descriptor *effect, float warmup_ms) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  emb_stage *stage = emb_CreateStage(&info);
  emb_SetStageSeed(stage, 7);
  effect->warmup_time = warmup_ms;
  emb__add_effect_to_stage(stage, effect);
  double worst = 0.0;
  for (int i = 0; i < kUpdates; ++i) {
    const auto start = std::chrono::steady_clock::now();
    emb_UpdateStage(stage, kTick);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    worst = std::max(worst, took.count());
  }
  emb_FreeStage(stage);
  return worst;
}

void BM_WorstWarmupUpdate(benchmark::State &state) {
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = build(library, state.range(0) != 0);
  double warm = 0.0, plain = 0.0;
  for (auto _ : state) {
    warm = std::max(warm, worst_update_ms(effect, 60000.0f));
    plain = std::max(plain, worst_update_ms(effect, 0.0f));
  }
  state.counters["worst_warmup_ms"] = warm;
  state.counters["worst_plain_ms"] = plain;
  state.counters["ratio"] = plain > 0.0 ? warm / plain : 0.0;
  state.SetLabel(state.range(0) ? "decaying single shot" : "large base amount");
  emb_FreeLibrary(library);
}
BENCHMARK(BM_WorstWarmupUpdate)->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
