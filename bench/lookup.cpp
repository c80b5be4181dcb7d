// Lookup data and colour ramps: building one ramp row in each interpolation
// mode, rebuilding a library's ramps, and rebuilding the global lookup table
// (both run after every load, the table also after descriptor inserts).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench_runtime.h"
#include "graphs/graphs_internal.h"
#include "library/library_internal.h"
#include "lookup/lookup_internal.h"

namespace {

// Times colour ramp and lookup table building on emitters whose graphs are generated from sine
// values. add_emitter_set fills a graph set with one graph for each type given by
// emitter_graph_type, and build_library hangs such emitters under effects and indexes the tree.
// One benchmark works on a single set without descriptors; the others use whole libraries, built
// before the timed loop.
BenchProgramMemory memory(size_t(512) << 20);

// Maps a graph's position in an emitter set to its type. Positions 0 to 34 are the types 17 to 51
// in order; the rest come from the table, so 35 gives 53 and 57 gives 93. The table has 23
// entries, so position must stay below 58.
uint32_t emitter_graph_type(uint32_t position) {
  static const uint32_t kTail[] = {53, 55, 56, 57, 52, 58, 59, 60, 61, 63, 64, 65,
                                   66, 67, 68, 69, 70, 71, 72, 90, 91, 92, 93};
  return position <= 34 ? position + 17 : kTail[position - 35];
}

void set_nodes(emb_graph *graph, uint32_t count, float phase) {
  for (uint32_t n = 0; n < count; ++n) {
    emb_graph_node node = {};
    // Spreads the frames evenly from 0 to 1: four nodes lie at 0, 1/3, 2/3 and 1. A single node is
    // put at 0, which avoids dividing by zero.
    node.frame = count > 1 ? float(n) / float(count - 1) : 0.0f;
    node.value = 0.5f + 0.5f * std::sin(phase + float(n));
    // Both handles lie on the node itself. Nodes are pushed directly in rising frame order, so
    // index and id are filled in here by hand.
    node.left_x = node.right_x = node.frame;
    node.left_y = node.right_y = node.value;
    node.index = n;
    node.id = uint32_t(graph->next_node_id++);
    graph->nodes.push_back(node);
  }
}

// An emitter set whose colour, alpha and brightness graphs have `nodes` nodes
// and whose easing graphs have two.
uint32_t add_emitter_set(emb_effect_library *library, uint32_t nodes, float phase) {
  emb_graph_set *set = library->graph_sets.emplace_zeroed();
  set->owner_kind = embGraphSetKind_emitter;
  // Set before resize, so that the graph storage is allocated with this alignment.
  set->graphs.alignment = 16;
  set->graphs.resize(58);
  for (uint32_t p = 0; p < 58; ++p) {
    emb_graph *graph = &set->graphs.data[p];
    emb__init_graph(graph, emb_graph_node_bucket_size);
    graph->type = emitter_graph_type(p);
    // Positions 31 to 34 are types 48 to 51, and position 39 is type 52, the fifth entry of the
    // table. These five graphs get the requested node count.
    const bool colour = (p >= 31 && p <= 34) || p == 39;
    set_nodes(graph, colour ? nodes : 2, phase + float(p));
  }
  // An index stays valid when later sets make the vector grow, which a pointer to the set would
  // not.
  return library->graph_sets.size - 1;
}

emb_effect_library *build_library(uint32_t effects, uint32_t emitters) {
  emb_effect_library *library = emb_CreateLibrary();
  char name[64];
  for (uint32_t e = 0; e < effects; ++e) {
    emb_effect_descriptor *effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
    std::snprintf(name, sizeof name, "Effect %u", e);
    effect->name.Set(name);
    effect->library = library;
    library->roots.push_back(effect);
    for (uint32_t i = 0; i < emitters; ++i) {
      emb_effect_descriptor *emitter = emb_CreateEffectDescriptor(embDescriptorType_emitter);
      std::snprintf(name, sizeof name, "Emitter %u", i);
      emitter->name.Set(name);
      emitter->library = library;
      // The phase is a running emitter number, so the same graph differs between emitters: with 8
      // emitters per effect, emitter 3 of effect 2 gets 19.
      emitter->core.graph_set_index = add_emitter_set(library, 4, float(e * emitters + i));
      effect->children.push_back(emitter);
    }
  }
  emb__reindex_library(library);
  emb__update_library_path_index(library);
  return library;
}

void BM_BuildColorRampRow(benchmark::State &state) {
  emb_effect_library *library = emb_CreateLibrary();
  const uint32_t index = add_emitter_set(library, uint32_t(state.range(1)), 0.3f);
  // The pointer stays good for the whole benchmark because no further set is added to this
  // library.
  emb_graph_set *set = &library->graph_sets.data[index];
  set->color_interpolation_mode = uint32_t(state.range(0));
  void *texels = emb__allocate_memory_aligned(EMB_COLOR_RAMP_PAGE_BYTES, 16);
  emb_color_ramp page = {256, 256, 8, 1, EMB_COLOR_RAMP_ROW_PITCH, EMB_COLOR_RAMP_PAGE_BYTES, texels};
  uint32_t row = 0;
  for (auto _ : state) {
    emb__build_color_ramp(set, &page, row);
    // Wraps from 255 to 0, so that the rows written stay within the page's 256.
    row = (row + 1) & 0xFF;
    // Makes the compiler treat the texels as read, so the writes to the page cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  emb_Free(emb__current_allocator(), texels);
  emb_FreeLibrary(library);
}
// Modes 0 "Linear SRGB", 1 "OKLCH", 2 "HSL", 3 "Linear RGB"; 4 or 16 nodes per colour graph.
BENCHMARK(BM_BuildColorRampRow)->ArgsProduct({{0, 1, 2, 3}, {4, 16}});

void BM_RebuildColorRamps(benchmark::State &state) {
  emb_effect_library *library = build_library(uint32_t(state.range(0)), 8);
  for (auto _ : state) benchmark::DoNotOptimize(emb__rebuild_color_ramps(library));
  // Counts emitters, 8 per effect: Arg(64) gives 512 per iteration.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 8);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_RebuildColorRamps)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_RebuildGlobalLookupData(benchmark::State &state) {
  emb_effect_library *library = build_library(uint32_t(state.range(0)), 8);
  // The call takes no library, so the one built above is not passed in; it is freed only after the
  // loop.
  for (auto _ : state) benchmark::DoNotOptimize(emb__update_global_lookup_data());
  state.SetItemsProcessed(state.iterations() * state.range(0) * 8);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_RebuildGlobalLookupData)->Arg(8)->Arg(128)->Unit(benchmark::kMicrosecond);

void BM_UpdateEmitterLookupData(benchmark::State &state) {
  emb_effect_library *library = build_library(16, 8);
  // Builds the whole table once, so the loop times updates of one emitter in a table that already
  // exists.
  emb__update_global_lookup_data();
  emb_effect_descriptor *emitter = library->roots.data[7]->children.data[3];
  for (auto _ : state) benchmark::DoNotOptimize(emb__update_emitter_lookup_data(emitter));
  emb_FreeLibrary(library);
}
BENCHMARK(BM_UpdateEmitterLookupData);

}  // namespace
