// The library windows joined to the editor: the frame's window slots, the
// library commands of the menus, keys and toolbar, and what the tree lets go
// of before a library is freed (see library_tree.h).
#include <algorithm>
#include <cstdio>

#include "app/editor.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "requests/pending_operations.h"
#include "windows/library_tree.h"
#include "windows/library_tree_internal.h"

namespace emb_editor {

namespace {

FrameWindows::Window g_process_pending_operations = nullptr;

// Paste and clone change the tree, so the menus, keys and toolbar queue them
// for the start of the next frame.
void QueuePaste(Editor &editor) { editor.frame.pending_operations.push_back({0, 0, 0, kOperationPaste}); }
void QueueClone(Editor &editor) { editor.frame.pending_operations.push_back({0, 0, 0, kOperationClone}); }

void DeleteRootEffect(Editor &editor, emb_effect_descriptor *effect) {
  if (!effect || !emb__is_descriptor(effect)) return;
  ResetPreviewStage(editor);
  DeleteEffect(editor.frame.deleted_effects, effect);
  editor.selection_ops.ForgetSelection();
  IndexLibraryForEditing(editor.history, editor.files.current.library);
  editor.MarkLibraryChanged();
}

void RestoreDeletedEffect(Editor &editor, emb_effect_descriptor *effect) {
  if (!effect || !emb__is_descriptor(effect)) return;
  if (editor.preview.stage) emb_CompleteStageUpdate(editor.preview.stage);
  emb__show_descriptor(effect);
  emb__reindex_library(editor.files.current.library);
  IndexLibraryForEditing(editor.history, editor.files.current.library);
  editor.selection_ops.ExpandParents(effect);
  editor.MarkLibraryChanged();
}

void PresetMenu(Editor &editor, const char *label, bool effect_mode, bool enabled) {
  if (effect_mode)
    AddFromLibraryMenu(editor, label, enabled, true, false, nullptr);
  else
    AddEmitterFromLibraryMenu(editor, label, enabled, false, nullptr);
}

}  // namespace

void ForgetLibraryTreeState(Editor &editor, bool import) {
  LibraryTreeState &tree = editor.library_tree;
  if (import) {
    tree.previewed_import = nullptr;
    return;
  }
  if (tree.scratch_effect) {
    ResetPreviewStage(editor);
    if (emb__is_descriptor(tree.scratch_effect)) emb__free_effect_descriptor(tree.scratch_effect);
    tree.scratch_effect = nullptr;
  }
  UiFrameState &f = editor.frame;
  f.clipboard_item = nullptr;
  f.clipboard_full = 0;
  tree.clipboard_id = 0;
  // The deleted list and the redo of a restore point into the old library.
  f.deleted_effects.clear();
  f.deleted_effect_undo = 0;
  f.redelete = 0;
  f.redelete_target = nullptr;
  f.pending_operations.clear();
  editor.selection_ops.visible_items.clear();
  editor.selection_ops.tree_cursor = 0;
  tree.filter[0] = 0;
}

void JoinLibraryWindowsToEditor(Editor &editor) {
  std::snprintf(editor.library_tree.drag_label_format, sizeof editor.library_tree.drag_label_format, "%s",
                kDragLabelStart);
  FrameWindows &w = editor.frame.windows;
  w.library = [](Editor &e) { LibraryWindow(e); };
  w.import_library = ImportLibraryWindow;
  w.history = DrawHistoryWindow;
  w.rebuild_visible_items = RebuildVisibleItemList;
  // Before the queued operations: a preset preview no menu hovered in the
  // last frame ends.
  g_process_pending_operations = w.process_pending_operations;
  w.process_pending_operations = [](Editor &e) {
    EndPresetHoverPreview(e);
    if (g_process_pending_operations) g_process_pending_operations(e);
  };

  EditorCommands &c = editor.frame.commands;
  c.cut = RemoveSelectedItem;
  c.copy = CopySelectedItem;
  c.paste = QueuePaste;
  c.clone = QueueClone;
  c.delete_item = DeleteSelectedItem;
  c.move_up = MoveSelectedUp;
  c.move_down = MoveSelectedDown;
  c.add_folder = AddFolder;
  c.redo = [](Editor &e) { Redo(e, false); };
  c.delete_effect = DeleteRootEffect;
  c.restore_deleted_effect = RestoreDeletedEffect;
  c.preset_menu = PresetMenu;

  FileHooks &hooks = editor.files.hooks;
  auto release = hooks.release_library;
  hooks.release_library = [&editor, release](emb_effect_library *library, bool import) {
    ForgetLibraryTreeState(editor, import);
    if (release) release(library, import);
  };
  auto forget = hooks.forget_library;
  hooks.forget_library = [&editor, forget](emb_effect_library *library) {
    ForgetLibraryTreeState(editor, false);
    if (forget) forget(library);
  };
}

}  // namespace emb_editor
