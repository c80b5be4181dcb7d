// The editor's two cameras: the preview camera, loaded from an effect's stored
// preview-camera settings, and the animation camera of the Export and
// Animation views, which follows the active export profile. Here: copying
// stored settings into a camera, placing a newly selected effect in front of
// the preview camera, a profile camera's angles and orbiting, its view and
// projection matrices, and fitting it to a bounding volume.
#pragma once

#include <cstdint>

#include "emberloom.h"
#include "orzo.h"

namespace emb_editor::core {

// Profile view modes.
enum ProfileViewMode : uint32_t { kViewPerspective = 1, kViewIsometric = 2, kViewFlat = 4 };

// Pitch limit of orbiting, just under 89 degrees.
inline constexpr float kOrbitPitchLimit = 1.55334f;

// The camera part of an export profile's animation settings.
struct ProfileCameraSettings {
  float frame_width = 256;
  float frame_height = 256;
  uint32_t view_mode = kViewPerspective;  // "animation_view_mode"
  uint32_t flags = 0;  // "animation_flags"
  float camera_position[3] = {0, 0, 5};  // "camera_position_x" .. "_z"
  float camera_pitch = 0;  // "camera_pitch", radians
  float camera_yaw = 0;  // "camera_yaw", radians
  float camera_fov = 1.0471976f;  // "camera_fov", radians
  float camera_isometric_scale = 5;  // "camera_isometric_scale"
  uint8_t isometric = 0;
  float position[3] = {0, 0, 0};  // "position_x" .. "_z": the effect in the profile view
};

// The cameras and the effect ray (camera toward the effect, not normalised).
struct EditorCameras {
  orzo_camera preview{};
  orzo_camera animation{};
  orzo_vec3 effect_ray{0, 0, -1};
  // The animation view's matrices of the last frame (ComputeAnimationView).
  float animation_view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float animation_projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Position, angles, field of view, isometric scale and projection kind (2 when
// isometric, else 0); then the front vector.
void ApplyCameraSettings(const emb_preview_camera_settings &settings, orzo_camera *camera);
// The preview's zoom ("preview_zoom", F1 to F9) on the camera the frame
// draws with: a perspective view narrows its field of view so that the
// picture grows by `zoom`, an orthographic one shrinks its extent. A zoom
// that is not above 0 (or not a number) leaves the camera as it is.
void ApplyPreviewZoom(orzo_camera *camera, float zoom);

// Where a newly selected effect stands: in the flat view the front vector
// itself; otherwise where the camera's centre ray meets the floor when that is
// nearer than the limit (the effect offset in the perspective view, else 1),
// or the point at the limit along the ray.
orzo_vec3 PlaceEffectInFront(const orzo_camera &camera, const emb_preview_camera_settings &settings);

// The profile camera's yaw and pitch; in the isometric view they follow from
// the camera position (it always looks at the origin).
void GetCameraAngles(const ProfileCameraSettings &settings, float *yaw, float *pitch);

// v turned about the origin: pitch by `pitch_delta` seen from `yaw`, then yaw
// by `yaw_delta`.
orzo_vec3 OrbitRotate(orzo_vec3 v, float yaw, float yaw_delta, float pitch_delta);

// Orbits the profile camera (about the origin in the isometric view, about
// the effect in the others; nothing in views 0 and flat), with the pitch held
// within kOrbitPitchLimit. The effect ray turns with it and the animation
// camera is refreshed from the profile.
void OrbitCamera(EditorCameras *cameras, ProfileCameraSettings *settings, float yaw_delta, float pitch_delta);
// Absolute angles through the same rules.
void SetCameraAngles(EditorCameras *cameras, ProfileCameraSettings *settings, float yaw, float pitch);

// Profile camera into the animation camera, front vector updated.
void CopyProfileCamera(const ProfileCameraSettings &settings, orzo_camera *camera);

// View and projection of the profile (projection's Y flipped for the GPU);
// returns the flipped Y scale.
float ComputeProfileCamera(const ProfileCameraSettings &settings, const orzo_camera &camera, float view[16],
                           float projection[16]);

struct FitBounds {
  float extent = 1;
  float centre[3] = {};
  float position[3] = {};
};
// Perspective views back the camera off along `direction` until `size` fills
// the fit extent; isometric and flat views set the isometric scale and move
// the profile position instead. The animation camera follows.
void FitCameraToBounds(EditorCameras *cameras, ProfileCameraSettings *settings, const FitBounds &fit,
                       orzo_vec3 direction, float size);

}  // namespace emb_editor::core
