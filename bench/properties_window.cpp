// The time to draw the Properties window of a particle emitter with every
// group and section open (microseconds per frame), headless: the toolkit's
// frame around DrawPropertiesWindow, no rendering. The emitter carries a
// force of each kind (their entries closed).
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <memory>

#include "app/editor.h"
#include "bench_runtime.h"
#include "bench_stage.h"
#include "history/history.h"
#include "library/editing_internal.h"
#include "properties/properties_window.h"

namespace {

// Builds a library, an editor that has it selected and an ImGui context, then times whole window
// frames. The constructor registers both descriptors and builds the editor's tables before the
// first draw, and leaves the window opened and drawn once more, so the timed loop repeats a
// settled frame. The destructor takes things down while the objects they refer to still exist.
struct Scene {
  // Declared first, so it is destroyed last, after the destructor body has freed the library and
  // the editor.
  BenchRuntime runtime{size_t(64) << 20};
  std::unique_ptr<emb_editor::Editor> editor = std::make_unique<emb_editor::Editor>();
  emb_effect_library *library = nullptr;
  emb_effect_descriptor *effect = nullptr, *emitter = nullptr;
  ImGuiContext *context = nullptr;

  Scene() {
    emb_BeginEmberloom(0, 0, nullptr);
    library = emb_CreateLibrary();
    effect = attach_effect(library, "Effect");
    emitter = attach_emitter(library, effect, 0);
    emitter->core.particle_properties_index = emb__allocate_particle_properties(library);
    for (uint32_t kind = 0; kind < 5; ++kind) emb__add_force(emitter, kind);
    finish_library(library);

    emb_editor::Editor &e = *editor;
    e.selection.registry = &e.descriptors;
    // Ids start at 1: the effect gets 1 and the emitter 2, each set before the descriptor is added
    // to the registry.
    uint64_t id = 0;
    for (emb_effect_descriptor *d : {effect, emitter}) {
      d->editor_id = ++id;
      e.descriptors.Add(d);
    }
    emb_editor::BuildPropertyTables(e);
    emb_editor::BuildDisabledReasons(e);
    e.BuildToolTips();
    e.graph_tables.Build();
    emb_editor::IndexLibraryForEditing(e.history, library);
    e.selection.current_effect.Set(effect);
    e.selection.selected_emitter.Set(emitter);

    context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 4000);
    io.DeltaTime = 1.0f / 60.0f;
    // Without a settings file, no saved window layout can alter the measurement.
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
    // The first frame creates the window that OpenEverything looks up by name; the second draws it
    // with the open states in place, before timing starts.
    Frame();
    OpenEverything();
    Frame();
  }
  ~Scene() {
    // The edit records are cleared while the library still exists, and the editor drops its
    // descriptor pointers before emb_FreeLibrary ends them.
    ImGui::DestroyContext(context);
    emb_editor::ClearEditRecords(editor->history, library);
    emb_editor::FreePropertyTables(*editor);
    editor->selection.ForgetPointers();
    editor->descriptors.Clear();
    editor.reset();
    emb_FreeLibrary(library);
    emb_EndEmberloom();
  }

  void Frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowSize(ImVec2(500, 3900));
    emb_editor::DrawPropertiesWindow(*editor);
    ImGui::EndFrame();
  }

  // Every group header, section tree node and force entry stands open.
  void OpenEverything() {
    ImGuiWindow *window = ImGui::FindWindowByName("Properties");
    if (!window) return;
    for (const emb_editor::PropertyGroup &group : editor->property_groups) {
      // ImGui keeps a node's open state in the window's storage under its id, where 1 means open.
      window->StateStorage.SetInt(window->GetID(group.label.c_str()), 1);
      for (const emb_editor::PropertySection &section : group.sections)
        window->StateStorage.SetInt(window->GetID(section.label.c_str()), 1);
    }
  }
};

void BM_PropertiesWindowAllOpen(benchmark::State &state) {
  Scene scene;
  for (auto _ : state) scene.Frame();
}
BENCHMARK(BM_PropertiesWindowAllOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
