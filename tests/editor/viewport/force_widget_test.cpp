// The force widget: regions, arrow counts by type and profile, colours by
// delay, force spaces and the vortex frame.
#include <set>

#include "editor/viewport/widget_test_support.h"
#include "runtime/graphs/graph_support.h"
#include "viewport/force_widget.h"

namespace {

using namespace emb_editor;
using namespace emb_editor_test;

constexpr uint32_t kSphereLines = 5 * 48 + 8 * 24;  // rings and meridians of a full sphere
constexpr uint32_t kVortexRegionLines = 2 * 48 + 8 + 1;

emb_force MakeForce(uint32_t kind) {
  emb_force f{};
  f.kind = kind;
  f.flags = 1;
  f.strength = 1.0f;
  f.radius = 1.0f;
  f.axis[1] = 1.0f;
  f.direction[0] = 1.0f;
  return f;
}

class ForceWidgetTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    profile_ = MakeCurve(emb_curve_limited_value_range_class, {{0.0f, 1.0f}, {1.0f, 1.0f}});
    ASSERT_NEAR(emb__get_graph_value_bezier(profile_, 0.45f), 1.0f, 1e-6f);
  }

  void Build(const emb_force &force, bool with_profile, ForceWidgetPose pose = {},
             const VortexFluctuation *wobble = nullptr, emb_vec3 camera = {0, 0, 10}) {
    ForceWidgetInputs in;
    in.force = &force;
    in.profile = with_profile ? profile_ : nullptr;
    in.pose = pose;
    in.fluctuation = wobble;
    BuildForceWidget(in, camera, &out.streams.lines, &out.streams.mesh);
  }

  // Arrows: every arrow is one line and a head cone of 10 vertices.
  uint32_t Arrows() const { return out.streams.mesh.vertex_count / 10; }

  emb_graph *profile_ = nullptr;
  OwnedStreams out;
};

TEST_F(ForceWidgetTest, NothingWithoutReachOrDirection) {
  emb_force attract = MakeForce(embForceKind_attract);
  attract.radius = 0.0f;
  Build(attract, true);
  emb_force wind = MakeForce(embForceKind_wind);
  wind.direction[0] = 0.0f;
  Build(wind, true);
  emb_force vortex = MakeForce(embForceKind_vortex);
  vortex.axis[1] = 0.0f;
  Build(vortex, true);
  EXPECT_EQ(out.streams.lines.count, 0u);
  EXPECT_EQ(out.streams.mesh.vertex_count, 0u);
}

TEST_F(ForceWidgetTest, AttractArrowsFollowTheProfile) {
  Build(MakeForce(embForceKind_attract), false);
  EXPECT_EQ(out.streams.lines.count, kSphereLines);  // no profile: the sphere only
  EXPECT_EQ(Arrows(), 0u);

  OwnedStreams fresh;
  out = std::move(fresh);
  Build(MakeForce(embForceKind_attract), true);
  EXPECT_EQ(Arrows(), 3u * 14);
  EXPECT_EQ(out.streams.lines.count, kSphereLines + 42);
  // The first arrow of the first shell: at +X 0.33 out, pointing +X,
  // length 0.33 * 0.3.
  const WidgetLine &first = out.Line(kSphereLines);
  EXPECT_VEC3_NEAR(first.start, (emb_vec3{0.33f, 0, 0}), 1e-6f);
  EXPECT_NEAR(first.end.x - first.start.x, 0.75f * 0.33f * 0.3f, 1e-6f);
  EXPECT_EQ(first.colour, kColourForceArrow);
  EXPECT_EQ(out.Line(0).colour, kColourForceRegion);
}

TEST_F(ForceWidgetTest, NegativeStrengthFlipsEveryArrow) {
  emb_force attract = MakeForce(embForceKind_attract);
  attract.strength = -2.0f;
  Build(attract, true);
  ASSERT_EQ(Arrows(), 42u);
  for (uint32_t i = kSphereLines; i < out.streams.lines.count; ++i) {
    const WidgetLine &l = out.Line(i);
    // Every arrow points back to the centre.
    EXPECT_LT(Len(l.end), Len(l.start)) << i;
  }
}

TEST_F(ForceWidgetTest, DimColoursBeforeTheDelay) {
  emb_force attract = MakeForce(embForceKind_attract);
  attract.delay = 500.0f;
  ForceWidgetPose pose;
  pose.age = 499.0f;
  Build(attract, true, pose);
  EXPECT_EQ(out.Line(0).colour, kColourForceRegionDim);
  EXPECT_EQ(out.Line(kSphereLines).colour, kColourForceArrowDim);
  pose.age = 500.0f;
  OwnedStreams fresh;
  out = std::move(fresh);
  Build(attract, true, pose);
  EXPECT_EQ(out.Line(0).colour, kColourForceRegion);
}

TEST_F(ForceWidgetTest, VortexDrawsEightOrSixteenArrowsPerRing) {
  Build(MakeForce(embForceKind_vortex), true);
  EXPECT_EQ(Arrows(), 2u * 2 * 8);
  EXPECT_EQ(out.streams.lines.count, kVortexRegionLines + 32);

  emb_force wobbling = MakeForce(embForceKind_vortex);
  wobbling.fluctuation = 0.5f;
  OwnedStreams fresh;
  out = std::move(fresh);
  Build(wobbling, true);
  EXPECT_EQ(Arrows(), 2u * 2 * 16);

  // The fluctuation's harmonics change the lengths: 1 - cos(theta) is 0 at
  // theta 0, so that arrow of every ring and height is left out.
  VortexFluctuation wobble;
  wobble.base_harmonic = 1;
  wobble.cosine[0] = -1.0f;
  OwnedStreams again;
  out = std::move(again);
  Build(wobbling, true, {}, &wobble);
  EXPECT_EQ(Arrows(), 2u * 2 * 15);
  // No profile: every arrow is too short.
  OwnedStreams bare;
  out = std::move(bare);
  Build(MakeForce(embForceKind_vortex), false);
  EXPECT_EQ(out.streams.lines.count, kVortexRegionLines);
}

TEST_F(ForceWidgetTest, VortexRegionAndArrowsFollowTheAxis) {
  emb_force vortex = MakeForce(embForceKind_vortex);
  vortex.axis[1] = 0.0f;
  vortex.axis[2] = 3.0f;  // +Z
  vortex.origin[0] = 2.0f;
  Build(vortex, true);
  // The rings lie at z = -1 and z = +1, the axis line runs along +Z.
  for (uint32_t i = 0; i < 96; ++i) EXPECT_NEAR(out.Line(i).start.z, i < 48 ? -1.0f : 1.0f, 1e-5f) << i;
  const WidgetLine &axis = out.Line(kVortexRegionLines - 1);
  EXPECT_VEC3_NEAR(axis.start, (emb_vec3{2, 0, -1}), 1e-6f);
  EXPECT_VEC3_NEAR(axis.end, (emb_vec3{2, 0, 1}), 1e-6f);
  // Without ratios every arrow turns about the axis: perpendicular to it and
  // to its radius, all the same way round.
  std::set<int> spins;
  for (uint32_t i = kVortexRegionLines; i < out.streams.lines.count; ++i) {
    const WidgetLine &l = out.Line(i);
    const emb_vec3 d = Minus(l.end, l.start);
    const emb_vec3 r = {l.start.x - 2.0f, l.start.y, 0.0f};
    EXPECT_NEAR(d.z, 0.0f, 1e-6f);
    EXPECT_NEAR(DotOf(d, r), 0.0f, 1e-5f);
    spins.insert(r.x * d.y - r.y * d.x > 0 ? 1 : -1);
  }
  EXPECT_EQ(spins, (std::set<int>{1}));  // counter-clockwise about +Z
}

TEST_F(ForceWidgetTest, ShockwaveFront) {
  emb_force shock = MakeForce(embForceKind_shockwave);
  shock.speed = 0.0f;
  ForceWidgetPose pose;
  pose.age = 1000.0f;
  Build(shock, true, pose);
  EXPECT_EQ(out.streams.lines.count, kSphereLines);

  shock.speed = 2.0f;  // the front (2) has passed the radius
  OwnedStreams passed;
  out = std::move(passed);
  Build(shock, true, pose);
  EXPECT_EQ(out.streams.lines.count, kSphereLines);

  shock.speed = 0.5f;
  shock.thickness = 0.1f;
  OwnedStreams front;
  out = std::move(front);
  Build(shock, true, pose);
  // Region, front at 0.5, its back at 0.4, and 14 arrows on the front.
  EXPECT_EQ(Arrows(), 14u);
  EXPECT_EQ(out.streams.lines.count, 3 * kSphereLines + 14);
  EXPECT_EQ(out.Line(kSphereLines).colour, kColourShockwaveFront);
  EXPECT_NEAR(out.Line(3 * kSphereLines).start.x, 0.5f, 1e-6f);
}

TEST_F(ForceWidgetTest, WindGridAndStraightUpReference) {
  emb_force wind = MakeForce(embForceKind_wind);
  wind.direction[0] = 0.0f;
  wind.direction[1] = 4.0f;
  ForceWidgetPose pose;
  pose.emitter_position = {1, 2, 3};
  Build(wind, false, pose, nullptr, {1, 2, 13});  // I = 1.5
  ASSERT_EQ(Arrows(), 9u);
  std::set<std::pair<int, int>> cells;
  for (uint32_t i = 0; i < 9; ++i) {
    const WidgetLine &l = out.Line(i);
    EXPECT_NEAR(l.start.y, 2.0f - 0.5f * 0.9f, 1e-5f);
    EXPECT_NEAR(l.end.y - l.start.y, 0.75f * 0.9f, 1e-5f);
    EXPECT_FLOAT_EQ(l.width, 0.009f * 1.5f);
    cells.insert({static_cast<int>(std::lround((l.start.x - 1) / 0.525f)),
                  static_cast<int>(std::lround((l.start.z - 3) / 0.525f))});
  }
  EXPECT_EQ(cells.size(), 9u);  // a 3 x 3 grid across X and Z
}

TEST_F(ForceWidgetTest, SpacesPlaceTheOrigin) {
  emb_force noise = MakeForce(embForceKind_noise);
  noise.origin[0] = 1.0f;
  ForceWidgetPose pose;
  QuaternionFromYAxis(&pose.effect_rotation, {0, 0, 1});  // +Y to +Z, +X stays
  pose.effect_position = {0, 10, 0};
  pose.emitter_position = {0, 0, 20};
  pose.scale = 2.0f;
  struct Case {
    uint32_t space;
    emb_vec3 centre;
  };
  for (const Case &c : {Case{0, {1, 0, 0}}, Case{1, {2, 10, 0}}, Case{2, {2, 0, 20}}, Case{7, {1, 0, 0}}}) {
    SCOPED_TRACE(c.space);
    noise.space = c.space;
    OwnedStreams fresh;
    out = std::move(fresh);
    Build(noise, false, pose);
    ASSERT_EQ(out.streams.lines.count, kSphereLines);
    const float a = 2.0f;  // the radius is scaled in every space
    // The first meridian starts at the sphere's top.
    EXPECT_VEC3_NEAR(out.Line(5 * 48).start, (emb_vec3{c.centre.x, c.centre.y + a, c.centre.z}), 1e-5f);
  }
}

}  // namespace
