// The first-person camera, 3-float vectors and the GPU packers.
#include "orzo/camera.h"

#include <cmath>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// In radians, about 89 degrees. Stopping short of 90 keeps the front vector from becoming parallel
// to the (0, 1, 0) up vector, which would leave strafing without a direction.
constexpr float kPitchLimit = 1.55334f;

orzo_vec3 add(orzo_vec3 a, orzo_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
orzo_vec3 scale(orzo_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
orzo_vec3 cross(orzo_vec3 a, orzo_vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(orzo_vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// position += normalise(a x b) x distance. Parallel vectors have no cross
// direction; normalising their zero cross product would turn the position
// into NaNs for good, so the camera stays where it is.
void move_along_cross(orzo_camera *camera, orzo_vec3 a, orzo_vec3 b, float distance) {
  const orzo_vec3 direction = cross(a, b);
  const float len = length(direction);
  // The negated comparison also catches NaN, which a plain len <= 0 would let through. The second
  // test rejects a length that overflowed to infinity.
  if (!(len > 0.0f) || !std::isfinite(len)) return;
  camera->position = add(camera->position, scale(direction, distance / len));
}

// Maps -1..1 to -32767..32767; 0.5 scales to 16383.5 and becomes 16383. NaN and out-of-range
// values must be handled before the cast, because converting them to int16_t is undefined.
int16_t snorm16(float v) {
  const float scaled = v * 32767.0f;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return int16_t(scaled);  // truncates toward zero
}

}  // namespace

// ---------------------------------------------------------------------------
// Camera

orzo_camera *orzo_CreateCamera(orzo_camera *camera) {
  camera->position = {0.0f, 0.0f, 0.0f};
  camera->up = {0.0f, 1.0f, 0.0f};
  camera->right = {1.0f, 0.0f, 0.0f};
  camera->front = {1.0f, 0.0f, 0.0f};
  camera->yaw = 0.0f;
  camera->pitch = 0.0f;
  // Radians, about 90 degrees.
  camera->field_of_view = 1.5708f;
  camera->ortho_scale = 5.0f;
  camera->projection_kind = 0.0f;
  // Derives front from the angles just set, so the two agree from the start.
  orzo_CameraUpdateFront(camera);
  return camera;
}

// Turns the angles into a unit direction: yaw turns in the x-z plane and pitch lifts towards +y.
// Yaw 0 looks along +x, and yaw 90 degrees along +z. Call it after setting yaw or pitch directly.
void orzo_CameraUpdateFront(orzo_camera *camera) {
  const float cos_pitch = std::cos(camera->pitch);
  const orzo_vec3 front = {std::cos(camera->yaw) * cos_pitch, std::sin(camera->pitch),
                           std::sin(camera->yaw) * cos_pitch};
  orzo_NormalizeVec3(&camera->front, front);
}

// Delta times sensitivity is in degrees: a delta of 10 at sensitivity 0.5 turns by 5 degrees, or
// about 0.087 radians. A positive yaw delta lowers yaw, which is not wrapped.
void orzo_TurnCamera(orzo_camera *camera, float yaw_delta, float pitch_delta, float sensitivity) {
  camera->yaw -= yaw_delta * sensitivity * kDegreesToRadians;
  camera->pitch += pitch_delta * sensitivity * kDegreesToRadians;
  // The clamp has to come before the front update, or front would be built from a pitch beyond the
  // limit.
  if (camera->pitch > kPitchLimit) camera->pitch = kPitchLimit;
  if (camera->pitch < -kPitchLimit) camera->pitch = -kPitchLimit;
  orzo_CameraUpdateFront(camera);
}

// Front keeps its old direction until orzo_CameraUpdateFront or orzo_TurnCamera runs.
void orzo_CameraSetYaw(orzo_camera *camera, float degrees) { camera->yaw = degrees * kDegreesToRadians; }

// Stores the angle as given, without the limit orzo_TurnCamera applies, and leaves front unchanged
// as well.
void orzo_CameraSetPitch(orzo_camera *camera, float degrees) { camera->pitch = degrees * kDegreesToRadians; }

void orzo_CameraSetFoV(orzo_camera *camera, float degrees) { camera->field_of_view = degrees * kDegreesToRadians; }

void orzo_CameraPosition(orzo_camera *camera, orzo_vec3 position) { camera->position = position; }

// Front has unit length, so distance is in world units. Pitch counts too: moving forward while
// looking up also climbs.
void orzo_CameraMoveForward(orzo_camera *camera, float distance) {
  camera->position = add(camera->position, scale(camera->front, distance));
}

void orzo_CameraMoveBackward(orzo_camera *camera, float distance) {
  camera->position = add(camera->position, scale(camera->front, -distance));
}

// With up (0, 1, 0) and front (1, 0, 0) the cross product is (0, 0, -1), the camera's left.
// Normalising it keeps the step length the same at any pitch.
void orzo_CameraStrafeLeft(orzo_camera *camera, float distance) {
  move_along_cross(camera, camera->up, camera->front, distance);
}

void orzo_CameraStrafeRight(orzo_camera *camera, float distance) {
  move_along_cross(camera, camera->up, camera->front, -distance);
}

void orzo_CameraMoveDown(orzo_camera *camera, float distance) {
  move_along_cross(camera, camera->right, camera->front, distance);
}

void orzo_CameraMoveUp(orzo_camera *camera, float distance) {
  move_along_cross(camera, camera->right, camera->front, -distance);
}

// ---------------------------------------------------------------------------
// Vectors

orzo_vec3 orzo_Vec3Set(float x, float y, float z) { return {x, y, z}; }

orzo_vec4 orzo_Vec4Set(float x, float y, float z, float w) { return {x, y, z, w}; }

// The operands of these vector functions are passed by value, so out may point at one of them.
// Returning out lets calls be nested.
orzo_vec3 *orzo_AddVec3(orzo_vec3 *out, orzo_vec3 a, orzo_vec3 b) {
  *out = add(a, b);
  return out;
}

orzo_vec3 *orzo_SubVec3(orzo_vec3 *out, orzo_vec3 a, orzo_vec3 b) {
  *out = {a.x - b.x, a.y - b.y, a.z - b.z};
  return out;
}

orzo_vec3 *orzo_ScaleVec3(orzo_vec3 *out, orzo_vec3 a, float scalar) {
  *out = scale(a, scalar);
  return out;
}

orzo_vec3 *orzo_FlipVec3(orzo_vec3 *out, orzo_vec3 a) {
  *out = {-a.x, -a.y, -a.z};
  return out;
}

orzo_vec3 *orzo_CrossProduct(orzo_vec3 *out, orzo_vec3 a, orzo_vec3 b) {
  *out = cross(a, b);
  return out;
}

// The vector must not be zero: its length of 0 would make every component NaN. move_along_cross
// tests the length itself for that reason.
orzo_vec3 *orzo_NormalizeVec3(orzo_vec3 *out, orzo_vec3 a) {
  const float len = length(a);
  *out = {a.x / len, a.y / len, a.z / len};
  return out;
}

// ---------------------------------------------------------------------------
// Packing

uint32_t orzo_ColorSet(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Red lands in the lowest byte: 0x11, 0x22, 0x33, 0x44 give 0x44332211. Widening to unsigned
  // first keeps an alpha of 128 or more out of the sign bit of an int.
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

uint64_t orzo_Pack16bit4SNorm(float x, float y, float z, float w) {
  // x takes the lowest 16 bits and w the highest. The cast to uint16_t stops sign extension: -1
  // becomes 0x8001, where widening the negative value directly would set all the bits of the lanes
  // above it.
  return uint64_t(uint16_t(snorm16(x))) | uint64_t(uint16_t(snorm16(y))) << 16 | uint64_t(uint16_t(snorm16(z))) << 32 |
         uint64_t(uint16_t(snorm16(w))) << 48;
}
