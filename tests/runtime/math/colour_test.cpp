// Colour conversion: HSV against an independent formula and known colours,
// Oklab against the published forward transform and reference values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "emberloom/math.h"

namespace {

// Each component is checked on its own against an absolute tolerance. A tolerance of 0 asks for
// equal values, and a NaN component fails at any tolerance because its difference satisfies no
// comparison.
void expect_near(const emb_vec3 &a, const emb_vec3 &b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

emb_vec3 hsv_to_rgb(float h, float s, float v) {
  emb_vec3 out;
  emb__hsv_to_rgb(&out, {h, s, v});
  return out;
}

emb_vec3 rgb_to_hsv(float r, float g, float b) {
  emb_vec3 out;
  emb__rgb_to_hsv(&out, {r, g, b});
  return out;
}

// The closed form f(n) = v - v s max(0, min(k, 4 - k, 1)), k = (n + h / 60)
// mod 6, for n = 5, 3, 1.
emb_vec3 hsv_reference(double h, double s, double v) {
  // For hue 210, s = 2/3, v = 0.6: n = 5 gives k = 2.5, the clamp yields 1 and red is 0.6 - 0.4 =
  // 0.2; n = 3 gives k = 0.5 and green 0.4; n = 1 gives k = 4.5, where 4 - k is negative, so the
  // max holds it at 0 and blue stays 0.6.
  auto f = [&](double n) {
    // fmod keeps the sign of its dividend, so this k is valid only for hues that are not negative.
    // The random test draws hues from 0 up to 360.
    const double k = std::fmod(n + h / 60.0, 6.0);
    return float(v - v * s * std::max(0.0, std::min({k, 4.0 - k, 1.0})));
  };
  return {f(5), f(3), f(1)};
}

TEST(HsvToRgb, MatchesTheClosedForm) {
  // The fixed seed makes every run test the same colours, so a failure can be repeated.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> hue(0.0f, 360.0f), unit(0.0f, 1.0f);
  for (int n = 0; n < 2000; ++n) {
    const float h = hue(rng), s = unit(rng), v = unit(rng);
    expect_near(hsv_to_rgb(h, s, v), hsv_reference(h, s, v), 2e-6f);
  }
}

TEST(HsvToRgb, KnownColoursAndGrey) {
  struct Case {
    emb_vec3 hsv, rgb;
  } cases[] = {
      {{0, 1, 1}, {1, 0, 0}},
      {{60, 1, 1}, {1, 1, 0}},
      {{120, 1, 1}, {0, 1, 0}},
      {{180, 1, 1}, {0, 1, 1}},
      {{240, 1, 1}, {0, 0, 1}},
      {{300, 1, 1}, {1, 0, 1}},
      {{210, 2.0f / 3, 0.6f}, {0.2f, 0.4f, 0.6f}},
      {{30, 0.5f, 0.8f}, {0.8f, 0.6f, 0.4f}},
      {{123, 0, 0.4f}, {0.4f, 0.4f, 0.4f}},
      {{77, -0.5f, 0.7f}, {0.7f, 0.7f, 0.7f}},
  };
  // The last two rows are greys: with no saturation the hue has no effect, and a negative
  // saturation counts as 0. Without that clamp, s = -0.5 and v = 0.7 would push a channel up to
  // 1.05.
  for (const Case &c : cases) expect_near(hsv_to_rgb(c.hsv.x, c.hsv.y, c.hsv.z), c.rgb, 1e-6f);
}

TEST(HsvToRgb, HueWrapsAsAnAngle) {
  const float s = 0.7f, v = 0.9f;
  struct Case {
    float hue, same_as;
  } cases[] = {{360, 0}, {390, 30}, {720 + 200, 200}, {-90, 270}, {-30, 330}, {-360, 0}};
  // Both sides go through the function under test, so this checks the wrapping only; the colours
  // themselves are pinned by the tests above.
  for (const Case &c : cases) expect_near(hsv_to_rgb(c.hue, s, v), hsv_to_rgb(c.same_as, s, v), 2e-5f);
  // Just below 360 is red, not the magenta a sector index of 6 would give.
  expect_near(hsv_to_rgb(359.99997f, 1, 1), {1, 0, 0}, 1e-5f);
  // A hue that is not a number still gives a colour.
  expect_near(hsv_to_rgb(std::nanf(""), s, v), hsv_to_rgb(0, s, v), 0.0f);
  // Infinity has no remainder modulo 360 either, so it must take the same path as NaN and give
  // exactly the colour of hue 0.
  expect_near(hsv_to_rgb(INFINITY, s, v), hsv_to_rgb(0, s, v), 0.0f);
}

TEST(RgbToHsv, KnownColours) {
  struct Case {
    emb_vec3 rgb, hsv;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 1}},
      {{0, 1, 0}, {120, 1, 1}},
      {{0, 0, 1}, {240, 1, 1}},
      {{1, 1, 0}, {60, 1, 1}},
      {{0.2f, 0.4f, 0.6f}, {210, 2.0f / 3, 0.6f}},
      {{0.9f, 0.1f, 0.5f}, {330, 8.0f / 9, 0.9f}},
      {{0.25f, 0.8f, 0.1f}, {107.142857f, 0.875f, 0.8f}},
      {{0.3f, 0.3f, 0.3f}, {0, 0, 0.3f}},
      {{0.5f, 0.500005f, 0.5f}, {0, 0, 0.500005f}},  // chroma below 1e-5
      {{2, 1, 1}, {0, 0.5f, 2}},  // above 1
  };
  // For {0.9, 0.1, 0.5} red is largest and the chroma is 0.8, so the hue is 60 * (0.1 - 0.5) / 0.8
  // = -30, reported as 330, and the saturation is 0.8 / 0.9 = 8/9.
  for (const Case &c : cases) {
    const emb_vec3 r = rgb_to_hsv(c.rgb.x, c.rgb.y, c.rgb.z);
    // Hue is in degrees, and floats near 330 are about 3e-5 apart, so it needs a wider tolerance
    // than the other two components.
    EXPECT_NEAR(r.x, c.hsv.x, 1e-4f);
    EXPECT_NEAR(r.y, c.hsv.y, 1e-6f);
    EXPECT_NEAR(r.z, c.hsv.z, 1e-6f);
  }
}

TEST(RgbToHsv, NegativeColourHasNoHue) {
  const emb_vec3 r = rgb_to_hsv(-1.0f, -0.5f, -0.2f);
  // NaN compares unequal even to itself, so the hue has to be tested with isnan. The value is the
  // largest channel, here -0.2.
  EXPECT_TRUE(std::isnan(r.x));
  EXPECT_EQ(r.y, 0.0f);
  EXPECT_EQ(r.z, -0.2f);
  // Back to RGB it is the grey of its value.
  expect_near(hsv_to_rgb(r.x, r.y, r.z), {-0.2f, -0.2f, -0.2f}, 0.0f);
}

TEST(RgbToHsv, RoundTripsThroughHsvToRgb) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int n = 0; n < 2000; ++n) {
    const emb_vec3 rgb{unit(rng), unit(rng), unit(rng)};
    const emb_vec3 hsv = rgb_to_hsv(rgb.x, rgb.y, rgb.z);
    // The hue range is half open: 0 is allowed and 360 is not. ASSERT ends the test at the first
    // hue outside it.
    ASSERT_GE(hsv.x, 0.0f);
    ASSERT_LT(hsv.x, 360.0f);
    expect_near(hsv_to_rgb(hsv.x, hsv.y, hsv.z), rgb, 1e-5f);
  }
  // A hue a hair below 0 is reported as 0, never as 360.
  EXPECT_LT(rgb_to_hsv(1.0f, 0.0f, 1e-9f).x, 360.0f);
}

// Published forward transform: linear sRGB to LMS, cube root, to Oklab.
emb_vec3 linear_srgb_to_oklab(double r, double g, double b) {
  // The weights in each of these three rows add up to 1, so linear white gives l = m = s = 1,
  // which the next matrix turns into L = 1 and a = b = 0 to within rounding.
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {float(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
          float(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
          float(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

// Decodes one sRGB channel to linear light in double precision: 0.02 takes the straight piece and
// gives about 0.00155, while 0.5 takes the power piece and gives about 0.214.
double srgb_decode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

emb_vec3 oklab_to_srgb(float L, float a, float b) {
  emb_vec3 out;
  emb__oklab_to_srgb(&out, L, a, b);
  return out;
}

TEST(OklabToSrgb, PublishedReferenceValues) {
  struct Case {
    float L, a, b;
    emb_vec3 srgb;
  } cases[] = {
      {1.0f, 0.0f, 0.0f, {1, 1, 1}},  // D65 white
      {0.0f, 0.0f, 0.0f, {0, 0, 0}},  // black
      {0.627955f, 0.224863f, 0.125846f, {1, 0, 0}},  // sRGB red
      {0.866440f, -0.233888f, 0.179498f, {0, 1, 0}},  // sRGB green
      {0.452014f, -0.032457f, -0.311528f, {0, 0, 1}},  // sRGB blue
  };
  // The inputs carry six decimals, and the sRGB encoding is steep near 0, so small errors in a
  // dark channel grow; hence the wide tolerance.
  for (const Case &c : cases) expect_near(oklab_to_srgb(c.L, c.a, c.b), c.srgb, 2e-3f);
}

TEST(OklabToSrgb, InvertsTheForwardTransform) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int n = 0; n < 2000; ++n) {
    const emb_vec3 srgb{unit(rng), unit(rng), unit(rng)};
    // The forward transform expects linear light, so the random sRGB colour is decoded first. The
    // function under test must then undo both steps.
    const emb_vec3 lab = linear_srgb_to_oklab(srgb_decode(srgb.x), srgb_decode(srgb.y), srgb_decode(srgb.z));
    expect_near(oklab_to_srgb(lab.x, lab.y, lab.z), srgb, 1e-4f);
  }
}

TEST(OklabToSrgb, OutOfGamutIsClamped) {
  const struct {
    float L, a, b;
  } cases[] = {{1.5f, 0, 0}, {-0.5f, 0, 0}, {0.7f, 0.4f, -0.4f}, {0.5f, -0.4f, 0.4f}, {0.9f, 0.0f, 0.5f}};
  for (const auto &c : cases) {
    const emb_vec3 r = oklab_to_srgb(c.L, c.a, c.b);
    // For the saturated cases only the range is checked. The two cases without colour have a known
    // result and are compared exactly below.
    for (float channel : {r.x, r.y, r.z}) {
      EXPECT_GE(channel, 0.0f);
      EXPECT_LE(channel, 1.0f);
    }
  }
  expect_near(oklab_to_srgb(1.5f, 0, 0), {1, 1, 1}, 0.0f);
  expect_near(oklab_to_srgb(-0.5f, 0, 0), {0, 0, 0}, 0.0f);
}

TEST(SrgbToLinear, BothPiecesOfTheTransferFunction) {
  const struct {
    float encoded;
    double linear;
  } cases[] = {
      {0.0f, 0.0},
      {0.02f, 0.02 / 12.92},
      {0.04045f, 0.04045 / 12.92},  // the last value of the straight piece
      {0.5f, 0.214041140482232},
      {1.0f, 1.0},
      {2.0f, 4.9538457516},  // not clamped
  };
  // The tolerance grows with the expected value: 2e-6 at 0, about 1.2e-5 at 4.95.
  for (const auto &c : cases) EXPECT_NEAR(emb__srgb_to_linear(c.encoded), c.linear, 2e-6 * (1 + c.linear)) << c.encoded;
  // The two pieces meet without a visible step.
  EXPECT_NEAR(emb__srgb_to_linear(0.04046f), emb__srgb_to_linear(0.04045f), 1e-6f);
  // Negative input stays on the straight piece. The power piece would raise a negative base to 2.4
  // and return NaN.
  EXPECT_EQ(emb__srgb_to_linear(-0.5f), -0.5f / 12.92f);
}

TEST(SplitSignedUnit, ClampsAndSplits) {
  struct Case {
    float v;
    bool result;
    float first, second;
  } cases[] = {
      {0.0f, false, 0, 0},          {-0.0f, false, 0, 0},    {2.0f, true, -1, 1},  {1.0f, true, -1, 1},
      {0.25f, true, -0.25f, 0.25f}, {-0.5f, true, 0, -0.5f}, {-3.0f, true, 0, -1}, {std::nanf(""), false, 0, 0},
  };
  for (const Case &c : cases) {
    // Neither start value is an expected result, so a path that leaves an output unwritten fails,
    // including the paths that return false.
    float first = 123.0f, second = 456.0f;
    EXPECT_EQ(emb__split_signed_unit(c.v, &first, &second), c.result) << c.v;
    EXPECT_EQ(first, c.first) << c.v;
    EXPECT_EQ(second, c.second) << c.v;
  }
}

TEST(IsColorGraph, TypesFortyEightToFiftyTwo) {
  for (uint32_t type = 0; type < 128; ++type) EXPECT_EQ(emb__is_color_graph(type), type >= 48 && type <= 52) << type;
  // The largest unsigned value would expose a range check that narrows or wraps its argument.
  EXPECT_FALSE(emb__is_color_graph(0xFFFFFFFFu));
}

}  // namespace
