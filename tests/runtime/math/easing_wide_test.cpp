// The four-lane easing curves against scalar references of their formulas,
// lane by lane, and at the points where the split curves meet.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "emberloom/noise.h"

namespace {

using lanes = std::array<float, 4>;

// Runs one curve on four values. The curve takes its input vector by pointer and returns the
// result by value; the unaligned load and store are needed because std::array<float, 4> promises
// only the alignment of float.
lanes apply(emb_wide_easing_function f, const lanes &t) {
  emb_f32x4 in = _mm_loadu_ps(t.data());
  lanes out;
  _mm_storeu_ps(out.data(), f(&in));
  return out;
}

float ref_linear(float t) { return t; }
float ref_smooth_step(float t) { return (3.0f - 2.0f * t) * t * t; }
float ref_cube(float t) { return t * t * t; }
float ref_out_cubic(float t) { return 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t); }
float ref_in_out_cubic(float t) {
  if (t <= 0.5f) return 4.0f * t * t * t;
  // For t = 0.75, u is 0.5 and the result is 1 - 0.125 / 2 = 0.9375.
  float u = 2.0f - 2.0f * t;
  return 1.0f - u * u * u / 2.0f;
}
float ref_out_in_quad(float t) {
  if (t <= 0.5f) return (2.0f - 2.0f * t) * t;
  return 2.0f * (t - 0.5f) * (t - 0.5f) + 0.5f;
}

// Pairs a four-lane curve with its scalar reference; the name only labels failures.
struct curve {
  const char *name;
  emb_wide_easing_function wide;
  float (*ref)(float);
};

const curve curves[] = {
    {"linear", emb__ease_linear_wide, ref_linear},
    {"smooth_step", emb__ease_smooth_step_wide, ref_smooth_step},
    {"cube", emb__ease_cube_wide, ref_cube},
    {"out_cubic", emb__ease_out_cubic_wide, ref_out_cubic},
    {"in_out_cubic", emb__ease_in_out_cubic_wide, ref_in_out_cubic},
    {"out_in_quad", emb__ease_out_in_quad_wide, ref_out_in_quad},
};

TEST(EasingWide, EveryCurveMatchesItsFormulaOnEveryLane) {
  // Hand-picked lanes (both sides of 0.5 in one vector, values outside [0, 1],
  // which are not clamped) and random ones.
  std::vector<lanes> inputs = {
      {0.0f, 0.25f, 0.5f, 1.0f},
      {0.4999999f, 0.5000001f, 0.75f, 0.1f},
      {-0.5f, 1.5f, 2.0f, -1.0f},
      {0.9f, 0.3f, 0.6f, 0.05f},
  };
  std::mt19937 rng(3);
  // The range reaches a quarter past both ends, so random lanes also cover the unclamped parts of
  // each curve.
  std::uniform_real_distribution<float> dist(-0.25f, 1.25f);
  for (int n = 0; n < 200; ++n) inputs.push_back({dist(rng), dist(rng), dist(rng), dist(rng)});

  for (const curve &c : curves) {
    for (const lanes &t : inputs) {
      lanes out = apply(c.wide, t);
      for (int l = 0; l < 4; ++l) {
        float ref = c.ref(t[l]);
        // The tolerance is absolute up to a magnitude of 1 and relative above it: cube at t = 2 is
        // 8 and may be off by 8e-6.
        EXPECT_NEAR(out[l], ref, 1e-6f * std::max(1.0f, std::fabs(ref))) << c.name << " t=" << t[l] << " lane " << l;
      }
    }
  }
}

TEST(EasingWide, KnownPoints) {
  struct known {
    emb_wide_easing_function f;
    float t, expected;
  };
  const known cases[] = {
      {emb__ease_cube_wide, 0.5f, 0.125f},           {emb__ease_out_cubic_wide, 0.5f, 0.875f},
      {emb__ease_smooth_step_wide, 0.5f, 0.5f},      {emb__ease_in_out_cubic_wide, 0.5f, 0.5f},
      {emb__ease_in_out_cubic_wide, 1.0f, 1.0f},     {emb__ease_in_out_cubic_wide, 0.0f, 0.0f},
      {emb__ease_out_in_quad_wide, 0.5f, 0.5f},      {emb__ease_out_in_quad_wide, 1.0f, 1.0f},
      {emb__ease_out_in_quad_wide, 0.0f, 0.0f},      {emb__ease_out_in_quad_wide, 0.25f, 0.375f},
      {emb__ease_in_out_cubic_wide, 0.75f, 0.9375f}, {emb__ease_smooth_step_wide, 1.0f, 1.0f},
  };
  for (const known &k : cases) {
    // All four lanes hold the same point, so each must give the expected value.
    lanes out = apply(k.f, {k.t, k.t, k.t, k.t});
    for (float v : out) EXPECT_FLOAT_EQ(v, k.expected) << "t=" << k.t;
  }
}

TEST(EasingWide, SplitCurvesAreContinuousWhereTheBranchesMeet) {
  for (emb_wide_easing_function f : {emb__ease_in_out_cubic_wide, emb__ease_out_in_quad_wide}) {
    // These are the floats directly next to 0.5, so the vector mixes both branches and a select
    // that picks one branch for all lanes shows up as soon as the formulas differ there.
    float below = std::nextafter(0.5f, 0.0f), above = std::nextafter(0.5f, 1.0f);
    lanes out = apply(f, {below, 0.5f, above, 0.5f});
    EXPECT_NEAR(out[0], 0.5f, 1e-6f);
    EXPECT_NEAR(out[2], 0.5f, 1e-6f);
    // At the meeting point itself the result must be exact, not merely close.
    EXPECT_EQ(out[1], 0.5f);
  }
}

}  // namespace
