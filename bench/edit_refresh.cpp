// The time from a property edit to the first preview frame that shows it, on
// an effect of 100,000 CPU particles (50,000 a second living 2 s) playing on
// the editor's preview stage (100,000 sprites per layer): the edit through
// Editor::OnPropertyEdited, then the stage update of the next frame
// (Editor::PublishStageUpdate by one update period) until its sprites are
// there. Headless: the GPU upload of those sprites is not part of it.
//
// - InPlace: an edit copied into the running emitter (kind 0).
// - RestartResimulated2s: an edit that restarts the effect with
//   "resimulate_on_edit" at an age of 2 s: the new instance warms up through
//   those 2 s (about 120 updates of a growing effect) within the stage's
//   warm-up budget per update, so the time runs to the first frame in which
//   the effect is back at the age it had (the frames counter says how many
//   frames that took).
// - FrameOnly: the next frame's update alone, the floor of both.
//
// Each gives ms per edit; the particle counter is the effect's particle count
// when the edit is made.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/editor.h"
#include "bench_runtime.h"
#include "bench_stage.h"
#include "history/history.h"
#include "library/records_internal.h"
#include "stage/stage_internal.h"

namespace {

constexpr float kPerSecond = 50000.0f;
constexpr float kLifeMs = 2000.0f;

struct Scene {
  BenchRuntime runtime{size_t(256) << 20};
  std::unique_ptr<emb_editor::Editor> editor = std::make_unique<emb_editor::Editor>();
  emb_effect_library *library = nullptr;
  emb_effect_descriptor *effect = nullptr, *emitter = nullptr;

  Scene() {
    emb_BeginEmberloom(0, 0, nullptr);
    library = emb_CreateLibrary();
    effect = attach_effect(library, "Fountain");
    emb__add_effect_camera_settings(library, effect);
    emitter = attach_emitter(library, effect, 0);
    emitter->core.particle_properties_index = emb__allocate_particle_properties(library);
    emb__clear_to_constant(emitter_graph(library, emitter, embEmitterGraph_base_amount), kPerSecond);
    emb__clear_to_constant(emitter_graph(library, emitter, embEmitterGraph_base_life), kLifeMs);
    emb__clear_to_constant(emitter_graph(library, emitter, embEmitterGraph_variation_life), 0.0f);
    emb__clear_to_constant(emitter_graph(library, emitter, embEmitterGraph_base_velocity), 2.0f);
    library->spawn_controls[emitter->core.spawn_controls_index].emission_type = embEmissionType_area;
    finish_library(library);

    emb_editor::Editor &e = *editor;
    e.SetUpdateRate(60.0f);
    e.selection.registry = &e.descriptors;
    e.selection_ops.selection = &e.selection;
    e.selection_ops.history = &e.history;
    e.selection_ops.cameras = &e.cameras;
    e.selection_ops.registry = &e.descriptors;
    orzo_CreateCamera(&e.cameras.preview);
    e.BuildEditRefreshTable();
    emb_editor::CreatePreviewStage(&e);
    emb_editor::ConnectPreviewToEditor(&e);
    emb_editor::IndexLibraryForEditing(e.history, library);
    for (emb_effect_descriptor *d : {effect, emitter}) e.descriptors.Add(d);
    e.preview.library = library;
    e.selection_ops.SelectEmitter(emitter, effect);
    // Two seconds in: 100,000 particles.
    Frames(int(kLifeMs / e.period_ms));
  }
  ~Scene() {
    emb_editor::Editor &e = *editor;
    emb_ClearStage(e.preview.stage, 1);
    emb_FreeStage(e.preview.stage);
    e.preview.stage = nullptr;
    emb_editor::DisconnectPreviewFromEditor(&e);
    emb_editor::ClearEditRecords(e.history, library);
    e.edit_refresh_kinds.Free();
    e.selection.ForgetPointers();
    editor.reset();
    emb_FreeLibrary(library);
  }

  // The next frames' stage updates, each waited for.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      editor->PublishStageUpdate(editor->period_ms);
      emb_CompleteStageUpdate(editor->preview.stage);
    }
  }
  double Age() {
    emb_stage *stage = editor->preview.stage;
    emb_CompleteStageUpdate(stage);
    const uint32_t slot = emb__effect_slot_of_handle(stage, editor->preview.effect_handle);
    return slot < stage->effects.size ? stage->effects.data[slot].age : 0.0;
  }
  double Particles() {
    emb_stage *stage = editor->preview.stage;
    emb_CompleteStageUpdate(stage);
    double total = 0;
    for (const emb_emitter_instance &instance : stage->emitters)
      if (instance.descriptor == emitter) total += instance.count;
    return total;
  }
};

template <class Edit>
void Measure(benchmark::State &state, bool resimulate, Edit edit) {
  Scene scene;
  emb_editor::Editor &e = *scene.editor;
  e.resimulate_on_edit = resimulate ? 1 : 0;
  double particles = 0, frames = 0;
  for (auto _ : state) {
    particles = scene.Particles();
    const double age = scene.Age();
    const auto start = std::chrono::steady_clock::now();
    edit(e, scene);
    scene.Frames(1);
    frames = 1;
    // A resimulated restart shows the edit once it is back at its age.
    while (resimulate && scene.Age() + 0.5 < age && frames < 1000) {
      scene.Frames(1);
      ++frames;
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    // Without resimulation a restart starts from nothing: bring the effect
    // back to its full count untimed.
    if (!resimulate && scene.Particles() < particles * 0.9) scene.Frames(int(kLifeMs / e.period_ms));
  }
  state.counters["particles"] = particles;
  state.counters["frames"] = frames;
}

void BM_EditToFrameInPlace(benchmark::State &state) {
  Measure(state, false, [](emb_editor::Editor &e, Scene &scene) {
    scene.emitter->angle_offset += 0.01f;
    e.OnPropertyEdited(emb_editor::kRefreshCopy, 2, nullptr);
  });
}
BENCHMARK(BM_EditToFrameInPlace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EditToFrameRestartResimulated2s(benchmark::State &state) {
  Measure(state, true, [](emb_editor::Editor &e, Scene &) {
    e.OnPropertyEdited(int32_t(e.GetEditRefreshKind("warmup_time")), 2, nullptr);
  });
}
BENCHMARK(BM_EditToFrameRestartResimulated2s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EditToFrameFrameOnly(benchmark::State &state) {
  Measure(state, false, [](emb_editor::Editor &, Scene &) {});
}
BENCHMARK(BM_EditToFrameFrameOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
