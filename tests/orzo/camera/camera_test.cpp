// The first-person camera, the 3-float vector functions and the GPU packers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "orzo.h"

namespace {

// The bits are copied as they stand, so a comparison can tell -0.0 from 0.0, which compare equal
// as floats.
uint32_t float_bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// A tolerance of 0 asks for exact equality, though -0 still passes as 0; a NaN component fails at
// any tolerance.
void expect_vec3_near(orzo_vec3 actual, double x, double y, double z, double tolerance = 1e-6) {
  EXPECT_NEAR(actual.x, x, tolerance);
  EXPECT_NEAR(actual.y, y, tolerance);
  EXPECT_NEAR(actual.z, z, tolerance);
}

// The front vector of a yaw and pitch, in double precision.
void expect_front_of(const orzo_camera &camera, double yaw, double pitch) {
  // Yaw turns from +x towards +z and pitch lifts towards +y: yaw 0 and pitch 0 give (1, 0, 0), yaw
  // of a quarter turn gives (0, 0, 1).
  expect_vec3_near(camera.front, std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch));
}

TEST(Camera, CreateSetsTheDefaults) {
  // Four 3-float vectors and five single floats make 12 + 5 = 17, so the struct has to stay
  // tightly packed, without padding or extra fields.
  static_assert(sizeof(orzo_camera) == 17 * sizeof(float));
  orzo_camera camera;
  // The fill pattern makes a field that orzo_CreateCamera leaves unwritten show up as a wrong
  // value instead of passing as an accidental zero.
  std::memset(&camera, 0xCD, sizeof camera);
  EXPECT_EQ(orzo_CreateCamera(&camera), &camera);
  expect_vec3_near(camera.position, 0, 0, 0, 0);
  expect_vec3_near(camera.up, 0, 1, 0, 0);
  expect_vec3_near(camera.right, 1, 0, 0, 0);
  expect_vec3_near(camera.front, 1, 0, 0, 0);
  EXPECT_EQ(camera.yaw, 0.0f);
  EXPECT_EQ(camera.pitch, 0.0f);
  // Compared by bits because the default is 1.5708f, 30 float steps above the float nearest to
  // half pi (0x3FC90FDB); a default computed from pi would fail here.
  EXPECT_EQ(float_bits(camera.field_of_view), 0x3FC90FF9u);
  EXPECT_EQ(camera.ortho_scale, 5.0f);
  EXPECT_EQ(camera.projection_kind, 0.0f);
}

TEST(Camera, FrontFollowsYawAndPitch) {
  const struct {
    float yaw, pitch;
  } cases[] = {{0, 0}, {1.5707964f, 0}, {-1.5707964f, 0.5f}, {3.0f, -1.2f}, {0.7f, 1.55334f}};
  orzo_camera camera;
  orzo_CreateCamera(&camera);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch);
    camera.yaw = c.yaw;
    camera.pitch = c.pitch;
    orzo_CameraUpdateFront(&camera);
    expect_front_of(camera, c.yaw, c.pitch);
  }
}

TEST(Camera, TurnCameraTakesDegreesAndStopsShortOfThePoles) {
  orzo_camera camera;
  orzo_CreateCamera(&camera);
  // A positive yaw delta decreases the yaw; deltas scale with the sensitivity.
  orzo_TurnCamera(&camera, 10.0f, 5.0f, 2.0f);
  // The yaw delta is 10 x 2 = 20 degrees and is subtracted, the pitch delta is 5 x 2 = 10 degrees
  // and is added; both are stored in radians.
  EXPECT_FLOAT_EQ(camera.yaw, -20.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(camera.pitch, 10.0f * 0.017453292f);
  expect_front_of(camera, camera.yaw, camera.pitch);

  // The pitch would reach 10 + 500 = 510 degrees, so it stops at the limit of 1.55334 radians,
  // about 89 degrees. The front vector has to be built from the limited pitch, not from the
  // requested one.
  orzo_TurnCamera(&camera, 0.0f, 500.0f, 1.0f);
  EXPECT_EQ(camera.pitch, 1.55334f);
  expect_front_of(camera, camera.yaw, 1.55334);
  orzo_TurnCamera(&camera, 0.0f, -1000.0f, 1.0f);
  EXPECT_EQ(camera.pitch, -1.55334f);
  expect_front_of(camera, camera.yaw, -1.55334);
  // At the limit cos(pitch) is still about 0.0175, so the front keeps a horizontal part and its
  // cross product with the up vector does not vanish.
  EXPECT_GT(std::fabs(camera.front.x) + std::fabs(camera.front.z), 0.01f);
}

TEST(Camera, SettersStoreRadiansWithoutClampOrFrontUpdate) {
  orzo_camera camera;
  orzo_CreateCamera(&camera);
  orzo_CameraSetYaw(&camera, 90.0f);
  // 120 degrees lies beyond the limit that orzo_TurnCamera applies, yet the setter stores it
  // unchanged.
  orzo_CameraSetPitch(&camera, 120.0f);
  orzo_CameraSetFoV(&camera, 60.0f);
  EXPECT_FLOAT_EQ(camera.yaw, 90.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(camera.pitch, 120.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(camera.field_of_view, 60.0f * 0.017453292f);
  // The front still belongs to the old angles: after a setter, orzo_CameraUpdateFront has to run
  // before the new direction counts.
  expect_vec3_near(camera.front, 1, 0, 0, 0);
  orzo_CameraPosition(&camera, {1, 2, 3});
  expect_vec3_near(camera.position, 1, 2, 3, 0);
}

TEST(Camera, MovesAlongFrontAndTheCrossDirections) {
  // Yaw 90 degrees: front +z, so up x front = +x (left) and right x front
  // = -y (down).
  using Move = void (*)(orzo_camera *, float);
  const struct {
    const char *name;
    Move move;
    orzo_vec3 expected;
  } cases[] = {
      {"forward", orzo_CameraMoveForward, {0, 0, 2}},    {"backward", orzo_CameraMoveBackward, {0, 0, -2}},
      {"strafe left", orzo_CameraStrafeLeft, {2, 0, 0}}, {"strafe right", orzo_CameraStrafeRight, {-2, 0, 0}},
      {"down", orzo_CameraMoveDown, {0, -2, 0}},         {"up", orzo_CameraMoveUp, {0, 2, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    orzo_camera camera;
    orzo_CreateCamera(&camera);
    camera.yaw = 1.5707964f;
    orzo_CameraUpdateFront(&camera);
    // Starting away from the origin shows that a move adds to the position: forward by 2 from (1,
    // 1, 1) ends at (1, 1, 3).
    orzo_CameraPosition(&camera, {1, 1, 1});
    c.move(&camera, 2.0f);
    expect_vec3_near(camera.position, 1 + c.expected.x, 1 + c.expected.y, 1 + c.expected.z);
  }
}

TEST(Camera, CrossMovesWithParallelVectorsKeepThePosition) {
  // At the defaults right and front are both +x: there is no up/down
  // direction, and the position must not turn into NaNs.
  orzo_camera camera;
  orzo_CreateCamera(&camera);
  orzo_CameraPosition(&camera, {1, 2, 3});
  // The cross product of two parallel vectors is zero, and normalising zero gives NaN, so the move
  // has to leave the position alone in that case.
  orzo_CameraMoveUp(&camera, 1.0f);
  orzo_CameraMoveDown(&camera, 1.0f);
  expect_vec3_near(camera.position, 1, 2, 3, 0);
  // Strafing still works there: up x front = (0, 0, -1).
  orzo_CameraStrafeLeft(&camera, 1.0f);
  expect_vec3_near(camera.position, 1, 2, 2);
}

TEST(Vectors, ComponentOperations) {
  orzo_vec3 out;
  // These inputs and their results are exact in binary floating point, which is why the checks
  // below can use a tolerance of 0.
  const orzo_vec3 a = orzo_Vec3Set(1, -2, 3), b = orzo_Vec3Set(0.5f, 4, -1);
  EXPECT_EQ(orzo_AddVec3(&out, a, b), &out);
  expect_vec3_near(out, 1.5, 2, 2, 0);
  orzo_SubVec3(&out, a, b);
  expect_vec3_near(out, 0.5, -6, 4, 0);
  orzo_ScaleVec3(&out, a, -2);
  expect_vec3_near(out, -2, 4, -6, 0);
  // Flipping has to change the sign bit itself: 0 - 0.0 would give +0.0, where the test expects
  // -0.0.
  orzo_FlipVec3(&out, orzo_Vec3Set(0.0f, -0.0f, 7));
  EXPECT_EQ(float_bits(out.x), 0x80000000u);
  EXPECT_EQ(float_bits(out.y), 0u);
  EXPECT_EQ(out.z, -7.0f);

  const orzo_vec4 v = orzo_Vec4Set(1, 2, 3, 4);
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.w, 4);
}

TEST(Vectors, CrossProductAndNormalise) {
  orzo_vec3 out;
  orzo_CrossProduct(&out, {1, 0, 0}, {0, 1, 0});
  expect_vec3_near(out, 0, 0, 1, 0);
  orzo_CrossProduct(&out, {0, 1, 0}, {1, 0, 0});
  expect_vec3_near(out, 0, 0, -1, 0);
  orzo_CrossProduct(&out, {1, 2, 3}, {4, 5, 6});
  expect_vec3_near(out, -3, 6, -3, 0);
  // The output may alias an input.
  out = {1, 2, 3};
  // Writing x before the inputs are read would spoil y: 3 x 4 - (-3) x 6 = 30 instead of 3 x 4 - 1
  // x 6 = 6.
  orzo_CrossProduct(&out, out, {4, 5, 6});
  expect_vec3_near(out, -3, 6, -3, 0);

  orzo_NormalizeVec3(&out, {3, 0, -4});
  expect_vec3_near(out, 0.6, 0, -0.8);
  // A zero vector has no direction and yields NaN, so code that may pass one has to test the
  // length first.
  orzo_NormalizeVec3(&out, {0, 0, 0});
  EXPECT_TRUE(std::isnan(out.x));
}

// The first argument lands in the lowest byte, so in little-endian memory the four bytes lie in
// argument order.
TEST(Packing, ColourChannelsFromLowToHighBits) {
  EXPECT_EQ(orzo_ColorSet(0x11, 0x22, 0x33, 0x44), 0x44332211u);
  EXPECT_EQ(orzo_ColorSet(255, 0, 0, 0), 0x000000FFu);
  EXPECT_EQ(orzo_ColorSet(0, 0, 0, 255), 0xFF000000u);
}

TEST(Packing, SNorm16FourValuesBitForBit) {
  // In the expected words x fills bits 0 to 15, y 16 to 31, z 32 to 47 and w 48 to 63. Saturation
  // reaches -32768 (0x8000), one below what -1.0 packs to (0x8001).
  const struct {
    float x, y, z, w;
    uint64_t expected;
  } cases[] = {
      // 32767, -32767, 16383 (16383.5 truncated), 0
      {1.0f, -1.0f, 0.5f, 0.0f, 0x00003FFF80017FFFull},
      // truncation toward zero: -0.5 -> -16383 (0xC001), -0 -> 0
      {-0.5f, -0.0f, 0.25f, -0.25f, 0xE001'1FFF'0000'C001ull},
      // no clamp to -1..1 inside the 16-bit range: 1.00001 x 32767 = 32767.3
      {1.00001f, 0.0f, 0.0f, 0.0f, 0x7FFFull},
      // products outside the 16-bit range saturate, NaN packs as 0
      {2.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
       0x7FFF'0000'8000'7FFFull},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z << " " << c.w);
    EXPECT_EQ(orzo_Pack16bit4SNorm(c.x, c.y, c.z, c.w), c.expected);
  }
  // Every value that fits round-trips through the 16-bit field.
  for (int i = -32767; i <= 32767; i += 97) {
    // Dividing and multiplying back in float can land just below i, and truncation then gives a
    // neighbour of i. The expected value is therefore computed with the same float steps instead
    // of being i itself.
    const float v = float(i) / 32767.0f;
    const uint64_t packed = orzo_Pack16bit4SNorm(0, 0, v, 0);
    // The shift brings z down to the low 16 bits, and the cast to a signed 16-bit type restores
    // its sign.
    ASSERT_EQ(int16_t(uint16_t(packed >> 32)), int16_t(std::trunc(v * 32767.0f))) << i;
  }
}

}  // namespace
