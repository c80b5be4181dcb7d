// Keyboard shortcuts: held key combinations polled once per frame, each
// acting once per press through the action latch; editing keys stay away
// from text fields. CTRL+Z is the keyboard form of Editor::Undo; redo
// (shared with the Edit menu) walks the post-effect stack, the path being
// edited, the deleted effects and the selected effect's history, in that
// order.
#include "app/editor.h"
#include "imgui_internal.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

// Polls the keyboard once per frame and turns the first matching combination into an editor
// command or a change of frame state. HandleShortcuts tests the combinations in a fixed order and
// returns at the first match, so the order decides which of two overlapping combinations wins. The
// latch in the frame state is shared by the helpers here: a latched action runs only while it is
// clear, then sets it, and it is cleared only in a frame that reaches the end of HandleShortcuts.
// EditorRedo chooses its target from the same frame state and the selection.
const char kUnsavedNew[] = "There are unsaved changes, do you want to save them before creating a new library?";
const char kPauseNotice[] =
    "Effect preview tab is now paused, tap P again to unpause, and use N while paused to move forward frame by frame";

using Command = EditorCommands::Command;

// Only the left Ctrl and Shift keys count.
bool Ctrl() { return ImGui::IsKeyDown(ImGuiKey_LeftCtrl); }
bool Shift() { return ImGui::IsKeyDown(ImGuiKey_LeftShift); }
bool Down(ImGuiKey key) { return ImGui::IsKeyDown(key); }

// A command that does nothing while the latch is set, and sets it.
void Latched(Editor &editor, Command command) {
  UiFrameState &f = editor.frame;
  if (!f.action_latch && command) command(editor);
  // Set even when the command is empty, so the press still counts as used.
  f.action_latch = 1;
}

bool PathBeingEdited(Editor &editor) {
  return editor.selection.main_path != -1 && editor.selection.path_edit_mode != 0;
}

// The selected item's root effect and its record; null without one.
EditRecord *RootRecord(Editor &editor, emb_effect_descriptor **root) {
  *root = nullptr;
  // Two lookups: the first finds the record of the selected item, which names its root, and the
  // second finds the record of that root. If the second fails, null is returned although root is
  // already set, so callers must test the record.
  EditRecord *record = FindEditRecord(editor.history, editor.selection.GetSelectedItem());
  if (!record || !record->root) return nullptr;
  *root = record->root;
  return FindEditRecord(editor.history, record->root);
}

void TogglePause(Editor &editor) {
  UiFrameState &f = editor.frame;
  editor.paused = !editor.paused;
  // The notice is raised on pausing only, not on resuming. The id returned is passed back at the
  // next pause so that NotifyOnce can recognise its earlier notice.
  if (editor.paused && f.cpu_particles == 0)
    f.pause_notice_id =
        editor.notifications.NotifyOnce(ui::kIconPause, f.pause_notice_id, "Notice", "%s", kPauseNotice);
}

uint32_t SaveAsKind(Editor &editor) {
  EditorCommands &c = editor.frame.commands;
  // A library that is already a folder stays one, and a library with a path is saved as a file;
  // the setting decides only when neither applies.
  if (c.is_folder_library && c.is_folder_library(editor)) return kFileJobSaveAsFolder;
  if (c.library_path && !c.library_path(editor).empty()) return kFileJobSaveAs;
  return emb__get_key_value_bool(&editor.settings, "new_library_saves_as_folder") ? kFileJobSaveAsFolder
                                                                                  : kFileJobSaveAs;
}

// Checks 8: the editing keys, only while no text field takes the keys. True
// when one matched.
bool EditingKeys(Editor &editor) {
  UiFrameState &f = editor.frame;
  EditorCommands &c = f.commands;
  if (!Ctrl()) return false;
  if (Shift() && Down(ImGuiKey_Z)) {
    if (!f.action_latch) EditorRedo(editor);
    f.action_latch = 1;
    return true;
  }
  if (!Shift() && Down(ImGuiKey_Z)) {
    if (!f.action_latch) editor.Undo(true);
    f.action_latch = 1;
    return true;
  }
  struct Entry {
    bool shift;
    ImGuiKey key;
    uint8_t enabled;
    Command command;
  };
  // Clone must stand before copy: an entry without shift does not reject a held Shift, so
  // Ctrl+Shift+C would otherwise match copy.
  const Entry entries[] = {{true, ImGuiKey_C, f.item_selected, c.clone},
                           {false, ImGuiKey_X, f.item_selected, c.cut},
                           {false, ImGuiKey_C, f.item_selected, c.copy},
                           {false, ImGuiKey_V, f.paste_enabled, c.paste},
                           {false, ImGuiKey_D, f.item_selected, c.delete_item}};
  for (const Entry &e : entries) {
    // A disabled entry is passed over rather than consumed, so Ctrl+V with nothing to paste lets
    // the later checks run.
    if ((e.shift && !Shift()) || !Down(e.key) || !e.enabled) continue;
    Latched(editor, e.command);
    return true;
  }
  return false;
}

}  // namespace

void EditorRedo(Editor &editor) {
  UiFrameState &f = editor.frame;
  EditorCommands &c = f.commands;
  // The first state that applies claims the redo, even if its command is not set; nothing falls
  // through to the next one.
  if (f.post_effect_stack_edited) {
    if (c.post_effect_redo) c.post_effect_redo(editor);
  } else if (PathBeingEdited(editor)) {
    if (c.redo_path_change) c.redo_path_change(editor);
  } else if (f.redelete) {
    if (c.delete_effect) {
      // The target is handed over before it is cleared below. Swapping the two flags makes the
      // redelete one-shot and marks the deletion as undoable again.
      c.delete_effect(editor, f.redelete_target);
      f.deleted_effect_undo = 1;
      f.redelete = 0;
      f.redelete_target = nullptr;
      editor.selection.selected_item.Clear();
      f.post_delete_selection_done = 0;
    }
  } else if (c.redo) {
    c.redo(editor);
  } else {
    emb_effect_descriptor *root = nullptr;
    EditRecord *record = RootRecord(editor, &root);
    // There must be an entry after the current one: with 3 entries, index 1 restores entry 2,
    // while index 2 gives 3 < 3 and does nothing. The cast keeps the comparison signed.
    if (record && record->current_index + 1 < int32_t(record->history.size()) && editor.selection.HasCurrentEffect())
      RestoreHistoryEntry(editor.history, root, record->current_index + 1);
  }
}

void HandleShortcuts(Editor &editor) {
  UiFrameState &f = editor.frame;
  EditorCommands &c = f.commands;
  const bool typing = ImGui::GetIO().WantTextInput;
  if (!typing) {
    if (Down(ImGuiKey_P)) {
      if (!f.action_latch) TogglePause(editor);
      f.action_latch = 1;
      return;
    }
    if (Down(ImGuiKey_E) && Shift() && !Ctrl()) {
      f.reveal_export = 1;
      return;
    }
    // Lasts only while Shift+E is held: the first frame without it that gets here clears the flag.
    f.reveal_export = 0;
  }
  if (Ctrl() && Down(ImGuiKey_N)) {
    if (editor.library_changed)
      RequestConfirm(editor, kConfirmNewLibrary, kUnsavedNew);
    else if (c.new_library)
      c.new_library(editor);
    return;
  }
  if (ImGui::IsKeyReleased(ImGuiKey_N)) editor.single_step_request = 1;
  if (Ctrl() && Down(ImGuiKey_O)) {
    Latched(editor, c.open_library);
    return;
  }
  // Tested before plain Ctrl+S, which does not look at Shift and would take this combination too.
  if (Ctrl() && Shift() && Down(ImGuiKey_S)) {
    // A press during a pending file job is dropped, not queued, because the latch is set either
    // way. The path joins the recent files only if the job was accepted.
    if (!f.action_latch && !f.file_job.pending) {
      const std::string path = c.library_path ? c.library_path(editor) : std::string();
      if (RequestFileJob(editor, SaveAsKind(editor), path, "Saving library...") && c.add_recent_file)
        c.add_recent_file(editor, path);
    }
    f.action_latch = 1;
    return;
  }
  if (Ctrl() && Down(ImGuiKey_S)) {
    Latched(editor, c.save_library);
    return;
  }
  if (Ctrl() && Down(ImGuiKey_T)) {
    if (!f.action_latch && c.toggle_preview_trail_mode) {
      c.toggle_preview_trail_mode(editor);
    } else if (!f.action_latch) {
      // Without a command the stored setting is flipped and mirrored into the frame state. The
      // latch is tested again because the first condition also fails when it is set.
      const bool on = !emb__get_key_value_bool(&editor.settings, "preview_trail_mode");
      emb__set_key_value_bool(&editor.settings, "preview_trail_mode", on);
      f.preview_trail_mode = on;
    }
    f.action_latch = 1;
    return;
  }
  if (!typing && EditingKeys(editor)) return;

  if (Ctrl() && Down(ImGuiKey_UpArrow) && f.move_up_enabled) {
    Latched(editor, c.move_up);
    return;
  }
  if (Ctrl() && Down(ImGuiKey_DownArrow) && f.move_down_enabled) {
    Latched(editor, c.move_down);
    return;
  }
  if (Ctrl() && Shift() && Down(ImGuiKey_F)) {
    Latched(editor, c.add_folder);
    return;
  }
  static const float kZoom[9] = {0.25f, 0.5f, 0.75f, 1, 1.5f, 2, 3, 4, 5};
  // Relies on the toolkit numbering its function keys consecutively: F1 gives 0.25, F4 gives 1 and
  // F9 gives 5. With several held, the lowest wins.
  for (int i = 0; i < 9; ++i) {
    if (!Down(ImGuiKey(ImGuiKey_F1 + i))) continue;
    if (!f.action_latch) {
      emb__set_key_value_float(&editor.settings, "preview_zoom", kZoom[i]);
      editor.preview_zoom = kZoom[i];
    }
    f.action_latch = 1;
    return;
  }
  // Reached only when nothing above returned, which is what re-arms the latched actions once the
  // keys are let go.
  f.action_latch = 0;
}

}  // namespace emb_editor
