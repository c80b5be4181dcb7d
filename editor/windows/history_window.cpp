// The History window: the current effect's undo history, one row per entry,
// with a preview of a revision, a new effect from it, a jump to the item a
// change was made on and the restore of an entry (see library_tree.h).
#include <cfloat>
#include <cstdio>
#include <string>

#include "app/editor.h"
#include "imgui.h"
#include "library/cloning_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "library/queries_internal.h"
#include "ui/dock/dock.h"
#include "ui/ui_internal.h"
#include "ui/widgets.h"
#include "windows/library_tree.h"
#include "windows/library_tree_internal.h"

namespace emb_editor {

namespace {

// The three UTF-8 bytes of one private-use code point, as for the icons below. 0xF206 splits into
// the bits 1111, 001000 and 000110, which gives EF 88 86. It shows as an icon only when the loaded
// font has a glyph there.
constexpr const char kIconInfo[] = "\xef\x88\x86";  // U+F206
constexpr const char kIconPreview[] = "\xef\x95\x8b";  // U+F54B
constexpr const char kIconNewEffect[] = "\xef\x90\xa9";  // U+F429
constexpr const char kIconSelect[] = "\xef\x83\x84";  // U+F0C4

void Message(const char *text) {
  BeginGroupPanelTitled(ImVec2(-1, 0), "%s", kIconInfo);
  ImGui::Dummy(ImVec2(0, 1));
  ImGui::TextUnformatted(text);
  ImGui::Dummy(ImVec2(0, 1));
  EndGroupPanelTitled();
}

// The scratch effect is the revision copy that PreviewRevision leaves in the tree state. Taking
// the pointer by reference lets the last line clear the editor's own field, so a second call finds
// null instead of a freed descriptor.
void FreeScratch(Editor &editor) {
  emb_effect_descriptor *&scratch = editor.library_tree.scratch_effect;
  if (emb__is_descriptor(scratch)) emb__free_effect_descriptor(scratch);
  scratch = nullptr;
}

// A copy of the effect as it stood at entry `index`; the effect itself is put
// back where it was.
emb_effect_descriptor *CopyAtEntry(Editor &editor, emb_effect_descriptor *effect, EditRecord *record, int32_t index) {
  // Read before the first restore, because that call moves the history to another entry and this
  // index is the way back.
  const int32_t current = record->current_index;
  RestoreHistoryEntry(editor.history, effect, index);
  // The clone has to come between the two restores, as only there does the effect hold the state
  // of entry `index`. It can return null, which both callers check for.
  emb_effect_descriptor *copy = emb__clone_effect_relink(effect, effect->library, emb_editor_clone_flags);
  RestoreHistoryEntry(editor.history, effect, current);
  // Runs after the second restore, so the image texture is rebuilt for the effect's present state
  // and not for the revision.
  RebuildImageTexture(editor);
  return copy;
}

// Puts a temporary copy of a revision on the preview stage and leaves the effect's history
// position as it was. The copy stays in scratch_effect until FreeScratch releases it. If the copy
// fails, the selection and the stage have already been cleared and scratch_effect stays null.
void PreviewRevision(Editor &editor, emb_effect_descriptor *effect, EditRecord *record, int32_t index) {
  core::Selection &sel = editor.selection;
  sel.ResetSelectionPointers();
  sel.selected_emitter_record = nullptr;
  ResetPreviewStage(editor);
  // The previous scratch copy may still be playing, so it is freed only after the stage has been
  // reset.
  FreeScratch(editor);
  emb_effect_descriptor *scratch = CopyAtEntry(editor, effect, record, index);
  if (!scratch) return;
  editor.library_tree.scratch_effect = scratch;
  // A description can end in the # marks that ImGui uses to split a label from its ID. They are
  // cut off for display, so "Rename##" becomes "Rename", and a text of nothing but # ends up
  // empty.
  std::string name = record->history[size_t(index)].description;
  while (!name.empty() && name.back() == '#') name.pop_back();
  editor.selection_ops.current_effect_name = name;
  if (!editor.preview.stage) return;
  emb_ReclaimStage(editor.preview.stage);
  const uint32_t handle = emb__add_effect_to_stage(editor.preview.stage, scratch);
  // EMB_NO_INDEX, the result of a failed add, becomes -1 in the signed handle.
  editor.selection_ops.preview_handle = handle == EMB_NO_INDEX ? -1 : int32_t(handle);
  emb_effect_library *library = scratch->library;
  // The effect's camera index is checked against the library's list before it is used. Without a
  // matching camera the effect keeps the position the stage gave it.
  if (library && scratch->preview_camera < library->preview_cameras.size) {
    const orzo_vec3 p =
        core::PlaceEffectInFront(editor.cameras.preview, library->preview_cameras.data[scratch->preview_camera]);
    const float position[3] = {p.x, p.y, p.z};
    emb_SetEffectPositionVec3(editor.preview.stage, handle, position);
  }
  editor.autoplay_clock = 0;
}

// Turns a revision into a separate effect of the open library, then selects it. The copy belongs
// to this function until emb__add_library_effect accepts it; on failure it is freed here.
void NewEffectFromRevision(Editor &editor, emb_effect_descriptor *effect, EditRecord *record, int32_t index) {
  emb_effect_library *library = editor.files.current.library;
  if (!library) return;
  emb_effect_descriptor *copy = CopyAtEntry(editor, effect, record, index);
  if (!copy) return;
  // The clone must not pass for the effect it came from, so it drops the editor id and the parent.
  // DrawHistoryWindow treats an id of zero as an effect without history.
  copy->editor_id = 0;
  copy->parent = nullptr;
  // Built in a separate buffer because the copy's present name is also the input. The result is
  // made unique among the library's root entries.
  emb_str64 name;
  MakeUniqueName(&name, library->roots.data, library->roots.size, copy->name);
  copy->name = name;
  emb_effect_descriptor *placed = emb__add_library_effect(library, copy);
  if (!placed) {
    emb__free_effect_descriptor(copy);
    return;
  }
  // From here on `placed` is the effect to work with. The profiles are copied from the source
  // effect, since they are kept apart from the cloned descriptor.
  IndexLibraryForEditing(editor.history, library);
  CopyAnimationProfiles(editor, effect, placed);
  ClearGraphSelectionOf(editor);
  editor.MarkLibraryChanged();
  editor.selection_ops.SelectEffect(placed);
  editor.selection.selected_item.Set(placed);
  editor.library_tree.scroll_to_bottom = 1;
  UploadLibraryGpu(editor);
}

// Selects the item an entry was recorded for. Nothing happens when the item is no longer a
// descriptor, is hidden or belongs to a library other than the open one.
void SelectItemOfChange(Editor &editor, const HistoryEntry &entry) {
  emb_effect_descriptor *item = entry.descriptor;
  // The descriptor test comes first, so the flags are not read from something that fails it.
  if (!emb__is_descriptor(item) || (item->property_flags & embPropertyFlag_hidden)) return;
  if (item->library != editor.files.current.library) return;
  if (item->type == embDescriptorType_emitter || item->type == embDescriptorType_ribbon_emitter) {
    EditRecord *record = FindEditRecord(editor.history, item);
    // The parent in the edit record takes precedence; the item's own parent is used when there is
    // no record or the record has none.
    editor.selection_ops.SelectEmitter(item, record && record->parent ? record->parent : item->parent);
  } else {
    // Without this the emitter selected earlier would stay selected beside the effect.
    editor.selection.selected_emitter.Clear();
    editor.selection_ops.SelectEffect(item);
  }
  editor.selection.selected_item.Set(item);
  // A graph change reopens its graph in the curve editor.
  if (entry.graph_index >= 0) OpenItemGraph(&editor, item, entry.graph_type);
}

// Draws one entry and carries out at most one of its four actions. `i` is the position in the
// history and addresses the entry, while `n` is the entry's own number and only keeps the widget
// IDs apart.
void Row(Editor &editor, emb_effect_descriptor *effect, EditRecord *record, int32_t i, bool *after_current) {
  const HistoryEntry &entry = record->history[size_t(i)];
  const uint32_t n = entry.index;
  // Large enough for the longest ID: 3 icon bytes, 2 for ##, 10 digits and the terminator make 16.
  char id[32];
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ui::PushFlatLook(ImVec2(0, 0));
  // ImGui hashes the whole label when it has only ##, so the three buttons of a row get different
  // IDs from their icons although they share `n`.
  std::snprintf(id, sizeof id, "%s##%u", kIconPreview, n);
  const bool preview = ImGui::Button(id);
  ImGui::SameLine();
  editor.ShowToolTip(447);
  std::snprintf(id, sizeof id, "%s##%u", kIconNewEffect, n);
  const bool make = ImGui::Button(id);
  ImGui::SameLine();
  editor.ShowToolTip(451);
  std::snprintf(id, sizeof id, "%s##%u", kIconSelect, n);
  const bool select = ImGui::Button(id);
  editor.ShowToolTip(452);
  ui::PopFlatLook();

  // This call also sets *after_current when it meets the current entry, so it must run once per
  // row and in list order.
  const HistoryRowLook look = HistoryRowStyle(entry.is_current, after_current);
  if (look.pushed) {
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, look.text_alpha));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.27f, 0.27f, 0.27f, look.button_alpha));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  }
  ImGui::TableSetColumnIndex(1);
  ImGuiStyle &style = ImGui::GetStyle();
  // Written straight into the style and not pushed, so it has to be set back to centred after the
  // button or later buttons would be left-aligned too.
  style.ButtonTextAlign = ImVec2(0, 0.5f);
  // The number keeps rows with equal descriptions apart. When the description ends in ##, ImGui
  // hides what follows: "Rename##" with entry 3 gives "Rename##snapshot3" and shows "Rename".
  const std::string label = entry.description + "snapshot" + std::to_string(n);
  // A width of -FLT_MIN stretches the button to the right edge of the column.
  const bool restore = ImGui::Button(label.c_str(), ImVec2(-FLT_MIN, 0));
  if (look.pushed) {
    // Four colours and one style variable were pushed above under the same condition; the counts
    // must stay equal.
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
  }
  style.ButtonTextAlign = ImVec2(0.5f, 0.5f);

  // Acted on after the row is drawn: each may change the history.
  if (restore) {
    *after_current = true;
    RestoreHistoryEntry(editor.history, effect, i);
    RebuildImageTexture(editor);
    RestartPreviewEffect(&editor);
  } else if (preview) {
    PreviewRevision(editor, effect, record, i);
  } else if (make) {
    NewEffectFromRevision(editor, effect, record, i);
  } else if (select) {
    SelectItemOfChange(editor, entry);
  }
}

}  // namespace

// Chooses the look by position relative to the current entry. With entry 2 of 0 to 3 current, 0
// and 1 get the last result, 2 keeps the normal style and 3 gets the faint one. The flag carries
// this from row to row, so a further entry marked current would also count as a later one.
HistoryRowLook HistoryRowStyle(bool is_current, bool *after_current) {
  if (is_current && !*after_current) {
    *after_current = true;
    return {false, 1.0f, 0.0f};
  }
  if (*after_current) return {true, 0.15f, 0.0f};
  return {true, 0.75f, 0.15f};
}

void DrawHistoryWindow(Editor &editor) {
  LibraryTreeState &tree = editor.library_tree;
  if (!dock::Begin("History", nullptr, 0)) {
    dock::End();
    // Clearing the flag while the window is not drawn makes the list scroll to its end again when
    // it next appears.
    tree.history_scrolled = 0;
    return;
  }
  core::Selection &sel = editor.selection;
  emb_effect_descriptor *effect = sel.HasCurrentEffect() ? sel.GetCurrentEffect() : nullptr;
  EditRecord *record = effect ? FindEditRecord(editor.history, effect) : nullptr;
  if (!effect) {
    Message("Select an emitter in the effects list to see a list of recent changes here.");
  } else if (!effect->editor_id || !record || record->history.empty()) {
    Message("No changes made to this effect in this session yet.");
  } else {
    if (ImGui::BeginTable("##history", 2, ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, 0);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthStretch, 0);
      ImGuiListClipper clipper;
      clipper.Begin(int(record->history.size()));
      bool after_current = false;
      // The clipper can hand out several ranges in one frame, so the flag is worked out anew for
      // each.
      while (clipper.Step()) {
        // The entries above the visible range decide whether the first
        // visible one comes after the current entry.
        after_current = false;
        for (int i = 0; i < clipper.DisplayStart; ++i)
          if (record->history[size_t(i)].is_current) after_current = true;
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          // A restore or a new effect may change the list; stop drawing it.
          const size_t before = record->history.size();
          Row(editor, effect, record, i, &after_current);
          // The row's action may have moved or removed the record, so the old pointer is not used
          // again.
          record = FindEditRecord(editor.history, effect);
          if (!record || record->history.size() != before || i + 1 >= int(record->history.size())) break;
        }
        // The next pass would read the record's history, so a missing record ends the table here.
        if (!record) break;
      }
      if (!tree.history_scrolled) {
        tree.history_scrolled = 1;
        // An alignment of 1 brings the last drawn position to the bottom of the view. It is done
        // once, so the user can scroll freely afterwards.
        ImGui::SetScrollHereY(1.0f);
      }
      ImGui::EndTable();
    }
    ui::PushFlatLook(ImVec2(0, 0));
    // Works from the effect, because `record` may be null by now. It comes after the table, when
    // no row refers to the history any more.
    if (ImGui::Button("Delete History")) ResetEffectHistory(editor.history, effect);
    ui::PopFlatLook();
  }
  dock::End();
}

}  // namespace emb_editor
