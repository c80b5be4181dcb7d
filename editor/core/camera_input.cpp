// Animation view matrices, effect rays, and cursor capture with warp
// compensation.
#include "core/camera_input.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstring>

#include "imgui.h"

namespace emb_editor::core {

namespace {

constexpr uint32_t kTimeFromPlayback = 0x20;

// Unprojects with the matrices ComputeAnimationView last stored, so that must have run for the
// current view first. The result is the plain difference between point and eye, not scaled to unit
// length.
orzo_vec3 RayFromScreen(EditorCameras *cameras, float x, float y, float width, float height, const orzo_camera &camera,
                        bool flat) {
  float point[3];
  orzo_ScreenRay(point, x, y, width, height, cameras->animation_projection, cameras->animation_view);
  // The flat eye must stay equal to the one ComputeProfileCamera gives its flat view matrix, which
  // ignores the camera's position.
  const orzo_vec3 eye = flat ? orzo_vec3{0, 0, 10} : camera.position;
  cameras->effect_ray = {point[0] - eye.x, point[1] - eye.y, point[2] - eye.z};
  return cameras->effect_ray;
}

void SetCursorMode(GLFWwindow *window, int mode) { glfwSetInputMode(window, GLFW_CURSOR, mode); }
void SetRawMotion(GLFWwindow *window, bool on) {
  glfwSetInputMode(window, GLFW_RAW_MOUSE_MOTION, on ? GLFW_TRUE : GLFW_FALSE);
}
// The window library's raw motion is left off: on X11 it reads the pointer
// device's own valuators, which absolute pointers (tablets, virtual machines,
// remote desktops, synthetic input) report as positions, not movements, and
// some do not report at all; the camera would jump or not turn. The warped
// cursor's movements serve every pointer.
bool RawMotionSupported() { return false; }

}  // namespace

AnimationViewData ComputeAnimationView(EditorCameras *cameras, const ProfileCameraSettings &settings,
                                       float frame_time_ms, float playback_time_ms) {
  AnimationViewData data{};
  ComputeProfileCamera(settings, cameras->animation, data.view, data.projection);
  std::memcpy(cameras->animation_view, data.view, sizeof data.view);
  std::memcpy(cameras->animation_projection, data.projection, sizeof data.projection);
  data.frame_width = settings.frame_width;
  data.frame_height = settings.frame_height;
  float time = frame_time_ms;
  // With playback at 500 ms and the frame at 120 ms this gives 380; with playback at 100 ms the
  // difference of -20 becomes 0.
  if (settings.flags & kTimeFromPlayback) time = std::max(playback_time_ms - frame_time_ms, 0.0f);
  data.time_ms = int32_t(time);
  return data;
}

orzo_vec3 EffectRayFromWorldPoint(EditorCameras *cameras, orzo_vec3 point, float width, float height,
                                  const orzo_camera &camera, bool flat) {
  orzo_vec2 screen = orzo_WorldToScreen(point, width, height, cameras->animation_projection, cameras->animation_view);
  return RayFromScreen(cameras, screen.x, screen.y, width, height, camera, flat);
}

orzo_vec3 EffectRayFromScreenPoint(EditorCameras *cameras, float x, float y, float width, float height,
                                   const orzo_camera &camera, bool flat) {
  return RayFromScreen(cameras, x, y, width, height, camera, flat);
}

CursorCalls WindowCursorCalls() {
  CursorCalls calls;
  calls.set_cursor_mode = SetCursorMode;
  calls.set_raw_motion = core::SetRawMotion;
  calls.raw_motion_supported = RawMotionSupported;
  return calls;
}

void MouseCapture::SetRawMotion(GLFWwindow *window, bool on) {
  // The default table's check answers false, so set_raw_motion is reached only with a table whose
  // check answers true.
  if (window && calls.raw_motion_supported && calls.raw_motion_supported() && calls.set_raw_motion)
    calls.set_raw_motion(window, on);
}

void MouseCapture::Capture(GLFWwindow *window) {
  // Update comes here on each frame of a drag. Without this return the counter would go back to
  // kWarpFrames every time, and CompensateMouseWarp would erase the drag's real movements.
  if (window == captured) return;
  if (captured && calls.set_cursor_mode) calls.set_cursor_mode(captured, GLFW_CURSOR_NORMAL);
  if (window && calls.set_cursor_mode) calls.set_cursor_mode(window, GLFW_CURSOR_DISABLED);
  captured = window;
  warp_counter = kWarpFrames;
}

void MouseCapture::Update(bool wanted, GLFWwindow *main_window) {
  GLFWwindow *target;
  // A drag request wins over `wanted`, even when the camera asks for no capture.
  if (drag_request) {
    target = drag_request;
    SetRawMotion(target, false);
  } else if (!wanted) {
    // Clearing `captured` makes the release happen once, so idle frames neither set the cursor
    // mode again nor restart the counter.
    if (captured) {
      if (calls.set_cursor_mode) calls.set_cursor_mode(captured, GLFW_CURSOR_NORMAL);
      captured = nullptr;
      warp_counter = kWarpFrames;
    }
    return;
  } else {
    target = main_window;
    SetRawMotion(target, true);
  }
  if (target) Capture(target);
}

void MouseCapture::CompensateMouseWarp(ImGuiIO &io) {
  if (warp_counter <= 0) return;
  --warp_counter;
  if (io.MouseDelta.x == 0.0f && io.MouseDelta.y == 0.0f) return;
  // The first non-zero delta ends the compensation: after a still frame, a jump in the second
  // frame is swallowed and the third frame's movement passes.
  warp_counter = 0;
  const ImVec2 delta = io.MouseDelta;
  for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b) {
    if (!io.MouseDown[b]) continue;
    // Moving the click point with the cursor keeps the drag's length. A click at x 100 with the
    // cursor at 110 that jumps to 510 becomes a click at 500, still 10 away.
    io.MouseClickedPos[b].x += delta.x;
    io.MouseClickedPos[b].y += delta.y;
    const float dx = io.MousePos.x - io.MouseClickedPos[b].x, dy = io.MousePos.y - io.MouseClickedPos[b].y;
    io.MouseDragMaxDistanceSqr[b] = dx * dx + dy * dy;
  }
  // The next delta is measured from the position after the jump, so the jump is not seen again.
  io.MousePosPrev = io.MousePos;
  io.MouseDelta = ImVec2(0, 0);
}

}  // namespace emb_editor::core
