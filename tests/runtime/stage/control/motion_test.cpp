// Particle motion: every four-lane piece against a scalar form of its
// formula on random inputs, the whole update against a scalar reference,
// exact drag, newborn particles, the spawn impulse and the set-up steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/math/lanes.h"
#include "runtime/stage/control/lane_bank.h"
#include "runtime/stage/tick_fixture.h"
#include "stage/control/control_internal.h"

namespace {

// Reads the hash bits as a signed integer and scales them to the span from -1 to 1: hash bits
// 0x40000000 give 2^30 / 2^32 * 2 = 0.5, and 0x80000000 gives -1. Both scale factors are powers of
// two, so the only rounding is in the integer to float conversion, which is what lets the lane
// form be compared for exact equality.
float ScalarSignedUnit(uint32_t uid, uint32_t salt) {
  return float(int32_t(ref_finalise(uid ^ salt))) / 4294967296.0f * 2.0f;
}
// Decodes one 10-bit field. 0 gives -1, 511 gives 0 and 1022 gives 1; the spare code 1023 lands
// slightly above 1. The scale is applied before the subtraction, and the exact comparisons depend
// on that order of rounding.
float ScalarUnpack(uint32_t packed, uint32_t shift) {
  return float((packed >> shift) & 0x3FF) * (2.0f / 1022.0f) - 1.0f;
}

// Element 0 is the lowest lane, so the index matches the array a vector was loaded from. The
// aligned store needs the 16-byte alignment of the buffer.
std::vector<float> Lanes(__m128 v) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return {f[0], f[1], f[2], f[3]};
}

using Bank = LaneTestBank;

// A graph in its two-node easing form.
emb_graph TwoNodeGraph(float start, float end, float c1, float c2) {
  emb_graph g;
  // Only four values are filled in below. The zeroing gives the oscillator values, flags and
  // easing type a defined state, so a caller adds just what its case needs.
  std::memset(static_cast<void *>(&g), 0, sizeof(g));
  g.lanes[embGraphLane_start_value] = _mm_set1_ps(start);
  g.lanes[embGraphLane_end_value] = _mm_set1_ps(end);
  g.lanes[embGraphLane_first_control] = _mm_set1_ps(c1);
  g.lanes[embGraphLane_second_control] = _mm_set1_ps(c2);
  return g;
}

}  // namespace

// ---------------------------------------------------------------------------
// Four-lane pieces against their scalar formulas

TEST(MotionLanes, HashSignedUnitAndDirectionMatchScalarForms) {
  // The fixed seed draws the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    alignas(16) uint32_t in[4];
    for (uint32_t &v : in) v = rng();
    const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i *>(in));
    alignas(16) uint32_t hashed[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(hashed), emb__lane_hash(x));
    // The salt is XORed into the input before hashing, so the scalar form must be given the same
    // salt to agree.
    const std::vector<float> s = Lanes(emb__lane_signed_unit(x, 0x9E3779B9u));
    __m128 dx, dy, dz;
    emb__unpack_direction(x, &dx, &dy, &dz);
    const auto lx = Lanes(dx), ly = Lanes(dy), lz = Lanes(dz);
    for (int l = 0; l < 4; ++l) {
      ASSERT_EQ(hashed[l], ref_finalise(in[l]));
      ASSERT_EQ(s[l], ScalarSignedUnit(in[l], 0x9E3779B9u));
      ASSERT_GE(s[l], -1.0f);
      ASSERT_LT(s[l], 1.0f);
      // The fields sit at bit 20 for x, 10 for y and 0 for z. Random words leave bits 30 and 31
      // set at times, so this also checks that they do not leak into x.
      ASSERT_EQ(lx[l], ScalarUnpack(in[l], 20));
      ASSERT_EQ(ly[l], ScalarUnpack(in[l], 10));
      ASSERT_EQ(lz[l], ScalarUnpack(in[l], 0));
    }
  }
}

TEST(MotionLanes, DirectionFieldEnds) {
  __m128 x, y, z;
  // One word covers three distinct codes: x = 511 is the zero point, y = 1023 is the code past 1
  // (1023 * 2 / 1022 - 1 = 1.00196) and z = 0 is the lower end, exact because nothing is rounded
  // there.
  emb__unpack_direction(_mm_set1_epi32(int32_t(511u << 20 | 1023u << 10 | 0u)), &x, &y, &z);
  EXPECT_NEAR(Lanes(x)[0], 0.0f, 1e-6f);
  EXPECT_NEAR(Lanes(y)[0], 1.00196f, 1e-5f);
  EXPECT_EQ(Lanes(z)[0], -1.0f);
}

TEST(MotionLanes, OscillationFollowsSineOverManyTurns) {
  std::mt19937 rng(3);
  // 60 radians is about nine and a half turns each way, so the range reduction is exercised well
  // beyond the first period and for both signs.
  std::uniform_real_distribution<float> angle(-60.0f, 60.0f);
  for (int i = 0; i < 2000; ++i) {
    const float a = angle(rng);
    const float got = Lanes(emb__lane_oscillation(_mm_set1_ps(a)))[0];
    // cos(pi/2 - a) = sin(a); the polynomial is good to about 1e-5, the
    // range reduction in single precision loses a little more far out.
    ASSERT_NEAR(got, std::sin(double(a)), 2e-4) << a;
  }
}

TEST(MotionLanes, GraphValueMatchesScalarFormula) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f), w(-3.0f, 3.0f);
  for (int round = 0; round < 200; ++round) {
    const float S = w(rng), E = w(rng), C1 = w(rng), C2 = w(rng);
    emb_graph g = TwoNodeGraph(S, E, C1, C2);
    const float freq = w(rng), amp = w(rng), ox = w(rng), oy = w(rng);
    // These are set after TwoNodeGraph, which leaves the oscillator at zero. In the modes without
    // oscillation they stay non-zero, so a value that wrongly used them would show up.
    g.lanes[embGraphLane_oscillator_frequency] = _mm_set1_ps(freq);
    g.lanes[embGraphLane_oscillator_amplitude] = _mm_set1_ps(amp);
    g.lanes[embGraphLane_oscillator_offset_x] = _mm_set1_ps(ox);
    g.lanes[embGraphLane_oscillator_offset_y] = _mm_set1_ps(oy);
    alignas(16) float x[4] = {u(rng), u(rng), u(rng), u(rng)};
    for (int mode = 0; mode < 4; ++mode) {
      // Bit 0 of mode picks the Bezier curve and bit 1 the oscillator, so 0 to 3 covers the four
      // combinations on the same inputs.
      const bool bezier = mode & 1, osc = mode & 2;
      const auto got = Lanes(emb__motion_graph_value(&g, emb__ease_smooth_step_wide, bezier, osc, _mm_load_ps(x)));
      for (int l = 0; l < 4; ++l) {
        // Smooth step is applied to the input first, and both the curve and the oscillator then
        // work on the eased value e. For x = 0.25, e = 2.5 * 0.0625 = 0.15625.
        const double e = (3.0 - 2.0 * x[l]) * x[l] * x[l];
        // The Bezier form weighs S, C1, C2 and E by the cubic Bernstein polynomials, so e = 0
        // gives S and e = 1 gives E, as in the straight blend.
        double v =
            bezier ? std::pow(1 - e, 3) * S + 3 * (1 - e) * (1 - e) * e * C1 + 3 * (1 - e) * e * e * C2 + e * e * e * E
                   : S + (E - S) * e;
        // The oscillator multiplies the curve value instead of adding to it. The frequency counts
        // full turns per unit of e, and the factor is centred on 0.5 + oy: with amp = 0 and oy =
        // 0.5 the value is unchanged.
        if (osc) v *= std::sin((e + ox) * freq * 6.28318548) * amp + 0.5 + oy;
        // The tolerance grows with the value because the sine error is multiplied by both the
        // amplitude and the curve value, and the phase can reach (1 + 3) * 3 = 12 turns.
        ASSERT_NEAR(got[l], v, 2e-3 * (1.0 + std::fabs(v))) << "mode " << mode << " lane " << l;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The whole update against a scalar reference

class MotionUpdate : public ::testing::Test {
 protected:
  Bank bank;
  emb_control_context ctx;
  emb_motion_setup setup;
  emb_graph velocity = TwoNodeGraph(1.0f, 1.0f, 0.0f, 0.0f);
  emb_graph weight = TwoNodeGraph(0.0f, 0.0f, 0.0f, 0.0f);

  // Runs before each test, and tests that loop call it again to drop the flags and drag terms of
  // the previous case. It resets neither the bank nor the two graphs, so a loop must refill what
  // it changed there.
  void SetUp() override {
    std::memset(static_cast<void *>(&ctx), 0, sizeof(ctx));
    std::memset(static_cast<void *>(&setup), 0, sizeof(setup));
    ctx.streams = &bank.streams;
    ctx.capacity = 16;
    ctx.group_begin = 0;
    // Four groups of four lanes cover the 16 slots of the bank.
    ctx.group_count = 4;
    ctx.tick_ms = 1000.0f / 60.0f;
    ctx.tick_seconds = ctx.tick_ms * 0.001f;
    // setup points at the fixture's own graphs, so a test may assign to velocity or weight after
    // this and the update sees the new values without the pointers being set again.
    setup.velocity_graph = &velocity;
    setup.velocity_easing = emb__ease_linear_wide;
    setup.weight_graph = &weight;
    setup.weight_easing = emb__ease_linear_wide;
    setup.velocity_adjuster = _mm_set1_ps(1.0f);
    setup.overall_scale = _mm_set1_ps(1.0f);
  }
  // Fills in the exact solution terms for drag rate k over one tick: factor 1 - exp(-k * dt) and
  // integral factor / k. Call it after SetUp, since it reads the tick length and SetUp would erase
  // its results. The variation flag is only ever added here, so going back to no variation also
  // needs a SetUp.
  void Drag(float k, float variation) {
    const float dt = ctx.tick_ms * 0.001f;
    // At zero drag factor / k would be 0 / 0, so its limit dt is used.
    auto terms = [dt](float kk, float *f, float *i) {
      if (kk > 0)
        *f = 1 - std::exp(-kk * dt), *i = *f / kk;
      else
        *f = 0, *i = dt;
    };
    float f, i;
    terms(k, &f, &i);
    setup.drag_factor = _mm_set1_ps(f);
    setup.drag_integral = _mm_set1_ps(i);
    if (variation > 0) {
      float f2, i2;
      terms(k + variation, &f2, &i2);
      // The terms are stored as differences from those at k, so a particle's own drag is a blend:
      // base + u * delta, with u from 0 to 1.
      setup.drag_factor_delta = _mm_set1_ps(f2 - f);
      setup.drag_integral_delta = _mm_set1_ps(i2 - i);
      setup.flags |= embMotion_drag_variation;
    }
  }
  // Writes the starting state of one slot. Positions and velocities are reached by adding 0, 1 or
  // 2 to the x stream, which relies on the y and z streams following it. The path position stream
  // is not written, so a test that samples by path must fill it itself.
  void Particle(uint32_t i, float age, float life, uint32_t direction, float speed, float weight_value,
                const float pos[3], const float vel[3], uint32_t uid) {
    bank.U(embParticleStream_uid)[i] = uid;
    bank.F(embParticleStream_age)[i] = age;
    bank.F(embParticleStream_life_fraction)[i] = life;
    bank.U(embParticleStream_direction)[i] = direction;
    bank.F(embParticleStream_velocity_scale)[i] = speed;
    bank.F(embParticleStream_weight)[i] = weight_value;
    for (int c = 0; c < 3; ++c) {
      bank.F(embParticleStream_position_x + c)[i] = pos[c];
      bank.F(embParticleStream_velocity_x + c)[i] = vel[c];
    }
  }
};

TEST_F(MotionUpdate, EveryLaneMatchesScalarReferenceOnRandomInputs) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0.0f, 1.0f), w(-10.0f, 10.0f);
  for (int round = 0; round < 40; ++round) {
    // Without this reset the variation and impulse flags of an earlier round would stay set, while
    // the reference below assumes they are off.
    SetUp();
    // The different periods mix the cases: drag is zero on every third round, variation is drawn
    // on odd rounds and the impulse is on at rounds 1, 5, 9 and so on. Round 9 thus has zero base
    // drag, a variation and an impulse together.
    const float k = round % 3 == 0 ? 0.0f : u(rng) * 5.0f;
    const float kv = round % 2 ? u(rng) * 3.0f : 0.0f;
    Drag(k, kv);
    const bool impulse = round % 4 == 1;
    if (impulse) {
      setup.flags |= embMotion_spawn_impulse;
      setup.spawn_impulse = _mm_set1_ps(5.0f);
      setup.spawn_impulse_variation = _mm_set1_ps(2.0f);
    }
    const float vs = w(rng), ve = w(rng), ws = w(rng), we = w(rng);
    velocity = TwoNodeGraph(vs, ve, 0, 0);
    weight = TwoNodeGraph(ws, we, 0, 0);
    const float adjuster = u(rng) * 2.0f, scale = u(rng) * 2.0f;
    setup.velocity_adjuster = _mm_set1_ps(adjuster);
    setup.overall_scale = _mm_set1_ps(scale);
    // The update writes position and velocity in place, so the starting values are kept here for
    // the reference.
    struct Ref {
      float p[3], v[3];
    } before[16];
    for (uint32_t i = 0; i < 16; ++i) {
      // Every fifth slot is a newborn. The other ages run up to two ticks, so some particles have
      // lived for only part of the tick and others for all of it.
      const float age = i % 5 == 0 ? 0.0f : u(rng) * 2.0f * ctx.tick_ms;
      for (int c = 0; c < 3; ++c) before[i].p[c] = w(rng), before[i].v[c] = w(rng);
      Particle(i, age, u(rng), rng(), u(rng) * 3, u(rng) * 3, before[i].p, before[i].v, rng());
    }
    emb__update_particles_position(&ctx, &setup, embPositionUpdate_general);
    for (uint32_t i = 0; i < 16; ++i) {
      // These inputs are read back after the update, so the reference depends on the update
      // leaving the age, life fraction, direction, scale, weight and uid streams as they were.
      const float age = bank.F(embParticleStream_age)[i], x = bank.F(embParticleStream_life_fraction)[i];
      const uint32_t dir = bank.U(embParticleStream_direction)[i], uid = bank.U(embParticleStream_uid)[i];
      const double d[3] = {ScalarUnpack(dir, 20), ScalarUnpack(dir, 10), ScalarUnpack(dir, 0)};
      const double speed = (vs + (ve - vs) * x) * bank.F(embParticleStream_velocity_scale)[i];
      const double weight_value = (ws + (we - ws) * x) * bank.F(embParticleStream_weight)[i];
      double v[3] = {before[i].v[0], before[i].v[1], before[i].v[2]};
      if (impulse && age == 0.0f) {
        // The impulse replaces the velocity instead of adding to it. The uid's signed unit spreads
        // the amount from 5 - 2 = 3 to 5 + 2 = 7 along the particle's direction, under a different
        // salt from the drag draw.
        const double amount = ScalarSignedUnit(uid, 0x2545F491u) * 2.0 + 5.0;
        for (int c = 0; c < 3; ++c) v[c] = amount * d[c];
      }
      // The share of the tick the particle has been alive: an age of half a tick gives 0.5,
      // anything past a full tick gives 1, and a newborn gives 0.
      const double p = std::min(double(age) / ctx.tick_ms, 1.0);
      const double dt = ctx.tick_ms * 0.001;
      double F = k > 0 ? 1 - std::exp(-k * dt) : 0, I = k > 0 ? F / k : dt;
      if (kv > 0) {
        const double k2 = k + kv, f2 = 1 - std::exp(-k2 * dt), i2 = f2 / k2;
        // Maps the signed unit to 0 to 1 and blends between the terms at k and at k + kv. An
        // exponential of the particle's own drag rate would not give quite the same numbers.
        const double uu = ScalarSignedUnit(uid, 0x9E3779B9u) * 0.5 + 0.5;
        F += uu * (f2 - F);
        I += uu * (i2 - I);
      }
      F *= p;
      I *= p;
      for (int c = 0; c < 3; ++c) {
        // Weight pulls along negative y only; the other axes feel just the speed along the
        // direction.
        const double a = speed * d[c] - (c == 1 ? weight_value : 0.0);
        const double nv = (1 - F) * v[c] + I * a;
        // The step uses the velocity after drag and acceleration, not the old one. The scale and
        // adjuster affect the position alone.
        const double np = before[i].p[c] + scale * adjuster * dt * nv * p;
        ASSERT_NEAR(bank.F(embParticleStream_velocity_x + c)[i], nv, 1e-4 * (1 + std::fabs(nv)))
            << "round " << round << " particle " << i;
        ASSERT_NEAR(bank.F(embParticleStream_position_x + c)[i], np, 1e-4 * (1 + std::fabs(np)))
            << "round " << round << " particle " << i;
      }
    }
  }
}

// Speed and weight graphs that start and end at one value are not evaluated
// for a group whose inputs keep every easing finite: the moved particles are
// bit for bit those of the evaluation. Groups 2 and 3 repeat groups 0 and 1
// with a NaN input in their last lane, which makes the whole group evaluate,
// and their first three lanes are the reference.
TEST_F(MotionUpdate, ConstantGraphsMoveParticlesBitForBitAsEvaluated) {
  const uint32_t easings[] = {embEasingType_constant,        embEasingType_linear,       embEasingType_in_cubic,
                              embEasingType_out_cubic,       embEasingType_in_out_cubic, embEasingType_smooth_step,
                              embEasingType_out_in_quadratic};
  // Negative zero, a denormal, infinity and NaN are where skipping arithmetic that looks neutral
  // could change the result bits.
  const float values[] = {0.0f, -0.0f, 1.5f, -2.0f, 1.0e-40f, INFINITY, NAN};
  // Some inputs lie outside 0 to 1, so the easings are also tried where they extrapolate.
  const float inputs[8] = {0.0f, 0.5f, 1.0f, 0.25f, 1.7f, -0.3f, 1048576.0f, 0.75f};
  for (uint32_t easing : easings) {
    for (float value : values) {
      SCOPED_TRACE(testing::Message() << "easing " << easing << " value " << value);
      SetUp();
      Drag(2.0f, 0.0f);
      velocity = TwoNodeGraph(value, value, value, value);
      weight = TwoNodeGraph(value, value, value, value);
      setup.velocity_easing = setup.weight_easing = emb__get_easing_function(easing);
      for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t twin = i % 8;
        const float pos[3] = {float(twin), -1.0f, 2.0f}, vel[3] = {0.5f, float(twin) * 0.25f, -1.0f};
        // Slots 11 and 15, the last lanes of groups 2 and 3, get the NaN. In every other respect
        // slot i + 8 has the same state as slot i.
        const float x = i >= 8 && i % 4 == 3 ? NAN : inputs[twin];
        Particle(i, 5.0f + float(twin), x, 0x12345678u * (twin + 1), 1.25f, 0.75f, pos, vel, twin);
      }
      emb__update_particles_position(&ctx, &setup, embPositionUpdate_general);
      for (uint32_t i = 0; i < 8; ++i) {
        // Slots 3 and 7 have twins with a NaN input, so there is no reference for them.
        if (i % 4 == 3) continue;
        for (uint32_t stream :
             {embParticleStream_position_x, embParticleStream_position_y, embParticleStream_position_z,
              embParticleStream_velocity_x, embParticleStream_velocity_y, embParticleStream_velocity_z}) {
          const float got = bank.F(stream)[i], want = bank.F(stream)[i + 8];
          // Comparing bytes tells -0 from 0 and accepts identical NaNs, neither of which == would
          // do.
          EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
              << "particle " << i << " stream " << stream << ": " << got << " for " << want;
        }
      }
      // The NaN inputs themselves are evaluated: every easing but the
      // constant one passes NaN on.
      if (easing != embEasingType_constant) {
        EXPECT_TRUE(std::isnan(bank.F(embParticleStream_velocity_x)[11]));
        EXPECT_TRUE(std::isnan(bank.F(embParticleStream_velocity_y)[15]));
      }
    }
  }
}

// Checks the closed solution of dv/dt = a - k * v with the full tick lived. For k = 20, v = 0 and
// speed 9, exp(-1/3) is 0.7165, so x becomes 9 * 0.2835 / 20 = 0.1276. The y axis has no
// acceleration and shows pure decay.
TEST_F(MotionUpdate, DragIsTheExactSolutionOverAWholeTick) {
  const struct { float k, v, speed; } cases[] = {{0.5f, 3.0f, 2.0f}, {4.0f, -7.0f, 1.0f}, {20.0f, 0.0f, 9.0f}};
  for (const auto &c : cases) {
    SetUp();
    Drag(c.k, 0.0f);
    const float pos[3] = {0, 0, 0}, vel[3] = {c.v, c.v, c.v};
    // Direction (1, 0, 0): x field 1022 gives 1, the others 511 give 0.
    const uint32_t dir = 1022u << 20 | 511u << 10 | 511u;
    for (uint32_t i = 0; i < 16; ++i) Particle(i, ctx.tick_ms, 0.5f, dir, c.speed, 0.0f, pos, vel, i);
    emb__update_particles_position(&ctx, &setup, embPositionUpdate_general);
    const double dt = ctx.tick_ms * 0.001, e = std::exp(-double(c.k) * dt);
    const double expect_x = c.v * e + c.speed * (1 - e) / c.k, expect_y = c.v * e;
    for (uint32_t i = 0; i < 16; ++i) {
      EXPECT_NEAR(bank.F(embParticleStream_velocity_x)[i], expect_x, 1e-6) << c.k;
      EXPECT_NEAR(bank.F(embParticleStream_velocity_y)[i], expect_y, 1e-6) << c.k;
    }
  }
}

TEST_F(MotionUpdate, NewbornParticleDoesNotMoveAndWithoutDragVelocityOnlyGrows) {
  Drag(0.0f, 0.0f);
  const float pos[3] = {1, 2, 3}, vel[3] = {4, 5, 6};
  const uint32_t up = 511u << 20 | 1022u << 10 | 511u;
  // Groups 0 and 1 are newborn, and groups 2 and 3 have lived a full tick. Newborns are compared
  // exactly because each of their terms is multiplied by zero.
  for (uint32_t i = 0; i < 16; ++i) Particle(i, i < 8 ? 0.0f : ctx.tick_ms, 0.0f, up, 2.0f, 0.0f, pos, vel, i);
  emb__update_particles_position(&ctx, &setup, embPositionUpdate_general);
  const double dt = ctx.tick_ms * 0.001;
  for (uint32_t i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) {
      if (i < 8) {
        EXPECT_EQ(bank.F(embParticleStream_position_x + c)[i], pos[c]);
        EXPECT_EQ(bank.F(embParticleStream_velocity_x + c)[i], vel[c]);
      } else {
        // Without drag the integral is dt, so only y gains speed: 5 + 2 / 60 = 5.0333.
        const double nv = vel[c] + (c == 1 ? 2.0 * dt : 0.0);
        EXPECT_NEAR(bank.F(embParticleStream_velocity_x + c)[i], nv, 1e-5);
        EXPECT_NEAR(bank.F(embParticleStream_position_x + c)[i], pos[c] + dt * nv, 1e-5);
      }
    }
  }
}

TEST_F(MotionUpdate, SpawnImpulseReplacesTheVelocityOfNewbornsOnly) {
  Drag(0.0f, 0.0f);
  setup.flags |= embMotion_spawn_impulse;
  setup.spawn_impulse = _mm_set1_ps(5.0f);
  velocity = TwoNodeGraph(0.0f, 0.0f, 0, 0);
  const float pos[3] = {0, 0, 0}, vel[3] = {1, 1, 1};
  const uint32_t dir = 1022u << 20 | 511u << 10 | 511u;
  // Newborns alternate with older particles, so each group has to choose lane by lane. The impulse
  // variation is still zero, so the differing uids cannot change the amount of 5.
  for (uint32_t i = 0; i < 16; ++i) Particle(i, i % 2 ? ctx.tick_ms : 0.0f, 0, dir, 0, 0, pos, vel, i * 77);
  emb__update_particles_position(&ctx, &setup, embPositionUpdate_general);
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(bank.F(embParticleStream_velocity_x)[i], i % 2 ? 1.0f : 5.0f);
    EXPECT_FLOAT_EQ(bank.F(embParticleStream_velocity_y)[i], i % 2 ? 1.0f : 0.0f);
  }
}

TEST_F(MotionUpdate, PathSampledVariantReadsPathPositionAndAdjusterZeroStopsMovement) {
  Drag(0.0f, 0.0f);
  velocity = TwoNodeGraph(0.0f, 10.0f, 0, 0);
  setup.path_nodes = _mm_set1_ps(4.0f);  // six nodes
  setup.velocity_adjuster = _mm_set1_ps(0.0f);
  const float pos[3] = {1, 1, 1}, vel[3] = {0, 0, 0};
  const uint32_t dir = 1022u << 20 | 511u << 10 | 511u;
  for (uint32_t i = 0; i < 16; ++i) {
    // The life fraction is 0, where this graph gives 0. Any velocity gained must therefore come
    // from the path position.
    Particle(i, ctx.tick_ms, 0.0f, dir, 1.0f, 0.0f, pos, vel, i);
    bank.F(embParticleStream_path_position)[i] = float(i % 5);
  }
  emb__update_particles_position(&ctx, &setup, embPositionUpdate_path_sampled);
  const double dt = ctx.tick_ms * 0.001;
  for (uint32_t i = 0; i < 16; ++i) {
    // The graph input is the path position over path_nodes: position 2 gives 2 / 4 = 0.5, a graph
    // value of 5 and a velocity of 5 / 60 = 0.0833. The zero adjuster stops the movement but not
    // this gain.
    EXPECT_NEAR(bank.F(embParticleStream_velocity_x)[i], 10.0 * (i % 5) / 4.0 * dt, 1e-5);
    EXPECT_EQ(bank.F(embParticleStream_position_x)[i], 1.0f) << "the adjuster at 0 keeps particles in place";
  }
}

// ---------------------------------------------------------------------------
// Set-up from the emitter's records

class MotionSetup : public TickTest {};

TEST_F(MotionSetup, DragImpulseAndGraphFlagsFromTheEmitter) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("Setup");
  emb_effect_descriptor *e = effect->children[0];
  const uint32_t set = e->core.graph_set_index;
  emb_emitter_properties properties = {};
  // The expected values below use this number directly as the rate k in exp(-k * dt), not as a
  // half-life. With the variation of 1 the far end is k = 3.
  properties.drag_half_life = 2.0f;
  properties.drag_variation = 1.0f;
  properties.spawn_impulse = 5.0f;
  emb_emitter_instance emitter;
  std::memset(static_cast<void *>(&emitter), 0, sizeof(emitter));
  emb_control_job job = {};
  job.properties = &properties;
  job.overall_scale = 2.0f;
  emb_control_context ctx = {};
  ctx.job = &job;
  ctx.stage = stage;
  ctx.emitter = &emitter;
  ctx.graph_set = &library->graph_sets[set];
  // tick_seconds stays at 0 in this context, so the expected dt of 0.05 has to come from tick_ms.
  ctx.tick_ms = 50.0f;
  emb_graph *vg = Graph(set, embEmitterGraph_overtime_velocity);
  vg->easing_type = 1;
  vg->flags = embGraphFlag_bezier | embGraphFlag_oscillator;
  vg->oscillator_amplitude = 1.0f;
  vg->oscillator_frequency = 0.0f;  // no oscillation without a frequency

  const struct {
    uint32_t state;
    bool impulse;
  } cases[] = {{0, false}, {embEmitterSim_single, true}};
  for (const auto &c : cases) {
    emitter.state_flags = c.state;
    // A zeroed setup for each case keeps the impulse flag of one from showing in the other.
    emb_motion_setup setup = {};
    emb__setup_velocity_motion(&ctx, &setup);
    // Comparing pointers shows that the setup refers to the library's graph and does not hold a
    // copy.
    EXPECT_EQ(setup.velocity_graph, vg);
    EXPECT_EQ(setup.flags & (embMotion_velocity_bezier | embMotion_velocity_oscillator), embMotion_velocity_bezier);
    EXPECT_NE(setup.flags & embMotion_drag_variation, 0u);
    EXPECT_EQ((setup.flags & embMotion_spawn_impulse) != 0, c.impulse);
    // Here f is 0.0952 and f2 is 0.1393. The factor grows with drag but the integral shrinks, from
    // 0.0476 to 0.0464, so the integral delta is negative.
    const double dt = 0.05, f = 1 - std::exp(-2.0 * dt), f2 = 1 - std::exp(-3.0 * dt);
    // Each term is read from a different lane, as the setup must give all four the same value.
    EXPECT_NEAR(Lanes(setup.drag_factor)[2], f, 1e-6);
    EXPECT_NEAR(Lanes(setup.drag_integral)[1], f / 2.0, 1e-6);
    EXPECT_NEAR(Lanes(setup.drag_factor_delta)[0], f2 - f, 1e-6);
    EXPECT_NEAR(Lanes(setup.drag_integral_delta)[3], f2 / 3.0 - f / 2.0, 1e-6);
  }

  // ctx.job points at properties, so these changes reach the next setup call without rebuilding
  // the job.
  properties.drag_half_life = 0.0f;
  properties.drag_variation = 0.0f;
  emb_motion_setup setup = {};
  emb__setup_velocity_motion(&ctx, &setup);
  EXPECT_EQ(Lanes(setup.drag_factor)[0], 0.0f);
  EXPECT_FLOAT_EQ(Lanes(setup.drag_integral)[0], 0.05f) << "without drag the integral is dt";
  EXPECT_EQ(setup.flags & embMotion_drag_variation, 0u);

  emb_graph *wg = Graph(set, embEmitterGraph_overtime_weight);
  wg->easing_type = 0;  // Constant: neither Bezier nor oscillation
  wg->flags = embGraphFlag_bezier | embGraphFlag_oscillator;
  // The weight and scale steps add to the setup already filled by the velocity step; each one
  // covers its own fields.
  emb__setup_weight_motion(&ctx, &setup);
  EXPECT_EQ(setup.weight_graph, wg);
  EXPECT_EQ(setup.flags & (embMotion_weight_bezier | embMotion_weight_oscillator), 0u);

  Constant(set, embEmitterGraph_overtime_velocity_adjuster, 0.25f);
  emb__setup_motion_scales(&ctx, &setup);
  EXPECT_FLOAT_EQ(Lanes(setup.velocity_adjuster)[0], 0.25f);
  EXPECT_FLOAT_EQ(Lanes(setup.overall_scale)[3], 2.0f);
}
