// The user-interface frame: one complete toolkit frame per due fixed-step
// update, in a fixed order (the work left by the previous frame, the dock
// space host between the toolbar and the status bar, the main menu bar and
// the shortcuts, the windows, the modals), and the state the frame, the
// menus, the shortcuts, the toolbar, the status bar and the dialogs share.
//
// Windows of other areas join through FrameWindows, the dock layer through
// DockHost and the library commands through EditorCommands: each is a table
// of plain function pointers that the integrator fills. An empty slot is a
// window or command that does not exist yet: the frame skips the window and
// the menus show the command as a disabled item.
//
// Main thread only, inside Editor::DrawUI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/notifications.h"
#include "files/library_files.h"
#include "imgui.h"
#include "requests/pending_operations.h"

struct emb_effect_descriptor;

namespace emb_editor {

struct Editor;

// What happens after the unsaved-changes question.
enum ConfirmKind : uint32_t {
  kConfirmCloseProgram = 0,
  kConfirmNewLibrary = 1,
  kConfirmOpenDialog = 2,
  kConfirmOpenPath = 3,
};

// The kinds of file job the frame asks for are the file-job area's
// FileJobKind (files/library_files.h).

// A file job as the menus and the dialogs request it.
struct FileJobRequest {
  uint8_t pending = 0;  // requested or running
  uint8_t done = 0;
  uint32_t kind = 0;
  std::string path;
  std::string message;
  uint8_t folder_dialog = 0;  // the job's dialog picks a folder
};

// The dock layer's joining point. The frame begins the host window
// "Emberloom Docspace" over the dock area and calls dock_space inside it with
// the id of "EMBDock" and the host's rectangle (screen position and size).
// Without a dock layer the host is a plain window filling the dock area, and
// the windows float in it. ConnectDockLayer puts the editor's dock layer
// (ui/dock/dock.h) in the slot and gives it the theme's extra colours.
struct DockHost {
  void (*dock_space)(Editor &editor, ImGuiID dock_id, ImVec2 position, ImVec2 size) = nullptr;
};

// Windows and modals of the other areas, in the order the frame calls them.
// Null: not built yet (the frame calls nothing in its place).
struct FrameWindows {
  using Window = void (*)(Editor &);
  uint8_t (*graph_editor)(Editor &) = nullptr;  // its result is the curve-editor result
  Window library = nullptr;
  Window import_library = nullptr;
  Window export_window = nullptr;
  Window preview = nullptr;
  Window properties = nullptr;
  Window images = nullptr;  // the Images window's content, inside its "Images" window
  Window history = nullptr;
  Window import_image_modal = nullptr;
  Window convert_image_modal = nullptr;
  Window convert_all_images_modal = nullptr;
  Window image_name_clash_modal = nullptr;
  Window bake_sprite_data_modal = nullptr;
  Window file_job_modal = nullptr;
  Window help = nullptr;
  Window insights = nullptr;
  Window author_notes = nullptr;
  Window about = nullptr;
  // Work of the application core the frame runs before its windows and
  // after them.
  Window remove_deleted_images = nullptr;
  Window reload_queued_images = nullptr;
  Window collect_image_jobs = nullptr;
  Window process_pending_operations = nullptr;
  Window process_requests = nullptr;
  Window import_image = nullptr;  // clears the image-import request
  Window compensate_mouse_warp = nullptr;
  Window library_tree_keys = nullptr;
  Window update_auto_recovery = nullptr;
  Window rebuild_visible_items = nullptr;
  Window select_list_item = nullptr;
};

// Library commands of the menus, the shortcuts and the toolbar. Null: not
// built yet (disabled in the menus and the toolbar, ignored by the keys).
struct EditorCommands {
  using Command = void (*)(Editor &);
  Command new_library = nullptr;  // the new-library request
  Command open_library = nullptr;  // the open dialog for a file
  Command open_library_folder = nullptr;
  Command open_library_default = nullptr;  // the toolbar's open
  Command save_library = nullptr;
  Command save_library_as = nullptr;
  Command load_particle_image = nullptr;
  Command cut = nullptr;
  Command copy = nullptr;
  Command paste = nullptr;
  Command clone = nullptr;
  Command delete_item = nullptr;
  Command move_up = nullptr;
  Command move_down = nullptr;
  Command add_folder = nullptr;
  Command post_effect_redo = nullptr;
  Command redo_path_change = nullptr;
  Command restart_preview = nullptr;
  // Gives the selected item author notes (the default text when it has
  // none) and shows them in the Author Notes window.
  Command create_author_notes = nullptr;
  Command toggle_preview_trail_mode = nullptr;  // null: the setting is flipped here
  // Runs a requested file job (the file-job area); null: file jobs are not
  // built and the entries that need one are disabled.
  Command start_file_job = nullptr;
  // History redo of the selected item's root effect: the edit history's own
  // by default. (Undo is Editor::Undo.)
  Command redo = nullptr;
  // Where the program's window-close sequence starts (WindowCloseCallback
  // with the main window by default).
  Command close_window = nullptr;
  // The library tree's delete and restore of a root effect or folder (the
  // redo and undo of a delete).
  void (*delete_effect)(Editor &, emb_effect_descriptor *effect) = nullptr;
  void (*restore_deleted_effect)(Editor &, emb_effect_descriptor *effect) = nullptr;
  void (*add_recent_file)(Editor &, const std::string &path) = nullptr;
  // The submenu `label` of the preset library's effects: new effects in
  // effect mode, else emitters added to the current effect.
  void (*preset_menu)(Editor &, const char *label, bool effect_mode, bool enabled) = nullptr;
  // Opens a folder with the file selected (the crash report).
  void (*reveal_in_file_manager)(Editor &, const std::string &path) = nullptr;
  // Saves the library on the spot for the confirmation's Yes: 0 saved, 3 a
  // dialog was cancelled, anything else failed (with the folder error text
  // when there is one).
  int32_t (*save_now)(Editor &, std::string *folder_error) = nullptr;
  // The library's kind and file, for the save and export entries.
  bool (*is_folder_library)(Editor &) = nullptr;
  std::string (*library_path)(Editor &) = nullptr;
};

// The state the frame and its strips, menus, keys and dialogs share.
struct UiFrameState {
  DockHost dock;
  FrameWindows windows;
  EditorCommands commands;

  // Enabled states, computed by the main menu every frame.
  uint8_t item_selected = 0, undo_enabled = 0, redo_enabled = 0, paste_enabled = 0;
  uint8_t move_up_enabled = 0, move_down_enabled = 0;
  uint8_t current_effect = 0, current_effect_is_root = 0;
  uint8_t sprite_export_marked = 0;
  uint8_t preset_preview_wanted = 0;
  emb_effect_descriptor *clipboard_item = nullptr;
  uint8_t clipboard_full = 0;

  // One action per click or key press.
  uint8_t action_latch = 0;

  // Dialogs.
  uint8_t confirm_request = 0;
  uint32_t confirm_kind = 0;
  std::string confirm_text;
  uint8_t error_request = 0;
  std::string error_text;
  uint8_t escape_request = 0;
  uint8_t wait_modal_open = 0, wait_modal_done = 0;
  std::string wait_message;
  uint8_t about_open_request = 0;
  FileJobRequest file_job;

  // A first start asks for the first layout ("Modern"); the named layouts
  // themselves are the editor's (Editor::window_layouts).
  uint8_t apply_default_layout = 0;

  float main_menu_bar_height = 0;
  uint8_t image_import_requested = 0;
  // Queued by the windows, applied before the next frame's windows
  // (ProcessPendingOperations).
  std::vector<PendingOperation> pending_operations;

  // The views drawn this frame are the editor's preview_drawn,
  // animation_view_drawn and sprite_view_drawn, set by the windows that draw
  // them; when none was drawn the frame brings the active view's window to
  // the front.
  uint8_t post_effect_stack_edited = 0;
  uint8_t show_emission_widget = 0, show_area_widget = 0;
  int32_t hovered_force = -1;

  // The slider or drag widget whose mouse drag captures the cursor.
  ImGuiID captured_drag_item = 0;
  void *captured_drag_window = nullptr;

  uint8_t import_window_focus_request = 0;
  uint8_t properties_focused_once = 0;
  uint8_t curve_editor_result = 0;

  // Preview switches.
  uint8_t preview_trail_mode = 0;
  int32_t trail_mode_timeout = 0;
  int32_t pause_notice_id = -1;
  uint8_t reveal_export = 0;
  uint8_t emitter_handle_toggle = 0;
  // What the status bar shows of the preview stage (filled by the preview).
  uint8_t preview_has_effect = 0;
  std::string playing_effect_name;
  float playing_effect_age_ms = 0;
  int32_t cpu_particles = 0;
  uint32_t gpu_particles = 0;
  int32_t ribbons_alive = 0;
  uint32_t image_jobs = 0;  // queued or running image jobs

  // Delete and restore.
  uint8_t deleted_effect_undo = 0, redelete = 0, post_delete_selection_done = 0;
  emb_effect_descriptor *redelete_target = nullptr;
  std::vector<emb_effect_descriptor *> deleted_effects;

  // The property a notification's "Show Related Property" asked to open
  // (read by the Properties window).
  core::PropertyLink property_open_request;
  uint8_t property_open_requested = 0;

  // Settings-menu values that are not settings.
  float grid_scale = 1.0f, grid_fade_start = 50.0f, grid_fade_end = 150.0f;
  // The support address of the crash notice; empty (as the editor ships)
  // hides the line that asks for an e-mail, and the notice names the report
  // file instead.
  std::string support_email;
};

// One whole user-interface frame (the body of Editor::DrawUI).
void DrawFrame(Editor &editor);

// The toolkit's display size: the swapchain's, or the toolkit's own without
// a rendering context (headless).
ImVec2 ScreenSize(Editor &editor);

// Requests a file job (pending set, done cleared) and starts it; false when
// file jobs are not built or one is pending already.
bool RequestFileJob(Editor &editor, uint32_t kind, const std::string &path, const char *message);
// The confirm request of the unsaved-changes question.
void RequestConfirm(Editor &editor, uint32_t kind, const char *text);

// Redo of the keys: the post-effect stack while it is edited, else the path
// being edited, else a deleted effect again, else the selected item's root
// effect history. (Undo is Editor::Undo.)
void EditorRedo(Editor &editor);

// The strips, menus, keys and dialogs of the frame.
void DrawMainMenuBar(Editor &editor);
void HandleShortcuts(Editor &editor);
void DrawToolbar(Editor &editor);
void DrawStatusBar(Editor &editor);
void DrawOutlinesToggle(Editor &editor);
void DrawNotifications(Editor &editor);
void DrawConfirmModal(Editor &editor);
void DrawErrorModal(Editor &editor);
// Draws the popup `id` while it is open (the caller opens it); true in the
// frame in which the confirm button was clicked.
bool DrawConfirmPopup(const char *id, const char *message, const char *confirm_label, float dpi_factor);
// The open modal closes when Escape was asked for: the confirmation and
// error flags are cleared, an open image-import dialog is dismissed, a file
// waiting for a free image name is dropped (its pixels freed), and the
// current popup closes.
void CloseModal(Editor &editor);
// What CloseModal does, without waiting for Escape (the window's close).
void ClearModalState(Editor &editor);

// The crash notice of a report found at start-up; waits while a file job is
// pending.
void ShowCrashNotice(Editor &editor);

// Joins the dock layer to the frame (see DockHost).
void ConnectDockLayer(Editor &editor);

// The font scales of the Settings menu: 1.0 accumulated in single precision
// by 0.1 while below 2.1.
std::vector<float> FontScaleSteps();

}  // namespace emb_editor
