// The rules of the preview's mouse and keys (see preview_input.h).
#include "core/preview_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace emb_editor::core {

namespace {

// Turns mouse, key and frame-time values into camera moves, drag angles, stroke points, trail
// offsets and restart decisions. The free functions keep no state: the caller passes in the values
// and the struct to change, and just the statistics rows live in PreviewInput itself. A free-draw
// point can go from PreviewScreenPoint through FreeDrawPlanePoint to AppendStrokePoint, each
// taking the result of the one before. TrailFigureOf has to run before TrailOffsets and
// ClampTrailCentre, which both need its margin or amplitudes for the same view size.
constexpr float kRadiansPerDegree = 0.017453292f;

float Dot(orzo_vec3 a, orzo_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
orzo_vec3 Sub(orzo_vec3 a, orzo_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

void StepEffectRotation(RotationTargets *targets, double dx, double dy) {
  // A dx of 10 pixels gives 1.5 degrees, so yaw falls by about 0.026 radians. Yaw has no limit and
  // may pass a full turn.
  targets->yaw -= float(dx) * kEffectRotationDegreesPerPixel * kRadiansPerDegree;
  targets->pitch += float(dy) * kEffectRotationDegreesPerPixel * kRadiansPerDegree;
  // The stored target itself is clamped, so a drag past the limit builds up no excess and turning
  // back moves the pitch at once.
  targets->pitch = std::clamp(targets->pitch, -kOrbitPitchLimit, kOrbitPitchLimit);
}

// A yaw of 1.0 is 1.27 steps and snaps to 0.785. The argument is a copy, so the accumulated target
// stays unsnapped and is there again when Ctrl is let go.
float SnapYawToStep(float yaw) { return std::round(yaw / kYawSnapStep) * kYawSnapStep; }

int32_t CanvasRotationButton(const CanvasRotationInput &in) {
  if (!in.hovered || in.rotating || in.popup || in.placing_image) return -1;
  if (in.view_mode != kViewPerspective && in.view_mode != kViewIsometric) return -1;
  // Tested before the middle button, so Alt with left wins when both are clicked in one frame.
  if (in.alt && in.left_clicked) return 0;
  return in.middle_clicked ? 2 : -1;
}

float FlyDistance(float dt_ms, float speed) { return dt_ms / 1000.0f * speed; }

void ApplyFlyKeys(orzo_camera *camera, const FlyKeys &keys, float distance, bool free_draw, int32_t plane) {
  if (free_draw) {
    // The plane's two axes: W and S along the first, D and A along the second.
    float *first = plane == 0 ? &camera->position.x : &camera->position.y;
    // Both pointers alias the camera's own position, so the steps below write straight into it.
    float *second = plane == 0 ? &camera->position.z : plane == 1 ? &camera->position.x : &camera->position.z;
    // Plane 2 reverses the second axis: D lowers z there, while on the other planes it raises its
    // coordinate.
    const float second_sign = plane == 2 ? -1.0f : 1.0f;
    if (keys.forward) *first += distance;
    if (keys.backward) *first -= distance;
    if (keys.right) *second += second_sign * distance;
    if (keys.left) *second -= second_sign * distance;
    return;
  }
  if (keys.forward) orzo_CameraMoveForward(camera, distance);
  if (keys.backward) orzo_CameraMoveBackward(camera, distance);
  if (keys.up) orzo_CameraMoveUp(camera, distance);
  if (keys.down) orzo_CameraMoveDown(camera, distance);
  if (keys.left) orzo_CameraStrafeLeft(camera, distance);
  if (keys.right) orzo_CameraStrafeRight(camera, distance);
}

void PreviewViewMatrices(const orzo_camera &camera, float width, float height, float view[16], float projection[16]) {
  // The look-at call wants a point, not a direction, so the front vector is added to the position.
  const orzo_vec3 centre{camera.position.x + camera.front.x, camera.position.y + camera.front.y,
                         camera.position.z + camera.front.z};
  orzo_LookAt(view, camera.position, centre, camera.up);
  // A view without height gets an aspect ratio of 1 instead of a division by zero.
  orzo_Perspective(projection, camera.field_of_view, height > 0 ? width / height : 1.0f, 0.1f, 10000.0f);
  projection[5] = -projection[5];
}

orzo_vec3 PreviewScreenPoint(const orzo_camera &camera, float x, float y, float width, float height) {
  float view[16], projection[16], out[3];
  // Uses the matrices the particles are drawn with, Y flip included, so the point under the cursor
  // matches the picture.
  PreviewViewMatrices(camera, width, height, view, projection);
  orzo_ScreenRay(out, x, y, width, height, projection, view);
  return {out[0], out[1], out[2]};
}

bool FreeDrawPlanePoint(orzo_vec3 camera, orzo_vec3 world_point, int32_t plane, orzo_vec3 plane_origin, emb_vec3 *out) {
  orzo_vec3 d = Sub(world_point, camera);
  const float length = std::sqrt(Dot(d, d));
  // A world point on the camera itself gives a zero d; it skips the division and is then turned
  // down by the test on along.
  if (length > 1e-8f) d = {d.x / length, d.y / length, d.z / length};
  const orzo_vec3 n = plane == 1 ? orzo_vec3{0, 0, 1} : plane == 2 ? orzo_vec3{1, 0, 0} : orzo_vec3{0, 1, 0};
  const float along = Dot(n, d);
  if (std::fabs(along) < 1e-8f) return false;
  // With d of unit length, t is the distance along the ray. A camera 5 above plane 0 with d.y =
  // -0.5 gives -5 / -0.5 = 10.
  const float t = Dot(n, Sub(plane_origin, camera)) / along;
  // Written as a negation so that a NaN is refused as well.
  if (!(t >= 0.0f)) return false;
  emb_vec3 p{camera.x + t * d.x - plane_origin.x, camera.y + t * d.y - plane_origin.y,
             camera.z + t * d.z - plane_origin.z};
  // Removes the rounding residue, so the nodes lie exactly on the plane.
  if (plane == 0) p.y = 0;
  if (plane == 1) p.z = 0;
  if (plane == 2) p.x = 0;
  *out = p;
  return true;
}

bool AppendStrokePoint(emb_emitter_path *path, bool first_of_stroke, emb_vec3 point, float spacing) {
  emb_vector<emb_path_node> &nodes = path->nodes;
  if (first_of_stroke && nodes.size == 4) {
    bool same = true;
    for (uint32_t i = 1; i < 4; ++i)
      same = same && nodes[i].x == nodes[0].x && nodes[i].y == nodes[0].y && nodes[i].z == nodes[0].z;
    // With the list emptied, the spacing test below is skipped and the first point is taken
    // wherever it lies.
    if (same) nodes.clear();
  }
  if (nodes.size > 0) {
    const emb_path_node &last = nodes.back();
    const float dx = point.x - last.x, dy = point.y - last.y, dz = point.z - last.z;
    // Also holds for the first point of a stroke that continues an existing path, measured from
    // that path's last node. A distance equal to the spacing is accepted.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < spacing) return false;
  }
  // When the list cannot grow, node_count keeps its old value and still matches the list.
  if (!nodes.push_back(emb_path_node{point.x, point.y, point.z})) return false;
  path->node_count = int32_t(nodes.size);
  return true;
}

TrailFigure TrailFigureOf(float w, float h) {
  TrailFigure f;
  // A view of 1000 x 500 gets a margin of 40 and amplitudes of 280 and 100.
  f.margin = std::min(w, h) * 0.08f;
  f.amplitude_x = std::min(w * 0.28f, (w - 2 * f.margin) / 2);
  f.amplitude_y = std::min(h * 0.2f, (h - 2 * f.margin) / 2);
  return f;
}

// Each offset is 0 at t = 0, so the trail starts at its centre. The rates share no larger step
// than 0.01, so the whole figure repeats only after about 628 seconds.
void TrailOffsets(double t, const TrailFigure &figure, bool perspective, float *ox, float *oy, float *oz) {
  *ox = float(std::sin(0.9 * t)) * figure.amplitude_x;
  *oy = float(std::sin(1.37 * t)) * figure.amplitude_y;
  *oz = perspective ? float(std::sin(0.61 * t)) * 0.18f : 0.0f;
}

void ClampTrailCentre(const TrailFigure &f, float w, float h, float *x, float *y) {
  // For 1000 x 500 the centre may lie from 320 to 680 across and from 140 to 360 down; an x of 900
  // becomes 680.
  const float x0 = f.margin + f.amplitude_x, x1 = w - f.margin - f.amplitude_x;
  const float y0 = f.margin + f.amplitude_y, y1 = h - f.margin - f.amplitude_y;
  *x = *x < x0 ? x0 : std::min(*x, x1);
  *y = *y < y0 ? y0 : std::min(*y, y1);
}

bool AutoplayTick(AutoplayCounters *c, float dt_ms, int32_t autoplay_effect) {
  c->clock_ms += dt_ms;
  if (c->clock_ms < 1000.0) return false;
  bool restart = false;
  // With autoplay off the count is left as it is. The >= also catches an interval that was lowered
  // below the seconds already counted.
  if (autoplay_effect > 0 && ++c->seconds >= autoplay_effect) {
    c->seconds = 0;
    restart = true;
  }
  // Starts the next second from zero; what the frame ran beyond 1000 ms is not carried over.
  c->clock_ms = 0;
  if (c->drag_countdown > 0) --c->drag_countdown;
  return restart;
}

float ResimulateLimitMs(float lifetime_ms, int32_t autoplay_effect) {
  if (lifetime_ms != 0.0f) return lifetime_ms;
  // An endless effect with autoplay at 8 restarts after 8000 ms.
  return autoplay_effect > 0 ? float(autoplay_effect) * 1000.0f : 5000.0f;
}

bool ResimulatePassedEnd(float position_ms, float lifetime_ms, int32_t autoplay_effect, float end_bookmark_ms) {
  if (position_ms > ResimulateLimitMs(lifetime_ms, autoplay_effect)) return true;
  return end_bookmark_ms != 0.0f && position_ms > end_bookmark_ms;
}

void PreviewInput::SetStatistic(const char *label, float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%s", label);
  const uint64_t key = emb__hash_name(text, 0);
  for (uint32_t i = 0; i < statistics_count; ++i)
    if (statistics[i].key == key) {
      statistics[i].value = value;
      return;
    }
  // Comes after the search, so a full table still updates its known rows and ignores new labels.
  if (statistics_count == sizeof statistics / sizeof statistics[0]) return;
  StatisticsRow &row = statistics[statistics_count++];
  row.key = key;
  std::memcpy(row.label, text, sizeof text);
  row.value = value;
}

const StatisticsRow *PreviewInput::FindStatistic(const char *label) const {
  const uint64_t key = emb__hash_name(label, 0);
  // Stops at the rows in use, so the zero keys of unused rows are not compared.
  for (uint32_t i = 0; i < statistics_count; ++i)
    if (statistics[i].key == key) return &statistics[i];
  return nullptr;
}

}  // namespace emb_editor::core
