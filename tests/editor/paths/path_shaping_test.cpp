// Shaping tools: extending at either end (and on a reversed path), the 1024
// node cap, loop closing with extra or existing nodes and the counts that
// are refused, relaxing, flattening with the path offset and the weighted
// fall-off, the transform panel's memo, pivot centring and clearing.
#include "editor/paths/path_fixture.h"

namespace emb_editor::test {
namespace {

using PathShapingTest = PathToolsTest;

TEST_F(PathShapingTest, ExtendingAStraightPathContinuesItAndSelectsTheNewNodes) {
  SetNodes(Path(), Line(32));
  tools.state.node_count_setting = 16;
  ExtendPath(tools, Path(), false);
  ASSERT_EQ(Path()->node_count, 48);
  EXPECT_EQ(Path()->node_count_2, 48u);
  EXPECT_VEC_NEAR(Node(Path(), 47), V3(0, 11.75f, 0), 1e-5);
  EXPECT_EQ(tools.state.range_start, 31);
  EXPECT_EQ(tools.state.range_end, 47);
  EXPECT_EQ(History().snapshots.size, 1u);

  ExtendPath(tools, Path(), true);  // at the start: continues below node 0
  ASSERT_EQ(Path()->node_count, 64);
  EXPECT_VEC_NEAR(Node(Path(), 0), V3(0, -4.0f, 0), 1e-5);
  EXPECT_VEC_NEAR(Node(Path(), 15), V3(0, -0.25f, 0), 1e-5);
  EXPECT_VEC_NEAR(Node(Path(), 16), V3(0, 0, 0), 0);
  EXPECT_EQ(tools.state.range_start, 0);
  EXPECT_EQ(tools.state.range_end, 16);
}

TEST_F(PathShapingTest, ExtendingAReversedPathGrowsItsVisibleEnd) {
  SetNodes(Path(), Line(8));
  Path()->flags |= kPathReverseDirection;
  tools.state.node_count_setting = 4;
  ExtendPath(tools, Path(), false);  // the visible end is node 0
  ASSERT_EQ(Path()->node_count, 12);
  EXPECT_VEC_NEAR(Node(Path(), 0), V3(0, -1.0f, 0), 1e-5);
  EXPECT_VEC_NEAR(BuiltOf(Path()).At(11), V3(0, -1.0f, 0), 1e-5);  // drawn last
  EXPECT_EQ(tools.state.range_start, 0);
  EXPECT_EQ(tools.state.range_end, 4);
  ExtendPath(tools, Path(), true);  // the visible start is the last node
  ASSERT_EQ(Path()->node_count, 16);
  EXPECT_VEC_NEAR(Node(Path(), 15), V3(0, 2.75f, 0), 1e-5);
}

TEST_F(PathShapingTest, ExtendingNeverPassesAThousandAndTwentyFourNodes) {
  SetNodes(Path(), Line(1000, 0.01f));
  tools.state.node_count_setting = 100;
  ExtendPath(tools, Path(), false);
  EXPECT_EQ(Path()->node_count, 1024);
  ExtendPath(tools, Path(), false);
  EXPECT_EQ(Path()->node_count, 1024);
  EXPECT_EQ(History().snapshots.size, 1u);
}

TEST_F(PathShapingTest, AClearedPathExtendsUpWithTheDefaultStep) {
  SetNodes(Path(), Wavy(6));
  ClearPath(tools, Path());
  EXPECT_EQ(Path()->node_count, 4);  // four zero nodes after the rebuild
  EXPECT_EQ(Path()->node_count_2, 0u);
  EXPECT_EQ(tools.state.range_start, -1);
  EXPECT_EQ(History().snapshots.size, 2u);
  tools.state.node_count_setting = 4;
  ExtendPath(tools, Path(), false);
  EXPECT_VEC_NEAR(Node(Path(), 4), V3(0, 0.25f, 0), 0);
  EXPECT_VEC_NEAR(Node(Path(), 7), V3(0, 1.0f, 0), 0);
  UndoPathChange(tools, Path());
  UndoPathChange(tools, Path());
  EXPECT_EQ(Path()->node_count, 6);  // clearing is undone in one step past its own
}

// An open arc of a circle of radius 3: nodes 0.5 rad apart from 0 to 4.5 rad.
std::vector<emb_vec3> OpenArc(int n, float step = 0.5f) {
  std::vector<emb_vec3> v;
  for (int i = 0; i < n; ++i) v.push_back({3 * std::cos(step * i), 0, 3 * std::sin(step * i)});
  return v;
}

TEST_F(PathShapingTest, ClosingWithExtraNodesAddsEnoughForTheGapAndClosesTheLoop) {
  const std::vector<emb_vec3> arc = OpenArc(10);
  SetNodes(Path(), arc);
  float sum = 0;
  for (int i = 0; i < 9; ++i) sum += Distance(arc[i + 1], arc[i]);
  const float gap = Distance(arc[1], arc[9]);
  const int n = static_cast<int>(std::ceil(gap * 1.4f / (sum / 9)));
  ASSERT_TRUE(ClosePathWithExtraNodes(tools, Path()));
  const int total = 10 + n;
  ASSERT_EQ(Path()->node_count, total);
  EXPECT_EQ(Path()->node_count_2, uint32_t(total));
  EXPECT_VEC_NEAR(Node(Path(), total - 2), arc[1], 0);
  EXPECT_VEC_NEAR(Node(Path(), total - 1), arc[2], 0);
  EXPECT_VEC_NEAR(Node(Path(), 0), Node(Path(), total - 3), 0);
  for (int i = 1; i < 10; ++i) EXPECT_VEC_NEAR(Node(Path(), i), arc[i], 0);
  // The new nodes run from the old end back to node 1.
  for (int i = 10; i < total - 2; ++i)
    EXPECT_LT(Distance(Node(Path(), i), arc[9]) + Distance(Node(Path(), i), arc[1]), gap * 2.2f);
  EXPECT_EQ(History().snapshots.size, 1u);
  // A farther gap takes more nodes: ceil(1.4 gap / average segment).
  for (const int count : {6, 10}) {
    SetNodes(Path(), Line(count, 1.0f));
    ASSERT_TRUE(ClosePathWithExtraNodes(tools, Path()));
    EXPECT_EQ(Path()->node_count - count, static_cast<int>(std::ceil(1.4 * (count - 2)))) << count;
  }
}

TEST_F(PathShapingTest, ClosingWithExtraNodesRefusesCountsThatCannotMakeALoop) {
  // The last node right by node 1: fewer than two nodes would be added.
  std::vector<emb_vec3> nodes = Line(6, 1.0f);
  nodes[5] = Add(nodes[1], V3(0.3f, 0, 0));
  SetNodes(Path(), nodes);
  EXPECT_FALSE(ClosePathWithExtraNodes(tools, Path()));
  nodes[5] = nodes[1];  // no gap at all: no node
  SetNodes(Path(), nodes);
  EXPECT_FALSE(ClosePathWithExtraNodes(tools, Path()));
  EXPECT_EQ(Nodes(Path()).size(), 6u);
  SetNodes(Path(), std::vector<emb_vec3>(6, V3(1, 1, 1)));  // coincident nodes
  EXPECT_FALSE(ClosePathWithExtraNodes(tools, Path()));
  EXPECT_FALSE(ClosePathWithExistingNodes(tools, Path(), 16));
  SetNodes(Path(), Line(3));
  EXPECT_FALSE(ClosePathWithExtraNodes(tools, Path()));
  EXPECT_EQ(History().snapshots.size, 0u);
}

TEST_F(PathShapingTest, ClosingWithExistingNodesReshapesOnlyTheTrailingNodes) {
  SetNodes(Path(), OpenArc(7));
  EXPECT_FALSE(ClosePathWithExistingNodes(tools, Path(), 16));
  const std::vector<emb_vec3> arc = OpenArc(8);
  SetNodes(Path(), arc);
  ASSERT_TRUE(ClosePathWithExistingNodes(tools, Path(), 16));
  ASSERT_EQ(Path()->node_count, 8);
  for (int i = 1; i <= 4; ++i) EXPECT_VEC_NEAR(Node(Path(), i), arc[i], 0);
  EXPECT_VEC_NEAR(Node(Path(), 6), arc[1], 0);
  EXPECT_VEC_NEAR(Node(Path(), 7), arc[2], 0);
  EXPECT_VEC_NEAR(Node(Path(), 0), Node(Path(), 5), 0);
  EXPECT_GT(Distance(Node(Path(), 5), arc[5]), 1e-3f);
}

TEST_F(PathShapingTest, RelaxWithFullStrengthMovesInnerNodesToTheirNeighboursMidpoint) {
  const std::vector<emb_vec3> w = Wavy(10);
  SetNodes(Path(), w);
  Select(2, 6);
  tools.state.relax_iterations = 1;
  tools.state.relax_strength = 1.0f;
  RelaxPathNodes(tools, Path());
  for (int i = 3; i <= 5; ++i) EXPECT_VEC_NEAR(Node(Path(), i), Scale(Add(w[i - 1], w[i + 1]), 0.5f), 1e-5);
  EXPECT_VEC_NEAR(Node(Path(), 2), w[2], 0);
  EXPECT_VEC_NEAR(Node(Path(), 6), w[6], 0);
  EXPECT_EQ(History().snapshots.size, 1u);
  // Without a range the whole path relaxes; its ends stay.
  Select(-1, -1);
  tools.state.relax_iterations = 50;
  RelaxPathNodes(tools, Path());
  EXPECT_VEC_NEAR(Node(Path(), 0), w[0], 0);
  EXPECT_VEC_NEAR(Node(Path(), 9), w[9], 0);
  EXPECT_VEC_NEAR(Node(Path(), 5), Add(w[0], Scale(Sub(w[9], w[0]), 5.0f / 9.0f)), 0.5f);
  Select(3, 4);  // no inner node
  RelaxPathNodes(tools, Path());
  EXPECT_EQ(History().snapshots.size, 2u);
}

TEST_F(PathShapingTest, FlattenPutsEveryNodeAtThePivotHeightWithTheOffsetRespected) {
  SetNodes(Path(), Wavy(10));
  Path()->handle_y = 5.0f;
  emb__build_path_nodes(Path());
  Select(4, 4);
  UpdatePathGizmoPivot(tools, Path(), 4);
  const float pivot_y = tools.state.pivot_local.y;
  FlattenPathNodes(tools, Path(), 4);
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(BuiltOf(Path()).At(i).y, pivot_y);
  EXPECT_EQ(History().snapshots.size, 1u);
}

TEST_F(PathShapingTest, WeightedFlattenFallsOffOutsideTheSelection) {
  std::vector<emb_vec3> nodes = Line(16, 1.0f);
  for (auto &n : nodes) n.x = 1.0f;
  SetNodes(Path(), nodes);
  Select(6, 8);
  tools.state.scale_type = 1;
  tools.state.influence = 4;
  tools.state.pivot_local = V3(0, 0, 0);
  FlattenPathNodes(tools, Path(), 3);
  // Node 5 is 1 from the selection: e = 0.75, weight 0.84375; node 2 is 4
  // away and stays.
  for (int i = 0; i < 16; ++i) {
    const int d = i < 6 ? 6 - i : (i > 8 ? i - 8 : 0);
    const float e = 1 - d / 4.0f;
    const float w = d == 0 ? 1 : (e > 0 ? (3 - 2 * e) * e * e : 0);
    EXPECT_NEAR(Node(Path(), i).x, 1 - w, 1e-6) << i;
  }
  EXPECT_NEAR(Node(Path(), 5).x, 1 - 0.84375f, 1e-6);
  EXPECT_EQ(Node(Path(), 2).x, 1.0f);
  // Nothing to flatten: only the undo step.
  Path()->nodes.clear();
  FlattenPathNodes(tools, Path(), 5);
  EXPECT_EQ(History().snapshots.size, 2u);
}

TEST_F(PathShapingTest, ANewSelectionStartZeroesTheTypedTransform) {
  Select(3, 6);
  UpdateTransformPanelMemo(tools);
  tools.state.transform = {1, 2, 3};
  tools.state.uniform_scale = 0.5f;
  tools.state.chain_snapshot_taken = 1;
  UpdateTransformPanelMemo(tools);
  EXPECT_EQ(tools.state.transform.y, 2.0f);  // same start: kept
  Select(4, 6);
  UpdateTransformPanelMemo(tools);
  EXPECT_EQ(tools.state.transform.y, 0.0f);
  EXPECT_EQ(tools.state.uniform_scale, 0.0f);
  EXPECT_EQ(tools.state.chain_snapshot_taken, 0);
  EXPECT_EQ(tools.state.selection_memo, 4);
}

TEST_F(PathShapingTest, CentringThePivotTakesTheMeanOfTheSelectedNodes) {
  SetNodes(Path(), Wavy(10));
  Path()->flags |= kPathReverseDirection;
  emb__build_path_nodes(Path());
  Select(2, 5);
  tools.state.active_node = 3;
  tools.state.pivot_node = 3;
  tools.state.last_applied = {1, 1, 1};
  tools.context.effect_running = true;
  tools.context.effect_position = {0, 100, 0};
  CenterPathPivot(tools, Path());
  emb_vec3 mean = V3(0, 0, 0);
  for (int i = 2; i <= 5; ++i) mean = Add(mean, Scale(Node(Path(), i), 0.25f));
  EXPECT_VEC_NEAR(tools.state.pivot_local, mean, 1e-5);
  EXPECT_VEC_NEAR(tools.state.pivot_world, Add(mean, V3(0, 100, 0)), 1e-4);
  EXPECT_EQ(tools.state.active_node, -1);
  EXPECT_EQ(tools.state.last_applied.x, 0.0f);
  EXPECT_EQ(FreeDrawHint(1), "Hold left mouse in the preview to draw nodes on the XY plane.");
}

}  // namespace
}  // namespace emb_editor::test
