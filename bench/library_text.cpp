// The library text reader and writer: reading and writing whole libraries of
// effects with emitters, ribbons, forces and graph nodes, and the spawn-map
// encoding (PackBits and base64) of large masks in both directions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphs/graphs_internal.h"
#include "io/io_internal.h"
#include "text/text_internal.h"

namespace {

// One runtime memory context for the whole program.
struct Memory {
  Memory() { emb_InitialiseMemory(size_t(512) << 20, nullptr); }
} memory;

// A library text of `effects` effects, each with `emitters` particle emitters
// (a force, a path and a few graph nodes each) and one ribbon emitter; the
// text is written by the writer from the library the reader makes of it.
std::string make_text(uint32_t effects, uint32_t emitters) {
  std::string text = "library_version=1\nfile_version=7\n16776966\n16776967\n";
  char line[256];
  for (uint32_t e = 0; e < effects; ++e) {
    std::snprintf(line, sizeof line, "16776960\nname=Effect %u\nloop_length=%u\n16776964\n", e, 1000 + e);
    text += line;
    text += "global_life,0,1,0,0,0,0,0\nglobal_life,500,0.5,1,400,0.75,600,0.25\n16776965\n";
    for (uint32_t i = 0; i < emitters; ++i) {
      std::snprintf(line, sizeof line, "16776962\nname=Emitter %u\nspawn_amount=%u\nemission_type=6\n", i, i + 1);
      text += line;
      text += "path_rotation_range=0.5\n16776989\n0,0,0\n1,1,0\n2,0,1\n3,1,1\n4,0,0\n16776990\n";
      text += "16776995\nforce3,0,2,2,1,5,0,0,0,0,5,0,1,0,0,0,0,0.5,3,7\n16776996\n16776964\n";
      text += "base_life,0,1500,0,0,0,0,0\nbase_life,1000,800,0,0,0,0,0\novertime_red,0,1,0,0,0,0,0\n";
      text += "overtime_red,0.5,0.25,1,0.4,0.5,0.6,0.1\novertime_red,1,0,0,0,0,0,0\n16776965\n16776963\n";
    }
    text += "16776985\nname=Trail\nribbon_segment_count=16\n16776986\n16776961\n";
  }
  text += "16776972\n";

  emb_effect_library *library = emb_CreateLibrary();
  emb__read_library_text(library, text.data(), text.size(), 7, nullptr, nullptr, nullptr, nullptr);
  emb_stream stream = {};
  emb__write_library_text(library, &stream);
  std::string written(stream.data, size_t(stream.size - 1));
  emb__free_stream_buffer(&stream);
  emb_FreeLibrary(library);
  return written;
}

void BM_ReadLibraryText(benchmark::State &state) {
  const std::string text = make_text(uint32_t(state.range(0)), 8);
  for (auto _ : state) {
    emb_effect_library *library = emb_CreateLibrary();
    const uint32_t flags =
        emb__read_library_text(library, text.data(), text.size(), 7, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(flags);
    emb_FreeLibrary(library);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ReadLibraryText)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// One effect whose graph holds `nodes` node lines, in frame order or
// reversed (the worst order for an insertion sort).
std::string make_node_text(uint32_t nodes, bool reversed) {
  std::string text = "library_version=1\nfile_version=7\n16776966\n16776967\n16776960\nname=Nodes\n16776964\n";
  char line[128];
  for (uint32_t i = 0; i < nodes; ++i) {
    const uint32_t n = reversed ? nodes - 1 - i : i;
    std::snprintf(line, sizeof line, "global_life,%u.000000,%u.500000,0,0.000000,0.000000,0.000000,0.000000\n", n,
                  n % 17);
    text += line;
  }
  text += "16776965\n16776961\n16776972\n";
  return text;
}

void BM_ReadGraphNodeLines(benchmark::State &state) {
  const std::string text = make_node_text(uint32_t(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    emb_effect_library *library = emb_CreateLibrary();
    const uint32_t flags =
        emb__read_library_text(library, text.data(), text.size(), 7, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(flags);
    emb_FreeLibrary(library);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ReadGraphNodeLines)
    ->ArgsProduct({{10000, 20000, 40000}, {0, 1}})
    ->ArgNames({"nodes", "reversed"})
    ->Unit(benchmark::kMillisecond);

// The same nodes straight into a graph: one add after another (each sorts
// and places handles on the whole graph) against one batch settled once.
void BM_GraphNodesAdded(benchmark::State &state) {
  const uint32_t n = uint32_t(state.range(0));
  const bool batched = state.range(1) != 0;
  for (auto _ : state) {
    emb_graph graph = {};
    emb__init_graph(&graph, emb_graph_node_bucket_size);
    graph.type = embGraphType_base_life;
    graph.flags = embGraphFlag_multi_node;
    emb_graph_node_batch batch = {};
    for (uint32_t i = 0; i < n; ++i) {
      emb_graph_node node = {};
      node.frame = float(i);
      node.value = float(i % 17);
      if (batched)
        emb__batch_graph_node(&batch, &graph, &node);
      else
        emb__add_graph_node(&graph, &node);
    }
    emb__settle_graph_node_batch(&batch);
    emb__free_graph_node_batch(&batch);
    benchmark::DoNotOptimize(graph.nodes.size);
    emb__free_graph(&graph);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GraphNodesAdded)
    ->ArgsProduct({{2000, 10000}, {0, 1}})
    ->ArgNames({"nodes", "batched"})
    ->Unit(benchmark::kMillisecond);

void BM_WriteLibraryText(benchmark::State &state) {
  const std::string text = make_text(uint32_t(state.range(0)), 8);
  emb_effect_library *library = emb_CreateLibrary();
  emb__read_library_text(library, text.data(), text.size(), 7, nullptr, nullptr, nullptr, nullptr);
  emb_stream stream = {};
  for (auto _ : state) {
    stream.Clear();
    emb__write_library_text(library, &stream);
    benchmark::DoNotOptimize(stream.data);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(stream.size));
  emb__free_stream_buffer(&stream);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_WriteLibraryText)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// A mask of scattered runs, as a thresholded image gives.
std::vector<uint8_t> make_mask(uint32_t side) {
  std::vector<uint8_t> mask(size_t(side) * side);
  uint32_t state = 12345;
  for (size_t i = 0; i < mask.size();) {
    state = state * 1664525u + 1013904223u;
    const size_t run = 1 + (state >> 24) % 40;
    const uint8_t value = (state >> 20) & 1 ? uint8_t(state >> 8) : 0;
    for (size_t k = 0; k < run && i < mask.size(); ++k) mask[i++] = value;
  }
  return mask;
}

void BM_EncodeSpawnMap(benchmark::State &state) {
  const uint32_t side = uint32_t(state.range(0));
  const std::vector<uint8_t> mask = make_mask(side);
  emb_vector<uint8_t> packed = {};
  emb_vector<char> text = {};
  for (auto _ : state) {
    packed.clear();
    text.clear();
    emb__pack_bits(mask.data(), mask.size(), &packed);
    emb__encode_base64(packed.data, packed.size, &text);
    benchmark::DoNotOptimize(text.data);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(mask.size()));
  packed.free();
  text.free();
}
BENCHMARK(BM_EncodeSpawnMap)->Arg(256)->Arg(2048)->Unit(benchmark::kMicrosecond);

void BM_ReadSpawnMapLine(benchmark::State &state) {
  const uint32_t side = uint32_t(state.range(0));
  const std::vector<uint8_t> mask = make_mask(side);
  emb_vector<uint8_t> packed = {};
  emb_vector<char> text = {};
  emb__pack_bits(mask.data(), mask.size(), &packed);
  emb__encode_base64(packed.data, packed.size, &text);
  std::string line = "spawn_map,1," + std::to_string(side) + "," + std::to_string(side) + ",";
  line.append(text.data, text.size);
  packed.free();
  text.free();
  for (auto _ : state) {
    // A fresh library each time: a library that holds the map keeps it.
    state.PauseTiming();
    emb_effect_library *library = emb_CreateLibrary();
    state.ResumeTiming();
    benchmark::DoNotOptimize(emb__read_spawn_map_line(library, line.data(), line.size()));
    state.PauseTiming();
    emb_FreeLibrary(library);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(mask.size()));
}
BENCHMARK(BM_ReadSpawnMapLine)->Arg(256)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace
