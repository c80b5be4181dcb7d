// The hashed index permutation, the scrambled Halton sequence and directions in
// cones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "emberloom/math.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(PermuteIndex, IsABijectionForEveryCount) {
  std::vector<uint32_t> seen;
  for (uint32_t seed : {0u, 0x9E3779B9u, 12345u}) {
    // The counts pass every power of two up to 2048 with its neighbours, where a permutation built
    // on bit masks is most likely to go wrong.
    for (uint32_t n = 1; n <= 2100; ++n) {
      seen.assign(n, 0);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = emb__permute_index(i, n, seed);
        // The bound is asserted before j is used as an index into seen. Since n indices then land
        // in n slots, a count of one in each slot proves the mapping a bijection.
        ASSERT_LT(j, n) << "n " << n << " seed " << seed;
        ++seen[j];
      }
      ASSERT_TRUE(std::all_of(seen.begin(), seen.end(), [](uint32_t c) { return c == 1; }))
          << "n " << n << " seed " << seed;
    }
  }
  // Larger counts are sampled instead of swept: 4096 with both neighbours, and 10000, which lies
  // well between two powers of two.
  for (uint32_t n : {4095u, 4096u, 4097u, 10000u}) {
    seen.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) ++seen[emb__permute_index(i, n, 0xDEADBEEFu)];
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](uint32_t c) { return c == 1; })) << n;
  }
}

TEST(PermuteIndex, SeedChoosesAShuffledOrder) {
  const uint32_t n = 1000;
  std::set<std::vector<uint32_t>> orders;
  for (uint32_t seed = 0; seed < 8; ++seed) {
    std::vector<uint32_t> order;
    uint32_t fixed_points = 0;
    for (uint32_t i = 0; i < n; ++i) {
      order.push_back(emb__permute_index(i, n, seed * 0x1000193u + 1));
      // The comparison adds 1 when the index maps to itself.
      fixed_points += order.back() == i;
    }
    EXPECT_LT(fixed_points, 20u);  // a shuffle, about one fixed point expected
    orders.insert(order);
  }
  // Whole orders are compared, so two seeds with the same permutation would merge in the set.
  EXPECT_EQ(orders.size(), 8u);
}

TEST(PermuteIndex, DegenerateCountsAndIndicesPastTheCount) {
  // No count leaves the walk without an end: 0 and 1 give 0.
  EXPECT_EQ(emb__permute_index(0, 0, 7), 0u);
  EXPECT_EQ(emb__permute_index(5, 0, 7), 0u);
  EXPECT_EQ(emb__permute_index(0, 1, 7), 0u);
  // With a count of 1 there is a single place, so even the largest index gives 0.
  EXPECT_EQ(emb__permute_index(0xFFFFFFFFu, 1, 7), 0u);
  // An index at or past the count wraps around it.
  for (uint32_t n : {3u, 10u, 100u, 1000u})
    for (uint32_t i = 0; i < n; ++i) {
      // For n = 10 the indices 3, 13 and 73 all give the same result. Callers may let an index run
      // on, but each pass repeats the same order unless they change the seed.
      ASSERT_EQ(emb__permute_index(i + n, n, 42), emb__permute_index(i, n, 42));
      ASSERT_EQ(emb__permute_index(i + 7 * n, n, 42), emb__permute_index(i, n, 42));
    }
  // The index equals the largest possible count, so it wraps to 0, and the result must still lie
  // below the count.
  EXPECT_LT(emb__permute_index(0xFFFFFFFFu, 0xFFFFFFFFu, 3), 0xFFFFFFFFu);
}

// Radical inverse by digit reversal, written out for the test.
double radical_inverse(uint32_t index, uint32_t base) {
  // Digits are stored with the lowest first and consumed from the highest, so the lowest is
  // divided once and weighs most. Index 6 in base 2 has the digits 0, 1, 1, and r goes 0.5, 0.75,
  // 0.375. The base must be at least 2: base 1 would loop forever and base 0 divide by zero.
  std::vector<uint32_t> digits;
  for (; index; index /= base) digits.push_back(index % base);
  double r = 0;
  for (size_t k = digits.size(); k-- > 0;) r = (r + digits[k]) / base;
  return r;
}

// Keeps the fractional part, so 1.25 becomes 0.25 and a shifted point stays in [0, 1).
double wrap(double x) { return x - std::floor(x); }

TEST(ScrambledHalton, IsTheRadicalInverseShiftedByAHashedOffset) {
  const uint32_t seed = 0xC0FFEE, dimension = 3;
  // The radical inverse of index 0 is 0, so this call returns the bare offset.
  const float offset = emb__scrambled_halton(0, 2, seed, dimension);
  ASSERT_GE(offset, 0.0f);
  ASSERT_LT(offset, 1.0f);
  // The offset is a whole number of 2^-24 steps.
  EXPECT_EQ(std::ldexp(double(offset), 24), std::floor(std::ldexp(double(offset), 24)));
  // The radical inverses of 0 to 3 in base 2: the bits 01, 10 and 11 read backwards behind the
  // point are 0.10, 0.01 and 0.11.
  const float base2[] = {0.0f, 0.5f, 0.25f, 0.75f};
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_FLOAT_EQ(emb__scrambled_halton(i, 2, seed, dimension), wrap(offset + base2[i]));

  // The extremes matter most. 0xFFFFFFFF in base 2 has the inverse 1 - 2^-32, which rounds to 1.0
  // as a float and must still give a result below 1. 40000 in base 65537 is a single digit, in a
  // base that does not fit 16 bits.
  const struct {
    uint32_t index, base;
  } cases[] = {{6, 2}, {5, 3}, {10, 10}, {123, 10}, {999, 7}, {0xFFFFFFFFu, 2}, {0xFFFFFFFFu, 3}, {40000, 65537}};
  for (const auto &c : cases) {
    const float offset_b = emb__scrambled_halton(0, c.base, seed, dimension);
    EXPECT_EQ(offset_b, offset) << "the offset does not depend on the base";
    const double expected = wrap(offset + radical_inverse(c.index, c.base));
    const float h = emb__scrambled_halton(c.index, c.base, seed, dimension);
    EXPECT_GE(h, 0.0f);
    EXPECT_LT(h, 1.0f);
    // Equal up to float rounding, and up to the wrap at 1.
    const double d = std::fabs(h - expected);
    // Distance is measured around the circle. Results of 0.9999999 and 0.0000001 differ by almost
    // 1, yet 1 - d shows them to be 2e-7 apart.
    EXPECT_LT(std::min(d, 1 - d), 1e-6) << c.index << " base " << c.base;
  }
}

TEST(ScrambledHalton, PrefixesAreStratified) {
  // The first base^k points fall one into each interval of width base^-k.
  const struct { uint32_t base, count; } cases[] = {{2, 1024}, {3, 729}, {5, 625}, {7, 343}};
  for (const auto &c : cases) {
    for (uint32_t seed : {0u, 1u, 0xABCDEFu}) {
      std::vector<double> points;
      for (uint32_t i = 0; i < c.count; ++i) points.push_back(emb__scrambled_halton(i, c.base, seed, 1));
      std::sort(points.begin(), points.end());
      const double step = 1.0 / c.count;
      // One offset shifts all the points, so wrapping changes their order but not their spacing.
      // After sorting, neighbours must lie one step apart.
      for (size_t k = 1; k < points.size(); ++k) ASSERT_NEAR(points[k] - points[k - 1], step, 1e-6) << c.base;
      // The last gap runs from the largest point through 1 to the smallest, and completes the
      // circle.
      ASSERT_NEAR(points.front() + 1.0 - points.back(), step, 1e-6) << c.base;
    }
  }
}

TEST(ScrambledHalton, DimensionsAndSeedsDecorrelate) {
  std::set<float> offsets;
  for (uint32_t dimension = 0; dimension < 16; ++dimension) offsets.insert(emb__scrambled_halton(0, 2, 5, dimension));
  for (uint32_t seed = 100; seed < 116; ++seed) offsets.insert(emb__scrambled_halton(0, 2, seed, 0));
  // The first loop varies the dimension at seed 5, the second the seed at dimension 0. Seed 5 is
  // not among 100 to 115, so no pair occurs twice and all 32 offsets can differ.
  EXPECT_EQ(offsets.size(), 32u);
}

TEST(ScrambledHalton, BaseBelowTwoGivesTheOffset) {
  // There are no digits to reverse in base 0 or 1, so the index must have no effect, and the digit
  // loop must neither divide by zero nor run on.
  const float offset = emb__scrambled_halton(0, 2, 9, 9);
  for (uint32_t base : {0u, 1u})
    for (uint32_t index : {0u, 1u, 77u, 0xFFFFFFFFu}) EXPECT_EQ(emb__scrambled_halton(index, base, 9, 9), offset);
}

float length(const emb_vec3 &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float dot(const emb_vec3 &a, const emb_vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

emb_vec3 normalised(emb_vec3 v) {
  // v must not be the zero vector, as its length is a divisor.
  const float l = length(v);
  return {v.x / l, v.y / l, v.z / l};
}

// The rotation that takes +z onto the unit axis, built in double.
emb_vec3 turn_from_z(const emb_vec3 &axis, const emb_vec3 &w) {
  const double ax = axis.x, ay = axis.y, az = axis.z;
  // rho is the sine of the angle between +z and the axis, and az its cosine. It is 0 for an axis
  // along z, where the division below gives NaN, so the on-axis cases have their own test.
  const double rho = std::sqrt(ax * ax + ay * ay);
  const double kx = -ay / rho, ky = ax / rho;  // unit axis z x a
  const double c = az, s = rho;
  // Rodrigues' rotation matrix about (kx, ky, 0).
  const double m[3][3] = {{c + kx * kx * (1 - c), kx * ky * (1 - c), ky * s},
                          {kx * ky * (1 - c), c + ky * ky * (1 - c), -kx * s},
                          {-ky * s, kx * s, c}};
  return {float(m[0][0] * w.x + m[0][1] * w.y + m[0][2] * w.z), float(m[1][0] * w.x + m[1][1] * w.y + m[1][2] * w.z),
          float(m[2][0] * w.x + m[2][1] * w.y + m[2][2] * w.z)};
}

TEST(RandomConeDirection, OnTheZAxis) {
  emb_vec3 r;
  // A cosine of 1 leaves no sideways part, so the azimuth of 0.3 must have no effect.
  emb__random_cone_direction(&r, {0, 0, -1}, 1.0f, 0.3f);
  EXPECT_EQ(r.x, 0.0f);
  EXPECT_EQ(r.y, 0.0f);
  EXPECT_EQ(r.z, -1.0f);
  emb__random_cone_direction(&r, {0, 0, 1}, 0.5f, 0.0f);
  EXPECT_NEAR(r.x, std::sqrt(0.75f), 1e-6f);
  EXPECT_NEAR(r.y, 0.0f, 1e-6f);
  EXPECT_EQ(r.z, 0.5f);
  // For the axis -z the z component changes sign, but an azimuth of a quarter turn still points
  // along +y.
  emb__random_cone_direction(&r, {0, 0, -1}, 0.5f, kPi / 2);
  EXPECT_NEAR(r.y, std::sqrt(0.75f), 1e-6f);
  EXPECT_EQ(r.z, -0.5f);
  // A cosine outside [-1, 1] has no direction.
  emb__random_cone_direction(&r, {0, 0, 1}, 1.5f, 0.0f);
  EXPECT_TRUE(std::isnan(r.x) && std::isnan(r.y));
  // The same holds for an axis off z, which needs the full turn.
  emb__random_cone_direction(&r, normalised({1, 2, 3}), -1.5f, 0.0f);
  EXPECT_TRUE(std::isnan(r.x));
}

TEST(RandomConeDirection, TurnsTheSampleOntoTheAxis) {
  // The axes near +z and -z have a small sideways part, where dividing by its length magnifies
  // rounding errors.
  const emb_vec3 axes[] = {{1, 0, 0},
                           {0, 1, 0},
                           {0, -1, 0},
                           normalised({1, 2, 3}),
                           normalised({-3, 0.5f, -2}),
                           normalised({0.01f, 0, 1}),
                           normalised({0, 0.02f, -1}),
                           normalised({1, 1, -0.0001f})};
  const float cosines[] = {1.0f, 0.99f, 0.7f, 0.0f, -0.3f, -1.0f};
  const float azimuths[] = {0.0f, 1.0f, kPi, 5.5f, 2 * kPi};
  const float tolerance = 2e-5f;
  for (const emb_vec3 &axis : axes)
    for (float c : cosines)
      for (float phi : azimuths) {
        emb_vec3 r;
        emb__random_cone_direction(&r, axis, c, phi);
        ASSERT_NEAR(length(r), 1.0f, tolerance);
        // Length and cosine alone would accept any azimuth. The comparison with turn_from_z below
        // also fixes where around the axis the sample lies.
        ASSERT_NEAR(dot(r, axis), c, tolerance);
        const float s = std::sqrt(1 - c * c);
        const emb_vec3 expected = turn_from_z(axis, {s * std::cos(phi), s * std::sin(phi), c});
        ASSERT_NEAR(r.x, expected.x, tolerance);
        ASSERT_NEAR(r.y, expected.y, tolerance);
        ASSERT_NEAR(r.z, expected.z, tolerance);
      }
}

TEST(RandomConeDirection, AxisAHairOffZStaysUnit) {
  // x^2 + y^2 is subnormal here, where the bit estimate of 1/sqrt is far off.
  for (const emb_vec3 &axis : {emb_vec3{1e-20f, 0, 1}, emb_vec3{0, -3e-21f, -1}, emb_vec3{1e-30f, 1e-30f, 1}}) {
    emb_vec3 r;
    // The square of 1e-20 is 1e-40, below the smallest normal float of about 1.2e-38, and the
    // square of 1e-30 underflows to 0. Both cases must still give a unit direction.
    emb__random_cone_direction(&r, axis, 0.6f, 1.0f);
    EXPECT_NEAR(length(r), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(r, axis), 0.6f, 1e-5f);
  }
}

TEST(RandomVectorInCone, StaysInsideAndCoversTheCapUniformly) {
  const emb_vec3 axes[] = {{0, 0, 1}, {0, 0, -1}, normalised({1, -2, 0.5f})};
  for (const emb_vec3 &axis : axes) {
    // A half angle of pi makes the cap the whole sphere.
    for (float angle : {0.1f, 0.5f, 1.5f, kPi}) {
      uint64_t state[2];
      emb_SeedRandom(state, 2024);
      double cos_sum = 0;
      emb_vec3 mean{0, 0, 0};
      const int draws = 4000;
      for (int i = 0; i < draws; ++i) {
        emb_vec3 r;
        emb__random_vector_in_cone(&r, state, axis, angle);
        ASSERT_NEAR(length(r), 1.0f, 2e-5f);
        const float c = dot(r, axis);
        // The margin covers rounding at the rim of the cone, where the cosine equals the bound.
        ASSERT_GE(c, std::cos(angle) - 2e-5f);
        cos_sum += c;
        mean = {mean.x + r.x, mean.y + r.y, mean.z + r.z};
      }
      // Uniform on the cap: the cosine is uniform on [cos a, 1].
      const double mean_cos = cos_sum / draws;
      // At a half angle of pi the expected mean is 0, and at 0.1 it is about 0.9975. Drawing the
      // angle uniformly instead of its cosine would crowd samples around the axis and raise the
      // mean.
      EXPECT_NEAR(mean_cos, (1 + std::cos(angle)) / 2, 0.02) << angle;
      // Uniform in azimuth: the mean direction lies along the axis.
      const emb_vec3 m{float(mean.x / draws), float(mean.y / draws), float(mean.z / draws)};
      const float along = dot(m, axis);
      // Removing the part along the axis leaves the sideways drift, which averages out when no
      // azimuth is preferred.
      const emb_vec3 across{m.x - along * axis.x, m.y - along * axis.y, m.z - along * axis.z};
      EXPECT_LT(length(across), 0.03f) << angle;
    }
  }
}

TEST(RandomVectorInCone, TakesTwoStepsAndZeroAngleIsTheAxis) {
  uint64_t state[2], twin[2];
  emb_SeedRandom(state, 5);
  emb_SeedRandom(twin, 5);
  const emb_vec3 axis = normalised({2, 1, -1});
  emb_vec3 r;
  emb__random_vector_in_cone(&r, state, axis, 0.0f);
  EXPECT_NEAR(dot(r, axis), 1.0f, 2e-5f);
  // The twin is advanced by two plain draws. Equal states afterwards show that a sample costs two
  // steps even at angle 0, so later draws do not depend on the angle.
  emb__random_u64(twin);
  emb__random_u64(twin);
  EXPECT_EQ(state[0], twin[0]);
  EXPECT_EQ(state[1], twin[1]);
}

}  // namespace
