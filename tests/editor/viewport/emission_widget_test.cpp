// The emission direction widget: mode choice, division directions, shape and
// path sample points and per-point directions.
#include <vector>

#include "editor/viewport/widget_test_support.h"
#include "viewport/emission_widget.h"

namespace {

using namespace emb_editor;
using namespace emb_editor_test;

// These tests fill an emission settings struct and a widget frame, run one step of the emission
// widget on them and compare the numbers that come out. The helpers hide that filling: one returns
// the single axis with its divisions, one the raw sample points of a shape, one the points with
// their directions. The checks run from the choice of mode, through these intermediate results, to
// the finished lines and mesh. No test leaves state for another, so they can run in any order.
constexpr float kPiF = 3.14159265f;

// The cosine is clamped because rounding can push it just past 1 for parallel vectors, and acos
// would then return NaN. Both vectors need a non-zero length, since the dot product is divided by
// it. The result is unsigned, from 0 to pi, so it can't tell which way a fan turns.
float AngleBetween(emb_vec3 a, emb_vec3 b) {
  return std::acos(std::max(-1.0f, std::min(1.0f, DotOf(a, b) / (Len(a) * Len(b)))));
}

// Fields without a parameter keep their defaults, so position, handle, rotation and yaw play no
// part in tests that use this helper.
EmissionAxisWidget AxisWidget(int type, int direction, uint32_t divisions, int layout, float range, bool orient = false,
                              float pitch = 0.0f) {
  EmissionWidgetSettings s;
  s.emission_type = type;
  s.emission_direction = direction;
  s.emission_divisions = divisions;
  s.emission_layout = layout;
  s.orient_to_camera = orient;
  EmitterWidgetFrame f;
  f.emission_range = range;
  f.emission_pitch = pitch;
  EmissionAxisWidget w;
  BuildEmissionAxisWidget(s, f, &w);
  return w;
}

TEST(EmissionWidgetMode, ChosenByTypeAndDirection) {
  struct Case {
    int type, direction;
    bool edge_traversal = false, trajectory = false, fill = false, path = true;
    EmissionWidgetMode mode;
  };
  const auto single = EmissionWidgetMode::kSingle, per_point = EmissionWidgetMode::kPerPoint,
             none = EmissionWidgetMode::kNone;
  // Several rows differ from a neighbour in one input, to pin down what that input decides. A line
  // gives per-point arrows until edge traversal is on, and a bitmap with the surface direction
  // gives a single arrow only when the area is filled. Keep such pairs together when adding rows.
  const Case cases[] = {
      {kEmissionPoint, kDirectionOutwards, false, false, false, true, single},
      {kEmissionUser, kDirectionSurface, false, false, false, true, single},
      {kEmissionLine, kDirectionOutwards, true, false, false, true, none},
      {kEmissionLine, kDirectionOutwards, false, false, false, true, per_point},
      {kEmissionPath, kDirectionPathGradient, false, false, false, true, per_point},
      {kEmissionPath, kDirectionPathGradient, false, true, false, true, none},
      {kEmissionPath, kDirectionOutwards, false, false, false, false, none},
      {kEmissionPath, kDirectionSpecified, false, false, false, true, single},
      {kEmissionArea, kDirectionSpecified, false, false, false, true, single},
      {kEmissionDisc, kDirectionSurface, false, false, false, true, single},
      {kEmissionBitmap, kDirectionSurface, false, false, true, true, single},
      {kEmissionBitmap, kDirectionSurface, false, false, false, true, none},
      {kEmissionCylinder, kDirectionSurface, false, false, false, true, per_point},
      {kEmissionArea, kDirectionSurface, false, false, false, true, none},
      {kEmissionArea, kDirectionBothWays, false, false, false, true, per_point},
      {kEmissionArea, kDirectionPathGradient, false, false, false, true, none},
      {kEmissionOtherEmitter, kDirectionOutwards, false, false, false, true, none},
  };
  // Mode choice needs a path to be present, not a useful shape, so one array of zeros serves as x,
  // y and z. Four nodes make one segment, because sampling runs from the second node to the last
  // but one.
  static const float nodes[4] = {0, 0, 0, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " direction " << c.direction);
    EmissionWidgetSettings s;
    s.emission_type = c.type;
    s.emission_direction = c.direction;
    s.edge_traversal = c.edge_traversal;
    s.use_path_as_trajectory = c.trajectory;
    s.fill_area = c.fill;
    // A row without a path leaves the default in place, which is how the path emitter with
    // outwards direction ends up with no widget.
    if (c.path) s.path = {nodes, nodes, nodes, 4};
    EXPECT_EQ(ChooseEmissionWidgetMode(s), c.mode);
  }
}

TEST(EmissionDivisions, FanOfPiOverThreeDivisions) {
  // Pitch 0: the direction is +Y and the second axis +Z; the fan turns in
  // the XY plane.
  const EmissionAxisWidget w = AxisWidget(kEmissionPoint, kDirectionOutwards, 3, kLayoutFan, kPiF);
  ASSERT_TRUE(w.has_divisions);
  ASSERT_EQ(w.division_count, 3u);
  EXPECT_VEC3_NEAR(w.division_directions[0], (emb_vec3{1, 0, 0}), 1e-6f);
  EXPECT_VEC3_NEAR(w.division_directions[1], (emb_vec3{0, 1, 0}), 1e-6f);
  EXPECT_VEC3_NEAR(w.division_directions[2], (emb_vec3{-1, 0, 0}), 1e-6f);
  EXPECT_NEAR(w.half_range, kPiF / 2, 1e-6f);
}

TEST(EmissionDivisions, CountsAndSingleDivisions) {
  struct Case {
    const char *name;
    uint32_t divisions;
    int layout;
    float range;
    uint32_t count;
  };
  // The values 63, 64 and 100 sit below, on and above the cap of 64, so an off-by-one in the clamp
  // shows up.
  const Case cases[] = {
      {"100 becomes 64", 100, kLayoutFan, 1.0f, 64}, {"64 stays 64", 64, kLayoutRing, 1.0f, 64},
      {"63", 63, kLayoutSpiral, 1.0f, 63},           {"one fan", 1, kLayoutFan, 1.0f, 1},
      {"one spiral", 1, kLayoutSpiral, 1.0f, 1},     {"one ring", 1, kLayoutRing, 0.0f, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const EmissionAxisWidget w = AxisWidget(kEmissionPoint, kDirectionOutwards, c.divisions, c.layout, c.range);
    EXPECT_EQ(w.division_count, c.count);
    // A lone division must fall on the main direction in every layout. For a fan this also guards
    // the step of range / (count - 1), which would divide by zero.
    if (c.count == 1) EXPECT_VEC3_NEAR(w.division_directions[0], w.direction, 1e-6f);
    for (uint32_t i = 0; i < w.division_count; ++i) EXPECT_NEAR(Len(w.division_directions[i]), 1.0f, 1e-5f);
  }
  // No divisions on a shaped emitter unless its direction is Specified.
  EXPECT_FALSE(AxisWidget(kEmissionArea, kDirectionOutwards, 5, kLayoutFan, 1.0f).has_divisions);
  EXPECT_TRUE(AxisWidget(kEmissionArea, kDirectionSpecified, 5, kLayoutFan, 1.0f).has_divisions);
  // Zero divisions switch the feature off even for a point emitter, which otherwise has them.
  EXPECT_FALSE(AxisWidget(kEmissionPoint, kDirectionOutwards, 0, kLayoutFan, 1.0f).has_divisions);
}

TEST(EmissionDivisions, FullCircleFanAndRingCone) {
  // A full circle must not include both edges, as they would be the same direction. The step
  // becomes range / count, here 2 pi / 4 = pi / 2, where the open fan's rule would give 2 pi / 3.
  const EmissionAxisWidget fan = AxisWidget(kEmissionPoint, kDirectionOutwards, 4, kLayoutFan, 2 * kPiF);
  ASSERT_EQ(fan.division_count, 4u);
  EXPECT_VEC3_NEAR(fan.division_directions[0], (emb_vec3{0, 1, 0}), 1e-6f);  // starts at angle 0
  for (int i = 1; i < 4; ++i)
    EXPECT_NEAR(AngleBetween(fan.division_directions[i - 1], fan.division_directions[i]), kPiF / 2, 1e-4f);

  // Ring directions lie on the cone of the half range around the direction.
  const EmissionAxisWidget ring = AxisWidget(kEmissionPoint, kDirectionOutwards, 12, kLayoutRing, 1.0f);
  for (uint32_t i = 0; i < ring.division_count; ++i)
    EXPECT_NEAR(AngleBetween(ring.division_directions[i], ring.direction), 0.5f, 1e-4f);
  // Spiral directions stay inside it.
  const EmissionAxisWidget spiral = AxisWidget(kEmissionPoint, kDirectionOutwards, 40, kLayoutSpiral, 1.0f);
  for (uint32_t i = 0; i < spiral.division_count; ++i)
    EXPECT_LE(AngleBetween(spiral.division_directions[i], spiral.direction), 0.5f + 1e-4f);
}

TEST(EmissionAxisWidget, CameraFacingPointEmitterPointsAlongMinusX) {
  const EmissionAxisWidget w = AxisWidget(kEmissionPoint, kDirectionOutwards, 1, kLayoutFan, 1.0f, true);
  EXPECT_VEC3_NEAR(w.direction, (emb_vec3{-1, 0, 0}), 1e-6f);
  EXPECT_VEC3_NEAR(w.division_directions[0], (emb_vec3{-1, 0, 0}), 1e-6f);
  // A shaped emitter keeps +Y.
  EXPECT_VEC3_NEAR(AxisWidget(kEmissionArea, kDirectionSpecified, 1, kLayoutFan, 1.0f, true).direction,
                   (emb_vec3{0, 1, 0}), 1e-6f);
}

TEST(EmissionAxisWidget, PoseMovesOriginAndTurnsDirections) {
  EmissionWidgetSettings s;
  s.emission_type = kEmissionPoint;
  s.emission_divisions = 3;
  EmitterWidgetFrame f;
  // This turn takes +Y to +Z and leaves +X alone, so the handle (0, 1, 0) becomes (0, 0, 1) and
  // the origin is (1, 2, 3) + (0, 0, 1) = (1, 2, 4). Scaling the handle by 4 would give z = 7
  // instead.
  QuaternionFromYAxis(&f.rotation, {0, 0, 1});
  f.position = {1, 2, 3};
  f.handle = {0, 1, 0};
  f.scale = 4.0f;  // the origin is not scaled
  f.emission_pitch = 0.3f;
  f.emission_yaw = 0.7f;
  // More than a full turn: half of 7 is 3.5, which is above pi and triggers the clamp checked
  // below.
  f.emission_range = 7.0f;
  EmissionAxisWidget w;
  BuildEmissionAxisWidget(s, f, &w);
  EXPECT_VEC3_NEAR(w.origin, (emb_vec3{1, 2, 4}), 1e-6f);
  EXPECT_NEAR(w.half_range, kPiF, 1e-6f);  // clamped
  EXPECT_NEAR(DotOf(w.direction, w.second_axis), 0.0f, 1e-6f);
  // The local direction at pitch 0.3, yaw 0.7 is turned by the frame.
  const emb_vec3 local{-std::sin(0.3f) * std::sin(0.7f), std::cos(0.3f), std::sin(0.3f) * std::cos(0.7f)};
  emb_vec3 expected;
  emb__rotate_by_quaternion(&expected, f.rotation, local);
  EXPECT_VEC3_NEAR(w.direction, expected, 1e-6f);
}

// Samples into a fixed buffer of the largest allowed size and returns only the points written, so
// size() in the tests is the sampler's own count.
std::vector<emb_vec3> ShapePoints(int type, emb_vec3 size, float arc_size = 0, float arc_offset = 0,
                                  bool open_ends = false) {
  EmissionWidgetSettings s;
  s.emission_type = type;
  s.area_open_ends = open_ends;
  EmitterWidgetFrame f;
  f.size = size;
  f.arc_size = arc_size;
  f.arc_offset = arc_offset;
  emb_vec3 points[kMaxEmissionPoints];
  const int n = SampleShapeEmissionPoints(s, f, points);
  return std::vector<emb_vec3>(points, points + n);
}

TEST(ShapeEmissionPoints, AreaPoints) {
  // Depth 0: 4 side points, the centre once, 4 corners.
  const std::vector<emb_vec3> flat = ShapePoints(kEmissionArea, {2, 4, 0});
  ASSERT_EQ(flat.size(), 9u);
  EXPECT_VEC3_NEAR(flat[4], (emb_vec3{0, 0, 0}), 0.0f);
  // The size is the full extent and the shape is centred, so a size of 2 by 4 puts the corners at
  // plus or minus 1 and 2.
  EXPECT_VEC3_NEAR(flat[5], (emb_vec3{-1, -2, 0}), 0.0f);
  EXPECT_VEC3_NEAR(flat[8], (emb_vec3{1, 2, 0}), 0.0f);
  // With depth there are 4 side points, 2 end centres and 8 corners. Open ends drop the two end
  // centres, which leaves the 12 checked next.
  EXPECT_EQ(ShapePoints(kEmissionArea, {2, 4, 6}).size(), 14u);
  const std::vector<emb_vec3> open = ShapePoints(kEmissionArea, {2, 4, 6}, 0, 0, true);
  ASSERT_EQ(open.size(), 12u);
  for (const emb_vec3 &p : open) EXPECT_FALSE(p.x == 0.0f && p.y == 0.0f && p.z != 0.0f);
}

TEST(ShapeEmissionPoints, DiscAndCylinderArcs) {
  // An arc of 10 is more than 2 pi and acts as a full circle: eight points pi / 4 apart, with no
  // repeat of the first at the end. They run from +X towards -Z, hence the minus sign on the sine
  // below.
  const std::vector<emb_vec3> full = ShapePoints(kEmissionDisc, {2, 0, 2}, 10.0f);
  ASSERT_EQ(full.size(), 8u);
  for (int k = 0; k < 8; ++k)
    EXPECT_VEC3_NEAR(full[k], (emb_vec3{std::cos(k * kPiF / 4), 0, -std::sin(k * kPiF / 4)}), 1e-5f);
  const std::vector<emb_vec3> half = ShapePoints(kEmissionDisc, {2, 0, 2}, kPiF);
  ASSERT_EQ(half.size(), 8u);
  EXPECT_VEC3_NEAR(half[0], (emb_vec3{1, 0, 0}), 1e-6f);
  EXPECT_VEC3_NEAR(half[7], (emb_vec3{-1, 0, 0}), 1e-5f);  // both ends included
  // A partial arc has eight points but seven gaps, so the step is pi / 7 and not pi / 8.
  EXPECT_NEAR(AngleBetween(half[1], half[0]), kPiF / 7, 1e-4f);
  // A Cylinder adds a ring at its full height.
  const std::vector<emb_vec3> cylinder = ShapePoints(kEmissionCylinder, {2, 3, 2}, 2 * kPiF);
  ASSERT_EQ(cylinder.size(), 16u);
  // The second ring starts at index 8. Its height is 3 and not 1.5 because a cylinder stands on
  // its origin instead of being centred on it.
  EXPECT_EQ(cylinder[8].y, 3.0f);
}

TEST(ShapeEmissionPoints, EllipseBandLineAndBitmap) {
  // Band clamped to 0..pi: the pole rows collapse to one point each.
  const std::vector<emb_vec3> sphere = ShapePoints(kEmissionEllipse, {2, 2, 2}, 5.0f, -1.0f);
  EXPECT_EQ(sphere.size(), 1u + 3 * 6 + 1);
  EXPECT_VEC3_NEAR(sphere[0], (emb_vec3{0, 1, 0}), 1e-6f);
  EXPECT_EQ(ShapePoints(kEmissionIcosphere, {2, 2, 2}).size(), 20u);
  const std::vector<emb_vec3> line = ShapePoints(kEmissionLine, {0, 4, 0});
  ASSERT_EQ(line.size(), 5u);
  EXPECT_EQ(line[4].y, 4.0f);
  EXPECT_EQ(ShapePoints(kEmissionBitmap, {2, 0, 2}).size(), 8u);
  EXPECT_EQ(ShapePoints(kEmissionPoint, {2, 2, 2}).size(), 0u);
}

// The frame is taken by value and its size and arc are overwritten, so callers set only the pose
// and the emission angles.
SurfaceEmissionWidget Surface(int type, int direction, emb_vec3 size, EmitterWidgetFrame f = {}) {
  EmissionWidgetSettings s;
  s.emission_type = type;
  s.emission_direction = direction;
  f.size = size;
  f.arc_size = 2 * kPiF;
  SurfaceEmissionWidget w;
  BuildSurfaceEmissionWidget(s, f, &w);
  return w;
}

TEST(SurfaceEmissionWidget, SurfaceOnCylinderIsHorizontal) {
  const SurfaceEmissionWidget w = Surface(kEmissionCylinder, kDirectionSurface, {2, 3, 4});
  ASSERT_EQ(w.count, 16);
  EXPECT_TRUE(w.forward);
  EXPECT_FALSE(w.backward);
  for (int i = 0; i < w.count; ++i) {
    EXPECT_NEAR(w.directions[i].y, 0.0f, 1e-6f);
    EXPECT_NEAR(Len(w.directions[i]), 1.0f, 1e-5f);
  }
}

TEST(SurfaceEmissionWidget, OutwardsFromTheHandleAndBothWays) {
  EmitterWidgetFrame f;
  f.position = {10, 0, 0};
  f.handle = {0, 1, 0};
  f.scale = 2.0f;
  // The area has nine points at depth 0. With the handle added, the first is (-1, 1, 0), scaled by
  // 2 to (-2, 2, 0) and moved by the position to (8, 2, 0). Its direction is (-1, 1, 0) brought to
  // unit length.
  const SurfaceEmissionWidget w = Surface(kEmissionArea, kDirectionBothWays, {2, 2, 0}, f);
  EXPECT_TRUE(w.forward);
  EXPECT_TRUE(w.backward);
  // The point (0, -1, 0) plus the handle is the centre: skipped.
  EXPECT_EQ(w.count, 8);
  // The first point (-1, 0, 0) + handle, scaled, from the position.
  EXPECT_VEC3_NEAR(w.positions[0], (emb_vec3{8, 2, 0}), 1e-6f);
  EXPECT_VEC3_NEAR(w.directions[0], (emb_vec3{-0.70710678f, 0.70710678f, 0}), 1e-6f);
  // Inwards is expressed by the backward flag, so drawing code has to read the flags as well as
  // the directions.
  const SurfaceEmissionWidget inwards = Surface(kEmissionArea, kDirectionInwards, {2, 2, 0});
  EXPECT_FALSE(inwards.forward);
  EXPECT_TRUE(inwards.backward);
}

TEST(SurfaceEmissionWidget, PitchAndYawTurnTheDirections) {
  EmitterWidgetFrame f;
  f.emission_pitch = kPiF / 2;
  const SurfaceEmissionWidget w = Surface(kEmissionLine, kDirectionOutwards, {0, 4, 0}, f);
  // The point at the origin has no direction; the others point +Y, which a
  // quarter turn about X takes to +Z.
  ASSERT_EQ(w.count, 4);
  EXPECT_VEC3_NEAR(w.directions[0], (emb_vec3{0, 0, 1}), 1e-6f);
}

TEST(PathEmissionPoints, EvenSamplingAndShortPaths) {
  // The end nodes repeat their neighbours because the curve is only sampled between nodes 1 and 4.
  // They shape the curve at its ends without adding length.
  const float x[] = {0, 0, 1, 2, 3, 3}, y[] = {0, 0, 0, 0, 0, 0}, z[] = {0, 0, 0, 0, 0, 0};
  EmissionWidgetSettings s;
  s.emission_type = kEmissionPath;
  s.emission_direction = kDirectionPathGradient;
  s.path = {x, y, z, 6};
  EmitterWidgetFrame f;
  f.size = {2, 1, 1};
  emb_vec3 positions[8], gradients[8];
  emb_quaternion rotation;
  ASSERT_EQ(SamplePathEmissionPoints(s, f, positions, gradients, &rotation), 8);
  // No arc-length table: even in the segment parameter, from node 1 to
  // node 4, scaled by the size.
  EXPECT_VEC3_NEAR(positions[0], (emb_vec3{0, 0, 0}), 1e-6f);
  EXPECT_VEC3_NEAR(positions[7], (emb_vec3{6, 0, 0}), 1e-5f);
  // Only the sign is checked here, as the sampler does not promise unit gradients. The widget's
  // directions further down are the normalised ones.
  for (int j = 0; j < 8; ++j) EXPECT_GT(gradients[j].x, 0.0f);
  // Three nodes leave no segment to sample, so the result is zero points.
  s.path.node_count = 3;
  EXPECT_EQ(SamplePathEmissionPoints(s, f, positions, gradients, &rotation), 0);

  // With the widget: gradients point along +X.
  s.path.node_count = 6;
  SurfaceEmissionWidget w;
  BuildSurfaceEmissionWidget(s, f, &w);
  ASSERT_EQ(w.count, 8);
  for (int j = 0; j < 8; ++j) EXPECT_VEC3_NEAR(w.directions[j], (emb_vec3{1, 0, 0}), 1e-5f);
}

TEST(PathEmissionPoints, ArcLengthTableSpacesPointsByLength) {
  // Nodes 1..3 with a long second segment; the table is a straight line of
  // 16 entries per segment.
  const float x[] = {0, 0, 1, 4, 4}, y[] = {0, 0, 0, 0, 0}, z[] = {0, 0, 0, 0, 0};
  float table[32];
  for (int i = 0; i < 16; ++i) table[i] = i / 16.0f;
  // The table holds the running length: the first segment goes from 0 to 1, the second starts at 1
  // and adds 3. Its last entry is 1 + 45 / 16 = 3.8125, so the total of 4 is passed separately
  // with the path.
  for (int i = 0; i < 16; ++i) table[16 + i] = 1.0f + 3.0f * i / 16.0f;
  EmissionWidgetSettings s;
  s.emission_type = kEmissionPath;
  s.path = {x, y, z, 5, table, 32, 4.0f};
  EmitterWidgetFrame f;
  f.size = {1, 1, 1};
  emb_vec3 positions[8], gradients[8];
  emb_quaternion rotation;
  ASSERT_EQ(SamplePathEmissionPoints(s, f, positions, gradients, &rotation), 8);
  // Only one of the eight points (beyond the first) is in the short segment.
  int in_first = 0;
  // Eight points over a length of 4 are 4 / 7 = 0.571 apart, so only the second lies below 1 and
  // the third is at 1.143. Even steps in the segment parameter would be 2 / 7 and would put three
  // points there.
  for (int j = 1; j < 8; ++j) in_first += positions[j].x < 1.0f;
  EXPECT_EQ(in_first, 1);
  EXPECT_VEC3_NEAR(positions[7], (emb_vec3{4, 0, 0}), 1e-5f);
}

TEST(RotateByPitchYaw, KeepsUnitLengthAndZeroTurnsNothing) {
  emb_vec3 out;
  RotateByPitchYaw(&out, {0, 0, 3}, 0, 0);
  EXPECT_VEC3_NEAR(out, (emb_vec3{0, 0, 1}), 1e-6f);
  RotateByPitchYaw(&out, {1, 2, 3}, 0.4f, -1.1f);
  EXPECT_NEAR(Len(out), 1.0f, 1e-5f);
  RotateByPitchYaw(&out, {0, 5, 0}, 0.5f, 0.0f);  // straight up: reference +Z
  EXPECT_NEAR(AngleBetween(out, {0, 1, 0}), 0.5f, 1e-4f);
  // A zero vector can't be normalised, so it has to come back as exactly zero and not as NaN.
  RotateByPitchYaw(&out, {0, 0, 0}, 0.5f, 0.5f);
  EXPECT_VEC3_NEAR(out, (emb_vec3{0, 0, 0}), 0.0f);
}

TEST(EmissionWidgetLines, SingleAndPerPointDrawing) {
  EmissionWidgetSettings s;
  s.emission_type = kEmissionPoint;
  s.emission_divisions = 3;
  s.emission_layout = kLayoutFan;
  EmitterWidgetFrame f;
  f.emission_range = 1.0f;
  OwnedStreams fan;
  BuildEmissionWidgetLines(s, f, {0, 0, 100}, &fan.streams.lines, &fan.streams.mesh);
  // The arrow mesh, a fan arc of max(4, 0.5 / pi 48) = 7 steps, 3 division lines.
  EXPECT_EQ(fan.streams.mesh.vertex_count, 52u);
  EXPECT_EQ(fan.streams.lines.count, 7u + 3);
  EXPECT_NEAR(Len(Minus(fan.Line(7).end, fan.Line(7).start)), 5.0f, 1e-5f);  // size clamped to 5

  // The division settings from the point emitter stay set, but this mode draws an arrow pair at
  // each sample point instead.
  s.emission_type = kEmissionArea;
  s.emission_direction = kDirectionBothWays;
  f.size = {2, 2, 2};
  // Fresh streams keep the first drawing's vertices out of this count.
  OwnedStreams points;
  BuildEmissionWidgetLines(s, f, {0, 0, 1}, &points.streams.lines, &points.streams.mesh);
  // 14 points, each with two arrows: 10 mesh vertices each.
  EXPECT_EQ(points.streams.mesh.vertex_count, 14u * 2 * 10);
}

}  // namespace
