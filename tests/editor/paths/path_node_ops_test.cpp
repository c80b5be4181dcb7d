// The node context menu's operations: trimming with the selection carried
// along, straightening, the Hermite curve fit, subdivision on the spline,
// decimation, the path offset moved with the morph path, alignment of the
// other path, even spacing, the enabled rules and one undo step per item.
#include "editor/paths/path_fixture.h"

namespace emb_editor::test {
namespace {

using PathNodeOpsTest = PathToolsTest;

TEST_F(PathNodeOpsTest, TrimEndKeepsNodesUpToTheClickedOneAndCutsTheSelection) {
  struct Case {
    int start, end, want_start, want_end;
  };
  // Trimming at node 3 keeps nodes 0..3. A range wholly past the cut is cleared, 2..8 is clipped
  // to 2..3, and 0..2 is left alone.
  for (const Case c : {Case{5, 8, -1, -1}, Case{2, 8, 2, 3}, Case{0, 2, 0, 2}}) {
    SetNodes(Path(), Wavy(10));
    // Set by hand so that the check below can tell whether the trim updates this second count too.
    Path()->node_count_2 = 10;
    Select(c.start, c.end);
    TrimPathEnd(tools, Path(), 3);
    EXPECT_EQ(Path()->nodes.size, 4u);
    EXPECT_EQ(Path()->node_count, 4);
    EXPECT_EQ(Path()->node_count_2, 4u);
    EXPECT_EQ(tools.state.range_start, c.want_start);
    EXPECT_EQ(tools.state.range_end, c.want_end);
  }
  TrimPathEnd(tools, Path(), 2);  // would leave fewer than 4 nodes
  EXPECT_EQ(Path()->nodes.size, 4u);
}

TEST_F(PathNodeOpsTest, TrimStartRenumbersTheKeptNodesAndTheSelection) {
  struct Case {
    int start, end, want_start, want_end;
  };
  // Trimming at node 6 lowers each kept index by 6, so 7..9 becomes 1..3. The range 4..7 starts
  // before the cut and is cleared, although nodes 6 and 7 survive; trimming the end would clip
  // instead.
  for (const Case c : {Case{4, 7, -1, -1}, Case{7, 9, 1, 3}}) {
    const std::vector<emb_vec3> before = Wavy(10);
    SetNodes(Path(), before);
    Select(c.start, c.end);
    TrimPathStart(tools, Path(), 6);
    ASSERT_EQ(Path()->nodes.size, 4u);
    EXPECT_EQ(Path()->node_count_2, 4u);
    for (int i = 0; i < 4; ++i) EXPECT_VEC_NEAR(Node(Path(), i), before[6 + i], 0);
    EXPECT_EQ(tools.state.range_start, c.want_start);
    EXPECT_EQ(tools.state.range_end, c.want_end);
  }
  SetNodes(Path(), Wavy(10));
  TrimPathStart(tools, Path(), 7);  // only 3 would remain
  // Nothing lies before node 0, so this must leave the path as it is.
  TrimPathStart(tools, Path(), 0);
  EXPECT_EQ(Path()->nodes.size, 10u);
}

TEST_F(PathNodeOpsTest, StraightenPutsInnerNodesEvenlyOnTheChord) {
  const std::vector<emb_vec3> before = Wavy(9);
  SetNodes(Path(), before);
  Select(2, 6);
  StraightenPathSelection(tools, Path());
  for (int i = 3; i <= 5; ++i) {
    // The range 2..6 has four segments, so nodes 3, 4 and 5 belong at 0.25, 0.5 and 0.75 of the
    // chord.
    const float f = (i - 2) / 4.0f;
    EXPECT_VEC_NEAR(Node(Path(), i), Add(before[2], Scale(Sub(before[6], before[2]), f)), 1e-5);
  }
  EXPECT_VEC_NEAR(Node(Path(), 2), before[2], 0);
  EXPECT_VEC_NEAR(Node(Path(), 7), before[7], 0);
  // Two nodes apart is refused.
  SetNodes(Path(), before);
  Select(2, 3);
  StraightenPathSelection(tools, Path());
  EXPECT_EQ(Nodes(Path())[3].x, before[3].x);
  // The menu rule has to agree with the operation, or the item would be offered and do nothing.
  EXPECT_FALSE(PathNodeMenuItemEnabled(tools, Path(), kMenuStraighten));
}

TEST_F(PathNodeOpsTest, CurveFitFollowsOneHermiteCurveThatKeepsTheEndDirections) {
  // Nodes on a straight line with uneven spacing inside: the fit makes the
  // inner nodes even (a straight Hermite with matching tangents).
  std::vector<emb_vec3> nodes = Line(10, 1.0f);
  // Only nodes 4 and 5 are displaced. The end tangents at nodes 2 and 7 come from their neighbours
  // 1, 3, 6 and 8, which stay on the line, so the fitted curve is the line itself.
  nodes[4].y += 0.4f;
  nodes[5].x += 0.7f;
  SetNodes(Path(), nodes);
  Select(2, 7);
  CurveFitPathSelection(tools, Path());
  for (int i = 3; i < 7; ++i) EXPECT_VEC_NEAR(Node(Path(), i), V3(0, float(i), 0), 1e-5);
  // At the first node the one-sided tangent is used.
  SetNodes(Path(), Wavy(8));
  const std::vector<emb_vec3> w = Wavy(8);
  Select(0, 4);
  CurveFitPathSelection(tools, Path());
  // Node 0 has no node before it, so its tangent is the plain step to node 1. Node 4 has both
  // neighbours and takes half the distance between them.
  const emb_vec3 m0 = Sub(w[1], w[0]), m1 = Scale(Sub(w[5], w[3]), 0.5f);
  // Node 1 is a quarter of the way along four segments. Multiplying by L turns tangents per node
  // into tangents over the whole curve.
  const float s = 0.25f, L = 4;
  // With s = 0.25 this comes to 0.84375 of w[0], 0.15625 of w[4], 0.5625 of m0 and -0.1875 of m1.
  const emb_vec3 want = Add(Add(Scale(w[0], 2 * s * s * s - 3 * s * s + 1), Scale(w[4], 3 * s * s - 2 * s * s * s)),
                            Add(Scale(m0, L * (s * s * s - 2 * s * s + s)), Scale(m1, L * (s * s * s - s * s))));
  EXPECT_VEC_NEAR(Node(Path(), 1), want, 1e-5);
}

TEST_F(PathNodeOpsTest, SubdivideInsertsSplineMidpointsAndKeepsTheStretchSelected) {
  const std::vector<emb_vec3> w = Wavy(6);
  SetNodes(Path(), w);
  Path()->node_count_2 = 6;
  // Two selected segments gain one node each, so old nodes 3, 4 and 5 move to 4, 6 and 7, and the
  // range end follows its node from 4 to 6.
  Select(2, 4);
  SubdividePathSelection(tools, Path());
  ASSERT_EQ(Path()->nodes.size, 8u);
  EXPECT_EQ(Path()->node_count, 8);
  EXPECT_EQ(Path()->node_count_2, 6u);  // left as it was
  EXPECT_EQ(tools.state.range_start, 2);
  EXPECT_EQ(tools.state.range_end, 6);
  EXPECT_VEC_NEAR(Node(Path(), 2), w[2], 0);
  // The control points are the original nodes. Using midpoints already inserted would bend the
  // second half away from the old curve.
  EXPECT_VEC_NEAR(Node(Path(), 3), emb__catmull_rom_point(w[1], w[2], w[3], w[4], 0.5f), 1e-6);
  EXPECT_VEC_NEAR(Node(Path(), 4), w[3], 0);
  EXPECT_VEC_NEAR(Node(Path(), 5), emb__catmull_rom_point(w[2], w[3], w[4], w[5], 0.5f), 1e-6);
  EXPECT_VEC_NEAR(Node(Path(), 6), w[4], 0);
  EXPECT_VEC_NEAR(Node(Path(), 7), w[5], 0);
}

TEST_F(PathNodeOpsTest, SubdivisionPastTwoThousandNodesGrowsTheToolArrays) {
  SetNodes(Path(), Line(1500, 0.01f));
  // All 1499 segments are split, which gives 1500 + 1499 = 2999 nodes.
  Select(0, 1499);
  SubdividePathSelection(tools, Path());
  EXPECT_EQ(Path()->node_count, 2999);
  Select(100, 2900);
  tools.state.bend_normal = 1.0f;
  // The preview needs a slot for each node, so its arrays must have grown along with the path.
  EXPECT_TRUE(UpdateBendPreview(tools, Path(), true));
  EXPECT_EQ(tools.state.preview.node_count, 2999u);
  EXPECT_GE(tools.state.preview.x.size(), 2999u);
}

TEST_F(PathNodeOpsTest, DecimateKeepsEveryOtherNodeAndBothEnds) {
  struct Case {
    int end;
    std::vector<int> kept;
  };
  // Every second node counted from the range start is kept, and the range end stays even when it
  // is odd: 0..5 keeps 0, 2, 4 and 5. Nodes after the range are untouched. In both cases the end
  // lands at index 3.
  for (const Case &c : {Case{5, {0, 2, 4, 5, 6, 7}}, Case{6, {0, 2, 4, 6, 7}}}) {
    const std::vector<emb_vec3> w = Wavy(8);
    SetNodes(Path(), w);
    Select(0, c.end);
    DecimatePathSelection(tools, Path());
    ASSERT_EQ(Path()->nodes.size, c.kept.size());
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_VEC_NEAR(Node(Path(), int(i)), w[c.kept[i]], 0);
    EXPECT_EQ(tools.state.range_end, 3);  // the kept end node
  }
}

TEST_F(PathNodeOpsTest, OffsetToANodeMovesTheMorphPathByTheSameAmount) {
  SetNodes(Path(), Wavy(8));
  // Starting from an offset that is not zero shows that the new one is worked out from the drawn
  // position, which already contains the old offset.
  Path()->handle_x = 0.5f;
  emb__build_path_nodes(Path());
  SetNodes(&morph->path, Line(6));
  const emb_vec3 morph_before = BuiltOf(&morph->path).At(2);
  const emb_vec3 b = BuiltOf(Path()).At(3);
  SetPathOffsetToNode(tools, Path(), 3);
  EXPECT_VEC_NEAR(BuiltOf(Path()).At(3), V3(0, 0, 0), 1e-5);  // draws at the effect position
  // Both paths shift by -b, so their position relative to each other is kept.
  EXPECT_VEC_NEAR(BuiltOf(&morph->path).At(2), Sub(morph_before, b), 1e-5);
  // One handle change is recorded for each of the two paths.
  EXPECT_EQ(handle_records, 2);
  EXPECT_EQ(tools.state.selection_changed, 1);
  SetPathOffsetToNode(tools, Path(), 8);  // outside: nothing
  EXPECT_EQ(handle_records, 2);
}

TEST_F(PathNodeOpsTest, AlignOtherPathPutsItsNearestNodeInRangeOnTheClickedNode) {
  SetNodes(Path(), Wavy(48));
  SetNodes(&morph->path, Line(32));
  // The morph path has only 32 nodes, so node 40 is clamped to its last one, 31. Node 5 below
  // exists on both paths and is used directly.
  AlignOtherPathToNode(tools, Path(), 40);
  EXPECT_VEC_NEAR(BuiltOf(&morph->path).At(31), BuiltOf(Path()).At(40), 1e-4);
  AlignOtherPathToNode(tools, Path(), 5);
  EXPECT_VEC_NEAR(BuiltOf(&morph->path).At(5), BuiltOf(Path()).At(5), 1e-4);
  // Without a morph path there is no other path to align, so the item is disabled.
  tools.context.morph_path = nullptr;
  EXPECT_FALSE(PathNodeMenuItemEnabled(tools, Path(), kMenuAlignOther));
}

TEST_F(PathNodeOpsTest, SpacingEvenlyEqualisesTheSegmentsOfTheSelectedRange) {
  std::vector<emb_vec3> nodes = Line(12, 1.0f);
  // Nodes 3 to 8 get y = 3, 3.2, 3.8, 4.8, 6.2 and 8, and node 9 stays at 9. The length of 6 over
  // six segments makes each one 1 long, so node i should return to y = i.
  for (int i = 3; i < 9; ++i) nodes[i].y = 3.0f + (i - 3) * (i - 3) * 0.2f;
  nodes[9].y = 9.0f;
  SetNodes(Path(), nodes);
  Select(3, 9);
  EXPECT_STREQ(PathNodeMenuItemLabel(tools, kMenuSpaceEvenly), "Space Selected Nodes Evenly");
  ASSERT_TRUE(RunPathNodeMenuItem(tools, Path(), kMenuSpaceEvenly));
  for (int i = 4; i < 9; ++i) EXPECT_NEAR(Node(Path(), i).y, float(i), 0.05f) << i;
  EXPECT_VEC_NEAR(Node(Path(), 0), nodes[0], 0);
  EXPECT_EQ(History().snapshots.size, 1u);
  Select(-1, -1);
  EXPECT_STREQ(PathNodeMenuItemLabel(tools, kMenuSpaceEvenly), "Space All Nodes Evenly");
}

TEST_F(PathNodeOpsTest, MenuItemsFollowTheirEnabledRulesAndPushOneStepPerNodeChange) {
  SetNodes(Path(), Wavy(10));
  Select(2, 6);
  struct Case {
    PathNodeMenuItem item;
    int context;
    bool enabled;
  };
  // The limits follow from ten nodes and a minimum of four. Trimming the end at 9 or the start at
  // 0 would remove nothing, while trimming the start at 6 leaves four nodes and at 7 only three.
  const Case cases[] = {{kMenuSelectAll, 2, false}, {kMenuSelectAll, 3, true},  {kMenuSelectAll, 9, false},
                        {kMenuTrimEnd, 8, true},    {kMenuTrimEnd, 9, false},   {kMenuTrimStart, 0, false},
                        {kMenuTrimStart, 6, true},  {kMenuTrimStart, 7, false}, {kMenuSubdivide, 0, true},
                        {kMenuSetOffset, 0, true}};
  for (const Case &c : cases) {
    tools.state.context_node = c.context;
    EXPECT_EQ(PathNodeMenuItemEnabled(tools, Path(), c.item), c.enabled) << c.item << " at " << c.context;
  }
  Select(2, 2);
  EXPECT_FALSE(PathNodeMenuItemEnabled(tools, Path(), kMenuSubdivide));
  // Running an item checks the same rule again, so a disabled one is refused even when called
  // directly. A single selected node has no segment to split.
  EXPECT_FALSE(RunPathNodeMenuItem(tools, Path(), kMenuSubdivide));
  // Node edits push; the offset records a handle change instead.
  Select(2, 6);
  tools.state.context_node = 4;
  ASSERT_TRUE(RunPathNodeMenuItem(tools, Path(), kMenuStraighten));
  ASSERT_TRUE(RunPathNodeMenuItem(tools, Path(), kMenuDecimate));
  ASSERT_TRUE(RunPathNodeMenuItem(tools, Path(), kMenuSetOffset));
  // Straightening and decimating push one snapshot each, and setting the offset adds none.
  EXPECT_EQ(History().snapshots.size, 2u);
  EXPECT_EQ(handle_records, 2);
  tools.state.context_node = 4;
  ASSERT_TRUE(RunPathNodeMenuItem(tools, Path(), kMenuSelectAll));
  // Decimating 2..6 dropped nodes 3 and 5, so the last index is now 7 and must be read from the
  // path.
  EXPECT_EQ(tools.state.range_end, Path()->node_count - 1);
}

TEST_F(PathNodeOpsTest, AFourNodePathOffersNoTrimAtAnyNodeAndKeepsItsFourNodes) {
  SetNodes(Path(), Wavy(4));
  Select(-1, -1);
  // Trimming the end at node n keeps n + 1 nodes and trimming the start keeps 4 - n. Only nodes 3
  // and 0 would keep four, and there the trim has nothing to remove.
  for (int node = 0; node < 4; ++node) {
    tools.state.context_node = node;
    EXPECT_FALSE(PathNodeMenuItemEnabled(tools, Path(), kMenuTrimEnd)) << node;
    EXPECT_FALSE(PathNodeMenuItemEnabled(tools, Path(), kMenuTrimStart)) << node;
    EXPECT_FALSE(PathNodeMenuItemEnabled(tools, Path(), kMenuSelectAll)) << node;
    EXPECT_FALSE(RunPathNodeMenuItem(tools, Path(), kMenuTrimEnd));
    EXPECT_FALSE(RunPathNodeMenuItem(tools, Path(), kMenuTrimStart));
    EXPECT_EQ(Path()->nodes.size, 4u);
  }
  // A refused item must not push, or the user would get undo steps that change nothing.
  EXPECT_EQ(History().snapshots.size, 0u);
}

}  // namespace
}  // namespace emb_editor::test
