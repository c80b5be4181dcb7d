// Path tools of the editor: exporting a path as source text and importing it
// back, the per-frame path widget build while a path is edited, node
// picking, and a weighted translate drag frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench_runtime.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "paths/path_gizmos.h"
#include "paths/path_tools.h"
#include "viewport/path_widgets.h"

namespace {

using namespace emb_editor;

// Constructed before main, so the pool exists before a fixture allocates from it.
BenchProgramMemory memory(size_t(256) << 20);

struct Fixture {
  emb_emitter_path path;
  PathEditRecord record;
  // Only the address is used, as a non-null emitter pointer for the tools. Code run on this
  // fixture must not read a descriptor through it.
  int emitter = 0;
  PathTools tools;
  explicit Fixture(uint32_t nodes) {
    // The path is cleared as raw bytes, so this must come before the buffer reset and the first
    // push_back.
    std::memset(static_cast<void *>(&path), 0, sizeof path);
    emb__reset_soa_buffer(&path.points);
    // Lays the nodes on a rising curve without repeats: node 10 lies at about (-3.96, 0.5, 0.91).
    // The height grows by 0.05 a node, so 1024 nodes reach about 51.
    for (uint32_t i = 0; i < nodes; ++i)
      path.nodes.push_back(
          emb_path_node{std::cos(0.3f * float(i)) * 4.0f, 0.05f * float(i), std::sin(0.2f * float(i))});
    // The built path is derived from the nodes, so this has to follow the last push_back.
    emb__build_path_nodes(&path);
    tools.context.emitter = reinterpret_cast<emb_effect_descriptor *>(&emitter);
    tools.context.record = &record;
    tools.context.main_path = &path;
    tools.context.path_edit_mode = 1;
    // Selects a stretch from the middle: 512 to 520 of 1024 nodes, 16 to 24 of 32. It stays inside
    // the path for more than 16 nodes.
    tools.state.range_start = int32_t(nodes / 2);
    tools.state.range_end = int32_t(nodes / 2 + 8);
    // Placed last, when the nodes, the built path and the range are all set. The drag benchmark
    // aims at the resulting pivot.
    UpdatePathGizmoPivot(tools, &path, -1);
  }
  ~Fixture() {
    FreePathHistory(&record.histories[0]);
    path.nodes.free();
    path.length_table.free();
    emb__free_soa_buffer(&path.points);
  }
};

void BM_ExportPath(benchmark::State &state) {
  Fixture f(uint32_t(state.range(0)));
  f.tools.state.export_format = int32_t(state.range(1));
  for (auto _ : state) {
    ExportPath(f.tools, &f.path);
    benchmark::DoNotOptimize(f.tools.state.export_text.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExportPath)->Args({1024, kExportC})->Args({1024, kExportJson});

void BM_ImportPath(benchmark::State &state) {
  Fixture f(uint32_t(state.range(0)));
  ExportPath(f.tools, &f.path);
  // ExportPath takes the format from the state, so it is set before the export whose text the JSON
  // import reads.
  f.tools.state.export_format = kExportJson;
  ExportPath(f.tools, &f.path);
  const std::string text = f.tools.state.export_text;
  std::vector<emb_path_node> nodes;
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(ImportPathFromJson(text, &nodes, &error));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportPath)->Arg(1024);

void BM_BuildPathWidgets(benchmark::State &state) {
  Fixture f(uint32_t(state.range(0)));
  std::vector<WidgetLine> lines(65536);
  std::vector<WidgetVertex> vertices(16384);
  std::vector<uint32_t> indices(65536);
  std::vector<WidgetSphereInstance> spheres(8192);
  PathWidgetScene scene;
  scene.draw_outlines = true;
  scene.selected = SelectedItemKind::kParticleEmitter;
  scene.arc_size = 1.0f;
  for (auto _ : state) {
    // Pointed at the buffers anew for each build, so the output starts at their head and does not
    // run on after the previous one. The sizes are in bytes: 65536 indices make 262144.
    WidgetStreams streams = PointWidgetStreams(
        vertices.data(), vertices.size() * sizeof(WidgetVertex), indices.data(), indices.size() * 4, spheres.data(),
        spheres.size() * sizeof(WidgetSphereInstance), lines.data(), lines.size() * sizeof(WidgetLine));
    BuildPathWidgets(f.tools, scene, &streams, emb_vec3{0, 0, 30});
    benchmark::DoNotOptimize(streams.lines.count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildPathWidgets)->Arg(32)->Arg(1024);

void BM_PickPathNode(benchmark::State &state) {
  Fixture f(uint32_t(state.range(0)));
  // The displayed nodes are worked out once, with the default pose, so the loop times the picking
  // alone.
  TransformPathNodes(&f.path, &f.tools.state.displayed, PathPose{});
  PreviewMouse mouse;
  mouse.hovered = true;
  mouse.camera_position = {0, 0, 30};
  mouse.ray_origin = mouse.camera_position;
  // The ray runs along the z axis at x = 0, y = 0, near the start of the path: it passes about
  // 0.38 from node 5, which lies at x = 0.28, y = 0.25.
  mouse.ray_direction = {0, 0, -1};
  for (auto _ : state) {
    PickPathNode(f.tools, mouse);
    benchmark::DoNotOptimize(f.tools.state.hovered_node);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PickPathNode)->Arg(1024);

// One held frame of a weighted translate drag (start positions to built).
void BM_TranslateDragFrame(benchmark::State &state) {
  Fixture f(uint32_t(state.range(0)));
  f.record.transform_gizmo_on = 1;
  f.tools.state.influence = int32_t(state.range(1));
  PreviewMouse mouse;
  mouse.hovered = true;
  // The camera stands 20 units from the pivot along z, so vertical aim changes sweep the ray
  // across it.
  mouse.camera_position = {f.tools.state.pivot_world.x, f.tools.state.pivot_world.y, f.tools.state.pivot_world.z + 20};
  mouse.ray_origin = mouse.camera_position;
  // Points the mouse ray at the spot dy above the pivot. For dy = 1 it runs along (0, 1, -20). The
  // pivot is read again on each call, so the aim follows it if it moves.
  auto aim = [&](float dy) {
    const emb_vec3 to = {f.tools.state.pivot_world.x, f.tools.state.pivot_world.y + dy, f.tools.state.pivot_world.z};
    mouse.ray_direction = PathPickRay(mouse.camera_position, to, false).direction;
  };
  aim(1.0f);
  // The press frame starts the drag and is not timed. From then on pressed is off while down stays
  // on, which makes the timed calls held frames of that one drag.
  mouse.pressed = mouse.down = true;
  TranslatePathNodes(f.tools, mouse);
  mouse.pressed = false;
  float dy = 1.0f;
  for (auto _ : state) {
    // Moves the aim on each frame, in steps of 0.01 from 1 to just past 1.5 and then back to 1, so
    // no frame repeats the position of the one before.
    dy = dy > 1.5f ? 1.0f : dy + 0.01f;
    aim(dy);
    TranslatePathNodes(f.tools, mouse);
  }
  // Counts frames, not nodes, unlike the other benchmarks here.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TranslateDragFrame)->Args({1024, 4})->Args({1024, 1024});

}  // namespace
