// Attribute graph sampling and editing: the multi-node sampler over graphs of
// growing size, the scalar and four-lane easing samplers the particle kernels
// use, the peak of a graph sum, and node insertion.
#include <benchmark/benchmark.h>

#include "bench_runtime.h"
#include "emberloom.h"
#include "graphs/graphs_internal.h"

namespace {

// Fills attribute graphs with made-up nodes and times sampling, peak search and insertion on them.
// Graph ties an emb_graph to a scope: it is initialised on construction and freed on destruction,
// so a copy would free the same graph twice. The benchmarks declare their BenchRuntime first, so
// that it outlives the graphs. Apart from the insertion benchmark, the nodes are built before the
// timed loop.
struct Graph {
  Graph(uint32_t type, uint32_t value_range_class) {
    emb__init_graph(&graph, emb_graph_node_bucket_size);
    graph.type = type;
    graph.value_range_class = value_range_class;
  }
  ~Graph() { emb__free_graph(&graph); }
  emb_graph graph;
};

// A multi-node graph of n nodes over effect time.
void BM_SampleMultiNodeGraph(benchmark::State &state) {
  BenchRuntime runtime;
  Graph g(embGraphType_base_velocity, 10);
  const int n = int(state.range(0));
  // Nodes are spread evenly from 0: with n = 8 they lie 250 apart and the last is at 1750, so
  // samples up to 2000 also fall past the last node.
  for (int i = 0; i < n; ++i)
    emb__add_graph_node_values(&g.graph, float(i) * 2000.0f / n, float(i % 7) * 100, 0, 0, 0, 0, 0);
  float x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(emb__sample_graph(&g.graph, x, 0.0));
    x += 7.3f;
    // Subtracting keeps the remainder, so later rounds sample other positions: 2005.3 goes on at
    // 5.3.
    if (x > 2000) x -= 2000;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleMultiNodeGraph)->Arg(2)->Arg(8)->Arg(32);

emb_graph *EasingGraph(Graph &g, bool oscillator) {
  emb__add_graph_node_values(&g.graph, 0, 1, 0, 0, 0, 0.33333334f, 6);
  emb__add_graph_node_values(&g.graph, 1, 3, 0, 0.6666667f, -2, 1, 3);
  g.graph.easing_type = embEasingType_in_out_cubic;
  g.graph.flags = embGraphFlag_bezier | (oscillator ? uint32_t(embGraphFlag_oscillator) : 0u);
  g.graph.oscillator_frequency = 2;
  g.graph.oscillator_amplitude = 0.25f;
  // Called last, once the nodes, easing type, flags and oscillator values are in place. The
  // returned pointer leads into g, which must outlive it.
  emb__update_graph_easing(&g.graph);
  return &g.graph;
}

void BM_SampleEasingGraph(benchmark::State &state) {
  BenchRuntime runtime;
  Graph g(embGraphType_overtime_width, 26);
  const emb_graph *graph = EasingGraph(g, state.range(0) != 0);
  float x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(emb__sample_easing_graph(graph, x));
    x += 0.013f;
    if (x > 1) x -= 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleEasingGraph)->ArgName("oscillator")->Arg(0)->Arg(1);

// Four particles per call, as the control kernels sample over-life graphs.
void BM_SampleEasingGraphWide(benchmark::State &state) {
  BenchRuntime runtime;
  Graph g(embGraphType_overtime_width, 26);
  const emb_graph *graph = EasingGraph(g, state.range(0) != 0);
  emb_f32x4 x = _mm_setr_ps(0.1f, 0.35f, 0.6f, 0.85f);
  const emb_f32x4 step = _mm_set1_ps(0.013f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(emb__sample_easing_graph_wide(graph, x));
    x = _mm_add_ps(x, step);
  }
  // One call samples four lanes, so items count particles and compare directly with the scalar
  // benchmark.
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_SampleEasingGraphWide)->ArgName("oscillator")->Arg(0)->Arg(1);

void BM_PeakOfGraphSum(benchmark::State &state) {
  BenchRuntime runtime;
  Graph a(embGraphType_base_life, 8), b(embGraphType_variation_life, 8), c(embGraphType_global_life, 0);
  // Nodes 1000 and 700 apart meet only at 0, so the two curves otherwise change at different
  // times; the third graph is a single node of value 1.
  for (int i = 0; i < 8; ++i) {
    emb__add_graph_node_values(&a.graph, float(i) * 1000, float(i % 3) * 500, 0, 0, 0, 0, 0);
    emb__add_graph_node_values(&b.graph, float(i) * 700, float(i % 2) * 200, 0, 0, 0, 0, 0);
  }
  emb__add_graph_node_values(&c.graph, 0, 1, 0, 0, 0, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(emb__peak_of_graph_sum(&a.graph, &b.graph, &c.graph, 8000));
}
BENCHMARK(BM_PeakOfGraphSum);

// Building a graph node by node with the curve editor's insert.
void BM_InsertNodes(benchmark::State &state) {
  BenchRuntime runtime;
  const int n = int(state.range(0));
  for (auto _ : state) {
    // A new graph per iteration, so its set-up and release are part of the measured time.
    Graph g(embGraphType_base_velocity, 10);
    // 37 shares no factor with 8 or 64, so each position comes up once, out of order: n = 8 gives
    // 0, 50, 20, 70, 40, 10, 60, 30.
    for (int i = 0; i < n; ++i) emb__insert_graph_node(&g.graph, float((i * 37) % n) * 10, float(i));
    benchmark::DoNotOptimize(g.graph.nodes.size);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InsertNodes)->Arg(8)->Arg(64);

}  // namespace
