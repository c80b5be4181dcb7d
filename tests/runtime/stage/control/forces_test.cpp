// Particle forces: every four-lane kernel (vortex with wobble, attract,
// shockwave, the four noise algorithms in their plain and per-location
// forms, the speed bias) against a scalar form of its formula on random
// inputs; the force set-up of an emitter on a stage (wind, global noise,
// skipped forces, shockwave ending, the first noise force, the speed bias);
// forces per user spawn location; and a tick that moves particles by a wind.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>

#include "runtime/math/lanes.h"
#include "runtime/stage/control/lane_bank.h"
#include "runtime/stage/tick_fixture.h"
#include "stage/control/control_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

using Lanes4 = std::array<float, 4>;
// Copies the four lanes out in order, with an unaligned store because the array has no 16-byte
// alignment promise.
Lanes4 L(__m128 v) {
  Lanes4 out;
  _mm_storeu_ps(out.data(), v);
  return out;
}
// Meant for values broadcast to every lane, where one lane stands for all four.
float Lane0(__m128 v) { return L(v)[0]; }

// Maps 32 bits to [-1, 1) without hashing them first, so callers pass a finalised hash. 0x40000000
// gives 0.5.
double SignedUnit(uint32_t h) { return double(int32_t(h)) / 4294967296.0 * 2.0; }

// The reference formulas are worked out in double, so that the tolerance is spent on the float
// kernels and not on the expected values.
struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(V3 a) { return std::sqrt(Dot(a, a)); }

using TestBank = LaneTestBank;

// A two-node graph in easing form with linear easing.
struct Curve {
  // The defaults make a flat curve of 1, which leaves whatever it multiplies unchanged.
  float S = 1, E = 1, C1 = 1, C2 = 1;
  bool bezier = false;
  // The bezier form uses all four values. The linear form ignores both controls: from 1 to 3 at e
  // = 0.25 it gives 1.5.
  double At(double e) const {
    if (bezier)
      return std::pow(1 - e, 3) * S + 3 * (1 - e) * (1 - e) * e * C1 + 3 * (1 - e) * e * e * C2 + e * e * e * E;
    return S + (E - S) * e;
  }
  // The falloff form: 0 outside [0, 1).
  double Profile(double q) const { return q >= 0 && q < 1 ? At(std::min(q, 1.0)) : 0.0; }
  // Broadcasts the curve to all lanes. The bezier choice is not stored in the graph: a test has to
  // set embForceLane_bezier on the record as well, or kernel and formula would use different
  // curves.
  emb_graph Graph() const {
    emb_graph g;
    std::memset(static_cast<void *>(&g), 0, sizeof(g));
    g.lanes[embGraphLane_start_value] = _mm_set1_ps(S);
    g.lanes[embGraphLane_end_value] = _mm_set1_ps(E);
    g.lanes[embGraphLane_first_control] = _mm_set1_ps(C1);
    g.lanes[embGraphLane_second_control] = _mm_set1_ps(C2);
    g.easing_type = 1;
    return g;
  }
};

void Set3(__m128 out[3], V3 v) {
  out[0] = _mm_set1_ps(float(v.x));
  out[1] = _mm_set1_ps(float(v.y));
  out[2] = _mm_set1_ps(float(v.z));
}
// Gathers one particle's vector from three registers that hold x, y and z for four particles.
V3 LaneOf(const __m128 v[3], int l) { return {L(v[0])[l], L(v[1])[l], L(v[2])[l]}; }

// The tolerance is absolute for small vectors and relative for large ones: 2e-4 with an expected
// length of 9 allows 2e-3 per component. A failed assertion leaves this helper, not the loop that
// called it.
void ExpectNear(V3 got, V3 want, double tolerance, const char *what, int lane) {
  const double scale = 1.0 + Length(want);
  ASSERT_NEAR(got.x, want.x, tolerance * scale) << what << " lane " << lane;
  ASSERT_NEAR(got.y, want.y, tolerance * scale) << what << " lane " << lane;
  ASSERT_NEAR(got.z, want.z, tolerance * scale) << what << " lane " << lane;
}

// Each test seeds its own generator with a constant, so a failing round comes back on the next
// run.
class Random {
 public:
  explicit Random(uint32_t seed) : rng_(seed) {}
  float U(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  V3 Vec(float r) { return {U(-r, r), U(-r, r), U(-r, r)}; }
  // Draws again while the vector is shorter than 0.1, which keeps the division well conditioned.
  V3 Unit() {
    V3 v = Vec(1);
    while (Length(v) < 0.1) v = Vec(1);
    return v * (1.0 / Length(v));
  }
  uint32_t Bits() { return rng_(); }

 private:
  std::mt19937 rng_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Radial kernels against their formulas

TEST(ForceLanes, RadialKernelsMatchScalarFormulas) {
  // One random record is given to three kernels at once and each lane is compared with the formula
  // in double precision.
  Random r(17);
  for (int round = 0; round < 300; ++round) {
    Curve curve;
    curve.S = r.U(0, 2), curve.E = r.U(0, 2), curve.C1 = r.U(0, 2), curve.C2 = r.U(0, 2);
    // Odd rounds use bezier curves and even rounds linear ones.
    curve.bezier = round % 2;
    const emb_graph graph = curve.Graph();
    const V3 axis = r.Unit();
    // A cross product with the axis is square to it; normalised, it makes the first reference. The
    // second, axis x ref1, then has unit length without further work.
    V3 ref1 = Cross(axis, r.Unit());
    ref1 = ref1 * (1.0 / Length(ref1));
    const V3 ref2 = Cross(axis, ref1);
    const V3 centre = r.Vec(3);
    const double strength = r.U(-4, 4), inverse_radius = 1.0 / r.U(0.5, 6), ring = r.U(0, 5);
    const double radial = r.U(-1, 1), axial = r.U(-1, 1);
    // Covers lobe counts 1 to 8 in turn.
    const uint32_t lobes = 1 + round % 8;
    double A[3], B[3];
    for (int j = 0; j < 3; ++j) A[j] = r.U(-0.5, 0.5), B[j] = r.U(-0.5, 0.5);

    emb_force_lanes record;
    std::memset(static_cast<void *>(&record), 0, sizeof(record));
    Set3(record.axis, axis);
    Set3(record.centre, centre);
    Set3(record.reference[0], ref1);
    Set3(record.reference[1], ref2);
    record.strength = _mm_set1_ps(float(strength));
    record.inverse_radius = _mm_set1_ps(float(inverse_radius));
    record.value1 = _mm_set1_ps(float(radial));
    record.value2 = _mm_set1_ps(float(axial));
    record.profile = &graph;
    record.profile_easing = emb__ease_linear_wide;
    // Wobble is on in two rounds out of three and bezier in every second one, so six rounds go
    // through all four combinations.
    record.flags =
        (curve.bezier ? uint32_t(embForceLane_bezier) : 0u) | (round % 3 ? uint32_t(embForceLane_fluctuation) : 0u);
    record.octaves.count = lobes;
    __m128 cosines[3], sines[3];
    for (int j = 0; j < 3; ++j) cosines[j] = _mm_set1_ps(float(A[j])), sines[j] = _mm_set1_ps(float(B[j]));

    alignas(16) float px[4], py[4], pz[4];
    for (int l = 0; l < 4; ++l) {
      // Offsets of up to 7 per axis against radii of 0.5 to 6 put some particles inside the
      // falloff and others beyond it.
      const V3 p = centre + r.Vec(7);
      px[l] = float(p.x), py[l] = float(p.y), pz[l] = float(p.z);
    }
    const __m128 p[3] = {_mm_load_ps(px), _mm_load_ps(py), _mm_load_ps(pz)};
    __m128 vortex[3] = {}, attract[3] = {}, shock[3] = {};
    // Zeroed so that the values read back are the force of one kernel and nothing else.
    for (int i = 0; i < 3; ++i) vortex[i] = attract[i] = shock[i] = _mm_setzero_ps();
    emb__vortex_force_lanes(&record, p, cosines, sines, vortex);
    emb__attract_force_lanes(&record, p, attract);
    // The ring radius is passed in as an argument, because it differs between particles when each
    // follows its own location.
    emb__shockwave_force_lanes(&record, p, _mm_set1_ps(float(ring)), shock);

    for (int l = 0; l < 4; ++l) {
      // Uses the positions after rounding to float, the same ones the kernel saw, so that rounding
      // the input does not count as an error.
      const V3 pos = {px[l], py[l], pz[l]};
      // Vortex: swirl round the axis, radial and axial parts, wobble.
      V3 d = pos - centre;
      // Taking off the part along the axis leaves the offset from the axis line, so a vortex falls
      // off as a cylinder and not as a sphere.
      d = d - axis * Dot(d, axis);
      // The floor keeps the division finite for a particle on the axis.
      const double dist = std::sqrt(std::max(Dot(d, d), 1e-12));
      const V3 u = d * (1.0 / dist);
      // Distance over radius runs along the profile: 1 unit out with radius 4 reads it at 0.25,
      // and from the radius outwards the result is 0.
      double m = curve.Profile(dist * inverse_radius) * strength;
      if (record.flags & embForceLane_fluctuation) {
        // The particle's angle round the axis, measured from the first reference towards the
        // second.
        const double a = std::atan2(Dot(u, ref2), Dot(u, ref1));
        double factor = 1.0;
        // The wobble scales the force by 1 plus three harmonics of the angle. With 3 lobes they
        // repeat 3, 4 and 5 times round the axis.
        for (int j = 0; j < 3; ++j) factor += A[j] * std::cos((lobes + j) * a) + B[j] * std::sin((lobes + j) * a);
        m *= factor;
      }
      // The swirl runs along axis x u, at right angles to both; value1 weights the push away from
      // the axis and value2 the push along it.
      const V3 want_vortex = (Cross(axis, u) + u * radial + axis * axial) * m;
      ExpectNear(LaneOf(vortex, l), want_vortex, 2e-4, "vortex", l);

      // Attract: along d, by the profile, times the distance.
      const V3 e = pos - centre;
      const double de = Length(e);
      // The unit direction times the distance is the offset itself, so the pull grows with
      // distance and falls to nothing at the centre, before the profile is applied.
      const V3 want_attract = e * (1.0 / de) * (curve.Profile(de * inverse_radius) * strength * de);
      ExpectNear(LaneOf(attract, l), want_attract, 2e-4, "attract", l);

      // Shockwave: a ring of the given radius and thickness.
      const V3 want_shock = e * (1.0 / de) * (curve.Profile((ring - de) * inverse_radius) * strength);
      ExpectNear(LaneOf(shock, l), want_shock, 2e-4, "shockwave", l);
    }
  }
}

TEST(ForceLanes, ShockwaveAndVortexAtTheirCentreStayFinite) {
  emb_force_lanes record;
  // The record has no profile, easing or fluctuation flag, so the kernels also run here without a
  // falloff curve.
  std::memset(static_cast<void *>(&record), 0, sizeof(record));
  record.axis[1] = _mm_set1_ps(1.0f);
  record.strength = _mm_set1_ps(2.0f);
  record.inverse_radius = _mm_set1_ps(1.0f);
  // The particles sit exactly on the centre, where every distance is zero and a plain
  // normalisation would divide by zero.
  const __m128 p[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  __m128 f[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  emb__shockwave_force_lanes(&record, p, _mm_set1_ps(0.5f), f);
  // The same array is passed as wave input and as output. Without the fluctuation flag the waves
  // should not matter.
  emb__vortex_force_lanes(&record, p, f, f, f);
  for (int i = 0; i < 3; ++i)
    for (float v : L(f[i])) EXPECT_TRUE(std::isfinite(v));
}

// For a particle moving along x with force (1, 1, 0), a bias of 1 leaves (1, 0, 0), the part along
// the velocity, and a bias of -1 leaves (0, 1, 0), the part across it.
TEST(ForceLanes, SpeedBiasKeepsThePartAlongTheVelocity) {
  Random r(5);
  for (int round = 0; round < 200; ++round) {
    emb_force_job job;
    std::memset(static_cast<void *>(&job), 0, sizeof(job));
    const double b0 = r.U(-1, 1);
    // The first value scales down the whole force and acts for a positive bias; the second adds
    // the part along the velocity back, or takes it off when negative.
    job.speed_bias[0] = _mm_set1_ps(float(-std::max(b0, 0.0)));
    job.speed_bias[1] = _mm_set1_ps(float(b0));
    // Every tenth round the particle stands still, the case in which there is no direction to
    // keep.
    const V3 v = round % 10 == 0 ? V3{0, 0, 0} : r.Vec(5);
    const V3 f0 = r.Vec(5);
    __m128 vl[3], f[3];
    Set3(vl, v);
    Set3(f, f0);
    emb__noise_speed_bias_lanes(&job, vl, f);
    // The floor leaves u as zero for a particle at rest.
    const double l2 = std::max(Dot(v, v), 1e-8);
    const V3 u = v * (1.0 / std::sqrt(l2));
    // This is 1 for a moving particle and 0 for one at rest. It multiplies both bias terms, so a
    // particle at rest keeps its force unchanged.
    const double u2 = Dot(u, u);
    const V3 want = f0 * (1 - std::max(b0, 0.0) * u2) + u * (b0 * u2 * Dot(u, f0));
    ExpectNear(LaneOf(f, 0), want, 1e-5, "speed bias", 0);
  }
}

// ---------------------------------------------------------------------------
// Noise kernels against their formulas

class NoiseKernels : public ::testing::Test {
 protected:
  TestBank bank;
  emb_control_context ctx;
  emb_motion_setup setup;
  emb_force_lanes record;
  Curve turbulence, resolution, randomness, profile;
  // Kept as members because the force job and the record hold pointers to these graphs, which have
  // to outlive the call that fills them.
  emb_graph turbulence_graph, resolution_graph, randomness_graph, profile_graph;
  Random r{23};

  void SetUp() override {
    std::memset(static_cast<void *>(&ctx), 0, sizeof(ctx));
    std::memset(static_cast<void *>(&setup), 0, sizeof(setup));
    std::memset(static_cast<void *>(&record), 0, sizeof(record));
    ctx.streams = &bank.streams;
    // Sixteen particles make four groups of four lanes; the tests run group 0.
    ctx.capacity = 16;
    ctx.group_count = 4;
  }
  // Draws a new set of curves, force values and particles for one round and can be called again
  // and again on the same setup. It returns no values: Want reads the same fields back to work out
  // the expected force.
  void Randomise(bool falloff, bool bias) {
    turbulence = {r.U(0.5, 2), r.U(0.5, 2), 1, 1, false};
    resolution = {r.U(0.5, 3), r.U(0.5, 3), 1, 1, false};
    randomness = {r.U(0.5, 2), r.U(0.5, 2), 1, 1, false};
    // The falloff is the one bezier curve here, and it stays at 0.2 or above, so a particle inside
    // the radius has a force to compare.
    profile = {r.U(0.2, 1), r.U(0.2, 1), r.U(0.2, 1), r.U(0.2, 1), true};
    turbulence_graph = turbulence.Graph(), resolution_graph = resolution.Graph();
    randomness_graph = randomness.Graph(), profile_graph = profile.Graph();
    emb_force_job &job = setup.forces;
    job.turbulence = &turbulence_graph, job.turbulence_easing = emb__ease_linear_wide;
    job.resolution = &resolution_graph, job.resolution_easing = emb__ease_linear_wide;
    job.randomness = &randomness_graph, job.randomness_easing = emb__ease_linear_wide;
    job.scale = _mm_set1_ps(r.U(0.5, 2));
    job.randomness_variation = _mm_set1_ps(r.U(0.2, 2));
    // Cleared on every call, otherwise the speed bias of an earlier round would stay on.
    setup.flags = 0;
    if (bias) {
      const float b0 = r.U(-1, 1);
      job.speed_bias[0] = _mm_set1_ps(-std::max(b0, 0.0f));
      job.speed_bias[1] = _mm_set1_ps(b0);
      setup.flags |= embMotion_speed_bias;
    }
    record.strength = _mm_set1_ps(r.U(-3, 3));
    record.flags = 0;
    if (falloff) {
      record.flags = embForceLane_falloff | embForceLane_bezier;
      record.profile = &profile_graph;
      record.profile_easing = emb__ease_linear_wide;
      Set3(record.centre, r.Vec(2));
      // The record stores the inverse of the radius, here a radius between 2 and 8.
      record.inverse_radius = _mm_set1_ps(1.0f / r.U(2, 8));
    }
    alignas(16) float in[4], pos[3][4], vel[3][4];
    for (int l = 0; l < 4; ++l) {
      in[l] = r.U(0, 1);
      bank.U(embParticleStream_uid)[l] = r.Bits();
      bank.F(embParticleStream_age)[l] = r.U(0, 3000);
      bank.F(embParticleStream_noise_resolution)[l] = r.U(0.1f, 2);
      for (int c = 0; c < 3; ++c) {
        // Relies on the three offset streams following one another in the order x, y, z.
        bank.F(embParticleStream_noise_offset_x + c)[l] = r.U(-5, 5);
        pos[c][l] = r.U(-6, 6);
        vel[c][l] = r.U(-3, 3);
      }
    }
    setup.input = _mm_load_ps(in);
    for (int c = 0; c < 3; ++c) setup.position[c] = _mm_load_ps(pos[c]), setup.velocity[c] = _mm_load_ps(vel[c]);
  }

  double Strength() const { return Lane0(record.strength); }
  // Without the falloff flag the force has the same strength everywhere. With it, the distance
  // from the centre over the radius is looked up in the profile, which is 0 from the radius
  // outwards.
  double Falloff(V3 p) const {
    if (!(record.flags & embForceLane_falloff)) return 1.0;
    const V3 c = LaneOf(record.centre, 0);
    return profile.Profile(Length(p - c) * Lane0(record.inverse_radius));
  }
  // Applied last, after falloff and normalising. It reads the bias from the second value, because
  // the first has lost the sign of a negative bias.
  V3 Bias(int l, V3 f) const {
    if (!(setup.flags & embMotion_speed_bias)) return f;
    const double b0 = Lane0(setup.forces.speed_bias[1]);
    const V3 v = LaneOf(setup.velocity, l);
    const V3 u = v * (1.0 / std::sqrt(std::max(Dot(v, v), 1e-8)));
    const double u2 = Dot(u, u);
    return f * (1 - std::max(b0, 0.0) * u2) + u * (b0 * u2 * Dot(u, f));
  }
  // Sample point and T x strength of the coherent noises.
  V3 Point(int l, double *x_out, double *strength_out) {
    const double x = L(setup.input)[l];
    const double k = Lane0(setup.forces.scale);
    // The particle's own resolution, the curve at its input and the overall scale multiply into
    // one divisor.
    const double res = bank.F(embParticleStream_noise_resolution)[l] * resolution.At(x) * k;
    const V3 p = LaneOf(setup.position, l);
    *x_out = x;
    *strength_out = turbulence.At(x) * Strength() * Falloff(p);
    // The position is divided by the resolution while the offset is multiplied by the scale. With
    // particle resolution 1, curve 2 and scale 0.5 the divisor is 1, so position 3 and offset 4
    // give 3 + 2 = 5.
    return {p.x / res + k * bank.F(embParticleStream_noise_offset_x)[l],
            p.y / res + k * bank.F(embParticleStream_noise_offset_y)[l],
            p.z / res + k * bank.F(embParticleStream_noise_offset_z)[l]};
  }
  // Calls the library's own noise, so these tests check where the noise is sampled and how it is
  // combined, not the noise values themselves.
  static double Simplex(V3 p) {
    return Lane0(emb__wide_simplex_noise(_mm_set1_ps(float(p.x)), _mm_set1_ps(float(p.y)), _mm_set1_ps(float(p.z))));
  }
  static V3 Gradient(V3 p) {
    __m128 a, b, c;
    emb__wide_simplex_noise_vec3(_mm_set1_ps(float(p.x)), _mm_set1_ps(float(p.y)), _mm_set1_ps(float(p.z)), &a, &b, &c);
    return {Lane0(a), Lane0(b), Lane0(c)};
  }
  static V3 Value(V3 p) {
    __m128 a, b, c;
    emb__wide_value_noise_vec3(_mm_set1_ps(float(p.x)), _mm_set1_ps(float(p.y)), _mm_set1_ps(float(p.z)), &a, &b, &c);
    return {Lane0(a), Lane0(b), Lane0(c)};
  }
  // Scales the vector to length s, with the sign of s kept. The floor turns a zero vector into
  // zero instead of NaN.
  static V3 Normalised(V3 v, double s) { return v * (s / std::sqrt(std::max(Dot(v, v), 1e-12))); }

  // Works out the force that one lane should receive, before the starting value the test puts in
  // the output.
  V3 Want(uint32_t algorithm, int l) {
    double x, s;
    const V3 P = Point(l, &x, &s);
    V3 f{0, 0, 0};
    if (algorithm == embNoiseAlgorithm_simplex) {
      // Three samples of one scalar noise, set apart by about 100 units so that the components do
      // not move together. The curve input x is part of the shift.
      const V3 v = {Simplex(P), Simplex({P.x, P.y + 100 + x, P.z}), Simplex({P.x, P.y, P.z + 100 + x})};
      f = Normalised(v, s);
    } else if (algorithm == embNoiseAlgorithm_curl) {
      // Three separate noise fields, taken from the same function at points shifted along all
      // axes.
      const V3 g1 = Gradient(P), g2 = Gradient(P + V3{100 + x, 100 + x, 100 + x}),
               g3 = Gradient(P + V3{200 + x, 200 + x, 200 + x});
      // The curl of the three fields, built from their gradients. It is not normalised, so unlike
      // the other algorithms its length varies from place to place.
      f = V3{g3.y - g2.z, g1.z - g3.x, g2.x - g1.y} * (s * 30.857);
    } else if (algorithm == embNoiseAlgorithm_value) {
      f = Normalised(Value(P), s);
    } else {
      const uint32_t uid = bank.U(embParticleStream_uid)[l];
      // Moves the signed value to [0, 1), which spreads the particles over 256 steps of the noise
      // at birth.
      const double start = SignedUnit(ref_finalise(uid ^ 0x27D4EB2Fu)) * 0.5 + 0.5;
      // Kept in float on purpose: near a whole number, double could round to another step than the
      // kernel's. Start 0.5 gives 128, and a resolution of 1 at age 3000 adds 0.04.
      const float t = float(float(start) * 256.0f + 1.33333333e-5f * bank.F(embParticleStream_noise_resolution)[l] *
                                                        bank.F(embParticleStream_age)[l]);
      const int32_t i = int32_t(t);
      // Smoothstep blends from one step to the next with zero slope at both ends; e = 0.25 gives
      // 2.5 x 0.0625 = 0.15625.
      const double e = double(t) - i, sm = (3 - 2 * e) * e * e;
      // The later end of this step is the earlier end of the next one, which keeps the force
      // continuous as the particle ages.
      const uint32_t A = ref_finalise(uid ^ uint32_t(i)), B = ref_finalise(uid ^ uint32_t(i + 1));
      const uint32_t salts[3] = {0x1B56C4F9u, 0xB5297A4Du, 0x68E31DA4u};
      double v[3];
      for (int k = 0; k < 3; ++k)
        v[k] = SignedUnit(ref_finalise(A ^ salts[k])) * (1 - sm) + SignedUnit(ref_finalise(B ^ salts[k])) * sm;
      // White noise takes its strength from the randomness curve and variation, where the coherent
      // algorithms use turbulence.
      const double scale = randomness.At(L(setup.input)[l]) * Strength() * Lane0(setup.forces.randomness_variation) *
                           Falloff(LaneOf(setup.position, l));
      f = Normalised({v[0], v[1], v[2]}, scale);
    }
    return Bias(l, f);
  }
};

TEST_F(NoiseKernels, EachAlgorithmMatchesItsFormulaPlainAndPerLocation) {
  for (uint32_t algorithm = 1; algorithm <= 4; ++algorithm) {
    for (int round = 0; round < 60; ++round) {
      // Falloff in every second round and speed bias in every third cover the four combinations
      // within six rounds.
      Randomise(round % 2 == 1, round % 3 == 0);
      for (bool local : {false, true}) {
        emb_noise_kernel kernel = emb__noise_kernel(algorithm, local);
        ASSERT_NE(kernel, nullptr);
        // Without a location store the per-location form is the plain one.
        emb_noise_lanes locations;
        for (int i = 0; i < 3; ++i) locations.local[i] = setup.position[i];
        // All bits set mark every lane as having a live location that has reached its delay.
        locations.live = locations.reached = _mm_castsi128_ps(_mm_set1_epi32(-1));
        // Nonzero starting values show that the kernel adds to the force; an overwrite would lose
        // the 1, 2 and 3.
        __m128 f[3] = {_mm_set1_ps(1.0f), _mm_set1_ps(2.0f), _mm_set1_ps(3.0f)};
        kernel(&ctx, &setup, &record, 0, &locations, f);
        for (int l = 0; l < 4; ++l) {
          const V3 want = Want(algorithm, l) + V3{1, 2, 3};
          ExpectNear(LaneOf(f, l), want, 2e-4, local ? "local" : "plain", l);
        }
      }
    }
  }
  EXPECT_EQ(emb__noise_kernel(0, false), nullptr) << "algorithm None adds nothing";
  EXPECT_EQ(emb__noise_kernel(5, true), nullptr);
}

TEST_F(NoiseKernels, PerLocationFalloffAndDelayMaskTheirLanes) {
  Randomise(true, false);
  record.inverse_radius = _mm_set1_ps(0.1f);  // every lane inside the radius
  setup.flags |= embMotion_location_noise;
  record.flags |= embForceLane_location_delay;
  emb_noise_lanes locations;
  // At the centre the profile returns its start value, at least 0.2, so a zero force can come from
  // the masks but not from the falloff.
  for (int i = 0; i < 3; ++i) locations.local[i] = record.centre[i];  // at the centre in location space
  // Lane 1 loses its location and lane 2, on the next line, its delay. Lanes 0 and 3 pass both
  // masks and have to keep their force.
  locations.live = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, -1));
  locations.reached = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, -1));
  for (uint32_t algorithm = 1; algorithm <= 4; ++algorithm) {
    __m128 f[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    emb__noise_kernel(algorithm, true)(&ctx, &setup, &record, 0, &locations, f);
    for (int l = 0; l < 4; ++l) {
      const double magnitude = Length(LaneOf(f, l));
      if (l == 1 || l == 2)
        EXPECT_EQ(magnitude, 0.0) << "lane " << l << " has no live location or has not reached the delay";
      else
        EXPECT_GT(magnitude, 0.0) << "algorithm " << algorithm << " lane " << l;
    }
  }
}

TEST_F(NoiseKernels, ZeroResolutionGivesNoForceInsteadOfNaN) {
  Randomise(false, false);
  // A curve of zero makes the divisor in Point zero, so the sample point would be infinite or NaN.
  resolution_graph = Curve{0, 0, 0, 0, false}.Graph();
  for (uint32_t algorithm = 2; algorithm <= 4; ++algorithm) {
    __m128 f[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    emb__noise_kernel(algorithm, false)(&ctx, &setup, &record, 0, nullptr, f);
    for (int i = 0; i < 3; ++i)
      for (float v : L(f[i])) EXPECT_EQ(v, 0.0f);
  }
}

// ---------------------------------------------------------------------------
// The set-up on a stage

class ForceSetup : public TickTest {
 protected:
  // The objects below are filled by Make and Setup, which a test calls itself: Make once, then
  // Force for each force, then Setup, and Setup again after any change to the forces.
  emb_stage *stage = nullptr;
  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *descriptor = nullptr;
  emb_emitter_instance *emitter = nullptr;
  uint32_t handle = EMB_NO_INDEX;
  emb_control_job job;
  emb_control_context ctx;
  emb_motion_setup setup;
  TestBank bank;

  void Make(bool locations = false) {
    stage = Seeded();
    effect = Still("Forces");
    if (locations) effect->effect_flags |= embEffectFlag_user_spawn_locations;
    descriptor = effect->children[0];
    handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    emitter = Emitters(stage, handle)[0];
    emitter->control_flags |= 0x20000;
    // At one second of age a delay of 500 ms has passed and one of 1500 ms has not.
    emitter->age = 1000.0;
  }
  // A force of the emitter with a flat profile of 1.
  emb_force &Force(uint32_t kind, uint32_t space = embForceSpace_world) {
    // Appends to the emitter's list, so the order of calls is the order of the forces. The
    // reference returned lets the test change fields afterwards.
    emb_emitter_properties &p = PropertiesOf(descriptor);
    emb_force &force = p.forces[p.force_count++];
    std::memset(static_cast<void *>(&force), 0, sizeof(force));
    force.kind = kind;
    force.space = space;
    force.flags = embForceFlag_enabled;
    force.graph_set = AddGraphSet(library, embGraphSetKind_force, 1, 2);
    emb_graph &graph = library->graph_sets[force.graph_set].graphs[0];
    // Equal start and end values make the falloff flat, so inside the radius the expected force
    // follows from the strength alone.
    graph.lanes[embGraphLane_start_value] = graph.lanes[embGraphLane_end_value] = _mm_set1_ps(1.0f);
    force.strength = 1.0f;
    force.radius = 2.0f;
    return force;
  }
  // Rebuilds the job, context and setup from the current descriptor and emitter, so a test may
  // call it repeatedly and each result stands on its own.
  void Setup(float noise = 1.0f) {
    std::memset(static_cast<void *>(&job), 0, sizeof(job));
    job.stage = stage;
    // The job refers to the emitter by its index in the stage's array, which the pointer
    // difference gives.
    job.emitter = uint32_t(emitter - stage->emitters.data);
    job.properties = &PropertiesOf(descriptor);
    job.spawn_controls = &ControlsOf(descriptor);
    job.overall_scale = 1.0f;
    job.noise = noise;
    job.end = 4;
    ASSERT_TRUE(emb__complete_control_job(&job, &ctx));
    // These overrides have to follow the completion of the job, so that the context reads the
    // test's own particles and just one group of four.
    ctx.streams = &bank.streams;
    ctx.capacity = 16;
    ctx.group_begin = 0;
    ctx.group_count = 1;
    if (cleared_in_place) {
      // A set-up on a used stack: what the control job clears, over bytes
      // that are not zero.
      std::memset(static_cast<void *>(&setup), 0xA5, sizeof(setup));
      // Runs over bytes of 0xA5, so that any field the clearing leaves out and the set-up does not
      // fill keeps a visible wrong value.
      emb__clear_motion_setup(&setup);
    } else {
      std::memset(static_cast<void *>(&setup), 0, sizeof(setup));
    }
    emb__setup_particle_forces(&ctx, &setup);
  }
  bool cleared_in_place = false;
  // Puts all four particles at the point, in the bank streams as well as in the setup, so both
  // sources of the position agree. The result is the total force on the particle for this call and
  // does not build up over calls.
  V3 ForceAt(V3 p, bool per_particle = false) {
    for (int l = 0; l < 4; ++l) {
      bank.F(embParticleStream_position_x)[l] = float(p.x);
      bank.F(embParticleStream_position_y)[l] = float(p.y);
      bank.F(embParticleStream_position_z)[l] = float(p.z);
    }
    Set3(setup.position, p);
    if (per_particle)
      emb__apply_forces(&ctx, &setup, 0);
    else
      emb__apply_simple_forces(&ctx, &setup, 0);
    return LaneOf(setup.force, 0);
  }
};

TEST_F(ForceSetup, WorldWindAddsItsStrengthAlongItsDirection) {
  Make();
  emb_force &wind = Force(embForceKind_wind);
  // Length 2 with strength 3 must give a force of 3, not 6.
  wind.direction[1] = 2.0f;
  wind.strength = 3.0f;
  Setup();
  EXPECT_TRUE(setup.flags & embMotion_has_forces);
  EXPECT_EQ(setup.flags & embMotion_force_bits, 0u) << "a wind acts alike on every particle";
  const V3 f = ForceAt({4, -1, 9});
  EXPECT_FLOAT_EQ(float(f.x), 0.0f);
  EXPECT_FLOAT_EQ(float(f.y), 3.0f);
  EXPECT_FLOAT_EQ(float(f.z), 0.0f);

  // In the effect's space the direction turns with the effect.
  stage->effects[emitter->effect].rotation[0] = std::cos(0.25f * 3.14159265f);  // 90 degrees about z
  stage->effects[emitter->effect].rotation[3] = std::sin(0.25f * 3.14159265f);
  // The set-up turns the direction, so a change of space has no effect until Setup runs again.
  wind.space = embForceSpace_effect;
  Setup();
  const V3 g = ForceAt({0, 0, 0});
  EXPECT_NEAR(Length(g), 3.0, 1e-5);
  // The sign is left open; what counts is that the whole force has moved from y to x.
  EXPECT_NEAR(std::fabs(g.x), 3.0, 1e-5) << "+y turned a quarter turn about z";
}

TEST_F(ForceSetup, GlobalNoiseZeroAndZeroDirectionsAddNothing) {
  Make();
  emb_force &attract = Force(embForceKind_attract);
  attract.strength = 5.0f;
  emb_force &wind = Force(embForceKind_wind);
  wind.direction[0] = 1.0f;
  wind.strength = 5.0f;
  // The global noise multiplies the strength of these forces. The test point is inside the attract
  // radius, so with noise 1 both would act.
  Setup(0.0f);
  const V3 f = ForceAt({1, 0, 0});
  EXPECT_EQ(Length(f), 0.0);

  std::memset(wind.direction, 0, sizeof wind.direction);
  // Disabled so that the missing direction of the wind is the one thing left to test.
  attract.flags = 0;
  Setup(1.0f);
  EXPECT_EQ(Length(ForceAt({1, 0, 0})), 0.0) << "a wind without direction";
}

TEST_F(ForceSetup, SkippedForces) {
  Make();
  emb_force &vortex = Force(embForceKind_vortex);
  Force(embForceKind_attract).graph_set = EMB_NO_INDEX;  // no profile
  Force(embForceKind_attract).radius = 0.0f;  // no reach
  emb_force &late = Force(embForceKind_attract);
  late.delay = 1500.0f;  // not yet
  Setup();
  // Skipped forces take no record, so the kernels never meet a zero axis or a division by a zero
  // radius.
  EXPECT_EQ(setup.forces.total, 0u) << "zero axis, no profile, no reach and a later delay are all skipped";
  EXPECT_FALSE(setup.flags & embMotion_shared_radial);

  vortex.axis[1] = 1.0f;
  late.delay = 500.0f;
  Setup();
  EXPECT_EQ(setup.forces.count[embForceKind_vortex], 1u);
  // Three attracts are in the list but two still lack a profile or a reach, so one is counted.
  EXPECT_EQ(setup.forces.count[embForceKind_attract], 1u);
  EXPECT_TRUE(setup.flags & embMotion_shared_radial);
}

TEST_F(ForceSetup, AttractPullsInsideItsRadiusOnly) {
  Make();
  // The kernel multiplies strength by distance along the outward direction, so a negative strength
  // pulls inwards: -2 at distance 1 gives -2.
  Force(embForceKind_attract).strength = -2.0f;
  Setup();
  const V3 inside = ForceAt({1, 0, 0});
  EXPECT_FLOAT_EQ(float(inside.x), -2.0f) << "towards the centre";
  EXPECT_EQ(Length(ForceAt({3, 0, 0})), 0.0) << "outside the radius";
}

// At 10 units a second the ring reaches the radius of 5 after 500 ms. Exactly 500 still acts and
// 501 does not; with a delay of 100 both limits move to 600 and 601.
TEST_F(ForceSetup, ShockwaveStopsOnceItsRingPassesItsRadius) {
  Make();
  emb_force &shock = Force(embForceKind_shockwave);
  shock.speed = 10.0f;
  shock.radius = 5.0f;
  shock.thickness = 1.0f;
  struct Case {
    double age;
    float delay;
    bool acts;
  };
  for (const Case &c :
       {Case{200, 0, true}, Case{500, 0, true}, Case{501, 0, false}, Case{599, 100, true}, Case{601, 100, false}}) {
    emitter->age = c.age;
    shock.delay = c.delay;
    Setup();
    EXPECT_EQ(setup.forces.count[embForceKind_shockwave], c.acts ? 1u : 0u) << "age " << c.age;
    if (c.acts) {
      const float ring = float((c.age - c.delay) * 10 * 0.001);
      // For a shockwave value1 carries the current ring radius, where a vortex keeps its radial
      // part.
      EXPECT_FLOAT_EQ(Lane0(setup.forces.records[setup.forces.first[embForceKind_shockwave]].value1), ring);
      // On the ring's inner edge the particle is pushed outwards.
      const V3 f = ForceAt({ring - 0.5, 0, 0});
      // The point lies half a thickness inside the ring, where the flat profile gives the full
      // strength of 1.
      EXPECT_GT(f.x, 0.0) << "age " << c.age;
    }
  }
}

TEST_F(ForceSetup, OnlyTheFirstNoiseForceActs) {
  Make();
  emb_force &first = Force(embForceKind_noise);
  first.noise_algorithm = embNoiseAlgorithm_curl;
  first.strength = 2.0f;
  emb_force &second = Force(embForceKind_noise);
  second.noise_algorithm = embNoiseAlgorithm_value;
  // Far above the first strength, so a share of this force in the result could not be missed.
  second.strength = 100.0f;
  Setup();
  ASSERT_EQ(setup.forces.count[embForceKind_noise], 1u);
  const emb_force_lanes &record = setup.forces.records[setup.forces.first[embForceKind_noise]];
  EXPECT_EQ(record.algorithm, uint32_t(embNoiseAlgorithm_curl));
  EXPECT_FLOAT_EQ(Lane0(record.strength), 2.0f);
  EXPECT_NE(setup.forces.turbulence, nullptr);
  EXPECT_NE(setup.forces.resolution, nullptr);
  EXPECT_TRUE(record.flags & embForceLane_falloff) << "radius 2 with a profile";

  // The first Noise force settles the matter even when it adds nothing: the second does not move
  // up in its place.
  first.noise_algorithm = embNoiseAlgorithm_none;
  Setup();
  EXPECT_EQ(setup.forces.count[embForceKind_noise], 0u) << "a first Noise force of None adds nothing";
}

TEST_F(ForceSetup, SpeedBiasIsClampedAndOffAtZero) {
  Make();
  Force(embForceKind_noise).noise_algorithm = embNoiseAlgorithm_simplex;
  emb_emitter_properties &p = PropertiesOf(descriptor);
  struct Case {
    float bias;
    bool on;
    float a, b;
  };
  // The bias is clamped to [-1, 1], then split: 3 becomes 1 and gives -1 and 1, while -2 becomes
  // -1 and gives 0 and -1, since the first value acts for a positive bias alone.
  for (const Case &c :
       {Case{0.0f, false, 0, 0}, Case{3.0f, true, -1, 1}, Case{0.25f, true, -0.25f, 0.25f}, Case{-2.0f, true, 0, -1}}) {
    p.noise_speed_bias = c.bias;
    Setup();
    EXPECT_EQ((setup.flags & embMotion_speed_bias) != 0, c.on) << c.bias;
    if (!c.on) continue;
    EXPECT_FLOAT_EQ(Lane0(setup.forces.speed_bias[0]), c.a) << c.bias;
    EXPECT_FLOAT_EQ(Lane0(setup.forces.speed_bias[1]), c.b) << c.bias;
  }
}

TEST_F(ForceSetup, WhiteNoiseTakesTheMotionRandomnessGraphs) {
  Make();
  Force(embForceKind_noise).noise_algorithm = embNoiseAlgorithm_white_noise;
  // The variation is read from the emitter's graph into the force job, so a constant of 0.75 has
  // to arrive unchanged.
  Constant(descriptor->core.graph_set_index, embEmitterGraph_variation_motion_randomness, 0.75f);
  Setup();
  EXPECT_EQ(setup.forces.randomness,
            &library->graph_sets[descriptor->core.graph_set_index].graphs[embEmitterGraph_overtime_motion_randomness]);
  EXPECT_FLOAT_EQ(Lane0(setup.forces.randomness_variation), 0.75f);
  EXPECT_EQ(setup.forces.turbulence, nullptr);
}

// The control job clears its set-up without the force records, which the
// set-up clears as it takes them: every force kind then acts as on a set-up
// zeroed whole, and the set-up holds the same bytes but for the records it
// never took.
TEST_F(ForceSetup, ASetUpClearedWithoutItsRecordsActsAsAZeroedOne) {
  Make();
  Force(embForceKind_attract).strength = 3.0f;
  emb_force &vortex = Force(embForceKind_vortex);
  vortex.fluctuation = 0.5f;
  vortex.fluctuation_speed = 2.0f;
  vortex.axis[2] = 1.0f;
  Force(embForceKind_shockwave).radius = 4.0f;
  emb_force &wind = Force(embForceKind_wind);
  wind.direction[0] = 1.0f;
  emb_force &noise = Force(embForceKind_noise);
  noise.noise_algorithm = embNoiseAlgorithm_curl;
  PropertiesOf(descriptor).noise_speed_bias = 0.5f;
  struct Result {
    std::vector<uint8_t> setup;
    std::vector<V3> forces;
  };
  // Runs the same forces from either starting state and keeps the bytes that must agree. Records
  // and wave caches past the number taken are left out, because clearing does not touch them.
  auto run = [&](bool in_place) {
    Result r;
    cleared_in_place = in_place;
    Setup();
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&setup);
    const size_t records = size_t(reinterpret_cast<const uint8_t *>(setup.forces.records) - bytes);
    const size_t taken = setup.forces.total * sizeof(emb_force_lanes);
    const size_t caches = size_t(reinterpret_cast<const uint8_t *>(setup.forces.wave_cache) - bytes);
    const size_t cached = setup.forces.total * sizeof(emb_location_wave_cache);
    // Counts on the layout of the job: records first, then the wave caches, then the field first
    // and everything after it.
    const size_t after = size_t(reinterpret_cast<const uint8_t *>(setup.forces.first) - bytes);
    r.setup.assign(bytes, bytes + records + taken);
    r.setup.insert(r.setup.end(), bytes + caches, bytes + caches + cached);
    r.setup.insert(r.setup.end(), bytes + after, bytes + sizeof(setup));
    // Points at different distances from the origin, each tried on the shared and on the
    // per-particle path.
    for (const V3 &p : {V3{1, 0, 0}, V3{-2, 3, 0.5}, V3{0.25, -1, 4}})
      for (bool per_particle : {false, true}) r.forces.push_back(ForceAt(p, per_particle));
    return r;
  };
  const Result zeroed = run(false);
  const Result in_place = run(true);
  EXPECT_GE(setup.forces.total, 3u) << "radial and noise forces take records";
  EXPECT_TRUE(in_place.setup == zeroed.setup);
  ASSERT_EQ(in_place.forces.size(), zeroed.forces.size());
  for (size_t i = 0; i < zeroed.forces.size(); ++i) {
    // Exact equality, since the same arithmetic on the same inputs leaves no room for rounding
    // differences.
    EXPECT_EQ(in_place.forces[i].x, zeroed.forces[i].x) << i;
    EXPECT_EQ(in_place.forces[i].y, zeroed.forces[i].y) << i;
    EXPECT_EQ(in_place.forces[i].z, zeroed.forces[i].z) << i;
  }
}

// ---------------------------------------------------------------------------
// Forces per user spawn location

class LocationForces : public ForceSetup {
 protected:
  emb_spawn_location_store *store = nullptr;
  uint64_t Add(V3 p) {
    const float v[3] = {float(p.x), float(p.y), float(p.z)};
    return emb_AddSpawnLocation(stage, handle, v, 0);
  }
  // Uses this instead of Make because the store exists only for an effect that has the
  // user-location flag when it is added.
  void MakeWithLocations() {
    Make(true);
    store = Instance(stage, handle).store;
    ASSERT_NE(store, nullptr);
  }
  // Writes one link per lane in order. With fewer than four values the remaining lanes keep the
  // link they had.
  void Links(std::initializer_list<uint32_t> links) {
    int l = 0;
    for (uint32_t link : links) bank.U(embParticleStream_location_link)[l++] = link;
  }
};

TEST_F(LocationForces, AttractActsInEachLocationsSpace) {
  MakeWithLocations();
  const uint64_t a = Add({10, 0, 0});
  // A new location takes part once the stage has applied it, so this comes before the set-up that
  // looks for live locations.
  emb__apply_user_spawn_locations(stage, 16.0f);
  Force(embForceKind_attract, embForceSpace_effect).strength = 3.0f;
  Setup();
  ASSERT_TRUE(setup.flags & embMotion_location_radial) << "absolute locations take effect-space forces along";
  EXPECT_EQ(emb__position_variant(&ctx, setup.flags), embPositionUpdate_general_forces);

  // Lane 0 near its live location, lane 1 with a stale handle, lane 2 with
  // an index past the store, lane 3 without a location.
  Links({uint32_t(a), uint32_t(a) ^ (1u << 20), 0x000FFFFEu, 0xFFFFFFFFu});
  // Lane 0 is at 11, one unit from the location at 10, which gives 3 x 1. Lanes 2 and 3 are one
  // unit from the effect's own origin, so a fallback to effect space would show as a force there.
  float px[4] = {11, -9, 1, 1};
  for (int l = 0; l < 4; ++l) {
    bank.F(embParticleStream_position_x)[l] = px[l];
    bank.F(embParticleStream_position_y)[l] = 0.0f;
    bank.F(embParticleStream_position_z)[l] = 0.0f;
  }
  setup.position[0] = _mm_loadu_ps(px);
  setup.position[1] = setup.position[2] = _mm_setzero_ps();
  emb__apply_forces(&ctx, &setup, 0);
  const V3 f0 = LaneOf(setup.force, 0);
  EXPECT_FLOAT_EQ(float(f0.x), 3.0f) << "one unit from its location, inside the radius";
  for (int l = 1; l < 4; ++l) EXPECT_EQ(Length(LaneOf(setup.force, l)), 0.0) << "lane " << l;
}

TEST_F(LocationForces, NoLiveLocationMeansNoPerLocationForce) {
  MakeWithLocations();
  Force(embForceKind_attract, embForceSpace_effect).strength = 3.0f;
  emb_force &shock = Force(embForceKind_shockwave, embForceSpace_effect);
  shock.speed = 10.0f;
  shock.radius = 5.0f;
  shock.thickness = 1.0f;
  Setup();
  EXPECT_EQ(setup.forces.count[embForceKind_shockwave], 0u) << "a shockwave with no live location is dropped";
  // Slots that could exist but hold no live location, and one particle without a link.
  Links({0, 1, 2, 0xFFFFFFFFu});
  const V3 f = ForceAt({1, 0, 0}, true);
  EXPECT_EQ(Length(f), 0.0);
}

TEST_F(LocationForces, DelayedWindWaitsForEachLocation) {
  MakeWithLocations();
  const uint64_t young = Add({0, 0, 0});
  emb__apply_user_spawn_locations(stage, 16.0f);
  const uint64_t old = Add({0, 0, 0});
  emb__apply_user_spawn_locations(stage, 16.0f);
  // The ages are set by hand on either side of the 500 ms delay. The low 20 bits of the handle
  // give the slot.
  store->runtime[uint32_t(young) & 0xFFFFF].age = 100.0;
  store->runtime[uint32_t(old) & 0xFFFFF].age = 900.0;
  emb_force &wind = Force(embForceKind_wind, embForceSpace_effect);
  wind.direction[1] = 1.0f;
  wind.strength = 2.0f;
  wind.delay = 500.0f;
  Setup();
  ASSERT_TRUE(setup.flags & embMotion_location_delays);
  Links({uint32_t(young), uint32_t(old), 0xFFFFFFFFu, uint32_t(young)});
  // The position plays no part for a wind; it is set so that the kernel does not read leftovers.
  Set3(setup.position, {0, 0, 0});
  emb__apply_forces(&ctx, &setup, 0);
  const Lanes4 y = L(setup.force[1]);
  EXPECT_EQ(y[0], 0.0f) << "its location is younger than the delay";
  EXPECT_EQ(y[1], 2.0f);
  EXPECT_EQ(y[2], 2.0f) << "a particle without location is not held back";
  EXPECT_EQ(y[3], 0.0f);

  // Once every location has passed the delay the wind is shared again.
  store->runtime[uint32_t(young) & 0xFFFFF].age = 800.0;
  Setup();
  EXPECT_FALSE(setup.flags & embMotion_location_delays);
  // With no location left to wait for, the wind goes back into the constant force that all
  // particles share.
  EXPECT_FLOAT_EQ(Lane0(setup.constant_force[1]), 2.0f);
}

// ---------------------------------------------------------------------------
// Through the tick

TEST_F(ForceSetup, TickAcceleratesParticlesAlongTheWind) {
  Make();
  emb_force &wind = Force(embForceKind_wind);
  wind.direction[1] = 1.0f;
  wind.strength = 30.0f;
  descriptor->control_flags |= 0x20000;
  emitter->control_flags |= 0x20000;
  // A long life without variation keeps the particles alive through every tick of the test.
  Constant(descriptor->core.graph_set_index, embEmitterGraph_base_life, 5000.0f);
  Constant(descriptor->core.graph_set_index, embEmitterGraph_variation_life, 0.0f);
  for (int i = 0; i < 3; ++i) emb_UpdateStage(stage, 1000.0 / 60.0);
  // The update has to be completed before the bank is read, since its work may still be running
  // until then.
  emb_CompleteStageUpdate(stage);
  const emb_soa_buffer &b = Bank(stage, emitter);
  ASSERT_GT(b.count, 0u);
  const emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, emitter->bank);
  // Particles that have lived a whole tick take the whole tick's push.
  float *age = static_cast<float *>(streams->stream[embParticleStream_age]);
  float *vy = static_cast<float *>(streams->stream[embParticleStream_velocity_y]);
  for (uint32_t i = 0; i < b.count; ++i) {
    // The bank is a ring: with start 14 and capacity 16, particle 3 is in slot 1. The age of 1000
    // ms makes each particle older than one tick.
    age[(b.start + i) % b.capacity] = 1000.0f;
    // From rest, the velocity after the next tick is the push of that one tick.
    vy[(b.start + i) % b.capacity] = 0.0f;
  }
  // Saved now because b refers to the live buffer, whose count the next tick can change. Particles
  // born in that tick would have had less than a full push.
  const uint32_t live = b.count;
  emb_UpdateStage(stage, 1000.0 / 60.0);
  emb_CompleteStageUpdate(stage);
  for (uint32_t i = 0; i < live; ++i)
    EXPECT_NEAR(vy[(b.start + i) % b.capacity], 30.0f / 60.0f, 1e-4f) << "particle " << i;
}
