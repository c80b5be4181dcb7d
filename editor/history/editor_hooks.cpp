// The history's side of the editor object: the recorders the Properties
// window's hooks call, with the editor's current effect as the history that
// takes the step.
#include "app/editor.h"
#include "history/history_internal.h"

namespace emb_editor {

void RecordGraphEditForEditor(Editor *editor, emb_effect_descriptor *owner, const GraphEditEvent &event) {
  if (!editor || !IsLiveDescriptor(owner)) return;
  HistoryState &state = editor->history;
  state.current_effect = editor->selection.HasCurrentEffect() ? editor->selection.GetCurrentEffect() : nullptr;
  state.path_edit_mode = editor->selection.path_edit_mode;
  RecordGraphEdit(state, owner, event);
}

}  // namespace emb_editor
