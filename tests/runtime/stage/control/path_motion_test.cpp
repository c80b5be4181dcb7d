// Path and line motion: traversal that ends or loops at the path's ends,
// path and line trajectories, the four-lane path point against the scalar
// Catmull-Rom point with its extrusion and rotation, the approximate atan2,
// and positions beyond the path that read nothing outside its nodes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "library/paths_internal.h"
#include "runtime/stage/control/lane_bank.h"
#include "stage/control/control_internal.h"

namespace {

using Lanes4 = std::array<float, 4>;
// The store is unaligned because std::array<float, 4> promises only float alignment. Index 0 of
// the result is the lowest lane.
Lanes4 L(__m128 v) {
  Lanes4 out;
  _mm_storeu_ps(out.data(), v);
  return out;
}

struct TestBank : LaneTestBank {
  // A slot takes two neighbouring 32-bit words of the rotation stream, low half first, so slot 1
  // fills words 2 and 3.
  void Orientation(uint32_t slot, uint64_t packed) {
    U(embParticleStream_rotation)[2 * slot] = uint32_t(packed);
    U(embParticleStream_rotation)[2 * slot + 1] = uint32_t(packed >> 32);
  }
};

// The scalar form of the atan2 approximation.
float ScalarAtan2(float z, float x) {
  // Approximates the arctangent of u and is meant for ratios from -1 to 1. At u = 1 the second
  // term vanishes and the result is 0.785398185, a quarter of pi.
  auto approx = [](float u) {
    return 0.785398185f * u - u * (std::fabs(u) - 1.0f) * (0.2447f + 0.0663f * std::fabs(u));
  };
  // Dividing the smaller magnitude by the larger keeps the ratio within the polynomial's range.
  // Ties take the second form: z = x = 1 gives 1.5708 - 0.7854 = 0.7854. Both arguments zero would
  // divide 0 by 0, so a caller has to rule that out.
  if (std::fabs(z) < std::fabs(x)) {
    float a = approx(z / x);
    // The ratio alone cannot tell opposite quadrants apart, so the left half plane is shifted by
    // pi with the sign of z. For z = 1, x = -2 the polynomial gives about -0.462, and adding pi
    // gives about 2.679.
    if (x <= 0.0f) a += z >= 0.0f ? 3.14159274f : -3.14159274f;
    return a;
  }
  // Uses atan(z / x) = ±pi/2 - atan(x / z), with the sign of z choosing the quarter turn.
  return (z >= 0.0f ? 1.5707960f : -1.5707960f) - approx(x / z);
}

class PathMotion : public ::testing::Test {
 protected:
  TestBank bank;
  emb_control_context ctx;
  emb_motion_setup setup;
  std::unique_ptr<emb_emitter_instance> emitter{new emb_emitter_instance};
  std::unique_ptr<emb_emitter_path> path{new emb_emitter_path};
  // Exact-size node arrays, so that a read past the nodes is caught.
  std::vector<float> xs, ys, zs;
  emb_graph velocity;

  // Everything starts from zero bytes, so a test sets just the flags, offsets and sizes it is
  // about. The bank's streams are not cleared here; tests write the lanes they read as input.
  void SetUp() override {
    std::memset(static_cast<void *>(&ctx), 0, sizeof(ctx));
    std::memset(static_cast<void *>(&setup), 0, sizeof(setup));
    std::memset(static_cast<void *>(emitter.get()), 0, sizeof(emb_emitter_instance));
    std::memset(static_cast<void *>(path.get()), 0, sizeof(emb_emitter_path));
    ctx.streams = &bank.streams;
    ctx.capacity = 16;
    ctx.group_count = 1;
    ctx.tick_seconds = 1.0f;
    ctx.tick_ms = 1000.0f;
    ctx.emitter = emitter.get();
    ctx.path = path.get();
    // Positions are multiplied by the shape size, so the zeros left by memset would collapse every
    // point onto the origin.
    for (float &s : emitter->shape_size) s = 1.0f;
    path->extrusion_type = 1;  // linear: nothing added with extrusion 0
    Velocity(1.0f);
    setup.overall_scale = _mm_set1_ps(1.0f);
    // The four lanes need a valid unit rotation, because some variants turn the point by it.
    for (uint32_t l = 0; l < 4; ++l) bank.Orientation(l, EMB_PACKED_QUATERNION_IDENTITY);
  }
  // Equal start and end values make the graph constant at any particle age, so a test can predict
  // the result without setting ages. The setup points at the fixture's own graph, so a later call
  // replaces the value in place.
  void Velocity(float value) {
    std::memset(static_cast<void *>(&velocity), 0, sizeof(velocity));
    velocity.lanes[embGraphLane_start_value] = velocity.lanes[embGraphLane_end_value] = _mm_set1_ps(value);
    setup.velocity_graph = &velocity;
    setup.velocity_easing = emb__ease_linear_wide;
  }
  // Nodes along +x at 0, 1, 2, ...: the curve is the straight line.
  void Line(uint32_t n) {
    xs.assign(n, 0.0f), ys.assign(n, 0.0f), zs.assign(n, 0.0f);
    // A Catmull-Rom segment needs a neighbour node on either side, so n nodes give a length of n -
    // 3 and the curve runs from node 1 to node n - 2. Line(6) thus covers x = 1 to x = 4.
    for (uint32_t i = 0; i < n; ++i) xs[i] = float(i);
    Bind();
  }
  // The path keeps raw pointers into the vectors, so this must follow any change that resizes
  // them. It also reruns the path setup; emitter or path fields changed afterwards need another
  // setup call.
  void Bind() {
    path->point_streams[0] = xs.data(), path->point_streams[1] = ys.data(), path->point_streams[2] = zs.data();
    path->node_count = int32_t(xs.size());
    path->points.count = uint32_t(xs.size());
    emb__setup_path_follow(&ctx, &setup);
  }
  // Fills the lanes from slot 0 upwards, one per position. Flags are cleared so that an earlier
  // run in the same test cannot leave a result behind.
  void Particles(std::initializer_list<float> positions, float speed) {
    uint32_t l = 0;
    for (float p : positions) {
      bank.F(embParticleStream_path_position)[l] = p;
      bank.F(embParticleStream_velocity_scale)[l] = speed;
      bank.U(embParticleStream_flags)[l] = 0;
      ++l;
    }
  }
  void Run(emb_position_variant variant) { emb__update_particles_path_motion(&ctx, &setup, variant); }
};

}  // namespace

TEST_F(PathMotion, TraversalEndsOrLoopsAtThePathsEnds) {
  struct Case {
    emb_position_variant variant;
    float start, speed;
    float position;  // stored path position after one 1 s tick
    uint32_t flag;
  };
  // With L = 1, 0.9 + 0.3 = 1.2 wraps to 0.2 when looping, while the ending variant stores 1.2 as
  // it is. Backwards, 0.1 - 0.3 = -0.2 wraps to 0.8, but the ending variant stores 0. The last two
  // cases stay inside the path and must raise no flag.
  const Case cases[] = {
      {embPositionUpdate_path_traversal_looping, 0.9f, 0.3f, 0.2f, embParticleFlag_spawned},
      {embPositionUpdate_path_traversal_ending, 0.9f, 0.3f, 1.2f, embParticleFlag_not_placed},
      {embPositionUpdate_path_traversal_looping, 0.1f, -0.3f, 0.8f, embParticleFlag_spawned},
      {embPositionUpdate_path_traversal_ending, 0.1f, -0.3f, 0.0f, embParticleFlag_not_placed},
      {embPositionUpdate_path_traversal_looping, 0.2f, 0.3f, 0.5f, 0u},
      {embPositionUpdate_path_traversal_ending, 0.2f, 0.3f, 0.5f, 0u},
  };
  for (const Case &c : cases) {
    Line(4);  // one segment: L = 1
    Particles({c.start, c.start, c.start, c.start}, c.speed);
    Run(c.variant);
    for (uint32_t l = 0; l < 4; ++l) {
      EXPECT_NEAR(bank.F(embParticleStream_path_position)[l], c.position, 1e-6f) << c.start << " " << c.speed;
      EXPECT_EQ(bank.U(embParticleStream_flags)[l], c.flag) << c.start << " " << c.speed;
      // The straight path from node 1 to node 2: x = 1 + position (held at
      // the end beyond it).
      EXPECT_NEAR(bank.F(embParticleStream_position_x)[l], 1.0f + std::min(c.position, 1.0f), 1e-5f);
    }
  }
}

TEST_F(PathMotion, TraversalScalesByTheEmitterSizeAndLoopsOnlyOncePerTick) {
  Line(6);  // L = 3
  emitter->shape_size[0] = 2.0f;
  emitter->shape_size[1] = 3.0f;
  // Line already ran the setup with sizes of 1, so it has to run again to take in the new ones.
  emb__setup_path_follow(&ctx, &setup);
  // The speed moves the path position unscaled by the emitter size: 0.5 + 7 = 7.5 and 2.5 + 7 =
  // 9.5, each less one length of 3.
  Particles({0.5f, 2.5f, 0.0f, 1.0f}, 7.0f);
  Run(embPositionUpdate_path_traversal_looping);
  const float *t = bank.F(embParticleStream_path_position);
  EXPECT_NEAR(t[0], 4.5f, 1e-5f) << "7.5 wraps once to 4.5 and stays beyond L";
  EXPECT_NEAR(t[1], 6.5f, 1e-5f);
  EXPECT_NEAR(bank.F(embParticleStream_position_x)[0], 2.0f * 4.0f, 1e-5f) << "held at the path's end";
  Particles({0.5f, 0.5f, 0.5f, 0.5f}, 1.0f);
  Run(embPositionUpdate_path_traversal_looping);
  // 0.5 + 1 = 1.5 along the path is x = 2.5, which the size of 2 doubles to 5.
  EXPECT_NEAR(bank.F(embParticleStream_position_x)[0], 2.0f * 2.5f, 1e-5f);
  EXPECT_EQ(bank.F(embParticleStream_position_y)[0], 0.0f);
}

TEST_F(PathMotion, TrajectoryHalfwayIsAtHalfTheLength) {
  Line(8);  // L = 5
  // The graph value is a fraction of the path length, so 0.5 of L = 5 is position 2.5 for every
  // lane.
  Velocity(0.5f);
  Particles({3.9f, 0.0f, 1.0f, 4.0f}, 2.0f);  // stored positions are not used; stream 19 scales
  Run(embPositionUpdate_path_trajectory);
  for (uint32_t l = 0; l < 4; ++l) {
    EXPECT_FLOAT_EQ(bank.F(embParticleStream_path_position)[l], 2.5f);
    // The velocity scale of 2 multiplies the placed point and not the distance along the path: 2 *
    // (1 + 2.5) = 7.
    EXPECT_NEAR(bank.F(embParticleStream_position_x)[l], 2.0f * (1.0f + 2.5f), 1e-5f);
    EXPECT_EQ(bank.U(embParticleStream_flags)[l], 0u);
  }
  Velocity(3.0f);  // far beyond the end: held at the last node the curve reaches
  Run(embPositionUpdate_path_trajectory);
  EXPECT_NEAR(bank.F(embParticleStream_position_x)[0], 2.0f * 6.0f, 1e-5f);
}

TEST_F(PathMotion, PositionsFarOutsideThePathReadOnlyItsNodes) {
  Line(4);
  // One lane each for just past the end, before the start, hugely past the end and not a number.
  // The curve spans x = 1 to 2, so high values must hold at 2, and both the negative value and NaN
  // at 1.
  alignas(16) float t[4] = {7.3f, -5.0f, 1e9f, std::nanf("")};
  __m128 p[3];
  emb__path_point_wide(&ctx, &setup.path_follow, 0, _mm_load_ps(t), p);
  const Lanes4 x = L(p[0]);
  EXPECT_NEAR(x[0], 2.0f, 1e-6f);
  EXPECT_NEAR(x[1], 1.0f, 1e-6f);
  EXPECT_NEAR(x[2], 2.0f, 1e-6f);
  EXPECT_NEAR(x[3], 1.0f, 1e-6f);

  // Fewer than four nodes: no segment, every position is the first node.
  xs = {5.0f, 6.0f}, ys = {1.0f, 1.0f}, zs = {0.0f, 0.0f};
  // The node count has changed, so path and setup must be bound again before the next lookup.
  Bind();
  emb__path_point_wide(&ctx, &setup.path_follow, 0, _mm_set1_ps(0.5f), p);
  EXPECT_EQ(L(p[0])[0], 5.0f);
  EXPECT_EQ(L(p[1])[0], 1.0f);
}

TEST_F(PathMotion, PathPointMatchesScalarCatmullRomWithExtrusion) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-4.0f, 4.0f), angle(-7.0f, 7.0f);
  for (int round = 0; round < 200; ++round) {
    // Four to nine nodes, hence one to six segments.
    const uint32_t n = 4 + round % 6;
    xs.resize(n), ys.resize(n), zs.resize(n);
    for (uint32_t i = 0; i < n; ++i) xs[i] = u(rng), ys[i] = u(rng), zs[i] = u(rng);
    path->extrusion_type = round % 2;  // 0 radial
    for (float &h : emitter->handle_offset) h = u(rng);
    Bind();
    alignas(16) float t[4];
    for (uint32_t l = 0; l < 4; ++l) {
      // Staying 1e-3 below the length keeps the segment index at n - 4 or less, so the scalar
      // reference never needs a node past the last one.
      t[l] = std::uniform_real_distribution<float>(0.0f, float(n - 3) - 1e-3f)(rng);
      // Angles up to 7 radians exceed a full turn either way, so the cosine has to handle wrapped
      // input. On linear rounds the same number is a plain shift along x.
      bank.F(embParticleStream_path_offset)[l] = angle(rng);
    }
    __m128 p[3];
    emb__path_point_wide(&ctx, &setup.path_follow, 0, _mm_load_ps(t), p);
    for (uint32_t l = 0; l < 4; ++l) {
      const uint32_t i = uint32_t(t[l]);
      emb_vec3 c;
      emb__catmull_rom_point_soa(xs.data(), ys.data(), zs.data(), i, t[l] - float(i), &c);
      const float e = bank.F(embParticleStream_path_offset)[l];
      double x = c.x, z = c.z;
      if (path->extrusion_type != 0) {
        x += e;
      } else {
        // Radial extrusion turns the point about the y axis: its distance r from the axis and its
        // height stay, and the offset is added to its angle. The r > 0 test avoids 0 / 0 in the
        // reference.
        const double r = std::sqrt(x * x + z * z);
        const double a = (r > 0 ? ScalarAtan2(c.z, c.x) : 0.0) + e;
        x = r * std::cos(a);
        z = r * std::sin(a);
      }
      // The sine is taken as sqrt(1 - cos^2) of the polynomial cosine, which
      // is least precise where the sine is small.
      const double tolerance =
          path->extrusion_type != 0 ? 2e-4 * (1.0 + std::fabs(x)) : 5e-3 * (1.0 + std::hypot(x, z));
      ASSERT_NEAR(L(p[0])[l], x + emitter->handle_offset[0], tolerance) << round << " lane " << l;
      ASSERT_NEAR(L(p[1])[l], c.y + emitter->handle_offset[1], 1e-4) << round << " lane " << l;
      ASSERT_NEAR(L(p[2])[l], z + emitter->handle_offset[2], tolerance) << round << " lane " << l;
    }
  }
}

TEST_F(PathMotion, RadialExtrusionOnTheAxisStaysOnTheAxis) {
  xs.assign(5, 0.0f), ys = {0, 1, 2, 3, 4}, zs.assign(5, 0.0f);
  path->extrusion_type = 0;
  Bind();
  for (uint32_t l = 0; l < 4; ++l) bank.F(embParticleStream_path_offset)[l] = 1.3f * float(l) - 2.0f;
  __m128 p[3];
  emb__path_point_wide(&ctx, &setup.path_follow, 0, _mm_setr_ps(0.0f, 0.5f, 1.2f, 1.9f), p);
  // With a radius of zero the angle has no meaning. The exact comparison also fails on NaN, so an
  // undefined angle cannot leak into the position.
  for (float v : L(p[0])) EXPECT_EQ(v, 0.0f);
  for (float v : L(p[2])) EXPECT_EQ(v, 0.0f);
}

TEST_F(PathMotion, ApproximateAtan2StaysCloseInEveryQuadrant) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-10.0f, 10.0f);
  for (int i = 0; i < 2000; ++i) {
    alignas(16) float z[4], x[4];
    for (int l = 0; l < 4; ++l) z[l] = u(rng), x[l] = u(rng);
    const Lanes4 got = L(emb__lane_atan2(_mm_load_ps(z), _mm_load_ps(x)));
    for (int l = 0; l < 4; ++l) {
      // The lanes must match the scalar form almost bit for bit; the check below then bounds the
      // error of the approximation itself.
      ASSERT_FLOAT_EQ(got[l], ScalarAtan2(z[l], x[l]));
      double d = got[l] - std::atan2(double(z[l]), double(x[l]));
      // Removes whole turns, so that 3.1415 against -3.1415 counts as a difference of about 0.0002
      // and not 6.283.
      d -= std::round(d / 6.283185307) * 6.283185307;
      ASSERT_LT(std::fabs(d), 2e-3) << z[l] << " " << x[l];
    }
  }
}

TEST_F(PathMotion, PathRotationTurnsThePointByTheParticlesOrientation) {
  Line(4);
  emitter->state_flags |= 0x8000000;
  // Line ran the setup before the state flag was set, so it is repeated here.
  emb__setup_path_follow(&ctx, &setup);
  // A quarter turn about z (w = x... components packed x, y, z, w).
  const float h = std::sqrt(0.5f);
  bank.Orientation(1, emb__pack_quaternion(0.0f, 0.0f, h, h));
  __m128 p[3];
  emb__path_point_wide(&ctx, &setup.path_follow, 0, _mm_set1_ps(0.5f), p);
  float q[4];
  // Packing rounds the components, so the expected value is built from the unpacked quaternion and
  // carries the same rounding.
  emb__unpack_quaternion(emb__pack_quaternion(0.0f, 0.0f, h, h), q);
  emb_vec3 want;
  // The unpacked array holds w last while emb_quaternion takes it first. The point is node 1 plus
  // half a segment, x = 1.5.
  emb__rotate_by_quaternion(&want, emb_quaternion{q[3], q[0], q[1], q[2]}, emb_vec3{1.5f, 0.0f, 0.0f});
  EXPECT_NEAR(L(p[0])[1], want.x, 1e-4f);
  EXPECT_NEAR(L(p[1])[1], want.y, 1e-4f);
  EXPECT_NEAR(std::fabs(L(p[1])[1]), 1.5f, 1e-3f) << "+x turned onto the y axis";
  EXPECT_NEAR(L(p[0])[0], 1.5f, 1e-4f) << "identity orientation";
}

TEST_F(PathMotion, LineTrajectoryRisesWithTheVelocityGraph) {
  emitter->shape_size[1] = 4.0f;
  setup.overall_scale = _mm_set1_ps(0.5f);
  Velocity(0.25f);
  Particles({0, 0, 0, 0}, 3.0f);
  Run(embPositionUpdate_line_trajectory);
  for (uint32_t l = 0; l < 4; ++l) {
    // Velocity scale, overall scale, emitter height and graph value multiply to 1.5.
    EXPECT_FLOAT_EQ(bank.F(embParticleStream_position_y)[l], 3.0f * 0.5f * 4.0f * 0.25f);
    EXPECT_EQ(bank.F(embParticleStream_position_x)[l], 0.0f);
  }
  // A moving line turns its particles by their orientation.
  emitter->control_flags |= embControlFlag_moving_line;
  const float h = std::sqrt(0.5f);
  // Only lane 2 is turned; lane 0 keeps the identity orientation for comparison.
  bank.Orientation(2, emb__pack_quaternion(0.0f, 0.0f, h, h));
  Run(embPositionUpdate_line_trajectory);
  EXPECT_NEAR(std::fabs(bank.F(embParticleStream_position_x)[2]), 1.5f, 1e-3f);
  EXPECT_NEAR(bank.F(embParticleStream_position_y)[2], 0.0f, 1e-3f);
  // Still 1.5 after a second run, so the height is computed anew from the graph and does not
  // accumulate.
  EXPECT_FLOAT_EQ(bank.F(embParticleStream_position_y)[0], 1.5f);
}

TEST_F(PathMotion, SetupReadsTheEmitterAndPath) {
  Line(7);
  emitter->shape_size[2] = 5.0f;
  emitter->handle_offset[1] = -2.0f;
  path->extrusion_type = 0;
  emb__setup_path_follow(&ctx, &setup);
  const emb_path_follow &f = setup.path_follow;
  // Seven nodes less three gives a length of 4.
  EXPECT_EQ(L(f.length)[0], 4.0f);
  EXPECT_EQ(L(f.size[2])[0], 5.0f);
  EXPECT_EQ(L(f.handle[1])[0], -2.0f);
  EXPECT_EQ(f.point_count, 7u);
  EXPECT_EQ(f.radial, 1u);
  EXPECT_EQ(f.rotate, 0u);
  alignas(16) uint32_t looped[4];
  // The lanes hold integer flag bits in a float register, so they are reinterpreted and not
  // converted.
  _mm_store_si128(reinterpret_cast<__m128i *>(looped), _mm_castps_si128(f.looped));
  EXPECT_EQ(looped[3], 0x100u);

  // A node count beyond the sampling points reads only the points.
  path->node_count = 40;
  emb__setup_path_follow(&ctx, &setup);
  // The smaller of the two counts wins; the node arrays hold exactly seven entries.
  EXPECT_EQ(setup.path_follow.point_count, 7u);
}
