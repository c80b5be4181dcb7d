// The preview over the editor's open library: the library's GPU data upload
// (image data and particle properties of the library draw state), the
// preview stage as the selection and the edit history drive it (the current
// effect alone on the stage, started again after an edit), and the hand-over
// when the library files replace the open library.
//
// The preview owns no library and no images: it draws the library the files
// hold, with the textures the images area built for it.
#include <algorithm>
#include <cstdio>

#include "app/editor.h"
#include "images/image_worker.h"
#include "library/properties_internal.h"
#include "preview/preview_internal.h"
#include "stage/stage_internal.h"

namespace emb_editor {

namespace {

// The effect the library tree would show first (folders are looked into).
emb_effect_descriptor *first_effect(emb_effect_library *library) {
  if (!library) return nullptr;
  std::vector<emb_effect_descriptor *> pending(library->roots.begin(), library->roots.end());
  for (size_t i = 0; i < pending.size(); ++i) {
    emb_effect_descriptor *d = pending[i];
    if (d->type == embDescriptorType_effect && d->editor_id) return d;
    if (d->type == embDescriptorType_folder) pending.insert(pending.end(), d->children.begin(), d->children.end());
  }
  return nullptr;
}

// The selection's and the history's reach into the preview stage.
struct PreviewStageSeam : core::SelectionSeam {
  Editor *editor = nullptr;

  void ClearStage() override {
    PreviewRenderer &p = editor->preview;
    if (p.stage) emb_ClearStage(p.stage, 0);
    ResetGpuReadback(&p.gpu);
    p.effect = nullptr;
    p.effect_handle = EMB_NO_INDEX;
    p.spawn_location_effect = EMB_NO_INDEX;  // the cleared stage's spawn locations are gone
  }
  void ReclaimStage() override {
    if (editor->preview.stage) emb_ReclaimStage(editor->preview.stage);
  }
  int32_t AddEffect(emb_effect_descriptor *effect) override {
    PreviewRenderer &p = editor->preview;
    if (!p.stage || !effect || effect->library != p.library) return -1;
    const uint32_t handle = emb__add_effect_to_stage(p.stage, effect);
    if (handle == EMB_NO_INDEX) return -1;
    p.effect = effect;
    p.effect_handle = handle;
    if (const emb_preview_camera_settings *settings = p.library->preview_cameras.at(effect->preview_camera))
      p.camera_settings = *settings;
    return int32_t(handle);
  }
  void PlaceEffect(int32_t handle, const float *position) override {
    PreviewRenderer &p = editor->preview;
    if (p.stage && handle >= 0) emb_SetEffectPositionVec3(p.stage, uint32_t(handle), position);
  }
  float EffectAgeMs(int32_t handle) override {
    return handle < 0 ? 0.0f : PreviewEffectAgeMs(editor, uint32_t(handle));
  }
  bool HasRunningEffects() override { return editor->preview.effect_handle != EMB_NO_INDEX; }
  void SetInstanceFlag(int32_t handle, uint32_t flag, bool on) override { editor->SetInstanceFlag(handle, flag, on); }
  void RefreshEmitter(emb_effect_descriptor *d) override {
    editor->RefreshEmitterOnStage(d, !editor->resimulate_on_edit);
  }
  void RefreshRibbon(emb_effect_descriptor *d) override { editor->RefreshRibbonOnStage(d); }
  void ClearImportSelection() override { editor->ClearImportSelection(); }
  bool GraphOpen() override { return editor->GraphOpen(); }
  void ClearGraphSelection() override { emb_editor::ClearGraphSelection(editor); }
  void LeavePathTool() override { editor->LeavePathTool(); }
  void ResetAutoplay() override { editor->ResetAutoplay(); }
  bool SpriteDataBaking(const EditRecord &record) override { return record.sprite_data_view != 0; }
  uint32_t *ActiveProfileFlags(emb_effect_descriptor *effect) override { return editor->ActiveProfileFlags(effect); }
  // `reseed` follows "resimulate_on_edit", which the restart reads itself.
  void RestartPreview(float start_age_ms, bool reseed) override {
    (void)reseed;
    RestartPreviewEffect(editor, start_age_ms);
  }
};

// An edit of the open library through the history: its GPU data follows,
// and the preview plays the edited effect again.
struct PreviewHistoryRefresh : HistoryRefresh {
  Editor *editor = nullptr;

  void UploadLibrary(emb_effect_library *library) override {
    if (library && library == editor->preview.library) UploadPreviewLibraryData(editor);
  }
  void RestartPreview(emb_effect_descriptor *effect) override {
    PreviewRenderer &p = editor->preview;
    if (!p.effect || !effect) return;
    if (emb__get_root_effect(effect) != emb__get_root_effect(p.effect)) return;
    // With "resimulate_on_edit" the effect comes back at the age it had. A
    // restart that no update followed yet (one edit restarting twice) keeps
    // the age of the first.
    float age = 0.0f;
    if (editor->resimulate_on_edit) {
      age = PreviewEffectAgeMs(editor, p.effect_handle);
      if (age <= 0.0f) age = p.restart_start_ms;
    }
    RestartPreviewEffect(editor, age);
  }
  void CompleteStageUpdate() override {
    if (editor->preview.stage) emb_CompleteStageUpdate(editor->preview.stage);
  }
  void MarkLookupDataChanged() override { editor->preview.lookup_state.MarkChanged(); }
  void RestoreSpawnMaps(emb_effect_descriptor *effect) override { editor->RestoreEffectSpawnMaps(effect); }
  void RelinkEmitterImage(emb_effect_descriptor *emitter) override { editor->RelinkEmitterImage(emitter); }
  void RebuildImageTexture() override { editor->RebuildImageTexture(); }
  void SelectItem(emb_effect_descriptor *item, emb_effect_descriptor *parent) override {
    editor->SelectRestoredItem(item, parent);
  }
  void SelectGraphForEditing(uint32_t type, uint32_t set, bool uniform) override {
    emb_editor::SelectGraphForEditing(editor, type, set, uniform, false, false);
  }
  void ClearGraphSelection() override { emb_editor::ClearGraphSelection(editor); }
  void ValidatePathSelection() override {
    emb_editor::ValidatePathSelection(editor->path_tools, GetCurrentPath(editor->path_tools));
  }
  // A step that changes the recorded look: the active profile records again.
  void MarkProfileForRecording(emb_effect_descriptor *effect) override { editor->MarkProfileForRecording(effect); }
  // A history widget released after an edit: the refresh of its key's kind.
  bool OnPropertyEdited(emb_effect_descriptor *, const char *key) override {
    return editor->OnPropertyEdited(int32_t(editor->GetEditRefreshKind(key)), 2, nullptr);
  }
};

PreviewStageSeam &StageSeam() {
  static PreviewStageSeam seam;
  return seam;
}

PreviewHistoryRefresh &HistoryRefreshOfPreview() {
  static PreviewHistoryRefresh refresh;
  return refresh;
}

}  // namespace

int UploadLibraryGPUData(Editor *editor, orzo_emb_render_resources *resources, emb_effect_library *library) {
  if (!library) return 0;
  // The shape table is rebuilt through the library's frame lookup, one
  // record per frame of every image, and the emitters' shape indexes follow.
  emb_UpdateLibraryGPUShapes(library);
  if (!editor->context || !resources) return 0;
  orzo_emb_UpdateImageGPUData(editor->context, resources, library);
  if (emb_GetPropertiesBufferSize(library) == 0) return 0;
  return orzo_emb_UpdateLibraryGPUData(editor->context, resources, library);
}

void UploadPreviewLibraryData(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  if (!p.library) return;
  if (p.stage) emb_CompleteStageUpdate(p.stage);
  UploadLibraryGPUData(editor, p.library_draw_ready ? &p.library_draw : nullptr, p.library);
  p.lookup_state.MarkChanged();
}

void ConnectPreviewToEditor(Editor *editor) {
  StageSeam().editor = editor;
  HistoryRefreshOfPreview().editor = editor;
  if (editor->selection_ops.seam == &editor->selection_seam || !editor->selection_ops.seam)
    editor->selection_ops.seam = &StageSeam();
  if (!editor->history.refresh) editor->history.refresh = &HistoryRefreshOfPreview();
}

void DisconnectPreviewFromEditor(Editor *editor) {
  if (editor->selection_ops.seam == &StageSeam()) editor->selection_ops.seam = &editor->selection_seam;
  if (editor->history.refresh == &HistoryRefreshOfPreview()) editor->history.refresh = nullptr;
}

void ReleasePreviewLibrary(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  // The stage's instances point into the library: they go before it does.
  if (p.stage) emb_ClearStage(p.stage, 1);
  ResetGpuReadback(&p.gpu);
  // The draw state checks the library it uploaded every frame; a library
  // without particle properties (a new one) uploads none and would leave the
  // freed one there. It only ever holds the previewed library.
  p.library_draw.uploaded_library = nullptr;
  p.library = nullptr;
  p.effect = nullptr;
  p.effect_handle = EMB_NO_INDEX;
  p.spawn_location_effect = EMB_NO_INDEX;
  p.window.view_effect = nullptr;
}

void ShowLibraryInPreview(Editor *editor, emb_effect_library *library) {
  PreviewRenderer &p = editor->preview;
  if (p.library != library) ReleasePreviewLibrary(editor);
  p.library = library;
  if (!library) return;
  UploadPreviewLibraryData(editor);
  if (!p.stage) return;
  emb_effect_descriptor *effect = first_effect(library);
  if (!effect || !editor->selection_ops.selection) return;
  editor->selection_ops.period_ms = editor->period_ms;
  if (editor->selection_ops.SelectEffect(effect) && p.effect == effect)
    std::printf("Preview: previewing \"%s\".\n", effect->name.c_str());
}

float PreviewEffectAgeMs(Editor *editor, uint32_t handle) {
  emb_stage *stage = editor->preview.stage;
  if (!stage || handle == EMB_NO_INDEX) return 0.0f;
  emb_CompleteStageUpdate(stage);
  const uint32_t slot = emb__effect_slot_of_handle(stage, handle);
  if (slot == EMB_NO_INDEX || slot >= stage->effects.size) return 0.0f;
  return float(stage->effects.data[slot].age);
}

void FillPreviewStatus(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  UiFrameState &f = editor->frame;
  f.image_jobs = ImageJobCount();
  f.preview_has_effect = p.stage && p.effect && p.effect_handle != EMB_NO_INDEX;
  if (!f.preview_has_effect) {
    f.playing_effect_name.clear();
    f.cpu_particles = f.ribbons_alive = 0;
    f.gpu_particles = 0;
    f.playing_effect_age_ms = 0;
    return;
  }
  f.playing_effect_name = p.effect->name.c_str();
  // The counts of the last tick, read without waiting for a running update.
  f.cpu_particles = int32_t(emb_GetParticleCount(p.stage));
  f.ribbons_alive = int32_t(emb_GetRibbonAliveCount(p.stage));
  f.gpu_particles = p.gpu.instance_count;
  // The age is shown only while paused, when no update runs to wait for.
  f.playing_effect_age_ms = editor->paused ? PreviewEffectAgeMs(editor, p.effect_handle) : 0.0f;
}

void RestartPreviewEffect(Editor *editor, float start_ms) { editor->RestartPreview(start_ms); }

}  // namespace emb_editor
