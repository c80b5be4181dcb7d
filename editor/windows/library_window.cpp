// The library window: the tree of folders, effects and emitters, its name
// filter, the rows' selection, renames and context menus, the visible-item
// list and the highlight of a linked row (see library_tree.h).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "images/image_library.h"
#include "images/images_window.h"
#include "io/io_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "requests/pending_operations.h"
#include "ui/dock/dock.h"
#include "ui/imgui_renderer.h"
#include "ui/ui_internal.h"
#include "windows/library_tree.h"
#include "windows/library_tree_internal.h"

namespace emb_editor {

namespace {

constexpr const char kIconClear[] = "\xef\x94\xbe";  // U+F53E
constexpr const char kIconFolder[] = "\xef\x90\x82";  // U+F402
// The runtime's reason for refusing a name.
constexpr const char kRefusedName[] = "Names may not hold '=', ',' or line breaks.";

// The row loops, the leaf test and RebuildVisibleItemList all ask this, so a hidden item is
// neither drawn nor listed, and it does not give its parent an arrow.
bool Hidden(const emb_effect_descriptor *d) { return (d->property_flags & embPropertyFlag_hidden) != 0; }

// The row's start: its record, the filter, the visible-item list and the
// one-shot open and close requests. Null when the row is not drawn; `select`
// tells a forced close that selects the row.
EditRecord *BeginRow(Editor &editor, emb_effect_descriptor *item, bool *select) {
  // The record is made on demand, so an item's first frame in the tree already has somewhere to
  // keep its open state and rectangle.
  EditRecord *record = EnsureEditRecord(editor.history, item, true);
  if (!record || record->tree_filtered_out) return nullptr;
  // Rows are listed in the order they are drawn, and a filtered-out row is left out. RowPosition
  // and KeepInView rely on this row being the last entry until its children are drawn.
  editor.selection_ops.visible_items.push_back(item);
  // SetNextItemOpen acts on the next tree node, so the caller has to submit the row's TreeNodeEx
  // after this. Clearing the mark makes the request act once, and the user can close the row again
  // afterwards.
  if (record->tree_open_request) {
    ImGui::SetNextItemOpen(true);
    record->tree_open_request = 0;
  }
  if (record->tree_closing) {
    ImGui::SetNextItemOpen(false);
    record->tree_closing = 0;
    // A forced close also selects the row, unless tree_keep_selection was set with it. That mark
    // is used up here too, so it holds for one close only.
    if (!record->tree_keep_selection) *select = true;
    record->tree_keep_selection = 0;
  }
  return record;
}

// Gives the index of the row drawn last. It is the current row's own index only until child rows
// are pushed, so callers read it before they recurse: with 5 items listed the row is number 4.
int32_t RowPosition(Editor &editor) { return int32_t(editor.selection_ops.visible_items.size()) - 1; }

bool IsSelected(Editor &editor, const emb_effect_descriptor *item) {
  return editor.selection.GetSelectedItem() == item && editor.selection.HasSelectedItem();
}

ImGuiTreeNodeFlags RowFlags(Editor &editor, const emb_effect_descriptor *item, bool span) {
  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_FramePadding;
  if (span) flags |= ImGuiTreeNodeFlags_SpanAvailWidth;
  if (IsSelected(editor, item)) flags |= ImGuiTreeNodeFlags_Selected;
  // A row is a leaf when it has no child that would be drawn; an effect whose children are all
  // hidden shows no arrow. ImGui reports a leaf as open, so callers still owe it a TreePop.
  bool leaf = true;
  for (const emb_effect_descriptor *child : item->children)
    if (!Hidden(child)) leaf = false;
  if (leaf) flags |= ImGuiTreeNodeFlags_Leaf;
  return flags;
}

void StoreRow(EditRecord *record, bool open) {
  // GetItemRectMin and GetItemRectMax speak of the last item submitted, so this has to follow
  // TreeNodeEx directly. The rectangle is in screen space and is read again by
  // DrawLibraryHighlight and, for an effect, by its emitters' drop slots.
  record->tree_open = open ? 1 : 0;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  record->tree_row_rect[0] = a.x;
  record->tree_row_rect[1] = a.y;
  record->tree_row_rect[2] = b.x;
  record->tree_row_rect[3] = b.y;
}

// Scrolls the row just drawn into view when asked; true when it asked (the
// rows under it are then kept in view too).
bool KeepInView(Editor &editor, bool open_changed, bool scroll) {
  core::SelectionOps &ops = editor.selection_ops;
  // The cursor row is recognised by being the newest entry of the visible list, so this works only
  // between pushing a row and pushing its first child.
  const bool at_cursor = ops.scroll_to_selection && ops.tree_cursor + 1 == int32_t(ops.visible_items.size());
  if (!open_changed && !scroll && !at_cursor) return false;
  if (at_cursor) ops.scroll_to_selection = 0;
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  // The row's line is measured from the window's top, plus 20. In a window 400 high a row at 390
  // gives 410 and is brought to the bottom edge, a row at 200 gives 220 and stays put, and one
  // above the top band is brought to the top.
  const float y = (window->DC.CursorPosPrevLine.y - window->Pos.y) + 20;
  if (y >= window->Size.y)
    ImGui::SetScrollHereY(1.0f);
  else if (y < 30 * editor.dpi_factor)
    ImGui::SetScrollHereY(0.0f);
  return true;
}

// The popup is open: on its first frame the caret goes to the rename field.
void FocusRenameField() {
  // Limited to the popup's first frame and to no item being active, so the caret is not pulled
  // back to the field while the user works elsewhere in the menu.
  if (ImGui::IsWindowAppearing() && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere(0);
}

bool RenameRow(Editor &editor, emb_effect_descriptor *item, char *buffer, uint8_t *exists, const char *field,
               const char *ok_label, bool char_filter) {
  FocusRenameField();
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
  if (char_filter) flags |= ImGuiInputTextFlags_CallbackCharFilter;
  // With EnterReturnsTrue the field reports true on Enter, not on each edit, so typing alone
  // renames nothing. The 62 is the same limit that CopyName uses when it fills these buffers.
  bool confirm = ImGui::InputText(field, buffer, 62, flags, char_filter ? FileNameCharFilter : nullptr);
  ImGui::SetItemDefaultFocus();
  confirm |= ImGui::Button(ok_label);
  bool renamed = false;
  if (confirm) {
    // On success the popup closes; otherwise the result code stays in *exists and picks the
    // message drawn below on this and later frames. The context menus zero it whenever their popup
    // is not open, so a message does not outlive its menu.
    const int32_t result = RenameItem(editor, item, buffer);
    if (result == kRenameDone) {
      *exists = 0;
      renamed = true;
      ImGui::CloseCurrentPopup();
    } else {
      *exists = uint8_t(result);
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) {
    *exists = 0;
    ImGui::CloseCurrentPopup();
  }
  if (*exists == kRenameTaken) ImGui::TextUnformatted("Name already Exists");
  if (*exists == kRenameRefused) ImGui::TextUnformatted(kRefusedName);
  return renamed;
}

// Cut, Copy, Paste and Clone, as the context menus offer them.
void EditItems(Editor &editor) {
  UiFrameState &f = editor.frame;
  if (ImGui::MenuItem("Cut", "CTRL+X", false, f.item_selected)) RemoveSelectedItem(editor);
  if (ImGui::MenuItem("Copy", "CTRL+C", false, f.item_selected)) CopySelectedItem(editor);
  // Paste and Clone are only queued here. The menu is drawn from inside the loops over roots and
  // children, and a queued operation leaves those arrays alone while they are being walked.
  if (ImGui::MenuItem("Paste", "CTRL+V", false, f.paste_enabled))
    f.pending_operations.push_back({0, 0, 0, kOperationPaste});
  if (ImGui::MenuItem("Clone", "CTRL+SHIFT+C", false, f.item_selected))
    f.pending_operations.push_back({0, 0, 0, kOperationClone});
}

void AuthorNotesItem(Editor &editor) {
  const emb_effect_descriptor *item = editor.selection.GetSelectedItem();
  EditRecord *record = item ? FindEditRecord(editor.history, item) : nullptr;
  // The entry is offered only while the selected item has a record and the file holds no notes
  // under that record's id.
  if (!record || editor.files.current.notes.count(record->id)) return;
  ImGui::Separator();
  if (ImGui::MenuItem("Create Author Notes") && editor.frame.commands.create_author_notes)
    editor.frame.commands.create_author_notes(editor);
}

// F2 opens the selected row's menu (the rename field takes the caret).
void OpenRequestedMenu(Editor &editor, const char *id) {
  // The request waits until the selected row is drawn, because only that row calls a context menu.
  // It is cleared before opening, so one key press opens one popup.
  if (!editor.library_tree.rename_request) return;
  editor.library_tree.rename_request = 0;
  ImGui::OpenPopup(id);
}

void EffectContextMenu(Editor &editor, emb_effect_descriptor *effect) {
  LibraryTreeState &tree = editor.library_tree;
  // The name has to match the one given to BeginPopupContextItem, and both calls have to be made
  // at the same level of ImGui's ID stack, or the popup opened here would not be the one drawn.
  OpenRequestedMenu(editor, "Effect Context");
  if (!ImGui::BeginPopupContextItem("Effect Context")) {
    tree.effect_name_exists = 0;
    return;
  }
  RenameRow(editor, effect, tree.rename_effect, &tree.effect_name_exists, "##NewName", "OK##confirm_rename_effect",
            true);
  ImGui::Separator();
  AddEmitterFromLibraryMenu(editor, "Add Emitter", true, false, nullptr);
  ImGui::Separator();
  EditItems(editor);
  // Offered only for an effect inside a folder; an effect at the root has a null parent and does
  // not get the entry.
  if (effect->parent && effect->parent->type == embDescriptorType_folder) {
    ImGui::Separator();
    if (ImGui::MenuItem("Copy Into Library", nullptr, false, editor.frame.item_selected)) DuplicateEffect(editor);
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Delete", "CTRL+D", false, editor.frame.item_selected)) DeleteSelectedItem(editor);
  AuthorNotesItem(editor);
  CloseModal(editor);
  ImGui::EndPopup();
}

void EmitterContextMenu(Editor &editor, emb_effect_descriptor *emitter) {
  LibraryTreeState &tree = editor.library_tree;
  OpenRequestedMenu(editor, "###Emitter Context");
  if (!ImGui::BeginPopupContextItem("###Emitter Context")) {
    tree.emitter_name_exists = 0;
    return;
  }
  // Emitter names go without FileNameCharFilter, unlike effect and folder names, so characters
  // such as '/' can be typed here. RenameItem still has the runtime check the name.
  RenameRow(editor, emitter, tree.rename_emitter, &tree.emitter_name_exists, "##NewNameEmitter",
            "OK##confirm_rename_emitter", false);
  ImGui::Dummy(ImVec2(0, 1));
  ImGui::Separator();
  EditItems(editor);
  ImGui::Separator();
  if (ImGui::MenuItem("Copy Properties", nullptr, false, editor.frame.item_selected)) CopyProperties(editor);
  if (ImGui::MenuItem("Paste Properties", nullptr, false, editor.history.properties_copied)) PasteProperties(editor);
  ImGui::Separator();
  if (ImGui::MenuItem("Delete", "CTRL+D", false, editor.frame.item_selected)) DeleteSelectedItem(editor);
  AuthorNotesItem(editor);
  CloseModal(editor);
  ImGui::EndPopup();
}

void FolderContextMenu(Editor &editor, emb_effect_descriptor *folder) {
  LibraryTreeState &tree = editor.library_tree;
  OpenRequestedMenu(editor, "###Folder Context");
  if (!ImGui::BeginPopupContextItem("###Folder Context")) {
    tree.folder_name_exists = 0;
    return;
  }
  RenameRow(editor, folder, tree.rename_folder, &tree.folder_name_exists, "##NewNameFolder",
            "OK##confirm_rename_folder", true);
  ImGui::Dummy(ImVec2(0, 1));
  ImGui::Separator();
  EditItems(editor);
  ImGui::Separator();
  if (ImGui::MenuItem("Delete", "CTRL+D", false, editor.frame.item_selected)) DeleteSelectedItem(editor);
  ImGui::Separator();
  AddFromLibraryMenu(editor, "Add Effect", true, true, true, nullptr);
  ImGui::Separator();
  CloseModal(editor);
  ImGui::EndPopup();
}

// Longer names are cut to 61 characters and the terminator, which fits the rename field's limit.
void CopyName(char *buffer, const emb_effect_descriptor *item) { std::snprintf(buffer, 62, "%s", item->name.c_str()); }

// The filter's marks, set when its text changed.
void ApplyFilter(Editor &editor) {
  emb_effect_library *library = editor.files.current.library;
  const char *filter = editor.library_tree.filter;
  // Fewer than three characters count as no filter: typing "fi" shows everything and "fir" starts
  // hiding rows.
  if (std::strlen(filter) < 3) {
    ResetLibraryFilter(editor);
    return;
  }
  for (emb_effect_descriptor *root : library->roots) {
    EditRecord *record = EnsureEditRecord(editor.history, root, true);
    if (!record) continue;
    if (root->type == embDescriptorType_folder) {
      // A folder starts out hidden, and the first matching effect in it brings it back and asks
      // for it to be opened. The folder's own name is not compared, and emitters are not marked at
      // all.
      record->tree_filtered_out = 1;
      for (emb_effect_descriptor *child : root->children) {
        EditRecord *child_record = EnsureEditRecord(editor.history, child, true);
        if (!child_record) continue;
        const bool match = NameFilterMatches(child->name.c_str(), filter) >= 0;
        child_record->tree_filtered_out = match ? 0 : 1;
        if (match) {
          record->tree_filtered_out = 0;
          record->tree_open_request = 1;
        }
      }
    } else {
      record->tree_filtered_out = NameFilterMatches(root->name.c_str(), filter) >= 0 ? 0 : 1;
    }
  }
}

void FilterRow(Editor &editor) {
  LibraryTreeState &tree = editor.library_tree;
  // The marks are recomputed only on frames where the text changed. LibraryWindow calls this
  // before the rows, so they see the new marks in the same frame.
  if (ImGui::InputTextWithHint("##Filter Effects", "Filter Effects", tree.filter, sizeof tree.filter))
    ApplyFilter(editor);
  ImGui::SameLine();
  ui::PushFlatLook(ImVec2(0, 6));
  if (ImGui::Button(kIconClear)) {
    tree.filter[0] = 0;
    ResetLibraryFilter(editor);
  }
  ui::PopFlatLook();
}

// A root item without a record gets one, with the first revision of an
// effect's history.
void EnsureRootRecord(Editor &editor, emb_effect_descriptor *item) {
  // An editor_id of zero, or an id without a record, means the item is new to the editor. Known
  // roots leave here, so the steps below do not run again on each frame.
  if (item->editor_id && FindEditRecord(editor.history, item)) return;
  EditRecord *record = EnsureEditRecord(editor.history, item, true);
  // The first revision is recorded only into an empty history, so a history that is already there
  // is not given a second starting point.
  if (record && item->type == embDescriptorType_effect && record->history.empty())
    RecordInitialRevision(editor.history, item);
  editor.descriptors.Add(item);
}

// While anything is dragged with the pointer above or below the window, the
// tree scrolls by half the overshoot each frame.
void AutoScrollWhileDragging() {
  // A drag holds an item active, which would normally make the window count as not hovered; the
  // flag lifts that, so scrolling starts only once the pointer has really left the window.
  if (!ImGui::GetDragDropPayload() || ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return;
  const ImRect inner = ImGui::GetCurrentWindow()->InnerRect;
  const float mouse = ImGui::GetIO().MousePos.y, scroll = ImGui::GetScrollY();
  // A pointer 40 pixels below the inner edge scrolls down 20 pixels per frame. Above the window
  // the difference is negative, so the same formula scrolls up.
  if (mouse > inner.Max.y)
    ImGui::SetScrollY(scroll + (mouse - inner.Max.y) * 0.5f);
  else if (mouse < inner.Min.y)
    ImGui::SetScrollY(scroll + (mouse - inner.Min.y) * 0.5f);
}

void WindowDropTarget(Editor &editor, const ImVec2 &area) {
  const ImGuiPayload *dragged = ImGui::GetDragDropPayload();
  // The covering button exists only during these two kinds of drag; at other times it would lie
  // over the whole tree and take part in its clicks.
  if (!dragged || !(dragged->IsDataType("dragging_import_effect") || dragged->IsDataType("dragging_import_folder")))
    return;
  // The cursor is put back at the end, so the button takes no layout space and the filter and rows
  // start where they would without it.
  const ImVec2 cursor = ImGui::GetCursorPos();
  ImGui::InvisibleButton("library_window_drop_target", area);
  if (ImGui::BeginDragDropTarget()) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) SetDragHint(editor, kHintPlain);
    if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload("dragging_import_effect"))
      if (emb_effect_descriptor *item = PayloadItem(editor, p, true))
        editor.frame.pending_operations.push_back({item->path_hash, 0, 0, kOperationImportEffect});
    if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload("dragging_import_folder"))
      if (emb_effect_descriptor *item = PayloadItem(editor, p, true))
        editor.frame.pending_operations.push_back({item->path_hash, 0, 0, kOperationImportFolder});
    ImGui::EndDragDropTarget();
  }
  ImGui::SetCursorPos(cursor);
}

// Delete and F2 while the window has the keys.
void WindowKeys(Editor &editor) {
  // Keys are left alone while a text field wants them, an item is active or a popup is open, so
  // Delete pressed in the rename field edits the name and does not remove the item.
  if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || ImGui::GetIO().WantTextInput) return;
  if (ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup)) return;
  if (ImGui::IsKeyPressed(ImGuiKey_Delete, false) && editor.selection.HasSelectedItem()) DeleteSelectedItem(editor);
  // LibraryWindow runs this before the rows, so the selected row can open its menu in the same
  // frame. Key repeat is off: holding the key counts once.
  if (ImGui::IsKeyPressed(ImGuiKey_F2, false) && editor.selection.HasSelectedItem())
    editor.library_tree.rename_request = 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows.

void EffectTreeNode(Editor &editor, emb_effect_descriptor *effect, emb_effect_descriptor *folder, bool scroll) {
  // The parent link is refreshed on each draw, before the filter can end the function. It is null
  // for an effect at the root, which RenameItem and the context menu test for.
  effect->parent = folder;
  bool select = false;
  EditRecord *record = BeginRow(editor, effect, &select);
  if (!record) return;
  LibraryTreeState &tree = editor.library_tree;
  UiFrameState &f = editor.frame;
  // LibraryWindow zeroes this mark before the rows, so it tells whether at least one effect row
  // drawn this frame is marked for export. Filtered-out effects and those in closed folders do not
  // count.
  if (EffectExportMarked(effect)) f.sprite_export_marked = 1;
  const bool accepted = AcceptsOnEffectRow(editor, effect);
  // The slot above a row is drawn for the first sibling only, and each accepting row adds one
  // below itself. Three siblings thus get four slots, with no doubled slot between neighbours.
  if (accepted && effect->index == 0) DropSlot(editor, effect, 0, false, 0);
  if (f.reveal_export) {
    char id[64];
    std::snprintf(id, sizeof id, "###effect_export_checkbox%u", effect->uid);
    if (uint32_t *flags = EffectSpriteDataFlags(effect)) ImGui::CheckboxFlags(id, flags, 0x20u);
    editor.ShowToolTip(551);
    ImGui::SameLine();
  }
  char label[128];
  // ImGui takes the ID from the part starting at "###", so the node keeps its identity and open
  // state when the effect is renamed.
  std::snprintf(label, sizeof label, "%s###effect%u", effect->name.c_str(), effect->uid);
  // Read before StoreRow overwrites it; the comparison further down is how a row that was just
  // opened or closed is noticed.
  const bool was_open = record->tree_open != 0;
  const bool open = ImGui::TreeNodeEx(label, RowFlags(editor, effect, true));
  StoreRow(record, open);
  TreeDragSource(editor, effect, false);
  EffectRowDrops(editor, effect);
  // A right click selects as well, so the row is already the selected one when the context menu is
  // asked for below. `select` brings in a forced close from BeginRow.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left) || ImGui::IsItemClicked(ImGuiMouseButton_Right) || select) {
    SelectTreeItem(editor, effect);
    editor.selection.selected_item.Set(effect);
    editor.selection_ops.tree_cursor = RowPosition(editor);
    CopyName(tree.rename_effect, effect);
    editor.MarkProfileForRecording(effect);
  }
  if (IsSelected(editor, effect)) EffectContextMenu(editor, effect);
  // This has to stay ahead of the children: it looks at the last drawn line and the last listed
  // item, and both would belong to an emitter after the loop.
  const bool keep = KeepInView(editor, open != was_open, scroll);
  if (open) {
    const ImVec4 row(record->tree_row_rect[0], record->tree_row_rect[1], record->tree_row_rect[2],
                     record->tree_row_rect[3]);
    for (uint32_t i = 0; i < effect->children.size; ++i) {
      emb_effect_descriptor *child = effect->children.data[i];
      if (!Hidden(child)) EmitterTreeNode(editor, child, effect, row, keep);
    }
    ImGui::TreePop();
  }
  // The slot for dropping after this effect comes below its open children, so it sits under the
  // whole group.
  if (accepted) DropSlot(editor, effect, 1, false, 0);
  ++tree.effect_rows;
}

void EmitterTreeNode(Editor &editor, emb_effect_descriptor *emitter, emb_effect_descriptor *effect,
                     const ImVec4 &effect_row, bool scroll) {
  // Emitters do not go through BeginRow: they have no filter test, and all those under an open
  // effect are listed. The open and close requests below work as they do there.
  editor.selection_ops.visible_items.push_back(emitter);
  EditRecord *record = EnsureEditRecord(editor.history, emitter, true);
  if (!record) return;
  bool select = false;
  if (record->tree_open_request) {
    ImGui::SetNextItemOpen(true);
    record->tree_open_request = 0;
  }
  if (record->tree_closing) {
    ImGui::SetNextItemOpen(false);
    record->tree_closing = 0;
    if (!record->tree_keep_selection) select = true;
    record->tree_keep_selection = 0;
  }
  // Drawn before the tree node, with the layout cursor put back; the label's leading spaces leave
  // room for the picture.
  EmitterRowThumbnail(editor, emitter);
  const bool accepted = AcceptsOnEmitterRow(editor, emitter, effect);
  // The last argument is the right edge of the effect's row.
  if (accepted && emitter->index == 0) DropSlot(editor, emitter, 0, true, effect_row.z);
  char label[128];
  // With "##" the name is part of the ID, unlike in effect and folder labels, so a renamed emitter
  // is a new node to ImGui.
  std::snprintf(label, sizeof label, "         %s##%u", emitter->name.c_str(), emitter->uid);
  const bool was_open = record->tree_open != 0;
  const bool open = ImGui::TreeNodeEx(label, RowFlags(editor, emitter, true));
  StoreRow(record, open);
  TreeDragSource(editor, emitter, false);
  EmitterRowDrops(editor, emitter);
  KeepInView(editor, open != was_open, scroll);
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left) || ImGui::IsItemClicked(ImGuiMouseButton_Right) || select) {
    // The row's index is taken here while the emitter is still the last item listed.
    editor.selection_ops.tree_cursor = RowPosition(editor);
    SelectTreeItem(editor, emitter);
    CopyName(editor.library_tree.rename_emitter, emitter);
  }
  if (IsSelected(editor, emitter)) EmitterContextMenu(editor, emitter);
  if (open) ImGui::TreePop();
  if (accepted) DropSlot(editor, emitter, 1, true, effect_row.z);
}

void FolderTreeNode(Editor &editor, emb_effect_descriptor *folder, bool scroll) {
  // Folders are drawn from the library's roots only, so they have no parent.
  folder->parent = nullptr;
  bool select = false;
  EditRecord *record = BeginRow(editor, folder, &select);
  if (!record) return;
  const bool accepted = AcceptsOnFolderRow(editor, folder);
  if (accepted && folder->index == 0) DropSlot(editor, folder, 0, false, 0);
  char label[64];
  std::snprintf(label, sizeof label, "%s  %s###folder%u", kIconFolder, folder->name.c_str(), folder->uid);
  const bool was_open = record->tree_open != 0;
  // Folder rows do not span the free width, so the clickable area and the stored rectangle end
  // near the label.
  const bool open = ImGui::TreeNodeEx(label, RowFlags(editor, folder, false));
  StoreRow(record, open);
  TreeDragSource(editor, folder, false);
  FolderRowDrops(editor, folder);
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left) || ImGui::IsItemClicked(ImGuiMouseButton_Right) || select) {
    // A folder is selected by hand because SelectTreeItem treats whatever is not an effect as an
    // emitter and would pass the folder to SelectEmitter.
    editor.selection_ops.ForgetSelection();
    if (editor.selection_ops.seam) editor.selection_ops.seam->ClearGraphSelection();
    editor.selection.selected_item.Set(folder);
    editor.selection.selected_emitter.Clear();
    editor.selection.SetSelectedPaths(-1, -1);
    editor.selection_ops.tree_cursor = RowPosition(editor);
    CopyName(editor.library_tree.rename_folder, folder);
  }
  if (IsSelected(editor, folder)) FolderContextMenu(editor, folder);
  const bool keep = KeepInView(editor, open != was_open, scroll);
  if (open) {
    for (uint32_t i = 0; i < folder->children.size; ++i) {
      emb_effect_descriptor *child = folder->children.data[i];
      if (!Hidden(child)) EffectTreeNode(editor, child, folder, keep);
    }
    ImGui::TreePop();
  }
  if (accepted) DropSlot(editor, folder, 1, false, 0);
}

// ---------------------------------------------------------------------------
// The window.

bool LibraryWindow(Editor &editor) {
  // One frame runs in a fixed order: reset the counters and the visible list, filter, menus and
  // keys, rows, then highlight and scrolling. The rows depend on the reset, on the filter's marks
  // and on a rename request set by the keys; the highlight depends on rectangles the rows store.
  LibraryTreeState &tree = editor.library_tree;
  UiFrameState &f = editor.frame;
  emb_effect_library *library = editor.files.current.library;
  // The part from "###" on gives the window its ID, so the dock tab stays the same window when the
  // file's title changes.
  const std::string title = editor.files.tab_title + "###effect_library_tab";
  const ImGuiWindowFlags flags = editor.files.current.Unsaved() ? ImGuiWindowFlags_UnsavedDocument : 0;
  const bool visible = dock::Begin(title.c_str(), nullptr, flags);
  // The tree is left alone while a job runs or a request is pending. dock::End is still called on
  // this path, and the visible list keeps the previous frame's items.
  if (!visible || !library || editor.files.job_busy.load() || f.file_job.pending || editor.requests.Pending()) {
    dock::End();
    return false;
  }
  const ImVec2 content_top = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The floor of 1 keeps both sides above zero even when nothing scrolls and no room is left;
  // ImGui does not accept an InvisibleButton of zero size.
  const ImVec2 area(std::max(ImGui::GetScrollMaxX(), 1.0f) + avail.x, std::max(ImGui::GetScrollMaxY(), 1.0f) + avail.y);
  if (ImGuiWindow *window = ImGui::GetCurrentWindow();
      ImGui::IsMouseHoveringRect(window->Pos, ImVec2(window->Pos.x + window->Size.x, content_top.y)) &&
      !editor.files.current.path.empty()) {
    if (editor.files.current.Unsaved())
      ImGui::SetTooltip("*Changes unsaved* - %s", editor.files.current.path.c_str());
    else
      ImGui::SetTooltip("%s", editor.files.current.path.c_str());
  }
  WindowDropTarget(editor, area);

  tree.effect_rows = 0;
  f.sprite_export_marked = 0;
  // Has to be emptied before the first row, since each row's position is its index in this list.
  editor.selection_ops.visible_items.clear();
  if (library->roots.size) FilterRow(editor);

  if (ImGui::BeginPopupContextWindow()) {
    if (ImGui::MenuItem("Add Folder")) AddFolder(editor);
    AddFromLibraryMenu(editor, "Add Effect", true, true, false, nullptr);
    ImGui::EndPopup();
  }
  WindowKeys(editor);

  for (uint32_t i = 0; i < library->roots.size; ++i) {
    emb_effect_descriptor *item = library->roots.data[i];
    if (Hidden(item)) continue;
    EnsureRootRecord(editor, item);
    if (item->type == embDescriptorType_folder)
      FolderTreeNode(editor, item, false);
    else
      EffectTreeNode(editor, item, nullptr, false);
  }
  // The scroll maximum is known from the previous frame's content and misses rows added in this
  // one. Asking for 100 more reaches them, and ImGui clamps the value to the real end.
  if (tree.scroll_to_bottom) ImGui::SetScrollY(ImGui::GetScrollMaxY() + 100);
  tree.scroll_to_bottom = 0;
  // Comes after the rows, so a row drawn this frame is outlined at its new place.
  if (editor.library_highlight_on) DrawLibraryHighlight(editor);
  AutoScrollWhileDragging();
  dock::End();
  return true;
}

// ---------------------------------------------------------------------------
// Selection, the list and the filter.

bool SelectTreeItem(Editor &editor, emb_effect_descriptor *item) {
  core::Selection &s = editor.selection;
  core::SelectionOps &ops = editor.selection_ops;
  // Choosing the selected item again changes nothing, so a repeated click neither restarts the
  // preview nor unpauses it. False tells the caller that the selection stood.
  if (s.HasSelectedItem() && s.GetSelectedItem() == item) return false;
  // p is the effect owning the selected emitter or ribbon. Say emitter M of effect E is selected:
  // clicking E takes the last branch, another emitter of E the third, an emitter of another effect
  // the second, and another effect the first.
  emb_effect_descriptor *p = nullptr;
  if (s.HasSelectedEmitter() && s.GetSelectedEmitter())
    p = s.GetSelectedEmitter()->parent;
  else if (s.HasSelectedRibbon() && s.GetSelectedRibbon())
    p = s.GetSelectedRibbon()->parent;
  emb_effect_descriptor *current = s.HasCurrentEffect() ? s.GetCurrentEffect() : nullptr;
  if (item->type == embDescriptorType_effect && item != p) {
    s.selected_emitter.Clear();
    s.selected_ribbon.Clear();
    s.selected_emitter_record = nullptr;
    s.selected_item.Set(item);
    s.SetSelectedPaths(-1, -1);
    editor.paused = 0;
    ops.SelectEffect(item);
    // Set again after SelectEffect, so the clicked effect ends up as the selected item whatever
    // that call left there.
    s.selected_item.Set(item);
  } else if (item->type != embDescriptorType_effect && item->parent != current) {
    editor.paused = 0;
    ops.SelectEmitter(item, item->parent);
  } else if (item->type != embDescriptorType_effect) {
    // Exactly one of the two is set according to the type and the other becomes null, so an
    // emitter and a ribbon are not selected together.
    s.selected_emitter.Set(item->type == embDescriptorType_emitter ? item : nullptr);
    s.selected_ribbon.Set(item->type == embDescriptorType_ribbon_emitter ? item : nullptr);
    s.SelectPathsOf(item, item->type == embDescriptorType_emitter ? EmitterEmissionType(item) : 0);
    s.selected_item.Set(item);
    // Within the same effect the preview can go on, and only the solo emitter is updated; when
    // only the selection is to be played, SelectEmitter is run in full.
    if (ops.only_play_selected)
      ops.SelectEmitter(item, item->parent);
    else {
      s.selected_emitter_record = FindEditRecord(editor.history, item);
      ops.UpdateSoloEmitter();
    }
    CopyName(editor.library_tree.rename_emitter, item);
  } else {
    // The effect whose emitter was selected.
    s.selected_emitter.Clear();
    s.selected_ribbon.Clear();
    s.selected_emitter_record = nullptr;
    s.selected_item.Set(p);
    ops.UpdateSoloEmitter();
    RestartPreviewEffect(&editor);
  }
  editor.RestoreGraphEditorForItem(item);
  return true;
}

void RebuildVisibleItemList(Editor &editor) {
  std::vector<emb_effect_descriptor *> &list = editor.selection_ops.visible_items;
  list.clear();
  emb_effect_library *library = editor.files.current.library;
  // Without a library the list stays empty, so no pointers to an earlier file's items remain in
  // it.
  if (!library) return;
  // Pushed in order and popped from the back: each popped item goes to the
  // front, so the last root comes out first and ends up last.
  std::vector<emb_effect_descriptor *> stack;
  for (emb_effect_descriptor *root : library->roots)
    if (!Hidden(root)) stack.push_back(root);
  std::vector<emb_effect_descriptor *> reversed;
  while (!stack.empty()) {
    emb_effect_descriptor *item = stack.back();
    stack.pop_back();
    reversed.push_back(item);
    // The record is only looked up, not made: an item without one counts as closed and its
    // children are not listed.
    const EditRecord *record = FindEditRecord(editor.history, item);
    if (record && record->tree_open)
      for (emb_effect_descriptor *child : item->children)
        if (!Hidden(child)) stack.push_back(child);
  }
  list.assign(reversed.rbegin(), reversed.rend());
}

uint32_t ThumbnailFrame(uint32_t frame_count, uint32_t ticks, float frame_rate, uint32_t property_flags,
                        float start_frame) {
  const uint32_t n = frame_count;
  if (n == 1) return 0;
  const bool animate = (property_flags & embPropertyFlag_image_animate) != 0;
  const bool reverse = (property_flags & embPropertyFlag_image_reverse_animation) != 0;
  const bool random_start = (property_flags & embPropertyFlag_image_random_start_frame) != 0;
  if (animate && n > 1) {
    // Ticks are scaled as 60 to the second. With 8 frames at rate 30, tick 100 gives 50 whole
    // frames, which is step 2 after wrapping; played in reverse that is 8 - 2 - 1 = frame 5.
    const double frames = std::trunc(double(ticks) * (double(frame_rate) / 60.0));
    // The n > 1 test above keeps the divisor from being zero, and a zero or negative rate holds
    // step 0.
    const uint32_t step = frames > 0 ? uint32_t(std::fmod(frames, double(n))) : 0;
    return reverse ? n - step - 1 : step;
  }
  // A random start is shown as a slow cycle, one frame per ten ticks: with 8 frames, tick 125
  // gives 12 % 8 = 4.
  if (random_start && n > 1) return (ticks / 10) % n;
  // The fraction is dropped and negatives become 0, so 2.7 shows frame 2. The result is not
  // limited to frame_count; EmitterRowThumbnail does the limiting.
  const float start = std::trunc(start_frame);
  return start > 0 ? uint32_t(start) : 0;
}

void EmitterRowThumbnail(Editor &editor, const emb_effect_descriptor *emitter) {
  if (editor.requests.Pending() || !emitter->shape) return;
  const float dpi = editor.dpi_factor;
  const ImVec2 cursor = ImGui::GetCursorPos();
  // Rows below the window's lower edge are skipped before their image is looked up. The cursor
  // counts from the top of the content, so the scroll offset is taken off first.
  if (ImGui::GetWindowHeight() < cursor.y - ImGui::GetScrollY() + 5 * dpi) return;
  const auto *image = static_cast<const CollectionImage *>(emitter->shape->host_image);
  // An image without frames has to leave here, because the clamp further down takes the size minus
  // one.
  if (!image || image->frames.empty()) return;
  const emb_spawn_controls *controls = emb__get_spawn_controls(emitter);
  // A frame count of zero or less is treated as one frame, which makes ThumbnailFrame return 0.
  const uint32_t n = emitter->shape->frame_count > 1 ? uint32_t(emitter->shape->frame_count) : 1;
  uint32_t frame = ThumbnailFrame(n, editor.animation_ticks, controls ? controls->image_frame_rate : 0,
                                  emitter->property_flags, controls ? controls->image_start_frame : 0);
  // A start frame past the image's frames shows its last one.
  if (frame >= image->frames.size()) frame = uint32_t(image->frames.size() - 1);
  const orzo_atlas_region *region = FrameTexture(&image->frames[frame]);
  if (!region) return;
  ImGui::SetCursorPos(ImVec2(cursor.x + 22 * dpi, cursor.y));
  orzo_imgui_DrawImageFitted(region, 22 * dpi, 22 * dpi);
  // Put back so that the tree node starts at the row's own origin and the picture lies inside the
  // row.
  ImGui::SetCursorPos(cursor);
}

// Returns the position of the first match, ignoring case, or -1: "ball" is found in "FireBall" at
// 4. An empty or null filter matches at 0, so callers test for >= 0 and not for non-zero.
int32_t NameFilterMatches(const char *name, const char *filter) {
  char a[64] = {}, b[64] = {};
  // Both texts are cut to 63 characters, so a match further along in a long name is not found.
  std::snprintf(a, sizeof a, "%s", name ? name : "");
  std::snprintf(b, sizeof b, "%s", filter ? filter : "");
  // The cast matters for UTF-8 names: tolower is undefined for negative values other than EOF, and
  // plain char may be signed.
  for (char &c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (char &c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
  const size_t n = std::strlen(a), m = std::strlen(b);
  if (n < m) return -1;
  for (size_t i = 0; i + m <= n; ++i)
    if (std::memcmp(a + i, b, m) == 0) return int32_t(i);
  return -1;
}

void ResetLibraryFilter(Editor &editor) {
  emb_effect_library *library = editor.files.current.library;
  if (!library) return;
  for (emb_effect_descriptor *root : library->roots) {
    // An item without a record carries no mark, so none is created just to clear it.
    if (EditRecord *r = FindEditRecord(editor.history, root)) r->tree_filtered_out = 0;
    if (root->type != embDescriptorType_folder) continue;
    for (emb_effect_descriptor *child : root->children)
      if (EditRecord *r = FindEditRecord(editor.history, child)) r->tree_filtered_out = 0;
  }
}

int FileNameCharFilter(ImGuiInputTextCallbackData *data) {
  // ImGui calls this for each typed character, and a return of 1 drops it. Control characters go
  // first, which also keeps zero away from strchr, where it would match the terminator.
  const ImWchar c = data->EventChar;
  if (c < 32 || c == 127) return 1;
  // strchr looks only at the low byte, so U+012A would be taken for '*' (0x2A). The c < 128 test
  // lets such letters through.
  return std::strchr("\"*/:<>?\\|", int(c)) && c < 128 ? 1 : 0;
}

void DrawLibraryHighlight(Editor &editor) {
  // The linked row is found by id on each frame, so when its record is gone the highlight switches
  // itself off.
  EditRecord *record = editor.history.records.Find(editor.library_jump_id);
  if (!record) {
    editor.library_highlight_on = 0;
    return;
  }
  double &elapsed = editor.library_highlight.clock_us;
  elapsed += double(orzo_TimerFrameLength(&editor.timer));
  // Pulses between 0 and 1. The clock is in microseconds, so a full swing takes about 628,000 of
  // them, or 0.63 seconds.
  const double a = (std::sin(elapsed * 0.00001) + 1) * 0.5;
  const ImRect rect(record->tree_row_rect[0], record->tree_row_rect[1], record->tree_row_rect[2],
                    record->tree_row_rect[3]);
  // Repeated on each frame while the highlight is on, so the row stays centred and scrolling by
  // hand does not hold until it ends.
  ImGui::ScrollToRect(ImGui::GetCurrentWindow(), rect, ImGuiScrollFlags_AlwaysCenterY);
  // The pulse goes into the top byte, where ImGui's default colour layout keeps alpha: a = 0.5
  // gives 127.
  const ImU32 colour = (ImU32(a * 255) << 24) | 0x0064FFu;
  ImGui::GetForegroundDrawList(ImGui::GetMainViewport())
      ->AddRect(rect.Min, rect.Max, colour, 4 * editor.dpi_factor, 0, 2 * editor.dpi_factor);
  // After two seconds it waits for the pulse to be nearly dark, so the outline fades out and does
  // not vanish while bright. With a clock started at zero that happens at about 2.3 seconds.
  if (elapsed > 2000000 && a < 0.1) editor.library_highlight_on = 0;
}

// ---------------------------------------------------------------------------
// Renames.

int32_t RenameItem(Editor &editor, emb_effect_descriptor *item, const char *name) {
  if (!item || !name || !*name) return kRenameTaken;
  // Refused with the runtime's message (the menu shows the reason too).
  if (!emb__accept_library_text_name(name)) return kRenameRefused;
  std::vector<std::pair<emb_effect_descriptor *, emb_effect_descriptor *>> links;
  // The links are gathered as pairs of pointers before the rename, while the stored hashes still
  // match. The loop after the rename uses them to write the new hashes.
  CollectEmitterLinks(item, &links);
  emb_effect_descriptor *parent = item->parent;
  const bool root = !parent;
  // A root item has to be unique in the library, a child only among its parent's children.
  const bool exists =
      root ? emb__library_effect_name_exists(item->library, item, name) : emb__effect_name_exists(parent, item, name);
  if (exists) return kRenameTaken;
  // The stage finishes its running update first, and only then are the item's banks freed, so that
  // they are not taken away in the middle of an update. Both happen before the descriptor changes.
  if (editor.preview.stage) {
    emb_CompleteStageUpdate(editor.preview.stage);
    emb_FreeDescriptorBanks(editor.preview.stage, item);
  }
  const bool renamed =
      root ? emb__rename_effect_allowed(item->library, item, name) : emb__rename_child_allowed(item, name);
  if (!renamed) return kRenameTaken;
  // A rename changes path hashes, and a pairing is stored as the partner's hash. Without this step
  // the paired emitters would still name the old path.
  for (auto &link : links)
    if (emb_spawn_controls *controls = emb__spawn_controls_in(item->library, link.first))
      controls->paired_emitter_hash = link.second->path_hash;
  core::Selection &s = editor.selection;
  EditRecord *record = FindEditRecord(editor.history, item);
  if (item->type == embDescriptorType_effect) {
    s.selected_item.Set(item);
    ClearGraphSelectionOf(editor);
    emb_effect_descriptor *root_effect = emb__get_root_effect(item);
    // Falls back to the item itself, so the record and the indexing below have a root to work
    // with.
    if (!root_effect) root_effect = item;
    if (record) record->root = root_effect;
    IndexDescriptorChildren(editor.history, item, root_effect);
    editor.selection_ops.SelectEffect(root_effect);
    // SelectEffect was given the root effect, so the renamed item is put back as the selection
    // afterwards.
    s.selected_item.Set(item);
    editor.RestoreGraphEditorForItem(item);
    // Effects and emitters get the new name in their history; the folder branch records no such
    // change.
    RecordPropertyChange(editor.history, item, "name", "name", item->name.c_str(), -1);
  } else if (item->type == embDescriptorType_folder) {
    if (record) record->root = item;
    s.selected_item.Set(item);
    // The library is reindexed before the editor's records are matched to it, so the records are
    // built from the new paths.
    emb__reindex_library(item->library);
    IndexLibraryForEditing(editor.history, item->library);
  } else {
    s.selected_item.Set(item);
    ClearGraphSelectionOf(editor);
    if (record) IndexDescriptorChildren(editor.history, item, record->root);
    editor.selection_ops.SelectEmitter(item, parent);
    editor.RestoreGraphEditorForItem(item);
    RecordPropertyChange(editor.history, item, "name", "name", item->name.c_str(), -1);
  }
  editor.MarkLibraryChanged();
  return kRenameDone;
}

}  // namespace emb_editor
