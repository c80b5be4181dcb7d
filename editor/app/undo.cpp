// The Undo command of the Edit menu and of CTRL+Z, and the work it asks of
// the editor: stepping the active export profile's post-effect stack,
// bringing back the last deleted library item, and the selected item's edit
// history. RouteUndo (files/undo_command.cpp) picks which; only the keys step
// the post-effect stack or the path being edited.
#include "app/editor.h"
#include "images/editor_images.h"
#include "library/editing_internal.h"
#include "postfx/post_effects.h"

namespace emb_editor {

void Editor::PostEffectUndoRedo(bool undo) {
  emb_effect_descriptor *effect = selection.HasCurrentEffect() ? selection.GetCurrentEffect() : nullptr;
  AnimationProfile *profile = effect ? GetActiveProfile(effect) : nullptr;
  if (!profile) return;
  const bool can = undo ? PostEffectHistoryCanUndo(&profile->history) : PostEffectHistoryCanRedo(&profile->history);
  if (!can) return;
  if (undo)
    UndoPostEffect(&profile->history, &profile->post_effects);
  else
    RedoPostEffect(&profile->history, &profile->post_effects);
  MarkLibraryChanged();
}

void Editor::RestoredDeletedItem(emb_effect_descriptor *item) {
  RelinkImages(images, item);
  RebuildImageTexture();
  selection_ops.ExpandParents(item);
  if (item->type == embDescriptorType_effect && selection_ops.seam) selection_ops.SelectEffect(item);
  MarkLibraryChanged();
}

bool Editor::RestoreDeletedForUndo() {
  UiFrameState &f = frame;
  if (!f.deleted_effect_undo || f.deleted_effects.empty()) return false;
  // The stage's update thread reads the library the item goes back into.
  if (preview.stage) emb_CompleteStageUpdate(preview.stage);
  DeletedItems items;
  items.list.swap(f.deleted_effects);
  items.restore_request = true;
  items.restored = [this](emb_effect_descriptor *item) { RestoredDeletedItem(item); };
  const bool restored = RestoreLastDeleted(items, history);
  f.deleted_effects.swap(items.list);
  if (!restored) return false;
  selection.selected_item.Set(items.selected);
  f.deleted_effect_undo = 0;
  f.redelete = items.redo_delete ? 1 : 0;
  f.redelete_target = items.selected;
  // The library tree scrolls to the item and pulses around it.
  if (EditRecord *record = FindEditRecord(history, items.jump_to)) {
    library_jump_id = record->id;
    library_highlight.Start();
    library_highlight_on = 1;
  }
  return true;
}

void Editor::Undo(bool keyboard) {
  UndoContext context;
  context.keyboard = keyboard;
  context.post_effect_selected = frame.post_effect_stack_edited != 0;
  context.path_edit_active =
      selection.main_path != -1 && selection.path_edit_mode != 0 && GetCurrentPath(path_tools) != nullptr;
  context.command_handled = &files.command_handled;
  context.post_effect_undo = [this] { PostEffectUndoRedo(true); };
  context.path_undo = [this] { UndoPathChange(path_tools, GetCurrentPath(path_tools)); };
  context.restore_deleted = [this] { return RestoreDeletedForUndo(); };
  context.history_undo = [this] {
    // With no item selected in the library tree, the current effect's
    // history is the one undone.
    emb_effect_descriptor *current = selection.HasCurrentEffect() ? selection.GetCurrentEffect() : nullptr;
    emb_effect_descriptor *item = selection.HasSelectedItem() ? selection.GetSelectedItem() : current;
    history.selected = item;
    history.path_edit_mode = selection.path_edit_mode;
    UndoSelectedHistory(history, item, current);
  };
  RouteUndo(context);
}

}  // namespace emb_editor
