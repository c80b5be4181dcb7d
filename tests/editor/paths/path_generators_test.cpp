// Generator tools: when a preview is computed, the spiral's radius, height,
// easing and spherical ends, the rest of the path carried or turned along,
// the bend into a circular arc, the wave and its zigzag, the easing table,
// Apply as one undo step, and the 15 presets.
#include "editor/paths/path_fixture.h"

namespace emb_editor::test {
namespace {

using PathGeneratorTest = PathToolsTest;

emb_vec3 PreviewAt(const PathTools &tools, int i) {
  const PathToolPreview &p = tools.state.preview;
  return {p.x[size_t(i)], p.y[size_t(i)], p.z[size_t(i)]};
}

TEST_F(PathGeneratorTest, APreviewIsComputedOnlyForThreeNodesOrMoreAndOnlyAfterAnEditOrANewSelection) {
  SetNodes(Path(), Line(10));
  Select(3, 4);
  EXPECT_FALSE(UpdateSpiralPreview(tools, Path(), true));
  EXPECT_FALSE(UpdateBendPreview(tools, Path(), true));
  EXPECT_FALSE(UpdateWavePreview(tools, Path(), true));
  Select(3, 5);
  tools.state.selection_changed = 1;
  EXPECT_TRUE(UpdateWavePreview(tools, Path(), false));
  EXPECT_EQ(tools.state.selection_changed, 0);
  EXPECT_FALSE(UpdateWavePreview(tools, Path(), false));  // nothing changed: the old preview stays
  EXPECT_TRUE(UpdateWavePreview(tools, Path(), true));
  EXPECT_EQ(tools.state.preview.node_count, 10u);
  Select(3, 10);  // past the last node
  EXPECT_FALSE(UpdateWavePreview(tools, Path(), true));
}

TEST_F(PathGeneratorTest, SpiralKeepsItsRadiusAndHeightAndCarriesTheRestOfThePath) {
  SetNodes(Path(), Line(20, 0.5f));
  Path()->handle_x = 1.0f;
  emb__build_path_nodes(Path());
  Select(4, 12);
  tools.state.spiral_easing = kEaseConstant;
  tools.state.spiral_end_radius = 7;  // ignored with constant easing
  ASSERT_TRUE(UpdateSpiralPreview(tools, Path(), true));
  const emb_vec3 base = Add(Node(Path(), 4), V3(1, 0, 0));
  for (int i = 4; i <= 12; ++i) {
    const emb_vec3 local = Sub(PreviewAt(tools, i), base);
    EXPECT_NEAR(std::hypot(local.x, local.z), 2.0f, 1e-5) << i;
    EXPECT_NEAR(local.y, 8.0f * (i - 4) / 8.0f, 1e-5) << i;
  }
  EXPECT_VEC_NEAR(PreviewAt(tools, 4), Add(base, V3(2, 0, 0)), 1e-5);  // one radius from the start node
  // Two turns end where they began, one height higher.
  EXPECT_VEC_NEAR(PreviewAt(tools, 12), Add(base, V3(2, 8, 0)), 1e-4);
  // The nodes outside the range keep their spacing, carried by the range ends.
  EXPECT_VEC_NEAR(Sub(PreviewAt(tools, 3), PreviewAt(tools, 4)), V3(0, -0.5f, 0), 1e-5);
  EXPECT_VEC_NEAR(Sub(PreviewAt(tools, 19), PreviewAt(tools, 12)), V3(0, 3.5f, 0), 1e-4);
}

TEST_F(PathGeneratorTest, SphericalSpiralStartsAndEndsOnItsAxisAndEasingGrowsTheRadius) {
  SetNodes(Path(), Line(20, 0.5f));
  Select(2, 18);
  tools.state.spiral_spherical = 1;
  ASSERT_TRUE(UpdateSpiralPreview(tools, Path(), true));
  const emb_vec3 base = Node(Path(), 2);
  EXPECT_NEAR(std::hypot(PreviewAt(tools, 2).x - base.x, PreviewAt(tools, 2).z - base.z), 0.0f, 1e-5);
  EXPECT_NEAR(std::hypot(PreviewAt(tools, 18).x - base.x, PreviewAt(tools, 18).z - base.z), 0.0f, 1e-5);
  EXPECT_NEAR(std::hypot(PreviewAt(tools, 10).x - base.x, PreviewAt(tools, 10).z - base.z), 2.0f, 1e-5);

  tools.state.spiral_spherical = 0;
  tools.state.spiral_easing = kEaseLinear;
  tools.state.spiral_start_radius = 1;
  tools.state.spiral_end_radius = 3;
  ASSERT_TRUE(UpdateSpiralPreview(tools, Path(), true));
  EXPECT_NEAR(std::hypot(PreviewAt(tools, 10).x - base.x, PreviewAt(tools, 10).z - base.z), 2.0f, 1e-5);
  EXPECT_NEAR(std::hypot(PreviewAt(tools, 18).x - base.x, PreviewAt(tools, 18).z - base.z), 3.0f, 1e-5);
}

TEST_F(PathGeneratorTest, SpiralFollowsThePathDirectionAndOrientatesTheFollowingNodes) {
  // A path along +X: the spiral's axis turns onto +X.
  std::vector<emb_vec3> nodes;
  for (int i = 0; i < 16; ++i) nodes.push_back({0.5f * i, 0, 0});
  SetNodes(Path(), nodes);
  Select(4, 10);
  tools.state.spiral_orientate = 1;
  tools.state.spiral_revolutions = 3.1415927f;  // half a turn
  ASSERT_TRUE(UpdateSpiralPreview(tools, Path(), true));
  EXPECT_NEAR(PreviewAt(tools, 10).x - PreviewAt(tools, 4).x, 8.0f, 1e-4);
  // The nodes after the range leave along the spiral's exit tangent and keep
  // their spacing.
  const emb_vec3 exit = NormaliseOr(Sub(PreviewAt(tools, 10), PreviewAt(tools, 9)), 1e-8f, V3(0, 0, 0));
  const emb_vec3 step = Sub(PreviewAt(tools, 11), PreviewAt(tools, 10));
  EXPECT_NEAR(Length(step), 0.5f, 1e-5);
  EXPECT_VEC_NEAR(Scale(step, 2.0f), exit, 1e-5);
  // The same again gives the same preview: nothing of an earlier preview
  // leaks into the turn.
  const std::vector<float> first_x = tools.state.preview.x;
  ASSERT_TRUE(UpdateSpiralPreview(tools, Path(), true));
  EXPECT_EQ(tools.state.preview.x, first_x);
}

TEST_F(PathGeneratorTest, BendOfZeroLeavesThePathAndAQuarterBendMakesAQuarterCircle) {
  SetNodes(Path(), Line(20, 0.25f));
  Select(4, 12);
  ASSERT_TRUE(UpdateBendPreview(tools, Path(), true));
  for (int i = 0; i < 20; ++i) EXPECT_VEC_NEAR(PreviewAt(tools, i), Node(Path(), i), 0);

  tools.state.bend_normal = 1.5707964f;
  ASSERT_TRUE(UpdateBendPreview(tools, Path(), true));
  const float chord = 2.0f, r = chord / 1.5707964f;
  const emb_vec3 start = Node(Path(), 4);
  const emb_vec3 centre = Add(start, V3(0, 0, r));  // bends towards +Z
  float arc = 0;
  for (int i = 4; i <= 12; ++i) {
    EXPECT_NEAR(Distance(PreviewAt(tools, i), centre), r, 1e-5) << i;
    if (i > 4) arc += Distance(PreviewAt(tools, i), PreviewAt(tools, i - 1));
  }
  EXPECT_NEAR(arc, chord, 0.01f);  // the polygon of the arc, a little shorter
  EXPECT_VEC_NEAR(PreviewAt(tools, 12), Add(start, V3(0, r, r)), 1e-5);
  // The rest of the path leaves at 90 degrees, along +Z.
  for (int i = 13; i < 20; ++i)
    EXPECT_VEC_NEAR(Sub(PreviewAt(tools, i), PreviewAt(tools, i - 1)), V3(0, 0, 0.25f), 1e-5);
  for (int i = 0; i < 4; ++i) EXPECT_VEC_NEAR(PreviewAt(tools, i), Node(Path(), i), 0);
}

TEST_F(PathGeneratorTest, WaveMakesSineCyclesAcrossTheChordAndZigzagMakesTriangles) {
  SetNodes(Path(), Line(40, 0.25f));
  Select(0, 32);
  ASSERT_TRUE(UpdateWavePreview(tools, Path(), true));
  // Two cycles of amplitude 0.5 along -Z (perpendicular to the +Y chord).
  for (int i = 0; i <= 32; ++i) {
    const float u = i / 32.0f;
    const emb_vec3 want = V3(0, 8.0f * u, -0.5f * std::sin(u * 2 * 6.2831855f));
    EXPECT_VEC_NEAR(PreviewAt(tools, i), want, 1e-5);
  }
  tools.state.wave_zigzag = 1;
  ASSERT_TRUE(UpdateWavePreview(tools, Path(), true));
  EXPECT_NEAR(PreviewAt(tools, 2).z, -0.25f, 1e-5);  // a straight flank
  EXPECT_NEAR(PreviewAt(tools, 4).z, -0.5f, 1e-5);  // the same peak
  EXPECT_NEAR(PreviewAt(tools, 6).z, -0.25f, 1e-5);
  // The nodes after the range leave along the wave's last slope and keep
  // their spacing.
  const emb_vec3 slope = NormaliseOr(Sub(PreviewAt(tools, 32), PreviewAt(tools, 31)), 1e-8f, V3(0, 0, 0));
  for (int i = 33; i < 40; ++i)
    EXPECT_VEC_NEAR(Sub(PreviewAt(tools, i), PreviewAt(tools, i - 1)), Scale(slope, 0.25f), 1e-5);
}

TEST_F(PathGeneratorTest, EasingKinds) {
  struct Case {
    int32_t kind;
    float at_quarter, at_three_quarters;
  };
  const Case cases[] = {
      {kEaseConstant, 0, 0},
      {kEaseLinear, 0.25f, 0.75f},
      {kEaseSmoothStep, 0.15625f, 0.84375f},
      {kEaseInCubic, 0.015625f, 0.421875f},
      {kEaseOutCubic, 0.578125f, 0.984375f},
      {kEaseInOutCubic, 0.0625f, 0.9375f},
      {kEaseOutInCubic, 0.375f, 0.625f},
      {7, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(EasePathValue(0, 1, 0.25, c.kind), c.at_quarter, 1e-6) << c.kind;
    EXPECT_NEAR(EasePathValue(0, 1, 0.75, c.kind), c.at_three_quarters, 1e-6) << c.kind;
    EXPECT_NEAR(EasePathValue(2, 6, 1.0, c.kind), c.kind == kEaseConstant || c.kind == 7 ? 2.0f : 6.0f, 1e-6);
  }
}

TEST_F(PathGeneratorTest, ApplyCopiesThePreviewIntoThePathAsOneUndoStep) {
  SetNodes(Path(), Line(12));
  Path()->handle_z = 3.0f;
  emb__build_path_nodes(Path());
  PushPathUndo(tools, Path());
  Select(2, 9);
  tools.state.wave_start_amplitude = 1.0f;
  ASSERT_TRUE(UpdateWavePreview(tools, Path(), true));
  ASSERT_TRUE(ApplyPathToolPreview(tools, Path()));
  for (int i = 0; i < 12; ++i) EXPECT_VEC_NEAR(BuiltOf(Path()).At(i), PreviewAt(tools, i), 1e-6);
  EXPECT_EQ(History().current, 1);
  UndoPathChange(tools, Path());
  EXPECT_VEC_NEAR(Node(Path(), 5), V3(0, 1.25f, 0), 0);
  // A preview of another node count is not applied.
  SetNodes(Path(), Line(8));
  EXPECT_FALSE(ApplyPathToolPreview(tools, Path()));
  EXPECT_EQ(History().snapshots.size, 2u);
}

// ---------------------------------------------------------------------------
// Presets

TEST_F(PathGeneratorTest, VerticalLinePresetIsOneUndoStep) {
  SetNodes(Path(), Wavy(7));
  PushPathUndo(tools, Path());
  ChoosePathPreset(tools, Path(), 0);
  ASSERT_EQ(Path()->node_count, 32);
  EXPECT_VEC_NEAR(Node(Path(), 0), V3(0, 0, 0), 0);
  EXPECT_VEC_NEAR(Node(Path(), 31), V3(0, 7.75f, 0), 1e-6);
  EXPECT_EQ(History().current, 1);
  UndoPathChange(tools, Path());
  EXPECT_EQ(Path()->node_count, 7);
}

TEST_F(PathGeneratorTest, EveryPresetHasItsNodeCountAndClosedLoopsRepeatTheirNodes) {
  struct Case {
    int32_t kind;
    const char *name;
    uint32_t nodes;
    bool closed;
  };
  const Case cases[] = {
      {0, "Vertical Line", 32, false},   {1, "Horizontal Line", 32, false}, {2, "Ring", 34, true},
      {3, "Flat Ring", 34, true},        {4, "Spiral", 32, false},          {5, "Spiral Sphere", 64, false},
      {6, "Whirlpool", 48, false},       {7, "Triangle", 51, true},         {8, "Loop", 64, false},
      {9, "Whispy Loop", 96, false},     {10, "Whispy Loops", 98, false},   {11, "Infinity Loop 1", 68, true},
      {12, "Infinity Loop 2", 66, true}, {13, "Fly Path", 92, true},        {14, "Meander", 33, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(PathPresetName(c.kind), c.name);
    ResetPathToKind(Path(), 32, c.kind);
    ASSERT_EQ(Path()->nodes.size, c.nodes);
    EXPECT_EQ(Path()->node_count, static_cast<int32_t>(c.nodes));
    EXPECT_EQ(Path()->node_count_2, 32u);
    const std::vector<emb_vec3> v = Nodes(Path());
    for (const emb_vec3 &p : v) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    if (c.closed) {
      const size_t n = v.size();
      EXPECT_VEC_NEAR(v[0], v[n - 3], 1e-6);
      EXPECT_VEC_NEAR(v[n - 2], v[1], 1e-6);
      EXPECT_VEC_NEAR(v[n - 1], v[2], 1e-6);
    }
  }
  ResetPathToKind(Path(), 5, 15);
  EXPECT_EQ(Path()->nodes.size, 5u);
  EXPECT_VEC_NEAR(Node(Path(), 4), V3(0, 0, 0), 0);
}

TEST_F(PathGeneratorTest, PresetShapesStartAndEndWhereTheyShould) {
  struct Case {
    int32_t kind;
    emb_vec3 first, last;
  };
  const Case cases[] = {{1, {0, 0, 0}, {7.75f, 0, 0}},      {4, {2, 0, 0}, {2, 8, 0}},
                        {5, {0, 0, 0}, {0, 8, 0}},          {6, {0.4f, 0, 0}, {10.98f, 8, 0}},
                        {8, {0, 0, 0}, {8, 0, 0}},          {9, {-17.3f, 0, 0}, {10.1f, 0, 0}},
                        {10, {-7.5f, 0, 0}, {14.3f, 0, 0}}, {14, {-1.1f, 0.9f, -0.6f}, {8.9f, 5.3f, 8.8f}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(PathPresetName(c.kind));
    ResetPathToKind(Path(), 32, c.kind);
    EXPECT_VEC_NEAR(Node(Path(), 0), c.first, 1e-4);
    EXPECT_VEC_NEAR(Node(Path(), int(Path()->nodes.size) - 1), c.last, 1e-4);
  }
  ResetPathToKind(Path(), 32, 2);  // the ring: x = 0, through the origin, radius about 2.46
  float top = 0;
  for (const emb_vec3 &p : Nodes(Path())) {
    EXPECT_EQ(p.x, 0.0f);
    top = std::max(top, p.y);
  }
  EXPECT_VEC_NEAR(Node(Path(), 1), V3(0, 0, 0), 1e-6);
  EXPECT_NEAR(top / 2, 2.46f, 0.01f);
  ResetPathToKind(Path(), 32, 7);  // the triangle: x = 2, 4 wide, about 3.5 high
  for (const emb_vec3 &p : Nodes(Path())) EXPECT_EQ(p.x, 2.0f);
  EXPECT_VEC_NEAR(Node(Path(), 1), Node(Path(), 49), 1e-6);
}

}  // namespace
}  // namespace emb_editor::test
