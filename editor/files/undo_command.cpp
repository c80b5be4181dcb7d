// The Undo command: one command over four histories. The keyboard form steps
// the post-effect stack while it has the focus, or the path being edited
// while a path tool is active; both forms bring back the last deleted item
// right after a delete, and otherwise step the selected item's edit history.
#include "files/library_files.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"

namespace emb_editor {

int32_t RouteUndo(const UndoContext &context) {
  if (context.command_handled && *context.command_handled) return 0;
  int32_t route = 0;
  if (context.keyboard && context.post_effect_selected) {
    if (context.post_effect_undo) context.post_effect_undo();
    route = 1;
  } else if (context.keyboard && context.path_edit_active) {
    if (context.path_undo) context.path_undo();
    route = 2;
  } else if (context.restore_deleted && context.restore_deleted()) {
    route = 3;
  } else if (context.history_undo) {
    context.history_undo();
    route = 4;
  }
  if (context.command_handled) *context.command_handled = true;
  return route;
}

bool RestoreLastDeleted(DeletedItems &items, HistoryState &history) {
  if (!items.restore_request || items.list.empty()) return false;
  emb_effect_descriptor *item = items.list.back();
  items.list.pop_back();
  if (!emb__is_descriptor(item)) return false;
  emb_effect_library *library = item->library;
  emb__show_descriptor(item);
  emb__update_library_path_index(library);
  emb__reindex_library(library);
  if (library) IndexLibraryForEditing(history, library);
  if (items.restored) items.restored(item);
  items.selected = item;
  items.jump_to = item;
  items.restore_request = false;
  items.redo_delete = true;
  return true;
}

bool UndoSelectedHistory(HistoryState &history, emb_effect_descriptor *selected,
                         emb_effect_descriptor *current_effect) {
  EditRecord *record = FindEditRecord(history, selected);
  if (!record || !current_effect) return false;
  if (record->root && record->root != selected) record = FindEditRecord(history, record->root);
  if (!record || record->current_index < 1) return false;
  return RestoreHistoryEntry(history, current_effect, record->current_index - 1);
}

}  // namespace emb_editor
