// Stage set-up shared by the stage benchmarks: descriptors hung into a
// library with their transform graphs, and the small empty stage of the
// update round-trip benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>

#include "emberloom.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "library/library_internal.h"
#include "library/records_internal.h"

// A new enabled descriptor of `type` named `name`, with its own uid and
// transform graphs, added under `parent` (or as a root of `library`).
inline emb_effect_descriptor *attach(emb_effect_library *library, emb_effect_descriptor *parent,
                                     emb_descriptor_type type, const char *name) {
  emb_effect_descriptor *d = emb_CreateEffectDescriptor(type);
  d->name.Set(name);
  d->library = library;
  d->uid = uint32_t(++library->next_uid);
  d->property_flags |= embPropertyFlag_enabled;
  d->core.transform_graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_transform);
  if (parent) {
    parent->children.push_back(d);
    d->parent = parent;
  } else {
    library->roots.push_back(d);
  }
  emb__init_transform_graphs(d, true);
  return d;
}

// A new effect named `name` with its effect graphs, as a root of `library`.
inline emb_effect_descriptor *attach_effect(emb_effect_library *library, const char *name) {
  emb_effect_descriptor *effect = attach(library, nullptr, embDescriptorType_effect, name);
  effect->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_effect);
  emb__init_effect_graphs(effect, true);
  return effect;
}

// A new point emitter "Emitter <i>" under `effect`, with its emitter graphs,
// properties and spawn controls.
inline emb_effect_descriptor *attach_emitter(emb_effect_library *library, emb_effect_descriptor *effect, uint32_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "Emitter %u", i);
  emb_effect_descriptor *e = attach(library, effect, embDescriptorType_emitter, name);
  e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_emitter);
  e->core.properties_index = emb__allocate_emitter_properties(library);
  e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
  emb__init_emitter_graphs(e, true);
  return e;
}

// One of an emitter's graphs.
inline emb_graph *emitter_graph(emb_effect_library *library, emb_effect_descriptor *e, uint32_t position) {
  return &library->graph_sets[e->core.graph_set_index].graphs[position];
}

// The library's indexes brought up to date after descriptors were added.
inline void finish_library(emb_effect_library *library) {
  emb__reindex_library(library);
  emb__update_library_path_index(library);
}

// An effect of `emitters` point emitters, each spawning `per_second`; with
// `gpu_ring` above 0 they run on the GPU in rings of that many slots.
inline emb_effect_descriptor *build_point_effect(emb_effect_library *library, uint32_t emitters, float per_second,
                                                 uint32_t gpu_ring = 0) {
  emb_effect_descriptor *effect = attach_effect(library, "Effect");
  for (uint32_t i = 0; i < emitters; ++i) {
    emb_effect_descriptor *e = attach_emitter(library, effect, i);
    if (gpu_ring) {
      e->core.gpu_capacity = gpu_ring;
      e->emitter_flags |= embEmitterFlag_run_on_gpu;
    }
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_amount), per_second);
  }
  finish_library(library);
  return effect;
}

// A stage of 16 effects and 64 sprites per layer with nothing in it, or null
// when it could not be made.
inline emb_stage *create_empty_stage() {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.max_effects = 16;
  info.sprites_per_layer = 64;
  return emb_CreateStage(&info);
}

// The measured loop of the empty-stage round-trip benchmarks: one update
// request and its wait per iteration, with state.range(0) threads given to
// emb_BeginEmberloom (1: inline on the caller, no workers).
inline void run_empty_stage_round_trips(benchmark::State &state) {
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
