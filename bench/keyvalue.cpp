// Key vocabulary and settings files: key-type lookups, graph-key resolution,
// and reading and writing a settings file of the editor's size (76 keys).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_runtime.h"
#include "emberloom.h"
#include "keyvalue/keyvalue_internal.h"

namespace {

// Times key lookups in the library's tables, and loading and saving of a settings file in /tmp.
// The lookup benchmarks prepare their tables before the loop and count single keys as items. The
// file benchmarks share a fixture whose constructor fills a type map and a store in step and saves
// the store once, so a file is in place before timing starts.
BenchProgramMemory memory(size_t(64) << 20);

const char *const kKeys[] = {"name",           "loop_length",     "emission_type",  "spawn_amount",
                             "overtime_width", "global_life",     "transform_roll", "image_hash",
                             "max_corner",     "ribbon_lag_time", "not_a_key",      "overtime_red_hint"};

void BM_KeyTypeLookup(benchmark::State &state) {
  emb_key_type_map *map = emb__library_key_types();
  uint32_t type = 0;
  for (auto _ : state) {
    for (const char *key : kKeys) benchmark::DoNotOptimize(emb__find_key_type(map, key, &type));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(kKeys)));
}
BENCHMARK(BM_KeyTypeLookup);

void BM_GraphKeyResolution(benchmark::State &state) {
  // Called ahead of the loop so that setting up the name map is not timed.
  emb__init_graph_name_map();
  const char *keys[] = {"overtime_width", "base_life", "overtime_clip_start", "property_emitter_yaw", "global_life"};
  uint32_t position = 0;
  bool transform = false;
  for (auto _ : state) {
    for (const char *key : keys)
      benchmark::DoNotOptimize(emb__find_graph_for_key(embDescriptorType_emitter, key, &transform, &position));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(keys)));
}
BENCHMARK(BM_GraphKeyResolution);

// A store and schema shaped like the editor's settings.
struct Settings {
  emb_key_type_map types = {};
  emb_key_value_map store = {};
  std::string path;
  Settings() {
    // mkstemp overwrites the six X characters in place, so this must be a writable array, not a
    // pointer to a literal.
    char name[] = "/tmp/emb_bench_settings_XXXXXX";
    int fd = mkstemp(name);
    // Only the unique name is needed; the save below works from the path, not this descriptor.
    if (fd >= 0) close(fd);
    path = name;
    emb__init_data_type_map(&types);
    for (int i = 0; i < 76; ++i) {
      std::string key = "setting_" + std::to_string(i);
      // Types rotate by index: setting_7 gives 7 % 5 = 2, a float of 0.25 * 7 = 1.75. Of the 76
      // keys 16 are strings and 15 are of each other type.
      switch (i % 5) {
        case 0:
          emb__add_key_type(&types, key.c_str(), embValueType_string);
          emb__set_key_value_string(&store, key.c_str(), "/home/user/.local/share/EMBEditor/Effects.emb");
          break;
        case 1:
          emb__add_key_type(&types, key.c_str(), embValueType_int);
          emb__set_key_value_int(&store, key.c_str(), 1920 + i);
          break;
        case 2:
          emb__add_key_type(&types, key.c_str(), embValueType_float);
          emb__set_key_value_float(&store, key.c_str(), 0.25f * float(i));
          break;
        case 3:
          emb__add_key_type(&types, key.c_str(), embValueType_bool);
          // Indices here are 3, 8, 13 and so on, so the values alternate between true and false.
          emb__set_key_value_bool(&store, key.c_str(), i & 1);
          break;
        default:
          emb__add_key_type(&types, key.c_str(), embValueType_color);
          emb__set_key_value_color(&store, key.c_str(), 0xFFFF00FFu);
          break;
      }
    }
    emb__save_key_value_file(&store, path.c_str());
  }
  ~Settings() {
    std::remove(path.c_str());
    store.Free();
    types.types.Free();
  }
};

void BM_LoadSettingsFile(benchmark::State &state) {
  Settings settings;
  for (auto _ : state) {
    // Each pass loads into an empty store and frees it, so the time covers filling a new store,
    // not updating existing keys, and memory doesn't grow with the iterations.
    emb_key_value_map store = {};
    benchmark::DoNotOptimize(emb__load_key_value_file(&settings.types, &store, settings.path.c_str()));
    store.Free();
  }
}
BENCHMARK(BM_LoadSettingsFile);

// Includes the flush to disk that makes the replacement safe.
void BM_SaveSettingsFile(benchmark::State &state) {
  Settings settings;
  // The constructor has already written this path, so even the first timed save replaces an
  // existing file.
  for (auto _ : state) benchmark::DoNotOptimize(emb__save_key_value_file(&settings.store, settings.path.c_str()));
}
BENCHMARK(BM_SaveSettingsFile)->Unit(benchmark::kMicrosecond);

}  // namespace
