// User spawn locations: adding many locations to one effect, the pass before
// an update over many live locations, and the four-lane placement of new
// particles at locations (items = lanes).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_runtime.h"
#include "bench_stage.h"
#include "math/noise_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

// A store of n live locations, every fourth one turned, as the pass leaves it.
void fill_store(emb_spawn_location_store *store, uint32_t n) {
  std::memset(static_cast<void *>(store), 0, sizeof *store);
  store->host.resize(n);
  store->host_tweaks.resize(n);
  store->runtime.resize(n);
  store->runtime_tweaks.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    std::memset(&store->host[i], 0, sizeof store->host[i]);
    store->host[i].position[0] = float(i);
    store->host[i].flags = embHostLocation_untimed;
    std::memset(&store->runtime[i], 0, sizeof store->runtime[i]);
    store->runtime[i].flags = embRuntimeLocation_live;
    store->runtime[i].rotation = i % 4 ? emb_identity_packed_rotation : emb__pack_quaternion(0, 0, 0.6f, 0.8f);
    std::memset(&store->runtime_tweaks[i], 0, sizeof store->runtime_tweaks[i]);
    store->runtime_tweaks[i].life_multiplier = 1.0f;
    store->active.push_back(i);
  }
  store->flags = embStoreFlag_rotations;
}

// n locations added one by one to one effect, then the pass that starts
// them (items = locations). Adding must stay amortised constant time: the
// time per location should not grow with n.
void BM_AddSpawnLocations(benchmark::State &state) {
  BenchRuntime runtime(size_t(256) << 20);
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = build_point_effect(library, 1, 10.0f);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  emb_stage *stage = create_empty_stage();
  const uint32_t n = uint32_t(state.range(0));
  for (auto _ : state) {
    const uint32_t handle = emb__add_effect_to_stage(stage, effect);
    for (uint32_t i = 0; i < n; ++i) {
      const float p[3] = {float(i), 0.0f, 0.0f};
      benchmark::DoNotOptimize(emb_AddSpawnLocation(stage, handle, p, embSpawnLocation_untimed));
    }
    emb__apply_user_spawn_locations(stage, 1.0f);
    state.PauseTiming();
    emb_ClearStage(stage, 0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  emb_FreeStage(stage);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_AddSpawnLocations)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ApplyLocationChanges(benchmark::State &state) {
  BenchRuntime runtime;
  emb_spawn_location_store store;
  const uint32_t n = uint32_t(state.range(0));
  fill_store(&store, n);
  for (auto _ : state) {
    // Every location moved since the last pass.
    for (uint32_t i = 0; i < n; ++i) store.host[i].position[1] += 0.01f;
    for (uint32_t i = 0; i < n; ++i) emb__apply_spawn_location_changes(nullptr, &store, i);
    benchmark::DoNotOptimize(store.runtime.data);
  }
  state.SetItemsProcessed(state.iterations() * n);
  emb__free_spawn_location_store_arrays(&store);
}
BENCHMARK(BM_ApplyLocationChanges)->Arg(64)->Arg(4096);

void BM_PlaceAtSpawnLocations(benchmark::State &state) {
  BenchRuntime runtime;
  emb_spawn_location_store store;
  constexpr uint32_t n = 1024;
  fill_store(&store, n);
  uint32_t handles[n];
  for (uint32_t i = 0; i < n; ++i) handles[i] = (i * 37) % n;
  const emb_f32x4 offset[3] = {_mm_set1_ps(0.5f), _mm_setzero_ps(), _mm_set1_ps(-0.5f)};
  const emb_f32x4 scale[3] = {_mm_set1_ps(2.0f), _mm_set1_ps(2.0f), _mm_set1_ps(2.0f)};
  const emb_quaternion q = {0.8f, 0.0f, 0.6f, 0.0f};
  uint32_t first = 0;
  for (auto _ : state) {
    emb_f32x4 position[3] = {_mm_set1_ps(1.0f), _mm_set1_ps(2.0f), _mm_set1_ps(3.0f)};
    emb_u32x4 a, b;
    emb__place_at_spawn_locations_wide(&store, handles, first, false, q, offset, scale, position, &a, &b);
    benchmark::DoNotOptimize(position);
    benchmark::DoNotOptimize(a);
    first = (first + 4) % n;
  }
  state.SetItemsProcessed(state.iterations() * 4);
  emb__free_spawn_location_store_arrays(&store);
}
BENCHMARK(BM_PlaceAtSpawnLocations);

}  // namespace
