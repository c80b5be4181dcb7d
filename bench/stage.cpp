// Stages: admitting effects (slots, emitters, pooled banks) and clearing the
// stage again, creating and freeing a stage, and growing a wrapped bank.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "library/library_internal.h"
#include "stage/stage_internal.h"

namespace {

// One runtime memory context for the whole program.
struct Memory {
  Memory() { emb_InitialiseMemory(size_t(512) << 20, nullptr); }
} memory;

emb_effect_descriptor *attach(emb_effect_library *library, emb_effect_descriptor *parent, emb_descriptor_type type,
                              const char *name) {
  emb_effect_descriptor *d = emb_CreateEffectDescriptor(type);
  d->name.Set(name);
  d->library = library;
  d->uid = uint32_t(++library->next_uid);
  d->property_flags |= embPropertyFlag_enabled;
  if (parent) {
    parent->children.push_back(d);
  } else {
    library->roots.push_back(d);
  }
  return d;
}

// One effect of `emitters` particle emitters.
emb_effect_descriptor *build(emb_effect_library *library, uint32_t emitters) {
  emb_effect_descriptor *effect = attach(library, nullptr, embDescriptorType_effect, "Effect");
  char name[32];
  for (uint32_t i = 0; i < emitters; ++i) {
    std::snprintf(name, sizeof name, "Emitter %u", i);
    attach(library, effect, embDescriptorType_emitter, name);
  }
  emb__reindex_library(library);
  emb__update_library_path_index(library);
  return effect;
}

// Admits `count` copies of a three-emitter effect, then clears the stage
// (banks pooled, so later rounds take them back without a new layout).
void BM_AdmitAndClear(benchmark::State &state) {
  const uint32_t count = uint32_t(state.range(0));
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = build(library, 3);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  emb_stage *stage = emb_CreateStage(&info);
  for (auto _ : state) {
    for (uint32_t i = 0; i < count; ++i) benchmark::DoNotOptimize(emb__add_effect_to_stage(stage, effect));
    emb_ClearStage(stage, 0);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(count));
  emb_FreeStage(stage);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_AdmitAndClear)->Arg(10)->Arg(1000);

// A default stage (5000 sprites per layer, 1000 effects) made and freed.
void BM_CreateAndFreeStage(benchmark::State &state) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.gpu_particle_capacity = uint32_t(state.range(0));
  for (auto _ : state) {
    emb_stage *stage = emb_CreateStage(&info);
    benchmark::DoNotOptimize(stage);
    emb_FreeStage(stage);
  }
}
BENCHMARK(BM_CreateAndFreeStage)->Arg(0)->Arg(550000);

// Grows a full, wrapped bank of `count` particles by half, keeping its data.
void BM_GrowWrappedBank(benchmark::State &state) {
  const uint32_t count = uint32_t(state.range(0));
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  emb_stage *stage = emb_CreateStage(&info);
  const uint32_t bank = emb__get_free_particle_bank(stage, 1, count, 0);
  emb_soa_buffer *soa = &stage->particle_banks.banks[bank];
  const uint32_t capacity = soa->capacity;
  for (auto _ : state) {
    state.PauseTiming();
    emb__init_particle_soa(soa, emb__particle_bank_streams(stage, bank), count, 0);
    soa->count = capacity;
    soa->start = capacity / 2;
    state.ResumeTiming();
    benchmark::DoNotOptimize(emb__grow_particle_bank(stage, soa, capacity + 1, true, false));
  }
  state.SetBytesProcessed(state.iterations() * int64_t(capacity) * int64_t(soa->element_bytes));
  emb_FreeStage(stage);
}
BENCHMARK(BM_GrowWrappedBank)->Arg(1000)->Arg(100000);

}  // namespace
