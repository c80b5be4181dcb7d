// View and projection matrices, products and inverse, frustum planes, screen
// projection and ray/plane intersection, checked against double-precision
// references and against each other (project, then unproject).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "orzo.h"

namespace {

using Mat = std::array<float, 16>;

// Matrices are stored column by column: row r of column c is element 4 * c + r, and a translation
// sits in elements 12 to 14.
const Mat kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Column-major product in double precision.
Mat reference_multiply(const Mat &a, const Mat &b) {
  Mat m;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0;
      // Row r of a meets column c of b, so the product applied to a vector acts with b first and
      // then with a. The sum is rounded to float only once, at the end.
      for (int k = 0; k < 4; ++k) sum += double(a[4 * k + r]) * double(b[4 * c + k]);
      m[4 * c + r] = float(sum);
    }
  return m;
}

orzo_vec4 transform(const Mat &m, orzo_vec4 v) {
  orzo_vec4 out;
  orzo_MatrixTransformVec4(&out, m.data(), v);
  return out;
}

// The tolerance is absolute and the same for each element, so it has to suit the largest values
// that a test produces.
void expect_matrix_near(const Mat &actual, const Mat &expected, float tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// A random affine matrix that is well conditioned: a rotation about a random
// axis, scales in [0.5, 2] and a translation in [-10, 10], or a random matrix
// with a dominant diagonal.
Mat random_matrix(std::mt19937 &rng, bool affine) {
  // The tests seed the generator with constants, so a run repeats its matrices; another standard
  // library may still map the same generator output to different floats.
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  Mat m{};
  if (affine) {
    const double angle = unit(rng) * 3.14159;
    double ax = unit(rng), ay = unit(rng), az = unit(rng);
    // The small addend keeps the divisions below finite even if all three axis components are
    // drawn as 0.
    const double len = std::sqrt(ax * ax + ay * ay + az * az) + 1e-9;
    ax /= len, ay /= len, az /= len;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    // Rotation by the angle about a unit axis, indexed [row][column]. For the z axis it reduces to
    // the rows (c, -s, 0), (s, c, 0), (0, 0, 1).
    const double rot[3][3] = {{t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
                              {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
                              {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c}};
    // 1.25 plus or minus 0.75 stays within 0.5 to 2, so no axis collapses and the matrix can be
    // inverted.
    const double scale[3] = {1.25 + 0.75 * unit(rng), 1.25 + 0.75 * unit(rng), 1.25 + 0.75 * unit(rng)};
    // Each column is multiplied by its own scale, which means that a vector is scaled first and
    // rotated afterwards. The index 4 * col + r turns the row-first table into column-major
    // storage.
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) m[4 * col + r] = float(rot[r][col] * scale[col]);
    for (int r = 0; r < 3; ++r) m[12 + r] = 10.0f * unit(rng);
    m[15] = 1.0f;
  } else {
    for (int i = 0; i < 16; ++i) m[i] = unit(rng);
    // Moving the diagonal by 4 leaves each of its elements at least 3 in size, while the other
    // three in a row add up to at most 3. That dominance keeps the inverse well behaved.
    for (int i = 0; i < 4; ++i) m[5 * i] += (unit(rng) < 0 ? -4.0f : 4.0f);
  }
  return m;
}

TEST(MatrixProduct, MatchesTheReferenceAndAllowsAliasing) {
  std::mt19937 rng(11);
  for (int n = 0; n < 200; ++n) {
    // Odd n makes a affine and each third n makes b affine, so six rounds in a row cover all four
    // pairings of affine and general matrices.
    const Mat a = random_matrix(rng, n % 2), b = random_matrix(rng, n % 3 == 0);
    Mat m;
    EXPECT_EQ(orzo_MatrixMultiply(m.data(), a.data(), b.data()), m.data());
    expect_matrix_near(m, reference_multiply(a, b), 1e-4f);

    Mat in_place = a;
    orzo_MatrixMultiply(in_place.data(), in_place.data(), b.data());
    // Exact equality is meant: aliasing may not change a single element. An implementation that
    // stored results while still reading the input would use overwritten elements in later sums.
    ASSERT_EQ(in_place, m);
    in_place = b;
    orzo_MatrixMultiply(in_place.data(), a.data(), in_place.data());
    ASSERT_EQ(in_place, m);
  }
  Mat m;
  const Mat a = random_matrix(rng, true);
  orzo_MatrixMultiply(m.data(), kIdentity.data(), a.data());
  // Multiplying by 1 and adding zeros loses nothing in float, so the result has to be equal
  // without a tolerance.
  EXPECT_EQ(m, a);
}

TEST(MatrixProduct, TransformVec4WeightsTheColumns) {
  Mat m;
  // Sixteen different values expose a transposed reading: for (1, 0, 0, 0) w is element 3, which
  // holds 4, while row-major reading would give 13.
  for (int i = 0; i < 16; ++i) m[i] = float(i + 1);
  // x picks column 0, w column 3.
  const orzo_vec4 v = transform(m, {1, 0, 0, 0});
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.w, 4);
  const orzo_vec4 u = transform(m, {1, 2, 3, 4});
  // The four sums are 90, 100, 110 and 120, small integers that float holds exactly.
  EXPECT_EQ(u.x, 1 * 1 + 2 * 5 + 3 * 9 + 4 * 13);
  EXPECT_EQ(u.y, 1 * 2 + 2 * 6 + 3 * 10 + 4 * 14);
  EXPECT_EQ(u.z, 1 * 3 + 2 * 7 + 3 * 11 + 4 * 15);
  EXPECT_EQ(u.w, 1 * 4 + 2 * 8 + 3 * 12 + 4 * 16);
}

TEST(Inverse, TimesTheMatrixIsTheIdentity) {
  std::mt19937 rng(5);
  for (int n = 0; n < 300; ++n) {
    const Mat m = random_matrix(rng, n % 2 == 0);
    Mat inverse;
    EXPECT_EQ(orzo_Inverse4x4(inverse.data(), m.data()), inverse.data());
    // The check multiplies in double precision, so what remains is almost entirely the error of
    // the inverse. Both orders are tested, as a left inverse in rounded arithmetic need not be an
    // equally good right inverse.
    expect_matrix_near(reference_multiply(inverse, m), kIdentity, 2e-5f);
    expect_matrix_near(reference_multiply(m, inverse), kIdentity, 2e-5f);

    Mat in_place = m;
    orzo_Inverse4x4(in_place.data(), in_place.data());
    // Inverting in place has to give the same elements as inverting into separate storage, so the
    // input may not be read after parts of it are replaced.
    ASSERT_EQ(in_place, inverse);
  }
}

TEST(Inverse, SingularMatrixGivesNonFiniteElements) {
  // Small integers keep products and differences exact in float, so the dependence between the
  // columns is not blurred by rounding into a tiny nonzero determinant.
  Mat m = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 5, 5, 5};  // column 1 = 2 x column 0
  Mat inverse;
  orzo_Inverse4x4(inverse.data(), m.data());
  bool non_finite = false;
  // One infinite or NaN element is enough here, so a caller that wants to detect a singular input
  // this way has to look at all sixteen.
  for (float e : inverse) non_finite |= !std::isfinite(e);
  EXPECT_TRUE(non_finite);
}

TEST(LookAt, BuildsARightHandedViewLookingDownMinusZ) {
  const struct {
    // The up vector need not be perpendicular to the line of sight, but it must not be parallel to
    // it, or no sideways direction can be derived. The last case takes z as up.
    orzo_vec3 eye, centre, up;
  } cases[] = {
      {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}},
      {{0, 3.5f, 7.5f}, {0, 0, 0}, {0, 1, 0}},
      {{-4, 2, 1}, {3, -1, 8}, {0, 1, 0}},
      {{10, 10, 10}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const auto &c : cases) {
    Mat view;
    EXPECT_EQ(orzo_LookAt(view.data(), c.eye, c.centre, c.up), view.data());
    const orzo_vec3 d = {c.centre.x - c.eye.x, c.centre.y - c.eye.y, c.centre.z - c.eye.z};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The eye goes to the origin, the centre straight ahead at -distance.
    const orzo_vec4 eye = transform(view, {c.eye.x, c.eye.y, c.eye.z, 1});
    const orzo_vec4 centre = transform(view, {c.centre.x, c.centre.y, c.centre.z, 1});
    EXPECT_NEAR(eye.x, 0, 1e-5);
    EXPECT_NEAR(eye.y, 0, 1e-5);
    EXPECT_NEAR(eye.z, 0, 1e-5);
    EXPECT_NEAR(centre.x, 0, 1e-5);
    EXPECT_NEAR(centre.y, 0, 1e-5);
    // In the first case the eye is 5 units from the centre, which therefore lands at z = -5.
    EXPECT_NEAR(centre.z, -distance, 1e-4);
    // The world up direction keeps a positive view y.
    const orzo_vec4 up = transform(view, {c.up.x, c.up.y, c.up.z, 0});
    EXPECT_GT(up.y, 0);
    // The rotation is orthonormal: rows s, u, -f.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Elements i, 4 + i and 8 + i run along row i, so this is the dot product of two rows: 1
        // for a row with itself, 0 for two different rows.
        const double dot =
            double(view[i]) * view[j] + double(view[4 + i]) * view[4 + j] + double(view[8 + i]) * view[8 + j];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6);
      }
    // The bottom row has to be exactly (0, 0, 0, 1), so that a point keeps w = 1 after the view
    // transform.
    EXPECT_EQ(view[3], 0);
    EXPECT_EQ(view[7], 0);
    EXPECT_EQ(view[11], 0);
    EXPECT_EQ(view[15], 1);
  }
}

// The field of view is the full vertical angle in radians, and the aspect is width over height.
// Both planes are positive distances in front of the eye, with the far one larger.
struct PerspectiveCase {
  float fov, aspect, near_plane, far_plane;
};

TEST(Perspective, ElementsAndDepthRange) {
  const PerspectiveCase cases[] = {
      {1.5708f, 16.0f / 9.0f, 0.1f, 1000.0f},
      {1.0471976f, 1.0f, 0.1f, 10000.0f},
      {0.5f, 0.75f, 1.0f, 50.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fov);
    Mat p;
    EXPECT_EQ(orzo_Perspective(p.data(), c.fov, c.aspect, c.near_plane, c.far_plane), p.data());
    const double t = std::tan(double(c.fov) / 2);
    // Only elements 0, 5, 10, 11 and 14 may differ from zero. Element 15 is among the zeros, so w
    // depends on the view depth alone.
    for (int i = 0; i < 16; ++i)
      if (i != 0 && i != 5 && i != 10 && i != 11 && i != 14) {
        EXPECT_EQ(p[i], 0) << i;
      }
    EXPECT_NEAR(p[0], 1 / (c.aspect * t), 1e-5);
    EXPECT_NEAR(p[5], 1 / t, 1e-5);
    // With near 1 and far 50, elements 10 and 14 are both -50/49. At z = -1 they cancel to depth
    // 0; at z = -50 they give 51.02 - 1.02 = 50, which divided by w = 50 is depth 1.
    EXPECT_NEAR(p[10], c.far_plane / (c.near_plane - c.far_plane), 1e-6);
    // This puts -z into w, so points in front of the eye have a positive w; orzo_WorldToScreen
    // depends on such a sign to reject points behind it.
    EXPECT_EQ(p[11], -1);
    EXPECT_NEAR(p[14], -(double(c.far_plane) * c.near_plane) / (c.far_plane - c.near_plane), 1e-5);

    // Near plane -> depth 0, far plane -> depth 1, on and off the axis;
    // the top edge of the field of view -> y = +1 (no flip).
    const double half_height_near = c.near_plane * t;
    const struct {
      orzo_vec4 point;
      double depth, ndc_y;
    } points[] = {
        {{0, 0, -c.near_plane, 1}, 0, 0},
        {{0.3f * c.near_plane, 0, -c.near_plane, 1}, 0, 0},
        {{0, float(half_height_near), -c.near_plane, 1}, 0, 1},
        {{0, 0, -c.far_plane, 1}, 1, 0},
        {{-2, float(-c.far_plane * t), -c.far_plane, 1}, 1, -1},
    };
    for (const auto &q : points) {
      const orzo_vec4 clip = transform(p, q.point);
      // w equals the distance ahead and reaches 10000 in these cases, so its tolerance grows with
      // the far plane, while the divided values below use a fixed one.
      EXPECT_NEAR(clip.w, -q.point.z, 1e-6 * c.far_plane);
      EXPECT_NEAR(clip.z / clip.w, q.depth, 1e-5);
      EXPECT_NEAR(clip.y / clip.w, q.ndc_y, 1e-5);
    }
    // The right edge at the aspect ratio -> x = +1.
    const orzo_vec4 edge = transform(p, {float(c.aspect * 10 * t), 0, -10, 1});
    EXPECT_NEAR(edge.x / edge.w, 1, 1e-5);
  }
}

TEST(Ortho, MapsTheBoxToTheUnitCubeWithDepth0To1) {
  Mat p;
  // The box is off centre on purpose: x spans -4 to 6 and y spans -1 to 3, so the translation
  // elements are nonzero and get tested too.
  EXPECT_EQ(orzo_Ortho(p.data(), -4, 6, -1, 3, 0.5f, 100), p.data());
  EXPECT_FLOAT_EQ(p[0], 2.0f / 10);
  EXPECT_FLOAT_EQ(p[5], 2.0f / 4);
  EXPECT_FLOAT_EQ(p[10], -1.0f / 99.5f);
  EXPECT_FLOAT_EQ(p[12], -2.0f / 10);
  EXPECT_FLOAT_EQ(p[13], -2.0f / 4);
  // Depth is linear between the planes: the midpoint at distance 50.25 gives (50.25 - 0.5) / 99.5
  // = 0.5.
  EXPECT_FLOAT_EQ(p[14], -0.5f / 99.5f);
  EXPECT_EQ(p[15], 1);
  const struct {
    orzo_vec4 point;
    float x, y, z;
  } cases[] = {
      {{-4, -1, -0.5f, 1}, -1, -1, 0},
      {{6, 3, -100, 1}, 1, 1, 1},
      {{1, 1, -50.25f, 1}, 0, 0, 0.5f},
  };
  for (const auto &c : cases) {
    const orzo_vec4 clip = transform(p, c.point);
    EXPECT_NEAR(clip.x, c.x, 1e-6);
    EXPECT_NEAR(clip.y, c.y, 1e-6);
    EXPECT_NEAR(clip.z, c.z, 1e-6);
    // w stays 1, so orthographic results need no division by w.
    EXPECT_EQ(clip.w, 1);
  }
}

// A camera at (1, 3.5, 7.5) looking at (0.5, 0, -2) with a 60 degree field of
// view on a 1280 x 720 screen.
class ProjectionTest : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture object, so both matrices are filled before a test body
  // reads them.
  void SetUp() override {
    orzo_LookAt(view.data(), eye, target, {0, 1, 0});
    orzo_Perspective(projection.data(), 1.0471976f, width / height, 0.1f, 1000.0f);
  }
  orzo_vec4 clip_of(orzo_vec3 p) const {
    Mat m;
    // The view has to be the right-hand factor, because it acts on the world point first; swapped
    // factors would project world coordinates.
    orzo_MatrixMultiply(m.data(), projection.data(), view.data());
    return transform(m, {p.x, p.y, p.z, 1});
  }

  const orzo_vec3 eye = {1, 3.5f, 7.5f}, target = {0.5f, 0, -2};
  const float width = 1280, height = 720;
  Mat view, projection;
};

TEST_F(ProjectionTest, PointsProjectAndUnprojectBack) {
  Mat view_projection, inverse;
  orzo_MatrixMultiply(view_projection.data(), projection.data(), view.data());
  orzo_Inverse4x4(inverse.data(), view_projection.data());
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> ndc(-1, 1), depth(0, 1);
  for (int n = 0; n < 500; ++n) {
    // World point from a random NDC position inside the frustum.
    const orzo_vec4 start = {ndc(rng), ndc(rng), depth(rng) * 0.999f, 1};
    const orzo_vec4 h = transform(inverse, start);
    // The inverse returns the world point scaled by some w other than 1, so the division is what
    // recovers its position.
    const orzo_vec3 world = {h.x / h.w, h.y / h.w, h.z / h.w};
    // In front of the camera: negative view z.
    const orzo_vec4 v = transform(view, {world.x, world.y, world.z, 1});
    ASSERT_LT(v.z, 0);
    const orzo_vec4 clip = clip_of(world);
    EXPECT_NEAR(clip.x / clip.w, start.x, 2e-3);
    EXPECT_NEAR(clip.y / clip.w, start.y, 2e-3);
    EXPECT_NEAR(clip.z / clip.w, start.z, 2e-3);
    // The screen position is 0.5 + 0.5 x NDC, times the size.
    const orzo_vec2 screen = orzo_WorldToScreen(world, width, height, projection.data(), view.data());
    // NDC -1 to 1 maps to 0 to the full size: x = 0.5 gives 0.75 x 1280 = 960. The comparison
    // allows a twentieth of a pixel.
    EXPECT_NEAR(screen.x, (0.5 + 0.5 * clip.x / clip.w) * width, 0.05);
    EXPECT_NEAR(screen.y, (0.5 + 0.5 * clip.y / clip.w) * height, 0.05);
  }
}

TEST_F(ProjectionTest, WorldToScreenCentreEdgesAndBehindTheEye) {
  const orzo_vec2 centre = orzo_WorldToScreen(target, width, height, projection.data(), view.data());
  // The target lies on the line of sight, so it has to land in the middle, at (640, 360).
  EXPECT_NEAR(centre.x, width / 2, 1e-3);
  EXPECT_NEAR(centre.y, height / 2, 1e-3);

  // Straight behind the eye, and the eye itself: not projectable.
  const orzo_vec3 behind = {eye.x + (eye.x - target.x), eye.y + (eye.y - target.y), eye.z + (eye.z - target.z)};
  for (orzo_vec3 p : {behind, eye}) {
    const orzo_vec2 s = orzo_WorldToScreen(p, width, height, projection.data(), view.data());
    // Both coordinates are -1 for a point that cannot be projected, and a caller has to check for
    // that pair before using the position.
    EXPECT_EQ(s.x, -1);
    EXPECT_EQ(s.y, -1);
  }

  // Above the target in the world is higher on the screen (y grows upwards).
  const orzo_vec2 above =
      orzo_WorldToScreen({target.x, target.y + 1, target.z}, width, height, projection.data(), view.data());
  // NDC y = +1 maps to the full height, so a caller whose window counts y downwards needs height -
  // y.
  EXPECT_GT(above.y, centre.y);
}

TEST(WorldToScreenOrtho, BoxCornersLandOnTheScreenCorners) {
  Mat view, projection;
  orzo_LookAt(view.data(), {0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  // The box is 16 x 9 units on a 1600 x 900 screen, which makes 100 pixels per unit: x = 4 lands
  // at (4 + 8) x 100 = 1200.
  orzo_Ortho(projection.data(), -8, 8, -4.5f, 4.5f, 0.1f, 100);
  const struct {
    orzo_vec3 point;
    float x, y;
  } cases[] = {
      {{0, 0, 0}, 800, 450},
      {{-8, -4.5f, 3}, 0, 0},
      {{8, 4.5f, -20}, 1600, 900},
      // No behind-the-camera test: a point behind the eye still maps.
      {{4, 0, 50}, 1200, 450},
  };
  for (const auto &c : cases) {
    const orzo_vec2 s = orzo_WorldToScreenOrtho(c.point, 1600, 900, projection.data(), view.data());
    EXPECT_NEAR(s.x, c.x, 1e-3);
    EXPECT_NEAR(s.y, c.y, 1e-3);
  }
}

TEST_F(ProjectionTest, FrustumPlanesClassifyPoints) {
  orzo_vec4 planes[6];
  EXPECT_EQ(orzo_CalculateFrustumPlanes(view.data(), projection.data(), planes), planes);
  // With normals of length 1 the plane equation gives a true distance, which the check at the end
  // of this test relies on.
  for (const orzo_vec4 &p : planes) EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0, 1e-6);

  // The result is positive on the inner side of a plane, so a point is inside the frustum when all
  // six values are positive.
  auto side = [&](int plane, orzo_vec3 q) {
    const orzo_vec4 &p = planes[plane];
    return p.x * q.x + p.y * q.y + p.z * q.z + p.w;
  };
  // World points from view-space positions (x right, y up, -z ahead).
  Mat inverse_view;
  // Inverting the view turns positions given relative to the camera into world points, the space
  // in which the planes are expressed.
  orzo_Inverse4x4(inverse_view.data(), view.data());
  auto world = [&](float x, float y, float z) {
    const orzo_vec4 w = transform(inverse_view, {x, y, z, 1});
    return orzo_vec3{w.x, w.y, w.z};
  };
  // t is the half height of the view per unit of distance, and t times the aspect is the half
  // width.
  const float t = std::tan(1.0471976f / 2), aspect = width / height;

  // Inside: every plane keeps the point, with its distance for a plane
  // through the eye.
  for (float z : {-1.0f, -10.0f, -500.0f, -990.0f})
    for (int plane = 0; plane < 6; ++plane)
      EXPECT_GT(side(plane, world(0.5f * z * t * aspect * -1, 0.3f * z * t, z)), 0) << plane << " z " << z;

  // Outside: left, right, top, bottom, behind the eye, beyond the far plane.
  const struct {
    // The order of the planes is part of the contract: left, right, top, bottom, near, far. The
    // side points lie 1.2 times the half extent out at distance 10, beyond one plane but inside
    // the other five.
    int plane;
    orzo_vec3 point;
  } outside[] = {
      {0, world(-1.2f * 10 * t * aspect, 0, -10)},
      {1, world(1.2f * 10 * t * aspect, 0, -10)},
      {2, world(0, 1.2f * 10 * t, -10)},
      {3, world(0, -1.2f * 10 * t, -10)},
      {4, world(0, 0, 1)},
      {5, world(0, 0, -1100)},
  };
  for (const auto &o : outside) {
    SCOPED_TRACE(o.plane);
    // The side planes meet at the eye and open forwards only, so the point behind the eye fails
    // them as well and is exempted from the check below.
    EXPECT_LT(side(o.plane, o.point), 0);
    for (int plane = 0; plane < 6; ++plane)
      // Behind the eye is also outside the four side planes.
      if (plane != o.plane && !(o.plane == 4 && plane < 4)) {
        EXPECT_GT(side(plane, o.point), 0) << plane;
      }
  }
  // The far plane's value is the distance beyond it (its normal comes from
  // the difference of two rows close to 1, hence the per-mille tolerance).
  EXPECT_NEAR(side(5, world(0, 0, -1100)), -100, 1.0);
}

TEST(RayIntersectPlane, HitsOnlyPlanesFacingTheRayAhead) {
  // The plane is y = -10 with its front side up; a ray can hit it only while travelling against
  // that normal.
  const orzo_vec3 floor_point = {0, -10, 0}, up = {0, 1, 0};
  // The oblique ray drops 13.5 units at 0.6 per unit of length, so it travels 22.5 and ends at z =
  // 7.5 - 0.8 x 22.5 = -10.5. Starting on the plane counts as a hit at distance 0. The directions
  // have length 1, which makes the distance a length in world units.
  const struct {
    const char *name;
    orzo_vec3 origin, direction;
    int hit;
    float distance;
    orzo_vec3 point;
  } cases[] = {
      {"straight down", {1, 5, 2}, {0, -1, 0}, 1, 15, {1, -10, 2}},
      {"oblique", {0, 3.5f, 7.5f}, {0, -0.6f, -0.8f}, 1, 22.5f, {0, -10, -10.5f}},
      {"from the plane", {4, -10, 4}, {0, -1, 0}, 1, 0, {4, -10, 4}},
      {"parallel", {0, 5, 0}, {1, 0, 0}, 0, 0, {}},
      {"pointing away", {0, 5, 0}, {0, 1, 0}, 0, 0, {}},
      {"plane behind the origin", {0, -20, 0}, {0, -1, 0}, 0, 0, {}},
      {"below, looking up at its back", {0, -20, 0}, {0, 1, 0}, 0, 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The starting values are markers: on a miss both outputs have to keep them, so a caller must
    // look at the return value before reading either one.
    float distance = 123.0f;
    orzo_vec3 point = {7, 7, 7};
    EXPECT_EQ(orzo_RayIntersectPlane(c.origin, c.direction, floor_point, up, &distance, &point), c.hit);
    if (c.hit) {
      EXPECT_NEAR(distance, c.distance, 1e-4);
      EXPECT_NEAR(point.x, c.point.x, 1e-4);
      EXPECT_NEAR(point.y, c.point.y, 1e-4);
      EXPECT_NEAR(point.z, c.point.z, 1e-4);
    } else {
      EXPECT_EQ(distance, 123.0f);
      EXPECT_EQ(point.x, 7);
      EXPECT_EQ(point.y, 7);
      EXPECT_EQ(point.z, 7);
    }
  }
}

}  // namespace
