// Quaternions, Euler angles, fast lengths and angle conversion, checked against
// rotation matrices built independently in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "emberloom/math.h"

namespace {

using Mat3 = double[3][3];

// The rotation matrix of a unit quaternion (w, x, y, z) in the usual
// (active, Hamilton) sense: R v = q v conj(q).
void matrix_of(const emb_quaternion &q, Mat3 m) {
  // The formula gives a rotation for unit length alone. For q = (h, 0, 0, h) with h = sqrt(1/2),
  // m[0][1] is -1 and m[1][0] is 1, so this matrix takes +x to +y.
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  m[0][0] = 1 - 2 * (y * y + z * z);
  m[0][1] = 2 * (x * y - w * z);
  m[0][2] = 2 * (x * z + w * y);
  m[1][0] = 2 * (x * y + w * z);
  m[1][1] = 1 - 2 * (x * x + z * z);
  m[1][2] = 2 * (y * z - w * x);
  m[2][0] = 2 * (x * z - w * y);
  m[2][1] = 2 * (y * z + w * x);
  m[2][2] = 1 - 2 * (x * x + y * y);
}

void multiply(const Mat3 a, const Mat3 b, Mat3 out) {
  // Entries of out are written while a and b are still being read, so out must be a different
  // array from both.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void axis_rotation(int axis, double angle, Mat3 m) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0 : 0.0;
  // a and b are the other two axes in cyclic order, which gives each axis the same handedness. For
  // axis 1 they are 2 and 0, so -s lands in m[2][0] and s in m[0][2], as in the usual matrix about
  // y.
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  m[a][a] = c;
  m[a][b] = -s;
  m[b][a] = s;
  m[b][b] = c;
}

emb_vec3 transpose_apply(const Mat3 m, const emb_vec3 &v) {
  // Each component is a column of m times v, which is the transpose applied to v. For a rotation
  // that is also the inverse. The sums run in double and are narrowed once at the end.
  return {static_cast<float>(m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z),
          static_cast<float>(m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z),
          static_cast<float>(m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z)};
}

emb_quaternion random_unit_quaternion(std::mt19937 &rng) {
  // Four normal draws scaled to unit length are spread evenly over all rotations. Uniform draws
  // from a box would favour its corners.
  std::normal_distribution<double> n;
  double w = n(rng), x = n(rng), y = n(rng), z = n(rng);
  const double l = std::sqrt(w * w + x * x + y * y + z * z);
  return {float(w / l), float(x / l), float(y / l), float(z / l)};
}

emb_vec3 random_vector(std::mt19937 &rng) {
  std::uniform_real_distribution<float> u(-5.0f, 5.0f);
  // Braces evaluate from left to right, so x, y and z take their draws in a fixed order.
  return {u(rng), u(rng), u(rng)};
}

void expect_near(const emb_vec3 &a, const emb_vec3 &b, float tolerance) {
  // A NaN in either vector fails the comparison, so callers need no separate check for it.
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(QuaternionMultiply, FollowsHamiltonsRules) {
  // The initialisers run w, x, y, z. With operands of 0 and 1 the products are exact, which is why
  // the comparison below can use equality.
  const emb_quaternion one{1, 0, 0, 0}, i{0, 1, 0, 0}, j{0, 0, 1, 0}, k{0, 0, 0, 1};
  struct Case {
    emb_quaternion a, b, product;
  } cases[] = {
      {i, j, k},
      {j, k, i},
      {k, i, j},
      {j, i, {0, 0, 0, -1}},
      {k, j, {0, -1, 0, 0}},
      {i, k, {0, 0, -1, 0}},
      {i, i, {-1, 0, 0, 0}},
      {j, j, {-1, 0, 0, 0}},
      {k, k, {-1, 0, 0, 0}},
      {one, i, i},
      {k, one, k},
  };
  for (const Case &c : cases) {
    emb_quaternion r;
    // The output sits between the operands, and the call computes a times b in that order. Swapped
    // operands would turn i j = k into -k and fail.
    QuaternionMultiply(c.a, &r, c.b);
    EXPECT_EQ(r.w, c.product.w);
    EXPECT_EQ(r.x, c.product.x);
    EXPECT_EQ(r.y, c.product.y);
    EXPECT_EQ(r.z, c.product.z);
  }
}

TEST(QuaternionMultiply, ComposesRotationMatrices) {
  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    const emb_quaternion a = random_unit_quaternion(rng), b = random_unit_quaternion(rng);
    emb_quaternion ab;
    QuaternionMultiply(a, &ab, b);
    Mat3 ma, mb, mab, expected;
    matrix_of(a, ma);
    matrix_of(b, mb);
    matrix_of(ab, mab);
    // The matrix of the product must equal the product of the matrices in the same order.
    // Comparing matrices also removes the sign ambiguity between q and -q.
    multiply(ma, mb, expected);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) ASSERT_NEAR(mab[i][j], expected[i][j], 1e-5);
  }
}

TEST(QuaternionMultiply, OutputMayAliasAnInput) {
  emb_quaternion a{0.5f, 0.5f, 0.5f, 0.5f};
  const emb_quaternion b{0.0f, 1.0f, 0.0f, 0.0f};
  emb_quaternion expected;
  QuaternionMultiply(a, &expected, b);
  // The product is (-0.5, 0.5, 0.5, -0.5). Code that stored w = -0.5 before computing x would read
  // it back and get x = -0.5, so the results must be held until the inputs have been read.
  QuaternionMultiply(a, &a, b);
  EXPECT_EQ(a.w, expected.w);
  EXPECT_EQ(a.x, expected.x);
  EXPECT_EQ(a.y, expected.y);
  EXPECT_EQ(a.z, expected.z);
}

TEST(RotateByQuaternion, AppliesTheTransposedRotationMatrix) {
  // +90 degrees about +z takes +x to -y with the runtime's convention.
  const float h = std::sqrt(0.5f);
  emb_vec3 r;
  emb__rotate_by_quaternion(&r, {h, 0, 0, h}, {1, 0, 0});
  expect_near(r, {0, -1, 0}, 1e-6f);

  std::mt19937 rng(11);
  for (int n = 0; n < 500; ++n) {
    const emb_quaternion q = random_unit_quaternion(rng);
    const emb_vec3 v = random_vector(rng);
    Mat3 m;
    matrix_of(q, m);
    emb__rotate_by_quaternion(&r, q, v);
    // Components of v reach 5 and lengths about 8.7, so this absolute tolerance is a few float
    // steps at that size.
    expect_near(r, transpose_apply(m, v), 2e-5f);
    ASSERT_NEAR(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 2e-5);
  }
}

TEST(RotateByQuaternion, ProductRotatesInTurn) {
  // rotate(a b, v) = rotate(b, rotate(a, v)); the conjugate undoes a rotation.
  std::mt19937 rng(13);
  for (int n = 0; n < 200; ++n) {
    const emb_quaternion a = random_unit_quaternion(rng), b = random_unit_quaternion(rng);
    const emb_vec3 v = random_vector(rng);
    emb_quaternion ab;
    QuaternionMultiply(a, &ab, b);
    emb_vec3 once, twice, back;
    // The runtime applies the transposed matrix, and (Ra Rb)^T = Rb^T Ra^T. That is why the left
    // factor a acts first.
    emb__rotate_by_quaternion(&once, ab, v);
    emb__rotate_by_quaternion(&twice, a, v);
    // Input and output are the same vector here, so the rotation has to read all of v before it
    // writes a component.
    emb__rotate_by_quaternion(&twice, b, twice);
    expect_near(once, twice, 5e-5f);
    // Negating x, y and z gives the conjugate, which is the inverse for unit length alone.
    emb__rotate_by_quaternion(&back, {a.w, -a.x, -a.y, -a.z}, v);
    emb__rotate_by_quaternion(&back, a, back);
    expect_near(back, v, 5e-5f);
  }
}

TEST(EulerToQuaternion, MatchesAxisRotationsYThenXThenZ) {
  // The quaternion of (x, y, z) is qy qx qz; turned with the runtime's
  // convention it applies (Ry Rx Rz)^T.
  std::mt19937 rng(17);
  // Angles of up to 7 exceed a full turn, so the half angles reach past pi on both sides.
  std::uniform_real_distribution<float> angle(-7.0f, 7.0f);
  for (int n = 0; n < 300; ++n) {
    const emb_vec3 a{angle(rng), angle(rng), angle(rng)};
    emb_quaternion q;
    emb__euler_vec_to_quaternion(&q, a);
    ASSERT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-5f);
    Mat3 rx, ry, rz, ryx, m;
    axis_rotation(0, a.x, rx);
    axis_rotation(1, a.y, ry);
    axis_rotation(2, a.z, rz);
    // The order of the two products matters: Ry Rx is formed first and Rz is multiplied on its
    // right. Another order agrees just for special angles.
    multiply(ry, rx, ryx);
    multiply(ryx, rz, m);
    const emb_vec3 v = random_vector(rng);
    emb_vec3 r;
    emb__rotate_by_quaternion(&r, q, v);
    expect_near(r, transpose_apply(m, v), 5e-5f);
  }
}

TEST(QuaternionToEuler, InvertsEulerToQuaternion) {
  std::mt19937 rng(19);
  // The x angle stays inside +-pi/2 and the others inside +-pi, where the angles of a rotation are
  // unique. An x angle of 1.6 would come back as pi - 1.6 = 1.54 with the other two moved by half
  // a turn.
  std::uniform_real_distribution<float> pitch(-1.55f, 1.55f), other(-3.1f, 3.1f);
  for (int n = 0; n < 300; ++n) {
    const emb_vec3 a{pitch(rng), other(rng), other(rng)};
    emb_quaternion q;
    emb__euler_vec_to_quaternion(&q, a);
    emb_vec3 back;
    emb__quaternion_to_euler(&back, q);
    // Near the poles of the pitch the other two angles lose precision.
    expect_near(back, a, 2e-3f);
  }
}

TEST(QuaternionToEuler, AnglesGiveTheSameRotation) {
  std::mt19937 rng(23);
  for (int n = 0; n < 300; ++n) {
    const emb_quaternion q = random_unit_quaternion(rng);
    emb_vec3 angles;
    emb__quaternion_to_euler(&angles, q);
    emb_quaternion again;
    emb__euler_vec_to_quaternion(&again, angles);
    const float dot = q.w * again.w + q.x * again.x + q.y * again.y + q.z * again.z;
    // The dot product of two unit quaternions is the cosine of half the angle between the
    // rotations. A deviation of 1e-4 corresponds to about 0.028 radians.
    ASSERT_NEAR(std::fabs(dot), 1.0f, 1e-4f);  // q or -q
  }
}

TEST(QuaternionToEuler, PitchAtTheClampIsFinite) {
  // Straight up or down, and a quaternion a little over unit length whose
  // asin argument leaves [-1, 1].
  const float h = std::sqrt(0.5f) * 1.0001f;
  // The sine of the pitch is 2 (w x - y z), here 2 h h = 1.0002 or its negative. Without a clamp
  // asin would return NaN; with it the result is exactly a quarter turn.
  const emb_quaternion cases[] = {{h, h, 0, 0}, {h, -h, 0, 0}};
  const float expected[] = {std::numbers::pi_v<float> / 2, -std::numbers::pi_v<float> / 2};
  for (int i = 0; i < 2; ++i) {
    emb_vec3 a;
    emb__quaternion_to_euler(&a, cases[i]);
    EXPECT_FLOAT_EQ(a.x, expected[i]);
    // At a pole just a combination of the other two angles is determined, so no particular values
    // are demanded of them.
    EXPECT_TRUE(std::isfinite(a.y) && std::isfinite(a.z));
  }
}

TEST(FastLength, IsWithinNewtonStepErrorOverManyMagnitudes) {
  std::mt19937 rng(29);
  // The squares run from about 1e-30 to 1e31, inside the normal float range, so neither underflow
  // nor overflow blurs the error.
  for (float scale : {1e-15f, 1e-6f, 1e-3f, 1.0f, 7.0f, 1e3f, 1e6f, 1e15f}) {
    for (int n = 0; n < 100; ++n) {
      const emb_vec3 u = random_vector(rng);
      const emb_vec3 v{u.x * scale, u.y * scale, u.z * scale};
      const double exact = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
      // Dividing by the exact length makes the error relative, which holds 1e-15 and 1e15 to the
      // same 0.18 percent.
      ASSERT_NEAR(emb__vec3_length_fast(v) / exact, 1.0, 1.8e-3) << scale;
      const double m = exact * exact;
      // The function takes the squared length and returns about 1/exact, so the product with exact
      // should be 1.
      ASSERT_NEAR(emb__fast_inverse_sqrt(float(m)) * exact, 1.0, 1.8e-3) << scale;
    }
  }
  EXPECT_NEAR(emb__vec3_length_fast({3, 4, 0}), 5.0f, 5.0f * 1.8e-3f);
  const float zero = emb__vec3_length_fast({0, 0, 0});
  // A tiny positive result is accepted for the zero vector, so callers should not compare the fast
  // length with 0 for equality.
  EXPECT_GE(zero, 0.0f);
  EXPECT_LT(zero, 1e-18f);
}

TEST(AngleConversion, UsesSinglePrecisionPi) {
  EXPECT_FLOAT_EQ(emb_DegreesToRadians(180.0f), std::numbers::pi_v<float>);
  EXPECT_FLOAT_EQ(emb_RadiansToDegrees(std::numbers::pi_v<float>), 180.0f);
  EXPECT_EQ(emb_DegreesToRadians(1.0f), 1.7453292e-2f);
  EXPECT_EQ(emb_RadiansToDegrees(1.0f), 57.29578f);
  // Floats near 720 are 6.1e-5 apart, so the round trip may be off by about one step there.
  for (float d : {-720.0f, -45.0f, 0.0f, 30.0f, 90.0f, 359.0f})
    EXPECT_NEAR(emb_RadiansToDegrees(emb_DegreesToRadians(d)), d, 1e-4f);
}

}  // namespace
