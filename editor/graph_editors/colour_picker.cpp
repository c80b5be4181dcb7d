// The colour picker of the gradient editor: the toolkit's picker, the
// gradient's interpolation mode, and in OKLCH mode a chroma row drawn over
// the colours it spans.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graph_editors/graph_editors.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {
const char *const kModes[4] = {"Linear sRGB", "OKLCH", "HSL", "Linear RGB"};
}  // namespace

bool ColorPicker(const char *label, float colour[4], ImGuiColorEditFlags flags, int32_t *mode, const float *reference) {
  float before[4];
  std::memcpy(before, colour, sizeof before);
  ImGui::BeginGroup();
  ImGui::PushID(label);
  bool changed = ImGui::ColorPicker4(label, colour, flags, reference);
  const ImGuiStyle &style = ImGui::GetStyle();
  const float width = ImGui::CalcItemWidth();
  ImGui::SetNextItemWidth(width);
  int32_t m = std::clamp(*mode, 0, 3);
  if (ImGui::Combo("##interpolation_mode", &m, kModes, 4)) *mode = m;
  if (m == 1) {
    float L, a, b;
    RgbToOklab(colour[0], colour[1], colour[2], &L, &a, &b);
    float c = std::sqrt(a * a + b * b);
    const float h = std::atan2(b, a);
    const float k = MaxOklchChroma(L, h);
    const char *text = "Chroma";
    ImGui::PushItemWidth(width - (style.ItemInnerSpacing.x + ImGui::CalcTextSize(text).x));
    c = std::min(c, k);
    if (ImGui::SliderFloat("##oklch_chroma", &c, 0, k, "", 0)) {
      OklabToRgb(L, c * std::cos(h), c * std::sin(h), &colour[0], &colour[1], &colour[2]);
      changed = true;
    }
    RememberActiveSlider();
    const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    float lo[3], hi[3];
    OklabToRgb(L, 0, 0, &lo[0], &lo[1], &lo[2]);
    OklabToRgb(L, k * std::cos(h), k * std::sin(h), &hi[0], &hi[1], &hi[2]);
    const ImU32 left = ImGui::GetColorU32(ImVec4(lo[0], lo[1], lo[2], style.Alpha));
    const ImU32 right = ImGui::GetColorU32(ImVec4(hi[0], hi[1], hi[2], style.Alpha));
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilledMultiColor(r.Min, r.Max, left, right, right, left);
    const float f = k > 0.0001f ? c / k : 0;
    const float g = std::max(style.GrabMinSize, r.GetHeight() * 0.5f);
    float x = r.Min.x + (r.Max.x - r.Min.x) * f - g / 2;
    x = std::max(std::min(x, r.Max.x - g - 2), r.Min.x + 2);
    draw->AddRectFilled(ImVec2(x, r.Min.y + 2), ImVec2(x + g, r.Max.y - 2),
                        ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab),
                        style.GrabRounding);
    ImGui::PopItemWidth();
    ImGui::SameLine(0, style.ItemInnerSpacing.x);
    ImGui::TextUnformatted(text);
  }
  ImGui::PopID();
  ImGui::EndGroup();
  return changed && std::memcmp(before, colour, sizeof before) != 0;
}

bool ColorPicker3(const char *label, float colour[3], ImGuiColorEditFlags flags, int32_t *mode) {
  float rgba[4] = {colour[0], colour[1], colour[2], 1};
  if (!ColorPicker(label, rgba, flags | ImGuiColorEditFlags_NoAlpha, mode, nullptr)) return false;
  colour[0] = rgba[0], colour[1] = rgba[1], colour[2] = rgba[2];
  return true;
}

}  // namespace emb_editor
