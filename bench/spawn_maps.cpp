// Spawn maps: building the point list of a mask (done whenever a spawn map is
// added or loaded), for a filled disc whose edge is a small share of its
// pixels and for a speckled mask where almost every pixel is an edge.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_runtime.h"
#include "library/spawn_maps.h"

namespace {

BenchProgramMemory memory(size_t(256) << 20);

enum Pattern { kDisc = 0, kSpeckle = 1 };

emb_spawn_map make_map(uint32_t side, Pattern pattern) {
  emb_spawn_map map = {};
  map.width = map.height = side;
  map.pixels.resize(side * side);
  const float centre = float(side) * 0.5f, radius = float(side) * 0.45f;
  uint64_t s = 0x2545F4914F6CDD1Dull;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      bool set;
      if (pattern == kDisc) {
        const float dx = float(x) - centre, dy = float(y) - centre;
        set = dx * dx + dy * dy <= radius * radius;
      } else {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        set = (s & 3) != 0;
      }
      map.pixels[y * side + x] = set ? 255 : 0;
    }
  return map;
}

void BM_BuildSpawnMapPoints(benchmark::State &state) {
  const uint32_t side = uint32_t(state.range(0));
  emb_spawn_map map = make_map(side, Pattern(state.range(1)));
  for (auto _ : state) {
    emb__build_spawn_map_points(&map);
    benchmark::DoNotOptimize(map.points);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
  state.counters["points"] = double(map.point_count);
  state.counters["edges"] = double(map.edge_count);
  emb__free_spawn_map_points(&map);
  map.pixels.free();
}
BENCHMARK(BM_BuildSpawnMapPoints)
    ->ArgNames({"side", "speckle"})
    ->Args({256, kDisc})
    ->Args({1024, kDisc})
    ->Args({1024, kSpeckle})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
