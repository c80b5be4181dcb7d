// The preview's mouse and keys on the editor: turning and flying the camera
// with the right button, dragging the effect with the left, free-drawing a
// path, the path gizmos and node picking, the right click on a path node,
// the cursor capture, the autoplay restarts, the preview trail, the camera
// write-back into the effect's stored camera, and the statistics rows.
#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

#include "app/editor.h"
#include "paths/path_gizmos.h"
#include "preview/preview_internal.h"
#include "library/records_internal.h"
#include "stage/stage_internal.h"

namespace emb_editor {

namespace {

// Turns the mouse and key state of a frame into changes of the preview camera, the effect's
// position and the path being edited. PreviewGizmoStep refills the path context, runs the gizmos
// and node picking, settles the right click and then turns the camera. DueUpdateInput drags the
// effect when no gizmo or node claims the left button, and copies the camera into the effect's
// stored settings. The steps meet in preview_input, path_tools, cameras and
// selection_ops.effect_position, so their order matters: a step reads what the ones before it left
// there. Changes that need the effect to run anew go through RestartPreview, given the age to
// start at.
constexpr uint32_t kAttachFlag = core::kAttachToCameraFlag;

bool ButtonDown(const Editor &e, int button) {
  return e.window.window && glfwGetMouseButton(e.window.window, button) == GLFW_PRESS;
}

bool CtrlDown(const Editor &e) {
  GLFWwindow *w = e.window.window;
  return w &&
         (glfwGetKey(w, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS);
}

bool ShiftDown(const Editor &e) {
  GLFWwindow *w = e.window.window;
  return w && (glfwGetKey(w, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS);
}

emb_vec3 V(orzo_vec3 v) { return {v.x, v.y, v.z}; }
orzo_vec3 O(const float v[3]) { return {v[0], v[1], v[2]}; }

// The previewed instance's flag word, or null.
uint32_t *InstanceFlags(Editor &e) {
  // Null when there is no stage, no running effect, or the handle no longer maps to a slot inside
  // the effects array. The result points into that array, so use it at once and don't keep it.
  PreviewRenderer &p = e.preview;
  if (!p.stage || p.effect_handle == EMB_NO_INDEX) return nullptr;
  const uint32_t slot = emb__effect_slot_of_handle(p.stage, p.effect_handle);
  if (slot == EMB_NO_INDEX || slot >= p.stage->effects.size) return nullptr;
  return &p.stage->effects.data[slot].flags;
}

// Looks up the main or the morph path in the descriptor's own library. Null stands for no
// descriptor, no library or an index of EMB_NO_INDEX.
emb_emitter_path *PathOf(const emb_effect_descriptor *d, bool morph) {
  if (!d || !d->library) return nullptr;
  const uint32_t index = morph ? d->core.morph_path_index : d->core.path_index;
  return index == EMB_NO_INDEX ? nullptr : d->library->emitter_paths.at(index);
}

// The path tools' edit refresh: the preview follows the changed path at the
// age it had reached, and the library counts as changed.
void OnToolPathEdited(void *user, emb_emitter_path *) {
  Editor &e = *static_cast<Editor *>(user);
  e.MarkLibraryChanged();
  // The age is read before the restart, while the handle still names the running instance. With
  // resimulate_on_edit off the effect starts again from 0.
  const float age = e.resimulate_on_edit ? PreviewEffectAgeMs(&e, e.preview.effect_handle) : 0.0f;
  e.RestartPreview(age);
}

void OnPathHandleChanged(void *user, emb_emitter_path *path) {
  Editor &e = *static_cast<Editor *>(user);
  // The history entry is filed under the context's emitter, so without one the change is not
  // recorded.
  if (e.path_tools.context.emitter) RecordPathHandleChange(e.history, e.path_tools.context.emitter, path);
}

void OnEmitterHandleEdited(void *user, emb_effect_descriptor *) {
  Editor &e = *static_cast<Editor *>(user);
  e.MarkLibraryChanged();
  // Unlike a path edit, a handle edit keeps the reached age whatever resimulate_on_edit says.
  const float age = PreviewEffectAgeMs(&e, e.preview.effect_handle);
  e.RestartPreview(age);
}

void OnEmitterHandleRecord(void *user, emb_effect_descriptor *emitter, HistoryEntry *entry, const char *description,
                           const std::string &value_text) {
  Editor &e = *static_cast<Editor *>(user);
  // The entry is moved from, so the caller must not read it afterwards. The text goes in as an
  // argument of "%s", so a percent sign in it is not taken as a format.
  RecordPreparedChange(e.history, emitter, std::move(*entry), description, "%s", value_text.c_str());
}

// The time of the first used bookmark flagged `flag` (bit 0 start, bit 1
// end), else 0; the used bookmarks end at the first of time 0.
float BookmarkTime(const emb_effect_descriptor *effect, uint32_t flag) {
  if (!effect) return 0.0f;
  for (const emb_bookmark &b : effect->bookmarks) {
    // A time of 0 ends the list, so 0 as a result also means that no such bookmark exists. With
    // times and flags (500, 1), (2000, 2), (0, 0), flag 2 skips the first and gives 2000; with
    // flag 4 the loop stops at the third and the result is 0.
    if (b.time == 0.0f) break;
    if (b.flags & flag) return b.time;
  }
  return 0.0f;
}
float EffectStartTime(const emb_effect_descriptor *effect) { return BookmarkTime(effect, 1u); }
float EffectEndTime(const emb_effect_descriptor *effect) { return BookmarkTime(effect, 2u); }

}  // namespace

// ---------------------------------------------------------------------------
// Queries

emb_preview_camera_settings *Editor::GetCurrentCameraSettings() {
  emb_effect_library *library = files.current.library;
  if (!library || !selection.HasCurrentEffect()) return nullptr;
  return library->preview_cameras.at(selection_ops.camera_settings_index);
}

// Tries the current effect's record in the library first, then the preview's copy, where an fov of
// 0 marks a copy without settings, and last the defaults, which are built once. The reference can
// point at any of the three, so fetch it anew after the selection changes.
const emb_preview_camera_settings &Editor::PreviewCameraSettings() {
  if (const emb_preview_camera_settings *record = GetCurrentCameraSettings()) return *record;
  // The previewed effect's copy; an effect stored without camera settings
  // gets the defaults a new effect's record starts with.
  if (preview.camera_settings.fov != 0.0f) return preview.camera_settings;
  static const emb_preview_camera_settings defaults = [] {
    emb_preview_camera_settings d;
    emb__reset_preview_camera_settings(&d, core::kViewPerspective);
    return d;
  }();
  return defaults;
}

bool Editor::ContextMenuBusy() const {
  // True from the right press on a node for as long as context_node stays set. UpdateMouseLook and
  // PreviewGizmoStep ask this, so that the camera neither turns nor captures the cursor meanwhile.
  return preview_input.context_click_pending || path_tools.state.context_node >= 0;
}

bool Editor::IsPreviewEffectDone(uint32_t handle) {
  emb_stage *stage = preview.stage;
  if (!stage || handle == EMB_NO_INDEX) return false;
  // The finished test and the particle counts below are read after this call, so that they belong
  // to a completed update.
  emb_CompleteStageUpdate(stage);
  if (emb_IsEffectFinished(stage, handle)) return true;
  // Kept between calls (main thread only), so that the test every frame
  // makes no allocation once the children fit.
  static core::PreviewEffectState state;
  // The children vector is moved out and back in, and clear() keeps its capacity. Building a new
  // state here would give the buffer up and allocate on each call.
  state = core::PreviewEffectState{0, false, false, std::move(state.children)};
  state.children.clear();
  state.age_ms = PreviewEffectAgeMs(this, handle);
  emb_gpu_particle_usage usage{};
  emb_GetGPUParticleUsage(&usage, stage);
  // One live particle or ribbon, on the CPU side or in the GPU estimate, is enough to count as
  // alive. The counts cover the whole stage, not just this handle.
  state.particles_alive =
      emb_GetParticleCount(stage) > 0 || emb_GetRibbonAliveCount(stage) > 0 || usage.estimated_live > 0;
  const emb_effect_descriptor *effect = preview.effect;
  const float lifetime = selection_ops.effect_lifetime_ms;
  if (effect) {
    for (const emb_effect_descriptor *child : effect->children) {
      // Null children and children of other types add no timing and can't hold the effect back.
      if (!child || (child->type != embDescriptorType_emitter && child->type != embDescriptorType_ribbon_emitter))
        continue;
      core::PreviewChildTiming timing;
      timing.spawn_delay_ms = child->core.delay_spawning;
      timing.single_shot = (child->property_flags & embPropertyFlag_single) != 0;
      timing.longest_life_ms = child->core.max_particle_life;
      // A continuous child of an endless effect never stops spawning.
      timing.spawn_end_ms = lifetime > 0.0f ? lifetime : 3.4e38f;
      // The comparison is strict: with a delay of 500 ms a child still waits at an age of exactly
      // 500, and one without a delay waits at age 0.
      if (!(state.age_ms > timing.spawn_delay_ms)) state.emitter_waiting = true;
      state.children.push_back(timing);
    }
  }
  return core::IsPreviewEffectDone(state);
}

// ---------------------------------------------------------------------------
// Mouse look and capture

void Editor::UpdateMouseLook(GLFWwindow *glfw_window, double *cursor, orzo_camera *camera) {
  // cursor holds the last position in [0] and [1] and the last movement in [2] and [3]. A rotation
  // drag takes precedence over turning with the right button.
  if (!glfw_window || !camera) return;
  double x = 0, y = 0;
  glfwGetCursorPos(glfw_window, &x, &y);
  core::PreviewInput &in = preview_input;
  // The Export window's rotation drag lasts while its button is held over a
  // live effect in the Animation view.
  if (in.effect_rotation_drag && !(view_mode == kViewAnimation && selection.HasCurrentEffect() &&
                                   glfwGetMouseButton(glfw_window, in.effect_rotation_button) == GLFW_PRESS))
    in.effect_rotation_drag = 0;
  // Away from the preview the position is still followed, so that the first movement after coming
  // back is not a jump from where the cursor left.
  if (!in.mouse_over_preview && !in.effect_rotation_drag) {
    cursor[0] = x;
    cursor[1] = y;
    return;
  }
  // The movement is old minus new: going right from 100 to 105 gives -5. It must be taken before
  // the position is overwritten just below.
  cursor[2] = cursor[0] - x;
  cursor[3] = cursor[1] - y;
  cursor[0] = x;
  cursor[1] = y;
  const bool ui = ImGui::GetCurrentContext() != nullptr;
  if (in.effect_rotation_drag) {
    // NoMouse keeps ImGui from reacting to the mouse while the drag owns it.
    if (ui) ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouse;
    core::StepEffectRotation(&in.rotation, cursor[2], cursor[3]);
    // Ctrl snaps the yaw to 45 degree steps, and so does Shift, which the
    // Export window's tooltips name.
    const bool snap = CtrlDown(*this) || ShiftDown(*this);
    // Just the yaw that is applied gets snapped, while in.rotation.yaw keeps the exact sum.
    // Storing the snapped value would lose small movements, and the drag could stick at one step.
    const float yaw = snap ? core::SnapYawToStep(in.rotation.yaw) : in.rotation.yaw;
    if (emb_animation_settings *s = GetActiveProfileSettings(selection.GetCurrentEffect())) {
      core::ProfileCameraSettings keys = ProfileCameraOf(*s);
      float current_yaw = 0, current_pitch = 0;
      core::GetCameraAngles(keys, &current_yaw, &current_pitch);
      // The orbit is given the difference between the wanted and the present angles, so the camera
      // ends at the drag's absolute rotation and errors don't add up from frame to frame.
      core::OrbitCamera(&cameras, &keys, yaw - current_yaw, in.rotation.pitch - current_pitch);
      s->camera_position_x = keys.camera_position[0];
      s->camera_position_y = keys.camera_position[1];
      s->camera_position_z = keys.camera_position[2];
      s->camera_pitch = keys.camera_pitch;
      s->camera_yaw = keys.camera_yaw;
    }
    return;
  }
  if (glfwGetMouseButton(glfw_window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS && !ContextMenuBusy()) {
    if (ui) ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouse;
    // In free drawing the right button moves the camera along its view by the vertical movement
    // instead of turning it.
    if (!path_tools.state.free_draw_active)
      orzo_TurnCamera(camera, float(cursor[2]), float(cursor[3]), camera_mouse_sensitivity);
    else
      orzo_CameraMoveForward(camera, float(cursor[3]) * core::kFreeDrawForwardPerPixel);
  } else if (ui) {
    ImGui::GetIO().ConfigFlags &= ~ImGuiConfigFlags_NoMouse;
  }
}

void Editor::SetMouseCapture(bool wanted) { mouse_capture.Update(wanted, window.window); }

// ---------------------------------------------------------------------------
// Free drawing

void Editor::FreeDrawPath(emb_emitter_path *path) {
  PathEditState &s = path_tools.state;
  const core::PreviewInput &in = preview_input;
  if (!s.free_draw_active || !path || !in.mouse_over_preview) {
    if (s.drawing) EndFreeDrawStroke(path_tools, path);
    return;
  }
  const bool left = ButtonDown(*this, GLFW_MOUSE_BUTTON_LEFT), right = ButtonDown(*this, GLFW_MOUSE_BUTTON_RIGHT);
  // A stroke lasts while the left button is held alone. Pressing the right one ends it, since that
  // button moves the camera in free drawing.
  if (!left || right) {
    if (s.drawing) EndFreeDrawStroke(path_tools, path);
    return;
  }
  const orzo_camera &camera = cameras.preview;
  const orzo_vec3 world = core::PreviewScreenPoint(camera, float(in.cursor[0]) - in.origin[0],
                                                   float(in.cursor[1]) - in.origin[1], in.size[0], in.size[1]);
  const float *e = selection_ops.effect_position;
  // The drawing plane passes through the path's handle, which is stored relative to the effect,
  // hence the sum.
  const orzo_vec3 origin{e[0] + path->handle_x, e[1] + path->handle_y, e[2] + path->handle_z};
  emb_vec3 point;
  // Without a point on the plane for this cursor position the frame is skipped, and a stroke
  // already begun stays open.
  if (!core::FreeDrawPlanePoint(camera.position, world, s.free_draw_plane, origin, &point)) return;
  const bool first = !s.drawing;
  if (first) {
    s.drawing = 1;
    s.stroke_recorded = 0;
  }
  // A point that is not appended leaves the count and the preview as they were.
  if (!core::AppendStrokePoint(path, first && s.stroke_recorded == 0, point, s.free_draw_distance)) return;
  ++s.stroke_recorded;
  // The refresh starts with the fourth node; until then the points collect in the path without
  // one.
  if (path->nodes.size > 3) RefreshEditedPath(path_tools, path);
}

// ---------------------------------------------------------------------------
// Dragging the effect

void Editor::DragPreviewEffect() {
  core::PreviewInput &in = preview_input;
  if (view_mode == kViewAnimation) return;
  // An open path panel keeps the left button from moving the effect.
  if (path_tools.context.record && path_tools.context.record->panel_open) return;
  in.drag_position[0] = float(in.cursor[0]) - in.origin[0];
  in.drag_position[1] = float(in.cursor[1]) - in.origin[1];
  in.autoplay.seconds = 0;
  PreviewRenderer &p = preview;
  const bool running = p.stage && p.effect_handle != EMB_NO_INDEX;
  const emb_preview_camera_settings &settings = PreviewCameraSettings();
  float *position = selection_ops.effect_position;
  const orzo_camera &camera = cameras.preview;
  bool placed = false;
  // An attached effect sits at the camera itself, so the cursor's ray plays no part.
  if (running && settings.attach_effect_to_camera) {
    position[0] = camera.position.x;
    position[1] = camera.position.y;
    position[2] = camera.position.z;
    placed = true;
  } else if (!running) {
    in.effect_drag_active = 0;
  } else {
    // The ray through the cursor, one unit of view depth per unit of its
    // parameter, against the floor; an effect never goes beyond its reach.
    const orzo_vec3 world =
        core::PreviewScreenPoint(camera, in.drag_position[0], in.drag_position[1], in.size[0], in.size[1]);
    in.effect_ray = {world.x - camera.position.x, world.y - camera.position.y, world.z - camera.position.z};
    cameras.effect_ray = in.effect_ray;
    // The reach is the greatest view depth at which the effect may be placed: the stored z offset
    // in perspective, 1 in the other views.
    const float reach = settings.view_mode == core::kViewPerspective ? settings.effect_z_offset : 1.0f;
    float t = 0;
    orzo_vec3 hit{};
    const bool hits = orzo_RayIntersectPlane(camera.position, in.effect_ray, orzo_vec3{0, settings.floor_height, 0},
                                             orzo_vec3{0, 1, 0}, &t, &hit) == 1;
    // A floor that is missed, or lies at or beyond the reach, gives way to the point on the ray at
    // the reach. With the camera at y 2, the floor at 0 and a ray of y -0.5, the floor is met at t
    // = 4. A reach of 5 puts the effect on the floor, a reach of 3 leaves it in the air at y 0.5.
    if (!(hits && t < reach))
      hit = {camera.position.x + in.effect_ray.x * reach, camera.position.y + in.effect_ray.y * reach,
             camera.position.z + in.effect_ray.z * reach};
    position[0] = hit.x;
    position[1] = hit.y;
    position[2] = hit.z;
    in.effect_drag_active = 1;
    placed = true;
  }
  if (placed) {
    PathEditState &s = path_tools.state;
    if (s.active_node >= 0 && selection.HasCurrentEffect())
      if (emb_emitter_path *path = GetCurrentPath(path_tools)) UpdatePathGizmoPivot(path_tools, path, s.active_node);
    emb_SetEffectPositionVec3(p.stage, p.effect_handle, position);
    // The running instance's attach bit is brought in line with the setting, and its other bits
    // stay as they are.
    if (uint32_t *flags = InstanceFlags(*this))
      *flags = settings.attach_effect_to_camera ? (*flags | kAttachFlag) : (*flags & ~kAttachFlag);
  }
  // drag_restart lets a drag restart the effect once rather than on each call. The restart also
  // happens when nothing was running, so dragging can bring the effect up.
  if (!in.drag_restart) {
    emb_effect_descriptor *effect = selection.HasCurrentEffect() ? selection.GetCurrentEffect() : nullptr;
    RestartPreview(resimulate_on_edit && effect ? EffectStartTime(effect) : 0.0f);
    in.drag_restart = 1;
  }
  // Renewed on each call, and UpdatePreviewTrail stays off while the countdown is 1 or more, so
  // the trail can't pull against the drag.
  in.autoplay.drag_countdown = core::kDragCountdownSeconds;
}

// ---------------------------------------------------------------------------
// The preview trail

bool Editor::UpdatePreviewTrail() {
  core::PreviewInput &in = preview_input;
  PreviewRenderer &p = preview;
  const emb_preview_camera_settings &camera_settings = PreviewCameraSettings();
  const bool on = emb__get_key_value_bool(&settings, "preview_trail_mode");
  const bool panel = path_tools.context.record && path_tools.context.record->panel_open;
  // Any of these turns the trail off and drops the anchor, so that it starts anew from wherever
  // the effect is when the trail comes back.
  if (!on || in.autoplay.drag_countdown >= 1 || !p.stage || p.effect_handle == EMB_NO_INDEX ||
      camera_settings.attach_effect_to_camera || panel) {
    in.trail_anchor_valid = 0;
    return false;
  }
  const float w = in.size[0], h = in.size[1];
  // In a preview this small the trail pauses but keeps its anchor.
  if (w < 32 || h < 32) return false;
  float *position = selection_ops.effect_position;
  // A position other than the one this method last wrote means that something else moved the
  // effect. The figure then starts again from there at time 0.
  if (!in.trail_anchor_valid || position[0] != in.last_trail_position[0] || position[1] != in.last_trail_position[1] ||
      position[2] != in.last_trail_position[2]) {
    std::copy(position, position + 3, in.trail_anchor);
    in.trail_start_time = seconds_clock;
    in.trail_anchor_valid = 1;
  }
  const bool perspective = camera_settings.view_mode == core::kViewPerspective;
  // The view depth the figure is drawn at; a z offset of 0.25 or less counts as too close and
  // becomes 5.
  const float depth =
      perspective ? (camera_settings.effect_z_offset > 0.25f ? camera_settings.effect_z_offset : 5.0f) : 1.0f;
  const orzo_camera &camera = cameras.preview;
  const orzo_vec3 c0 = core::PreviewScreenPoint(camera, w / 2, h / 2, w, h);
  const orzo_vec3 c1 = core::PreviewScreenPoint(camera, w / 2 + 100, h / 2, w, h);
  const orzo_vec3 c2 = core::PreviewScreenPoint(camera, w / 2, h / 2 + 100, w, h);
  // right and down become the world step of one pixel. They are measured over 100 pixels, hence
  // the 0.01, and scaled from depth 1 to the figure's depth in perspective. If 100 pixels span 0.5
  // units at depth 1, a pixel at depth 10 is 0.5 * 0.01 * 10 = 0.05 units.
  const float k = 0.01f * (perspective ? depth : 1.0f);
  const orzo_vec3 right{(c1.x - c0.x) * k, (c1.y - c0.y) * k, (c1.z - c0.z) * k};
  const orzo_vec3 down{(c2.x - c0.x) * k, (c2.y - c0.y) * k, (c2.z - c0.z) * k};
  // A single infinite or NaN component makes the whole sum non-finite, so one test covers all six.
  // Without it a bad camera would write such values into the effect's position.
  if (!std::isfinite(right.x + right.y + right.z + down.x + down.y + down.z)) {
    in.trail_anchor_valid = 0;
    return false;
  }
  const core::TrailFigure figure = core::TrailFigureOf(w, h);
  float view[16], projection[16];
  core::PreviewViewMatrices(camera, w, h, view, projection);
  const orzo_vec2 at = orzo_WorldToScreen(O(in.trail_anchor), w, h, projection, view);
  float px = w / 2, py = h / 2, tx = px, ty = py;
  // Both coordinates at -1 are taken as an anchor that can't be projected. The other branch then
  // starts from the middle of the preview.
  if (at.x != -1.0f || at.y != -1.0f) {
    // With the preview's flipped projection both the projection and the
    // screen ray count y from the top.
    px = at.x;
    py = at.y;
    tx = px;
    ty = py;
    core::ClampTrailCentre(figure, w, h, &tx, &ty);
    // The share of the way to the clamped centre taken this frame. The exponential makes the speed
    // independent of the frame rate: at 1/60 s it is 1 - exp(-0.133), about 0.125.
    const float smooth = 1.0f - std::exp(-8.0f * (ImGui::GetCurrentContext() ? ImGui::GetIO().DeltaTime : period_s));
    tx = px + (tx - px) * smooth;
    ty = py + (ty - py) * smooth;
  } else {
    core::ClampTrailCentre(figure, w, h, &px, &py);
    tx = px;
    ty = py;
  }
  // In perspective the anchor is rebuilt on the ray through the new centre, which also returns it
  // to the wanted depth when the camera has moved. In the other views it is shifted by the pixel
  // difference and keeps its depth.
  if (perspective) {
    const orzo_vec3 r = core::PreviewScreenPoint(camera, tx, ty, w, h);
    in.trail_anchor[0] = camera.position.x + (r.x - camera.position.x) * depth;
    in.trail_anchor[1] = camera.position.y + (r.y - camera.position.y) * depth;
    in.trail_anchor[2] = camera.position.z + (r.z - camera.position.z) * depth;
  } else if (tx != px || ty != py) {
    in.trail_anchor[0] += right.x * (tx - px) + down.x * (ty - py);
    in.trail_anchor[1] += right.y * (tx - px) + down.y * (ty - py);
    in.trail_anchor[2] += right.z * (tx - px) + down.z * (ty - py);
  }
  float ox, oy, oz;
  core::TrailOffsets(seconds_clock - in.trail_start_time, figure, perspective, &ox, &oy, &oz);
  // A point farther away looks closer to the centre, so the sideways offsets grow with the depth.
  // With oz = 0.2 an offset of 50 pixels is stepped as 60, which still looks like 50 at 1.2 times
  // the depth.
  const float s = 1.0f + oz;
  float moved[3];
  const float r[3] = {right.x, right.y, right.z}, d[3] = {down.x, down.y, down.z};
  const float f[3] = {camera.front.x, camera.front.y, camera.front.z};
  for (int i = 0; i < 3; ++i) moved[i] = in.trail_anchor[i] + d[i] * (s * oy) + r[i] * (s * ox) + f[i] * (oz * depth);
  std::copy(moved, moved + 3, position);
  // Kept for the comparison at the next call; without it the trail would take its own step for a
  // foreign move and restart each time.
  std::copy(moved, moved + 3, in.last_trail_position);
  emb_SetEffectPositionVec3(p.stage, p.effect_handle, moved);
  return true;
}

void Editor::TogglePreviewTrailMode() {
  // command_handled lets one command through until it is cleared, so a second call before that
  // doesn't switch the mode back.
  if (files.command_handled) return;
  const bool on = !emb__get_key_value_bool(&settings, "preview_trail_mode");
  emb__set_key_value_bool(&settings, "preview_trail_mode", on);
  frame.preview_trail_mode = on;
  files.command_handled = true;
}

// ---------------------------------------------------------------------------
// The main loop's steps

void Editor::AutoplayStep(float dt_ms) {
  if (paused || view_mode != kViewPreview) return;
  core::PreviewInput &in = preview_input;
  // This clock also times the trail's figure, so the figure stands still while paused or in
  // another view.
  seconds_clock += dt_ms / 1000.0;
  emb_effect_descriptor *effect = selection.HasCurrentEffect() ? selection.GetCurrentEffect() : nullptr;
  const float start = effect ? EffectStartTime(effect) : 0.0f;
  const bool running = preview.stage && preview.effect_handle != EMB_NO_INDEX;
  // An autoplay_effect of -1 means to play again once the effect is done, not after a set time.
  if (autoplay_effect == -1 && effect && running && IsPreviewEffectDone(preview.effect_handle))
    RestartPreview(resimulate_on_edit ? start : 0.0f);
  // The editor's autoplay clock is the counters' (a restart sets it to 0).
  in.autoplay.clock_ms = autoplay_clock;
  // The clock is copied in after the restart above, so that its reset reaches the tick, and copied
  // out before the restart below, which would otherwise have its reset overwritten.
  const bool due = core::AutoplayTick(&in.autoplay, dt_ms, autoplay_effect);
  autoplay_clock = in.autoplay.clock_ms;
  if (due) RestartPreview(0.0f);
  // With resimulation on, the effect loops between its bookmarks: past the end it restarts at the
  // start bookmark's age, or at 0 without one.
  if (resimulate_on_edit && effect && running) {
    const float position = PreviewEffectAgeMs(this, preview.effect_handle);
    if (core::ResimulatePassedEnd(position, selection_ops.effect_lifetime_ms, autoplay_effect, EffectEndTime(effect)))
      RestartPreview(start);
  }
}

// Rebuilds what the path tools know of the selection. An emitter goes before a ribbon, and without
// a current effect neither is taken.
void Editor::FillPathContext() {
  PathContext &c = path_tools.context;
  const bool current = selection.HasCurrentEffect();
  emb_effect_descriptor *emitter = nullptr;
  bool ribbon = false;
  if (current && selection.HasSelectedEmitter()) {
    emitter = selection.GetSelectedEmitter();
  } else if (current && selection.HasSelectedRibbon()) {
    emitter = selection.GetSelectedRibbon();
    ribbon = true;
  }
  // The edit record belongs to one emitter, known by its editor_id. Selecting another one resets
  // it, and so does returning to the same one after nothing was selected, because the owner was
  // set to 0 in between.
  if (!emitter) {
    path_record_owner = 0;
  } else if (emitter->editor_id != path_record_owner) {
    path_record = PathEditRecord();
    path_record_owner = emitter->editor_id;
  }
  c.emitter = emitter;
  c.ribbon = ribbon;
  c.record = emitter ? &path_record : nullptr;
  // A selection index of -1 hides a path even if the descriptor has one. The morph path needs the
  // main path to be selected as well.
  const bool has_paths = emitter && selection.main_path != -1;
  c.main_path = has_paths ? PathOf(emitter, false) : nullptr;
  c.morph_path = has_paths && selection.morph_path != -1 ? PathOf(emitter, true) : nullptr;
  c.path_edit_mode = selection.path_edit_mode;
  c.effect_running = current && emitter && preview.effect_handle != EMB_NO_INDEX;
  c.effect_position = {selection_ops.effect_position[0], selection_ops.effect_position[1],
                       selection_ops.effect_position[2]};
  c.has_current_effect = current;
  c.on_path_edited = OnToolPathEdited;
  c.on_path_handle_changed = OnPathHandleChanged;
  // The callbacks cast this pointer back to Editor, so it must be the editor itself.
  c.user = this;
}

void Editor::PreviewGizmoStep() {
  core::PreviewInput &in = preview_input;
  orzo_camera &camera = FrameCamera();
  if (view_mode != kViewAnimation) in.previous_camera_position = cameras.preview.position;
  // Comes before the tools, which work on this context; otherwise they could act on the emitter of
  // an earlier selection.
  FillPathContext();
  PreviewMouse mouse;
  const orzo_vec3 world = core::PreviewScreenPoint(cameras.preview, float(in.cursor[0]) - in.origin[0],
                                                   float(in.cursor[1]) - in.origin[1], in.size[0], in.size[1]);
  const PickRay ray = PathPickRay(V(cameras.preview.position), V(world), false);
  mouse.ray_origin = ray.origin;
  mouse.ray_direction = ray.direction;
  mouse.camera_position = V(cameras.preview.position);
  mouse.hovered = in.mouse_over_preview != 0;
  mouse.drawn = preview_drawn != 0;
  mouse.showing_effect = view_mode == kViewPreview;
  const bool ui = ImGui::GetCurrentContext() != nullptr;
  // pressed is true for the one frame of the click, and the false rules out key-style repeats.
  // down, read from GLFW, holds as long as the button does.
  mouse.pressed = ui && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && in.mouse_over_preview;
  mouse.down = ButtonDown(*this, GLFW_MOUSE_BUTTON_LEFT);
  mouse.ctrl = CtrlDown(*this);
  mouse.shift = ShiftDown(*this);
  mouse.camera_dragging = ButtonDown(*this, GLFW_MOUSE_BUTTON_RIGHT);
  mouse.draw_outlines = draw_outlines != 0;
  mouse.emitter_handle_toggle = frame.emitter_handle_toggle != 0;
  // The tools that change emitters and paths stay off while a library is loading, and so does node
  // picking below.
  if (!library_loading.load()) {
    EmitterHandleHooks hooks;
    hooks.on_edited = OnEmitterHandleEdited;
    hooks.on_record = OnEmitterHandleRecord;
    hooks.user = this;
    DragEmitterHandle(path_tools, mouse, hooks);
    TranslatePathNodes(path_tools, mouse);
    RotatePathNodes(path_tools, mouse);
    ScalePathNodes(path_tools, mouse);
  }
  BuildWidgetGeometry();
  PathEditState &s = path_tools.state;
  emb_emitter_path *path = GetCurrentPath(path_tools);
  if (s.free_draw_active && path) FreeDrawPath(path);
  // Picking comes after free drawing, so a stroke that has just begun already keeps the cursor
  // from picking the nodes it draws.
  if (!(s.free_draw_active && s.drawing) && !library_loading.load()) PickPathNode(path_tools, mouse);

  // The right click on a path node: a click that does not turn into a
  // camera drag asks for the node's menu.
  if (ui) {
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right, false) && s.hovered_node >= 0 && in.mouse_over_preview) {
      in.context_click_pending = 1;
      s.context_node = s.hovered_node;
    }
    // The press is left undecided until the button is released or the mouse moves past ImGui's
    // drag threshold. A drag clears context_node too, so the camera can turn in that same frame.
    if (in.context_click_pending) {
      if (ImGui::IsMouseDragging(ImGuiMouseButton_Right)) {
        in.context_click_pending = 0;
        s.context_node = -1;
      } else if (ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        in.context_click_pending = 0;
        in.context_menu_request = 1;
      }
    }
  }

  // Must follow the click handling above, because it asks ContextMenuBusy() whether the right
  // button may turn the camera.
  UpdateMouseLook(window.window, in.cursor, &camera);
  in.capture_wanted = in.effect_rotation_drag ||
                      (!ContextMenuBusy() && in.mouse_over_preview && ButtonDown(*this, GLFW_MOUSE_BUTTON_RIGHT));
  if (ui) {
    ImGuiIO &io = ImGui::GetIO();
    // Settles NoMouse from capture_wanted, whatever UpdateMouseLook left it at, so the flag and
    // the cursor capture agree.
    if (in.capture_wanted)
      io.ConfigFlags |= ImGuiConfigFlags_NoMouse;
    else
      io.ConfigFlags &= ~ImGuiConfigFlags_NoMouse;
  }
  SetMouseCapture(in.capture_wanted);
  // The stage gets its camera after the mouse look, so it has this frame's view.
  if (preview.stage) {
    const float front[3] = {camera.front.x, camera.front.y, camera.front.z};
    const float position[3] = {camera.position.x, camera.position.y, camera.position.z};
    emb_SetStageCamera(preview.stage, front, position);
  }
}

void Editor::DueUpdateInput() {
  core::PreviewInput &in = preview_input;
  in.mouse_over_export = 0;
  const GizmoState &g = path_tools.gizmo;
  const bool gizmo_free = g.handle_hovered == 6 && g.path_hovered == 6 && !g.handle_dragging && !g.path_dragging;
  // The effect is last in line for the left button: a hovered or dragged gizmo, a hovered or
  // pressed node and free drawing all go before it.
  if (in.mouse_over_preview && ButtonDown(*this, GLFW_MOUSE_BUTTON_LEFT) && gizmo_free &&
      path_tools.state.hovered_node < 0 && !path_tools.state.node_pressed && !path_tools.state.free_draw_active)
    DragPreviewEffect();
  else
    in.effect_drag_active = 0;
  const bool current = selection.HasCurrentEffect();
  PreviewRenderer &p = preview;
  // An attached effect follows the camera on each call, dragged or not, since the keys and the
  // mouse can move the camera without a drag.
  if (current && p.stage && p.effect_handle != EMB_NO_INDEX && view_mode != kViewAnimation &&
      PreviewCameraSettings().attach_effect_to_camera) {
    const orzo_vec3 c = cameras.preview.position;
    float *position = selection_ops.effect_position;
    position[0] = c.x;
    position[1] = c.y;
    position[2] = c.z;
    emb_SetEffectPositionVec3(p.stage, p.effect_handle, position);
  }
  // The camera goes back into the effect's stored preview camera (the
  // Animation view writes its profile's own).
  WriteBackFrameCamera();
  if (view_mode != kViewAnimation && current)
    if (emb_preview_camera_settings *settings = GetCurrentCameraSettings()) {
      const orzo_camera &c = cameras.preview;
      // Copies position, pitch and yaw when one of them differs; the record's other settings stay
      // untouched. MarkLibraryChanged is not called here.
      if (settings->position_x != c.position.x || settings->position_y != c.position.y ||
          settings->position_z != c.position.z || settings->pitch != c.pitch || settings->yaw != c.yaw) {
        settings->position_x = c.position.x;
        settings->position_y = c.position.y;
        settings->position_z = c.position.z;
        settings->pitch = c.pitch;
        settings->yaw = c.yaw;
      }
    }
}

void Editor::AfterInterfaceFrameInput() {
  // Applies the frame's capture decision a second time, now that the interface frame is over.
  SetMouseCapture(preview_input.capture_wanted);
  // node_pressed lasts until the left button is up, so a press that began on a node can't turn
  // into an effect drag when the cursor slips off it.
  if (!ButtonDown(*this, GLFW_MOUSE_BUTTON_LEFT)) path_tools.state.node_pressed = 0;
}

void Editor::CameraKeysStep(float dt_ms) {
  // With the effect's stored camera, or the preview's own for an effect
  // stored without one: the keys fly the camera whenever it turns.
  if (!preview_input.mouse_over_preview || !ButtonDown(*this, GLFW_MOUSE_BUTTON_RIGHT) || !ImGui::GetCurrentContext() ||
      view_mode != kViewPreview)
    return;
  const emb_preview_camera_settings *settings = &PreviewCameraSettings();
  // Takes the focus from all interface windows, so that the letters and arrows fly the camera
  // instead of working in a window.
  ImGui::SetWindowFocus(nullptr);
  core::FlyKeys keys;
  keys.forward = ImGui::IsKeyDown(ImGuiKey_W);
  keys.backward = ImGui::IsKeyDown(ImGuiKey_S);
  keys.left = ImGui::IsKeyDown(ImGuiKey_A);
  keys.right = ImGui::IsKeyDown(ImGuiKey_D);
  keys.up = ImGui::IsKeyDown(ImGuiKey_UpArrow);
  keys.down = ImGui::IsKeyDown(ImGuiKey_DownArrow);
  // The distance comes from the elapsed time and the stored speed. The free-draw state and plane
  // go along, as they bear on how the keys move the camera.
  core::ApplyFlyKeys(&cameras.preview, keys, core::FlyDistance(dt_ms, settings->speed),
                     path_tools.state.free_draw_active != 0, path_tools.state.free_draw_plane);
}

void Editor::StatisticsStep() {
  // While paused the rows keep their last values.
  if (paused) return;
  preview_input.SetStatistic("Updates", float(timer.updates_this_frame));
  preview_input.SetStatistic("Lerp", float(lerp));
}

void Editor::SpaceClearsSelection() {
  if (!ImGui::GetCurrentContext()) return;
  const ImGuiIO &io = ImGui::GetIO();
  // Space that is being typed into a text field or is working an active item must not clear the
  // selection.
  if (ImGui::IsKeyDown(ImGuiKey_Space) && !io.WantTextInput && !ImGui::IsAnyItemActive() &&
      selection.HasCurrentEffect())
    selection_ops.ClearSelection();
}

}  // namespace emb_editor
