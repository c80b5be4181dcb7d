// Stateless shape sampling: hashed shape and grid points, emission directions,
// emission and roll steps, angle divisions, grid settings and grid starts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "library/spawn_maps.h"
#include "runtime/stage/spawn/emission_fixture.h"

namespace {

// Pins down the numbers that the emb__ sampling functions derive from a particle index and a
// hashed seed word: points, normals, directions and step angles. The stateless tests build an
// emb_spawn_parameters with Params, change a few fields and call one function directly, so every
// result depends on the arguments alone. The tests on EmissionTest instead share an emitter, a
// library and a work item, and Work(n) has to run before the grid functions read that work item.
// There the emitter's grid cursor carries state from one call to the next.
constexpr float kPi = 3.14159265f;

// Zeroes everything first, so a test sees only the fields it sets itself. The size 2 x 4 x 6 gives
// half extents of 1, 2 and 3, which the expected values below rely on. Having three different
// sizes exposes swapped axes. The shape flag is added to whatever flags the caller passes.
emb_spawn_parameters Params(uint32_t type, uint32_t flags = 0) {
  emb_spawn_parameters p;
  std::memset(&p, 0, sizeof p);
  p.seed = 0xC0FFEE;
  p.flags = flags | embSpawnParam_shape;
  p.emission_type = type;
  p.shape_size[0] = 2.0f, p.shape_size[1] = 4.0f, p.shape_size[2] = 6.0f;
  p.emission_rotation[3] = 1.0f;  // identity (x, y, z, w)
  p.grid_dims[0] = p.grid_dims[1] = p.grid_dims[2] = 1;
  p.arc[0] = 6.2831855f, p.arc[1] = 0.0f;
  return p;
}

// Expects unit vectors. Rounding can push their dot product slightly past 1, where acos returns
// NaN, so it is clamped first. The result lies between 0 and pi and carries no sign.
float Angle(emb_vec3 a, emb_vec3 b) {
  const float d = a.x * b.x + a.y * b.y + a.z * b.z;
  return std::acos(std::fmax(-1.0f, std::fmin(1.0f, d)));
}

float Length(emb_vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

TEST(HashedSampling, SameIndexAndSeedGiveTheSamePoint) {
  const uint32_t types[] = {embEmissionType_area, embEmissionType_line, embEmissionType_ellipse,
                            embEmissionType_cylinder, embEmissionType_disc};
  for (uint32_t type : types) {
    for (uint32_t flags : {0u, uint32_t(embSpawnParam_fill_area), uint32_t(embSpawnParam_uniform)}) {
      const emb_spawn_parameters p = Params(type, flags);
      std::set<std::vector<float>> distinct;
      for (uint32_t i = 0; i < 64; ++i) {
        // The seed word stands for one particle; it is derived from the seed and the index, so no
        // generator state is advanced between particles.
        const uint32_t e = emb__particle_seed_word(p.seed, i);
        emb_vec3 n1, n2;
        const emb_vec3 a = emb__shape_point(&p, e, i, &n1), b = emb__shape_point(&p, e, i, &n2);
        // Compares bits rather than values, so even a change between 0.0 and -0.0 fails. The
        // normals start uninitialised, so the next check also relies on emb__shape_point writing
        // one for each of these types.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << type << " " << i;
        EXPECT_EQ(std::memcmp(&n1, &n2, sizeof n1), 0);
        distinct.insert({a.x, a.y, a.z});
      }
      // Leaves room for a few chance collisions among the 64 points, but catches a hash that
      // ignores the index.
      EXPECT_GT(distinct.size(), 60u) << type << " " << flags;
    }
  }
  // Includes both ends of the word range. A plain scaling of 0xFFFFFFFF by 2^-32 rounds to 1.0f,
  // which the half-open range [0, 1) forbids.
  for (uint32_t e : {0u, 1u, 0xFFFFFFFFu, 0x12345678u}) {
    const float v = emb__hashed_value(e, embChannel_shape_1);
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
    // Two channels of the same word must give different draws, or values taken for one particle
    // would be correlated.
    EXPECT_NE(v, emb__hashed_value(e, embChannel_shape_2));
  }
}

TEST(HashedSampling, ShapePointsLieOnTheirShapes) {
  const int kPoints = 200;
  for (int i = 0; i < kPoints; ++i) {
    emb_vec3 n;
    const uint32_t e = emb__particle_seed_word(7, uint32_t(i));
    // Area surface: on a face, with that face's normal.
    emb_spawn_parameters area = Params(embEmissionType_area);
    emb_vec3 p = emb__shape_point(&area, e, uint32_t(i), &n);
    const float half[3] = {1, 2, 3};
    int on = 0;
    // Reads x, y and z as an array, which needs them to be adjacent floats. With normal (0, -1, 0)
    // the point must have y = -1 * 2 = -2, the low y face.
    for (int a = 0; a < 3; ++a)
      if ((&n.x)[a] != 0.0f) {
        EXPECT_FLOAT_EQ((&p.x)[a], (&n.x)[a] * half[a]);
        ++on;
      }
    // Exactly one non-zero component means that the normal is along a single axis, even for points
    // close to an edge.
    EXPECT_EQ(on, 1);
    // Open ends: never the z faces.
    area.flags |= embSpawnParam_open_ends;
    emb__shape_point(&area, e, uint32_t(i), &n);
    EXPECT_EQ(n.z, 0.0f);
    // Ellipsoid surface over the whole arc: cos(pi) .. cos(0).
    emb_spawn_parameters ellipse = Params(embEmissionType_ellipse);
    ellipse.arc[0] = -1.0f, ellipse.arc[1] = 1.0f;
    p = emb__shape_point(&ellipse, e, uint32_t(i), &n);
    // The half extents 1, 2 and 3 are the semi-axes, so x^2 + y^2/4 + z^2/9 equals 1 on the
    // surface.
    EXPECT_NEAR(p.x * p.x + p.y * p.y / 4.0f + p.z * p.z / 9.0f, 1.0f, 1e-4f);
    // Cylinder fill: inside, between 0 and the height.
    const emb_spawn_parameters cylinder = Params(embEmissionType_cylinder, embSpawnParam_fill_area);
    p = emb__shape_point(&cylinder, e, uint32_t(i), &n);
    EXPECT_LE(p.x * p.x + p.z * p.z / 9.0f, 1.0f + 1e-5f);
    // The cylinder stands on its base: y runs from 0 to the full height 4, unlike the area box,
    // which is centred and spans -2 to 2.
    EXPECT_GE(p.y, 0.0f);
    EXPECT_LE(p.y, 4.0f);
    // Disc: flat.
    const emb_spawn_parameters disc = Params(embEmissionType_disc, embSpawnParam_uniform);
    p = emb__shape_point(&disc, e, uint32_t(i), &n);
    EXPECT_EQ(p.y, 0.0f);
    // Without the fill flag the points stay on the rim, an ellipse with semi-axes 1 in x and 3 in
    // z.
    EXPECT_NEAR(p.x * p.x + p.z * p.z / 9.0f, 1.0f, 1e-4f);
  }
  emb_vec3 n;
  const emb_spawn_parameters icosphere = Params(embEmissionType_icosphere);
  // This sampler has no surface for an icosphere and gives the origin.
  const emb_vec3 origin = emb__shape_point(&icosphere, 5, 5, &n);
  EXPECT_EQ(Length(origin), 0.0f);
}

TEST(HashedSampling, SequentialGridPointsWalkForwardOrBackFromTheStart) {
  emb_spawn_parameters p = Params(embEmissionType_area, embSpawnParam_grid);
  p.grid_dims[0] = p.grid_dims[1] = p.grid_dims[2] = 3;
  const uint32_t count = emb__grid_point_count(embEmissionType_area, 0, p.grid_dims);
  // A 3 x 3 x 3 grid has 27 cells; without the fill flag the one interior cell drops out, leaving
  // 26.
  ASSERT_EQ(count, 26u);
  std::set<std::vector<float>> seen;
  for (uint32_t i = 0; i < count; ++i) {
    emb_vec3 n;
    const emb_vec3 a = emb__shape_point(&p, 0, i, &n);
    seen.insert({a.x, a.y, a.z});
    EXPECT_GT(Length(n), 0.0f) << "surface cells have a normal";
  }
  // As many different points as indices, so one pass visits each surface cell once with no
  // repeats.
  EXPECT_EQ(seen.size(), 26u);
  // With a start of 5, index 0 is grid point 5; reversed, index 0 is point 4.
  emb_spawn_parameters started = p;
  started.grid_start = 5;
  emb_vec3 n;
  const emb_vec3 forward = emb__shape_point(&started, 0, 0, &n), reference = emb__shape_point(&p, 0, 5, &n);
  EXPECT_EQ(std::memcmp(&forward, &reference, sizeof forward), 0);
  // Forward includes the start itself, while reverse begins one before it. That way a reversed run
  // does not repeat the point at the start.
  started.flags |= embSpawnParam_reverse_grid;
  const emb_vec3 backward = emb__shape_point(&started, 0, 0, &n), before = emb__shape_point(&p, 0, 4, &n);
  EXPECT_EQ(std::memcmp(&backward, &before, sizeof backward), 0);
  // A 1 x 1 x 1 grid sits at the low corner.
  emb_spawn_parameters single = Params(embEmissionType_area, embSpawnParam_grid | embSpawnParam_fill_area);
  // Index 3 lies past the single cell and still lands on it. An axis with one cell has no spacing
  // to divide by, so it stays at the low side, minus the half extent.
  const emb_vec3 corner = emb__grid_point(&single, 0, 3, &n);
  EXPECT_FLOAT_EQ(corner.x, -1.0f);
  EXPECT_FLOAT_EQ(corner.y, -2.0f);
  EXPECT_FLOAT_EQ(corner.z, -3.0f);
  // Random grid cells are hashed: repeatable and on the lattice.
  emb_spawn_parameters random = Params(embEmissionType_line, embSpawnParam_grid | embSpawnParam_random_grid);
  // Five points over a height of 4 are 4 / (5 - 1) = 1 apart, so each lattice point has a
  // whole-number y.
  random.grid_dims[1] = 5;
  for (uint32_t i = 0; i < 50; ++i) {
    const uint32_t e = emb__particle_seed_word(3, i);
    const emb_vec3 a = emb__grid_point(&random, e, i, &n), b = emb__grid_point(&random, e, i, &n);
    EXPECT_EQ(a.y, b.y);
    EXPECT_NEAR(std::fmod(a.y, 1.0f), 0.0f, 1e-6f);
    EXPECT_LE(a.y, 4.0f);
  }
}

TEST(HashedSampling, EmissionDirectionModes) {
  emb_spawn_parameters p = Params(embEmissionType_ellipse);
  const emb_vec3 size{2, 4, 6};
  const emb_vec3 at{0.5f, 0.0f, 0.0f};
  // Each row gives a mode, a particle index and the direction expected at (0.5, 0, 0). Mode 0
  // points inward and mode 1 outward. Mode 2 alternates with the index: 1 goes outward, 2 inward.
  // Mode 3 gives +y here whatever the position, and mode 4 points outward on the ellipse.
  struct Case {
    uint32_t mode;
    uint32_t index;
    emb_vec3 expected;
  } cases[] = {
      {0, 0, {-1, 0, 0}}, {1, 0, {1, 0, 0}}, {2, 1, {1, 0, 0}},
      {2, 2, {-1, 0, 0}}, {3, 0, {0, 1, 0}}, {4, 0, {1, 0, 0}},
  };
  for (const Case &c : cases) {
    p.direction_mode = c.mode;
    const emb_vec3 d = emb__emission_direction(&p, at, {0, 0, 0}, size, c.index, false);
    EXPECT_NEAR(d.x, c.expected.x, 1e-5f) << c.mode;
    EXPECT_NEAR(d.y, c.expected.y, 1e-5f) << c.mode;
    EXPECT_NEAR(d.z, c.expected.z, 1e-5f) << c.mode;
  }
  // A point at the origin takes the shape size as its position.
  p.direction_mode = 1;
  // The origin has no direction to normalise, so (2, 4, 6) stands in: its length is sqrt(56),
  // about 7.48, which makes z about 0.80.
  const emb_vec3 d = emb__emission_direction(&p, {0, 0, 0}, {0, 0, 0}, size, 0, false);
  EXPECT_NEAR(d.z, 6.0f / Length(size), 1e-5f);
  // Area surface: the face normal; rotated by the emission rotation.
  p.emission_type = embEmissionType_area;
  p.direction_mode = 4;
  const float s = std::sqrt(0.5f);
  p.emission_rotation[2] = s, p.emission_rotation[3] = s;  // a quarter turn about z
  emb_vec3 expected;
  emb__rotate_by_quaternion(&expected, {s, 0, 0, s}, {0, 0, 1});
  const emb_vec3 face = emb__emission_direction(&p, {1, 1, 3}, {0, 0, 1}, size, 0, true);
  EXPECT_NEAR(face.x, expected.x, 1e-5f);
  EXPECT_NEAR(face.z, expected.z, 1e-5f);
}

TEST(StepWalks, PingPongAndPermutedOrders) {
  // Four steps repeat every 2 * 4 - 2 = 6 indices because the two end steps are not doubled: index
  // 6 is back at 0.
  const uint32_t pingpong[] = {0, 1, 2, 3, 2, 1, 0, 1, 2};
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(emb__step_index(i, 4, 2, 0), pingpong[i]) << i;
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(emb__step_index(i, 4, 1, 0), i % 4);
  // Mode 3 shuffles per cycle. Whatever the order, each block of five indices must contain all
  // five steps once, so the loop starts on cycle boundaries.
  for (uint32_t cycle = 0; cycle < 3; ++cycle) {
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < 5; ++i) seen.insert(emb__step_index(cycle * 5 + i, 5, 3, 99));
    EXPECT_EQ(seen.size(), 5u);
  }
  // One step would make the ping-pong period 2 * 1 - 2 = 0, and no steps would make the cycle 0.
  // Both have to give step 0 instead of dividing by zero.
  EXPECT_EQ(emb__step_index(7, 1, 2, 0), 0u);
  EXPECT_EQ(emb__step_index(7, 0, 3, 0), 0u);
}

TEST(StepWalks, EmissionStepsFanOutFromTheBaseDirection) {
  emb_spawn_parameters p = Params(embEmissionType_point);
  // The low bits of step_counts hold the emission steps; the roll steps start at bit 16.
  p.step_counts = 4;
  const emb_step_context context{0, 0};
  const emb_vec3 base{0, 1, 0};
  // A full range: quarter turns from the offset (0).
  p.emission_range = 6.2821856f;
  for (uint32_t k = 0; k < 4; ++k) {
    const emb_vec3 d = emb__emission_step_direction(&p, &context, 0, k, base);
    // Compares cosines, since Angle cannot exceed pi and the last step is at about 4.71.
    EXPECT_NEAR(d.x * base.x + d.y * base.y + d.z * base.z, std::cos(float(k) * 6.2821856f / 4), 1e-5f) << k;
  }
  // 3.0 with 4 steps: -1.5, -0.5, 0.5, 1.5 about the perpendicular axis.
  p.emission_range = 3.0f;
  const float expected[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
  for (uint32_t k = 0; k < 4; ++k) {
    const emb_vec3 d = emb__emission_step_direction(&p, &context, 0, k, base);
    EXPECT_NEAR(Angle(d, base), std::fabs(expected[k]), 1e-5f) << k;
    EXPECT_NEAR(Length(d), 1.0f, 1e-5f);
  }
  // The angle to the base is unsigned, so the loop above would also accept all steps on one side.
  // Measuring from -1.5 to 1.5 settles the signs.
  const emb_vec3 a = emb__emission_step_direction(&p, &context, 0, 0, base);
  const emb_vec3 b = emb__emission_step_direction(&p, &context, 0, 3, base);
  EXPECT_NEAR(Angle(a, b), 3.0f, 1e-5f) << "the first and last steps lie on opposite sides";
  // The running counter shifts the steps unless they restart.
  const emb_step_context running{1, 0};
  const emb_vec3 shifted = emb__emission_step_direction(&p, &running, 0, 0, base);
  const emb_vec3 second = emb__emission_step_direction(&p, &context, 0, 1, base);
  EXPECT_NEAR(Angle(shifted, second), 0.0f, 1e-4f);
  p.step_settings = 1u << 4;  // steps restart
  const emb_vec3 restarted = emb__emission_step_direction(&p, &running, 0, 0, base);
  EXPECT_NEAR(Angle(restarted, a), 0.0f, 1e-4f);
  // Ring: every step on the rim of the cone.
  p.step_settings = 1u << 5;
  p.emission_range = 1.0f;
  for (uint32_t k = 0; k < 4; ++k)
    EXPECT_NEAR(Angle(emb__emission_step_direction(&p, &context, 0, k, base), base), 0.5f, 1e-4f);
  // Spiral: heights go down the cap.
  p.step_settings = 1u << 6;
  // Starts below zero so that a first step right on the base direction, at angle 0, still counts
  // as an increase.
  float previous = -1.0f;
  for (uint32_t k = 0; k < 4; ++k) {
    const float angle = Angle(emb__emission_step_direction(&p, &context, 0, k, base), base);
    EXPECT_GT(angle, previous);
    EXPECT_LE(angle, 0.5f + 1e-5f);
    previous = angle;
  }
}

TEST(StepWalks, RollStepsAreNotCentred) {
  emb_spawn_parameters p = Params(embEmissionType_point);
  const emb_step_context context{0, 0};
  p.step_counts = 4u << 16;
  // A full turn is split by the count: 0, 1.57, 3.14 and 4.71. The partial range of 3 further down
  // uses 3 / (4 - 1) = 1 and starts at 0, where emission steps would start at -1.5.
  p.angle_ranges[2] = 6.2831855f;
  for (uint32_t k = 0; k < 4; ++k)
    EXPECT_NEAR(emb__roll_step_angle(&p, &context, 0, k), float(k) * 6.2831855f / 4.0f, 1e-5f);
  p.angle_ranges[2] = 3.0f;
  for (uint32_t k = 0; k < 4; ++k) EXPECT_NEAR(emb__roll_step_angle(&p, &context, 0, k), float(k), 1e-5f);
  // Ping-pong roll steps.
  p.step_settings = 2u << 2;
  const float pingpong[] = {0, 1, 2, 3, 2, 1, 0};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_NEAR(emb__roll_step_angle(&p, &context, 0, i), pingpong[i], 1e-5f);
  // Jitter stays within half a step.
  p.roll_jitter = 1.0f;
  for (uint32_t i = 0; i < 40; ++i) {
    // The step index stays 0 and only the seed word changes, so any angle other than 0 comes from
    // the jitter. The spacing is 1, hence the limit of 0.5.
    const float a = emb__roll_step_angle(&p, &context, emb__particle_seed_word(1, i), 0);
    EXPECT_LE(std::fabs(a), 0.5f + 1e-5f);
  }
  // A single step sits in the middle of the range.
  p.step_counts = 1u << 16;
  // 3 / 2 = 1.5. The jitter is still 1 here but must add nothing, as a single step has no spacing
  // to scale it.
  EXPECT_NEAR(emb__roll_step_angle(&p, &context, 0, 5), 1.5f, 1e-6f);
}

TEST(StepWalks, AngleDivisions) {
  // The first five fields are inputs, the rest the expected result. In row three, layout 2 with
  // four steps has a cycle of 6, so index 7 is at position 1, and the start is 1 - 3 / 2 = -0.5.
  // Counts of 1 and 0 collapse to one step at the offset, with spacing 0 and layout 1; the cycle
  // of 1 keeps the later divisions valid.
  struct Case {
    uint32_t layout, count;
    float arc, offset;
    uint32_t index;
    float start, step;
    uint32_t cycle, position, out_layout;
  } cases[] = {
      {1, 4, 6.2821856f, 0.25f, 5, 0.25f, 6.2821856f / 4, 4, 1, 1},
      {1, 4, 3.0f, 0.0f, 2, -1.5f, 1.0f, 4, 2, 1},
      {2, 4, 3.0f, 1.0f, 7, -0.5f, 1.0f, 6, 1, 2},
      {2, 1, 3.0f, 1.0f, 7, 1.0f, 0.0f, 1, 0, 1},
      {3, 0, 3.0f, 1.0f, 0, 1.0f, 0.0f, 1, 0, 1},
  };
  for (const Case &c : cases) {
    emb_angle_divisions d;
    const emb_angle_division_settings settings{c.layout, c.count, 0.5f};
    emb__init_angle_divisions(&d, &settings, c.arc, c.offset, c.index, 11);
    EXPECT_FLOAT_EQ(d.start, c.start);
    EXPECT_FLOAT_EQ(d.step, c.step);
    // The setting of 0.5 is applied to half a step, which gives a quarter of the spacing.
    EXPECT_FLOAT_EQ(d.jitter, c.step * 0.25f);
    EXPECT_EQ(d.cycle, c.cycle);
    EXPECT_EQ(d.position, c.position);
    EXPECT_EQ(d.layout, c.out_layout);
    // All indices of one cycle share this seed and the next cycle gets another. The product wraps
    // in 32 bits and is taken before the xor: index 7 with cycle 6 gives 1 * 0x9E3779B9 ^ 11.
    EXPECT_EQ(d.cycle_seed, (c.index / c.cycle) * 0x9E3779B9u ^ 11u);
  }
}

// ---------------------------------------------------------------------------
// Grid settings of an emitter

TEST_F(EmissionTest, GridSettingsWordPerShape) {
  // One value for each way a dimension is brought into range: 3.5 is cut to 3, 0 is raised to 1
  // and 1e9 is capped at the maximum.
  SetGrid(3.5f, 0.0f, 1e9f);
  // The clockwise flag clears 0x80000 for area and line but sets it for the cylinder, whose
  // direction runs the other way. The word is 0 when the shape has no such grid, as with the
  // ellipse and the filled disc, or when the grid flag is off.
  struct Case {
    uint32_t type, property_flags, emitter_flags, expected;
  } cases[] = {
      {embEmissionType_area, embPropertyFlag_spawn_on_grid, 0, 0xA0000},
      {embEmissionType_area, embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise, 0, 0x20000},
      {embEmissionType_area, embPropertyFlag_spawn_on_grid | embPropertyFlag_fill_area, embEmitterFlag_area_open_ends,
       0xA6000},
      {embEmissionType_line, embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise, 0, 0x20000},
      {embEmissionType_cylinder, embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise, 0, 0xA0000},
      {embEmissionType_disc, embPropertyFlag_spawn_on_grid, 0, 0x20000},
      {embEmissionType_disc, embPropertyFlag_spawn_on_grid | embPropertyFlag_fill_area, 0, 0},
      {embEmissionType_ellipse, embPropertyFlag_spawn_on_grid, 0, 0},
      {embEmissionType_area, 0, 0, 0},
      {embEmissionType_line, embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_random, 0, 0x60000},
  };
  for (const Case &c : cases) {
    SpawnControls().emission_type = c.type;
    emitter->property_flags = c.property_flags;
    emitter->emitter_flags = c.emitter_flags;
    Work(1);
    uint32_t dims[3];
    EXPECT_EQ(emb__get_grid_settings(&work, emitter, dims), c.expected) << c.type << " " << c.property_flags;
    // The dimensions are filled in for every row, including those whose settings word is 0.
    EXPECT_EQ(dims[0], 3u);
    EXPECT_EQ(dims[1], 1u);
    EXPECT_EQ(dims[2], emb_max_grid_dimension);
  }
}

TEST_F(EmissionTest, GridStartContinuesWhereTheLastTickEnded) {
  SpawnControls().emission_type = embEmissionType_line;
  SetGrid(1, 5, 1);
  emitter->property_flags = embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise;
  // emb__get_grid_start returns the cursor and also advances it by the amount passed to Work, so
  // each check sets the cursor again first. The line's cursor is on the y axis.
  emitter->grid_cursor[1] = 3.0f;
  Work(4);
  EXPECT_EQ(emb__get_grid_start(&work, emitter), 3u);
  EXPECT_FLOAT_EQ(emitter->grid_cursor[1], 2.0f);  // (3 + 4) mod 5
  emitter->property_flags = embPropertyFlag_spawn_on_grid;  // reverse
  emitter->grid_cursor[1] = 3.0f;
  EXPECT_EQ(emb__get_grid_start(&work, emitter), 3u);
  // Adding the 5 points before subtracting keeps the value from going below zero.
  EXPECT_FLOAT_EQ(emitter->grid_cursor[1], 4.0f);  // (3 + 5 - 4) mod 5
  // Not a sequential grid: no start and the cursor stays.
  emitter->property_flags = embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_random;
  EXPECT_EQ(emb__get_grid_start(&work, emitter), 0u);
  EXPECT_FLOAT_EQ(emitter->grid_cursor[1], 4.0f);
  // An area surface grid rebuilds its index from the cell.
  SpawnControls().emission_type = embEmissionType_area;
  SetGrid(3, 3, 3);
  emitter->property_flags = embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise;
  emitter->grid_cursor[0] = 2, emitter->grid_cursor[1] = 1, emitter->grid_cursor[2] = 1;
  Work(26);
  // The first layer contributes 9 points. In the middle layer, row 0 has 3 and row 1 has the cell
  // at 0, then skips the interior one, so the cell at 2 is number 4. The 26 particles go once
  // round all the surface points, which is why the cursor ends on the same cell.
  EXPECT_EQ(emb__get_grid_start(&work, emitter), 9u + 4u);
  EXPECT_FLOAT_EQ(emitter->grid_cursor[0], 2.0f);
  EXPECT_FLOAT_EQ(emitter->grid_cursor[1], 1.0f);
  EXPECT_FLOAT_EQ(emitter->grid_cursor[2], 1.0f);
}

TEST_F(EmissionTest, SpawnMapPointCountsEdgeOrAllPoints) {
  EXPECT_EQ(emb__spawn_map_point_count(library, 0, &SpawnControls()), 0u);
  emb_spawn_map blank = {};
  emb_spawn_map *map = library->spawn_maps.Insert(5, blank);
  ASSERT_NE(map, nullptr);
  map->width = map->height = 5;
  ASSERT_TRUE(map->pixels.resize(25, uint8_t(1)));
  // The points come from the size and the pixels, so both must be set before this call.
  ASSERT_TRUE(emb__try_build_spawn_map_points(map));
  SpawnControls().spawn_map_hash = 5;
  // All 25 pixels are solid. The edge is what remains without the inner 3 x 3 block: 25 - 9 = 16.
  EXPECT_EQ(emb__spawn_map_point_count(library, 0, &SpawnControls()), 16u);
  EXPECT_EQ(emb__spawn_map_point_count(library, embPropertyFlag_fill_area, &SpawnControls()), 25u);
  // No map is stored under this hash, so the count is 0 even with the fill flag.
  SpawnControls().spawn_map_hash = 6;
  EXPECT_EQ(emb__spawn_map_point_count(library, embPropertyFlag_fill_area, &SpawnControls()), 0u);
}
