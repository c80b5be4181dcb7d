// Generated spawn parameters: golden bytes of the location, tweak and
// generated-particle records written from their tables, the hashed random
// numbers against their formulas, determinism, and the spawn block built from
// an emitter (flags, fields, step counts capped at 65535).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/stage/tick_fixture.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"
#include "stage/spawn/spawn_parameters_internal.h"

namespace {

// The record bytes as the tables give them, word by word.
struct Golden {
  // The buffer starts as zeros, so a word that a test leaves unset is an expectation too: the
  // record must hold 0 there.
  std::vector<uint8_t> bytes;
  explicit Golden(size_t n) : bytes(n, 0) {}
  // The setters copy raw bits with memcpy, which needs no alignment. The vector's index is
  // unchecked, so the offset plus the value's size must stay within the n given to the
  // constructor.
  void F(size_t offset, float v) { std::memcpy(&bytes[offset], &v, 4); }
  void U(size_t offset, uint32_t v) { std::memcpy(&bytes[offset], &v, 4); }
  void U64(size_t offset, uint64_t v) { std::memcpy(&bytes[offset], &v, 8); }
};
// Copies the whole object representation, padding included, so two records compare equal only when
// their unused words agree as well.
template <typename T>
std::vector<uint8_t> Bytes(const T &record) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&record);
  return std::vector<uint8_t>(b, b + sizeof(T));
}

// The seed word and channel values, written from their formulas.
uint32_t SeedWord(uint32_t seed, uint32_t i) {
  // The sum wraps modulo 2^32. The steps after it, an xor with a right shift and a multiplication
  // by an odd number, can be undone, so under one seed two different indices cannot give the same
  // word.
  uint32_t e = seed + i;
  e ^= e >> 15;
  e *= 0x85EBCA6Bu;
  e ^= e >> 13;
  e *= 0xC2B2AE35u;
  e ^= e >> 16;
  return e;
}
// Turns a seed word and a channel number into a value from 0 up to but not including 1. The xor of
// c >> 8 with c >> 24 stays below 2^24, which a float holds exactly, so the largest result is
// 16777215 / 16777216.
float Channel(uint32_t e, uint32_t n) {
  const uint32_t k = e ^ (e >> 15) ^ 0xA34Eu;
  uint32_t c = (k ^ n) * 0x85EBCA6Bu;
  c ^= c >> 13;
  c *= 0xC2B2AE35u;
  return float((c >> 8) ^ (c >> 24)) / 16777216.0f;
}
// Mixes like Channel, but with fixed constants in place of a channel number, and reads the final
// 32 bits as signed, so both signs come out: the bits 0x80000000 give -1 and 0x40000000 give 0.5.
float VelocityValue(uint32_t e) {
  uint32_t c = ((e >> 15) ^ 0x4A8Bu ^ e ^ 0x2545F491u) * 0x85EBCA6Bu;
  c ^= c >> 13;
  c *= 0xC2B2AE35u;
  return float(int32_t(c ^ (c >> 16))) / 2147483648.0f;
}

}  // namespace

TEST(SpawnParameterRandom, ChannelsAndVelocityWordFollowTheirFormulas) {
  // The fixed seed gives the same 2000 triples in each run. The remainder by 0x1D is 0 to 28, so
  // the channels run from 0x51A70001 to 0x51A7001D.
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t seed = rng(), index = rng() % 100000, channel = 0x51A70001u + rng() % 0x1D;
    const uint32_t e = emb__particle_seed_word(seed, index);
    ASSERT_EQ(e, SeedWord(seed, index));
    ASSERT_EQ(emb__hashed_value(e, channel), Channel(e, channel));
    const float v = emb__spawn_velocity_value(e);
    ASSERT_EQ(v, VelocityValue(e));
    ASSERT_GE(v, -1.0f);
    ASSERT_LT(v, 1.0f);
  }
}

// ---------------------------------------------------------------------------
// Generated particles

namespace {

// A point emitter's block: world space, no splatter, no spread, no steps.
emb_spawn_parameters PointParameters() {
  emb_spawn_parameters p;
  // Clearing first leaves the flags, variations and angle ranges at 0, so a particle made from
  // this block takes its base values until a test switches a random part on.
  std::memset(&p, 0, sizeof p);
  p.seed = 0x1234567u;
  p.base_direction[1] = 1.0f;
  // Rotations are quaternions with w last. Left at the cleared value they would be zero
  // quaternions, which are no rotation, so both are set to the identity.
  p.emitter_rotation[3] = 1.0f;
  p.emission_rotation[3] = 1.0f;
  p.size[0] = 0.5f;
  p.size[1] = 0.25f;
  p.tick_ms = 16.0f;
  // Stored apart from tick_ms, so a test that changes one has to change the other with it.
  p.inverse_tick_ms = 1.0f / 16.0f;
  p.offset_scale = 1.0f;
  p.multiplier = 1.5f;
  p.base_life = 1000.0f;
  p.base_spin[0] = 0.125f;
  p.velocity[0] = 2.0f;
  p.start_frame = 3.0f;
  p.frame_count = 1.0f;
  p.emission_type = embEmissionType_point;
  p.direction_mode = 3;
  return p;
}

}  // namespace

TEST(GeneratedParticle, GoldenBytesOfAPointSpawnAtALocation) {
  const emb_spawn_parameters p = PointParameters();
  emb_spawn_location_record location;
  std::memset(&location, 0, sizeof location);
  location.handle = 3u << 20 | 7u;
  // Particle index 12 less the running count 10 is place 2 in the run. 2 / 4 of the 16 ms tick
  // gives the age of 8 and the blend factor of 0.5 expected below.
  location.running = 10;
  location.count = 4;
  location.minus_one = -1;
  location.position[0] = 1.0f, location.position[1] = 2.0f, location.position[2] = 3.0f;
  location.rotation = emb_identity_packed_rotation;
  location.user_value = 0xC0FFEEu;
  emb_spawn_location_info info = {};
  info.location = &location;

  emb_generated_particle particle;
  // Starts at a value the call does not produce here, so the 3 checked below must have been
  // written by it.
  float start = -1.0f;
  EXPECT_EQ(emb__generate_spawn_record(&p, &info, 12, &particle, &start), 0xC0FFEEu);
  EXPECT_EQ(start, 3.0f);

  const uint32_t e = SeedWord(p.seed, 12);
  // Comparing vectors compares their lengths too, so the 112 also pins the size of the record.
  Golden g(112);
  // Third particle of a run of 4 in a 16 ms tick: 8 ms into it, halfway from
  // the location's previous position (the origin) to its current one.
  g.F(0, 0.5f), g.F(4, 1.0f), g.F(8, 1.5f);
  // The velocity is copied from the particle itself, so the byte comparison proves nothing about
  // these three words. The two expectations at the end of the test check x and y instead.
  g.F(16, particle.velocity[0]), g.F(20, particle.velocity[1]), g.F(24, particle.velocity[2]);
  g.F(28, 8.0f);
  g.U(32, e);
  g.F(36, 1.0f / 1000.0f);
  // Straight up, normalised by the fast inverse square root (0.99999 of a
  // unit): the y field truncates to 1021.
  g.U(40, 511u << 20 | 1021u << 10 | 511u);
  g.F(44, 1.5f);
  g.F(48, 0.0f);  // no base weight
  g.F(52, 0.5f), g.F(56, 0.25f);
  g.F(60, 1.0f);  // no tweak record
  g.F(64, 0.0f);  // no random colour
  g.F(68, 0.0f);  // roll: a zero range
  g.F(72, 0.125f);  // roll spin; 2D: no pitch and yaw spin
  g.U(88, 3u << 20 | 7u);
  g.U(92, 0xC0FFEEu);
  EXPECT_EQ(Bytes(particle), g.bytes);
  // The packed y field 1021 unpacks to 1021 * 2 / 1022 - 1 = 0.99804, so a speed of 2 gives
  // 1.9961, about 0.004 off and inside the tolerance. The x field 511 unpacks to exactly 0.
  EXPECT_NEAR(particle.velocity[1], 2.0f, 5e-3f);
  EXPECT_EQ(particle.velocity[0], 0.0f);
}

TEST(GeneratedParticle, RandomPartsComeFromTheirChannels) {
  emb_spawn_parameters p = PointParameters();
  p.flags = embSpawnParam_random_color | embSpawnParam_random_start_frame | embSpawnParam_uniform_size;
  p.frame_count = 8.0f;
  p.life_variation = 500.0f;
  p.size[2] = 1.0f, p.size[3] = 2.0f;
  p.weight[0] = 1.0f, p.weight[1] = 0.5f;
  p.spin_variation[0] = 1.0f;
  p.velocity[1] = 1.0f;
  p.angle_ranges[2] = 2.0f;
  // Without a location record the run length comes from the info's count, and the age check at the
  // end of the loop divides the tick by it.
  emb_spawn_location_info info = {};
  info.count = 10;
  for (uint32_t i = 0; i < 10; ++i) {
    // Both records start uninitialised, so equal bytes can be relied on only if the call writes
    // the whole record.
    emb_generated_particle a, b;
    float start_a, start_b;
    emb__generate_spawn_record(&p, &info, i, &a, &start_a);
    emb__generate_spawn_record(&p, &info, i, &b, &start_b);
    ASSERT_EQ(Bytes(a), Bytes(b)) << "the same index gives the same particle";
    ASSERT_EQ(start_a, start_b);
    const uint32_t e = SeedWord(p.seed, i);
    // Life varies one way: the draw adds 0 to 500 to the base, so it runs from 1000 up to 1500.
    // Width, height and the start frame are one-sided as well.
    EXPECT_FLOAT_EQ(a.inverse_life, 1.0f / (1000.0f + Channel(e, embChannel_life) * 500.0f));
    EXPECT_FLOAT_EQ(a.random_color, Channel(e, embChannel_random_color));
    EXPECT_FLOAT_EQ(start_a, Channel(e, embChannel_start_frame) * 8.0f);
    EXPECT_FLOAT_EQ(a.width, 0.5f + Channel(e, embChannel_width));
    EXPECT_FLOAT_EQ(a.height, 0.25f + Channel(e, embChannel_width) * 2.0f) << "uniform size: the width's draw";
    // Weight and spin vary both ways, because the draw is first stretched to -1 to 1. A draw of
    // 0.25 becomes -0.5 and gives a weight of 1 - 0.5 * 0.5 = 0.75.
    EXPECT_FLOAT_EQ(a.weight, 1.0f + (2.0f * Channel(e, embChannel_weight) - 1.0f) * 0.5f);
    EXPECT_FLOAT_EQ(a.spin[0], 0.125f + (2.0f * Channel(e, embChannel_roll_spin) - 1.0f));
    float roll;
    // The angles word is an integer field that holds the bits of the roll as a float here, so they
    // are copied rather than converted.
    std::memcpy(&roll, &a.angles, 4);
    EXPECT_FLOAT_EQ(roll, Channel(e, embChannel_angle_z) * 2.0f);
    // Along the packed up direction (y field 1021).
    EXPECT_NEAR(a.velocity[1], (2.0f + VelocityValue(e)) * (1021.0f * 2.0f / 1022.0f - 1.0f), 1e-4f);
    EXPECT_FLOAT_EQ(a.age, float(i) * 16.0f / 10.0f);
  }
}

TEST(GeneratedParticle, LocationTweaksScaleAndTheLifeStaysAboveOneTick) {
  emb_spawn_parameters p = PointParameters();
  emb_spawn_location_record location;
  std::memset(&location, 0, sizeof location);
  location.count = 1;
  location.flags = embSpawnLocationRecord_life;
  emb_spawn_tweak_record tweaks;
  std::memset(&tweaks, 0, sizeof tweaks);
  // The factors differ from one another, so a factor applied to the wrong field shows up in the
  // expectations.
  tweaks.width = 2.0f, tweaks.height = 3.0f, tweaks.velocity = 4.0f, tweaks.spin = 0.5f, tweaks.intensity = 0.75f;
  tweaks.weight = 1.0f;
  // The base life of 1000 ms gives a rate of 1/1000, and this factor raises it to 1 per ms. That
  // is far above 1/16, so the limit decides the result.
  tweaks.inverse_life = 1000.0f;  // a tiny life multiplier
  tweaks.shape_scale[0] = tweaks.shape_scale[1] = tweaks.shape_scale[2] = 1.0f;
  emb_spawn_location_info info = {&location, &tweaks, 0, 1, {0, 0}};
  emb_generated_particle particle;
  // The start frame output is optional: passing null skips it.
  emb__generate_spawn_record(&p, &info, 0, &particle, nullptr);
  EXPECT_FLOAT_EQ(particle.width, 1.0f);
  EXPECT_FLOAT_EQ(particle.height, 0.75f);
  // The velocity tweak lands in the multiplier, 1.5 * 4 = 6.
  EXPECT_FLOAT_EQ(particle.multiplier, 6.0f);
  EXPECT_FLOAT_EQ(particle.spin[0], 0.0625f);
  EXPECT_FLOAT_EQ(particle.intensity, 0.75f);
  EXPECT_FLOAT_EQ(particle.inverse_life, 1.0f / 16.0f) << "at most one over the tick length";
}

// ---------------------------------------------------------------------------
// Records built from a stage

class SpawnParameters : public TickTest {
 protected:
  // These pointers are not owned here. The emitter points into the stage's emitter array, so it
  // holds only as long as that array is not reallocated.
  emb_stage *stage = nullptr;
  emb_emitter_instance *emitter = nullptr;
  emb_effect_descriptor *descriptor = nullptr;
  emb_spawn_work work = {};
  uint32_t handle = 0;

  // Builds a stage with one effect, runs one tick so that its emitter can be looked up, and fills
  // a work for that emitter by hand. Tests call it first and then change properties, since the
  // work points at the descriptor's own properties and controls.
  void Make(bool locations = false) {
    stage = Seeded();
    ASSERT_NE(stage, nullptr);
    emb_effect_descriptor *effect = Still("Generated");
    if (locations) effect->effect_flags |= embEffectFlag_user_spawn_locations;
    descriptor = effect->children[0];
    handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    // The 16 ms given here is the tick length the block is later expected to report.
    emb_UpdateStage(stage, 16.0);
    emitter = Emitters(stage, handle)[0];
    std::memset(static_cast<void *>(&work), 0, sizeof work);
    work.random[0] = 0x9E3779B97F4A7C15ull;
    work.random[1] = 42;
    work.stage = stage;
    work.emitter = uint32_t(emitter - stage->emitters.data);
    work.effect = handle & 0xFFFF;
    work.properties = &PropertiesOf(descriptor);
    work.spawn_controls = &Controls(descriptor);
    // Copied by value, unlike the two pointers above, so a test that changes the emission type has
    // to set it in the controls and in the work.
    work.emission_type = Controls(descriptor).emission_type;
    work.overall_scale = 1.0f;
    work.store = Instance(stage, handle).store;
  }
};

TEST_F(SpawnParameters, BlockFieldsFlagsAndCappedStepCounts) {
  Make();
  emb_emitter_properties &properties = PropertiesOf(descriptor);
  properties.emission_distribution = 2;
  // Both counts are above 16 bits. Cut off instead of capped, 70000 would come out as 70000 -
  // 65536 = 4464.
  properties.emission_divisions = 100000;
  properties.roll_distribution = 1;
  properties.roll_divisions = 70000;
  properties.emission_bits = 5;
  properties.roll_bits = 1;
  properties.angle_setting = 0;
  properties.emission_direction = 3;
  emitter->property_flags |= embPropertyFlag_relative_position;
  emitter->state_flags &= ~uint32_t(embSimulationFlag_billboard_free);
  Constant(descriptor->core.graph_set_index, embEmitterGraph_base_life, 750.0f);
  emb_spawn_parameters p;
  const uint32_t flags = emb__fill_gpu_spawn_block(stage, &work, emitter, &p);
  EXPECT_EQ(flags, p.flags);
  EXPECT_EQ(p.step_counts, 65535u | 65535u << 16) << "step counts are capped at 65535";
  // The distributions take two bits each at 0 and 2, the emission bits start at 4 and the roll
  // bits at 8, so the word is 2 + 4 + 80 + 256 = 342.
  EXPECT_EQ(p.step_settings, 2u | 1u << 2 | 5u << 4 | 1u << 8);
  EXPECT_NE(flags & embSpawnParam_relative, 0u);
  EXPECT_NE(flags & embSpawnParam_emission_steps, 0u) << "a point emitter with emission steps";
  EXPECT_NE(flags & embSpawnParam_roll_steps, 0u);
  EXPECT_EQ(flags & embSpawnParam_shape, 0u);
  EXPECT_EQ(flags & embSpawnParam_spread_cone, 0u) << "no spread with emission steps";
  EXPECT_EQ(p.emission_type, uint32_t(embEmissionType_point));
  EXPECT_FLOAT_EQ(p.tick_ms, 16.0f);
  EXPECT_FLOAT_EQ(p.inverse_tick_ms, 1.0f / 16.0f);
  EXPECT_FLOAT_EQ(p.base_life, 750.0f);
  // The multiplier is odd, so two emitters with the same seed still get different parity seeds.
  EXPECT_EQ(p.parity_seed, work.emitter * 0x61C88647u + p.seed);
  EXPECT_EQ(p.step_seed, emitter->salt);
  // Relative emitters keep the identity in place of their world rotation.
  EXPECT_EQ(p.emitter_rotation[0], 0.0f);
  EXPECT_EQ(p.emitter_rotation[3], 1.0f);
  const uint8_t *raw = reinterpret_cast<const uint8_t *>(&p);
  // The block was uninitialised on the stack, so these zeros have to come from the fill itself.
  for (uint32_t offset : {8u, 184u, 188u, 308u, 312u, 316u}) {
    uint32_t word;
    std::memcpy(&word, raw + offset, 4);
    EXPECT_EQ(word, 0u) << "unwritten word at " << offset;
  }
  // The same work gives the same block.
  emb_spawn_parameters again;
  // Equal blocks also show that the first fill did not advance the work's random pair, since a
  // change to that pair gives another seed, as the last check shows.
  emb__fill_gpu_spawn_block(stage, &work, emitter, &again);
  EXPECT_EQ(Bytes(again), Bytes(p));
  work.random[1] += 1;
  emb__fill_gpu_spawn_block(stage, &work, emitter, &again);
  EXPECT_NE(again.seed, p.seed) << "another work, another seed";
}

TEST_F(SpawnParameters, EllipseArcAndSpreadCone) {
  Make();
  Controls(descriptor).emission_type = embEmissionType_ellipse;
  work.emission_type = embEmissionType_ellipse;
  // A size of 5 reaches beyond pi, so the arc's end is clamped. Its bounds are kept as cosines,
  // which fall from 0 to pi: the end is cos(pi) = -1 and the start cos(1) = 0.54.
  Constant(descriptor->core.graph_set_index, embEmitterGraph_property_arc_size, 5.0f);
  Constant(descriptor->core.graph_set_index, embEmitterGraph_property_arc_offset, 1.0f);
  Constant(descriptor->core.graph_set_index, embEmitterGraph_property_emission_range, 1.0f);
  // Distribution 0 means no emission steps, which would otherwise suppress the spread cone. The
  // cone's cosine is that of half the range, 1.0 / 2 = 0.5.
  PropertiesOf(descriptor).emission_distribution = 0;
  emb_spawn_parameters p;
  const uint32_t flags = emb__fill_gpu_spawn_block(stage, &work, emitter, &p);
  EXPECT_NE(flags & embSpawnParam_shape, 0u);
  EXPECT_NE(flags & embSpawnParam_spread_cone, 0u);
  EXPECT_FLOAT_EQ(p.cone_cosine, std::cos(0.5f));
  EXPECT_FLOAT_EQ(p.arc[0], std::cos(3.14159265f)) << "the end clamped to pi";
  EXPECT_FLOAT_EQ(p.arc[1], std::cos(1.0f));
}

TEST_F(SpawnParameters, FillAreaFillsEveryShapeThatHasAVolume) {
  Make();
  struct Case {
    uint32_t type;
    bool fills;
  };
  const Case cases[] = {{embEmissionType_area, true}, {embEmissionType_ellipse, true}, {embEmissionType_cylinder, true},
                        {embEmissionType_disc, true}, {embEmissionType_line, false},   {embEmissionType_point, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE("emission type " + std::to_string(c.type));
    Controls(descriptor).emission_type = c.type;
    work.emission_type = c.type;
    for (bool fill : {false, true}) {
      // Set or cleared explicitly on each pass, because the emitter and its flags carry over from
      // one case to the next.
      emitter->property_flags = fill ? emitter->property_flags | embPropertyFlag_fill_area
                                     : emitter->property_flags & ~uint32_t(embPropertyFlag_fill_area);
      emb_spawn_parameters p;
      const uint32_t flags = emb__fill_gpu_spawn_block(stage, &work, emitter, &p);
      EXPECT_EQ((flags & embSpawnParam_fill_area) != 0, fill && c.fills) << "fill " << fill;
    }
  }
  // A filled disc spreads its particles over its face, not along its rim.
  Controls(descriptor).emission_type = work.emission_type = embEmissionType_disc;
  emitter->property_flags |= embPropertyFlag_fill_area;
  emb_spawn_parameters p;
  emb__fill_gpu_spawn_block(stage, &work, emitter, &p);
  // Written into the finished block. The size is a full width, so 2 gives a disc of radius 1 in
  // the x-z plane.
  p.shape_size[0] = p.shape_size[2] = 2.0f;
  uint32_t inside = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    emb_vec3 normal;
    const emb_vec3 point = emb__shape_point(&p, emb__particle_seed_word(p.seed, i), i, &normal);
    const float r = std::sqrt(point.x * point.x + point.z * point.z);
    EXPECT_LE(r, 1.0f + 1e-5f);
    inside += r < 0.9f;
  }
  // A spread even over the area puts 0.9 * 0.9 = 81% of the points inside radius 0.9, about 52 of
  // 64, while points along the rim would give 0. Half is a bound well between the two.
  EXPECT_GT(inside, 32u);
}

TEST_F(SpawnParameters, LocationRecordsGoldenBytes) {
  Make(true);
  emb_spawn_location_store *store = Instance(stage, handle).store;
  ASSERT_NE(store, nullptr);
  work.store = store;
  ASSERT_TRUE(store->runtime.resize(3, emb_spawn_location_runtime{}));
  ASSERT_TRUE(store->runtime_tweaks.resize(3, emb_spawn_location_runtime_tweaks{}));
  // The references are taken after both resizes, since growing the arrays may move their elements.
  // Index 2 returns in the low bits of the record's handle, below the generation at bit 20.
  emb_spawn_location_runtime &loc = store->runtime[2];
  loc.position[0] = 1.0f, loc.position[1] = 2.0f, loc.position[2] = 3.0f;
  loc.previous_position[0] = -1.0f;
  loc.generation = 5;
  loc.flags = embRuntimeLocation_live;
  const float c = std::sqrt(0.5f);
  loc.rotation = emb__pack_rotation({c, 0.0f, 0.0f, c});
  emb_spawn_location_runtime_tweaks &t = store->runtime_tweaks[2];
  for (float &v : t.values) v = 1.0f;
  t.values[embLocationTweak_noise_offset] = 0.0f;
  t.life_multiplier = 1.0f;
  t.user_value = 77;
  store->flags |= embStoreFlag_rotations;
  // The offset at the end of the run is added to the current and the previous position: x becomes
  // 1 + 0.5 = 1.5 and -1 + 0.5 = -0.5 in the record.
  emb_location_run run = {2, 6, 1.0f, 40, {0.5f, 0.0f, 0.0f}};

  // No tweak values: only the location record.
  emb_spawn_location_record record;
  emb_spawn_tweak_record tweaks;
  // A pattern that is neither zero nor a plausible tweak, so any write to the record would show.
  std::memset(&tweaks, 0x5A, sizeof tweaks);
  const std::vector<uint8_t> untouched = Bytes(tweaks);
  EXPECT_FALSE(emb__fill_gpu_location_spawn(&work, &run, 9, &record, &tweaks));
  EXPECT_EQ(Bytes(tweaks), untouched);
  Golden g(64);
  g.U(0, 5u << 20 | 2u);
  g.U(4, 9), g.U(8, 6), g.U(12, 0xFFFFFFFFu);
  g.F(16, 1.5f), g.F(20, 2.0f), g.F(24, 3.0f);
  g.U(28, embSpawnLocationRecord_oriented);
  g.F(32, -0.5f), g.F(36, 0.0f), g.F(40, 0.0f);
  // Goes through the unpacked rotation so that the packing's rounding is in the expected angle
  // too, which is near pi / 2.
  const emb_quaternion q = emb__unpack_rotation(loc.rotation);
  g.F(44, 2.0f * std::atan2(q.x, q.w));
  g.U64(48, loc.rotation);
  g.U(56, 77), g.U(60, 40);
  EXPECT_EQ(Bytes(record), g.bytes);

  // Tweaked, with a uniform-size emitter and a life multiplier of 0.
  loc.flags |= embRuntimeLocation_tweaked;
  // Gives 1, 1.5, 2 and so on up to 6.5, so a value stored in the wrong word is noticed. The
  // height's own 1.5 must not appear in the result.
  for (uint32_t i = 0; i < 12; ++i) t.values[i] = 1.0f + 0.5f * float(i);
  t.life_multiplier = 0.0f;
  emitter->emitter_flags |= embEmitterFlag_base_uniform_size;
  EXPECT_TRUE(emb__fill_gpu_location_spawn(&work, &run, 9, &record, &tweaks));
  EXPECT_EQ(record.flags, embSpawnLocationRecord_oriented | embSpawnLocationRecord_life);
  Golden tg(64);
  tg.F(0, 1.0f), tg.F(4, 1.0f);  // height replaced by width
  tg.F(8, 2.0f);
  tg.F(12, FLT_MAX);  // 1 / a multiplier that is not above 0
  for (uint32_t i = 4; i < 12; ++i) tg.F(4 * i, 1.0f + 0.5f * float(i));
  // The 16 bytes after the twelfth word are expected as 0 although the record held the pattern
  // before, so the call has to overwrite them.
  EXPECT_EQ(Bytes(tweaks), tg.bytes);
}

TEST_F(SpawnParameters, GeneratedSpawnFillsTheStreamsFromTheGeneratedParticles) {
  Make();
  emb_soa_buffer &bank = Bank(stage, emitter);
  const uint32_t before = bank.count;
  const uint32_t n = 6;
  ASSERT_EQ(emb__reserve_particle_slots(stage, emitter, n, nullptr), n);
  work.streams = emb__particle_bank_streams(stage, emitter->bank);
  work.ring_offset = before;
  work.count = n;
  bank.count = before + n;
  emb_spawn_parameters p;
  // Filled before the spawn runs, so that the expected particles come from the same work state as
  // the spawned ones.
  emb__fill_gpu_spawn_block(stage, &work, emitter, &p);
  emb__spawn_particle_generated(&stage->queue, &work);
  emb_spawn_location_info info = {};
  info.count = n;
  info.steps = {emitter->spawn_total, 0};
  auto f = [&](uint32_t s, uint32_t slot) { return static_cast<const float *>(work.streams->stream[s])[slot]; };
  auto u = [&](uint32_t s, uint32_t slot) { return static_cast<const uint32_t *>(work.streams->stream[s])[slot]; };
  for (uint32_t i = 0; i < n; ++i) {
    emb_generated_particle g;
    float frame;
    emb__generate_spawn_record(&p, &info, i, &g, &frame);
    // The bank is a ring. With a capacity of 8, a start of 6 and 1 particle before, new particle 3
    // lands in slot (6 + 1 + 3) % 8 = 2.
    const uint32_t slot = (bank.start + before + i) % bank.capacity;
    EXPECT_EQ(u(embParticleStream_uid, slot), g.seed_word);
    EXPECT_EQ(u(embParticleStream_sprite_link, slot), 0xFFFFFFFFu);
    EXPECT_EQ(u(embParticleStream_flags, slot), uint32_t(embParticleFlag_spawned));
    EXPECT_EQ(f(embParticleStream_age, slot), g.age);
    EXPECT_EQ(f(embParticleStream_inverse_life, slot), g.inverse_life);
    EXPECT_EQ(f(embParticleStream_life_fraction, slot), g.age * g.inverse_life);
    // Relies on the x, y and z streams, and the three spin streams, following one another in the
    // enum.
    for (uint32_t c = 0; c < 3; ++c) {
      EXPECT_EQ(f(embParticleStream_position_x + c, slot), g.position[c]);
      EXPECT_EQ(f(embParticleStream_velocity_x + c, slot), g.velocity[c]);
      EXPECT_EQ(f(embParticleStream_roll_spin + c, slot), g.spin[c]);
    }
    EXPECT_EQ(u(embParticleStream_direction, slot), g.direction);
    EXPECT_EQ(u(embParticleStream_roll, slot), g.angles);
    EXPECT_EQ(f(embParticleStream_width, slot), g.width);
    EXPECT_EQ(f(embParticleStream_height, slot), g.height);
    EXPECT_EQ(f(embParticleStream_velocity_scale, slot), g.multiplier);
    EXPECT_EQ(f(embParticleStream_image_frame, slot), frame);
  }
}
