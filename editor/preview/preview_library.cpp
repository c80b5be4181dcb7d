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

Editor *editor_of(void *context) { return static_cast<Editor *>(context); }

// The selection's reach into the preview stage and the editor around it.
const core::SelectionSeamOps kPreviewStageSeamOps = {
    .clear_stage =
        [](void *c) {
          PreviewRenderer &p = editor_of(c)->preview;
          if (p.stage) emb_ClearStage(p.stage, 0);
          ResetGpuReadback(&p.gpu);
          p.effect = nullptr;
          p.effect_handle = EMB_NO_INDEX;
          p.spawn_location_effect = EMB_NO_INDEX;  // the cleared stage's spawn locations are gone
        },
    .reclaim_stage =
        [](void *c) {
          if (editor_of(c)->preview.stage) emb_ReclaimStage(editor_of(c)->preview.stage);
        },
    .add_effect = [](void *c, emb_effect_descriptor *effect) -> int32_t {
      PreviewRenderer &p = editor_of(c)->preview;
      if (!p.stage || !effect || effect->library != p.library) return -1;
      const uint32_t handle = emb__add_effect_to_stage(p.stage, effect);
      if (handle == EMB_NO_INDEX) return -1;
      p.effect = effect;
      p.effect_handle = handle;
      if (const emb_preview_camera_settings *settings = p.library->preview_cameras.at(effect->preview_camera))
        p.camera_settings = *settings;
      return int32_t(handle);
    },
    .set_instance_flag = [](void *c, int32_t handle, uint32_t flag,
                            bool on) { editor_of(c)->SetInstanceFlag(handle, flag, on); },
    .place_effect =
        [](void *c, int32_t handle, const float *position) {
          PreviewRenderer &p = editor_of(c)->preview;
          if (p.stage && handle >= 0) emb_SetEffectPositionVec3(p.stage, uint32_t(handle), position);
        },
    .effect_age_ms = [](void *c, int32_t handle) -> float {
      return handle < 0 ? 0.0f : PreviewEffectAgeMs(editor_of(c), uint32_t(handle));
    },
    .has_running_effects = [](void *c) { return editor_of(c)->preview.effect_handle != EMB_NO_INDEX; },
    .refresh_emitter =
        [](void *c, emb_effect_descriptor *d) {
          Editor *editor = editor_of(c);
          editor->RefreshEmitterOnStage(d, !editor->resimulate_on_edit);
        },
    .refresh_ribbon = [](void *c, emb_effect_descriptor *d) { editor_of(c)->RefreshRibbonOnStage(d); },
    // `reseed` follows "resimulate_on_edit", which the restart reads itself.
    .restart_preview = [](void *c, float start_age_ms, bool) { RestartPreviewEffect(editor_of(c), start_age_ms); },
    .clear_import_selection = [](void *c) { editor_of(c)->ClearImportSelection(); },
    .graph_open = [](void *c) { return editor_of(c)->GraphOpen(); },
    .clear_graph_selection = [](void *c) { ClearGraphSelection(editor_of(c)); },
    .leave_path_tool = [](void *c) { editor_of(c)->LeavePathTool(); },
    .reset_autoplay = [](void *c) { editor_of(c)->ResetAutoplay(); },
    .sprite_data_baking = [](void *, const EditRecord &record) { return record.sprite_data_view != 0; },
    .active_profile_flags = [](void *c,
                               emb_effect_descriptor *effect) { return editor_of(c)->ActiveProfileFlags(effect); },
};

// An edit of the open library through the history: its GPU data follows,
// and the preview plays the edited effect again.
const HistoryRefreshOps kPreviewHistoryRefreshOps = {
    .upload_library =
        [](void *c, emb_effect_library *library) {
          if (library && library == editor_of(c)->preview.library) UploadPreviewLibraryData(editor_of(c));
        },
    .restart_preview =
        [](void *c, emb_effect_descriptor *effect) {
          Editor *editor = editor_of(c);
          PreviewRenderer &p = editor->preview;
          if (!p.effect || !effect) return;
          if (emb__get_root_effect(effect) != emb__get_root_effect(p.effect)) return;
          // With "resimulate_on_edit" the effect comes back at the age it
          // had. A restart that no update followed yet (one edit restarting
          // twice) keeps the age of the first.
          float age = 0.0f;
          if (editor->resimulate_on_edit) {
            age = PreviewEffectAgeMs(editor, p.effect_handle);
            if (age <= 0.0f) age = p.restart_start_ms;
          }
          RestartPreviewEffect(editor, age);
        },
    .complete_stage_update =
        [](void *c) {
          if (editor_of(c)->preview.stage) emb_CompleteStageUpdate(editor_of(c)->preview.stage);
        },
    .restore_spawn_maps = [](void *c, emb_effect_descriptor *effect) { editor_of(c)->RestoreEffectSpawnMaps(effect); },
    .relink_emitter_image = [](void *c, emb_effect_descriptor *emitter) { editor_of(c)->RelinkEmitterImage(emitter); },
    .rebuild_image_texture = [](void *c) { editor_of(c)->RebuildImageTexture(); },
    .mark_lookup_data_changed = [](void *c) { editor_of(c)->preview.lookup_state.MarkChanged(); },
    .select_item = [](void *c, emb_effect_descriptor *item,
                      emb_effect_descriptor *parent) { editor_of(c)->SelectRestoredItem(item, parent); },
    .select_graph_for_editing =
        [](void *c, uint32_t type, uint32_t set, bool uniform) {
          SelectGraphForEditing(editor_of(c), type, set, uniform, false, false);
        },
    .clear_graph_selection = [](void *c) { ClearGraphSelection(editor_of(c)); },
    // A step that changes the recorded look: the active profile records again.
    .mark_profile_for_recording = [](void *c,
                                     emb_effect_descriptor *effect) { editor_of(c)->MarkProfileForRecording(effect); },
    .validate_path_selection =
        [](void *c) {
          PathTools &tools = editor_of(c)->path_tools;
          ValidatePathSelection(tools, GetCurrentPath(tools));
        },
    // A history widget released after an edit: the refresh of its key's kind.
    .on_property_edited =
        [](void *c, emb_effect_descriptor *, const char *key) {
          Editor *editor = editor_of(c);
          return editor->OnPropertyEdited(int32_t(editor->GetEditRefreshKind(key)), 2, nullptr);
        },
};

// The history's refresh of the editor the preview was connected to.
HistoryRefresh &HistoryRefreshOfPreview() {
  static HistoryRefresh refresh{&kPreviewHistoryRefreshOps, nullptr};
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

namespace {

bool PreviewingImport(const Editor *editor) {
  const PreviewRenderer &p = editor->preview;
  return p.library && p.library == editor->files.imported.library && p.import_draw_ready;
}

}  // namespace

const orzo_emb_render_resources &PreviewLibraryData(const Editor *editor) {
  const PreviewRenderer &p = editor->preview;
  return PreviewingImport(editor) && p.import_draw.uploaded_library == p.library ? p.import_draw : p.library_draw;
}

void UploadPreviewLibraryData(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  if (!p.library) return;
  if (p.stage) emb_CompleteStageUpdate(p.stage);
  if (PreviewingImport(editor))
    UploadLibraryGPUData(editor, &p.import_draw, p.library);
  else
    UploadLibraryGPUData(editor, p.library_draw_ready ? &p.library_draw : nullptr, p.library);
  p.lookup_state.MarkChanged();
}

void UploadImportLibraryData(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  emb_effect_library *library = editor->files.imported.library;
  if (!library) return;
  if (p.stage) emb_CompleteStageUpdate(p.stage);
  UploadLibraryGPUData(editor, p.import_draw_ready ? &p.import_draw : nullptr, library);
  p.lookup_state.MarkChanged();
}

void ReleaseImportLibraryData(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  emb_effect_library *library = editor->files.imported.library;
  if (library && p.library == library) {
    // The stage's instances and pooled banks are the import library's.
    if (p.stage) emb_ClearStage(p.stage, 1);
    ResetGpuReadback(&p.gpu);
    p.effect = nullptr;
    p.effect_handle = EMB_NO_INDEX;
    p.spawn_location_effect = EMB_NO_INDEX;
    p.library = editor->files.current.library;
    editor->library_tree.previewed_import = nullptr;
  }
  // The draw state's buffers stay for the next import; nothing in it names
  // the library any more.
  p.import_draw.uploaded_library = nullptr;
  p.import_draw.color_ramp_index = ORZO_EMB_NO_COLOR_RAMPS;
}

void ConnectPreviewToEditor(Editor *editor) {
  editor->selection_seam = core::SelectionSeam{&kPreviewStageSeamOps, editor};
  if (!editor->selection_ops.seam) editor->selection_ops.seam = &editor->selection_seam;
  HistoryRefreshOfPreview().context = editor;
  if (!editor->history.refresh) editor->history.refresh = &HistoryRefreshOfPreview();
}

void DisconnectPreviewFromEditor(Editor *editor) {
  editor->selection_seam = core::SelectionSeam{};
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
