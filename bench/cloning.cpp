// Cloning and estimates: cloning an effect into its own library and into
// another one (the editor's duplicate and import), the particle estimate a
// GPU emitter is sized with, and the effect lifetime the editor asks for on
// every relevant edit.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_emitters.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "library/cloning_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/records_internal.h"
#include "lookup/lookup_internal.h"

namespace {

// One runtime memory context for the whole program.
struct Memory {
  Memory() { emb_InitialiseMemory(size_t(256) << 20, nullptr); }
} memory;

emb_effect_descriptor *new_emitter(emb_effect_descriptor *effect, const char *name) {
  emb_effect_descriptor *d = attach_editor_emitter(effect, name);
  emb__add_force(d, embForceKind_wind);
  emb__update_graphs_easing(d, false);
  return d;
}

// An effect of `emitters` particle emitters whose amounts fall to 0 over one
// second; every other emitter spawns from its predecessor.
emb_effect_descriptor *build_effect(emb_effect_library *library, uint32_t emitters) {
  emb_effect_descriptor *effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
  effect->name.Set("Effect");
  emb__add_library_effect(library, effect);
  emb__add_effect_graphs(library, effect);
  emb__init_effect_graphs(effect, true);
  effect->core.transform_graph_set_index = emb__add_transform_graphs(library);
  emb__init_transform_graphs(effect, true);
  emb__add_effect_camera_settings(library, effect);
  char name[32];
  emb_effect_descriptor *previous = nullptr;
  for (uint32_t i = 0; i < emitters; ++i) {
    std::snprintf(name, sizeof name, "Emitter %u", i);
    emb_effect_descriptor *d = new_emitter(effect, name);
    emb_graph *amount = &library->graph_sets.data[d->core.graph_set_index].graphs.data[embEmitterGraph_base_amount];
    emb__clear_to_constant(amount, 100.0f);
    emb__add_graph_node_values(amount, 1000.0f, 0.0f, 0, 0, 0, 0, 0);
    emb_spawn_controls &controls = library->spawn_controls.data[d->core.spawn_controls_index];
    if (previous && i % 2 == 1) {
      controls.emission_type = embEmissionType_other_emitter;
      controls.paired_emitter_hash = previous->path_hash;
    }
    emb__update_emitter_max_life(d);
    previous = d;
  }
  return effect;
}

void BM_CloneEffect(benchmark::State &state) {
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_library *target = state.range(1) ? emb_CreateLibrary() : library;
  emb_effect_descriptor *effect = build_effect(library, uint32_t(state.range(0)));
  for (auto _ : state) {
    emb_effect_descriptor *clone = emb__clone_effect_relink(effect, target, emb_editor_clone_flags);
    benchmark::DoNotOptimize(clone);
    state.PauseTiming();
    emb__release_descriptor_gpu_slots(clone);
    emb__free_effect_descriptor(clone);
    emb__update_library_path_index(target);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (state.range(0) + 1));
  if (target != library) emb_FreeLibrary(target);
  emb_FreeLibrary(library);
}
// Emitters per effect; 0 inside the library, 1 into another library.
BENCHMARK(BM_CloneEffect)->Args({4, 0})->Args({32, 0})->Args({4, 1})->Args({32, 1});

void BM_EstimateParticles(benchmark::State &state) {
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = build_effect(library, 8);
  for (auto _ : state) {
    uint64_t total = 0;
    for (emb_effect_descriptor *d : effect->children) total += emb__estimate_emitter_particles(d, 0);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 8);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_EstimateParticles);

void BM_EffectLifetime(benchmark::State &state) {
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = build_effect(library, 8);
  const float step = float(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(emb__get_effect_lifetime(effect, step));
  emb_FreeLibrary(library);
}
// Sample step in ms: one update at 60 per second, and 1 ms.
BENCHMARK(BM_EffectLifetime)->Arg(16)->Arg(1);

}  // namespace
