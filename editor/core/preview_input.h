// What the mouse and keys do to the preview: the state the preview's input
// keeps between frames (the cursor record, the effect drag, the free-draw
// stroke, the autoplay counters, the preview trail), and the rules of each
// gesture as plain functions over plain values, so that they can be checked
// without a window: camera turning and the effect-rotation drag with its
// pitch limit and Ctrl's 45-degree snap, the right-button fly keys, the point
// a free-draw stroke adds on its plane and the spacing between nodes, the
// trail's Lissajous figure inside the preview, and the autoplay's whole
// seconds.
#pragma once

#include <cstdint>

#include "core/cameras.h"
#include "emberloom.h"
#include "orzo.h"

namespace emb_editor::core {

// Camera turning: degrees per pixel of the mouse (the setting
// "camera_mouse_sensitivity" defaults to it); the free-draw tool moves the
// camera forward by this much per pixel instead.
inline constexpr float kMouseLookSensitivity = 0.05f;
inline constexpr float kFreeDrawForwardPerPixel = 0.01f;
// The effect-rotation drag of the Export window: degrees per pixel.
inline constexpr float kEffectRotationDegreesPerPixel = 0.15f;
// Ctrl snaps the rotation's yaw to whole steps of 45 degrees.
inline constexpr float kYawSnapStep = 0.7853982f;
// An effect drag keeps the preview trail still for this many whole seconds.
inline constexpr int32_t kDragCountdownSeconds = 4;

// The target angles of an effect-rotation drag after a mouse move of (dx,
// dy) (previous minus current position, pixels): yaw falls with dx, pitch
// rises with dy and stays within the orbit limit. The yaw to use is the
// target, or with Ctrl the nearest multiple of 45 degrees.
struct RotationTargets {
  float yaw = 0;
  float pitch = 0;
};
void StepEffectRotation(RotationTargets *targets, double dx, double dy);
float SnapYawToStep(float yaw);

// What starts the Export canvas's rotation drag this frame: over the canvas,
// with no drag, canvas popup or image-layer placement under way and in the
// Perspective or Isometric view, a middle click (button 2) or Alt with a
// left click (button 0). -1 when nothing starts.
struct CanvasRotationInput {
  bool hovered = false, rotating = false, popup = false, placing_image = false;
  uint32_t view_mode = 0;
  bool middle_clicked = false, left_clicked = false, alt = false;
};
int32_t CanvasRotationButton(const CanvasRotationInput &in);

// The keys held for flying the preview camera.
struct FlyKeys {
  bool forward = false, backward = false;  // W, S
  bool left = false, right = false;  // A, D
  bool up = false, down = false;  // Up and Down arrows
};
// The distance of one frame: the camera's speed (units per second) over
// the frame time.
float FlyDistance(float dt_ms, float speed);
// Moves the camera by every held key. With free draw on, W, S, A and D move
// along the drawing plane's axes (0 XZ: W +x, S -x, A -z, D +z; 1 XY: W +y,
// S -y, A -x, D +x; 2 YZ: W +y, S -y, A +z, D -z) and the arrows do nothing;
// otherwise the camera flies along its own axes.
void ApplyFlyKeys(orzo_camera *camera, const FlyKeys &keys, float distance, bool free_draw, int32_t plane);

// The preview's view and projection as the particle passes draw it (the
// projection's Y flipped) for a view of width x height.
void PreviewViewMatrices(const orzo_camera &camera, float width, float height, float view[16], float projection[16]);
// The world point one unit of view depth in front of the camera under the
// pixel (x, y) of the view (y from the top).
orzo_vec3 PreviewScreenPoint(const orzo_camera &camera, float x, float y, float width, float height);

// Where the ray from the camera through `world_point` meets the free-draw
// plane (0 XZ, 1 XY, 2 YZ) through `plane_origin`, in the space of that
// origin with the plane's own coordinate 0. False when the ray runs along
// the plane or meets it behind the camera.
bool FreeDrawPlanePoint(orzo_vec3 camera, orzo_vec3 world_point, int32_t plane, orzo_vec3 plane_origin, emb_vec3 *out);
// One point of a stroke: on the stroke's first point a path of exactly four
// nodes that lie on one point (a new path) is emptied first; a point nearer
// than `spacing` to the last node is skipped. True when it was appended
// (the node count follows the node list).
bool AppendStrokePoint(emb_emitter_path *path, bool first_of_stroke, emb_vec3 point, float spacing);

// The preview trail's figure inside a preview of w x h pixels: the margin
// and the two amplitudes (pixels).
struct TrailFigure {
  float margin = 0;
  float amplitude_x = 0;
  float amplitude_y = 0;
};
TrailFigure TrailFigureOf(float w, float h);
// The offsets of the figure at t seconds: x and y in pixels, z the depth
// swing (perspective views only, else 0).
void TrailOffsets(double t, const TrailFigure &figure, bool perspective, float *ox, float *oy, float *oz);
// A screen point kept where the whole figure around it stays inside the
// margins.
void ClampTrailCentre(const TrailFigure &figure, float w, float h, float *x, float *y);

// The autoplay counters of the main loop.
struct AutoplayCounters {
  double clock_ms = 0;  // real time toward the next whole second
  int32_t seconds = 0;  // whole seconds since the last restart
  int32_t drag_countdown = 0;  // seconds the trail still waits after a drag
};
// One frame of unpaused preview time. With "autoplay_effect" above 0 the
// preview restarts every that many whole seconds: true on such a second.
// Each whole second also counts the drag countdown down.
bool AutoplayTick(AutoplayCounters *counters, float dt_ms, int32_t autoplay_effect);
// With resimulation on: the time position at which the preview starts
// again (the effect's lifetime, or for an endless effect the autoplay
// interval, else 5 seconds), and whether a position P has passed it or the
// end bookmark (0: none).
float ResimulateLimitMs(float lifetime_ms, int32_t autoplay_effect);
bool ResimulatePassedEnd(float position_ms, float lifetime_ms, int32_t autoplay_effect, float end_bookmark_ms);

// A statistics row: label and value, found by the XXH64 of the label.
struct StatisticsRow {
  uint64_t key = 0;
  char label[32] = {};
  float value = 0;
};

// The state of the preview's mouse and keys (a member of the editor).
struct PreviewInput {
  // Cursor position (window pixels) and its change, previous minus current.
  double cursor[4] = {};
  // Set by the Preview window: the mouse is over the preview image (kept
  // while a right-button drag that began there lasts), the image's top-left
  // corner and size (window pixels), and the canvas was pressed this frame.
  uint8_t mouse_over_preview = 0;
  float origin[2] = {};
  float size[2] = {1, 1};
  // The Export window's effect-rotation drag: on, the button that drags
  // (default the middle one), and the accumulated target angles.
  uint8_t effect_rotation_drag = 0;
  int32_t effect_rotation_button = 2;
  RotationTargets rotation;
  uint8_t mouse_over_export = 0;
  // The right click on a path node: pending while the button is down and
  // has not moved beyond the drag threshold; then the node's menu is asked
  // for.
  uint8_t context_click_pending = 0;
  uint8_t context_menu_request = 0;
  // The capture the frame decided on (step before the interface frames).
  uint8_t capture_wanted = 0;
  // The effect drag.
  orzo_vec3 effect_ray{0, 0, -1};
  float drag_position[2] = {};
  uint8_t effect_drag_active = 0;
  uint8_t drag_restart = 0;
  AutoplayCounters autoplay;
  // The preview trail.
  float trail_anchor[3] = {};
  float last_trail_position[3] = {};
  double trail_start_time = 0;
  uint8_t trail_anchor_valid = 0;
  // The preview camera's position before this frame's camera update.
  orzo_vec3 previous_camera_position{0, 0, 0};
  // The rows "Updates" and "Lerp".
  StatisticsRow statistics[4];
  uint32_t statistics_count = 0;
  void SetStatistic(const char *label, float value);
  const StatisticsRow *FindStatistic(const char *label) const;
};

}  // namespace emb_editor::core
