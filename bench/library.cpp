// Effect libraries: rebuilding the path index (every tree edit ends with one),
// path lookups, and freeing a whole library.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_runtime.h"
#include "library/library_internal.h"

namespace {

// Times path index rebuilds, path lookups and whole-library build and free on trees made in code.
// Each benchmark gets its tree from build, which hangs descriptors together through attach and
// then indexes the finished tree. The first two build it once outside the timed loop; the last
// builds and frees one in each iteration.
BenchProgramMemory memory(size_t(256) << 20);

// Only links the node: a null parent makes it a root, and no index is touched, so the caller must
// reindex afterwards. The counter is raised before use, so a library at 0 gives its first
// descriptor uid 1.
emb_effect_descriptor *attach(emb_effect_library *library, emb_effect_descriptor *parent, emb_descriptor_type type,
                              const char *name) {
  emb_effect_descriptor *d = emb_CreateEffectDescriptor(type);
  d->name.Set(name);
  d->library = library;
  d->uid = uint32_t(++library->next_uid);
  if (parent) {
    parent->children.push_back(d);
  } else {
    library->roots.push_back(d);
  }
  return d;
}

// effects root effects of `emitters` emitters each; every fourth emitter name
// repeats its neighbour's, so a quarter of the paths need a numbered form.
emb_effect_library *build(uint32_t effects, uint32_t emitters) {
  emb_effect_library *library = emb_CreateLibrary();
  char name[64];
  for (uint32_t e = 0; e < effects; ++e) {
    std::snprintf(name, sizeof name, "Effect %u", e);
    emb_effect_descriptor *effect = attach(library, nullptr, embDescriptorType_effect, name);
    for (uint32_t i = 0; i < emitters; ++i) {
      // With 10 emitters, i = 3 repeats "Emitter 2" and i = 7 repeats "Emitter 6".
      std::snprintf(name, sizeof name, "Emitter %u", i % 4 == 3 ? i - 1 : i);
      attach(library, effect, embDescriptorType_emitter, name);
    }
  }
  emb__reindex_library(library);
  emb__update_library_path_index(library);
  return library;
}

void BM_RebuildPathIndex(benchmark::State &state) {
  emb_effect_library *library = build(uint32_t(state.range(0)), 10);
  for (auto _ : state) {
    emb__update_library_path_index(library);
    benchmark::DoNotOptimize(library->path_index.keys.data);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(library->path_index.Count()));
  emb_FreeLibrary(library);
}
BENCHMARK(BM_RebuildPathIndex)->Arg(10)->Arg(1000);

void BM_GetEffectFromPath(benchmark::State &state) {
  emb_effect_library *library = build(1000, 10);
  std::vector<std::string> paths;
  // Every seventh effect from 0 to 994 gives 143 paths; "Emitter 5" occurs once per effect, so its
  // path needs no number.
  for (uint32_t e = 0; e < 1000; e += 7) paths.push_back("Effect " + std::to_string(e) + "/Emitter 5");
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(emb_GetEffectFromPath(library, paths[i].c_str()));
    if (++i == paths.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  emb_FreeLibrary(library);
}
BENCHMARK(BM_GetEffectFromPath);

void BM_BuildAndFreeLibrary(benchmark::State &state) {
  for (auto _ : state) {
    emb_effect_library *library = build(uint32_t(state.range(0)), 10);
    emb_FreeLibrary(library);
  }
  // 11 is one effect plus its 10 emitters, so Arg(100) counts 1100 descriptors per iteration.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
}
BENCHMARK(BM_BuildAndFreeLibrary)->Arg(100);

}  // namespace
