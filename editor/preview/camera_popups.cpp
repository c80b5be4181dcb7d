// The camera popups: "camera_controls" over the current effect's preview
// camera (the Preview window and the sprite-data panel open it) and
// "animation_camera_controls" over an export profile's camera (the Export
// window opens it). Both edit the stored values and rewrite their camera
// from them every frame they are open; their copy and paste share one
// in-memory buffer, so a camera can be carried from one view to the other.
#include <imgui.h>

#include <cmath>
#include <tuple>
#include <type_traits>

#include "app/editor.h"
#include "files/animation_profiles.h"
#include "keyvalue/keyvalue_internal.h"
#include "preview/preview.h"
#include "preview/preview_internal.h"
#include "ui/theme.h"
#include "ui/ui_internal.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

constexpr float kPi = 3.14159265f;

struct ViewModeName {
  int32_t mode;
  const char *name;
};
// One table feeds both the name lookup and the list, so a new view mode needs just one row here.
// The modes are cast to int32_t because the combo works on signed values: the preview settings are
// converted to them, and the profile settings already pass them.
constexpr ViewModeName kViewModes[] = {{int32_t(core::kViewPerspective), "Perspective"},
                                       {int32_t(core::kViewIsometric), "Isometric"},
                                       {int32_t(core::kViewFlat), "2D Flat"}};

// A mode missing from the table gives an empty string: the closed combo then shows no name, no row
// is marked as selected, and a click on any row counts as a change.
const char *view_mode_name(int32_t mode) {
  for (const ViewModeName &m : kViewModes)
    if (m.mode == mode) return m.name;
  return "";
}

// The "View Mode" combo; true with the new mode in `mode` when another one
// was chosen.
bool view_mode_combo(int32_t *mode) {
  bool changed = false;
  if (ImGui::BeginCombo("View Mode", view_mode_name(*mode))) {
    for (const ViewModeName &m : kViewModes) {
      const bool selected = m.mode == *mode;
      // Clicking the row that is already chosen is not a change. Both callers move the effect when
      // this reports one, so re-picking the same mode must leave the effect where it is.
      if (ImGui::Selectable(m.name, selected) && !selected) {
        *mode = m.mode;
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  return changed;
}

// The last SameLine leaves the cursor on the row, so the button drawn after the call lands beside
// the separator. The gaps scale with the display: at a dpi_factor of 1.5 each one is 15 wide.
void faint_separator(const Editor *editor) {
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 0.1f));
  ImGui::Dummy(ImVec2(editor->dpi_factor * 10, 5));
  ImGui::SameLine();
  ImGui::TextUnformatted(ui::kIconSeparator);
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(editor->dpi_factor * 10, 5));
  ImGui::SameLine();
  ImGui::PopStyleColor();
}

// Leaves two colours and two style variables on ImGui's stacks, so each call needs a
// pop_button_block before the popup ends. Anything pushed in between has to be popped in between.
void push_button_block() {
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 10));
}

// The counts mirror the pushes in push_button_block; adding a push there means raising the
// matching count here.
void pop_button_block() {
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
}

// Copy and paste of the shared buffer; paste is greyed out until a copy.
template <typename Settings>
void copy_paste_buttons(Editor *editor, Settings *settings, bool copy_tooltip) {
  // Works for either settings type, because CopyCamera and PasteCamera are overloaded on it. The
  // text after ## in the labels is just the ImGui ID and is not drawn.
  PreviewWindowState &w = editor->preview.window;
  if (ImGui::Button("\xef\x93\x8c##copycamerasettings")) {  // U+F4CC
    CopyCamera(*settings, &w.camera_copy);
    w.camera_copied = 1;
  }
  if (copy_tooltip) editor->ShowToolTip(489);
  ImGui::SameLine();
  // Read after the Copy button, so Paste comes alive in the same frame as the first copy, and held
  // in a local so that the push and the pop of the disabled style agree.
  const bool can_paste = w.camera_copied != 0;
  if (!can_paste) PushDisabledStyle();
  // The click itself is tested against can_paste as well, so a press before the first copy cannot
  // paste a buffer that nothing has filled.
  if (ImGui::Button("\xef\x9a\x87##pastecamerasettings") && can_paste)  // U+F687
    PasteCamera(w.camera_copy, settings);
  if (!can_paste) PopDisabledStyle();
}

float update_period_s(const Editor *editor) { return editor->period_s; }

// The profile's camera keys as the orbit functions take them, and their
// orbit written back.
void store_profile_camera(const core::ProfileCameraSettings &keys, emb_animation_settings *s) {
  // Position, pitch, yaw and the effect's position go back. Field of view, scale, view mode and
  // frame size stay as the profile has them, even if the keys passed in differ.
  s->camera_position_x = keys.camera_position[0];
  s->camera_position_y = keys.camera_position[1];
  s->camera_position_z = keys.camera_position[2];
  s->camera_pitch = keys.camera_pitch;
  s->camera_yaw = keys.camera_yaw;
  s->position_x = keys.position[0];
  s->position_y = keys.position[1];
  s->position_z = keys.position[2];
}

// The camera values of the copy buffer, of a preview camera and of a
// profile's camera, as references in one order (position x, y, z, pitch,
// yaw, field of view, floor height, isometric scale, isometric, hide
// floor): assigning one tuple to another copies a camera.
template <typename Buffer>
requires std::is_same_v<std::remove_const_t<Buffer>, CameraCopyBuffer>
auto camera_fields(Buffer &b) {
  // remove_const_t lets one template take a const source and a writable target; std::tie then
  // yields const or plain references to match. The order must stay identical in the three
  // overloads: most members are plain numbers, so a swapped pair would still compile and copy the
  // wrong values.
  return std::tie(b.position[0], b.position[1], b.position[2], b.pitch, b.yaw, b.fov, b.floor_height, b.isometric_scale,
                  b.isometric, b.hide_floor);
}
template <typename Camera>
requires std::is_same_v<std::remove_const_t<Camera>, emb_preview_camera_settings>
auto camera_fields(Camera &c) {
  return std::tie(c.position_x, c.position_y, c.position_z, c.pitch, c.yaw, c.fov, c.floor_height, c.isometric_scale,
                  c.isometric, c.hide_floor);
}
template <typename Settings>
requires std::is_same_v<std::remove_const_t<Settings>, emb_animation_settings>
auto camera_fields(Settings &s) {
  // View mode, the effect's position and its offset from the camera are in none of the tuples, so
  // a paste leaves those of the target alone.
  return std::tie(s.camera_position_x, s.camera_position_y, s.camera_position_z, s.camera_pitch, s.camera_yaw,
                  s.camera_fov, s.camera_floor_height, s.camera_isometric_scale, s.camera_isometric,
                  s.camera_hide_floor);
}

}  // namespace

// The tuple on the left is a temporary, but it holds references, so the assignment writes straight
// into the fields of the target.
void CopyCamera(const emb_preview_camera_settings &from, CameraCopyBuffer *to) {
  camera_fields(*to) = camera_fields(from);
}
void CopyCamera(const emb_animation_settings &from, CameraCopyBuffer *to) { camera_fields(*to) = camera_fields(from); }
void PasteCamera(const CameraCopyBuffer &from, emb_preview_camera_settings *to) {
  camera_fields(*to) = camera_fields(from);
}
void PasteCamera(const CameraCopyBuffer &from, emb_animation_settings *to) { camera_fields(*to) = camera_fields(from); }

// Angles are stored in radians, so -30 degrees becomes about -0.524 and -90 degrees about -1.571.
// The view mode is not touched. The orzo camera does not change here; DrawCameraControls applies
// the settings to it afterwards.
void ResetPreviewCamera(emb_preview_camera_settings *s) {
  s->floor_height = -10;
  s->fov = emb_DegreesToRadians(60);
  s->pitch = emb_DegreesToRadians(-30);
  s->yaw = emb_DegreesToRadians(-90);
  s->position_x = 0;
  s->position_y = 3.5f;
  s->position_z = 7.5f;
  s->isometric = 0;
  s->hide_floor = 0;
  s->isometric_scale = 5;
  s->attach_effect_to_camera = 0;
  s->speed = 5;
  s->effect_z_offset = 6;
}

// Gives a profile the same viewpoint, field of view and floor as ResetPreviewCamera. The profile's
// view mode, isometric flag, effect position and offset into the camera keep their values.
void ResetAnimationCamera(emb_animation_settings *s) {
  s->camera_floor_height = -10;
  s->camera_fov = emb_DegreesToRadians(60);
  s->camera_pitch = emb_DegreesToRadians(-30);
  s->camera_yaw = emb_DegreesToRadians(-90);
  s->camera_position_x = 0;
  s->camera_position_y = 3.5f;
  s->camera_position_z = 7.5f;
  s->camera_isometric_scale = 5;
  s->camera_hide_floor = 0;
}

// Rounds to the nearest of the diagonals 45 + 90k degrees, in radians. For 100 degrees, (100 - 45)
// / 90 is 0.61, which rounds to 1 and gives 135; for -30 degrees, -0.83 rounds to -1 and gives
// -45. The result is not wrapped to one turn.
float IsometricSnapYaw(float yaw) { return std::round((yaw - kPi / 4) / (kPi / 2)) * (kPi / 2) + kPi / 4; }

// The widgets edit the settings, and the camera is rewritten from them once at the end. Until then
// `camera` still holds the state from before this frame's edits, which is what the effect
// placement code below reads. With the popup closed nothing is drawn and the camera is left alone.
void DrawCameraControls(Editor *editor, emb_preview_camera_settings *s, orzo_camera *camera) {
  if (!ImGui::BeginPopup("camera_controls")) return;
  PreviewRenderer &p = editor->preview;
  const float rate = update_period_s(editor);
  int32_t mode = int32_t(s->view_mode);
  if (view_mode_combo(&mode)) {
    s->view_mode = uint32_t(mode);
    // The ray is taken from the camera's front and stored, because the Effect Z Offset slider
    // later moves the effect along this stored ray, not along the current front.
    editor->cameras.effect_ray = camera->front;
    // The effect stands in front of the camera of the new mode.
    const orzo_vec3 at = core::PlaceEffectInFront(*camera, *s);
    float *position = editor->selection_ops.effect_position;
    position[0] = at.x;
    position[1] = at.y;
    position[2] = at.z;
    if (editor->selection.HasCurrentEffect()) editor->selection_ops.SelectEffect(editor->selection.GetCurrentEffect());
  }
  // Read after the combo, so the widgets below already fit a mode chosen in this frame.
  const bool perspective = s->view_mode == core::kViewPerspective;
  const bool flat = s->view_mode == core::kViewFlat;
  if (perspective)
    AngleSlider("Field of View", &s->fov, rate, 1.0f, 10, 160, "%.0f", kDialSpread);
  else
    ImGui::DragFloat("Zoom", &s->isometric_scale, 0.1f, 1, 200, "%.1f");
  if (!flat) {
    // DragFloat3 needs three adjacent floats, while the settings keep separate members, so the
    // values pass through an array and return only on an edit.
    float position[3] = {s->position_x, s->position_y, s->position_z};
    if (ImGui::DragFloat3("Position", position, 0.05f, -10000, 10000, "%.2f")) {
      s->position_x = position[0];
      s->position_y = position[1];
      s->position_z = position[2];
    }
    AngleSlider("Pitch", &s->pitch, rate, 0.5f, -90, 90, "%.0f", kDialDirection);
    AngleSlider("Yaw", &s->yaw, rate, 0.5f, -9999, 9999, "%.0f", kDialDirection);
    ImGui::DragFloat("Camera Speed", &s->speed, 0.05f, 0, 100, "%.2f");
    editor->ShowToolTip(480);
    if (!s->isometric) {
      if (ImGui::DragFloat("Effect Z Offset", &s->effect_z_offset, 0.05f, -100, 100, "%.2f")) {
        // The effect sits on the ray at the chosen distance from the camera. With the camera at
        // (0, 3.5, 7.5), a ray of (0, 0, -1) and an offset of 6, it lands at (0, 3.5, 1.5).
        // `position` points into selection_ops, so the place is kept there even when no effect is
        // running.
        const orzo_vec3 ray = editor->cameras.effect_ray;
        float *position = editor->selection_ops.effect_position;
        position[0] = camera->position.x + ray.x * s->effect_z_offset;
        position[1] = camera->position.y + ray.y * s->effect_z_offset;
        position[2] = camera->position.z + ray.z * s->effect_z_offset;
        if (p.stage && p.effect_handle != EMB_NO_INDEX) emb_SetEffectPositionVec3(p.stage, p.effect_handle, position);
      }
      editor->ShowToolTip(481);
    }
    ImGui::Separator();
    ImGui::SetNextItemWidth(150);
    static const char *const kScales[] = {"1:1", "2:1", "4:1"};
    if (ImGui::Combo("Preview Texture Scale", &editor->preview_texture_scale_index, kScales, 3, -1)) {
      // Clamped before the shift, so the scale can be only 1, 2 or 4, in step with the three
      // labels. The scale, not the index, is what goes into the settings.
      const int32_t index = std::clamp(editor->preview_texture_scale_index, 0, 2);
      editor->preview_texture_scale_index = index;
      editor->preview_texture_scale = 1 << index;
      emb__set_key_value_int(&editor->settings, "preview_texture_scale", editor->preview_texture_scale);
    }
    ImGui::DragFloat("Floor Height", &s->floor_height, 0.01f, -100, 100, "%.2f");
    bool hide = s->hide_floor != 0;
    if (ImGui::Checkbox("Hide Floor", &hide)) s->hide_floor = hide;
    bool attach = s->attach_effect_to_camera != 0;
    if (ImGui::Checkbox("Attach Effect To Camera", &attach)) {
      s->attach_effect_to_camera = attach;
      // The running effect is not drawn between its last two positions any
      // more: it keeps up with the camera from now on, not from its restart.
      if (p.effect_handle != EMB_NO_INDEX)
        editor->SetInstanceFlag(int32_t(p.effect_handle), core::kAttachToCameraFlag, attach);
    }
  }
  editor->ShowToolTip(485);
  // ImGui answers this for the widget submitted last, which depends on the branch taken above:
  // Zoom in the flat view, otherwise the attach checkbox. A widget added just before this line
  // would change what triggers the restart.
  if (ImGui::IsItemDeactivatedAfterEdit() && !s->attach_effect_to_camera) editor->RestartPreview(0.0f);
  ImGui::Separator();
  // Equal limits of 0 mean no limits to ImGui, so the drag can go below zero; the next line holds
  // the value at zero or more before it is stored.
  ImGui::DragFloat("Mouse Sensitivity", &editor->camera_mouse_sensitivity, 0.001f, 0, 0, "%.3f");
  editor->camera_mouse_sensitivity = std::max(0.0f, editor->camera_mouse_sensitivity);
  emb__set_key_value_float(&editor->settings, "camera_mouse_sensitivity", editor->camera_mouse_sensitivity);

  push_button_block();
  if (ImGui::Button("Reset Defaults")) ResetPreviewCamera(s);
  faint_separator(editor);
  copy_paste_buttons(editor, s, true);
  pop_button_block();
  // Comes after the reset and paste buttons, so their values reach the camera in the frame of the
  // click.
  core::ApplyCameraSettings(*s, camera);
  ImGui::EndPopup();
}

// Edits the profile in place. The orbit and snap controls work on a copy of its camera keys, which
// store_profile_camera writes back, and the camera is rebuilt from the profile at the end.
void DrawAnimationCameraControls(Editor *editor, emb_animation_settings *s, orzo_camera *camera) {
  if (!ImGui::BeginPopup("animation_camera_controls")) return;
  PreviewWindowState &w = editor->preview.window;
  const float rate = update_period_s(editor);
  int32_t mode = s->animation_view_mode;
  if (view_mode_combo(&mode)) {
    s->animation_view_mode = mode;
    // UpdateAnimationCamera reads the mode from the active profile, so the new mode is stored
    // before the call. The flat view then takes effect_ray itself as the effect's position, with
    // no camera position or offset added.
    if (mode == int32_t(core::kViewFlat)) {
      editor->UpdateAnimationCamera();
      const orzo_vec3 ray = editor->cameras.effect_ray;
      s->position_x = ray.x;
      s->position_y = ray.y;
      s->position_z = ray.z;
    }
  }
  const bool perspective = s->animation_view_mode == int32_t(core::kViewPerspective);
  const bool isometric_mode = s->animation_view_mode == int32_t(core::kViewIsometric);
  if (perspective) {
    AngleSlider("Field of View", &s->camera_fov, rate, 1.0f, 10, 160, "%.0f", kDialSpread);
  } else {
    ImGui::DragFloat("Zoom", &s->camera_isometric_scale, 0.01f, 0, 200, "%.2f");
    // IsItemActive holds for as long as the widget is held, so the flag is also set in frames
    // where the value stays the same.
    if (ImGui::IsItemActive()) w.animation_camera_changed = 1;
  }
  if (perspective || isometric_mode) {
    float position[3] = {s->camera_position_x, s->camera_position_y, s->camera_position_z};
    if (ImGui::DragFloat3("Position", position, 0.05f, -10000, 10000, "%.2f")) {
      s->camera_position_x = position[0];
      s->camera_position_y = position[1];
      s->camera_position_z = position[2];
    }
    // Taken after the Position widget, so the orbit angles belong to the position just entered.
    core::ProfileCameraSettings keys = ProfileCameraOf(*s);
    float a = 0, b = 0;
    core::GetCameraAngles(keys, &a, &b);
    // The sliders show the orbit angles mirrored and turned by a quarter: an `a` of 0 shows as -90
    // degrees. An `a` of 90 degrees gives -180, which the isometric view shows as 180.
    float yaw = -a - kPi / 2;
    if (isometric_mode && yaw <= -kPi) yaw += 2 * kPi;
    float pitch = -b;
    bool orbit = AngleSlider("Orbit Yaw", &yaw, rate, 0.5f, -9999, 9999, "%.1f", kDialDirection);
    editor->ShowToolTip(482);
    // The |= evaluates its right side every time. With a short-circuiting ||, the pitch slider
    // would vanish in each frame in which the yaw slider changes.
    orbit |= AngleSlider("Orbit Pitch", &pitch, rate, 0.5f, -89, 89, "%.1f", kDialDirection);
    editor->ShowToolTip(482);
    if (orbit) {
      core::GetCameraAngles(keys, &a, &b);
      // Undoes the slider mapping and passes the difference from the present angles. With `a` at
      // 0, dragging the yaw from -90 to -100 degrees gives 100 - 90 - 0, an orbit of +10 degrees.
      core::OrbitCamera(&editor->cameras, &keys, (-yaw - kPi / 2) - a, (-pitch) - b);
      store_profile_camera(keys, s);
      w.animation_camera_changed = 1;
    }
    if (isometric_mode) {
      const float snap = IsometricSnapYaw(a);
      ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
      ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 16));
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 10));
      float snap_pitch = 0;
      bool snapped = false;
      // The pitch is in radians, about -35.26 degrees, the angle at which the three axes are
      // foreshortened equally. The 2:1 button uses -30 degrees, whose sine of one half draws a
      // ground square seen along its diagonal twice as wide as high.
      if (ImGui::Button("True Isometric")) snap_pitch = -0.6154797f, snapped = true;
      editor->ShowToolTip(483);
      ImGui::SameLine();
      if (ImGui::Button("2:1 Dimetric")) snap_pitch = -0.5235988f, snapped = true;
      editor->ShowToolTip(484);
      ImGui::PopStyleVar(2);
      ImGui::PopStyleColor(2);
      if (snapped) {
        // Takes absolute angles, unlike the differences given to OrbitCamera. The yaw goes to the
        // nearest diagonal, so the camera stays near the side it already looks from.
        core::SetCameraAngles(&editor->cameras, &keys, snap, snap_pitch);
        store_profile_camera(keys, s);
        w.animation_camera_changed = 1;
      }
    }
  }
  if (perspective) {
    AngleSlider("Pitch", &s->camera_pitch, rate, 0.5f, -90, 90, "%.0f", kDialDirection);
    AngleSlider("Yaw", &s->camera_yaw, rate, 0.5f, -9999, 9999, "%.0f", kDialDirection);
    editor->ShowToolTip(480);
    if (!s->camera_isometric) {
      ImGui::DragFloat("Effect Z Offset", &s->animation_offset_into_camera, 0.001f, 0, 100, "%.3f");
      // Recomputed for as long as the slider is held, from the profile's own camera position and
      // the stored ray. A camera at (0, 3.5, 7.5) with a ray of (0, 0, -1) and an offset of 2 puts
      // the effect at (0, 3.5, 5.5).
      if (ImGui::IsItemActive()) {
        const orzo_vec3 ray = editor->cameras.effect_ray;
        const float d = s->animation_offset_into_camera;
        s->position_x = s->camera_position_x + ray.x * d;
        s->position_y = s->camera_position_y + ray.y * d;
        s->position_z = s->camera_position_z + ray.z * d;
        w.animation_camera_changed = 1;
      }
      editor->ShowToolTip(481);
    }
    ImGui::Separator();
    ImGui::DragFloat("Floor Height", &s->camera_floor_height, 0.01f, -100, 100, "%.2f");
  }
  if (perspective || isometric_mode) {
    bool hide = s->camera_hide_floor != 0;
    if (ImGui::Checkbox("Hide Floor", &hide)) s->camera_hide_floor = hide;
  }
  ImGui::Separator();
  push_button_block();
  if (ImGui::Button("Reset Defaults")) {
    ResetAnimationCamera(s);
    w.animation_camera_changed = 1;
  }
  faint_separator(editor);
  copy_paste_buttons(editor, s, false);
  pop_button_block();
  // The link's keys are not updated here. If this is the active profile, follow_profile next finds
  // its keys changed and moves the camera to them, so WriteBackFrameCamera does not overwrite the
  // edit.
  camera->position = orzo_vec3{s->camera_position_x, s->camera_position_y, s->camera_position_z};
  camera->field_of_view = s->camera_fov;
  camera->pitch = s->camera_pitch;
  camera->yaw = s->camera_yaw;
  camera->ortho_scale = s->camera_isometric_scale;
  camera->projection_kind = s->camera_isometric ? 2.0f : 0.0f;
  // Runs after pitch and yaw are set, so the front matches the new angles.
  orzo_CameraUpdateFront(camera);
  ImGui::EndPopup();
}

}  // namespace emb_editor
