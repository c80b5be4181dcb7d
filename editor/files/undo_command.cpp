// The Undo command: one command over four histories. The keyboard form steps
// the post-effect stack while it has the focus, or the path being edited
// while a path tool is active; both forms bring back the last deleted item
// right after a delete, and otherwise step the selected item's edit history.
#include "files/library_files.h"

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

}  // namespace emb_editor
