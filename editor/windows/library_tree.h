// The library tree and the windows around it: the library window (rows of
// folders, effects and emitters, the name filter, renames, context menus,
// drop slots, the link highlight), the tree edits (add, clone, copy, cut,
// paste, delete, move, redo), the Import Library window, the menus that add
// effects and emitters from the preset library with their hover preview, the
// History window, and the drag-and-drop payloads of library items.
//
// Rows are drawn from the current library every frame. Changes that must not
// happen while rows are drawn (paste, clone, moves, copies and imports by
// drag and drop) are queued as PendingOperation records and applied before
// the next frame's windows (requests/pending_operations.h).
//
// Main thread only, inside the user-interface frame.
#pragma once

#include <cstdint>
#include <string>

#include "emberloom.h"
#include "imgui.h"
#include "orzo.h"

struct ImGuiInputTextCallbackData;

namespace emb_editor {

struct Editor;
struct GraphDragPayload;
struct ImageEntry;
struct PropertyDragPayload;

// What a dragged library row carries: the item's path hash and editor id
// (0 for an item of the import library, which has no edit records). The drop
// looks the item up again by them, so a library replaced while the drag runs
// (an open, a new library, a finished import) never hands a stale pointer to
// the drop.
struct TreeDragPayload {
  uint64_t path_hash = 0;
  uint64_t editor_id = 0;
};

// The library window's state beside the per-item tree state of the edit
// records and the selection's visible-item list.
struct LibraryTreeState {
  // The tooltip of a dragged row: a format with one %s; drop targets set
  // their hint while hovered.
  char drag_label_format[64] = {};
  // Rename buffers (61 characters) of effects, emitters and folders, each
  // with its name-exists flag.
  char rename_effect[64] = {}, rename_emitter[64] = {}, rename_folder[64] = {};
  uint8_t effect_name_exists = 0, emitter_name_exists = 0, folder_name_exists = 0;
  // F2 opens the selected row's menu with its rename field.
  uint8_t rename_request = 0;
  char filter[16] = {};
  // Effect rows drawn this frame (the Properties window numbers its effect
  // graph buttons by it).
  uint32_t effect_rows = 0;
  uint8_t scroll_to_bottom = 0;
  // The editor id of the clipboard's item (a stale pointer is never used).
  uint64_t clipboard_id = 0;

  // The Import Library window.
  char import_filter[16] = {};
  emb_effect_descriptor *previewed_import = nullptr;

  // The preset menus' hover preview: the preset emitter last started on the
  // preset stage, and whether a hover (not the command-line thumbnail)
  // started the preset stage.
  const emb_effect_descriptor *preset_item = nullptr;
  bool preset_hover_active = false;

  // The History window.
  uint8_t history_scrolled = 0;
  // A detached copy of an effect at an earlier revision, played by the
  // revision preview; freed when replaced and before its library goes.
  emb_effect_descriptor *scratch_effect = nullptr;
};

// --- The library window (windows/library_window.cpp).
bool LibraryWindow(Editor &editor);
void EffectTreeNode(Editor &editor, emb_effect_descriptor *effect, emb_effect_descriptor *folder, bool scroll);
void EmitterTreeNode(Editor &editor, emb_effect_descriptor *emitter, emb_effect_descriptor *effect,
                     const ImVec4 &effect_row, bool scroll);
void FolderTreeNode(Editor &editor, emb_effect_descriptor *folder, bool scroll);
// Position of the first case-insensitive occurrence of `filter` in `name`
// (both up to 63 bytes), or -1; an empty filter matches at 0.
int32_t NameFilterMatches(const char *name, const char *filter);
// The frame an emitter row's thumbnail shows of an image of `frame_count`
// frames at animation tick `ticks` (sixtieths of a second), by the item's
// image flags ("image_animate", "image_reverse_animation",
// "image_random_start_frame"), its frame rate and its start frame.
uint32_t ThumbnailFrame(uint32_t frame_count, uint32_t ticks, float frame_rate, uint32_t property_flags,
                        float start_frame);
// The emitter's image before its row (library and import trees), at the
// cursor, which stays where it was; nothing while a worker request is
// pending or below the window's visible part.
void EmitterRowThumbnail(Editor &editor, const emb_effect_descriptor *emitter);
// Clears the filtered-out mark of every root item and each folder's children.
void ResetLibraryFilter(Editor &editor);
// The input callback of the effect and folder rename fields: 1 drops a
// character a file name cannot hold.
int FileNameCharFilter(ImGuiInputTextCallbackData *data);
// Selection by a click on an effect or emitter row; false when the item was
// already the selected item.
bool SelectTreeItem(Editor &editor, emb_effect_descriptor *item);
// The visible-item list from the library alone: each open item's visible
// children before the item itself, roots in library order.
void RebuildVisibleItemList(Editor &editor);
void DrawLibraryHighlight(Editor &editor);

// --- Tree edits (windows/library_tree_edits.cpp). Latched commands run only
// while the action latch is clear, and set it. Clone and paste are reached
// through the queued operations, whose producers (menus, keys, toolbar) are
// latched themselves, so they run whatever the latch holds by then.
void AddFolder(Editor &editor);
void AddEffect(Editor &editor, emb_effect_descriptor *preset_emitter, bool into_folder, const ImageEntry *image);
void AddEmitter(Editor &editor, emb_effect_descriptor *preset_item, const ImageEntry *image);
void CloneSelectedItem(Editor &editor);
void CopySelectedItem(Editor &editor);
void RemoveSelectedItem(Editor &editor);  // Cut
void PasteItem(Editor &editor);
void DuplicateEffect(Editor &editor);  // Copy Into Library
void DeleteSelectedItem(Editor &editor);
void MoveSelectedUp(Editor &editor);
void MoveSelectedDown(Editor &editor);
void CopyProperties(Editor &editor);
void PasteProperties(Editor &editor);
void Redo(Editor &editor, bool from_menu);
bool CanRedo(Editor &editor);
// Places a new or copied item by the selection; `inside` (true on entry)
// comes back false when it went to the root or into a folder. The inserted
// item, or null when there is no place for it.
emb_effect_descriptor *InsertIntoLibrary(Editor &editor, emb_effect_descriptor *item, bool *inside,
                                         emb_effect_descriptor *after);
void CopyAnimationProfiles(Editor &editor, emb_effect_descriptor *source, emb_effect_descriptor *target);
// The item's own copy of its sprite-data settings record.
void CopyDescriptorStateRecord(emb_effect_library *library, emb_effect_descriptor *item);
// The clipboard's item while it is still a live item of the open library,
// else null (the clipboard is then emptied).
emb_effect_descriptor *ClipboardItem(Editor &editor);

// --- The Import Library window (windows/import_library_window.cpp).
void ImportLibraryWindow(Editor &editor);
void ImportFolderNode(Editor &editor, emb_effect_descriptor *folder);
void ImportEffectNode(Editor &editor, emb_effect_descriptor *effect);
void ImportEmitterNode(Editor &editor, emb_effect_descriptor *emitter);
// The finish-import button: the import library and its images go.
void FinishImport(Editor &editor);
// A press on an import effect's row: the selection ends and the effect plays
// alone in the preview with the import library's own GPU data, its camera
// settings applied and placed by ImportPreviewPosition. False when the stage
// did not take it (the selection has ended anyway).
bool PreviewImportEffect(Editor &editor, emb_effect_descriptor *effect);
// Where the view meets the floor plane of the camera settings when that is
// nearer than their effect z offset, else that far along the view.
orzo_vec3 ImportPreviewPosition(const orzo_camera &camera, const emb_preview_camera_settings &settings);

// --- Preset menus (windows/preset_menus.cpp).
void AddFromLibraryMenu(Editor &editor, const char *label, bool enabled, bool effect_mode, bool into_folder,
                        const ImageEntry *image);
void AddEmitterFromLibraryMenu(Editor &editor, const char *label, bool enabled, bool effect_mode,
                               const ImageEntry *image);
void AddFromLibraryMenuItems(Editor &editor, emb_effect_descriptor *preset_effect, bool enabled, bool effect_mode,
                             bool into_folder, const ImageEntry *image);
// Ends a hover preview that no menu asked for in the last frame.
void EndPresetHoverPreview(Editor &editor);

// --- The History window (windows/history_window.cpp).
void DrawHistoryWindow(Editor &editor);
// How a row's description is drawn, going down the list: rows before the
// current entry dimmed (text alpha 0.75 over a faint button), the current
// one as it is (nothing pushed; `after_current` is set by it), the undone
// ones after it faint (text alpha 0.15, no button).
struct HistoryRowLook {
  bool pushed;
  float text_alpha, button_alpha;
};
HistoryRowLook HistoryRowStyle(bool is_current, bool *after_current);

// --- Drag and drop of library rows (windows/library_drag_drop.cpp).
// The payload of a row: its type by the item and whether it is an import row.
void TreeDragSource(Editor &editor, emb_effect_descriptor *item, bool import_row);
// The item a delivered payload names: in the open library (by path hash,
// checked against the editor id) or in the import library; null when gone.
emb_effect_descriptor *PayloadItem(Editor &editor, const ImGuiPayload *payload, bool import_item);
// The item a payload in flight names, null when none or gone.
emb_effect_descriptor *DraggedItem(Editor &editor, const char *type, bool import_item);
void SetDragHint(Editor &editor, const char *hint_format);
// Drops onto an effect, emitter or folder row, and the drop slots.
void EffectRowDrops(Editor &editor, emb_effect_descriptor *effect);
void EmitterRowDrops(Editor &editor, emb_effect_descriptor *emitter);
void FolderRowDrops(Editor &editor, emb_effect_descriptor *folder);
void DropSlot(Editor &editor, emb_effect_descriptor *row, uint32_t place, bool emitter_slot, float right_edge);

// --- Graphs, colour gradients and property groups dropped on effect and
// emitter rows (windows/library_value_drops.cpp). Each is copied at once
// into the row's item as one history step of its root effect, with a
// notification; the library is marked changed. The Can* tests tell whether
// the row takes the payload (nothing is accepted otherwise).
// A graph from the curve editor: effect rows take the effect graphs (global
// and transform) while another effect is current; emitter rows take emitter
// graphs while an emitter of the row's own type is selected that is neither
// the row nor the graph's owner. The row's graph of the type takes the
// dragged graph's nodes and settings and keeps its value range.
bool CanDropGraph(Editor &editor, const GraphDragPayload &payload, const emb_effect_descriptor *row);
bool DropGraph(Editor &editor, const GraphDragPayload &payload, emb_effect_descriptor *row);
// The colour gradient of the emitter `source_path_hash` names: its red,
// green and blue over-time graphs onto another emitter or ribbon row.
bool CanDropGradient(Editor &editor, uint64_t source_path_hash, const emb_effect_descriptor *row);
bool DropGradient(Editor &editor, uint64_t source_path_hash, emb_effect_descriptor *row);
// A group or section of the Properties window: its rows' copy callbacks run
// from the current effect (effect rows, effect groups only) or from the
// selected emitter or ribbon (emitter rows, emitter groups only).
bool CanDropPropertyGroup(Editor &editor, const PropertyDragPayload &payload, const emb_effect_descriptor *row);
bool DropPropertyGroup(Editor &editor, const PropertyDragPayload &payload, emb_effect_descriptor *row);
// Inside a row's drop target: whichever of the three is dragged.
void ValueDrops(Editor &editor, emb_effect_descriptor *row);

// --- Joining (windows/library_windows_join.cpp): the windows into the frame,
// the commands into the menus, keys and toolbar, and the library's release.
void JoinLibraryWindowsToEditor(Editor &editor);
// Before a library is freed: whatever points into it goes.
void ForgetLibraryTreeState(Editor &editor, bool import);

}  // namespace emb_editor
