// The cost of frame graphs on the CPU, no device involved.
//
// Compile50: building and compiling a 50-pass graph (a chain of compute
// passes over transient buffers, every fifth step a render pass drawing a
// picture that the next compute pass reads, one host result), freed after each iteration: what a frame pays on a cache miss.
// CachedLookup50: the same frame on a cache hit: the key is filled and the
// kept graph found.
// Execute50Miss / Execute50Hit: running a 50-pass compute graph with empty
// tasks on a headless context (lavapipe here) and flushing it, on a cache
// miss (built, compiled and run every time) and on a cache hit (the kept
// graph run again). The CPU time is the thread's own; the counter
// cpu_us_per_pass divides it by the passes run. The GPU wait of the flush
// is not CPU time.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "context/frames_internal.h"

#include "frame_graph/frame_graph_internal.h"
#include "orzo.h"

namespace {

void empty_task(orzo_command_list *, void *) {}

char g_names[3][50][16];

void name_everything() {
  for (int i = 0; i < 50; i++) {
    std::snprintf(g_names[0][i], 16, "pass %d", i);
    std::snprintf(g_names[1][i], 16, "buffer %d", i);
    std::snprintf(g_names[2][i], 16, "picture %d", i);
  }
}

orzo_frame_graph *build_50(const orzo_frame_graph_cache_key *key) {
  static orzo_buffer host{1 << 16, 0, nullptr, 0x20, 0};
  orzo_BeginFrameGraph(nullptr, "bench", key);
  orzo_resource_node *previous = nullptr;
  orzo_resource_node *result = orzo_ImportBufferResource("result", &host, nullptr);
  orzo_image_resource_info picture_info{37, 0, 256, 256, 1, 1};
  for (int i = 0; i < 50; i++) {
    orzo_buffer_resource_info info{0, 0, 4096};
    orzo_resource_node *next = i == 49 ? result : orzo_AddTransientBufferResource(g_names[1][i], &info);
    if (i % 5 == 4) {
      orzo_resource_node *picture = orzo_AddTransientImageResource(g_names[2][i], &picture_info);
      orzo_BeginRenderPass(g_names[0][i]);
      if (previous) orzo_ConnectInput(previous);
      orzo_ConnectOutput(picture);
      orzo_SetPassTask(empty_task, nullptr);
      orzo_BeginComputePass(g_names[0][i] + 1);  // the chain goes on in a compute pass
      orzo_ConnectInput(picture);
    } else {
      orzo_BeginComputePass(g_names[0][i]);
    }
    if (previous) orzo_ConnectInput(previous);
    orzo_ConnectOutput(next);
    orzo_SetPassTask(empty_task, nullptr);
    previous = next;
  }
  return orzo_EndFrameGraph();
}

void Compile50(benchmark::State &state) {
  name_everything();
  for (auto _ : state) {
    orzo_frame_graph *graph = build_50(nullptr);
    if (graph->status != 0) return state.SkipWithError("the graph did not compile");
    benchmark::DoNotOptimize(graph->execution_list.data());
    orzo__destroy_frame_graph(graph);
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(Compile50);

void CachedLookup50(benchmark::State &state) {
  name_everything();
  int frame_data = 1;
  orzo_frame_graph_cache_key key{};
  orzo_InitialiseCacheKey(&key, nullptr, &frame_data, sizeof frame_data);
  orzo_frame_graph *kept = build_50(&key);
  if (!(kept->flags & ORZO_GRAPH_KEPT)) return state.SkipWithError("the graph was not kept");
  for (auto _ : state) {
    orzo_frame_graph_cache_key frame_key{};
    orzo_InitialiseCacheKey(&frame_key, nullptr, &frame_data, sizeof frame_data);
    orzo_frame_graph *graph = orzo_GetCachedFrameGraph(nullptr, &frame_key);
    benchmark::DoNotOptimize(graph);
  }
  state.SetItemsProcessed(state.iterations() * 50);
  orzo_FlushCachedFrameGraphs(nullptr);
}
BENCHMARK(CachedLookup50);

// A headless context on the machine's Vulkan driver and a host buffer the
// last pass writes.
struct ExecutionSetup {
  orzo_device *device = nullptr;
  orzo_context *context = nullptr;
  orzo_buffer *host = nullptr;

  ExecutionSetup() {
    orzo_device_builder *builder = orzo_BeginVulkanDevice(0);
    if (!builder) return;
    orzo_DeviceBuilderSetLogPath(builder, nullptr);
    device = orzo_EndDeviceBuilder(builder);
    if (!device) return;
    orzo_context_create_info info;
    orzo_CreateContextInfo(&info);
    context = orzo_CreateHeadlessContext(device, &info);
    orzo_buffer_info buffer_info;
    orzo_CreateBufferInfo(&buffer_info, ORZO_BUFFER_TRANSFER, ORZO_MEMORY_HOST);
    host = orzo_CreateBuffer(device, 4096, &buffer_info);
  }
  ~ExecutionSetup() {
    if (!device) return;
    if (host) orzo_FreeBufferNow(host);
    if (context) orzo_DestroyContext(context);
    orzo_DestroyDevice(device);
  }
  bool ok() const { return context && host; }
};

orzo_frame_graph *build_compute_50(orzo_context *context, orzo_buffer *host, const orzo_frame_graph_cache_key *key) {
  orzo_BeginComputeFrameGraph(context, "bench run", key);
  orzo_resource_node *previous = nullptr;
  orzo_resource_node *result = orzo_ImportBufferResource("result", host, nullptr);
  orzo_FlagResourceEssential(result);
  for (int i = 0; i < 50; i++) {
    orzo_buffer_resource_info info{0, 0, 4096};
    orzo_resource_node *next = i == 49 ? result : orzo_AddTransientBufferResource(g_names[1][i], &info);
    orzo_BeginComputePass(g_names[0][i]);
    if (previous) orzo_ConnectInput(previous);
    orzo_ConnectOutput(next);
    orzo_SetPassTask(empty_task, nullptr);
    previous = next;
  }
  return orzo_EndFrameGraph();
}

void per_pass_counter(benchmark::State &state) {
  state.counters["cpu_us_per_pass"] = benchmark::Counter(double(state.iterations()) * 50 / 1e6,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Execute50Miss(benchmark::State &state) {
  name_everything();
  ExecutionSetup setup;
  if (!setup.ok()) return state.SkipWithError("no Vulkan device or context");
  for (auto _ : state) {
    orzo_frame_graph *graph = build_compute_50(setup.context, setup.host, nullptr);
    if (orzo_FlushFrameGraph(graph) != 0) return state.SkipWithError("the graph did not run");
  }
  state.SetItemsProcessed(state.iterations() * 50);
  per_pass_counter(state);
}
BENCHMARK(Execute50Miss);

void Execute50Hit(benchmark::State &state) {
  name_everything();
  ExecutionSetup setup;
  if (!setup.ok()) return state.SkipWithError("no Vulkan device or context");
  int frame_data = 2;
  orzo_frame_graph_cache_key key{};
  orzo_InitialiseCacheKey(&key, setup.context, &frame_data, sizeof frame_data);
  orzo_frame_graph *kept = build_compute_50(setup.context, setup.host, &key);
  if (!(orzo_GetFrameGraphFlags(kept) & ORZO_GRAPH_KEPT)) return state.SkipWithError("the graph was not kept");
  for (auto _ : state) {
    orzo_frame_graph *graph = orzo_GetCachedFrameGraph(setup.context, &key);
    if (!graph || orzo_FlushFrameGraph(graph) != 0) return state.SkipWithError("the kept graph did not run");
  }
  state.SetItemsProcessed(state.iterations() * 50);
  per_pass_counter(state);
  orzo_FlushCachedFrameGraphs(setup.context);
}
BENCHMARK(Execute50Hit);

}  // namespace
