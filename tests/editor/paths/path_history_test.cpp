// Path editing state: the snapshot history (push, undo, redo, dropped redo
// steps, separate main and morph histories), the selection check after an
// undo, the gizmo pivot on nodes and between them, the spline tangent, the
// end of a free-drawn stroke and the node clipboard's paste.
#include "editor/paths/path_fixture.h"

namespace emb_editor::test {
namespace {

using PathHistoryTest = PathToolsTest;

// Each push returns the index of its new snapshot. The current index then goes 2, 1, 0, 1, 0, so
// the nine-node push lands at index 1 and replaces the five-node and six-node snapshots, leaving
// two.
TEST_F(PathHistoryTest, PushUndoRedoAndAPushAfterUndoDropsTheRedoSteps) {
  SetNodes(Path(), Line(4));
  EXPECT_EQ(PushPathUndo(tools, Path()), 0);
  SetNodes(Path(), Line(5));
  EXPECT_EQ(PushPathUndo(tools, Path()), 1);
  SetNodes(Path(), Line(6));
  EXPECT_EQ(PushPathUndo(tools, Path()), 2);
  // Marks the last snapshot as the recorded state by hand, so that the later push has to
  // invalidate an index it drops.
  History().recorded = 2;

  UndoPathChange(tools, Path());
  EXPECT_EQ(Path()->nodes.size, 5u);
  EXPECT_EQ(Path()->node_count, 5);  // rebuilt
  UndoPathChange(tools, Path());
  EXPECT_EQ(Path()->nodes.size, 4u);
  EXPECT_EQ(History().current, 0);
  RedoPathChange(tools, Path());
  EXPECT_EQ(Path()->nodes.size, 5u);
  // Leaves two redo steps ahead of the current index, so the next push must drop more than one.
  UndoPathChange(tools, Path());

  SetNodes(Path(), Line(9));
  EXPECT_EQ(PushPathUndo(tools, Path()), 1);
  EXPECT_EQ(History().snapshots.size, 2u);
  EXPECT_EQ(History().recorded, -1);  // the recorded state was among the dropped ones
  EXPECT_EQ(History().snapshots[0].nodes.size, 4u);
  EXPECT_EQ(History().snapshots[1].nodes.size, 9u);
  EXPECT_FALSE(CanRedoPath(tools, Path()));
  EXPECT_TRUE(CanUndoPath(tools, Path()));
}

// A single snapshot is both the first and the last, so neither direction has anywhere to go. The
// selection and transform set before the calls would show it if the selection check ran anyway.
TEST_F(PathHistoryTest, UndoAtTheStartAndRedoAtTheEndChangeNothingNotEvenTheSelection) {
  SetNodes(Path(), Line(8));
  PushPathUndo(tools, Path());
  Select(2, 5);
  tools.state.transform = {1, 2, 3};
  UndoPathChange(tools, Path());
  RedoPathChange(tools, Path());
  EXPECT_EQ(tools.state.range_start, 2);
  EXPECT_EQ(tools.state.range_end, 5);
  EXPECT_EQ(tools.state.transform.y, 2.0f);
  // Neither call may get as far as a refresh when there is no step to take.
  EXPECT_EQ(refreshes, 0);
}

// Pushes hold the state after an edit, so without this starting snapshot the first edit would have
// nothing to go back to.
TEST_F(PathHistoryTest, TheFirstSightOfAPathRecordsItsUntouchedState) {
  SetNodes(Path(), Line(7));
  StartPathHistory(tools, Path());
  EXPECT_EQ(History().snapshots.size, 1u);
  EXPECT_EQ(History().current, 0);
  // Unlike a plain push, the starting snapshot is also marked as the recorded state.
  EXPECT_EQ(History().recorded, 0);
  SetNodes(Path(), Line(9));
  PushPathUndo(tools, Path());
  StartPathHistory(tools, Path());  // not empty: nothing
  EXPECT_EQ(History().snapshots.size, 2u);
  UndoPathChange(tools, Path());
  EXPECT_EQ(Path()->nodes.size, 7u);
}

TEST_F(PathHistoryTest, ACopiedRecordOwnsItsOwnSnapshots) {
  SetNodes(Path(), Line(4));
  PushPathUndo(tools, Path());
  SetNodes(Path(), Line(6));
  PushPathUndo(tools, Path());
  History().recorded = 1;
  record->tool_preview_on = 1;
  {
    // The copies live in an inner scope so that they are destroyed before the undo below. If they
    // shared node buffers with the original, that undo would read freed memory.
    PathEditRecord copy(*record);
    ASSERT_EQ(copy.histories[0].snapshots.size, 2u);
    EXPECT_NE(copy.histories[0].snapshots[1].nodes.data, History().snapshots[1].nodes.data);
    EXPECT_EQ(copy.histories[0].current, 1);
    EXPECT_EQ(copy.histories[0].recorded, 1);
    EXPECT_EQ(copy.tool_preview_on, 1);
    PathEditRecord assigned;
    assigned = copy;
    // Self-assignment must not release the snapshots before they are read; the four nodes checked
    // next prove they survived.
    assigned = assigned;
    EXPECT_EQ(assigned.histories[0].snapshots[0].nodes.size, 4u);
  }
  // The original is intact after the copies are gone.
  UndoPathChange(tools, Path());
  EXPECT_EQ(Path()->nodes.size, 4u);
}

TEST_F(PathHistoryTest, WithoutASelectedEmitterNothingIsRecorded) {
  SetNodes(Path(), Line(8));
  tools.context.emitter = nullptr;
  // A return of 0 is also what a first push gives, so only the snapshot count shows that nothing
  // was stored.
  EXPECT_EQ(PushPathUndo(tools, Path()), 0);
  EXPECT_EQ(History().snapshots.size, 0u);
}

TEST_F(PathHistoryTest, AnUndoToFewerNodesClearsTheSelectionAndAPivotNodeBeyondThem) {
  SetNodes(Path(), Line(5));
  PushPathUndo(tools, Path());
  SetNodes(Path(), Line(12));
  PushPathUndo(tools, Path());
  // Node 3 would still exist after the undo to five nodes, but node 9 would not. The whole range
  // is then cleared, not clipped to 3..4.
  Select(3, 9);
  tools.state.pivot_node = 8;
  tools.state.active_node = 8;
  tools.state.last_applied = {4, 4, 4};
  UndoPathChange(tools, Path());
  EXPECT_EQ(tools.state.range_start, -1);
  EXPECT_EQ(tools.state.range_end, -1);
  EXPECT_EQ(tools.state.pivot_node, -1);
  EXPECT_EQ(tools.state.active_node, -1);
  EXPECT_EQ(tools.state.last_applied.x, 0.0f);
}

TEST_F(PathHistoryTest, MainAndMorphPathsKeepSeparateHistories) {
  SetNodes(Path(), Line(4));
  SetNodes(&morph->path, Line(6));
  PushPathUndo(tools, Path());
  PushPathUndo(tools, &morph->path);
  SetNodes(&morph->path, Line(7));
  PushPathUndo(tools, &morph->path);
  EXPECT_EQ(History(0).snapshots.size, 1u);
  EXPECT_EQ(History(1).snapshots.size, 2u);
  // The main history has one snapshot and the morph history two. An undo on the wrong history
  // would show here as a morph path of six nodes.
  UndoPathChange(tools, Path());  // nothing to undo on the main path
  EXPECT_EQ(morph->path.nodes.size, 7u);
  UndoPathChange(tools, &morph->path);
  EXPECT_EQ(morph->path.nodes.size, 6u);
  EXPECT_EQ(Path()->nodes.size, 4u);
  // Mode 2 makes the morph path the current one, which turns the main path into the other one.
  tools.context.path_edit_mode = 2;
  EXPECT_EQ(GetCurrentPath(tools), &morph->path);
  EXPECT_EQ(GetOtherPath(tools), Path());
}

// Pivot of a selection: even spans on the middle node, odd spans halfway
// along the middle segment.
TEST_F(PathHistoryTest, PivotOfASelectionIsItsMiddleNodeOrTheMiddleOfItsMiddleSegment) {
  SetNodes(Path(), Wavy(12));
  const BuiltPath b = BuiltOf(Path());
  // The span is 8 - 4 = 4, which is even, so the pivot is node (4 + 8) / 2 = 6.
  Select(4, 8);
  UpdatePathGizmoPivot(tools, Path(), -1);
  EXPECT_VEC_NEAR(tools.state.pivot_local, b.At(6), 1e-6);
  // The span is 3, which is odd, so the middle segment runs from node 5 to node 6. Its halfway
  // point is taken on the spline, with nodes 4 and 7 as the outer control points, and not on the
  // straight chord.
  Select(4, 7);
  UpdatePathGizmoPivot(tools, Path(), -1);
  const emb_vec3 half = emb__catmull_rom_point(b.At(4), b.At(5), b.At(6), b.At(7), 0.5f);
  EXPECT_VEC_NEAR(tools.state.pivot_local, half, 1e-6);
  // A point between two nodes belongs to no node, so the pivot node stays unset.
  EXPECT_EQ(tools.state.pivot_node, -1);
  // On a node; outside the path the pivot is (0, 1, 0).
  UpdatePathGizmoPivot(tools, Path(), 2);
  // The range 4..7 is still selected here, so a valid node index takes precedence over the
  // selection.
  EXPECT_VEC_NEAR(tools.state.pivot_local, b.At(2), 1e-6);
  Select(-1, -1);
  UpdatePathGizmoPivot(tools, Path(), -1);
  EXPECT_VEC_NEAR(tools.state.pivot_local, V3(0, 1, 0), 0);
}

TEST_F(PathHistoryTest, PivotOfAReversedPathUsesTheDrawnPositionAndTheEffectCountsOnlyWhileRunning) {
  SetNodes(Path(), Wavy(10));
  Path()->handle_x = 1.0f;
  Path()->flags |= kPathReverseDirection;
  // The offset and the flag were written straight into the path, so the drawn positions must be
  // rebuilt before they are compared.
  emb__build_path_nodes(Path());
  tools.context.effect_position = {10, 20, 30};
  UpdatePathGizmoPivot(tools, Path(), 0);
  // With ten nodes drawn in reverse, node 0 is drawn at position 9. The pivot has to follow that
  // drawn position, including the offset of 1 in x.
  const emb_vec3 last_built = BuiltOf(Path()).At(9);
  EXPECT_VEC_NEAR(tools.state.pivot_local, last_built, 1e-6);
  EXPECT_VEC_NEAR(tools.state.pivot_local, Add(Node(Path(), 0), V3(1, 0, 0)), 1e-6);
  // The effect position is already set, but it must not be added until the effect runs.
  EXPECT_VEC_NEAR(tools.state.pivot_world, tools.state.pivot_local, 0);
  tools.context.effect_running = true;
  UpdatePathGizmoPivot(tools, Path(), 0);
  EXPECT_VEC_NEAR(tools.state.pivot_world, Add(last_built, V3(10, 20, 30)), 1e-5);
}

TEST_F(PathHistoryTest, TangentMatchesTheSplineDerivativeAndIsUpOutsideThePath) {
  SetNodes(Path(), Wavy(8));
  const BuiltPath b = BuiltOf(Path());
  emb_vec3 t;
  // Segment 3 runs from node 3 to node 4, and 0.25 is the fraction along it.
  PathTangentAt(&t, b.x, b.y, b.z, b.count, 3, 0.25f);
  // Central difference of the curve through nodes 2..5.
  const float h = 1e-3f;
  const emb_vec3 a = emb__catmull_rom_point(b.At(2), b.At(3), b.At(4), b.At(5), 0.25f - h);
  const emb_vec3 c = emb__catmull_rom_point(b.At(2), b.At(3), b.At(4), b.At(5), 0.25f + h);
  // The difference over 2h is a factor of 500 here, which also magnifies float rounding, hence the
  // wide tolerance.
  EXPECT_VEC_NEAR(t, Scale(Sub(c, a), 0.5f / h), 2e-2);
  // Clamped ends reuse the end nodes.
  PathTangentAt(&t, b.x, b.y, b.z, b.count, 7, 0.0f);
  // Nodes 8 and 9 do not exist, so node 7 stands in for both of them.
  EXPECT_VEC_NEAR(t, emb__catmull_rom_tangent(b.At(6), b.At(7), b.At(7), b.At(7), 0.0f), 1e-6);
  // Index 8 equals the node count and is the first one past the end; -1 below covers the other
  // side.
  PathTangentAt(&t, b.x, b.y, b.z, b.count, 8, 0.5f);
  EXPECT_VEC_NEAR(t, V3(0, 1, 0), 0);
  PathTangentAt(&t, b.x, b.y, b.z, b.count, -1, 0.5f);
  EXPECT_VEC_NEAR(t, V3(0, 1, 0), 0);
}

// ---------------------------------------------------------------------------
// Free-draw stroke end

TEST_F(PathHistoryTest, AStrokeEndsWithOneUndoStepAndShortStrokesArePaddedToFourNodes) {
  struct Case {
    int drawn;
    uint32_t want_nodes;
  };
  for (const Case c : {Case{1, 4}, Case{2, 4}, Case{3, 4}, Case{10, 10}}) {
    SCOPED_TRACE(c.drawn);
    // Each case starts with an empty history, so the single snapshot expected below belongs to
    // this stroke alone.
    FreePathHistory(&History());
    Path()->nodes.clear();
    for (int i = 0; i < c.drawn; ++i) Path()->nodes.push_back(emb_path_node{float(i), 1, 2});
    tools.state.drawing = 1;
    // This flag makes the stroke end push a snapshot; the next test leaves it at 0 and gets none.
    tools.state.stroke_recorded = 1;
    EndFreeDrawStroke(tools, Path());
    EXPECT_EQ(tools.state.drawing, 0);
    EXPECT_EQ(tools.state.stroke_recorded, 0u);
    ASSERT_EQ(Path()->nodes.size, c.want_nodes);
    EXPECT_EQ(Path()->node_count, static_cast<int32_t>(c.want_nodes));
    EXPECT_EQ(BuiltOf(Path()).count, static_cast<int32_t>(c.want_nodes));
    // Padding repeats the last drawn node. With two drawn, nodes 2 and 3 both sit at (1, 1, 2);
    // with ten drawn the loop has nothing to check.
    for (uint32_t i = static_cast<uint32_t>(c.drawn); i < c.want_nodes; ++i)
      EXPECT_VEC_NEAR(Node(Path(), static_cast<int>(i)), V3(float(c.drawn - 1), 1, 2), 0);
    EXPECT_EQ(History().snapshots.size, 1u);
    // The snapshot has the padded size, so it is taken after the padding and a redo can't bring
    // back a path that is too short.
    EXPECT_EQ(History().snapshots[0].nodes.size, c.want_nodes);
  }
}

TEST_F(PathHistoryTest, ReleasingWithoutDrawingRecordsNothingAndAnEmptyStrokeIsNotRebuilt) {
  SetNodes(Path(), Line(6));
  tools.state.drawing = 1;
  tools.state.stroke_recorded = 0;
  EndFreeDrawStroke(tools, Path());
  EXPECT_EQ(tools.state.drawing, 0);
  EXPECT_EQ(History().snapshots.size, 0u);
  EXPECT_EQ(refreshes, 0);

  Path()->nodes.clear();
  // The stroke is flagged as recorded but has no nodes left, so a snapshot is still pushed while
  // padding and rebuild are skipped.
  tools.state.stroke_recorded = 1;
  EndFreeDrawStroke(tools, Path());
  // Clearing the node array does not touch this count, so the stroke end itself has to bring it to
  // 0.
  EXPECT_EQ(Path()->node_count, 0);
  EXPECT_EQ(Path()->nodes.size, 0u);
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(History().snapshots.size, 1u);
  EndFreeDrawStroke(tools, nullptr);  // no path: only the flag
}

TEST_F(PathHistoryTest, APasteOfCopiedNodesIsOneUndoStep) {
  SetNodes(Path(), Wavy(9));
  PushPathUndo(tools, Path());
  CopyPathNodes(tools, Path());
  const std::vector<emb_vec3> copied = Nodes(Path());
  SetNodes(Path(), Line(5));
  PushPathUndo(tools, Path());
  // Nodes 1 and 2 exist both before and after the paste, so it is the paste that clears the
  // selection and not a range check.
  Select(1, 2);
  ASSERT_TRUE(PastePathNodes(tools, Path()));
  EXPECT_EQ(Path()->nodes.size, 9u);
  EXPECT_EQ(Path()->node_count, 9);
  // Index 0 holds the nine copied nodes, 1 the five-node path and 2 the pasted result, so one undo
  // returns to five nodes.
  EXPECT_EQ(History().current, 2);
  EXPECT_EQ(tools.state.range_start, -1);
  UndoPathChange(tools, Path());
  EXPECT_EQ(Path()->nodes.size, 5u);
  RedoPathChange(tools, Path());
  EXPECT_VEC_NEAR(Node(Path(), 8), copied[8], 0);
  // Three entries are too few to make a path, so the paste is refused.
  tools.state.clipboard.resize(3);
  EXPECT_FALSE(PastePathNodes(tools, Path()));
}

}  // namespace
}  // namespace emb_editor::test
