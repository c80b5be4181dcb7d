// View and projection matrices, matrix products and inverse, frustum planes,
// projection of world points to the screen and ray/plane intersection.
// Matrices are column-major: element (row r, column c) is m[4c + r].
#include <cmath>
#include <cstring>

#include "orzo/camera.h"

namespace {

float dot(orzo_vec3 a, orzo_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The view-space position of a world point (w = 1).
orzo_vec3 to_view(const float *view, orzo_vec3 p) {
  // The bottom row is not evaluated, so the view matrix must be affine, with a last row of 0 0 0 1
  // as orzo_LookAt builds it.
  return {view[0] * p.x + view[4] * p.y + view[8] * p.z + view[12],
          view[1] * p.x + view[5] * p.y + view[9] * p.z + view[13],
          view[2] * p.x + view[6] * p.y + view[10] * p.z + view[14]};
}

}  // namespace

// Builds a right-handed view whose rows are side, up and negated forward, so the camera looks
// along -z. Eye and centre must differ and up must not be parallel to the line between them;
// otherwise a normalisation divides by zero and fills the matrix with NaNs. The given up need be
// neither unit length nor perpendicular.
float *orzo_LookAt(float *result, orzo_vec3 eye, orzo_vec3 centre, orzo_vec3 up) {
  orzo_vec3 f, s, u;
  orzo_NormalizeVec3(&f, {centre.x - eye.x, centre.y - eye.y, centre.z - eye.z});
  orzo_CrossProduct(&s, f, up);
  orzo_NormalizeVec3(&s, s);
  // Needs no normalising, since s and f are already perpendicular unit vectors.
  orzo_CrossProduct(&u, s, f);

  float m[16] = {};
  m[0] = s.x;
  m[4] = s.y;
  m[8] = s.z;
  m[1] = u.x;
  m[5] = u.y;
  m[9] = u.z;
  m[2] = -f.x;
  m[6] = -f.y;
  m[10] = -f.z;
  // The translation is the rotated eye negated, which puts the eye at the view's origin. With the
  // eye at (0, 0, 5) looking at the world origin, f is (0, 0, -1) and m[14] is -5, so the world
  // origin lies 5 units ahead at z = -5.
  m[12] = -dot(s, eye);
  m[13] = -dot(u, eye);
  m[14] = dot(f, eye);
  m[15] = 1.0f;
  std::memcpy(result, m, sizeof m);
  return result;
}

// Maps view depth -near to 0 and -far to 1 after the divide by w. With planes 1 and 3, elements 10
// and 14 are both -1.5: z = -1 gives 1.5 - 1.5 = 0, and z = -3 gives 3 over a w of 3, which is 1.
// The angle is vertical and in radians; aspect must not be 0 and the planes must differ.
float *orzo_Perspective(float *result, float field_of_view, float aspect, float near_plane, float far_plane) {
  const float t = std::tan(field_of_view / 2.0f);
  std::memset(result, 0, 16 * sizeof(float));
  result[0] = 1.0f / (aspect * t);
  result[5] = 1.0f / t;
  result[10] = far_plane / (near_plane - far_plane);
  // Makes w equal to -z, the positive distance ahead of a camera that looks along -z.
  result[11] = -1.0f;
  result[14] = -(far_plane * near_plane) / (far_plane - near_plane);
  return result;
}

// Maps the box to -1..1 in x and y and to 0..1 in depth, with w left at 1. For planes 1 and 3,
// elements 10 and 14 are both -0.5, so z = -1 gives 0 and z = -3 gives 1. Each pair of opposite
// bounds must differ.
float *orzo_Ortho(float *result, float left, float right, float bottom, float top, float near_plane, float far_plane) {
  std::memset(result, 0, 16 * sizeof(float));
  result[0] = 2.0f / (right - left);
  result[5] = 2.0f / (top - bottom);
  result[10] = -1.0f / (far_plane - near_plane);
  result[12] = -(right + left) / (right - left);
  result[13] = -(top + bottom) / (top - bottom);
  result[14] = -near_plane / (far_plane - near_plane);
  result[15] = 1.0f;
  return result;
}

// Computes a x b, which applies b first to a column vector; projection x view is therefore passed
// in that order.
float *orzo_MatrixMultiply(float *result, const float *a, const float *b) {
  // Collected in a local array so that result may be the same matrix as a or b.
  float m[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      m[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] + a[12 + r] * b[4 * c + 3];
  std::memcpy(result, m, sizeof m);
  return result;
}

// The result keeps its w; any perspective divide is left to the caller.
orzo_vec4 *orzo_MatrixTransformVec4(orzo_vec4 *result, const float *m, orzo_vec4 v) {
  *result = {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
             m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
  return result;
}

float *orzo_Inverse4x4(float *result, const float *m) {
  // The adjugate: inv[i] is the cofactor of the transposed position, so
  // inv / det is the inverse whatever the storage order.
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];

  // Expands along the first four stored elements, reusing cofactors already computed. For a
  // diagonal of 2, 2, 2, 1, inv[0] is 4 and det is 8, so the first element of the inverse is 0.5.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // There is no test for a singular matrix: a determinant of 0 yields infinities or NaNs, so the
  // caller must pass an invertible one.
  const float reciprocal = 1.0f / det;
  // Written only after every element of m has been read, so result may be m itself.
  for (int i = 0; i < 16; ++i) result[i] = inv[i] * reciprocal;
  return result;
}

// Derives each plane by adding a row of projection x view to the w row or subtracting it. For
// example r3 + r0 is non-negative exactly where clip x >= -w. Including the view puts the planes
// in world space, with normals pointing inward. The order is left, right, top, bottom, then the
// two from the z row.
orzo_vec4 *orzo_CalculateFrustumPlanes(const float *view, const float *projection, orzo_vec4 planes[6]) {
  float m[16];
  orzo_MatrixMultiply(m, projection, view);
  // Elements of a row are four apart because storage is column-major.
  auto row = [&](int i) { return orzo_vec4{m[i], m[4 + i], m[8 + i], m[12 + i]}; };
  const orzo_vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  auto plus = [](orzo_vec4 a, orzo_vec4 b) { return orzo_vec4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; };
  auto minus = [](orzo_vec4 a, orzo_vec4 b) { return orzo_vec4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; };
  const orzo_vec4 raw[6] = {plus(r3, r0), minus(r3, r0), minus(r3, r1), plus(r3, r1), plus(r3, r2), minus(r3, r2)};
  for (int i = 0; i < 6; ++i) {
    const orzo_vec4 p = raw[i];
    // Only the normal sets the length, but w is divided by it too, so that the plane equation
    // gives a signed distance in world units. A raw plane (0, 0, 2, 6) becomes (0, 0, 1, 3).
    const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    planes[i] = {p.x / len, p.y / len, p.z / len, p.w / len};
  }
  return planes;
}

orzo_vec2 orzo_WorldToScreen(orzo_vec3 point, float width, float height, const float *projection, const float *view) {
  const orzo_vec3 v = to_view(view, point);
  // Behind the camera, or in the plane of the eye where nothing projects.
  if (!(v.z < 0.0f)) return {-1.0f, -1.0f};
  // Clip w is -v.z, so dividing by v.z flips the sign, hence the subtraction from 0.5. With v =
  // (1, 0, -2), projection[0] = 1, projection[8] = 0 and width 800, x is (0.5 + 0.25) x 800 = 600.
  // Points outside the view are not clamped, and y grows with the view's up direction.
  return {(0.5f - (v.x * projection[0] / v.z + projection[8]) * 0.5f) * width,
          (0.5f - (v.y * projection[5] / v.z + projection[9]) * 0.5f) * height};
}

// An orthographic w is 1, so nothing is divided and depth plays no part: points behind the camera
// get coordinates too.
orzo_vec2 orzo_WorldToScreenOrtho(orzo_vec3 point, float width, float height, const float *projection,
                                  const float *view) {
  const orzo_vec3 v = to_view(view, point);
  return {((v.x * projection[0] + projection[12]) * 0.5f + 0.5f) * width,
          ((v.y * projection[5] + projection[13]) * 0.5f + 0.5f) * height};
}

// Hits only the side the normal points to. A ray from (0, 5, 0) along (0, -1, 0) meets the plane y
// = 0 with normal +y at d = -1 and t = 5. On a miss it returns 0 and leaves both outputs
// untouched.
int orzo_RayIntersectPlane(orzo_vec3 origin, orzo_vec3 direction, orzo_vec3 plane_point, orzo_vec3 plane_normal,
                           float *distance, orzo_vec3 *point) {
  const float d = dot(direction, plane_normal);
  if (!(d < 0.0f)) return 0;  // parallel, facing away, or NaN
  // The normal's length cancels out, so it need not be a unit vector. t counts in lengths of
  // direction, and is a world distance only when direction has unit length.
  const float t = (dot(plane_normal, plane_point) - dot(plane_normal, origin)) / d;
  // An origin lying in the plane gives t = 0 and counts as a hit; NaN is rejected.
  if (!(t >= 0.0f)) return 0;  // the plane lies behind the ray's origin
  *distance = t;
  *point = {origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t};
  return 1;
}
