// What aliasing transient images saves on a typical bloom chain.
//
// BloomChainPlacement: a 1920 x 1080 frame in RGBA16F: the scene with its
// depth, a bright pass at half size, five downsamples to 1/64, four
// upsamples back to half size (each reading the previous upsample and the
// downsample of its size) and a composite into an imported target. Every
// iteration builds and compiles the graph and places its transients in the
// context's arenas (on the machine's Vulkan driver, lavapipe here). The
// counters give the bytes the transient images would take each in memory of
// its own (unaliased_bytes), the bytes the arena holds for them
// (placed_bytes), what aliasing saves and the placed share of the unaliased
// size.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "context/frames_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "orzo.h"

namespace {

void empty_task(orzo_command_list *, void *) {}

struct Setup {
  orzo_device *device = nullptr;
  orzo_context *context = nullptr;
  orzo_handle target{};

  Setup() {
    orzo_device_builder *builder = orzo_BeginVulkanDevice(0);
    if (!builder) return;
    orzo_DeviceBuilderSetLogPath(builder, nullptr);
    device = orzo_EndDeviceBuilder(builder);
    if (!device) return;
    orzo_context_create_info info;
    orzo_CreateContextInfo(&info);
    context = orzo_CreateHeadlessContext(device, &info);
    orzo_image_info image = orzo_CreateImageInfo(1920, 1080);
    image.format = 97;  // R16G16B16A16_SFLOAT
    image.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_SAMPLED;
    target = orzo_CreateImage(device, &image);
  }
  ~Setup() {
    if (!device) return;
    orzo_FreeImageNow(target);
    if (context) orzo_DestroyContext(context);
    orzo_DestroyDevice(device);
  }
  bool ok() const { return context && orzo_GetImage(target); }
};

orzo_resource_node *colour(const char *name, uint32_t divisor) {
  orzo_image_resource_info info{97, 0, 1920 / divisor, 1080 / divisor, 1, 1};
  return orzo_AddTransientImageResource(name, &info);
}

void pass(const char *name, orzo_resource_node *a, orzo_resource_node *b, orzo_resource_node *out,
          orzo_resource_node *depth = nullptr) {
  orzo_BeginRenderPass(name);
  if (a) orzo_ConnectInput(a);
  if (b) orzo_ConnectInput(b);
  orzo_ConnectOutput(out);
  if (depth) orzo_ConnectOutput(depth);
  orzo_SetPassTask(empty_task, nullptr);
}

orzo_frame_graph *bloom_chain(orzo_context *context, orzo_image *target) {
  static const char *down_names[] = {"down 4", "down 8", "down 16", "down 32", "down 64"};
  static const char *up_names[] = {"up 32", "up 16", "up 8", "up 4", "up 2"};
  orzo_BeginComputeFrameGraph(context, "bloom chain", nullptr);
  orzo_resource_node *scene = colour("scene", 1);
  orzo_image_resource_info depth_info{126, 0, 1920, 1080, 1, 1};  // D32_SFLOAT
  orzo_resource_node *depth = orzo_AddTransientImageResource("scene depth", &depth_info);
  orzo_resource_node *bright = colour("bright", 2);
  orzo_resource_node *down[5];
  for (uint32_t i = 0; i < 5; ++i) down[i] = colour(down_names[i], 4u << i);
  orzo_resource_node *up[4];
  for (uint32_t i = 0; i < 4; ++i) up[i] = colour(up_names[i + 1], 16u >> i);
  orzo_resource_node *out = orzo_ImportImageResource("target", target, nullptr);
  orzo_FlagResourceEssential(out);
  pass("scene", nullptr, nullptr, scene, depth);
  pass("bright", scene, nullptr, bright);
  orzo_resource_node *previous = bright;
  for (uint32_t i = 0; i < 5; ++i) {
    pass(down_names[i], previous, nullptr, down[i]);
    previous = down[i];
  }
  // up[i] has the size of down[3 - i]: each upsample blends the level above.
  for (uint32_t i = 0; i < 4; ++i) {
    pass(up_names[i + 1], previous, down[3 - i], up[i]);
    previous = up[i];
  }
  pass("composite", scene, previous, out);
  return orzo_EndFrameGraph();
}

void BloomChainPlacement(benchmark::State &state) {
  static Setup setup;
  if (!setup.ok()) {
    state.SkipWithError("no Vulkan device or context");
    return;
  }
  orzo_transient_statistics stats{};
  uint32_t categories = 0;
  for (auto _ : state) {
    orzo_frame_graph *graph = bloom_chain(setup.context, orzo_GetImage(setup.target));
    if (orzo_GetFrameGraphStatus(graph) != 0 || !orzo__place_transients(setup.context, graph)) {
      state.SkipWithError("the bloom chain was not placed");
      orzo__destroy_frame_graph(graph);
      break;
    }
    categories = graph->transient_statistics_count;
    stats = {};
    for (uint32_t i = 0; i < categories; ++i) {
      stats.unaliased_size += graph->transient_statistics[i].unaliased_size;
      stats.placed_size += graph->transient_statistics[i].placed_size;
      stats.record_count += graph->transient_statistics[i].record_count;
    }
    orzo__release_transient_images(graph);
    orzo__release_graph_arenas(setup.context, graph);
    orzo__frame_cleanup(setup.context, setup.context->frame_in_flight);
    orzo__destroy_frame_graph(graph);
  }
  state.counters["transients"] = double(stats.record_count);
  state.counters["categories"] = double(categories);
  state.counters["unaliased_bytes"] = double(stats.unaliased_size);
  state.counters["placed_bytes"] = double(stats.placed_size);
  state.counters["saved_bytes"] = double(stats.unaliased_size - stats.placed_size);
  state.counters["placed_share"] = stats.unaliased_size ? double(stats.placed_size) / double(stats.unaliased_size) : 0;
}
BENCHMARK(BloomChainPlacement)->Unit(benchmark::kMicrosecond);

}  // namespace
