// The colour picker of the gradient editor: the toolkit's picker (its
// layout, ids, options popup, previews, text inputs and drawing) extended by
// the gradient's interpolation mode. In HSL mode the square and the triangle
// pick hue, saturation and lightness; in OKLCH mode a chroma row follows the
// mode combo, drawn over the colours it spans.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graph_editors/graph_editors.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// Runs and draws one colour picker in a single pass per frame. The caller's colour is turned into
// a hue, saturation and value (or lightness) triple, the mouse edits that triple, and a pick is
// converted back into the colour before the number fields may edit it directly. The triple is then
// refreshed, so that the drawing further down shows this frame's edits. Last come the mode combo
// and, in OKLCH mode, the chroma row, which changes the colour itself. Hue and saturation that RGB
// cannot hold survive between frames in the toolkit's colour-edit memory, shared with its own
// editors.
const char *const kModes[4] = {"Linear sRGB", "OKLCH", "HSL", "Linear RGB"};
// These are positions in kModes, which the combo writes to the caller's mode, so reordering the
// names means changing them too.
constexpr int32_t kModeOklch = 1, kModeHsl = 2;

// RGB to the picker's (hue, saturation, third) triple and back: HSL in HSL
// mode, the toolkit's HSV otherwise.
void ToTriple(bool hsl, float r, float g, float b, float *h, float *s, float *t) {
  // The third value differs between the two models: pure red is (0, 1, 0.5) in HSL and (0, 1, 1)
  // in HSV. A triple must therefore go back through FromTriple with the same flag it was made
  // with.
  if (hsl)
    RgbToHsl(r, g, b, h, s, t);
  else
    ImGui::ColorConvertRGBtoHSV(r, g, b, *h, *s, *t);
}

void FromTriple(bool hsl, float h, float s, float t, float *r, float *g, float *b) {
  if (hsl)
    HslToRgb(h, s, t, r, g, b);
  else
    ImGui::ColorConvertHSVtoRGB(h, s, t, *r, *g, *b);
}

// The toolkit's colour-edit memory restores a hue (and saturation) that a
// round trip through RGB lost, while it still belongs to this picker and
// this colour.
bool SavedFor(const float *col) {
  // Alpha is packed as 0 here and where the colour is saved, so changing the alpha does not drop
  // the memory. Comparing packed colours also means a match to 8 bits per channel is enough.
  const ImGuiContext &g = *GImGui;
  return g.ColorEditSavedID == g.ColorEditCurrentID &&
         g.ColorEditSavedColor == ImGui::ColorConvertFloat4ToU32(ImVec4(col[0], col[1], col[2], 0));
}

// Takes the saved hue outright, not only when the hue is undefined, so rounding on the way through
// RGB cannot make it wander while the square is dragged.
void RestoreHue(const float *col, float *h) {
  if (SavedFor(col)) *h = GImGui->ColorEditSavedHue;
}

// Example: a pick of (0.6, 0.8, 0) is stored as black, which converts back to (0, 0, 0); the
// memory then returns hue 0.6 and saturation 0.8. A saved hue of 1 is restored too, since it comes
// back from RGB as 0 and the marker would jump from the bottom of the hue bar to the top.
void RestoreHueSaturation(const float *col, float *h, float *s, float *t) {
  if (!SavedFor(col)) return;
  const ImGuiContext &g = *GImGui;
  // No saturation: the hue is undefined; hue 1 wraps to 0.
  if (*s == 0.0f || (*h == 0.0f && g.ColorEditSavedHue == 1)) *h = g.ColorEditSavedHue;
  // No value or lightness: the saturation is undefined.
  if (*t == 0.0f) *s = g.ColorEditSavedSat;
}

// Each arrow is drawn twice, a larger black one and then a white one over it, which leaves a dark
// outline that shows on any bar colour.
void ArrowsBesideBar(ImDrawList *draw, ImVec2 pos, ImVec2 half, float bar_width, float alpha) {
  const ImU32 a8 = ImU32(IM_F32_TO_INT8_SAT(alpha));
  ImGui::RenderArrowPointingAt(draw, ImVec2(pos.x + half.x + 1, pos.y), ImVec2(half.x + 2, half.y + 1), ImGuiDir_Right,
                               IM_COL32(0, 0, 0, a8));
  ImGui::RenderArrowPointingAt(draw, ImVec2(pos.x + half.x, pos.y), half, ImGuiDir_Right, IM_COL32(255, 255, 255, a8));
  ImGui::RenderArrowPointingAt(draw, ImVec2(pos.x + bar_width - half.x - 1, pos.y), ImVec2(half.x + 2, half.y + 1),
                               ImGuiDir_Left, IM_COL32(0, 0, 0, a8));
  ImGui::RenderArrowPointingAt(draw, ImVec2(pos.x + bar_width - half.x, pos.y), half, ImGuiDir_Left,
                               IM_COL32(255, 255, 255, a8));
}

// The chroma row of OKLCH mode under the combo, `width` wide; true when the
// slider changed the colour.
bool ChromaRow(float *col, float width) {
  const ImGuiStyle &style = ImGui::GetStyle();
  float L, a, b;
  RgbToOklab(col[0], col[1], col[2], &L, &a, &b);
  // In Oklab, chroma is the length of (a, b) and hue its angle: a = 0.03 and b = 0.04 give a
  // chroma of 0.05. The slider changes only the length; lightness and hue are held.
  float c = std::sqrt(a * a + b * b);
  const float h = std::atan2(b, a);
  const float k = MaxOklchChroma(L, h);
  // The label is formatted before the slider because its width is taken off the row. During a drag
  // it therefore shows the chroma the row had when the frame began.
  char text[32];
  std::snprintf(text, sizeof text, "Chroma: %.3f", c);
  ImGui::PushItemWidth(width - (style.ItemInnerSpacing.x + ImGui::CalcTextSize(text).x));
  bool changed = false;
  // The empty format keeps the slider from printing a value of its own. Only the three colour
  // channels are written back; alpha stays as it is.
  if (ImGui::SliderFloat("##oklch_chroma", &c, 0, k, "", 0)) {
    OklabToRgb(L, c * std::cos(h), c * std::sin(h), &col[0], &col[1], &col[2]);
    changed = true;
  }
  RememberActiveSlider();
  // The slider's frame shows the chroma range at this lightness and hue,
  // with a grab of its own over it.
  const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // The two ends are chroma 0, a grey of the same lightness, and the largest chroma k. What lies
  // between is a plain blend of these corner colours, not a colour worked out for each chroma.
  float lo[3], hi[3];
  OklabToRgb(L, 0, 0, &lo[0], &lo[1], &lo[2]);
  OklabToRgb(L, k * std::cos(h), k * std::sin(h), &hi[0], &hi[1], &hi[2]);
  const ImU32 left = ImGui::GetColorU32(ImVec4(lo[0], lo[1], lo[2], style.Alpha));
  const ImU32 right = ImGui::GetColorU32(ImVec4(hi[0], hi[1], hi[2], style.Alpha));
  ImDrawList *draw = ImGui::GetWindowDrawList();
  draw->AddRectFilledMultiColor(r.Min, r.Max, left, right, right, left);
  // Near black and white the range shrinks towards nothing, so the division is skipped there and
  // the grab rests at the left.
  const float f = k > 0.0001f ? c / k : 0;
  const float g = std::max(style.GrabMinSize, r.GetHeight() * 0.5f);
  float x = r.Min.x + (r.Max.x - r.Min.x) * f - g / 2;
  // Keeps the grab two pixels inside the frame. In a frame too narrow for it the outer max wins,
  // so the grab stays at the left edge.
  x = std::max(std::min(x, r.Max.x - g - 2), r.Min.x + 2);
  draw->AddRectFilled(ImVec2(x, r.Min.y + 2), ImVec2(x + g, r.Max.y - 2),
                      ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab),
                      style.GrabRounding);
  ImGui::PopItemWidth();
  ImGui::SameLine(0, style.ItemInnerSpacing.x);
  ImGui::Text("%s", text);
  return changed;
}

}  // namespace

// The mode is read straight away and must not be null; ref_col may be, and then there is no
// "Original" swatch. A result of true means the colour differs from what came in; a new mode alone
// returns false.
bool ColorPicker(const char *label, float col[4], ImGuiColorEditFlags flags, int32_t *mode, const float *ref_col) {
  using namespace ImGui;
  ImGuiContext &g = *GImGui;
  ImGuiWindow *window = GetCurrentWindow();
  // Leaves before anything is pushed, so there is no id, group or item flag to undo.
  if (window->SkipItems) return false;
  ImDrawList *draw_list = window->DrawList;
  ImGuiStyle &style = g.Style;
  ImGuiIO &io = g.IO;
  // Fixed for the whole call, so that every conversion in this frame agrees. A mode chosen in the
  // combo below changes the triple from the next frame on.
  const bool hsl = *mode == kModeHsl;

  const float width = CalcItemWidth();
  // Read before ClearFlags, which drops the read-only request made for the next item.
  const bool is_readonly = ((g.NextItemData.ItemFlags | g.CurrentItemFlags) & ImGuiItemFlags_ReadOnly) != 0;
  g.NextItemData.ClearFlags();

  PushID(label);
  // Claims the edit id only when no enclosing colour edit holds one. The saved hue is tied to this
  // id, and whoever claimed it sets it back to 0 at the end.
  const bool set_current_color_edit_id = (g.ColorEditCurrentID == 0);
  if (set_current_color_edit_id) g.ColorEditCurrentID = window->IDStack.back();
  BeginGroup();

  if (!(flags & ImGuiColorEditFlags_NoSidePreview)) flags |= ImGuiColorEditFlags_NoSmallPreview;
  if (!(flags & ImGuiColorEditFlags_NoOptions)) ColorPickerOptionsPopup(col, flags);
  // The options the user chose in the options popup, else the defaults.
  if (!(flags & ImGuiColorEditFlags_PickerMask_))
    flags |= ((g.ColorEditOptions & ImGuiColorEditFlags_PickerMask_) ? g.ColorEditOptions
                                                                     : ImGuiColorEditFlags_DefaultOptions_) &
             ImGuiColorEditFlags_PickerMask_;
  if (!(flags & ImGuiColorEditFlags_InputMask_))
    flags |= ((g.ColorEditOptions & ImGuiColorEditFlags_InputMask_) ? g.ColorEditOptions
                                                                    : ImGuiColorEditFlags_DefaultOptions_) &
             ImGuiColorEditFlags_InputMask_;
  // The defaults filled in above must leave exactly one picker shape and one input format; the
  // code below picks its branches by testing these bits one at a time.
  IM_ASSERT(ImIsPowerOfTwo(flags & ImGuiColorEditFlags_PickerMask_));
  IM_ASSERT(ImIsPowerOfTwo(flags & ImGuiColorEditFlags_InputMask_));
  if (!(flags & ImGuiColorEditFlags_NoOptions)) flags |= (g.ColorEditOptions & ImGuiColorEditFlags_AlphaBar);

  const int components = (flags & ImGuiColorEditFlags_NoAlpha) ? 3 : 4;
  const bool alpha_bar = (flags & ImGuiColorEditFlags_AlphaBar) && !(flags & ImGuiColorEditFlags_NoAlpha);
  const ImVec2 picker_pos = window->DC.CursorPos;
  const float square_sz = GetFrameHeight();
  const float bars_width = square_sz;
  // What is left of the width after the bars and their gaps. With a width of 300, bars of 20 and a
  // spacing of 4, the alpha bar leaves 252: the bars then start at 256 and 280, and the second
  // ends at 300. In a very narrow layout the size stays at one bar width.
  const float sv_picker_size =
      ImMax(bars_width * 1, width - (alpha_bar ? 2 : 1) * (bars_width + style.ItemInnerSpacing.x));
  const float bar0_pos_x = picker_pos.x + sv_picker_size + style.ItemInnerSpacing.x;
  const float bar1_pos_x = bar0_pos_x + bars_width + style.ItemInnerSpacing.x;
  const float bars_triangles_half_sz = IM_TRUNC(bars_width * 0.20f);

  float backup_initial_col[4];
  // Copies only the components in use. The comparison at the end must use the same count, since
  // with three components the fourth is never set.
  std::memcpy(backup_initial_col, col, size_t(components) * sizeof(float));

  const float wheel_thickness = sv_picker_size * 0.08f;
  const float wheel_r_outer = sv_picker_size * 0.50f;
  // For a picker size of 250 the ring is 20 thick and runs from radius 105 to 125.
  const float wheel_r_inner = wheel_r_outer - wheel_thickness;
  const ImVec2 wheel_center(picker_pos.x + (sv_picker_size + bars_width) * 0.5f, picker_pos.y + sv_picker_size * 0.5f);

  // The triangle is drawn rotated to the hue; its corners stay unrotated for
  // the picking.
  const float triangle_r = wheel_r_inner - float(int(sv_picker_size * 0.027f));
  // The corners lie at 0, -120 and +120 degrees on one circle (-0.5 and 0.866025 are the cosine
  // and sine of 120 degrees), so the triangle has equal sides.
  const ImVec2 triangle_pa = ImVec2(triangle_r, 0.0f);  // hue
  const ImVec2 triangle_pb = ImVec2(triangle_r * -0.5f, triangle_r * -0.866025f);  // black
  const ImVec2 triangle_pc = ImVec2(triangle_r * -0.5f, triangle_r * +0.866025f);  // white

  // H, S and V (or L in HSL mode).
  float H = col[0], S = col[1], V = col[2];
  float R = col[0], G = col[1], B = col[2];
  if (flags & ImGuiColorEditFlags_InputRGB) {
    ToTriple(hsl, R, G, B, &H, &S, &V);
    // The triple is made anew from the colour each frame. Without this step a colour dragged to
    // grey or black would lose its hue one frame later.
    RestoreHueSaturation(col, &H, &S, &V);
  } else if (flags & ImGuiColorEditFlags_InputHSV) {
    ColorConvertHSVtoRGB(H, S, V, R, G, B);
  }

  bool value_changed = false, value_changed_h = false, value_changed_sv = false;

  PushItemFlag(ImGuiItemFlags_NoNav, true);
  if (flags & ImGuiColorEditFlags_PickerHueWheel) {
    InvisibleButton("hsv", ImVec2(sv_picker_size + style.ItemInnerSpacing.x + bars_width, sv_picker_size));
    if (IsItemActive() && !is_readonly) {
      // The place where the button went down decides between ring and triangle for the whole drag,
      // so a hue drag goes on when the pointer leaves the ring.
      const ImVec2 initial_off = g.IO.MouseClickedPos[0] - wheel_center;
      const ImVec2 current_off = g.IO.MousePos - wheel_center;
      const float initial_dist2 = ImLengthSqr(initial_off);
      // Squared distances are compared, with a margin of one pixel on both sides of the ring.
      if (initial_dist2 >= (wheel_r_inner - 1) * (wheel_r_inner - 1) &&
          initial_dist2 <= (wheel_r_outer + 1) * (wheel_r_outer + 1)) {
        // The angle becomes a fraction of a turn between -0.5 and 0.5, and negative ones move up
        // by 1. Screen y grows downwards, so straight up is -0.25 and becomes hue 0.75.
        H = ImAtan2(current_off.y, current_off.x) / IM_PI * 0.5f;
        if (H < 0.0f) H += 1.0f;
        value_changed = value_changed_h = true;
      }
      // Turning the mouse offsets back by the hue lets them be tested against the unrotated
      // corners.
      const float cos_hue_angle = ImCos(-H * 2.0f * IM_PI);
      const float sin_hue_angle = ImSin(-H * 2.0f * IM_PI);
      if (ImTriangleContainsPoint(triangle_pa, triangle_pb, triangle_pc,
                                  ImRotate(initial_off, cos_hue_angle, sin_hue_angle))) {
        ImVec2 current_off_unrotated = ImRotate(current_off, cos_hue_angle, sin_hue_angle);
        // A drag that began in the triangle may leave it; the pick then follows the nearest point
        // of the triangle.
        if (!ImTriangleContainsPoint(triangle_pa, triangle_pb, triangle_pc, current_off_unrotated))
          current_off_unrotated = ImTriangleClosestPoint(triangle_pa, triangle_pb, triangle_pc, current_off_unrotated);
        float uu, vv, ww;
        // The three weights add up to 1: uu belongs to the hue corner, vv to black and ww to
        // white.
        ImTriangleBarycentricCoords(triangle_pa, triangle_pb, triangle_pc, current_off_unrotated, uu, vv, ww);
        if (hsl) {
          // The hue corner is full saturation at half lightness, the white
          // corner lightness 1, the black corner 0.
          V = ImClamp(uu / 2 + ww, 0.0001f, 0.9999f);
          // The largest chroma possible at this lightness. Weights of 0.2 for hue and 0.7 for
          // white give lightness 0.8, a limit of 0.4 and so saturation 0.5. At the two ends the
          // limit is almost 0, and the test avoids dividing by it.
          const float chroma = 1 - std::fabs(2 * V - 1);
          S = chroma > 0.0001f ? ImClamp(uu / chroma, 0.0001f, 1.0f) : 0.0f;
        } else {
          // With weights 0.4 hue, 0.2 black and 0.4 white, the value is 0.8 and the saturation 0.4
          // / 0.8 = 0.5. The lower clamp on the value also keeps the next division away from zero.
          V = ImClamp(1.0f - vv, 0.0001f, 1.0f);
          S = ImClamp(uu / V, 0.0001f, 1.0f);
        }
        value_changed = value_changed_sv = true;
      }
    }
    // "context" is the id under which the toolkit's options popup, called above, looks for its
    // open state, so both calls must stay in the same id scope.
    if (!(flags & ImGuiColorEditFlags_NoOptions)) OpenPopupOnItemClick("context", ImGuiPopupFlags_MouseButtonRight);
  } else if (flags & ImGuiColorEditFlags_PickerHueBar) {
    // The square: saturation across, value (or lightness) up.
    InvisibleButton("sv", ImVec2(sv_picker_size, sv_picker_size));
    if (IsItemActive() && !is_readonly) {
      // Dividing by the size less one lets the last pixel reach exactly 1: in a square 201 wide,
      // offset 200 gives 200 / 200.
      S = ImSaturate((io.MousePos.x - picker_pos.x) / (sv_picker_size - 1));
      V = 1.0f - ImSaturate((io.MousePos.y - picker_pos.y) / (sv_picker_size - 1));
      RestoreHue(col, &H);
      value_changed = value_changed_sv = true;
    }
    if (!(flags & ImGuiColorEditFlags_NoOptions)) OpenPopupOnItemClick("context", ImGuiPopupFlags_MouseButtonRight);

    SetCursorScreenPos(ImVec2(bar0_pos_x, picker_pos.y));
    InvisibleButton("hue", ImVec2(bars_width, sv_picker_size));
    if (IsItemActive() && !is_readonly) {
      H = ImSaturate((io.MousePos.y - picker_pos.y) / (sv_picker_size - 1));
      value_changed = value_changed_h = true;
    }
  }

  if (alpha_bar) {
    SetCursorScreenPos(ImVec2(bar1_pos_x, picker_pos.y));
    InvisibleButton("alpha", ImVec2(bars_width, sv_picker_size));
    if (IsItemActive()) {
      // Full opacity is at the top. Only value_changed is set, because alpha is no part of the
      // triple and the colour channels need no conversion.
      col[3] = 1.0f - ImSaturate((io.MousePos.y - picker_pos.y) / (sv_picker_size - 1));
      value_changed = true;
    }
  }
  PopItemFlag();

  if (!(flags & ImGuiColorEditFlags_NoSidePreview)) {
    SameLine(0, style.ItemInnerSpacing.x);
    BeginGroup();
  }
  if (!(flags & ImGuiColorEditFlags_NoLabel)) {
    const char *label_display_end = FindRenderedTextEnd(label);
    // A label such as "##x" has no visible part; both pointers are then equal and no text is laid
    // out.
    if (label != label_display_end) {
      if ((flags & ImGuiColorEditFlags_NoSidePreview)) SameLine(0, style.ItemInnerSpacing.x);
      TextEx(label, label_display_end);
    }
  }
  if (!(flags & ImGuiColorEditFlags_NoSidePreview)) {
    PushItemFlag(ImGuiItemFlags_NoNavDefaultFocus, true);
    const ImVec4 col_v4(col[0], col[1], col[2], (flags & ImGuiColorEditFlags_NoAlpha) ? 1.0f : col[3]);
    if ((flags & ImGuiColorEditFlags_NoLabel)) Text("Current");
    const ImGuiColorEditFlags sub_flags_to_forward = ImGuiColorEditFlags_InputMask_ | ImGuiColorEditFlags_HDR |
                                                     ImGuiColorEditFlags_AlphaMask_ | ImGuiColorEditFlags_NoTooltip;
    ColorButton("##current", col_v4, (flags & sub_flags_to_forward), ImVec2(square_sz * 3, square_sz * 2));
    if (ref_col != nullptr) {
      Text("Original");
      const ImVec4 ref_col_v4(ref_col[0], ref_col[1], ref_col[2],
                              (flags & ImGuiColorEditFlags_NoAlpha) ? 1.0f : ref_col[3]);
      if (ColorButton("##original", ref_col_v4, (flags & sub_flags_to_forward), ImVec2(square_sz * 3, square_sz * 2))) {
        // The triple is out of date after this copy; the value_changed block further down derives
        // it again before anything is drawn from it.
        std::memcpy(col, ref_col, size_t(components) * sizeof(float));
        value_changed = true;
      }
    }
    PopItemFlag();
    EndGroup();
  }

  // A pick converts back to RGB and is remembered with its hue and
  // saturation.
  if (value_changed_h || value_changed_sv) {
    if (flags & ImGuiColorEditFlags_InputRGB) {
      FromTriple(hsl, H, S, V, &col[0], &col[1], &col[2]);
      g.ColorEditSavedHue = H;
      g.ColorEditSavedSat = S;
      g.ColorEditSavedID = g.ColorEditCurrentID;
      // The memory is keyed by the colour just written, so this has to follow the conversion. The
      // next frame finds the same colour and gets its hue and saturation back.
      g.ColorEditSavedColor = ColorConvertFloat4ToU32(ImVec4(col[0], col[1], col[2], 0));
    } else if (flags & ImGuiColorEditFlags_InputHSV) {
      col[0] = H;
      col[1] = S;
      col[2] = V;
    }
  }

  // The value fields: RGB, HSV (always HSV values) and hex.
  bool value_changed_fix_hue_wrap = false;
  if ((flags & ImGuiColorEditFlags_NoInputs) == 0) {
    PushItemWidth((alpha_bar ? bar1_pos_x : bar0_pos_x) + bars_width - picker_pos.x);
    const ImGuiColorEditFlags sub_flags_to_forward = ImGuiColorEditFlags_DataTypeMask_ |
                                                     ImGuiColorEditFlags_InputMask_ | ImGuiColorEditFlags_HDR |
                                                     ImGuiColorEditFlags_AlphaMask_ | ImGuiColorEditFlags_NoOptions |
                                                     ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoSmallPreview;
    // The fields get no picker of their own, so a picker cannot open from within this one.
    const ImGuiColorEditFlags sub_flags = (flags & sub_flags_to_forward) | ImGuiColorEditFlags_NoPicker;
    // When no display format is asked for, all three rows of fields are shown.
    if (flags & ImGuiColorEditFlags_DisplayRGB || (flags & ImGuiColorEditFlags_DisplayMask_) == 0)
      if (ColorEdit4("##rgb", col, sub_flags | ImGuiColorEditFlags_DisplayRGB)) {
        // A drag of a field (not a typed value or a drop) may wrap the hue.
        value_changed_fix_hue_wrap = (g.ActiveId != 0 && !g.ActiveIdAllowOverlap);
        value_changed = true;
      }
    if (flags & ImGuiColorEditFlags_DisplayHSV || (flags & ImGuiColorEditFlags_DisplayMask_) == 0)
      value_changed |= ColorEdit4("##hsv", col, sub_flags | ImGuiColorEditFlags_DisplayHSV);
    if (flags & ImGuiColorEditFlags_DisplayHex || (flags & ImGuiColorEditFlags_DisplayMask_) == 0)
      value_changed |= ColorEdit4("##hex", col, sub_flags | ImGuiColorEditFlags_DisplayHex);
    PopItemWidth();
  }

  // A drag that took the hue to 0 keeps the hue it had.
  if (value_changed_fix_hue_wrap && (flags & ImGuiColorEditFlags_InputRGB)) {
    float new_H, new_S, new_V;
    ToTriple(hsl, col[0], col[1], col[2], &new_H, &new_S, &new_V);
    // Only a hue that fell to 0 from something above it is mended. If (0.6, 0.8, 0.1) is dragged
    // to black, the colour is rebuilt as (0.6, 0.8, 0.05), with half the old value; a drag that
    // empties the saturation halves that instead.
    if (new_H <= 0 && H > 0) {
      if (new_V <= 0 && V != new_V)
        FromTriple(hsl, H, S, new_V <= 0 ? V * 0.5f : new_V, &col[0], &col[1], &col[2]);
      else if (new_S <= 0)
        FromTriple(hsl, H, new_S <= 0 ? S * 0.5f : new_S, new_V, &col[0], &col[1], &col[2]);
    }
  }

  // Without this refresh, an edit in the fields or a click on the original colour would reach the
  // cursors and bars one frame late.
  if (value_changed) {
    if (flags & ImGuiColorEditFlags_InputRGB) {
      R = col[0];
      G = col[1];
      B = col[2];
      ToTriple(hsl, R, G, B, &H, &S, &V);
      RestoreHueSaturation(col, &H, &S, &V);
    } else if (flags & ImGuiColorEditFlags_InputHSV) {
      H = col[0];
      S = col[1];
      V = col[2];
      ColorConvertHSVtoRGB(H, S, V, R, G, B);
    }
  }

  const int style_alpha8 = IM_F32_TO_INT8_SAT(style.Alpha);
  const ImU32 col_black = IM_COL32(0, 0, 0, style_alpha8);
  const ImU32 col_white = IM_COL32(255, 255, 255, style_alpha8);
  const ImU32 col_midgrey = IM_COL32(128, 128, 128, style_alpha8);
  // Red stands at both ends so the hue circle closes: segment n blends entry n into entry n + 1.
  const ImU32 col_hues[6 + 1] = {IM_COL32(255, 0, 0, style_alpha8), IM_COL32(255, 255, 0, style_alpha8),
                                 IM_COL32(0, 255, 0, style_alpha8), IM_COL32(0, 255, 255, style_alpha8),
                                 IM_COL32(0, 0, 255, style_alpha8), IM_COL32(255, 0, 255, style_alpha8),
                                 IM_COL32(255, 0, 0, style_alpha8)};

  ImVec4 hue_color_f(1, 1, 1, style.Alpha);
  // HSV at full saturation and value is the same colour as HSL at full saturation and half
  // lightness, so this hue colour serves both modes.
  ColorConvertHSVtoRGB(H, 1, 1, hue_color_f.x, hue_color_f.y, hue_color_f.z);
  const ImU32 hue_color32 = ColorConvertFloat4ToU32(hue_color_f);
  // Uses the style's alpha and not the colour's own, so the cursor shows the picked colour without
  // its transparency.
  const ImU32 user_col32_striped_of_alpha = ColorConvertFloat4ToU32(ImVec4(R, G, B, style.Alpha));

  ImVec2 sv_cursor_pos;
  if (flags & ImGuiColorEditFlags_PickerHueWheel) {
    const float aeps = 0.5f / wheel_r_outer;  // half a pixel of arc
    // One segment for each 12 pixels of radius, but at least 4: an outer radius of 125 gives 10.
    const int segment_per_arc = ImMax(4, int(wheel_r_outer) / 12);
    for (int n = 0; n < 6; n++) {
      const float a0 = float(n) / 6.0f * 2.0f * IM_PI - aeps;
      const float a1 = (float(n) + 1.0f) / 6.0f * 2.0f * IM_PI + aeps;
      // The arc is first stroked in white, and then the vertices between the two recorded indices
      // are recoloured. The arc's alpha is kept, and with it the soft edges.
      const int vert_start_idx = draw_list->VtxBuffer.Size;
      draw_list->PathArcTo(wheel_center, (wheel_r_inner + wheel_r_outer) * 0.5f, a0, a1, segment_per_arc);
      draw_list->PathStroke(col_white, 0, wheel_thickness);
      const int vert_end_idx = draw_list->VtxBuffer.Size;
      const ImVec2 gradient_p0(wheel_center.x + ImCos(a0) * wheel_r_inner, wheel_center.y + ImSin(a0) * wheel_r_inner);
      const ImVec2 gradient_p1(wheel_center.x + ImCos(a1) * wheel_r_inner, wheel_center.y + ImSin(a1) * wheel_r_inner);
      ShadeVertsLinearColorGradientKeepAlpha(draw_list, vert_start_idx, vert_end_idx, gradient_p0, gradient_p1,
                                             col_hues[n], col_hues[n + 1]);
    }
    const float cos_hue_angle = ImCos(H * 2.0f * IM_PI);
    const float sin_hue_angle = ImSin(H * 2.0f * IM_PI);
    const ImVec2 hue_cursor_pos(wheel_center.x + cos_hue_angle * (wheel_r_inner + wheel_r_outer) * 0.5f,
                                wheel_center.y + sin_hue_angle * (wheel_r_inner + wheel_r_outer) * 0.5f);
    // The hue cursor grows while the hue is being changed, as the other cursor does further down
    // for its own pair.
    const float hue_cursor_rad = value_changed_h ? wheel_thickness * 0.65f : wheel_thickness * 0.55f;
    const int hue_cursor_segments = draw_list->_CalcCircleAutoSegmentCount(hue_cursor_rad);
    draw_list->AddCircleFilled(hue_cursor_pos, hue_cursor_rad, hue_color32, hue_cursor_segments);
    draw_list->AddCircle(hue_cursor_pos, hue_cursor_rad + 1, col_midgrey, hue_cursor_segments);
    draw_list->AddCircle(hue_cursor_pos, hue_cursor_rad, col_white, hue_cursor_segments);

    const ImVec2 tra = wheel_center + ImRotate(triangle_pa, cos_hue_angle, sin_hue_angle);
    const ImVec2 trb = wheel_center + ImRotate(triangle_pb, cos_hue_angle, sin_hue_angle);
    const ImVec2 trc = wheel_center + ImRotate(triangle_pc, cos_hue_angle, sin_hue_angle);
    const ImVec2 uv_white = GetFontTexUvWhitePixel();
    // Reserves exactly the three vertices and three indices that the calls below write; the counts
    // must change together. The white texture pixel leaves the shading to the vertex colours
    // alone.
    draw_list->PrimReserve(3, 3);
    draw_list->PrimVtx(tra, uv_white, hue_color32);
    draw_list->PrimVtx(trb, uv_white, col_black);
    draw_list->PrimVtx(trc, uv_white, col_white);
    draw_list->AddTriangle(tra, trb, trc, col_midgrey, 1.5f);
    if (hsl) {
      // Chroma P toward the hue corner, O toward white, the rest toward
      // black.
      const float l = ImSaturate(V), s = ImSaturate(S);
      // The reverse of the HSL pick above: lightness 0.8 and saturation 0.5 give p = 0.2 and o =
      // 0.7, with 0.1 left for black. If one of the two changes, the cursor no longer sits where
      // the mouse picked.
      const float p = (1 - std::fabs(2 * l - 1)) * s, o = l - p / 2;
      sv_cursor_pos = tra * p + trc * o + trb * (1 - p - o);
    } else {
      // The reverse of the HSV pick: first from white towards the hue by the saturation, then
      // towards black by what the value lacks.
      sv_cursor_pos = ImLerp(ImLerp(trc, tra, ImSaturate(S)), trb, ImSaturate(1 - V));
    }
  } else if (flags & ImGuiColorEditFlags_PickerHueBar) {
    // The square keeps the HSV shading; in HSL mode its cursor sits at
    // (S, 1 - L).
    draw_list->AddRectFilledMultiColor(picker_pos, picker_pos + ImVec2(sv_picker_size, sv_picker_size), col_white,
                                       hue_color32, hue_color32, col_white);
    // A second layer over the white-to-hue one: clear at the top and black at the bottom, which
    // together give the saturation and value square.
    draw_list->AddRectFilledMultiColor(picker_pos, picker_pos + ImVec2(sv_picker_size, sv_picker_size), 0, 0, col_black,
                                       col_black);
    RenderFrameBorder(picker_pos, picker_pos + ImVec2(sv_picker_size, sv_picker_size), 0.0f);
    // The position is clamped so that the cursor's centre stays two pixels inside the square, even
    // at saturation 0 or 1.
    sv_cursor_pos.x = ImClamp(IM_ROUND(picker_pos.x + ImSaturate(S) * sv_picker_size), picker_pos.x + 2,
                              picker_pos.x + sv_picker_size - 2);
    sv_cursor_pos.y = ImClamp(IM_ROUND(picker_pos.y + ImSaturate(1 - V) * sv_picker_size), picker_pos.y + 2,
                              picker_pos.y + sv_picker_size - 2);
    for (int i = 0; i < 6; ++i)
      draw_list->AddRectFilledMultiColor(
          ImVec2(bar0_pos_x, picker_pos.y + float(i) * (sv_picker_size / 6)),
          ImVec2(bar0_pos_x + bars_width, picker_pos.y + float(i + 1) * (sv_picker_size / 6)), col_hues[i], col_hues[i],
          col_hues[i + 1], col_hues[i + 1]);
    const float bar0_line_y = IM_ROUND(picker_pos.y + H * sv_picker_size);
    RenderFrameBorder(ImVec2(bar0_pos_x, picker_pos.y), ImVec2(bar0_pos_x + bars_width, picker_pos.y + sv_picker_size),
                      0.0f);
    ArrowsBesideBar(draw_list, ImVec2(bar0_pos_x - 1, bar0_line_y),
                    ImVec2(bars_triangles_half_sz + 1, bars_triangles_half_sz), bars_width + 2.0f, style.Alpha);
  }

  const float sv_cursor_rad = value_changed_sv ? wheel_thickness * 0.55f : wheel_thickness * 0.40f;
  const int sv_cursor_segments = draw_list->_CalcCircleAutoSegmentCount(sv_cursor_rad);
  draw_list->AddCircleFilled(sv_cursor_pos, sv_cursor_rad, user_col32_striped_of_alpha, sv_cursor_segments);
  draw_list->AddCircle(sv_cursor_pos, sv_cursor_rad + 1, col_midgrey, sv_cursor_segments);
  draw_list->AddCircle(sv_cursor_pos, sv_cursor_rad, col_white, sv_cursor_segments);

  if (alpha_bar) {
    const float alpha = ImSaturate(col[3]);
    const ImRect bar1_bb(bar1_pos_x, picker_pos.y, bar1_pos_x + bars_width, picker_pos.y + sv_picker_size);
    RenderColorRectWithAlphaCheckerboard(draw_list, bar1_bb.Min, bar1_bb.Max, 0, bar1_bb.GetWidth() / 2.0f,
                                         ImVec2(0.0f, 0.0f));
    // The lower end is the same colour with only its alpha bits cleared, so the bar fades out over
    // the checkerboard without shifting towards black.
    draw_list->AddRectFilledMultiColor(bar1_bb.Min, bar1_bb.Max, user_col32_striped_of_alpha,
                                       user_col32_striped_of_alpha, user_col32_striped_of_alpha & ~IM_COL32_A_MASK,
                                       user_col32_striped_of_alpha & ~IM_COL32_A_MASK);
    const float bar1_line_y = IM_ROUND(picker_pos.y + (1.0f - alpha) * sv_picker_size);
    RenderFrameBorder(bar1_bb.Min, bar1_bb.Max, 0.0f);
    ArrowsBesideBar(draw_list, ImVec2(bar1_pos_x - 1, bar1_line_y),
                    ImVec2(bars_triangles_half_sz + 1, bars_triangles_half_sz), bars_width + 2.0f, style.Alpha);
  }

  // The gradient's interpolation mode under the picker, as wide as it; a
  // new mode changes no colour.
  const float full_width = (alpha_bar ? bar1_pos_x : bar0_pos_x) + bars_width - picker_pos.x;
  PushItemWidth(full_width);
  // A mode out of range is shown as the nearest valid one, but the caller's value is replaced only
  // when the user picks an entry.
  int32_t shown = std::clamp(*mode, 0, 3);
  if (Combo("##color_interp_mode", &shown, kModes, 4)) *mode = shown;
  PopItemWidth();
  // Tests the value shown, so the row appears in the very frame OKLCH is picked. It comes after
  // the drawing, so the picker above follows a chroma change one frame later.
  if (shown == kModeOklch && ChromaRow(col, full_width)) value_changed = true;

  EndGroup();

  // An edit that ends on the same components, such as a click where the cursor already is, is not
  // reported.
  if (value_changed && std::memcmp(backup_initial_col, col, size_t(components) * sizeof(float)) == 0)
    value_changed = false;
  // After EndGroup the last item stands for the whole group, so a caller can ask the toolkit
  // whether the picker as one item was edited.
  if (value_changed && g.LastItemData.ID != 0) MarkItemEdited(g.LastItemData.ID);
  if (set_current_color_edit_id) g.ColorEditCurrentID = 0;
  PopID();
  return value_changed;
}

// Works on a copy with alpha 1, since the picker expects four floats, and writes the caller's
// three back only when the picker reports a change.
bool ColorPicker3(const char *label, float colour[3], ImGuiColorEditFlags flags, int32_t *mode) {
  float rgba[4] = {colour[0], colour[1], colour[2], 1};
  if (!ColorPicker(label, rgba, flags | ImGuiColorEditFlags_NoAlpha, mode, nullptr)) return false;
  colour[0] = rgba[0], colour[1] = rgba[1], colour[2] = rgba[2];
  return true;
}

}  // namespace emb_editor
