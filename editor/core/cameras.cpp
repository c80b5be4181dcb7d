// Preview and animation cameras: stored settings, effect placement, orbiting,
// profile matrices and fitting.
#include "core/cameras.h"

#include <algorithm>
#include <cmath>

namespace emb_editor::core {

namespace {

orzo_vec3 Add(orzo_vec3 a, orzo_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
orzo_vec3 Sub(orzo_vec3 a, orzo_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
orzo_vec3 Scale(orzo_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Length(orzo_vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
orzo_vec3 Load(const float v[3]) { return {v[0], v[1], v[2]}; }
void Store(float v[3], orzo_vec3 a) {
  v[0] = a.x;
  v[1] = a.y;
  v[2] = a.z;
}

// Looks at the two low bits alone; a mode with neither set does not orbit.
bool Orbits(uint32_t view_mode) { return (view_mode & 3u) != 0; }

}  // namespace

void ApplyCameraSettings(const emb_preview_camera_settings &settings, orzo_camera *camera) {
  camera->position = {settings.position_x, settings.position_y, settings.position_z};
  camera->field_of_view = settings.fov;
  camera->pitch = settings.pitch;
  camera->yaw = settings.yaw;
  camera->ortho_scale = settings.isometric_scale;
  camera->projection_kind = settings.isometric ? 2.0f : 0.0f;
  orzo_CameraUpdateFront(camera);
}

// Works on the camera's present values, so it belongs after ApplyCameraSettings has reset them; a
// second call would zoom again. The negated test also turns away a NaN.
void ApplyPreviewZoom(orzo_camera *camera, float zoom) {
  if (!(zoom > 0.0f) || zoom == 1.0f) return;
  // The tangent of the half angle is divided, not the angle, so sizes on screen grow by exactly
  // the zoom. A 90 degree field at zoom 2 becomes about 53.1 degrees.
  camera->field_of_view = 2.0f * std::atan(std::tan(camera->field_of_view * 0.5f) / zoom);
  camera->ortho_scale /= zoom;
}

orzo_vec3 PlaceEffectInFront(const orzo_camera &camera, const emb_preview_camera_settings &settings) {
  // The flat view takes the front vector itself as the place, without adding the camera's
  // position.
  if (settings.view_mode == kViewFlat) return camera.front;
  float limit = settings.view_mode == kViewPerspective ? settings.effect_z_offset : 1.0f;
  // Ray against the plane y = floor height.
  if (camera.front.y != 0.0f) {
    // A camera at height 5 with front.y -0.5 over a floor at 0 gives t = 10. With a limit of 15
    // the effect lands on the floor; with a limit of 8 it hangs 8 along the front. A negative t
    // means the floor is behind.
    float t = (settings.floor_height - camera.position.y) / camera.front.y;
    if (t >= 0.0f && t < limit) return Add(camera.position, Scale(camera.front, t));
  }
  return Add(camera.position, Scale(camera.front, limit));
}

void GetCameraAngles(const ProfileCameraSettings &settings, float *yaw, float *pitch) {
  if (settings.view_mode != kViewIsometric) {
    *yaw = settings.camera_yaw;
    *pitch = settings.camera_pitch;
    return;
  }
  // The isometric camera looks at the origin, so its angles follow from its position and not from
  // the stored yaw and pitch, which OrbitCamera leaves alone in this view. A position of (0, 0,
  // 10) gives pitch 0 and yaw -pi/2.
  orzo_vec3 p = Load(settings.camera_position);
  float length = Length(p);
  // At the origin there is no direction to derive and the division would fail, so the angles of a
  // camera on the positive z axis are used.
  if (length < 0.0001f) {
    *yaw = -1.570796f;
    *pitch = 0.0f;
    return;
  }
  *pitch = std::asin(std::clamp(-p.y / length, -1.0f, 1.0f));
  *yaw = std::atan2(-p.z, -p.x);
}

// Splits the vector into a part along the yaw heading (h) and a sideways part (l), tilts h against
// the height, then rebuilds it at the new yaw. Pitch therefore turns about the camera's own
// sideways axis, and the length is kept. At yaw 0, (1, 0, 0) turned by a yaw of pi/2 becomes (0,
// 0, 1).
orzo_vec3 OrbitRotate(orzo_vec3 v, float yaw, float yaw_delta, float pitch_delta) {
  float h = v.z * std::sin(yaw) + v.x * std::cos(yaw);
  float l = v.z * std::cos(yaw) - v.x * std::sin(yaw);
  float u = h * std::cos(pitch_delta) - v.y * std::sin(pitch_delta);
  float y = v.y * std::cos(pitch_delta) + h * std::sin(pitch_delta);
  float t = yaw + yaw_delta;
  return {u * std::cos(t) - l * std::sin(t), y, u * std::sin(t) + l * std::cos(t)};
}

void CopyProfileCamera(const ProfileCameraSettings &settings, orzo_camera *camera) {
  camera->position = Load(settings.camera_position);
  camera->field_of_view = settings.camera_fov;
  camera->pitch = settings.camera_pitch;
  camera->yaw = settings.camera_yaw;
  camera->ortho_scale = settings.camera_isometric_scale;
  camera->projection_kind = settings.isometric ? 2.0f : 0.0f;
  orzo_CameraUpdateFront(camera);
}

void OrbitCamera(EditorCameras *cameras, ProfileCameraSettings *settings, float yaw_delta, float pitch_delta) {
  if (!Orbits(settings->view_mode)) return;
  float yaw = 0, pitch = 0;
  GetCameraAngles(*settings, &yaw, &pitch);
  float new_pitch = std::clamp(pitch + pitch_delta, -kOrbitPitchLimit, kOrbitPitchLimit);
  // Only the part of the delta that fits within the limit is rotated: 0.1 below the limit, a delta
  // of 0.3 applies 0.1. Using the full delta would move the position further than the stored pitch
  // says.
  float applied = new_pitch - pitch;
  orzo_vec3 camera = Load(settings->camera_position);
  if (settings->view_mode == kViewIsometric) {
    Store(settings->camera_position, OrbitRotate(camera, yaw, yaw_delta, applied));
    // Here the pivot is the origin, so the effect's position turns together with the camera.
    Store(settings->position, OrbitRotate(Load(settings->position), yaw, yaw_delta, applied));
  } else {
    // Outside the isometric view the camera circles the effect, which stays in place, and the
    // stored angles must advance by the same amounts.
    orzo_vec3 centre = Load(settings->position);
    Store(settings->camera_position, Add(OrbitRotate(Sub(camera, centre), yaw, yaw_delta, applied), centre));
    settings->camera_yaw += yaw_delta;
    settings->camera_pitch = new_pitch;
  }
  // Turned by the same angles, with the yaw read before the change, so the ray keeps its direction
  // relative to the camera.
  cameras->effect_ray = OrbitRotate(cameras->effect_ray, yaw, yaw_delta, applied);
  CopyProfileCamera(*settings, &cameras->animation);
}

// Goes through OrbitCamera as a difference, so the pitch limit holds here too, and a view that
// does not orbit is left unchanged.
void SetCameraAngles(EditorCameras *cameras, ProfileCameraSettings *settings, float yaw, float pitch) {
  float current_yaw = 0, current_pitch = 0;
  GetCameraAngles(*settings, &current_yaw, &current_pitch);
  OrbitCamera(cameras, settings, yaw - current_yaw, pitch - current_pitch);
}

float ComputeProfileCamera(const ProfileCameraSettings &settings, const orzo_camera &camera, float view[16],
                           float projection[16]) {
  // The ortho scale is half the visible height; the aspect widens it. A 1920 by 1080 frame with
  // scale 2 spans about -3.56 to 3.56 across and -2 to 2 upwards. A zero height counts as square.
  float aspect = settings.frame_height != 0.0f ? settings.frame_width / settings.frame_height : 1.0f;
  float s = camera.ortho_scale;
  if (settings.view_mode == kViewIsometric) {
    orzo_vec3 eye = camera.position;
    float length = Length(eye);
    orzo_vec3 toward = length > 0.0f ? Scale(eye, 1.0f / length) : orzo_vec3{0, 0, 1};
    orzo_LookAt(view, eye, Sub(eye, toward), camera.up);
    // The negative near plane keeps things behind the eye visible, so the eye's distance does not
    // cut the effect off.
    orzo_Ortho(projection, -s * aspect, s * aspect, -s, s, -1000.0f, 10000.0f);
  } else if (settings.view_mode == kViewFlat) {
    orzo_LookAt(view, {0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    orzo_Ortho(projection, -s * aspect, s * aspect, -s, s, -1000.0f, 10000.0f);
  } else {
    orzo_LookAt(view, camera.position, Add(camera.position, camera.front), camera.up);
    orzo_Perspective(projection, camera.field_of_view, aspect, 0.1f, 10000.0f);
  }
  // Flips the picture vertically. ComputeAnimationView stores the flipped matrix, so the ray
  // functions work with the flip as well.
  projection[5] = -projection[5];
  return projection[5];
}

void FitCameraToBounds(EditorCameras *cameras, ProfileCameraSettings *settings, const FitBounds &fit,
                       orzo_vec3 direction, float size) {
  float extent = fit.extent != 0.0f ? fit.extent : 1.0f;
  if (settings->view_mode != kViewIsometric && settings->view_mode != kViewFlat) {
    // A 90 degree field, size 3 and extent 0.5 give a distance of 6. The field of view comes from
    // the working camera, not from the settings, and `direction` must have unit length for the
    // distance to hold.
    float distance = size / (std::tan(cameras->animation.field_of_view * 0.5f) * extent);
    Store(settings->camera_position, Sub(Load(fit.centre), Scale(direction, distance)));
  } else {
    // Without perspective, distance does not change the size on screen, so the scale does the
    // fitting and the camera's position stays.
    settings->camera_isometric_scale = size / extent;
    Store(settings->position, Load(fit.position));
  }
  CopyProfileCamera(*settings, &cameras->animation);
}

}  // namespace emb_editor::core
