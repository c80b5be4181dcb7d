// Cameras: orbiting (pitch clamp, modes that do nothing, isometric angles
// that follow the rotated position), fitting, effect placement and the
// profile matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "core/cameras.h"

using namespace emb_editor::core;

namespace {

// The tolerance is absolute and applies to each component; 0 demands equal values.
void ExpectNear(orzo_vec3 a, orzo_vec3 b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// The ray lies on no axis, so a turn about the up axis or a pitch change shows in its components.
EditorCameras MakeCameras() {
  EditorCameras c;
  orzo_CreateCamera(&c.preview);
  orzo_CreateCamera(&c.animation);
  c.effect_ray = {0.3f, -0.2f, -4.0f};
  return c;
}

TEST(OrbitRotate, YawAloneTurnsAboutTheUpAxisAndKeepsLength) {
  // The arguments after the vector are the current yaw, the yaw change and the pitch change. Half
  // a radian takes the x axis to about (0.878, 0, 0.479), so positive yaw turns x towards z.
  ExpectNear(OrbitRotate({1, 0, 0}, 0, 0.5f, 0), {std::cos(0.5f), 0, std::sin(0.5f)});
  orzo_vec3 v{1.5f, -2.0f, 0.7f};
  orzo_vec3 r = OrbitRotate(v, 0.4f, 1.1f, 0.3f);
  EXPECT_NEAR(std::hypot(r.x, r.y, r.z), std::hypot(v.x, v.y, v.z), 1e-4f);
  // The current yaw only sets the axis for the pitch; with both changes at zero it must not turn
  // anything.
  ExpectNear(OrbitRotate(v, 0.8f, 0, 0), v);
}

TEST(OrbitCamera, NothingHappensWithoutAnOrbitingViewMode) {
  for (uint32_t mode : {0u, uint32_t(kViewFlat)}) {
    EditorCameras c = MakeCameras();
    ProfileCameraSettings s;
    s.view_mode = mode;
    ProfileCameraSettings before = s;
    orzo_vec3 ray = c.effect_ray;
    // Both changes are non-zero, so a mode that wrongly orbits would alter the angles, the
    // position or the ray.
    OrbitCamera(&c, &s, 0.5f, 0.5f);
    EXPECT_EQ(s.camera_position[0], before.camera_position[0]);
    EXPECT_EQ(s.camera_position[2], before.camera_position[2]);
    EXPECT_EQ(s.camera_yaw, before.camera_yaw);
    EXPECT_EQ(s.camera_pitch, before.camera_pitch);
    ExpectNear(c.effect_ray, ray, 0);
  }
}

TEST(OrbitCamera, PitchStopsAtTheLimitAndOnlyTheAppliedPartRotates) {
  EditorCameras c = MakeCameras();
  ProfileCameraSettings s;
  s.view_mode = kViewPerspective;
  s.camera_pitch = 1.5f;
  s.camera_yaw = 0.2f;
  s.position[0] = 1;  // the effect the camera orbits
  // Ray and position are rotated in place, so their old values have to be saved before the call.
  orzo_vec3 ray = c.effect_ray;
  // The camera turns about the effect, not the origin. Only x is subtracted because only x of the
  // effect's position was set.
  orzo_vec3 offset{s.camera_position[0] - 1, s.camera_position[1], s.camera_position[2]};
  OrbitCamera(&c, &s, 0.1f, 0.3f);
  EXPECT_FLOAT_EQ(s.camera_pitch, kOrbitPitchLimit);
  EXPECT_FLOAT_EQ(s.camera_yaw, 0.3f);
  // The request was 0.3, but the pitch can rise only from 1.5 to the limit. Rotating by the full
  // request would let the position drift away from the stored pitch.
  float applied = kOrbitPitchLimit - 1.5f;
  // The rotation uses the yaw from before the step, 0.2, not the 0.3 stored afterwards.
  ExpectNear(c.effect_ray, OrbitRotate(ray, 0.2f, 0.1f, applied));
  orzo_vec3 expected = OrbitRotate(offset, 0.2f, 0.1f, applied);
  ExpectNear({s.camera_position[0] - 1, s.camera_position[1], s.camera_position[2]}, expected);
  // The animation camera follows the profile.
  EXPECT_FLOAT_EQ(c.animation.pitch, kOrbitPitchLimit);
  EXPECT_FLOAT_EQ(c.animation.position.x, s.camera_position[0]);
  // Further upward orbiting is clamped away entirely.
  ray = c.effect_ray;
  // Already at the limit, so the applied pitch change is zero and the ray must stay put.
  OrbitCamera(&c, &s, 0, 0.2f);
  EXPECT_FLOAT_EQ(s.camera_pitch, kOrbitPitchLimit);
  ExpectNear(c.effect_ray, ray);
  s.camera_pitch = -1.5f;
  // -1.5 - 1.0 would be -2.5; the lower limit mirrors the upper one.
  OrbitCamera(&c, &s, 0, -1.0f);
  EXPECT_FLOAT_EQ(s.camera_pitch, -kOrbitPitchLimit);
}

TEST(OrbitCamera, IsometricAnglesFollowTheCameraPosition) {
  ProfileCameraSettings s;
  s.view_mode = kViewIsometric;
  // A camera at the origin has no direction to take angles from. The result is then a yaw of minus
  // a quarter turn and a pitch of 0, which replaces the 1 put in beforehand.
  s.camera_position[0] = s.camera_position[1] = s.camera_position[2] = 0;
  float yaw = 0, pitch = 1;
  GetCameraAngles(s, &yaw, &pitch);
  EXPECT_FLOAT_EQ(yaw, -1.570796f);
  EXPECT_FLOAT_EQ(pitch, 0.0f);

  EditorCameras c = MakeCameras();
  s.camera_position[0] = 3;
  s.camera_position[1] = 1;
  s.camera_position[2] = -4;
  float yaw0 = 0, pitch0 = 0;
  GetCameraAngles(s, &yaw0, &pitch0);
  // Setting angles moves the camera round its target, and reading them back derives them from the
  // new position. The distance must survive: 9 + 1 + 16 = 26, hence the square root of 26 below.
  SetCameraAngles(&c, &s, yaw0 + 0.4f, pitch0 + 0.25f);
  GetCameraAngles(s, &yaw, &pitch);
  EXPECT_NEAR(yaw, yaw0 + 0.4f, 1e-4f);
  EXPECT_NEAR(pitch, pitch0 + 0.25f, 1e-4f);
  EXPECT_NEAR(std::hypot(s.camera_position[0], s.camera_position[1], s.camera_position[2]), std::sqrt(26.0f), 1e-4f);
  // The stored angles are not the isometric view's.
  EXPECT_EQ(s.camera_yaw, 0.0f);
}

TEST(FitCameraToBounds, PerspectiveBacksOffByTheFieldOfView) {
  EditorCameras c = MakeCameras();
  ProfileCameraSettings s;
  // Set in the profile and in the camera alike, so the two agree on the angle the distance is
  // derived from.
  s.camera_fov = c.animation.field_of_view = 60.0f * 3.14159265f / 180.0f;
  FitBounds fit;
  fit.extent = 1;
  fit.centre[0] = 1;
  // The distance is 2 * 1 / tan(30 degrees) = 3.464. The camera looks along -z, so it backs off to
  // +z and keeps the centre's x of 1.
  FitCameraToBounds(&c, &s, fit, {0, 0, -1}, 2);
  EXPECT_NEAR(s.camera_position[2], 3.464f, 1e-3f);
  EXPECT_NEAR(s.camera_position[0], 1.0f, 1e-6f);
  EXPECT_NEAR(c.animation.position.z, 3.464f, 1e-3f);
}

TEST(FitCameraToBounds, IsometricAndFlatSetTheScaleAndPosition) {
  for (uint32_t mode : {uint32_t(kViewIsometric), uint32_t(kViewFlat)}) {
    EditorCameras c = MakeCameras();
    ProfileCameraSettings s;
    s.view_mode = mode;
    FitBounds fit;
    fit.extent = 0.5f;
    fit.position[1] = 2;
    // Without perspective, distance does not change the size of the picture, so the fit goes into
    // the scale and the camera's z is left alone.
    FitCameraToBounds(&c, &s, fit, {0, 0, -1}, 3);
    EXPECT_FLOAT_EQ(s.camera_isometric_scale, 6.0f);
    EXPECT_FLOAT_EQ(s.position[1], 2.0f);
    EXPECT_FLOAT_EQ(s.camera_position[2], 5.0f);  // unchanged
  }
}

// The camera stands at height 3.5 and looks 30 degrees down along -z, so its front is about (0,
// -0.5, -0.866). The floor distances in the test follow from this.
emb_preview_camera_settings PreviewSettings() {
  emb_preview_camera_settings s{};
  s.position_y = 3.5f;
  s.position_z = 7.5f;
  s.pitch = -30.0f * 3.14159265f / 180.0f;
  s.yaw = -90.0f * 3.14159265f / 180.0f;
  s.fov = 60.0f * 3.14159265f / 180.0f;
  s.floor_height = -10;
  s.isometric_scale = 5;
  s.view_mode = kViewPerspective;
  s.effect_z_offset = 6;
  return s;
}

TEST(PlaceEffect, StandsAtTheOffsetOrOnANearerFloor) {
  emb_preview_camera_settings s = PreviewSettings();
  orzo_camera camera;
  orzo_CreateCamera(&camera);
  ApplyCameraSettings(s, &camera);
  EXPECT_EQ(camera.projection_kind, 0.0f);
  // Read only after the settings are applied, since that is what turns yaw and pitch into the
  // front vector.
  orzo_vec3 front = camera.front;
  // The floor at -10 is farther than 6 units along the ray.
  ExpectNear(PlaceEffectInFront(camera, s), {6 * front.x, 3.5f + 6 * front.y, 7.5f + 6 * front.z});
  // A floor 1 unit down is hit 2 units along the 30-degree ray.
  s.floor_height = 2.5f;
  // The drop from 3.5 to 2.5 takes 1 / sin(30 degrees) = 2 units along the ray, short of the
  // offset of 6, so the floor wins. The z becomes 7.5 - 1.732 = 5.768.
  orzo_vec3 p = PlaceEffectInFront(camera, s);
  EXPECT_NEAR(p.y, 2.5f, 1e-4f);
  EXPECT_NEAR(p.z, 7.5f - 2 * std::cos(30.0f * 3.14159265f / 180.0f), 1e-3f);
  // Other views use a limit of 1; the flat view the front vector itself.
  s.view_mode = kViewIsometric;
  // The floor is still 2 units away, beyond the limit of 1, so it plays no part here.
  ExpectNear(PlaceEffectInFront(camera, s), {front.x, 3.5f + front.y, 7.5f + front.z});
  s.view_mode = kViewFlat;
  ExpectNear(PlaceEffectInFront(camera, s), front);
  s.isometric = 1;
  ApplyCameraSettings(s, &camera);
  EXPECT_EQ(camera.projection_kind, 2.0f);
}

TEST(ProfileMatrices, ProjectionIsFlippedForTheGpu) {
  orzo_camera camera;
  orzo_CreateCamera(&camera);
  ProfileCameraSettings s;
  s.frame_width = 200;
  s.frame_height = 100;
  CopyProfileCamera(s, &camera);
  float view[16], projection[16];
  float y = ComputeProfileCamera(s, camera, view, projection);
  // The returned value is the vertical scale, negative because Vulkan's clip space has y pointing
  // down.
  EXPECT_NEAR(y, -1.0f / std::tan(s.camera_fov / 2), 1e-4f);
  // The frame is twice as wide as high, so the horizontal scale is half the vertical one and keeps
  // its sign.
  EXPECT_NEAR(projection[0], 1.0f / std::tan(s.camera_fov / 2) / 2.0f, 1e-4f);
  s.view_mode = kViewFlat;
  // Half the height is now 2 units, giving 1 / 2 vertically and, with the aspect of 2, 1 / 4
  // horizontally.
  camera.ortho_scale = 2;
  y = ComputeProfileCamera(s, camera, view, projection);
  EXPECT_NEAR(y, -0.5f, 1e-5f);
  EXPECT_NEAR(projection[0], 0.25f, 1e-5f);
  EXPECT_NEAR(view[14], -10.0f, 1e-5f);  // eye at z = 10 looking at the origin
}

}  // namespace

namespace {

TEST(ApplyPreviewZoom, ThePictureGrowsByTheZoomInEitherProjection) {
  struct Case {
    // Perspective size goes with 1 / tan(fov / 2), so the tangent is divided by the zoom, not the
    // angle. At 0.25 the 60 degrees widen to about 133; scaling the angle itself would give an
    // impossible 240.
    float zoom;
    float tan_ratio;  // tan(fov / 2) after, over before
  } cases[] = {{0.25f, 4.0f}, {1.0f, 1.0f}, {2.0f, 0.5f}, {5.0f, 0.2f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zoom);
    orzo_camera camera{};
    camera.field_of_view = 1.0471976f;  // 60 degrees
    camera.ortho_scale = 5.0f;
    ApplyPreviewZoom(&camera, c.zoom);
    EXPECT_NEAR(std::tan(camera.field_of_view * 0.5f) / std::tan(1.0471976f * 0.5f), c.tan_ratio, 1e-5f);
    EXPECT_NEAR(camera.ortho_scale, 5.0f / c.zoom, 1e-5f);
  }
  // A bad zoom must leave the camera exactly as it was. NaN is listed apart because it fails every
  // ordered comparison, so a plain "zoom <= 0" check would let it through.
  for (float bad : {0.0f, -2.0f, NAN}) {
    orzo_camera camera{};
    camera.field_of_view = 1.0f;
    camera.ortho_scale = 5.0f;
    ApplyPreviewZoom(&camera, bad);
    EXPECT_EQ(camera.field_of_view, 1.0f);
    EXPECT_EQ(camera.ortho_scale, 5.0f);
  }
}

}  // namespace
