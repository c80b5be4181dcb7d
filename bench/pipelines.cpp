// orzo_GetPipeline on a cached render state: the cost of a pipeline request
// inside a pass task once the pipeline exists (one 64-byte XXH64 and one
// bisection of the context's cache), with caches of 1, 64 and 1024 pipelines.
// For comparison, the hash of the render state alone.
//
// Runs on the machine's Vulkan driver (lavapipe here) with a headless
// context; the pipelines are built once before timing starts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "context/frames_internal.h"
#include "orzo.h"
#include "pipelines/pipelines_internal.h"

namespace {

const char kVertex[] = R"(#version 450
void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
)";
const char kFragment[] = R"(#version 450
layout(location = 0) out vec4 result;
void main() { result = vec4(1.0); }
)";

struct Setup {
  orzo_device *device = nullptr;
  orzo_context *context = nullptr;
  orzo_pipeline_template *pipeline_template = nullptr;
  orzo_handle vertex{}, fragment{};
  std::vector<orzo_command_list> lists;  // one per cached render state

  explicit Setup(uint32_t states) {
    orzo_device_builder *builder = orzo_BeginVulkanDevice(0);
    if (!builder) return;
    orzo_DeviceBuilderSetLogPath(builder, nullptr);
    device = orzo_EndDeviceBuilder(builder);
    if (!device) return;
    orzo_context_create_info info;
    orzo_CreateContextInfo(&info);
    context = orzo_CreateHeadlessContext(device, &info);
    vertex = orzo_CreateShader(device, kVertex, ORZO_SHADER_VERTEX, "bench vertex", nullptr, 1);
    fragment = orzo_CreateShader(device, kFragment, ORZO_SHADER_FRAGMENT, "bench fragment", nullptr, 1);
    pipeline_template = orzo_CreatePipelineTemplate(device, "bench");
    orzo_SetPipelineShaders(pipeline_template, vertex, fragment);
    orzo_SetPipelineDisableVertexInput(pipeline_template);
    // Distinct render states: the format and the otherwise unused word
    // vary, so every state is its own pipeline.
    for (uint32_t i = 0; i < states; ++i) {
      orzo_command_list list{};
      list.struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_COMMAND_LIST);
      list.context = context;
      list.device = device;
      list.render_state.colour_attachment_count = 1;
      list.render_state.colour_formats[0] = i & 1 ? 44 : 37;  // B8G8R8A8 / R8G8B8A8 UNORM
      list.render_state.sample_count = 1;
      list.render_state.reserved = i;
      lists.push_back(list);
      if (!orzo_GetPipeline(pipeline_template, &lists.back())) {
        std::fprintf(stderr, "pipeline %u could not be built\n", i);
        break;
      }
    }
  }
  ~Setup() {
    if (!device) return;
    orzo_FreePipelineTemplate(pipeline_template);
    orzo_FreeShader(vertex);
    orzo_FreeShader(fragment);
    orzo_DestroyContext(context);
    orzo_DestroyDevice(device);
  }
  bool ok() const { return context && pipeline_template && !lists.empty(); }
};

void BM_GetPipelineCached(benchmark::State &state) {
  Setup setup(uint32_t(state.range(0)));
  if (!setup.ok()) {
    state.SkipWithError("no Vulkan device or context");
    return;
  }
  size_t i = 0, n = setup.lists.size();
  for (auto _ : state) {
    orzo_pipeline *p = orzo_GetPipeline(setup.pipeline_template, &setup.lists[i]);
    benchmark::DoNotOptimize(p);
    if (++i == n) i = 0;
  }
  state.counters["cached_pipelines"] = double(orzo__key_map_count(setup.context->pipelines));
}
BENCHMARK(BM_GetPipelineCached)->Arg(1)->Arg(64)->Arg(1024);

// The hash alone, for the share of the request that is not the lookup.
void BM_RenderStateHash(benchmark::State &state) {
  orzo_render_state render_state{};
  render_state.colour_attachment_count = 1;
  render_state.colour_formats[0] = 37;
  uint64_t seed = 0x1234;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orzo_Hash(&render_state, sizeof render_state, seed));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderStateHash);

}  // namespace
