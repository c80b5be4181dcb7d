// The preview overlay: building the widgets of 100 selected emitters into
// the frame-slot buffers (shape outline, emission directions and a force
// each), as one frame's work; and the editor's own frame step for its one
// selected emitter, gathered from the editor object.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/editor.h"
#include "bench_emitters.h"
#include "library/library_internal.h"
#include "viewport/editor_widgets.h"
#include "viewport/preview_widgets.h"

namespace {

using namespace emb_editor;

struct FrameBuffers {
  std::vector<uint8_t> vertices = std::vector<uint8_t>(256 << 10);
  std::vector<uint8_t> indices = std::vector<uint8_t>(256 << 10);
  std::vector<uint8_t> spheres = std::vector<uint8_t>(112 << 10);
  std::vector<uint8_t> lines = std::vector<uint8_t>(1 << 20);
  WidgetStreams Streams() {
    return PointWidgetStreams(vertices.data(), vertices.size(), indices.data(), indices.size(), spheres.data(),
                              spheres.size(), lines.data(), lines.size());
  }
};

// One scene per emitter: emission types and forces cycle through the kinds
// that draw the most.
std::vector<PreviewWidgetScene> MakeScenes(std::vector<emb_force> *forces) {
  const int types[] = {kEmissionArea, kEmissionEllipse, kEmissionCylinder, kEmissionIcosphere, kEmissionDisc};
  const uint32_t kinds[] = {embForceKind_attract, embForceKind_vortex, embForceKind_shockwave, embForceKind_wind,
                            embForceKind_noise};
  forces->resize(100);
  std::vector<PreviewWidgetScene> scenes(100);
  for (int i = 0; i < 100; ++i) {
    emb_force &f = (*forces)[i];
    f = {};
    f.kind = kinds[i % 5];
    f.flags = 1;
    f.strength = 1.0f;
    f.radius = 1.0f;
    f.axis[1] = 1.0f;
    f.direction[0] = 1.0f;
    f.speed = 0.5f;
    PreviewWidgetScene &s = scenes[i];
    s.preview_tab_drawn = true;
    s.has_current_effect = true;
    s.selected = SelectedItemKind::kParticleEmitter;
    s.draw_outlines = true;
    s.force_request = 0;
    s.forces = &f;
    s.force_count = 1;
    s.force_pose.age = 1000.0f;
    s.emission_type = types[i % 5];
    s.shape_size = {2, s.emission_type == kEmissionDisc ? 0.0f : 1.0f, 2};
    s.arc_size = 6.2831853f;
    s.camera_position = {0, 2, 10};
    s.effect_position = {static_cast<float>(i % 10), 0, static_cast<float>(i / 10)};
    s.shape_pose.position = s.effect_position;
    s.emission.emission_type = s.emission_type;
    s.emission.emission_direction = kDirectionBothWays;
    s.emission_frame.position = s.effect_position;
    s.emission_frame.size = s.shape_size;
    s.emission_frame.arc_size = s.arc_size;
    s.emission_frame.emission_range = 0.8f;
  }
  return scenes;
}

// One frame: the 100 emitters append through one cursor set into the slot
// buffers (BuildWidgetGeometry starts its cursors at 0, so each call gets the
// rest of the buffers). Argument: 0 outlines only, 1 outlines and forces,
// 2 outlines, forces and every emitter's emission directions. Past 32768
// lines the buffers are full and the rest is dropped; "lines" says how many
// went in.
void BM_Overlay100Emitters(benchmark::State &state) {
  FrameBuffers buffers;
  std::vector<emb_force> forces;
  std::vector<PreviewWidgetScene> scenes = MakeScenes(&forces);
  for (PreviewWidgetScene &s : scenes) {
    s.force_request = state.range(0) >= 1 ? 0 : -1;
    s.emission_request = state.range(0) >= 2;
  }
  uint64_t lines = 0, vertices = 0;
  for (auto _ : state) {
    WidgetStreams streams = buffers.Streams();
    for (const PreviewWidgetScene &s : scenes) {
      WidgetStreams one = streams;
      one.lines.records += streams.lines.count;
      one.lines.capacity -= streams.lines.count;
      one.mesh.vertices += streams.mesh.vertex_count;
      one.mesh.vertex_capacity -= streams.mesh.vertex_count;
      one.mesh.indices += streams.mesh.index_count;
      one.mesh.index_capacity -= streams.mesh.index_count;
      const WidgetCounts c = BuildWidgetGeometry(s, &one);
      streams.lines.count += c.line_count;
      streams.mesh.vertex_count += c.vertex_count;
      streams.mesh.index_count += c.index_count;
    }
    lines = streams.lines.count;
    vertices = streams.mesh.vertex_count;
    benchmark::DoNotOptimize(buffers.lines.data());
    benchmark::ClobberMemory();
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_Overlay100Emitters)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---------------------------------------------------------------------------
// The editor's own frame step: the scene gathered from the editor object
// (selection, settings, requests) and built into the slot buffers, for one
// selected Cylinder emitter with a Vortex shown, its outline on and, with
// argument 1, its emission directions too.

namespace {

struct RuntimeMemory {
  RuntimeMemory() { emb_InitialiseMemory(size_t(64) << 20, nullptr); }
};

void BM_EditorWidgetFrame(benchmark::State &state) {
  static RuntimeMemory memory;
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
  effect->name.Set("Effect");
  emb__add_library_effect(library, effect);
  emb__add_effect_graphs(library, effect);
  emb__init_effect_graphs(effect, true);
  effect->core.transform_graph_set_index = emb__add_transform_graphs(library);
  emb__init_transform_graphs(effect, true);
  emb_effect_descriptor *emitter = attach_editor_emitter(effect, "Emitter");
  library->spawn_controls.data[emitter->core.spawn_controls_index].emission_type = embEmissionType_cylinder;
  emb_force *vortex = emb__add_force(emitter, embForceKind_vortex);
  vortex->space = 0;
  vortex->radius = 1.0f;
  vortex->axis[1] = 1.0f;
  vortex->strength = 1.0f;

  auto *editor = new emb_editor::Editor;
  editor->selection.registry = &editor->descriptors;
  effect->editor_id = 1;
  emitter->editor_id = 2;
  editor->descriptors.Add(effect);
  editor->descriptors.Add(emitter);
  editor->selection.current_effect.Set(effect);
  editor->selection.selected_emitter.Set(emitter);
  editor->selection.selected_item.Set(emitter);
  editor->cameras.preview.position = {0.0f, 3.5f, 7.5f};
  editor->preview_drawn = 1;
  editor->draw_outlines = 1;
  editor->frame.hovered_force = 0;
  editor->frame.show_emission_widget = state.range(0) != 0;

  FrameBuffers buffers;
  emb_editor::WidgetSlotMemory slot{buffers.vertices.data(), buffers.vertices.size(), buffers.indices.data(),
                                    buffers.indices.size(),  buffers.spheres.data(),  buffers.spheres.size(),
                                    buffers.lines.data(),    buffers.lines.size()};
  uint32_t lines = 0;
  for (auto _ : state) {
    lines = emb_editor::BuildEditorWidgets(*editor, slot).line_count;
    benchmark::ClobberMemory();
  }
  state.counters["lines"] = static_cast<double>(lines);
  delete editor;
  emb_FreeLibrary(library);
}
BENCHMARK(BM_EditorWidgetFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
