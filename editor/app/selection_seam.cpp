// The selection's reach beyond itself: the flags of the current effect's
// instance on the preview stage, the running ribbon of a ribbon emitter, and
// what selecting an effect resets in its neighbours (the import library's
// picked item, the path tools, the autoplay timer, the active export
// profile's recording flag). The preview's selection seam calls these.
#include "app/editor.h"
#include "stage/ribbons/ribbons_internal.h"
#include "stage/stage_internal.h"

namespace emb_editor {

void Editor::SetInstanceFlag(int32_t handle, uint32_t flag, bool on) {
  emb_stage *stage = preview.stage;
  if (!stage || handle < 0) return;
  emb_CompleteStageUpdate(stage);
  const uint32_t slot = emb__effect_slot_of_handle(stage, uint32_t(handle));
  if (slot >= stage->effects.size) return;
  uint32_t &flags = stage->effects.data[slot].flags;
  flags = on ? flags | flag : flags & ~flag;
}

emb_ribbon_emitter_instance *Editor::FindPreviewInstance(const emb_effect_descriptor *ribbon) {
  emb_stage *stage = preview.stage;
  if (!stage || !ribbon || preview.effect_handle == EMB_NO_INDEX) return nullptr;
  emb_CompleteStageUpdate(stage);
  stage->ribbon_bucket_cursor = 0;
  emb_ribbon_iterator iterator{};
  while (emb__next_ribbon_bucket(stage, &iterator)) {
    for (const emb_vector<uint32_t> &list : iterator.bucket->emitters)
      for (uint32_t index : list) {
        if (index >= stage->ribbon_emitters.size) continue;
        emb_ribbon_emitter_instance &instance = stage->ribbon_emitters.data[index];
        if (instance.library != ribbon->library || instance.properties != ribbon->core.properties_index) continue;
        stage->ribbon_bucket_cursor = 0;
        return &instance;
      }
  }
  return nullptr;
}

void Editor::RefreshRibbonOnStage(emb_effect_descriptor *ribbon) {
  if (preview.stage && FindPreviewInstance(ribbon)) ApplyEmitterToStage(preview.stage, ribbon);
}

void Editor::ClearImportSelection() {
  library_tree.previewed_import = nullptr;
  // Leaving the preview of an import effect: the preview plays the open
  // library again (its own draw state still holds that library's data).
  if (preview.library && preview.library == files.imported.library && preview.library != files.current.library) {
    if (preview.stage) emb_ClearStage(preview.stage, 0);
    preview.effect = nullptr;
    preview.effect_handle = EMB_NO_INDEX;
    preview.library = files.current.library;
  }
}

bool Editor::GraphOpen() const { return graph_editors.current != nullptr; }

void Editor::LeavePathTool() {
  selection.path_edit_mode = 0;
  path_tools.state.open_tool = -1;
  path_tools.state.free_draw_active = 0;
  path_tools.state.drawing = 0;
}

void Editor::ResetAutoplay() {
  autoplay_clock = 0;
  seconds_clock = 0;
}

uint32_t *Editor::ActiveProfileFlags(emb_effect_descriptor *effect) {
  emb_animation_settings *settings = GetActiveProfileSettings(effect);
  return settings ? &settings->animation_flags : nullptr;
}

}  // namespace emb_editor
