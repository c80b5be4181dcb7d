// Small vector helpers shared by the overlay builders of the preview.
#pragma once

#include <cmath>

#include "emberloom/math.h"

namespace emb_editor {

inline emb_vec3 V3(float x, float y, float z) { return {x, y, z}; }
inline emb_vec3 Add(emb_vec3 a, emb_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline emb_vec3 Sub(emb_vec3 a, emb_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline emb_vec3 Scale(emb_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline emb_vec3 Mul(emb_vec3 a, emb_vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float Dot(emb_vec3 a, emb_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline emb_vec3 Cross(emb_vec3 a, emb_vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(emb_vec3 a) { return std::sqrt(Dot(a, a)); }
inline float Distance(emb_vec3 a, emb_vec3 b) { return Length(Sub(a, b)); }
inline float Clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

// a / |a|, or the fallback when |a| is below min_length.
inline emb_vec3 NormaliseOr(emb_vec3 a, float min_length, emb_vec3 fallback) {
  const float len = Length(a);
  return len < min_length ? fallback : Scale(a, 1.0f / len);
}

// R(v): v turned by q with the runtime's convention.
inline emb_vec3 Rotate(emb_quaternion q, emb_vec3 v) {
  emb_vec3 out;
  emb__rotate_by_quaternion(&out, q, v);
  return out;
}

inline constexpr emb_quaternion kIdentityRotation = {1.0f, 0.0f, 0.0f, 0.0f};

// Two unit vectors u, w perpendicular to n (normalised, or +Y when shorter
// than 1e-8), w = n x u.
struct PerpendicularBasis {
  emb_vec3 n, u, w;
};
PerpendicularBasis MakePerpendicularBasis(emb_vec3 n);

}  // namespace emb_editor
