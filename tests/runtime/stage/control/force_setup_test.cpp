// Force preparation: the force context, origins and directions in particle
// space, the refusals and ring of a prepared force, the vortex wobble and its
// octave count, delayed forces at user spawn locations, the motion-randomness
// waves and their cache, and emitters turned to face the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "library/queries_internal.h"
#include "runtime/math/lanes.h"
#include "runtime/stage/tick_fixture.h"
#include "stage/control/forces_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

// Finalises the hash, reads its 32 bits as a signed integer and divides by 2^31, which gives [-1,
// 1): 0x40000000 becomes 0.5 and 0x80000000 becomes -1.
double Signed(uint32_t h) { return double(int32_t(ref_finalise(h))) / 2147483648.0; }

// Fills in the wobble fields and leaves the rest zero. With no axis or radius the result suits the
// wave functions; preparing it as a force would be refused.
emb_force Wobbly(uint32_t lobes, float amplitude, float speed, uint32_t seed) {
  emb_force f;
  std::memset(static_cast<void *>(&f), 0, sizeof(f));
  f.kind = embForceKind_vortex;
  f.lobes = lobes;
  f.fluctuation = amplitude;
  f.fluctuation_speed = speed;
  f.seed = seed;
  return f;
}

emb_vec3 Turn(emb_quaternion q, emb_vec3 v) {
  emb_vec3 r;
  emb__rotate_by_quaternion(&r, q, v);
  return r;
}

// The cosine and sine of 45 degrees are both sqrt(0.5), so a unit quaternion with this value in w
// and z is a turn of 90 degrees.
const float kHalf = std::sqrt(0.5f);
const emb_quaternion kQuarterZ = {kHalf, 0.0f, 0.0f, kHalf};  // 90 degrees about z: +x to -y

}  // namespace

// ---------------------------------------------------------------------------
// Wobble

TEST(WaveOctaves, OctaveCountZeroActsAsOneAndIsCappedAtEight) {
  // Pairs of lobe count and expected octave count. Both ends are clamped: 0 is raised to 1, and 9
  // and 20 come down to 8.
  const uint32_t counts[][2] = {{0, 1}, {1, 1}, {5, 5}, {8, 8}, {9, 8}, {20, 8}};
  for (const auto &c : counts) {
    emb_wave_octaves o;
    const emb_force force = Wobbly(c[0], 1.0f, 2.0f, 7);
    emb__init_wave_octaves(&force, 1.0f / 60.0f, &o);
    EXPECT_EQ(o.count, c[1]) << c[0];
    // The clamped count sets the base frequency, not the lobes as given: 20 lobes at speed 2 run
    // at 16, and 0 lobes at 2.
    EXPECT_FLOAT_EQ(o.frequency[0], float(c[1]) * 2.0f) << "the base harmonic runs at n x the speed";
  }
}

// Derives the three harmonics again in double precision from the seed, then checks the wave values
// at several times and that the one-call sampler agrees with the two-step route bit for bit.
TEST(WaveOctaves, HarmonicsAndValuesFollowTheirFormulas) {
  const float period = 1.0f / 60.0f;
  for (uint32_t seed : {0u, 1u, 99u, 0xDEADBEEFu}) {
    const emb_force force = Wobbly(3, 0.8f, 1.5f, seed);
    emb_wave_octaves o;
    emb__init_wave_octaves(&force, period, &o);
    EXPECT_FLOAT_EQ(o.half_period, period / 2);
    const uint32_t s = ref_finalise(seed);
    // The weights sum to 1, so together the harmonics cannot exceed the fluctuation amplitude of
    // 0.8.
    const double weights[3] = {0.5, 0.3, 0.2};
    for (uint32_t k = 0; k < 3; ++k) {
      // Unsigned addition, so a large finalised seed wraps round instead of overflowing.
      // Neighbouring values of k still give unrelated numbers because Signed finalises them again.
      const uint32_t v = k + s;
      // With 3 lobes and speed 1.5 the nominal frequencies are 4.5, 6 and 7.5.
      double f = (k + 3) * 1.5;
      if (k > 0) {
        // Harmonics above the base are detuned by up to 60 percent either way, so the nominal 6
        // lands between 2.4 and 9.6. The base keeps its exact frequency.
        f *= 1 + 0.6 * Signed(v ^ 0x68E31DA4u);
        // A second hash below -0.4 makes the harmonic run backwards; the sign is kept in the
        // frequency, which is why the damping below takes the absolute value.
        if (Signed(v ^ 0x68E31DA5u) < -0.4) f = -f;
      }
      // Half the angle the wave turns through in one tick. Averaging a wave over that tick scales
      // it by sin(y)/y: at 4.5 and 1/60 s, y is about 0.236 and the factor about 0.991. Near y = 0
      // the factor is taken as 1 to avoid 0/0.
      const double y = std::fabs(f) * 3.14159265 * period;
      const double amplitude = weights[k] * 0.8 * (y > 1e-4 ? std::sin(y) / y : 1.0);
      EXPECT_NEAR(o.phase[k], 3.14159265 * Signed(v ^ 0x68E31DA6u), 1e-5) << seed << " " << k;
      EXPECT_NEAR(o.frequency[k], f, 1e-4) << seed << " " << k;
      EXPECT_NEAR(o.amplitude[k], amplitude, 1e-6) << seed << " " << k;
    }
    for (float t : {0.0f, 0.37f, 12.5f}) {
      float values[6], sampled[6];
      emb__wave_octave_values(&o, t, values);
      emb__sample_wave_force(&force, t, period, sampled);
      for (uint32_t k = 0; k < 3; ++k) {
        // The wave is taken at the middle of the tick that ends at t. At t = 0 this gives a
        // negative d for a positive frequency, -0.0375 for 4.5, and the floor on the next line
        // brings it to 0.9625 of a turn.
        const double d = (t - period / 2) * o.frequency[k];
        const double angle = 2 * 3.14159265 * (d - std::floor(d)) + o.phase[k];
        // Slots 0 to 2 hold the cosines and slots 3 to 5 the sines, both already multiplied by the
        // amplitude.
        EXPECT_NEAR(values[k], std::cos(angle) * o.amplitude[k], 1e-4);
        EXPECT_NEAR(values[k + 3], std::sin(angle) * o.amplitude[k], 1e-4);
        // Exact equality is meant here: both routes have to do the same float arithmetic, whereas
        // the formula above is matched within a tolerance.
        EXPECT_EQ(values[k], sampled[k]);
        EXPECT_EQ(values[k + 3], sampled[k + 3]);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Motion-randomness waves

TEST(MotionRandomnessWaves, SineAndCosineOfTheScrolledPhase) {
  emb_motion_randomness_settings settings = {{0.7f, -2.5f, 11.0f}, {0.1f, 0.9f, -3.2f}, {1.0f, 0.5f, 2.0f}, 1};
  // Four different times in the four lanes, one of them negative, so a result that mixes lanes or
  // mishandles the wrap below zero shows up.
  const float times[4] = {0.0f, 0.33f, 4.2f, -7.9f};
  __m128 c[3], s[3];
  // A null cache is allowed and means the waves are computed from the settings.
  emb__motion_randomness_waves(&settings, nullptr, _mm_loadu_ps(times), c, s);
  for (int i = 0; i < 3; ++i) {
    float cl[4], sl[4];
    _mm_storeu_ps(cl, c[i]);
    _mm_storeu_ps(sl, s[i]);
    for (int l = 0; l < 4; ++l) {
      // Adding 0.5 before the floor and taking it off afterwards wraps the phase to [-0.5, 0.5)
      // turns: 1.7 turns become 2.2 - 2 - 0.5 = -0.3.
      const double v = double(times[l]) * settings.frequency[i] + settings.offset[i] + 0.5;
      const double phase = v - std::floor(v) - 0.5;
      // The allowed error grows with the amplitude, since the amplitude multiplies any error in
      // the sine.
      EXPECT_NEAR(sl[l], std::sin(2 * 3.14159265358979 * phase) * settings.amplitude[i],
                  2e-5 * (1 + settings.amplitude[i]))
          << i << " " << l;
      EXPECT_NEAR(cl[l], std::cos(2 * 3.14159265358979 * phase) * settings.amplitude[i],
                  2e-5 * (1 + settings.amplitude[i]))
          << i << " " << l;
    }
  }
}

// The cache is matched by key alone. Time is not part of the match, so waves for a new time need a
// new key.
TEST(MotionRandomnessWaves, AnUnchangedKeyReturnsTheCachedValues) {
  emb_motion_randomness_settings settings = {{1, 2, 3}, {0, 0, 0}, {1, 1, 1}, 42};
  emb_motion_randomness_cache cache;
  // A zeroed cache holds key 0, so the first call with key 42 misses and computes.
  std::memset(static_cast<void *>(&cache), 0, sizeof(cache));
  cache.enabled = 1;
  __m128 c[3], s[3];
  emb__motion_randomness_waves(&settings, &cache, _mm_set1_ps(0.25f), c, s);
  EXPECT_EQ(cache.key, 42u);
  // Mark the stored values: the next call with the same key must give them
  // back exactly, whatever the time.
  for (int i = 0; i < 3; ++i) cache.cosines[i] = _mm_set1_ps(100.0f + i), cache.sines[i] = _mm_set1_ps(-100.0f - i);
  // Time 9 would give other waves if it were computed, so getting the marks back proves that the
  // cache was read.
  emb__motion_randomness_waves(&settings, &cache, _mm_set1_ps(9.0f), c, s);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(_mm_cvtss_f32(c[i]), 100.0f + i);
    EXPECT_EQ(_mm_cvtss_f32(s[i]), -100.0f - i);
  }
  settings.key = 43;
  emb__motion_randomness_waves(&settings, &cache, _mm_set1_ps(0.25f), c, s);
  EXPECT_NEAR(_mm_cvtss_f32(s[0]), 1.0f, 1e-4f) << "a new key computes again (sin of a quarter turn)";
  EXPECT_EQ(cache.key, 43u);
  // Key 44 differs from the stored 43, so an enabled cache would have taken it over.
  cache.enabled = 0;
  settings.key = 44;
  emb__motion_randomness_waves(&settings, &cache, _mm_set1_ps(0.0f), c, s);
  EXPECT_EQ(cache.key, 43u) << "a disabled cache is left alone";
}

// ---------------------------------------------------------------------------
// Preparation on a stage

class ForcePreparation : public TickTest {
 protected:
  emb_stage *stage = nullptr;
  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *descriptor = nullptr;
  emb_emitter_instance *emitter = nullptr;
  emb_effect_instance *instance = nullptr;
  uint32_t handle = EMB_NO_INDEX;
  uint32_t profile = EMB_NO_INDEX;

  // The location flag goes on the descriptor before the effect is added, so that the new instance
  // gets the location store the delayed-force test needs. If adding fails, the fatal assertion
  // here keeps the test body from running.
  void SetUp() override {
    TickTest::SetUp();
    stage = Seeded();
    effect = Still("Prepared");
    effect->effect_flags |= embEffectFlag_user_spawn_locations;
    descriptor = effect->children[0];
    handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    // Both pointers lead into data owned by the stage and are kept for the whole test; no test in
    // this fixture adds another effect after them.
    emitter = Emitters(stage, handle)[0];
    instance = &Instance(stage, handle);
    profile = AddGraphSet(library, embGraphSetKind_force, 1, 2);
  }
  // Gives a force that an attract can use as it stands. A vortex still needs an axis, a shockwave
  // a thickness and a wind a direction before they do anything.
  emb_force Make(uint32_t kind, uint32_t space = embForceSpace_world) {
    emb_force f;
    std::memset(static_cast<void *>(&f), 0, sizeof(f));
    f.kind = kind;
    f.space = space;
    f.flags = embForceFlag_enabled;
    f.graph_set = profile;
    f.strength = 1.0f;
    f.radius = 2.0f;
    return f;
  }
  // A snapshot of the emitter's state at the time of the call; a test that changes the emitter has
  // to ask for a new one.
  emb_force_context Context(float scale = 1.0f) {
    emb_force_context c;
    emb__get_force_setup(stage, emitter, scale, &c);
    return c;
  }
};

TEST_F(ForcePreparation, ContextIsRelativeForRelativeEmitters) {
  stage->tick_ms = 20.0;
  emb_force_context c = Context(3.0f);
  EXPECT_FALSE(c.relative);
  EXPECT_FLOAT_EQ(c.strength_scale, 3.0f);
  EXPECT_FLOAT_EQ(c.tick_seconds, 0.02f);
  EXPECT_EQ(c.effect, instance);

  // Rotation arrays are stored w first, so index 0 is w and index 3 is z.
  emitter->rotation[0] = kHalf, emitter->rotation[3] = kHalf;
  emitter->property_flags |= embPropertyFlag_relative_position;
  c = Context(3.0f);
  EXPECT_TRUE(c.relative);
  // The requested scale of 3 is dropped for a relative emitter, whose particles live in its own
  // unscaled frame.
  EXPECT_FLOAT_EQ(c.strength_scale, 1.0f);
  EXPECT_FLOAT_EQ(c.rotation.z, -kHalf) << "the conjugate of the emitter's rotation";

  // Spawn on Ribbon particles are relative only with the ribbon's frame.
  ControlsOf(descriptor).emission_type = embEmissionType_spawn_on_ribbon;
  // The emitter still has its relative-position flag, but this emission type overrides it until
  // the ribbon state flag is set.
  EXPECT_FALSE(Context().relative);
  emitter->state_flags |= embEmitterState_ribbon_relative;
  EXPECT_TRUE(Context().relative);
}

// Starts from a force that is accepted, so that each refusal below comes from the field left out
// or zeroed there.
TEST_F(ForcePreparation, RefusedForces) {
  const emb_force_context c = Context();
  emb_prepared_force p;
  emb_force f = Make(embForceKind_attract);
  EXPECT_TRUE(emb__prepare_force(&f, &c, 0.0f, false, &p));
  f.radius = 0.0f;
  EXPECT_FALSE(emb__prepare_force(&f, &c, 0.0f, false, &p)) << "no reach";
  // Built afresh so that the zero radius of the case before does not cause this refusal.
  f = Make(embForceKind_attract);
  f.graph_set = EMB_NO_INDEX;
  EXPECT_FALSE(emb__prepare_force(&f, &c, 0.0f, false, &p)) << "no profile";
  f = Make(embForceKind_vortex);
  EXPECT_FALSE(emb__prepare_force(&f, &c, 0.0f, false, &p)) << "a vortex with a zero axis";
  f = Make(embForceKind_shockwave);
  f.radius = 5.0f;
  EXPECT_FALSE(emb__prepare_force(&f, &c, 0.0f, false, &p)) << "a shockwave's reach is its thickness";
}

TEST_F(ForcePreparation, ShockwaveRingGrowsWithTimeUntilItsRadius) {
  emb_force f = Make(embForceKind_shockwave);
  f.speed = 10.0f;
  f.radius = 5.0f;
  f.thickness = 0.5f;
  f.delay = 100.0f;
  const emb_force_context c = Context(2.0f);  // strength scale 2: reach 10
  emb_prepared_force p;
  ASSERT_TRUE(emb__prepare_force(&f, &c, 350.0f, false, &p));
  // 250 ms have passed since the delay, at 10 units a second and scale 2, so the ring stands at 5.
  EXPECT_FLOAT_EQ(p.ring_radius, 250.0f * 10 * 0.001f * 2);
  // A shockwave's reach is its thickness times the scale, 0.5 x 2 = 1, and so is its inverse.
  EXPECT_FLOAT_EQ(p.inverse_reach, 1.0f);
  // At 600 ms the ring is exactly at its limit of 10, which still counts as active.
  EXPECT_TRUE(emb__prepare_force(&f, &c, 600.0f, false, &p));
  EXPECT_FALSE(emb__prepare_force(&f, &c, 601.0f, false, &p)) << "ring 10.02 beyond 2 x 5";

  // Per location the ring is kept as a rate and an offset of location age.
  ASSERT_TRUE(emb__prepare_force(&f, &c, 5000.0f, true, &p));
  // 10 units a second is 0.01 a millisecond, times scale 2. The delay of 100 ms turns into the
  // offset -100 x 0.02 = -2, so age 350 gives 7 - 2 = 5 as above. Stage time 5000 does not end the
  // force here, since each location has its own age.
  EXPECT_FLOAT_EQ(p.ring_speed, 0.02f);
  EXPECT_FLOAT_EQ(p.ring_offset, -2.0f);
  EXPECT_FLOAT_EQ(p.reach, 10.0f);
}

TEST_F(ForcePreparation, OriginsAndDirectionsInParticleSpace) {
  instance->rotation[0] = kQuarterZ.w, instance->rotation[3] = kQuarterZ.z;
  instance->position[0] = 5.0f;
  emb_force f = Make(embForceKind_attract, embForceSpace_effect);
  // At scale 2 this unit origin becomes 2 long, is turned with the effect and is then moved by the
  // effect's 5 along x.
  f.origin[0] = 1.0f;
  float out[3];
  emb__get_force_frame_position(out, &f, instance, emitter, emb_quaternion{1, 0, 0, 0}, false, 2.0f);
  const emb_vec3 turned = Turn(kQuarterZ, {2.0f, 0.0f, 0.0f});
  EXPECT_NEAR(out[0], 5.0f + turned.x, 1e-6f);
  EXPECT_NEAR(out[1], turned.y, 1e-6f);
  // Checks the size without the sign, so the quarter turn is confirmed independently of which way
  // Turn rotates.
  EXPECT_NEAR(std::fabs(out[1]), 2.0f, 1e-6f);

  // Relative: back into the emitter's frame, unscaled, less the handle.
  emitter->position[0] = 1.0f, emitter->position[1] = 1.0f;
  emitter->handle_offset[2] = 0.5f;
  const emb_quaternion inverse = {kHalf, 0.0f, 0.0f, -kHalf};
  emb__get_force_frame_position(out, &f, instance, emitter, inverse, true, 2.0f);
  // The order matters: subtract the emitter's position, turn by the inverse rotation, then divide
  // by the scale.
  const emb_vec3 back = Turn(inverse, {5.0f + turned.x - 1.0f, turned.y - 1.0f, 0.0f});
  EXPECT_NEAR(out[0], back.x / 2, 1e-5f);
  EXPECT_NEAR(out[1], back.y / 2, 1e-5f);
  // The handle offset comes off after the division by the scale; taken off before it, the result
  // would be -0.25.
  EXPECT_NEAR(out[2], -0.5f, 1e-6f);
  emb__get_force_frame_position(out, &f, instance, emitter, inverse, true, 0.0f);
  EXPECT_NEAR(out[0], 0.0f, 1e-6f) << "scale 0 collapses instead of dividing by 0";

  // Wind: a zero direction adds nothing; others add amount along the unit direction.
  emb_force wind = Make(embForceKind_wind, embForceSpace_effect);
  // Starts at 1 so that adding to the vector can be told apart from overwriting it.
  float v[3] = {1.0f, 1.0f, 1.0f};
  const emb_force_context c = Context();
  EXPECT_FALSE(emb__apply_directional_force(&wind, &c, 3.0f, v));
  EXPECT_EQ(v[0], 1.0f);
  // A direction of length 4 with amount 3 has to add 3, not 12: the direction is normalised first.
  wind.direction[0] = 4.0f;
  EXPECT_TRUE(emb__apply_directional_force(&wind, &c, 3.0f, v));
  const emb_vec3 d = Turn(kQuarterZ, {3.0f, 0.0f, 0.0f});
  EXPECT_NEAR(v[0], 1.0f + d.x, 1e-6f);
  EXPECT_NEAR(v[1], 1.0f + d.y, 1e-6f);
}

TEST_F(ForcePreparation, VortexAxisAndWobbleBasis) {
  const emb_force_context c = Context();
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int round = 0; round < 50; ++round) {
    emb_force f = Make(embForceKind_vortex);
    // Rounds 0 and 1 take the axes along +y and -y, where the basis is fixed; later rounds take
    // random axes. The length of 3 also tests the normalising.
    const float axes[3][3] = {{0, 1, 0}, {0, -3, 0}, {u(rng), u(rng), u(rng)}};
    const float *a = axes[round < 2 ? round : 2];
    std::memcpy(f.axis, a, sizeof f.axis);
    f.fluctuation = 0.5f;
    f.lobes = 2;
    f.fluctuation_speed = 1.0f;
    f.delay = 10.0f;
    emb_prepared_force p;
    ASSERT_TRUE(emb__prepare_force(&f, &c, 500.0f, false, &p));
    const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.axis[i], a[i] / n, 1e-5);
    EXPECT_TRUE(p.flags & embPreparedForce_wobble);
    // The first basis vector has to be a unit vector square to the axis, and the second square to
    // both. The wobble measures its angle round the axis against them.
    const float *b0 = p.basis[0], *b1 = p.basis[1];
    EXPECT_NEAR(b0[0] * b0[0] + b0[1] * b0[1] + b0[2] * b0[2], 1.0, 1e-5);
    EXPECT_NEAR(b0[0] * p.axis[0] + b0[1] * p.axis[1] + b0[2] * p.axis[2], 0.0, 1e-5);
    EXPECT_NEAR(b1[0] * p.axis[0] + b1[1] * p.axis[1] + b1[2] * p.axis[2], 0.0, 1e-5);
    EXPECT_NEAR(b1[0] * b0[0] + b1[1] * b0[1] + b1[2] * b0[2], 0.0, 1e-5);
    if (round < 2) {
      EXPECT_NEAR(b0[0], 1.0f, 1e-6f) << "+x for an axis along y";
    }
    float wave[6];
    // The wobble's clock starts when the delay ends: at 500 ms with a delay of 10 ms it is sampled
    // at 0.49 s.
    emb__sample_wave_force(&f, (500.0f - 10.0f) * 0.001f, c.tick_seconds, wave);
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(p.wave[k], wave[k]);
  }
}

TEST_F(ForcePreparation, DelayedForcesAtUserLocations) {
  emb_spawn_location_store *store = instance->store;
  ASSERT_NE(store, nullptr);
  const float origin[3] = {0, 0, 0};
  const uint64_t a = emb_AddSpawnLocation(stage, handle, origin, 0);
  const uint64_t b = emb_AddSpawnLocation(stage, handle, origin, 0);
  emb__apply_user_spawn_locations(stage, 16.0f);
  // The low 20 bits of a location handle are its slot in the store. The lambda returns a
  // reference, so the cases can write ages through it.
  auto age = [&](uint64_t h) -> double & { return store->runtime[uint32_t(h) & 0xFFFFF].age; };

  emb_prepared_force p;
  std::memset(static_cast<void *>(&p), 0, sizeof(p));
  emb_force f = Make(embForceKind_attract);
  // The result is 0 when no location has the force active, 1 when some have and 2 when all have.
  // Without a delay the store is not needed and may be null.
  EXPECT_EQ(emb__force_activity_at_locations(nullptr, &f, &p), 2u) << "no delay: active everywhere";
  f.delay = 500.0f;
  EXPECT_EQ(emb__force_activity_at_locations(nullptr, &f, &p), 0u) << "no locations";
  struct Case {
    double age_a, age_b;
    float spawn_delay, loop;
    uint32_t want;
  };
  // The delay is 500. A spawn delay is taken off the age first, so 650 and 690 less 200 are both
  // too young. A loop length wraps the age: with 1000, 1600 and 1700 count as 600 and 700, while
  // 1400 counts as 400 and leaves one location active.
  const Case cases[] = {
      {600, 700, 0, 0, 2},   {100, 700, 0, 0, 1},      {100, 200, 0, 0, 0},
      {650, 690, 200, 0, 0}, {1600, 1700, 0, 1000, 2}, {1400, 1700, 0, 1000, 1},
  };
  for (const Case &c : cases) {
    age(a) = c.age_a, age(b) = c.age_b;
    p.spawn_delay = c.spawn_delay, p.loop_length = c.loop;
    EXPECT_EQ(emb__force_activity_at_locations(store, &f, &p), c.want) << c.age_a << " " << c.age_b;
  }
  // A shockwave is per location as soon as one ring is on.
  emb_force s = Make(embForceKind_shockwave);
  p.spawn_delay = 0, p.loop_length = 0;
  // The ring is 0.01 x age - 1 and lives between 0 and 5, so a location has an active ring from
  // age 100 to 500. Age 50 gives -0.5, 300 gives 2 and 900 gives 8.
  p.ring_speed = 0.01f, p.ring_offset = -1.0f, p.reach = 5.0f;
  age(a) = 50, age(b) = 50;
  EXPECT_EQ(emb__force_activity_at_locations(store, &s, &p), 0u) << "rings not started";
  age(a) = 300;
  EXPECT_EQ(emb__force_activity_at_locations(store, &s, &p), 1u);
  age(b) = 300;
  EXPECT_EQ(emb__force_activity_at_locations(store, &s, &p), 1u) << "never everywhere";
  age(a) = age(b) = 900;
  EXPECT_EQ(emb__force_activity_at_locations(store, &s, &p), 0u) << "rings past their radius";
}

// ---------------------------------------------------------------------------
// Facing the camera

TEST(DirectionToEuler, EachChoicePointsItsAxisAlongTheDirection) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  // The index in this table is the choice passed to the conversion, so the order of the rows is
  // part of the test.
  const emb_vec3 axes[6] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int round = 0; round < 200; ++round) {
    float d[3] = {u(rng), u(rng), u(rng)};
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Very short vectors are skipped, because dividing by a length near zero would magnify
    // rounding errors.
    if (n < 0.1f) continue;
    for (float &c : d) c /= n;
    for (uint32_t choice = 0; choice < 6; ++choice) {
      float angles[3] = {0.0f, 0.0f, 0.0f};
      emb__direction_to_euler(d, choice, angles);
      emb_quaternion q;
      emb__euler_to_quaternion(&q, angles[0], angles[1], angles[2]);
      const emb_vec3 r = Turn(q, axes[choice]);
      // Two unit vectors with a dot product of 1 point the same way. The roll about the direction
      // is left open.
      ASSERT_NEAR(r.x * d[0] + r.y * d[1] + r.z * d[2], 1.0, 1e-4) << "choice " << choice;
    }
  }
}

TEST_F(ForcePreparation, EmitterTurnsItsUpAxisToTheCamera) {
  instance->rotation[0] = kQuarterZ.w, instance->rotation[3] = kQuarterZ.z;
  instance->position[0] = 1.0f, instance->position[1] = 2.0f;
  emitter->local_offset[0] = 1.0f;
  emitter->base_angles[2] = 0.0f;
  const float camera[3] = {4.0f, -3.0f, 8.0f};
  std::memcpy(stage->camera_position, camera, sizeof camera);
  ASSERT_TRUE(emb__face_emitter_to_camera(stage, emitter));

  // The emitter's world rotation as the emitter update builds it.
  emb_quaternion own, world;
  emb__euler_to_quaternion(&own, emitter->base_angles[0], emitter->base_angles[1], emitter->base_angles[2]);
  // Combines the emitter's own angles with the effect's rotation; the angles alone would point the
  // axis at the camera only if the effect were not turned.
  QuaternionMultiply(own, &world, kQuarterZ);
  const emb_vec3 offset = Turn(kQuarterZ, {1.0f, 0.0f, 0.0f});
  // The emitter stands at the effect's position plus its local offset turned with the effect, so
  // the direction to the camera starts there.
  const double to[3] = {camera[0] - (1.0 + offset.x), camera[1] - (2.0 + offset.y), camera[2] - offset.z};
  const double n = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
  const emb_vec3 up = Turn(world, {0.0f, 1.0f, 0.0f});
  EXPECT_NEAR((up.x * to[0] + up.y * to[1] + up.z * to[2]) / n, 1.0, 1e-4);

  // The camera at the emitter: no direction, angles left alone.
  const float at[3] = {float(1.0 + offset.x), float(2.0 + offset.y), 0.0f};
  std::memcpy(stage->camera_position, at, sizeof at);
  // A recognisable value, so that any write to the angles would show even though the call returns
  // false.
  emitter->base_angles[0] = 0.25f;
  EXPECT_FALSE(emb__face_emitter_to_camera(stage, emitter));
  EXPECT_EQ(emitter->base_angles[0], 0.25f);
}

TEST_F(ForcePreparation, FacingTheCameraKeepsTheStoredRoll) {
  const float camera[3] = {0.0f, 0.0f, 10.0f};
  std::memcpy(stage->camera_position, camera, sizeof camera);
  // The roll is an input here: the other two angles have to be solved with it in place, or the up
  // axis would miss the camera once it is applied.
  emitter->base_angles[2] = 0.4f;
  ASSERT_TRUE(emb__face_emitter_to_camera(stage, emitter));
  EXPECT_EQ(emitter->base_angles[2], 0.4f);
  emb_quaternion own;
  emb__euler_to_quaternion(&own, emitter->base_angles[0], emitter->base_angles[1], 0.4f);
  const emb_vec3 up = Turn(own, {0.0f, 1.0f, 0.0f});
  EXPECT_NEAR(up.z, 1.0, 1e-4) << "still facing the camera with the roll applied";
}
