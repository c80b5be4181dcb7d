// Four-lane simplex noise, its gradient, value noise and the lattice hash,
// checked lane by lane against scalar references written from the formulas,
// and for the properties the force kernels rely on: range, continuity,
// determinism and lane independence.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "emberloom/noise.h"
#include "math/noise_internal.h"
#include "runtime/math/lanes.h"

namespace {

// ---------------------------------------------------------------------------
// Scalar references, one lane at a time, written with plain branches.

uint32_t ref_lattice(int i, int j, int k) {
  // The casts come before the products so that negative coordinates and overflow wrap modulo 2^32,
  // which is well defined for unsigned types: i = -1 contributes 2^32 - 1619.
  uint32_t a = uint32_t(i) * 1619u + uint32_t(j) * 31337u;
  uint32_t b = uint32_t(k) * 6971u;
  return ref_finalise(a ^ b);
}

// One corner of the simplex around a sample: the offset from the corner to the sample, and the
// hash of the corner's lattice point.
struct ref_corner {
  float d[3];
  uint32_t hash;
};

// Skews the point to find its lattice cell, unskews the cell origin to get the first offset, then
// walks from the origin to the opposite corner one axis at a time, largest offset first. The four
// visited lattice points are the corners, in the order the cell setup test expects.
void ref_cell(float x, float y, float z, ref_corner out[4]) {
  float s = (x + y + z) * 0.33333334f;
  float fi = std::floor(x + s), fj = std::floor(y + s), fk = std::floor(z + s);
  // Unskewing undoes the skew above. For the point (1, 1, 1) the skew is 1, the cell is (2, 2, 2),
  // t is 1 and the offset comes out as (0, 0, 0).
  float t = (fi + fj + fk) * 0.16666667f;
  float x0 = x - (fi - t), y0 = y - (fj - t), z0 = z - (fk - t);
  int i1, j1, k1;
  // Picks the axis of the first step. On ties x wins over y and z, and y wins over z, so z is
  // taken only when it is strictly the largest. For (0.4, 0.4, 0.1) the step goes along x.
  if (x0 >= y0 && x0 >= z0) {
    i1 = 1, j1 = 0, k1 = 0;
  } else if (y0 > x0 && y0 >= z0) {
    i1 = 0, j1 = 1, k1 = 0;
  } else {
    i1 = 0, j1 = 0, k1 = 1;
  }
  // Exactly two of these flags are set, leaving out the axis with the smallest offset; ties leave
  // out z first, then y. For (0.4, 0.4, 0.1) they are 1, 1, 0, which contains the first step as
  // the walk requires.
  int i2 = (x0 >= y0 || x0 >= z0) ? 1 : 0;
  int j2 = (y0 >= z0 || y0 > x0) ? 1 : 0;
  int k2 = (z0 <= y0 && z0 <= x0) ? 0 : 1;
  // The values are already floored, so the conversion is exact. Truncating the raw coordinates
  // would choose the wrong cell for negative ones.
  int i = int(fi), j = int(fj), k = int(fk);
  out[0] = {{x0, y0, z0}, ref_lattice(i, j, k)};
  // Each lattice step subtracts 1 along its axis and adds 1/6 to every component through the
  // unskew: 1/6 after one step, 1/3 after two, and 1/2 - 1 = -0.5 after all three.
  out[1] = {{x0 - float(i1) + 0.16666667f, y0 - float(j1) + 0.16666667f, z0 - float(k1) + 0.16666667f},
            ref_lattice(i + i1, j + j1, k + k1)};
  out[2] = {{x0 - float(i2) + 0.33333334f, y0 - float(j2) + 0.33333334f, z0 - float(k2) + 0.33333334f},
            ref_lattice(i + i2, j + j2, k + k2)};
  out[3] = {{x0 - 0.5f, y0 - 0.5f, z0 - 0.5f}, ref_lattice(i + 1, j + 1, k + 1)};
}

// Returns u + v and writes the gradient vector g.
float ref_gradient(uint32_t h, const float d[3], float g[3]) {
  g[0] = g[1] = g[2] = 0.0f;
  // Only the low four bits of the hash matter: bits 2 and 3 choose the axes, with bit 0 splitting
  // one case, and bits 0 and 1 give the signs. The two axes always differ, so g has two entries of
  // size 1 and one zero. For h = 12, u is y, v is x and g is (1, 1, 0).
  int u_axis = (h & 8) == 0 ? 0 : 1;
  int v_axis = (h & 12) == 0 ? 1 : ((h & 13) == 12 ? 0 : 2);
  float su = (h & 1) ? -1.0f : 1.0f;
  float sv = (h & 2) ? -1.0f : 1.0f;
  g[u_axis] += su;
  g[v_axis] += sv;
  return su * d[u_axis] + sv * d[v_axis];
}

// The weight reaches 0 at a squared distance of 0.5. The clamp matters because the callers raise
// it to the fourth power, which would turn a negative value into a positive contribution from a
// corner out of reach.
float ref_falloff(const float d[3]) { return std::max(0.5f - (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 0.0f); }

float ref_simplex(float x, float y, float z) {
  ref_corner c[4];
  ref_cell(x, y, z, c);
  float sum = 0.0f;
  for (auto &corner : c) {
    float g[3];
    float grad = ref_gradient(corner.hash, corner.d, g);
    float f = ref_falloff(corner.d);
    sum += f * f * f * f * grad;
  }
  // The factor 32 belongs to the noise alone; the gradient reference below leaves it out.
  return 32.0f * sum;
}

void ref_simplex_gradient(float x, float y, float z, float out[3]) {
  ref_corner c[4];
  ref_cell(x, y, z, c);
  out[0] = out[1] = out[2] = 0.0f;
  for (auto &corner : c) {
    float g[3];
    float gd = ref_gradient(corner.hash, corner.d, g);
    float f = ref_falloff(corner.d);
    // Product rule on f^4 (g . d): the first part differentiates g . d, the second differentiates
    // f^4. As f falls by 2d per unit of offset, 4 f^3 * -2d gives the -8 f^3 factor.
    for (int a = 0; a < 3; ++a) out[a] += f * f * f * f * g[a] + (-8.0f * f * f * f * gd) * corner.d[a];
  }
}

// Maps ten bits of the hash to a value from -1, for 0, to about 1.00196, for 1023. The top end is
// slightly above 1, which the range test allows for.
float ref_lattice_value(uint32_t h, int shift) { return float((h >> shift) & 1023u) * 1.9569471e-3f - 1.0f; }

void ref_value(float x, float y, float z, float out[3]) {
  float fi = std::floor(x), fj = std::floor(y), fk = std::floor(z);
  // The weight is exactly 0 at a lattice point and has zero slope at both ends of the cell, so
  // neighbouring cells join without a kink.
  auto smooth = [](float f) { return (3.0f - 2.0f * f) * f * f; };
  float w[3] = {smooth(x - fi), smooth(y - fj), smooth(z - fk)};
  int i = int(fi), j = int(fj), k = int(fk);
  // The three channels read separate ten-bit fields of the same hash, so one hash per corner
  // serves all three.
  const int shifts[3] = {20, 10, 0};
  for (int ch = 0; ch < 3; ++ch) {
    float v[2][2][2];
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c) v[a][b][c] = ref_lattice_value(ref_lattice(i + a, j + b, k + c), shifts[ch]);
    auto lerp = [](float p, float q, float t) { return p + (q - p) * t; };
    // Eight corner values become four along x, then two along y, then one along z.
    float along_x[2][2];
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c) along_x[b][c] = lerp(v[0][b][c], v[1][b][c], w[0]);
    float along_y[2];
    for (int c = 0; c < 2; ++c) along_y[c] = lerp(along_x[0][c], along_x[1][c], w[1]);
    out[ch] = lerp(along_y[0], along_y[1], w[2]);
  }
}

// Sample points: random lanes plus hand-picked ones (lattice points, ties
// between offset components, negative coordinates, the origin).
std::vector<lanes> sample_lanes(float range, int groups, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-range, range);
  std::vector<lanes> v;
  // Three entries are drawn per group, because make_points takes one each for x, y and z.
  for (int n = 0; n < groups * 3; ++n) v.push_back({dist(rng), dist(rng), dist(rng), dist(rng)});
  return v;
}

// The three vectors have equal length. Lane l of group g is the point (x[g][l], y[g][l], z[g][l]).
struct point_set {
  std::vector<lanes> x, y, z;
};

// Returns the requested number of random groups followed by three fixed ones, so callers must loop
// over the size of the vectors and not over the argument.
point_set make_points(float range, int groups, uint32_t seed) {
  std::vector<lanes> all = sample_lanes(range, groups, seed);
  point_set p;
  for (int g = 0; g < groups; ++g) {
    p.x.push_back(all[3 * g]);
    p.y.push_back(all[3 * g + 1]);
    p.z.push_back(all[3 * g + 2]);
  }
  // Special groups.
  p.x.push_back({0.0f, 1.0f, -3.0f, 17.0f});
  p.y.push_back({0.0f, 1.0f, 5.0f, -2.0f});
  p.z.push_back({0.0f, 1.0f, -7.0f, 4.0f});
  p.x.push_back({0.25f, -0.25f, 2.5f, -10.75f});  // x = y = z on every lane: ties everywhere
  p.y.push_back({0.25f, -0.25f, 2.5f, -10.75f});
  p.z.push_back({0.25f, -0.25f, 2.5f, -10.75f});
  p.x.push_back({0.4f, 0.1f, 0.3f, -0.6f});  // two equal components per lane
  p.y.push_back({0.4f, 0.3f, 0.1f, -0.6f});
  p.z.push_back({0.1f, 0.3f, 0.3f, -0.2f});
  return p;
}

// ---------------------------------------------------------------------------

TEST(LatticeHash, FinaliserMatchesTheFormulaOnEveryLane) {
  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    ulanes in = {uint32_t(rng()), uint32_t(rng()), uint32_t(rng()), uint32_t(rng())};
    // The first round swaps in edge values: no bits, the lowest bit, the highest bit and all bits.
    // The generator has already been drawn from, so later rounds are unaffected.
    if (n == 0) in = {0u, 1u, 0x80000000u, 0xFFFFFFFFu};
    ulanes out = store(emb__hash32_wide(load(in)));
    for (int l = 0; l < 4; ++l) {
      EXPECT_EQ(out[l], ref_finalise(in[l])) << "lane " << l;
      EXPECT_EQ(emb__hash32(in[l]), ref_finalise(in[l]));
    }
  }
  // The first shift is 15: the MurmurHash3 finaliser (shift 16) differs.
  uint32_t murmur = 0x12345678u;
  murmur ^= murmur >> 16;
  murmur *= 0x85EBCA6Bu;
  murmur ^= murmur >> 13;
  murmur *= 0xC2B2AE35u;
  murmur ^= murmur >> 16;
  EXPECT_NE(emb__hash32(0x12345678u), murmur);
}

TEST(LatticeHash, LatticePointsMatchTheFormulaIncludingNegativeCoordinates) {
  std::mt19937 rng(8);
  // Coordinates this large make the products exceed 32 bits (100000 * 31337 is about 3.1e9, past
  // the signed range), so signed wraparound is covered too.
  std::uniform_int_distribution<int> dist(-100000, 100000);
  for (int n = 0; n < 200; ++n) {
    std::array<int, 4> i, j, k;
    for (int l = 0; l < 4; ++l) i[l] = dist(rng), j[l] = dist(rng), k[l] = dist(rng);
    auto as_u = [](const std::array<int, 4> &a) {
      return ulanes{uint32_t(a[0]), uint32_t(a[1]), uint32_t(a[2]), uint32_t(a[3])};
    };
    ulanes out = store(emb__lattice_hash_wide(load(as_u(i)), load(as_u(j)), load(as_u(k))));
    for (int l = 0; l < 4; ++l) {
      EXPECT_EQ(out[l], ref_lattice(i[l], j[l], k[l])) << "lane " << l;
      // The scalar function must agree as well, so that both forms give one lattice point the same
      // hash.
      EXPECT_EQ(emb__lattice_hash(i[l], j[l], k[l]), ref_lattice(i[l], j[l], k[l]));
    }
  }
}

TEST(SimplexNoise, CellSetupMatchesTheScalarCellOnEveryLane) {
  point_set p = make_points(40.0f, 300, 11);
  for (size_t g = 0; g < p.x.size(); ++g) {
    emb_simplex_cell cell;
    emb__simplex_setup_wide(load(p.x[g]), load(p.y[g]), load(p.z[g]), &cell);
    for (int c = 0; c < 4; ++c) {
      lanes dx = store(cell.dx[c]), dy = store(cell.dy[c]), dz = store(cell.dz[c]);
      ulanes h = store(cell.hash[c]);
      for (int l = 0; l < 4; ++l) {
        ref_corner ref[4];
        ref_cell(p.x[g][l], p.y[g][l], p.z[g][l], ref);
        // ASSERT, because a different hash usually means a different corner, and comparing its
        // offsets would only add noise to the report.
        ASSERT_EQ(h[l], ref[c].hash) << "group " << g << " corner " << c << " lane " << l;
        EXPECT_FLOAT_EQ(dx[l], ref[c].d[0]);
        EXPECT_FLOAT_EQ(dy[l], ref[c].d[1]);
        EXPECT_FLOAT_EQ(dz[l], ref[c].d[2]);
      }
    }
  }
}

TEST(SimplexNoise, MatchesTheScalarFormulaOnEveryLane) {
  point_set p = make_points(40.0f, 500, 12);
  int nonzero = 0;
  for (size_t g = 0; g < p.x.size(); ++g) {
    lanes n = store(emb__wide_simplex_noise(load(p.x[g]), load(p.y[g]), load(p.z[g])));
    for (int l = 0; l < 4; ++l) {
      float ref = ref_simplex(p.x[g][l], p.y[g][l], p.z[g][l]);
      EXPECT_NEAR(n[l], ref, 2e-6f) << "group " << g << " lane " << l;
      // Counts the points whose reference is clearly not zero, for the check after the loop.
      nonzero += std::fabs(ref) > 1e-3f;
    }
  }
  EXPECT_GT(nonzero, 1500);  // the comparison is not between zeros
}

TEST(SimplexNoise, SameValueInEveryLaneAtTheSamePoint) {
  // Integer lattice points, equal in every lane.
  for (float v : {0.0f, 1.0f, -4.0f, 9.0f}) {
    lanes n = store(emb__wide_simplex_noise(_mm_set1_ps(v), _mm_set1_ps(2.0f * v), _mm_set1_ps(-v)));
    for (int l = 1; l < 4; ++l) EXPECT_EQ(n[l], n[0]);
  }
  // A point gives the same bits in whichever lane it sits, whatever the other
  // lanes hold, and on every call.
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> dist(-30.0f, 30.0f);
  for (int n = 0; n < 50; ++n) {
    float px = dist(rng), py = dist(rng), pz = dist(rng);
    float first = 0.0f;
    for (int lane = 0; lane < 4; ++lane) {
      lanes x, y, z;
      // The other lanes get new random points for every position, so a result that leaks between
      // lanes would differ from the first one.
      for (int l = 0; l < 4; ++l) x[l] = dist(rng), y[l] = dist(rng), z[l] = dist(rng);
      x[lane] = px, y[lane] = py, z[lane] = pz;
      float v = store(emb__wide_simplex_noise(load(x), load(y), load(z)))[lane];
      float again = store(emb__wide_simplex_noise(load(x), load(y), load(z)))[lane];
      EXPECT_EQ(v, again);
      // Lane 0 sets the value that the remaining lanes must reproduce exactly.
      if (lane == 0) first = v;
      EXPECT_EQ(v, first) << "lane " << lane;
    }
  }
}

TEST(SimplexNoise, IsZeroAtSimplexVertices) {
  // A vertex of the simplex grid: only its own corner is in reach, with a zero
  // offset, so the field vanishes there.
  std::mt19937 rng(14);
  std::uniform_int_distribution<int> dist(-50, 50);
  for (int n = 0; n < 50; ++n) {
    lanes x, y, z;
    for (int l = 0; l < 4; ++l) {
      int i = dist(rng), j = dist(rng), k = dist(rng);
      // Unskews the lattice point, in double to keep rounding small. Lattice point (1, 0, 2) has t
      // = 0.5 and lands on (0.5, -0.5, 1.5); the noise adds a third of the sum, 0.5, and gets back
      // (1, 0, 2).
      double t = (i + j + k) / 6.0;
      x[l] = float(i - t), y[l] = float(j - t), z[l] = float(k - t);
    }
    lanes v = store(emb__wide_simplex_noise(load(x), load(y), load(z)));
    // The vertex is rounded to float, so the sample lies slightly off it and may even fall into a
    // neighbouring cell. The result is therefore near 0 and not exactly 0.
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(v[l], 0.0f, 1e-4f);
  }
}

TEST(SimplexNoise, StaysInRangeAndIsNotDegenerate) {
  std::mt19937 rng(15);
  std::uniform_real_distribution<float> dist(-200.0f, 200.0f);
  // The extremes start at the opposite ends of the range, so any sample inside it replaces them.
  float lo = 1.0f, hi = -1.0f;
  double sum = 0.0;
  const int groups = 20000;
  for (int n = 0; n < groups; ++n) {
    lanes v = store(emb__wide_simplex_noise(_mm_setr_ps(dist(rng), dist(rng), dist(rng), dist(rng)),
                                            _mm_setr_ps(dist(rng), dist(rng), dist(rng), dist(rng)),
                                            _mm_setr_ps(dist(rng), dist(rng), dist(rng), dist(rng))));
    for (float f : v) {
      ASSERT_TRUE(std::isfinite(f));
      lo = std::min(lo, f), hi = std::max(hi, f);
      sum += f;
    }
  }
  EXPECT_GT(lo, -1.0f);
  EXPECT_LT(hi, 1.0f);
  // The bounds above would also accept a constant field; these two lines demand a real spread, and
  // the mean check rejects a bias to one side.
  EXPECT_LT(lo, -0.2f);
  EXPECT_GT(hi, 0.2f);
  EXPECT_NEAR(sum / (4.0 * groups), 0.0, 0.01);
}

// Walking in small steps, the field never jumps by more than its largest
// possible slope allows: each corner's term f^4 (g . d) has a slope of at most
// sqrt(2) x max(4 f^3 - 7 f^4) = 0.1113, so the field's is below 32 x 4 x 0.1113.
TEST(SimplexNoise, IsContinuousAcrossCellBoundaries) {
  const float slope = 32.0f * 4.0f * 0.1113f;
  const float step = 1e-3f;
  std::mt19937 rng(16);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  lanes ox, oy, oz, dx, dy, dz;
  for (int l = 0; l < 4; ++l) {
    ox[l] = 5.0f * dist(rng), oy[l] = 5.0f * dist(rng), oz[l] = 5.0f * dist(rng);
    float a = dist(rng), b = dist(rng), c = dist(rng);
    float len = std::sqrt(a * a + b * b + c * c);
    // The direction is scaled to length 1, so a step is a true distance and the slope bound
    // applies to it directly.
    dx[l] = a / len, dy[l] = b / len, dz[l] = c / len;
  }
  auto at = [&](int s) {
    lanes x, y, z;
    for (int l = 0; l < 4; ++l) {
      // Positions are computed from the step number and not accumulated, so rounding errors do not
      // build up over the walk.
      x[l] = ox[l] + dx[l] * step * float(s);
      y[l] = oy[l] + dy[l] * step * float(s);
      z[l] = oz[l] + dz[l] * step * float(s);
    }
    return store(emb__wide_simplex_noise(load(x), load(y), load(z)));
  };
  lanes prev = at(0);
  float worst = 0.0f;
  // 8000 steps of 0.001 cover a distance of 8, enough to cross many cell boundaries.
  for (int s = 1; s <= 8000; ++s) {
    lanes cur = at(s);
    for (int l = 0; l < 4; ++l) worst = std::max(worst, std::fabs(cur[l] - prev[l]));
    prev = cur;
  }
  // The bound is about 14.25 * 0.001 = 0.0142 per step; the extra one percent and 1e-5 leave room
  // for rounding.
  EXPECT_LT(worst, slope * step * 1.01f + 1e-5f);
  EXPECT_GT(worst, 0.0f);
}

TEST(SimplexNoiseGradient, MatchesTheScalarFormulaOnEveryLane) {
  point_set p = make_points(40.0f, 500, 17);
  for (size_t g = 0; g < p.x.size(); ++g) {
    emb_f32x4 gx, gy, gz;
    // The outputs are compared with the unscaled reference, so they must not include the factor 32
    // of the noise.
    emb__wide_simplex_noise_vec3(load(p.x[g]), load(p.y[g]), load(p.z[g]), &gx, &gy, &gz);
    lanes ax = store(gx), ay = store(gy), az = store(gz);
    for (int l = 0; l < 4; ++l) {
      float ref[3];
      ref_simplex_gradient(p.x[g][l], p.y[g][l], p.z[g][l], ref);
      EXPECT_NEAR(ax[l], ref[0], 1e-6f) << "group " << g << " lane " << l;
      EXPECT_NEAR(ay[l], ref[1], 1e-6f) << "group " << g << " lane " << l;
      EXPECT_NEAR(az[l], ref[2], 1e-6f) << "group " << g << " lane " << l;
    }
  }
}

TEST(SimplexNoiseGradient, AgreesWithFiniteDifferencesOfTheNoiseOverThirtyTwo) {
  std::mt19937 rng(18);
  std::uniform_real_distribution<float> dist(-6.0f, 6.0f);
  const float h = 2e-3f;
  float largest = 0.0f;
  for (int n = 0; n < 500; ++n) {
    lanes x, y, z;
    for (int l = 0; l < 4; ++l) x[l] = dist(rng), y[l] = dist(rng), z[l] = dist(rng);
    emb_f32x4 gx, gy, gz;
    emb__wide_simplex_noise_vec3(load(x), load(y), load(z), &gx, &gy, &gz);
    lanes analytic[3] = {store(gx), store(gy), store(gz)};
    for (int axis = 0; axis < 3; ++axis) {
      lanes plus[3] = {x, y, z}, minus[3] = {x, y, z};
      lanes span;
      for (int l = 0; l < 4; ++l) {
        plus[axis][l] += h;
        minus[axis][l] -= h;
        // Uses the distance between the two rounded coordinates instead of 2h, since adding and
        // subtracting h does not land exactly on the intended points.
        span[l] = plus[axis][l] - minus[axis][l];
      }
      lanes np = store(emb__wide_simplex_noise(load(plus[0]), load(plus[1]), load(plus[2])));
      lanes nm = store(emb__wide_simplex_noise(load(minus[0]), load(minus[1]), load(minus[2])));
      for (int l = 0; l < 4; ++l) {
        // The central difference estimates the slope of the noise; dividing by 32 brings it to the
        // scale of the analytic gradient.
        float fd = (np[l] - nm[l]) / span[l] / 32.0f;
        EXPECT_NEAR(analytic[axis][l], fd, 2e-4f) << "axis " << axis << " lane " << l;
        largest = std::max(largest, std::fabs(analytic[axis][l]));
      }
    }
  }
  // Rules out a pass in which both sides are close to zero everywhere.
  EXPECT_GT(largest, 0.05f);
}

TEST(ValueNoise, MatchesTheScalarFormulaOnEveryLane) {
  point_set p = make_points(60.0f, 500, 19);
  for (size_t g = 0; g < p.x.size(); ++g) {
    emb_f32x4 a, b, c;
    emb__wide_value_noise_vec3(load(p.x[g]), load(p.y[g]), load(p.z[g]), &a, &b, &c);
    lanes out[3] = {store(a), store(b), store(c)};
    for (int l = 0; l < 4; ++l) {
      float ref[3];
      ref_value(p.x[g][l], p.y[g][l], p.z[g][l], ref);
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(out[ch][l], ref[ch], 2e-6f) << "group " << g << " channel " << ch << " lane " << l;
    }
  }
}

TEST(ValueNoise, IntegerPointsGiveExactlyTheCornerValues) {
  const std::array<std::array<int, 3>, 8> points = {
      {{0, 0, 0}, {1, 2, 3}, {-1, -1, -1}, {-7, 4, 12}, {100, -250, 3}, {5, 5, 5}, {-3, 0, 9}, {2, -8, -1}}};
  // The points are taken four at a time to fill one vector, so their number must stay a multiple
  // of 4.
  for (size_t first = 0; first < points.size(); first += 4) {
    lanes x, y, z;
    for (int l = 0; l < 4; ++l) {
      x[l] = float(points[first + l][0]), y[l] = float(points[first + l][1]), z[l] = float(points[first + l][2]);
    }
    emb_f32x4 a, b, c;
    emb__wide_value_noise_vec3(load(x), load(y), load(z), &a, &b, &c);
    lanes out[3] = {store(a), store(b), store(c)};
    for (int l = 0; l < 4; ++l) {
      const auto &pt = points[first + l];
      uint32_t h = ref_lattice(pt[0], pt[1], pt[2]);
      // At integer coordinates all three weights are 0 and the interpolation returns the first
      // corner unchanged, so exact equality is required. The origin hashes to 0 and gives -1 in
      // every channel.
      EXPECT_EQ(out[0][l], float((h >> 20) & 1023u) * 1.9569471e-3f - 1.0f);
      EXPECT_EQ(out[1][l], float((h >> 10) & 1023u) * 1.9569471e-3f - 1.0f);
      EXPECT_EQ(out[2][l], float(h & 1023u) * 1.9569471e-3f - 1.0f);
    }
  }
}

TEST(ValueNoise, ChannelsStayInRangeAndAreIndependent) {
  std::mt19937 rng(20);
  std::uniform_real_distribution<float> dist(-300.0f, 300.0f);
  float lo[3] = {1, 1, 1}, hi[3] = {-1, -1, -1};
  double sum[3] = {}, cross = 0.0;
  const int groups = 10000;
  for (int n = 0; n < groups; ++n) {
    emb_f32x4 a, b, c;
    emb__wide_value_noise_vec3(_mm_setr_ps(dist(rng), dist(rng), dist(rng), dist(rng)),
                               _mm_setr_ps(dist(rng), dist(rng), dist(rng), dist(rng)),
                               _mm_setr_ps(dist(rng), dist(rng), dist(rng), dist(rng)), &a, &b, &c);
    lanes out[3] = {store(a), store(b), store(c)};
    for (int l = 0; l < 4; ++l) {
      for (int ch = 0; ch < 3; ++ch) {
        float v = out[ch][l];
        ASSERT_GE(v, -1.0f);
        // The limit is the largest corner value, 1023 * 1.9569471e-3 - 1, rounded up a little.
        // Interpolation cannot go beyond its corners except by rounding.
        ASSERT_LE(v, 1.0019572f);
        lo[ch] = std::min(lo[ch], v), hi[ch] = std::max(hi[ch], v);
        sum[ch] += v;
      }
      // Sums the products of the first two channels. Both have a mean near 0, so the average
      // product is near 0 unless they are correlated; equal channels would give their mean square
      // instead.
      cross += double(out[0][l]) * out[1][l];
    }
  }
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_LT(lo[ch], -0.7f);
    EXPECT_GT(hi[ch], 0.7f);
    EXPECT_NEAR(sum[ch] / (4.0 * groups), 0.0, 0.02);
  }
  EXPECT_NEAR(cross / (4.0 * groups), 0.0, 0.02);  // a and b are not the same channel
}

// The smoothstep weights are continuous: each channel's slope along a unit
// direction is at most 1.5 x (value span 2.002) per axis, times sqrt(3).
TEST(ValueNoise, IsContinuousAcrossCellBoundaries) {
  const float slope = 1.5f * 2.002f * std::sqrt(3.0f);
  const float step = 1e-3f;
  lanes ox = {0.3f, -2.2f, 7.9f, -11.4f}, oy = {1.1f, 3.3f, -5.5f, 0.05f}, oz = {-0.7f, 2.6f, 4.4f, -9.9f};
  // Each lane's direction has length 1, for example 0.48^2 + 0.6^2 + 0.64^2 = 1, and some have a
  // zero component so that the walk follows a coordinate plane.
  lanes dx = {0.6f, -0.48f, 0.8f, 0.0f}, dy = {0.8f, 0.6f, 0.0f, -0.6f}, dz = {0.0f, 0.64f, -0.6f, 0.8f};
  auto at = [&](int s, lanes out[3]) {
    lanes x, y, z;
    for (int l = 0; l < 4; ++l) {
      x[l] = ox[l] + dx[l] * step * float(s);
      y[l] = oy[l] + dy[l] * step * float(s);
      z[l] = oz[l] + dz[l] * step * float(s);
    }
    emb_f32x4 a, b, c;
    emb__wide_value_noise_vec3(load(x), load(y), load(z), &a, &b, &c);
    out[0] = store(a), out[1] = store(b), out[2] = store(c);
  };
  lanes prev[3], cur[3];
  at(0, prev);
  float worst = 0.0f;
  for (int s = 1; s <= 8000; ++s) {
    // Fills cur for all three channels before anything is compared; prev is replaced only after
    // the comparison, so each difference spans exactly one step.
    at(s, cur);
    for (int ch = 0; ch < 3; ++ch)
      for (int l = 0; l < 4; ++l) worst = std::max(worst, std::fabs(cur[ch][l] - prev[ch][l]));
    std::copy(cur, cur + 3, prev);
  }
  // The bound is about 5.2 * 0.001 = 0.0052 per step, with 1e-5 for rounding; the next check
  // rejects a field that never changes.
  EXPECT_LT(worst, slope * step + 1e-5f);
  EXPECT_GT(worst, 0.0f);
}

}  // namespace
