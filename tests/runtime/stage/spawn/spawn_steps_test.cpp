// Spawn steps: the dispatcher's order and determinism, the attribute steps
// and the micro update at spawn.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "runtime/stage/spawn/emission_fixture.h"
#include "runtime/stage/tick_fixture.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

// Mixes the bits of a 32-bit value, with the multiplications wrapping modulo 2^32. The uid
// expectations are computed here and not by the code under test. Each xor-shift and each
// multiplication by an odd constant can be undone, so different inputs give different results:
// running counters 41, 42, 43 can never collide. Zero maps to zero.
uint32_t ReferenceHash(uint32_t x) {
  x ^= x >> 15;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

}  // namespace

// ---------------------------------------------------------------------------
// Direct steps on one emitter's work

class SpawnStepTest : public EmissionTest {
 protected:
  // The base fixture sets up first, because the plain point spawn is laid over its emitter. A test
  // in this class therefore starts from that plain spawn and sets only the graphs and properties
  // it is about.
  void SetUp() override {
    EmissionTest::SetUp();
    SetPlainPointSpawn();
  }
  // Copies one float stream of the new particles in spawn order, taking the number from the
  // fixture's current work. Being a copy, the result survives a later Work() call, which lets
  // tests compare several spawns.
  std::vector<float> Stream(uint32_t s) {
    std::vector<float> out;
    for (uint32_t i = 0; i < work.count; ++i) out.push_back(F(s, i));
    return out;
  }
};

TEST_F(SpawnStepTest, AgeStepSpreadsAgesOverTheTickAndHashesRunningUids) {
  emb_spawn_work &w = Work(8);
  // The uid of particle i is the hash of the counter value before it is advanced, so eight
  // particles use 41 to 48 and leave 49 for the next spawn. A step that advanced first would shift
  // every uid by one.
  w.uid_counter = 41;
  emb__spawn_particle_age(nullptr, &w);
  const double tick = stage->tick_ms;
  for (uint32_t i = 0; i < 8; ++i) {
    // The tick is divided into as many equal parts as there are particles. With 8 particles in a
    // 16 ms tick the ages would be 0, 2, 4 and so on up to 14 ms, so no particle reaches the full
    // tick.
    EXPECT_FLOAT_EQ(F(embParticleStream_age, i), float(i * tick / 8.0)) << i;
    EXPECT_EQ(U(embParticleStream_flags, i), uint32_t(embParticleFlag_spawned));
    EXPECT_EQ(U(embParticleStream_uid, i), ReferenceHash(41 + i));
    // Only the reciprocal of the life is stored, so the life is recovered by a division and the
    // bounds get a tolerance of 0.1 ms. The variation only lengthens the life: the range starts at
    // the base and does not reach below it.
    const float life = 1.0f / F(embParticleStream_inverse_life, i);
    EXPECT_GE(life, 1000.0f - 0.1f);
    EXPECT_LE(life, 1500.0f + 0.1f);
    EXPECT_FLOAT_EQ(F(embParticleStream_life_fraction, i), F(embParticleStream_age, i) / life);
    EXPECT_EQ(F(embParticleStream_intensity, i), 1.0f);
  }
  EXPECT_EQ(w.uid_counter, 49u);
  EXPECT_EQ(F(embParticleStream_age, 0), 0.0f);  // the first new particle is the youngest
}

TEST_F(SpawnStepTest, LivesBelowOneMillisecondBecomeOne) {
  // The longest life these graphs allow is 0.2 + 0.5 = 0.7 ms, so every particle meets the lower
  // limit whatever it draws. The clamped life is exactly 1 ms, hence the exact comparison with an
  // inverse life of 1.
  SetGraph(embEmitterGraph_base_life, 0.2f);
  SetGraph(embEmitterGraph_variation_life, 0.5f);
  emb_spawn_work &w = Work(16);
  emb__spawn_particle_age(nullptr, &w);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(F(embParticleStream_inverse_life, i), 1.0f) << i;
}

TEST_F(SpawnStepTest, SameSeedRepeatsAndADifferentSaltDiffers) {
  // Runs the same spawn with one salt. Work() is called anew with the same 777, so the salt is the
  // only thing that changes between runs. The lives are copied before the weight step makes its
  // own draws from the work.
  auto run = [&](uint32_t salt) {
    emitter->salt = salt;
    emb_spawn_work &w = Work(6, 777);
    emb__spawn_particle_age(nullptr, &w);
    std::vector<float> lives = Stream(embParticleStream_inverse_life);
    emb__spawn_particle_weight(nullptr, &w);
    return lives;
  };
  const std::vector<float> a = run(3);
  const std::vector<float> b = run(3);
  const std::vector<float> c = run(4);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST_F(SpawnStepTest, NewParticlesWrapAroundTheRing) {
  Work(4);
  emb_soa_buffer &bank = Bank();
  ASSERT_GE(bank.capacity, 4u);
  bank.count = 0;
  // Two slots are left before the end of the ring, so four particles take capacity - 2, capacity -
  // 1, 0 and 1. The capacity of at least 4 asserted above keeps these slots distinct.
  bank.start = bank.capacity - 2;
  std::memset(&work, 0, 0);
  work.ring_offset = 0;
  EXPECT_EQ(emb__new_particle_slot(&work, 0), bank.capacity - 2);
  EXPECT_EQ(emb__new_particle_slot(&work, 2), 0u);
  // The flags are read by raw slot and not through the fixture's accessor, which goes by spawn
  // index. Slots 0 and 1 are cleared first, so a spawned flag found there can only come from the
  // age step writing past the wrap.
  uint32_t *flags = static_cast<uint32_t *>(work.streams->stream[embParticleStream_flags]);
  flags[0] = flags[1] = 0;
  emb__spawn_particle_age(nullptr, &work);
  EXPECT_EQ(flags[0], uint32_t(embParticleFlag_spawned));
  EXPECT_EQ(flags[1], uint32_t(embParticleFlag_spawned));
}

TEST_F(SpawnStepTest, WeightTable) {
  // The bounds show two rules. The variation goes both ways, so 2 with variation 1 gives 1 to 3,
  // and -1 with variation 0.5 gives -1.5 to -0.5. A base of 0 switches the variation off: 0 with
  // variation 50 stays exactly 0.
  struct Case {
    float base, variation, lo, hi;
  } cases[] = {
      {0.0f, 50.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 2.0f, 2.0f}, {2.0f, 1.0f, 1.0f, 3.0f}, {-1.0f, 0.5f, -1.5f, -0.5f}};
  for (const Case &c : cases) {
    SetGraph(embEmitterGraph_base_weight, c.base);
    SetGraph(embEmitterGraph_variation_weight, c.variation);
    emb_spawn_work &w = Work(12);
    emb__spawn_particle_weight(nullptr, &w);
    for (float v : Stream(embParticleStream_weight)) {
      EXPECT_GE(v, c.lo) << c.base << " " << c.variation;
      EXPECT_LE(v, c.hi) << c.base << " " << c.variation;
    }
  }
}

TEST_F(SpawnStepTest, SizeSpinVelocityAndImageFrame) {
  SetGraph(embEmitterGraph_base_width, 2.0f);
  // The height graph is far from the width graph on purpose of the uniform flag set below: a
  // height near 9 would show that the step had read the height graph instead of following the
  // width.
  SetGraph(embEmitterGraph_base_height, 9.0f);
  SetGraph(embEmitterGraph_variation_width, 1.0f);
  SetGraph(embEmitterGraph_variation_height, 0.0f);
  SetGraph(embEmitterGraph_base_roll_spin, 3.0f);
  SetGraph(embEmitterGraph_variation_roll_spin, 0.5f);
  emitter->emitter_flags |= embEmitterFlag_base_uniform_size;
  // Only entry 3 differs from 1, and the velocity step must copy it into every particle's velocity
  // scale. The other entries leave size and spin as their graphs give them.
  float multipliers[10] = {1, 1, 1, 2.5f, 1, 1, 1, 1, 1, 1};
  emb_spawn_work &w = Work(10);
  // The work keeps a pointer to this local array, so the array has to outlive every step that is
  // run on the work.
  w.effect_state = multipliers;
  SpawnControls().image_start_frame = 3.0f;
  emitter->property_flags |= embPropertyFlag_image_random_start_frame;
  emb_image_data one_frame{};
  one_frame.frame_count = 1.0f;
  // The descriptor's shape is replaced by a local image and has to be put back before the test
  // ends, or the descriptor would point at a dead stack object.
  emb_image_data *saved = emitter->descriptor->shape;
  emitter->descriptor->shape = &one_frame;
  emb__spawn_particle_size(nullptr, &w);
  emb__spawn_particle_spin(nullptr, &w);
  emb__spawn_particle_velocity(nullptr, &w);
  emb__spawn_particle_image_frame(nullptr, &w);
  for (uint32_t i = 0; i < 10; ++i) {
    const float width = F(embParticleStream_width, i), height = F(embParticleStream_height, i);
    // Size variation is only added, so 2 with variation 1 gives 2 to 3. Spin variation goes both
    // ways, so 3 with variation 0.5 gives 2.5 to 3.5.
    EXPECT_GE(width, 2.0f);
    EXPECT_LE(width, 3.0f);
    EXPECT_FLOAT_EQ(height, width);  // uniform: the height follows the width
    EXPECT_GE(F(embParticleStream_roll_spin, i), 2.5f);
    EXPECT_LE(F(embParticleStream_roll_spin, i), 3.5f);
    EXPECT_EQ(F(embParticleStream_velocity_scale, i), 2.5f);
    EXPECT_EQ(F(embParticleStream_image_frame, i), 3.0f);  // one frame: no random start
    EXPECT_EQ(U(embParticleStream_sprite_link, i), 0xFFFFFFFFu);
  }
  // With eight frames the random start takes effect. The frame must lie in 0 to below 8, since 8
  // itself would be past the last frame.
  one_frame.frame_count = 8.0f;
  emb__spawn_particle_image_frame(nullptr, &w);
  std::set<float> frames;
  for (uint32_t i = 0; i < 10; ++i) {
    const float f = F(embParticleStream_image_frame, i);
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 8.0f);
    frames.insert(f);
  }
  // More than one distinct frame among ten particles proves that the start is drawn for each
  // particle and not once for the spawn. The exact spread is left open.
  EXPECT_GT(frames.size(), 1u);
  emitter->descriptor->shape = saved;
}

// Without variation every size and spin is its base graph times its own
// effect multiplier, for 2D and 3D particles and for uniform and free sizes.
TEST_F(SpawnStepTest, SizeAndSpinTakeEachBaseGraphTimesItsOwnMultiplier) {
  SetGraph(embEmitterGraph_base_width, 2.0f);
  SetGraph(embEmitterGraph_base_height, 9.0f);
  SetGraph(embEmitterGraph_variation_width, 0.0f);
  SetGraph(embEmitterGraph_variation_height, 0.0f);
  SetGraph(embEmitterGraph_base_roll_spin, 3.0f);
  SetGraph(embEmitterGraph_base_pitch_spin, 5.0f);
  SetGraph(embEmitterGraph_base_yaw_spin, 7.0f);
  SetGraph(embEmitterGraph_variation_roll_spin, 0.0f);
  SetGraph(embEmitterGraph_variation_pitch_spin, 0.0f);
  SetGraph(embEmitterGraph_variation_yaw_spin, 0.0f);
  // The multipliers in use all differ, so a swapped index changes a result. Entry 1 scales the
  // width (2 x 10 = 20), entry 2 the height, entry 4 the roll (3 x 2 = 6), entry 5 the pitch (5 x
  // 4 = 20) and entry 6 the yaw (7 x 8 = 56).
  float multipliers[10] = {1, 10, 100, 1, 2, 4, 8, 1, 1, 1};
  const uint32_t saved_state = emitter->state_flags, saved_flags = emitter->emitter_flags;
  struct Case {
    bool three_d, uniform;
    // A free height is its own graph times the height multiplier, 9 x 100 = 900. A uniform height
    // takes its base from the width graph but keeps the height multiplier, 2 x 100 = 200, so it
    // differs from the width of 20.
    float height;
  } cases[] = {{false, false, 900.0f}, {false, true, 200.0f}, {true, false, 900.0f}, {true, true, 200.0f}};
  for (const Case &c : cases) {
    // Each case is built from the saved flags and not from the previous case's, so clearing or
    // setting one bit cannot carry over into the next row.
    emitter->state_flags = c.three_d ? saved_state | embSimulationFlag_billboard_free
                                     : saved_state & ~uint32_t(embSimulationFlag_billboard_free);
    emitter->emitter_flags = c.uniform ? saved_flags | embEmitterFlag_base_uniform_size
                                       : saved_flags & ~uint32_t(embEmitterFlag_base_uniform_size);
    emb_spawn_work &w = Work(3);
    w.effect_state = multipliers;
    emb__spawn_particle_size(nullptr, &w);
    emb__spawn_particle_spin(nullptr, &w);
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "3D " << c.three_d << ", uniform " << c.uniform << ", particle " << i);
      EXPECT_EQ(F(embParticleStream_width, i), 20.0f);
      EXPECT_EQ(F(embParticleStream_height, i), c.height);
      EXPECT_EQ(F(embParticleStream_roll_spin, i), 6.0f);
      // Pitch and yaw spin are checked for 3D particles only; a 2D particle is held to its roll
      // spin alone.
      if (c.three_d) {
        EXPECT_EQ(F(embParticleStream_pitch_spin, i), 20.0f);
        EXPECT_EQ(F(embParticleStream_yaw_spin, i), 56.0f);
      }
    }
  }
  emitter->state_flags = saved_state;
  emitter->emitter_flags = saved_flags;
}

TEST_F(SpawnStepTest, InitialAnglesPackedForThreeDParticlesAndAlignedRollIn2D) {
  emitter->descriptor->angle_offset_pitch = 3.14159265f;
  emitter->descriptor->angle_offset_yaw = -3.14159265f;
  emitter->descriptor->angle_offset = 0.0f;
  Properties().angle_setting = 0x4 | 0x40 | 0x80;
  const uint32_t saved = emitter->state_flags;
  // In 3D the roll stream holds one packed word: pitch from bit 20, yaw from bit 10 and roll from
  // bit 0. Each angle is stored as a fraction of a full turn times 511, plus 511, so 511 stands
  // for zero and negative angles stay unsigned.
  emitter->state_flags |= embSimulationFlag_billboard_free;
  emb_spawn_work &w = Work(2);
  emb__spawn_particle_spin(nullptr, &w);
  // pitch pi -> trunc(0.5 x 511 + 511) = 766, yaw -pi -> 255, roll 0 -> 511.
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(U(embParticleStream_roll, i), (766u << 20) | (255u << 10) | 511u);
  // In 2D the same stream holds the roll as a plain float in radians. The 3D flag alone decides
  // how the word is to be read, which is why the check below switches from the integer accessor to
  // the float one.
  emitter->state_flags = saved & ~uint32_t(embSimulationFlag_billboard_free);
  emitter->descriptor->angle_offset = 1.25f;
  emb__spawn_particle_spin(nullptr, &w);
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(F(embParticleStream_roll, i), 1.25f);
  emitter->state_flags = saved;
}

TEST_F(SpawnStepTest, NoiseOffsetsDriftWithTheEmitterAge) {
  SpawnControls().noise_offset_variation = 0.0f;
  // The steps are per second while the emitter's age is in milliseconds: at an age of 1500 the x
  // offset has moved by 2 x 1.5 = 3 and the z offset by -1 x 1.5 = -1.5. With the offset variation
  // at 0 all particles share the same offsets.
  SpawnControls().base_noise_step_x = 2.0f;
  SpawnControls().base_noise_step_y = 0.0f;
  SpawnControls().base_noise_step_z = -1.0f;
  SetGraph(embEmitterGraph_variation_noise_resolution, 5.0f);
  emitter->age = 1500.0;
  emb_spawn_work &w = Work(3);
  emb__spawn_particle_noise(nullptr, &w);
  // The drift is added to the effect's random start, so the expected offsets are relative to that
  // value and not to zero.
  const float o = stage->effects[w.effect].random_start;
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(F(embParticleStream_noise_offset_x, i), o + 3.0f);
    EXPECT_FLOAT_EQ(F(embParticleStream_noise_offset_z, i), o - 1.5f);
    // The resolution comes out 0.01 above its graph value, 5 + 0.01, and is the same for all three
    // particles.
    EXPECT_FLOAT_EQ(F(embParticleStream_noise_resolution, i), 5.01f);
  }
}

TEST_F(SpawnStepTest, OtherEmitterSpawnsScaleByTheSourcesLifeFractionAndTheCursorWraps) {
  // Factor graphs: life 1 -> 3, intensity 0.5 -> 1.5 over the source's life fraction.
  auto ramp = [&](uint32_t position, float from, float to) {
    emb_graph_set *set = emb__get_library_graph_set(library, emitter->graph_set);
    // Turns an existing graph into a straight line by setting its first and last nodes, so it
    // needs at least two. The left and right values of a node are set along with its value, and
    // the easing data is refreshed last because it is derived from the nodes and the easing type.
    emb_graph &g = set->graphs[position];
    ASSERT_GE(emb__get_graph_node_count(&g), 2u);
    emb_graph_node *a = emb__get_graph_node(&g, 0);
    emb_graph_node *b = emb__get_graph_node(&g, emb__get_graph_node_count(&g) - 1);
    a->value = a->left_y = a->right_y = from;
    b->value = b->left_y = b->right_y = to;
    g.easing_type = embEasingType_linear;
    emb__update_graph_easing(&g);
  };
  ramp(embEmitterGraph_factor_life, 1.0f, 3.0f);
  ramp(embEmitterGraph_factor_intensity, 0.5f, 1.5f);
  SetGraph(embEmitterGraph_variation_life, 0.0f);
  const uint32_t capture = emb__get_free_capture_bank(stage, 77);
  ASSERT_NE(capture, EMB_NO_INDEX);
  emb_soa_buffer &source = stage->capture_banks.banks[capture];
  ASSERT_GE(source.capacity, 2u);
  // With the source ring starting at slot 0, source particle 0 is slot 0 and particle 1 is slot 1.
  // The fractions written below are then the two ends of the ramps, where the factors are known
  // exactly.
  source.start = 0;
  source.count = 2;
  float *fraction =
      static_cast<float *>(emb__capture_bank_streams(stage, capture)->stream[embCaptureStream_life_fraction]);
  fraction[0] = 0.0f;
  fraction[1] = 1.0f;
  emitter->capture_bank = capture;
  // The cursor says which source particle the next spawn takes first. Starting at 1 with two
  // sources, the second new particle already has to wrap back to source 0.
  emitter->saved_source_cursor = 1.0f;
  emb_spawn_work &w = Work(3);
  w.emission_type = embEmissionType_other_emitter;
  emb__spawn_particle_age(nullptr, &w);
  // Sources 1, 0, 1: the walk wraps at the source's two particles.
  const float expected_life[3] = {3000.0f, 1000.0f, 3000.0f};
  const float expected_intensity[3] = {1.5f, 0.5f, 1.5f};
  for (uint32_t i = 0; i < 3; ++i) {
    // Without variation the life is the base of 1000 ms times the factor: 3 at source 1 and 1 at
    // source 0. The tolerance of 1 ms covers the life being recovered from its stored reciprocal.
    EXPECT_NEAR(1.0f / F(embParticleStream_inverse_life, i), expected_life[i], 1.0f) << i;
    EXPECT_NEAR(F(embParticleStream_intensity, i), expected_intensity[i], 1e-4f) << i;
  }
  // The emitter lets go of the capture bank before the bank is discarded, so it never holds the
  // index of a bank that is gone.
  emitter->capture_bank = EMB_NO_INDEX;
  emb__discard_capture_bank(stage, capture);
}

// ---------------------------------------------------------------------------
// Micro update

TEST_F(SpawnStepTest, PointDirectionIsUpAndImpulseFollowsIt) {
  // The impulse becomes a velocity along the particle's direction. With the direction straight up,
  // 2 gives a velocity of about (0, 2, 0), and the direction's error of 0.005 doubles to the 0.01
  // allowed below.
  Properties().spawn_impulse = 2.0f;
  emb_spawn_work &w = Work(4);
  emb__spawn_particle_age(nullptr, &w);
  emb__spawn_particle_point(nullptr, &w);
  emb__spawn_particle_micro_update(nullptr, &w);
  // Ties the packed constant for up to the packing function. Should the packed format change, the
  // constant has to change with it.
  EXPECT_EQ(emb__pack_direction({0.0f, 1.0f, 0.0f}), emb_packed_direction_up);
  for (uint32_t i = 0; i < 4; ++i) {
    // Normalised with the fast inverse square root: just below 1.
    EXPECT_NEAR(Direction(i).y, 1.0f, 0.005f);
    EXPECT_NEAR(Direction(i).x, 0.0f, 0.005f);
    EXPECT_NEAR(F(embParticleStream_velocity_y, i), 2.0f, 0.01f);
    EXPECT_NEAR(F(embParticleStream_velocity_x, i), 0.0f, 0.01f);
  }
}

// Up turned by the pitch about x, then by the yaw about y: (-sin p sin w,
// cos p, sin p cos w), the same for every particle of the spawn; a zero angle
// leaves its turn out.
TEST_F(SpawnStepTest, PointDirectionTurnsByPitchThenYaw) {
  struct Case {
    // A pitch of -0 compares equal to 0 and so counts as no pitch. Whenever the pitch is zero the
    // yaw has no visible effect either, because up lies on the axis the yaw turns about.
    float pitch, yaw;
  } cases[] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 1.0f}, {0.5f, -1.0f}, {-0.0f, 2.5f}, {-1.25f, 0.75f}};
  for (const Case &c : cases) {
    SetGraph(embEmitterGraph_property_emission_pitch, c.pitch);
    SetGraph(embEmitterGraph_property_emission_yaw, c.yaw);
    emb_spawn_work &w = Work(3);
    emb__spawn_particle_age(nullptr, &w);
    emb__spawn_particle_point(nullptr, &w);
    emb__spawn_particle_micro_update(nullptr, &w);
    // For pitch 0.5 and yaw -1 this gives about (0.40, 0.88, 0.26). Turning in the other order
    // would leave the yaw without effect on up, so the cases with both angles set pin the order.
    const emb_vec3 expected{-std::sin(c.pitch) * std::sin(c.yaw), std::cos(c.pitch),
                            std::sin(c.pitch) * std::cos(c.yaw)};
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << ", yaw " << c.yaw << ", particle " << i);
      EXPECT_NEAR(Direction(i).x, expected.x, 0.005f);
      EXPECT_NEAR(Direction(i).y, expected.y, 0.005f);
      EXPECT_NEAR(Direction(i).z, expected.z, 0.005f);
    }
  }
}

TEST_F(SpawnStepTest, SplatterStaysInItsBallAndZeroOrNaNLeavesPositions) {
  // Both values must mean no splatter. NaN compares false with everything, so a test written as
  // "size is zero" would let it through and spoil the positions.
  const float sizes[] = {0.0f, NAN};
  for (float s : sizes) {
    SetGraph(embEmitterGraph_property_splatter, s);
    emb_spawn_work &w = Work(5);
    emb__spawn_particle_point(nullptr, &w);
    const uint64_t before[2] = {w.random[0], w.random[1]};
    emb__spawn_particle_micro_update(nullptr, &w);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Position(i).x, 0.0f);
    EXPECT_EQ(w.random[0], before[0]);  // splatter never draws from the work's pair
  }
  // The order of the two passes matters: the relative flag is only ever set in this loop, never
  // cleared, so the world-space pass has to come first.
  for (bool relative : {false, true}) {
    SetGraph(embEmitterGraph_property_splatter, 1.0f);
    if (relative) emitter->property_flags |= embPropertyFlag_relative_position;
    emb_spawn_work &w = Work(64);
    // The overall scale of 10 applies to the ball in world space only. A relative emitter keeps
    // the radius of 1, while in world space at least one of the 64 particles has to land further
    // out than 1, which shows that the scale was used.
    w.overall_scale = 10.0f;
    emb__spawn_particle_point(nullptr, &w);
    emb__spawn_particle_micro_update(nullptr, &w);
    float furthest = 0.0f;
    for (const emb_vec3 &p : Positions()) furthest = std::fmax(furthest, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
    if (relative) {
      EXPECT_LE(furthest, 1.0001f);
    } else {
      EXPECT_LE(furthest, 10.001f);
      EXPECT_GT(furthest, 1.0f);
    }
  }
}

TEST_F(SpawnStepTest, SplatterScalesByEachLocationRunsTweak) {
  SetGraph(embEmitterGraph_property_splatter, 1.0f);
  // The runs below name their location by index, and that index picks the tweaks: location 0
  // multiplies the splatter by 0 and location 1 by 1. Particles 0 to 15 belong to the first run
  // and 16 to 31 to the second.
  emb_spawn_location_store store{};
  store.flags = embStoreFlag_tweaks;
  ASSERT_TRUE(store.runtime_tweaks.resize(2));
  store.runtime_tweaks[0].values[embLocationTweak_splatter] = 0.0f;
  store.runtime_tweaks[1].values[embLocationTweak_splatter] = 1.0f;
  // The run list belongs to the stage and may already hold entries. Its size is kept as the index
  // of the first new run and is used at the end to drop just the two runs added here.
  const uint32_t first = stage->location_runs.size;
  ASSERT_NE(stage->location_runs.push_back({0, 16, 1.0f, 0, {0, 0, 0}}), nullptr);
  ASSERT_NE(stage->location_runs.push_back({1, 16, 1.0f, 0, {0, 0, 0}}), nullptr);
  emb_spawn_work &w = Work(32);
  w.store = &store;
  w.first_run = first;
  w.run_count = 2;
  // The micro update runs without the point step, so the distances measured below come from the
  // splatter alone.
  emb__spawn_particle_micro_update(nullptr, &w);
  float moved = 0.0f;
  for (uint32_t i = 0; i < 32; ++i) {
    const emb_vec3 p = Position(i);
    const float r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (i < 16)
      EXPECT_EQ(r, 0.0f) << i;
    else
      moved = std::fmax(moved, r);
    EXPECT_LE(r, 1.0001f);
  }
  // The bound in the loop would also hold if nothing had moved, so this makes sure that the second
  // run was really splattered.
  EXPECT_GT(moved, 0.0f);
  stage->location_runs.size = first;
  store.runtime_tweaks.free();
}

TEST_F(SpawnStepTest, BothWaysAlternatesAndCarriesOver) {
  SpawnControls().emission_type = embEmissionType_ellipse;
  // Direction setting 2 alternates between inwards and outwards from one particle to the next. The
  // emitter's both_ways value is the side to start with, 0 being inwards, so three particles go
  // in, out, in.
  Properties().emission_direction = 2;
  emitter->both_ways = 0;
  emb_spawn_work &w = Work(3);
  // Points on the x axis: inwards is -x, outwards +x.
  for (uint32_t i = 0; i < 3; ++i) {
    // The positions are written by hand in place of an emission step, so each inwards or outwards
    // direction is known. The slot has to be looked up because a spawn index is not a position in
    // the ring.
    const uint32_t slot = emb__new_particle_slot(&w, i);
    static_cast<float *>(w.streams->stream[embParticleStream_position_x])[slot] = 1.0f;
  }
  emb__spawn_particle_micro_update(nullptr, &w);
  EXPECT_LT(Direction(0).x, -0.9f);
  EXPECT_GT(Direction(1).x, 0.9f);
  EXPECT_LT(Direction(2).x, -0.9f);
  EXPECT_EQ(emitter->both_ways, 1u);  // the next tick starts outwards
}

TEST(EmissionDistribution, IndexSequences) {
  std::vector<uint32_t> pingpong, ordered;
  for (uint32_t n = 0; n < 8; ++n) {
    // Mode 2 runs up and back down without repeating the ends, a period of 2 x (4 - 1) = 6: n = 4
    // gives 6 - 4 = 2, and n = 7 is 1 again. Mode 1 is simply n modulo the divisions.
    pingpong.push_back(emb__distribution_index(2, n, 4, 0));
    ordered.push_back(emb__distribution_index(1, n, 3, 0));
  }
  EXPECT_EQ(pingpong, (std::vector<uint32_t>{0, 1, 2, 3, 2, 1, 0, 1}));
  EXPECT_EQ(ordered, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0, 1}));
  // Shuffled: each cycle visits every division once.
  for (uint32_t cycle = 0; cycle < 3; ++cycle) {
    std::set<uint32_t> seen;
    // Cycle c covers n from 5c to 5c + 4. Five distinct values that are all below 5 can only be 0
    // to 4, each once. The order inside a cycle is left open, and only a seed of 99 is tried.
    for (uint32_t n = 0; n < 5; ++n) seen.insert(emb__distribution_index(3, cycle * 5 + n, 5, 99));
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_LT(*seen.rbegin(), 5u);
  }
  EXPECT_EQ(emb__distribution_index(2, 7, 1, 0), 0u);  // a single division never divides by zero
  EXPECT_EQ(emb__distribution_index(3, 7, 0, 0), 0u);
}

TEST_F(SpawnStepTest, FanDistributionLaysDirectionsAcrossTheRange) {
  // The range is the full width of the fan, pi / 2. Its three divisions lie at +pi/4, 0 and -pi/4,
  // so their x values are s, 0 and -s with s = sin(pi/4), about 0.707. Jitter is 0 to make the
  // directions exact.
  SetGraph(embEmitterGraph_property_emission_range, 1.5707964f);
  Properties().emission_distribution = 1;
  Properties().emission_divisions = 3;
  Properties().emission_jitter = 0.0f;
  Properties().emission_bits = 0;
  emb_spawn_work &w = Work(4);
  w.spawn_total = 1;  // continues the sequence: divisions 1, 2, 0, 1
  emb__spawn_particle_point(nullptr, &w);
  emb__spawn_particle_micro_update(nullptr, &w);
  const float s = std::sin(0.7853982f);
  const float expected_x[4] = {0.0f, -s, s, 0.0f};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(Direction(i).x, expected_x[i], 0.01f) << i;
  Properties().emission_bits = 1;  // steps restart: division 0 first
  emb_spawn_work &again = Work(1);
  // The same spawn total of 1 gave division 1 above. With the restart bit the total is ignored and
  // the particle takes division 0.
  again.spawn_total = 1;
  emb__spawn_particle_point(nullptr, &again);
  emb__spawn_particle_micro_update(nullptr, &again);
  EXPECT_NEAR(Direction(0).x, s, 0.01f);
}

// At user locations each location keeps its own distribution: the emission
// and roll sequences of a run go on from its location's running index (or
// start at 0 with the restart bit), whatever the emitter's spawn total.
TEST_F(SpawnStepTest, EachLocationRunRestartsItsDistribution) {
  SetGraph(embEmitterGraph_property_emission_range, 1.5707964f);
  Properties().emission_distribution = 1;
  Properties().emission_divisions = 3;
  Properties().emission_jitter = 0.0f;
  Properties().roll_distribution = 1;
  Properties().roll_divisions = 4;
  Properties().roll_jitter = 0.0f;
  Properties().angle_setting = 0;
  emitter->descriptor->angle_offset = 3.0f;  // roll of division k is k
  // Without this the roll stream would hold packed angles, and the float comparison below would be
  // meaningless.
  emitter->state_flags &= ~uint32_t(embSimulationFlag_billboard_free);
  // Two locations: the first has spawned 4 particles before, the second 1.
  const uint32_t first = stage->location_runs.size;
  ASSERT_NE(stage->location_runs.push_back({0, 2, 1.0f, 4, {0, 0, 0}}), nullptr);
  ASSERT_NE(stage->location_runs.push_back({1, 3, 1.0f, 1, {0, 0, 0}}), nullptr);
  const float s = std::sin(0.7853982f);
  const float x_of[3] = {s, 0.0f, -s};  // the fan's x for divisions 0, 1, 2
  struct Case {
    const char *name;
    bool restart, runs;
    // The divisions follow from the starting index modulo the count. From 4, the first run gets
    // emission 4 % 3 = 1, then 2, and roll 4 % 4 = 0, then 1. From 1, the second gets emission 1,
    // 2, 0 and roll 1, 2, 3. Without runs the total of 5 starts emission at 5 % 3 = 2 and roll at
    // 5 % 4 = 1.
    std::vector<uint32_t> emission, roll;  // division of each particle
  };
  const Case cases[] = {
      {"each location from its running index", false, true, {1, 2, 1, 2, 0}, {0, 1, 1, 2, 3}},
      {"each location from 0 with restart", true, true, {0, 1, 0, 1, 2}, {0, 1, 0, 1, 2}},
      {"without locations from the spawn total", false, false, {2, 0, 1, 2, 0}, {1, 2, 3, 0, 1}},
      {"without locations from 0 with restart", true, false, {0, 1, 2, 0, 1}, {0, 1, 2, 3, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Properties().emission_bits = c.restart ? 1 : 0;
    Properties().roll_bits = c.restart ? 1 : 0;
    emb_spawn_work &w = Work(5);
    // The total is set in every case, also where runs are used. There it must be ignored: counting
    // from 5 would give the first particle emission division 2 instead of 1.
    w.spawn_total = 5;
    if (c.runs) {
      w.first_run = first;
      w.run_count = 2;
    }
    emb__spawn_particle_point(nullptr, &w);
    emb__spawn_particle_micro_update(nullptr, &w);
    emb__spawn_particle_spin(nullptr, &w);
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_NEAR(Direction(i).x, x_of[c.emission[i]], 0.01f) << i;
      EXPECT_NEAR(F(embParticleStream_roll, i), float(c.roll[i]), 1e-5f) << i;
    }
  }
  // Cuts the stage's list back to its earlier length, which removes the two runs of this test.
  stage->location_runs.size = first;
}

TEST_F(SpawnStepTest, DepthListEntriesByAge) {
  emb_vector<emb_depth_entry> list{};
  // The list has room for three entries while four particles are spawned, so the last particle has
  // to go without one.
  ASSERT_TRUE(list.resize(3));
  emb_spawn_work &w = Work(4);
  w.effect_flags = 8;
  w.depth_list = &list;
  // The age step has to come first, because the micro update copies each particle's age into its
  // depth entry as the sort value.
  emb__spawn_particle_age(nullptr, &w);
  emb__spawn_particle_micro_update(nullptr, &w);
  EXPECT_EQ(w.depth_entries, 3u);  // never past the reserved entries
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(U(embParticleStream_depth_index, i), i);
    // An entry names its particle by bank and slot: the bank from bit 20 upwards, the slot in the
    // low 20 bits.
    EXPECT_EQ(list[i].id, (emitter->bank << 20) | emb__new_particle_slot(&w, i));
    EXPECT_EQ(list[i].value, F(embParticleStream_age, i));
  }
  list.free();
}

TEST_F(SpawnStepTest, UnknownEmissionTypeIsPlacedAsAPoint) {
  // The current and the previous position are both set, so the emitter stands still during the
  // tick and every particle lands on exactly 4, whatever its age.
  emitter->position[0] = emitter->previous_position[0] = 4.0f;
  emb_spawn_work &w = Work(3);
  // 99 is no known emission type. The dispatcher must fall back to the point step and still run
  // the others, which the direction and the spawned flag show below.
  w.emission_type = 99;
  emb__run_spawn_steps(stage, &w, emitter);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Position(i).x, 4.0f);
    EXPECT_NEAR(Direction(i).y, 1.0f, 0.005f);
    EXPECT_EQ(U(embParticleStream_flags, i), uint32_t(embParticleFlag_spawned));
  }
}

// ---------------------------------------------------------------------------
// The plain point spawn's one pass against the steps one by one

class PlainSpawnTest : public SpawnStepTest {
 protected:
  // Every stream word of the new particles, then the work's pair and uid
  // counter.
  std::vector<uint64_t> Result(const emb_spawn_work &w) {
    // Slots are visited in spawn order and values are taken as raw bits, so two results are equal
    // only if every float matches to the last bit; even NaNs compare by their bits.
    std::vector<uint64_t> out;
    for (uint32_t s = 0; s < emb_particle_stream_count; ++s)
      for (uint32_t i = 0; i < w.count; ++i) {
        const uint32_t slot = emb__new_particle_slot(&w, i);
        // The rotation stream has 64-bit elements and all the others 32-bit ones. Reading it with
        // the narrower type would land on the wrong slot as well as lose half the value.
        out.push_back(s == embParticleStream_rotation ? static_cast<uint64_t *>(w.streams->stream[s])[slot]
                                                      : static_cast<uint32_t *>(w.streams->stream[s])[slot]);
      }
    // Equal pairs at the end show that both ways drew equally from the generator, so whatever
    // spawns next would also see the same numbers.
    out.push_back(w.random[0]);
    out.push_back(w.random[1]);
    out.push_back(w.uid_counter);
    return out;
  }
  // The plain pass's result, or empty when it declines the spawn.
  std::vector<uint64_t> RunPlain(uint32_t n, uint32_t type) {
    // The seed 777 and the uid counter 91 are the same in all three runners. Their results can be
    // compared only as long as these stay in step.
    emb_spawn_work &w = Work(n, 777);
    w.uid_counter = 91;
    w.emission_type = type;
    // An empty vector is an unmistakable sign of a declined spawn, since a real result holds at
    // least the pair and the uid counter.
    if (!emb__run_plain_spawn_steps(stage, &w, emitter)) return {};
    return Result(w);
  }
  // The plain pass over ranges of `part_size` particles, last range first,
  // as the jobs of a split spawn may run: every stream word of the spawn,
  // then the last range's pair and uid counter. Empty when the spawn cannot
  // be split.
  std::vector<uint64_t> RunPlainRanges(uint32_t n, uint32_t type, uint32_t part_size) {
    emb_spawn_work &w = Work(n, 777);
    w.uid_counter = 91;
    w.emission_type = type;
    uint32_t draws[embSpawnDraws_count];
    if (!emb__spawn_draw_table(stage, &w, draws)) return {};
    // Rounds up so that a remainder gets its own range: 9 particles in ranges of 4 make 3 ranges,
    // 0 to 4, 4 to 8 and 8 to 9, with the end left out of each.
    const uint32_t parts = (n + part_size - 1) / part_size;
    std::vector<emb_spawn_part_job> jobs(parts);
    // Counts down with an unsigned index: the test comes before the decrement, so the body sees
    // parts - 1 down to 0 and the loop stops without wrapping.
    for (uint32_t p = parts; p-- > 0;) {
      // As the ranges run backwards, none can take over the generator or the uid counter from the
      // one before it. Each job must get its own starting state from the spawn's work, its range
      // and the draw table.
      emb__make_spawn_part(&jobs[p], &w, p * part_size, std::min(n, (p + 1) * part_size), draws);
      EXPECT_TRUE(emb__run_plain_spawn_steps(stage, &jobs[p].work, emitter)) << "range " << p;
    }
    // Result() reads as many particles as the work counts, so a range's work has to carry the
    // count of the whole spawn, not that of its range.
    return Result(jobs.back().work);
  }
  // Gives the reference result by running each step over all the particles in turn.
  std::vector<uint64_t> RunSteps(uint32_t n, uint32_t type) {
    emb_spawn_work &w = Work(n, 777);
    w.uid_counter = 91;
    w.emission_type = type;
    emb__run_spawn_steps_one_by_one(stage, &w, emitter);
    return Result(w);
  }
};

TEST_F(PlainSpawnTest, OnePassMatchesTheStepsByteForByte) {
  SetGraph(embEmitterGraph_base_width, 2.0f);
  SetGraph(embEmitterGraph_variation_width, 1.5f);
  SetGraph(embEmitterGraph_base_height, 3.0f);
  SetGraph(embEmitterGraph_variation_height, 0.25f);
  SetGraph(embEmitterGraph_base_roll_spin, 1.0f);
  SetGraph(embEmitterGraph_variation_roll_spin, 0.5f);
  SetGraph(embEmitterGraph_base_pitch_spin, 2.0f);
  SetGraph(embEmitterGraph_variation_pitch_spin, 0.75f);
  emitter->descriptor->angle_offset = 2.0f;
  emitter->descriptor->angle_offset_pitch = 1.0f;
  // The emitter moves along x during the tick, from -3 to 5, so a particle's position depends on
  // where in the tick it is born. A pass that placed all particles at the current position would
  // be caught.
  emitter->previous_position[0] = -3.0f, emitter->position[0] = 5.0f, emitter->position[2] = 1.5f;
  emitter->transform.handle[1] = 0.5f;
  // The flags the fixture set are kept, and each case adds its own on top of them. The other flag
  // words are replaced outright for every case.
  const uint32_t state = emitter->state_flags;
  struct Case {
    const char *name;
    uint32_t type;
    float range, pitch, yaw, impulse, impulse_variation, weight_variation;
    uint32_t property_flags, emitter_flags, control_flags, state_flags, angle_setting;
    bool turned;
  } cases[] = {
      {"plain", embEmissionType_point, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
      {"spread and impulse", embEmissionType_point, 1.5f, 0, 0, 2.0f, 0.5f, 0, 0, 0, 0, 0, 0, false},
      {"pitch, yaw, turned emitter", embEmissionType_point, 0, 0.5f, -1.0f, 1.0f, 0, 0.5f, 0, 0, 0, 0, 0, true},
      {"spread on a turned emitter", embEmissionType_point, 0.75f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, true},
      {"relative", embEmissionType_point, 0.5f, 0, 0, 1.0f, 0, 0, embPropertyFlag_relative_position, 0, 0, 0, 0, true},
      {"random colour, uniform size, centred handle", embEmissionType_point, 0, 0, 0, 0, 0, 0,
       embPropertyFlag_random_color | embPropertyFlag_emitter_handle_auto_center, embEmitterFlag_base_uniform_size, 0,
       0, 0, false},
      {"random start frame", embEmissionType_point, 0, 0, 0, 0, 0, 0, embPropertyFlag_image_random_start_frame, 0, 0, 0,
       0, false},
      {"orient to camera", embEmissionType_user, 0, 0.5f, 0, 0, 0, 0, 0, embEmitterFlag_orient_to_camera, 0, 0, 0,
       true},
      {"aligned roll", embEmissionType_point, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x4, false},
      {"3D spin", embEmissionType_point, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, embSimulationFlag_billboard_free, 0x40, false},
      {"noise", embEmissionType_point, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0x1, 0, 0, false},
      {"motion randomness", embEmissionType_point, 0, 0, 0, 0, 0, 0, 0, 0, 0x4, 0, 0, false},
      {"unknown type as a point", 99, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
      {"single shot over the whole recording", embEmissionType_point, 0, 0, 0, 0, 0, 0, embPropertyFlag_single,
       embEmitterFlag_wrap_single_sprite, 0, 0, 0, false},
  };
  SpawnControls().single_shot_limit = 0;
  SpawnControls().image_start_frame = 2.0f;
  emb_image_data image{};
  image.frame_count = 8.0f;
  emb_image_data *saved_image = emitter->descriptor->shape;
  // The image is a local object, so the descriptor's own shape is put back at the end of the test.
  emitter->descriptor->shape = &image;
  stage->flags |= embStageFlag_recording_loop;
  stage->recording_ms = 2500.0f;
  uint32_t split = 0;  // cases whose spawn splits
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetGraph(embEmitterGraph_property_emission_range, c.range);
    SetGraph(embEmitterGraph_property_emission_pitch, c.pitch);
    SetGraph(embEmitterGraph_property_emission_yaw, c.yaw);
    SetGraph(embEmitterGraph_variation_weight, c.weight_variation);
    Properties().spawn_impulse = c.impulse;
    Properties().spawn_impulse_variation = c.impulse_variation;
    Properties().angle_setting = c.angle_setting;
    emitter->property_flags = c.property_flags;
    emitter->emitter_flags = c.emitter_flags;
    emitter->control_flags = c.control_flags;
    emitter->state_flags = state | c.state_flags;
    // The identity shows that the scalar part comes first. The turned rotation has unit length,
    // 0.8 x 0.8 + 0.6 x 0.6 = 1, so it turns directions without scaling them.
    const float turned[4] = {0.8f, 0.0f, 0.6f, 0.0f}, identity[4] = {1, 0, 0, 0};
    std::memcpy(emitter->rotation, c.turned ? turned : identity, sizeof identity);
    for (uint32_t n : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << n << " particles");
      const std::vector<uint64_t> plain = RunPlain(n, c.type);
      // A declined spawn stops the test here with a clear failure, instead of showing up as a long
      // mismatch against the steps.
      ASSERT_FALSE(plain.empty());
      EXPECT_EQ(plain, RunSteps(n, c.type));
    }
    // A split spawn's ranges take the pass too.
    const std::vector<uint64_t> ranges = RunPlainRanges(9, c.type, 4);
    // A case whose spawn cannot be split returns nothing and is passed over; the one-pass
    // comparison above has already covered it.
    if (!ranges.empty()) {
      EXPECT_EQ(ranges, RunSteps(9, c.type)) << "9 particles in ranges of 4";
      ++split;
    }
  }
  // Without this count the range comparison could be skipped for every case and the test would
  // still pass. At least 12 of the 14 cases have to split.
  EXPECT_GE(split, 12u);
  emitter->state_flags = state;
  emitter->descriptor->shape = saved_image;
  stage->flags &= ~uint32_t(embStageFlag_recording_loop);
}

// Splatter, laid-out directions, depth lists, a location source and the
// other emission types are left to the steps: the pass declines and leaves
// the work as it was.
TEST_F(PlainSpawnTest, DeclinesWhatItLeavesToTheSteps) {
  struct Case {
    const char *name;
    float splatter;
    // Each row departs from the plain spawn in one respect only, so a pass that fails to decline
    // points straight at the condition it missed.
    uint32_t distribution, effect_flags, property_flags, type;
  } cases[] = {
      {"splatter", 0.5f, 0, 0, 0, embEmissionType_point},
      {"distribution", 0, 1, 0, 0, embEmissionType_point},
      {"depth by age", 0, 0, 8, 0, embEmissionType_point},
      {"location source", 0, 0, 0, embPropertyFlag_spawn_location_source, embEmissionType_point},
      {"area", 0, 0, 0, 0, embEmissionType_area},
  };
  emb_vector<emb_depth_entry> list{};
  ASSERT_TRUE(list.resize(4));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetGraph(embEmitterGraph_property_splatter, c.splatter);
    Properties().emission_distribution = c.distribution;
    Properties().emission_divisions = 4;
    emitter->property_flags = c.property_flags;
    emb_spawn_work &w = Work(2);
    w.emission_type = c.type;
    w.effect_flags = c.effect_flags;
    // The depth list is attached in every case, but only the row with effect flag 8 makes use of
    // it. Having a list is thus no reason in itself to decline.
    w.depth_list = &list;
    // The snapshot covers all streams, the random pair and the uid counter. The pass has to decide
    // before it writes or draws anything, because the steps would then run on the same work and
    // must start from an untouched state.
    const std::vector<uint64_t> before = Result(w);
    EXPECT_FALSE(emb__run_plain_spawn_steps(stage, &w, emitter));
    EXPECT_EQ(Result(w), before);
  }
  SetGraph(embEmitterGraph_property_splatter, 0.0f);
  Properties().emission_distribution = 0;
  emitter->property_flags = 0;
  list.free();
}

// ---------------------------------------------------------------------------
// Through the tick

class SpawnTickTest : public TickTest {};

TEST_F(SpawnTickTest, SixHundredPerSecondSpawnsSixHundredInASecondIdenticallyEachRun) {
  auto run = [&](std::vector<uint32_t> *uids) {
    emb_stage *stage = Seeded(1024);
    emb_effect_descriptor *effect = Still("Rate", 1, 600.0f);
    // A life of 5000 ms outlasts the simulated second, so no particle expires and the bank's count
    // is the number spawned.
    Constant(effect->children[0]->core.graph_set_index, embEmitterGraph_base_life, 5000.0f);
    const uint32_t handle = emb__add_effect_to_stage(stage, effect);
    // 600 per second over 60 ticks is 10 particles a tick. The tick length of 1000 / 60 ms is not
    // exact, so the total may be off by one at either end.
    for (int t = 0; t < 60; ++t) emb_UpdateStage(stage, 1000.0 / 60.0);
    // The update has to be completed before the banks are read.
    emb_CompleteStageUpdate(stage);
    emb_emitter_instance *e = Emitters(stage, handle)[0];
    const emb_soa_buffer &bank = Bank(stage, e);
    const uint32_t *uid = static_cast<const uint32_t *>(emb__particle_bank_streams(stage, e->bank)->stream[0]);
    // Walks the ring from its start, wrapping at the capacity, so the two runs are compared in
    // spawn order and not by slot.
    for (uint32_t i = 0; i < bank.count; ++i) uids->push_back(uid[(bank.start + i) % bank.capacity]);
  };
  std::vector<uint32_t> a, b;
  run(&a);
  run(&b);
  EXPECT_GE(a.size(), 599u);
  EXPECT_LE(a.size(), 601u);
  EXPECT_EQ(a, b);
  // No two particles share a uid. The equality above would not notice a uid repeated in the same
  // way in both runs.
  EXPECT_EQ(std::set<uint32_t>(a.begin(), a.end()).size(), a.size());
}

// Through the tick at two user locations: each location lays out its own
// emission sequence from its own running index, however the tick's particles
// are shared out between the locations.
TEST_F(SpawnTickTest, EachUserLocationRunsItsOwnDistribution) {
  emb_stage *stage = Seeded(1024);
  emb_effect_descriptor *effect = Still("Fans", 1, 60.0f);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  emb_effect_descriptor *d = effect->children[0];
  // The fan is pi / 2 wide, and with pitch, yaw and splatter at 0 and no jitter a particle's x
  // direction depends on its division alone.
  Constant(d->core.graph_set_index, embEmitterGraph_property_emission_range, 1.5707964f);
  Constant(d->core.graph_set_index, embEmitterGraph_property_emission_pitch, 0.0f);
  Constant(d->core.graph_set_index, embEmitterGraph_property_emission_yaw, 0.0f);
  Constant(d->core.graph_set_index, embEmitterGraph_property_splatter, 0.0f);
  emb_emitter_properties &p = PropertiesOf(d);
  p.emission_distribution = 1;
  p.emission_divisions = 3;
  p.emission_jitter = 0.0f;
  p.emission_bits = 0;
  p.emission_direction = 3;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  const float a[3] = {5.0f, 0.0f, 0.0f}, b[3] = {0.0f, 0.0f, -7.0f};
  const uint64_t la = emb_AddSpawnLocation(stage, handle, a, embSpawnLocation_untimed);
  const uint64_t lb = emb_AddSpawnLocation(stage, handle, b, embSpawnLocation_untimed);
  ASSERT_NE(la, UINT64_MAX);
  ASSERT_NE(lb, UINT64_MAX);
  for (int t = 0; t < 12; ++t) emb_UpdateStage(stage, 1000.0 / 60.0);
  emb_CompleteStageUpdate(stage);
  emb_emitter_instance *e = Emitters(stage, handle)[0];
  const emb_soa_buffer &bank = Bank(stage, e);
  const emb_particle_bank_streams *s = emb__particle_bank_streams(stage, e->bank);
  const auto *link = static_cast<const uint32_t *>(s->stream[embParticleStream_location_link]);
  const auto *direction = static_cast<const uint32_t *>(s->stream[embParticleStream_direction]);
  // Division of each location's particles in spawn order, from the fan's x.
  std::vector<int> divisions[2];
  const float half = std::sin(0.7853982f);
  for (uint32_t i = 0; i < bank.count; ++i) {
    const uint32_t slot = (bank.start + i) % bank.capacity;
    // The low 20 bits of the link identify the location and match the low 20 bits of the id that
    // was returned when the location was added. The remaining bits are masked off on both sides.
    const uint32_t location = link[slot] & 0xFFFFF;
    ASSERT_TRUE(location == (uint32_t(la) & 0xFFFFF) || location == (uint32_t(lb) & 0xFFFFF)) << location;
    const float x = emb__unpack_direction(direction[slot]).x;
    // The comparison picks the list, 0 for the first location and 1 for the second. The fan's x
    // values are about 0.707, 0 and -0.707, so thresholds at half of that, about 0.354, separate
    // the divisions with room for packing error.
    divisions[location == (uint32_t(lb) & 0xFFFFF)].push_back(x > half / 2 ? 0 : (x < -half / 2 ? 2 : 1));
  }
  for (int l = 0; l < 2; ++l) {
    SCOPED_TRACE(l);
    // Six particles make two full rounds of the three divisions, enough to show that the sequence
    // also wraps at each location.
    EXPECT_GE(divisions[l].size(), 6u);
    // Both locations must start at division 0 and go on 0, 1, 2, 0 without a gap. A single
    // sequence shared between them would leave holes as soon as the particles were divided up.
    for (size_t i = 0; i < divisions[l].size(); ++i) EXPECT_EQ(divisions[l][i], int(i % 3)) << i;
  }
}
