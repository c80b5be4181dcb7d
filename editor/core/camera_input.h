// What the cameras take from the screen and the mouse: the animation view's
// per-frame matrices and their uniform data, the effect ray from a world or
// screen point, and capturing the cursor for camera drags with the
// compensation that keeps the toolkit's drag state steady when the cursor
// jumps as it is captured or released.
#pragma once

#include <cstdint>

#include "core/cameras.h"

struct GLFWwindow;
struct ImGuiIO;

namespace emb_editor::core {

// The animation view's uniform data for one frame in flight.
struct AnimationViewData {
  float view[16];
  float projection[16];
  float frame_width;
  float frame_height;
  int32_t time_ms;
};
static_assert(sizeof(AnimationViewData) == 16 * 4 * 2 + 12, "view, projection, frame size and time");

// The profile's matrices and frame for the animation view. The time is the
// current frame's (ms); with "animation_flags" bit 0x20 it is the playback
// time minus it instead, not below 0. The matrices are also kept on the
// cameras for the ray functions.
AnimationViewData ComputeAnimationView(EditorCameras *cameras, const ProfileCameraSettings &settings,
                                       float frame_time_ms, float playback_time_ms);

// The ray from the camera through the screen position of a world point (the
// animation view's matrices), stored as the effect ray. A point behind the
// camera is taken at the screen position (-1, -1). Flat views measure from
// the flat view's eye (0, 0, 10).
orzo_vec3 EffectRayFromWorldPoint(EditorCameras *cameras, orzo_vec3 point, float width, float height,
                                  const orzo_camera &camera, bool flat);
orzo_vec3 EffectRayFromScreenPoint(EditorCameras *cameras, float x, float y, float width, float height,
                                   const orzo_camera &camera, bool flat);

// The window calls the capture makes; the window library's by default.
struct CursorCalls {
  void (*set_cursor_mode)(GLFWwindow *, int mode) = nullptr;
  void (*set_raw_motion)(GLFWwindow *, bool on) = nullptr;
  bool (*raw_motion_supported)() = nullptr;
};
CursorCalls WindowCursorCalls();

// Frames of warp compensation after the cursor is captured or released.
inline constexpr int32_t kWarpFrames = 3;

struct MouseCapture {
  GLFWwindow *captured = nullptr;
  int32_t warp_counter = 0;
  // A drag of a value asks for the cursor to be held by this window (set and
  // cleared by the interface frame); null: no request.
  GLFWwindow *drag_request = nullptr;
  CursorCalls calls = WindowCursorCalls();

  // Before and after each interface frame: a drag request captures its
  // window without raw motion; otherwise `wanted` captures the main window
  // with raw motion, and not wanting it releases any captured window.
  void Update(bool wanted, GLFWwindow *main_window);
  // Once per interface frame, before it starts: a non-zero mouse delta within
  // the counted frames after a capture change is the cursor's jump, not a
  // movement; held buttons keep their drags and the delta becomes zero.
  void CompensateMouseWarp(ImGuiIO &io);

 private:
  void Capture(GLFWwindow *window);
  void SetRawMotion(GLFWwindow *window, bool on);
};

}  // namespace emb_editor::core
