// The shared custom widgets: alignment, group panels, the icon header, the
// remembered slider and the angle slider with its dials.
#include "ui/widgets.h"

#include <cmath>
#include <cstdarg>

#include "emberloom/math.h"
#include "imgui_internal.h"

namespace emb_editor {

namespace {

// Draws the editor's shared controls straight on the toolkit's window state: aligned items, framed
// group panels, an icon header and an angle drag with a dial. The panel pairs run through
// BeginPanel and EndPanel, which open and close four nested groups and shift the window's extents
// by amounts that must cancel. The header adds its flags and hands over to IconTreeNodeBehavior,
// which reserves space, handles input, stores the open state and then draws. AngleSlider edits a
// copy in degrees, lays DrawDial over the finished frame and converts back to radians.
constexpr float kRadiansToDegrees = 360.0f / emb_two_pi;
constexpr float kDegreesToRadians = emb_two_pi / 360.0f;

// Zero until a slider has been remembered. The id outlives the drag: the next remembered slider
// replaces it, but a release does not clear it.
ImGuiID g_remembered_slider = 0;

// The panel unit: the frame height with no frame padding (the font size).
float PanelUnit() { return ImGui::GetFrameHeight(); }

// Leaves two style variables pushed, so each call needs a PopStyleVar(2). PanelUnit depends on
// this zero padding, which is why both panel functions push before they measure.
void PushPanelSpacing() {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
}

void BeginPanel(ImVec2 size, bool titled, const char *format, va_list args) {
  ImGui::BeginGroup();
  PushPanelSpacing();
  const float u = PanelUnit();
  ImGui::BeginGroup();
  const float w = size.x >= 0 ? size.x : ImGui::GetContentRegionAvail().x;
  // The zero-height dummy gives the frame group its least width, so a panel with narrow content
  // still spans w.
  ImGui::Dummy(ImVec2(w, 0));
  ImGui::Dummy(ImVec2(0.75f * u, 0));
  ImGui::SameLine(0, 0);
  ImGui::BeginGroup();
  // Indents the title a little more than the content, which starts again at the inner group's left
  // edge. With u = 20 the title begins at 17 and the content at 15.
  ImGui::Dummy(ImVec2(0.1f * u, 0));
  ImGui::SameLine(0, 0);
  if (titled) {
    ImGui::TextV(format, args);
    ImGui::SameLine(0, 0);
    ImGui::Dummy(ImVec2(0, u));
  } else {
    ImGui::Dummy(ImVec2(0, 0.5f * u));
  }
  ImGui::BeginGroup();
  // The caller's own padding and spacing come back for the content; EndPanel pushes the zeros
  // again for the closing layout.
  ImGui::PopStyleVar(2);
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  // Narrows the window's extents so that items filling the available width stop before the right
  // border. With u = 16 each rectangle loses 8 and the size loses 16. EndPanel adds the same
  // amounts back, so the font size must be equal at both calls.
  window->ContentRegionRect.Max.x -= 0.5f * u;
  window->WorkRect.Max.x -= 0.5f * u;
  window->InnerRect.Max.x -= 0.5f * u;
  window->Size.x -= u;
  ImGui::PushItemWidth(w - u);
}

void EndPanel(bool titled) {
  ImGui::PopItemWidth();
  PushPanelSpacing();
  const float u = PanelUnit();
  ImGui::EndGroup();  // content
  ImGui::EndGroup();  // inner
  ImGui::SameLine(0, 0);
  // The right and bottom margins go in before the frame group closes, so that the border encloses
  // them.
  ImGui::Dummy(ImVec2(0.5f * u, 0));
  ImGui::Dummy(ImVec2(0, 0.5f * u));
  ImGui::EndGroup();  // frame
  // The frame group is the last item at this point; its rectangle has to be read before another
  // item is submitted.
  ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  min.x += u / 8;
  max.x -= u / 8;
  // With u = 16 the border is inset by 2 at the sides, and a titled panel's top edge drops by 8,
  // to the middle of the title line.
  if (titled) min.y += 0.5f * u;
  ImGui::GetWindowDrawList()->AddRect(min, max, ImGui::GetColorU32(ImVec4(1, 1, 1, 0.1f)), u / 8, 0, 1.0f);
  ImGui::PopStyleVar(2);
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  window->ContentRegionRect.Max.x += 0.5f * u;
  window->WorkRect.Max.x += 0.5f * u;
  window->InnerRect.Max.x += 0.5f * u;
  window->Size.x += u;
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::EndGroup();  // outer
}

// The dial sits in the square at the frame's right end. It adds no item of its own, so layout and
// the last item's data stay those of the slider.
void DrawDial(const ImRect &frame, float v, float time_step, int32_t dial, float offset, float *phase) {
  if (dial == kDialNone || (dial == kDialSpin && !phase)) return;
  ImDrawList *draw = ImGui::GetWindowDrawList();
  const float h = frame.GetHeight();
  const ImVec2 c(frame.Max.x - h * 0.5f, frame.Max.y - h * 0.5f);
  const ImU32 disc = IM_COL32(255, 255, 255, 128);
  if (dial == kDialDirection) {
    draw->AddCircleFilled(c, 0.3f * h, disc);
    // Zero points up and positive angles turn clockwise, since y grows downwards: v = pi/2 ends
    // the line straight to the right of the centre.
    draw->AddLine(c, ImVec2(c.x + std::sin(v) * 0.3f * h, c.y - std::cos(v) * 0.3f * h), IM_COL32_WHITE, 1.0f);
  } else if (dial == kDialSpread) {
    // The extra 5 degrees on each side keep the arc visible at zero: a spread of 0 draws 10
    // degrees, one of 90 draws 100. Arcs are measured from the positive x axis, so the quarter
    // turn taken off below centres the arc at the top when offset is 0.
    const float a = 5.0f * kDegreesToRadians + v * 0.5f;
    draw->PathArcTo(c, 0.3f * h - 2, offset - emb_pi * 0.5f - a, offset - emb_pi * 0.5f + a, 10);
    draw->PathStroke(IM_COL32(255, 255, 255, 200), 0, 4.0f);
  } else if (dial == kDialSpin) {
    *phase += time_step * v;
    draw->AddCircleFilled(c, 0.3f * h, disc);
    // The hand follows the accumulated phase, not the angle itself, so it turns at a rate of v.
    // The caller has to keep the phase between frames.
    draw->AddLine(c, ImVec2(c.x + std::sin(*phase) * 0.2f * h, c.y - std::cos(*phase) * 0.2f * h),
                  IM_COL32(255, 255, 200, 255), 1.0f);
  }
}

}  // namespace

void AlignForWidth(float width, float alignment) {
  // With 200 free, a width of 50 and an alignment of 0.5 the cursor moves by 75. An item wider
  // than the space gives a negative offset and stays where it is.
  const float offset = (ImGui::GetContentRegionAvail().x - width) * alignment;
  if (offset > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + offset);
}

void BeginGroupPanel(ImVec2 size) {
  // The empty list just fills the parameter: the untitled branch of BeginPanel reads neither it
  // nor the null format.
  va_list none{};
  BeginPanel(size, false, nullptr, none);
}

void EndGroupPanel() { EndPanel(false); }

void BeginGroupPanelTitled(ImVec2 size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  BeginPanel(size, true, format, args);
  va_end(args);
}

void EndGroupPanelTitled() { EndPanel(true); }

bool IconCollapsingHeader(const char *label, ImGuiTreeNodeFlags flags, const char *icon) {
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiID id = window->GetID(label);
  // NoTreePushOnOpen means an open header pushes no id, so callers must not answer it with
  // TreePop.
  return IconTreeNodeBehavior(
      id, flags | ImGuiTreeNodeFlags_Framed | ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_NoAutoOpenOnLog,
      icon, label, nullptr);
}

// The toolkit's framed tree node, with the icon drawn where the arrow goes.
bool IconTreeNodeBehavior(ImGuiID id, ImGuiTreeNodeFlags flags, const char *icon, const char *label,
                          const char *label_end) {
  using namespace ImGui;
  ImGuiWindow *window = GetCurrentWindow();
  if (window->SkipItems) return false;
  ImGuiContext &g = *GImGui;
  const ImGuiStyle &style = g.Style;
  const ImVec2 padding = style.FramePadding;
  if (!label_end) label_end = FindRenderedTextEnd(label);
  const ImVec2 label_size = CalcTextSize(label, label_end, false);
  // Room for the icon and the gaps around it. With a font size of 13 and a padding of 4 the label
  // starts 25 right of the cursor and the icon 4.
  const float text_offset_x = g.FontSize + padding.x * 3;
  const float text_offset_y = ImMax(padding.y, window->DC.CurrLineTextBaseOffset);
  const float text_width = g.FontSize + label_size.x + padding.x * 2;
  const float frame_height =
      ImMax(ImMin(window->DC.CurrLineSize.y, g.FontSize + style.FramePadding.y * 2), label_size.y + padding.y * 2);
  ImRect frame_bb;
  frame_bb.Min.x = (flags & ImGuiTreeNodeFlags_SpanFullWidth) ? window->WorkRect.Min.x : window->DC.CursorPos.x;
  frame_bb.Min.y = window->DC.CursorPos.y;
  frame_bb.Max.x = window->WorkRect.Max.x;
  frame_bb.Max.y = window->DC.CursorPos.y + frame_height;
  const float outer_extend = IM_TRUNC(window->WindowPadding.x * 0.5f);
  frame_bb.Min.x -= outer_extend;
  frame_bb.Max.x += outer_extend;

  // Has to be taken before ItemSize, which moves the cursor on. ItemSize is given the text's
  // width, not the frame's, so the full-width frame does not widen the content.
  ImVec2 text_pos(window->DC.CursorPos.x + text_offset_x, window->DC.CursorPos.y + text_offset_y);
  ItemSize(ImVec2(text_width, frame_height), padding.y);
  const ImRect interact_bb = frame_bb;
  const ImGuiID storage_id =
      (g.NextItemData.HasFlags & ImGuiNextItemDataFlags_HasStorageID) ? g.NextItemData.StorageId : id;
  // The pending open state and storage id must be read before ItemAdd, which clears the data set
  // for the next item.
  bool is_open = TreeNodeUpdateNextOpen(storage_id, flags);
  const bool is_visible = ItemAdd(interact_bb, id);
  g.LastItemData.StatusFlags |= ImGuiItemStatusFlags_HasDisplayRect;
  g.LastItemData.DisplayRect = frame_bb;
  const bool is_leaf = (flags & ImGuiTreeNodeFlags_Leaf) != 0;
  // A clipped node still reports its state, and still pushes its id when open, so the caller's
  // children and TreePop stay balanced.
  if (!is_visible) {
    if (is_open && !(flags & ImGuiTreeNodeFlags_NoTreePushOnOpen)) TreePushOverrideID(id);
    return is_open;
  }

  ImGuiButtonFlags button_flags = ImGuiButtonFlags_None;
  if ((flags & ImGuiTreeNodeFlags_AllowOverlap) || (g.LastItemData.ItemFlags & ImGuiItemFlags_AllowOverlap))
    button_flags |= ImGuiButtonFlags_AllowOverlap;
  if (!is_leaf) button_flags |= ImGuiButtonFlags_PressedOnDragDropHold;
  const float arrow_x1 = (text_pos.x - text_offset_x) - style.TouchExtraPadding.x;
  const float arrow_x2 = (text_pos.x - text_offset_x) + (g.FontSize + padding.x * 2.0f) + style.TouchExtraPadding.x;
  const bool over_arrow = g.IO.MousePos.x >= arrow_x1 && g.IO.MousePos.x < arrow_x2;
  // A press on the icon acts at once, elsewhere on release. With font size 13, padding 4 and no
  // touch padding the icon's area is the first 21 pixels from the cursor.
  if (over_arrow)
    button_flags |= ImGuiButtonFlags_PressedOnClick;
  else if (flags & ImGuiTreeNodeFlags_OpenOnDoubleClick)
    button_flags |= ImGuiButtonFlags_PressedOnClickRelease | ImGuiButtonFlags_PressedOnDoubleClick;
  else
    button_flags |= ImGuiButtonFlags_PressedOnClickRelease;
  if (flags & ImGuiTreeNodeFlags_NoNavFocus) button_flags |= ImGuiButtonFlags_NoNavFocus;
  if (window != g.HoveredWindow || !over_arrow) button_flags |= ImGuiButtonFlags_NoKeyModsAllowed;

  bool hovered = false, held = false;
  bool pressed = ButtonBehavior(interact_bb, id, &hovered, &held, button_flags);
  if (!is_leaf) {
    bool toggled = false;
    // A press made by holding a dragged payload over the node is kept apart: it can open a closed
    // node but does not close an open one.
    if (pressed && g.DragDropHoldJustPressedId != id) {
      if ((flags & ImGuiTreeNodeFlags_OpenOnMask_) == 0 || g.NavActivateId == id) toggled = true;
      if (flags & ImGuiTreeNodeFlags_OpenOnArrow) toggled |= over_arrow && !g.NavHighlightItemUnderNav;
      if ((flags & ImGuiTreeNodeFlags_OpenOnDoubleClick) && g.IO.MouseClickedCount[0] == 2) toggled = true;
    } else if (pressed && g.DragDropHoldJustPressedId == id && !is_open) {
      toggled = true;
    }
    // Left closes and right opens the focused node. Cancelling the move request stops the same key
    // press from also moving the focus.
    if (g.NavId == id && g.NavMoveDir == ImGuiDir_Left && is_open) {
      toggled = true;
      NavClearPreferredPosForAxis(ImGuiAxis_X);
      NavMoveRequestCancel();
    }
    if (g.NavId == id && g.NavMoveDir == ImGuiDir_Right && !is_open) {
      toggled = true;
      NavClearPreferredPosForAxis(ImGuiAxis_X);
      NavMoveRequestCancel();
    }
    if (toggled) {
      is_open = !is_open;
      // Written under the id the state was read from, so an overridden storage id is honoured on
      // the next frame too.
      window->DC.StateStorage->SetInt(storage_id, is_open);
      g.LastItemData.StatusFlags |= ImGuiItemStatusFlags_ToggledOpen;
    }
  }

  const ImU32 text_col = GetColorU32(ImGuiCol_Text);
  const ImU32 bg_col = GetColorU32((held && hovered) ? ImGuiCol_HeaderActive
                                   : hovered         ? ImGuiCol_HeaderHovered
                                                     : ImGuiCol_Header);
  RenderFrame(frame_bb.Min, frame_bb.Max, bg_col, true, style.FrameRounding);
  RenderNavCursor(frame_bb, id, ImGuiNavRenderCursorFlags_Compact);
  if (flags & ImGuiTreeNodeFlags_Bullet) {
    RenderBullet(window->DrawList, ImVec2(text_pos.x - text_offset_x * 0.60f, text_pos.y + g.FontSize * 0.5f),
                 text_col);
  } else if (!is_leaf) {
    // The icon, the same open or closed, where the arrow would be.
    const char *icon_text = icon ? icon : "";
    RenderText(ImVec2(text_pos.x - text_offset_x + padding.x, text_pos.y), icon_text, nullptr, true);
  } else {
    // A leaf shows no icon, so its label moves back to where the icon would start.
    text_pos.x -= text_offset_x - padding.x;
  }
  // Done after the frame is drawn, so this shortens the label's clip and not the background.
  if (flags & ImGuiTreeNodeFlags_ClipLabelForTrailingButton) frame_bb.Max.x -= g.FontSize + style.FramePadding.x;
  if (g.LogEnabled) LogSetNextTextDecoration("###", "###");
  RenderTextClipped(text_pos, frame_bb.Max, label, label_end, &label_size);
  if (is_open && !(flags & ImGuiTreeNodeFlags_NoTreePushOnOpen)) TreePushOverrideID(id);
  return is_open;
}

void RememberActiveSlider() {
  const ImGuiID id = ImGui::GetItemID();
  // Items without an id report 0, and so does the active id when nothing is active; the zero test
  // keeps those two from matching.
  if (id != 0 && id == ImGui::GetActiveID()) g_remembered_slider = id;
}

ImGuiID GetRememberedActiveSlider() { return g_remembered_slider; }

bool AngleSlider(const char *label, float *value, float time_step, float speed, float minimum, float maximum,
                 const char *format, int32_t dial, float offset, float *phase) {
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const float before = *value;
  float degrees = before * kRadiansToDegrees;
  // Read before the drag, which uses up a width set for the next item.
  const float frame_width = ImGui::CalcItemWidth();
  // Without the clamp-on-input flag a typed value is kept as typed, while a
  // drag stays within the range. A click released without a drag types too.
  ImGuiIO &io = ImGui::GetIO();
  const bool click_to_type = io.ConfigDragClickToInputText;
  // The setting is global to the toolkit, so it is put back right after the drag to leave other
  // widgets unaffected.
  io.ConfigDragClickToInputText = true;
  const bool changed = ImGui::DragScalar(label, ImGuiDataType_Float, &degrees, speed, &minimum, &maximum,
                                         format ? format : "%.0f deg", ImGuiSliderFlags_None);
  io.ConfigDragClickToInputText = click_to_type;
  const ImVec2 item_min = ImGui::GetItemRectMin();
  // The item's rectangle also covers the label on the right. Rebuilding it from the frame's width
  // keeps the dial inside the frame.
  const ImRect frame(item_min, ImVec2(item_min.x + frame_width, item_min.y + ImGui::GetFrameHeight()));
  // The dial shows the angle as it was before this frame's edit.
  DrawDial(frame, before, time_step, dial, offset, phase);
  *value = degrees * kDegreesToRadians;
  return changed;
}

}  // namespace emb_editor
