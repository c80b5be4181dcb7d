// The curve editor: one user-interface frame that draws the canvas of eight
// graphs of 200 nodes each (each in its own window: curves sampled, nodes
// and handles placed as drag tools on the plot layer), in microseconds.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "app/editor.h"
#include "bench_runtime.h"
#include "graphs/graph_sets_internal.h"
#include "library/library_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "library/queries_internal.h"

namespace {

using namespace emb_editor;

// At namespace scope this is constructed before main starts the benchmarks, so it is in place when
// a Fixture's member initialisers create the library. The size is 256 MiB.
BenchProgramMemory memory(size_t(256) << 20);

// The editor and the library come from the member initialisers, before the constructor body runs.
// The body then builds one effect with one emitter and fills eight of that emitter's graphs.
struct Fixture {
  ImGuiContext *context = nullptr;
  std::unique_ptr<Editor> editor = std::make_unique<Editor>();
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = nullptr, *emitter = nullptr;
  // Eight emitter graphs over milliseconds, each a curve graph.
  const uint32_t types[8] = {27, 28, 29, 30, 31, 32, 36, 37};

  // The new descriptor takes the library's next uid, which also serves as its editor_id. A null
  // parent makes it a root of the library. Reindexing follows the push so that the pass covers the
  // new entry too.
  emb_effect_descriptor *Attach(emb_effect_descriptor *parent, emb_descriptor_type type, const char *name) {
    emb_effect_descriptor *d = emb_CreateEffectDescriptor(type);
    d->name.Set(name);
    d->library = library;
    d->uid = uint32_t(++library->next_uid);
    d->editor_id = d->uid;
    if (parent) {
      parent->children.push_back(d);
      d->parent = parent;
      emb__reindex_children(parent);
    } else {
      library->roots.push_back(d);
      emb__reindex_library(library);
    }
    editor->descriptors.Add(d);
    return d;
  }

  Fixture() {
    context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // Two columns of 800 and four rows of 300 fill this size exactly, so the windows that Frame
    // lays out all fit on the display.
    io.DisplaySize = ImVec2(1600, 1200);
    io.DeltaTime = 1.0f / 60.0f;
    // Without an ini file Dear ImGui neither restores window settings from an earlier run nor
    // writes them to disk during the timed frames.
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    // No renderer backend is attached to build the font atlas, so it is built here, before the
    // first NewFrame needs it.
    io.Fonts->Build();
    editor->selection.registry = &editor->descriptors;
    editor->graph_tables.Build();
    BuildGraphEditorStates(editor.get());
    effect = Attach(nullptr, embDescriptorType_effect, "Effect");
    effect->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_effect);
    effect->core.transform_graph_set_index = emb__add_transform_graphs(library);
    effect->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    emb__init_effect_graphs(effect, true);
    emb__init_transform_graphs(effect, true);
    emitter = Attach(effect, embDescriptorType_emitter, "Emitter");
    emitter->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_emitter);
    emitter->core.transform_graph_set_index = emb__add_transform_graphs(library);
    emitter->core.properties_index = emb__allocate_emitter_properties(library);
    emitter->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    emitter->core.particle_properties_index = emb__allocate_particle_properties(library);
    emb__init_emitter_graphs(emitter, true);
    emb__init_transform_graphs(emitter, true);
    emitter->core.loop_length = 4000;
    editor->selection.current_effect.Set(effect);
    editor->selection.selected_emitter.Set(emitter);
    editor->selection.selected_item.Set(emitter);
    for (uint32_t t : types) {
      const int32_t position = editor->graph_tables.PositionOf(core::kOwnerEmitter, t);
      emb_graph *g = emb__get_effect_graph(emitter, uint32_t(position));
      emb__reset_graph(g, 1.0f, g->value_range_class, true);
      // Adds 199 nodes, at 20, 40 and so on up to 3980, inside the loop length of 4000. Values
      // cycle from 1 to 4: node 7 gets 1.0, node 13 gets 4.0. Every third node goes without the
      // curve flag, so both kinds of segment are drawn.
      for (int i = 1; i < 200; ++i)
        emb__add_graph_node_values(g, float(i) * 20.0f, 1.0f + 0.5f * float(i % 7), i % 3 ? embGraphNodeFlag_curve : 0,
                                   0, 0, 0, 0);
    }
  }
  // The editor is destroyed only after this body, so it outlives the library. The selection and
  // the registry therefore drop their descriptor pointers before the library is freed.
  ~Fixture() {
    FreeGraphEditors(editor.get());
    ImGui::DestroyContext(context);
    editor->selection.ForgetPointers();
    editor->descriptors.Clear();
    emb_FreeLibrary(library);
  }

  // The eight windows share one editor, so each graph has to be selected just before GraphEditor
  // draws it. Window 5, for example, lands in column 1, row 2, at (800, 600).
  void Frame() {
    ImGui::NewFrame();
    for (uint32_t k = 0; k < 8; ++k) {
      SelectGraphForEditing(editor.get(), types[k], emitter->core.graph_set_index, false, false, false);
      ImGui::SetNextWindowPos(ImVec2(float(k % 2) * 800, float(k / 2) * 300));
      ImGui::SetNextWindowSize(ImVec2(800, 300));
      ImGui::Begin(("graph " + std::to_string(k)).c_str(), nullptr, ImGuiWindowFlags_NoDecoration);
      GraphEditor(editor.get());
      ImGui::End();
    }
    // Ends the frame and builds the draw lists, which are not submitted to a GPU.
    ImGui::Render();
  }
};

void BM_CurveEditorFrame(benchmark::State &state) {
  Fixture fixture;
  // One untimed frame lets Dear ImGui create its windows, so that this first-use work stays out of
  // the figure.
  fixture.Frame();
  for (auto _ : state) fixture.Frame();
  state.SetLabel("8 graphs x 200 nodes");
}
BENCHMARK(BM_CurveEditorFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
