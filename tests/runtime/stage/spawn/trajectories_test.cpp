// Paths and trajectories: the path step with its slots, the trajectory starts
// of lines and paths, rotating-path schedules and the rotations they share.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "library/paths_internal.h"
#include "runtime/stage/spawn/emission_fixture.h"

namespace {

// Checks emission along a node path: where particles land on the curve, how rotating copies of the
// path are scheduled in slots, and how trajectory starts get their scale and rotation. The fixture
// turns the base emitter into a path emitter; a test edits the library's path record, prepares n
// particles with Work(n), runs one spawn step and reads the particle streams back. Path settings
// have to be in place before Slots or Schedule, because the slot count and the rotations are
// derived from them there. Slot state lives on the emitter and carries over between Schedule
// calls, so a test that wants a fresh launch clears both arrays.
emb_vec3 Rotate(emb_quaternion q, emb_vec3 v) {
  emb_vec3 out;
  emb__rotate_by_quaternion(&out, q, v);
  return out;
}
float Angle(emb_vec3 a, emb_vec3 b) {
  const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
  const float d = (a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb);
  // Rounding can push the cosine of parallel vectors just past 1, where acos returns NaN, hence
  // the clamp. Pass nonzero vectors: 0 / 0 is dropped by fmin, and the angle would read 0.
  return std::acos(std::fmax(-1.0f, std::fmin(1.0f, d)));
}

}  // namespace

// Starts each test with a path emitter of unit size, so expected positions can be written directly
// as node coordinates until a test calls SetSize.
class PathTest : public EmissionTest {
 protected:
  void SetUp() override {
    // The base setup goes first, since the lines below already write to the emitter and its
    // library records.
    EmissionTest::SetUp();
    SpawnControls().emission_type = embEmissionType_path;
    SetSize(1.0f, 1.0f, 1.0f);
    // Assigned rather than or-ed: other property flags left by the base setup are dropped, and the
    // grid tests add theirs to this single bit.
    emitter->property_flags = embPropertyFlag_relative_position;
  }
  // Resolves emitter->path on each call, so it needs a valid index and must not be used once a
  // test has set EMB_NO_INDEX.
  emb_emitter_path &Path() { return library->emitter_paths[emitter->path]; }
  // Control nodes, prepared for sampling.
  void SetNodes(const std::vector<emb_path_node> &nodes) {
    emb_emitter_path &path = Path();
    path.nodes.clear();
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on with nodes
    // that were not prepared.
    for (const emb_path_node &n : nodes) ASSERT_NE(path.nodes.push_back(n), nullptr);
    // Data derived from the nodes goes stale when they change, so tests edit a local vector and
    // call SetNodes again instead of writing path.nodes.
    emb__build_path_nodes(&path);
  }
  // A straight path up the y axis: 8 nodes, 5 segments from y = 1 to y = 6.
  void StraightPath() {
    std::vector<emb_path_node> nodes;
    // Node i lies at y = i and the first segment begins at node 1, so n nodes give n - 3 segments
    // and parameter t in [0, 5) lands on y = 1 + t.
    for (int i = 0; i < 8; ++i) nodes.push_back({0.0f, float(i), 0.0f});
    SetNodes(nodes);
  }
  // Fetches the slots of a location for generation 0, creating them if needed. The pointers lead
  // into arrays on the emitter, so a later call that grows those arrays can invalidate them.
  emb_path_slot *Slots(uint32_t location = 0, emb_location_path_state **state = nullptr) {
    emb_path_slot *slots = nullptr;
    emb_location_path_state *s = emb__get_location_path_state(emitter, &Path(), location, 0, &work, &slots);
    if (state) *state = s;
    return slots;
  }
  // Runs the slot schedule of location 0 at the time.
  void Schedule(double time, bool sequential = false, float start = 0.0f) {
    emb_location_path_state *state = nullptr;
    emb_path_slot *slots = Slots(0, &state);
    ASSERT_NE(state, nullptr);
    // The time is set, not advanced, so a test may jump forwards or back between calls.
    state->time = time;
    emb__update_path_slots(state, slots, emb__path_slot_count(&Path()), &Path(), emb__is_rotating_path(&Path()),
                           sequential, start);
  }
};

// ---------------------------------------------------------------------------
// Rotations

TEST(PathRotations, SpreadRotationStaysInsideItsCap) {
  // Generator state that each draw advances in place; the zero-range check below compares it to
  // prove that nothing was drawn.
  uint64_t pair[2];
  emb_SeedRandom(pair, 5);
  for (int i = 0; i < 200; ++i) {
    emb_quaternion q;
    emb__get_emitter_spread_rotation(&q, pair, 1.0f, 0.0f, 0.0f, false);
    // The range is the full opening of the cone, so a range of 1.0 tilts the y axis by at most
    // 0.5.
    EXPECT_LE(Angle(Rotate(q, {0, 1, 0}), {0, 1, 0}), 0.5f + 1e-4f);
  }
  // Range 0 is the base rotation; yaw only turns about y within the range.
  emb_quaternion q;
  const uint64_t before[2] = {pair[0], pair[1]};
  emb__get_emitter_spread_rotation(&q, pair, 0.0f, 0.3f, 0.0f, false);
  EXPECT_EQ(pair[0], before[0]) << "no draw for a zero range";
  // A pitch of 0.3 turns about x and a quaternion stores half the angle: w = cos 0.15, x = sin
  // 0.15.
  EXPECT_NEAR(q.w, std::cos(0.15f), 1e-6f);
  EXPECT_NEAR(q.x, std::sin(0.15f), 1e-6f);
  for (int i = 0; i < 50; ++i) {
    emb__get_emitter_spread_rotation(&q, pair, 1.0f, 0.0f, 2.0f, true);
    // For a pure turn about y, y / w is the tangent of half the yaw. A base yaw of 2.0 with range
    // 1.0 gives 1.5 to 2.5.
    const float yaw = 2.0f * std::atan2(q.y, q.w);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_GE(yaw, 1.5f - 1e-5f);
    EXPECT_LE(yaw, 2.5f + 1e-5f);
  }
}

TEST(PathRotations, TurnByPitchAndYaw) {
  emb_vec3 out;
  emb__turn_direction_by_pitch_yaw(&out, {0, 2, 0}, 0.0f, 0.0f);
  EXPECT_NEAR(out.y, 1.0f, 1e-6f) << "normalised, unturned";
  emb__turn_direction_by_pitch_yaw(&out, {1, 0, 0}, 0.4f, 0.0f);
  EXPECT_NEAR(Angle(out, {1, 0, 0}), 0.4f, 1e-5f);
  emb__turn_direction_by_pitch_yaw(&out, {0, 1, 0}, 0.0f, 0.7f);  // near the reference axis
  EXPECT_NEAR(Angle(out, {0, 1, 0}), 0.7f, 1e-5f);
}

TEST(PathRotations, DistributionWalks) {
  // Inputs first, then the expected iterator. A full turn is cut into 4 steps of 6.3 / 4 from the
  // offset, so the last does not meet the first. A smaller range is centred on the offset with
  // divisions - 1 steps: 3.0 over 4 starts at -1.5 with step 1. Ping-pong visits each end once, a
  // period of 2 x (4 - 1) = 6. One division has step 0 and comes out as mode 1.
  struct Case {
    uint32_t mode, divisions;
    float range, offset;
    uint32_t restart;
    float start, step;
    uint32_t period, position, out_mode;
  } cases[] = {
      {1, 4, 6.3f, 0.5f, 0, 0.5f, 6.3f / 4, 4, 0, 1},
      {1, 4, 3.0f, 0.0f, 6, -1.5f, 1.0f, 4, 2, 1},
      {2, 4, 3.0f, 0.0f, 7, -1.5f, 1.0f, 6, 1, 2},
      {3, 1, 3.0f, 0.2f, 3, 0.2f, 0.0f, 1, 0, 1},
  };
  for (const Case &c : cases) {
    emb_distribution_iterator it;
    const emb_distribution_settings settings{c.mode, c.divisions, 0.5f, false};
    const uint32_t seed = emb__init_distribution(&it, &settings, c.range, c.offset, c.restart, 77);
    EXPECT_FLOAT_EQ(it.start, c.start);
    EXPECT_FLOAT_EQ(it.step, c.step);
    EXPECT_FLOAT_EQ(it.jitter, c.step * 0.25f);
    EXPECT_EQ(it.period, c.period);
    EXPECT_EQ(it.position, c.position);
    EXPECT_EQ(it.mode, c.out_mode);
    // The multiplication binds before the xor. Restart 6 with period 4 is in pass 1 at position 2,
    // so the constant is mixed in once; pass 0 leaves the seed at 77.
    EXPECT_EQ(seed, 77u ^ (c.restart / c.period) * 0x9E3779B9u);
  }
  emb_distribution_iterator it;
  const emb_distribution_settings pingpong{2, 4, 0.0f, false};
  emb__init_distribution(&it, &pingpong, 3.0f, 0.0f, 0, 1);
  const uint32_t expected[] = {0, 1, 2, 3, 2, 1, 0, 1, 2};
  for (uint32_t e : expected) EXPECT_EQ(emb__next_distribution_index(&it), e);
  const emb_distribution_settings shuffled{3, 5, 0.0f, false};
  emb__init_distribution(&it, &shuffled, 3.0f, 0.0f, 0, 9);
  for (int pass = 0; pass < 3; ++pass) {
    // The set drops duplicates, so five entries mean that one pass is a full permutation. The
    // iterator is not restarted between passes.
    std::set<uint32_t> seen;
    for (int i = 0; i < 5; ++i) seen.insert(emb__next_distribution_index(&it));
    EXPECT_EQ(seen.size(), 5u) << pass;
  }
}

// ---------------------------------------------------------------------------
// Slots

TEST_F(PathTest, SlotScheduleStaggersLaunchesAndCountsCycles) {
  emb_emitter_path &path = Path();
  // A nonzero range is what makes this a rotating path; without it there is one slot, whatever
  // maximum_active_paths says.
  path.rotation_range = 1.0f;
  path.maximum_active_paths = 3;
  path.rotation_stagger = 100.0f;
  Work(1);
  Schedule(0.0);
  emb_location_path_state *state = nullptr;
  // These pointers stay valid for the whole test: each Schedule asks for the same location and
  // generation, so nothing grows or restarts.
  emb_path_slot *slots = Slots(0, &state);
  EXPECT_EQ(state->active_slots, 1u);
  EXPECT_EQ(slots[0].cycle, 0u);
  // All bits set marks a slot that has not launched. Slot i launches at i x 100, so at time 0 only
  // slot 0 runs, and by 250 all three do.
  EXPECT_EQ(slots[1].cycle, 0xFFFFFFFFu);
  Schedule(250.0);
  EXPECT_EQ(state->active_slots, 3u);
  // Without a lifetime every slot keeps cycle i (one rotation each).
  const uint64_t rotation = slots[1].rotation;
  EXPECT_NE(rotation, emb_identity_packed_rotation);
  Schedule(90000.0);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(slots[i].cycle, i);
  EXPECT_EQ(slots[1].rotation, rotation);
  // With a lifetime: cycle = trunc(d / lifetime) x m + i; the limit leaves
  // the later cycles inactive.
  path.rotation_lifetime = 100.0f;
  path.maximum_path_cycles = 5;
  Schedule(250.0);
  // Slot i has run for 250 - 100 i, that is 250, 150 and 50, so 2, 1 and 0 lifetimes are complete:
  // 2 x 3 + 0 = 6, 1 x 3 + 1 = 4, 0 x 3 + 2 = 2. Cycle 6 is past the limit of 5, which leaves two
  // active slots.
  EXPECT_EQ(slots[0].cycle, 6u);
  EXPECT_EQ(slots[1].cycle, 4u);
  EXPECT_EQ(slots[2].cycle, 2u);
  EXPECT_EQ(state->active_slots, 2u);
}

TEST_F(PathTest, LocationStatesGrowAndRenewWithTheirGeneration) {
  emb_emitter_path &path = Path();
  path.rotation_range = 1.0f;
  path.maximum_active_paths = 2;
  Work(1);
  emb_path_slot *slots = nullptr;
  // Asking for location 3 first fills the states up to that index: 4 states and 4 x 2 slots, with
  // a location's slots starting at location x slot count.
  emb_location_path_state *state = emb__get_location_path_state(emitter, &path, 3, 7, &work, &slots);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(emitter->path_states.size, 4u);
  EXPECT_EQ(emitter->path_slots.size, 8u);
  // States filled in on the way carry a marker instead of a requested generation, so they start
  // afresh when their own location first asks.
  EXPECT_EQ(emitter->path_states[1].generation, 0xFFFFFFFFu);
  EXPECT_EQ(state->generation, 7u);
  EXPECT_EQ(slots[0].cycle, 0xFFFFFFFFu);
  EXPECT_EQ(slots[1].rotation, emb_identity_packed_rotation);
  const uint32_t seed = state->seed;
  state->time = 50.0;
  slots[0].cycle = 4;
  // The same generation keeps the state; a new one starts afresh.
  state = emb__get_location_path_state(emitter, &path, 3, 7, &work, &slots);
  EXPECT_EQ(state->time, 50.0);
  state = emb__get_location_path_state(emitter, &path, 3, 8, &work, &slots);
  EXPECT_EQ(state->time, 0.0);
  EXPECT_EQ(slots[0].cycle, 0xFFFFFFFFu);
  // The new seed keeps a reused location from repeating the rotations of its predecessor.
  EXPECT_NE(state->seed, seed);
  // A new slot count empties both arrays.
  path.maximum_active_paths = 5;
  // Slots are addressed by location x slot count, so a new count makes the old offsets
  // meaningless. After the reset only location 0 exists, with its 5 slots.
  state = emb__get_location_path_state(emitter, &path, 0, 1, &work, &slots);
  EXPECT_EQ(emitter->path_states.size, 1u);
  EXPECT_EQ(emitter->path_slots.size, 5u);
}

TEST_F(PathTest, CycleRotationsAreReproduciblePerSlotAndCycle) {
  emb_emitter_path &path = Path();
  path.rotation_range = 2.0f;
  emb_quaternion a, b, c;
  emb__path_cycle_rotation(&a, &path, 11, 0, 3);
  emb__path_cycle_rotation(&b, &path, 11, 0, 3);
  emb__path_cycle_rotation(&c, &path, 11, 0, 4);
  // No generator state is passed in: path settings, seed, slot and cycle decide the result, so the
  // floats must match exactly.
  EXPECT_EQ(a.w, b.w);
  EXPECT_EQ(a.y, b.y);
  EXPECT_NE(a.w, c.w);
  // A sequential distribution of 4 over a full turn: the restart index is the cycle.
  path.rotation_distribution = 1;
  path.rotation_divisions = 4;
  path.rotation_range = 6.2831855f;
  path.rotation_jitter = 0.0f;
  for (uint32_t cycle = 0; cycle < 4; ++cycle) {
    emb__path_cycle_rotation(&a, &path, 11, 0, cycle);
    // Cycle 3 is three quarter turns, about 4.71. Half of that is still below pi, so atan2 returns
    // it without wrapping.
    EXPECT_NEAR(2.0f * std::atan2(a.y, a.w), float(cycle) * 6.2831855f / 4, 1e-5f);
  }
  path.rotation_flags = 1;  // steps restart: the slot picks the step
  emb__path_cycle_rotation(&a, &path, 11, 2, 9);
  // Slot 2 gives step 2, half a turn. Cycle 9 would have given 9 mod 4 = 1.
  EXPECT_NEAR(2.0f * std::atan2(a.y, a.w), 2.0f * 6.2831855f / 4, 1e-5f);
}

// ---------------------------------------------------------------------------
// Path step

TEST_F(PathTest, RandomPointsLieOnTheSpline) {
  StraightPath();
  Path().extrusion_type = 1;  // linear, extrusion 0
  Work(200);
  emb__spawn_particle_path(nullptr, &work);
  for (uint32_t i = 0; i < 200; ++i) {
    const emb_vec3 p = Position(i);
    const float along = F(embParticleStream_path_position, i);
    EXPECT_GE(along, 0.0f);
    // Strictly below 5, since with five segments a parameter of 5 would already ask for a sixth.
    EXPECT_LT(along, 5.0f);
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f + along, 1e-4f) << "evenly spaced nodes: y follows the parameter";
    EXPECT_EQ(U(embParticleStream_flags, i) & embParticleFlag_not_placed, 0u);
  }
}

TEST_F(PathTest, ArcExtrusionSwingsAroundTheAxis) {
  std::vector<emb_path_node> nodes;
  for (int i = 0; i < 6; ++i) nodes.push_back({1.0f, float(i), 0.0f});
  SetNodes(nodes);
  Path().extrusion_type = 0;
  SetGraph(embEmitterGraph_property_arc_size, 6.2831855f);
  Work(100);
  emb__spawn_particle_path(nullptr, &work);
  std::set<int> quadrants;
  for (uint32_t i = 0; i < 100; ++i) {
    const emb_vec3 p = Position(i);
    // Radius and unit vector both come from the fast inverse square root.
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 1.0f, 5e-3f) << "the radius is kept";
    const float angle = F(embParticleStream_path_offset, i);
    EXPECT_NEAR(p.x, std::cos(angle), 5e-3f);
    EXPECT_NEAR(p.z, std::sin(angle), 5e-3f);
    // Dividing by a quarter turn numbers the quadrants 0 to 3; an angle of a full turn or more
    // would add a fifth entry and fail the count.
    quadrants.insert(int(angle / 1.5707964f));
  }
  EXPECT_EQ(quadrants.size(), 4u);
}

TEST_F(PathTest, SequentialGridWalksAlongThePath) {
  StraightPath();
  Path().extrusion_type = 1;
  SetGrid(2, 1, 1);  // P = 0.5
  emitter->property_flags |= embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise;
  Work(12);
  // Each particle advances before it is placed, so the walk starts one step short: -0.5 + 0.5 puts
  // the first particle at 0.
  Schedule(0.0, true, -0.5f);
  emb__spawn_particle_path(nullptr, &work);
  // Five segments of two grid steps make 10 steps, so particle 10 wraps back to 0.
  for (uint32_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(F(embParticleStream_path_position, i), float(i % 10) * 0.5f) << i;
  // Backwards from the end.
  emitter->property_flags &= ~embPropertyFlag_grid_spawn_clockwise;
  // The slot has already launched and keeps its walk; emptying both arrays together makes the next
  // Schedule launch it again from 5.0, whose first step back is 4.5.
  emitter->path_states.clear();
  emitter->path_slots.clear();
  Work(3);
  Schedule(0.0, true, 5.0f);
  emb__spawn_particle_path(nullptr, &work);
  EXPECT_FLOAT_EQ(F(embParticleStream_path_position, 0), 4.5f);
  EXPECT_FLOAT_EQ(F(embParticleStream_path_position, 1), 4.0f);
}

TEST_F(PathTest, CycleLimitStopsSpawningAndFlagsTheRest) {
  StraightPath();
  emb_emitter_path &path = Path();
  path.rotation_range = 1.0f;
  path.maximum_active_paths = 3;
  path.maximum_path_cycles = 2;
  path.rotation_lifetime = 100.0f;
  Work(6);
  Schedule(10.0);  // cycles 0, 1, 2: two usable slots
  emb__spawn_particle_path(nullptr, &work);
  std::set<uint64_t> rotations;
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(U(embParticleStream_flags, i) & embParticleFlag_not_placed, 0u);
    rotations.insert(Rotation(i));
  }
  EXPECT_EQ(rotations.size(), 2u) << "each slot's own rotation";
  Work(4);
  // One lifetime is complete, so the cycles are 1 x 3 + i. None is below the limit of 2, and with
  // no slot left the particles are flagged instead of placed.
  Schedule(150.0);  // cycles 3, 4, 5: all past the limit
  emb__spawn_particle_path(nullptr, &work);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_NE(U(embParticleStream_flags, i) & embParticleFlag_not_placed, 0u);
}

TEST_F(PathTest, PathsWithoutSegmentsDoNotReadPastTheirNodes) {
  // Three nodes give no segment at all, while sampling one would need four.
  SetNodes({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}});
  Work(5);
  emb__spawn_particle_path(nullptr, &work);
  emb__spawn_particle_path_start(nullptr, &work);
  for (const emb_vec3 &p : Positions()) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  // From here on there is no path either; nothing is asserted, so getting through both steps is
  // the check.
  emitter->path = EMB_NO_INDEX;
  emb__spawn_particle_path(nullptr, &work);
  emb__spawn_particle_path_start(nullptr, &work);
}

TEST_F(PathTest, GradientDirectionFollowsTheTangent) {
  StraightPath();
  Path().extrusion_type = 1;
  Properties().emission_direction = 5;
  Work(20);
  emb__spawn_particle_path(nullptr, &work);
  for (uint32_t i = 0; i < 20; ++i) {
    const emb_vec3 d = Direction(i);
    // The tangent is +y all along this path; the slack allows for the precision of the stored
    // direction.
    EXPECT_NEAR(d.y, 1.0f, 3e-3f) << i;
  }
}

// ---------------------------------------------------------------------------
// Trajectory starts

TEST_F(PathTest, LineStartScalesAndRotatesTrajectories) {
  SpawnControls().emission_type = embEmissionType_line;
  SetGraph(embEmitterGraph_variation_path_trajectory_scale, 0.5f);
  Work(50);
  emb__spawn_particle_line_start(nullptr, &work);
  for (uint32_t i = 0; i < 50; ++i) {
    // The variation only adds to the base scale of 1, which gives 1 to 1 + 0.5.
    EXPECT_GE(F(embParticleStream_velocity_scale, i), 1.0f);
    EXPECT_LE(F(embParticleStream_velocity_scale, i), 1.5f);
    EXPECT_EQ(Position(i).y, 0.0f);
    EXPECT_EQ(Rotation(i), 0x7FFF000000000000ull) << "pitch, yaw and range 0: no rotation";
  }
  SetGraph(embEmitterGraph_property_emission_range, 1.0f);
  Work(50);
  emb__spawn_particle_line_start(nullptr, &work);
  std::set<uint64_t> rotations;
  for (uint32_t i = 0; i < 50; ++i) {
    rotations.insert(Rotation(i));
    const emb_quaternion q = emb__unpack_rotation(Rotation(i));
    // The same half-angle bound as for the bare rotation, with more slack because this one went
    // through the packed 64-bit form.
    EXPECT_LE(Angle(Rotate(q, {0, 1, 0}), {0, 1, 0}), 0.5f + 2e-3f);
  }
  EXPECT_GT(rotations.size(), 45u);
}

TEST_F(PathTest, PathStartAtTheSecondControlPoint) {
  // Node 0 lies far off, so a start taken from it instead of node 1 would show in every
  // coordinate.
  std::vector<emb_path_node> nodes = {{5, 5, 5}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}};
  SetNodes(nodes);
  SetSize(2.0f, 3.0f, 4.0f);
  // Arc extrusion with the start on the y axis: x and z stay 0.
  Path().extrusion_type = 0;
  Work(10);
  emb__spawn_particle_path_start(nullptr, &work);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(Position(i).x, 0.0f);
    EXPECT_EQ(Position(i).z, 0.0f);
    // Node 1 has y = 1 and the height is 3.
    EXPECT_FLOAT_EQ(Position(i).y, 3.0f);
    EXPECT_EQ(F(embParticleStream_path_position, i), 0.0f);
  }
  // Linear extrusion: e in [-ext/2, ext/2] added to x before the width.
  nodes[1] = {1, 1, 0.5f};
  SetNodes(nodes);
  Path().extrusion_type = 1;
  SetGraph(embEmitterGraph_property_extrusion, 2.0f);
  Work(40);
  emb__spawn_particle_path_start(nullptr, &work);
  for (uint32_t i = 0; i < 40; ++i) {
    const float e = F(embParticleStream_path_offset, i);
    EXPECT_GE(e, -1.0f);
    EXPECT_LE(e, 1.0f);
    EXPECT_FLOAT_EQ(Position(i).x, (e + 1.0f) * 2.0f);
    EXPECT_FLOAT_EQ(Position(i).z, 0.5f * 4.0f);
  }
}

TEST_F(PathTest, PathStartRotationsFollowTheDistribution) {
  StraightPath();
  emb_emitter_path &path = Path();
  path.rotation_range = 6.2831855f;
  path.rotation_distribution = 2;  // ping-pong
  path.rotation_divisions = 4;
  Work(7);
  // The distribution continues from this count, so 0 makes particle i take step i of the walk.
  work.spawn_total = 0;
  emb__spawn_particle_path_start(nullptr, &work);
  const float step = 6.2831855f / 4;
  const uint32_t expected[] = {0, 1, 2, 3, 2, 1, 0};
  for (uint32_t i = 0; i < 7; ++i) {
    const emb_quaternion q = emb__unpack_rotation(Rotation(i));
    float yaw = 2.0f * std::atan2(q.y, q.w);
    // A yaw past pi can unpack as negative; two extra turns make it positive before fmod folds it.
    // Tiny negatives stay as they are, because -0.0005 would fold to almost a full turn and miss
    // the expected 0.
    if (yaw < -1e-3f) yaw += 2.0f * 6.2831855f;
    EXPECT_NEAR(std::fmod(yaw, 6.2831855f), std::fmod(float(expected[i]) * step, 6.2831855f), 2e-3f) << i;
  }
}

TEST_F(PathTest, SlotCountsFromTheLibraryAreBounded) {
  emb_emitter_path &path = Path();
  path.maximum_active_paths = 4000000000u;
  EXPECT_EQ(emb__path_slot_count(&path), 1u) << "not a rotating path";
  path.rotation_range = 1.0f;
  // The count from the library is limited to 64 before it can size any array, and a count of 0 is
  // raised to 1.
  EXPECT_EQ(emb__path_slot_count(&path), 64u);
  path.maximum_active_paths = 0;
  EXPECT_EQ(emb__path_slot_count(&path), 1u);
  path.maximum_active_paths = 64;
  Work(1);
  emb_path_slot *slots = nullptr;
  // Locations arriving one by one: the arrays keep whole states.
  for (uint32_t location = 0; location < 20; ++location)
    ASSERT_NE(emb__get_location_path_state(emitter, &path, location, 1, &work, &slots), nullptr);
  EXPECT_EQ(emitter->path_states.size, 20u);
  EXPECT_EQ(emitter->path_slots.size, 20u * 64u);
  // Location 19 begins at 19 x 64 = 1216. The pointer comes from the last call, after all growth,
  // so it must match the current array.
  EXPECT_EQ(slots, &emitter->path_slots[19 * 64]);
}

TEST_F(PathTest, APlainPathOnASequentialGridLaunchesItsSlotItself) {
  StraightPath();
  Path().extrusion_type = 1;
  SetGrid(4, 1, 1);  // P = 0.25
  emitter->property_flags |= embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise;
  Work(3);
  // No Schedule call comes first: with a path that does not rotate, the spawn step launches the
  // slot itself, one step before the start, so particle 0 lands at 0.
  emb__spawn_particle_path(nullptr, &work);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(U(embParticleStream_flags, i) & embParticleFlag_not_placed, 0u);
    EXPECT_FLOAT_EQ(F(embParticleStream_path_position, i), 0.25f * float(i));
  }
}
