// The post-effect stack panel (see post_effect_panel.h): the tool row with
// undo and redo, the effect rows with their drag-and-drop reorder, toggle
// and remove buttons, the add menu by category, and the curve editor and
// undo steps of the stack.
#include "postfx/post_effect_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "app/editor.h"
#include "graph_editors/graph_editors.h"
#include "postfx/post_effect_editing.h"

namespace emb_editor {

namespace {

constexpr char kIconUndo[] = "\xef\x96\x81";  // U+F581
constexpr char kIconRedo[] = "\xef\x83\x87";  // U+F0C7
constexpr char kIconEnabled[] = "\xef\x92\x9a";  // U+F49A
constexpr char kIconDisabled[] = "\xef\x92\xbc";  // U+F4BC
constexpr char kIconRemove[] = "\xef\x81\xbc";  // U+F07C
constexpr char kIconAdd[] = "\xef\x90\xa9";  // U+F429
constexpr char kRowPayload[] = "postfx_row";

// ImGui hides the text after ## but hashes the whole label, glyph included, into the id. The
// string is returned by value, so a caller's c_str() holds only until the end of the statement
// that made it.
std::string IconId(const char *icon, const char *id) { return std::string(icon) + id; }

}  // namespace

// Leaves three colours and one style variable on ImGui's stacks, so each call needs one
// PopPostEffectFlatButtons, whose counts must change together with these pushes. The zero item
// spacing also makes buttons joined by SameLine touch each other.
void PushPostEffectFlatButtons() {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
}

void PopPostEffectFlatButtons() {
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar();
}

// Runs once a frame and does nothing while the popup is closed. Toggles and settings write into
// the profile's stack as the rows are drawn, while moves, removals and additions are noted and
// carried out after the loop. Once BeginPopup has succeeded, each way out must call EndPopup, the
// exit without a profile included.
void DrawPostEffectStack(Editor &editor, AnimationProfile *profile) {
  if (!ImGui::BeginPopup("post_processing_controls")) return;
  PostEffectEditingState &editing = editor.post_effects.editing;
  // Placing an image runs only while the stack is closed.
  if (editing.selection.layer >= 0 || editing.selection.effect) ClearPostEffectLayerSelection(editor);
  editor.frame.post_effect_stack_edited = 1;
  editing.stack_popup_open = 1;
  if (!profile) {
    ImGui::EndPopup();
    return;
  }
  PostEffectStack &stack = profile->post_effects;
  PostEffectHistory &history = profile->history;
  const float dpi = editor.dpi_factor;
  bool changed = false;

  // Tool row.
  PushPostEffectFlatButtons();
  // A disabled button cannot report a click, so the undo call is reached only when the history has
  // a step to give.
  ImGui::BeginDisabled(!PostEffectHistoryCanUndo(&history));
  if (ImGui::Button(IconId(kIconUndo, "##postfx_undo").c_str())) editor.PostEffectUndoRedo(true);
  ImGui::EndDisabled();
  ImGui::SetItemTooltip("Undo the last post-fx change (Ctrl+Z while this is open)");
  ImGui::SameLine();
  ImGui::BeginDisabled(!PostEffectHistoryCanRedo(&history));
  if (ImGui::Button(IconId(kIconRedo, "##postfx_redo").c_str())) editor.PostEffectUndoRedo(false);
  ImGui::EndDisabled();
  PopPostEffectFlatButtons();
  ImGui::SetItemTooltip("Redo (Ctrl+Shift+Z while this is open)");

  // Rows.
  int32_t move_from = -1, move_to = -1, removed = -1, added = -1;
  ImGui::BeginChild("##sprite_sheet_postfx_list", ImVec2(420 * dpi, 0),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY, 0);
  if (stack.size == 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("No post-fx yet. Add a Tonemap to stop HDR highlights clipping.");
    ImGui::PopStyleColor();
  }
  for (uint32_t i = 0; i < stack.size; ++i) {
    PostEffect &effect = stack[i];
    const PostEffectInfo *info = GetPostEffectInfo(effect.type);
    const char *label = info ? info->label : "Unknown";
    const bool enabled = (effect.flags & PostEffectFlag_Enabled) != 0;
    // The id comes from the row's position, which keeps the equal ## names of different rows
    // apart. A row's open state therefore belongs to its position and label, not to the effect
    // that sits there.
    ImGui::PushID(int(i));
    // The row's origin and width are taken before any widget moves the cursor; the right-aligned
    // buttons and the drop rectangle are worked out from them.
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    const float row_x = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    if (!enabled) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    const bool open = ImGui::TreeNodeEx(label, ImGuiTreeNodeFlags_FramePadding);
    if (!enabled) ImGui::PopStyleColor();
    // Attaches to the tree node, the last item drawn, so it has to come before the buttons. The
    // flag stops a dragged row from opening the headers it hovers over. ImGui copies the payload,
    // so the address of a local is enough.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoHoldToOpenOthers)) {
      const int32_t index = int32_t(i);
      ImGui::SetDragDropPayload(kRowPayload, &index, sizeof index);
      ImGui::TextUnformatted(label);
      ImGui::EndDragDropSource();
    } else {
      ImGui::SetItemTooltip("Drag to reorder");
    }
    PushPostEffectFlatButtons();
    const float h = ImGui::GetFrameHeight();
    ImGui::SameLine();
    // Leaves room for two buttons of width h at the right edge: with a width of 400 and h of 20
    // the first starts 360 from the row's left. This relies on the zero spacing pushed above.
    ImGui::SetCursorPosX(row_x + width - 2 * h);
    if (ImGui::Button(IconId(enabled ? kIconEnabled : kIconDisabled, "##postfx_toggle").c_str(), ImVec2(h, 0))) {
      effect.flags ^= PostEffectFlag_Enabled;
      changed = true;
    }
    ImGui::SetItemTooltip("%s", enabled ? "Turn this effect off" : "Turn this effect on");
    ImGui::SameLine();
    if (ImGui::Button(IconId(kIconRemove, "##postfx_remove").c_str(), ImVec2(h, 0))) removed = int32_t(i);
    PopPostEffectFlatButtons();
    ImGui::SetItemTooltip("Remove this effect");
    // TreeNodeEx pushes onto the tree stack only when it returns true, so TreePop belongs inside
    // this branch.
    if (open) {
      ImGui::Dummy(ImVec2(0, 5));
      ImGui::PushItemWidth(150 * dpi);
      if (DrawPostEffectSettings(editor, &effect, int32_t(i), editor.selection.GetCurrentEffect())) changed = true;
      ImGui::PopItemWidth();
      ImGui::TreePop();
    }
    // The whole row takes a dragged row.
    const float half_spacing = ImGui::GetStyle().ItemSpacing.y / 2;
    // The bottom edge is the next row's start less the same half spacing that the next row takes
    // off its own top, so neighbouring rectangles meet without a gap. With a half spacing of 2 and
    // the next row starting at 130, this one ends at 128 and the next begins at 128.
    const ImRect rect(ImVec2(row_min.x, row_min.y - half_spacing),
                      ImVec2(row_min.x + width, ImGui::GetCursorScreenPos().y - half_spacing));
    if (ImGui::BeginDragDropTargetCustom(rect, ImGui::GetID("##postfx_row_drop"))) {
      // Accepting before delivery returns the payload while the mouse is still held, which lets
      // the insertion line follow the pointer. IsDelivery turns true on release, and the move is
      // recorded then.
      if (const ImGuiPayload *payload = ImGui::AcceptDragDropPayload(
              kRowPayload, ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
        int32_t source = 0;
        std::memcpy(&source, payload->Data, sizeof source);
        const float middle = (rect.Min.y + rect.Max.y) / 2;
        const bool above = ImGui::GetIO().MousePos.y < middle;
        // A destination is a gap between rows, counted with the dragged row still in place: the
        // upper half of row 2 gives gap 2, the lower half gap 3.
        const int32_t destination = above ? int32_t(i) : int32_t(i) + 1;
        // The gaps on both sides of the dragged row would leave it where it is. For row 2 these
        // are gaps 2 and 3, so neither draws a line nor records a move.
        if (destination != source && destination != source + 1) {
          const float y = above ? rect.Min.y : rect.Max.y;
          ImGui::GetWindowDrawList()->AddLine(ImVec2(rect.Min.x, y), ImVec2(rect.Max.x, y),
                                              ImGui::GetColorU32(ImGuiCol_DragDropTarget), 2 * dpi);
          if (payload->IsDelivery()) move_from = source, move_to = destination;
        }
      }
      ImGui::EndDragDropTarget();
    }
    ImGui::PopID();
  }
  if (stack.size > 0) ImGui::Dummy(ImVec2(0, 5));

  // Add button and menu.
  PushPostEffectFlatButtons();
  ImGui::BeginDisabled(stack.size >= kPostEffectStackLimit);
  // OpenPopup and the BeginPopup below must run at the same id level, here the child window
  // outside the rows' PushID, or their ids would not match.
  if (ImGui::Button(IconId(kIconAdd, "##add_postfx").c_str())) ImGui::OpenPopup("add_postfx");
  ImGui::EndDisabled();
  PopPostEffectFlatButtons();
  ImGui::SetItemTooltip("Add a post-fx to the end of the stack");
  if (ImGui::BeginPopup("add_postfx")) {
    // Each menu filters the whole catalogue, so entries keep catalogue order within a category.
    // The catalogue index doubles as the effect type handed to MakePostEffect.
    for (uint32_t category = 0; category < kPostEffectCategoryCount; ++category) {
      if (!ImGui::BeginMenu(PostEffectCategoryName(category), true)) continue;
      for (int32_t type = 0; type < kPostEffectTypeCount; ++type)
        if (kPostEffectCatalogue[type].category == category &&
            ImGui::MenuItem(kPostEffectCatalogue[type].label, nullptr, false, true))
          added = type;
      ImGui::EndMenu();
    }
    ImGui::EndPopup();
  }

  // One row action a frame.
  if (move_from >= 0) {
    if (MovePostEffectLayer(&stack, move_from, move_to)) changed = true;
  } else if (removed >= 0 && uint32_t(removed) < stack.size) {
    // Closes the gap by shifting later effects down: removing row 1 of 4 copies 2 to 1 and 3 to 2,
    // then the size drops to 3. The bound i + 1 keeps the read inside the stack.
    for (uint32_t i = uint32_t(removed); i + 1 < stack.size; ++i) stack[i] = stack[i + 1];
    --stack.size;
    changed = true;
  } else if (added >= 0 && stack.size < kPostEffectStackLimit) {
    if (PushPostEffect(&stack, MakePostEffect(added))) changed = true;
  }
  ImGui::EndChild();

  // Curve editor and history.
  const int32_t frames =
      profile->settings.export_frame_count > 0 ? profile->settings.export_frame_count : profile->settings.frames;
  if (DrawPostEffectCurveEditor(&editor, &stack, PostEffectExportTime(editor), frames)) changed = true;
  if (changed) editor.MarkLibraryChanged();
  // While a widget is held, as in a slider drag, no step is pushed, so the whole drag ends up as
  // one undo step. The call is made on idle frames whether or not something changed.
  if (!ImGui::IsAnyItemActive()) PushPostEffectHistory(&history, &stack);
  ImGui::EndPopup();
}

}  // namespace emb_editor
