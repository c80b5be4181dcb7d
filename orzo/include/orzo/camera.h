// Orzo: a first-person camera and the small 3D math of the renderer.
//
// Conventions shared by everything here:
// - Vectors are 3 or 4 packed 32-bit floats (x, y, z[, w]).
// - Matrices are 16 floats in column-major order: element (row r, column c)
//   is at index 4c + r, and the translation of a view matrix is in elements
//   12, 13 and 14. Matrices multiply column vectors:
//   clip = projection . view . world.
// - View space is right-handed and the camera looks down -Z: a point in front
//   of the camera has a negative view-space z.
// - Projections map depth to 0..1 (near plane 0, far plane 1) and do not flip
//   Y. To render with Vulkan's downward Y, negate element 5 of the projection.
// - The camera keeps radians; its setters and orzo_TurnCamera take degrees
//   (converted with the factor 0.017453292).
//
// Functions that produce a vector or a matrix write a caller-provided result
// and return it. Inputs are taken by value or are read completely before the
// result is written, so a result may alias any input:
//
//   float view[16], projection[16], view_projection[16];
//   orzo_LookAt(view, camera.position, orzo_Vec3Set(0, 0, 0), camera.up);
//   orzo_Perspective(projection, camera.field_of_view, width / height, 0.1f, 1000.0f);
//   orzo_MatrixMultiply(view_projection, projection, view);
//
// Nothing here allocates.
#pragma once

#include <cstdint>

struct orzo_vec2 {
  float x, y;
};

struct orzo_vec3 {
  float x, y, z;
};

struct orzo_vec4 {
  float x, y, z, w;
};

// A first-person camera driven by yaw and pitch (17 floats).
struct orzo_camera {
  orzo_vec3 position;  // default (0, 0, 0)
  orzo_vec3 up;  // default (0, 1, 0)
  orzo_vec3 right;  // default (1, 0, 0)
  orzo_vec3 front;  // from yaw and pitch: (1, 0, 0) at the defaults
  float yaw;  // radians, default 0
  float pitch;  // radians, default 0
  float field_of_view;  // vertical, radians, default 1.5708
  // The two trailing floats belong to the caller; no camera operation reads
  // them (the editor keeps its orthographic scale and projection kind here).
  float ortho_scale;  // default 5
  float projection_kind;  // default 0
};

// ---------------------------------------------------------------------------
// Camera

// Sets the defaults above, then the front vector. Returns camera.
orzo_camera *orzo_CreateCamera(orzo_camera *camera);

// front = normalise(cos yaw cos pitch, sin pitch, sin yaw cos pitch).
void orzo_CameraUpdateFront(orzo_camera *camera);

// Turns by degree deltas times the sensitivity: a positive yaw delta
// decreases the yaw, a positive pitch delta raises the pitch, which is then
// clamped to +-1.55334 radians (about 89 degrees, so the front never reaches
// the up vector). Updates the front vector.
void orzo_TurnCamera(orzo_camera *camera, float yaw_delta, float pitch_delta, float sensitivity);

// Store an angle given in degrees as radians; no clamp and no front update
// (call orzo_CameraUpdateFront when done).
void orzo_CameraSetYaw(orzo_camera *camera, float degrees);
void orzo_CameraSetPitch(orzo_camera *camera, float degrees);
void orzo_CameraSetFoV(orzo_camera *camera, float degrees);

void orzo_CameraPosition(orzo_camera *camera, orzo_vec3 position);

// position += / -= front x distance.
void orzo_CameraMoveForward(orzo_camera *camera, float distance);
void orzo_CameraMoveBackward(orzo_camera *camera, float distance);
// position += / -= normalise(up x front) x distance.
void orzo_CameraStrafeLeft(orzo_camera *camera, float distance);
void orzo_CameraStrafeRight(orzo_camera *camera, float distance);
// position += / -= normalise(right x front) x distance.
// The strafe and up/down moves leave the position unchanged when the two
// vectors are parallel (their cross product has no direction), as right and
// front are at the default yaw and pitch.
void orzo_CameraMoveDown(orzo_camera *camera, float distance);
void orzo_CameraMoveUp(orzo_camera *camera, float distance);

// ---------------------------------------------------------------------------
// Matrices (16 floats, column-major)

// A right-handed view matrix: f = normalise(centre - eye), s = normalise(f x
// up), u = s x f; the rotation rows are s, u, -f and the translation
// (-s.eye, -u.eye, f.eye). eye = centre or up parallel to the view direction
// gives non-finite elements.
float *orzo_LookAt(float *result, orzo_vec3 eye, orzo_vec3 centre, orzo_vec3 up);

// A perspective projection to depth 0..1 from the vertical field of view in
// radians: t = tan(fov / 2); [0] = 1 / (aspect t), [5] = 1 / t,
// [10] = far / (near - far), [11] = -1, [14] = -(far near) / (far - near).
float *orzo_Perspective(float *result, float field_of_view, float aspect, float near_plane, float far_plane);

// An orthographic projection to depth 0..1 of the box [left, right] x [bottom,
// top] x [-near, -far] in view space.
float *orzo_Ortho(float *result, float left, float right, float bottom, float top, float near_plane, float far_plane);

// result = a . b (b applied first).
float *orzo_MatrixMultiply(float *result, const float *a, const float *b);

// *result = m . v.
orzo_vec4 *orzo_MatrixTransformVec4(orzo_vec4 *result, const float *m, orzo_vec4 v);

// The inverse by cofactors and one reciprocal of the determinant. The
// determinant is not tested: a singular matrix gives non-finite elements.
float *orzo_Inverse4x4(float *result, const float *m);

// The six planes (a, b, c, d) of the view frustum of projection . view, in
// the order left, right, top, bottom, near, far. A point p is on the inner
// side of a plane when a p.x + b p.y + c p.z + d >= 0; (a, b, c) has unit
// length, so that value is the point's distance from the plane. The near
// plane is that of a -1..1 depth range (z_clip = -w_clip), which lies at or
// before the true near plane of a 0..1 projection: it never culls what the
// true one keeps. Returns planes.
orzo_vec4 *orzo_CalculateFrustumPlanes(const float *view, const float *projection, orzo_vec4 planes[6]);

// ---------------------------------------------------------------------------
// Projection to the screen (pixels; x grows to the right and y upwards in
// normalised device coordinates: 0.5 + 0.5 x NDC, times the size)

// The screen position of a world point under a perspective projection, or
// (-1, -1) when the point is not in front of the camera (view-space z >= 0).
orzo_vec2 orzo_WorldToScreen(orzo_vec3 point, float width, float height, const float *projection, const float *view);

// The screen position of a world point under an orthographic projection.
orzo_vec2 orzo_WorldToScreenOrtho(orzo_vec3 point, float width, float height, const float *projection,
                                  const float *view);

// Where the ray origin + t direction, t >= 0, meets the plane through
// plane_point with the given normal. Only planes facing the ray count
// (direction . normal < 0). Returns 1 and writes t to *distance and the point
// to *point on a hit; returns 0 and writes nothing when the ray is parallel
// to the plane, points away from its front side, or the plane is behind the
// origin.
int orzo_RayIntersectPlane(orzo_vec3 origin, orzo_vec3 direction, orzo_vec3 plane_point, orzo_vec3 plane_normal,
                           float *distance, orzo_vec3 *point);

// ---------------------------------------------------------------------------
// Vectors

orzo_vec3 orzo_Vec3Set(float x, float y, float z);
orzo_vec4 orzo_Vec4Set(float x, float y, float z, float w);

// *out = a + b, a - b, a x scalar, -a (sign bits flipped), a x b.
orzo_vec3 *orzo_AddVec3(orzo_vec3 *out, orzo_vec3 a, orzo_vec3 b);
orzo_vec3 *orzo_SubVec3(orzo_vec3 *out, orzo_vec3 a, orzo_vec3 b);
orzo_vec3 *orzo_ScaleVec3(orzo_vec3 *out, orzo_vec3 a, float scalar);
orzo_vec3 *orzo_FlipVec3(orzo_vec3 *out, orzo_vec3 a);
orzo_vec3 *orzo_CrossProduct(orzo_vec3 *out, orzo_vec3 a, orzo_vec3 b);

// *out = a / length(a). No zero-length test: a zero vector gives NaNs.
orzo_vec3 *orzo_NormalizeVec3(orzo_vec3 *out, orzo_vec3 a);

// ---------------------------------------------------------------------------
// Packing for the GPU

// A 32-bit colour: r in bits 0-7, g in 8-15, b in 16-23, a in 24-31.
uint32_t orzo_ColorSet(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Four signed 16-bit normalised values: each of x, y, z, w times 32767,
// truncated toward zero; x in bits 0-15 up to w in bits 48-63. The inputs are
// not clamped to -1..1; only a product outside the 16-bit range saturates
// (to -32768 or 32767), and NaN packs as 0.
uint64_t orzo_Pack16bit4SNorm(float x, float y, float z, float w);
