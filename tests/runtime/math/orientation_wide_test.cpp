// Euler angles to packed quaternions on four lanes, and the packed form
// itself, against references computed in double precision.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "emberloom/math.h"
#include "emberloom/noise.h"
#include "math/noise_internal.h"
#include "runtime/math/lanes.h"

namespace {

// The four signed 16-bit components (x, y, z, w) of a lane's packed pair.
std::array<int, 4> components(uint32_t first, uint32_t second) {
  // The int16_t casts restore the sign: a plain mask would read -1 as 65535. The word 0x7FFF0000
  // in second gives z = 0 and w = 32767.
  return {int16_t(first & 0xFFFF), int16_t(first >> 16), int16_t(second & 0xFFFF), int16_t(second >> 16)};
}

// The quaternion of the half-angle sines and cosines, (x, y, z, w).
std::array<double, 4> ref_quaternion(double ax, double ay, double az) {
  // The float angles widen to double exactly, so the reference adds no input error of its own that
  // could use up the tolerance.
  double sx = std::sin(ax / 2), cx = std::cos(ax / 2);
  double sy = std::sin(ay / 2), cy = std::cos(ay / 2);
  double sz = std::sin(az / 2), cz = std::cos(az / 2);
  // The signs and the order of the products fix the turn order. With ay = az = 0 the sines sy and
  // sz vanish and the result is (sx, 0, 0, cx), a plain turn about x.
  return {sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz, cx * cy * sz - sx * sy * cz,
          cx * cy * cz + sx * sy * sz};
}

void pack(const lanes &ax, const lanes &ay, const lanes &az, ulanes *first, ulanes *second) {
  emb_u32x4 f, s;
  // Both results are whole vectors, one packed half per lane. They are stored back to arrays so
  // that the tests can index single lanes.
  emb__euler_to_packed_quaternion_wide(load(ax), load(ay), load(az), &f, &s);
  *first = store(f);
  *second = store(s);
}

// Every component within `tolerance` steps of 1/32767 of the exact value.
void expect_packs(const lanes &ax, const lanes &ay, const lanes &az, int tolerance) {
  ulanes first, second;
  pack(ax, ay, az, &first, &second);
  for (int l = 0; l < 4; ++l) {
    // The sign is compared as well. q and -q are the same rotation, but a result with all four
    // signs flipped fails here.
    auto q = ref_quaternion(ax[l], ay[l], az[l]);
    auto c = components(first[l], second[l]);
    // A packed component is an integer, so correct rounding alone can leave it half a step from
    // the exact value. Hence the extra 0.5: a tolerance of 1 accepts a distance of up to 1.5
    // steps.
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(c[k], q[k] * 32767.0, tolerance + 0.5)
          << "lane " << l << " component " << k << " angles " << ax[l] << ", " << ay[l] << ", " << az[l];
  }
}

TEST(EulerToPackedQuaternion, ZeroAnglesGiveTheIdentity) {
  ulanes first, second;
  pack({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, &first, &second);
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(first[l], 0u);
    // 1.0 packs to 32767 = 0x7FFF in the high half of the second word, and z = 0 leaves the low
    // half clear.
    EXPECT_EQ(second[l], 0x7FFF0000u);
    // The second word is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined. It forms the upper half of the 64-bit packed value.
    EXPECT_EQ(first[l] | uint64_t(second[l]) << 32, EMB_PACKED_QUATERNION_IDENTITY);
  }
  // Negative zero too.
  pack({-0.0f, 0, -0.0f, 0}, {0, -0.0f, 0, 0}, {-0.0f, -0.0f, -0.0f, 0}, &first, &second);
  // Integers have no negative zero, so the sign bit of a -0.0 input must not show up in either
  // word.
  for (int l = 0; l < 4; ++l) EXPECT_EQ(first[l] | uint64_t(second[l]) << 32, EMB_PACKED_QUATERNION_IDENTITY);
}

TEST(EulerToPackedQuaternion, QuarterAndHalfTurnsAboutEachAxis) {
  const float pi = 3.14159265f;
  struct turn {
    float ax, ay, az;
    std::array<int, 4> expected;  // x, y, z, w
  };
  // 0.70710678 x 32767 is 23169.77, which rounds to 23170.
  const int h = 23170;  // sqrt(1/2) x 32767
  // The last row goes past one turn, where the sign follows the half angle. 2 pi about x has the
  // half angle pi and cosine -1, so w is -32767. 4 pi brings w back to +32767, and -3 pi about y
  // has the half angle -3 pi / 2, whose sine is +1.
  const turn turns[] = {
      {pi / 2, 0, 0, {h, 0, 0, h}},      {0, pi / 2, 0, {0, h, 0, h}},     {0, 0, pi / 2, {0, 0, h, h}},
      {-pi / 2, 0, 0, {-h, 0, 0, h}},    {0, -pi / 2, 0, {0, -h, 0, h}},   {0, 0, -pi / 2, {0, 0, -h, h}},
      {pi, 0, 0, {32767, 0, 0, 0}},      {0, pi, 0, {0, 32767, 0, 0}},     {0, 0, pi, {0, 0, 32767, 0}},
      {2 * pi, 0, 0, {0, 0, 0, -32767}}, {0, 0, 4 * pi, {0, 0, 0, 32767}}, {0, -3 * pi, 0, {0, 32767, 0, 0}},
  };
  for (const turn &t : turns) {
    ulanes first, second;
    // Lane 1 carries unrelated angles, so a value leaking between lanes would disturb the turn in
    // lanes 0, 2 and 3. Lane 1 itself is not checked here.
    pack({t.ax, 0.1f, t.ax, t.ax}, {t.ay, 0.2f, t.ay, t.ay}, {t.az, 0.3f, t.az, t.az}, &first, &second);
    for (int l : {0, 2, 3}) {
      auto c = components(first[l], second[l]);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(c[k], t.expected[k], 1) << t.ax << ", " << t.ay << ", " << t.az;
    }
  }
}

TEST(EulerToPackedQuaternion, MatchesTheExactQuaternionOnEveryLane) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> small(-7.0f, 7.0f);
  std::uniform_real_distribution<float> large(-100.0f, 100.0f);
  for (int n = 0; n < 2000; ++n) {
    // Every fourth round draws from the wide range. An angle of 100 has a half angle of 50, about
    // 16 half turns, so the reduction to a quadrant is tested as well as the sine and cosine near
    // zero.
    auto &dist = n % 4 == 3 ? large : small;
    lanes ax, ay, az;
    for (int l = 0; l < 4; ++l) ax[l] = dist(rng), ay[l] = dist(rng), az[l] = dist(rng);
    expect_packs(ax, ay, az, 1);
  }
  // Quadrant boundaries of each half angle and tiny angles.
  const float pi = 3.14159265f;
  // Halving pi, 2 pi, 3 pi and -pi lands on multiples of pi / 2, where a sine or cosine passes
  // through zero and a wrong quadrant would flip a sign or swap the two.
  expect_packs({pi, 2 * pi, 3 * pi, -pi}, {1e-4f, -1e-4f, 1e-6f, 0.01f}, {-2 * pi, -3 * pi, 4 * pi, 0.5f * pi}, 1);
  // These lie 0.1 percent of pi to either side of the same boundaries, so both neighbouring
  // quadrants are reached.
  expect_packs({0.999f * pi, 1.001f * pi, 2.999f * pi, 3.001f * pi}, {0, 0, 0, 0}, {1e-3f, 2e-3f, -3e-3f, 0}, 1);
}

// The packed result is the runtime's scalar Euler quaternion with
// (x, y, z, w) = (q1, q2, q3, q0), packed.
TEST(EulerToPackedQuaternion, AgreesWithTheScalarEulerConversion) {
  std::mt19937 rng(24);
  std::uniform_real_distribution<float> dist(-12.0f, 12.0f);
  for (int n = 0; n < 500; ++n) {
    lanes ax, ay, az;
    for (int l = 0; l < 4; ++l) ax[l] = dist(rng), ay[l] = dist(rng), az[l] = dist(rng);
    ulanes first, second;
    pack(ax, ay, az, &first, &second);
    for (int l = 0; l < 4; ++l) {
      emb_quaternion q;
      emb__euler_vec_to_quaternion(&q, emb_vec3{ax[l], ay[l], az[l]});
      // The packer takes w last, although emb_quaternion stores it first, so the members are
      // passed by name.
      uint64_t scalar = emb__pack_quaternion(q.x, q.y, q.z, q.w);
      auto wide = components(first[l], second[l]);
      auto ref = components(uint32_t(scalar), uint32_t(scalar >> 32));
      // The two paths round separately. Values such as 100.49 and 100.51 pack to 100 and 101, so
      // one step of difference is accepted.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(wide[k], ref[k], 1) << "lane " << l << " component " << k;
    }
  }
}

TEST(EulerToPackedQuaternion, UnpacksToAUnitQuaternion) {
  std::mt19937 rng(22);
  std::uniform_real_distribution<float> dist(-10.0f, 10.0f);
  for (int n = 0; n < 200; ++n) {
    emb_u32x4 f, s;
    // The order in which the arguments draw from rng is unspecified, so a lane's angles may differ
    // between compilers. That does no harm, because the test needs nothing but the length of the
    // result.
    emb__euler_to_packed_quaternion_wide(_mm_setr_ps(dist(rng), dist(rng), dist(rng), dist(rng)),
                                         _mm_setr_ps(dist(rng), dist(rng), dist(rng), dist(rng)),
                                         _mm_setr_ps(dist(rng), dist(rng), dist(rng), dist(rng)), &f, &s);
    emb_f32x4 x, y, z, w;
    emb__unpack_quaternion_wide(f, s, &x, &y, &z, &w);
    lanes q[4] = {store(x), store(y), store(z), store(w)};
    for (int l = 0; l < 4; ++l) {
      float len2 = q[0][l] * q[0][l] + q[1][l] * q[1][l] + q[2][l] * q[2][l] + q[3][l] * q[3][l];
      // An error of 1.5 steps is 4.6e-5 per component. The absolute components of a unit
      // quaternion sum to at most 2, so the squared length moves by at most about 2 x 2 x 4.6e-5 =
      // 1.8e-4.
      EXPECT_NEAR(len2, 1.0f, 2e-4f);
    }
  }
}

TEST(PackedQuaternion, WideAndScalarPackingAgreeIncludingClampsAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows are used in pairs, so their number must stay even. The 65534 row scales to about 0.5,
  // -0.5 and 1.5 steps, where the rounding rule decides, and both packers must decide alike.
  const std::array<std::array<float, 4>, 6> quats = {{
      {0.0f, 0.0f, 0.0f, 1.0f},
      {0.5f, -0.5f, 0.5f, -0.5f},
      {1.5f, -1.5f, 1.0000001f, -1.0000001f},  // clamped, never wrapped to the other sign
      {nan, 0.25f, -0.0f, 0.7071068f},
      {1.0f / 65534.0f, -1.0f / 65534.0f, 3.0f / 65534.0f, 0.999f},  // halfway cases
      {0.1f, 0.2f, 0.3f, 0.927362f},
  }};
  lanes x, y, z, w;
  for (size_t first = 0; first < quats.size(); first += 2) {
    // Two quaternions per call, each in two lanes with a different partner.
    for (int l = 0; l < 4; ++l) {
      // Lanes 0 and 2 take the first quaternion of the pair, lanes 1 and 3 the second.
      const auto &q = quats[first + (l & 1)];
      x[l] = q[0], y[l] = q[1], z[l] = q[2], w[l] = q[3];
    }
    emb_u32x4 f, s;
    emb__pack_quaternion_wide(load(x), load(y), load(z), load(w), &f, &s);
    ulanes fa = store(f), sa = store(s);
    for (int l = 0; l < 4; ++l) {
      uint64_t scalar = emb__pack_quaternion(x[l], y[l], z[l], w[l]);
      EXPECT_EQ(fa[l] | uint64_t(sa[l]) << 32, scalar) << "quaternion " << first + (l & 1);
    }
  }
  EXPECT_EQ(emb__pack_quaternion(0, 0, 0, 1), EMB_PACKED_QUATERNION_IDENTITY);
  // The clamp is symmetric: 1.5 gives 32767 = 0x7FFF in x, and -1.5 gives -32767 = 0x8001 in y,
  // not -32768.
  EXPECT_EQ(emb__pack_quaternion(1.5f, -1.5f, 0, 0), uint64_t(0x8001u << 16 | 0x7FFFu));
  // A NaN component packs as 0, which here leaves exactly the identity.
  EXPECT_EQ(emb__pack_quaternion(nan, 0, 0, 1), EMB_PACKED_QUATERNION_IDENTITY);
  EXPECT_EQ(emb__pack_quaternion(-0.5f, 0, 0, 0) & 0xFFFF, uint64_t(uint16_t(-16384)));  // -16383.5 to even
}

TEST(PackedQuaternion, UnpackInvertsPackWithinHalfAStep) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (int n = 0; n < 200; ++n) {
    lanes q[4];
    // The four components are drawn independently and do not form a unit quaternion. Packing must
    // treat each one by itself, without normalising.
    for (auto &c : q)
      for (float &v : c) v = dist(rng);
    emb_u32x4 f, s;
    emb__pack_quaternion_wide(load(q[0]), load(q[1]), load(q[2]), load(q[3]), &f, &s);
    emb_f32x4 x, y, z, w;
    emb__unpack_quaternion_wide(f, s, &x, &y, &z, &w);
    lanes back[4] = {store(x), store(y), store(z), store(w)};
    ulanes fa = store(f), sa = store(s);
    for (int l = 0; l < 4; ++l) {
      float scalar[4];
      emb__unpack_quaternion(fa[l] | uint64_t(sa[l]) << 32, scalar);
      for (int k = 0; k < 4; ++k) {
        // Half a step of 1/32767 is the rounding error of packing; the 1e-7 covers float rounding
        // in the scaling.
        EXPECT_NEAR(back[k][l], q[k][l], 0.5f / 32767.0f + 1e-7f);
        // Wide and scalar unpacking must agree to the last bit, so a change to the arithmetic of
        // one has to be made in the other too.
        EXPECT_EQ(back[k][l], scalar[k]);
      }
    }
  }
  float id[4];
  emb__unpack_quaternion(EMB_PACKED_QUATERNION_IDENTITY, id);
  EXPECT_EQ(id[0], 0.0f);
  EXPECT_EQ(id[1], 0.0f);
  EXPECT_EQ(id[2], 0.0f);
  // 32767 must unpack to exactly 1, not to the float just below it.
  EXPECT_EQ(id[3], 1.0f);
}

}  // namespace
