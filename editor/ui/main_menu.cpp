// The main menu bar: the enabled states the menus, keys and toolbar share,
// the File, Edit, Settings and Help menus, the bar's height and the default
// layout of a first run. Entries whose command is not built yet are drawn
// disabled.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "imgui_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "library/queries_internal.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

// Each question names the action that waits on the answer; the answer itself is handled through
// the kConfirm code passed to RequestConfirm beside the text.
const char kUnsavedNew[] = "There are unsaved changes, do you want to save them before creating a new library?";
const char kUnsavedOpen[] = "There are unsaved changes, do you want to save them before opening?";
const char kUnsavedClose[] = "There are unsaved changes, do you want to save them before closing?";
const char kPauseNotice[] =
    "Effect preview tab is now paused, tap P again to unpause, and use N while paused to move forward frame by frame";

using Command = EditorCommands::Command;

// A command that is not set is passed over silently. NewLibrary and OnlySelectedItem use this
// because neither tests its command first.
void Run(Editor &editor, Command command) {
  if (command) command(editor);
}

// The history position of the selected item's root effect: {current, count};
// {-1, 0} without one.
void RootHistory(Editor &editor, int32_t *current, int32_t *count) {
  *current = -1;
  *count = 0;
  // Two lookups are needed: the selected item's own record only names its root effect, and the
  // root's record holds the history. The outputs are preset, so each early return leaves {-1, 0}.
  EditRecord *record = FindEditRecord(editor.history, editor.selection.GetSelectedItem());
  if (!record || !record->root) return;
  EditRecord *root = FindEditRecord(editor.history, record->root);
  if (!root) return;
  *current = root->current_index;
  *count = int32_t(root->history.size());
}

// Sets whether the selected item can trade places with a neighbour. Up needs an index above 0 and
// down needs a next sibling, so what matters is which list counts as the siblings. With three
// siblings, index 0 can only go down, and index 2 can only go up because 2 + 1 < 3 is false.
void MoveStates(Editor &editor, UiFrameState &f) {
  // Cleared before any return, so a frame with no selection or a ribbon emitter does not keep the
  // previous item's states.
  f.move_up_enabled = f.move_down_enabled = 0;
  core::Selection &s = editor.selection;
  emb_effect_descriptor *item = s.GetSelectedItem();
  if (!f.item_selected || !item) return;
  // The index is unsigned and the tests below add 1 to it rather than subtract 1 from the size.
  // With an empty list 0 + 1 < 0 is simply false, whereas size - 1 would wrap round to a huge
  // number.
  const uint32_t index = item->index;
  const emb_effect_library *library = item->library;
  const uint32_t roots = library ? library->roots.size : 0;
  const bool has_effect = s.HasCurrentEffect();
  if (item->type == embDescriptorType_ribbon_emitter) return;
  // An emitter's siblings are the children of its parent. If the parent is null there is no list
  // to measure, so moving down stays off.
  if (has_effect && item->type == embDescriptorType_emitter) {
    const emb_effect_descriptor *effect = item->parent;
    f.move_up_enabled = index > 0;
    f.move_down_enabled = effect && index + 1 < effect->children.size;
  } else if (has_effect && item->type == embDescriptorType_effect) {
    f.move_up_enabled = index > 0;
    // An effect inside another item is counted among that item's children; one without a parent is
    // counted among the library's roots.
    const uint32_t siblings = item->parent ? item->parent->children.size : roots;
    f.move_down_enabled = index + 1 < siblings;
  } else {
    // Whatever is left, such as a folder, is measured against the root list. Without a library
    // that count is 0 and moving down stays off.
    f.move_up_enabled = index > 0;
    f.move_down_enabled = index + 1 < roots;
  }
}

// Refreshes the shared states from the selection, history and clipboard. DrawMainMenuBar runs it
// before the menus, which read the results from editor.frame. item_selected has to be set before
// MoveStates, which reads it.
void ComputeEnabledStates(Editor &editor) {
  UiFrameState &f = editor.frame;
  core::Selection &s = editor.selection;
  f.item_selected = s.HasSelectedItem();
  const bool effect = s.HasCurrentEffect();
  int32_t current = -1, count = 0;
  RootHistory(editor, &current, &count);
  // Position 0 is the oldest entry, so there is nothing to undo there, and -1 means no history.
  // With three entries, position 2 allows only undo, position 0 only redo and position 1 both. A
  // pending deleted effect enables undo, or its redelete redo, whatever the position, but an
  // effect and a selected item are still required.
  f.undo_enabled = effect && f.item_selected && (f.deleted_effect_undo || (current != 0 && current != -1));
  // Without a history this compares -1 < 0 - 1, which is false, so redo stays off. The count must
  // stay signed for that to hold.
  f.redo_enabled = effect && f.item_selected && (f.redelete || current < count - 1);
  MoveStates(editor, f);
  f.preset_preview_wanted = 0;
  const emb_effect_descriptor *clip = f.clipboard_item;
  // An effect or a folder on the clipboard can be pasted with nothing selected; any other type,
  // such as an emitter, needs a selected item to go to.
  f.paste_enabled =
      f.clipboard_full &&
      (f.item_selected || (clip && (clip->type == embDescriptorType_effect || clip->type == embDescriptorType_folder)));
  f.current_effect = effect;
  f.current_effect_is_root = effect && emb__is_root_effect(s.GetCurrentEffect());
}

// Why an entry is disabled although its conditions hold: the feature it
// belongs to is not in this version.
const char kNoTreeEdits[] =
    "Not in this version yet: library items are edited in the Library window's tree, which this version does not "
    "have.";
const char kNoImageImport[] =
    "Not in this version yet: an image is added through the image import dialog, which this version does not have.";
const char kNoPresetMenus[] = "Not in this version yet: effects and emitters are added from the preset library here.";

// Over a disabled entry (tooltips or not): the reason it is disabled.
void DisabledReason(const char *reason) {
  // The test applies to the item drawn last, so this has to be called straight after the entry.
  // The toolkit does not report a disabled item as hovered unless AllowWhenDisabled is given. The
  // text goes through "%s" so that a percent sign in it is not read as a format.
  if (reason && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip | ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", reason);
}

// An entry of a command that may not exist yet; without it the entry is
// disabled and says why (`missing`).
bool CommandItem(const char *label, const char *shortcut, Command command, bool enabled = true,
                 const char *missing = nullptr) {
  // True is returned only when the command exists, so callers may call it without a test of their
  // own. The shortcut is only text on the right of the entry; the toolkit does not act on the
  // keys.
  const bool chosen = ImGui::MenuItem(label, shortcut, false, enabled && command != nullptr);
  // The reason appears only for an absent command. An entry that is disabled because of the
  // current selection gets no explanation here.
  if (!command) DisabledReason(missing);
  return chosen;
}

// With no query command the library counts as not being a folder, so the File menu offers the
// conversion entry.
bool LibraryIsFolder(Editor &editor) {
  return editor.frame.commands.is_folder_library && editor.frame.commands.is_folder_library(editor);
}

std::string LibraryPath(Editor &editor) {
  return editor.frame.commands.library_path ? editor.frame.commands.library_path(editor) : std::string();
}

// With unsaved changes nothing is created here; only the question is raised.
void NewLibrary(Editor &editor) {
  if (editor.library_changed)
    RequestConfirm(editor, kConfirmNewLibrary, kUnsavedNew);
  else
    Run(editor, editor.frame.commands.new_library);
}

// Lists the settings recent1 to recent4 in order and leaves out empty ones, so the submenu may
// show fewer than four entries or none.
void OpenRecentMenu(Editor &editor) {
  if (!ImGui::BeginMenu("Open Recent")) return;
  for (int i = 1; i <= 4; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "recent%d", i);
    const char *path = emb__get_key_value_string(&editor.settings, key);
    if (!path || !path[0]) continue;
    // The toolkit takes an entry's identity only from the part after "###". Two slots holding the
    // same path therefore stay distinct, and the long path is still what the user sees.
    std::string label = std::string(path) + "###recent" + std::to_string(i);
    if (!ImGui::MenuItem(label.c_str(), nullptr, false, editor.frame.commands.start_file_job != nullptr)) continue;
    if (editor.library_changed) {
      RequestConfirm(editor, kConfirmOpenPath, kUnsavedOpen);
      // The confirmation request carries just a kind and a text, so the chosen path is left in the
      // file job for whoever handles the answer.
      editor.frame.file_job.path = path;
    } else {
      RequestFileJob(editor, kFileJobOpen, path, "Loading library.");
    }
  }
  ImGui::EndMenu();
}

// A file-job entry: nothing while the latch is set or a job is pending; the
// latch is set in any case.
void LatchedFileJob(Editor &editor, uint32_t kind, const std::string &path, const char *message) {
  UiFrameState &f = editor.frame;
  // This menu code sets the latch but does not clear it, so repeated picks start one job at most
  // until the latch is reset elsewhere.
  if (!f.action_latch && !f.file_job.pending) RequestFileJob(editor, kind, path, message);
  f.action_latch = 1;
}

void FileMenu(Editor &editor) {
  if (!ImGui::BeginMenu("File")) return;
  UiFrameState &f = editor.frame;
  EditorCommands &c = f.commands;
  if (CommandItem("New", "CTRL+N", c.new_library)) NewLibrary(editor);
  if (CommandItem("Open Library", "CTRL+O", c.open_library)) c.open_library(editor);
  if (CommandItem("Open Library Folder", nullptr, c.open_library_folder)) c.open_library_folder(editor);
  OpenRecentMenu(editor);
  if (CommandItem("Import Library", nullptr, c.start_file_job)) {
    // These are the steps of LatchedFileJob written out, because folder_dialog has to be cleared
    // before the request, and only when a request is really made.
    if (!f.action_latch && !f.file_job.pending) {
      f.file_job.folder_dialog = 0;
      RequestFileJob(editor, kFileJobImport, "", "Importing library...");
    }
    f.action_latch = 1;
  }
  if (CommandItem("Load Particle Image", nullptr, c.load_particle_image, true, kNoImageImport))
    c.load_particle_image(editor);
  ImGui::Separator();
  if (CommandItem("Save", "CTRL+S", c.save_library)) c.save_library(editor);
  if (CommandItem("Save As..", "CTRL+SHIFT+S", c.save_library_as)) c.save_library_as(editor);
  // One of the two entries is drawn, never both: a folder library can be packed into a package,
  // and any other library can be turned into a folder.
  if (LibraryIsFolder(editor)) {
    if (CommandItem("Export .emb Package..", nullptr, c.start_file_job))
      LatchedFileJob(editor, kFileJobExportPackage, LibraryPath(editor), "Exporting package...");
  } else if (CommandItem("Convert to Folder Library..", nullptr, c.start_file_job)) {
    LatchedFileJob(editor, kFileJobSaveAsFolder, LibraryPath(editor), "Converting to a folder library...");
  }
  ImGui::Separator();
  // Enabled while any item of the library is marked for export.
  const bool marked = f.sprite_export_marked != 0 || !core::SpriteDataExportList(editor.files.current.library).empty();
  if (CommandItem("Export Sprite Data", "CTRL+B", c.start_file_job, marked))
    LatchedFileJob(editor, kFileJobExportSpriteData, "", "Exporting Sprite Data...");
  editor.ShowToolTipIf(552, !marked);
  if (marked) editor.ShowExportListToolTip();
  ImGui::Separator();
  bool load_last = emb__get_key_value_bool(&editor.settings, "load_last_file");
  // Given a pointer, the toolkit flips the bool itself when the entry is clicked, so the value
  // stored is already the new one.
  if (ImGui::MenuItem("Load Most Recent on Startup", nullptr, &load_last))
    emb__set_key_value_bool(&editor.settings, "load_last_file", load_last);
  ImGui::Separator();
  if (ImGui::MenuItem("Quit", "ALT+F4")) {
    if (!f.action_latch) {
      // Unsaved changes come first, so neither way of closing can run before the question.
      // Otherwise the close command is preferred, and the window's own close callback is the
      // fallback.
      if (editor.library_changed)
        RequestConfirm(editor, kConfirmCloseProgram, kUnsavedClose);
      else if (c.close_window)
        c.close_window(editor);
      else if (editor.window.window)
        WindowCloseCallback(editor.window.window);
    }
    f.action_latch = 1;
  }
  ImGui::EndMenu();
}

// The deleted effects, each restorable (at most one per frame); their order
// is kept.
void RestoreDeletedMenu(Editor &editor) {
  UiFrameState &f = editor.frame;
  // A disabled submenu cannot open, so inside the loop the restore command is known to be set.
  const bool enabled = !f.deleted_effects.empty() && f.commands.restore_deleted_effect;
  if (!ImGui::BeginMenu("Restore Deleted Effects", enabled)) return;
  for (size_t i = 0; i < f.deleted_effects.size(); ++i) {
    emb_effect_descriptor *effect = f.deleted_effects[i];
    // Deleted effects may share a name, and the toolkit would then treat their entries as one. The
    // position in the list keeps them apart.
    ImGui::PushID(int(i));
    const bool chosen = ImGui::MenuItem(effect->name.data);
    ImGui::PopID();
    if (!chosen) continue;
    f.commands.restore_deleted_effect(editor, effect);
    // The restored effect becomes the selected item. Clearing deleted_effect_undo then makes undo
    // depend on the history again instead of on the deletion.
    editor.selection.selected_item.Set(effect);
    f.deleted_effect_undo = 0;
    // Erasing moves the later effects down one place, which keeps their order but makes the loop's
    // position stale, so the loop must end here.
    f.deleted_effects.erase(f.deleted_effects.begin() + std::ptrdiff_t(i));
    break;
  }
  ImGui::EndMenu();
}

void EditMenu(Editor &editor) {
  if (!ImGui::BeginMenu("Edit")) return;
  UiFrameState &f = editor.frame;
  EditorCommands &c = f.commands;
  if (ImGui::MenuItem("Undo", "CTRL+Z", false, f.undo_enabled)) editor.Undo(false);
  if (ImGui::MenuItem("Redo", "CTRL+SHIFT+Z", false, f.redo_enabled)) EditorRedo(editor);
  RestoreDeletedMenu(editor);
  ImGui::Separator();
  if (CommandItem("Cut", "CTRL+X", c.cut, f.item_selected, kNoTreeEdits)) c.cut(editor);
  if (CommandItem("Copy", "CTRL+C", c.copy, f.item_selected, kNoTreeEdits)) c.copy(editor);
  if (CommandItem("Paste", "CTRL+V", c.paste, f.paste_enabled, kNoTreeEdits)) c.paste(editor);
  if (CommandItem("Clone", "CTRL+SHIFT+C", c.clone, f.item_selected, kNoTreeEdits)) c.clone(editor);
  if (CommandItem("Move Up", "CTRL+UP", c.move_up, f.move_up_enabled, kNoTreeEdits)) c.move_up(editor);
  if (CommandItem("Move Down", "CTRL+DOWN", c.move_down, f.move_down_enabled, kNoTreeEdits)) c.move_down(editor);
  ImGui::Separator();
  if (CommandItem("Add Folder", "CTRL+SHIFT+F", c.add_folder, true, kNoTreeEdits)) c.add_folder(editor);
  if (c.preset_menu) {
    c.preset_menu(editor, "Add New Effect to Library", true, true);
    c.preset_menu(editor, "Add Emitter", false, f.current_effect);
  } else {
    // With false the submenu never opens and EndMenu is not reached; the call only draws the
    // greyed entry. That entry is then the last item, which DisabledReason needs for its hover
    // test.
    if (ImGui::BeginMenu("Add New Effect to Library", false)) ImGui::EndMenu();
    DisabledReason(kNoPresetMenus);
    if (ImGui::BeginMenu("Add Emitter", false)) ImGui::EndMenu();
    DisabledReason(kNoPresetMenus);
  }
  ImGui::Separator();
  if (CommandItem("Delete", "CTRL+D", c.delete_item, f.item_selected, kNoTreeEdits)) c.delete_item(editor);
  ImGui::Separator();
  // The library tree's "Create Author Notes", for the selected item (or the
  // effect being previewed).
  if (CommandItem("Create Author Notes", nullptr, c.create_author_notes, f.item_selected || f.current_effect))
    c.create_author_notes(editor);
  // The selected item's graphs, opened in the graph editor.
  ImGui::Separator();
  EditGraphMenu(&editor);
  ImGui::EndMenu();
}

void BackgroundMenu(Editor &editor) {
  if (!ImGui::BeginMenu("Background Color")) return;
  // The picker edits the live colour in place, so the preview value follows the drag. Red, green
  // and blue are also stored; the fourth component is not.
  if (ImGui::ColorPicker4("Background Color", editor.background_colour)) {
    emb__set_key_value_float(&editor.settings, "background_color_red", editor.background_colour[0]);
    emb__set_key_value_float(&editor.settings, "background_color_green", editor.background_colour[1]);
    emb__set_key_value_float(&editor.settings, "background_color_blue", editor.background_colour[2]);
  }
  UiFrameState &f = editor.frame;
  // Equal limits of 0 and 0 mean no limit to the toolkit. The three grid values are changed in the
  // frame state only and are not written to the settings here.
  ImGui::DragFloat("Grid Scale", &f.grid_scale, 0.1f, 0, 0, "%.1f");
  ImGui::DragFloat("Grid Fade Start", &f.grid_fade_start, 0.1f, 0, 0, "%.1f");
  ImGui::DragFloat("Grid Fade End", &f.grid_fade_end, 0.1f, 0, 0, "%.1f");
  ImGui::EndMenu();
}

uint32_t PackColour(const float c[4]) {
  uint32_t packed = 0;
  for (int i = 0; i < 4; ++i) {
    // Without the clamp a component of 1.5 would become 383, which needs more than eight bits and
    // would spill into the next component.
    const float v = c[i] < 0 ? 0 : c[i] > 1 ? 1 : c[i];
    packed |= uint32_t(std::lround(v * 255.0f)) << (8 * i);
  }
  return packed;
}

// Shared by the path node and path line menus. The pointers lead to the editor's live values, so a
// change shows at once, while the keys say where it is stored.
void PathOutlineMenu(Editor &editor, const char *menu, const char *size_label, const char *size_key, float *size,
                     float size_max, const char *colour_label, const char *colour_key, float colour[4],
                     uint32_t *packed) {
  if (!ImGui::BeginMenu(menu)) return;
  // The drag has no limits of its own, so the next line holds the size between 0 and size_max.
  // Typing 25 for the line size, whose maximum is 20, leaves 20.
  ImGui::DragFloat(size_label, size, 0.01f, 0, 0, "%.3f");
  *size = *size < 0 ? 0 : *size > size_max ? size_max : *size;
  // The drag is still the last item here, as the clamp draws nothing. Saving after the clamp keeps
  // values outside the range out of the settings.
  if (ImGui::IsItemEdited()) emb__set_key_value_float(&editor.settings, size_key, *size);
  if (ImGui::ColorPicker4(colour_label, colour)) {
    *packed = PackColour(colour);
    // The colour exists twice, as four floats for the picker and as one packed number that is also
    // the stored form. Both have to change together.
    emb__set_key_value_color(&editor.settings, colour_key, *packed);
  }
  ImGui::EndMenu();
}

void FontScaleMenu(Editor &editor) {
  if (!ImGui::BeginMenu("Font Scale")) return;
  const float current = emb__get_key_value_float(&editor.settings, "dpi_factor");
  for (float scale : FontScaleSteps()) {
    char label[16];
    // Cutting off the fraction is enough because the repeated float additions in FontScaleSteps
    // land on or slightly above each tenth, which gives 100%, 110% and so on up to 200%.
    std::snprintf(label, sizeof label, "%d%%", int(scale * 100.0f));
    // The comparison is exact, so a tick needs a stored factor that equals a step to the last bit.
    // The fourth step is about 1.3000001, for instance, and a plain 1.3f would tick nothing.
    if (ImGui::MenuItem(label, nullptr, current == scale)) {
      emb__set_key_value_float(&editor.settings, "dpi_factor", scale);
      // The new scale is only requested here, so this frame's menus are not rescaled halfway
      // through.
      editor.dpi_change_request = 1;
    }
  }
  ImGui::EndMenu();
}

void LayoutsMenu(Editor &editor) {
  if (!ImGui::BeginMenu("Layouts", !editor.window_layouts.empty())) return;
  for (const WindowLayout &layout : editor.window_layouts)
    if (ImGui::MenuItem(layout.name.c_str())) editor.RequestWindowLayout(layout.name.c_str());
  ImGui::EndMenu();
}

// Keeps the stored mode, the editor's copy, the timer and the update rate in agreement. With
// store_rate false the rate is applied but updates_per_second keeps the value last chosen.
void SetFixedRate(Editor &editor, int32_t mode, float rate, bool store_rate) {
  emb__set_key_value_int(&editor.settings, "update_mode", mode);
  if (store_rate) emb__set_key_value_float(&editor.settings, "updates_per_second", rate);
  editor.update_mode = mode;
  orzo_TimerSetUpdateFrequency(&editor.timer, rate);
  editor.SetUpdateRate(rate);
}

void UpdateModeMenu(Editor &editor) {
  if (!ImGui::BeginMenu("Update Mode")) return;
  const int32_t mode = emb__get_key_value_int(&editor.settings, "update_mode");
  static const struct {
    const char *label;
    int32_t mode;
    float rate;
  } kModes[] = {{"Fixed Rate 30 FPS", 1, 30}, {"Fixed Rate 60 FPS", 2, 60}, {"Fixed Rate 120 FPS", 3, 120}};
  for (const auto &m : kModes)
    if (ImGui::MenuItem(m.label, nullptr, mode == m.mode)) SetFixedRate(editor, m.mode, m.rate, true);
  // Mode 0 still hands the timer a rate of 60, but does not store it, so an earlier choice such as
  // 120 survives in the settings.
  if (ImGui::MenuItem("Delta Time Match Refresh Rate", nullptr, mode == 0)) SetFixedRate(editor, 0, 60, false);
  ImGui::EndMenu();
}

void AutoplayMenu(Editor &editor) {
  if (!ImGui::BeginMenu("Autoplay Effect")) return;
  const int32_t value = emb__get_key_value_int(&editor.settings, "autoplay_effect");
  static const struct {
    const char *label;
    int32_t value;
  } kChoices[] = {
      {"Every second", 1},      {"Every 2 seconds", 2}, {"Every 3 seconds", 3},         {"Every 5 seconds", 5},
      {"Every 10 seconds", 10}, {"Disabled", 0},        {"Replay when effect ends", -1}};
  // The stored number is the interval in seconds, with 0 for disabled and -1 for a replay at the
  // effect's end. The ticks compare with the value read before the loop, so the tick moves when
  // the menu is next drawn.
  for (const auto &c : kChoices) {
    if (!ImGui::MenuItem(c.label, nullptr, value == c.value)) continue;
    emb__set_key_value_int(&editor.settings, "autoplay_effect", c.value);
    editor.autoplay_effect = c.value;
  }
  ImGui::EndMenu();
}

// Only the selected emitter plays: switched on with an emitter selected, it
// alone stays enabled in the current effect; switched on with the effect
// selected, or off, every emitter plays again. The preview then restarts.
void OnlySelectedItem(Editor &editor) {
  bool only = emb__get_key_value_bool(&editor.settings, "only_play_selected_emitter");
  if (!ImGui::MenuItem("Only Play Selected Emitter", nullptr, &only)) return;
  emb__set_key_value_bool(&editor.settings, "only_play_selected_emitter", only);
  core::Selection &s = editor.selection;
  // Without a current effect there are no emitters to switch, so only the setting is stored.
  if (!s.HasCurrentEffect()) return;
  editor.only_play_selected = only;
  emb_effect_descriptor *effect = s.GetCurrentEffect();
  emb_effect_descriptor *item = s.HasSelectedItem() ? s.GetSelectedItem() : nullptr;
  // The emitter must be a direct child of the current effect; one that belongs to an effect nested
  // deeper does not count.
  const bool emitter = item && item->type == embDescriptorType_emitter && item->parent == effect;
  if (only && emitter) {
    // The hold ends with this branch, as the other one does with its own, so neither is still in
    // place when the preview is restarted below.
    emb_library_hold hold(effect->library);
    emb__disable_emitters_except(effect, item);
    // The one emitter left on plays, with what lies above and below it.
    core::MarkAncestorsPlaying(item);
    core::MarkSubtreePlaying(item);
  } else if (!only || item == effect) {
    emb_library_hold hold(effect->library);
    emb__enable_all_emitters(effect);
  } else {
    // Switched on with some other item selected, the emitters keep their states, so there is no
    // reason to restart the preview.
    return;
  }
  Run(editor, editor.frame.commands.restart_preview);
}

void TogglePreviewTrailMode(Editor &editor) {
  UiFrameState &f = editor.frame;
  // A command, when set, replaces the whole toggle, including the settings write. The fallback
  // flips the stored value and copies it to the frame state, which the Settings menu reads for its
  // tick.
  if (f.commands.toggle_preview_trail_mode) {
    f.commands.toggle_preview_trail_mode(editor);
    return;
  }
  const bool on = !emb__get_key_value_bool(&editor.settings, "preview_trail_mode");
  emb__set_key_value_bool(&editor.settings, "preview_trail_mode", on);
  f.preview_trail_mode = on;
}

void SettingsMenu(Editor &editor) {
  if (!ImGui::BeginMenu("Settings")) return;
  UiFrameState &f = editor.frame;
  BackgroundMenu(editor);
  if (ImGui::BeginMenu("New Library Format")) {
    // The two entries work as a pair of radio buttons over one setting; picking the one already
    // ticked just writes the same value again.
    const bool folder = emb__get_key_value_bool(&editor.settings, "new_library_saves_as_folder");
    if (ImGui::MenuItem(".emb Package", nullptr, !folder))
      emb__set_key_value_bool(&editor.settings, "new_library_saves_as_folder", false);
    if (ImGui::MenuItem("Folder Library", nullptr, folder))
      emb__set_key_value_bool(&editor.settings, "new_library_saves_as_folder", true);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Outlines")) {
    PathOutlineMenu(editor, "Path Nodes", "Path Node Size", "path_node_scale", &editor.path_node_scale, 1000,
                    "Path Node Color", "path_node_color", editor.path_node_colour4, &editor.path_node_colour);
    PathOutlineMenu(editor, "Path Lines", "Path Line Size", "path_line_size", &editor.path_line_size, 20,
                    "Path Line Color", "path_line_color", editor.path_line_colour4, &editor.path_line_colour);
    ImGui::EndMenu();
  }
  FontScaleMenu(editor);
  LayoutsMenu(editor);
  ImGui::Separator();
  UpdateModeMenu(editor);
  AutoplayMenu(editor);
  OnlySelectedItem(editor);
  bool trail = f.preview_trail_mode != 0;
  // The toolkit flips only the local copy, so a click made while the latch is set is dropped and
  // the tick returns to the real state next frame.
  if (ImGui::MenuItem("Preview Trail Mode", "CTRL+T", &trail) && !f.action_latch) TogglePreviewTrailMode(editor);
  bool paused = editor.paused != 0;
  if (ImGui::MenuItem("Pause", "P", &paused)) {
    editor.paused = paused;
    // The notice explains the keys for resuming and stepping, so it is given on pausing and not on
    // resuming.
    if (paused) editor.notifications.Notify(ui::kIconPause, "Notice", "%s", kPauseNotice);
  }
  const bool sync = emb__get_key_value_bool(&editor.settings, "sync_refresh_rate");
  if (ImGui::MenuItem("Sync Refresh Rate", nullptr, sync)) {
    emb__set_key_value_bool(&editor.settings, "sync_refresh_rate", !sync);
    // Vulkan fixes how a swapchain presents when it is created, so a changed sync setting needs
    // the swapchain marked dirty. Without a context only the setting is stored.
    if (editor.context) orzo_DirtySwapchain(editor.context);
  }
  bool tips = emb__get_key_value_bool(&editor.settings, "show_tool_tips");
  if (ImGui::MenuItem("Show Tool Tips", nullptr, &tips)) {
    emb__set_key_value_bool(&editor.settings, "show_tool_tips", tips);
    // The live switch is updated with the setting, so tool tips appear or vanish without a
    // restart.
    editor.tool_tips.enabled = tips;
  }
  ImGui::EndMenu();
}

void HelpMenu(Editor &editor) {
  if (!ImGui::BeginMenu("Help")) return;
  UiFrameState &f = editor.frame;
  // The popup is not opened from inside the menu; a flag asks for it, and only when the popup is
  // not reported open already.
  if (ImGui::MenuItem("About", nullptr, false, f.windows.about != nullptr) && !ImGui::IsPopupOpen("AboutEmberloom"))
    f.about_open_request = 1;
  bool help = emb__get_key_value_bool(&editor.settings, "show_help_window");
  if (ImGui::MenuItem("Help", nullptr, &help, f.windows.help != nullptr))
    emb__set_key_value_bool(&editor.settings, "show_help_window", help);
  ImGui::EndMenu();
}

}  // namespace

// Gives eleven steps from 1.0 to 2.0. The bound is 2.1 because the sum slightly exceeds 2.0 at the
// last step, and a test against 2.0 would lose it.
std::vector<float> FontScaleSteps() {
  std::vector<float> steps;
  for (float scale = 1.0f; scale < 2.1f; scale += 0.1f) steps.push_back(scale);
  return steps;
}

// Draws the bar once per frame: the states first, then the four menus that depend on them.
// EndMainMenuBar belongs inside the condition, since the toolkit wants it only after a successful
// begin.
void DrawMainMenuBar(Editor &editor) {
  UiFrameState &f = editor.frame;
  if (ImGui::BeginMainMenuBar()) {
    ComputeEnabledStates(editor);
    FileMenu(editor);
    EditMenu(editor);
    SettingsMenu(editor);
    HelpMenu(editor);
    // Has to be read before the bar ends, while the bar is still the current window.
    f.main_menu_bar_height = ImGui::GetWindowHeight();
    ImGui::EndMainMenuBar();
  }
  // Stands outside the bar's condition, so the first layout is requested even in a frame where the
  // bar is not drawn. Clearing the flag keeps the request from repeating and overriding the user's
  // own arrangement.
  if (f.apply_default_layout) {
    editor.RequestWindowLayout("Modern");
    f.apply_default_layout = 0;
  }
}

}  // namespace emb_editor
