// Emitter paths: preparing a path (sampling points and arc-length table),
// spreading points along it four at a time, respacing its nodes; and the
// library-wide simulation flag pass.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_runtime.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"

namespace {

// Times the path routines on a generated spiral, then the flag pass on a generated library. Path's
// constructor fills the nodes and runs the build once, so the sampling and respacing loops start
// from a path that has already been built. The memory object sits at namespace scope, so it is
// constructed before the benchmarks run and is shared by them; its size works out at 256 MiB.
BenchProgramMemory memory(size_t(256) << 20);

struct Path {
  emb_emitter_path path;
  explicit Path(uint32_t nodes) {
    // Zeroed first, because push_back below grows the node array from whatever state it finds. The
    // point buffer is reset after this, as the memset would wipe what the reset sets up.
    std::memset(static_cast<void *>(&path), 0, sizeof path);
    emb__reset_soa_buffer(&path.points);
    for (uint32_t i = 0; i < nodes; ++i)
      path.nodes.push_back(emb_path_node{std::cos(0.3f * float(i)) * 4.0f, 0.5f * float(i), std::sin(0.2f * float(i))});
    emb__build_path_nodes(&path);
  }
  ~Path() {
    path.nodes.free();
    path.length_table.free();
    emb__free_soa_buffer(&path.points);
  }
};

void BM_BuildPathNodes(benchmark::State &state) {
  Path p(uint32_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(emb__build_path_nodes(&p.path));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildPathNodes)->Arg(32)->Arg(256);

void BM_SamplePathPoints(benchmark::State &state) {
  Path p(32);
  const uint32_t count = uint32_t(state.range(0));
  // Rounded up to whole groups of four because points are written four at a time: a count of 65
  // would need room for 68.
  std::vector<emb_path_point> out((count + 3) / 4 * 4);
  for (auto _ : state) {
    emb__sample_path_points(&p.path, out.data(), count);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SamplePathPoints)->Arg(64)->Arg(1024);

void BM_RespacePathNodes(benchmark::State &state) {
  Path p(uint32_t(state.range(0)));
  for (auto _ : state) {
    // The nodes are not restored between iterations, so each call works on what the last one left.
    emb__respace_path_nodes(&p.path, -1, -1);
    benchmark::DoNotOptimize(p.path.nodes.data);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RespacePathNodes)->Arg(32);

// 100 effects of 10 particle emitters with spawn controls, emitter and particle
// properties each.
void BM_UpdateLibraryEmitterFlags(benchmark::State &state) {
  emb_effect_library *library = emb_CreateLibrary();
  char name[64];
  for (uint32_t e = 0; e < 100; ++e) {
    emb_effect_descriptor *effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
    std::snprintf(name, sizeof name, "Effect %u", e);
    effect->name.Set(name);
    effect->library = library;
    library->roots.push_back(effect);
    for (uint32_t i = 0; i < 10; ++i) {
      emb_effect_descriptor *emitter = emb_CreateEffectDescriptor(embDescriptorType_emitter);
      std::snprintf(name, sizeof name, "Emitter %u", i);
      emitter->name.Set(name);
      emitter->library = library;
      // The size before the append is the index of the record appended next, so it has to be read
      // first; the two records below follow the same order.
      emitter->core.spawn_controls_index = library->spawn_controls.size;
      library->spawn_controls.emplace_zeroed()->emission_type = i % 7;
      emitter->core.properties_index = library->emitter_properties.size;
      library->emitter_properties.emplace_zeroed()->angle_setting = 194;
      emitter->core.particle_properties_index = library->particle_properties.size;
      library->particle_properties.emplace_zeroed();
      effect->children.push_back(emitter);
    }
  }
  emb__reindex_library(library);
  emb__update_library_path_index(library);
  for (auto _ : state) emb__update_library_emitter_flags(library);
  // 100 effects plus 100 * 10 emitters.
  state.SetItemsProcessed(state.iterations() * 1100);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_UpdateLibraryEmitterFlags);

}  // namespace
