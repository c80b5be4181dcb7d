// Drag and drop of library rows: the payload of a dragged row, what the
// rows and the drop slots between them take, and the operations a drop
// queues (see library_tree.h).
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "library/paths_internal.h"
#include "library/queries_internal.h"
#include "requests/pending_operations.h"
#include "windows/library_tree.h"
#include "windows/library_tree_internal.h"

namespace emb_editor {

namespace {

// The source row still reports itself hovered while it is dragged, and other tree nodes do not
// spring open when the drag rests on them.
constexpr ImGuiDragDropFlags kSourceFlags =
    ImGuiDragDropFlags_SourceNoDisableHover | ImGuiDragDropFlags_SourceNoHoldToOpenOthers;

// A folder of the open library travels under the same type as an effect, so a target for
// "dragging_effect" that must not take folders has to test the item's type itself, as
// FolderRowDrops does. An import folder has a type of its own, which no target below asks for.
const char *PayloadType(const emb_effect_descriptor *item, bool import_row) {
  switch (item->type) {
    case embDescriptorType_emitter: return import_row ? "dragging_import_emitter" : "dragging_emitter";
    case embDescriptorType_ribbon_emitter: return import_row ? "dragging_import_ribbon" : "dragging_ribbon";
    case embDescriptorType_folder: return import_row ? "dragging_import_folder" : "dragging_effect";
    default: return import_row ? "dragging_import_effect" : "dragging_effect";
  }
}

// 16 is the length of the prefix with its last underscore: "dragging_import_ribbon" matches, while
// "dragging_ribbon" already differs at its tenth character. The answer also decides which library
// PayloadItem searches.
bool IsImportType(const char *type) { return std::strncmp(type, "dragging_import_", 16) == 0; }

// Stores path hashes instead of the two pointers, so a waiting record cannot dangle if an item is
// freed before the operation is applied.
void Queue(Editor &editor, const emb_effect_descriptor *source, const emb_effect_descriptor *target, uint32_t place,
           uint32_t kind) {
  editor.frame.pending_operations.push_back({source->path_hash, target->path_hash, place, kind});
}

// A drop target on the last item for `type`: while `item` of the payload is
// hovered over it the hint shows; the delivered item, or null.
emb_effect_descriptor *Take(Editor &editor, const char *type, const char *hint, ImGuiDragDropFlags flags = 0) {
  const ImGuiPayload *payload = ImGui::GetDragDropPayload();
  if (!payload || !payload->IsDataType(type)) return nullptr;
  const bool import_item = IsImportType(type);
  // The item must still be found before the hint is set, so a payload whose item is gone neither
  // changes the tooltip nor is accepted.
  if (!PayloadItem(editor, payload, import_item)) return nullptr;
  if (hint) SetDragHint(editor, hint);
  // Without the flag that accepts before delivery, this stays null until the mouse button is
  // released over the target; the frames before that only set the hint.
  const ImGuiPayload *delivered = ImGui::AcceptDragDropPayload(type, flags);
  return delivered ? PayloadItem(editor, delivered, import_item) : nullptr;
}

}  // namespace

// The hint goes through "%s" so that its own %s is copied untouched for TreeDragSource to fill in;
// a hint over 63 characters is cut.
void SetDragHint(Editor &editor, const char *hint_format) {
  std::snprintf(editor.library_tree.drag_label_format, sizeof editor.library_tree.drag_label_format, "%s", hint_format);
}

void TreeDragSource(Editor &editor, emb_effect_descriptor *item, bool import_row) {
  if (!ImGui::BeginDragDropSource(kSourceFlags)) return;
  const char *format = editor.library_tree.drag_label_format[0] ? editor.library_tree.drag_label_format : kHintPlain;
  ImGui::Text(format, item->name.c_str());
  TreeDragPayload payload;
  payload.path_hash = item->path_hash;
  payload.editor_id = import_row ? 0 : item->editor_id;
  // ImGui copies the bytes, so the local payload may go out of scope while the drag runs on.
  ImGui::SetDragDropPayload(PayloadType(item, import_row), &payload, sizeof payload);
  ImGui::EndDragDropSource();
}

emb_effect_descriptor *PayloadItem(Editor &editor, const ImGuiPayload *payload, bool import_item) {
  // A payload of any other size was not written by TreeDragSource and must not be read as its
  // struct.
  if (!payload || !payload->Data || payload->DataSize != int(sizeof(TreeDragPayload))) return nullptr;
  TreeDragPayload p;
  std::memcpy(&p, payload->Data, sizeof p);
  emb_effect_library *library = import_item ? editor.files.imported.library : editor.files.current.library;
  if (!library || !emb__has_object_tag(library, emb_object_effect_library)) return nullptr;
  emb_effect_descriptor *item = emb__get_library_effect(library, p.path_hash);
  if (!item) return nullptr;
  // A path hash can come to name another item once the library changes; the editor id tells the
  // two apart. Import items carry 0 and skip this test.
  if (!import_item && item->editor_id != p.editor_id) return nullptr;
  return item;
}

// Only peeks at the payload and accepts nothing, so it also works outside a drop target.
// `import_item` has to agree with `type`, or the hash is looked up in the wrong library.
emb_effect_descriptor *DraggedItem(Editor &editor, const char *type, bool import_item) {
  const ImGuiPayload *payload = ImGui::GetDragDropPayload();
  if (!payload || !payload->IsDataType(type)) return nullptr;
  return PayloadItem(editor, payload, import_item);
}

// ---------------------------------------------------------------------------
// Which rows take what.

bool AcceptsOnEffectRow(Editor &editor, const emb_effect_descriptor *effect) {
  // With A and B in one folder and R at the root: A over B passes by the equal parent, A over R
  // passes because R has no parent, and R over A fails.
  if (const emb_effect_descriptor *item = DraggedItem(editor, "dragging_effect", false))
    return item != effect && (item->parent == effect->parent || !effect->parent);
  if (DraggedItem(editor, "dragging_import_effect", true)) return !effect->parent;
  return false;
}

bool AcceptsOnEmitterRow(Editor &editor, const emb_effect_descriptor *emitter, const emb_effect_descriptor *effect) {
  const emb_effect_descriptor *item = DraggedItem(editor, "dragging_emitter", false);
  return item && item != emitter && item->parent == effect;
}

bool AcceptsOnFolderRow(Editor &editor, const emb_effect_descriptor *folder) {
  // A dragged folder arrives here as well, under the effect type; only the folder's own row is
  // refused.
  if (const emb_effect_descriptor *item = DraggedItem(editor, "dragging_effect", false)) return item != folder;
  return DraggedItem(editor, "dragging_import_effect", true) != nullptr;
}

// ---------------------------------------------------------------------------
// Drops onto rows.

void EffectRowDrops(Editor &editor, emb_effect_descriptor *effect) {
  // The target belongs to the item submitted last, so this has to run right after the row's own
  // item. EndDragDropTarget may be called only when this returned true.
  if (!ImGui::BeginDragDropTarget()) return;
  if (emb_effect_descriptor *item = Take(editor, "dragging_emitter", kHintCopy))
    Queue(editor, item, effect, 0, kOperationCopyEmitter);
  // Ribbons are taken by root effects alone, while plain emitters may also be dropped on an effect
  // inside an emitter.
  if (emb__is_root_effect(effect)) {
    if (emb_effect_descriptor *item = Take(editor, "dragging_ribbon", kHintCopy))
      Queue(editor, item, effect, 0, kOperationCopyEmitter);
    if (emb_effect_descriptor *item = Take(editor, "dragging_import_ribbon", kHintCopy))
      Queue(editor, item, effect, 0, kOperationImportEmitter);
  }
  if (emb_effect_descriptor *item = Take(editor, "dragging_import_emitter", kHintCopy))
    Queue(editor, item, effect, 0, kOperationImportEmitter);
  // An effect over another effect row: the hint only (the slots take it).
  if (const emb_effect_descriptor *item = DraggedItem(editor, "dragging_effect", false); item && item != effect)
    SetDragHint(editor, kHintPlain);
  if (DraggedItem(editor, "dragging_import_effect", true)) SetDragHint(editor, kHintPlain);
  ValueDrops(editor, effect);
  ImGui::EndDragDropTarget();
}

void EmitterRowDrops(Editor &editor, emb_effect_descriptor *emitter) {
  if (!ImGui::BeginDragDropTarget()) return;
  // Gives the hint and accepts nothing; an emitter is reordered by the slots between rows.
  if (const emb_effect_descriptor *item = DraggedItem(editor, "dragging_emitter", false); item && item != emitter)
    SetDragHint(editor, kHintPlain);
  ValueDrops(editor, emitter);
  ImGui::EndDragDropTarget();
}

void FolderRowDrops(Editor &editor, emb_effect_descriptor *folder) {
  if (!ImGui::BeginDragDropTarget()) return;
  const emb_effect_descriptor *dragged = DraggedItem(editor, "dragging_effect", false);
  // Tested before Take, so a dragged folder is neither hinted nor moved into another folder.
  if (dragged && dragged->path_hash != folder->path_hash && dragged->type != embDescriptorType_folder) {
    if (emb_effect_descriptor *item = Take(editor, "dragging_effect", kHintMove))
      Queue(editor, item, folder, 0, kOperationMoveIntoFolder);
  }
  if (emb_effect_descriptor *item = Take(editor, "dragging_import_effect", kHintMove))
    Queue(editor, item, folder, 0, kOperationImportIntoFolder);
  ImGui::EndDragDropTarget();
}

// ---------------------------------------------------------------------------
// Drop slots: a thin target above the first row of a list and below each
// row that takes the payload in flight.

void DropSlot(Editor &editor, emb_effect_descriptor *row, uint32_t place, bool emitter_slot, float right_edge) {
  const float dpi = editor.dpi_factor;
  // Saved and put back at the end, so the slot lies over the gap between rows and takes no room in
  // the layout.
  const ImVec2 cursor = ImGui::GetCursorPos();
  const ImVec2 screen = ImGui::GetCursorScreenPos();
  char id[48];
  std::snprintf(id, sizeof id, emitter_slot ? "emitter_drag_taget%u" : "effect_drag_target%u", row->index);
  // The slots above and below one row share its index in their id; `place` keeps them apart.
  ImGui::PushID(int(place));
  ImGui::SetCursorPos(ImVec2(cursor.x, cursor.y - 4 * dpi));
  ImGui::InvisibleButton(id, ImVec2(-1, 4));
  // Read at once, while the button is still the last item.
  const float slot_right = ImGui::GetItemRectMax().x;
  if (ImGui::BeginDragDropTarget()) {
    const char *types[2] = {emitter_slot ? "dragging_emitter" : "dragging_effect",
                            emitter_slot ? nullptr : "dragging_import_effect"};
    for (const char *type : types) {
      if (!type) continue;
      const emb_effect_descriptor *dragged = DraggedItem(editor, type, IsImportType(type));
      // A row's own slots refuse it. Import items are not compared, since an item of the same path
      // in the other library has an equal hash without being this row.
      if (!dragged || (!IsImportType(type) && dragged->path_hash == row->path_hash)) continue;
      SetDragHint(editor, kHintMove);
      const float y = screen.y - 4 * dpi;
      ImGui::GetWindowDrawList()->AddLine(
          ImVec2(screen.x, y), ImVec2(emitter_slot ? right_edge : slot_right, y),
          ImGui::ColorConvertFloat4ToU32(ImVec4(0.8588235f, 0.30980393f, 0.019607844f, 1.0f)), 4.0f);
      // No hint is passed because it is set above, and ImGui's default frame is switched off in
      // favour of the line.
      if (emb_effect_descriptor *item = Take(editor, type, nullptr, ImGuiDragDropFlags_AcceptNoDrawDefaultRect))
        Queue(editor, item, row, place, IsImportType(type) ? kOperationImportEffectAt : kOperationReorder);
    }
    ImGui::EndDragDropTarget();
  }
  ImGui::PopID();
  ImGui::SetCursorPos(cursor);
}

}  // namespace emb_editor
