// Attribute graph editing: value range classes, adding, inserting, moving and
// removing nodes, automatic handles, handle clamps, the Bezier constraint of
// class 35, the stable sort and the graph queries.
#include "runtime/graphs/graph_support.h"

namespace {

using ::testing::ElementsAre;

// ---------------------------------------------------------------------------
// Value range classes

struct ClassBounds {
  uint32_t value_range_class;
  // The lowest frame has no column because it is 0 for each class in the table.
  float max_frame, min_value, max_value;
};

TEST(GraphValueRanges, ClassesGiveFrameAndValueBounds) {
  // Classes 17 to 40 in this table run over a lifetime, frames 0 to 1, and the others over 20000
  // frames. Class 1 has equal bounds, so clamping turns any value into 1. The last two rows fall
  // back to the bounds of class 0.
  const ClassBounds table[] = {
      {0, 20000, 0, 20},    {1, 20000, 1, 1},   {3, 20000, -1080, 1080}, {9, 20000, 0, 1000000}, {16, 20000, 0, 22.5f},
      {17, 1, 0, 200},      {19, 1, 0, 255},    {23, 1, -4320, 4320},    {34, 1, -1, 1},         {35, 1, 0, 1},
      {40, 1, -1000, 1000}, {41, 20000, 0, 20}, {1000, 20000, 0, 20},  // any other class
  };
  for (const ClassBounds &c : table) {
    SCOPED_TRACE(c.value_range_class);
    emb_graph_point lo = emb__get_min_graph_values(c.value_range_class);
    emb_graph_point hi = emb__get_max_graph_values(c.value_range_class);
    EXPECT_EQ(lo.frame, 0.0f);
    EXPECT_EQ(hi.frame, c.max_frame);
    EXPECT_EQ(lo.value, c.min_value);
    EXPECT_EQ(hi.value, c.max_value);
  }
}

TEST(GraphValueRanges, OnlyClass35HasItsOwnHandleBounds) {
  for (uint32_t c = 0; c < 50; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(emb__get_graph_curve_range_differs(c), c == 35);
    if (c != 35) {
      EXPECT_EQ(emb__get_min_curve_values(c).value, emb__get_min_graph_values(c).value);
      EXPECT_EQ(emb__get_max_curve_values(c).value, emb__get_max_graph_values(c).value);
    }
  }
  // Wider than the node values, 0 to 1, because a handle may lie outside the range while the curve
  // itself stays inside.
  EXPECT_EQ(emb__get_min_curve_values(35).value, -1.5f);
  EXPECT_EQ(emb__get_max_curve_values(35).value, 2.5f);
}

// ---------------------------------------------------------------------------
// Adding nodes

TEST_F(GraphTest, FirstNodeIsStoredAtFrameZeroAndValuesAreClamped) {
  emb_graph *g = MakeGraph(embGraphType_base_life, 0);
  // The frame 250 is given up, not kept as an offset: later nodes keep the frames they ask for.
  emb_graph_node *first = emb__add_graph_node_values(g, 250, 30, 0, 0, 0, 0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->frame, 0.0f);
  EXPECT_EQ(first->value, 20.0f);  // class 0 tops out at 20

  emb_graph_node *late = emb__add_graph_node_values(g, 25000, -3, 0, 0, 0, 0, 0);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->frame, 20000.0f);
  EXPECT_EQ(late->value, 0.0f);

  emb_graph *life = MakeGraph(embGraphType_overtime_weight, 22);  // over-lifetime: frames 0 to 1
  emb__add_graph_node_values(life, 0, 0, 0, 0, 0, 0, 0);
  // Frame 3 becomes 1 and value 50 becomes 20, since both bounds come from the class.
  EXPECT_EQ(emb__add_graph_node_values(life, 3, 50, 0, 0, 0, 0, 0)->frame, 1.0f);
  EXPECT_THAT(Values(life), ElementsAre(0.0f, 20.0f));

  // NaN input is clamped into range too.
  EXPECT_EQ(emb__add_graph_node_values(g, 100, std::nanf(""), 0, 0, 0, 0, 0)->value, 0.0f);
}

TEST_F(GraphTest, AddedNodesAreSortedRenumberedAndKeepTheirIds) {
  emb_graph *g = MakeGraph(embGraphType_base_life, 8);
  emb__add_graph_node_values(g, 0, 10, 0, 0, 0, 0, 0);
  emb__add_graph_node_values(g, 900, 30, 0, 0, 0, 0, 0);
  // Added last but sorted into the middle, so the function must find the node again after sorting
  // before it returns it.
  emb_graph_node *middle = emb__add_graph_node_values(g, 300, 20, 0, 0, 0, 0, 0);
  ASSERT_NE(middle, nullptr);
  // The node returned is the one just added, although sorting moved it.
  EXPECT_EQ(middle->frame, 300.0f);
  // Ids follow the order of adding, while the index follows the frame: this node has id 2 at index
  // 1.
  EXPECT_EQ(middle->id, 2u);
  EXPECT_THAT(Frames(g), ElementsAre(0.0f, 300.0f, 900.0f));
  EXPECT_THAT(Ids(g), ElementsAre(0u, 2u, 1u));
  ExpectIndexed(g);
  EXPECT_EQ(g->next_node_id, 3);
  // Id 1 now sits at index 2, so an id cannot serve as an index.
  EXPECT_EQ(emb__find_graph_node_by_id(g, 1)->frame, 900.0f);
}

TEST_F(GraphTest, ReaderAddDropsDuplicateFramesAndDoesNotClamp) {
  emb_graph *g = MakeGraph(embGraphType_base_life, 0);
  emb_graph_node n = {};
  n.frame = 0;
  n.value = 50;  // beyond class 0, kept as read
  ASSERT_NE(emb__add_graph_node(g, &n), nullptr);
  n.frame = 400;
  n.value = 5;
  ASSERT_NE(emb__add_graph_node(g, &n), nullptr);
  n.value = 7;
  // The first node read for a frame wins: value 5 stays and 7 is lost.
  EXPECT_EQ(emb__add_graph_node(g, &n), nullptr);  // frame 400 exists
  EXPECT_THAT(Values(g), ElementsAre(50.0f, 5.0f));
  EXPECT_THAT(Ids(g), ElementsAre(0u, 1u));
  EXPECT_EQ(g->next_node_id, 2);  // the dropped node took no id

  // A curved node keeps the handles it was read with; others get automatic ones.
  emb_graph_node curved = {};
  curved.frame = 200;
  curved.value = 1;
  curved.left_x = 150;
  curved.left_y = 9;
  curved.right_x = 260;
  curved.right_y = -4;
  // The curved flag is what keeps the given handles from being replaced on adding.
  curved.flags = embGraphNodeFlag_curved | embGraphNodeFlag_curve;
  emb_graph_node *stored = emb__add_graph_node(g, &curved);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->left_y, 9.0f);
  EXPECT_EQ(stored->right_x, 260.0f);
  // The next node aims half-way at the curved node's right handle.
  EXPECT_FLOAT_EQ(g->nodes[2].left_x, 330);
  // Both come from the midpoint between the node at (400, 5) and the handle at (260, -4): (400 +
  // 260) / 2 and (5 - 4) / 2.
  EXPECT_FLOAT_EQ(g->nodes[2].left_y, 0.5f);
}

TEST_F(GraphTest, EasingGraphsGetNoAutomaticHandles) {
  emb_graph *g = MakeGraph(embGraphType_overtime_width, 26);
  emb_graph_node n = {};
  // Values that automatic placing would not give, so a handle that was replaced would show.
  n.left_x = n.right_x = 0.25f;
  n.left_y = n.right_y = 3;
  n.value = 1;
  emb__add_graph_node(g, &n);
  n.frame = 1;
  emb__add_graph_node(g, &n);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(g->nodes[i].right_x, 0.25f);
    EXPECT_EQ(g->nodes[i].left_y, 3.0f);
  }
}

TEST_F(GraphTest, InsertPlacesTheNodeBeforeTheFirstGreaterFrame) {
  emb_graph *g = MakeGraph(embGraphType_base_life, 8);
  emb_graph_node *only = emb__insert_graph_node(g, 500, 40);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->frame, 0.0f);  // first node at frame 0
  EXPECT_EQ(only->left_x, 0.0f);  // one node: handles on the node
  EXPECT_EQ(only->right_y, 40.0f);

  emb__insert_graph_node(g, 800, 10);
  // Going behind its equal keeps the order of insertion, the same rule that the stable sort
  // follows. Unlike the reader's add, inserting accepts a frame that is already taken.
  emb_graph_node *equal = emb__insert_graph_node(g, 800, 20);  // after the existing 800
  emb_graph_node *early = emb__insert_graph_node(g, 300, 30);
  ASSERT_NE(equal, nullptr);
  ASSERT_NE(early, nullptr);
  // The returned node already has its new index, so renumbering comes before the return.
  EXPECT_EQ(early->index, 1u);
  EXPECT_THAT(Frames(g), ElementsAre(0.0f, 300.0f, 800.0f, 800.0f));
  EXPECT_THAT(Values(g), ElementsAre(40.0f, 30.0f, 10.0f, 20.0f));
  ExpectIndexed(g);
}

// ---------------------------------------------------------------------------
// Automatic handles

TEST_F(GraphTest, AutomaticHandlesSitAtTheThirdsOfTheirSegments) {
  emb_graph *g = MakeCurve(8, {{0, 0}, {300, 30}, {900, 90}});
  const emb_graph_node &a = g->nodes[0], &b = g->nodes[1], &c = g->nodes[2];
  EXPECT_FLOAT_EQ(a.right_x, 100);
  EXPECT_FLOAT_EQ(a.right_y, 10);
  EXPECT_FLOAT_EQ(b.left_x, 200);
  EXPECT_FLOAT_EQ(b.left_y, 20);
  // A third of the next segment: 300 + (900 - 300) / 3. The two handles of a node may reach
  // different distances, since each depends on its own segment.
  EXPECT_FLOAT_EQ(b.right_x, 500);
  EXPECT_FLOAT_EQ(b.right_y, 50);
  EXPECT_FLOAT_EQ(c.left_x, 700);
  EXPECT_FLOAT_EQ(c.left_y, 70);
  // The first node's left handle and the last node's right handle are not placed.
  EXPECT_EQ(a.left_x, 0.0f);
  // No segment lies on that side, so the handle keeps the zero it was added with.
  EXPECT_EQ(c.right_x, 0.0f);
}

TEST_F(GraphTest, OneNodeGraphHasBothHandlesOnItsNode) {
  emb_graph *g = MakeCurve(0, {{0, 7}});
  // Both handles are moved off the node first, so that the checks show they were put back.
  g->nodes[0].left_x = 3;
  g->nodes[0].right_y = 9;
  emb__place_auto_handles(g, 0);
  EXPECT_EQ(g->nodes[0].left_x, 0.0f);
  EXPECT_EQ(g->nodes[0].left_y, 7.0f);
  EXPECT_EQ(g->nodes[0].right_x, 0.0f);
  EXPECT_EQ(g->nodes[0].right_y, 7.0f);
}

TEST_F(GraphTest, HandlesAimHalfWayAtACurvedNeighboursHandle) {
  emb_graph *g = MakeCurve(8, {{0, 0}, {300, 30}, {900, 90}});
  emb_graph_node &b = g->nodes[1];
  emb__set_graph_node_curved(&b);
  EXPECT_EQ(emb__node_is_curved(&b), 1u);
  b.left_x = 200;
  b.left_y = 60;
  b.right_x = 500;
  b.right_y = 0;
  // Renumbering also places the automatic handles again; the neighbours would otherwise still aim
  // at the old, straight positions.
  emb__renumber_graph_nodes(g);
  // The curved node keeps its handles.
  EXPECT_EQ(b.left_y, 60.0f);
  EXPECT_EQ(b.right_y, 0.0f);
  // Its neighbours aim half-way at the facing handles.
  EXPECT_FLOAT_EQ(g->nodes[0].right_x, 100);
  // Halfway from the node's 0 to the facing handle's 60. Without a curved neighbour it would be a
  // third of the way to 30, which is 10.
  EXPECT_FLOAT_EQ(g->nodes[0].right_y, 30);
  EXPECT_FLOAT_EQ(g->nodes[2].left_x, 700);
  // (90 + 0) / 2, and for the frame (900 + 500) / 2 = 700.
  EXPECT_FLOAT_EQ(g->nodes[2].left_y, 45);
}

// ---------------------------------------------------------------------------
// Stable sort

TEST_F(GraphTest, SortIsStableAndReportsWhetherAnythingMoved) {
  emb_graph *g = MakeGraph(embGraphType_base_life, 8);
  const float frames[] = {0, 500, 200, 500, 200, 100};
  for (uint32_t i = 0; i < 6; ++i) {
    emb_graph_node n = {};
    n.frame = frames[i];
    n.id = i;
    // Pushed straight into the storage, because the adding functions would sort the nodes and give
    // them ids.
    g->nodes.push_back(n);
  }
  EXPECT_TRUE(emb__sort_graph_nodes(g));
  EXPECT_THAT(Frames(g), ElementsAre(0.0f, 100.0f, 200.0f, 200.0f, 500.0f, 500.0f));
  // The nodes with ids 2 and 4 share frame 200, and those with ids 1 and 3 share frame 500; each
  // pair stays in the order it was pushed.
  EXPECT_THAT(Ids(g), ElementsAre(0u, 5u, 2u, 4u, 1u, 3u));  // equal frames keep their order
  // A graph already in order reports false, which callers such as a node move can take as no
  // reordering.
  EXPECT_FALSE(emb__sort_graph_nodes(g));
  EXPECT_THAT(Ids(g), ElementsAre(0u, 5u, 2u, 4u, 1u, 3u));
}

TEST_F(GraphTest, SortWorksAcrossSmallBuckets) {
  // The third argument sets how many nodes a storage bucket holds.
  emb_graph *g = MakeGraph(embGraphType_force_wave, 21, emb_force_graph_node_bucket_size);
  for (uint32_t i = 0; i < 7; ++i) {
    emb_graph_node n = {};
    // Frames fall from 0.7 to 0.1, so sorting has to reverse the whole graph and every node but
    // the middle one changes place.
    n.frame = float(7 - i) / 10;
    n.id = i;
    g->nodes.push_back(n);
  }
  EXPECT_TRUE(emb__sort_graph_nodes(g));
  EXPECT_THAT(Ids(g), ElementsAre(6u, 5u, 4u, 3u, 2u, 1u, 0u));
}

// ---------------------------------------------------------------------------
// Moving nodes

TEST_F(GraphTest, MovingTheFirstNodeKeepsItAtFrameZero) {
  emb_graph *g = MakeCurve(0, {{0, 1}, {400, 2}});
  // Both are read as the wished position and overwritten with the one actually stored.
  float frame = 250, value = 5;
  // False means that the order of the nodes did not change, not that the move failed.
  EXPECT_FALSE(emb__set_graph_node(g, &g->nodes[0], &frame, &value));
  EXPECT_EQ(frame, 0.0f);
  EXPECT_EQ(value, 5.0f);
  EXPECT_THAT(Frames(g), ElementsAre(0.0f, 400.0f));
  // A third of the way from 5 to the next value 2, which is 4.
  EXPECT_FLOAT_EQ(g->nodes[0].right_y, 5 - (5 - 2) / 3.0f);  // handles follow the move
}

TEST_F(GraphTest, MoveWritesBackTheClampedPosition) {
  emb_graph *g = MakeCurve(0, {{0, 1}, {400, 2}});
  float frame = 30000, value = -8;
  EXPECT_FALSE(emb__set_graph_node(g, &g->nodes[1], &frame, &value));
  EXPECT_EQ(frame, 20000.0f);
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(g->nodes[1].frame, 20000.0f);
}

TEST_F(GraphTest, MovingPastANeighbourReordersAndRenumbers) {
  emb_graph *g = MakeCurve(8, {{0, 0}, {300, 30}, {600, 60}, {900, 90}});
  // Taken before the move, since afterwards index 1 holds another node.
  const uint32_t moved_id = g->nodes[1].id;
  float frame = 750, value = 10;
  EXPECT_TRUE(emb__set_graph_node(g, &g->nodes[1], &frame, &value));
  EXPECT_THAT(Frames(g), ElementsAre(0.0f, 600.0f, 750.0f, 900.0f));
  ExpectIndexed(g);
  emb_graph_node *moved = emb__find_graph_node_by_id(g, moved_id);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->index, 2u);
  // Every node's handles follow the new order.
  EXPECT_FLOAT_EQ(g->nodes[1].left_x, 400);
  // The node at 600 now has 750 as its successor: 600 + 150 / 3. The moved node gets 750 - 150 / 3
  // = 700 and 750 + 150 / 3 = 800.
  EXPECT_FLOAT_EQ(g->nodes[1].right_x, 650);
  EXPECT_FLOAT_EQ(moved->left_x, 700);
  EXPECT_FLOAT_EQ(moved->right_x, 800);
}

TEST_F(GraphTest, NodeMovedBeforeTheFirstStaysBehindIt) {
  emb_graph *g = MakeCurve(8, {{0, 0}, {300, 30}, {900, 90}});
  float frame = -50, value = 5;
  // The frame is clamped to 0 and so ties with the first node. As the sort is stable, the moved
  // node passes the one at 300 but stops behind the first.
  EXPECT_TRUE(emb__set_graph_node(g, &g->nodes[2], &frame, &value));
  EXPECT_EQ(frame, 0.0f);
  EXPECT_THAT(Frames(g), ElementsAre(0.0f, 0.0f, 300.0f));
  EXPECT_THAT(Ids(g), ElementsAre(0u, 2u, 1u));  // the first node keeps its place
  ExpectIndexed(g);
}

TEST_F(GraphTest, SettlingAMovedNodeUpdatesItsNeighbours) {
  emb_graph *g = MakeCurve(8, {{0, 0}, {300, 30}, {900, 90}});
  float frame = 300, value = 60;
  // The order stays the same, so this move leaves the neighbours' handles alone. A move that
  // reorders the graph places every node's handles at once.
  EXPECT_FALSE(emb__set_graph_node(g, &g->nodes[1], &frame, &value));
  // A third of the way back from 60 to the previous value 0.
  EXPECT_FLOAT_EQ(g->nodes[1].left_y, 40);  // the moved node's own handles follow at once
  // Still 30 / 3 from before the move; settling makes it 60 / 3 = 20.
  EXPECT_FLOAT_EQ(g->nodes[0].right_y, 10);  // its neighbours' only when settled
  emb__settle_graph_node(g, &g->nodes[1]);
  EXPECT_FLOAT_EQ(g->nodes[0].right_x, 100);
  EXPECT_FLOAT_EQ(g->nodes[0].right_y, 20);
  EXPECT_FLOAT_EQ(g->nodes[2].left_x, 700);
  // A third of the way back from 90 to the moved value 60.
  EXPECT_FLOAT_EQ(g->nodes[2].left_y, 80);

  // A curved neighbour keeps its handles.
  emb__set_graph_node_curved(&g->nodes[2]);
  // Far from the automatic 80, so a replaced handle would show.
  g->nodes[2].left_y = 3;
  emb__settle_graph_node(g, &g->nodes[1]);
  EXPECT_EQ(g->nodes[2].left_y, 3.0f);
}

TEST_F(GraphTest, CurvedNodeCarriesItsHandlesWhenMoved) {
  emb_graph *g = MakeCurve(8, {{0, 0}, {300, 30}, {900, 90}});
  emb_graph_node &b = g->nodes[1];
  emb__set_graph_node_curved(&b);
  b.left_y = 50;
  b.right_y = 10;
  float frame = 600, value = 40;
  EXPECT_FALSE(emb__set_graph_node(g, &b, &frame, &value));
  // Handle values keep their distance from the node: it goes from 30 to 40, so 50 becomes 60 and
  // 10 becomes 20.
  EXPECT_FLOAT_EQ(b.left_y, 60);  // moved by the value delta of +10
  EXPECT_FLOAT_EQ(b.right_y, 20);
  // Handle frames are re-placed at the thirds of the new segments.
  EXPECT_FLOAT_EQ(b.left_x, 400);
  EXPECT_FLOAT_EQ(b.right_x, 700);
}

// ---------------------------------------------------------------------------
// Removing nodes

TEST_F(GraphTest, RemovingTheFirstNodePinsTheNextOneAtFrameZero) {
  emb_graph *g = MakeCurve(8, {{0, 0}, {300, 30}, {900, 90}});
  // The node at 300 becomes the first and is moved to frame 0, keeping its value 30.
  EXPECT_TRUE(emb__remove_graph_node(g, &g->nodes[0]));
  EXPECT_THAT(Frames(g), ElementsAre(0.0f, 900.0f));
  EXPECT_THAT(Values(g), ElementsAre(30.0f, 90.0f));
  ExpectIndexed(g);
  // Placed again for the longer segment, now 0 to 900.
  EXPECT_FLOAT_EQ(g->nodes[0].right_x, 300);

  emb_graph_node outsider = {};
  // The zeroed node carries index 0, as does the graph's first node, yet it is refused: a matching
  // index does not make it part of the graph.
  EXPECT_FALSE(emb__remove_graph_node(g, &outsider));
  EXPECT_EQ(g->nodes.size, 2u);
  EXPECT_TRUE(emb__remove_graph_node(g, &g->nodes[1]));
  EXPECT_TRUE(emb__remove_graph_node(g, &g->nodes[0]));
  EXPECT_EQ(g->nodes.size, 0u);
}

// ---------------------------------------------------------------------------
// Handles

TEST_F(GraphTest, RightHandleBeforeItsNodeEndsAThirdOfTheWayToTheNext) {
  emb_graph *g = MakeCurve(0, {{0, 0}, {300, 3}, {900, 9}});
  float x = 100, y = 25;
  emb__set_graph_node_handle(g, &g->nodes[1], embGraphHandle_right, &x, &y);
  // The asked frame 100 lies before the node at 300, so it becomes 300 + (900 - 300) / 3. A right
  // handle may not point backwards.
  EXPECT_FLOAT_EQ(x, 500);
  EXPECT_EQ(y, 20.0f);  // clamped to class 0
  EXPECT_FLOAT_EQ(g->nodes[1].right_x, 500);

  // The mirrored case: 850 lies behind the node, so the left handle goes to 0 + 300 * 2 / 3 = 200.
  float lx = 850, ly = -2;
  emb__set_graph_node_handle(g, &g->nodes[1], embGraphHandle_left, &lx, &ly);
  EXPECT_FLOAT_EQ(lx, 200);  // two thirds of the way from the previous node
  EXPECT_EQ(ly, 0.0f);

  // The last node has no successor: its right handle keeps its frame (at least the node's).
  float ex = 100, ey = 4;
  emb__set_graph_node_handle(g, &g->nodes[2], embGraphHandle_right, &ex, &ey);
  // With no next node there is no third to fall back on, so the frame is just raised to the node's
  // own.
  EXPECT_EQ(ex, 900.0f);
  EXPECT_EQ(ey, 4.0f);
}

TEST_F(GraphTest, ClampWithinNeighboursKeepsAHandleBetweenTheNeighbours) {
  emb_graph *g = MakeCurve(0, {{0, 0}, {300, 3}, {900, 9}});
  float x = 1500, y = 40;
  // The limits are the frames of the nodes on either side, 0 and 900, not the frame 300 of the
  // node itself. The value is clamped to the class as well.
  emb__clamp_node_within_neighbours(g, 1, &x, &y);
  EXPECT_EQ(x, 900.0f);
  EXPECT_EQ(y, 20.0f);
  x = -50;
  emb__clamp_node_within_neighbours(g, 1, &x, &y);
  EXPECT_EQ(x, 0.0f);
}

// ---------------------------------------------------------------------------
// Bezier constraint (class 35)

struct SegmentCase {
  const char *name;
  // Start value, right handle of the first node, left handle of the second node, end value.
  float s, c1, c2, e;
  bool valid;
};

TEST(GraphBezierConstraint, SegmentValidityOverTheWholeCurve) {
  // With both ends 0 and both handles at c, the curve peaks halfway at 0.75 * c: 4/3 gives exactly
  // 1, and 1.5 gives 1.125. The dip is the mirror image, 1 - 0.75 * 1.5 = -0.125. Handles outside
  // the range are no fault by themselves, as the 1.2 and -0.2 row shows.
  const SegmentCase cases[] = {
      {"straight line", 0, 1.0f / 3, 2.0f / 3, 1, true},
      {"hump peaking at exactly 1", 0, 4.0f / 3, 4.0f / 3, 0, true},
      {"hump too high", 0, 1.5f, 1.5f, 0, false},
      {"dip below 0", 1, -0.5f, -0.5f, 1, false},
      {"handles outside, curve inside", 0, 1.2f, -0.2f, 1, true},
      {"start outside", 1.01f, 1, 1, 1, false},
      {"end outside by less than the tolerance", 0, 0.3f, 0.6f, 1.00005f, true},
      {"s-curve overshooting", 0, 4.0f, -3.0f, 1, false},
      {"flat", 0.5f, 0.5f, 0.5f, 0.5f, true},
      {"NaN handle", 0, std::nanf(""), 0.5f, 1, false},
  };
  for (const SegmentCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(emb__is_bezier_segment_valid(c.s, c.c1, c.c2, c.e, 0, 1), c.valid);
    // Cross-check against a dense scan in double precision.
    if (!std::isnan(c.c1)) {
      // NaN samples would leave these start values in place, and the check below would then call
      // the curve valid; this is why the NaN row is left out of the scan.
      double lo = 1e9, hi = -1e9;
      for (int k = 0; k <= 100000; ++k) {
        double v = ReferenceBezier(c.s, c.c1, c.c2, c.e, k / 100000.0);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      // Uses a tolerance of 0.0001, which lets the end value 1.00005 pass while 1.01 fails.
      EXPECT_EQ(lo >= -0.0001 && hi <= 1.0001, c.valid);
    }
  }
}

TEST_F(GraphTest, RaisingAHumpHandleIsBisectedBackToTheLastValidValue) {
  emb_graph *g = MakeGraph(embGraphType_overlength_noise_envelope, 35);
  emb_graph_node a = {}, b = {};
  // Flagged as curved, so that adding keeps the handles given here.
  a.flags = b.flags = embGraphNodeFlag_curve | embGraphNodeFlag_curved;
  a.right_x = 0.33333334f;
  // The hump that peaks at exactly 1, so nearly any raise of a handle breaks the range.
  a.right_y = 1.3333334f;
  b.frame = 1;
  b.left_x = 0.6666667f;
  b.left_y = 1.3333334f;
  b.right_x = 1;
  emb__add_graph_node(g, &a);
  emb__add_graph_node(g, &b);
  ASSERT_TRUE(emb__is_bezier_segment_valid(0, g->nodes[0].right_y, g->nodes[1].left_y, 0, 0, 1));

  // With the other handle at 4/3, a value of 2 would lift the middle of the curve to 0.375 * (2 +
  // 4/3) = 1.25.
  float x = 0.5f, y = 2;
  emb__set_graph_node_handle(g, &g->nodes[0], embGraphHandle_right, &x, &y);
  // The asked frame 0.5 lies inside the segment but still goes to a third of it.
  EXPECT_FLOAT_EQ(x, 0.33333334f);
  // The search starts from the valid value already stored, so the result cannot fall below it. The
  // tolerance allows a little more than 4/3.
  EXPECT_GE(y, 1.3333334f);
  EXPECT_LT(y, 1.34f);
  // The caller's value and the stored one must agree, or a dragged handle would be drawn where it
  // is not.
  EXPECT_EQ(g->nodes[0].right_y, y);
  EXPECT_TRUE(emb__is_bezier_segment_valid(0, y, g->nodes[1].left_y, 0, 0, 1));
  // The bisection ends near the largest valid value, not anywhere below it.
  EXPECT_FALSE(emb__is_bezier_segment_valid(0, y + 0.001f, g->nodes[1].left_y, 0, 0, 1));

  // Handle values beyond the curve bounds are clamped first (2.5 at most).
  float lx = 0.9f, ly = 7;
  // 7 is first cut to 2.5, which is still too high for the curve, and then lowered until the
  // segment is valid.
  emb__set_graph_node_handle(g, &g->nodes[1], embGraphHandle_left, &lx, &ly);
  EXPECT_LE(ly, 2.5f);
  EXPECT_TRUE(emb__is_bezier_segment_valid(0, g->nodes[0].right_y, ly, 0, 0, 1));
}

TEST_F(GraphTest, HandleValuesOfOtherClassesAreNotConstrained) {
  emb_graph *g = MakeCurve(25, {{0, 0}, {1, 0}}, embGraphType_overtime_blendfactor);  // 0 to 1, like 35
  float x = 0.3f, y = 1;
  emb__set_graph_node_handle(g, &g->nodes[0], embGraphHandle_right, &x, &y);
  EXPECT_EQ(y, 1.0f);  // the curve overshoots, which is allowed outside class 35
}

TEST_F(GraphTest, WholeSegmentIsPulledTowardsTheStraightLine) {
  emb_graph *g = MakeGraph(embGraphType_overlength_noise_envelope, 35);
  emb_graph_node a = {}, b = {};
  // The curved flag again keeps the handles, here both far too high.
  a.flags = b.flags = embGraphNodeFlag_curved;
  a.value = 0.2f;
  a.right_y = 2.5f;
  b.frame = 1;
  b.value = 0.6f;
  b.left_y = 2.5f;
  emb__add_graph_node(g, &a);
  emb__add_graph_node(g, &b);
  // The second argument is the index of the segment's first node. The straight line between two
  // end values in range is itself valid, so pulling towards it can always reach a valid curve.
  emb__constrain_segment_handles(g, 0);
  const float c1 = g->nodes[0].right_y, c2 = g->nodes[1].left_y;
  EXPECT_TRUE(emb__is_bezier_segment_valid(0.2f, c1, c2, 0.6f, 0, 1));
  // Both handles were pulled by the same factor s from the straight line.
  const float line1 = 0.2f + 0.4f * 0.33333334f, line2 = 0.2f + 0.4f * 0.6666667f;
  // The share of the original offset from the line that is left: 1 would mean untouched and 0 a
  // straight line. One shared factor keeps the proportion between the two handles.
  const float s1 = (c1 - line1) / (2.5f - line1), s2 = (c2 - line2) / (2.5f - line2);
  EXPECT_NEAR(s1, s2, 1e-5);
  EXPECT_GT(s1, 0.0f);
  // ...and the curve now touches the top of the range.
  double hi = 0;
  for (int k = 0; k <= 10000; ++k) hi = std::max(hi, ReferenceBezier(0.2, c1, c2, 0.6, k / 10000.0));
  // Touching the top shows that the handles were pulled no further than needed. The margin leaves
  // room for the validity tolerance of 0.0001.
  EXPECT_NEAR(hi, 1.0, 2e-4);
}

TEST_F(GraphTest, ClampingAClass35GraphConstrainsEverySegment) {
  emb_graph *g = MakeGraph(embGraphType_overlength_noise_envelope, 35);
  emb_graph_node n = {};
  n.flags = embGraphNodeFlag_curve | embGraphNodeFlag_curved;
  n.value = 0.5f;
  n.right_y = 9;
  // The reader's add does not clamp, so the values out of range reach the graph and are left for
  // the clamp below.
  emb__add_graph_node(g, &n);
  n.frame = 0.5f;
  n.value = 3;  // out of range: clamped to 1
  n.left_y = -9;
  n.right_y = 2.4f;
  emb__add_graph_node(g, &n);
  n.frame = 1;
  n.value = 0;
  n.left_y = 2.4f;
  emb__add_graph_node(g, &n);
  emb__clamp_graph_nodes(g);
  // Node values have to be in range before the handles are fitted: a segment passes through its
  // end values, so with an end at 3 no handles could make it valid.
  EXPECT_THAT(Values(g), ElementsAre(0.5f, 1.0f, 0.0f));
  for (uint32_t i = 0; i + 1 < g->nodes.size; ++i) {
    SCOPED_TRACE(i);
    const emb_graph_node &a = g->nodes[i], &b = g->nodes[i + 1];
    // The middle node takes part in both segments, with its left handle in the first and its right
    // handle in the second.
    EXPECT_TRUE(emb__is_bezier_segment_valid(a.value, a.right_y, b.left_y, b.value, 0, 1));
    // The handle frames were never set and are 0; clamping places them at the thirds, 0.5 / 3 for
    // the first segment.
    EXPECT_FLOAT_EQ(a.right_x, a.frame + (b.frame - a.frame) / 3);
    EXPECT_FLOAT_EQ(b.left_x, a.frame + (b.frame - a.frame) * 2 / 3);
  }
}

TEST_F(GraphTest, ClampingDropsTheHandlesOfNodesWithoutTheCurveFlag) {
  emb_graph *g = MakeGraph(embGraphType_base_life, 0);
  emb_graph_node n = {};
  n.value = 40;
  n.right_x = 100;
  n.right_y = 15;
  // This flag alone preserves the handles on adding, but clamping looks at the curve flag.
  n.flags = embGraphNodeFlag_curved;  // curved, but not a curve node
  emb__add_graph_node(g, &n);
  n.frame = 300;
  n.value = 2;
  n.left_x = 120;
  n.left_y = 30;
  n.flags = embGraphNodeFlag_curve | embGraphNodeFlag_curved;
  emb__add_graph_node(g, &n);
  emb__clamp_graph_nodes(g);
  const emb_graph_node &a = g->nodes[0], &b = g->nodes[1];
  EXPECT_EQ(a.value, 20.0f);
  EXPECT_EQ(a.right_x, 0.0f);
  // The dropped handle goes to the clamped value 20, not to the 40 that was read.
  EXPECT_EQ(a.right_y, 20.0f);
  // The frame 120 was inside the segment, yet it is replaced by 300 * 2 / 3.
  EXPECT_FLOAT_EQ(b.left_x, 200);  // re-placed at two thirds
  EXPECT_EQ(b.left_y, 20.0f);  // clamped to the class
}

// ---------------------------------------------------------------------------
// Clearing

TEST_F(GraphTest, ClearToConstantLeavesOneClampedNode) {
  emb_graph *g = MakeCurve(0, {{0, 1}, {300, 2}, {600, 3}});
  emb__clear_to_constant(g, 55);
  ASSERT_EQ(g->nodes.size, 1u);
  EXPECT_EQ(g->nodes[0].frame, 0.0f);
  EXPECT_EQ(g->nodes[0].value, 20.0f);
  EXPECT_EQ(g->nodes[0].right_y, 20.0f);  // one node: handles on it
  // The three removed nodes had ids 0 to 2, and clearing does not reset the counter.
  EXPECT_EQ(g->nodes[0].id, 3u);  // ids are not reused
}

TEST_F(GraphTest, ClearToZeroResetsAnEasingGraph) {
  emb_graph *g = MakeGraph(embGraphType_overtime_intensity, 27);
  // The last four arguments are the left handle's frame and value, then the right handle's.
  emb__add_graph_node_values(g, 0, 3, 0, 0, 0, 0.3f, 4);
  emb__add_graph_node_values(g, 1, 5, 0, 0.6f, 6, 0, 0);
  g->flags = embGraphFlag_bezier | embGraphFlag_oscillator;
  g->oscillator_frequency = 2;
  g->oscillator_amplitude = 0.5f;
  g->oscillator_offset_x = 0.1f;
  g->oscillator_offset_y = 0.2f;
  emb__clear_to_zero(g);
  EXPECT_EQ(g->flags, 0u);
  EXPECT_EQ(g->oscillator_frequency, 0.0f);
  EXPECT_EQ(g->oscillator_amplitude, 0.0f);
  EXPECT_EQ(g->oscillator_offset_x, 0.0f);
  EXPECT_EQ(g->oscillator_offset_y, 0.0f);
  // Both nodes survive with value 0, unlike clearing to a constant, which leaves one node.
  EXPECT_THAT(Values(g), ElementsAre(0.0f, 0.0f));
  EXPECT_EQ(g->nodes[0].right_y, 0.0f);
  EXPECT_EQ(g->nodes[1].left_y, 0.0f);
  EXPECT_EQ(g->nodes[0].right_x, 0.3f);  // frames untouched
}

// ---------------------------------------------------------------------------
// Queries

TEST_F(GraphTest, FirstLastAndNodeValues) {
  emb_graph *empty = MakeGraph(embGraphType_base_life, 8);
  EXPECT_EQ(emb__get_graph_first_node(empty), nullptr);
  EXPECT_EQ(emb__get_graph_last_node(empty), nullptr);
  // An empty graph gives 0 instead of failing, so a caller needs no check of its own; the node
  // getters above give null.
  EXPECT_EQ(emb__get_graph_first_value(empty), 0.0f);
  EXPECT_EQ(emb__get_graph_last_value(empty), 0.0f);
  EXPECT_EQ(emb__get_graph_last_frame(empty, 60), 0.0f);
  EXPECT_EQ(emb__get_graph_max_value(empty), 0.0f);

  emb_graph *g = MakeCurve(8, {{0, 10}, {500, 40}, {1200, 25}});
  EXPECT_EQ(emb__get_graph_first_node(g)->value, 10.0f);
  EXPECT_EQ(emb__get_graph_last_node(g)->value, 25.0f);
  EXPECT_EQ(emb__get_graph_last_value(g), 25.0f);
  EXPECT_EQ(emb__get_graph_value_of_node(g, 1), 40.0f);
  // Index 3 is one past the last node and gives 0.
  EXPECT_EQ(emb__get_graph_value_of_node(g, 3), 0.0f);
  // The last node lies beyond frame 0, so the update rate of 60 has no effect.
  EXPECT_EQ(emb__get_graph_last_frame(g, 60), 1200.0f);
  EXPECT_EQ(emb__get_graph_max_value(g), 40.0f);
}

TEST_F(GraphTest, LastFrameOfNodesAllAtFrameZeroIsOneUpdate) {
  emb_graph *g = MakeCurve(8, {{0, 10}, {0, 20}});
  // Two nodes at frame 0 give one update at 60 per second, about 16.67, while the single node
  // below gives 0.
  EXPECT_FLOAT_EQ(emb__get_graph_last_frame(g, 60), 1000.0f / 60);
  emb_graph *one = MakeCurve(8, {{0, 10}});
  EXPECT_EQ(emb__get_graph_last_frame(one, 60), 0.0f);
}

TEST_F(GraphTest, MaxValueOfNegativeGraphsAndConstantEasingGraphs) {
  emb_graph *g = MakeCurve(2, {{0, -5}, {100, -3}, {200, -9}});
  // A search that started from 0 would return 0 here, so it has to start from a node's value.
  EXPECT_EQ(emb__get_graph_max_value(g), -3.0f);

  emb_graph *easing = MakeGraph(embGraphType_overtime_width, 26);
  emb__add_graph_node_values(easing, 0, 2, 0, 0, 0, 0, 0);
  emb__add_graph_node_values(easing, 1, 8, 0, 0, 0, 0, 0);
  easing->easing_type = embEasingType_constant;
  // With constant easing the first node holds for the whole graph, so the 8 is never reached.
  EXPECT_EQ(emb__get_graph_max_value(easing), 2.0f);
  easing->easing_type = embEasingType_linear;
  EXPECT_EQ(emb__get_graph_max_value(easing), 8.0f);
}

TEST(GraphRefreshKind, ByGraphTypeAndTransformFlag) {
  struct Case {
    uint32_t type;
    bool transform;
    uint32_t kind;
  };
  // Types 0 and 1 give kind 3, and type 0 does so with the transform flag too. The flag matters
  // for 94, which gives 1 with it and 4 without; 94 and 99 are the transform types tried here.
  const Case cases[] = {
      {0, false, 3},  {1, false, 3},  {12, false, 1},  {53, false, 1}, {55, false, 1}, {59, false, 1}, {62, false, 1},
      {64, false, 1}, {65, false, 1}, {67, false, 1},  {73, false, 1}, {74, false, 1}, {86, false, 1}, {51, false, 0},
      {52, false, 0}, {56, false, 0}, {58, false, 0},  {75, false, 0}, {84, false, 0}, {87, false, 0}, {89, false, 0},
      {2, false, 4},  {63, false, 4}, {66, false, 4},  {85, false, 4}, {90, false, 4}, {94, true, 1},  {99, true, 1},
      {94, false, 4}, {0, true, 3},   {100, false, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(emb__get_graph_edit_refresh_kind(c.type, c.transform), c.kind);
  }
}

// ---------------------------------------------------------------------------
// Node storage

TEST_F(GraphTest, ManyNodesAcrossBucketsStayOrderedAndFreeCleanly) {
  // 37 and 200 share no factor, so the loop below visits each of the 200 frames once: 0, 3700,
  // 7400 and so on. It starts at 0, so putting the first node at frame 0 changes nothing.
  emb_graph *g = MakeGraph(embGraphType_base_life, 8);
  // Frames in a scrambled order over 0..19900.
  for (uint32_t i = 0; i < 200; ++i)
    ASSERT_NE(emb__insert_graph_node(g, float((i * 37) % 200) * 100, float(i)), nullptr);
  ASSERT_EQ(g->nodes.size, 200u);
  for (uint32_t i = 1; i < g->nodes.size; ++i) EXPECT_LE(g->nodes[i - 1].frame, g->nodes[i].frame);
  ExpectIndexed(g);
  // The index is worked out anew as the graph shrinks, from 100 down to 25. It never gets to 0, so
  // the first node stays.
  for (uint32_t i = 0; i < 150; ++i) ASSERT_TRUE(emb__remove_graph_node(g, &g->nodes[g->nodes.size / 2]));
  EXPECT_EQ(g->nodes.size, 50u);
  EXPECT_EQ(g->nodes[0].frame, 0.0f);
  ExpectIndexed(g);
}

}  // namespace
