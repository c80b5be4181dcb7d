// The preview's post-processing controls: the popup in which the current
// effect's own tonemapping, bloom, vignette, colour grading, blurring and
// sharpening are edited, straight into its edit record (nothing goes into
// the history and the library is not marked changed). The bloom switch is
// the editor's, for every effect.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/editor.h"
#include "preview/preview.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// The width is 150 units times the DPI factor, so 300 at a factor of 2. ImGui applies it to the
// next widget alone, which is why it is called again before each field instead of once per popup.
void field_width(const Editor *editor) { ImGui::SetNextItemWidth(150.0f * editor->dpi_factor); }

void begin_group(const char *title) {
  // The title goes through "%s" so that a percent sign in it is not read as a format.
  BeginGroupPanelTitled(ImVec2(400, 0), "%s", title);
  ImGui::Dummy(ImVec2(0, 1));
}

void drag(const Editor *editor, const char *label, float *value, float speed, float low, float high,
          const char *format) {
  field_width(editor);
  ImGui::DragFloat(label, value, speed, low, high, format);
}

}  // namespace

void DrawPostProcessingControls(Editor *editor, PreviewPostProcessSettings *s) {
  // EndPopup may only be called when BeginPopup returned true, so the closed case has to leave
  // here.
  if (!ImGui::BeginPopup("post_processing_controls")) return;
  begin_group("Color Controls");
  drag(editor, "Exposure", &s->exposure, 0.01f, 0.01f, 20, "%.2f");
  drag(editor, "White Point", &s->white_point, 0.05f, 1, 20, "%.2f");
  drag(editor, "Contrast", &s->contrast, 0.01f, 0.1f, 3, "%.2f");
  drag(editor, "Saturation", &s->saturation, 0.01f, 0, 3, "%.2f");
  EndGroupPanelTitled();

  // Read once into a constant, so that the pushes before the group and the pops after it take the
  // same branch and ImGui's stacks stay balanced.
  const bool locked = s->bloom_locked != 0;
  if (locked) {
    // The disabled flag blocks input but does not dim anything by itself; the alpha does that. It
    // multiplies the current style alpha, so a popup that is already half faded (0.5) shows the
    // group at 0.175.
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.35f);
  }
  begin_group("Bloom");
  field_width(editor);
  ImGui::Checkbox("Enable Bloom", &editor->preview.bloom);
  // Tested after the checkbox has run, so the fields appear or vanish in the same frame as the
  // click. Their values stay in the settings while hidden.
  if (editor->preview.bloom) {
    ImGui::Separator();
    drag(editor, "Bloom Threshold", &s->bloom_threshold, 0.01f, 0, 10, "%.2f");
    drag(editor, "Bloom Knee", &s->bloom_knee, 0.01f, 0, 2, "%.2f");
    drag(editor, "Bloom Alpha", &s->bloom_alpha, 0.01f, 0, 1, "%.2f");
    field_width(editor);
    // The lower end is 2 because PlanBloom yields no steps for fewer than two levels.
    ImGui::SliderInt("Bloom Mip Levels", &s->bloom_mips, 2, 8, "%d", 0);
    RememberActiveSlider();
  }
  EndGroupPanelTitled();
  if (locked) {
    ImGui::PopStyleVar();
    ImGui::PopItemFlag();
  }

  begin_group("Vignette");
  drag(editor, "Vignette Strength", &s->vignette_strength, 0.01f, 0, 3, "%.2f");
  // The radius is only offered while the strength is above 0; hiding it leaves the stored radius
  // unchanged.
  if (s->vignette_strength > 0) drag(editor, "Vignette Radius", &s->vignette_radius, 0.01f, 0.1f, 2, "%.2f");
  EndGroupPanelTitled();

  begin_group("Color Grading");
  field_width(editor);
  // Lift, gamma and gain each hold three floats, edited in one row. Lift ranges evenly around 0,
  // while the drag range of gamma starts at 0.01 and so leaves out zero.
  ImGui::DragFloat3("Lift (Shadows)", s->lift, 0.005f, -1, 1, "%.3f");
  field_width(editor);
  ImGui::DragFloat3("Gamma (Midtones)", s->gamma, 0.005f, 0.01f, 3, "%.3f");
  field_width(editor);
  ImGui::DragFloat3("Gain (Highlights)", s->gain, 0.005f, 0, 5, "%.3f");
  EndGroupPanelTitled();

  begin_group("Blurring");
  drag(editor, "Chromatic Aberration", &s->chromatic_aberration, 0.001f, 0, 0.1f, "%.3f");
  drag(editor, "Radial Blur", &s->radial_blur, 0.001f, 0, 0.5f, "%.3f");
  if (s->radial_blur > 0) {
    // The record does not keep this setting as a bool, so the checkbox works on a local copy that
    // is written back only when it was clicked.
    bool use_effect_position = s->use_effect_position != 0;
    field_width(editor);
    if (ImGui::Checkbox("Use Effect Position", &use_effect_position)) s->use_effect_position = use_effect_position;
    // Reads the record again after the write above, so the centre row follows the checkbox within
    // the same frame.
    if (!s->use_effect_position) {
      field_width(editor);
      ImGui::DragFloat2("Blur Center", s->blur_centre, 0.005f, 0, 1, "%.3f");
    }
    drag(editor, "Blur Falloff", &s->blur_falloff, 0.01f, 0, 1, "%.2f");
    drag(editor, "Blur Radius", &s->blur_radius, 0.005f, 0, 1.5f, "%.3f");
    drag(editor, "Blur Radius Falloff", &s->blur_radius_falloff, 0.005f, 0, 1, "%.3f");
  }
  EndGroupPanelTitled();

  drag(editor, "Sharpen", &s->sharpen, 0.01f, 0, 3, "%.2f");
  ImGui::EndPopup();
}

}  // namespace emb_editor
