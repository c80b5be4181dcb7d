// The "Export" window: the active export profile's recording played back on
// a canvas at the profile's frame size, with the profile list, the tool row
// (options, camera, post effects, background, zoom, auto-fit, bounds,
// re-record, frame slider, play, export), the "mainoptions" popup of the
// profile's frame, layout and recording settings, the canvas gestures
// (orbit, wheel zoom, placing the effect), the recorded bounds drawn as a
// box over the frame and the sheet layout's tooltip.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "export/export.h"
#include "library/cloning_internal.h"
#include "library/paths_internal.h"
#include "stage/recording/recording_internal.h"
#include "preview/preview_window.h"
#include "postfx/post_effect_editing.h"
#include "postfx/post_effect_panel.h"
#include "preview/preview_internal.h"
#include "ui/dock/dock.h"
#include "ui/theme.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"
#include "ui/widgets.h"

namespace emb_editor {

// Each entry is {columns, frame side in pixels} for a square grid of square frames: {4, 64} means
// 16 frames of 64 x 64 on a 256 x 256 sheet. The list length has to match kLayoutPresetCount, as
// an entry left out would be zero-filled and offered as a sheet of 0 frames.
const LayoutPreset kLayoutPresets[kLayoutPresetCount] = {
    {4, 64}, {4, 128}, {4, 256}, {4, 512}, {6, 128},  {6, 256},  {6, 512},
    {8, 64}, {8, 128}, {8, 256}, {8, 512}, {16, 128}, {16, 256},
};

// Returns the index in kLayoutPresets of the first preset equal to the profile's exported frame
// count and frame size, or -1, which main_options shows as "Custom". The float comparison is
// exact, so a 256.5 pixel frame matches nothing. 16 exported frames of 256 x 256 give index 2.
int32_t MatchingLayoutPreset(const emb_animation_settings &s) {
  for (uint32_t i = 0; i < kLayoutPresetCount; ++i) {
    const LayoutPreset &p = kLayoutPresets[i];
    if (s.export_frame_count == int32_t(p.columns * p.columns) && s.frame_width == float(p.frame_size) &&
        s.frame_height == float(p.frame_size))
      return int32_t(i);
  }
  return -1;
}

// Steps down by 128 above 128 and by half from there on: 384, 256, 128, 64. From one of those
// sizes DoubleFrameSide goes back up the same steps. The result is held between kFrameSideMin and
// kFrameSideMax.
float HalveFrameSide(float side) {
  side = side > 128.0f ? side - 128.0f : side * 0.5f;
  return std::clamp(side, float(kFrameSideMin), float(kFrameSideMax));
}

// Doubles up to 128 and adds 128 beyond it: 64, 128, 256, 384, held to the same limits as
// HalveFrameSide.
float DoubleFrameSide(float side) {
  side += std::min(side, 128.0f);
  return std::clamp(side, float(kFrameSideMin), float(kFrameSideMax));
}

// Encodes one code point as UTF-8 for use inside ImGui labels. 0xF2F9 takes the three-byte branch
// and becomes EF 8B B9. The array starts zeroed and at most four of its five bytes are written, so
// data() is always a terminated string. It is returned by value: use data() within the same
// expression, as the callers here do, or keep the array.
std::array<char, 5> Glyph(uint32_t c) {
  std::array<char, 5> s{};
  if (c < 0x80) {
    s[0] = char(c);
  } else if (c < 0x800) {
    s[0] = char(0xC0 | (c >> 6));
    s[1] = char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s[0] = char(0xE0 | (c >> 12));
    s[1] = char(0x80 | ((c >> 6) & 0x3F));
    s[2] = char(0x80 | (c & 0x3F));
  } else {
    s[0] = char(0xF0 | (c >> 18));
    s[1] = char(0x80 | ((c >> 12) & 0x3F));
    s[2] = char(0x80 | ((c >> 6) & 0x3F));
    s[3] = char(0x80 | (c & 0x3F));
  }
  return s;
}

namespace {

const ImVec4 kActiveColour(0.86f, 0.31f, 0.02f, 0.53f);
// The editor id of the effect whose recording the window last loaded.
uint64_t g_recorded_effect = 0;
const ImVec4 kNoticeColour(1.0f, 0.6f, 0.2f, 1.0f);

bool setting_bool(Editor &editor, const char *key) { return emb__get_key_value_bool(&editor.settings, key); }
void set_setting_bool(Editor &editor, const char *key, bool value) {
  emb__set_key_value_bool(&editor.settings, key, value);
}

// An edit of the profile reaches the preview and the library.
void apply(Editor &editor, emb_effect_descriptor *effect, bool graph_refresh = true) {
  // The emitter flags are brought up to date before the previews are refreshed from the effect.
  // Callers pass graph_refresh as false to skip the graph refresh; the preview refresh and the
  // library mark happen either way.
  emb__update_emitters_flags(effect);
  if (graph_refresh) editor.RefreshPreviewAfterGraphEdit(nullptr);
  editor.RefreshPreviewAfterEdit(0);
  editor.MarkLibraryChanged();
}

// Only raises a flag. DrawExportWindow acts on it in its recording step, which runs before the
// tool row and popups are drawn, so a change made there is recorded on a later frame.
void stale(emb_animation_settings &s) { s.animation_flags |= kAnimationNeedsRecording; }

// The ids passed in begin with "##", so only the glyph is visible. ImGui hashes the whole label,
// glyph included, so the play and pause buttons are separate items although they share the
// "##effect_animation" suffix. Labels are cut at 63 bytes.
bool icon_button(uint32_t glyph, const char *id) {
  char label[64];
  std::snprintf(label, sizeof label, "%s%s", Glyph(glyph).data(), id);
  return ImGui::Button(label);
}

void tooltip(Editor &editor, uint32_t slot) { editor.ShowToolTip(slot, false); }

// A new effect ray from the profile's position through its view.
void new_pick_ray(Editor &editor, const emb_animation_settings &s) {
  // Callers that need the ray at the profile's current position run this first and then read
  // editor.cameras.effect_ray, as the Position drag in main_options does.
  const core::ProfileCameraSettings keys = ProfileCameraOf(s);
  core::EffectRayFromWorldPoint(&editor.cameras, orzo_Vec3Set(s.position_x, s.position_y, s.position_z), s.frame_width,
                                s.frame_height, editor.cameras.animation, keys.view_mode == core::kViewFlat);
}

void apply_camera(Editor &editor, emb_animation_settings *s) { editor.ApplyProfileCamera(s); }

// The frame size of the window changed: the edited size into the profile.
void store_frame_size(Editor &editor, emb_animation_settings &s) {
  // The profile takes the edited size as it is, while the sheet size is cut to whole pixels and
  // kept at 1 or more: a width of 100.5 gives a sheet width of 100.
  ExportWindowState &w = editor.export_window;
  s.frame_width = w.edited_width;
  s.frame_height = w.edited_height;
  editor.preview.sheet_size[0] = uint32_t(std::max(w.edited_width, 1.0f));
  editor.preview.sheet_size[1] = uint32_t(std::max(w.edited_height, 1.0f));
}

void frame_side_controls(Editor &editor, emb_effect_descriptor *effect, float *side, const char *minus,
                         const char *plus, const char *label, bool light, bool *changed) {
  // Edits the side through a pointer into the window state, not the profile. The caller passes the
  // same changed flag for both sides and copies the size over with store_frame_size when it is
  // set. light leaves out the graph refresh when the drag ends.
  const float width = 200.0f * editor.dpi_factor;
  ui::PushFlatLook(ImVec2(0, 0));
  if (ImGui::Button(minus)) {
    *side = HalveFrameSide(*side);
    *changed = true;
  }
  ImGui::SameLine();
  if (ImGui::Button(plus)) {
    *side = DoubleFrameSide(*side);
    *changed = true;
  }
  ImGui::SameLine();
  ui::PopFlatLook();
  // The drag takes what is left of the 200 unit column after the two buttons, so its right edge
  // lines up with the full-width controls. It never gets narrower than 40 pixels.
  ImGui::SetNextItemWidth(std::max(width - ImGui::GetCursorPosX() + ImGui::GetStyle().WindowPadding.x, 40.0f));
  // A value typed into the drag with Ctrl and a click is not held to the drag's range, so the
  // clamp that follows is what enforces the limits.
  if (ImGui::DragFloat(label, side, 1.0f, float(kFrameSideMin), float(kFrameSideMax), "%.0f")) *changed = true;
  *side = std::clamp(*side, float(kFrameSideMin), float(kFrameSideMax));
  if (ImGui::IsItemDeactivatedAfterEdit()) apply(editor, effect, !light);
}

void main_options(Editor &editor, emb_effect_descriptor *effect, emb_animation_settings &s) {
  ExportWindowState &w = editor.export_window;
  if (!ImGui::BeginPopup("mainoptions")) return;
  // Set on every frame the popup is open, before canvas runs. It blocks wheel zoom and effect
  // placement, and stays set after the popup closes until canvas sees the left button released
  // over it.
  w.canvas_popup = 1;
  const float dpi = editor.dpi_factor;
  const float L = dpi * 200.0f;
  // The largest sheet side the GPU can hold, with 16384 standing in while there is no device. It
  // limits both the presets on offer and the animation length.
  const uint32_t max_side = editor.device ? orzo_GetMaxImageSize(editor.device) : 16384u;
  bool size_changed = false;

  // Layout presets.
  const int32_t match = MatchingLayoutPreset(s);
  char preview[96] = "Custom";
  auto preset_label = [](const LayoutPreset &p, char *out, size_t n) {
    const uint32_t c = p.columns, f = p.frame_size;
    std::snprintf(out, n, "%d frames, %d x %d (%d x %d sheet)", int(c * c), int(f), int(f), int(c * f), int(c * f));
  };
  if (match >= 0) preset_label(kLayoutPresets[match], preview, sizeof preview);
  ImGui::SetNextItemWidth(L);
  if (ImGui::BeginCombo("Layout Preset", preview)) {
    for (uint32_t i = 0; i < kLayoutPresetCount; ++i) {
      const LayoutPreset &p = kLayoutPresets[i];
      char label[96];
      preset_label(p, label, sizeof label);
      // A preset whose sheet would be larger than the GPU allows is greyed out. The largest ones
      // here, {8, 512} and {16, 256}, need 4096 pixels a side.
      ImGui::BeginDisabled(p.columns * p.frame_size > max_side);
      if (ImGui::Selectable(label, int32_t(i) == match)) {
        const int32_t frames = int32_t(p.columns * p.columns);
        w.edited_width = w.edited_height = float(p.frame_size);
        size_changed = true;
        // A preset fixes the frame count, so the automatic count is switched off with it.
        s.animation_flags &= ~uint32_t(kAnimationAutoSetFrames);
        s.export_frame_count = frames;
        // Only a different length asks for a new recording here; a preset that changes just the
        // frame size keeps the recorded frames. The current frame is pulled back so that it stays
        // within the shorter length.
        if (s.frames != frames) {
          s.frames = w.edited_length = frames;
          stale(s);
          s.current_frame = std::min(s.current_frame, frames);
        }
        apply(editor, effect);
      }
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  tooltip(editor, 535);

  frame_side_controls(editor, effect, &w.edited_width, "-##halfframewidth", "+##doubleframewidth", "Frame Width", true,
                      &size_changed);
  frame_side_controls(editor, effect, &w.edited_height, "-##halfframeheight", "+##doubleframeheight", "Frame Height",
                      false, &size_changed);
  // Runs after the preset list and both side controls, so a change from any of them reaches the
  // profile in one place.
  if (size_changed) store_frame_size(editor, s);

  const uint32_t mode = uint32_t(s.animation_view_mode);
  // The drags read and write two or three floats from this address, so position_x, position_y and
  // position_z must stay next to each other in the struct. The flat view edits the first two.
  float *position = &s.position_x;
  ImGui::SetNextItemWidth(L);
  if (mode == core::kViewFlat)
    ImGui::DragFloat2("Position", position, 0.01f, -99999.0f, 99999.0f, "%.2f");
  else
    ImGui::DragFloat3("Position", position, 0.01f, -99999.0f, 99999.0f, "%.2f");
  if (ImGui::IsItemDeactivatedAfterEdit()) apply(editor, effect);
  // While Position is dragged, the depth is worked out again so that Offset Into Frame agrees with
  // it. The distance is measured from one ray length in front of the camera and 1 is added back:
  // with a ray of length one and an effect 5 units along it, 4 + 1 gives 5.
  if (ImGui::IsItemActive()) {
    editor.preview.export_control_dragged = true;
    new_pick_ray(editor, s);
    const orzo_vec3 c = editor.cameras.animation.position, r = editor.cameras.effect_ray;
    const float d[3] = {s.position_x - (c.x + r.x), s.position_y - (c.y + r.y), s.position_z - (c.z + r.z)};
    s.animation_offset_into_camera = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1.0f;
  }
  tooltip(editor, 539);

  ImGui::SetNextItemWidth(L);
  if (mode == core::kViewPerspective) {
    ImGui::DragFloat("Offset Into Frame", &s.animation_offset_into_camera, 0.01f, 0.0f, 100.0f, "%.2f");
    if (ImGui::IsItemDeactivatedAfterEdit()) apply(editor, effect);
    // The reverse of the Position drag: the effect is put at camera + ray * offset. The ray is
    // left as it was, so the effect slides along the same line of sight and changes depth without
    // moving across the frame.
    if (ImGui::IsItemActive()) {
      const orzo_vec3 c = editor.cameras.animation.position, r = editor.cameras.effect_ray;
      const float k = s.animation_offset_into_camera;
      s.position_x = c.x + r.x * k;
      s.position_y = c.y + r.y * k;
      s.position_z = c.z + r.z * k;
      editor.preview.export_control_dragged = true;
    }
    tooltip(editor, 481);
  } else {
    // The views without perspective have no depth to edit, so the same row changes the camera's
    // scale and the camera is applied at once.
    if (ImGui::DragFloat("Zoom", &s.camera_isometric_scale, 0.01f, 1.0f, 200.0f, "%.2f")) apply_camera(editor, &s);
    if (ImGui::IsItemActive()) editor.preview.export_control_dragged = true;
  }

  ImGui::SetNextItemWidth(L);
  ImGui::InputScalar("Seed", ImGuiDataType_U32, &s.seed);
  // Typing a seed waits for the end of the edit before it asks for a recording, so half-typed
  // numbers are not recorded. The button beside it does so at once.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    apply(editor, effect);
    stale(s);
  }
  tooltip(editor, 526);
  ImGui::SameLine();
  ui::PushFlatLook(ImGui::GetStyle().ItemSpacing);
  if (icon_button(0xF159, "##generate_seed")) {
    s.seed = emb_RandomRange(editor.random_state, 0x7fffffff);
    stale(s);
    apply(editor, effect);
  }
  ui::PopFlatLook();
  ImGui::Dummy(ImVec2(0, 1));

  ImGui::SetNextItemWidth(L);
  ImGui::DragFloat("Scale", &s.scale, 0.01f, 0.001f, 25.0f, "%.2f");
  if (ImGui::IsItemDeactivatedAfterEdit()) apply(editor, effect);
  if (ImGui::IsItemActive()) editor.preview.export_control_dragged = true;
  tooltip(editor, 540);

  ImGui::CheckboxFlags("Seamless", &s.animation_flags, kAnimationSeamless);
  tooltip(editor, 527);
  if (s.animation_flags & kAnimationSeamless) {
    ImGui::SameLine();
    bool border = w.show_frame_border;
    if (ImGui::Checkbox("Show Frame Border", &border)) w.show_frame_border = border;
  }
  ImGui::CheckboxFlags("Loop Animation", &s.animation_flags, kAnimationLoop);
  if (ImGui::IsItemEdited()) {
    stale(s);
    apply(editor, effect);
  }
  tooltip(editor, 528);
  // Reversing keeps the recorded frames; unlike looping, it does not mark the recording as stale.
  ImGui::CheckboxFlags("Play in Reverse", &s.animation_flags, kAnimationReverse);
  if (ImGui::IsItemEdited()) editor.MarkLibraryChanged();
  tooltip(editor, 529);
  // An automatic length needs an effect that ends, so the option is hidden for endless effects and
  // for looped animations. The flag itself may still be set while hidden, which is why auto_frames
  // below tests both.
  const bool auto_frames_shown = emb__is_finite_effect(effect) && !(s.animation_flags & kAnimationLoop);
  if (auto_frames_shown) {
    ImGui::CheckboxFlags("Auto Set Frames", &s.animation_flags, kAnimationAutoSetFrames);
    if (ImGui::IsItemDeactivatedAfterEdit() || ImGui::IsItemEdited()) {
      apply(editor, effect);
      // Switching the option on asks for a new recording. Switching it off keeps the present
      // frames and makes Length editable again.
      if (s.animation_flags & kAnimationAutoSetFrames) stale(s);
    }
    tooltip(editor, 545);
  }
  // The limit depends on the frame size, so making the frame larger can lower edited_length while
  // the popup is open, even if Length is not touched. max_length has to be at least 1 for the
  // clamp to be valid.
  const int32_t max_length = MaxAnimationLength(max_side, s.frame_width, s.frame_height);
  const bool auto_frames = auto_frames_shown && (s.animation_flags & kAnimationAutoSetFrames);
  if (auto_frames) PushDisabledStyle();
  ImGui::SetNextItemWidth(L);
  ImGui::DragInt("Length", &w.edited_length, 1.0f, 1, max_length, "%d");
  w.edited_length = std::clamp(w.edited_length, 1, max_length);
  // The profile's own length changes only when the edit ends, so dragging does not record again at
  // every step. With the slider at frame 60, a new length of 24 moves it to 24.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    apply(editor, effect);
    stale(s);
    s.current_frame = std::min(s.current_frame, w.edited_length);
    s.frames = w.edited_length;
  }
  if (auto_frames) PopDisabledStyle();
  tooltip(editor, 534);
  ImGui::SetNextItemWidth(L);
  // Edits the profile directly and is limited by the length shown above it, so no more frames can
  // be exported than the animation has. A typed value is brought into range when the edit ends.
  ImGui::DragInt("Frames to Record", &s.export_frame_count, 1.0f, 1, std::max(w.edited_length, 1), "%d");
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    apply(editor, effect);
    s.export_frame_count = std::clamp(s.export_frame_count, 1, std::max(w.edited_length, 1));
  }
  // Has to come straight after the Frames to Record drag, as it asks ImGui whether the last item
  // is hovered or active.
  DrawSheetLayoutInfo(editor, *effect);
  ImGui::SetNextItemWidth(L);
  ImGui::DragInt("Offset", &s.frame_offset, 1.0f, 0, 1000, "%d");
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    apply(editor, effect);
    stale(s);
  }
  tooltip(editor, 537);
  if (s.animation_flags & kAnimationLoop) {
    ImGui::SetNextItemWidth(L);
    ImGui::DragInt("Record Extra Frames", &s.extra_frames_count, 1.0f, 0, 1000, "%d");
    if (ImGui::IsItemDeactivatedAfterEdit()) {
      apply(editor, effect);
      stale(s);
    }
    tooltip(editor, 538);
  }
  // Read once and used for both the push and the pop of the disabled style. Reading the setting
  // again for the pop could unbalance the style stack if it changed in between.
  const bool always = setting_bool(editor, "animation_magenta_mask_always");
  if (always) PushDisabledStyle();
  bool masked = setting_bool(editor, "animation_magenta_mask");
  if (ImGui::Checkbox("Draw Masked When Moving or Scaling", &masked))
    set_setting_bool(editor, "animation_magenta_mask", masked);
  if (always) PopDisabledStyle();
  tooltip(editor, 542);
  bool always_masked = always;
  if (ImGui::Checkbox("Always Draw Masked", &always_masked))
    set_setting_bool(editor, "animation_magenta_mask_always", always_masked);
  tooltip(editor, 543);
  ImGui::Separator();
  ui::PushDialogButtons();
  if (ImGui::Button("Reset Profile to Defaults")) ImGui::OpenPopup("reset_sprite_sheet_profile");
  ui::PopDialogButtons();
  tooltip(editor, 532);
  if (DrawConfirmPopup("reset_sprite_sheet_profile",
                       "Put every setting in this profile back to its default and clear its post fx?", "Reset", dpi))
    editor.ResetActiveProfile(effect);
  CloseModal(editor);
  ImGui::EndPopup();
}

void faint_separator(float dpi) { ui::StripSeparator(dpi); }

// The buttons only open popups by name; their contents are drawn later by DrawExportWindow,
// "mainoptions" in main_options and "animationzoom" in zoom_popup. The names must match, and both
// sides must run in the same window, because ImGui forms popup ids from the window's id stack.
void tool_row(Editor &editor, emb_effect_descriptor *effect, emb_animation_settings &s) {
  ExportWindowState &w = editor.export_window;
  const float dpi = editor.dpi_factor;
  ui::PushFlatLook(ImVec2(0, 0));
  if (icon_button(0xF2F9, "##mainoptions")) ImGui::OpenPopup("mainoptions");
  tooltip(editor, 473);
  ImGui::SameLine();
  if (icon_button(0xF475, "##animation_camera_controls")) ImGui::OpenPopup("animation_camera_controls");
  tooltip(editor, 477);
  ImGui::SameLine();
  if (icon_button(0xF499, "##post_processing_controls")) ImGui::OpenPopup("post_processing_controls");
  tooltip(editor, 474);
  ImGui::SameLine();
  const bool checker = setting_bool(editor, "sprite_sheet_checker_background");
  // The push and the pop both test the value read before the button, so a click that flips the
  // setting in between cannot unbalance them.
  if (checker) ImGui::PushStyleColor(ImGuiCol_Button, kActiveColour);
  if (icon_button(0xF337, "##sprite_sheet_checker_background"))
    set_setting_bool(editor, "sprite_sheet_checker_background", !checker);
  if (checker) ImGui::PopStyleColor();
  tooltip(editor, 475);
  ImGui::SameLine();
  // The plain background colour matters only without the checkerboard, so its picker is hidden
  // while that is on.
  if (!checker) {
    float colour[3] = {emb__get_key_value_float(&editor.settings, "sprite_sheet_background_red"),
                       emb__get_key_value_float(&editor.settings, "sprite_sheet_background_green"),
                       emb__get_key_value_float(&editor.settings, "sprite_sheet_background_blue")};
    if (ImGui::ColorEdit3("##sprite_sheet_background_color", colour, ImGuiColorEditFlags_NoInputs)) {
      emb__set_key_value_float(&editor.settings, "sprite_sheet_background_red", colour[0]);
      emb__set_key_value_float(&editor.settings, "sprite_sheet_background_green", colour[1]);
      emb__set_key_value_float(&editor.settings, "sprite_sheet_background_blue", colour[2]);
    }
    tooltip(editor, 476);
    ImGui::SameLine();
  }
  if (icon_button(0xF670, "##animationzoom")) ImGui::OpenPopup("animationzoom");
  tooltip(editor, 478);
  ImGui::SameLine();
  const bool seamless = s.animation_flags & kAnimationSeamless;
  ImGui::BeginDisabled(seamless);
  if (icon_button(0xF620, "##autofit")) {
    editor.AutoFitAnimationFrame();
    apply(editor, effect);
  }
  ImGui::EndDisabled();
  if (seamless) {
    // SetItemTooltip also works on a disabled item by default, whereas a plain IsItemHovered is
    // false for one. That is how the explanation can still be shown over the greyed-out button.
    ImGui::SetItemTooltip(
        "Auto fit is off while the sprite sheet is seamless, as seamless frames wrap around the edges");
  } else {
    tooltip(editor, 522);
    AnimationProfile *profile = editor.GetActiveProfile(effect);
    if (ImGui::IsItemHovered() && profile && PostEffectStackHasType(&profile->post_effects, PostEffectType_ImageLayer))
      ImGui::SetTooltip("This profile has an Image Layer, auto fit moves the particles relative to it");
  }
  ImGui::SameLine();
  const bool bounds = setting_bool(editor, "animation_show_bounds");
  // A colour is pushed in both cases, the normal button colour when bounds are off, so the pop
  // needs no condition.
  ImGui::PushStyleColor(ImGuiCol_Button, bounds ? kActiveColour : ImGui::GetStyle().Colors[ImGuiCol_Button]);
  if (icon_button(0xF101, "##animation_show_bounds")) set_setting_bool(editor, "animation_show_bounds", !bounds);
  ImGui::PopStyleColor();
  tooltip(editor, 523);
  ImGui::SameLine();
  if (icon_button(0xF11C, "##refreshanimation")) stale(s);
  tooltip(editor, 524);
  ImGui::SameLine();
  faint_separator(dpi);
  ui::PopFlatLook();
  // A narrow window takes the frame slider and what follows it to a row of
  // their own rather than past its edge.
  if (ImGui::GetContentRegionAvail().x < 250.0f + 140.0f * dpi) ImGui::NewLine();
  // This is the 250 counted in the width test above, in pixels and not scaled by DPI. Change both
  // together; the 140 * dpi there is room for the buttons that follow.
  ImGui::SetNextItemWidth(250);
  // Moving the slider stops playback and sets the playback clock to the chosen frame at 60 frames
  // a second: frame 30 gives 500 ms. The upper end is at least 1, so the range is never inverted
  // before anything is recorded.
  if (ImGui::SliderInt("Frame", &s.current_frame, 1, std::max(s.frames, 1), "%d", 0)) {
    editor.animation_playing = 0;
    editor.animation_playback_ms = float(s.current_frame) * 16.666666f;
  }
  RememberActiveSlider();
  ImGui::SameLine();
  ui::PushFlatLook(ImVec2(0, 0));
  if (editor.animation_playing) {
    if (icon_button(0xF13D, "##effect_animation")) editor.animation_playing = 0;
  } else if (icon_button(0xF3E5, "##effect_animation")) {
    editor.animation_playing = 1;
  }
  ImGui::SameLine();
  faint_separator(dpi);
  if (icon_button(0xF3C4, "##save_animation")) ImGui::OpenPopup("animationrecordoptions");
  tooltip(editor, 525);
  ui::PopFlatLook();
  ImGui::Dummy(ImVec2(0, 1));
  (void)w;
}

void zoom_popup(Editor &editor) {
  ExportWindowState &w = editor.export_window;
  if (!ImGui::BeginPopup("animationzoom")) return;
  w.canvas_popup = 1;
  ImGui::SliderFloat("Zoom", &w.zoom, 0.02f, 4.0f, "%.2f", 0);
  // Values near full size snap to exactly 1, so 0.99 becomes 1 and the frame is shown pixel for
  // pixel. canvas divides by the zoom, so it must stay above zero.
  if (w.zoom > 0.98f && w.zoom < 1.02f) w.zoom = 1.0f;
  CloseModal(editor);
  ImGui::EndPopup();
}

void canvas(Editor &editor, emb_effect_descriptor *effect, emb_animation_settings &s) {
  ExportWindowState &w = editor.export_window;
  PreviewRenderer &p = editor.preview;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // ImGui does not accept an invisible button with a zero side, so a collapsed window still gets a
  // canvas of 1 x 1.
  const ImVec2 size(std::max(1.0f, avail.x), std::max(1.0f, avail.y));
  const ImVec2 half(size.x * 0.5f, size.y * 0.5f);
  // Read before the button is added, because that moves the cursor on past it.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  w.canvas_size[0] = size.x;
  w.canvas_size[1] = size.y;
  w.canvas_origin[0] = origin.x;
  w.canvas_origin[1] = origin.y;
  ImGui::InvisibleButton("animation_canvas", size, 0);
  const bool hovered = ImGui::IsItemHovered();
  // Cleared whenever the left button is up, wherever the pointer is. While it is set, a left drag
  // does not place the effect.
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) w.image_drag = 0;
  const int32_t fw = int32_t(std::max(s.frame_width, 1.0f)), fh = int32_t(std::max(s.frame_height, 1.0f));
  const float zoom = w.zoom;
  // The frame's top left corner on screen, with the frame centred on the canvas. A canvas 800 wide
  // starting at x = 100 with a 256 pixel frame at zoom 2 gives 100 + 400 - 128 * 2 = 244. The
  // halves are whole numbers, and the pointer conversion below uses the same ones so that the two
  // agree.
  const ImVec2 O(origin.x + half.x - float(fw / 2) * zoom, origin.y + half.y - float(fh / 2) * zoom);
  const uint32_t mode = uint32_t(s.animation_view_mode);
  core::PreviewInput &in = editor.preview_input;
  ImGuiIO &io = ImGui::GetIO();

  // The rotation drag: a middle drag, or Alt and a left drag, orbits the
  // profile's camera around the effect (the mouse look turns it while the
  // button is held).
  core::CanvasRotationInput start;
  start.hovered = hovered;
  start.rotating = in.effect_rotation_drag != 0;
  start.popup = w.canvas_popup != 0;
  start.placing_image = GetSelectedPostEffectImageLayer(editor) != nullptr;
  start.view_mode = mode;
  start.middle_clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
  start.left_clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  start.alt = io.KeyAlt;
  const int32_t button = core::CanvasRotationButton(start);
  if (button >= 0) {
    in.effect_rotation_drag = 1;
    in.effect_rotation_button = button;
    // The orbit starts from the profile's present angles, so the view does not jump when the drag
    // begins.
    core::GetCameraAngles(ProfileCameraOf(s), &in.rotation.yaw, &in.rotation.pitch);
  }
  if (in.effect_rotation_drag) p.export_control_dragged = true;
  if (hovered) {
    in.mouse_over_export = 1;
    const float wheel = io.MouseWheel;
    if (wheel != 0.0f && !w.canvas_popup && !in.effect_rotation_drag) {
      // One wheel notch up multiplies by 0.9, one down by about 1.11. In perspective, a camera 10
      // units from the effect moves to 9.
      const float k = std::pow(0.9f, wheel);
      if (mode == core::kViewPerspective) {
        const float v[3] = {s.camera_position_x - s.position_x, s.camera_position_y - s.position_y,
                            s.camera_position_z - s.position_z};
        const float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A camera sitting on the effect has no direction to move along and would cause a division
        // by zero, so it is left alone. Otherwise it stays on its line to the effect, no nearer
        // than 0.01, and the offset is scaled by the same factor to remain in step with the new
        // distance.
        if (d >= 0.0001f) {
          const float f = std::max(d * k, 0.01f) / d;
          s.camera_position_x = s.position_x + v[0] * f;
          s.camera_position_y = s.position_y + v[1] * f;
          s.camera_position_z = s.position_z + v[2] * f;
          s.animation_offset_into_camera *= f;
        }
      } else {
        s.camera_isometric_scale = std::clamp(s.camera_isometric_scale * k, 0.01f, 200.0f);
      }
      apply_camera(editor, &s);
      p.export_control_dragged = true;
    }
    // Placing the effect under the pointer.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && !io.KeyAlt && !in.effect_rotation_drag && !w.canvas_popup &&
        !w.image_drag) {
      // Undoes the centring and zoom to get a position in frame pixels. In the example above, a
      // pointer at x = 244 gives (244 - 100 - 400) / 2 + 128 = 0, the left edge of the frame.
      const float px = (io.MousePos.x - origin.x - half.x) / zoom + float(fw / 2);
      const float py = (io.MousePos.y - origin.y - half.y) / zoom + float(fh / 2);
      const orzo_vec3 ray = core::EffectRayFromScreenPoint(&editor.cameras, px, py, float(fw), float(fh),
                                                           editor.cameras.animation, mode == core::kViewFlat);
      const orzo_vec3 c = editor.cameras.animation.position;
      // In the flat view the result is already the position. In the other views it is a direction
      // from the camera: perspective goes the profile's offset along it, so the depth is kept
      // while dragging, and the rest go one length.
      if (mode == core::kViewFlat) {
        s.position_x = ray.x;
        s.position_y = ray.y;
        s.position_z = ray.z;
      } else {
        const float k = mode == core::kViewPerspective ? s.animation_offset_into_camera : 1.0f;
        s.position_x = c.x + ray.x * k;
        s.position_y = c.y + ray.y * k;
        s.position_z = c.z + ray.z * k;
      }
      p.export_control_dragged = true;
    } else if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && w.canvas_popup) {
      // The click that dismisses a popup lands here on its release. Until then the flag is still
      // set, so that click does not also move the effect.
      w.canvas_popup = 0;
    }
  } else if (!ImGui::IsMouseDown(ImGuiMouseButton_Right) && !in.effect_rotation_drag) {
    // Leaving the canvas does not clear this while the right button is held or an orbit is under
    // way, so a drag that runs over the edge carries on.
    in.mouse_over_export = 0;
  }

  ImDrawList *list = ImGui::GetWindowDrawList();
  list->PushClipRect(origin, ImVec2(origin.x + size.x, origin.y + size.y), true);
  // The address of this region is handed to ImGui as the texture id and read when the draw list is
  // rendered, after this function has returned. It therefore has to be the renderer's own object
  // and not a local copy.
  orzo_atlas_region &region = p.layers.sprite_sheet_region;
  region.width = uint32_t(fw);
  region.height = uint32_t(fh);
  const ImVec2 frame(float(fw) * zoom, float(fh) * zoom);
  // Drawn straight into the draw list: the tiles reach past the window.
  auto image_at = [&](ImVec2 at) {
    list->AddImage(ImTextureRef((ImTextureID)(intptr_t)&region), at, ImVec2(at.x + frame.x, at.y + frame.y),
                   ImVec2(region.uv[0], region.uv[1]), ImVec2(region.uv[2], region.uv[3]));
  };
  list->AddCallback(SpriteSheetImageCallback, &editor);
  image_at(O);
  // Counts the tiles needed on each side of the middle one. With O.x = 244, a canvas from 100 to
  // 900 and 512 pixel frames, left is 1 and right is 2, so columns -1, 0 and 1 cover -268 to 1268.
  if (s.animation_flags & kAnimationSeamless) {
    // Whole tiles out to the canvas's edges; only the first one binds.
    const int32_t left = int32_t(std::ceil((O.x - origin.x) / frame.x));
    // When the frame is taller than the canvas, O.y lies above it and this rounds up to 0, leaving
    // just the middle row. The left side works the same way.
    const int32_t up = int32_t(std::ceil((O.y - origin.y) / frame.y));
    const int32_t right = int32_t(std::ceil((origin.x + size.x - O.x) / frame.x));
    const int32_t down = int32_t(std::ceil((origin.y + size.y - O.y) / frame.y));
    for (int32_t j = -up; j < down; ++j)
      for (int32_t i = -left; i < right; ++i)
        if (i || j) image_at(ImVec2(O.x + float(i) * frame.x, O.y + float(j) * frame.y));
    if (w.show_frame_border) list->AddRect(O, ImVec2(O.x + frame.x, O.y + frame.y), 0xaf32ff32, 0, 0, 2.0f);
  }
  bool cropped = false;
  // The crop is in frame pixels, so it is scaled by the zoom and offset from O. It is outlined
  // only if the profile crops and the call reported a crop through the flag.
  const FrameRect crop = editor.GetExportFrameSize(effect, &cropped);
  if (s.crop_to_mask && cropped)
    list->AddRect(ImVec2(O.x + float(crop.x) * zoom, O.y + float(crop.y) * zoom),
                  ImVec2(O.x + float(crop.x + crop.width) * zoom, O.y + float(crop.y + crop.height) * zoom), 0xc8ffc850,
                  0, 0, editor.dpi_factor * 1.5f);
  list->PopClipRect();
  if (setting_bool(editor, "animation_show_bounds")) {
    const float o[2] = {O.x, O.y};
    const float lo[2] = {origin.x, origin.y}, hi[2] = {origin.x + size.x, origin.y + size.y};
    DrawAnimationOverlay(editor, *effect, s, o, lo, hi);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void DrawExportWindow(Editor &editor) {
  // Each call goes from choosing the effect and profile, through recording if needed and export,
  // to drawing. Every early return calls dock::End first, because Begin has to be matched even
  // when it reports the window as closed.
  ExportWindowState &w = editor.export_window;
  const bool open = dock::Begin("Export", nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  emb_effect_descriptor *effect = editor.selection.HasCurrentEffect() ? editor.selection.GetCurrentEffect() : nullptr;
  if (!open || !effect || !editor.preview.ready) {
    dock::End();
    return;
  }
  // Both calls come before the settings are fetched, so sp belongs to whichever profile is active
  // after them.
  editor.ApplyPendingProfileEdit(effect);
  editor.StepBatchExport(effect);
  const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
  emb_animation_settings *sp = editor.GetActiveProfileSettings(effect);
  if (!sp) {
    dock::End();
    return;
  }
  if (editor.view_mode != kViewAnimation) {
    // A docked window whose tab is the selected one is the view a person
    // chose, focused or not.
    const bool chosen = focused || (dock::NodeOf("Export") && dock::IsTabSelected("Export"));
    // The mode changes only when the window is focused or its tab is selected. Otherwise two
    // visible views would keep taking it from each other; here the window is left empty instead.
    if (!chosen) {
      dock::End();
      return;
    }
    editor.UpdateAnimationCamera();
    new_pick_ray(editor, *sp);
    editor.view_mode = kViewAnimation;
  }
  editor.animation_view_drawn = 1;
  emb_animation_settings &s = *sp;
  static uint64_t shown = 0;
  // Logs once for each change of effect, not on every frame.
  if (shown != effect->editor_id) {
    shown = effect->editor_id;
    std::printf("Export: showing \"%s\".\n", effect->name.c_str());
    std::fflush(stdout);
  }
  if (!orzo_IsEmptyHandle(editor.preview.layers.anim_billboard_layer))
    orzo_SetLayerViewport(editor.preview.layers.anim_billboard_layer, 0, 0, uint32_t(std::max(s.frame_width, 1.0f)),
                          uint32_t(std::max(s.frame_height, 1.0f)), std::max(s.frame_width, 1.0f),
                          std::max(s.frame_height, 1.0f));

  // Recording.
  if (s.animation_flags & kAnimationNeedsRecording) {
    editor.ApplyProfileCamera(&s);
    // A count of 0 means none has been chosen yet, so the whole animation is exported.
    if (s.export_frame_count == 0) s.export_frame_count = s.frames;
    w.edited_length = s.frames;
    w.edited_width = s.frame_width;
    w.edited_height = s.frame_height;
    editor.PrepareAnimationRecording(editor.preview.stage, s.frames);
    s.animation_flags &= ~uint32_t(kAnimationNeedsRecording);
    s.current_frame_time = 0;
    editor.frame.wait_modal_done = 1;
    editor.UpdateAnimationCamera();
    new_pick_ray(editor, s);
    editor.RecordAnimation(effect, &editor.profile_sprite_data, s.frames);
    w.animation_owner = 1;
    g_recorded_effect = effect->editor_id;
    editor.preview.window.recorded_effect = nullptr;  // the Sprite Data view loads its own again
  } else if (w.animation_owner != 1 || g_recorded_effect != effect->editor_id || !editor.preview.playback_manager) {
    // Nothing in the profile changed, but the loaded recording belongs to another view or effect,
    // or there is no playback manager. The frames are recorded again and this window takes
    // ownership, without applying the profile's camera.
    w.edited_length = s.frames;
    w.edited_width = s.frame_width;
    w.edited_height = s.frame_height;
    editor.PrepareAnimationRecording(editor.preview.stage, s.frames);
    editor.RecordAnimation(effect, &editor.profile_sprite_data, s.frames);
    w.animation_owner = 1;
    g_recorded_effect = effect->editor_id;
    editor.preview.window.recorded_effect = nullptr;
  }
  // Comes after the recording step, so the images are taken from up-to-date frames. States 1 and 3
  // both become 2 afterwards; any other state the export leaves is kept.
  if (s.export_state == 1) {
    editor.animation_playing = 0;
    editor.ExportAnimationImages("");
    if (s.export_state == 1 || s.export_state == 3) s.export_state = 2;
  }
  editor.StepBatchProfileExport(effect);

  DrawProfileList(editor, *effect);
  ImGui::SameLine();
  tool_row(editor, effect, s);
  // The camera and post-effect stack popups of the tool row.
  if (AnimationProfile *profile = editor.GetActiveProfile(effect))
    DrawAnimationCameraControls(&editor, &profile->settings, &editor.cameras.animation);
  DrawPostEffectStack(editor, editor.GetActiveProfile(effect));
  main_options(editor, effect, s);
  zoom_popup(editor);
  DrawAnimationRecordOptions(editor, s);
  // Drawn last for two reasons: it fills whatever space remains, and the popups above must have
  // set canvas_popup before it decides which gestures to accept.
  canvas(editor, effect, s);
  dock::End();
}

void DrawAnimationOverlay(Editor &editor, emb_effect_descriptor &effect, emb_animation_settings &s,
                          const float origin[2], const float clip_min[2], const float clip_max[2]) {
  // Joins the bounds of all recorded frames into one box, projects its eight corners through the
  // profile's camera and draws the twelve edges. origin is the frame's top left corner on screen.
  // Nothing is drawn without a recording of this effect.
  emb_animation_manager *m = editor.preview.playback_manager;
  if (!m || !emb__has_object_tag(m, emb_object_animation_manager)) return;
  const emb_sprite_data_info *info = m->effects.Find(effect.path_hash);
  if (!info) return;
  // The limits start inverted, so the first frame with any size replaces them.
  float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  bool any = false;
  const float offset[3] = {s.position_x, s.position_y, s.position_z};
  for (const emb_frame_meta &f : info->frames) {
    float r = 0;
    for (int k = 0; k < 3; ++k) r += (f.max_corner[k] - f.min_corner[k]) * (f.max_corner[k] - f.min_corner[k]);
    // Skips frames whose box has no size, which would otherwise stretch the result to a stray
    // point. Written as a negated test so that a NaN size is skipped too.
    if (!(r > 0)) continue;
    any = true;
    for (int k = 0; k < 3; ++k) {
      // The recorded corners are relative to the effect, so the profile's position is added to
      // each.
      lo[k] = std::min(lo[k], f.min_corner[k] + offset[k]);
      hi[k] = std::max(hi[k], f.max_corner[k] + offset[k]);
    }
  }
  if (!any) return;
  float view[16], projection[16];
  core::ComputeProfileCamera(ProfileCameraOf(s), editor.cameras.animation, view, projection);
  float clip[8][4];
  for (int c = 0; c < 8; ++c) {
    // Each bit of c picks the low or high end on one axis: corner 5 is binary 101, so high x, low
    // y, high z. The matrices are stored by column, hence the steps of 4 in the products.
    const float p[4] = {(c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1], (c & 4) ? hi[2] : lo[2], 1.0f};
    float v[4];
    for (int r = 0; r < 4; ++r) v[r] = view[r] * p[0] + view[4 + r] * p[1] + view[8 + r] * p[2] + view[12 + r] * p[3];
    for (int r = 0; r < 4; ++r)
      clip[c][r] =
          projection[r] * v[0] + projection[4 + r] * v[1] + projection[8 + r] * v[2] + projection[12 + r] * v[3];
  }
  const float zoom = editor.export_window.zoom;
  // Half the frame on screen, which maps the -1 to 1 range after the division by w. With a 256
  // pixel frame at zoom 1, x / w = 0.5 lands at 128 + 64 = 192 from the left edge.
  const float hx = s.frame_width / 2 * zoom, hy = s.frame_height / 2 * zoom;
  auto screen = [&](const float *c) {
    return ImVec2(origin[0] + hx + c[0] / c[3] * hx, origin[1] + hy + c[1] / c[3] * hy);
  };
  // Each pair differs in a single bit of the corner number: the first four edges run along x, the
  // next four along y and the last four along z.
  static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                    {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  ImDrawList *list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(clip_min[0], clip_min[1]), ImVec2(clip_max[0], clip_max[1]), true);
  for (const auto &e : kEdges) {
    float a[4], b[4];
    // Copied because the cut below changes the ends, and each corner is shared by three edges.
    std::memcpy(a, clip[e[0]], sizeof a);
    std::memcpy(b, clip[e[1]], sizeof b);
    // An edge wholly behind the camera is dropped. This also means that cut always has one end at
    // 0.01 or more, so its divisor is never zero. With w at -1 and 1, t is 1.01 / 2 = 0.505.
    if (a[3] < 0.01f && b[3] < 0.01f) continue;
    // An end behind the camera plane moves along the edge to w = 0.01.
    auto cut = [](float *near_end, const float *other) {
      const float t = (0.01f - near_end[3]) / (other[3] - near_end[3]);
      for (int k = 0; k < 4; ++k) near_end[k] += (other[k] - near_end[k]) * t;
    };
    if (a[3] < 0.01f) cut(a, b);
    if (b[3] < 0.01f) cut(b, a);
    list->AddLine(screen(a), screen(b), 0xb432c8ff, editor.dpi_factor * 1.5f);
  }
  list->PopClipRect();
}

void DrawSheetLayoutInfo(Editor &editor, emb_effect_descriptor &effect) {
  if (!ImGui::IsItemHovered() && !ImGui::IsItemActive()) return;
  emb_animation_settings *s = editor.GetActiveProfileSettings(&effect);
  if (!s) return;
  // The cropped frame size, so the grid and the pixel counts describe the exported cells and not
  // the profile's full frame.
  const FrameRect rect = editor.GetExportFrameSize(&effect);
  const uint32_t n = SheetFrameCount(*s);
  const float dpi = editor.dpi_factor;
  ImGui::BeginTooltip();
  if (setting_bool(editor, "show_tool_tips")) {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    ImGui::Text("%s  %s", Glyph(0xF206).data(), editor.tool_tips.Text(536) ? editor.tool_tips.Text(536) : "");
    ImGui::PopTextWrapPos();
    ImGui::Separator();
  }
  if (s->export_option == 2) {
    ImGui::Text("%u separate images, %d x %d px each", n, rect.width, rect.height);
  } else {
    SheetLayout layout;
    editor.ComputeSheetLayout(*s, rect, &layout);
    // Fits the sheet into 240 x 160 units while keeping its shape. At a dpi of 1, a 1024 x 1024
    // sheet is scaled by 0.156 and its 256 pixel cells are drawn 40 wide.
    const float scale = std::min(dpi * 160.0f / float(layout.height), dpi * 240.0f / float(layout.width));
    const ImVec2 cell(float(rect.width) * scale, float(rect.height) * scale);
    // The gap around each cell shrinks with the cell, 1 pixel from a side of 6 and half a pixel
    // from 3, and disappears below that so that tiny cells do not vanish into it.
    const float t = std::min(cell.x, cell.y) >= 6 ? 1.0f : std::min(cell.x, cell.y) >= 3 ? 0.5f : 0.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList *list = ImGui::GetWindowDrawList();
    const uint32_t cells = layout.columns * layout.rows;
    for (uint32_t i = 0; i < cells; ++i) {
      const ImVec2 a(at.x + float(i % layout.columns) * cell.x + t, at.y + float(i / layout.columns) * cell.y + t);
      const ImVec2 b(a.x + cell.x - 2 * t, a.y + cell.y - 2 * t);
      // Cells fill row by row. Those with a frame are solid, and the unused ones at the end are
      // outlined in the notice colour.
      if (i < n)
        list->AddRectFilled(a, b, 0xff969696);
      else
        list->AddRect(a, b, ImGui::GetColorU32(kNoticeColour), 0, 0, 1.0f);
    }
    ImGui::Dummy(ImVec2(float(layout.columns) * cell.x, float(layout.rows) * cell.y));
    ImGui::Text("%u x %u grid, %u x %u px", layout.columns, layout.rows, layout.width, layout.height);
    // 10 frames on a 4 x 3 grid leave 2 of 12 cells empty, shown as 17% of the sheet unused.
    if (n < cells) {
      const uint32_t empty = cells - n;
      ImGui::TextColored(kNoticeColour, "%u empty %s, %.0f%% of the sheet unused", empty, empty == 1 ? "cell" : "cells",
                         double(empty) * 100.0 / double(cells));
    }
    // Uses the same fallback as main_options, so the warning and the preset limits agree when
    // there is no device.
    const uint32_t max_side = editor.device ? orzo_GetMaxImageSize(editor.device) : 16384u;
    if (max_side < layout.width || max_side < layout.height)
      ImGui::TextColored(ImVec4(1, 0.3f, 0.3f, 1), "Larger than this GPU's maximum image size of %u", max_side);
  }
  ImGui::EndTooltip();
}

void JoinExportWindowToEditor(Editor &editor) {
  // The lambda captures nothing and draws whichever Editor it is called with, so the hook does not
  // depend on the one passed here.
  editor.frame.windows.export_window = [](Editor &e) { DrawExportWindow(e); };
}

}  // namespace emb_editor
